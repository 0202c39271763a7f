/*
 * Tests the TCP object over the loopback interface: its options, listening and accepting, closed
 * and reset connections, and the host name cache. One object can act as server or client; a
 * listening one has no accept call and takes a waiting connection when it is read. Reads on the
 * plain stream return at once, so tests that expect data read through a synchronising stream that
 * waits up to a set time. Port 0 lets the system pick a free port, which is then read back for the
 * client.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <string>

#include "net_fixture.h"

namespace {

// A TCP object's two faces (one reference, held through the stream face) and a synchronising
// stream over it, so reads wait for what the peer sends.
struct Tcp {
  // Borrowed, like syncExt: Make has released both references, so these two pointers live only as
  // long as stream and sync do.
  IVxTCP* tcp = nullptr;
  IVxStream* stream = nullptr;
  IVxStreamExt* syncExt = nullptr;
  IVxStream* sync = nullptr;
  ~Tcp() {
    // Null when Make stopped early or the test has already released the face.
    if (sync) sync->Release();
    if (stream) stream->Release();
  }
  // A whole read of n bytes through the synchronising stream.
  V5Result ReadWhole(std::string* text, uint32_t n) {
    text->assign(n, '\0');
    uint32_t got = 0;
    V5Result r = sync->Read(text->data(), n, &got);
    // Cut to what arrived, so after an error the text holds the bytes received before it.
    text->resize(got);
    return r;
  }
};

class TcpTest : public V5NetModule {
 protected:
  void Make(Tcp* t) {
    t->tcp = Create<IVxTCP>(CLSID_VxStdTCP, IID_IVxTCP);
    ASSERT_NE(t->tcp, nullptr);
    ASSERT_EQ(t->tcp->QueryInterface(IID_IVxStream, reinterpret_cast<void**>(&t->stream)), 0);
    // Safe only after the query above has added the stream face's reference; released earlier, the
    // object would be destroyed.
    t->tcp->Release();
    t->syncExt = Create<IVxStreamExt>(CLSID_VxSyncStream, IID_IVxStreamExt);
    ASSERT_NE(t->syncExt, nullptr);
    ASSERT_EQ(t->syncExt->QueryInterface(IID_IVxStream, reinterpret_cast<void**>(&t->sync)), 0);
    t->syncExt->Release();
    ASSERT_EQ(t->syncExt->SetOption(V5_SYNC_STREAM, reinterpret_cast<intptr_t>(t->stream)), 0);
    // Bounds the wait, so a missing peer ends in a failed check and not in a hanging test.
    ASSERT_EQ(t->syncExt->SetOption(V5_SYNC_TIMEOUT, kNetTestWaitMs), 0);
  }
  int32_t Option(IVxTCP* tcp, uint32_t id) {
    int32_t v = -1;
    EXPECT_EQ(tcp->GetOption(id, &v), 0) << id;
    return v;
  }
  // A client connected to the loopback port.
  void ConnectTo(Tcp* t, uint16_t port) {
    Make(t);
    // Connect takes only the host, so the port has to be set first.
    ASSERT_EQ(t->tcp->SetOption(V5_TCP_PORT, port), 0);
    ASSERT_EQ(t->tcp->Connect("127.0.0.1"), 0);
  }
};

TEST_F(TcpTest, NewObjectOptionsAndIdleObject) {
  Tcp t;
  Make(&t);
  EXPECT_EQ(Option(t.tcp, V5_TCP_PORT), 23);
  EXPECT_EQ(Option(t.tcp, V5_TCP_LISTEN), 0);
  EXPECT_EQ(Option(t.tcp, V5_TCP_STAY_CLOSED), 0);
  ASSERT_EQ(t.tcp->SetOption(V5_TCP_PORT, 0x12345), 0);
  // Only the low 16 bits are kept: 0x12345 becomes 0x2345.
  EXPECT_EQ(Option(t.tcp, V5_TCP_PORT), 0x2345);
  int32_t v = 0;
  EXPECT_EQ(t.tcp->GetOption(5, &v), V5_E_FAIL);
  EXPECT_EQ(t.tcp->SetOption(4, 1), V5_E_FAIL);
  char buffer[4];
  // Starts at 9 so that the 0 below must come from the failing read.
  uint32_t n = 9;
  EXPECT_EQ(t.stream->Read(buffer, 4, &n), V5_E_TCP_NOCONNECTION);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(t.stream->Write("ab", 2, &n), V5_E_TCP_NOCONNECTION);
  EXPECT_EQ(t.stream->Seek(0, V5_SEEK_SET, &n), V5_E_FAIL);
  void* other = nullptr;
  EXPECT_EQ(t.stream->QueryInterface(IID_IVxStreamExt, &other), V5_E_NOINTERFACE);
  ASSERT_EQ(t.stream->QueryInterface(IID_IUnknown, &other), 0);
  EXPECT_EQ(other, static_cast<void*>(t.tcp));
  // Gives back the reference taken by the IUnknown query; both faces share one count.
  t.tcp->Release();
}

TEST_F(TcpTest, ObjectsOnOnePortShareTheListenerAndEachAcceptsItsOwnConnection) {
  Tcp a, b;
  Make(&a);
  Make(&b);
  ASSERT_EQ(a.tcp->SetOption(V5_TCP_PORT, 0), 0);
  ASSERT_EQ(a.tcp->SetOption(V5_TCP_LISTEN, 1), 0);
  // After listening on port 0 the option holds the port the system chose, which b and the clients
  // need.
  int32_t port = Option(a.tcp, V5_TCP_PORT);
  ASSERT_NE(port, 0);
  ASSERT_EQ(b.tcp->SetOption(V5_TCP_PORT, port), 0);
  ASSERT_EQ(b.tcp->SetOption(V5_TCP_LISTEN, 1), 0);
  EXPECT_EQ(Option(b.tcp, V5_TCP_LISTEN), 1);
  // Two objects listen, but the port has a single listener that they share.
  EXPECT_EQ(V5TCPListenerCount(), 1u);

  char buffer[8];
  uint32_t n = 9;
  // A read while listening looks for a waiting connection; there is none yet.
  EXPECT_EQ(a.stream->Read(buffer, 8, &n), V5_E_TCP_NOCONNECTION);

  Tcp c1, c2;
  ConnectTo(&c1, uint16_t(port));
  // The system completes the connection and holds the bytes before a has accepted it.
  ASSERT_EQ(c1.stream->Write("one", 3, &n), 0);
  EXPECT_EQ(n, 3u);
  std::string text;
  ASSERT_EQ(a.ReadWhole(&text, 3), 0);  // the first read accepts
  EXPECT_EQ(text, "one");
  EXPECT_EQ(a.stream->Read(buffer, 8, &n), 0);  // connected, nothing waiting
  EXPECT_EQ(n, 0u);

  // Connects only now, when a already has its connection, so this one is left for b.
  ConnectTo(&c2, uint16_t(port));
  ASSERT_EQ(c2.sync->Write("two", 3, &n), 0);
  ASSERT_EQ(b.ReadWhole(&text, 3), 0);
  EXPECT_EQ(text, "two");
  ASSERT_EQ(b.sync->Write("back", 4, &n), 0);
  ASSERT_EQ(c2.ReadWhole(&text, 4), 0);
  EXPECT_EQ(text, "back");

  // The peer closes: the bytes it sent come first, then the end.
  ASSERT_EQ(c1.stream->Write("bye", 3, &n), 0);
  // The synchronising stream holds its own reference to the TCP stream, so both must be released
  // before the connection closes.
  c1.sync->Release();
  c1.sync = nullptr;
  c1.stream->Release();
  c1.stream = nullptr;
  // Eight bytes are asked for and three arrive; the close is reported together with them.
  EXPECT_EQ(a.ReadWhole(&text, 8), V5_E_TCP_CLOSED);
  EXPECT_EQ(text, "bye");
  EXPECT_EQ(a.stream->Read(buffer, 8, &n), V5_E_TCP_CLOSED);

  // Connecting drops the listener; the port's listener lives while one object holds it.
  ASSERT_EQ(a.tcp->SetOption(V5_TCP_PORT, port), 0);
  // Connects to the listener that b still holds. The connection completes without b accepting it.
  ASSERT_EQ(a.tcp->Connect("127.0.0.1"), 0);
  EXPECT_EQ(Option(a.tcp, V5_TCP_LISTEN), 0);
  // a has given up its share, but b keeps the listener open; the count falls to 0 once b stops
  // too.
  EXPECT_EQ(V5TCPListenerCount(), 1u);
  ASSERT_EQ(b.tcp->SetOption(V5_TCP_LISTEN, 0), 0);
  EXPECT_EQ(V5TCPListenerCount(), 0u);
}

TEST_F(TcpTest, AResetClosesForGoodOnlyWithOptionThree) {
  // The same reset is run with the option off and on; only the calls after the first failure
  // differ.
  for (int32_t stay : {0, 1}) {
    Tcp server;
    Make(&server);
    ASSERT_EQ(server.tcp->SetOption(V5_TCP_PORT, 0), 0);
    ASSERT_EQ(server.tcp->SetOption(V5_TCP_LISTEN, 1), 0);
    ASSERT_EQ(server.tcp->SetOption(V5_TCP_STAY_CLOSED, stay), 0);
    uint16_t port = uint16_t(Option(server.tcp, V5_TCP_PORT));

    // A plain socket stands in for the client because the linger time has to be set on it
    // directly.
    plat::NetSocket peer;
    ASSERT_EQ(plat::NetConnect(0x0100007Fu, port, kNetTestWaitMs, &peer), plat::NetStatus::kOk);
    char buffer[4];
    uint32_t n = 0;
    // The connection must be accepted before the reset, so that the reset hits this object's own
    // connection and not one still waiting.
    ASSERT_EQ(server.stream->Read(buffer, 4, &n), 0);  // accepted
    // Closing with a zero linger time resets the connection.
    linger hard{1, 0};
    ASSERT_EQ(setsockopt(peer, SOL_SOCKET, SO_LINGER, &hard, sizeof hard), 0);
    plat::NetClose(peer);
    std::string text;
    // The first read to notice the reset gives the same code in both runs. It goes through the
    // synchronising stream because the reset may take a moment to arrive.
    EXPECT_EQ(server.ReadWhole(&text, 4), V5_E_TCP_NOCONNECTION) << stay;
    // With the option set, the object then stays closed; without it, it goes back to having no
    // connection.
    V5Result later = stay ? V5_E_TCP_CLOSED : V5_E_TCP_NOCONNECTION;
    EXPECT_EQ(server.stream->Read(buffer, 4, &n), later) << stay;
    EXPECT_EQ(server.stream->Write("x", 1, &n), later) << stay;
    if (stay) {
      // Only clearing the option leaves the closed state.
      ASSERT_EQ(server.tcp->SetOption(V5_TCP_STAY_CLOSED, 0), 0);
      EXPECT_EQ(server.stream->Read(buffer, 4, &n), V5_E_TCP_NOCONNECTION);
    }
  }
}

TEST_F(TcpTest, WritingToAClosedPeerFailsWithoutASignal) {
  Tcp server;
  Make(&server);
  ASSERT_EQ(server.tcp->SetOption(V5_TCP_PORT, 0), 0);
  ASSERT_EQ(server.tcp->SetOption(V5_TCP_LISTEN, 1), 0);
  plat::NetSocket peer;
  ASSERT_EQ(plat::NetConnect(0x0100007Fu, uint16_t(Option(server.tcp, V5_TCP_PORT)), kNetTestWaitMs,
                             &peer),
            plat::NetStatus::kOk);
  uint32_t n = 0;
  char buffer[4];
  ASSERT_EQ(server.stream->Read(buffer, 4, &n), 0);  // accepted
  plat::NetClose(peer);
  // The first bytes still go out; the peer's reset then ends the connection.
  V5Result r = 0;
  // The number of writes that succeed before the reset arrives depends on timing, so the loop runs
  // until the first error, and the bound keeps it finite. On POSIX systems such a write can raise
  // SIGPIPE, which would end the whole test program.
  for (int i = 0; i < 100000 && r == 0; ++i) r = server.stream->Write("x", 1, &n);
  EXPECT_EQ(r, V5_E_TCP_NOCONNECTION);
}

TEST_F(TcpTest, ConnectFailuresAndTheHostCache) {
  Tcp t;
  Make(&t);
  ASSERT_EQ(t.tcp->SetOption(V5_TCP_PORT, UnusedLoopbackPort()), 0);
  EXPECT_EQ(t.tcp->Connect("127.0.0.1"), V5_E_TCP_REFUSED);
  char buffer[4];
  uint32_t n = 0;
  EXPECT_EQ(t.stream->Read(buffer, 4, &n), V5_E_TCP_NOCONNECTION);  // left idle
  // The host is cached although the connection was refused: an entry stands for a resolved name,
  // not for a successful connection.
  EXPECT_EQ(V5TCPHostCacheCount(), 1u);

  // Names that cannot be one are refused before any lookup.
  const std::string names[] = {
      "", std::string(80, 'a'), "local host", "localhost\r\nX: y", "a/b", "[::1]"};
  for (const std::string& name : names)
    EXPECT_EQ(t.tcp->Connect(name.c_str()), V5_E_TCP_HOSTNOTFOUND) << name;
  EXPECT_EQ(t.tcp->Connect(nullptr), V5_E_TCP_HOSTNOTFOUND);
  // Still 1, so the refused names left no entries behind.
  EXPECT_EQ(V5TCPHostCacheCount(), 1u);
  // 79 characters is the longest name accepted; the 80 in the list above are refused.
  EXPECT_TRUE(V5TCPIsHostName(std::string(79, 'a').c_str()));

  // A name resolved once comes from the cache, which compares names exactly.
  LoopbackServer server({"", "", ""});
  ASSERT_EQ(t.tcp->SetOption(V5_TCP_PORT, server.port()), 0);
  struct Case {
    const char* name;
    uint32_t cached;
  } cases[] = {{"localhost", 2}, {"localhost", 2}, {"LOCALHOST", 3}};
  // The first "localhost" adds an entry (2), the second finds it (still 2), and the upper-case
  // spelling counts as another name (3).
  for (const Case& c : cases) {
    ASSERT_EQ(t.tcp->Connect(c.name), 0) << c.name;
    EXPECT_EQ(V5TCPHostCacheCount(), c.cached) << c.name;
    ASSERT_EQ(t.sync->Write("\r\n\r\n", 4, &n), 0);
    EXPECT_EQ(n, 4u);
  }
  t.tcp->SetOption(V5_TCP_LISTEN, 0);  // closes the last connection
  // One entry for each of the three connections made in the loop.
  EXPECT_EQ(server.Join().size(), 3u);
}

}  // namespace
