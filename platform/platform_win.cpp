// Windows half of the OS boundary: the C runtime's share modes, text mode
// and file-length change do what the rest of the program expects natively.
#include "platform/platform.h"
#include "platform/platform_internal.h"

#include <windows.h>

#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace plat {

namespace {

// Lock region far beyond any real file size, so that the (mandatory)
// Windows byte-range lock never blocks reads or writes of the data.
constexpr DWORD kLockOffsetLow = 0xFFFFFFF0u;
// With the low half this makes offset 0x7FFFFFFFFFFFFFF0, 15 below the largest signed 64-bit
// value. lock() and unlock() must use the same pair.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFFu;
constexpr int kLockPollMs = 2;

// A null path becomes an empty string, so callers that must refuse one test for it before they
// convert.
std::string nativeSeparators(const char* path) {
  std::string p(path ? path : "");
  for (char& c : p)
    if (c == '/') c = '\\';
  return p;
}

// The C library's error number for a system error code.
int errnoOf(DWORD error) {
  // Needed where a Win32 function is called directly, as in lock() and rename(), because those
  // report through GetLastError and not errno. A code without its own case becomes EIO.
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    default:
      return EIO;
  }
}

}  // namespace

// Windows matches names in any case itself, so no name is ambiguous here,
// and no directory is listed for it.
std::string osPath(const char* path, std::vector<std::string>* ambiguous, int* lookupError) {
  // The outputs are still reset, so a caller that reuses its variables does not read results of an
  // earlier lookup.
  if (ambiguous) ambiguous->clear();
  if (lookupError) *lookupError = 0;
  return nativeSeparators(path);
}

// Nothing to switch on or off here, since osPath() lists no directory.
void trustDirectoryListings(bool) {}

void forgetDirectories() {}

