/*
 * Builds, caches and evaluates float tables sampled from a curve drawn in an image. Vx2DFuncLoad
 * first looks for a cache in the writable folder, then beside the image, and on a miss decodes the
 * image with Vx2DFuncFromImage and writes a new cache. Both ways of reading a cache end in
 * Vx2DFuncReadCacheStream, which checks the announced count before it allocates. Table records
 * come from one shared pool, so Vx2DFuncSystemOpen has to run before a table can be made, and
 * tables have to be released before Vx2DFuncSystemClose.
 */
#include "engine/toolkits/effects/vx2dfunc.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/vxbytes.h"
#include "engine/core/vxcommon.h"
#include "engine/core/vxfile.h"
#include "engine/core/vxlowfile.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxpath.h"
#include "engine/core/vxstream.h"
#include "engine/graphics/vxgfile.h"
#include "engine/graphics/vximage.h"
#include "platform/files.h"
#include "platform/system.h"

namespace {

// The pool is null whenever the system is closed, and the functions that make or release tables
// test the pool rather than the flag.
struct State {
  int opened = 0;
  VxMemManager* pool = nullptr;
} g;

constexpr uint32_t kHeaderBytes = 4;

bool Separator(char c) { return c == '\\' || c == '/'; }

// The name with the extension of its last component replaced by "2df"; "" without one.
std::string CacheNameOf(const std::string& name) {
  size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) return {};
  // A dot in a folder name is no extension: "maps.v2\curve" has a separator after its last dot and
  // gives "", while "fx\glow.bmp" gives "fx\glow.2df".
  for (size_t i = dot + 1; i < name.size(); ++i)
    if (Separator(name[i])) return {};
  return name.substr(0, dot + 1) + "2df";
}

// The table comes back with tag and count set but its samples unset; the caller fills all count +
// 1 values before handing it on.
Vx2DFunc* NewTable(uint32_t count) {
  if (!g.pool || count == 0 || count > vx2DFUNC_MAX_COUNT) return nullptr;
  auto* t = static_cast<Vx2DFunc*>(VxMemManagerAllocate(g.pool));
  if (!t) return nullptr;
  std::memcpy(t->tag, "Jx%F", 4);
  t->count = count;
  // The extra slot lets the interpolation read values[i + 1] for the last sample too. With count
  // at most 2^20 the byte size is at most 4194308, so the 32-bit product cannot wrap.
  t->values =
      static_cast<float*>(VX_MEM_ALLOCATE((count + 1) * uint32_t(sizeof(float)), "2D func values"));
  if (!t->values) {
    VxMemManagerFree(g.pool, t);
    return nullptr;
  }
  return t;
}

bool Usable(const Vx2DFunc* t) {
  return t && std::memcmp(t->tag, "Jx%F", 4) == 0 && t->count > 0 && t->values;
}

// ---- where caches live ---------------------------------------------------------------------

// The cache's name in the writable folder: its title and a hash of the image's full name, so
// that images of one name in different folders keep caches of their own.
std::string WritableCachePath(const std::string& key, const std::string& cacheName, bool make) {
  // Lookups pass make as false and a write passes true. An empty result means there is no such
  // place, and the callers skip it.
  std::string folder = plat::WritableFolder(make);
  if (folder.empty()) return {};
  // This is the 32-bit FNV-1a hash, taken over the folded characters of the key.
  uint32_t h = 2166136261u;
  for (char c : key) {
    // Slashes and ASCII case are folded first, so "fx/a.bmp" and "FX\A.BMP" share one cache.
    char k = Separator(c) ? '\\' : (c >= 'a' && c <= 'z') ? char(c - 32) : c;
    h = (h ^ uint8_t(k)) * 16777619u;
  }
  size_t start = cacheName.find_last_of("\\/");
  std::string title = cacheName.substr(start == std::string::npos ? 0 : start + 1);
  // The name must come from CacheNameOf, which guarantees the four characters cut here.
  title = title.substr(0, title.size() - 4);  // without ".2df"
  // A dash, eight hex digits, ".2df" and the terminator take 14 bytes.
  char hash[16];
  std::snprintf(hash, sizeof hash, "-%08x.2df", h);
  std::string path = plat::SystemToEnginePath(folder) + "\\" + title + hash;
  // A path of exactly vxPATH_MAX characters would leave no room for its terminator, so it is
  // refused as well.
  return path.size() < size_t(vxPATH_MAX) ? path : std::string();
}

