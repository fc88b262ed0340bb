// End-to-end tests of tabcatlg: the program runs in a fresh directory; its
// standard output, report file, exit status and dictionary files are checked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "xbase/xbase.h"

#include "platform/platform.h"
#include "tool_harness.h"

using namespace tooltest;

namespace {

// The result of a refused command line. It does not fit the eight bits of a POSIX exit status
// (32768 is 0x8000, whose low byte is 0), so the tests compare it through statusOf and not as a
// plain number.
constexpr int32_t kFailed = 32768;

// ---- start-up and options ------------------------------------------------------

struct OptionCase {
  // Serves both as the failure message and, through caseName, as the name of the test. Names
  // within a suite must be unique, so two cases may not share this text.
  const char* what;
  std::vector<std::string> args;
  // The program's own result, before statusOf turns it into the status to expect: -1 when there is
  // no command word at all, kFailed for the other cases.
  int32_t result;
};

class toolOptions : public ::testing::TestWithParam<OptionCase> {};

TEST_P(toolOptions, PrintUsageAndFail) {
  const OptionCase& c = GetParam();
  TempDir d;
  RunResult r = runTool(d.path(), c.args);
  EXPECT_EQ(r.status, statusOf(c.result)) << c.what;
  // Report stream and standard output are the same here.
  EXPECT_EQ(r.out, usageStdout() + usageReport(c.args)) << c.what;
  // Holds for the cases with -O as well: a refused command line does not leave an empty report
  // file behind.
  EXPECT_TRUE(listDirectory(d.path()).empty()) << c.what;  // nothing created
}

// An absent word and an empty one are different cases: {} gives -1, {""} gives kFailed. The word
// "-%s%d" must come back unchanged in the usage report, which it would not if the echo used it as
// a format string.
INSTANTIATE_TEST_SUITE_P(
    tool, toolOptions,
    ::testing::Values(OptionCase{"no command word", {}, -1}, OptionCase{"lone dash", {"-"}, kFailed},
                      OptionCase{"unknown word", {"-XYZ"}, kFailed},
                      OptionCase{"script option naming no file", {"-S"}, kFailed},
                      OptionCase{"report option alone", {"-Oreport.txt"}, kFailed},
                      OptionCase{"missing script", {"-Sjobs.txt"}, kFailed},
                      OptionCase{"script option with too many words", {"-Sa", "-Ob", "c"}, kFailed},
                      OptionCase{"report option with too many words", {"-Ob", "-Sa", "c"}, kFailed},
                      OptionCase{"TA without arguments", {"-TA", "parts.dbf"}, kFailed},
                      OptionCase{"TD without arguments", {"-TD"}, kFailed},
                      OptionCase{"IA without arguments", {"-IA", "parts.ndx"}, kFailed},
                      OptionCase{"ID without arguments", {"-ID"}, kFailed},
                      OptionCase{"a word with a percent sign", {"-%s%d"}, kFailed},
                      OptionCase{"an empty word", {""}, kFailed}),
    [](const ::testing::TestParamInfo<OptionCase>& i) { return caseName(i.param.what); });

TEST(toolStartup, MissingScriptLeavesAnExistingReportUntouched) {
  TempDir d;
  writeFile(d.file("rep.txt"), "keep me\n");
  // Opening the report for writing would empty it, so its old text shows that the script was found
  // missing before the report was opened.
  RunResult r = runTool(d.path(), {"-Snone.txt", "-Orep.txt"});
  EXPECT_EQ(r.status, statusOf(kFailed));
  EXPECT_EQ(readFile(d.file("rep.txt")), "keep me\n");
}

// A directory is no script: it cannot be read as one, and the report file
// named with it stays as it was.
TEST(toolStartup, ADirectoryAsScriptFailsLikeAMissingScript) {
  TempDir d;
  ASSERT_EQ(plat::makeDirectory(d.file("jobs").c_str()), 0);
  writeFile(d.file("rep.txt"), "keep me\n");
  // Covers both orders of the two options and a script name typed in another case. The old report
  // must survive in the first round too, where no report is named.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-Sjobs"}, {"-Sjobs", "-Orep.txt"}, {"-Orep.txt", "-SJOBS"}}) {
    RunResult r = runTool(d.path(), args);
    EXPECT_EQ(r.status, statusOf(kFailed)) << args[0];
    EXPECT_EQ(r.out, usageStdout() + usageReport(args)) << args[0];
    EXPECT_EQ(readFile(d.file("rep.txt")), "keep me\n") << args[0];
  }
}

// A report named like the script, under any form of its name, would empty
// the script before its first line: it fails as a report that cannot be made.
TEST(toolStartup, AReportNamedLikeTheScriptLeavesTheScriptAlone) {
  TempDir d;
  writeFile(d.file("jobs.txt"), "-INIT\n");
  // The third pair names the script once relatively and once by its full path in capitals, so
  // comparing the two arguments as text would not catch it; they have to be recognized as one
  // file.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-Sjobs.txt", "-Ojobs.txt"},
                                               {"-Ojobs.txt", "-Sjobs.txt"},
                                               {"-Sjobs.txt", "-O" + d.file("JOBS.TXT")}}) {
    RunResult r = runTool(d.path(), args);
    EXPECT_EQ(r.status, statusOf(kFailed)) << args[1];
    EXPECT_EQ(r.out, usageStdout() + usageReport(args)) << args[1];
    EXPECT_EQ(readFile(d.file("jobs.txt")), "-INIT\n") << args[1];
  }
  // The script's single line is -INIT, so a missing SQLTABLE.DBF shows that the line was not run
  // either.
  EXPECT_FALSE(fileExists(d.file("SQLTABLE.DBF")));
}

TEST(toolStartup, WithoutItsResourceFileTheProgramEndsSilently) {
  TempDir d;
  // Cuts the directory and one separator off the program's path, which leaves the bare file name.
  // The copy then stands in a directory that holds no resource file.
  const std::string copy = d.file(toolPath().substr(binDir().size() + 1));
  ASSERT_TRUE(writeFile(copy, readFile(toolPath())));
#ifndef _WIN32
  // Writing the bytes to a new file does not carry over the permission to execute it.
  ASSERT_EQ(std::system(("chmod +x '" + copy + "'").c_str()), 0);
#endif
  RunResult r = run(copy, d.path(), {"-INIT"}, {{"CV_RSRCPATH", nullptr}});
  EXPECT_EQ(r.status, statusOf(-1));
  // Not even the usage text appears, unlike the other start-up failures above, which do print it.
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(fileExists(d.file("SQLINDEX.DBF")));
}

// ---- the message file ------------------------------------------------------------

TEST(toolMessageFile, HoldsEveryMessageWithinItsLimits) {
  // Goes through the whole range of numbers, 2001 to 2036, so a message added after 2036 needs the
  // upper bound raised, and its number put into format below if it takes an argument.
  for (int32_t id = 2001; id <= 2036; ++id) {
    const std::string m = message(id);
    if (id == 2024 || id == 2025) {
      EXPECT_EQ(m, "") << id;  // not used
      continue;
    }
    EXPECT_FALSE(m.empty()) << id;
    EXPECT_LE(m.size(), 127u) << id;
    size_t percents = 0;
    for (char c : m) percents += c == '%';
    const bool format =
        id == 2015 || id == 2021 || id == 2027 || id == 2030 || id == 2032 || id == 2033 || id == 2035 || id == 2036;
    // One percent sign together with the "%s" found below means that the sign belongs to that
    // "%s": such a message takes exactly one string. The others may hold no percent sign, so they
    // are harmless even where they are used as a format.
    EXPECT_EQ(percents, format ? 1u : 0u) << id << ": " << m;
    if (format) {
      EXPECT_NE(m.find("%s"), std::string::npos) << id;
    }
  }
}

