// String lists as resources: saving a list in its stored form through the
// manager's add operation, replacing it, and loading it back.
#include <cstring>

#include "rsc/directory/directory.h"
#include "rsc/internal.h"
#include "rsc/rsc.h"
#include "rsc/strlist/strlist.h"

namespace rm {

using namespace strlist_detail;

namespace {
int32_t appendWord(GrowBuffer* buffer, int32_t value, uint32_t step) {
  uint8_t bytes[4];
  writeI32(bytes, value);
  return appendToBuffer(buffer, bytes, 4, step);
}

// Builds the stored form of a list; 0 or -116 (the buffer is then empty).
int32_t buildImage(const StringList* list, GrowBuffer* buffer) {
  uint64_t step = static_cast<uint64_t>(list->count) * (static_cast<uint64_t>(list->infoCount) + 5) * 4;
  if (step < 2048) step = 2048;
  if (step > 0x7FFFFFFF) return RM_ERR_INSUFFICIENT_MEMORY;
  uint32_t s = static_cast<uint32_t>(step);
  static const uint8_t zeros[4] = {0, 0, 0, 0};
  if (appendWord(buffer, list->infoCount, s) || appendWord(buffer, list->count, s)) return RM_ERR_INSUFFICIENT_MEMORY;
  for (int32_t i = 0; i < list->count; ++i) {
    const StringListEntry& e = list->entries[i];
    if (appendWord(buffer, list->infoCount, s)) return RM_ERR_INSUFFICIENT_MEMORY;
    for (int32_t k = 0; k < list->infoCount; ++k)
      if (appendWord(buffer, e.info[k], s)) return RM_ERR_INSUFFICIENT_MEMORY;
    size_t length = e.string ? std::strlen(e.string) + 1 : 1;
    if (length > 0x7FFFFFFF) return RM_ERR_INSUFFICIENT_MEMORY;
    if (appendWord(buffer, static_cast<int32_t>(length), s)) return RM_ERR_INSUFFICIENT_MEMORY;
    const void* text = e.string ? static_cast<const void*>(e.string) : zeros;
    if (appendToBuffer(buffer, text, static_cast<uint32_t>(length), s)) return RM_ERR_INSUFFICIENT_MEMORY;
    uint32_t pad = static_cast<uint32_t>(roundUp4(length) - length);
    if (pad && appendToBuffer(buffer, zeros, pad, s)) return RM_ERR_INSUFFICIENT_MEMORY;
  }
  return 0;
}

// Turns a stored image into a list; null with the manager's error variable
// set when the image is damaged or memory runs out.
StringList* parseImage(const uint8_t* image, uint32_t size, Owner* owner) {
  int32_t infoCount = 0, count = 0;
  if (!imageHeader(image, size, &infoCount, &count)) {
    setManagerError(RM_ERR_FILE);
    return nullptr;
  }
  // Every record takes at least 8 bytes.  The info blocks of a list are
  // bounded by the data too (a list writes infoCount words per record), so a
  // few damaged header words cannot ask for memory far beyond the data.
  uint64_t body = size - 8;
  uint64_t infoBytes = static_cast<uint64_t>(count) * static_cast<uint64_t>(infoCount) * 4;
  if (static_cast<uint64_t>(count) * 8 > body ||
      (count > 0 && (static_cast<uint64_t>(infoCount) * 4 > body || infoBytes > 4 * body + 65536))) {
    setManagerError(RM_ERR_FILE);
    return nullptr;
  }
  StringList* list = strListCreate(count, infoCount, owner);
  if (list == nullptr) {
    setManagerError(RM_ERR_INSUFFICIENT_MEMORY);
    return nullptr;
  }
  uint64_t at = 8;
  for (int32_t i = 0; i < count; ++i) {
    ImageRecord r{};
    if (!imageRecordAt(image, size, at, &r)) {
      strListFree(list);
      setManagerError(RM_ERR_FILE);
      return nullptr;
    }
    StringListEntry& e = list->entries[i];
    int32_t words = r.n < infoCount ? r.n : infoCount;
    for (int32_t k = 0; k < words; ++k) e.info[k] = readI32(image + r.infoAt + 4 * k);
    if (r.length > 0) {
      e.string = static_cast<char*>(blockAlloc(static_cast<uint32_t>(r.length), 0));
      if (e.string == nullptr) {
        strListFree(list);
        setManagerError(RM_ERR_INSUFFICIENT_MEMORY);
        return nullptr;
      }
      std::memcpy(e.string, image + r.textAt, static_cast<size_t>(r.length));
    }
    at = r.next;
  }
  return list;
}
}  // namespace

int32_t strListSave(int32_t file, uint32_t type, int32_t id, const StringList* list) {
  if (!isStringList(list)) return RM_ERR_NOT_STRING_LIST;
  GrowBuffer buffer;
  int32_t result = buildImage(list, &buffer);
  if (result == 0) result = rscAdd(file, type, id, buffer.data, buffer.used, nullptr);
  freeBuffer(&buffer);
  return result;
}

int32_t strListSave(int32_t file, int32_t id, const StringList* list) { return strListSave(file, STRL_TYPE, id, list); }

int32_t strListReplace(const StringList* list, int32_t file, uint32_t type, int32_t id) {
  if (!isStringList(list)) return RM_ERR_NOT_STRING_LIST;
  // The new form is built before the old resource goes, so running out of
  // memory does not lose the stored list.
  GrowBuffer buffer;
  int32_t result = buildImage(list, &buffer);
  if (result == 0) {
    result = rscDelete(file, type, id, nullptr);
    if (result != RM_ERR_IN_USE) result = rscAdd(file, type, id, buffer.data, buffer.used, nullptr);
  }
  freeBuffer(&buffer);
  return result;
}

int32_t strListReplace(const StringList* list, int32_t file, int32_t id) {
  return strListReplace(list, file, STRL_TYPE, id);
}

StringList* strListLoad(int32_t file, uint32_t type, int32_t id, Owner* owner) {
  void* data = load(file, type, id);
  if (data == nullptr) return nullptr;
  int32_t size = 0;
  StringList* list = nullptr;
  if (resourceInfo(&size, sizeof size, data, RI_DATA_SIZE) == 0 && size >= 0)
    list = parseImage(static_cast<const uint8_t*>(data), static_cast<uint32_t>(size), owner);
  else setManagerError(RM_ERR_FILE);
  rm::free(data);
  return list;
}

StringList* strListLoad(int32_t file, int32_t id, Owner* owner) { return strListLoad(file, STRL_TYPE, id, owner); }

StringList* strListLoad(int32_t file, uint32_t type, int32_t id) {
  return strListLoad(file, type, id, currentOwnerForLists());
}

StringList* strListLoad(int32_t file, int32_t id) { return strListLoad(file, STRL_TYPE, id, currentOwnerForLists()); }

}  // namespace rm
