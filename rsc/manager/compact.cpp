// Compaction of a changed resource file when it is closed.
//
// The live bytes are copied, each once, into a new file beside the original
// ("<name>.cmp~"), the directories and type table of the copy are corrected
// there, and only when the whole copy is written and synced does it replace
// the original.  A failure at any point (memory, a read, a write) leaves the
// original exactly as it was, so no live resource is ever lost to a
// half-finished move; the only cost of a failure is that the dead areas stay.
#include <algorithm>
#include <cstdio>

#include "platform/platform.h"
#include "rsc/internal.h"

namespace rm {

namespace {

int32_t byOffset(const void* a, const void* b, void*) {
  uint32_t x = static_cast<const FreeArea*>(a)->offset, y = static_cast<const FreeArea*>(b)->offset;
  return x < y ? -1 : x > y ? 1 : 0;
}

struct Plan {
  FreeArea* areas = nullptr;  // merged, clipped, ascending
  uint32_t* below = nullptr;  // below[k] = dead bytes in areas[0..k-1]
  uint32_t count = 0;
};

// Dead bytes before `offset`.
uint32_t shiftOf(const Plan& p, uint32_t offset) {
  uint32_t lo = 0, hi = p.count;  // first area with area.offset >= offset
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    if (p.areas[mid].offset < offset) lo = mid + 1;
    else hi = mid;
  }
  return p.below[lo];
}

// The traced form of an entry's correction, as the areas are walked from
// the top.
uint32_t tracedShift(const FileRecord* f, uint32_t offset, int32_t rscId) {
  uint32_t value = offset;
  for (uint32_t k = f->freeCount; k-- > 0;) {
    const FreeArea& a = f->freeList[k];
    debugPrint("DBG10- compress (cmp rec) - offset = %5d, size = %4d\n", int(a.offset), int(a.size));
    if (a.offset < value) {
      debugPrint("DBG10- compress (rsc dat) - rscId=%3d, fileOffset=%5d, adjust=%d\n", rscId, int(value), int(a.size));
      value -= a.size;
    }
  }
  return offset - value;
}

// Does [offset, offset + size) share a byte with a dead area?  A damaged
// file can have entries that overlap released regions; compacting it would
// destroy their data, so such a file is left as it is.
bool overlapsDead(const Plan& p, uint32_t offset, uint32_t size) {
  if (size == 0 || p.count == 0) return false;
  uint32_t lo = 0, hi = p.count;  // first area ending after offset
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    if (uint64_t(p.areas[mid].offset) + p.areas[mid].size <= offset) lo = mid + 1;
    else hi = mid;
  }
  return lo < p.count && uint64_t(p.areas[lo].offset) < uint64_t(offset) + size;
}

// The traced walk over the areas for a type's id table and its segments,
// from the highest area down, as the offsets are reduced one area at a time.
void traceTableShift(const FileRecord* f, TypeRecord* t) {
  uint32_t segments = 0;
  treeWalk(
      &t->segments, 0,
      [](void*, void* a, TreeWalkPosition*) -> int32_t {
        ++*static_cast<uint32_t*>(a);
        return 0;
      },
      &segments);
  uint32_t* offsets = static_cast<uint32_t*>(blockAlloc(segments * 4 + 4, TAG_RMCR));
  struct Fill {
    uint32_t* o;
    uint32_t n;
  } fill{offsets, 0};
  if (offsets)
    treeWalk(
        &t->segments, 0,
        [](void* item, void* a, TreeWalkPosition*) -> int32_t {
          Fill* f = static_cast<Fill*>(a);
          f->o[f->n++] = static_cast<DirSegment*>(item)->diskOffset;
          return 0;
        },
        &fill);
  uint32_t table = t->tableOffset;
  for (uint32_t k = f->freeCount; k-- > 0;) {
    const FreeArea& a = f->freeList[k];
    debugPrint("DBG10- compress (cmp rec) - offset = %5d, size = %4d\n", int(a.offset), int(a.size));
    if (a.offset < table) {
      debugPrint("DBG10- compress (tbl off) - offset = %5d\n", int(table));
      table -= a.size;
      for (uint32_t n = 0; offsets && n < fill.n; ++n) {
        if (offsets[n] == 0) continue;
        debugPrint("DBG10- compress (rsc rng) - fileOffset=%5d, adjust=%d\n", int(offsets[n]), int(a.size));
        offsets[n] -= a.size;
      }
    }
  }
  blockFree(offsets, 1);
}

int32_t fixEntries(void* item, void* arg, TreeWalkPosition*) {
  DirEntry* e = static_cast<DirEntry*>(item);
  e->fileOffset -= shiftOf(*static_cast<const Plan*>(arg), e->fileOffset);
  return 0;
}

