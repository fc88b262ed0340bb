// Column and index rows whose table is not registered: the index rows TD
// leaves, and the column rows of a damaged dictionary.  check names them
// with the way out, plain repair removes no row, and repair --drop-orphans
// removes exactly them (listing each) in the same commit as the rebuilt
// index files.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "inprocess.h"
#include "tabdict_harness.h"

using namespace tabdicttest;
using tooltest::joinPath;
using tooltest::readFile;

namespace {

const char* const kLeftByTD =
    "SQLINDEX.DBF: row 1 (index PARTS.NDX of table PARTS): table PARTS has no row in SQLTABLE.DBF, as TD leaves the "
    "index rows of a table it removes (tabdict repair --drop-orphans removes such rows)\n";

// The sample after TD of PARTS: its index row stays behind.
void sampleAfterTD(const TempDir& d) {
  makeSampleDictionary(d.path());
  tabcatlg(d.path(), {"-TD", "parts"});
}

TEST(tabdictOrphans, CheckNamesTheIndexRowsTDLeaves) {
  TempDir d;
  sampleAfterTD(d);
  const RunResult r = runTabdict(d.path(), {"check"});
  EXPECT_EQ(r.status, kProblems);
  EXPECT_EQ(r.out, kLeftByTD);
  EXPECT_EQ(r.err, "");
}

TEST(tabdictOrphans, APlainRepairRemovesNoRow) {
  TempDir d;
  sampleAfterTD(d);
  tooltest::writeDbf(d.file("ghost.dbf"), {{"X", 'C', 1, 0}}, {});
  tabcatlg(d.path(), {"-TA", "ghost.dbf", "ghost"});
  // A column row of a table whose sqltable row is gone, the index files
  // kept right.
  ASSERT_TRUE(setField(d.file("SQLCOLMN.DBF"), 3, "TABLE", "GONE"));
  std::vector<std::string> rows;
  for (const char* t : {"SQLTABLE.DBF", "SQLCOLMN.DBF", "SQLINDEX.DBF"}) rows.push_back(readFile(d.file(t)));
  const RunResult r = runTabdict(d.path(), {"repair"});
  EXPECT_EQ(r.status, kProblems);
  EXPECT_EQ(r.out,
            "SQLTABLE.DBF: row 2 (table GHOST): COLCOUNT 1, but SQLCOLMN.DBF holds 0 columns of it\n"
            "SQLCOLMN.DBF: row 3 (column X of table GONE): table GONE has no row in SQLTABLE.DBF (tabdict repair "
            "--drop-orphans removes such rows)\n" +
                std::string(kLeftByTD) + "ghost.DBF: field 1 (X) has no row in SQLCOLMN.DBF\n");
  std::vector<std::string> now;
  for (const char* t : {"SQLTABLE.DBF", "SQLCOLMN.DBF", "SQLINDEX.DBF"}) now.push_back(readFile(d.file(t)));
  EXPECT_EQ(now, rows);
  // Another repair finds the index files it made as it would make them.
  const tooltest::Snapshot before = tooltest::snapshot(d.path());
  EXPECT_EQ(runTabdict(d.path(), {"repair"}).out, r.out);
  EXPECT_EQ(tooltest::difference(before, tooltest::snapshot(d.path())), "");
}

TEST(tabdictOrphans, DropOrphansRemovesThemAllAndListsEach) {
  TempDir d;
  sampleAfterTD(d);
  // Another table's columns without their table, and damaged index files,
  // all mended in one repair.
  tooltest::writeDbf(d.file("ghost.dbf"), {{"X", 'C', 1, 0}, {"Y", 'N', 3, 0}}, {});
  tabcatlg(d.path(), {"-TA", "ghost.dbf", "ghost"});
  const std::string sqltable = d.file("SQLTABLE.DBF");
  const std::string ghostRow = readFile(sqltable).substr(layoutOf(readFile(sqltable)).headerLength + 550, 550);
  ASSERT_EQ(ghostRow.substr(1, 5), "GHOST");
  ASSERT_TRUE(setFlag(sqltable, 2, '*'));  // sqltable's row gone, the index files as they were
  ASSERT_TRUE(writeGroupFile(d.file("SQLCOLMN.CGP"), {"CTABLE"}));
  const std::vector<tooltest::Row> binsColumns = [&] {
    std::vector<tooltest::Row> kept;
    for (const tooltest::Row& row : tooltest::readTable(d.file("SQLCOLMN.DBF")))
      if (row.values.at("TABLE") == "BINS") kept.push_back(row);
    return kept;
  }();
  ASSERT_EQ(binsColumns.size(), 2u);

  const RunResult r = runTabdict(d.path(), {"repair", "--drop-orphans"});
  EXPECT_EQ(r.status, kSound) << r.out << r.err;
  EXPECT_EQ(r.out,
            "SQLCOLMN.DBF: row 3 (column X of table GHOST): removed, as table GHOST has no row in SQLTABLE.DBF\n"
            "SQLCOLMN.DBF: row 4 (column Y of table GHOST): removed, as table GHOST has no row in SQLTABLE.DBF\n"
            "SQLINDEX.DBF: row 1 (index PARTS.NDX of table PARTS): removed, as table PARTS has no row in "
            "SQLTABLE.DBF\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(tooltest::readTable(d.file("SQLCOLMN.DBF")).size(), 2u);
  EXPECT_EQ(tooltest::readTable(d.file("SQLINDEX.DBF")).size(), 0u);
  for (const tooltest::Row& row : tooltest::readTable(d.file("SQLCOLMN.DBF")))
    EXPECT_EQ(row.values.at("TABLE"), "BINS");
  for (const char* table : {"SQLTABLE", "SQLCOLMN", "SQLINDEX"})
    EXPECT_EQ(tooltest::checkIndexes(d.path(), table), "ok") << table;
  const RunResult check = runTabdict(d.path(), {"check"});
  EXPECT_EQ(check.status, kSound) << check.out;
  // The marked row of sqltable stays as it was: rows are dropped from
  // the tables that hold orphans only.
  EXPECT_EQ(readFile(sqltable).substr(layoutOf(readFile(sqltable)).headerLength + 550, 1), "*");
  // The index registration of PARTS is gone with it: a new PARTS starts
  // without one.
  tabcatlg(d.path(), {"-TA", "bins.dbf", "parts"});
  EXPECT_EQ(runTabdict(d.path(), {"list", "--csv", "parts"}).out,
            "table,PARTS,bins,2\ncolumn,PARTS,BIN,C,4,0,1\ncolumn,PARTS,PLACED,D,8,0,2\n");
  EXPECT_EQ(runTabdict(d.path(), {"check"}).status, kSound);
}

TEST(tabdictOrphans, DropOrphansOfASoundDictionaryChangesNoRow) {
  TempDir d;
  makeSampleDictionary(d.path());
  std::vector<std::string> rows;
  for (const char* t : {"SQLTABLE.DBF", "SQLCOLMN.DBF", "SQLINDEX.DBF"}) rows.push_back(readFile(d.file(t)));
  const RunResult r = runTabdict(d.path(), {"repair", "--drop-orphans"});
  EXPECT_EQ(r.status, kSound) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  std::vector<std::string> now;
  for (const char* t : {"SQLTABLE.DBF", "SQLCOLMN.DBF", "SQLINDEX.DBF"}) now.push_back(readFile(d.file(t)));
  EXPECT_EQ(now, rows);
}

// Without the rows of sqltable nothing tells an orphan: nothing is dropped.
TEST(tabdictOrphans, DropOrphansWithATableThatCannotBeReadChangesNothing) {
  TempDir d;
  sampleAfterTD(d);
  ASSERT_TRUE(patchFile(d.file("SQLTABLE.DBF"), 8, std::string(4, '\xFF')));  // header and record lengths
  const tooltest::Snapshot before = tooltest::snapshot(d.path());
  const RunResult r = runTabdict(d.path(), {"repair", "--drop-orphans"});
  EXPECT_EQ(r.status, kProblems);
  EXPECT_EQ(r.out, "SQLTABLE.DBF: header length beyond the file\n");
  EXPECT_EQ(r.err,
            "tabdict: SQLTABLE.DBF: header length beyond the file; repair mends index files, not data files: nothing "
            "was changed\n");
  EXPECT_EQ(tooltest::difference(before, tooltest::snapshot(d.path())), "");
}

}  // namespace