// A present file's last write time in whole seconds.
bool WriteTime(const std::string& path, int64_t* seconds) {
  // Only an existing file opens here, so Vx2DFuncLoad also uses a false result as its test for a
  // missing file.
  VxLowFile* f = VxLowFileOpen(path.c_str(), plat::kFileAccessRead, plat::kFileShareRead, 0,
                               int32_t(plat::FileCreation::kOpenExisting));
  if (!f) return false;
  plat::FileTime written;
  bool ok = VxLowFileGetTimes(f, nullptr, nullptr, &written) != 0;
  VxLowFileClose(f);
  if (ok) *seconds = written.seconds;
  return ok;
}

// Reads a cache of a full path (beside the image, or in the writable folder) through a
// memory copy of the file, bounded before anything is allocated.
Vx2DFunc* ReadCachePath(const std::string& path, const char* shownName) {
  VxLowFile* f = VxLowFileOpen(path.c_str(), plat::kFileAccessRead, plat::kFileShareRead, 0,
                               int32_t(plat::FileCreation::kOpenExisting));
  if (!f) {
    VxErrorReport("cant open %s", shownName);
    return nullptr;
  }
  int64_t size = VxLowFileGetSize(f);
  // The limit is 4 + 1048576 * 4 = 4194308 bytes, so a size that passes the test below also fits
  // the 32-bit n.
  constexpr int64_t kLargest = kHeaderBytes + int64_t(vx2DFUNC_MAX_COUNT) * 4;
  if (size < 0 || size > kLargest) {
    VxLowFileClose(f);
    VxErrorReport("2D func: cache %s has %lld bytes, more than a table can hold", shownName,
                  (long long)size);
    return nullptr;
  }
  uint32_t n = uint32_t(size);
  // An empty file still gets one byte, which keeps a null pointer meaning a failed allocation. Its
  // zero size is then turned down by Vx2DFuncReadCacheStream with a message.
  auto* bytes = static_cast<uint8_t*>(VX_MEM_ALLOCATE(n ? n : 1, "2D func cache bytes"));
  uint32_t got = 0;
  bool ok = bytes && (n == 0 || (VxLowFileRead(f, bytes, n, &got) && got == n));
  VxLowFileClose(f);
  Vx2DFunc* t = nullptr;
  if (ok) {
    VxStreamMemory memory{bytes, n};
    if (VxStream* s = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_READ, &memory)) {
      t = Vx2DFuncReadCacheStream(s, n, shownName);
      VxStreamClose(s, nullptr);
    }
  } else {
    VxErrorReport("cant open %s", shownName);
  }
  // The table holds its own copy of the samples, so the file bytes can go whether or not the parse
  // succeeded.
  if (bytes) VxMemFree(bytes);
  return t;
}

// With report false a failure stays silent, which lets Vx2DFuncLoad try its second folder before
// it complains.
int WriteCachePath(const Vx2DFunc* t, const char* path, bool report) {
  if (!Usable(t)) return 0;
  VxStream* s = VxStreamOpen(vxSTREAM_FILENAME, vxSTREAM_WRITE, const_cast<char*>(path));
  if (!s) {
    if (report) VxErrorReport("cant create %s (remove READ-ONLY attr)", path);
    return 0;
  }
  uint8_t word[4];
  // The count and the samples' bit patterns go through VxStoreU32, the counterpart of the
  // VxLoadU32 used for reading. The repeated last value is not stored: a table of 3 samples makes
  // a file of 4 + 12 = 16 bytes.
  VxStoreU32(word, t->count);
  bool ok = VxStreamWrite(s, word, 4) != 0;
  for (uint32_t i = 0; ok && i < t->count; ++i) {
    uint32_t bits;
    std::memcpy(&bits, &t->values[i], 4);
    VxStoreU32(word, bits);
    ok = VxStreamWrite(s, word, 4) != 0;
  }
  VxStreamClose(s, nullptr);
  if (!ok && report) VxErrorReport("cant create %s (remove READ-ONLY attr)", path);
  return ok ? 1 : 0;
}

}  // namespace

