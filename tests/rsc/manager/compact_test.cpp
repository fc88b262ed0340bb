// Creating, compacting, crash safety of a changed file, and the stream
// utilities.
#include <cerrno>
#include <map>

#include "tests/rsc/rsc_fixture.h"

using namespace rm;
using namespace rsctest;

namespace {

// Helpers that compare a file's content before and after a compaction. Content is read through a
// new open, so it shows what reached the disk and not what a handle still holds in memory.
class rscCompact : public RscTest {
 protected:
  using Content = std::map<int32_t, std::string>;
  // Every resource of T_TEST in the file, read through a fresh open.
  Content contentOf(const std::string& p, bool* opened) {
    Content c;
    rfHandle h = 0;
    *opened = openFile(&h, p.c_str(), 0) == 0;
    if (!*opened) return c;
    // Stays 0 if the type is absent, so a file without T_TEST gives an empty map and not an error.
    int32_t n = 0;
    resourceQuery(&n, h, T_TEST, RQ_COUNT, nullptr);
    for (int32_t pos = 0; pos < n; ++pos) {
      int32_t id = 0;
      if (resourceQuery(&id, h, T_TEST, RQ_ID_AT, &pos) != 0) break;
      c[id] = loadText(h, T_TEST, id);
    }
    closeFile(h);
    return c;
  }
  // A file with a dead area at the start and more live data than one copy
  // piece, open for writing; `was` is what is on disk.
  rfHandle openWithDeadArea(const std::string& p, Bytes* was) {
    // Resource 0 comes first in the file, so deleting it leaves 5000 dead bytes in front of 20000
    // live ones. The snapshot must follow the second flush, or it would differ from the disk
    // before any compaction has run.
    rfHandle h = openW(p);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(add(h, T_TEST, i, std::string(5000, char('A' + i))), 0);
    EXPECT_EQ(dirFlush(h), 0);
    EXPECT_EQ(rscDelete(h, T_TEST, 0, nullptr), 0);
    EXPECT_EQ(dirFlush(h), 0);
    EXPECT_GT(fileOf(h)->freeCount, 0u);
    *was = readFile(p);
    return h;
  }
};

// Collects the texts passed to hook(). It outlives a single test, so a test that counts reports
// has to clear it first.
std::vector<std::string> gReports;
void hook(const char* text) { gReports.push_back(text); }

TEST_F(rscCompact, DeadTypeTableAtTheStartIsSqueezedOut) {
  // Header, a dead old type table of 48 bytes, 1000 bytes of data, the id
  // table and the type table.
  Bytes img(340, 0);
  put32(img, 64, 1024);
  put32(img, 72, RSC_SIGNATURE_4);
  // The dead bytes fill 340 to 387 with a value that would stand out if it were copied along, and
  // push the data to 388.
  img.resize(340 + 48, 0xEE);
  std::string data(1000, 'd');
  for (int i = 0; i < 1000; ++i) data[size_t(i)] = char('a' + i % 26);
  img.insert(img.end(), data.begin(), data.end());
  uint32_t dir = uint32_t(img.size());
  uint32_t offs[2] = {388, 388 + 600};
  uint32_t sizes[2] = {600, 400};
  // Each id entry takes 32 bytes: id at 4, data offset at 8, size at 12, and 16 zero bytes to fill
  // it up. The later checks read offsets at newDir + 8 and newDir + 32 + 8 by this layout.
  for (int i = 0; i < 2; ++i) {
    push32(img, 0);
    push32(img, uint32_t(i + 1));
    push32(img, offs[i]);
    push32(img, sizes[i]);
    img.resize(img.size() + 16, 0);
  }
  // The type table is one 24-byte entry with the type at 4, the resource count at 8 and the offset
  // of the id table at 12. Header words 76 and 80 then receive the table's offset and the number
  // of types.
  uint32_t tt = uint32_t(img.size());
  for (uint32_t w : {0u, T_TEST, 2u, dir, 0u, 0u}) push32(img, w);
  put32(img, 76, tt);
  put32(img, 80, 1);
  std::string p = path("c.rsc");
  writeFile(p, img);
  rfHandle h = openW(p);
  // Opening the image records no dead area by itself, as the count of 1 below shows, so the test
  // has to announce the old table's 48 bytes.
  ASSERT_EQ(addFreeArea(h, 340, 48), 0);
  ASSERT_EQ(addFreeArea(h, 0, 99), 0) << "offset 0 is ignored";
  EXPECT_EQ(fileOf(h)->freeCount, 1u);
  uint32_t end = 0;
  ASSERT_EQ(compactFile(&end, h), 0);
  Bytes after = readFile(p);
  // Whatever follows the dead area moves down by 48: the data from 388 to 340, the id table from
  // 1388 to 1340 and the type table from 1452 to 1404. The offsets stored in header, type entry
  // and id entries must change by the same amount, or they would point into the wrong bytes.
  EXPECT_EQ(after.size(), img.size() - 48);
  EXPECT_EQ(end, after.size());
  EXPECT_EQ(get32(after, 76), tt - 48);
  uint32_t newDir = get32(after, tt - 48 + 12);
  EXPECT_EQ(newDir, dir - 48);
  EXPECT_EQ(get32(after, newDir + 8), 340u);
  EXPECT_EQ(get32(after, newDir + 32 + 8), 340u + 600);
  // The handle stays usable and reads the moved data.
  EXPECT_EQ(loadText(h, T_TEST, 2), data.substr(600));
  closeFile(h);
  bool opened = false;
  Content c = contentOf(p, &opened);
  ASSERT_TRUE(opened);
  EXPECT_EQ(c[1], data.substr(0, 600));
}

TEST_F(rscCompact, CloseAfterChangesReclaimsEveryDeadArea) {
  std::string p = makeFile("c.rsc");
  rfHandle h = openW(p);
  for (int i = 0; i < 50; ++i) ASSERT_EQ(add(h, T_TEST, i, std::string(100 + i, char('A' + i % 26))), 0);
  closeFile(h);
  size_t full = readFile(p).size();
  // The deletions happen in a second session on a file already complete on disk, and compactFile
  // is never called here: closing has to reclaim the space.
  h = openW(p);
  for (int i = 0; i < 50; i += 2) ASSERT_EQ(rscDelete(h, T_TEST, i, nullptr), 0);
  closeFile(h);
  Bytes b = readFile(p);
  // What is left: header, 25 data blocks, 25 id entries, one type entry.
  size_t live = 0;
  for (int i = 1; i < 50; i += 2) live += size_t(100 + i);
  // The odd ids hold 101, 103 and so on up to 149 bytes, 3125 together. With 340 for the header,
  // 800 for the id entries and 24 for the type entry the file must be 4289 bytes long.
  EXPECT_EQ(b.size(), 340 + live + 25 * 32 + 24);
  EXPECT_LT(b.size(), full);
  bool opened = false;
  Content c = contentOf(p, &opened);
  ASSERT_TRUE(opened);
  ASSERT_EQ(c.size(), 25u);
  for (int i = 1; i < 50; i += 2) EXPECT_EQ(c[i], std::string(size_t(100 + i), char('A' + i % 26)));
}

TEST_F(rscCompact, AdjacentAndTrailingAreas) {
  std::string p = makeFile("c.rsc");
  rfHandle h = openW(p);
  ASSERT_EQ(add(h, T_TEST, 1, "aaaa"), 0);
  ASSERT_EQ(add(h, T_TEST, 2, "bbbb"), 0);
  ASSERT_EQ(add(h, T_TEST, 3, "cccc"), 0);
  ASSERT_EQ(dirFlush(h), 0);
  // Data 2 and then data 1 are released: adjacent areas given out of order.
  ASSERT_EQ(rscDelete(h, T_TEST, 2, nullptr), 0);
  ASSERT_EQ(rscDelete(h, T_TEST, 1, nullptr), 0);
  ASSERT_EQ(dirFlush(h), 0);
  // Bytes nobody refers to at the very end: an area reaching the end.
  uint32_t len = fileLength(h);
  ASSERT_EQ(writeAt("junkjunkjunk", 12, h, 0, RM_WRITE_APPEND), 0);
  ASSERT_EQ(addFreeArea(h, len, 12), 0);
  uint32_t end = 0;
  ASSERT_EQ(compactFile(&end, h), 0);
  // The data of 3 move from 348 to 340, its id table follows at 344 and the type table at 376,
  // which gives a length of 400. The two 4-byte areas at 344 and 340, the old tables and the 12
  // junk bytes are all gone.
  EXPECT_EQ(end, 340u + 4 + 32 + 24);
  EXPECT_EQ(fileLength(h), end);
  EXPECT_EQ(loadText(h, T_TEST, 3), "cccc");
  closeFile(h);
  Bytes b = readFile(p);
  ASSERT_EQ(b.size(), end);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b.data()) + 340, 4), "cccc");
  EXPECT_EQ(get32(b, 76), end - 24);
  EXPECT_EQ(get32(b, 344 + 8), 340u) << "the id entry follows its data";
}

