/*
 * Cuts and rewrites paths, URLs and separated text held in plain C strings. The path and URL
 * functions empty the output first, find the wanted part and pass it to CopyWhole, which takes all
 * or nothing; the field and token getters go through CopyTruncated instead. FieldEnd is the shared
 * scanner that knows about quotes, and the URL functions also use it to find the colon after the
 * scheme. As the output is emptied before the input is read, the path and URL functions need
 * separate buffers for the two.
 */
#include "v5/core/v5text.h"

#include <cstring>
#include <string>

namespace {

constexpr char kDriveRoot[] = "/dev/drive-";
// The array size includes the terminator, which must not take part in the prefix comparison.
constexpr size_t kDriveRootLength = sizeof kDriveRoot - 1;

// Copies the whole text or fails with an empty buffer.
V5Result CopyWhole(const char* begin, size_t length, char* out, size_t size) {
  if (!out || size == 0) return V5_E_FAIL;
  // The terminator needs a place too, so a buffer of 4 takes at most 3 characters.
  if (length + 1 > size) {
    out[0] = '\0';
    return V5_E_FAIL;
  }
  std::memcpy(out, begin, length);
  out[length] = '\0';
  return 0;
}

V5Result CopyWhole(const std::string& s, char* out, size_t size) {
  return CopyWhole(s.data(), s.size(), out, size);
}

// End of the field that starts at p: its separator or the terminator.
const char* FieldEnd(const char* p, char sep, char quote) {
  // Each quote character flips the state, so in a,"b,c",d the comma between b and c is passed
  // over. A quote left open runs to the end of the text. The quote test comes first, so a
  // separator equal to the quote splits nothing.
  bool quoted = false;
  for (; *p; ++p) {
    if (*p == quote)
      quoted = !quoted;
    else if (*p == sep && !quoted)
      break;
  }
  return p;
}

V5Result CopyTruncated(const char* begin, const char* end, char* buffer, size_t size) {
  if (!buffer || size == 0) return V5_E_FAIL;
  size_t n = static_cast<size_t>(end - begin);
  // A buffer of 4 turns "abcdef" into "abc" and the call still succeeds, so callers get no sign of
  // the cut.
  if (n > size - 1) n = size - 1;
  std::memcpy(buffer, begin, n);
  buffer[n] = '\0';
  return 0;
}

// Plain range tests keep the result independent of the locale and leave bytes outside ASCII alone.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Where the text after "scheme:" starts (the URL itself without a scheme).
const char* AfterScheme(const char* url) {
  if (V5FieldCountEx(url, ':', '"') < 2) return url;
  return url + V5FieldLength(url, ':', '"') + 1;
}

}  // namespace

// ---- paths -------------------------------------------------------------------------------

V5Result V5PathFromNative(const char* path, char* out, size_t size) {
  if (!out || size == 0) return V5_E_FAIL;
  out[0] = '\0';
  if (!path) return V5_E_FAIL;
  std::string result;
  // A colon outside quotes marks a drive path. "C:\Dir\f" becomes the drive root, then "c", then
  // "\Dir\f", whose backslashes are turned below, giving /dev/drive-c/Dir/f. A path relative to a
  // drive, such as "c:f", fails.
  if (V5FieldCountEx(path, ':', '"') >= 2) {
    // "c:\rest": the drive letter, then the root backslash.
    if (V5FieldLength(path, ':', '"') == 0 || std::strlen(path) < 3 || path[2] != '\\')
      return V5_E_FAIL;
    result = kDriveRoot;
    result += Lower(path[0]);
    result += path + 2;
  } else {
    result = path;
  }
  for (char& c : result)
    if (c == '\\') c = '/';
  return CopyWhole(result, out, size);
}

V5Result V5PathToNative(const char* path, char* out, size_t size) {
  if (!out || size == 0) return V5_E_FAIL;
  out[0] = '\0';
  if (!path) return V5_E_FAIL;
  std::string result;
  if (std::strncmp(path, kDriveRoot, kDriveRootLength) == 0) {
    const char* rest = path + kDriveRootLength;
    // A drive letter and at least one more character are required: /dev/drive-c/dir gives c:\dir,
    // while /dev/drive-c alone fails. The letter keeps its case.
    if (std::strlen(rest) < 2) return V5_E_FAIL;
    result += rest[0];
    result += ':';
    result += rest + 1;
  } else {
    result = path;
  }
  for (char& c : result)
    if (c == '/') c = '\\';
  return CopyWhole(result, out, size);
}