// ---- INIT -----------------------------------------------------------------------

TEST(toolInit, CreatesExactlyTheSixteenFilesSilently) {
  // The four spellings show that the case of the word does not matter and that its first character
  // is skipped whatever it is: "xINIT" works like "-INIT".
  for (const char* word : {"-INIT", "-init", "/INIT", "xINIT"}) {
    TempDir d;
    RunResult r = runTool(d.path(), {word});
    EXPECT_EQ(r.status, 0) << word;
    EXPECT_EQ(r.out, "") << word;
    // The lists are compared element by element, so kDictionaryFiles has to stand in the order
    // that listDirectory returns. The sixteen are three data files, three group files and ten
    // indexes (two for sqlindex, three for sqltable, five for sqlcolmn).
    std::vector<std::string> expected(std::begin(kDictionaryFiles), std::end(kDictionaryFiles));
    EXPECT_EQ(listDirectory(d.path()), expected) << word;
    for (const char* t : {"SQLINDEX", "SQLTABLE", "SQLCOLMN"}) {
      EXPECT_TRUE(readTable(d.file(std::string(t) + ".DBF")).empty()) << t;
      EXPECT_EQ(checkIndexes(d.path(), t), "ok") << t;
    }
  }
}

TEST(toolInit, GroupFilesListTheTagsInBinaryForm) {
  TempDir d;
  ASSERT_EQ(runTool(d.path(), {"-INIT"}).status, 0);
  // The form is a four-byte count, low byte first, then for each tag a four-byte length and the
  // name without an end mark. Here that is 4 + (4 + 7) + (4 + 5) = 24 bytes. The size must be
  // given to std::string, which would otherwise stop at the first zero byte, after one character.
  EXPECT_EQ(readFile(d.file("SQLINDEX.CGP")), std::string("\x02\0\0\0\x07\0\0\0OWNTBNM\x05\0\0\0OWNTB", 24));
  EXPECT_EQ(readFile(d.file("SQLTABLE.CGP")),
            std::string("\x03\0\0\0\x05\0\0\0TABLE\x07\0\0\0CREATOR\x04\0\0\0CRTB", 32));
  // Five tags: 4 + (4 + 6) + (4 + 7) + (4 + 5) + (4 + 6) + (4 + 6) = 54 bytes. A tag added or
  // renamed changes this number as well as the text.
  EXPECT_EQ(readFile(d.file("SQLCOLMN.CGP")), std::string("\x05\0\0\0\x06\0\0\0CTABLE\x07\0\0\0CCOLUMN\x05\0\0\0CCRTB"
                                                          "\x06\0\0\0CRTBCL\x06\0\0\0CRTBPS",
                                                          54));
}

TEST(toolInit, ReportsTheFirstTableThatExists) {
  TempDir d;
  ASSERT_EQ(runTool(d.path(), {"-INIT"}).status, 0);
  const std::string before = readFile(d.file("SQLTABLE.DBF"));
  RunResult again = runTool(d.path(), {"-INIT"});
  // Finding a dictionary already there is reported but is not a failure of the command: the status
  // stays 0.
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, initReport(2017, "sqlindex"));
  EXPECT_EQ(readFile(d.file("SQLTABLE.DBF")), before);

  // Without sqlindex, sqltable is the one found, and sqlindex is not made.
  for (const char* f : {"SQLINDEX.DBF", "SQLINDEX.CGP", "OWNTBNM.NDX", "OWNTB.NDX"})
    ASSERT_EQ(plat::remove(d.file(f).c_str()), 0);
  RunResult second = runTool(d.path(), {"-INIT"});
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.out, initReport(2017, "sqltable"));
  EXPECT_FALSE(fileExists(d.file("SQLINDEX.DBF")));
}

TEST(toolInit, AStrayIndexFileFailsTheCreationBeforeAnythingIsMade) {
  TempDir d;
  // Another case of the name is the same file to the engine.
  writeFile(d.file("Crtb.Ndx"), "stray");
  RunResult r = runTool(d.path(), {"-INIT"});
  EXPECT_EQ(r.status, 0);
  // CRTB is one of sqltable's tags, so the message names sqltable and not sqlindex, whose own file
  // names are free.
  EXPECT_EQ(r.out, initReport(2018, "sqltable"));
  // Every name is checked first: not even sqlindex is made.
  EXPECT_EQ(listDirectory(d.path()), std::vector<std::string>{"Crtb.Ndx"});
  EXPECT_EQ(readFile(d.file("Crtb.Ndx")), "stray");
}

TEST(toolInit, ADataFileWithoutItsGroupFileDoesNotCountAsExisting) {
  TempDir d;
  ASSERT_EQ(runTool(d.path(), {"-INIT"}).status, 0);
  ASSERT_EQ(plat::remove(d.file("SQLINDEX.CGP").c_str()), 0);
  RunResult r = runTool(d.path(), {"-INIT"});
  // Without its group file sqlindex is passed over although SQLINDEX.DBF is still there, and
  // sqltable is the first table that counts as existing.
  EXPECT_EQ(r.out, initReport(2017, "sqltable"));
  // With all of sqltable and sqlcolmn gone, the creation of sqlindex fails.
  for (const char* f : {"SQLTABLE.DBF", "SQLCOLMN.DBF"}) ASSERT_EQ(plat::remove(d.file(f).c_str()), 0);
  r = runTool(d.path(), {"-INIT"});
  EXPECT_EQ(r.status, 0);
  // Now none of the three counts as existing, so the creation is tried, and it meets the
  // SQLINDEX.DBF left from the first INIT. The message is therefore 2018 (creation failed) and not
  // 2017 (exists).
  EXPECT_EQ(r.out, initReport(2018, "sqlindex"));
}

TEST(toolInit, AGroupFileInTextFormIsRead) {
  TempDir d;
  ASSERT_EQ(runTool(d.path(), {"-INIT"}).status, 0);
  // "OWNT" read as a count is far above 64: the text form.
  writeFile(d.file("SQLINDEX.CGP"), "OWNTBNM\r\n\tOWNTB \x1A\n");
  RunResult r = runTool(d.path(), {"-INIT"});
  // Message 2017 for sqlindex is the proof that the group file was accepted: with no usable one
  // the table would have been passed over, as in the test before.
  EXPECT_EQ(r.out, initReport(2017, "sqlindex"));
}

// ---- TA and TD -------------------------------------------------------------------

struct Dictionary {
  TempDir dir;
  // Uses EXPECT because the ASSERT macros return from the function they stand in, which a
  // constructor does not allow. A failed INIT therefore marks the test as failed but lets it run
  // on. The directory is declared first, so it exists by then.
  Dictionary() { EXPECT_EQ(runTool(dir.path(), {"-INIT"}).status, 0); }
  std::vector<Row> tables() const { return readTable(dir.file("SQLTABLE.DBF")); }
  std::vector<Row> columns() const { return readTable(dir.file("SQLCOLMN.DBF")); }
  std::vector<Row> indexes() const { return readTable(dir.file("SQLINDEX.DBF")); }
  // Checks the indexes of the three tables against their rows, and that no row is merely marked as
  // deleted: a removal has to be followed by a pack to pass.
  void expectSound() const {
    for (const char* t : {"SQLINDEX", "SQLTABLE", "SQLCOLMN"}) {
      EXPECT_EQ(checkIndexes(dir.path(), t), "ok") << t;
      for (const Row& r : readTable(dir.file(std::string(t) + ".DBF"))) EXPECT_FALSE(r.deleted) << t;
    }
  }
};

