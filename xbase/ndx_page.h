// A page of the tree in memory: its entries, the state derived from its keys
// that the searches read (short forms, shared prefix, tails, whether it holds
// its keys), and the one way its entries change (PageEdit), which keeps that
// state right.
#pragma once

#include <cstddef>
#include <cstdint>

#include "xbase/bytes.h"
#include "xbase/ndx_format.h"
#include "xbase/ndx_key.h"

namespace xb::detail {

// Room for the keys of one page in memory: (entries + 1) * key length stays
// below 504 + 100 bytes.
inline constexpr int kKeyBytes = 640;

// The shared prefix is kept in the page up to this length: enough for every
// key of the column table's tags (CREATOR+TABLE+COLUMN is the longest), so
// that a leaf whose keys are all one key (a table's columns under
// CREATOR+TABLE) still needs no copy of them.
inline constexpr int kLeadBytes = 48;
// A short form: the eight key bytes after the shared prefix.
inline constexpr int kShortBytes = 8;
// A search counts the smaller short forms of a page this many at a time, in
// whole groups: no branch on where the page's keys end.
inline constexpr int kShortKeyGroup = 4;

// A page decoded once, kept in one block (see PageStore).  An interior page
// remembers the children it has reached, so that a descent through the
// cache costs no lookup by page number.
//
// For the searches, character keys are also kept in a short form: the
// prefix all keys of the page share (its length `common`), and the eight
// bytes after it as a big-endian number each.  A search compares those
// numbers, which lie in one or two cache lines, and the keys themselves only
// where the numbers are equal.  A page is in one of these forms:
//   - no short forms (common -1): numeric keys, or no keys at all;
//   - short forms, keys held: a search reads the keys past the short forms;
//   - the same tail after every short form (sameTail): one comparison with
//     the sought key's tail stands for every key; where that tail is blanks
//     (blankTail) no key byte is read at all;
//   - keys not held (keys null): a leaf read from the file whose keys are all
//     the shared prefix (kept whole in `lead`), the short form and blanks.
//     Its short forms give every key, and it takes less than half the memory.
// Only a PageEdit and the reading of a page's bytes (takePageBytes) write a
// page's entries and make that state; holdKeys writes out the keys its
// short forms give, and a descent fills in `down` as it reads children.
struct Page {
  // What a search reads first comes first: a page starts on a cache line.
  bool leaf = true;
  bool dirty = false;
  bool sameTail = false;
  bool blankTail = false;
  // Pages are decoded with their neighbours in the file; one not yet reached
  // through the tree is checked against the entries above it when it is.
  bool reached = true;
  int n = 0;       // keys
  int height = 0;  // levels above the leaves (leaf 0)
  int common = 0;  // length of the prefix every key shares; -1 no short forms
  // The short forms lie together, so that a search of a page reads as few
  // lines as it can; the references follow, where the one found is read.
  // Past the n-th the short forms hold the largest value up to a whole group
  // (kShortKeyGroup), which no search counts as smaller.
  uint64_t* shortKey = nullptr;  // key bytes common .. common + 7 of each key
  uint32_t* ref = nullptr;       // leaf: row of key i; interior: child i (n + 1 of them)
  Page** down = nullptr;         // interior: child i once read, else null; null for a leaf without keys
  uint8_t* keys = nullptr;       // n * key length bytes, or null (see above)
  uint8_t lead[kLeadBytes];      // the first bytes of key 0 (the shared prefix)
};

// Whether the short forms give every key of a page whole: its shared prefix
// lies in `lead` and every key ends in blanks after its short form.
inline bool keysFromShortForms(const Page& p) { return p.common >= 0 && p.common <= kLeadBytes && p.blankTail; }

// Fills page p (room from a PageStore, its refs set by checkPage) from the
// bytes of a tree page that passed checkPage with `shape`: its keys, or none
// where its short forms give them, and its derived state.
void takePageBytes(Page& p, const uint8_t* raw, PageShape shape, KeyOrder order, int recordSize);
// The bytes of page p as the file keeps it (kPageSize at out).
void encodePage(const Page& p, KeyOrder order, int recordSize, uint8_t* out);

// Up to eight key bytes as a big-endian number, zeros after `count`: the
// short form of a key, or of a sought one.
inline uint64_t shortFormOf(const uint8_t* bytes, int count) {
  if (count == kShortBytes) return getBE64(bytes);
  uint64_t v = 0;
  for (int i = 0; i < kShortBytes; ++i) v = (v << 8) | (i < count ? bytes[i] : 0);
  return v;
}

// Key i of a page whose short forms give every key (keysFromShortForms),
// made in out (order.length bytes).
void shortFormKey(const Page& p, int i, KeyOrder order, uint8_t* out);
// Key i of a page: in the page, or made in `scratch` (kKeyBytes) from its
// short form.
inline const uint8_t* keyOf(const Page& p, int i, KeyOrder order, uint8_t* scratch) {
  if (p.keys) return &p.keys[static_cast<size_t>(i) * order.length];
  shortFormKey(p, i, order, scratch);
  return scratch;
}
// Key i copied to out (order.length bytes): from its short form where that
// gives it whole, so that the key bytes stay unread.
void copyKey(const Page& p, int i, KeyOrder order, uint8_t* out);
// Writes out the keys of a page that held none into `room` (kKeyBytes,
// lasting as long as the page), before a change or for a pointer into them.
void holdKeys(Page& p, KeyOrder order, uint8_t* room);

// Whether a page's derived state is what its keys make, recomputed plainly
// from them, and its keys are in order (debug builds check every page made
// or changed).
bool formsAgree(const Page& p, KeyOrder order);

// The one way a page's entries change: opened on a page that holds its keys
// (holdKeys) and marks it changed; its calls move entries; when it ends,
// the page's derived state is made again from its keys (and checked, in
// debug builds).  In between the short forms are stale: nothing searches a
// page under an edit, though its keys and refs may be read.
//
// Child i of an interior page lies between keys i - 1 and i; a key comes and
// goes with the child before it (child k of key k) or after it (k + 1).  A
// leaf's row is always its key's.
class PageEdit {
 public:
  enum class Child { Before, After };
  PageEdit(Page& p, KeyOrder order);
  ~PageEdit();
  PageEdit(const PageEdit&) = delete;
  PageEdit& operator=(const PageEdit&) = delete;

