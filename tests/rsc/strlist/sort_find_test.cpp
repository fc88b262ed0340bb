// Sorting, finding and searching string lists (also as tables of rows).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "rsc/rsc.h"
#include "rsc/strlist/strlist.h"

using namespace rm;

namespace {

std::vector<std::string> texts(const StringList* list) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < list->count; ++i) out.push_back(list->entries[i].string ? list->entries[i].string : "-");
  return out;
}

// Entry i gets info word i, so moves can be traced.
StringList* listOf(const std::vector<const char*>& items) {
  StringList* list = strListCreate(static_cast<int32_t>(items.size()), 1);
  for (size_t i = 0; i < items.size(); ++i) {
    int32_t info = static_cast<int32_t>(i);
    strListSet(list, static_cast<int32_t>(i), items[i], &info);
  }
  return list;
}

// A positive answer means a belongs after b. The smaller info word answers 1, so an ascending sort
// puts the largest first; the texts are ignored.
int32_t byInfo(const char*, const int32_t* a, const char*, const int32_t* b) {
  return a[0] < b[0] ? 1 : (a[0] > b[0] ? -1 : 0);  // descending info word
}

// Row compare: by the concatenation of both columns.
int32_t byWholeRow(const StringListEntry* a, const StringListEntry* b, int32_t) {
  // a and b point to the first entry of a row, so index 1 is the second column. Rows must be at
  // least two wide and have a text in both columns, because a std::string cannot be built from
  // null.
  std::string ka = std::string(a[0].string) + a[1].string;
  std::string kb = std::string(b[0].string) + b[1].string;
  return ka.compare(kb);
}

// An index compare receives two positions and no context pointer, so the list it reads has to be
// set here before the sort starts.
const StringList* gIndexList = nullptr;
int32_t gIndexCalls = 0;
// The arguments are entry positions, not row numbers: with rows of two, row 1 arrives as 2. Adding
// 1 reads the second column.
int32_t byIndexedText(int32_t a, int32_t b) {
  ++gIndexCalls;
  return std::strcmp(gIndexList->entries[a + 1].string, gIndexList->entries[b + 1].string);
}

TEST(strlistSort, NullTextsSortAfterOthersAscendingAndBeforeDescending) {
  StringList* list = listOf({"b", nullptr, "a"});
  // The second argument limits the number of rows, with 0 meaning all of them; the third is 1 for
  // ascending and 0 for descending.
  ASSERT_EQ(0, strListSort(list, 0, 1, nullptr));
  EXPECT_EQ((std::vector<std::string>{"a", "b", "-"}), texts(list));
  ASSERT_EQ(0, strListSort(list, 0, 0, nullptr));
  EXPECT_EQ((std::vector<std::string>{"-", "b", "a"}), texts(list));
  strListFree(list);
}

TEST(strlistSort, MovesWholeEntriesWithoutCopyingTexts) {
  StringList* list = listOf({"c", "a", "b"});
  // Both pointers must turn up again in the slot the entry is sorted into. This differs from
  // strListMove, where info blocks stay with their slots, so pointers to info words follow the
  // text through a sort.
  char* textA = list->entries[1].string;
  int32_t* infoA = list->entries[1].info;
  ASSERT_EQ(0, strListSort(list, 0, 1, nullptr));
  EXPECT_EQ(textA, list->entries[0].string);
  EXPECT_EQ(infoA, list->entries[0].info);
  EXPECT_EQ(1, list->entries[0].info[0]);
  strListFree(list);
}

TEST(strlistSort, ArgumentChecks) {
  StringList* five = listOf({"a", "b", "c", "d", "e"});
  // Five entries do not divide into rows of two. The next call has that fault too but reports the
  // column, so the key column is checked first.
  EXPECT_EQ(RM_ERR_BAD_ARGUMENT, strListSortTable(five, 0, 1, nullptr, 2, 0));
  EXPECT_EQ(RM_ERR_INDEX_RANGE, strListSortTable(five, 0, 1, nullptr, 2, 2));
  EXPECT_EQ(RM_ERR_BAD_ARGUMENT, strListSort(five, 0, 1, nullptr, nullptr, 1, 0, 0, 5));  // first row past end
  EXPECT_EQ(RM_ERR_BAD_ARGUMENT, strListSort(five, 0, 1, nullptr, nullptr, 1, 0, 0, -1));
  // A negative key column needs a row compare.
  EXPECT_EQ(RM_ERR_BAD_ARGUMENT, strListSort(five, 0, 1, nullptr, nullptr, 1, -1, 0, 0));
  // Entry positions exist only for the library sort.
  EXPECT_EQ(RM_ERR_BAD_ARGUMENT, strListSort(five, 0, 1, StrListSortCompare(byIndexedText), nullptr, 1, 0, 0, 0));
  // Sorting an empty list is an error, not a no-op, while a list with a single row succeeds.
  StringList* empty = strListCreate(0, 1);
  EXPECT_EQ(RM_ERR_BAD_ARGUMENT, strListSort(empty, 0, 1, nullptr));
  strListFree(empty);
  StringList* one = listOf({"z"});
  EXPECT_EQ(0, strListSort(one, 0, 1, nullptr));
  strListFree(one);
  strListFree(five);
}

