// Removal: an entry out of its leaf; a leaf left without keys leaves the
// tree, and an interior page left with one child takes one from a sibling
// or joins it, up the path as far as pages empty.  Every sibling that will
// be needed is read before the first change, so that damage met on the way
// changes nothing.
#include <cassert>
#include <cstring>

#include "xbase/ndx.h"
#include "xbase/ndx_descend.h"

namespace xb::detail {

namespace {
using Child = PageEdit::Child;
}  // namespace

bool Ndx::remove(const uint8_t* key, uint32_t rec) {
  if (error_ != 0) return false;
  Cursor c;
  if (!locate(key, rec, c) || recAt(c) != rec || order().compare(keyAt(c), key) != 0) return false;
  const std::vector<Step>& path = c.path;
  std::vector<Page*> siblings(path.size(), nullptr);
  if (!readSiblings(path, siblings.data())) return false;
  roomToChange();
  const size_t leafLevel = path.size() - 1;
  Page* leaf = path.back().page;
  const int i = path.back().idx;
  const size_t kl = static_cast<size_t>(h.keyLength);
  edit(*leaf).erase(i);
  if (leaf->n > 0) {
    if (i == leaf->n) raiseLargest(path, leafLevel, &leaf->keys[static_cast<size_t>(leaf->n - 1) * kl]);
    return true;
  }
  if (leafLevel == 0) return true;  // the empty index
  freed_.push_back(path.back().no);
  dropChild(path, leafLevel - 1, path[leafLevel - 1].idx, siblings.data());
  return true;
}

bool Ndx::readSiblings(const std::vector<Step>& path, Page** siblings) const {
  // What the removal will do, level by level from the leaf up: a page left
  // without keys (an interior one with one child) asks its sibling, which
  // gives a child when full and is joined otherwise, the parent then losing
  // a child in turn.
  const size_t leafLevel = path.size() - 1;
  if (path.back().page->n > 1 || leafLevel == 0) return true;
  for (size_t level = leafLevel; level-- > 0;) {
    if (path[level].page->n > 1) return true;  // keeps a key
    if (level == 0) return true;               // a root with one child: the child takes its place
    Page* g = path[level - 1].page;
    const int pi = path[level - 1].idx;
    const int si = pi > 0 ? pi - 1 : 1;
    Page* s = child(g, si, static_cast<int>(level) + 1, childBounds(*g, si, pathBounds(path, level - 1)));
    if (!s) return false;
    siblings[level] = s;
    if (s->n >= changedCapacity()) return true;  // gives a child: nothing above changes its count
  }
  return true;
}

void Ndx::raiseLargest(const std::vector<Step>& path, size_t level, const uint8_t* largest) {
  // The subtree of path[level] has a new largest key: the first ancestor
  // for which it is not the rightmost child holds it as a key.
  uint8_t key[kKeyBytes];
  std::memcpy(key, largest, static_cast<size_t>(h.keyLength));
  for (size_t a = level; a-- > 0;) {
    Page* p = path[a].page;
    const int ci = path[a].idx;
    if (ci < p->n) {
      edit(*p).setKey(ci, key);
      return;
    }
  }
}

void Ndx::dropChild(const std::vector<Step>& path, size_t level, int ci, Page* const* siblings) {
  Page* p = path[level].page;
  if (ci < p->n) {
    edit(*p).erase(ci, Child::Before);
  } else {
    // The rightmost child goes: the one before it is the rightmost now, and
    // its largest key the largest of the whole page.
    uint8_t largest[kKeyBytes];
    std::memcpy(largest, &p->keys[static_cast<size_t>(p->n - 1) * h.keyLength], static_cast<size_t>(h.keyLength));
    edit(*p).erase(p->n - 1, Child::After);
    raiseLargest(path, level, largest);
  }
  if (p->n == 0) refill(path, level, siblings);
}

void Ndx::refill(const std::vector<Step>& path, size_t level, Page* const* siblings) {
  // path[level] is an interior page left with one child and no key.
  Page* p = path[level].page;
  if (level == 0) {
    // A root with one child: the child is the root, one level less.
    h.root = p->ref[0];
    --depth_;
    headerDirty_ = true;
    changed_ = true;
    freed_.push_back(path[0].no);
    return;
  }
  Page* g = path[level - 1].page;
  const int pi = path[level - 1].idx;
  const size_t kl = static_cast<size_t>(h.keyLength);
  auto keyOfG = [&](int k) { return &g->keys[static_cast<size_t>(k) * kl]; };
  Page* s = siblings[level];
  assert(s && "read before the removal changed anything");
  if (s->n < capacity_) {
    // The page joins its sibling, the key above the left one of the two
    // going in between; the parent loses that key and the page.
    if (pi > 0) {
      edit(*s).insert(s->n, keyOfG(pi - 1), p->ref[0], p->down[0], Child::After);
      edit(*g).erase(pi - 1, Child::After);
    } else {
      edit(*s).insert(0, keyOfG(0), p->ref[0], p->down[0], Child::Before);
      edit(*g).erase(0, Child::Before);
    }
    freed_.push_back(path[level].no);
    if (g->n == 0) refill(path, level - 1, siblings);
    return;
  }
  // The page takes the nearest child of its full sibling, with the key
  // above the two pages between them; the sibling's key beside that child
  // goes up in its place.
  PageEdit pe = edit(*p), se = edit(*s), ge = edit(*g);
  if (pi > 0) {
    pe.insert(0, keyOfG(pi - 1), s->ref[s->n], s->down[s->n], Child::Before);
    ge.setKey(pi - 1, se.key(s->n - 1));
    se.erase(s->n - 1, Child::After);
  } else {
    pe.insert(0, keyOfG(0), s->ref[0], s->down[0], Child::After);
    ge.setKey(0, se.key(0));
    se.erase(0, Child::Before);
  }
}

}  // namespace xb::detail
