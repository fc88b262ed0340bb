// The one boundary between this project and the operating system.  Nothing
// outside this folder includes OS headers or calls the C library's file,
// directory or environment functions directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

// ---- separators ------------------------------------------------------------
#ifdef _WIN32
inline constexpr char kSep = '\\';     // native separator
inline constexpr char kAltSep = '/';   // the other one, accepted when parsing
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
// failure; lastError() then tells the OS error number.
Stream* open(const char* path, const char* mode, Share share = Share::DenyNone);
int close(Stream* s);                      // 0 ok, -1 failure (stream freed anyway)
size_t read(Stream* s, void* buf, size_t n);
size_t write(Stream* s, const void* buf, size_t n);
int seek(Stream* s, int64_t offset, int whence);   // SEEK_SET/CUR/END; 0 ok, -1 fail
// Reads up to n bytes at `offset` of a binary stream; the bytes read.  The
// stream's position afterwards is unspecified (POSIX reads without moving
// it, and without filling the stream's buffer).
size_t readFrom(Stream* s, int64_t offset, void* buf, size_t n);
int64_t tell(Stream* s);                   // -1 on failure
int flush(Stream* s);                      // 0 ok, -1 fail
bool atEof(Stream* s);
bool hasError(Stream* s);
char* gets(char* buf, int size, Stream* s);  // fgets; text mode drops CR before LF
int puts(const char* text, Stream* s);       // fputs; >= 0 ok, -1 fail
int64_t length(Stream* s);                 // current length in bytes, -1 on failure
int changeLength(Stream* s, int64_t len);  // truncate/extend (_chsize); 0 ok, -1 fail
int syncToDisk(Stream* s);                 // flush + fsync; 0 ok, -1 fail
Stream* stdOut();                          // the process's standard output
Stream* stdErr();
Stream* stdIn();                           // standard input (text)

// Whole-file advisory lock, independent of the sharing emulation.  Waits at
// most timeoutMs (0 = try once).  0 ok, -1 not obtained.
int lock(Stream* s, bool exclusive, int timeoutMs);
int unlock(Stream* s);

int lastError();                           // errno of the last failed call

// ---- paths and files -------------------------------------------------------
// The name handed to the OS: every '\\' becomes '/' on POSIX, and when the
// exact name does not exist each component is matched case-insensitively
// (ASCII) in its directory, as Windows would.  Components without a match are
// kept as given (so a new file keeps the caller's case).
std::string osPath(const char* path);
bool exists(const char* path);             // file or directory, any case
bool isDirectory(const char* path);
// True when both names reach one existing file (whatever the names' form).
bool sameFile(const char* a, const char* b);
int remove(const char* path);              // 0 ok, -1 fail
int rename(const char* from, const char* to);  // replaces `to`; 0 ok, -1 fail
std::string currentDirectory();            // without trailing separator; "" on failure
int changeDirectory(const char* path);     // 0 ok, -1 fail
std::string programPath(const char* argv0);  // real path of the executable
const char* getEnv(const char* name);      // null when not defined
int setEnv(const char* name, const char* value);  // value null = unset (tests)
int64_t driveFreeSpace(const char* path);  // bytes free on the drive/file system holding path, -1 on failure
std::string tempDirectory();               // for tests
int makeDirectory(const char* path);       // 0 ok, -1 fail
int removeDirectory(const char* path);     // an empty directory; 0 ok, -1 fail

// ---- C library forms -------------------------------------------------------
int stricmp(const char* a, const char* b);             // ASCII case-insensitive
int strnicmp(const char* a, const char* b, size_t n);
char* strupr(char* s);                                 // ASCII, in place
char* strlwr(char* s);

// ---- process ---------------------------------------------------------------
// The status handed to exit() for a program result: on POSIX 32768 becomes 1
// and negative results keep their low 8 bits (-1 -> 255); Windows keeps it.
int exitStatus(int32_t result);

// ---- test hooks ------------------------------------------------------------
// After `writes` more successful write()/changeLength() calls on any stream,
// every further one fails until the fault is cleared with -1.
void injectWriteFault(long writes);

}  // namespace plat
