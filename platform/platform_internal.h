// Shared between the OS-specific halves of the platform layer.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>

#include "platform/platform.h"

namespace plat {

struct Stream {
  FILE* f = nullptr;
  bool text = false;
  bool standard = false;  // standard input/output/error: never closed here
  bool ctrlZ = false;     // POSIX text mode: a Ctrl-Z was read, which ends the file
  std::string path;       // as handed to the OS (for the operation hook)
};

// Records the OS error number of a failed call; returns -1.
int fail(int err);

struct ModeFlags {
  bool valid = false, read = false, write = false, create = false, truncate = false;
  bool append = false, binary = false, exclusive = false;
  char cmode[8] = {};
  size_t cmodeLen = 0;
};

ModeFlags parseMode(const char* mode);
// Every operation that changes a file passes here first: the hook is
// called and the call counted.  Returns 0 to go on, or the OS error number
// of an injected fault that is due (the operation must then fail with it).
int beginOperation(Op op, const char* path);

}  // namespace plat
