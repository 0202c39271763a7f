/*
 * A property bag and the small reference-counted boxes that hold its plain values. A setter makes
 * a box through a class factory, fills it and hands it to the underlying hash under the name. A
 * getter fetches the object and asks it for the interface of the wanted type, so the interface a
 * box answers to serves as its type tag. Init has to succeed before other calls, because the bag's
 * methods use the hash and the factories without checking them for null.
 */
#include "v5/core/v5objhash.h"

#include <cstring>

#include "v5/core/v5client.h"
#include "v5/core/v5unknown.h"

namespace {

class CVxInt final : public V5RefCounted<CVxInt, V5Face<IVxInt, IID_IVxInt>> {
 public:
  void Set(int32_t value) override { value_ = value; }
  int32_t Get() override { return value_; }

 private:
  int32_t value_ = 0;
};

class CVxReal final : public V5RefCounted<CVxReal, V5Face<IVxReal, IID_IVxReal>> {
 public:
  void Set(float value) override { value_ = value; }
  float Get() override { return value_; }

 private:
  float value_ = 0.0f;
};

class CVxString final : public V5RefCounted<CVxString, V5Face<IVxString, IID_IVxString>> {
 public:
  ~CVxString() {
    if (text_) V5MemoryFree(text_);
  }

  V5Result Set(const char* text) override {
    char* copy = nullptr;
    if (text) {
      size_t n = std::strlen(text);
      copy = static_cast<char*>(V5MemoryAlloc(n + 1));
      // Returning here leaves the old text in place. The old text is freed only after the copy is
      // made, so text may also point into the string this object already holds.
      if (!copy) return V5_E_OUTOFMEMORY;
      std::memcpy(copy, text, n + 1);
    }
    if (text_) V5MemoryFree(text_);
    text_ = copy;
    return 0;
  }
  const char* Get() override { return text_; }

  V5Result Append(const char* text) override {
    // Appending nothing to an object without text leaves it without text, so Get stays null and
    // GetLength stays -1 instead of becoming an empty string with length 0.
    if (!text || !*text) return 0;
    size_t old = text_ ? std::strlen(text_) : 0;
    size_t n = std::strlen(text);
    auto* copy = static_cast<char*>(V5MemoryAlloc(old + n + 1));
    if (!copy) return V5_E_OUTOFMEMORY;
    if (old) std::memcpy(copy, text_, old);
    // Copies the terminator too. For "ab" plus "cde" the block is 2 + 3 + 1 = 6 bytes, and this
    // line writes 4 of them from offset 2. The old block is still alive, so an object can append
    // its own text.
    std::memcpy(copy + old, text, n + 1);
    if (text_) V5MemoryFree(text_);
    text_ = copy;
    return 0;
  }

  int32_t GetLength() override {
    if (!text_) return -1;
    size_t n = std::strlen(text_);
    // Clamped so that a huge length cannot turn negative and be confused with the -1 for no text.
    return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
  }

 private:
  char* text_ = nullptr;
};

class CVxPointer final : public V5RefCounted<CVxPointer, V5Face<IVxPointer, IID_IVxPointer>> {
 public:
  V5Result Set(void* pointer) override {
    pointer_ = pointer;
    return 0;
  }
  void* Get() override { return pointer_; }

 private:
  void* pointer_ = nullptr;
};

class CVxObjHash final : public V5RefCounted<CVxObjHash, V5Face<IVxObjHash, IID_IVxObjHash>> {
 public:
  // The hash first, then the factories in the order Int, Real, String, Pointer.
  V5Result Init() {
    V5Result r = V5CreateInstance(CLSID_VxCOMHash, nullptr, 0, IID_IVxCOMHash,
                                  reinterpret_cast<void**>(&hash_));
    if (r < 0) return r;
    // The two arrays are parallel: entry i of both must belong to the same type, or a setter would
    // ask the wrong factory for its box.
    const V5GUID* classes[] = {&CLSID_VxInt, &CLSID_VxReal, &CLSID_VxString, &CLSID_VxPointer};
    IClassFactory** factories[] = {&int_, &real_, &string_, &pointer_};
    for (int i = 0; i < 4; ++i) {
      // The factories are kept for the life of the bag, so setting a value needs no class lookup.
      r = V5GetClassObject(*classes[i], nullptr, 0, IID_IClassFactory,
                           reinterpret_cast<void**>(factories[i]));
      // Members obtained before a failure stay set; the destructor releases them and skips those
      // still null.
      if (r < 0) return r;
    }
    return 0;
  }
  ~CVxObjHash() {
    if (hash_) hash_->Release();
    for (IClassFactory* f : {int_, real_, string_, pointer_})
      if (f) f->Release();
  }

