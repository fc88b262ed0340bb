// Reading script lines: one command line per text line, each at most
// SCRIPT_LINE_SIZE - 1 characters with its line feed.  Internal to tool/.
#pragma once

#include <cstddef>
#include <functional>

namespace tabcat {

enum class LineStatus {
  Ok,         // a line (its line feed kept, when it had one)
  TooLong,    // longer than the line buffer: the whole line is refused
  Damaged,    // holds a NUL byte: not a text line
  ReadError,  // reading failed: what was read of the line is no line
  End,        // no more lines
};

class ScriptReader {
 public:
  // `source` fills up to n bytes and returns how many it gave: 0 at the
  // end, -1 when reading failed.
  using Source = std::function<long(char* buffer, size_t n)>;
  explicit ScriptReader(Source source) : source_(std::move(source)) {}

  // Reads the next line into `line` (`size` bytes, at least 2).  A line
  // too long for it is refused as soon as it is longer, with its first
  // size - 1 bytes in `line`: the rest of it is read only by the next call,
  // which skips it, so a caller that stops there reads no further, however
  // long the line.  A line with a NUL byte is read to its end (NULs read as
  // blanks) and refused.  Once reading fails, every call gives ReadError.
  // A UTF-8 byte order mark at the start of the text is no part of its
  // first line.
  LineStatus next(char* line, size_t size);

 private:
  bool fill();
  Source source_;
  char chunk_[4096];
  size_t pos_ = 0, len_ = 0;
  bool end_ = false;
  bool failed_ = false;
  bool skipping_ = false;   // the rest of a line refused as too long is still unread
  size_t markMatched_ = 0;  // leading bytes that matched the byte order mark so far
};

}  // namespace tabcat
