// What people leave in a dictionary directory or type, rather than what
// disks do: journals planted by another user, reports named like the files
// they would destroy, links, devices and endless scripts, names that would
// be recorded as other names, indexes of other tables, the copies a stopped
// command left.  Each case checks that nothing changed where it must not,
// byte for byte, and what the user is told.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "inprocess.h"
#include "journal_bytes.h"
#include "platform/platform.h"
#include "tests/xbase/ndx_damages.h"
#include "tests/xbase/xbase_util.h"
#include "tool_harness.h"
#include "xbase/xbase.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>
#endif

using namespace tooltest;
using testcommon::journalBytes;
using testcommon::PlantedOp;
namespace fs = std::filesystem;

namespace {

constexpr int32_t kFailed = 32768;

// ---- reports ---------------------------------------------------------------------

const char* const kJobs = "-TA parts.dbf NEW\n";

struct ReportCase {
  const char* what;
  std::string report;                           // the -O name
  std::function<void(const Registered&)> make;  // puts the file there, when it is not a dictionary file
  std::string problem;                          // the reason line's text
};

class toolRefusedReports : public ::testing::TestWithParam<ReportCase> {};

// A report that would replace a dictionary file or a dBASE file is refused
// before any line runs, and every file stays as it was.
TEST_P(toolRefusedReports, AreRefusedBeforeAnythingRuns) {
  const ReportCase& c = GetParam();
  Registered d(true);
  writeFile(d.dir.file("jobs.txt"), kJobs);
  if (c.make) c.make(d);
  const Snapshot before = snapshot(d.dir.path());
  const std::vector<std::string> args = {"-S", "jobs.txt", "-O", c.report};
  RunResult r = runTool(d.dir.path(), args);
  EXPECT_EQ(r.status, statusOf(kFailed));
  EXPECT_EQ(r.out, usageStdout() + usageReport(args));
  EXPECT_EQ(r.err, "tabcatlg: " + c.report + ": " + c.problem + "\n");
  EXPECT_EQ(difference(before, snapshot(d.dir.path())), "");
}

std::vector<ReportCase> refusedReports() {
  std::vector<ReportCase> v;
  for (const char* f : kDictionaryFiles)
    v.push_back({f, f, nullptr, std::string("is the dictionary's ") + f + "; it cannot be the report"});
  v.push_back(
      {"the journal", "SQLTABLE.DBF.JNL", nullptr, "is the dictionary's SQLTABLE.DBF.JNL; it cannot be the report"});
  v.push_back(
      {"a new copy", "SQLCOLMN.DBF.NEW", nullptr, "is the dictionary's SQLCOLMN.DBF.NEW; it cannot be the report"});
  v.push_back({"a dictionary file in another case", "sqltable.dbf", nullptr,
               "is the dictionary's SQLTABLE.DBF; it cannot be the report"});
  auto copy = [](const char* from) {
    return [from](const Registered& d) { writeFile(d.dir.file("report.txt"), readFile(d.dir.file(from))); };
  };
  v.push_back({"an index renamed report.txt", "report.txt", copy("parts.ndx"),
               "holds a dBASE index file; a report never replaces one"});
  v.push_back({"a data file renamed report.txt", "report.txt", copy("parts.dbf"),
               "holds a dBASE data file; a report never replaces one"});
  v.push_back({"a group file renamed report.txt", "report.txt", copy("SQLTABLE.CGP"),
               "holds a group file of index files; a report never replaces one"});
  v.push_back({"a journal renamed report.txt", "report.txt",
               [](const Registered& d) {
                 writeFile(d.dir.file("report.txt"), journalBytes({testcommon::plantedWrite("SQLTABLE.DBF")}));
               },
               "holds a journal of the engine; a report never replaces one"});
#ifndef _WIN32
  v.push_back({"a link to another dictionary's table", "report.txt",
               [](const Registered& d) {
                 const std::string other = d.dir.file("other");
                 plat::makeDirectory(other.c_str());
                 writeFile(joinPath(other, "SQLCOLMN.DBF"), readFile(d.dir.file("SQLCOLMN.DBF")));
                 ASSERT_EQ(::symlink(joinPath(other, "SQLCOLMN.DBF").c_str(), d.dir.file("report.txt").c_str()), 0);
               },
               "holds a dBASE data file; a report never replaces one"});
#endif
  return v;
}

INSTANTIATE_TEST_SUITE_P(tool, toolRefusedReports, ::testing::ValuesIn(refusedReports()),
                         [](const ::testing::TestParamInfo<ReportCase>& i) { return caseName(i.param.what); });

// A report that is a device or standard output is written to as it is.
TEST(toolReports, DevicesAndStandardOutputAreWrittenWithoutEmptying) {
  TempDir d;
  writeFile(d.file("jobs.txt"), "-INIT\n-INIT\n");
#ifdef _WIN32
  const std::vector<std::string> devices = {"NUL"};
#else
  const std::vector<std::string> devices = {"/dev/null", "/dev/stdout"};
#endif
  for (const std::string& device : devices) {
    SCOPED_TRACE(device);
    RunResult r = runTool(d.path(), {"-S", "jobs.txt", "-O", device});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, device == "/dev/stdout" ? initReport(2017, "sqlindex") + initReport(2017, "sqlindex") : "");
  }
  // An ordinary report is still emptied first.
  writeFile(d.file("report.txt"), std::string(5000, 'x'));
  EXPECT_EQ(runTool(d.path(), {"-S", "jobs.txt", "-O", "report.txt"}).status, 0);
  EXPECT_EQ(readTextFile(d.file("report.txt")), initReport(2017, "sqlindex") + initReport(2017, "sqlindex"));
}

