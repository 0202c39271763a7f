/*
 * Copies the screen into a temporary image in the display's own pixel format, converts that image
 * to 24-bit colour and hands it to the writer for the file's extension. The name, driver and size
 * are checked before anything is allocated. From then on the function owns the image and later the
 * stream, and releases what it holds on every way out.
 */
#include "engine/toolkits/effects/vxscreenshot.h"

#include "engine/core/vxstream.h"
#include "engine/graphics/vxdrvman.h"
#include "engine/graphics/vxgfile.h"
#include "engine/graphics/vximage.h"

namespace {

uint32_t BytesPerPixel(uint32_t bits) {
  if (bits >= 1 && bits <= 8) return 1;
  switch (bits) {
    case 16:
      return 2;
    case 24:
      return 3;
    case 32:
      return 4;
    default:
      return 0;
  }
}

// The extension of the name's last component, with its dot; empty when there is none.
const char* ExtensionOf(const char* name) {
  // A separator clears the dot found so far, so "a.b.bmp" gives ".bmp" while "shots.v2/title"
  // gives an empty extension.
  const char* dot = nullptr;
  for (const char* p = name; *p; ++p) {
    if (*p == '\\' || *p == '/')
      dot = nullptr;
    else if (*p == '.')
      dot = p;
  }
  return dot ? dot : "";
}

}  // namespace

int VxScreenShotSave(const char* fileName) {
  if (!fileName || !*fileName) return 0;
  // The writer is chosen by extension whatever its case, as file names compare.
  const char* extension = ExtensionOf(fileName);
  if (!VxGraphicsFormatFindByExtension(extension)) return 0;
  VxHLDriver* driver = VxDriverManagerGetCurrentDriver();
  if (!driver || !driver->table) return 0;
  const uint32_t width = VxDriverManagerGetScreenWidth();
  const uint32_t height = VxDriverManagerGetScreenHeight();
  if (!width || !height || width > vxIMAGE_MAX_SIDE || height > vxIMAGE_MAX_SIDE) return 0;
  VxPixelFormat format{};
  if (!driver->table->GetState(driver->context, vxDRVSTATE_SURFACE_DESC, &format, nullptr))
    return 0;
  const uint32_t bytes = BytesPerPixel(format.bitsPerPixel);
  if (!bytes) return 0;
  VxImage* image = VxImageCreate(width, height, 1, &format);
  if (!image) return 0;
  // Rows are described as tightly packed: 640 pixels at 16 bits make a pitch of 1280 bytes.
  VxScreenCopyDesc copy{width, height, bytes * width, image->levels[0]->data};
  if (!driver->table->SendCommand(driver->context, vxDRVCMD_SCREEN_COPY, &copy)) {
    VxImageDestroy(&image);
    return 0;
  }
  // Opened only after the copy has succeeded, so a failed copy leaves an existing file of that
  // name alone.
  VxStream* stream = VxStreamOpen(vxSTREAM_FILENAME, vxSTREAM_WRITE, const_cast<char*>(fileName));
  if (!stream) {
    VxImageDestroy(&image);
    return 0;
  }
  const VxPixelFormat rgb{24, 0, 0xFF0000, 0xFF00, 0xFF};
  int ok = VxImageConvert(image, &rgb, 0);
  if (ok) {
    VxStream* streams[1] = {stream};
    ok = VxImageSaveLevelsAs(1, streams, image, extension);
  }
  VxImageDestroy(&image);
  VxStreamClose(stream, nullptr);
  return ok ? 1 : 0;
}
