// Processes killed before each file operation of the five commands: after
// the next open has finished or discarded what the killed one left, the
// dictionary is exactly as it was before some command of the run, or after
// the last, byte for byte.  Every point of every scenario is tried with
// TCL_KILL_FULL=1 in the environment; otherwise a sample (every
// kSampleStep-th point, and the first and last ones).  POSIX only: fork.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "inprocess.h"
#include "platform/platform.h"
#include "tool_harness.h"

using namespace tooltest;

namespace {

constexpr long kSampleStep = 9;
using Line = std::vector<std::string>;

struct Scenario {
  const char* what;
  int tables;             // registrations before the run (0: no dictionary)
  std::vector<Line> run;  // the commands of the run, in order
};

std::vector<Line> mixedScript() {
  std::vector<Line> s;
  for (int i = 0; i < 4; ++i) {
    const std::string n = std::to_string(i);
    s.push_back({"-TA", "parts.dbf", "NEW" + n});
    s.push_back({"-IA", "parts.ndx", "NEW" + n});
    s.push_back({"-TD", "T" + n});
    s.push_back({"-ID", "parts.ndx", "NEW" + n});
  }
  return s;
}

const std::vector<Scenario>& scenarios() {
  static const std::vector<Scenario> all = [] {
    std::vector<Scenario> v{
        {"INIT", 0, {{"-INIT"}}}, {"mixed script", 40, mixedScript()}, {"mixed script", 400, mixedScript()}};
    for (int tables : {1, 12, 120}) {
      v.push_back({"TA", tables, {{"-TA", "parts.dbf", "NEWTABLE"}}});
      v.push_back({"TD", tables, {{"-TD", "T0"}}});
      v.push_back({"IA", tables, {{"-IA", "parts.ndx", "T0"}}});
      v.push_back({"ID", tables, {{"-ID", "parts.ndx", "T0"}}});
    }
    return v;
  }();
  return all;
}

Snapshot withoutLitter(Snapshot s) {
  for (auto it = s.begin(); it != s.end();)
    it = it->first.size() > 4 && it->first.compare(it->first.size() - 4, 4, ".NEW") == 0 ? s.erase(it) : ++it;
  return s;
}

// The user's files, and a dictionary of `tables` registrations, the even
// ones with their index (so that ID and IA of T0 both have work).
Snapshot startingPoint(InProcessTool& tool, int tables, bool forIa) {
  TempDir d;
  writePartsTable(d.file("parts.dbf"), d.file("parts.ndx"));
  if (tables > 0) {
    EXPECT_EQ(tool.run(d.path(), {"-INIT"}), 0);
    for (int i = 0; i < tables; ++i) {
      const std::string t = "T" + std::to_string(i);
      EXPECT_EQ(tool.run(d.path(), {"-TA", "parts.dbf", t}), 0);
      if (i % 2 == 0 && !(forIa && i == 0)) {
        EXPECT_EQ(tool.run(d.path(), {"-IA", "parts.ndx", t}), 0);
      }
    }
  }
  return snapshot(d.path());
}

long gKillAt = 0, gCalls = 0;
void killBefore(plat::Op, const char*) {
  if (++gCalls == gKillAt) ::raise(SIGKILL);
}
void countOnly(plat::Op, const char*) { ++gCalls; }

// Runs the scenario's commands; the state after each, and the number of
// file operations they made.
std::vector<Snapshot> statesOf(InProcessTool& tool, const Scenario& s, const Snapshot& before, long* operations) {
  TempDir d;
  restore(d.path(), before);
  std::vector<Snapshot> states{withoutLitter(before)};
  gCalls = 0;
  plat::setOperationHook(countOnly);
  for (const Line& line : s.run) {
    std::string report;
    const int32_t rc = tool.run(d.path(), line, &report);
    EXPECT_TRUE(rc == 0 && (line[0] != "-INIT" || report.empty())) << line[0] << ": " << report;
    states.push_back(withoutLitter(snapshot(d.path())));
  }
  plat::setOperationHook(nullptr);
  *operations = gCalls;
  return states;
}

// Kills a child running the scenario before its n-th file operation; the
// number of the state it left, or -1 when it is none of them.
int killAt(InProcessTool& tool, const Scenario& s, const Snapshot& before, const std::vector<Snapshot>& states, long n,
           std::string* why) {
  TempDir d;
  restore(d.path(), before);
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    gKillAt = n;
    gCalls = 0;
    plat::setOperationHook(killBefore);
    for (const Line& line : s.run) tool.run(d.path(), line);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) {
    *why = "the child was not killed";
    return -1;
  }
  recoverDictionary(d.path());
  const Snapshot now = withoutLitter(snapshot(d.path()));
  for (size_t k = 0; k < states.size(); ++k)
    if (difference(states[k], now).empty()) return static_cast<int>(k);
  *why = "none of the states; against the last before: " + difference(states.front(), now);
  return -1;
}

class toolKills : public ::testing::TestWithParam<Scenario> {};

TEST_P(toolKills, LeaveTheDictionaryAsItWasBeforeOrAfterEachCommand) {
  const Scenario& s = GetParam();
  InProcessTool tool;
  const Snapshot before = startingPoint(tool, s.tables, s.run[0][0] == "-IA");
  long operations = 0;
  const std::vector<Snapshot> states = statesOf(tool, s, before, &operations);
  ASSERT_GT(operations, 0);
  const bool full = std::getenv("TCL_KILL_FULL") != nullptr;
  std::vector<int> landed(states.size(), 0);
  long points = 0;
  for (long n = 1; n <= operations; ++n) {
    if (!full && n != 1 && n != operations && n % kSampleStep != 0) continue;
    SCOPED_TRACE("killed before operation " + std::to_string(n) + " of " + std::to_string(operations));
    std::string why;
    const int k = killAt(tool, s, before, states, n, &why);
    ++points;
    ASSERT_GE(k, 0) << why;
    ++landed[static_cast<size_t>(k)];
  }
  std::string spread;
  for (size_t k = 0; k < landed.size(); ++k) spread += " " + std::to_string(landed[k]);
  std::printf("%s (%d tables): %ld kills over %ld operations; states reached:%s\n", s.what, s.tables, points,
              operations, spread.c_str());
  // Kills landed before the first command's commit point and after it.
  EXPECT_GT(landed.front(), 0);
  EXPECT_GT(landed.size() > 1 ? landed[1] : 0, 0);
}

INSTANTIATE_TEST_SUITE_P(tool, toolKills, ::testing::ValuesIn(scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& i) {
                           return caseName(i.param.what) + std::to_string(i.param.tables);
                         });

}  // namespace
