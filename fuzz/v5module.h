// Shared set-up of the component-platform targets: the module registry with the platform's
// units and the image units, and the module's memory reference, made once per process;
// memory streams over the input; and a check that an input gives back every heap block it
// took from the platform's heap.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "v5/core/v5stream.h"

namespace fuzz {

// Opens the module on first use; aborts when it cannot.
void V5Open();

// A memory stream holding the bytes, positioned at its start (one reference), or null.
IVxStream* V5StreamOver(const uint8_t* data, size_t size);
// A new, empty memory stream, or null.
IVxStream* V5NewStream();
// Everything the stream holds, from its start.
std::string V5StreamText(IVxStream* stream);

// Traps when the platform heap holds more or fewer blocks at the end of the scope than at its
// start: an input that leaks a component or frees one twice is a finding.
class V5HeapBalance {
 public:
  V5HeapBalance();
  ~V5HeapBalance();
  V5HeapBalance(const V5HeapBalance&) = delete;
  V5HeapBalance& operator=(const V5HeapBalance&) = delete;

 private:
  size_t blocks_;
};

}  // namespace fuzz

struct IVxRasterRW;

namespace fuzz {

// What a loader does with a picture file, through one codec: the header read, the picture
// decoded into a raster of a new factory, converted to 16 bits, written back by the codec and
// read once more (which must work when the write did). Pictures of more than 256K pixels (by
// their header) are left out, and only those up to 64K pixels are written back: size costs
// time and finds nothing new.
void V5ExerciseCodec(IVxRasterRW* codec, const uint8_t* data, size_t size);

// The body of a codec target: the module open, one codec of the class for the process (as
// the library keeps one), the input exercised through it with the heap balance checked.
void V5CodecInput(const V5GUID& codecClass, const uint8_t* data, size_t size);

}  // namespace fuzz
