// The resource family's internal header: the manager's process-wide state
// and the calls that rsc/, rscdir/, strlist/ and rscconv/ make of each
// other's insides (the in-memory records are in rsc/records.h, the
// directory's own in rscdir/internal.h).  It is the family's, not for
// programs: they use rsc/rsc.h and the other public headers, whose promises
// these calls do not keep on their own (they take records and offsets as
// they are, and leave the directories, caches and counts to their callers).
// Little-endian fields go through support's getLE32 and putLE32.
#pragma once

#include <cstdint>
#include <cstring>

#include "rsc/records.h"
#include "rsc/rsc.h"
#include "support/support.h"

namespace rm {

// ---- file table ------------------------------------------------------------
// Slot / file of a valid handle, or null.
FileSlot* slotOf(rfHandle h);
FileRecord* fileOf(rfHandle h);
// The open C stream of the handle's file, reactivating a dormant file; null
// with the error variable at -919 (bad handle) or -922 (the reopen failed).
// All reading and writing of the family goes through it.
plat::Stream* getFileStream(rfHandle h);

// ---- loaded resources and the read cache -----------------------------------
// The record of loaded data (its block's resourceLink), or null.
LoadedResource* loadedRecordOf(void* data);
// Drops every reference held through the handle (its close).
void releaseHandleResources(rfHandle h);
// Reads file data through the read cache when it is on.
int32_t readResourceData(void* buffer, uint32_t length, rfHandle h, uint32_t fileOffset);
// Forget the cached blocks of a file / of a range of a stream about to be
// written.
void dropCachedBlocks(rfHandle h);
void dropCachedRange(plat::Stream* stream, uint32_t offset, uint32_t length);
// Is any resource of (typeId, rscId) of this file loaded? (delete refuses then)
LoadedResource* findLoadedResource(rfHandle h, uint32_t typeId, int32_t rscId);

// ---- message chunks --------------------------------------------------------
// The chunk text (owned by the file's chunk table) holding msgNumber's range
// and its size, building the table at the list's first lookup; or null.
char* readMessageChunk(uint32_t* sizeOut, rfHandle h, uint32_t typeId, uint32_t listId, uint32_t msgNumber);
// Releases the file's chunk table and texts (its physical close).
void freeMessageChunks(FileRecord* file);

// ---- dead space, compaction and the file's structures ----------------------
// Records a dead area of the file (offset 0 is ignored); 0 or -904.
int32_t addFreeArea(rfHandle h, uint32_t fileOffset, uint32_t size);
// Gives up the type table's area and marks the table to be written.
void releaseTypeTable(rfHandle h);
// Squeezes the dead areas out of the file and corrects every offset; the
// type table must be the file's last structure.  Its physical close.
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
// The first type record with typeId (deleted or not), or null / a new one
// with an empty directory (null without memory).
TypeRecord* findTypeRecord(rfHandle h, uint32_t typeId);
TypeRecord* addTypeRecord(rfHandle h, uint32_t typeId);

struct ManagerState {
  FileSlot* slots = nullptr;  // capacity + 1 entries; slot 0 unused
  uint32_t capacity = 0;
  plat::Stream** osTable = nullptr;
  int32_t osTableSize = 0;
  int32_t osLimit = 12;  // size of the next OS file table
  int32_t rover = 1;
  ManagerStatistics stats{};
  uint32_t debugBits[10] = {};  // 320 switches
  bool anyDebug = false;
  int32_t error = 0;
  Owner defaultOwner{};
  Owner* currentOwner = &defaultOwner;
  OrderedTree loadedTree{};
  bool loadedTreeReady = false;
  ErrorReportHook hook = nullptr;
};

ManagerState& mgr();
inline ManagerStatistics& stats() { return mgr().stats; }

// Header field offsets.
inline constexpr uint32_t HDR_VERSION = 64, HDR_USER_CODE = 68, HDR_SIGNATURE = 72, HDR_TYPE_TABLE = 76,
                          HDR_TYPE_COUNT = 80, HDR_PLATFORM = 84, HDR_ALIAS_RESOURCES = 88, HDR_DESCRIPTOR = 92;

// Descriptor <-> 36 little-endian bytes.
void descriptorFromBytes(PlatformDescriptor* d, const uint8_t* bytes);
void descriptorToBytes(uint8_t* bytes, const PlatformDescriptor* d);

// Id entries of a type's table read or copied at once: the first try at a
// directory segment when a file is opened (doubled while one id's entries
// fill the whole chunk), and the pieces in which a table is copied or
// corrected.
inline constexpr uint32_t ID_TABLE_CHUNK = 128;

// One 32-byte id entry.
struct IdEntryImage {
  uint32_t deleted;
  int32_t rscId;
  uint32_t fileOffset;
  uint32_t size;
  uint8_t alias[16];
};
void decodeIdEntry(IdEntryImage* e, const uint8_t* bytes);
void encodeIdEntry(uint8_t* bytes, const IdEntryImage* e);

// Trace helpers.
inline bool tracing(int32_t level) { return debugSwitch(level); }

// Owner list helpers (file table).
bool slotBelongsTo(rfHandle h, const Owner* owner);

// Dormancy: the OS entry of the file is dropped; used by the file table.
int32_t takeOsEntry(plat::Stream*** entryOut);

// Loaded-resource registry and read cache (load.cpp).
void initLoadedTree();
void destroyLoadedTree();
void resetReadCache();
// After a compaction of a file that stays open: every loaded resource of the
// file gets its offset mapped through fix.
void correctLoadedOffsets(rfHandle h, uint32_t (*fix)(uint32_t offset, const void* ctx), const void* ctx);

// The live type records as 24-byte entries; returns their number.
uint32_t encodeTypeTable(uint8_t* out, const FileRecord* f);

}  // namespace rm
