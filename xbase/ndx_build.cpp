// The index as its file gets it: a tree built bottom-up from sorted
// entries, the bytes of a page, and the pages a commit writes.
#include <algorithm>
#include <cstring>

#include "xbase/ndx.h"

namespace xb::detail {

void Ndx::build(const std::vector<uint8_t>& keys, const std::vector<uint32_t>& recs) {
  const size_t kl = static_cast<size_t>(h.keyLength);
  roomToChange();
  layPages();
  h.totalPages = 1;
  const size_t n = recs.size();
  // Level items: the page, its number and the offset of its largest key.
  struct Item {
    Page* page;
    uint32_t no;
    size_t largest;
  };
  std::vector<Item> level;
  const size_t leaves = n == 0 ? 1 : (n + capacity_ - 1) / capacity_;
  for (size_t j = 0; j < leaves; ++j) {
    const size_t from = n * j / leaves, to = n * (j + 1) / leaves;
    uint32_t no = 0;
    Page* p = newPage(true, 0, &no);
    edit(*p).appendRows(keys.data() + from * kl, recs.data() + from, static_cast<int>(to - from));
    level.push_back({p, no, to == 0 ? 0 : (to - 1) * kl});
  }
  depth_ = 1;
  while (level.size() > 1) {
    // Children spread evenly, so every interior page gets at least two.
    const size_t c = level.size();
    const size_t per = static_cast<size_t>(capacity_) + 1;
    const size_t count = (c + per - 1) / per;
    std::vector<Item> up;
    for (size_t j = 0; j < count; ++j) {
      const size_t from = c * j / count, to = c * (j + 1) / count;
      uint32_t no = 0;
      Page* p = newPage(false, depth_, &no);
      PageEdit e = edit(*p);
      e.setFirstChild(level[from].no, level[from].page);
      for (size_t i = from + 1; i < to; ++i)
        e.insert(e.page().n, &keys[level[i - 1].largest], level[i].no, level[i].page, PageEdit::Child::After);
      up.push_back({p, no, level[to - 1].largest});
    }
    level.swap(up);
    ++depth_;
  }
  h.root = level[0].no;
  headerDirty_ = true;
}

std::vector<uint8_t> Ndx::encodePage(uint32_t no) const {
  std::vector<uint8_t> b(kPageSize, 0);
  if (no == 0) {
    buildNdxHeader(h, b.data());
    return b;
  }
  if (const Page* p = pages_.find(no)) detail::encodePage(*p, order(), h.recordSize, b.data());
  return b;
}

std::vector<uint32_t> Ndx::dirtyPages() const {
  std::vector<uint32_t> out;
  pages_.forEach([&](uint32_t no, const Page* p) {
    if (p->dirty) out.push_back(no);
  });
  std::sort(out.begin(), out.end());
  return out;
}

void Ndx::committed(uint32_t recordCount) {
  pages_.forEach([](uint32_t, Page* p) { p->dirty = false; });
  headerDirty_ = false;
  changed_ = false;
  fileTotal_ = h.totalPages;
  recordLimit_ = recordCount;
}

}  // namespace xb::detail
