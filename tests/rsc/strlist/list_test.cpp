// String lists in memory: entries, info words, insert, delete, move, copy.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "rsc/rsc.h"
#include "rsc/strlist/strlist.h"

using namespace rm;

namespace {

// Bytes the manager's block allocator currently has handed out. The fixture below compares this
// figure before and after a test.
int32_t liveBytes() { return getStatistics()->blockBytes; }

// Texts of a list, "-" for an entry without text.
std::vector<std::string> texts(const StringList* list) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < list->count; ++i) out.push_back(list->entries[i].string ? list->entries[i].string : "-");
  return out;
}

// Info word c of entry i is i * 10 + c, so entry 2 carries 20, 21 and so on, and a test can tell
// where an entry came from. infoCount may be at most 4, the size of the local array that
// strListSet reads from. A null item leaves its entry without text. The caller frees the list.
StringList* listOf(std::initializer_list<const char*> items, int32_t infoCount = 1) {
  StringList* list = strListCreate(static_cast<int32_t>(items.size()), infoCount);
  int32_t i = 0;
  for (const char* t : items) {
    int32_t info[4] = {i * 10, i * 10 + 1, i * 10 + 2, i * 10 + 3};
    EXPECT_EQ(0, strListSet(list, i, t, info));
    ++i;
  }
  return list;
}

// Every test in this fixture must release all blocks it causes to be taken, including on the paths
// where an injected failure cuts an operation short. That makes TearDown the check that failed
// calls clean up after themselves.
class strlistList : public ::testing::Test {
 protected:
  void SetUp() override { before_ = liveBytes(); }
  void TearDown() override { EXPECT_EQ(before_, liveBytes()) << "blocks leaked"; }
  int32_t before_ = 0;
};

TEST_F(strlistList, CreateGivesZeroedEntriesWithoutText) {
  StringList* list = strListCreate(3, 2);
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(STRL_TYPE, list->tag);
  EXPECT_EQ(3, strListCount(list));
  EXPECT_EQ(2, strListInfoCount(list));
  for (int32_t i = 0; i < 3; ++i) {
    // A non-null start value, never dereferenced, proves that strListGet writes null for an entry
    // without text.
    char* s = reinterpret_cast<char*>(1);
    int32_t* info = nullptr;
    ASSERT_EQ(0, strListGet(&s, &info, list, i));
    EXPECT_EQ(nullptr, s);
    // Info words exist from creation on, independent of whether the entry has a text.
    ASSERT_NE(nullptr, info);
    EXPECT_EQ(0, info[0]);
    EXPECT_EQ(0, info[1]);
  }
  EXPECT_EQ(0, strListFree(list));
}

TEST_F(strlistList, CreateArguments) {
  EXPECT_EQ(nullptr, strListCreate(-1, 0));
  EXPECT_EQ(nullptr, strListCreate(2, -1));
  // A negative info count is refused when entries are to be made, but with no entries it is
  // accepted and stored as 0.
  StringList* list = strListCreate(0, -5);
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(0, strListInfoCount(list));
  EXPECT_EQ(nullptr, list->entries);
  strListFree(list);
}

TEST_F(strlistList, CreateThreeInfoWordsThenAppendTwo) {
  StringList* list = strListCreate(0, 3);
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(nullptr, list->entries);
  EXPECT_EQ(3, list->infoCount);
  int32_t at = 99;
  // Position -1 on an empty list resolves to 0, which is reported through the first argument. The
  // new entries take their width from the list's info count, so column 2 exists and reads 0 below.
  ASSERT_EQ(0, strListInsert(&at, list, -1, 2));
  EXPECT_EQ(0, at);
  EXPECT_EQ(2, list->count);
  int32_t v = -1;
  EXPECT_EQ(0, strListGetInfo(&v, list, 1, 2));
  EXPECT_EQ(0, v);
  strListFree(list);
}

