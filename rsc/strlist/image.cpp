// The stored form of string lists read and built without a list: the alias
// lists and message lists use these directly on resource data.
#include <cstring>

#include "rsc/internal.h"
#include "rsc/rsc.h"
#include "rsc/strlist/strlist.h"

namespace rm {

using namespace strlist_detail;

namespace strlist_detail {

bool imageHeader(const uint8_t* image, uint32_t size, int32_t* infoCount, int32_t* count) {
  if (image == nullptr || size < 8) return false;
  *infoCount = readI32(image);
  *count = readI32(image + 4);
  return *infoCount >= 0 && *count >= 0;
}

bool imageRecordAt(const uint8_t* image, uint32_t size, uint64_t at, ImageRecord* out) {
  if (at + 4 > size) return false;
  int32_t n = readI32(image + at);
  if (n < 0) return false;
  uint64_t infoAt = at + 4;
  uint64_t lengthAt = infoAt + 4 * static_cast<uint64_t>(n);
  if (lengthAt + 4 > size) return false;
  int32_t length = readI32(image + lengthAt);
  if (length < 0) return false;
  uint64_t textAt = lengthAt + 4;
  if (textAt + static_cast<uint64_t>(length) > size) return false;
  if (length > 0 && image[textAt + length - 1] != 0) return false;
  out->n = n;
  out->infoAt = static_cast<uint32_t>(infoAt);
  out->length = length;
  out->textAt = static_cast<uint32_t>(textAt);
  out->next = textAt + roundUp4(static_cast<uint64_t>(length));
  return true;
}

const char* imageText(const uint8_t* image, const ImageRecord& r) {
  if (r.length == 0) return "";
  return reinterpret_cast<const char*>(image + r.textAt);
}

}  // namespace strlist_detail

int32_t strListImageHeader(int32_t* outInfoCount, int32_t* outCount, int32_t* outThird, const void* image,
                           uint32_t imageSize) {
  if (outInfoCount) *outInfoCount = 0;
  if (outCount) *outCount = 0;
  if (outThird) *outThird = 0;
  if (image == nullptr || imageSize < 8) return RM_ERR_FAILED;
  const uint8_t* p = static_cast<const uint8_t*>(image);
  if (outInfoCount) *outInfoCount = readI32(p);
  if (outCount) *outCount = readI32(p + 4);
  return 0;
}

int32_t strListImageEntry(const char** outText, int32_t* outInfo, int32_t infoCapacity, int32_t* outN,
                          const void* image, uint32_t imageSize, int32_t index) {
  if (outText) *outText = nullptr;
  if (outN) *outN = 0;
  const uint8_t* p = static_cast<const uint8_t*>(image);
  int32_t infoCount = 0, count = 0;
  if (!imageHeader(p, imageSize, &infoCount, &count)) return RM_ERR_FAILED;
  if (index < 0 || index >= count) return RM_ERR_FAILED;
  ImageRecord r{};
  uint64_t at = 8;
  for (int32_t i = 0; i <= index; ++i) {
    if (!imageRecordAt(p, imageSize, at, &r)) return RM_ERR_FAILED;
    at = r.next;
  }
  if (outText) *outText = imageText(p, r);
  if (outInfo && infoCapacity > 0) {
    int32_t copy = r.n < infoCapacity ? r.n : infoCapacity;
    for (int32_t k = 0; k < copy; ++k) outInfo[k] = readI32(p + r.infoAt + 4 * k);
  }
  if (outN) *outN = r.n;
  return 0;
}

int32_t strListImageAppend(void** image, uint32_t* size, const char* text, const int32_t* info, int32_t n) {
  if (image == nullptr || size == nullptr || n < 0) return RM_ERR_FAILED;
  uint64_t length = text ? std::strlen(text) + 1 : 0;
  uint64_t recordSize = roundUp4(length) + 4 * static_cast<uint64_t>(n) + 8;
  bool fresh = *image == nullptr || *size == 0;
  if (!fresh && *size < 8) return RM_ERR_FAILED;  // not an image
  uint64_t at = fresh ? 8 : *size;
  uint64_t newSize = at + recordSize;
  if (newSize > 0x7FFFFFFF) return RM_ERR_FAILED;
  void* block = *image == nullptr ? blockAllocZero(static_cast<uint32_t>(newSize), 0)
                                  : blockRealloc(*image, static_cast<uint32_t>(newSize));
  if (block == nullptr) return RM_ERR_FAILED;
  uint8_t* p = static_cast<uint8_t*>(block);
  if (fresh) {
    writeI32(p, n);
    writeI32(p + 4, 1);
  } else {
    putLE32(p + 4, getLE32(p + 4) + 1);
  }
  uint8_t* r = p + at;
  writeI32(r, n);
  r += 4;
  for (int32_t k = 0; k < n; ++k, r += 4) writeI32(r, info ? info[k] : 0);
  writeI32(r, static_cast<int32_t>(length));
  r += 4;
  if (length > 0) std::memcpy(r, text, length);
  std::memset(r + length, 0, roundUp4(length) - length);
  *image = block;
  *size = static_cast<uint32_t>(newSize);
  return 0;
}

int32_t strListImageForEach(const void* image, uint32_t imageSize, StrListImageVisit function, Owner* owner,
                            void* extra) {
  (void)owner;  // the allocator takes no owner
  if (function == nullptr) return RM_ERR_BAD_ARGUMENT;
  const uint8_t* p = static_cast<const uint8_t*>(image);
  int32_t infoCount = 0, count = 0;
  if (!imageHeader(p, imageSize, &infoCount, &count)) return RM_ERR_FAILED;

  // Check every record before the first call, so a damaged image is refused
  // as a whole instead of half-processed.
  int32_t maxN = 0;
  uint64_t at = 8;
  ImageRecord r{};
  for (int32_t i = 0; i < count; ++i) {
    if (!imageRecordAt(p, imageSize, at, &r)) return RM_ERR_FAILED;
    if (r.n > maxN) maxN = r.n;
    at = r.next;
  }

  // The info words are handed over in native order and aligned, from a
  // scratch copy, whatever the host byte order.
  int32_t* scratch = nullptr;
  if (maxN > 0) {
    scratch = static_cast<int32_t*>(blockAlloc(static_cast<uint32_t>(maxN) * 4, 0));
    if (scratch == nullptr) return RM_ERR_FAILED;
  }
  int32_t result = 0;
  at = 8;
  for (int32_t i = 0; i < count && result == 0; ++i) {
    imageRecordAt(p, imageSize, at, &r);
    for (int32_t k = 0; k < r.n; ++k) scratch[k] = readI32(p + r.infoAt + 4 * k);
    result = function(imageText(p, r), r.n > 0 ? scratch : nullptr, r.n, extra);
    at = r.next;
  }
  if (scratch) blockFree(scratch, 1);
  return result;
}

int32_t strListImageForEach(const void* image, uint32_t imageSize, StrListImageVisit function, void* extra) {
  return strListImageForEach(image, imageSize, function, currentOwnerForLists(), extra);
}

}  // namespace rm
