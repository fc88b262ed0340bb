// The one order of an index's keys, and the byte comparison its searches
// share.
//
// Character keys order as their bytes, unsigned, over the key length; a
// search for a shorter text compares its first n bytes only (a text then
// matches every key it begins).  Numeric and date keys order as the doubles
// they hold, whole whatever n is.  Every comparison of keys is
// KeyOrder::compare or agrees with it: the in-page search over short forms
// (ndx_search.h) is checked against it in debug builds.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "xbase/bytes.h"

namespace xb::detail {

inline constexpr int kMaxKeyLength = 100;
inline constexpr int kCharacterKey = 0;  // key types of the header
inline constexpr int kNumericKey = 1;    // an IEEE 754 double: numeric and date keys

struct KeyOrder {
  int length = 0;  // bytes of a key
  int type = kCharacterKey;

  // a against b, < 0, 0 or > 0: character keys over their first n bytes
  // (at most the key length), numeric keys whole.
  int compare(const uint8_t* a, const uint8_t* b, int n) const {
    if (type == kNumericKey) {
      const double x = getDouble(a), y = getDouble(b);
      return x < y ? -1 : (y < x ? 1 : 0);
    }
    return std::memcmp(a, b, static_cast<size_t>(std::min(n, length)));
  }
  int compare(const uint8_t* a, const uint8_t* b) const { return compare(a, b, length); }
};

// memcmp's order over n bytes, for the short runs of key bytes a search
// compares: no call, eight bytes at a time.
inline int compareBytes(const uint8_t* a, const uint8_t* b, size_t n) {
  if (n < 8) {
    for (; n > 0; --n, ++a, ++b)
      if (*a != *b) return *a < *b ? -1 : 1;
    return 0;
  }
  // The last eight bytes overlap words already found equal, so their first
  // difference is still the first of all.
  for (size_t at = 0;; at += 8) {
    if (at + 8 > n) at = n - 8;
    const uint64_t x = getBE64(a + at), y = getBE64(b + at);
    if (x != y) return x < y ? -1 : 1;
    if (at + 8 == n) return 0;
  }
}

// How many bytes a and b share from their start, over at most n: eight
// bytes at a time.
inline size_t sharedPrefix(const uint8_t* a, const uint8_t* b, size_t n) {
  size_t c = 0;
  for (; c + 8 <= n; c += 8)
    if (const uint64_t x = getBE64(a + c) ^ getBE64(b + c)) return c + static_cast<size_t>(std::countl_zero(x)) / 8;
  while (c < n && a[c] == b[c]) ++c;
  return c;
}

// Blanks as long as the longest key: what the bytes of a key are compared
// with where a page's keys all end in blanks and hold none of them.
struct Blanks {
  uint8_t bytes[kMaxKeyLength];
  constexpr Blanks() : bytes{} {
    for (uint8_t& b : bytes) b = ' ';
  }
};
inline constexpr Blanks kBlanks{};

}  // namespace xb::detail
