// A buffer that grows by a fixed step, used to build stored lists.
#include <cstring>

#include "rsc/rsc.h"
#include "rsc/strlist/strlist.h"

namespace rm {

namespace {
constexpr uint64_t kMaxBuffer = 0x7FFFFFFF;

void dropBuffer(GrowBuffer* buffer) {
  if (buffer->data) blockFree(buffer->data, 1);
  buffer->data = nullptr;
  buffer->capacity = 0;
  buffer->used = 0;
}

// Grows to `capacity` bytes; on failure the buffer is emptied.
bool growTo(GrowBuffer* buffer, uint64_t capacity) {
  if (capacity > kMaxBuffer) {
    dropBuffer(buffer);
    return false;
  }
  uint32_t size = static_cast<uint32_t>(capacity);
  void* block = buffer->data ? blockRealloc(buffer->data, size) : blockAlloc(size, 0);
  if (block == nullptr) {
    dropBuffer(buffer);
    return false;
  }
  buffer->data = static_cast<uint8_t*>(block);
  buffer->capacity = size;
  return true;
}
}  // namespace

void growBuffer(GrowBuffer* buffer, uint32_t step) {
  if (buffer == nullptr) return;
  growTo(buffer, static_cast<uint64_t>(buffer->capacity) + step);
}

int32_t appendToBuffer(GrowBuffer* buffer, const void* bytes, uint32_t length, uint32_t step) {
  if (buffer == nullptr) return RM_ERR_BAD_ARGUMENT;
  if (buffer->data == nullptr) {
    buffer->capacity = 0;
    buffer->used = 0;
  }
  uint64_t needed = static_cast<uint64_t>(buffer->used) + length;
  if (needed > buffer->capacity || buffer->data == nullptr) {
    uint64_t capacity = buffer->capacity;
    if (step == 0) {
      capacity = needed;  // a zero step would never make room
    } else {
      uint64_t missing = needed > capacity ? needed - capacity : 0;
      uint64_t steps = (missing + step - 1) / step;
      capacity += (steps == 0 ? 1 : steps) * step;
    }
    if (!growTo(buffer, capacity)) return RM_ERR_INSUFFICIENT_MEMORY;
  }
  if (length > 0) std::memcpy(buffer->data + buffer->used, bytes, length);
  buffer->used += length;
  return 0;
}

void freeBuffer(GrowBuffer* buffer) {
  if (buffer) dropBuffer(buffer);
}

}  // namespace rm