// ---- scripts ---------------------------------------------------------------------

TEST(toolScripts, ALineThatNeverEndsEndsTheRunOnceItIsTooLong) {
  TempDir d;
  writeFile(d.file("long.txt"), std::string(10 << 20, 'x'));
  RunResult r = runTool(d.path(), {"-S", "long.txt"});
  EXPECT_EQ(r.status, statusOf(kFailed));
  EXPECT_EQ(r.err, "tabcatlg: long.txt: line 1 is too long (1999 characters at most, line feed included)\n");
  EXPECT_EQ(listDirectory(d.path()), std::vector<std::string>{"long.txt"});
}

TEST(toolScripts, ADeviceIsNoScript) {
  TempDir d;
#ifdef _WIN32
  const std::vector<std::string> devices = {"NUL"};
#else
  const std::vector<std::string> devices = {"/dev/zero", "/dev/null"};
#endif
  for (const std::string& device : devices) {
    RunResult r = runTool(d.path(), {"-S", device});
    EXPECT_EQ(r.status, statusOf(kFailed)) << device;
    EXPECT_EQ(r.err, "tabcatlg: " + device + ": cannot be read as a script: it is neither a regular file nor a pipe\n");
  }
  EXPECT_TRUE(listDirectory(d.path()).empty());
}

