// POSIX half of the OS boundary.  Names from scripts and dictionaries written
// on Windows keep working: '\' is read as '/', and a path that does not exist
// as written is matched component by component without regard to ASCII case.
#include "platform/platform.h"
#include "platform/platform_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <unistd.h>

namespace plat {

namespace {

// The build asks for 64-bit file offsets on every host (_FILE_OFFSET_BITS),
// which the lock bytes below and files past 2 GiB need on 32-bit systems.
static_assert(sizeof(off_t) == 8, "file offsets must be 64 bits wide");

// Byte positions far beyond any real file size, used only as advisory lock
// targets: the sharing emulation and the whole-file lock.
constexpr off_t kWriterByte = static_cast<off_t>(1) << 62;
constexpr off_t kDenyWriteByte = kWriterByte + 1;
constexpr off_t kUserLockByte = kWriterByte + 2;
constexpr int kLockPollMs = 2;

// A directory entry of exactly that name: a link counts, even one to
// nothing, since its name is taken.
bool entryExists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

// A file or directory of that name, links followed.
bool pathExistsExact(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

std::string lowerAscii(const std::string& s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

// Directory listings read for case-insensitive matching, kept while the
// directory is unchanged: a name typed in another case, or one that is not
// there at all, then costs a lookup instead of a scan of the directory.
// They are known by the directory's identity, whatever name reached it; our
// own changes drop the listing at once, other processes' show in the
// directory's times.
struct Listing {
  struct timespec mtime = {};
  struct timespec ctime = {};
  std::unordered_multimap<std::string, std::string> byLowerName;
};
std::map<std::pair<dev_t, ino_t>, Listing> gListings;
bool gTrustListings = false;

std::string parentOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

void forgetDirectory(const std::string& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) gListings.erase({st.st_dev, st.st_ino});
}

void forgetDirectoryOf(const std::string& path) { forgetDirectory(parentOf(path)); }

bool sameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The listing of `dir`, or null: no such directory (*error 0), or one that
// cannot be read (*error the OS error).
const Listing* listing(const std::string& dir, int* error) {
  *error = 0;
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) *error = errno;
    return nullptr;
  }
  if (!S_ISDIR(st.st_mode)) return nullptr;
  const std::pair<dev_t, ino_t> key{st.st_dev, st.st_ino};
  auto it = gListings.find(key);
  if (it != gListings.end() &&
      (gTrustListings || (sameTime(it->second.mtime, st.st_mtim) && sameTime(it->second.ctime, st.st_ctim))))
    return &it->second;
  if ((*error = beginOperation(Op::OpenDirectory, dir.c_str())) != 0) return nullptr;
  DIR* d = ::opendir(dir.c_str());
  if (!d) {
    *error = errno;
    return nullptr;
  }
  Listing l;
  l.mtime = st.st_mtim;
  l.ctime = st.st_ctim;
  errno = 0;
  while (struct dirent* e = ::readdir(d)) l.byLowerName.emplace(lowerAscii(e->d_name), e->d_name);
  const int readError = errno;
  ::closedir(d);
  if (readError) {
    *error = readError;
    return nullptr;
  }
  return &(gListings[key] = std::move(l));
}

// The entries of `dir` whose names equal `name` ignoring ASCII case (the
// caller has found no exact match); *error as for listing().
std::vector<std::string> findCaseInsensitive(const std::string& dir, const std::string& name, int* error) {
  std::vector<std::string> found;
  const Listing* l = listing(dir.empty() ? std::string(".") : dir, error);
  if (!l) return found;
  auto range = l->byLowerName.equal_range(lowerAscii(name));
  for (auto it = range.first; it != range.second; ++it) found.push_back(it->second);
  std::sort(found.begin(), found.end());
  return found;
}

std::string translateSeparators(const char* path) {
  std::string p(path ? path : "");
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

bool isRegularFile(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

int lockByte(int fd, off_t at, short type, bool wait) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = 1;
#ifdef F_OFD_SETLK
  return ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl);
#else
  (void)wait;
  errno = EINVAL;
  return -1;
#endif
}

// 1 when another open file description holds a lock that conflicts with a
// lock of `type` on byte `at`, 0 when not, -1 when the test is unsupported.
int conflicts(int fd, off_t at, short type) {
#ifdef F_OFD_GETLK
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = 1;
  if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return -1;
  return fl.l_type == F_UNLCK ? 0 : 1;
#else
  (void)fd;
  (void)at;
  (void)type;
  return -1;
#endif
}

// Sharing emulation.  Every open with write access holds a shared lock on the
// writer byte; every open that denies writers holds a shared lock on the
// deny-write byte.  A new open checks the other kind first.  Where the locks
// are not supported the open proceeds.
bool applySharing(int fd, bool writes, Share share) {
  if (writes && conflicts(fd, kDenyWriteByte, F_WRLCK) == 1) return false;
  if (share == Share::DenyWrite && conflicts(fd, kWriterByte, F_WRLCK) == 1) return false;
  if (writes) lockByte(fd, kWriterByte, F_RDLCK, false);
  if (share == Share::DenyWrite) lockByte(fd, kDenyWriteByte, F_RDLCK, false);
  return true;
}

void sleepMs(int ms) {
  struct timespec ts;
  ts.tv_sec = ms / 1000;
  ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  ::nanosleep(&ts, nullptr);
}

}  // namespace

