// An NDX index: a B+ tree of (key, row) entries over the pages of its file
// (layout: ndx_format.h).  Pages are read when a search first reaches them,
// each checked then; changes stay in memory until a commit writes the
// changed pages.
//
// The index's code, one concern a file:
//   ndx_format.*   the file's layout, its header, the one check of a page's bytes
//   ndx_key.h      the order of keys
//   ndx_page.*     a page in memory, its derived state, the one way it changes
//   ndx_search.h   the search within a page
//   ndx_store.*    the pages in memory
//   ndx_read.cpp   opening, reading pages with their neighbours, the checker's load
//   ndx_cursor.cpp descents and the cursor
//   ndx_insert.cpp insertion: shift to a neighbour, split
//   ndx_remove.cpp removal: borrow and join
//   ndx_build.cpp  the bottom-up build, the pages a commit writes
//   ndx_copy.cpp   a pack's renumbering copy
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "xbase/ndx_format.h"
#include "xbase/ndx_key.h"
#include "xbase/ndx_page.h"
#include "xbase/ndx_store.h"
#include "xbase/xbase.h"

namespace xb::detail {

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

class Ndx {
 public:
  NdxHeader h;

  // Opens an index file against a data file of `recordCount` records: reads
  // and validates the header and the leftmost path from the root (which
  // fixes the depth), and keeps `s` to read further pages when first
  // reached.  Every page is checked when first reached: its bytes
  // (checkPage), its keys within the bounds of the entries that lead to it,
  // keys in every page but the root.  An index without keys for a table
  // with rows is damaged too (NDX files keep every row).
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

  // The order of this index's keys.
  KeyOrder order() const { return KeyOrder{h.keyLength, h.keyType}; }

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
  // The key at the cursor copied to `out` (keyLength bytes): from the
  // page's short forms where they give it whole, so that the key bytes
  // stay unread.
  void copyKeyAt(const Cursor& c, uint8_t* out) const;

  // Reads every page an insert of `key` will touch, so that the insert
  // itself cannot meet damage.  False on damage.
  bool prepareInsert(const uint8_t* key) const;
  // Inserts (key, rec) after every equal key.  Unique indexes skip a key that
  // exists already.  False (nothing changed) on damage, which cannot happen
  // after prepareInsert(key) found none.
  bool insert(const uint8_t* key, uint32_t rec);
  bool contains(const uint8_t* key) const;
  // Takes the entry (key, rec) out of the tree: a page left without keys
  // goes, an interior page left with one child takes a sibling's or joins
  // it, and the keys above follow every largest key that changed.  Every
  // page it needs is read before anything changes.  The pages that leave
  // the tree are remembered (freedPages).  False, nothing changed, when the
  // entry is not there or on damage.
  bool remove(const uint8_t* key, uint32_t rec);
  const std::vector<uint32_t>& freedPages() const { return freed_; }

  // A pack's copy of the index, made in one pass over the file in page
  // order: every page as it is in memory or on disk (those passing
  // checkPage), pages that left the tree emptied, and in every leaf the
  // record number r of a row that stays replaced by newRecord(r).  Each
  // entry written adds mix(key, record) to *sum and one to *entries; damage
  // read on the way fails it (why).
  bool copyRenumbered(plat::Stream* out, uint32_t (*newRecord)(const void*, uint32_t), const void* context,
                      uint64_t (*mix)(const uint8_t*, int, uint32_t), uint64_t* sum, uint64_t* entries,
                      std::string* why) const;

  // Every interior key equals the largest key of its child's subtree (the
  // checker's rule; a loaded tree).  False with *why at the first that does not.
  bool separatorsExact(std::string* why) const;

  // Replaces the tree with one built bottom-up from entries sorted by (key, rec).
  void build(const std::vector<uint8_t>& keys, const std::vector<uint32_t>& recs);

  // The bytes of page `no` (0: the header) as the file gets them.
  std::vector<uint8_t> encodePage(uint32_t no) const;
  int depth() const { return depth_; }
  uint32_t pageCount() const { return h.totalPages; }
  // Whether page `no` was reached through the tree (for a loaded index,
  // whether it is a page of the tree).
  bool hasPage(uint32_t no) const { return reachedPage(no) != nullptr; }
  // Changed and new pages, ascending.
  std::vector<uint32_t> dirtyPages() const;
  bool hasChanges() const { return headerDirty_ || changed_; }
  // The changes are in the file now, which holds `recordCount` records.
  void committed(uint32_t recordCount);
  // Pages not in the cache are read from `s` from now on (the same index
  // under another stream, after a commit moved it).
  void setSource(plat::Stream* s) { src_ = s; }

