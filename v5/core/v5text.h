// Text helpers of the client library: platform paths (a drive path c:\dir\f is written
// /dev/drive-c/dir/f), URL cutting, in-place string edits, separated fields and tokens with
// quoting, and hexadecimal digits. Every helper that writes into a caller's buffer takes the
// buffer's size and never writes past it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "v5/core/v5com.h"

// Paths. A result that does not fit fails (V5_E_FAIL) and leaves an empty text.
V5Result V5PathFromNative(const char* windowsPath, char* out, size_t size);
V5Result V5PathToNative(const char* platformPath, char* out, size_t size);
// The part after the last slash; fails when there is no slash.
V5Result V5PathGetFileName(const char* path, char* out, size_t size);
// The path up to and including its last slash; fails with an empty text without one.
V5Result V5PathGetFolder(const char* path, char* out, size_t size);

// URLs: scheme:[//host]/path?query. Results that do not fit fail with an empty text.
V5Result V5URLGetScheme(const char* url, char* out, size_t size);  // empty without a colon
V5Result V5URLGetHost(const char* url, char* out, size_t size);    // fails without "//"
V5Result V5URLGetPath(const char* url, char* out, size_t size);    // up to the first '?'

// Replaces every occurrence, left to right, not rescanning inserted text. Returns the number
// of replacements, or -1 when the result would not fit in size bytes (the text is then left
// as it was).
int V5StrReplace(char* text, size_t size, const char* search, const char* replacement);
void V5StrReplaceChar(char* text, char from, char to);
void V5StrRemoveChar(char* text, char c);
void V5StrUpper(char* text);  // ASCII letters only
void V5StrLower(char* text);

// Fields: the text split at sep; a separator between quote characters does not split and the
// quotes stay in the field. Tokens are the non-empty fields. Copies truncate to size - 1
// characters; a missing field or token gives V5_E_FAIL and leaves the buffer alone.
size_t V5FieldLength(const char* text, char sep, char quote);
uint32_t V5FieldCountEx(const char* text, char sep, char quote);
uint32_t V5FieldCount(const char* text, char sep);
const char* V5FieldFindEx(const char* text, char sep, char quote, uint32_t n);
V5Result V5FieldGetEx(const char* text, char sep, char quote, uint32_t n, char* buffer,
                      size_t size);
V5Result V5FieldGet(const char* text, char sep, uint32_t n, char* buffer, size_t size);
uint32_t V5TokenCountEx(const char* text, char sep, char quote);
uint32_t V5TokenCount(const char* text, char sep);
const char* V5TokenFindEx(const char* text, char sep, char quote, uint32_t n);
V5Result V5TokenGetEx(const char* text, char sep, char quote, uint32_t n, char* buffer,
                      size_t size);
V5Result V5TokenGet(const char* text, char sep, uint32_t n, char* buffer, size_t size);

// Two upper-case digits and a terminator into buffer[3]; reading takes either case (a
// character that is no digit counts as 0).
void V5HexFromByte(uint8_t byte, char* buffer);
uint8_t V5HexToByte(const char* twoDigits);
