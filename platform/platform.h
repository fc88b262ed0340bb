// The one boundary between this project and the operating system.  Nothing
// outside this folder includes OS headers or calls the C library's file,
// directory or environment functions directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat {

// ---- separators ------------------------------------------------------------
#ifdef _WIN32
inline constexpr char kSep = '\\';    // native separator
inline constexpr char kAltSep = '/';  // the other one, accepted when parsing
#else
inline constexpr char kSep = '/';
inline constexpr char kAltSep = '\\';
#endif
inline bool isSep(char c) { return c == '/' || c == '\\'; }

// ---- streams ---------------------------------------------------------------
// Sharing requested at open.  DenyWrite makes later opens for writing (by this
// or any other process) fail while the stream is open; on POSIX this is
// emulated with advisory open-file-description locks and, where the
// emulation cannot refuse, the open proceeds as on a system without sharing.
enum class Share { DenyNone, DenyWrite };

struct Stream;  // opaque

// Opens `path` (see osPath) with a C fopen mode: "rb", "r+b", "wb", "w+b",
// "ab", and the text forms without 'b'.  An 'x' in the mode (e.g. "w+bx")
// creates the file exclusively: it fails when a file of that name exists
// under any case.  Text-mode streams read CR LF as LF.  Returns null on
// failure; lastError() then tells the OS error number (or one of the
// kErr* values below).
Stream* open(const char* path, const char* mode, Share share = Share::DenyNone);

// What else an open asks for.
struct OpenOptions {
  Share share = Share::DenyNone;
  // The name is one this program made in a known case (a journal, a copy
  // beside a table): it is used exactly as given, never matched in another
  // case, so probing for it costs no directory scan.
  bool exactName = false;
  // Only a regular file will do (data and index files): a FIFO, device,
  // socket or directory is refused at once with kErrNotRegular, without
  // blocking on it.
  bool regularOnly = false;
  // A symbolic link (on Windows any reparse point) is refused with
  // kErrSymlink instead of followed: a file that is changed is the file its
  // name is, never one a link elsewhere names.
  bool noFollow = false;
};
Stream* open(const char* path, const char* mode, const OpenOptions& options);

// lastError() values of our own, beside the OS error numbers.
inline constexpr int kErrNotRegular = 100001;  // not a regular file
inline constexpr int kErrAmbiguous = 100002;   // the name matches several files in other cases only
inline constexpr int kErrSymlink = 100003;     // a symbolic link, refused where links are not followed
int close(Stream* s);                          // 0 ok, -1 failure (stream freed anyway)

// Owns an open stream and closes it when it goes out of scope, whichever
// way a function leaves.  A stream whose close() result matters (one that
// was written) is closed by hand: close(owned.release()).
struct StreamCloser {
  void operator()(Stream* s) const {
    if (s) close(s);
  }
};
using OwnedStream = std::unique_ptr<Stream, StreamCloser>;
size_t read(Stream* s, void* buf, size_t n);
size_t write(Stream* s, const void* buf, size_t n);
int seek(Stream* s, int64_t offset, int whence);  // SEEK_SET/CUR/END; 0 ok, -1 fail
// Reads up to n bytes at `offset` of a binary stream; the bytes read.  The
// stream's position afterwards is unspecified (POSIX reads without moving
// it, and without filling the stream's buffer).
size_t readFrom(Stream* s, int64_t offset, void* buf, size_t n);
// Writes n bytes at `offset` of a binary stream, in one call where the
// system has one (POSIX pwrite); the bytes written.  The position
// afterwards is unspecified, as after readFrom.
size_t writeTo(Stream* s, int64_t offset, const void* buf, size_t n);
int64_t tell(Stream* s);  // -1 on failure
int flush(Stream* s);     // 0 ok, -1 fail
bool atEof(Stream* s);
// A read or write of the stream failed (lastError() told why then).
bool hasError(Stream* s);
char* gets(char* buf, int size, Stream* s);  // fgets; text mode drops CR before LF
int puts(const char* text, Stream* s);       // fputs; >= 0 ok, -1 fail
int64_t length(Stream* s);                   // current length in bytes, -1 on failure
int changeLength(Stream* s, int64_t len);    // truncate/extend (_chsize); 0 ok, -1 fail
int syncToDisk(Stream* s);                   // flush + fsync; 0 ok, -1 fail
// Makes the data of every listed stream durable.  On Linux streams on one
// file system take a single syncfs(); elsewhere each is synced in turn.
// 0 ok, -1 when any failed.
int syncAll(Stream* const* streams, size_t count);
// Makes the names in a directory durable (files created, renamed, removed);
// 0 ok (also where the system needs no such step), -1 fail.
int syncDirectory(const char* dir);
// Reserves room for the bytes [offset, offset + n) of the file without
// changing its size or contents, so that later writes there cannot run out
// of space.  0 ok (also where the file system cannot reserve), -1 when the
// room is not there (ENOSPC).
int reserve(Stream* s, int64_t offset, int64_t n);
// True while `path` (exactly as given) names the file the stream has open:
// false once the file was replaced or removed under that name.
bool streamIsAt(Stream* s, const char* path);
Stream* stdOut();  // the process's standard output
Stream* stdErr();
// True when the stream is a terminal (a console on Windows): a user
// watches it, so a line rewritten in place is worth showing there.
bool isTerminal(Stream* s);
// What a stream is open on.
enum class StreamKind { Regular, Pipe, Device, Other };
StreamKind kindOf(Stream* s);
// True when both streams are open on one file (a regular file, a pipe or a
// device alike).
bool sameFile(Stream* a, Stream* b);
// The name the stream was opened under, as handed to the OS ("" for the
// standard streams).
std::string streamPath(Stream* s);

