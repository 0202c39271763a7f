/*
 * Turns a 32-bit result code into a two-line report, writes both lines to the log and remembers
 * the latest one. A report looks its text up in a constant table first, then takes the lock,
 * stores code and text and logs them; the getters take the same lock, so they never see a
 * half-written report. Closing puts the remembered state back to its start values. The message box
 * at the end shares nothing with the reporter and only translates flags and answers for the
 * platform's box.
 */
#include "engine/driver/vxd3derror.h"

#include <cinttypes>
#include <cstdio>
#include <iterator>
#include <mutex>

#include "platform/log.h"
#include "platform/message.h"

namespace {

// One code and its text. The texts are string literals, so a pointer handed out by VxD3dResultText
// stays valid for the life of the process and is not the caller's to free. A null text marks the
// end of the table, so an ordinary row must have one.
struct ResultRow {
  uint32_t code;
  const char* text;
};

// Builds a code from its decimal number: Dd(450) is 0x88760000 + 0x1C2 = 0x887601C2, the value of
// vxD3DERR_SURFACE_LOST in the header. Codes with another base, such as 0x80004005, are written in
// full in the table.
constexpr uint32_t Dd(uint32_t n) { return 0x88760000u + n; }

// Searched in order; the end row has no text.
const ResultRow kResultTable[] = {
    {0, "The request completed successfully. "},
    {Dd(5), "The object has already been initialized. "},
    {Dd(10), "This surface cannot be attached to the requested surface. "},
    {Dd(20), "This surface cannot be detached from the requested surface. "},
    {Dd(40), "Support is currently not available. "},
    {Dd(55), "An exception was encountered while performing the requested operation. "},
    {0x80004005, "There is an undefined error condition. "},
    {Dd(90), "The height of the provided rectangle is not a multiple of the required alignment. "},
    {Dd(95), "The primary surface creation request does not match the existing primary surface. "},
    {Dd(100), "One or more of the capability bits passed to the callback function are incorrect. "},
    {Dd(110), "The clip list is not valid. "},
    {Dd(120), "The requested mode is not supported. "},
    {Dd(130), "An invalid object was passed. "},
    {0x80070057, "One or more of the parameters passed to the method are incorrect. "},
    {Dd(145), "The pixel format was invalid as specified. "},
    {Dd(150), "The provided rectangle was invalid. "},
    {Dd(160), "One or more surfaces are locked, preventing the operation. "},
    {Dd(170), "No 3D hardware or emulation is present. "},
    {Dd(180), "No alpha acceleration hardware is present or available. "},
    {Dd(205), "No clip list is available. "},
    {Dd(210), "No hardware is present or available for colour conversion. "},
    {Dd(212), "Create was called without the cooperative level being set first. "},
    {Dd(215), "The surface does not currently have a colour key. "},
    {Dd(220), "No hardware is present or available to support the destination colour key. "},
    {Dd(222), "Display support is not available through this driver. "},
    {Dd(225), "The operation requires exclusive mode, which the application does not have. "},
    {Dd(230), "Flipping visible surfaces is not supported. "},
    {Dd(240), "No display context is present. "},
    {Dd(250), "No mirroring hardware is present or available. "},
    {Dd(255), "The requested item was not found. "},
    {Dd(260), "No overlay hardware is present or available. "},
    {Dd(270), "The source and destination rectangles of the operation overlap. "},
    {Dd(280), "No raster operation hardware is present or available. "},
    {Dd(290), "No rotation hardware is present or available. "},
    {Dd(310), "No hardware support for stretching is present. "},
    {Dd(316), "The operation requires a 4-bit palette surface. "},
    {Dd(317), "The operation requires a 4-bit colour-index palette surface. "},
    {Dd(320), "The operation requires an 8-bit colour surface. "},
    {Dd(330), "No texture-mapping hardware is present or available. "},
    {Dd(335), "No hardware support for vertical blank synchronised operations is present. "},
    {Dd(340), "No hardware support for depth buffers is present. "},
    {Dd(350), "The overlay surfaces cannot be depth-ordered without hardware support. "},
    {Dd(360), "The hardware needed for the operation has already been allocated. "},
    {0x8007000E, "Not enough memory is available to complete the operation. "},
    {Dd(380), "Not enough display memory is available to complete the operation. "},
    {Dd(382), "The hardware does not support clipped overlays. "},
    {Dd(384), "Only one colour key can be active on an overlay at a time. "},
    {Dd(387), "Access to this palette is refused because another thread holds it. "},
    {Dd(400), "No source colour key is specified for this operation. "},
    {Dd(410), "The surface being attached is already attached to another surface. "},
    {Dd(420), "The surface is already dependent on another surface. "},
    {Dd(430), "Access to the surface is refused because another thread holds its lock. "},
    {Dd(435), "The surface cannot be locked. "},
    {Dd(440), "Access to the surface is refused because the surface is obscured. "},
    {Dd(450),
     "Access to the surface is refused because the surface memory is gone. Call the "
     "IDirectDrawSurface4::Restore method on this surface to restore the memory "
     "associated with it. "},
    {Dd(460), "The requested surface is not attached. "},
    {Dd(470), "The height requested is too large. "},
    {Dd(480), "The size requested is too large. "},
    {Dd(490), "The width requested is too large. "},
    {0x80004001, "The operation is not supported. "},
    {Dd(510), "The pixel format requested is not supported. "},
    {Dd(520), "The bitmask in the pixel format requested is not supported. "},
    {Dd(521), "The specified stream contains invalid data. "},
    {Dd(537), "A vertical blank is in progress. "},
    {Dd(540),
     "The previous blit operation that is transferring information to or from this "
     "surface is incomplete. "},
    {Dd(542), "The surface needs to be created as a complex surface. "},
    {Dd(560), "The rectangle was not horizontally aligned on a required boundary. "},
    {Dd(561), "The device identifier passed to the create function is invalid. "},
    {Dd(562), "A display object representing this driver has already been created. "},
    {Dd(563), "Software emulation is not available for a display object without hardware. "},
    {Dd(564), "This process has already created a primary surface. "},
    {Dd(565), "Software emulation is not available. "},
    {Dd(566), "The region passed to the clipper is too small. "},
    {Dd(567), "The clipper is using a window to monitor clip regions. "},
    {Dd(568), "No clipper object is attached to the surface. "},
    {Dd(569), "No window has been set for the clipper or the cooperative level. "},
    {Dd(570), "The window has been subclassed, which prevents the display from being restored. "},
    {Dd(571), "The window cannot be reset while surfaces or palettes exist. "},
    {Dd(572), "No palette object is attached to this surface. "},
    {Dd(573), "No hardware support for 16- or 256-colour palettes is present. "},
    {Dd(574), "A clipper is attached to the destination surface of a fast blit. "},
    {Dd(575), "No blitter hardware is present. "},
    {Dd(576), "No raster operation hardware is present. "},
    {Dd(577), "The overlay is not visible. "},
    {Dd(578), "The overlay has not been given a destination yet. "},
    {Dd(579), "The position of the overlay on the destination is no longer legal. "},
    {Dd(580), "An overlay component was called for a surface that is not an overlay. "},
    {Dd(581), "Another application already holds exclusive mode. "},
    {Dd(582), "The surface cannot be flipped because it is not part of a flipping chain. "},
    {Dd(583), "Primary and implicitly created surfaces cannot be duplicated. "},
    {Dd(584), "The surface was not locked, so it cannot be unlocked. "},
    {Dd(585), "A device context could not be created for this surface. "},
    {Dd(586), "No device context was ever created for this surface. "},
    {Dd(587), "The surface was created in a different display mode and cannot be restored. "},
    {Dd(588), "An implicitly created surface cannot be restored on its own. "},
    {Dd(589), "The surface is not palette-based. "},
    {Dd(590), "The display is in a mode that is not supported. "},
    {Dd(591), "No mipmap-capable texture-mapping hardware is present or available. "},
    {Dd(592), "The surface was of the wrong type. "},
    {Dd(600), "The device does not support optimised surfaces. "},
    {Dd(601), "The optimised surface has not yet been given memory. "},
    {Dd(602), "Exclusive mode needs a focus window. "},
    {Dd(603), "The operation is not allowed on a mipmap sub-level. "},
    {Dd(620), "A device context has already been returned for this surface. "},
    {Dd(630), "The operation needs non-local display memory, which the device lacks. "},
    {Dd(640), "The surface memory could not be locked in place. "},
    {Dd(660), "The surface memory could not be released from its locked place. "},
    {Dd(680), "The surface memory is not locked in place. "},
    {Dd(690), "More data is available than the buffer can hold. "},
    {0x887600FF, "A function the driver needs is missing from the system library. "},
    {0x800401F0, "An attempt was made to use an object before it was initialised. "},
    // Device result codes: their names.
    {Dd(700), "D3DERR_BADMAJORVERSION"},
    {Dd(701), "D3DERR_BADMINORVERSION"},
    {Dd(2050), "D3DERR_COLORKEYATTACHED"},
    {Dd(2078), "D3DERR_CONFLICTINGTEXTUREFILTER"},
    {Dd(2086), "D3DERR_CONFLICTINGTEXTUREPALETTE"},
    {Dd(2081), "D3DERR_CONFLICTINGRENDERSTATE"},
    {Dd(707), "D3DERR_DEVICEAGGREGATED"},
    {Dd(717), "D3DERR_EXECUTE_CLIPPED_FAILED"},
    {Dd(710), "D3DERR_EXECUTE_CREATE_FAILED"},
    {Dd(711), "D3DERR_EXECUTE_DESTROY_FAILED"},
    {Dd(716), "D3DERR_EXECUTE_FAILED"},
    {Dd(712), "D3DERR_EXECUTE_LOCK_FAILED"},
    {Dd(714), "D3DERR_EXECUTE_LOCKED"},
    {Dd(715), "D3DERR_EXECUTE_NOT_LOCKED"},
    {Dd(713), "D3DERR_EXECUTE_UNLOCK_FAILED"},
    {Dd(706), "D3DERR_INITFAILED"},
    {Dd(770), "D3DERR_INBEGIN"},
    {Dd(705), "D3DERR_INVALID_DEVICE"},
    {Dd(735), "D3DERR_INVALIDCURRENTVIEWPORT"},
    {Dd(2084), "D3DERR_INVALIDMATRIX"},
    {Dd(744), "D3DERR_INVALIDPALETTE"},
    {Dd(736), "D3DERR_INVALIDPRIMITIVETYPE"},
    {Dd(739), "D3DERR_INVALIDRAMPTEXTURE"},
    {Dd(2048), "D3DERR_INVALIDVERTEXFORMAT"},
    {Dd(737), "D3DERR_INVALIDVERTEXTYPE"},
    {Dd(750), "D3DERR_LIGHT_SET_FAILED"},
    {Dd(751), "D3DERR_LIGHTHASVIEWPORT"},
    {Dd(752), "D3DERR_LIGHTNOTINTHISVIEWPORT"},
    {Dd(740), "D3DERR_MATERIAL_CREATE_FAILED"},
    {Dd(741), "D3DERR_MATERIAL_DESTROY_FAILED"},
    {Dd(743), "D3DERR_MATERIAL_GETDATA_FAILED"},
    {Dd(742), "D3DERR_MATERIAL_SETDATA_FAILED"},
    {Dd(730), "D3DERR_MATRIX_CREATE_FAILED"},
    {Dd(731), "D3DERR_MATRIX_DESTROY_FAILED"},
    {Dd(733), "D3DERR_MATRIX_GETDATA_FAILED"},
    {Dd(732), "D3DERR_MATRIX_SETDATA_FAILED"},
    {Dd(775), "D3DERR_NOCURRENTVIEWPORT"},
    {Dd(771), "D3DERR_NOTINBEGIN"},
    {Dd(772), "D3DERR_NOVIEWPORTS"},
    {Dd(762), "D3DERR_SCENE_BEGIN_FAILED"},
    {Dd(763), "D3DERR_SCENE_END_FAILED"},
    {Dd(760), "D3DERR_SCENE_IN_SCENE"},
    {Dd(761), "D3DERR_SCENE_NOT_IN_SCENE"},
    {Dd(734), "D3DERR_SETVIEWPORTDATA_FAILED"},
    {Dd(2071), "D3DERR_STENCILBUFFER_NOTPRESENT"},
    {Dd(747), "D3DERR_SURFACENOTINVIDMEM"},
    {Dd(738), "D3DERR_TEXTURE_BADSIZE"},
    {Dd(721), "D3DERR_TEXTURE_CREATE_FAILED"},
    {Dd(722), "D3DERR_TEXTURE_DESTROY_FAILED"},
    {Dd(729), "D3DERR_TEXTURE_GETSURF_FAILED"},
    {Dd(725), "D3DERR_TEXTURE_LOAD_FAILED"},
    {Dd(723), "D3DERR_TEXTURE_LOCK_FAILED"},
    {Dd(727), "D3DERR_TEXTURE_LOCKED"},
    {Dd(720), "D3DERR_TEXTURE_NO_SUPPORT"},
    {Dd(728), "D3DERR_TEXTURE_NOT_LOCKED"},
    {Dd(726), "D3DERR_TEXTURE_SWAP_FAILED"},
    {Dd(724), "D3DERR_TEXTURE_UNLOCK_FAILED"},
    {Dd(2077), "D3DERR_TOOMANYOPERATIONS"},
    {Dd(2083), "D3DERR_TOOMANYPRIMITIVES"},
    {Dd(2076), "D3DERR_UNSUPPORTEDALPHAARG"},
    {Dd(2075), "D3DERR_UNSUPPORTEDALPHAOPERATION"},
    {Dd(2074), "D3DERR_UNSUPPORTEDCOLORARG"},
    {Dd(2073), "D3DERR_UNSUPPORTEDCOLOROPERATION"},
    {Dd(2079), "D3DERR_UNSUPPORTEDFACTORVALUE"},
    {Dd(2082), "D3DERR_UNSUPPORTEDTEXTUREFILTER"},
    {Dd(2061), "D3DERR_VBUF_CREATE_FAILED"},
    {Dd(2062), "D3DERR_VERTEXBUFFERLOCKED"},
    {Dd(2060), "D3DERR_VERTEXBUFFEROPTIMIZED"},
    {Dd(773), "D3DERR_VIEWPORTDATANOTSET"},
    {Dd(774), "D3DERR_VIEWPORTHASNODEVICE"},
    {Dd(2072), "D3DERR_WRONGTEXTUREFORMAT"},
    {Dd(745), "D3DERR_ZBUFF_NEEDS_SYSTEMMEMORY"},
    {Dd(746), "D3DERR_ZBUFF_NEEDS_VIDEOMEMORY"},
    {Dd(2070), "D3DERR_ZBUFFER_NOTPRESENT"},
    {0xFFFFFFFFu, nullptr},
};

// The reporter's state in one record: close puts it back, so a driver started again does
// not answer the last error of the one before. Reports may come from the device's threads.
struct ErrorState {
  bool open = false;
  // Zero before the first report and again after a close. Zero is also the code of the success
  // row, so it does not tell "nothing reported" from a report of code 0; an empty lastReport does.
  uint32_t lastCode = 0;
  // Both lines joined by one newline, with none at the end, while the log receives them as two
  // separate writes. Empty until something is reported.
  std::string lastReport;
};
// Guards every access to g below. It is not recursive, so a function that holds it must not call
// another one that takes it; VxD3dResultText takes no lock and may be called either way.
std::mutex g_reportLock;
ErrorState g;

}  // namespace

