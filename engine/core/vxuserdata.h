// User data on scene nodes: up to 14 key=value text lines that travel ahead of a clump or
// world object as chunk 16, read back with typed getters and defaults, and a registry that
// maps the names of the "Type" key to object type ids. Numbers are read in the C locale,
// whatever the process locale is.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int32_t vxUSERDATA_MAX_LINES = 14;
constexpr uint32_t vxUSERDATA_LINE_SIZE = 64;  // characters of a line, terminator included
constexpr uint32_t vxUSERDATA_TYPE_NAME_SIZE = 32;

struct VxUserData {
  int32_t lineCount;  // at most 14 (a larger count is clamped on write and ignored on lookup)
  char lines[vxUSERDATA_MAX_LINES][vxUSERDATA_LINE_SIZE];
};

struct VxUserDataType {
  int32_t id;
  char name[vxUSERDATA_TYPE_NAME_SIZE];  // upper case
};

// Create the type-name list and register chunk 16; the object runtime opens and closes it.
int VxUserDataSystemOpen();
int VxUserDataSystemClose();

// Outputs of the lookups hold vxUSERDATA_LINE_SIZE characters.
// 1 with the value of the first line whose key matches (case-sensitive) and that has a "=";
// 0 with "" when none.
int VxUserDataFind(const VxUserData* userData, const char* key, char* value);
// The key of one line: after leading blanks (space, CR, LF), up to a blank or "=".
int VxUserDataLineKey(const char* line, char* key);
// Where the text first occurs in the lines, in order and ignoring case; null when nowhere.
const char* VxUserDataFindText(const VxUserData* userData, const char* text);
int VxUserDataGetAnim(const VxUserData* userData, char* value);
int VxUserDataGetStayAnim(const VxUserData* userData, char* value);
int VxUserDataGetSkelAnim(const VxUserData* userData, char* value);
// The registered id of the "Type" value, or -1.
int32_t VxUserDataGetType(const VxUserData* userData);

// Registers a type name (at most 31 characters, stored upper-cased); 1, or 0 when the name is
// too long, the registry closed or the list cannot grow.
int VxUserDataRegisterType(int32_t id, const char* name);
// The id of the first registered name equal to the upper-cased name, or -1.
int32_t VxUserDataFindType(const char* name);

// Typed values ("%i" integers, "%f" floats, the bool words); the default when the key is
// missing or the value does not parse. An unknown bool word is reported.
int32_t VxUserDataGetInt32(const VxUserData* userData, const char* key, int32_t defaultValue);
float VxUserDataGetFloat(const VxUserData* userData, const char* key, float defaultValue);
int32_t VxUserDataGetBool(const VxUserData* userData, const char* key, int32_t defaultValue);
// The default, then the value when found, each cut to size - 1 characters; returns out.
char* VxUserDataGetString(const VxUserData* userData, const char* key, const char* defaultValue,
                          char* out, size_t size);
