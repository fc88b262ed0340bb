// Aliases: the name hash, the alias tree of a type, the two stored forms
// (16 bytes in the id entry, or an "Alia" resource per type), and
// rscSetAlias.
#include "platform/platform.h"
#include "rsc/internal.h"
#include "rsc/strlist/strlist.h"

namespace rm {

namespace {

// Orders alias records by hash, then by serial. Different texts can share a hash, so a match here
// is only a candidate: aliasLookup still compares id and text.
int32_t compareAlias(const void* k, const void* i) {
  const AliasRecord* a = static_cast<const AliasRecord*>(k);
  const AliasRecord* b = static_cast<const AliasRecord*>(i);
  if (a->hash != b->hash) return a->hash < b->hash ? -1 : 1;
  // Serial 0 in the key stands for any serial, which lets a search by name alone reach every
  // record with that hash.
  if (a->serial != 0 && a->serial != b->serial) return a->serial < b->serial ? -1 : 1;
  return 0;
}

}  // namespace

// Doubles the running sum for each character and mixes the XOR of the characters into the top
// byte. For "AB" the sum is 66 + 2 * 65 = 196 and the XOR is 65 ^ 66 = 3, so the result is
// 0x030000C4. The value is stored in files, so the arithmetic must not change.
uint32_t nameHash(const char* s, int32_t fold) {
  uint32_t a = 0, x = 0;
  if (!s) return 0;
  for (; *s; ++s) {
    char ch = *s;
    // Only the ASCII letters A to Z are folded; other bytes are hashed as they stand.
    if (fold && ch >= 'A' && ch <= 'Z') ch = char(ch + 32);
    // Widened as a signed value whether or not plain char is signed on the platform: byte 0xE9
    // always enters as 0xFFFFFFE9.
    uint32_t c = uint32_t(int32_t(static_cast<signed char>(ch)));
    a = c + 2 * a;
    x ^= c;
  }
  return a ^ ((x & 0xFF) << 24);
}

// The 17 is the four fixed 32-bit words plus the terminator of the text. "Foo" with two extra
// words takes 3 + 8 + 17 = 28 bytes.
uint32_t aliasRecordSize(const AliasRecord* r) { return uint32_t(std::strlen(aliasText(r))) + 4 * r->extraCount + 17; }

// The copy is one block that the caller owns. *out is null both when there is no record to copy
// and when memory runs out.
void aliasCopy(AliasRecord** out, const AliasRecord* r) {
  if (!out) return;
  *out = nullptr;
  if (!r) return;
  uint32_t n = aliasRecordSize(r);
  void* p = blockAlloc(n, TAG_RMAN);
  if (p) std::memcpy(p, r, n);
  *out = static_cast<AliasRecord*>(p);
}

// Adds one record to a type's alias tree. The caller must set TYPE_HAS_ALIASES after the first
// success and pass it as treeIsSetUp from then on; passing 0 again would initialise the tree anew
// and lose its records.
int32_t aliasInsert(OrderedTree* tree, int32_t treeIsSetUp, const char* string, uint32_t hash, int32_t rscId,
                    uint32_t serial, const uint32_t* extra, uint32_t extraCount) {
  if (!tree || !string) return RM_ERR_BAD_ARGUMENT;
  if (!treeIsSetUp) treeInit(tree, TREE_CUSTOM | TREE_DUPLICATES, compareAlias, TAG_RMAN);
  size_t len = std::strlen(string);
  // Computed in 64 bits, so that a huge extraCount cannot wrap to a small size and pass the check
  // below.
  uint64_t size = len + 4ull * extraCount + 17;
  if (size > 0xFFFF) return RM_ERR_BAD_ARGUMENT;  // tree copies keep 16 bits of size
  AliasRecord* tmp = static_cast<AliasRecord*>(blockAlloc(uint32_t(size), TAG_RMAN));
  if (!tmp) return RM_ERR_INSUFFICIENT_MEMORY;
  tmp->hash = hash;
  tmp->serial = serial;
  tmp->rscId = rscId;
  tmp->extraCount = extraCount;
  // extraCount has to be set before this point, because the text follows the extra words and its
  // position depends on their number.
  if (extraCount) std::memcpy(aliasExtra(tmp), extra, 4 * extraCount);
  std::memcpy(aliasText(tmp), string, len + 1);
  // The tree takes duplicates: only memory can refuse the record.
  const int32_t r = treeInsert(tree, tmp, uint32_t(size));
  // The tree holds its own copy, so a caller that needs the record's address has to look it up
  // afterwards, as aliasAttachNew does.
  blockFree(tmp, 1);
  return r == 0 ? 0 : RM_ERR_INSUFFICIENT_MEMORY;
}

// Succeeds only when exactly one record fits the key and the optional id and text filters. None
// gives RM_ERR_NOT_FOUND and several give RM_ERR_AMBIGUOUS, with both outputs left null in either
// case.
int32_t aliasLookup(AliasRecord** recordOut, const char** stringOut, OrderedTree* tree, const AliasRecord* key,
                    const int32_t* rscIdFilter, const char* stringFilter) {
  if (recordOut) *recordOut = nullptr;
  if (stringOut) *stringOut = nullptr;
  if (!tree || !key || !tree->compare) return RM_ERR_NOT_FOUND;
  struct Arg {
    const int32_t* id;
    const char* text;
    AliasRecord* found;
    int32_t matches;
  } a{rscIdFilter, stringFilter, nullptr, 0};
  // The walk visits the records that compareAlias finds equal to the key; the callback returns 0
  // to go on and 1 to stop.
  treeWalkMatching(
      tree, key,
      [](void* item, void* arg, TreeWalkPosition*) -> int32_t {
        Arg* a = static_cast<Arg*>(arg);
        AliasRecord* r = static_cast<AliasRecord*>(item);
        if (a->id && r->rscId != *a->id) return 0;
        if (a->text && std::strcmp(aliasText(r), a->text) != 0) return 0;
        if (++a->matches == 1) {
          a->found = r;
          return 0;
        }
        // A second match already settles that the result is ambiguous, so the rest need not be
        // visited.
        return 1;
      },
      &a);
  if (a.matches == 0) return RM_ERR_NOT_FOUND;
  if (a.matches > 1) return RM_ERR_AMBIGUOUS;
  if (recordOut) *recordOut = a.found;
  // Without a filter the string points into the tree's record and lives only as long as that
  // record does.
  if (stringOut) *stringOut = stringFilter ? stringFilter : aliasText(a.found);
  return 0;
}

// Points a freshly read entry at its record in the type's alias tree, which must therefore be
// filled before segments are loaded. If no single record fits, the entry simply has no alias.
void aliasAttachLoaded(DirEntry* entry, const uint8_t* idEntry, rfHandle h, TypeRecord* type) {
  entry->alias = nullptr;
  if (!(type->flags & TYPE_HAS_ALIASES)) return;
  FileRecord* f = fileOf(h);
  if (!f) return;
  AliasRecord key{};
  char name[17];
  const char* filter = nullptr;
  if (f->fileFlags & FILE_ALIAS_RESOURCES) {
    // In this form the alias bytes hold hash, serial and text length, as encodeEntry writes them;
    // length 0 means no alias.
    if (getLE32(idEntry + 24) == 0) return;
    key.hash = getLE32(idEntry + 16);
    key.serial = getLE32(idEntry + 20);
  } else {
    if (idEntry[16] == 0) return;
    // A name of 16 characters fills the field without a terminator, so one is added in the copy.
    std::memcpy(name, idEntry + 16, 16);
    name[16] = 0;
    filter = name;
    // The serial stays 0, since this form stores none, and the name itself is the filter that
    // separates equal hashes.
    key.hash = nameHash(name, 0);
  }
  int32_t id = entry->rscId;
  AliasRecord* rec = nullptr;
  if (aliasLookup(&rec, nullptr, &type->aliases, &key, &id, filter) == 0) {
    entry->alias = rec;
    return;
  }
  // An entry written back in this session holds only the first 16 bytes of
  // a longer alias given since the open, whose record keeps the whole text
  // (and its hash): that record is the entry's when it is the only one.
  if (filter && std::strlen(filter) == 16) {
    struct Arg {
      const char* name;
      int32_t id;
      AliasRecord* found;
      int32_t matches;
    } a{filter, id, nullptr, 0};
    // The hash of the whole text differs from that of its first 16 bytes, so the ordered lookup
    // cannot help and the full tree is searched.
    treeWalk(
        &type->aliases, 0,
        [](void* item, void* arg, TreeWalkPosition*) -> int32_t {
          Arg* a = static_cast<Arg*>(arg);
          AliasRecord* r = static_cast<AliasRecord*>(item);
          const char* text = aliasText(r);
          if (r->rscId != a->id || std::strlen(text) <= 16 || std::memcmp(text, a->name, 16) != 0) return 0;
          a->found = r;
          return ++a->matches > 1 ? 1 : 0;
        },
        &a);
    if (a.matches == 1) entry->alias = a.found;
  }
}

// Gives an entry a new alias under the type's next serial and marks the type's aliases for
// writing. With h 0 there is no file to mark, so only the type's own flags change.
void aliasAttachNew(rfHandle h, DirEntry* entry, TypeRecord* type, int32_t id, const char* alias) {
  if (h) dirMarkFileModified(h);
  AliasRecord key{nameHash(alias, 0), type->nextAliasSerial, id, 0};
  type->nextAliasSerial++;
  if (aliasInsert(&type->aliases, (type->flags & TYPE_HAS_ALIASES) != 0, alias, key.hash, id, key.serial, nullptr, 0) ==
      0)
    type->flags |= TYPE_HAS_ALIASES;
  // The fresh serial in the key singles out the copy just inserted, even when other records have
  // the same hash.
  AliasRecord* rec = nullptr;
  aliasLookup(&rec, nullptr, &type->aliases, &key, &id, alias);
  entry->alias = rec;
  type->flags |= TYPE_ALIASES_MODIFIED | TYPE_HAS_ALIASES;
  if (h) dirMarkTypeModified(h, type);
  else type->flags |= TYPE_MODIFIED;
}

void aliasRemove(TypeRecord* type, rfHandle h, uint32_t typeId, AliasRecord* record) {
  if (!type) type = findTypeRecord(h, typeId);
  if (!type || !record || !(type->flags & TYPE_HAS_ALIASES)) return;
  // The key only leads to the records with this hash; the record pointer decides which one goes.
  AliasRecord key{record->hash, 0, 0, 0};
  treeRemoveExact(&type->aliases, &key, record);
}

// Reads a type's "Alia" resource into its alias tree. A missing resource is no error: the type
// just has no stored aliases.
int32_t aliasLoadType(TypeRecord* type, rfHandle h) {
  const uint32_t typeId = type->typeId;
  if (tracing(7)) debugPrint("Processing aliases for typeid 0x%08X...\n", typeId);
  // Counting starts at 1 because serial 0 in a key means any serial.
  type->nextAliasSerial = 1;
  void* data = load(h, TYPE_ALIAS, int32_t(typeId));
  if (!data) return 0;
  uint32_t size = loadedRecordOf(data)->dataSize;
  struct Arg {
    rfHandle h;
    uint32_t typeId;
    int32_t status;
  } a{h, typeId, 0};
  int32_t r = strListImageForEach(
      data, size,
      [](const char* text, const int32_t* info, int32_t n, void* extra) -> int32_t {
        Arg* a = static_cast<Arg*>(extra);
        // Records too short for the four standard words, or whose extra count
        // runs past their info words, are damage.
        if (n < 4 || !text) return RM_ERR_FILE;
        // A negative count turns into a very large unsigned value and so fails the bounds check
        // below.
        uint32_t extraCount = uint32_t(info[3]);
        if (extraCount > uint32_t(n - 4)) return RM_ERR_FILE;
        // Found by id for each record instead of through a pointer kept across the load above.
        TypeRecord* t = findTypeRecord(a->h, a->typeId);
        if (!t) return RM_ERR_NO_TYPE;
        if (tracing(7)) debugPrint("RSCID = 0x%08X, alias = (%s)\n", uint32_t(info[2]), text);
        uint32_t serial = uint32_t(info[1]);
        // Keeps the next serial above those already stored: after a 7 it becomes 8. UINT32_MAX is
        // passed over because adding 1 would wrap to 0.
        if (serial >= t->nextAliasSerial && serial != UINT32_MAX) t->nextAliasSerial = serial + 1;
        int32_t s = aliasInsert(&t->aliases, (t->flags & TYPE_HAS_ALIASES) != 0, text, uint32_t(info[0]), info[2],
                                serial, reinterpret_cast<const uint32_t*>(info + 4), extraCount);
        if (s != 0) return s;
        t->flags |= TYPE_HAS_ALIASES;
        return 0;
      },
      &a);
  rm::free(data);
  return r;
}

int32_t aliasWriteResource(rfHandle h, uint32_t typeId, OrderedTree* tree) {
  rscDelete(h, TYPE_ALIAS, int32_t(typeId), nullptr);
  GrowBuffer buf;
  uint8_t header[8] = {};
  // Reserves room for the two header words, which are filled in once the records have been
  // counted.
  if (appendToBuffer(&buf, header, 8, 10000) != 0) return RM_ERR_INSUFFICIENT_MEMORY;
  struct Arg {
    GrowBuffer* buf;
    uint32_t count;
    int32_t status;
  } a{&buf, 0, 0};
  TypeRecord* type = findTypeRecord(h, typeId);
  if (type && (type->flags & TYPE_HAS_ALIASES) && tree) {
    treeWalk(
        tree, 0,
        [](void* item, void* arg, TreeWalkPosition*) -> int32_t {
          Arg* a = static_cast<Arg*>(arg);
          AliasRecord* r = static_cast<AliasRecord*>(item);
          const char* text = aliasText(r);
          uint32_t len = uint32_t(std::strlen(text)) + 1;
          uint32_t n = 4 + r->extraCount;
          // A record is the count of info words, the words themselves, the text length with its
          // terminator, and the text padded to four bytes. "Door" with one extra word has n = 5
          // and len = 5, giving 4 + 20 + 4 + 8 = 36 bytes.
          uint32_t size = 4 + 4 * n + 4 + ((len + 3) & ~3u);
          // Zeroed memory keeps stray bytes out of the padding that goes to the file.
          uint8_t* rec = static_cast<uint8_t*>(blockAllocZero(size, TAG_RMAN));
          if (!rec) return a->status = RM_ERR_INSUFFICIENT_MEMORY;
          putLE32(rec, n);
          putLE32(rec + 4, r->hash);
          putLE32(rec + 8, r->serial);
          putLE32(rec + 12, uint32_t(r->rscId));
          putLE32(rec + 16, r->extraCount);
          for (uint32_t k = 0; k < r->extraCount; ++k) putLE32(rec + 20 + 4 * k, aliasExtra(r)[k]);
          putLE32(rec + 4 + 4 * n, len);
          std::memcpy(rec + 8 + 4 * n, text, len);
          a->status = appendToBuffer(a->buf, rec, size, 10000);
          blockFree(rec, 1);
          if (a->status) return a->status;
          a->count++;
          return 0;
        },
        &a);
  }
  if (a.status != 0 || !buf.data) {
    freeBuffer(&buf);
    return RM_ERR_INSUFFICIENT_MEMORY;
  }
  // Written through buf.data as it is now, since the appends may have moved the block.
  putLE32(buf.data, 4);
  putLE32(buf.data + 4, a.count);
  int32_t r = rscAdd(h, TYPE_ALIAS, int32_t(typeId), buf.data, buf.used, nullptr);
  freeBuffer(&buf);
  return r;
}

// If *buffer is null a block is allocated and passes to the caller; otherwise the caller's buffer
// must have room for the whole text and its terminator. An entry without an alias sets *buffer to
// null.
void aliasGetString(char** buffer, DirEntry* entry, rfHandle h, uint32_t typeId, int32_t id) {
  if (!buffer) return;
  if (!entry) entry = dirFindEntry(nullptr, h, typeId, nullptr, id);
  if (!entry || !entry->alias) {
    *buffer = nullptr;
    return;
  }
  const char* text = aliasText(entry->alias);
  size_t n = std::strlen(text) + 1;
  if (!*buffer) *buffer = static_cast<char*>(blockAlloc(uint32_t(n), TAG_RMAN));
  if (*buffer) std::memcpy(*buffer, text, n);
}

const char* aliasStringByKey(rfHandle h, uint32_t typeId, int32_t rscId, const AliasRecord* key) {
  if (h == 0) return nullptr;
  TypeRecord* type = findTypeRecord(h, typeId);
  if (!type || !(type->flags & TYPE_HAS_ALIASES)) return nullptr;
  AliasRecord* rec = nullptr;
  if (aliasLookup(&rec, nullptr, &type->aliases, key, &rscId, nullptr) != 0) return nullptr;
  return aliasText(rec);
}

// Takes over a record with its own hash, serial and extra words, where aliasAttachNew would assign
// a new serial. The entry for id must exist already.
int32_t aliasImport(rfHandle h, uint32_t typeId, int32_t id, const AliasRecord* record) {
  if (!record) return RM_ERR_BAD_ARGUMENT;
  TypeRecord* type = findTypeRecord(h, typeId);
  if (!type) return RM_ERR_NO_TYPE;
  DirSegment* seg = nullptr;
  DirEntry* entry = dirFindEntry(&seg, h, typeId, type, id);
  if (!entry) return RM_ERR_NOT_FOUND;
  const char* text = aliasText(record);
  int32_t r = aliasInsert(&type->aliases, (type->flags & TYPE_HAS_ALIASES) != 0, text, record->hash, record->rscId,
                          record->serial, aliasExtra(record), record->extraCount);
  if (r != 0) return r;
  type->flags |= TYPE_HAS_ALIASES;
  AliasRecord key{record->hash, record->serial, 0, 0};
  int32_t rid = record->rscId;
  AliasRecord* rec = nullptr;
  aliasLookup(&rec, nullptr, &type->aliases, &key, &rid, text);
  entry->alias = rec;
  return 0;
}

int32_t rscSetAlias(rfHandle h, uint32_t typeId, int32_t id, const char* alias) {
  FileSlot* slot = slotOf(h);
  if (!slot) return RM_ERR_BAD_HANDLE;
  if (!(slot->slotFlags & SLOT_WRITABLE)) return RM_ERR_READ_ONLY;
  if (!alias) return RM_ERR_NO_ALIAS;
  // A loaded resource is registered under its alias; changing it underneath
  // would corrupt that registry.
  if (findLoadedResource(h, typeId, id)) return RM_ERR_IN_USE;
  TypeRecord* type = findTypeRecord(h, typeId);
  if (*alias && type && (type->flags & TYPE_HAS_ALIASES)) {
    AliasRecord key{nameHash(alias, 0), 0, 0, 0};
    int32_t s = aliasLookup(nullptr, nullptr, &type->aliases, &key, nullptr, alias);
    // An ambiguous result means that several records have this name, so it is just as taken.
    // Setting an entry's present alias again also ends here.
    if (s == 0 || s == RM_ERR_AMBIGUOUS) return RM_ERR_EXISTS;
  }
  DirSegment* seg = nullptr;
  DirEntry* entry = type ? dirFindEntry(&seg, h, typeId, type, id) : nullptr;
  if (!entry) return RM_ERR_NOT_FOUND;
  // The entry moves within its tree when its alias changes, so it is taken
  // out and put back around the change.
  DirEntry probe{};
  probe.rscId = id;
  bool owned = dirEntryIsOwned(seg, entry);
  // Taken before the removal, because an owned entry is the tree's own memory and goes with it. An
  // entry from the segment's array survives removal and is changed in place.
  DirEntry copy = *entry;
  // The probe has no alias, so compareEntry matches on the id alone and the entry pointer picks
  // the right one among duplicates.
  treeRemoveExact(&seg->entries, &probe, entry);
  if (owned) stats().entryBytes -= int32_t(sizeof(DirEntry));
  DirEntry* target = owned ? &copy : entry;
  if (copy.alias) {
    aliasRemove(type, h, typeId, copy.alias);
    type->flags |= TYPE_ALIASES_MODIFIED;
  }
  target->alias = nullptr;
  aliasAttachNew(h, target, type, id, alias);
  dirMarkFileModified(h);
  // A size makes the tree store a copy of the local entry; size 0 makes it store the pointer into
  // the segment's array.
  int32_t r = treeInsert(&seg->entries, target, owned ? uint32_t(sizeof(DirEntry)) : 0);
  if (owned && r == 0) stats().entryBytes += int32_t(sizeof(DirEntry));
  // An unpinned segment could be evicted from the cache, and the new alias would be lost with it.
  dirPinSegment(seg);
  if (r != 0) return RM_ERR_INSUFFICIENT_MEMORY;
  if (slot->slotFlags & SLOT_FLUSH_EACH) dirFlush(h);
  return 0;
}

int32_t rscSetAliasFwd(rfHandle h, uint32_t typeId, int32_t id, const char* alias) {
  return rscSetAlias(h, typeId, id, alias);
}

}  // namespace rm