TEST(toolTableRegistration, RecordsTheTableAndOneRowPerField) {
  Dictionary d;
  // Covers one field of several types. LONGTEXT is a C field of 300 characters: a width byte of 44
  // and a decimals byte of 1 give 44 + 1 * 256 = 300.
  writeDbf(d.dir.file("types.dbf"),
           {{"A", 'C', 12, 0},
            {"B", 'N', 8, 2},
            {"C", 'F', 10, 3},
            {"D", 'L', 1, 0},
            {"E", 'D', 8, 0},
            {"LONGTEXT", 'C', 44, 1}},
           {});
  RunResult r = runTool(d.dir.path(), {"-TA", "types.dbf", "Parts"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  auto tables = d.tables();
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].values["TABLE"], "PARTS");
  EXPECT_EQ(tables[0].values["FILENAME"], "types");
  EXPECT_EQ(tables[0].values["MDXFILE"], "");
  EXPECT_EQ(tables[0].values["CREATOR"], "PUBLIC");
  EXPECT_EQ(tables[0].values["COLCOUNT"], "  6");
  struct Expect {
    const char* column;
    const char* type;
    const char* width;
    const char* dec;
  };
  // Two rows differ from the file's own field list: the F field is recorded as type N, and
  // LONGTEXT gets its full width of 300 with decimals 0, since its decimals byte was part of the
  // width.
  const Expect expected[] = {{"A", "C", " 12", " 0"}, {"B", "N", "  8", " 2"}, {"C", "N", " 10", " 3"},
                             {"D", "L", "  1", " 0"}, {"E", "D", "  8", " 0"}, {"LONGTEXT", "C", "300", " 0"}};
  auto cols = d.columns();
  ASSERT_EQ(cols.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(cols[i].values["TABLE"], "PARTS");
    EXPECT_EQ(cols[i].values["COLUMN"], expected[i].column);
    EXPECT_EQ(cols[i].values["CREATOR"], "PUBLIC");
    EXPECT_EQ(cols[i].values["TYPE"], expected[i].type);
    EXPECT_EQ(cols[i].values["WIDTH"], expected[i].width);
    EXPECT_EQ(cols[i].values["DECIMALS"], expected[i].dec);
    // POSITION counts from 1 and is right-aligned in four characters. Three blanks are right only
    // up to position 9, which is enough for six fields.
    EXPECT_EQ(cols[i].values["POSITION"], std::string(3, ' ') + std::to_string(i + 1));
    EXPECT_EQ(cols[i].values["NULLSOK"], "T");
  }
  d.expectSound();
}

TEST(toolTableRegistration, ASecondRegistrationIsRefusedInDefaultMode) {
  Dictionary d;
  writePartsTable(d.dir.file("parts.dbf"));
  ASSERT_EQ(runTool(d.dir.path(), {"-TA", "parts.dbf", "parts"}).status, 0);
  const std::string table = readFile(d.dir.file("SQLTABLE.DBF"));
  const std::string columns = readFile(d.dir.file("SQLCOLMN.DBF"));
  // The name is typed in another case than before; it still collides because names are put into
  // upper case before they are compared.
  RunResult r = runTool(d.dir.path(), {"-TA", "parts.dbf", "PARTS"});
  EXPECT_EQ(r.status, statusOf(kFailed));
  EXPECT_EQ(r.out, errorReport(2013) + usageStdout() + usageReport({"-TA", "parts.dbf", "PARTS"}));
  // Both files are compared as bytes, so neither a new sqltable row nor column rows without one
  // can go unnoticed.
  EXPECT_EQ(readFile(d.dir.file("SQLTABLE.DBF")), table);
  EXPECT_EQ(readFile(d.dir.file("SQLCOLMN.DBF")), columns);
}

TEST(toolTableRegistration, PathKeepingModeAddsASecondRegistration) {
  Dictionary d;
  writePartsTable(d.dir.file("parts.dbf"));
  // The variable's value is not read as a yes or no: "0" switches path keeping on as well.
  const Env keep = {{"CV_XBDDPATH", "0"}};
  ASSERT_EQ(runTool(d.dir.path(), {"-TA", "parts.xyz", "parts"}, keep).status, 0);
  ASSERT_EQ(runTool(d.dir.path(), {"-TA", "parts", "parts"}, keep).status, 0);
  auto tables = d.tables();
  ASSERT_EQ(tables.size(), 2u);
  // Both runs record the same name. A name typed without a directory gets the dictionary's
  // directory in front, and its extension is dropped; "parts.xyz" was read from parts.dbf.
  for (Row& t : tables) EXPECT_EQ(t.values["FILENAME"], joinPath(d.dir.path(), "parts"));
  // Two registrations of a table with four fields give eight column rows, all under the name
  // PARTS, which is why the single TD below leaves none of them while one table row stays.
  EXPECT_EQ(d.columns().size(), 8u);
  // TD removes one table row and every column row of the table.
  ASSERT_EQ(runTool(d.dir.path(), {"-TD", "parts"}).status, 0);
  EXPECT_EQ(d.tables().size(), 1u);
  EXPECT_EQ(d.columns().size(), 0u);
  d.expectSound();
}

TEST(toolTableRegistration, PathKeepingModeKeepsATypedDirectory) {
  Dictionary d;
  plat::makeDirectory(d.dir.file("sub").c_str());
  writePartsTable(d.dir.file("sub/parts.dbf"));
  ASSERT_EQ(runTool(d.dir.path(), {"-TA", "sub/parts.dbf", "parts"}, {{"CV_XBDDPATH", "1"}}).status, 0);
  auto tables = d.tables();
  ASSERT_EQ(tables.size(), 1u);
  // With a directory typed, the text is recorded unchanged, extension included, and the
  // dictionary's own path is not put in front.
  EXPECT_EQ(tables[0].values["FILENAME"], "sub/parts.dbf");
}

TEST(toolTableRegistration, WordsAfterTheArgumentsAreIgnored) {
  Dictionary d;
  writePartsTable(d.dir.file("parts.dbf"));
  // The "-TD" in fourth place is such a surplus word: it is not run as a command, and the
  // registration stays. The lower-case "-ta" is accepted as well.
  RunResult r = runTool(d.dir.path(), {"-ta", "parts.dbf", "parts", "-TD", "more"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  auto tables = d.tables();
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].values["TABLE"], "PARTS");
}

TEST(toolTableRegistration, DefaultModeLooksBelowTheDictionaryAndRecordsTheBareName) {
  Dictionary d;
  plat::makeDirectory(d.dir.file("sub").c_str());
  writePartsTable(d.dir.file("sub/parts.dbf"));
  ASSERT_EQ(runTool(d.dir.path(), {"-TA", "sub/parts", "parts"}).status, 0);
  auto tables = d.tables();
  ASSERT_EQ(tables.size(), 1u);
  // The directory was used to find the file but is not recorded. The column count of 4 below shows
  // that sub/parts.dbf was really the file read, as the dictionary's own directory has no
  // parts.dbf.
  EXPECT_EQ(tables[0].values["FILENAME"], "parts");
  EXPECT_EQ(tables[0].values["COLCOUNT"], "  4");
}

