// NDX index file: header, page cache loaded on demand (each page validated
// when first reached), search, cursor, insertion by one B-tree descent,
// bottom-up build, page writing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "xbase/xbase.h"

namespace xb::detail {

inline constexpr int kPageSize = 512;
inline constexpr size_t kCacheLineBytes = 64;

// A hint that the line at p is read soon; no effect where the compiler has
// no such hint.
inline void prefetchLine(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(p);
#else
  (void)p;
#endif
}

struct NdxHeader {
  uint32_t root = 1;
  uint32_t totalPages = 2;
  int keyLength = 0;
  int maxKeys = 0;
  int keyType = 0;     // 0 character, 1 numeric/date
  int recordSize = 0;  // keyRecordSize
  bool unique = false;
  std::string expression;  // trailing blanks removed
};

// Entry stride for a key length: keyLength + 8 rounded up to 4.
inline int ndxRecordSize(int keyLength) { return (keyLength + 8 + 3) / 4 * 4; }
// Keys per page we write.  Below the format's (512 - 8) / rec where that
// differs, so that libxbase64's amd64 build (which derives its page size from
// this number) still reads the files; a smaller count is valid dBASE.
inline int ndxMaxKeys(int keyLength) { return (kPageSize - 16) / ndxRecordSize(keyLength); }

// Parses page 0.  kOk or kErrDamaged (why set).
int parseNdxHeader(const uint8_t* page0, int64_t fileSize, NdxHeader& h, std::string* why);
// Page 0 bytes for a header.
void buildNdxHeader(const NdxHeader& h, uint8_t* page0);

// Limits of a page in memory: a page holds at most (512 - 8) / 12 = 42
// keys, one more while it is being split; (keys + 1) * keyLength stays
// below 504 + 100 bytes.
inline constexpr int kMaxEntries = 44;
inline constexpr int kKeyBytes = 640;

// A page decoded once, kept in one block.  An interior page remembers the
// children it has reached, so that a descent through the cache costs no
// lookup by page number.
//
// For the searches, character keys are also kept in a short form: the
// prefix all keys of the page share (its length `common`), and the eight
// bytes after it as a big-endian number each.  A search compares those
// numbers, which lie in one or two cache lines, and the keys themselves
// only when the numbers are equal.
// The shared prefix is kept in the page up to this length: enough for every
// key of the column table's tags (CREATOR+TABLE+COLUMN is the longest), so
// that a leaf whose keys are all one key (a table's columns under
// CREATOR+TABLE) still needs no copy of them.
inline constexpr int kLeadBytes = 48;
// A search counts the smaller short keys of a page this many at a time, in
// whole groups: no branch on where the page's keys end.
inline constexpr int kShortKeyGroup = 4;
//
// A page's arrays are as long as its index's pages need (the entries a page
// can hold, one more while it splits), in one block after the page itself.
struct Page {
  // What a search reads first comes first: a page starts on a cache line.
  bool leaf = true;
  bool dirty = false;
  // Past the short form every key ends alike (trailing blanks, mostly): one
  // comparison with the searched key then stands for all of them.
  bool sameTail = false;
  // ... and that tail is blanks: a search then compares against blanks, and
  // reads no key of the page.
  bool blankTail = false;
  // Pages are decoded with their neighbours in the file; one not yet reached
  // through the tree is checked against the entries above it when it is.
  bool reached = true;
  int n = 0;       // keys
  int height = 0;  // levels above the leaves (leaf 0)
  int common = 0;  // length of the prefix every key shares; -1 unused
  // The short keys lie together, so that a search of a page reads as few
  // lines as it can; the references follow, where the one found is read.
  // Past the n-th the short keys hold the largest value up to a whole group
  // (kShortKeyGroup), which no search counts as smaller.
  uint64_t* shortKey = nullptr;  // key bytes common .. common + 7 of each key
  uint32_t* ref = nullptr;       // leaf: record number of key i; interior: child i (n + 1)
  Page** down = nullptr;         // interior: child i once read, else null
  // n * keyLength bytes.  A leaf read from the file whose keys are all the
  // shared prefix, the short form and blanks holds none (null): its short
  // forms give every key, and such a leaf takes less than half the memory.
  // Ndx::holdKeys writes them out where bytes are needed.  Such a leaf has
  // no room for children either (down is null).
  uint8_t* keys = nullptr;
  uint8_t lead[kLeadBytes];  // the first bytes of key 0 (the shared prefix)
};

// One level of a cursor's path: the page and the entry (or child) in it.
struct Step {
  Page* page;
  uint32_t no;
  int idx;
};

struct Cursor {
  std::vector<Step> path;  // from the root down
  bool valid = false;
};

// The keys a page's keys must lie between, from the entries above it that
// lead to it (null: no bound on that side).  Key i of an interior page is
// the largest key of child i's subtree, so child i holds keys from key
// i - 1 (a run of equal keys may span pages) up to key i.
struct Bounds {
  const uint8_t* lo = nullptr;
  const uint8_t* hi = nullptr;
};

// The pages in memory, by page number: as many as were read or made, never
// a slot for every page of the file.
class PageStore {
 public:
  // How a block of memory goes back: large ones to the platform.
  struct BlockFree {
    bool large = false;
    void operator()(uint8_t* p) const;
  };
  // The room of the pages it makes: `entries` entries and child pointers,
  // `keyBytes` of keys.  Drops every page.
  void configure(size_t entries, size_t keyBytes);
  Page* find(uint32_t no) const;
  // The lines of a page a use will read, asked for before it reads any:
  // a walk down the tree then waits for each page once, not for its lines
  // one after another.  A search of a leaf reads the page and its entries,
  // one of an interior page its child pointers too, and a page's first
  // check its keys as well.
  enum class Use { SearchLeaf, SearchInterior, Check };
  void prefetch(const Page* p, Use use) const {
    prefetchBytes(p, use == Use::SearchLeaf ? leafBytes_ : searchBytes_);
    // The keys, where the page holds them, once the lines above are asked
    // for: where they lie is read from the page itself.
    if (use == Use::Check && p->keys) prefetchBytes(p->keys, keyBytes_);
  }
  Page* add(uint32_t no);  // a new blank page under that number
  // The blank page add() gives next, under no number yet: a page read from
  // the file is decoded and checked in it, and kept (keepSpare) if it
  // passes: with room for its keys, or without if keys was set to null (a
  // leaf its short forms give whole).  Valid until the next add, spare,
  // keepSpare or keyRoom.
  Page* spare();
  void keepSpare(uint32_t no);
  // Room for the keys of a page kept without them (Ndx::holdKeys); it lasts
  // as long as the store's pages.
  uint8_t* keyRoom();
  void clear();
  template <typename F>
  void forEach(F f) const {
    for (const Slot& s : slots_)
      for (uint32_t i = 0; s.group && i < kGroupPages; ++i)
        if (s.page[i]) f((s.group - 1) * kGroupPages + i, s.page[i]);
  }