// Leaves the last code and report alone: an error reported before the opening can still be read
// after it. Clearing them is the work of VxD3dErrorClose.
int VxD3dErrorOpen() {
  std::lock_guard<std::mutex> hold(g_reportLock);
  g.open = true;
  return 1;
}

int VxD3dErrorClose() {
  std::lock_guard<std::mutex> hold(g_reportLock);
  // Assigning a fresh record resets all fields at once, so a field added to ErrorState with a
  // default value is reset here without further change.
  g = ErrorState{};
  return 1;
}

// A linear search, which is enough for a path taken only on errors. The rows are not sorted by
// code, so a binary search would miss some: Dd(717) stands before Dd(710). Of two rows with the
// same code the earlier one would win.
const char* VxD3dResultText(uint32_t code) {
  for (const ResultRow& row : kResultTable) {
    // The end row stops the search before its code is compared, so 0xFFFFFFFF finds no text and
    // ends in null like an unknown code.
    if (!row.text) break;
    if (row.code == code) return row.text;
  }
  return nullptr;
}

// The end row is taken off the array's size, so rows added above it are counted without a number
// to maintain.
uint32_t VxD3dResultTableSize() { return uint32_t(std::size(kResultTable)) - 1; }

// The first line has a long and a short form, chosen by file; line is ignored when file is null.
// Code 0x8876017C without a file gives "ERROR occurred. Code = 0x8876017C." and then, indented by
// two spaces, the text about display memory. The answer is 1 whether or not the code was known.
int VxD3dReportError(uint32_t code, const char* file, uint32_t line) {
  // Bounds the first line. The path is the one part without a fixed limit; snprintf cuts a long
  // one short and still ends the string, so the code at the end of the line may be lost.
  char first[512];
  if (file) {
    std::snprintf(first, sizeof first,
                  "ERROR occurred at %s, line %" PRIu32 ". Code = 0x%08" PRIX32 ".", file, line,
                  code);
  } else {
    std::snprintf(first, sizeof first, "ERROR occurred. Code = 0x%08" PRIX32 ".", code);
  }
  const char* text = VxD3dResultText(code);
  std::string second = "  ";
  // A code without a row must not pass null to the string, which would be undefined behaviour. Its
  // second line is just the two spaces, so a report has two lines in either case.
  second += text ? text : "";
  // Taken only after the formatting and held over both log writes, so the two lines of one report
  // are not split by a report from another thread, and the stored report is the one logged last.
  std::lock_guard<std::mutex> hold(g_reportLock);
  g.lastCode = code;
  // Plain assignment drops the previous report; the two appends then build on the new first line.
  g.lastReport = first;
  g.lastReport += '\n';
  g.lastReport += second;
  plat::LogWrite(first);
  plat::LogWrite(second);
  return 1;
}

