// Running the built rsctool in fresh temporary directories.
#pragma once

#include <string>
#include <vector>

#include "tests/common/programs.h"

namespace rsctooltest {

using Outcome = testcommon::RunResult;
using testcommon::readFile;
using testcommon::TempDir;
using testcommon::writeFile;

// Runs bin/rsctool with the arguments in `dir`.
Outcome rsctool(const std::string& dir, const std::vector<std::string>& args);

}  // namespace rsctooltest
