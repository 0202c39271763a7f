/*
 * Loads and saves images through a registry of graphics formats, and gathers the level and mask
 * files of one image into a data stream. Loading picks the format by probing the bytes, saving
 * picks it by extension, and multi-level images are decoded one file a level and joined, or split
 * into one-level views and saved. A data stream gets its files through an opener, holds their
 * bytes until it is destroyed, and decodes them on request, merging the masks into the alpha.
 * Formats must be registered before files are opened or decoded, and the stream pool must be open
 * from before the first data stream is made until the last is destroyed.
 */
#include "engine/graphics/vxgfile.h"

#include <strings.h>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxpath.h"
#include "engine/core/vxstream.h"
#include "engine/core/vxstring.h"

namespace {

// The module's state in one record. The format registry is emptied by the image module's
// close (which fills it at open); the stream pool goes with the data-stream close.
struct GFileState {
  struct Registry {
    VxGraphicsFormat* formats = nullptr;  // in registration order; later ones are tried first
    uint32_t count = 0;
  } registry;
  VxMemManager* streamPool = nullptr;  // set while the data streams are open
};
GFileState g;

// The extension of a file name with its dot, or "" (a dot after the last backslash only).
const char* ExtensionOf(const char* name) {
  // "wall.tga" gives ".tga", while "wall." and "v1.2\wall" give the empty string. The result
  // points into name and lives as long as it does.
  const char* dot = std::strrchr(name, '.');
  const char* slash = std::strrchr(name, '\\');
  if (!dot || (slash && slash > dot) || !dot[1]) return "";
  return dot;
}

// A non-empty name marks a file as open. Streams built from memory have no opener, so their bytes
// stay with whoever supplied them. Clearing the record makes a second close harmless.
void CloseFile(const VxGFileOpener* opener, VxGFile* f) {
  if (opener && f->name[0]) opener->close(opener->context, f);
  *f = VxGFile{};
}

// The new extension must bring its own dot: "wall.bmp" with ".tga" keeps a stem of 4 characters
// and becomes "wall.tga". A name without an extension is kept whole and extended, and a result too
// long for out is cut.
void ReplaceExtension(const char* name, const char* extension, char* out, uint32_t size) {
  const char* ext = ExtensionOf(name);
  int stem = int(*ext ? ext - name : std::strlen(name));
  std::snprintf(out, size, "%.*s%s", stem, name, extension);
}

}  // namespace

// ---- registry ------------------------------------------------------------------------------

int VxGraphicsFormatRegister(const VxGraphicsFormat* record) {
  // Growing may move the array, so format pointers handed out by the lookups must not be kept
  // across a registration. If it fails, the registry's pointer and count stay as they were.
  auto* grown = static_cast<VxGraphicsFormat*>(VxMemReallocate(
      g.registry.formats, uint32_t((g.registry.count + 1) * sizeof(VxGraphicsFormat)),
      "GraphicsFormats", __FILE__, __LINE__));
  if (!grown) return 0;
  g.registry.formats = grown;
  g.registry.formats[g.registry.count] = *record;
  // Guarantees a terminator even if the caller's extension fills the whole array, since the
  // lookups treat it as a string.
  g.registry.formats[g.registry.count].extension[sizeof record->extension - 1] = 0;
  ++g.registry.count;
  return 1;
}

// Format pointers obtained earlier are invalid after this. The emptied record lets registration
// start again from nothing.
int VxGraphicsFormatUnregisterAll() {
  if (g.registry.formats) VxMemFree(g.registry.formats);
  g.registry = GFileState::Registry{};
  return 1;
}

uint32_t VxGraphicsFormatCount() { return g.registry.count; }

const VxGraphicsFormat* VxGraphicsFormatGet(uint32_t index) {
  return index < g.registry.count ? &g.registry.formats[index] : nullptr;
}

