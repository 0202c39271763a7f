// The music list (CVxMetaMusic): "music.ini" from the application folder, one numbered
// section per track; each selection stops and releases the current player and makes the one
// the track's "type" names, configured through a property bag. Everything else goes to the
// current player.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "v5/core/v5objhash.h"
#include "v5/core/v5property.h"
#include "v5/core/v5storage.h"
#include "v5/core/v5text.h"
#include "v5/core/v5unknown.h"
#include "v5/core/v5winos.h"
#include "v5/usex/v5music.h"

namespace {

constexpr const char* kMusicList = "music.ini";

class CVxMetaMusic final : public V5RefCounted<CVxMetaMusic, V5Face<IVxCDAudio, IID_IVxCDAudio>> {
 public:
  // Both services must exist before Open, which uses them without a check. If the second cannot be
  // made, Drop gives back the first.
  V5Result Init() {
    V5Result r =
        V5CreateInstance(CLSID_VxOS, nullptr, 0, IID_IVxOS, reinterpret_cast<void**>(&os_));
    if (r >= 0)
      r = V5CreateInstance(CLSID_VxStdStorage, nullptr, 0, IID_IVxStorage,
                           reinterpret_cast<void**>(&storage_));
    if (r < 0) Drop();
    return r;
  }
  void OnLastRelease() { Drop(); }

  V5Result Open(IUnknown*) override {
    // Back to no track, so that SelectTrack(0) at the end does not take track 0 for the current
    // one and return early.
    current_ = -1;
    volume_ = 1.0f;
    if (property_) property_->Release();
    property_ = nullptr;
    char folder[V5_WINOS_FOLDER_SIZE];
    V5Result r = os_->GetApplicationFolder(folder, sizeof folder);
    if (r < 0) return r;
    const std::string path = std::string(folder) + kMusicList;
    IVxStream* stream = nullptr;
    r = storage_->Open(path.c_str(), V5_STORAGE_READ, V5_STORAGE_TEXT, &stream);
    if (r < 0) return r;
    IVxProperty* list = nullptr;
    r = V5CreateInstance(CLSID_VxProperty, nullptr, 0, IID_IVxProperty,
                         reinterpret_cast<void**>(&list));
    if (r >= 0) r = list->Load(stream);
    // Released whether or not the load worked, as the stream is not used after it.
    stream->Release();
    if (r < 0) {
      if (list) list->Release();
      return r;
    }
    property_ = list;
    // The result is not passed on: the list counts as open even if its first track cannot be
    // played, and another track can still be selected.
    SelectTrack(0);
    return 0;
  }

  V5Result Play(uint32_t flags) override { return player_ ? player_->Play(flags) : V5_E_FAIL; }
  V5Result Pause() override { return player_ ? player_->Pause() : V5_E_FAIL; }
  // With no player there is nothing to stop, so this succeeds where Play and Pause fail.
  V5Result Stop() override { return player_ ? player_->Stop() : 0; }
  V5Result Eject() override { return Stop(); }

  // Counts sections from "0" upward and stops at the first gap: sections 0, 1 and 3 give 2 tracks.
  // V5_MUSIC_MAX_TRACKS bounds the count.
  int32_t GetTrackCount() override {
    if (!property_) return 0;
    int32_t n = 0;
    while (n < V5_MUSIC_MAX_TRACKS && property_->SelectSection(SectionName(n).c_str()) >= 0) ++n;
    // Counting moved the list's selected section, and later value reads depend on it, so the
    // current track's section is selected again.
    property_->SelectSection(SectionName(current_).c_str());
    return n;
  }

  V5Result SelectTrack(int32_t track) override {
    // Selecting the current track again leaves its player alone, so music that is playing goes on
    // without a break.
    if (track == current_) return 0;
    // The old player goes before the new track is looked at, so two players never exist together.
    // If the new track then fails, the old music is not brought back.
    ReleasePlayer();
    current_ = track;
    if (!property_) return V5_E_FAIL;
    V5Result r = property_->SelectSection(SectionName(track).c_str());
    if (r < 0) return r;
    char type[V5_MUSIC_TYPE_MAX + 1];
    r = property_->GetValue("type", type, sizeof type);
    if (r < 0) return r;
    // Makes the comparison ignore case: "DMusic" in the list matches as well.
    V5StrLower(type);
    if (std::strcmp(type, "dmusic") == 0) {
      r = MakePlayer(CLSID_VxWin32DX7DMusic, true);
    } else if (std::strcmp(type, "streamed") == 0) {
      r = MakePlayer(CLSID_VxWin32StreamedMusic, false);
    } else if (std::strcmp(type, "redbook") == 0) {
      char number[V5_MUSIC_TRACK_MAX + 1];
      // The disc's track number comes from the "track" key. Without that key the section's own
      // number is used, so section 2 plays disc track 2.
      const int32_t cdTrack =
          property_->GetValue("track", number, sizeof number) >= 0 ? std::atoi(number) : track;
      r = V5CreateInstance(CLSID_VxWCDAR, nullptr, 0, IID_IVxCDAudio,
                           reinterpret_cast<void**>(&player_));
      if (r < 0) return r;
      player_->SelectTrack(cdTrack);
    }
    if (r < 0) return r;
    // A new player starts with its own volume, so the list's volume is handed on at each change of
    // track.
    if (player_) player_->SetVolume(volume_);
    return 0;
  }

