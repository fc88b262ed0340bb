// Opening an index and reading its pages: on demand, each with its
// neighbours in the file, every page checked where the tree first reaches
// it; the checker's load of the whole tree and its rule for interior keys.
#include <algorithm>
#include <cassert>
#include <cstring>

#include "xbase/bytes.h"
#include "xbase/damage.h"
#include "xbase/files.h"
#include "xbase/ndx.h"
#include "xbase/ndx_descend.h"
#include "xbase/ndx_search.h"

namespace xb::detail {

namespace {

// A legal tree over 10^9 keys has fewer than 20 levels; anything deeper is
// a damaged (or cyclic) file.
constexpr int kMaxDepth = 40;

constexpr uint32_t kPagesPerRead = 32;    // the most pages one read brings
constexpr uint32_t kWindowDoublings = 5;  // 1 << 5 == kPagesPerRead
constexpr uint32_t kReadsPerDoubling = 64;

std::string inPage(uint32_t no) { return " in page " + std::to_string(no); }

}  // namespace

bool Ndx::fail(int code, const std::string& text) const {
  if (error_ == 0) {
    error_ = code;
    errorText_ = text;
  }
  return false;
}

void Ndx::layPages() {
  // Most keys a page of this index can hold, one more while it splits, and
  // its children.
  const size_t entries = static_cast<size_t>((kPageSize - 8) / h.recordSize + 2);
  pages_.configure(entries, entries * static_cast<size_t>(h.keyLength));
  rootPage_ = nullptr;
}

int Ndx::open(plat::Stream* s, uint32_t recordCount, std::string* why) {
  const int64_t size = plat::length(s);
  if (size < 0) {
    damaged(why, "cannot tell its length: " + plat::errorText(plat::lastError()));
    return kErrRead;
  }
  if (size < 2 * kPageSize) return damaged(why, "index file shorter than two pages");
  std::vector<uint8_t> p0(kPageSize);
  if (!readAt(s, 0, p0.data(), kPageSize)) {
    damaged(why, "cannot read its header: " + plat::errorText(plat::lastError()));
    return kErrRead;
  }
  int rc = parseNdxHeader(p0.data(), size, h, why);
  if (rc != kOk) return rc;
  // Only the pages the header counts exist for us; the rest is ignored.
  capacity_ = h.maxKeys;
  layPages();
  src_ = s;
  recordLimit_ = recordCount;
  fileTotal_ = h.totalPages;
  reads_ = 0;
  changed_ = false;
  freed_.clear();
  error_ = 0;
  errorText_.clear();
  // The leftmost path tells the depth every other leaf must have.
  depth_ = 0;
  std::vector<Page*> path;
  const Page* leaf = descendFromRoot([&](Page* p, uint32_t, int, Bounds) {
    path.push_back(p);
    return 0;
  });
  if (!leaf) {
    damaged(why, errorText_);
    return error_;
  }
  depth_ = static_cast<int>(path.size());
  for (size_t i = 0; i < path.size(); ++i) path[i]->height = depth_ - 1 - static_cast<int>(i);
  if (depth_ == 1 && path[0]->n == 0 && recordCount > 0) {
    fail(kErrDamaged, "no keys for a table of " + std::to_string(recordCount) + " rows");
    return damaged(why, errorText_);
  }
  headerDirty_ = false;
  return kOk;
}

int Ndx::load(plat::Stream* s, uint32_t recordCount, std::string* why) {
  int rc = open(s, recordCount, why);
  if (rc != kOk) return rc;
  reads_ = kReadsPerDoubling * kWindowDoublings;  // every page is read: whole windows from here
  std::vector<bool> seen(h.totalPages, false);
  struct Item {
    Page* page;
    uint32_t no;
    int level;
    Bounds b;
  };
  Page* root = pages_.find(h.root);
  std::vector<Item> stack{{root, h.root, 1, Bounds{}}};
  while (!stack.empty()) {
    Item it = stack.back();
    stack.pop_back();
    if (seen[it.no]) {
      fail(kErrDamaged, "page " + std::to_string(it.no) + " reached twice");
      return damaged(why, errorText_);
    }
    seen[it.no] = true;
    Page* pg = it.page;
    if (pg->leaf) continue;
    // Push right to left so that leaves are met left to right.
    for (int i = pg->n + 1; i-- > 0;) {
      const Bounds cb = childBounds(*pg, i, it.b);
      // A child met before through another parent is a second path to it.
      if (pg->down[i] == nullptr && reachedPage(pg->ref[i])) {
        fail(kErrDamaged, "page " + std::to_string(pg->ref[i]) + " reached twice");
        return damaged(why, errorText_);
      }
      Page* c = child(pg, i, it.level + 1, cb);
      if (!c) {
        damaged(why, errorText_);
        return error_;
      }
      stack.push_back({c, pg->ref[i], it.level + 1, cb});
    }
  }
  return kOk;
}

void Ndx::initEmpty(const NdxHeader& header) {
  h = header;
  h.root = 1;
  h.totalPages = 2;
  layPages();
  Page* root = pages_.add(1);
  root->leaf = true;
  root->n = 0;
  root->height = 0;
  root->dirty = false;
  root->common = -1;
  depth_ = 1;
  capacity_ = h.maxKeys;
  fileTotal_ = 2;
  src_ = nullptr;
  headerDirty_ = false;
  changed_ = false;
  freed_.clear();
  error_ = 0;
  errorText_.clear();
}

// ---- pages on demand -------------------------------------------------------------

uint32_t Ndx::readWindow() const {
  // A file that fits one read is read whole.  Otherwise a read brings more
  // neighbours the more reads the index has needed since it was opened: a
  // few descents (a TA in a large dictionary) decode little beyond their
  // paths, while seeks all over the file soon read it 32 pages a call.
  if (fileTotal_ <= kPagesPerRead) return kPagesPerRead;
  return 1u << std::min(reads_ / kReadsPerDoubling, kWindowDoublings);
}

Page* Ndx::fetch(uint32_t no, int level, Bounds b) const {
  if (error_ != 0) return nullptr;
  if (level > kMaxDepth || (depth_ != 0 && level > depth_)) {
    fail(kErrDamaged, "tree deeper than its leaves");
    return nullptr;
  }
  if (Page* pg = pages_.find(no)) {
    if (!pg->reached) {
      // The check reads the bounds and the page's keys: asked for at once.
      pages_.prefetch(pg, PageStore::Use::Check);
      if (b.lo) prefetchLine(b.lo);
      if (b.hi) prefetchLine(b.hi);
      return reach(*pg, no, level, b) ? pg : nullptr;
    }
    // While the depth is still unknown (the first descent) any page met
    // again lies on a cycle.
    if (depth_ == 0 || pg->height != depth_ - level) {
      fail(kErrDamaged, "page " + std::to_string(no) + " reached at two levels");
      return nullptr;
    }
    return pg;
  }
  if (no < 1 || no >= fileTotal_ || !src_) {
    fail(kErrDamaged, "page " + std::to_string(no) + " outside the file");
    return nullptr;
  }
  return readPage(no, level, b);
}

Page* Ndx::readChild(Page* p, int i, int level, Bounds b) const {
  Page* c = fetch(p->ref[i], level, b);
  p->down[i] = c;
  return c;
}

Page* Ndx::readPage(uint32_t no, int level, Bounds b) const {
  // Neighbours come with a read: one call instead of one a page.
  const uint32_t window = readWindow();
  ++reads_;
  const uint32_t first = no / window * window;
  const uint32_t count = std::min(window, fileTotal_ - first);
  uint8_t bytes[kPagesPerRead * kPageSize];
  if (!readAt(src_, static_cast<int64_t>(first) * kPageSize, bytes, static_cast<size_t>(count) * kPageSize)) {
    fail(kErrRead, "cannot read index page " + std::to_string(no) + ": " + plat::errorText(plat::lastError()));
    return nullptr;
  }
  // Decoded where it is kept if it passes, so that nothing is copied twice.
  Page* pg = pages_.spare();
  const char* why = decode(&bytes[static_cast<size_t>(no - first) * kPageSize], level, *pg);
  if (!why) why = placeFault(*pg, no, b);
  if (why) {
    fail(kErrDamaged, why + inPage(no));
    return nullptr;
  }
  pg->height = depth_ == 0 ? -1 : depth_ - level;
  pages_.keepSpare(no);
  // Page 0 (the header) and pages in memory already never come from the file.
  for (uint32_t i = first; i < first + count; ++i)
    if (i != 0 && i != no && !pages_.find(i)) keepNeighbour(&bytes[static_cast<size_t>(i - first) * kPageSize], i);
  return pg;
}

void Ndx::keepNeighbour(const uint8_t* bytes, uint32_t no) const {
  // Bytes that cannot be a page are left: should the tree reach them, a
  // read of their own tells why.
  Page* pg = pages_.spare();
  if (decode(bytes, 0, *pg)) return;
  pg->reached = false;
  pages_.keepSpare(no);
}

bool Ndx::reach(Page& pg, uint32_t no, int level, Bounds b) const {
  const char* why = levelFault(pg.leaf, level);
  if (!why) why = placeFault(pg, no, b);
  if (why) return fail(kErrDamaged, why + inPage(no));
  pg.height = depth_ == 0 ? -1 : depth_ - level;
  pg.reached = true;
  return true;
}

Page* Ndx::reachedPage(uint32_t no) const {
  Page* p = pages_.find(no);
  return p && p->reached ? p : nullptr;
}

// ---- checking a page -------------------------------------------------------------

const char* Ndx::decode(const uint8_t* raw, int level, Page& pg) const {
  PageShape shape;
  if (const char* why = checkPage(raw, limits(), order(), &shape, pg.ref)) return why;
  if (const char* why = levelFault(shape.leaf, level)) return why;
  takePageBytes(pg, raw, shape, order(), h.recordSize);
  return nullptr;
}

const char* Ndx::levelFault(bool leaf, int level) const {
  if (depth_ == 0 || level == 0 || leaf == (level == depth_)) return nullptr;
  return leaf ? "leaves at different depths" : "interior page at leaf depth";
}

const char* Ndx::placeFault(const Page& pg, uint32_t no, Bounds b) const {
  // Only a root leaf may be empty (the empty index): the Perl reader skips
  // an empty interior page's subtree, and a leaf emptied below the root
  // hides the rows it should list.
  if (pg.n == 0) return no != h.root || !pg.leaf ? "a page without keys" : nullptr;
  const int kl = h.keyLength;
  if (b.lo && compareAt(pg, 0, order(), b.lo, kl) < 0) return "a key below the bounds of its parent entry";
  if (b.hi && compareAt(pg, pg.n - 1, order(), b.hi, kl) > 0) return "a key above the bounds of its parent entry";
  return nullptr;
}

uint8_t* Ndx::heldKeys(Page& p) const {
  if (!p.keys) holdKeys(p, order(), pages_.keyRoom());
  return p.keys;
}

// ---- the checker's rule ---------------------------------------------------------

const uint8_t* Ndx::largestKey(Page* p, std::string* why, bool* ok) const {
  const size_t kl = static_cast<size_t>(h.keyLength);
  if (p->leaf) return p->n > 0 ? &heldKeys(*p)[(p->n - 1) * kl] : nullptr;
  for (int i = 0; i < p->n && *ok; ++i) {
    const uint8_t* m = largestKey(pages_.find(p->ref[i]), why, ok);
    if (*ok && (!m || order().compare(m, &p->keys[i * kl]) != 0)) {
      *ok = false;
      if (why) *why = "interior key " + std::to_string(i) + " is not the largest key below it";
    }
  }
  return *ok ? largestKey(pages_.find(p->ref[p->n]), why, ok) : nullptr;
}

bool Ndx::separatorsExact(std::string* why) const {
  bool ok = true;
  largestKey(pages_.find(h.root), why, &ok);
  return ok;
}

}  // namespace xb::detail
