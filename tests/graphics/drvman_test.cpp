// The driver manager and loader over the recording driver and two small plug-in libraries;
// the device start sequence; the 2D screen manager with its images and sprites.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/graphics/vxdrvload.h"
#include "engine/graphics/vxdrvman.h"
#include "engine/graphics/vxgeometry.h"
#include "engine/graphics/vxgfile.h"
#include "engine/graphics/vxgraphics.h"
#include "engine/graphics/vxmaterial.h"
#include "engine/graphics/vxpicture.h"
#include "engine/graphics/vxtexfmt.h"
#include "engine/graphics/vxtexture.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/system.h"
#include "tests/graphics/recording_driver.h"
#include "tests/support/tempfolder.h"

namespace {

using testdrv::RecordingDriver;

// Drives the driver manager from registration through device start to close, against a recording
// driver whose call list the tests read back. The fill functions hand the manager descriptors, the
// DriverManager fixture opens the layers beneath it, and Screen2d and States go on to start a
// device before the test body runs. Answers and failures are set on the recorder before the call
// under test, and its call list is cleared just before the stretch being checked. Static drivers
// and the plug-in folder are process-wide settings, so both are reset around the tests. The last
// two tests open and close the whole graphics system instead.
decltype(VxHLDriverFuncTable::GetDriverCaps) g_recordedCaps = nullptr;

// The recording driver with 2D support (capability 4 answers 1).
uint32_t CapsWith2d(VxDriverContext c, uint32_t id, void* out, void* out2) {
  // The recorder runs first, so the query is still recorded and a failure set on it still comes
  // back in r. Only the 2D answer is then overwritten.
  uint32_t r = g_recordedCaps(c, id, out, out2);
  if (id == vxDRVCAP_2D) *static_cast<uint32_t*>(out) = 1;
  return r;
}

// A fill function writes the descriptor and answers 1 to offer the driver. The name given here
// shows up in lower case as desc.name, "recorder", while the list entry itself is called "rec".
uint32_t FillRec(VxDriverDesc* d) {
  *d = RecordingDriver::Descriptor("Recorder");
  return 1;
}
uint32_t FillRec2d(VxDriverDesc* d) {
  *d = RecordingDriver::Descriptor("Recorder2d");
  // The table's own entry must be saved before it is replaced. In the other order CapsWith2d would
  // call itself without end.
  g_recordedCaps = d->table.GetDriverCaps;
  d->table.GetDriverCaps = CapsWith2d;
  return 1;
}
// A second registration over the same recorder, so it offers whatever devices rec_ holds and
// differs from FillRec only in its descriptor name.
uint32_t FillSecond(VxDriverDesc* d) {
  *d = RecordingDriver::Descriptor("Second");
  return 1;
}
// Answering 0 offers no driver: the function can be registered and uses up a registration place,
// but it gets no entry in the list.
uint32_t FillNothing(VxDriverDesc*) { return 0; }

// Every test starts with an empty plug-in folder and no static drivers, and must leave the heap as
// it found it. The manager itself is not opened here, because what is registered or plugged in has
// to be in place first.
class DriverManager : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(VxCommonOpen(nullptr), 1);
    ASSERT_TRUE(folder_.Make("drv"));
    dir_ = folder_.path();
    // The folder is handed over as an engine path that keeps its closing separator.
    VxDriverManagerSetPluginFolder(plat::SystemToEnginePath(dir_ + "/").c_str());
    // Registrations outlive a manager close, so those of an earlier test would otherwise be listed
    // in this one.
    VxDriverManagerClearStaticDrivers();
    ASSERT_EQ(VxImageSystemOpen(), 1);
    ASSERT_EQ(VxTextureSystemOpen(), 1);
    ASSERT_EQ(VxDriverLoaderSystemOpen(), 1);
    // Counted after the supporting layers have opened, so that their own allocations belong to the
    // baseline. TearDown has to compare while the same layers are still open.
    units_ = VxMemGetUnitCount();
    plat::LogCaptureBegin();
  }
  // The manager goes first, which also stops devices a test left running, and the heap is compared
  // next. The supporting layers then close in the reverse of their opening order.
  void TearDown() override {
    // The result is not checked, since some tests have closed the manager already or never got it
    // open.
    VxDriverManagerSystemClose();
    plat::LogCaptureEnd();
    EXPECT_EQ(VxMemGetUnitCount(), units_) << "heap units leaked";
    VxDriverLoaderSystemClose();
    VxTextureSystemClose();
    VxImageSystemClose();
    VxDriverManagerClearStaticDrivers();
    VxDriverManagerSetPluginFolder(nullptr);
    VxCommonClose();
    EXPECT_TRUE(folder_.Remove());
  }

  // Copies a built plug-in into the folder under the given name and mode.
  void Plug(const char* built, const std::string& as, mode_t mode = 0755) {
    std::ifstream in(std::string(BRX2_TEST_PLUGIN_DIR) + "/" + built, std::ios::binary);
    ASSERT_TRUE(in) << built;
    std::ofstream out(dir_ + "/" + as, std::ios::binary);
    out << in.rdbuf();
    // Closing writes out what is still buffered; without it the library could be loaded while
    // incomplete.
    out.close();
    // The mode is set explicitly because the process mask applies when a file is created. Under a
    // mask of 022, for instance, a requested 0777 would become 0755 and the file would no longer
    // be writable by others.
    ASSERT_EQ(chmod((dir_ + "/" + as).c_str(), mode), 0);
    // Drops path lookups made before the file was there.
    plat::PathCacheClear();
  }
  // Gives the entry names in list order, which is what shows plug-ins coming before static
  // drivers. After a failed open the count is 0 and the result is empty.
  std::vector<std::string> Names() {
    uint32_t n = 0;
    VxDriverEntry* e = nullptr;
    VxDriverManagerGetDrivers(&n, &e);
    std::vector<std::string> out;
    for (uint32_t i = 0; i < n; ++i) out.push_back(e[i].name);
    return out;
  }
  // The recorder registered, the manager open and its device current.
  VxHLDriver* StartRecorder() {
    VxStartMode mode{};
    // The steps depend on each other, so the chain ends at the first that fails and the caller
    // gets null. Tests must therefore check the result before using it.
    if (VxDriverManagerRegisterStaticDriver(FillRec) != 1 || VxDriverManagerSystemOpen(0) != 1 ||
        VxDriverManagerActivateDevice(0, 0, &mode) != 1)
      return nullptr;
    return VxDriverManagerGetCurrentDriver();
  }
  // Looks for the text anywhere in a captured message. The capture runs from SetUp on and is not
  // emptied between checks, so a message from earlier in the same test also counts.
  static bool Logged(const std::string& part) {
    for (const auto& m : plat::LogCaptured())
      if (m.find(part) != std::string::npos) return true;
    return false;
  }

  // Receives the calls made through every descriptor the fill functions hand out. Its devices,
  // states and failures are what the manager sees, so changes to the device list must come before
  // the manager opens.
  RecordingDriver rec_;
  TempFolder folder_;
  std::string dir_;
  // Heap units in use at the end of SetUp, the figure TearDown expects to find again.
  uint32_t units_ = 0;
};

