/*
 * Pixel rows are appended to a scratch file as blocks and read back from it later. The file record
 * carries one transfer at a time: Begin sets the position and the state, Write or Read moves
 * along, and End returns to idle, so reads and writes must not be interleaved. Finished blocks
 * form a doubly linked list through records the caller owns, and its newest end decides where the
 * file may be cut.
 */
#include "engine/driver/vxd3dswap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/driver/vxd3derror.h"
#include "engine/driver/vxd3dlinmem.h"
#include "platform/files.h"
#include "platform/system.h"

// The swap file needs a file that can be cut back, which the engine's file layer does not
// offer; it is the driver's private scratch file, so it talks to the system directly.

namespace {

std::string g_folder;  // test override
uint32_t g_failWrite = 0;

bool Writable(const std::string& folder) {
  struct stat st;
  // Creating a file in a folder takes both write and search permission on it.
  return !folder.empty() && stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         access(folder.c_str(), W_OK | X_OK) == 0;
}

std::string SwapFolder() {
  if (!g_folder.empty()) return g_folder;
  if (!plat::HomeIsSet()) {
    std::string program = plat::EngineToSystemPath(plat::ProgramFolder());
    if (Writable(program)) return program;
  }
  return plat::WritableFolder(true);
}

// A new file of our name pattern, unlinked at once so that it goes when it is closed.
int CreateUnlinked(const std::string& folder) {
  if (!Writable(folder)) return -1;
  // Starting from the process number lets several running copies usually begin at different names:
  // process 70000 first tries ~dr1170.tmp.
  const uint32_t first = uint32_t(getpid()) & 0xFFFF;
  for (uint32_t i = 0; i < 0x10000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "~dr%04X.tmp", (first + i) & 0xFFFF);
    std::string path = folder + "/" + name;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      unlink(path.c_str());
      return fd;
    }
    // A taken name leads to the next one; another error would meet the other names as well, so the
    // search ends.
    if (errno != EEXIST) return -1;
  }
  return -1;
}

bool WriteAll(int fd, const uint8_t* p, size_t n, off_t at) {
  while (n > 0) {
    ssize_t w = pwrite(fd, p, n, at);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
    at += w;
  }
  return true;
}

bool ReadAll(int fd, uint8_t* p, size_t n, off_t at) {
  while (n > 0) {
    ssize_t r = pread(fd, p, n, at);
    if (r < 0 && errno == EINTR) continue;
    // Zero means the end of the file, which counts as failure because the caller needs the full
    // length.
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
    at += r;
  }
  return true;
}

void CutTo(VxD3dSwapFile* f, uint64_t size) {
  if (ftruncate(f->fd, off_t(size)) != 0) VxD3dReportError(vxD3DERR_GENERIC, nullptr, 0);
}

}  // namespace

VxD3dSwapFile* VxD3dSwapOpen() {
  auto* f = static_cast<VxD3dSwapFile*>(VxD3dLinearAlloc(sizeof(VxD3dSwapFile)));
  if (!f) {
    VxD3dReportError(vxD3DERR_OUT_OF_MEMORY, nullptr, 0);
    return nullptr;
  }
  std::memset(f, 0, sizeof *f);
  f->tag = vxD3D_SWAP_TAG;
  long page = sysconf(_SC_PAGESIZE);
  f->pageSize = page > 0 ? uint32_t(page) : 4096;
  f->fd = CreateUnlinked(SwapFolder());
  if (f->fd < 0) {
    VxD3dReportError(vxD3DERR_GENERIC, nullptr, 0);
    VxD3dLinearFree(f);
    return nullptr;
  }
  return f;
}

void VxD3dSwapClose(VxD3dSwapFile* f) {
  if (!f) return;
  if (f->fd >= 0) close(f->fd);
  f->tag = 0;
  VxD3dLinearFree(f);
}

uint64_t VxD3dSwapFileSize(const VxD3dSwapFile* f) {
  struct stat st;
  if (!f || fstat(f->fd, &st) != 0) return 0;
  return uint64_t(st.st_size);
}

void VxD3dSwapBeginWrite(VxD3dSwapFile* f) {
  f->start = VxD3dSwapFileSize(f);
  f->count = 0;
  f->state = vxD3DSWAP_WRITING;
  f->writeOk = 1;
}

void VxD3dSwapWrite(VxD3dSwapFile* f, const void* row, uint32_t size) {
  // After one failed row the rest are skipped, and the caller learns of it from EndWrite.
  if (f->state != vxD3DSWAP_WRITING || !f->writeOk) return;
  bool ok = true;
  if (g_failWrite > 0 && --g_failWrite == 0) ok = false;
  if (ok) ok = WriteAll(f->fd, static_cast<const uint8_t*>(row), size, off_t(f->start + f->count));
  if (!ok) {
    f->writeOk = 0;
    return;
  }
  f->count += size;
}

uint32_t VxD3dSwapEndWrite(VxD3dSwapFile* f, VxD3dSwapBlock* block) {
  f->state = vxD3DSWAP_IDLE;
  if (!f->writeOk) {
    CutTo(f, f->start);
    return 0;
  }
  block->offset = f->start;
  block->size = f->count;
  block->newer = nullptr;
  // The list keeps the caller's pointer, so the block must stay at its address until it is
  // released.
  block->older = f->newest;
  if (f->newest) f->newest->newer = block;
  f->newest = block;
  CutTo(f, f->start + f->count);
  return 1;
}

void VxD3dSwapBeginRead(VxD3dSwapFile* f, const VxD3dSwapBlock* block) {
  f->start = block->offset;
  f->count = block->size;
  f->state = vxD3DSWAP_READING;
}

uint32_t VxD3dSwapRead(VxD3dSwapFile* f, void* row, uint32_t size) {
  // While reading, count holds the bytes left in the block and start the next position.
  if (f->state != vxD3DSWAP_READING || size > f->count) return 0;
  if (!ReadAll(f->fd, static_cast<uint8_t*>(row), size, off_t(f->start))) return 0;
  f->start += size;
  f->count -= size;
  return 1;
}

void VxD3dSwapEndRead(VxD3dSwapFile* f) { f->state = vxD3DSWAP_IDLE; }

void VxD3dSwapRelease(VxD3dSwapFile* f, VxD3dSwapBlock* b) {
  const bool newest = f->newest == b;
  if (b->newer) b->newer->older = b->older;
  if (b->older) b->older->newer = b->newer;
  if (newest) f->newest = b->older;
  b->newer = b->older = nullptr;
  // Releasing an older block leaves a gap that goes later. With A at 0-99 and B at 100-149,
  // releasing A keeps 150 bytes; releasing B then finds no older block and cuts the file to 0.
  if (newest) CutTo(f, f->newest ? f->newest->offset + f->newest->size : 0);
}

void VxD3dSwapSetFolder(const std::string& folder) { g_folder = folder; }
void VxD3dSwapInjectWriteFailure(uint32_t nth) { g_failWrite = nth; }
