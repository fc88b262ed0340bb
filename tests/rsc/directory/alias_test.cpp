// Aliases in both layouts: lookups, the alias resource, serials, changes.
#include "rsc/strlist/strlist.h"
#include "tests/rsc/rsc_fixture.h"

using namespace rm;
using namespace rsctest;

namespace {

// Exercises aliases, the text names that stand for a resource id, through the public calls and
// through the record functions beneath them. Most cases add resources, close the file and open it
// again, because opening is what rebuilds the alias records from disk. Some then compare raw bytes
// to pin the file format. Platforms 0 and 10 select the two layouts. Other cases work on a bare
// OrderedTree, where refused memory and ambiguous matches can be set up without a file.
class rscdirAlias : public RscTest {};

// The second argument set to 1 folds case: "ABC" then hashes to the value of "abc", while with 0
// the two differ. The empty text hashes to 0.
TEST_F(rscdirAlias, NameHashExamples) {
  EXPECT_EQ(nameHash("abc", 0), 0x600002ABu);
  EXPECT_EQ(nameHash("ABC", 0), 0x400001CBu);
  EXPECT_EQ(nameHash("ABC", 1), 0x600002ABu);
  EXPECT_EQ(nameHash("", 0), 0u);
  // The expected value only holds if 0xE9 is widened as a negative number to 0xFFFFFFE9. An
  // unsigned reading would give another hash and miss aliases already stored in files.
  EXPECT_EQ(nameHash("\xE9", 0), 0xFFFFFFE9u ^ 0xE9000000u) << "bytes count as signed";
}

TEST_F(rscdirAlias, CaseMattersInBothLayouts) {
  for (int32_t platform : {0, 10}) {
    std::string p = makeFile(withNumber("a", platform) + ".rsc", platform);
    rfHandle h = openW(p);
    ASSERT_EQ(add(h, T_TEST, 1, "upper", "Door"), 0);
    ASSERT_EQ(add(h, T_TEST, 2, "lower", "door"), 0);
    closeFile(h);
    h = openR(p);
    int32_t id = 0;
    EXPECT_EQ(idByAlias(&id, h, T_TEST, "Door", nullptr), 0);
    EXPECT_EQ(id, 1) << platform;
    EXPECT_EQ(idByAlias(&id, h, T_TEST, "door", nullptr), 0);
    EXPECT_EQ(id, 2) << platform;
    // Handle 0 is accepted here and finds the alias in an open file. The next call shows that a
    // null place for the id is refused as a bad request.
    EXPECT_EQ(idByAlias(&id, 0, T_TEST, "door", nullptr), 0);
    EXPECT_EQ(idByAlias(nullptr, h, T_TEST, "door", nullptr), RM_ERR_BAD_REQUEST);
    EXPECT_EQ(loadText(h, T_TEST, 1, "Door"), "upper");
    closeFile(h);
  }
}

TEST_F(rscdirAlias, AliasResourceLayoutOnDisk) {
  std::string p = makeFile("a.rsc", 10);
  rfHandle h = openW(p);
  ASSERT_EQ(add(h, T_TEST, 4, "four", "quattro"), 0);
  ASSERT_EQ(add(h, T_TEST, 5, "five"), 0);
  closeFile(h);
  h = openR(p);
  // The id entry holds hash, serial and length; the text is in ("Alia", T).
  DirEntry* e = dirFindEntry(nullptr, h, T_TEST, nullptr, 4);
  // These stop the test at once, since the lines after them read through e and e->alias.
  ASSERT_NE(e, nullptr);
  ASSERT_NE(e->alias, nullptr);
  EXPECT_EQ(e->alias->hash, nameHash("quattro", 0));
  EXPECT_EQ(e->alias->serial, 1u);
  // An alias resource is stored under TYPE_ALIAS with the number of the type it serves as its id,
  // hence the cast.
  void* img = load(h, TYPE_ALIAS, int32_t(T_TEST));
  ASSERT_NE(img, nullptr);
  int32_t size = 0;
  resourceInfo(&size, sizeof size, img, RI_DATA_SIZE);
  Bytes b(static_cast<uint8_t*>(img), static_cast<uint8_t*>(img) + size);
  // The record's words are hash, serial, resource id and number of extra words. Resource 5 has no
  // alias, so it must not appear in the list.
  Bytes want = stringListImage(4, {{{nameHash("quattro", 0), 1, 4, 0}, "quattro"}});
  EXPECT_EQ(b, want);
  rm::free(img);
  // The id entry's alias fields.
  Bytes file = readFile(p);
  // The file header holds the offset of the type table at byte 76 and the number of types at byte
  // 80. Each type entry takes 24 bytes, with the type number at 4 and the offset of its id table
  // at 12.
  uint32_t tt = get32(file, 76);
  uint32_t n = get32(file, 80);
  for (uint32_t i = 0; i < n; ++i) {
    // The alias resource has a type entry of its own, so the table has to be searched for T_TEST.
    if (get32(file, tt + 24 * i + 4) != T_TEST) continue;
    uint32_t dir = get32(file, tt + 24 * i + 12);
    EXPECT_EQ(get32(file, dir + 16), nameHash("quattro", 0));
    EXPECT_EQ(get32(file, dir + 20), 1u);
    // The length is 7 for "quattro", so the terminator is not counted.
    EXPECT_EQ(get32(file, dir + 24), 7u);
    EXPECT_EQ(get32(file, dir + 28), 0u);
    // Id entries are 32 bytes long, so this is the length field, at 24, of the second entry,
    // resource 5.
    EXPECT_EQ(get32(file, dir + 32 + 24), 0u) << "no alias: length 0";
  }
}

TEST_F(rscdirAlias, SerialsContinueAboveTheHighestStored) {
  std::string p = makeFile("a.rsc", 10);
  rfHandle h = openW(p);
  ASSERT_EQ(add(h, T_TEST, 1, "x"), 0);
  ASSERT_EQ(add(h, T_TEST, 2, "x"), 0);
  ASSERT_EQ(add(h, T_TEST, 7, "x"), 0);
  // An alias resource written by someone else: serials 1, 2 and 7.
  Bytes img = stringListImage(
      4, {{{nameHash("a", 0), 1, 1, 0}, "a"}, {{nameHash("b", 0), 2, 2, 0}, "b"}, {{nameHash("c", 0), 7, 7, 0}, "c"}});
  // Added as plain data, the list bypasses the alias calls. Its serials reach the type record only
  // when the file is opened again below.
  ASSERT_EQ(rscAdd(h, TYPE_ALIAS, int32_t(T_TEST), img.data(), uint32_t(img.size()), nullptr), 0);
  closeFile(h);
  h = openW(p);
  // The next serial follows the highest one stored, 7, and not the number of records. Counting
  // three records would give 4, and later additions would run into the existing 7.
  EXPECT_EQ(findTypeRecord(h, T_TEST)->nextAliasSerial, 8u);
  ASSERT_EQ(add(h, T_TEST, 9, "nine", "n"), 0);
  DirEntry* e = dirFindEntry(nullptr, h, T_TEST, nullptr, 9);
  ASSERT_NE(e->alias, nullptr);
  EXPECT_EQ(e->alias->serial, 8u);
  closeFile(h);
}

TEST_F(rscdirAlias, DeletingTheLastAliasedResourceLeavesAnEmptyAliasList) {
  std::string p = makeFile("a.rsc", 10);
  rfHandle h = openW(p);
  ASSERT_EQ(add(h, T_TEST, 1, "x", "one"), 0);
  ASSERT_EQ(add(h, T_TEST, 2, "y"), 0);
  closeFile(h);
  // Closing and opening again puts the alias list on disk first, so the deletion has to replace a
  // stored list with an empty one.
  h = openW(p);
  ASSERT_EQ(rscDelete(h, T_TEST, 1, nullptr), 0);
  closeFile(h);
  h = openR(p);
  void* img = load(h, TYPE_ALIAS, int32_t(T_TEST));
  ASSERT_NE(img, nullptr);
  int32_t size = 0;
  resourceInfo(&size, sizeof size, img, RI_DATA_SIZE);
  // An empty list is still a resource of two words, and the second, the number of strings, is 0.
  EXPECT_EQ(size, 8);
  EXPECT_EQ(static_cast<uint32_t*>(img)[1], 0u);
  rm::free(img);
}

TEST_F(rscdirAlias, SetAliasRules) {
  std::string p = makeFile("a.rsc");
  rfHandle h = openW(p);
  ASSERT_EQ(add(h, T_TEST, 1, "x", "one"), 0);
  ASSERT_EQ(add(h, T_TEST, 2, "y"), 0);
  // "one" already names id 1, so giving it to id 2 is refused. The calls after it cover a missing
  // id, a null alias and handle 0, which a change does not accept although a lookup does.
  EXPECT_EQ(rscSetAlias(h, T_TEST, 2, "one"), RM_ERR_EXISTS);
  EXPECT_EQ(rscSetAlias(h, T_TEST, 3, "three"), RM_ERR_NOT_FOUND);
  EXPECT_EQ(rscSetAlias(h, T_TEST, 2, nullptr), RM_ERR_NO_ALIAS);
  EXPECT_EQ(rscSetAlias(0, T_TEST, 2, "x"), RM_ERR_BAD_HANDLE);
  ASSERT_EQ(rscSetAliasFwd(h, T_TEST, 1, "uno"), 0);
  int32_t id = 0;
  // Renaming must take the old text out of the lookup as well as put the new one in.
  EXPECT_EQ(idByAlias(&id, h, T_TEST, "one", nullptr), RM_ERR_NOT_FOUND);
  EXPECT_EQ(idByAlias(&id, h, T_TEST, "uno", nullptr), 0);
  EXPECT_EQ(id, 1);
  ASSERT_EQ(rscSetAlias(h, T_TEST, 2, "two"), 0);
  closeFile(h);
  h = openR(p);
  EXPECT_EQ(loadText(h, T_TEST, 2, "two"), "y");
  EXPECT_EQ(loadText(h, T_TEST, 1, "uno"), "x");
  // The handle is now a reading one, so the change is refused although id 1 exists.
  EXPECT_EQ(rscSetAlias(h, T_TEST, 1, "z"), RM_ERR_READ_ONLY);
  char* text = nullptr;
  // The text comes back as a block that the caller must release with blockFree.
  aliasGetString(&text, nullptr, h, T_TEST, 1);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "uno");
  blockFree(text, 1);
  // The variable still holds the address of the freed block, so the call itself has to store null
  // when the id has no entry.
  aliasGetString(&text, nullptr, h, T_TEST, 5);
  EXPECT_EQ(text, nullptr);
}

