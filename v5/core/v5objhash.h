// The property bag (CVxObjHash behind IVxObjHash): a string-keyed table of typed values kept
// as objects in a CVxCOMHash. Plain values are boxed in four tiny components (CVxInt,
// CVxReal, CVxString, CVxPointer); a getter answers only for the type the value was stored
// with and gives its default otherwise. Names are case-sensitive.
#pragma once
#include <cstdint>

#include "v5/core/v5hash.h"

inline constexpr V5GUID CLSID_VxObjHash = V5GuidLiteral("{A532BDED-83BD-11D3-86D9-00C04F7963BA}");
inline constexpr V5GUID IID_IVxObjHash = V5GuidLiteral("{72D3F27F-7F58-11D3-86D5-00C04F7963BA}");
inline constexpr V5GUID CLSID_VxInt = V5GuidLiteral("{A532BDEB-83BD-11D3-86D9-00C04F7963BA}");
inline constexpr V5GUID IID_IVxInt = V5GuidLiteral("{A532BDE6-83BD-11D3-86D9-00C04F7963BA}");
inline constexpr V5GUID CLSID_VxReal = V5GuidLiteral("{A532BDEA-83BD-11D3-86D9-00C04F7963BA}");
inline constexpr V5GUID IID_IVxReal = V5GuidLiteral("{A532BDE5-83BD-11D3-86D9-00C04F7963BA}");
inline constexpr V5GUID CLSID_VxString = V5GuidLiteral("{A532BDEC-83BD-11D3-86D9-00C04F7963BA}");
inline constexpr V5GUID IID_IVxString = V5GuidLiteral("{A532BDE7-83BD-11D3-86D9-00C04F7963BA}");
inline constexpr V5GUID CLSID_VxPointer = V5GuidLiteral("{A05ED9E0-2AD7-4248-B8DA-FCB202F1DC39}");
inline constexpr V5GUID IID_IVxPointer = V5GuidLiteral("{F579F01E-3D8F-473A-B935-826316E48FA9}");

struct IVxInt : IUnknown {
  virtual void Set(int32_t value) = 0;
  virtual int32_t Get() = 0;

 protected:
  ~IVxInt() = default;
};

struct IVxReal : IUnknown {
  virtual void Set(float value) = 0;
  virtual float Get() = 0;

 protected:
  ~IVxReal() = default;
};

// Owns a copy of its text. Get's pointer is valid until the next Set or Append, or the
// object's end.
struct IVxString : IUnknown {
  virtual V5Result Set(const char* text) = 0;     // null clears
  virtual const char* Get() = 0;                  // null when there is no text
  virtual V5Result Append(const char* text) = 0;  // null or empty changes nothing
  virtual int32_t GetLength() = 0;                // -1 when there is no text

 protected:
  ~IVxString() = default;
};

// Keeps the pointer only: it neither owns nor releases what it points to.
struct IVxPointer : IUnknown {
  virtual V5Result Set(void* pointer) = 0;
  virtual void* Get() = 0;

 protected:
  ~IVxPointer() = default;
};

struct IVxObjHash : IUnknown {
  // Releases every value, then starts again with one bucket and the load factor (0 for 5).
  virtual V5Result Reset(uint32_t loadFactor) = 0;
  // The callback gets each name with its stored object (a box or what SetObject stored).
  virtual V5Result ForEach(V5COMHashCallback callback, void* user) = 0;
  virtual V5Result Remove(const char* name) = 0;
  virtual V5Result SetInt(const char* name, int32_t value) = 0;
  virtual int32_t GetInt(const char* name, int32_t fallback) = 0;
  virtual V5Result SetReal(const char* name, float value) = 0;
  virtual float GetReal(const char* name, float fallback) = 0;
  virtual V5Result SetString(const char* name, const char* text) = 0;
  // The bag's own copy: valid while the value stays in the bag, that is until this name is
  // set, removed, the bag is cleared or reset, or released. Other names do not affect it.
  virtual const char* GetString(const char* name, const char* fallback) = 0;
  virtual V5Result SetPointer(const char* name, void* pointer) = 0;
  virtual void* GetPointer(const char* name, void* fallback) = 0;
  // Takes over the caller's reference (released when it cannot be stored).
  virtual V5Result SetObject(const char* name, IUnknown* object) = 0;
  virtual IUnknown* GetObject(const char* name) = 0;  // no reference added
  virtual int32_t Contains(const char* name) = 0;
  virtual uint32_t GetCount() = 0;
  virtual V5Result Clear() = 0;

 protected:
  ~IVxObjHash() = default;
};

// Units "Int", "Real", "String", "Pointer" and "ObjHash" (the bag needs the other four and
// COMHash registered).
V5Result V5RegisterInt(IVxCOM* registry);
V5Result V5IntGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out);
V5Result V5RegisterReal(IVxCOM* registry);
V5Result V5RealGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out);
V5Result V5RegisterString(IVxCOM* registry);
V5Result V5StringGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out);
V5Result V5RegisterPointer(IVxCOM* registry);
V5Result V5PointerGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out);
V5Result V5RegisterObjHash(IVxCOM* registry);
V5Result V5ObjHashGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out);