int32_t fixSegment(void* item, void* arg, TreeWalkPosition*) {
  DirSegment* s = static_cast<DirSegment*>(item);
  const Plan& p = *static_cast<const Plan*>(arg);
  if (s->diskOffset != 0) s->diskOffset -= shiftOf(p, s->diskOffset);
  if (s->loaded) treeWalk(&s->entries, 0, fixEntries, arg);
  return 0;
}

// The live bytes go through one buffer of this size.
constexpr uint32_t kCopyPiece = 8192;
// Appended to the file's name for the copy built beside it.
constexpr char kTempSuffix[] = ".cmp~";

// One compaction.  It owns every buffer and the unfinished copy, so that
// whichever step gives up, leaving compactFile releases them all once and
// removes the copy, and the original is never touched.
struct Compaction {
  rfHandle handle;
  FileRecord* file;
  bool trace;
  uint8_t* copy = nullptr;
  uint8_t* entries = nullptr;
  uint8_t* typeTable = nullptr;
  uint32_t* newTableOffsets = nullptr;
  Plan plan;
  char* tempName = nullptr;
  plat::Stream* source = nullptr;  // the original's; the file table owns it
  plat::OwnedStream target;        // the copy while it is being written
  bool tempExists = false;
  uint32_t length = 0;   // of the original
  uint32_t liveEnd = 0;  // where the copied live bytes end
  uint32_t tableAt = 0, tableCount = 0;

  explicit Compaction(rfHandle h) : handle(h), file(fileOf(h)), trace(tracing(10)) {}
  Compaction(const Compaction&) = delete;
  Compaction& operator=(const Compaction&) = delete;
  ~Compaction() {
    discardCopy();
    blockFree(copy, 1);
    blockFree(entries, 1);
    blockFree(typeTable, 1);
    blockFree(newTableOffsets, 1);
    blockFree(plan.areas, 1);
    blockFree(plan.below, 1);
    blockFree(tempName, 1);
  }
  void discardCopy() {
    target.reset();
    if (tempExists) plat::remove(tempName);
    tempExists = false;
  }
};

// Every buffer first: nothing is written before all of them are held.
bool obtainBuffers(Compaction& c) {
  const FileRecord* f = c.file;
  const uint32_t areas = f->freeCount;
  c.copy = static_cast<uint8_t*>(blockAlloc(kCopyPiece, TAG_RMCB));
  c.entries = static_cast<uint8_t*>(blockAlloc(ID_TABLE_CHUNK * RSC_ID_ENTRY_SIZE, TAG_RMFR));
  c.typeTable = static_cast<uint8_t*>(blockAlloc((f->typeCount + 1) * RSC_TYPE_ENTRY_SIZE, TAG_RMTL));
  c.newTableOffsets = static_cast<uint32_t*>(blockAlloc((f->typeCount + 1) * uint32_t(sizeof(uint32_t)), TAG_RMCR));
  c.plan.areas = static_cast<FreeArea*>(blockAlloc((areas + 1) * uint32_t(sizeof(FreeArea)), TAG_RMCR));
  c.plan.below = static_cast<uint32_t*>(blockAlloc((areas + 2) * uint32_t(sizeof(uint32_t)), TAG_RMCR));
  const size_t nameLen = std::strlen(f->name);
  c.tempName = static_cast<char*>(blockAlloc(uint32_t(nameLen + sizeof kTempSuffix), TAG_RMFN));
  if (!c.copy || !c.entries || !c.typeTable || !c.newTableOffsets || !c.plan.areas || !c.plan.below || !c.tempName)
    return false;
  std::memcpy(c.tempName, f->name, nameLen);
  std::memcpy(c.tempName + nameLen, kTempSuffix, sizeof kTempSuffix);
  return true;
}

// Overlapping areas are merged and clipped to the file, so that the copy
// never goes backwards; `below` then answers how far any offset moves.
void planAreas(Compaction& c) {
  FileRecord* f = c.file;
  const uint32_t n = f->freeCount;
  if (n > 1) sortElements(f->freeList, f->freeList + (n - 1), sizeof(FreeArea), byOffset, nullptr);
  Plan& p = c.plan;
  for (uint32_t k = 0; k < n; ++k) {
    uint64_t lo = f->freeList[k].offset, hi = lo + f->freeList[k].size;
    if (lo < RSC_HEADER_SIZE) lo = RSC_HEADER_SIZE;
    if (hi > c.length) hi = c.length;
    if (hi <= lo) continue;
    if (p.count && lo <= uint64_t(p.areas[p.count - 1].offset) + p.areas[p.count - 1].size) {
      FreeArea& last = p.areas[p.count - 1];
      uint64_t end = uint64_t(last.offset) + last.size;
      if (hi > end) last.size = uint32_t(hi - last.offset);
      continue;
    }
    p.areas[p.count++] = FreeArea{uint32_t(lo), uint32_t(hi - lo)};
  }
  p.below[0] = 0;
  for (uint32_t k = 0; k < p.count; ++k) p.below[k + 1] = p.below[k] + p.areas[k].size;
}

