/*
 * Turns values and graphs of objects into a stream of text tokens and back. An archive serves one
 * stream in one direction, and both directions switch on the same type codes. Objects are numbered
 * from 1 as they are first met and later named by number, and the reader rebuilds the same table,
 * so shared and circular links survive. New objects are read only for classes named through
 * AllowClasses, which has to be called first. The archiver creates the archives and also keeps a
 * map of values under two keys, which the archives do not consult.
 */
#include "v5/core/v5archive.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "v5/core/v5client.h"
#include "v5/core/v5ptrarray.h"
#include "v5/core/v5unknown.h"
#include "v5/core/v5winos.h"

namespace {

const char kChunkIdError[] =
    "Error: We are expecting a chunkID and what we're reding in appears not to be a ChunkID!";
const char kGuidError[] = "Error: We are expecting a GUID when there isn't one!";
const char kNoFactoryError[] =
    "ERROR: Archiver could not get the IVxObjectCreate interface from the component who'se "
    "CLSID we just read in.";
const char kCreateError[] =
    "ERROR: Archiver could not get the component's CreateObject() finction to create an object";
const char kReadBackError[] = "ERROR: Archiver could not serialise object back in";
const char kWriteOutError[] = "ERROR: Archiver could not serialise object out";
const char kNotAllowedError[] = "ERROR: Archiver may not create objects of the class just read in";
const char kIndexError[] = "ERROR: Archiver read an object index out of sequence";
const char kReferenceError[] = "ERROR: Archiver read a reference to an object it has not read";
const char kDepthError[] = "ERROR: Archiver met objects nested too deep";
const char kTokenError[] = "ERROR: Archiver read a token that is too long";

// Without an OS object the text is dropped; the caller's result code still reports the failure.
void LogError(const char* text) {
  IVxOS* os = V5OSGet();
  if (!os) return;
  std::string line = "Vexa 5: Archiver: ";
  line += text;
  line += '\n';
  os->DebugOutput(line.c_str());
}

// Elements a transfer moves: size / element size, and one for a size of 0; 0 (the transfer
// is refused) for a size that is not a whole number of elements, which would move bytes
// past the caller's buffer.
uint32_t ElementCount(uint32_t size, uint32_t elementSize) {
  // With elements of 4 bytes, a size of 12 gives 3, 0 gives 1 and 10 gives 0.
  if (size == 0) return 1;
  return size % elementSize == 0 ? size / elementSize : 0;
}

// The -1 also covers the terminator, which ends the digit loop of the byte reader on a short
// token.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class CVxStdArchiver;

// One pass over one stream. Direction 0 reads and any other value writes. The object table and the
// depth last for the whole pass, so numbers run on across calls.
class CVxStdArchive final : public V5RefCounted<CVxStdArchive, V5Face<IVxArchive, IID_IVxArchive>> {
 public:
  CVxStdArchive(uint32_t direction, IVxStream* stream) : stream_(stream), direction_(direction) {
    V5PtrArrayInit(&objects_, 32);
  }
  ~CVxStdArchive() {
    // The table holds a reference on each object, so an object released by its owner during
    // the pass cannot come back as a stale reference.
    for (uint32_t i = 0; i < objects_.count; ++i)
      if (objects_.items[i]) static_cast<IUnknown*>(objects_.items[i])->Release();
    V5PtrArrayClear(&objects_);
    if (allowed_) V5MemoryFree(allowed_);
  }

  int32_t IsReading() override { return direction_ == 0 ? 1 : 0; }
  int32_t IsWriting() override { return int32_t(direction_); }

  V5Result Read(uint32_t type, void* data, uint32_t size) override {
    if (direction_ != 0 || !data) return V5_E_FAIL;
    return ReadValues(type, data, size);
  }

  // The newline ends the last token of the call, and the reader skips it like any blank.
  V5Result Write(uint32_t type, void* data, uint32_t size) override {
    if (direction_ == 0 || !data) return V5_E_FAIL;
    V5Result r = WriteValues(type, data, size);
    if (r < 0) return r;
    return Put("\n", 1);
  }