TEST_F(rscdirAlias, RecordsAndLookups) {
  OrderedTree t{};
  uint32_t extra[2] = {11, 22};
  // Both records share text and hash and differ in id (5 and 6) and serial (3 and 4), so a lookup
  // needs one of those two to tell them apart.
  ASSERT_EQ(aliasInsert(&t, 0, "name", nameHash("name", 0), 5, 3, extra, 2), 0);
  ASSERT_EQ(aliasInsert(&t, 1, "name", nameHash("name", 0), 6, 4, nullptr, 0), 0);
  // A serial of 0 in the key matches any serial, which leaves the hash alone to decide and gives
  // two matches.
  AliasRecord key{nameHash("name", 0), 0, 0, 0};
  AliasRecord* rec = nullptr;
  const char* text = nullptr;
  EXPECT_EQ(aliasLookup(&rec, &text, &t, &key, nullptr, nullptr), RM_ERR_AMBIGUOUS);
  EXPECT_EQ(rec, nullptr);
  int32_t five = 5;
  ASSERT_EQ(aliasLookup(&rec, &text, &t, &key, &five, nullptr), 0);
  // That is 4 for the letters of "name", 8 for two extra words, and 17 for the 16 fixed bytes and
  // the terminator: 29.
  EXPECT_EQ(aliasRecordSize(rec), 4u + 8 + 17);
  EXPECT_EQ(aliasExtra(rec)[1], 22u);
  EXPECT_STREQ(text, "name");
  AliasRecord* copy = nullptr;
  aliasCopy(&copy, rec);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::memcmp(copy, rec, aliasRecordSize(rec)), 0);
  blockFree(copy, 1);
  // Here the key carries serial 4, so no id is needed to reach the record of id 6.
  AliasRecord bySerial{nameHash("name", 0), 4, 0, 0};
  ASSERT_EQ(aliasLookup(&rec, nullptr, &t, &bySerial, nullptr, nullptr), 0);
  EXPECT_EQ(rec->rscId, 6);
  AliasRecord none{nameHash("other", 0), 0, 0, 0};
  EXPECT_EQ(aliasLookup(&rec, nullptr, &t, &none, nullptr, nullptr), RM_ERR_NOT_FOUND);
  treeDestroy(&t, nullptr, nullptr);
}