TEST_F(strlistList, CreateFailsCleanlyWhenMemoryRunsOut) {
  // Three allocations succeed and the fourth, the info block of the second entry, fails. Create
  // must then give back the three it already holds, which TearDown verifies.
  blockInjectFailure(3);  // header, array, first info block
  EXPECT_EQ(nullptr, strListCreate(4, 2));
  blockInjectFailure(-1);
}

TEST_F(strlistList, SetReplacesTextAndInfo) {
  StringList* list = strListCreate(1, 2);
  int32_t info[2] = {7, 8};
  ASSERT_EQ(0, strListSet(list, 0, "abc", info));
  char* s = nullptr;
  int32_t* pi = nullptr;
  ASSERT_EQ(0, strListGet(&s, &pi, list, 0));
  EXPECT_STREQ("abc", s);
  EXPECT_EQ(7, pi[0]);
  EXPECT_EQ(8, pi[1]);
  // Null text and null info leave both parts as they are.
  ASSERT_EQ(0, strListSet(list, 0, nullptr, nullptr));
  strListGet(&s, nullptr, list, 0);
  EXPECT_STREQ("abc", s);
  // An empty text frees the string and leaves none.
  ASSERT_EQ(0, strListSet(list, 0, "", nullptr));
  strListGet(&s, nullptr, list, 0);
  EXPECT_EQ(nullptr, s);
  strListFree(list);
}

TEST_F(strlistList, SetWithTheEntrysOwnTextKeepsIt) {
  StringList* list = listOf({"same", "other"});
  // The new text is the very block that Set replaces, so freeing the old string before copying or
  // comparing would read released memory.
  ASSERT_EQ(0, strListSet(list, 0, list->entries[0].string, nullptr));
  EXPECT_STREQ("same", list->entries[0].string);
  // Here the source lies inside another entry's string: skipping two characters of "same" gives
  // "me", and entry 0 stays as it was.
  ASSERT_EQ(0, strListSet(list, 1, list->entries[0].string + 2, nullptr));
  EXPECT_STREQ("me", list->entries[1].string);
  strListFree(list);
}

TEST_F(strlistList, SetWithoutMemoryLeavesNoText) {
  StringList* list = listOf({"old"});
  blockInjectFailure(0);
  // A failed Set is not rolled back: the old text is gone although the new one could not be
  // stored. Callers must not count on "old" surviving.
  EXPECT_EQ(RM_ERR_INSUFFICIENT_MEMORY, strListSet(list, 0, "new", nullptr));
  blockInjectFailure(-1);
  EXPECT_EQ(nullptr, list->entries[0].string);
  strListFree(list);
}