struct TaFailure {
  const char* what;
  std::string argument;  // data-file argument
};

class toolTaDataFileFailures : public ::testing::TestWithParam<TaFailure> {};

TEST_P(toolTaDataFileFailures, Report2015WithTheArgumentAndAddNothing) {
  const TaFailure& c = GetParam();
  Dictionary d;
  // A good parts.dbf stands in the dictionary's directory. So the absolute path in the cases below
  // must be refused as a whole: cut down to its bare name, it would be found here and registered.
  writePartsTable(d.dir.file("parts.dbf"));
  writeFile(d.dir.file("junk.dbf"), "this is not a data file");
  const std::vector<std::string> args = {"-TA", c.argument, "parts"};
  RunResult r = runTool(d.dir.path(), args);
  EXPECT_EQ(r.status, statusOf(kFailed)) << c.what;
  // The data-file argument is echoed as typed but the table name in upper case, so the name is
  // converted before the data file is looked for.
  EXPECT_EQ(r.out, formattedReport(2015, c.argument) + usageStdout() + usageReport({"-TA", c.argument, "PARTS"}))
      << c.what;
  EXPECT_TRUE(d.tables().empty()) << c.what;
  EXPECT_TRUE(d.columns().empty()) << c.what;
}

// The last two cases pass one limit each: 140 characters are too long for a path, while 74
// characters fail by the length of the name part alone. The percent sign checks that the argument
// is put into message 2015 and is not taken as a format itself.
INSTANTIATE_TEST_SUITE_P(
    tool, toolTaDataFileFailures,
    ::testing::Values(TaFailure{"missing file", "nothere.dbf"},
                      TaFailure{"absolute path in default mode", joinPath(plat::tempDirectory(), "parts.dbf")},
                      TaFailure{"a percent sign in the name", "tabcat%s.dbf"}, TaFailure{"not a data file", "junk.dbf"},
                      TaFailure{"argument longer than a path", std::string(140, 'p')},
                      TaFailure{"name part longer than a name", std::string(70, 'p') + ".dbf"}),
    [](const ::testing::TestParamInfo<TaFailure>& i) { return caseName(i.param.what); });

TEST(toolTableRegistration, NamesAreCutToThirtyCharacters) {
  Dictionary d;
  writePartsTable(d.dir.file("parts.dbf"));
  // Three groups of ten characters and "XYZ", 33 in all; the last three are the part that must
  // disappear.
  const std::string longName = "a234567890b234567890c234567890XYZ";
  ASSERT_EQ(runTool(d.dir.path(), {"-TA", "parts.dbf", longName}).status, 0);
  auto tables = d.tables();
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].values["TABLE"], "A234567890B234567890C234567890");
  // The key uses the same thirty characters.
  RunResult r = runTool(d.dir.path(), {"-TA", "parts.dbf", "A234567890B234567890C234567890other"});
  EXPECT_EQ(r.status, statusOf(kFailed));
  EXPECT_EQ(r.out.substr(0, errorReport(2013).size()), errorReport(2013));
}

TEST(toolTableRegistration, WithoutTheDictionaryTaAndTdReport2014) {
  TempDir d;
  writePartsTable(d.file("parts.dbf"));
  RunResult ta = runTool(d.path(), {"-TA", "parts.dbf", "parts"});
  EXPECT_EQ(ta.status, statusOf(kFailed));
  EXPECT_EQ(ta.out, errorReport(2014) + usageStdout() + usageReport({"-TA", "parts.dbf", "parts"}));
  RunResult td = runTool(d.path(), {"-TD", "parts"});
  EXPECT_EQ(td.status, statusOf(kFailed));
  EXPECT_EQ(td.out, errorReport(2014) + usageStdout() + usageReport({"-TD", "parts"}));
}

// A group file in binary form listing the given tag names.
std::string groupFile(const std::vector<std::string>& tags) {
  std::string g(4, '\0');
  // Sets just the lowest byte of the count and leaves the other three zero, so it serves for lists
  // of up to 255 tags. The list {"CCRTB"} gives 01 00 00 00, 05 00 00 00 and the five letters, 13
  // bytes in all.
  g[0] = static_cast<char>(tags.size());
  for (const auto& t : tags) {
    g += std::string(1, static_cast<char>(t.size())) + std::string(3, '\0');
    g += t;
  }
  return g;
}

TEST(toolTableRegistration, AGroupFileLackingAnIndexIsReportedAndChangesNothing) {
  Dictionary d;
  writePartsTable(d.dir.file("parts.dbf"), d.dir.file("parts.ndx"));
  ASSERT_EQ(runTool(d.dir.path(), {"-TA", "parts.dbf", "parts"}).status, 0);
  // sqlcolmn without CCRTB, or without an index nothing searches: TA would
  // leave that index behind the rows, TD would not find the columns.
  for (const std::vector<std::string>& tags : {std::vector<std::string>{"CTABLE", "CCOLUMN", "CRTBCL", "CRTBPS"},
                                               std::vector<std::string>{"CCRTB"}, std::vector<std::string>{}}) {
    writeFile(d.dir.file("SQLCOLMN.CGP"), groupFile(tags));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-TD", "parts"}, {"-TA", "parts.dbf", "other"}}) {
      RunResult r = runTool(d.dir.path(), args);
      EXPECT_EQ(r.status, statusOf(kFailed)) << args[0] << " " << tags.size();
      // The words are echoed as typed, with the table name still in lower case: the group file is
      // checked before the command starts to work on its arguments.
      EXPECT_EQ(r.out, formattedReport(2030, "SQLCOLMN.CGP") + usageStdout() + usageReport(args)) << args[0];
    }
  }
  // The full list is put back before sqltable's group file is spoiled, so that the next refusals
  // can come from sqltable alone. The counts below show that the six refused runs neither added
  // nor removed a row.
  writeFile(d.dir.file("SQLCOLMN.CGP"), groupFile({"CTABLE", "CCOLUMN", "CCRTB", "CRTBCL", "CRTBPS"}));
  EXPECT_EQ(d.tables().size(), 1u);
  EXPECT_EQ(d.columns().size(), 4u);
  // sqltable without CRTB: every command refuses it.
  writeFile(d.dir.file("SQLTABLE.CGP"), groupFile({"TABLE", "CREATOR"}));
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-TA", "parts.dbf", "other"},
                                               {"-TD", "other"},
                                               {"-IA", "parts.ndx", "other"},
                                               {"-ID", "parts.ndx", "other"}}) {
    RunResult r = runTool(d.dir.path(), args);
    EXPECT_EQ(r.status, statusOf(kFailed)) << args[0];
    EXPECT_EQ(r.out, formattedReport(2030, "SQLTABLE.CGP") + usageStdout() + usageReport(args)) << args[0];
  }
  EXPECT_EQ(d.tables().size(), 1u);
  d.expectSound();
}

