// Sorting a string list by rows: the element sort moves whole rows of entry
// records (their two pointers), never texts or info words.
#include <cstdlib>
#include <cstring>

#include "rsc/directory/directory.h"
#include "rsc/internal.h"
#include "rsc/rsc.h"
#include "rsc/strlist/strlist.h"

namespace rm {

using namespace strlist_detail;

namespace {
// Held for the duration of one sort; neither sort passes them otherwise.
StrListSortCompare gCompare;
int32_t gKeyColumn = 0;
const StringListEntry* gBase = nullptr;
// Element compares made by the running element sort.
int64_t gCompares = 0;

int32_t compareRows(const StringListEntry* a, const StringListEntry* b) {
  if (gCompare.row) return gCompare.row(a, b, gKeyColumn);
  const StringListEntry& ka = a[gKeyColumn];
  const StringListEntry& kb = b[gKeyColumn];
  return gCompare.text(ka.string, ka.info, kb.string, kb.info);
}

int32_t elementCompare(const void* a, const void* b, void*) {
  ++gCompares;
  return compareRows(static_cast<const StringListEntry*>(a), static_cast<const StringListEntry*>(b));
}

// The library sort orders the positions of the rows' first entries; equal
// rows keep their order, which makes the result independent of the C
// library's algorithm.
int indexCompare(const void* pa, const void* pb) {
  int32_t ia = *static_cast<const int32_t*>(pa);
  int32_t ib = *static_cast<const int32_t*>(pb);
  int32_t c = gCompare.index ? gCompare.index(ia, ib) : compareRows(gBase + ia, gBase + ib);
  if (c != 0) return c < 0 ? -1 : 1;
  return ia < ib ? -1 : (ia > ib ? 1 : 0);
}

int32_t librarySort(StringList* list, int32_t first, int32_t rows, int32_t width) {
  uint64_t rowBytes = static_cast<uint64_t>(width) * sizeof(StringListEntry);
  int32_t* order = static_cast<int32_t*>(blockAlloc(static_cast<uint32_t>(rows) * 4, 0));
  StringListEntry* copy = static_cast<StringListEntry*>(blockAlloc(static_cast<uint32_t>(rows * rowBytes), 0));
  if (order == nullptr || copy == nullptr) {
    if (order) blockFree(order, 1);
    if (copy) blockFree(copy, 1);
    return RM_ERR_INSUFFICIENT_MEMORY;
  }
  for (int32_t r = 0; r < rows; ++r) order[r] = first + r * width;
  std::qsort(order, static_cast<size_t>(rows), sizeof(int32_t), indexCompare);
  for (int32_t r = 0; r < rows; ++r)
    std::memcpy(copy + static_cast<size_t>(r) * width, list->entries + order[r], rowBytes);
  std::memcpy(list->entries + first, copy, rows * rowBytes);
  blockFree(copy, 1);
  blockFree(order, 1);
  return 0;
}
}  // namespace

int32_t strListCompareAscending(const char* aText, const int32_t*, const char* bText, const int32_t*) {
  if (aText == nullptr && bText == nullptr) return 0;
  if (aText == nullptr) return 1;
  if (bText == nullptr) return -1;
  return std::strcmp(aText, bText);
}

int32_t strListCompareDescending(const char* aText, const int32_t*, const char* bText, const int32_t*) {
  if (aText == nullptr && bText == nullptr) return 0;
  if (aText == nullptr) return -1;
  if (bText == nullptr) return 1;
  return std::strcmp(bText, aText);
}

int32_t strListSort(StringList* list, int32_t rows, int32_t ascending, StrListSortCompare compare, Owner* owner,
                    int32_t width, int32_t keyColumn, int32_t useLibrarySort, int32_t firstRow) {
  (void)owner;
  if (!isStringList(list)) return RM_ERR_NOT_STRING_LIST;
  if (width < 1) width = 1;
  if (keyColumn >= width) return RM_ERR_INDEX_RANGE;
  if (width != 1 && list->count % width != 0) return RM_ERR_BAD_ARGUMENT;
  int64_t first = static_cast<int64_t>(firstRow) * width;
  if (first < 0 || first >= list->count) return RM_ERR_BAD_ARGUMENT;
  int64_t available = (list->count - first) / width;
  if (rows <= 0 || rows > available) rows = static_cast<int32_t>(available);
  if (rows < 2) return 0;

  if (compare.text == nullptr && compare.row == nullptr && compare.index == nullptr)
    compare.text = ascending ? strListCompareAscending : strListCompareDescending;
  // A negative key column names no entry: only a row compare can use it.
  if (keyColumn < 0 && compare.row == nullptr && compare.index == nullptr) return RM_ERR_BAD_ARGUMENT;
  // The element sort compares copies held outside the list: no positions.
  if (compare.index != nullptr && !useLibrarySort) return RM_ERR_BAD_ARGUMENT;

  gCompare = compare;
  gKeyColumn = keyColumn;
  gBase = list->entries;
  int32_t result = 0;
  StringListEntry* start = list->entries + first;
  if (useLibrarySort) {
    result = librarySort(list, static_cast<int32_t>(first), rows, width);
  } else {
    StringListEntry* last = start + static_cast<int64_t>(rows - 1) * width;
    gCompares = 0;
    sortElements(start, last, static_cast<size_t>(width) * sizeof(StringListEntry), elementCompare, nullptr);
    // Rows over 100 bytes need heap scratch; without it the element sort
    // returns before its first compare and leaves the rows as they were.
    // Two or more rows always take a compare, so none means no sort.
    if (gCompares == 0) result = RM_ERR_INSUFFICIENT_MEMORY;
  }
  gCompare = StrListSortCompare();
  gKeyColumn = 0;
  gBase = nullptr;
  return result;
}

int32_t strListSortTable(StringList* list, int32_t rows, int32_t ascending, StrListSortCompare compare, int32_t width,
                         int32_t keyColumn) {
  return strListSort(list, rows, ascending, compare, currentOwnerForLists(), width, keyColumn, 0, 0);
}

int32_t strListSortFrom(StringList* list, int32_t rows, int32_t ascending, StrListSortCompare compare, int32_t width,
                        int32_t firstRow) {
  return strListSort(list, rows, ascending, compare, currentOwnerForLists(), width, 0, 1, firstRow);
}

int32_t strListSort(StringList* list, int32_t rows, int32_t ascending, StrListSortCompare compare, Owner* owner) {
  return strListSort(list, rows, ascending, compare, owner, 1, 0, 0, 0);
}

int32_t strListSort(StringList* list, int32_t rows, int32_t ascending, StrListSortCompare compare) {
  return strListSort(list, rows, ascending, compare, currentOwnerForLists(), 1, 0, 0, 0);
}

}  // namespace rm
