// End-to-end tests of tabdict on dictionaries made by the built tabcatlg:
// its listings, the problems check finds in damaged dictionaries, and what
// repair mends and leaves.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "inprocess.h"
#include "platform/platform.h"
#include "tabdict_harness.h"
#include "xbase/xbase.h"

using namespace tabdicttest;
using tooltest::joinPath;
using tooltest::readFile;

namespace {

// The exact text for the sample, blanks included. Texts are aligned left and numbers right, each
// column as wide as its heading or its longest value. A blank line stands between two tables but
// not after the last, and BINS, which has no index, gets no index heading.
const char* const kSampleListing =
    "TABLE PARTS  FILE parts  COLCOUNT 4\n"
    "  POSITION  COLUMN  TYPE  WIDTH  DECIMALS\n"
    "         1  PARTNO  C         8         0\n"
    "         2  DESCR   C        20         0\n"
    "         3  QTY     N         6         0\n"
    "         4  PRICE   N         8         2\n"
    "  INDEX      FILE   EXPRESSION\n"
    "  PARTS.NDX  PARTS  PARTNO\n"
    "\n"
    "TABLE BINS  FILE bins  COLCOUNT 2\n"
    "  POSITION  COLUMN  TYPE  WIDTH  DECIMALS\n"
    "         1  BIN     C         4         0\n"
    "         2  PLACED  D         8         0\n";

// The first word of a record tells its kind. A column record goes on with table, name, type,
// width, decimals and position, so PRICE, N 8.2 in fourth place, ends in 8,2,4. An index record
// gives table, index name, file and key expression.
const char* const kSampleCsvParts =
    "table,PARTS,parts,4\n"
    "column,PARTS,PARTNO,C,8,0,1\n"
    "column,PARTS,DESCR,C,20,0,2\n"
    "column,PARTS,QTY,N,6,0,3\n"
    "column,PARTS,PRICE,N,8,2,4\n"
    "index,PARTS,PARTS.NDX,PARTS,PARTNO\n";
// Kept apart from the records of PARTS so that the tests can expect either table alone; the full
// CSV listing is the two joined, with nothing between them.
const char* const kSampleCsvBins =
    "table,BINS,bins,2\n"
    "column,BINS,BIN,C,4,0,1\n"
    "column,BINS,PLACED,D,8,0,2\n";

// ---- command line ------------------------------------------------------------

struct UsageCase {
  // Becomes the test's name through caseName, so it must differ from the other cases.
  const char* what;
  // The words after the program's name, in order; an empty list runs tabdict without a command.
  std::vector<std::string> args;
};

// Carries no state of its own; each case runs in a new empty directory.
class tabdictUsage : public ::testing::TestWithParam<UsageCase> {};

// The directory holds no dictionary, so a command line that slipped through would fail as well,
// but with another message.
TEST_P(tabdictUsage, IsRefusedWithStatus2AndTheUsageOnStandardError) {
  TempDir d;
  const RunResult r = runTabdict(d.path(), GetParam().args);
  EXPECT_EQ(r.status, kUsage);
  EXPECT_EQ(r.out, "");
  // The status alone would not do, as a missing dictionary also gives kUsage. The usage text shows
  // that the arguments were the reason.
  EXPECT_NE(r.err.find("usage: tabdict"), std::string::npos) << r.err;
  // A refused command line must leave no file behind, not even in an empty directory.
  EXPECT_TRUE(tooltest::listDirectory(d.path()).empty());
}

// Besides unknown words, the cases cover options that exist but belong to another command: --csv
// and --drop-orphans are refused for check, and --drop-orphans for list. A repeated output form is
// refused like two different ones.
INSTANTIATE_TEST_SUITE_P(tabdict, tabdictUsage,
                         ::testing::Values(UsageCase{"no command", {}}, UsageCase{"unknown command", {"show"}},
                                           UsageCase{"unknown option", {"--frob", "list"}},
                                           UsageCase{"C without a directory", {"-C"}},
                                           UsageCase{"two tables", {"list", "a", "b"}},
                                           UsageCase{"csv for check", {"check", "--csv"}},
                                           UsageCase{"two forms for list", {"list", "--csv", "--json"}},
                                           UsageCase{"json twice", {"list", "--json", "--json"}},
                                           UsageCase{"drop orphans for check", {"check", "--drop-orphans"}},
                                           UsageCase{"drop orphans for list", {"list", "--drop-orphans"}},
                                           UsageCase{"an argument for repair", {"repair", "parts"}}),
                         [](const ::testing::TestParamInfo<UsageCase>& i) { return tooltest::caseName(i.param.what); });

// Runs in an empty directory, so the sound status also shows that help is given before a
// dictionary is looked for.
TEST(tabdictHelp, EachCommandHasItsHelpOnStandardOutput) {
  TempDir d;
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"list", "--help"}, {"check", "--help"}, {"repair", "--help"}}) {
    const RunResult r = runTabdict(d.path(), args);
    EXPECT_EQ(r.status, kSound) << args[0];
    EXPECT_EQ(r.err, "");
    // Help without a command starts with the usage of list, so that is the expected word when
    // --help stands alone; otherwise it is the command itself.
    const std::string usage = "usage: tabdict [-C DIR] " + (args.size() > 1 ? args[0] : std::string("list"));
    // Compares the beginning only, leaving the rest of the help text free to change.
    EXPECT_EQ(r.out.compare(0, usage.size(), usage), 0) << r.out;
  }
  EXPECT_TRUE(tooltest::listDirectory(d.path()).empty());
}

