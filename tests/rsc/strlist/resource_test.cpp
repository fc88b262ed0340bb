// String lists saved to, replaced in and loaded from resource files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "rsc/directory/directory.h"
#include "rsc/rsc.h"
#include "rsc/strlist/strlist.h"
#include "tests/common/tempdir.h"

using namespace rm;

namespace {

using Bytes = std::vector<uint8_t>;

// Each test works on a fresh resource file in its own temporary directory, opened for writing
// through h_. Shutting the manager down after each test keeps open files and loaded resources from
// leaking into the next one.
class strlistResource : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    path_ = dir_.file("lists.rsc");
    ASSERT_EQ(0, createFile(path_.c_str(), nullptr, 0, 0));
    ASSERT_EQ(0, openFile(&h_, path_.c_str(), RM_OPEN_WRITE));
  }
  void TearDown() override { shutdownManager(); }
  // Closing first makes later loads go through a newly opened file instead of the state left by
  // the save. Mode 0 opens for reading, so saves are refused afterwards. h_ is replaced, so older
  // copies of the handle must not be used.
  void reopen(uint32_t mode) {
    closeFile(h_);
    ASSERT_EQ(0, openFile(&h_, path_.c_str(), mode));
  }
  // Returns the stored bytes without interpreting them, or nothing if the resource cannot be
  // loaded. The bytes are copied out before the resource is freed, since the pointer is not valid
  // after that. The rm:: prefix avoids a clash with the C library's free.
  Bytes raw(uint32_t type, int32_t id) {
    void* data = load(h_, type, id);
    if (data == nullptr) return {};
    int32_t size = 0;
    resourceInfo(&size, sizeof size, data, RI_DATA_SIZE);
    Bytes out(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    rm::free(data);
    return out;
  }
  testcommon::TempDir dir_;
  std::string path_;
  rfHandle h_ = 0;
};

// One info word per entry: 7 for "ab" and 9 for the entry without text. The caller owns the list
// and frees it.
StringList* exampleList() {
  StringList* list = strListCreate(2, 1);
  int32_t seven = 7, nine = 9;
  strListSet(list, 0, "ab", &seven);
  strListSet(list, 1, nullptr, &nine);
  return list;
}

TEST_F(strlistResource, SavedFormIsExactlyTheStoredLayout) {
  StringList* list = exampleList();
  ASSERT_EQ(0, strListSave(h_, 12, list));
  strListFree(list);
  // Each record takes 16 bytes here, after an 8-byte header. The length of "ab" is 3 with its NUL.
  // An entry without text is saved with length 1 and a lone NUL, whereas strListImageAppend stores
  // length 0 for a null text.
  const Bytes expected = {1, 0, 0, 0, 2, 0, 0, 0,                               // header
                          1, 0, 0, 0, 7, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 0, 0,   // "ab"
                          1, 0, 0, 0, 9, 0, 0, 0, 1, 0, 0, 0, 0,   0,   0, 0};  // no text
  EXPECT_EQ(expected, raw(STRL_TYPE, 12));
}

TEST_F(strlistResource, LoadGivesTheListBackAfterReopening) {
  StringList* list = exampleList();
  strListSet(list, 1, "", nullptr);  // stays without text
  ASSERT_EQ(0, strListSave(h_, 3, list));
  // The same list goes in under a type of the caller's choice, which then has to be named again
  // when loading.
  ASSERT_EQ(0, strListSave(h_, fourCC("myLs"), 4, list));
  strListFree(list);
  reopen(0);
  for (uint32_t type : {STRL_TYPE, fourCC("myLs")}) {
    // The first load of a type reads its directory segment, which stays
    // cached; the list itself must give back everything it took.
    strListFree(type == STRL_TYPE ? strListLoad(h_, 3) : strListLoad(h_, type, 4));
    // Taken after the warm-up load above, so the cached directory does not count as a leak.
    int32_t before = getStatistics()->blockBytes;
    StringList* back = type == STRL_TYPE ? strListLoad(h_, 3) : strListLoad(h_, type, 4);
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(2, back->count);
    EXPECT_EQ(1, back->infoCount);
    EXPECT_STREQ("ab", back->entries[0].string);
    ASSERT_NE(nullptr, back->entries[1].string);  // saved without text, loads as ""
    EXPECT_STREQ("", back->entries[1].string);
    EXPECT_EQ(7, back->entries[0].info[0]);
    EXPECT_EQ(9, back->entries[1].info[0]);
    // Load builds a separate list and lets go of the resource itself, so strListFree is the
    // caller's sole duty.
    EXPECT_EQ(0, getStatistics()->loadedResources);  // the resource was freed
    strListFree(back);
    EXPECT_EQ(before, getStatistics()->blockBytes);
  }
  // Handle 0 searches the open files.
  StringList* any = strListLoad(0, 3);
  ASSERT_NE(nullptr, any);
  strListFree(any);
  EXPECT_EQ(nullptr, strListLoad(h_, 99));
}