V5Result V5PathGetFileName(const char* path, char* out, size_t size) {
  if (!out || size == 0) return V5_E_FAIL;
  out[0] = '\0';
  const char* slash = path ? std::strrchr(path, '/') : nullptr;
  if (!slash) return V5_E_FAIL;
  // A path ending in a slash succeeds with an empty name.
  return CopyWhole(slash + 1, std::strlen(slash + 1), out, size);
}

V5Result V5PathGetFolder(const char* path, char* out, size_t size) {
  if (!out || size == 0) return V5_E_FAIL;
  out[0] = '\0';
  const char* slash = path ? std::strrchr(path, '/') : nullptr;
  if (!slash) return V5_E_FAIL;
  // The added 1 keeps the slash itself, so /a/b.txt gives /a/ and a file name can be appended
  // directly.
  return CopyWhole(path, static_cast<size_t>(slash - path) + 1, out, size);
}

// ---- URLs --------------------------------------------------------------------------------

V5Result V5URLGetScheme(const char* url, char* out, size_t size) {
  if (!out || size == 0) return V5_E_FAIL;
  out[0] = '\0';
  if (!url) return V5_E_FAIL;
  // A missing scheme counts as success with an empty text, unlike a null URL.
  if (V5FieldCountEx(url, ':', '"') < 2) return 0;
  return CopyWhole(url, V5FieldLength(url, ':', '"'), out, size);
}

V5Result V5URLGetHost(const char* url, char* out, size_t size) {
  if (!out || size == 0) return V5_E_FAIL;
  out[0] = '\0';
  if (!url) return V5_E_FAIL;
  const char* p = AfterScheme(url);
  if (p[0] != '/' || p[1] != '/') return V5_E_FAIL;
  p += 2;
  const char* end = std::strchr(p, '/');
  if (!end) end = p + std::strlen(p);
  return CopyWhole(p, static_cast<size_t>(end - p), out, size);
}

V5Result V5URLGetPath(const char* url, char* out, size_t size) {
  if (!out || size == 0) return V5_E_FAIL;
  out[0] = '\0';
  if (!url) return V5_E_FAIL;
  const char* p = AfterScheme(url);
  size_t hostLength = 0;
  if (p[0] == '/' && p[1] == '/') {
    const char* end = std::strchr(p + 2, '/');
    hostLength = end ? static_cast<size_t>(end - (p + 2)) : std::strlen(p + 2);
  }
  // Two characters for "//" and then the host; never beyond the end of the text.
  for (int i = 0; i < 2 && *p; ++i) ++p;
  p += hostLength;
  const char* end = std::strchr(p, '?');
  if (!end) end = p + std::strlen(p);
  return CopyWhole(p, static_cast<size_t>(end - p), out, size);
}

// ---- string edits ------------------------------------------------------------------------

int V5StrReplace(char* text, size_t size, const char* search, const char* replacement) {
  if (!text || !search || !*search) return 0;
  if (!replacement) replacement = "";
  size_t len = std::strlen(text), slen = std::strlen(search), rlen = std::strlen(replacement);
  // The result is built apart from the text, so a replacement may be longer than the search text
  // and nothing is changed until the size is known to suffice.
  std::string result;
  result.reserve(len);
  int count = 0;
  for (const char* p = text; *p;) {
    // After a match the scan goes on behind it, so matches do not overlap: replacing "aa" by "b"
    // in "aaa" gives "ba" and a count of 1.
    if (std::strncmp(p, search, slen) == 0) {
      result.append(replacement, rlen);
      p += slen;
      ++count;
    } else {
      result += *p++;
    }
  }
  if (result.size() + 1 > size) return -1;
  std::memcpy(text, result.c_str(), result.size() + 1);
  return count;
}

void V5StrReplaceChar(char* text, char from, char to) {
  if (!text || from == '\0') return;
  for (; *text; ++text)
    if (*text == from) *text = to;
}

void V5StrRemoveChar(char* text, char c) {
  if (!text || c == '\0') return;
  // The write position cannot overtake the read position, so the text can be closed up in place.
  char* w = text;
  for (const char* r = text; *r; ++r)
    if (*r != c) *w++ = *r;
  *w = '\0';
}