TEST_F(rscCompact, OverlappingEntriesOfADamagedFileStopTheCompaction) {
  // Entry 2's data lies inside entry 1's region.
  Bytes img = resourceImage({{T_TEST, {{1, "0123456789"}, {3, "other"}}}});
  uint32_t dir = get32(img, get32(img, 76) + 12);
  Bytes b = img;
  // The second entry becomes id 2 with offset 344 and size 3, which is "456" inside the ten bytes
  // of resource 1 at 340. Changing the id from 3 to 2 keeps the ids in rising order.
  put32(b, dir + 32 + 4, 2);
  put32(b, dir + 32 + 8, 340 + 4);
  put32(b, dir + 32 + 12, 3);
  std::string p = path("o.rsc");
  writeFile(p, b);
  rfHandle h = openW(p);
  // This declares bytes 340 to 349 dead although resource 2 still uses 344 to 346. Squeezing them
  // out would destroy live data, so the close must keep the file uncompacted while the deletion
  // itself still takes effect.
  ASSERT_EQ(rscDelete(h, T_TEST, 1, nullptr), 0);
  closeFile(h);
  h = openR(p);
  EXPECT_EQ(loadText(h, T_TEST, 2), "456") << "the shared bytes were kept";
  EXPECT_EQ(loadText(h, T_TEST, 1), withNumber("<error ", RM_ERR_NOT_FOUND) + ">");
}