TEST(strlistSort, TablesSortRowsByTheKeyColumn) {
  // Rows of two: (name, value).
  StringList* list = listOf({"n3", "v1", "n1", "v3", "n2", "v2"});
  // Rows stay together: ordering by v1, v2, v3 puts the names in the order n3, n2, n1.
  ASSERT_EQ(0, strListSortTable(list, 0, 1, nullptr, 2, 1));
  EXPECT_EQ((std::vector<std::string>{"n3", "v1", "n2", "v2", "n1", "v3"}), texts(list));
  ASSERT_EQ(0, strListSortTable(list, 0, 1, nullptr, 2, 0));
  EXPECT_EQ((std::vector<std::string>{"n1", "v3", "n2", "v2", "n3", "v1"}), texts(list));
  strListFree(list);
}

TEST(strlistSort, RowsFromAFirstRowAndALimitedCount) {
  StringList* list = listOf({"z", "d", "c", "b", "a"});
  // A count of 2 from row 1 swaps "d" and "c" and leaves the rows around them alone.
  ASSERT_EQ(0, strListSort(list, 2, 1, nullptr, nullptr, 1, 0, 0, 1));  // rows 1..2
  EXPECT_EQ((std::vector<std::string>{"z", "c", "d", "b", "a"}), texts(list));
  // Here the start row is 2 and the count 0 means through the end, so "d", "b", "a" become "a",
  // "b", "d".
  ASSERT_EQ(0, strListSortFrom(list, 0, 1, nullptr, 1, 2));  // library sort, rows 2..4
  EXPECT_EQ((std::vector<std::string>{"z", "c", "a", "b", "d"}), texts(list));
  strListFree(list);
}

TEST(strlistSort, CallerCompareFormsInBothSorts) {
  // The flag selects between the list's own sort and the library sort; both must accept the same
  // compare forms and give the same order.
  for (int32_t library : {0, 1}) {
    StringList* list = listOf({"a", "b", "c", "d"});
    ASSERT_EQ(0, strListSort(list, 0, 1, StrListSortCompare(byInfo), nullptr, 1, 0, library, 0));
    EXPECT_EQ((std::vector<std::string>{"d", "c", "b", "a"}), texts(list)) << library;
    strListFree(list);

    StringList* rows = listOf({"b", "2", "a", "9", "b", "1"});
    // Key column -1 is allowed because the compare sees whole rows. The keys are "b2", "a9" and
    // "b1", so the last column decides between the two "b" rows.
    ASSERT_EQ(0, strListSort(rows, 0, 1, StrListSortCompare(byWholeRow), nullptr, 2, -1, library, 0));
    EXPECT_EQ((std::vector<std::string>{"a", "9", "b", "1", "b", "2"}), texts(rows)) << library;
    strListFree(rows);
  }
}

TEST(strlistSort, LibrarySortHandsEntryPositionsToAnIndexCompare) {
  StringList* list = listOf({"r0", "q", "r1", "s", "r2", "p"});
  // The compare looks up texts in the list being sorted, so entries must stay in place until the
  // comparing is over; a position would otherwise name a different row halfway through.
  gIndexList = list;
  gIndexCalls = 0;
  // Key column 0 has no influence on the result: the compare reads q, s, p from the second column,
  // which brings the r2 row to the front.
  ASSERT_EQ(0, strListSort(list, 0, 1, StrListSortCompare(byIndexedText), nullptr, 2, 0, 1, 0));
  EXPECT_GT(gIndexCalls, 0);
  EXPECT_EQ((std::vector<std::string>{"r2", "p", "r0", "q", "r1", "s"}), texts(list));
  strListFree(list);
}

TEST(strlistSort, BothSortsAgreeOnDistinctKeysOfALargeList) {
  std::vector<std::string> keys;
  // 7919 shares no factor with 1000, so the first 500 products leave distinct remainders. Without
  // duplicates there is just one correct order, and the two sorts can be compared directly.
  for (int i = 0; i < 500; ++i) keys.push_back(std::to_string((i * 7919) % 1000));
  std::vector<const char*> items;
  // The items point into the strings of keys, so keys must not be changed until both lists are
  // built.
  for (auto& k : keys) items.push_back(k.c_str());
  StringList* a = listOf(items);
  StringList* b = listOf(items);
  ASSERT_EQ(0, strListSort(a, 0, 1, nullptr));
  ASSERT_EQ(0, strListSortFrom(b, 0, 1, nullptr, 1, 0));
  // std::string orders by bytes, as the default compare does, so "10" comes before "9" here too.
  std::vector<std::string> sorted(keys.begin(), keys.end());
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, texts(a));
  EXPECT_EQ(sorted, texts(b));
  strListFree(a);
  strListFree(b);
}

