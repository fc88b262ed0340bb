// Edge cases across the manager: memory held by tagged blocks after whole
// work cycles, owner lists after failed opens, deleted message lists, and
// text queries bounded by the caller's room.
#include "rsc_fixture.h"

using namespace rsctest;

namespace {

class rscEdge : public RscTest {
 protected:
  // One cycle of everything that takes memory: add with aliases, message and
  // data loads, a write-back that moves data, a resize, an alias change, a
  // delete, and the close with write-back and compaction.
  void workCycle(const std::string& p, int round) {
    rm::rfHandle h = openW(p);
    ASSERT_NE(h, 0);
    std::string list;
    {
      Bytes img = stringListImage(1, {{{1}, "first"}, {{2}, "second"}, {{3}, std::string(1500, 'x')}});
      list.assign(img.begin(), img.end());
    }
    int32_t base = round * 10;
    ASSERT_EQ(add(h, rm::TYPE_MESSAGES, base + 1, list), 0);
    ASSERT_EQ(add(h, T_TEST, base + 1, "one", withNumber("a", base).c_str()), 0);
    ASSERT_EQ(add(h, T_TEST, base + 2, "two", withNumber("b", base).c_str()), 0);
    ASSERT_EQ(add(h, T_TEST, base + 3, "three"), 0);
    char text[4096];
    EXPECT_EQ(rm::getMessage(text, h, uint32_t(base + 1), 2), 0);
    EXPECT_STREQ(text, "second");
    EXPECT_EQ(rm::getMessage(text, h, uint32_t(base + 1), 3), 0);
    EXPECT_EQ(rm::getMessage(text, h, uint32_t(base + 1), 9), rm::RM_ERR_NOT_FOUND);
    void* d = rm::load(h, T_TEST, base + 1);
    ASSERT_NE(d, nullptr);
    void* again = rm::load(0, T_TEST, base + 1);
    EXPECT_EQ(again, d);
    EXPECT_EQ(rm::free(again), 0);
    void* bigger = rm::rscResizeLoaded(d, 40);
    ASSERT_NE(bigger, nullptr);
    EXPECT_EQ(rm::rscWriteBackLoaded(bigger), 0);
    EXPECT_EQ(rm::free(bigger), 0);
    EXPECT_EQ(rm::rscSetAlias(h, T_TEST, base + 3, withNumber("c", base).c_str()), 0);
    EXPECT_EQ(rm::rscDelete(h, T_TEST, base + 2, nullptr), 0);
    EXPECT_NE(rm::loadByAlias(h, T_TEST, base + 3, withNumber("c", base).c_str()), nullptr);
    // Left loaded on purpose: the close must release it.
    rm::closeFile(h);
    // Read back through a second open.
    rm::rfHandle r = openR(p);
    EXPECT_EQ(loadText(r, T_TEST, base + 1).size(), 40u);
    EXPECT_EQ(rm::getMessage(text, r, uint32_t(base + 1), 1), 0);
    EXPECT_STREQ(text, "first");
    rm::closeFile(r);
  }
};

TEST_F(rscEdge, WorkCyclesHoldNoMoreBlocksThanTheFirst) {
  for (int32_t platform : {0, 10}) {
    SCOPED_TRACE(platform);
    std::string p = makeFile(withNumber("cycle", platform) + ".rsc", platform);
    workCycle(p, 0);
    const int32_t settled = rm::getStatistics()->blockBytes;
    for (int round = 1; round < 4; ++round) {
      workCycle(p, round);
      EXPECT_EQ(rm::getStatistics()->blockBytes, settled) << "round " << round;
      EXPECT_EQ(rm::getStatistics()->loadedResources, 0);
      EXPECT_EQ(rm::getStatistics()->openFiles, 0);
      EXPECT_EQ(rm::getStatistics()->loadedSegments, 0);
      EXPECT_EQ(rm::getStatistics()->entryBytes, 0);
      EXPECT_EQ(rm::getStatistics()->slotsInUse, 0);
    }
    rm::shutdownManager();
  }
}

TEST_F(rscEdge, FailedSecondOpenKeepsTheFirstOpensListCell) {
  std::string p = makeFile("twice.rsc");
  {
    rm::rfHandle w = openW(p);
    ASSERT_EQ(add(w, T_TEST, 1, "data"), 0);
    rm::closeFile(w);
  }
  rm::rfHandle h = openR(p);
  ASSERT_NE(h, 0);
  ASSERT_EQ(rm::countOwnerHandles(nullptr, 0x05), 1);
  // The second open of the same slot gets no list cell.
  rm::rfHandle h2 = 77;
  rm::blockInjectFailure(0);
  EXPECT_EQ(rm::openFile(&h2, p.c_str(), 0), rm::RM_ERR_NO_MEMORY);
  rm::blockInjectFailure(-1);
  EXPECT_EQ(h2, 0);
  // The first open is as it was: one cell, found by handle 0, one close ends it.
  EXPECT_EQ(rm::countOwnerHandles(nullptr, 0x05), 1);
  EXPECT_EQ(loadText(0, T_TEST, 1), "data");
  rm::closeFile(h);
  EXPECT_EQ(rm::checkHandle(h), rm::RM_ERR_BAD_HANDLE);
  EXPECT_EQ(rm::countOwnerHandles(nullptr, 0x05), 0);
}

TEST_F(rscEdge, MessageListMarkedDeletedOnDiskIsNotRead) {
  Bytes list = stringListImage(1, {{{1}, "gone"}});
  Bytes img = resourceImage({{rm::TYPE_MESSAGES, {{1, std::string(list.begin(), list.end()), {}, 1},
                                                  {2, std::string(list.begin(), list.end())}}}});
  std::string p = path("deleted.rsc");
  writeFile(p, img);
  rm::rfHandle h = openR(p);
  char text[64] = "junk";
  EXPECT_EQ(rm::getMessage(text, h, 1, 1), rm::RM_ERR_NOT_FOUND);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(rm::getMessage(text, 0, 1, 1), rm::RM_ERR_NOT_IN_OPEN_FILES);
  EXPECT_EQ(rm::getMessage(text, h, 2, 1), 0);
  EXPECT_STREQ(text, "gone");
}

TEST_F(rscEdge, TextQueriesStayWithinTheirRoom) {
  std::string title(63, 'T');
  std::string p = path("titled.rsc");
  ASSERT_EQ(rm::createFile(p.c_str(), (title + "cut").c_str(), 7, 0), 0);
  char out[80];
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(rm::fileInfo(out, p.c_str(), rm::FQ_TITLE), 0);
  EXPECT_EQ(std::string(out), title);
  rm::rfHandle h = openR(p);
  struct Row {
    uint32_t room;
    size_t chars;
  } rows[] = {{1, 0}, {10, 9}, {63, 62}, {64, 63}, {80, 63}};
  for (const Row& r : rows) {
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(rm::handleInfo(out, r.room, h, rm::FQ_TITLE, nullptr), 0) << r.room;
    EXPECT_EQ(std::strlen(out), r.chars) << r.room;
    EXPECT_EQ(out[r.room < 64 ? r.room : 64], '#') << r.room;
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(rm::handleInfo(out, r.room, h, rm::FQ_PATH, nullptr), 0);
    EXPECT_EQ(std::strlen(out), std::min<size_t>(r.room - 1, p.size())) << r.room;
  }
  int32_t code = 0;
  EXPECT_EQ(rm::handleInfo(&code, 4, h, rm::FQ_USER_CODE, nullptr), 0);
  EXPECT_EQ(code, 7);
}

}  // namespace