// Takes the extension with or without its dot, so "tga" and ".tga" find the same format, and
// ignores case. The search runs from the oldest registration, so of two formats sharing an
// extension the earlier one is returned here.
const VxGraphicsFormat* VxGraphicsFormatFindByExtension(const char* extension) {
  char ext[20];
  std::snprintf(ext, sizeof ext, "%s%s", extension[0] == '.' ? "" : ".", extension);
  for (uint32_t i = 0; i < g.registry.count; ++i)
    if (!strcasecmp(g.registry.formats[i].extension, ext)) return &g.registry.formats[i];
  return nullptr;
}

int VxGraphicsFormatIsRegistered(const char* extension) {
  return VxGraphicsFormatFindByExtension(extension) ? 1 : 0;
}

int VxGraphicsFormatFindByContent(const uint8_t* data, uint32_t size,
                                  const VxGraphicsFormat** out) {
  // Testing before decrementing visits count - 1 down to 0 and skips an empty registry, which a
  // plain unsigned countdown could not do. Formats without a probe can't be found by content.
  for (uint32_t i = g.registry.count; i-- > 0;) {
    if (g.registry.formats[i].probe && g.registry.formats[i].probe(data, size)) {
      *out = &g.registry.formats[i];
      return 1;
    }
  }
  *out = nullptr;
  return 0;
}

// Matches the exact spelling of an extension first, then the mask spelling, in which the last
// letter becomes 'm': with ".tga" registered, "wall.tgm" finds that same format. The separate
// second pass keeps a format whose real extension ends in 'm' ahead of another format's mask name.
int VxGraphicsFormatFindForFile(const char* fileName, const VxGraphicsFormat** out) {
  const char* ext = ExtensionOf(fileName);
  *out = nullptr;
  if (!*ext) return 0;
  for (uint32_t i = g.registry.count; i-- > 0;) {
    if (!std::strcmp(g.registry.formats[i].extension, ext)) {
      *out = &g.registry.formats[i];
      return 1;
    }
  }
  for (uint32_t i = g.registry.count; i-- > 0;) {
    char mask[sizeof g.registry.formats[i].extension];
    std::memcpy(mask, g.registry.formats[i].extension, sizeof mask);
    size_t n = std::strlen(mask);
    // Below two characters there is no letter after the dot to replace.
    if (n < 2) continue;
    mask[n - 1] = 'm';
    if (!std::strcmp(mask, ext)) {
      *out = &g.registry.formats[i];
      return 1;
    }
  }
  return 0;
}

// The file name plays no part, so a file with a misleading extension still loads if a probe
// recognises its bytes. A recognised format without a loader fails with the same error code as
// unknown data.
int VxGraphicsFormatLoad(const uint8_t* data, uint32_t size, VxImage** out) {
  *out = nullptr;
  const VxGraphicsFormat* f;
  if (!VxGraphicsFormatFindByContent(data, size, &f) || !f->load) {
    VxErrorSetCode(vxERR_IMAGE_INVALID);
    return 0;
  }
  return f->load(data, size, out);
}

int VxGraphicsFormatSave(const char* fileName, VxImage* image, const VxByteWriter* writer) {
  const VxGraphicsFormat* f;
  if (!VxGraphicsFormatFindForFile(fileName, &f) || !f->save) return 0;
  return f->save(image, writer);
}

int VxGraphicsFormatSaveAs(const char* extension, VxImage* image, const VxByteWriter* writer) {
  const VxGraphicsFormat* f = VxGraphicsFormatFindByExtension(extension);
  if (!f || !f->save) return 0;
  return f->save(image, writer);
}

int VxGraphicsFormatLoad(VxStream* stream, VxImage** out) {
  *out = nullptr;
  VxByteBuffer bytes{};
  if (!VxStreamReadRest(stream, &bytes)) return 0;
  // The bytes are freed right after decoding, so a format's load function must not leave the image
  // pointing into them.
  int ok = VxGraphicsFormatLoad(bytes.data, bytes.size, out);
  VxByteBufferFree(&bytes);
  return ok;
}

