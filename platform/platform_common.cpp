// Parts of the OS boundary that are the same on every system.
#include "platform/platform.h"
#include "platform/platform_internal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

namespace plat {

namespace {
// Holds the ASCII-only text helpers, the error texts, the mode parser and the gate that file
// operations pass on their way to the OS. injectFault arms a slot for one kind of operation;
// beginOperation then calls the hook, counts the call and returns 0 or the error of a fault that
// is due. Slots, counters, hook and observer are global to the process, so an armed fault stays
// until it is spent, replaced or cleared.
inline char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
inline char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

// Both sides are folded to lower case before they are ordered, so '_' (0x5F) sorts before 'A',
// which counts as 'a' (0x61). Bytes from 0x80 up sort after ASCII. Neither pointer may be null.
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

std::string errorText(int error) {
  static const struct {
    int error;
    const char* text;
  } kTexts[] = {{ENOENT, "no such file"},
                {EACCES, "permission denied"},
                {EPERM, "permission denied"},
                {EROFS, "read-only file system"},
                {ENOSPC, "no space left on the disk"},
                {EISDIR, "is a directory"},
                {ENOTDIR, "a part of the path is not a directory"},
                {ENAMETOOLONG, "name too long"},
                {EMFILE, "too many open files"},
                {ENFILE, "too many open files"},
                {EIO, "input/output error"},
                {EEXIST, "exists already"},
                {EBUSY, "in use"},
                {ELOOP, "too many levels of symbolic links"},
                {ENOMEM, "not enough memory"},
#ifdef EDQUOT
                {EDQUOT, "disk quota exceeded"},
#endif
                {EAGAIN, "locked by another process"},
                {ENOLCK, "no locks available"},
                {kErrNotRegular, "not a regular file"},
                {kErrAmbiguous, "the name matches several files in other cases"},
                {kErrSymlink, "a symbolic link, which is not followed to a file that is changed"}};
  for (const auto& t : kTexts)
    if (t.error == error) return t.text;
  return "system error " + std::to_string(error);
}

int exitStatus(int32_t result) {
#ifdef _WIN32
  return result;
#else
  // Only the low 8 bits survive on POSIX, so 32768 would read as success.
  if (result == 32768) return 1;
  // A negative result wraps: -1 leaves as 255.
  return result & 0xFF;
#endif
}

namespace {

constexpr size_t kFilterSize = 256;

struct Fault {
  // With 2 here, two matching calls go through and the third fails.
  std::atomic<long> remaining{-1};  // successful calls left before the fault; -1 none
  std::atomic<int> error{0};
  std::atomic<bool> sticky{false};
  // Only calls on paths ending so count; empty: every call.  Set by a test
  // before the calls it is about, never while they run.
  char pathEnd[kFilterSize] = {};
};
Fault gFaults[kOpKinds];
std::atomic<uint64_t> gCounts[kOpKinds];
std::atomic<OperationHook> gHook{nullptr};

}  // namespace

void injectFault(Op op, long calls, int error, bool sticky, const char* pathEnd) {
  Fault& f = gFaults[static_cast<int>(op)];
  // Disarmed while the other fields change; the count is stored last because it is what arms the
  // fault.
  f.remaining.store(-1);
  f.error.store(error);
  f.sticky.store(sticky);
  const size_t n = pathEnd ? std::min(std::strlen(pathEnd), kFilterSize - 1) : 0;
  std::memcpy(f.pathEnd, pathEnd ? pathEnd : "", n);
  f.pathEnd[n] = 0;
  f.remaining.store(calls < 0 ? -1 : calls);
}

bool endsWithNoCase(const std::string& text, const char* tail) {
  const size_t n = std::strlen(tail);
  // The size test comes first, since the subtraction would otherwise wrap. An empty tail matches
  // any text.
  return text.size() >= n && strnicmp(text.c_str() + text.size() - n, tail, n) == 0;
}

// Only the count is reset: error and path are not looked at while it is negative. The totals of
// operationCount stay.
void clearFaults() {
  for (Fault& f : gFaults) f.remaining.store(-1);
}

// Sticky, so once `writes` calls have succeeded, further writes keep failing; 0 fails the next
// one.
void injectWriteFault(long writes) { injectFault(Op::Write, writes, EIO, true); }

uint64_t operationCount(Op op) { return gCounts[static_cast<int>(op)].load(); }

void setOperationHook(OperationHook hook) { gHook.store(hook); }

namespace {
std::atomic<ChangeObserver*> gObserver{nullptr};
}  // namespace

void setChangeObserver(ChangeObserver* observer) { gObserver.store(observer); }
ChangeObserver* changeObserver() { return gObserver.load(std::memory_order_relaxed); }

int beginOperation(Op op, const char* path) {
  // The hook is told only of enumerators that come before Read, so their order in Op matters. It
  // runs before the count goes up.
  if (op < Op::Read)
    if (OperationHook hook = gHook.load()) hook(op, path);
  gCounts[static_cast<int>(op)].fetch_add(1);
  Fault& f = gFaults[static_cast<int>(op)];
  long cur = f.remaining.load();
  // A call on another path uses up none of the calls left, though it has been counted above.
  if (cur >= 0 && f.pathEnd[0] && !endsWithNoCase(path ? path : "", f.pathEnd)) return 0;
  while (cur >= 0) {
    if (cur == 0) {
      // A one-off fault is spent by failing once.
      if (!f.sticky.load()) f.remaining.store(-1);
      return f.error.load();
    }
    // If another thread changed the count first, the exchange reloads cur and the loop decides
    // again: of two calls racing for the last 1, one goes through and the other finds 0 and fails.
    if (f.remaining.compare_exchange_weak(cur, cur - 1)) return 0;
  }
  return 0;
}

int beginRead(Stream* s) {
  if (s->standard) return 0;
  const int e = beginOperation(Op::Read, s->path.c_str());
  if (e) s->failed = true;
  return e;
}

// One of r, w or a must appear for the mode to be valid; '+' alone is not enough. "r+b" gives
// read, write and binary without create or truncate. "wbx" sets exclusive and leaves "wb" in
// cmode, which holds at most 7 characters.
ModeFlags parseMode(const char* mode) {
  ModeFlags m;
  if (!mode) return m;
  for (const char* p = mode; *p; ++p) {
    switch (*p) {
      case 'r':
        m.read = true;
        m.valid = true;
        break;
      case 'w':
        m.write = m.create = m.truncate = true;
        m.valid = true;
        break;
      case 'a':
        m.write = m.create = m.append = true;
        m.valid = true;
        break;
      case '+':
        m.read = m.write = true;
        break;
      case 'b':
        m.binary = true;
        break;
      case 'x':
        m.exclusive = true;
        break;
      case 't':
        break;
      default:
        break;
    }
  }
  // The mode handed to the C library: everything but 'x'.
  for (const char* p = mode; *p && m.cmodeLen < sizeof m.cmode - 1; ++p)
    if (*p != 'x') m.cmode[m.cmodeLen++] = *p;
  m.cmode[m.cmodeLen] = 0;
  return m;
}

}  // namespace plat
