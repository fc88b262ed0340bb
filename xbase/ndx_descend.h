// The one walk down the tree, shared by every descent (searches, the
// cursor, inserts, the checker's load): defined here so that each inlines
// its pick of the child to follow.
#pragma once

#include <cassert>

#include "xbase/ndx.h"

namespace xb::detail {

inline Bounds Ndx::childBounds(const Page& p, int i, Bounds parent) const {
  assert(!p.leaf && p.keys && i >= 0 && i <= p.n);
  const size_t kl = static_cast<size_t>(h.keyLength);
  Bounds b;
  b.lo = i > 0 ? &p.keys[static_cast<size_t>(i - 1) * kl] : parent.lo;
  b.hi = i < p.n ? &p.keys[static_cast<size_t>(i) * kl] : parent.hi;
  return b;
}

inline Page* Ndx::child(Page* p, int i, int level, Bounds b) const {
  assert(!p->leaf && i >= 0 && i <= p->n);
  if (Page* c = p->down[i]) return c;
  return readChild(p, i, level, b);
}

template <typename Pick>
Page* Ndx::descend(Page* p, uint32_t no, int level, Bounds b, Pick pick) const {
  for (; p; ++level) {
    pages_.prefetch(p, level == depth_ ? PageStore::Use::SearchLeaf : PageStore::Use::SearchInterior);
    const int at = pick(p, no, level, b);
    if (at < 0 || p->leaf) return at < 0 ? nullptr : p;
    assert(at <= p->n);
    b = childBounds(*p, at, b);
    no = p->ref[at];
    p = child(p, at, level + 1, b);
  }
  return nullptr;
}

template <typename Pick>
Page* Ndx::descendFromRoot(Pick pick) const {
  // Every descent starts at the root: it is looked up once, not at each.
  if (error_ != 0) return nullptr;
  if (!rootPage_ || rootNo_ != h.root) {
    rootPage_ = fetch(h.root, 1, Bounds{});
    rootNo_ = h.root;
  }
  return descend(rootPage_, h.root, 1, Bounds{}, pick);
}

}  // namespace xb::detail