 private:
  // ---- reading pages (ndx_read.cpp) ----
  // A page of the tree reached at `level` (root 1) between `b`, read and
  // checked on first use; nullptr on damage.
  Page* fetch(uint32_t no, int level, Bounds b) const;
  // Child i of interior page p (at `level` - 1), through p's memory of it
  // (ndx_descend.h); readChild when p has none.
  Page* child(Page* p, int i, int level, Bounds b) const;
  Page* readChild(Page* p, int i, int level, Bounds b) const;
  // The pages of a read: page `no`, reached at `level` between b, and its
  // neighbours in the file.  Page `no`, or nullptr on damage.
  Page* readPage(uint32_t no, int level, Bounds b) const;
  uint32_t readWindow() const;  // pages the next read brings, aligned to their number
  // A neighbour read with a page: kept, to be checked when reached, if its
  // bytes can be a page of this index at all.
  void keepNeighbour(const uint8_t* bytes, uint32_t no) const;
  // A page kept unreached, now reached at `level` between b.
  bool reach(Page& pg, uint32_t no, int level, Bounds b) const;
  Page* reachedPage(uint32_t no) const;
  // What the bytes of a tree page must keep to in this index (checkPage).
  PageLimits limits() const { return {h.maxKeys, h.recordSize, fileTotal_, recordLimit_}; }
  // Why the bytes of a page reached at `level` (0: not known) cannot be a
  // page of this index; nullptr when they can, and pg is filled from them.
  const char* decode(const uint8_t* raw, int level, Page& pg) const;
  // Why a page, leaf or not, cannot stand at `level` (0: not known).
  const char* levelFault(bool leaf, int level) const;
  // Why a decoded page cannot stand where it was reached; nullptr if it can.
  const char* placeFault(const Page& pg, uint32_t no, Bounds b) const;
  const uint8_t* largestKey(Page* p, std::string* why, bool* ok) const;
  void layPages();  // the page store's room for this index's pages
  bool fail(int code, const std::string& text) const;

  // ---- descents and the cursor (ndx_descend.h, ndx_cursor.cpp) ----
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
  bool descendToLeaf(const uint8_t* key, int n, Cursor& c) const;
  bool descendFrom(Cursor& c, bool rightmost) const;
  bool settle(Cursor& c) const;  // moves past the end of a leaf to the next entry
  Bounds childBounds(const Page& p, int i, Bounds parent) const;
  Bounds pathBounds(const std::vector<Step>& path, size_t steps) const;  // below the first `steps` steps
  // A page's keys, written out first if it held none.
  uint8_t* heldKeys(Page& p) const;

  // ---- changes (ndx_insert.cpp, ndx_remove.cpp, ndx_build.cpp) ----
  // The one way the tree changes a page: its keys held, the index marked
  // changed, the page's derived state made again when the edit ends.
  PageEdit edit(Page& p);
  // Pages of fewer than three keys can neither split into two halves nor
  // lend a child and keep a key: an index of such pages takes the usual
  // count (changedCapacity) before it changes (roomToChange).
  int changedCapacity() const { return capacity_ >= 3 ? capacity_ : ndxMaxKeys(h.keyLength); }
  void roomToChange();
  // A new page at the end of the file, without entries.
  Page* newPage(bool leaf, int height, uint32_t* no);
  // A leaf one entry over full (the end of an insert's path, under edit e)
  // gives its first entry to its left neighbour, or its last to its right
  // one, when that neighbour is in memory and has room; false when neither
  // is.  Inserts at random then leave leaves nearly full where splits alone
  // leave them about 70 % full: a smaller index, fewer pages a seek reads.
  // A neighbour not read is left out, so an insert reads no page beyond
  // its path.
  bool shiftToNeighbour(const std::vector<Step>& path, PageEdit& e);
  // The page of path[level], over full under edit e, splits; its parent
  // takes the new page, and splits in turn when over full.  atEnd: the
  // entry that made it over full is its last (keys appended in order then
  // keep the left page full).
  void splitUp(const std::vector<Step>& path, size_t level, PageEdit& e, bool atEnd);
  // remove()'s work on the path of cursor steps from the root.  The
  // sibling each level of the path will need (siblings[level]), read before
  // any change; false on damage.
  bool readSiblings(const std::vector<Step>& path, Page** siblings) const;
  void raiseLargest(const std::vector<Step>& path, size_t level, const uint8_t* largest);
  void dropChild(const std::vector<Step>& path, size_t level, int child, Page* const* siblings);
  void refill(const std::vector<Step>& path, size_t level, Page* const* siblings);

  mutable PageStore pages_;
  // The root as the last descent found it (page rootNo_), forgotten with
  // the store's pages.
  mutable Page* rootPage_ = nullptr;
  mutable uint32_t rootNo_ = 0;
  mutable uint32_t reads_ = 0;   // reads since open
  std::vector<Step> path_;       // scratch of insert
  plat::Stream* src_ = nullptr;  // file the pages come from
  uint32_t recordLimit_ = 0;     // records of the data file at open
  uint32_t fileTotal_ = 0;       // pages of the file at open
  int depth_ = 1;
  int capacity_ = 0;  // keys a page takes before it splits
  bool headerDirty_ = false;
  bool changed_ = false;
  std::vector<uint32_t> freed_;  // pages taken out of the tree by remove()
  mutable int error_ = 0;
  mutable std::string errorText_;
};

}  // namespace xb::detail