TEST_F(rscdirAlias, AnInsertWithoutMemoryIsReportedAndChangesNothing) {
  OrderedTree t{};
  const uint32_t hash = nameHash("new", 0);
  ASSERT_EQ(aliasInsert(&t, 0, "old", nameHash("old", 0), 1, 1, nullptr, 0), 0);
  // Taken with "old" already stored, so a block left behind by a failed insert shows up as a
  // higher count.
  const int32_t bytes = getStatistics()->blockBytes;
  // The record, the tree's copy of it and its node: each allocation refused.
  for (int32_t allowed = 0; allowed < 3; ++allowed) {
    // The number is how many allocations still succeed before one is refused; -1 turns the refusal
    // off, so the lookup below runs normally.
    blockInjectFailure(allowed);
    EXPECT_EQ(aliasInsert(&t, 1, "new", hash, 2, 2, nullptr, 0), RM_ERR_INSUFFICIENT_MEMORY) << allowed;
    blockInjectFailure(-1);
    AliasRecord key{hash, 0, 0, 0};
    EXPECT_EQ(aliasLookup(nullptr, nullptr, &t, &key, nullptr, nullptr), RM_ERR_NOT_FOUND) << allowed;
    EXPECT_EQ(getStatistics()->blockBytes, bytes) << allowed;
  }
  // The same insert now succeeds, so the failed attempts left nothing in the tree that blocks it.
  ASSERT_EQ(aliasInsert(&t, 1, "new", hash, 2, 2, nullptr, 0), 0);
  AliasRecord key{hash, 0, 0, 0};
  EXPECT_EQ(aliasLookup(nullptr, nullptr, &t, &key, nullptr, nullptr), 0);
  treeDestroy(&t, nullptr, nullptr);
}

