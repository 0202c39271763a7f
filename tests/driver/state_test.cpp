/*
 * These tests drive the driver through its function table on an opened device and check three
 * places a state can live: the context's state block, the cache of applied words, and the 3D
 * device. SetRenderState changes the block alone; VxD3dApplyStateBlock then compares it with the
 * cache and sends the differences. SetState handles driver-level states, and its fill and fog
 * changes reach the device at once. A spy records device calls in a shared log, so where a test
 * installs it decides which calls are seen.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/driver/vxd3dcaps.h"
#include "engine/driver/vxd3dlinmem.h"
#include "engine/driver/vxd3dstate.h"
#include "open_device.h"
#include "platform/gfx/device3d.h"
#include "platform/gfx/display.h"
#include "platform/log.h"

namespace {

// One recorded device call. For a render state the stage field holds R, otherwise the texture
// stage number. The defaulted equality lets whole logs be compared with expected vectors.
struct Call {
  uint32_t stage, id, value;
  bool operator==(const Call&) const = default;
};
// Filled by Spy in call order, so comparing it with a vector checks the order as well as the
// values. Tests clear it between steps to isolate the calls of one step.
std::vector<Call> g_calls;
void Spy(uint32_t stage, uint32_t id, uint32_t value) { g_calls.push_back({stage, id, value}); }

// Gives the bit pattern of a float, since states travel as 32-bit words: Bits(1.0f) is 0x3F800000.
// The memcpy avoids reading a float through an integer pointer.
uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

constexpr uint32_t R = vxD3D_RENDER_STATE;

class States : public testdev::OpenDevice {
 protected:
  // The spy and the validate hook are not tied to one device, so they would otherwise outlive the
  // test. They are removed before the base teardown, which keeps calls made there out of the
  // cleared log.
  void TearDown() override {
    VxD3dSetStateSpy(nullptr);
    VxD3dSetValidateHook(nullptr);
    g_calls.clear();
    OpenDevice::TearDown();
  }
  // The table takes the address of the value, so the by-value parameter serves as storage for the
  // call.
  uint32_t SetRS(uint32_t id, uint32_t v) { return desc_.table.SetRenderState(word_, id, &v); }
  uint32_t GetRS(uint32_t id, uint32_t* v) { return desc_.table.GetRenderState(word_, id, v); }
  uint32_t Set(uint32_t id, uint32_t v) { return desc_.table.SetState(word_, id, &v, nullptr); }
  // For states that return one word through the first pointer. States 6 and 11 use both pointers
  // and are read through the table directly. A refused read fails the test without stopping it.
  uint32_t Get(uint32_t id) {
    uint32_t v = 0xDEAD;
    EXPECT_EQ(desc_.table.GetState(word_, id, &v, nullptr), 1u) << id;
    return v;
  }
  // Finds a call anywhere in the log, for checks where many other calls are recorded and order
  // does not matter.
  static bool Has(const Call& c) {
    for (const Call& k : g_calls)
      if (k == c) return true;
    return false;
  }
};

TEST_F(States, RenderStateTable) {
  ASSERT_TRUE(Open());
  struct Case {
    uint32_t id, value, answer, word, wordValue, get;  // word: index into the block
  };
  // Also marks rows whose read-back is skipped, so their word index and get value are unused.
  const uint32_t kKeep = 0xFFFFFFFE;  // refused: the block stays
  // Id 1 takes a float from 0 to 1 and stores it as one byte repeated four times: 0.5 * 255 =
  // 127.5 becomes 127, or 0x7F, and reads back as 127/255, not 0.5. Id 2 is translated to another
  // numbering and back, so 1 is stored as 8 and read as 1.
  const Case cases[] = {
      {1, Bits(0.5f), 1, 0, 0x7F7F7F7F, Bits(127.0f / 255.0f)},
      {1, Bits(1.0f), 1, 0, 0xFFFFFFFF, Bits(1.0f)},
      {1, Bits(0.0f), 1, 0, 0, Bits(0.0f)},
      {1, Bits(1.5f), 0, 0, kKeep, 0},
      {1, Bits(-0.25f), 0, 0, kKeep, 0},
      {1, 0x7FC00000, 0, 0, kKeep, 0},  // NaN
      {2, 1, 1, 3, 8, 1},
      {2, 2, 1, 3, 2, 2},
      {2, 3, 1, 3, 4, 3},
      {2, 4, 1, 3, 3, 4},
      {2, 5, 1, 3, 7, 5},
      {2, 6, 1, 3, 5, 6},
      {2, 7, 0, 3, kKeep, 0},
      {2, 0, 0, 3, kKeep, 0},
      {3, 0, 1, 2, 0, 0},
      {3, 9, 1, 2, 9, 9},
      {4, 1, 1, 1, 1, 1},
      {5, 1, 1, 4, 1, 1},
      {5, 2, 1, 4, 2, 2},
      {5, 3, 1, 4, 3, 3},
      {5, 4, 0, 4, kKeep, 0},
      {7, 0, 1, 5, 0, 0},
      {6, 1, 0, 0, kKeep, 0},
      {8, 1, 0, 0, kKeep, 0},
  };
  // The rows share one device, so each starts from the block the previous rows left.
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "id " << k.id << " value " << k.value);
    // The whole block is copied so that a refused value is shown to touch no word at all, not just
    // the one under test.
    VxD3dStateBlock before = *c_->stateBlock;
    EXPECT_EQ(SetRS(k.id, k.value), k.answer);
    if (k.wordValue == kKeep) {
      EXPECT_EQ(std::memcmp(&before, c_->stateBlock, sizeof before), 0);
      continue;
    }
    EXPECT_EQ(c_->stateBlock->words[k.word], k.wordValue);
    uint32_t got = 0;
    EXPECT_EQ(GetRS(k.id, &got), 1u);
    EXPECT_EQ(got, k.get);
  }
  // A block word outside the table reads back as 0x7FFFFFFF and 0.
  c_->stateBlock->words[3] = 6;
  // No accepted value of id 2 produces word 6, so it had to be written straight into the block.
  uint32_t got = 0;
  EXPECT_EQ(GetRS(2, &got), 0u);
  EXPECT_EQ(got, 0x7FFFFFFFu);
  EXPECT_EQ(GetRS(6, &got), 0u);
}

TEST_F(States, FogRangeRules) {
  ASSERT_TRUE(Open());
  struct Case {
    float start, end;
    uint32_t answer;
    float keptStart, keptEnd;
  };
  // The start must lie below the end after both are raised to at least 0.00001, and the end may
  // not exceed 1. So 0 to 0.5 is kept as 0.00001 to 0.5, while -1 to 0 becomes two equal values
  // and is refused.
  const Case cases[] = {
      {0.0f, 0.5f, 1, 0.00001f, 0.5f}, {0.25f, 1.0f, 1, 0.25f, 1.0f},
      {0.5f, 0.5f, 0, 0, 0},           {0.6f, 0.5f, 0, 0, 0},
      {0.5f, 1.5f, 0, 0, 0},           {-1.0f, 0.0f, 0, 0, 0},  // both raised to the same value
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.start << " .. " << k.end);
    float s0 = 0, e0 = 0;
    // The pair held before the call is what a refused call must leave behind.
    ASSERT_EQ(desc_.table.GetState(word_, 6, &s0, &e0), 1u);
    g_calls.clear();
    VxD3dSetStateSpy(Spy);
    float s = k.start, e = k.end;
    EXPECT_EQ(desc_.table.SetState(word_, 6, &s, &e), k.answer);
    VxD3dSetStateSpy(nullptr);
    float gs = 0, ge = 0;
    ASSERT_EQ(desc_.table.GetState(word_, 6, &gs, &ge), 1u);
    if (k.answer) {
      EXPECT_EQ(gs, k.keptStart);
      EXPECT_EQ(ge, k.keptEnd);
      // The device gets the values as given.
      EXPECT_EQ(g_calls, (std::vector<Call>{{R, vxD3DRS_FOG_START, Bits(k.start)},
                                            {R, vxD3DRS_FOG_END, Bits(k.end)}}));
    } else {
      EXPECT_EQ(gs, s0);
      EXPECT_EQ(ge, e0);
      EXPECT_TRUE(g_calls.empty());
    }
  }
  // Either output can be left out: here the first is null. The 1.0 comes from the second row, the
  // last one accepted.
  float only = 0;
  EXPECT_EQ(desc_.table.GetState(word_, 6, nullptr, &only), 1u);
  EXPECT_EQ(only, 1.0f);
}

TEST_F(States, DriverStates) {
  ASSERT_TRUE(Open(64, 32));
  // Installed after Open, so the calls that set up the device are not in the log.
  VxD3dSetStateSpy(Spy);
  // Fill mode: only a change reaches the device.
  EXPECT_EQ(Get(4), 2u);
  EXPECT_EQ(Set(4, 2), 1u);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(Set(4, 1), 1u);
  EXPECT_EQ(g_calls, (std::vector<Call>{{R, vxD3DRS_FILL, vxD3DFILL_WIREFRAME}}));
  EXPECT_EQ(c_->device3d->State().fill, plat::gfx::Fill::Wireframe);
  EXPECT_EQ(Get(4), 1u);
  EXPECT_EQ(Set(4, 3), 0u);
  // Fog colour as the device holds it.
  EXPECT_EQ(Set(5, 0xFF123456), 1u);
  // The top byte is dropped: 0xFF123456 reads back as 0x123456.
  EXPECT_EQ(Get(5), 0x123456u);
  // State 7 refuses 1 only; reads 0.
  EXPECT_EQ(Set(7, 1), 0u);
  EXPECT_EQ(Set(7, 0), 1u);
  EXPECT_EQ(Set(7, 5), 1u);
  EXPECT_EQ(Get(7), 0u);
  // Present mode: 1 shows the 2D layer at once, again when it is set again.
  EXPECT_EQ(Get(8), 2u);
  // Unlike fill mode, mode 1 is not skipped when it is already set, so two calls must add two
  // presents.
  const uint64_t presents = c_->display->PresentCount();
  EXPECT_EQ(Set(8, 1), 1u);
  EXPECT_EQ(Set(8, 1), 1u);
  EXPECT_EQ(c_->display->PresentCount(), presents + 2);
  EXPECT_EQ(Set(8, 3), 0u);
  EXPECT_EQ(Set(8, 0), 1u);
  EXPECT_EQ(Get(8), 0u);
  // Presenting off and on.
  EXPECT_EQ(Set(14, 0), 1u);
  EXPECT_EQ(Get(14), 0u);
  // A nonzero value turns presenting on and is stored as 1, so 7 reads back as 1.
  EXPECT_EQ(Set(14, 7), 1u);
  EXPECT_EQ(Get(14), 1u);
  // Screen size and texture memory (a hardware device measures its budget).
  uint32_t size[2] = {0, 0};
  // State 10 writes width and height through the first pointer, whereas state 11 returns its two
  // numbers through separate pointers.
  ASSERT_EQ(desc_.table.GetState(word_, 10, size, nullptr), 1u);
  EXPECT_EQ(size[0], 64u);
  EXPECT_EQ(size[1], 32u);
  uint32_t atStart = 0, now = 0;
  ASSERT_EQ(desc_.table.GetState(word_, 11, &atStart, &now), 1u);
  EXPECT_EQ(atStart, 32u << 20);
  EXPECT_EQ(now, 32u << 20);
  // Ids without a meaning here.
  uint32_t v = 0;
  for (uint32_t id : {0u, 1u, 3u, 13u, 15u}) {
    EXPECT_EQ(desc_.table.GetState(word_, id, &v, nullptr), 0u) << id;
    EXPECT_EQ(desc_.table.SetState(word_, id, &v, nullptr), 0u) << id;
  }
  // Id 4 is valid, so the refusal here comes from the null value pointer.
  EXPECT_EQ(desc_.table.SetState(word_, 4, nullptr, nullptr), 0u);

  // The screen's pixel format.
  VxPixelFormat f{};
  ASSERT_EQ(desc_.table.GetState(word_, 2, &f, nullptr), 1u);
  EXPECT_EQ(f.bitsPerPixel, 16u);
  EXPECT_EQ(f.redMask, 0xF800u);
  EXPECT_EQ(f.greenMask, 0x07E0u);

  // A software device reports 32 MB both times.
  ASSERT_TRUE(Open(64, 32, 0));
  ASSERT_EQ(desc_.table.GetState(word_, 11, &atStart, &now), 1u);
  EXPECT_EQ(atStart, 0x2000000u);
  EXPECT_EQ(now, 0x2000000u);
}

TEST_F(States, StatisticsRecordAndTextureBytes) {
  ASSERT_TRUE(Open());
  uint32_t record[20];
  // The pattern shows which words the driver leaves alone.
  for (uint32_t& w : record) w = 0xABABABAB;
  // Word 0 is an input: the caller's record size in bytes. The record needs 20 words of 4 bytes,
  // so 79 is refused and 80 accepted.
  record[0] = 79;
  EXPECT_EQ(desc_.table.GetState(word_, 9, record, nullptr), 0u);
  EXPECT_EQ(record[1], 0xABABABABu);  // nothing written
  record[0] = 80;
  ASSERT_EQ(desc_.table.GetState(word_, 9, record, nullptr), 1u);
  EXPECT_EQ(record[7], 0xABABABABu);  // left as given
  EXPECT_EQ(record[11], vxD3D_LINEAR_MEMORY_SIZE);
  EXPECT_GT(record[12], 0u);
  EXPECT_EQ(record[16], 0u);

  // State 12 reads only the handle of a loaded texture.
  std::vector<uint8_t> pixels(16 * 16 * 2, 0x11);
  VxTextureLoadDesc d{};
  d.width = d.height = 16;
  d.format = {16, 0, 0xF800, 0x07E0, 0x001F};
  d.levelCount = 1;
  d.levels[0] = pixels.data();
  VxDriverHandle h = 0;
  // LoadTexture answers 0 on success, unlike the state calls, which answer 1.
  ASSERT_EQ(desc_.table.LoadTexture(word_, &h, &d), 0u);
  uint32_t bytes = 0;
  ASSERT_EQ(desc_.table.GetState(word_, 12, reinterpret_cast<void*>(h), &bytes), 1u);
  // One level of 16 x 16 pixels at 2 bytes each is 512 bytes.
  EXPECT_EQ(bytes, 512u);
  // Readable memory that is no texture, so the refusal must come from recognising handles and not
  // from a null check.
  uint32_t stranger[32] = {};
  EXPECT_EQ(desc_.table.GetState(word_, 12, stranger, &bytes), 0u);
  EXPECT_EQ(desc_.table.GetState(word_, 12, nullptr, &bytes), 0u);
  ASSERT_EQ(desc_.table.GetState(word_, 9, record, nullptr), 1u);
  EXPECT_EQ(record[16], 1u);
  EXPECT_EQ(record[18], 512u);
  // UnloadTexture zeroes the caller's handle, so a copy is needed to show that the old value is
  // refused afterwards.
  VxDriverHandle copy = h;
  EXPECT_EQ(desc_.table.UnloadTexture(word_, &h), 1u);
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(desc_.table.GetState(word_, 12, reinterpret_cast<void*>(copy), &bytes), 0u);
  ASSERT_EQ(desc_.table.GetState(word_, 9, record, nullptr), 1u);
  // Word 16 counts loaded textures and falls back to 0, while words 17 and 19 take up the unloaded
  // texture and its 512 bytes.
  EXPECT_EQ(record[16], 0u);
  EXPECT_EQ(record[17], 1u);
  EXPECT_EQ(record[19], 512u);
}

TEST_F(States, OnlyChangedStatesReachTheDevice) {
  ASSERT_TRUE(Open());
  VxD3dSetStateSpy(Spy);
  // Open has already applied this block, so applying an equal copy finds no difference from the
  // cache.
  VxD3dStateBlock block = *c_->stateBlock;
  VxD3dApplyStateBlock(c_, &block);
  EXPECT_TRUE(g_calls.empty());

  ASSERT_EQ(SetRS(vxRS_DEPTH_COMPARE, vxCMP_GREATER), 1u);
  ASSERT_EQ(SetRS(vxRS_FOG, 1), 1u);
  EXPECT_TRUE(g_calls.empty());  // the block alone changed
  VxD3dApplyStateBlock(c_, c_->stateBlock);
  // Fog comes first although depth compare was set first: the order of device calls follows the
  // apply step, not the order of SetRenderState calls.
  EXPECT_EQ(g_calls, (std::vector<Call>{{R, vxD3DRS_FOG_ENABLE, 1}, {R, vxD3DRS_Z_FUNC, 5}}));
  EXPECT_EQ(c_->device3d->State().zFunc, plat::gfx::Compare::Greater);
  g_calls.clear();
  VxD3dApplyStateBlock(c_, c_->stateBlock);
  EXPECT_TRUE(g_calls.empty());

  // Filtering off picks the off pair of stage 0; the default device filters bilinearly.
  ASSERT_EQ(SetRS(vxRS_FILTERING, 0), 1u);
  VxD3dApplyStateBlock(c_, c_->stateBlock);
  EXPECT_EQ(g_calls, (std::vector<Call>{{0, vxD3DTSS_MIN_FILTER, vxD3DTF_POINT},
                                        {0, vxD3DTSS_MAG_FILTER, vxD3DTF_POINT}}));
  g_calls.clear();
  ASSERT_EQ(SetRS(vxRS_FILTERING, 1), 1u);
  ASSERT_EQ(SetRS(vxRS_CULL, vxCULL_NONE), 1u);
  VxD3dApplyStateBlock(c_, c_->stateBlock);
  // Both changes wait in the block and go out in one apply, the render state ahead of the stage
  // states.
  EXPECT_EQ(g_calls, (std::vector<Call>{{R, vxD3DRS_CULL, vxD3DCULL_NONE},
                                        {0, vxD3DTSS_MIN_FILTER, vxD3DTF_LINEAR},
                                        {0, vxD3DTSS_MAG_FILTER, vxD3DTF_LINEAR}}));
  EXPECT_EQ(c_->device3d->Stage(0).minFilter, plat::gfx::Filter::Linear);

  // Without cull control the cull word is cached but never set.
  g_calls.clear();
  // The caps are edited in place. CCW differs from the cached NONE, so a call would be expected if
  // cull control were present.
  c_->caps->cullControl = 0;
  ASSERT_EQ(SetRS(vxRS_CULL, vxCULL_CCW), 1u);
  VxD3dApplyStateBlock(c_, c_->stateBlock);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(c_->stateCache->applied.words[4], uint32_t(vxD3DCULL_CCW));
}

TEST_F(States, InitialStatesAndFilterChoice) {
  // The spy goes in before Open here, because the calls made during opening are what is checked.
  VxD3dSetStateSpy(Spy);
  ASSERT_TRUE(Open());
  // The whole state block was set once, over a cache of unknown words.
  EXPECT_TRUE(Has({R, vxD3DRS_TEXTURE_FACTOR, 0x7F7F7F7F}));
  EXPECT_TRUE(Has({R, vxD3DRS_Z_FUNC, vxD3DCMP_LESSEQUAL}));
  EXPECT_TRUE(Has({R, vxD3DRS_CULL, vxD3DCULL_CW}));
  EXPECT_TRUE(Has({R, vxD3DRS_STENCIL_PASS, vxD3DSTENCILOP_REPLACE}));  // D24S8 chosen
  EXPECT_TRUE(Has({R, vxD3DRS_ALPHA_FUNC, vxD3DCMP_GREATER}));
  EXPECT_TRUE(Has({1, vxD3DTSS_TEXCOORD_INDEX, 1}));
  EXPECT_TRUE(Has({1, vxD3DTSS_MIN_FILTER, vxD3DTF_LINEAR}));
  const VxD3dStateCache* k = c_->stateCache;
  EXPECT_EQ(k->fillMode, uint32_t(vxD3DFILL_SOLID));
  EXPECT_EQ(k->blendMode, vxD3D_PASS_UNKNOWN);
  EXPECT_EQ(k->alphaBlend, 1u);
  EXPECT_EQ(k->applied.words[0], 0x7F7F7F7Fu);
  const plat::gfx::StageState& s0 = c_->device3d->Stage(0);
  const bool quality = c_->caps->qualityFlag;
  EXPECT_EQ(s0.minFilter, plat::gfx::Filter::Linear);
  EXPECT_EQ(s0.mipFilter, quality ? plat::gfx::MipFilter::Linear : plat::gfx::MipFilter::Point);
  EXPECT_TRUE(c_->device3d->State().alphaTestEnable);

  // A device that needs more than one pass for a mip-linear filter gets the next candidate.
  VxD3dSetValidateHook([](VxD3dContext* c, uint32_t* passes) {
    *passes = c->device3d->Stage(0).mipFilter == plat::gfx::MipFilter::Linear ? 2 : 1;
    return true;
  });
  // With the flag set, the mip-linear filter is a candidate. The hook reads the filter from the
  // device, so a candidate has to be set there before its passes are checked.
  c_->caps->qualityFlag = 1;
  plat::LogCaptureBegin();
  ASSERT_EQ(VxD3dDeviceStatesInit(c_), 1u);
  plat::LogCaptureEnd();
  EXPECT_EQ(c_->device3d->Stage(0).mipFilter, plat::gfx::MipFilter::Point);
  // Only the mip filter was given up; the min filter used when filtering is on stays linear.
  EXPECT_EQ(c_->stateCache->minFilterOn, uint32_t(vxD3DTF_LINEAR));

  // No accepted candidate: point filters without a test, filtering on stays point.
  VxD3dSetValidateHook([](VxD3dContext*, uint32_t* passes) {
    *passes = 3;
    return true;
  });
  plat::LogCaptureBegin();
  ASSERT_EQ(VxD3dDeviceStatesInit(c_), 1u);
  plat::LogCaptureEnd();
  EXPECT_EQ(c_->device3d->Stage(0).minFilter, plat::gfx::Filter::Point);
  EXPECT_EQ(c_->device3d->Stage(0).mipFilter, plat::gfx::MipFilter::Point);
  EXPECT_EQ(c_->stateCache->minFilterOn, uint32_t(vxD3DTF_POINT));

  // A pass check that does not work: the first candidate the caps allow.
  VxD3dSetValidateHook([](VxD3dContext*, uint32_t*) { return false; });
  c_->caps->qualityFlag = 0;
  // The hook reports failure and writes no pass count, so the choice rests on the caps alone: with
  // the flag at 0 that means linear min and point mip.
  ASSERT_EQ(VxD3dDeviceStatesInit(c_), 1u);
  EXPECT_EQ(c_->device3d->Stage(0).minFilter, plat::gfx::Filter::Linear);
  EXPECT_EQ(c_->device3d->Stage(0).mipFilter, plat::gfx::MipFilter::Point);
}

TEST_F(States, SizeChangeResetsTheCacheInPlace) {
  ASSERT_TRUE(Open(64, 32));
  ASSERT_EQ(SetRS(vxRS_DEPTH_COMPARE, vxCMP_ALWAYS), 1u);
  VxD3dStateCache* cache = c_->stateCache;
  // Memory use is compared after each of three size changes, so a cache allocated anew each time
  // would show up as growth or as a different pointer.
  const uint32_t used = VxD3dLinearMemoryGetStats().usedPart;
  for (uint32_t i = 0; i < 3; ++i) {
    uint32_t size[2] = {80u + 16 * i, 48};
    ASSERT_EQ(desc_.table.SetState(word_, 10, size, nullptr), 1u);
    EXPECT_EQ(c_->stateCache, cache);
    EXPECT_EQ(VxD3dLinearMemoryGetStats().usedPart, used);
    // The new 3D device holds the context's states.
    EXPECT_EQ(c_->device3d->State().zFunc, plat::gfx::Compare::Always);
    EXPECT_EQ(cache->fillMode, uint32_t(vxD3DFILL_SOLID));
  }
}

TEST_F(States, Commands) {
  ASSERT_TRUE(Open(8, 4));
  EXPECT_EQ(desc_.table.SendCommand(word_, 1, nullptr), 1u);
  EXPECT_EQ(desc_.table.SendCommand(word_, 3, nullptr), 1u);
  EXPECT_EQ(desc_.table.SendCommand(word_, 2, nullptr), 0u);
  EXPECT_EQ(desc_.table.SendCommand(word_, 6, nullptr), 0u);
  uint32_t passes = 0;
  EXPECT_EQ(desc_.table.SendCommand(word_, 5, &passes), 1u);
  // Zero passes is accepted and stored as it is.
  EXPECT_EQ(c_->renderPasses, 0u);
  passes = 3;
  EXPECT_EQ(desc_.table.SendCommand(word_, 5, &passes), 1u);
  EXPECT_EQ(c_->renderPasses, 3u);

  // Screen copy: back buffer rows y * 16 + x words.
  plat::gfx::PixelView v;
  ASSERT_EQ(c_->display->Lock(c_->backBuffer, plat::gfx::LockAccess::ReadWrite, &v),
            plat::gfx::GfxResult::Ok);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 8; ++x)
      plat::gfx::StorePixel(v.bits + y * v.pitch + x * 2, 2, uint32_t(y * 16 + x));
  // Kept for after the unlock. A row holds 8 pixels of 2 bytes, 16 bytes in all, and the pitch may
  // be larger.
  const uint32_t pitch = uint32_t(v.pitch);
  c_->display->Unlock(c_->backBuffer);
  struct Case {
    uint32_t rows, bytesPerRow;
  };
  // Same pitch, narrower, wider, and more rows than the screen has.
  for (Case k :
       {Case{4, pitch}, Case{4, 6}, Case{4, pitch + 8}, Case{1000, pitch}, Case{1000, 4}}) {
    SCOPED_TRACE(testing::Message() << k.rows << " x " << k.bytesPerRow);
    // The 0xEE filling reveals writes past the copied part of a row or past the last screen row.
    std::vector<uint8_t> buffer(size_t(k.rows) * k.bytesPerRow, 0xEE);
    VxD3dScreenCopy rec{0, k.rows, k.bytesPerRow, buffer.data()};
    ASSERT_EQ(desc_.table.SendCommand(word_, 4, &rec), 1u);
    for (uint32_t y = 0; y < k.rows; ++y) {
      for (uint32_t b = 0; b < k.bytesPerRow; ++b) {
        const uint8_t got = buffer[size_t(y) * k.bytesPerRow + b];
        uint8_t want = 0xEE;
        // The low byte of each word comes first and the values stay below 256, so odd bytes are 0.
        // In row 2, byte 6 belongs to pixel 3 and must be 2 * 16 + 3 = 35. Bytes beyond the pitch
        // or beyond row 4 must keep 0xEE.
        if (y < 4 && b < std::min(k.bytesPerRow, pitch) && b < 16)
          want = b % 2 ? 0 : uint8_t(y * 16 + b / 2);
        // What the padding contains is not fixed by the test, so those bytes are not compared.
        if (y < 4 && b < std::min(k.bytesPerRow, pitch) && b >= 16) continue;  // pitch padding
        ASSERT_EQ(got, want) << "row " << y << " byte " << b;
      }
    }
  }
  VxD3dScreenCopy none{0, 4, 16, nullptr};
  EXPECT_EQ(desc_.table.SendCommand(word_, 4, &none), 0u);
  EXPECT_EQ(desc_.table.SendCommand(word_, 4, nullptr), 0u);
  // A lost back buffer cannot be locked.
  c_->display->LoseSurfaces(plat::gfx::kKindAll);
  // Large enough for the one row requested, which leaves the failed lock as the reason for the
  // refusal.
  uint8_t row[16];
  VxD3dScreenCopy lost{0, 1, 16, row};
  EXPECT_EQ(desc_.table.SendCommand(word_, 4, &lost), 0u);
}

}  // namespace
