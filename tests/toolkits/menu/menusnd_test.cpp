// Menu sounds over the null sound device: the collection read from its table section (flags,
// instance counts, volume times the factor, entries that can't load left out), the instance
// limit of a play, and the stop that empties the collection.
#include "engine/core/vxtable.h"
#include "engine/toolkits/menu/vxmenusnd.h"
#include "tests/runtime/sound/sound_fixture.h"

namespace {

class MenuSound : public Sound {
 protected:
  void SetUp() override {
    Sound::SetUp();
    ASSERT_EQ(OpenLow(vxLLSNDMODE_FULL), 1);
    const uint32_t size = 16;
    ASSERT_EQ(VxHLSndSystemOpen(&size), 1);
    ASSERT_EQ(VxTableSystemOpen(), 1);
    ASSERT_EQ(VxTableListOpen(), 1);
    ASSERT_EQ(VxMenuSoundSystemOpen(), 1);
    Put("blip.wav", datakit::WriteWav16(1, 22050, std::vector<int16_t>(2205, 1000)));
    const std::string csv =
        "[Sounds],,,,\n4,,,,\nselect,blip.wav,2,1,0.5\nmove,blip.wav,2F,3,1\n"
        "gone,nothere.wav,2,1,1\nspace,blip.wav,3,2,1\n";
    Put("sounds.csv", datakit::Bytes(csv.begin(), csv.end()));
    ASSERT_EQ(VxTableLoadFile((plat::SystemToEnginePath(dir_) + "\\sounds.csv").c_str()), 2);
  }
  void TearDown() override {
    VxMenuSoundSystemClose();
    VxTableListClose();
    VxTableSystemClose();
    Sound::TearDown();
  }
};

TEST_F(MenuSound, CollectionFromTheSectionAndTheInstanceLimit) {
  VxMenuSoundStartDesc d{"[Sounds]", nullptr, 0.5f};
  ASSERT_EQ(VxMenuSoundSystemStart(&d), 1);
  EXPECT_EQ(VxMenuSoundCount(), 3u);  // the entry without its file is left out
  EXPECT_EQ(VxMenuSoundFind("gone"), nullptr);
  VxHLSndObject* select = VxMenuSoundFind("SELECT");
  ASSERT_NE(select, nullptr);
  ASSERT_EQ(select->instanceCount, 1u);
  EXPECT_FLOAT_EQ(select->instances[0].object->volumeScale, 0.25f);
  VxHLSndObject* move = VxMenuSoundFind("move");
  ASSERT_NE(move, nullptr);
  EXPECT_EQ(move->instanceCount, 3u);
  EXPECT_EQ(move->instances[0].object->kind, uint32_t(vxLLSND_KIND_PLAIN));
  EXPECT_EQ(VxMenuSoundFind("space")->instances[0].object->kind, uint32_t(vxLLSND_KIND_3D));
  // One instance: a second play while the first still plays finds none free.
  EXPECT_EQ(VxMenuSoundPlay(select), 1);
  EXPECT_EQ(VxLLSndObjectIsPlaying(select->instances[0].object), 1);
  EXPECT_EQ(select->instances[0].locked, 0u);
  EXPECT_EQ(VxMenuSoundPlay(select), 0);
  EXPECT_EQ(VxMenuSoundPlay(move), 1);
  EXPECT_EQ(VxMenuSoundPlay(move), 1);
  EXPECT_EQ(VxMenuSoundPlay(nullptr), 0);
  ASSERT_EQ(VxMenuSoundSystemStop(), 1);
  EXPECT_EQ(VxMenuSoundCount(), 0u);
  EXPECT_EQ(VxMenuSoundFind("select"), nullptr);
}

TEST_F(MenuSound, MissingSectionGivesNoSounds) {
  VxMenuSoundStartDesc d{"[NoSuchSection]", nullptr, 1.0f};
  ASSERT_EQ(VxMenuSoundSystemStart(&d), 1);
  EXPECT_EQ(VxMenuSoundCount(), 0u);
}

}  // namespace
