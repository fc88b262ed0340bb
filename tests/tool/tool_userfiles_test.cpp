// TA and IA on data files of other programs' kinds: what the dictionary
// records of each (the fields as their descriptors give them, Visual
// FoxPro's own field left out), and what it cannot record, refused with a
// message of its own and nothing changed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbf_bytes.h"
#include "inprocess.h"
#include "tool_harness.h"

using namespace tooltest;
using testcommon::dbfBytes;
using testcommon::RawDbf;
using testcommon::RawField;

namespace {

// The status a refused command is expected to end with. The tests pass it through statusOf before
// comparing it with RunResult::status.
constexpr int32_t kFailed = 32768;

// Each object has a directory of its own with a freshly initialised dictionary in it, so no test
// or loop pass sees rows from another. The constructor uses EXPECT because a fatal gtest assertion
// returns from its function and cannot stand in a constructor.
struct Dictionary {
  TempDir dir;
  Dictionary() { EXPECT_EQ(runTool(dir.path(), {"-INIT"}).status, 0); }
  // A failed ASSERT here returns from write only; the calling test records the failure but runs
  // on.
  void write(const std::string& name, const RawDbf& table) const {
    ASSERT_TRUE(writeFile(dir.file(name), dbfBytes(table)));
  }
  // TYPE WIDTH DECIMALS POSITION of each column row, and its COLUMN.
  std::vector<std::string> columns() const {
    std::vector<std::string> out;
    // Numbers keep their left padding, so expected strings must carry it: width 24, decimals 15
    // and position 1 read as " 24|15|   1".
    for (Row& r : readTable(dir.file("SQLCOLMN.DBF")))
      out.push_back(r.values["COLUMN"] + "|" + r.values["TYPE"] + "|" + r.values["WIDTH"] + "|" + r.values["DECIMALS"] +
                    "|" + r.values["POSITION"]);
    return out;
  }
  std::string colcount() const {
    std::vector<Row> tables = readTable(dir.file("SQLTABLE.DBF"));
    // Any row count but one comes back in parentheses, which no padded number can match. After -TD
    // the result is "(0 rows)".
    return tables.size() == 1 ? tables[0].values["COLCOUNT"] : "(" + std::to_string(tables.size()) + " rows)";
  }
};

struct Case {
  const char* what;
  RawDbf table;
  std::string colcount;
  std::vector<std::string> columns;
};

// Expected rows differ from the descriptors in a few places: type F is recorded as N, the B
// field's 2 decimals become 0, and _NullFlags gets no row, so seven descriptors give a count of 6.
// Names keep their case and may repeat, with POSITION telling them apart.
std::vector<Case> cases() {
  return {
      {"wide numbers",
       {0x03, {{"AREA", 'N', 24, 15, 0}, {"LEN", 'N', 32, 3, 0}, {"X", 'F', 22, 11, 0}}, 0x0D, 0, {{"2.390229E-01"}}},
       "  3",
       {"AREA|N| 24|15|   1", "LEN|N| 32| 3|   2", "X|N| 22|11|   3"}},
      {"names given twice",
       {0x03, {{"ID", 'C', 4, 0, 0}, {"id", 'N', 3, 0, 0}, {"ID", 'L', 1, 0, 0}}, 0x0D, 0, {}},
       "  3",
       {"ID|C|  4| 0|   1", "id|N|  3| 0|   2", "ID|L|  1| 0|   3"}},
      {"no fields", {0x03, {}, 0x0D, 0, {{}, {}}}, "  0", {}},
      {"end mark changed to a line feed",
       {0x03, {{"A", 'C', 2, 0, 0}, {"B", 'D', 8, 0, 0}}, 0x0A, 0, {{"x", "20200101"}}},
       "  2",
       {"A|C|  2| 0|   1", "B|D|  8| 0|   2"}},
      {"visual foxpro",
       {0x30,
        {{"NAME", 'C', 6, 0, 0x02},
         {"PRICE", 'Y', 8, 4, 0},
         {"MADE", 'T', 8, 0, 0},
         {"RATIO", 'B', 8, 2, 0},
         {"COUNT", 'I', 4, 0, 0},
         {"NOTE", 'M', 4, 0, 0},
         {"_NullFlags", '0', 1, 0, 0x05}},
        0x0D,
        263,
        {}},
       "  6",
       {"NAME|C|  6| 0|   1", "PRICE|Y|  8| 4|   2", "MADE|T|  8| 0|   3", "RATIO|B|  8| 0|   4", "COUNT|I|  4| 0|   5",
        "NOTE|M|  4| 0|   6"}},
      {"dBASE IV",
       {0x8B, {{"ID", 'C', 4, 0, 0}, {"F", 'F', 20, 18, 0}}, 0x0D, 0, {}},
       "  2",
       {"ID|C|  4| 0|   1", "F|N| 20|18|   2"}},
      {"names dBASE never writes",
       {0x03, {{"MY FIELD", 'C', 2, 0, 0}, {"1ST", 'N', 2, 0, 0}}, 0x0D, 0, {}},
       "  2",
       {"MY FIELD|C|  2| 0|   1", "1ST|N|  2| 0|   2"}},
  };
}

TEST(toolUsersFiles, EachKindIsRecordedAsItsDescriptorsGiveIt) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    Dictionary d;
    d.write("user.dbf", c.table);
    const std::string before = readFile(d.dir.file("user.dbf"));
    RunResult r = runTool(d.dir.path(), {"-TA", "user.dbf", "user"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // A command that succeeds prints nothing on either stream.
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(d.colcount(), c.colcount);
    EXPECT_EQ(d.columns(), c.columns);
    EXPECT_EQ(checkIndexes(d.dir.path(), "SQLCOLMN"), "ok");
    // TD takes every row away again; the user's file never changes.
    EXPECT_EQ(runTool(d.dir.path(), {"-TD", "user"}).status, 0);
    EXPECT_EQ(d.colcount(), "(0 rows)");
    EXPECT_EQ(d.columns(), std::vector<std::string>{});
    EXPECT_EQ(readFile(d.dir.file("user.dbf")), before);
  }
}

// Hundreds of fields, one name three times among them, as one export has.
TEST(toolUsersFiles, ATableOfManyFieldsIsRecordedWhole) {
  Dictionary d;
  RawDbf t{0x03, {}, 0x0D, 0, {}};
  // The remainder is 7 for i = 7, 107 and 207, which gives the three fields named SAME. POSITION
  // counts from 1, so cols[207] holds position 208.
  for (int i = 0; i < 282; ++i) t.fields.push_back({i % 100 == 7 ? "SAME" : "F" + std::to_string(i), 'N', 5, 1, 0});
  d.write("wide.dbf", t);
  ASSERT_EQ(runTool(d.dir.path(), {"-TA", "wide.dbf", "wide"}).status, 0);
  EXPECT_EQ(d.colcount(), "282");
  const std::vector<std::string> cols = d.columns();
  ASSERT_EQ(cols.size(), 282u);
  EXPECT_EQ(cols[7], "SAME|N|  5| 1|   8");
  EXPECT_EQ(cols[207], "SAME|N|  5| 1| 208");
  EXPECT_EQ(cols[281], "F281|N|  5| 1| 282");
  EXPECT_EQ(checkIndexes(d.dir.path(), "SQLCOLMN"), "ok");
}

// An index on a name the table has twice is an index on the first field of
// that name.
TEST(toolUsersFiles, AnIndexOnARepeatedNameTakesTheFirstField) {
  Dictionary d;
  // The two fields differ in width, 4 against 9, so the key length of an index shows which of them
  // it was built on.
  d.write("codes.dbf", {0x03, {{"CODE", 'C', 4, 0, 0}, {"code", 'C', 9, 0, 0}}, 0x0D, 0, {{"b", "x"}, {"a", "y"}}});
  // Entries stand in key order with their record numbers: "a" is in record 2, "b" in record 1.
  ASSERT_TRUE(writeNdx(d.dir.file("codes.ndx"), "CODE", 4, {{"a   ", 2}, {"b   ", 1}}));
  // These keys fit the second field only. CODE resolves to the first, 4 wide, so the 9-byte keys
  // are refused.
  ASSERT_TRUE(writeNdx(d.dir.file("second.ndx"), "CODE", 9, {{"x        ", 1}, {"y        ", 2}}));
  ASSERT_EQ(runTool(d.dir.path(), {"-TA", "codes.dbf", "codes"}).status, 0);
  EXPECT_EQ(runTool(d.dir.path(), {"-IA", "codes.ndx", "codes"}).status, 0);
  RunResult second = runTool(d.dir.path(), {"-IA", "second.ndx", "codes"});
  EXPECT_EQ(second.status, statusOf(kFailed));
  // The report shows both arguments of -IA in capitals, though they were typed in small letters.
  EXPECT_EQ(second.out,
            formattedReport(2021, "SECOND.NDX") + usageStdout() + usageReport({"-IA", "SECOND.NDX", "CODES"}));
  std::vector<Row> indexes = readTable(d.dir.file("SQLINDEX.DBF"));
  // The refused index must leave no row, so only the first one is listed.
  ASSERT_EQ(indexes.size(), 1u);
  EXPECT_EQ(indexes[0].values["EXPR"], "CODE");
}

// What the dictionary's columns cannot hold: more than 999 columns, a name
// longer than COLUMN's ten characters.
TEST(toolUsersFiles, WhatTheDictionaryCannotHoldIsRefusedAndChangesNothing) {
  Dictionary d;
  RawDbf many{0x03, {}, 0x0D, 0, {}};
  for (int i = 0; i < 1000; ++i) many.fields.push_back({"F" + std::to_string(i), 'C', 1, 0, 0});
  d.write("many.dbf", many);
  RawDbf most = many;
  // Dropping one of the 1000 fields leaves 999, the largest count accepted.
  most.fields.pop_back();
  d.write("most.dbf", most);
  // ID could be recorded by itself; it stands first so that a refusal at the second field would
  // show any row already written for the first.
  d.write("long.dbf", {0x03, {{"ID", 'C', 2, 0, 0}, {"ELEVENCHARS", 'C', 2, 0, 0}}, 0x0D, 0, {}});
  // Taken after all three tables are written, so any difference later comes from the commands.
  const Snapshot before = snapshot(d.dir.path());
  const struct {
    const char* file;
    std::string out, err;
  } refused[] = {
      {"many.dbf", formattedReport(2035, "1000"),
       "tabcatlg: " + d.dir.file("many.dbf") + ": 1000 fields; the dictionary records 999 at most\n"},
      {"long.dbf", formattedReport(2036, "ELEVENCHARS"), ""},
  };
  for (const auto& c : refused) {
    RunResult r = runTool(d.dir.path(), {"-TA", c.file, "t"});
    EXPECT_EQ(r.status, statusOf(kFailed)) << c.file;
    // Unlike -IA, -TA reports the file name as typed and puts only the table name in capitals.
    EXPECT_EQ(r.out, c.out + usageStdout() + usageReport({"-TA", c.file, "T"})) << c.file;
    EXPECT_EQ(r.err, c.err) << c.file;
    EXPECT_EQ(difference(before, snapshot(d.dir.path())), "") << c.file;
  }
  // Uses the name t again, which the two refusals must have left free.
  ASSERT_EQ(runTool(d.dir.path(), {"-TA", "most.dbf", "t"}).status, 0);
  EXPECT_EQ(d.colcount(), "999");
}

}  // namespace