// The stream's own name chooses the format, so a stream whose name has no known extension needs
// VxGraphicsFormatSaveAs instead.
int VxGraphicsFormatSave(VxStream* stream, VxImage* image) {
  if (!stream) return 0;
  char name[vxPATH_MAX];
  VxStreamGetName(stream, name);
  VxByteWriter w = VxStreamByteWriter(stream);
  return VxGraphicsFormatSave(name, image, &w);
}

int VxGraphicsFormatSaveAs(VxStream* stream, VxImage* image, const char* extension) {
  if (!stream) return 0;
  VxByteWriter w = VxStreamByteWriter(stream);
  return VxGraphicsFormatSaveAs(extension, image, &w);
}

// ---- levels --------------------------------------------------------------------------------

int VxImageLoadLevels(uint32_t count, const VxGraphicsData* files, VxImage** out) {
  *out = nullptr;
  if (!count || count > vxIMAGE_MAX_LEVELS) return 0;
  // Starts all null because the cleanup below walks the whole array, including the entries a
  // failed load never reached.
  VxImage* parts[vxIMAGE_MAX_LEVELS] = {};
  int ok = 1;
  for (uint32_t i = 0; i < count && ok; ++i)
    ok = VxGraphicsFormatLoad(files[i].data, files[i].size, &parts[i]);
  if (ok) *out = VxImageJoinLevels(count, parts);
  // The parts go on success as well, so the joined image has to hold its pixels independently of
  // them.
  for (auto& p : parts) VxImageDestroy(&p);
  return *out ? 1 : 0;
}

namespace {

// A one-level view of level i: same format, that level's size, the buffer shared.
VxImage* LevelView(VxImage* image, uint32_t i) {
  // Level 2 of a 256 by 128 image becomes a 64 by 32 view.
  uint32_t size = image->levels[i]->size;
  VxImage* view =
      VxImageCreateWithSizes(0, image->width >> i, image->height >> i, 1, &size, &image->format);
  if (!view) return nullptr;
  // The buffer made with the view is given up for the image's own level. The added reference
  // balances the one dropped when the view is destroyed, without which saving would release the
  // caller's pixels.
  VxPixelsRelease(&view->levels[0]);
  view->levels[0] = image->levels[i];
  VxPixelsAddRef(view->levels[0]);
  // Palettised levels mean nothing without the palette.
  if (image->palette)
    VxImageSetPalette(view, &image->paletteFormat, image->paletteCount, image->palette);
  return view;
}

// Writes the smaller of count and the image's level count, so asking for 8 levels of a 5-level
// image writes 5 and succeeds. A null extension means each name chooses its format. A failure
// stops at once and leaves the levels already written in place.
int SaveLevels(uint32_t count, const char* const* names, const VxByteWriter* writers,
               VxImage* image, const char* extension) {
  if (!image || (image->flags & vxIMAGE_PASS_THROUGH)) return 0;
  uint32_t n = count < image->levelCount ? count : image->levelCount;
  for (uint32_t i = 0; i < n; ++i) {
    VxImage* view = LevelView(image, i);
    if (!view) return 0;
    int ok = extension ? VxGraphicsFormatSaveAs(extension, view, &writers[i])
                       : VxGraphicsFormatSave(names[i], view, &writers[i]);
    VxImageDestroy(&view);
    if (!ok) return 0;
  }
  return 1;
}

}  // namespace

int VxImageSaveLevels(uint32_t count, const char* const* names, const VxByteWriter* writers,
                      VxImage* image) {
  return SaveLevels(count, names, writers, image, nullptr);
}

int VxImageSaveLevelsAs(uint32_t count, const VxByteWriter* writers, VxImage* image,
                        const char* extension) {
  return SaveLevels(count, nullptr, writers, image, extension);
}

