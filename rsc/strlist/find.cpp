// Finding rows of a string list: a linear find with a match function or by
// equal text, and a binary search over rows ordered by a compare.
#include <cstring>

#include "rsc/internal.h"
#include "rsc/rsc.h"
#include "rsc/strlist/strlist.h"

namespace rm {

using namespace strlist_detail;

namespace {
// The checks shared by find and search.  A negative key column would name an
// entry before the row and is refused with the other key columns out of the
// row.
int32_t checkTable(const StringList* list, const char* text, bool hasFunction, int32_t* width, int32_t keyColumn) {
  if (!isStringList(list)) return RM_ERR_NOT_STRING_LIST;
  if (text == nullptr && !hasFunction) return RM_ERR_BAD_ARGUMENT;
  if (*width < 1) *width = 1;
  if (keyColumn >= *width || keyColumn < 0) return RM_ERR_INDEX_RANGE;
  if (*width != 1 && list->count % *width != 0) return RM_ERR_BAD_ARGUMENT;
  return 0;
}
}  // namespace

int32_t strListFind(int32_t* outRow, const StringList* list, const char* text, const int32_t* info, int32_t startRow,
                    StrListCompare match, Owner* owner, int32_t width, int32_t keyColumn) {
  (void)owner;
  if (outRow) *outRow = -1;
  int32_t result = checkTable(list, text, match != nullptr, &width, keyColumn);
  if (result != 0) return result;
  int32_t rows = list->count / width;
  if (startRow < 0 || static_cast<int64_t>(startRow) * width > list->count) return RM_ERR_INDEX_RANGE;
  for (int32_t row = startRow; row < rows; ++row) {
    const StringListEntry& e = list->entries[static_cast<int64_t>(row) * width + keyColumn];
    bool hit =
        match ? match(text, info, e.string, e.info) != 0 : (e.string != nullptr && std::strcmp(text, e.string) == 0);
    if (hit) {
      if (outRow) *outRow = row;
      return 0;
    }
  }
  if (outRow) *outRow = rows;
  return RM_ERR_NO_MATCH;
}

int32_t strListFind(int32_t* outRow, const StringList* list, const char* text, const int32_t* info, int32_t startRow,
                    StrListCompare match, int32_t width, int32_t keyColumn) {
  return strListFind(outRow, list, text, info, startRow, match, currentOwnerForLists(), width, keyColumn);
}

int32_t strListFind(int32_t* outRow, const StringList* list, const char* text, const int32_t* info, int32_t startRow,
                    StrListCompare match, Owner* owner) {
  return strListFind(outRow, list, text, info, startRow, match, owner, 1, 0);
}

int32_t strListFind(int32_t* outRow, const StringList* list, const char* text, const int32_t* info, int32_t startRow,
                    StrListCompare match) {
  return strListFind(outRow, list, text, info, startRow, match, currentOwnerForLists(), 1, 0);
}

int32_t strListSearch(int32_t* outRow, const StringList* list, const char* text, const int32_t* info,
                      StrListCompare compare, Owner* owner, int32_t width, int32_t keyColumn) {
  (void)owner;
  if (outRow) *outRow = -1;
  int32_t result = checkTable(list, text, compare != nullptr, &width, keyColumn);
  if (result != 0) return result;
  if (list->entries == nullptr) {
    if (outRow) *outRow = 0;
    return RM_ERR_NO_MATCH;
  }
  int64_t low = 0, high = list->count / width - 1;
  while (low <= high) {
    int64_t mid = (low + high) / 2;
    const StringListEntry& e = list->entries[mid * width + keyColumn];
    int32_t c;
    if (compare) c = compare(text, info, e.string, e.info);
    else c = e.string == nullptr ? -1 : std::strcmp(text, e.string);
    if (c < 0) {
      high = mid - 1;
    } else if (c > 0) {
      low = mid + 1;
    } else {
      if (outRow) *outRow = static_cast<int32_t>(mid);
      return 0;
    }
  }
  if (outRow) *outRow = static_cast<int32_t>(low);
  return RM_ERR_NO_MATCH;
}

int32_t strListSearch(int32_t* outRow, const StringList* list, const char* text, const int32_t* info,
                      StrListCompare compare, int32_t width, int32_t keyColumn) {
  return strListSearch(outRow, list, text, info, compare, currentOwnerForLists(), width, keyColumn);
}

int32_t strListSearch(int32_t* outRow, const StringList* list, const char* text, const int32_t* info,
                      StrListCompare compare, Owner* owner) {
  return strListSearch(outRow, list, text, info, compare, owner, 1, 0);
}

int32_t strListSearch(int32_t* outRow, const StringList* list, const char* text, const int32_t* info,
                      StrListCompare compare) {
  return strListSearch(outRow, list, text, info, compare, currentOwnerForLists(), 1, 0);
}

}  // namespace rm