bool exists(const char* path) {
  if (!path || !*path) return false;
  return GetFileAttributesA(osPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Case is not compared here: a name that differs from the stored one only in case also counts as
// existing.
bool existsExact(const char* path) { return exists(path); }

// The attributes of a link are its own: a link to nothing still has them.
bool taken(const char* path) { return exists(path); }

EntryKind entryKind(const char* path) {
  if (!path || !*path) return EntryKind::None;
  const DWORD a = GetFileAttributesA(osPath(path).c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return EntryKind::None;
  // Tested before the directory bit, because a junction or directory link carries both bits and
  // would otherwise be reported as a plain directory.
  if (a & FILE_ATTRIBUTE_REPARSE_POINT) return EntryKind::Symlink;
  if (a & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::Directory;
  if (a & FILE_ATTRIBUTE_DEVICE) return EntryKind::Other;
  return EntryKind::Regular;
}

// Unlike entryKind(), this looks at the directory bit alone, so a directory link counts as a
// directory too.
bool isDirectory(const char* path) {
  if (!path || !*path) return false;
  DWORD a = GetFileAttributesA(osPath(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

namespace {
bool fileIdentity(const char* path, BY_HANDLE_FILE_INFORMATION* info) {
  // An access of 0 asks for metadata only, and the full share mask lets others keep reading,
  // writing or deleting the file. FILE_FLAG_BACKUP_SEMANTICS is what allows a directory to be
  // opened. Links are followed, so the identity is that of the target.
  HANDLE h = CreateFileA(osPath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = GetFileInformationByHandle(h, info) != 0;
  CloseHandle(h);
  return ok;
}
}  // namespace

// Two paths are the same file when the volume serial number and both halves of the file index
// agree. If either path cannot be opened the answer is false, so false does not prove that the
// files differ.
bool sameFile(const char* a, const char* b) {
  if (!a || !*a || !b || !*b) return false;
  BY_HANDLE_FILE_INFORMATION ia, ib;
  return fileIdentity(a, &ia) && fileIdentity(b, &ib) && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
         ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

bool streamIsAt(Stream* s, const char* path) {
  if (!s || !path || !*path) return false;
  // Asks the already open handle and not the stream's stored path, so the answer holds even if the
  // file was renamed or its name now belongs to another file.
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(s->f)));
  BY_HANDLE_FILE_INFORMATION ia, ib;
  return h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &ia) && fileIdentity(path, &ib) &&
         ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
         ia.nFileIndexLow == ib.nFileIndexLow;
}

Stream* open(const char* path, const char* mode, Share share) {
  OpenOptions o;
  o.share = share;
  return open(path, mode, o);
}

namespace {
HANDLE osHandle(Stream* s) {
  // A null stream gives INVALID_HANDLE_VALUE, which lets kindOf() and sameFile() treat it like a
  // stream without a handle.
  return s ? reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(s->f))) : INVALID_HANDLE_VALUE;
}
}  // namespace

StreamKind kindOf(Stream* s) {
  HANDLE h = osHandle(s);
  if (h == INVALID_HANDLE_VALUE) return StreamKind::Other;
  switch (GetFileType(h)) {
    case FILE_TYPE_DISK:
      return StreamKind::Regular;
    case FILE_TYPE_PIPE:
      return StreamKind::Pipe;
    case FILE_TYPE_CHAR:
      return StreamKind::Device;
    default:
      return StreamKind::Other;
  }
}

bool sameFile(Stream* a, Stream* b) {
  BY_HANDLE_FILE_INFORMATION ia, ib;
  HANDLE ha = osHandle(a), hb = osHandle(b);
  if (ha == INVALID_HANDLE_VALUE || hb == INVALID_HANDLE_VALUE) return false;
  // Pipes and devices have no volume and file index to compare, so only the identical handle
  // counts as the same. A disk file against a pipe also ends here.
  if (GetFileType(ha) != FILE_TYPE_DISK || GetFileType(hb) != FILE_TYPE_DISK) return ha == hb;
  return GetFileInformationByHandle(ha, &ia) && GetFileInformationByHandle(hb, &ib) &&
         ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
         ia.nFileIndexLow == ib.nFileIndexLow;
}

// Checks the arguments, passes the Open fault check, refuses links if asked, opens by one of two
// routes and then wraps the FILE in a Stream. Each failure it detects returns null with the reason
// in lastError(), and a FILE or descriptor already opened is closed first.
Stream* open(const char* path, const char* mode, const OpenOptions& options) {
  ModeFlags m = parseMode(mode);
  if (!path || !*path || !m.valid) {
    fail(EINVAL);
    return nullptr;
  }
  std::string p = osPath(path);
  if (int e = beginOperation(Op::Open, p.c_str())) {
    fail(e);
    return nullptr;
  }
  // A link (or junction) is refused before the open would follow it.
  if (options.noFollow && entryKind(path) == EntryKind::Symlink) {
    fail(kErrSymlink);
    return nullptr;
  }
  int shflag = options.share == Share::DenyWrite ? _SH_DENYWR : _SH_DENYNO;
  FILE* f = nullptr;
  if (m.exclusive) {
    // Exclusive creation goes through _sopen because _O_CREAT with _O_EXCL tests for the file and
    // creates it in one step. A separate exists() check would leave a gap in which another process
    // could create it.
    int flags = _O_CREAT | _O_EXCL | (m.binary ? _O_BINARY : _O_TEXT);
    flags |= m.read ? _O_RDWR : _O_WRONLY;
    if (m.append) flags |= _O_APPEND;
    int fd = _sopen(p.c_str(), flags, shflag, _S_IREAD | _S_IWRITE);
    if (fd < 0) {
      fail(errno);
      return nullptr;
    }
    f = _fdopen(fd, m.cmode);
    if (!f) {
      // errno is saved before _close can overwrite it. The descriptor must be closed here because
      // no FILE has taken it over.
      int e = errno;
      _close(fd);
      fail(e);
      return nullptr;
    }
  } else {
    // A "w" mode empties an existing file: opened without it first, so
    // that the emptying can fail (and be injected) as such.
    if (m.truncate && exists(path)) {
      // A separate fault check from Open, made only when there is a file to empty. It comes before
      // _fsopen, so a failure here leaves the old content untouched.
      if (int e = beginOperation(Op::Truncate, p.c_str())) {
        fail(e);
        return nullptr;
      }
    }
    f = _fsopen(p.c_str(), m.cmode, shflag);
    if (!f) {
      fail(errno);
      return nullptr;
    }
  }
  if (options.regularOnly) {
    // Devices (CON, NUL, COM1) and pipes open like files here.
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
    // The handle of the opened file is tested, not just its name, so a device name that opened
    // successfully is still caught.
    if (h == INVALID_HANDLE_VALUE || GetFileType(h) != FILE_TYPE_DISK || isDirectory(path)) {
      std::fclose(f);
      fail(kErrNotRegular);
      return nullptr;
    }
  }
  // The caller owns the Stream and gives it back through close(), which closes the FILE and
  // deletes the object.
  Stream* s = new Stream;
  s->f = f;
  s->text = !m.binary;
  // The converted path is kept, because later fault checks and streamPath() use it.
  s->path = p;
  return s;
}

size_t read(Stream* s, void* buf, size_t n) {
  if (!s || !buf) return 0;
  if (int e = beginRead(s)) return failWith(e, 0);
  const size_t got = std::fread(buf, 1, n, s->f);
  // A short count alone is not an error, since the end of the file gives one too. Only the
  // stream's error flag makes it a failure.
  if (got < n && std::ferror(s->f)) fail(errno);
  return got;
}

// Moves the stream's position and leaves it after the bytes read, so a caller that mixes this with
// sequential reads must seek back itself. A failed seek returns 0 with the reason in lastError().
size_t readFrom(Stream* s, int64_t offset, void* buf, size_t n) {
  if (!s || !buf || offset < 0) return 0;
  return seek(s, offset, SEEK_SET) == 0 ? read(s, buf, n) : 0;
}

int seek(Stream* s, int64_t offset, int whence) {
  if (!s) return fail(EINVAL);
  return _fseeki64(s->f, offset, whence) == 0 ? 0 : fail(errno);
}

// The change observer is told of writes only: the simulator it serves runs
// on POSIX.
int64_t writePosition(Stream* s) {
  const int64_t at = _ftelli64(s->f);
  // A stream that cannot tell its position, such as a pipe, is reported as being at 0.
  return at < 0 ? 0 : at;
}

size_t writeTo(Stream* s, int64_t offset, const void* buf, size_t n) {
  // The position stays after the written bytes. A failed seek writes nothing, so data does not
  // land at the old position.
  return seek(s, offset, SEEK_SET) == 0 ? write(s, buf, n) : 0;
}

int64_t tell(Stream* s) {
  if (!s) return fail(EINVAL);
  int64_t t = _ftelli64(s->f);
  return t < 0 ? fail(errno) : t;
}

char* gets(char* buf, int size, Stream* s) {
  if (!s || !buf || size <= 0) return nullptr;
  if (int e = beginRead(s)) return failWith(e, nullptr);
  // At most size - 1 characters are stored, followed by a terminator. Null means the end of the
  // file or an error, which atEof() and hasError() tell apart.
  return std::fgets(buf, size, s->f);
}

int64_t length(Stream* s) {
  if (!s) return fail(EINVAL);
  // The length comes from the system, which does not know of bytes still in the stdio buffer. With
  // 100 bytes on disk and 20 appended bytes buffered, it would say 100 without this flush and 120
  // with it.
  std::fflush(s->f);
  int64_t n = _filelengthi64(_fileno(s->f));
  return n < 0 ? fail(errno) : n;
}

int changeLength(Stream* s, int64_t len) {
  if (!s || len < 0) return fail(EINVAL);
  if (int e = beginOperation(Op::Write, s->path.c_str())) return fail(e);
  // Buffered writes must go out before the length changes. Written afterwards, they could land
  // past the new end and make the file grow again.
  if (std::fflush(s->f) != 0) return fail(errno);
  return _chsize_s(_fileno(s->f), len) == 0 ? 0 : fail(errno);
}

int syncToDisk(Stream* s) {
  if (!s) return fail(EINVAL);
  // Two steps in a fixed order: fflush hands the stdio buffer to the system, then _commit has the
  // system put it on the disk. Without the first, bytes still buffered would be missed.
  if (std::fflush(s->f) != 0) return fail(errno);
  if (int e = beginOperation(Op::Sync, s->path.c_str())) return fail(e);
  return _commit(_fileno(s->f)) == 0 ? 0 : fail(errno);
}

int syncAll(Stream* const* streams, size_t count) {
  if (count && !streams) return fail(EINVAL);
  // Stops at the first failure. Streams before it are synced, and those after it have not been
  // tried.
  for (size_t i = 0; i < count; ++i)
    if (syncToDisk(streams[i]) != 0) return -1;
  return 0;
}

// NTFS keeps its names in its own journal; there is no call to make.
int syncDirectory(const char*) { return 0; }

int reserve(Stream* s, int64_t offset, int64_t n) {
  if (!s || offset < 0 || n < 0) return fail(EINVAL);
  if (n == 0) return 0;
  // Here the call only validates its arguments and passes the fault check. No space is set aside,
  // so a later write can still find the disk full.
  if (int e = beginOperation(Op::Reserve, s->path.c_str())) return fail(e);
  return 0;
}

// Polls with a non-blocking request until the lock is granted or the time is used up. A timeout of
// 0 makes one attempt. With 5 ms it tries at 0, 2, 4 and 6 ms counted, then fails with EAGAIN.
// Only the sleeps asked for are counted, so the real wait can be longer.
int lock(Stream* s, bool exclusive, int timeoutMs) {
  if (!s || s->standard) return fail(EINVAL);
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(s->f)));
  if (h == INVALID_HANDLE_VALUE) return fail(EBADF);
  DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  int waited = 0;
  for (;;) {
    OVERLAPPED ov;
    // LockFileEx takes the offset from this structure even on a synchronous handle. The remaining
    // fields must be zero so that no stray event handle is used.
    std::memset(&ov, 0, sizeof ov);
    ov.Offset = kLockOffsetLow;
    ov.OffsetHigh = kLockOffsetHigh;
    if (LockFileEx(h, flags, 0, 1, 0, &ov)) return 0;
    // Only a lock another handle holds is waited for.
    const DWORD error = GetLastError();
    if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) return fail(errnoOf(error));
    if (waited >= timeoutMs) return fail(EAGAIN);
    // One pace for every waiter, so that newcomers do not overtake.
    Sleep(static_cast<DWORD>(kLockPollMs));
    waited += kLockPollMs;
  }
}

int unlock(Stream* s) {
  if (!s || s->standard) return fail(EINVAL);
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(s->f)));
  OVERLAPPED ov;
  std::memset(&ov, 0, sizeof ov);
  ov.Offset = kLockOffsetLow;
  ov.OffsetHigh = kLockOffsetHigh;
  // UnlockFileEx needs exactly the range that was locked: the same offset and a length of 1 byte.
  return UnlockFileEx(h, 0, 1, 0, &ov) ? 0 : fail(EINVAL);
}

