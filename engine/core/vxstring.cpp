/*
 * Splits and rebuilds backslash paths, matches wildcards, converts UTF-16 to Windows-1252 and
 * parses values from text. Functions that fill a sized buffer do so through Writer, which empties
 * the buffer first, cuts what does not fit and remembers the cut. The file name is taken to start
 * after the last backslash, so a dot in a folder name does not begin an extension. Path matching
 * is built from the in-place extension cut and the wildcard matcher.
 */
#include "engine/core/vxstring.h"

#include <strings.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/vxmem.h"

namespace {

// Writes a text into a sized buffer, piece by piece; remembers whether anything was cut.
class Writer {
 public:
  Writer(char* out, size_t size) : out_(out), size_(size) {
    if (out_ && size_) out_[0] = 0;
  }
  void Put(const char* text, size_t n) {
    if (!out_ || !size_) {
      fits_ = fits_ && n == 0;
      return;
    }
    // used_ stays at or below size_ - 1, so the subtraction cannot wrap and one byte is left for
    // the terminator.
    size_t room = size_ - 1 - used_;
    size_t take = n < room ? n : room;
    std::memcpy(out_ + used_, text, take);
    used_ += take;
    out_[used_] = 0;
    if (take < n) fits_ = false;
  }
  void Put(char c) { Put(&c, 1); }
  bool Fits() const { return fits_ && out_ && size_; }