TEST_F(strlistList, IndexAndColumnRanges) {
  StringList* list = strListCreate(2, 1);
  int32_t v = 5;
  char* s = reinterpret_cast<char*>(1);
  // One step outside each limit: with two entries and one info word, index 2 and column 1 are the
  // first invalid values.
  struct Case {
    int32_t index, column;
  } cases[] = {{-1, 0}, {2, 0}, {0, -1}, {0, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(RM_ERR_INDEX_RANGE, strListSetInfo(list, c.index, c.column, 1));
    // Set again for each case, because the previous call left 0 in it and would hide a missing
    // write.
    v = 5;
    EXPECT_EQ(RM_ERR_INDEX_RANGE, strListGetInfo(&v, list, c.index, c.column));
    EXPECT_EQ(0, v);  // cleared before the checks
  }
  EXPECT_EQ(RM_ERR_INDEX_RANGE, strListSet(list, 2, "x", nullptr));
  EXPECT_EQ(RM_ERR_INDEX_RANGE, strListGet(&s, nullptr, list, -1));
  EXPECT_EQ(nullptr, s);
  EXPECT_EQ(0, strListSetInfo(list, 1, 0, 42));
  EXPECT_EQ(0, strListGetInfo(&v, list, 1, 0));
  EXPECT_EQ(42, v);
  strListFree(list);
}

TEST_F(strlistList, EveryOperationRefusesAListWithAnotherTag) {
  StringList* list = listOf({"a", "b"});
  // With a foreign tag the list is still intact in memory, but no operation may touch it. The tag
  // has to be put back before the final free, otherwise strListFree refuses and the blocks leak.
  list->tag = 0x12345678;
  StringList* other = strListCreate(1, 1);
  int32_t v = 0, row = 0;
  char* s = nullptr;
  EXPECT_EQ(-1, strListCount(list));
  EXPECT_EQ(-1, strListInfoCount(list));
  EXPECT_EQ(RM_ERR_NOT_STRING_LIST, strListSet(list, 0, "x", nullptr));
  EXPECT_EQ(RM_ERR_NOT_STRING_LIST, strListGet(&s, nullptr, list, 0));
  EXPECT_EQ(RM_ERR_NOT_STRING_LIST, strListSetInfo(list, 0, 0, 1));
  EXPECT_EQ(RM_ERR_NOT_STRING_LIST, strListGetInfo(&v, list, 0, 0));
  EXPECT_EQ(RM_ERR_NOT_STRING_LIST, strListInsert(nullptr, list, 0, 1));
  EXPECT_EQ(RM_ERR_NOT_STRING_LIST, strListDelete(list, 0, 1));
  EXPECT_EQ(RM_ERR_NOT_STRING_LIST, strListMove(list, 0, 1, 1));
  // Copy checks both sides, so the bad list is passed once as source and once as destination.
  EXPECT_EQ(RM_ERR_NOT_STRING_LIST, strListCopy(other, list));
  EXPECT_EQ(RM_ERR_NOT_STRING_LIST, strListCopy(list, other));
  EXPECT_EQ(RM_ERR_NOT_STRING_LIST, strListSort(list, 0, 1, nullptr));
  EXPECT_EQ(RM_ERR_NOT_STRING_LIST, strListFind(&row, list, "a", nullptr, 0, nullptr));
  EXPECT_EQ(RM_ERR_NOT_STRING_LIST, strListSearch(&row, list, "a", nullptr, nullptr));
  // The test opens no file, so getting the tag error for handle 1 shows that the list is checked
  // before the handle is used.
  EXPECT_EQ(RM_ERR_NOT_STRING_LIST, strListSave(1, 1, list));
  EXPECT_EQ(RM_ERR_NOT_STRING_LIST, strListReplace(list, 1, 1));
  EXPECT_EQ(RM_ERR_NOT_STRING_LIST, strListFree(list));
  EXPECT_EQ(RM_ERR_NOT_STRING_LIST, strListFree(nullptr));
  // The count functions answer -1 because 0 is a valid count.
  EXPECT_EQ(-1, strListCount(nullptr));
  list->tag = STRL_TYPE;
  EXPECT_EQ(0, strListFree(list));
  strListFree(other);
}

TEST_F(strlistList, InsertInTheMiddleShiftsTextsAndInfo) {
  StringList* list = listOf({"a", "b", "c"});
  int32_t at = -5;
  // Two entries go in before "b": index 1 becomes the first new one and "b" moves from 1 to 3. New
  // entries have no text and zero info words.
  ASSERT_EQ(0, strListInsert(&at, list, 1, 2));
  EXPECT_EQ(1, at);
  EXPECT_EQ((std::vector<std::string>{"a", "-", "-", "b", "c"}), texts(list));
  EXPECT_EQ(0, list->entries[1].info[0]);
  EXPECT_EQ(0, list->entries[2].info[0]);
  EXPECT_EQ(10, list->entries[3].info[0]);  // "b" kept its info word
  EXPECT_EQ(20, list->entries[4].info[0]);
  // A position past the end appends.
  ASSERT_EQ(0, strListInsert(&at, list, 99, 1));
  EXPECT_EQ(5, at);
  // A count below 1 is refused, and the reported position becomes -1 instead of keeping the 5 from
  // the call before.
  EXPECT_EQ(RM_ERR_BAD_ARGUMENT, strListInsert(&at, list, 0, 0));
  EXPECT_EQ(-1, at);
  EXPECT_EQ(RM_ERR_BAD_ARGUMENT, strListInsert(&at, list, 0, -3));
  strListFree(list);
}

TEST_F(strlistList, InsertThatRunsOutOfMemoryLeavesTheListAsItWas) {
  StringList* list = listOf({"a", "b", "c"}, 2);
  // Inserting three entries needs the larger array and three info blocks. 0 fails the array, 1 the
  // first block and 2 the second, so any blocks already obtained must be returned and the old
  // array kept.
  for (int32_t allowed : {0, 1, 2}) {  // array, then the info blocks
    blockInjectFailure(allowed);
    int32_t at = 0;
    EXPECT_EQ(RM_ERR_INSUFFICIENT_MEMORY, strListInsert(&at, list, 1, 3)) << allowed;
    blockInjectFailure(-1);
    EXPECT_EQ(-1, at);
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), texts(list));
    EXPECT_EQ(10, list->entries[1].info[0]);
  }
  strListFree(list);
}

