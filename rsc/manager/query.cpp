// Query entry points about files, handles, the resources of a type and
// resources by alias.
#include "platform/platform.h"
#include "rsc/internal.h"

namespace rm {

namespace {

// Answers questions about files, open handles, resource ids and aliases by reading the type
// records and directories and writing into the caller's result buffer. The public functions check
// handles and arguments, then rely on a few helpers that either look in one file or, for handle 0,
// walk the current owner's open files. Positions count through those files as if they formed one
// list, so counting and indexing must use the same walk. Return codes carry success or failure,
// while the form of the result depends on the query.
bool isSpecial(uint32_t t) { return t == TYPE_ALIAS || t == TYPE_DATA_DEF; }

// Answers the header and type questions shared by fileInfo and handleInfo.
int32_t answerFileQuery(void* result, uint32_t resultSize, rfHandle h, int32_t query) {
  // The handle must already be known to be open, since f is used without a null test.
  FileRecord* f = fileOf(h);
  int32_t* word = static_cast<int32_t*>(result);
  switch (query) {
    case FQ_TYPE_COUNT:
    case FQ_TYPE_LIST:
    case FQ_ALL_TYPES: {
      // n goes on counting after the room is used up, but a list query does not report it, and no
      // end mark is written. With resultSize 10 there is room for 10 / 4 = 2 types.
      int32_t n = 0;
      for (uint32_t i = 0; i < f->typeCount; ++i) {
        const TypeRecord& t = f->types[i];
        if (t.flags & TYPE_DELETED) continue;
        if (query != FQ_ALL_TYPES && isSpecial(t.typeId)) continue;
        // A list never runs past the room the caller gave.
        if (query != FQ_TYPE_COUNT && uint32_t(n) < resultSize / 4) word[n] = int32_t(t.typeId);
        ++n;
      }
      if (query == FQ_TYPE_COUNT) *word = n;
      return 0;
    }
    case FQ_LIVE_TYPES:
      *word = int32_t(f->liveTypeCount);
      return 0;
    case FQ_USER_CODE:
    case FQ_VERSION:
    case FQ_TITLE: {
      uint8_t* header = static_cast<uint8_t*>(blockAlloc(RSC_HEADER_READ, TAG_RMFH));
      if (!header) return RM_ERR_NO_MEMORY;
      if (readHeader(header, h) != 0) {
        // The header block is on the heap, so the failure path has to free it too.
        blockFree(header, 1);
        return RM_ERR_FILE;
      }
      if (query == FQ_USER_CODE) *word = int32_t(getLE32(header + HDR_USER_CODE));
      else if (query == FQ_VERSION) *word = int32_t(getLE32(header + HDR_VERSION));
      else {
        // At most 63 characters and a terminator are written, fewer if the caller has less room.
        uint32_t room = resultSize < 64 ? resultSize : 64;
        char* out = static_cast<char*>(result);
        uint32_t k = 0;
        while (k + 1 < room && k < 63 && header[k]) {
          out[k] = char(header[k]);
          ++k;
        }
        // One trailing 0x1A is dropped: for "ABC", 0x1A, 0 the loop ends with k = 4, and the
        // terminator then overwrites the 0x1A at index 3.
        if (k > 0 && uint8_t(out[k - 1]) == 0x1A) --k;
        if (room) out[k] = 0;
      }
      blockFree(header, 1);
      return 0;
    }
    default:
      return RM_ERR_BAD_QUERY;
  }
}

// Takes the count from the type record without visiting entries: 10 entries with 3 deleted give 7.
// When the type is absent or deleted the count is 0 and typeOut receives null, which entryAt
// relies on.
int32_t liveCountIn(rfHandle h, uint32_t typeId, TypeRecord** typeOut) {
  FileRecord* f = fileOf(h);
  if (typeOut) *typeOut = nullptr;
  if (!f) return 0;
  for (uint32_t i = 0; i < f->typeCount; ++i) {
    TypeRecord& t = f->types[i];
    if (t.typeId == typeId && !(t.flags & TYPE_DELETED)) {
      if (typeOut) *typeOut = &t;
      return int32_t(t.entryCount - t.deletedCount);
    }
  }
  return 0;
}

// Visits priority handles before the ordinary ones and skips handles that no longer check out. The
// callback returns true to stop, which ends the walk over both lists.
template <typename F>
void forOwnerFiles(Owner* owner, F f) {
  for (OwnerListCell* list : {owner->priorityHandles, owner->handles})
    for (OwnerListCell* c = list; c; c = c->next)
      if (checkHandle(c->handle) == 0 && f(c->handle)) return;
}

// For handle 0 the counts are summed, so an id present in two files counts twice.
int32_t countOf(rfHandle h, uint32_t typeId) {
  if (h) return liveCountIn(h, typeId, nullptr);
  int32_t total = 0;
  forOwnerFiles(getCurrentOwner(), [&](rfHandle x) {
    total += liveCountIn(x, typeId, nullptr);
    return false;
  });
  return total;
}

// Finds the entry at a zero-based position and reports which file holds it. For handle 0 the
// position runs on from file to file: with 3 live entries in the first and 5 in the second,
// position 4 becomes index 1 of the second.
DirEntry* entryAt(rfHandle h, uint32_t typeId, int32_t position, rfHandle* holder) {
  if (holder) *holder = 0;
  if (position < 0) return nullptr;
  if (h) {
    TypeRecord* t = nullptr;
    liveCountIn(h, typeId, &t);
    DirEntry* e = t ? dirEntryByIndex(h, typeId, t, uint32_t(position)) : nullptr;
    if (e && holder) *holder = h;
    return e;
  }
  DirEntry* found = nullptr;
  int32_t left = position;
  forOwnerFiles(getCurrentOwner(), [&](rfHandle x) {
    TypeRecord* t = nullptr;
    int32_t n = liveCountIn(x, typeId, &t);
    // left never drops below zero, so a file with n = 0, whose t is null, cannot be chosen here.
    if (left < n) {
      found = dirEntryByIndex(x, typeId, t, uint32_t(left));
      if (found && holder) *holder = x;
      return true;
    }
    left -= n;
    return false;
  });
  return found;
}

// An entry marked deleted leaves its number free for the searches in resourceQuery.
bool usedNumber(rfHandle h, uint32_t typeId, int32_t id) {
  DirEntry* e = dirFindEntry(nullptr, h, typeId, nullptr, id);
  return e && !(e->entryFlags & ENTRY_DELETED);
}

}  // namespace

int32_t fileInfo(void* result, const char* name, int32_t query) {
  if (!result) return RM_ERR_BAD_ARGUMENT;
  // This query only looks among files already open and opens nothing. The zero stored first
  // remains as the result if the name cannot be resolved.
  if (query == FQ_HANDLE) {
    *static_cast<int32_t*>(result) = 0;
    char path[128] = {0};
    int32_t r = findResourceFile(path, name);
    if (r != 0) return r;
    rfHandle h = findOpenFile(path, nullptr);
    *static_cast<int32_t*>(result) = h;
    return h ? 0 : RM_ERR_NOT_OPEN;
  }
  rfHandle h = 0;
  int32_t r = openFile(&h, name, 0);
  if (r != 0) return r;
  // A name-only query knows no room: the title's is 64 bytes, a type list's
  // is the caller's promise.
  r = answerFileQuery(result, query == FQ_TITLE ? 64 : UINT32_MAX, h, query);
  // r already holds the answer, so the file opened for this query is closed whether or not the
  // query succeeded.
  closeFile(h);
  return r;
}

int32_t handleInfo(void* result, uint32_t resultSize, rfHandle h, int32_t query, Owner* owner) {
  if (!result || resultSize == 0) return RM_ERR_BAD_ARGUMENT;
  if (!owner) owner = getCurrentOwner();
  // The two owner queries come before the handle check because they do not use h.
  if (query == FQ_HANDLE) {
    // 0x05 combines 0x01 and 0x04, the ordinary and the priority list.
    listOwnerHandles(static_cast<rfHandle*>(result), int32_t(resultSize / 4), owner, 0x05);
    return 0;
  }
  if (query == FQ_HANDLE_COUNT) {
    if (resultSize < 4) return RM_ERR_BAD_ARGUMENT;
    *static_cast<int32_t*>(result) = countOwnerHandles(owner, 0x05);
    return 0;
  }
  if (checkHandle(h) != 0) return RM_ERR_BAD_HANDLE;
  FileSlot* s = slotOf(h);
  FileRecord* f = s->file;
  int32_t* word = static_cast<int32_t*>(result);
  switch (query) {
    case FQ_PATH: {
      char* out = static_cast<char*>(result);
      size_t n = std::strlen(f->name);
      // A long path is cut to fit: with resultSize 10, nine characters and the terminator are
      // stored. The subtraction cannot wrap because size 0 was refused at the top.
      if (n > resultSize - 1) n = resultSize - 1;
      std::memcpy(out, f->name, n);
      out[n] = 0;
      return 0;
    }
    case FQ_USER_CODE:
    case FQ_VERSION:
      if (resultSize < 4) return RM_ERR_BAD_ARGUMENT;
      return answerFileQuery(result, resultSize, h, query);
    // These answers fit themselves to resultSize, so they skip the four-byte minimum applied
    // below.
    case FQ_TITLE:
    case FQ_TYPE_LIST:
    case FQ_ALL_TYPES:
      return answerFileQuery(result, resultSize, h, query);
    default:
      break;
  }
  if (resultSize < 4) {
    // Separates a known query with too little room from an unknown query. A query added to the
    // switch below belongs in this table as well.
    static const int32_t known[] = {FQ_TYPE_COUNT, FQ_PLATFORM, FQ_DESCRIPTOR, FQ_MODE, FQ_OWNER, FQ_LIVE_TYPES};
    for (int32_t q : known)
      if (q == query) return RM_ERR_BAD_ARGUMENT;
    return RM_ERR_BAD_QUERY;
  }
  switch (query) {
    case FQ_TYPE_COUNT:
    case FQ_LIVE_TYPES:
      return answerFileQuery(result, resultSize, h, query);
    case FQ_PLATFORM:
      *word = f->platformId;
      return 0;
    case FQ_DESCRIPTOR:
      // The answer is a pointer into the file record, not a copy, and may need more than the four
      // bytes checked above.
      if (resultSize < sizeof(void*)) return RM_ERR_BAD_ARGUMENT;
      *static_cast<const void**>(result) = &f->platformDescriptor;
      return 0;
    // Rebuilds a mode word from the slot flags. 0x02 and 0x08 | 0x20 stand for flags that are
    // absent: a writable, searchable slot without write-back or priority gives 0x01 | 0x02 = 0x03.
    case FQ_MODE: {
      int32_t m = 0;
      if (s->slotFlags & SLOT_WRITABLE) m |= 0x01;
      if (s->slotFlags & SLOT_PRIORITY) m |= 0x04;
      if (!(s->slotFlags & SLOT_WRITEBACK)) m |= 0x02;
      if (!(s->slotFlags & SLOT_SEARCHABLE)) m |= 0x08 | 0x20;
      *word = m;
      return 0;
    }
    case FQ_OWNER:
      if (resultSize < sizeof(void*)) return RM_ERR_BAD_ARGUMENT;
      *static_cast<Owner**>(result) = s->owner;
      return 0;
    default:
      return RM_ERR_BAD_QUERY;
  }
}

int32_t resourceQuery(void* result, rfHandle h, uint32_t typeId, int32_t query, const int32_t* argument) {
  // These queries work on the directory of a single file, so handle 0 is refused for them; the
  // others accept 0 as the current owner's files.
  const bool needsHandle = query == RQ_LOWEST_FREE || query == RQ_FREE_ABOVE || query == RQ_FREE_BELOW ||
                           query == RQ_HAS_NUMBER || query == RQ_LOWEST_ID || query == RQ_HIGHEST_ID;
  if (needsHandle ? checkHandle(h) != 0 : (h != 0 && checkHandle(h) != 0)) return RM_ERR_BAD_HANDLE;
  if (!result) return RM_ERR_NO_RESULT;
  int32_t* word = static_cast<int32_t*>(result);
  const bool needsArgument = query == RQ_ID_AT || query == RQ_HANDLE_AT || query == RQ_PATH_AT ||
                             query == RQ_ALIAS_AT || query == RQ_FREE_ABOVE || query == RQ_FREE_BELOW ||
                             query == RQ_HAS_NUMBER;
  if (needsArgument && !argument) return RM_ERR_BAD_ARGUMENT;
  switch (query) {
    case RQ_ID_AT:
    case RQ_HANDLE_AT:
    case RQ_PATH_AT:
    case RQ_ALIAS_AT: {
      rfHandle holder = 0;
      DirEntry* e = entryAt(h, typeId, *argument, &holder);
      // A position without an entry gives a different error for the alias query than for the other
      // three.
      if (!e) return query == RQ_ALIAS_AT ? RM_ERR_NOT_FOUND : RM_ERR_BAD_REQUEST;
      if (query == RQ_ID_AT) *word = e->rscId;
      else if (query == RQ_HANDLE_AT) *word = holder;
      else if (query == RQ_PATH_AT) {
        char* out = static_cast<char*>(result);
        const char* name = fileOf(holder)->name;
        size_t n = std::strlen(name);
        // The path takes up to 128 bytes with its terminator, and the caller must provide that
        // much.
        if (n > 127) n = 127;
        std::memcpy(out, name, n);
        out[n] = 0;
      } else {
        char* out = static_cast<char*>(result);
        const char* text = e->alias ? aliasText(e->alias) : "";
        std::memcpy(out, text, std::strlen(text) + 1);
      }
      return 0;
    }
    case RQ_COUNT:
      *word = countOf(h, typeId);
      return 0;
    case RQ_LOWEST_FREE:
    case RQ_FREE_ABOVE:
    case RQ_FREE_BELOW: {
      // Starting at -1 with step 1 makes 0 the first number tried. The other two searches begin
      // beside the argument and never test the argument itself: with 5, 6 and 7 in use, searching
      // above 5 gives 8.
      int32_t start = query == RQ_LOWEST_FREE ? -1 : *argument;
      int32_t step = query == RQ_FREE_BELOW ? -1 : 1;
      TypeRecord* t = findTypeRecord(h, typeId);
      // Unsigned arithmetic lets the number wrap instead of overflowing a signed value; one below
      // 0 becomes 0xFFFFFFFF, stored as -1.
      uint32_t id = uint32_t(start) + uint32_t(step);
      // A type with no entries has nothing to collide with, so the first candidate is the answer.
      if (t && t->entryCount > 0)
        while (usedNumber(h, typeId, int32_t(id))) id += uint32_t(step);
      *word = int32_t(id);
      return 0;
    }
    case RQ_HAS_NUMBER:
      *word = dirFindEntry(nullptr, h, typeId, nullptr, *argument) ? 1 : 0;
      return 0;
    case RQ_LOWEST_ID:
    case RQ_HIGHEST_ID: {
      TypeRecord* t = findTypeRecord(h, typeId);
      // The extremes come from the two ends of the directory rather than a scan, which relies on
      // entries being ordered by id.
      DirEntry* e = t ? (query == RQ_LOWEST_ID ? dirFirstEntry(h, t) : dirLastEntry(h, t)) : nullptr;
      if (!e) return RM_ERR_NOT_FOUND;
      *word = e->rscId;
      return 0;
    }
    default:
      return RM_ERR_BAD_QUERY;
  }
}

int32_t aliasQuery(void* result, rfHandle h, uint32_t typeId, int32_t query, const int32_t* argument,
                   const char* alias) {
  if (!result) return RM_ERR_NO_RESULT;
  // Without an alias the two supported queries cover all resources of the type, so resourceQuery
  // answers them.
  if (!alias || !*alias) {
    if (query == RQ_ID_AT || query == RQ_COUNT) return resourceQuery(result, h, typeId, query, argument);
    return RM_ERR_BAD_QUERY;
  }
  if (query != RQ_ID_AT && query != RQ_COUNT) return RM_ERR_BAD_QUERY;
  if (h != 0 && checkHandle(h) != 0) return RM_ERR_BAD_HANDLE;
  if (query == RQ_ID_AT && !argument) return RM_ERR_BAD_ARGUMENT;
  int32_t total = countOf(h, typeId);
  int32_t count = 0;
  for (int32_t pos = 0; pos < total; ++pos) {
    DirEntry* e = entryAt(h, typeId, pos, nullptr);
    if (!e || !e->alias || std::strcmp(aliasText(e->alias), alias) != 0) continue;
    // The argument is a zero-based index among the matches, not a directory position: with matches
    // at positions 2, 5 and 9, argument 1 picks position 5. The comparison is case-sensitive.
    if (query == RQ_ID_AT && count == *argument) {
      *static_cast<int32_t*>(result) = e->rscId;
      return 0;
    }
    ++count;
  }
  if (query == RQ_COUNT) {
    *static_cast<int32_t*>(result) = count;
    return 0;
  }
  return RM_ERR_NOT_FOUND;
}

// Gives 1 when the lookup finds no entry and 0 when it finds one; there is no error code, and the
// handle is not checked here.
int32_t isNumberFree(rfHandle h, uint32_t typeId, int32_t rscId) {
  return dirFindEntry(nullptr, h, typeId, nullptr, rscId) ? 0 : 1;
}

// The owner matters only for handle 0. The result stays -1 on failure, but callers should go by
// the return code.
int32_t idByAlias(int32_t* result, rfHandle h, uint32_t typeId, const char* alias, Owner* owner) {
  if (!result) return RM_ERR_BAD_REQUEST;
  *result = -1;
  DirEntry* e = nullptr;
  if (h == 0) dirSearchFiles(&e, typeId, 0, alias, FIND_BY_ALIAS, owner ? owner : getCurrentOwner());
  else e = dirFindEntryEx(nullptr, h, typeId, nullptr, 0, alias, FIND_BY_ALIAS);
  if (!e || (e->entryFlags & ENTRY_DELETED)) return RM_ERR_NOT_FOUND;
  *result = e->rscId;
  return 0;
}

// Bits of lists other than 0x01 and 0x04 are ignored. Cells are counted without checking their
// handles.
int32_t countOwnerHandles(Owner* owner, uint32_t lists) {
  if (!owner) owner = getCurrentOwner();
  int32_t n = 0;
  if (lists & 0x01)
    for (OwnerListCell* c = owner->handles; c; c = c->next) ++n;
  if (lists & 0x04)
    for (OwnerListCell* c = owner->priorityHandles; c; c = c->next) ++n;
  return n;
}

// Ordinary handles come first here, the reverse of the order forOwnerFiles uses. The return value
// is 0 in every case, so the number of handles has to come from countOwnerHandles with the same
// mask.
int32_t listOwnerHandles(rfHandle* array, int32_t maxCount, Owner* owner, uint32_t lists) {
  if (!owner) owner = getCurrentOwner();
  int32_t n = 0;
  if (!array) return 0;
  if (lists & 0x01)
    for (OwnerListCell* c = owner->handles; c && n < maxCount; c = c->next) array[n++] = c->handle;
  if (lists & 0x04)
    for (OwnerListCell* c = owner->priorityHandles; c && n < maxCount; c = c->next) array[n++] = c->handle;
  return 0;
}

int32_t aliasAtPosition(char* buffer, uint32_t bufferSize, uint32_t* lengthOut, rfHandle h, uint32_t typeId,
                        int32_t position) {
  if (lengthOut) *lengthOut = 0;
  if (buffer && bufferSize) buffer[0] = 0;
  if (h != 0 && checkHandle(h) != 0) return RM_ERR_BAD_HANDLE;
  DirEntry* e = entryAt(h, typeId, position, nullptr);
  if (!e) return RM_ERR_NOT_FOUND;
  const char* text = e->alias ? aliasText(e->alias) : "";
  const size_t length = std::strlen(text) + 1;
  // The length includes the terminator and is stored before the buffer is judged, so a caller can
  // learn the size needed from a refused call. "ABC" reports 4 and is refused for a 3-byte buffer;
  // an entry without an alias reports 1.
  if (lengthOut) *lengthOut = uint32_t(length);
  if (!buffer || length > bufferSize) return RM_ERR_BAD_ARGUMENT;
  std::memcpy(buffer, text, length);
  return 0;
}

}  // namespace rm
