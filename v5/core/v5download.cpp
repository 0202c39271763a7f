/*
 * Reads component catalogues into a linked list of entries and fetches chosen files into the
 * components folder. ReadAt loads a catalogue and builds an entry on the stack for each usable
 * section; ReadCatalogue passes them to Keep, which stores copies, while DownloadCategory passes
 * them straight to Download. Download checks the entry, streams the file through a SHA-256 context
 * into a temporary file, and replaces the target only after length and digest match. One URL
 * object serves all these steps, so each sets it before reading from it. Init must succeed before
 * a catalogue can be read.
 */
#include "v5/core/v5download.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "v5/core/v5client.h"
#include "v5/core/v5property.h"
#include "v5/core/v5storage.h"
#include "v5/core/v5tcp.h"
#include "v5/core/v5unknown.h"
#include "v5/core/v5url.h"
#include "v5/core/v5winos.h"

namespace {

constexpr uint32_t kEntriesPerBlock = 20;
constexpr size_t kDigestSize = 32;
constexpr uint32_t kNumberSize = 32;

// Exists in two forms: while a section is parsed, name and url point into ReadAt's stack buffers;
// in the held list they are allocations of the entry's own, which FreeEntry gives back.
struct Entry {
  char* name;  // texts from the module memory object
  V5GUID classId;
  char* url;  // absolute
  int32_t length;
  int32_t installed;
  int32_t version;
  uint8_t sha256[kDigestSize];
  bool hasHash;
  bool localFromRemote;  // a file URL listed by a catalogue that was not itself a local file
  Entry* next;
};

// Decimal digits only, no sign, within 31 bits.
bool ParseDecimal(const char* text, int32_t* out) {
  if (!*text) return false;
  int64_t value = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + (*p - '0');
    // Testing after every digit keeps the 64-bit value from overflowing however long the text is:
    // 2147483647 passes, 2147483648 fails.
    if (value > INT32_MAX) return false;
  }
  *out = static_cast<int32_t>(value);
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Exactly 64 hexadecimal digits, either case.
bool ParseDigest(const char* text, uint8_t* out) {
  // The length test comes first so that the pairs read below stay inside the text.
  if (std::strlen(text) != 2 * kDigestSize) return false;
  for (size_t i = 0; i < kDigestSize; ++i) {
    int hi = HexDigit(text[2 * i]), lo = HexDigit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    // The high digit comes first: "a7" gives 10 * 16 + 7 = 167.
    out[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return true;
}

// Gives null when memory runs out; the caller frees the copy with V5MemoryFree.
char* CopyText(const char* text) {
  size_t n = std::strlen(text);
  auto* copy = static_cast<char*>(V5MemoryAlloc(n + 1));
  if (copy) std::memcpy(copy, text, n + 1);
  return copy;
}

void Refuse(const char* name, const char* why) {
  std::string line = std::string("Downloader: \"") + name + "\" refused: " + why;
  V5LogMessage(line.c_str());
}

// The version recorded for an installed class; 0 when none can be read.
int32_t InstalledVersion(const V5GUID& classId) {
  // The class id serves twice, as the class asked about and, in text form, as the section name. A
  // missing or malformed value gives 0, which Selected treats as not installed.
  char section[V5_GUID_TEXT_SIZE];
  char value[kNumberSize] = {};
  V5GUIDToString(classId, section, sizeof section);
  int32_t version = 0;
  if (V5GetClassProperty(classId, section, V5_DOWNLOADER_VERSION_PROPERTY, value, sizeof value) <
          0 ||
      !ParseDecimal(value, &version))
    return 0;
  return version;
}

// The file name a URL names: the text after its last "/" once any query or fragment is cut.
std::string FileNameOf(const char* url) {
  std::string u(url);
  u.resize(u.find_first_of("?#") == std::string::npos ? u.size() : u.find_first_of("?#"));
  size_t slash = u.rfind('/');
  return slash == std::string::npos ? u : u.substr(slash + 1);
}

// The progress window of one download, when the OS object can be had.
class Progress {
 public:
  // Without an OS object os_ stays null and the other methods do nothing, so a download runs the
  // same with or without its window.
  Progress(const char* title, uint32_t range, bool wanted) {
    if (!wanted) return;
    if (V5CreateInstance(CLSID_VxOS, nullptr, 0, IID_IVxOS, reinterpret_cast<void**>(&os_)) < 0)
      os_ = nullptr;
    if (os_) os_->ProgressOpen(title, range);
  }
  ~Progress() {
    if (!os_) return;
    os_->ProgressClose();
    os_->Release();
  }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  void Step(uint32_t position) {
    if (os_) os_->ProgressStep(position, nullptr);
  }

 private:
  IVxOS* os_ = nullptr;
};

// Releases what a download holds, whichever way it ends; the temporary file goes unless it
// was moved.
struct DownloadScope {
  IVxStream* in = nullptr;
  IVxFileSystem* fs = nullptr;
  IVxStorage* storage = nullptr;
  IVxStream* file = nullptr;
  EVP_MD_CTX* sha = nullptr;
  std::string temp;
  ~DownloadScope() {
    if (file) file->Release();
    // The file is removed through fs, so this has to follow the release of the stream on it and
    // precede the release of fs.
    if (!temp.empty() && fs) fs->RemoveFile(temp.c_str());
    if (sha) EVP_MD_CTX_free(sha);
    if (storage) storage->Release();
    if (fs) fs->Release();
    if (in) in->Release();
  }
  // Closes the file, saying whether everything written reached it.
  V5Result CloseFile() {
    // Needs an open file. The stream is released and the pointer cleared whatever Close returns,
    // so the destructor does not release it again. A stream without IVxFileStream is just released
    // and counts as success.
    IVxFileStream* closing = nullptr;
    V5Result r = 0;
    if (file->QueryInterface(IID_IVxFileStream, reinterpret_cast<void**>(&closing)) >= 0 &&
        closing) {
      r = closing->Close();
      closing->Release();
    }
    file->Release();
    file = nullptr;
    return r;
  }
};

class CVxStdDownloader final
    : public V5RefCounted<CVxStdDownloader, V5Face<IVxDownloader, IID_IVxDownloader>> {
 public:
  ~CVxStdDownloader() {
    // Entries go back into pool_, so they must be dropped before it is released. After a failed
    // Init the list is empty and a null pool_ is never used.
    DropEntries();
    if (pool_) pool_->Release();
    if (url_) url_->Release();
  }

  V5Result Init() {
    if (V5CreateInstance(CLSID_VxStdURL, nullptr, 0, IID_IVxURL, reinterpret_cast<void**>(&url_)) <
            0 ||
        !url_) {
      // A failed creation resets the pointer to null, because the destructor releases whatever is
      // not null.
      url_ = nullptr;
      return V5_E_FAIL;
    }
    if (V5MemoryCreateFreeList(sizeof(Entry), kEntriesPerBlock, &pool_) < 0 || !pool_) {
      pool_ = nullptr;
      return V5_E_FAIL;
    }
    return 0;
  }

  V5Result ReadCatalogue(const char* base) override {
    std::string at =
        std::string(base ? base : V5_DOWNLOADER_DEFAULT_BASE) + V5_DOWNLOADER_CATALOGUE;
    // The held entries are dropped only once the new catalogue has loaded, so a failed load leaves
    // them usable. If Keep fails partway, the entries kept up to then stay.
    return ReadAt(
        at, [&] { DropEntries(); }, [&](const Entry& parsed) { return Keep(parsed); });
  }

  V5Result GetEntryText(uint32_t selector, uint32_t index, char* buffer, uint32_t size) override {
    // Selector 0x10 gives 1, the name, and 0x20 gives 2, the URL; the other bits are ignored.
    uint32_t which = (selector >> 4) & 0xF;
    if (which != 1 && which != 2) return V5_E_BADSELECTOR;
    if (index >= count_) return V5_E_ENDOFLIST;
    if (!buffer) return V5_E_FAIL;
    Entry* e = head_;
    for (uint32_t i = 0; i < index; ++i) e = e->next;
    const char* text = which == 1 ? e->name : e->url;
    size_t n = std::strlen(text);
    // The terminator needs room too: a text of 3 characters fits a size of 4 but not of 3.
    if (n >= size) return V5_E_BUFFERTOOSMALL;
    std::memcpy(buffer, text, n + 1);
    return 0;
  }

  V5Result DownloadByIndex(uint32_t filter, uint32_t index) override {
    uint32_t seen = 0;
    for (Entry* e = head_; e; e = e->next) {
      if (!Selected(*e, filter & 0xF)) continue;
      // The index counts selected entries only. With filter 1 and installed versions 0, 2, 0,
      // index 1 is the third entry.
      if (seen++ == index) return Download(*e);
    }
    return V5_E_ENDOFLIST;
  }

  // Takes the first match in the list, so of two sections with the same class id the later one in
  // the catalogue wins. Entries without a usable class id carry the null GUID and match that.
  V5Result DownloadByClass(const V5GUID& classId) override {
    for (Entry* e = head_; e; e = e->next)
      if (e->classId == classId) return Download(*e);
    return V5_E_FAIL;
  }

  V5Result DownloadCategory(const char* base, const V5GUID& categoryId) override {
    char id[V5_GUID_TEXT_SIZE];
    V5GUIDToString(categoryId, id, sizeof id);
    std::string at = std::string(base ? base : V5_DOWNLOADER_DEFAULT_BASE) + id + ".ini";
    Progress progress("Downloading category", 0, true);
    return ReadAt(
        at, [] {},
        [&](const Entry& parsed) -> V5Result {
          // The result is dropped so that one failed file does not stop the rest; a negative value
          // from here would end ReadAt's loop.
          Download(parsed);
          return 0;
        });
  }

 private:
  static bool Selected(const Entry& e, uint32_t filter) {
    switch (filter) {
      case V5_DOWNLOADER_NOT_INSTALLED:
        return e.installed == 0;
      case V5_DOWNLOADER_OLDER:
        // A class that is not installed has version 0, so it also counts as older whenever the
        // catalogue's version is 1 or more.
        return e.installed < e.version;
      case V5_DOWNLOADER_CURRENT:
        return e.installed == e.version;
      default:
        return true;
    }
  }

  void DropEntries() {
    while (head_) {
      Entry* e = head_;
      // The head moves on before the entry returns to the pool, after which its next link may no
      // longer be read.
      head_ = e->next;
      FreeEntry(e);
    }
    count_ = 0;
  }

  // Accepts entries with null texts, which lets Keep hand back one whose copies failed.
  void FreeEntry(Entry* e) {
    if (e->name) V5MemoryFree(e->name);
    if (e->url) V5MemoryFree(e->url);
    pool_->Put(e);
  }

  // A pooled copy of the parsed entry, in front of the others.
  V5Result Keep(const Entry& parsed) {
    auto* e = static_cast<Entry*>(pool_->Get());
    if (!e) return V5_E_FAIL;
    *e = parsed;
    // The assignment above also copied pointers into the caller's buffers. Both are overwritten
    // before either is tested, so FreeEntry can never be given a buffer that is not the entry's
    // own.
    e->name = CopyText(parsed.name);
    e->url = CopyText(parsed.url);
    if (!e->name || !e->url) {
      FreeEntry(e);
      return V5_E_FAIL;
    }
    e->next = head_;
    head_ = e;
    ++count_;
    return 0;
  }

  // Loads the catalogue at the URL, runs start once it has loaded, then hands each usable
  // section to each, in file order, until one fails.
  template <class Start, class Each>
  V5Result ReadAt(const std::string& at, Start&& start, Each&& each) {
    IVxProperty* catalogue = nullptr;
    if (V5CreateInstance(CLSID_VxProperty, nullptr, 0, IID_IVxProperty,
                         reinterpret_cast<void**>(&catalogue)) < 0 ||
        !catalogue)
      return V5_E_NOTFOUND;
    IVxStream* stream = nullptr;
    if (url_->SetPart(V5_URL_WHOLE, at.c_str()) < 0 || url_->OpenStream(&stream) < 0 || !stream) {
      catalogue->Release();
      return V5_E_FAIL;
    }
    V5Result r = catalogue->Load(stream);
    stream->Release();
    if (r < 0) {
      catalogue->Release();
      return r;
    }
    start();
    r = 0;
    // A negative result from MoveSection just ends the walk and is not reported; r carries
    // failures of the callback alone.
    for (V5Result m = catalogue->MoveSection(V5_PROPERTY_FIRST); m >= 0 && r >= 0;
         m = catalogue->MoveSection(V5_PROPERTY_NEXT)) {
      // These buffers last for one pass, so a callback must copy any text it wants to keep.
      char name[V5_PROPERTY_NAME_SIZE];
      char url[V5_DOWNLOADER_URL_MAX + 1];
      Entry parsed{};
      parsed.name = name;
      parsed.url = url;
      if (!ParseSection(catalogue, at, &parsed)) continue;
      r = each(parsed);
    }
    catalogue->Release();
    return r < 0 ? r : 0;
  }

  // The current section as an entry; false when it has no URL that resolves.
  bool ParseSection(IVxProperty* catalogue, const std::string& at, Entry* e) {
    catalogue->GetSectionName(e->name);
    char value[V5_PROPERTY_LINE_MAX + 1];
    if (catalogue->GetValue(V5_DOWNLOADER_KEY_URL, value, sizeof value) < 0) return false;
    char scheme[V5_URL_SCHEME_SIZE];
    // The URL object is set back to the catalogue's address for every section, because
    // DownloadCategory runs Download between sections and leaves it at a file's URL. The section's
    // own URL is then set over it and read back whole.
    if (url_->SetPart(V5_URL_WHOLE, at.c_str()) < 0 ||
        url_->GetPart(V5_URL_SCHEME, scheme, sizeof scheme) < 0)
      return false;
    bool localCatalogue = std::strcmp(scheme, "file") == 0;
    if (url_->SetPart(V5_URL_WHOLE, value) < 0 ||
        url_->GetPart(V5_URL_WHOLE, e->url, V5_DOWNLOADER_URL_MAX + 1) < 0 ||
        url_->GetPart(V5_URL_SCHEME, scheme, sizeof scheme) < 0)
      return false;
    e->localFromRemote = !localCatalogue && std::strcmp(scheme, "file") == 0;
    // Stays null when the key is missing or malformed, since V5GUIDFromString leaves its output
    // alone on failure.
    e->classId = V5_GUID_NULL;
    if (catalogue->GetValue(V5_DOWNLOADER_KEY_CLSID, value, sizeof value) >= 0)
      V5GUIDFromString(value, &e->classId);
    // An entry with a missing or malformed length is still listed, but its 0 makes Download refuse
    // it.
    e->length = 0;
    if (catalogue->GetValue(V5_DOWNLOADER_KEY_LENGTH, value, sizeof value) >= 0 &&
        !ParseDecimal(value, &e->length))
      e->length = 0;
    // Defaulting to 1 puts an entry without a version above the 0 of a class that is not
    // installed.
    e->version = 1;
    if (catalogue->GetValue(V5_DOWNLOADER_KEY_VERSION, value, sizeof value) >= 0 &&
        !ParseDecimal(value, &e->version))
      e->version = 1;
    e->hasHash = catalogue->GetValue(V5_DOWNLOADER_KEY_SHA256, value, sizeof value) >= 0 &&
                 ParseDigest(value, e->sha256);
    e->installed = InstalledVersion(e->classId);
    return true;
  }

  // Fetches the entry's file into the temporary file, checks it and moves it into place.
  V5Result Download(const Entry& e) {
    // The checks on the entry come before the network or the disk is touched, so a refused entry
    // leaves nothing to undo.
    if (!e.hasHash) {
      Refuse(e.name, "the catalogue gives no SHA-256 of 64 hexadecimal digits");
      return V5_E_FAIL;
    }
    if (e.length <= 0) {
      Refuse(e.name, "the catalogue gives no length");
      return V5_E_FAIL;
    }
    if (e.localFromRemote) {
      Refuse(e.name, "a catalogue from a server cannot name a local file");
      return V5_E_FAIL;
    }
    std::string name = FileNameOf(e.url);
    // The name becomes the last part of the target path. The permitted characters exclude "/", and
    // a leading "." is refused, so names such as ".." cannot lead out of the folder.
    if (!V5DownloaderIsSafeName(name.c_str())) {
      Refuse(e.name, "its URL names no plain file name");
      return V5_E_FAIL;
    }
    char folder[V5_STORAGE_PATH_SIZE];
    if (V5DownloaderFolder(folder, sizeof folder) < 0) {
      Refuse(e.name, "there is no components folder");
      return V5_E_FAIL;
    }

    std::string title = std::string("Downloading ") + e.name;
    // No window is opened for the OS class itself, because Progress works by creating an object of
    // that very class.
    Progress progress(title.c_str(), static_cast<uint32_t>(e.length), !(e.classId == CLSID_VxOS));
    DownloadScope d;
    if (url_->SetPart(V5_URL_WHOLE, e.url) < 0 || url_->OpenStream(&d.in) < 0 || !d.in)
      return V5_E_FAIL;
    if (V5CreateInstance(CLSID_VxStdStorage, nullptr, 0, IID_IVxFileSystem,
                         reinterpret_cast<void**>(&d.fs)) < 0 ||
        !d.fs || d.fs->QueryInterface(IID_IVxStorage, reinterpret_cast<void**>(&d.storage)) < 0 ||
        !d.storage)
      return V5_E_NOTFOUND;

    char temp[V5_STORAGE_PATH_SIZE];
    // The buffer goes in holding the folder and comes back holding the new file's path.
    std::snprintf(temp, sizeof temp, "%s", folder);
    V5Result r = d.fs->MakeTempFile(temp, sizeof temp);
    if (r < 0) return r;
    // From here on the scope's destructor deletes the file, so each early return below cleans up
    // after itself.
    d.temp = temp;
    r = d.storage->Open(temp, V5_STORAGE_WRITE, V5_STORAGE_BINARY, &d.file);
    if (r < 0) return r;

    d.sha = EVP_MD_CTX_new();
    if (!d.sha || EVP_DigestInit_ex(d.sha, EVP_sha256(), nullptr) != 1) return V5_E_FAIL;
    uint8_t block[V5_DOWNLOADER_BLOCK];
    uint64_t total = 0;
    for (;;) {
      uint32_t got = 0;
      r = d.in->Read(block, sizeof block, &got);
      // Keeps the digest and the write inside block, whatever count the stream reports.
      if (got > sizeof block) got = sizeof block;
      // The server closing the connection ends the file, as does the end of a file URL.
      bool end = r == V5_E_TCP_CLOSED || r == V5_E_ENDOFSTREAM || (r >= 0 && got == 0);
      if (r < 0 && !end) return V5_E_FAIL;
      total += got;
      // Tested before the bytes are written, so the file never outgrows the stated length. For a
      // length of 5000, reads of 2048, 2048 and 904 bytes pass, and one more byte makes 5001 and
      // is refused.
      if (total > static_cast<uint64_t>(e.length)) {
        Refuse(e.name, "the file is longer than the catalogue says");
        return V5_E_FAIL;
      }
      progress.Step(static_cast<uint32_t>(total));
      // Bytes that arrive together with an end status still count: they are hashed and written
      // before the loop is left.
      if (got) {
        if (EVP_DigestUpdate(d.sha, block, got) != 1) return V5_E_FAIL;
        if (d.file->Write(block, got, nullptr) < 0) return V5_E_FAIL;
      }
      if (end) break;
    }
    d.in->Release();
    d.in = nullptr;
    // The file is closed before it is moved, so that a failure to get its data out is noticed
    // while the old copy is still in place.
    if (d.CloseFile() < 0) return V5_E_FAIL;

    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned int digestSize = 0;
    if (EVP_DigestFinal_ex(d.sha, digest, &digestSize) != 1 || digestSize != kDigestSize)
      return V5_E_FAIL;
    // The loop has already ruled out a larger total, so a difference here means missing bytes.
    if (total != static_cast<uint64_t>(e.length)) {
      Refuse(e.name, "the file is shorter than the catalogue says");
      return V5_E_FAIL;
    }
    if (std::memcmp(digest, e.sha256, kDigestSize) != 0) {
      Refuse(e.name, "the file's SHA-256 is not the catalogue's");
      return V5_E_FAIL;
    }

    // The new file replaces the installed one in one step: a move that fails leaves the old.
    std::string target = std::string(folder) + "/" + name;
    const V5Result moved = d.fs->ReplaceFile(temp, target.c_str());
    if (moved == V5_E_FILEBUSY) {
      // The installed copy is in use: the new one waits in the pending folder.
      std::string pendingFolder = std::string(folder) + "/" + V5_DOWNLOADER_PENDING;
      d.fs->MakeFolder(pendingFolder.c_str());
      std::string pending = pendingFolder + "/" + name;
      // Once moved, the file no longer belongs to the scope. The call still reports failure,
      // because the installed copy has not been replaced.
      if (d.fs->ReplaceFile(temp, pending.c_str()) >= 0) d.temp.clear();
      return V5_E_FAIL;
    }
    if (moved < 0) return V5_E_FAIL;
    // The temporary path no longer names a file of this download, so the destructor must not try
    // to remove it.
    d.temp.clear();
    return 0;
  }

  IVxURL* url_ = nullptr;
  IVxFreeList* pool_ = nullptr;
  Entry* head_ = nullptr;
  // Must equal the length of the list: GetEntryText checks its index against this alone and then
  // follows the links without testing for null.
  uint32_t count_ = 0;
};

const V5ClassEntry kDownloaderClasses[] = {
    {&CLSID_VxStdDownloader, 0, nullptr, 0, nullptr, V5Create<CVxStdDownloader>,
     "Vexa - Downloader", "Vexa.Downloader.5.1", "Vexa.Downloader", nullptr},
};

// Makes each missing folder of the path.
bool MakeFolders(const std::string& path) {
  // Starting at 1 skips the empty part before a leading slash: "/a/b" makes "/a" at i = 2 and
  // "/a/b" at i = 4.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '/') continue;
    std::string part = path.substr(0, i);
    // An existing name passes even when it is a plain file; the check at the end catches that for
    // the full path.
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

V5Result V5DownloaderFolder(char* buffer, uint32_t size) {
  if (!buffer || size == 0) return V5_E_FAIL;
  buffer[0] = 0;
  const std::string base = plat::WritableFolder(false);
  if (base.empty()) return V5_E_FAIL;
  std::string folder = base + "/" + V5_DOWNLOADER_FOLDER;
  // The size is tested first, so a path that does not fit creates no folders. Equality fails too,
  // since the terminator needs a byte.
  if (folder.size() >= size || !MakeFolders(folder)) return V5_E_FAIL;
  std::memcpy(buffer, folder.c_str(), folder.size() + 1);
  return 0;
}

bool V5DownloaderIsSafeName(const char* name) {
  if (!name || !*name || *name == '.') return false;
  size_t n = 0;
  for (const char* p = name; *p; ++p, ++n) {
    char c = *p;
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '-' || c == '_';
    // n counts the characters before this one, so the 256th is met with n = 255 and refused.
    if (!ok || n >= V5_DOWNLOADER_NAME_MAX) return false;
  }
  return true;
}

V5Result V5DownloaderGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out) {
  return V5GetClassObjectFromTable(kDownloaderClasses, classId, iid, out);
}

V5Result V5RegisterDownloader(IVxCOM* registry) {
  return V5RegisterClassTable(kDownloaderClasses, V5DownloaderGetClassObject, registry);
}