// Of four files only vxFull.so gets in, capital letter and all. The others fail for a missing
// entry point, for their file mode and for their name, which leaves one plug-in ahead of the
// static recorder.
TEST_F(DriverManager, PluginLackingAnEntryPointIsRefusedAndUnloaded) {
  Plug("vxtestfull.so", "vxFull.so");
  Plug("vxtestpart.so", "vxpart.so");
  Plug("vxtestfull.so", "vxloose.so", 0777);  // anyone could have replaced it
  Plug("vxtestfull.so", "other.so");          // not a driver name
  ASSERT_EQ(VxDriverManagerRegisterStaticDriver(FillRec), 1);
  ASSERT_EQ(VxDriverManagerSystemOpen(7), 1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"plugfull", "rec"}));
  EXPECT_TRUE(Logged("lacks the entry point 'PictureMoveTo'"));
  EXPECT_TRUE(Logged("vxloose.so' is writable by others"));
  std::string part = dir_ + "/vxpart.so";
  // RTLD_NOLOAD loads nothing and gives a handle only if the library is already resident, so null
  // proves that the refused file was really unloaded.
  EXPECT_EQ(dlopen(part.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr)
      << "refused library stays loaded";

  // The plug-in's device, found and started through the manager.
  VxDeviceRequirements req{vxDEVREQ_KIND | vxDEVREQ_DEPTHS, 1, 0, 0, 0, 0, vxDEPTH_16};
  int32_t d = 0, v = 0;
  // The search starts at driver 0, device 0, and the plug-in is entry 0, so d staying 0 means that
  // the plug-in's device met the request.
  ASSERT_EQ(VxDriverManagerFindDevice(&req, &d, &v), 1);
  EXPECT_EQ(d, 0);
  uint32_t n;
  VxDriverEntry* e;
  VxDriverManagerGetDrivers(&n, &e);
  // A zero flag marks an entry that came from a library file and not from a registration.
  EXPECT_EQ(e[0].desc.staticFlag, 0u);
  // The open asks a driver for its name before it enumerates the devices, so the enumeration is
  // the second recorded call.
  EXPECT_EQ(rec_.calls.front().entry, "GetDriverName");
  EXPECT_EQ(rec_.calls[1].args, (std::vector<uint64_t>{7}));  // EnumerateDevices(app argument)
}

// Two limits of four meet here. FillNothing takes a registration place but no list place, so the
// list is filled by three plug-ins and FillRec, and the FillSecond registrations find no room.
TEST_F(DriverManager, FourDriversAtMostPlugInsFirst) {
  Plug("vxtestfull.so", "vxa.so");
  Plug("vxtestfull.so", "vxb.so");
  Plug("vxtestfull.so", "vxc.so");
  ASSERT_EQ(VxDriverManagerRegisterStaticDriver(FillNothing), 1);
  ASSERT_EQ(VxDriverManagerRegisterStaticDriver(FillRec), 1);
  ASSERT_EQ(VxDriverManagerRegisterStaticDriver(FillSecond), 1);
  ASSERT_EQ(VxDriverManagerRegisterStaticDriver(FillSecond), 1);
  // FillNothing, FillRec and FillSecond twice have used the four places. Registering the same
  // function again is no error in itself; only the full table refuses this one.
  EXPECT_EQ(VxDriverManagerRegisterStaticDriver(FillSecond), 0);
  ASSERT_EQ(VxDriverManagerSystemOpen(0), 1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"plugfull", "plugfull", "plugfull", "rec"}));
  uint32_t n;
  VxDriverEntry* e;
  VxDriverManagerGetDrivers(&n, &e);
  // The descriptor name tells FillRec from FillSecond, which share one recorder, and so proves
  // that the earlier registration won the last place.
  EXPECT_STREQ(e[3].desc.name, "recorder");
}

// Plug-in files never crowd out the first static driver: broken ones take no place, and good
// ones leave it one.
TEST_F(DriverManager, TheBuiltInDriverIsAlwaysListed) {
  // Four broken files would fill the list if a refused plug-in kept its place.
  for (const char* name : {"vxp1.so", "vxp2.so", "vxp3.so", "vxp4.so"}) Plug("vxtestpart.so", name);
  ASSERT_EQ(VxDriverManagerRegisterStaticDriver(FillRec), 1);
  ASSERT_EQ(VxDriverManagerSystemOpen(0), 1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"rec"}));
  // The folder is read at open, so the manager has to close before the replaced files can count.
  // The static registration survives the close and is not repeated.
  VxDriverManagerSystemClose();
  // The same four names now hold good libraries. Only three are listed, because the last place is
  // held back for the static driver.
  for (const char* name : {"vxp1.so", "vxp2.so", "vxp3.so", "vxp4.so"}) Plug("vxtestfull.so", name);
  ASSERT_EQ(VxDriverManagerSystemOpen(0), 1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"plugfull", "plugfull", "plugfull", "rec"}));
}