// Rows wider than the sort's static scratch (100 bytes) need heap scratch;
// when that cannot be had, both sorts must say so and leave the rows alone.
TEST(strlistSort, WideRowsWithoutMemoryReportTheFailure) {
  const int32_t width = 16;  // 128 bytes or more per row on every target
  for (int32_t library : {0, 1}) {
    // Three rows of 16 entries. The first entry of each row holds the key and the row number, and
    // the rest stay without text.
    StringList* list = strListCreate(3 * width, 1);
    const char* keys[] = {"c", "a", "b"};
    for (int32_t row = 0; row < 3; ++row) {
      int32_t info = row;
      strListSet(list, row * width, keys[row], &info);
    }
    blockInjectFailure(0);
    int32_t result = strListSort(list, 0, 1, nullptr, nullptr, width, 0, library, 0);
    blockInjectFailure(-1);
    EXPECT_EQ(RM_ERR_INSUFFICIENT_MEMORY, result) << library;
    // Info words 0, 1, 2 at the row starts prove that no row moved before the failure was
    // reported.
    for (int32_t row = 0; row < 3; ++row) EXPECT_EQ(row, list->entries[row * width].info[0]);
    // With memory the same call sorts.
    ASSERT_EQ(0, strListSort(list, 0, 1, nullptr, nullptr, width, 0, library, 0)) << library;
    std::vector<std::string> got;
    for (int32_t row = 0; row < 3; ++row) got.push_back(list->entries[row * width].string);
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), got) << library;
    strListFree(list);
  }
}

TEST(strlistSort, LibrarySortKeepsEqualRowsInOrder) {
  StringList* list = listOf({"b", "a", "b", "a", "b"});
  // The info words hold the original positions. The equal "a" rows must come out as 1, 3 and the
  // "b" rows as 0, 2, 4.
  ASSERT_EQ(0, strListSortFrom(list, 0, 1, nullptr, 1, 0));
  std::vector<int32_t> order;
  for (int32_t i = 0; i < list->count; ++i) order.push_back(list->entries[i].info[0]);
  EXPECT_EQ((std::vector<int32_t>{1, 3, 0, 2, 4}), order);
  strListFree(list);
}

TEST(strlistFind, ByTextAndByMatchFunction) {
  StringList* list = listOf({"a", "b", nullptr, "b"});
  int32_t row = 0;
  // The first match at or after the start row wins, so starting at row 2 skips the "b" in row 1
  // and finds the one in row 3. Without a match the row is set to the number of rows, here 4.
  EXPECT_EQ(0, strListFind(&row, list, "b", nullptr, 0, nullptr));
  EXPECT_EQ(1, row);
  EXPECT_EQ(0, strListFind(&row, list, "b", nullptr, 2, nullptr));
  EXPECT_EQ(3, row);
  EXPECT_EQ(RM_ERR_NO_MATCH, strListFind(&row, list, "x", nullptr, 0, nullptr));
  EXPECT_EQ(4, row);
  // A match function answers nonzero for a match.
  auto infoTwo = [](const char*, const int32_t*, const char*, const int32_t* e) -> int32_t { return e[0] == 2; };
  EXPECT_EQ(0, strListFind(&row, list, nullptr, nullptr, 0, infoTwo));
  EXPECT_EQ(2, row);
  // With neither a text nor a match function there is nothing to look for. This gives row -1,
  // unlike a search that ran and found nothing.
  EXPECT_EQ(RM_ERR_BAD_ARGUMENT, strListFind(&row, list, nullptr, nullptr, 0, nullptr));
  EXPECT_EQ(-1, row);
  strListFree(list);
}

