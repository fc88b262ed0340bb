// tabcatlg's progress line, seen as a user sees it: the program runs with
// its standard error on a pseudo-terminal, its standard output into a file.
// A long script shows one line there, rewritten in place and cleared at the
// end; a short one, or one whose standard error is no terminal, shows
// nothing; and standard output and the report are the same bytes either way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "programs.h"
#include "tempdir.h"

namespace {

using testcommon::readFile;
using testcommon::TempDir;
using testcommon::writeFile;

const std::string kProgram = std::string(TCL_BIN_DIR) + "/tabcatlg";
// How long a run may stay silent on the terminal before it counts as hung:
// far beyond any run's time, even under an emulator.
constexpr int kPollMs = 1000;
constexpr int kSilentPolls = 120;

struct TerminalRun {
  int status = -1;
  std::string terminal;  // every byte written to the terminal
  std::string out;       // standard output
};

// Runs tabcatlg in `dir` with standard error on a fresh pseudo-terminal and
// standard output into a file, reading the terminal until the program ends.
TerminalRun runOnTerminal(const std::string& dir, const std::vector<std::string>& args) {
  TerminalRun run;
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    ADD_FAILURE() << "no pseudo-terminal: " << errno;
    return run;
  }
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  // Raw: the bytes arrive as the program wrote them (no LF -> CR LF).
  termios mode{};
  tcgetattr(slave, &mode);
  cfmakeraw(&mode);
  tcsetattr(slave, TCSANOW, &mode);

  std::vector<std::string> words = testcommon::programCommand(kProgram);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const std::string outPath = dir + "/stdout.bin";

  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (chdir(dir.c_str()) != 0 || out < 0) _exit(126);
    dup2(out, STDOUT_FILENO);
    dup2(slave, STDERR_FILENO);
    close(out);
    close(slave);
    close(master);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(slave);
  char buffer[4096];
  // Read until every writer of the terminal is gone (EIO).  A program that
  // hangs writes nothing for kSilentPolls polls in a row and is killed.
  int silent = 0;
  for (;;) {
    pollfd ready{master, POLLIN, 0};
    const int polled = poll(&ready, 1, kPollMs);
    if (polled == 0) {
      if (++silent < kSilentPolls) continue;
      ADD_FAILURE() << "tabcatlg " << args.front() << " hangs; killed";
      kill(pid, SIGKILL);
      break;
    }
    silent = 0;
    const ssize_t n = polled > 0 ? read(master, buffer, sizeof buffer) : -1;
    if (n > 0) run.terminal.append(buffer, static_cast<size_t>(n));
    else if (n < 0 && errno == EINTR) continue;
    else break;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = readFile(outPath);
  return run;
}

// The screen the bytes leave: CR returns to the line's start, LF begins a
// new line (as a terminal that adds the CR shows it), others overwrite.
std::vector<std::string> screen(const std::string& bytes) {
  std::vector<std::string> lines(1);
  size_t column = 0;
  for (char c : bytes) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      lines.emplace_back();
      column = 0;
    } else {
      std::string& line = lines.back();
      if (line.size() <= column) line.resize(column + 1, ' ');
      line[column++] = c;
    }
  }
  for (std::string& line : lines) line.erase(line.find_last_not_of(' ') + 1);
  return lines;
}

// The sample table and a script of `lines` lines: INIT, then either INIT
// again and again (each reports that the dictionary exists) or, when
// `silent`, registrations of the table under new names (which write
// nothing).  Line 350 may be replaced.
void prepare(const TempDir& dir, long lines, bool silent = false, const std::string& lineAt350 = "") {
  ASSERT_TRUE(writeFile(dir.file("parts.dbf"), readFile(std::string(TCL_SOURCE_DIR) + "/examples/parts.dbf")));
  std::string script = "-INIT\n";
  for (long i = 2; i <= lines; ++i) {
    if (i == 350 && !lineAt350.empty()) script += lineAt350 + "\n";
    else script += silent ? "-TA parts.dbf p" + std::to_string(i) + "\n" : "-INIT\n";
  }
  ASSERT_TRUE(writeFile(dir.file("jobs.txt"), script));
}

