/*
 * Runs IPv4 stream sockets through the POSIX calls and turns errno values into NetStatus. A client
 * resolves a name, connects and exchanges bytes; a server listens, waits for readability, accepts,
 * and uses the same send and receive. Sockets are created non-blocking, so waiting on them happens
 * in poll, and poll, accept, receive and send are repeated when a signal cuts them short. No state
 * is kept between calls: the caller owns a returned descriptor and ends it with NetClose.
 */
#include "platform/net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace plat {
namespace {

NetStatus FromErrno(int error) {
  switch (error) {
    // Where both names have one value, as on Linux, a second case label would not compile, hence
    // the guard.
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
      return NetStatus::kWouldBlock;
    case ECONNRESET:
    case EPIPE:
      return NetStatus::kReset;
    case ECONNREFUSED:
      return NetStatus::kRefused;
    case ENETUNREACH:
    case EHOSTUNREACH:
      return NetStatus::kUnreachable;
    case ENETDOWN:
      return NetStatus::kNetDown;
    case EADDRNOTAVAIL:
      return NetStatus::kAddressNotAvailable;
    case ETIMEDOUT:
      return NetStatus::kTimeout;
    default:
      return NetStatus::kFail;
  }
}

sockaddr_in Address(uint32_t address, uint16_t port) {
  sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  // Already in network order, so only the port is swapped.
  a.sin_addr.s_addr = address;
  return a;
}

NetSocket NewSocket() { return ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0); }

}  // namespace

NetStatus NetResolveIPv4(const char* name, uint32_t* address) {
  if (!name || !*name || !address) return NetStatus::kNotFound;
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (::getaddrinfo(name, nullptr, &hints, &list) != 0 || !list) return NetStatus::kNotFound;
  NetStatus status = NetStatus::kNotFound;
  for (addrinfo* a = list; a; a = a->ai_next) {
    // The length check covers the cast to sockaddr_in.
    if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
      *address = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
      status = NetStatus::kOk;
      break;
    }
  }
  ::freeaddrinfo(list);
  return status;
}

NetStatus NetConnect(uint32_t address, uint16_t port, uint32_t timeoutMs, NetSocket* out) {
  *out = kNetNoSocket;
  NetSocket s = NewSocket();
  if (s < 0) return NetStatus::kFail;
  sockaddr_in a = Address(address, port);
  if (::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    // On a non-blocking socket EINPROGRESS means the handshake is still under way; other errors
    // end the attempt.
    if (errno != EINPROGRESS) {
      // The status is taken before close, which may overwrite errno.
      NetStatus status = FromErrno(errno);
      ::close(s);
      // kWouldBlock would invite a retry on a socket that is already closed, so it becomes kFail.
      return status == NetStatus::kWouldBlock ? NetStatus::kFail : status;
    }
    pollfd p{s, POLLOUT, 0};
    int ready;
    do {
      // poll takes a signed int and reads a negative one as no limit, so 4000000000 ms is cut to
      // INT32_MAX.
      ready = ::poll(&p, 1, static_cast<int>(timeoutMs > INT32_MAX ? INT32_MAX : timeoutMs));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) {
      ::close(s);
      return ready == 0 ? NetStatus::kTimeout : NetStatus::kFail;
    }
    // Writability only says that the attempt ended; SO_ERROR says whether it succeeded.
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    if (error != 0) {
      ::close(s);
      NetStatus status = FromErrno(error);
      return status == NetStatus::kWouldBlock ? NetStatus::kFail : status;
    }
  }
  *out = s;
  return NetStatus::kOk;
}

NetStatus NetListen(uint16_t port, int backlog, NetSocket* out) {
  *out = kNetNoSocket;
  NetSocket s = NewSocket();
  if (s < 0) return NetStatus::kFail;
  // Lets a restarted listener bind while old connections on the port linger in TIME_WAIT.
  int on = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a = Address(htonl(INADDR_LOOPBACK), port);
  if (::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(s, backlog) != 0) {
    ::close(s);
    return NetStatus::kFail;
  }
  *out = s;
  return NetStatus::kOk;
}

uint16_t NetLocalPort(NetSocket socket) {
  sockaddr_in a;
  socklen_t length = sizeof a;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&a), &length) != 0) return 0;
  return ntohs(a.sin_port);
}

NetStatus NetAccept(NetSocket listener, NetSocket* out) {
  *out = kNetNoSocket;
  NetSocket s;
  do {
    s = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  } while (s < 0 && errno == EINTR);
  if (s < 0) {
    // A connection that went away before it was taken is as good as none.
    if (errno == ECONNABORTED) return NetStatus::kWouldBlock;
    return FromErrno(errno);
  }
  *out = s;
  return NetStatus::kOk;
}

bool NetWaitReadable(NetSocket socket, uint32_t timeoutMs) {
  pollfd p{socket, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&p, 1, static_cast<int>(timeoutMs > INT32_MAX ? INT32_MAX : timeoutMs));
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

NetStatus NetReceive(NetSocket socket, void* buffer, uint32_t size, uint32_t* received) {
  *received = 0;
  ssize_t n;
  do {
    n = ::recv(socket, buffer, size, MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n > 0) {
    *received = static_cast<uint32_t>(n);
    return NetStatus::kOk;
  }
  // Zero bytes means the peer finished sending. A request of size zero would look the same, so
  // size must be above zero.
  if (n == 0) return NetStatus::kClosed;
  return FromErrno(errno);
}

NetStatus NetSend(NetSocket socket, const void* buffer, uint32_t size, uint32_t* sent) {
  *sent = 0;
  ssize_t n;
  do {
    // MSG_NOSIGNAL replaces SIGPIPE on a broken connection with EPIPE, which becomes kReset.
    n = ::send(socket, buffer, size, MSG_DONTWAIT | MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n >= 0) {
    *sent = static_cast<uint32_t>(n);
    return NetStatus::kOk;
  }
  return FromErrno(errno);
}

void NetClose(NetSocket socket) {
  if (socket >= 0) ::close(socket);
}

}  // namespace plat
