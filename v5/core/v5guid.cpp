/*
 * Converts between a GUID and its text, most significant digit first in every field, so the text
 * does not depend on the machine's byte order.
 */
#include "v5/core/v5guid.h"

#include "v5/core/v5com.h"

V5Result V5GUIDToString(const V5GUID& g, char* buffer, size_t size) {
  if (!buffer || size < V5_GUID_TEXT_SIZE) return V5_E_FAIL;
  static const char kDigits[] = "0123456789ABCDEF";
  char* p = buffer;
  // Writes a fixed number of digits, keeping leading zeros: put(0x2D, 4) gives "002D".
  auto put = [&p](uint64_t value, int digits) {
    for (int i = digits - 1; i >= 0; --i) *p++ = kDigits[(value >> (4 * i)) & 0xF];
  };
  *p++ = '{';
  put(g.data1, 8);
  *p++ = '-';
  put(g.data2, 4);
  *p++ = '-';
  put(g.data3, 4);
  *p++ = '-';
  put(g.data4[0], 2);
  put(g.data4[1], 2);
  *p++ = '-';
  for (int i = 2; i < 8; ++i) put(g.data4[i], 2);
  *p++ = '}';
  *p = '\0';
  return 0;
}

V5Result V5GUIDFromString(const char* text, V5GUID* out) {
  if (!text || !out) return V5_E_FAIL;
  uint8_t bytes[16] = {};
  int digits = 0;
  for (const char* p = text; *p; ++p) {
    int v = v5detail::HexValue(*p);
    if (v < 0) continue;
    // Stops a 33rd digit before it could be stored past the end of bytes.
    if (digits == 32) return V5_E_FAIL;
    // Two digits share a byte: "2D" makes it 2, then 2 * 16 + 13 = 45.
    bytes[digits / 2] = static_cast<uint8_t>(bytes[digits / 2] * 16 + v);
    ++digits;
  }
  if (digits != 32) return V5_E_FAIL;
  V5GUID g{};
  g.data1 = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) |
            bytes[3];
  g.data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
  g.data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
  for (int i = 0; i < 8; ++i) g.data4[i] = bytes[8 + i];
  *out = g;
  return 0;
}
