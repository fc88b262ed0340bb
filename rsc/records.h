// The resource family's internal records (file table, directory, aliases,
// loaded resources, message chunks), part of the family's internal header
// (rsc/internal.h): shared by rsc/, rscdir/, strlist/ and rscconv/, not for
// programs, which hold handles and data pointers only (rsc/rsc.h).
// Everything here lives in namespace rm.  These are in-memory records only;
// the file formats are read and written field by field through getLE32 and
// putLE32 (the header offsets and the descriptor and id entry codecs are in
// rsc/internal.h), never by copying one of these structs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rsc/rsc.h"

namespace rm {

struct ConversionProgram;  // defined by the conversion layer (rscconv/)
struct FileRecord;
struct AliasRecord;

// ---- ordered tree (AVL) ----------------------------------------------------
using TreeCompare = int32_t (*)(const void* key, const void* item);

struct TreeNode {
  TreeNode* left;
  TreeNode* right;
  void* item;
  uint16_t ownedSize;  // bytes of the tree's own copy; 0 = caller's item
  uint8_t balance;     // 0 even, 1 left higher, 2 right higher
};

struct OrderedTree {
  TreeNode* root;
  TreeCompare compare;
  uint8_t allowDuplicates;
};

struct TreeWalkPosition {
  TreeNode* node;
  int32_t depth;
  int32_t ordinal;
};

// ---- owners and file slots -------------------------------------------------
struct OwnerListCell {
  rfHandle handle;
  OwnerListCell* next;
};

struct FileSlot {
  Owner* owner;
  uint32_t openCount;
  uint32_t slotFlags;
  FileRecord* file;  // null = slot free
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
inline constexpr int32_t FH_DORMANT = 2;
inline constexpr int32_t FH_LOCKED = 3;

// fileFlags bits.
inline constexpr uint32_t FILE_TYPES_MODIFIED = 0x01;   // type table must be written
inline constexpr uint32_t FILE_ALIAS_RESOURCES = 0x02;  // aliases live in "Alia" resources

struct FreeArea {
  uint32_t offset;
  uint32_t size;
};

struct MessageChunk {
  MessageChunk* next;
  uint32_t typeId;
  uint32_t listId;
  uint32_t chunkSize;
  uint32_t chunkOffset;
  uint32_t firstNumber;
  uint32_t lastNumber;
  char* text;  // loaded bytes (block "RMSL") or null
};

struct TypeRecord;

struct FileRecord {
  uint32_t nameKey;       // nameHash of the path, folded
  char* name;             // full path as found (block "RMFN")
  plat::Stream** osFile;  // entry of the OS file table; null while dormant
  const char* openMode;   // "r+b" or "rb"
  int32_t state;          // FH_*
  int32_t platformId;
  int32_t aliasResources;
  PlatformDescriptor platformDescriptor;
  TypeRecord* types;
  uint32_t typeTableOffset;
  uint32_t typeCount;
  uint32_t liveTypeCount;
  uint32_t fileFlags;
  FreeArea* freeList;
  uint32_t freeCount;
  MessageChunk* messageChunks;
  uint32_t shareCount;
  uint32_t writtenTypeCount;
  // The stream stands at the end of the file, which is endOffset bytes long
  // (appends need no seek).  Cleared whenever the stream is handed out.
  uint8_t atEnd;
  uint32_t endOffset;
};

// ---- directory -------------------------------------------------------------
inline constexpr uint32_t TYPE_DELETED = 0x01;
inline constexpr uint32_t TYPE_MODIFIED = 0x02;
inline constexpr uint32_t TYPE_HAS_ALIASES = 0x04;
inline constexpr uint32_t TYPE_ALIASES_MODIFIED = 0x08;

struct TypeRecord {
  uint32_t flags;
  OrderedTree segments;  // DirSegment owned copies, by id range
  OrderedTree aliases;   // AliasRecord owned copies; valid with TYPE_HAS_ALIASES
  uint32_t nextAliasSerial;
  uint32_t tableOffset;
  uint32_t typeId;
  uint32_t entryCount;
  uint32_t deletedCount;
  ConversionProgram* conversion;
  uint8_t conversionShared;
};

inline constexpr uint16_t SEG_MODIFIED = 0x01;

struct DirEntry;

struct DirSegment {
  int32_t loId;
  int32_t hiId;
  uint16_t segFlags;
  uint32_t liveCount;
  uint32_t diskOffset;
  uint32_t diskCount;
  DirEntry* entryArray;  // diskCount entries read from the file, while loaded
  uint32_t loaded;
  OrderedTree entries;  // by id then alias, duplicates allowed
};

inline constexpr uint16_t ENTRY_DELETED = 0x01;

struct DirEntry {
  int32_t rscId;
  AliasRecord* alias;
  uint16_t entryFlags;
  uint32_t fileOffset;
  uint32_t size;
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

// ---- aliases ---------------------------------------------------------------
// Variable size: the header below, extraCount 32-bit words, then the
// NUL-terminated string.  Size = strlen + 4 * extraCount + 17.
struct AliasRecord {
  uint32_t hash;
  uint32_t serial;
  int32_t rscId;
  uint32_t extraCount;
};
static_assert(sizeof(AliasRecord) == 16, "alias record header is 16 bytes");

inline uint32_t* aliasExtra(AliasRecord* r) { return reinterpret_cast<uint32_t*>(r + 1); }
inline const uint32_t* aliasExtra(const AliasRecord* r) { return reinterpret_cast<const uint32_t*>(r + 1); }
inline char* aliasText(AliasRecord* r) { return reinterpret_cast<char*>(aliasExtra(r) + r->extraCount); }
inline const char* aliasText(const AliasRecord* r) {
  return reinterpret_cast<const char*>(aliasExtra(r) + r->extraCount);
}

// ---- loaded resources ------------------------------------------------------
struct LoadedResource {
  void* data;  // tagged block "RMRD"; its resourceLink points here
  rfHandle inlineHandle;
  rfHandle* handleList;  // &inlineHandle until a second reference, then block "RMRT"
  plat::Stream** streamEntry;
  uint32_t typeId;
  int32_t rscId;
  uint32_t fileOffset;
  uint32_t dataSize;
  uint32_t fileSize;
  AliasRecord* alias;
  const char* aliasText;  // search keys only
  uint16_t useCount;
};

}  // namespace rm
