/*
 * Turns "key = value" text into an AdapterProfile. Parsing starts from the built-in default
 * profile and overwrites single fields, so a short text still yields a complete adapter. The small
 * helpers each check one kind of value and report success as a bool, and the line loop turns a
 * failure into a message with the line number. All work happens on a local copy that reaches the
 * caller only after the last check, so a failed parse leaves the caller's profile as it was. The
 * file loader only gathers bytes, up to a limit, and hands them to the same parser.
 */
#include "platform/gfx/adapter.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace plat::gfx {
namespace {

struct FormatName {
  PixelFormat f;
  const char* name;
};
// Serves both directions of the name lookup. A format without an entry here prints as "unknown"
// and cannot be named in a profile.
constexpr FormatName kFormatNames[] = {
    {PixelFormat::R5G6B5, "565"},    {PixelFormat::X1R5G5B5, "x555"},
    {PixelFormat::A1R5G5B5, "1555"}, {PixelFormat::A4R4G4B4, "4444"},
    {PixelFormat::X8R8G8B8, "x888"}, {PixelFormat::A8R8G8B8, "8888"},
    {PixelFormat::P8, "p8"},         {PixelFormat::D16, "d16"},
    {PixelFormat::D24S8, "d24s8"},   {PixelFormat::D32, "d32"},
};

std::string Trim(const std::string& s) {
  // Carriage returns count as blanks, so text with CRLF line ends parses like text with plain
  // newlines.
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

bool ParseU64(const std::string& s, uint64_t* out) {
  // strtoull accepts a minus sign and wraps the result, so "-1" would become the largest 64-bit
  // value; the sign is refused up front.
  if (s.empty() || s[0] == '-') return false;
  errno = 0;
  char* end = nullptr;
  // Base 0 lets the prefix choose the radix: "0x1F" is 31, "010" is 8 and "10" is 10.
  unsigned long long v = std::strtoull(s.c_str(), &end, 0);
  // errno catches overflow; a character left over at end catches trailing text such as "12abc".
  if (errno != 0 || *end != '\0') return false;
  *out = v;
  return true;
}

bool ParseInt(const std::string& s, int32_t lo, int32_t hi, int32_t* out) {
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 0);
  // An empty string needs its own test, because strtol returns 0 for it with end already at the
  // terminator. The range is checked on the long, before the narrowing cast.
  if (s.empty() || errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  *out = int32_t(v);
  return true;
}

bool ParseU32(const std::string& s, uint32_t* out) {
  uint64_t v = 0;
  // Parsed at 64 bits first, so 4294967296 is refused instead of wrapping to 0.
  if (!ParseU64(s, &v) || v > 0xFFFFFFFFu) return false;
  *out = uint32_t(v);
  return true;
}

bool ParseBool(const std::string& s, bool* out) {
  if (s == "1" || s == "yes" || s == "true") {
    *out = true;
    return true;
  }
  if (s == "0" || s == "no" || s == "false") {
    *out = false;
    return true;
  }
  return false;
}

// "WIDTHxHEIGHTxBITS" with bits 16 or 32.
bool ParseMode(const std::string& s, DisplayMode* out) {
  // If there is no first 'x', b becomes npos as well, so one test covers both separators. For
  // "640x480x16", a is 3 and b is 7.
  size_t a = s.find('x'), b = a == std::string::npos ? a : s.find('x', a + 1);
  if (b == std::string::npos) return false;
  DisplayMode m;
  // Hexadecimal sizes cannot be used here: "0x280x480x16" splits at its first 'x' and leaves a
  // width of 0, below the minimum. The fields go into a local mode, so *out keeps its value when a
  // later part fails.
  if (!ParseInt(s.substr(0, a), 1, 16384, &m.width) ||
      !ParseInt(s.substr(a + 1, b - a - 1), 1, 16384, &m.height) ||
      !ParseInt(s.substr(b + 1), 16, 32, &m.bitsPerPixel) ||
      (m.bitsPerPixel != 16 && m.bitsPerPixel != 32)) {
    return false;
  }
  *out = m;
  return true;
}

}  // namespace

const char* PixelFormatName(PixelFormat f) {
  for (const FormatName& n : kFormatNames) {
    if (n.f == f) return n.name;
  }
  return "unknown";
}

PixelFormat PixelFormatFromName(const std::string& name) {
  for (const FormatName& n : kFormatNames) {
    if (name == n.name) return n.f;
  }
  return PixelFormat::Unknown;
}

AdapterProfile DefaultAdapterProfile() {
  AdapterProfile p;
  p.name = "Software Display";
  p.driver = "brx2 software display";
  p.description = "Software display adapter";
  for (int bits : {16, 32}) {
    // Only the first element spells out std::pair; it fixes the element type for the braces after
    // it. The nested loops give ten modes, the five 16-bit ones first.
    for (auto [w, h] : {std::pair{640, 480}, {720, 576}, {800, 600}, {1024, 768}, {1280, 1024}}) {
      p.modes.push_back({w, h, bits});
    }
  }
  p.desktop = {1024, 768, 16};
  p.desktopFormat = PixelFormat::R5G6B5;
  p.displayMemory = 64ull << 20;
  p.textureMemory = 32ull << 20;
  p.textureFormats = {PixelFormat::R5G6B5,   PixelFormat::X1R5G5B5, PixelFormat::A1R5G5B5,
                      PixelFormat::A4R4G4B4, PixelFormat::X8R8G8B8, PixelFormat::A8R8G8B8,
                      PixelFormat::P8};
  p.depthFormats = {PixelFormat::D16, PixelFormat::D24S8, PixelFormat::D32};
  // Our rasterizer stands in for the accelerated device the game asks the driver for.
  p.caps.hardware = true;
  return p;
}

// out must point to a profile, while error may be null. Empty text succeeds and gives the default
// profile.
bool ParseAdapterProfile(const std::string& text, AdapterProfile* out, std::string* error) {
  AdapterProfile p = DefaultAdapterProfile();
  bool modesSeen = false, texSeen = false, depthSeen = false;
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  // Returns false so that callers can write "return fail(...)". lineNo is captured by reference
  // and is therefore the line being read at the time of the call.
  auto fail = [&](const std::string& why) {
    if (error) *error = "adapter profile line " + std::to_string(lineNo) + ": " + why;
    return false;
  };
  while (std::getline(in, line)) {
    ++lineNo;
    size_t hash = line.find('#');
    // The cut is made before the split, so a '#' cannot be part of a value, not even of a name or
    // description.
    if (hash != std::string::npos) line.resize(hash);
    line = Trim(line);
    if (line.empty()) continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) return fail("no '='");
    // The split is at the first '=', so a value may contain more of them.
    std::string key = Trim(line.substr(0, eq)), v = Trim(line.substr(eq + 1));
    AdapterCaps& c = p.caps;
    FaultPlan& f = p.faults;
    bool ok = true;
    if (key == "name")
      p.name = v;
    else if (key == "driver")
      p.driver = v;
    else if (key == "description")
      p.description = v;
    else if (key == "vendor")
      ok = ParseU32(v, &p.vendorId);
    else if (key == "device")
      ok = ParseU32(v, &p.deviceId);
    else if (key == "subsystem")
      ok = ParseU32(v, &p.subsystemId);
    else if (key == "mode") {
      DisplayMode m;
      // The size limit makes a 257th mode line an error.
      ok = ParseMode(v, &m) && p.modes.size() < 256;
      if (ok) {
        // The first good mode line discards the default modes and later ones append. Clearing only
        // after the value has parsed keeps this to lines that really add a mode.
        if (!modesSeen) p.modes.clear();
        modesSeen = true;
        p.modes.push_back(m);
      }
    } else if (key == "desktop")
      ok = ParseMode(v, &p.desktop);
    else if (key == "desktop_format") {
      p.desktopFormat = PixelFormatFromName(v);
      ok = IsColourFormat(p.desktopFormat) && p.desktopFormat != PixelFormat::P8;
    } else if (key == "display_memory")
      ok = ParseU64(v, &p.displayMemory);
    else if (key == "texture_memory")
      ok = ParseU64(v, &p.textureMemory);
    else if (key == "texture_format" || key == "depth_format") {
      PixelFormat pf = PixelFormatFromName(v);
      bool depth = key == "depth_format";
      // A colour format is required for texture_format and a non-colour one for depth_format.
      // Unknown is tested separately, so a misspelled name is refused for either list.
      ok = pf != PixelFormat::Unknown && IsColourFormat(pf) != depth;
      if (ok) {
        std::vector<PixelFormat>& list = depth ? p.depthFormats : p.textureFormats;
        // Each list has its own flag, so naming texture formats leaves the default depth formats
        // in place.
        bool& seen = depth ? depthSeen : texSeen;
        if (!seen) list.clear();
        seen = true;
        // Valid formats past the 32nd are skipped without an error. Repeated names are kept.
        if (list.size() < 32) list.push_back(pf);
      }
    } else if (key == "hardware")
      ok = ParseBool(v, &c.hardware);
    else if (key == "windowed")
      ok = ParseBool(v, &c.canRenderWindowed);
    else if (key == "blit_alignment")
      ok = ParseInt(v, 0, 4096, &c.blitAlignment);
    else if (key == "min_texture_width")
      ok = ParseInt(v, 1, 16384, &c.minTextureWidth);
    else if (key == "max_texture_width")
      ok = ParseInt(v, 1, 16384, &c.maxTextureWidth);
    else if (key == "min_texture_height")
      ok = ParseInt(v, 1, 16384, &c.minTextureHeight);
    else if (key == "max_texture_height")
      ok = ParseInt(v, 1, 16384, &c.maxTextureHeight);
    else if (key == "texture_square_only")
      ok = ParseBool(v, &c.textureSquareOnly);
    else if (key == "texture_pow2_only")
      ok = ParseBool(v, &c.texturePow2Only);
    else if (key == "texture_stages")
      ok = ParseInt(v, 1, 8, &c.maxTextureStages);
    else if (key == "mipmaps")
      ok = ParseBool(v, &c.mipmaps);
    else if (key == "bilinear")
      ok = ParseBool(v, &c.bilinear);
    else if (key == "anisotropic")
      ok = ParseBool(v, &c.anisotropic);
    else if (key == "agp_texturing")
      ok = ParseBool(v, &c.agpTexturing);
    else if (key == "stencil")
      ok = ParseBool(v, &c.stencil);
    else if (key == "independent_uv")
      ok = ParseBool(v, &c.independentUv);
    else if (key == "src_blend_mask")
      ok = ParseU32(v, &c.srcBlendMask);
    else if (key == "dst_blend_mask")
      ok = ParseU32(v, &c.dstBlendMask);
    else if (key == "stage_op_mask")
      ok = ParseU32(v, &c.stageOpMask);
    else if (key == "address_mask")
      ok = ParseU32(v, &c.addressMask);
    else if (key == "render_depth_mask")
      ok = ParseU32(v, &c.renderDepthMask);
    else if (key == "lose_kinds")
      ok = ParseU32(v, &f.loseKinds) && f.loseKinds <= kKindAll;
    else if (key == "lose_at_present")
      ok = ParseInt(v, -1, 0x7FFFFFFF, &f.loseAtPresent);
    else if (key == "video_allocs_before_full")
      ok = ParseInt(v, -1, 0x7FFFFFFF, &f.videoAllocsBeforeFull);
    else if (key == "still_drawing_presents")
      ok = ParseInt(v, 0, 0x7FFFFFFF, &f.stillDrawingPresents);
    else if (key == "failing_restores")
      ok = ParseInt(v, 0, 0x7FFFFFFF, &f.failingRestores);
    else
      return fail("unknown key \"" + key + "\"");
    // One exit for each refused value. A helper may already have stored a number that then failed
    // a further check, as with lose_kinds above kKindAll, but it sits in p, which is dropped here.
    if (!ok) return fail("bad value \"" + v + "\" for " + key);
  }
  // Checked only after the whole text, since the limits may come in either order: a minimum of
  // 4096 exceeds the default maximum of 2048 until a later line raises it. The message carries the
  // number of the last line read.
  if (p.caps.minTextureWidth > p.caps.maxTextureWidth ||
      p.caps.minTextureHeight > p.caps.maxTextureHeight) {
    return fail("texture size limits cross");
  }
  *out = std::move(p);
  return true;
}

bool LoadAdapterProfileFile(const std::string& systemPath, AdapterProfile* out,
                            std::string* error) {
  constexpr size_t kMaxBytes = 1u << 20;
  std::ifstream in(systemPath, std::ios::binary);
  if (!in) {
    if (error) *error = "adapter profile \"" + systemPath + "\" cannot be opened";
    return false;
  }
  std::string text;
  char buf[4096];
  // A short final read sets the stream's fail state but still delivers bytes, hence the gcount
  // test. A 5000-byte file gives 4096, then 904, then 0, which ends the loop.
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    text.append(buf, size_t(in.gcount()));
    // Tested after each block, so an oversized file is given up at most 4096 bytes past the limit.
    // Exactly 1048576 bytes still pass.
    if (text.size() > kMaxBytes) {
      if (error) *error = "adapter profile \"" + systemPath + "\" is too large";
      return false;
    }
  }
  return ParseAdapterProfile(text, out, error);
}

}  // namespace plat::gfx