TEST_F(strlistResource, LargeListRoundTrip) {
  StringList* list = strListCreate(3000, 3);
  for (int32_t i = 0; i < 3000; ++i) {
    // Lengths run from 0 to 36, so every amount of padding occurs. Where i % 37 is 0 the text is
    // empty; it is saved as a lone NUL and loads as "", which is why the string comparison below
    // also holds for those entries.
    std::string t(static_cast<size_t>(i % 37), static_cast<char>('a' + i % 26));
    int32_t info[3] = {i, -i, i * 3};
    strListSet(list, i, t.c_str(), info);
  }
  ASSERT_EQ(0, strListSave(h_, 1, list));
  reopen(0);
  StringList* back = strListLoad(h_, 1);
  ASSERT_NE(nullptr, back);
  ASSERT_EQ(3000, back->count);
  for (int32_t i = 0; i < 3000; ++i) {
    std::string t(static_cast<size_t>(i % 37), static_cast<char>('a' + i % 26));
    ASSERT_STREQ(t.c_str(), back->entries[i].string) << i;
    ASSERT_EQ(-i, back->entries[i].info[1]);
  }
  strListFree(back);
  strListFree(list);
}

TEST_F(strlistResource, SaveReportsTheAddOperationsCodes) {
  StringList* list = exampleList();
  ASSERT_EQ(0, strListSave(h_, 5, list));
  // Saving never overwrites: a second list under the same type and id is refused. strListReplace
  // is the call for that.
  EXPECT_EQ(RM_ERR_EXISTS, strListSave(h_, 5, list));
  EXPECT_EQ(RM_ERR_BAD_HANDLE, strListSave(77, 6, list));
  reopen(0);
  EXPECT_EQ(RM_ERR_READ_ONLY, strListSave(h_, 6, list));
  strListFree(list);
}

TEST_F(strlistResource, SaveWithoutMemoryAddsNothing) {
  StringList* list = exampleList();
  blockInjectFailure(0);
  EXPECT_EQ(RM_ERR_INSUFFICIENT_MEMORY, strListSave(h_, 5, list));
  blockInjectFailure(-1);
  // The list must be turned into its stored form before anything is added to the file, so a
  // failure at that point leaves no resource behind.
  EXPECT_EQ(nullptr, load(h_, STRL_TYPE, 5));
  strListFree(list);
}

TEST_F(strlistResource, ReplaceSwapsTheStoredList) {
  StringList* first = exampleList();
  ASSERT_EQ(0, strListSave(h_, 8, first));
  // One entry and no info words, so the count alone tells it apart from the first list, which has
  // two entries.
  StringList* second = strListCreate(1, 0);
  strListSet(second, 0, "new", nullptr);
  // The list comes first here and the file handle second, the reverse of strListSave.
  ASSERT_EQ(0, strListReplace(second, h_, 8));
  // Replacing a list that is not stored yet just saves it.
  ASSERT_EQ(0, strListReplace(second, h_, STRL_TYPE, 9));
  reopen(0);
  StringList* back = strListLoad(h_, 8);
  ASSERT_NE(nullptr, back);
  ASSERT_EQ(1, back->count);
  EXPECT_STREQ("new", back->entries[0].string);
  strListFree(back);
  back = strListLoad(h_, 9);
  ASSERT_NE(nullptr, back);
  strListFree(back);
  strListFree(first);
  strListFree(second);
}

TEST_F(strlistResource, ReplaceOfALoadedListIsRefusedAndKeepsIt) {
  StringList* first = exampleList();
  ASSERT_EQ(0, strListSave(h_, 8, first));
  // While this pointer is held the resource counts as loaded, and Replace must not take it away
  // from its holder. The refusal leaves the stored list as it was, which the load after the free
  // confirms with two entries.
  void* held = load(h_, STRL_TYPE, 8);
  ASSERT_NE(nullptr, held);
  StringList* second = strListCreate(1, 0);
  EXPECT_EQ(RM_ERR_IN_USE, strListReplace(second, h_, 8));
  rm::free(held);
  StringList* back = strListLoad(h_, 8);
  ASSERT_NE(nullptr, back);
  EXPECT_EQ(2, back->count);
  strListFree(back);
  // Running out of memory while building the new form keeps the old one.
  blockInjectFailure(0);
  EXPECT_EQ(RM_ERR_INSUFFICIENT_MEMORY, strListReplace(second, h_, 8));
  blockInjectFailure(-1);
  back = strListLoad(h_, 8);
  ASSERT_NE(nullptr, back);
  EXPECT_EQ(2, back->count);
  strListFree(back);
  strListFree(first);
  strListFree(second);
}

