// Every dictionary command under failing file operations: the n-th write,
// sync, rename, remove or reservation of room fails (once, or from then on as on a full disk),
// n = 0, 1, 2, ... until the command gets through.  A command that reports
// a failure has left every file as it was; one that reports success has
// left exactly the files an undisturbed run leaves.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "inprocess.h"
#include "platform/platform.h"
#include "tool_harness.h"

using namespace tooltest;

namespace {

constexpr int kTables = 12;
constexpr long kMaxCalls = 2000;  // far more than any command makes

struct Scenario {
  const char* what;
  bool withDictionary;
  std::vector<std::string> command;
};

const Scenario kScenarios[] = {
    {"INIT", false, {"-INIT"}},
    {"TA", true, {"-TA", "parts.dbf", "NEWTABLE"}},
    {"TD", true, {"-TD", "T5"}},
    {"IA", true, {"-IA", "parts.ndx", "T7"}},
    {"ID", true, {"-ID", "parts.ndx", "T2"}},
};

// The user's files, and with `dictionary` a dictionary of kTables
// registrations, every other one with its index.
Snapshot startingPoint(InProcessTool& tool, bool dictionary) {
  TempDir d;
  writePartsTable(d.file("parts.dbf"), d.file("parts.ndx"));
  if (dictionary) {
    EXPECT_EQ(tool.run(d.path(), {"-INIT"}), 0);
    for (int i = 0; i < kTables; ++i) {
      const std::string t = "T" + std::to_string(i);
      EXPECT_EQ(tool.run(d.path(), {"-TA", "parts.dbf", t}), 0);
      if (i % 2 == 0) {
        EXPECT_EQ(tool.run(d.path(), {"-IA", "parts.ndx", t}), 0);
      }
    }
  }
  return snapshot(d.path());
}

bool reportedFailure(const Scenario& s, int32_t result, const std::string& report) {
  // INIT always ends with 0; what went wrong is in its report.
  return s.command[0] == "-INIT" ? !report.empty() : result != 0;
}

// Files a failed removal may leave behind: the next open removes them.
Snapshot withoutLitter(Snapshot s) {
  for (auto it = s.begin(); it != s.end();)
    it = it->first.size() > 4 && it->first.compare(it->first.size() - 4, 4, ".NEW") == 0 ? s.erase(it) : ++it;
  return s;
}

struct Fault {
  plat::Op op;
  int error;
  bool sticky;
};

class toolFaults : public ::testing::TestWithParam<Scenario> {};

TEST_P(toolFaults, AFailedCommandChangesNothingAndASuccessfulOneEverything) {
  const Scenario& s = GetParam();
  InProcessTool tool;
  const Snapshot before = startingPoint(tool, s.withDictionary);
  Snapshot after;
  {
    TempDir d;
    restore(d.path(), before);
    std::string report;
    const int32_t rc = tool.run(d.path(), s.command, &report);
    ASSERT_FALSE(reportedFailure(s, rc, report)) << report;
    after = snapshot(d.path());
    ASSERT_NE(difference(before, after), "");
  }
  int failures = 0, runs = 0;
  for (plat::Op op : {plat::Op::Write, plat::Op::Sync, plat::Op::Rename, plat::Op::Remove, plat::Op::Reserve})
    for (int error : {EIO, ENOSPC})
      for (bool sticky : {false, true}) {
        const Fault f{op, error, sticky};
        bool through = false;
        for (long n = 0; n < kMaxCalls && !through; ++n) {
          SCOPED_TRACE(std::string(tooltest::opName(f.op)) + (f.error == EIO ? " EIO" : " ENOSPC") +
                       (f.sticky ? " sticky" : " once") + " after " + std::to_string(n));
          TempDir d;
          restore(d.path(), before);
          std::string report;
          ++runs;
          plat::injectFault(f.op, n, f.error, f.sticky);
          const int32_t rc = tool.run(d.path(), s.command, &report);
          plat::clearFaults();
          recoverDictionary(d.path());
          const Snapshot now = snapshot(d.path());
          if (reportedFailure(s, rc, report)) {
            ++failures;
            EXPECT_EQ(difference(before, f.op == plat::Op::Remove ? withoutLitter(now) : now), "") << report;
          } else {
            through = true;
            EXPECT_EQ(difference(after, now), "") << report;
          }
        }
        EXPECT_TRUE(through);
      }
  // The faults reached the command: it must have failed somewhere.
  EXPECT_GT(failures, 0);
  std::printf("%s: %d runs, %d reported a failure\n", s.what, runs, failures);
}

// Whatever call fails, and from whatever point on, a command that fails
// says what the system said of it: the reason names its error, never a
// lock nobody holds, and the report never calls a dictionary file damaged.
// Reads and opens that fail leave every file as it was, as writes do.
TEST_P(toolFaults, AFailureSaysWhatTheSystemSaid) {
  const Scenario& s = GetParam();
  InProcessTool tool;
  const Snapshot before = startingPoint(tool, s.withDictionary);
  tool.readEveryMessage();  // the faults are the dictionary's, not the messages'
  // What follows the file's name in the damage report.
  const std::string damaged = message(2030).substr(message(2030).find("%s") + 2);
  const struct {
    plat::Op op;
    int error;
  } faults[] = {{plat::Op::Write, ENOSPC}, {plat::Op::Sync, EIO},    {plat::Op::Reserve, ENOSPC},
                {plat::Op::Read, EIO},     {plat::Op::Open, EMFILE}, {plat::Op::OpenDirectory, EIO}};
  int failures = 0;
  for (const auto& f : faults) {
    bool through = false;
    for (long n = 0; n < kMaxCalls && !through; ++n) {
      SCOPED_TRACE(std::string(tooltest::opName(f.op)) + " failing from call " + std::to_string(n));
      TempDir d;
      restore(d.path(), before);
      plat::forgetDirectories();
      std::string report, reasons;
      plat::injectFault(f.op, n, f.error, true);
      const int32_t rc = tool.run(d.path(), s.command, &report, &reasons);
      plat::clearFaults();
      through = !reportedFailure(s, rc, report);
      if (through) continue;
      ++failures;
      EXPECT_NE(reasons.find(plat::errorText(f.error)), std::string::npos) << report << reasons;
      EXPECT_EQ(reasons.find("locked by another process"), std::string::npos) << reasons;
      EXPECT_EQ(report.find(damaged), std::string::npos) << report;
      recoverDictionary(d.path());
      EXPECT_EQ(difference(before, snapshot(d.path())), "") << report << reasons;
    }
    EXPECT_TRUE(through);
  }
  EXPECT_GT(failures, 0);
}

INSTANTIATE_TEST_SUITE_P(tool, toolFaults, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& i) { return std::string(i.param.what); });

// What a command costs in syncs, counted through the platform layer: one
// journal per command makes it a few, whatever the number of files changed.
TEST(toolSyncs, ACommandSyncsAFewTimesWhateverItChanges) {
  InProcessTool tool;
  TempDir d;
  restore(d.path(), startingPoint(tool, true));
  for (const Scenario& s : kScenarios) {
    if (s.command[0] == "-INIT") continue;
    const uint64_t before = plat::operationCount(plat::Op::Sync);
    ASSERT_EQ(tool.run(d.path(), s.command), 0) << s.what;
    const uint64_t syncs = plat::operationCount(plat::Op::Sync) - before;
    std::printf("%s: %llu syncs\n", s.what, static_cast<unsigned long long>(syncs));
    EXPECT_GT(syncs, 0u) << s.what;
#ifdef __linux__
    // The journal, its directory, and the changed files at once; a pack's
    // new files and the directory with their names before the journal, and
    // the directory after the renames.
    EXPECT_LE(syncs, s.command[0] == "-TA" || s.command[0] == "-IA" ? 3u : 5u) << s.what;
#endif
  }
}

}  // namespace
