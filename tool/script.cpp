// Script mode: a text file of command lines, run one after the other through
// the command dispatch; the first failing line ends the process.
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tool/progress.h"
#include "tool/script_reader.h"
#include "tool/tool.h"

namespace tabcat {

namespace {
// A line holds the command word and at most two arguments.
constexpr int kMaxLineWords = 3;
// Editors on Windows start a UTF-8 text with it.
constexpr unsigned char kByteOrderMark[] = {0xEF, 0xBB, 0xBF};
constexpr size_t kMarkSize = sizeof kByteOrderMark;
}  // namespace

bool ScriptReader::fill() {
  if (end_) return false;
  len_ = source_(chunk_, sizeof chunk_);
  pos_ = 0;
  if (len_ == 0) end_ = true;
  return len_ > 0;
}

LineStatus ScriptReader::next(char* line, size_t size) {
  size_t n = 0;
  bool any = false, tooLong = false, damaged = false;
  for (;;) {
    if (pos_ == len_ && !fill()) break;
    const char c = chunk_[pos_++];
    any = true;
    if (c == 0) damaged = true;
    if (n + 1 < size) line[n++] = c ? c : ' ';
    else tooLong = true;
    if (markMatched_ < kMarkSize) {
      // Only the mark's own bytes have been taken when it is complete.
      if (static_cast<unsigned char>(c) != kByteOrderMark[markMatched_]) {
        markMatched_ = kMarkSize;
      } else if (++markMatched_ == kMarkSize) {
        n = 0;
        any = tooLong = false;
        continue;
      }
    }
    if (c == '\n') break;
  }
  line[n] = 0;
  if (!any) return LineStatus::End;
  if (damaged) return LineStatus::Damaged;
  return tooLong ? LineStatus::TooLong : LineStatus::Ok;
}

int splitScriptLine(char* line, char** words, int maxWords) {
  // The same separators as strtok(" \t\n"), without its hidden state.
  auto separator = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
  int count = 0;
  char* p = line;
  for (;;) {
    while (*p && separator(*p)) ++p;
    if (!*p) break;
    char* start = p;
    while (*p && !separator(*p)) ++p;
    if (count < maxWords) words[count] = start;
    ++count;
    if (!*p) break;
    *p++ = 0;
  }
  return count;
}

namespace {

// The script file open for reading; null after the reason line.
plat::Stream* openScript(const char* name) {
  if (!name || !*name) {
    reasonLine("the script option names no script file");
    return nullptr;
  }
  // A directory opens as a stream on some systems but holds no lines: it is
  // a script that cannot be opened, not an empty one.
  if (plat::isDirectory(name)) {
    reasonLine(name, "cannot be read as a script: is a directory");
    return nullptr;
  }
  plat::Stream* script = plat::open(name, "r");
  if (!script) reasonLine(name, "cannot be read as a script: " + plat::errorText(plat::lastError()));
  return script;
}

// The report file, created or emptied; null after the reason line.
plat::Stream* openReport(const char* name, const char* scriptName) {
  if (!*name) {
    reasonLine("the report option names no report file");
    return nullptr;
  }
  // A report named like the script would empty it before its first line.
  if (plat::sameFile(name, scriptName)) {
    reasonLine(name, "is the script itself; it cannot be the report as well");
    return nullptr;
  }
  plat::Stream* report = plat::open(name, "w");
  if (!report) reasonLine(name, "cannot be made the report: " + plat::errorText(plat::lastError()));
  return report;
}

// Why a line did not run as a command, when it is the line's form (its
// command's own reasons are written by the command); null when it is none.
const char* lineProblem(LineStatus status, int count, const char* word) {
  if (status == LineStatus::TooLong) return "is too long (1999 characters at most, line feed included)";
  if (status == LineStatus::Damaged) return "holds a NUL byte: the script is no text file";
  if (count == 0) return "holds no command";
  if (count > kMaxLineWords) return "holds more words than a command and its two arguments";
  if (lookupCommand(word) == CMD_NONE) return "names no command (-INIT, -TA, -TD, -IA or -ID)";
  return nullptr;
}

}  // namespace

int32_t runScript(const char* scriptName, const char* reportName, const char* programArg0) {
  ToolState& st = state();
  plat::Stream* script = openScript(scriptName);
  if (!script) return RESULT_FAILED;
  // The report file is opened only once the script is known to open, so a
  // missing script leaves an existing report untouched.
  if (reportName) {
    plat::Stream* report = openReport(reportName, scriptName);
    if (!report) {
      plat::close(script);
      return RESULT_FAILED;
    }
    st.report = report;
  }

  ScriptProgress progress(scriptName);
  ScriptReader reader([script](char* buffer, size_t n) { return plat::read(script, buffer, n); });
  static char line[SCRIPT_LINE_SIZE];
  // A line of SCRIPT_LINE_SIZE characters holds at most half as many words.
  std::vector<char*> words(SCRIPT_LINE_SIZE / 2 + 1);
  std::vector<char*> vector(words.size() + 1);
  for (long number = 1;; ++number) {
    const LineStatus status = reader.next(line, sizeof line);
    if (status == LineStatus::End) break;
    progress.line(number);
    const int count = splitScriptLine(line, words.data(), static_cast<int>(words.size()));
    vector[0] = const_cast<char*>(programArg0 ? programArg0 : "");
    for (int i = 0; i < count; ++i) vector[i + 1] = words[i];
    vector[count + 1] = nullptr;
    // A line holds the command word and at most two arguments; one with no
    // word, more words, or that is not a whole text line matches no command.
    int32_t result = RESULT_FAILED;
    const char* problem = lineProblem(status, count, vector[1]);
    if (!problem) result = dispatchCommand(count + 1, vector.data());
    if (result != RESULT_OK) {
      commandEcho(count + 1, vector.data());
      if (problem) reasonLine(scriptName, "line " + std::to_string(number) + " " + problem);
      plat::close(script);
      endProcess(result);
    }
  }
  plat::close(script);
  return RESULT_OK;
}

}  // namespace tabcat
