/*
 * Keeps a settings file as its list of lines, so that comments, blank lines and unknown keys
 * survive a change and a save. Loading reads the bytes and parses them into lines; the getters and
 * ZeProfileSetString search those lines anew at each call, through FindSection and FindKey. When
 * whole is false, reading stopped early and the lines hold only the beginning of the file.
 */
#include "game/shell/zeprofile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <strings.h>

#include "engine/core/vxcommon.h"
#include "platform/files.h"

namespace {

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// Section and key names match whatever their case.
bool Same(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// "[name]" (a missing "]" takes the rest of the line).
bool IsSection(const std::string& line, std::string* name) {
  const std::string t = Trim(line);
  if (t.empty() || t[0] != '[') return false;
  // Text after the bracket is ignored: "[ Video ] x" has its "]" at 8, so seven characters are
  // taken and trimmed to "Video".
  const size_t close = t.find(']');
  *name = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
  return true;
}

// The first "=" divides, so a value may hold more of them: "a = b=c" gives "a" and "b=c". Section
// lines are ruled out first, which keeps "[a=b]" from being read as a key.
bool IsKey(const std::string& line, std::string* key, std::string* value) {
  std::string section;
  if (IsSection(line, &section)) return false;
  const size_t eq = line.find('=');
  if (eq == std::string::npos) return false;
  *key = Trim(line.substr(0, eq));
  *value = Trim(line.substr(eq + 1));
  return true;
}

// The line of the first section of that name, or -1.
long FindSection(const ZeProfile& p, const char* section) {
  std::string name;
  for (size_t i = 0; i < p.lines.size(); ++i)
    if (IsSection(p.lines[i], &name) && Same(name, section)) return long(i);
  return -1;
}

// The line after the section's last line (the next section's line or the end).
size_t SectionEnd(const ZeProfile& p, long sectionLine) {
  std::string name;
  size_t i = size_t(sectionLine) + 1;
  while (i < p.lines.size() && !IsSection(p.lines[i], &name)) ++i;
  return i;
}

// Takes FindSection's -1 as it is, so callers need no check between the two. The first of several
// equal keys wins, and value is left alone when none is found.
long FindKey(const ZeProfile& p, long sectionLine, const char* key, std::string* value) {
  if (sectionLine < 0) return -1;
  const size_t end = SectionEnd(p, sectionLine);
  std::string k, v;
  for (size_t i = size_t(sectionLine) + 1; i < end; ++i)
    if (IsKey(p.lines[i], &k, &v) && Same(k, key)) {
      if (value) *value = v;
      return long(i);
    }
  return -1;
}

}  // namespace

ZeProfile ZeProfileParse(const std::string& text) {
  ZeProfile p;
  size_t limit = text.size();
  if (limit > zePROFILE_MAX_BYTES) {
    p.whole = false;
    limit = zePROFILE_MAX_BYTES;
  }
  const size_t firstEnd = text.find('\n');
  // The first line's ending decides for the whole file; ZeProfileText writes that one after each
  // line, even where the file mixed them.
  p.crlf = firstEnd != std::string::npos && firstEnd > 0 && text[firstEnd - 1] == '\r';
  size_t pos = 0;
  // The mark is cut off here, or a "[" on the first line would not be seen as a section;
  // ZeProfileText puts it back.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    p.bom = true;
    pos = 3;
  }
  while (pos < limit) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos || end >= limit) {
      if (!p.whole) break;  // a line cut by the size limit is not read
      // The last line may lack its line break.
      end = limit;
    }
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > zePROFILE_MAX_LINE) {
      p.whole = false;
      break;
    }
    p.lines.push_back(std::move(line));
    // A closing line break adds no empty line: "a\n" ends with pos at 2, the text's size, and one
    // line.
    pos = end + 1;
  }
  return p;
}

std::string ZeProfileText(const ZeProfile& profile) {
  std::string out = profile.bom ? "\xEF\xBB\xBF" : "";
  for (const std::string& line : profile.lines) {
    out += line;
    out += profile.crlf ? "\r\n" : "\n";
  }
  return out;
}