TEST_F(rscdirAlias, ImportAndStringByKey) {
  std::string p = makeFile("a.rsc", 10);
  rfHandle h = openW(p);
  ASSERT_EQ(add(h, T_TEST, 3, "x"), 0);
  uint32_t extra = 99;
  // The size is 16 for the fixed fields, 4 for one extra word and 4 for "imp" with its terminator.
  AliasRecord* rec = static_cast<AliasRecord*>(blockAllocZero(16 + 4 + 4, 0));
  rec->hash = nameHash("imp", 0);
  rec->serial = 5;
  rec->rscId = 3;
  rec->extraCount = 1;
  aliasExtra(rec)[0] = extra;
  std::memcpy(aliasText(rec), "imp", 4);
  EXPECT_EQ(aliasImport(h, T_TEST, 3, rec), 0);
  EXPECT_EQ(aliasImport(h, T_OTHR, 3, rec), RM_ERR_NO_TYPE);
  EXPECT_EQ(aliasImport(h, T_TEST, 4, rec), RM_ERR_NOT_FOUND);
  EXPECT_EQ(aliasImport(h, T_TEST, 3, nullptr), RM_ERR_BAD_ARGUMENT);
  // The key needs both the hash and serial 5 from the imported record; the serial is kept and not
  // numbered anew.
  AliasRecord key{rec->hash, 5, 0, 0};
  EXPECT_STREQ(aliasStringByKey(h, T_TEST, 3, &key), "imp");
  EXPECT_EQ(aliasStringByKey(0, T_TEST, 3, &key), nullptr);
  DirEntry* e = dirFindEntry(nullptr, h, T_TEST, nullptr, 3);
  ASSERT_NE(e->alias, nullptr);
  EXPECT_EQ(aliasExtra(e->alias)[0], 99u);
  // The record still belongs to the test after the import, so it is released here.
  blockFree(rec, 1);
}