// An open that ends with no usable driver answers 0 and leaves an empty list. It needs no close
// before the next attempt.
TEST_F(DriverManager, OpenFailsWithoutDriversOrWithTooManyDevices) {
  EXPECT_EQ(VxDriverManagerSystemOpen(0), 0);
  ASSERT_EQ(VxDriverManagerRegisterStaticDriver(FillRec), 1);
  // Five devices are one more than a driver may offer. The only driver is therefore dropped, and
  // the open fails just as it did with none registered.
  rec_.devices.resize(5, rec_.devices[0]);
  EXPECT_EQ(VxDriverManagerSystemOpen(0), 0);
  EXPECT_EQ(Names().size(), 0u);
  EXPECT_EQ(VxDriverManagerGetCurrentDriver(), nullptr);
  // Four devices are the most that is accepted, so the same registration now opens.
  rec_.devices.resize(4);
  EXPECT_EQ(VxDriverManagerSystemOpen(0), 1);
}

// The search begins at the given driver and device, tries the remaining devices of that driver,
// then goes to device 0 of the next one. A hit writes its position back and a miss writes -1 to
// both.
TEST_F(DriverManager, FindDeviceWalksDevicesThenDrivers) {
  // The mode arrays are static because rec_.devices keeps pointing at them after the test body has
  // returned, when TearDown closes the manager.
  static VxDeviceMode m16[] = {{0, 640, 480, 0, 16, 0}};
  static VxDeviceMode m32[] = {{0, 1024, 768, 0, 32, 0}, {0, 320, 200, 0, 8, 0}};
  static VxDeviceMode wide[] = {{0, 5000, 300, 0, 16, 0}};
  rec_.devices.assign(4, VxDeviceDesc{});
  rec_.devices[0] = VxDeviceDesc{0, 1, 0, "a", 0, 0, 1, m16};
  rec_.devices[1] = VxDeviceDesc{1, 2, 0, "b", 0, 0, 1, m16};
  rec_.devices[2] = VxDeviceDesc{2, 1, 0, "c", 0, 0, 2, m32};
  rec_.devices[3] = VxDeviceDesc{3, 3, 0, "d", 0, 0, 1, wide};
  ASSERT_EQ(VxDriverManagerRegisterStaticDriver(FillRec), 1);
  ASSERT_EQ(VxDriverManagerRegisterStaticDriver(FillSecond), 1);  // the same four devices
  ASSERT_EQ(VxDriverManagerSystemOpen(0), 1);

  const VxDeviceRequirements k1d16{vxDEVREQ_KIND | vxDEVREQ_DEPTHS, 1, 0, 0, 0, 0, vxDEPTH_16};
  // Only device 2 can match: its first mode is 32 bits deep but its second is 8, so one fitting
  // mode among several is enough.
  const VxDeviceRequirements k1d8{vxDEVREQ_KIND | vxDEVREQ_DEPTHS, 1, 0, 0, 0, 0, vxDEPTH_8};
  // Device 3 is the only one of kind 3 and is 5000 wide. With no width limit in the request it is
  // still passed over, so a default maximum applies.
  const VxDeviceRequirements k3{vxDEVREQ_KIND, 3, 0, 0, 0, 0, 0};
  // Giving a maximum of 8000 replaces that default, and the same device is found.
  const VxDeviceRequirements k3wide{vxDEVREQ_KIND | vxDEVREQ_MAX_WIDTH, 3, 0, 0, 8000, 0, 0};
  // 640 is too narrow and 5000 is beyond the default maximum, which leaves the 1024 mode of device
  // 2.
  const VxDeviceRequirements min800{vxDEVREQ_MIN_WIDTH, 0, 800, 0, 0, 0, 0};
  // Example: k1d16 from (0, 1) passes device 1 for its kind, device 2 for its depths and device 3
  // for its kind, then finds device 0 of driver 1. From (1, 1) the same walk runs off the end and
  // gives -1, as does a start at driver 2, past the list.
  struct Case {
    const VxDeviceRequirements* req;
    int32_t d, v;  // in
    int found;
    int32_t outD, outV;
  } cases[] = {
      {&k1d16, 0, 0, 1, 0, 0},   {&k1d16, 0, 1, 1, 1, 0},   {&k1d16, 1, 0, 1, 1, 0},
      {&k1d16, 1, 1, 0, -1, -1}, {&k1d8, 0, 0, 1, 0, 2},    {&k1d8, 0, 3, 1, 1, 2},
      {&k3, 0, 0, 0, -1, -1},    {&k3wide, 0, 0, 1, 0, 3},  {&min800, 0, 0, 1, 0, 2},
      {&min800, 0, 3, 1, 1, 2},  {&k1d16, 2, 0, 0, -1, -1},
  };
  for (const Case& c : cases) {
    // The call writes its answer over its arguments, so each case works on copies and keeps its
    // inputs for the failure text.
    int32_t d = c.d, v = c.v;
    EXPECT_EQ(VxDriverManagerFindDevice(c.req, &d, &v), c.found) << c.d << "," << c.v;
    EXPECT_EQ(d, c.outD) << c.d << "," << c.v;
    EXPECT_EQ(v, c.outV) << c.d << "," << c.v;
  }
}

