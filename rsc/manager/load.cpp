// Loading and freeing resources: the registry of loaded resources (one
// record per resource and file, reference counted by handle) and the
// optional read cache.
#include "platform/platform.h"
#include "rsc/conv/conv.h"
#include "rsc/internal.h"

namespace rm {

namespace {

struct AliasKey {
  bool present;
  uint32_t hash;
  const char* text;
};

AliasKey aliasOf(const LoadedResource* r) {
  if (r->alias) return {true, r->alias->hash, aliasText(r->alias)};
  if (r->aliasText) return {true, nameHash(r->aliasText, 0), r->aliasText};
  return {false, 0, nullptr};
}

int32_t compareLoaded(const void* k, const void* i) {
  const LoadedResource* a = static_cast<const LoadedResource*>(k);
  const LoadedResource* b = static_cast<const LoadedResource*>(i);
  if (a->typeId != b->typeId) return a->typeId < b->typeId ? -1 : 1;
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

struct Cache {
  uint8_t* buffer = nullptr;
  CacheBlock* blocks = nullptr;
  int32_t count = 0;
  int16_t head = -1, tail = -1;
} gCache;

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

void appendBlock(int16_t i) {
  CacheBlock& b = gCache.blocks[i];
  b.prev = gCache.tail;
  b.next = -1;
  if (gCache.tail >= 0) gCache.blocks[gCache.tail].next = i;
  else gCache.head = i;
  gCache.tail = i;
  stats().cacheBlocksInUse++;
}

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
  treeDestroy(
      &m.loadedTree,
      [](void* item, void*) {
        LoadedResource* r = static_cast<LoadedResource*>(item);
        blockFree(r->data, 1);
        if (r->handleList != &r->inlineHandle) blockFree(r->handleList, 1);
      },
      nullptr);
  m.loadedTreeReady = false;
}

LoadedResource* loadedRecordOf(void* data) {
  if (!data) return nullptr;
  return static_cast<LoadedResource*>(*blockHeader(data));
}

namespace {

// A size up to this is read without asking the file's length: its memory
// is cheap, and a read past the end fails anyway.
constexpr uint32_t kUncheckedSize = 65536;

// The record of a resource already loaded from the file of `h`; the tree is
// not asked while nothing is loaded.
LoadedResource* findHeld(rfHandle h, uint32_t typeId, int32_t rscId, const char* alias) {
  ManagerState& m = mgr();
  if (!m.loadedTreeReady || m.stats.loadedResources == 0) return nullptr;
  LoadedResource key{};
  key.typeId = typeId;
  key.rscId = rscId;
  key.aliasText = alias;
  key.inlineHandle = h;
  key.handleList = &key.inlineHandle;
  return static_cast<LoadedResource*>(treeFind(&m.loadedTree, &key));
}

struct LoadRequest {
  rfHandle fH;
  uint32_t typeId;
  int32_t rscId;
  const char* alias;  // null for none
  Owner* owner;
  DirEntry* entry = nullptr;  // what the search of handle 0 found
  TypeRecord* type = nullptr;
  int32_t findMode() const { return alias ? FIND_BY_ID_AND_ALIAS : FIND_BY_ID; }
};

// What a load keeps of the directory entry, copied at once: the conversion
// may load other resources, and their lookups may unload the entry's segment.
struct EntryPlace {
  uint32_t size, fileOffset;
  AliasRecord* alias;
};

// The data block until the registry takes it, so that a failed load leaves
// no block behind.
struct PendingData {
  void* data = nullptr;
  PendingData() = default;
  PendingData(const PendingData&) = delete;
  PendingData& operator=(const PendingData&) = delete;
  ~PendingData() { blockFree(data, 1); }
};

void* failLoad(int32_t error) {
  mgr().error = error;
  return nullptr;
}

// The file that answers and its type record.  Handle 0 asks the owner's
// searchable files, and the entry that answered is kept for the read.
int32_t resolveFile(LoadRequest* q) {
  if (q->fH == 0) {
    q->fH = dirSearchFiles(&q->entry, q->typeId, q->rscId, q->alias, q->findMode(), q->owner);
    if (!q->fH) return RM_ERR_NOT_IN_OPEN_FILES;
  }
  if (checkHandle(q->fH) != 0) return RM_ERR_BAD_HANDLE;
  q->type = findTypeRecord(q->fH, q->typeId);
  return q->type ? 0 : RM_ERR_NO_TYPE;
}

// One more reference, through `h`.  The handle list lives in the record while
// it has one element, in a block of its own after that; the record stays as
// it was when that block cannot be had or the 16-bit count is full.
int32_t addReference(LoadedResource* r, rfHandle h) {
  if (r->useCount == UINT16_MAX) return RM_ERR_INSUFFICIENT_MEMORY;
  rfHandle* list;
  if (r->handleList == &r->inlineHandle) {
    list = static_cast<rfHandle*>(blockAlloc(2 * sizeof(rfHandle), TAG_RMRT));
    if (list) {
      list[0] = r->inlineHandle;
      list[1] = h;
    }
  } else {
    list = static_cast<rfHandle*>(blockRealloc(r->handleList, (r->useCount + 1u) * uint32_t(sizeof(rfHandle))));
    if (list) list[r->useCount] = h;
  }
  if (!list) return RM_ERR_INSUFFICIENT_MEMORY;
  r->handleList = list;
  r->useCount++;
  return 0;
}

// A size that cannot lie within the file is damage: it is refused before the
// memory is asked for.
int32_t readEntryData(PendingData* block, rfHandle h, const EntryPlace& place) {
  if (place.size > kUncheckedSize && uint64_t(place.fileOffset) + place.size > fileLength(h)) return RM_ERR_FILE;
  block->data = blockAlloc(place.size, TAG_RMRD);
  if (!block->data) return RM_ERR_INSUFFICIENT_MEMORY;
  return readResourceData(block->data, place.size, h, place.fileOffset) != 0 ? RM_ERR_FILE : 0;
}

// Data stored in another platform's representation become native here, and
// may change size doing so.
int32_t convertLoaded(PendingData* block, uint32_t* dataSize, rfHandle h, uint32_t typeId) {
  // A program convPrepare built and could not keep in the type record is
  // this load's alone.
  PreparedProgram prepared;
  int32_t c = convPrepare(&prepared.isNew, &prepared.shared, &prepared.program, h, typeId, findTypeRecord(h, typeId));
  if (c != 1) return c;
  uint32_t length = *dataSize;
  int32_t r = convOnLoad(&block->data, &length, prepared.program);
  if (r == 0) *dataSize = length;
  return r;
}

// The registry's record of new data, or null when memory runs out.  The data
// block points back at the record, so the data pointer alone identifies the
// resource.
void* registerLoaded(const LoadRequest& q, PendingData* block, const EntryPlace& place, uint32_t dataSize) {
  ManagerState& m = mgr();
  initLoadedTree();
  LoadedResource rec{};
  rec.data = block->data;
  rec.inlineHandle = q.fH;
  rec.handleList = &rec.inlineHandle;
  rec.streamEntry = fileOf(q.fH)->osFile;
  rec.typeId = q.typeId;
  rec.rscId = q.rscId;
  rec.fileOffset = place.fileOffset;
  rec.dataSize = dataSize;
  rec.fileSize = place.size;
  rec.alias = place.alias;
  rec.useCount = 1;
  void* stored = nullptr;
  if (treeInsertGetItem(&stored, &m.loadedTree, &rec, sizeof rec, TAG_RMRD, 0) != 0) return nullptr;
  LoadedResource* s = static_cast<LoadedResource*>(stored);
  // The tree holds a copy: its one handle is the copy's own.
  s->handleList = &s->inlineHandle;
  *blockHeader(block->data) = s;
  m.stats.loadedResources++;
  void* data = block->data;
  block->data = nullptr;
  return data;
}

}  // namespace

LoadedResource* findLoadedResource(rfHandle h, uint32_t typeId, int32_t rscId) {
  return findHeld(h, typeId, rscId, nullptr);
}

rfHandle holderOf(const LoadedResource* r) {
  Owner* cur = mgr().currentOwner;
  for (uint32_t k = 0; k < r->useCount; ++k)
    if (slotBelongsTo(r->handleList[k], cur)) return r->handleList[k];
  return r->handleList[0];
}

void* loadForOwner(rfHandle fH, uint32_t typeId, int32_t rscId, const char* alias, Owner* owner) {
  ManagerState& m = mgr();
  LoadRequest q{fH, typeId, rscId, alias && *alias ? alias : nullptr, owner ? owner : m.currentOwner};
  int32_t r = resolveFile(&q);
  if (r != 0) return failLoad(r);
  // Loaded already: a reference more and no file access.  Only a load that
  // reads the data is traced.
  if (LoadedResource* held = findHeld(q.fH, typeId, rscId, q.alias)) {
    r = addReference(held, q.fH);
    return r == 0 ? held->data : failLoad(r);
  }
  if (!q.entry) q.entry = dirFindEntryEx(nullptr, q.fH, typeId, q.type, rscId, q.alias, q.findMode());
  if (!q.entry || (q.entry->entryFlags & ENTRY_DELETED)) return failLoad(RM_ERR_NOT_FOUND);
  const EntryPlace place{q.entry->size, q.entry->fileOffset, q.entry->alias};
  PendingData block;
  uint32_t dataSize = place.size;
  r = readEntryData(&block, q.fH, place);
  if (r == 0) r = convertLoaded(&block, &dataSize, q.fH, typeId);
  if (r != 0) return failLoad(r);
  void* data = registerLoaded(q, &block, place, dataSize);
  if (!data) return failLoad(RM_ERR_INSUFFICIENT_MEMORY);
  if (tracing(5))
    debugPrint("DBG5 - load               - fH = %3d, t = 0x%08X, id = %d, alias = (%s)\n", q.fH, typeId, rscId,
               q.alias ? q.alias : "NULL");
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
  if (r->useCount > 0) return;
  // Last reference: data, record, handle array.
  void* data = r->data;
  rfHandle* list = r->handleList != &r->inlineHandle ? r->handleList : nullptr;
  *blockHeader(data) = nullptr;
  blockFree(data, 1);
  treeRemoveItem(&m.loadedTree, r);
  m.stats.loadedResources--;
  blockFree(list, 1);
}
}  // namespace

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
  treeWalk(
      &m.loadedTree, 0,
      [](void* item, void* arg, TreeWalkPosition*) -> int32_t {
        Collect* c = static_cast<Collect*>(arg);
        LoadedResource* r = static_cast<LoadedResource*>(item);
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
    for (uint32_t k = 0; k < r->useCount; ++k)
      if (r->handleList[k] != h) r->handleList[keep++] = r->handleList[k];
    uint32_t dropped = r->useCount - keep;
    for (uint32_t k = keep; k < r->useCount; ++k) r->handleList[k] = h;
    if (tracing(6))
      debugPrint("DBG6 - free               - fH = %3d, t = 0x%08X, id = %d, remaining = %d\n", h, r->typeId, r->rscId,
                 int(keep));
    r->useCount = uint16_t(keep);
    (void)dropped;
    if (keep == 0) dropReference(r, 0);
  }
  blockFree(c.items, 1);
}

void correctLoadedOffsets(rfHandle h, uint32_t (*fix)(uint32_t, const void*), const void* ctx) {
  ManagerState& m = mgr();
  if (!m.loadedTreeReady) return;
  struct Arg {
    rfHandle h;
    uint32_t (*fix)(uint32_t, const void*);
    const void* ctx;
    FileRecord* f;
  } a{h, fix, ctx, fileOf(h)};
  treeWalk(
      &m.loadedTree, 0,
      [](void* item, void* arg, TreeWalkPosition*) -> int32_t {
        Arg* a = static_cast<Arg*>(arg);
        LoadedResource* r = static_cast<LoadedResource*>(item);
        if (r->useCount && fileOf(r->handleList[0]) == a->f) r->fileOffset = a->fix(r->fileOffset, a->ctx);
        return 0;
      },
      &a);
}

namespace {

// Queries whose answer is an address rather than a 32-bit word.
bool answersAnAddress(int32_t query) { return query == RI_PATH || query == RI_ALIAS || query == RI_DESCRIPTOR; }

}  // namespace

int32_t resourceInfo(void* result, uint32_t resultSize, void* data, int32_t query) {
  LoadedResource* r = loadedRecordOf(data);
  if (!r) return RM_ERR_NOT_LOADED;
  if (!result) return RM_ERR_NO_RESULT;
  // An address is as wide as a pointer, wider than the 32-bit word a caller
  // might have set aside for it: refused before anything is written.
  if (resultSize < (answersAnAddress(query) ? sizeof(void*) : sizeof(int32_t))) return RM_ERR_BAD_ARGUMENT;
  int32_t* word = static_cast<int32_t*>(result);
  const void** ptr = static_cast<const void**>(result);
  FileRecord* f = fileOf(r->handleList[0]);
  switch (query) {
    case RI_DATA_SIZE:
      *word = int32_t(r->dataSize);
      return 0;
    case RI_TYPE:
      *word = int32_t(r->typeId);
      return 0;
    case RI_ID:
      *word = r->rscId;
      return 0;
    case RI_HANDLE:
      *word = holderOf(r);
      return 0;
    case RI_PATH:
      *ptr = f ? f->name : nullptr;
      return 0;
    case RI_ALIAS:
      *ptr = r->alias ? aliasText(r->alias) : nullptr;
      return 0;
    case RI_FILE_SIZE:
      *word = int32_t(r->fileSize);
      return 0;
    case RI_PLATFORM:
      *word = f ? f->platformId : 0;
      return 0;
    case RI_DESCRIPTOR:
      *ptr = f ? &f->platformDescriptor : nullptr;
      return 0;
    default:
      return RM_ERR_BAD_QUERY;
  }
}

// ---- read cache ---------------------------------------------------------------
int32_t enableReadCache(uint32_t bytes) {
  if (bytes < kCacheBlock) return RM_ERR_BAD_REQUEST;
  if (gCache.buffer) resetReadCache();
  uint32_t n = bytes / kCacheBlock;
  if (n > 32767) n = 32767;  // list links are 16-bit
  uint8_t* buffer = static_cast<uint8_t*>(blockAlloc(bytes, TAG_RMC2));
  if (!buffer) return RM_ERR_NO_MEMORY;
  CacheBlock* blocks = static_cast<CacheBlock*>(blockAllocZero(n * uint32_t(sizeof(CacheBlock)), TAG_RMC2));
  if (!blocks) {
    blockFree(buffer, 1);
    return RM_ERR_NO_MEMORY;
  }
  for (uint32_t i = 0; i < n; ++i) {
    blocks[i].buffer = buffer + i * kCacheBlock;
    blocks[i].prev = blocks[i].next = -1;
  }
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
  if (!gCache.buffer || length > kCacheBlock) return readDirect(buffer, length, s, fileOffset);
  for (int16_t i = gCache.head; i >= 0; i = gCache.blocks[i].next) {
    CacheBlock& b = gCache.blocks[i];
    if (b.stream == s && fileOffset >= b.start && uint64_t(fileOffset) + length <= uint64_t(b.start) + kCacheBlock) {
      std::memcpy(buffer, b.buffer + (fileOffset - b.start), length);
      return 0;
    }
  }
  int16_t pick = -1;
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
  int64_t start = int64_t(fileOffset) - int64_t((kCacheBlock - length) / 2);
  if (start < int64_t(RSC_HEADER_SIZE)) start = RSC_HEADER_SIZE;
  CacheBlock& b = gCache.blocks[pick];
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
    if (b.stream == stream && uint64_t(b.start) < uint64_t(offset) + length &&
        uint64_t(offset) < uint64_t(b.start) + kCacheBlock)
      unlinkBlock(i);
    i = next;
  }
}

void dropCachedBlocks(rfHandle h) {
  if (!gCache.buffer) return;
  FileRecord* f = fileOf(h);
  if (!f || !f->osFile || !*f->osFile) return;
  plat::Stream* s = *f->osFile;
  for (int16_t i = gCache.head; i >= 0;) {
    int16_t next = gCache.blocks[i].next;
    if (gCache.blocks[i].stream == s) unlinkBlock(i);
    i = next;
  }
}

}  // namespace rm