TEST_F(rscCompact, AnIdTableInsideADeadAreaStopsTheCompaction) {
  // The data of OTHR 1 claim the bytes of TEST's id table.  Deleting OTHR 1
  // makes them dead; moving the live bytes down would leave TEST's table
  // behind, so the compaction must refuse the file.
  Bytes img = resourceImage({{T_TEST, {{1, "aaaa"}, {2, "bbbb"}}}, {T_OTHR, {{1, std::string(64, 'x')}}}});
  const uint32_t types = get32(img, 76);
  const uint32_t testTable = get32(img, types + 12), otherTable = get32(img, types + 24 + 12);
  put32(img, otherTable + 8, testTable);
  put32(img, otherTable + 12, 2 * RSC_ID_ENTRY_SIZE);
  std::string p = path("t.rsc");
  writeFile(p, img);
  rfHandle h = openW(p);
  ASSERT_EQ(rscDelete(h, T_OTHR, 1, nullptr), 0);
  ASSERT_EQ(dirFlush(h), 0);
  // Taken after the flush, which may write new tables of its own, so the comparison below covers
  // compactFile alone.
  const Bytes flushed = readFile(p);
  uint32_t end = 0;
  EXPECT_EQ(compactFile(&end, h), RM_ERR_FILE);
  EXPECT_TRUE(readFile(p) == flushed) << "a refused compaction changes nothing";
  closeFile(h);
  h = openR(p);
  EXPECT_EQ(loadText(h, T_TEST, 1), "aaaa");
  EXPECT_EQ(loadText(h, T_TEST, 2), "bbbb");
  EXPECT_EQ(loadText(h, T_OTHR, 1), withNumber("<error ", RM_ERR_NO_TYPE) + ">") << "gone with its last resource";
}

