// Loading and freeing resources: the registry of loaded resources (one
// record per resource and file, reference counted by handle) and the
// optional read cache.
#include "platform/platform.h"
#include "rsc/internal.h"
#include "rscconv/rscconv.h"
#include "rscdir/rscdir.h"

namespace rm {

namespace {

// Loads resources from files into memory blocks that callers share, and frees a block when its
// last reference goes. loadForOwner resolves a handle and directory entry, and returns the
// existing block if the tree ordered by compareLoaded already holds the resource. Otherwise it
// reads the bytes through readResourceData, converts them if a program applies, and stores a
// record. The data block's header points back to that record, which is how free and resourceInfo
// get from a data pointer to its bookkeeping. A record's handle list has one slot per reference,
// and useCount says how many slots are live. Small reads can pass through a global list of cached
// file blocks.
struct AliasKey {
  bool present;
  uint32_t hash;
  const char* text;
};

// Stored records carry an alias record, while search keys carry plain text in aliasText. Both are
// reduced to the same hash and text here, so that a key and a record can be compared.
AliasKey aliasOf(const LoadedResource* r) {
  if (r->alias) return {true, r->alias->hash, aliasText(r->alias)};
  if (r->aliasText) return {true, nameHash(r->aliasText, 0), r->aliasText};
  return {false, 0, nullptr};
}

// Orders by type, id, alias and then file. If the first argument has no alias the alias step is
// skipped, so it can compare equal to a record that has one. The fields read here must not change
// while a record is in the tree, except that slot 0 may be replaced by another handle to the same
// file.
int32_t compareLoaded(const void* k, const void* i) {
  const LoadedResource* a = static_cast<const LoadedResource*>(k);
  const LoadedResource* b = static_cast<const LoadedResource*>(i);
  if (a->typeId != b->typeId) return a->typeId < b->typeId ? -1 : 1;
  // Ids compare as unsigned, so -1 (0xFFFFFFFF) sorts after every non-negative id.
  if (uint32_t(a->rscId) != uint32_t(b->rscId)) return uint32_t(a->rscId) < uint32_t(b->rscId) ? -1 : 1;
  AliasKey ka = aliasOf(a);
  if (ka.present) {
    AliasKey kb = aliasOf(b);
    if (!kb.present) return 1;
    if (ka.hash != kb.hash) return ka.hash < kb.hash ? -1 : 1;
    int c = std::strcmp(ka.text, kb.text);
    if (c) return c < 0 ? -1 : 1;
  }
  rfHandle ha = a->handleList[0], hb = b->handleList[0];
  if (ha == hb) return 0;
  FileRecord* fa = fileOf(ha);
  FileRecord* fb = fileOf(hb);
  if (fa == fb) return 0;
  if (!fa || !fb) return fa ? 1 : -1;
  // Two distinct file records with the same key and name, ignoring case, count as one file, so
  // handles to either can share one loaded copy.
  if (fa->nameKey != fb->nameKey) return fa->nameKey < fb->nameKey ? -1 : 1;
  return plat::stricmp(fa->name, fb->name);
}

// ---- read cache -------------------------------------------------------------
constexpr uint32_t kCacheBlock = 2000;

struct CacheBlock {
  plat::Stream* stream;  // null = free
  uint8_t* buffer;
  uint32_t start;
  int16_t prev, next;
};

// The blocks in use form a doubly linked list of indexes, ended by -1. The head was filled longest
// ago and is the one reused first; a cache hit does not move a block.
struct Cache {
  uint8_t* buffer = nullptr;
  CacheBlock* blocks = nullptr;
  int32_t count = 0;
  int16_t head = -1, tail = -1;
} gCache;

// The block must be in the list. One that is not has both links at -1, and unlinking it would set
// head and tail to -1 and lose the whole list.
void unlinkBlock(int16_t i) {
  CacheBlock& b = gCache.blocks[i];
  if (b.prev >= 0) gCache.blocks[b.prev].next = b.next;
  else gCache.head = b.next;
  if (b.next >= 0) gCache.blocks[b.next].prev = b.prev;
  else gCache.tail = b.prev;
  b.prev = b.next = -1;
  b.stream = nullptr;
  stats().cacheBlocksInUse--;
}

// The caller sets stream and start first, because a listed block counts as holding valid file
// bytes.
void appendBlock(int16_t i) {
  CacheBlock& b = gCache.blocks[i];
  b.prev = gCache.tail;
  b.next = -1;
  if (gCache.tail >= 0) gCache.blocks[gCache.tail].next = i;
  else gCache.head = i;
  gCache.tail = i;
  stats().cacheBlocksInUse++;
}

// A short read is an error, and a zero length succeeds without touching the stream.
int32_t readDirect(void* buffer, uint32_t length, plat::Stream* s, uint32_t offset) {
  if (length && plat::readFrom(s, offset, buffer, length) != length) return RM_ERR_FILE;
  return 0;
}

// Drops one reference at `pos` of the record's handle list (the last valid
// position after the exchange), releasing the record with the last one.
void dropReference(LoadedResource* r, uint32_t pos);

}  // namespace

void initLoadedTree() {
  ManagerState& m = mgr();
  if (m.loadedTreeReady) return;
  treeInit(&m.loadedTree, TREE_CUSTOM, compareLoaded, TAG_RMRT);
  m.loadedTreeReady = true;
}

void destroyLoadedTree() {
  ManagerState& m = mgr();
  if (!m.loadedTreeReady) return;
  // The callback frees only what a record points at. The handle list is a block of its own only
  // once it has outgrown inlineHandle, which is part of the record and must not be freed
  // separately.
  treeDestroy(&m.loadedTree,
              [](void* item, void*) {
                LoadedResource* r = static_cast<LoadedResource*>(item);
                blockFree(r->data, 1);
                if (r->handleList != &r->inlineHandle) blockFree(r->handleList, 1);
              },
              nullptr);
  m.loadedTreeReady = false;
}

// Reads the word in the block header, so data must be null or the start of a live block from
// blockAlloc.
LoadedResource* loadedRecordOf(void* data) {
  if (!data) return nullptr;
  return static_cast<LoadedResource*>(*blockHeader(data));
}

LoadedResource* findLoadedResource(rfHandle h, uint32_t typeId, int32_t rscId) {
  ManagerState& m = mgr();
  if (!m.loadedTreeReady || m.stats.loadedResources == 0) return nullptr;
  LoadedResource key{};
  key.typeId = typeId;
  key.rscId = rscId;
  key.inlineHandle = h;
  key.handleList = &key.inlineHandle;
  return static_cast<LoadedResource*>(treeFind(&m.loadedTree, &key));
}

void* loadForOwner(rfHandle fH, uint32_t typeId, int32_t rscId, const char* alias, Owner* owner) {
  ManagerState& m = mgr();
  if (!owner) owner = m.currentOwner;
  // An empty alias means no alias, so both forms search by id alone.
  if (alias && !*alias) alias = nullptr;
  DirEntry* entry = nullptr;
  if (fH == 0) {
    fH = dirSearchFiles(&entry, typeId, rscId, alias, alias ? FIND_BY_ID_AND_ALIAS : FIND_BY_ID, owner);
    if (!fH) {
      m.error = RM_ERR_NOT_IN_OPEN_FILES;
      return nullptr;
    }
  }
  if (checkHandle(fH) != 0) {
    m.error = RM_ERR_BAD_HANDLE;
    return nullptr;
  }
  TypeRecord* type = findTypeRecord(fH, typeId);
  if (!type) {
    m.error = RM_ERR_NO_TYPE;
    return nullptr;
  }
  // Looks for a loaded copy before reading anything. A hit adds a reference and returns the same
  // pointer, so callers see each other's changes to the data.
  if (m.stats.loadedResources > 0 && m.loadedTreeReady) {
    LoadedResource key{};
    key.typeId = typeId;
    key.rscId = rscId;
    key.aliasText = alias;
    key.inlineHandle = fH;
    key.handleList = &key.inlineHandle;
    LoadedResource* r = static_cast<LoadedResource*>(treeFind(&m.loadedTree, &key));
    if (r) {
      // One more reference would wrap the 16-bit count to 0 and make a block in use look
      // unreferenced.
      if (r->useCount == 0xFFFF) {
        m.error = RM_ERR_INSUFFICIENT_MEMORY;
        return nullptr;
      }
      rfHandle* list;
      if (r->handleList == &r->inlineHandle) {
        list = static_cast<rfHandle*>(blockAlloc(2 * sizeof(rfHandle), TAG_RMRT));
        if (list) {
          list[0] = r->inlineHandle;
          list[1] = fH;
        }
      } else {
        // The new list is stored in the record only after the null check. A failed blockRealloc
        // leaves the old list intact, so the record stays valid.
        list = static_cast<rfHandle*>(blockRealloc(r->handleList, (r->useCount + 1u) * uint32_t(sizeof(rfHandle))));
        if (list) list[r->useCount] = fH;
      }
      if (!list) {
        m.error = RM_ERR_INSUFFICIENT_MEMORY;
        return nullptr;
      }
      r->handleList = list;
      r->useCount++;
      // Only a load that reads the data is traced.
      return r->data;
    }
  }
  if (!entry) entry = dirFindEntryEx(nullptr, fH, typeId, type, rscId, alias, alias ? FIND_BY_ID_AND_ALIAS : FIND_BY_ID);
  if (!entry || (entry->entryFlags & ENTRY_DELETED)) {
    m.error = RM_ERR_NOT_FOUND;
    return nullptr;
  }
  // These values are copied out because the entry is not consulted again after this point.
  const uint32_t size = entry->size, offset = entry->fileOffset;
  AliasRecord* aliasRecord = entry->alias;
  // A size that cannot lie within the file is damage: refuse it before
  // asking for the memory.
  if (size > 65536 && uint64_t(offset) + size > fileLength(fH)) {
    m.error = RM_ERR_FILE;
    return nullptr;
  }
  void* data = blockAlloc(size, TAG_RMRD);
  if (!data) {
    m.error = RM_ERR_INSUFFICIENT_MEMORY;
    return nullptr;
  }
  if (readResourceData(data, size, fH, offset) != 0) {
    blockFree(data, 1);
    m.error = RM_ERR_FILE;
    return nullptr;
  }
  uint32_t dataSize = size;
  {
    int32_t newFlag = 0, shared = 0;
    ConversionProgram* program = nullptr;
    type = findTypeRecord(fH, typeId);
    // A result of 1 means there is a program to run, 0 means the bytes stay as read, and other
    // values are errors. On every path the program is freed here only if it is new and not shared.
    int32_t c = convPrepare(&newFlag, &shared, &program, fH, typeId, type);
    if (c == 1) {
      uint32_t length = size;
      // Data and length are passed by address, so the conversion may replace both. The code below
      // must use the updated values; size remains the length in the file and is what fileSize
      // records.
      int32_t r = convOnLoad(&data, &length, program);
      if (newFlag && !shared) convFreeProgram(program);
      if (r != 0) {
        blockFree(data, 1);
        m.error = r;
        return nullptr;
      }
      dataSize = length;
    } else if (c != 0) {
      if (newFlag && !shared) convFreeProgram(program);
      blockFree(data, 1);
      m.error = c;
      return nullptr;
    } else if (newFlag && !shared) {
      convFreeProgram(program);
    }
  }
  initLoadedTree();
  LoadedResource rec{};
  rec.data = data;
  rec.inlineHandle = fH;
  rec.handleList = &rec.inlineHandle;
  FileRecord* f = fileOf(fH);
  rec.streamEntry = f->osFile;
  rec.typeId = typeId;
  rec.rscId = rscId;
  rec.fileOffset = offset;
  rec.dataSize = dataSize;
  rec.fileSize = size;
  rec.alias = aliasRecord;
  rec.useCount = 1;
  void* stored = nullptr;
  if (treeInsertGetItem(&stored, &m.loadedTree, &rec, sizeof rec, TAG_RMRD, 0) != 0) {
    blockFree(data, 1);
    m.error = RM_ERR_INSUFFICIENT_MEMORY;
    return nullptr;
  }
  LoadedResource* s = static_cast<LoadedResource*>(stored);
  // The record was copied into the tree, so its handleList still points at the inlineHandle of the
  // local rec. It must be redirected to its own slot before this function returns.
  s->handleList = &s->inlineHandle;
  *blockHeader(data) = s;
  // Counts records, not references; a repeated load does not change it.
  m.stats.loadedResources++;
  if (tracing(5))
    debugPrint("DBG5 - load               - fH = %3d, t = 0x%08X, id = %d, alias = (%s)\n", fH, typeId, rscId,
               alias ? alias : "NULL");
  return data;
}

void* load(rfHandle fH, uint32_t typeId, int32_t rscId) {
  return loadForOwner(fH, typeId, rscId, nullptr, mgr().currentOwner);
}

void* loadByAlias(rfHandle fH, uint32_t typeId, int32_t rscId, const char* alias) {
  return loadForOwner(fH, typeId, rscId, alias, mgr().currentOwner);
}

namespace {
void dropReference(LoadedResource* r, uint32_t pos) {
  (void)pos;
  ManagerState& m = mgr();
  // Both callers lower useCount first, so a record that still has references is left alone.
  if (r->useCount > 0) return;
  // Last reference: data, record, handle array.
  void* data = r->data;
  // The list is saved before the record is removed and freed last, because compareLoaded reads
  // handleList[0] in any comparison made during the removal.
  rfHandle* list = r->handleList != &r->inlineHandle ? r->handleList : nullptr;
  *blockHeader(data) = nullptr;
  blockFree(data, 1);
  treeRemoveItem(&m.loadedTree, r);
  m.stats.loadedResources--;
  blockFree(list, 1);
}
}  // namespace

// Gives up one reference, preferably one held by the current owner. If that owner holds none, the
// last slot is dropped instead.
int32_t free(void* data) {
  LoadedResource* r = loadedRecordOf(data);
  if (!r) return RM_ERR_NOT_LOADED;
  if (r->useCount == 0) return 0;
  r->useCount--;
  if (tracing(6))
    debugPrint("DBG6 - free               - fH = %3d, t = 0x%08X, id = %d, remaining = %d\n", r->handleList[0],
               r->typeId, r->rscId, int(r->useCount));
  if (r->useCount > 0) {
    Owner* cur = mgr().currentOwner;
    // useCount is already lowered, so k <= useCount covers the old last slot too. For {3, 5, 7}
    // with the owner holding 3, the count falls to 2 and the swap gives {7, 5, 3}, which leaves 7
    // and 5 live.
    for (uint32_t k = 0; k <= r->useCount; ++k) {
      if (slotBelongsTo(r->handleList[k], cur)) {
        if (k < r->useCount) std::swap(r->handleList[k], r->handleList[r->useCount]);
        break;
      }
    }
    return 0;
  }
  dropReference(r, 0);
  return 0;
}

void releaseHandleResources(rfHandle h) {
  ManagerState& m = mgr();
  if (!m.loadedTreeReady || m.stats.loadedResources == 0) return;
  struct Collect {
    LoadedResource** items;
    uint32_t count, capacity;
    rfHandle h;
    bool failed;
  } c{static_cast<LoadedResource**>(blockAlloc(500 * uint32_t(sizeof(void*)), TAG_RMRT)), 0, 500, h, false};
  if (!c.items) return;
  // Records are collected first and released afterwards, since dropReference removes tree items
  // and would disturb a walk in progress.
  treeWalk(&m.loadedTree, 0,
           [](void* item, void* arg, TreeWalkPosition*) -> int32_t {
             Collect* c = static_cast<Collect*>(arg);
             LoadedResource* r = static_cast<LoadedResource*>(item);
             // A flag rather than an immediate append, so that a record holding h in several slots
             // is collected once.
             bool holds = false;
             for (uint32_t k = 0; k < r->useCount; ++k)
               if (r->handleList[k] == c->h) holds = true;
             if (!holds) return 0;
             if (c->count == c->capacity) {
               void* grown = blockRealloc(c->items, c->capacity * 2 * uint32_t(sizeof(void*)));
               if (!grown) {
                 c->failed = true;
                 return 1;
               }
               c->items = static_cast<LoadedResource**>(grown);
               c->capacity *= 2;
             }
             c->items[c->count++] = r;
             return 0;
           },
           &c);
  for (uint32_t i = 0; i < c.count; ++i) {
    LoadedResource* r = c.items[i];
    // Every reference held through h goes: move them to the end of the list
    // and give them up there, so that another owner's references stay.
    uint32_t keep = 0;
    // Compacts the list in place, keeping the order of the other handles. With {h, 5, h}, keep
    // becomes 1 and the list ends as {5, h, h}.
    for (uint32_t k = 0; k < r->useCount; ++k)
      if (r->handleList[k] != h) r->handleList[keep++] = r->handleList[k];
    uint32_t dropped = r->useCount - keep;
    for (uint32_t k = keep; k < r->useCount; ++k) r->handleList[k] = h;
    if (tracing(6))
      debugPrint("DBG6 - free               - fH = %3d, t = 0x%08X, id = %d, remaining = %d\n", h, r->typeId,
                 r->rscId, int(keep));
    r->useCount = uint16_t(keep);
    (void)dropped;
    if (keep == 0) dropReference(r, 0);
  }
  blockFree(c.items, 1);
}

// Compaction calls this to move the recorded offsets by the dead bytes in front of them.
// compareLoaded does not read fileOffset, so changing it during the walk leaves the tree order
// valid.
void correctLoadedOffsets(rfHandle h, uint32_t (*fix)(uint32_t, const void*), const void* ctx) {
  ManagerState& m = mgr();
  if (!m.loadedTreeReady) return;
  struct Arg {
    rfHandle h;
    uint32_t (*fix)(uint32_t, const void*);
    const void* ctx;
    FileRecord* f;
  } a{h, fix, ctx, fileOf(h)};
  treeWalk(&m.loadedTree, 0,
           [](void* item, void* arg, TreeWalkPosition*) -> int32_t {
             Arg* a = static_cast<Arg*>(arg);
             LoadedResource* r = static_cast<LoadedResource*>(item);
             // Compares file records rather than handles, so resources loaded through another
             // handle to the same file record are corrected too.
             if (r->useCount && fileOf(r->handleList[0]) == a->f) r->fileOffset = a->fix(r->fileOffset, a->ctx);
             return 0;
           },
           &a);
}

// The query decides whether result is written as a 32-bit integer or as a pointer, so the caller
// must supply storage of the matching kind. Returned pointers refer to the manager's own records
// and are not copies.
int32_t resourceInfo(void* result, void* data, int32_t query) {
  LoadedResource* r = loadedRecordOf(data);
  if (!r) return RM_ERR_NOT_LOADED;
  if (!result) return RM_ERR_NO_RESULT;
  int32_t* word = static_cast<int32_t*>(result);
  const void** ptr = static_cast<const void**>(result);
  FileRecord* f = fileOf(r->handleList[0]);
  switch (query) {
    case RI_DATA_SIZE: *word = int32_t(r->dataSize); return 0;
    case RI_TYPE: *word = int32_t(r->typeId); return 0;
    case RI_ID: *word = r->rscId; return 0;
    case RI_HANDLE: {
      Owner* cur = mgr().currentOwner;
      *word = r->handleList[0];
      // Prefers a handle of the current owner; slot 0 remains the answer when that owner has none.
      for (uint32_t k = 0; k < r->useCount; ++k)
        if (slotBelongsTo(r->handleList[k], cur)) {
          *word = r->handleList[k];
          break;
        }
      return 0;
    }
    case RI_PATH: *ptr = f ? f->name : nullptr; return 0;
    case RI_ALIAS: *ptr = r->alias ? aliasText(r->alias) : nullptr; return 0;
    case RI_FILE_SIZE: *word = int32_t(r->fileSize); return 0;
    case RI_PLATFORM: *word = f ? f->platformId : 0; return 0;
    case RI_DESCRIPTOR: *ptr = f ? &f->platformDescriptor : nullptr; return 0;
    default: return RM_ERR_BAD_QUERY;
  }
}

// ---- read cache ---------------------------------------------------------------
int32_t enableReadCache(uint32_t bytes) {
  if (bytes < kCacheBlock) return RM_ERR_BAD_REQUEST;
  // The old cache goes before the new one is allocated, so a failure below leaves caching off.
  if (gCache.buffer) resetReadCache();
  // Only whole blocks are used: 5000 bytes give 2 blocks and 1000 spare bytes, although cacheBytes
  // still reports 5000.
  uint32_t n = bytes / kCacheBlock;
  if (n > 32767) n = 32767;  // list links are 16-bit
  uint8_t* buffer = static_cast<uint8_t*>(blockAlloc(bytes, TAG_RMC2));
  if (!buffer) return RM_ERR_NO_MEMORY;
  // Zeroed memory gives every block a null stream, which marks it as free.
  CacheBlock* blocks = static_cast<CacheBlock*>(blockAllocZero(n * uint32_t(sizeof(CacheBlock)), TAG_RMC2));
  if (!blocks) {
    blockFree(buffer, 1);
    return RM_ERR_NO_MEMORY;
  }
  for (uint32_t i = 0; i < n; ++i) {
    blocks[i].buffer = buffer + i * kCacheBlock;
    blocks[i].prev = blocks[i].next = -1;
  }
  // The global cache is filled in only once both allocations have succeeded, so a set buffer
  // implies usable blocks.
  gCache.buffer = buffer;
  gCache.blocks = blocks;
  gCache.count = int32_t(n);
  gCache.head = gCache.tail = -1;
  stats().cacheBytes = int32_t(bytes);
  stats().cacheBlocks = int32_t(n);
  stats().cacheBlocksInUse = 0;
  return 0;
}

void resetReadCache() {
  blockFree(gCache.buffer, 1);
  blockFree(gCache.blocks, 1);
  gCache = Cache{};
  stats().cacheBytes = stats().cacheBlocks = stats().cacheBlocksInUse = 0;
}

int32_t readResourceData(void* buffer, uint32_t length, rfHandle h, uint32_t fileOffset) {
  plat::Stream* s = getFileStream(h);
  if (!s) return managerError();
  // A request longer than one block can never fit in the cache and goes straight to the file.
  if (!gCache.buffer || length > kCacheBlock) return readDirect(buffer, length, s, fileOffset);
  for (int16_t i = gCache.head; i >= 0; i = gCache.blocks[i].next) {
    CacheBlock& b = gCache.blocks[i];
    // The whole request must lie inside one block; a range that spans two cached blocks is a miss.
    if (b.stream == s && fileOffset >= b.start && uint64_t(fileOffset) + length <= uint64_t(b.start) + kCacheBlock) {
      std::memcpy(buffer, b.buffer + (fileOffset - b.start), length);
      return 0;
    }
  }
  int16_t pick = -1;
  // The counter alone chooses between eviction and the search for a free block, so it must match
  // the list. If it were too low, the search could end with pick still -1.
  if (stats().cacheBlocksInUse >= gCache.count) {
    pick = gCache.head;
    unlinkBlock(pick);
  } else {
    for (int16_t i = 0; i < gCache.count; ++i)
      if (!gCache.blocks[i].stream) {
        pick = i;
        break;
      }
  }
  // Centres the request in the block so that neighbours on both sides are cached. For offset 5000
  // and length 400 the margin is 800, so the block covers 4200 to 6199.
  int64_t start = int64_t(fileOffset) - int64_t((kCacheBlock - length) / 2);
  if (start < int64_t(RSC_HEADER_SIZE)) start = RSC_HEADER_SIZE;
  CacheBlock& b = gCache.blocks[pick];
  // Falls back to an exact read if the request starts inside the file header or a full block
  // cannot be read, as near the end of the file. The picked block has a null stream and is in no
  // list, so it stays free whatever its buffer now holds.
  if (start > int64_t(fileOffset) || readDirect(b.buffer, kCacheBlock, s, uint32_t(start)) != 0)
    return readDirect(buffer, length, s, fileOffset);
  b.stream = s;
  b.start = uint32_t(start);
  appendBlock(pick);
  std::memcpy(buffer, b.buffer + (fileOffset - b.start), length);
  return 0;
}

void dropCachedRange(plat::Stream* stream, uint32_t offset, uint32_t length) {
  if (!gCache.buffer) return;
  for (int16_t i = gCache.head; i >= 0;) {
    CacheBlock& b = gCache.blocks[i];
    int16_t next = b.next;
    // Both ranges are half-open, so a block at 4200 is kept when the dropped range starts at 6200.
    if (b.stream == stream && uint64_t(b.start) < uint64_t(offset) + length && uint64_t(offset) < uint64_t(b.start) + kCacheBlock)
      unlinkBlock(i);
    i = next;
  }
}

// Blocks are matched by stream pointer, so this has to run while the file record still holds the
// stream. Compaction calls it just before closing the file; otherwise a later stream at the same
// address could match stale blocks.
void dropCachedBlocks(rfHandle h) {
  if (!gCache.buffer) return;
  FileRecord* f = fileOf(h);
  if (!f || !f->osFile || !*f->osFile) return;
  plat::Stream* s = *f->osFile;
  for (int16_t i = gCache.head; i >= 0;) {
    // The next index is read first because unlinkBlock resets the block's links to -1.
    int16_t next = gCache.blocks[i].next;
    if (gCache.blocks[i].stream == s) unlinkBlock(i);
    i = next;
  }
}

}  // namespace rm
