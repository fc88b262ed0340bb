// Tables: create, open, fields, append, seek, skip, delete, pack.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>

#include "platform/platform.h"
#include "tests/xbase/xbase_util.h"
#include "xbase/xbase.h"

using namespace xbt;

namespace {

// Builds the 38-byte key of the tags whose expression starts with CREATOR+TABLE: 8 bytes of
// creator, then the table name cut or blank-padded to 30. For "ORDERS" that is 8 + 6 characters
// and 24 blanks. A name passed without the padding would still match as a prefix, but would not
// equal what currentKey() returns.
std::string creatorKey(const std::string& table) {
  std::string k = "PUBLIC  " + table.substr(0, std::min<size_t>(table.size(), 30));
  k.resize(38, ' ');
  return k;
}

// The caller must make sure that at + 3 lies inside b. The top byte is widened before its shift
// because a uint8_t promotes to a signed int, where a value of 0x80 or more shifted by 24 would
// not fit.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t le16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

class xbaseTable : public ::testing::Test {
 protected:
  TempDir dir;
  xb::CODE4 cb;
  // With openErrors off a failed open gives a null table and leaves errorCode() at 0. Failures of
  // createTable still set a code, which the tests of creation rely on.
  void SetUp() override { cb.openErrors = false; }
  xb::Table* createCols() { return cb.createTable(dir.file("cols").c_str(), kColumnFields, kColumnTags); }
};

TEST_F(xbaseTable, CreateWritesDataGroupAndIndexFiles) {
  xb::Table* t = createCols();
  ASSERT_NE(t, nullptr) << cb.errorText();
  EXPECT_EQ(t->tagCount(), 5);
  // One byte for the deletion flag, then the widths of the eight fields.
  EXPECT_EQ(t->recordLength(), 74);
  ASSERT_EQ(cb.closeAll(), 0);

  std::vector<uint8_t> dbf = readFile(dir.file("COLS.DBF"));
  // The 32-byte header, eight field descriptors of 32 bytes, the 0x0D that ends them and the 0x1A
  // that ends the file: 290 bytes. The header length stored at offset 8 leaves out the 0x1A, hence
  // 289.
  ASSERT_EQ(dbf.size(), 32u + 32 * 8 + 1 + 1);
  EXPECT_EQ(dbf[0], 0x03);
  EXPECT_GE(dbf[1], 126);  // year - 1900
  EXPECT_EQ(le32(dbf, 4), 0u);
  EXPECT_EQ(le16(dbf, 8), 289);
  EXPECT_EQ(le16(dbf, 10), 74);
  // A descriptor holds the field name at its start, the type at offset 11 and the width at offset
  // 16.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&dbf[32]), 5), "TABLE");
  EXPECT_EQ(dbf[32 + 11], 'C');
  EXPECT_EQ(dbf[32 + 16], 30);
  EXPECT_EQ(dbf[288], 0x0D);
  EXPECT_EQ(dbf[289], 0x1A);

  std::vector<uint8_t> cgp = readFile(dir.file("COLS.CGP"));
  // The group file is a 4-byte count, then for each tag a 4-byte length and the name without a
  // terminator, in the order of the tag definitions.
  std::vector<uint8_t> expect = {5, 0, 0, 0};
  for (std::string n : {"CTABLE", "CCOLUMN", "CCRTB", "CRTBCL", "CRTBPS"}) {
    expect.insert(expect.end(), {static_cast<uint8_t>(n.size()), 0, 0, 0});
    expect.insert(expect.end(), n.begin(), n.end());
  }
  EXPECT_EQ(cgp, expect);

  // keyRecordSize is keyLength + 8 rounded up to 4.  maxKeys is what the engine
  // writes, (512 - 16) / keyRecordSize: for 10 and 48 one below the format's
  // (512 - 8) / keyRecordSize, so that libxbase64's amd64 build reads the files.
  struct Want {
    const char* file;
    int keyLength;
    int recordSize;
    int maxKeys;
    const char* expr;
  };
  // For CTABLE, 30 + 8 = 38 rounds up to 40, and 496 / 40 gives 12 keys. For CCOLUMN, 10 + 8 = 18
  // rounds up to 20, and 496 / 20 gives 24, where 504 / 20 would give 25.
  for (Want w : {Want{"CTABLE.NDX", 30, 40, 12, "TABLE"}, Want{"CCOLUMN.NDX", 10, 20, 24, "COLUMN"},
                 Want{"CCRTB.NDX", 38, 48, 10, "CREATOR+TABLE"}, Want{"CRTBCL.NDX", 48, 56, 8, "CREATOR+TABLE+COLUMN"},
                 Want{"CRTBPS.NDX", 48, 56, 8, "CREATOR+TABLE+STR(POSITION)"}}) {
    std::vector<uint8_t> n = readFile(dir.file(w.file));
    // An index without rows is a header page and one root page of 512 bytes each. The header names
    // page 1 as the root and 2 as the page count. The root is all zero: no keys, and no child
    // pointer, which marks it as a leaf.
    ASSERT_EQ(n.size(), 1024u) << w.file;
    EXPECT_EQ(le32(n, 0), 1u);
    EXPECT_EQ(le32(n, 4), 2u);
    EXPECT_EQ(le32(n, 8), 0u);
    EXPECT_EQ(le16(n, 12), w.keyLength) << w.file;
    EXPECT_EQ(le16(n, 14), w.maxKeys) << w.file;
    EXPECT_EQ(le16(n, 16), 0);
    EXPECT_EQ(le16(n, 18), w.recordSize) << w.file;
    EXPECT_EQ(n[23], 0);
    EXPECT_STREQ(reinterpret_cast<char*>(&n[24]), w.expr);
    EXPECT_TRUE(std::all_of(n.begin() + 512, n.end(), [](uint8_t c) { return c == 0; }));
  }
}

// The directory "sub" has to keep its lower case, or the path would lead elsewhere where file
// names are case-sensitive. The table and the tag names turn into SMALL and X.
TEST_F(xbaseTable, CreateUpperCasesOnlyTheLastComponent) {
  std::string sub = dir.file("sub");
  ASSERT_EQ(plat::makeDirectory(sub.c_str()), 0);
  const xb::TagDef tags[] = {{"x", "name", nullptr, 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
  xb::Table* t = cb.createTable((sub + plat::kSep + "small").c_str(), kSmallFields, tags);
  ASSERT_NE(t, nullptr) << cb.errorText();
  EXPECT_EQ(t->alias(), "SMALL");
  cb.closeAll();
  std::vector<uint8_t> probe = readFile(sub + plat::kSep + "SMALL.DBF");
  EXPECT_FALSE(probe.empty());
  EXPECT_EQ(readFile(sub + plat::kSep + "X.NDX").size(), 1024u);
  // A count of 4 bytes, a name length of 4 bytes and the single character of "X".
  EXPECT_EQ(readFile(sub + plat::kSep + "SMALL.CGP").size(), 4u + 4 + 1);
  for (const char* n : {"SMALL.DBF", "SMALL.CGP", "X.NDX"}) plat::remove((sub + plat::kSep + n).c_str());
}

// Creation never replaces a file, whichever of them exists already.
TEST_F(xbaseTable, CreateNeverReplacesAnyFile) {
  // The names cover the data file, the group file and the first and last index. A clash on the
  // last index shows that no file created before it is left behind. "cols.dbf" must also count as
  // a clash although the engine writes COLS.DBF.
  for (const char* existing : {"COLS.DBF", "COLS.CGP", "CTABLE.NDX", "CRTBPS.NDX", "cols.dbf", "crtb.ndx"}) {
    SCOPED_TRACE(existing);
    TempDir d;
    std::vector<uint8_t> stray = {'s', 't', 'r', 'a', 'y'};
    writeFile(d.file(existing), stray);
    // A new engine for each name, so that errorCode() and open tables do not carry over from the
    // case before.
    xb::CODE4 c;
    xb::Table* t = c.createTable(d.file("cols").c_str(), kColumnFields, kColumnTags);
    if (std::string(existing) == "crtb.ndx") {
      // CRTB is not a tag of this table: creation goes ahead.
      EXPECT_NE(t, nullptr);
      c.closeAll();
    } else {
      EXPECT_EQ(t, nullptr);
      EXPECT_EQ(c.errorCode(), xb::kErrExists);
      // Nothing but the stray file (probed under its upper-case name) is there.
      EXPECT_EQ(d.list().size(), 1u);
    }
    EXPECT_EQ(readFile(d.file(existing)), stray);
    plat::remove(d.file(existing).c_str());
  }
}

TEST_F(xbaseTable, CreateRefusesBadDefinitions) {
  // One defect for each definition: names that differ in case alone, a character field wider than
  // allowed, no room for a digit before the point (5 - 4 - 1 = 0), a name that starts with a
  // digit, and a memo field. The tags then name an absent field, give a logical value instead of a
  // key, or use a character not allowed in a tag name.
  const xb::FieldDef dupField[] = {{"A", 'C', 5, 0}, {"a", 'C', 5, 0}, {nullptr, 0, 0, 0}};
  const xb::FieldDef wideChar[] = {{"A", 'C', 300, 0}, {nullptr, 0, 0, 0}};
  const xb::FieldDef badNum[] = {{"A", 'N', 5, 4}, {nullptr, 0, 0, 0}};
  const xb::FieldDef badName[] = {{"1A", 'C', 5, 0}, {nullptr, 0, 0, 0}};
  const xb::FieldDef memo[] = {{"A", 'M', 10, 0}, {nullptr, 0, 0, 0}};
  const xb::FieldDef ok[] = {{"A", 'C', 5, 0}, {nullptr, 0, 0, 0}};
  const xb::TagDef missingField[] = {{"T1", "B", nullptr, 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
  const xb::TagDef logical[] = {{"T1", "A = 'x'", nullptr, 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
  const xb::TagDef badTagName[] = {{"T-1", "A", nullptr, 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
  struct Case {
    const xb::FieldDef* fields;
    const xb::TagDef* tags;
    int code;
  };
  for (Case c : {Case{dupField, nullptr, xb::kErrField}, Case{wideChar, nullptr, xb::kErrField},
                 Case{badNum, nullptr, xb::kErrField}, Case{badName, nullptr, xb::kErrField},
                 Case{memo, nullptr, xb::kErrField}, Case{ok, missingField, xb::kErrExpr},
                 Case{ok, logical, xb::kErrExpr}, Case{ok, badTagName, xb::kErrArgument}}) {
    // Without this the code of the case before could satisfy the check below.
    cb.clearError();
    EXPECT_EQ(cb.createTable(dir.file("t").c_str(), c.fields, c.tags), nullptr);
    EXPECT_EQ(cb.errorCode(), c.code) << cb.errorText();
    // Definitions are checked before any file is made, so a refusal leaves an empty directory.
    EXPECT_TRUE(dir.list().empty());
  }
}

// The result is null either way; openErrors decides whether a code is recorded with it.
TEST_F(xbaseTable, OpenFailuresAreSilentWhenReportingIsOff) {
  EXPECT_EQ(cb.openTable(dir.file("missing").c_str()), nullptr);
  EXPECT_EQ(cb.errorCode(), 0);
  cb.openErrors = true;
  EXPECT_EQ(cb.openTable(dir.file("missing").c_str()), nullptr);
  EXPECT_EQ(cb.errorCode(), xb::kErrOpen);
}

TEST_F(xbaseTable, OpenAddsExtensionAndIgnoresCase) {
  ASSERT_NE(createCols(), nullptr);
  cb.closeAll();
  for (const char* name : {"cols", "COLS", "cols.dbf", "Cols.DBF"}) {
    xb::Table* t = cb.openTable(dir.file(name).c_str());
    ASSERT_NE(t, nullptr) << name;
    EXPECT_EQ(t->tagCount(), 5);
    EXPECT_EQ(t->alias(), "COLS");
    // The table must be closed before the next round, since a second opening for writing of the
    // same table in one engine is refused.
    EXPECT_EQ(t->close(), 0);
  }
}

// With auto_open on, the group file says which indexes to open, so the open fails without it even
// though the data file is whole. With auto_open off the table comes up with its fields and no
// tags.
TEST_F(xbaseTable, AutoOpenOffNeedsNoGroupFile) {
  ASSERT_NE(createCols(), nullptr);
  cb.closeAll();
  ASSERT_EQ(plat::remove(dir.file("COLS.CGP").c_str()), 0);
  EXPECT_EQ(cb.openTable(dir.file("cols").c_str()), nullptr);
  cb.auto_open = false;
  xb::Table* t = cb.openTable(dir.file("cols").c_str());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->tagCount(), 0);
  EXPECT_EQ(t->fieldCount(), 8);
  cb.closeAll();
}

TEST_F(xbaseTable, FieldsDescribeTheTable) {
  xb::Table* t = createCols();
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->fieldCount(), 8);
  // Fields are numbered from 1, so 0 and fieldCount() + 1 are the nearest numbers out of range.
  EXPECT_EQ(t->field(0), nullptr);
  EXPECT_EQ(t->field(9), nullptr);
  xb::Field* f = t->field(7);
  EXPECT_EQ(f->name(), "POSITION");
  EXPECT_EQ(f->type(), 'N');
  EXPECT_EQ(f->width(), 4);
  EXPECT_EQ(f->decimals(), 0);
  EXPECT_EQ(f->number(), 7);
  // Lookup ignores case and returns the same Field object as access by number, not a copy.
  EXPECT_EQ(t->findField("position"), f);
  EXPECT_EQ(t->findField("NOSUCH"), nullptr);
  EXPECT_EQ(t->findField("NULLSOK")->type(), 'L');
}

TEST_F(xbaseTable, AssignStoresTextAndNumbers) {
  xb::Table* t = cb.createTable(dir.file("small").c_str(), kSmallFields, nullptr);
  ASSERT_NE(t, nullptr);
  t->startNewRow();
  xb::Field* name = t->findField("NAME");
  xb::Field* qty = t->findField("QTY");
  EXPECT_EQ(name->assignText("ab"), 0);
  EXPECT_EQ(name->text(), "ab        ");
  // Text that is too long is cut to the width without an error, unlike a number, which is refused
  // when it does not fit.
  EXPECT_EQ(name->assignText("abcdefghijklmn"), 0);
  EXPECT_EQ(name->text(), "abcdefghij");
  EXPECT_EQ(qty->assignNumber(12), 0);
  EXPECT_EQ(qty->text(), " 12.00");
  EXPECT_EQ(qty->assignDouble(1.5), 0);
  EXPECT_EQ(qty->text(), "  1.50");
  EXPECT_EQ(qty->assignDouble(-2.25), 0);
  EXPECT_EQ(qty->text(), " -2.25");
  // The double nearest to 2.675 lies slightly below it, so rounding its exact binary value to two
  // places would give 2.67. The field must round as the decimal number reads.
  EXPECT_EQ(qty->assignDouble(2.675), 0);
  EXPECT_EQ(qty->text(), "  2.68");
  EXPECT_DOUBLE_EQ(qty->value(), 2.68);
  EXPECT_EQ(qty->assignNumber(1000), xb::kErrValue);  // "1000.00" is 7 wide
  // A refused assignment leaves the earlier contents in place, and this is the value that gets
  // stored.
  EXPECT_EQ(qty->text(), "  2.68");
  EXPECT_EQ(t->append(), 0);
  // Stored rows are not rewritten by assignments.
  EXPECT_EQ(name->assignText("zz"), xb::kErrNoRecord);
  cb.closeAll();
  std::vector<uint8_t> b = readFile(dir.file("SMALL.DBF"));
  size_t hdr = 32 + 32 * 4 + 1;
  ASSERT_EQ(b.size(), hdr + 26 + 1);
  // The deletion flag (a blank), 10 bytes of NAME, 6 of QTY, and 9 blanks for the two fields that
  // were never assigned: 26 bytes.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&b[hdr]), 26), " abcdefghij  2.68         ");
  EXPECT_EQ(b.back(), 0x1A);
}

TEST_F(xbaseTable, AppendSeekAndSkipFollowTheTag) {
  xb::Table* t = createCols();
  ASSERT_NE(t, nullptr);
  const char* tables[] = {"PARTS", "ORDERS", "ALPHA", "PARTS", "ZETA", "ORDERS"};
  int pos = 1;
  for (const char* tb : tables) {
    appendColumn(*t, tb, numbered("C", pos), pos);
    ++pos;
    // Checked after each append, so that a failure points at the insertion that caused it.
    ASSERT_TRUE(allTagsSound(*t));
  }
  xb::Tag* ccrtb = t->findTag("ccrtb");
  ASSERT_NE(ccrtb, nullptr);
  EXPECT_EQ(t->findTag("NOSUCH"), nullptr);
  t->selectTag(ccrtb);
  // The rows sort as ALPHA (3), ORDERS (2, 6), PARTS (1, 4) and ZETA (5). Rows with equal keys
  // come in order of their row numbers.
  EXPECT_EQ(walk(*t), (std::vector<uint32_t>{3, 2, 6, 1, 4, 5}));

  EXPECT_EQ(t->seek(creatorKey("ORDERS")), xb::kSeekFound);
  EXPECT_EQ(t->recordNumber(), 2u);
  EXPECT_EQ(ccrtb->currentKey(), creatorKey("ORDERS"));
  EXPECT_EQ(ccrtb->currentKey().size(), 38u);
  EXPECT_EQ(t->skip(1), 0);
  EXPECT_EQ(t->recordNumber(), 6u);
  EXPECT_EQ(t->seek(creatorKey("BETA")), xb::kSeekAfter);
  EXPECT_EQ(t->recordNumber(), 2u);  // ORDERS is the next greater key
  EXPECT_EQ(t->seek(creatorKey("ZZZ")), xb::kSeekEnd);
  EXPECT_TRUE(t->eof());
  EXPECT_EQ(t->seek("PUBLIC  PA"), xb::kSeekFound);  // a shorter key matches a prefix
  EXPECT_EQ(t->recordNumber(), 1u);

  xb::Tag* ps = t->findTag("CRTBPS");
  EXPECT_EQ(ps->keyLength(), 48);
  t->selectTag(ps);
  // STR(POSITION) gives 10 characters aligned to the right, so position 4 is nine blanks and "4",
  // and the key is 38 + 10 = 48 bytes. The position tells row 4 from row 1, which has the same
  // table name.
  std::string k = creatorKey("PARTS") + "         4";
  EXPECT_EQ(t->seek(k), xb::kSeekFound);
  EXPECT_EQ(t->recordNumber(), 4u);
  EXPECT_EQ(ps->currentKey(), k);

  // Without a tag the rows come in row order, and a seek has nothing to search.
  t->selectTag(nullptr);
  EXPECT_EQ(walk(*t), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(t->seek("X"), xb::kErrNoTag);
}

TEST_F(xbaseTable, SkipBackwardsAndBottom) {
  xb::Table* t = createCols();
  ASSERT_NE(t, nullptr);
  // 37 and 50 have no common factor, so (i * 37) % 50 takes each value from 0 to 49 once: 50
  // different keys in scattered order.
  for (int i = 0; i < 50; ++i) appendColumn(*t, numbered("T", (i * 37) % 50), "C", i + 1);
  t->selectTag(t->findTag("CTABLE"));
  std::vector<uint32_t> fwd = walk(*t);
  ASSERT_EQ(fwd.size(), 50u);
  std::vector<uint32_t> back;
  for (int rc = t->bottom(); rc == 0 && !t->eof();) {
    back.push_back(t->recordNumber());
    // Skipping back from the first row reports the end but stays on that row with eof() false, so
    // the return code has to end the loop.
    if (t->skip(-1) != 0) break;
  }
  std::reverse(back.begin(), back.end());
  EXPECT_EQ(back, fwd);
}

// The largest counts in both directions stop at the ends, in tag order and
// in row order.
TEST_F(xbaseTable, SkipByTheLargestCounts) {
  // INT32_MIN has no positive counterpart in 32 bits, so code that negates the count to skip
  // backwards would overflow on it.
  xb::Table* t = createCols();
  ASSERT_NE(t, nullptr);
  for (int i = 0; i < 20; ++i) appendColumn(*t, numbered("T", (i * 7) % 20), "C", i + 1);
  // The null tag selects row order. The cast gives both list elements the same type, which the
  // braced list needs.
  for (xb::Tag* tag : {t->findTag("CTABLE"), static_cast<xb::Tag*>(nullptr)}) {
    SCOPED_TRACE(tag ? "tag" : "rows");
    t->selectTag(tag);
    ASSERT_EQ(t->top(), 0);
    uint32_t first = t->recordNumber();
    ASSERT_EQ(t->skip(5), 0);
    EXPECT_EQ(t->skip(INT32_MIN), xb::kSeekEnd);
    EXPECT_EQ(t->recordNumber(), first);
    EXPECT_EQ(t->skip(INT32_MAX), xb::kSeekEnd);
    EXPECT_TRUE(t->eof());
    // From past the end a backward skip must still reach the first row.
    EXPECT_EQ(t->skip(INT32_MIN), xb::kSeekEnd);
    EXPECT_EQ(t->recordNumber(), first);
  }
}

// The TD flow: seek, delete the matching rows, pack.
TEST_F(xbaseTable, DeleteAndPackRebuildEveryTag) {
  xb::Table* t = createCols();
  ASSERT_NE(t, nullptr);
  // Every third i from 0 to 39 is a GONE row: 14 rows, with 26 KEEP rows left.
  for (int i = 0; i < 40; ++i)
    appendColumn(*t, i % 3 == 0 ? std::string("GONE") : numbered("KEEP", i), numbered("C", i), i);
  t->selectTag(t->findTag("CCRTB"));
  std::string key = creatorKey("GONE");
  t->seek(key);
  int deletedRows = 0;
  bool matched = true;
  // Deleting a row marks it and leaves its index entry in place, so skip(1) can go on from the
  // deleted row to the next key. The loop ends at the first key that differs from the one sought.
  while (!t->eof() && matched) {
    std::string cur = t->findTag("CCRTB")->currentKey();
    matched = key.compare(0, cur.size(), cur) == 0;
    if (matched) {
      ASSERT_EQ(t->deleteRow(), 0);
      EXPECT_TRUE(t->deleted());
      ++deletedRows;
    }
    t->skip(1);
  }
  EXPECT_EQ(deletedRows, 14);
  ASSERT_TRUE(allTagsSound(*t));
  ASSERT_EQ(t->pack(), 0);
  EXPECT_EQ(t->recordCount(), 26u);
  ASSERT_TRUE(allTagsSound(*t));
  // The tag selected before the pack is still selected. The GONE keys have left the tree, so the
  // seek lands on the next greater key, a KEEP row.
  EXPECT_EQ(t->seek(key), xb::kSeekAfter);
  cb.closeAll();

  t = cb.openTable(dir.file("cols").c_str());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->recordCount(), 26u);
  for (uint32_t r = 1; r <= 26; ++r) {
    ASSERT_EQ(t->go(r), 0);
    EXPECT_FALSE(t->deleted());
    EXPECT_EQ(t->findField("TABLE")->text().substr(0, 4), "KEEP");
  }
  ASSERT_TRUE(allTagsSound(*t));
  // Appends after a pack go into the rebuilt pages.
  for (int i = 0; i < 30; ++i) appendColumn(*t, "NEW" + std::to_string(i), "X", i);
  ASSERT_TRUE(allTagsSound(*t));
  // Deleting everything packs to an empty table.
  for (uint32_t r = 1; r <= t->recordCount(); ++r) {
    t->go(r);
    t->deleteRow();
  }
  ASSERT_EQ(t->pack(), 0);
  EXPECT_EQ(t->recordCount(), 0u);
  EXPECT_TRUE(t->eof());
  ASSERT_TRUE(allTagsSound(*t));
  // The data file, the group file and five indexes.
  EXPECT_TRUE(dir.list().size() == 7u);  // no journal or new files left
}

TEST_F(xbaseTable, ChangesSurviveReopen) {
  xb::Table* t = createCols();
  ASSERT_NE(t, nullptr);
  std::mt19937 rng(7);
  std::map<std::string, int> expect;
  for (int round = 0; round < 4; ++round) {
    for (int i = 0; i < 400; ++i) {
      // 1600 draws from 5000 names repeat some of them, so the map counts how many rows each name
      // must have.
      std::string name = numbered("T", static_cast<long>(rng() % 5000));
      appendColumn(*t, name, "C", i);
      expect[name]++;
    }
    // Closing writes the changes out, and filesSound then checks the files themselves with no
    // table open. The old pointer is not used after the close; t is set again by the open below.
    ASSERT_EQ(t->close(), 0);
    ASSERT_TRUE(
        filesSound(dir.file("COLS.DBF"), {dir.file("CTABLE.NDX"), dir.file("CCOLUMN.NDX"), dir.file("CCRTB.NDX"),
                                          dir.file("CRTBCL.NDX"), dir.file("CRTBPS.NDX")}));
    t = cb.openTable(dir.file("cols").c_str());
    ASSERT_NE(t, nullptr);
  }
  EXPECT_EQ(t->recordCount(), 1600u);
  t->selectTag(t->findTag("CTABLE"));
  for (auto& [name, n] : expect) {
    std::string k = name;
    // Padded to the width of TABLE, so that the key equals the field's text and a longer name with
    // the same beginning is not counted.
    k.resize(30, ' ');
    ASSERT_EQ(t->seek(k), xb::kSeekFound) << name;
    int found = 0;
    while (!t->eof() && t->findField("TABLE")->text() == k) {
      ++found;
      t->skip(1);
    }
    EXPECT_EQ(found, n) << name;
  }
}

TEST_F(xbaseTable, NumericAndDateKeys) {
  xb::Table* t = cb.createTable(dir.file("small").c_str(), kSmallFields, kSmallTags);
  ASSERT_NE(t, nullptr) << cb.errorText();
  appendSmall(*t, "bob", 1.5, true, "20000101");
  appendSmall(*t, "alice", -2.25, false, "19900101");
  appendSmall(*t, "carol", 100, true, "        ");
  appendSmall(*t, "dave", -5, true, "19700101");
  ASSERT_TRUE(allTagsSound(*t));
  xb::Tag* q = t->findTag("BYQTY");
  EXPECT_EQ(q->keyType(), 1);
  EXPECT_EQ(q->keyLength(), 8);
  t->selectTag(q);
  // The order follows the numeric values -5, -2.25, 1.5 and 100. Comparing the stored
  // little-endian bytes as text would not give it.
  EXPECT_EQ(walk(*t), (std::vector<uint32_t>{4, 2, 1, 3}));
  EXPECT_EQ(t->seek(1.5), xb::kSeekFound);
  EXPECT_EQ(t->recordNumber(), 1u);
  EXPECT_EQ(t->seek(0.0), xb::kSeekAfter);
  EXPECT_EQ(t->recordNumber(), 1u);
  EXPECT_EQ(t->seek(1000.0), xb::kSeekEnd);
  // Text sought on a numeric tag is converted to a number first.
  EXPECT_EQ(t->seek("-2.25"), xb::kSeekFound);
  EXPECT_EQ(t->recordNumber(), 2u);
  std::string k = q->currentKey();
  // The key is an 8-byte IEEE double, low byte first: -2.25 is -1.125 * 2, which is
  // C002000000000000 in hexadecimal.
  EXPECT_EQ(std::vector<uint8_t>(k.begin(), k.end()), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 2, 0xc0}));

  xb::Tag* d = t->findTag("BYBORN");
  t->selectTag(d);
  EXPECT_EQ(walk(*t), (std::vector<uint32_t>{3, 4, 2, 1}));  // blank date first (0.0)
  // On a date tag, text is read as a date and turned into the day number that the keys hold; the
  // next seek gives such a number directly.
  EXPECT_EQ(t->seek("19900101"), xb::kSeekFound);
  EXPECT_EQ(t->recordNumber(), 2u);
  EXPECT_EQ(t->seek(2451545.0), xb::kSeekFound);  // 2000-01-01
  EXPECT_EQ(t->recordNumber(), 1u);
  t->selectTag(t->findTag("BYNAME"));
  // A character tag has no numeric keys to compare with, so seeking a number is refused as if no
  // tag were selected.
  EXPECT_EQ(t->seek(1.0), xb::kErrNoTag);
}

TEST_F(xbaseTable, UniqueTagKeepsTheFirstRowOfAKey) {
  const xb::TagDef tags[] = {{"X", "NAME", nullptr, 1, 0}, {nullptr, nullptr, nullptr, 0, 0}};
  xb::Table* t = cb.createTable(dir.file("small").c_str(), kSmallFields, tags);
  ASSERT_NE(t, nullptr);
  for (const char* n : {"b", "a", "b", "c", "a"}) appendSmall(*t, n, 1, true, "20000101");
  EXPECT_TRUE(t->tag(1)->unique());
  ASSERT_TRUE(allTagsSound(*t));
  t->selectTag(t->tag(1));
  // The rows are b, a, b, c, a. The tag lists a at row 2, b at row 1 and c at row 4; rows 3 and 5
  // repeat a key and get no entry.
  EXPECT_EQ(walk(*t), (std::vector<uint32_t>{2, 1, 4}));
  t->go(1);
  t->deleteRow();
  ASSERT_EQ(t->pack(), 0);
  ASSERT_TRUE(allTagsSound(*t));
  // Removing row 1 takes away the entry that stood for b, so the pack must list the other b, which
  // had no entry before. The second a, now row 4, stays unlisted.
  EXPECT_EQ(walk(*t), (std::vector<uint32_t>{1, 2, 3}));  // a(1) b(2) c(3) after renumbering
}

TEST_F(xbaseTable, ReadOnlyTableRefusesChanges) {
  ASSERT_NE(createCols(), nullptr);
  cb.closeAll();
  std::vector<uint8_t> before = readFile(dir.file("COLS.DBF"));
  xb::Table* t = cb.openTable(dir.file("cols").c_str(), xb::Access::ReadOnly);
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(t->readOnly());
  t->startNewRow();
  EXPECT_EQ(t->append(), xb::kErrReadOnly);
  EXPECT_EQ(t->pack(), xb::kErrReadOnly);
  cb.closeAll();
  // Neither the refused append nor the refused pack may touch the file, down to the last byte.
  EXPECT_EQ(readFile(dir.file("COLS.DBF")), before);
}

TEST_F(xbaseTable, SecondOpenInOneEngine) {
  xb::Table* t = createCols();
  ASSERT_NE(t, nullptr);
  appendColumn(*t, "A", "B", 1);
  // While the table is open for writing, the same engine refuses to open it again that way. A
  // read-only opening without its indexes is accepted beside it.
  EXPECT_EQ(cb.openTable(dir.file("cols").c_str()), nullptr);
  cb.auto_open = false;
  xb::Table* r = cb.openTable(dir.file("cols").c_str(), xb::Access::ReadOnly);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->fieldCount(), 8);
  EXPECT_EQ(cb.closeAll(), 0);
}

TEST_F(xbaseTable, OpenIndexChecksTheExpression) {
  ASSERT_NE(createCols(), nullptr);
  cb.closeAll();
  cb.auto_open = false;
  xb::Table* t = cb.openTable(dir.file("cols").c_str(), xb::Access::ReadOnly);
  ASSERT_NE(t, nullptr);
  // openIndex adds the extension and ignores case, as openTable does, and the tag takes its name
  // from the file.
  xb::Tag* tag = t->openIndex(dir.file("crtbps").c_str());
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(tag->expression(), "CREATOR+TABLE+STR(POSITION)");
  EXPECT_EQ(tag->name(), "CRTBPS");
  EXPECT_EQ(t->openIndex(dir.file("missing.ndx").c_str()), nullptr);
  cb.closeAll();

  // The same index file against a table that lacks POSITION.
  const xb::FieldDef other[] = {{"CREATOR", 'C', 8, 0}, {"TABLE", 'C', 30, 0}, {nullptr, 0, 0, 0}};
  // This table has CREATOR and TABLE with the usual widths but no POSITION. The CRTBPS expression
  // therefore cannot be evaluated, while that of CCRTB can and gives the same 8 + 30 = 38 bytes.
  xb::Table* o = cb.createTable(dir.file("t").c_str(), other, nullptr);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->openIndex(dir.file("CRTBPS.NDX").c_str()), nullptr);
  xb::Tag* ok = o->openIndex(dir.file("CCRTB").c_str());
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->keyLength(), 38);
  // A field of another width gives another key length: no index.
  cb.closeAll();
}

// Long character fields keep the high byte of the width in the decimals byte.
TEST_F(xbaseTable, WideCharacterFieldReadsThroughTheDecimalsByte) {
  std::vector<uint8_t> b(32 + 64 + 1, 0);
  b[0] = 3;
  b[4] = 1;
  // The header length: 32 + 2 * 32 + 1 = 97.
  b[8] = 97;
  b[10] = 0x31;  // 1 + 300 + 4 = 305
  b[11] = 0x01;
  std::memcpy(&b[32], "WIDE", 4);
  b[32 + 11] = 'C';
  // 300 is split into a low byte of 44 and a high byte of 1, and 1 * 256 + 44 gives 300 again. In
  // NUM the same offset holds a real count of decimals, so the type decides how the byte is read.
  b[32 + 16] = 300 & 0xFF;
  b[32 + 17] = 300 >> 8;
  std::memcpy(&b[64], "NUM", 3);
  b[64 + 11] = 'N';
  b[64 + 16] = 4;
  b[64 + 17] = 1;
  b[96] = 0x0D;
  std::vector<uint8_t> rec(305, ' ');
  rec[1] = 'x';
  // The flag is at offset 0 and WIDE takes 1 to 300, so NUM starts at 301. A wrong width for WIDE
  // would make NUM read blanks.
  std::memcpy(&rec[301], " 1.5", 4);
  b.insert(b.end(), rec.begin(), rec.end());
  b.push_back(0x1A);
  writeFile(dir.file("g.dbf"), b);
  cb.auto_open = false;
  xb::Table* t = cb.openTable(dir.file("g.dbf").c_str(), xb::Access::ReadOnly);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->field(1)->width(), 300);
  EXPECT_EQ(t->field(1)->decimals(), 0);
  EXPECT_EQ(t->field(2)->width(), 4);
  EXPECT_EQ(t->field(2)->decimals(), 1);
  EXPECT_EQ(t->field(1)->text().size(), 300u);
  EXPECT_EQ(t->field(1)->text()[0], 'x');
  EXPECT_DOUBLE_EQ(t->field(2)->value(), 1.5);
  cb.closeAll();
}

// Types beyond dBASE III PLUS keep their raw decimals byte (a FoxPro
// currency field is 8 bytes with 4 decimals); the width stays the length
// byte, so the record layout is unchanged.
TEST_F(xbaseTable, OtherTypesKeepTheirDecimalsByte) {
  std::vector<uint8_t> b(32 + 64 + 1, 0);
  b[0] = 3;
  b[4] = 1;
  b[8] = 97;
  b[10] = 10;  // 1 + 8 + 1
  std::memcpy(&b[32], "PRICE", 5);
  b[32 + 11] = 'Y';
  b[32 + 16] = 8;
  // Read as the high byte of a width, this 4 would give 4 * 256 + 8 = 1032 and push OK far beyond
  // the 10-byte record.
  b[32 + 17] = 4;
  std::memcpy(&b[64], "OK", 2);
  b[64 + 11] = 'L';
  b[64 + 16] = 1;
  b[96] = 0x0D;
  std::vector<uint8_t> rec(10, ' ');
  rec[9] = 'T';
  b.insert(b.end(), rec.begin(), rec.end());
  b.push_back(0x1A);
  writeFile(dir.file("y.dbf"), b);
  cb.auto_open = false;
  xb::Table* t = cb.openTable(dir.file("y.dbf").c_str(), xb::Access::ReadOnly);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->field(1)->width(), 8);
  EXPECT_EQ(t->field(1)->decimals(), 4);
  EXPECT_EQ(t->field(2)->width(), 1);
  EXPECT_EQ(t->field(2)->decimals(), 0);
  // OK is the last byte of the record, so reading "T" here shows that PRICE took exactly 8 bytes.
  EXPECT_EQ(t->field(2)->text(), "T");
  cb.closeAll();
}