void put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

TEST_F(strlistResource, DamagedStoredListsLoadAsNothing) {
  // The images are written by hand and stored as raw resources, because saving a list cannot
  // produce these forms.
  struct Case {
    const char* what;
    Bytes data;
  };
  std::vector<Case> cases;
  {
    Bytes b;
    // Just the info count; the entry count that completes the header is missing.
    put32(b, 1);
    cases.push_back({"header cut short", b});
  }
  {
    Bytes b;
    // One whole record follows the header. A record takes at least 8 bytes, so a million of them
    // cannot fit, and the loader has to notice without keeping a huge array.
    put32(b, 1), put32(b, 1000000), put32(b, 1), put32(b, 0), put32(b, 1), put32(b, 0);
    cases.push_back({"a million entries claimed", b});
  }
  {
    Bytes b;
    // The single record is sound; the damage is in the header. 0x10000000 info words would need 1
    // GiB for each entry.
    put32(b, 0x10000000), put32(b, 1), put32(b, 0), put32(b, 1), put32(b, 0);
    cases.push_back({"huge info count", b});
  }
  {
    Bytes b;
    // The length word claims 200 bytes where 4 are left.
    put32(b, 1), put32(b, 1), put32(b, 1), put32(b, 5), put32(b, 200), put32(b, 0);
    cases.push_back({"text length past the data", b});
  }
  {
    Bytes b;
    // 0x7FFFFFFF words times four wraps to 0xFFFFFFFC in 32 bits, or -4 when signed, so the size
    // must be checked without that multiplication overflowing.
    put32(b, 1), put32(b, 1), put32(b, 0x7FFFFFFF), put32(b, 5), put32(b, 1), put32(b, 0);
    cases.push_back({"info words past the data", b});
  }
  {
    Bytes b;
    // The four letters fill the stated length exactly, so there is no room for the NUL and no
    // padding that could stand in for it.
    put32(b, 1), put32(b, 1), put32(b, 1), put32(b, 5), put32(b, 4);
    b.insert(b.end(), {'a', 'b', 'c', 'd'});
    cases.push_back({"text without NUL", b});
  }
  {
    Bytes b;
    // The count says two, but the data ends right after the first record.
    put32(b, 1), put32(b, 2), put32(b, 1), put32(b, 5), put32(b, 1), put32(b, 0);
    cases.push_back({"second record missing", b});
  }
  int32_t id = 100;
  for (const Case& c : cases) {
    ASSERT_EQ(0, rscAdd(h_, STRL_TYPE, id, c.data.data(), static_cast<uint32_t>(c.data.size()), nullptr));
    int32_t before = getStatistics()->blockBytes;
    // Cleared so that the code read below must come from this load and not from an earlier case.
    setManagerError(0);
    EXPECT_EQ(nullptr, strListLoad(h_, id)) << c.what;
    EXPECT_EQ(RM_ERR_FILE, managerError()) << c.what;
    EXPECT_EQ(0, getStatistics()->loadedResources) << c.what;
    // Whatever part of the list was built before the damage was found has to be released again.
    EXPECT_EQ(before, getStatistics()->blockBytes) << c.what;
    ++id;
  }
}

TEST_F(strlistResource, ShorterRecordsThanTheListKeepZeroInfoWords) {
  Bytes b;
  // The header promises three info words for each of two entries, while the records hold one and
  // four. The list keeps the header's width: missing words read 0 and surplus ones are dropped.
  put32(b, 3), put32(b, 2);
  put32(b, 1), put32(b, 11), put32(b, 2), b.insert(b.end(), {'x', 0, 0, 0});
  // The loader must step over all four words to find the length, even though it keeps three of
  // them.
  put32(b, 4), put32(b, 1), put32(b, 2), put32(b, 3), put32(b, 4), put32(b, 0);
  ASSERT_EQ(0, rscAdd(h_, STRL_TYPE, 1, b.data(), static_cast<uint32_t>(b.size()), nullptr));
  StringList* list = strListLoad(h_, 1);
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(11, list->entries[0].info[0]);
  EXPECT_EQ(0, list->entries[0].info[1]);
  EXPECT_EQ(3, list->entries[1].info[2]);       // the fourth word is skipped
  EXPECT_EQ(nullptr, list->entries[1].string);  // stored length 0: no text
  strListFree(list);
}

}  // namespace
