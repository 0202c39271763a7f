/*
 * Puts a registry in front of the installed one and reports on calls that pass through it. Init
 * takes hold of the installed registry and opens the log file; after that the operations go to the
 * wrapped registry, and some add reports built with Header, Line and Footer. Successful creations
 * are marked in the identifier-name table, and ReportCreated reads the marks back for its list.
 * The log folder is module state that Init reads once, so it has to be set before the wrapper is
 * created.
 */
#include "v5/core/v5debugcom.h"

#include <cstring>
#include <string>

#include "platform/log.h"
#include "v5/core/v5client.h"
#include "v5/core/v5idnames.h"
#include "v5/core/v5storage.h"
#include "v5/core/v5unknown.h"

namespace {

constexpr const char* kUnknown = "Unknown!!!";
const std::string kStars(65, '*');
const std::string kDashes(64, '-');

char g_logFolder[V5_STORAGE_PATH_SIZE];

// Fills the class placeholders of a message template.
std::string Expand(const char* text, const V5GUID& classId) {
  char guid[V5_GUID_TEXT_SIZE];
  V5GUIDToString(classId, guid, sizeof guid);
  const char* name = V5IdNameGetName(classId);
  const char* file = V5IdNameGetFile(classId);
  std::string out = text;
  // Each search goes on behind the inserted text, so a value that contained its own placeholder
  // could not keep the loop running.
  auto replace = [&out](const std::string& key, const char* value) {
    for (size_t at = out.find(key); at != std::string::npos; at = out.find(key, at)) {
      out.replace(at, key.size(), value);
      at += std::strlen(value);
    }
  };
  replace("{COMPONENT_GUID}", guid);
  replace("{COMPONENT_FILE}", file ? file : kUnknown);
  replace("{COMPONENT_NAME}", name ? name : kUnknown);
  return out;
}

class CVxDebugCOM final : public V5RefCounted<CVxDebugCOM, V5Face<IVxCOM, IID_IVxCOM>> {
 public:
  // Each pointer may be null, since Init can stop early or go on without a file. The stream goes
  // before the storage that opened it.
  ~CVxDebugCOM() {
    if (wrapped_) wrapped_->Release();
    if (log_) log_->Release();
    if (storage_) storage_->Release();
  }

  // Must run while the registry to be wrapped is still the installed one, and fails if there is
  // none. A missing storage or a file that does not open is no failure: the reports then go to the
  // engine log alone.
  V5Result Init() {
    IVxCOM* installed = V5GetCOM();
    if (!installed) return V5_E_FAIL;
    installed->AddRef();
    wrapped_ = installed;
    if (V5CreateInstance(CLSID_VxStdStorage, nullptr, 0, IID_IVxStorage,
                         reinterpret_cast<void**>(&storage_)) < 0)
      storage_ = nullptr;
    if (storage_ && g_logFolder[0]) {
      std::string path = g_logFolder;
      if (path.back() != '/') path += '/';
      path += "com.log";
      if (storage_->Open(path.c_str(), V5_STORAGE_WRITE, V5_STORAGE_TEXT, &log_) < 0)
        log_ = nullptr;
    }
    return 0;
  }

  // The closing report still needs the log stream, which the destructor gives up.
  void OnLastRelease() { ReportCreated(); }

  V5Result Register(uint32_t reserved, V5ClassObjectFunction classObject, const V5GUID& classId,
                    uint32_t implementedCount, const V5CategoryEntry* implemented,
                    uint32_t requiredCount, const V5CategoryEntry* required,
                    const char* friendlyName, const char* versionIndependentProgId,
                    const char* progId) override {
    // Whether the class is known is found out by asking for an object of it, so a registered class
    // that cannot be created counts as new. The answer only decides about the report; the
    // registration is passed on in either case.
    IUnknown* existing = nullptr;
    // Asks wrapped_ and not this object's own CreateClassObject, which would mark the class as
    // created or report an error for the probe.
    if (wrapped_->CreateClassObject(classId, nullptr, 0, IID_IUnknown,
                                    reinterpret_cast<void**>(&existing)) >= 0) {
      Header("Register", "Warning");
      Line(
          Expand("Component {COMPONENT_NAME} {COMPONENT_GUID} {COMPONENT_FILE} has already "
                 "been registered",
                 classId));
      Line("Replaced with :");
      Line(Text(friendlyName));
      Line(Text(versionIndependentProgId));
      Line(Text(progId));
      Footer();
      if (existing) existing->Release();
    }
    return wrapped_->Register(reserved, classObject, classId, implementedCount, implemented,
                              requiredCount, required, friendlyName, versionIndependentProgId,
                              progId);
  }

  V5Result UnRegister(const V5GUID& classId) override {
    // The probe has to come before the forwarded call, because afterwards a known class would look
    // unknown as well.
    IUnknown* existing = nullptr;
    if (wrapped_->CreateClassObject(classId, nullptr, 0, IID_IUnknown,
                                    reinterpret_cast<void**>(&existing)) < 0) {
      Header("UnRegister", "Warning");
      Line(Expand("Component {COMPONENT_NAME} {COMPONENT_GUID} is not registered", classId));
      Footer();
    } else if (existing) {
      existing->Release();
    }
    return wrapped_->UnRegister(classId);
  }

