// Test pieces for the network units: the module of V5Module with the TCP unit registered,
// and a loopback server on a thread of its own that answers a fixed list of connections and
// stops by itself (every wait is bounded).
#pragma once
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net.h"
#include "v5/core/v5syncstream.h"
#include "v5/core/v5tcp.h"
#include "v5_fixture.h"

class V5NetModule : public V5Module {
 protected:
  void SetUp() override {
    V5Module::SetUp();
    ASSERT_EQ(V5RegisterStandardTCP(V5GetCOM()), 0);
  }
  void TearDown() override {
    V5Module::TearDown();
    EXPECT_EQ(V5TCPListenerCount(), 0u);
  }

  template <class T>
  T* Create(const V5GUID& cls, const V5GUID& iid) {
    void* out = nullptr;
    EXPECT_EQ(V5CreateInstance(cls, nullptr, 0, iid, &out), 0);
    return static_cast<T*>(out);
  }
};

// Waits are this long at most; a test that needs them all has failed anyway.
constexpr uint32_t kNetTestWaitMs = 5000;

// A loopback port nothing listens on (taken by the system, then given back).
inline uint16_t UnusedLoopbackPort() {
  plat::NetSocket s;
  if (plat::NetListen(0, 1, &s) != plat::NetStatus::kOk) return 0;
  uint16_t port = plat::NetLocalPort(s);
  plat::NetClose(s);
  return port;
}

// Sends all of text, waiting for room a bounded number of times.
inline bool SendAll(plat::NetSocket s, const std::string& text) {
  size_t at = 0;
  for (int tries = 0; at < text.size() && tries < 100000; ++tries) {
    uint32_t sent = 0;
    plat::NetStatus st = plat::NetSend(s, text.data() + at, uint32_t(text.size() - at), &sent);
    if (st != plat::NetStatus::kOk && st != plat::NetStatus::kWouldBlock) return false;
    at += sent;
  }
  return at == text.size();
}

// Answers one connection per response, in order: reads the request up to its empty line,
// records it, sends the response (with "{port}" standing for the server's own port) and
// closes.
class LoopbackServer {
 public:
  explicit LoopbackServer(std::vector<std::string> responses) : responses_(std::move(responses)) {
    if (plat::NetListen(0, 8, &listener_) != plat::NetStatus::kOk) return;
    port_ = plat::NetLocalPort(listener_);
    thread_ = std::thread([this] { Run(); });
  }
  ~LoopbackServer() { Join(); }
  uint16_t port() const { return port_; }
  // Ends the thread (after its connections or its waits) and gives the requests received.
  std::vector<std::string> Join() {
    if (thread_.joinable()) thread_.join();
    plat::NetClose(listener_);
    listener_ = plat::kNetNoSocket;
    std::lock_guard<std::mutex> hold(lock_);
    return requests_;
  }

 private:
  void Run() {
    for (const std::string& response : responses_) {
      if (!plat::NetWaitReadable(listener_, kNetTestWaitMs)) return;
      plat::NetSocket s;
      if (plat::NetAccept(listener_, &s) != plat::NetStatus::kOk) return;
      std::string request;
      while (request.size() < 65536 && request.find("\r\n\r\n") == std::string::npos &&
             plat::NetWaitReadable(s, kNetTestWaitMs)) {
        char buffer[512];
        uint32_t got = 0;
        if (plat::NetReceive(s, buffer, sizeof buffer, &got) != plat::NetStatus::kOk) break;
        request.append(buffer, got);
      }
      {
        std::lock_guard<std::mutex> hold(lock_);
        requests_.push_back(request);
      }
      std::string text = response;
      for (size_t at; (at = text.find("{port}")) != std::string::npos;)
        text.replace(at, 6, std::to_string(port_));
      SendAll(s, text);
      plat::NetClose(s);
    }
  }

  std::vector<std::string> responses_;
  plat::NetSocket listener_ = plat::kNetNoSocket;
  uint16_t port_ = 0;
  std::thread thread_;
  std::mutex lock_;
  std::vector<std::string> requests_;
};
