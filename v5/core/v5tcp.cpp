/*
 * Gives TCP connections a stream face and shares listening sockets and resolved names between the
 * objects of a module. Each CVxStdTCP joins g_manager in Init and leaves it in its destructor.
 * Connect, or an accept inside EnsureConnection, fills socket_; Read and Write then make one
 * network call each and translate its status. Dropping a listener reference takes g_manager.lock,
 * which is not recursive, so a listener must never be released while that lock is held.
 */
#include "v5/core/v5tcp.h"

#include <cstring>
#include <mutex>
#include <new>

#include "platform/net.h"
#include "v5/core/v5client.h"
#include "v5/core/v5unknown.h"

namespace {

// ---- item array ---------------------------------------------------------------------------

// A growable array of fixed-size items from the module memory object.
struct V5ItemArray {
  uint8_t* items = nullptr;
  uint32_t count = 0;
  uint32_t capacity = 0;
  uint32_t step = 32;
  uint32_t itemSize = 0;
};

void ItemArrayInit(V5ItemArray* a, uint32_t itemSize) {
  *a = V5ItemArray{nullptr, 0, 0, 32, itemSize};
}

// Null for an index at or beyond the count. The pointer is good only until an append has to grow
// the array, since growing moves the items.
void* ItemArrayAt(const V5ItemArray* a, uint32_t index) {
  return index < a->count ? a->items + size_t(index) * a->itemSize : nullptr;
}

// The new item (contents undefined), or null when memory runs out.
void* ItemArrayAppend(V5ItemArray* a) {
  if (a->count == a->capacity) {
    // Grows by a fixed step: the first append makes room for 32 items, the 33rd for 64. The old
    // block is freed only after its items are copied, so a failed allocation leaves the array as
    // it was.
    uint32_t capacity = a->capacity + a->step;
    auto* items = static_cast<uint8_t*>(V5MemoryAlloc(size_t(capacity) * a->itemSize));
    if (!items) return nullptr;
    if (a->items) {
      std::memcpy(items, a->items, size_t(a->count) * a->itemSize);
      V5MemoryFree(a->items);
    }
    a->items = items;
    a->capacity = capacity;
  }
  // The count rises only here, once room is certain.
  return a->items + size_t(a->count++) * a->itemSize;
}

void ItemArrayFree(V5ItemArray* a) {
  if (a->items) V5MemoryFree(a->items);
  a->items = nullptr;
  // Step and item size are kept, so the array could be filled again.
  a->count = a->capacity = 0;
}

struct V5HostCacheEntry {
  char name[V5_TCP_HOST_NAME_SIZE];
  uint32_t address;  // network byte order
};

// ---- manager and listeners ----------------------------------------------------------------

class V5TCPListener;

// One per module, opened by the first TCP object and closed by the last. The lock guards the
// count, the listener list, the listeners' counts and the cache.
struct V5TCPManager {
  std::mutex lock;
  uint32_t openCount = 0;
  V5TCPListener* listeners = nullptr;
  V5ItemArray hostCache;
};
// Shared by the objects on all threads; its fields are touched only under its lock.
V5TCPManager g_manager;

V5Result ManagerOpen() {
  std::lock_guard<std::mutex> hold(g_manager.lock);
  if (g_manager.openCount > 0) {
    ++g_manager.openCount;
    return 0;
  }
  // The first object takes the memory and OS services for all later ones. If the second fails, the
  // first is given back and the count stays 0, so the next object tries again.
  V5Result r = V5MemoryAcquire();
  if (r < 0) return r;
  if (V5OSAcquire() < 0) {
    V5MemoryRelease();
    return V5_E_FAIL;
  }
  ItemArrayInit(&g_manager.hostCache, sizeof(V5HostCacheEntry));
  g_manager.openCount = 1;
  return 0;
}

void ManagerClose() {
  std::lock_guard<std::mutex> hold(g_manager.lock);
  // Only the close that brings the count to 0 goes on; a close at count 0 does nothing.
  if (g_manager.openCount == 0 || --g_manager.openCount > 0) return;
  // The cache lives in module memory, so it is freed before that service is released. Names are
  // forgotten here and looked up anew by the next first object.
  ItemArrayFree(&g_manager.hostCache);
  V5OSRelease();
  V5MemoryRelease();
}

// A listening socket shared by every object listening on its port.
class V5TCPListener final : public V5RefCounted<V5TCPListener, V5Face<IUnknown>> {
 public:
  // The last reference and the place in the list go together under the manager's lock, so
  // a search never finds a listener that is ending.
  uint32_t DropReference() {
    std::lock_guard<std::mutex> hold(g_manager.lock);
    uint32_t c = V5RefCountedBase::DropReference();
    if (c == 0) Unlink();
    return c;
  }
  // Closes the socket after the listener has left the list, outside the lock taken in
  // DropReference.
  void OnLastRelease() { plat::NetClose(socket_); }