TEST(tabdictHelp, VersionOnStandardOutput) {
  TempDir d;
  const RunResult r = runTabdict(d.path(), {"--version"});
  EXPECT_EQ(r.status, kSound);
  // TCL_TEST_VERSION has to be a string literal, since it is joined to its neighbours at compile
  // time.
  EXPECT_EQ(r.out, "tabdict (tabcatlg) " TCL_TEST_VERSION "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(tooltest::listDirectory(d.path()).empty());
}

// All three commands have to stop at the same first obstacle, the missing SQLTABLE.DBF, with the
// same words. Status 2 keeps this apart from status 1, which reports problems in a dictionary that
// was found.
TEST(tabdictStart, NoDictionaryIsStatus2WithTheReason) {
  TempDir d;
  for (const char* command : {"list", "check", "repair"}) {
    const RunResult r = runTabdict(d.path(), {command});
    EXPECT_EQ(r.status, kUsage) << command;
    EXPECT_EQ(r.out, "") << command;
    EXPECT_EQ(r.err, "tabdict: SQLTABLE.DBF: missing\n") << command;
  }
  // Here the directory itself does not exist, so the message has to name the path given with -C.
  const RunResult r = runTabdict(d.path(), {"-C", d.file("nowhere"), "check"});
  EXPECT_EQ(r.status, kUsage);
  EXPECT_NE(r.err.find("nowhere"), std::string::npos) << r.err;
}

// ---- list ------------------------------------------------------------------------

TEST(tabdictList, ShowsTablesColumnsAndIndexesAligned) {
  TempDir d;
  makeSampleDictionary(d.path());
  const RunResult r = runTabdict(d.path(), {"list"});
  EXPECT_EQ(r.status, kSound) << r.err;
  EXPECT_EQ(r.out, kSampleListing);
  EXPECT_EQ(r.err, "");
  // The same from elsewhere with -C.
  TempDir other;
  // The other directory is empty, so the listing can only come from the one named by -C.
  EXPECT_EQ(runTabdict(other.path(), {"-C", d.path(), "list"}).out, kSampleListing);
}

TEST(tabdictList, CsvGivesOneRecordPerLineAndSelectsATable) {
  TempDir d;
  makeSampleDictionary(d.path());
  struct Case {
    std::vector<std::string> args;
    std::string out;
    int status;
  };
  // Table names are matched without regard to case: "bins" finds BINS and "Parts" finds PARTS, and
  // the option may follow the name. An unregistered table gives status 1 with nothing on standard
  // output, in either form.
  const Case cases[] = {
      {{"list", "--csv"}, std::string(kSampleCsvParts) + kSampleCsvBins, kSound},
      {{"list", "--csv", "bins"}, kSampleCsvBins, kSound},
      {{"list", "Parts", "--csv"}, kSampleCsvParts, kSound},
      {{"list", "nosuch"}, "", kProblems},
      {{"list", "--csv", "nosuch"}, "", kProblems},
  };
  for (const Case& c : cases) {
    const RunResult r = runTabdict(d.path(), c.args);
    EXPECT_EQ(r.status, c.status) << c.args.back();
    EXPECT_EQ(r.out, c.out) << c.args.back();
    // The message shows the name in upper case, so "nosuch" comes back as NOSUCH.
    EXPECT_EQ(r.err, c.status == kSound ? "" : "tabdict: SQLTABLE.DBF: no table NOSUCH is registered\n")
        << c.args.back();
  }
}

TEST(tabdictList, TheTerminalFormSelectsATableToo) {
  TempDir d;
  makeSampleDictionary(d.path());
  const RunResult r = runTabdict(d.path(), {"list", "bins"});
  EXPECT_EQ(r.status, kSound);
  const std::string listing = kSampleListing;
  // BINS is the last table of the full listing, so its part runs from its heading to the end. The
  // blank line that separates the tables lies before that point and must not be printed for a
  // single table.
  EXPECT_EQ(r.out, listing.substr(listing.find("TABLE BINS")));
}

// ---- check -----------------------------------------------------------------------

TEST(tabdictCheck, ASoundDictionaryGivesNoOutputAndStatus0) {
  TempDir d;
  makeSampleDictionary(d.path());
  const RunResult r = runTabdict(d.path(), {"check"});
  EXPECT_EQ(r.status, kSound);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

// Offset of COLCOUNT in a sqltable row: deletion flag, TABLE 30,
// FILENAME 254, MDXFILE 254, CREATOR 8.
constexpr size_t kColCountOffset = 1 + 30 + 254 + 254 + 8;

// A row added through the engine, its index files kept up to date: only
// the registrations are wrong then.
void appendColumnOf(const std::string& dir, const char* table) {
  // The engine object owns the open table, so t must not be used after closeAll.
  xb::CODE4 cb;
  xb::Table* t = cb.openTable(joinPath(dir, "SQLCOLMN").c_str());
  ASSERT_NE(t, nullptr) << cb.errorText();
  t->startNewRow();
  // Everything but the table's name is what a sound row holds, so a GHOST row is wrong for its
  // missing table and not for its CREATOR or NULLSOK.
  const std::pair<const char*, const char*> values[] = {
      {"TABLE", table}, {"COLUMN", "X"}, {"CREATOR", "PUBLIC"}, {"TYPE", "C"}, {"NULLSOK", "T"}};
  for (const auto& [field, value] : values) t->findField(field)->assignText(value);
  for (const char* field : {"WIDTH", "POSITION"}) t->findField(field)->assignNumber(1);
  t->findField("DECIMALS")->assignNumber(0);
  ASSERT_EQ(t->append(), 0);
  // Closed here, before the test starts tabdict on the same directory; a failed close fails the
  // case rather than leaving a half-written row to explain.
  ASSERT_EQ(cb.closeAll(), 0);
}

// Overwrites the first key byte of the index's first leaf entry found
// holding `key`.
bool spoilKey(const std::string& ndxPath, const std::string& key) {
  const std::string b = readFile(ndxPath);
  // Starts behind the first 512-byte block, the header of an NDX file, which holds the key
  // expression and no entries.
  const size_t at = b.find(key, 512);
  // Replaces one byte and keeps the file's length: "PUBLIC  BINS" becomes "QUBLIC  BINS", which no
  // longer matches its row. A key that is not found gives false and leaves the file alone.
  return at != std::string::npos && patchFile(ndxPath, at, "Q");
}

// A damage to a sample dictionary and the problems check must report for it. The lines are a
// subset in any order, as one damage may bring further messages with it.
struct Damage {
  const char* what;
  // Gets the directory of a complete sample dictionary and may change any file in it. It returns
  // void so that the ASSERT macros can be used inside.
  std::function<void(const std::string& dir)> apply;
  // A line that ends in a blank, such as "CRTB.NDX: ", is only the beginning of a message whose
  // rest is left open. No line may be empty, since the test looks at its last character.
  std::vector<std::string> lines;  // each must be among the problems
};

// The copied column row shows how the numbers arise: the sample has 6 column rows, so the copy of
// row 1 becomes row 7. The index files were not told of it and miss row 7, PARTS now has 5 column
// rows against its COLCOUNT of 4, and POSITION 1 occurs twice.
const Damage kDamages[] = {
    {"an index with a wrong key",
     [](const std::string& dir) { ASSERT_TRUE(spoilKey(joinPath(dir, "CRTB.NDX"), "PUBLIC  BINS")); },
     {"CRTB.NDX: "}},
    {"index entries missing for a row",
     [](const std::string& dir) { ASSERT_TRUE(duplicateRow(joinPath(dir, "SQLCOLMN.DBF"), 1)); },
     {"CTABLE.NDX: row 7 missing", "CRTBPS.NDX: row 7 missing",
      "SQLTABLE.DBF: row 1 (table PARTS): COLCOUNT 4, but SQLCOLMN.DBF holds 5 columns of it",
      "SQLCOLMN.DBF: row 7 (column PARTNO of table PARTS): a second row of POSITION 1 of table PARTS, after row 1"}},
    {"a tag missing from a group file",
     [](const std::string& dir) {
       // Leaves out CRTBPS while CRTBPS.NDX stays on disk, so the fault lies in the list and not
       // in the index file.
       ASSERT_TRUE(writeGroupFile(joinPath(dir, "SQLCOLMN.CGP"), {"CTABLE", "CCOLUMN", "CCRTB", "CRTBCL"}));
     },
     {"SQLCOLMN.CGP: does not list CRTBPS.NDX"}},
    {"an index file missing",
     [](const std::string& dir) { ASSERT_TRUE(std::remove(joinPath(dir, "OWNTB.NDX").c_str()) == 0); },
     {"OWNTB.NDX: missing"}},
    {"an index file of another key",
     [](const std::string& dir) {
       // A copy of another index of the dictionary is well formed in itself, so the key expression
       // is what gives it away.
       ASSERT_TRUE(tooltest::writeFile(joinPath(dir, "TABLE.NDX"), readFile(joinPath(dir, "CREATOR.NDX"))));
     },
     {"TABLE.NDX: key expression is CREATOR, expected TABLE"}},
    {"a group file missing",
     [](const std::string& dir) { ASSERT_TRUE(std::remove(joinPath(dir, "SQLTABLE.CGP").c_str()) == 0); },
     {"SQLTABLE.CGP: missing"}},
    {"a group file that cannot be opened",
     [](const std::string& dir) {
       // The file must go first, as a directory cannot be made under a name in use. The name then
       // exists but does not open as a file, which check has to tell from a missing one.
       ASSERT_TRUE(std::remove(joinPath(dir, "SQLTABLE.CGP").c_str()) == 0);
       ASSERT_EQ(plat::makeDirectory(joinPath(dir, "SQLTABLE.CGP").c_str()), 0);
     },
     {"SQLTABLE.CGP: cannot be opened"}},
    {"a group file cut short",
     [](const std::string& dir) {
       // The length is given because the bytes include NULs; without it the string would end after
       // its first byte.
       ASSERT_TRUE(tooltest::writeFile(joinPath(dir, "SQLINDEX.CGP"), std::string("\x02\0\0\0\x07\0\0\0OWN", 11)));
     },
     {"SQLINDEX.CGP: "}},
    {"a dictionary table missing",
     [](const std::string& dir) { ASSERT_TRUE(std::remove(joinPath(dir, "SQLINDEX.DBF").c_str()) == 0); },
     {"SQLINDEX.DBF: missing"}},
    {"a dictionary table of other fields",
     [](const std::string& dir) {
       // Wrong in two ways at once, the number of fields and the name of the second, and check has
       // to report both instead of stopping at the first.
       ASSERT_TRUE(tooltest::writeDbf(joinPath(dir, "SQLINDEX.DBF"),
                                      {{"OWNER", 'C', 8, 0}, {"NAMES", 'C', 30, 0}, {"FILENAME", 'C', 254, 0}}, {}));
     },
     {"SQLINDEX.DBF: has 3 fields, expected 8", "SQLINDEX.DBF: field 2 is NAMES C 30, expected NAME C 30"}},
    {"COLCOUNT off",
     [](const std::string& dir) {
       const std::string path = joinPath(dir, "SQLTABLE.DBF");
       const DbfLayout l = layoutOf(readFile(path));
       // Row 1 starts right after the header, so no row lengths are added; COLCOUNT lies 547 bytes
       // into it. The value is three characters, aligned right, because a left-aligned number
       // would be reported as no number at all.
       ASSERT_TRUE(patchFile(path, l.headerLength + kColCountOffset, "  5"));
     },
     {"SQLTABLE.DBF: row 1 (table PARTS): COLCOUNT 5, but SQLCOLMN.DBF holds 4 columns of it",
      "parts.DBF: has 4 fields, but table PARTS is registered with COLCOUNT 5"}},
    {"an orphan sqlcolmn row",
     [](const std::string& dir) { appendColumnOf(dir, "GHOST"); },
     {"SQLCOLMN.DBF: row 7 (column X of table GHOST): table GHOST has no row in SQLTABLE.DBF (tabdict repair "
      "--drop-orphans removes such rows)"}},
    {"a missing data file",
     [](const std::string& dir) { ASSERT_TRUE(std::remove(joinPath(dir, "bins.dbf").c_str()) == 0); },
     {"bins.DBF: missing, registered as table BINS"}},
    {"a field changed in the data file",
     [](const std::string& dir) {
       // BIN grows from 4 to 6 while PLACED keeps its form, so field 1 alone disagrees with the
       // recorded columns.
       tooltest::writeDbf(joinPath(dir, "bins.dbf"), {{"BIN", 'C', 6, 0}, {"PLACED", 'D', 8, 0}}, {{"A1", "20240101"}});
     },
     {"bins.DBF: field 1 is BIN C 6, but SQLCOLMN.DBF records BIN C 4"}},
    {"a registered index file missing",
     [](const std::string& dir) { ASSERT_TRUE(std::remove(joinPath(dir, "parts.ndx").c_str()) == 0); },
     {"PARTS.NDX: missing, registered as index PARTS.NDX of table PARTS"}},
    {"a registered index that does not fit its table",
     [](const std::string& dir) {
       // The expression and key width still suit PARTNO, so the index is at odds with the table
       // only in its entries: it covers rows 1 and 2, and row 3 is missing.
       tooltest::writeNdx(joinPath(dir, "parts.ndx"), "PARTNO", 8, {{"P-100", 1}, {"P-050", 2}});
     },
     {"PARTS.NDX: does not fit parts.DBF: row 3 missing"}},
};

// Failures name the case, not its bytes.
void PrintTo(const Damage& d, std::ostream* os) { *os << d.what; }

class tabdictDamage : public ::testing::TestWithParam<Damage> {};

// Unlike repair, check must leave the directory as it found it, however damaged, so the case
// compares snapshots as well as messages.
TEST_P(tabdictDamage, CheckFindsItNamingTheFile) {
  const Damage& damage = GetParam();
  TempDir d;
  makeSampleDictionary(d.path());
  damage.apply(d.path());
  // Has to come after the damage, or the damage itself would count as a change made by check.
  const tooltest::Snapshot before = tooltest::snapshot(d.path());
  const RunResult r = runTabdict(d.path(), {"check"});
  EXPECT_EQ(r.status, kProblems);
  EXPECT_EQ(r.err, "");
  for (const std::string& line : damage.lines) {
    // Decides by the last character whether the expected text is a full message or the beginning
    // of one.
    const bool wholeLine = line.back() != ' ';
    const size_t at = r.out.find(line);
    // The match must start a line, at offset 0 or after a newline, and a whole line must also end
    // there. The test for npos comes first, since the offsets after it are meaningless without a
    // match.
    EXPECT_TRUE(at != std::string::npos && (at == 0 || r.out[at - 1] == '\n') &&
                (!wholeLine || r.out[at + line.size()] == '\n'))
        << "missing: " << line << "\nin:\n"
        << r.out;
  }
  EXPECT_EQ(tooltest::difference(before, tooltest::snapshot(d.path())), "");
}

INSTANTIATE_TEST_SUITE_P(tabdict, tabdictDamage, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& i) { return tooltest::caseName(i.param.what); });

// A FILENAME names its file by the rule its own form implies, whatever
// mode check runs in: a path (path-keeping mode keeps one) as recorded, a
// bare name in the dictionary directory.
TEST(tabdictCheck, ReadsEachRegistrationByTheFormOfItsFileName) {
  TempDir d;
  tooltest::writePartsTable(d.file("parts.dbf"), d.file("parts.ndx"));
  ASSERT_EQ(plat::makeDirectory(d.file("sub").c_str()), 0);
  tooltest::writeDbf(joinPath(d.file("sub"), "stock.dbf"), {{"ITEM", 'C', 6, 0}}, {{"A"}});
  tooltest::writeDbf(d.file("bins.dbf"), {{"BIN", 'C', 4, 0}}, {{"A1"}});
  // The two environments differ in CV_XBDDPATH alone; tabcatlg keeps paths under the first and
  // records a bare name under the second.
  const tooltest::Env keeping{{"CV_XBDDPATH", "1"}}, plain{{"CV_XBDDPATH", nullptr}};
  tabcatlg(d.path(), {"-INIT"}, keeping);
  tabcatlg(d.path(), {"-TA", "parts.dbf", "parts"}, keeping);
  tabcatlg(d.path(), {"-IA", "parts.ndx", "parts"}, keeping);
  tabcatlg(d.path(), {"-TA", "sub/stock", "stock"}, keeping);
  // Registered in the other mode on purpose, so that one dictionary holds both forms of FILENAME
  // and no single mode fits all its rows.
  tabcatlg(d.path(), {"-TA", "bins.dbf", "bins"}, plain);
  const RunResult csv = runTabdict(d.path(), {"list", "--csv"}, plain);
  // Given as parts.dbf but recorded as a full path without the extension, whereas sub/stock below
  // stays relative as it was typed.
  EXPECT_NE(csv.out.find("table,PARTS," + d.file("parts") + ",4\n"), std::string::npos) << csv.out;
  EXPECT_NE(csv.out.find("index,PARTS,PARTS.NDX," + d.file("PARTS.ndx") + ",PARTNO\n"), std::string::npos) << csv.out;
  EXPECT_NE(csv.out.find("table,STOCK,sub/stock,1\n"), std::string::npos) << csv.out;
  EXPECT_NE(csv.out.find("table,BINS,bins,1\n"), std::string::npos) << csv.out;
  // Both modes must find every file, which shows that the recorded form decides and not the
  // environment of the run.
  for (const tooltest::Env& env : {keeping, plain}) {
    const RunResult r = runTabdict(d.path(), {"check"}, env);
    EXPECT_EQ(r.status, kSound) << r.out << r.err;
    EXPECT_EQ(r.out, "");
  }
  // A path names its file as recorded: gone, it is missing there.
  ASSERT_EQ(std::remove(joinPath(d.file("sub"), "stock.dbf").c_str()), 0);
  const RunResult r = runTabdict(d.path(), {"check"}, plain);
  EXPECT_EQ(r.status, kProblems);
  EXPECT_EQ(r.out, "sub/stock.DBF: missing, registered as table STOCK\n");
}

// ---- repair ----------------------------------------------------------------------

std::vector<std::string> dataFiles(const std::string& dir) {
  std::vector<std::string> files;
  // The index and group files are left out, since repair may rewrite them; what must not change is
  // the rows of the dictionary and of the registered tables.
  for (const char* name : {"SQLTABLE.DBF", "SQLCOLMN.DBF", "SQLINDEX.DBF", "parts.dbf", "bins.dbf"})
    files.push_back(readFile(joinPath(dir, name)));
  return files;
}

TEST(tabdictRepair, RebuildsDamagedIndexesAndLeavesTheRows) {
  TempDir d;
  makeSampleDictionary(d.path());
  ASSERT_TRUE(spoilKey(d.file("CRTB.NDX"), "PUBLIC  BINS"));
  ASSERT_TRUE(writeGroupFile(d.file("SQLCOLMN.CGP"), {"CTABLE"}));
  ASSERT_EQ(std::remove(d.file("OWNTB.NDX").c_str()), 0);
  // Makes sure the three damages are seen at all, or a repair that did nothing could pass as a
  // success.
  ASSERT_EQ(runTabdict(d.path(), {"check"}).status, kProblems);
  // Read after the damage, none of which touches these five files, and compared once repair is
  // done.
  const std::vector<std::string> rows = dataFiles(d.path());

  const RunResult r = runTabdict(d.path(), {"repair"});
  EXPECT_EQ(r.status, kSound) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dataFiles(d.path()), rows);
  const RunResult check = runTabdict(d.path(), {"check"});
  EXPECT_EQ(check.status, kSound) << check.out;
  // Asks tooltest as well, so that the result does not rest on tabdict's word about its own work.
  EXPECT_EQ(tooltest::checkIndexes(d.path(), "SQLTABLE"), "ok");
  EXPECT_EQ(tooltest::checkIndexes(d.path(), "SQLCOLMN"), "ok");
  // tabcatlg finds the table by the rebuilt index and removes it.
  tabcatlg(d.path(), {"-TD", "bins"});
  // BINS has no index row that TD could leave behind, so the listing is that of PARTS alone and
  // the check after it is sound.
  EXPECT_EQ(runTabdict(d.path(), {"list", "--csv"}).out, kSampleCsvParts);
  EXPECT_EQ(runTabdict(d.path(), {"check"}).status, kSound);
}

