// NDX index file: header, validated tree load, page cache, search, cursor,
// insertion by one B-tree descent, bottom-up build, page writing.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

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
  bool present = false;   // part of the tree
  bool leaf = true;
  bool dirty = false;
  int n = 0;              // keys
  uint32_t child[kMaxEntries];  // interior: n + 1 children
  uint32_t rec[kMaxEntries];    // leaf: record numbers
  uint8_t keys[kKeyBytes];      // n * keyLength bytes
  int count(int) const { return n; }
};

struct Cursor {
  std::vector<std::pair<uint32_t, int>> path;  // (page, index) from the root down
  bool valid = false;
};

class Ndx {
 public:
  NdxHeader h;

  // Reads and validates the whole tree of an open index file against a data
  // file of `recordCount` records: structure (counts within capacity,
  // children inside the file, every page reached once, all leaves at one
  // depth), record numbers in range.  kOk or kErrDamaged / kErrRead.
  int load(plat::Stream* s, uint32_t recordCount, std::string* why);
  // Empty index in memory (root leaf page 1).
  void initEmpty(const NdxHeader& header);

  int compare(const uint8_t* a, const uint8_t* b) const;  // full keys
  // Compare over the first n bytes (character keys).
  int comparePrefix(const uint8_t* a, const uint8_t* b, int n) const;

  // Positions `c` on the first entry whose key (over n bytes for
  // character keys; numeric keys compare whole) is >= key.  False when none.
  bool seekFirst(const uint8_t* key, int n, Cursor& c) const;
  // Positions on the first entry >= (key, rec).
  bool locate(const uint8_t* key, uint32_t rec, Cursor& c) const;
  bool first(Cursor& c) const;
  bool last(Cursor& c) const;
  bool next(Cursor& c) const;
  bool prev(Cursor& c) const;
  const uint8_t* keyAt(const Cursor& c) const;
  uint32_t recAt(const Cursor& c) const;

  // Inserts (key, rec) after every equal key.  Unique indexes skip a key that
  // exists already.
  void insert(const uint8_t* key, uint32_t rec);
  bool contains(const uint8_t* key) const;

  // Replaces the tree with one built bottom-up from entries sorted by (key, rec).
  void build(const std::vector<uint8_t>& keys, const std::vector<uint32_t>& recs);

  // Writes the header and every page (all, or only the dirty ones).
  std::vector<uint8_t> encodePage(uint32_t no) const;
  int depth() const { return depth_; }
  uint32_t pageCount() const { return static_cast<uint32_t>(pages_.size()); }
  bool hasPage(uint32_t no) const { return no < pages_.size() && pages_[no].present; }
  bool pageDirty(uint32_t no) const { return hasPage(no) && pages_[no].dirty; }
  void markClean();
  bool headerDirty = false;
  uint32_t committedPages = 0;   // pages in the file at the last commit
  int capacity() const { return capacity_; }

 private:
  Page* page(uint32_t no) const { return const_cast<Page*>(&pages_[no]); }
  uint32_t newPage(bool leaf);
  void descendToLeaf(const uint8_t* key, int n, Cursor& c) const;
  bool settle(Cursor& c) const;   // moves past the end of a leaf to the next entry
  std::deque<Page> pages_;   // by page number; stable addresses while growing
  std::vector<std::pair<uint32_t, int>> path_;  // scratch of insert
  int depth_ = 1;
  int capacity_ = 0;
};

}  // namespace xb::detail
