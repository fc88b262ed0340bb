// File table: owners, shared and duplicate opens, dormancy, closing, the
// statistics, the debug switches and trace lines.
#include "tests/rsc/rsc_fixture.h"

using namespace rm;
using namespace rsctest;

namespace {

class rscFileTable : public RscTest {
 protected:
  // One cycle of everything that takes memory: add with aliases, message and
  // data loads, a write-back that moves data, a resize, an alias change, a
  // delete, and the close with write-back and compaction.
  void workCycle(const std::string& p, int round) {
    // A failed ASSERT in here leaves only this helper, not the test that called it.
    rm::rfHandle h = openW(p);
    ASSERT_NE(h, 0);
    std::string list;
    {
      Bytes img = stringListImage(1, {{{1}, "first"}, {{2}, "second"}, {{3}, std::string(1500, 'x')}});
      list.assign(img.begin(), img.end());
    }
    // Each round gets its own ids and aliases, for example 21 to 23 in round 2, so the cycles can
    // share one file without colliding.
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
    // Handle 0 searches the open files. The resource is already loaded, so the same pointer comes
    // back and this load needs its own free; `d` stays valid after it.
    void* again = rm::load(0, T_TEST, base + 1);
    EXPECT_EQ(again, d);
    EXPECT_EQ(rm::free(again), 0);
    // From here on `bigger` takes the place of `d`. The text grows from 3 to 40 bytes, so the
    // write-back can't reuse the old place in the file.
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

TEST_F(rscFileTable, SameOwnerOpensTwiceSharesOneSlot) {
  std::string p = makeFile("a.rsc");
  rfHandle h1 = openR(p), h2 = openR(p);
  EXPECT_EQ(h1, h2);
  // Two opens by one owner share a slot, which counts them, while the owner's list holds a cell
  // for each open.
  EXPECT_EQ(slotOf(h1)->openCount, 2u);
  EXPECT_EQ(countOwnerHandles(nullptr, 0x05), 2);
  setDebugSwitch("2");
  ::testing::internal::CaptureStdout();
  // The first close only takes back the duplicate open, which the "app dup" line shows, and the
  // handle stays valid. The second close ends the slot and the file.
  closeFile(h1);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "DBG2 - closeFile(app dup) - rfHandle =   1\n");
  EXPECT_EQ(checkHandle(h1), 0);
  ::testing::internal::CaptureStdout();
  closeFile(h1);
  out = ::testing::internal::GetCapturedStdout();
  setDebugSwitch("2");
  EXPECT_EQ(out, "DBG2 - closeFile          - rfHandle =   1\n");
  EXPECT_EQ(checkHandle(h1), RM_ERR_BAD_HANDLE);
  EXPECT_EQ(getStatistics()->openFiles, 0);
  EXPECT_EQ(getStatistics()->slotsInUse, 0);
}

TEST_F(rscFileTable, SecondOwnerGetsItsOwnSlotOnTheSameFile) {
  std::string p = makeFile("a.rsc");
  Owner other{};
  rfHandle h1 = openR(p), h2 = 0;
  ASSERT_EQ(openFileForOwner(&h2, p.c_str(), 0, &other, nullptr, 0), 0);
  EXPECT_NE(h1, h2);
  // Handles and slots belong to an owner, but the open file beneath is shared. That is why the
  // statistics show one open file and two slots, and why closing one handle must leave the other
  // usable.
  EXPECT_EQ(fileOf(h1), fileOf(h2));
  EXPECT_EQ(fileOf(h1)->shareCount, 2u);
  EXPECT_EQ(getStatistics()->openFiles, 1);
  EXPECT_EQ(getStatistics()->slotsInUse, 2);
  closeFile(h1);
  EXPECT_EQ(checkHandle(h2), 0);
  EXPECT_EQ(getStatistics()->openFiles, 1);
  closeFile(h2);
  EXPECT_EQ(getStatistics()->openFiles, 0);
  EXPECT_EQ(other.handles, nullptr);
}

TEST_F(rscFileTable, OpenModesAndWriteRefusals) {
  std::string p = makeFile("a.rsc");
  Owner a{}, b{};
  rfHandle h = 0;
  ASSERT_EQ(openFileForOwner(&h, p.c_str(), RM_OPEN_DENY_WRITE, &a, nullptr, 0), 0);
  rfHandle g = 0;
  // The first owner denies writing to others, so this open fails and clears the handle. The same
  // request by the first owner succeeds below on its existing slot.
  EXPECT_EQ(openFileForOwner(&g, p.c_str(), RM_OPEN_WRITE, &b, nullptr, 0), RM_ERR_WRITE_DENIED);
  EXPECT_EQ(g, 0);
  // The owner itself may upgrade its own slot.
  ASSERT_EQ(openFileForOwner(&g, p.c_str(), RM_OPEN_WRITE, &a, nullptr, 0), 0);
  EXPECT_EQ(g, h);
  EXPECT_TRUE(slotOf(h)->slotFlags & SLOT_WRITABLE);
  rfHandle pr = 0;
  ASSERT_EQ(openFileForOwner(&pr, p.c_str(), RM_OPEN_PRIORITY, &b, nullptr, 0), 0);
  // A second priority open by the same owner is refused rather than counted as a duplicate, unlike
  // an ordinary open.
  EXPECT_EQ(openFileForOwner(&g, p.c_str(), RM_OPEN_PRIORITY, &b, nullptr, 0), RM_ERR_EXISTS);
  EXPECT_NE(b.priorityHandles, nullptr);
  closeOwnerFiles(&a);
  closeOwnerFiles(&b);
  EXPECT_EQ(getStatistics()->slotsInUse, 0);
  EXPECT_EQ(openFile(&h, nullptr, 0), RM_ERR_NOT_IN_OPEN_FILES);
  EXPECT_NE(openFile(&h, path("missing.rsc").c_str(), 0), 0);
}

#ifndef _WIN32
TEST_F(rscFileTable, ReadOnlyFileRefusesWriters) {
  std::string p = makeFile("ro.rsc");
  // A file that cannot be opened for update is opened read-only.
  ASSERT_NE(plat::OwnedStream(plat::open(p.c_str(), "rb")), nullptr);
  ASSERT_EQ(std::system(("chmod a-w '" + p + "'").c_str()), 0);
  // A privileged user can open the file for update despite its mode. The refusals below could not
  // occur then, so the test is skipped.
  if (plat::OwnedStream(plat::open(p.c_str(), "r+b"))) GTEST_SKIP() << "running with privileges that ignore file modes";
  rfHandle h = openR(p);
  EXPECT_STREQ(fileOf(h)->openMode, "rb");
  rfHandle w = 0;
  EXPECT_EQ(openFile(&w, p.c_str(), RM_OPEN_WRITE), RM_ERR_WRITE_DENIED);
  Owner other{};
  EXPECT_EQ(openFileForOwner(&w, p.c_str(), RM_OPEN_WRITE, &other, nullptr, 0), RM_ERR_WRITE_DENIED);
  closeFile(h);
  // Asked again after the file is closed: a first open for writing must also be refused, not
  // quietly turned into a read-only one.
  EXPECT_EQ(openFile(&w, p.c_str(), RM_OPEN_WRITE), RM_ERR_WRITE_DENIED);
  std::system(("chmod u+w '" + p + "'").c_str());
}
#endif

TEST_F(rscFileTable, ThirteenthFileMakesOneDormantAndReadingReactivates) {
  std::vector<std::string> files;
  std::vector<rfHandle> handles;
  for (int i = 0; i < 13; ++i) {
    files.push_back(makeFile(withNumber("f", i) + ".rsc"));
    rfHandle w = openW(files.back());
    ASSERT_EQ(add(w, T_TEST, 1, withNumber("data", i)), 0);
    closeFile(w);
  }
  // Twelve files fill the limit, so none has to sleep yet. The thirteenth open forces a choice.
  for (int i = 0; i < 12; ++i) handles.push_back(openR(files[size_t(i)]));
  for (rfHandle h : handles) EXPECT_EQ(fileOf(h)->state, FH_ACTIVE);
  // Locks the second file, the one that would be next in turn after the first, to show that the
  // search skips it.
  lockFile(handles[1]);
  setDebugSwitch("4");
  ::testing::internal::CaptureStdout();
  handles.push_back(openR(files[12]));
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "DBG4 - fclose (DORMANT)   - filename = " + files[0] + "\n");
  EXPECT_EQ(fileOf(handles[0])->state, FH_DORMANT);
  EXPECT_EQ(fileOf(handles[1])->state, FH_LOCKED);
  // Reading the dormant file reopens it and sends the next active one to sleep
  // (the locked one is passed over).
  setDebugSwitch("3");
  ::testing::internal::CaptureStdout();
  // The reactivation needs a free stream. File 0 is the one being opened and file 1 is locked, so
  // file 2 must go to sleep.
  EXPECT_EQ(loadText(handles[0], T_TEST, 1), "data0");
  out = ::testing::internal::GetCapturedStdout();
  setDebugSwitch("3");
  setDebugSwitch("4");
  EXPECT_NE(out.find("DBG4 - fclose (DORMANT)   - filename = " + files[2] + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("DBG3 - fopen (REACTIVATE) - filename = " + files[0] + "\n"), std::string::npos) << out;
  EXPECT_EQ(fileOf(handles[0])->state, FH_ACTIVE);
  EXPECT_EQ(fileOf(handles[2])->state, FH_DORMANT);
  // Thirteen files take turns on twelve streams here, so reading them all forces further changes
  // of state. Each handle must still find its own data.
  for (size_t i = 0; i < handles.size(); ++i) EXPECT_EQ(loadText(handles[i], T_TEST, 1), withNumber("data", i));
  EXPECT_EQ(fileOf(handles[1])->state, FH_LOCKED) << "a locked file is never made dormant";
}

// A dormant file is still open: a new open shares it, and it cannot be
// created over.
TEST_F(rscFileTable, DormantFileIsStillFoundOpen) {
  std::vector<std::string> files;
  std::vector<rm::rfHandle> handles;
  for (int i = 0; i < 13; ++i) {
    files.push_back(makeFile(withNumber("f", i) + ".rsc"));
    handles.push_back(openR(files.back()));
  }
  // The 13th physical open made the first file dormant.
  int32_t found = 0;
  // The lookup by name has to include files without a stream, or a second entry would be made for
  // the same file.
  EXPECT_EQ(rm::fileInfo(&found, files[0].c_str(), rm::FQ_HANDLE), 0);
  EXPECT_EQ(found, handles[0]);
  rm::rfHandle again = 0;
  EXPECT_EQ(rm::openFile(&again, files[0].c_str(), 0), 0);
  EXPECT_EQ(again, handles[0]);
  EXPECT_EQ(rm::getStatistics()->openFiles, 13);
  // Creating the file would empty it while an open handle still relies on its content.
  EXPECT_EQ(rm::createFile(files[0].c_str(), nullptr, 0, 0), rm::RM_ERR_EXISTS);
}

// Changes made through a handle whose file is then made dormant (its stream
// closed behind the caller's back) reach the file.
TEST_F(rscFileTable, ChangesSurviveDormancy) {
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
  // With `a` open already, twelve more files exceed the limit, and `a` as the oldest goes to sleep
  // while its changes have not been closed out.
  for (int i = 0; i < 12; ++i) others.push_back(openR(makeFile(withNumber("o", i) + ".rsc")));
  // a is dormant now; adding reactivates it and makes another one dormant.
  ASSERT_EQ(add(w, T_TEST, 3, "more"), 0);
  others.push_back(openR(makeFile("o12.rsc")));
  // The close has to bring back the stream if the file sleeps again and write all three changes,
  // including those made before the first sleep.
  rm::closeFile(w);
  for (rm::rfHandle o : others) rm::closeFile(o);
  rm::rfHandle r = openR(a);
  EXPECT_EQ(loadText(r, T_TEST, 1), withNumber("<error ", rm::RM_ERR_NOT_FOUND) + ">");
  EXPECT_EQ(loadText(r, T_TEST, 2), "added");
  EXPECT_EQ(loadText(r, T_TEST, 3), "more");
}

TEST_F(rscFileTable, AllEntriesLockedRefusesFurtherOpens) {
  setOsFileLimit(2);
  // Shuts the manager down after the limit is set, so that the next open builds its table with
  // only two entries.
  shutdownManager();
  std::string a = makeFile("a.rsc"), b = makeFile("b.rsc"), c = makeFile("c.rsc");
  lockFile(openR(a));
  lockFile(openR(b));
  rfHandle h = 0;
  // Both entries are locked, so neither may be put to sleep and the third file can't be opened.
  // The failure must not disturb the two that are open.
  EXPECT_EQ(openFile(&h, c.c_str(), 0), RM_ERR_FILE);
  EXPECT_EQ(getStatistics()->openFiles, 2);
  // The small table has to go before the usual limit of 12 returns, so that later tests get a
  // table of the normal size.
  shutdownManager();
  setOsFileLimit(12);
}

TEST_F(rscFileTable, TableGrowsByTen) {
  std::string p = makeFile("a.rsc");
  std::vector<Owner> owners(25);
  for (Owner& o : owners) {
    rfHandle h = 0;
    ASSERT_EQ(openFileForOwner(&h, p.c_str(), 0, &o, nullptr, 0), 0);
  }
  EXPECT_EQ(getStatistics()->slotsInUse, 25);
  // Each owner takes a slot of its own on the shared file. The capacity grows in steps of ten, so
  // 25 slots need three steps.
  EXPECT_EQ(getStatistics()->slotCapacity, 30);
  for (Owner& o : owners) closeOwnerFiles(&o);
  EXPECT_EQ(getStatistics()->openFiles, 0);
}

TEST_F(rscFileTable, HandleChecksAndShutdown) {
  EXPECT_EQ(checkHandle(0), RM_ERR_BAD_HANDLE);
  std::string p = makeFile("a.rsc");
  rfHandle h = openR(p);
  EXPECT_EQ(checkHandle(h), 0);
  // The first open made a table of ten slots, so 11 is the first handle beyond it.
  EXPECT_EQ(checkHandle(11), RM_ERR_BAD_HANDLE);
  EXPECT_EQ(checkHandle(-1), RM_ERR_BAD_HANDLE);
  EXPECT_EQ(lockFile(0), RM_ERR_BAD_HANDLE);
  EXPECT_EQ(setSearchable(99, 1), RM_ERR_BAD_HANDLE);
  EXPECT_EQ(getFileStream(42), nullptr);
  EXPECT_EQ(managerError(), RM_ERR_BAD_HANDLE);
  // A second open of the same slot, so the shutdown must close it whatever its count is and not
  // merely undo one open.
  openR(p);
  shutdownManager();
  // Reads the statistics as twelve 32-bit words, so a counter that the shutdown forgot shows up by
  // its index.
  const int32_t* w = reinterpret_cast<const int32_t*>(getStatistics());
  for (int i = 0; i < 12; ++i) EXPECT_EQ(w[i], 0) << i;
  EXPECT_EQ(checkHandle(h), RM_ERR_BAD_HANDLE);
}

TEST_F(rscFileTable, DebugSwitchesToggle) {
  setDebugSwitch("5");
  EXPECT_TRUE(debugSwitch(5));
  setDebugSwitch("5");
  EXPECT_FALSE(debugSwitch(5));
  setDebugSwitch("319");
  EXPECT_TRUE(debugSwitch(319));
  setDebugSwitch("319");
  setDebugSwitch("320");
  setDebugSwitch("x5");
  // 319 is the highest switch. "320" and "x5" must change nothing, and in particular must not
  // toggle switch 5.
  for (int i = 0; i < 320; ++i) EXPECT_FALSE(debugSwitch(i)) << i;
  std::string p = makeFile("a.rsc");
  rfHandle h = openR(p, RM_OPEN_STUB);
  ::testing::internal::CaptureStdout();
  // Switch "0" prints the slot table: the stub in slot 1 and nine unused slots. The loop below
  // pads numbers under ten to two columns to match.
  setDebugSwitch("0");
  std::string out = ::testing::internal::GetCapturedStdout();
  std::string want = " 1 - FH_ACTIVE     - (r+b) - #=01 - (" + p + ")(stub)\n";
  for (int i = 2; i <= 10; ++i) {
    if (i < 10) want += ' ';
    want += std::to_string(i);
    want += " - FH_NOT_IN_USE\n";
  }
  EXPECT_EQ(out, want);
  // Group close leaves a stub's last open.
  closeOwnerFiles(getDefaultOwner());
  // The group close passes over the stub's last open, so the handle is still good.
  EXPECT_EQ(checkHandle(h), 0);
}

TEST_F(rscFileTable, OpenTraceLines) {
  std::string p = makeFile("a.rsc");
  setDebugSwitch("1");
  setDebugSwitch("3");
  ::testing::internal::CaptureStdout();
  rfHandle h = openR(p);
  // The file is open already, so this prints no fopen line, only the duplicate open with its mode
  // of 8.
  rfHandle h2 = openR(p, RM_OPEN_NO_SEARCH);
  std::string out = ::testing::internal::GetCapturedStdout();
  setDebugSwitch("1");
  setDebugSwitch("3");
  EXPECT_EQ(h, h2);
  EXPECT_EQ(out, "DBG3 - fopen              - filename = " + p +
                     "\n"
                     "DBG1 - openFile           - rfHandle =   1, mode = 0x00000000\n"
                     "DBG1 - openFile (dup   1) - rfHandle =   1, mode = 0x00000008\n");
}

TEST_F(rscFileTable, PriorityAndGroupClose) {
  std::string a = makeFile("a.rsc"), b = makeFile("b.rsc");
  rfHandle ha = openR(a, RM_OPEN_PRIORITY), hb = openR(b, RM_OPEN_CLOSE_GROUP);
  // Closes the group only. The priority file stays open until its own call, which must also empty
  // the owner's priority list.
  closeGroupFiles();
  EXPECT_EQ(checkHandle(hb), RM_ERR_BAD_HANDLE);
  EXPECT_EQ(checkHandle(ha), 0);
  closePriorityFiles();
  EXPECT_EQ(checkHandle(ha), RM_ERR_BAD_HANDLE);
  EXPECT_EQ(getDefaultOwner()->priorityHandles, nullptr);
}

TEST_F(rscFileTable, FailedOpenLeavesNoTrace) {
  Bytes junk(100, 0x55);
  std::string p = path("junk.rsc");
  writeFile(p, junk);
  int32_t before = getStatistics()->blockBytes;
  // Starts at 7 so that the check for 0 proves a failed open clears the handle.
  rfHandle h = 7;
  EXPECT_EQ(openFile(&h, p.c_str(), 0), RM_ERR_FILE);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(getStatistics()->openFiles, 0);
  EXPECT_EQ(getStatistics()->slotsInUse, 0);
  EXPECT_EQ(getDefaultOwner()->handles, nullptr);
  // Only the table made by the first open remains.
  EXPECT_EQ(getStatistics()->blockBytes - before, int32_t(11 * sizeof(FileSlot) + 12 * sizeof(void*)));
}

TEST_F(rscFileTable, FailedSecondOpenKeepsTheFirstOpensListCell) {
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
  // Slot and open file exist already, so the first allocation of the repeated open is its list
  // cell, and that is the one refused.
  rm::blockInjectFailure(0);
  EXPECT_EQ(rm::openFile(&h2, p.c_str(), 0), rm::RM_ERR_NO_MEMORY);
  rm::blockInjectFailure(-1);
  EXPECT_EQ(h2, 0);
  // The first open is as it was: one cell, found by handle 0, one close ends it.
  EXPECT_EQ(rm::countOwnerHandles(nullptr, 0x05), 1);
  EXPECT_EQ(loadText(0, T_TEST, 1), "data");
  // A single close must be enough. Had the failed open raised the slot's count, the handle would
  // still be valid here.
  rm::closeFile(h);
  EXPECT_EQ(rm::checkHandle(h), rm::RM_ERR_BAD_HANDLE);
  EXPECT_EQ(rm::countOwnerHandles(nullptr, 0x05), 0);
}

TEST_F(rscFileTable, WorkCyclesHoldNoMoreBlocksThanTheFirst) {
  for (int32_t platform : {0, 10}) {
    SCOPED_TRACE(platform);
    std::string p = makeFile(withNumber("cycle", platform) + ".rsc", platform);
    workCycle(p, 0);
    // The first cycle builds what is meant to stay, such as the slot table. Later cycles must come
    // back to exactly this level, so even one block lost per cycle is noticed.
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
    // Drops the table, so the next platform begins from the same state and settles at a level of
    // its own.
    rm::shutdownManager();
  }
}

}  // namespace