int Vx2DFuncSystemOpen() {
  if (g.opened) return 1;
  g.pool = VX_MEM_MANAGER_CREATE(sizeof(Vx2DFunc), 8, "2D Funcs");
  if (!g.pool) return 0;
  g.opened = 1;
  return 1;
}

// Once the pool is gone Vx2DFuncRelease answers 0 and frees nothing, so this comes after the last
// release.
int Vx2DFuncSystemClose() {
  if (!g.opened) return 1;
  g.opened = 0;
  VxMemManagerDestroy(g.pool);
  g.pool = nullptr;
  return 1;
}

int Vx2DFuncRelease(Vx2DFunc* t) {
  if (!t || !g.pool) return 0;
  if (t->values) VxMemFree(t->values);
  t->values = nullptr;
  // Clearing the tag before the record goes back makes it fail the check in Usable.
  std::memset(t->tag, 0, 4);
  VxMemManagerFree(g.pool, t);
  return 1;
}

float Vx2DFuncGetValue(const Vx2DFunc* t, float x) {
  if (!Usable(t)) return 0.0f;
  // Also catches NaN: the comparisons fail and the lowest sample answers.
  if (!(x > 0.0f)) return t->values[0];
  if (x >= 1.0f) return t->values[t->count];
  // With count 4 and x = 0.3, p is 1.2, so the result lies 0.2 of the way from values[1] to
  // values[2].
  float p = float(t->count) * x;
  uint32_t i = uint32_t(p);
  // Keeps i + 1 inside the count + 1 values, whatever the product rounds to.
  if (i >= t->count) return t->values[t->count];
  return t->values[i] + (t->values[i + 1] - t->values[i]) * (p - float(i));
}

Vx2DFunc* Vx2DFuncReadCacheStream(VxStream* s, uint32_t size, const char* name) {
  if (!s || !g.pool) return nullptr;
  if (!name) name = "";
  uint8_t word[4];
  VxByteReader r = VxStreamByteReader(s);
  if (size < kHeaderBytes || !r.read(r.context, word, 4)) {
    VxErrorReport("2D func: cache %s is shorter than its count", name);
    return nullptr;
  }
  uint32_t count = VxLoadU32(word);
  // Dividing the size instead of multiplying the count avoids an overflow with a huge count. A
  // size of 16 leaves room for (16 - 4) / 4 = 3 samples; bytes beyond the announced samples are
  // ignored.
  if (count == 0 || count > vx2DFUNC_MAX_COUNT || count > (size - kHeaderBytes) / 4) {
    VxErrorReport("2D func: cache %s announces %u samples in %u bytes", name, count, size);
    return nullptr;
  }
  Vx2DFunc* t = NewTable(count);
  if (!t) return nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    // The stream may end before the size it was said to have, so each read is checked and a partly
    // filled table is released.
    if (!r.read(r.context, word, 4)) {
      VxErrorReport("2D func: cache %s is cut short", name);
      Vx2DFuncRelease(t);
      return nullptr;
    }
    uint32_t bits = VxLoadU32(word);
    std::memcpy(&t->values[i], &bits, 4);
  }
  // The repeated value makes the last cell flat: from x = (count - 1) / count up to 1 the answer
  // is the last sample.
  t->values[count] = t->values[count - 1];
  return t;
}

Vx2DFunc* Vx2DFuncReadCache(const char* name) {
  if (!name || !g.pool) return nullptr;
  char path[vxPATH_MAX];
  if (!VxPathFindFile(name, path)) {
    VxErrorReport("cant open %s", name);
    return nullptr;
  }
  // The file is opened by the path the search found, while messages show the name that was asked
  // for.
  return ReadCachePath(path, name);
}

int Vx2DFuncWriteCache(const Vx2DFunc* t, const char* name) {
  if (!name) return 0;
  return WriteCachePath(t, name, true);
}

