// Dictionaries (CVxStdDictionary behind IVxDictionary) and the dictionary manager
// (CVxStdDictionaryManager behind IVxDictionaryManager). A dictionary is a named table from
// entry names to objects whose lifetime a type object supplied by the owner decides
// (IVxDictionaryType: it makes objects by name, holds and releases them). Dictionaries form
// a tree (parent, first child, siblings) searched by name or by object. The manager, one per
// module, owns the root, makes dictionaries as children of it, destroys them depth first
// and serialises the tree through an archive. Both answer IVxObject for the archive.
#pragma once
#include <cstdint>

#include "v5/core/v5archive.h"
#include "v5/core/v5com.h"

// Search flags.
constexpr uint32_t V5_DICT_FIND_HIDDEN = 0x100;  // search hidden dictionaries too
constexpr uint32_t V5_DICT_FIND_DEEP = 0x200;    // search the tree, not only this dictionary

// Relations for GetRelative and SetRelative.
constexpr uint32_t V5_DICT_PARENT = 8;
constexpr uint32_t V5_DICT_CHILD = 16;
constexpr uint32_t V5_DICT_SIBLING = 32;    // GetRelative
constexpr uint32_t V5_DICT_NEXT = 64;       // SetRelative
constexpr uint32_t V5_DICT_PREVIOUS = 128;  // SetRelative
// Kinds for GetRelative and FindLocalBy.
constexpr uint32_t V5_DICT_KIND_FIRST = 1;     // from this dictionary / the first entry
constexpr uint32_t V5_DICT_KIND_NEXT = 2;      // from the walk cursor / the local cursor
constexpr uint32_t V5_DICT_KIND_PREVIOUS = 4;  // GetRelative with V5_DICT_SIBLING

// Names read back from debug listings and object references fit in this many bytes.
constexpr uint32_t V5_DICT_NAME_SIZE = 260;

inline constexpr uint32_t V5_DICT_TAG_DICTIONARY = V5ArchiveTag("VxVx");
inline constexpr uint32_t V5_DICT_TAG_MANAGER = V5ArchiveTag("VxDm");

// Supplied by the owner of a dictionary; objects are opaque to the dictionary.
struct IVxDictionaryType : IUnknown {
  virtual V5Result Reserved() = 0;
  // Makes (or finds) the object of a name.
  virtual V5Result ObtainObject(const char* name, void** object) = 0;
  // ForEachEntry with its flag set.
  virtual V5Result ProcessEntry(const char* name, void* object) = 0;
  // VisitEntries.
  virtual V5Result VisitEntry(const char* name, void* object) = 0;
  // Drops the dictionary's hold; non-zero when the object may leave the dictionary.
  virtual int32_t ReleaseObject(void* object) = 0;
  // Takes the dictionary's hold on a new entry's object.
  virtual V5Result HoldObject(void* object) = 0;

 protected:
  ~IVxDictionaryType() = default;
};

// Names compare exactly. New entries go to the front; lookups start there. Texts go to
// buffers of the size given (V5_E_FAIL, and an empty text, when they do not fit). Getters
// add no reference. Each dictionary keeps its own cursors: one for the FindFirst / FindNext
// search started on it, one for its local searches, one for its relative walk.
struct IVxDictionary : IUnknown {
  // Creates the entry list; keeps the type object (with a reference); null names it "root".
  virtual V5Result Init(IVxDictionaryType* type) = 0;
  // V5_E_FAIL when the name exists or there is no type object; else the type's HoldObject.
  virtual V5Result Add(const char* name, void* object) = 0;
  virtual V5Result Remove(const char* name) = 0;  // the type releases the object
  virtual V5Result RemoveObject(void* object) = 0;
  virtual V5Result Find(const char* name, void** object) = 0;
  // An object not found gives an empty text and 0.
  virtual V5Result GetObjectName(void* object, char* buffer, uint32_t size) = 0;
  // The entry goes when the type's ReleaseObject answers non-zero.
  virtual V5Result Destroy(const char* name) = 0;
  virtual V5Result DestroyObject(void* object) = 0;
  // Writes or reads "D_" + name + ".txt" in the manager's listing folder; always 0.
  virtual V5Result DebugListing(const char* name, int32_t write) = 0;
  virtual V5Result ForEachEntry(int32_t flag) = 0;
  // Writes the object as its dictionary's name and its entry name, or reads them back.
  virtual V5Result SerialiseReference(IVxArchive* archive, void** object) = 0;
  virtual V5Result FindFirst(const char* name, uint32_t flags, void** object,
                             IVxDictionary** dictionary) = 0;
  virtual V5Result FindFirstObject(void* object, uint32_t flags, char* name, uint32_t size,
                                   IVxDictionary** dictionary) = 0;
  // Go on with the search last started on this dictionary.
  virtual V5Result FindNext(const char* name, uint32_t flags, void** object,
                            IVxDictionary** dictionary) = 0;
  virtual V5Result FindNextObject(void* object, uint32_t flags, char* name, uint32_t size,
                                  IVxDictionary** dictionary) = 0;
  virtual void* FindLocal(const char* name) = 0;
  virtual void* FindObjectLocalFirst(void* object) = 0;
  virtual void* FindObjectLocal(void* object) = 0;
  virtual void* FindLocalBy(void* object, uint32_t kind) = 0;
  // Refuses this dictionary itself and its descendants.
  virtual V5Result SetParent(IVxDictionary* parent) = 0;
  // V5_E_FAIL when there is no such relative (the walk cursor becomes null then).
  virtual V5Result GetRelative(uint32_t relation, uint32_t kind, IVxDictionary** out) = 0;
  // Makes the dictionary this one's parent, first child, next or previous sibling, moving it
  // out of its old place; refuses what would make a cycle, and null except for the parent.
  virtual V5Result SetRelative(uint32_t relation, IVxDictionary* dictionary) = 0;
  virtual V5Result SetHidden(int32_t hidden) = 0;
  virtual int32_t GetHidden() = 0;
  virtual IVxDictionaryType* GetType() = 0;
  virtual V5Result VisitEntries() = 0;
  virtual V5Result SetName(const char* name) = 0;
  virtual V5Result GetName(char* buffer, uint32_t size) = 0;
  // This one, its subtree, then its later siblings and theirs.
  virtual IVxDictionary* FindDictionary(const char* name) = 0;
  virtual V5Result Dump() = 0;

 protected:
  ~IVxDictionary() = default;
};

struct IVxDictionaryManager : IVxObjectCreate {
  virtual V5Result CreateRoot() = 0;
  // A child of the root; the tree owns it (free it with DestroyDictionary).
  virtual V5Result CreateDictionary(IVxDictionaryType* type, IVxDictionary** out) = 0;
  virtual V5Result Dump() = 0;
  virtual void* GetType() = 0;  // none
  virtual V5Result DestroyDictionary(IVxDictionary* dictionary) = 0;
  virtual IVxDictionary* GetRoot() = 0;
  // Class id, tag and the root tree; reading replaces the root.
  virtual V5Result Serialise(IVxArchive* archive) = 0;
  // The folder (platform path) debug listings go to; without one they are not made.
  virtual V5Result SetListingFolder(const char* folder) = 0;

 protected:
  ~IVxDictionaryManager() = default;
};

// Unit "Dictionary": classes CLSID_VxStdDictionary and CLSID_VxStdDictionaryManager.
V5Result V5RegisterDictionary(IVxCOM* registry);
V5Result V5DictionaryGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out);