 private:
  static void prefetchBytes(const void* at, size_t bytes) {
    for (size_t i = 0; i < bytes; i += kCacheLineBytes) prefetchLine(static_cast<const uint8_t*>(at) + i);
  }
  // Pages by number in groups of neighbours, a slot a group (open
  // addressing): pages read together are found, or missed, in one probe.
  static constexpr uint32_t kGroupPages = 32;
  struct Slot {
    uint32_t group = 0;            // page number / kGroupPages + 1; 0: empty
    Page* page[kGroupPages] = {};  // page 0 is the header, never a tree page
  };
  size_t home(uint32_t group) const { return (static_cast<size_t>(group) * 0x9E3779B1u) & (slots_.size() - 1); }
  const Slot* slotOf(uint32_t no) const;
  void grow();
  std::vector<Slot> slots_;
  size_t groups_ = 0, count_ = 0;
  // Pages are made in blocks: fewer allocations, and neighbours in memory.
  // Once a store holds many pages its blocks are large ones (see
  // plat::allocateLarge): seeks at random then fault and miss less, while a
  // store of a few pages stays small.
  std::vector<std::unique_ptr<uint8_t[], BlockFree>> blocks_;
  uint8_t* firstPage_ = nullptr;  // in the newest block, on a cache line
  size_t usedInBlock_ = 0, blockBytes_ = 0;
  void takeRoom(size_t bytes);  // a new block unless the newest has `bytes` left
  size_t entries_ = kMaxEntries, keyBytes_ = kKeyBytes;
  // A page's room with its keys, without them, and the room of keys alone:
  // each a whole number of cache lines, so that every page starts on one.
  size_t stride_ = 0, keylessStride_ = 0, keyStride_ = 0;
  size_t leafBytes_ = 0, searchBytes_ = 0;          // what a search of a leaf, of an interior page reads
  size_t shortKeyAt_ = 0, refAt_ = 0, downAt_ = 0;  // where a page's arrays start in its room
};

class Ndx {
 public:
  NdxHeader h;

