// End-to-end tests of script mode: the lines run through the same dispatch,
// a failing line ends the process with its result after the command echo.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "tool_harness.h"

using namespace tooltest;

namespace {

// Compared only through statusOf, unlike the small results 2 and 3, which the tests compare with
// the exit status directly.
constexpr int32_t kFailed = 32768;

struct Sample {
  TempDir dir;
  Sample() { writePartsTable(dir.file("parts.dbf"), dir.file("parts.ndx")); }
  // The text always goes to jobs.txt, so a test that passes its own args must still name that file
  // as its script.
  RunResult script(const std::string& text, const std::vector<std::string>& args = {"-Sjobs.txt", "-Oreport.txt"},
                   const Env& env = {}) {
    writeFile(dir.file("jobs.txt"), text);
    return runTool(dir.path(), args, env);
  }
  std::string report() const { return readTextFile(dir.file("report.txt")); }
  // Counts rows flagged as deleted too, since readTable returns them with a flag. A count of 0
  // after -TD therefore means the row is gone, not merely marked.
  size_t rows(const char* table) const { return readTable(dir.file(table)).size(); }
};

TEST(toolScript, RunsEveryLineSilently) {
  Sample s;
  RunResult r = s.script("-INIT\n-TA parts.dbf parts\n-IA parts.ndx parts\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(s.report(), "");
  EXPECT_EQ(s.rows("SQLTABLE.DBF"), 1u);
  EXPECT_EQ(s.rows("SQLCOLMN.DBF"), 4u);
  EXPECT_EQ(s.rows("SQLINDEX.DBF"), 1u);
}

TEST(toolScript, ReportFileAndScriptOptionsInEitherOrder) {
  // One word of each pair is recognised by its option letter, in either case and after '-' or '/'.
  // The other then serves as the remaining file name with its first two characters dropped,
  // whatever they are: "xxreport.txt" gives report.txt and "--jobs.txt" gives jobs.txt.
  for (const auto& args : std::vector<std::vector<std::string>>{{"-Sjobs.txt", "-Oreport.txt"},
                                                                {"-Oreport.txt", "-Sjobs.txt"},
                                                                {"-sjobs.txt", "xxreport.txt"},
                                                                {"/oreport.txt", "--jobs.txt"}}) {
    Sample s;
    // The report is compared as a whole below, so these old contents must be replaced, not
    // appended to.
    writeFile(s.dir.file("report.txt"), "old contents\n");
    RunResult r = s.script("-INIT\n-INIT\n", args);
    EXPECT_EQ(r.status, 0) << args[0];
    EXPECT_EQ(r.out, "") << args[0];
    // INIT always yields 0, so the script goes on after its report.
    EXPECT_EQ(s.report(), initReport(2017, "sqlindex")) << args[0];
  }
}

TEST(toolScript, WithoutAReportFileMessagesGoToStandardOutput) {
  Sample s;
  RunResult r = s.script("-INIT\n-INIT\n", {"-Sjobs.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, initReport(2017, "sqlindex"));
  EXPECT_FALSE(fileExists(s.dir.file("report.txt")));
}

TEST(toolScript, AFailingLineEndsTheScriptWithItsResultAndEcho) {
  Sample s;
  RunResult r = s.script("-INIT\n-TA parts.dbf parts\n-TD nothing\n-TD parts\n");
  EXPECT_EQ(r.status, 2);  // PUBLIC+PARTS is the next greater key
  EXPECT_EQ(r.out, "");    // no usage text for a failing line
  EXPECT_EQ(s.report(), errorReport(2028) + echo({"-TD", "NOTHING"}));
  EXPECT_EQ(s.rows("SQLTABLE.DBF"), 1u);  // the line after it did not run
}

TEST(toolScript, TdOfAnUnregisteredTableAfterTheLastKeyEndsWith3) {
  Sample s;
  // ZEBRA sorts after PARTS, the last key, so the search finds no greater key and the result is 3.
  // NOTHING, in the test above, sorts before PARTS and gives 2.
  RunResult r = s.script("-INIT\n-TA parts.dbf parts\n-TD zebra\n");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(s.report(), errorReport(2028) + echo({"-TD", "ZEBRA"}));
}

// The line carries its own line end, and echoed holds the words expected back in the report. The
// text in what also becomes the test name through caseName.
struct LineCase {
  const char* what;
  std::string line;
  std::vector<std::string> echoed;
};

class toolRefusedLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(toolRefusedLines, FailAsALineThatMatchesNoCommand) {
  const LineCase& c = GetParam();
  Sample s;
  // The -INIT creates the tables, so the row count can be read. The closing -TA would add a row if
  // the script went on past the refused line.
  RunResult r = s.script("-INIT\n" + c.line + "-TA parts.dbf parts\n");
  EXPECT_EQ(r.status, statusOf(kFailed)) << c.what;
  EXPECT_EQ(r.out, "") << c.what;
  // Only the echo is expected, with no numbered message before it. The words keep their case,
  // because no command took them and upper-cased a table name.
  EXPECT_EQ(s.report(), echo(c.echoed)) << c.what;
  EXPECT_EQ(s.rows("SQLTABLE.DBF"), 0u) << c.what;
}

// The NUL case gives its length, 11, because a string built from the bare literal would end at
// "-TD pa" and lose the line end. The NUL then separates words as a blank does.
INSTANTIATE_TEST_SUITE_P(
    tool, toolRefusedLines,
    ::testing::Values(LineCase{"script option", "-Sother.txt\n", {"-Sother.txt"}},
                      LineCase{"report option", "-Oother.txt x\n", {"-Oother.txt", "x"}},
                      LineCase{"unknown word", "-XX a b\n", {"-XX", "a", "b"}},
                      LineCase{"four words", "-TD parts extra words\n", {"-TD", "parts", "extra", "words"}},
                      LineCase{"an empty line", "\n", {}}, LineCase{"a line of blanks", " \t \n", {}},
                      LineCase{"a percent sign", "-%s%n\n", {"-%s%n"}},
                      LineCase{"a NUL byte", std::string("-TD pa\0rts\n", 11), {"-TD", "pa", "rts"}}),
    [](const ::testing::TestParamInfo<LineCase>& i) { return caseName(i.param.what); });

TEST(toolScript, AnOverlongLineIsRefusedWholeNotRunInPieces) {
  Sample s;
  // The tail after 1999 characters would read as a command of its own.
  std::string line = "-XX" + std::string(1996, ' ') + "-INIT\n";
  RunResult r = s.script(line + "-INIT\n");
  EXPECT_EQ(r.status, statusOf(kFailed));
  EXPECT_EQ(s.report(), echo({"-XX"}));
  // -INIT creates this file, so its absence shows that neither the tail of the long line nor the
  // line after it ran.
  EXPECT_FALSE(fileExists(s.dir.file("SQLINDEX.DBF")));
}

TEST(toolScript, LinesInAnyCaseWithBlanksTabsAndCrLf) {
  Sample s;
  RunResult r = s.script(" \t-init \r\n\t/ta\tparts.dbf   parts  \r\n  -ia parts.ndx PARTS\t\r\n-TD Parts");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(s.report(), "");
  // The last line has no line end and must still run. Its -TD removes the table row but leaves the
  // index row.
  EXPECT_EQ(s.rows("SQLTABLE.DBF"), 0u);
  EXPECT_EQ(s.rows("SQLINDEX.DBF"), 1u);
}

TEST(toolScript, APercentSignInANameIsPrintedUnchanged) {
  Sample s;
  RunResult r = s.script("-INIT\n-IA parts.ndx 50%s%d\n");
  EXPECT_EQ(r.status, statusOf(kFailed));
  // The table name is upper-cased before it is reported, hence %S%D. Used as a format string, it
  // would ask for arguments that nobody passed.
  EXPECT_EQ(s.report(), formattedReport(2027, "50%S%D") + echo({"-IA", "parts.ndx", "50%S%D"}));
}

TEST(toolScript, AReportFileThatCannotBeOpenedFailsBeforeAnyLine) {
  Sample s;
  RunResult r = s.script("-INIT\n", {"-Sjobs.txt", "-Ono/such/dir/report.txt"});
  EXPECT_EQ(r.status, statusOf(kFailed));
  // Here the usage text does appear, unlike after a failing script line, because the command line
  // itself is refused.
  EXPECT_EQ(r.out, usageStdout() + usageReport({"-Sjobs.txt", "-Ono/such/dir/report.txt"}));
  EXPECT_FALSE(fileExists(s.dir.file("SQLINDEX.DBF")));
}

TEST(toolScript, AWindowsStyleLayoutWorksUnchanged) {
  // Upper-case file names, backslash paths, CR LF lines.
  for (bool keep : {false, true}) {
    TempDir d;
    plat::makeDirectory(d.file("SUB").c_str());
    writePartsTable(d.file("PARTS.DBF"), d.file("SUB/PARTS.NDX"));
    writePartsTable(d.file("SUB/STOCK.DBF"));
    writeFile(d.file("JOBS.TXT"),
              "-INIT\r\n-TA PARTS.DBF parts\r\n-TA SUB\\STOCK.DBF stock\r\n-IA SUB\\PARTS.NDX parts\r\n");
    // The off case passes nullptr, not "", because an empty value also turns path keeping on.
    Env env = {{"CV_XBDDPATH", keep ? "1" : nullptr}};
    RunResult r = runTool(d.path(), {"-Sjobs.txt", "-OREPORT.TXT"}, env);
    EXPECT_EQ(r.status, 0) << keep;
    EXPECT_EQ(readTextFile(d.file("REPORT.TXT")), "") << keep;
    auto tables = readTable(d.file("SQLTABLE.DBF"));
    ASSERT_EQ(tables.size(), 2u) << keep;
    // With path keeping the name is stored as given; without it, both the directory and the
    // extension are dropped. The index NAME below keeps its path either way.
    EXPECT_EQ(tables[1].values["FILENAME"], keep ? "SUB\\STOCK.DBF" : "STOCK");
    auto indexes = readTable(d.file("SQLINDEX.DBF"));
    ASSERT_EQ(indexes.size(), 1u) << keep;
    EXPECT_EQ(indexes[0].values["NAME"], "SUB\\PARTS.NDX");
    EXPECT_EQ(indexes[0].values["EXPR"], "PARTNO");
    // The same dictionary is read by a later run through lower-case names.
    writeFile(d.file("jobs2.txt"), "-id sub\\parts.ndx parts\n-td stock\n");
    EXPECT_EQ(runTool(d.path(), {"-Sjobs2.txt"}, env).status, 0) << keep;
    // Only stock was unregistered, so the row for parts remains.
    EXPECT_EQ(readTable(d.file("SQLTABLE.DBF")).size(), 1u);
    EXPECT_TRUE(readTable(d.file("SQLINDEX.DBF")).empty());
  }
}

#ifndef _WIN32
TEST(toolScript, PathKeepingIsOnForAnEmptyValue) {
  Sample s;
  RunResult r = s.script("-INIT\n-TA parts.dbf parts\n-TA parts.dbf parts\n", {"-Sjobs.txt"}, {{"CV_XBDDPATH", ""}});
  EXPECT_EQ(r.status, 0);
  // With path keeping on, the second identical -TA adds another row. Without the variable, a
  // repeated registration is refused with message 2013.
  EXPECT_EQ(s.rows("SQLTABLE.DBF"), 2u);
}

TEST(toolScript, ALongCurrentDirectoryLeavesTheDictionaryRelative) {
  TempDir d;
  std::string deep = d.path();
  // Each level adds 16 characters, a separator and 15 letters, so a start of 20 reaches 132 after
  // seven levels. Levels are made one by one because each needs its parent.
  while (deep.size() <= 130) {
    deep = joinPath(deep, "directory-level");
    ASSERT_EQ(plat::makeDirectory(deep.c_str()), 0);
  }
  writePartsTable(joinPath(deep, "parts.dbf"), joinPath(deep, "parts.ndx"));
  writeFile(joinPath(deep, "jobs.txt"), "-INIT\n-TA parts.dbf parts\n-IA parts.ndx parts\n");
  RunResult r = runTool(deep, {"-Sjobs.txt"}, {{"CV_XBDDPATH", "1"}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  auto tables = readTable(joinPath(deep, "SQLTABLE.DBF"));
  ASSERT_EQ(tables.size(), 1u);
  // No directory is stored although CV_XBDDPATH is set.
  EXPECT_EQ(tables[0].values["FILENAME"], "parts");
  auto indexes = readTable(joinPath(deep, "SQLINDEX.DBF"));
  ASSERT_EQ(indexes.size(), 1u);
  EXPECT_EQ(indexes[0].values["FILENAME"], "PARTS.ndx");
}

TEST(toolStartup, AProgramFoundThroughALinkFindsItsResourceFile) {
  TempDir d;
  const std::string link = d.file("linked-tabcatlg");
  // Only the link is in this directory, so the program must look for its resource file where the
  // link leads. The quotes keep a path with blanks as one shell word.
  ASSERT_EQ(std::system(("ln -s '" + toolPath() + "' '" + link + "'").c_str()), 0);
  RunResult r = run(link, d.path(), {"-INIT"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(fileExists(d.file("SQLINDEX.DBF")));
}
#endif

}  // namespace
