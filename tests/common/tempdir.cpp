/*
 * Gives a test its own directory below the system's temporary directory, with helpers for paths
 * and whole files. The constructor tries one name after another and stores the path only once a
 * directory was made, so an empty path_ means failure. The member functions build on that path
 * through sub, and the destructor removes the tree.
 */
#include "tempdir.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

#include "platform/platform.h"

namespace testcommon {

namespace {
constexpr int kNameAttempts = 100;
}

std::string joinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (plat::isSep(dir.back())) return dir + name;
  return dir + plat::kSep + name;
}

TempDir::TempDir() {
  std::random_device rd;
  const std::string base = plat::tempDirectory();
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    char name[64];
    // The clock and an address join the random numbers: parallel test
    // processes must never share a directory.
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    std::snprintf(name, sizeof name, "tcltest-%08x%08x%08x", rd() ^ static_cast<unsigned>(now),
                  rd() ^ static_cast<unsigned>(reinterpret_cast<uintptr_t>(&name) >> 4),
                  static_cast<unsigned>(now >> 20));
    const std::string p = joinPath(base, name);
    // A non-zero result, whatever its cause, moves on to a name with new random numbers.
    if (plat::makeDirectory(p.c_str()) == 0) {
      path_ = p;
      return;
    }
  }
}

TempDir::~TempDir() {
  // No directory was made, so there is nothing to remove.
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(std::filesystem::path(path_), ec);
}

std::string TempDir::sub(const std::string& rel) const {
  std::string r = path_;
  // Without this test sub("") would end in a separator instead of equalling path_.
  if (!rel.empty()) r += plat::kSep;
  for (char c : rel) r += (c == '/') ? plat::kSep : c;
  return r;
}

bool TempDir::makeDir(const std::string& rel) const { return plat::makeDirectory(sub(rel).c_str()) == 0; }

bool TempDir::exists(const std::string& rel) const { return plat::exists(sub(rel).c_str()); }

std::vector<std::string> TempDir::list() const {
  std::vector<std::string> names;
  std::error_code ec;
  // If the directory can't be opened, ec makes this the end iterator and the list stays empty.
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(path_), ec))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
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
  // close stands first so that a short write can't skip it.
  return plat::close(s) == 0 && ok;
}

}  // namespace testcommon