  // Lets an object use one routine for both directions. An object writes its class GUID and chunk
  // id first; when reading, ReadObject has already consumed those two to create the object, so
  // asking for them again succeeds, reads nothing and leaves data as it was.
  V5Result Serialise(uint32_t type, void* data, uint32_t size) override {
    if (direction_ != 0) return Write(type, data, size);
    if (type == V5_ARCHIVE_CHUNKID || type == V5_ARCHIVE_GUID) return 0;
    return Read(type, data, size);
  }

  // Replaces the whole list. The copy is made before the old list is freed, so a failed call
  // leaves the old one in force; a count of 0 leaves no class allowed.
  V5Result AllowClasses(const V5GUID* classIds, uint32_t count) override {
    if (count && !classIds) return V5_E_FAIL;
    V5GUID* copy = nullptr;
    if (count) {
      // Keeps the byte count below from wrapping where size_t has 32 bits.
      if (count > UINT32_MAX / sizeof(V5GUID)) return V5_E_OUTOFMEMORY;
      copy = static_cast<V5GUID*>(V5MemoryAlloc(size_t(count) * sizeof(V5GUID)));
      if (!copy) return V5_E_OUTOFMEMORY;
      std::memcpy(copy, classIds, size_t(count) * sizeof(V5GUID));
    }
    if (allowed_) V5MemoryFree(allowed_);
    allowed_ = copy;
    allowedCount_ = count;
    return 0;
  }

 private:
  // ---- writing ----
  V5Result Put(const char* text, size_t length) {
    while (length > 0) {
      // The stream takes a 32-bit length, so longer text goes out in pieces.
      uint32_t piece = length > 0x40000000u ? 0x40000000u : uint32_t(length);
      V5Result r = stream_->Write(text, piece, nullptr);
      if (r < 0) return r;
      text += piece;
      length -= piece;
    }
    return 0;
  }
  V5Result Put(const char* text) { return Put(text, std::strlen(text)); }

