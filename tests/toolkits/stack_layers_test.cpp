// The engine stack's named layers: each opens over the recording driver and its close, in
// reverse, gives back every heap unit its open took once the pools have grown.
#include <gtest/gtest.h>

#include "engine/core/vxmem.h"
#include "engine/graphics/vxdrvman.h"
#include "tests/graphics/recording_driver.h"
#include "tests/support/engine_stack.h"

namespace {

using teststack::Layer;

uint32_t FillRecorder(VxDriverDesc* d) {
  *d = testdrv::RecordingDriver::Descriptor("Recorder");
  return 1;
}

TEST(StackLayers, EachLayerOpensAndClosesWhole) {
  struct Case {
    const char* name;
    Layer layer;
  } cases[] = {{"core", Layer::Core},
               {"graphics", Layer::Graphics},
               {"driver", Layer::Driver},
               {"runtime", Layer::Runtime}};
  testdrv::RecordingDriver recorder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VxDriverManagerClearStaticDrivers();
    ASSERT_EQ(VxDriverManagerRegisterStaticDriver(FillRecorder), 1);
    teststack::EngineStack stack;
    ASSERT_TRUE(stack.OpenTo(Layer::Core));
    // The layer above the core, once open and closed first: pools and registries grow for good.
    const std::vector<teststack::Module> all = teststack::LayerModules(c.layer);
    const std::vector<teststack::Module> above(all.begin() + 1, all.end());
    ASSERT_TRUE(stack.WarmUp(above));
    stack.CountHeap(true);
    ASSERT_TRUE(stack.Open(above));
    EXPECT_EQ(stack.Depth(), all.size() + 1);
    stack.Close();
    VxDriverManagerClearStaticDrivers();
  }
}

}  // namespace
