/*
 * Exercises the directory sorting routines through their entry points. The generic sort is checked
 * element by element against a recursive model whose partition steps decide where equal keys end
 * up, so tags recorded before the sort reveal a different partitioning even when the keys agree.
 * Other cases use the compare callback as a probe: one records stack addresses, another reads the
 * block statistics while a sort is running. The generic sort takes an inclusive last pointer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "rsc/directory/directory.h"

using namespace rm;

namespace {

struct Elem {
  int32_t key;
  int32_t tag;  // position before the sort, to see what equal keys do
};

// Compares instead of subtracting, since a difference such as INT32_MIN - 1 would overflow.
int32_t byKey(const void* a, const void* b, void*) {
  int32_t x = static_cast<const Elem*>(a)->key, y = static_cast<const Elem*>(b)->key;
  return x < y ? -1 : x > y ? 1 : 0;
}

// The routine as a plain two-way recursion, for comparing the partitions
// (the order of equal keys shows them).
void referenceSort(Elem* first, Elem* last) {
  // As last is inclusive, up to 15 elements go to insertion sort and 16 is the smallest count that
  // is partitioned.
  if (last - first < 15) {
    for (Elem* e = first + 1; e <= last; ++e) {
      Elem m = *e;
      Elem* s = e;
      // The strict comparison stops behind an equal key, which keeps equal elements in input
      // order.
      while (s > first && m.key < (s - 1)->key) {
        *s = *(s - 1);
        --s;
      }
      *s = m;
    }
    return;
  }
  Elem* m = first + (last - first) / 2;
  // The pivot is parked at last, where it stops the i scan. The first j scan steps below it, so no
  // swap in the loop moves it.
  Elem pivot = *m;
  *m = *last;
  *last = pivot;
  ptrdiff_t i = 0, j = last - first;
  for (;;) {
    if (j < i) break;
    while (j >= 0 && first[j].key >= pivot.key) --j;
    while (first[i].key < pivot.key && i < last - first) ++i;
    // Crossed scans leave through the test at the loop top. If a swap ends with i == j, that test
    // lets one more pass class the remaining element.
    if (j <= i) continue;
    std::swap(first[i], first[j]);
    ++i;
    --j;
  }
  // No key is below the pivot, so j ran down to -1. The pivot, a minimum, goes to the front, and i
  // = 1, j = 0 leave the rest to the right part; otherwise the right call would get the same range
  // again.
  if (i == 0) {
    std::swap(*first, *last);
    ++i;
    ++j;
  }
  if (i - 1 > 0) referenceSort(first, first + (i - 1));
  if (j + 1 < last - first) referenceSort(first + j + 1, last);
}

// Keys fall in 0..range-1, so range must be positive. The seed makes the input repeatable.
std::vector<Elem> randomElems(size_t n, int32_t range, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<Elem> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = {int32_t(rng() % uint32_t(range)), int32_t(i)};
  return v;
}

void sortVec(std::vector<Elem>& v) {
  // An empty vector has no inclusive last element to point at.
  if (!v.empty()) sortElements(v.data(), v.data() + v.size() - 1, sizeof(Elem), byKey, nullptr);
}

TEST(rscdirSort, ProducesThePartitionsOfTheRecursiveForm) {
  // Sizes 16 and 17 sit just past the reference's insertion sort limit. Range 1 makes all 777 keys
  // equal, which takes the i == 0 branch at every partition.
  struct Case {
    size_t n;
    int32_t range;
  } cases[] = {{16, 4}, {17, 3}, {100, 5}, {1000, 10}, {5000, 2}, {3000, 100000}, {777, 1}};
  for (const Case& c : cases) {
    std::vector<Elem> got = randomElems(c.n, c.range, uint32_t(c.n));
    std::vector<Elem> want = got;
    referenceSort(want.data(), want.data() + want.size() - 1);
    sortVec(got);
    for (size_t i = 0; i < c.n; ++i) {
      ASSERT_EQ(got[i].key, want[i].key) << c.n << " at " << i;
      ASSERT_EQ(got[i].tag, want[i].tag) << c.n << " at " << i;
    }
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end(), [](const Elem& a, const Elem& b) { return a.key < b.key; }));
  }
}

TEST(rscdirSort, FifteenElementsAreSortedStably) {
  // With 15 elements and three possible keys, some key occurs at least five times, so the tag
  // check is reached.
  std::vector<Elem> v = randomElems(15, 3, 99);
  sortVec(v);
  for (size_t i = 1; i < v.size(); ++i) {
    ASSERT_LE(v[i - 1].key, v[i].key);
    if (v[i - 1].key == v[i].key) {
      EXPECT_LT(v[i - 1].tag, v[i].tag) << "insertion sort is stable";
    }
  }
}

// Deepest stack address seen from inside the compare function.
uintptr_t gLowest, gHighest;
int32_t byKeyTrackingStack(const void* a, const void* b, void* u) {
  volatile char here = 0;
  uintptr_t p = reinterpret_cast<uintptr_t>(&here);
  gLowest = std::min(gLowest, p);
  gHighest = std::max(gHighest, p);
  return byKey(a, b, u);
}

TEST(rscdirSort, ManyEqualKeysKeepTheStackShallow) {
  // Each partition of equal keys splits off one element, so 20,000 equal
  // keys would take about 20,000 levels of plain recursion (over a megabyte
  // of stack); the bounded form stays within a few frames.
  std::vector<Elem> v(20000, Elem{7, 0});
  for (size_t i = 0; i < v.size(); ++i) v[i].tag = int32_t(i);
  gLowest = UINTPTR_MAX;
  gHighest = 0;
  sortElements(v.data(), v.data() + v.size() - 1, sizeof(Elem), byKeyTrackingStack, nullptr);
  EXPECT_LT(gHighest - gLowest, 64u * 1024u) << "stack use must not grow with equal keys";
  std::vector<bool> seen(v.size());
  // The tags are distinct, so all 20,000 flags get set only if no element was lost or doubled.
  for (const Elem& e : v) seen[size_t(e.tag)] = true;
  EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](bool b) { return b; }));
}

TEST(rscdirSort, EmptyAndSingleRangesAreLeftAlone) {
  Elem one[1] = {{4, 0}};
  sortElements(one, one, sizeof(Elem), byKey, nullptr);
  EXPECT_EQ(one[0].key, 4);
  Elem two[2] = {{2, 0}, {1, 1}};
  sortElements(two + 1, two, sizeof(Elem), byKey, nullptr);  // last = first - size
  EXPECT_EQ(two[0].key, 2);
  EXPECT_EQ(two[1].key, 1);
}

int32_t gBytesSeen;
int32_t bigCompare(const void* a, const void* b, void*) {
  // Sampled on each call; the value of the last comparison remains after the sort.
  gBytesSeen = getStatistics()->blockBytes;
  int32_t x, y;  // elements of odd sizes are not aligned
  std::memcpy(&x, a, 4);
  std::memcpy(&y, b, 4);
  return x < y ? -1 : x > y ? 1 : 0;
}

TEST(rscdirSort, LargeElementsUseScratchBlocksThatAreReleased) {
  const size_t kBig = 101, kLimit = 100;
  std::vector<unsigned char> big(kBig * 40), small(kLimit * 40);
  for (int i = 0; i < 40; ++i) {
    // 17 and 40 share no factor, so the keys are a permutation of 0..39 and slot i must hold key i
    // afterwards.
    int32_t k = (i * 17) % 40;
    std::memcpy(&big[size_t(i) * kBig], &k, 4);
    std::memcpy(&small[size_t(i) * kLimit], &k, 4);
  }
  int32_t before = getStatistics()->blockBytes;
  sortElements(big.data(), big.data() + kBig * 39, kBig, bigCompare, nullptr);
  EXPECT_EQ(gBytesSeen - before, int32_t(2 * kBig)) << "two scratch blocks during the sort";
  EXPECT_EQ(getStatistics()->blockBytes, before);
  sortElements(small.data(), small.data() + kLimit * 39, kLimit, bigCompare, nullptr);
  EXPECT_EQ(gBytesSeen, before) << "100-byte elements use the static buffers";
  for (int i = 0; i < 40; ++i) {
    int32_t k;
    std::memcpy(&k, &big[size_t(i) * kBig], 4);
    EXPECT_EQ(k, i);
    std::memcpy(&k, &small[size_t(i) * kLimit], 4);
    EXPECT_EQ(k, i);
  }
  // Without scratch memory the array is left as it was.
  std::vector<unsigned char> copy = big;
  std::reverse(copy.begin(), copy.end());
  std::vector<unsigned char> kept = copy;
  blockInjectFailure(1);
  sortElements(copy.data(), copy.data() + kBig * 39, kBig, bigCompare, nullptr);
  blockInjectFailure(-1);
  EXPECT_EQ(copy, kept);
}

TEST(rscdirSort, TypedSorts) {
  int32_t ints[] = {5, INT32_MIN, 1, INT32_MAX, -3};
  sortInts(ints, 5, 1);
  EXPECT_EQ(std::vector<int32_t>(ints, ints + 5), (std::vector<int32_t>{INT32_MIN, -3, 1, 5, INT32_MAX}));
  sortInts(ints, 5, 0);
  EXPECT_EQ(ints[0], INT32_MAX);
  EXPECT_EQ(ints[4], INT32_MIN);

  const char* strs[] = {"a", "b", "\xC0", "ab"};
  // For strings 1 means descending, while for ints and doubles it means ascending. "\xC0" ahead of
  // "b" shows that bytes compare as unsigned.
  sortStrings(strs, 4, 1);
  EXPECT_STREQ(strs[0], "\xC0");
  EXPECT_STREQ(strs[1], "b");
  EXPECT_STREQ(strs[3], "a");
  sortStrings(strs, 4, 0);
  EXPECT_STREQ(strs[0], "a");
  EXPECT_STREQ(strs[1], "ab");

  double d[] = {2.5, -1.0, 3.0};
  sortDoubles(d, 3, 1);
  EXPECT_EQ(d[0], -1.0);
  EXPECT_EQ(d[2], 3.0);
  sortDoubles(d, 3, 0);
  EXPECT_EQ(d[0], 3.0);

  double values[] = {3.0, 1.0, 2.0};
  // The 9s must be overwritten: the index array is output only. The smallest value, 1.0, is at 1,
  // then 2.0 at 2 and 3.0 at 0.
  int32_t idx[3] = {9, 9, 9};
  EXPECT_EQ(sortIndexByDoubles(idx, values, 3), 0);
  EXPECT_EQ(std::vector<int32_t>(idx, idx + 3), (std::vector<int32_t>{1, 2, 0}));
  EXPECT_EQ(sortIndexByDoubles(idx, values, 0), 32768);
  idx[0] = 5;
  EXPECT_EQ(sortIndexByDoubles(idx, values, 1), 0);
  EXPECT_EQ(idx[0], 0);

  EXPECT_EQ(compareIntValuesDesc(1, 1), 0);
  EXPECT_EQ(compareIntValuesDesc(1, 2), 1);
  EXPECT_EQ(compareIntValuesDesc(2, 1), -1);
  EXPECT_EQ(compareDoubleValuesDesc(1.5, 1.5), 0);
  EXPECT_EQ(compareDoubleValuesDesc(1.0, 2.0), 1);
  EXPECT_EQ(compareDoubleValuesDesc(2.0, 1.0), -1);
}

}  // namespace
