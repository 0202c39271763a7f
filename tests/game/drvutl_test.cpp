// Driver utilities on the built-in driver over adapter profiles chosen by each test: the
// device check, the renderer states the game sets, and the depth test turned off and back.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/vxcommon.h"
#include "engine/driver/vxd3ddriver.h"
#include "engine/graphics/vxdrvman.h"
#include "engine/graphics/vxgraphics.h"
#include "game/shell/zedrvutl.h"
#include "platform/gfx/adapter.h"

namespace {

std::vector<plat::gfx::AdapterProfile> g_profiles;

uint32_t Source(std::vector<VxD3dAdapter>* out) {
  for (size_t i = 0; i < g_profiles.size(); ++i) {
    VxD3dAdapter a{};
    a.guid[0] = uint8_t(i);
    a.profile = g_profiles[i];
    out->push_back(a);
  }
  return 0;
}

// A hardware adapter offering 640 x 480 and 800 x 600 at the given depths.
plat::gfx::AdapterProfile Hardware(std::vector<int32_t> depths, int32_t maxTexture = 2048) {
  plat::gfx::AdapterProfile p = plat::gfx::DefaultAdapterProfile();
  p.caps.hardware = true;
  p.caps.maxTextureWidth = p.caps.maxTextureHeight = maxTexture;
  p.modes.clear();
  for (int32_t bits : depths) {
    p.modes.push_back({640, 480, bits});
    p.modes.push_back({800, 600, bits});
  }
  return p;
}

// The default adapter without its hardware device: a software device alone.
plat::gfx::AdapterProfile Software() {
  plat::gfx::AdapterProfile p = plat::gfx::DefaultAdapterProfile();
  p.caps.hardware = false;
  return p;
}

class DriverUtilities : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(VxCommonOpen(nullptr), 1); }
  void TearDown() override {
    Close();
    VxCommonClose();
  }
  // The graphics engine over the profiles with the game's driver registration.
  void Open(std::vector<plat::gfx::AdapterProfile> profiles) {
    Close();
    g_profiles = std::move(profiles);
    VxD3dSetAdapterSource(Source);
    VxDriverManagerClearStaticDrivers();
    ASSERT_EQ(ZeDrvUtlRegisterDriver(zeDRVUTL_REGISTER_BUILTIN), 1);
    ASSERT_EQ(VxGraphicsSystemOpen(nullptr), 1);
    open_ = true;
  }
  // A windowed 16-bit device on the first hardware device.
  void Start() {
    VxDeviceRequirements req{};
    req.mask = vxDEVREQ_KIND;
    req.kind = 1;
    int32_t driver = 0, device = 0;
    ASSERT_GT(VxDriverManagerFindDevice(&req, &driver, &device), 0);
    VxStartMode mode{};
    mode.flags = vxSTARTMODE_PRESENT_FLAGS | vxSTARTMODE_WINDOW | vxSTARTMODE_DEPTH |
                 vxSTARTMODE_WIDTH | vxSTARTMODE_HEIGHT;
    mode.window = 1;
    mode.bitsPerPixel = 16;
    mode.width = 64;
    mode.height = 48;
    ASSERT_EQ(VxDriverManagerActivateDevice(driver, device, &mode), 1);
    driver_ = VxDriverManagerGetCurrentDriver();
    ASSERT_NE(driver_, nullptr);
  }
  void Close() {
    if (open_) {
      VxDriverManagerStopDevice();
      VxGraphicsSystemClose();
    }
    open_ = false;
    driver_ = nullptr;
    VxDriverManagerClearStaticDrivers();
    VxD3dSetAdapterSource(nullptr);
  }
  uint32_t State(uint32_t id, uint32_t* second = nullptr) {
    uint32_t v = 0xDEAD, v2 = 0xDEAD;
    EXPECT_EQ(VxHLDGetState(driver_, id, &v, &v2), 1);
    if (second) *second = v2;
    return v;
  }
  uint32_t RenderState(uint32_t id) {
    uint32_t v = 0xDEAD;
    EXPECT_EQ(VxHLDGetRenderState(driver_, id, &v), 1);
    return v;
  }
  void ExpectCommonStates() {
    EXPECT_EQ(State(vxHLDSTATE_TEXTURE_SEARCH), 1u);
    EXPECT_EQ(State(vxHLDSTATE_TEXTURE_DEPTH), 1u);
    EXPECT_EQ(State(vxHLDSTATE_TEXTURE_SIZE_MODE), 2u);
    EXPECT_EQ(State(vxHLDSTATE_FEATURE_PASS), 1u);
    EXPECT_EQ(State(vxHLDSTATE_SOFTWARE_CLIPPING), 1u);
  }
  bool open_ = false;
  VxHLDriver* driver_ = nullptr;
};

