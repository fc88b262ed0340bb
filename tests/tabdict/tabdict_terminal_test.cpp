// What a user at a terminal sees on standard error: the line that says a
// run waits for another's lock, and the progress line of a check or repair
// of a large dictionary (driven through a pseudo-terminal).  Standard
// output stays what it is without a terminal.  Linux only.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tabdict_harness.h"
#include "xbase/xbase.h"

using namespace tabdicttest;
using tooltest::joinPath;
using tooltest::readFile;

namespace {

std::string quoted(const std::string& word) { return "'" + word + "'"; }

std::string commandLine(const std::string& dir, const std::vector<std::string>& args) {
  std::string line = "cd " + quoted(dir) + " &&";
  for (const std::string& w : tooltest::programCommand(tabdictPath())) line += " " + quoted(w);
  for (const std::string& a : args) line += " " + quoted(a);
  return line + " 2>&1";
}

// Runs tabdict with standard error and output on one pipe while this
// process holds sqltable's lock, and lets the lock go once tabdict says it
// waits.  The status; *output gets everything tabdict wrote.
int runWhileLocked(const std::string& dir, const std::vector<std::string>& args, std::string* output) {
  xb::CODE4 holder;
  xb::Table* held = holder.openTable(joinPath(dir, "SQLTABLE").c_str());
  EXPECT_NE(held, nullptr) << holder.errorText();
  FILE* p = popen(commandLine(dir, args).c_str(), "r");
  if (!p) return -1;
  char line[4096];
  while (std::fgets(line, sizeof line, p)) {
    *output += line;
    if (output->find("waiting for another run") != std::string::npos && holder.tableCount() > 0) holder.closeAll();
  }
  const int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(tabdictLock, AWaitForAnotherRunsLockIsToldOnceAfterASecond) {
  const std::string waiting = "tabdict: SQLTABLE.DBF: waiting for another run to release it\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {{{"check"}, ""},
                        {{"repair"}, ""},
                        {{"list", "bins"},
                         "TABLE BINS  FILE bins  COLCOUNT 2\n"
                         "  POSITION  COLUMN  TYPE  WIDTH  DECIMALS\n"
                         "         1  BIN     C         4         0\n"
                         "         2  PLACED  D         8         0\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    TempDir d;
    makeSampleDictionary(d.path());
    std::string output;
    EXPECT_EQ(runWhileLocked(d.path(), c.args, &output), kSound) << output;
    EXPECT_EQ(output, waiting + c.out);
  }
}

// ---- the progress line ------------------------------------------------------------

// A dictionary of `tables` registrations of one data file of `fields`
// fields, the rows added through the engine (tabcatlg would take minutes).
void fillDictionary(const TempDir& d, int tables, int fields) {
  std::vector<tooltest::FieldSpec> specs;
  for (int f = 1; f <= fields; ++f) specs.push_back({"F" + std::to_string(f), 'C', 4, 0});
  ASSERT_TRUE(tooltest::writeDbf(d.file("one.dbf"), specs, {}));
  tabcatlg(d.path(), {"-INIT"});
  xb::CODE4 cb;
  xb::Table* sqltable = cb.openTable(d.file("SQLTABLE").c_str());
  xb::Table* sqlcolmn = cb.openTable(d.file("SQLCOLMN").c_str());
  ASSERT_TRUE(sqltable && sqlcolmn) << cb.errorText();
  for (int t = 0; t < tables; ++t) {
    const std::string name = "T" + std::to_string(t);
    sqltable->startNewRow();
    sqltable->findField("TABLE")->assignText(name);
    sqltable->findField("FILENAME")->assignText("one");
    sqltable->findField("CREATOR")->assignText("PUBLIC");
    sqltable->findField("COLCOUNT")->assignNumber(fields);
    ASSERT_EQ(sqltable->append(), 0);
    for (int f = 1; f <= fields; ++f) {
      sqlcolmn->startNewRow();
      const std::pair<const char*, std::string> texts[] = {
          {"TABLE", name}, {"COLUMN", "F" + std::to_string(f)}, {"CREATOR", "PUBLIC"}, {"TYPE", "C"}, {"NULLSOK", "T"}};
      for (const auto& [field, text] : texts) sqlcolmn->findField(field)->assignText(text);
      sqlcolmn->findField("WIDTH")->assignNumber(4);
      sqlcolmn->findField("DECIMALS")->assignNumber(0);
      sqlcolmn->findField("POSITION")->assignNumber(f);
      ASSERT_EQ(sqlcolmn->append(), 0);
    }
  }
  ASSERT_EQ(cb.commit(sqltable), 0) << cb.errorText();
  ASSERT_EQ(cb.closeAll(), 0);
}

struct TerminalRun {
  int status = -1;
  std::string out, err;  // err as the terminal received it
};

// Runs tabdict with standard error on a pseudo-terminal, standard output
// to a file.
TerminalRun runOnTerminal(const TempDir& d, const std::vector<std::string>& args) {
  static const char* const kDriver = R"(import os, pty, subprocess, sys
master, slave = pty.openpty()
with open(sys.argv[1], 'wb') as out, open(sys.argv[2], 'wb') as err:
    p = subprocess.Popen(sys.argv[3:], stdin=subprocess.DEVNULL, stdout=out, stderr=slave)
    os.close(slave)
    while True:
        try:
            chunk = os.read(master, 65536)
        except OSError:
            break
        if not chunk:
            break
        err.write(chunk)
    sys.exit(p.wait())
)";
  EXPECT_TRUE(tooltest::writeFile(d.file("on_terminal.py"), kDriver));
  std::vector<std::string> words{d.file("on_terminal.py"), d.file("out.txt"), d.file("err.txt")};
  for (const std::string& w : tooltest::programCommand(tabdictPath())) words.push_back(w);
  words.insert(words.end(), args.begin(), args.end());
  TerminalRun r;
  r.status = tooltest::runHost("/usr/bin/python3", d.path(), words).status;
  r.out = readFile(d.file("out.txt"));
  r.err = readFile(d.file("err.txt"));
  std::remove(d.file("out.txt").c_str());
  std::remove(d.file("err.txt").c_str());
  return r;
}

// The pieces between carriage returns: each a progress text of `command`
// (padded with blanks), or blanks alone where the line was cleared; the
// last one clears it.  "" when they are, else what is wrong.
std::string onlyProgress(const std::string& err, const std::string& command, std::vector<std::string>* texts) {
  if (err.empty() || err[0] != '\r') return "does not begin with a carriage return";
  std::vector<std::string> pieces;
  for (size_t at = 1; at <= err.size();) {
    const size_t end = std::min(err.find('\r', at), err.size());
    pieces.push_back(err.substr(at, end - at));
    at = end + 1;
  }
  if (pieces.back().empty()) pieces.pop_back();
  if (pieces.empty() || pieces.back().find_first_not_of(' ') != std::string::npos) return "not cleared at the end";
  const std::string prefix = "tabdict " + command + ": ";
  for (const std::string& p : pieces) {
    if (p.find_first_not_of(' ') == std::string::npos) continue;
    if (p.compare(0, prefix.size(), prefix) != 0 || p.find('\n') != std::string::npos) return "a stray piece: " + p;
    texts->push_back(p.substr(0, p.find_last_not_of(' ') + 1));
  }
  return "";
}

bool anyStartsWith(const std::vector<std::string>& texts, const std::string& start) {
  for (const std::string& t : texts)
    if (t.compare(0, start.size(), start) == 0) return true;
  return false;
}

TEST(tabdictProgress, ALargeCheckAndRepairShowOneLineOnATerminalOnly) {
  TempDir d;
  fillDictionary(d, 10000, 9);  // 100,000 rows
  // One problem, so that standard output has a line among the progress.
  ASSERT_TRUE(setField(d.file("SQLCOLMN.DBF"), 5, "NULLSOK", "F"));
  const std::string problem = "SQLCOLMN.DBF: row 5 (column F5 of table T0): NULLSOK is F, not T\n";
  const RunResult plain = runTabdict(d.path(), {"check"});
  ASSERT_EQ(plain.status, kProblems);
  ASSERT_EQ(plain.out, problem);
  EXPECT_EQ(plain.err, "");
  for (const char* command : {"check", "repair"}) {
    SCOPED_TRACE(command);
    const TerminalRun t = runOnTerminal(d, {command});
    if (t.status == kNotFound) GTEST_SKIP() << "no python3";
    EXPECT_EQ(t.status, kProblems);
    EXPECT_EQ(t.out, problem);
    std::vector<std::string> texts;
    EXPECT_EQ(onlyProgress(t.err, command, &texts), "") << t.err;
    const std::string prefix = "tabdict " + std::string(command) + ": ";
    EXPECT_TRUE(anyStartsWith(texts, prefix + "checking CRTB.NDX")) << t.err;
    EXPECT_TRUE(anyStartsWith(texts, prefix + "checking the registrations 1 of 10000,")) << t.err;
    if (std::string(command) == "repair") {
      EXPECT_TRUE(anyStartsWith(texts, "tabdict repair: rebuilding the index files of SQLCOLMN.DBF")) << t.err;
    }
    // Without a terminal the same run writes nothing on standard error.
    const RunResult r = runTabdict(d.path(), {command});
    EXPECT_EQ(r.out, problem);
    EXPECT_EQ(r.err, "");
  }
}

TEST(tabdictProgress, ASmallDictionaryShowsNone) {
  TempDir d;
  makeSampleDictionary(d.path());
  const TerminalRun t = runOnTerminal(d, {"check"});
  if (t.status == kNotFound) GTEST_SKIP() << "no python3";
  EXPECT_EQ(t.status, kSound);
  EXPECT_EQ(t.out, "");
  EXPECT_EQ(t.err, "");
}

}  // namespace
