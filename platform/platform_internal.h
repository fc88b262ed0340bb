// Shared between the OS-specific halves of the platform layer.
#pragma once
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace plat {

struct Stream {
  FILE* f = nullptr;
  bool text = false;
  bool standard = false;           // standard input/output/error: never closed here
  bool ctrlZ = false;              // POSIX text mode: a Ctrl-Z was read, which ends the file
  std::string path;                // as handed to the OS (for the operation hook)
  bool failed = false;             // an injected fault failed a read or write of it
  bool append = false;             // opened in an "a" mode: every write goes to the end
  std::unique_ptr<char[]> buffer;  // the C stream's buffer, where this layer gives it one
  bool deviceKnown = false;        // the file system the file lies on, where the open asked
  uint64_t device = 0;
};

inline constexpr size_t kStreamBufferBytes = 8192;

// Records the OS error number of a failed call; returns -1.
int fail(int err);
// The same for a call whose failure returns `result` (0 bytes, no stream).
template <typename T>
T failWith(int err, T result) {
  fail(err);
  return result;
}

struct ModeFlags {
  bool valid = false, read = false, write = false, create = false, truncate = false;
  bool append = false, binary = false, exclusive = false;
  char cmode[8] = {};
  size_t cmodeLen = 0;
};

ModeFlags parseMode(const char* mode);
// Every operation that faults and counts see passes here first: the hook is
// called (for those that change files) and the call counted.  Returns 0 to
// go on, or the OS error number of an injected fault that is due (the
// operation must then fail with it).
int beginOperation(Op op, const char* path);
// The same for a read of a stream; a due fault also marks the stream failed.
int beginRead(Stream* s);
// The change observer (null when none is set), and the position a write
// to a stream starts at (only asked for while an observer is set).
ChangeObserver* changeObserver();
int64_t writePosition(Stream* s);
// Text for the error numbers both halves share.
bool endsWithNoCase(const std::string& text, const char* tail);

}  // namespace plat