TEST(toolTableRemoval, ReportsAnUnregisteredTableWithTheSeekResult) {
  Dictionary d;
  writePartsTable(d.dir.file("parts.dbf"));
  ASSERT_EQ(runTool(d.dir.path(), {"-TA", "parts.dbf", "mmm"}).status, 0);
  // "AAA" sorts before MMM: a greater key exists (2); "ZZZ" after it (3).
  RunResult before = runTool(d.dir.path(), {"-TD", "aaa"});
  EXPECT_EQ(before.status, 2);
  EXPECT_EQ(before.out, errorReport(2028) + usageStdout() + usageReport({"-TD", "AAA"}));
  RunResult after = runTool(d.dir.path(), {"-TD", "zzz"});
  EXPECT_EQ(after.status, 3);
  EXPECT_EQ(d.tables().size(), 1u);
}

TEST(toolTableRemoval, RemovesOnlyTheTablesRowsAndPacks) {
  Dictionary d;
  writePartsTable(d.dir.file("parts.dbf"));
  for (const char* t : {"alpha", "beta", "gamma"}) ASSERT_EQ(runTool(d.dir.path(), {"-TA", "parts.dbf", t}).status, 0);
  // Removes the table in the middle, so the pack has to move GAMMA's rows forward. An index that
  // kept the old row numbers would fail expectSound at the end.
  ASSERT_EQ(runTool(d.dir.path(), {"-TD", "Beta"}).status, 0);
  auto tables = d.tables();
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_EQ(tables[0].values["TABLE"], "ALPHA");
  EXPECT_EQ(tables[1].values["TABLE"], "GAMMA");
  auto cols = d.columns();
  // Three tables of four columns made twelve rows, and BETA took four with it.
  ASSERT_EQ(cols.size(), 8u);
  for (Row& c : cols) EXPECT_NE(c.values["TABLE"], "BETA");
  d.expectSound();
}

// ---- what the dictionary cannot record, and names that say nothing ----------------

TEST(toolTableRegistration, AFieldTooWideForTheDictionaryIsRefused) {
  Dictionary d;
  // C widths above 255 keep their high byte in the decimals byte; other
  // types keep their decimals there.
  writeDbf(d.dir.file("wide.dbf"), {{"ID", 'C', 4, 0}, {"WIDE", 'C', 1000 % 256, 1000 / 256}}, {});
  writeDbf(d.dir.file("precise.dbf"), {{"ID", 'C', 4, 0}, {"PRECISE", 'N', 120, 100}}, {});
  // The largest values that still fit: width 999 (3 * 256 + 231), and 255 with 99 decimals. ODD
  // has a type other than C, so its 4 stays a count of decimals; taken as a high byte it would
  // give a width of 1025 and a refusal.
  writeDbf(d.dir.file("widest.dbf"),
           {{"ID", 'C', 4, 0}, {"FITS", 'C', 999 % 256, 999 / 256}, {"ODD", 'X', 1, 4}, {"MOST", 'N', 255, 99}}, {});
  const std::string table = readFile(d.dir.file("SQLTABLE.DBF"));
  for (const auto& [file, field] : {std::pair{"wide.dbf", "WIDE"}, std::pair{"precise.dbf", "PRECISE"}}) {
    RunResult r = runTool(d.dir.path(), {"-TA", file, "t"});
    EXPECT_EQ(r.status, statusOf(kFailed)) << file;
    EXPECT_EQ(r.out, formattedReport(2032, field) + usageStdout() + usageReport({"-TA", file, "T"})) << file;
    // The field ID in front of the refused one is acceptable, so a check made while rows are being
    // written could leave traces; sqltable must not have changed.
    EXPECT_EQ(readFile(d.dir.file("SQLTABLE.DBF")), table);
  }
  ASSERT_EQ(runTool(d.dir.path(), {"-TA", "widest.dbf", "t"}).status, 0);
  auto cols = d.columns();
  ASSERT_EQ(cols.size(), 4u);
  EXPECT_EQ(cols[1].values["WIDTH"], "999");
  // Type, width and decimals are joined with their padding: "X", "  1" and " 4" make "X  1 4".
  EXPECT_EQ(cols[2].values["TYPE"] + cols[2].values["WIDTH"] + cols[2].values["DECIMALS"], "X  1 4");
  EXPECT_EQ(cols[3].values["TYPE"] + cols[3].values["WIDTH"] + cols[3].values["DECIMALS"], "N25599");
}

TEST(toolTableRegistration, ATableNameThatSaysNothingIsRefused) {
  Dictionary d;
  writePartsTable(d.dir.file("parts.dbf"));
  const std::string table = readFile(d.dir.file("SQLTABLE.DBF"));
  for (const std::string& name : {std::string(""), std::string("   "), std::string("a\tb"), std::string("x\x01")}) {
    RunResult r = runTool(d.dir.path(), {"-TA", "parts.dbf", name});
    EXPECT_EQ(r.status, statusOf(kFailed)) << name;
    // The name is echoed exactly as typed ("a\tb" keeps its small letters), so the refusal comes
    // before the change to upper case.
    EXPECT_EQ(r.out, errorReport(2034) + usageStdout() + usageReport({"-TA", "parts.dbf", name})) << name;
    EXPECT_EQ(readFile(d.dir.file("SQLTABLE.DBF")), table);
  }
  // Double-byte names (Shift_JIS here) are names like any other.
  const std::string kana = "\x82\xa0\x82\xa2";
  ASSERT_EQ(runTool(d.dir.path(), {"-TA", "parts.dbf", kana}).status, 0);
  ASSERT_EQ(d.tables().size(), 1u);
  EXPECT_EQ(d.tables()[0].values["TABLE"], kana);
}