// Two engines in one process contend like two processes.
TEST_F(xbaseTable, LockWaitIsBounded) {
  ASSERT_NE(createCols(), nullptr);
  xb::CODE4 other;
  other.openErrors = true;
  // A short limit keeps the test quick: the fixture's engine holds the table throughout, so both
  // opens below wait in vain and fail.
  other.lockTimeoutMs = 50;
  EXPECT_EQ(other.openTable(dir.file("cols").c_str()), nullptr);
  EXPECT_EQ(other.errorCode(), xb::kErrLock);
  // The writer keeps readers out too, not just other writers.
  EXPECT_EQ(other.openTable(dir.file("cols").c_str(), xb::Access::ReadOnly), nullptr);
  cb.closeAll();
  xb::Table* t = other.openTable(dir.file("cols").c_str());
  ASSERT_NE(t, nullptr);
  // Readers share.
  xb::Table* r1 = nullptr;
  // The table is open for writing in this engine, and that must end before the read-only openings
  // can share it.
  other.closeAll();
  r1 = other.openTable(dir.file("cols").c_str(), xb::Access::ReadOnly);
  ASSERT_NE(r1, nullptr);
  xb::Table* r2 = cb.openTable(dir.file("cols").c_str(), xb::Access::ReadOnly);
  EXPECT_NE(r2, nullptr);
}

}  // namespace

namespace {

// Keys that use the row's number follow it through appends and packs.
TEST(xbaseRecno, KeysOnTheRowNumber) {
  // The pack renumbers rows, and here that changes the keys themselves: row 2 with key "    2b"
  // becomes row 1 with "    1b". Renumbering the entries alone would leave stale keys in the tree.
  TempDir dir;
  xb::CODE4 cb;
  const xb::TagDef tags[] = {{"X", "STR(RECNO(),5)+NAME", nullptr, 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
  xb::Table* t = cb.createTable(dir.file("small").c_str(), kSmallFields, tags);
  ASSERT_NE(t, nullptr) << cb.errorText();
  for (const char* n : {"c", "b", "a"}) appendSmall(*t, n, 1, true, "20000101");
  ASSERT_TRUE(allTagsSound(*t));
  t->go(1);
  t->deleteRow();
  ASSERT_EQ(t->pack(), 0);
  ASSERT_TRUE(allTagsSound(*t));
  t->selectTag(t->tag(1));
  // Five characters of row number and one of NAME: a prefix of the full key is enough for a match.
  EXPECT_EQ(t->seek("    1b"), xb::kSeekFound);
  EXPECT_EQ(t->recordNumber(), 1u);
}

}  // namespace