  V5Result WriteValues(uint32_t type, void* data, uint32_t size) {
    char buffer[96];
    switch (type) {
      case V5_ARCHIVE_FLOAT: {
        // One float per call, whatever the size. The longest finite float takes 47 characters here
        // (sign, 39 digits, point, six decimals), well within the buffer. 1.5 becomes "1.500000 ",
        // while 0.0000001 becomes "0.000000 " and loses its value.
        float value;
        std::memcpy(&value, data, sizeof value);
        // The fixed form with six decimals, whatever the process locale says.
        auto res = std::to_chars(buffer, buffer + sizeof buffer - 2, double(value),
                                 std::chars_format::fixed, 6);
        if (res.ec != std::errc()) return V5_E_FAIL;
        *res.ptr++ = ' ';
        return Put(buffer, size_t(res.ptr - buffer));
      }
      case V5_ARCHIVE_INT32: {
        uint32_t n = ElementCount(size, 4);
        if (n == 0) return V5_E_FAIL;
        for (uint32_t i = 0; i < n; ++i) {
          int32_t value;
          // Copied bytewise, so the caller's data need not be aligned.
          std::memcpy(&value, static_cast<uint8_t*>(data) + size_t(i) * 4, 4);
          std::snprintf(buffer, sizeof buffer, "%d ", value);
          V5Result r = Put(buffer);
          if (r < 0) return r;
        }
        return 0;
      }
      case V5_ARCHIVE_CHUNKID: {
        uint32_t n = ElementCount(size, 4);
        if (n == 0) return V5_E_FAIL;
        for (uint32_t i = 0; i < n; ++i) {
          const uint8_t* c = static_cast<uint8_t*>(data) + size_t(i) * 4;
          // A character at or below blank would end the token early: it cannot be read back.
          for (int k = 0; k < 4; ++k)
            if (c[k] <= ' ') return V5_E_FAIL;
          // The four characters go out in memory order; ReadChunkId relies on that order.
          char token[5] = {char(c[0]), char(c[1]), char(c[2]), char(c[3]), ' '};
          V5Result r = Put(token, 5);
          if (r < 0) return r;
        }
        return 0;
      }
      case V5_ARCHIVE_TEXT: {
        // The text must be null-terminated, as size is not used. Blanks and newlines inside it
        // survive because the reader goes by the quotes and not by tokens.
        const char* text = static_cast<const char*>(data);
        // The reader ends a text at the next quote.
        if (std::strchr(text, '"')) return V5_E_FAIL;
        V5Result r = Put("\"", 1);
        if (r >= 0) r = Put(text);
        if (r >= 0) r = Put("\" ", 2);
        return r;
      }
      case V5_ARCHIVE_BYTE: {
        uint32_t n = ElementCount(size, 1);
        if (n == 0) return V5_E_FAIL;
        for (uint32_t i = 0; i < n; ++i) {
          // Two digits and a blank, three characters each time: 10 becomes "0a ".
          std::snprintf(buffer, sizeof buffer, "%02x ", static_cast<uint8_t*>(data)[i]);
          V5Result r = Put(buffer, 3);
          if (r < 0) return r;
        }
        return 0;
      }
      case V5_ARCHIVE_OBJECT: {
        uint32_t n = ElementCount(size, sizeof(IUnknown*));
        if (n == 0) return V5_E_FAIL;
        for (uint32_t i = 0; i < n; ++i) {
          IUnknown* object;
          std::memcpy(&object, static_cast<uint8_t*>(data) + i * sizeof(IUnknown*), sizeof object);
          V5Result r = WriteObject(object);
          if (r < 0) return r;
        }
        return 0;
      }
      case V5_ARCHIVE_GUID: {
        uint32_t n = ElementCount(size, sizeof(V5GUID));
        if (n == 0) return V5_E_FAIL;
        for (uint32_t i = 0; i < n; ++i) {
          V5GUID g;
          std::memcpy(&g, static_cast<uint8_t*>(data) + size_t(i) * sizeof(V5GUID), sizeof g);
          std::snprintf(buffer, sizeof buffer,
                        "%08X-%04X-%04X-%02X,%02X-%02X,%02X,%02X,%02X,%02X,%02X", g.data1, g.data2,
                        g.data3, g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4],
                        g.data4[5], g.data4[6], g.data4[7]);
          // GUIDs of one call are kept apart by a blank; the last has none after it.
          V5Result r = Put(buffer);
          // The commas and dashes keep a GUID in one token, so a blank is enough between two.
          // After the last one the newline from Write does the job.
          if (r >= 0 && i + 1 < n) r = Put(" ", 1);
          if (r < 0) return r;
        }
        return 0;
      }
      default:
        return V5_E_FAIL;
    }
  }