TEST_F(DriverManager, ActivateRunsTheStartSequenceAndStopUndoesIt) {
  // The recorder's answers are set before the start, so that reading a state back from the driver
  // yields the values checked further down.
  rec_.states[vxDRVSTATE_SCREEN_SIZE] = 640;
  rec_.renderStates[vxRS_DEPTH_COMPARE] = vxCMP_LESS_EQUAL;
  ASSERT_EQ(VxDriverManagerRegisterStaticDriver(FillRec), 1);
  ASSERT_EQ(VxDriverManagerSystemOpen(0), 1);
  // Drops the calls made by the open, so that index 0 is the first call of the activation.
  rec_.calls.clear();
  VxStartMode mode{};
  mode.width = 640;
  ASSERT_EQ(VxDriverManagerActivateDevice(0, 0, &mode), 1);
  VxHLDriver* drv = VxDriverManagerGetCurrentDriver();
  ASSERT_NE(drv, nullptr);
  int32_t d, v;
  VxDriverManagerGetCurrentDevice(&d, &v);
  EXPECT_EQ(d, 0);
  EXPECT_EQ(v, 0);
  auto entries = rec_.Entries();
  ASSERT_GE(entries.size(), 3u);
  EXPECT_EQ(entries[0], "StartDriver");
  EXPECT_EQ(entries[1], "StartDevice");
  // Presenting is switched on straight after the device starts, before the capability queries and
  // the default states.
  EXPECT_EQ(rec_.calls[2].args, (std::vector<uint64_t>{vxDRVSTATE_PRESENTING, 1, 0}));
  EXPECT_EQ(rec_.calls.back().entry, "GetDriverCaps");  // the blend probe's last validation
  // Default stage blocks for 0, 1 and 2 textures, validated by the device.
  EXPECT_EQ(drv->defaultStages[0].stageCount, 1u);
  // The index is the number of textures. Two textures take two stages, while the block for none
  // still holds one.
  EXPECT_EQ(drv->defaultStages[2].stageCount, 2u);
  // One validation for each of the three default blocks.
  EXPECT_EQ(rec_.validated.size(), 3u);
  // Default states.
  EXPECT_EQ(drv->texturing, 1u);
  EXPECT_EQ(drv->textureDepth, 3u);
  EXPECT_EQ(drv->depthCompare, vxCMP_LESS_EQUAL);
  // These limits come from the device, and later requests for texture sizes are clamped to them.
  EXPECT_EQ(drv->textureSizeRange[0], 8u);
  EXPECT_EQ(drv->textureSizeRange[1], 2048u);
  EXPECT_EQ(drv->textureBitsRange[1], 512u);
  EXPECT_FLOAT_EQ(drv->fogEnd, 20.f);
  EXPECT_EQ(drv->screen, nullptr);  // no 2D on this driver
  EXPECT_EQ(VxDriverManagerGetScreenWidth(), 640u);
  // The format table is built from the started device on first use.
  EXPECT_EQ(drv->formats, nullptr);
  ASSERT_EQ(VxFormatTableEnsure(drv), 1);
  EXPECT_EQ(drv->formats->count, 4u);

  rec_.calls.clear();
  EXPECT_EQ(VxDriverManagerStopDevice(), 1);
  // The driver record outlives the stop, so drv can still be read, but its format table is
  // released.
  EXPECT_EQ(drv->formats, nullptr);
  // The stop reverses the start: the device goes first, then the driver that carries it.
  EXPECT_EQ(rec_.Entries(), (std::vector<std::string>{"StopDevice", "StopDriver"}));
  EXPECT_EQ(VxDriverManagerGetCurrentDriver(), nullptr);
}

// A device that refuses to stop stays current: the stop answers 0, and no activation starts
// the driver again over the live context. The close still stops the driver.
TEST_F(DriverManager, RefusedStopKeepsTheDeviceCurrent) {
  VxHLDriver* drv = StartRecorder();
  ASSERT_NE(drv, nullptr);
  VxStartMode mode{};
  // The failure stays set until ClearFailures, so it also covers the stop that the activation
  // tries and the one in the close.
  rec_.Fail("StopDevice", 0);
  rec_.calls.clear();
  EXPECT_EQ(VxDriverManagerStopDevice(), 0);
  EXPECT_EQ(VxDriverManagerGetCurrentDriver(), drv);
  // Activating first tries to stop the current device. As that is refused, the call gives up
  // before StartDriver, which explains the two StopDevice calls and nothing else.
  EXPECT_EQ(VxDriverManagerActivateDevice(0, 0, &mode), 0);
  EXPECT_EQ(rec_.Entries(), (std::vector<std::string>{"StopDevice", "StopDevice"}));
  rec_.calls.clear();
  VxDriverManagerSystemClose();
  // Unlike a plain stop, the close goes on to StopDriver even though the device refused.
  EXPECT_EQ(rec_.Entries(), (std::vector<std::string>{"StopDevice", "StopDriver"}));
  rec_.ClearFailures();
  // Once it stops, the next activation runs as usual.
  ASSERT_EQ(VxDriverManagerSystemOpen(0), 1);
  ASSERT_EQ(VxDriverManagerActivateDevice(0, 0, &mode), 1);
  EXPECT_EQ(VxDriverManagerStopDevice(), 1);
  EXPECT_EQ(VxDriverManagerGetCurrentDriver(), nullptr);
}

// A start that fails part way has to undo exactly the steps that succeeded. If StartDevice fails
// there is no device to stop, so only the driver is stopped; if a later query fails, both are.
TEST_F(DriverManager, FailedStartsLeaveNothingStarted) {
  ASSERT_EQ(VxDriverManagerRegisterStaticDriver(FillRec), 1);
  ASSERT_EQ(VxDriverManagerSystemOpen(0), 1);
  VxStartMode mode{};
  struct Case {
    const char* entry;
    std::vector<std::string> after;  // the calls that follow the failure
  } cases[] = {
      {"StartDevice", {"StopDriver"}},
      {"GetDriverCaps", {"StopDevice", "StopDriver"}},  // texture size limits
  };
  for (const Case& c : cases) {
    rec_.calls.clear();
    rec_.Fail(c.entry, 0);
    EXPECT_EQ(VxDriverManagerActivateDevice(0, 0, &mode), 0) << c.entry;
    rec_.ClearFailures();
    auto all = rec_.Entries();
    // Finds the first call of the failing entry. Were it never called, nothing would be collected
    // after it and the comparison would fail.
    size_t at = 0;
    while (at < all.size() && all[at] != c.entry) ++at;
    // Only the stop calls are kept, so other calls made in between do not matter.
    std::vector<std::string> after;
    for (size_t i = at + 1; i < all.size(); ++i)
      if (all[i] == "StopDevice" || all[i] == "StopDriver") after.push_back(all[i]);
    EXPECT_EQ(after, c.after) << c.entry;
    EXPECT_EQ(VxDriverManagerGetCurrentDriver(), nullptr);
  }
  // A device index past the driver's list and a driver index past the manager's list are both
  // refused.
  EXPECT_EQ(VxDriverManagerActivateDevice(0, 4, &mode), 0);
  EXPECT_EQ(VxDriverManagerActivateDevice(1, 0, &mode), 0);
}