std::string osPath(const char* path, std::vector<std::string>* ambiguous, int* lookupError) {
  if (ambiguous) ambiguous->clear();
  if (lookupError) *lookupError = 0;
  std::string p = translateSeparators(path);
  if (p.empty() || entryExists(p)) return p;
  // Walk the components, replacing each missing one by its case-insensitive
  // match in its directory; one without a single match ends the walk.
  std::string out;
  size_t pos = 0;
  if (p[0] == '/') {
    out = "/";
    pos = 1;
  }
  bool matching = true;
  while (pos <= p.size()) {
    size_t next = p.find('/', pos);
    if (next == std::string::npos) next = p.size();
    std::string comp = p.substr(pos, next - pos);
    std::string candidate = out + comp;
    if (matching && !comp.empty() && comp != "." && comp != ".." && !entryExists(candidate)) {
      std::string dir = out.empty() ? std::string(".") : out;
      int error = 0;
      std::vector<std::string> m = findCaseInsensitive(dir, comp, &error);
      if (m.size() == 1) {
        comp = m[0];
      } else {
        matching = false;
        if (error && lookupError) *lookupError = error;
        if (m.size() > 1 && ambiguous)
          for (const std::string& name : m) ambiguous->push_back(out + name);
      }
    }
    out += comp;
    if (next < p.size()) out += '/';
    pos = next + 1;
  }
  return out;
}

void forgetDirectories() { gListings.clear(); }

void trustDirectoryListings(bool trusted) { gTrustListings = trusted; }

bool exists(const char* path) { return path && *path && pathExistsExact(osPath(path)); }

bool existsExact(const char* path) { return path && *path && entryExists(translateSeparators(path)); }

bool taken(const char* path) { return path && *path && entryExists(osPath(path)); }

EntryKind entryKind(const char* path) {
  struct stat st;
  if (!path || !*path || ::lstat(translateSeparators(path).c_str(), &st) != 0) return EntryKind::None;
  if (S_ISREG(st.st_mode)) return EntryKind::Regular;
  if (S_ISDIR(st.st_mode)) return EntryKind::Directory;
  if (S_ISLNK(st.st_mode)) return EntryKind::Symlink;
  return EntryKind::Other;
}

