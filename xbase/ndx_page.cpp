// A page of the tree in memory: its derived state made from its keys, its
// bytes read and written, and its edits (ndx_page.h).
#include "xbase/ndx_page.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "xbase/bytes.h"

namespace xb::detail {

namespace {

// The derived state of page p from its n keys, `stride` bytes apart at
// `keys` (its own, or the entries of its bytes as read).  The keys are in
// order: what the first and the last share, all share.
void makeForms(Page& p, KeyOrder order, const uint8_t* keys, size_t stride) {
  // Cleared before the early return: a numeric or empty page leaves with common -1 and neither
  // tail flag, so keysFromShortForms is false for it.
  p.sameTail = p.blankTail = false;
  if (order.type != kCharacterKey || p.n == 0) {
    p.common = -1;
    return;
  }
  const int kl = order.length;
  const uint8_t* a = keys;
  const uint8_t* z = &keys[static_cast<size_t>(p.n - 1) * stride];
  // A page of one key compares it with itself, so the whole key is the shared prefix: its short
  // form is 0, its tail is empty, and both tail flags come out true.
  const int c = static_cast<int>(sharedPrefix(a, z, static_cast<size_t>(kl)));
  p.common = c;
  std::memcpy(p.lead, a, static_cast<size_t>(std::min(kl, kLeadBytes)));
  // With length 20 and a prefix of 6, the short form takes bytes 6 to 13 and the tail starts at
  // 14. With a prefix of 15 it takes only 5 bytes and the tail is empty.
  const int count = std::min(kShortBytes, kl - c);
  for (int i = 0; i < p.n; ++i) p.shortKey[i] = shortFormOf(&keys[static_cast<size_t>(i) * stride + c], count);
  // Five keys fill slots 5, 6 and 7; eight keys need no filling.
  for (int i = p.n; i % kShortKeyGroup != 0; ++i) p.shortKey[i] = ~uint64_t{0};
  const size_t tail = static_cast<size_t>(c + count);
  p.sameTail = true;
  for (int i = 1; i < p.n && p.sameTail; ++i)
    p.sameTail =
        std::memcmp(a + tail, &keys[static_cast<size_t>(i) * stride + tail], static_cast<size_t>(kl) - tail) == 0;
  p.blankTail = p.sameTail && compareBytes(kBlanks.bytes, a + tail, static_cast<size_t>(kl) - tail) == 0;
}

}  // namespace

void shortFormKey(const Page& p, int i, KeyOrder order, uint8_t* out) {
  assert(keysFromShortForms(p) && i >= 0 && i < p.n);
  const int kl = order.length;
  std::memcpy(out, p.lead, static_cast<size_t>(p.common));
  const int count = std::min(kShortBytes, kl - p.common);
  // Undoes shortFormOf: byte 0 sits in the top eight bits (shift 56), byte 7 in the lowest. Where
  // count is below 8, the zeros that padded the number are left out.
  for (int b = 0; b < count; ++b)
    out[p.common + b] = static_cast<uint8_t>(p.shortKey[i] >> (8 * (kShortBytes - 1 - b)));
  std::memset(out + p.common + count, ' ', static_cast<size_t>(kl - p.common - count));
}

void takePageBytes(Page& p, const uint8_t* raw, PageShape shape, KeyOrder order, int recordSize) {
  p.n = shape.keys;
  p.leaf = shape.leaf;
  const size_t kl = static_cast<size_t>(order.length), rs = static_cast<size_t>(recordSize);
  // Runs on the raw entries, after n is set and before any key is copied, because its result
  // decides whether the copy is needed. An interior page keeps its keys even where short forms
  // would do: largestKey reads them directly.
  makeForms(p, order, raw + kFirstKey, rs);
  if (p.leaf && keysFromShortForms(p)) {
    p.keys = nullptr;
  } else {
    for (size_t i = 0; i < static_cast<size_t>(p.n); ++i) std::memcpy(&p.keys[i * kl], raw + kFirstKey + i * rs, kl);
  }
  assert(formsAgree(p, order));
}

void encodePage(const Page& p, KeyOrder order, int recordSize, uint8_t* out) {
  // The zeros are part of the format: a leaf's first child field must read 0, and so must an
  // interior entry's row number and the padding. A 10-byte key makes a 20-byte entry whose last 2
  // bytes stay zero.
  std::memset(out, 0, kPageSize);
  const size_t kl = static_cast<size_t>(order.length), rs = static_cast<size_t>(recordSize);
  assert(kFirstEntry + static_cast<size_t>(p.n) * rs + (p.leaf ? 0 : 4) <= static_cast<size_t>(kPageSize));
  put32(out, static_cast<uint32_t>(p.n));
  uint8_t scratch[kKeyBytes];
  for (int i = 0; i < p.n; ++i) {
    uint8_t* e = out + kFirstEntry + static_cast<size_t>(i) * rs;
    put32(e + (p.leaf ? kEntryRecord : kEntryChild), p.ref[i]);
    std::memcpy(e + kEntryKey, keyOf(p, i, order, scratch), kl);
  }
  // With 3 keys and 20-byte entries the last child lands at byte 64, right after entry 2.
  if (!p.leaf) put32(out + kFirstEntry + static_cast<size_t>(p.n) * rs + kEntryChild, p.ref[p.n]);
}

void copyKey(const Page& p, int i, KeyOrder order, uint8_t* out) {
  // Tried even when the page holds its keys, unlike keyOf, which prefers the held ones.
  if (keysFromShortForms(p)) shortFormKey(p, i, order, out);
  else std::memcpy(out, &p.keys[static_cast<size_t>(i) * order.length], static_cast<size_t>(order.length));
}

void holdKeys(Page& p, KeyOrder order, uint8_t* room) {
  assert(!p.keys && keysFromShortForms(p));
  // The key values do not change, so the derived state stays valid and needs no remaking.
  for (int i = 0; i < p.n; ++i) shortFormKey(p, i, order, &room[static_cast<size_t>(i) * order.length]);
  p.keys = room;
}

bool formsAgree(const Page& p, KeyOrder order) {
  if (p.n < 0 || p.n >= kMaxEntries) return false;
  if (!p.keys && !(p.leaf && keysFromShortForms(p))) return false;
  if (order.type != kCharacterKey || p.n == 0) return p.common == -1;
  const size_t kl = static_cast<size_t>(order.length);
  // Keeps the copy below within its buffer.
  if (static_cast<size_t>(p.n) * kl > static_cast<size_t>(kKeyBytes)) return false;
  uint8_t all[kKeyBytes], scratch[kKeyBytes];
  for (int i = 0; i < p.n; ++i) std::memcpy(&all[i * kl], keyOf(p, i, order, scratch), kl);
  auto key = [&](int i) { return &all[static_cast<size_t>(i) * kl]; };
  for (int i = 1; i < p.n; ++i)
    if (order.compare(key(i - 1), key(i)) > 0) return false;
  // The prefix every key shares, over every key rather than the first and
  // the last.
  size_t common = kl;
  // The prefix can only shrink from key to key, so each comparison stops at the length found so
  // far.
  for (int i = 1; i < p.n; ++i) {
    size_t c = 0;
    while (c < common && key(i)[c] == key(0)[c]) ++c;
    common = c;
  }
  if (p.common != static_cast<int>(common)) return false;
  if (std::memcmp(p.lead, key(0), std::min(kl, static_cast<size_t>(kLeadBytes))) != 0) return false;
  const size_t count = std::min(static_cast<size_t>(kShortBytes), kl - common);
  for (int i = 0; i < p.n; ++i) {
    uint64_t v = 0;
    for (size_t b = 0; b < static_cast<size_t>(kShortBytes); ++b) v = v << 8 | (b < count ? key(i)[common + b] : 0);
    if (p.shortKey[i] != v) return false;
  }
  for (int i = p.n; i % kShortKeyGroup != 0; ++i)
    if (p.shortKey[i] != ~uint64_t{0}) return false;
  const size_t tail = common + count;
  bool same = true, blank = true;
  for (int i = 0; i < p.n; ++i) same = same && std::memcmp(key(i) + tail, key(0) + tail, kl - tail) == 0;
  for (size_t b = tail; b < kl; ++b) blank = blank && key(0)[b] == ' ';
  // Blanks were looked for in key 0 alone, which speaks for the page only if all tails are the
  // same.
  return p.sameTail == same && p.blankTail == (same && blank);
}

// ---- edits -------------------------------------------------------------------

PageEdit::PageEdit(Page& p, KeyOrder order) : p_(p), order_(order), length_(static_cast<size_t>(order.length)) {
  assert(p.keys && "an edited page holds its keys");
  p.dirty = true;
}

PageEdit::~PageEdit() {
  // Needs the final n and keys in order, since the shared prefix is taken from the first and last
  // key only.
  makeForms(p_, order_, p_.keys, length_);
  assert(formsAgree(p_, order_));
}

void PageEdit::insert(int k, const uint8_t* key, uint32_t ref, Page* down, Child side) {
  assert(k >= 0 && k <= p_.n && p_.n + 1 < kMaxEntries);
  // The entries move before the key is copied, so `key` must not point into this page's entries
  // from k on.
  std::memmove(keyAt(k + 1), keyAt(k), static_cast<size_t>(p_.n - k) * length_);
  std::memcpy(keyAt(k), key, length_);
  const int c = childOf(k, side);
  // Counts with the old n, which is why n grows last. On an interior page with 3 keys, inserting
  // key 1 with its child After gives c = 2, and children 2 and 3 move to 3 and 4.
  const size_t after = static_cast<size_t>(children() - c);
  std::memmove(&p_.ref[c + 1], &p_.ref[c], after * sizeof(uint32_t));
  p_.ref[c] = ref;
  if (!p_.leaf) {
    std::memmove(&p_.down[c + 1], &p_.down[c], after * sizeof(Page*));
    p_.down[c] = down;
  }
  ++p_.n;
}

void PageEdit::erase(int k, Child side) {
  assert(k >= 0 && k < p_.n);
  std::memmove(keyAt(k), keyAt(k + 1), static_cast<size_t>(p_.n - 1 - k) * length_);
  const int c = childOf(k, side);
  // On an interior page with 3 keys, erasing key 2 with the child After drops child 3 and moves
  // nothing; with Before, child 3 moves into place 2.
  const size_t after = static_cast<size_t>(children() - 1 - c);
  std::memmove(&p_.ref[c], &p_.ref[c + 1], after * sizeof(uint32_t));
  if (!p_.leaf) std::memmove(&p_.down[c], &p_.down[c + 1], after * sizeof(Page*));
  --p_.n;
}

void PageEdit::setKey(int k, const uint8_t* key) {
  assert(k >= 0 && k < p_.n);
  // The row or child stays as it was; the caller must pick a key that keeps the page in order.
  std::memcpy(keyAt(k), key, length_);
}

void PageEdit::setFirstChild(uint32_t ref, Page* down) {
  assert(!p_.leaf && p_.n == 0);
  // n stays 0: a following insert at 0 with Child::After puts the second child at 1, as a new root
  // needs.
  p_.ref[0] = ref;
  p_.down[0] = down;
}

void PageEdit::appendRows(const uint8_t* keys, const uint32_t* refs, int count) {
  assert(p_.leaf && count >= 0 && p_.n + count < kMaxEntries);
  if (count == 0) return;  // keys may then be null
  std::memcpy(keyAt(p_.n), keys, static_cast<size_t>(count) * length_);
  std::memcpy(&p_.ref[p_.n], refs, static_cast<size_t>(count) * sizeof(uint32_t));
  p_.n += count;
}

void PageEdit::split(int keep, PageEdit& right, uint8_t* up) {
  Page& r = right.p_;
  // Both halves must end up with a key. An interior page needs two beyond `keep`, as one of them
  // goes up.
  assert(r.n == 0 && r.leaf == p_.leaf && keep >= 1 && keep <= p_.n - (p_.leaf ? 1 : 2));
  if (p_.leaf) {
    // The parent gets a copy, and the leaf keeps the key with its row: of 5 rows with keep 3, key
    // 2 is copied up and rows 3 and 4 move.
    std::memcpy(up, keyAt(keep - 1), length_);
    right.appendRows(keyAt(keep), &p_.ref[keep], p_.n - keep);
  } else {
    // Of 5 keys with keep 2, key 2 goes up, keys 3 and 4 move with children 3 to 5, and keys 0 and
    // 1 stay with children 0 to 2.
    std::memcpy(up, keyAt(keep), length_);
    const int moved = p_.n - keep - 1;  // the keys after the one that goes up
    std::memcpy(right.keyAt(0), keyAt(keep + 1), static_cast<size_t>(moved) * length_);
    std::memcpy(r.ref, &p_.ref[keep + 1], static_cast<size_t>(moved + 1) * sizeof(uint32_t));
    std::memcpy(r.down, &p_.down[keep + 1], static_cast<size_t>(moved + 1) * sizeof(Page*));
    r.n = moved;
  }
  // Lowering the count is enough: what lies past it is no longer read, and each page's forms are
  // remade when its own edit ends.
  p_.n = keep;
}

}  // namespace xb::detail
