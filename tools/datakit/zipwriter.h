// Zip archives for tests and the demo data: entries stored as they are (or, for archives the
// engine must refuse, deflated), with CRC-32, sizes, MS-DOS times and folder entries, written
// the way the standard zip tool lays them out (local header, data, central directory, end
// record).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace datakit {

struct ZipTime {
  int year = 2001, month = 2, day = 3, hour = 4, minute = 5, second = 6;  // seconds kept even
};

struct ZipEntryOptions {
  uint16_t method = 0;                // 0 stored; 8 deflates the data
  std::vector<uint8_t> localExtra;    // extra field of the local header
  std::vector<uint8_t> centralExtra;  // extra field of the central directory entry
  std::string comment;                // entry comment (central directory)
  ZipTime time;
};

// Where the records of a written archive begin (for tests that damage one on purpose).
struct ZipLayout {
  std::vector<uint32_t> localOffsets;    // per entry, in order of adding
  std::vector<uint32_t> centralOffsets;  // per entry
  uint32_t centralStart = 0;
  uint32_t endRecord = 0;
};

class ZipWriter {
 public:
  // Names may use "\" or "/"; they are stored with "/". A folder is stored with a trailing "/".
  void AddFile(const std::string& name, const std::vector<uint8_t>& data,
               const ZipEntryOptions& options = ZipEntryOptions());
  void AddFile(const std::string& name, const std::string& text,
               const ZipEntryOptions& options = ZipEntryOptions());
  void AddFolder(const std::string& name, const ZipTime& time = ZipTime());
  void SetComment(const std::string& comment) { comment_ = comment; }

  // The whole archive; false only when deflating fails.
  bool Build(std::vector<uint8_t>* bytes, ZipLayout* layout = nullptr) const;
  // Writes the archive to a system path; false when it cannot be written.
  bool Save(const std::string& systemPath) const;

 private:
  struct Entry {
    std::string name;
    std::vector<uint8_t> data;
    ZipEntryOptions options;
    bool folder;
  };
  std::vector<Entry> entries_;
  std::string comment_;
};

uint32_t ZipCrc32(const uint8_t* data, size_t size);
uint16_t ZipDosDate(const ZipTime& time);
uint16_t ZipDosTime(const ZipTime& time);

}  // namespace datakit
