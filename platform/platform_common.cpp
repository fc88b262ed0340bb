// Parts of the OS boundary that are the same on every system.
#include "platform/platform.h"
#include "platform/platform_internal.h"

#include <atomic>

namespace plat {

namespace {
inline char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
inline char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
std::atomic<long> gWritesUntilFault{-1};
}  // namespace

int stricmp(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const unsigned char ca = static_cast<unsigned char>(lowerAscii(*a));
    const unsigned char cb = static_cast<unsigned char>(lowerAscii(*b));
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
}

int strnicmp(const char* a, const char* b, size_t n) {
  for (; n > 0; --n, ++a, ++b) {
    const unsigned char ca = static_cast<unsigned char>(lowerAscii(*a));
    const unsigned char cb = static_cast<unsigned char>(lowerAscii(*b));
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
  return 0;
}

char* strupr(char* s) {
  if (s)
    for (char* p = s; *p; ++p) *p = upperAscii(*p);
  return s;
}

char* strlwr(char* s) {
  if (s)
    for (char* p = s; *p; ++p) *p = lowerAscii(*p);
  return s;
}

int exitStatus(int32_t result) {
#ifdef _WIN32
  return result;
#else
  // Only the low 8 bits survive on POSIX, so 32768 would read as success.
  if (result == 32768) return 1;
  return result & 0xFF;
#endif
}

void injectWriteFault(long writes) { gWritesUntilFault.store(writes); }

bool writeFaultDue() {
  long cur = gWritesUntilFault.load();
  while (cur >= 0) {
    if (cur == 0) return true;
    if (gWritesUntilFault.compare_exchange_weak(cur, cur - 1)) return false;
  }
  return false;
}

ModeFlags parseMode(const char* mode) {
  ModeFlags m;
  if (!mode) return m;
  for (const char* p = mode; *p; ++p) {
    switch (*p) {
      case 'r': m.read = true; m.valid = true; break;
      case 'w': m.write = m.create = m.truncate = true; m.valid = true; break;
      case 'a': m.write = m.create = m.append = true; m.valid = true; break;
      case '+': m.read = m.write = true; break;
      case 'b': m.binary = true; break;
      case 'x': m.exclusive = true; break;
      case 't': break;
      default: break;
    }
  }
  // The mode handed to the C library: everything but 'x'.
  for (const char* p = mode; *p && m.cmodeLen < sizeof m.cmode - 1; ++p)
    if (*p != 'x') m.cmode[m.cmodeLen++] = *p;
  m.cmode[m.cmodeLen] = 0;
  return m;
}

}  // namespace plat
