// Script mode: a text file of command lines, run one after the other through
// the command dispatch; the first failing line ends the process.
#include <cstring>
#include <string>
#include <vector>

#include "dictionary/dictionary.h"
#include "platform/platform.h"
#include "tool/progress.h"
#include "tool/script_reader.h"
#include "tool/tool.h"
#include "xbase/xbase.h"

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
  const long got = source_(chunk_, sizeof chunk_);
  pos_ = 0;
  len_ = got > 0 ? static_cast<size_t>(got) : 0;
  if (got < 0) failed_ = true;
  if (got <= 0) end_ = true;
  return got > 0;
}

LineStatus ScriptReader::next(char* line, size_t size) {
  size_t n = 0;
  bool any = false, damaged = false;
  line[0] = 0;
  // The rest of a line refused as too long is no line of its own: it is
  // read past only when another line is asked for.
  while (skipping_) {
    if (pos_ == len_ && !fill()) break;
    skipping_ = chunk_[pos_++] != '\n';
  }
  skipping_ = false;
  for (;;) {
    if (pos_ == len_ && !fill()) break;
    const char c = chunk_[pos_];
    // No room for another byte: the line is longer than a line may be,
    // whatever follows.
    if (n + 1 >= size) {
      line[n] = 0;
      skipping_ = true;
      return LineStatus::TooLong;
    }
    ++pos_;
    any = true;
    if (c == 0) damaged = true;
    line[n++] = c ? c : ' ';
    if (markMatched_ < kMarkSize) {
      // Only the mark's own bytes have been taken when it is complete.
      if (static_cast<unsigned char>(c) != kByteOrderMark[markMatched_]) {
        markMatched_ = kMarkSize;
      } else if (++markMatched_ == kMarkSize) {
        n = 0;
        any = false;
        continue;
      }
    }
    if (c == '\n') break;
  }
  line[n] = 0;
  // A line cut short by a failed read is never handed on as a line.
  if (failed_) return LineStatus::ReadError;
  if (!any) return LineStatus::End;
  return damaged ? LineStatus::Damaged : LineStatus::Ok;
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
plat::OwnedStream openScript(const char* name) {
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
  plat::OwnedStream script(plat::open(name, "r"));
  if (!script) {
    reasonLine(name, "cannot be read as a script: " + plat::errorText(plat::lastError()));
    return nullptr;
  }
  // A device never ends (/dev/zero, a terminal): only files and pipes
  // hold scripts.
  const plat::StreamKind kind = plat::kindOf(script.get());
  if (kind != plat::StreamKind::Regular && kind != plat::StreamKind::Pipe) {
    script.reset();
    reasonLine(name, "cannot be read as a script: it is neither a regular file nor a pipe");
    return nullptr;
  }
  return script;
}

// The first bytes of a file tell a dBASE file from a report (a data file's
// header may take 64 KB).
constexpr size_t kReportHeadBytes = 65536;

// Why the report file that `report` has open must not be written over, or
// "": a dBASE data, index or group file, or a journal, by its content
// (read through a second stream on the very same file).
std::string reportContentProblem(const char* name, plat::Stream* report) {
  plat::OpenOptions o;
  o.regularOnly = true;
  const plat::OwnedStream probe(plat::open(name, "rb", o));
  if (!probe) return "cannot be read to tell what it holds: " + plat::errorText(plat::lastError());
  if (!plat::sameFile(probe.get(), report)) return "was replaced while it was opened";
  std::vector<uint8_t> head(kReportHeadBytes);
  const size_t got = plat::read(probe.get(), head.data(), head.size());
  const int64_t size = plat::length(probe.get());
  if (plat::hasError(probe.get()) || size < 0)
    return "cannot be read to tell what it holds: " + plat::errorText(plat::lastError());
  if (const char* kind = xb::dbaseFileKind(head.data(), got, size))
    return std::string("holds ") + kind + "; a report never replaces one";
  return {};
}

// The report file, created, or emptied when it is a regular file that may
// be written over (a device or a pipe is written to as it is); null after
// the reason line.
plat::OwnedStream openReport(const char* name, const char* scriptName) {
  if (!*name) {
    reasonLine("the report option names no report file");
    return nullptr;
  }
  // A report named like the script would empty it before its first line.
  if (plat::sameFile(name, scriptName)) {
    reasonLine(name, "is the script itself; it cannot be the report as well");
    return nullptr;
  }
  std::string file;
  if (dict::isDictionaryFile(name, &file)) {
    reasonLine(name, "is the dictionary's " + file + "; it cannot be the report");
    return nullptr;
  }
  // Opened without emptying it: what it holds is looked at first.
  plat::OwnedStream report(plat::open(name, "a"));
  if (!report) {
    reasonLine(name, "cannot be made the report: " + plat::errorText(plat::lastError()));
    return nullptr;
  }
  // Standard output named as a file (/dev/stdout) goes on where it is.
  plat::Stream* r = report.get();
  const bool regular = plat::kindOf(r) == plat::StreamKind::Regular && !plat::sameFile(r, plat::stdOut()) &&
                       !plat::sameFile(r, plat::stdErr());
  std::string problem = regular ? reportContentProblem(name, r) : std::string();
  if (problem.empty() && regular && plat::changeLength(r, 0) != 0)
    problem = "cannot be emptied: " + plat::errorText(plat::lastError());
  if (!problem.empty()) {
    report.reset();
    reasonLine(name, problem);
    return nullptr;
  }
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

namespace {

// Runs the lines of the open script until one fails; RESULT_OK when every
// line ran, else the failing line's result (its echo and reason written).
int32_t runLines(plat::Stream* script, const char* scriptName, const char* programArg0) {
  ScriptProgress progress(scriptName);
  // A failed read is the script's end as a failure, never its end.
  int readError = 0;
  ScriptReader reader([script, &readError](char* buffer, size_t n) -> long {
    const size_t got = plat::read(script, buffer, n);
    if (plat::hasError(script)) {
      readError = plat::lastError();
      return -1;
    }
    return static_cast<long>(got);
  });
  static char line[SCRIPT_LINE_SIZE];
  // A line of SCRIPT_LINE_SIZE characters holds at most half as many words.
  std::vector<char*> words(SCRIPT_LINE_SIZE / 2 + 1);
  std::vector<char*> vector(words.size() + 1);
  for (long number = 1;; ++number) {
    const LineStatus status = reader.next(line, sizeof line);
    if (status == LineStatus::End) break;
    if (status == LineStatus::ReadError) {
      // Nothing of a line cut short runs; the echo names no words.
      commandEcho(1, vector.data());
      reasonLine(scriptName, "line " + std::to_string(number) + " cannot be read: " + plat::errorText(readError) +
                                 "; the run ends here");
      return RESULT_FAILED;
    }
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
      return result;
    }
  }
  return RESULT_OK;
}

}  // namespace

int32_t runScript(const char* scriptName, const char* reportName, const char* programArg0) {
  int32_t result = RESULT_OK;
  {
    const plat::OwnedStream script = openScript(scriptName);
    if (!script) return RESULT_FAILED;
    // The report file is opened only once the script is known to open, so
    // a missing script leaves an existing report untouched.
    if (reportName) {
      plat::OwnedStream report = openReport(reportName, scriptName);
      if (!report) return RESULT_FAILED;
      // The report is the process's from now on; its end closes it.
      state().report = report.release();
    }
    result = runLines(script.get(), scriptName, programArg0);
  }
  // A failing line ends the process, once the script is closed.
  if (result != RESULT_OK) endProcess(result);
  return RESULT_OK;
}

}  // namespace tabcat
