// The reason lines of tabcatlg: a failure whose message says less than the
// program knows adds one line "tabcatlg: FILE: what is wrong" on standard
// error, while standard output and the report stay as they were.  Also the
// option forms with the file name in the next word, and a script saved with
// a byte order mark.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "inprocess.h"
#include "platform/platform.h"
#include "tool_harness.h"
#include "xbase/xbase.h"

using namespace tooltest;

namespace {

// The tool's return value when it refuses a command or a script. An in-process run is compared
// with it directly; a run as a separate process goes through statusOf first, because a POSIX exit
// status carries only eight bits and 32768 does not fit.
constexpr int32_t kFailed = 32768;

// Bytes of a file with `at`.. replaced.
void patch(const std::string& path, size_t at, const std::string& bytes) {
  // Reads the whole file, replaces bytes in memory and writes it back, so the length stays the
  // same and the damage is the changed bytes alone.
  std::string content = readFile(path);
  // A patch reaching past the end would make the file longer and test something else. ASSERT
  // returns from this function only: the file is then left as it was and the caller goes on.
  ASSERT_LE(at + bytes.size(), content.size()) << path;
  content.replace(at, bytes.size(), bytes);
  ASSERT_TRUE(writeFile(path, content));
}

// Keeps the first `length` bytes. A length beyond the end keeps the whole file, since substr stops
// there.
void cut(const std::string& path, size_t length) { ASSERT_TRUE(writeFile(path, readFile(path).substr(0, length))); }

// A group file in binary form listing the given tag names.
std::string groupFile(const std::vector<std::string>& tags) {
  // The layout is a four-byte little-endian count, then for each tag a four-byte length and its
  // characters without a terminator. {"OWNTB"} gives 01 00 00 00, 05 00 00 00 and the five
  // letters, 13 bytes. Only the low byte of each number is filled in, so the count and the lengths
  // must stay below 256.
  std::string g(4, '\0');
  g[0] = static_cast<char>(tags.size());
  for (const auto& t : tags) g += std::string(1, static_cast<char>(t.size())) + std::string(3, '\0') + t;
  return g;
}

// ---- the dictionary ----------------------------------------------------------------

const std::vector<std::string> kTd = {"-TD", "parts"};
const std::vector<std::string> kIa = {"-IA", "parts.ndx", "parts"};

// Damage done to one file of the dictionary.
using Damage = std::function<void(const std::string& dir)>;
// Like the three makers below, this returns a closure that runs only when the test has its own
// directory. The closure holds a copy of the pointer `file`, not of the characters, so pass string
// literals: the cases are built long before they run.
Damage removing(const char* file) {
  return [=](const std::string& dir) { ASSERT_EQ(plat::remove(joinPath(dir, file).c_str()), 0); };
}
Damage cutting(const char* file, size_t length) {
  return [=](const std::string& dir) { cut(joinPath(dir, file), length); };
}
// The bytes are captured as a std::string by value, so they may contain zeros as long as the
// caller gives their length explicitly.
Damage patching(const char* file, size_t at, const std::string& bytes) {
  return [=](const std::string& dir) { patch(joinPath(dir, file), at, bytes); };
}
// Replaces the whole content, where patching keeps the rest of the file.
Damage writing(const char* file, const std::string& bytes) {
  return [=](const std::string& dir) { ASSERT_TRUE(writeFile(joinPath(dir, file), bytes)); };
}

// One kind of damage and everything the tool is expected to print for it. The members are filled
// by position in the list below, so a new one needs a value in each case.
struct DictionaryCase {
  const char* what;
  Damage damage;  // done to the registered dictionary
  std::vector<std::string> args;
  std::string message;  // the report before the usage text
  // Given apart from args because the table name may come back changed: the cases reporting 2016
  // and 2019 show PARTS, while the others show the word as typed.
  std::vector<std::string> echoed;
  std::string file, problem;  // the reason line
};

class toolDictionaryReasons : public ::testing::TestWithParam<DictionaryCase> {};

// Damages a fresh dictionary, runs one command on it and checks both streams in full, so that an
// extra line on either fails the test as surely as a missing one.
TEST_P(toolDictionaryReasons, NameTheFileAndWhatIsWrongAndChangeNothing) {
  const DictionaryCase& c = GetParam();
  Registered d;
  c.damage(d.dir.path());
  // Taken after the damage and before the run, so the comparison at the end shows only what the
  // failed command itself wrote, which must be nothing.
  const Snapshot before = snapshot(d.dir.path());
  RunResult r = runTool(d.dir.path(), c.args);
  EXPECT_EQ(r.status, statusOf(kFailed));
  EXPECT_EQ(r.out, c.message + usageStdout() + usageReport(c.echoed));
  EXPECT_EQ(r.err, d.reason(c.file, c.problem));
  EXPECT_EQ(difference(before, snapshot(d.dir.path())), "");
}

// Each case stops the command at a different check. A root of 63 00 00 00 is page 99 in
// little-endian order, beyond the end of the small index. The group file 03 00 00 00 promises
// three entries and ends before the first. The strings with zero bytes carry their length, as a
// plain literal would end at the first zero.
INSTANTIATE_TEST_SUITE_P(
    tool, toolDictionaryReasons,
    ::testing::Values(
        DictionaryCase{"missing data file", removing("SQLTABLE.DBF"), kTd, errorReport(2014), kTd, "SQLTABLE.DBF",
                       "no such file"},
        DictionaryCase{"truncated data file", cutting("SQLCOLMN.DBF", 20), kTd, errorReport(2014), kTd, "SQLCOLMN.DBF",
                       "file shorter than the header"},
        DictionaryCase{"data file of another version", patching("SQLTABLE.DBF", 0, "\x07"), kIa, errorReport(2026), kIa,
                       "SQLTABLE.DBF", "unknown version byte 0x07: not a dBASE data file"},
        DictionaryCase{"index file cut short", cutting("CRTB.NDX", 100), kTd, errorReport(2014), kTd, "CRTB.NDX",
                       "index file shorter than two pages"},
        DictionaryCase{"index root outside the file", patching("CCRTB.NDX", 0, std::string("\x63\0\0\0", 4)), kTd,
                       errorReport(2014), kTd, "CCRTB.NDX", "root page outside the file"},
        DictionaryCase{"missing index file",
                       removing("OWNTB.NDX"),
                       kIa,
                       errorReport(2016),
                       {"-IA", "parts.ndx", "PARTS"},
                       "OWNTB.NDX",
                       "no such file"},
        DictionaryCase{"group file cut inside an entry", writing("SQLTABLE.CGP", std::string("\x03\0\0\0", 4)), kTd,
                       errorReport(2014), kTd, "SQLTABLE.CGP", "group file ends inside an entry"},
        DictionaryCase{"group file lacking an index", writing("SQLTABLE.CGP", groupFile({"TABLE", "CREATOR"})), kTd,
                       formattedReport(2030, "SQLTABLE.CGP"), kTd, "SQLTABLE.CGP", "lists no index CRTB"},
        DictionaryCase{"sqlindex group file without OWNTBNM",
                       writing("SQLINDEX.CGP", groupFile({"OWNTB"})),
                       {"-ID", "parts.ndx", "parts"},
                       errorReport(2019),
                       {"-ID", "parts.ndx", "PARTS"},
                       "SQLINDEX.CGP",
                       "lists no index OWNTBNM"}),
    [](const ::testing::TestParamInfo<DictionaryCase>& i) { return caseName(i.param.what); });

// A dictionary table that is locked by another run: the command waits for
// the lock as long as its engine is set to, then says so.  In the test
// process, so that the wait can be short (the program waits two minutes).
TEST(toolLockReasons, ALockHeldByAnotherRunIsNamedWithTheWait) {
  Registered d;
  InProcessTool tool;
  xb::CODE4 other;
  // This second engine keeps the table open, and so locked, until closeAll below. It must open
  // before the tool runs, or there would be nothing to wait for.
  ASSERT_NE(other.openTable(d.dir.file("SQLTABLE").c_str()), nullptr) << other.errorText();
  const Snapshot before = snapshot(d.dir.path());
  // The two times cover both ways the wait is worded: 150 stays in milliseconds, while 1000
  // becomes a whole second in the singular.
  const struct {
    int ms;
    const char* wait;
  } waits[] = {{150, "150 milliseconds"}, {1000, "1 second"}};
  for (const auto& w : waits) {
    tool.setLockTimeoutMs(w.ms);
    std::string report, reasons;
    EXPECT_EQ(tool.run(d.dir.path(), {"-TD", "parts"}, &report, &reasons), kFailed);
    EXPECT_EQ(report, errorReport(2014));
    EXPECT_EQ(reasons, d.reason("SQLTABLE.DBF", std::string("locked by another process; gave up after waiting ") +
                                                    w.wait + " for another run to release it"));
  }
  // Closing releases the lock, which the last run of this test depends on.
  other.closeAll();
  EXPECT_EQ(difference(before, snapshot(d.dir.path())), "");
  // Once the lock is free the same command runs, and has nothing to say.
  std::string report, reasons;
  EXPECT_EQ(tool.run(d.dir.path(), {"-TD", "parts"}, &report, &reasons), 0);
  EXPECT_EQ(report + reasons, "");
}

// ---- the user's data files -------------------------------------------------------------

struct DataFileCase {
  // Only the reason line differs between these cases; the message and the usage text are the same
  // for all of them and are written out in the test.
  const char* what;
  std::function<void(const std::string& path)> make;  // writes the data file
  std::string problem;
};

class toolDataFileReasons : public ::testing::TestWithParam<DataFileCase> {};

// Registers a bad user.dbf and expects message 2015 each time, with the cause on standard error
// alone. The table name comes back upper-cased as USER, the file name as typed.
TEST_P(toolDataFileReasons, KeepTheirMessageAndSayWhy) {
  const DataFileCase& c = GetParam();
  Registered d;
  c.make(d.dir.file("user.dbf"));
  const Snapshot before = snapshot(d.dir.path());
  RunResult r = runTool(d.dir.path(), {"-TA", "user.dbf", "user"});
  EXPECT_EQ(r.status, statusOf(kFailed));
  EXPECT_EQ(r.out, formattedReport(2015, "user.dbf") + usageStdout() + usageReport({"-TA", "user.dbf", "USER"}));
  EXPECT_EQ(r.err, d.reason("user.dbf", c.problem));
  EXPECT_EQ(difference(before, snapshot(d.dir.path())), "");
}

// Writes a well-formed table first and then changes byte 0, the version byte. Everything after it
// stays valid, so the refusal can only come from that byte.
void versioned(const std::string& path, const std::vector<FieldSpec>& fields, char version) {
  ASSERT_TRUE(writeDbf(path, fields, {}));
  patch(path, 0, std::string(1, version));
}

// The missing file case has a maker that does nothing, so the path stays absent. The directory
// case is compiled on systems other than Windows only.
INSTANTIATE_TEST_SUITE_P(
    tool, toolDataFileReasons,
    ::testing::Values(
        DataFileCase{"dBASE II table",
                     [](const std::string& p) {
                       versioned(p, {{"ID", 'C', 4, 0}}, '\x02');
                     },
                     "a dBASE II table (version byte 0x02), whose header is laid out otherwise: save it as dBASE III "
                     "or dBASE IV"},
        DataFileCase{"level 7 table",
                     [](const std::string& p) {
                       versioned(p, {{"ID", 'C', 4, 0}}, '\x04');
                     },
                     "a dBASE level 7 table (version byte 0x04, 48-byte field descriptors), which is not read here: "
                     "save it as dBASE III or dBASE IV"},
        DataFileCase{"unknown version",
                     [](const std::string& p) {
                       versioned(p, {{"ID", 'C', 4, 0}}, '\x01');
                     },
                     "unknown version byte 0x01: not a dBASE data file"},
        DataFileCase{"field without a name",
                     [](const std::string& p) {
                       // The message counts fields from 1, so the one after ID is field 2.
                       writeDbf(p, {{"ID", 'C', 4, 0}, {"", 'N', 4, 0}}, {});
                     },
                     "field 2 has no name"},
        DataFileCase{"truncated file",
                     [](const std::string& p) {
                       writeDbf(p, {{"ID", 'C', 4, 0}}, {{"a"}, {"b"}, {"c"}});
                       // A record takes 5 bytes, the deletion flag and 4 characters. Taking off 6
                       // therefore reaches into the third record even if an end-of-file byte
                       // follows it, while the header still promises 3.
                       cut(p, readFile(p).size() - 6);
                     },
                     "the file ends before its 3 records (cut short?)"},
        DataFileCase{"missing file", [](const std::string&) {}, "no such file"}
#ifndef _WIN32
        ,
        DataFileCase{"directory", [](const std::string& p) { plat::makeDirectory(p.c_str()); }, "not a regular file"}
#endif
        ),
    [](const ::testing::TestParamInfo<DataFileCase>& i) { return caseName(i.param.what); });

// Tries four index files that cannot serve the table parts. All get message 2021, so only the
// reason line tells them apart.
TEST(toolDataFileReasons, IndexRegistrationSaysWhyTheIndexDoesNotFit) {
  Registered d;
  // Pairs of key and record number, in ascending key order as an index holds them, not in record
  // order: P-050 belongs to record 2.
  const std::vector<std::pair<std::string, uint32_t>> keys = {{"P-050", 2}, {"P-100", 1}, {"P-200", 3}};
  // Each file has one thing wrong: an expression naming no field of the table, a key length of 10
  // instead of 8, or no keys at all.
  writeNdx(d.dir.file("other.ndx"), "NOSUCH", 8, keys);
  writeNdx(d.dir.file("wrong.ndx"), "PARTNO", 10, keys);
  writeNdx(d.dir.file("empty.ndx"), "PARTNO", 8, {});
  // The file as it lies on disk, where the system tells another case from
  // the name the command opens (upper-cased); a missing one by that name.
  const struct {
    const char* index;
    const char* file;
    std::string problem;
    bool more;  // the expression compiler's own words follow
  } cases[] = {
      {"missing.ndx", "MISSING.NDX", "no such file", false},
      {"other.ndx", "other.ndx", "its key expression NOSUCH does not fit the table: ", true},
      {"wrong.ndx", "wrong.ndx", "its key type or length differs from its expression PARTNO on the table", false},
      {"empty.ndx", "empty.ndx", "no keys for a table of 3 rows", false}};
  for (const auto& c : cases) {
    RunResult r = runTool(d.dir.path(), {"-IA", c.index, "parts"});
    std::string upper = c.index;
    // Upper-cases the string in place through its buffer; the length does not change. Both the
    // message and the echoed words use this form, whichever name the reason line shows.
    plat::strupr(upper.data());
    EXPECT_EQ(r.out, formattedReport(2021, upper) + usageStdout() + usageReport({"-IA", upper, "PARTS"}));
#ifdef _WIN32
    const std::string expected = d.reason(upper, c.problem);
#else
    const std::string expected = d.reason(c.file, c.problem);
#endif
    if (c.more) {
      // Drops the line feed that ends the expected line, because the compiler's words come before
      // it. The size check then makes sure that something does follow the colon.
      const std::string lead = expected.substr(0, expected.size() - 1);
      EXPECT_EQ(r.err.substr(0, lead.size()), lead) << c.index;
      EXPECT_GT(r.err.size(), expected.size()) << c.index;
    } else {
      EXPECT_EQ(r.err, expected) << c.index;
    }
  }
  // None of the four refused commands may leave a row behind.
  EXPECT_TRUE(readTable(d.dir.file("SQLINDEX.DBF")).empty());
}

// ---- start-up, options and scripts ---------------------------------------------------

TEST(toolStartupReasons, AMissingOrDamagedResourceFileIsNamedWithItsFullPath) {
  // Runs a copy of the program from an empty directory, where no resource file lies beside it,
  // first without one and then with one that is not valid.
  TempDir d;
  // Takes the file name off the full path: the directory's length plus one for the separator.
  const std::string program = toolPath().substr(binDir().size() + 1);
  const std::string copy = d.file(program);
  ASSERT_TRUE(writeFile(copy, readFile(toolPath())));
#ifndef _WIN32
  // The copy is written as plain data and needs execute permission before it can be started.
  ASSERT_EQ(std::system(("chmod +x '" + copy + "'").c_str()), 0);
#endif
  // Cuts the name at its first dot, so tabcatlg.exe gives tabcatlg.rsc. A name without a dot is
  // kept whole, because find then returns npos.
  const std::string rsc = d.file(program.substr(0, program.find('.')) + ".rsc");
  RunResult missing = run(copy, d.path(), {"-INIT"}, {{"CV_RSRCPATH", nullptr}});
  EXPECT_EQ(missing.status, statusOf(-1));
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err,
            "tabcatlg: " + rsc + ": no such file (the program's messages are read from it, beside the program)\n");
  ASSERT_TRUE(writeFile(rsc, "not a resource file"));
  RunResult damaged = run(copy, d.path(), {"-INIT"}, {{"CV_RSRCPATH", nullptr}});
  EXPECT_EQ(damaged.status, statusOf(-1));
  EXPECT_EQ(damaged.out, "");
  const std::string lead =
      "tabcatlg: " + rsc + ": cannot be read as the program's resource file (resource manager status -";
  EXPECT_EQ(damaged.err.substr(0, lead.size()), lead) << damaged.err;
  EXPECT_TRUE(onlyReasonLines(damaged.err)) << damaged.err;
  // Only the program and the file written above may be there: -INIT must not have made a
  // dictionary without its messages.
  const std::vector<std::string> files{program, program.substr(0, program.find('.')) + ".rsc"};
  EXPECT_EQ(listDirectory(d.path()), files);
}