TEST_F(rscdirAlias, TraceLinesWhenAliasesAreRead) {
  std::string p = makeFile("a.rsc", 10);
  rfHandle h = openW(p);
  ASSERT_EQ(add(h, T_TEST, 0x10, "x", "sixteen"), 0);
  closeFile(h);
  // Switched on only after the file was written and closed, so the captured text comes from the
  // opening that reads the aliases.
  setDebugSwitch("7");
  ::testing::internal::CaptureStdout();
  h = openR(p);
  std::string out = ::testing::internal::GetCapturedStdout();
  setDebugSwitch("7");
  // The type is printed as a number, 0x54455354 being the letters TEST, and the id in eight
  // hexadecimal digits, so 0x10 appears as 0x00000010.
  EXPECT_NE(out.find("Processing aliases for typeid 0x54455354...\nRSCID = 0x00000010, alias = (sixteen)\n"),
            std::string::npos)
      << out;
}

}  // namespace

namespace {
class rscdirAliasFlush : public rsctest::RscTest {};

// A long alias in a file that keeps aliases in its id entries: after the
// entry has been written back and read again within the same session it is
// still found by its full text.
TEST_F(rscdirAliasFlush, LongAliasSurvivesWriteBackInTheSession) {
  using namespace rsctest;
  // Twenty letters, four more than the 16 characters the old layout can hold.
  const char* longAlias = "abcdefghijklmnopqrst";
  for (int32_t platform : {0, 10}) {
    SCOPED_TRACE(platform);
    std::string p = makeFile(withNumber("long", platform) + ".rsc", platform);
    // Flushing after each change writes the id entries back at every add, so the loads below meet
    // entries that have been through the file.
    rm::rfHandle h = openW(p, rm::RM_OPEN_WRITE | rm::RM_OPEN_FLUSH_EACH);
    ASSERT_EQ(add(h, T_TEST, 5, "five", longAlias), 0);
    ASSERT_EQ(add(h, T_TEST, 6, "six", "short"), 0);
    EXPECT_EQ(loadText(h, T_TEST, 5, longAlias), "five");
    EXPECT_EQ(loadText(h, T_TEST, 6, "short"), "six");
    int32_t id = 0;
    EXPECT_EQ(rm::idByAlias(&id, h, T_TEST, longAlias, nullptr), 0);
    EXPECT_EQ(id, 5);
    rm::closeFile(h);
    // Read again from the file: the old layout keeps 16 characters.
    rm::rfHandle r = openR(p);
    // On platform 0 the stored alias ends after its 16th letter, "p", and only that shortened text
    // finds the resource.
    EXPECT_EQ(loadText(r, T_TEST, 5, platform ? longAlias : "abcdefghijklmnop"), "five");
    EXPECT_EQ(loadText(r, T_TEST, 6, "short"), "six");
    rm::closeFile(r);
  }
}
}  // namespace
