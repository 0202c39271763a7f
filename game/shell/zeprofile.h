// Profile files ("brx2.ini"): "[section]" lines and "key=value" lines, read and written the
// way the game's settings have always been kept. Section and key names compare without case,
// spaces around the "=" and around names do not count, a number is read as its leading
// decimal integer. Writing a key changes its one line (or adds it at the end of its section,
// or adds the section at the end); every other line is kept as it was.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t zePROFILE_MAX_BYTES = 64 * 1024;
constexpr uint32_t zePROFILE_MAX_LINE = 1024;

struct ZeProfile {
  std::vector<std::string> lines;  // as in the file, without their line ends
  bool crlf = false;               // the file's lines end in "\r\n"
  bool bom = false;                // the file starts with a UTF-8 byte order mark (kept)
  bool whole = true;               // false: the file was cut short where it broke a limit
};

// From text: a line over zePROFILE_MAX_LINE characters, or text over zePROFILE_MAX_BYTES,
// ends the reading there (whole false; the lines before it are kept). A UTF-8 byte order mark
// at the start (an editor's) is not part of the first line; the text is written with it again.
ZeProfile ZeProfileParse(const std::string& text);
std::string ZeProfileText(const ZeProfile& profile);

// Reads a file (engine path text): 1 read whole, 0 no such file or it cannot be read (profile
// empty), -1 read up to a limit (reported; whole false).
int ZeProfileLoad(const std::string& enginePath, ZeProfile* profile);
// Writes the file whole through a temporary file beside it, then puts it in place; false
// (the old file untouched) when that folder or file cannot be written.
bool ZeProfileSave(const std::string& enginePath, const ZeProfile& profile);

// The key's value, or the default when the section or key is missing; an empty or
// non-numeric value gives 0, values past 32 bits are clamped.
int32_t ZeProfileGetInt(const ZeProfile& profile, const char* section, const char* key,
                        int32_t fallback);
// True with the value text of the key (first match).
bool ZeProfileGetString(const ZeProfile& profile, const char* section, const char* key,
                        std::string* value);
void ZeProfileSetString(ZeProfile* profile, const char* section, const char* key,
                        const std::string& value);
