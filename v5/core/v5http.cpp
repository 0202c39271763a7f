// The HTTP transport: one GET a resource over the TCP component inside a synchronising
// stream. The request is built so that nothing in a part can change it: CR LF line ends, the
// path percent-encoded, the Host line with its port, Connection: close. Heads are bounded;
// a 4xx or 5xx status fails; redirects (3xx with Location) go to http URLs only, five at
// most; the body ends at its content length when the head gives one, at its last chunk when
// it is chunked, else at the close. A close before the announced end is a failure.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "v5/core/v5client.h"
#include "v5/core/v5syncstream.h"
#include "v5/core/v5tcp.h"
#include "v5/core/v5unknown.h"
#include "v5/core/v5url.h"

namespace {

constexpr uint8_t kCR = '\r';
constexpr uint8_t kLF = '\n';

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The request target with every byte outside the URL's own characters percent-encoded; a
// "%" that does not start an escape is encoded too. No control byte or blank survives.
std::string EncodeTarget(std::string_view text) {
  static const char kKeep[] = "-._~!$&'()*+,;=:@/?";
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    bool keep =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        (c != 0 && std::strchr(kKeep, c)) ||
        (c == '%' && i + 2 < text.size() && IsHexDigit(text[i + 1]) && IsHexDigit(text[i + 2]));
    if (keep) {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// "name" or "name:port" (port 1 to 65535).
V5Result SplitHost(const char* host, std::string* name, uint16_t* port) {
  std::string_view h(host);
  size_t colon = h.rfind(':');
  *port = V5_HTTP_DEFAULT_PORT;
  if (colon != std::string_view::npos) {
    std::string_view digits = h.substr(colon + 1);
    if (digits.empty() || digits.size() > 5) return V5_E_FAIL;
    uint32_t value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return V5_E_FAIL;
      value = value * 10 + uint32_t(c - '0');
    }
    if (value == 0 || value > 65535) return V5_E_FAIL;
    *port = uint16_t(value);
    h = h.substr(0, colon);
  }
  name->assign(h);
  return V5TCPIsHostName(name->c_str()) ? 0 : V5_E_TCP_HOSTNOTFOUND;
}

class CVxStdHTTP final
    : public V5RefCounted<CVxStdHTTP, V5Face<IVxTP, IID_IVxTP>, V5Face<IVxStream, IID_IVxStream>> {
 public:
  ~CVxStdHTTP() {
    if (inner_) inner_->Release();
  }

  // The TCP object on port 80 inside a synchronising stream, which keeps it alive.
  V5Result Init() {
    IVxTCP* tcp = nullptr;
    V5Result r =
        V5CreateInstance(CLSID_VxStdTCP, nullptr, 0, IID_IVxTCP, reinterpret_cast<void**>(&tcp));
    if (r < 0) return r;
    tcp->SetOption(V5_TCP_PORT, V5_HTTP_DEFAULT_PORT);
    IVxStreamExt* ext = nullptr;
    r = V5CreateInstance(CLSID_VxSyncStream, nullptr, 0, IID_IVxStreamExt,
                         reinterpret_cast<void**>(&ext));
    IVxStream* tcpStream = nullptr;
    if (r >= 0) r = tcp->QueryInterface(IID_IVxStream, reinterpret_cast<void**>(&tcpStream));
    if (r >= 0) r = ext->SetOption(V5_SYNC_STREAM, reinterpret_cast<intptr_t>(tcpStream));
    if (r >= 0) r = ext->QueryInterface(IID_IVxStream, reinterpret_cast<void**>(&inner_));
    if (tcpStream) tcpStream->Release();
    if (ext) ext->Release();
    tcp->Release();
    if (r < 0) {
      if (inner_) inner_->Release();
      inner_ = nullptr;
      return r;
    }
    tcp_ = tcp;
    ext_ = ext;
    return 0;
  }

  // Anything else is the synchronising stream's (its options, the content length).
  V5Result QueryOther(const V5GUID& iid, void** out) { return inner_->QueryInterface(iid, out); }

  V5Result SetPart(uint32_t part, const char* text) override {
    V5Result r = parts_.Set(part, text);
    if (r < 0 || part != V5_TP_RESOURCE) return r;
    return Request();
  }
  V5Result GetPart(uint32_t part, char* buffer, uint32_t size) override {
    return parts_.Get(part, buffer, size);
  }

  V5Result Read(void* buffer, uint32_t size, uint32_t* count) override {
    if (count) *count = 0;
    if (size == 0) return 0;
    if (!buffer) return V5_E_FAIL;
    if (chunked_) return ReadChunked(static_cast<uint8_t*>(buffer), size, count);
    uint32_t want = size;
    bool end = false;
    if (contentLength_ >= 0) {
      int64_t remaining = contentLength_ - bodyRead_;
      if (remaining < int64_t(want)) {
        want = uint32_t(remaining < 0 ? 0 : remaining);
        end = true;
      }
    }
    auto* bytes = static_cast<uint8_t*>(buffer);
    uint32_t total = 0;
    if (want > 0 && pending_ >= 0) {
      bytes[0] = uint8_t(pending_);
      pending_ = -1;
      total = 1;
      intptr_t n = 0;
      ext_->GetOption(V5_SYNC_READ_COUNT, &n);
      ext_->SetOption(V5_SYNC_READ_COUNT, n + 1);
    }
    V5Result r = 0;
    if (total < want) {
      if (bodyEnd_ < 0) {
        r = bodyEnd_;
      } else {
        uint32_t got = 0;
        r = inner_->Read(bytes + total, want - total, &got);
        total += got;
      }
    }
    bodyRead_ += total;
    if (count) *count = total;
    if (r == V5_E_TCP_CLOSED && contentLength_ >= 0 && bodyRead_ < contentLength_)
      return CutShort("before its content length");
    if (r >= 0 && end) r = V5_E_TCP_CLOSED;
    return r;
  }
  V5Result Write(const void* buffer, uint32_t size, uint32_t* count) override {
    return inner_->Write(buffer, size, count);
  }
  V5Result Seek(int32_t, uint32_t, uint32_t*) override { return V5_E_FAIL; }

 private:
  // Connects, sends the GET, reads the head; follows redirects.
  V5Result Request() {
    for (uint32_t redirects = 0;; ++redirects) {
      pending_ = -1;
      bodyEnd_ = 0;
      endOfHead_ = false;
      contentLength_ = -1;
      bodyRead_ = 0;
      chunked_ = false;
      chunkLeft_ = 0;
      chunksDone_ = false;
      ext_->SetOption(V5_SYNC_USER, -1);
      std::string name;
      uint16_t port = 0;
      V5Result r = SplitHost(parts_.host, &name, &port);
      if (r < 0) return r;
      tcp_->SetOption(V5_TCP_PORT, port);
      r = tcp_->Connect(name.c_str());
      if (r < 0) return r;
      std::string request = "GET " + EncodeTarget(std::string(parts_.path) + parts_.resource) +
                            " HTTP/1.1\r\nHost: " + parts_.host + "\r\nConnection: close\r\n\r\n";
      r = SendAll(request);
      if (r < 0) return r;
      bool redirect = false;
      r = ReadHead(&redirect);
      if (r < 0 || !redirect) return r;
      if (redirects == V5_HTTP_MAX_REDIRECTS) return V5_E_FAIL;
    }
  }

  // A send that finds no room moves nothing; keep going until the time-out passes idle.
  V5Result SendAll(const std::string& text) {
    intptr_t timeout = V5_SYNC_DEFAULT_TIMEOUT;
    ext_->GetOption(V5_SYNC_TIMEOUT, &timeout);
    uint32_t last = plat::ClockMs();
    size_t at = 0;
    while (at < text.size()) {
      uint32_t sent = 0;
      V5Result r = inner_->Write(text.data() + at, uint32_t(text.size() - at), &sent);
      if (r < 0) return r;
      uint32_t now = plat::ClockMs();
      if (sent) {
        at += sent;
        last = now;
        continue;
      }
      if (intptr_t(uint32_t(now - last)) > (timeout < 0 ? 0 : timeout)) return V5_E_TIMEOUT;
      V5StreamIdleWait();
    }
    return 0;
  }

  // Reads the head a byte at a time. Lines end with CR LF, LF, CR or LF CR; the empty line
  // that ends the head takes a following LF after its CR only, so a body byte after a bare
  // line end is kept for the first read.
  V5Result ReadHead(bool* redirect) {
    std::string line;
    uint32_t headBytes = 0;
    int32_t pushed = -1;
    bool first = true;
    status_ = 0;
    auto next = [&](uint8_t* b) -> V5Result {
      if (pushed >= 0) {
        *b = uint8_t(pushed);
        pushed = -1;
        return 0;
      }
      if (++headBytes > V5_HTTP_HEAD_LIMIT) return V5_E_FAIL;
      uint32_t got = 0;
      V5Result r = inner_->Read(b, 1, &got);
      if (r < 0) return r;
      return got == 1 ? 0 : V5_E_FAIL;
    };
    for (;;) {
      uint8_t b;
      V5Result r = next(&b);
      if (r < 0) return r;
      if (b != kCR && b != kLF) {
        if (line.size() >= V5_HTTP_LINE_LIMIT) return V5_E_FAIL;
        line += char(b);
        continue;
      }
      bool empty = line.empty();
      if (b == kCR || !empty) {
        uint8_t n;
        r = next(&n);
        if (r < 0) {
          if (!empty || first) return r;
          bodyEnd_ = r;  // the head is whole; the body ends at once
        } else if (!((b == kCR && n == kLF) || (b == kLF && n == kCR))) {
          pushed = n;
        }
      }
      if (empty && !first) {
        endOfHead_ = true;
        ext_->SetOption(V5_SYNC_READ_COUNT, 0);
        pending_ = pushed;
        return 0;
      }
      r = first ? StatusLine(line) : HeaderLine(line, redirect);
      first = false;
      line.clear();
      if (r < 0 || *redirect) return r;
    }
  }

  // "HTTP/1.x NNN ...": 4xx and 5xx fail.
  V5Result StatusLine(std::string_view line) {
    if (line.size() < 12 || !EqualNoCase(line.substr(0, 5), "http/")) return V5_E_FAIL;
    size_t blank = line.find(' ');
    if (blank == std::string_view::npos || blank + 4 > line.size()) return V5_E_FAIL;
    int status = 0;
    for (size_t i = blank + 1; i < blank + 4; ++i) {
      if (line[i] < '0' || line[i] > '9') return V5_E_FAIL;
      status = status * 10 + (line[i] - '0');
    }
    if (blank + 4 < line.size() && line[blank + 4] != ' ') return V5_E_FAIL;
    status_ = status;
    return status >= 400 ? V5_E_FAIL : 0;
  }

  V5Result HeaderLine(std::string_view line, bool* redirect) {
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return 0;
    std::string_view name = line.substr(0, colon);
    std::string_view value = Trim(line.substr(colon + 1));
    if (EqualNoCase(name, "content-length")) {
      if (value.empty() || value.size() > 18) return V5_E_FAIL;
      int64_t length = 0;
      for (char c : value) {
        if (c < '0' || c > '9') return V5_E_FAIL;
        length = length * 10 + (c - '0');
      }
      if ((contentLength_ >= 0 && contentLength_ != length) || chunked_) return V5_E_FAIL;
      contentLength_ = length;
      ext_->SetOption(V5_SYNC_USER, intptr_t(length));
    } else if (EqualNoCase(name, "transfer-encoding")) {
      // Chunks are decoded; any other coding would reach the reader as it is. A length
      // beside the chunks leaves the body's end in doubt.
      if (EqualNoCase(value, "chunked") && !chunked_ && contentLength_ < 0) {
        chunked_ = true;
      } else if (!EqualNoCase(value, "identity")) {
        return V5_E_FAIL;
      }
    } else if (EqualNoCase(name, "location") && status_ / 100 == 3) {
      V5Result r = TakeLocation(value);
      if (r < 0) return r;
      *redirect = true;
    }
    return 0;
  }

  // An absolute http URL: its host, its path through the last "/", and the rest.
  V5Result TakeLocation(std::string_view url) {
    size_t sep = url.find("://");
    if (sep == std::string_view::npos) return V5_E_FAIL;
    if (!EqualNoCase(url.substr(0, sep), "http")) return V5_E_URL_SCHEME;
    url.remove_prefix(sep + 3);
    size_t slash = url.find('/');
    std::string host(url.substr(0, slash));
    std::string path = "/", resource;
    if (slash != std::string_view::npos) {
      size_t last = url.rfind('/');
      path.assign(url.substr(slash, last - slash + 1));
      resource.assign(url.substr(last + 1));
    }
    V5URLParts parts;
    V5Result r = parts.Set(V5_TP_HOST, host.c_str());
    if (r >= 0) r = parts.Set(V5_TP_PATH, path.c_str());
    if (r >= 0) r = parts.Set(V5_TP_RESOURCE, resource.c_str());
    if (r < 0) return r;
    parts_ = parts;
    return 0;
  }

  // The server went before the body's end; the reader must not take a part for the whole.
  V5Result CutShort(const char* where) {
    const std::string line = std::string("HTTP: the body of http://") + parts_.host + parts_.path +
                             parts_.resource + " ended " + where;
    V5LogMessage(line.c_str());
    return V5_E_FAIL;
  }

  // One body byte for the chunk framing: the byte read with the head first. A close here is
  // always early.
  V5Result FramingByte(uint8_t* b) {
    if (pending_ >= 0) {
      *b = uint8_t(pending_);
      pending_ = -1;
      return 0;
    }
    if (bodyEnd_ < 0) return bodyEnd_ == V5_E_TCP_CLOSED ? CutShort("inside its chunks") : bodyEnd_;
    uint32_t got = 0;
    V5Result r = inner_->Read(b, 1, &got);
    if (r == V5_E_TCP_CLOSED) return CutShort("inside its chunks");
    if (r < 0) return r;
    return got == 1 ? 0 : V5_E_FAIL;
  }

  // A framing line without its LF (and a CR before it), at most limit bytes; *used counts
  // the bytes taken.
  V5Result FramingLine(std::string* line, uint32_t limit, uint32_t* used) {
    line->clear();
    for (;;) {
      uint8_t b = 0;
      V5Result r = FramingByte(&b);
      if (r < 0) return r;
      if (++*used > limit) return V5_E_FAIL;
      if (b == kLF) break;
      *line += char(b);
    }
    if (!line->empty() && line->back() == char(kCR)) line->pop_back();
    return 0;
  }

  // The next chunk's size line: hex digits (at most 15), then extensions, which are skipped.
  // The last chunk (size 0) is followed by trailer lines up to an empty one, bounded as a
  // head is; they are skipped too.
  V5Result NextChunk() {
    std::string line;
    uint32_t used = 0;
    V5Result r = FramingLine(&line, V5_HTTP_LINE_LIMIT, &used);
    if (r < 0) return r;
    std::string_view text = Trim(line);
    size_t digits = 0;
    int64_t size = 0;
    while (digits < text.size() && IsHexDigit(text[digits])) {
      const char c = Lower(text[digits]);
      size = size * 16 + (c <= '9' ? c - '0' : c - 'a' + 10);
      if (++digits > 15) return V5_E_FAIL;
    }
    std::string_view rest = Trim(text.substr(digits));
    if (digits == 0 || (!rest.empty() && rest.front() != ';')) return V5_E_FAIL;
    if (size > 0) {
      chunkLeft_ = size;
      return 0;
    }
    uint32_t trailers = 0;
    do {
      r = FramingLine(&line, V5_HTTP_HEAD_LIMIT, &trailers);
      if (r < 0) return r;
      if (line.size() > V5_HTTP_LINE_LIMIT) return V5_E_FAIL;
    } while (!line.empty());
    chunksDone_ = true;
    return 0;
  }

  // The chunks' data, joined; the read that meets the last chunk gets V5_E_TCP_CLOSED, the
  // end of a whole body. The read count holds body bytes only.
  V5Result ReadChunked(uint8_t* bytes, uint32_t size, uint32_t* count) {
    uint32_t total = 0;
    V5Result r = 0;
    while (total < size && r >= 0) {
      if (chunksDone_) {
        r = V5_E_TCP_CLOSED;
        break;
      }
      if (chunkLeft_ == 0) {
        r = NextChunk();
        continue;
      }
      const uint32_t want = uint32_t(std::min<int64_t>(chunkLeft_, size - total));
      uint32_t got = 0;
      if (pending_ >= 0) {
        bytes[total] = uint8_t(pending_);
        pending_ = -1;
        got = 1;
      } else if (bodyEnd_ < 0) {
        r = bodyEnd_;
      } else {
        r = inner_->Read(bytes + total, want, &got);
      }
      total += got;
      chunkLeft_ -= got;
      if (r == V5_E_TCP_CLOSED) {
        r = CutShort("inside its chunks");
        break;
      }
      if (r >= 0 && chunkLeft_ == 0) {
        // The line end after a chunk's data.
        std::string line;
        uint32_t used = 0;
        r = FramingLine(&line, 2, &used);
        if (r >= 0 && !line.empty()) r = V5_E_FAIL;
      }
    }
    bodyRead_ += total;
    ext_->SetOption(V5_SYNC_READ_COUNT, intptr_t(bodyRead_));
    if (count) *count = total;
    if (r >= 0 && chunksDone_ && chunkLeft_ == 0) r = V5_E_TCP_CLOSED;
    return r;
  }

  V5URLParts parts_;
  IVxStream* inner_ = nullptr;   // the synchronising stream, held
  IVxStreamExt* ext_ = nullptr;  // its options face, alive with inner_
  IVxTCP* tcp_ = nullptr;        // kept alive by the synchronising stream
  int32_t pending_ = -1;         // a body byte read with the head
  bool endOfHead_ = false;
  V5Result bodyEnd_ = 0;  // a failure met right after the head
  int status_ = 0;
  int64_t contentLength_ = -1;
  int64_t bodyRead_ = 0;
  bool chunked_ = false;
  int64_t chunkLeft_ = 0;  // data bytes left in the current chunk
  bool chunksDone_ = false;
};

const V5CategoryEntry kHTTPCategories[] = {{&CATID_VxHTTPTP, V5_CATEGORY_HTTPTP_DESCRIPTION}};
const V5ClassEntry kHTTPClasses[] = {
    {&CLSID_VxStdHTTP, 1, kHTTPCategories, 0, nullptr, V5Create<CVxStdHTTP>, "Vexa - HTTP",
     "Vexa.HTTP.5.1", "Vexa.HTTP", nullptr},
};

}  // namespace

V5Result V5HTTPGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out) {
  return V5GetClassObjectFromTable(kHTTPClasses, classId, iid, out);
}

V5Result V5RegisterHTTP(IVxCOM* registry) {
  return V5RegisterClassTable(kHTTPClasses, V5HTTPGetClassObject, registry);
}
