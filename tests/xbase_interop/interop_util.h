// Helpers for the interop tests: temporary directories, outside commands, file bytes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace xbi {

// Runs a shell command; returns its standard output, *status its exit status.
std::string run(const std::string& command, int* status = nullptr);
bool commandWorks(const std::string& command);  // exit status 0
std::vector<std::string> lines(const std::string& text);
std::string join(const std::vector<std::string>& lines);

std::vector<uint8_t> readFile(const std::string& path);
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes);

// A fresh directory under the system's temporary directory; removed by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
 private:
  std::string path_;
};

}  // namespace xbi
