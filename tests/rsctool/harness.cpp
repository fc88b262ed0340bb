#include "harness.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "platform/platform.h"

namespace rsctooltest {

namespace {
std::string join(const std::string& dir, const std::string& name) {
  return dir.empty() || plat::isSep(dir.back()) ? dir + name : dir + plat::kSep + name;
}
std::string quote(const std::string& s) {
#ifdef _WIN32
  return "\"" + s + "\"";
#else
  return "'" + s + "'";
#endif
}
// A path the command interpreter can start (Wine maps the Linux tree to Z:).
std::string shellPath(const std::string& p) {
#ifdef _WIN32
  std::string q = p;
  for (char& c : q)
    if (c == '/') c = '\\';
  if (!q.empty() && q[0] == '\\' && (q.size() < 2 || q[1] != '\\')) q = "Z:" + q;
  return q;
#else
  return p;
#endif
}
std::string program() {
#ifdef _WIN32
  return join(TCL_BIN_DIR, "rsctool.exe");
#else
  return join(TCL_BIN_DIR, "rsctool");
#endif
}
std::string stripCr(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != '\r') out += c;
  return out;
}
}  // namespace

TempDir::TempDir() {
  std::random_device rd;
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, "rsctooltest-%08x%08x", rd(), rd());
    std::string p = join(plat::tempDirectory(), name);
    if (plat::makeDirectory(p.c_str()) == 0) path_ = p;
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(std::filesystem::path(path_), ec);
}

std::string TempDir::file(const std::string& name) const { return join(path_, name); }

Outcome rsctool(const std::string& dir, const std::vector<std::string>& args) {
  static int counter = 0;
  TempDir scratch;
  std::string tag = std::to_string(++counter);
  std::string outFile = scratch.file("out" + tag), errFile = scratch.file("err" + tag);
  std::string cmd = quote(shellPath(program()));
  for (const std::string& a : args) {
    cmd += ' ';
    cmd += quote(a);
  }
  cmd += " >";
  cmd += quote(shellPath(outFile));
  cmd += " 2>";
  cmd += quote(shellPath(errFile));
#ifdef _WIN32
  cmd = "\"" + cmd + "\"";
#endif
  std::string cwd = plat::currentDirectory();
  plat::changeDirectory(dir.c_str());
  std::fflush(nullptr);
  int st = std::system(cmd.c_str());
  plat::changeDirectory(cwd.c_str());
  Outcome r;
#ifdef _WIN32
  r.status = st;
#else
  r.status = (st & 0x7f) == 0 ? (st >> 8) & 0xff : 128 + (st & 0x7f);
#endif
  r.out = stripCr(readFile(outFile));
  r.err = stripCr(readFile(errFile));
  return r;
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
  bool ok = plat::write(s, bytes.data(), bytes.size()) == bytes.size();
  return plat::close(s) == 0 && ok;
}

}  // namespace rsctooltest