  // Writes "NULL", a reference to an object met before, or "OBJECT", its number and its contents.
  V5Result WriteObject(IUnknown* object) {
    if (!object) return Put("NULL ", 5);
    // Objects are told apart by their IUnknown, whichever interface the caller holds.
    IUnknown* identity = nullptr;
    if (object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)) < 0 ||
        !identity) {
      // Takes a reference of its own, so that both ways of getting identity leave exactly one to
      // keep or release.
      identity = object;
      identity->AddRef();
    }
    int64_t at = V5PtrArrayFind(&objects_, identity);
    char buffer[40];
    // Table positions start at 0 and written numbers at 1: the object at position 2 is written as
    // "REFERENCE 3 ".
    if (at >= 0) {
      identity->Release();
      std::snprintf(buffer, sizeof buffer, "REFERENCE %d ", int(at + 1));
      return Put(buffer);
    }
    // Objects serialise their members through this archive, so each level uses stack. A reference
    // does not recurse and is therefore dealt with before this check.
    if (depth_ >= V5_ARCHIVE_MAX_DEPTH) {
      identity->Release();
      LogError(kDepthError);
      return V5_E_FAIL;
    }
    // Added before its contents are written: an object that leads back to itself then finds its
    // own entry and becomes a reference instead of recursing without end.
    V5Result r = V5PtrArrayAdd(&objects_, identity);  // the table keeps the reference
    if (r < 0) {
      identity->Release();
      return r;
    }
    // The count already includes this object, so it is the object's number.
    std::snprintf(buffer, sizeof buffer, "OBJECT %u ", objects_.count);
    r = Put(buffer);
    if (r < 0) return r;
    IVxObject* serialisable = nullptr;
    r = object->QueryInterface(IID_IVxObject, reinterpret_cast<void**>(&serialisable));
    if (r < 0 || !serialisable) {
      LogError(kWriteOutError);
      return r < 0 ? r : V5_E_FAIL;
    }
    ++depth_;
    // The object calls back into this archive, and its first values must be the class GUID and the
    // chunk id, since ReadObject expects them right after the number.
    r = serialisable->Serialise(this);
    --depth_;
    serialisable->Release();
    if (r < 0) LogError(kWriteOutError);
    return r;
  }

  // ---- reading ----
  // 1 and the byte, 0 at the end of the stream, or the stream's failure.
  V5Result GetByte(char* c) {
    uint32_t got = 0;
    V5Result r = stream_->Read(c, 1, &got);
    // The count is looked at before the result, so a byte that arrives together with an
    // end-of-stream code is not lost.
    if (got == 1) return 1;
    return r == V5_E_ENDOFSTREAM || r >= 0 ? 0 : r;
  }

  // The next token into buffer (at most limit characters and a terminator); a longer token
  // is consumed and refused.
  V5Result ReadToken(char* buffer, uint32_t limit) {
    char c = 0;
    V5Result r;
    // Blanks and control characters, newlines included, separate tokens.
    do {
      r = GetByte(&c);
      if (r <= 0) return r < 0 ? r : V5_E_ENDOFSTREAM;
    } while (uint8_t(c) <= ' ');
    uint32_t n = 0;
    bool tooLong = false;
    while (true) {
      // The buffer needs limit + 1 bytes. Past the limit the loop goes on reading, so the next
      // call starts at a new token.
      if (n < limit)
        buffer[n++] = c;
      else
        tooLong = true;
      r = GetByte(&c);
      if (r < 0) return r;
      // The separator is consumed with the token. The end of the stream also ends a token, so the
      // last one needs nothing after it.
      if (r == 0 || uint8_t(c) <= ' ') break;
    }
    buffer[n] = '\0';
    if (tooLong) {
      LogError(kTokenError);
      return V5_E_FAIL;
    }
    return 0;
  }

  V5Result ReadInt(int32_t* out) {
    char token[V5_ARCHIVE_TOKEN_MAX + 1];
    V5Result r = ReadToken(token, V5_ARCHIVE_TOKEN_MAX);
    if (r < 0) return r;
    // The decimal digits of the token, modulo 2^32; negative when it begins with a minus.
    uint32_t value = 0;
    // Characters other than digits are passed over: "12x3" gives 123, and 4294967297 wraps to 1.
    for (const char* p = token; *p; ++p)
      if (*p >= '0' && *p <= '9') value = value * 10u + uint32_t(*p - '0');
    // Negated as unsigned, so the lowest value, -2147483648, involves no signed overflow.
    if (token[0] == '-') value = 0u - value;
    *out = static_cast<int32_t>(value);
    return 0;
  }

  V5Result ReadFloat(float* out) {
    char token[V5_ARCHIVE_TOKEN_MAX + 1];
    V5Result r = ReadToken(token, V5_ARCHIVE_TOKEN_MAX);
    if (r < 0) return r;
    // Digits with an optional point, negative when a minus stands anywhere; no exponent.
    char clean[V5_ARCHIVE_TOKEN_MAX + 3];
    size_t n = 0;
    bool negative = false, point = false;
    // Keeps digits and the first point and drops the rest: "-1.5" leaves "1.5" and the sign,
    // "1.2.3" leaves "1.23", and "1e5" leaves "15".
    for (const char* p = token; *p; ++p) {
      if (*p == '-')
        negative = true;
      else if (*p >= '0' && *p <= '9')
        clean[n++] = *p;
      else if (*p == '.' && !point) {
        point = true;
        clean[n++] = '.';
      }
    }
    // Without a digit from_chars would report an error; such a token reads as zero instead.
    if (n == 0 || (n == 1 && point)) {
      *out = negative ? -0.0f : 0.0f;
      return 0;
    }
    float value = 0.0f;
    // Like to_chars in the writer, this ignores the process locale, so the point is read as it was
    // written.
    auto res = std::from_chars(clean, clean + n, value, std::chars_format::fixed);
    // On a range error from_chars leaves value at 0, so a number too large for a float is turned
    // into infinity here.
    if (res.ec == std::errc::result_out_of_range) value = HUGE_VALF;
    *out = negative ? -value : value;
    return 0;
  }

  V5Result ReadChunkId(uint32_t* out) {
    char token[V5_ARCHIVE_TOKEN_MAX + 1];
    V5Result r = ReadToken(token, V5_ARCHIVE_TOKEN_MAX);
    if (r < 0) return r;
    // The id packs into 32 bits with the first character lowest: "ABCD" gives 0x44434241. On a
    // little-endian machine this puts the bytes back in the order in which they were written.
    if (std::strlen(token) != 4) {
      LogError(kChunkIdError);
      return V5_E_FAIL;
    }
    *out = uint32_t(uint8_t(token[0])) | uint32_t(uint8_t(token[1])) << 8 |
           uint32_t(uint8_t(token[2])) << 16 | uint32_t(uint8_t(token[3])) << 24;
    return 0;
  }

  V5Result ReadGuid(V5GUID* out) {
    char token[V5_ARCHIVE_GUID_TOKEN_MAX + 1];
    V5Result r = ReadToken(token, V5_ARCHIVE_GUID_TOKEN_MAX);
    if (r < 0) return r;
    r = V5GUIDFromString(token, out);
    if (r < 0) LogError(kGuidError);
    return r;
  }

  // The text between the next two double quotes, into a buffer of size bytes.
  V5Result ReadText(char* buffer, uint32_t size) {
    // There must be room for at least the terminator.
    if (size == 0) return V5_E_FAIL;
    char c = 0;
    V5Result r;
    // Skips everything up to the opening quote, other tokens included, so the calls must follow
    // the order in which the values were written.
    do {
      r = GetByte(&c);
      if (r <= 0) return r < 0 ? r : V5_E_ENDOFSTREAM;
    } while (c != '"');
    uint32_t n = 0;
    bool fits = true;
    while (true) {
      r = GetByte(&c);
      if (r <= 0) {
        buffer[n] = '\0';
        return r < 0 ? r : V5_E_ENDOFSTREAM;
      }
      if (c == '"') break;
      // A text that is too long is still consumed to its closing quote. With a size of 4, "hello"
      // leaves "hel" in the buffer and the call fails.
      if (n + 1 < size)
        buffer[n++] = c;
      else
        fits = false;
    }
    buffer[n] = '\0';
    return fits ? 0 : V5_E_FAIL;
  }

  V5Result ReadValues(uint32_t type, void* data, uint32_t size) {
    auto* bytes = static_cast<uint8_t*>(data);
    switch (type) {
      case V5_ARCHIVE_FLOAT:
        // Reads one float whatever the size, as the writer does.
        return ReadFloat(static_cast<float*>(data));
      case V5_ARCHIVE_INT32:
      case V5_ARCHIVE_CHUNKID: {
        uint32_t n = ElementCount(size, 4);
        if (n == 0) return V5_E_FAIL;
        for (uint32_t i = 0; i < n; ++i) {
          uint32_t value = 0;
          V5Result r = type == V5_ARCHIVE_INT32 ? ReadInt(reinterpret_cast<int32_t*>(&value))
                                                : ReadChunkId(&value);
          // Elements read before a failure stay in the caller's buffer.
          if (r < 0) return r;
          std::memcpy(bytes + size_t(i) * 4, &value, 4);
        }
        return 0;
      }
      case V5_ARCHIVE_TEXT:
        return ReadText(static_cast<char*>(data), size);
      case V5_ARCHIVE_BYTE: {
        uint32_t n = ElementCount(size, 1);
        if (n == 0) return V5_E_FAIL;
        for (uint32_t i = 0; i < n; ++i) {
          char token[V5_ARCHIVE_TOKEN_MAX + 1];
          V5Result r = ReadToken(token, V5_ARCHIVE_TOKEN_MAX);
          if (r < 0) return r;
          uint32_t value = 0;
          // Takes at most two hex digits and stops at the first other character: "1f" gives 31,
          // "7" gives 7 and "zz" gives 0.
          for (int k = 0; k < 2 && HexDigit(token[k]) >= 0; ++k)
            value = value * 16 + uint32_t(HexDigit(token[k]));
          bytes[i] = uint8_t(value);
        }
        return 0;
      }
      case V5_ARCHIVE_OBJECT: {
        uint32_t n = ElementCount(size, sizeof(IUnknown*));
        if (n == 0) return V5_E_FAIL;
        for (uint32_t i = 0; i < n; ++i) {
          IUnknown* object = nullptr;
          V5Result r = ReadObject(&object);
          // Stored before the result is checked, so the slot that failed holds null. Slots filled
          // before it hold references that the caller must release even though the call fails.
          std::memcpy(bytes + i * sizeof(IUnknown*), &object, sizeof object);
          if (r < 0) return r;
        }
        return 0;
      }
      case V5_ARCHIVE_GUID: {
        uint32_t n = ElementCount(size, sizeof(V5GUID));
        if (n == 0) return V5_E_FAIL;
        for (uint32_t i = 0; i < n; ++i) {
          V5GUID g{};
          V5Result r = ReadGuid(&g);
          if (r < 0) return r;
          std::memcpy(bytes + size_t(i) * sizeof(V5GUID), &g, sizeof g);
        }
        return 0;
      }
      default:
        return V5_E_FAIL;
    }
  }

  // An empty list refuses every class, which is the state of a new archive.
  bool Allowed(const V5GUID& classId) const {
    for (uint32_t i = 0; i < allowedCount_; ++i)
      if (allowed_[i] == classId) return true;
    return false;
  }

  // On success the caller owns a reference to the object, or gets null for "NULL"; on failure it
  // gets null.
  V5Result ReadObject(IUnknown** out) {
    *out = nullptr;
    char token[V5_ARCHIVE_TOKEN_MAX + 1];
    V5Result r = ReadToken(token, V5_ARCHIVE_TOKEN_MAX);
    if (r < 0) return r;
    if (std::strcmp(token, "NULL") == 0) return 0;
    bool isObject = std::strcmp(token, "OBJECT") == 0;
    if (!isObject && std::strcmp(token, "REFERENCE") != 0) return V5_E_FAIL;
    int32_t index = 0;
    r = ReadInt(&index);
    if (r < 0) return r;

    if (!isObject) {
      // Only numbers already read can be found, since the table grows as objects are met.
      IUnknown* object = index >= 1
                             ? static_cast<IUnknown*>(V5PtrArrayGet(&objects_, uint32_t(index - 1)))
                             : nullptr;
      if (!object) {
        LogError(kReferenceError);
        return V5_E_FAIL;
      }
      // The caller's own reference, besides the one the table keeps.
      object->AddRef();
      *out = object;
      return 0;
    }

    // Objects are numbered in the order they are written, so the next one must be the next
    // number; this also keeps a hostile index from growing the table.
    if (index < 1 || uint32_t(index) != objects_.count + 1) {
      LogError(kIndexError);
      return V5_E_FAIL;
    }
    if (depth_ >= V5_ARCHIVE_MAX_DEPTH) {
      LogError(kDepthError);
      return V5_E_FAIL;
    }
    // The object's own first two values, read here because the class and the tag are needed before
    // the object exists.
    V5GUID classId{};
    uint32_t tag = 0;
    r = ReadGuid(&classId);
    if (r < 0) return r;
    r = ReadChunkId(&tag);
    if (r < 0) return r;
    // Checked before the component is created, so none of its code runs for a class that is not on
    // the list.
    if (!Allowed(classId)) {
      LogError(kNotAllowedError);
      return V5_E_FAIL;
    }
    IVxObjectCreate* factory = nullptr;
    // The class id names a factory component, and the tag tells it which object to create.
    r = V5CreateInstance(classId, nullptr, 0, IID_IVxObjectCreate,
                         reinterpret_cast<void**>(&factory));
    if (r < 0 || !factory) {
      LogError(kNoFactoryError);
      return r < 0 ? r : V5_E_FAIL;
    }
    IUnknown* object = nullptr;
    r = factory->CreateObject(tag, &object);
    factory->Release();
    if (r < 0 || !object) {
      LogError(kCreateError);
      return r < 0 ? r : V5_E_FAIL;
    }
    // Entered before its contents are read, so that objects inside it can refer back to it by
    // number, just as the writer numbered them.
    r = V5PtrArraySet(&objects_, uint32_t(index - 1), object);
    if (r < 0) {
      object->Release();
      return r;
    }
    object->AddRef();  // the table's
    IVxObject* serialisable = nullptr;
    r = object->QueryInterface(IID_IVxObject, reinterpret_cast<void**>(&serialisable));
    if (r >= 0 && serialisable) {
      ++depth_;
      r = serialisable->Serialise(this);
      --depth_;
      serialisable->Release();
    } else if (r >= 0) {
      r = V5_E_FAIL;
    }
    // Gives up only the reference meant for the caller. The table keeps its own until the archive
    // is destroyed, so the number stays taken.
    if (r < 0) {
      LogError(kReadBackError);
      object->Release();
      return r;
    }
    *out = object;
    return 0;
  }

  // Not reference counted here: the caller must keep the stream alive as long as the archive is
  // used.
  IVxStream* stream_;
  uint32_t direction_;
  // Item i is object number i + 1, and each entry holds a reference.
  V5PtrArray objects_;
  V5GUID* allowed_ = nullptr;
  uint32_t allowedCount_ = 0;
  uint32_t depth_ = 0;
};