TEST(strlistFind, StartRowsAndTables) {
  StringList* list = listOf({"k1", "v1", "k2", "v2"});
  int32_t row = 0;
  // Results count rows, not entries: "v2" is entry 3 but row 1 in a table two wide.
  EXPECT_EQ(0, strListFind(&row, list, "v2", nullptr, 0, nullptr, 2, 1));
  EXPECT_EQ(1, row);
  // A start row equal to the number of rows is allowed and finds nothing, so a caller can go on
  // from the last match plus one without a special case. One further is an error.
  EXPECT_EQ(RM_ERR_NO_MATCH, strListFind(&row, list, "v2", nullptr, 2, nullptr, 2, 1));
  EXPECT_EQ(2, row);  // start row equal to the number of rows
  EXPECT_EQ(RM_ERR_INDEX_RANGE, strListFind(&row, list, "v2", nullptr, 3, nullptr, 2, 1));
  EXPECT_EQ(RM_ERR_INDEX_RANGE, strListFind(&row, list, "v2", nullptr, -1, nullptr, 2, 1));
  EXPECT_EQ(RM_ERR_INDEX_RANGE, strListFind(&row, list, "v2", nullptr, 0, nullptr, 2, 2));
  EXPECT_EQ(RM_ERR_INDEX_RANGE, strListFind(&row, list, "v2", nullptr, 0, nullptr, 2, -1));
  EXPECT_EQ(RM_ERR_BAD_ARGUMENT, strListFind(&row, list, "v2", nullptr, 0, nullptr, 3, 0));
  strListFree(list);
}

TEST(strlistSearch, BinarySearchGivesRowOrInsertionPoint) {
  StringList* list = listOf({"a", "b", "d"});
  // On a miss the row is where the text would have to be inserted to keep the order: "c" belongs
  // at 2, before "d", and "z" at 3, after the last entry.
  struct Case {
    const char* text;
    int32_t result, row;
  } cases[] = {{"c", RM_ERR_NO_MATCH, 2}, {"b", 0, 1}, {"a", 0, 0}, {"d", 0, 2}, {"0", RM_ERR_NO_MATCH, 0},
               {"z", RM_ERR_NO_MATCH, 3}};
  for (const Case& c : cases) {
    int32_t row = -7;
    EXPECT_EQ(c.result, strListSearch(&row, list, c.text, nullptr, nullptr)) << c.text;
    EXPECT_EQ(c.row, row) << c.text;
  }
  strListFree(list);
}

TEST(strlistSearch, AfterTheDefaultSortWithNullTextsAtTheEnd) {
  StringList* list = listOf({"m", nullptr, "c", "x", nullptr});
  // Gives c, m, x and then the two entries without text. The search must rank null texts the same
  // way, after all others, or it would turn the wrong way in the middle.
  ASSERT_EQ(0, strListSort(list, 0, 1, nullptr));
  int32_t row = 0;
  EXPECT_EQ(0, strListSearch(&row, list, "x", nullptr, nullptr));
  EXPECT_EQ(2, row);
  // "y" belongs after "x" at 2 and before the null texts, so the insertion point is 3 and not the
  // end of the list.
  EXPECT_EQ(RM_ERR_NO_MATCH, strListSearch(&row, list, "y", nullptr, nullptr));
  EXPECT_EQ(3, row);
  strListFree(list);
}

TEST(strlistSearch, EmptyListsAndTables) {
  StringList* empty = strListCreate(0, 0);
  int32_t row = 5;
  // An empty list is a normal miss with insertion point 0, whereas strListSort refuses one.
  EXPECT_EQ(RM_ERR_NO_MATCH, strListSearch(&row, empty, "a", nullptr, nullptr));
  EXPECT_EQ(0, row);
  strListFree(empty);
  StringList* table = listOf({"1", "a", "2", "b", "3", "c"});
  // A table is searched by the column it is sorted on; here both columns happen to be in ascending
  // order.
  EXPECT_EQ(0, strListSearch(&row, table, "c", nullptr, nullptr, 2, 1));
  EXPECT_EQ(2, row);
  EXPECT_EQ(RM_ERR_INDEX_RANGE, strListSearch(&row, table, "c", nullptr, nullptr, 2, 2));
  EXPECT_EQ(RM_ERR_BAD_ARGUMENT, strListSearch(&row, table, nullptr, nullptr, nullptr));
  strListFree(table);
}

TEST(strlistCompare, DefaultCompares) {
  // Two null texts compare equal, and a null against a text ranks as the greater one, which places
  // such entries last in an ascending sort.
  EXPECT_EQ(0, strListCompareAscending(nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(1, strListCompareAscending(nullptr, nullptr, "a", nullptr));
  EXPECT_EQ(-1, strListCompareAscending("a", nullptr, nullptr, nullptr));
  EXPECT_LT(strListCompareAscending("a", nullptr, "b", nullptr), 0);
  // Where char is signed, 0xE9 would be negative and come before "z" (0x7A); comparing unsigned
  // bytes puts it after.
  EXPECT_GT(strListCompareAscending("\xe9", nullptr, "z", nullptr), 0);  // unsigned bytes
  // Descending mirrors the ascending answers, null texts included, so those entries lead a
  // descending sort.
  EXPECT_EQ(-1, strListCompareDescending(nullptr, nullptr, "a", nullptr));
  EXPECT_EQ(1, strListCompareDescending("a", nullptr, nullptr, nullptr));
  EXPECT_GT(strListCompareDescending("a", nullptr, "b", nullptr), 0);
}

}  // namespace
