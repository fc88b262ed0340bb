#include "programs.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include "platform/platform.h"

namespace testcommon {

std::string joinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (plat::isSep(dir.back())) return dir + name;
  return dir + plat::kSep + name;
}

TempDir::TempDir() {
  std::random_device rd;
  const std::string base = plat::tempDirectory();
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[64];
    // The clock and an address join the random numbers: parallel test
    // processes must never share a directory.
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    std::snprintf(name, sizeof name, "tcltest-%08x%08x%08x", rd() ^ static_cast<unsigned>(now),
                  rd() ^ static_cast<unsigned>(reinterpret_cast<uintptr_t>(&name) >> 4),
                  static_cast<unsigned>(now >> 20));
    const std::string p = joinPath(base, name);
    if (plat::makeDirectory(p.c_str()) == 0) {
      path_ = p;
      return;
    }
  }
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(std::filesystem::path(path_), ec);
}

std::string readFile(const std::string& path) {
  plat::Stream* s = plat::open(path.c_str(), "rb");
  if (!s) return {};
  std::string out;
  char buf[65536];
  size_t n;
  while ((n = plat::read(s, buf, sizeof buf)) > 0) out.append(buf, n);
  plat::close(s);
  return out;
}

bool writeFile(const std::string& path, const std::string& bytes) {
  plat::Stream* s = plat::open(path.c_str(), "wb");
  if (!s) return false;
  const bool ok = plat::write(s, bytes.data(), bytes.size()) == bytes.size();
  return plat::close(s) == 0 && ok;
}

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
  cmd = "\"" + cmd + "\"";
#endif
  std::vector<std::pair<std::string, std::string>> saved;
  std::vector<bool> had;
  for (const auto& [name, value] : env) {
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
