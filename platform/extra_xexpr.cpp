// runCommand on POSIX (popen) and Windows (_popen).
#include "platform/extra_xexpr.h"

#include <cstdio>
#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace plat {

// Reads the child's output to the end even when output is null, so the child cannot stall on a
// full pipe, then turns the close status into the result.
int runCommand(const std::string& command, std::string* output) {
#ifdef _WIN32
  FILE* p = _popen(command.c_str(), "rb");
#else
  FILE* p = popen(command.c_str(), "r");
#endif
  if (!p) return -1;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
    if (output) output->append(buf, n);
#ifdef _WIN32
  return _pclose(p);
#else
  int status = pclose(p);
  // A child ended by a signal has no exit code.
  if (status == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
#endif
}

}  // namespace plat
