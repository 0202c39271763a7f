// Chunk files for tests and the demo data: little-endian words, floats and bytes, chunks that
// nest (each size counts its 8 header bytes and is filled in when the chunk ends), and the
// base chunks (file header, word, matrix, string, raw record, user data). Written from the
// layout alone, without the engine's reader.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace datakit {

class ChunkWriter {
 public:
  // Starts a chunk: id now, size when the matching End comes.
  void Begin(uint32_t id);
  void End();
  // A header with a size of one's choosing (for damaged files); no End follows.
  void RawHeader(uint32_t id, uint32_t size);

  void U32(uint32_t v);
  void F32(float v);
  void Bytes(const void* data, size_t size);
  void Text(const std::string& text) { Bytes(text.data(), text.size()); }

  // Whole base chunks.
  void FileHeader(uint32_t magic = 0x444C5257, float version = 1.0f);  // chunk 17
  void Word(uint32_t v);                                               // chunk 19
  void Matrix(const float rows[4][3]);                                 // chunk 1
  void String(const std::string& text);                                // chunk 8, 8-bit
  void WideString(const std::u16string& text);                         // chunk 8, UTF-16
  void Raw16(const uint8_t bytes[16]);                                 // chunk 0
  void UserData(const std::vector<std::string>& lines);                // chunk 16

  const std::vector<uint8_t>& Data() const { return bytes_; }
  // Writes the bytes to a system path; false when it cannot be written. Open chunks are not
  // closed first.
  bool Save(const std::string& systemPath) const;

 private:
  std::vector<uint8_t> bytes_;
  std::vector<size_t> open_;
};

}  // namespace datakit
