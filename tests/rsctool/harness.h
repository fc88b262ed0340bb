// Running the built rsctool in fresh temporary directories.
#pragma once

#include <string>
#include <vector>

namespace rsctooltest {

struct Outcome {
  int status = -1;
  std::string out, err;
};

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const;

 private:
  std::string path_;
  std::vector<std::string> made_;
};

// Runs bin/rsctool with the arguments in `dir`.
Outcome rsctool(const std::string& dir, const std::vector<std::string>& args);
std::string readFile(const std::string& path);
bool writeFile(const std::string& path, const std::string& bytes);

}  // namespace rsctooltest
