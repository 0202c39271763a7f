/*
 * Keeps a URL as four text fields and turns it into a readable stream. Text comes in part by part
 * or through Parse, and V5URLParts applies the same slash and length rules in the URL object and
 * in the file transport. OpenStream picks a transport by scheme, hands it host, path and resource
 * in that order, and returns the stream interface of that same transport object. The file
 * transport opens nothing until the first Read or Write, so its parts must be set before then. Two
 * class tables at the end make both classes creatable by id.
 */
#include "v5/core/v5url.h"

#include <cstring>
#include <string>
#include <string_view>

#include "v5/core/v5client.h"
#include "v5/core/v5storage.h"
#include "v5/core/v5unknown.h"

namespace {

// Longest span from the first to the last "/" of a parsed text, and of a joined path.
constexpr size_t kParsedPathLimit = 1024;

// Does no bounds check: the caller must have made sure that text.size() is below the field's size,
// since the terminator takes one byte more. The view itself need not be terminated.
void Store(char* field, std::string_view text) {
  std::memcpy(field, text.data(), text.size());
  field[text.size()] = 0;
}

}  // namespace

V5Result V5URLCopyOut(const char* text, char* buffer, uint32_t size) {
  if (!buffer || !text) return V5_E_FAIL;
  size_t n = std::strlen(text);
  // size counts the terminator, so a text of 5 characters needs a size of at least 6, and a size
  // of 0 fails even for an empty text. The buffer is untouched on failure.
  if (n >= size) return V5_E_FAIL;
  std::memcpy(buffer, text, n + 1);
  return 0;
}

V5Result V5URLParts::Set(uint32_t part, const char* text) {
  if (!text) return V5_E_FAIL;
  size_t n = std::strlen(text);
  switch (part) {
    case V5_TP_HOST:
      if (n >= V5_URL_HOST_SIZE) return V5_E_FAIL;
      Store(host, text);
      return 0;
    case V5_TP_PATH: {
      // The two slashes that may be added are allowed for: 1023 + 2 characters and the terminator
      // fill exactly the 1026 bytes of the field.
      if (n > V5_URL_PART_LIMIT) return V5_E_FAIL;
      std::string p = text;
      // "a/b" is stored as "/a/b/". An empty text becomes "/" here, which also keeps back() on the
      // next line from meeting an empty string.
      if (text[0] != '/') p.insert(0, 1, '/');
      if (p.back() != '/') p += '/';
      Store(path, p);
      return 0;
    }
    case V5_TP_RESOURCE:
      if (n > V5_URL_PART_LIMIT) return V5_E_FAIL;
      Store(resource, text);
      return 0;
    default:
      return V5_E_FAIL;
  }
}

V5Result V5URLParts::Get(uint32_t part, char* buffer, uint32_t size) const {
  switch (part) {
    case V5_TP_HOST:
      return V5URLCopyOut(host, buffer, size);
    case V5_TP_PATH:
      return V5URLCopyOut(path, buffer, size);
    case V5_TP_RESOURCE:
      return V5URLCopyOut(resource, buffer, size);
    default:
      return V5_E_FAIL;
  }
}

namespace {

// ---- URL ----------------------------------------------------------------------------------

class CVxStdURL final : public V5RefCounted<CVxStdURL, V5Face<IVxURL, IID_IVxURL>> {
 public:
  CVxStdURL() {
    std::strcpy(scheme_, "http");
    parts_.Set(V5_TP_HOST, V5_URL_DEFAULT_HOST);
    parts_.Set(V5_TP_PATH, V5_URL_DEFAULT_PATH);
    parts_.Set(V5_TP_RESOURCE, V5_URL_DEFAULT_RESOURCE);
  }

  V5Result SetPart(uint32_t part, const char* text) override {
    if (!text) return V5_E_FAIL;
    switch (part) {
      case V5_URL_WHOLE:
      case V5_URL_REFERENCE:
        return Parse(text);
      case V5_URL_SCHEME:
        if (std::strlen(text) >= V5_URL_SCHEME_SIZE) return V5_E_FAIL;
        Store(scheme_, text);
        // Because the other parts go too, a URL built part by part must be set in the order
        // scheme, host, path, resource. Any text short enough is taken as a scheme; OpenStream is
        // what turns down an unknown one.
        parts_ = V5URLParts{};
        return 0;
      case V5_URL_HOST: {
        // The host goes into a fresh set of parts, so a refused host leaves the URL as it was and
        // an accepted one leaves path and resource empty.
        V5URLParts parts;
        V5Result r = parts.Set(V5_TP_HOST, text);
        if (r >= 0) parts_ = parts;
        return r;
      }
      case V5_URL_PATH: {
        V5Result r = parts_.Set(V5_TP_PATH, text);
        if (r >= 0) parts_.resource[0] = 0;
        return r;
      }
      case V5_URL_RESOURCE:
        return parts_.Set(V5_TP_RESOURCE, text);
      default:
        return V5_E_FAIL;
    }
  }

