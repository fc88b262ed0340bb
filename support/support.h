// Support library: file names and file search, the switchable string
// operation set (single-byte / double-byte), the run-time configuration
// record, the text-file table, plain string utilities, and the little-endian
// words of the file formats and of native resource data.
//
// All functions are plain C-style functions in the global namespace; results
// are 32-bit status codes (0 success, SUPPORT_FAILED 32768 failure, plus the
// few extra codes documented per function).  Every OS access goes through
// platform/platform.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace plat {
struct Stream;
}

// ---- common codes and sizes -------------------------------------------------

inline constexpr int32_t SUPPORT_OK = 0;
inline constexpr int32_t SUPPORT_FAILED = 32768;  // 0x8000

// Buffer sizes (terminator included) of a file name and its parts.
inline constexpr size_t FN_PATH_SIZE = 128;  // whole name: at most 127 bytes
inline constexpr size_t FN_DEVICE_SIZE = 32;
inline constexpr size_t FN_DIR_SIZE = 128;
inline constexpr size_t FN_NAME_SIZE = 64;
inline constexpr size_t FN_EXT_SIZE = 32;
inline constexpr size_t FN_LIST_SIZE = 256;  // variable lists: at most 255 bytes

// ============================================================================
// Run-time configuration record (filled by the configuration loader)
// ============================================================================

struct ByteRange {
  uint32_t low;   // inclusive, compared as unsigned 32-bit
  uint32_t high;  // inclusive
};

// A counted heap array of ranges.
struct ByteRangeList {
  int32_t count;
  ByteRange* ranges;  // count entries, or null when count is 0
};

enum CharClassIndex : int32_t {
  CLASS_BLANK = 0,
  CLASS_SPACE = 1,
  CLASS_CONTROL = 2,
  CLASS_DIGIT = 3,
  CLASS_XDIGIT = 4,
  CLASS_LOWER = 5,
  CLASS_UPPER = 6,
  CLASS_PUNCT = 7,
  CLASS_OTHER_ALPHA = 8,
  CLASS_OTHER_SPACE = 9,
  CLASS_COUNT = 10
};

struct CharClass {
  char* members;  // heap copy of the member string, or null
  ByteRangeList includeRanges;
  ByteRangeList excludeRanges;
};

struct RuntimeConfig {
  int32_t word0;  // kept from the resource; nothing reads them
  int32_t word4;
  int32_t word5;
  int32_t shiftJisToJis;          // nonzero: packed double-byte codes are JIS X 0208
  int32_t bytePositionCount;      // longest character in bytes; 0 or 1 = single-byte
  ByteRangeList* positionRanges;  // bytePositionCount lists; [0] holds the lead bytes
  CharClass classes[CLASS_COUNT];
};

// The process-wide configuration (zero-filled = single-byte text until loaded).
extern RuntimeConfig runtimeConfig;

// Operations of the configuration.  Reading the resource from corvanth.rsc
// needs the resource manager, so that loader (rm::loadRuntimeConfig,
// rm::readRuntimeConfigResource) is the manager's; it hands the bytes it
// read to the parser here.
//
// Fills runtimeConfig from `size` bytes of an 'rtCf' resource, which it only
// reads (never past `size`).  True when the whole resource was read; false
// when its counts or lengths run past its end or memory runs out, and then
// runtimeConfig is left empty (single-byte text).  Whatever was there before
// is released first.
bool parseRuntimeConfigData(const uint8_t* data, size_t size);
// Frees every array and string of runtimeConfig and leaves it empty
// (bytePositionCount 0): single-byte text.
void releaseRuntimeConfig();
int32_t isByteAtPosition(uint32_t byte, int32_t position);
int32_t valueInRanges(int32_t count, const ByteRange* ranges, uint32_t value);
void* alignUp(const void* pointer, int32_t alignment);  // 1, 2, 4 or 8; else unchanged