bool createCopy(Compaction& c) {
  c.target.reset(plat::open(c.tempName, "w+b"));
  c.tempExists = c.target != nullptr;
  return c.tempExists;
}

// Appends [from, to) of the original to the copy.
int32_t copyRange(Compaction& c, uint32_t from, uint32_t to) {
  int32_t r = 0;
  while (r == 0 && from < to) {
    uint32_t piece = to - from > kCopyPiece ? kCopyPiece : to - from;
    r = readBlock(c.copy, piece, c.source, from);
    if (r == 0) r = writeBlock(c.copy, piece, c.target.get(), c.liveEnd);
    from += piece;
    c.liveEnd += piece;
  }
  return r;
}

// The live ranges: before the first area, between areas, after the last.
int32_t copyLiveBytes(Compaction& c) {
  const Plan& p = c.plan;
  int32_t r = 0;
  uint32_t at = 0;
  for (uint32_t k = 0; k < p.count && r == 0; ++k) {
    r = copyRange(c, at, p.areas[k].offset);
    at = p.areas[k].offset + p.areas[k].size;
  }
  if (r == 0) r = copyRange(c, at, c.length);
  return r;
}

// The entries of one piece in the entry buffer.  Data reaching into a dead
// area would be lost by the move, so such a file is refused.
int32_t correctPiece(Compaction& c, uint32_t count, bool* changed) {
  for (uint32_t k = 0; k < count; ++k) {
    uint8_t* bytes = c.entries + k * RSC_ID_ENTRY_SIZE;
    IdEntryImage img;
    decodeIdEntry(&img, bytes);
    if (img.deleted == 0 && overlapsDead(c.plan, img.fileOffset, img.size)) return RM_ERR_FILE;
    if (c.trace) tracedShift(c.file, img.fileOffset, img.rscId);
    uint32_t shift = shiftOf(c.plan, img.fileOffset);
    if (shift) {
      img.fileOffset -= shift;
      encodeIdEntry(bytes, &img);
      *changed = true;
    }
  }
  return 0;
}

// A type's id table in the copy, now at `table`, in pieces; only a piece in
// which an offset changed is written back.
int32_t correctIdTable(Compaction& c, const TypeRecord& t, uint32_t table) {
  int32_t r = 0;
  for (uint32_t done = 0; done < t.entryCount && r == 0;) {
    uint32_t count = t.entryCount - done > ID_TABLE_CHUNK ? ID_TABLE_CHUNK : t.entryCount - done;
    uint32_t pos = table + done * RSC_ID_ENTRY_SIZE;
    r = readBlock(c.entries, count * RSC_ID_ENTRY_SIZE, c.target.get(), pos);
    if (r != 0) break;
    bool changed = false;
    r = correctPiece(c, count, &changed);
    if (r == 0 && changed) r = writeBlock(c.entries, count * RSC_ID_ENTRY_SIZE, c.target.get(), pos);
    done += count;
  }
  return r;
}

// The directories of the copy.  The records keep the old offsets (the new
// ones wait in newTableOffsets) until the copy has replaced the original.
int32_t correctDirectories(Compaction& c) {
  FileRecord* f = c.file;
  int32_t r = 0;
  for (uint32_t i = 0; i < f->typeCount && r == 0; ++i) {
    TypeRecord& t = f->types[i];
    c.newTableOffsets[i] = t.tableOffset;
    if (t.flags & TYPE_DELETED) continue;
    if (c.trace) {
      debugPrint("DBG10- compress           - rfHandle = %2d, typeId = 0x%08X\n", c.handle, t.typeId);
      traceTableShift(f, &t);
    }
    uint32_t table = t.tableOffset - shiftOf(c.plan, t.tableOffset);
    c.newTableOffsets[i] = table;
    if (t.tableOffset == 0) continue;
    if (overlapsDead(c.plan, t.tableOffset, t.entryCount * RSC_ID_ENTRY_SIZE)) return RM_ERR_FILE;
    r = correctIdTable(c, t, table);
  }
  return r;
}

