// Adding, writing back, resizing and deleting resources.
#include "tests/rsc/rsc_fixture.h"

using namespace rm;
using namespace rsctest;

namespace {

// Follows resources through being added, changed, resized and deleted, and checks after each step
// what is in memory and what is already in the file. A change normally stays in the directory
// until a flush or the close, so several tests read the raw bytes while the handle is still open,
// and others reopen the file. Loaded data is the second concern: a block in use blocks changes to
// its resource, and resizing or writing it back goes through the record kept for that block.
class rscdirModify : public RscTest {};

TEST_F(rscdirModify, AddChecksInOrder) {
  std::string p = makeFile("m.rsc");
  rfHandle r = openR(p, 0);
  EXPECT_EQ(add(r, T_TEST, 1, "x"), RM_ERR_READ_ONLY);
  closeFile(r);
  rfHandle h = openW(p);
  EXPECT_EQ(add(99, T_TEST, 1, "x"), RM_ERR_BAD_HANDLE);
  // The rows build on each other, so their order matters. Id 5 may exist once plain and once as
  // "A", but "A" may not also name id 7, and repeating an id with the same alias, or again without
  // one, is refused.
  struct Case {
    int32_t id;
    const char* alias;
    int32_t want;
  } cases[] = {
      {5, nullptr, 0}, {5, nullptr, RM_ERR_EXISTS}, {5, "A", 0},
      {6, "B", 0},     {7, "A", RM_ERR_EXISTS},     {5, "A", RM_ERR_EXISTS},
  };
  for (const Case& c : cases)
    EXPECT_EQ(add(h, T_TEST, c.id, "data", c.alias), c.want) << c.id << (c.alias ? c.alias : "");
  // Taken before the empty resource is tried, to show that the refusal comes before anything is
  // written.
  uint32_t before = fileLength(h);
  EXPECT_EQ(rscAdd(h, T_TEST, 8, "", 0, nullptr), RM_ERR_EMPTY);
  EXPECT_EQ(fileLength(h), before) << "nothing appended";
  EXPECT_EQ(rscAddWithAlias(h, T_TEST, 8, "d", 1, nullptr), RM_ERR_NO_ALIAS);
  EXPECT_EQ(rscAddWithAlias(h, T_TEST, 8, "d", 1, ""), RM_ERR_NO_ALIAS);
  // The alias form accepts an alias already naming another id; lookups by
  // alias alone then find it ambiguous.
  EXPECT_EQ(rscAddWithAlias(h, T_TEST, 9, "nine", 4, "B"), 0);
  // Only a repeat of the same id and alias together is refused here.
  EXPECT_EQ(rscAddWithAlias(h, T_TEST, 9, "nine", 4, "B"), RM_ERR_EXISTS);
  int32_t id = 0;
  // The two levels report differently: the lookup by handle says not found where the record lookup
  // below says ambiguous. Adding the id, as loadText does afterwards, settles which one is meant.
  EXPECT_EQ(idByAlias(&id, h, T_TEST, "B", nullptr), RM_ERR_NOT_FOUND);
  AliasRecord key{nameHash("B", 0), 0, 0, 0};
  EXPECT_EQ(aliasLookup(nullptr, nullptr, &findTypeRecord(h, T_TEST)->aliases, &key, nullptr, "B"), RM_ERR_AMBIGUOUS);
  EXPECT_EQ(loadText(h, T_TEST, 9, "B"), "nine");
  closeFile(h);
}

TEST_F(rscdirModify, NewTypeIsWrittenAtTheNextFlush) {
  std::string p = makeFile("m.rsc");
  rfHandle h = openW(p);
  setDebugSwitch("8");
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(add(h, T_TEST, 5, "five"), 0);
  std::string out = ::testing::internal::GetCapturedStdout();
  setDebugSwitch("8");
  EXPECT_EQ(out, "DBG8 - add                - fH =   1, t = 0x54455354, id = 5, alias = NULL\n");
  // The number of types is at byte 80 of the header. It stays 0 although the resource can already
  // be found through the handle.
  EXPECT_EQ(get32(readFile(p), 80), 0u) << "not yet on disk";
  ASSERT_EQ(dirFlush(h), 0);
  Bytes b = readFile(p);
  ASSERT_EQ(get32(b, 80), 1u);
  uint32_t tt = get32(b, 76);
  EXPECT_EQ(get32(b, tt + 4), T_TEST);
  // The word at 8 of a type entry is its number of resources.
  EXPECT_EQ(get32(b, tt + 8), 1u);
  closeFile(h);
}

TEST_F(rscdirModify, DataDefinitionOfANewTypeIsCopiedFromAnotherFile) {
  std::string defs = makeFile("defs.rsc");
  // A definition of one 32-bit item, as the data-definition resource holds it.
  Bytes def;
  // Five words: the number of items, then kind, alignment, format and extra for the single item.
  for (uint32_t w : {1u, 3u, 1u, 0u, 0u}) push32(def, w);
  {
    rfHandle d = openW(defs);
    ASSERT_EQ(rscAdd(d, TYPE_DATA_DEF, int32_t(T_TEST), def.data(), uint32_t(def.size()), nullptr), 0);
    closeFile(d);
  }
  // The file with the definition has to be open before the first T_TEST resource is added, because
  // adding a new type is when the definition is copied.
  rfHandle src = openR(defs);
  std::string p = makeFile("m.rsc");
  rfHandle h = openW(p);
  ASSERT_EQ(add(h, T_TEST, 5, "five"), 0);
  void* copied = load(h, TYPE_DATA_DEF, int32_t(T_TEST));
  ASSERT_NE(copied, nullptr) << managerError();
  int32_t size = 0;
  resourceInfo(&size, sizeof size, copied, RI_DATA_SIZE);
  EXPECT_EQ(size, int32_t(def.size()));
  EXPECT_EQ(std::memcmp(copied, def.data(), def.size()), 0);
  rm::free(copied);
  closeFile(h);
  closeFile(src);
}

TEST_F(rscdirModify, DeletingTheLastResourceDropsTheType) {
  std::string p = makeFile("m.rsc");
  rfHandle h = openW(p);
  ASSERT_EQ(add(h, T_TEST, 1, "one"), 0);
  // A second type remains in the file, so dropping the first can be told apart from an empty type
  // table.
  ASSERT_EQ(add(h, T_OTHR, 1, "other"), 0);
  closeFile(h);
  // Reopened so that the type being emptied is one already stored on disk.
  h = openW(p);
  EXPECT_EQ(rscDelete(h, T_TEST, 2, nullptr), RM_ERR_NOT_FOUND);
  EXPECT_EQ(rscDelete(h, 0x5858585A, 1, nullptr), RM_ERR_NOT_FOUND);
  setDebugSwitch("9");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(rscDeleteById(h, T_TEST, 1), 0);
  std::string out = ::testing::internal::GetCapturedStdout();
  setDebugSwitch("9");
  EXPECT_EQ(out, "DBG9 - delete             - fH =   1, t = 0x54455354, id = 1, alias = NULL\n");
  // Until the type table is written the record stays in memory, marked as deleted, so the pointer
  // here is not null.
  EXPECT_TRUE(findTypeRecord(h, T_TEST)->flags & TYPE_DELETED);
  EXPECT_EQ(rscDelete(h, T_TEST, 1, nullptr), RM_ERR_NOT_FOUND);
  closeFile(h);
  h = openR(p);
  int32_t n = 0;
  EXPECT_EQ(handleInfo(&n, 4, h, FQ_LIVE_TYPES, nullptr), 0);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(findTypeRecord(h, T_TEST), nullptr) << "dropped from the type table";
  closeFile(h);
  h = openW(p);
  // A dropped type can be started again by an ordinary add.
  ASSERT_EQ(add(h, T_TEST, 3, "back"), 0);
  closeFile(h);
  h = openR(p);
  EXPECT_EQ(loadText(h, T_TEST, 3), "back");
}

TEST_F(rscdirModify, DeletingALoadedResourceIsRefused) {
  std::string p = makeFile("m.rsc");
  rfHandle h = openW(p);
  ASSERT_EQ(add(h, T_TEST, 1, "one"), 0);
  void* d = load(h, T_TEST, 1);
  ASSERT_NE(d, nullptr);
  uint32_t len = fileLength(h);
  // A resource with a loaded block can be neither deleted nor renamed, and the length check below
  // shows that the refusals write nothing.
  EXPECT_EQ(rscDelete(h, T_TEST, 1, nullptr), RM_ERR_IN_USE);
  EXPECT_EQ(rscSetAlias(h, T_TEST, 1, "x"), RM_ERR_IN_USE);
  EXPECT_EQ(fileLength(h), len);
  rm::free(d);
  // Releasing the block is enough to lift the refusal.
  EXPECT_EQ(rscDelete(h, T_TEST, 1, nullptr), 0);
}

TEST_F(rscdirModify, DeletingOneOfTwoEntriesWithTheSameId) {
  std::string p = makeFile("m.rsc");
  rfHandle h = openW(p);
  ASSERT_EQ(add(h, T_TEST, 7, "plain"), 0);
  ASSERT_EQ(add(h, T_TEST, 7, "aliased", "X"), 0);
  // The alias selects which of the two entries with id 7 goes; the plain one has to survive, also
  // after reopening.
  EXPECT_EQ(rscDelete(h, T_TEST, 7, "X"), 0);
  EXPECT_EQ(loadText(h, T_TEST, 7), "plain");
  EXPECT_EQ(loadText(h, T_TEST, 7, "X"), withNumber("<error ", RM_ERR_NOT_FOUND) + ">");
  closeFile(h);
  h = openR(p);
  EXPECT_EQ(loadText(h, T_TEST, 7), "plain");
}

TEST_F(rscdirModify, FlushEachPutsEveryChangeOnDisk) {
  std::string p = makeFile("m.rsc");
  rfHandle h = openW(p, RM_OPEN_WRITE | RM_OPEN_FLUSH_EACH | RM_OPEN_NO_WRITEBACK);
  ASSERT_EQ(add(h, T_TEST, 1, "one"), 0);
  ASSERT_EQ(add(h, T_TEST, 2, "two"), 0);
  // A second, independent reader of the bytes on disk.
  Bytes b = readFile(p);
  uint32_t tt = get32(b, 76);
  ASSERT_EQ(get32(b, 80), 1u);
  EXPECT_EQ(get32(b, tt + 8), 2u);
  ASSERT_EQ(rscDelete(h, T_TEST, 1, nullptr), 0);
  b = readFile(p);
  // The table's offset is read again from the header, because a rewritten type table can lie
  // elsewhere in the file.
  EXPECT_EQ(get32(b, get32(b, 76) + 8), 1u);
  EXPECT_TRUE(slotOf(h)->slotFlags & SLOT_FLUSH_EACH);
  closeFile(h);
}

TEST_F(rscdirModify, WriteBackInPlaceOrRelocated) {
  std::string p = makeFile("m.rsc");
  rfHandle h = openW(p);
  ASSERT_EQ(add(h, T_TEST, 1, "abcdef"), 0);
  ASSERT_EQ(add(h, T_TEST, 2, "zz"), 0);
  // Flushing first gives the id and type tables a place on disk, which the relocation below then
  // releases.
  ASSERT_EQ(dirFlush(h), 0);
  void* d = load(h, T_TEST, 1);
  uint32_t offset = loadedRecordOf(d)->fileOffset;
  std::memcpy(d, "ABCDEF", 6);
  uint32_t len = fileLength(h);
  // The data is still 6 bytes long, so it goes over the old bytes and neither the length nor the
  // offset changes.
  ASSERT_EQ(rscWriteBackLoaded(d), 0);
  EXPECT_EQ(fileLength(h), len) << "same size: in place";
  EXPECT_EQ(loadedRecordOf(d)->fileOffset, offset);
  Bytes b = readFile(p);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b.data()) + offset, 6), "ABCDEF");
  // The result replaces d from here on, since resizing may hand back another block.
  void* g = rscResizeLoaded(d, 10);
  ASSERT_NE(g, nullptr);
  std::memcpy(g, "0123456789", 10);
  uint32_t freeBefore = fileOf(h)->freeCount;
  ASSERT_EQ(rscWriteBackLoaded(g), 0);
  // Ten bytes no longer match the stored 6, so the data goes to what was the end of the file.
  EXPECT_EQ(loadedRecordOf(g)->fileOffset, len) << "another size: appended";
  EXPECT_EQ(fileOf(h)->freeCount, freeBefore + 3) << "old data, old id table and old type table released";
  rm::free(g);
  closeFile(h);
  h = openR(p);
  EXPECT_EQ(loadText(h, T_TEST, 1), "0123456789");
  EXPECT_EQ(loadText(h, T_TEST, 2), "zz");
  void* ro = load(h, T_TEST, 2);
  EXPECT_EQ(rscWriteBackLoaded(ro), RM_ERR_READ_ONLY);
  // A refused resize returns null and leaves the reason in managerError.
  EXPECT_EQ(rscResizeLoaded(ro, 5), nullptr);
  EXPECT_EQ(managerError(), RM_ERR_READ_ONLY);
  rm::free(ro);
}

