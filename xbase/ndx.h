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

struct NdxHeader {
  uint32_t root = 1;
  uint32_t totalPages = 2;
  int keyLength = 0;
  int maxKeys = 0;
  int keyType = 0;      // 0 character, 1 numeric/date
  int recordSize = 0;   // keyRecordSize
  bool unique = false;
  std::string expression;   // trailing blanks removed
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

// A decoded page, kept in one block so that a descent touches few cache lines.
struct Page {
  bool leaf = true;
  bool dirty = false;
  int n = 0;              // keys
  int height = 0;         // levels above the leaves (leaf 0)
  uint32_t child[kMaxEntries];  // interior: n + 1 children
  uint32_t rec[kMaxEntries];    // leaf: record numbers
  uint8_t keys[kKeyBytes];      // n * keyLength bytes
  int count(int) const { return n; }
};

struct Cursor {
  std::vector<std::pair<uint32_t, int>> path;  // (page, index) from the root down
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
  // reached.  Every page is checked when first read: its keys in order and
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
  // or on damage (see error()); the cursor is then invalid.
  bool seekFirst(const uint8_t* key, int n, Cursor& c) const;
  // Positions on the first entry >= (key, rec).
  bool locate(const uint8_t* key, uint32_t rec, Cursor& c) const;
  bool first(Cursor& c) const;
  bool last(Cursor& c) const;
  bool next(Cursor& c) const;
  bool prev(Cursor& c) const;
  const uint8_t* keyAt(const Cursor& c) const;
  uint32_t recAt(const Cursor& c) const;

  // Reads every page an insert of `key` will touch, so that the insert
  // itself cannot meet damage.  False on damage.
  bool prepareInsert(const uint8_t* key) const;
  // Inserts (key, rec) after every equal key.  Unique indexes skip a key that
  // exists already.  False (nothing changed) on damage.
  bool insert(const uint8_t* key, uint32_t rec);
  bool contains(const uint8_t* key) const;

  // Every interior key equals the largest key of its child's subtree (the
  // checker's rule; a loaded tree).  False with *why at the first that does not.
  bool separatorsExact(std::string* why) const;

  // Replaces the tree with one built bottom-up from entries sorted by (key, rec).
  void build(const std::vector<uint8_t>& keys, const std::vector<uint32_t>& recs);

  std::vector<uint8_t> encodePage(uint32_t no) const;
  int depth() const { return depth_; }
  uint32_t pageCount() const { return h.totalPages; }
  // Pages in the cache (for a loaded index, the pages of the tree).
  bool hasPage(uint32_t no) const { return no < pages_.size() && pages_[no]; }
  bool pageDirty(uint32_t no) const;
  // Changed and new pages, ascending.
  std::vector<uint32_t> dirtyPages() const;
  bool hasChanges() const { return headerDirty || changed_; }
  // The changes are in the file now, which holds `recordCount` records.
  void committed(uint32_t recordCount);
  // Pages not in the cache are read from `s` from now on (the same index
  // under another stream, after a commit moved it).
  void setSource(plat::Stream* s) { src_ = s; }
  bool headerDirty = false;
  uint32_t committedPages = 0;   // pages in the file at the last commit
  int capacity() const { return capacity_; }

 private:
  // A page of the tree reached at `level` (root 1) between `b`, read and
  // validated on first use; nullptr on damage.
  Page* fetch(uint32_t no, int level, Bounds b) const;
  bool validate(const Page& pg, uint32_t no, Bounds b) const;
  Bounds childBounds(const Page& p, int i, Bounds parent) const;
  Bounds pathBounds(const Cursor& c) const;   // of the child the path's end points at
  const uint8_t* largestKey(uint32_t no, std::string* why, bool* ok) const;
  // A page already in the cache (on a valid cursor's path).
  Page* cached(uint32_t no) const { return pages_[no].get(); }
  bool fail(int code, const std::string& text) const;
  uint32_t newPage(bool leaf, int height);
  void touch(Page* p) {
    p->dirty = true;
    changed_ = true;
  }
  bool descendToLeaf(const uint8_t* key, int n, Cursor& c) const;
  bool descendFrom(Cursor& c, bool rightmost) const;
  bool settle(Cursor& c) const;   // moves past the end of a leaf to the next entry
  // By page number; null until read.  A pointer a page costs little beside
  // the read of the whole file it replaces.
  mutable std::vector<std::unique_ptr<Page>> pages_;
  mutable std::vector<uint32_t> loaded_;   // numbers of the pages present
  std::vector<std::pair<uint32_t, int>> path_;  // scratch of insert
  plat::Stream* src_ = nullptr;   // file the pages come from
  uint32_t recordLimit_ = 0;      // records of the data file at open
  uint32_t fileTotal_ = 0;        // pages of the file at open
  int depth_ = 1;
  int capacity_ = 0;
  bool changed_ = false;
  mutable int error_ = 0;
  mutable std::string errorText_;
};

}  // namespace xb::detail
