// The image library's entry and its exported JPEG functions. At load the library opens its
// own registry, registers the units it carries, loads the platform plug-ins and creates the
// objects every export works through (image facade, JPEG codec, two storages, OS object); at
// unload it releases them. A JPEG image crosses to the caller as a handle, the IVxRaster
// interface of a raster holding one reference, until the caller hands it to
// Vx5UseDestroyJpeg. Every export answers 1 (or a handle) for success and 0 for failure; after
// a failed attach every export fails.
#pragma once
#include <cstdint>

#include "v5/core/v5com.h"
#include "v5/image/v5raster.h"

// The description record that crosses the library boundary: 32 bytes of 32-bit fields.
struct Vx5JpegDesc {
  uint32_t size;  // 32 whenever a record is passed in
  int32_t width;
  int32_t height;
  uint32_t bitsPerPixel;
  uint32_t alphaMask;
  uint32_t redMask;
  uint32_t greenMask;
  uint32_t blueMask;
};
static_assert(sizeof(Vx5JpegDesc) == 32);

// A raster handed to the caller; only ever passed back.
using Vx5JpegHandle = void*;

V5_EXPORT Vx5JpegHandle Vx5UseReadJpeg(const char* path);
V5_EXPORT Vx5JpegHandle Vx5UseReadJpegFromMemory(const void* bytes, uint32_t count);
V5_EXPORT int32_t Vx5UseWriteJpeg(Vx5JpegHandle handle, const char* path);
// *size receives the encoded length, also when it exceeds the capacity (the call then fails
// and can be repeated with a buffer of that size).
V5_EXPORT int32_t Vx5UseWriteJpegToMemory(Vx5JpegHandle handle, void* buffer, uint32_t capacity,
                                          uint32_t* size);
V5_EXPORT Vx5JpegHandle Vx5UseCreateEmptyJpeg(const Vx5JpegDesc* desc);
V5_EXPORT int32_t Vx5UseDestroyJpeg(Vx5JpegHandle* handle);
V5_EXPORT int32_t Vx5UseGetJpegWidth(Vx5JpegHandle handle);   // -1 for a null handle
V5_EXPORT int32_t Vx5UseGetJpegHeight(Vx5JpegHandle handle);  // -1 for a null handle
V5_EXPORT int32_t Vx5UseGetJpegDesc(Vx5JpegHandle handle, Vx5JpegDesc* desc);
V5_EXPORT int32_t Vx5UseLockJpegPixels(Vx5JpegHandle handle, void** bits, uint32_t* pitch);
V5_EXPORT int32_t Vx5UseUnlockJpegPixels(Vx5JpegHandle handle);
V5_EXPORT int32_t Vx5UseSetJpegCompression(int32_t quality);  // 0..100

// The attach steps with the plug-in list given (null: "dlls.ini" in the program folder);
// 1 loaded, 0 failed (the detach steps have then run). The library's load runs it once.
int V5UseAttach(const char* pluginList);
// The detach steps; 1.
int V5UseDetach();
// Registers the library's units in their fixed order, ignoring their results.
void V5UseRegisterComponents(IVxCOM* registry);

// The record's masks for a raster format, and the raster format for a record.
void V5UseDescribeFormat(V5RasterFormat format, Vx5JpegDesc* desc);
V5RasterFormat V5UseFormatFromDesc(const Vx5JpegDesc& desc);