  int32_t GetCurrentTrack() override { return current_; }
  V5Result GetStatus(uint32_t* flags) override {
    return player_ ? player_->GetStatus(flags) : V5_E_FAIL;
  }
  int32_t GetTrackLength() override { return player_ ? player_->GetTrackLength() : 0; }
  V5Result Seek(int32_t ms) override { return player_ ? player_->Seek(ms) : V5_E_FAIL; }
  int32_t GetPosition() override { return player_ ? player_->GetPosition() : 0; }
  // A level below 0 has no volume: refused, the old one kept.
  V5Result SetVolume(float level) override {
    // Written as a negated comparison so that a value that is not a number is refused too.
    if (!(level >= 0.0f)) return V5_E_FAIL;
    // Kept even with no player, for the next one that SelectTrack makes.
    volume_ = level;
    return player_ ? player_->SetVolume(level) : 0;
  }
  float GetVolume() override { return volume_; }

 private:
  static std::string SectionName(int32_t track) { return std::to_string(track); }

  // A dmusic or streamed player opened with the track's bag; on any failure no player stays.
  V5Result MakePlayer(const V5GUID& classId, bool reverb) {
    // The file name is read before anything is created, so a section without one costs no player.
    char filename[V5_MUSIC_FILENAME_MAX + 1];
    V5Result r = property_->GetValue("filename", filename, sizeof filename);
    if (r < 0) return r;
    r = V5CreateInstance(classId, nullptr, 0, IID_IVxCDAudio, reinterpret_cast<void**>(&player_));
    if (r < 0) {
      // Nulled so that a later release does not touch whatever the failed creation left in it.
      player_ = nullptr;
      return r;
    }
    IVxObjHash* bag = nullptr;
    r = V5CreateInstance(CLSID_VxObjHash, nullptr, 0, IID_IVxObjHash,
                         reinterpret_cast<void**>(&bag));
    if (r >= 0) r = bag->SetString("cpFilename", filename);
    if (r >= 0 && reverb) r = SetReverb(bag);
    if (r >= 0) r = player_->Open(bag);
    // The bag is needed for the length of Open alone, and this one release serves success and
    // failure alike.
    if (bag) bag->Release();
    if (r < 0) ReleasePlayer();
    return r;
  }

  // The reverb keys the section holds, converted as the runtime library does.
  V5Result SetReverb(IVxObjHash* bag) {
    char value[V5_MUSIC_NUMBER_MAX + 1];
    if (property_->GetValue("nReverb", value, sizeof value) >= 0) {
      V5Result r = bag->SetInt("nReverb", std::atoi(value));
      if (r < 0) return r;
    }
    for (const char* key : {"rInGain", "rHighFreqRTRatio", "rReverbMix", "rReverbTime"}) {
      if (property_->GetValue(key, value, sizeof value) < 0) continue;
      V5Result r = bag->SetReal(key, static_cast<float>(std::atof(value)));
      if (r < 0) return r;
    }
    return 0;
  }

  void ReleasePlayer() {
    if (!player_) return;
    // Stopped first because Release gives up just this list's reference: if someone else held one,
    // the music would otherwise play on.
    player_->Stop();
    player_->Release();
    player_ = nullptr;
  }

  // Serves a failed Init and the last release alike. The pointers are nulled as they go, so a
  // second call finds nothing to free.
  void Drop() {
    if (property_) property_->Release();
    property_ = nullptr;
    ReleasePlayer();
    if (os_) os_->Release();
    if (storage_) storage_->Release();
    os_ = nullptr;
    storage_ = nullptr;
  }

  // Null when no track has a working player, and each call passed on checks for that.
  IVxCDAudio* player_ = nullptr;
  float volume_ = 1.0f;
  // The track last asked for, whether or not it got a player; -1 before the first selection.
  int32_t current_ = -1;
  // Holds the selected section as well as the values, so SelectSection must come before GetValue.
  IVxProperty* property_ = nullptr;
  IVxOS* os_ = nullptr;
  IVxStorage* storage_ = nullptr;
};

const V5ClassEntry kMetaMusicClasses[] = {
    {&CLSID_VxMetaMusic, 0, nullptr, 0, nullptr, V5Create<CVxMetaMusic>, "Vexa - Music list",
     "Vexa.MetaMusic.5.1", "Vexa.MetaMusic", nullptr},
};

}  // namespace

V5Result V5MetaMusicGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out) {
  return V5GetClassObjectFromTable(kMetaMusicClasses, classId, iid, out);
}

V5Result V5RegisterMetaMusic(IVxCOM* registry) {
  return V5RegisterClassTable(kMetaMusicClasses, V5MetaMusicGetClassObject, registry);
}