int remove(const char* path, bool) {
  if (!path || !*path) return fail(EINVAL);
  if (int e = beginOperation(Op::Remove, path)) return fail(e);
  return ::remove(osPath(path).c_str()) == 0 ? 0 : fail(errno);
}

// The flag argument is ignored here. An existing target file is replaced, which MoveFileExA would
// refuse without MOVEFILE_REPLACE_EXISTING. The fault check sees the target's name, not the
// source's.
int rename(const char* from, const char* to, bool) {
  if (!from || !to || !*from || !*to) return fail(EINVAL);
  if (int e = beginOperation(Op::Rename, to)) return fail(e);
  if (MoveFileExA(osPath(from).c_str(), osPath(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return 0;
  return fail(errnoOf(GetLastError()));
}

std::string currentDirectory() {
  char buf[MAX_PATH + 1];
  DWORD n = GetCurrentDirectoryA(sizeof buf, buf);
  // When the buffer is too small the call returns the size it needs, not a length, so such a value
  // must not be used to read buf.
  if (n == 0 || n > MAX_PATH) {
    fail(ERANGE);
    return {};
  }
  std::string d(buf, n);
  // Keep the root ("C:\") whole; drop a trailing separator elsewhere.
  if (d.size() > 3 && (d.back() == '\\' || d.back() == '/')) d.pop_back();
  return d;
}

int changeDirectory(const char* path) {
  if (!path) return fail(EINVAL);
  return _chdir(osPath(path).c_str()) == 0 ? 0 : fail(errno);
}

std::string programPath(const char* argv0) {
  char buf[MAX_PATH + 1];
  DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
  // A truncated name is returned with a length equal to the buffer size, so only a smaller value
  // means the whole path fitted. Otherwise argv0 is used as given.
  if (n > 0 && n < sizeof buf) return std::string(buf, n);
  return argv0 ? std::string(argv0) : std::string();
}

int setEnv(const char* name, const char* value) {
  if (!name || !*name) return fail(EINVAL);
  // On Windows an empty value removes the variable, so null and "" both delete it.
  return _putenv_s(name, value ? value : "") == 0 ? 0 : fail(errno);
}

int64_t driveFreeSpace(const char* path) {
  // GetDiskFreeSpaceA wants the root of the drive ("C:\"), or null for the
  // current one.
  std::string root;
  if (path && *path) {
    std::string p = osPath(path);
    if (p.size() >= 2 && p[1] == ':') root = p.substr(0, 2) + "\\";
    else if (p.size() >= 2 && p[0] == '\\' && p[1] == '\\') {
      // For a network path the root is the server and share. In "\\srv\share\dir", a is 5 and b is
      // 11, which gives "\\srv\share\". Without a part after the share, the whole path is taken.
      size_t a = p.find('\\', 2);
      size_t b = a == std::string::npos ? a : p.find('\\', a + 1);
      root = (b == std::string::npos ? p : p.substr(0, b)) + "\\";
    }
  }
  DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
  if (!GetDiskFreeSpaceA(root.empty() ? nullptr : root.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters,
                         &totalClusters))
    return fail(EINVAL);
  // Widened before multiplying, because the product soon passes 32 bits: 2,000,000 clusters of 8
  // sectors of 512 bytes are 8,192,000,000 bytes.
  return static_cast<int64_t>(freeClusters) * sectorsPerCluster * bytesPerSector;
}

std::string tempDirectory() {
  char buf[MAX_PATH + 1];
  DWORD n = GetTempPathA(sizeof buf, buf);
  if (n == 0 || n > MAX_PATH) return ".";
  // The system returns this path with a trailing separator. It is removed so that callers can
  // append their own, but a root such as "C:\" stays whole.
  std::string d(buf, n);
  while (d.size() > 3 && (d.back() == '\\' || d.back() == '/')) d.pop_back();
  return d;
}

int makeDirectory(const char* path) {
  if (!path || !*path) return fail(EINVAL);
  // Creates one level only: the parent must exist, and a directory already there is a failure with
  // EEXIST.
  return _mkdir(osPath(path).c_str()) == 0 ? 0 : fail(errno);
}

int removeDirectory(const char* path) {
  if (!path || !*path) return fail(EINVAL);
  // Succeeds only for an empty directory.
  return _rmdir(osPath(path).c_str()) == 0 ? 0 : fail(errno);
}

// Large pages need a privilege users rarely have: plain memory.
void* allocateLarge() { return std::malloc(kLargeBlockBytes); }

// Must stay the counterpart of allocateLarge(), whose block comes from malloc. Null is accepted.
void releaseLarge(void* block) { std::free(block); }

}  // namespace plat