  // Opens an index file against a data file of `recordCount` records: reads
  // and validates the header and the leftmost path from the root (which
  // fixes the depth), and keeps `s` to read further pages when first
  // reached.  Every page is checked when first reached: its keys in order and
  // within the bounds of the entries that lead to it, keys in every page
  // but the root, record numbers within the table.  An index without keys
  // for a table with rows is damaged too (NDX files keep every row).
  // kOk or kErrDamaged / kErrRead.
  int open(plat::Stream* s, uint32_t recordCount, std::string* why);
  // open() plus a walk of the whole tree (the checker): every page reached
  // once, all leaves at one depth.  Leaves every page in the cache.
  int load(plat::Stream* s, uint32_t recordCount, std::string* why);
  // Empty index in memory (root leaf page 1).
  void initEmpty(const NdxHeader& header);

  // A page that failed to read or validate makes the index damaged for good:
  // every later operation fails.  0, kErrDamaged or kErrRead.
  int error() const { return error_; }
  const std::string& errorText() const { return errorText_; }
  // Damage seen from outside (a row that does not give its key).
  void markDamaged(const std::string& why) const { fail(kErrDamaged, why); }

  int compare(const uint8_t* a, const uint8_t* b) const;  // full keys
  // Compare over the first n bytes (character keys).
  int comparePrefix(const uint8_t* a, const uint8_t* b, int n) const;

  // Positions `c` on the first entry whose key (over n bytes for
  // character keys; numeric keys compare whole) is >= key.  False when none
  // or on damage (see error()); the cursor is then invalid.  *order, when
  // asked for, is how the entry found compares with key (0: equal).
  bool seekFirst(const uint8_t* key, int n, Cursor& c, int* order = nullptr) const;
  // Positions on the first entry >= (key, rec).
  bool locate(const uint8_t* key, uint32_t rec, Cursor& c) const;
  bool first(Cursor& c) const;
  bool last(Cursor& c) const;
  bool next(Cursor& c) const;
  bool prev(Cursor& c) const;
  // The key at the cursor, in its page (whose keys are written out first
  // if the page held none).
  const uint8_t* keyAt(const Cursor& c) const;
  uint32_t recAt(const Cursor& c) const;
  // The key at the cursor copied to `out` (keyLength bytes), and compared
  // over n bytes as comparePrefix does: from the page's short forms where
  // they tell it all (a blank tail), so that the key bytes stay unread.
  void copyKeyAt(const Cursor& c, uint8_t* out) const;
  int comparePrefixAt(const Cursor& c, const uint8_t* key, int n) const;

  // Reads every page an insert of `key` will touch, so that the insert
  // itself cannot meet damage.  False on damage.
  bool prepareInsert(const uint8_t* key) const;
  // Inserts (key, rec) after every equal key.  Unique indexes skip a key that
  // exists already.  False (nothing changed) on damage.
  bool insert(const uint8_t* key, uint32_t rec);
  bool contains(const uint8_t* key) const;
  // Takes the entry (key, rec) out of the tree: a page left without keys
  // goes, an interior page left with one child takes a sibling's or joins
  // it, and the keys above follow every largest key that changed.  The
  // pages that leave the tree are remembered (freedPages).  False, nothing
  // changed, when the entry is not there or on damage.
  bool remove(const uint8_t* key, uint32_t rec);
  const std::vector<uint32_t>& freedPages() const { return freed_; }