int VxImageLoadLevels(uint32_t count, VxStream* const* streams, VxImage** out) {
  *out = nullptr;
  if (!count || count > vxIMAGE_MAX_LEVELS) return 0;
  VxByteBuffer bytes[vxIMAGE_MAX_LEVELS] = {};
  VxGraphicsData files[vxIMAGE_MAX_LEVELS] = {};
  int ok = 1;
  for (uint32_t i = 0; i < count && ok; ++i) {
    ok = VxStreamReadRest(streams[i], &bytes[i]);
    files[i] = {bytes[i].data, bytes[i].size};
  }
  if (ok) ok = VxImageLoadLevels(count, files, out);
  // Decoding is over by now, so the raw bytes can go whether it worked or not; entries never read
  // are still zero.
  for (auto& b : bytes) VxByteBufferFree(&b);
  return ok;
}

namespace {

int SaveLevelStreams(uint32_t count, VxStream* const* streams, VxImage* image,
                     const char* extension) {
  if (!image || (image->flags & vxIMAGE_PASS_THROUGH)) return 0;
  uint32_t n = count < image->levelCount ? count : image->levelCount;
  // The local arrays have room for vxIMAGE_MAX_LEVELS entries, whatever the image claims.
  if (n > vxIMAGE_MAX_LEVELS) n = vxIMAGE_MAX_LEVELS;
  char names[vxIMAGE_MAX_LEVELS][vxPATH_MAX];
  const char* namePointers[vxIMAGE_MAX_LEVELS];
  VxByteWriter writers[vxIMAGE_MAX_LEVELS];
  for (uint32_t i = 0; i < n; ++i) {
    // All streams are looked at before the first level is saved, so a null one among them fails
    // the call with nothing encoded.
    if (!streams[i]) return 0;
    VxStreamGetName(streams[i], names[i]);
    namePointers[i] = names[i];
    writers[i] = VxStreamByteWriter(streams[i]);
  }
  return extension ? VxImageSaveLevelsAs(n, writers, image, extension)
                   : VxImageSaveLevels(n, namePointers, writers, image);
}

}  // namespace

int VxImageSaveLevels(uint32_t count, VxStream* const* streams, VxImage* image) {
  return SaveLevelStreams(count, streams, image, nullptr);
}

int VxImageSaveLevelsAs(uint32_t count, VxStream* const* streams, VxImage* image,
                        const char* extension) {
  return SaveLevelStreams(count, streams, image, extension);
}

// ---- file names ----------------------------------------------------------------------------

int VxGFileMakeNumberedName(const char* name, int number, char* out, uint32_t outSize) {
  return VxStringMakeNumberedName(name, number, out, outSize);
}

int VxGFileMakeMaskName(char* name) { return VxStringMakeMaskName(name); }

// ---- level and mask files ------------------------------------------------------------------

namespace {

// Reads the whole file into memory and closes the stream at once, so an open VxGFile holds a heap
// buffer and no file handle.
int StreamFileOpen(void*, const char* name, VxGFile* out) {
  *out = VxGFile{};
  // Refuses a name that would not fit, because the stored name is later used to derive the level
  // and mask names and a cut one would point elsewhere.
  if (std::strlen(name) >= sizeof out->name) return 0;
  VxStream* s = VxStreamOpen(vxSTREAM_FILENAME, vxSTREAM_READ, const_cast<char*>(name));
  if (!s) return 0;
  VxByteBuffer bytes{};
  int ok = VxStreamReadRest(s, &bytes);
  VxStreamClose(s, nullptr);
  if (!ok) return 0;
  std::snprintf(out->name, sizeof out->name, "%s", name);
  out->bytes = {bytes.data, bytes.size};
  // Ownership of the buffer sits in handle; bytes is only the view that decoders read.
  out->handle = bytes.data;
  return 1;
}

void StreamFileClose(void*, VxGFile* file) {
  if (file->handle) VxMemFree(file->handle);
  file->handle = nullptr;
  file->bytes = {};
}

const VxGFileOpener kStreamOpener = {nullptr, StreamFileOpen, StreamFileClose};

}  // namespace

const VxGFileOpener* VxGFileStreamOpener() { return &kStreamOpener; }

int VxGFileDataStreamOpen(const char* name, uint32_t flags, VxGFileDataStream** out) {
  return VxGFileDataStreamOpen(&kStreamOpener, name, flags, out);
}