// The registration map: 256 buckets by a first key, each with 256 buckets by a second key;
// a bucket is the exclusive-or of the key's four bytes.
constexpr uint32_t kBuckets = 256;
constexpr uint32_t kNodesPerBlock = 20;

// 0x12345678 gives 0x12 ^ 0x34 ^ 0x56 ^ 0x78 = 0x08. The mask keeps the result below kBuckets, so
// it can index either table directly.
uint32_t Bucket(uint32_t key) { return (key ^ (key >> 8) ^ (key >> 16) ^ (key >> 24)) & 0xFF; }

struct InnerNode {
  uint32_t key2;
  uint32_t value;
  InnerNode* next;
};
// Carries a full table of 256 buckets, so one is made only when its first key is first registered.
struct OuterNode {
  uint32_t key1;
  OuterNode* next;
  InnerNode* buckets[kBuckets];
};

class CVxStdArchiver final
    : public V5RefCounted<CVxStdArchiver, V5Face<IVxArchiver, IID_IVxArchiver>> {
 public:
  ~CVxStdArchiver() {
    // Init may have stopped halfway, hence the checks. Map nodes come from these two lists and are
    // not put back one by one.
    if (outerNodes_) outerNodes_->Release();
    if (innerNodes_) innerNodes_->Release();
    if (holdsOS_) V5OSRelease();
  }

  V5Result Init() {
    if (V5MemoryCreateFreeList(sizeof(OuterNode), kNodesPerBlock, &outerNodes_) < 0 ||
        V5MemoryCreateFreeList(sizeof(InnerNode), kNodesPerBlock, &innerNodes_) < 0)
      return V5_E_OUTOFMEMORY;
    // The archives' error log; without an OS object the texts are dropped.
    holdsOS_ = V5OSAcquire() >= 0;
    return 0;
  }

  V5Result CreateArchive(uint32_t direction, IVxStream* stream, IVxArchive** out) override {
    if (!out) return V5_E_FAIL;
    *out = nullptr;
    if (!stream) return V5_E_FAIL;
    CVxStdArchive* archive = nullptr;
    V5Result r = V5CreateComponent(nullptr, &archive, direction, stream);
    // A plain failure to create the archive is reported as lack of memory. The new reference
    // passes to the caller.
    if (r < 0) return r == V5_E_FAIL ? V5_E_OUTOFMEMORY : r;
    *out = archive;
    return 0;
  }

  V5Result Register(const uint32_t* key1, uint32_t key2, uint32_t value) override {
    if (!key1) return V5_E_FAIL;
    // Only the value behind key1 is kept, not the pointer.
    OuterNode* outer = FindOuter(*key1);
    if (!outer) {
      outer = static_cast<OuterNode*>(outerNodes_->Get());
      if (!outer) return V5_E_OUTOFMEMORY;
      outer->key1 = *key1;
      // The buckets are cleared by hand, so nothing depends on what the free list hands out.
      for (auto& b : outer->buckets) b = nullptr;
      OuterNode*& head = outer_[Bucket(*key1)];
      outer->next = head;
      head = outer;
    }
    InnerNode*& head = outer->buckets[Bucket(key2)];
    // The first registration of a key pair wins: repeating it succeeds but leaves the stored value
    // unchanged. To change a value, unregister the pair first.
    for (InnerNode* n = head; n; n = n->next)
      if (n->key2 == key2) return 0;
    auto* inner = static_cast<InnerNode*>(innerNodes_->Get());
    // A new outer node stays in the map even if this fails; it is complete with empty buckets, and
    // a later call finds and uses it.
    if (!inner) return V5_E_OUTOFMEMORY;
    *inner = {key2, value, head};
    head = inner;
    return 0;
  }

  V5Result Unregister(const uint32_t* key1, uint32_t key2) override {
    if (!key1) return V5_E_FAIL;
    OuterNode* outer = FindOuter(*key1);
    if (!outer) return V5_E_FAIL;
    // Walks the links rather than the nodes, so removing the first node of a bucket needs no
    // special case. The outer node stays, even with all its buckets empty, ready for the next
    // registration.
    for (InnerNode** link = &outer->buckets[Bucket(key2)]; *link; link = &(*link)->next) {
      if ((*link)->key2 != key2) continue;
      InnerNode* gone = *link;
      *link = gone->next;
      innerNodes_->Put(gone);
      return 0;
    }
    return V5_E_FAIL;
  }

 private:
  OuterNode* FindOuter(uint32_t key1) {
    for (OuterNode* n = outer_[Bucket(key1)]; n; n = n->next)
      if (n->key1 == key1) return n;
    return nullptr;
  }

  // Heads of the chains by first key; new nodes go in at the front.
  OuterNode* outer_[kBuckets] = {};
  IVxFreeList* outerNodes_ = nullptr;
  IVxFreeList* innerNodes_ = nullptr;
  // Set only when V5OSAcquire succeeded, so that the destructor releases exactly what was taken.
  bool holdsOS_ = false;
};

const V5ClassEntry kArchiveClasses[] = {
    {&CLSID_VxStdArchiver, 0, nullptr, 0, nullptr, V5Create<CVxStdArchiver>,
     "Vexa - Archive storage", "Vexa.Archive.1", "Vexa.Archive", nullptr},
};

}  // namespace

V5Result V5ArchiveGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out) {
  return V5GetClassObjectFromTable(kArchiveClasses, classId, iid, out);
}

V5Result V5RegisterArchive(IVxCOM* registry) {
  // The table is registered together with the function that serves class objects from it, so both
  // work from the same entries.
  return V5RegisterClassTable(kArchiveClasses, V5ArchiveGetClassObject, registry);
}