// Whole-file advisory lock, independent of the sharing emulation.  Waits at
// most timeoutMs (0 = try once) while another open of the file holds a
// conflicting lock.  0 ok, -1 not obtained: lastError() is EAGAIN when the
// other lock was held all that time, any other value when the system could
// not lock at all (that is not waited for).
int lock(Stream* s, bool exclusive, int timeoutMs);
int unlock(Stream* s);

int lastError();  // errno of the last failed call
// A short description of a lastError() value for messages to the user
// ("no such file", "permission denied", ...), the same words on every
// system; "system error N" for a number without one.
std::string errorText(int error);

// ---- paths and files -------------------------------------------------------
// The name handed to the OS: every '\\' becomes '/' on POSIX, and when the
// exact name does not exist each component is matched case-insensitively
// (ASCII) in its directory, as Windows would.  Components without a match are
// kept as given (so a new file keeps the caller's case).
// When some component matches several entries in other cases and none
// exactly, the name is ambiguous: osPath keeps that component as given (so
// nothing is found under it), and *ambiguous (when not null) gets the full
// names of the entries it matches.  Directory listings read for the
// matching are kept until the directory changes (forgetDirectories drops
// them all).  When a directory cannot be listed, its components are kept as
// given and *lookupError (when not null) gets the OS error; opening,
// removing or renaming a name that is then not found fails with that error,
// not with "no such file".
std::string osPath(const char* path, std::vector<std::string>* ambiguous = nullptr, int* lookupError = nullptr);
void forgetDirectories();
bool exists(const char* path);       // file or directory, any case (a link counts as what it names)
bool existsExact(const char* path);  // exactly that name, even a link to nothing: no other case, no scan
// The name is taken, in any case: a file, a directory, or a symbolic link,
// even one that names nothing.  What must not replace a file asks this.
bool taken(const char* path);
// What the name (exactly as given) is, a link not followed (Windows: a
// reparse point counts as a link).
enum class EntryKind { None, Regular, Directory, Symlink, Other };
EntryKind entryKind(const char* path);
bool isDirectory(const char* path);
// True when both names reach one existing file (whatever the names' form).
bool sameFile(const char* a, const char* b);
// With exactName the names are used as given (see OpenOptions).
int remove(const char* path, bool exactName = false);                  // 0 ok, -1 fail
int rename(const char* from, const char* to, bool exactName = false);  // replaces `to`; 0 ok, -1 fail
// Whether the system itself finds a file under its name in another case
// (Windows); elsewhere osPath() does the matching.
#ifdef _WIN32
inline constexpr bool kNamesIgnoreCase = true;
#else
inline constexpr bool kNamesIgnoreCase = false;
#endif
// Whether rename() may replace a file that is open (POSIX yes, Windows no).
#ifdef _WIN32
inline constexpr bool kRenameOverOpenFile = false;
#else
inline constexpr bool kRenameOverOpenFile = true;
#endif
std::string currentDirectory();                   // without trailing separator; "" on failure
int changeDirectory(const char* path);            // 0 ok, -1 fail
std::string programPath(const char* argv0);       // real path of the executable
const char* getEnv(const char* name);             // null when not defined
int setEnv(const char* name, const char* value);  // value null = unset (tests)
int64_t driveFreeSpace(const char* path);         // bytes free on the drive/file system holding path, -1 on failure
std::string tempDirectory();                      // for tests
int makeDirectory(const char* path);              // 0 ok, -1 fail
int removeDirectory(const char* path);            // an empty directory; 0 ok, -1 fail