// Opens are not counted: a repeated call changes nothing, and a single close ends the system.
int VxGFileDataStreamSystemOpen() {
  if (g.streamPool) return 1;
  g.streamPool = VX_MEM_MANAGER_CREATE(sizeof(VxGFileDataStream), 2, "VxGFileDataStream");
  return g.streamPool ? 1 : 0;
}

// Destroy the remaining data streams first, since their records live in this pool.
int VxGFileDataStreamSystemClose() {
  if (g.streamPool) VxMemManagerDestroy(g.streamPool);
  g.streamPool = nullptr;
  return 1;
}

// Swaps in each registered extension, newest first, until one opens. The extension in name gets no
// preference: "wall.bmp" opens "wall.tga" if that file exists and its format was registered later.
int VxGFileOpenAnyFormat(const VxGFileOpener* opener, const char* name, VxGFile* out) {
  *out = VxGFile{};
  for (uint32_t i = g.registry.count; i-- > 0;) {
    char candidate[260];
    ReplaceExtension(name, g.registry.formats[i].extension, candidate, sizeof candidate);
    VxGFile f{};
    if (opener->open(opener->context, candidate, &f)) {
      // An opener may leave the name empty, but CloseFile would then take the file for closed, and
      // the level and mask names are built from it.
      if (!f.name[0]) std::snprintf(f.name, sizeof f.name, "%s", candidate);
      *out = f;
      return 1;
    }
  }
  return 0;
}

// On entry *count is the number wanted, on return the number opened, and out needs room for the
// former. Level 0 may have any format; later levels take numbered forms of the name found. The
// first gap ends the series without an error: wanting 4 with only levels 0 and 1 present returns 1
// with *count 2.
int VxGFileOpenLevelFiles(const VxGFileOpener* opener, const char* name, VxGFile* out,
                          uint32_t* count) {
  uint32_t want = *count > vxIMAGE_MAX_LEVELS ? vxIMAGE_MAX_LEVELS : *count;
  *count = 0;
  if (!want || !VxGFileOpenAnyFormat(opener, name, &out[0])) return 0;
  *count = 1;
  for (uint32_t i = 1; i < want; ++i) {
    char numbered[260];
    VxGFile f{};
    if (!VxGFileMakeNumberedName(out[0].name, int(i), numbered, sizeof numbered) ||
        !opener->open(opener->context, numbered, &f))
      break;
    if (!f.name[0]) std::snprintf(f.name, sizeof f.name, "%s", numbered);
    out[i] = f;
    *count = i + 1;
  }
  return 1;
}

namespace {

VxGFileDataStream* NewStream() {
  if (!g.streamPool) return nullptr;
  auto* s = static_cast<VxGFileDataStream*>(VxMemManagerAllocate(g.streamPool));
  // Cleared memory gives a null opener, zero counts and empty names, which CloseFile relies on.
  if (s) std::memset(s, 0, sizeof *s);
  return s;
}

}  // namespace

