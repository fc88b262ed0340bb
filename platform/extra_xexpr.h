// Running a command line, for tests that drive outside tools.
#pragma once

#include <string>

namespace plat {

// Runs `command` through the system's shell and collects its standard output
// in *output (when non-null).  Returns the exit status, or -1 when the command
// could not be started or did not exit normally.
int runCommand(const std::string& command, std::string* output);

}  // namespace plat
