// The archive (object serialiser): an archiver (CVxStdArchiver behind IVxArchiver) makes
// archives (IVxArchive) that write typed values to a byte stream as blank-separated text
// tokens, one transfer call a line, or read them back; one direction per archive. Graphs of
// serialisable components go through object references: the first occurrence of an object
// is written as "OBJECT n" followed by its own values, later ones as "REFERENCE n". Reading
// makes the objects again through the factory interface of the class named in the text, but
// only for classes the reader has allowed.
#pragma once
#include <cstdint>

#include "v5/core/v5com.h"
#include "v5/core/v5stream.h"

// Value types of a transfer.
constexpr uint32_t V5_ARCHIVE_FLOAT = 0;    // float, "%f "
constexpr uint32_t V5_ARCHIVE_INT32 = 1;    // int32_t elements, "%d "
constexpr uint32_t V5_ARCHIVE_CHUNKID = 2;  // uint32_t elements, 4 characters, low byte first
constexpr uint32_t V5_ARCHIVE_TEXT = 3;     // a terminated text in double quotes
constexpr uint32_t V5_ARCHIVE_BYTE = 4;     // uint8_t elements, "%02x "
constexpr uint32_t V5_ARCHIVE_OBJECT = 5;   // IUnknown* elements: NULL, REFERENCE n, OBJECT n
constexpr uint32_t V5_ARCHIVE_GUID = 6;     // V5GUID elements

// Archive directions.
constexpr uint32_t V5_ARCHIVE_READ = 0;
constexpr uint32_t V5_ARCHIVE_WRITE = 1;

// Objects nest at most this deep in one archive (an object's values holding an object ...).
constexpr uint32_t V5_ARCHIVE_MAX_DEPTH = 64;
// Longest token read, terminator excluded; GUID tokens may be longer.
constexpr uint32_t V5_ARCHIVE_TOKEN_MAX = 79;
constexpr uint32_t V5_ARCHIVE_GUID_TOKEN_MAX = 159;

// Tags of serialisable objects are 4 characters in a 32-bit word, first in the low byte.
constexpr uint32_t V5ArchiveTag(const char (&t)[5]) {
  return uint32_t(uint8_t(t[0])) | uint32_t(uint8_t(t[1])) << 8 | uint32_t(uint8_t(t[2])) << 16 |
         uint32_t(uint8_t(t[3])) << 24;
}

// A transfer gives a type, a pointer and a size in bytes. Element types move size / element
// size elements from consecutive places (one when size is 0); a float is always one. For a
// text the pointer is the text when writing; when reading it is a buffer of size bytes (the
// text must fit, terminator included). Object elements are written from IUnknown* places
// and read into them; a read object comes with a reference for the caller.
struct IVxArchive : IUnknown {
  virtual int32_t IsReading() = 0;
  virtual int32_t IsWriting() = 0;  // the direction value
  virtual V5Result Read(uint32_t type, void* data, uint32_t size) = 0;
  virtual V5Result Write(uint32_t type, void* data, uint32_t size) = 0;
  // Read or Write by direction; a reading archive skips chunk ids and GUIDs, which the object
  // reader has consumed already.
  virtual V5Result Serialise(uint32_t type, void* data, uint32_t size) = 0;
  // The classes a reading archive may create (copied; replaces the earlier list). A reading
  // archive without a list creates nothing.
  virtual V5Result AllowClasses(const V5GUID* classIds, uint32_t count) = 0;

 protected:
  ~IVxArchive() = default;
};

// What a serialisable object offers on its objects: it writes or reads its own values,
// starting with its class id (type 6) and its tag (type 2) through Serialise.
struct IVxObject : IUnknown {
  virtual V5Result Serialise(IVxArchive* archive) = 0;

 protected:
  ~IVxObject() = default;
};

// What a serialisable class offers on an instance made by class id: an object for a tag.
struct IVxObjectCreate : IUnknown {
  virtual V5Result CreateObject(uint32_t tag, IUnknown** out) = 0;

 protected:
  ~IVxObjectCreate() = default;
};

struct IVxArchiver : IUnknown {
  // An archive over the stream (no reference is taken: the caller keeps the stream until the
  // archive is released). direction 0 reads, anything else writes.
  virtual V5Result CreateArchive(uint32_t direction, IVxStream* stream, IVxArchive** out) = 0;
  // A pair already registered is left as it was.
  virtual V5Result Register(const uint32_t* key1, uint32_t key2, uint32_t value) = 0;
  // V5_E_FAIL when the pair is not registered.
  virtual V5Result Unregister(const uint32_t* key1, uint32_t key2) = 0;

 protected:
  ~IVxArchiver() = default;
};

// Unit "Archive": class CLSID_VxStdArchiver.
V5Result V5RegisterArchive(IVxCOM* registry);
V5Result V5ArchiveGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out);