#ifndef _WIN32
// A pipe that never ends: the program stops reading once the first line is
// too long, so the writer is stopped by the closed pipe after little more
// than a pipe's worth.
TEST(toolScripts, AnEndlessPipeIsReadOnlyUntilItsLineIsTooLong) {
  TempDir d;
  const std::string fifo = d.file("jobs.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ::signal(SIGPIPE, SIG_IGN);
  size_t written = 0;
  std::thread writer([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    const std::string block(65536, 'x');
    constexpr size_t kEnough = size_t{64} << 20;  // ends the test even when the program reads on
    while (written < kEnough) {
      const ssize_t n = ::write(fd, block.data(), block.size());
      if (n <= 0) break;
      written += static_cast<size_t>(n);
    }
    ::close(fd);
  });
  RunResult r = runTool(d.path(), {"-S", "jobs.fifo"});
  writer.join();
  ::signal(SIGPIPE, SIG_DFL);
  EXPECT_EQ(r.status, statusOf(kFailed));
  EXPECT_EQ(r.err, "tabcatlg: jobs.fifo: line 1 is too long (1999 characters at most, line feed included)\n");
  EXPECT_LT(written, size_t{4} << 20);
}

// A read of the script that fails ends the run as a failure at the line it
// was reading: nothing of that line runs, the lines before it stay done.
TEST(toolScripts, AFailedReadEndsTheRunAtItsLine) {
  InProcessTool tool;
  // The second read of the script starts at byte 4096, inside the name N240.
  const std::string pad(1999 - 6, ' ');
  const std::string script = "-INIT" + pad + "\n" + "-INIT" + pad + "\n" + "-INIT" + std::string(82 - 6, ' ') + "\n" +
                             "-TA parts.dbf N240\n-TA parts.dbf LAST\n";
  ASSERT_EQ(script.find("N240") + 2, 4096u);
  const struct {
    long failedRead;
    long line;
  } cases[] = {{0, 1}, {1, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failedRead);
    TempDir d;
    writePartsTable(d.file("parts.dbf"));
    writeFile(d.file("jobs.txt"), script);
    plat::injectFault(plat::Op::Read, c.failedRead, EIO, false, "jobs.txt");
    std::string out, err;
    const int status = tool.runScript(d.path(), "jobs.txt", &out, &err);
    plat::clearFaults();
    EXPECT_EQ(status, statusOf(kFailed));
    EXPECT_EQ(err, "tabcatlg: jobs.txt: line " + std::to_string(c.line) +
                       " cannot be read: input/output error; the run ends here\n");
    EXPECT_EQ(out.substr(out.size() - echo({}).size()), echo({}));
    // The lines before ran; none after, and nothing of the line cut short.
    EXPECT_EQ(fileExists(d.file("SQLTABLE.DBF")), c.line > 1);
    EXPECT_TRUE(readTable(d.file("SQLTABLE.DBF")).empty());
  }
}
#endif

// ---- names TA records ------------------------------------------------------------

struct NameCase {
  const char* argument;  // a data file of that name is there
  const char* recorded;  // what the dictionary would have recorded, or null: the extension
};

class toolUnrecordableNames : public ::testing::TestWithParam<NameCase> {};

// A name that, recorded, would find another file (or none) is refused with
// a reason that says what the name may not hold, and nothing is registered.
TEST_P(toolUnrecordableNames, AreRefusedAndRegisterNothing) {
  const NameCase& c = GetParam();
  TempDir d;
  ASSERT_EQ(runTool(d.path(), {"-INIT"}).status, 0);
  writePartsTable(d.file(c.argument));
  const Snapshot before = snapshot(d.path());
  const std::vector<std::string> args = {"-TA", c.argument, "p"};
  RunResult r = runTool(d.path(), args);
  EXPECT_EQ(r.status, statusOf(kFailed));
  EXPECT_EQ(r.out, formattedReport(2037, c.argument) + usageStdout() + usageReport({"-TA", c.argument, "P"}));
  const std::string expected =
      c.recorded
          ? std::string("the name would be recorded as \"") + c.recorded +
                "\", by which another file is found; a data file's name may not hold '.', ';', ':', '[' or "
                "']' before its extension"
          : "the dictionary records the name without its extension, by which the file is looked for as parts.DBF; "
            "only a data file named so (or without an extension) can be registered in the default mode";
  const std::string emptyName =
      "the name would be recorded as \"\", which finds no file; a data file's name may not be empty nor begin or end "
      "with a blank";
  EXPECT_EQ(r.err,
            std::string("tabcatlg: ") + c.argument + ": " + (c.recorded && !*c.recorded ? emptyName : expected) + "\n");
  EXPECT_EQ(difference(before, snapshot(d.path())), "");
}

INSTANTIATE_TEST_SUITE_P(tool, toolUnrecordableNames,
                         ::testing::Values(NameCase{"parts.2024.dbf", "parts.2024"}, NameCase{"a;b.dbf", "a"},
                                           NameCase{"[ab].dbf", ""}, NameCase{".dbf", ""},
#ifndef _WIN32
                                           NameCase{"x:y.dbf", "y"},
#endif
                                           NameCase{"good..dbf", "good."}, NameCase{"parts.xyz", nullptr}),
                         [](const ::testing::TestParamInfo<NameCase>& i) { return caseName(i.param.argument); });

TEST(toolRecordedNames, NamesThatFindTheirFileAgainAreRegistered) {
  TempDir d;
  ASSERT_EQ(runTool(d.path(), {"-INIT"}).status, 0);
  writePartsTable(d.file("Parts.DBF"), d.file("parts.ndx"));
  for (const char* argument : {"Parts.DBF", "Parts.dbf", "Parts"}) {
    SCOPED_TRACE(argument);
    ASSERT_EQ(runTool(d.path(), {"-TA", argument, "p"}).status, 0);
    // The recorded name finds the file again: the index registers.
    EXPECT_EQ(runTool(d.path(), {"-IA", "parts.ndx", "p"}).status, 0);
    ASSERT_EQ(runTool(d.path(), {"-ID", "parts.ndx", "p"}).status, 0);
    ASSERT_EQ(runTool(d.path(), {"-TD", "p"}).status, 0);
  }
}

// ---- stale copies -----------------------------------------------------------------

// Whatever command comes next discards the new files a command stopped
// before its commit point left, of all sixteen files.
TEST(toolStaleCopies, EveryCommandDiscardsThoseOfEveryDictionaryFile) {
  const std::vector<std::vector<std::string>> commands = {
      {"-TA", "parts.dbf", "NEW"},   {"-TD", "parts"}, {"-IA", "parts.ndx", "parts"},
      {"-ID", "parts.ndx", "parts"}, {"-INIT"},        {"-TD", "nothing"}};
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : std::string()));
    Registered d(true);
    if (args[0] == "-IA") {
      ASSERT_EQ(runTool(d.dir.path(), {"-ID", "parts.ndx", "parts"}).status, 0);
    }
    for (const char* f : kDictionaryFiles) writeFile(d.dir.file(std::string(f) + ".NEW"), "left by a stopped command");
    runTool(d.dir.path(), args);
    for (const std::string& f : listDirectory(d.dir.path())) {
      EXPECT_EQ(f.find(".NEW"), std::string::npos) << f;
    }
  }
}