TEST_F(strlistList, DeleteCases) {
  // A count of -1 deletes through the end, and one that is too large is cut off there, so {2, 100}
  // leaves two entries. A count of 0 succeeds without change. The first index must name an
  // existing entry, so 5 is refused in a list of five.
  struct Case {
    int32_t first, n, result;
    std::vector<std::string> left;
  } cases[] = {
      {1, 3, 0, {"e0", "e4"}},
      {0, 1, 0, {"e1", "e2", "e3", "e4"}},
      {3, -1, 0, {"e0", "e1", "e2"}},
      {2, 100, 0, {"e0", "e1"}},
      {0, 0, 0, {"e0", "e1", "e2", "e3", "e4"}},
      {5, 1, RM_ERR_INDEX_RANGE, {"e0", "e1", "e2", "e3", "e4"}},
      {-1, 1, RM_ERR_INDEX_RANGE, {"e0", "e1", "e2", "e3", "e4"}},
  };
  for (const Case& c : cases) {
    // The digit in each text times ten is its info word, for example "e3" with 30, which is what
    // the inner loop checks after the delete.
    StringList* list = listOf({"e0", "e1", "e2", "e3", "e4"});
    EXPECT_EQ(c.result, strListDelete(list, c.first, c.n)) << c.first << "," << c.n;
    EXPECT_EQ(c.left, texts(list)) << c.first << "," << c.n;
    // Info words travel with their texts.
    for (int32_t i = 0; i < list->count; ++i)
      EXPECT_EQ((list->entries[i].string[1] - '0') * 10, list->entries[i].info[0]);
    strListFree(list);
  }
}

TEST_F(strlistList, DeleteEverythingLeavesNoArray) {
  StringList* list = listOf({"a", "b"});
  EXPECT_EQ(0, strListDelete(list, 0, -1));
  EXPECT_EQ(0, list->count);
  EXPECT_EQ(nullptr, list->entries);
  // On an empty list even index 0 is out of range, yet the call succeeds; the empty case is
  // decided before the range check.
  EXPECT_EQ(0, strListDelete(list, 0, 1));  // empty list: nothing to do
  strListFree(list);
}

TEST_F(strlistList, MoveCases) {
  // A move overwrites the target slots and clears those source slots that the target does not
  // cover; the count stays at five. In {1, 2, 3} the entries c, d, e land on 1 to 3, "b" is lost
  // and just slot 4 is cleared. Moving all five entries is refused even onto themselves, and so is
  // a range past the end, such as three entries from index 3.
  struct Case {
    int32_t to, from, n, result;
    std::vector<std::string> after;
  } cases[] = {
      {0, 2, 2, 0, {"c", "d", "-", "-", "e"}},
      {2, 0, 2, 0, {"-", "-", "a", "b", "e"}},
      {1, 2, 3, 0, {"a", "c", "d", "e", "-"}},
      {3, 3, 2, 0, {"a", "b", "c", "d", "e"}},  // onto itself
      {0, 1, 0, 0, {"a", "b", "c", "d", "e"}},
      {0, 0, 5, RM_ERR_BAD_ARGUMENT, {"a", "b", "c", "d", "e"}},
      {0, 3, 3, RM_ERR_BAD_ARGUMENT, {"a", "b", "c", "d", "e"}},
      {0, 1, -1, RM_ERR_BAD_ARGUMENT, {"a", "b", "c", "d", "e"}},
      {5, 0, 1, RM_ERR_INDEX_RANGE, {"a", "b", "c", "d", "e"}},
      {0, -1, 1, RM_ERR_INDEX_RANGE, {"a", "b", "c", "d", "e"}},
  };
  for (const Case& c : cases) {
    StringList* list = listOf({"a", "b", "c", "d", "e"});
    EXPECT_EQ(c.result, strListMove(list, c.to, c.from, c.n)) << c.to << "<-" << c.from;
    EXPECT_EQ(c.after, texts(list)) << c.to << "<-" << c.from;
    strListFree(list);
  }
}

