#include "engine/core/vxcommon.h"

#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <string>

#include "engine/core/vxalgebra.h"
#include "engine/core/vxbio.h"
#include "engine/core/vxfile.h"
#include "engine/core/vxlist.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxstream.h"
#include "engine/core/vxtimer.h"
#include "engine/core/vxzip.h"
#include "platform/cpu.h"
#include "platform/log.h"

namespace {

int32_t g_lastError = 0;  // the diagnostics' one word: open and close clear it

// The processor detection's record. Its close takes only the open mark: what was detected
// stays readable after an open that the detection failed, until the next detection.
struct CpuState {
  int opened = 0;
  int family = 0;
  int mmx = 0;
} g_cpu;

uint32_t g_useFileBuffers = 0;  // from the open's configuration; the close clears it

// Test hooks, set from outside before an open: they outlive a close.
int g_failStep = 0;
VxCommonTraceFunction g_trace = nullptr;

int OpenTmpStack() { return VxMemTmpSystemOpen(0x40000, vxMEM_NUM_ENTRIES_IN_ARRAY); }
int OpenFileBuffers() { return g_useFileBuffers ? VxLfBufSystemOpen() : 1; }

struct Step {
  const char* name;
  int (*run)();
};

const Step kOpenSteps[] = {
    {"diagnostics", VxDiagnosticsOpen}, {"memory", VxMemorySystemOpen},
    {"temporary stack", OpenTmpStack},  {"processor detection", VxCpuDetect},
    {"MMX check", VxCpuGetMMX},         {"clock", VxTimerOpen},
    {"archives", VxZipSystemOpen},      {"files", VxFileSystemOpen},
    {"read buffers", OpenFileBuffers},  {"trigonometric tables", VxTrigTablesBuild},
    {"algebra", VxAlgebraSystemOpen},   {"linked lists", VxLListSystemOpen},
    {"matrices", VxMatrixSystemOpen},   {"streams", VxStreamSystemOpen},
    {"chunked files", VxBioSystemOpen}, {"lists", VxListSystemOpen},
};
constexpr int kStepCount = int(std::size(kOpenSteps));

// Closes run in this order, which is not quite the reverse of the opens: the read buffers
// go first. Each close does nothing for a module that is not open.
const Step kCloseSteps[] = {
    {"read buffers", VxLfBufSystemClose},
    {"lists", VxListSystemClose},
    {"chunked files", VxBioSystemClose},
    {"streams", VxStreamSystemClose},
    {"matrices", VxMatrixSystemClose},
    {"linked lists", VxLListSystemClose},
    {"algebra", VxAlgebraSystemClose},
    {"trigonometric tables", VxTrigTablesClose},
    {"files", VxFileSystemClose},
    {"archives", VxZipSystemClose},
    {"clock", VxTimerClose},
    {"processor detection", VxCpuClose},
    {"temporary stack", VxMemTmpSystemClose},
    {"memory", VxMemorySystemClose},
    {"diagnostics", VxDiagnosticsClose},
};

}  // namespace

int VxCommonOpen(const VxCommonConfig* config) {
  g_useFileBuffers = config ? config->useFileBuffers : 0;
  for (int i = 0; i < kStepCount; ++i) {
    if (g_trace) g_trace("open", kOpenSteps[i].name);
    int ok = (g_failStep == i + 1) ? 0 : kOpenSteps[i].run();
    if (!ok) {
      // Unwind what this call opened so that nothing stays half open.
      VxCommonClose();
      return 0;
    }
  }
  return 1;
}

int VxCommonClose() {
  for (const Step& step : kCloseSteps) {
    if (g_trace) g_trace("close", step.name);
    step.run();
  }
  g_useFileBuffers = 0;
  return 1;
}

void VxErrorReport(const char* format, ...) {
  if (!format) return;
  char buf[1024];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  if (n < 0) return;
  plat::LogWrite(buf);
}

void VxErrorSetCode(int32_t code) { g_lastError = code; }
int32_t VxErrorGetCode() { return g_lastError; }

int VxCpuDetect() {
  if (g_cpu.opened) return 1;
  g_cpu.opened = 1;
  g_cpu.mmx = 0;
  if (!plat::CpuAlignmentFlagToggles()) {
    g_cpu.family = 3;
    return 1;
  }
  if (!plat::CpuIdFlagToggles()) {
    g_cpu.family = 4;
    return 1;
  }
  g_cpu.family = 5;
  g_cpu.mmx = (plat::Cpuid(1).edx >> 23) & 1;
  return 1;
}

int VxCpuGetFamily() { return g_cpu.family; }
int VxCpuGetMMX() { return g_cpu.mmx; }

int VxCpuClose() {
  g_cpu.opened = 0;
  return 1;
}

int VxDiagnosticsOpen() {
  g_lastError = 0;
  return 1;
}

int VxDiagnosticsClose() {
  g_lastError = 0;
  return 1;
}

int VxCommonStepCount() { return kStepCount; }

const char* VxCommonStepName(int step) {
  return (step >= 1 && step <= kStepCount) ? kOpenSteps[step - 1].name : "";
}

void VxCommonInjectStepFailure(int step) { g_failStep = step; }

void VxCommonSetTrace(VxCommonTraceFunction function) { g_trace = function; }
