// Component identifiers: the 16-byte GUID that names every interface, class and category,
// written in code as the braced text ("{BE06EE27-8C66-11D2-868B-00C04F7963BA}") and parsed at
// compile time, and the conversions between a GUID and that text.
#pragma once
#include <cstddef>
#include <cstdint>

struct V5GUID {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];

  friend constexpr bool operator==(const V5GUID& a, const V5GUID& b) {
    if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
    for (int i = 0; i < 8; ++i)
      if (a.data4[i] != b.data4[i]) return false;
    return true;
  }
};
static_assert(sizeof(V5GUID) == 16);

namespace v5detail {
constexpr int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace v5detail

// The braced form, checked at compile time: a malformed literal does not compile.
consteval V5GUID V5GuidLiteral(const char (&text)[39]) {
  constexpr int dashes[] = {9, 14, 19, 24};
  if (text[0] != '{' || text[37] != '}') throw "GUID literal needs braces";
  for (int d : dashes)
    if (text[d] != '-') throw "GUID literal needs dashes at 9, 14, 19 and 24";
  uint8_t b[16] = {};
  int k = 0;
  for (int i = 1; i < 37; ++i) {
    if (i == 9 || i == 14 || i == 19 || i == 24) continue;
    int hi = v5detail::HexValue(text[i]), lo = v5detail::HexValue(text[i + 1]);
    if (hi < 0 || lo < 0) throw "GUID literal has a non-hexadecimal digit";
    b[k++] = static_cast<uint8_t>(hi * 16 + lo);
    ++i;
  }
  V5GUID g{};
  g.data1 = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
  g.data2 = static_cast<uint16_t>((b[4] << 8) | b[5]);
  g.data3 = static_cast<uint16_t>((b[6] << 8) | b[7]);
  for (int i = 0; i < 8; ++i) g.data4[i] = b[8 + i];
  return g;
}

inline constexpr V5GUID V5_GUID_NULL{};

constexpr bool V5GUIDIsNull(const V5GUID& g) { return g == V5_GUID_NULL; }

// Room for the braced text and its terminator.
constexpr size_t V5_GUID_TEXT_SIZE = 39;

// Writes the braced upper-case form; fails (and writes nothing) when size is below
// V5_GUID_TEXT_SIZE.
int32_t V5GUIDToString(const V5GUID& guid, char* buffer, size_t size);

// Reads the 32 hexadecimal digits of the text in order, whatever stands between them
// (braces, dashes, nothing); fails unless there are exactly 32. out is left alone on failure.
int32_t V5GUIDFromString(const char* text, V5GUID* out);