// ============================================================================
// String operation set
// ============================================================================

struct StringFunctionTable {
  char* (*txStrchr)(const char* s, int code);           //  0
  int (*txStricmp)(const char* a, const char* b);       //  1
  size_t (*txStrcspn)(const char* s, const char* set);  //  2
  char* (*txStrlwr)(char* s);                           //  3
  char* (*txStrpbrk)(const char* s, const char* set);   //  4
  char* (*txStrrchr)(const char* s, int code);          //  5
  size_t (*txStrspn)(const char* s, const char* set);   //  6
  char* (*txStrtok)(char* s, const char* delimiters);   //  7
  char* (*txStrupr)(char* s);                           //  8
  int (*txIsalnum)(int code);                           //  9
  int (*txIsalpha)(int code);                           // 10
  int (*txIscntrl)(int code);                           // 11
  int (*txIsdigit)(int code);                           // 12
  int (*txIsgraph)(int code);                           // 13
  int (*txIslower)(int code);                           // 14
  int (*txIsprint)(int code);                           // 15
  int (*txIspunct)(int code);                           // 16
  int (*txIsspace)(int code);                           // 17
  int (*txIsupper)(int code);                           // 18
  int (*txIsxdigit)(int code);                          // 19
};

// The table in use (starts with the single-byte forms).
extern StringFunctionTable stringFunctions;

// 0: single-byte forms; otherwise the double-byte-aware forms.
void selectStringFunctions(int32_t doubleByte);

// The twenty operations, each calling through the table.  A null string gives
// null / 0 instead of a crash.  Character codes of single bytes may be passed
// as plain (possibly negative) char values.
char* txStrchr(const char* s, int code);
int txStricmp(const char* a, const char* b);
size_t txStrcspn(const char* s, const char* set);
char* txStrlwr(char* s);
char* txStrpbrk(const char* s, const char* set);
char* txStrrchr(const char* s, int code);
size_t txStrspn(const char* s, const char* set);
char* txStrtok(char* s, const char* delimiters);
char* txStrupr(char* s);
int txIsalnum(int code);
int txIsalpha(int code);
int txIscntrl(int code);
int txIsdigit(int code);
int txIsgraph(int code);
int txIslower(int code);
int txIsprint(int code);
int txIspunct(int code);
int txIsspace(int code);
int txIsupper(int code);
int txIsxdigit(int code);

// Characters under the current configuration.
int32_t charLength(const char* p);                      // 1..n, 0 for null
int32_t isValidChar(const char* p);                     // 1/0
int32_t charInClass(int32_t classIndex, int32_t code);  // 1/0

// Further character operations of the library.
extern int32_t eucConversionOn;  // 0 unless set by the caller

// Reads the byte after a lead byte from standard input.  buffer: 3 bytes.
int32_t readTrailByte(char* buffer, int32_t byte);
// Replaces standard input as readTrailByte's source (tests); null restores it.
// The source returns a byte value, or a negative number at the end.
void setTrailByteSource(int32_t (*source)());
int32_t charLengthBounded(const char* p, int32_t maximum);
int32_t getCharCode(uint16_t* code, const char* p, int32_t maximum);
int32_t putCharCode(char* buffer, uint32_t code);  // buffer: bytePositionCount bytes
int32_t stringToCodes(uint16_t* codes, const char* s, int32_t maximumCodes);
int32_t codesToString(char* buffer, const uint16_t* codes, int32_t maximumBytes);
int32_t packCodes(uint16_t* codes, int32_t maximumCodes, const char* s, int32_t maximumBytes);
int32_t limitCodes(uint16_t* codes);
const char* skipChars(const char* p, int32_t count);
int32_t countChars(const char* s);
int32_t insertByteAt(char* s, int32_t byte, int32_t* marker, int32_t* position, int32_t flag);
int32_t deleteBytes(char* s, int32_t to, int32_t from);
int32_t isClusterMark(int32_t byte);
void jisToSjis(unsigned char* first, unsigned char* second);
void sjisToJis(unsigned char* first, unsigned char* second);
int32_t eucToSjis(char* out, const char* in, int32_t size);
int32_t sjisToEuc(char* out, const char* in, int32_t size);