bool isDirectory(const char* path) {
  if (!path || !*path) return false;
  struct stat st;
  return ::stat(osPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool sameFile(const char* a, const char* b) {
  if (!a || !*a || !b || !*b) return false;
  struct stat sa, sb;
  return ::stat(osPath(a).c_str(), &sa) == 0 && ::stat(osPath(b).c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool streamIsAt(Stream* s, const char* path) {
  if (!s || !path || !*path) return false;
  struct stat sa, sb;
  return ::fstat(::fileno(s->f), &sa) == 0 && ::stat(translateSeparators(path).c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

Stream* open(const char* path, const char* mode, Share share) {
  OpenOptions o;
  o.share = share;
  return open(path, mode, o);
}

StreamKind kindOf(Stream* s) {
  struct stat st;
  if (!s || ::fstat(::fileno(s->f), &st) != 0) return StreamKind::Other;
  if (S_ISREG(st.st_mode)) return StreamKind::Regular;
  if (S_ISFIFO(st.st_mode)) return StreamKind::Pipe;
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return StreamKind::Device;
  return StreamKind::Other;
}

bool sameFile(Stream* a, Stream* b) {
  struct stat sa, sb;
  return a && b && ::fstat(::fileno(a->f), &sa) == 0 && ::fstat(::fileno(b->f), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

namespace {

// The OS error an open that failed with `err` reports: a link refused by
// O_NOFOLLOW shows as ELOOP, which says nothing to the user; a name the
// lookup could not match, for want of a readable directory, shows that.
int openError(int err, const std::string& p, bool noFollow, int lookupError) {
  if (noFollow && err == ELOOP && entryKind(p.c_str()) == EntryKind::Symlink) return kErrSymlink;
  if (err == ENOENT && lookupError) return lookupError;
  return err;
}

}  // namespace

Stream* open(const char* path, const char* mode, const OpenOptions& options) {
  ModeFlags m = parseMode(mode);
  if (!path || !*path || !m.valid) {
    fail(EINVAL);
    return nullptr;
  }
  std::vector<std::string> ambiguous;
  int lookupError = 0;
  // An open that makes nothing tries the name as given first: an exact
  // match always wins, and the usual case then costs no lookup.  Only when
  // that name is missing is it matched in other cases.
  const bool asGiven = options.exactName || !(m.create || m.exclusive);
  std::string p = asGiven ? translateSeparators(path) : osPath(path, &ambiguous, &lookupError);
  if (!ambiguous.empty()) {
    // Which of them was meant cannot be told; none is opened or created.
    fail(m.exclusive ? EEXIST : kErrAmbiguous);
    return nullptr;
  }
  if (int e = beginOperation(Op::Open, p.c_str())) {
    fail(e);
    return nullptr;
  }
  int flags = 0;
  if (m.read && m.write) flags = O_RDWR;
  else if (m.write) flags = O_WRONLY;
  else flags = O_RDONLY;
  if (m.create) flags |= O_CREAT;
  if (m.exclusive) {
    // A file of the same name under another case counts as existing, and
    // so does a link, even one to nothing.
    if (entryExists(p)) {
      fail(EEXIST);
      return nullptr;
    }
    flags |= O_CREAT | O_EXCL;
  }
  // Whether the open makes the file, for the change observer.
  ChangeObserver* observer = changeObserver();
  const bool made = observer && (flags & O_CREAT) && !entryExists(p);
  if (options.noFollow) flags |= O_NOFOLLOW;
  if (m.append) flags |= O_APPEND;
  // A FIFO opened without O_NONBLOCK waits for its other end; a regular
  // file does not care, and the flag is taken off again below.
  if (options.regularOnly) flags |= O_NONBLOCK;
  flags |= O_CLOEXEC;
  int fd = ::open(p.c_str(), flags, 0666);
  if (fd < 0 && errno == ENOENT && !options.exactName && asGiven) {
    const std::string matched = osPath(path, &ambiguous, &lookupError);
    if (!ambiguous.empty()) {
      fail(kErrAmbiguous);
      return nullptr;
    }
    if (matched != p) {
      p = matched;
      fd = ::open(p.c_str(), flags, 0666);
    } else {
      errno = ENOENT;
    }
  }
  if (fd < 0) {
    fail(openError(errno, p, options.noFollow, lookupError));
    return nullptr;
  }
  if (flags & O_CREAT) forgetDirectoryOf(p);
  struct stat st;
  const bool statted = options.regularOnly;
  if (options.regularOnly) {
    // O_NONBLOCK stays: it means nothing to a regular file.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      fail(kErrNotRegular);
      return nullptr;
    }
  }
  if (!applySharing(fd, m.write, options.share)) {
    ::close(fd);
    fail(EACCES);
    return nullptr;
  }
  // Truncate only once the sharing check has passed, as Windows would refuse
  // the open before touching the file.  A file just made exclusively is
  // empty: nothing to truncate, and nothing that could fail; a device or a
  // pipe has no length to change, as O_TRUNC would leave it.
  if (m.truncate && !m.exclusive && isRegularFile(fd)) {
    int e = beginOperation(Op::Truncate, p.c_str());
    if (!e && ::ftruncate(fd, 0) != 0) e = errno;
    if (e) {
      ::close(fd);
      fail(e);
      return nullptr;
    }
  }
  const bool truncated = m.truncate && !m.exclusive && isRegularFile(fd);
  FILE* f = ::fdopen(fd, m.cmode);
  if (!f) {
    int e = errno;
    ::close(fd);
    // What was made exclusively for this stream goes again.
    if (m.exclusive) ::unlink(p.c_str());
    fail(e);
    return nullptr;
  }
  Stream* s = new Stream;
  s->f = f;
  s->text = !m.binary;
  s->path = p;
  s->append = m.append;
  if (statted) {
    // A file is not moved to another file system while it is open.
    s->deviceKnown = true;
    s->device = static_cast<uint64_t>(st.st_dev);
  }
  // A buffer of our own: the C library would ask the system for the file's
  // block size to size one.
  s->buffer.reset(new char[kStreamBufferBytes]);
  std::setvbuf(f, s->buffer.get(), _IOFBF, kStreamBufferBytes);
  if (observer) {
    observer->opened(s, p, made);
    if (truncated && !made) observer->resized(s, 0);
  }
  return s;
}

int64_t writePosition(Stream* s) {
  if (s->append) {
    struct stat st;
    return std::fflush(s->f) == 0 && ::fstat(::fileno(s->f), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
  }
  const off_t at = ::ftello(s->f);
  return at < 0 ? 0 : static_cast<int64_t>(at);
}

namespace {

// One character of a text-mode stream as the Windows C library hands it
// out: CR LF reads as LF, and Ctrl-Z ends the file.
int nextTextChar(Stream* s) {
  if (s->ctrlZ) return EOF;
  int c = std::fgetc(s->f);
  if (c == 0x1A) {
    s->ctrlZ = true;
    return EOF;
  }
  if (c == '\r') {
    int d = std::fgetc(s->f);
    if (d == '\n') return '\n';
    if (d != EOF) std::ungetc(d, s->f);
  }
  return c;
}

}  // namespace

size_t read(Stream* s, void* buf, size_t n) {
  if (!s || !buf) return 0;
  if (int e = beginRead(s)) return failWith(e, 0);
  if (!s->text) {
    const size_t got = std::fread(buf, 1, n, s->f);
    if (got < n && std::ferror(s->f)) fail(errno);
    return got;
  }
  // Text mode fills the count up to the end of the file.
  char* b = static_cast<char*>(buf);
  size_t out = 0;
  while (out < n) {
    int c = nextTextChar(s);
    if (c == EOF) break;
    b[out++] = static_cast<char>(c);
  }
  if (out < n && std::ferror(s->f)) fail(errno);
  return out;
}

size_t readFrom(Stream* s, int64_t offset, void* buf, size_t n) {
  if (!s || !buf || offset < 0) return 0;
  if (s->text) return seek(s, offset, SEEK_SET) == 0 ? read(s, buf, n) : 0;
  if (int e = beginRead(s)) return failWith(e, 0);
  // Random reads straight from the file: through the stream each would first
  // fill its whole buffer.  Written bytes still in the buffer go out first.
  if (std::fflush(s->f) != 0) return failWith(errno, 0);
  const int fd = ::fileno(s->f);
  char* b = static_cast<char*>(buf);
  size_t done = 0;
  while (done < n) {
    const ssize_t got = ::pread(fd, b + done, n - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return failWith(errno, done);
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

size_t writeTo(Stream* s, int64_t offset, const void* buf, size_t n) {
  if (!s || (!buf && n) || offset < 0) return 0;
  if (s->text || s->standard || s->append) return seek(s, offset, SEEK_SET) == 0 ? write(s, buf, n) : 0;
  if (int e = beginOperation(Op::Write, s->path.c_str())) {
    s->failed = true;
    return failWith(e, 0);
  }
  // Bytes still in the stream's buffer go out first, so that they never
  // land over these later.
  if (std::fflush(s->f) != 0) return failWith(errno, 0);
  const int fd = ::fileno(s->f);
  const char* b = static_cast<const char*>(buf);
  size_t done = 0;
  while (done < n) {
    const ssize_t put = ::pwrite(fd, b + done, n - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      fail(put < 0 ? errno : EIO);
      break;
    }
    done += static_cast<size_t>(put);
  }
  if (done > 0)
    if (ChangeObserver* o = changeObserver()) o->wrote(s, offset, buf, done);
  return done;
}

int seek(Stream* s, int64_t offset, int whence) {
  if (!s) return fail(EINVAL);
  if (::fseeko(s->f, static_cast<off_t>(offset), whence) != 0) return fail(errno);
  s->ctrlZ = false;
  return 0;
}

int64_t tell(Stream* s) {
  if (!s) return fail(EINVAL);
  off_t t = ::ftello(s->f);
  return t < 0 ? fail(errno) : static_cast<int64_t>(t);
}

char* gets(char* buf, int size, Stream* s) {
  if (!s || !buf || size <= 0) return nullptr;
  if (int e = beginRead(s)) return failWith(e, nullptr);
  if (!s->text) return std::fgets(buf, size, s->f);
  int n = 0;
  while (n < size - 1) {
    int c = nextTextChar(s);
    if (c == EOF) break;
    buf[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  if (n == 0 && size > 1) return nullptr;
  buf[n] = 0;
  return buf;
}

int64_t length(Stream* s) {
  if (!s) return fail(EINVAL);
  std::fflush(s->f);
  struct stat st;
  if (::fstat(::fileno(s->f), &st) != 0) return fail(errno);
  return static_cast<int64_t>(st.st_size);
}

int changeLength(Stream* s, int64_t len) {
  if (!s || len < 0) return fail(EINVAL);
  if (int e = beginOperation(Op::Write, s->path.c_str())) return fail(e);
  if (std::fflush(s->f) != 0) return fail(errno);
  if (::ftruncate(::fileno(s->f), static_cast<off_t>(len)) != 0) return fail(errno);
  if (ChangeObserver* o = changeObserver()) o->resized(s, len);
  return 0;
}

int syncToDisk(Stream* s) {
  if (!s) return fail(EINVAL);
  if (std::fflush(s->f) != 0) return fail(errno);
  if (int e = beginOperation(Op::Sync, s->path.c_str())) return fail(e);
  if (::fsync(::fileno(s->f)) != 0) return fail(errno);
  if (ChangeObserver* o = changeObserver()) o->synced(s);
  return 0;
}

int syncAll(Stream* const* streams, size_t count) {
  if (count == 0) return 0;
  if (!streams) return fail(EINVAL);
  bool oneFileSystem = true;
  dev_t dev = 0;
  for (size_t i = 0; i < count; ++i) {
    if (!streams[i]) return fail(EINVAL);
    if (std::fflush(streams[i]->f) != 0) return fail(errno);
    dev_t d = static_cast<dev_t>(streams[i]->device);
    if (!streams[i]->deviceKnown) {
      struct stat st;
      if (::fstat(::fileno(streams[i]->f), &st) != 0) return fail(errno);
      d = st.st_dev;
    }
    if (i == 0) dev = d;
    oneFileSystem = oneFileSystem && d == dev;
  }
#ifdef __linux__
  // One call for the whole set: the file system writes everything it holds
  // for them (and its journal) once, instead of once a file.
  if (count > 1 && oneFileSystem) {
    if (int e = beginOperation(Op::Sync, streams[0]->path.c_str())) return fail(e);
    if (::syncfs(::fileno(streams[0]->f)) != 0) return fail(errno);
    // Only what the call promises for the streams counts as synced.
    if (ChangeObserver* o = changeObserver())
      for (size_t i = 0; i < count; ++i) o->synced(streams[i]);
    return 0;
  }
#endif
  for (size_t i = 0; i < count; ++i) {
    if (int e = beginOperation(Op::Sync, streams[i]->path.c_str())) return fail(e);
    if (::fsync(::fileno(streams[i]->f)) != 0) return fail(errno);
    if (ChangeObserver* o = changeObserver()) o->synced(streams[i]);
  }
  return 0;
}

int syncDirectory(const char* dir) {
  std::string d = translateSeparators(dir && *dir ? dir : ".");
  if (int e = beginOperation(Op::Sync, d.c_str())) return fail(e);
  int fd = ::open(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(errno);
  int rc = ::fsync(fd);
  int e = errno;
  ::close(fd);
  // Some file systems cannot sync a directory; their names need no step.
  if (rc != 0 && e != EINVAL && e != EROFS) return fail(e);
  if (ChangeObserver* o = changeObserver()) o->directorySynced(d);
  return 0;
}

int reserve(Stream* s, int64_t offset, int64_t n) {
  if (!s || offset < 0 || n < 0) return fail(EINVAL);
  if (n == 0) return 0;
  if (int e = beginOperation(Op::Reserve, s->path.c_str())) return fail(e);
#ifdef __linux__
  if (::fallocate(::fileno(s->f), FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset), static_cast<off_t>(n)) != 0) {
    if (errno == ENOSPC || errno == EDQUOT || errno == EIO) return fail(errno);
  }
#endif
  return 0;
}

int lock(Stream* s, bool exclusive, int timeoutMs) {
  if (!s || s->standard) return fail(EINVAL);
  int fd = ::fileno(s->f);
  short type = exclusive ? F_WRLCK : F_RDLCK;
  int waited = 0;
  for (;;) {
    if (lockByte(fd, kUserLockByte, type, false) == 0) return 0;
    // Only a lock another open holds is waited for; any other failure is
    // the system's answer, and waiting would not change it.
    if (errno != EAGAIN && errno != EACCES) return fail(errno);
    if (waited >= timeoutMs) return fail(EAGAIN);
    // One pace for every waiter: a shorter one for newcomers would let them
    // overtake those that have waited longest.
    sleepMs(kLockPollMs);
    waited += kLockPollMs;
  }
}

int unlock(Stream* s) {
  if (!s || s->standard) return fail(EINVAL);
  return lockByte(::fileno(s->f), kUserLockByte, F_UNLCK, false) == 0 ? 0 : fail(errno);
}

int remove(const char* path, bool exactName) {
  if (!path || !*path) return fail(EINVAL);
  int lookupError = 0;
  const std::string p = exactName ? translateSeparators(path) : osPath(path, nullptr, &lookupError);
  if (int e = beginOperation(Op::Remove, p.c_str())) return fail(e);
  forgetDirectoryOf(p);
  if (::unlink(p.c_str()) != 0) return fail(openError(errno, p, false, lookupError));
  if (ChangeObserver* o = changeObserver()) o->removed(p);
  return 0;
}

int rename(const char* from, const char* to, bool exactName) {
  if (!from || !to || !*from || !*to) return fail(EINVAL);
  int lookupError = 0;
  const std::string a = exactName ? translateSeparators(from) : osPath(from, nullptr, &lookupError);
  const std::string b = exactName ? translateSeparators(to) : osPath(to);
  if (int e = beginOperation(Op::Rename, b.c_str())) return fail(e);
  forgetDirectoryOf(a);
  forgetDirectoryOf(b);
  if (::rename(a.c_str(), b.c_str()) != 0) return fail(openError(errno, a, false, lookupError));
  if (ChangeObserver* o = changeObserver()) o->renamed(a, b);
  return 0;
}

std::string currentDirectory() {
  std::vector<char> buf(PATH_MAX + 1);
  if (!::getcwd(buf.data(), buf.size())) {
    fail(errno);
    return {};
  }
  return std::string(buf.data());
}

int changeDirectory(const char* path) {
  if (!path) return fail(EINVAL);
  return ::chdir(osPath(path).c_str()) == 0 ? 0 : fail(errno);
}

std::string programPath(const char* argv0) {
  std::vector<char> buf(PATH_MAX + 1);
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n > 0) return std::string(buf.data(), static_cast<size_t>(n));
  if (!argv0 || !*argv0) return {};
  std::string a = translateSeparators(argv0);
  if (a.find('/') == std::string::npos) {
    // Found on PATH: look for it there.
    const char* pathVar = std::getenv("PATH");
    std::string dirs = pathVar ? pathVar : "";
    size_t pos = 0;
    while (pos <= dirs.size()) {
      size_t next = dirs.find(':', pos);
      if (next == std::string::npos) next = dirs.size();
      std::string d = dirs.substr(pos, next - pos);
      std::string cand = (d.empty() ? std::string(".") : d) + "/" + a;
      if (::access(cand.c_str(), X_OK) == 0) {
        a = cand;
        break;
      }
      pos = next + 1;
    }
  }
  if (char* r = ::realpath(a.c_str(), nullptr)) {
    std::string out(r);
    std::free(r);
    return out;
  }
  return a;
}

int setEnv(const char* name, const char* value) {
  if (!name || !*name) return fail(EINVAL);
  int rc = value ? ::setenv(name, value, 1) : ::unsetenv(name);
  return rc == 0 ? 0 : fail(errno);
}

int64_t driveFreeSpace(const char* path) {
  std::string p = (path && *path) ? osPath(path) : std::string(".");
  struct statvfs sv;
  if (::statvfs(p.c_str(), &sv) != 0) return fail(errno);
  return static_cast<int64_t>(sv.f_bavail) * static_cast<int64_t>(sv.f_frsize);
}

std::string tempDirectory() {
  const char* t = std::getenv("TMPDIR");
  std::string d = (t && *t) ? t : "/tmp";
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  return d;
}

int makeDirectory(const char* path) {
  if (!path || !*path) return fail(EINVAL);
  const std::string p = osPath(path);
  forgetDirectoryOf(p);
  return ::mkdir(p.c_str(), 0777) == 0 ? 0 : fail(errno);
}

int removeDirectory(const char* path) {
  if (!path || !*path) return fail(EINVAL);
  const std::string p = osPath(path);
  forgetDirectoryOf(p);
  forgetDirectory(p);
  return ::rmdir(p.c_str()) == 0 ? 0 : fail(errno);
}

void* allocateLarge() {
  // Mapped afresh, not taken from the heap: memory the heap has touched
  // before is already in small pages.  Twice the size is mapped so that an
  // aligned block lies inside; the rest goes back at once.
  const size_t twice = 2 * kLargeBlockBytes;
  void* m = ::mmap(nullptr, twice, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(m);
  const uintptr_t aligned = (start + kLargeBlockBytes - 1) / kLargeBlockBytes * kLargeBlockBytes;
  if (aligned > start) ::munmap(m, aligned - start);
  if (const uintptr_t end = aligned + kLargeBlockBytes; end < start + twice)
    ::munmap(reinterpret_cast<void*>(end), start + twice - end);
  void* p = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
  // Advice only: without huge pages the block works the same.
  ::madvise(p, kLargeBlockBytes, MADV_HUGEPAGE);
#endif
  return p;
}

void releaseLarge(void* block) {
  if (block) ::munmap(block, kLargeBlockBytes);
}

}  // namespace plat