TEST_F(strlistList, MoveCopiesInfoWordsAndClearsTheSource) {
  StringList* list = listOf({"a", "b", "c"}, 2);
  int32_t* infoBlock0 = list->entries[0].info;
  ASSERT_EQ(0, strListMove(list, 0, 2, 1));
  // The words are copied between blocks and the block pointers do not move, so a pointer to an
  // entry's info words keeps naming the slot, not the text that used to be there.
  EXPECT_EQ(infoBlock0, list->entries[0].info);  // blocks stay with their slots
  EXPECT_EQ(20, list->entries[0].info[0]);
  EXPECT_EQ(21, list->entries[0].info[1]);
  EXPECT_EQ(0, list->entries[2].info[0]);
  EXPECT_EQ(nullptr, list->entries[2].string);
  strListFree(list);
}

TEST_F(strlistList, CopyReplacesTheDestination) {
  StringList* src = listOf({"x", nullptr, "z"}, 2);
  StringList* dst = listOf({"old"}, 2);
  // The destination's former entry is dropped and its count follows the source, from one to three.
  // An entry without text stays without text.
  ASSERT_EQ(0, strListCopy(dst, src));
  EXPECT_EQ((std::vector<std::string>{"x", "-", "z"}), texts(dst));
  EXPECT_EQ(21, dst->entries[2].info[1]);
  EXPECT_EQ(20, dst->entries[2].info[0]);
  EXPECT_NE(src->entries[0].string, dst->entries[0].string);  // own copies
  strListFree(src);
  strListFree(dst);
}

TEST_F(strlistList, CopyBetweenDifferentInfoCountsCopiesOnlyCommonWords) {
  StringList* src = listOf({"x"}, 1);
  StringList* dst = strListCreate(0, 3);
  ASSERT_EQ(0, strListCopy(dst, src));
  EXPECT_EQ(0, dst->entries[0].info[0]);
  EXPECT_EQ(0, dst->entries[0].info[1]);
  EXPECT_EQ(0, dst->entries[0].info[2]);
  // The source's info word was 0 until now, so the first copy could not tell a copied word from a
  // zeroed one. With 77 the second copy shows that word 0 is copied and the extra words are 0.
  src->entries[0].info[0] = 77;
  ASSERT_EQ(0, strListCopy(dst, src));
  EXPECT_EQ(77, dst->entries[0].info[0]);
  EXPECT_EQ(0, dst->entries[0].info[1]);
  strListFree(src);
  strListFree(dst);
}

TEST_F(strlistList, CopyOfAnEmptySourceEmptiesTheDestination) {
  StringList* src = strListCreate(0, 1);
  StringList* dst = listOf({"a", "b"});
  // The error code does not mean the destination was left alone: its entries are gone. Callers
  // that need the old contents must check for an empty source first.
  EXPECT_EQ(RM_ERR_BAD_ARGUMENT, strListCopy(dst, src));
  EXPECT_EQ(0, dst->count);
  strListFree(src);
  strListFree(dst);
}

TEST_F(strlistList, CopyOntoItselfKeepsTheList) {
  StringList* list = listOf({"a", "b"});
  // A copy that emptied its destination first would destroy the source here, so this case has to
  // be recognised before anything is freed.
  EXPECT_EQ(0, strListCopy(list, list));
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), texts(list));
  strListFree(list);
}

}  // namespace
