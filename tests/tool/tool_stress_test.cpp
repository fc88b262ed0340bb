// Several tabcatlg processes on one dictionary at once, and processes killed
// at many moments of TA, TD, IA and ID (POSIX only: fork, kill).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tool_harness.h"
#include "xbase/xbase.h"

using namespace tooltest;

namespace {

pid_t spawnTool(const std::string& dir, const std::vector<std::string>& args) {
  // The words are made before the fork: the child only starts them.
  std::vector<std::string> words = programCommand(toolPath());
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (const auto& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
    }
    // The emulator of a cross build is named, not given by its path.
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

int waitFor(pid_t pid) {
  int st = 0;
  if (waitpid(pid, &st, 0) != pid) return -1000;
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

std::string oracle(const std::string& dir) {
  RunResult r = runHost("/usr/bin/python3", dir, {std::string(TCL_SOURCE_DIR) + "/tests/tool/dict_oracle.py", dir});
  return r.out + r.err;
}

// Opens every dictionary table through the engine (which completes or rolls
// back what a killed process left) and checks rows against indexes.
std::string reopenAndCheck(const std::string& dir) {
  {
    xb::CODE4 cb;
    // sqltable first: opening it finishes what a stopped command left.
    for (const char* t : {"SQLTABLE", "SQLINDEX", "SQLCOLMN"}) {
      if (!cb.openTable(joinPath(dir, t).c_str())) return std::string(t) + " does not open: " + cb.errorText();
    }
    cb.closeAll();
  }
  for (const char* t : {"SQLINDEX", "SQLTABLE", "SQLCOLMN"}) {
    const std::string c = checkIndexes(dir, t);
    if (c != "ok") return std::string(t) + " " + c;
  }
  return "ok";
}

std::multiset<std::string> values(const std::string& dbf, const char* field, bool* anyDeleted) {
  std::multiset<std::string> out;
  for (Row& r : readTable(dbf)) {
    if (r.deleted) *anyDeleted = true;
    out.insert(r.values[field]);
  }
  return out;
}

// Live column rows belong to a live table row, one set of the sample's four
// columns each; a table row may have lost or not yet got its columns.
std::string columnsBelongToTables(const std::string& dir) {
  std::set<std::string> tables;
  for (Row& r : readTable(joinPath(dir, "SQLTABLE.DBF")))
    if (!r.deleted) tables.insert(r.values["TABLE"]);
  std::map<std::string, int> columns;
  for (Row& r : readTable(joinPath(dir, "SQLCOLMN.DBF")))
    if (!r.deleted) ++columns[r.values["TABLE"]];
  for (auto& [t, n] : columns) {
    if (!tables.count(t)) return "column rows of " + t + " without its table row";
    if (n != 4) return std::to_string(n) + " column rows of " + t;
  }
  return "ok";
}

TEST(toolConcurrency, EightScriptsAtOnceKeepEveryRegistrationExactlyOnce) {
  TempDir d;
  writePartsTable(d.file("parts.dbf"), d.file("parts.ndx"));
  ASSERT_EQ(runTool(d.path(), {"-INIT"}).status, 0);
  constexpr int kScripts = 8, kLines = 200;
  auto name = [](int s, int i) { return "T" + std::to_string(s) + "X" + std::to_string(i); };
  for (int s = 0; s < kScripts; ++s) {
    std::string add, change;
    for (int i = 0; i < kLines; ++i) add += "-TA parts.dbf " + name(s, i) + "\n";
    // Then as many lines again: half the tables lose their registration,
    // the other half get an index.
    for (int i = 0; i < kLines; ++i) change += (i % 2 ? "-TD " + name(s, i) : "-IA parts.ndx " + name(s, i)) + "\n";
    writeFile(d.file("add" + std::to_string(s) + ".txt"), add);
    writeFile(d.file("change" + std::to_string(s) + ".txt"), change);
  }
  for (const char* phase : {"add", "change"}) {
    std::vector<pid_t> pids;
    for (int s = 0; s < kScripts; ++s)
      pids.push_back(spawnTool(d.path(), {"-S" + std::string(phase) + std::to_string(s) + ".txt",
                                          "-Oreport" + std::string(phase) + std::to_string(s) + ".txt"}));
    for (int s = 0; s < kScripts; ++s)
      EXPECT_EQ(waitFor(pids[static_cast<size_t>(s)]), 0)
          << phase << s << ": " << readFile(d.file("report" + std::string(phase) + std::to_string(s) + ".txt"));
  }
  std::multiset<std::string> tables, indexed, expectedTables, expectedIndexed;
  std::map<std::string, int> columns;
  bool deleted = false;
  for (int s = 0; s < kScripts; ++s)
    for (int i = 0; i < kLines; i += 2) {
      expectedTables.insert(name(s, i));
      expectedIndexed.insert(name(s, i));
    }
  EXPECT_EQ(values(d.file("SQLTABLE.DBF"), "TABLE", &deleted), expectedTables);
  EXPECT_EQ(values(d.file("SQLINDEX.DBF"), "TABLE", &deleted), expectedIndexed);
  for (const std::string& t : values(d.file("SQLCOLMN.DBF"), "TABLE", &deleted)) ++columns[t];
  EXPECT_EQ(columns.size(), expectedTables.size());
  for (auto& [t, n] : columns) EXPECT_EQ(n, 4) << t;
  EXPECT_FALSE(deleted);
  for (const char* t : {"SQLINDEX", "SQLTABLE", "SQLCOLMN"}) EXPECT_EQ(checkIndexes(d.path(), t), "ok") << t;
  EXPECT_EQ(oracle(d.path()), "ok\n");
}

TEST(toolCrashes, AProcessKilledAtAnyMomentLeavesADictionaryThatOpens) {
  TempDir base;
  writePartsTable(base.file("parts.dbf"), base.file("parts.ndx"));
  std::string setup = "-INIT\n";
  for (int i = 0; i < 30; ++i) setup += "-TA parts.dbf BASE" + std::to_string(i) + "\n";
  writeFile(base.file("setup.txt"), setup);
  ASSERT_EQ(runTool(base.path(), {"-Ssetup.txt"}).status, 0);
  std::string work;
  for (int i = 0; i < 30; ++i) {
    const std::string t = "BASE" + std::to_string(i), n = "NEW" + std::to_string(i);
    work += "-TA parts.dbf " + n + "\n-IA parts.ndx " + t + "\n-TD " + t + "\n-IA parts.ndx " + n + "\n-ID parts.ndx " +
            n + "\n";
  }
  writeFile(base.file("work.txt"), work);

  // How long the whole script takes, to spread the kills over it.
  TempDir timing;
  for (const auto& f : listDirectory(base.path())) writeFile(timing.file(f), readFile(base.file(f)));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(waitFor(spawnTool(timing.path(), {"-Swork.txt"})), 0);
  auto total = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
  constexpr int kKills = 60;
  int killedMidway = 0;
  for (int k = 0; k < kKills; ++k) {
    TempDir d;
    for (const auto& f : listDirectory(base.path())) writeFile(d.file(f), readFile(base.file(f)));
    pid_t pid = spawnTool(d.path(), {"-Swork.txt"});
    const auto wait = total * k / kKills;
    std::this_thread::sleep_for(std::chrono::microseconds(wait));
    kill(pid, SIGKILL);
    if (waitFor(pid) == 128 + SIGKILL) ++killedMidway;
    // A run that finished before its kill took no longer than the wait: on a
    // machine that was busier while the script was timed, the later kills
    // then spread over the shorter time.
    else if (k > 0) total = wait;
    EXPECT_EQ(reopenAndCheck(d.path()), "ok") << "kill " << k;
    EXPECT_EQ(columnsBelongToTables(d.path()), "ok") << "kill " << k;
    // The dictionary still takes commands.
    RunResult r = runTool(d.path(), {"-TA", "parts.dbf", "AFTERWARDS"});
    EXPECT_EQ(r.status, 0) << "kill " << k << ": " << r.out;
    EXPECT_EQ(reopenAndCheck(d.path()), "ok") << "kill " << k;
  }
  EXPECT_GT(killedMidway, kKills / 2);
}

}  // namespace
