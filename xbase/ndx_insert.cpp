// Insertion: one descent after every equal key, the entry into its leaf,
// and a leaf over full either handing an entry to a neighbour or splitting,
// its parent taking the new page and splitting in turn.  Also the edit of a
// page that every change of the tree goes through.
#include <algorithm>
#include <cassert>
#include <cstring>

#include "xbase/ndx.h"
#include "xbase/ndx_descend.h"
#include "xbase/ndx_search.h"

namespace xb::detail {

PageEdit Ndx::edit(Page& p) {
  heldKeys(p);
  changed_ = true;
  return PageEdit(p, order());
}

void Ndx::roomToChange() {
  if (capacity_ == changedCapacity()) return;
  h.maxKeys = capacity_ = changedCapacity();
  headerDirty_ = true;
}

Page* Ndx::newPage(bool leaf, int height, uint32_t* no) {
  *no = h.totalPages++;
  Page* pg = pages_.add(*no);
  pg->leaf = leaf;
  pg->n = 0;
  pg->height = height;
  pg->common = -1;
  headerDirty_ = true;
  return pg;
}

bool Ndx::prepareInsert(const uint8_t* key) const {
  if (h.unique) contains(key);
  // The insert's own descent: after every equal key.
  const Page* leaf = descendFromRoot(
      [&](Page* p, uint32_t, int, Bounds) { return p->leaf ? 0 : find(*p, order(), key, h.keyLength, Bound::Upper); });
  return leaf && error_ == 0;
}

bool Ndx::insert(const uint8_t* key, uint32_t rec) {
  if (error_ != 0) return false;
  if (h.unique && contains(key)) return true;
  if (error_ != 0) return false;
  // Descend after every equal key: the new record has the highest number.
  // Nothing changes before the whole path is read.
  std::vector<Step>& path = path_;
  path.clear();
  if (!descendFromRoot([&](Page* p, uint32_t no, int, Bounds) {
        const int at = find(*p, order(), key, h.keyLength, Bound::Upper);
        path.push_back({p, no, at});
        return at;
      }))
    return false;
  roomToChange();
  Page* leaf = path.back().page;
  const int pos = path.back().idx;
  PageEdit e = edit(*leaf);
  e.insert(pos, key, rec);
  if (leaf->n > capacity_ && !shiftToNeighbour(path, e)) splitUp(path, path.size() - 1, e, pos == leaf->n - 1);
  return true;
}

bool Ndx::shiftToNeighbour(const std::vector<Step>& path, PageEdit& e) {
  if (path.size() < 2) return false;
  Page* parent = path[path.size() - 2].page;
  const int i = path[path.size() - 2].idx;
  Page* leaf = &e.page();
  Page* left = i > 0 ? parent->down[i - 1] : nullptr;
  Page* right = i < parent->n ? parent->down[i + 1] : nullptr;
  const bool toLeft = left && left->n < capacity_;
  Page* to = toLeft ? left : right;
  if (!to || to->n >= capacity_) return false;
  // The first entry goes to the end of the left neighbour, or the last to
  // the front of the right one.
  const int from = toLeft ? 0 : leaf->n - 1;
  PageEdit te = edit(*to);
  te.insert(toLeft ? to->n : 0, e.key(from), leaf->ref[from]);
  e.erase(from);
  // Only the parent's key of the page whose largest key changed follows
  // (the left neighbour's, or the leaf's): the largest key of the parent's
  // subtree, that of its last child, stays.
  const PageEdit& grown = toLeft ? te : e;
  edit(*parent).setKey(toLeft ? i - 1 : i, grown.key(grown.page().n - 1));
  return true;
}

void Ndx::splitUp(const std::vector<Step>& path, size_t level, PageEdit& e, bool atEnd) {
  Page& cur = e.page();
  const int total = cur.n;
  // Appending in key order fills pages: the left one is kept full.  An
  // interior page keeps keys [0, keep) with children [0, keep], key keep
  // goes up, the rest moves.
  const int keep = cur.leaf ? (atEnd ? total - 1 : (total + 1) / 2)
                            : std::max(1, std::min(atEnd ? total - 2 : total / 2, total - 2));
  uint32_t q = 0;
  Page* r = newPage(cur.leaf, cur.height, &q);
  uint8_t sep[kKeyBytes];
  {
    PageEdit re = edit(*r);
    e.split(keep, re, sep);
  }
  if (level == 0) {
    // The root splits: a new root above the two halves.
    uint32_t rootNo = 0;
    Page* rt = newPage(false, cur.height + 1, &rootNo);
    PageEdit te = edit(*rt);
    te.setFirstChild(path[0].no, &cur);
    te.insert(0, sep, q, r, PageEdit::Child::After);
    h.root = rootNo;
    ++depth_;
    headerDirty_ = true;
    return;
  }
  const Step& up = path[level - 1];
  PageEdit pe = edit(*up.page);
  pe.insert(up.idx, sep, q, r, PageEdit::Child::After);
  if (up.page->n > capacity_) splitUp(path, level - 1, pe, up.idx == up.page->n - 1);
}

}  // namespace xb::detail
