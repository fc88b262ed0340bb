// The NDX file: the one description of its layout, the header page read and
// written, and the one check of a tree page's bytes.
//
// The file is a run of 512-byte pages, page p at byte 512 * p; every number
// is little-endian.
//
// Page 0, the header:
//    0  u32  root page
//    4  u32  pages in the file, page 0 too: the number of the next new page
//    8  u32  reserved: written 0, not read
//   12  u16  key length: 1 to 100 for character keys, 8 for numeric ones
//   14  u16  keys a page holds at most (at most (512 - 8) / entry size)
//   16  u16  key type: 0 character, 1 numeric or date (an IEEE 754 double;
//            a date as its Julian day number)
//   18  u16  entry size: the key length + 8, rounded up to a multiple of 4;
//            then zeros to byte 22
//   23  u8   unique: 1 where only the first row of each key is listed
//   24       the key expression, ended by a NUL; NULs to the page's end
//
// Pages 1 to pages - 1 hold the tree, in any order:
//    0  u32  k, the page's keys
//    4       entries 0 to k - 1, `entry size` bytes apart:
//              0  u32  the child page below the key (interior) or 0 (leaf)
//              4  u32  the row's number, from 1 (leaf) or 0 (interior)
//              8       the key, `key length` bytes; zeros to the entry's end
//    4 + k * entry size
//           u32  interior pages only: the last child, below no key
//   Bytes past that are not read: writers leave older contents there.
//
// A page is a leaf when its first child field is 0.  An interior page has k
// keys and k + 1 children, none listed twice; key i is the largest key below
// child i, and the last child holds the keys after key k - 1.  Entries are
// ordered by key (KeyOrder, ndx_key.h) and equal keys by row number, across
// pages too: a run of equal keys may fill many.  Every leaf lies at one
// depth.  Only a root leaf may have no keys: the empty index.  The file
// keeps no list of free pages: a page that leaves the tree stays, unread,
// until the index is built again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "xbase/ndx_key.h"

namespace xb::detail {

inline constexpr int kPageSize = 512;
// Where an entry starts (after the key count), and its fields.
inline constexpr size_t kFirstEntry = 4;
inline constexpr size_t kEntryChild = 0;
inline constexpr size_t kEntryRecord = 4;
inline constexpr size_t kEntryKey = 8;
inline constexpr size_t kFirstKey = kFirstEntry + kEntryKey;

// A page holds at most (512 - 8) / 12 = 42 keys; in memory one more while it
// splits, and an interior page one more child than keys.
inline constexpr int kMaxEntries = 44;

struct NdxHeader {
  uint32_t root = 1;
  uint32_t totalPages = 2;
  int keyLength = 0;
  int maxKeys = 0;
  int keyType = kCharacterKey;
  int recordSize = 0;  // the entry size
  bool unique = false;
  std::string expression;  // trailing blanks removed
};

// Entry size for a key length.
inline int ndxRecordSize(int keyLength) { return (keyLength + 8 + 3) / 4 * 4; }
// Keys per page we write.  Below the format's (512 - 8) / entry size where
// that differs, so that libxbase64's amd64 build (which derives its page
// size from this number) still reads the files; a smaller count is valid
// dBASE.
inline int ndxMaxKeys(int keyLength) { return (kPageSize - 16) / ndxRecordSize(keyLength); }

// Parses page 0 of a file of `fileSize` bytes.  kOk or kErrDamaged (why set).
int parseNdxHeader(const uint8_t* page0, int64_t fileSize, NdxHeader& h, std::string* why);
// Page 0 bytes for a header.
void buildNdxHeader(const NdxHeader& h, uint8_t* page0);

// What the bytes of a tree page must keep to: the index's key count and
// entry size, children below `pages`, row numbers 1 to `records`.
struct PageLimits {
  int maxKeys = 0;
  int recordSize = 0;
  uint32_t pages = 0;
  uint32_t records = 0;
};
// What bytes that pass the check are: k keys, leaf or interior.
struct PageShape {
  int keys = 0;
  bool leaf = true;
};
// The one check of a tree page's bytes, wherever they are read: the key
// count within the page, in a leaf row numbers within the data file, in an
// interior page children within the file and none twice, and the keys in
// order.  Why the bytes cannot be a page of the index, or nullptr with
// *shape set and refs[0 .. keys) the rows (a leaf) or refs[0 .. keys] the
// children (interior).  refs has room for kMaxEntries.
const char* checkPage(const uint8_t* raw, const PageLimits& limits, KeyOrder order, PageShape* shape, uint32_t* refs);

}  // namespace xb::detail