Vx2DFunc* Vx2DFuncFromImage(const char* name) {
  if (!name || !g.pool) return nullptr;
  VxStream* s = VxStreamOpen(vxSTREAM_FILENAME, vxSTREAM_READ, const_cast<char*>(name));
  if (!s) {
    VxErrorReport("cant open %s", name);
    return nullptr;
  }
  VxImage* image = nullptr;
  int loaded = VxImageLoadLevels(1, &s, &image);
  VxStreamClose(s, nullptr);
  if (!loaded || !image) {
    VxErrorReport("Cant read image from stream");
    return nullptr;
  }
  uint32_t w = image->width, h = image->height;
  const VxPixels* level = image->levels[0];
  if (image->format.bitsPerPixel != 24) {
    VxErrorReport("Image should be 24 bpp");
    VxImageDestroy(&image);
    return nullptr;
  }
  // The product is taken in 64 bits so that large dimensions cannot wrap and pass the test. The
  // sampling loop relies on this bound, since it indexes the pixels without further checks.
  if (w == 0 || h == 0 || !level || uint64_t(level->size) < uint64_t(w) * h * 3) {
    VxErrorReport("2D func: image %s has no pixels to sample", name);
    VxImageDestroy(&image);
    return nullptr;
  }
  Vx2DFunc* t = NewTable(w);
  if (!t) {
    VxImageDestroy(&image);
    return nullptr;
  }
  const uint8_t* px = level->data;
  for (uint32_t c = 0; c < w; ++c) {
    // Scans the column from row 0 down to the first pixel whose first byte is not zero; the other
    // two bytes are not looked at.
    uint32_t y = 0;
    while (y < h && px[(uint64_t(y) * w + c) * 3] == 0) ++y;
    bool marked = y < h;
    if (h == 1) {
      // One row is both the top and the bottom: a mark is the top.
      t->values[c] = marked ? 1.0f : 0.0f;
    } else {
      if (!marked) y = h - 1;
      // In an image 5 rows high a mark in row 0 gives 1, in row 1 gives 3 / 4 = 0.75, and an
      // unmarked column counts as the bottom row and gives 0.
      t->values[c] = float(h - 1 - y) / float(h - 1);
    }
  }
  t->values[w] = t->values[w - 1];
  VxImageDestroy(&image);
  return t;
}

Vx2DFunc* Vx2DFuncLoad(const char* name) {
  if (!name || !g.pool) return nullptr;
  std::string cacheName = CacheNameOf(name);
  if (cacheName.empty()) return nullptr;

  char found[vxPATH_MAX];
  bool hasImage = VxPathFindFile(name, found) == 1;
  std::string imagePath = hasImage ? found : "";
  // Beside the image; without the image, wherever the search finds the cache.
  std::string beside;
  if (hasImage)
    beside = CacheNameOf(imagePath);
  else if (VxPathFindFile(cacheName.c_str(), found))
    beside = found;
  std::string writable =
      WritableCachePath(hasImage ? imagePath : std::string(name), cacheName, false);

  int64_t imageTime = 0;
  // An image whose time cannot be read is treated as absent, so a cache of whatever age is then
  // accepted.
  if (hasImage && !WriteTime(imagePath, &imageTime)) hasImage = false;
  // The writable folder's copy is read first; a cache is used when it is not older than the
  // image (whole seconds), or whenever there is no image.
  for (const std::string& path : {writable, beside}) {
    int64_t cacheTime = 0;
    if (path.empty() || !WriteTime(path, &cacheTime)) continue;
    if (hasImage && cacheTime < imageTime) continue;
    // A cache that fails to parse does not end the load; the next place is tried, and after that
    // the image itself.
    if (Vx2DFunc* t = ReadCachePath(path, cacheName.c_str())) return t;
  }
  if (!hasImage) {
    VxErrorReport("cant open %s", name);
    return nullptr;
  }
  Vx2DFunc* t = Vx2DFuncFromImage(name);
  if (!t) return nullptr;
  // Beside the image when its folder takes it (and no writable folder is forced), else in
  // the writable folder. A failed write leaves the table usable.
  bool written = !plat::HomeIsSet() && !beside.empty() && WriteCachePath(t, beside.c_str(), false);
  if (!written) {
    // The key is the same full image path as in the lookup above, so the next load arrives at the
    // same hashed name.
    std::string target = WritableCachePath(imagePath, cacheName, true);
    if (target.empty() || !WriteCachePath(t, target.c_str(), false))
      VxErrorReport("cant create %s (remove READ-ONLY attr)", cacheName.c_str());
  }
  return t;
}
