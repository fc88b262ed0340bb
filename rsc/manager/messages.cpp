// Message lists ("str#"): one message by list and number, read in chunks of
// at most 2048 bytes so that a lookup in a large list reads one chunk.
#include "platform/platform.h"
#include "rsc/conv/conv.h"
#include "rsc/internal.h"

namespace rm {

namespace {

constexpr uint32_t kChunkBytes = 2048;

// Size of the record at p within `avail` bytes, or 0 when it is damaged or
// does not lie wholly within them.
uint32_t recordSize(const uint8_t* p, uint32_t avail, uint32_t* number) {
  if (avail < 12) return 0;
  uint32_t n = getLE32(p);
  if (n < 1 || n > (avail - 8) / 4) return 0;
  uint32_t len = getLE32(p + 4 + 4 * n);
  uint64_t size = (uint64_t(8) + 4ull * n + len + 3) & ~uint64_t(3);
  if (size > avail) return 0;
  if (number) *number = getLE32(p + 4);
  return uint32_t(size);
}

void releaseChunksOf(FileRecord* f, uint32_t typeId, uint32_t listId) {
  MessageChunk** link = &f->messageChunks;
  while (*link) {
    MessageChunk* c = *link;
    if (c->typeId == typeId && c->listId == listId) {
      *link = c->next;
      blockFree(c->text, 1);
      blockFree(c, 1);
    } else {
      link = &c->next;
    }
  }
}

}  // namespace

void freeMessageChunks(FileRecord* f) {
  while (f->messageChunks) {
    MessageChunk* c = f->messageChunks;
    f->messageChunks = c->next;
    blockFree(c->text, 1);
    blockFree(c, 1);
  }
}

const char* findMessage(const void* records, uint32_t msgNumber, uint32_t regionSize) {
  const uint8_t* base = static_cast<const uint8_t*>(records);
  uint32_t p = 0;
  while (records && p < regionSize) {
    uint32_t number = 0;
    uint32_t size = recordSize(base + p, regionSize - p, &number);
    if (size == 0) return nullptr;
    if (number > msgNumber) return nullptr;
    if (number == msgNumber) {
      uint32_t n = getLE32(base + p);
      uint32_t len = getLE32(base + p + 4 + 4 * n);
      const char* text = reinterpret_cast<const char*>(base + p + 8 + 4 * n);
      // The text must end within its record.
      if (len == 0 || std::memchr(text, 0, len) == nullptr) return len == 0 ? "" : nullptr;
      return text;
    }
    p += size;
  }
  return nullptr;
}

char* readMessageChunk(uint32_t* sizeOut, rfHandle h, uint32_t typeId, uint32_t listId, uint32_t msgNumber) {
  if (sizeOut) *sizeOut = 0;
  FileRecord* f = fileOf(h);
  if (!f) return nullptr;
  MessageChunk* covering = nullptr;
  MessageChunk* run = f->messageChunks;
  while (run && !(run->typeId == typeId && run->listId == listId)) run = run->next;
  if (run) {
    MessageChunk* loaded = nullptr;
    for (MessageChunk* c = run; c && c->typeId == typeId && c->listId == listId; c = c->next) {
      if (!covering && c->firstNumber <= msgNumber && msgNumber <= c->lastNumber) covering = c;
      if (c->text) loaded = c;
    }
    if (!covering) return nullptr;
    if (covering == loaded) {
      if (sizeOut) *sizeOut = covering->chunkSize;
      return covering->text;
    }
    if (loaded) {
      blockFree(loaded->text, 1);
      loaded->text = nullptr;
    }
  } else {
    DirLocation loc{};
    if (dirEntryLocation(h, typeId, int32_t(listId), &loc, getCurrentOwner()) != 0) return nullptr;
    if (loc.size < 8) return nullptr;
    uint8_t* buffer = static_cast<uint8_t*>(blockAlloc(kChunkBytes, TAG_RMSL));
    if (!buffer) return nullptr;
    MessageChunk** tail = &f->messageChunks;
    while (*tail) tail = &(*tail)->next;
    uint32_t remaining = loc.size - 8, position = loc.fileOffset + 8;
    bool failed = false;
    while (remaining > 0) {
      uint32_t piece = remaining < kChunkBytes ? remaining : kChunkBytes;
      if (readAt(buffer, piece, h, position) != 0) {
        failed = true;
        break;
      }
      uint32_t used = 0, first = 0, last = 0, number = 0, taken = 0;
      for (;;) {
        uint32_t size = recordSize(buffer + used, piece - used, &number);
        if (size == 0) break;
        if (taken == 0) first = number;
        last = number;
        used += size;
        ++taken;
      }
      if (taken == 0) {
        // A record longer than a whole piece can never be taken: the list
        // is refused rather than scanned forever.  Bytes at the end that
        // form no record end the list.
        failed = piece == kChunkBytes;
        break;
      }
      MessageChunk* c = static_cast<MessageChunk*>(blockAllocZero(sizeof(MessageChunk), TAG_RMSO));
      if (!c) {
        failed = true;
        break;
      }
      c->typeId = typeId;
      c->listId = listId;
      c->chunkSize = used;
      c->chunkOffset = position;
      c->firstNumber = first;
      c->lastNumber = last;
      *tail = c;
      tail = &c->next;
      if (!covering && first <= msgNumber && msgNumber <= last) covering = c;
      position += used;
      remaining -= used;
    }
    blockFree(buffer, 1);
    if (failed) {
      releaseChunksOf(f, typeId, listId);
      return nullptr;
    }
    if (!covering) return nullptr;
  }
  char* text = static_cast<char*>(blockAlloc(covering->chunkSize, TAG_RMSL));
  if (!text) return nullptr;
  plat::Stream* s = getFileStream(h);
  if (!s || plat::readFrom(s, covering->chunkOffset, text, covering->chunkSize) != covering->chunkSize) {
    blockFree(text, 1);
    return nullptr;
  }
  covering->text = text;
  if (sizeOut) *sizeOut = covering->chunkSize;
  return text;
}

int32_t getMessageForOwner(char* buffer, rfHandle h, uint32_t listId, uint32_t msgNumber, Owner* owner) {
  if (!buffer) return RM_ERR_BAD_ARGUMENT;
  buffer[0] = 0;
  if (!owner) owner = getCurrentOwner();
  if (h == 0) {
    DirEntry* e = nullptr;
    h = dirSearchFiles(&e, TYPE_MESSAGES, int32_t(listId), nullptr, FIND_BY_ID, owner);
    if (!h || !e || (e->entryFlags & ENTRY_DELETED)) return RM_ERR_NOT_IN_OPEN_FILES;
  }
  // A handle that names no open file gives no list: the same answer as a
  // list the file lacks, so a caller tells the two failures of a lookup
  // apart only as "no list" and "no message".
  if (checkHandle(h) != 0) return RM_ERR_NOT_FOUND;
  const char* text = nullptr;
  void* whole = nullptr;
  int32_t r;
  if (convNeeded(h, TYPE_MESSAGES)) {
    whole = loadForOwner(h, TYPE_MESSAGES, int32_t(listId), nullptr, owner);
    if (!whole) return RM_ERR_NOT_FOUND;
    uint32_t size = loadedRecordOf(whole)->dataSize;
    text = size >= 8 ? findMessage(static_cast<uint8_t*>(whole) + 8, msgNumber, size - 8) : nullptr;
    // Every record fits in a chunk, so no message read in chunks is longer
    // than this; callers size their buffers by it.  A converted list is
    // loaded whole, and a text too long for any record is refused as the
    // chunked reading refuses such a record.
    if (text && std::strlen(text) + 1 > kChunkBytes - 8) {
      rm::free(whole);
      return RM_ERR_NOT_FOUND;
    }
  } else {
    uint32_t size = 0;
    char* chunk = readMessageChunk(&size, h, TYPE_MESSAGES, listId, msgNumber);
    if (!chunk) return RM_ERR_NOT_FOUND;
    text = findMessage(chunk, msgNumber, size);
  }
  if (text) {
    std::strcpy(buffer, text);
    r = 0;
  } else {
    r = RM_ERR_NO_MESSAGE;
  }
  if (whole) rm::free(whole);
  return r;
}

int32_t getMessage(char* buffer, rfHandle h, uint32_t listId, uint32_t msgNumber) {
  return getMessageForOwner(buffer, h, listId, msgNumber, getCurrentOwner());
}

}  // namespace rm
