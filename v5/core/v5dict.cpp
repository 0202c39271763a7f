/*
 * Keeps named objects in dictionaries that form a tree, and makes, destroys and stores that tree
 * through one manager per module. A dictionary holds its entries in a list and asks its type
 * object to hold, release or obtain the objects. The tree links are plain pointers, but a parent
 * owns one reference to each child, taken over from whoever placed it there. Live dictionaries are
 * also on a module-wide chain, used to check incoming pointers and to repair search positions when
 * entries or dictionaries go. This shared state has no lock of its own.
 */
#include "v5/core/v5dict.h"

#include <cstring>
#include <string>

#include "v5/core/v5client.h"
#include "v5/core/v5dlist.h"
#include "v5/core/v5storage.h"
#include "v5/core/v5unknown.h"

namespace {

// The name is a heap copy that the entry owns. The object is a bare pointer, possibly null, whose
// hold is taken and given up through the dictionary's type.
struct Entry {
  char* name;
  void* object;
};

// What a search looks for: a name, or else an object.
struct Match {
  const char* name;
  void* object;
  // A null name means a search by object. A null object is then a value like any other and hits
  // entries that have only a name.
  bool Hits(const Entry* e) const {
    return name ? std::strcmp(e->name, name) == 0 : e->object == object;
  }
};

char* CopyText(const char* text) {
  size_t n = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(V5HeapAlloc(n));
  if (copy) std::memcpy(copy, text, n);
  return copy;
}

// All or nothing, never a cut text: the name root needs a size of 5, and with 4 the buffer gets an
// empty text and the call fails.
V5Result CopyOut(const char* text, char* buffer, uint32_t size) {
  if (!buffer || size == 0) return V5_E_FAIL;
  size_t n = std::strlen(text);
  if (n + 1 > size) {
    buffer[0] = '\0';
    return V5_E_FAIL;
  }
  std::memcpy(buffer, text, n + 1);
  return 0;
}

class CVxStdDictionary;

// Module state: every live dictionary (so that cursors into a dictionary that goes can be
// dropped, and dictionaries handed in can be checked), the manager and its listing folder.
CVxStdDictionary* g_live = nullptr;
// Also bounds the tree walks: their limit of 4 times this count plus 4 steps ends them even if the
// links formed a loop.
uint32_t g_liveCount = 0;
class CVxStdDictionaryManager;
CVxStdDictionaryManager* g_manager = nullptr;
std::string g_listingFolder;

// Where a FindFirst / FindNext search stands: the dictionary being read and the entry to
// look at next (null: that dictionary is done).
struct SearchCursor {
  // Where the search began; a deep search ends when its way back up reaches this dictionary.
  CVxStdDictionary* origin = nullptr;
  CVxStdDictionary* dict = nullptr;
  void* entry = nullptr;
};

class CVxStdDictionary final
    : public V5RefCounted<CVxStdDictionary, V5Face<IVxDictionary, IID_IVxDictionary>,
                          V5Face<IVxObject, IID_IVxObject>> {
 public:
  // Joins the chain at its head. The list is made later by EnsureList, where a failure can be
  // returned.
  CVxStdDictionary() {
    liveNext_ = g_live;
    if (g_live) g_live->livePrev_ = this;
    g_live = this;
    ++g_liveCount;
    search_.origin = this;
  }

  // The order matters: the children go first, then the entries while type_ can still release their
  // objects, and only then the type itself.
  ~CVxStdDictionary() {
    Detach();
    // Each child is detached before it is released, so one that someone else still holds
    // stays alive on its own instead of keeping this loop from ending.
    while (child_) {
      CVxStdDictionary* c = child_;
      c->Detach();
      c->Release();
    }
    if (list_) {
      while (auto* e = static_cast<Entry*>(list_->First())) RemoveEntry(e, true);
      list_->Release();
    }
    if (type_) type_->Release();
    if (name_) V5HeapFree(name_);
    // Cursors that stand in this dictionary end.
    for (CVxStdDictionary* d = g_live; d; d = d->liveNext_) {
      if (d->search_.dict == this) d->search_.dict = nullptr, d->search_.entry = nullptr;
      if (d->walk_ == this) d->walk_ = nullptr;
    }
    if (livePrev_)
      livePrev_->liveNext_ = liveNext_;
    else
      g_live = liveNext_;
    if (liveNext_) liveNext_->livePrev_ = livePrev_;
    --g_liveCount;
  }

  // The dictionary behind an interface pointer, when it is one of ours.
  static CVxStdDictionary* Of(IVxDictionary* p) {
    if (!p) return nullptr;
    // Compares addresses and never reads through p, so a pointer that is not on the chain is
    // turned down without being used.
    for (CVxStdDictionary* d = g_live; d; d = d->liveNext_)
      if (static_cast<IVxDictionary*>(d) == p) return d;
    return nullptr;
  }

  // ---- entries ----
  V5Result Init(IVxDictionaryType* type) override {
    V5Result r = EnsureList();
    if (r < 0) return r;
    if (type) {
      // The new type is held before the old one is released, as both may be the same object.
      type->AddRef();
      if (type_) type_->Release();
      type_ = type;
      return 0;
    }
    return SetName("root");
  }

  V5Result Add(const char* name, void* object) override {
    // Names are unique within one dictionary, with upper and lower case differing. A type must be
    // set, because holding the object goes through it.
    if (!name || !type_ || !list_ || FindEntry(name)) return V5_E_FAIL;
    // Insert puts the entry at the front, which is why the failure path below can take First as
    // the entry just made.
    V5Result r = Insert(name, object);
    if (r < 0) return r;
    r = type_->HoldObject(object);
    // Without the hold the entry must not stay: removing it later would release the object.
    if (r < 0) RemoveEntry(static_cast<Entry*>(list_->First()), false);
    return r;
  }

  V5Result Remove(const char* name) override {
    Entry* e = name ? FindEntry(name) : nullptr;
    if (!e) return V5_E_FAIL;
    RemoveEntry(e, true);
    return 0;
  }

  V5Result RemoveObject(void* object) override {
    Entry* e = FindEntryByObject(object);
    if (!e) return V5_E_FAIL;
    RemoveEntry(e, true);
    return 0;
  }

  V5Result Find(const char* name, void** object) override {
    Entry* e = name ? FindEntry(name) : nullptr;
    // An unknown name stores null. Without an object pointer the call only tests whether the name
    // exists.
    if (object) *object = e ? e->object : nullptr;
    return e ? 0 : V5_E_FAIL;
  }

  V5Result GetObjectName(void* object, char* buffer, uint32_t size) override {
    if (!object) return V5_E_FAIL;
    Entry* e = FindEntryByObject(object);
    // An object that is not here gives an empty text and success, not a failure.
    return CopyOut(e ? e->name : "", buffer, size);
  }

  V5Result Destroy(const char* name) override {
    return DestroyEntry(name ? FindEntry(name) : nullptr);
  }
  V5Result DestroyObject(void* object) override { return DestroyEntry(FindEntryByObject(object)); }

  V5Result DebugListing(const char* name, int32_t write) override;

  V5Result ForEachEntry(int32_t flag) override {
    if (!type_) return V5_E_FAIL;
    // By index: the type may change the dictionary while it is called.
    for (uint32_t i = 0; list_ && i < list_->GetCount(); ++i) {
      auto* e = static_cast<Entry*>(list_->GetAt(i));
      // With a flag the type is handed the entry; without one it is asked for the object, which it
      // writes straight into the entry. That can fill entries that have only a name, such as those
      // DebugListing reads in. The type's answers are not looked at.
      if (flag)
        type_->ProcessEntry(e->name, e->object);
      else
        type_->ObtainObject(e->name, &e->object);
    }
    return 0;
  }

  V5Result VisitEntries() override {
    if (!type_) return V5_E_FAIL;
    for (uint32_t i = 0; list_ && i < list_->GetCount(); ++i) {
      auto* e = static_cast<Entry*>(list_->GetAt(i));
      // Unlike ForEachEntry, this stops at the first failure and returns it.
      V5Result r = type_->VisitEntry(e->name, e->object);
      if (r < 0) return r;
    }
    return 0;
  }

  V5Result SerialiseReference(IVxArchive* archive, void** object) override;

  // ---- searches ----
  V5Result FindFirst(const char* name, uint32_t flags, void** object,
                     IVxDictionary** dictionary) override {
    if (!name) return V5_E_FAIL;
    // The four search calls share search_, so a dictionary runs one search at a time and a new
    // first call drops the old one. What to look for and the flags are given anew with each call.
    return First(&search_, {name, nullptr}, flags, object, nullptr, 0, dictionary);
  }
  V5Result FindFirstObject(void* object, uint32_t flags, char* name, uint32_t size,
                           IVxDictionary** dictionary) override {
    return First(&search_, {nullptr, object}, flags, nullptr, name, size, dictionary);
  }
  V5Result FindNext(const char* name, uint32_t flags, void** object,
                    IVxDictionary** dictionary) override {
    if (!name) return V5_E_FAIL;
    return Next(&search_, {name, nullptr}, flags, object, nullptr, 0, dictionary);
  }
  V5Result FindNextObject(void* object, uint32_t flags, char* name, uint32_t size,
                          IVxDictionary** dictionary) override {
    return Next(&search_, {nullptr, object}, flags, nullptr, name, size, dictionary);
  }

  void* FindLocal(const char* name) override {
    if (!name || !list_) return nullptr;
    for (void* p = list_->First(); p; p = list_->Next(p)) {
      auto* e = static_cast<Entry*>(p);
      if (std::strcmp(e->name, name) == 0) {
        // Leaves the position behind the hit, from where FindObjectLocal goes on. A miss leaves it
        // alone.
        local_ = list_->Next(p);
        return e->object;
      }
    }
    return nullptr;
  }

  void* FindObjectLocalFirst(void* object) override {
    local_ = list_ ? list_->First() : nullptr;
    return FindObjectLocal(object);
  }

  // Goes on from local_, not from the start. A miss moves the position back to the first entry, so
  // with a single match repeated calls give the object, null, the object again and so on.
  void* FindObjectLocal(void* object) override {
    if (!list_) return nullptr;
    for (void* p = local_; p; p = list_->Next(p)) {
      auto* e = static_cast<Entry*>(p);
      if (e->object == object) {
        local_ = list_->Next(p);
        return e->object;
      }
    }
    local_ = list_->First();
    return nullptr;
  }

  void* FindLocalBy(void* object, uint32_t kind) override {
    if (kind == V5_DICT_KIND_FIRST) return FindObjectLocalFirst(object);
    if (kind == V5_DICT_KIND_NEXT) return FindObjectLocal(object);
    return nullptr;
  }

  // ---- tree ----
  V5Result SetParent(IVxDictionary* parent) override {
    // No reference is added or dropped: a new parent takes over the one the caller has, and after
    // a null parent it is the caller's again.
    CVxStdDictionary* p = Of(parent);
    if (parent && !p) return V5_E_FAIL;
    // Starts at p itself, so a dictionary cannot become its own parent either. The check precedes
    // Detach, so a refused move leaves the tree as it was.
    for (CVxStdDictionary* a = p; a; a = a->parent_)
      if (a == this) return V5_E_FAIL;  // would make a cycle
    Detach();
    if (p) {
      parent_ = p;
      // New children go to the front: placing A and then B gives the order B, A.
      next_ = p->child_;
      if (next_) next_->prev_ = this;
      p->child_ = this;
    }
    return 0;
  }

  V5Result GetRelative(uint32_t relation, uint32_t kind, IVxDictionary** out) override {
    if (!out) return V5_E_FAIL;
    *out = nullptr;
    // The walk keeps its position in walk_: with children A and B, asking for the first child
    // gives A, for the next one B, and once more fails and ends the walk. The pointer handed out
    // carries no reference of its own.
    CVxStdDictionary* result = nullptr;
    if (relation == V5_DICT_PARENT) {
      result = parent_;
    } else if (relation == V5_DICT_CHILD && kind == V5_DICT_KIND_FIRST) {
      result = child_;
    } else if ((relation == V5_DICT_CHILD || relation == V5_DICT_SIBLING) &&
               kind == V5_DICT_KIND_NEXT) {
      result = walk_ ? walk_->next_ : nullptr;
    } else if (relation == V5_DICT_SIBLING && kind == V5_DICT_KIND_FIRST) {
      // The first sibling is counted from this dictionary, whereas next and previous start from
      // walk_.
      result = next_;
    } else if (relation == V5_DICT_SIBLING && kind == V5_DICT_KIND_PREVIOUS) {
      result = walk_ ? walk_->prev_ : nullptr;
    } else {
      return V5_E_FAIL;
    }
    // Every answer becomes the new position, so asking for the parent in the middle of a walk
    // moves the walk there.
    walk_ = result;
    if (!result) return V5_E_FAIL;
    *out = result;
    return 0;
  }

  // Each relation is made by moving the other dictionary (or this one, for a parent), so
  // the links stay consistent and no cycle can arise.
  V5Result SetRelative(uint32_t relation, IVxDictionary* dictionary) override {
    CVxStdDictionary* d = Of(dictionary);
    if ((dictionary && !d) || d == this) return V5_E_FAIL;
    if (relation == V5_DICT_PARENT) return SetParent(dictionary);
    // Null has a meaning only as a parent, where it takes this dictionary out of the tree.
    if (!d) return V5_E_FAIL;
    V5Result r;
    if (relation == V5_DICT_CHILD)
      r = d->SetParent(this);
    else if (relation == V5_DICT_NEXT)
      r = LinkSibling(d, true);
    else if (relation == V5_DICT_PREVIOUS)
      r = LinkSibling(d, false);
    else
      return V5_E_FAIL;
    if (r >= 0) walk_ = d;
    return r;
  }

  // Only the entry searches look at this flag; FindDictionary and the tree calls reach hidden
  // dictionaries as well.
  V5Result SetHidden(int32_t hidden) override {
    hidden_ = hidden;
    return 0;
  }
  int32_t GetHidden() override { return hidden_; }
  IVxDictionaryType* GetType() override { return type_; }

  V5Result SetName(const char* name) override {
    if (!name) return V5_E_FAIL;
    // Copied before the old name is freed, so a failed copy keeps the old name and the caller may
    // pass in the current one.
    char* copy = CopyText(name);
    if (!copy) return V5_E_OUTOFMEMORY;
    if (name_) V5HeapFree(name_);
    name_ = copy;
    return 0;
  }

  V5Result GetName(char* buffer, uint32_t size) override {
    if (!buffer || !name_) return V5_E_FAIL;
    return CopyOut(name_, buffer, size);
  }

  IVxDictionary* FindDictionary(const char* name) override {
    if (!name) return nullptr;
    // Pre-order over this one, its subtree and its later siblings with theirs, without
    // recursion (a long sibling chain would otherwise be as deep a recursion).
    CVxStdDictionary* top = parent_;
    CVxStdDictionary* node = this;
    for (uint64_t steps = 0; node && steps <= 4ull * g_liveCount + 4; ++steps) {
      if (node->name_ && std::strcmp(node->name_, name) == 0) return node;
      if (node->child_) {
        node = node->child_;
        continue;
      }
      while (node && !node->next_) {
        // Back on the level where the walk began with no sibling left: the parent and its other
        // branches are not part of this search.
        if (node->parent_ == top) return nullptr;
        node = node->parent_;
      }
      if (node) node = node->next_;
    }
    return nullptr;
  }

  V5Result Dump() override { return 0; }

  // ---- archive ----
  V5Result Serialise(IVxArchive* archive) override;

  // Internal helpers for the manager.
  V5Result EnsureList() {
    if (list_) return 0;
    return V5CreateInstance(CLSID_VxStdDoublelyLinkedList, nullptr, 0, IID_IVxList,
                            reinterpret_cast<void**>(&list_));
  }
  // Takes this dictionary, with its subtree, out of the tree. The reference the parent had is not
  // released here; the caller must pass it on or release it.
  void Detach() {
    if (prev_)
      prev_->next_ = next_;
    else if (parent_ && parent_->child_ == this)
      parent_->child_ = next_;
    if (next_) next_->prev_ = prev_;
    parent_ = next_ = prev_ = nullptr;
  }
  CVxStdDictionary* FirstChild() const { return child_; }
  CVxStdDictionary* Parent() const { return parent_; }

 private:
  Entry* FindEntry(const char* name) {
    if (!list_) return nullptr;
    for (void* p = list_->First(); p; p = list_->Next(p))
      if (std::strcmp(static_cast<Entry*>(p)->name, name) == 0) return static_cast<Entry*>(p);
    return nullptr;
  }
  Entry* FindEntryByObject(void* object) {
    // Null finds nothing here, unlike in a FindFirstObject search, so entries without an object
    // cannot be removed through their null.
    if (!list_ || !object) return nullptr;
    for (void* p = list_->First(); p; p = list_->Next(p))
      if (static_cast<Entry*>(p)->object == object) return static_cast<Entry*>(p);
    return nullptr;
  }

  // A new entry at the front, with no hold taken.
  V5Result Insert(const char* name, void* object) {
    V5Result r = EnsureList();
    if (r < 0) return r;
    Entry e{CopyText(name), object};
    if (!e.name) return V5_E_OUTOFMEMORY;
    // The list stores its own copy of the entry, so the local one may go while the name lives on
    // in the copy. If that fails, nothing else knows the name and it is freed.
    r = list_->Add(&e, sizeof e);
    if (r < 0) V5HeapFree(e.name);
    return r;
  }

  void RemoveEntry(Entry* e, bool release) {
    // Without release, either the caller has dealt with the hold already or none was taken.
    if (release && type_ && e->object) type_->ReleaseObject(e->object);
    // A cursor on this entry moves on to the one after it.
    void* after = list_->Next(e);
    for (CVxStdDictionary* d = g_live; d; d = d->liveNext_)
      if (d->search_.dict == this && d->search_.entry == e) d->search_.entry = after;
    if (local_ == e) local_ = after;
    // The name has to be freed before the list drops the element, since e lies inside it.
    V5HeapFree(e->name);
    list_->Remove(e);
  }

  V5Result DestroyEntry(Entry* e) {
    // If the type answers 0, the entry stays in place and the call still returns 0. RemoveEntry by
    // itself drops the entry whatever the type answers.
    if (!e) return V5_E_FAIL;
    // The type has released the object already when it agrees: the entry just goes.
    if (!type_ || !e->object || type_->ReleaseObject(e->object)) RemoveEntry(e, false);
    return 0;
  }

  // Puts d next to this one, after or before it, under the same parent.
  V5Result LinkSibling(CVxStdDictionary* d, bool after) {
    for (CVxStdDictionary* a = parent_; a; a = a->parent_)
      if (a == d) return V5_E_FAIL;  // would make a cycle
    // Must come before next_ and prev_ are used, since d may be the present neighbour. With A, B,
    // C, putting B before A first leaves A, C and then gives B, A, C.
    d->Detach();
    d->parent_ = parent_;
    if (after) {
      d->prev_ = this;
      d->next_ = next_;
      if (next_) next_->prev_ = d;
      next_ = d;
    } else {
      d->next_ = this;
      d->prev_ = prev_;
      // At the front of the siblings it is the parent's link to its first child that has to move
      // to d.
      if (prev_)
        prev_->next_ = d;
      else if (parent_)
        parent_->child_ = d;
      prev_ = d;
    }
    return 0;
  }

  bool Visible(uint32_t flags) const { return !hidden_ || (flags & V5_DICT_FIND_HIDDEN); }

  // The dictionary after d in the order a deep search from origin reads them: d's entries,
  // then (from d's later siblings on) each sibling's entries, then the children of the last
  // sibling back to d's, each the same way. Hidden ones are read past, not entered.
  static CVxStdDictionary* NextInOrder(CVxStdDictionary* d, CVxStdDictionary* origin,
                                       uint32_t flags) {
    // For an origin O with children A and B, where A has a child A1 and B a child B1, the order is
    // O, A, B, B1, A1. Later siblings of the origin belong to the search as well.
    if (d->next_) return d->next_;
    CVxStdDictionary* x = d;
    for (uint64_t steps = 0; steps <= 4ull * g_liveCount + 4; ++steps) {
      if (x->child_ && x->Visible(flags)) return x->child_;
      // x's children are done: on to the previous sibling's, or up to the parent's turn.
      while (true) {
        // Tested before going to a previous sibling, so the walk does not stray to siblings before
        // the origin.
        if (x == origin) return nullptr;
        if (x->prev_) {
          x = x->prev_;
          break;
        }
        x = x->parent_;
        if (!x) return nullptr;
      }
    }
    return nullptr;
  }

  V5Result First(SearchCursor* c, Match m, uint32_t flags, void** object, char* name, uint32_t size,
                 IVxDictionary** dictionary) {
    c->origin = this;
    // The cursor is ended before the visibility test, so after a refused first call a next call
    // fails too instead of going on with an older search.
    c->dict = nullptr;
    c->entry = nullptr;
    if (object) *object = nullptr;
    if (dictionary) *dictionary = nullptr;
    if (!Visible(flags)) return V5_E_FAIL;
    c->dict = this;
    c->entry = list_ ? list_->First() : nullptr;
    return Next(c, m, flags, object, name, size, dictionary);
  }

  static V5Result Next(SearchCursor* c, Match m, uint32_t flags, void** object, char* name,
                       uint32_t size, IVxDictionary** dictionary) {
    if (object) *object = nullptr;
    if (dictionary) *dictionary = nullptr;
    CVxStdDictionary* d = c->dict;
    // An empty cursor means that no search was started, that it ran to its end, or that its
    // dictionary is gone.
    if (!d) return V5_E_FAIL;
    void* p = c->entry;
    for (uint64_t steps = 0; steps <= 4ull * g_liveCount + 4; ++steps) {
      if (d == c->origin || d->Visible(flags)) {
        for (; p; p = d->list_->Next(p)) {
          auto* e = static_cast<Entry*>(p);
          if (!m.Hits(e)) continue;
          c->dict = d;
          // Stored before the name is copied, so a hit whose name does not fit the buffer fails,
          // and the next call goes on behind it.
          c->entry = d->list_->Next(p);
          if (object) *object = e->object;
          if (dictionary) *dictionary = d;
          if (name) return CopyOut(e->name, name, size);
          return 0;
        }
      }
      if (!(flags & V5_DICT_FIND_DEEP)) break;
      d = NextInOrder(d, c->origin, flags);
      if (!d) break;
      p = d->list_ ? d->list_->First() : nullptr;
    }
    c->dict = nullptr;
    c->entry = nullptr;
    return V5_E_FAIL;
  }

  char* name_ = nullptr;
  IVxDictionaryType* type_ = nullptr;
  int32_t hidden_ = 0;
  CVxStdDictionary* parent_ = nullptr;
  // The parent's references cover this child and the siblings after it; the other tree links own
  // nothing.
  CVxStdDictionary* child_ = nullptr;
  CVxStdDictionary* next_ = nullptr;
  CVxStdDictionary* prev_ = nullptr;
  IVxList* list_ = nullptr;
  SearchCursor search_;
  void* local_ = nullptr;
  CVxStdDictionary* walk_ = nullptr;
  CVxStdDictionary* liveNext_ = nullptr;
  CVxStdDictionary* livePrev_ = nullptr;
};

// The listing file's name keeps letters, digits, '-' and '_' of the dictionary name (at most
// 64 of them); anything else becomes '_', so no name can leave the listing folder.
std::string ListingPath(const char* name) {
  std::string safe;
  for (const char* p = name; *p && safe.size() < 64; ++p) {
    char c = *p;
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '_';
    safe += keep ? c : '_';
  }
  std::string path = g_listingFolder;
  // Reading the last character needs a folder that is not empty, which DebugListing checks first.
  // A dictionary named a/b in the folder lists gives lists/D_a_b.txt.
  if (path.back() != '/' && path.back() != '\\') path += '/';
  return path + "D_" + safe + ".txt";
}

V5Result CVxStdDictionary::DebugListing(const char* name, int32_t write) {
  // Nothing in here is reported as a failure: without a name, a folder or a usable file the call
  // still returns 0.
  if (!name) name = name_;
  if (!name || g_listingFolder.empty()) return 0;
  std::string path = ListingPath(name);
  if (path.size() >= V5_STORAGE_PATH_SIZE) return 0;
  IVxStorage* storage = nullptr;
  IVxArchiver* archiver = nullptr;
  IVxStream* stream = nullptr;
  IVxArchive* archive = nullptr;
  // Each step runs only if the one before it worked. The four pointers start as null so that the
  // releases below fit every way out.
  if (V5CreateInstance(CLSID_VxStdStorage, nullptr, 0, IID_IVxStorage,
                       reinterpret_cast<void**>(&storage)) >= 0 &&
      V5CreateInstance(CLSID_VxStdArchiver, nullptr, 0, IID_IVxArchiver,
                       reinterpret_cast<void**>(&archiver)) >= 0 &&
      storage->Open(path.c_str(), write ? V5_STORAGE_WRITE : V5_STORAGE_READ, V5_STORAGE_TEXT,
                    &stream) >= 0 &&
      archiver->CreateArchive(write ? V5_ARCHIVE_WRITE : V5_ARCHIVE_READ, stream, &archive) >= 0) {
    int32_t count = list_ ? int32_t(list_->GetCount()) : 0;
    if (archive->Serialise(V5_ARCHIVE_INT32, &count, sizeof count) >= 0) {
      if (write) {
        for (void* p = list_ ? list_->First() : nullptr; p; p = list_->Next(p))
          if (archive->Serialise(V5_ARCHIVE_TEXT, static_cast<Entry*>(p)->name, 0) < 0) break;
      } else {
        // Reading stops at the first name that cannot be read, whatever the count says.
        for (int32_t i = 0; i < count; ++i) {
          char entry[V5_DICT_NAME_SIZE];
          if (archive->Serialise(V5_ARCHIVE_TEXT, entry, sizeof entry) < 0) break;
          // Known names are passed over. New ones come in without an object and without a hold, so
          // no type is needed.
          if (!FindEntry(entry) && Insert(entry, nullptr) < 0) break;
        }
      }
    }
  }
  if (archive) archive->Release();
  if (stream) stream->Release();
  if (archiver) archiver->Release();
  if (storage) storage->Release();
  return 0;
}

V5Result CVxStdDictionary::SerialiseReference(IVxArchive* archive, void** object) {
  // An object is stored as two names, its dictionary's and its entry's, and found again by them.
  // Search and lookup both start at this dictionary, so reading must begin where the named
  // dictionary can be reached.
  if (!archive || !object) return V5_E_FAIL;
  char dictName[V5_DICT_NAME_SIZE];
  char entryName[V5_DICT_NAME_SIZE];
  if (archive->IsWriting()) {
    // A search of its own, so that one the caller has running here goes on undisturbed.
    SearchCursor cursor;
    IVxDictionary* found = nullptr;
    V5Result r = First(&cursor, {nullptr, *object}, V5_DICT_FIND_DEEP | V5_DICT_FIND_HIDDEN,
                       nullptr, entryName, sizeof entryName, &found);
    // A null object is refused here, although the search may have hit an entry that has only a
    // name.
    if (r < 0 || !found || !*object) return V5_E_FAIL;
    r = found->GetName(dictName, sizeof dictName);
    if (r < 0) return r;
    r = archive->Serialise(V5_ARCHIVE_TEXT, dictName, 0);
    if (r >= 0) r = archive->Serialise(V5_ARCHIVE_TEXT, entryName, 0);
    return r;
  }
  *object = nullptr;
  V5Result r = archive->Serialise(V5_ARCHIVE_TEXT, dictName, sizeof dictName);
  if (r >= 0) r = archive->Serialise(V5_ARCHIVE_TEXT, entryName, sizeof entryName);
  if (r < 0) return r;
  CVxStdDictionary* d = Of(FindDictionary(dictName));
  if (!d) return V5_E_FAIL;
  // An entry that is already there is used as it is, and no hold is added for the caller.
  if (d->Find(entryName, object) >= 0) return 0;
  if (!type_) return V5_E_FAIL;
  void* made = nullptr;
  // This dictionary's type supplies the missing object, but the entry goes into the named
  // dictionary, whose own type then takes the hold.
  r = type_->ObtainObject(entryName, &made);
  if (r < 0) return r;
  r = d->Add(entryName, made);
  if (r < 0) {
    if (made) type_->ReleaseObject(made);
    return r;
  }
  *object = made;
  return 0;
}

// A dictionary's values: the manager's class id and the dictionary tag (the manager makes
// dictionaries when they are read), its name, its hidden flag, and its children as objects,
// last child first so that reading, which puts each child in front, keeps their order.
V5Result CVxStdDictionary::Serialise(IVxArchive* archive) {
  if (!archive) return V5_E_FAIL;
  // When reading, the same two calls consume the stored values, so that the name comes next.
  // Entries and the type are not part of what is stored.
  V5GUID classId = CLSID_VxStdDictionaryManager;
  uint32_t tag = V5_DICT_TAG_DICTIONARY;
  V5Result r = archive->Serialise(V5_ARCHIVE_GUID, &classId, sizeof classId);
  if (r >= 0) r = archive->Serialise(V5_ARCHIVE_CHUNKID, &tag, sizeof tag);
  if (r < 0) return r;
  if (archive->IsWriting()) {
    r = archive->Serialise(V5_ARCHIVE_TEXT, const_cast<char*>(name_ ? name_ : ""), 0);
    if (r >= 0) r = archive->Serialise(V5_ARCHIVE_INT32, &hidden_, sizeof hidden_);
    int32_t count = 0;
    CVxStdDictionary* last = nullptr;
    // There is no link to the last child, so the pass that counts finds it as well.
    for (CVxStdDictionary* c = child_; c; c = c->next_) {
      ++count;
      last = c;
    }
    if (r >= 0) r = archive->Serialise(V5_ARCHIVE_INT32, &count, sizeof count);
    for (CVxStdDictionary* c = last; r >= 0 && c; c = c->prev_) {
      IUnknown* u = static_cast<IVxDictionary*>(c);
      r = archive->Serialise(V5_ARCHIVE_OBJECT, &u, sizeof u);
    }
    return r;
  }
  char name[V5_DICT_NAME_SIZE];
  int32_t hidden = 0, count = 0;
  r = archive->Serialise(V5_ARCHIVE_TEXT, name, sizeof name);
  if (r >= 0) r = archive->Serialise(V5_ARCHIVE_INT32, &hidden, sizeof hidden);
  if (r >= 0) r = archive->Serialise(V5_ARCHIVE_INT32, &count, sizeof count);
  if (r >= 0) r = EnsureList();
  // An empty stored name stands for none, and the dictionary then keeps the name it has.
  if (r >= 0 && name[0]) r = SetName(name);
  if (r < 0) return r;
  hidden_ = hidden;
  // Each child costs tokens of its own, so a hostile count ends with the text.
  for (int32_t i = 0; i < count; ++i) {
    IUnknown* u = nullptr;
    r = archive->Serialise(V5_ARCHIVE_OBJECT, &u, sizeof u);
    if (r < 0) return r;
    IVxDictionary* child = nullptr;
    // The query adds a reference and the release drops the archive's, so one remains for the tree
    // to take over, or to be released on failure.
    if (u) u->QueryInterface(IID_IVxDictionary, reinterpret_cast<void**>(&child));
    if (u) u->Release();
    CVxStdDictionary* c = Of(child);
    // A child is a new dictionary of its own: not null, not one placed in the tree already.
    if (!c || c->parent_ || c == this || c->SetParent(this) < 0) {
      if (child) child->Release();
      return V5_E_FAIL;
    }
    // The reference the archive handed out is now the tree's.
  }
  return 0;
}

class CVxStdDictionaryManager final
    : public V5RefCounted<
          CVxStdDictionaryManager,
          V5Face<IVxDictionaryManager, IID_IVxDictionaryManager, IID_IVxObjectCreate>,
          V5Face<IVxObject, IID_IVxObject>> {
 public:
  // Remembers whether the acquire worked, so that the destructor gives back only what was taken.
  CVxStdDictionaryManager() { holdsOS_ = V5OSAcquire() >= 0; }
  ~CVxStdDictionaryManager() {
    // The root goes first, taking its tree along, while the OS hold is still there.
    if (root_) root_->Release();
    if (holdsOS_) V5OSRelease();
    g_manager = nullptr;
    g_listingFolder.clear();
  }

  V5Result CreateObject(uint32_t tag, IUnknown** out) override {
    if (!out) return V5_E_FAIL;
    *out = nullptr;
    if (tag == V5_DICT_TAG_DICTIONARY) return V5Create<CVxStdDictionary>(nullptr, out);
    if (tag == V5_DICT_TAG_MANAGER) {
      AddRef();
      *out = static_cast<IVxDictionaryManager*>(this);
      return 0;
    }
    return V5_E_FAIL;
  }

  // Must succeed, or a root must have been read in, before CreateDictionary works. The root's
  // first reference belongs to the manager.
  V5Result CreateRoot() override {
    if (root_) return V5_E_FAIL;
    CVxStdDictionary* d = nullptr;
    V5Result r = V5CreateComponent(nullptr, &d);
    if (r < 0) return r;
    r = d->Init(nullptr);
    if (r < 0) {
      d->Release();
      return r;
    }
    root_ = d;
    return 0;
  }

  V5Result CreateDictionary(IVxDictionaryType* type, IVxDictionary** out) override {
    if (!out) return V5_E_FAIL;
    *out = nullptr;
    if (!root_) return V5_E_FAIL;
    CVxStdDictionary* d = nullptr;
    V5Result r = V5CreateComponent(nullptr, &d);
    if (r < 0) return r;
    r = d->Init(type);
    if (r < 0) {
      d->Release();
      return r;
    }
    // The tree takes over the only reference, so the pointer handed out has none of its own. The
    // dictionary is given up through DestroyDictionary, not by a plain release.
    d->SetParent(root_);
    *out = d;
    return 0;
  }

  V5Result Dump() override { return root_ ? root_->Dump() : V5_E_FAIL; }
  void* GetType() override { return nullptr; }

  V5Result DestroyDictionary(IVxDictionary* dictionary) override {
    CVxStdDictionary* top = CVxStdDictionary::Of(dictionary);
    if (!top) return V5_E_FAIL;
    // The subtree is taken apart in a loop instead of by nested destructors, so its depth costs no
    // stack. A dictionary that someone else still holds survives, cut off and without children.
    top->Detach();
    // Leaves first: each dictionary goes after all of its children.
    CVxStdDictionary* node = top;
    while (true) {
      if (CVxStdDictionary* c = node->FirstChild()) {
        node = c;
        continue;
      }
      if (node == top) break;
      // Read before Detach clears the link.
      CVxStdDictionary* parent = node->Parent();
      node->Detach();
      node->Release();
      node = parent;
    }
    // The manager must forget its root, or its destructor would release it a second time.
    if (top == root_) root_ = nullptr;
    top->Release();
    return 0;
  }

  IVxDictionary* GetRoot() override { return root_; }

  V5Result Serialise(IVxArchive* archive) override {
    if (!archive) return V5_E_FAIL;
    V5GUID classId = CLSID_VxStdDictionaryManager;
    uint32_t tag = V5_DICT_TAG_MANAGER;
    V5Result r = archive->Serialise(V5_ARCHIVE_GUID, &classId, sizeof classId);
    if (r >= 0) r = archive->Serialise(V5_ARCHIVE_CHUNKID, &tag, sizeof tag);
    if (r < 0) return r;
    if (archive->IsWriting()) {
      IUnknown* u = root_ ? static_cast<IVxDictionary*>(root_) : nullptr;
      return archive->Serialise(V5_ARCHIVE_OBJECT, &u, sizeof u);
    }
    IUnknown* u = nullptr;
    r = archive->Serialise(V5_ARCHIVE_OBJECT, &u, sizeof u);
    if (r < 0) return r;
    IVxDictionary* read = nullptr;
    if (u) {
      u->QueryInterface(IID_IVxDictionary, reinterpret_cast<void**>(&read));
      u->Release();
    }
    CVxStdDictionary* d = CVxStdDictionary::Of(read);
    // By now u has been released and is only tested for null. A stored null is valid and leaves
    // the manager without a root.
    if (u && (!d || d->Parent() || d == root_)) {
      if (read) read->Release();
      return V5_E_FAIL;
    }
    // The old root goes only once the new one has been accepted, so a failed read keeps it.
    if (root_) root_->Release();
    root_ = d;
    return 0;
  }

  V5Result SetListingFolder(const char* folder) override {
    if (!folder) {
      g_listingFolder.clear();
      return 0;
    }
    // Counts the terminator. DebugListing tests the whole path again, since the file name makes it
    // longer.
    if (std::strlen(folder) + 1 > V5_STORAGE_PATH_SIZE) return V5_E_FAIL;
    g_listingFolder = folder;
    return 0;
  }

 private:
  CVxStdDictionary* root_ = nullptr;
  bool holdsOS_ = false;
};

// One manager per module: the first creation makes it, later ones add a reference.
V5Result CreateManager(IUnknown* outer, IUnknown** out) {
  return V5CreateModuleObject(g_manager, outer, out);
}

// Creating the first class gives a separate dictionary outside the tree each time; the second
// leads to the shared manager.
const V5ClassEntry kDictionaryClasses[] = {
    {&CLSID_VxStdDictionary, 0, nullptr, 0, nullptr, V5Create<CVxStdDictionary>,
     "Vexa - Dictionary", "Vexa.Dictionary.1", "Vexa.Dictionary", nullptr},
    {&CLSID_VxStdDictionaryManager, 0, nullptr, 0, nullptr, CreateManager,
     "Vexa - DictionaryManager", "Vexa.DictionaryManager.1", "Vexa.DictionaryManager", nullptr},
};

}  // namespace

V5Result V5DictionaryGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out) {
  return V5GetClassObjectFromTable(kDictionaryClasses, classId, iid, out);
}

V5Result V5RegisterDictionary(IVxCOM* registry) {
  return V5RegisterClassTable(kDictionaryClasses, V5DictionaryGetClassObject, registry);
}
