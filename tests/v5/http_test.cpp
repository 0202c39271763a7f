/*
 * Runs the HTTP client against loopback servers that play back prepared responses, then compares
 * the decoded body, the result codes and the exact bytes of the request. A test sets the parts of
 * a URL object and opens a stream, which sends the request, checks the head and follows redirects;
 * reads on the stream then deliver the body. A bad head therefore fails the open, while a bad body
 * fails a later read. V5_E_TCP_CLOSED from a read is the regular end of a body, and V5_E_FAIL
 * means it was cut short or damaged.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net_fixture.h"
#include "platform/log.h"
#include "v5/core/v5url.h"

namespace {

class Http : public V5NetModule {
 protected:
  void SetUp() override {
    V5NetModule::SetUp();
    url_ = Create<IVxURL>(CLSID_VxStdURL, IID_IVxURL);
    ASSERT_NE(url_, nullptr);
  }
  // Teardown also runs when SetUp stopped at a failed assertion, so url_ may be null. A count of 0
  // shows that no stream kept a reference to the URL.
  void TearDown() override {
    if (url_) {
      EXPECT_EQ(url_->Release(), 0u);
    }
    V5NetModule::TearDown();
  }
  static std::string Base(uint16_t port, const char* host = "127.0.0.1") {
    return std::string("http://") + host + ":" + std::to_string(port);
  }
  // The stream is set to null first, so callers can test it after a failed open. EXPECT is used
  // because ASSERT can't return from a function that gives back a value.
  V5Result Open(const std::string& url, IVxStream** s) {
    *s = nullptr;
    EXPECT_EQ(url_->SetPart(V5_URL_WHOLE, url.c_str()), 0) << url;
    return url_->OpenStream(s);
  }
  // Reads in pieces of 4 bytes until a read fails; gives that failure.
  static V5Result ReadAll(IVxStream* s, std::string* body) {
    body->clear();
    // The cap turns a stream that never ends into a test failure and not a hang: after 10000 reads
    // the result is 0, which no caller expects.
    for (int i = 0; i < 10000; ++i) {
      char buffer[4];
      uint32_t n = 0;
      V5Result r = s->Read(buffer, sizeof buffer, &n);
      // Bytes are added before the result is checked, because the read that reports the end can
      // also carry the last data.
      body->append(buffer, n);
      if (r < 0) return r;
    }
    return 0;
  }

  IVxURL* url_ = nullptr;
};

// A head ends at the first empty line, whether its line ends are CR LF, LF or CR, and the byte
// after that already belongs to the body. Without a Content-Length the body runs until the server
// closes, so an early close can't be told from a proper end. A 302 without a Location is handed
// over like an ordinary answer.
TEST_F(Http, HeadsOfEveryLineEndAndBodiesToTheirEnd) {
  struct Case {
    std::string response;
    std::string body;
    intptr_t length;  // content length the stream reports, -1 none
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nServer: t\r\n\r\nhello", "hello", 5},
      {"HTTP/1.1 200 OK\nServer: t\n\nhello", "hello", -1},
      {"HTTP/1.1 200 OK\r\rhello", "hello", -1},
      {"HTTP/1.1 200 OK\n\n\r\nbody", "\r\nbody", -1},  // a body may start with a line end
      {"HTTP/1.1 200 OK\n\r\n\rx", "\rx", -1},          // LF CR pairs inside the head
      {"HTTP/1.1 200 OK\r\ncontent-LENGTH:  3 \r\n\r\nhello", "hel", 3},  // no more than told
      {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", "", 0},
      {"HTTP/1.0 200 OK\r\n\r\n", "", -1},
      {"HTTP/1.1 200 OK\n\n", "", -1},
      {"HTTP/1.1 204 No Content\r\r", "", -1},
      {"HTTP/1.1 302 Found\r\n\r\nno location", "no location", -1},
  };
  for (const Case& c : cases) {
    LoopbackServer server({c.response});
    IVxStream* s = nullptr;
    ASSERT_EQ(Open(Base(server.port()) + "/dir/file.txt", &s), 0) << c.response;
    IVxStreamExt* ext = nullptr;
    ASSERT_EQ(s->QueryInterface(IID_IVxStreamExt, reinterpret_cast<void**>(&ext)), 0);
    intptr_t length = -1;
    // The content length is read through this option, which fails when the head gave none. A
    // length of 0 is a real value and succeeds.
    EXPECT_EQ(ext->GetOption(V5_SYNC_USER, &length), c.length < 0 ? V5_E_FAIL : 0);
    if (c.length >= 0) {
      EXPECT_EQ(length, c.length) << c.response;
    }
    std::string body;
    EXPECT_EQ(ReadAll(s, &body), V5_E_TCP_CLOSED) << c.response;
    EXPECT_EQ(body, c.body) << c.response;
    intptr_t counted = 0;
    // The count covers body bytes handed to the reader, not the head: 3 for the case that sends
    // hello with a length of 3.
    ASSERT_EQ(ext->GetOption(V5_SYNC_READ_COUNT, &counted), 0);
    EXPECT_EQ(counted, intptr_t(c.body.size())) << c.response;
    // This interface holds a reference to the same stream, so it has to go first for the next
    // Release to reach 0.
    ext->Release();
    EXPECT_EQ(s->Release(), 0u);
    std::vector<std::string> requests = server.Join();
    ASSERT_EQ(requests.size(), 1u);
    // The whole text is compared, so an added or reordered header fails too. Connection: close
    // asks the server to close after its answer, which is what ends a body without a length.
    EXPECT_EQ(requests[0], "GET /dir/file.txt HTTP/1.1\r\nHost: 127.0.0.1:" +
                               std::to_string(server.port()) + "\r\nConnection: close\r\n\r\n");
  }
}

// Any doubt about the status or about where the body ends fails the open. A length beside chunks
// is refused in either order because the two could name different ends, and so are two different
// lengths. The 20-digit length doesn't fit in 64 bits. A redirect to another scheme has its own
// code, and a relative Location isn't resolved.
TEST_F(Http, StatusesAndHeadsThatFail) {
  struct Case {
    std::string response;
    V5Result result;
  } cases[] = {
      {"HTTP/1.1 404 Not Found\r\n\r\n", V5_E_FAIL},
      {"HTTP/1.0 404 Not Found\r\n\r\n", V5_E_FAIL},
      {"HTTP/1.1 403 Forbidden\r\n\r\n", V5_E_FAIL},
      {"HTTP/1.1 503 Busy\r\n\r\nlater", V5_E_FAIL},
      {"hello world\r\n\r\n", V5_E_FAIL},
      {"HTTP/1.1 2x0 OK\r\n\r\n", V5_E_FAIL},
      {"\r\nHTTP/1.1 200 OK\r\n\r\n", V5_E_FAIL},
      // Codings other than chunks, and chunks beside a length.
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\nxx", V5_E_FAIL},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", V5_E_FAIL},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n", V5_E_FAIL},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n", V5_E_FAIL},
      {"HTTP/1.1 200 OK\r\nContent-Length: 12a\r\n\r\n", V5_E_FAIL},
      {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n", V5_E_FAIL},
      {"HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", V5_E_FAIL},
      {"HTTP/1.1 200 OK\r\nX: " + std::string(5000, 'x') + "\r\n\r\n", V5_E_FAIL},
      {"HTTP/1.1 200 OK\r\n" +
           [] {
             // Short lines of 13 bytes are added until the total passes the limit, so it is the
             // size of the whole head that fails and not the length of one line.
             std::string lines;
             while (lines.size() <= V5_HTTP_HEAD_LIMIT) lines += "X-Filler: y\r\n";
             return lines;
           }() +
           "\r\n",
       V5_E_FAIL},
      {"HTTP/1.1 301 Moved\r\nLocation: ftp://h/x\r\n\r\n", V5_E_URL_SCHEME},
      {"HTTP/1.1 301 Moved\r\nLocation: /relative\r\n\r\n", V5_E_FAIL},
      {"HTTP/1.1 200 OK\r\nServer: t\r\n", V5_E_TCP_CLOSED},  // closed within the head
      {"", V5_E_TCP_CLOSED},
  };
  for (const Case& c : cases) {
    LoopbackServer server({c.response});
    IVxStream* s = nullptr;
    EXPECT_EQ(Open(Base(server.port()) + "/f", &s), c.result) << c.response.substr(0, 80);
    // A failed open leaves no stream behind, so there is nothing to release.
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(server.Join().size(), 1u);
  }
  IVxStream* s = nullptr;
  // With no listener on the port the connection itself fails, and that code differs from the one
  // for a bad answer.
  EXPECT_EQ(Open(Base(UnusedLoopbackPort()) + "/f", &s), V5_E_TCP_REFUSED);
}

// Chunked bodies are decoded: the reader sees the data only, its count too, and the end of
// the last chunk is the end of a whole body.
TEST_F(Http, ChunkedBodiesReachTheReaderDecoded) {
  // Sizes are hexadecimal in either case, so a is 10 and 1F is 31. Data is taken by count and not
  // by looking for a line end: with size 1 the first CR is the body and the CR LF after it closes
  // the chunk. Any run of zeros is the last chunk, and bytes after the trailers are not delivered.
  struct Case {
    std::string chunks;
    std::string body;
  } cases[] = {
      {"5\r\nhello\r\n0\r\n\r\n", "hello"},
      {"a\r\n0123456789\r\n1F\r\n" + std::string(31, 'x') + "\r\n0\r\n\r\n",
       "0123456789" + std::string(31, 'x')},
      {"3;name=value;x\r\nabc\r\n0;last\r\n\r\n", "abc"},           // extensions
      {"2\r\nhi\r\n0\r\nX-Sum: 1\r\nX-More: 2\r\n\r\nignored", "hi"},  // trailers
      {"2\nhi\n000\n\n", "hi"},                                      // bare line ends
      {"1\r\n\r\r\n0\r\n\r\n", "\r"},                                // data that looks like framing
      {"0\r\n\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chunks.substr(0, 40));
    // The coding name is capitalised here and lower case further down, since it is matched without
    // regard to case.
    LoopbackServer server({"HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n" + c.chunks});
    IVxStream* s = nullptr;
    ASSERT_EQ(Open(Base(server.port()) + "/f", &s), 0);
    std::string body;
    EXPECT_EQ(ReadAll(s, &body), V5_E_TCP_CLOSED);
    EXPECT_EQ(body, c.body);
    IVxStreamExt* ext = nullptr;
    ASSERT_EQ(s->QueryInterface(IID_IVxStreamExt, reinterpret_cast<void**>(&ext)), 0);
    intptr_t counted = 0;
    ASSERT_EQ(ext->GetOption(V5_SYNC_READ_COUNT, &counted), 0);
    // Sizes, extensions and trailers are not counted, so 3;name=value;x with abc adds 3.
    EXPECT_EQ(counted, intptr_t(c.body.size()));
    ext->Release();
    EXPECT_EQ(s->Release(), 0u);
    EXPECT_EQ(server.Join().size(), 1u);
  }
  // One read larger than the body takes every chunk and the end at once.
  LoopbackServer server({"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                         "3\r\nabc\r\n4\r\ndefg\r\n0\r\n\r\n"});
  IVxStream* s = nullptr;
  ASSERT_EQ(Open(Base(server.port()) + "/f", &s), 0);
  char buffer[64];
  uint32_t n = 0;
  // The buffer has room for more than the 3 + 4 bytes of data, so one call returns both the data
  // and the end. A caller has to use n before acting on the result.
  EXPECT_EQ(s->Read(buffer, sizeof buffer, &n), V5_E_TCP_CLOSED);
  EXPECT_EQ(std::string(buffer, n), "abcdefg");
  EXPECT_EQ(s->Release(), 0u);
}

// A body the server cuts short, by a close before its length or inside its chunks, or whose
// chunks are damaged, fails the read that meets it: the part read is no whole file.
TEST_F(Http, BodiesCutShortOrBadlyChunkedFail) {
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  // Chunk data that arrived before the fault is still delivered. With size 2 and hello the reader
  // gets he, then the read fails because ll stands where the line end belongs. The size of 16
  // digits is 2 to the 60th, which would fit in 64 bits, so it is refused for its size and not for
  // overflow.
  struct Case {
    const char* name;
    std::string response;
    std::string body;  // what the reader got before the failure
    bool logged;       // a close before the end is reported
  } cases[] = {
      {"closed before the length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello", "hello",
       true},
      {"closed after the head", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n", "", true},
      {"closed inside a chunk", chunked + "5\r\nhel", "hel", true},
      {"closed before the last chunk", chunked + "5\r\nhello\r\n", "hello", true},
      {"closed inside the trailers", chunked + "0\r\nX-Sum: 1\r\n", "", true},
      {"a size that is no number", chunked + "zz\r\nhello\r\n0\r\n\r\n", "", false},
      {"a size of 16 digits", chunked + "1000000000000000\r\nx\r\n0\r\n\r\n", "", false},
      {"a size line past the head limit",
       chunked + "5;" + std::string(V5_HTTP_HEAD_LIMIT + 10, 'e') + "\r\nhello\r\n0\r\n\r\n", "",
       false},
      {"trailers past the head limit",
       chunked + "0\r\n" +
           [] {
             // Trailers are dropped but still limited, or a server could keep a read busy with
             // them without end.
             std::string lines;
             while (lines.size() <= V5_HTTP_HEAD_LIMIT) lines += "X-Filler: y\r\n";
             return lines;
           }() +
           "\r\n",
       "", false},
      {"data longer than its size", chunked + "2\r\nhello\r\n0\r\n\r\n", "he", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server({c.response});
    IVxStream* s = nullptr;
    // The head is valid in these cases, so the open succeeds and the fault shows up only while
    // reading.
    ASSERT_EQ(Open(Base(server.port()) + "/cut.txt", &s), 0);
    // Capture starts after the open, so only messages from reading are counted. The check before
    // LogCaptureEnd is an EXPECT, because an ASSERT would leave the test with capture still on.
    plat::LogCaptureBegin();
    std::string body;
    EXPECT_EQ(ReadAll(s, &body), V5_E_FAIL);
    const std::vector<std::string> log = plat::LogCaptureEnd();
    EXPECT_EQ(body, c.body);
    // Only a close before the end has to be logged, once and with the path. For damaged chunks the
    // log is left unchecked.
    if (c.logged) {
      ASSERT_EQ(log.size(), 1u);
      EXPECT_NE(log[0].find("/cut.txt ended"), std::string::npos) << log[0];
    }
    EXPECT_EQ(s->Release(), 0u);
    EXPECT_EQ(server.Join().size(), 1u);
  }
}

TEST_F(Http, RedirectsAreFollowedToAnotherHostAndCapped) {
  LoopbackServer target({"HTTP/1.1 200 OK\r\n\r\nmoved body"});
  LoopbackServer origin({"HTTP/1.1 301 Moved Permanently\r\nLocation: " +
                         Base(target.port(), "localhost") + "/new/file.bin\r\n\r\n"});
  IVxStream* s = nullptr;
  ASSERT_EQ(Open(Base(origin.port()) + "/old/file.bin", &s), 0);
  std::string body;
  EXPECT_EQ(ReadAll(s, &body), V5_E_TCP_CLOSED);
  EXPECT_EQ(body, "moved body");
  IVxTP* tp = nullptr;
  ASSERT_EQ(s->QueryInterface(IID_IVxTP, reinterpret_cast<void**>(&tp)), 0);
  char host[64];
  // The stream reports the host it ended up at, with the port, and not the one it was opened with.
  ASSERT_EQ(tp->GetPart(V5_TP_HOST, host, sizeof host), 0);
  EXPECT_EQ(std::string(host), "localhost:" + std::to_string(target.port()));
  tp->Release();
  EXPECT_EQ(s->Release(), 0u);
  std::vector<std::string> requests = target.Join();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0], "GET /new/file.bin HTTP/1.1\r\nHost: localhost:" +
                             std::to_string(target.port()) + "\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(origin.Join().size(), 1u);

  // Five redirects are followed; a sixth fails.
  const std::string again =
      "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:{port}/again/x\r\n\r\n";
  // Both runs make six requests. Five redirects leave room for a final answer, while the sixth
  // redirect is read and refused without a seventh request. The port is a placeholder in the text
  // because it is known only once the server exists.
  for (uint32_t redirects : {5u, 6u}) {
    std::vector<std::string> responses(redirects, again);
    if (redirects == 5) responses.push_back("HTTP/1.1 200 OK\r\n\r\nfinal");
    LoopbackServer loop(responses);
    EXPECT_EQ(Open(Base(loop.port()) + "/x", &s), redirects == 5 ? 0 : V5_E_FAIL);
    if (s) {
      EXPECT_EQ(ReadAll(s, &body), V5_E_TCP_CLOSED);
      EXPECT_EQ(body, "final");
      EXPECT_EQ(s->Release(), 0u);
    }
    EXPECT_EQ(loop.Join().size(), 6u) << redirects;
  }
}

TEST_F(Http, NothingInAPartCanSplitTheRequest) {
  LoopbackServer server({"HTTP/1.1 200 OK\r\n\r\nok"});
  ASSERT_EQ(url_->SetPart(V5_URL_WHOLE, (Base(server.port()) + "/a b/").c_str()), 0);
  // Control bytes, spaces and bytes from 0x7f up are sent as percent codes. A percent sign stays
  // if two hex digits follow, as in %41, and becomes %25 otherwise, as in %zz. The line breaks
  // arrive as %0D%0A, so the injected header remains part of the path.
  ASSERT_EQ(url_->SetPart(V5_URL_RESOURCE, "x\r\nX-Injected: 1\r\n\r\n%zz%41?q=\x7f\xc3\xa9"), 0);
  IVxStream* s = nullptr;
  // The Open helper would set the whole URL again and lose the resource set above, so the stream
  // is opened directly.
  ASSERT_EQ(url_->OpenStream(&s), 0);
  EXPECT_EQ(s->Release(), 0u);
  std::vector<std::string> requests = server.Join();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0],
            "GET /a%20b/x%0D%0AX-Injected:%201%0D%0A%0D%0A%25zz%41?q=%7F%C3%A9 HTTP/1.1\r\n"
            "Host: 127.0.0.1:" +
                std::to_string(server.port()) + "\r\nConnection: close\r\n\r\n");

  // A host that is no name never reaches a lookup or the Host line.
  const char* hosts[] = {"127.0.0.1\r\nX: y", "evil\r\nHost", "127.0.0.1:", "127.0.0.1:0",
                         "127.0.0.1:65536",   "127.0.0.1:8x", "",           "a b"};
  // Results pair with hosts by index. Text after a colon must be a decimal port from 1 to 65535,
  // or the open gives V5_E_FAIL; this also catches the first host, whose colon belongs to the
  // injected header. A bad name without a colon, the empty one included, gives
  // V5_E_TCP_HOSTNOTFOUND.
  V5Result results[] = {V5_E_FAIL,
                        V5_E_TCP_HOSTNOTFOUND,
                        V5_E_FAIL,
                        V5_E_FAIL,
                        V5_E_FAIL,
                        V5_E_FAIL,
                        V5_E_TCP_HOSTNOTFOUND,
                        V5_E_TCP_HOSTNOTFOUND};
  for (size_t i = 0; i < std::size(hosts); ++i) {
    // SetPart accepts any of these texts, and the check happens when the stream is opened.
    ASSERT_EQ(url_->SetPart(V5_URL_HOST, hosts[i]), 0);
    ASSERT_EQ(url_->SetPart(V5_URL_REFERENCE, "/f"), 0);
    EXPECT_EQ(url_->OpenStream(&s), results[i]) << hosts[i];
  }
}

}  // namespace