// The script of these tests: the dictionary is made, then a table that is
// not registered fails the second line (2028, status 3).
const char* const kJobs = "-INIT\n-TD nothing\n";

// A command line and its outcome. `report` has three meanings, so null and the empty string must
// not be confused.
struct OptionCase {
  const char* what;
  std::vector<std::string> args;
  const char* report;  // where the messages go: null = standard output, "" = refused
};

class toolScriptOptions : public ::testing::TestWithParam<OptionCase> {};

TEST_P(toolScriptOptions, TakeTheFileNameFromTheWordOrTheNextWord) {
  const OptionCase& c = GetParam();
  TempDir d;
  writeFile(d.file("jobs.txt"), kJobs);
  RunResult r = runTool(d.path(), c.args);
  // What the script's second line produces: the message for an unregistered table, then the
  // command's words with the name upper-cased.
  const std::string messages = errorReport(2028) + echo({"-TD", "NOTHING"});
  // The null test has to come first, as the second half reads the character behind the pointer.
  if (c.report && !*c.report) {
    EXPECT_EQ(r.status, statusOf(kFailed));
    EXPECT_EQ(r.out, usageStdout() + usageReport(c.args));
    EXPECT_EQ(listDirectory(d.path()), std::vector<std::string>{"jobs.txt"});  // nothing ran, nothing made
    return;
  }
  // Status 3 comes from the failing -TD line. The table file shows that -INIT on the line before
  // really ran, so the script was found and read.
  EXPECT_EQ(r.status, 3);
  EXPECT_TRUE(fileExists(d.file("SQLTABLE.DBF")));
  EXPECT_EQ(r.err, "");
  // With a report file the messages move there entirely and standard output stays empty.
  if (!c.report) {
    EXPECT_EQ(r.out, messages);
  } else {
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(readTextFile(d.file(c.report)), messages);
  }
}