  // Opens the socket and joins the manager's list (port 0: a free port).
  V5Result Listen(uint16_t port) {
    if (plat::NetListen(port, 3, &socket_) != plat::NetStatus::kOk) return V5_E_FAIL;
    // Asks the socket for its real port, which differs from the argument when that was 0. Find
    // compares against this value.
    port_ = plat::NetLocalPort(socket_);
    if (port_ == 0) return V5_E_FAIL;
    // Joins the list only after socket and port are set, so a search never meets a half-opened
    // listener.
    std::lock_guard<std::mutex> hold(g_manager.lock);
    next_ = g_manager.listeners;
    if (next_) next_->prev_ = this;
    g_manager.listeners = this;
    linked_ = true;
    return 0;
  }
  uint16_t GetPort() const { return port_; }
  V5Result Accept(plat::NetSocket* out) {
    return plat::NetAccept(socket_, out) == plat::NetStatus::kOk ? 0 : V5_E_TCP_NOCONNECTION;
  }

  // The listener of a port with a new reference, or null.
  static V5TCPListener* Find(uint16_t port) {
    std::lock_guard<std::mutex> hold(g_manager.lock);
    for (V5TCPListener* l = g_manager.listeners; l; l = l->next_) {
      if (l->port_ == port && l->RefCount() > 0) {
        // The reference is taken under the same lock that DropReference uses, so the listener
        // cannot end between being found and being counted.
        l->AddRef();
        return l;
      }
    }
    return nullptr;
  }
  static uint32_t Count() {
    std::lock_guard<std::mutex> hold(g_manager.lock);
    uint32_t n = 0;
    for (V5TCPListener* l = g_manager.listeners; l; l = l->next_) ++n;
    return n;
  }

 private:
  void Unlink() {
    // A listener whose Listen failed never joined the list; without this test its empty links
    // would make it clear the list head.
    if (!linked_) return;
    if (prev_)
      prev_->next_ = next_;
    else
      g_manager.listeners = next_;
    if (next_) next_->prev_ = prev_;
    linked_ = false;
  }

