// The per-user settings store: what the component platform kept in the system registry
// (text values under backslash-separated keys) lives in one file per user,
// $XDG_CONFIG_HOME/brx2/registry.txt (XDG_CONFIG_HOME defaults to ~/.config). Key paths and
// value names compare without regard to ASCII letter case, as registry names do; a key exists
// while it or one of its sub-keys is stored. Every call reads the file under a lock and a
// change is written to a temporary file that replaces the old one, so a crash never leaves
// half a file and two processes never lose each other's changes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "v5/core/v5com.h"

// The file's system path; V5_E_FAIL when neither XDG_CONFIG_HOME (absolute) nor HOME is set
// or the path does not fit.
V5Result V5SettingsFilePath(char* out, size_t size);

// Creates the key (and its parents) when missing, then sets the value.
V5Result V5SettingsSetString(const char* key, const char* name, const char* value);
// 0 with the value copied; V5_E_NOTFOUND when the key exists but the value does not;
// V5_E_FAIL when the key is missing, the store cannot be read or the value does not fit
// (size counts the terminator). On any failure the buffer (size above 0) holds "".
V5Result V5SettingsGetString(const char* key, const char* name, char* buffer, uint32_t size);
// True when the key, or a key below it, is stored.
bool V5SettingsKeyExists(const char* key);
// V5_E_FAIL when the key or the value is missing.
V5Result V5SettingsDeleteValue(const char* key, const char* name);
// Deletes the key with all its sub-keys; V5_E_FAIL when it does not exist.
V5Result V5SettingsDeleteKey(const char* key);

// Limits: a key path of up to 1023 characters in parts of up to 255 (no empty part), value
// names up to 255 characters, values up to 65535 bytes, a file of up to 4 MB.
constexpr size_t V5_SETTINGS_KEY_MAX = 1023;
constexpr size_t V5_SETTINGS_NAME_MAX = 255;
constexpr size_t V5_SETTINGS_VALUE_MAX = 65535;
constexpr size_t V5_SETTINGS_FILE_MAX = 4u << 20;