  Page& page() const { return p_; }
  const uint8_t* key(int k) const { return &p_.keys[static_cast<size_t>(k) * length_]; }
  // Key k goes in before the entries from k on, with row (or child page)
  // `ref` and, for an interior page, the child's memory `down`.
  void insert(int k, const uint8_t* key, uint32_t ref, Page* down = nullptr, Child side = Child::Before);
  // Key k goes, with its row (or its child on `side`).
  void erase(int k, Child side = Child::Before);
  void setKey(int k, const uint8_t* key);
  // The first child of an interior page without children.
  void setFirstChild(uint32_t ref, Page* down);
  // Rows of an empty leaf, in order: count keys at keys, their rows at refs.
  void appendRows(const uint8_t* keys, const uint32_t* refs, int count);
  // Splits the page: it keeps its first `keep` keys (an interior page their
  // children too), and `right`, an empty page of its kind, takes the rest.
  // `up` gets the key that goes to the parent: a leaf's last kept key, or
  // the key between the halves of an interior page, which neither keeps.
  void split(int keep, PageEdit& right, uint8_t* up);

 private:
  uint8_t* keyAt(int k) { return &p_.keys[static_cast<size_t>(k) * length_]; }
  int children() const { return p_.leaf ? p_.n : p_.n + 1; }  // refs in use
  int childOf(int k, Child side) const { return k + (!p_.leaf && side == Child::After ? 1 : 0); }
  Page& p_;
  KeyOrder order_;
  size_t length_;
};

}  // namespace xb::detail
