// Script mode: a text file of command lines, run one after the other through
// the command dispatch; the first failing line ends the process.
#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "tool/script_reader.h"
#include "tool/tool.h"

namespace tabcat {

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
    if (n + 1 < size)
      line[n++] = c ? c : ' ';
    else
      tooLong = true;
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

int32_t runScript(const char* scriptName, const char* reportName, const char* programArg0) {
  ToolState& st = state();
  // A directory opens as a stream on some systems but holds no lines: it is
  // a script that cannot be opened, not an empty one.
  plat::Stream* script = (scriptName && *scriptName && !plat::isDirectory(scriptName))
                             ? plat::open(scriptName, "r")
                             : nullptr;
  if (!script) return RESULT_FAILED;
  // The report file is opened only once the script is known to open, so a
  // missing script leaves an existing report untouched.
  if (reportName) {
    // A report named like the script would empty it before its first line.
    plat::Stream* report =
        *reportName && !plat::sameFile(reportName, scriptName) ? plat::open(reportName, "w") : nullptr;
    if (!report) {
      plat::close(script);
      return RESULT_FAILED;
    }
    st.report = report;
  }

  ScriptReader reader([script](char* buffer, size_t n) { return plat::read(script, buffer, n); });
  static char line[SCRIPT_LINE_SIZE];
  // A line of SCRIPT_LINE_SIZE characters holds at most half as many words.
  std::vector<char*> words(SCRIPT_LINE_SIZE / 2 + 1);
  std::vector<char*> vector(words.size() + 1);
  for (;;) {
    const LineStatus status = reader.next(line, sizeof line);
    if (status == LineStatus::End) break;
    const int count = splitScriptLine(line, words.data(), static_cast<int>(words.size()));
    vector[0] = const_cast<char*>(programArg0 ? programArg0 : "");
    for (int i = 0; i < count; ++i) vector[i + 1] = words[i];
    vector[count + 1] = nullptr;
    // A line holds the command word and at most two arguments; one with no
    // word, more words, or that is not a whole text line matches no command.
    int32_t result = RESULT_FAILED;
    if (status == LineStatus::Ok && count >= 1 && count <= 3)
      result = dispatchCommand(count + 1, vector.data());
    if (result != RESULT_OK) {
      commandEcho(count + 1, vector.data());
      plat::close(script);
      endProcess(result);
    }
  }
  plat::close(script);
  return RESULT_OK;
}

}  // namespace tabcat