TEST_F(DriverManager, StartByNameKeepsOneDriverPerRequest) {
  // A device of kind 2 without any modes. A start by name looks for the kind and takes the mode
  // from the caller, so an empty mode list does not rule the device out.
  rec_.devices.push_back(VxDeviceDesc{1, 2, 0, "off", 0, 0, 0, nullptr});
  ASSERT_EQ(VxDriverManagerRegisterStaticDriver(FillRec), 1);
  ASSERT_EQ(VxDriverManagerSystemOpen(0), 1);
  VxStartMode mode{};
  mode.width = 128;
  uint32_t extra[5] = {1, 2, 3, 4, 5};
  // The name is matched without regard to case: "REC" finds the entry "rec".
  VxHLDriver* a = VxDriverManagerStartDevice("REC", 2, &mode, extra);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->device.index, 1u);
  // The same name, kind and mode give back the running driver, and the device is not started
  // again.
  EXPECT_EQ(VxDriverManagerStartDevice("rec", 2, &mode, extra), a);
  EXPECT_EQ(rec_.CallCount("StartDevice"), 1u);
  // Another mode: the entry's driver is taken already, so a second one is loaded.
  mode.width = 256;
  VxHLDriver* b = VxDriverManagerStartDevice("rec", 2, &mode, extra);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(b, a);
  EXPECT_EQ(rec_.CallCount("StartDevice"), 2u);
  EXPECT_EQ(VxDriverManagerGetCurrentDriver(), nullptr);  // not made current

  EXPECT_EQ(VxDriverManagerStartDevice("nodriver", 2, &mode, extra), nullptr);
  EXPECT_TRUE(Logged("Unable to find specified driver"));
  // The driver exists here but has no device of kind 9, so the message differs from that for an
  // unknown name.
  EXPECT_EQ(VxDriverManagerStartDevice("rec", 9, &mode, extra), nullptr);
  EXPECT_TRUE(Logged("Unable to find device"));

  rec_.calls.clear();
  EXPECT_EQ(VxDriverManagerSystemClose(), 1);
  // Devices started by name are stopped by the close as well, although neither was ever current.
  EXPECT_EQ(rec_.CallCount("StopDevice"), 2u);
  EXPECT_EQ(rec_.CallCount("StopDriver"), 2u);
}

// The current device already occupies the entry's driver, so the start by name has to load another
// one. Reusing the first would move the current driver from device 0 to device 1.
TEST_F(DriverManager, StartByNameOfTheCurrentDriverLeavesTheCurrentDeviceAlone) {
  rec_.devices.push_back(VxDeviceDesc{1, 2, 0, "off", 0, 0, 0, nullptr});
  ASSERT_EQ(VxDriverManagerRegisterStaticDriver(FillRec), 1);
  ASSERT_EQ(VxDriverManagerSystemOpen(0), 1);
  VxStartMode mode{};
  ASSERT_EQ(VxDriverManagerActivateDevice(0, 0, &mode), 1);
  VxHLDriver* current = VxDriverManagerGetCurrentDriver();
  VxHLDriver* off = VxDriverManagerStartDevice("rec", 2, &mode, nullptr);
  ASSERT_NE(off, nullptr);
  EXPECT_NE(off, current);
  EXPECT_EQ(VxDriverManagerGetCurrentDriver(), current);
  EXPECT_EQ(current->device.index, 0u);
}

// --- 2D images and sprites -------------------------------------------------------------

class Screen2d : public DriverManager {
 protected:
  void SetUp() override {
    DriverManager::SetUp();
    ASSERT_EQ(VxDriverManagerRegisterStaticDriver(FillRec2d), 1);
    ASSERT_EQ(VxDriverManagerSystemOpen(0), 1);
    VxStartMode mode{};
    ASSERT_EQ(VxDriverManagerActivateDevice(0, 0, &mode), 1);
    drv_ = VxDriverManagerGetCurrentDriver();
    // The screen exists only because CapsWith2d answers the 2D query with 1; the plain recorder
    // leaves it null.
    ASSERT_NE(drv_->screen, nullptr);
    VxPixelFormat f;
    VxPixelFormatGetStandard(vxPIXFMT_565, &f);
    image_ = VxImageCreate(4, 2, 1, &f);
    ASSERT_NE(image_, nullptr);
  }
  // The image has to go before the base TearDown, which compares heap units and closes the image
  // system.
  void TearDown() override {
    VxImageDestroy(&image_);
    DriverManager::TearDown();
  }
  // Builds a driver image from image_, which stays with the fixture. Results that a test does not
  // destroy are released when the device stops, so leaving them does not upset the heap check.
  VxHLDImage* Load(uint32_t flags = 0) {
    VxHLDImageDesc desc{image_, flags, 0x1234};
    return VxHLDImageCreate(drv_, &desc);
  }
  VxHLDriver* drv_ = nullptr;
  VxImage* image_ = nullptr;
};

