// Shared between the OS-specific halves of the platform layer.
#pragma once
#include <cstddef>

namespace plat {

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
