// The run-time configuration parser: fills runtimeConfig from the bytes of
// an 'rtCf' resource.  Every count and length in the resource is checked
// against its size; a resource that does not hold what its counts claim is
// refused as a whole, so the configuration is either read in full or left
// empty (single-byte text).
#include <cstdlib>
#include <cstring>

#include "support/support.h"

namespace {

// Reads 32-bit little-endian words from the resource, never past its end.
class Cursor {
 public:
  Cursor(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  size_t offset() const { return offset_; }
  bool atEnd() const { return offset_ >= size_; }
  size_t left() const { return offset_ < size_ ? size_ - offset_ : 0; }
  bool word(uint32_t* out) {
    if (left() < 4) return false;
    *out = getLE32(data_ + offset_);
    offset_ += 4;
    return true;
  }
  bool skip(size_t n) {
    if (left() < n) return false;
    offset_ += n;
    return true;
  }
  // Padding runs to the next offset that is a multiple of 4 from the start
  // of the resource (the same as alignUp on the malloc'ed copy).
  void alignTo4() { offset_ = (offset_ + 3) & ~static_cast<size_t>(3); }
  const uint8_t* here() const { return data_ + offset_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t offset_ = 0;
};

int32_t signedWord(uint32_t w) { return static_cast<int32_t>(w); }

// One range list: int32 n, then n (low, high) pairs.
bool readRangeList(Cursor& c, ByteRangeList* list) {
  list->count = 0;
  list->ranges = nullptr;
  uint32_t n = 0;
  if (!c.word(&n) || signedWord(n) < 0) return false;
  if (n == 0) return true;
  if (c.left() / 8 < n) return false;  // more pairs than the resource holds
  auto* ranges = static_cast<ByteRange*>(std::calloc(n, sizeof(ByteRange)));
  if (!ranges) return false;
  for (uint32_t i = 0; i < n; ++i) {
    c.word(&ranges[i].low);
    c.word(&ranges[i].high);
  }
  list->count = signedWord(n);
  list->ranges = ranges;
  return true;
}

bool readClass(Cursor& c, CharClass* cls) {
  uint32_t length = 0;
  if (!c.word(&length) || signedWord(length) < 0 || c.left() < length) return false;
  if (length > 1) {
    // The member string must end within its bytes.
    const void* nul = std::memchr(c.here(), 0, length);
    if (!nul) return false;
    cls->members = static_cast<char*>(std::malloc(length));
    if (!cls->members) return false;
    std::memcpy(cls->members, c.here(), length);
  }
  c.skip(length);
  c.alignTo4();
  return readRangeList(c, &cls->includeRanges) && readRangeList(c, &cls->excludeRanges);
}

}  // namespace

bool parseRuntimeConfigData(const uint8_t* data, size_t size) {
  releaseRuntimeConfig();
  Cursor c(data, size);
  uint32_t w[8] = {};
  for (uint32_t& x : w)
    if (!c.word(&x)) return false;
  runtimeConfig.word0 = signedWord(w[0]);
  runtimeConfig.word4 = signedWord(w[4]);
  runtimeConfig.word5 = signedWord(w[5]);
  runtimeConfig.shiftJisToJis = signedWord(w[6]);
  int32_t count = signedWord(w[7]);
  if (w[1] == 0) count = 0;  // multi-byte support off: no position lists
  if (count < 0 || static_cast<size_t>(count) > c.left() / 4) {
    releaseRuntimeConfig();
    return false;
  }
  bool ok = true;
  if (count > 0) {
    runtimeConfig.positionRanges =
        static_cast<ByteRangeList*>(std::calloc(static_cast<size_t>(count), sizeof(ByteRangeList)));
    ok = runtimeConfig.positionRanges != nullptr;
    if (ok) runtimeConfig.bytePositionCount = count;
    for (int32_t i = 0; ok && i < count; ++i) ok = readRangeList(c, &runtimeConfig.positionRanges[i]);
  }
  if (ok && !c.atEnd())
    for (int i = 0; ok && i < CLASS_COUNT; ++i) ok = readClass(c, &runtimeConfig.classes[i]);
  if (!ok) releaseRuntimeConfig();
  return ok;
}

void releaseRuntimeConfig() {
  if (runtimeConfig.positionRanges) {
    for (int32_t i = 0; i < runtimeConfig.bytePositionCount; ++i) std::free(runtimeConfig.positionRanges[i].ranges);
    std::free(runtimeConfig.positionRanges);
  }
  runtimeConfig.positionRanges = nullptr;
  runtimeConfig.bytePositionCount = 0;
  for (CharClass& cls : runtimeConfig.classes) {
    std::free(cls.members);
    std::free(cls.includeRanges.ranges);
    std::free(cls.excludeRanges.ranges);
    cls = CharClass{};
  }
}
