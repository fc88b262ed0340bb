// Descents and the cursor: seeks by key, by key and row, to either end, and
// the steps from one entry to the next or the one before.
#include <cassert>
#include <cstring>

#include "xbase/ndx.h"
#include "xbase/ndx_descend.h"
#include "xbase/ndx_search.h"

namespace xb::detail {

Bounds Ndx::pathBounds(const std::vector<Step>& path, size_t steps) const {
  Bounds b;
  for (size_t i = 0; i < steps; ++i) b = childBounds(*path[i].page, path[i].idx, b);
  return b;
}

bool Ndx::descendToLeaf(const uint8_t* key, int n, Cursor& c) const {
  c.path.clear();
  c.valid = false;
  // At every level the first entry whose key is >= the searched one.
  return c.valid = descendFromRoot([&](Page* p, uint32_t no, int, Bounds) {
                     const int lo = find(*p, order(), key, n, Bound::Lower);
                     c.path.push_back({p, no, lo});
                     return lo;
                   }) != nullptr;
}

bool Ndx::descendFrom(Cursor& c, bool rightmost) const {
  // From the child the back of the path points at, down to a leaf along its
  // first (or last) children.
  const Bounds b = pathBounds(c.path, c.path.size());
  const Step parent = c.path.back();
  const int level = static_cast<int>(c.path.size()) + 1;
  Page* top = child(parent.page, parent.idx, level, b);
  if (descend(top, parent.page->ref[parent.idx], level, b, [&](Page* p, uint32_t no, int, Bounds) {
        const int at = rightmost ? p->n : 0;
        c.path.push_back({p, no, at});
        return at;
      }))
    return true;
  return c.valid = false;
}

bool Ndx::settle(Cursor& c) const {
  // Moves from a position past the end of a leaf to the next entry.
  for (;;) {
    if (c.path.back().idx < c.path.back().page->n) return c.valid = true;
    // Climb to the first ancestor with a child further right.
    c.path.pop_back();
    while (!c.path.empty()) {
      Step& s = c.path.back();
      if (s.idx < s.page->n) {
        ++s.idx;
        break;
      }
      c.path.pop_back();
    }
    if (c.path.empty()) return c.valid = false;
    if (!descendFrom(c, false)) return false;
    c.path.back().idx = 0;
  }
}

bool Ndx::seekFirst(const uint8_t* key, int n, Cursor& c, int* order) const {
  if (!descendToLeaf(key, n, c)) return false;
  if (!settle(c)) return false;
  // Separators of foreign files may be stale; walk on while smaller.
  int o;
  while ((o = compareAt(*c.path.back().page, c.path.back().idx, this->order(), key, n)) < 0)
    if (!next(c)) return false;
  if (order) *order = o;
  return true;
}

const Page* Ndx::firstLeafOf(Page* p, int i, int level, Bounds b) const {
  b = childBounds(*p, i, b);
  Page* top = child(p, i, level + 1, b);
  return descend(top, p->ref[i], level + 1, b, [](Page*, uint32_t, int, Bounds) { return 0; });
}

bool Ndx::locate(const uint8_t* key, uint32_t rec, Cursor& c) const {
  // A key may fill many pages (one column name in every table): among the
  // children that may hold it the record number picks one, by the first
  // entry of each, instead of a walk along all of them.
  c.path.clear();
  c.valid = false;
  const int kl = h.keyLength;
  const KeyOrder o = order();
  const Page* leaf = descendFromRoot([&](Page* p, uint32_t no, int level, Bounds b) {
    int at = find(*p, o, key, kl, Bound::Lower);
    if (!p->leaf) {
      int last = find(*p, o, key, kl, Bound::Upper);
      while (at < last) {
        const int mid = (at + last + 1) / 2;
        const Page* first = firstLeafOf(p, mid, level, b);
        if (!first) return -1;
        const int order = first->n > 0 ? compareAt(*first, 0, o, key, kl) : 1;
        if (order < 0 || (order == 0 && first->ref[0] <= rec)) at = mid;
        else last = mid - 1;
      }
    } else {
      while (at < p->n && compareAt(*p, at, o, key, kl) == 0 && p->ref[at] < rec) ++at;
    }
    c.path.push_back({p, no, at});
    return at;
  });
  if (!leaf || !settle(c)) return false;
  while (o.compare(keyAt(c), key) == 0 && recAt(c) < rec)
    if (!next(c)) return false;
  return true;
}

bool Ndx::first(Cursor& c) const {
  c.path.clear();
  c.valid = false;
  return descendFromRoot([&](Page* p, uint32_t no, int, Bounds) {
           c.path.push_back({p, no, 0});
           return 0;
         }) != nullptr &&
         settle(c);
}

bool Ndx::last(Cursor& c) const {
  c.path.clear();
  c.valid = false;
  if (!descendFromRoot([&](Page* p, uint32_t no, int, Bounds) {
        c.path.push_back({p, no, p->n});
        return p->n;
      }))
    return false;
  c.valid = true;
  return prev(c);
}

bool Ndx::next(Cursor& c) const {
  if (!c.valid || c.path.empty()) return c.valid = false;
  ++c.path.back().idx;
  return settle(c);
}

bool Ndx::prev(Cursor& c) const {
  if (!c.valid || c.path.empty()) return c.valid = false;
  for (;;) {
    Step& s = c.path.back();
    if (s.idx > 0) {
      --s.idx;
      return c.valid = true;
    }
    c.path.pop_back();
    while (!c.path.empty()) {
      Step& up = c.path.back();
      if (up.idx > 0) {
        --up.idx;
        break;
      }
      c.path.pop_back();
    }
    if (c.path.empty()) return c.valid = false;
    if (!descendFrom(c, true)) return false;
  }
}

const uint8_t* Ndx::keyAt(const Cursor& c) const {
  const Step& s = c.path.back();
  assert(s.page->leaf && s.idx >= 0 && s.idx < s.page->n);
  return &heldKeys(*s.page)[static_cast<size_t>(s.idx) * h.keyLength];
}

uint32_t Ndx::recAt(const Cursor& c) const { return c.path.back().page->ref[c.path.back().idx]; }

void Ndx::copyKeyAt(const Cursor& c, uint8_t* out) const {
  const Step& s = c.path.back();
  copyKey(*s.page, s.idx, order(), out);
}

bool Ndx::contains(const uint8_t* key) const {
  Cursor c;
  int order = 0;
  return seekFirst(key, h.keyLength, c, &order) && order == 0;
}

}  // namespace xb::detail
