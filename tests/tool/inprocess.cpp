/*
 * Runs tabcatlg's commands inside the test process and compares the contents of directories before
 * and after. One resource file and one engine are opened on first use and shared by the tool
 * objects; run and runScript both go through prepare, which points the program's global state at
 * them and at the chosen dictionary. run captures the output and calls the command dispatcher
 * directly, while runScript forks, since script mode may end its process. The snapshot functions
 * work on plain maps of file name to contents, and recoverDictionary uses an engine of its own.
 */
#include "inprocess.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "dictionary/dictionary.h"
#include "platform/platform.h"
#include "programs.h"
#include "rsc/rsc.h"
#include "support/support.h"
#include "tool/tool.h"
#include "xbase/xbase.h"

namespace tooltest {

const char* opName(plat::Op op) {
  switch (op) {
    case plat::Op::Write:
      return "write";
    case plat::Op::Sync:
      return "sync";
    case plat::Op::Rename:
      return "rename";
    case plat::Op::Remove:
      return "remove";
    case plat::Op::Reserve:
      return "reserve";
    case plat::Op::Read:
      return "read";
    case plat::Op::Open:
      return "open";
    case plat::Op::OpenDirectory:
      return "directory listing";
    case plat::Op::Truncate:
      return "truncate";
  }
  // Reached for a value outside the cases above; the switch has no default, so a compiler can warn
  // when an operation is added.
  return "?";
}

namespace {

constexpr int kLockTimeoutMs = 5000;

struct Shared {
  rm::rfHandle messages = 0;
  std::string path = testcommon::joinPath(TCL_BIN_DIR, "tabcatlg.rsc");
  xb::CODE4 engine;
  Shared() {
    selectStringFunctions(0);
    rm::openFile(&messages, path.c_str(), 0);
    // The program's settings, with a shorter wait for locks.
    dict::attachEngine(engine);
    engine.lockTimeoutMs = kLockTimeoutMs;
  }
};

// Built by the first call, which the constructor of InProcessTool makes, and kept until the
// process ends, so later objects reuse the same engine and messages.
Shared& shared() {
  static Shared s;
  return s;
}

}  // namespace

InProcessTool::InProcessTool() { shared(); }
InProcessTool::~InProcessTool() {
  // The engine outlives this object, so a wait changed by setLockTimeoutMs would otherwise carry
  // over into the next test.
  shared().engine.lockTimeoutMs = kLockTimeoutMs;
  if (messages_ > 0) rm::closeFile(messages_);
}

bool InProcessTool::useResourceFile(const std::string& path) {
  if (messages_ > 0) rm::closeFile(messages_);
  // Cleared at once: with an empty path nothing is opened below, and the destructor would close
  // the old handle a second time. Zero also makes prepare fall back to the shared messages.
  messages_ = 0;
  messagesPath_ = path;
  return path.empty() || (rm::openFile(&messages_, path.c_str(), 0) == rm::RM_OK && messages_ > 0);
}

void InProcessTool::setLockTimeoutMs(int ms) { shared().engine.lockTimeoutMs = ms; }

void InProcessTool::prepare(const std::string& dir) {
  tabcat::ToolState& st = tabcat::state();
  st.report = plat::stdOut();
  st.resourceFile = messages_ > 0 ? messages_ : shared().messages;
  st.resourcePath = messages_ > 0 ? messagesPath_ : shared().path;
  st.toldUnreadableMessage = false;
  dict::Session& session = dict::session();
  session.pathKeeping = false;
  std::memset(session.directory, 0, sizeof session.directory);
  // One byte less than the array is copied, so the zeros set above end even a name that is cut.
  std::strncpy(session.directory, dir.c_str(), sizeof session.directory - 1);
  session.engine = &shared().engine;
}

void InProcessTool::readEveryMessage() {
  prepare("");
  constexpr int32_t kFirst = tabcat::MSG_USAGE_1, kLast = tabcat::MSG_NAME_NOT_RECORDABLE;
  char text[tabcat::MESSAGE_SIZE];
  for (int32_t id = kFirst; id <= kLast; ++id) tabcat::getMessage(text, id);
}

#ifndef _WIN32
int InProcessTool::runScript(const std::string& dir, const std::string& script, std::string* report,
                             std::string* reasons) {
  testcommon::TempDir scratch;
  const std::string out = scratch.file("out"), err = scratch.file("err");
  // Text still buffered at the fork would exist in both processes and could be written twice.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr)) ::_exit(126);
    prepare(dir);
    if (plat::changeDirectory(dir.c_str()) != 0) ::_exit(126);
    const int32_t result = tabcat::runScript(script.c_str(), nullptr, "tabcatlg");
    tabcat::endProcess(result);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (report) *report = testcommon::readFile(out);
  if (reasons) *reasons = testcommon::readFile(err);
  // A child ended by a signal has no exit status and gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

int32_t InProcessTool::run(const std::string& dir, const std::vector<std::string>& args, std::string* report,
                           std::string* reasons) {
  tabcat::ToolState& st = tabcat::state();
  // The report goes to standard output, which injected faults leave alone.
  ::testing::internal::CaptureStdout();
  if (reasons) ::testing::internal::CaptureStderr();
  prepare(dir);
  std::vector<std::string> words{"tabcatlg"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of words, which must stay as they are until the command has
  // returned.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  // Index names are taken relative to the current directory, which is the
  // dictionary's for the program.
  const std::string cwd = plat::currentDirectory();
  plat::changeDirectory(dir.c_str());
  const int32_t result = tabcat::dispatchCommand(static_cast<int>(words.size()), argv.data());
  plat::changeDirectory(cwd.c_str());
  // Report text still held in a buffer has to reach standard output before the capture is read.
  plat::flush(st.report);
  const std::string out = ::testing::internal::GetCapturedStdout();
  if (report) *report = out;
  if (reasons) *reasons = ::testing::internal::GetCapturedStderr();
  return result;
}

Snapshot snapshot(const std::string& dir) {
  Snapshot s;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(dir), ec)) {
    std::string& entry = s[e.path().filename().string()];
    // A link is what it names, never the bytes there (they are another's);
    // a FIFO would block the reading.
    const std::filesystem::file_status st = e.symlink_status(ec);
    if (std::filesystem::is_symlink(st))
      entry = "<link to " + std::filesystem::read_symlink(e.path(), ec).string() + ">";
    else if (std::filesystem::is_regular_file(st)) entry = testcommon::readFile(e.path().string());
    else entry = "<not a regular file>";
  }
  return s;
}

void restore(const std::string& dir, const Snapshot& files) {
  std::error_code ec;
  // Emptying the directory first keeps files that a command added from surviving; remove takes a
  // link itself, not its target.
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(dir), ec))
    std::filesystem::remove(e.path(), ec);
  for (const auto& [name, bytes] : files) testcommon::writeFile(testcommon::joinPath(dir, name), bytes);
}

std::string difference(const Snapshot& expected, const Snapshot& actual) {
  std::string d;
  for (const auto& [name, bytes] : expected) {
    auto it = actual.find(name);
    if (it == actual.end()) d += name + " missing; ";
    else if (it->second != bytes) d += name + " differs; ";
  }
  // The first loop cannot see names that the expected side lacks.
  for (const auto& [name, bytes] : actual)
    if (!expected.count(name)) d += name + " is new; ";
  return d;
}

std::string recoverDictionary(const std::string& dir) {
  xb::CODE4 cb;
  cb.lockTimeoutMs = kLockTimeoutMs;
  std::string why;
  // A failure does not end the loop: the remaining tables are still opened, while why keeps the
  // first reason.
  for (const char* t : {"SQLTABLE", "SQLINDEX", "SQLCOLMN"}) {
    const std::string path = testcommon::joinPath(dir, t);
    if (!cb.openTable(path.c_str()) && why.empty()) why = std::string(t) + ": " + cb.errorText();
  }
  cb.closeAll();
  return why;
}

}  // namespace tooltest
