// The search within a page: where a key lies among a page's entries, and how
// one entry compares with a key, from the page's short forms (ndx_page.h)
// wherever they tell it.  Both answer as KeyOrder::compare would over the
// page's keys: debug builds check every answer against a plain binary
// search over the keys (plainFind) or against compare itself.
//
// Defined here, in the header, so that a descent inlines them: a seek spends
// most of its time in these few lines.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>

#include "xbase/ndx_key.h"
#include "xbase/ndx_page.h"

namespace xb::detail {

// Which entry a search wants: the first whose key is >= the sought one
// (Lower) or > it (Upper), over the bytes compared.
enum class Bound { Lower, Upper };

// The first entry of p whose key, compared with `key` over its first n
// bytes (character keys; numeric keys compare whole), is >= (Lower) or >
// (Upper): 0 to p.n.  A binary search with KeyOrder::compare.
inline int plainFind(const Page& p, KeyOrder order, const uint8_t* key, int n, Bound bound) {
  int lo = 0, hi = p.n;
  uint8_t scratch[kKeyBytes];
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    const int c = order.compare(keyOf(p, mid, order, scratch), key, n);
    if (c < 0 || (c == 0 && bound == Bound::Upper)) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// The bits of a short form that its first `count` bytes (1 to 8) fill: a
// search over fewer bytes compares only those.
inline uint64_t shortFormMask(int count) {
  return count == kShortBytes ? ~uint64_t{0} : ~(~uint64_t{0} >> (8 * count));
}

// The keys of a page whose short forms (under mask) are smaller than
// wanted, counted without a branch a key: pages hold few keys, and a binary
// search's guesses cost more than the comparisons.  The padding past the
// last key is never smaller.  Most searches compare whole short forms: they
// take no mask.
template <bool Masked>
inline int countSmaller(const Page& p, uint64_t wanted, uint64_t mask) {
  static_assert(kShortKeyGroup == 4, "one term a key of the group");
  const uint64_t* k = p.shortKey;
  auto under = [mask](uint64_t v) { return Masked ? v & mask : v; };
  int lo = 0;
  for (int i = 0; i < p.n; i += kShortKeyGroup)
    lo += (under(k[i]) < wanted) + (under(k[i + 1]) < wanted) + (under(k[i + 2]) < wanted) + (under(k[i + 3]) < wanted);
  return lo;
}

// What find() answers, from the short forms: the shared prefix decides for
// every key at once, the short forms for most of the rest, and the keys'
// tails only among equal short forms.
inline int findByShortForms(const Page& p, KeyOrder order, const uint8_t* key, int n, Bound bound) {
  const int common = p.common;
  if (common < 0) return plainFind(p, order, key, n, bound);
  const int m = std::min(n, order.length);
  // Beyond kLeadBytes the shared prefix is read from key 0: such a page
  // holds its keys.
  const int c = std::min(common, m);
  if (const int r = compareBytes(common <= kLeadBytes ? p.lead : p.keys, key, static_cast<size_t>(c)); r != 0)
    return r < 0 ? p.n : 0;
  if (m <= common) return bound == Bound::Lower ? 0 : p.n;  // every key equals the sought one
  const int count = std::min(kShortBytes, m - common);
  const uint64_t mask = shortFormMask(count);
  const uint64_t wanted = shortFormOf(key + common, count) & mask;
  int lo = count == kShortBytes ? countSmaller<false>(p, wanted, mask) : countSmaller<true>(p, wanted, mask);
  // From lo the keys whose short forms equal the sought one's: they differ
  // from it past their short forms only, which a search over fewer bytes
  // than the short form does not compare.
  const int rest = m - common - count;
  if (rest == 0 && bound == Bound::Lower) return lo;
  auto equalForm = [&](int i) { return i < p.n && (p.shortKey[i] & mask) == wanted; };
  auto runEnd = [&](int i) {
    while (equalForm(i)) ++i;
    return i;
  };
  if (rest == 0) return runEnd(lo);
  // Whether an entry whose tail compares so with the sought tail lies
  // before the place sought.
  auto before = [bound](int tailOrder) { return tailOrder < 0 || (tailOrder == 0 && bound == Bound::Upper); };
  const int tailAt = common + kShortBytes;  // rest > 0: the short forms are whole
  const uint8_t* tail = key + tailAt;
  // Keys alike past their short forms: one comparison stands for them all.
  if (p.sameTail)
    return before(compareBytes(p.blankTail ? kBlanks.bytes : &p.keys[tailAt], tail, static_cast<size_t>(rest)))
               ? runEnd(lo)
               : lo;
  const size_t kl = static_cast<size_t>(order.length);
  while (equalForm(lo) &&
         before(compareBytes(&p.keys[static_cast<size_t>(lo) * kl + tailAt], tail, static_cast<size_t>(rest))))
    ++lo;
  return lo;
}

// The first entry of p whose key, compared with `key` over its first n
// bytes (character keys; numeric keys compare whole), is >= (Lower) or >
// (Upper): 0 to p.n, as plainFind finds it.
inline int find(const Page& p, KeyOrder order, const uint8_t* key, int n, Bound bound) {
  const int at = findByShortForms(p, order, key, n, bound);
  assert(at == plainFind(p, order, key, n, bound));
  return at;
}

// compareAt() for a page whose short forms give every key
// (keysFromShortForms), without making the key.
inline int compareShortForm(const Page& p, int i, KeyOrder order, const uint8_t* key, int n) {
  const int m = std::min(n, order.length);
  const int common = std::min(p.common, m);
  if (const int r = compareBytes(p.lead, key, static_cast<size_t>(common)); r != 0 || m <= p.common) return r;
  const int count = std::min(kShortBytes, m - p.common);
  const uint64_t mask = shortFormMask(count);
  const uint64_t have = p.shortKey[i] & mask, wanted = shortFormOf(key + p.common, count) & mask;
  if (have != wanted) return have < wanted ? -1 : 1;
  return compareBytes(kBlanks.bytes, key + p.common + count, static_cast<size_t>(m - p.common - count));
}

// Key i of p against `key` over n bytes, with the sign of KeyOrder::compare:
// from the short form where that gives the key whole, so that the key bytes
// stay unread.
inline int compareAt(const Page& p, int i, KeyOrder order, const uint8_t* key, int n) {
  const int r = keysFromShortForms(p) ? compareShortForm(p, i, order, key, n)
                                      : order.compare(&p.keys[static_cast<size_t>(i) * order.length], key, n);
#ifndef NDEBUG
  uint8_t scratch[kKeyBytes];
  const int plain = order.compare(keyOf(p, i, order, scratch), key, n);
  assert((r < 0) == (plain < 0) && (r > 0) == (plain > 0));
#endif
  return r;
}

}  // namespace xb::detail
