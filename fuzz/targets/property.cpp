// Property files ("music.ini", "dlls.ini", image descriptions): the bytes loaded into a
// property object, every section and key walked and read, the object saved, and the saved
// text loaded into a new object, which must save the same text again (when no saved line is
// longer than a line may be: the saved form puts blanks around "=").
#include <cstring>
#include <string>

#include "fuzz/v5module.h"
#include "v5/core/v5client.h"
#include "v5/core/v5property.h"

namespace {

IVxProperty* NewProperty() {
  IVxProperty* p = nullptr;
  V5CreateInstance(CLSID_VxProperty, nullptr, 0, IID_IVxProperty, reinterpret_cast<void**>(&p));
  return p;
}

// The saved text of the object, or "" when it does not save.
std::string Saved(IVxProperty* p) {
  IVxStream* s = fuzz::V5NewStream();
  if (!s) return "";
  std::string text = p->Save(s) >= 0 ? fuzz::V5StreamText(s) : "";
  s->Release();
  return text;
}

void Walk(IVxProperty* p) {
  char name[V5_PROPERTY_NAME_SIZE];
  char value[64];
  for (V5Result r = p->MoveSection(V5_PROPERTY_FIRST); r >= 0;
       r = p->MoveSection(V5_PROPERTY_NEXT)) {
    p->GetSectionName(name);
    for (V5Result k = p->MoveKey(name, nullptr, V5_PROPERTY_FIRST); k >= 0;
         k = p->MoveKey(name, nullptr, V5_PROPERTY_NEXT)) {
      uint32_t length = p->GetValueLength(nullptr);
      if (length == 0 || p->GetValue(name, value, sizeof value) < 0) {
        if (length < sizeof value) __builtin_trap();  // a value that fits must be read
      }
    }
  }
  // Lookups by the names a loader asks for, in the last section and the first.
  p->SelectSection("0");
  p->GetValue("type", value, sizeof value);
  p->MoveSection(V5_PROPERTY_LAST);
  p->GetValue("Image", value, sizeof value);
}

bool LinesFit(const std::string& text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end - start > V5_PROPERTY_LINE_MAX) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::V5Open();
  if (size > 1 << 20) return 0;
  fuzz::V5HeapBalance balance;
  IVxStream* in = fuzz::V5StreamOver(data, size);
  IVxProperty* p = NewProperty();
  if (!in || !p) __builtin_trap();
  p->Load(in);
  in->Release();
  Walk(p);
  std::string first = Saved(p);
  p->Release();

  if (!LinesFit(first)) return 0;
  IVxStream* again =
      fuzz::V5StreamOver(reinterpret_cast<const uint8_t*>(first.data()), first.size());
  IVxProperty* q = NewProperty();
  if (!again || !q) __builtin_trap();
  if (q->Load(again) < 0) __builtin_trap();  // the saved text of a property object loads
  again->Release();
  if (Saved(q) != first) __builtin_trap();
  q->Release();
  return 0;
}
