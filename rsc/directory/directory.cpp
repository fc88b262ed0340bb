// In-memory directory of an open resource file: per type, id ranges
// (segments) read from the file on demand, a process-wide cache of at most
// 80 unmodified segments, lookups, and writing changed id tables back.
#include "platform/platform.h"
#include "rsc/internal.h"

namespace rm {

namespace {

constexpr int32_t kCacheSlots = 80;
// Loaded segments in the order they were loaded, oldest first. A lookup does not move a segment
// back, so slot 0 is the oldest load, not the least used.
DirSegment** gSegCache = nullptr;
int32_t gSegCached = 0;

// Compares an id with a range, so a search finds the segment that covers the id. The key is read
// as a bare 32-bit id; when segments are compared with each other this reads loId, which must stay
// the first field.
int32_t compareSegment(const void* k, const void* i) {
  int32_t id;
  std::memcpy(&id, k, 4);
  const DirSegment* s = static_cast<const DirSegment*>(i);
  if (id < s->loId) return -1;
  if (id > s->hiId) return 1;
  return 0;
}

int32_t compareEntry(const void* k, const void* i) {
  const DirEntry* a = static_cast<const DirEntry*>(k);
  const DirEntry* b = static_cast<const DirEntry*>(i);
  if (a->rscId != b->rscId) return a->rscId < b->rscId ? -1 : 1;
  // A key without an alias matches an entry of that id whatever its alias, which is how searches
  // by id work. Entries with the same id are otherwise ordered by alias hash and then by text.
  if (!a->alias) return 0;
  if (!b->alias) return 1;
  if (a->alias->hash != b->alias->hash) return a->alias->hash < b->alias->hash ? -1 : 1;
  int c = std::strcmp(aliasText(a->alias), aliasText(b->alias));
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Closes the gap so that the load order is kept. A segment that is not cached, such as a pinned
// one, is left alone.
void cacheRemove(DirSegment* s) {
  for (int32_t i = 0; i < gSegCached; ++i) {
    if (gSegCache[i] == s) {
      std::memmove(gSegCache + i, gSegCache + i + 1, size_t(gSegCached - i - 1) * sizeof(DirSegment*));
      --gSegCached;
      return;
    }
  }
}

void cacheAdd(DirSegment* s) {
  if (!gSegCache) {
    gSegCache = static_cast<DirSegment**>(blockAllocZero(kCacheSlots * uint32_t(sizeof(DirSegment*)), TAG_RMC1));
    if (!gSegCache) return;  // without a cache nothing is evicted
  }
  // dirUnloadSegment takes the segment out through cacheRemove, which frees the slot used below.
  // Entry pointers into the evicted segment are dead afterwards, so loading one segment can
  // invalidate entries found earlier in another.
  if (gSegCached == kCacheSlots) dirUnloadSegment(gSegCache[0]);
  gSegCache[gSegCached++] = s;
}

TypeRecord* typeOf(rfHandle h, uint32_t typeId, TypeRecord* type) { return type ? type : findTypeRecord(h, typeId); }

// Builds the stored form of an entry; the alias part must stay in step with what aliasAttachLoaded
// reads back.
void encodeEntry(uint8_t* out, const DirEntry* e, bool aliasResources) {
  IdEntryImage img{};
  img.deleted = (e->entryFlags & ENTRY_DELETED) ? 1 : 0;
  img.rscId = e->rscId;
  img.fileOffset = e->fileOffset;
  img.size = e->size;
  if (e->alias) {
    const char* text = aliasText(e->alias);
    if (aliasResources) {
      putLE32(img.alias, e->alias->hash);
      putLE32(img.alias + 4, e->alias->serial);
      putLE32(img.alias + 8, uint32_t(std::strlen(text)));
    } else {
      size_t n = std::strlen(text);
      // A longer text is cut to 16 bytes without a terminator, and a shorter one is padded by the
      // zeros of img.
      std::memcpy(img.alias, text, n > 16 ? 16 : n);
    }
  }
  encodeIdEntry(out, &img);
}

}  // namespace

int32_t dirCachedSegments() { return gSegCached; }

// Divides a type's id table into segments whose ranges cover every 32-bit id without gaps. Only
// the ranges and table positions are kept; the entries are read later by dirLoadSegment.
int32_t dirBuildType(rfHandle h, TypeRecord* type) {
  if (checkHandle(h) != 0) return RM_ERR_BAD_HANDLE;
  treeInit(&type->segments, TREE_CUSTOM, compareSegment, TAG_RMTL);
  type->flags &= ~TYPE_HAS_ALIASES;
  DirSegment seg{};
  seg.loId = INT32_MIN;
  seg.hiId = INT32_MAX;
  // A type without entries still gets one segment for the full id range, so that a search by id
  // finds a place for it.
  if (type->entryCount == 0) {
    return treeInsert(&type->segments, &seg, sizeof seg) == 0 ? 0 : RM_ERR_INSUFFICIENT_MEMORY;
  }
  FileRecord* f = fileOf(h);
  // A table that cannot lie inside the file is damage.
  if (uint64_t(type->tableOffset) + uint64_t(type->entryCount) * RSC_ID_ENTRY_SIZE > fileLength(h)) return RM_ERR_FILE;
  const bool oldLayout = !(f->fileFlags & FILE_ALIAS_RESOURCES);
  uint32_t capacity = ID_TABLE_CHUNK, remaining = type->entryCount, position = type->tableOffset;
  uint8_t* buffer = nullptr;
  uint32_t bufferCap = 0;
  bool first = true;
  int32_t previousHi = INT32_MIN;
  int32_t r = 0;
  while (remaining > 0) {
    if (bufferCap < capacity) {
      blockFree(buffer, 1);
      buffer = static_cast<uint8_t*>(blockAlloc(capacity * RSC_ID_ENTRY_SIZE, TAG_RMFR));
      bufferCap = buffer ? capacity : 0;
      if (!buffer) {
        r = RM_ERR_INSUFFICIENT_MEMORY;
        break;
      }
    }
    uint32_t n = remaining < capacity ? remaining : capacity;
    if (readAt(buffer, n * RSC_ID_ENTRY_SIZE, h, position) != 0) {
      r = RM_ERR_FILE;
      break;
    }
    // Ids must ascend, and a chunk must start above the previous range.
    bool ordered = true;
    // Equal neighbours are accepted, since one id may occur several times with different aliases.
    for (uint32_t k = 0; k < n && ordered; ++k) {
      int32_t id = int32_t(getLE32(buffer + k * RSC_ID_ENTRY_SIZE + 4));
      if (k > 0 && id < int32_t(getLE32(buffer + (k - 1) * RSC_ID_ENTRY_SIZE + 4))) ordered = false;
      // The last id of the previous segment must not turn up again here, or its entries would be
      // spread over two ranges.
      if (k == 0 && !first && id <= previousHi) ordered = false;
    }
    if (!ordered) {
      r = RM_ERR_FILE;
      break;
    }
    // Entries with the same id must stay in one segment. If a chunk ends in 5, 9, 9 and more
    // entries follow, both 9s are left for the next chunk and this segment ends at 5.
    uint32_t kept = n;
    if (n < remaining) {
      int32_t lastId = int32_t(getLE32(buffer + (n - 1) * RSC_ID_ENTRY_SIZE + 4));
      while (kept > 0 && int32_t(getLE32(buffer + (kept - 1) * RSC_ID_ENTRY_SIZE + 4)) == lastId) --kept;
      if (kept == 0) {
        // The whole chunk is a single id, so no cut is possible: the same position is read again
        // with twice the room.
        capacity *= 2;
        continue;
      }
    }
    if (oldLayout) {
      // Only the kept entries are gathered, because the others are read again with the next chunk
      // and their aliases would be inserted twice.
      for (uint32_t k = 0; k < kept; ++k) {
        const uint8_t* e = buffer + k * RSC_ID_ENTRY_SIZE;
        if (e[16] == 0) continue;
        char name[17];
        std::memcpy(name, e + 16, 16);
        name[16] = 0;
        if (aliasInsert(&type->aliases, (type->flags & TYPE_HAS_ALIASES) != 0, name, nameHash(name, 0),
                        int32_t(getLE32(e + 4)), 0, nullptr, 0) == 0)
          type->flags |= TYPE_HAS_ALIASES;
      }
    }
    DirSegment s{};
    // The first range starts at INT32_MIN and the last ends at INT32_MAX. Two chunks cut after id
    // 5 give INT32_MIN to 5 and 6 to INT32_MAX.
    s.loId = first ? INT32_MIN : previousHi + 1;
    s.hiId = kept == remaining ? INT32_MAX : int32_t(getLE32(buffer + (kept - 1) * RSC_ID_ENTRY_SIZE + 4));
    s.liveCount = s.diskCount = kept;
    s.diskOffset = position;
    if (treeInsert(&type->segments, &s, sizeof s) != 0) {
      r = RM_ERR_INSUFFICIENT_MEMORY;
      break;
    }
    previousHi = s.hiId;
    first = false;
    position += kept * RSC_ID_ENTRY_SIZE;
    remaining -= kept;
    // A chunk enlarged for a repeated id is an exception; the next one starts at the normal size
    // again.
    capacity = ID_TABLE_CHUNK;
  }
  blockFree(buffer, 1);
  if (r != 0) {
    treeDestroy(&type->segments, nullptr, nullptr);
    if (type->flags & TYPE_HAS_ALIASES) treeDestroy(&type->aliases, nullptr, nullptr);
    // Cleared along with the tree, so that nothing searches or destroys the aliases again and a
    // later insert sets the tree up anew.
    type->flags &= ~TYPE_HAS_ALIASES;
  }
  return r;
}

// Finds the range that covers the id, which says nothing about whether the id exists. The segment
// may not be loaded yet.
DirSegment* dirFindSegment(rfHandle h, uint32_t typeId, TypeRecord* type, int32_t id) {
  type = typeOf(h, typeId, type);
  if (!type) return nullptr;
  return static_cast<DirSegment*>(treeFind(&type->segments, &id));
}

// Reads a segment's entries into one array and builds the ordered tree over it. The segment is
// marked loaded only after everything succeeded, so a failed load can be tried again.
int32_t dirLoadSegment(DirSegment* s, rfHandle h, uint32_t typeId, TypeRecord* type) {
  if (s->loaded) return 0;
  type = typeOf(h, typeId, type);
  if (!type) return RM_ERR_NO_TYPE;
  DirEntry* array = nullptr;
  if (s->diskCount > 0) {
    uint8_t* raw = static_cast<uint8_t*>(blockAlloc(s->diskCount * RSC_ID_ENTRY_SIZE, TAG_RMFR));
    array = static_cast<DirEntry*>(blockAllocZero(s->diskCount * uint32_t(sizeof(DirEntry)), TAG_RMMR));
    if (!raw || !array) {
      blockFree(raw, 1);
      blockFree(array, 1);
      return RM_ERR_INSUFFICIENT_MEMORY;
    }
    int32_t r = readAt(raw, s->diskCount * RSC_ID_ENTRY_SIZE, h, s->diskOffset);
    if (r != 0) {
      blockFree(raw, 1);
      blockFree(array, 1);
      return RM_ERR_FILE;
    }
    for (uint32_t k = 0; k < s->diskCount; ++k) {
      const uint8_t* e = raw + k * RSC_ID_ENTRY_SIZE;
      IdEntryImage img;
      decodeIdEntry(&img, e);
      DirEntry& d = array[k];
      d.rscId = img.rscId;
      d.fileOffset = img.fileOffset;
      d.size = img.size;
      d.entryFlags = img.deleted ? ENTRY_DELETED : 0;
      // Searches the type's alias tree, so the aliases must have been read before the first
      // segment is loaded.
      aliasAttachLoaded(&d, e, h, type);
    }
    blockFree(raw, 1);
  }
  treeInit(&s->entries, TREE_CUSTOM | TREE_DUPLICATES, compareEntry, TAG_RMMR);
  for (uint32_t k = 0; k < s->diskCount; ++k) {
    // Size 0 makes the tree keep pointers into the array, which therefore has to outlive the tree.
    if (treeInsert(&s->entries, &array[k], 0) != 0) {
      treeDestroy(&s->entries, nullptr, nullptr);
      blockFree(array, 1);
      return RM_ERR_INSUFFICIENT_MEMORY;
    }
  }
  s->entryArray = array;
  s->loaded = 1;
  stats().loadedSegments++;
  stats().entryBytes += int32_t(s->diskCount * sizeof(DirEntry));
  // The segment joins the cache last, so the eviction this may cause cannot hit the segment
  // itself. An empty segment is not cached and so is never evicted.
  if (s->diskCount > 0) cacheAdd(s);
  return 0;
}

// Drops the entries from memory without writing them, so a modified segment must be on disk first
// or its changes are lost.
void dirUnloadSegment(DirSegment* s) {
  if (!s->loaded) return;
  cacheRemove(s);
  struct Arg {
    DirSegment* s;
    int32_t owned;
  } a{s, 0};
  // Entries the tree owns are counted while it is taken down, because they are not part of
  // diskCount but do count in the statistics.
  treeDestroy(
      &s->entries,
      [](void* item, void* arg) {
        Arg* a = static_cast<Arg*>(arg);
        if (dirEntryIsOwned(a->s, static_cast<const DirEntry*>(item))) a->owned++;
      },
      &a);
  // Takes back what was added before: diskCount entries at load time and one for each entry owned
  // by the tree.
  stats().entryBytes -= int32_t((s->diskCount + uint32_t(a.owned)) * sizeof(DirEntry));
  // Comes after the tree is destroyed, since the tree's items point into this array and the
  // callback still reads them.
  blockFree(s->entryArray, 1);
  s->entryArray = nullptr;
  s->loaded = 0;
  s->segFlags &= ~SEG_MODIFIED;
  stats().loadedSegments--;
}

// Finds the segment for an id and loads it if needed. Success means only that the range is in
// memory, not that the id exists. The load may evict another segment.
int32_t dirGetSegment(OrderedTree** entriesOut, DirSegment** segmentOut, rfHandle h, uint32_t typeId, TypeRecord* type,
                      int32_t id) {
  if (entriesOut) *entriesOut = nullptr;
  if (segmentOut) *segmentOut = nullptr;
  if (checkHandle(h) != 0) return RM_ERR_BAD_HANDLE;
  type = typeOf(h, typeId, type);
  DirSegment* s = type ? dirFindSegment(h, typeId, type, id) : nullptr;
  if (!s) return RM_ERR_NOT_FOUND;
  if (!s->loaded) {
    int32_t r = dirLoadSegment(s, h, typeId, type);
    if (r != 0) return r;
  }
  if (entriesOut) *entriesOut = &s->entries;
  if (segmentOut) *segmentOut = s;
  return 0;
}

// Returns deleted entries too, so callers must test ENTRY_DELETED themselves. The pointer is good
// only until the segment is unloaded, which a later lookup can cause. segmentOut is set only when
// an entry was found.
DirEntry* dirFindEntry(DirSegment** segmentOut, rfHandle h, uint32_t typeId, TypeRecord* type, int32_t id) {
  if (segmentOut) *segmentOut = nullptr;
  DirSegment* s = nullptr;
  if (dirGetSegment(nullptr, &s, h, typeId, type, id) != 0) return nullptr;
  DirEntry key{};
  key.rscId = id;
  DirEntry* e = static_cast<DirEntry*>(treeFind(&s->entries, &key));
  if (e && segmentOut) *segmentOut = s;
  return e;
}

// Looks an entry up by id, by alias or by both, in one file or, with h 0, in the files of the
// current owner. Comparison of aliases is exact, and an alias that fits several records gives
// null.
DirEntry* dirFindEntryEx(AliasRecord** aliasOut, rfHandle h, uint32_t typeId, TypeRecord* type, int32_t id,
                         const char* alias, int32_t mode) {
  if (aliasOut) *aliasOut = nullptr;
  if (h == 0) {
    DirEntry* e = nullptr;
    if (!dirSearchFiles(&e, typeId, id, alias, mode, getCurrentOwner())) return nullptr;
    if (e && aliasOut && mode != FIND_BY_ID) *aliasOut = e->alias;
    return e;
  }
  type = typeOf(h, typeId, type);
  if (!type) return nullptr;
  if (mode == FIND_BY_ID) return dirFindEntry(nullptr, h, typeId, type, id);
  if (!alias || !*alias || !(type->flags & TYPE_HAS_ALIASES)) return nullptr;
  AliasRecord key{nameHash(alias, 0), 0, 0, 0};
  AliasRecord* rec = nullptr;
  // Only the combined mode filters on the id; in the alias mode the record found supplies the id
  // instead.
  if (aliasLookup(&rec, nullptr, &type->aliases, &key, mode == FIND_BY_ID_AND_ALIAS ? &id : nullptr, alias) != 0)
    return nullptr;
  DirSegment* s = nullptr;
  if (dirGetSegment(nullptr, &s, h, typeId, type, rec->rscId) != 0) return nullptr;
  DirEntry probe{};
  probe.rscId = rec->rscId;
  struct Arg {
    AliasRecord* rec;
    DirEntry* found;
  } a{rec, nullptr};
  // Several entries may have this id, so the right one is picked by its alias pointer, which
  // refers to the very record just found.
  treeWalkMatching(
      &s->entries, &probe,
      [](void* item, void* arg, TreeWalkPosition*) -> int32_t {
        Arg* a = static_cast<Arg*>(arg);
        if (static_cast<DirEntry*>(item)->alias != a->rec) return 0;
        a->found = static_cast<DirEntry*>(item);
        return 1;
      },
      &a);
  if (a.found && aliasOut) *aliasOut = rec;
  return a.found;
}

// Goes through the owner's priority files, then its other files, and stops at the first live
// entry. A deleted entry does not end the search: a live one in a later file wins. Without a live
// one the last file with a deleted entry is returned, so callers must test the flag.
rfHandle dirSearchFiles(DirEntry** entryOut, uint32_t typeId, int32_t id, const char* alias, int32_t mode,
                        Owner* owner) {
  if (entryOut) *entryOut = nullptr;
  if (!owner) owner = getCurrentOwner();
  rfHandle lastHandle = 0;
  for (OwnerListCell* list : {owner->priorityHandles, owner->handles}) {
    for (OwnerListCell* c = list; c; c = c->next) {
      FileSlot* s = slotOf(c->handle);
      if (!s || !(s->slotFlags & SLOT_SEARCHABLE)) continue;
      DirEntry* e = dirFindEntryEx(nullptr, c->handle, typeId, nullptr, id, alias, mode);
      if (!e) continue;
      lastHandle = c->handle;
      if (!(e->entryFlags & ENTRY_DELETED)) {
        if (entryOut) *entryOut = e;
        return lastHandle;
      }
    }
  }
  // Only a deleted entry answered.  Later files' lookups may have unloaded
  // its segment, so it is asked for again.
  if (lastHandle && entryOut) *entryOut = dirFindEntryEx(nullptr, lastHandle, typeId, nullptr, id, alias, mode);
  return lastHandle;
}

// Finds the entry at a position among the live ones, counted from 0 in id order.
DirEntry* dirEntryByIndex(rfHandle h, uint32_t typeId, TypeRecord* type, uint32_t index) {
  type = typeOf(h, typeId, type);
  // The first comparison keeps the subtraction from wrapping below zero.
  if (!type || type->entryCount < type->deletedCount || index >= type->entryCount - type->deletedCount) return nullptr;
  struct Find {
    uint32_t index;
    DirSegment* seg;
  } fnd{index, nullptr};
  // Whole segments are skipped by their live counts without being loaded. With counts 3 and 5,
  // index 4 becomes 1 in the second segment, which is its second live entry.
  treeWalk(
      &type->segments, 0,
      [](void* item, void* arg, TreeWalkPosition*) -> int32_t {
        Find* f = static_cast<Find*>(arg);
        DirSegment* s = static_cast<DirSegment*>(item);
        if (f->index < s->liveCount) {
          f->seg = s;
          return 1;
        }
        f->index -= s->liveCount;
        return 0;
      },
      &fnd);
  // Null here means that the live counts did not add up to the index, so there is nothing to load.
  if (!fnd.seg) return nullptr;
  if (!fnd.seg->loaded && dirLoadSegment(fnd.seg, h, typeId, type) != 0) return nullptr;
  struct Pick {
    uint32_t left;
    DirEntry* found;
  } p{fnd.index, nullptr};
  treeWalk(
      &fnd.seg->entries, 0,
      [](void* item, void* arg, TreeWalkPosition*) -> int32_t {
        Pick* p = static_cast<Pick*>(arg);
        DirEntry* e = static_cast<DirEntry*>(item);
        if (e->entryFlags & ENTRY_DELETED) return 0;
        if (p->left == 0) {
          p->found = e;
          return 1;
        }
        p->left--;
        return 0;
      },
      &p);
  return p.found;
}

// Reports where a resource's data lie. The error code tells a miss in the given file from a miss
// in the search over open files, and location is filled only on success.
int32_t dirEntryLocation(rfHandle h, uint32_t typeId, int32_t id, DirLocation* location, Owner* owner) {
  DirEntry* e = nullptr;
  if (h != 0) {
    // A deleted entry's data are no resource any more.
    e = dirFindEntry(nullptr, h, typeId, nullptr, id);
    if (!e || (e->entryFlags & ENTRY_DELETED)) return RM_ERR_NOT_FOUND;
  } else {
    h = dirSearchFiles(&e, typeId, id, nullptr, FIND_BY_ID, owner);
    if (!h || !e || (e->entryFlags & ENTRY_DELETED)) return RM_ERR_NOT_IN_OPEN_FILES;
  }
  if (location) {
    // After a search h is the file that answered, not the 0 that was passed in.
    location->handle = h;
    location->stream = getFileStream(h);
    location->fileOffset = e->fileOffset;
    location->size = e->size;
  }
  return 0;
}

// Skips empty segments by asking for the range that starts at hiId + 1. Deleted entries count as
// found here.
DirEntry* dirFirstEntry(rfHandle h, TypeRecord* type) {
  DirSegment* s = static_cast<DirSegment*>(treeFirst(&type->segments));
  while (s) {
    if (!s->loaded && dirLoadSegment(s, h, type->typeId, type) != 0) return nullptr;
    DirEntry* e = static_cast<DirEntry*>(treeFirst(&s->entries));
    // The last range ends at INT32_MAX; stopping there also keeps hiId + 1 from overflowing.
    if (e || s->hiId == INT32_MAX) return e;
    s = dirFindSegment(h, type->typeId, type, s->hiId + 1);
  }
  return nullptr;
}

DirEntry* dirLastEntry(rfHandle h, TypeRecord* type) {
  DirSegment* s = static_cast<DirSegment*>(treeLast(&type->segments));
  while (s) {
    if (!s->loaded && dirLoadSegment(s, h, type->typeId, type) != 0) return nullptr;
    DirEntry* e = static_cast<DirEntry*>(treeLast(&s->entries));
    // The first range starts at INT32_MIN, where loId - 1 would overflow.
    if (e || s->loId == INT32_MIN) return e;
    s = dirFindSegment(h, type->typeId, type, s->loId - 1);
  }
  return nullptr;
}

// Takes a changed segment out of the cache so that cacheAdd cannot evict it. It stays in memory
// until its type is written or the directory is freed.
void dirPinSegment(DirSegment* s) {
  if (!(s->segFlags & SEG_MODIFIED)) {
    cacheRemove(s);
    s->segFlags |= SEG_MODIFIED;
  }
}

void dirMarkTypeModified(rfHandle h, TypeRecord* type) {
  if (type->flags & TYPE_MODIFIED) return;
  // The size comes from entryCount, so this must be called before entries are added to the count.
  // Setting the offset to 0 below keeps the area from being given back twice.
  if (type->tableOffset != 0) addFreeArea(h, type->tableOffset, RSC_ID_ENTRY_SIZE * type->entryCount);
  type->tableOffset = 0;
  type->flags |= TYPE_MODIFIED;
}

// Makes the next dirFlush write a new type table and gives up the present one. A bad handle is
// ignored.
void dirMarkFileModified(rfHandle h) {
  FileRecord* f = fileOf(h);
  if (!f) return;
  f->fileFlags |= FILE_TYPES_MODIFIED;
  releaseTypeTable(h);
}

namespace {

// Where pass 1 put one segment's entries.
struct SegmentPlace {
  DirSegment* segment;
  uint32_t offset, count;
};

// The type's segments in id order and their new places; the array is given
// back however the write ends.
struct WritePlan {
  SegmentPlace* places = nullptr;
  uint32_t count = 0;
  WritePlan() = default;
  // Copying is ruled out because two plans with the same array would both free it.
  WritePlan(const WritePlan&) = delete;
  WritePlan& operator=(const WritePlan&) = delete;
  ~WritePlan() { blockFree(places, 1); }
};

// A buffer of encoded id entries for one append.
struct EntryBuffer {
  // Null when memory ran out; the users check it before writing.
  uint8_t* bytes;
  explicit EntryBuffer(uint32_t entries)
      : bytes(static_cast<uint8_t*>(blockAlloc(entries * RSC_ID_ENTRY_SIZE, TAG_RMFR))) {}
  EntryBuffer(const EntryBuffer&) = delete;
  EntryBuffer& operator=(const EntryBuffer&) = delete;
  ~EntryBuffer() { blockFree(bytes, 1); }
};

// Writing the aliases adds a resource of another type, which may move the
// type records: the type is found again.
TypeRecord* writeAliases(rfHandle h, uint32_t typeId, TypeRecord* type) {
  aliasWriteResource(h, typeId, &type->aliases);
  type = findTypeRecord(h, typeId);
  if (type) type->flags &= ~TYPE_ALIASES_MODIFIED;
  return type;
}

// Walks the tree twice, once to count the segments and once to note them, so that the array is
// allocated at its exact size.
bool collectSegments(WritePlan* plan, TypeRecord* type) {
  uint32_t segments = 0;
  treeWalk(
      &type->segments, 0,
      [](void*, void* arg, TreeWalkPosition*) -> int32_t {
        ++*static_cast<uint32_t*>(arg);
        return 0;
      },
      &segments);
  // One byte more, so that a type without segments still gets a block.
  plan->places = static_cast<SegmentPlace*>(blockAlloc(segments * uint32_t(sizeof(SegmentPlace)) + 1, TAG_RMC1));
  if (!plan->places) return false;
  treeWalk(
      &type->segments, 0,
      [](void* item, void* arg, TreeWalkPosition*) -> int32_t {
        WritePlan* p = static_cast<WritePlan*>(arg);
        p->places[p->count++] = SegmentPlace{static_cast<DirSegment*>(item), 0, 0};
        return 0;
      },
      plan);
  return true;
}

// A loaded segment's entries, encoded and appended; the deleted ones end
// here.
int32_t appendLoadedEntries(uint32_t* count, rfHandle h, DirSegment* s, bool aliasResources) {
  // Counted first, so that the buffer fits exactly and the entries go out in a single append.
  uint32_t live = 0;
  treeWalk(
      &s->entries, 0,
      [](void* item, void* arg, TreeWalkPosition*) -> int32_t {
        if (!(static_cast<DirEntry*>(item)->entryFlags & ENTRY_DELETED)) ++*static_cast<uint32_t*>(arg);
        return 0;
      },
      &live);
  *count = live;
  if (live == 0) return 0;
  EntryBuffer buffer(live);
  if (!buffer.bytes) return RM_ERR_INSUFFICIENT_MEMORY;
  struct Encode {
    uint8_t* out;
    uint32_t k;
    bool aliasResources;
  } encode{buffer.bytes, 0, aliasResources};
  treeWalk(
      &s->entries, 0,
      [](void* item, void* arg, TreeWalkPosition*) -> int32_t {
        Encode* e = static_cast<Encode*>(arg);
        DirEntry* d = static_cast<DirEntry*>(item);
        if (d->entryFlags & ENTRY_DELETED) return 0;
        // k advances only for entries that are written, so deleted ones leave no gaps in the
        // table.
        encodeEntry(e->out + e->k++ * RSC_ID_ENTRY_SIZE, d, e->aliasResources);
        return 0;
      },
      &encode);
  return writeAt(buffer.bytes, live * RSC_ID_ENTRY_SIZE, h, 0, RM_WRITE_APPEND);
}

// A segment that is not loaded has not changed: its entries are copied from
// the old table as they are, in pieces.
int32_t copyDiskEntries(uint32_t* count, rfHandle h, const DirSegment* s) {
  *count = s->diskCount;
  if (s->diskCount == 0) return 0;
  EntryBuffer buffer(ID_TABLE_CHUNK);
  if (!buffer.bytes) return RM_ERR_INSUFFICIENT_MEMORY;
  int32_t r = 0;
  for (uint32_t done = 0; done < s->diskCount && r == 0;) {
    // The last piece is whatever is left over, so the read stops at the end of this segment's part
    // of the table.
    uint32_t piece = s->diskCount - done > ID_TABLE_CHUNK ? ID_TABLE_CHUNK : s->diskCount - done;
    r = readAt(buffer.bytes, piece * RSC_ID_ENTRY_SIZE, h, s->diskOffset + done * RSC_ID_ENTRY_SIZE);
    if (r == 0) r = writeAt(buffer.bytes, piece * RSC_ID_ENTRY_SIZE, h, 0, RM_WRITE_APPEND);
    done += piece;
  }
  return r;
}

// Pass 1: every segment's entries appended from `tableStart` on, one after
// the other; the plan notes where each went and `total` how many there are.
int32_t appendSegments(uint32_t* total, WritePlan* plan, rfHandle h, bool aliasResources, uint32_t tableStart) {
  // Offsets are worked out rather than asked for, which holds only while tableStart is the end of
  // the file and nothing else is appended during the loop.
  uint32_t nextOffset = tableStart;
  *total = 0;
  for (uint32_t i = 0; i < plan->count; ++i) {
    DirSegment* s = plan->places[i].segment;
    uint32_t count = 0;
    int32_t r = s->loaded ? appendLoadedEntries(&count, h, s, aliasResources) : copyDiskEntries(&count, h, s);
    if (r != 0) return r;
    // An empty segment takes no space in the table and gets offset 0.
    plan->places[i].offset = count ? nextOffset : 0;
    plan->places[i].count = count;
    nextOffset += RSC_ID_ENTRY_SIZE * count;
    *total += count;
  }
  return 0;
}

// Pass 2, once the whole table is on disk: the segments become unloaded
// views of it.
void adoptWrittenTable(TypeRecord* type, const WritePlan& plan, uint32_t tableStart, uint32_t total) {
  for (uint32_t i = 0; i < plan.count; ++i) {
    DirSegment* s = plan.places[i].segment;
    // Must come before diskCount is replaced, because unloading uses the old count to correct the
    // entry statistics.
    if (s->loaded) dirUnloadSegment(s);
    s->segFlags &= ~SEG_MODIFIED;
    s->diskOffset = plan.places[i].offset;
    s->diskCount = s->liveCount = plan.places[i].count;
  }
  type->entryCount = total;
  type->deletedCount = 0;
  type->tableOffset = tableStart;
  type->flags &= ~TYPE_MODIFIED;
}

}  // namespace

// Writes a type's id table as a new one at the end of the file and does nothing for an unmodified
// type. It does not touch the type table, so the file refers to the new id table only after
// dirFlush has finished.
int32_t dirWriteType(rfHandle h, uint32_t typeId) {
  TypeRecord* type = findTypeRecord(h, typeId);
  if (!type) return RM_ERR_NO_TYPE;
  if (!(type->flags & TYPE_MODIFIED)) return 0;
  const bool aliasResources = (fileOf(h)->fileFlags & FILE_ALIAS_RESOURCES) != 0;
  // With alias resources the texts are not in the id entries, so they have to be saved as a
  // resource of their own.
  if (aliasResources && (type->flags & TYPE_ALIASES_MODIFIED)) {
    type = writeAliases(h, typeId, type);
    if (!type) return RM_ERR_NO_TYPE;
  }
  // The records change only when every entry is on disk, so a failure
  // leaves the type modified and complete in memory for a later flush.
  WritePlan plan;
  if (!collectSegments(&plan, type)) return RM_ERR_INSUFFICIENT_MEMORY;
  // Taken after writeAliases, which may add data to the file and move its end.
  const uint32_t tableStart = fileLength(h);
  uint32_t total = 0;
  int32_t r = appendSegments(&total, &plan, h, aliasResources, tableStart);
  if (r == 0) adoptWrittenTable(type, plan, tableStart, total);
  return r;
}

// Writes in the order id tables, type table, header. A failure at one stage keeps the later ones
// from running, so the header is not pointed at incomplete tables.
int32_t dirFlush(rfHandle h) {
  FileSlot* slot = slotOf(h);
  if (!slot) return RM_ERR_BAD_HANDLE;
  const uint32_t flushEach = slot->slotFlags & SLOT_FLUSH_EACH;
  // Writing aliases adds and deletes resources, and with this flag set such a change could start
  // another flush inside this one. The flag is put back at the end.
  slot->slotFlags &= ~SLOT_FLUSH_EACH;
  FileRecord* f = slot->file;
  int32_t r = 0;
  uint32_t n = f->typeCount;
  // The type ids are copied because writing a type can add another and move the records. The extra
  // four bytes keep the size above zero for a file without types.
  uint32_t* codes = static_cast<uint32_t*>(blockAlloc(n * 4 + 4, TAG_RMTL));
  if (!codes) {
    r = RM_ERR_INSUFFICIENT_MEMORY;
  } else {
    uint32_t live = 0;
    for (uint32_t i = 0; i < n; ++i)
      if (!(f->types[i].flags & TYPE_DELETED)) codes[live++] = f->types[i].typeId;
    for (uint32_t i = 0; i < live && r == 0; ++i) r = dirWriteType(h, codes[i]);
    blockFree(codes, 1);
  }
  // Writing the other types may have changed these two.  Their failures
  // count too: a type table must never point at an id table not written.
  for (uint32_t special : {TYPE_ALIAS, TYPE_DATA_DEF}) {
    // Looked up now and not taken from the list, since an alias type may have come into being
    // during the loop above.
    TypeRecord* t = findTypeRecord(h, special);
    if (t && !(t->flags & TYPE_DELETED)) {
      int32_t s = dirWriteType(h, special);
      if (r == 0 && s != 0) r = s;
    }
  }
  if (r == 0 && (f->fileFlags & FILE_TYPES_MODIFIED)) {
    r = writeTypeTable(h, 0, RM_WRITE_APPEND);
    // Everything the new type table points to reaches the file before the
    // header is changed to point at it.
    plat::Stream* st = getFileStream(h);
    // A missing stream counts as a failure, because the table could not be confirmed as written.
    if (r == 0 && (!st || plat::flush(st) != 0)) r = RM_ERR_WRITE;
    if (r == 0) {
      uint8_t header[RSC_HEADER_SIZE] = {};
      putLE32(header + HDR_TYPE_TABLE, f->typeTableOffset);
      putLE32(header + HDR_TYPE_COUNT, f->writtenTypeCount);
      r = writeHeaderPart(header, h, 0);
      if (r == 0 && st && plat::flush(st) != 0) r = RM_ERR_WRITE;
      // Marks the types as modified again, so that the next flush repeats the type table and the
      // header.
      if (r != 0) f->fileFlags |= FILE_TYPES_MODIFIED;
    }
  }
  // The slot is looked up again before its flag is restored, and the flag returns only if it was
  // set on entry.
  slot = slotOf(h);
  if (slot) slot->slotFlags |= flushEach;
  return r;
}

// Frees the segments and aliases of a file without writing them, so changes must be flushed
// beforehand. The type records themselves are left in place.
void dirFree(rfHandle h) {
  FileRecord* f = fileOf(h);
  if (!f || !f->types) return;
  for (uint32_t i = 0; i < f->typeCount; ++i) {
    TypeRecord& t = f->types[i];
    // Each segment is unloaded before its tree node goes, which frees its entries, removes it from
    // the cache and corrects the statistics.
    treeDestroy(
        &t.segments, [](void* item, void*) { dirUnloadSegment(static_cast<DirSegment*>(item)); }, nullptr);
    if (t.flags & TYPE_HAS_ALIASES) treeDestroy(&t.aliases, nullptr, nullptr);
    t.flags &= ~TYPE_HAS_ALIASES;
  }
}

// Frees only the list of pointers. Segments that are still loaded stay in memory but are no longer
// up for eviction; the next cacheAdd allocates a new list.
void dirReleaseSegmentCache() {
  blockFree(gSegCache, 1);
  gSegCache = nullptr;
  gSegCached = 0;
}

}  // namespace rm
