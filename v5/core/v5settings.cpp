/*
 * Keeps text values under backslash-separated keys in one text file per user. A call that reads or
 * changes settings first checks its arguments, then builds a Session, which finds the folder,
 * takes the lock where it can and parses the file into a Store in memory. A change is made to that
 * copy and reaches the disk when Save formats the whole store into a temporary file and renames it
 * into place. The lock lasts as long as the Session, so load, change and save form one step for
 * other processes.
 */
#include "v5/core/v5settings.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr const char* kFolder = "brx2";
constexpr const char* kFileName = "registry.txt";

// Holds at most one entry per name, ignoring case, since both Parse and V5SettingsSetString look
// for the name before they append.
struct Key {
  std::string path;  // normalised: parts joined by single backslashes, no trailing one
  std::vector<std::pair<std::string, std::string>> values;
};
using Store = std::vector<Key>;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// True when key is ancestor itself or lies below it.
bool IsAtOrBelow(const std::string& key, const std::string& ancestor) {
  if (key.size() < ancestor.size()) return false;
  if (!SameNoCase(key.substr(0, ancestor.size()), ancestor)) return false;
  // Past a matching prefix the key must end or go on with a backslash: "Software" is not below
  // "Soft", as the character at index 4 is 'w'.
  return key.size() == ancestor.size() || key[ancestor.size()] == '\\';
}

// A key path in its stored form; false for a path with an empty part or over the limits.
// One trailing backslash is allowed ("Software\Pellmark\").
bool NormaliseKey(const char* key, std::string* out) {
  if (!key) return false;
  std::string k = key;
  if (!k.empty() && k.back() == '\\') k.pop_back();
  if (k.empty() || k.size() > V5_SETTINGS_KEY_MAX) return false;
  size_t part = 0;
  for (char c : k) {
    if (c == '\\') {
      if (part == 0) return false;
      part = 0;
    } else if (++part > 255) {
      return false;
    }
  }
  // One trailing backslash is gone by now, so an empty last part means the path ended in two.
  if (part == 0) return false;
  *out = std::move(k);
  return true;
}

// An empty name passes; Format writes it as a line that starts with '=', and Parse reads it back
// as such.
bool ValidName(const char* name) { return name && std::strlen(name) <= V5_SETTINGS_NAME_MAX; }

// Percent-escapes what would break a line: controls, '%', '=', brackets, and backslashes
// outside key paths.
std::string Escape(const std::string& text, bool isKey) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that bytes from 0x80 up count as above 0x20 and stay as they are; '=' (0x3D)
  // becomes "%3D".
  for (unsigned char c : text) {
    bool plain = c >= 0x20 && c != 0x7F && c != '%' && c != '=' && c != '[' && c != ']' &&
                 (isKey || c != '\\');
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool Unescape(const std::string& text, std::string* out) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      *out += text[i];
      continue;
    }
    // Two digits must follow: in "a%4" the '%' is at 1 and 1 + 2 equals the size 3, so the text is
    // refused.
    if (i + 2 >= text.size()) return false;
    int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
    if (hi < 0 || lo < 0) return false;
    *out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

// The folder that holds the file.
bool FolderPath(std::string* out) {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A relative path would depend on the current folder, so it counts as unset and HOME is tried.
  if (config && config[0] == '/') {
    *out = std::string(config) + "/" + kFolder;
    return true;
  }
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') return false;
  *out = std::string(home) + "/.config/" + kFolder;
  return true;
}

