// Stream operations that the C library does the same way everywhere.
#include "platform/platform.h"
#include "platform/platform_internal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace plat {

namespace {
// One slot per thread, so a failure on one thread does not change what lastError() reports on
// another. Success does not clear it.
thread_local int gLastError = 0;
}  // namespace

int fail(int err) {
  gLastError = err;
  return -1;
}

int lastError() { return gLastError; }

int close(Stream* s) {
  if (!s) return fail(EINVAL);
  // A standard stream is only flushed: its Stream is a static inside stdOut() or stdErr(), so
  // deleting it here would be invalid.
  if (s->standard) return std::fflush(s->f) == 0 ? 0 : fail(errno);
  // Told before the delete, while the pointer still identifies the stream to the observer.
  if (ChangeObserver* o = changeObserver()) o->closed(s);
  int rc = std::fclose(s->f);
  // Saved at once, because the delete may change errno before it is reported.
  int e = errno;
  delete s;
  return rc == 0 ? 0 : fail(e);
}

size_t write(Stream* s, const void* buf, size_t n) {
  if (!s || (!buf && n)) return 0;
  // Standard streams are the user's terminal or pipe, not files this
  // program keeps: faults and counts leave them alone.
  if (int e = s->standard ? 0 : beginOperation(Op::Write, s->path.c_str())) {
    gLastError = e;
    s->failed = true;
    return 0;
  }
  ChangeObserver* observer = s->standard ? nullptr : changeObserver();
  // Taken before fwrite, which moves the position past the new bytes.
  const int64_t at = observer ? writePosition(s) : 0;
  size_t put = std::fwrite(buf, 1, n, s->f);
  if (put != n) gLastError = errno;
  // After a short write, only the bytes fwrite accepted are reported.
  if (observer && put > 0) observer->wrote(s, at, buf, put);
  return put;
}

int flush(Stream* s) {
  if (!s) return fail(EINVAL);
  return std::fflush(s->f) == 0 ? 0 : fail(errno);
}

bool atEof(Stream* s) { return !s || s->ctrlZ || std::feof(s->f) != 0; }
bool hasError(Stream* s) { return !s || s->failed || std::ferror(s->f) != 0; }

int puts(const char* text, Stream* s) {
  if (!s || !text) return fail(EINVAL);
  size_t n = std::strlen(text);
  // An empty text succeeds, since 0 bytes written equals the 0 asked for.
  return write(s, text, n) == n ? 0 : -1;
}

std::string streamPath(Stream* s) { return s && !s->standard ? s->path : std::string(); }

namespace {
Stream standardStream(FILE* f, const char* name) {
  Stream s;
  s.f = f;
  s.text = s.standard = true;
  s.path = name;
  return s;
}
}  // namespace

Stream* stdOut() {
  static Stream s = standardStream(stdout, "<stdout>");
  return &s;
}

Stream* stdErr() {
  static Stream s = standardStream(stderr, "<stderr>");
  return &s;
}

const char* getEnv(const char* name) { return name ? std::getenv(name) : nullptr; }

}  // namespace plat
