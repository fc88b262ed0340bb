// Data files as other programs write them: GIS exports, office and
// statistics software, dBASE IV, FoxPro and Visual FoxPro.  The engine
// finds their rows and reads their fields as stored; it refuses only what
// it cannot read, saying what the file is, and never changes the file.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dbf_bytes.h"
#include "xbase_util.h"

using namespace xbt;
using testcommon::dbfBytes;
using testcommon::RawDbf;
using testcommon::RawField;

namespace {

// Passed as the fourth member of a RawDbf for version bytes 0x30, 0x31 and 0x32; the other tables
// pass 0, so their rows follow the end mark directly.
constexpr size_t kFoxProBlock = 263;  // Visual FoxPro's block after the end mark

// What the engine must report for one field. The width is the one in effect, not the raw
// descriptor byte, so the two can differ, as in the Clipper case.
struct FieldView {
  std::string name;
  char type;
  int width, decimals;
  bool system;
};

// One table to write and the fields expected back, in file order. The label goes into the failure
// trace.
struct Kind {
  std::string what;
  RawDbf table;
  std::vector<FieldView> fields;
};

// Takes the bytes as numbers so that zeros inside a value survive; a string made from a plain
// literal would end at the first of them.
std::string bytesOf(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += static_cast<char>(c);
  return s;
}

// Fields of the given names, all C(2).
std::vector<RawField> named(const std::vector<std::string>& names) {
  std::vector<RawField> f;
  for (const std::string& n : names) f.push_back({n, 'C', 2, 0, 0});
  return f;
}

// Row texts may be shorter than their fields, or absent for the last ones: the test compares
// fields with the bytes of the finished file, not with these texts.
std::vector<Kind> kinds() {
  std::vector<Kind> k;
  // Only the stored text counts here; NumbersAreTheValuesTheirTextDenotes covers the values of E
  // notation.
  k.push_back({"wide numeric fields of a GIS export",
               {0x03,
                {{"AREA", 'N', 24, 15, 0}, {"LEN", 'N', 32, 3, 0}, {"X", 'F', 22, 11, 0}, {"Y", 'N', 21, 11, 0}},
                0x0D,
                0,
                {{"2.390229E-01", "1.5", "-7.25", "1.42948681360561E+03"}}},
               {{"AREA", 'N', 24, 15, false},
                {"LEN", 'N', 32, 3, false},
                {"X", 'F', 22, 11, false},
                {"Y", 'N', 21, 11, false}}});
  // The names must come back unchanged, neither made unique nor put in upper case. A lookup by
  // name could not tell these fields apart, so the test goes through them by number.
  k.push_back({"names repeated in any case",
               {0x03, named({"A", "B", "a", "A"}), 0x0D, 0, {{"1", "2", "3", "4"}}},
               {{"A", 'C', 2, 0, false}, {"B", 'C', 2, 0, false}, {"a", 'C', 2, 0, false}, {"A", 'C', 2, 0, false}}});
  // ELEVENCHARS fills all 11 bytes that a descriptor has for the name, which leaves no room for a
  // terminating zero.
  k.push_back(
      {"names dBASE never writes",
       {0x03, named({"MY FIELD", "GR\xd6SSE", "1ST", "_X", "ELEVENCHARS"}), 0x0D, 0, {{"a", "b", "c", "d", "e"}}},
       {{"MY FIELD", 'C', 2, 0, false},
        {"GR\xd6SSE", 'C', 2, 0, false},
        {"1ST", 'C', 2, 0, false},
        {"_X", 'C', 2, 0, false},
        {"ELEVENCHARS", 'C', 2, 0, false}}});
  // Without fields a row is just its deletion byte, and the three rows must still be counted.
  k.push_back({"no fields", {0x03, {}, 0x0D, 0, {{}, {}, {}}}, {}});
  k.push_back({"end mark changed to a line feed",
               {0x03, named({"A", "B"}), 0x0A, 0, {{"x", "y"}}},
               {{"A", 'C', 2, 0, false}, {"B", 'C', 2, 0, false}}});
  k.push_back({"widths and decimals dBASE III never writes",
               {0x03, {{"D", 'D', 10, 0, 0}, {"L", 'L', 2, 0, 0}, {"P", 'N', 4, 4, 0}}, 0x0D, 0, {{"2020-01-01", "T"}}},
               {{"D", 'D', 10, 0, false}, {"L", 'L', 2, 0, false}, {"P", 'N', 4, 4, false}}});
  // The last number of each raw field is its flag byte. Bit 0x01 marks a system field: 0x05 on
  // _NullFlags has it, 0x02 on NAME does not, so only _NullFlags is expected as system. It still
  // counts among the table's fields. The binary values are little-endian: COUNT holds 42, and
  // PRICE holds 0x7F50 = 32592, that is 3.2592 with its four decimals.
  k.push_back({"visual foxpro types and its null flags",
               {0x30,
                {{"NAME", 'C', 6, 0, 0x02},
                 {"COUNT", 'I', 4, 0, 0},
                 {"PRICE", 'Y', 8, 4, 0},
                 {"MADE", 'T', 8, 0, 0},
                 {"RATIO", 'B', 8, 2, 0},
                 {"NOTE", 'V', 10, 0, 0},
                 {"_NullFlags", '0', 1, 0, 0x05}},
                0x0D,
                kFoxProBlock,
                {{"bolt", bytesOf({42, 0, 0, 0}), bytesOf({0x50, 0x7F, 0, 0, 0, 0, 0, 0}), std::string(8, '\0'),
                  std::string(8, '\0'), "short", bytesOf({1})}}},
               {{"NAME", 'C', 6, 0, false},
                {"COUNT", 'I', 4, 0, false},
                {"PRICE", 'Y', 8, 4, false},
                {"MADE", 'T', 8, 0, false},
                {"RATIO", 'B', 8, 2, false},
                {"NOTE", 'V', 10, 0, false},
                {"_NullFlags", '0', 1, 0, true}}});
  // Clipper keeps the high byte of a wide character field's width in the decimals byte: 300 is
  // stored as 44 and 1, and 44 + 1 * 256 gives 300 again. The decimals must then read as 0, not 1.
  k.push_back({"a wide character field of Clipper",
               {0x03, {{"ID", 'C', 4, 0, 0}, {"TEXT", 'C', 300 % 256, 300 / 256, 0}}, 0x0D, 0, {{"1", "long"}}},
               {{"ID", 'C', 4, 0, false}, {"TEXT", 'C', 300, 0, false}}});
  // Flags at byte 18 mean nothing outside Visual FoxPro.
  k.push_back({"a dBASE IV table with a byte at 18",
               {0x8B, {{"ID", 'C', 4, 0, 0x01}}, 0x0D, 0, {{"1"}}},
               {{"ID", 'C', 4, 0, false}}});
  // The label shows the version in decimal, so a failure for 0x83 is traced as "version byte 131".
  for (uint8_t v : {0x83, 0x43, 0x63, 0xCB, 0x8E, 0xF5, 0xFB, 0x05, 0x31, 0x32}) {
    const bool vfp = v == 0x31 || v == 0x32;
    k.push_back({"version byte " + std::to_string(v),
                 {v, {{"ID", 'C', 4, 0, 0}, {"QTY", 'N', 6, 2, 0}}, 0x0D, vfp ? kFoxProBlock : 0, {{"ab", "1.50"}}},
                 {{"ID", 'C', 4, 0, false}, {"QTY", 'N', 6, 2, false}}});
  }
  return k;
}

// Opens the table read-only and without indexes. Returns null when the engine refuses the file;
// the reason is then in cb.openFailure(). auto_open stays off for this cb afterwards.
xb::Table* openUsers(xb::CODE4& cb, const std::string& path) {
  cb.auto_open = false;
  return cb.openTable(path.c_str(), xb::Access::ReadOnly);
}

TEST(xbaseUsersFiles, EveryKindIsReadAsStored) {
  for (const Kind& k : kinds()) {
    SCOPED_TRACE(k.what);
    TempDir d;
    const std::string bytes = dbfBytes(k.table);
    ASSERT_TRUE(testcommon::writeFile(d.file("user.dbf"), bytes));
    xb::CODE4 cb;
    xb::Table* t = openUsers(cb, d.file("user.dbf"));
    ASSERT_NE(t, nullptr) << cb.openFailure().reason;
    ASSERT_EQ(t->fieldCount(), static_cast<int>(k.fields.size()));
    for (size_t i = 0; i < k.fields.size(); ++i) {
      // Fields are numbered from 1, the expectations from 0.
      const xb::Field& f = *t->field(static_cast<int>(i + 1));
      const FieldView& want = k.fields[i];
      EXPECT_EQ(f.name(), want.name) << i;
      EXPECT_EQ(f.type(), want.type) << i;
      EXPECT_EQ(f.width(), want.width) << i;
      EXPECT_EQ(f.decimals(), want.decimals) << i;
      EXPECT_EQ(f.system(), want.system) << i;
    }
    // Every row is found where the header says, every field's bytes as stored.
    ASSERT_EQ(t->recordCount(), k.table.rows.size());
    // The start of the rows is counted back from the end of the file, past one closing byte, so it
    // does not depend on the header length being read correctly. With two C(2) fields a record is
    // 1 + 2 + 2 = 5 bytes, and a single row starts 6 bytes before the end. Field offsets are
    // counted from the record's start, deletion byte included.
    size_t at = bytes.size() - 1 - k.table.rows.size() * static_cast<size_t>(t->recordLength());
    for (uint32_t r = 1; r <= t->recordCount(); ++r) {
      ASSERT_EQ(t->go(r), xb::kOk);
      for (int i = 1; i <= t->fieldCount(); ++i)
        EXPECT_EQ(t->field(i)->text(), bytes.substr(at + static_cast<size_t>(t->field(i)->offset()),
                                                    static_cast<size_t>(t->field(i)->width())))
            << r << " " << i;
      at += static_cast<size_t>(t->recordLength());
    }
    // Closed first, so that anything the engine wrote on closing would show in the comparison.
    cb.closeAll();
    EXPECT_EQ(testcommon::readFile(d.file("user.dbf")), bytes);
  }
}

TEST(xbaseUsersFiles, NumbersAreTheValuesTheirTextDenotes) {
  TempDir d;
  RawDbf raw{0x03,
             {{"AREA", 'N', 24, 15, 0}, {"F", 'F', 12, 3, 0}},
             0x0D,
             0,
             {{"2.390229E-01", "+1.5"}, {"1.42948681360561E+03", "************"}, {"", "-1e-2"}}};
  ASSERT_TRUE(testcommon::writeFile(d.file("user.dbf"), dbfBytes(raw)));
  xb::CODE4 cb;
  xb::Table* t = openUsers(cb, d.file("user.dbf"));
  ASSERT_NE(t, nullptr) << cb.openFailure().reason;
  // Expected values by row. Asterisks and an empty field both count as 0. The comparison is exact,
  // so the conversion must give the very double the compiler makes of the literal.
  const double area[] = {0.2390229, 1429.48681360561, 0}, f[] = {1.5, 0, -0.01};
  for (uint32_t r = 1; r <= 3; ++r) {
    ASSERT_EQ(t->go(r), xb::kOk);
    EXPECT_EQ(t->findField("AREA")->value(), area[r - 1]) << r;
    EXPECT_EQ(t->findField("F")->value(), f[r - 1]) << r;
  }
}

// An index of such a table, built from its rows: keys of numbers in E
// notation are their values, and a name given twice means the first field.
TEST(xbaseUsersFiles, IndexesKeyTheValuesAndTheFirstOfARepeatedName) {
  TempDir d;
  // The two fields named CODE sort the rows in opposite ways and differ in width, so both the
  // order and the key length show which one was indexed.
  RawDbf raw{0x03,
             {{"AREA", 'N', 24, 15, 0}, {"CODE", 'C', 3, 0, 0}, {"code", 'C', 5, 0, 0}},
             0x0D,
             0,
             {{"2.390229E-01", "bbb", "zzzzz"}, {"1.5", "aaa", "yyyyy"}, {"-3E2", "ccc", "xxxxx"}}};
  ASSERT_TRUE(testcommon::writeFile(d.file("user.dbf"), dbfBytes(raw)));
  const xb::TagDef tags[] = {
      {"BYAREA", "AREA", nullptr, 0, 0}, {"BYCODE", "CODE", nullptr, 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
  {
    xb::CODE4 cb;
    cb.auto_open = false;
    // Opened for writing, as reindex refuses a read-only table, and with auto_open off, as it also
    // refuses one whose indexes are open.
    xb::Table* t = cb.openTable(d.file("user.dbf").c_str());
    ASSERT_NE(t, nullptr) << cb.openFailure().reason;
    ASSERT_EQ(t->reindex(tags), xb::kOk) << cb.errorText();
    ASSERT_EQ(cb.closeAll(), 0);
  }
  EXPECT_TRUE(filesSound(d.file("user.dbf"), {d.file("BYAREA.NDX"), d.file("BYCODE.NDX")}));
  xb::CODE4 cb;
  // auto_open keeps its default here, so the new indexes open with the table and findTag can reach
  // them.
  xb::Table* t = cb.openTable(d.file("user.dbf").c_str(), xb::Access::ReadOnly);
  ASSERT_NE(t, nullptr) << cb.openFailure().reason;
  t->selectTag(t->findTag("BYAREA"));
  // By value the order is -300, 0.2390229, 1.5. Sorted as text, or with the exponents ignored,
  // rows 1 and 2 would change places.
  EXPECT_EQ(walk(*t), (std::vector<uint32_t>{3, 1, 2}));
  ASSERT_EQ(t->seek(0.2390229), xb::kSeekFound);
  EXPECT_EQ(t->recordNumber(), 1u);
  // Text sought in a numeric index is turned into its number first, E notation included.
  ASSERT_EQ(t->seek("-3E2"), xb::kSeekFound);
  EXPECT_EQ(t->recordNumber(), 3u);
  xb::Tag* byCode = t->findTag("BYCODE");
  EXPECT_EQ(byCode->keyLength(), 3);
  t->selectTag(byCode);
  // The first field gives aaa, bbb, ccc, which are rows 2, 1, 3; the second would give 3, 2, 1.
  EXPECT_EQ(walk(*t), (std::vector<uint32_t>{2, 1, 3}));
}

TEST(xbaseUsersFiles, FilesOfOtherKindsAreRefusedSayingWhatTheyAre) {
  // The offsets patched below follow from this layout: row count at 4, header length at 8, record
  // length at 10, the one descriptor at 32 with its type at +11 and width at +16, the end mark at
  // 64. The header is thus 65 bytes and a record 1 + 4 = 5.
  RawDbf plain{0x03, {{"ID", 'C', 4, 0, 0}}, 0x0D, 0, {{"a"}, {"b"}}};
  const std::string good = dbfBytes(plain);
  // Overwrites bytes in place, so the file keeps its size. Calls nest to make two changes: the end
  // mark case sets byte 64 to X, then the header length to 66. Values with zero bytes need an
  // explicit length, or they would be cut at the first zero.
  auto with = [&](size_t at, std::string bytes, std::string b = std::string()) {
    if (b.empty()) b = good;
    b.replace(at, bytes.size(), bytes);
    return b;
  };
  const struct {
    const char* what;
    std::string bytes;
    // The beginning of the expected message; some cases leave out its tail.
    std::string reason;
  } cases[] = {
      {"a level 7 table", with(0, "\x04"),
       "a dBASE level 7 table (version byte 0x04, 48-byte field descriptors), which is not read here: save it as "
       "dBASE III or dBASE IV"},
      {"a level 7 table with memo", with(0, "\x8c"), "a dBASE level 7 table (version byte 0x8C, 48-byte"},
      {"a dBASE II table", with(0, "\x02"), "a dBASE II table (version byte 0x02), whose header is laid out otherwise"},
      {"an unknown version", with(0, "\x07"), "unknown version byte 0x07: not a dBASE data file"},
      {"a one-byte file", "\x03", "file shorter than the header"},
      {"a field without a name", with(32, std::string(1, '\0')), "field 1 has no name"},
      {"a field of type 0", with(32 + 11, std::string(1, '\0')), "field 1 (\"ID\") has the illegal type 0x00"},
      {"a field of width 0", with(32 + 16, std::string(1, '\0')), "field 1 (\"ID\") of type C has the width 0"},
      {"no end mark where the header length leaves none", with(8, std::string("\x42\0", 2), with(64, "X")),
       "no end mark (0x0D) after the field descriptors within the header length 66"},
      {"a record length that differs from the fields", with(10, std::string("\x06\0", 2)),
       "record length 6 differs from the fields' 5"},
      {"more rows counted than the file holds", with(4, std::string("\x03\0\0\0", 4)),
       "the file ends before its 3 records (cut short?)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    ASSERT_TRUE(testcommon::writeFile(d.file("user.dbf"), c.bytes));
    xb::CODE4 cb;
    cb.openErrors = false;
    EXPECT_EQ(openUsers(cb, d.file("user.dbf")), nullptr);
    // Other formats and broken headers share this one code, so only the reason tells them apart.
    EXPECT_EQ(cb.openFailure().code, xb::kErrDamaged);
    EXPECT_EQ(cb.openFailure().reason.substr(0, c.reason.size()), c.reason) << cb.openFailure().reason;
    EXPECT_EQ(testcommon::readFile(d.file("user.dbf")), c.bytes);
  }
}

// Fewer rows counted than the file holds: the count decides, the rest is
// ignored, as every reader does.
TEST(xbaseUsersFiles, TheRecordCountDecidesHowManyRowsThereAre) {
  TempDir d;
  std::string bytes = dbfBytes({0x03, {{"ID", 'C', 4, 0, 0}}, 0x0D, 0, {{"a"}, {"b"}, {"c"}}});
  // The low byte of the row count; the count was 3, so its upper bytes are already 0.
  bytes[4] = 2;
  ASSERT_TRUE(testcommon::writeFile(d.file("user.dbf"), bytes));
  xb::CODE4 cb;
  xb::Table* t = openUsers(cb, d.file("user.dbf"));
  ASSERT_NE(t, nullptr) << cb.openFailure().reason;
  EXPECT_EQ(t->recordCount(), 2u);
  ASSERT_EQ(t->go(2), xb::kOk);
  EXPECT_EQ(t->field(1)->text(), "b   ");
  // The bytes of the third row are in the file, yet going there must fail.
  EXPECT_NE(t->go(3), xb::kOk);
}

}  // namespace
