// The TCP component (CVxStdTCP, unit "StandardTCP"): a TCP socket with a byte-stream face. A
// client connects to a host name and port; a server listens on a port (one listening socket
// per port, shared by every object listening there) and takes the first pending connection
// when it is first read or written. Connected sockets are non-blocking: a read with nothing
// waiting gives 0 bytes at once, a send with no room counts as 0 bytes sent. Every object
// shares the process's manager: its listeners and a bounded cache of resolved host names.
// Only the image library registers the unit.
#pragma once
#include <cstdint>

#include "v5/core/v5stream.h"
#include "v5/core/v5syncstream.h"

inline constexpr V5GUID CLSID_VxStdTCP = V5GuidLiteral("{ADDCFA01-39E5-11D2-B863-00A0C933BE34}");
// Never published: the version-5 UUID of the name, as in v5ids.h.
inline constexpr V5GUID IID_IVxTCP = V5GuidLiteral("{7E8641E8-4559-5189-BC1B-6DA43E3DA151}");

inline constexpr V5Result V5_E_TCP_NOCONNECTION = static_cast<V5Result>(0x80040321u);
inline constexpr V5Result V5_E_TCP_CLOSED = static_cast<V5Result>(0x80040322u);
inline constexpr V5Result V5_E_TCP_HOSTNOTFOUND = static_cast<V5Result>(0x80040323u);
inline constexpr V5Result V5_E_TCP_NETDOWN = static_cast<V5Result>(0x80040324u);
inline constexpr V5Result V5_E_TCP_REFUSED = static_cast<V5Result>(0x80040325u);
inline constexpr V5Result V5_E_TCP_UNREACHABLE = static_cast<V5Result>(0x80040326u);

// Options.
enum : uint32_t {
  V5_TCP_PORT = 1,         // port of the next Connect or listen (low 16 bits)
  V5_TCP_LISTEN = 2,       // set: drop listener and socket, then non-zero joins the port's
                           // listener; get: 1 while a listener is held
  V5_TCP_STAY_CLOSED = 3,  // 1: a connection reset closes the object for good
};
constexpr uint16_t V5_TCP_DEFAULT_PORT = 23;
// How long Connect waits for the connection to be made.
constexpr uint32_t V5_TCP_CONNECT_TIMEOUT_MS = 15000;
// Host names shorter than this fit the cache (terminator included).
constexpr uint32_t V5_TCP_HOST_NAME_SIZE = 80;
// Names resolved beyond this many are looked up again each time.
constexpr uint32_t V5_TCP_HOST_CACHE_LIMIT = 256;

struct IVxTCP : IUnknown {
  virtual V5Result SetOption(uint32_t id, int32_t value) = 0;
  virtual V5Result GetOption(uint32_t id, int32_t* value) = 0;
  // Drops any listener or connection, then connects to the host at the port option.
  virtual V5Result Connect(const char* host) = 0;

 protected:
  ~IVxTCP() = default;
};

// True for a name that may be looked up: shorter than V5_TCP_HOST_NAME_SIZE, not empty, and
// only ASCII letters, digits, '-', '.' and '_'.
bool V5TCPIsHostName(const char* name);

// Test hooks: the process's cached names and listening sockets (0 while no object lives).
uint32_t V5TCPHostCacheCount();
uint32_t V5TCPListenerCount();

// Unit "StandardTCP".
V5Result V5RegisterStandardTCP(IVxCOM* registry);
V5Result V5StandardTCPGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out);
