// Property files (CVxProperty behind IVxProperty): an ini-style file held in memory as named
// sections of named text values, both in file order, loaded from and saved to any IVxStream.
// A current section and, per section, a current key are what most operations work on.
//
// Syntax read by Load: a line ends at CR or LF and holds at most 511 characters; leading blanks
// and tabs are skipped; empty lines and lines starting with "#" are ignored; "[name]" starts
// (or selects) a section, name at most 39 characters; any other line is "key = value" or a
// bare key, key at most 38 characters; names and values lose trailing blanks and tabs.
// Save writes "[name]\n" (not for the unnamed first section), then "key = value\n" or "key\n"
// per key with a name, then "\n" after every section.
#pragma once
#include <cstdint>

#include "v5/core/v5stream.h"

inline constexpr V5GUID CLSID_VxProperty = V5GuidLiteral("{F7576A40-1658-11D2-AC12-0060084EF00B}");
inline constexpr V5GUID IID_IVxProperty = V5GuidLiteral("{F7576A42-1658-11D2-AC12-0060084EF00B}");

// Section and key names take this many bytes, terminator included.
constexpr uint32_t V5_PROPERTY_NAME_SIZE = 40;
// Characters a line may hold before its end.
constexpr uint32_t V5_PROPERTY_LINE_MAX = 511;
// Characters a key name may have in a loaded line (SetValue takes up to 39).
constexpr uint32_t V5_PROPERTY_KEY_MAX = 38;

// MoveSection / MoveKey directions.
constexpr uint32_t V5_PROPERTY_NEXT = 0;
constexpr uint32_t V5_PROPERTY_PREVIOUS = 1;
constexpr uint32_t V5_PROPERTY_FIRST = 2;
constexpr uint32_t V5_PROPERTY_LAST = 3;

struct IVxProperty : IUnknown {
  // Removes everything; the unnamed section comes back as the only, current, section.
  virtual V5Result Clear() = 0;
  // Adds to what is held (no clearing); the last section read stays current. Stops at the
  // first bad line or failing read, keeping what came before.
  virtual V5Result Load(IVxStream* stream) = 0;
  virtual V5Result Save(IVxStream* stream) = 0;
  // The new section goes last and becomes current; fails for null or an existing name.
  virtual V5Result AddSection(const char* name) = 0;
  // Deletes the current section (not the unnamed one); a neighbour becomes current.
  virtual V5Result DeleteSection() = 0;
  virtual V5Result SelectSection(const char* name) = 0;
  virtual V5Result MoveSection(uint32_t direction) = 0;
  // buffer: at least V5_PROPERTY_NAME_SIZE bytes.
  virtual V5Result GetSectionName(char* buffer) = 0;
  // Fails for null, for the unnamed section and for a name any section has.
  virtual V5Result RenameSection(const char* name) = 0;
  // Sets (or adds) the key in the current section and makes it current.
  virtual V5Result SetValue(const char* key, const char* value) = 0;
  // Null key: the current key. Copies at most size - 1 characters; V5_E_FAIL when the value
  // was cut. A null buffer only selects the key.
  virtual V5Result GetValue(const char* key, char* buffer, uint32_t size) = 0;
  // Value length + 1, or 0 when the key is missing.
  virtual uint32_t GetValueLength(const char* key) = 0;
  // Null key: the current key. The key with the empty name cannot be deleted.
  virtual V5Result DeleteKey(const char* key) = 0;
  // Moves the current key; name (at least V5_PROPERTY_NAME_SIZE bytes) and length (value
  // length + 1) receive the new current key when given.
  virtual V5Result MoveKey(char* name, uint32_t* length, uint32_t direction) = 0;

 protected:
  ~IVxProperty() = default;
};

// Unit "Prop".
V5Result V5RegisterProp(IVxCOM* registry);
V5Result V5PropGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out);
