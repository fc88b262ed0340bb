// Resource file manager: tagged blocks, the file table, loading and freeing,
// message lists, creating and compacting files, queries.
//
// NAMESPACE: every name of the resource family (rsc/, rscdir/, strlist/,
// rscconv/) lives in namespace rm, so that `rm::load` and `rm::free` do not
// collide with the C library.  This header also holds every status code of
// the family, the conversion codes (CVTERR_*) included: rscconv/ and strlist/
// use these and do not define their own.  The internal records (FileRecord,
// TypeRecord, DirSegment, DirEntry, FileSlot, Owner, ...) are in
// rsc/records.h; the directory, tree, sort, aliases and add/delete are
// declared in rscdir/rscdir.h.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "rsc/records.h"

namespace rm {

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
inline constexpr int32_t CVTERR_BAD_PLATFORM = -1106;
inline constexpr int32_t CVTERR_RAW = -1107;

// ---- four-character codes --------------------------------------------------
// "str#" is 0x73747223: the first character is the most significant byte.
constexpr uint32_t fourCC(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
         (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}
inline constexpr uint32_t TYPE_MESSAGES = 0x73747223;     // "str#"
inline constexpr uint32_t TYPE_STRING_LIST = 0x7374724C;  // "strL"
inline constexpr uint32_t TYPE_ALIAS = 0x416C6961;        // "Alia"
inline constexpr uint32_t TYPE_DATA_DEF = 0x64446566;     // "dDef"
inline constexpr uint32_t TYPE_RTCONFIG = 0x72744366;     // "rtCf"

// Block tags.
inline constexpr uint32_t TAG_RMFT = 0x524D4654, TAG_RMFH = 0x524D4648, TAG_RMTL = 0x524D544C,
                          TAG_RMFN = 0x524D464E, TAG_RMAL = 0x524D414C, TAG_RMFR = 0x524D4652,
                          TAG_RMCR = 0x524D4352, TAG_RMCB = 0x524D4342, TAG_RMRD = 0x524D5244,
                          TAG_RMRT = 0x524D5254, TAG_RMSO = 0x524D534F, TAG_RMSL = 0x524D534C,
                          TAG_RMC2 = 0x524D4332, TAG_RMC1 = 0x524D4331, TAG_RMMR = 0x524D4D52,
                          TAG_RMAN = 0x524D414E;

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
inline constexpr int32_t RI_DATA_SIZE = 1, RI_TYPE = 2, RI_ID = 3, RI_HANDLE = 4, RI_PATH = 5,
                         RI_ALIAS = 7, RI_FILE_SIZE = 16, RI_PLATFORM = 17,
                         RI_DESCRIPTOR = 18;
// fileInfo / handleInfo
inline constexpr int32_t FQ_HANDLE = 4, FQ_PATH = 5, FQ_HANDLE_COUNT = 6, FQ_TYPE_COUNT = 8,
                         FQ_USER_CODE = 9, FQ_VERSION = 10, FQ_TITLE = 11, FQ_TYPE_LIST = 15,
                         FQ_PLATFORM = 17, FQ_DESCRIPTOR = 18, FQ_MODE = 19, FQ_OWNER = 25,
                         FQ_LIVE_TYPES = 26, FQ_ALL_TYPES = 27;
// resourceQuery / aliasQuery
inline constexpr int32_t RQ_ID_AT = 3, RQ_HANDLE_AT = 4, RQ_PATH_AT = 5, RQ_COUNT = 6,
                         RQ_ALIAS_AT = 7, RQ_LOWEST_FREE = 13, RQ_FREE_ABOVE = 14,
                         RQ_FREE_BELOW = 20, RQ_HAS_NUMBER = 21, RQ_LOWEST_ID = 22,
                         RQ_HIGHEST_ID = 23;

// ---- statistics ------------------------------------------------------------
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
void* blockAlloc(uint32_t size, uint32_t tag);
void* blockAllocZero(uint32_t size, uint32_t tag);
void* blockAllocArray(uint32_t count, uint32_t elementSize);
void* blockRealloc(void* data, uint32_t newSize);
int32_t blockFree(void* data, int32_t hasHeader);
// Address of the header, whose first member is resourceLink.
void** blockHeader(void* data);
uint32_t blockSize(const void* data);  // the requested size n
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
int32_t isResourceFile(const char* name);

// ===========================================================================
// File table
// ===========================================================================
int32_t openFileForOwner(rfHandle* rfHandleOut, const char* name, uint32_t mode, Owner* owner,
                         const uint32_t* typeFilter, int32_t filterCount);
int32_t openFile(rfHandle* rfHandleOut, const char* name, uint32_t mode);
int32_t openFileWithTypes(rfHandle* rfHandleOut, const char* name, const uint32_t* typeFilter,
                          int32_t filterCount);
int32_t findResourceFile(char* pathOut, const char* name);  // pathOut: 128 bytes
rfHandle findOpenFile(const char* path, Owner* owner);
void closeFile(rfHandle h);
void closeOwnerFiles(Owner* owner);
void closePriorityFiles();
void closeGroupFiles();
void shutdownManager();
int32_t checkHandle(rfHandle h);
plat::Stream* getFileStream(rfHandle h);
int32_t lockFile(rfHandle h);
int32_t setSearchable(rfHandle h, int32_t on);
ManagerStatistics* getStatistics();
Owner* getDefaultOwner();
Owner* getCurrentOwner();
void dumpFileTable();
void setDebugSwitch(const char* text);
bool debugSwitch(int32_t n);  // is trace level n on
void debugPrint(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
int32_t managerError();          // the manager's error variable
void setManagerError(int32_t e);
// Slot / file of a valid handle, or null.
FileSlot* slotOf(rfHandle h);
FileRecord* fileOf(rfHandle h);
// Size of the OS file table (12 by default); takes effect when the table is
// next made (after shutdownManager).  Values below 1 are taken as 1.
void setOsFileLimit(int32_t entries);

// ===========================================================================
// Loading and freeing
// ===========================================================================
void* load(rfHandle fH, uint32_t typeId, int32_t rscId);
void* loadByAlias(rfHandle fH, uint32_t typeId, int32_t rscId, const char* alias);
void* loadForOwner(rfHandle fH, uint32_t typeId, int32_t rscId, const char* alias, Owner* owner);
int32_t free(void* data);
// Answers a query about loaded data into `result`, which holds `resultSize`
// bytes: RI_PATH, RI_ALIAS and RI_DESCRIPTOR write an address (a const char*
// or const PlatformDescriptor*, pointer-sized, owned by the manager, valid
// while the file stays open), the other queries one 32-bit word.  A
// resultSize too small for the answer gives RM_ERR_BAD_ARGUMENT and writes
// nothing; -907 when data is not loaded, -509 for a null result, -914 for
// an unknown query.
int32_t resourceInfo(void* result, uint32_t resultSize, void* data, int32_t query);
LoadedResource* loadedRecordOf(void* data);
void releaseHandleResources(rfHandle h);
int32_t enableReadCache(uint32_t bytes);
int32_t readResourceData(void* buffer, uint32_t length, rfHandle h, uint32_t fileOffset);
void dropCachedBlocks(rfHandle h);
void dropCachedRange(plat::Stream* stream, uint32_t offset, uint32_t length);
// Is any resource of (typeId, rscId) of this file loaded? (delete refuses then)
LoadedResource* findLoadedResource(rfHandle h, uint32_t typeId, int32_t rscId);

// ===========================================================================
// Message lists
// ===========================================================================
// Copies message msgNumber of list listId ("str#") into buffer (emptied
// first; it must hold the longest message, at most 2048 bytes with the NUL).
// 0; -903 when h is 0 and no searched file has the list; -912 when the list
// cannot be had (h names no open file, the file lacks it, a read fails) or
// the number lies in no chunk; -913 when the list has no such message.
int32_t getMessage(char* buffer, rfHandle h, uint32_t listId, uint32_t msgNumber);
int32_t getMessageForOwner(char* buffer, rfHandle h, uint32_t listId, uint32_t msgNumber,
                           Owner* owner);
char* readMessageChunk(uint32_t* sizeOut, rfHandle h, uint32_t typeId, uint32_t listId,
                       uint32_t msgNumber);
const char* findMessage(const void* records, uint32_t msgNumber, uint32_t regionSize);
void freeMessageChunks(FileRecord* file);

// ===========================================================================
// Creating and compacting; writing structures; stream utilities
// ===========================================================================
int32_t createFile(const char* path, const char* title, uint32_t userCode, int32_t platformId);
int32_t createNativeFile(const char* path, const char* title, uint32_t userCode);
int32_t addFreeArea(rfHandle h, uint32_t fileOffset, uint32_t size);
void releaseTypeTable(rfHandle h);
int32_t compactFile(uint32_t* newEndOut, rfHandle h);
// How writeAt, writeTypeTable and rscWriteData write: at the offset given, or
// appended at the end of the file (the offset is then not used).
inline constexpr int32_t RM_WRITE_AT_OFFSET = 0;
inline constexpr int32_t RM_WRITE_APPEND = 2;
int32_t writeTypeTable(rfHandle h, uint32_t offset, int32_t how);
int32_t writeHeaderPart(uint8_t* header, rfHandle h, int32_t whole);
int32_t readHeader(uint8_t* header, rfHandle h);
uint32_t fileLength(rfHandle h);
int32_t readAt(void* buffer, uint32_t length, rfHandle h, uint32_t offset);
int32_t writeAt(const void* buffer, uint32_t length, rfHandle h, uint32_t offset, int32_t how);
int32_t setFileLength(rfHandle h, uint32_t length);
TypeRecord* findTypeRecord(rfHandle h, uint32_t typeId);
TypeRecord* addTypeRecord(rfHandle h, uint32_t typeId);

int32_t readBlock(void* buffer, uint32_t length, plat::Stream* stream, int64_t position);
int32_t writeBlock(const void* buffer, uint32_t length, plat::Stream* stream, int64_t position);
int32_t truncateStream(plat::Stream* stream, int64_t length);
int32_t copyFile(const char* destination, const char* source);
int32_t pad_file(plat::Stream* stream, int64_t position, int32_t count);
using ErrorReportHook = void (*)(const char* text);
void setErrorReportHook(ErrorReportHook hook);
void reportError(const char* text);

// ===========================================================================
// Queries
// ===========================================================================
int32_t fileInfo(void* result, const char* name, int32_t query);
// Answers a query about an open handle into `result` of `resultSize` bytes.
// FQ_DESCRIPTOR and FQ_OWNER write an address (pointer-sized: pass a
// pointer and sizeof it); FQ_PATH and FQ_TITLE a text cut to fit; the type
// lists and FQ_HANDLE as many words as fit; the others one 32-bit word.  A resultSize too
// small for the answer gives RM_ERR_BAD_ARGUMENT and writes nothing; -919
// for a bad handle, -914 for an unknown query.
int32_t handleInfo(void* result, uint32_t resultSize, rfHandle h, int32_t query, Owner* owner);
int32_t resourceQuery(void* result, rfHandle h, uint32_t typeId, int32_t query,
                      const int32_t* argument);
int32_t aliasQuery(void* result, rfHandle h, uint32_t typeId, int32_t query,
                   const int32_t* argument, const char* alias);
int32_t isNumberFree(rfHandle h, uint32_t typeId, int32_t rscId);
int32_t idByAlias(int32_t* result, rfHandle h, uint32_t typeId, const char* alias, Owner* owner);
int32_t countOwnerHandles(Owner* owner, uint32_t lists);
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