// The second option's first two characters are not checked when the name is joined, so
// xxreport.txt writes report.txt, yet a separate xx followed by a word is refused. -Sj already
// names a script, j, so the next word is not taken as its name and the two are not put together to
// jobs.txt.
INSTANTIATE_TEST_SUITE_P(
    tool, toolScriptOptions,
    ::testing::Values(
        OptionCase{"spaced script", {"-S", "jobs.txt"}, nullptr},
        OptionCase{"spaced script in lower case", {"/s", "jobs.txt"}, nullptr},
        OptionCase{"spaced script and report", {"-S", "jobs.txt", "-O", "report.txt"}, "report.txt"},
        OptionCase{"spaced report then joined script", {"-O", "report.txt", "-Sjobs.txt"}, "report.txt"},
        OptionCase{"spaced report then spaced script", {"-o", "report.txt", "-s", "jobs.txt"}, "report.txt"},
        OptionCase{"joined script then spaced report", {"-Sjobs.txt", "-O", "report.txt"}, "report.txt"},
        OptionCase{"joined script and report", {"-Sjobs.txt", "-Oreport.txt"}, "report.txt"},
        OptionCase{"second option read unseen", {"-Sjobs.txt", "xxreport.txt"}, "report.txt"},
        OptionCase{"spaced script, second option read unseen", {"-S", "jobs.txt", "xxreport.txt"}, "report.txt"},
        OptionCase{"a word left over", {"-Sjobs.txt", "-Oreport.txt", "extra"}, ""},
        OptionCase{"a word left over after spaced options", {"-S", "jobs.txt", "-O", "report.txt", "x"}, ""},
        OptionCase{"spaced report alone", {"-O", "report.txt"}, ""},
        OptionCase{"report option naming no file", {"-S", "jobs.txt", "-O"}, ""},
        OptionCase{"two words that are no option", {"-S", "jobs.txt", "xx", "report.txt"}, ""},
        OptionCase{"a three letter option is joined", {"-Sj", "obs.txt"}, ""}),
    [](const ::testing::TestParamInfo<OptionCase>& i) { return caseName(i.param.what); });