// PictureAdd has three answers: 0 refuses the picture, 1 accepts it but leaves the placing to a
// PictureSetRect call, and 2 accepts it with no such call needed.
TEST_F(Screen2d, PictureAddAnswersDecideTheSprite) {
  VxHLDImage* img = Load();
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->width, 4u);
  VxHLDLayer* layer = VxHLDGetLayer(drv_, 2);
  ASSERT_NE(layer, nullptr);
  // The layers are 0 to 2, and an index past them gives null.
  EXPECT_EQ(VxHLDGetLayer(drv_, 3), nullptr);
  VxPictureRect at{1, 10, 20, 30, 40};
  struct Case {
    uint32_t answer;
    bool kept;
    uint32_t setRects;
  } cases[] = {{0, false, 0}, {1, true, 1}, {2, true, 0}};
  // Sprites accumulate on the one image, so its count after the three cases runs 0, 1, 2.
  uint32_t kept = 0;
  for (const Case& c : cases) {
    rec_.calls.clear();
    rec_.Fail("PictureAdd", c.answer);
    VxHLDSprite* sp = VxHLDSpriteCreate(layer, img, &at);
    EXPECT_EQ(sp != nullptr, c.kept) << c.answer;
    EXPECT_EQ(rec_.CallCount("PictureSetRect"), c.setRects) << c.answer;
    ASSERT_EQ(rec_.calls.front().entry, "PictureAdd");
    EXPECT_EQ(rec_.calls.front().args[1], 2u);  // the layer index
    kept += c.kept;
    EXPECT_EQ(img->spriteCount, kept);
  }
  rec_.ClearFailures();
  // A refused placement takes the picture back.
  rec_.calls.clear();
  rec_.Fail("PictureSetRect", 0);
  EXPECT_EQ(VxHLDSpriteCreate(layer, img, &at), nullptr);
  // The picture had been added before its placement failed, so it must be removed again or the
  // driver would keep one that no sprite owns.
  EXPECT_EQ(rec_.CallCount("PictureRemove"), 1u);
  rec_.ClearFailures();
  EXPECT_EQ(img->spriteCount, 2u);
}

TEST_F(Screen2d, ImageShownByTwoSpritesIsDestroyedOnce) {
  VxHLDImage* img = Load(vxHLDIMAGE_COLOUR_KEY);
  ASSERT_NE(img, nullptr);
  VxPictureRect at{1, 0, 4, 0, 2};
  VxHLDSprite* a = VxHLDSpriteCreate(VxHLDGetLayer(drv_, 0), img, &at);
  VxHLDSprite* b = VxHLDSpriteCreate(VxHLDGetLayer(drv_, 1), img, &at);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(img->spriteCount, 2u);
  // Destroying the image detaches it from its sprites but leaves them alive, so a and b remain
  // valid and hold a null image.
  EXPECT_EQ(VxHLDImageDestroy(&img), 1);
  EXPECT_EQ(img, nullptr);
  EXPECT_EQ(a->image, nullptr);
  EXPECT_EQ(b->image, nullptr);
  EXPECT_EQ(VxHLDSpriteDestroy(&a), 1);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(rec_.CallCount("ImageUnload"), 1u);
  // Only the picture of a is gone so far; b is left for the device stop.
  EXPECT_EQ(rec_.CallCount("PictureRemove"), 1u);

  // The device stop takes the rest: sprites first, then images, each once.
  VxHLDImage* c = Load();
  ASSERT_NE(VxHLDSpriteCreate(VxHLDGetLayer(drv_, 0), c, &at), nullptr);
  ASSERT_NE(VxHLDSpriteCreate(VxHLDGetLayer(drv_, 2), c, &at), nullptr);
  rec_.calls.clear();
  VxDriverManagerStopDevice();
  EXPECT_EQ(drv_->screen, nullptr);
  auto entries = rec_.Entries();
  std::vector<std::string> twoD;
  for (const auto& e : entries)
    if (e == "PictureRemove" || e == "ImageUnload") twoD.push_back(e);
  // The three removals are b, left over from above, and the two sprites showing c. The first image
  // was unloaded earlier and must not appear a second time.
  EXPECT_EQ(twoD, (std::vector<std::string>{"PictureRemove", "PictureRemove", "PictureRemove",
                                            "ImageUnload"}));
}

TEST_F(Screen2d, ImageLoadDescriptionAndRefusals) {
  rec_.calls.clear();
  rec_.Fail("ImageLoad", 0);
  EXPECT_EQ(Load(), nullptr);
  rec_.ClearFailures();
  // The driver receives the width and height of the 4 by 2 image.
  EXPECT_EQ(rec_.calls.front().args, (std::vector<uint64_t>{4, 2}));
  VxHLDImageDesc none{nullptr, 0, 0};
  // A description without an image is refused.
  EXPECT_EQ(VxHLDImageCreate(drv_, &none), nullptr);
}

// Without a screen the 2D calls must answer null instead of reaching through it.
TEST_F(DriverManager, NoScreenWithout2dSupport) {
  VxHLDriver* drv = StartRecorder();
  ASSERT_NE(drv, nullptr);
  EXPECT_EQ(VxHLDGetLayer(drv, 0), nullptr);
  VxPixelFormat f;
  VxPixelFormatGetStandard(vxPIXFMT_565, &f);
  VxImage* image = VxImageCreate(2, 2, 1, &f);
  VxHLDImageDesc desc{image, 0, 0};
  EXPECT_EQ(VxHLDImageCreate(drv, &desc), nullptr);
  // The refused call took nothing over, so the test still has to free the image.
  VxImageDestroy(&image);
}

// --- Rendering states --------------------------------------------------------------------

class States : public DriverManager {
 protected:
  void SetUp() override {
    DriverManager::SetUp();
    ASSERT_EQ(VxDriverManagerRegisterStaticDriver(FillRec), 1);
    ASSERT_EQ(VxDriverManagerSystemOpen(0), 1);
    VxStartMode mode{};
    ASSERT_EQ(VxDriverManagerActivateDevice(0, 0, &mode), 1);
    drv_ = VxDriverManagerGetCurrentDriver();
    // Drops the start sequence, so that the counts and searches below see only calls made by the
    // test.
    rec_.calls.clear();
  }
  // The value words of the last SetState call with this id.
  std::vector<uint64_t> LastSet(uint32_t id) {
    // Walks back from the newest call. The first argument is the state id and the next two are its
    // values; an empty result means the state was never sent.
    for (auto it = rec_.calls.rbegin(); it != rec_.calls.rend(); ++it)
      if (it->entry == "SetState" && it->args[0] == id) return {it->args[1], it->args[2]};
    return {};
  }
  // Floats reach the driver as raw 32-bit words, so the expected values have to be compared by
  // their bits.
  static uint64_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
  }
  VxHLDriver* drv_ = nullptr;
};

