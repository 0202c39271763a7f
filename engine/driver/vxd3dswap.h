// The texture swap file: a temporary file, unlinked as soon as it is open, to which the
// pixel rows of textures without a system copy are appended when they load, so that a lost
// video texture can be filled again. Blocks are appended at the end, and the file is cut
// back whenever the newest block is released. The file lives in the program's folder when
// that is writable, else in the game's writable folder ($BRX2_HOME, $XDG_DATA_HOME/brx2 or
// ~/.local/share/brx2).
#pragma once
#include <cstdint>
#include <string>

constexpr uint32_t vxD3D_SWAP_TAG = 0x46425441;  // "ATBF"

struct VxD3dSwapBlock {
  uint64_t offset, size;
  VxD3dSwapBlock* newer;
  VxD3dSwapBlock* older;
};

enum : uint32_t { vxD3DSWAP_IDLE = 0, vxD3DSWAP_READING = 1, vxD3DSWAP_WRITING = 2 };

struct VxD3dSwapFile {
  uint32_t tag;
  int fd;
  uint32_t pageSize;
  uint32_t writeOk;
  uint64_t start;
  uint64_t count;
  uint32_t state;
  VxD3dSwapBlock* newest;
};

// Opens the file; null (reported) when no folder takes it or memory runs out.
VxD3dSwapFile* VxD3dSwapOpen();
// Closes (and so deletes) the file and frees the record.
void VxD3dSwapClose(VxD3dSwapFile* file);

// Writing a block: begin, rows, end. End answers 1 and links the block when every row was
// written; otherwise the file is cut back to where the block began, and 0.
void VxD3dSwapBeginWrite(VxD3dSwapFile* file);
void VxD3dSwapWrite(VxD3dSwapFile* file, const void* row, uint32_t size);
uint32_t VxD3dSwapEndWrite(VxD3dSwapFile* file, VxD3dSwapBlock* block);
// Reading a block: begin, then rows in the order they were written; a read past the block
// or a short read answers 0.
void VxD3dSwapBeginRead(VxD3dSwapFile* file, const VxD3dSwapBlock* block);
uint32_t VxD3dSwapRead(VxD3dSwapFile* file, void* row, uint32_t size);
void VxD3dSwapEndRead(VxD3dSwapFile* file);
// Unlinks the block; the newest one cuts the file back to the end of the block before it.
void VxD3dSwapRelease(VxD3dSwapFile* file, VxD3dSwapBlock* block);
// The file's size now.
uint64_t VxD3dSwapFileSize(const VxD3dSwapFile* file);

// Test hooks: the folder (a system path; empty restores the rule above), and the n-th
// write from now fails (0: none).
void VxD3dSwapSetFolder(const std::string& systemFolder);
void VxD3dSwapInjectWriteFailure(uint32_t nth);
