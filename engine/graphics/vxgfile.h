// Image files: the registry of graphics formats (Windows bitmap, TIFF, the engine's raw
// ".img", ".dds" files kept whole, and whatever the application adds), found by
// extension or by content, last registered first; loading and saving the levels of an image;
// and the set of level and mask files that make one image. Formats parse whole files held in
// memory and write through a byte writer; files are reached through an opener, so the same
// code serves the search paths, archives and memory.
#pragma once
#include <cstdint>

#include "engine/graphics/vximage.h"

// The bytes of one file.
struct VxGraphicsData {
  const uint8_t* data;
  uint32_t size;
};

struct VxGraphicsFormat {
  uint32_t flag;  // 0: a separate mask file may supply the alpha; 1: it may not
  int (*probe)(const uint8_t* data, uint32_t size);
  int (*load)(const uint8_t* data, uint32_t size, VxImage** out);  // null: cannot load
  int (*save)(VxImage* image, const VxByteWriter* writer);
  char extension[16];  // with the leading dot
};

int VxGraphicsFormatRegister(const VxGraphicsFormat* record);
int VxGraphicsFormatRegisterBuiltIns();  // ".bmp", ".tif", ".img", ".dds", in this order
int VxGraphicsFormatUnregisterAll();
uint32_t VxGraphicsFormatCount();
// Record i in registration order; null past the end.
const VxGraphicsFormat* VxGraphicsFormatGet(uint32_t index);
const VxGraphicsFormat* VxGraphicsFormatFindByExtension(const char* extension);
int VxGraphicsFormatIsRegistered(const char* extension);
int VxGraphicsFormatFindByContent(const uint8_t* data, uint32_t size, const VxGraphicsFormat** out);
// By the extension of a file name: exact first, then as a mask file's extension.
int VxGraphicsFormatFindForFile(const char* fileName, const VxGraphicsFormat** out);
int VxGraphicsFormatLoad(const uint8_t* data, uint32_t size, VxImage** out);
int VxGraphicsFormatSave(const char* fileName, VxImage* image, const VxByteWriter* writer);
int VxGraphicsFormatSaveAs(const char* extension, VxImage* image, const VxByteWriter* writer);
// The same on streams: a load takes the rest of the stream, a save the format for the
// stream's file name (or the extension) and writes at the stream's position.
struct VxStream;
int VxGraphicsFormatLoad(VxStream* stream, VxImage** out);
int VxGraphicsFormatSave(VxStream* stream, VxImage* image);
int VxGraphicsFormatSaveAs(VxStream* stream, VxImage* image, const char* extension);

// One image from each file (at most 8), joined as the levels of one image.
int VxImageLoadLevels(uint32_t count, const VxGraphicsData* files, VxImage** out);
// Level i of the image saved to writers[i], in the format for names[i] or for the extension.
int VxImageSaveLevels(uint32_t count, const char* const* names, const VxByteWriter* writers,
                      VxImage* image);
int VxImageSaveLevelsAs(uint32_t count, const VxByteWriter* writers, VxImage* image,
                        const char* extension);
int VxImageLoadLevels(uint32_t count, VxStream* const* streams, VxImage** out);
int VxImageSaveLevels(uint32_t count, VxStream* const* streams, VxImage* image);
int VxImageSaveLevelsAs(uint32_t count, VxStream* const* streams, VxImage* image,
                        const char* extension);

// The name rules of image files: level i > 0 lives in a numbered file ("TREE01.BMP"), a mask
// file ends its extension in 'm' ("tree.bmm").
int VxGFileMakeNumberedName(const char* name, int number, char* out, uint32_t outSize);
int VxGFileMakeMaskName(char* name);

// An open file: its name as opened, its bytes and the opener's handle.
struct VxGFile {
  char name[260];
  VxGraphicsData bytes;
  void* handle;
};
// Opens files by name (1 when it opened) and closes them again.
struct VxGFileOpener {
  void* context;
  int (*open)(void* context, const char* name, VxGFile* out);
  void (*close)(void* context, VxGFile* file);
};

struct VxGFileDataStream {
  const VxGFileOpener* opener;  // closes the files; null when the caller owns them
  uint32_t imageCount;
  VxGFile images[vxIMAGE_MAX_LEVELS];
  uint32_t maskCount;
  VxGFile masks[vxIMAGE_MAX_LEVELS];
};

enum : uint32_t {
  vxGFILE_LEVELS = 1,  // up to 8 numbered level files
  vxGFILE_MASKS = 2,   // mask files where the format allows them
};

// Files by name through the core's streams (search folders and archive); a file's bytes live
// in a heap block until it is closed.
const VxGFileOpener* VxGFileStreamOpener();

int VxGFileDataStreamSystemOpen();
int VxGFileDataStreamSystemClose();
int VxGFileOpenAnyFormat(const VxGFileOpener* opener, const char* name, VxGFile* out);
int VxGFileOpenLevelFiles(const VxGFileOpener* opener, const char* name, VxGFile* out,
                          uint32_t* count);
int VxGFileDataStreamOpen(const VxGFileOpener* opener, const char* name, uint32_t flags,
                          VxGFileDataStream** out);
// The same with the stream opener.
int VxGFileDataStreamOpen(const char* name, uint32_t flags, VxGFileDataStream** out);
// Wraps files that are already open (masks may be null); the caller keeps them.
int VxGFileDataStreamCreate(const VxGFile* images, const VxGFile* masks, uint32_t count,
                            VxGFileDataStream** out);
int VxGFileDataStreamLoadImage(VxGFileDataStream* stream, VxImage** out);
int VxGFileDataStreamDestroy(VxGFileDataStream** stream);