  // A pack's copy of the index, made in one pass over the file in page
  // order: every page as it is in memory or on disk, pages that left the
  // tree emptied, and in every leaf the record number r of a row that stays
  // replaced by newRecord(r).  Each entry written adds mix(key, record) to
  // *sum and one to *entries; damage read on the way fails it (why).
  bool copyRenumbered(plat::Stream* out, uint32_t (*newRecord)(const void*, uint32_t), const void* context,
                      uint64_t (*mix)(const uint8_t*, int, uint32_t), uint64_t* sum, uint64_t* entries,
                      std::string* why) const;

  // Every interior key equals the largest key of its child's subtree (the
  // checker's rule; a loaded tree).  False with *why at the first that does not.
  bool separatorsExact(std::string* why) const;

  // Replaces the tree with one built bottom-up from entries sorted by (key, rec).
  void build(const std::vector<uint8_t>& keys, const std::vector<uint32_t>& recs);

  std::vector<uint8_t> encodePage(uint32_t no) const;
  int depth() const { return depth_; }
  uint32_t pageCount() const { return h.totalPages; }
  // Whether page `no` was reached through the tree (for a loaded index,
  // whether it is a page of the tree).
  bool hasPage(uint32_t no) const { return reachedPage(no) != nullptr; }
  // Changed and new pages, ascending.
  std::vector<uint32_t> dirtyPages() const;
  bool hasChanges() const { return headerDirty || changed_; }
  // The changes are in the file now, which holds `recordCount` records.
  void committed(uint32_t recordCount);
  // Pages not in the cache are read from `s` from now on (the same index
  // under another stream, after a commit moved it).
  void setSource(plat::Stream* s) { src_ = s; }
  bool headerDirty = false;
  uint32_t committedPages = 0;  // pages in the file at the last commit
  int capacity() const { return capacity_; }

