/*
 * Tests the block allocator: where the header sits in front of the data, zero filling, resizing,
 * the count of live bytes, and what happens when memory is refused. The checks go through
 * pointers: a block is allocated, its header is found back from the data pointer, and size and
 * link are compared. The byte count belongs to statistics shared by the whole process, so tests
 * read it first and compare differences, and a block left unfreed would disturb that arithmetic.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "rsc/rsc.h"

using namespace rm;

namespace {

int32_t bytes() { return getStatistics()->blockBytes; }

uint32_t wordBefore(void* data) {
  uint32_t w;
  std::memcpy(&w, static_cast<char*>(data) - 4, 4);
  return w;
}

TEST(rscBlocks, DataIsEightAlignedAndHeaderFoundFromData) {
  for (uint32_t size : {0u, 1u, 7u, 8u, 13u, 100u, 4096u}) {
    void* p = blockAlloc(size, TAG_RMRD);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u) << size;
    void** h = blockHeader(p);
    // Either the size word sits just before the data, or the marker does and
    // the header starts one word further back.
    size_t back = static_cast<char*>(p) - reinterpret_cast<char*>(h);
    // With 8-byte pointers the link and size word take 12 bytes. A header at address 16 would put
    // the data at 28, so a marker fills 28 to 31 and the data start at 32, 16 bytes back. A header
    // at 20 needs no marker: 20 + 12 is already 32.
    if (wordBefore(p) == 0xFFFFFFFFu) {
      EXPECT_EQ(back, sizeof(void*) + 8);
    } else {
      EXPECT_EQ(back, sizeof(void*) + 4);
      EXPECT_EQ(wordBefore(p), size);
    }
    uint32_t sizeWord;
    std::memcpy(&sizeWord, reinterpret_cast<char*>(h) + sizeof(void*), 4);
    EXPECT_EQ(sizeWord, size);
    EXPECT_EQ(blockSize(p), size);
    EXPECT_EQ(*h, nullptr) << "resourceLink starts at 0";
    blockFree(p, 1);
  }
}

TEST(rscBlocks, ZeroSizeBlockIsValidAndGrows) {
  int32_t before = bytes();
  void* p = blockAlloc(0, 0);
  ASSERT_NE(p, nullptr);
  // The count holds requested bytes without headers, so an empty block adds nothing and growing it
  // to 16 adds exactly 16.
  EXPECT_EQ(bytes(), before);
  void* q = blockRealloc(p, 16);
  ASSERT_NE(q, nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(static_cast<unsigned char*>(q)[i], 0);
  EXPECT_EQ(bytes(), before + 16);
  blockFree(q, 1);
  EXPECT_EQ(bytes(), before);
}

TEST(rscBlocks, AllocZeroAndArrayAreZeroed) {
  unsigned char* a = static_cast<unsigned char*>(blockAllocZero(33, 0));
  int32_t* b = static_cast<int32_t*>(blockAllocArray(5, 4));
  ASSERT_TRUE(a && b);
  for (int i = 0; i < 33; ++i) EXPECT_EQ(a[i], 0);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(b[i], 0);
  EXPECT_EQ(blockSize(b), 20u);
  blockFree(a, 1);
  blockFree(b, 1);
}

TEST(rscBlocks, ReallocKeepsBytesZeroFillsAndCarriesLink) {
  int marker = 0;
  struct Case {
    uint32_t from, to;
  } cases[] = {{10, 30}, {30, 10}, {8, 8}, {1, 1000}};
  for (const Case& c : cases) {
    unsigned char* p = static_cast<unsigned char*>(blockAlloc(c.from, TAG_RMRD));
    ASSERT_NE(p, nullptr);
    for (uint32_t i = 0; i < c.from; ++i) p[i] = uint8_t(i + 1);
    *blockHeader(p) = &marker;
    // Read after the allocation, so the difference shows the resize alone: +20 for 10 to 30, where
    // bytes 10 to 29 must be zero, and -20 for 30 to 10.
    int32_t before = bytes();
    unsigned char* q = static_cast<unsigned char*>(blockRealloc(p, c.to));
    ASSERT_NE(q, nullptr);
    EXPECT_NE(q, p) << "the block always moves";
    EXPECT_EQ(bytes(), before + int32_t(c.to) - int32_t(c.from));
    EXPECT_EQ(*blockHeader(q), &marker);
    for (uint32_t i = 0; i < c.to; ++i) EXPECT_EQ(q[i], i < c.from ? uint8_t(i + 1) : 0) << i;
    blockFree(q, 1);
  }
}

TEST(rscBlocks, ByteCountFollowsLiveBlocks) {
  int32_t before = bytes();
  void* a = blockAlloc(10, 0);
  void* b = blockAlloc(20, 0);
  a = blockRealloc(a, 30);
  blockFree(b, 1);
  // 10 + 20 live bytes become 50 when the first block grows to 30, and 30 once the second is
  // freed.
  EXPECT_EQ(bytes() - before, 30);
  blockFree(a, 1);
  EXPECT_EQ(bytes(), before);
}

TEST(rscBlocks, FreeWithoutHeaderLeavesCountAlone) {
  int32_t before = bytes();
  void* p = std::malloc(64);
  // The argument 0 goes with memory that carries no block header. These 64 bytes were never
  // counted, so nothing may be subtracted.
  EXPECT_EQ(blockFree(p, 0), 0);
  EXPECT_EQ(bytes(), before);
}

TEST(rscBlocks, FailedAllocationChangesNothing) {
  int32_t before = bytes();
  unsigned char* p = static_cast<unsigned char*>(blockAlloc(4, 0));
  std::memcpy(p, "abcd", 4);
  // The refusal holds for the three calls below until -1 ends it. The failed resize must leave the
  // old block with the caller, who still frees it.
  blockInjectFailure(0);
  EXPECT_EQ(blockAlloc(1, 0), nullptr);
  EXPECT_EQ(blockAllocZero(1, 0), nullptr);
  EXPECT_EQ(blockRealloc(p, 100), nullptr);
  blockInjectFailure(-1);
  EXPECT_EQ(std::memcmp(p, "abcd", 4), 0);
  EXPECT_EQ(blockSize(p), 4u);
  EXPECT_EQ(bytes(), before + 4);
  blockFree(p, 1);
  EXPECT_EQ(blockAlloc(0xFFFFFFFFu, 0), nullptr) << "a size that could read as the marker";
}

TEST(rscBlocks, ForwardingEntryPoints) {
  int32_t before = bytes();
  void* a = memAlloc(12);
  int32_t* b = static_cast<int32_t*>(memAllocZero(3, 4));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(b[2], 0);
  a = memRealloc(a, 24);
  // 24 bytes after the resize plus 3 * 4 for the array make 36.
  EXPECT_EQ(bytes(), before + 36);
  memFree(a);
  memFree(b);
  EXPECT_EQ(bytes(), before);
}

}  // namespace