// Makes each missing folder of the path (mode 0700).
bool MakeFolders(const std::string& path) {
  // Starts at 1 so that the leading slash makes no empty part: "/a/b" gives "/a" at i = 2 and
  // "/a/b" at i = 4.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '/') continue;
    std::string part = path.substr(0, i);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  // mkdir reports EEXIST for a plain file of that name too, so the end result is checked to be a
  // folder.
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The pointer leads into the vector and holds until the store next grows or shrinks.
Key* FindKey(Store& store, const std::string& path) {
  for (Key& k : store)
    if (SameNoCase(k.path, path)) return &k;
  return nullptr;
}

// With just "A\B" stored, "A" exists here while FindKey finds nothing for it.
bool KeyExists(const Store& store, const std::string& path) {
  for (const Key& k : store)
    if (IsAtOrBelow(k.path, path)) return true;
  return false;
}

std::string* FindValue(Key& key, const std::string& name) {
  for (auto& v : key.values)
    if (SameNoCase(v.first, name)) return &v.second;
  return nullptr;
}

// Lines of the file: "[key]" starts a key, "name=value" is a value of the current key. Lines
// that fit neither, or come before any key, are skipped.
void Parse(const std::string& text, Store* store) {
  Key* current = nullptr;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      // Cleared first, so that values under a malformed header are dropped and do not join the key
      // before it.
      current = nullptr;
      if (line.back() != ']') continue;
      std::string path, normal;
      if (!Unescape(line.substr(1, line.size() - 2), &path)) continue;
      if (!NormaliseKey(path.c_str(), &normal)) continue;
      current = FindKey(*store, normal);
      if (!current) {
        store->push_back(Key{normal, {}});
        current = &store->back();
      }
      continue;
    }
    size_t eq = line.find('=');
    if (!current || eq == std::string::npos) continue;
    std::string name, value;
    if (!Unescape(line.substr(0, eq), &name) || !Unescape(line.substr(eq + 1), &value)) continue;
    if (name.size() > V5_SETTINGS_NAME_MAX || value.size() > V5_SETTINGS_VALUE_MAX) continue;
    if (std::string* old = FindValue(*current, name))
      *old = value;
    else
      current->values.emplace_back(std::move(name), std::move(value));
  }
}

// Works from the store alone, so comments and lines that Parse skipped are gone after the next
// save.
std::string Format(const Store& store) {
  std::string out = "# Per-user settings of the component platform\n";
  for (const Key& k : store) {
    out += '[';
    out += Escape(k.path, true);
    out += "]\n";
    for (const auto& v : k.values) {
      out += Escape(v.first, false);
      out += '=';
      out += Escape(v.second, false);
      out += '\n';
    }
  }
  return out;
}

// The store, read and written under an exclusive lock on a file next to it.
class Session {
 public:
  explicit Session(bool forWriting) : writing_(forWriting) {
    if (!FolderPath(&folder_)) return;
    if (writing_ ? !MakeFolders(folder_) : access(folder_.c_str(), F_OK) != 0) {
      // Nothing stored yet: reading sees an empty store.
      ok_ = !writing_;
      return;
    }
    // The lock sits on a file of its own because Save replaces the data file, and a lock on the
    // replaced one would not hold off a process that opens the new one.
    std::string lock = folder_ + "/" + kFileName + ".lock";
    lockFd_ = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd_ < 0) {
      // A read-only folder can still be read without a lock.
      ok_ = !writing_ && Load();
      return;
    }
    while (flock(lockFd_, LOCK_EX) != 0) {
      if (errno != EINTR) return;
    }
    ok_ = Load();
  }
  ~Session() {
    if (lockFd_ >= 0) close(lockFd_);  // drops the lock
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  bool ok() const { return ok_; }
  Store& store() { return store_; }

  bool Save() {
    if (!ok_ || !writing_) return false;
    std::string text = Format(store_);
    // Load refuses a larger file, so writing one would shut the store to later calls.
    if (text.size() > V5_SETTINGS_FILE_MAX) return false;
    std::string file = folder_ + "/" + kFileName;
    std::string temp = file + ".tmp";
    // One fixed name is enough, since writers hold the lock; the same folder keeps the rename
    // within one file system.
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < text.size()) {
      ssize_t n = write(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    // The data must be on disk before the rename, or a crash could leave the new name on an
    // incomplete file.
    bool good = done == text.size() && fsync(fd) == 0;
    // close stands first so that it runs after a failed write too.
    good = close(fd) == 0 && good;
    if (!good || rename(temp.c_str(), file.c_str()) != 0) {
      unlink(temp.c_str());
      return false;
    }
    return true;
  }

 private:
  bool Load() {
    std::string file = folder_ + "/" + kFileName;
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    // A missing file is an empty store; any other error fails the session, so that Save cannot
    // overwrite settings it could not read.
    if (fd < 0) return errno == ENOENT;
    struct stat st;
    bool good = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                static_cast<uint64_t>(st.st_size) <= V5_SETTINGS_FILE_MAX;
    std::string text;
    if (good) {
      char chunk[4096];
      for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) good = false;
        if (n <= 0) break;
        text.append(chunk, static_cast<size_t>(n));
        // The file may grow under a writer that ignores the lock.
        if (text.size() > V5_SETTINGS_FILE_MAX) {
          good = false;
          break;
        }
      }
    }
    close(fd);
    if (good) Parse(text, &store_);
    return good;
  }

  bool writing_;
  bool ok_ = false;
  int lockFd_ = -1;
  std::string folder_;
  Store store_;
};

