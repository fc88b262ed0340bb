// Rows that tabcatlg would never write, planted by bytes in a sound
// dictionary: check names each one (table, row, what is wrong), and repair,
// which rebuilds the index files from the rows, leaves every one of them
// named, with status 1, and changes no row.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "inprocess.h"
#include "tabdict_harness.h"

using namespace tabdicttest;
using tooltest::joinPath;
using tooltest::readFile;

namespace {

// The sample: sqltable rows 1 PARTS, 2 BINS; sqlcolmn rows 1-4 the fields
// of parts.dbf (PARTNO C 8, DESCR C 20, QTY N 6, PRICE N 8.2), 5-6 those
// of bins.dbf (BIN C 4, PLACED D 8); sqlindex row 1 PARTS.NDX of PARTS.
struct Planted {
  // Names the case twice over: caseName makes the test's name from it, and PrintTo prints it on a
  // failure. Two cases therefore need texts that give different names.
  const char* what;
  // Runs once, on a freshly made sample dictionary and before the first check. It changes rows
  // without touching the index files, which still hold the old values until repair rebuilds them.
  std::function<void(const std::string& dir)> plant;
  // The order of the lines counts, since the output of repair and of the second check is compared
  // with the whole text. Every line needs its newline: the loop over the first check's output
  // passes over a tail without one.
  std::string problems;  // what check says after a repair, line by line
};

std::string file(const std::string& dir, const char* name) { return joinPath(dir, name); }

// Sets fields of rows: {file, row, field, value}.
struct Edit {
  // One of the dictionary's tables by its bare file name; edits() joins the directory to it when
  // the case runs.
  const char* file;
  // Counts from 1, as the row numbers in the messages do.
  size_t row;
  const char* field;
  // A std::string rather than a C string, so that a value can carry NUL bytes. A value shorter
  // than its field is filled up with blanks on the right: "2" in COLCOUNT is reported as "2  ", so
  // a number has to bring its own leading blanks.
  std::string value;
};
// Turns a list of edits into a plant function. The closure keeps its own copy of the list, because
// kPlanted is built long before a test runs it. The closure returns void, as ASSERT_TRUE demands
// of the function it stands in.
std::function<void(const std::string&)> edits(std::vector<Edit> list) {
  return [list](const std::string& dir) {
    // The edits are made in list order, and the first that fails ends the closure with the later
    // ones not made. A table rename lists its sqltable row and both of its column rows, so that no
    // column row is orphaned by it.
    for (const Edit& e : list) ASSERT_TRUE(setField(file(dir, e.file), e.row, e.field, e.value)) << e.field;
  };
}

// Short enough for the FILENAME field, where the messages show it in full, yet too long for check
// to accept as part of a path. It has to be defined above kPlanted, whose expected texts are
// joined from it during the same static initialization.
const std::string kLongName(200, 'x');

// One bad value can yield several lines, the row's own first and the data file's after it. With
// POSITION 1 planted in row 2, DESCR is a second row of position 1 after row 1; field 1 of
// parts.dbf is then compared with DESCR C 20, and field 2 is left without a row. A duplicated row
// goes to the end: a copy of sqltable's row 1 becomes row 3. Values with NUL bytes give their
// length, as in std::string("parts\0", 6), since the string would otherwise stop at the first NUL.
const Planted kPlanted[] = {
    {"a creator of a table changed", edits({{"SQLTABLE.DBF", 1, "CREATOR", "QUBLIC"}}),
     "SQLTABLE.DBF: row 1 (table PARTS): CREATOR is QUBLIC, not PUBLIC\n"},
    {"a creator of a column changed", edits({{"SQLCOLMN.DBF", 3, "CREATOR", "QUBLIC"}}),
     "SQLCOLMN.DBF: row 3 (column QTY of table PARTS): CREATOR is QUBLIC, not PUBLIC\n"},
    {"an owner of an index changed", edits({{"SQLINDEX.DBF", 1, "OWNER", "QUBLIC"}}),
     "SQLINDEX.DBF: row 1 (index PARTS.NDX of table PARTS): OWNER is QUBLIC, not PUBLIC\n"},
    {"a table owner of an index changed", edits({{"SQLINDEX.DBF", 1, "TABLEOWNER", "PUBLIX"}}),
     "SQLINDEX.DBF: row 1 (index PARTS.NDX of table PARTS): TABLEOWNER is PUBLIX, not PUBLIC\n"},
    {"two index rows of one name",
     [](const std::string& dir) { ASSERT_TRUE(duplicateRow(file(dir, "SQLINDEX.DBF"), 1)); },
     "SQLINDEX.DBF: row 2 (index PARTS.NDX of table PARTS): a second row of index PARTS.NDX of table PARTS, after "
     "row 1\n"},
    {"two registrations of one table",
     [](const std::string& dir) { ASSERT_TRUE(duplicateRow(file(dir, "SQLTABLE.DBF"), 1)); },
     "SQLTABLE.DBF: row 3 (table PARTS): a second registration of table PARTS, after row 1\n"
     "SQLTABLE.DBF: row 1 (table PARTS): COLCOUNT 4 in each of 2 registrations, but SQLCOLMN.DBF holds 4 columns of "
     "it\n"
     "SQLTABLE.DBF: row 3 (table PARTS): COLCOUNT 4 in each of 2 registrations, but SQLCOLMN.DBF holds 4 columns of "
     "it\n"},
    {"a garbage NULLSOK byte", edits({{"SQLCOLMN.DBF", 5, "NULLSOK", "?"}}),
     "SQLCOLMN.DBF: row 5 (column BIN of table BINS): NULLSOK is ?, not T\n"},
    {"text in MDXFILE", edits({{"SQLTABLE.DBF", 2, "MDXFILE", "BINS.MDX"}}),
     "SQLTABLE.DBF: row 2 (table BINS): MDXFILE is BINS.MDX, not blank\n"},
    {"a deletion flag neither blank nor star",
     [](const std::string& dir) { ASSERT_TRUE(setFlag(file(dir, "SQLCOLMN.DBF"), 2, 'A')); },
     "SQLCOLMN.DBF: row 2 (column DESCR of table PARTS): deletion flag 0x41 is neither blank nor *\n"},
    {"a deletion flag of a table row",
     [](const std::string& dir) { ASSERT_TRUE(setFlag(file(dir, "SQLTABLE.DBF"), 2, '\x00')); },
     "SQLTABLE.DBF: row 2 (table BINS): deletion flag 0x00 is neither blank nor *\n"},
    {"a NUL byte in the padding of a text", edits({{"SQLTABLE.DBF", 1, "FILENAME", std::string("parts\0", 6)}}),
     "SQLTABLE.DBF: row 1 (table PARTS): FILENAME holds a NUL byte\n"},
    {"NUL bytes in place of a creator's padding", edits({{"SQLCOLMN.DBF", 6, "CREATOR", std::string("PUBLIC\0\0", 8)}}),
     "SQLCOLMN.DBF: row 6 (column PLACED of table BINS): CREATOR holds a NUL byte\n"},
    {"a type of two letters", edits({{"SQLCOLMN.DBF", 1, "TYPE", "CC"}}),
     "SQLCOLMN.DBF: row 1 (column PARTNO of table PARTS): TYPE CC is not one type letter\n"
     "parts.DBF: field 1 is PARTNO C 8, but SQLCOLMN.DBF records PARTNO CC 8\n"},
    {"a blank type", edits({{"SQLCOLMN.DBF", 6, "TYPE", ""}}),
     "SQLCOLMN.DBF: row 6 (column PLACED of table BINS): TYPE \"\" is not one type letter\n"
     "bins.DBF: field 2 is PLACED D 8, but SQLCOLMN.DBF records PLACED  8\n"},
    {"a width that is not a number", edits({{"SQLCOLMN.DBF", 2, "WIDTH", " 2x"}}),
     "SQLCOLMN.DBF: row 2 (column DESCR of table PARTS): WIDTH 2x is not a number\n"},
    {"decimals that are no number", edits({{"SQLCOLMN.DBF", 4, "DECIMALS", "-1"}}),
     "SQLCOLMN.DBF: row 4 (column PRICE of table PARTS): DECIMALS -1 is not a number\n"},
    {"a position that is not a number", edits({{"SQLCOLMN.DBF", 3, "POSITION", "  ab"}}),
     "SQLCOLMN.DBF: row 3 (column QTY of table PARTS): POSITION ab is not a number\n"
     "parts.DBF: field 3 (QTY) has no row in SQLCOLMN.DBF\n"},
    {"a position beyond the fields", edits({{"SQLCOLMN.DBF", 4, "POSITION", "   9"}}),
     "SQLCOLMN.DBF: row 4 (column PRICE of table PARTS): POSITION 9, but parts.DBF has 4 fields\n"
     "parts.DBF: field 4 (PRICE) has no row in SQLCOLMN.DBF\n"},
    {"two rows of one position", edits({{"SQLCOLMN.DBF", 2, "POSITION", "   1"}}),
     "SQLCOLMN.DBF: row 2 (column DESCR of table PARTS): a second row of POSITION 1 of table PARTS, after row 1\n"
     "parts.DBF: field 1 is PARTNO C 8, but SQLCOLMN.DBF records DESCR C 20\n"
     "parts.DBF: field 2 (DESCR) has no row in SQLCOLMN.DBF\n"},
    {"two rows of one column name", edits({{"SQLCOLMN.DBF", 2, "COLUMN", "PARTNO"}}),
     "SQLCOLMN.DBF: row 2 (column PARTNO of table PARTS): a second row of column PARTNO of table PARTS, after row 1\n"
     "parts.DBF: field 2 is DESCR C 20, but SQLCOLMN.DBF records PARTNO C 20\n"},
    {"a column count that is not a number", edits({{"SQLTABLE.DBF", 2, "COLCOUNT", "abc"}}),
     "SQLTABLE.DBF: row 2 (table BINS): COLCOUNT abc is not a number\n"},
    {"a column count written left-aligned", edits({{"SQLTABLE.DBF", 2, "COLCOUNT", "2"}}),
     "SQLTABLE.DBF: row 2 (table BINS): COLCOUNT \"2  \" is not a number\n"},
    {"a table name in lower case",
     edits({{"SQLTABLE.DBF", 2, "TABLE", "bins"},
            {"SQLCOLMN.DBF", 5, "TABLE", "bins"},
            {"SQLCOLMN.DBF", 6, "TABLE", "bins"}}),
     "SQLTABLE.DBF: row 2 (table bins): TABLE bins is not in upper case, as TA writes it\n"},
    {"a table name with a control byte",
     edits({{"SQLTABLE.DBF", 2, "TABLE", "BI\tNS"},
            {"SQLCOLMN.DBF", 5, "TABLE", "BI\tNS"},
            {"SQLCOLMN.DBF", 6, "TABLE", "BI\tNS"}}),
     "SQLTABLE.DBF: row 2 (table \"BI\\x09NS\"): TABLE holds the control byte 0x09\n"},
    {"a blank table name",
     edits({{"SQLTABLE.DBF", 2, "TABLE", ""}, {"SQLCOLMN.DBF", 5, "TABLE", ""}, {"SQLCOLMN.DBF", 6, "TABLE", ""}}),
     "SQLTABLE.DBF: row 2 (table \"\"): TABLE is blank\n"},
    {"a blank file name of a table", edits({{"SQLTABLE.DBF", 2, "FILENAME", ""}}),
     "SQLTABLE.DBF: row 2 (table BINS): FILENAME is blank\n"},
    {"a file name of a table too long for a path", edits({{"SQLTABLE.DBF", 2, "FILENAME", kLongName}}),
     "SQLTABLE.DBF: row 2 (table BINS): FILENAME " + kLongName + " does not fit a path\n"},
    {"a file name of an index too long for a path", edits({{"SQLINDEX.DBF", 1, "FILENAME", kLongName}}),
     "SQLINDEX.DBF: row 1 (index PARTS.NDX of table PARTS): FILENAME " + kLongName + " does not fit a path\n"},
    {"a blank file name of an index", edits({{"SQLINDEX.DBF", 1, "FILENAME", ""}}),
     "SQLINDEX.DBF: row 1 (index PARTS.NDX of table PARTS): FILENAME is blank\n"},
    {"an index name in lower case", edits({{"SQLINDEX.DBF", 1, "NAME", "parts.ndx"}}),
     "SQLINDEX.DBF: row 1 (index parts.ndx of table PARTS): NAME parts.ndx is not in upper case, as IA writes it\n"},
    {"a blank index name", edits({{"SQLINDEX.DBF", 1, "NAME", ""}}),
     "SQLINDEX.DBF: row 1 (index \"\" of table PARTS): NAME is blank\n"},
    {"an index not ascending", edits({{"SQLINDEX.DBF", 1, "ASC", "F"}}),
     "SQLINDEX.DBF: row 1 (index PARTS.NDX of table PARTS): ASC is F, not T\n"},
    {"an index unique", edits({{"SQLINDEX.DBF", 1, "UNIQUE", "T"}}),
     "SQLINDEX.DBF: row 1 (index PARTS.NDX of table PARTS): UNIQUE is T, not F\n"},
    {"a key expression other than the index file's", edits({{"SQLINDEX.DBF", 1, "EXPR", "DESCR"}}),
     "PARTS.NDX: key expression is PARTNO, but SQLINDEX.DBF records DESCR\n"},
    {"a blank key expression", edits({{"SQLINDEX.DBF", 1, "EXPR", ""}}),
     "SQLINDEX.DBF: row 1 (index PARTS.NDX of table PARTS): EXPR is blank\n"
     "PARTS.NDX: key expression is PARTNO, but SQLINDEX.DBF records \"\"\n"},
    {"an index row whose table is gone", edits({{"SQLINDEX.DBF", 1, "TABLE", "GONE"}}),
     "SQLINDEX.DBF: row 1 (index PARTS.NDX of table GONE): table GONE has no row in SQLTABLE.DBF, as TD leaves the "
     "index rows of a table it removes (tabdict repair --drop-orphans removes such rows)\n"},
};

// Failures name the case, not its bytes.
void PrintTo(const Planted& p, std::ostream* os) { *os << p.what; }

// Holds no state: every case makes its own TempDir and dictionary, so the cases can run in any
// order or alone.
class tabdictRows : public ::testing::TestWithParam<Planted> {};

// Three runs on one directory: a check, whose output may hold more than the expected lines, then a
// repair and a second check, whose output must equal them exactly. Rebuilding the index files
// takes away the disagreements that came from the old values, and what is left is the fault of the
// row itself.
TEST_P(tabdictRows, CheckNamesTheRowAndRepairLeavesItNamed) {
  const Planted& p = GetParam();
  TempDir d;
  makeSampleDictionary(d.path());
  // Has to follow makeSampleDictionary, as the row numbers in the edits count on the sample's
  // rows.
  p.plant(d.path());
  const RunResult check = runTabdict(d.path(), {"check"});
  EXPECT_EQ(check.status, kProblems);
  EXPECT_EQ(check.err, "");
  // Before the repair, index files built on the old value may disagree
  // with the row as well.
  size_t at = 0;
  // Walks through the expected text one line at a time; end stops at each newline and the next
  // line starts just after it.
  for (size_t end; (end = p.problems.find('\n', at)) != std::string::npos; at = end + 1) {
    // Keeps the newline in the piece, so a match must reach the end of a line of the output and a
    // longer message with the same beginning does not pass.
    const std::string line = p.problems.substr(at, end + 1 - at);
    EXPECT_NE(check.out.find(line), std::string::npos) << "missing: " << line << "in:\n" << check.out;
  }
  // Taken after the planting, so the comparison below shows what repair did and not what the case
  // did.
  const tooltest::Snapshot before = tooltest::snapshot(d.path());
  const RunResult repair = runTabdict(d.path(), {"repair"});
  EXPECT_EQ(repair.status, kProblems);
  // Equality and not a search: an extra line, a lost line or another order fails the case.
  EXPECT_EQ(repair.out, p.problems);
  EXPECT_EQ(repair.err, "");
  const tooltest::Snapshot after = tooltest::snapshot(d.path());
  // Compares the three data files alone, because repair is free to rewrite the index files beside
  // them.
  for (const char* table : {"SQLTABLE.DBF", "SQLCOLMN.DBF", "SQLINDEX.DBF"})
    EXPECT_EQ(after.at(table), before.at(table)) << table << " changed";
  // Reads the repaired dictionary from disk again, which shows that repair's own report matches
  // what it left behind.
  const RunResult again = runTabdict(d.path(), {"check"});
  EXPECT_EQ(again.status, kProblems);
  EXPECT_EQ(again.out, p.problems);
}

// gtest accepts letters, digits and underscores in a parameter name and refuses duplicates, so the
// free text of each case goes through caseName first.
INSTANTIATE_TEST_SUITE_P(tabdict, tabdictRows, ::testing::ValuesIn(kPlanted),
                         [](const ::testing::TestParamInfo<Planted>& i) { return tooltest::caseName(i.param.what); });

}  // namespace
