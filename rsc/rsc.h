// Resource file manager: tagged blocks, the table of open resource files,
// loading and freeing resources, message lists, creating files, queries, the
// stream utilities and the run-time configuration loader.  This header is
// the manager's manual for programs.
//
// NAMESPACE: every name of the resource family (rsc/ with its parts
// manager/, directory/, strlist/ and conv/) lives in namespace rm, so that
// `rm::load` and `rm::free` do not collide with the C library.  This header
// also holds every status code of the family, the conversion codes
// (CVTERR_*) included: the other parts use these and define none of their
// own.
//
// THE FAMILY: its parts call each other and are built as one library
// (rscfamily, installed as tabcatlg::rsc).  The manager calls down into the
// directory (an open builds each type's directory and reads its aliases, a
// load finds its entry, a close writes changed directories back) and into
// the conversion (a load converts data written on another platform,
// createFile checks the platform id).  The directory calls the manager back
// for streams, reads, writes and free areas, the string lists for the stored
// alias lists; the conversion loads data definitions ("dDef") through the
// manager; the string lists take their memory and their stored form through
// the manager and the directory.  What they call of each other's insides is
// declared in the family's one internal header (rsc/internal.h); programs
// include only the public headers: this one, rsc/directory/directory.h,
// rsc/strlist/strlist.h and rsc/conv/conv.h.
//
// OWNERSHIP: the manager owns every file record, directory, loaded resource
// and tagged block; callers hold handles (rfHandle) and data pointers only,
// until they close the handle or free the data.
//
// FAILURE: calls that answer a status give 0 or one of the codes below;
// calls that answer a pointer give null and leave the reason in the
// manager's error variable (managerError).  Out-parameters are set to a
// neutral value (0, -1, null, "") before any check.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace plat {
struct Stream;
}