TEST_F(rscCompact, FailingWritesNeverLoseAResource) {
  // The committed file: ten resources.
  std::string base = makeFile("base.rsc");
  {
    rfHandle h = openW(base);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(add(h, T_TEST, i, withNumber("old", i) + std::string(300, 'o')), 0);
    closeFile(h);
  }
  Bytes committed = readFile(base);
  bool opened = false;
  Content before = contentOf(base, &opened);
  ASSERT_TRUE(opened);
  // The session: delete some, add some, rewrite one with another size.
  auto session = [&](const std::string& p) {
    rfHandle h = openW(p);
    for (int i = 0; i < 10; i += 3) EXPECT_EQ(rscDelete(h, T_TEST, i, nullptr), 0);
    for (int i = 20; i < 25; ++i) EXPECT_EQ(add(h, T_TEST, i, withNumber("new", i) + std::string(200, 'n')), 0);
    void* d = load(h, T_TEST, 1);
    EXPECT_NE(d, nullptr);
    void* grown = rscResizeLoaded(d, 700);
    EXPECT_NE(grown, nullptr);
    std::memset(grown, 'g', 700);
    EXPECT_EQ(rscWriteBackLoaded(grown), 0);
    rm::free(grown);
    return h;
  };
  std::string q = path("work.rsc");
  writeFile(q, committed);
  // A close without faults supplies the reference: the content and file size that the fault loop
  // must finally arrive at.
  closeFile(session(q));
  Content after = contentOf(q, &opened);
  ASSERT_TRUE(opened);
  size_t compactedSize = readFile(q).size();
  ASSERT_NE(after, before);
  int outcomesOld = 0, outcomesNew = 0;
  bool reachedEnd = false;
  // Write n of the close fails, with n rising by one each round. Once n lies beyond the last write
  // the close runs through, which shows as the reference size together with the new content. The
  // limit of 400 only keeps the loop from running forever.
  for (long n = 0; n < 400 && !reachedEnd; ++n) {
    // Each round starts again from the committed bytes, so the damage of one fault can't carry
    // over into the next.
    writeFile(q, committed);
    rfHandle h = session(q);
    plat::injectWriteFault(n);
    closeFile(h);
    plat::injectWriteFault(-1);
    Bytes now = readFile(q);
    Content c = contentOf(q, &opened);
    ASSERT_TRUE(opened) << "after a fault at write " << n;
    // Just two results are allowed, the complete old content or the complete new one. A mixture,
    // such as the deletions without the additions, fails the assertion in the other branch.
    if (c == before) {
      ++outcomesOld;
    } else {
      ASSERT_EQ(c, after) << "a fault at write " << n << " lost or damaged a resource";
      ++outcomesNew;
    }
    reachedEnd = now.size() == compactedSize && c == after;
  }
  EXPECT_TRUE(reachedEnd) << "the fault-free close was reached";
  // Both counters must move, or the faults would have hit only one side of the commit. The
  // fault-free round at the end also counts as new.
  EXPECT_GT(outcomesOld, 0);
  EXPECT_GT(outcomesNew, 0);
  EXPECT_FALSE(plat::exists((q + ".cmp~").c_str())) << "no temporary file is left";
}

TEST_F(rscCompact, CompactionWithoutMemoryChangesNothing) {
  std::string p = makeFile("c.rsc");
  rfHandle h = openW(p);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(add(h, T_TEST, i, std::string(50, 'x')), 0);
  ASSERT_EQ(dirFlush(h), 0);
  ASSERT_EQ(rscDelete(h, T_TEST, 2, nullptr), 0);
  ASSERT_EQ(dirFlush(h), 0);
  Bytes was = readFile(p);
  // A value of k lets k allocations pass and refuses the next, so each round gets one buffer
  // further. The loop ends when the compaction needs no more than k buffers and succeeds.
  for (int32_t k = 0; k < 8; ++k) {
    blockInjectFailure(k);
    uint32_t end = 0;
    int32_t r = compactFile(&end, h);
    blockInjectFailure(-1);
    if (r == 0) break;
    EXPECT_EQ(r, RM_ERR_NO_MEMORY);
    EXPECT_EQ(readFile(p), was) << "nothing moved when buffer " << k << " was refused";
  }
  closeFile(h);
}

TEST_F(rscCompact, EveryFailingWriteOfTheCopyLeavesTheOriginal) {
  std::string p = makeFile("c.rsc");
  Bytes was;
  rfHandle h = openWithDeadArea(p, &was);
  int failures = 0;
  int32_t r = -1;
  for (long n = 0; n < 100 && r != 0; ++n) {
    plat::injectWriteFault(n);
    // Starts at 1 so that the later check for 0 proves a failed compaction clears the result
    // itself.
    uint32_t end = 1;
    r = compactFile(&end, h);
    plat::injectWriteFault(-1);
    if (r == 0) break;
    ++failures;
    EXPECT_EQ(r, RM_ERR_WRITE) << "write " << n;
    EXPECT_EQ(end, 0u);
    EXPECT_EQ(readFile(p), was) << "the original changed when write " << n << " failed";
    EXPECT_FALSE(plat::exists((p + ".cmp~").c_str())) << "write " << n;
    // The handle must still read through the original file after a failure. Resource 4 is the last
    // data block, so a stream left on a short copy or with shifted offsets would show here.
    EXPECT_EQ(loadText(h, T_TEST, 4), std::string(5000, 'E')) << "write " << n;
  }
  EXPECT_EQ(r, 0) << "the fault-free compaction was reached";
  // More than three failures means at least four separate writes were each refused and survived.
  EXPECT_GT(failures, 3) << "the copy, the id table, the type table and the header were each refused";
  EXPECT_LT(readFile(p).size(), was.size());
  closeFile(h);
}