#ifndef _WIN32
// Names that differ only in case: an exact match wins, and a name matching
// several files only in other cases is refused, naming them.
TEST(toolTableRegistration, ANameMatchingSeveralFilesInOtherCasesIsRefused) {
  Dictionary d;
  // Written under the exact names: writing one under the other's name in
  // another case would reach the other.
  auto namesake = [&](const std::string& name, const std::vector<FieldSpec>& fields) {
    writeDbf(d.dir.file("namesake.tmp"), fields, {});
    ASSERT_EQ(plat::rename(d.dir.file("namesake.tmp").c_str(), d.dir.file(name).c_str(), true), 0);
  };
  // The two files differ in their number of fields, 2 and 3, so the COLCOUNT checked further down
  // tells which of them was read.
  namesake("Zero.Dbf", {{"A", 'C', 4, 0}, {"B", 'C', 4, 0}});
  namesake("zero.dbf", {{"A", 'C', 4, 0}, {"B", 'C', 4, 0}, {"C", 'C', 4, 0}});
  const std::string table = readFile(d.dir.file("SQLTABLE.DBF"));
  // "zero" (DBF added) and "ZERO.DBF" match both files in other cases.
  for (const std::string file : {"zero", "ZERO.DBF"}) {
    RunResult r = runTool(d.dir.path(), {"-TA", file, "z"});
    EXPECT_EQ(r.status, statusOf(kFailed)) << file;
    // The message lists the candidates in byte order, where capitals come before small letters:
    // "Zero.Dbf" precedes "zero.dbf".
    EXPECT_EQ(r.out,
              formattedReport(2033, file + " (Zero.Dbf, zero.dbf)") + usageStdout() + usageReport({"-TA", file, "Z"}))
        << file;
    EXPECT_EQ(readFile(d.dir.file("SQLTABLE.DBF")), table);
  }
  // "zero.dbf" is found exactly and wins.  Its recorded name, "zero", then
  // matches both for IA, which refuses it.
  ASSERT_EQ(runTool(d.dir.path(), {"-TA", "zero.dbf", "z"}).status, 0);
  ASSERT_EQ(d.tables().size(), 1u);
  EXPECT_EQ(d.tables()[0].values["COLCOUNT"], "  3");
  writeNdx(d.dir.file("zero.ndx"), "A", 4, {});
  RunResult refused = runTool(d.dir.path(), {"-IA", "zero.ndx", "z"});
  // IA reports the recorded data file, with the dictionary's directory in front, and not the index
  // file it was given: the name that matches twice comes from sqltable.
  EXPECT_EQ(refused.out, formattedReport(2033, joinPath(d.dir.path(), "zero") + " (Zero.Dbf, zero.dbf)") +
                             usageStdout() + usageReport({"-IA", "ZERO.NDX", "Z"}));
  EXPECT_TRUE(d.indexes().empty());
  // Keeping paths, a typed directory is recorded as typed: the exact match
  // is registered, and found again by IA.
  const Env keep = {{"CV_XBDDPATH", ""}};
  ASSERT_EQ(runTool(d.dir.path(), {"-TA", "./zero.dbf", "zk"}, keep).status, 0);
  ASSERT_EQ(d.tables().size(), 2u);
  EXPECT_EQ(d.tables()[1].values["COLCOUNT"], "  3");
  EXPECT_EQ(runTool(d.dir.path(), {"-IA", "zero.ndx", "zk"}, keep).status, 0);
  // A registration whose file has got a namesake in another case since.
  writeDbf(d.dir.file("one.dbf"), {{"A", 'C', 4, 0}}, {});
  ASSERT_EQ(runTool(d.dir.path(), {"-TA", "one.dbf", "one"}).status, 0);
  namesake("ONE.dbf", {{"A", 'C', 4, 0}});
  writeNdx(d.dir.file("one.ndx"), "A", 4, {});
  // The recorded name is "one", without an extension, so one.dbf is no exact match for it, just as
  // "zero" matched neither file exactly above.
  RunResult ia = runTool(d.dir.path(), {"-IA", "one.ndx", "one"});
  EXPECT_EQ(ia.status, statusOf(kFailed));
  EXPECT_EQ(ia.out, formattedReport(2033, joinPath(d.dir.path(), "one") + " (ONE.dbf, one.dbf)") + usageStdout() +
                        usageReport({"-IA", "ONE.NDX", "ONE"}));
  // The one row is the index registered for ZK; the refused IA for ONE added none.
  EXPECT_EQ(d.indexes().size(), 1u);
}

// A FIFO is no data or index file: it is refused at once instead of
// waiting for a writer while the dictionary is locked.
TEST(toolTableRegistration, FifosAreRefusedAtOnce) {
  Dictionary d;
  writePartsTable(d.dir.file("parts.dbf"), d.dir.file("parts.ndx"));
  ASSERT_EQ(runTool(d.dir.path(), {"-TA", "parts.dbf", "parts"}).status, 0);
  for (const char* f : {"pipe.dbf", "pipe.ndx"}) ASSERT_EQ(std::system(("mkfifo '" + d.dir.file(f) + "'").c_str()), 0);
  RunResult ta = runTool(d.dir.path(), {"-TA", "pipe.dbf", "p"});
  // The message depends on what the pipe stands for: 2015 for a data file, 2021 for an index file,
  // and 2014 below, where a dictionary table cannot be opened.
  EXPECT_EQ(ta.out, formattedReport(2015, "pipe.dbf") + usageStdout() + usageReport({"-TA", "pipe.dbf", "P"}));
  RunResult ia = runTool(d.dir.path(), {"-IA", "pipe.ndx", "parts"});
  EXPECT_EQ(ia.out, formattedReport(2021, "PIPE.NDX") + usageStdout() + usageReport({"-IA", "PIPE.NDX", "PARTS"}));
  // A dictionary file that is a FIFO: the table does not open.
  const std::string group = readFile(d.dir.file("SQLCOLMN.CGP"));
  ASSERT_EQ(plat::remove(d.dir.file("SQLCOLMN.CGP").c_str()), 0);
  ASSERT_EQ(std::system(("mkfifo '" + d.dir.file("SQLCOLMN.CGP") + "'").c_str()), 0);
  RunResult td = runTool(d.dir.path(), {"-TD", "parts"});
  EXPECT_EQ(td.out, errorReport(2014) + usageStdout() + usageReport({"-TD", "parts"}));
  // The pipe has to go before the group file is written back: opening it for writing would wait
  // for a reader that does not exist.
  ASSERT_EQ(plat::remove(d.dir.file("SQLCOLMN.CGP").c_str()), 0);
  writeFile(d.dir.file("SQLCOLMN.CGP"), group);
  EXPECT_EQ(d.tables().size(), 1u);
  d.expectSound();
}
#endif

// ---- damage found before anything changes ---------------------------------------------

struct Registrations : Dictionary {
  explicit Registrations(int tables) {
    writePartsTable(dir.file("parts.dbf"), dir.file("parts.ndx"));
    std::string script;
    // One script registers the tables in a single run of the program. They follow one another in
    // sqlcolmn with four rows each: T0 has rows 1 to 4, T1 rows 5 to 8, and so on. The tests below
    // rely on these row numbers.
    for (int i = 0; i < tables; ++i) script += "-TA parts.dbf T" + std::to_string(i) + "\n";
    writeFile(dir.file("add.txt"), script);
    EXPECT_EQ(runTool(dir.path(), {"-Sadd.txt"}).status, 0);
  }
  // The bytes of all sixteen dictionary files, so that comparing two such maps shows a change in
  // an index or a group file as well as in the data.
  std::map<std::string, std::string> files() const {
    std::map<std::string, std::string> f;
    for (const char* name : kDictionaryFiles) f[name] = readFile(dir.file(name));
    return f;
  }
};

// Every entry key of an index file that begins with `key`, by offset.
std::vector<size_t> keysAt(const std::string& ndx, const std::string& key) {
  std::vector<size_t> at;
  // A key should be passed with the blank that follows the name: "T1" alone would also find T10,
  // "T1 " does not. The result is empty when nothing matches.
  for (size_t p = ndx.find(key); p != std::string::npos; p = ndx.find(key, p + 1)) at.push_back(p);
  return at;
}

TEST(toolTableRemoval, AnIndexThatDisagreesWithTheRowsIsReportedAndNothingChanges) {
  Registrations d(10);
  // CCRTB files T1's columns under T0: the keys stay in order, so only the
  // rows (or the count of them) show it.
  std::string ccrtb = readFile(d.dir.file("CCRTB.NDX"));
  const std::vector<size_t> t1 = keysAt(ccrtb, "PUBLIC  T1 ");
  ASSERT_EQ(t1.size(), 4u);
  // The creator takes eight characters ("PUBLIC" and two blanks), so the T stands at p + 8 and the
  // digit at p + 9. Turning 1 into 0 puts four more T0 keys right after T0's own, before those of
  // T2, which is why the order still holds.
  for (size_t p : t1) ccrtb[p + 9] = '0';
  writeFile(d.dir.file("CCRTB.NDX"), ccrtb);
  const auto before = d.files();
  // T0's index entries lead to rows of T1; T1's to none of its rows, which
  // only counting the rows themselves shows (before anything is removed).
  const struct {
    const char* table;
    std::string reason;
  } cases[] = {{"T0", "row 5 does not hold the key it is indexed under"},
               {"T1", "lists 0 of the 4 column rows of table T1"}};
  for (const auto& c : cases) {
    RunResult r = runTool(d.dir.path(), {"-TD", c.table});
    EXPECT_EQ(r.status, statusOf(kFailed)) << c.table;
    EXPECT_EQ(r.out, formattedReport(2030, "CCRTB.NDX") + usageStdout() + usageReport({"-TD", c.table})) << c.table;
    // Standard error carries the full path and the exact reason, while the report on standard
    // output names just the file.
    EXPECT_EQ(r.err, "tabcatlg: " + d.dir.file("CCRTB.NDX") + ": " + c.reason + "\n") << c.table;
    EXPECT_EQ(d.files(), before) << c.table;
  }
}

