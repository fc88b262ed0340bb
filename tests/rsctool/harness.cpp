/*
 * Starts the rsctool binary from TCL_BIN_DIR in a given directory and hands back its outcome.
 */
#include "tests/rsctool/harness.h"

namespace rsctooltest {

Outcome rsctool(const std::string& dir, const std::vector<std::string>& args) {
#ifdef _WIN32
  const char* name = "rsctool.exe";
#else
  const char* name = "rsctool";
#endif
  return testcommon::run(testcommon::joinPath(TCL_BIN_DIR, name), dir, args);
}

}  // namespace rsctooltest