TEST_F(rscdirModify, ResizeKeepsLeadingBytes) {
  std::string p = makeFile("m.rsc");
  rfHandle h = openW(p);
  ASSERT_EQ(add(h, T_TEST, 1, std::string(100, 'q')), 0);
  void* d = load(h, T_TEST, 1);
  for (int i = 0; i < 100; ++i) static_cast<char*>(d)[i] = char(i);
  void* a = rscResizeLoaded(d, 200);
  ASSERT_NE(a, nullptr);
  // The added part is zeroed, so a caller does not see old memory in it.
  for (int i = 100; i < 200; ++i) EXPECT_EQ(static_cast<char*>(a)[i], 0);
  for (int i = 100; i < 200; ++i) static_cast<char*>(a)[i] = char(i);
  void* b = rscResizeLoaded(a, 300);
  ASSERT_NE(b, nullptr);
  // Read as unsigned, because values from 128 up would come back negative where char is signed.
  for (int i = 0; i < 200; ++i) EXPECT_EQ(static_cast<unsigned char*>(b)[i], i);
  EXPECT_EQ(rscResizeLoaded(b, 300), b) << "same size: same block";
  EXPECT_EQ(loadedRecordOf(b)->dataSize, 300u);
  // A second load gives the same block and counts another use. Resizing is then refused, as
  // another holder could be left with a stale pointer, and two frees are needed.
  ASSERT_EQ(load(h, T_TEST, 1), b);
  EXPECT_EQ(rscResizeLoaded(b, 10), nullptr);
  EXPECT_EQ(managerError(), RM_ERR_IN_USE);
  rm::free(b);
  rm::free(b);
  // A block that did not come from loading a resource has no loaded record, so both calls turn it
  // down.
  void* plain = blockAlloc(8, 0);
  EXPECT_EQ(rscResizeLoaded(plain, 10), nullptr);
  EXPECT_EQ(managerError(), RM_ERR_NOT_LOADED);
  EXPECT_EQ(rscWriteBackLoaded(plain), RM_ERR_NOT_LOADED);
  blockFree(plain, 1);
}