TEST(progressTerminal, ALongScriptShowsOneLineRewrittenInPlaceAndClearedAtTheEnd) {
  struct Case {
    const char* name;
    bool silent;                    // no line writes a message
    std::vector<std::string> args;  // after the program
  };
  const Case cases[] = {
      {"messages on standard output", false, {"-S", "jobs.txt"}},
      {"messages in the report file", false, {"-S", "jobs.txt", "-O", "report.txt"}},
      // Nothing takes the line away before the end.
      {"no messages", true, {"-S", "jobs.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same script once with standard error on a pipe, once on a terminal.
    TempDir piped, shown;
    prepare(piped, 400, c.silent);
    prepare(shown, 400, c.silent);
    const testcommon::RunResult reference = testcommon::run(kProgram, piped.path(), c.args);
    const TerminalRun run = runOnTerminal(shown.path(), c.args);

    EXPECT_EQ(reference.status, 0);
    EXPECT_EQ(reference.err, "") << "no terminal, no progress";
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(std::regex_search(run.terminal, std::regex("\rtabcatlg: line 1 of 400, [0-9]+:[0-9][0-9]")))
        << run.terminal;
    // One line, never a line feed, and nothing left on it at the end.
    EXPECT_EQ(run.terminal.find('\n'), std::string::npos) << run.terminal;
    EXPECT_EQ(screen(run.terminal), std::vector<std::string>{""}) << run.terminal;
    // Standard output and the report: the same bytes as without the terminal.
    EXPECT_EQ(run.out, reference.out);
    EXPECT_EQ(readFile(shown.file("report.txt")), readFile(piped.file("report.txt")));
  }
}

TEST(progressTerminal, ShowsOnlyForScriptsOfMoreThanThreeHundredLines) {
  struct Case {
    long lines;
    bool shown;
  };
  const Case cases[] = {{1, false}, {300, false}, {301, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    TempDir dir;
    prepare(dir, c.lines);
    const TerminalRun run = runOnTerminal(dir.path(), {"-S", "jobs.txt", "-O", "report.txt"});
    EXPECT_EQ(run.status, 0);
    if (c.shown) EXPECT_NE(run.terminal.find("tabcatlg: line 1 of 301, "), std::string::npos) << run.terminal;
    else EXPECT_EQ(run.terminal, "");
  }
}

TEST(progressTerminal, AFailingLineWritesItsReasonOnALineOfItsOwn) {
  TempDir dir;
  prepare(dir, 400, false, "-NOSUCH");
  const TerminalRun run = runOnTerminal(dir.path(), {"-S", "jobs.txt", "-O", "report.txt"});
  EXPECT_EQ(run.status, 1);
  // The progress line gone, the reason alone on the screen.
  const std::vector<std::string> expected = {
      "tabcatlg: jobs.txt: line 350 names no command (-INIT, -TA, -TD, -IA or -ID)", ""};
  EXPECT_EQ(screen(run.terminal), expected) << run.terminal;
  EXPECT_NE(run.terminal.find("tabcatlg: line 1 of 400, "), std::string::npos) << run.terminal;
}

TEST(progressTerminal, AScriptThatIsNoRegularFileShowsNothing) {
  TempDir dir;
  prepare(dir, 400);
  // The script through a FIFO: it cannot be counted without being consumed.
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
  const pid_t writer = fork();
  if (writer == 0) {
    const std::string script = readFile(dir.file("jobs.txt"));
    const int fd = open(dir.file("fifo").c_str(), O_WRONLY);
    if (fd < 0 || write(fd, script.data(), script.size()) != static_cast<ssize_t>(script.size())) _exit(1);
    close(fd);
    _exit(0);
  }
  const TerminalRun run = runOnTerminal(dir.path(), {"-S", "fifo", "-O", "report.txt"});
  // A writer that nobody read from would wait for ever.
  kill(writer, SIGKILL);
  waitpid(writer, nullptr, 0);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.terminal, "");
  // Every line ran: 399 reports of the dictionary that exists.
  const std::string report = readFile(dir.file("report.txt"));
  size_t reports = 0;
  for (size_t at = report.find("sqlindex\n"); at != std::string::npos; at = report.find("sqlindex\n", at + 1))
    ++reports;
  EXPECT_EQ(reports, 399u);
}

}  // namespace
