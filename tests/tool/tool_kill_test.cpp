// Runs of dictionary commands stopped part-way.
//
// Processes killed before each file operation of the five commands and of
// tabdict's repair: after the next open has finished or discarded what the
// killed one left, the dictionary is exactly as it was before some command
// of the run, or after the last, byte for byte.  Every point of every
// scenario is tried with TCL_KILL_FULL=1 in the environment; otherwise a
// sample (every kSampleStep-th point, and the first and last ones).
//
// Power cuts at the same points and after the run, simulated
// (platform/powercut.h): the disk then holds only what was synced, plus
// any part of the rest.  After the next open the dictionary is as it was
// before the command the cut fell in or after it, and after the whole run
// when the cut came after it: a command that reported success keeps its
// change.  TCL_POWERCUT_FULL=1 tries every point with kFullSeeds choices of
// what survives (more than 10,000 cuts in all); otherwise a sample.  POSIX
// only: fork.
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
#include "platform/powercut.h"
#include "tabdict/tabdict.h"
#include "tool_harness.h"

using namespace tooltest;

namespace {

constexpr long kSampleStep = 9;
constexpr int kSampleSeeds = 2;  // choices of what survives a cut, in the sample
constexpr int kFullSeeds = 9;
using Line = std::vector<std::string>;

struct Scenario {
  const char* what;
  int tables;                    // registrations before the run (0: no dictionary)
  std::vector<Line> run;         // the commands of the run, in order
  std::vector<Line> setUp = {};  // made after the registrations, before the run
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
      // T0's index row, which TD leaves, is what the repair removes.
      v.push_back({"tabdict repair", tables, {{"repair", "--drop-orphans"}}, {{"-TD", "T0"}}});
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
// ones with their index (so that ID and IA of T0 both have work), and what
// the scenario sets up besides.
Snapshot startingPoint(InProcessTool& tool, const Scenario& s) {
  const bool forIa = s.run[0][0] == "-IA";
  const int tables = s.tables;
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
  for (const Line& line : s.setUp) EXPECT_EQ(tool.run(d.path(), line), 0) << line[0];
  return snapshot(d.path());
}

// One line of a run: tabcatlg's commands in-process, "repair" (with its
// options) through tabdict's entry, its listing caught.
int32_t runLine(InProcessTool& tool, const std::string& dir, const Line& line, std::string* report = nullptr) {
  if (line[0] != "repair") return tool.run(dir, line, report);
  std::vector<std::string> words{"tabdict", "-C", dir};
  words.insert(words.end(), line.begin(), line.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const std::string cwd = plat::currentDirectory();
  ::testing::internal::CaptureStdout();
  const int rc = tabdict::tabdictMain(static_cast<int>(words.size()), argv.data());
  const std::string out = ::testing::internal::GetCapturedStdout();
  plat::changeDirectory(cwd.c_str());
  if (report) *report = out;
  return rc;
}

long gKillAt = 0, gCalls = 0;
void killBefore(plat::Op, const char*) {
  if (++gCalls == gKillAt) ::raise(SIGKILL);
}
void countOnly(plat::Op, const char*) { ++gCalls; }

// Runs the scenario's commands; the state after each, and the number of
// file operations made by the end of each (the last: all of them).
std::vector<Snapshot> statesOf(InProcessTool& tool, const Scenario& s, const Snapshot& before, long* operations,
                               std::vector<long>* ends = nullptr) {
  TempDir d;
  restore(d.path(), before);
  std::vector<Snapshot> states{withoutLitter(before)};
  gCalls = 0;
  plat::setOperationHook(countOnly);
  for (const Line& line : s.run) {
    std::string report;
    const int32_t rc = runLine(tool, d.path(), line, &report);
    EXPECT_TRUE(rc == 0 && (line[0] != "-INIT" || report.empty())) << line[0] << ": " << report;
    states.push_back(withoutLitter(snapshot(d.path())));
    if (ends) ends->push_back(gCalls);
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
    for (const Line& line : s.run) runLine(tool, d.path(), line);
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
  const Snapshot before = startingPoint(tool, s);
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

// ---- power cuts --------------------------------------------------------------------

long gCutAt = 0;
std::string gCutSummary;  // where the child tells what the cut kept

// The power goes: the directory becomes what the disk keeps, the process
// stops.
[[noreturn]] void cutNow() {
  std::string why;
  const bool cut = plat::powercut::cut(&why);
  writeFile(gCutSummary, cut ? plat::powercut::lastCutSummary() : "no cut: " + why);
  ::raise(SIGKILL);
  ::_exit(2);
}

void cutBefore(plat::Op, const char*) {
  if (++gCalls == gCutAt) cutNow();
}

// Cuts the power in a child running the scenario before its n-th file
// operation (n beyond the last: after the run), with `seed` choosing what
// the disk keeps; the number of the state the next open leaves, or -1 when
// it is not one the cut allows (`ends` tells which command the cut fell
// in: the state before it or after it, or after the whole run).
int cutAt(InProcessTool& tool, const Scenario& s, const Snapshot& before, const std::vector<Snapshot>& states,
          const std::vector<long>& ends, long n, uint64_t seed, std::string* why) {
  TempDir d, side;
  restore(d.path(), before);
  const std::string summary = side.file("cut.txt");
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!std::freopen("/dev/null", "w", stdout)) ::_exit(3);
    gCutAt = n;
    gCalls = 0;
    gCutSummary = summary;
    plat::powercut::arm(d.path(), seed);
    plat::setOperationHook(cutBefore);
    for (const Line& line : s.run) runLine(tool, d.path(), line);
    plat::setOperationHook(nullptr);
    cutNow();
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) {
    *why = "the child was not stopped by the cut (status " + std::to_string(status) + ")";
    return -1;
  }
  const std::string recovery = recoverDictionary(d.path());
  const Snapshot now = withoutLitter(snapshot(d.path()));
  size_t command = 0;  // the command the cut fell in, 0-based; ends.size() after the run
  while (command < ends.size() && n > ends[command]) ++command;
  const size_t first = command, last = std::min(command + 1, states.size() - 1);
  for (size_t k = first; k <= last; ++k)
    if (difference(states[k], now).empty()) return static_cast<int>(k);
  *why = "none of states " + std::to_string(first) + ".." + std::to_string(last) +
         (recovery.empty() ? "" : "; " + recovery) + "; against the state before: " + difference(states[first], now) +
         "; against the state after: " + difference(states[last], now) + "\ncut: " + readFile(summary);
  if (const char* keep = std::getenv("TCL_POWERCUT_KEEP")) restore(keep, now);
  return -1;
}

class toolPowerCuts : public ::testing::TestWithParam<Scenario> {};

TEST_P(toolPowerCuts, LeaveTheDictionaryAsItWasBeforeOrAfterTheCommandTheyHit) {
  const Scenario& s = GetParam();
  InProcessTool tool;
  const Snapshot before = startingPoint(tool, s);
  long operations = 0;
  std::vector<long> ends;
  const std::vector<Snapshot> states = statesOf(tool, s, before, &operations, &ends);
  ASSERT_GT(operations, 0);
  const bool full = std::getenv("TCL_POWERCUT_FULL") != nullptr;
  const int seeds = full ? kFullSeeds : kSampleSeeds;
  std::vector<int> landed(states.size(), 0);
  long cuts = 0;
  for (long n = 1; n <= operations + 1; ++n) {
    if (!full && n != 1 && n < operations && n % kSampleStep != 0) continue;
    for (int seed = 0; seed < seeds; ++seed) {
      SCOPED_TRACE("cut before operation " + std::to_string(n) + " of " + std::to_string(operations) + ", seed " +
                   std::to_string(seed));
      std::string why;
      const int k = cutAt(tool, s, before, states, ends, n, static_cast<uint64_t>(n * 7919 + seed), &why);
      ++cuts;
      ASSERT_GE(k, 0) << why;
      ++landed[static_cast<size_t>(k)];
    }
  }
  std::string spread;
  for (size_t k = 0; k < landed.size(); ++k) spread += " " + std::to_string(landed[k]);
  std::printf("%s (%d tables): %ld cuts over %ld operations; states reached:%s\n", s.what, s.tables, cuts, operations,
              spread.c_str());
  EXPECT_GT(landed.front(), 0);
  EXPECT_GT(landed.back(), 0);
}

INSTANTIATE_TEST_SUITE_P(tool, toolPowerCuts, ::testing::ValuesIn(scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& i) {
                           return caseName(i.param.what) + std::to_string(i.param.tables);
                         });

}  // namespace