TEST(toolTableRemoval, AnEmptiedIndexPageIsDamageNotAnUnregisteredTable) {
  Registrations d(40);
  std::string crtb = readFile(d.dir.file("CRTB.NDX"));
  // T17's entry in a leaf (no child page before its record number); an
  // interior page may hold the key too, as the largest of a child.
  std::vector<size_t> t17;
  // An entry is a four-byte child page, a four-byte record number and then the key, so the child
  // page starts eight bytes before the key. In a leaf it is zero; a match in an interior page has
  // a child and is skipped.
  for (size_t p : keysAt(crtb, "PUBLIC  T17 "))
    if (crtb.compare(p - 8, 4, std::string(4, '\0')) == 0) t17.push_back(p);
  ASSERT_EQ(t17.size(), 1u);
  // Rounds the offset down to the start of its 512-byte page: an entry at 1300 would give 1300 /
  // 512 = 2 and so 1024. A page begins with its number of entries in four bytes, and setting them
  // to zero empties it while its keys remain in the file.
  const size_t page = t17[0] / 512 * 512;
  crtb.replace(page, 4, std::string(4, '\0'));
  writeFile(d.dir.file("CRTB.NDX"), crtb);
  const auto before = d.files();
  // T17 is still in sqltable. Had the empty page been taken as the end of the search, the run
  // would report an unregistered table (2028) with a seek result as status, hence the check for
  // kFailed below.
  RunResult r = runTool(d.dir.path(), {"-TD", "T17"});
  EXPECT_EQ(r.status, statusOf(kFailed));
  // Found when sqltable opens (the page lies on its first path) or when the
  // seek reaches it.
  EXPECT_TRUE(r.out.rfind(formattedReport(2030, "CRTB.NDX"), 0) == 0 || r.out.rfind(errorReport(2014), 0) == 0)
      << r.out;
  EXPECT_EQ(d.files(), before);
}

TEST(toolTableRemoval, ARegistrationThatLacksColumnsIsStillRemoved) {
  Registrations d(3);
  {
    // One of T1's columns goes, properly: its index entries with it.
    xb::CODE4 cb;
    // Works on the files through the engine itself, inside a block of its own, so that they are
    // closed again before the program is run on them.
    xb::Table* cols = cb.openTable(d.dir.file("SQLCOLMN").c_str());
    ASSERT_NE(cols, nullptr);
    // Row 6 is the second column of T1, whose rows are 5 to 8. The check of TABLE after it guards
    // this assumption, as the wrong row would make the test prove nothing.
    ASSERT_EQ(cols->go(6), 0);
    ASSERT_EQ(cols->findField("TABLE")->text().substr(0, 2), "T1");
    ASSERT_EQ(cols->deleteRow(), 0);
    ASSERT_EQ(cols->pack(), 0);
    ASSERT_EQ(cb.closeAll(), 0);
  }
  ASSERT_EQ(d.columns().size(), 11u);
  ASSERT_EQ(runTool(d.dir.path(), {"-TD", "T1"}).status, 0);
  EXPECT_EQ(d.tables().size(), 2u);
  // Of the 11 rows left, T1's remaining three go. The index and the rows agree on three, and that
  // is enough: the COLCOUNT of 4 recorded in sqltable does not stand in the way.
  EXPECT_EQ(d.columns().size(), 8u);
  d.expectSound();
}

// ---- IA and ID -----------------------------------------------------------------------

struct Registered : Dictionary {
  // Adds one registered table with an index file that is not registered yet. The environment is
  // passed on because the mode decides what is recorded as FILENAME; a test that keeps paths must
  // use the same one here and in its own runs.
  explicit Registered(const Env& env = {}) {
    writePartsTable(dir.file("parts.dbf"), dir.file("parts.ndx"));
    EXPECT_EQ(runTool(dir.path(), {"-TA", "parts.dbf", "parts"}, env).status, 0);
  }
};

TEST(toolIndexRegistration, RecordsTheIndexWithItsKeyExpression) {
  Registered d;
  RunResult r = runTool(d.dir.path(), {"-IA", "parts.ndx", "Parts"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  auto rows = d.indexes();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].values["OWNER"], "PUBLIC");
  // NAME keeps the extension as typed, FILENAME drops it; both are in upper case. EXPR below is
  // the key expression of the index file itself, as the command line does not mention it.
  EXPECT_EQ(rows[0].values["NAME"], "PARTS.NDX");
  EXPECT_EQ(rows[0].values["FILENAME"], "PARTS");
  EXPECT_EQ(rows[0].values["TABLEOWNER"], "PUBLIC");
  EXPECT_EQ(rows[0].values["TABLE"], "PARTS");
  EXPECT_EQ(rows[0].values["ASC"], "T");
  EXPECT_EQ(rows[0].values["UNIQUE"], "F");
  EXPECT_EQ(rows[0].values["EXPR"], "PARTNO");
  // A second IA adds nothing.
  RunResult again = runTool(d.dir.path(), {"-IA", "PARTS.NDX", "parts"});
  EXPECT_EQ(again.status, statusOf(kFailed));
  EXPECT_EQ(again.out, errorReport(2020) + usageStdout() + usageReport({"-IA", "PARTS.NDX", "PARTS"}));
  EXPECT_EQ(d.indexes().size(), 1u);
  // ID in any case removes it and packs.
  EXPECT_EQ(runTool(d.dir.path(), {"-id", "Parts.Ndx", "PARTS"}).status, 0);
  EXPECT_TRUE(d.indexes().empty());
  d.expectSound();
}

TEST(toolIndexRegistration, PathKeepingModeRecordsTheIndexPath) {
  const Env keep = {{"CV_XBDDPATH", "yes"}};
  Registered d(keep);
  plat::makeDirectory(d.dir.file("idx").c_str());
  writeNdx(d.dir.file("idx/byname.ndx"), "DESCR", 20, {{"Bolt", 1}, {"Nut", 2}, {"Washer", 3}});
  ASSERT_EQ(runTool(d.dir.path(), {"-IA", "parts.ndx", "parts"}, keep).status, 0);
  const std::string sep(1, plat::kSep);
  // The wrong extension makes IA fail, whereas TA took "parts.xyz" for parts.dbf. Leaving the
  // extension out, as in the next run, is accepted.
  ASSERT_EQ(runTool(d.dir.path(), {"-IA", "idx" + sep + "byname.idx", "parts"}, keep).status, statusOf(kFailed));
  ASSERT_EQ(runTool(d.dir.path(), {"-IA", "idx" + sep + "byname", "parts"}, keep).status, 0);
  auto rows = d.indexes();
  ASSERT_EQ(rows.size(), 2u);
  // Without a typed directory the dictionary's path is put in front. With one, as in the second
  // row, the typed text is kept. Both names are in upper case with a small "ndx" added.
  EXPECT_EQ(rows[0].values["FILENAME"], joinPath(d.dir.path(), "PARTS.ndx"));
  EXPECT_EQ(rows[1].values["NAME"], "IDX" + sep + "BYNAME");
  EXPECT_EQ(rows[1].values["FILENAME"], "IDX" + sep + "BYNAME.ndx");
  EXPECT_EQ(rows[1].values["EXPR"], "DESCR");
}