// ---- foreign and damaged indexes --------------------------------------------------

// SMALL's files in a dictionary, registered as table SMALL, and the index
// file `index` written as damaged.ndx.
struct SmallRegistered {
  TempDir dir;
  InProcessTool tool;
  std::map<std::string, std::vector<uint8_t>> files = xbt::smallTableFiles();
  SmallRegistered() {
    EXPECT_EQ(tool.run(dir.path(), {"-INIT"}), 0);
    xbt::writeFile(dir.file("small.dbf"), files["SMALL.DBF"]);
    EXPECT_EQ(tool.run(dir.path(), {"-TA", "small.dbf", "small"}), 0);
  }
};

// IA checks an index against the table's rows before it registers it:
// every damaged copy the engine's damage tests make, and an index of
// another table with the same fields, is refused with 2021 and a reason
// naming the file, and sqlindex stays as it was.
TEST(toolForeignIndexes, AreRefusedAndRegisterNothing) {
  SmallRegistered d;
  std::vector<xbt::IndexDamage> damages = xbt::structureDamages();
  for (const xbt::IndexDamage& o : xbt::orderDamages()) damages.push_back(o);
  // Another table's index over the same fields: SMALL's BYNAME with the
  // record numbers of a table in another order.
  damages.push_back({"an index of another table with the same fields", "BYNAME.NDX", [](std::vector<uint8_t>& b) {
                       TempDir other;
                       xb::CODE4 cb;
                       xb::Table* t = cb.createTable(other.file("other").c_str(), xbt::kSmallFields, xbt::kSmallTags);
                       for (int i = 0; i < 60; ++i) xbt::appendSmall(*t, xbt::numbered("N", i), 1, true, "20200101");
                       cb.closeAll();
                       b = xbt::readFile(other.file("BYNAME.NDX"));
                     }});
  int refused = 0;
  for (const xbt::IndexDamage& damage : damages) {
    SCOPED_TRACE(damage.what);
    std::vector<uint8_t> bytes = d.files[damage.file];
    damage.change(bytes);
    xbt::writeFile(d.dir.file("damaged.ndx"), bytes);
    const Snapshot before = snapshot(d.dir.path());
    std::string report, reasons;
    EXPECT_EQ(d.tool.run(d.dir.path(), {"-IA", "damaged.ndx", "small"}, &report, &reasons), kFailed);
    EXPECT_EQ(report, formattedReport(2021, "DAMAGED.NDX"));
#ifdef _WIN32
    const std::string lead = "tabcatlg: " + d.dir.file("DAMAGED.NDX") + ": ";  // as opened: Windows keeps that case
#else
    const std::string lead = "tabcatlg: " + d.dir.file("damaged.ndx") + ": ";
#endif
    EXPECT_EQ(reasons.substr(0, lead.size()), lead) << reasons;
    EXPECT_NE(reasons.find(damage.message), std::string::npos) << reasons;
    EXPECT_EQ(difference(before, snapshot(d.dir.path())), "");
    refused += report == formattedReport(2021, "DAMAGED.NDX");
  }
  EXPECT_EQ(refused, static_cast<int>(damages.size()));
  // The sound index registers.
  xbt::writeFile(d.dir.file("byname.ndx"), d.files["BYNAME.NDX"]);
  EXPECT_EQ(d.tool.run(d.dir.path(), {"-IA", "byname.ndx", "small"}), 0);
}

// ---- what the disk says -------------------------------------------------------------

