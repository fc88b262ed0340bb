// String lists: making, freeing and reading or setting single entries.
#include <cstring>

#include "rsc/internal.h"
#include "rsc/rsc.h"
#include "rsc/strlist/strlist.h"

namespace rm {

namespace strlist_detail {
Owner* currentOwnerForLists() { return getCurrentOwner(); }
}  // namespace strlist_detail

using namespace strlist_detail;

namespace {
bool inList(const StringList* list, int32_t index) { return index >= 0 && index < list->count; }
}  // namespace

StringList* strListCreate(int32_t count, int32_t infoCount, Owner* owner) {
  (void)owner;  // the allocator takes no owner
  if (count < 0) return nullptr;
  if (infoCount < 0) {
    if (count > 0) return nullptr;
    infoCount = 0;
  }
  // Sizes must fit the allocator's 32-bit request.
  if (static_cast<uint64_t>(count) * sizeof(StringListEntry) > 0x7FFFFFFF ||
      static_cast<uint64_t>(infoCount) * 4 > 0x7FFFFFFF)
    return nullptr;
  StringList* list = static_cast<StringList*>(blockAllocZero(sizeof(StringList), 0));
  if (list == nullptr) return nullptr;
  list->tag = STRL_TYPE;
  list->count = 0;
  list->infoCount = infoCount;
  list->entries = nullptr;
  if (count == 0) return list;
  list->entries = static_cast<StringListEntry*>(blockAllocArray(static_cast<uint32_t>(count), sizeof(StringListEntry)));
  if (list->entries == nullptr) {
    blockFree(list, 1);
    return nullptr;
  }
  if (infoCount > 0) {
    for (int32_t i = 0; i < count; ++i) {
      list->entries[i].info = static_cast<int32_t*>(blockAllocZero(static_cast<uint32_t>(infoCount) * 4, 0));
      if (list->entries[i].info == nullptr) {
        list->count = i;  // free what was made
        strListFree(list);
        return nullptr;
      }
    }
  }
  list->count = count;
  return list;
}

StringList* strListCreate(int32_t count, int32_t infoCount) {
  return strListCreate(count, infoCount, currentOwnerForLists());
}

int32_t strListFree(StringList* list) {
  if (!isStringList(list)) return RM_ERR_NOT_STRING_LIST;
  for (int32_t i = 0; i < list->count; ++i) {
    if (list->entries[i].info) blockFree(list->entries[i].info, 1);
    if (list->entries[i].string) blockFree(list->entries[i].string, 1);
  }
  if (list->entries) blockFree(list->entries, 1);
  list->tag = 0;  // a stale pointer is refused rather than reused
  blockFree(list, 1);
  return 0;
}

int32_t strListCount(const StringList* list) { return isStringList(list) ? list->count : -1; }

int32_t strListInfoCount(const StringList* list) { return isStringList(list) ? list->infoCount : -1; }

int32_t strListSet(StringList* list, int32_t index, const char* text, const int32_t* info, Owner* owner) {
  (void)owner;
  if (!isStringList(list)) return RM_ERR_NOT_STRING_LIST;
  if (!inList(list, index)) return RM_ERR_INDEX_RANGE;
  StringListEntry& e = list->entries[index];
  int32_t result = 0;
  if (text != nullptr) {
    // The copy is made before the old text goes: the new text may be the
    // entry's own.
    size_t length = std::strlen(text);
    char* copy = nullptr;
    if (length > 0) {
      if (length < 0x7FFFFFFF) copy = static_cast<char*>(blockAlloc(static_cast<uint32_t>(length + 1), 0));
      if (copy == nullptr) result = RM_ERR_INSUFFICIENT_MEMORY;
      else std::memcpy(copy, text, length + 1);
    }
    if (e.string) blockFree(e.string, 1);
    e.string = copy;
  }
  if (info != nullptr && list->infoCount > 0) std::memmove(e.info, info, static_cast<size_t>(list->infoCount) * 4);
  return result;
}

int32_t strListSet(StringList* list, int32_t index, const char* text, const int32_t* info) {
  return strListSet(list, index, text, info, currentOwnerForLists());
}

int32_t strListGet(char** outString, int32_t** outInfo, const StringList* list, int32_t index) {
  if (outString) *outString = nullptr;
  if (outInfo) *outInfo = nullptr;
  if (!isStringList(list)) return RM_ERR_NOT_STRING_LIST;
  if (!inList(list, index)) return RM_ERR_INDEX_RANGE;
  if (outString) *outString = list->entries[index].string;
  if (outInfo) *outInfo = list->entries[index].info;
  return 0;
}

int32_t strListSetInfo(StringList* list, int32_t index, int32_t column, int32_t value) {
  if (!isStringList(list)) return RM_ERR_NOT_STRING_LIST;
  if (!inList(list, index) || column < 0 || column >= list->infoCount) return RM_ERR_INDEX_RANGE;
  list->entries[index].info[column] = value;
  return 0;
}

int32_t strListGetInfo(int32_t* outValue, const StringList* list, int32_t index, int32_t column) {
  if (outValue) *outValue = 0;
  if (!isStringList(list)) return RM_ERR_NOT_STRING_LIST;
  if (!inList(list, index) || column < 0 || column >= list->infoCount) return RM_ERR_INDEX_RANGE;
  if (outValue) *outValue = list->entries[index].info[column];
  return 0;
}

}  // namespace rm
