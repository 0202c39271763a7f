// Archives of the dictionary tree, and the archive's value reader: the bytes read as an
// archive (the dictionary manager's tree, the only class it may create, then values of every
// type until one fails); a tree that was read is searched, written out, read back and written
// again, which must give the same text.
#include <cstring>
#include <string>

#include "fuzz/v5module.h"
#include "v5/core/v5archive.h"
#include "v5/core/v5client.h"
#include "v5/core/v5dict.h"

namespace {

IVxArchive* NewArchive(IVxArchiver* archiver, uint32_t direction, IVxStream* stream) {
  IVxArchive* a = nullptr;
  if (archiver->CreateArchive(direction, stream, &a) < 0 || !a) __builtin_trap();
  if (direction == V5_ARCHIVE_READ && a->AllowClasses(&CLSID_VxStdDictionaryManager, 1) < 0)
    __builtin_trap();
  return a;
}

// Reads one object from the stream into the manager's place; the result of the read.
V5Result ReadTree(IVxArchiver* archiver, IVxStream* in, bool valuesAfter) {
  IVxArchive* a = NewArchive(archiver, V5_ARCHIVE_READ, in);
  IUnknown* back = nullptr;
  V5Result r = a->Read(V5_ARCHIVE_OBJECT, &back, sizeof back);
  if (back) back->Release();
  if (valuesAfter) {
    static const uint32_t kSizes[] = {4, 8, 4, 260, 3, 8, 16};
    uint8_t buffer[260];
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t type = i % 7;
      std::memset(buffer, 0, sizeof buffer);
      V5Result v = a->Read(type, buffer, kSizes[type]);
      if (type == V5_ARCHIVE_OBJECT) {
        IUnknown* objects[1];
        std::memcpy(objects, buffer, sizeof objects);
        if (objects[0]) objects[0]->Release();
      }
      if (v < 0) break;
    }
  }
  a->Release();
  return r;
}

// The manager written through a new archive.
std::string WriteTree(IVxArchiver* archiver, IVxDictionaryManager* manager, V5Result* result) {
  IVxStream* out = fuzz::V5NewStream();
  if (!out) __builtin_trap();
  IVxArchive* a = NewArchive(archiver, V5_ARCHIVE_WRITE, out);
  IUnknown* m = manager;
  *result = a->Write(V5_ARCHIVE_OBJECT, &m, sizeof m);
  a->Release();
  std::string text = fuzz::V5StreamText(out);
  out->Release();
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::V5Open();
  if (size > 1 << 18) return 0;
  fuzz::V5HeapBalance balance;
  IVxDictionaryManager* manager = nullptr;
  IVxArchiver* archiver = nullptr;
  if (V5CreateInstance(CLSID_VxStdDictionaryManager, nullptr, 0, IID_IVxDictionaryManager,
                       reinterpret_cast<void**>(&manager)) < 0 ||
      V5CreateInstance(CLSID_VxStdArchiver, nullptr, 0, IID_IVxArchiver,
                       reinterpret_cast<void**>(&archiver)) < 0)
    __builtin_trap();
  IVxStream* in = fuzz::V5StreamOver(data, size);
  if (!in) __builtin_trap();
  ReadTree(archiver, in, true);
  in->Release();

  if (IVxDictionary* root = manager->GetRoot()) {
    void* object = nullptr;
    IVxDictionary* where = nullptr;
    root->FindFirst("a", V5_DICT_FIND_DEEP | V5_DICT_FIND_HIDDEN, &object, &where);
    root->FindNext("a", V5_DICT_FIND_DEEP | V5_DICT_FIND_HIDDEN, &object, &where);
    root->FindDictionary("b");
    manager->Dump();

    V5Result wrote = 0;
    std::string text = WriteTree(archiver, manager, &wrote);
    if (wrote >= 0) {
      IVxStream* again =
          fuzz::V5StreamOver(reinterpret_cast<const uint8_t*>(text.data()), text.size());
      if (!again) __builtin_trap();
      // What the archive wrote of a tree it read, it reads back, and writes the same.
      if (ReadTree(archiver, again, false) < 0) __builtin_trap();
      again->Release();
      V5Result second = 0;
      if (WriteTree(archiver, manager, &second) != text || second < 0) __builtin_trap();
    }
    if (IVxDictionary* now = manager->GetRoot()) manager->DestroyDictionary(now);
  }
  archiver->Release();
  manager->Release();
  return 0;
}