TEST(tabdictRepair, OfASoundDictionaryChangesNoRow) {
  TempDir d;
  makeSampleDictionary(d.path());
  const std::vector<std::string> rows = dataFiles(d.path());
  const RunResult r = runTabdict(d.path(), {"repair"});
  EXPECT_EQ(r.status, kSound) << r.out << r.err;
  EXPECT_EQ(dataFiles(d.path()), rows);
  EXPECT_EQ(runTabdict(d.path(), {"list"}).out, kSampleListing);
}

TEST(tabdictRepair, SaysWhatItCannotMend) {
  TempDir d;
  makeSampleDictionary(d.path());
  // One fault that repair can mend beside one that it cannot: the first must vanish from the
  // output and the second alone decide the status.
  ASSERT_TRUE(spoilKey(d.file("CRTB.NDX"), "PUBLIC  BINS"));
  ASSERT_EQ(std::remove(d.file("bins.dbf").c_str()), 0);
  const std::vector<std::string> rows = dataFiles(d.path());
  const RunResult r = runTabdict(d.path(), {"repair"});
  EXPECT_EQ(r.status, kProblems);
  // The index is mended; the registration of a missing file is not.
  EXPECT_EQ(r.out, "bins.DBF: missing, registered as table BINS\n");
  EXPECT_EQ(dataFiles(d.path()), rows);
}