  V5Result GetPart(uint32_t part, char* buffer, uint32_t size) override {
    switch (part) {
      case V5_URL_WHOLE: {
        std::string whole =
            std::string(scheme_) + "://" + parts_.host + parts_.path + parts_.resource;
        return V5URLCopyOut(whole.c_str(), buffer, size);
      }
      case V5_URL_SCHEME:
        return V5URLCopyOut(scheme_, buffer, size);
      case V5_URL_HOST:
        return parts_.Get(V5_TP_HOST, buffer, size);
      case V5_URL_PATH:
        return parts_.Get(V5_TP_PATH, buffer, size);
      case V5_URL_RESOURCE:
        return parts_.Get(V5_TP_RESOURCE, buffer, size);
      case V5_URL_REFERENCE: {
        std::string reference = std::string(parts_.path) + parts_.resource;
        return V5URLCopyOut(reference.c_str(), buffer, size);
      }
      default:
        return V5_E_FAIL;
    }
  }

  V5Result OpenStream(IVxStream** out) override {
    if (!out) return V5_E_FAIL;
    *out = nullptr;
    IVxTP* tp = nullptr;
    V5Result r;
    // The comparison is case-sensitive, so "HTTP" ends in V5_E_URL_SCHEME. The http transport is
    // looked up as the default of its category, the file transport by its fixed class id.
    if (std::strcmp(scheme_, "http") == 0) {
      r = V5CreateCategoryDefault(CATID_VxHTTPTP, nullptr, 0, IID_IVxTP,
                                  reinterpret_cast<void**>(&tp));
    } else if (std::strcmp(scheme_, "file") == 0) {
      r = V5CreateInstance(CLSID_VxFile, nullptr, 0, IID_IVxTP, reinterpret_cast<void**>(&tp));
    } else {
      return V5_E_URL_SCHEME;
    }
    if (r < 0 || !tp) return V5_E_NOTFOUND;
    // From here on two references may be held on one object. Dropping tp after the parts are set
    // leaves the stream reference to keep the transport alive for the caller.
    IVxStream* stream = nullptr;
    if (tp->QueryInterface(IID_IVxStream, reinterpret_cast<void**>(&stream)) < 0) {
      tp->Release();
      return V5_E_NOTFOUND;
    }
    r = tp->SetPart(V5_TP_HOST, parts_.host);
    if (r >= 0) r = tp->SetPart(V5_TP_PATH, parts_.path);
    if (r >= 0) r = tp->SetPart(V5_TP_RESOURCE, parts_.resource);
    tp->Release();
    if (r < 0) {
      stream->Release();
      return r;
    }
    *out = stream;
    return 0;
  }

 private:
  // Every limit is checked before anything changes.
  V5Result Parse(std::string_view t) {
    constexpr auto npos = std::string_view::npos;
    size_t sep = t.find("://");
    size_t start = 0;
    if (sep != npos) {
      if (t.find("://", sep + 3) != npos) return V5_E_FAIL;
      start = sep + 3;
    }
    size_t first = t.find('/', start);
    size_t last = first == npos ? npos : t.rfind('/');
    if (first != npos && last - first + 1 > kParsedPathLimit) return V5_E_FAIL;
    std::string_view rest = first == npos ? t.substr(start) : t.substr(last + 1);
    if (rest.size() > V5_URL_PART_LIMIT) return V5_E_FAIL;

    if (sep == npos) {
      // A text without any slash, such as "b.txt", replaces the resource alone; an empty text
      // clears it.
      if (first == npos) {
        Store(parts_.resource, rest);
        return 0;
      }
      std::string path(t.substr(0, last + 1));
      if (t[0] != '/') {
        path = parts_.path + path;  // relative to the current path
        // The earlier limit counts from the first slash and so misses a leading name like "a" in
        // "a/b". With the current path "/x/" that text gives "/x/a/", which must be measured again
        // as a whole. Segments like ".." are joined as they stand.
        if (path.size() > kParsedPathLimit) return V5_E_FAIL;
      }
      Store(parts_.path, path);
      Store(parts_.resource, rest);
      return 0;
    }
    std::string_view scheme = t.substr(0, sep);
    if (scheme.size() >= V5_URL_SCHEME_SIZE) return V5_E_FAIL;
    if (first == npos) return V5_E_FAIL;  // a "/" must follow the host
    std::string_view host = t.substr(start, first - start);
    if (host.size() >= V5_URL_HOST_SIZE) return V5_E_FAIL;
    Store(scheme_, scheme);
    Store(parts_.host, host);
    Store(parts_.path, t.substr(first, last - first + 1));
    Store(parts_.resource, rest);
    return 0;
  }