 private:
  char* out_;
  size_t size_;
  size_t used_ = 0;
  bool fits_ = true;
};

// The file name after the last backslash (the whole path when there is none).
const char* NamePart(const char* path) {
  const char* slash = std::strrchr(path, '\\');
  return slash ? slash + 1 : path;
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// Windows-1252 codes 0x80 to 0x9F by their UTF-16 characters; 0 where the page has a gap
// (those five codes stand for the control characters of the same number).
const char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// The code of one character, or -1 when the page has none.
int Cp1252Code(char16_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return c;
  for (int k = 0; k < 32; ++k) {
    if (kCp1252High[k] == c) return 0x80 + k;
    // A gap code maps to itself: 0x81 gives 0x81, while 0x20AC is found at index 0 and gives 0x80.
    if (kCp1252High[k] == 0 && c == 0x80 + k) return c;
  }
  return -1;
}

}  // namespace

int VxStringGetFileTitle(const char* path, char* out, size_t outSize) {
  Writer w(out, outSize);
  if (!path) return 0;
  const char* name = NamePart(path);
  w.Put(name, std::strcspn(name, "."));
  return w.Fits();
}

// The title ends at the first dot but the extension starts after the last one: "a.b.tga" has the
// title "a" and the extension "tga".
int VxStringGetExtension(const char* path, char* out, size_t outSize) {
  Writer w(out, outSize);
  if (!path) return 0;
  const char* dot = std::strrchr(path, '.');
  if (!dot || std::strchr(dot, '\\') || dot[1] == 0) return 0;
  w.Put(dot + 1, std::strlen(dot + 1));
  return w.Fits();
}

// The returned pointer is where the terminator now stands. The text after it is untouched, and its
// offset tells VxStringPathMatchSpec where the extension begins.
char* VxStringRemoveExtension(char* path) {
  if (!path) return nullptr;
  char* dot = std::strchr(const_cast<char*>(NamePart(path)), '.');
  if (dot) *dot = 0;
  return dot;
}

// The number takes its share of the 8 characters first: "longname.bmp" with 5 keeps 6 letters and
// gives "longna05.bmp", while "box.bmp" with 7 gives "box07.bmp". out must not overlap name, as
// Writer clears it before name is read.
int VxStringMakeNumberedName(const char* name, int32_t number, char* out, size_t outSize) {
  Writer w(out, outSize);
  if (!name) return 0;
  const char* file = NamePart(name);
  size_t titleLen = std::strcspn(file, ".");
  char digits[16];
  int n = std::snprintf(digits, sizeof digits, "%02d", int(number));
  size_t digitLen = n > 0 ? size_t(n) : 0;
  size_t keep = digitLen >= 8 ? 0 : 8 - digitLen;
  if (keep > titleLen) keep = titleLen;
  w.Put(name, size_t(file - name));
  w.Put(file, keep);
  w.Put(digits, digitLen);
  w.Put(file + titleLen, std::strlen(file + titleLen));
  return w.Fits();
}

int VxStringMakeMaskName(char* name) {
  if (!name || !std::strchr(NamePart(name), '.')) return 0;
  // The dot found above means the name is not empty, so the index cannot fall below 0; "skin.bmp"
  // becomes "skin.bmm".
  name[std::strlen(name) - 1] = 'm';
  return 1;
}

int VxStringPathMatchSpec(const char* path, const char* spec) {
  if (!path || !spec) return 0;
  static const char* const kNames[4] = {
      "VxStringPathMatchSpec temp 1", "VxStringPathMatchSpec temp 2",
      "VxStringPathMatchSpec temp 3", "VxStringPathMatchSpec temp 4"};
  const char* sources[4] = {path, spec, path, spec};
  char* copies[4] = {};
  // Counts the copies that exist, so that the release loop frees just these, the last one first as
  // a stack needs.
  int taken = 0;
  for (; taken < 4; ++taken) {
    size_t len = std::strlen(sources[taken]);
    if (len >= 0xFFFFFFFFu) break;
    copies[taken] =
        static_cast<char*>(MemAllocateTmp(uint32_t(len + 1), kNames[taken], __FILE__, __LINE__));
    if (!copies[taken]) break;
    for (size_t k = 0; k <= len; ++k) copies[taken][k] = Upper(sources[taken][k]);
  }
  int result = 0;
  if (taken == 4) {
    // Copies 0 and 1 keep the names, 2 and 3 the extensions (the text after the cut).
    char* pathExt = copies[2];
    char* specExt = copies[3];
    // The offset of the cut in copy 0 holds for copy 2 as well, since both began as the same text.
    // For "dir\a.txt" the cut is at 5, so pathExt starts at 6 with "TXT".
    if (char* cut = VxStringRemoveExtension(copies[0])) {
      pathExt += (cut - copies[0]) + 1;
    } else {
      pathExt += std::strlen(pathExt);
    }
    if (char* cut = VxStringRemoveExtension(copies[1])) {
      specExt += (cut - copies[1]) + 1;
    } else {
      specExt += std::strlen(specExt);
    }
    // The folder belongs to the name part, and the extension runs from the first dot of the file
    // name: "a.b.txt" has "B.TXT" here and does not match "*.TXT".
    result = VxStringMatchWildcard(copies[0], copies[1]) && VxStringMatchWildcard(pathExt, specExt);
  }
  while (taken > 0) MemFreeTmp(copies[--taken]);
  return result;
}

int VxStringMatchWildcard(const char* text, const char* pattern) {
  if (!text || !pattern) return 0;
  // A run of stars counts as one, so the pattern need not be collapsed (and may be a
  // literal). Backtracking to the last star alone is enough: an earlier star can only
  // give back what the later one can take.
  const char* star = nullptr;  // pattern just after the last run of stars
  const char* resume = nullptr;
  while (*text) {
    if (*pattern == '*') {
      while (*pattern == '*') ++pattern;
      if (!*pattern) return 1;
      star = pattern;
      resume = text;
    } else if (*pattern == *text) {
      ++pattern;
      ++text;
    } else if (star) {
      pattern = star;
      // The star takes one more character and the rest is tried again: for "abab" and "*ab" the
      // tries at the first and second character fail and the one at the third matches.
      text = ++resume;
    } else {
      return 0;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == 0;
}

void VxStringCollapseStars(char* pattern) {
  if (!pattern) return;
  char* to = pattern;
  for (const char* from = pattern; *from; ++from) {
    // The write position never passes the read position, so the text can be rewritten in place;
    // "a**b***" becomes "a*b*".
    if (*from == '*' && to > pattern && to[-1] == '*') continue;
    *to++ = *from;
  }
  *to = 0;
}

int VxStringWideToMulti(const char16_t* wide, char* out, size_t outSize) {
  Writer w(out, outSize);
  if (!wide) return 0;
  bool all = true;
  for (const char16_t* p = wide; *p; ++p) {
    char16_t c = *p;
    // c still holds the first half of the pair, which has no code, so the pair gives a single
    // question mark.
    if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) ++p;  // one character
    int code = Cp1252Code(c);
    if (code < 0) {
      all = false;
      code = '?';
    }
    w.Put(char(code));
  }
  return all && w.Fits();
}

int VxStringCopyN(char* destination, const char* source, size_t size) {
  if (!destination || !size) return 0;
  Writer w(destination, size);
  if (!source) return 0;
  // Looks at no more than size - 1 characters of the source; a longer one is cut and still answers
  // 1.
  w.Put(source, strnlen(source, size - 1));
  return 1;
}

int VxStringToInt32(const char* text, int32_t* out) {
  if (!text || !out) return 0;
  char* end = nullptr;
  // Negative and large values wrap in the unsigned cast: "-1" and "4294967295" both give -1. Text
  // after the number is ignored.
  unsigned long long v = std::strtoull(text, &end, 0);
  if (end == text) return 0;
  *out = int32_t(uint32_t(v));
  return 1;
}

locale_t VxStringCLocale() {
  // Created on the first call and shared by later ones, so callers must not free it.
  static locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
  return c;
}

int VxStringToFloat(const char* text, float* out) {
  if (!text || !out) return 0;
  char* end = nullptr;
  float v = strtof_l(text, &end, VxStringCLocale());
  if (end == text) return 0;
  *out = v;
  return 1;
}

int VxStringToBool(const char* text, int32_t* out) {
  if (!text || !out) return 0;
  static const char* const kTrue[] = {"yes", "true", "on", "1"};
  static const char* const kFalse[] = {"no", "false", "off", "0"};
  for (const char* word : kTrue) {
    // The whole text has to equal the word: "yes" followed by a blank is not accepted.
    if (strcasecmp(text, word) == 0) {
      *out = 1;
      return 1;
    }
  }
  for (const char* word : kFalse) {
    if (strcasecmp(text, word) == 0) {
      *out = 0;
      return 1;
    }
  }
  return 0;
}

const char* VxStringSkipBlanks(const char* text) {
  if (!text) return nullptr;
  while (*text == ' ' || *text == '\r' || *text == '\n') ++text;
  return text;
}

char* VxStringSkipBlanks(char* text) {
  return const_cast<char*>(VxStringSkipBlanks(static_cast<const char*>(text)));
}