// The type table: where the old one now lies when it is live data, else
// appended at the end of the copy; then the header points at it.
int32_t placeTypeTable(Compaction& c) {
  FileRecord* f = c.file;
  if (!f->types || !f->typeCount) return 0;
  for (uint32_t i = 0; i < f->typeCount; ++i) std::swap(f->types[i].tableOffset, c.newTableOffsets[i]);
  c.tableCount = encodeTypeTable(c.typeTable, f);
  for (uint32_t i = 0; i < f->typeCount; ++i) std::swap(f->types[i].tableOffset, c.newTableOffsets[i]);
  const uint32_t bytes = c.tableCount * RSC_TYPE_ENTRY_SIZE;
  const Plan& p = c.plan;
  bool oldIsLive = f->typeTableOffset != 0 && f->writtenTypeCount == c.tableCount &&
                   uint64_t(f->typeTableOffset) + bytes <= c.length &&
                   shiftOf(p, f->typeTableOffset + bytes) == shiftOf(p, f->typeTableOffset);
  c.tableAt = oldIsLive ? f->typeTableOffset - shiftOf(p, f->typeTableOffset) : c.liveEnd;
  int32_t r = writeBlock(c.typeTable, bytes, c.target.get(), c.tableAt);
  if (r != 0) return r;
  uint8_t fields[2 * sizeof(uint32_t)];  // typeTableOffset, then typeCount
  putLE32(fields, c.tableAt);
  putLE32(fields + (HDR_TYPE_COUNT - HDR_TYPE_TABLE), c.tableCount);
  return writeBlock(fields, sizeof fields, c.target.get(), HDR_TYPE_TABLE);
}

// The copy may replace the original only once all of it is on the disk.
int32_t finishCopy(Compaction& c, int32_t r) {
  if (r == 0 && plat::syncToDisk(c.target.get()) != 0) r = RM_ERR_WRITE;
  if (plat::close(c.target.release()) != 0 && r == 0) r = RM_ERR_WRITE;
  return r;
}

// The original's stream is closed for the rename (Windows refuses to replace
// an open file) and reopened on the result, or on the original when the
// rename was refused.
bool swapFiles(Compaction& c) {
  FileRecord* f = c.file;
  dropCachedBlocks(c.handle);
  plat::close(c.source);
  c.source = nullptr;
  *f->osFile = nullptr;
  f->atEnd = 0;
  const bool swapped = plat::rename(c.tempName, f->name) == 0;
  if (swapped) c.tempExists = false;
  else c.discardCopy();
  plat::Stream* again = openResourceStream(f->name, f->openMode);
  if (!again) again = openResourceStream(f->name, "rb");
  *f->osFile = again;
  if (!again) {
    // The file could not be reopened; it is complete on disk.
    f->state = FH_DORMANT;
    f->osFile = nullptr;
  }
  return swapped;
}

// The file on disk is the compacted one: bring the records in line.
void adoptCompactedLayout(Compaction& c) {
  FileRecord* f = c.file;
  for (uint32_t i = 0; i < f->typeCount; ++i) {
    TypeRecord& t = f->types[i];
    if (t.flags & TYPE_DELETED) continue;
    t.tableOffset = c.newTableOffsets[i];
    treeWalk(&t.segments, 0, fixSegment, &c.plan);
  }
  correctLoadedOffsets(
      c.handle, [](uint32_t off, const void* plan) { return off - shiftOf(*static_cast<const Plan*>(plan), off); },
      &c.plan);
  freeMessageChunks(f);
  f->typeTableOffset = c.tableAt;
  f->writtenTypeCount = c.tableCount;
  blockFree(f->freeList, 1);
  f->freeList = nullptr;
  f->freeCount = 0;
}

}  // namespace

int32_t compactFile(uint32_t* newEndOut, rfHandle h) {
  if (newEndOut) *newEndOut = 0;
  if (checkHandle(h) != 0) return RM_ERR_BAD_HANDLE;
  Compaction c(h);
  if (!obtainBuffers(c)) return RM_ERR_NO_MEMORY;
  c.source = getFileStream(h);
  if (!c.source) return managerError();
  c.length = fileLength(h);
  planAreas(c);
  if (!createCopy(c)) return RM_ERR_FILE;
  int32_t r = copyLiveBytes(c);
  if (r == 0) r = correctDirectories(c);
  if (r == 0) r = placeTypeTable(c);
  r = finishCopy(c, r);
  if (r != 0) return r;
  if (!swapFiles(c)) return RM_ERR_FILE;
  adoptCompactedLayout(c);
  if (newEndOut) *newEndOut = std::max(c.tableAt + c.tableCount * RSC_TYPE_ENTRY_SIZE, c.liveEnd);
  return 0;
}

}  // namespace rm