TEST_F(States, HlStatesStoreClampAndDiscardFormats) {
  // A range far wider than the device's, which is stored clamped to 8 and 2048.
  uint32_t lo = 1, hi = 100000;
  EXPECT_EQ(VxHLDSetState(drv_, vxHLDSTATE_TEXTURE_SIZES, &lo, &hi), 1);
  uint32_t a = 0, b = 0;
  VxHLDGetState(drv_, vxHLDSTATE_TEXTURE_SIZES, &a, &b);
  EXPECT_EQ(a, 8u);
  EXPECT_EQ(b, 2048u);

  // The same value twice still discards the table; it is built again on use.
  ASSERT_EQ(VxFormatTableEnsure(drv_), 1);
  uint32_t depth = 3;
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(VxHLDSetState(drv_, vxHLDSTATE_TEXTURE_DEPTH, &depth, nullptr), 1);
    // The table stays allocated and is only marked stale, so formats can still be read here.
    EXPECT_EQ(drv_->formats->valid, 0u);
    ASSERT_EQ(VxFormatTableEnsure(drv_), 1);
    EXPECT_EQ(drv_->formats->valid, 1u);
  }
  // One build at first use and one after each of the two discards.
  EXPECT_EQ(rec_.CallCount("GetTextureFormats"), 3u);

  // Texturing needs capability 3, which the recording driver does not have.
  uint32_t off = 2, value2 = 5;
  // The call answers 1 although it changes nothing: the stored value stays 1 and the driver is not
  // told.
  EXPECT_EQ(VxHLDSetState(drv_, vxHLDSTATE_TEXTURING, &off, &value2), 1);
  EXPECT_EQ(drv_->texturing, 1u);
  EXPECT_EQ(LastSet(vxDRVSTATE_TEXTURING).size(), 0u);
  EXPECT_EQ(VxHLDGetState(drv_, vxHLDSTATE_TEXTURING, &a, nullptr), 1);
  EXPECT_EQ(a, 1u);

  EXPECT_EQ(VxHLDSetState(drv_, 11, &off, nullptr), 1);
  uint32_t present = 0;
  EXPECT_EQ(VxHLDSetState(drv_, vxHLDSTATE_PRESENTING, &present, nullptr), 1);
  // The missing second value is sent as 0.
  EXPECT_EQ(LastSet(vxDRVSTATE_PRESENTING), (std::vector<uint64_t>{0, 0}));

  rec_.Fail("GetDriverCaps", 0);
  // The limits are asked from the driver on each call, so a failing query fails the setting too.
  EXPECT_EQ(VxHLDSetState(drv_, vxHLDSTATE_TEXTURE_SIZES, &lo, &hi), 0);
  rec_.ClearFailures();
}

TEST_F(States, FogSendsReciprocalDepthsAndKeepsTheRecord) {
  VxFogDesc fog{vxFOG_RANGE, 0, 10.f, 20.f, 0.f, 0.f};
  EXPECT_EQ(VxHLDSetFog(drv_, &fog), 1);
  // The end goes first, and each depth d is sent as 1 / (d + 1): 20 gives 1/21 and 10 gives 1/11.
  // The added 1 keeps the divisor above zero for a depth of 0.
  EXPECT_EQ(LastSet(vxDRVSTATE_FOG_RANGE),
            (std::vector<uint64_t>{Bits(1.f / 21.f), Bits(1.f / 11.f)}));

  // A refused colour fails the call; the range is kept but not sent, densities kept.
  rec_.calls.clear();
  rec_.Fail("SetState", 0);
  VxFogDesc all{vxFOG_COLOUR | vxFOG_RANGE | vxFOG_DENSITIES, 0x112233, 5.f, 50.f, 0.25f, 0.75f};
  EXPECT_EQ(VxHLDSetFog(drv_, &all), 0);
  rec_.ClearFailures();
  // The colour is the first thing sent. Once it is refused the range is no longer sent, though the
  // record already holds the new values.
  EXPECT_EQ(rec_.CallCount("SetState"), 1u);
  EXPECT_FLOAT_EQ(drv_->fogEnd, 50.f);
  EXPECT_FLOAT_EQ(drv_->fogDensityEnd, 0.75f);

  VxFogDesc bad{vxFOG_RANGE, 0, -1.f, 20.f, 0.f, 0.f};
  EXPECT_EQ(VxHLDSetFog(drv_, &bad), 0);
  // A negative start is rejected before the record is touched, so the 5 from the previous call
  // remains.
  EXPECT_FLOAT_EQ(drv_->fogStart, 5.f);
}

TEST_F(States, RenderStatesAreCachedOnlyWhenTheDriverTakesThem) {
  uint32_t on = 1;
  EXPECT_EQ(VxHLDSetRenderState(drv_, vxRS_FOG, &on), 1);
  EXPECT_EQ(drv_->fogSwitch, 1u);
  uint32_t cmp = vxCMP_ALWAYS;
  rec_.Fail("SetRenderState", 0);
  EXPECT_EQ(VxHLDSetRenderState(drv_, vxRS_DEPTH_COMPARE, &cmp), 0);
  rec_.ClearFailures();
  // The cached value changes only after the driver has accepted the state; otherwise the cache
  // would disagree with the device.
  EXPECT_NE(drv_->depthCompare, vxCMP_ALWAYS);
  uint32_t out = 0;
  EXPECT_EQ(VxHLDGetRenderState(drv_, vxRS_FOG, &out), 1);
  EXPECT_EQ(out, 1u);
  // Not every render state can be read back: this one answers 0.
  EXPECT_EQ(VxHLDGetRenderState(drv_, vxRS_CULL, &out), 0);

  VxBackdrop back{vxBACKDROP_SIZE, vxBACKDROP_COLOUR, 0, 0xFF102030, {}};
  EXPECT_EQ(VxHLDSetBackdrop(drv_, &back), 1);
  EXPECT_EQ(rec_.backdrop.colour, 0xFF102030u);

  // Software targets: each step only while the earlier ones succeeded.
  VxSoftTarget target{0x5000, 7, {1, 2, 3, 4, 5}};
  rec_.calls.clear();
  // The second SetState is the one refused. The first has already delivered the buffer, and
  // nothing follows the refusal, hence two calls in all.
  rec_.Fail("SetState", 0, 2);
  EXPECT_EQ(VxHLDSetDriverStates(drv_, &target, 7), 0);
  rec_.ClearFailures();
  EXPECT_EQ(rec_.CallCount("SetState"), 2u);
  EXPECT_EQ(LastSet(vxDRVSTATE_TARGET_BUFFER), (std::vector<uint64_t>{0x5000, 0}));
}