// Returns 1 when read whole, 0 when the file cannot be opened or read (the profile is then empty),
// and -1 when reading stopped early with the lines before that point kept. A file that does not
// open is not reported.
int ZeProfileLoad(const std::string& enginePath, ZeProfile* profile) {
  *profile = ZeProfile{};
  plat::File* f = plat::FileOpen(enginePath, plat::kFileAccessRead, plat::kFileShareRead,
                                 plat::FileCreation::kOpenExisting);
  if (!f) return 0;
  // One byte past the limit tells an oversized file; nothing beyond it is read.
  std::string text(zePROFILE_MAX_BYTES + 1, '\0');
  size_t have = 0;
  bool ok = true;
  // A read may give less than asked for, so it goes on until nothing comes or the buffer is full.
  while (have < text.size()) {
    uint32_t n = 0;
    if (!plat::FileRead(f, &text[have], uint32_t(text.size() - have), &n)) {
      ok = false;
      break;
    }
    if (n == 0) break;
    have += n;
  }
  plat::FileClose(f);
  if (!ok) {
    VxErrorReport("Settings file '%s' cannot be read", enginePath.c_str());
    return 0;
  }
  text.resize(have);
  *profile = ZeProfileParse(text);
  if (profile->whole) return 1;
  if (have > zePROFILE_MAX_BYTES)
    VxErrorReport("Settings file '%s' is larger than %u bytes: read no further", enginePath.c_str(),
                  zePROFILE_MAX_BYTES);
  else
    VxErrorReport("Settings file '%s': line %zu is longer than %u characters: read no further",
                  enginePath.c_str(), profile->lines.size() + 1, zePROFILE_MAX_LINE);
  return -1;
}

// Writes a file beside the target and swaps it in only once it is complete, so a failed write
// leaves the old settings as they were.
bool ZeProfileSave(const std::string& enginePath, const ZeProfile& profile) {
  const std::string temp = enginePath + ".tmp";
  plat::File* f = plat::FileOpen(temp, plat::kFileAccessWrite, 0, plat::FileCreation::kCreateAlways);
  if (!f) return false;
  const std::string text = ZeProfileText(profile);
  uint32_t n = 0;
  bool ok = plat::FileWrite(f, text.data(), uint32_t(text.size()), &n) && n == text.size();
  // The close stands first so that it runs even after a failed write.
  ok = plat::FileClose(f) && ok;
  if (ok) ok = plat::FileReplace(temp, enginePath);
  if (!ok) plat::FileDelete(temp);
  return ok;
}

// The fallback serves only a missing key. A value without leading digits gives 0, "12abc" gives
// 12, and "3000000000" is held at 2147483647.
int32_t ZeProfileGetInt(const ZeProfile& profile, const char* section, const char* key,
                        int32_t fallback) {
  std::string value;
  if (!ZeProfileGetString(profile, section, key, &value)) return fallback;
  errno = 0;
  long v = std::strtol(value.c_str(), nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return int32_t(v);
}

bool ZeProfileGetString(const ZeProfile& profile, const char* section, const char* key,
                        std::string* value) {
  return FindKey(profile, FindSection(profile, section), key, value) >= 0;
}

// Replaces the key's line, or adds the key to an existing section, or adds a new section at the
// end, in that order of preference.
void ZeProfileSetString(ZeProfile* profile, const char* section, const char* key,
                        const std::string& value) {
  const long s = FindSection(*profile, section);
  const long k = FindKey(*profile, s, key, nullptr);
  if (k >= 0) {
    // The key keeps the spelling it had in the file.
    const std::string& line = profile->lines[size_t(k)];
    // The right side is built in full before the assignment, which matters because line refers to
    // the very entry being replaced. Setting "width" to 1024 over " Width = 800" gives
    // "Width=1024".
    profile->lines[size_t(k)] = Trim(line.substr(0, line.find('='))) + "=" + value;
    return;
  }
  const std::string entry = std::string(key) + "=" + value;
  if (s >= 0) {
    // After the section's last line that is not blank.
    size_t at = SectionEnd(*profile, s);
    while (at > size_t(s) + 1 && Trim(profile->lines[at - 1]).empty()) --at;
    // With the section at 3, its key at 4, a blank at 5 and the next section at 6, the entry goes
    // in at 5 and the blank still parts the sections. In an empty section it lands right below the
    // header.
    profile->lines.insert(profile->lines.begin() + long(at), entry);
    return;
  }
  // A blank line parts the new section from what precedes it, unless one is there already or the
  // file is empty.
  if (!profile->lines.empty() && !Trim(profile->lines.back()).empty()) profile->lines.push_back("");
  std::string head = "[";
  head.append(section).append("]");
  profile->lines.push_back(head);
  profile->lines.push_back(entry);
}