// Code and report are read by separate calls, so another thread may report in between and the two
// need not belong together.
uint32_t VxD3dLastErrorCode() {
  std::lock_guard<std::mutex> hold(g_reportLock);
  return g.lastCode;
}

// Returns a copy made under the lock, so the caller's string does not change when a later report
// replaces the stored one.
std::string VxD3dLastReport() {
  std::lock_guard<std::mutex> hold(g_reportLock);
  return g.lastReport;
}

// Only the vxD3DMB_YESNOCANCEL bit chooses the buttons: flags 6, that bit with vxD3DMB_ICON_ERROR,
// shows yes/no, while flags 5 shows the single OK button. The icon bits are not passed to the
// platform.
uint32_t VxD3dMessageBox(const char* text, const char* caption, uint8_t flags) {
  // The platform's box has no three-button form: the yes/no/cancel request shows yes/no.
  plat::MessageButtons buttons =
      (flags & vxD3DMB_YESNOCANCEL) ? plat::MessageButtons::YesNo : plat::MessageButtons::Ok;
  // Null strings become empty ones here, so a caller may leave out the caption or the text.
  plat::MessageAnswer a = plat::MessageShow(caption ? caption : "", text ? text : "", buttons);
  switch (a) {
    case plat::MessageAnswer::Cancel:
      return vxD3DMB_CANCEL;
    case plat::MessageAnswer::No:
      return vxD3DMB_NO;
    case plat::MessageAnswer::Yes:
      return vxD3DMB_YES;
    // An OK press lands here and counts as yes, so a caller with a plain box gets the same value
    // as one whose question was agreed to.
    default:
      return vxD3DMB_YES;
  }
}
