// Shared between the OS-specific halves of the platform layer.
#pragma once
#include <cstddef>
#include <cstdio>

namespace plat {

struct Stream {
  FILE* f = nullptr;
  bool text = false;
  bool standard = false;  // standard input/output/error: never closed here
  bool ctrlZ = false;     // POSIX text mode: a Ctrl-Z was read, which ends the file
};

// Records the OS error number of a failed call; returns -1.
int fail(int err);
void setLastError(int err);

struct ModeFlags {
  bool valid = false, read = false, write = false, create = false, truncate = false;
  bool append = false, binary = false, exclusive = false;
  char cmode[8] = {};
  size_t cmodeLen = 0;
};

ModeFlags parseMode(const char* mode);
// True when an injected write fault is due; counts the write otherwise.
bool writeFaultDue();

}  // namespace plat
