// The dictionary's model without the programs: the sixteen files, the keys
// of its indexes, what FILENAME records of a registered file and which file
// a recorded FILENAME names (the same file, read back), which names are
// the dictionary's own, and the commit of a change.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dictionary/dictionary.h"
#include "platform/platform.h"
#include "tempdir.h"
#include "xbase/xbase.h"

namespace {

using testcommon::TempDir;

// The session of a program run in `dir`, in the given mode, on `engine`.
class SessionIn {
 public:
  SessionIn(const std::string& dir, bool pathKeeping, xb::CODE4* engine = nullptr) {
    dict::Session& s = dict::session();
    saved_ = s;
    std::snprintf(s.directory, sizeof s.directory, "%s", dir.c_str());
    s.pathKeeping = pathKeeping;
    if (engine) dict::attachEngine(*engine);
  }
  ~SessionIn() { dict::session() = saved_; }
  SessionIn(const SessionIn&) = delete;
  SessionIn& operator=(const SessionIn&) = delete;

 private:
  dict::Session saved_;
};

std::string inDir(const std::string& dir, const std::string& name) { return dir + plat::kSep + name; }

TEST(dictionaryFiles, SixteenFilesSqltablesDataFileFirst) {
  const std::vector<std::string> expected = {"SQLTABLE.DBF", "SQLTABLE.CGP", "TABLE.NDX",    "CREATOR.NDX",
                                             "CRTB.NDX",     "SQLINDEX.DBF", "SQLINDEX.CGP", "OWNTBNM.NDX",
                                             "OWNTB.NDX",    "SQLCOLMN.DBF", "SQLCOLMN.CGP", "CTABLE.NDX",
                                             "CCOLUMN.NDX",  "CCRTB.NDX",    "CRTBCL.NDX",   "CRTBPS.NDX"};
  EXPECT_EQ(dict::fileNames(), expected);
  // INIT's order, and the anchor among them.
  EXPECT_STREQ(dict::kTables[0].name, "sqlindex");
  EXPECT_STREQ(dict::kTables[dict::kAnchorTable].name, "sqltable");
  EXPECT_STREQ(dict::kTables[2].name, "sqlcolmn");
  for (const dict::TableDef& t : dict::kTables) EXPECT_EQ(dict::definition(t.name), &t) << t.name;
  EXPECT_EQ(dict::definition("SQLTABLE"), nullptr);
  EXPECT_EQ(dict::definition("parts"), nullptr);
  // The index files lie beside the data file, whatever its directory.
  const std::string dir = std::string("d") + plat::kSep;
  EXPECT_EQ(
      dict::filesOf(*dict::definition("sqlindex"), (dir + "SQLINDEX").c_str()),
      (std::vector<std::string>{dir + "SQLINDEX.DBF", dir + "SQLINDEX.CGP", dir + "OWNTBNM.NDX", dir + "OWNTB.NDX"}));
}

TEST(dictionaryKeys, ArePaddedAndCutToTheirFields) {
  EXPECT_EQ(dict::fixedKey("PUBLIC", 8, "PARTS", 30), "PUBLIC  PARTS                         ");
  EXPECT_EQ(dict::fixedKey("PUBLIC", 8, "PARTS", 30).size(), 38u);
  EXPECT_EQ(dict::fixedKey("CREATORLONG", 8, std::string(40, 'T').c_str(), 30), "CREATORL" + std::string(30, 'T'));
  EXPECT_EQ(dict::fixedKey("PUBLIC", 8, "T", 30, "IDX", 30).size(), 68u);
  // CREATOR C 8 + TABLE C 30, and OWNER C 8 + TABLE C 30 + NAME C 30.
  EXPECT_EQ(dict::tableKey("PARTS"), "PUBLIC  PARTS" + std::string(25, ' '));
  EXPECT_EQ(dict::tableKey(std::string(31, 'X').c_str()), "PUBLIC  " + std::string(30, 'X'));
  EXPECT_EQ(dict::indexKey("PARTS", "PARTS.NDX"),
            "PUBLIC  PARTS" + std::string(25, ' ') + "PARTS.NDX" + std::string(21, ' '));
}

// ---- what FILENAME records and which file it names ----------------------------

struct DataFileCase {
  const char* argument;
  bool pathKeeping;
  std::string fileName, path;  // what TA records and opens; "dir/" stands for the dictionary directory
  bool recordable;             // recordedNameProblem finds nothing wrong
};

std::string expand(const std::string& text, const std::string& dir) {
  return text.compare(0, 4, "dir/") == 0 ? inDir(dir, text.substr(4)) : text;
}

TEST(dictionaryFileNames, WhatTaRecordsOfADataFile) {
  TempDir d;
  const std::string sub = std::string("sub") + plat::kSep + "stock";
  const DataFileCase cases[] = {
      {"parts.dbf", false, "parts", "dir/parts.dbf", true},
      {"parts", false, "parts", "dir/parts", true},
      {"PARTS.DBF", false, "PARTS", "dir/PARTS.DBF", true},
      {"parts.xyz", false, "parts", "dir/parts.xyz", false},  // found again as parts.DBF
      {"a.b.dbf", false, "a.b", "dir/a.b.dbf", false},        // "a.b" names a.b, not a.b.DBF
      {sub.c_str(), false, "stock", "dir/" + sub, true},      // looked for in the directory
      {"parts.dbf", true, "dir/parts", "dir/parts", true},
      {sub.c_str(), true, sub, sub, true},
      {"parts.xyz", true, "dir/parts", "dir/parts", true},
  };
  for (const DataFileCase& c : cases) {
    SCOPED_TRACE(std::string(c.argument) + (c.pathKeeping ? " (path-keeping)" : ""));
    SessionIn session(d.path(), c.pathKeeping);
    char fileName[dict::PATH_SIZE], path[dict::PATH_SIZE];
    ASSERT_TRUE(dict::dataFileNames(c.argument, fileName, path));
    EXPECT_EQ(fileName, expand(c.fileName, d.path()));
    EXPECT_EQ(path, expand(c.path, d.path()));
    EXPECT_EQ(dict::recordedNameProblem(c.argument, fileName).empty(), c.recordable)
        << dict::recordedNameProblem(c.argument, fileName);
  }
  // A name that does not fit a path is refused, never cut.
  SessionIn session(d.path(), false);
  char fileName[dict::PATH_SIZE], path[dict::PATH_SIZE];
  EXPECT_FALSE(dict::dataFileNames(std::string(dict::PATH_SIZE, 'p').c_str(), fileName, path));
  EXPECT_NE(dict::recordedNameProblem(" parts", " parts"), "");
}

// Where the name TA records is read back, it names the file TA opened
// (the engine adds DBF to a name without an extension; names match
// ignoring case).
TEST(dictionaryFileNames, ARecordedDataFileNameFindsTheFileItWasRecordedFor) {
  TempDir d;
  const std::string sub = std::string("sub") + plat::kSep + "stock";
  const struct {
    const char* argument;
    bool pathKeeping;
  } cases[] = {{"parts.dbf", false}, {"parts", false},    {"PARTS.DBF", false}, {"parts.dbf", true},
               {"parts", true},      {sub.c_str(), true}, {"PARTS.DBF", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    SessionIn session(d.path(), c.pathKeeping);
    char fileName[dict::PATH_SIZE], path[dict::PATH_SIZE];
    ASSERT_TRUE(dict::dataFileNames(c.argument, fileName, path));
    ASSERT_EQ(dict::recordedNameProblem(c.argument, fileName), "");
    // Stored padded with blanks, as the column holds it.
    const std::string stored = std::string(fileName) + std::string(254 - std::strlen(fileName), ' ');
    char trimmed[dict::kRecordedNameSize], found[dict::PATH_SIZE];
    ASSERT_TRUE(dict::registeredPath(stored, c.pathKeeping, trimmed, found));
    EXPECT_STREQ(trimmed, fileName);
    std::string opened = path, named = found;
    if (opened.find('.', opened.find_last_of("/\\") + 1) == std::string::npos) opened += ".DBF";
    named += ".DBF";
    EXPECT_EQ(plat::stricmp(opened.c_str(), named.c_str()), 0) << opened << " " << named;
  }
}

TEST(dictionaryFileNames, ARecordedNameIsReadByItsMode) {
  TempDir d;
  SessionIn session(d.path(), false);
  const std::string kept = std::string("sub") + plat::kSep + "stock";
  const struct {
    std::string recorded;
    bool pathKeeping;
    std::string trimmed, path;  // "dir/" stands for the dictionary directory
    bool fits;
  } cases[] = {
      {"parts   ", false, "parts", "dir/parts", true},
      {"  parts ", false, "parts", "dir/parts", true},
      {kept + "  ", true, kept, kept, true},
      {"parts", true, "parts", "parts", true},
      {std::string(dict::PATH_SIZE, 'x'), true, std::string(dict::PATH_SIZE, 'x'), "", false},
      {std::string(300, 'y'), false, std::string(dict::kRecordedNameSize - 1, 'y'), "", false},
      {"", false, "", "dir/", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.recorded);
    char trimmed[dict::kRecordedNameSize], path[dict::PATH_SIZE];
    EXPECT_EQ(dict::registeredPath(c.recorded, c.pathKeeping, trimmed, path), c.fits);
    EXPECT_EQ(trimmed, c.trimmed);
    EXPECT_EQ(path, c.path == "dir/" ? d.path() : expand(c.path, d.path()));
  }
}

TEST(dictionaryFileNames, WhatIaRecordsOfAnIndexFile) {
  TempDir d;
  const std::string sep(1, plat::kSep);
  const struct {
    std::string argument;
    bool pathKeeping;
    std::string fileName;  // "dir/" stands for the dictionary directory
  } cases[] = {
      {"parts.ndx", false, "parts"},
      {"sub" + sep + "Stock.NDX", false, "Stock"},
      {"parts.ndx", true, "dir/parts.ndx"},
      {"PARTS.IDX", true, "dir/PARTS.ndx"},
      {"sub" + sep + "Stock.NDX", true, "sub" + sep + "Stock.ndx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    SessionIn session(d.path(), c.pathKeeping);
    char fileName[dict::PATH_SIZE];
    ASSERT_TRUE(dict::indexFileName(c.argument.c_str(), fileName));
    EXPECT_EQ(fileName, expand(c.fileName, d.path()));
  }
  SessionIn session(d.path(), true);
  char fileName[dict::PATH_SIZE];
  EXPECT_FALSE(dict::indexFileName(std::string(dict::PATH_SIZE, 'i').c_str(), fileName));
}

// ---- the dictionary's own names ------------------------------------------------------

TEST(dictionaryFiles, TheDictionarysOwnNamesAreKnownInAnyCaseAndBesideTheirCopies) {
  TempDir d;
  ASSERT_TRUE(d.makeDir("sub"));
  ASSERT_TRUE(testcommon::writeFile(d.file("SQLTABLE.DBF"), "x"));
  SessionIn session(d.path(), false);
  const struct {
    std::string path;
    bool dictionary;
    const char* which;
  } cases[] = {
      {d.file("SQLTABLE.DBF"), true, "SQLTABLE.DBF"},
      {d.file("sqltable.dbf"), true, "SQLTABLE.DBF"},
      {d.file("CRTB.NDX.NEW"), true, "CRTB.NDX.NEW"},  // not there: would be when made
      {d.file("SQLTABLE.DBF.JNL"), true, "SQLTABLE.DBF.JNL"},
      {d.file("SQLCOLMN.CGP"), true, "SQLCOLMN.CGP"},
      {d.file("report.txt"), false, ""},
      {d.file("SQLTABLE.DBF.BAK"), false, ""},
      {inDir(d.sub("sub"), "SQLTABLE.DBF"), false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string which;
    EXPECT_EQ(dict::isDictionaryFile(c.path.c_str(), &which), c.dictionary);
    EXPECT_EQ(which, c.which);
  }
}

// ---- the commit ---------------------------------------------------------------------------

// Makes the dictionary as INIT does; false when the commit failed.
bool makeDictionary(xb::CODE4& engine) {
  engine.begin();
  xb::Table* created[dict::kTableCount] = {};
  for (int i = 0; i < dict::kTableCount; ++i) {
    char path[dict::PATH_SIZE];
    if (!dict::tablePath(path, dict::kTables[i].name)) return false;
    created[i] = engine.createTable(path, dict::kTables[i].fields, dict::kTables[i].tags);
    if (!created[i]) return false;
  }
  const dict::Commit c = dict::commit(*created[dict::kAnchorTable]);
  engine.closeAll();
  return c.error == 0 && c.pending.empty();
}

// A new sqltable row for `table`, committed; the engine's tables closed.
dict::Commit addTableRow(xb::CODE4& engine, const char* table) {
  xb::Table* sqltable = dict::openTable("sqltable");
  if (!sqltable) return {xb::kErrOpen, ""};
  engine.begin();
  sqltable->startNewRow();
  sqltable->findField("TABLE")->assignText(table);
  sqltable->findField("CREATOR")->assignText(dict::kCreator);
  if (sqltable->append() != 0) return {engine.errorCode(), ""};
  const dict::Commit c = dict::commit(*sqltable);
  if (c.error != 0) engine.rollback();
  engine.closeAll();
  return c;
}

uint32_t sqltableRows(xb::CODE4& engine) {
  xb::Table* sqltable = dict::openTable("sqltable");
  const uint32_t n = sqltable ? sqltable->recordCount() : 0;
  engine.closeAll();
  return n;
}

TEST(dictionaryCommit, AChangeStandsOrNothingChangedAndOneWaitingInTheJournalSaysSo) {
  TempDir d;
  xb::CODE4 engine;
  SessionIn session(d.path(), false, &engine);
  ASSERT_TRUE(makeDictionary(engine)) << engine.errorText();
  for (const std::string& name : dict::fileNames()) EXPECT_TRUE(plat::exists(d.file(name).c_str())) << name;

  // A commit that fails before its commit point has changed nothing.
  plat::injectWriteFault(0);
  const dict::Commit failed = addTableRow(engine, "PARTS");
  plat::clearFaults();
  EXPECT_NE(failed.error, 0);
  EXPECT_EQ(failed.pending, "");
  EXPECT_EQ(sqltableRows(engine), 0u);

  const dict::Commit made = addTableRow(engine, "PARTS");
  EXPECT_EQ(made.error, 0) << engine.errorText();
  EXPECT_EQ(made.pending, "");
  EXPECT_EQ(sqltableRows(engine), 1u);

  // Past the commit point writing the row into sqltable fails: the change
  // stands, waits in the journal, and the next open finishes it.
  plat::injectFault(plat::Op::Write, 0, EIO, true, "SQLTABLE.DBF");
  const dict::Commit pending = addTableRow(engine, "BINS");
  plat::clearFaults();
  EXPECT_EQ(pending.error, 0);
  EXPECT_EQ(pending.pending, "the change is made, but writing it into the dictionary files failed (" +
                                 engine.errorText() + "); the next command finishes it.");
  EXPECT_TRUE(plat::exists(d.file("SQLTABLE.DBF.JNL").c_str()));
  EXPECT_EQ(sqltableRows(engine), 2u);
  EXPECT_FALSE(plat::exists(d.file("SQLTABLE.DBF.JNL").c_str()));
}

}  // namespace
