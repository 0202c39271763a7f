/*
 * Appends little-endian data to one growing buffer and patches chunk sizes into it afterwards.
 * Begin leaves a zero size and stacks its offset; End takes the newest offset and fills it in, so
 * calls must pair up like brackets. The base chunks are built from these same primitives and can
 * nest inside any open chunk.
 */
#include "tools/datakit/chunkwriter.h"

#include <cstdio>
#include <cstring>

namespace datakit {

void ChunkWriter::Begin(uint32_t id) {
  U32(id);
  open_.push_back(bytes_.size());
  U32(0);
}

// A word chunk at the start has its size field at 4 and ends at 12, so the size is 12 - 4 + 4 =
// 12. Without an open chunk the call does nothing.
void ChunkWriter::End() {
  if (open_.empty()) return;
  size_t at = open_.back();
  open_.pop_back();
  uint32_t size = uint32_t(bytes_.size() - at + 4);  // the id's 4 bytes come before
  for (int i = 0; i < 4; ++i) bytes_[at + i] = uint8_t(size >> (8 * i));
}

void ChunkWriter::RawHeader(uint32_t id, uint32_t size) {
  U32(id);
  U32(size);
}

void ChunkWriter::U32(uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes_.push_back(uint8_t(v >> (8 * i)));
}

void ChunkWriter::F32(float v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  U32(u);
}

void ChunkWriter::Bytes(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  bytes_.insert(bytes_.end(), p, p + size);
}

void ChunkWriter::FileHeader(uint32_t magic, float version) {
  Begin(17);
  U32(magic);
  F32(version);
  End();
}

void ChunkWriter::Word(uint32_t v) {
  Begin(19);
  U32(v);
  End();
}

void ChunkWriter::Matrix(const float rows[4][3]) {
  Begin(1);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) F32(rows[r][c]);
  End();
}

void ChunkWriter::String(const std::string& text) {
  Begin(8);
  U32(uint32_t(text.size() + 1));
  U32(1);
  Text(text);
  bytes_.push_back(0);
  End();
}

// The count is in 16-bit units with the terminator, not in bytes: two units of text give 3,
// followed by 6 bytes.
void ChunkWriter::WideString(const std::u16string& text) {
  Begin(8);
  U32(uint32_t(text.size() + 1));
  U32(2);
  for (char16_t c : text) {
    bytes_.push_back(uint8_t(c));
    bytes_.push_back(uint8_t(c >> 8));
  }
  bytes_.push_back(0);
  bytes_.push_back(0);
  End();
}

void ChunkWriter::Raw16(const uint8_t bytes[16]) {
  Begin(0);
  Bytes(bytes, 16);
  End();
}

void ChunkWriter::UserData(const std::vector<std::string>& lines) {
  Begin(16);
  U32(uint32_t(lines.size()));
  for (const std::string& l : lines) String(l);
  End();
}

bool ChunkWriter::Save(const std::string& systemPath) const {
  FILE* f = std::fopen(systemPath.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes_.data(), 1, bytes_.size(), f) == bytes_.size();
  // fclose comes first so that the file is closed even after a short write; it can also report
  // buffered data that failed to reach the disk.
  return std::fclose(f) == 0 && ok;
}

}  // namespace datakit