namespace rm {

// A small integer naming an open resource file: an index into the file
// table, from 1 up.  0 asks for a search of the owner's open files where an
// operation allows it.
using rfHandle = int32_t;

// Nine 32-bit words of alignments and format codes: how a platform lays out
// resource data.  Stored in every version-5 file header, compared over all 36
// bytes (rsc/conv/conv.h names the platforms).
struct PlatformDescriptor {
  uint32_t align1, align2, align4, align4b, align4c, align8;
  uint32_t format2, format4, format8;
};
static_assert(sizeof(PlatformDescriptor) == 36, "descriptor must be 36 bytes");

// An application that opens files.  A program that wants files of its own,
// apart from the default owner's, zero-fills one of these, passes it to the
// ...ForOwner calls and keeps it alive until closeOwnerFiles; the manager
// keeps the lists.  ownFileName (the caller's, may be null) is opened when
// openFileForOwner is given no name.
struct OwnerListCell;
struct Owner {
  char* ownFileName;
  OwnerListCell* handles;          // newest first; the manager's
  OwnerListCell* priorityHandles;  // newest first; the manager's
};

// ---- status codes ----------------------------------------------------------
inline constexpr int32_t RM_OK = 0;
inline constexpr int32_t RM_ERR_WRITE_DENIED = -108;
inline constexpr int32_t RM_ERR_WRITE = -111;
inline constexpr int32_t RM_ERR_INSUFFICIENT_MEMORY = -116;
inline constexpr int32_t RM_ERR_READ = -120;
inline constexpr int32_t RM_ERR_NO_MATCH = -123;
inline constexpr int32_t RM_ERR_AMBIGUOUS = -124;
inline constexpr int32_t RM_ERR_BAD_ARGUMENT = -126;
inline constexpr int32_t RM_ERR_INDEX_RANGE = -134;
inline constexpr int32_t RM_ERR_NO_RESULT = -509;
inline constexpr int32_t RM_ERR_NOT_STRING_LIST = -725;
inline constexpr int32_t RM_ERR_BAD_REQUEST = -900;
inline constexpr int32_t RM_ERR_FILE = -901;
inline constexpr int32_t RM_ERR_NO_RECORD = -902;
inline constexpr int32_t RM_ERR_NOT_IN_OPEN_FILES = -903;
inline constexpr int32_t RM_ERR_NO_MEMORY = -904;
inline constexpr int32_t RM_ERR_READ_ONLY = -906;
inline constexpr int32_t RM_ERR_NOT_LOADED = -907;
inline constexpr int32_t RM_ERR_NO_TYPE = -908;
inline constexpr int32_t RM_ERR_EXISTS = -909;
inline constexpr int32_t RM_ERR_IN_USE = -911;
inline constexpr int32_t RM_ERR_NOT_FOUND = -912;
inline constexpr int32_t RM_ERR_NO_MESSAGE = -913;
inline constexpr int32_t RM_ERR_BAD_QUERY = -914;
inline constexpr int32_t RM_ERR_NO_RANGE = -916;
inline constexpr int32_t RM_ERR_NOT_OPEN = -917;
inline constexpr int32_t RM_ERR_EMPTY = -918;
inline constexpr int32_t RM_ERR_BAD_HANDLE = -919;
inline constexpr int32_t RM_ERR_NO_ALIAS = -920;
inline constexpr int32_t RM_ERR_OPEN = -922;
inline constexpr int32_t RM_ERR_NO_SLOT = -923;
inline constexpr int32_t RM_ERR_FAILED = 32768;

// Data conversion.
inline constexpr int32_t CVTERR_NO_BUFFER = -153;
inline constexpr int32_t CVTERR_BAD_COUNT = -1100;
inline constexpr int32_t CVTERR_NOT_PROGRAM = -1101;
inline constexpr int32_t CVTERR_BAD_DEFINITION = -1102;
inline constexpr int32_t CVTERR_NO_DEFINITION = -1103;
inline constexpr int32_t CVTERR_NOT_IN_PLACE = -1104;
// Counts or alignments in the data (or a program) would carry a cursor past
// the end of the input or output buffer.
inline constexpr int32_t CVTERR_OVERRUN = -1105;
inline constexpr int32_t CVTERR_BAD_PLATFORM = -1106;
inline constexpr int32_t CVTERR_RAW = -1107;

// ---- four-character codes --------------------------------------------------
// "str#" is 0x73747223: the first character is the most significant byte.
constexpr uint32_t fourCC(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}
inline constexpr uint32_t TYPE_MESSAGES = 0x73747223;     // "str#"
inline constexpr uint32_t TYPE_STRING_LIST = 0x7374724C;  // "strL"
inline constexpr uint32_t TYPE_ALIAS = 0x416C6961;        // "Alia"
inline constexpr uint32_t TYPE_DATA_DEF = 0x64446566;     // "dDef"
inline constexpr uint32_t TYPE_RTCONFIG = 0x72744366;     // "rtCf"

// Block tags.
inline constexpr uint32_t TAG_RMFT = 0x524D4654, TAG_RMFH = 0x524D4648, TAG_RMTL = 0x524D544C, TAG_RMFN = 0x524D464E,
                          TAG_RMAL = 0x524D414C, TAG_RMFR = 0x524D4652, TAG_RMCR = 0x524D4352, TAG_RMCB = 0x524D4342,
                          TAG_RMRD = 0x524D5244, TAG_RMRT = 0x524D5254, TAG_RMSO = 0x524D534F, TAG_RMSL = 0x524D534C,
                          TAG_RMC2 = 0x524D4332, TAG_RMC1 = 0x524D4331, TAG_RMMR = 0x524D4D52, TAG_RMAN = 0x524D414E;

// ---- file format constants -------------------------------------------------
inline constexpr uint32_t RSC_HEADER_SIZE = 340;
inline constexpr uint32_t RSC_HEADER_READ = 128;  // bytes read at open
inline constexpr uint32_t RSC_TYPE_ENTRY_SIZE = 24;
inline constexpr uint32_t RSC_ID_ENTRY_SIZE = 32;
inline constexpr uint32_t RSC_VERSION_4 = 1024;
inline constexpr uint32_t RSC_VERSION_5 = 1280;
inline constexpr uint32_t RSC_SIGNATURE_4 = 0x7246696C;  // bytes 6C 69 46 72
inline constexpr uint32_t RSC_SIGNATURE_5 = 0x72466C35;  // bytes 35 6C 46 72
inline constexpr const char* RSC_DEFAULT_TITLE = "Corvanthelix Resource File - Version 5.0";
inline constexpr int32_t PLATFORM_NONE = 0;
inline constexpr int32_t PLATFORM_NATIVE = 10;

// ---- open modes ------------------------------------------------------------
inline constexpr uint32_t RM_OPEN_WRITE = 0x01;
inline constexpr uint32_t RM_OPEN_NO_WRITEBACK = 0x02;
inline constexpr uint32_t RM_OPEN_PRIORITY = 0x04;
inline constexpr uint32_t RM_OPEN_NO_SEARCH = 0x08;
inline constexpr uint32_t RM_OPEN_DENY_WRITE = 0x10;
inline constexpr uint32_t RM_OPEN_STUB = 0x20;
inline constexpr uint32_t RM_OPEN_CLOSE_GROUP = 0x40;
inline constexpr uint32_t RM_OPEN_FLUSH_EACH = 0x80;

// ---- query codes -----------------------------------------------------------
// resourceInfo
inline constexpr int32_t RI_DATA_SIZE = 1, RI_TYPE = 2, RI_ID = 3, RI_HANDLE = 4, RI_PATH = 5, RI_ALIAS = 7,
                         RI_FILE_SIZE = 16, RI_PLATFORM = 17, RI_DESCRIPTOR = 18;
// fileInfo / handleInfo
inline constexpr int32_t FQ_HANDLE = 4, FQ_PATH = 5, FQ_HANDLE_COUNT = 6, FQ_TYPE_COUNT = 8, FQ_USER_CODE = 9,
                         FQ_VERSION = 10, FQ_TITLE = 11, FQ_TYPE_LIST = 15, FQ_PLATFORM = 17, FQ_DESCRIPTOR = 18,
                         FQ_MODE = 19, FQ_OWNER = 25, FQ_LIVE_TYPES = 26, FQ_ALL_TYPES = 27;
// resourceQuery / aliasQuery
inline constexpr int32_t RQ_ID_AT = 3, RQ_HANDLE_AT = 4, RQ_PATH_AT = 5, RQ_COUNT = 6, RQ_ALIAS_AT = 7,
                         RQ_LOWEST_FREE = 13, RQ_FREE_ABOVE = 14, RQ_FREE_BELOW = 20, RQ_HAS_NUMBER = 21,
                         RQ_LOWEST_ID = 22, RQ_HIGHEST_ID = 23;

// ---- statistics ------------------------------------------------------------
// Counts kept by the manager (getStatistics).
struct ManagerStatistics {
  int32_t openFiles;
  int32_t slotsInUse;
  int32_t slotCapacity;
  int32_t loadedResources;
  int32_t reserved4;
  int32_t blockBytes;
  int32_t entryBytes;
  int32_t loadedSegments;
  int32_t reserved8;
  int32_t cacheBytes;
  int32_t cacheBlocks;
  int32_t cacheBlocksInUse;
};
static_assert(sizeof(ManagerStatistics) == 48, "statistics record is 48 bytes");

// ===========================================================================
// Tagged memory blocks
// ===========================================================================
// All memory of the family.  Data addresses are multiples of 8; a hidden
// header before them holds the size.  Every allocation adds its size to
// getStatistics()->blockBytes and every release subtracts it.
//
// A block of `size` uninitialised bytes, or null (nothing changed) when the
// heap is exhausted.  The tag names the kind of block at the call site only.
void* blockAlloc(uint32_t size, uint32_t tag);
// As blockAlloc, with the bytes zeroed.
void* blockAllocZero(uint32_t size, uint32_t tag);
// count x elementSize zeroed bytes; null also when the product overflows.
void* blockAllocArray(uint32_t count, uint32_t elementSize);
// Moves the block to one of newSize bytes (growth zeroed) and releases the
// old one; null, the old block untouched, when memory runs out.
void* blockRealloc(void* data, uint32_t newSize);
// Releases a tagged block (hasHeader != 0) or a plain C-heap block
// (hasHeader 0: buffers made outside the allocator).  Null is ignored; 0.
int32_t blockFree(void* data, int32_t hasHeader);
// Address of the block's header, whose first member is resourceLink (the
// word that ties loaded data to its record).  data must be a tagged block.
void** blockHeader(void* data);
// The size asked for when the tagged block was made.
uint32_t blockSize(const void* data);
// Thin forwarding forms: tag 0; count x size zeroed; realloc; free with header.
void* memAlloc(uint32_t size);
void* memAllocZero(uint32_t count, uint32_t size);
void* memRealloc(void* data, uint32_t newSize);
int32_t memFree(void* data);
// Test hook: after `allocations` more successful block allocations every
// further one fails, until called with -1.
void blockInjectFailure(int32_t allocations);

// ===========================================================================
// Resource file format
// ===========================================================================
// 1 when the file found for `name` (as findResourceFile) holds a whole
// 340-byte header with a resource file signature, else 0.  Opens nothing of
// the manager's.
int32_t isResourceFile(const char* name);

// ===========================================================================
// File table
// ===========================================================================
// Opens `name` (found by findResourceFile; null: the owner's ownFileName,
// -903 when it has none) for `owner` (null: the current owner), sharing a
// file that is open already; *rfHandleOut is 0 first and the handle on
// success.  mode is a set of RM_OPEN_* bits.  When filterCount > 0 only the
// directories of those types (and of "Alia" and "dDef") are read, other
// types are not found through this file.  Failures: the findFile code; -108
// write access refused; -901 not a readable resource file or no slot; -909 a
// second priority open; -923 no slot for another owner; -904/-116 no memory.
int32_t openFileForOwner(rfHandle* rfHandleOut, const char* name, uint32_t mode, Owner* owner,
                         const uint32_t* typeFilter, int32_t filterCount);
// openFileForOwner for the current owner, without a type filter.
int32_t openFile(rfHandle* rfHandleOut, const char* name, uint32_t mode);
// openFileForOwner for the current owner in mode 0, with a type filter.
int32_t openFileWithTypes(rfHandle* rfHandleOut, const char* name, const uint32_t* typeFilter, int32_t filterCount);
// Looks for `name` in the current directory, then along CV_RSRCPATH; 0 and
// the full path in pathOut (128 bytes), else findFile's failure code.
int32_t findResourceFile(char* pathOut, const char* name);
// The handle of an open slot (of `owner`, or of anyone when null) whose file
// has this full path (compared ignoring case), or 0.
rfHandle findOpenFile(const char* path, Owner* owner);
// Ends one open of the handle.  At its last open the changed directories
// are written back (unless opened with RM_OPEN_NO_WRITEBACK), the resources
// loaded through it are released and the handle becomes free; with the
// file's last handle the file is compacted and closed.  A bad handle is
// ignored.
void closeFile(rfHandle h);
// Close every handle of the owner / every priority handle / every handle
// opened with RM_OPEN_CLOSE_GROUP (stubs keep their last open).
void closeOwnerFiles(Owner* owner);
void closePriorityFiles();
void closeGroupFiles();
// Closes everything and releases all of the manager's memory; every handle
// and data pointer becomes invalid.  The manager starts afresh at next use.
void shutdownManager();
// 0 when h names an open file, else RM_ERR_BAD_HANDLE (-919).
int32_t checkHandle(rfHandle h);
// Keeps the handle's file open from now on (never made dormant); 0 or -919.
int32_t lockFile(rfHandle h);
// Lets the handle take part in searches with handle 0 (on != 0) or not; 0
// or -919.
int32_t setSearchable(rfHandle h, int32_t on);
// The manager's statistics record; it stays valid and current.
ManagerStatistics* getStatistics();
// The built-in owner, and the owner of every call without an owner argument
// (the built-in one; no call changes it).
Owner* getDefaultOwner();
Owner* getCurrentOwner();
// Writes the file table to standard output (debug switch 0 does the same).
void dumpFileTable();
// Toggles trace level n for the decimal number at the start of `text`
// (levels 1..319; 0 dumps the file table; anything else is ignored).
void setDebugSwitch(const char* text);
bool debugSwitch(int32_t n);  // is trace level n on
// Writes one trace line (printf format, at most 1023 bytes) to standard
// output.
void debugPrint(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
// The manager's error variable: the reason of the last null result.
int32_t managerError();
void setManagerError(int32_t e);
// Size of the OS file table (12 by default); takes effect when the table is
// next made (after shutdownManager).  Values below 1 are taken as 1.
void setOsFileLimit(int32_t entries);

// ===========================================================================
// Loading and freeing
// ===========================================================================
// The data of resource (typeId, rscId) of file fH (0: the searchable files
// of the owner, priority handles first, newest first), converted to the
// native form; null with the reason in managerError when there is none or
// memory runs out.  The manager owns the data: every load adds a reference,
// and the caller gives each back with free (or by closing the handle).
void* load(rfHandle fH, uint32_t typeId, int32_t rscId);
// As load, selecting also by alias text (null or "": none).
void* loadByAlias(rfHandle fH, uint32_t typeId, int32_t rscId, const char* alias);
// As loadByAlias, with the owner whose files handle 0 searches.
void* loadForOwner(rfHandle fH, uint32_t typeId, int32_t rscId, const char* alias, Owner* owner);
// Drops one reference to loaded data; the data are released with the last.
// 0, or RM_ERR_NOT_LOADED (-907) when data is not loaded (null included).
int32_t free(void* data);
// Answers a query about loaded data into `result`, which holds `resultSize`
// bytes: RI_PATH, RI_ALIAS and RI_DESCRIPTOR write an address (a const char*
// or const PlatformDescriptor*, pointer-sized, owned by the manager, valid
// while the file stays open), the other queries one 32-bit word.  A
// resultSize too small for the answer gives RM_ERR_BAD_ARGUMENT and writes
// nothing; -907 when data is not loaded, -509 for a null result, -914 for
// an unknown query.
int32_t resourceInfo(void* result, uint32_t resultSize, void* data, int32_t query);
// Gives resource reads a cache of `bytes` (blocks of 2000 bytes), replacing
// any earlier one; 0, -900 below 2000 bytes, -904 without memory.
int32_t enableReadCache(uint32_t bytes);

// ===========================================================================
// Message lists
// ===========================================================================
// Copies message msgNumber of list listId ("str#") into buffer (emptied
// first; it must hold the longest message, at most 2048 bytes with the NUL).
// 0; -903 when h is 0 and no searched file has the list; -912 when the list
// cannot be had (h names no open file, the file lacks it, a read fails) or
// the number lies in no chunk; -913 when the list has no such message; -126
// for a null buffer.
int32_t getMessage(char* buffer, rfHandle h, uint32_t listId, uint32_t msgNumber);
// As getMessage, with the owner whose files handle 0 searches.
int32_t getMessageForOwner(char* buffer, rfHandle h, uint32_t listId, uint32_t msgNumber, Owner* owner);
// The text of the record numbered msgNumber among the stored message records
// at `records` (regionSize bytes, never read past), or null.
const char* findMessage(const void* records, uint32_t msgNumber, uint32_t regionSize);

// ===========================================================================
// Creating files; stream utilities
// ===========================================================================
// Makes a new, empty resource file at exactly `path` (no search): version 4
// for platform 0, version 5 for a platform of the table.  title null: the
// default title.  0; -126 no path; -909 the path is open or exists (a file
// is never replaced); -108 the system refused; -901 it cannot be made;
// -1106 unknown platform; -904 no memory.  A failed write removes the file.
int32_t createFile(const char* path, const char* title, uint32_t userCode, int32_t platformId);
// createFile for the native platform (10).
int32_t createNativeFile(const char* path, const char* title, uint32_t userCode);

// Stream positions: -2 the current position (no seek), -1 the end, else an
// offset from the start.  Problems are reported through the error hook.
//
// Reads `length` bytes at `position`; 0 or RM_ERR_READ (-120).
int32_t readBlock(void* buffer, uint32_t length, plat::Stream* stream, int64_t position);
// Writes `length` bytes at `position` and flushes; 0 or RM_ERR_WRITE (-111).
int32_t writeBlock(const void* buffer, uint32_t length, plat::Stream* stream, int64_t position);
// Sets the file's length, keeping the position (or moving it to the new
// end); 0 or -1.
int32_t truncateStream(plat::Stream* stream, int64_t length);
// Copies file source to destination (made or emptied); 0, 32768 when either
// cannot be opened, -116 without memory, -120 when reading the source failed
// and -111 when writing the copy did (the copy is then incomplete).
int32_t copyFile(const char* destination, const char* source);
// Writes `count` zero bytes from `position` on; 0 or -111.
int32_t pad_file(plat::Stream* stream, int64_t position, int32_t count);
// The hook that receives the stream utilities' error texts (null: none; the
// texts then go nowhere).
using ErrorReportHook = void (*)(const char* text);
void setErrorReportHook(ErrorReportHook hook);
// Hands `text` to the hook, when one is installed.
void reportError(const char* text);

// ===========================================================================
// Queries
// ===========================================================================
// Answers a query about a file by name into `result`.  FQ_HANDLE: the
// handle of the open file (0 and -917 when it is not open).  The others
// open the file (mode 0), answer and close it: a 32-bit word; FQ_TITLE a
// text of at most 64 bytes; the type lists one word per type (the caller
// gives room for all).  -126 for a null result, the open's failure, -914.
int32_t fileInfo(void* result, const char* name, int32_t query);
// Answers a query about an open handle into `result` of `resultSize` bytes.
// FQ_DESCRIPTOR and FQ_OWNER write an address (pointer-sized: pass a
// pointer and sizeof it); FQ_PATH and FQ_TITLE a text cut to fit; the type
// lists and FQ_HANDLE as many words as fit; the others one 32-bit word.  A
// resultSize too small for the answer gives RM_ERR_BAD_ARGUMENT and writes
// nothing; -919 for a bad handle, -914 for an unknown query.
int32_t handleInfo(void* result, uint32_t resultSize, rfHandle h, int32_t query, Owner* owner);
// Answers a query about the live resources of a type (h 0: across the
// current owner's files) into `result`: RQ_PATH_AT a text of at most 128
// bytes, RQ_ALIAS_AT the alias text (aliases have no fixed limit: a caller
// that cannot know the longest uses aliasAtPosition), the others one 32-bit
// word.  `argument` is the
// position or number a query needs.  -919 bad handle (the free-number and
// lowest/highest queries need one), -509 null result, -126 missing
// argument, -900 no resource at the position (-912 for RQ_ALIAS_AT and the
// lowest/highest queries), -914 unknown query.
int32_t resourceQuery(void* result, rfHandle h, uint32_t typeId, int32_t query, const int32_t* argument);
// RQ_ID_AT: the id of occurrence *argument (0 = first) of a resource whose
// alias equals `alias` (case-sensitive), -912 when none; RQ_COUNT: how many
// carry it.  A null or empty alias is resourceQuery's; -509 null result,
// -914 other queries.
int32_t aliasQuery(void* result, rfHandle h, uint32_t typeId, int32_t query, const int32_t* argument,
                   const char* alias);
// The alias text of the resource at `position` (as RQ_ALIAS_AT, h 0 across
// the current owner's files) with its NUL in buffer of bufferSize bytes, ""
// when it has none; the buffer is emptied first.  *lengthOut (may be null) =
// the bytes the text needs, NUL included, whenever there is a resource.  0;
// -126 when buffer is null or too small (call again with *lengthOut bytes);
// -912 no resource at the position; -919 bad handle.
int32_t aliasAtPosition(char* buffer, uint32_t bufferSize, uint32_t* lengthOut, rfHandle h, uint32_t typeId,
                        int32_t position);
// 1 when the file's directory holds no entry numbered rscId (live or
// deleted), else 0.
int32_t isNumberFree(rfHandle h, uint32_t typeId, int32_t rscId);
// *result = the id of the resource with this alias (h 0: the owner's files);
// 0, -900 for a null result, -912 when there is none (*result -1).
int32_t idByAlias(int32_t* result, rfHandle h, uint32_t typeId, const char* alias, Owner* owner);
// The number of the owner's handles in its ordinary list (lists bit 0x01)
// plus its priority list (bit 0x04).
int32_t countOwnerHandles(Owner* owner, uint32_t lists);
// Writes at most maxCount of those handles, ordinary list first; 0.
int32_t listOwnerHandles(rfHandle* array, int32_t maxCount, Owner* owner, uint32_t lists);

// ===========================================================================
// Run-time configuration loader
// ===========================================================================
// The product's corvanth.rsc is $CV/corvanth.rsc, or corvanth.rsc in the
// current directory and along CV_RSRCPATH when CV is not set; a CV that
// begins with \kwtr (any case) is also tried as $CV/source/corvanth.rsc.
// The file is opened (mode 0) and closed again before either call returns.
//
// Copies the 'rtCf' resource named by CV_RTCONFIG (else number -1) into a
// malloc'ed block at *data (the caller frees it with std::free; null when no
// resource or no memory; data may be null).  Returns its size, 0 when the
// file holds no such resource, -1 when no configuration file opens.
int32_t readRuntimeConfigResource(void** data);
// Reads that resource into the support library's runtimeConfig (through
// parseRuntimeConfigData).  0 when it was read in full, 1 otherwise (no file,
// no resource, damaged, no memory: single-byte text stays).  *doubleByteActive
// (may be null) is 0 first and 1 at the end when characters of two or more
// bytes are defined.
int32_t loadRuntimeConfig(int32_t* doubleByteActive);

}  // namespace rm