// --- Graphics open and close -------------------------------------------------------------

void Trace(const char* step, int opening, void* user) {
  // The user pointer is the test's own list, and each step is noted with a plus for opening or a
  // minus for closing.
  static_cast<std::vector<std::string>*>(user)->push_back(std::string(opening ? "+" : "-") + step);
}

// Uses no fixture, because the graphics open itself brings up the layers that DriverManager would
// open by hand.
TEST(GraphicsSystem, OpensAndClosesInOrder) {
  ASSERT_EQ(VxCommonOpen(nullptr), 1);
  RecordingDriver rec;
  VxDriverManagerClearStaticDrivers();
  // A folder that does not exist yields no plug-ins, which leaves the recorder as the only driver.
  VxDriverManagerSetPluginFolder("\\nonexistent-brx2-plugins\\");
  ASSERT_EQ(VxDriverManagerRegisterStaticDriver(FillRec), 1);
  std::vector<std::string> trace;
  VxGraphicsSystemSetTrace(Trace, &trace);
  uintptr_t app = 42;
  uint32_t units = VxMemGetUnitCount();
  ASSERT_EQ(VxGraphicsSystemOpen(&app), 1);
  // The application word is passed by address, but its value is what reaches EnumerateDevices.
  EXPECT_EQ(rec.calls[1].args, (std::vector<uint64_t>{42}));
  EXPECT_EQ(VxGraphicsSystemClose(), 1);
  // Every unit the open took is given back.
  EXPECT_EQ(VxMemGetUnitCount(), units);
  // The trace setting outlives the close and points at a local list, so it must be cleared before
  // the test returns.
  VxGraphicsSystemSetTrace(nullptr, nullptr);
  const std::vector<std::string> order = {
      "images",   "textures",         "materials",     "image file formats",
      "geometry", "immediate meshes", "HL renderer",   "driver loader",
      "frames",   "clumps",           "driver manager"};
  std::vector<std::string> expected;
  for (const auto& s : order) expected.push_back("+" + s);
  // The close runs the same eleven steps backwards, giving 22 entries in all.
  for (auto it = order.rbegin(); it != order.rend(); ++it) expected.push_back("-" + *it);
  EXPECT_EQ(trace, expected);
  VxDriverManagerClearStaticDrivers();
  VxDriverManagerSetPluginFolder(nullptr);
  VxCommonClose();
}

// What one open registered, began or was given is gone after a close and the next open: the
// late image format, a material feature, a geometry edit left open and the application word.
TEST(GraphicsSystem, ReopenedGraphicsStartsClean) {
  ASSERT_EQ(VxCommonOpen(nullptr), 1);
  RecordingDriver rec;
  VxDriverManagerClearStaticDrivers();
  VxDriverManagerSetPluginFolder("\\nonexistent-brx2-plugins\\");
  ASSERT_EQ(VxDriverManagerRegisterStaticDriver(FillRec), 1);
  uintptr_t app = 42;
  ASSERT_EQ(VxGraphicsSystemOpen(&app), 1);
  const uint32_t builtIns = VxGraphicsFormatCount();
  VxGraphicsFormat late{0, nullptr, nullptr, nullptr, ".xyz"};
  ASSERT_EQ(VxGraphicsFormatRegister(&late), 1);
  ASSERT_EQ(VxMaterialRegisterFeature("glow", nullptr, 8, nullptr), 1);
  // Counted with "glow" included, so a clean reopen must show one less.
  const uint32_t features = VxMaterialGetFeatureCount();
  VxGeometry* geo = VxGeometryCreateRecord();  // left in the pool for the close
  ASSERT_NE(geo, nullptr);
  // Set by hand so that the open edit reports one mesh; a count of 0 after the reopen then shows
  // that the edit was dropped.
  geo->meshCount = 1;
  ASSERT_EQ(VxGeometryEditBegin(geo), 1);
  ASSERT_EQ(VxGeometryEditGetMeshCount(), 1u);
  plat::LogCaptureBegin();
  EXPECT_EQ(VxGraphicsSystemClose(), 1);
  // Makes index 1 below refer to the enumeration of the second open.
  rec.calls.clear();
  ASSERT_EQ(VxGraphicsSystemOpen(nullptr), 1);
  plat::LogCaptureEnd();
  EXPECT_EQ(VxGraphicsFormatCount(), builtIns);
  EXPECT_EQ(VxGraphicsFormatIsRegistered(".xyz"), 0);
  EXPECT_EQ(VxMaterialGetFeatureCount(), features - 1);
  EXPECT_EQ(VxGeometryEditGetMeshCount(), 0u);
  ASSERT_GE(rec.calls.size(), 2u);
  // Opening with null passes 0 on, not the 42 of the first open.
  EXPECT_EQ(rec.calls[1].args, (std::vector<uint64_t>{0}));
  EXPECT_EQ(VxGraphicsSystemClose(), 1);
  VxDriverManagerClearStaticDrivers();
  VxDriverManagerSetPluginFolder(nullptr);
  VxCommonClose();
}

}  // namespace
