/*
 * Builds a zip archive in memory from queued entries and can write it to disk. Adding an entry
 * only copies its name, data and options; Build does the work in two passes over the list, first
 * the local headers with their data, then the central directory, and closes with the end record.
 * The second pass depends on the CRC, packed size and offset noted in the first. Save is Build
 * followed by a binary write.
 */
#include "tools/datakit/zipwriter.h"

#include <zlib.h>

#include <cstdio>

namespace datakit {
namespace {

// Low byte first, as zip stores its numbers. Bits above the low 16 are dropped: 0x12345 goes out
// as 45 23.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

void PutBytes(std::vector<uint8_t>& out, const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  out.insert(out.end(), b, b + n);
}

// As a folder, "maps\town" becomes "maps/town/". Separators are changed before the last character
// is looked at, so a name ending in "\" does not gain a second slash.
std::string StoredName(const std::string& name, bool folder) {
  std::string s = name;
  for (char& c : s)
    if (c == '\\') c = '/';
  if (folder && (s.empty() || s.back() != '/')) s += '/';
  return s;
}

bool Deflate(const std::vector<uint8_t>& in, std::vector<uint8_t>* out) {
  z_stream z{};
  // Negative window bits make zlib write a raw deflate stream without its own header and trailer,
  // which is the form zip holds.
  if (deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  // The bound covers the worst case, so one deflate call with Z_FINISH can take the whole input.
  out->resize(deflateBound(&z, in.size()));
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out->data();
  z.avail_out = static_cast<uInt>(out->size());
  int r = deflate(&z, Z_FINISH);
  out->resize(z.total_out);
  deflateEnd(&z);
  return r == Z_STREAM_END;
}

}  // namespace

uint32_t ZipCrc32(const uint8_t* data, size_t size) {
  uLong crc = crc32(0L, Z_NULL, 0);
  while (size > 0) {
    // zlib takes the length as a uInt, so larger data goes through in pieces of at most 1 GiB,
    // each continuing the running value. Empty data skips the loop and gives 0.
    uInt n = size > (1u << 30) ? (1u << 30) : static_cast<uInt>(size);
    crc = crc32(crc, data, n);
    data += n;
    size -= n;
  }
  return static_cast<uint32_t>(crc);
}

// Seven bits of years since 1980, four of month, five of day: 2001-02-03 gives 21<<9 | 2<<5 | 3 =
// 0x2A43.
uint16_t ZipDosDate(const ZipTime& t) {
  return static_cast<uint16_t>(((t.year - 1980) << 9) | (t.month << 5) | t.day);
}

// Seconds are held in units of two, so an odd one is rounded down: 4:05:06 and 4:05:07 both give
// 0x20A3.
uint16_t ZipDosTime(const ZipTime& t) {
  return static_cast<uint16_t>((t.hour << 11) | (t.minute << 5) | (t.second / 2));
}

void ZipWriter::AddFile(const std::string& name, const std::vector<uint8_t>& data,
                        const ZipEntryOptions& options) {
  entries_.push_back(Entry{StoredName(name, false), data, options, false});
}

void ZipWriter::AddFile(const std::string& name, const std::string& text,
                        const ZipEntryOptions& options) {
  AddFile(name, std::vector<uint8_t>(text.begin(), text.end()), options);
}

void ZipWriter::AddFolder(const std::string& name, const ZipTime& time) {
  ZipEntryOptions options;
  options.time = time;
  entries_.push_back(Entry{StoredName(name, true), {}, options, true});
}

bool ZipWriter::Build(std::vector<uint8_t>* bytes, ZipLayout* layout) const {
  std::vector<uint8_t>& out = *bytes;
  out.clear();
  ZipLayout lay;
  struct Written {
    uint32_t crc, packed, local;
  };
  std::vector<Written> written;
  for (const Entry& e : entries_) {
    std::vector<uint8_t> packed;
    if (e.options.method == 8) {
      // A failure here leaves a partial archive in *bytes and *layout untouched.
      if (!Deflate(e.data, &packed)) return false;
    } else {
      packed = e.data;
    }
    // The CRC is of the data before packing, and the offset is taken before the header's first
    // byte is appended.
    Written w{ZipCrc32(e.data.data(), e.data.size()), static_cast<uint32_t>(packed.size()),
              static_cast<uint32_t>(out.size())};
    lay.localOffsets.push_back(w.local);
    const uint16_t needed = (e.folder || e.options.method == 8) ? 20 : 10;
    Put32(out, 0x04034b50);
    Put16(out, needed);
    Put16(out, 0);  // flags
    Put16(out, e.options.method);
    Put16(out, ZipDosTime(e.options.time));
    Put16(out, ZipDosDate(e.options.time));
    Put32(out, w.crc);
    Put32(out, w.packed);
    Put32(out, static_cast<uint32_t>(e.data.size()));
    Put16(out, static_cast<uint32_t>(e.name.size()));
    Put16(out, static_cast<uint32_t>(e.options.localExtra.size()));
    PutBytes(out, e.name.data(), e.name.size());
    PutBytes(out, e.options.localExtra.data(), e.options.localExtra.size());
    PutBytes(out, packed.data(), packed.size());
    written.push_back(w);
  }
  lay.centralStart = static_cast<uint32_t>(out.size());
  for (size_t i = 0; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    const Written& w = written[i];
    lay.centralOffsets.push_back(static_cast<uint32_t>(out.size()));
    const uint16_t needed = (e.folder || e.options.method == 8) ? 20 : 10;
    Put32(out, 0x02014b50);
    Put16(out, 20);  // made by: MS-DOS attributes, version 2.0
    Put16(out, needed);
    Put16(out, 0);
    Put16(out, e.options.method);
    Put16(out, ZipDosTime(e.options.time));
    Put16(out, ZipDosDate(e.options.time));
    Put32(out, w.crc);
    Put32(out, w.packed);
    Put32(out, static_cast<uint32_t>(e.data.size()));
    Put16(out, static_cast<uint32_t>(e.name.size()));
    Put16(out, static_cast<uint32_t>(e.options.centralExtra.size()));
    Put16(out, static_cast<uint32_t>(e.options.comment.size()));
    Put16(out, 0);                       // disk
    Put16(out, 0);                       // internal attributes
    Put32(out, e.folder ? 0x10 : 0x20);  // folder or archive bit
    Put32(out, w.local);
    PutBytes(out, e.name.data(), e.name.size());
    PutBytes(out, e.options.centralExtra.data(), e.options.centralExtra.size());
    PutBytes(out, e.options.comment.data(), e.options.comment.size());
  }
  // Must be measured before the end record is appended, since that record is not part of the
  // directory.
  const uint32_t centralSize = static_cast<uint32_t>(out.size()) - lay.centralStart;
  lay.endRecord = static_cast<uint32_t>(out.size());
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<uint32_t>(entries_.size()));
  Put16(out, static_cast<uint32_t>(entries_.size()));
  Put32(out, centralSize);
  Put32(out, lay.centralStart);
  Put16(out, static_cast<uint32_t>(comment_.size()));
  PutBytes(out, comment_.data(), comment_.size());
  if (layout) *layout = lay;
  return true;
}

bool ZipWriter::Save(const std::string& systemPath) const {
  std::vector<uint8_t> bytes;
  if (!Build(&bytes)) return false;
  FILE* f = std::fopen(systemPath.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first so that the file is closed even after a short write; its result counts
  // because buffered bytes may only be written then.
  return std::fclose(f) == 0 && ok;
}

}  // namespace datakit