  // The boxes have no other owner: forgetting them unreleased could only leak them.
  V5Result Reset(uint32_t loadFactor) override {
    hash_->Clear();
    return hash_->Reset(loadFactor);
  }
  V5Result ForEach(V5COMHashCallback callback, void* user) override {
    return hash_->ForEach(callback, user);
  }
  V5Result Remove(const char* name) override { return hash_->Remove(name); }

  V5Result SetInt(const char* name, int32_t value) override {
    IVxInt* box = nullptr;
    V5Result r = MakeBox(int_, IID_IVxInt, &box);
    if (r < 0) return r;
    box->Set(value);
    // The box's only reference goes to the hash, so there is no Release here, whatever Set
    // returns. This is the rule stated for SetObject: the reference is taken over even when the
    // object cannot be stored.
    return hash_->Set(name, box);
  }
  int32_t GetInt(const char* name, int32_t fallback) override {
    return GetBoxed<IVxInt>(name, IID_IVxInt, fallback);
  }

  V5Result SetReal(const char* name, float value) override {
    IVxReal* box = nullptr;
    V5Result r = MakeBox(real_, IID_IVxReal, &box);
    if (r < 0) return r;
    box->Set(value);
    return hash_->Set(name, box);
  }
  float GetReal(const char* name, float fallback) override {
    return GetBoxed<IVxReal>(name, IID_IVxReal, fallback);
  }

  V5Result SetString(const char* name, const char* text) override {
    IVxString* box = nullptr;
    V5Result r = MakeBox(string_, IID_IVxString, &box);
    if (r < 0) return r;
    r = box->Set(text);
    if (r < 0) {
      // The box has not reached the hash yet, so this method still owns it and must release it.
      box->Release();
      return r;
    }
    return hash_->Set(name, box);
  }
  // A name stored with null text yields null, not the fallback; the fallback is for a missing name
  // or a value of another type.
  const char* GetString(const char* name, const char* fallback) override {
    // The text belongs to the box, which the bag keeps alive.
    return GetBoxed<IVxString>(name, IID_IVxString, fallback);
  }

  V5Result SetPointer(const char* name, void* pointer) override {
    IVxPointer* box = nullptr;
    V5Result r = MakeBox(pointer_, IID_IVxPointer, &box);
    if (r < 0) return r;
    // The result can be ignored because CVxPointer::Set just stores the pointer and returns 0;
    // SetString has to check, since copying text can fail.
    box->Set(pointer);
    return hash_->Set(name, box);
  }
  void* GetPointer(const char* name, void* fallback) override {
    return GetBoxed<IVxPointer>(name, IID_IVxPointer, fallback);
  }

  // The object goes in as it is, without a box. If it answers to one of the box interfaces, the
  // matching getter reads it like a boxed value.
  V5Result SetObject(const char* name, IUnknown* object) override {
    return hash_->Set(name, object);
  }
  IUnknown* GetObject(const char* name) override { return hash_->Get(name); }
  int32_t Contains(const char* name) override { return hash_->Contains(name); }
  uint32_t GetCount() override { return hash_->GetCount(); }
  V5Result Clear() override { return hash_->Clear(); }

 private:
  // On success the caller holds the new box's reference and must either hand it to the hash or
  // release it.
  template <class I>
  static V5Result MakeBox(IClassFactory* factory, const V5GUID& iid, I** out) {
    *out = nullptr;
    return factory->CreateInstance(nullptr, iid, reinterpret_cast<void**>(out));
  }