// Each case fails before or while the script is read, and the whole text on standard error is
// compared, file name and line number included.
TEST(toolScriptReasons, ScriptsThatCannotRunSayWhy) {
  TempDir d;
  writeFile(d.file("bad.txt"), "-INIT\n-XYZ parts\n");
  writeFile(d.file("long.txt"), "-INIT\n" + std::string(2100, 'x') + "\n");
  writeFile(d.file("rep.txt"), "keep me\n");
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"-S", "none.txt"}, "tabcatlg: none.txt: cannot be read as a script: no such file\n"},
      {{"-S"}, "tabcatlg: the script option names no script file\n"},
      {{"-S", "bad.txt", "-O", "bad.txt"},
       "tabcatlg: bad.txt: is the script itself; it cannot be the report as well\n"},
#ifndef _WIN32
      {{"-S", "bad.txt", "-O", "."}, "tabcatlg: .: cannot be made the report: is a directory\n"},
#endif
      {{"-S", "bad.txt"}, "tabcatlg: bad.txt: line 2 names no command (-INIT, -TA, -TD, -IA or -ID)\n"},
      {{"-S", "long.txt"}, "tabcatlg: long.txt: line 2 is too long (1999 characters at most, line feed included)\n"},
  };
  for (const auto& c : cases) {
    RunResult r = runTool(d.path(), c.args);
    EXPECT_EQ(r.status, statusOf(kFailed)) << c.args.back();
    EXPECT_EQ(r.err, c.err) << c.args.back();
  }
  EXPECT_EQ(readFile(d.file("rep.txt")), "keep me\n");
}