namespace {

TEST_F(rscEdge, TypeListsStayWithinTheGivenRoom) {
  std::string p = makeFile("types.rsc");
  rm::rfHandle w = openW(p);
  for (uint32_t k = 0; k < 5; ++k) ASSERT_EQ(add(w, T_TEST + k, 1, "x"), 0);
  rm::closeFile(w);
  rm::rfHandle h = openR(p);
  for (int32_t query : {rm::FQ_TYPE_LIST, rm::FQ_ALL_TYPES}) {
    uint32_t words[8];
    for (uint32_t& x : words) x = 0xEEEEEEEEu;
    EXPECT_EQ(rm::handleInfo(words, 3 * 4, h, query, nullptr), 0);
    EXPECT_EQ(words[0], T_TEST);
    EXPECT_EQ(words[2], T_TEST + 2);
    EXPECT_EQ(words[3], 0xEEEEEEEEu) << query;
    // By name there is no room to respect: the whole list.
    for (uint32_t& x : words) x = 0xEEEEEEEEu;
    EXPECT_EQ(rm::fileInfo(words, p.c_str(), query), 0);
    EXPECT_EQ(words[4], T_TEST + 4);
    EXPECT_EQ(words[5], 0xEEEEEEEEu);
  }
}

// A dormant file is still open: a new open shares it, and it cannot be
// created over.
TEST_F(rscEdge, DormantFileIsStillFoundOpen) {
  std::vector<std::string> files;
  std::vector<rm::rfHandle> handles;
  for (int i = 0; i < 13; ++i) {
    files.push_back(makeFile(withNumber("f", i) + ".rsc"));
    handles.push_back(openR(files.back()));
  }
  // The 13th physical open made the first file dormant.
  int32_t found = 0;
  EXPECT_EQ(rm::fileInfo(&found, files[0].c_str(), rm::FQ_HANDLE), 0);
  EXPECT_EQ(found, handles[0]);
  rm::rfHandle again = 0;
  EXPECT_EQ(rm::openFile(&again, files[0].c_str(), 0), 0);
  EXPECT_EQ(again, handles[0]);
  EXPECT_EQ(rm::getStatistics()->openFiles, 13);
  EXPECT_EQ(rm::createFile(files[0].c_str(), nullptr, 0, 0), rm::RM_ERR_EXISTS);
}

}  // namespace

