// The progress line of a long script.  When standard error is a terminal
// and the script, a regular file, has more than kProgressFromLines lines,
// one line on standard error tells which line runs and how long the script
// has run ("tabcatlg: line 1234 of 50000, 2:05").  It is rewritten in place,
// taken away before any other text is written, and cleared at the end, so
// that standard output and the report file get the same bytes as without
// it.  Internal to tool/.
#pragma once

#include <chrono>
#include <string>

namespace tabcat {

// Shorter scripts end before a line would tell anything.
inline constexpr long kProgressFromLines = 300;

// "tabcatlg: line 12 of 400, 0:07"; with hours "1:02:03".
std::string progressText(const char* program, long line, long lines, long seconds);

class ScriptProgress {
 public:
  // Counts the lines of the script when the line is to be shown.
  explicit ScriptProgress(const char* scriptName);
  ~ScriptProgress();  // clears the line
  ScriptProgress(const ScriptProgress&) = delete;
  ScriptProgress& operator=(const ScriptProgress&) = delete;

  // Line `number` (from 1) is about to run.
  void line(long number);

 private:
  long lines_ = 0;  // 0: nothing is shown
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point drawn_;
  bool drawnOnce_ = false;
};

// Takes the progress line away, when one shows, so that other text begins
// on a clean line; it comes back with a later line.
void clearProgress();

}  // namespace tabcat
