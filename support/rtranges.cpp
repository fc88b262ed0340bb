// The range tests of the run-time configuration, and the configuration itself.
#include "support/support.h"

#include <cstdint>

// Answers whether a byte may stand at a given position of a multi-byte character by looking up
// that position's range list in the shared configuration, which starts out empty and so matches
// nothing.
RuntimeConfig runtimeConfig = {};

int32_t valueInRanges(int32_t count, const ByteRange* ranges, uint32_t value) {
  if (!ranges) return 0;
  for (int32_t i = 0; i < count; ++i)
    if (ranges[i].low <= value && value <= ranges[i].high) return 1;
  return 0;
}

int32_t isByteAtPosition(uint32_t byte, int32_t position) {
  if (position < 0 || position >= runtimeConfig.bytePositionCount) return 0;
  if (!runtimeConfig.positionRanges) return 0;
  const ByteRangeList& list = runtimeConfig.positionRanges[position];
  return valueInRanges(list.count, list.ranges, byte);
}

void* alignUp(const void* pointer, int32_t alignment) {
  uintptr_t p = reinterpret_cast<uintptr_t>(pointer);
  // Other alignments leave the pointer as it is; with 4, address 13 becomes (13 + 3) & ~3 = 16.
  if (alignment == 2 || alignment == 4 || alignment == 8)
    p = (p + static_cast<uintptr_t>(alignment) - 1) & ~(static_cast<uintptr_t>(alignment) - 1);
  return reinterpret_cast<void*>(p);
}
