// The table of open resource files: owners, slots, file records, the OS file
// table with dormancy, and closing.
#include <cstdio>

#include "platform/platform.h"
#include "rsc/conv/conv.h"
#include "rsc/internal.h"
#include "support/support.h"

namespace rm {

namespace {

uint32_t slotFlagsFromMode(uint32_t mode) {
  uint32_t f = SLOT_CONVERT;
  if (mode & RM_OPEN_WRITE) f |= SLOT_WRITABLE;
  if (!(mode & RM_OPEN_NO_WRITEBACK)) f |= SLOT_WRITEBACK;
  if (mode & RM_OPEN_PRIORITY) f |= SLOT_PRIORITY;
  if (!(mode & RM_OPEN_NO_SEARCH)) f |= SLOT_SEARCHABLE;
  if (mode & RM_OPEN_DENY_WRITE) f |= SLOT_DENY_WRITE;
  if (mode & RM_OPEN_STUB) f |= SLOT_STUB;
  if (mode & RM_OPEN_CLOSE_GROUP) f |= SLOT_CLOSE_GROUP;
  if (mode & RM_OPEN_FLUSH_EACH) f |= SLOT_FLUSH_EACH;
  return f;
}

int32_t growTable() {
  ManagerState& m = mgr();
  if (!m.slots) {
    FileSlot* t = static_cast<FileSlot*>(blockAllocZero(11 * sizeof(FileSlot), TAG_RMFT));
    if (!t) return RM_ERR_NO_MEMORY;
    m.slots = t;
    m.capacity = 10;
    m.stats.slotCapacity = 10;
    initLoadedTree();
    return 0;
  }
  if (uint32_t(m.stats.slotsInUse) < m.capacity) return 0;
  FileSlot* t = static_cast<FileSlot*>(blockRealloc(m.slots, (m.capacity + 11) * sizeof(FileSlot)));
  if (!t) return RM_ERR_NO_MEMORY;
  m.slots = t;  // blockRealloc zeroes the new tail
  m.capacity += 10;
  m.stats.slotCapacity = int32_t(m.capacity);
  return 0;
}

rfHandle firstFreeSlot() {
  ManagerState& m = mgr();
  for (uint32_t i = 1; i <= m.capacity; ++i)
    if (!m.slots[i].file) return rfHandle(i);
  return 0;
}

int32_t pushCell(Owner* owner, rfHandle h, bool priority) {
  OwnerListCell* c = static_cast<OwnerListCell*>(blockAlloc(sizeof(OwnerListCell), TAG_RMAL));
  if (!c) return RM_ERR_NO_MEMORY;
  OwnerListCell** head = priority ? &owner->priorityHandles : &owner->handles;
  c->handle = h;
  c->next = *head;
  *head = c;
  return 0;
}

void removeCell(Owner* owner, rfHandle h, bool priority) {
  if (!owner) return;
  OwnerListCell** link = priority ? &owner->priorityHandles : &owner->handles;
  while (*link) {
    if ((*link)->handle == h) {
      OwnerListCell* dead = *link;
      *link = dead->next;
      blockFree(dead, 1);
      return;
    }
    link = &(*link)->next;
  }
}

plat::Stream* openStream(const char* path, const char* mode) {
  plat::Stream* s = openResourceStream(path, mode);
  if (!s) mgr().error = RM_ERR_OPEN;
  return s;
}

// An entry of the OS file table for a stream about to be opened: a free one,
// else the one of the first active file from the rover on, which becomes
// dormant.  0, -904, or -901 when every entry belongs to a locked file.
int32_t takeOsEntry(plat::Stream*** entryOut) {
  ManagerState& m = mgr();
  *entryOut = nullptr;
  if (!m.osTable) {
    int32_t n = m.osLimit;
    m.osTable = static_cast<plat::Stream**>(blockAllocZero(uint32_t(n) * uint32_t(sizeof(plat::Stream*)), TAG_RMFT));
    if (!m.osTable) return RM_ERR_NO_MEMORY;
    m.osTableSize = n;
  }
  for (int32_t i = 0; i < m.osTableSize; ++i) {
    if (!m.osTable[i]) {
      *entryOut = &m.osTable[i];
      return 0;
    }
  }
  // Make the first active file at or after the rover dormant.
  auto tryDormant = [&](uint32_t from, uint32_t to) -> bool {
    for (uint32_t i = from; i <= to && i <= m.capacity; ++i) {
      FileRecord* f = m.slots[i].file;
      if (!f || f->state != FH_ACTIVE || !f->osFile) continue;
      dropCachedBlocks(rfHandle(i));
      plat::close(*f->osFile);
      if (tracing(4)) debugPrint("DBG4 - fclose (DORMANT)   - filename = %s\n", f->name);
      *f->osFile = nullptr;
      *entryOut = f->osFile;
      f->osFile = nullptr;
      f->state = FH_DORMANT;
      m.rover = int32_t(i);
      return true;
    }
    return false;
  };
  if (m.slots && (tryDormant(uint32_t(m.rover), m.capacity) || tryDormant(1, m.capacity))) return 0;
  // Every entry belongs to a locked file: nothing can be made dormant.
  return RM_ERR_FILE;
}

void releaseFileRecord(FileRecord* f) {
  if (f->types) {
    blockFree(f->types, 1);
    f->types = nullptr;
  }
  blockFree(f->name, 1);
  blockFree(f->freeList, 1);
  freeMessageChunks(f);
  blockFree(f, 1);
}

// Reads header and type table, builds the directories.  0 or RM_ERR_FILE /
// memory errors (reported as RM_ERR_FILE, as every failed read of the open).
int32_t readDirectory(rfHandle h, FileRecord* f, const uint32_t* filter, int32_t filterCount) {
  uint8_t header[RSC_HEADER_READ];
  if (readAt(header, RSC_HEADER_READ, h, 0) != 0) return RM_ERR_FILE;
  uint32_t sig = getLE32(header + HDR_SIGNATURE);
  if (sig != RSC_SIGNATURE_4 && sig != RSC_SIGNATURE_5) return RM_ERR_FILE;
  uint32_t tableOffset = getLE32(header + HDR_TYPE_TABLE);
  uint32_t typeCount = getLE32(header + HDR_TYPE_COUNT);
  uint64_t length = fileLength(h);
  f->platformId = int32_t(getLE32(header + HDR_PLATFORM));
  f->aliasResources = int32_t(getLE32(header + HDR_ALIAS_RESOURCES));
  if (f->aliasResources & 1) f->fileFlags |= FILE_ALIAS_RESOURCES;
  descriptorFromBytes(&f->platformDescriptor, header + HDR_DESCRIPTOR);
  f->typeTableOffset = tableOffset;
  if (typeCount > 0) {
    // A table that cannot lie inside the file is damage, not a request for
    // a huge allocation.
    if (uint64_t(tableOffset) + uint64_t(typeCount) * RSC_TYPE_ENTRY_SIZE > length) return RM_ERR_FILE;
    uint32_t bytes = typeCount * RSC_TYPE_ENTRY_SIZE;
    uint8_t* raw = static_cast<uint8_t*>(blockAlloc(bytes, TAG_RMTL));
    f->types = static_cast<TypeRecord*>(blockAllocZero(typeCount * uint32_t(sizeof(TypeRecord)), TAG_RMTL));
    if (!raw || !f->types || readAt(raw, bytes, h, tableOffset) != 0) {
      blockFree(raw, 1);
      return RM_ERR_FILE;
    }
    for (uint32_t i = 0; i < typeCount; ++i) {
      const uint8_t* e = raw + i * RSC_TYPE_ENTRY_SIZE;
      TypeRecord& t = f->types[i];
      t.flags = (getLE32(e) & 1) ? TYPE_DELETED : 0;
      t.typeId = getLE32(e + 4);
      t.entryCount = getLE32(e + 8);
      t.tableOffset = getLE32(e + 12);
      t.nextAliasSerial = 1;
    }
    blockFree(raw, 1);
  }
  f->typeCount = typeCount;
  f->writtenTypeCount = typeCount;
  uint32_t live = 0;
  for (uint32_t i = 0; i < typeCount; ++i)
    if (!(f->types[i].flags & TYPE_DELETED)) ++live;
  f->liveTypeCount = live;
  auto wanted = [&](uint32_t typeId) {
    if (filterCount <= 0 || !filter) return true;
    if (typeId == TYPE_ALIAS || typeId == TYPE_DATA_DEF) return true;
    for (int32_t k = 0; k < filterCount; ++k)
      if (filter[k] == typeId) return true;
    return false;
  };
  for (uint32_t i = 0; i < typeCount; ++i) {
    TypeRecord& t = f->types[i];
    if (t.flags & TYPE_DELETED || !wanted(t.typeId)) continue;
    if (dirBuildType(h, &t) != 0) return RM_ERR_FILE;
  }
  if (f->fileFlags & FILE_ALIAS_RESOURCES) {
    for (uint32_t i = 0; i < f->typeCount; ++i) {
      TypeRecord& t = f->types[i];
      if (t.flags & TYPE_DELETED || !wanted(t.typeId) || t.typeId == TYPE_ALIAS) continue;
      aliasLoadType(&f->types[i], h);  // failures leave the type without aliases
    }
  }
  return 0;
}

void freeDirectory(rfHandle h, FileRecord* f) {
  if (!f->types) return;
  dirFree(h);
  for (uint32_t i = 0; i < f->typeCount; ++i) {
    TypeRecord& t = f->types[i];
    if (t.conversion && !t.conversionShared) convFreeProgram(t.conversion);
    t.conversion = nullptr;
  }
  blockFree(f->types, 1);
  f->types = nullptr;
}

int32_t physicalOpen(rfHandle s, const char* path, uint32_t mode, Owner* owner, const uint32_t* filter,
                     int32_t filterCount) {
  ManagerState& m = mgr();
  FileSlot& slot = m.slots[s];
  FileRecord* f = static_cast<FileRecord*>(blockAllocZero(sizeof(FileRecord), TAG_RMFT));
  if (!f) return RM_ERR_INSUFFICIENT_MEMORY;
  size_t n = std::strlen(path);
  f->name = static_cast<char*>(blockAlloc(uint32_t(n + 1), TAG_RMFN));
  plat::Stream** entry = nullptr;
  if (!f->name) {
    blockFree(f, 1);
    return RM_ERR_INSUFFICIENT_MEMORY;
  }
  if (takeOsEntry(&entry) != 0) {
    blockFree(f->name, 1);
    blockFree(f, 1);
    return RM_ERR_FILE;
  }
  std::memcpy(f->name, path, n + 1);
  f->nameKey = nameHash(path, 1);
  plat::Stream* st = openStream(path, "r+b");
  if (st) {
    f->openMode = "r+b";
  } else {
    if (mode & RM_OPEN_WRITE) {
      blockFree(f->name, 1);
      blockFree(f, 1);
      return RM_ERR_WRITE_DENIED;
    }
    st = openStream(path, "rb");
    if (!st) {
      blockFree(f->name, 1);
      blockFree(f, 1);
      return RM_ERR_FILE;
    }
    f->openMode = "rb";
  }
  *entry = st;
  f->osFile = entry;
  if (tracing(3)) debugPrint("DBG3 - fopen              - filename = %s\n", path);
  f->state = FH_ACTIVE;
  // The slot is live while the directory is read, so that the reads (and the
  // alias resources' loads) can go through the handle.
  slot.file = f;
  slot.owner = owner;
  slot.openCount = 1;
  slot.slotFlags = slotFlagsFromMode(mode);
  f->shareCount = 1;
  int32_t r = readDirectory(s, f, filter, filterCount);
  if (r != 0) {
    releaseHandleResources(s);
    freeDirectory(s, f);
    dropCachedBlocks(s);
    plat::close(*entry);
    *entry = nullptr;
    f->state = FH_NOT_IN_USE;
    releaseFileRecord(f);
    slot = FileSlot{};
    return RM_ERR_FILE;
  }
  m.stats.openFiles++;
  m.stats.slotsInUse++;
  return 0;
}

void physicalClose(rfHandle s, bool flushOk) {
  ManagerState& m = mgr();
  FileSlot& slot = m.slots[s];
  FileRecord* f = slot.file;
  if (f->freeCount > 0 && (slot.slotFlags & SLOT_WRITEBACK) && flushOk) {
    uint32_t end = 0;
    compactFile(&end, s);
  }
  if (tracing(4)) debugPrint("DBG4 - fclose             - filename = %s\n", f->name);
  dropCachedBlocks(s);
  plat::Stream* st = getFileStream(s);
  if (st) plat::close(st);
  if (f->osFile) *f->osFile = nullptr;
  f->osFile = nullptr;
  m.stats.openFiles--;
  freeDirectory(s, f);
  f->state = FH_NOT_IN_USE;
  releaseFileRecord(f);
}

}  // namespace

plat::Stream* openResourceStream(const char* path, const char* mode) {
  return plat::open(path, mode, mode[1] == '+' ? plat::Share::DenyWrite : plat::Share::DenyNone);
}

FileSlot* slotOf(rfHandle h) {
  if (checkHandle(h) != 0) return nullptr;
  return &mgr().slots[h];
}

FileRecord* fileOf(rfHandle h) {
  FileSlot* s = slotOf(h);
  return s ? s->file : nullptr;
}

bool slotBelongsTo(rfHandle h, const Owner* owner) {
  FileSlot* s = slotOf(h);
  return s && s->owner == owner;
}

int32_t checkHandle(rfHandle h) {
  ManagerState& m = mgr();
  if (h < 1 || uint32_t(h) > m.capacity || !m.slots || !m.slots[h].file) return RM_ERR_BAD_HANDLE;
  return 0;
}

plat::Stream* getFileStream(rfHandle h) {
  ManagerState& m = mgr();
  m.error = 0;
  if (checkHandle(h) != 0) {
    m.error = RM_ERR_BAD_HANDLE;
    return nullptr;
  }
  FileRecord* f = m.slots[h].file;
  f->atEnd = 0;  // the caller may move the stream
  if ((f->state == FH_ACTIVE || f->state == FH_LOCKED) && f->osFile) return *f->osFile;
  if (f->state != FH_DORMANT) {
    m.error = RM_ERR_BAD_HANDLE;
    return nullptr;
  }
  plat::Stream** entry = nullptr;
  if (takeOsEntry(&entry) != 0) {
    m.error = RM_ERR_OPEN;
    return nullptr;
  }
  plat::Stream* st = openStream(f->name, f->openMode);
  if (!st && !(m.slots[h].slotFlags & SLOT_WRITABLE) && std::strcmp(f->openMode, "rb") != 0) {
    st = openStream(f->name, "rb");
    // The stream can only read now; later write opens must see that.
    if (st) f->openMode = "rb";
  }
  if (tracing(3)) debugPrint("DBG3 - fopen (REACTIVATE) - filename = %s\n", f->name);
  if (!st) {
    m.error = RM_ERR_OPEN;
    return nullptr;
  }
  *entry = st;
  f->osFile = entry;
  f->state = FH_ACTIVE;
  m.error = 0;
  return st;
}

int32_t findResourceFile(char* pathOut, const char* name) {
  char local[128];
  char* out = pathOut ? pathOut : local;
  out[0] = 0;
  return findFile(nullptr, out, name, "CV_RSRCPATH", nullptr, 0);
}

rfHandle findOpenFile(const char* path, Owner* owner) {
  ManagerState& m = mgr();
  if (!path || !m.slots) return 0;
  uint32_t key = nameHash(path, 1);
  for (uint32_t i = 1; i <= m.capacity; ++i) {
    FileSlot& s = m.slots[i];
    if (!s.file || s.file->state < FH_ACTIVE || s.file->state > FH_LOCKED) continue;
    if (owner && s.owner != owner) continue;
    if (s.file->nameKey == key && plat::stricmp(s.file->name, path) == 0) return rfHandle(i);
  }
  return 0;
}

int32_t openFileForOwner(rfHandle* rfHandleOut, const char* name, uint32_t mode, Owner* owner,
                         const uint32_t* typeFilter, int32_t filterCount) {
  ManagerState& m = mgr();
  if (rfHandleOut) *rfHandleOut = 0;
  if (!owner) owner = m.currentOwner;
  if (!name) name = owner->ownFileName;
  if (!name) return RM_ERR_NOT_IN_OPEN_FILES;
  char path[128] = {0};
  int32_t r = findResourceFile(path, name);
  if (r != 0) return r;
  rfHandle b = findOpenFile(path, owner);
  if (!b) b = findOpenFile(path, nullptr);
  rfHandle handle = 0;
  bool repeated = false;  // another open of one of this owner's slots
  uint32_t previousFlags = 0;
  if (b) {
    FileSlot* sb = &m.slots[b];
    if ((mode & RM_OPEN_PRIORITY) && (sb->slotFlags & SLOT_PRIORITY) && sb->owner == owner) return RM_ERR_EXISTS;
    if (int32_t g = growTable(); g != 0) return g;
    sb = &m.slots[b];
    if (sb->owner == owner) {
      repeated = true;
      previousFlags = sb->slotFlags;
      if (mode & RM_OPEN_WRITE) {
        if (std::strcmp(sb->file->openMode, "rb") == 0) return RM_ERR_WRITE_DENIED;
        if (!(sb->slotFlags & SLOT_WRITABLE)) sb->slotFlags |= SLOT_WRITEBACK | SLOT_WRITABLE;
      }
      if (mode & RM_OPEN_STUB) sb->slotFlags |= SLOT_STUB;
      sb->openCount++;
      handle = b;
    } else {
      if ((mode & RM_OPEN_WRITE) && (std::strcmp(sb->file->openMode, "rb") == 0 || (sb->slotFlags & SLOT_DENY_WRITE)))
        return RM_ERR_WRITE_DENIED;
      rfHandle s = firstFreeSlot();
      if (!s) return RM_ERR_NO_SLOT;
      FileSlot& ns = m.slots[s];
      ns.owner = owner;
      ns.slotFlags = slotFlagsFromMode(mode);
      ns.openCount = 1;
      ns.file = sb->file;
      ns.file->shareCount++;
      m.stats.slotsInUse++;
      handle = s;
    }
    if (tracing(1)) debugPrint("DBG1 - openFile (dup %3d) - rfHandle = %3d, mode = 0x%08X\n", b, handle, mode);
    // A repeated open of the same slot adds a cell as every open does, so
    // that every close removes one.
  } else {
    if (int32_t g = growTable(); g != 0) return g;
    rfHandle s = firstFreeSlot();
    if (!s) r = RM_ERR_FILE;
    else r = physicalOpen(s, path, mode, owner, typeFilter, filterCount);
    if (tracing(1)) debugPrint("DBG1 - openFile           - rfHandle = %3d, mode = 0x%08X\n", r == 0 ? s : 0, mode);
    if (r != 0) return r;
    handle = s;
  }
  if (pushCell(owner, handle, (m.slots[handle].slotFlags & SLOT_PRIORITY) != 0) != 0) {
    if (repeated) {
      // A close would take the cell of an earlier open: undo this one alone.
      m.slots[handle].openCount--;
      m.slots[handle].slotFlags = previousFlags;
    } else {
      closeFile(handle);
    }
    return RM_ERR_NO_MEMORY;
  }
  if (rfHandleOut) *rfHandleOut = handle;
  return 0;
}

int32_t openFile(rfHandle* rfHandleOut, const char* name, uint32_t mode) {
  return openFileForOwner(rfHandleOut, name, mode, mgr().currentOwner, nullptr, 0);
}

int32_t openFileWithTypes(rfHandle* rfHandleOut, const char* name, const uint32_t* typeFilter, int32_t filterCount) {
  return openFileForOwner(rfHandleOut, name, 0, mgr().currentOwner, typeFilter, filterCount);
}

void closeFile(rfHandle h) {
  ManagerState& m = mgr();
  if (checkHandle(h) != 0) return;
  FileSlot& s = m.slots[h];
  bool priority = (s.slotFlags & SLOT_PRIORITY) != 0;
  if (s.openCount >= 2) {
    if (tracing(2)) debugPrint("DBG2 - closeFile(app dup) - rfHandle = %3d\n", h);
    s.openCount--;
    removeCell(s.owner, h, priority);
    return;
  }
  bool flushOk = true;
  if (s.slotFlags & SLOT_WRITEBACK) flushOk = dirFlush(h) == 0;
  releaseHandleResources(h);
  FileSlot& s2 = m.slots[h];
  if (s2.file->shareCount >= 2) {
    s2.file->shareCount--;
  } else {
    physicalClose(h, flushOk);
  }
  FileSlot& s3 = m.slots[h];
  removeCell(s3.owner, h, priority);
  s3 = FileSlot{};
  if (tracing(2)) debugPrint("DBG2 - closeFile          - rfHandle = %3d\n", h);
  m.stats.slotsInUse--;
}

namespace {
void closeWhere(bool (*qualifies)(const FileSlot&, const Owner*), const Owner* owner) {
  ManagerState& m = mgr();
  for (uint32_t i = 1; i <= m.capacity; ++i) {
    while (m.slots[i].file && qualifies(m.slots[i], owner)) {
      if ((m.slots[i].slotFlags & SLOT_STUB) && m.slots[i].openCount == 1) break;
      closeFile(rfHandle(i));
    }
  }
}
}  // namespace

void closeOwnerFiles(Owner* owner) {
  closeWhere([](const FileSlot& s, const Owner* o) { return s.owner == o; }, owner);
}
void closePriorityFiles() {
  closeWhere([](const FileSlot& s, const Owner*) { return (s.slotFlags & SLOT_PRIORITY) != 0; }, nullptr);
}
void closeGroupFiles() {
  closeWhere([](const FileSlot& s, const Owner*) { return (s.slotFlags & SLOT_CLOSE_GROUP) != 0; }, nullptr);
}

void shutdownManager() {
  ManagerState& m = mgr();
  if (m.slots) {
    for (uint32_t i = 1; i <= m.capacity; ++i) {
      uint32_t n = m.slots[i].file ? m.slots[i].openCount : 0;
      for (uint32_t k = 0; k < n && m.slots[i].file; ++k) closeFile(rfHandle(i));
    }
    blockFree(m.slots, 1);
    m.slots = nullptr;
  }
  m.capacity = 0;
  // Every handle's close dropped its references, so the registry is empty.
  destroyLoadedTree();
  dirReleaseSegmentCache();
  resetReadCache();
  if (m.osTable) blockFree(m.osTable, 1);
  m.osTable = nullptr;
  m.osTableSize = 0;
  m.rover = 1;
  m.stats = ManagerStatistics{};
}

int32_t lockFile(rfHandle h) {
  if (checkHandle(h) != 0) return RM_ERR_BAD_HANDLE;
  FileRecord* f = mgr().slots[h].file;
  if (f->state == FH_ACTIVE) f->state = FH_LOCKED;
  return 0;
}

int32_t setSearchable(rfHandle h, int32_t on) {
  if (checkHandle(h) != 0) return RM_ERR_BAD_HANDLE;
  FileSlot& s = mgr().slots[h];
  if (on) s.slotFlags |= SLOT_SEARCHABLE;
  else s.slotFlags &= ~SLOT_SEARCHABLE;
  return 0;
}

void dumpFileTable() {
  ManagerState& m = mgr();
  plat::Stream* out = plat::stdOut();
  char line[400];
  for (uint32_t i = 1; i <= m.capacity; ++i) {
    std::snprintf(line, sizeof line, "%2d - ", int(i));
    plat::puts(line, out);
    FileSlot& s = m.slots[i];
    if (s.file) {  // dormant files too, so their state shows
      static const char* const states[] = {"FH_NOT_IN_USE - ", "FH_ACTIVE     - ", "FH_DORMANT    - ",
                                           "FH_LOCKED     - "};
      if (s.file->state >= 0 && s.file->state <= 3) plat::puts(states[s.file->state], out);
      std::snprintf(line, sizeof line, "(%s) - #=%02d - ", s.file->openMode, int(s.openCount));
      plat::puts(line, out);
      plat::puts("(", out);
      plat::puts(s.file->name, out);
      plat::puts(")", out);
      if (s.slotFlags & SLOT_STUB) plat::puts("(stub)", out);
      plat::puts("\n", out);
    } else {
      plat::puts("FH_NOT_IN_USE\n", out);
    }
  }
  plat::flush(out);
}

}  // namespace rm
