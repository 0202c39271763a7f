// A fresh folder under $TMPDIR (else /tmp) for one test's files: made with mkdtemp, files put
// and read by name, named in the engine's path form, and removed with everything in it (write
// permission restored first, so a test that made something read-only still cleans up).
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/system.h"

// "<tmp>/brx2-<tag>-XXXXXX" made with mkdtemp; empty when no folder could be made.
inline std::string MakeTempFolder(const char* tag) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/brx2-" + tag + "-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back(0);
  return mkdtemp(buf.data()) ? std::string(buf.data()) : std::string();
}

// Removes path and everything below it, giving the owner write permission back on the way
// down; true when nothing is left.
inline bool RemoveTempFolder(const std::string& path) {
  namespace fs = std::filesystem;
  if (path.empty()) return true;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(path, ec))) return true;
  const auto write = fs::perms::owner_all;
  fs::permissions(path, write, fs::perm_options::add, ec);
  for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::end(it);
       it.increment(ec))
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), write, fs::perm_options::add, ec);
  ec.clear();
  fs::remove_all(path, ec);
  return !ec && !fs::exists(fs::symlink_status(path, ec));
}

class TempFolder {
 public:
  // A new folder ("brx2-test-..." unless a tag names it); path() is empty when none could be
  // made.
  TempFolder() : TempFolder("test") {}
  explicit TempFolder(const char* tag) { Make(tag); }
  ~TempFolder() { Remove(); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // A new folder (any earlier one is removed first); false when none could be made.
  bool Make(const char* tag) {
    Remove();
    path_ = MakeTempFolder(tag);
    return !path_.empty();
  }
  // True when nothing is left (also when there was no folder).
  bool Remove() {
    bool ok = RemoveTempFolder(path_);
    path_.clear();
    return ok;
  }

  const std::string& path() const { return path_; }
  bool empty() const { return path_.empty(); }
  // The system path of a name below the folder ("a/b.txt").
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  std::string operator/(const std::string& name) const { return File(name); }
  // The engine's form of a name below the folder ("\tmp\brx2-x-1\a\b.txt"); an empty name
  // gives the folder with its closing separator.
  std::string EnginePath(const std::string& name) const {
    return plat::SystemToEnginePath(File(name));
  }

  bool Put(const std::string& name, const void* data, size_t size) const {
    FILE* f = std::fopen(File(name).c_str(), "wb");
    if (!f) return false;
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
  }
  bool Put(const std::string& name, const std::vector<uint8_t>& bytes) const {
    return Put(name, bytes.data(), bytes.size());
  }
  bool Put(const std::string& name, const std::string& text) const {
    return Put(name, text.data(), text.size());
  }
  // The file's bytes; empty when it cannot be read (see Exists).
  std::vector<uint8_t> Read(const std::string& name) const {
    std::vector<uint8_t> out;
    FILE* f = std::fopen(File(name).c_str(), "rb");
    if (!f) return out;
    uint8_t buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return out;
  }
  std::string ReadText(const std::string& name) const {
    std::vector<uint8_t> b = Read(name);
    return std::string(b.begin(), b.end());
  }
  bool Exists(const std::string& name) const {
    std::error_code ec;
    return std::filesystem::exists(File(name), ec);
  }
  bool MakeDir(const std::string& name) const {
    std::error_code ec;
    return std::filesystem::create_directories(File(name), ec) && !ec;
  }

 private:
  std::string path_;
};