namespace {

// Changes made through a handle whose file is then made dormant (its stream
// closed behind the caller's back) reach the file.
TEST_F(rscEdge, ChangesSurviveDormancy) {
  std::string a = makeFile("a.rsc");
  {
    rm::rfHandle w = openW(a);
    ASSERT_EQ(add(w, T_TEST, 1, "old"), 0);
    rm::closeFile(w);
  }
  rm::rfHandle w = openW(a);
  ASSERT_EQ(add(w, T_TEST, 2, "added"), 0);
  ASSERT_EQ(rm::rscDelete(w, T_TEST, 1, nullptr), 0);
  std::vector<rm::rfHandle> others;
  for (int i = 0; i < 12; ++i) others.push_back(openR(makeFile(withNumber("o", i) + ".rsc")));
  // a is dormant now; adding reactivates it and makes another one dormant.
  ASSERT_EQ(add(w, T_TEST, 3, "more"), 0);
  others.push_back(openR(makeFile("o12.rsc")));
  rm::closeFile(w);
  for (rm::rfHandle o : others) rm::closeFile(o);
  rm::rfHandle r = openR(a);
  EXPECT_EQ(loadText(r, T_TEST, 1), withNumber("<error ", rm::RM_ERR_NOT_FOUND) + ">");
  EXPECT_EQ(loadText(r, T_TEST, 2), "added");
  EXPECT_EQ(loadText(r, T_TEST, 3), "more");
}

// With the read cache on, data written back in place or moved are read anew.
TEST_F(rscEdge, ReadCacheNeverServesReplacedData) {
  std::string p = makeFile("cached.rsc");
  {
    rm::rfHandle w = openW(p);
    for (int32_t id = 1; id <= 3; ++id) ASSERT_EQ(add(w, T_TEST, id, withNumber("value", id)), 0);
    rm::closeFile(w);
  }
  ASSERT_EQ(rm::enableReadCache(4000), 0);
  rm::rfHandle w = openW(p);
  EXPECT_EQ(loadText(w, T_TEST, 2), "value2");
  EXPECT_EQ(loadText(w, T_TEST, 1), "value1");
  char* d = static_cast<char*>(rm::load(w, T_TEST, 2));
  ASSERT_NE(d, nullptr);
  d[5] = '9';
  ASSERT_EQ(rm::rscWriteBackLoaded(d), 0);
  ASSERT_EQ(rm::free(d), 0);
  EXPECT_EQ(loadText(w, T_TEST, 2), "value9");
  d = static_cast<char*>(rm::load(w, T_TEST, 1));
  char* longer = static_cast<char*>(rm::rscResizeLoaded(d, 9));
  ASSERT_NE(longer, nullptr);
  std::memcpy(longer, "moved!!!!", 9);
  ASSERT_EQ(rm::rscWriteBackLoaded(longer), 0);
  ASSERT_EQ(rm::free(longer), 0);
  EXPECT_EQ(loadText(w, T_TEST, 1), "moved!!!!");
  EXPECT_EQ(loadText(w, T_TEST, 3), "value3");
  rm::closeFile(w);
  rm::rfHandle r = openR(p);
  EXPECT_EQ(loadText(r, T_TEST, 1), "moved!!!!");
  EXPECT_EQ(loadText(r, T_TEST, 2), "value9");
  EXPECT_EQ(loadText(r, T_TEST, 3), "value3");
}

}  // namespace

namespace {

// A file opened by its bare name from the current directory is known by
// its full path; creating it again under the bare name is refused as open.
// Other spellings must at least leave it as it was (the open file's sharing
// refuses the writer).
TEST_F(rscEdge, CreateNeverEmptiesAnOpenFileNamedRelatively) {
  std::string p = makeFile("rel.rsc");
  {
    rm::rfHandle w = openW(p);
    ASSERT_EQ(add(w, T_TEST, 1, "keep"), 0);
    rm::closeFile(w);
  }
  std::string before = plat::currentDirectory();
  ASSERT_EQ(plat::changeDirectory(dir_.c_str()), 0);
  rm::rfHandle h = 0;
  int32_t opened = rm::openFile(&h, "rel.rsc", 0);
  int32_t created = rm::createFile("rel.rsc", nullptr, 0, 0);
  int32_t createdDotted = rm::createFile("./rel.rsc", nullptr, 0, 0);
  std::string text = opened == 0 ? loadText(h, T_TEST, 1) : "";
  rm::closeFile(h);
  plat::changeDirectory(before.c_str());
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(created, rm::RM_ERR_EXISTS);
  EXPECT_TRUE(createdDotted == rm::RM_ERR_EXISTS || createdDotted == rm::RM_ERR_WRITE_DENIED) << createdDotted;
  EXPECT_EQ(text, "keep");
  rm::rfHandle r = openR(p);
  EXPECT_EQ(loadText(r, T_TEST, 1), "keep");
}

}  // namespace
