// Error reporter of the built-in render driver: every display or allocation failure inside
// the driver arrives here with its 32-bit result code and becomes a two-line report (the
// code, then the code's text from the result table). The report goes to the log; the
// reporter keeps the last code and the last report. Also the driver's small message box,
// for the few things the user must see.
#pragma once
#include <cstdint>
#include <string>

// Result codes the driver itself produces (the values are the table's rows).
enum : uint32_t {
  vxD3DERR_OK = 0,
  vxD3DERR_NOT_IMPLEMENTED = 0x80004001,
  vxD3DERR_GENERIC = 0x80004005,
  vxD3DERR_INVALID_PARAMS = 0x80070057,
  vxD3DERR_OUT_OF_MEMORY = 0x8007000E,
  vxD3DERR_NOT_INITIALIZED = 0x800401F0,
  vxD3DERR_MISSING_FUNCTION = 0x887600FF,
  vxD3DERR_SURFACE_LOST = 0x887601C2,
  vxD3DERR_OUT_OF_VIDEO_MEMORY = 0x8876017C,
  vxD3DERR_STILL_DRAWING = 0x8876021C,
  vxD3DERR_UNSUPPORTED_FORMAT = 0x887601FE,
  vxD3DERR_SURFACE_BUSY = 0x887601AE,
  vxD3DERR_NOT_LOCKED = 0x88760248,
};

// Message-box flags of VxD3dMessageBox.
enum : uint8_t {
  vxD3DMB_OK = 1,
  vxD3DMB_YESNOCANCEL = 2,
  vxD3DMB_ICON_ERROR = 4,
  vxD3DMB_ICON_STOP = 8,
};

// Answers of VxD3dMessageBox.
enum : uint32_t { vxD3DMB_CANCEL = 1, vxD3DMB_NO = 2, vxD3DMB_YES = 3 };

int VxD3dErrorOpen();
int VxD3dErrorClose();

// Formats and logs the report; keeps the code. file may be null (the driver passes null).
int VxD3dReportError(uint32_t code, const char* file, uint32_t line);

// Text of the first table row with the code; null when the code has no row.
const char* VxD3dResultText(uint32_t code);
// Number of rows of the result table (without its end row).
uint32_t VxD3dResultTableSize();

uint32_t VxD3dLastErrorCode();
// The last report, both lines, separated by a newline.
std::string VxD3dLastReport();

// Shows a box through the platform's message sink; answers cancel 1, no 2, yes 3 and 3 for
// anything else (an OK press among them).
uint32_t VxD3dMessageBox(const char* text, const char* caption, uint8_t flags);
