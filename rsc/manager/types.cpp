// Type records of an open file, the free-space list and the type table.
#include "platform/platform.h"
#include "rsc/internal.h"

namespace rm {

TypeRecord* findTypeRecord(rfHandle h, uint32_t typeId) {
  FileRecord* f = fileOf(h);
  if (!f || !f->types) return nullptr;
  for (uint32_t i = 0; i < f->typeCount; ++i)
    if (f->types[i].typeId == typeId) return &f->types[i];
  return nullptr;
}

TypeRecord* addTypeRecord(rfHandle h, uint32_t typeId) {
  FileRecord* f = fileOf(h);
  if (!f) return nullptr;
  uint32_t bytes = (f->typeCount + 1) * uint32_t(sizeof(TypeRecord));
  TypeRecord* grown =
      static_cast<TypeRecord*>(f->types ? blockRealloc(f->types, bytes) : blockAllocZero(bytes, TAG_RMTL));
  if (!grown) return nullptr;
  f->types = grown;
  TypeRecord* t = &f->types[f->typeCount];
  std::memset(t, 0, sizeof *t);
  t->typeId = typeId;
  t->nextAliasSerial = 1;
  f->typeCount++;
  f->liveTypeCount++;
  if (dirBuildType(h, t) != 0) {
    // Leave no half-made type behind.
    f->typeCount--;
    f->liveTypeCount--;
    return nullptr;
  }
  return t;
}

int32_t addFreeArea(rfHandle h, uint32_t fileOffset, uint32_t size) {
  FileRecord* f = fileOf(h);
  if (!f) return RM_ERR_BAD_HANDLE;
  if (fileOffset == 0) return 0;
  if (tracing(10)) debugPrint("DBG10- compress (add rec) - fileOffset=%5d, size=%d\n", int(fileOffset), int(size));
  if (size == 0) return 0;
  // The list grows by doubling (its block's size is its capacity), so that
  // many releases cost linear time.
  uint32_t capacity = f->freeList ? blockSize(f->freeList) / uint32_t(sizeof(FreeArea)) : 0;
  if (f->freeCount == capacity) {
    uint32_t bytes = (capacity ? capacity * 2 : 8) * uint32_t(sizeof(FreeArea));
    FreeArea* grown =
        static_cast<FreeArea*>(f->freeList ? blockRealloc(f->freeList, bytes) : blockAlloc(bytes, TAG_RMCR));
    if (!grown) return RM_ERR_NO_MEMORY;
    f->freeList = grown;
  }
  f->freeList[f->freeCount++] = FreeArea{fileOffset, size};
  return 0;
}

void releaseTypeTable(rfHandle h) {
  FileRecord* f = fileOf(h);
  if (!f) return;
  if (f->typeTableOffset != 0 && f->writtenTypeCount != 0) {
    addFreeArea(h, f->typeTableOffset, f->writtenTypeCount * RSC_TYPE_ENTRY_SIZE);
    f->typeTableOffset = 0;
    f->writtenTypeCount = 0;
    f->fileFlags |= FILE_TYPES_MODIFIED;
  }
}

uint32_t encodeTypeTable(uint8_t* out, const FileRecord* f) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < f->typeCount; ++i) {
    const TypeRecord& t = f->types[i];
    if (t.flags & TYPE_DELETED) continue;
    uint8_t* e = out + n * RSC_TYPE_ENTRY_SIZE;
    std::memset(e, 0, RSC_TYPE_ENTRY_SIZE);
    putLE32(e + 4, t.typeId);
    putLE32(e + 8, t.entryCount);
    putLE32(e + 12, t.tableOffset);
    ++n;
  }
  return n;
}

int32_t writeTypeTable(rfHandle h, uint32_t offset, int32_t how) {
  FileRecord* f = fileOf(h);
  if (!f) return RM_ERR_BAD_HANDLE;
  if (!f->types || f->typeCount == 0) return 0;
  uint32_t bytes = f->liveTypeCount * RSC_TYPE_ENTRY_SIZE;
  uint8_t* buf = static_cast<uint8_t*>(blockAlloc(f->typeCount * RSC_TYPE_ENTRY_SIZE, TAG_RMTL));
  if (!buf) return RM_ERR_INSUFFICIENT_MEMORY;
  uint32_t n = encodeTypeTable(buf, f);
  bytes = n * RSC_TYPE_ENTRY_SIZE;
  int32_t r;
  uint32_t at;
  if (how == RM_WRITE_APPEND) {
    if (f->typeTableOffset != 0) releaseTypeTable(h);
    at = fileLength(h);
    r = writeAt(buf, bytes, h, 0, RM_WRITE_APPEND);
  } else {
    at = offset;
    r = writeAt(buf, bytes, h, offset, RM_WRITE_AT_OFFSET);
  }
  blockFree(buf, 1);
  if (r != 0) {
    f->fileFlags |= FILE_TYPES_MODIFIED;
    return r;
  }
  f->typeTableOffset = at;
  f->writtenTypeCount = n;
  f->fileFlags &= ~FILE_TYPES_MODIFIED;
  return 0;
}

}  // namespace rm
