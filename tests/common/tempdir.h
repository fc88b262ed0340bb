// A fresh directory per test, paths inside it, and whole files.
#pragma once

#include <string>
#include <vector>

namespace testcommon {

std::string joinPath(const std::string& dir, const std::string& name);

// A fresh, empty directory below the system's temporary directory; removed
// (with everything in it) when the object goes.  The path is empty when no
// directory could be made.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return joinPath(path_, name); }
  // `rel` with '/' between its components, spelt with this system's
  // separator; "" names the directory itself.
  std::string sub(const std::string& rel) const;
  bool makeDir(const std::string& rel) const;  // sub(rel) made
  bool exists(const std::string& rel) const;   // sub(rel) is there, in any case
  // The names of what is in the directory itself, sorted.
  std::vector<std::string> list() const;

 private:
  std::string path_;
};

std::string readFile(const std::string& path);  // "" when missing
bool writeFile(const std::string& path, const std::string& bytes);

}  // namespace testcommon
