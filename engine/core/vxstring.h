// Text helpers shared by the engine: parts of backslash paths (title, extension, numbered
// and mask names), wildcard and path-spec matching, UTF-16 conversion, and the parsers for
// values read from tables and user data. Functions that write text take the size of the
// destination and never write past it.
#pragma once
#include <locale.h>

#include <cstddef>
#include <cstdint>

// The name after the last backslash up to its first "."; 1 when it fitted in out.
int VxStringGetFileTitle(const char* path, char* out, size_t outSize);
// The text after the last "." when no backslash follows it, else ""; 1 when it is not
// empty and fitted.
int VxStringGetExtension(const char* path, char* out, size_t outSize);
// Cuts the path in place at the first "." after its last backslash; the cut or null.
char* VxStringRemoveExtension(char* path);
// "%02d" of number inserted before the extension, the title shortened so that title and
// number have at most 8 characters; 1 when it fitted in out.
int VxStringMakeNumberedName(const char* name, int32_t number, char* out, size_t outSize);
// Replaces the last character of a name that has an extension by "m", in place; 0 when
// the name has no extension.
int VxStringMakeMaskName(char* name);

// Case-insensitive match of a path against a wildcard spec, name and extension apart
// ("*.TXT"); uses the temporary stack and gives 0 when it has no room.
int VxStringPathMatchSpec(const char* path, const char* spec);
// Case-sensitive match where "*" stands for any run of characters; the pattern is only
// read (it may be a literal).
int VxStringMatchWildcard(const char* text, const char* pattern);
// Replaces every run of "*" by one, in place.
void VxStringCollapseStars(char* pattern);

// UTF-16 to the Windows-1252 code page the data uses. Characters without a code become
// "?"; 1 when every character converted and the text fitted (out is always terminated).
int VxStringWideToMulti(const char16_t* wide, char* out, size_t outSize);
// Copies at most size - 1 characters and a terminator; 0 (nothing written) for size 0.
int VxStringCopyN(char* destination, const char* source, size_t size);

// The C locale, in which every number from data is read whatever the process locale is.
locale_t VxStringCLocale();

// Parsers: 1 when a value was read (out unchanged otherwise). Integers take the forms of
// "%i" (decimal, 0x hex, leading 0 octal) and wrap to 32 bits; floats those of "%f".
int VxStringToInt32(const char* text, int32_t* out);
int VxStringToFloat(const char* text, float* out);
// "yes", "true", "on", "1" give 1; "no", "false", "off", "0" give 0 (any letter case).
int VxStringToBool(const char* text, int32_t* out);
// The first character that is not a space, CR or LF.
const char* VxStringSkipBlanks(const char* text);
char* VxStringSkipBlanks(char* text);
