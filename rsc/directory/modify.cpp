// Adding, writing back, resizing and deleting resources.  Every change
// appends; released regions go to the free list and the directory is marked
// for write-back.
#include "platform/platform.h"
#include "rsc/conv/conv.h"
#include "rsc/internal.h"

namespace rm {

namespace {

bool aliasNamesAny(TypeRecord* type, const char* alias) {
  if (!type || !(type->flags & TYPE_HAS_ALIASES)) return false;
  AliasRecord key{nameHash(alias, 0), 0, 0, 0};
  int32_t s = aliasLookup(nullptr, nullptr, &type->aliases, &key, nullptr, alias);
  return s == 0 || s == RM_ERR_AMBIGUOUS;
}

}  // namespace

int32_t rscAdd(rfHandle h, uint32_t typeId, int32_t id, const void* data, uint32_t size, const char* alias) {
  FileSlot* slot = slotOf(h);
  if (!slot) return RM_ERR_BAD_HANDLE;
  if (!(slot->slotFlags & SLOT_WRITABLE)) return RM_ERR_READ_ONLY;
  if (alias && !*alias) alias = nullptr;
  TypeRecord* type = findTypeRecord(h, typeId);
  if (type) {
    DirEntry* e = alias ? dirFindEntryEx(nullptr, h, typeId, type, id, alias, FIND_BY_ID_AND_ALIAS)
                        : dirFindEntry(nullptr, h, typeId, type, id);
    if (e && !(e->entryFlags & ENTRY_DELETED)) return RM_ERR_EXISTS;
    if (alias && aliasNamesAny(type, alias)) return RM_ERR_EXISTS;
  }
  return rscAddData(h, typeId, id, data, size, alias);
}

int32_t rscAddWithAlias(rfHandle h, uint32_t typeId, int32_t id, const void* data, uint32_t size, const char* alias) {
  if (!alias || !*alias) return RM_ERR_NO_ALIAS;
  FileSlot* slot = slotOf(h);
  if (!slot) return RM_ERR_BAD_HANDLE;
  if (!(slot->slotFlags & SLOT_WRITABLE)) return RM_ERR_READ_ONLY;
  if (dirFindEntryEx(nullptr, h, typeId, nullptr, id, alias, FIND_BY_ID_AND_ALIAS)) return RM_ERR_EXISTS;
  return rscAddData(h, typeId, id, data, size, alias);
}

int32_t rscAddData(rfHandle h, uint32_t typeId, int32_t id, const void* data, uint32_t size, const char* alias) {
  if (size == 0) return RM_ERR_EMPTY;
  if (!data) return RM_ERR_BAD_ARGUMENT;
  if (checkHandle(h) != 0) return RM_ERR_BAD_HANDLE;
  const uint32_t W = fileLength(h);
  uint32_t stored = 0;
  PreparedProgram program;
  int32_t r = rscWriteData(&stored, &program, StoreRequest{data, size, h, typeId, W, RM_WRITE_APPEND, nullptr});
  if (r != 0) return r;
  TypeRecord* type = nullptr;
  int32_t newType = 0;
  r = dirAddEntry(&type, &newType, h, typeId, id, stored, alias, W);
  if (r != 0) return r;
  if (newType) rscWriteDataDefinition(h, typeId);
  if (program.program && program.isNew) {
    const int32_t shared = program.shared;
    convCacheProgram(h, typeId, nullptr, program.release(), shared);
  }
  if (tracing(8))
    debugPrint("DBG8 - add                - fH = %3d, t = 0x%08X, id = %d, alias = %s\n", h, typeId, id,
               alias ? alias : "NULL");
  FileSlot* slot = slotOf(h);
  if (slot && (slot->slotFlags & SLOT_FLUSH_EACH)) dirFlush(h);
  return 0;
}

namespace {

// The request's data converted to the file's form by the program: *out and
// *outLength name the new block *converted, which the caller frees.
int32_t convertForStore(const void** out, uint32_t* outLength, void** converted, const StoreRequest& q,
                        const ConversionProgram* program) {
  // Data whose layout holds 8-byte values are converted from a copy that
  // starts on a multiple of 8, as a loaded block does.
  void* aligned = nullptr;
  const void* src = q.data;
  if ((reinterpret_cast<uintptr_t>(q.data) % 8) != 0 && program->maxNativeAlign == 8) {
    aligned = blockAlloc(q.length, TAG_RMRD);
    if (!aligned) return RM_ERR_INSUFFICIENT_MEMORY;
    std::memcpy(aligned, q.data, q.length);
    src = aligned;
  }
  int32_t r = convOnStore(outLength, converted, src, q.length, program);
  blockFree(aligned, 1);
  if (r == 0) *out = *converted;
  return r;
}

}  // namespace

int32_t rscWriteData(uint32_t* storedLength, PreparedProgram* program, const StoreRequest& request) {
  if (storedLength) *storedLength = 0;
  PreparedProgram own;
  PreparedProgram& p = program ? *program : own;
  int32_t c = convPrepare(&p.isNew, &p.shared, &p.program, request.h, request.typeId, nullptr);
  if (c != 0 && c != 1) return c;
  const void* out = request.data;
  uint32_t outLength = request.length;
  void* converted = nullptr;
  if (c == 1) {
    int32_t r = convertForStore(&out, &outLength, &converted, request, p.program);
    if (r != 0) {
      blockFree(converted, 1);
      return r;
    }
  }
  if (storedLength) *storedLength = outLength;
  int32_t r;
  if (request.previousStoredSize && *request.previousStoredSize != outLength) {
    r = rscRelocateData(const_cast<void*>(request.data), out, outLength, request.h);
  } else {
    const int32_t how = request.writeMode == RM_WRITE_APPEND ? RM_WRITE_APPEND : RM_WRITE_AT_OFFSET;
    r = writeAt(out, outLength, request.h, request.fileOffset, how);
  }
  blockFree(converted, 1);
  return r;
}

int32_t rscRelocateData(void* loadedData, const void* stored, uint32_t storedLength, rfHandle h) {
  LoadedResource* rec = loadedRecordOf(loadedData);
  if (!rec) return RM_ERR_NOT_LOADED;
  TypeRecord* type = findTypeRecord(h, rec->typeId);
  if (!type) return RM_ERR_NO_TYPE;
  DirSegment* seg = nullptr;
  DirEntry* entry = nullptr;
  if (rec->alias) {
    entry = dirFindEntryEx(nullptr, h, rec->typeId, type, rec->rscId, aliasText(rec->alias), FIND_BY_ID_AND_ALIAS);
    if (entry) dirGetSegment(nullptr, &seg, h, rec->typeId, type, rec->rscId);
  } else {
    entry = dirFindEntry(&seg, h, rec->typeId, type, rec->rscId);
  }
  if (!entry || !seg) return RM_ERR_NOT_FOUND;
  // The new copy is written before the old region is given up, and a failed
  // append is reported: the directory keeps pointing at intact data.
  uint32_t W = fileLength(h);
  int32_t r = writeAt(stored, storedLength, h, 0, RM_WRITE_APPEND);
  if (r != 0) return r;
  addFreeArea(h, entry->fileOffset, entry->size);
  dirMarkTypeModified(h, type);
  dirPinSegment(seg);
  dirMarkFileModified(h);
  rec->fileOffset = W;
  rec->fileSize = storedLength;
  entry->fileOffset = W;
  entry->size = storedLength;
  return 0;
}

int32_t dirAddEntry(TypeRecord** typeOut, int32_t* newType, rfHandle h, uint32_t typeId, int32_t id,
                    uint32_t storedSize, const char* alias, uint32_t fileOffset) {
  if (typeOut) *typeOut = nullptr;
  if (newType) *newType = 0;
  if (alias && !*alias) alias = nullptr;
  TypeRecord* type = findTypeRecord(h, typeId);
  if (!type) {
    type = addTypeRecord(h, typeId);
    if (!type) return RM_ERR_INSUFFICIENT_MEMORY;
    if (newType) *newType = 1;
  }
  if (typeOut) *typeOut = type;
  DirSegment* seg = nullptr;
  int32_t r = dirGetSegment(nullptr, &seg, h, typeId, type, id);
  if (r != 0) return r == RM_ERR_NOT_FOUND ? RM_ERR_NO_RANGE : r;
  DirEntry* existing = alias ? dirFindEntryEx(nullptr, h, typeId, type, id, alias, FIND_BY_ID_AND_ALIAS)
                             : dirFindEntry(nullptr, h, typeId, type, id);
  if (existing && !(existing->entryFlags & ENTRY_DELETED)) return RM_ERR_EXISTS;
  DirEntry fresh{};
  DirEntry* entry = existing ? existing : &fresh;
  if (existing) {
    // Its place in the tree may change with the alias: take it out first.
    DirEntry probe{};
    probe.rscId = id;
    bool owned = dirEntryIsOwned(seg, existing);
    fresh = *existing;
    treeRemoveExact(&seg->entries, &probe, existing);
    if (owned) stats().entryBytes -= int32_t(sizeof(DirEntry));
    else entry = existing;
    if (owned) entry = &fresh;
  }
  entry->rscId = id;
  entry->size = storedSize;
  entry->fileOffset = fileOffset;
  entry->entryFlags &= ~ENTRY_DELETED;
  if (alias) aliasAttachNew(h, entry, type, id, alias);
  bool owned = entry == &fresh;
  if (treeInsert(&seg->entries, entry, owned ? uint32_t(sizeof(DirEntry)) : 0) != 0) return RM_ERR_INSUFFICIENT_MEMORY;
  if (owned) stats().entryBytes += int32_t(sizeof(DirEntry));
  dirPinSegment(seg);
  seg->liveCount++;
  dirMarkTypeModified(h, type);
  FileRecord* f = fileOf(h);
  if (type->flags & TYPE_DELETED) {
    type->flags &= ~TYPE_DELETED;
    f->liveTypeCount++;
  }
  dirMarkFileModified(h);
  type->entryCount++;
  return 0;
}

void rscWriteDataDefinition(rfHandle h, uint32_t typeId) {
  if (typeId == TYPE_DATA_DEF) return;
  FileRecord* f = fileOf(h);
  if (!f) return;
  void* definition = nullptr;
  uint32_t size = 0;
  void* loaded = nullptr;
  void* adapted = nullptr;
  const PlatformDescriptor* from = nullptr;
  if (typeId == TYPE_ALIAS) {
    definition = const_cast<void*>(builtinDefinition(TYPE_ALIAS, &size));
    if (!definition) return;
    from = nullptr;  // always adapted to this file's layout
  } else {
    loaded = load(0, TYPE_DATA_DEF, int32_t(typeId));
    if (!loaded) return;
    definition = loaded;
    size = loadedRecordOf(loaded)->dataSize;
    const PlatformDescriptor* d = nullptr;
    resourceInfo(&d, sizeof d, loaded, RI_DESCRIPTOR);
    from = d;
  }
  f = fileOf(h);
  const void* use = definition;
  if (!from || std::memcmp(from, &f->platformDescriptor, sizeof(PlatformDescriptor)) != 0) {
    if (defAdaptToPlatform(&adapted, definition, size, &f->platformDescriptor) == 0 && adapted) use = adapted;
    else use = nullptr;
  }
  if (use) rscAdd(h, TYPE_DATA_DEF, int32_t(typeId), use, adapted ? blockSize(adapted) : size, nullptr);
  blockFree(adapted, 1);
  if (loaded) rm::free(loaded);
}

int32_t rscWriteBackLoaded(void* data) {
  LoadedResource* rec = loadedRecordOf(data);
  if (!rec) return RM_ERR_NOT_LOADED;
  rfHandle h = holderOf(rec);
  FileSlot* slot = slotOf(h);
  if (!slot) return RM_ERR_BAD_HANDLE;
  if (!(slot->slotFlags & SLOT_WRITABLE)) return RM_ERR_READ_ONLY;
  const uint32_t previous = rec->fileSize;
  uint32_t stored = 0;
  int32_t r =
      rscWriteData(&stored, nullptr,
                   StoreRequest{data, rec->dataSize, h, rec->typeId, rec->fileOffset, RM_WRITE_AT_OFFSET, &previous});
  slot = slotOf(h);
  if (r == 0 && stored != previous && slot && (slot->slotFlags & SLOT_FLUSH_EACH)) dirFlush(h);
  return r;
}

void* rscResizeLoaded(void* data, uint32_t newSize) {
  LoadedResource* rec = loadedRecordOf(data);
  if (!rec) {
    setManagerError(RM_ERR_NOT_LOADED);
    return nullptr;
  }
  rfHandle h = holderOf(rec);
  FileSlot* slot = slotOf(h);
  if (!slot || !(slot->slotFlags & SLOT_WRITABLE)) {
    setManagerError(slot ? RM_ERR_READ_ONLY : RM_ERR_BAD_HANDLE);
    return nullptr;
  }
  if (newSize == rec->dataSize) return data;
  if (rec->useCount > 1) {
    setManagerError(RM_ERR_IN_USE);
    return nullptr;
  }
  if (!dirFindEntry(nullptr, h, rec->typeId, nullptr, rec->rscId)) {
    setManagerError(RM_ERR_NOT_FOUND);
    return nullptr;
  }
  void* block = blockAlloc(newSize, TAG_RMRD);
  if (!block) {
    setManagerError(RM_ERR_NO_MEMORY);
    return nullptr;
  }
  uint32_t keep = rec->dataSize < newSize ? rec->dataSize : newSize;
  std::memcpy(block, data, keep);
  if (newSize > keep) std::memset(static_cast<uint8_t*>(block) + keep, 0, newSize - keep);
  blockFree(data, 1);
  rec->data = block;
  rec->dataSize = newSize;
  *blockHeader(block) = rec;
  return block;
}

int32_t rscDelete(rfHandle h, uint32_t typeId, int32_t id, const char* alias) {
  FileSlot* slot = slotOf(h);
  if (!slot) return RM_ERR_BAD_HANDLE;
  if (!(slot->slotFlags & SLOT_WRITABLE)) return RM_ERR_READ_ONLY;
  if (findLoadedResource(h, typeId, id)) return RM_ERR_IN_USE;
  if (alias && !*alias) alias = nullptr;
  TypeRecord* type = findTypeRecord(h, typeId);
  if (!type) return RM_ERR_NOT_FOUND;
  DirSegment* seg = nullptr;
  DirEntry* entry = nullptr;
  if (alias) {
    entry = dirFindEntryEx(nullptr, h, typeId, type, id, alias, FIND_BY_ID_AND_ALIAS);
    if (entry) dirGetSegment(nullptr, &seg, h, typeId, type, id);
  } else {
    entry = dirFindEntry(&seg, h, typeId, type, id);
  }
  if (!entry || !seg || (entry->entryFlags & ENTRY_DELETED)) return RM_ERR_NOT_FOUND;
  type->deletedCount++;
  dirMarkTypeModified(h, type);
  seg->liveCount--;
  const uint32_t offset = entry->fileOffset, size = entry->size;
  AliasRecord* aliasRecord = entry->alias;
  addFreeArea(h, offset, size);
  DirEntry probe{};
  probe.rscId = id;
  bool owned = dirEntryIsOwned(seg, entry);
  treeRemoveExact(&seg->entries, &probe, entry);
  if (owned) stats().entryBytes -= int32_t(sizeof(DirEntry));
  if (aliasRecord) {
    aliasRemove(type, h, typeId, aliasRecord);
    type->flags |= TYPE_ALIASES_MODIFIED;
  }
  dirPinSegment(seg);
  dirMarkFileModified(h);
  if (type->entryCount == type->deletedCount) {
    type->flags |= TYPE_DELETED;
    fileOf(h)->liveTypeCount--;
    if (typeId != TYPE_ALIAS) rscDelete(h, TYPE_ALIAS, int32_t(typeId), nullptr);
  }
  if (tracing(9))
    debugPrint("DBG9 - delete             - fH = %3d, t = 0x%08X, id = %d, alias = %s\n", h, typeId, id,
               alias ? alias : "NULL");
  slot = slotOf(h);
  if (slot && (slot->slotFlags & SLOT_FLUSH_EACH)) dirFlush(h);
  return 0;
}

int32_t rscDeleteById(rfHandle h, uint32_t typeId, int32_t id) { return rscDelete(h, typeId, id, nullptr); }

int32_t rscAddFwd(rfHandle h, uint32_t t, int32_t id, const void* d, uint32_t s, const char* a) {
  return rscAdd(h, t, id, d, s, a);
}
int32_t rscAddWithAliasFwd(rfHandle h, uint32_t t, int32_t id, const void* d, uint32_t s, const char* a) {
  return rscAddWithAlias(h, t, id, d, s, a);
}
int32_t rscWriteBackLoadedFwd(void* data) { return rscWriteBackLoaded(data); }
void* rscResizeLoadedFwd(void* data, uint32_t newSize) { return rscResizeLoaded(data, newSize); }
int32_t rscDeleteFwd(rfHandle h, uint32_t t, int32_t id, const char* a) { return rscDelete(h, t, id, a); }

}  // namespace rm
