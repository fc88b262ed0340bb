// list's forms keep every value as stored (blanks at its start, quotes,
// commas, bytes above ASCII): CSV as RFC 4180 quotes it, JSON as Python's
// json module reads it back; and what list, check and repair do with a
// dictionary table that cannot be read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inprocess.h"
#include "tabdict_harness.h"

using namespace tabdicttest;
using tooltest::joinPath;
using tooltest::readFile;

namespace {

// Tables whose names differ by a blank in front, hold a comma and a
// backslash, or a byte above ASCII (é in ISO 8859-1).  (Quotes cannot
// pass a command line on every system; the in-process tests have them.)
const std::vector<std::string> kNames = {" GOOD", "GOOD", "A,B\\C", "CAF\xE9"};

// Registers one data file under all the names, so the listings differ only in the table name. The
// order of kNames becomes the order of the table rows, which the expected outputs follow.
void makeOddNames(const TempDir& d) {
  tooltest::writeDbf(d.file("one.dbf"), {{"X", 'C', 3, 0}}, {{"a"}});
  tabcatlg(d.path(), {"-INIT"});
  for (const std::string& name : kNames) tabcatlg(d.path(), {"-TA", "one.dbf", name});
}

TEST(tabdictListForms, CsvKeepsTheBlanksAndBytesOfEachValue) {
  TempDir d;
  makeOddNames(d);
  const RunResult r = runTabdict(d.path(), {"list", "--csv"});
  EXPECT_EQ(r.status, kSound) << r.err;
  // Only the leading blank and the comma bring quotes; the backslash and the byte E9 are written
  // as they are. The two GOOD tables have to stay apart, which they would not if the blank were
  // trimmed.
  EXPECT_EQ(r.out,
            "table,\" GOOD\",one,1\n"
            "column,\" GOOD\",X,C,3,0,1\n"
            "table,GOOD,one,1\n"
            "column,GOOD,X,C,3,0,1\n"
            "table,\"A,B\\C\",one,1\n"
            "column,\"A,B\\C\",X,C,3,0,1\n"
            "table,CAF\xE9,one,1\n"
            "column,CAF\xE9,X,C,3,0,1\n");
  // A table is selected by its name as stored, blanks in front included.
  EXPECT_EQ(runTabdict(d.path(), {"list", "--csv", " good"}).out,
            "table,\" GOOD\",one,1\ncolumn,\" GOOD\",X,C,3,0,1\n");
  // On a terminal a value that a blank could hide is quoted.
  const RunResult terminal = runTabdict(d.path(), {"list", " good"});
  // Only the first line is compared, since the quoting of the name is what matters here. The
  // argument is in lower case and still finds the name stored in upper case.
  EXPECT_EQ(terminal.out.substr(0, terminal.out.find('\n')), "TABLE \" GOOD\"  FILE one  COLCOUNT 1");
  EXPECT_EQ(runTabdict(d.path(), {"check"}).status, kSound);
}

// Has a separate JSON parser read the listing, so that an escaping mistake can't be hidden by a
// matching mistake in the test. The script prints the fields joined by bars, and the expected text
// is built from kNames and the parts table.
TEST(tabdictListForms, JsonReadsBackThroughPythonWithEveryValueAsStored) {
  TempDir d;
  tooltest::writePartsTable(d.file("parts.dbf"), d.file("parts.ndx"));
  // Must come before the two commands below, because it runs -INIT. It also puts the odd names in
  // table rows 1 to 4, which makes PARTS row 5.
  makeOddNames(d);
  tabcatlg(d.path(), {"-TA", "parts.dbf", "parts"});
  tabcatlg(d.path(), {"-IA", "parts.ndx", "parts"});
  const RunResult r = runTabdict(d.path(), {"list", "--json"});
  ASSERT_EQ(r.status, kSound) << r.err;
  ASSERT_TRUE(tooltest::writeFile(d.file("listing.json"), r.out));
  // Each value's bytes back through ISO 8859-1, one field a line.
  ASSERT_TRUE(tooltest::writeFile(d.file("read.py"), R"(import json, sys
tables = json.load(open(sys.argv[1], encoding='ascii'))
out = sys.stdout.buffer
def put(*words):
    out.write(b'|'.join(w if isinstance(w, bytes) else str(w).encode() for w in words) + b'\n')
for t in tables:
    put('table', t['row'], *(t[f].encode('latin-1') for f in ('TABLE', 'FILENAME', 'MDXFILE', 'CREATOR', 'COLCOUNT')))
    for c in t['columns']:
        put('column', c['row'], *(c[f].encode('latin-1') for f in ('TABLE', 'COLUMN', 'CREATOR', 'TYPE', 'WIDTH',
                                                                 'DECIMALS', 'POSITION', 'NULLSOK')))
    for i in t['indexes']:
        put('index', i['row'], *(i[f].encode('latin-1') for f in ('OWNER', 'NAME', 'FILENAME', 'TABLEOWNER', 'TABLE',
                                                                'ASC', 'UNIQUE', 'EXPR')))
)"));
#ifdef _WIN32
  // Skipping only here means the listing's exit status has already been checked on Windows too.
  GTEST_SKIP() << "the JSON is read back by the host's python3";
#endif
  const RunResult py = tooltest::runHost("/usr/bin/python3", d.path(), {d.file("read.py"), d.file("listing.json")});
  if (py.status == kNotFound) GTEST_SKIP() << "no python3";
  ASSERT_EQ(py.status, 0) << py.err << r.out;
  std::string expected;
  // Column rows are numbered through the whole dictionary, not per table: the odd names take 1 to
  // 4 and PARTS goes on with 5 to 8. The position field, by contrast, starts again at 1 in each
  // table.
  uint32_t column = 0;
  for (size_t i = 0; i < kNames.size(); ++i) {
    expected += "table|" + std::to_string(i + 1) + "|" + kNames[i] + "|one||PUBLIC|1\n";
    expected += "column|" + std::to_string(++column) + "|" + kNames[i] + "|X|PUBLIC|C|3|0|1|T\n";
  }
  // The 5 is kNames.size() + 1 written out, so adding a name to kNames means changing it.
  expected += "table|5|PARTS|parts||PUBLIC|4\n";
  const char* const partsColumns[][4] = {
      {"PARTNO", "C", "8", "0"}, {"DESCR", "C", "20", "0"}, {"QTY", "N", "6", "0"}, {"PRICE", "N", "8", "2"}};
  for (int p = 0; p < 4; ++p)
    expected += "column|" + std::to_string(++column) + "|PARTS|" + partsColumns[p][0] + "|PUBLIC|" +
                partsColumns[p][1] + "|" + partsColumns[p][2] + "|" + partsColumns[p][3] + "|" + std::to_string(p + 1) +
                "|T\n";
  expected += "index|1|PUBLIC|PARTS.NDX|PARTS|PUBLIC|PARTS|T|F|PARTNO\n";
  EXPECT_EQ(py.out, expected);
  // One table a line between the brackets.
  EXPECT_EQ(r.out.substr(0, 2), "[\n");
  EXPECT_EQ(r.out.substr(r.out.size() - 4), "}\n]\n");
  size_t lines = 0;
  for (char c : r.out) lines += c == '\n';
  // Two bracket lines, one line for each of the four odd names and one for PARTS: 7.
  EXPECT_EQ(lines, 2 + kNames.size() + 1);
}

TEST(tabdictListForms, AnEmptyDictionaryIsAnEmptyArray) {
  TempDir d;
  tabcatlg(d.path(), {"-INIT"});
  const RunResult r = runTabdict(d.path(), {"list", "--json"});
  EXPECT_EQ(r.status, kSound);
  EXPECT_EQ(r.out, "[\n]\n");
  // A name that matches nothing still gives a valid empty array; only the status tells it from an
  // empty dictionary.
  const RunResult none = runTabdict(d.path(), {"list", "--json", "nosuch"});
  EXPECT_EQ(none.status, kProblems);
  EXPECT_EQ(none.out, "[\n]\n");
}

// ---- a dictionary table that cannot be read ------------------------------------

void spoilHeader(const std::string& dbf) {
  // Both 16-bit lengths, at offsets 8 and 10, become 65535, more than these small files hold. The
  // record count at offset 4 stays as it was, so the header length is what the reader reports.
  ASSERT_TRUE(patchFile(dbf, 8, std::string(4, '\xFF')));  // header and record lengths
}

TEST(tabdictUnreadable, ListShowsWhatItCanAndSaysWhatItLeftOut) {
  TempDir d;
  makeSampleDictionary(d.path());
  spoilHeader(d.file("SQLCOLMN.DBF"));
  const RunResult r = runTabdict(d.path(), {"list"});
  EXPECT_EQ(r.status, kProblems);
  // The column sections are missing altogether, while the index section, which comes from another
  // dictionary table, is still printed.
  EXPECT_EQ(r.out,
            "TABLE PARTS  FILE parts  COLCOUNT 4\n"
            "  INDEX      FILE   EXPRESSION\n"
            "  PARTS.NDX  PARTS  PARTNO\n"
            "\n"
            "TABLE BINS  FILE bins  COLCOUNT 2\n");
  EXPECT_EQ(r.err, "tabdict: SQLCOLMN.DBF: header length beyond the file; the listing leaves out the columns\n");
  const RunResult json = runTabdict(d.path(), {"list", "--json", "bins"});
  EXPECT_EQ(json.status, kProblems);
  // null says the columns could not be read; the empty array says the indexes were read and BINS
  // has none. A reader of the JSON can tell the two apart without looking at the error output.
  EXPECT_EQ(json.out,
            "[\n{\"row\":2,\"TABLE\":\"BINS\",\"FILENAME\":\"bins\",\"MDXFILE\":\"\",\"CREATOR\":\"PUBLIC\","
            "\"COLCOUNT\":\"2\",\"columns\":null,\"indexes\":[]}\n]\n");
  EXPECT_EQ(runTabdict(d.path(), {"list", "--csv"}).out,
            "table,PARTS,parts,4\nindex,PARTS,PARTS.NDX,PARTS,PARTNO\n"
            "table,BINS,bins,2\n");
}

TEST(tabdictUnreadable, ADamagedSqltableIsOneProblemForCheckAndRepair) {
  TempDir d;
  makeSampleDictionary(d.path());
  spoilHeader(d.file("SQLTABLE.DBF"));
  // Taken after the damage, so the comparison at the end shows that check, repair and list all
  // left the files as they found them.
  const tooltest::Snapshot before = tooltest::snapshot(d.path());
  const RunResult check = runTabdict(d.path(), {"check"});
  EXPECT_EQ(check.status, kProblems);
  EXPECT_EQ(check.out, "SQLTABLE.DBF: header length beyond the file\n");
  EXPECT_EQ(check.err, "");
  const RunResult repair = runTabdict(d.path(), {"repair"});
  EXPECT_EQ(repair.status, kProblems);
  // repair prints the same problem line as check on standard output and keeps its refusal for the
  // error output.
  EXPECT_EQ(repair.out, check.out);
  EXPECT_EQ(repair.err,
            "tabdict: SQLTABLE.DBF: header length beyond the file; repair mends index files, not data files: nothing "
            "was changed\n");
  const RunResult list = runTabdict(d.path(), {"list"});
  EXPECT_EQ(list.status, kProblems);
  // Without SQLTABLE there are no tables to hang columns or indexes on, so list prints nothing,
  // unlike the case of an unreadable SQLCOLMN.
  EXPECT_EQ(list.out, "");
  EXPECT_EQ(list.err, "tabdict: SQLTABLE.DBF: header length beyond the file; there is nothing to list\n");
  EXPECT_EQ(tooltest::difference(before, tooltest::snapshot(d.path())), "");
}

TEST(tabdictUnreadable, ASqlindexThatCannotBeReadLeavesTheOtherRowsChecked) {
  TempDir d;
  makeSampleDictionary(d.path());
  spoilHeader(d.file("SQLINDEX.DBF"));
  // Row 6 is PLACED, the second column of BINS, after the four of PARTS and BIN. This second fault
  // is there to be found: had check stopped at SQLINDEX, its line would be missing below.
  ASSERT_TRUE(setField(d.file("SQLCOLMN.DBF"), 6, "NULLSOK", "F"));
  const RunResult check = runTabdict(d.path(), {"check"});
  EXPECT_EQ(check.status, kProblems);
  EXPECT_EQ(check.out,
            "SQLINDEX.DBF: header length beyond the file\n"
            "SQLCOLMN.DBF: row 6 (column PLACED of table BINS): NULLSOK is F, not T\n");
}

}  // namespace
