// Process-wide state of the resource manager and the helpers shared by rsc/
// and rscdir/ (their little-endian fields go through support/'s getLE32 and
// putLE32).  Internal to the resource family.
#pragma once

#include <cstdint>
#include <cstring>

#include "rsc/records.h"
#include "rsc/rsc.h"
#include "support/support.h"

namespace rm {

struct ManagerState {
  FileSlot* slots = nullptr;      // capacity + 1 entries; slot 0 unused
  uint32_t capacity = 0;
  plat::Stream** osTable = nullptr;
  int32_t osTableSize = 0;
  int32_t osLimit = 12;           // size of the next OS file table
  int32_t rover = 1;
  ManagerStatistics stats{};
  uint32_t debugBits[10] = {};    // 320 switches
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
inline constexpr uint32_t HDR_VERSION = 64, HDR_USER_CODE = 68, HDR_SIGNATURE = 72,
                          HDR_TYPE_TABLE = 76, HDR_TYPE_COUNT = 80, HDR_PLATFORM = 84,
                          HDR_ALIAS_RESOURCES = 88, HDR_DESCRIPTOR = 92;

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
