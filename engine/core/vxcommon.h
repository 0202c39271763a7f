// Core start-up and shutdown: the fixed order in which the core modules open and close,
// the error hook every engine module reports through, processor detection (the engine
// requires MMX) and the core's last-error code.
#pragma once
#include <bit>
#include <cstdint>

// A float as the 32 bits files and render-state words store it, and back.
inline uint32_t VxFloatBits(float f) { return std::bit_cast<uint32_t>(f); }
inline float VxBitsFloat(uint32_t u) { return std::bit_cast<float>(u); }

struct VxCommonConfig {
  uint32_t useFileBuffers;  // non-zero opens the two file read buffers
};

// Last-error codes written by the engine.
enum : int32_t {
  vxERR_NONE = 0,
  vxERR_FILE_OPEN = 3,
  vxERR_FILE_NO_RECORD = 4,
  vxERR_FILE_CREATE = 5,
  vxERR_FILE_SHORT_WRITE = 6,
  vxERR_FILE_SHORT_READ = 7,
  vxERR_IMAGE_INVALID = 9,
};

// Opens every core module in order; 1 on success. On a failed step the steps already
// opened are closed again, so a later retry starts clean.
int VxCommonOpen(const VxCommonConfig* config);
// Closes every core module (those not open are skipped); 1.
int VxCommonClose();

// The error hook: printf-style, never stops the program, writes to the engine log.
void VxErrorReport(const char* format, ...) __attribute__((format(printf, 1, 2)));
void VxErrorSetCode(int32_t code);
int32_t VxErrorGetCode();

int VxCpuDetect();
int VxCpuGetFamily();
int VxCpuGetMMX();
int VxCpuClose();

int VxDiagnosticsOpen();
int VxDiagnosticsClose();

// Number of open steps and their names, in open order (1-based: step 1 is diagnostics).
int VxCommonStepCount();
const char* VxCommonStepName(int step);
// Test hook: makes the given open step fail (0 turns the injection off).
void VxCommonInjectStepFailure(int step);
// Test hook: called with "open" or "close" and the step's name before each step runs
// (null turns it off).
using VxCommonTraceFunction = void (*)(const char* phase, const char* step);
void VxCommonSetTrace(VxCommonTraceFunction function);