// A failing disk is told as what it is, naming the file and what was done
// to it; a lock is told only when another process holds one.
TEST(toolDiskReasons, AreTheSystemsReasonForTheCallThatFailed) {
  InProcessTool tool;
  tool.setLockTimeoutMs(60000);
  const struct {
    const char* what;
    std::vector<std::string> args;
    plat::Op op;
    int error;
    const char* path;
    std::string report;  // with the dictionary's path for %s
    std::string file, problem;
    bool changes;  // the command still goes through
  } cases[] = {
      {"a full disk while TD packs an index",
       {"-TD", "parts"},
       plat::Op::Write,
       ENOSPC,
       ".NDX.NEW",
       errorReport(2014),
       "CTABLE.NDX",
       "cannot write its new copy: no space left on the disk",
       false},
      {"a full disk while ID packs the rows",
       {"-ID", "parts.ndx", "parts"},
       plat::Op::Write,
       ENOSPC,
       "SQLINDEX.DBF.NEW",
       errorReport(2016),
       "SQLINDEX.DBF",
       "cannot write %D/SQLINDEX.DBF.NEW: no space left on the disk",
       false},
      {"a failed read of the rows",
       {"-TD", "parts"},
       plat::Op::Read,
       EIO,
       "SQLCOLMN.DBF",
       errorReport(2014),
       "SQLCOLMN.DBF",
       "cannot read its header: input/output error",
       false},
      {"room that cannot be reserved",
       {"-TA", "parts.dbf", "NEW"},
       plat::Op::Reserve,
       EIO,
       "",
       errorReport(2014),
       "SQLTABLE.DBF",
       "cannot reserve room for the changes of %D/SQLTABLE.DBF: input/output error",
       false},
      {"a journal that cannot be written",
       {"-TA", "parts.dbf", "NEW"},
       plat::Op::Write,
       EIO,
       ".JNL",
       errorReport(2014),
       "SQLTABLE.DBF",
       "cannot write %D/SQLTABLE.DBF.JNL: input/output error",
       false},
      {"a journal that cannot be synced",
       {"-TA", "parts.dbf", "NEW"},
       plat::Op::Sync,
       EIO,
       ".JNL",
       errorReport(2014),
       "SQLTABLE.DBF",
       "cannot sync %D/SQLTABLE.DBF.JNL: input/output error",
       false},
      {"an emptying that never happens",
       {"-TA", "parts.dbf", "NEW"},
       plat::Op::Truncate,
       EIO,
       ".JNL",
       "",
       "",
       "",
       true},
#ifndef _WIN32  // Windows matches names in any case itself: no directory is listed
      {"a directory that cannot be listed",
       {"-IA", "parts.ndx", "parts"},
       plat::Op::OpenDirectory,
       EIO,
       "",
       formatted(2015, "%D/parts"),
       "parts.DBF",
       "input/output error",
       false},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Registered d(true);
    if (c.args[0] == "-IA") {
      ASSERT_EQ(tool.run(d.dir.path(), {"-ID", "parts.ndx", "parts"}), 0);
    }
    // The data file under another case than the one FILENAME records.
    if (c.op == plat::Op::OpenDirectory) fs::rename(d.dir.file("parts.dbf"), d.dir.file("Parts.dbf"));
    const Snapshot before = snapshot(d.dir.path());
    auto withDir = [&](std::string text) {
      for (size_t at; (at = text.find("%D/")) != std::string::npos;) text.replace(at, 3, d.dir.path() + plat::kSep);
      return text;
    };
    plat::forgetDirectories();
    plat::injectFault(c.op, 0, c.error, true, c.path);
    std::string report, reasons;
    const int32_t rc = tool.run(d.dir.path(), c.args, &report, &reasons);
    plat::clearFaults();
    EXPECT_EQ(rc, c.changes ? 0 : kFailed);
    EXPECT_EQ(report, withDir(c.report));
    EXPECT_EQ(reasons, c.file.empty() ? "" : d.reason(c.file, withDir(c.problem)));
    if (!c.changes) {
      EXPECT_EQ(difference(before, snapshot(d.dir.path())), "");
    }
  }
}