TEST(toolScriptReasons, AByteOrderMarkBeforeTheFirstLineIsSkipped) {
  TempDir d;
  writePartsTable(d.file("parts.dbf"), d.file("parts.ndx"));
  // A hex escape takes in all hex digits that follow it; the minus sign ends the last one here, so
  // the mark is exactly three bytes.
  writeFile(d.file("jobs.txt"), "\xEF\xBB\xBF-INIT\n-TA parts.dbf parts\n-IA parts.ndx parts\n");
  RunResult r = runTool(d.path(), {"-S", "jobs.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out + r.err, "");
  // One index row proves that all three lines ran, since -IA needs both the dictionary from -INIT
  // and the table from -TA.
  EXPECT_EQ(readTable(d.file("SQLINDEX.DBF")).size(), 1u);
  // Only there: one before a later line is part of its command word.
  writeFile(d.file("later.txt"), "-TD parts\n\xEF\xBB\xBF-TA parts.dbf parts\n");
  RunResult later = runTool(d.path(), {"-Slater.txt"});
  EXPECT_EQ(later.status, statusOf(kFailed));
  // The three bytes come back as part of the first word, and the words are echoed as typed, with
  // parts still in lower case.
  EXPECT_EQ(later.out, echo({"\xEF\xBB\xBF-TA", "parts.dbf", "parts"}));
  // The first line removed the registration and the second was not carried out, so no table row
  // remains.
  EXPECT_TRUE(readTable(d.file("SQLTABLE.DBF")).empty());
}

}  // namespace
