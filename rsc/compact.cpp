// Compaction of a changed resource file when it is closed.
//
// The live bytes are copied, each once, into a new file beside the original
// ("<name>.cmp~"), the directories and type table of the copy are corrected
// there, and only when the whole copy is written and synced does it replace
// the original.  A failure at any point (memory, a read, a write) leaves the
// original exactly as it was, so no live resource is ever lost to a
// half-finished move; the only cost of a failure is that the dead areas stay.
#include <cstdio>

#include "platform/platform.h"
#include "rsc/internal.h"
#include "rscdir/rscdir.h"

namespace rm {

namespace {

int32_t byOffset(const void* a, const void* b, void*) {
  uint32_t x = static_cast<const FreeArea*>(a)->offset, y = static_cast<const FreeArea*>(b)->offset;
  return x < y ? -1 : x > y ? 1 : 0;
}

struct Plan {
  FreeArea* areas = nullptr;   // merged, clipped, ascending
  uint32_t* below = nullptr;   // below[k] = dead bytes in areas[0..k-1]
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
  treeWalk(&t->segments, 0, [](void*, void* a, TreeWalkPosition*) -> int32_t { ++*static_cast<uint32_t*>(a); return 0; },
           &segments);
  uint32_t* offsets = static_cast<uint32_t*>(blockAlloc(segments * 4 + 4, TAG_RMCR));
  struct Fill {
    uint32_t* o;
    uint32_t n;
  } fill{offsets, 0};
  if (offsets)
    treeWalk(&t->segments, 0,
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

struct Buffers {
  uint8_t* copy = nullptr;
  uint8_t* entries = nullptr;
  uint8_t* typeTable = nullptr;
  uint32_t* newTableOffsets = nullptr;
  Plan plan;
  void release() {
    blockFree(copy, 1);
    blockFree(entries, 1);
    blockFree(typeTable, 1);
    blockFree(newTableOffsets, 1);
    blockFree(plan.areas, 1);
    blockFree(plan.below, 1);
  }
};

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

}  // namespace

int32_t compactFile(uint32_t* newEndOut, rfHandle h) {
  if (newEndOut) *newEndOut = 0;
  if (checkHandle(h) != 0) return RM_ERR_BAD_HANDLE;
  FileRecord* f = fileOf(h);
  const bool trace = tracing(10);

  // Every buffer first: nothing is written before all of them are held.
  Buffers b;
  uint32_t n = f->freeCount;
  b.copy = static_cast<uint8_t*>(blockAlloc(8192, TAG_RMCB));
  b.entries = static_cast<uint8_t*>(blockAlloc(ID_TABLE_CHUNK * RSC_ID_ENTRY_SIZE, TAG_RMFR));
  b.typeTable = static_cast<uint8_t*>(blockAlloc((f->typeCount + 1) * RSC_TYPE_ENTRY_SIZE, TAG_RMTL));
  b.newTableOffsets = static_cast<uint32_t*>(blockAlloc((f->typeCount + 1) * 4, TAG_RMCR));
  b.plan.areas = static_cast<FreeArea*>(blockAlloc((n + 1) * uint32_t(sizeof(FreeArea)), TAG_RMCR));
  b.plan.below = static_cast<uint32_t*>(blockAlloc((n + 2) * 4, TAG_RMCR));
  size_t nameLen = std::strlen(f->name);
  char* temp = static_cast<char*>(blockAlloc(uint32_t(nameLen + 6), TAG_RMFN));
  if (!b.copy || !b.entries || !b.typeTable || !b.newTableOffsets || !b.plan.areas || !b.plan.below || !temp) {
    b.release();
    blockFree(temp, 1);
    return RM_ERR_NO_MEMORY;
  }
  std::memcpy(temp, f->name, nameLen);
  std::memcpy(temp + nameLen, ".cmp~", 6);
  plat::Stream* src = getFileStream(h);
  uint32_t length = src ? fileLength(h) : 0;
  if (!src) {
    b.release();
    blockFree(temp, 1);
    return managerError();
  }

  if (n > 1) sortElements(f->freeList, f->freeList + (n - 1), sizeof(FreeArea), byOffset, nullptr);
  // Merge overlapping areas and clip them to the file, so that the copy
  // below never goes backwards.
  Plan& p = b.plan;
  for (uint32_t k = 0; k < n; ++k) {
    uint64_t lo = f->freeList[k].offset, hi = lo + f->freeList[k].size;
    if (lo < RSC_HEADER_SIZE) lo = RSC_HEADER_SIZE;
    if (hi > length) hi = length;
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

  plat::Stream* dst = plat::open(temp, "w+b");
  if (!dst) {
    b.release();
    blockFree(temp, 1);
    return RM_ERR_FILE;
  }
  int32_t r = 0;
  // Copy the live ranges: before the first area, between areas, after the last.
  uint32_t at = 0, out = 0;
  auto copyRange = [&](uint32_t from, uint32_t to) {
    while (r == 0 && from < to) {
      uint32_t piece = to - from > 8192 ? 8192 : to - from;
      r = readBlock(b.copy, piece, src, from);
      if (r == 0) r = writeBlock(b.copy, piece, dst, out);
      from += piece;
      out += piece;
    }
  };
  for (uint32_t k = 0; k < p.count && r == 0; ++k) {
    copyRange(at, p.areas[k].offset);
    at = p.areas[k].offset + p.areas[k].size;
  }
  if (r == 0) copyRange(at, length);
  const uint32_t newEnd = out;

  // Correct the directories of the copy.
  for (uint32_t i = 0; i < f->typeCount && r == 0; ++i) {
    TypeRecord& t = f->types[i];
    b.newTableOffsets[i] = t.tableOffset;
    if (t.flags & TYPE_DELETED) continue;
    if (trace) {
      debugPrint("DBG10- compress           - rfHandle = %2d, typeId = 0x%08X\n", h, t.typeId);
      traceTableShift(f, &t);
    }
    uint32_t table = t.tableOffset - shiftOf(p, t.tableOffset);
    b.newTableOffsets[i] = table;
    if (t.tableOffset == 0) continue;
    if (overlapsDead(p, t.tableOffset, t.entryCount * RSC_ID_ENTRY_SIZE)) {
      r = RM_ERR_FILE;
      break;
    }
    for (uint32_t done = 0; done < t.entryCount && r == 0;) {
      uint32_t count = t.entryCount - done > ID_TABLE_CHUNK ? ID_TABLE_CHUNK : t.entryCount - done;
      uint32_t pos = table + done * RSC_ID_ENTRY_SIZE;
      r = readBlock(b.entries, count * RSC_ID_ENTRY_SIZE, dst, pos);
      if (r != 0) break;
      bool changed = false;
      for (uint32_t k = 0; k < count; ++k) {
        uint8_t* e = b.entries + k * RSC_ID_ENTRY_SIZE;
        IdEntryImage img;
        decodeIdEntry(&img, e);
        if (img.deleted == 0 && overlapsDead(p, img.fileOffset, img.size)) {
          r = RM_ERR_FILE;
          break;
        }
        if (trace) tracedShift(f, img.fileOffset, img.rscId);
        uint32_t d = shiftOf(p, img.fileOffset);
        if (d) {
          img.fileOffset -= d;
          encodeIdEntry(e, &img);
          changed = true;
        }
      }
      if (r != 0) break;
      if (changed) r = writeBlock(b.entries, count * RSC_ID_ENTRY_SIZE, dst, pos);
      done += count;
    }
  }

  // The type table: where the old one now lies when it is live data, else
  // appended at the end of the copy.
  uint32_t tableAt = 0, tableCount = 0;
  if (r == 0 && f->types && f->typeCount) {
    for (uint32_t i = 0; i < f->typeCount; ++i) std::swap(f->types[i].tableOffset, b.newTableOffsets[i]);
    tableCount = encodeTypeTable(b.typeTable, f);
    for (uint32_t i = 0; i < f->typeCount; ++i) std::swap(f->types[i].tableOffset, b.newTableOffsets[i]);
    uint32_t bytes = tableCount * RSC_TYPE_ENTRY_SIZE;
    bool oldIsLive = f->typeTableOffset != 0 && f->writtenTypeCount == tableCount &&
                     uint64_t(f->typeTableOffset) + bytes <= length &&
                     shiftOf(p, f->typeTableOffset + bytes) == shiftOf(p, f->typeTableOffset);
    tableAt = oldIsLive ? f->typeTableOffset - shiftOf(p, f->typeTableOffset) : newEnd;
    r = writeBlock(b.typeTable, bytes, dst, tableAt);
    if (r == 0) {
      uint8_t part[8];
      putLE32(part, tableAt);
      putLE32(part + 4, tableCount);
      r = writeBlock(part, 8, dst, HDR_TYPE_TABLE);
    }
  }
  uint32_t finalEnd = tableAt + tableCount * RSC_TYPE_ENTRY_SIZE > newEnd ? tableAt + tableCount * RSC_TYPE_ENTRY_SIZE : newEnd;
  if (r == 0 && plat::syncToDisk(dst) != 0) r = RM_ERR_WRITE;
  if (plat::close(dst) != 0 && r == 0) r = RM_ERR_WRITE;
  if (r != 0) {
    plat::remove(temp);
    b.release();
    blockFree(temp, 1);
    return r;
  }

  // Swap the files: the original's stream is closed for the rename (Windows
  // refuses to replace an open file) and reopened on the result.
  dropCachedBlocks(h);
  plat::close(src);
  *f->osFile = nullptr;
  f->atEnd = 0;
  bool swapped = plat::rename(temp, f->name) == 0;
  if (!swapped) plat::remove(temp);
  plat::Stream* again = plat::open(f->name, f->openMode,
                                   f->openMode[1] == '+' ? plat::Share::DenyWrite : plat::Share::DenyNone);
  if (!again) again = plat::open(f->name, "rb");
  *f->osFile = again;
  if (!again) {
    // The file could not be reopened; it is complete on disk.
    f->state = FH_DORMANT;
    f->osFile = nullptr;
  }
  if (!swapped) {
    b.release();
    blockFree(temp, 1);
    return RM_ERR_FILE;
  }

  // The file on disk is the compacted one: bring the records in line.
  for (uint32_t i = 0; i < f->typeCount; ++i) {
    TypeRecord& t = f->types[i];
    if (t.flags & TYPE_DELETED) continue;
    t.tableOffset = b.newTableOffsets[i];
    treeWalk(&t.segments, 0, fixSegment, &p);
  }
  correctLoadedOffsets(h, [](uint32_t off, const void* plan) { return off - shiftOf(*static_cast<const Plan*>(plan), off); }, &p);
  freeMessageChunks(f);
  f->typeTableOffset = tableAt;
  f->writtenTypeCount = tableCount;
  blockFree(f->freeList, 1);
  f->freeList = nullptr;
  f->freeCount = 0;
  if (newEndOut) *newEndOut = finalEnd;
  b.release();
  blockFree(temp, 1);
  return 0;
}

}  // namespace rm
