// String lists: inserting, deleting, moving and copying entries.  Entries
// keep their info blocks; moving an entry hands over its text pointer and
// copies its info words.
#include <cstring>

#include "rsc/internal.h"
#include "rsc/rsc.h"
#include "rsc/strlist/strlist.h"

namespace rm {

using namespace strlist_detail;

namespace {
// Moves slot `from` into slot `to` and clears `from`.
void moveEntry(StringList* list, int32_t to, int32_t from) {
  StringListEntry& d = list->entries[to];
  StringListEntry& s = list->entries[from];
  if (d.string) blockFree(d.string, 1);
  d.string = s.string;
  s.string = nullptr;
  if (list->infoCount > 0) {
    std::memcpy(d.info, s.info, static_cast<size_t>(list->infoCount) * 4);
    std::memset(s.info, 0, static_cast<size_t>(list->infoCount) * 4);
  }
}

// Gives the entry array `count` slots; keeps the old block when a smaller
// one cannot be had (a larger block than needed is harmless).
void shrinkEntries(StringList* list, int32_t count) {
  if (count == 0) {
    if (list->entries) blockFree(list->entries, 1);
    list->entries = nullptr;
    return;
  }
  void* block = blockRealloc(list->entries, static_cast<uint32_t>(count) * sizeof(StringListEntry));
  if (block) list->entries = static_cast<StringListEntry*>(block);
}
}  // namespace

int32_t strListInsert(int32_t* outIndex, StringList* list, int32_t position, int32_t n, Owner* owner) {
  (void)owner;
  if (outIndex) *outIndex = -1;
  if (!isStringList(list)) return RM_ERR_NOT_STRING_LIST;
  if (n <= 0) return RM_ERR_BAD_ARGUMENT;
  int32_t count = list->count;
  if (position < 0 || position > count) position = count;
  int64_t newCount = static_cast<int64_t>(count) + n;
  if (newCount * static_cast<int64_t>(sizeof(StringListEntry)) > 0x7FFFFFFF) return RM_ERR_INSUFFICIENT_MEMORY;

  // Everything is obtained before anything moves, so a failure leaves the
  // list as it was.
  uint32_t bytes = static_cast<uint32_t>(newCount) * sizeof(StringListEntry);
  void* block = list->entries ? blockRealloc(list->entries, bytes)
                              : blockAllocArray(static_cast<uint32_t>(newCount), sizeof(StringListEntry));
  if (block == nullptr) return RM_ERR_INSUFFICIENT_MEMORY;
  list->entries = static_cast<StringListEntry*>(block);
  for (int64_t i = count; i < newCount; ++i) {
    list->entries[i].string = nullptr;
    list->entries[i].info = nullptr;
  }
  if (list->infoCount > 0) {
    for (int64_t i = count; i < newCount; ++i) {
      list->entries[i].info = static_cast<int32_t*>(blockAllocZero(static_cast<uint32_t>(list->infoCount) * 4, 0));
      if (list->entries[i].info == nullptr) {
        for (int64_t k = count; k < i; ++k) blockFree(list->entries[k].info, 1);
        shrinkEntries(list, count);
        return RM_ERR_INSUFFICIENT_MEMORY;
      }
    }
  }
  list->count = static_cast<int32_t>(newCount);
  for (int32_t i = list->count - 1; i >= position + n; --i) moveEntry(list, i, i - n);
  if (outIndex) *outIndex = position;
  return 0;
}

int32_t strListInsert(int32_t* outIndex, StringList* list, int32_t position, int32_t n) {
  return strListInsert(outIndex, list, position, n, currentOwnerForLists());
}

int32_t strListDelete(StringList* list, int32_t first, int32_t n, Owner* owner) {
  (void)owner;
  if (!isStringList(list)) return RM_ERR_NOT_STRING_LIST;
  int32_t count = list->count;
  if (count == 0 || n == 0) return 0;
  if (first < 0 || first >= count) return RM_ERR_INDEX_RANGE;
  if (n < 0 || n > count - first) n = count - first;

  if (n == count) {
    for (int32_t i = 0; i < count; ++i) {
      if (list->entries[i].info) blockFree(list->entries[i].info, 1);
      if (list->entries[i].string) blockFree(list->entries[i].string, 1);
    }
    blockFree(list->entries, 1);
    list->entries = nullptr;
    list->count = 0;
    return 0;
  }
  int32_t rest = count - first - n;
  if (rest > 0) strListMove(list, first, first + n, rest);
  for (int32_t i = count - n; i < count; ++i) {
    if (list->entries[i].info) blockFree(list->entries[i].info, 1);
    if (list->entries[i].string) blockFree(list->entries[i].string, 1);
    list->entries[i].info = nullptr;
    list->entries[i].string = nullptr;
  }
  list->count = count - n;
  // A shrink that fails keeps the larger array: the list is whole either way.
  shrinkEntries(list, list->count);
  return 0;
}

int32_t strListDelete(StringList* list, int32_t first, int32_t n) {
  return strListDelete(list, first, n, currentOwnerForLists());
}

int32_t strListMove(StringList* list, int32_t to, int32_t from, int32_t n) {
  if (!isStringList(list)) return RM_ERR_NOT_STRING_LIST;
  if (n == 0) return 0;
  int32_t count = list->count;
  if (from < 0 || from >= count || to < 0 || to >= count) return RM_ERR_INDEX_RANGE;
  if (n < 0 || n >= count) return RM_ERR_BAD_ARGUMENT;
  int32_t high = from > to ? from : to;
  if (static_cast<int64_t>(high) + n > count) return RM_ERR_BAD_ARGUMENT;
  if (to == from) return 0;
  if (to < from) {
    for (int32_t k = 0; k < n; ++k) moveEntry(list, to + k, from + k);
  } else {
    for (int32_t k = n - 1; k >= 0; --k) moveEntry(list, to + k, from + k);
  }
  return 0;
}

int32_t strListCopy(StringList* destination, const StringList* source, Owner* owner) {
  if (!isStringList(destination) || !isStringList(source)) return RM_ERR_NOT_STRING_LIST;
  if (destination == source) return 0;  // emptying it first would lose it
  int32_t result = strListDelete(destination, 0, -1, owner);
  if (result != 0) return result;
  result = strListInsert(nullptr, destination, 0, source->count, owner);
  if (result != 0) return result;
  // Only the words both lists have are copied; the rest stay 0.
  int32_t words = destination->infoCount < source->infoCount ? destination->infoCount : source->infoCount;
  for (int32_t i = 0; i < source->count; ++i) {
    const StringListEntry& s = source->entries[i];
    result = strListSet(destination, i, s.string, nullptr, owner);
    if (result != 0) return result;
    if (words > 0) std::memcpy(destination->entries[i].info, s.info, static_cast<size_t>(words) * 4);
  }
  return 0;
}

int32_t strListCopy(StringList* destination, const StringList* source) {
  return strListCopy(destination, source, currentOwnerForLists());
}

}  // namespace rm