  V5TCPListener* next_ = nullptr;
  V5TCPListener* prev_ = nullptr;
  bool linked_ = false;
  uint16_t port_ = 0;
  plat::NetSocket socket_ = plat::kNetNoSocket;
};

// The address of a name: from the cache (names compare exactly, case included), else looked
// up and remembered while the cache has room.
V5Result LookUpHost(const char* name, uint32_t* address) {
  // Rejects null, empty and overlong names before they reach the resolver or the fixed-size cache
  // entry.
  if (!V5TCPIsHostName(name)) return V5_E_TCP_HOSTNOTFOUND;
  {
    std::lock_guard<std::mutex> hold(g_manager.lock);
    for (uint32_t i = 0; i < g_manager.hostCache.count; ++i) {
      auto* e = static_cast<V5HostCacheEntry*>(ItemArrayAt(&g_manager.hostCache, i));
      if (std::strcmp(e->name, name) == 0) {
        *address = e->address;
        return 0;
      }
    }
  }
  // The lock is not held during resolution, which may take long, so other objects can go on using
  // the cache and listeners.
  if (plat::NetResolveIPv4(name, address) != plat::NetStatus::kOk) return V5_E_TCP_HOSTNOTFOUND;
  std::lock_guard<std::mutex> hold(g_manager.lock);
  // A full cache is no failure: the address has already been stored for the caller.
  if (g_manager.hostCache.count >= V5_TCP_HOST_CACHE_LIMIT) return 0;
  auto* e = static_cast<V5HostCacheEntry*>(ItemArrayAppend(&g_manager.hostCache));
  if (!e) return V5_E_FAIL;
  std::memset(e, 0, sizeof *e);
  std::strcpy(e->name, name);  // fits: checked by V5TCPIsHostName
  e->address = *address;
  return 0;
}

// Turns a connect status into the component's own result; any status not named becomes V5_E_FAIL.
V5Result FromStatus(plat::NetStatus status) {
  switch (status) {
    case plat::NetStatus::kOk:
      return 0;
    case plat::NetStatus::kAddressNotAvailable:
    case plat::NetStatus::kNotFound:
      return V5_E_TCP_HOSTNOTFOUND;
    case plat::NetStatus::kNetDown:
      return V5_E_TCP_NETDOWN;
    case plat::NetStatus::kUnreachable:
      return V5_E_TCP_UNREACHABLE;
    case plat::NetStatus::kTimeout:
      return V5_E_TIMEOUT;
    case plat::NetStatus::kRefused:
      return V5_E_TCP_REFUSED;
    default:
      return V5_E_FAIL;
  }
}

// ---- TCP object ---------------------------------------------------------------------------

class CVxStdTCP final
    : public V5RefCounted<CVxStdTCP, V5Face<IVxTCP, IID_IVxTCP>, V5Face<IVxStream, IID_IVxStream>> {
 public:
  ~CVxStdTCP() {
    // The listener and socket go first, while this object still keeps the manager open.
    Drop();
    if (managerOpen_) ManagerClose();
  }
  V5Result Init() {
    V5Result r = ManagerOpen();
    // Remembered so that the destructor does not lower a count that a failed open never raised.
    managerOpen_ = r >= 0;
    return r;
  }

  V5Result SetOption(uint32_t id, int32_t value) override {
    switch (id) {
      case V5_TCP_PORT:
        // Keeps the low 16 bits, so 65559 becomes 23. A listener or connection already held stays
        // on its old port until the next listen or Connect.
        port_ = static_cast<uint16_t>(value & 0xFFFF);
        return 0;
      case V5_TCP_LISTEN:
        // Listening always starts from nothing, even on the same port. If this object held the
        // last reference, the old listening socket is closed and a new one opened.
        Drop();
        return value ? JoinListener() : 0;
      case V5_TCP_STAY_CLOSED:
        stayClosed_ = value;
        // Turning the option off also lifts an earlier closing, so the object can be used again.
        if (!value) closed_ = false;
        return 0;
      default:
        return V5_E_FAIL;
    }
  }

  V5Result GetOption(uint32_t id, int32_t* value) override {
    if (!value) return V5_E_FAIL;
    switch (id) {
      case V5_TCP_PORT:
        *value = port_;
        return 0;
      case V5_TCP_LISTEN:
        *value = listener_ ? 1 : 0;
        return 0;
      case V5_TCP_STAY_CLOSED:
        *value = stayClosed_;
        return 0;
      default:
        return V5_E_FAIL;
    }
  }

  V5Result Connect(const char* host) override {
    // Happens before the name is even checked, so a failed Connect still costs the object its old
    // listener or connection.
    Drop();
    uint32_t address = 0;
    V5Result r = LookUpHost(host, &address);
    if (r < 0) return r;
    return FromStatus(plat::NetConnect(address, port_, V5_TCP_CONNECT_TIMEOUT_MS, &socket_));
  }

  V5Result Read(void* buffer, uint32_t size, uint32_t* count) override {
    if (count) *count = 0;
    // Comes before the size test, so a read of 0 bytes can be used to accept a waiting client or
    // to learn that there is none.
    V5Result r = EnsureConnection();
    if (r < 0 || size == 0) return r;
    if (!buffer) return V5_E_FAIL;
    uint32_t got = 0;
    switch (plat::NetReceive(socket_, buffer, size, &got)) {
      case plat::NetStatus::kOk:
        if (count) *count = got;
        return 0;
      case plat::NetStatus::kClosed:
        // The socket is kept after the other side closes, so the listener is not asked for a new
        // client; only a reset makes way for one.
        return V5_E_TCP_CLOSED;
      case plat::NetStatus::kWouldBlock:
        // Nothing waiting is a success with count 0, which a synchronising stream on top takes as
        // a reason to wait and try again.
        return 0;
      case plat::NetStatus::kReset:
        return Reset();
      default:
        return V5_E_FAIL;
    }
  }

  V5Result Write(const void* buffer, uint32_t size, uint32_t* count) override {
    if (count) *count = 0;
    V5Result r = EnsureConnection();
    if (r < 0 || size == 0) return r;
    if (!buffer) return V5_E_FAIL;
    uint32_t sent = 0;
    switch (plat::NetSend(socket_, buffer, size, &sent)) {
      case plat::NetStatus::kOk:
        // May be less than the size asked; the caller has to send the remainder.
        if (count) *count = sent;
        return 0;
      case plat::NetStatus::kWouldBlock:
        return 0;  // no room now: nothing sent
      case plat::NetStatus::kReset:
        return Reset();
      default:
        return V5_E_FAIL;
    }
  }

  // A connection has no position, so helpers that seek, such as V5StreamToString, fail on it.
  V5Result Seek(int32_t, uint32_t, uint32_t*) override { return V5_E_FAIL; }

 private:
  void Drop() {
    if (listener_) listener_->Release();
    listener_ = nullptr;
    plat::NetClose(socket_);
    socket_ = plat::kNetNoSocket;
  }

  // Port 0 takes a free port, which the port option then reads.
  V5Result JoinListener() {
    // Looks for a listener to share only when a port is named; port 0 asks for a fresh one each
    // time. The caller has already dropped the old listener, so a non-null value here is the one
    // just found.
    if (port_ != 0) listener_ = V5TCPListener::Find(port_);
    if (listener_) return 0;
    V5TCPListener* l = nullptr;
    V5Result r = V5CreateComponent(nullptr, &l);
    if (r < 0) return r;
    r = l->Listen(port_);
    if (r < 0) {
      // This is the only reference, so releasing it ends the listener that could not be opened.
      l->Release();
      return r;
    }
    listener_ = l;
    // Stores the port actually taken, so that a listen on port 0 can be announced to clients and
    // shared by a later listen.
    port_ = l->GetPort();
    return 0;
  }

  V5Result EnsureConnection() {
    // Tested first, so that a closed object neither uses a socket nor accepts another client.
    if (stayClosed_ && closed_) return V5_E_TCP_CLOSED;
    if (socket_ != plat::kNetNoSocket) return 0;
    // Each call tries one accept until a client is there; V5_E_TCP_NOCONNECTION means none could
    // be taken. The accepted socket then serves all reads and writes, while the listener stays
    // held for the client after it.
    if (listener_) return listener_->Accept(&socket_);
    return V5_E_TCP_NOCONNECTION;
  }

  V5Result Reset() {
    plat::NetClose(socket_);
    socket_ = plat::kNetNoSocket;
    // Without the option, a listening object takes its next client on the following read or write;
    // with it, every later read and write reports V5_E_TCP_CLOSED, even after a new Connect.
    if (stayClosed_) closed_ = true;
    return V5_E_TCP_NOCONNECTION;
  }

  int32_t stayClosed_ = 0;
  bool closed_ = false;
  // A counted reference, shared with other objects on the port and given back in Drop.
  V5TCPListener* listener_ = nullptr;
  plat::NetSocket socket_ = plat::kNetNoSocket;
  uint16_t port_ = V5_TCP_DEFAULT_PORT;
  bool managerOpen_ = false;
};

const V5ClassEntry kTCPClasses[] = {
    {&CLSID_VxStdTCP, 0, nullptr, 0, nullptr, V5Create<CVxStdTCP>, "Vexa - StandardTCP",
     "Vexa.StandardTCP.5.1", "Vexa.StandardTCP", nullptr},
};

}  // namespace

bool V5TCPIsHostName(const char* name) {
  if (!name || !*name) return false;
  size_t n = 0;
  for (const char* p = name; *p; ++p, ++n) {
    char c = *p;
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '.' || c == '_';
    // The 80th character is refused, so at most 79 pass and the terminator still fits an entry of
    // 80 bytes.
    if (!ok || n + 1 >= V5_TCP_HOST_NAME_SIZE) return false;
  }
  return true;
}

uint32_t V5TCPHostCacheCount() {
  std::lock_guard<std::mutex> hold(g_manager.lock);
  // While no object is open the cache is reported as empty without looking at the array.
  return g_manager.openCount ? g_manager.hostCache.count : 0;
}

uint32_t V5TCPListenerCount() { return V5TCPListener::Count(); }

V5Result V5StandardTCPGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out) {
  return V5GetClassObjectFromTable(kTCPClasses, classId, iid, out);
}

// Hands over the class table together with the function that serves class objects from that same
// table, so both describe the same classes.
V5Result V5RegisterStandardTCP(IVxCOM* registry) {
  return V5RegisterClassTable(kTCPClasses, V5StandardTCPGetClassObject, registry);
}