// ---- C library forms -------------------------------------------------------
int stricmp(const char* a, const char* b);  // ASCII case-insensitive
int strnicmp(const char* a, const char* b, size_t n);
char* strupr(char* s);  // ASCII, in place
char* strlwr(char* s);

// ---- memory ----------------------------------------------------------------
// Blocks for a cache that can grow to many megabytes, read at random: where
// the system can back them with large pages (Linux: transparent huge pages),
// filling one costs a fault a block instead of one every 4 KB, and a lookup
// misses the address translation less.  allocateLarge gives kLargeBlockBytes
// uninitialised bytes, aligned to kLargeBlockBytes where large pages are
// used, or null when memory is short; releaseLarge gives them back (null is
// ignored).  Small caches should not use them: each block takes its whole
// size of memory once touched.
inline constexpr size_t kLargeBlockBytes = size_t{2} << 20;
void* allocateLarge();
void releaseLarge(void* block);

// ---- process ---------------------------------------------------------------
// The status handed to exit() for a program result: on POSIX 32768 becomes 1
// and negative results keep their low 8 bits (-1 -> 255); Windows keeps it.
int exitStatus(int32_t result);

// ---- test hooks ------------------------------------------------------------
// The operations faults and counts see (standard input, output and error are
// left out).  The first five change files, and the operation hook sees them
// too: Write covers write() and changeLength(); Sync covers syncToDisk(),
// syncAll() and syncDirectory() (one per OS call they make); Rename, Remove
// and Reserve their calls.  The others only read: Read covers read(),
// readFrom() and gets(); Open every open(); OpenDirectory the listing of a
// directory that a case-insensitive lookup reads; Truncate the emptying of
// an existing file that an open in a "w" mode does.
enum class Op { Write, Sync, Rename, Remove, Reserve, Read, Open, OpenDirectory, Truncate };
inline constexpr int kOpKinds = 9;

// After `calls` more successful calls of `op`, the next one fails with the
// OS error `error` (EIO, ENOSPC, ...); with `sticky` every later one fails
// too, as on a full disk.  With `pathEnd` only calls on a path ending so
// (ASCII case ignored) count and fail.  A negative `calls` clears the fault
// of `op`.
void injectFault(Op op, long calls, int error, bool sticky, const char* pathEnd = nullptr);
void clearFaults();
// The same as injectFault(Op::Write, writes, EIO, true); -1 clears it.
void injectWriteFault(long writes);
// Calls of `op` made since the program started (each OS sync call counts).
uint64_t operationCount(Op op);
// Called before every operation that changes a file (the first five kinds),
// with the stream's or the operation's path (tests stop the process there).
// Null removes it.
using OperationHook = void (*)(Op op, const char* path);
void setOperationHook(OperationHook hook);

// Sees every change the layer makes to a file once the OS call succeeded,
// for a simulator of power cuts (powercut.h): the streams opened (and
// whether the open made the file), the bytes written at their offsets,
// lengths changed, files synced, directories synced, names renamed and
// removed.  Paths are as handed to the OS.  POSIX only; null removes it.
// Nothing of this costs more than a test of the pointer when none is set.
class ChangeObserver {
 public:
  virtual ~ChangeObserver() = default;
  virtual void opened(const Stream* s, const std::string& path, bool created) = 0;
  virtual void closed(const Stream* s) = 0;
  virtual void wrote(const Stream* s, int64_t offset, const void* bytes, size_t n) = 0;
  virtual void resized(const Stream* s, int64_t length) = 0;
  virtual void synced(const Stream* s) = 0;
  virtual void directorySynced(const std::string& dir) = 0;
  virtual void renamed(const std::string& from, const std::string& to) = 0;
  virtual void removed(const std::string& path) = 0;
};
void setChangeObserver(ChangeObserver* observer);

// A kept directory listing (see osPath) is used again while the directory's
// times say it is unchanged.  With `trusted` the times are not asked: as on
// a file system whose times do not change within their resolution, only
// this program's own creates, renames and removes then drop a listing, which
// is what the tests of that dropping need.  POSIX; off by default.
void trustDirectoryListings(bool trusted);

}  // namespace plat
