#include "v5/core/v5property.h"

#include <cstring>
#include <new>

#include "v5/core/v5client.h"
#include "v5/core/v5tcp.h"
#include "v5/core/v5unknown.h"

namespace {

constexpr uint32_t kNameChars = V5_PROPERTY_NAME_SIZE - 1;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Names are equal when their first 39 characters are (exact, case-sensitive).
bool NamesEqual(const char* a, const char* b) { return std::strncmp(a, b, kNameChars) == 0; }

void CopyName(char* dst, const char* src, size_t length) {
  if (length > kNameChars) length = kNameChars;
  std::memcpy(dst, src, length);
  dst[length] = 0;
}

// A copy of the first length characters of text, from the module memory object.
char* CopyText(const char* text, size_t length) {
  auto* copy = static_cast<char*>(V5MemoryAlloc(length + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, text, length);
  copy[length] = 0;
  return copy;
}

uint32_t NameHash(const char* name) {
  uint32_t h = 2166136261u;
  for (uint32_t i = 0; i < kNameChars && name[i]; ++i)
    h = (h ^ static_cast<uint8_t>(name[i])) * 16777619u;
  return h;
}

// The names of a list (keys of a section, or the sections), hashed on the characters that
// count, so that a lookup does not walk the list: a file of many keys loads in linear time.
// The list keeps the order; the chains run through the records' hashNext links. The first
// buckets live in the index itself, so a small list costs no allocation; when more buckets
// cannot be had, the chains just get longer.
template <class T>
class NameIndex {
 public:
  NameIndex() { Reset(); }
  NameIndex(const NameIndex&) = delete;
  NameIndex& operator=(const NameIndex&) = delete;

  void Free() {
    if (buckets_ != inline_) V5MemoryFree(buckets_);
    Reset();
  }

  T* Find(const char* name) const {
    for (T* t = buckets_[NameHash(name) & (size_ - 1)]; t; t = t->hashNext)
      if (NamesEqual(t->name, name)) return t;
    return nullptr;
  }

  // t is already in the list that starts at first.
  void Insert(T* t, T* first) {
    ++count_;
    if (count_ > size_ && Rebuild(size_ * 2, first)) return;
    Link(t);
  }

  void Remove(T* t) {
    --count_;
    for (T** link = &buckets_[NameHash(t->name) & (size_ - 1)]; *link; link = &(*link)->hashNext)
      if (*link == t) {
        *link = t->hashNext;
        return;
      }
  }

 private:
  static constexpr uint32_t kInline = 8;

  void Reset() {
    for (T*& b : inline_) b = nullptr;
    buckets_ = inline_;
    size_ = kInline;
    count_ = 0;
  }

  void Link(T* t) {
    T*& head = buckets_[NameHash(t->name) & (size_ - 1)];
    t->hashNext = head;
    head = t;
  }

  bool Rebuild(uint32_t size, T* first) {
    if (size > (1u << 26)) return false;
    auto* buckets = static_cast<T**>(V5MemoryAlloc(sizeof(T*) * size));
    if (!buckets) return false;
    for (uint32_t i = 0; i < size; ++i) buckets[i] = nullptr;
    if (buckets_ != inline_) V5MemoryFree(buckets_);
    buckets_ = buckets;
    size_ = size;
    for (T* t = first; t; t = t->next) Link(t);
    return true;
  }

  T* inline_[kInline];
  T** buckets_;
  uint32_t size_;  // a power of two
  uint32_t count_;
};

struct Key {
  char name[V5_PROPERTY_NAME_SIZE];
  char* value;  // null means empty
  Key* prev;
  Key* next;
  Key* hashNext;
};

struct Section {
  char name[V5_PROPERTY_NAME_SIZE];
  Key* first;  // always the key with the empty name, which is never deleted
  Key* last;
  Key* current;
  Section* prev;
  Section* next;
  Section* hashNext;
  NameIndex<Key> keys;
};

void FreeKey(Key* key) {
  if (key->value) V5MemoryFree(key->value);
  V5MemoryFree(key);
}

void FreeSection(Section* section) {
  for (Key* k = section->first; k;) {
    Key* next = k->next;
    FreeKey(k);
    k = next;
  }
  section->keys.Free();
  V5MemoryFree(section);
}

// Writes through a small buffer; the first failing write is kept and returned.
class Writer {
 public:
  explicit Writer(IVxStream* stream) : stream_(stream) {}
  void Put(const char* text) { Put(text, std::strlen(text)); }
  void Put(const char* text, size_t length) {
    while (length && result_ >= 0) {
      size_t n = length < sizeof buffer_ - used_ ? length : sizeof buffer_ - used_;
      std::memcpy(buffer_ + used_, text, n);
      used_ += n;
      text += n;
      length -= n;
      if (used_ == sizeof buffer_) Flush();
    }
  }
  V5Result Finish() {
    Flush();
    return result_;
  }

 private:
  void Flush() {
    if (used_ && result_ >= 0) {
      V5Result r = stream_->Write(buffer_, static_cast<uint32_t>(used_), nullptr);
      if (r < 0) result_ = r;
    }
    used_ = 0;
  }

  IVxStream* stream_;
  char buffer_[1024];
  size_t used_ = 0;
  V5Result result_ = 0;
};

class CVxProperty final : public V5RefCounted<CVxProperty, V5Face<IVxProperty, IID_IVxProperty>> {
 public:
  ~CVxProperty() {
    for (Section* s = first_; s;) {
      Section* next = s->next;
      FreeSection(s);
      s = next;
    }
    sections_.Free();
  }

  // The unnamed section exists from the start; it stays first and is never freed before the
  // object, so that Clear never needs memory.
  V5Result Init() {
    Section* unnamed = NewSection("", 0);
    if (!unnamed) return V5_E_OUTOFMEMORY;
    first_ = last_ = current_ = unnamed;
    sections_.Insert(unnamed, first_);
    return 0;
  }

  V5Result Clear() override {
    for (Section* s = first_->next; s;) {
      Section* next = s->next;
      FreeSection(s);
      s = next;
    }
    first_->next = nullptr;
    last_ = current_ = first_;
    Key* keep = first_->first;
    for (Key* k = keep->next; k;) {
      Key* next = k->next;
      FreeKey(k);
      k = next;
    }
    if (keep->value) V5MemoryFree(keep->value);
    keep->value = nullptr;
    keep->next = nullptr;
    first_->last = first_->current = keep;
    first_->keys.Free();
    first_->keys.Insert(keep, keep);
    sections_.Free();
    sections_.Insert(first_, first_);
    return 0;
  }

  V5Result Load(IVxStream* stream) override {
    if (!stream) return V5_E_FAIL;
    char line[V5_PROPERTY_LINE_MAX + 1];
    uint32_t length = 0;
    char chunk[4096];
    for (;;) {
      uint32_t got = 0;
      V5Result r = stream->Read(chunk, sizeof chunk, &got);
      if (got > sizeof chunk) got = sizeof chunk;
      for (uint32_t i = 0; i < got; ++i) {
        char c = chunk[i];
        if (c == '\r' || c == '\n') {
          line[length] = 0;
          length = 0;
          V5Result lr = ParseLine(line);
          if (lr < 0) return lr;
        } else if (length == V5_PROPERTY_LINE_MAX) {
          return V5_E_FAIL;  // over-long line
        } else {
          line[length++] = c;
        }
      }
      // The end of the stream (a file's end, or the server closing a network stream after
      // the last bytes), or a read that brings nothing, ends the text; a read error is no end
      // and fails the load (the unfinished line is dropped).
      bool end = r == V5_E_ENDOFSTREAM || r == V5_E_TCP_CLOSED;
      if (r < 0 && !end) return r;
      if (end || got == 0) break;
    }
    if (length) {
      line[length] = 0;
      return ParseLine(line);
    }
    return 0;
  }

  V5Result Save(IVxStream* stream) override {
    if (!stream) return V5_E_FAIL;
    Writer w(stream);
    for (const Section* s = first_; s; s = s->next) {
      if (s->name[0]) {
        w.Put("[");
        w.Put(s->name);
        w.Put("]\n");
      }
      for (const Key* k = s->first; k; k = k->next) {
        if (!k->name[0]) continue;
        w.Put(k->name);
        if (k->value && k->value[0]) {
          w.Put(" = ");
          w.Put(k->value);
        }
        w.Put("\n");
      }
      w.Put("\n");
    }
    return w.Finish();
  }

  V5Result AddSection(const char* name) override {
    if (!name || FindSection(name)) return V5_E_FAIL;
    return AppendSection(name, std::strlen(name));
  }

  V5Result DeleteSection() override {
    Section* s = current_;
    if (!s->name[0]) return V5_E_FAIL;
    if (s->next) {
      current_ = s->next;
    } else {
      current_ = first_ != s ? first_ : first_->next;
    }
    sections_.Remove(s);
    (s->prev ? s->prev->next : first_) = s->next;
    (s->next ? s->next->prev : last_) = s->prev;
    FreeSection(s);
    return 0;
  }

  V5Result SelectSection(const char* name) override {
    if (!name) return V5_E_FAIL;
    Section* s = FindSection(name);
    if (!s) return V5_E_FAIL;
    current_ = s;
    return 0;
  }

  V5Result MoveSection(uint32_t direction) override {
    Section* to = nullptr;
    switch (direction) {
      case V5_PROPERTY_NEXT:
        to = current_->next;
        break;
      case V5_PROPERTY_PREVIOUS:
        to = current_->prev;
        break;
      case V5_PROPERTY_FIRST:
        to = first_;
        break;
      case V5_PROPERTY_LAST:
        to = last_;
        break;
      default:
        break;
    }
    if (!to) return V5_E_FAIL;
    current_ = to;
    return 0;
  }

  V5Result GetSectionName(char* buffer) override {
    if (!buffer) return V5_E_FAIL;
    std::memcpy(buffer, current_->name, V5_PROPERTY_NAME_SIZE);
    return 0;
  }

  V5Result RenameSection(const char* name) override {
    if (!name || !current_->name[0] || FindSection(name)) return V5_E_FAIL;
    sections_.Remove(current_);
    CopyName(current_->name, name, std::strlen(name));
    sections_.Insert(current_, first_);
    return 0;
  }

  V5Result SetValue(const char* key, const char* value) override {
    if (!key) return V5_E_FAIL;
    return Set(current_, key, std::strlen(key), value ? value : "", value ? std::strlen(value) : 0);
  }

  V5Result GetValue(const char* key, char* buffer, uint32_t size) override {
    Key* k = Select(key);
    if (!k) return V5_E_FAIL;
    if (!buffer) return 0;
    if (size == 0) return V5_E_FAIL;
    const char* value = k->value ? k->value : "";
    size_t length = std::strlen(value);
    size_t n = length < size ? length : size - 1;
    std::memcpy(buffer, value, n);
    buffer[n] = 0;
    return length < size ? 0 : V5_E_FAIL;
  }

  uint32_t GetValueLength(const char* key) override {
    Key* k = Select(key);
    if (!k) return 0;
    return static_cast<uint32_t>((k->value ? std::strlen(k->value) : 0) + 1);
  }

  V5Result DeleteKey(const char* key) override {
    Section* s = current_;
    Key* k;
    if (!key) {
      k = s->current;
      if (!k->name[0]) return V5_E_FAIL;
    } else {
      if (!*key) return V5_E_FAIL;
      k = FindKey(s, key);
      if (!k) return V5_E_FAIL;
    }
    // The current key moves to the neighbour of the one going.
    if (k->next) {
      s->current = k->next;
    } else {
      s->current = s->first != k ? s->first : s->first->next;
    }
    s->keys.Remove(k);
    (k->prev ? k->prev->next : s->first) = k->next;
    (k->next ? k->next->prev : s->last) = k->prev;
    FreeKey(k);
    return 0;
  }

  V5Result MoveKey(char* name, uint32_t* length, uint32_t direction) override {
    Section* s = current_;
    Key* to = nullptr;
    switch (direction) {
      case V5_PROPERTY_NEXT:
        to = s->current->next;
        break;
      case V5_PROPERTY_PREVIOUS:
        to = s->current->prev;
        break;
      case V5_PROPERTY_FIRST:
        to = s->first;
        break;
      case V5_PROPERTY_LAST:
        to = s->last;
        break;
      default:
        break;
    }
    if (!to) return V5_E_FAIL;
    s->current = to;
    if (name) std::memcpy(name, to->name, V5_PROPERTY_NAME_SIZE);
    if (length) *length = static_cast<uint32_t>((to->value ? std::strlen(to->value) : 0) + 1);
    return 0;
  }

 private:
  // A section holding only its key with the empty name, which is current.
  static Section* NewSection(const char* name, size_t length) {
    auto* s = static_cast<Section*>(V5MemoryAlloc(sizeof(Section)));
    if (!s) return nullptr;
    auto* k = static_cast<Key*>(V5MemoryAlloc(sizeof(Key)));
    if (!k) {
      V5MemoryFree(s);
      return nullptr;
    }
    *k = Key{{0}, nullptr, nullptr, nullptr, nullptr};
    new (s) Section{{0}, k, k, k, nullptr, nullptr, nullptr, {}};
    CopyName(s->name, name, length);
    s->keys.Insert(k, k);
    return s;
  }

  V5Result AppendSection(const char* name, size_t length) {
    Section* s = NewSection(name, length);
    if (!s) return V5_E_OUTOFMEMORY;
    s->prev = last_;
    last_->next = s;
    last_ = current_ = s;
    sections_.Insert(s, first_);
    return 0;
  }

  Section* FindSection(const char* name) const { return sections_.Find(name); }

  static Key* FindKey(const Section* section, const char* name) { return section->keys.Find(name); }

  // Null: the current key. Otherwise the named key of the current section, made current.
  Key* Select(const char* key) {
    if (!key) return current_->current;
    Key* k = FindKey(current_, key);
    if (k) current_->current = k;
    return k;
  }

  // name is length characters, not necessarily terminated.
  static V5Result Set(Section* s, const char* name, size_t nameLength, const char* value,
                      size_t valueLength) {
    char cut[V5_PROPERTY_NAME_SIZE] = {};
    CopyName(cut, name, nameLength);
    char* copy = CopyText(value, valueLength);
    if (!copy) return V5_E_OUTOFMEMORY;
    if (Key* k = FindKey(s, cut)) {
      if (k->value) V5MemoryFree(k->value);
      k->value = copy;
      s->current = k;
      return 0;
    }
    auto* k = static_cast<Key*>(V5MemoryAlloc(sizeof(Key)));
    if (!k) {
      V5MemoryFree(copy);
      return V5_E_OUTOFMEMORY;
    }
    *k = Key{{0}, copy, s->last, nullptr, nullptr};
    std::memcpy(k->name, cut, sizeof cut);
    s->last->next = k;
    s->last = s->current = k;
    s->keys.Insert(k, s->first);
    return 0;
  }

  V5Result ParseLine(char* line) {
    char* p = line;
    while (IsBlank(*p)) ++p;
    if (!*p || *p == '#') return 0;
    if (*p == '[') {
      ++p;
      while (IsBlank(*p)) ++p;
      size_t n = 0;
      while (p[n] && p[n] != ']') {
        if (++n > kNameChars) return V5_E_FAIL;
      }
      if (p[n] != ']') return V5_E_FAIL;
      while (n && IsBlank(p[n - 1])) --n;
      p[n] = 0;
      if (Section* s = FindSection(p)) {
        current_ = s;
        return 0;
      }
      return AppendSection(p, n);
    }
    // The name is counted without its trailing blanks: Save writes "name = value", which
    // must load again whatever the name's length.
    size_t end = 0;
    while (p[end] && p[end] != '=') ++end;
    size_t n = end;
    while (n && IsBlank(p[n - 1])) --n;
    if (n > V5_PROPERTY_KEY_MAX) return V5_E_FAIL;
    const char* value = "";
    size_t valueLength = 0;
    if (p[end] == '=') {
      char* v = p + end + 1;
      while (IsBlank(*v)) ++v;
      valueLength = std::strlen(v);
      while (valueLength && IsBlank(v[valueLength - 1])) --valueLength;
      value = v;
    }
    return Set(current_, p, n, value, valueLength);
  }

  Section* first_ = nullptr;
  Section* last_ = nullptr;
  Section* current_ = nullptr;
  NameIndex<Section> sections_;
};

const V5ClassEntry kPropClasses[] = {
    {&CLSID_VxProperty, 0, nullptr, 0, nullptr, V5Create<CVxProperty>,
     "Vexa - Property-file handler", "Vexa.Prop.5.1", "Vexa.Prop", nullptr},
};

}  // namespace

V5Result V5PropGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out) {
  return V5GetClassObjectFromTable(kPropClasses, classId, iid, out);
}

V5Result V5RegisterProp(IVxCOM* registry) {
  return V5RegisterClassTable(kPropClasses, V5PropGetClassObject, registry);
}
