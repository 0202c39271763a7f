#include <cstring>
#include <string>
#include <vector>

#include "engine/core/vxstream.h"
#include "tests/core/file_fixture.h"

namespace {

using Streams = CoreFolder;

// Growth in 4096 steps and the hand-over of the memory at close.
TEST_F(Streams, MemoryGrowsInStepsAndHandsOver) {
  VxStream* s = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_WRITE, nullptr);
  ASSERT_NE(s, nullptr);
  std::vector<char> bytes(5000, 'b');
  ASSERT_EQ(VxStreamWrite(s, "0123456789", 10), 1);
  EXPECT_EQ(s->capacity, 4096u);
  ASSERT_EQ(VxStreamWrite(s, bytes.data(), 5000), 1);
  EXPECT_EQ(s->capacity, 8192u);
  ASSERT_EQ(VxStreamWrite(s, bytes.data(), 3182), 1);  // exactly full
  EXPECT_EQ(s->capacity, 8192u);
  ASSERT_EQ(VxStreamWrite(s, "z", 1), 1);
  EXPECT_EQ(s->capacity, 12288u);
  EXPECT_EQ(VxStreamWrite(s, nullptr, 0), 1);
  // Writing inside the data overwrites and keeps the length.
  ASSERT_EQ(VxStreamSeek(s, 2, 0), 1);
  ASSERT_EQ(VxStreamWrite(s, "AB", 2), 1);
  EXPECT_EQ(s->length, 8193u);
  ASSERT_EQ(VxStreamSeek(s, 0, 2), 1);
  VxStreamMemory out{};
  EXPECT_EQ(VxStreamClose(s, &out), 1);
  ASSERT_NE(out.data, nullptr);
  EXPECT_EQ(out.length, 8193u);
  EXPECT_EQ(std::string(static_cast<char*>(out.data), 10), "01AB456789");
  VxMemFree(out.data);

  // Growth that the heap refuses fails the write and keeps what was there.
  s = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_WRITE, nullptr);
  ASSERT_EQ(VxStreamWrite(s, "abc", 3), 1);
  VxMemInjectFailure(1);
  EXPECT_EQ(VxStreamWrite(s, bytes.data(), 5000), 0);
  VxMemInjectFailure(0);
  EXPECT_EQ(s->length, 3u);
  VxStreamClose(s, nullptr);  // frees its memory (the fixture checks that nothing is left)
}

TEST_F(Streams, MemoryReadsSeeksAndAccess) {
  char block[50];
  for (int i = 0; i < 50; ++i) block[i] = char('A' + i % 26);
  VxStreamMemory m{block, 50};
  VxStream* s = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_READ, &m);
  ASSERT_NE(s, nullptr);
  // Seeks clamp into [0, length]; origin 2 counts from the end like files do.
  struct Seek {
    int32_t offset, origin;
    uint32_t expect;
  } seeks[] = {{80, 0, 50}, {-5, 1, 45}, {-100, 1, 0}, {-10, 2, 40}, {10, 2, 50}, {7, 0, 7}};
  for (const Seek& k : seeks) {
    EXPECT_EQ(VxStreamSeek(s, k.offset, k.origin), 1);
    uint32_t p = 99;
    EXPECT_EQ(VxStreamTell(s, &p), 1);
    EXPECT_EQ(p, k.expect) << k.offset << "/" << k.origin;
  }
  EXPECT_EQ(VxStreamSeek(s, 1, 5), 0);
  // A read past the end copies what is left and still answers 1.
  ASSERT_EQ(VxStreamSeek(s, 10, 0), 1);
  char buf[100];
  memset(buf, '.', sizeof buf);
  EXPECT_EQ(VxStreamRead(s, buf, 100), 1);
  EXPECT_EQ(std::string(buf, 40), std::string(block + 10, 40));
  EXPECT_EQ(buf[40], '.');
  uint32_t p = 0;
  VxStreamTell(s, &p);
  EXPECT_EQ(p, 50u);
  // A read stream refuses writes and leaves the block alone.
  EXPECT_EQ(VxStreamWrite(s, "xx", 2), 0);
  EXPECT_EQ(block[0], 'A');
  char name[vxPATH_MAX] = "junk";
  EXPECT_EQ(VxStreamGetName(s, name), 1);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(VxStreamClose(s, nullptr), 1);

  // A write stream refuses reads and leaves the buffer untouched.
  s = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_WRITE, nullptr);
  VxStreamWrite(s, "data", 4);
  VxStreamSeek(s, 0, 0);
  memset(buf, '.', sizeof buf);
  EXPECT_EQ(VxStreamRead(s, buf, 4), 0);
  EXPECT_EQ(buf[0], '.');
  VxStreamClose(s, nullptr);

  EXPECT_EQ(VxStreamOpen(3, vxSTREAM_READ, &m), nullptr);
  EXPECT_EQ(VxStreamOpen(vxSTREAM_MEMORY, 4, &m), nullptr);
  EXPECT_EQ(VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_READ, nullptr), nullptr);
}

