/*
 * Runs shell commands through the test support code, and moves text lines and whole files between
 * disk and memory. The functions share no state.
 */
#include "tests/xbase_interop/interop_util.h"

#include "platform/platform.h"
#include "programs.h"

namespace xbi {

std::string run(const std::string& command, int* status) {
  std::string out;
  int rc = testcommon::runCommand(command, &out);
  if (status) *status = rc;
  return out;
}

bool commandWorks(const std::string& command) {
  int rc = -1;
  run(command + " >/dev/null 2>&1", &rc);
  return rc == 0;
}

// A final line feed adds no empty line, but inner ones count: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    out.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

std::string join(const std::vector<std::string>& ls) {
  std::string s;
  for (const auto& l : ls) s += l + "\n";
  return s;
}

// A file that cannot be opened gives the same empty vector as an empty file.
std::vector<uint8_t> readFile(const std::string& path) {
  std::vector<uint8_t> out;
  plat::Stream* s = plat::open(path.c_str(), "rb");
  if (!s) return out;
  uint8_t buf[65536];
  size_t n;
  while ((n = plat::read(s, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
  plat::close(s);
  return out;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  plat::Stream* s = plat::open(path.c_str(), "wb");
  if (!s) return false;
  bool ok = plat::write(s, bytes.data(), bytes.size()) == bytes.size();
  // The close comes first so that it happens even after a short write, and its own failure counts
  // too.
  return plat::close(s) == 0 && ok;
}

}  // namespace xbi