TEST_F(rscCompact, RefusedSyncOrRenameLeavesTheOriginal) {
  // The two operations report differently: a refused sync counts as a failed write, a refused
  // rename as a file error. In both cases the temporary copy has to be removed.
  const struct {
    plat::Op op;
    int32_t result;
  } cases[] = {{plat::Op::Sync, RM_ERR_WRITE}, {plat::Op::Rename, RM_ERR_FILE}};
  for (const auto& c : cases) {
    std::string p = makeFile(withNumber("c", int32_t(c.op)) + ".rsc");
    Bytes was;
    rfHandle h = openWithDeadArea(p, &was);
    plat::injectFault(c.op, 0, EIO, false);
    uint32_t end = 1;
    EXPECT_EQ(compactFile(&end, h), c.result) << int(c.op);
    plat::clearFaults();
    EXPECT_EQ(end, 0u);
    EXPECT_EQ(readFile(p), was) << int(c.op);
    EXPECT_FALSE(plat::exists((p + ".cmp~").c_str())) << int(c.op);
    EXPECT_EQ(loadText(h, T_TEST, 4), std::string(5000, 'E')) << "the handle still reads the original";
    // The retry uses the same handle, so the failed attempt must have kept its record of dead
    // areas. Had it been dropped, the file would not get shorter in the next check.
    ASSERT_EQ(compactFile(&end, h), 0) << "a later compaction still works";
    EXPECT_LT(readFile(p).size(), was.size());
    closeFile(h);
  }
}

TEST_F(rscCompact, TemporaryNameTakenLeavesTheOriginal) {
  std::string p = makeFile("c.rsc");
  Bytes was;
  rfHandle h = openWithDeadArea(p, &was);
  std::string taken = p + ".cmp~";
  // A directory at the temporary name can't be opened as a file for writing, so the compaction
  // fails before it has copied anything.
  ASSERT_EQ(plat::makeDirectory(taken.c_str()), 0);
  uint32_t end = 1;
  EXPECT_EQ(compactFile(&end, h), RM_ERR_FILE);
  EXPECT_EQ(end, 0u);
  EXPECT_EQ(readFile(p), was);
  EXPECT_TRUE(plat::exists(taken.c_str())) << "what the compaction did not make it does not remove";
  EXPECT_EQ(loadText(h, T_TEST, 4), std::string(5000, 'E'));
  EXPECT_EQ(plat::removeDirectory(taken.c_str()), 0);
  closeFile(h);
}

TEST_F(rscCompact, TraceLines) {
  std::string p = makeFile("c.rsc");
  rfHandle h = openW(p);
  ASSERT_EQ(add(h, T_TEST, 1, "aaaa"), 0);
  ASSERT_EQ(add(h, T_TEST, 2, "bbbb"), 0);
  ASSERT_EQ(dirFlush(h), 0);
  // Switches toggle, so the same call after the capture turns the trace off again for later tests.
  setDebugSwitch("10");
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(rscDelete(h, T_TEST, 1, nullptr), 0);
  closeFile(h);
  std::string out = ::testing::internal::GetCapturedStdout();
  setDebugSwitch("10");
  // Resource 1 occupies the four bytes at 340 and becomes the dead area. Resource 2 behind it at
  // 344 is therefore traced with an adjustment of 4.
  EXPECT_NE(out.find("DBG10- compress (add rec) - fileOffset=  340, size=4\n"), std::string::npos) << out;
  EXPECT_NE(out.find("DBG10- compress           - rfHandle =  1, typeId = 0x54455354\n"), std::string::npos) << out;
  EXPECT_NE(out.find("DBG10- compress (cmp rec) - offset =   340, size =    4\n"), std::string::npos) << out;
  EXPECT_NE(out.find("DBG10- compress (rsc dat) - rscId=  2, fileOffset=  344, adjust=4\n"), std::string::npos) << out;
  EXPECT_NE(out.find("DBG10- compress (tbl off) - offset = "), std::string::npos) << out;
  EXPECT_NE(out.find("DBG10- compress (rsc rng) - fileOffset="), std::string::npos) << out;
}

