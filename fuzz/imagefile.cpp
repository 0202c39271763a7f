/*
 * Runs one input through the game's image loading path: a Served record on the stack offers the
 * same bytes as image and as mask, the stream asks for them through Open, and whatever loads goes
 * through ExerciseImage before image and stream are destroyed.
 */
#include "fuzz/imagefile.h"

#include <strings.h>
#include <cstdio>
#include <cstring>

#include "engine/graphics/vxgfile.h"
#include "fuzz/harness.h"

namespace fuzz {
namespace {

struct Served {
  char image[32];
  char mask[32];
  const uint8_t* data;
  uint32_t size;
};

// The input answers for the image and for its mask file; level files are missing.
int Open(void* context, const char* name, VxGFile* out) {
  auto* s = static_cast<Served*>(context);
  if (strcasecmp(name, s->image) && strcasecmp(name, s->mask)) return 0;
  *out = VxGFile{};
  std::snprintf(out->name, sizeof out->name, "%s", name);
  out->bytes = VxGraphicsData{s->data, s->size};
  return 1;
}

// Nothing to release: out->bytes points into the caller's input, which outlives the stream.
void Close(void*, VxGFile*) {}

}  // namespace

int FuzzImageFile(const char* extension, const uint8_t* data, size_t size) {
  EngineOpen();
  if (size > 0xFFFFFFFFu) return 0;
  Served served{};
  std::snprintf(served.image, sizeof served.image, "FUZZ%s", extension);
  std::snprintf(served.mask, sizeof served.mask, "FUZZ%s", extension);
  // The last letter turns to 'm', so ".bmp" gives "FUZZ.bmp" and "FUZZ.bmm".
  served.mask[std::strlen(served.mask) - 1] = 'm';
  served.data = data;
  served.size = uint32_t(size);
  VxGFileOpener opener{&served, Open, Close};

  VxGFileDataStream* stream = nullptr;
  if (!VxGFileDataStreamOpen(&opener, served.image, vxGFILE_LEVELS | vxGFILE_MASKS, &stream))
    return 0;
  VxImage* image = nullptr;
  if (VxGFileDataStreamLoadImage(stream, &image)) {
    ExerciseImage(image);
    VxImageDestroy(&image);
  }
  VxGFileDataStreamDestroy(&stream);
  return 0;
}

}  // namespace fuzz