  template <class I, class T>
  T GetBoxed(const char* name, const V5GUID& iid, T fallback) {
    // Get adds no reference, so object is not released here, while the QueryInterface below adds
    // one that has to be given back.
    IUnknown* object = hash_->Get(name);
    if (!object) return fallback;
    I* box = nullptr;
    // This is the type check: for a name stored with SetReal, GetInt finds a box that does not
    // offer IVxInt and returns the fallback, with no conversion.
    if (object->QueryInterface(iid, reinterpret_cast<void**>(&box)) < 0 || !box) return fallback;
    T value = box->Get();
    // A string's text pointer outlives this Release because the hash still holds its own reference
    // to the box.
    box->Release();
    return value;
  }

  // These five are null until Init fills them, and each holds one reference that the destructor
  // gives back.
  IVxCOMHash* hash_ = nullptr;
  IClassFactory* int_ = nullptr;
  IClassFactory* real_ = nullptr;
  IClassFactory* string_ = nullptr;
  IClassFactory* pointer_ = nullptr;
};

// Each class has a table of its own, so each can be registered as a separate unit.
const V5ClassEntry kIntClasses[] = {
    {&CLSID_VxInt, 0, nullptr, 0, nullptr, V5Create<CVxInt>, "Int - Vexa", "Vexa.Int.5.1",
     "Vexa.Int", nullptr},
};
const V5ClassEntry kRealClasses[] = {
    {&CLSID_VxReal, 0, nullptr, 0, nullptr, V5Create<CVxReal>, "Hash - Real", "Vexa.Real.5.1",
     "Vexa.Real", nullptr},
};
const V5ClassEntry kStringClasses[] = {
    {&CLSID_VxString, 0, nullptr, 0, nullptr, V5Create<CVxString>, "Hash - String",
     "Vexa.String.5.1", "Vexa.String", nullptr},
};
const V5ClassEntry kPointerClasses[] = {
    {&CLSID_VxPointer, 0, nullptr, 0, nullptr, V5Create<CVxPointer>, "Pointer Wrapper",
     "Vexa.Pointer.5.1", "Vexa.Pointer", nullptr},
};
const V5ClassEntry kObjHashClasses[] = {
    {&CLSID_VxObjHash, 0, nullptr, 0, nullptr, V5Create<CVxObjHash>, "ObjHash - Vexa",
     "Vexa.ObjHash.5.1", "Vexa.ObjHash", nullptr},
};

}  // namespace

V5Result V5IntGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out) {
  return V5GetClassObjectFromTable(kIntClasses, classId, iid, out);
}
V5Result V5RegisterInt(IVxCOM* registry) {
  return V5RegisterClassTable(kIntClasses, V5IntGetClassObject, registry);
}
V5Result V5RealGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out) {
  return V5GetClassObjectFromTable(kRealClasses, classId, iid, out);
}
V5Result V5RegisterReal(IVxCOM* registry) {
  return V5RegisterClassTable(kRealClasses, V5RealGetClassObject, registry);
}
V5Result V5StringGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out) {
  return V5GetClassObjectFromTable(kStringClasses, classId, iid, out);
}
V5Result V5RegisterString(IVxCOM* registry) {
  return V5RegisterClassTable(kStringClasses, V5StringGetClassObject, registry);
}
V5Result V5PointerGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out) {
  return V5GetClassObjectFromTable(kPointerClasses, classId, iid, out);
}
V5Result V5RegisterPointer(IVxCOM* registry) {
  return V5RegisterClassTable(kPointerClasses, V5PointerGetClassObject, registry);
}
V5Result V5ObjHashGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out) {
  return V5GetClassObjectFromTable(kObjHashClasses, classId, iid, out);
}
// Registers the bag alone. The hash class and the four box classes are looked up when Init runs,
// so they have to be available by the time a bag is created, not yet at this call.
V5Result V5RegisterObjHash(IVxCOM* registry) {
  return V5RegisterClassTable(kObjHashClasses, V5ObjHashGetClassObject, registry);
}