TEST(tabdictRepair, AnUnreadableDataFileIsReportedAndNothingChanges) {
  TempDir d;
  makeSampleDictionary(d.path());
  // This index could be mended on its own. It is spoiled to show that repair changes nothing, not
  // even here, once a data file of the dictionary cannot be read.
  ASSERT_TRUE(spoilKey(d.file("CRTB.NDX"), "PUBLIC  BINS"));
  ASSERT_TRUE(patchFile(d.file("SQLCOLMN.DBF"), 8, std::string(4, '\xFF')));  // header and record lengths
  const tooltest::Snapshot before = tooltest::snapshot(d.path());
  const RunResult r = runTabdict(d.path(), {"repair"});
  EXPECT_EQ(r.status, kProblems);
  // 23 is the length of the compared text, its last blank included; the reason after it is left
  // open.
  EXPECT_EQ(r.err.compare(0, 23, "tabdict: SQLCOLMN.DBF: "), 0) << r.err;
  EXPECT_NE(r.out.find("SQLCOLMN.DBF: "), std::string::npos) << r.out;
  // The spoiled index is still reported, as it was not rebuilt.
  EXPECT_NE(r.out.find("CRTB.NDX: "), std::string::npos) << r.out;
  EXPECT_EQ(tooltest::difference(before, tooltest::snapshot(d.path())), "");
}

}  // namespace
