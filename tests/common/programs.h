// Running a built program (or one of the host's) in a directory with its
// standard output and error captured, and running a command line through
// the shell.  Fresh directories and whole files come with tempdir.h.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tempdir.h"

namespace testcommon {

// Environment for one run (null value = unset).
using Env = std::vector<std::pair<std::string, const char*>>;

struct RunResult {
  int status = -1000;  // exit status as the OS reports it
  std::string out;     // standard output (CR removed)
  std::string err;     // standard error (CR removed)
};

// The words that start a program of this build: in a cross build whose
// programs the host cannot run itself, the emulator comes first (the tests
// themselves run under it, but the programs they start are the host's to
// run).
std::vector<std::string> programCommand(const std::string& program);

// Runs `program`, one of this build's, with `args` in `dir`.  Arguments must
// not hold quotes.
RunResult run(const std::string& program, const std::string& dir, const std::vector<std::string>& args,
              const Env& env = {});
// The same for a program of the machine the tests run on (python3,
// setpriv): started as it is, never through the emulator.
RunResult runHost(const std::string& program, const std::string& dir, const std::vector<std::string>& args,
                  const Env& env = {});

// Runs `command` through the system's shell (popen) in the current
// directory and collects its standard output in *output (when non-null),
// as it comes.  Returns the exit status, or -1 when the command could not be
// started or did not exit normally.  For tests that drive outside tools
// with pipes and redirections of their own.
int runCommand(const std::string& command, std::string* output);

}  // namespace testcommon