void V5StrUpper(char* text) {
  for (; text && *text; ++text) *text = Upper(*text);
}

void V5StrLower(char* text) {
  for (; text && *text; ++text) *text = Lower(*text);
}

// ---- fields and tokens -------------------------------------------------------------------

size_t V5FieldLength(const char* text, char sep, char quote) {
  if (!text) return 0;
  return static_cast<size_t>(FieldEnd(text, sep, quote) - text);
}

uint32_t V5FieldCountEx(const char* text, char sep, char quote) {
  if (!text) return 0;
  // Counting starts at 1 because n separators bound n + 1 fields: an empty text has one empty
  // field and "a," has two. Null alone gives 0.
  uint32_t n = 1;
  for (const char* p = FieldEnd(text, sep, quote); *p; p = FieldEnd(p + 1, sep, quote)) ++n;
  return n;
}

uint32_t V5FieldCount(const char* text, char sep) { return V5FieldCountEx(text, sep, '"'); }

const char* V5FieldFindEx(const char* text, char sep, char quote, uint32_t n) {
  if (!text) return nullptr;
  const char* p = text;
  // Fields are numbered from 0. In "a,,b" number 1 is the empty field between the commas, 2 is b,
  // and 3 gives null because the text ends first.
  for (uint32_t i = 0; i < n; ++i) {
    p = FieldEnd(p, sep, quote);
    if (!*p) return nullptr;
    ++p;
  }
  return p;
}

V5Result V5FieldGetEx(const char* text, char sep, char quote, uint32_t n, char* buffer,
                      size_t size) {
  const char* begin = V5FieldFindEx(text, sep, quote, n);
  if (!begin) return V5_E_FAIL;
  return CopyTruncated(begin, FieldEnd(begin, sep, quote), buffer, size);
}

V5Result V5FieldGet(const char* text, char sep, uint32_t n, char* buffer, size_t size) {
  return V5FieldGetEx(text, sep, '"', n, buffer, size);
}

uint32_t V5TokenCountEx(const char* text, char sep, char quote) {
  uint32_t n = 0;
  for (const char* p = text; p && *p;) {
    // Separators are skipped one by one before a token starts, so runs of them and those at either
    // end add nothing: ",,a,b," has two tokens.
    if (*p == sep) {
      ++p;
      continue;
    }
    ++n;
    p = FieldEnd(p, sep, quote);
  }
  return n;
}

uint32_t V5TokenCount(const char* text, char sep) { return V5TokenCountEx(text, sep, '"'); }

const char* V5TokenFindEx(const char* text, char sep, char quote, uint32_t n) {
  uint32_t i = 0;
  for (const char* p = text; p && *p;) {
    if (*p == sep) {
      ++p;
      continue;
    }
    // Compares before counting on, which makes the first token number 0. The pointer returned
    // leads into the caller's text, where the token is not terminated.
    if (i++ == n) return p;
    p = FieldEnd(p, sep, quote);
  }
  return nullptr;
}

V5Result V5TokenGetEx(const char* text, char sep, char quote, uint32_t n, char* buffer,
                      size_t size) {
  const char* begin = V5TokenFindEx(text, sep, quote, n);
  if (!begin) return V5_E_FAIL;
  return CopyTruncated(begin, FieldEnd(begin, sep, quote), buffer, size);
}

V5Result V5TokenGet(const char* text, char sep, uint32_t n, char* buffer, size_t size) {
  return V5TokenGetEx(text, sep, '"', n, buffer, size);
}

// ---- hexadecimal -------------------------------------------------------------------------

void V5HexFromByte(uint8_t byte, char* buffer) {
  static const char kDigits[] = "0123456789ABCDEF";
  // The high half comes first: 0x3F is written as "3F".
  buffer[0] = kDigits[byte >> 4];
  buffer[1] = kDigits[byte & 0xF];
  buffer[2] = '\0';
}

uint8_t V5HexToByte(const char* two) {
  int hi = v5detail::HexValue(two[0]);
  // The second character is read just when the first is not the terminator, so an empty text is
  // not read past its end. "A7" gives 10 * 16 + 7 = 167, and a lone "7" gives 112.
  int lo = two[0] ? v5detail::HexValue(two[1]) : -1;
  if (hi < 0) hi = 0;
  if (lo < 0) lo = 0;
  return static_cast<uint8_t>(hi * 16 + lo);
}