// ============================================================================
// File names and file search
// ============================================================================

inline constexpr int32_t FIND_READ_ONLY = 42;  // found, opened for reading only

inline constexpr uint32_t FIND_UPDATE = 1;
inline constexpr uint32_t FIND_CREATE = 2;
inline constexpr uint32_t FIND_UPDATE_OR_READ = 4;
inline constexpr uint32_t FIND_SWAP_CURRENT_DIR = 8;
inline constexpr uint32_t FIND_CREATE_PATH_ONLY = 0x20;
// The name is one the program knows the case of (its own files): a plain
// existence test matches it exactly, never in another case, so that no
// directory is scanned for it.
inline constexpr uint32_t FIND_EXACT_NAME = 0x40;

// Outputs may be null; buffers are FN_DEVICE_SIZE, FN_DIR_SIZE, FN_NAME_SIZE,
// FN_EXT_SIZE bytes.  A name longer than 127 bytes, or one with a part too long
// for its buffer, is refused: no output is touched.
void parseFileName(const char* name, char* device, char* directory, char* nameOut, char* extension);
// out: FN_PATH_SIZE bytes.  A result longer than 127 bytes is refused (out = "").
void buildFileName(char* out, const char* device, const char* directory, const char* name, const char* extension);
// Variadic: pieces are const char*, ended by a null pointer.  The caller
// provides room for the result.
char* joinStrings(char* out, const char* separator, ...);
// The same with the size of out: returns null (out = "") when it does not fit.
char* joinStringsBounded(char* out, size_t outSize, const char* separator, ...);

// Results: 0 found, FIND_READ_ONLY (42) found and opened for reading only
// (ends the search like 0), 5 cannot be opened, -1 does not exist / cannot be
// created / no free text-file handle, SUPPORT_FAILED anything else (also a
// name, list or candidate too long for its buffer).  handle may be null (set
// to -1 first); path (FN_PATH_SIZE bytes, may be null) gets the last
// candidate tried.  A creating search without a handle never empties an
// existing file: it only checks that the file opens for writing.
int32_t findFile(int16_t* handle, char* path, const char* name, const char* variableList, const char* defaultSpec,
                 uint32_t flags);
int32_t findFileAlongVariables(int16_t* handle, char* path, const char* name, const char* variableList,
                               const char* defaultSpec, const char* defaultDevice, const char* defaultDirectory,
                               uint32_t flags);
int32_t findFileAlongList(int16_t* handle, char* path, const char* name, const char* directoryList,
                          const char* defaultSpec, const char* defaultDevice, const char* defaultDirectory,
                          uint32_t flags);
int32_t tryFileCandidate(int16_t* handle, char* path, const char* device, const char* directory, const char* name,
                         const char* extension, const char* defaultDevice, const char* defaultDirectory,
                         uint32_t flags);
int32_t testFile(int16_t* handle, const char* path, uint32_t flags);

// Environment, with installable hooks.
typedef int32_t (*EnvironmentCopyHook)(char* buffer, const char* name, int32_t size);
typedef const char* (*EnvironmentLookupHook)(const char* name);
typedef void (*EnvironmentReleaseHook)(const char* value);

int32_t getEnvironmentValue(char* buffer, const char* name, int32_t size);
const char* lookupEnvironment(const char* name);
void releaseEnvironmentValue(const char* value);
void setEnvironmentCopyHook(EnvironmentCopyHook hook);
void setEnvironmentLookupHook(EnvironmentLookupHook hook);
void setEnvironmentReleaseHook(EnvironmentReleaseHook hook);