// A caller's block is never reallocated or freed by the stream: growing moves into a copy.
TEST_F(Streams, CallersBlockStaysTheCallers) {
  char block[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  VxStreamMemory m{block, 8};
  VxStream* s = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_APPEND, &m);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(VxStreamWrite(s, "IJ", 2), 1);
  EXPECT_EQ(s->capacity, 4096u + 8u);
  VxStreamMemory out{};
  VxStreamClose(s, &out);
  ASSERT_NE(out.data, static_cast<void*>(block));
  EXPECT_EQ(out.length, 10u);
  EXPECT_EQ(std::string(static_cast<char*>(out.data), 10), "abcdefghIJ");
  EXPECT_EQ(std::string(block, 8), "abcdefgh");
  VxMemFree(out.data);

  // Read and write in place; growth copies; close without a record frees only the copy.
  s = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_READWRITE, &m);
  ASSERT_EQ(VxStreamWrite(s, "AB", 2), 1);
  EXPECT_EQ(std::string(block, 2), "AB");
  char two[2];
  ASSERT_EQ(VxStreamRead(s, two, 2), 1);
  EXPECT_EQ(std::string(two, 2), "cd");
  ASSERT_EQ(VxStreamSeek(s, 0, 2), 1);
  ASSERT_EQ(VxStreamWrite(s, "XYZ", 3), 1);
  EXPECT_EQ(std::string(block, 8), "ABcdefgh");
  VxStreamClose(s, nullptr);

  // Not grown: the record hands back the caller's own block.
  s = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_READWRITE, &m);
  VxStreamSeek(s, 3, 0);
  VxStreamClose(s, &out);
  EXPECT_EQ(out.data, static_cast<void*>(block));
  EXPECT_EQ(out.length, 3u);
}

TEST_F(Streams, FileStreams) {
  MakeDir("DATA");
  ASSERT_EQ(VxPathAdd("DATA", vxPATH_APPEND_LAST), 1);
  // Access 1 creates the name as given.
  VxStream* s = VxStreamOpen(vxSTREAM_FILENAME, vxSTREAM_WRITE, (void*)"DATA\\f.bin");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(VxStreamWrite(s, "hello", 5), 1);
  char none[1] = {0};
  EXPECT_EQ(VxStreamRead(s, none, 1), 0);
  char name[vxPATH_MAX];
  VxStreamGetName(s, name);
  EXPECT_STREQ(name, "DATA\\f.bin");
  VxStreamClose(s, nullptr);
  // Append writes after what is there.
  s = VxStreamOpen(vxSTREAM_FILENAME, vxSTREAM_APPEND, (void*)"data\\F.BIN");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->filePosition, 5);
  ASSERT_EQ(VxStreamWrite(s, " world", 6), 1);
  VxStreamClose(s, nullptr);
  EXPECT_EQ(ReadDisk("DATA/f.bin"), "hello world");
  // Access 0 finds the name through the search folders.
  s = VxStreamOpen(vxSTREAM_FILENAME, vxSTREAM_READ, (void*)"f.bin");
  ASSERT_NE(s, nullptr);
  char buf[16] = {};
  ASSERT_EQ(VxStreamSeek(s, 6, 0), 1);
  EXPECT_EQ(VxStreamRead(s, buf, 5), 1);
  EXPECT_EQ(std::string(buf, 5), "world");
  uint32_t p = 0;
  EXPECT_EQ(VxStreamTell(s, &p), 1);
  EXPECT_EQ(p, 11u);
  EXPECT_EQ(VxStreamRead(s, buf, 1), 0);  // short
  EXPECT_EQ(VxStreamWrite(s, "x", 1), 0);
  ASSERT_EQ(VxStreamSeek(s, -5, 2), 1);
  EXPECT_EQ(s->filePosition, 6);
  EXPECT_EQ(VxStreamSeek(s, 0, 9), 0);
  VxStreamClose(s, nullptr);
  // Kind 0 works on the caller's file and closes it.
  VxFile* f = VxFileOpen("DATA\\f.bin", vxFILE_READWRITE);
  ASSERT_NE(f, nullptr);
  s = VxStreamOpen(vxSTREAM_FILE, vxSTREAM_READWRITE, f);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(VxStreamRead(s, buf, 5), 1);
  EXPECT_EQ(std::string(buf, 5), "hello");
  VxStreamGetName(s, name);
  EXPECT_STREQ(name, "");
  VxStreamClose(s, nullptr);
  EXPECT_EQ(VxFileGetCount(), 0);
  // A file that cannot be opened gives null and keeps no record.
  EXPECT_EQ(VxStreamOpen(vxSTREAM_FILENAME, vxSTREAM_READ, (void*)"missing.bin"), nullptr);
  std::string longName(300, 'n');
  EXPECT_EQ(VxStreamOpen(vxSTREAM_FILENAME, vxSTREAM_WRITE, longName.data()), nullptr);
  VxPathRemoveAll();
}

}  // namespace