  char scheme_[V5_URL_SCHEME_SIZE];
  V5URLParts parts_;
};

// ---- file transport -----------------------------------------------------------------------

class CVxFile final
    : public V5RefCounted<CVxFile, V5Face<IVxTP, IID_IVxTP>, V5Face<IVxStream, IID_IVxStream>> {
 public:
  ~CVxFile() {
    if (opened_) opened_->Release();
    if (storage_) storage_->Release();
  }
  V5Result Init() {
    return V5CreateInstance(CLSID_VxStdStorage, nullptr, 0, IID_IVxStorage,
                            reinterpret_cast<void**>(&storage_));
  }

  V5Result SetPart(uint32_t part, const char* text) override {
    // The open stream belongs to the old name, so it is dropped even if the new text is then
    // refused. The next Read or Write opens the file afresh.
    if (opened_) opened_->Release();
    opened_ = nullptr;
    return parts_.Set(part, text);
  }
  V5Result GetPart(uint32_t part, char* buffer, uint32_t size) override {
    return parts_.Get(part, buffer, size);
  }

  V5Result Read(void* buffer, uint32_t count, uint32_t* read) override {
    // Cleared up front because a failing Open returns before the inner stream could set the count.
    if (read) *read = 0;
    V5Result r = Open(V5_STORAGE_READ);
    return r < 0 ? r : opened_->Read(buffer, count, read);
  }
  V5Result Write(const void* buffer, uint32_t count, uint32_t* written) override {
    if (written) *written = 0;
    V5Result r = Open(V5_STORAGE_WRITE);
    return r < 0 ? r : opened_->Write(buffer, count, written);
  }
  V5Result Seek(int32_t offset, uint32_t origin, uint32_t* position) override {
    // Fails until a Read or Write has opened the file, since only those know which access to ask
    // for.
    return opened_ ? opened_->Seek(offset, origin, position) : V5_E_FAIL;
  }

 private:
  // The first read or write opens "//" + host (when there is one) + path + resource.
  V5Result Open(uint32_t access) {
    // The access of the call that opened the file stays in force until SetPart drops the stream; a
    // later call with the other access uses the same stream.
    if (opened_) return 0;
    // Host "srv", path "/a/" and resource "b" name "//srv/a/b"; without a host the name is "/a/b".
    std::string name = parts_.host[0] ? std::string("//") + parts_.host : std::string();
    name += parts_.path;
    name += parts_.resource;
    return storage_->Open(name.c_str(), access, V5_STORAGE_BINARY, &opened_);
  }

  V5URLParts parts_;
  IVxStream* opened_ = nullptr;
  IVxStorage* storage_ = nullptr;
};

const V5ClassEntry kURLClasses[] = {
    {&CLSID_VxStdURL, 0, nullptr, 0, nullptr, V5Create<CVxStdURL>, "Vexa - URL", "Vexa.URL.5.1",
     "Vexa.URL", nullptr},
};
const V5ClassEntry kFileClasses[] = {
    {&CLSID_VxFile, 0, nullptr, 0, nullptr, V5Create<CVxFile>, "Vexa - File", "Vexa.File.5.1",
     "Vexa.File", nullptr},
};

}  // namespace

V5Result V5URLGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out) {
  return V5GetClassObjectFromTable(kURLClasses, classId, iid, out);
}

V5Result V5RegisterURL(IVxCOM* registry) {
  return V5RegisterClassTable(kURLClasses, V5URLGetClassObject, registry);
}

V5Result V5FileGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out) {
  return V5GetClassObjectFromTable(kFileClasses, classId, iid, out);
}

V5Result V5RegisterFile(IVxCOM* registry) {
  return V5RegisterClassTable(kFileClasses, V5FileGetClassObject, registry);
}