int32_t isListSeparator(const char* c);
void putListSeparator(char* c);
int32_t isDirectorySeparator(const char* c);  // either separator
void putDirectorySeparator(char* c);          // the native one

// drive 0: the current drive; 1..26: A..Z.  Saturates at 0xFFFFFFFF.
int32_t getDriveFreeSpace(uint32_t* bytes, int32_t drive);

// ============================================================================
// Text-file table
// ============================================================================

inline constexpr int16_t TEXT_FILE_SLOTS = 16;

int32_t createTextFile(const char* name, int16_t* handle);
int32_t openTextFile(const char* name, int32_t update, int16_t* handle);
int32_t readTextFile(int16_t handle, void* buffer, uint16_t* count);
plat::Stream* getTextFileStream(int16_t handle);
int32_t closeTextFile(int16_t handle);

// ============================================================================
// String utilities (single bytes, not double-byte aware)
// ============================================================================

void trimBlanks(char* text);
int32_t trimTrailingSpaces(char* text);
int32_t trimSpace(char* text);
void removeWhitespace(char* text);
char* skipBlanks(const char* text);
char* skipSpace(const char* text);
char* stringEnd(const char* text);
int32_t isBlankChar(int32_t c);
int32_t isIdentChar(int32_t c);
int32_t isIdentStart(int32_t c);
int32_t capitalizeWords(char* text);
void insertThousandsSeparators(char* out, const char* numberText);
void removeCommas(char* out, const char* text);
int32_t stringsEqual(const char* a, const char* b);
int32_t hasPrefix(const char* prefix, const char* text);
int32_t commonPrefixLength(const char* a, const char* b);
int32_t compareNoCase(const char* a, const char* b, int32_t n);
char* findSubstring(const char* text, const char* part);
char* findSubstringNoCase(const char* text, const char* part);
char* cutAt(char* text, int32_t c);
char* splitAt(char** token, char** cursor, int32_t c);
char* copyUpTo(char* out, char** cursor, const char* end);
int32_t wordsAbbreviate(char* text, char* pattern);
int32_t incrementNumber(char* out, const char* text, int32_t amount);
void trimTrailingZeros(char* numberText);
int32_t rad50Encode(int32_t count, const char* text, uint16_t* words);
char* rad50Decode(int32_t count, const uint16_t* words, char* text);

// ============================================================================
// Little-endian words
// ============================================================================
// Every file format, and the native data of the resource family, keep their
// words as little-endian bytes on every host.  These read and write them byte
// by byte, so that no code depends on the host's byte order or alignment.

inline uint16_t getLE16(const void* p) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}
inline void putLE16(void* p, uint16_t v) {
  uint8_t* b = static_cast<uint8_t*>(p);
  b[0] = static_cast<uint8_t>(v);
  b[1] = static_cast<uint8_t>(v >> 8);
}
inline uint32_t getLE32(const void* p) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
         (static_cast<uint32_t>(b[3]) << 24);
}
inline void putLE32(void* p, uint32_t v) {
  uint8_t* b = static_cast<uint8_t*>(p);
  b[0] = static_cast<uint8_t>(v);
  b[1] = static_cast<uint8_t>(v >> 8);
  b[2] = static_cast<uint8_t>(v >> 16);
  b[3] = static_cast<uint8_t>(v >> 24);
}
inline uint64_t getLE64(const void* p) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return static_cast<uint64_t>(getLE32(b)) | (static_cast<uint64_t>(getLE32(b + 4)) << 32);
}
inline void putLE64(void* p, uint64_t v) {
  uint8_t* b = static_cast<uint8_t*>(p);
  putLE32(b, static_cast<uint32_t>(v));
  putLE32(b + 4, static_cast<uint32_t>(v >> 32));
}
// IEEE 754 doubles, in the byte order of the integers above.
inline double getLEDouble(const void* p) {
  const uint64_t bits = getLE64(p);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}
inline void putLEDouble(void* p, double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  putLE64(p, bits);
}