void ClearBuffer(char* buffer, uint32_t size) {
  if (buffer && size) buffer[0] = '\0';
}

}  // namespace

V5Result V5SettingsFilePath(char* out, size_t size) {
  if (!out || size == 0) return V5_E_FAIL;
  out[0] = '\0';
  std::string folder;
  if (!FolderPath(&folder)) return V5_E_FAIL;
  std::string file = folder + "/" + kFileName;
  if (file.size() + 1 > size) return V5_E_FAIL;
  std::memcpy(out, file.c_str(), file.size() + 1);
  return 0;
}

V5Result V5SettingsSetString(const char* key, const char* name, const char* value) {
  std::string path;
  if (!NormaliseKey(key, &path) || !ValidName(name) || !value ||
      std::strlen(value) > V5_SETTINGS_VALUE_MAX)
    return V5_E_FAIL;
  // The arguments are checked before this, so that a bad call makes no folder and waits for no
  // lock.
  Session s(true);
  if (!s.ok()) return V5_E_FAIL;
  Key* k = FindKey(s.store(), path);
  if (!k) {
    s.store().push_back(Key{path, {}});
    // Taken after push_back, which may move the keys.
    k = &s.store().back();
  }
  if (std::string* old = FindValue(*k, name))
    *old = value;
  else
    k->values.emplace_back(name, value);
  return s.Save() ? 0 : V5_E_FAIL;
}

V5Result V5SettingsGetString(const char* key, const char* name, char* buffer, uint32_t size) {
  ClearBuffer(buffer, size);
  std::string path;
  if (!NormaliseKey(key, &path) || !ValidName(name)) return V5_E_FAIL;
  Session s(false);
  if (!s.ok() || !KeyExists(s.store(), path)) return V5_E_FAIL;
  Key* k = FindKey(s.store(), path);
  // A key that exists through its sub-keys alone has no entry, which gives V5_E_NOTFOUND.
  std::string* v = k ? FindValue(*k, name) : nullptr;
  if (!v) return V5_E_NOTFOUND;
  if (!buffer || v->size() + 1 > size) return V5_E_FAIL;
  std::memcpy(buffer, v->c_str(), v->size() + 1);
  return 0;
}

bool V5SettingsKeyExists(const char* key) {
  std::string path;
  if (!NormaliseKey(key, &path)) return false;
  Session s(false);
  // An unreadable store gives false as well.
  return s.ok() && KeyExists(s.store(), path);
}

V5Result V5SettingsDeleteValue(const char* key, const char* name) {
  std::string path;
  if (!NormaliseKey(key, &path) || !ValidName(name)) return V5_E_FAIL;
  Session s(true);
  if (!s.ok()) return V5_E_FAIL;
  Key* k = FindKey(s.store(), path);
  if (!k) return V5_E_FAIL;
  for (auto it = k->values.begin(); it != k->values.end(); ++it) {
    if (SameNoCase(it->first, name)) {
      // The key stays in the store even when this was its last value.
      k->values.erase(it);
      return s.Save() ? 0 : V5_E_FAIL;
    }
  }
  return V5_E_FAIL;
}

V5Result V5SettingsDeleteKey(const char* key) {
  std::string path;
  if (!NormaliseKey(key, &path)) return V5_E_FAIL;
  Session s(true);
  if (!s.ok()) return V5_E_FAIL;
  Store& store = s.store();
  size_t before = store.size();
  std::erase_if(store, [&](const Key& k) { return IsAtOrBelow(k.path, path); });
  // Nothing matched, so the file is left untouched.
  if (store.size() == before) return V5_E_FAIL;
  return s.Save() ? 0 : V5_E_FAIL;
}