 private:
  // A page of the tree reached at `level` (root 1) between `b`, read and
  // validated on first use; nullptr on damage.
  Page* fetch(uint32_t no, int level, Bounds b) const;
  // Child i of interior page p (at `level` - 1), through p's memory of it.
  Page* child(Page* p, int i, int level, Bounds b) const;
  // The one walk from a page to a leaf.  From p (page `no` at `level`
  // between b), pick(page, no, level, bounds) names at each page the child
  // to follow, or at the leaf its entry; a negative pick stops the walk.
  // The leaf reached, or nullptr when stopped or on damage.
  template <typename Pick>
  Page* descend(Page* p, uint32_t no, int level, Bounds b, Pick pick) const;
  template <typename Pick>
  Page* descendFromRoot(Pick pick) const;
  // The leftmost leaf below child i of p (p at `level` between b).
  const Page* firstLeafOf(Page* p, int i, int level, Bounds b) const;
  // The pages of a read: page `no`, reached at `level` between b, and its
  // neighbours in the file.  Page `no`, or nullptr on damage.
  Page* readPage(uint32_t no, int level, Bounds b) const;
  uint32_t readWindow() const;  // pages the next read brings, aligned to their number
  mutable uint32_t reads_ = 0;  // reads since open
  // A neighbour read with a page: kept, to be checked when reached, if its
  // bytes can be a page of this index at all.
  void keepNeighbour(const uint8_t* bytes, uint32_t no) const;
  // A page kept unreached, now reached at `level` between b.
  bool reach(Page& pg, uint32_t no, int level, Bounds b) const;
  Page* reachedPage(uint32_t no) const;
  // Why the bytes p of a page reached at `level` (0: not known) cannot be
  // a page of this index (decoded into pg as far as they go); nullptr if
  // they can.
  const char* decode(const uint8_t* p, int level, Page& pg) const;
  const char* levelFault(const Page& pg, int level) const;
  // Whether n keys, `stride` bytes apart, are in order.
  bool inOrder(const uint8_t* keys, size_t stride, int n) const;
  // Why a decoded page cannot stand where it was reached; nullptr if it can.
  const char* placeFault(const Page& pg, uint32_t no, Bounds b) const;
  // A page just read from the bytes `raw` and shortened holds its keys
  // unless it is a leaf its short forms give whole.
  void keepKeys(Page& pg, const uint8_t* raw) const;
  // Key i of a page against key over n bytes, as comparePrefix orders them:
  // from the short form where that gives the whole key, so that the key
  // bytes stay unread.
  int compareKeyOf(const Page& p, int i, const uint8_t* key, int n) const;
  // Key i of a page its short forms give whole (keyFromShortForm) against
  // key over n bytes, as comparePrefix orders them, without making key i.
  int compareShortForm(const Page& p, int i, const uint8_t* key, int n) const;
  // Key i of a page as its prefix, short form and blanks make it.
  void shortFormKey(const Page& p, int i, uint8_t* out) const;
  // A page's keys, written out first if it held none (before a change, or
  // for a pointer into them).
  uint8_t* holdKeys(Page& p) const;
  // Key i of a page: in the page, or made in `scratch` (kKeyBytes).
  const uint8_t* keyOf(const Page& p, int i, uint8_t* scratch) const;
  // Makes the short forms of a page's keys (after it was read or changed).
  void shorten(Page& p) const;
  // ... from its n keys `stride` bytes apart at `keys` (a page as read).
  void shorten(Page& p, const uint8_t* keys, size_t stride) const;
  // The first entry of p whose key is >= key over its first n bytes
  // (character keys; numeric keys compare whole), or with `after` the
  // first whose whole key is > key.
  int lowerBound(const Page& p, const uint8_t* key, int n) const;
  int lowerBoundAny(const Page& p, const uint8_t* key, int n) const;  // any page, any key
  // Past lo, the entries whose short forms (under mask) equal `wanted` and
  // whose bytes from tailAt on are smaller than key's (rest bytes).
  int pastSmallerTails(const Page& p, int lo, uint64_t mask, uint64_t wanted, const uint8_t* key, int tailAt,
                       int rest) const;
  int upperBound(const Page& p, const uint8_t* key) const;
  Bounds childBounds(const Page& p, int i, Bounds parent) const;
  Bounds pathBounds(const Cursor& c) const;  // of the child the path's end points at
  const uint8_t* largestKey(Page* p, std::string* why, bool* ok) const;
  bool fail(int code, const std::string& text) const;
  Page* newPage(bool leaf, int height, uint32_t* no);
  // A leaf one entry over full (the end of an insert's path) gives its
  // first entry to its left neighbour, or its last to its right one, when
  // that neighbour is in memory and has room; false when neither is.
  // Inserts at random then leave leaves nearly full where splits alone
  // leave them about 70 % full: a smaller index, fewer pages a seek reads.
  // A neighbour not read is left out, so an insert reads no page beyond
  // its path.
  bool shiftToNeighbour(const std::vector<Step>& path);
  bool descendToLeaf(const uint8_t* key, int n, Cursor& c) const;
  bool descendFrom(Cursor& c, bool rightmost) const;
  bool settle(Cursor& c) const;  // moves past the end of a leaf to the next entry
  void touch(Page* p) {
    p->dirty = true;
    changed_ = true;
  }
  mutable PageStore pages_;
  void layPages();  // the page store's room for this index's pages
  // The root as the last descent found it (page rootNo_), forgotten with
  // the store's pages.
  mutable Page* rootPage_ = nullptr;
  mutable uint32_t rootNo_ = 0;
  std::vector<Step> path_;       // scratch of insert
  plat::Stream* src_ = nullptr;  // file the pages come from
  uint32_t recordLimit_ = 0;     // records of the data file at open
  uint32_t fileTotal_ = 0;       // pages of the file at open
  int depth_ = 1;
  int capacity_ = 0;
  bool changed_ = false;
  std::vector<uint32_t> freed_;  // pages taken out of the tree by remove()
  // remove()'s work on the path of cursor steps from the root.
  void raiseLargest(const std::vector<Step>& path, size_t level, const uint8_t* largest);
  void dropChild(std::vector<Step>& path, size_t level, int child);
  void refill(std::vector<Step>& path, size_t level);
  void shiftEntries(Page* p, int from, int by);
  mutable int error_ = 0;
  mutable std::string errorText_;
};

}  // namespace xb::detail