TEST(toolIndexRegistration, NamesAreCutToThirtyCharacters) {
  Registered d;
  const std::string padded = "./././././././././././././parts.ndx";  // 35 characters
  ASSERT_EQ(runTool(d.dir.path(), {"-IA", padded, "parts"}).status, 0);
  auto rows = d.indexes();
  ASSERT_EQ(rows.size(), 1u);
  // Thirteen times "./" makes 26 characters, so four letters of the file name still fit into the
  // thirty. FILENAME comes from the uncut argument, or it would read PART.
  EXPECT_EQ(rows[0].values["NAME"], "./././././././././././././PART");
  EXPECT_EQ(rows[0].values["FILENAME"], "PARTS");
}

TEST(toolIndexRegistration, Failures) {
  Registered d;
  // Both files are well formed but do not suit the table: other.ndx is built on a field that the
  // table lacks, and wrong.ndx names a real field with a key length of 10 that does not fit it.
  writeNdx(d.dir.file("other.ndx"), "NOSUCH", 8, {});
  writeNdx(d.dir.file("wrong.ndx"), "PARTNO", 10, {});
  struct Case {
    std::vector<std::string> args;
    std::string expected;  // before the usage text
    // The words as the usage report shows them, which tells how far the command got: with an
    // unknown table the index name is still as typed, and in the later failures both names are in
    // upper case.
    std::vector<std::string> echoed;
  } cases[] = {
      {{"-IA", "parts.ndx", "nope"}, formattedReport(2027, "NOPE"), {"-IA", "parts.ndx", "NOPE"}},
      {{"-ID", "parts.ndx", "50%off"}, formattedReport(2027, "50%OFF"), {"-ID", "parts.ndx", "50%OFF"}},
      {{"-IA", "missing.ndx", "parts"}, formattedReport(2021, "MISSING.NDX"), {"-IA", "MISSING.NDX", "PARTS"}},
      {{"-IA", "other.ndx", "parts"}, formattedReport(2021, "OTHER.NDX"), {"-IA", "OTHER.NDX", "PARTS"}},
      {{"-IA", "wrong.ndx", "parts"}, formattedReport(2021, "WRONG.NDX"), {"-IA", "WRONG.NDX", "PARTS"}},
      {{"-IA", std::string(130, 'x'), "parts"},
       formattedReport(2021, std::string(130, 'X')),
       {"-IA", std::string(130, 'X'), "PARTS"}},
      {{"-ID", "parts.ndx", "parts"}, errorReport(2022), {"-ID", "PARTS.NDX", "PARTS"}},
  };
  // The cases share one dictionary, which works because none of them may add a row; the empty
  // sqlindex is checked once after the loop.
  for (const Case& c : cases) {
    RunResult r = runTool(d.dir.path(), c.args);
    EXPECT_EQ(r.status, statusOf(kFailed)) << c.args[1];
    EXPECT_EQ(r.out, c.expected + usageStdout() + usageReport(c.echoed)) << c.args[1];
  }
  EXPECT_TRUE(d.indexes().empty());
}

TEST(toolIndexRegistration, ARemovedDataFileGivesTheBareMessage) {
  Registered d;
  ASSERT_EQ(plat::remove(d.dir.file("parts.dbf").c_str()), 0);
  RunResult r = runTool(d.dir.path(), {"-IA", "parts.ndx", "parts"});
  EXPECT_EQ(r.status, statusOf(kFailed));
  // The expected text comes from formatted and not from formattedReport, which the other failures
  // use. The name in it is the recorded one, completed with the dictionary's directory.
  EXPECT_EQ(r.out, formatted(2015, joinPath(d.dir.path(), "parts")) + usageStdout() +
                       usageReport({"-IA", "PARTS.NDX", "PARTS"}));
}

TEST(toolIndexRegistration, MissingDictionaryTables) {
  Registered d;
  // The damage adds up over the three steps, which shows the order of the checks. First sqlindex
  // does not open (2016), then it opens without its tag (2019), and at last sqltable does not open
  // (2026), which is reported although sqlindex is still spoiled.
  ASSERT_EQ(plat::remove(d.dir.file("OWNTB.NDX").c_str()), 0);
  RunResult noIndex = runTool(d.dir.path(), {"-IA", "parts.ndx", "parts"});
  // The index name is upper-cased only once sqlindex is open.
  EXPECT_EQ(noIndex.out, errorReport(2016) + usageStdout() + usageReport({"-IA", "parts.ndx", "PARTS"}));
  // A group file without OWNTBNM: the table opens, the tag is missing.
  writeFile(d.dir.file("SQLINDEX.CGP"), std::string("\x00\0\0\0", 4));
  RunResult noTag = runTool(d.dir.path(), {"-ID", "parts.ndx", "parts"});
  EXPECT_EQ(noTag.out, errorReport(2019) + usageStdout() + usageReport({"-ID", "parts.ndx", "PARTS"}));
  ASSERT_EQ(plat::remove(d.dir.file("CRTB.NDX").c_str()), 0);
  RunResult noTable = runTool(d.dir.path(), {"-IA", "parts.ndx", "parts"});
  EXPECT_EQ(noTable.status, statusOf(kFailed));
  // Both names are echoed as typed, since sqltable is opened before either of them is changed to
  // upper case.
  EXPECT_EQ(noTable.out, errorReport(2026) + usageStdout() + usageReport({"-IA", "parts.ndx", "parts"}));
}

TEST(toolIndexRegistration, ARecordedNameLongerThanAPathIsRefused) {
  Registered d;
  // Put a 200-character FILENAME into the row (the column holds 254).
  std::string dbf = readFile(d.dir.file("SQLTABLE.DBF"));
  // Bytes 8 and 9 of a data file hold the length of its header, low byte first. The casts matter
  // where char is signed: a byte above 127 would otherwise turn into a negative number.
  const size_t header = static_cast<unsigned char>(dbf[8]) | static_cast<unsigned char>(dbf[9]) << 8;
  const std::string longName(200, 'q');
  // The first row follows the header: one byte for the deletion mark, 30 for TABLE, then FILENAME.
  // With a header of 193 bytes the name would start at 224. As many bytes are replaced as are put
  // in, so nothing behind them moves.
  dbf.replace(header + 1 + 30, longName.size(), longName);
  ASSERT_TRUE(writeFile(d.dir.file("SQLTABLE.DBF"), dbf));
  RunResult r = runTool(d.dir.path(), {"-IA", "parts.ndx", "parts"});
  EXPECT_EQ(r.status, statusOf(kFailed));
  // The recorded name is shown in full and without the dictionary's directory, unlike the shorter
  // name in ARemovedDataFileGivesTheBareMessage.
  EXPECT_EQ(r.out, formatted(2015, longName) + usageStdout() + usageReport({"-IA", "PARTS.NDX", "PARTS"}));
  // ID does not need the data file.
  EXPECT_EQ(runTool(d.dir.path(), {"-ID", "parts.ndx", "parts"}).out.substr(0, errorReport(2022).size()),
            errorReport(2022));
}

}  // namespace