TEST_F(rscCompact, CreateRefusesAnOpenPath) {
  std::string p = makeFile("c.rsc");
  rfHandle h = openW(p);
  ASSERT_EQ(add(h, T_TEST, 1, "keep"), 0);
  ASSERT_EQ(dirFlush(h), 0);
  Bytes was = readFile(p);
  EXPECT_EQ(createFile(p.c_str(), nullptr, 0, 0), RM_ERR_EXISTS);
  EXPECT_EQ(readFile(p), was);
  closeFile(h);
  EXPECT_EQ(createNativeFile(path("n.rsc").c_str(), "native", 5), 0);
  int32_t v = 0;
  EXPECT_EQ(fileInfo(&v, (dir_ + "/n.rsc").c_str(), FQ_VERSION), 0);
  EXPECT_EQ(v, 1280);
  // Missing directories are not created along the way; the call fails.
  EXPECT_EQ(createFile((dir_ + "/no/such/dir/x.rsc").c_str(), nullptr, 0, 0), RM_ERR_FILE);
}

// A file opened by its bare name from the current directory is known by
// its full path; creating it again under the bare name is refused as open.
// Other spellings must at least leave it as it was (the open file's sharing
// refuses the writer).
TEST_F(rscCompact, CreateNeverEmptiesAnOpenFileNamedRelatively) {
  std::string p = makeFile("rel.rsc");
  {
    rm::rfHandle w = openW(p);
    ASSERT_EQ(add(w, T_TEST, 1, "keep"), 0);
    rm::closeFile(w);
  }
  std::string before = plat::currentDirectory();
  // The current directory belongs to the whole process. Results are gathered first and checked
  // only after the handle is closed and the old directory restored, so a failed check can't leave
  // later tests running in this one.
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

TEST_F(rscCompact, StreamUtilities) {
  gReports.clear();
  setErrorReportHook(hook);
  std::string p = path("s.bin");
  plat::OwnedStream stream(plat::open(p.c_str(), "w+b"));
  plat::Stream* s = stream.get();
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(writeBlock("0123456789", 10, s, 0), 0);
  // Padding starts at offset 10 and adds 600 bytes, so the stream ends at 610.
  ASSERT_EQ(pad_file(s, 10, 600), 0);
  EXPECT_EQ(plat::length(s), 610);
  char buf[16] = {};
  ASSERT_EQ(readBlock(buf, 4, s, 2), 0);
  EXPECT_EQ(std::string(buf, 4), "2345");
  // An offset of -2 keeps the stream position. The read before took bytes 2 to 5, so this one gets
  // 6 and 7.
  ASSERT_EQ(readBlock(buf, 2, s, -2), 0) << "reads on from the current position";
  EXPECT_EQ(std::string(buf, 2), "67");
  // Only 10 bytes remain from 600 to 610. A short read is an error, not a partial success, and it
  // produces the single report checked next.
  EXPECT_EQ(readBlock(buf, 16, s, 600), RM_ERR_READ);
  ASSERT_EQ(gReports.size(), 1u);
  EXPECT_EQ(gReports[0].rfind("Read failed, errno = ", 0), 0u);
  // An offset of -1 writes at the end: 610 + 3 gives 613, wherever the reads had left the
  // position.
  ASSERT_EQ(writeBlock("END", 3, s, -1), 0);
  EXPECT_EQ(plat::length(s), 613);
  plat::seek(s, 500, SEEK_SET);
  ASSERT_EQ(truncateStream(s, 100), 0);
  EXPECT_EQ(plat::length(s), 100);
  EXPECT_EQ(plat::tell(s), 100) << "a position beyond the new end moves to it";
  // Closes the stream first, so that buffered bytes are in the file before it is copied by name.
  stream.reset();
  std::string q = path("copy.bin");
  // The destination comes first and the source second.
  EXPECT_EQ(copyFile(q.c_str(), p.c_str()), 0);
  EXPECT_EQ(readFile(q), readFile(p));
  EXPECT_EQ(copyFile(q.c_str(), path("missing").c_str()), RM_ERR_FAILED);
  // A write that fails part-way is no copy.
  plat::injectFault(plat::Op::Write, 0, EIO, true);
  EXPECT_EQ(copyFile(q.c_str(), p.c_str()), RM_ERR_WRITE);
  plat::clearFaults();
  plat::injectFault(plat::Op::Read, 0, EIO, false);
  EXPECT_EQ(copyFile(q.c_str(), p.c_str()), RM_ERR_READ);
  plat::clearFaults();
  setErrorReportHook(nullptr);
  reportError("nowhere");
  // Still the one report from the short read: neither the failed copies nor the call without a
  // hook added another.
  EXPECT_EQ(gReports.size(), 1u);
}

}  // namespace
