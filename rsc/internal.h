// The resource family's one internal header: the in-memory records, the
// manager's process-wide state, and every call the parts of the family
// (manager/, directory/, strlist/, conv/) make of each other's insides.
//
// It is the family's, not for programs: they use rsc/rsc.h and the parts'
// public headers, which keep their promises on their own.  The calls here
// take records and offsets as they are and leave the directories, caches and
// counts to their callers, so each says what it needs and what it changes.
//
// The parts call each other in both directions: an open builds each type's
// directory (dirBuildType, aliasLoadType) and a close writes it back
// (dirFlush) and frees it (dirFree); a load finds its entry in the directory
// (dirFindEntryEx, dirSearchFiles) and converts its data (convPrepare,
// convOnLoad); the directory reads and writes the file and records dead areas
// through the manager, stores data through the conversion and the alias lists
// through the string lists' stored form; the conversion loads data
// definitions through the manager and reads a file's platform from its
// record.
//
// Everything lives in namespace rm.  The records are in-memory only: the
// file formats are read and written field by field through getLE32 and
// putLE32, never by copying one of these structs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "rsc/conv/conv.h"
#include "rsc/directory/directory.h"
#include "rsc/rsc.h"
#include "rsc/strlist/strlist.h"
#include "support/support.h"

namespace rm {

struct FileRecord;
struct AliasRecord;
struct TypeRecord;
struct DirEntry;

// ===========================================================================
// Records: the ordered tree
// ===========================================================================
// <0, 0, >0 as `key` orders before, with or after `item`.
using TreeCompare = int32_t (*)(const void* key, const void* item);

// One node of a height-balanced tree.
struct TreeNode {
  TreeNode* left;
  TreeNode* right;
  void* item;
  uint16_t ownedSize;  // bytes of the tree's own copy; 0 = caller's item
  uint8_t balance;     // 0 even, 1 left higher, 2 right higher
};

// A height-balanced (AVL) tree of untyped items, ordered by `compare`.
struct OrderedTree {
  TreeNode* root;
  TreeCompare compare;
  uint8_t allowDuplicates;  // equal items may be inserted (they go left)
};

// Where a walk stands (treeWalk with flags bit 0).
struct TreeWalkPosition {
  TreeNode* node;
  int32_t depth;
  int32_t ordinal;  // 1 for the first item visited
};

// ===========================================================================
// Records: owners, slots and open files
// ===========================================================================
// One handle in an owner's list (Owner::handles, Owner::priorityHandles).
struct OwnerListCell {
  rfHandle handle;
  OwnerListCell* next;
};

// One entry of the file table, named by its handle; several slots may share
// one open file.
struct FileSlot {
  Owner* owner;
  uint32_t openCount;  // opens of this slot by its owner; each close ends one
  uint32_t slotFlags;  // SLOT_*
  FileRecord* file;    // null = slot free
};

// Slot flags.
inline constexpr uint32_t SLOT_DENY_WRITE = 0x01;
inline constexpr uint32_t SLOT_WRITABLE = 0x02;
inline constexpr uint32_t SLOT_WRITEBACK = 0x04;
inline constexpr uint32_t SLOT_SEARCHABLE = 0x08;
inline constexpr uint32_t SLOT_PRIORITY = 0x10;
inline constexpr uint32_t SLOT_CONVERT = 0x20;
inline constexpr uint32_t SLOT_STUB = 0x40;
inline constexpr uint32_t SLOT_CLOSE_GROUP = 0x80;
inline constexpr uint32_t SLOT_FLUSH_EACH = 0x100;

// File record states.
inline constexpr int32_t FH_NOT_IN_USE = 0;
inline constexpr int32_t FH_ACTIVE = 1;
inline constexpr int32_t FH_DORMANT = 2;  // its OS stream closed to free an entry
inline constexpr int32_t FH_LOCKED = 3;   // never made dormant

// fileFlags bits.
inline constexpr uint32_t FILE_TYPES_MODIFIED = 0x01;   // type table must be written
inline constexpr uint32_t FILE_ALIAS_RESOURCES = 0x02;  // aliases live in "Alia" resources

// A dead area of the file: bytes no structure refers to any more.
struct FreeArea {
  uint32_t offset;
  uint32_t size;
};

// The range of message numbers one chunk of a message list holds.
struct MessageChunk {
  MessageChunk* next;
  uint32_t typeId;
  uint32_t listId;
  uint32_t chunkSize;    // bytes of whole records
  uint32_t chunkOffset;  // in the file
  uint32_t firstNumber;
  uint32_t lastNumber;
  char* text;  // loaded bytes (block "RMSL") or null
};

// One open resource file, shared by the slots that opened it.
struct FileRecord {
  uint32_t nameKey;       // nameHash of the path, folded
  char* name;             // full path as found (block "RMFN")
  plat::Stream** osFile;  // entry of the OS file table; null while dormant
  const char* openMode;   // "r+b" or "rb"
  int32_t state;          // FH_*
  int32_t platformId;
  int32_t aliasResources;
  PlatformDescriptor platformDescriptor;
  TypeRecord* types;  // typeCount records, deleted types included
  uint32_t typeTableOffset;
  uint32_t typeCount;
  uint32_t liveTypeCount;
  uint32_t fileFlags;  // FILE_*
  FreeArea* freeList;  // freeCount areas; the block's size is its capacity
  uint32_t freeCount;
  MessageChunk* messageChunks;
  uint32_t shareCount;        // slots that share this record
  uint32_t writtenTypeCount;  // entries of the type table on disk
  // The stream stands at the end of the file, which is endOffset bytes long
  // (appends need no seek).  Cleared whenever the stream is handed out.
  uint8_t atEnd;
  uint32_t endOffset;
};

// ===========================================================================
// Records: the directory
// ===========================================================================
// TypeRecord flags.
inline constexpr uint32_t TYPE_DELETED = 0x01;
inline constexpr uint32_t TYPE_MODIFIED = 0x02;  // id table must be written
inline constexpr uint32_t TYPE_HAS_ALIASES = 0x04;
inline constexpr uint32_t TYPE_ALIASES_MODIFIED = 0x08;  // alias resource must be written

// One resource type of an open file and its directory.
struct TypeRecord {
  uint32_t flags;        // TYPE_*
  OrderedTree segments;  // DirSegment owned copies, by id range
  OrderedTree aliases;   // AliasRecord owned copies; valid with TYPE_HAS_ALIASES
  uint32_t nextAliasSerial;
  uint32_t tableOffset;  // of its id table on disk; 0 once the table is given up
  uint32_t typeId;
  uint32_t entryCount;            // entries of the id table, deleted ones included
  uint32_t deletedCount;          // entries deleted since the table was written
  ConversionProgram* conversion;  // cached program, or null
  uint8_t conversionShared;       // 1: the program must never be freed
};

inline constexpr uint16_t SEG_MODIFIED = 0x01;  // changed: pinned until written

// A range of ids of a type whose entries are read from the file on demand.
struct DirSegment {
  int32_t loId;
  int32_t hiId;
  uint16_t segFlags;    // SEG_*
  uint32_t liveCount;   // entries not deleted
  uint32_t diskOffset;  // of its entries in the id table; 0 for none
  uint32_t diskCount;
  DirEntry* entryArray;  // diskCount entries read from the file, while loaded
  uint32_t loaded;
  OrderedTree entries;  // by id then alias, duplicates allowed
};

inline constexpr uint16_t ENTRY_DELETED = 0x01;

// One resource of a type: where its stored data lie.
struct DirEntry {
  int32_t rscId;
  AliasRecord* alias;  // a record of the type's alias tree, or null
  uint16_t entryFlags;
  uint32_t fileOffset;
  uint32_t size;  // stored bytes
};

// Where a resource lies (dirEntryLocation).
struct DirLocation {
  rfHandle handle;
  plat::Stream* stream;
  uint32_t fileOffset;
  uint32_t size;
};

// Search modes of dirFindEntryEx / dirSearchFiles.
inline constexpr int32_t FIND_BY_ID = 1;
inline constexpr int32_t FIND_BY_ALIAS = 2;
inline constexpr int32_t FIND_BY_ID_AND_ALIAS = 3;

// An alias of a resource.  Variable size: this header, extraCount 32-bit
// words, then the NUL-terminated text.  Size = strlen + 4 * extraCount + 17.
struct AliasRecord {
  uint32_t hash;    // nameHash(text, 0)
  uint32_t serial;  // tells aliases of equal hash apart (0 in a search key: any)
  int32_t rscId;
  uint32_t extraCount;
};
static_assert(sizeof(AliasRecord) == 16, "alias record header is 16 bytes");

// The extra words and the text of an alias record.
inline uint32_t* aliasExtra(AliasRecord* r) { return reinterpret_cast<uint32_t*>(r + 1); }
inline const uint32_t* aliasExtra(const AliasRecord* r) { return reinterpret_cast<const uint32_t*>(r + 1); }
inline char* aliasText(AliasRecord* r) { return reinterpret_cast<char*>(aliasExtra(r) + r->extraCount); }
inline const char* aliasText(const AliasRecord* r) {
  return reinterpret_cast<const char*>(aliasExtra(r) + r->extraCount);
}

// ===========================================================================
// Records: loaded resources
// ===========================================================================
// Data loaded from one file, reference counted by the handles that loaded it.
struct LoadedResource {
  void* data;  // tagged block "RMRD"; its resourceLink points here
  rfHandle inlineHandle;
  rfHandle* handleList;  // useCount handles: &inlineHandle until a second reference, then block "RMRT"
  plat::Stream** streamEntry;
  uint32_t typeId;
  int32_t rscId;
  uint32_t fileOffset;
  uint32_t dataSize;  // native bytes
  uint32_t fileSize;  // stored bytes
  AliasRecord* alias;
  const char* aliasText;  // search keys only
  uint16_t useCount;
};

// ===========================================================================
// Manager: process-wide state
// ===========================================================================
struct ManagerState {
  FileSlot* slots = nullptr;  // capacity + 1 entries; slot 0 unused
  uint32_t capacity = 0;
  plat::Stream** osTable = nullptr;  // the OS file table: open streams
  int32_t osTableSize = 0;
  int32_t osLimit = 12;  // size of the next OS file table
  int32_t rover = 1;     // where the search for a file to make dormant starts
  ManagerStatistics stats{};
  uint32_t debugBits[10] = {};  // 320 switches
  bool anyDebug = false;
  int32_t error = 0;
  Owner defaultOwner{};
  Owner* currentOwner = &defaultOwner;
  OrderedTree loadedTree{};  // the LoadedResource records
  bool loadedTreeReady = false;
  ErrorReportHook hook = nullptr;
};

// The one state of the process, made at first use.
ManagerState& mgr();
// Its statistics, kept current by every part.
inline ManagerStatistics& stats() { return mgr().stats; }
// Is trace level n on (debugSwitch, as the trace call sites read).
inline bool tracing(int32_t level) { return debugSwitch(level); }

// ===========================================================================
// Manager: file table
// ===========================================================================
// The slot / file record of a valid handle, or null.
FileSlot* slotOf(rfHandle h);
FileRecord* fileOf(rfHandle h);
// Is h a valid handle whose slot belongs to `owner`.
bool slotBelongsTo(rfHandle h, const Owner* owner);
// The open stream of the handle's file, reactivating a dormant file; null
// with the error variable at -919 (bad handle) or -922 (the reopen failed).
// All reading and writing of the family goes through it.
plat::Stream* getFileStream(rfHandle h);
// Opens a resource file's stream with the sharing its mode asks for: an
// update ("r+b") denies other writers, a read denies nothing.  Null when the
// system refuses.
plat::Stream* openResourceStream(const char* path, const char* mode);

// ===========================================================================
// Manager: loaded resources and the read cache
// ===========================================================================
// The record of loaded data (its block's resourceLink), or null for null
// data or a block no load made.  `data` must be a tagged block or null.
LoadedResource* loadedRecordOf(void* data);
// A record of data of (typeId, rscId) loaded from the file of h, whatever
// their alias, or null (a delete or alias change refuses such a resource).
LoadedResource* findLoadedResource(rfHandle h, uint32_t typeId, int32_t rscId);
// The handle through which the current owner holds the record, else the
// first that loaded it.
rfHandle holderOf(const LoadedResource* r);
// Drops every reference held through h (its close); a record goes with its
// last reference, other handles' references stay.
void releaseHandleResources(rfHandle h);
// After a compaction of a file that stays open: every loaded resource of the
// file gets its offset mapped through fix.
void correctLoadedOffsets(rfHandle h, uint32_t (*fix)(uint32_t offset, const void* ctx), const void* ctx);
// Makes the registry of loaded resources ready (once) / releases every
// record and data block in it (shutdownManager, after every close).
void initLoadedTree();
void destroyLoadedTree();
// Reads `length` bytes at fileOffset of h's file, through the read cache
// when it is on and the read fits a cache block; 0, -901 for a short read,
// or getFileStream's error.
int32_t readResourceData(void* buffer, uint32_t length, rfHandle h, uint32_t fileOffset);
// Forgets the cached blocks of h's file (before its stream closes) / those
// of `stream` that overlap a range about to be written.
void dropCachedBlocks(rfHandle h);
void dropCachedRange(plat::Stream* stream, uint32_t offset, uint32_t length);
// Releases the read cache and zeroes its statistics.
void resetReadCache();

// ===========================================================================
// Manager: message chunks
// ===========================================================================
// The text (owned by the file's chunk table, valid until the next lookup in
// the list) of the chunk of list (typeId, listId) that holds msgNumber's
// range, and its size; the table is built at the list's first lookup.  Null
// (size 0) when h is bad, the list is missing, damaged or unreadable, or no
// chunk holds the number.
char* readMessageChunk(uint32_t* sizeOut, rfHandle h, uint32_t typeId, uint32_t listId, uint32_t msgNumber);
// Releases the file's chunk table and texts (its physical close, a
// compaction that moved them).
void freeMessageChunks(FileRecord* file);

// ===========================================================================
// Manager: dead space, compaction and the file's structures
// ===========================================================================
// Records [fileOffset, fileOffset + size) as dead; offset 0 and size 0 are
// ignored.  0, -919, or -904 (the list is as it was).
int32_t addFreeArea(rfHandle h, uint32_t fileOffset, uint32_t size);
// Gives the on-disk type table up as dead space (when there is one) and marks
// the table to be written.
void releaseTypeTable(rfHandle h);
// Squeezes the dead areas out of the file through a copy that replaces it
// only when complete, and corrects every offset in memory; the type table
// must be the file's last structure (dirFlush first).  0; -919; -904; or a
// read, write or sync failure (-120, -111, -901) with the file and the
// records as they were, as for a damaged file whose live data or id tables
// reach into a dead area, which is refused.  *newEndOut (may be null) = the
// new length.
int32_t compactFile(uint32_t* newEndOut, rfHandle h);

// How writeAt, writeTypeTable and rscWriteData write: at the offset given, or
// appended at the end of the file (the offset is then not used).
inline constexpr int32_t RM_WRITE_AT_OFFSET = 0;
inline constexpr int32_t RM_WRITE_APPEND = 2;

// Writes the live types as 24-byte entries at `offset` or appended (the old
// table released first); then typeTableOffset and writtenTypeCount name it
// and the table is no longer marked modified.  0 (also with no types), -919,
// -116, or the write's failure with the table still marked.
int32_t writeTypeTable(rfHandle h, uint32_t offset, int32_t how);
// The live type records as 24-byte entries at `out` (room for typeCount);
// returns their number.
uint32_t encodeTypeTable(uint8_t* out, const FileRecord* f);
// Writes the 340-byte header (whole != 0: bytes 128.. zeroed first) or only
// its type table fields (offset 76, 8 bytes).  0, -1 or getFileStream's error.
int32_t writeHeaderPart(uint8_t* header, rfHandle h, int32_t whole);
// Reads the first 128 bytes of the file; 0, -1 or getFileStream's error.
int32_t readHeader(uint8_t* header, rfHandle h);
// The file's length, or 0 when its stream cannot be had.
uint32_t fileLength(rfHandle h);
// Reads `length` bytes at `offset`; 0, -1 for a short read, or
// getFileStream's error.
int32_t readAt(void* buffer, uint32_t length, rfHandle h, uint32_t offset);
// Writes `length` bytes at `offset` (cached blocks of the range dropped) or
// appended (`how`); left in the stream's buffer until a flush.  0, -1, or
// getFileStream's error.
int32_t writeAt(const void* buffer, uint32_t length, rfHandle h, uint32_t offset, int32_t how);
// truncateStream on the file's stream; 0 or -1.
int32_t setFileLength(rfHandle h, uint32_t length);
// The first type record with typeId, deleted or not, or null.
TypeRecord* findTypeRecord(rfHandle h, uint32_t typeId);
// A new live type record with an empty directory (one segment for all ids);
// null, the records as they were, without memory.  The type records may move:
// pointers to them taken before are invalid.
TypeRecord* addTypeRecord(rfHandle h, uint32_t typeId);

// ===========================================================================
// Manager: the file's byte layouts
// ===========================================================================
// Header field offsets.
inline constexpr uint32_t HDR_VERSION = 64, HDR_USER_CODE = 68, HDR_SIGNATURE = 72, HDR_TYPE_TABLE = 76,
                          HDR_TYPE_COUNT = 80, HDR_PLATFORM = 84, HDR_ALIAS_RESOURCES = 88, HDR_DESCRIPTOR = 92;

// Descriptor <-> its 36 little-endian bytes.
void descriptorFromBytes(PlatformDescriptor* d, const uint8_t* bytes);
void descriptorToBytes(uint8_t* bytes, const PlatformDescriptor* d);

// Id entries of a type's table read or copied at once: the first try at a
// directory segment when a file is opened (doubled while one id's entries
// fill the whole chunk), and the pieces in which a table is copied or
// corrected.
inline constexpr uint32_t ID_TABLE_CHUNK = 128;

// One 32-byte id entry as it is stored.
struct IdEntryImage {
  uint32_t deleted;
  int32_t rscId;
  uint32_t fileOffset;
  uint32_t size;
  uint8_t alias[16];  // the text, or hash, serial and length with alias resources
};
// An id entry <-> its 32 bytes.
void decodeIdEntry(IdEntryImage* e, const uint8_t* bytes);
void encodeIdEntry(uint8_t* bytes, const IdEntryImage* e);

// ===========================================================================
// Directory: the tree container
// ===========================================================================
// Kinds of treeInit: how items compare (a TREE_STRINGPTR item begins with a
// pointer to its text; TREE_INT and TREE_UINT items begin with the number).
inline constexpr int32_t TREE_STRING = 1;
inline constexpr int32_t TREE_STRING_NOCASE = 2;
inline constexpr int32_t TREE_STRINGPTR = 3;
inline constexpr int32_t TREE_STRINGPTR_NOCASE = 4;
inline constexpr int32_t TREE_INT = 5;
inline constexpr int32_t TREE_UINT = 6;
inline constexpr int32_t TREE_CUSTOM = 7;
inline constexpr int32_t TREE_DUPLICATES = 0x100;  // or'ed in: equal items allowed

// A walk's visit: nonzero stops the walk with that result.
using TreeVisit = int32_t (*)(void* item, void* arg, TreeWalkPosition* position);
// treeDestroy's visit of each item before its node goes.
using TreeDestroyVisit = void (*)(void* item, void* arg);

// Makes the tree empty (without freeing what it held) with the compare of
// `kind` (custom for TREE_CUSTOM); the tag is not used.
void treeInit(OrderedTree* tree, int32_t kind, TreeCompare custom, uint32_t tag);
// Inserts `item` itself (size 0) or a tagged copy of its `size` bytes (at most
// 65535); *outItem (may be null) = what the tree holds.  0; 32768 for a null
// tree or item or a tree without compare; -1 without memory or for a larger
// size; -2 for an equal item in a tree without duplicates.  Nothing changes
// on failure.
int32_t treeInsertGetItem(void** outItem, OrderedTree* tree, void* item, uint32_t size, uint32_t tag, int32_t reserved);
// treeInsertGetItem without the item handed back.
int32_t treeInsert(OrderedTree* tree, void* item, uint32_t size);
// An item equal to `key`, or null.
void* treeFind(OrderedTree* tree, const void* key);
// Removes an item equal to `key`: the caller's item, or null when the tree
// held a copy (freed with its node) or nothing matched.
void* treeRemove(OrderedTree* tree, const void* key);
// Removes the node holding exactly this item (several items may compare
// equal); same result rule as treeRemove.
void* treeRemoveItem(OrderedTree* tree, const void* item);
// The same, navigating by `key` (which must compare equal to the item), for
// trees whose items are not totally ordered among equals.
void* treeRemoveExact(OrderedTree* tree, const void* key, const void* item);
// The smallest / largest item, or null for an empty tree.
void* treeFirst(OrderedTree* tree);
void* treeLast(OrderedTree* tree);
// Visits every item in order (flags bit 0: with its position, else null);
// 0, or the first nonzero result of visit, which stops the walk.
int32_t treeWalk(OrderedTree* tree, uint32_t flags, TreeVisit visit, void* arg);
// Visits, in order, every item equal to `key` (without a position); 0 or the
// first nonzero result of visit.
int32_t treeWalkMatching(OrderedTree* tree, const void* key, TreeVisit visit, void* arg);
// Calls visit (may be null) on every item, then frees the nodes and the
// tree's own copies; the tree is empty afterwards.
void treeDestroy(OrderedTree* tree, TreeDestroyVisit visit, void* arg);

// ===========================================================================
// Directory: the in-memory directory of an open file
// ===========================================================================
// In every call below `type` may be null, and is then found by typeId.
//
// Builds the type's segments from its id table (none loaded; a type without
// entries gets one segment for all ids) and, in a file without alias
// resources, its aliases from the entries.  0; -919; -901 a table outside
// the file, unreadable, or with ids that do not ascend; -116.  On failure the
// type has no segments and no aliases.
int32_t dirBuildType(rfHandle h, TypeRecord* type);
// The segment whose id range holds `id` (loaded or not), or null.
DirSegment* dirFindSegment(rfHandle h, uint32_t typeId, TypeRecord* type, int32_t id);
// The segment holding `id`, loaded, and its entry tree (out-parameters may
// be null).  0; -919; -912 no such type or segment; dirLoadSegment's failure.
int32_t dirGetSegment(OrderedTree** entriesOut, DirSegment** segmentOut, rfHandle h, uint32_t typeId, TypeRecord* type,
                      int32_t id);
// Reads the segment's entries from the file into its tree, with their
// aliases, and puts it in the cache of unmodified segments (which unloads
// the oldest beyond 80).  0, also when loaded already; -908; -116; -901.
int32_t dirLoadSegment(DirSegment* segment, rfHandle h, uint32_t typeId, TypeRecord* type);
// Frees the segment's entries, changes included (a modified segment is
// written first), and takes it out of the cache; an unloaded one is left.
void dirUnloadSegment(DirSegment* segment);
// An entry with this id (any alias, deleted ones included), its segment
// loaded; null when none or the segment cannot be had.  *segmentOut (may be
// null) = its segment.
DirEntry* dirFindEntry(DirSegment** segmentOut, rfHandle h, uint32_t typeId, TypeRecord* type, int32_t id);
// The entry found by `mode`: FIND_BY_ID as dirFindEntry; FIND_BY_ALIAS the one
// resource the alias names (null when it names none or several);
// FIND_BY_ID_AND_ALIAS the entry with both.  h 0 searches the current owner's
// files (dirSearchFiles).  *aliasOut (may be null) = the alias record found.
DirEntry* dirFindEntryEx(AliasRecord** aliasOut, rfHandle h, uint32_t typeId, TypeRecord* type, int32_t id,
                         const char* alias, int32_t mode);
// The first searchable file of `owner` (null: the current one; priority
// handles first, newest first) with a live entry as dirFindEntryEx finds it,
// and that entry; when only deleted entries answer, the last file that had
// one and its entry.  0 (entry null) when no file answers.
rfHandle dirSearchFiles(DirEntry** entryOut, uint32_t typeId, int32_t id, const char* alias, int32_t mode,
                        Owner* owner);
// The live entry at `index` (0: the lowest id) of the type, its segment
// loaded; null past the last.
DirEntry* dirEntryByIndex(rfHandle h, uint32_t typeId, TypeRecord* type, uint32_t index);
// Where live resource (typeId, id) lies: its handle, stream, offset and size
// (location may be null).  h 0 searches the owner's files.  0; -912 (h given)
// or -903 (searched) when there is none or it is deleted.
int32_t dirEntryLocation(rfHandle h, uint32_t typeId, int32_t id, DirLocation* location, Owner* owner);
// Appends a modified type's live entries as its new id table (its alias
// resource first, when its aliases changed in a file with alias resources);
// its segments then become unloaded views of that table.  0, also when
// nothing changed; -908; -116; a write's failure, the type still modified and
// whole in memory.
int32_t dirWriteType(rfHandle h, uint32_t typeId);
// Writes every modified type, then "Alia" and "dDef" (which writing the
// others may change), then, when the type table changed, a new type table and
// the header's fields, each flushed before the header points at it.  0 or
// the first failure (the header then still names the old table).
int32_t dirFlush(rfHandle h);
// Frees every type's segments and aliases, writing nothing.
void dirFree(rfHandle h);
// Frees the cache array of unmodified segments (not the segments).
void dirReleaseSegmentCache();
// The entry with the lowest / highest id of the type's directory (null when
// it has no entries).
DirEntry* dirFirstEntry(rfHandle h, TypeRecord* type);
DirEntry* dirLastEntry(rfHandle h, TypeRecord* type);
// The rules of a change.  Pinning: a changed segment leaves the cache and
// stays loaded until written back.
void dirPinSegment(DirSegment* segment);
// Type modification: the first change of a type gives its id table up as
// dead space and forgets its offset.
void dirMarkTypeModified(rfHandle h, TypeRecord* type);
// File modification: the type table must be written, the old one is dead.
void dirMarkFileModified(rfHandle h);
// Segments in the cache of unmodified segments (tests).
int32_t dirCachedSegments();
// Is the entry the tree's own copy (made by a change), not one of those read
// into the segment's entryArray.
inline bool dirEntryIsOwned(const DirSegment* s, const DirEntry* e) {
  return !(s->entryArray && e >= s->entryArray && e < s->entryArray + s->diskCount);
}

// ===========================================================================
// Directory: alias records
// ===========================================================================
// Adds a copy of the record (string, hash, rscId, serial, extra words) to a
// type's alias tree, setting the tree up first when treeIsSetUp is 0.  0;
// -126 for a null tree or string or a record beyond 65535 bytes; -116 (the
// tree as it was).
int32_t aliasInsert(OrderedTree* tree, int32_t treeIsSetUp, const char* string, uint32_t hash, int32_t rscId,
                    uint32_t serial, const uint32_t* extra, uint32_t extraCount);
// The one record equal to `key` (its hash, and its serial when that is not
// 0) that also has the id and the text the filters give (each may be null).
// 0; -912 none; -124 several.  *recordOut = it; *stringOut = the filter text
// or the record's (both may be null).
int32_t aliasLookup(AliasRecord** recordOut, const char** stringOut, OrderedTree* tree, const AliasRecord* key,
                    const int32_t* rscIdFilter, const char* stringFilter);
// Gives an entry read from disk the alias record its 32-byte id entry names
// (hash and serial with alias resources, else the 16 bytes of text, which
// also match the one longer alias given to the id since the open); null when
// there is none.
void aliasAttachLoaded(DirEntry* entry, const uint8_t* idEntry, rfHandle h, TypeRecord* type);
// A new alias record (alias, id) with the type's next serial, attached to the
// entry; the type's aliases and directory (and, with h != 0, the file) are
// marked modified.
void aliasAttachNew(rfHandle h, DirEntry* entry, TypeRecord* type, int32_t id, const char* alias);
// Removes that very record from the type's alias tree.
void aliasRemove(TypeRecord* type, rfHandle h, uint32_t typeId, AliasRecord* record);
// Reads the type's alias resource ("Alia", id = the type code) into its alias
// tree and sets nextAliasSerial above every serial.  0, also when the file
// has none; 32768 a damaged list (nothing read); -901 a record too short for
// an alias; -116; -908.
int32_t aliasLoadType(TypeRecord* type, rfHandle h);
// Replaces the type's alias resource by the records of `tree` in the stored
// list form (per record: hash, serial, id, extra count, extra words; text).
// 0, -116, or rscAdd's failure (the old resource is then gone).
int32_t aliasWriteResource(rfHandle h, uint32_t typeId, OrderedTree* tree);
// Copies the alias text of the entry (null: found by id) into *buffer, a new
// tagged block when *buffer is null (else the caller's, which must be large
// enough); *buffer null when the entry has no alias.
void aliasGetString(char** buffer, DirEntry* entry, rfHandle h, uint32_t typeId, int32_t id);
// The text of the one alias record of the type that matches key and id, or
// null (also for h 0).
const char* aliasStringByKey(rfHandle h, uint32_t typeId, int32_t rscId, const AliasRecord* key);
// Adds a copy of `record` (hash, serial and extra words kept) to the type's
// alias tree and attaches it to the entry with id.  0; -126; -908; -912;
// aliasInsert's failure.
int32_t aliasImport(rfHandle h, uint32_t typeId, int32_t id, const AliasRecord* record);
// The bytes of an alias record: strlen + 4 * extraCount + 17.
uint32_t aliasRecordSize(const AliasRecord* record);
// *out = a tagged copy of the record (null for a null record or without
// memory).
void aliasCopy(AliasRecord** out, const AliasRecord* record);

// ===========================================================================
// Directory: the steps of adding and storing data
// ===========================================================================
// A conversion program as convPrepare hands it out.  One this record holds
// as new (isNew, not shared) is freed with the record unless release() hands
// it to a type record's cache.
struct PreparedProgram {
  int32_t isNew = 0;   // built by this call, in no type record yet
  int32_t shared = 0;  // must never be freed
  ConversionProgram* program = nullptr;
  PreparedProgram() = default;
  PreparedProgram(const PreparedProgram&) = delete;
  PreparedProgram& operator=(const PreparedProgram&) = delete;
  ~PreparedProgram() {
    if (isNew && !shared) convFreeProgram(program);
  }
  // The program, no longer this record's to free.
  ConversionProgram* release() {
    isNew = 0;
    return program;
  }
};

// What rscWriteData stores: `length` native bytes of type typeId for h's file,
// written at fileOffset or appended (writeMode RM_WRITE_AT_OFFSET /
// RM_WRITE_APPEND).  A write-back gives the loaded data and the size they
// have in the file now (previousStoredSize; null for new data): when their
// stored size changes they move to the end of the file (rscRelocateData).
struct StoreRequest {
  const void* data;
  uint32_t length;
  rfHandle h;
  uint32_t typeId;
  uint32_t fileOffset;
  int32_t writeMode;
  const uint32_t* previousStoredSize;
};

// Appends new data as (typeId, id) with an alias (null: none) and enters it
// in the directory, without the existence checks of rscAdd; writes the type's
// data definition when the type is new and caches the program used.  0; -918
// size 0; -126; -919; a conversion, write or dirAddEntry failure (appended
// bytes then stay as dead space nobody refers to).
int32_t rscAddData(rfHandle h, uint32_t typeId, int32_t id, const void* data, uint32_t size, const char* alias);
// Stores the request's data in the file's form (converted through the type's
// program when the file needs it).  *storedLength (may be null) = the bytes
// stored.  `program` (may be null: the call's own) receives the program
// convPrepare gave, for the caller to cache; a program already in it is
// used.  0, a conversion failure, -116, or the write's failure.
int32_t rscWriteData(uint32_t* storedLength, PreparedProgram* program, const StoreRequest& request);
// Moves the loaded data's stored form (`stored`, storedLength bytes) to the
// end of h's file and points its entry and record there; the old region
// becomes dead only once the new copy is written.  0; -907; -908; -912; the
// append's failure (nothing changed).
int32_t rscRelocateData(void* loadedData, const void* stored, uint32_t storedLength, rfHandle h);
// Enters stored data (storedSize bytes at fileOffset) as (typeId, id, alias)
// in the directory, making the type when it has none (*newType 1; *typeOut
// the type record; both may be null) and reusing a deleted entry.  0; -116;
// -916 no segment for the id; -909 a live entry exists; a segment load's
// failure.
int32_t dirAddEntry(TypeRecord** typeOut, int32_t* newType, rfHandle h, uint32_t typeId, int32_t id,
                    uint32_t storedSize, const char* alias, uint32_t fileOffset);
// Adds to h's file the data definition ("dDef", id = typeId) of a type just
// made there: the built-in one for "Alia", else the one any open file of the
// owner holds, adapted to this file's platform; nothing for "dDef" itself or
// when none is found.  Failures are not reported.
void rscWriteDataDefinition(rfHandle h, uint32_t typeId);

// ===========================================================================
// String lists: the stored form
// ===========================================================================
namespace strlist_detail {

// The stored form's words are signed little-endian 32-bit numbers.
inline int32_t readI32(const uint8_t* p) { return static_cast<int32_t>(getLE32(p)); }
inline void writeI32(uint8_t* p, int32_t v) { putLE32(p, static_cast<uint32_t>(v)); }
// v rounded up to a multiple of 4 (texts are padded so).
inline uint64_t roundUp4(uint64_t v) { return (v + 3) & ~static_cast<uint64_t>(3); }
// Is `list` a string list (not null, tagged "strL").
inline bool isStringList(const StringList* list) { return list != nullptr && list->tag == STRL_TYPE; }

// One entry record of a stored image, located and checked against the image
// size.  Offsets are from the start of the image.
struct ImageRecord {
  int32_t n;        // info words
  uint32_t infoAt;  // offset of the first info word
  int32_t length;   // text bytes with the NUL (0 = no text)
  uint32_t textAt;  // offset of the text
  uint64_t next;    // offset of the following record (may pass the end)
};

// Reads the header: false when the image is shorter than 8 bytes or a count
// is negative.
bool imageHeader(const uint8_t* image, uint32_t size, int32_t* infoCount, int32_t* count);
// Reads the record at `at`: false when it runs past the image, a count or
// length is negative, or a text does not end in its NUL.
bool imageRecordAt(const uint8_t* image, uint32_t size, uint64_t at, ImageRecord* out);
// The text of a record as callers see it: a pointer into the image, or ""
// for a record without text bytes.
const char* imageText(const uint8_t* image, const ImageRecord& r);
// The owner the short forms of the list calls pass (the current one).
Owner* currentOwnerForLists();

}  // namespace strlist_detail

// ===========================================================================
// Conversion: definitions, opcodes and run contexts
// ===========================================================================
namespace cv {

// Item count of a definition, or -1 when `size` bytes cannot hold it.
inline int64_t definitionCount(const void* def, uint32_t size) {
  if (!def || size < 4) return -1;
  uint32_t count = getLE32(def);
  if (count > (size - 4) / 16) return -1;
  return count;
}

// Item `index` of a definition (the caller checked the count).
inline DefinitionItem definitionItem(const void* def, uint32_t index) {
  const uint8_t* p = static_cast<const uint8_t*>(def) + 4 + 16 * size_t(index);
  return DefinitionItem{getLE32(p), getLE32(p + 4), getLE32(p + 8), getLE32(p + 12)};
}

// Size of an alignment kind: 1, 2, 4, 8, or 0 when the kind has no size.
inline uint32_t kindSize(uint32_t kind) {
  switch (kind) {
    case ITEM_INT8:
    case ITEM_OPAQUE:
      return 1;
    case ITEM_INT16:
      return 2;
    case ITEM_INT32:
      return 4;
    case ITEM_DOUBLE:
      return 8;
    default:
      return 0;
  }
}

// The kind whose alignment an item takes.
inline uint32_t alignKindOf(const DefinitionItem& it) {
  if (it.kind == ITEM_STRUCT_BEGIN || it.kind == ITEM_STRUCT_END) return it.extra;
  if (it.extra & ITEM_ALIGN_AS) return (it.extra >> 2) & 0x7F;
  return it.kind;
}

// The opcodes of scalar items, named by kind and action.  The compiler picks
// one by the item's kind and format code; opcodes of the same action stay
// distinct by the format code they come from, and the suffix _Fn marks a
// format code that no platform of the table produces.  OP_GROUP, OP_OPAQUE,
// OP_STRUCT_BEGIN and OP_STRUCT_END (19-22) follow in rsc/conv/conv.h.
enum Opcode : uint32_t {
  OP_INT8_COPY = 1,   // every format code
  OP_INT16_COPY = 2,  // formats 0 (little-endian) and 3
  OP_INT16_SWAP = 3,  // format 1 (big-endian): exchange the two bytes
  OP_INT16_SWAP_F2 = 4,
  OP_INT32_COPY = 5,            // formats 0 (little-endian) and 4
  OP_INT32_SWAP_HALVES_F1 = 6,  // exchange the 16-bit halves: bytes 2, 3, 0, 1
  OP_INT32_SWAP_HALVES_F3 = 7,
  OP_INT32_REVERSE = 8,  // format 2 (big-endian): bytes 3, 2, 1, 0
  OP_INT32_REVERSE_F6 = 9,
  OP_INT32_SWAP_IN_HALVES_F5 = 10,  // exchange the bytes of each half: 1, 0, 3, 2
  OP_INT32_SWAP_IN_HALVES_F7 = 11,
  OP_DOUBLE_COPY = 12,     // formats 0 (IEEE little-endian) and 4
  OP_DOUBLE_REVERSE = 13,  // format 1 (IEEE big-endian): the eight bytes reversed
  OP_DOUBLE_REVERSE_F3 = 14,
  OP_DOUBLE_UNKNOWN_F6 = 15,  // not converted: values in an unknown form
  OP_DOUBLE_VAX = 16,         // format 2: VAX D-floating
  OP_DOUBLE_UNKNOWN_F7 = 17,
  OP_DOUBLE_VAX_F5 = 18,
};
static_assert(OP_DOUBLE_VAX_F5 + 1 == OP_GROUP, "the scalar opcodes end where the group opcode begins");

// Groups nest at most this deep, in definitions and in programs: the
// compiler and the engine walk them recursively.
inline constexpr uint32_t MAX_GROUP_DEPTH = 100;

// A context for convRun: direction 0 file to native, 1 native to file; the
// two buffers and their sizes (an absent output buffer counts 0 bytes);
// writing 1 converts, 0 only measures.
inline ConversionContext makeContext(int32_t direction, void* native, uint32_t nativeSize, void* file,
                                     uint32_t fileSize, int32_t writing) {
  ConversionContext c;
  c.direction = direction;
  c.nativeBase = static_cast<uint8_t*>(native);
  c.nativeSize = native || direction == 1 ? nativeSize : 0;
  c.fileBase = static_cast<uint8_t*>(file);
  c.fileSize = file || direction == 0 ? fileSize : 0;
  c.writing = writing;
  c.nativeCursor = c.fileCursor = 0;
  c.lastElement = -1;
  c.stackDepth = 0;
  c.resultLength = 0;
  return c;
}

}  // namespace cv

}  // namespace rm
