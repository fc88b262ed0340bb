/*
 * Starts programs through the system's shell and collects their exit status and output. run puts
 * the emulator's words, if the build has them, in front of the program and passes all on to
 * runHost, which sends the output to scratch files and reads them back. For the length of a run
 * the test process's own directory and environment are changed and then restored, so runs must not
 * overlap in threads. runCommand takes neither step and reads its output from a pipe.
 */
#include "programs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include "platform/platform.h"

namespace testcommon {

namespace {

std::string quote(const std::string& s) {
#ifdef _WIN32
  return "\"" + s + "\"";
#else
  return "'" + s + "'";
#endif
}

// A path the command interpreter of the test's system can start.
std::string shellPath(const std::string& p) {
#ifdef _WIN32
  // /build/t becomes \build\t and then Z:\build\t; a path that starts with two backslashes gets no
  // drive.
  std::string q = p;
  for (char& c : q)
    if (c == '/') c = '\\';
  // Under Wine the build tree's Linux paths live on drive Z:.
  if (!q.empty() && q[0] == '\\' && (q.size() < 2 || q[1] != '\\')) q = "Z:" + q;
  return q;
#else
  return p;
#endif
}

std::string stripCr(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != '\r') out += c;
  return out;
}

}  // namespace

std::vector<std::string> programCommand(const std::string& program) {
  std::vector<std::string> words;
#ifdef TCL_EMULATOR
  // The build hands the emulator's words over separated by blanks.
  const std::string emulator = TCL_EMULATOR;
  size_t at = 0;
  // Repeated blanks give end == at and add no word. After the last word, min turns npos into the
  // size, so at passes the end and the loop stops.
  while (at < emulator.size()) {
    const size_t end = std::min(emulator.find(' ', at), emulator.size());
    if (end > at) words.push_back(emulator.substr(at, end - at));
    at = end + 1;
  }
#endif
  words.push_back(program);
  return words;
}

RunResult run(const std::string& program, const std::string& dir, const std::vector<std::string>& args,
              const Env& env) {
  // Holds at least the program itself, so front() and begin() + 1 are valid. With an emulator, the
  // program becomes the first of the arguments left over.
  std::vector<std::string> words = programCommand(program);
  std::vector<std::string> rest(words.begin() + 1, words.end());
  rest.insert(rest.end(), args.begin(), args.end());
  return runHost(words.front(), dir, rest, env);
}

RunResult runHost(const std::string& program, const std::string& dir, const std::vector<std::string>& args,
                  const Env& env) {
  RunResult r;
  static int counter = 0;
  const std::string tag = std::to_string(++counter);
  TempDir scratch;
  const std::string outFile = scratch.file("out" + tag), errFile = scratch.file("err" + tag);
  std::string cmd = quote(shellPath(program));
  for (const auto& a : args) cmd.append(1, ' ').append(quote(a));
  cmd.append(" >").append(quote(shellPath(outFile))).append(" 2>").append(quote(shellPath(errFile)));
#ifdef _WIN32
  // cmd strips the first and last quote of such a line, so an extra pair keeps the inner ones
  // whole.
  cmd = "\"" + cmd + "\"";
#endif
  std::vector<std::pair<std::string, std::string>> saved;
  std::vector<bool> had;
  for (const auto& [name, value] : env) {
    // The old value is copied before setEnv can change what the pointer leads to. had tells a
    // variable that was unset from one that was empty.
    const char* old = plat::getEnv(name.c_str());
    had.push_back(old != nullptr);
    saved.emplace_back(name, old ? old : "");
    plat::setEnv(name.c_str(), value);
  }
  const std::string cwd = plat::currentDirectory();
  plat::changeDirectory(dir.c_str());
  std::fflush(nullptr);
  const int st = std::system(cmd.c_str());
  plat::changeDirectory(cwd.c_str());
  for (size_t i = 0; i < saved.size(); ++i)
    plat::setEnv(saved[i].first.c_str(), had[i] ? saved[i].second.c_str() : nullptr);
#ifdef _WIN32
  r.status = st;
#else
  // The low 7 bits hold the signal, the next byte the exit status: 768 gives 3, and a program
  // killed by signal 9 gives 137.
  r.status = (st & 0x7f) == 0 ? (st >> 8) & 0xff : 128 + (st & 0x7f);
#endif
  r.out = stripCr(readFile(outFile));
  r.err = stripCr(readFile(errFile));
  return r;
}

int runCommand(const std::string& command, std::string* output) {
#ifdef _WIN32
  FILE* p = _popen(command.c_str(), "rb");
#else
  FILE* p = popen(command.c_str(), "r");
#endif
  if (!p) return -1;
  char buf[4096];
  size_t n;
  // Reads to the end even when output is null, so that the command is not held up by a full pipe.
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
    if (output) output->append(buf, n);
#ifdef _WIN32
  return _pclose(p);
#else
  const int status = pclose(p);
  if (status == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
#endif
}

}  // namespace testcommon
