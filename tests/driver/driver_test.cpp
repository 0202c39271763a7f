/*
 * Starts and stops the driver against a fake adapter list and checks the devices, modes and
 * contexts that result. Two replaceable functions answer from globals: one hands the driver its
 * adapters, the other its DirectX version, so a test sets the globals first and then calls
 * VxD3dDriverInit. The device list is built on the first start and stays until the reference count
 * is back at zero, which is why the fixture shuts the driver down completely between tests. The
 * mode filter is also called directly, without a start, and one test outside the fixture runs
 * against the platform's default adapter.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/driver/vxd3ddriver.h"
#include "engine/driver/vxd3derror.h"
#include "platform/log.h"
#include "platform/message.h"

namespace {

using plat::gfx::AdapterProfile;
using plat::gfx::DisplayMode;

// Read by FakeSource when the driver enumerates, so it has to be filled before the first
// VxD3dDriverInit of a test.
std::vector<VxD3dAdapter> g_adapters;
uint32_t g_sourceResult = 0;
int g_sourceCalls = 0;
// 0x600 is the lowest version the tests expect to be accepted, so a test that leaves it alone can
// start the driver.
uint32_t g_version = 0x600;

uint32_t FakeSource(std::vector<VxD3dAdapter>* out) {
  // Counted so that a test can tell a real enumeration from a start that merely adds a reference.
  ++g_sourceCalls;
  *out = g_adapters;
  // The list is handed out even when the result is an error, which lets a test combine a failed
  // enumeration with a usable adapter.
  return g_sourceResult;
}

uint32_t FakeProbe(uintptr_t) { return g_version; }

// An adapter whose three 16-bit modes and one 32-bit mode pass the filter with the default 8 MB of
// display memory. The largest frame, 1024 x 768 x 2 bytes, needs 4,718,592 bytes when taken three
// times, below 8,388,608.
AdapterProfile Profile(uint32_t vendor, uint32_t device, bool hardware,
                       uint64_t displayMemory = 8u << 20, uint64_t textureMemory = 4u << 20) {
  AdapterProfile p;
  p.name = "Test adapter";
  p.driver = "testdrv";
  p.description = "Test adapter description";
  p.vendorId = vendor;
  p.deviceId = device;
  p.subsystemId = 0x1234;
  p.caps.hardware = hardware;
  p.displayMemory = displayMemory;
  p.textureMemory = textureMemory;
  // This desktop takes 640 x 480 x 2 = 614,400 bytes, which the primary's devices count on top of
  // displayMemory.
  p.desktop = {640, 480, 16};
  p.modes = {{640, 480, 16}, {800, 600, 16}, {1024, 768, 16}, {640, 480, 32}};
  return p;
}

// Just the first GUID byte is set, so two adapters with the same id have equal GUIDs and count as
// a repetition in the enumeration.
VxD3dAdapter Adapter(uint8_t id, AdapterProfile p) {
  VxD3dAdapter a{};
  a.guid[0] = id;  // 0: the primary display
  a.profile = std::move(p);
  return a;
}

class Driver : public ::testing::Test {
 protected:
  void SetUp() override {
    g_adapters.clear();
    g_sourceResult = 0;
    g_sourceCalls = 0;
    g_version = 0x600;
    // The fakes must be in place before a test starts the driver, since the first start already
    // probes the version and enumerates.
    VxD3dSetAdapterSource(FakeSource);
    VxD3dSetVersionProbe(FakeProbe);
    plat::MessageClearAnswers();
  }
  // A test may end with several references, or stop early at a failed ASSERT. The loop drops
  // whatever is left; otherwise the next test's first start would add a reference and keep this
  // test's device list.
  void TearDown() override {
    while (VxD3dDriverRefCount() > 0) VxD3dDriverShutdown();
    // Null takes the fakes out again. DriverDefaults has no fixture of its own and expects the
    // platform's adapter, whatever ran before it.
    VxD3dSetAdapterSource(nullptr);
    VxD3dSetVersionProbe(nullptr);
  }
  // The device kinds in list order, so that one comparison checks both the number of devices and
  // their order.
  static std::vector<uint32_t> Kinds() {
    std::vector<uint32_t> k;
    for (uint32_t i = 0; i < VxD3dDeviceCount(); ++i) k.push_back(VxD3dGetDevice(i)->desc.kind);
    return k;
  }
};

TEST_F(Driver, DescriptorHasTheNameAndAllEntries) {
  VxDriverDesc desc;
  // A pattern other than zero, so that an entry the fill forgets does not pass for a cleared one.
  std::memset(&desc, 0x5A, sizeof desc);
  ASSERT_EQ(VxD3dDriverFillDesc(&desc), 1u);
  EXPECT_STREQ(desc.name, "D3D static driver");
  EXPECT_EQ(desc.staticFlag, 1u);
  EXPECT_EQ(desc.init, VxD3dDriverInit);
  EXPECT_NE(desc.shutdown, nullptr);
  EXPECT_EQ(desc.table.version, vxHLDRIVER_TABLE_VERSION);
  EXPECT_EQ(VxHLDriverFuncTableIsComplete(&desc.table), 1);

  char name[8];
  std::memset(name, 'x', sizeof name);
  // The name needs four bytes, three letters and the terminator. A size of 3 is refused and leaves
  // the buffer as it was, not cut short.
  EXPECT_EQ(desc.table.GetDriverName(name, 3), 0u);
  EXPECT_EQ(name[0], 'x');
  EXPECT_EQ(desc.table.GetDriverName(name, 4), 1u);
  EXPECT_STREQ(name, "D3D");

  // The descriptor's shutdown releases what its init started.
  g_adapters = {Adapter(0, Profile(0x10DE, 1, true))};
  ASSERT_EQ(desc.init(0, 0), 1u);
  // A primary adapter with hardware gives two devices, the software one first.
  EXPECT_EQ(VxD3dDeviceCount(), 2u);
  desc.shutdown();
  EXPECT_EQ(VxD3dDriverRefCount(), 0u);
  EXPECT_EQ(VxD3dDeviceCount(), 0u);
}

TEST_F(Driver, StartUpCountsReferencesAndEnumeratesOnce) {
  g_adapters = {Adapter(0, Profile(0x10DE, 1, true))};
  ASSERT_EQ(VxD3dDriverInit(0, 0), 1u);
  EXPECT_EQ(Kinds(), (std::vector<uint32_t>{vxD3D_DEVICE_SOFTWARE, vxD3D_DEVICE_HARDWARE}));
  for (uint32_t i = 0; i < 2; ++i) EXPECT_EQ(VxD3dGetDevice(i)->desc.index, i);

  // Added while the driver is started, so the second start must not see it: the source has been
  // called once and the list still has two devices.
  g_adapters.push_back(Adapter(1, Profile(0x10DE, 2, true)));
  EXPECT_EQ(VxD3dDriverInit(0, 0), 1u);
  EXPECT_EQ(g_sourceCalls, 1);
  EXPECT_EQ(VxD3dDeviceCount(), 2u);
  // Two starts need two shutdowns. The first lowers the count from 2 to 1 and keeps the list; the
  // second empties it.
  EXPECT_EQ(VxD3dDriverShutdown(), 1u);
  EXPECT_EQ(VxD3dDeviceCount(), 2u);  // still started
  EXPECT_EQ(VxD3dDriverShutdown(), 1u);
  EXPECT_EQ(VxD3dDeviceCount(), 0u);
  EXPECT_EQ(VxD3dDriverShutdown(), 1u);  // one too many changes nothing
  EXPECT_EQ(VxD3dDriverRefCount(), 0u);
}

TEST_F(Driver, OldVersionShowsTheBoxAndRefuses) {
  struct Case {
    uint32_t version;
    uint32_t result;
  };
  // The low 16 bits decide. 0x20500 is larger than 0x600 as a plain number but is refused for its
  // 0x500, while 0x10700 passes with 0x700.
  const Case cases[] = {{0, 0}, {0x500, 0}, {0x20500, 0}, {0x600, 1}, {0x10700, 1}};
  for (const Case& c : cases) {
    g_version = c.version;
    // The count runs on across the cases, so each compares with its own starting value.
    int shown = plat::MessageShownCount();
    plat::LogCaptureBegin();
    EXPECT_EQ(VxD3dDriverInit(0, 0), c.result) << std::hex << c.version;
    std::vector<std::string> lines = plat::LogCaptureEnd();
    if (c.result == 0) {
      EXPECT_EQ(plat::MessageShownCount(), shown + 1);
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0],
                "message box: D3D Startup error: Invalid DirectX version, need at "
                "least DX 6.0 to run");
      EXPECT_EQ(VxD3dDriverRefCount(), 0u);
    } else {
      EXPECT_EQ(plat::MessageShownCount(), shown);
      EXPECT_EQ(VxD3dDriverRefCount(), 1u);
      // Without this the next case would begin with a reference, and its checks for a count of 0
      // or 1 would fail.
      VxD3dDriverShutdown();
    }
  }
}

TEST_F(Driver, ModeFilterAndMemoryRules) {
  struct Case {
    uint32_t vendor, device;
    uint32_t displayTotal, textureTotal;
    DisplayMode mode;
    bool listed;
    uint32_t textureMemory;  // of the mode, when listed
  };
  const uint32_t big = 32u << 20, small = 4u << 20;
  // The frame rule comes before the texture rule: in the first row the texture total of 4,194,304
  // is above the display total, yet the mode is refused because 1,843,200 is not below 1,843,200.
  // One byte more lists it and leaves that one byte for textures. In the third row 33,554,432 -
  // 3,686,400 = 29,868,032 bytes are left.
  const Case cases[] = {
      // Frame x 3 must stay below the display total: 640x480x2 x 3 = 1,843,200.
      {0x10DE, 1, 1843200, small, {640, 480, 16}, false, 0},
      {0x10DE, 1, 1843201, 0, {640, 480, 16}, true, 1},
      {0x10DE, 1, big, small, {640, 480, 32}, true, big - 640 * 480 * 4 * 3},
      {0x10DE, 1, big, small, {320, 200, 8}, false, 0},
      // Texture total above the display total: every mode gets the texture total.
      {0x10DE, 1, big, big + 1, {640, 480, 16}, true, big + 1},
      {vxD3D_VENDOR_VIDEOLOGIC, 1, big, small, {640, 480, 16}, true, small},
      // Chips held to 800 x 600.
      {vxD3D_VENDOR_ATI, 0x4742, big, small, {1024, 768, 16}, false, 0},
      {vxD3D_VENDOR_ATI, 0x4742, big, small, {800, 600, 16}, true, big - 800 * 600 * 2 * 3},
      {vxD3D_VENDOR_ATI, 0x5246, big, small, {1024, 768, 16}, true, big - 1024 * 768 * 2 * 3},
      {vxD3D_VENDOR_ATI, 0x5246, 1024 * 768 * 2 * 3, small, {1024, 768, 16}, false, 0},
      {vxD3D_VENDOR_3DFX, 2, big, small, {1024, 768, 16}, false, 0},
      {vxD3D_VENDOR_3DFX, 5, big, small, {1024, 768, 16}, true, small},
  };
  for (const Case& c : cases) {
    AdapterProfile p = Profile(c.vendor, c.device, true);
    p.modes = {c.mode};
    VxDeviceMode out[vxD3D_MAX_MODES];
    // The totals are passed in separately, so the memory sizes inside the profile play no part in
    // the expected values.
    uint32_t n = VxD3dFilterModes(p, c.displayTotal, c.textureTotal, out);
    SCOPED_TRACE(::testing::Message() << std::hex << c.vendor << " " << c.device << " " << std::dec
                                      << c.mode.width << "x" << c.mode.height);
    ASSERT_EQ(n, c.listed ? 1u : 0u);
    if (!c.listed) continue;
    EXPECT_EQ(out[0].driverWord0, vxD3D_MODE_WORD);
    EXPECT_EQ(out[0].width, c.mode.width);
    EXPECT_EQ(out[0].height, c.mode.height);
    EXPECT_EQ(out[0].bitsPerPixel, uint32_t(c.mode.bitsPerPixel));
    // This word carries the texture memory left in the mode.
    EXPECT_EQ(out[0].driverWord2, c.textureMemory);
  }

  // At most 64 modes are held.
  AdapterProfile many = Profile(0x10DE, 1, true, 1u << 30);
  many.modes.clear();
  // Widths 320 to 389, each small enough to pass the memory rule. The first 64 are kept in their
  // order, so the last one held is 383 wide.
  for (int i = 0; i < 70; ++i) many.modes.push_back({320 + i, 240, 16});
  VxDeviceMode out[vxD3D_MAX_MODES];
  EXPECT_EQ(VxD3dFilterModes(many, 1u << 30, 0, out), 64u);
  EXPECT_EQ(out[63].width, 320 + 63);
}

TEST_F(Driver, DevicesCarryTheAdaptersIdentityMemoryAndModes) {
  AdapterProfile primary = Profile(0x10DE, 0x20, true, 8u << 20, 6u << 20);
  // Longer than the device name can hold: 31 characters and the terminator remain, as checked
  // below.
  primary.name = std::string(40, 'N');
  primary.caps.canRenderWindowed = false;
  primary.caps.renderDepthMask = 0x2;  // 16 bits only
  // 16 MB of texture memory against 8 MB of display memory puts this adapter under the rule that
  // gives each mode the whole texture total.
  AdapterProfile second = Profile(0x10DE, 0x21, true, 8u << 20, 16u << 20);
  g_adapters = {Adapter(0, primary), Adapter(7, second)};
  ASSERT_EQ(VxD3dDriverInit(0, 0), 1u);
  // The primary gives a software and a hardware device, the second adapter just a hardware one.
  ASSERT_EQ(VxD3dDeviceCount(), 3u);

  const uint32_t desktop = 640 * 480 * 2;
  VxD3dDevice* sw = VxD3dGetDevice(0);
  VxD3dDevice* hw = VxD3dGetDevice(1);
  VxD3dDevice* other = VxD3dGetDevice(2);
  EXPECT_EQ(sw->desc.kind, vxD3D_DEVICE_SOFTWARE);
  EXPECT_EQ(sw->displayMemory, (8u << 20) + desktop);  // the primary counts the desktop in
  EXPECT_EQ(sw->textureMemory, vxD3D_SOFTWARE_TEXTURE_MEMORY);
  EXPECT_EQ(hw->textureMemory, 6u << 20);
  EXPECT_EQ(other->displayMemory, 8u << 20);
  EXPECT_EQ(other->desc.kind, vxD3D_DEVICE_HARDWARE);
  EXPECT_EQ(other->adapterGuid[0], 7);
  // Both devices belong to the same adapter, so it takes the device GUID to tell them apart.
  EXPECT_NE(std::memcmp(sw->deviceGuid, hw->deviceGuid, 16), 0);

  EXPECT_EQ(hw->vendorId, 0x10DEu);
  EXPECT_EQ(hw->deviceId, 0x20u);
  EXPECT_EQ(hw->subsystemId, 0x1234u);
  EXPECT_STREQ(hw->driver, "testdrv");
  EXPECT_STREQ(hw->description, "Test adapter description");
  EXPECT_EQ(hw->desc.driverWord0, 1u);  // full screen only
  EXPECT_EQ(other->desc.driverWord0, 0u);
  EXPECT_EQ(std::string(hw->desc.name), std::string(31, 'N'));

  // 16-bit modes only on the primary's devices; both depths on the second adapter.
  EXPECT_EQ(hw->modeCount, 3u);
  EXPECT_EQ(hw->desc.modeCount, 3u);
  EXPECT_EQ(hw->desc.modes, hw->modes);
  for (uint32_t i = 0; i < hw->modeCount; ++i) EXPECT_EQ(hw->modes[i].bitsPerPixel, 16u);
  EXPECT_EQ(other->modeCount, 4u);
  // The second adapter's texture total is above its display total.
  EXPECT_EQ(other->modes[0].driverWord2, 16u << 20);
  // 8,388,608 + 614,400 - 1,843,200 = 7,159,808 bytes: the desktop counted in, three frames of the
  // mode taken off.
  EXPECT_EQ(hw->modes[0].driverWord2, (8u << 20) + desktop - 640 * 480 * 2 * 3);
}

TEST_F(Driver, HardwareFilterAndDeviceOrder) {
  // This chip is refused as hardware unless the adapter can texture from AGP memory; the 0x0521
  // below passes without it.
  AdapterProfile matroxOld = Profile(vxD3D_VENDOR_MATROX, 0x0519, true);
  AdapterProfile matroxAgp = matroxOld;
  matroxAgp.caps.agpTexturing = true;
  AdapterProfile matrox521 = Profile(vxD3D_VENDOR_MATROX, 0x0521, true);
  AdapterProfile software = Profile(0x10DE, 1, false);
  // The last entry repeats the primary with a chip that passes the filter, so it would show up as
  // a further hardware device if repetitions were not skipped.
  g_adapters = {Adapter(0, matroxOld), Adapter(1, matroxAgp), Adapter(1, software),
                Adapter(2, matrox521), Adapter(3, software),  Adapter(0, matrox521)};
  ASSERT_EQ(VxD3dDriverInit(0, 0), 1u);
  // Primary: software only (its chip fails the filter); 1: hardware; the repeated id 1 and
  // the repeated primary are skipped; 2: hardware; 3: no device at all.
  ASSERT_EQ(Kinds(), (std::vector<uint32_t>{0, 1, 1}));
  EXPECT_EQ(VxD3dGetDevice(1)->adapterGuid[0], 1);
  EXPECT_EQ(VxD3dGetDevice(2)->adapterGuid[0], 2);
}

TEST_F(Driver, RecordsStayPutWhileTheListGrows) {
  for (uint8_t i = 0; i < 9; ++i) g_adapters.push_back(Adapter(i, Profile(0x10DE, i, true)));
  ASSERT_EQ(VxD3dDriverInit(0, 0), 1u);
  ASSERT_EQ(VxD3dDeviceCount(), 10u);  // the primary gives two
  // The first record, taken before the list grew past its first four rows, is still the one
  // the list holds, and its description still points at its modes.
  VxD3dDevice* first = VxD3dGetDevice(0);
  // The modes pointer leads into the record itself, so a record copied to a new place as the list
  // grows would leave it pointing at the old one.
  EXPECT_EQ(first->desc.modes, first->modes);
  EXPECT_EQ(first->desc.modes[0].width, 640);
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(VxD3dGetDevice(i)->desc.index, i);
  EXPECT_EQ(VxD3dGetDevice(10), nullptr);
}

TEST_F(Driver, FailedEnumerationIsReportedAndStartUpStillSucceeds) {
  // A primary without hardware still gives its software device, hence the count of one below.
  g_adapters = {Adapter(0, Profile(0x10DE, 1, false))};
  g_sourceResult = vxD3DERR_MISSING_FUNCTION;
  plat::LogCaptureBegin();
  ASSERT_EQ(VxD3dDriverInit(0, 0), 1u);
  std::vector<std::string> lines = plat::LogCaptureEnd();
  EXPECT_EQ(VxD3dDeviceCount(), 1u);
  // At least one line, because the text of the code may follow the first line of the report.
  ASSERT_GE(lines.size(), 1u);
  EXPECT_EQ(lines[0], "ERROR occurred. Code = 0x887600FF.");
  EXPECT_EQ(VxD3dLastErrorCode(), vxD3DERR_MISSING_FUNCTION);
}

TEST(DriverDefaults, TheDefaultDisplayGivesItsDevice) {
  ASSERT_EQ(VxD3dDriverInit(0, 0), 1u);
  const AdapterProfile p = plat::gfx::DefaultAdapterProfile();
  ASSERT_GE(VxD3dDeviceCount(), 1u);
  VxD3dDevice* d = VxD3dGetDevice(0);
  EXPECT_EQ(d->desc.kind, vxD3D_DEVICE_SOFTWARE);
  EXPECT_EQ(VxD3dDeviceCount(), p.caps.hardware ? 2u : 1u);
  EXPECT_EQ(std::string(d->desc.name), p.name.substr(0, 31));
  EXPECT_GT(d->modeCount, 0u);
  // Not an equality, since the filter may drop some of the adapter's modes.
  EXPECT_LE(d->modeCount, p.modes.size());
  EXPECT_EQ(d->profile.vendorId, p.vendorId);
  VxD3dDriverShutdown();
}

// Handed through the context pointer: the answer goes back to the enumeration on each call, and
// the indices seen are collected.
struct WalkLog {
  std::vector<uint32_t> seen;
  uint32_t answer;
};

uint32_t Walk(const VxDeviceDesc* d, void* context, uint32_t* counter) {
  auto* log = static_cast<WalkLog*>(context);
  log->seen.push_back(d->index);
  // The counter is the caller's and may be null, as in the first call of the test below.
  if (counter) ++*counter;
  return log->answer;
}

TEST_F(Driver, EnumerateDevicesFollowsTheCallbacksAnswers) {
  // Not started: the list is empty, which succeeds without a call.
  WalkLog none{{}, 2};
  EXPECT_EQ(VxD3dHLEnumerateDevices(0, Walk, &none, nullptr), 1u);
  EXPECT_TRUE(none.seen.empty());

  g_adapters = {Adapter(0, Profile(0x10DE, 1, true)), Adapter(1, Profile(0x10DE, 2, true))};
  ASSERT_EQ(VxD3dDriverInit(0, 0), 1u);
  struct Case {
    uint32_t answer;
    uint32_t result;
    size_t calls;
  };
  // Answer 1 stops with success after the first device and 3 stops with failure. 2 goes on to the
  // next device, and so do 0 and 7, which have no meaning of their own.
  const Case cases[] = {{1, 1, 1}, {2, 1, 3}, {3, 0, 1}, {0, 1, 3}, {7, 1, 3}};
  for (const Case& c : cases) {
    WalkLog log{{}, c.answer};
    uint32_t counter = 0;
    EXPECT_EQ(VxD3dHLEnumerateDevices(0, Walk, &log, &counter), c.result) << c.answer;
    EXPECT_EQ(log.seen.size(), c.calls) << c.answer;
    EXPECT_EQ(counter, c.calls);
    for (size_t i = 0; i < log.seen.size(); ++i) EXPECT_EQ(log.seen[i], i);
  }
  EXPECT_EQ(VxD3dHLEnumerateDevices(0, nullptr, nullptr, nullptr), 0u);
}

TEST_F(Driver, ContextsStartWithTheirDefaultsAndANinthFails) {
  // Not zero, so that the clearing of the word by a failed start can be seen.
  VxDriverContext early = 5;
  EXPECT_EQ(VxD3dHLStartDriver(&early), 0u);  // the driver is not started
  EXPECT_EQ(early, 0u);
  ASSERT_EQ(VxD3dDriverInit(0, 0), 1u);
  VxDriverContext words[9] = {};
  for (int i = 0; i < 8; ++i) ASSERT_EQ(VxD3dHLStartDriver(&words[i]), 1u) << i;
  words[8] = 77;
  EXPECT_EQ(VxD3dHLStartDriver(&words[8]), 0u);
  EXPECT_EQ(words[8], 0u);

  VxD3dContext* c = VxD3dContextFromWord(words[0]);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->tag, vxD3D_CONTEXT_TAG);
  EXPECT_EQ(c->presentMode, uint32_t{vxD3D_PRESENT_MODE_SCENE});
  uint32_t fogBits;
  // Compared bit by bit, since the value lies just 17 float steps, about 0.000001, below the 1.0
  // of fogEnd and would be hard to tell from it in decimal.
  std::memcpy(&fogBits, &c->fogStart, 4);
  EXPECT_EQ(fogBits, 0x3F7FFFEFu);
  EXPECT_EQ(c->fogEnd, 1.0f);
  EXPECT_EQ(c->renderPasses, 1u);
  ASSERT_NE(c->stateBlock, nullptr);
  for (uint32_t w : c->stateBlock->words) EXPECT_EQ(w, 0u);
  ASSERT_NE(c->lock, nullptr);
  EXPECT_EQ(c->lock->context, c);
  EXPECT_NE(c->events.slots[2], nullptr);  // bit 4: scene ready
  EXPECT_EQ(c->present, VxD3dPresent);
  // Presenting is switched off by exchanging the function pointer. The replacement still returns
  // 1, so a caller sees success either way.
  VxD3dSetPresenting(c, false);
  EXPECT_NE(c->present, VxD3dPresent);
  EXPECT_EQ(c->present(c), 1u);

  // Stopping one frees its slot for the next start.
  EXPECT_EQ(VxD3dHLStopDriver(&words[3]), 1u);
  EXPECT_EQ(words[3], 0u);
  EXPECT_EQ(VxD3dHLStartDriver(&words[8]), 1u);
  // A word that names no context is cleared without being followed.
  int stray = 0;
  // The address of a real object that is not a context, so the word has to be checked against the
  // known contexts rather than by reading what it points to.
  VxDriverContext bogus = reinterpret_cast<VxDriverContext>(&stray);
  EXPECT_EQ(VxD3dContextFromWord(bogus), nullptr);
  EXPECT_EQ(VxD3dHLStopDriver(&bogus), 1u);
  EXPECT_EQ(bogus, 0u);
  for (VxDriverContext& w : words) VxD3dHLStopDriver(&w);
}

}  // namespace
