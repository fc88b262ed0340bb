// Process-wide state of the manager: statistics, debug switches, the error
// variable and the trace output.
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"
#include "rsc/internal.h"

namespace rm {

ManagerState& mgr() {
  static ManagerState state;
  return state;
}

ManagerStatistics* getStatistics() { return &mgr().stats; }
Owner* getDefaultOwner() { return &mgr().defaultOwner; }
Owner* getCurrentOwner() { return mgr().currentOwner; }
int32_t managerError() { return mgr().error; }
void setManagerError(int32_t e) { mgr().error = e; }

bool debugSwitch(int32_t n) {
  ManagerState& m = mgr();
  if (!m.anyDebug || n < 0 || n >= 320) return false;
  return (m.debugBits[n / 32] >> (n % 32)) & 1u;
}

void setDebugSwitch(const char* text) {
  if (!text) return;
  const char* p = text;
  if (*p < '0' || *p > '9') return;
  long n = 0;
  while (*p >= '0' && *p <= '9') {
    if (n < 100000) n = n * 10 + (*p - '0');
    ++p;
  }
  if (n == 0) {
    dumpFileTable();
    return;
  }
  if (n >= 320) return;
  ManagerState& m = mgr();
  m.debugBits[n / 32] ^= 1u << (n % 32);
  m.anyDebug = false;
  for (uint32_t w : m.debugBits)
    if (w) m.anyDebug = true;
}

void debugPrint(const char* format, ...) {
  char buffer[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buffer, sizeof buffer, format, ap);
  va_end(ap);
  plat::puts(buffer, plat::stdOut());
  plat::flush(plat::stdOut());
}

void setOsFileLimit(int32_t entries) { mgr().osLimit = entries < 1 ? 1 : entries; }

}  // namespace rm