// A dictionary file that cannot be opened while a journal is finished is no
// lock held by another process: the command fails at once, saying why.
TEST(toolDiskReasons, AFileThatCannotBeOpenedDuringReplayIsNoLock) {
  InProcessTool tool;
  tool.setLockTimeoutMs(60000);
  Registered d(true);
  writeFile(d.dir.file("SQLTABLE.DBF.JNL"), journalBytes({{'L', "SQLCOLMN.DBF", "", 0, ""}}));
  const Snapshot before = snapshot(d.dir.path());
  plat::injectFault(plat::Op::Open, 0, EMFILE, true, "SQLCOLMN.DBF");
  std::string report, reasons;
  EXPECT_EQ(tool.run(d.dir.path(), {"-TD", "parts"}, &report, &reasons), kFailed);
  plat::clearFaults();
  EXPECT_EQ(report, errorReport(2014));
  EXPECT_EQ(reasons,
            d.reason("SQLTABLE.DBF.JNL", "cannot open " + d.dir.file("SQLCOLMN.DBF") + ": too many open files"));
  EXPECT_EQ(difference(before, snapshot(d.dir.path())), "");
  // Once it opens, the journal is finished and the command runs.
  EXPECT_EQ(tool.run(d.dir.path(), {"-TD", "parts"}), 0);
  EXPECT_FALSE(fileExists(d.dir.file("SQLTABLE.DBF.JNL")));
}

// The program's messages cannot be read: the texts are empty, and a reason
// line says why, once.
TEST(toolDiskReasons, AMessageThatCannotBeReadIsTold) {
  InProcessTool tool;
  TempDir d;
  ASSERT_EQ(tool.run(d.path(), {"-INIT"}), 0);
  std::string warm;
  ASSERT_EQ(tool.run(d.path(), {"-TD", "nothing"}, &warm), 3);  // the heading is read once and kept
  const std::string copy = d.file("copy.rsc");
  ASSERT_TRUE(writeFile(copy, readFile(joinPath(binDir(), "tabcatlg.rsc"))));
  ASSERT_TRUE(tool.useResourceFile(copy));
  plat::injectFault(plat::Op::Read, 0, EIO, true, "copy.rsc");
  std::string report, reasons;
  EXPECT_EQ(tool.run(d.path(), {"-TD", "nothing"}, &report, &reasons), 3);
  plat::clearFaults();
  EXPECT_EQ(report, "\n" + message(2012) + " \n");
  EXPECT_EQ(reasons, "tabcatlg: " + copy + ": cannot read message 2028 from it (resource manager status -912); the " +
                         "texts it lacks are left empty\n");
  tool.useResourceFile("");
}

// ---- planted journals and links ---------------------------------------------------

// Left there by another user (where files have owners of that kind).
void ownedByNobody(const std::string& path) {
#ifndef _WIN32
  constexpr uid_t kNobody = 65534;
  ASSERT_EQ(::lchown(path.c_str(), kNobody, kNobody), 0) << path;
#else
  (void)path;
#endif
}

struct PlantCase {
  const char* what;
  std::function<std::vector<PlantedOp>(const std::string& victim)> ops;
  std::function<void(const Registered&, const std::string& victim)> make;  // files planted beside the journal
  const char* problem;                                                     // part of the reason
};

class toolPlantedJournals : public ::testing::TestWithParam<PlantCase> {};