TEST_F(rscdirModify, TypesOutsideTheOpenFilterHaveNoRange) {
  std::string p = makeFile("m.rsc");
  rfHandle h = openW(p);
  ASSERT_EQ(add(h, T_TEST, 1, "one"), 0);
  ASSERT_EQ(add(h, T_OTHR, 1, "other"), 0);
  closeFile(h);
  const uint32_t only[] = {T_OTHR};
  // Opens for writing with only T_OTHR visible. T_TEST then looks absent to a load, but an add
  // reports a different error, so the hidden type is not created a second time.
  ASSERT_EQ(openFileForOwner(&h, p.c_str(), RM_OPEN_WRITE, nullptr, only, 1), 0);
  EXPECT_EQ(loadText(h, T_OTHR, 1), "other");
  EXPECT_EQ(loadText(h, T_TEST, 1), withNumber("<error ", RM_ERR_NOT_FOUND) + ">");
  EXPECT_EQ(add(h, T_TEST, 2, "two"), RM_ERR_NO_RANGE);
  closeFile(h);
  rfHandle r = 0;
  ASSERT_EQ(openFileWithTypes(&r, p.c_str(), only, 1), 0);
  EXPECT_EQ(loadText(r, T_TEST, 1), withNumber("<error ", RM_ERR_NOT_FOUND) + ">");
  closeFile(r);
  // The file was closed after writing under the filter, so this confirms that the hidden type was
  // carried over.
  r = openR(p);
  EXPECT_EQ(loadText(r, T_TEST, 1), "one") << "the file kept the type";
}

TEST_F(rscdirModify, ManyAdditionsSurviveCloseAndReopen) {
  std::string p = makeFile("m.rsc");
  rfHandle h = openW(p);
  // 7919 shares no factor with 1000, so the remainders run through each id from 0 to 999 once in
  // scattered order: 0, 919, 838 and so on. Additions therefore arrive unsorted.
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(add(h, T_TEST, (i * 7919) % 1000, withNumber("r", (i * 7919) % 1000)), 0);
  closeFile(h);
  h = openR(p);
  int32_t n = 0;
  EXPECT_EQ(resourceQuery(&n, h, T_TEST, RQ_COUNT, nullptr), 0);
  EXPECT_EQ(n, 1000);
  // A step of 37 is shorter than a segment of 127 entries, so the samples reach into each segment
  // of the reopened table.
  for (int i = 0; i < 1000; i += 37) EXPECT_EQ(loadText(h, T_TEST, i), withNumber("r", i));
  // Only the reading handle is left; the one used for the additions was given up at its close.
  EXPECT_EQ(countOwnerHandles(nullptr, 1), 1);
}

}  // namespace
