// tabcatlg's commands run inside the test process, so that faults injected
// through the platform layer, and its operation hook, reach them; and the
// dictionary files compared byte by byte before and after.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace plat {
enum class Op;
}

namespace tooltest {

// The name of an injectable operation, for the trace of a fault sweep.
const char* opName(plat::Op op);

class InProcessTool {
 public:
  InProcessTool();  // the program's settings; its messages from bin/tabcatlg.rsc
  ~InProcessTool();
  InProcessTool(const InProcessTool&) = delete;
  InProcessTool& operator=(const InProcessTool&) = delete;
  // Runs one command line (without the program name) on the dictionary in
  // `dir`, in default mode; the report goes to *report when not null, and
  // standard error (the reason lines) to *reasons when not null.
  int32_t run(const std::string& dir, const std::vector<std::string>& args, std::string* report = nullptr,
              std::string* reasons = nullptr);
  // How long the commands wait for another's lock, in milliseconds (five
  // seconds unless set; back to that when the object goes).
  void setLockTimeoutMs(int ms);
#ifndef _WIN32
  // Runs script mode on the dictionary in `dir` in a child process (a
  // failing line ends the process), with the faults the caller injected;
  // its exit status, standard output in *report, standard error in
  // *reasons.
  int runScript(const std::string& dir, const std::string& script, std::string* report, std::string* reasons);
#endif
  // Reads every message once, so that they are at hand when the reads of
  // the program's files are made to fail.
  void readEveryMessage();
  // The messages come from the resource file `path` (opened afresh, so that
  // nothing of it is read yet) until the object goes; "" for the shared one.
  bool useResourceFile(const std::string& path);

 private:
  void prepare(const std::string& dir);  // the program's state for a command in `dir`
  int32_t messages_ = 0;
  std::string messagesPath_;
};

// Every file of a directory, by name: a regular file's bytes, a link's
// target name, or a mark for anything else.
using Snapshot = std::map<std::string, std::string>;
Snapshot snapshot(const std::string& dir);
void restore(const std::string& dir, const Snapshot& files);
// What differs between two snapshots, or "" when they are the same.
std::string difference(const Snapshot& expected, const Snapshot& actual);
// Opens the three dictionary tables (sqltable first), which finishes or
// discards what a stopped command left; "" or why they do not all open.
std::string recoverDictionary(const std::string& dir);

}  // namespace tooltest