  V5Result RegisterExternal(const char* text) override {
    V5Result r = wrapped_->RegisterExternal(text);
    if (r < 0) {
      Header("RegisterExternal", "Warning");
      Line("Unable to register component");
      Line(Text(text));
      Footer();
    }
    return r;
  }

  V5Result EnumCategoryClasses(const V5GUID& categoryId, V5GUID* classId) override {
    return wrapped_->EnumCategoryClasses(categoryId, classId);
  }
  V5Result EnumRequiredCategories(const V5GUID& classId, V5GUID* categoryId) override {
    return wrapped_->EnumRequiredCategories(classId, categoryId);
  }
  V5Result GetFriendlyName(const V5GUID& classId, char* buffer, uint32_t size) override {
    return wrapped_->GetFriendlyName(classId, buffer, size);
  }
  V5Result GetVersion(const V5GUID& classId, char* buffer, uint32_t size) override {
    return wrapped_->GetVersion(classId, buffer, size);
  }
  V5Result FindByFriendlyName(const char* name, V5GUID* classId) override {
    return wrapped_->FindByFriendlyName(name, classId);
  }
  V5Result GetClassProperty(const V5GUID& classId, const char* section, const char* key,
                            char* buffer, uint32_t size) override {
    return wrapped_->GetClassProperty(classId, section, key, buffer, size);
  }
  V5Result SetClassProperty(const V5GUID& classId, const char* section, const char* key,
                            const char* value) override {
    return wrapped_->SetClassProperty(classId, section, key, value);
  }

  V5Result CreateClassObject(const V5GUID& classId, IUnknown* outer, uint32_t context,
                             const V5GUID& iid, void** out) override {
    V5Result r = wrapped_->CreateClassObject(classId, outer, context, iid, out);
    if (r < 0) {
      Header("CreateClassObject", "Error");
      Line(Expand("Could not create {COMPONENT_NAME} {COMPONENT_GUID} {COMPONENT_FILE}", classId));
      Footer();
      ReportCreated();
    } else {
      // The mark belongs to the class and not to the object, so the list names classes without
      // saying how many objects were made.
      V5IdNameSetCreated(classId);
    }
    return r;
  }

  V5Result Reserved() override { return wrapped_->Reserved(); }

 private:
  // A std::string must not be built from a null pointer, so missing names become empty lines.
  static const char* Text(const char* text) { return text ? text : ""; }

  // One line to the engine log and, with its line feed, to "com.log".
  void Line(const std::string& text) {
    plat::LogWrite(text);
    if (log_) {
      std::string line = text + "\n";
      // The result is dropped: a log that cannot be written does not change the outcome of the
      // registry call being reported.
      log_->Write(line.data(), uint32_t(line.size()), nullptr);
    }
  }
  void Header(const char* function, const char* type) {
    Line(kStars);
    Line(std::string("Function: ") + function + " Type :" + type);
  }
  void Footer() {
    Line(kDashes);
    Line("");
  }

  // The title is Release even when a failed creation asked for the list.
  void ReportCreated() {
    Header("Release", "Information");
    Line("The following components were created:");
    V5GUID id;
    // The first index without an identifier ends the walk. Created classes that the name table
    // does not hold do not appear.
    for (uint32_t i = 0; V5IdNameGetGUID(i, &id) >= 0; ++i)
      if (V5IdNameGetCreatedAt(i))
        Line(Expand("{COMPONENT_NAME} {COMPONENT_GUID} {COMPONENT_FILE}", id));
    Footer();
  }

  IVxStorage* storage_ = nullptr;
  IVxStream* log_ = nullptr;
  IVxCOM* wrapped_ = nullptr;
};

const V5ClassEntry kDebugCOMClasses[] = {
    {&CLSID_VxDebugCOM, 0, nullptr, 0, nullptr, V5Create<CVxDebugCOM>, "DebugCOM",
     "Vexa.DebugCOM.5.1", "Vexa.DebugCOM", nullptr},
};

}  // namespace

V5Result V5DebugCOMSetLogFolder(const char* folder) {
  if (!folder) {
    g_logFolder[0] = '\0';
    return 0;
  }
  size_t n = std::strlen(folder);
  // The sizeof counts the slash, the file name and the terminator as 9, so the path Init builds
  // fits too: a folder of 4 characters needs 4 + 9 = 13. A name that is too long leaves the
  // earlier folder in force.
  if (n + sizeof "/com.log" > sizeof g_logFolder) return V5_E_FAIL;
  std::memcpy(g_logFolder, folder, n + 1);
  return 0;
}

V5Result V5DebugCOMGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out) {
  return V5GetClassObjectFromTable(kDebugCOMClasses, classId, iid, out);
}

V5Result V5RegisterDebugCOM(IVxCOM* registry) {
  return V5RegisterClassTable(kDebugCOMClasses, V5DebugCOMGetClassObject, registry);
}
