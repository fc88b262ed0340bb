// Tagged memory blocks: a hidden header in front of the caller's bytes holds
// the requested size and the resourceLink word that ties a loaded resource's
// data to its record.  The header is one pointer plus the 32-bit size; the
// data always start on a multiple of 8, and when that leaves a gap the word
// just before the data is ALIGN_MARKER, which a size word can never be.
#include <cstdlib>
#include <cstring>

#include "rsc/internal.h"
#include "rsc/rsc.h"

namespace rm {

namespace {

constexpr uint32_t ALIGN_MARKER = 0xFFFFFFFFu;
constexpr size_t kLinkBytes = sizeof(void*);
constexpr size_t kHeaderBytes = kLinkBytes + 4;  // resourceLink + size
// Largest request: keeps blockBytes (a signed 32-bit count) meaningful and
// the size word away from the marker value.
constexpr uint32_t kMaxBlock = 0x7FFFFF00u;

int32_t gFailCountdown = -1;

bool allocationRefused() {
  if (gFailCountdown < 0) return false;
  if (gFailCountdown == 0) return true;
  --gFailCountdown;
  return false;
}

uint32_t readSize(const unsigned char* header) {
  uint32_t v;
  std::memcpy(&v, header + kLinkBytes, 4);
  return v;
}

}  // namespace

void blockInjectFailure(int32_t allocations) { gFailCountdown = allocations < 0 ? -1 : allocations; }

void* blockAlloc(uint32_t size, uint32_t /*tag*/) {
  if (size > kMaxBlock || allocationRefused()) return nullptr;
  unsigned char* base = static_cast<unsigned char*>(std::malloc(size + kHeaderBytes + 8));
  if (!base) return nullptr;
  void* link = nullptr;
  std::memcpy(base, &link, kLinkBytes);
  std::memcpy(base + kLinkBytes, &size, 4);
  uintptr_t first = reinterpret_cast<uintptr_t>(base) + kHeaderBytes;
  unsigned char* data = base + kHeaderBytes;
  if (first % 8 != 0) {
    data = base + kHeaderBytes + (8 - first % 8);
    // Heap addresses are multiples of 4 at least, so the gap is one word.
    std::memcpy(data - 4, &ALIGN_MARKER, 4);
  }
  stats().blockBytes += int32_t(size);
  return data;
}

void* blockAllocZero(uint32_t size, uint32_t tag) {
  void* p = blockAlloc(size, tag);
  if (p && size) std::memset(p, 0, size);
  return p;
}

void* blockAllocArray(uint32_t count, uint32_t elementSize) {
  uint64_t total = uint64_t(count) * elementSize;
  if (total > kMaxBlock) return nullptr;
  return blockAllocZero(uint32_t(total), 0);
}

void** blockHeader(void* data) {
  unsigned char* d = static_cast<unsigned char*>(data);
  uint32_t word;
  std::memcpy(&word, d - 4, 4);
  size_t back = word == ALIGN_MARKER ? kHeaderBytes + 4 : kHeaderBytes;
  return reinterpret_cast<void**>(d - back);
}

uint32_t blockSize(const void* data) {
  return readSize(reinterpret_cast<const unsigned char*>(blockHeader(const_cast<void*>(data))));
}

void* blockRealloc(void* data, uint32_t newSize) {
  if (!data) return blockAlloc(newSize, 0);
  void* fresh = blockAlloc(newSize, 0);
  if (!fresh) return nullptr;
  uint32_t oldSize = blockSize(data);
  *blockHeader(fresh) = *blockHeader(data);
  uint32_t keep = oldSize < newSize ? oldSize : newSize;
  if (keep) std::memcpy(fresh, data, keep);
  if (newSize > oldSize) std::memset(static_cast<unsigned char*>(fresh) + oldSize, 0, newSize - oldSize);
  blockFree(data, 1);
  return fresh;
}

int32_t blockFree(void* data, int32_t hasHeader) {
  if (!data) return 0;
  if (!hasHeader) {
    std::free(data);
    return 0;
  }
  void** header = blockHeader(data);
  stats().blockBytes -= int32_t(readSize(reinterpret_cast<unsigned char*>(header)));
  *header = nullptr;
  std::free(header);
  return 0;
}

void* memAlloc(uint32_t size) { return blockAlloc(size, 0); }
void* memAllocZero(uint32_t count, uint32_t size) { return blockAllocArray(count, size); }
void* memRealloc(void* data, uint32_t newSize) { return blockRealloc(data, newSize); }
int32_t memFree(void* data) { return blockFree(data, 1); }

}  // namespace rm