// A shared dictionary directory where another user left a journal: the
// next command of anyone, tabdict's included, replays none of it, says so
// naming the journal, and leaves every file (and a link's target) as it was.
TEST_P(toolPlantedJournals, ReplayNothingOutsideTheDictionary) {
  const PlantCase& c = GetParam();
  Registered d(true);
  TempDir elsewhere;
  const std::string victim = elsewhere.file("victim.dat");
  writeFile(victim, "another user's file");
  fs::permissions(d.dir.path(), fs::perms::all);
  if (c.make) c.make(d, victim);
  const std::string journal = d.dir.file("SQLTABLE.DBF.JNL");
  writeFile(journal, journalBytes(c.ops(victim)));
  ownedByNobody(journal);
  const Snapshot before = snapshot(d.dir.path());
  const std::vector<std::string> td = {"-TD", "parts"};
  RunResult r = runTool(d.dir.path(), td);
  EXPECT_EQ(r.status, statusOf(kFailed));
  EXPECT_EQ(r.out, errorReport(2014) + usageStdout() + usageReport(td));
  const std::string lead = "tabcatlg: " + journal + ": ";
  EXPECT_EQ(r.err.substr(0, lead.size()), lead) << r.err;
  EXPECT_NE(r.err.find(c.problem), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  for (const char* command : {"check", "list"}) {
    RunResult t = run(tabdictPath(), d.dir.path(), {command});
    EXPECT_NE(t.status, 0) << command;
    // check names it among the problems it finds, list as why it cannot.
    const std::string told = t.out + t.err;
    EXPECT_NE(told.find("SQLTABLE.DBF.JNL: "), std::string::npos) << command << ": " << told;
    EXPECT_NE(told.find(c.problem), std::string::npos) << command << ": " << told;
  }
  EXPECT_EQ(difference(before, snapshot(d.dir.path())), "");
  EXPECT_EQ(readFile(victim), "another user's file");
}

PlantedOp op(char kind, const std::string& target, const std::string& source = "") {
  PlantedOp o = testcommon::plantedWrite(target, 40);
  o.kind = kind;
  o.source = source;
  return o;
}

const char* const kNotOurs = "which is not one of the files its commit may change; not replayed";

#ifndef _WIN32
void linkTo(const std::string& link, const std::string& target) {
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  ownedByNobody(link);
}

// Links, FIFOs and names of another case (the last are the same file on
// Windows, which finds files in any case).
std::vector<PlantCase> posixPlantCases() {
  return {
      PlantCase{"a link to another user's file",
                [](const std::string&) { return std::vector<PlantedOp>{op('W', "x.NDX")}; },
                [](const Registered& d, const std::string& v) { linkTo(d.dir.file("x.NDX"), v); }, kNotOurs},
      PlantCase{
          "a fifo beside it", [](const std::string&) { return std::vector<PlantedOp>{op('W', "pipe.NDX")}; },
          [](const Registered& d, const std::string&) { ASSERT_EQ(::mkfifo(d.dir.file("pipe.NDX").c_str(), 0666), 0); },
          kNotOurs},
      PlantCase{"a dictionary file in another case",
                [](const std::string&) { return std::vector<PlantedOp>{op('W', "sqlcolmn.dbf")}; }, nullptr, kNotOurs},
      PlantCase{"a dictionary file that is a link",
                [](const std::string&) { return std::vector<PlantedOp>{op('W', "OWNTB.NDX")}; },
                [](const Registered& d, const std::string& v) {
                  fs::remove(d.dir.file("OWNTB.NDX"));
                  linkTo(d.dir.file("OWNTB.NDX"), v);
                },
                "a symbolic link"},
      PlantCase{"a new copy that is a link",
                [](const std::string&) { return std::vector<PlantedOp>{op('R', "SQLCOLMN.DBF", "SQLCOLMN.DBF.NEW")}; },
                [](const Registered& d, const std::string& v) { linkTo(d.dir.file("SQLCOLMN.DBF.NEW"), v); },
                "a symbolic link"},
  };
}
#endif

std::vector<PlantCase> plantCases() {
  std::vector<PlantCase> v = {
      PlantCase{"the user's data file", [](const std::string&) { return std::vector<PlantedOp>{op('W', "parts.dbf")}; },
                nullptr, kNotOurs},
      PlantCase{"a name above the directory",
                [](const std::string&) { return std::vector<PlantedOp>{op('W', "../victim.dat")}; }, nullptr, kNotOurs},
      PlantCase{"an absolute path", [](const std::string& v) { return std::vector<PlantedOp>{op('W', v)}; }, nullptr,
                kNotOurs},
      PlantCase{"a lock of the user's data file",
                [](const std::string&) { return std::vector<PlantedOp>{op('L', "parts.dbf")}; }, nullptr, kNotOurs}};
#ifndef _WIN32
  for (PlantCase& c : posixPlantCases()) v.push_back(c);
#endif
  return v;
}

INSTANTIATE_TEST_SUITE_P(tool, toolPlantedJournals, ::testing::ValuesIn(plantCases()),
                         [](const ::testing::TestParamInfo<PlantCase>& i) { return caseName(i.param.what); });

// A symbolic link, where the system lets this process make one (Windows
// asks for a privilege).
bool madeLink(const std::string& target, const std::string& link) {
  std::error_code ec;
  fs::create_symlink(target, link, ec);
  return !ec;
}

// The dictionary's files linked to a shared copy: every command refuses the
// link (it would write through some and replace others), and a link counts
// as taken for INIT even when it names nothing.
TEST(toolDictionaryLinks, AreRefusedWithTheirReason) {
  const std::string linkText = plat::errorText(plat::kErrSymlink);
  using Commands = std::vector<std::vector<std::string>>;
  const Commands all = {
      {"-TA", "parts.dbf", "NEW"}, {"-TD", "parts"}, {"-IA", "parts.ndx", "parts"}, {"-ID", "parts.ndx", "parts"}};
  const struct {
    const char* what;
    std::vector<const char*> linked;
    const char* reported;  // the file the reason names
    Commands commands;     // those that open the linked files
  } cases[] = {{"every file", std::vector<const char*>(std::begin(kDictionaryFiles), std::end(kDictionaryFiles)),
                "SQLTABLE.DBF", all},
               {"one index", {"CCRTB.NDX"}, "CCRTB.NDX", {all[0], all[1]}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Registered d(true);
    TempDir shared;
    for (const char* f : c.linked) {
      fs::rename(d.dir.file(f), shared.file(f));
      if (!madeLink(shared.file(f), d.dir.file(f))) GTEST_SKIP() << "no symbolic links made here";
    }
    const Snapshot before = snapshot(d.dir.path()), sharedBefore = snapshot(shared.path());
    for (const auto& args : c.commands) {
      SCOPED_TRACE(args[0]);
      RunResult r = runTool(d.dir.path(), args);
      EXPECT_EQ(r.status, statusOf(kFailed));
      EXPECT_EQ(r.err, d.reason(c.reported, linkText));
    }
    EXPECT_EQ(difference(before, snapshot(d.dir.path())), "");
    EXPECT_EQ(difference(sharedBefore, snapshot(shared.path())), "");
    for (const char* f : c.linked) EXPECT_TRUE(fs::is_symlink(d.dir.file(f))) << f;
  }
  // INIT: a link to nothing is a taken name.
  TempDir empty;
  ASSERT_TRUE(madeLink(empty.file("nowhere.dbf"), empty.file("SQLTABLE.DBF")));
  RunResult init = runTool(empty.path(), {"-INIT"});
  EXPECT_EQ(init.status, 0);
  EXPECT_EQ(init.out, initReport(2018, "sqltable"));
  EXPECT_EQ(init.err, "tabcatlg: " + empty.file("SQLTABLE.DBF") + ": is in the way (INIT never replaces a file)\n");
  EXPECT_EQ(listDirectory(empty.path()), std::vector<std::string>{"SQLTABLE.DBF"});
  EXPECT_TRUE(fs::is_symlink(empty.file("SQLTABLE.DBF")));
}

// TA makes the table's row and its column rows from one open of the user's
// file: a file replaced between two opens would give a COLCOUNT that does
// not match the rows.  Any second open of it fails here, and TA still works.
TEST(toolUsersFiles, TAReadsTheUsersFileThroughOneOpen) {
  InProcessTool tool;
  TempDir d;
  ASSERT_EQ(tool.run(d.path(), {"-INIT"}), 0);
  writePartsTable(d.file("parts.dbf"));
  plat::injectFault(plat::Op::Open, 1, EIO, true, "parts.dbf");
  std::string report, reasons;
  const int32_t rc = tool.run(d.path(), {"-TA", "parts.dbf", "parts"}, &report, &reasons);
  plat::clearFaults();
  ASSERT_EQ(rc, 0) << report << reasons;
  const std::vector<Row> tables = readTable(d.file("SQLTABLE.DBF"));
  ASSERT_EQ(tables.size(), 1u);
  const std::vector<Row> columns = readTable(d.file("SQLCOLMN.DBF"));
  EXPECT_EQ(std::stoul(tables[0].values.at("COLCOUNT")), columns.size());
  EXPECT_EQ(columns.size(), 4u);  // PARTNO, DESCR, QTY, PRICE
}

// The user's data and index files are only read: links to them are fine.
TEST(toolDictionaryLinks, UsersFilesMayBeLinks) {
  TempDir d, data;
  writePartsTable(data.file("parts.dbf"), data.file("parts.ndx"));
  if (!madeLink(data.file("parts.dbf"), d.file("parts.dbf")) || !madeLink(data.file("parts.ndx"), d.file("parts.ndx")))
    GTEST_SKIP() << "no symbolic links made here";
  const Snapshot before = snapshot(data.path());
  ASSERT_EQ(runTool(d.path(), {"-INIT"}).status, 0);
  EXPECT_EQ(runTool(d.path(), {"-TA", "parts.dbf", "parts"}).status, 0);
  EXPECT_EQ(runTool(d.path(), {"-IA", "parts.ndx", "parts"}).status, 0);
  EXPECT_EQ(readTable(d.file("SQLINDEX.DBF")).size(), 1u);
  EXPECT_EQ(difference(before, snapshot(data.path())), "");
}

}  // namespace