TEST_F(DriverUtilities, TheDescriptorIsTheBuiltInDriver) {
  VxDriverDesc ours{}, builtIn{};
  ASSERT_EQ(ZeDrvUtlFillDriverDesc(&ours), 1u);
  ASSERT_EQ(VxD3dDriverFillDesc(&builtIn), 1u);
  EXPECT_STREQ(ours.name, "D3D static driver");
  EXPECT_EQ(ours.staticFlag, 1u);
  EXPECT_EQ(std::memcmp(&ours, &builtIn, sizeof ours), 0);
  // Without bit 0 nothing is registered: the four static places stay free.
  VxDriverManagerClearStaticDrivers();
  for (int i = 0; i < 4; ++i) ASSERT_EQ(ZeDrvUtlRegisterDriver(0), 1);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(VxDriverManagerRegisterStaticDriver(VxD3dDriverFillDesc), 1);
  EXPECT_EQ(VxDriverManagerRegisterStaticDriver(VxD3dDriverFillDesc), 0);
  // With it the built-in driver and the reflections' off-screen driver take two places.
  VxDriverManagerClearStaticDrivers();
  ASSERT_EQ(ZeDrvUtlRegisterDriver(zeDRVUTL_REGISTER_BUILTIN), 1);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(VxDriverManagerRegisterStaticDriver(VxD3dDriverFillDesc), 1);
  EXPECT_EQ(VxDriverManagerRegisterStaticDriver(VxD3dDriverFillDesc), 0);
  VxDriverManagerClearStaticDrivers();
}

// A hardware device with a 16-bit mode is needed; a software one or 32-bit modes alone fail.
TEST_F(DriverUtilities, TheDeviceCheckWantsAHardwareDeviceWithASixteenBitMode) {
  using Profiles = std::vector<plat::gfx::AdapterProfile>;
  struct Case {
    const char* what;
    Profiles profiles;
    int found;
  } cases[] = {
      {"16 and 32 bits", {Hardware({16, 32})}, 1},
      {"16 bits only", {Hardware({16})}, 1},
      {"32 bits only", {Hardware({32})}, 0},
      {"software only", {Software()}, 0},
      {"the second adapter", {Hardware({32}), Hardware({16})}, 1},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open(c.profiles);
    EXPECT_EQ(ZeDrvUtlFindDevice() != 0, c.found != 0);
  }
}

TEST_F(DriverUtilities, DefaultAndModeStatesOnAStartedDriver) {
  Open({Hardware({16, 32}, 128)});
  EXPECT_EQ(ZeDrvUtlSetDefaultStates(), 0);  // no renderer yet
  Start();
  ASSERT_EQ(ZeDrvUtlSetDefaultStates(), 1);
  ExpectCommonStates();
  uint32_t second = 0;
  EXPECT_EQ(State(vxHLDSTATE_TEXTURE_BITS, &second), 16u);
  EXPECT_EQ(second, 16u);
  EXPECT_EQ(RenderState(vxRS_FILTERING), 1u);

  uint32_t lo = 0, hi = 0;
  ASSERT_EQ(VxHLDGetTextureSizeLimits(driver_, &lo, &hi), 1);
  ASSERT_LE(lo, 2u);
  ASSERT_EQ(hi, 128u);
  for (int high : {1, 0}) {
    SCOPED_TRACE(high);
    // Other values first, so each state is seen to be set.
    uint32_t zero = 0, big = 999;
    for (uint32_t id = vxHLDSTATE_TEXTURE_SEARCH; id <= vxHLDSTATE_SOFTWARE_CLIPPING; ++id)
      VxHLDSetState(driver_, id, &zero, nullptr);
    VxHLDSetState(driver_, vxHLDSTATE_TEXTURE_BITS, &big, &big);
    ASSERT_EQ(ZeDrvUtlSetModeStates(high), 1);
    ExpectCommonStates();
    EXPECT_EQ(State(vxHLDSTATE_TEXTURE_BITS, &second), 8u);
    EXPECT_EQ(second, 16u);
    // The sizes clamped into what the driver offers: 256 is cut to 128, 64 stays.
    EXPECT_EQ(State(vxHLDSTATE_TEXTURE_SIZES, &second), 2u);
    EXPECT_EQ(second, high ? 128u : 64u);
    uint32_t word = RenderState(vxRS_TEXTURE_FACTOR);
    float factor = 0.0f;
    std::memcpy(&factor, &word, sizeof factor);
    EXPECT_EQ(factor, 1.0f);
  }
}

// Whatever the depth compare was, it is always-pass between the two calls and comes back.
TEST_F(DriverUtilities, TheDepthTestComesBackAsItWas) {
  Open({Hardware({16})});
  Start();
  ASSERT_EQ(ZeDrvUtlSystemOpen(), 1);
  EXPECT_EQ(ZeDrvUtlRestoreDepthTest(), 0);  // nothing saved: nothing changes
  for (uint32_t compare = vxCMP_ALWAYS; compare <= vxCMP_GREATER; ++compare) {
    SCOPED_TRACE(compare);
    uint32_t v = compare;
    ASSERT_EQ(VxHLDSetRenderState(driver_, vxRS_DEPTH_COMPARE, &v), 1);
    ASSERT_EQ(ZeDrvUtlDisableDepthTest(), 1);
    EXPECT_EQ(RenderState(vxRS_DEPTH_COMPARE), uint32_t(vxCMP_ALWAYS));
    ASSERT_EQ(ZeDrvUtlRestoreDepthTest(), 1);
    EXPECT_EQ(RenderState(vxRS_DEPTH_COMPARE), compare);
    EXPECT_EQ(ZeDrvUtlRestoreDepthTest(), 0);
    EXPECT_EQ(RenderState(vxRS_DEPTH_COMPARE), compare);
  }
  ZeDrvUtlSystemClose();
}

}  // namespace