// Opens the images, then one mask an image if asked, and hands them all to a new stream. Until
// that hand-over the local arrays own the files, so each failure path closes what was opened so
// far.
int VxGFileDataStreamOpen(const VxGFileOpener* opener, const char* name, uint32_t flags,
                          VxGFileDataStream** out) {
  *out = nullptr;
  VxGFile images[vxIMAGE_MAX_LEVELS] = {}, masks[vxIMAGE_MAX_LEVELS] = {};
  uint32_t count = (flags & vxGFILE_LEVELS) ? vxIMAGE_MAX_LEVELS : 1;
  if (!VxGFileOpenLevelFiles(opener, name, images, &count)) return 0;
  uint32_t maskCount = 0;
  const VxGraphicsFormat* f;
  // Masks are looked for only when the format of level 0 is known and its flag is zero.
  if ((flags & vxGFILE_MASKS) && VxGraphicsFormatFindForFile(images[0].name, &f) && !f->flag) {
    for (uint32_t i = 0; i < count; ++i) {
      char maskName[260];
      std::snprintf(maskName, sizeof maskName, "%s", images[i].name);
      VxGFileMakeMaskName(maskName);
      VxGFile m{};
      if (!opener->open(opener->context, maskName, &m)) {
        // Masks are all or nothing. A missing first mask means an image without any, while a gap
        // further on fails the whole open, so maskCount ends as either 0 or count.
        if (i == 0) break;  // no masks at all
        for (uint32_t k = 0; k < count; ++k) CloseFile(opener, &images[k]);
        for (uint32_t k = 0; k < maskCount; ++k) CloseFile(opener, &masks[k]);
        return 0;
      }
      if (!m.name[0]) std::snprintf(m.name, sizeof m.name, "%s", maskName);
      masks[maskCount++] = m;
    }
  }
  VxGFileDataStream* s = NewStream();
  if (!s) {
    for (uint32_t k = 0; k < count; ++k) CloseFile(opener, &images[k]);
    for (uint32_t k = 0; k < maskCount; ++k) CloseFile(opener, &masks[k]);
    return 0;
  }
  // Only the pointer is kept, so the opener and its context must outlive the stream, which closes
  // its files through them.
  s->opener = opener;
  s->imageCount = count;
  s->maskCount = maskCount;
  // From here the stream owns the files; the local copies must not be closed.
  std::memcpy(s->images, images, sizeof images);
  std::memcpy(s->masks, masks, sizeof masks);
  *out = s;
  return 1;
}

// Wraps files already in memory. The opener stays null, so destroying the stream doesn't close
// them, and the caller keeps their bytes valid for as long as the stream may be decoded. masks is
// either null or has count entries.
int VxGFileDataStreamCreate(const VxGFile* images, const VxGFile* masks, uint32_t count,
                            VxGFileDataStream** out) {
  *out = nullptr;
  if (!count || count > vxIMAGE_MAX_LEVELS) return 0;
  VxGFileDataStream* s = NewStream();
  if (!s) return 0;
  s->imageCount = count;
  for (uint32_t i = 0; i < count; ++i) s->images[i] = images[i];
  if (masks) {
    s->maskCount = count;
    for (uint32_t i = 0; i < count; ++i) s->masks[i] = masks[i];
  }
  *out = s;
  return 1;
}

// Decodes anew from the held bytes at each call, and the image returned belongs to the caller.
int VxGFileDataStreamLoadImage(VxGFileDataStream* stream, VxImage** out) {
  *out = nullptr;
  VxGraphicsData files[vxIMAGE_MAX_LEVELS];
  for (uint32_t i = 0; i < stream->imageCount; ++i) files[i] = stream->images[i].bytes;
  VxImage* image;
  if (!VxImageLoadLevels(stream->imageCount, files, &image)) return 0;
  if (stream->maskCount) {
    for (uint32_t i = 0; i < stream->maskCount; ++i) files[i] = stream->masks[i].bytes;
    VxImage* mask;
    if (!VxImageLoadLevels(stream->maskCount, files, &mask)) {
      // A mask that can't be decoded is reported but not fatal; the image is returned without the
      // merge.
      VxErrorReport("Unable to create alpha chnnel image");
    } else {
      mask->format.alphaMask = 0;  // its blue channel or index supplies the alpha
      VxImageMergeMask(image, mask);
      VxImageDestroy(&mask);
    }
  }
  *out = image;
  return 1;
}

// Accepts null and clears the caller's pointer. The files are closed before the record returns to
// the pool, because the opener and the file records are stored in it.
int VxGFileDataStreamDestroy(VxGFileDataStream** stream) {
  if (!stream || !*stream) return 1;
  VxGFileDataStream* s = *stream;
  *stream = nullptr;
  for (uint32_t i = 0; i < s->imageCount; ++i) CloseFile(s->opener, &s->images[i]);
  for (uint32_t i = 0; i < s->maskCount; ++i) CloseFile(s->opener, &s->masks[i]);
  if (g.streamPool) VxMemManagerFree(g.streamPool, s);
  return 1;
}
