// Reading script lines: one command line per text line, each at most
// SCRIPT_LINE_SIZE - 1 characters with its line feed.  Internal to tool/.
#pragma once

#include <cstddef>
#include <functional>

namespace tabcat {

enum class LineStatus {
  Ok,       // a line (its line feed kept, when it had one)
  TooLong,  // longer than the line buffer: the whole line is refused
  Damaged,  // holds a NUL byte: not a text line
  End,      // no more lines
};

class ScriptReader {
 public:
  // `source` fills up to n bytes and returns how many it gave (0 at the end).
  using Source = std::function<size_t(char* buffer, size_t n)>;
  explicit ScriptReader(Source source) : source_(std::move(source)) {}

  // Reads the next line into `line` (`size` bytes, at least 2).  For a line
  // that is refused, `line` holds its first size - 1 bytes (NULs read as
  // blanks) and the rest of that line is skipped.  A UTF-8 byte order mark
  // at the start of the text is no part of its first line.
  LineStatus next(char* line, size_t size);

 private:
  bool fill();
  Source source_;
  char chunk_[4096];
  size_t pos_ = 0, len_ = 0;
  bool end_ = false;
  size_t markMatched_ = 0;  // leading bytes that matched the byte order mark so far
};

}  // namespace tabcat
