// Course keys: a course name, followed by "(r)" for its reverse direction. The game knows ten
// of them (five courses, both directions); the table fixes their order and how each splits
// into base name and suffix.
#pragma once
#include <cstddef>

constexpr size_t zeCOURSE_KEY_SIZE = 256;   // key and base name, terminator included
constexpr size_t zeCOURSE_SUFFIX_SIZE = 16;  // suffix, terminator included
constexpr int zeCOURSE_KEY_COUNT = 10;

// Row i of the fixed table (0..9, else null): key, base name, suffix.
const char* ZeCourseKeyAt(int index);

// out := name, followed by "(r)" when reverse is exactly 1; cut to outSize. Returns 1.
int ZeCourseKeyMake(const char* name, int reverse, char* out, size_t outSize = zeCOURSE_KEY_SIZE);

// Finds the table row whose key equals key ignoring case: copies its base name (buffer of
// zeCOURSE_KEY_SIZE) and, when suffix is given, its suffix (zeCOURSE_SUFFIX_SIZE) and returns
// 1. Returns 0, touching neither buffer, for a key the table does not hold.
int ZeCourseKeySplit(const char* key, char* base, char* suffix);
