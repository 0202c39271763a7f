// TCP over IPv4 for the component platform: name lookup, a connect with a time-out, listening
// sockets on the loopback address, and non-blocking send and receive that say why they
// stopped. Sockets are plain handles (-1 = none); nothing here raises a signal.
#pragma once
#include <cstdint>

namespace plat {

using NetSocket = int;
constexpr NetSocket kNetNoSocket = -1;

enum class NetStatus {
  kOk,
  kWouldBlock,  // nothing to receive, or no room to send, right now
  kClosed,      // the peer closed the connection
  kReset,       // the peer reset the connection
  kRefused,
  kUnreachable,
  kNetDown,
  kAddressNotAvailable,
  kTimeout,
  kNotFound,  // the name does not resolve
  kFail,
};

// The first IPv4 address of a host name or dotted address, in network byte order.
NetStatus NetResolveIPv4(const char* name, uint32_t* address);

// A connected, non-blocking socket to address (network order) and port, or a failure after
// at most timeoutMs milliseconds.
NetStatus NetConnect(uint32_t address, uint16_t port, uint32_t timeoutMs, NetSocket* out);

// A non-blocking listening socket on 127.0.0.1 and port (0: a free port the system picks).
NetStatus NetListen(uint16_t port, int backlog, NetSocket* out);
// The local port of a socket (0 when it cannot be read).
uint16_t NetLocalPort(NetSocket socket);
// One pending connection as a non-blocking socket; kWouldBlock when none is waiting.
NetStatus NetAccept(NetSocket listener, NetSocket* out);
// Waits at most timeoutMs for a connection to accept or bytes to receive.
bool NetWaitReadable(NetSocket socket, uint32_t timeoutMs);

// kOk with *received > 0, or why nothing came.
NetStatus NetReceive(NetSocket socket, void* buffer, uint32_t size, uint32_t* received);
// kOk with what the system took (maybe less than size), or why nothing was sent.
NetStatus NetSend(NetSocket socket, const void* buffer, uint32_t size, uint32_t* sent);

void NetClose(NetSocket socket);

}  // namespace plat
