// In-place quicksort of fixed-size elements with an insertion sort for short
// ranges.  The partitioning is the classic one with the pivot parked in the
// last slot; to bound the stack, the shorter part is sorted recursively and
// the longer one by looping, which leaves the partitions (and so the order)
// exactly as a plain two-way recursion would make them.
#include <cstring>

#include "rsc/directory/directory.h"

namespace rm {

namespace {

constexpr size_t kStaticBytes = 100;
alignas(8) unsigned char gPivotStatic[kStaticBytes];
alignas(8) unsigned char gMoveStatic[kStaticBytes];
unsigned char* gPivot = nullptr;  // set while a sort is in progress
unsigned char* gMove = nullptr;

struct SortCall {
  size_t size;
  SortCompare compare;
  void* user;
};

void swapElements(const SortCall& s, unsigned char* a, unsigned char* b) {
  std::memcpy(gMove, a, s.size);
  std::memcpy(a, b, s.size);
  std::memcpy(b, gMove, s.size);
}

void insertionSort(const SortCall& s, unsigned char* first, unsigned char* last) {
  for (unsigned char* e = first + s.size; e <= last; e += s.size) {
    std::memcpy(gMove, e, s.size);
    unsigned char* slot = e;
    while (slot > first && s.compare(gMove, slot - s.size, s.user) < 0) {
      std::memcpy(slot, slot - s.size, s.size);
      slot -= s.size;
    }
    if (slot != e) std::memcpy(slot, gMove, s.size);
  }
}

void sortRange(const SortCall& s, unsigned char* first, unsigned char* last) {
  for (;;) {
    if (last <= first) return;
    if (size_t(last - first) < 15 * s.size) {
      insertionSort(s, first, last);
      return;
    }
    size_t span = size_t(last - first);
    unsigned char* m = first + s.size * (span / (2 * s.size));
    std::memcpy(gPivot, m, s.size);
    std::memcpy(m, last, s.size);
    std::memcpy(last, gPivot, s.size);
    // i and j are offsets so that j may step below first without forming an
    // out-of-range pointer.
    ptrdiff_t i = 0, j = ptrdiff_t(span);
    const ptrdiff_t sz = ptrdiff_t(s.size), lastOff = ptrdiff_t(span);
    for (;;) {
      if (j < i) break;
      while (j >= 0 && s.compare(first + j, gPivot, s.user) >= 0) j -= sz;
      while (i < lastOff && s.compare(first + i, gPivot, s.user) < 0) i += sz;
      if (j <= i) continue;
      swapElements(s, first + i, first + j);
      i += sz;
      j -= sz;
    }
    if (i == 0) {
      swapElements(s, first, last);
      i += sz;
      j += sz;
    }
    // Parts [first, i - size] and [j + size, last].
    bool hasLow = i - sz > 0;
    bool hasHigh = j + sz < lastOff;
    unsigned char* lowLast = first + (i - sz);
    unsigned char* highFirst = first + (j + sz);
    if (hasLow && hasHigh) {
      if (lowLast - first < last - highFirst) {
        sortRange(s, first, lowLast);
        first = highFirst;
      } else {
        sortRange(s, highFirst, last);
        last = lowLast;
      }
    } else if (hasLow) {
      last = lowLast;
    } else if (hasHigh) {
      first = highFirst;
    } else {
      return;
    }
  }
}

int32_t cmpIntAsc(const void* a, const void* b, void*) {
  int32_t x, y;
  std::memcpy(&x, a, 4);
  std::memcpy(&y, b, 4);
  return x < y ? -1 : x > y ? 1 : 0;
}
int32_t cmpIntDesc(const void* a, const void* b, void* u) { return cmpIntAsc(b, a, u); }

int32_t cmpStrAsc(const void* a, const void* b, void*) {
  const char *x, *y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  return std::strcmp(x, y);
}
int32_t cmpStrDesc(const void* a, const void* b, void* u) { return cmpStrAsc(b, a, u); }

int32_t cmpDblAsc(const void* a, const void* b, void*) {
  double x, y;
  std::memcpy(&x, a, 8);
  std::memcpy(&y, b, 8);
  return x < y ? -1 : y < x ? 1 : 0;
}
int32_t cmpDblDesc(const void* a, const void* b, void* u) { return cmpDblAsc(b, a, u); }

int32_t cmpIndexByValue(const void* a, const void* b, void* user) {
  const double* values = static_cast<const double*>(user);
  int32_t x, y;
  std::memcpy(&x, a, 4);
  std::memcpy(&y, b, 4);
  return values[x] < values[y] ? -1 : values[y] < values[x] ? 1 : 0;
}

}  // namespace

void sortElements(void* first, void* last, size_t size, SortCompare compare, void* user) {
  if (!first || !last || !compare || size == 0 || size > 0x7FFFFF00u) return;
  unsigned char* f = static_cast<unsigned char*>(first);
  unsigned char* l = static_cast<unsigned char*>(last);
  SortCall s{size, compare, user};
  bool outermost = gPivot == nullptr;
  if (outermost) {
    if (size <= kStaticBytes) {
      gPivot = gPivotStatic;
      gMove = gMoveStatic;
    } else {
      // Larger elements take their scratch space as tagged blocks.
      gPivot = static_cast<unsigned char*>(blockAlloc(uint32_t(size), 0));
      gMove = static_cast<unsigned char*>(blockAlloc(uint32_t(size), 0));
      if (!gPivot || !gMove) {
        blockFree(gPivot, 1);
        blockFree(gMove, 1);
        gPivot = gMove = nullptr;
        return;
      }
    }
  }
  if (l > f) sortRange(s, f, l);
  if (outermost) {
    if (gPivot != gPivotStatic) {
      blockFree(gPivot, 1);
      blockFree(gMove, 1);
    }
    gPivot = gMove = nullptr;
  }
}

void sortInts(int32_t* array, int32_t count, int32_t flag) {
  if (!array || count < 2) return;
  sortElements(array, array + (count - 1), 4, flag ? cmpIntAsc : cmpIntDesc, nullptr);
}

void sortStrings(const char** array, int32_t count, int32_t flag) {
  if (!array || count < 2) return;
  sortElements(array, array + (count - 1), sizeof(char*), flag ? cmpStrDesc : cmpStrAsc, nullptr);
}

void sortDoubles(double* array, int32_t count, int32_t flag) {
  if (!array || count < 2) return;
  sortElements(array, array + (count - 1), 8, flag ? cmpDblAsc : cmpDblDesc, nullptr);
}

int32_t sortIndexByDoubles(int32_t* indices, const double* values, int32_t count) {
  if (count <= 0 || !indices) return 32768;
  for (int32_t k = 0; k < count; ++k) indices[k] = k;
  if (count == 1) return 0;
  sortElements(indices, indices + (count - 1), 4, cmpIndexByValue, const_cast<double*>(values));
  return 0;
}

int32_t compareIntValuesDesc(int32_t a, int32_t b) { return a == b ? 0 : a < b ? 1 : -1; }
int32_t compareDoubleValuesDesc(double x, double y) { return x == y ? 0 : x < y ? 1 : -1; }

}  // namespace rm
