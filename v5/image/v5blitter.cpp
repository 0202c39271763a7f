#include "v5/image/v5blitter.h"

#include <algorithm>
#include <cstring>

#include "v5/core/v5client.h"
#include "v5/core/v5unknown.h"

namespace {

enum Channel { kRed, kGreen, kBlue, kAlpha };

// Per channel (red, green, blue, alpha): the channel's bits in the pixel value, and the left
// shift that brings its top bit to bit 31. A mask of 0 means the format lacks the channel.
struct V5ChannelLayout {
  uint32_t mask[4];
  uint32_t shift[4];

  bool HasAlpha() const { return mask[kAlpha] != 0; }
  // A channel of the pixel placed at the top of 32 bits.
  uint32_t Top(uint32_t pixel, int c) const { return (pixel & mask[c]) << shift[c]; }
  // A channel placed at the top of 32 bits, moved into this layout.
  uint32_t Place(uint32_t top, int c) const { return (top >> shift[c]) & mask[c]; }
};

constexpr V5ChannelLayout k565 = {{0xF800, 0x07E0, 0x001F, 0}, {16, 21, 27, 0}};
constexpr V5ChannelLayout k1555 = {{0x7C00, 0x03E0, 0x001F, 0x8000}, {17, 22, 27, 16}};
constexpr V5ChannelLayout k555 = {{0x7C00, 0x03E0, 0x001F, 0}, {17, 22, 27, 0}};
constexpr V5ChannelLayout k4444 = {{0x0F00, 0x00F0, 0x000F, 0xF000}, {20, 24, 28, 16}};
constexpr V5ChannelLayout k444 = {{0x0F00, 0x00F0, 0x000F, 0}, {20, 24, 28, 0}};
constexpr V5ChannelLayout k888 = {{0xFF0000, 0x00FF00, 0x0000FF, 0}, {8, 16, 24, 0}};
constexpr V5ChannelLayout k8888 = {{0xFF0000, 0x00FF00, 0x0000FF, 0xFF000000}, {8, 16, 24, 0}};

// The working format's layout, the one colours are given in.
constexpr const V5ChannelLayout& kWorking = k8888;

const V5ChannelLayout* LayoutOf(V5RasterFormat format) {
  bool alpha = (format & V5_RASTER_FORMAT_ALPHA) != 0;
  switch (V5RasterFormatDepth(format)) {
    case 16:
      switch (V5RasterFormatLayout(format)) {
        case 1:
          return &k565;
        case 2:
          return alpha ? &k1555 : &k555;
        case 3:
          return alpha ? &k4444 : &k444;
        default:
          return nullptr;
      }
    case 24:
      return &k888;
    case 32:
      return alpha ? &k8888 : &k888;
    default:
      return nullptr;
  }
}

// Moves one pixel between layouts. A source alpha dropped by the destination decides
// transparency instead: alpha below half gives 0, and an opaque pixel that would come out
// as 0 becomes 1, so that 0 stays reserved for transparent pixels.
uint32_t ChannelMove(uint32_t pixel, const V5ChannelLayout& from, const V5ChannelLayout& to) {
  uint32_t out = 0;
  for (int c = kRed; c <= kAlpha; ++c) out |= to.Place(from.Top(pixel, c), c);
  if (from.HasAlpha() && !to.HasAlpha()) {
    if ((from.Top(pixel, kAlpha) & 0x80000000u) == 0) return 0;
    if (out == 0) return 1;
  }
  return out;
}

uint32_t Load(const uint8_t* p, uint32_t bytes) {
  if (bytes == 2) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void Store(uint8_t* p, uint32_t bytes, uint32_t value) {
  if (bytes == 2) {
    uint16_t v = static_cast<uint16_t>(value);
    std::memcpy(p, &v, 2);
  } else {
    std::memcpy(p, &value, 4);
  }
}

uint32_t Depth(IVxRaster* raster) { return V5RasterFormatDepth(raster->GetFormat()); }

bool SameSize(IVxRaster* a, IVxRaster* b) {
  return a->GetWidth() == b->GetWidth() && a->GetHeight() == b->GetHeight();
}

IVxRaster* PaletteOf(IVxRaster* raster) {
  uintptr_t palette = 0;
  if (raster->GetProperty(V5_RASTER_PROP_PALETTE, &palette) < 0) return nullptr;
  return reinterpret_cast<IVxRaster*>(palette);
}

// A raw copy needs the same rows on both sides.
V5Result CheckRaw(IVxRaster* destination, IVxRaster* source) {
  if (!SameSize(destination, source)) return V5_E_BLIT_SIZE;
  if (Depth(destination) != Depth(source)) return V5_E_BLIT_FORMAT;
  return 0;
}

V5Result RawCopy(IVxRaster* destination, IVxRaster* source) {
  V5RasterLock d(destination, V5_RASTER_LOCK_WRITE);
  if (d.result() < 0) return d.result();
  V5RasterLock s(source, V5_RASTER_LOCK_READ);
  if (s.result() < 0) return s.result();
  size_t row = static_cast<size_t>(V5RasterRowBytes(Depth(destination), destination->GetWidth()));
  for (uint32_t y = 0, h = destination->GetHeight(); y < h; ++y)
    std::memmove(d.Row(y), s.Row(y), row);
  return 0;
}

// 16 or 32 bits into 16 or 32 bits, pixel by pixel through the layouts. For the first step
// towards 24 bits the working-format alpha is made to say what the source means: opaque for
// a source without alpha, and for a set one-bit alpha, instead of the 0 and 0x80 that the
// second step would take for transparent (and so turn every pixel black).
template <bool kTowards24>
V5Result ChannelRuleOf(IVxRaster* destination, IVxRaster* source) {
  const V5ChannelLayout* from = LayoutOf(source->GetFormat());
  const V5ChannelLayout* to = LayoutOf(destination->GetFormat());
  if (!from || !to) return V5_E_BLIT_FORMAT;
  V5RasterLock d(destination, V5_RASTER_LOCK_WRITE);
  if (d.result() < 0) return d.result();
  V5RasterLock s(source, V5_RASTER_LOCK_READ);
  if (s.result() < 0) return s.result();
  uint32_t sb = Depth(source) / 8, db = Depth(destination) / 8;
  uint32_t w = destination->GetWidth();
  uint32_t alphaMask = from->mask[kAlpha];
  bool opaque = alphaMask == 0, oneBitAlpha = alphaMask && (alphaMask & (alphaMask - 1)) == 0;
  for (uint32_t y = 0, h = destination->GetHeight(); y < h; ++y) {
    const uint8_t* sp = s.Row(y);
    uint8_t* dp = d.Row(y);
    for (uint32_t x = 0; x < w; ++x, sp += sb, dp += db) {
      uint32_t v = ChannelMove(Load(sp, sb), *from, *to);
      if (kTowards24 && (opaque || (oneBitAlpha && (v & 0x80000000u)))) v |= 0xFF000000u;
      Store(dp, db, v);
    }
  }
  return 0;
}

V5Result ChannelRule(IVxRaster* destination, IVxRaster* source) {
  return ChannelRuleOf<false>(destination, source);
}
V5Result ChannelRuleTowards24(IVxRaster* destination, IVxRaster* source) {
  return ChannelRuleOf<true>(destination, source);
}

// 24-bit bytes red, green, blue into a 16- or 32-bit layout, opaque.
V5Result BytesToLayout(IVxRaster* destination, IVxRaster* source) {
  const V5ChannelLayout* to = LayoutOf(destination->GetFormat());
  if (!to) return V5_E_BLIT_FORMAT;
  V5RasterLock d(destination, V5_RASTER_LOCK_WRITE);
  if (d.result() < 0) return d.result();
  V5RasterLock s(source, V5_RASTER_LOCK_READ);
  if (s.result() < 0) return s.result();
  uint32_t db = Depth(destination) / 8;
  uint32_t w = destination->GetWidth();
  for (uint32_t y = 0, h = destination->GetHeight(); y < h; ++y) {
    const uint8_t* sp = s.Row(y);
    uint8_t* dp = d.Row(y);
    for (uint32_t x = 0; x < w; ++x, sp += 3, dp += db) {
      uint32_t v = to->Place(uint32_t(sp[0]) << 24, kRed) |
                   to->Place(uint32_t(sp[1]) << 24, kGreen) |
                   to->Place(uint32_t(sp[2]) << 24, kBlue) | to->mask[kAlpha];
      Store(dp, db, v);
    }
  }
  return 0;
}

// 32 bits into the bytes red, green, blue. Transparent pixels (alpha of half or less) become
// black, and black pixels become 0, 1, 0 so that black stays reserved for transparency.
V5Result ThirtyTwoTo24(IVxRaster* destination, IVxRaster* source) {
  const V5ChannelLayout* from = LayoutOf(source->GetFormat());
  if (!from || Depth(source) != 32) return V5_E_BLIT_FORMAT;
  V5RasterLock d(destination, V5_RASTER_LOCK_WRITE);
  if (d.result() < 0) return d.result();
  V5RasterLock s(source, V5_RASTER_LOCK_READ);
  if (s.result() < 0) return s.result();
  uint32_t w = destination->GetWidth();
  bool alpha = from->HasAlpha();
  for (uint32_t y = 0, h = destination->GetHeight(); y < h; ++y) {
    const uint8_t* sp = s.Row(y);
    uint8_t* dp = d.Row(y);
    for (uint32_t x = 0; x < w; ++x, sp += 4, dp += 3) {
      uint32_t p = Load(sp, 4);
      if (alpha && from->Top(p, kAlpha) <= 0x80000000u) {
        dp[0] = dp[1] = dp[2] = 0;
      } else if (p == 0) {
        dp[0] = 0;
        dp[1] = 1;
        dp[2] = 0;
      } else {
        dp[0] = static_cast<uint8_t>(from->Top(p, kRed) >> 24);
        dp[1] = static_cast<uint8_t>(from->Top(p, kGreen) >> 24);
        dp[2] = static_cast<uint8_t>(from->Top(p, kBlue) >> 24);
      }
    }
  }
  return 0;
}

V5Result ConvertRasters(IVxRaster* destination, IVxRaster* source);

// An 8-bit source through its palette, converted first into the destination's format.
// Indices beyond the palette give 0 (transparent).
V5Result PaletteExpand(IVxRaster* destination, IVxRaster* source) {
  uint32_t db = Depth(destination) / 8;
  if (db != 2 && db != 4) return V5_E_FAIL;
  IVxRaster* palette = PaletteOf(source);
  if (!palette) return V5_E_BLIT_PALETTE;
  uint32_t entries = palette->GetWidth();
  IVxRaster* converted = nullptr;
  V5Result r = V5RasterNew(entries, 1, destination->GetFormat(), &converted);
  if (r < 0) return r;
  r = ConvertRasters(converted, palette);
  if (r >= 0) {
    V5RasterLock p(converted, V5_RASTER_LOCK_READ);
    V5RasterLock d(destination, V5_RASTER_LOCK_WRITE);
    V5RasterLock s(source, V5_RASTER_LOCK_READ);
    if ((r = p.result()) >= 0 && (r = d.result()) >= 0 && (r = s.result()) >= 0) {
      uint32_t w = destination->GetWidth();
      const uint8_t* table = p.Row(0);
      for (uint32_t y = 0, h = destination->GetHeight(); y < h; ++y) {
        const uint8_t* sp = s.Row(y);
        uint8_t* dp = d.Row(y);
        for (uint32_t x = 0; x < w; ++x, dp += db) {
          uint32_t index = sp[x];
          Store(dp, db, index < entries ? Load(table + index * db, db) : 0);
        }
      }
      r = 0;
    }
  }
  converted->Release();
  return r;
}

// Two steps through a temporary working-format raster of the source's size.
V5Result ThroughWorking(IVxRaster* destination, IVxRaster* source,
                        V5Result (*first)(IVxRaster*, IVxRaster*)) {
  IVxRaster* working = nullptr;
  if (V5RasterNew(source->GetWidth(), source->GetHeight(), V5_RASTER_ARGB32, &working) < 0)
    return V5_E_FAIL;
  V5Result r = first(working, source);
  if (r >= 0) r = ThirtyTwoTo24(destination, working);
  working->Release();
  return r < 0 ? V5_E_FAIL : 0;
}

V5Result CopyRasters(IVxRaster* destination, IVxRaster* source) {
  if (!destination || !source) return V5_E_FAIL;
  IVxRaster* dp = PaletteOf(destination);
  IVxRaster* sp = PaletteOf(source);
  if (!dp != !sp) return V5_E_BLIT_PALETTE;
  V5Result r = CheckRaw(destination, source);
  if (r < 0) return r;
  if (dp) {
    if (dp->GetWidth() != sp->GetWidth()) return V5_E_BLIT_PALETTE;
    if ((r = CheckRaw(dp, sp)) < 0) return r;
    if ((r = RawCopy(dp, sp)) < 0) return r;
  }
  return RawCopy(destination, source);
}

V5Result ConvertRasters(IVxRaster* destination, IVxRaster* source) {
  if (!destination || !source) return V5_E_FAIL;
  if (!SameSize(destination, source)) return V5_E_BLIT_SIZE;
  uint32_t sd = Depth(source), dd = Depth(destination);
  if (dd <= 8 && sd > 8) return V5_E_BLIT_DEPTH;
  if (destination->GetFormat() == source->GetFormat() || (sd == 8 && dd == 8))
    return CopyRasters(destination, source);
  switch (sd) {
    case 8:
      if (dd == 16 || dd == 32) return PaletteExpand(destination, source);
      if (dd == 24) return ThroughWorking(destination, source, PaletteExpand);
      break;
    case 16:
      if (dd == 16 || dd == 32) return ChannelRule(destination, source);
      if (dd == 24) return ThroughWorking(destination, source, ChannelRuleTowards24);
      break;
    case 24:
      if (dd == 16 || dd == 32) return BytesToLayout(destination, source);
      break;
    case 32:
      if (dd == 16) return ChannelRule(destination, source);
      if (dd == 24) return ThirtyTwoTo24(destination, source);
      break;
  }
  return V5_E_BLIT_FORMAT;
}

// Clips r against a raster of the size, moving and shrinking the other rectangle o along.
struct Rect64 {
  int64_t x, y, w, h;
};
void ClipAgainst(Rect64& r, Rect64& o, int64_t width, int64_t height) {
  if (r.x < 0) {
    o.x -= r.x;
    r.w += r.x;
    o.w += r.x;
    r.x = 0;
  }
  if (r.y < 0) {
    o.y -= r.y;
    r.h += r.y;
    o.h += r.y;
    r.y = 0;
  }
  if (r.x + r.w > width) {
    int64_t excess = r.x + r.w - width;
    r.w -= excess;
    o.w -= excess;
  }
  if (r.y + r.h > height) {
    int64_t excess = r.y + r.h - height;
    r.h -= excess;
    o.h -= excess;
  }
}

Rect64 RectOf(const V5RasterRect* rect, IVxRaster* raster) {
  if (!rect) return {0, 0, raster->GetWidth(), raster->GetHeight()};
  return {rect->x, rect->y, rect->width, rect->height};
}

// Copies w x h pixels of T, skipping the key when there is one. Within one raster the rows
// and pixels run in the direction that reads every source pixel before it is overwritten.
template <class T>
void CopyBlock(uint8_t* d, uint32_t dPitch, const uint8_t* s, uint32_t sPitch, int64_t w, int64_t h,
               const uint32_t* key) {
  bool backwards = reinterpret_cast<uintptr_t>(d) > reinterpret_cast<uintptr_t>(s);
  for (int64_t i = 0; i < h; ++i) {
    int64_t row = backwards ? h - 1 - i : i;
    uint8_t* dr = d + row * dPitch;
    const uint8_t* sr = s + row * sPitch;
    if (!key) {
      std::memmove(dr, sr, size_t(w) * sizeof(T));
      continue;
    }
    T k = static_cast<T>(*key);
    for (int64_t j = 0; j < w; ++j) {
      int64_t x = backwards ? w - 1 - j : j;
      T v;
      std::memcpy(&v, sr + x * sizeof(T), sizeof(T));
      if (v != k) std::memcpy(dr + x * sizeof(T), &v, sizeof(T));
    }
  }
}

V5Result BlitSameFormat(IVxRaster* destination, const V5RasterRect* destinationRect,
                        IVxRaster* source, const V5RasterRect* sourceRect) {
  Rect64 dr = RectOf(destinationRect, destination), sr = RectOf(sourceRect, source);
  ClipAgainst(dr, sr, destination->GetWidth(), destination->GetHeight());
  ClipAgainst(sr, dr, source->GetWidth(), source->GetHeight());
  int64_t w = std::min(dr.w, sr.w), h = std::min(dr.h, sr.h);
  if (w <= 0 || h <= 0) return 0;

  V5RasterLock d(destination, V5_RASTER_LOCK_WRITE);
  if (d.result() < 0) return d.result();
  V5RasterLock s(source, V5_RASTER_LOCK_WRITE);
  if (s.result() < 0) return s.result();
  uintptr_t keyValue = 0;
  uint32_t key = 0;
  const uint32_t* keyed = nullptr;
  if (source->GetProperty(V5_RASTER_PROP_COLOUR_KEY, &keyValue) == 0) {
    key = static_cast<uint32_t>(keyValue);
    keyed = &key;
  }
  // Only depths whose pixels fill their unit exactly: anything else would be copied past
  // the ends of its rows.
  uint32_t depth = Depth(destination);
  if (depth != 8 && depth != 16 && depth != 32) return V5_E_FAIL;
  uint32_t bytes = depth / 8;
  uint8_t* dp = d.Row(uint32_t(dr.y)) + dr.x * bytes;
  const uint8_t* sp = s.Row(uint32_t(sr.y)) + sr.x * bytes;
  if (bytes == 1)
    CopyBlock<uint8_t>(dp, d.pitch(), sp, s.pitch(), w, h, keyed);
  else if (bytes == 2)
    CopyBlock<uint16_t>(dp, d.pitch(), sp, s.pitch(), w, h, keyed);
  else
    CopyBlock<uint32_t>(dp, d.pitch(), sp, s.pitch(), w, h, keyed);
  return 0;
}

class CVxBlitter final : public V5RefCounted<CVxBlitter, V5Face<IVxBlitter, IID_IVxBlitter>> {
 public:
  V5Result Copy(IVxRaster* destination, IVxRaster* source) override {
    return CopyRasters(destination, source);
  }

  V5Result Convert(IVxRaster* destination, IVxRaster* source) override {
    return ConvertRasters(destination, source);
  }

  V5Result Fill(IVxRaster* raster, const V5RasterRect* rect, const uint32_t* colour) override {
    if (!raster || !colour) return V5_E_FAIL;
    uint32_t value = 0;
    V5Result r = ConvertColour(colour, raster->GetFormat(), &value);
    if (r < 0) return r;
    V5RasterLock lock(raster, V5_RASTER_LOCK_WRITE);
    if (lock.result() < 0) return lock.result();
    uint32_t bytes = (Depth(raster) + 7) / 8;
    if (bytes != 1 && bytes != 2 && bytes != 4) return V5_E_FAIL;
    // Clipped to the raster: a rectangle reaching outside fills only what lies inside.
    Rect64 area = RectOf(rect, raster), unused = area;
    ClipAgainst(area, unused, raster->GetWidth(), raster->GetHeight());
    if (area.w <= 0 || area.h <= 0) return 0;
    for (int64_t y = area.y; y < area.y + area.h; ++y) {
      uint8_t* p = lock.Row(uint32_t(y)) + area.x * bytes;
      if (bytes == 1) {
        std::memset(p, int(value & 0xFF), size_t(area.w));
      } else {
        for (int64_t x = 0; x < area.w; ++x, p += bytes) Store(p, bytes, value);
      }
    }
    return 0;
  }

  V5Result ConvertColour(const uint32_t* colour, V5RasterFormat format, uint32_t* value) override {
    if (!colour || !value) return V5_E_FAIL;
    const V5ChannelLayout* to = LayoutOf(format);
    if (!to) return V5_E_BLIT_FORMAT;
    *value = ChannelMove(*colour, kWorking, *to);
    return 0;
  }

  V5Result UnpackColour(uint32_t value, V5RasterFormat format, uint8_t* bytes) override {
    if (!bytes) return V5_E_FAIL;
    const V5ChannelLayout* from = LayoutOf(format);
    if (!from) return V5_E_BLIT_FORMAT;
    bytes[0] = static_cast<uint8_t>(from->Top(value, kBlue) >> 24);
    bytes[1] = static_cast<uint8_t>(from->Top(value, kGreen) >> 24);
    bytes[2] = static_cast<uint8_t>(from->Top(value, kRed) >> 24);
    bytes[3] = from->HasAlpha() ? static_cast<uint8_t>(from->Top(value, kAlpha) >> 24) : 255;
    return 0;
  }

  V5Result BlitRect(IVxRaster* destination, const V5RasterRect* destinationRect, IVxRaster* source,
                    const V5RasterRect* sourceRect) override {
    if (!destination || !source) return V5_E_FAIL;
    if (destination->GetFormat() == source->GetFormat())
      return BlitSameFormat(destination, destinationRect, source, sourceRect);
    // Converted first; the temporary carries no colour key, so every pixel is copied.
    IVxRaster* temporary = nullptr;
    V5Result r =
        V5RasterNew(source->GetWidth(), source->GetHeight(), destination->GetFormat(), &temporary);
    if (r < 0) return r;
    r = ConvertRasters(temporary, source);
    if (r >= 0) r = BlitSameFormat(destination, destinationRect, temporary, sourceRect);
    temporary->Release();
    return r;
  }

  V5Result Unused(uintptr_t, uintptr_t, uintptr_t) override { return V5_E_FAIL; }

 private:
};

const V5ClassEntry kBlitterClasses[] = {
    {&CLSID_VxBlitter, 0, nullptr, 0, nullptr, V5Create<CVxBlitter>, "Blitter", "Vexa.Blitter.5.1",
     "Vexa.Blitter", nullptr},
};

}  // namespace

V5Result V5BlitterGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out) {
  return V5GetClassObjectFromTable(kBlitterClasses, classId, iid, out);
}

V5Result V5RegisterBlitter(IVxCOM* registry) {
  return V5RegisterClassTable(kBlitterClasses, V5BlitterGetClassObject, registry);
}
