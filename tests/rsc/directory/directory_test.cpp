// The in-memory directory: segments built from id tables, loaded on demand,
// the segment cache, lookups and write-back.
#include "tests/rsc/rsc_fixture.h"

using namespace rm;
using namespace rsctest;

namespace {

// Checks how a type's id table is cut into segments, each covering a range of ids, and how their
// entries are loaded, dropped and written back. Most tests write a complete file image first, so
// the segments come from a table on disk and not from additions. They then look at the segment
// tree and the statistics directly, since correct lookups alone would not show how much was
// loaded. The later tests make writes or allocations fail and require the type to stay marked for
// writing, so that a second attempt can succeed.
class rscdirDirectory : public RscTest {
 protected:
  // Builds the file's bytes without the add calls, which leaves no directory in memory and makes
  // large tables cheap to set up.
  std::string image(const std::string& name, const std::vector<ImageEntry>& entries) {
    std::string p = path(name);
    writeFile(p, resourceImage({{T_TEST, entries}}));
    return p;
  }
  // Returns the id range of each segment in tree order and, if counts is not null, appends the
  // number of entries each has on disk. The walk takes a plain function, so the lambda captures
  // nothing and gets its targets through Arg; returning 0 lets the walk go on.
  static std::vector<std::pair<int32_t, int32_t>> ranges(TypeRecord* t, std::vector<uint32_t>* counts) {
    struct Arg {
      std::vector<std::pair<int32_t, int32_t>> r;
      std::vector<uint32_t>* c;
    } a{{}, counts};
    treeWalk(
        &t->segments, 0,
        [](void* item, void* arg, TreeWalkPosition*) -> int32_t {
          auto* s = static_cast<DirSegment*>(item);
          auto* a = static_cast<Arg*>(arg);
          a->r.push_back({s->loId, s->hiId});
          if (a->c) a->c->push_back(s->diskCount);
          return 0;
        },
        &a);
    return a.r;
  }
};

TEST_F(rscdirDirectory, EmptyTypeHasOneSegmentAndNeedsNoRead) {
  std::string p = makeFile("d.rsc");
  rfHandle h = openW(p);
  TypeRecord* t = addTypeRecord(h, T_TEST);
  ASSERT_NE(t, nullptr);
  std::vector<uint32_t> counts;
  // A type without entries still has a segment, and it spans the whole range of ids, so any id
  // finds a segment to go into.
  EXPECT_EQ(ranges(t, &counts), (std::vector<std::pair<int32_t, int32_t>>{{INT32_MIN, INT32_MAX}}));
  EXPECT_EQ(dirFindEntry(nullptr, h, T_TEST, t, 5), nullptr);
  EXPECT_EQ(dirCachedSegments(), 0) << "an empty segment is not cached";
}

TEST_F(rscdirDirectory, ThreeHundredDistinctIdsMakeThreeSegments) {
  std::vector<ImageEntry> e;
  for (int i = 0; i < 300; ++i) e.push_back({i * 2, "x"});
  rfHandle h = openR(image("d.rsc", e));
  std::vector<uint32_t> counts;
  auto r = ranges(findTypeRecord(h, T_TEST), &counts);
  ASSERT_EQ(r.size(), 3u);
  // A segment takes 127 entries, so 300 split into 127, 127 and 46.
  EXPECT_EQ(counts, (std::vector<uint32_t>{127, 127, 46}));
  // A range ends at the last id of its chunk, 126 * 2 = 252, and the next begins one above it, at
  // 253. The outer ranges reach to the limits, so ids in gaps or beyond the table belong to
  // exactly one segment.
  EXPECT_EQ(r[0], std::make_pair(INT32_MIN, 126 * 2));
  EXPECT_EQ(r[1], std::make_pair(126 * 2 + 1, 253 * 2));
  EXPECT_EQ(r[2], std::make_pair(253 * 2 + 1, INT32_MAX));
  EXPECT_EQ(getStatistics()->loadedSegments, 0) << "nothing loaded at open";
  // Id 400 is entry 200 of the table, in the second segment.
  EXPECT_EQ(loadText(h, T_TEST, 400), "x");
  EXPECT_EQ(getStatistics()->loadedSegments, 1) << "one lookup loads one segment";
}

TEST_F(rscdirDirectory, LongRunOfEqualIdsDoublesTheChunk) {
  std::vector<ImageEntry> e;
  // Two hundred entries share id 5 and differ only in alias. They may not be split, because a
  // segment is found by id alone.
  for (int i = 0; i < 200; ++i) e.push_back({5, "five", withNumber("a", i)});
  for (int i = 0; i < 100; ++i) e.push_back({10 + i, "x"});
  rfHandle h = openR(image("d.rsc", e));
  std::vector<uint32_t> counts;
  auto r = ranges(findTypeRecord(h, T_TEST), &counts);
  // A cut after 127 would fall inside the run of fives, so the chunk grows to 255. It takes the
  // 200 fives and 55 more entries, ids 10 to 64, and leaves 45.
  EXPECT_EQ(counts, (std::vector<uint32_t>{255, 45}));
  EXPECT_EQ(r[0].second, 10 + 54);
  // Alias a150 lies past the first 127 entries, so it is found only if the run stayed together.
  EXPECT_EQ(loadText(h, T_TEST, 5, "a150"), "five");
}

TEST_F(rscdirDirectory, SegmentCacheHoldsEightyUnmodifiedSegments) {
  std::vector<ImageEntry> e;
  // Exactly 90 segments of 127 entries each, more than the cache holds.
  for (int i = 0; i < 127 * 90; ++i) e.push_back({i, "v"});
  std::string p = image("d.rsc", e);
  rfHandle h = openW(p);
  TypeRecord* t = findTypeRecord(h, T_TEST);
  // Segment k holds ids [127k, 127k + 126].
  DirSegment* first = dirFindSegment(h, T_TEST, t, 0);
  ASSERT_NE(dirFindEntry(nullptr, h, T_TEST, t, 0), nullptr);
  ASSERT_NE(dirFindEntry(nullptr, h, T_TEST, t, 127), nullptr);
  ASSERT_EQ(add(h, T_TEST, 127 + 200000, "new"), 0);  // lands in the last segment
  ASSERT_EQ(rscDelete(h, T_TEST, 128, nullptr), 0);   // modifies segment 1
  DirSegment* second = dirFindSegment(h, T_TEST, t, 127);
  EXPECT_TRUE(second->segFlags & SEG_MODIFIED);
  // Loads segments 2 to 81, which is 80 of them. Together with segment 0 that makes 81 unmodified
  // ones, one too many, so segment 0 has to go.
  for (int k = 2; k < 82; ++k) ASSERT_NE(dirFindEntry(nullptr, h, T_TEST, t, 127 * k), nullptr);
  EXPECT_EQ(dirCachedSegments(), 80);
  EXPECT_FALSE(first->loaded) << "the oldest cached segment was unloaded";
  EXPECT_TRUE(second->loaded) << "a modified segment is pinned";
  // The bound is the 80 cached segments plus the two modified ones, segment 1 and the last.
  EXPECT_LE(getStatistics()->loadedSegments, 82);
  closeFile(h);
  h = openR(p);
  EXPECT_EQ(loadText(h, T_TEST, 128), withNumber("<error ", RM_ERR_NOT_FOUND) + ">");
  EXPECT_EQ(loadText(h, T_TEST, 127 + 200000), "new");
  // Segment 85 was not looked up before closing, so this checks that an untouched segment also
  // came through the write-back.
  EXPECT_EQ(loadText(h, T_TEST, 127 * 85), "v");
}

TEST_F(rscdirDirectory, SameIdWithAndWithoutAlias) {
  std::string p = makeFile("d.rsc");
  rfHandle h = openW(p);
  ASSERT_EQ(add(h, T_TEST, 7, "plain"), 0);
  // An alias makes this a separate entry, so the same id is accepted twice.
  ASSERT_EQ(add(h, T_TEST, 7, "xx", "X"), 0);
  DirEntry* any = dirFindEntry(nullptr, h, T_TEST, nullptr, 7);
  ASSERT_NE(any, nullptr);
  EXPECT_EQ(any->rscId, 7);
  AliasRecord* rec = nullptr;
  DirEntry* x = dirFindEntryEx(&rec, h, T_TEST, nullptr, 7, "X", FIND_BY_ID_AND_ALIAS);
  ASSERT_NE(x, nullptr);
  ASSERT_NE(rec, nullptr);
  // The record handed back is the entry's own and not a copy.
  EXPECT_EQ(x->alias, rec);
  EXPECT_STREQ(aliasText(rec), "X");
  // Both parts have to match: "X" exists, but not with id 8. The next lookup, by alias alone,
  // ignores the id it is given.
  EXPECT_EQ(dirFindEntryEx(nullptr, h, T_TEST, nullptr, 8, "X", FIND_BY_ID_AND_ALIAS), nullptr);
  EXPECT_EQ(dirFindEntryEx(nullptr, h, T_TEST, nullptr, 0, "X", FIND_BY_ALIAS), x);
  EXPECT_EQ(dirFindEntryEx(nullptr, h, T_TEST, nullptr, 0, "", FIND_BY_ALIAS), nullptr);
}

TEST_F(rscdirDirectory, EntryByIndexSkipsDeleted) {
  std::string p = makeFile("d.rsc");
  rfHandle h = openW(p);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(add(h, T_TEST, i * 10, "v"), 0);
  ASSERT_EQ(rscDelete(h, T_TEST, 10, nullptr), 0);
  std::vector<int32_t> ids;
  for (uint32_t k = 0; k < 4; ++k) {
    // The index counts live entries, so after 10 is deleted index 1 gives 20, and index 4 is past
    // the end.
    DirEntry* e = dirEntryByIndex(h, T_TEST, nullptr, k);
    ASSERT_NE(e, nullptr);
    ids.push_back(e->rscId);
  }
  EXPECT_EQ(ids, (std::vector<int32_t>{0, 20, 30, 40}));
  EXPECT_EQ(dirEntryByIndex(h, T_TEST, nullptr, 4), nullptr);
  DirLocation loc{};
  EXPECT_EQ(dirEntryLocation(h, T_TEST, 20, &loc, nullptr), 0);
  EXPECT_EQ(loc.handle, h);
  EXPECT_EQ(loc.size, 1u);
  EXPECT_EQ(dirEntryLocation(h, T_TEST, 21, &loc, nullptr), RM_ERR_NOT_FOUND);
  // Handle 0 searches the open files, and a miss there has its own error, different from that of a
  // single file.
  EXPECT_EQ(dirEntryLocation(0, T_TEST, 30, &loc, nullptr), 0);
  EXPECT_EQ(dirEntryLocation(0, T_TEST, 31, &loc, nullptr), RM_ERR_NOT_IN_OPEN_FILES);
}

TEST_F(rscdirDirectory, SegmentWhoseEntriesWereAllDeletedIsEmptyAfterWriteBack) {
  std::vector<ImageEntry> e;
  for (int i = 0; i < 300; ++i) e.push_back({i, "x"});
  rfHandle h = openW(image("d.rsc", e));
  // Ids 127 to 253 are precisely the middle segment of the three.
  for (int i = 127; i < 254; ++i) ASSERT_EQ(rscDelete(h, T_TEST, i, nullptr), 0);
  ASSERT_EQ(dirWriteType(h, T_TEST), 0);
  TypeRecord* t = findTypeRecord(h, T_TEST);
  // 300 entries less the 127 deleted. The write-back also clears the count of pending deletions.
  EXPECT_EQ(t->entryCount, 173u);
  EXPECT_EQ(t->deletedCount, 0u);
  DirSegment* s = dirFindSegment(h, T_TEST, t, 200);
  EXPECT_EQ(s->diskCount, 0u);
  EXPECT_FALSE(s->loaded);
  OrderedTree* entries = nullptr;
  // Asking for the emptied segment must succeed and give an empty tree; it is not an error.
  ASSERT_EQ(dirGetSegment(&entries, nullptr, h, T_TEST, t, 200), 0);
  EXPECT_EQ(treeFirst(entries), nullptr);
  EXPECT_EQ(dirWriteType(h, T_OTHR), RM_ERR_NO_TYPE);
}

TEST_F(rscdirDirectory, FailedWriteBackKeepsEveryEntry) {
  std::vector<ImageEntry> e;
  for (int i = 0; i < 300; ++i) e.push_back({i, withNumber("x", i)});
  std::string p = image("d.rsc", e);
  rfHandle h = openW(p);
  // Removes six ids, 0 to 250 in steps of 50, so more than one segment has changes to write.
  for (int i = 0; i < 300; i += 50) ASSERT_EQ(rscDelete(h, T_TEST, i, nullptr), 0);
  ASSERT_EQ(add(h, T_TEST, 1000, "added"), 0);
  // Each round puts the fault at a different write, so the flush breaks off at different stages.
  // The faults are not undone by reopening: the last flush must work from the same directory in
  // memory.
  for (long n = 0; n < 3; ++n) {
    plat::injectWriteFault(n);
    EXPECT_NE(dirFlush(h), 0);
    plat::injectWriteFault(-1);
    TypeRecord* t = findTypeRecord(h, T_TEST);
    EXPECT_TRUE(t->flags & TYPE_MODIFIED) << "still to be written after fault " << n;
  }
  ASSERT_EQ(dirFlush(h), 0);
  closeFile(h);
  h = openR(p);
  int32_t count = 0;
  resourceQuery(&count, h, T_TEST, RQ_COUNT, nullptr);
  EXPECT_EQ(count, 300 - 6 + 1);
  EXPECT_EQ(loadText(h, T_TEST, 1000), "added");
  EXPECT_EQ(loadText(h, T_TEST, 299), "x299");
}

TEST_F(rscdirDirectory, RefusedMemoryKeepsTheTypeToBeWritten) {
  std::vector<ImageEntry> e;
  for (int i = 0; i < 300; ++i) e.push_back({i, withNumber("x", i)});
  std::string p = image("d.rsc", e);
  rfHandle h = openW(p);
  // Only the middle segment is changed: the others are copied as they are.
  for (int i = 130; i < 140; ++i) ASSERT_EQ(rscDelete(h, T_TEST, i, nullptr), 0);
  TypeRecord* t = findTypeRecord(h, T_TEST);
  // Remembered to show that a refused write leaves the record pointing at the old table with the
  // old count.
  const uint32_t entries = t->entryCount, tableOffset = t->tableOffset;
  int32_t r = -1, refused = 0;
  // Each round refuses a later allocation, until k exceeds what the write needs and it succeeds.
  // The limit of 10 ends the loop if that does not happen, and the check on r below then fails.
  for (int32_t k = 0; k < 10 && r != 0; ++k) {
    blockInjectFailure(k);
    r = dirWriteType(h, T_TEST);
    blockInjectFailure(-1);
    if (r == 0) break;
    ++refused;
    EXPECT_EQ(r, RM_ERR_INSUFFICIENT_MEMORY) << "allocation " << k;
    // Looked up afresh after each attempt, so the checks do not depend on a pointer from before
    // the write.
    t = findTypeRecord(h, T_TEST);
    EXPECT_TRUE(t->flags & TYPE_MODIFIED) << "allocation " << k;
    EXPECT_EQ(t->entryCount, entries) << "allocation " << k;
    EXPECT_EQ(t->tableOffset, tableOffset) << "allocation " << k;
  }
  ASSERT_EQ(r, 0);
  EXPECT_GE(refused, 3) << "the plan, a changed segment's and an unchanged segment's buffers were each refused";
  EXPECT_EQ(findTypeRecord(h, T_TEST)->entryCount, 290u);
  closeFile(h);
  h = openR(p);
  int32_t count = 0;
  resourceQuery(&count, h, T_TEST, RQ_COUNT, nullptr);
  EXPECT_EQ(count, 290);
  // Id 129 shares the changed segment with the deleted ids, while 299 comes from a segment that
  // was copied as it was.
  EXPECT_EQ(loadText(h, T_TEST, 129), "x129");
  EXPECT_EQ(loadText(h, T_TEST, 135), withNumber("<error ", RM_ERR_NOT_FOUND) + ">");
  EXPECT_EQ(loadText(h, T_TEST, 299), "x299");
}

}  // namespace
