#include "xbase/ndx.h"

#include <algorithm>
#include <cstring>

#include "xbase/bytes.h"
#include "xbase/files.h"
#include "xbase/xbase.h"

namespace xb::detail {

namespace {

int damaged(std::string* why, const std::string& text) {
  if (why) *why = text;
  return kErrDamaged;
}

// A legal tree over 10^9 keys has fewer than 20 levels; anything deeper is
// a damaged (or cyclic) file.
constexpr int kMaxDepth = 40;

}  // namespace

int parseNdxHeader(const uint8_t* p, int64_t fileSize, NdxHeader& h, std::string* why) {
  h = NdxHeader{};
  if (fileSize < 2 * kPageSize) return damaged(why, "index file shorter than two pages");
  h.root = get32(p);
  h.totalPages = get32(p + 4);
  h.keyLength = get16(p + 12);
  h.maxKeys = get16(p + 14);
  h.keyType = get16(p + 16);
  h.recordSize = get16(p + 18);
  h.unique = p[23] != 0;
  if (h.totalPages < 2 || static_cast<int64_t>(h.totalPages) > fileSize / kPageSize)
    return damaged(why, "page count outside the file");
  if (h.root < 1 || h.root >= h.totalPages) return damaged(why, "root page outside the file");
  if (h.keyType == 1) {
    if (h.keyLength != 8) return damaged(why, "numeric key length not 8");
  } else if (h.keyType == 0) {
    if (h.keyLength < 1 || h.keyLength > 100) return damaged(why, "key length outside 1..100");
  } else {
    return damaged(why, "unknown key type");
  }
  if (h.recordSize != ndxRecordSize(h.keyLength)) return damaged(why, "key record size does not match the key length");
  if (h.maxKeys < 1 || 8 + h.maxKeys * h.recordSize > kPageSize) return damaged(why, "keys per page beyond the page");
  const uint8_t* e = p + 24;
  const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(e, 0, kPageSize - 24));
  if (!nul) return damaged(why, "key expression not terminated");
  std::string text(reinterpret_cast<const char*>(e), static_cast<size_t>(nul - e));
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  if (text.empty()) return damaged(why, "empty key expression");
  h.expression = text;
  return kOk;
}

void buildNdxHeader(const NdxHeader& h, uint8_t* p) {
  std::memset(p, 0, kPageSize);
  put32(p, h.root);
  put32(p + 4, h.totalPages);
  put16(p + 12, static_cast<uint32_t>(h.keyLength));
  put16(p + 14, static_cast<uint32_t>(h.maxKeys));
  put16(p + 16, static_cast<uint32_t>(h.keyType));
  put16(p + 18, static_cast<uint32_t>(h.recordSize));
  p[23] = h.unique ? 1 : 0;
  size_t n = std::min<size_t>(h.expression.size(), kPageSize - 24 - 1);
  std::memcpy(p + 24, h.expression.data(), n);
}

bool Ndx::fail(int code, const std::string& text) const {
  if (error_ == 0) {
    error_ = code;
    errorText_ = text;
  }
  return false;
}

Bounds Ndx::childBounds(const Page& p, int i, Bounds parent) const {
  const size_t kl = static_cast<size_t>(h.keyLength);
  Bounds b;
  b.lo = i > 0 ? &p.keys[static_cast<size_t>(i - 1) * kl] : parent.lo;
  b.hi = i < p.n ? &p.keys[static_cast<size_t>(i) * kl] : parent.hi;
  return b;
}

Bounds Ndx::pathBounds(const Cursor& c) const {
  Bounds b;
  for (const auto& [no, idx] : c.path) b = childBounds(*cached(no), idx, b);
  return b;
}

bool Ndx::validate(const Page& pg, uint32_t no, Bounds b) const {
  auto where = [no] { return " in page " + std::to_string(no); };
  const size_t kl = static_cast<size_t>(h.keyLength);
  // Only a root leaf may be empty (the empty index): the Perl reader skips
  // an empty interior page's subtree, and a leaf emptied below the root
  // hides the rows it should list.
  if (pg.n == 0 && (no != h.root || !pg.leaf)) return fail(kErrDamaged, "a page without keys" + where());
  for (int i = 1; i < pg.n; ++i)
    if (compare(&pg.keys[(i - 1) * kl], &pg.keys[i * kl]) > 0) return fail(kErrDamaged, "keys out of order" + where());
  if (pg.n > 0 && b.lo && compare(b.lo, &pg.keys[0]) > 0)
    return fail(kErrDamaged, "a key below the bounds of its parent entry" + where());
  if (pg.n > 0 && b.hi && compare(&pg.keys[(pg.n - 1) * kl], b.hi) > 0)
    return fail(kErrDamaged, "a key above the bounds of its parent entry" + where());
  return true;
}

Page* Ndx::fetch(uint32_t no, int level, Bounds b) const {
  if (error_ != 0) return nullptr;
  if (level > kMaxDepth || (depth_ != 0 && level > depth_)) return fail(kErrDamaged, "tree deeper than its leaves"), nullptr;
  if (hasPage(no)) {
    Page* pg = pages_[no].get();
    // While the depth is still unknown (the first descent) any page met
    // again lies on a cycle.
    if (depth_ == 0 || pg->height != depth_ - level)
      return fail(kErrDamaged, "page " + std::to_string(no) + " reached at two levels"), nullptr;
    return pg;
  }
  if (no < 1 || no >= fileTotal_ || !src_) return fail(kErrDamaged, "page " + std::to_string(no) + " outside the file"), nullptr;
  uint8_t p[kPageSize];
  if (!readAt(src_, static_cast<int64_t>(no) * kPageSize, p, kPageSize))
    return fail(kErrRead, "index page " + std::to_string(no) + " unreadable"), nullptr;
  auto where = [no] { return " in page " + std::to_string(no); };
  uint32_t k = get32(p);
  if (k > static_cast<uint32_t>(h.maxKeys)) return fail(kErrDamaged, "key count above the page capacity" + where()), nullptr;
  auto pg = std::make_unique<Page>();
  pg->n = static_cast<int>(k);
  // Leaf or interior is told by the child field of the first entry (for a
  // page without keys that is the position of its only child pointer).
  pg->leaf = get32(p + 4) == 0;
  if (depth_ != 0 && pg->leaf != (level == depth_))
    return fail(kErrDamaged, (pg->leaf ? "leaves at different depths" : "interior page at leaf depth") + where()), nullptr;
  const int kl = h.keyLength, rs = h.recordSize;
  for (uint32_t i = 0; i < k; ++i) std::memcpy(&pg->keys[i * kl], p + 4 + i * rs + 8, kl);
  if (pg->leaf) {
    for (uint32_t i = 0; i < k; ++i) {
      uint32_t r = get32(p + 4 + i * rs + 4);
      if (r < 1 || r > recordLimit_) return fail(kErrDamaged, "record number outside the data file" + where()), nullptr;
      pg->rec[i] = r;
    }
  } else {
    for (uint32_t i = 0; i <= k; ++i) {
      uint32_t c = get32(p + 4 + i * rs);
      if (c < 1 || c >= fileTotal_) return fail(kErrDamaged, "child page outside the file" + where()), nullptr;
      pg->child[i] = c;
    }
    // One page twice among the children of one page: cheap to see here.
    uint32_t sorted[kMaxEntries];
    std::copy(pg->child, pg->child + k + 1, sorted);
    std::sort(sorted, sorted + k + 1);
    if (std::adjacent_find(sorted, sorted + k + 1) != sorted + k + 1)
      return fail(kErrDamaged, "a child page listed twice" + where()), nullptr;
  }
  if (!validate(*pg, no, b)) return nullptr;
  pg->height = depth_ == 0 ? -1 : depth_ - level;
  Page* raw = pg.get();
  pages_[no] = std::move(pg);
  loaded_.push_back(no);
  return raw;
}

int Ndx::open(plat::Stream* s, uint32_t recordCount, std::string* why) {
  int64_t size = plat::length(s);
  if (size < 0) return damaged(why, "index length unknown"), kErrRead;
  if (size < 2 * kPageSize) return damaged(why, "index file shorter than two pages");
  std::vector<uint8_t> p0(kPageSize);
  if (!readAt(s, 0, p0.data(), kPageSize)) return damaged(why, "index header unreadable"), kErrRead;
  int rc = parseNdxHeader(p0.data(), size, h, why);
  if (rc != kOk) return rc;
  // Only the pages the header counts exist for us; the rest is ignored.
  capacity_ = h.maxKeys;
  pages_.clear();
  pages_.resize(h.totalPages);
  loaded_.clear();
  src_ = s;
  recordLimit_ = recordCount;
  fileTotal_ = h.totalPages;
  changed_ = false;
  error_ = 0;
  errorText_.clear();
  // The leftmost path tells the depth every other leaf must have.
  depth_ = 0;
  std::vector<Page*> path;
  uint32_t no = h.root;
  Bounds b;
  for (int level = 1;; ++level) {
    Page* pg = fetch(no, level, b);
    if (!pg) return damaged(why, errorText_), error_;
    path.push_back(pg);
    if (pg->leaf) break;
    b = childBounds(*pg, 0, b);
    no = pg->child[0];
  }
  depth_ = static_cast<int>(path.size());
  for (size_t i = 0; i < path.size(); ++i) path[i]->height = depth_ - 1 - static_cast<int>(i);
  if (depth_ == 1 && path[0]->n == 0 && recordCount > 0) {
    fail(kErrDamaged, "no keys for a table of " + std::to_string(recordCount) + " rows");
    return damaged(why, errorText_);
  }
  committedPages = h.totalPages;
  headerDirty = false;
  return kOk;
}

int Ndx::load(plat::Stream* s, uint32_t recordCount, std::string* why) {
  int rc = open(s, recordCount, why);
  if (rc != kOk) return rc;
  std::vector<bool> seen(h.totalPages, false);
  struct Item {
    uint32_t no;
    int level;
    Bounds b;
  };
  std::vector<Item> stack{{h.root, 1, Bounds{}}};
  while (!stack.empty()) {
    Item it = stack.back();
    stack.pop_back();
    const Page* pg = fetch(it.no, it.level, it.b);
    if (!pg) return damaged(why, errorText_), error_;
    if (seen[it.no]) {
      fail(kErrDamaged, "page " + std::to_string(it.no) + " reached twice");
      return damaged(why, errorText_);
    }
    seen[it.no] = true;
    // Push right to left so that leaves are met left to right.
    if (!pg->leaf)
      for (int i = pg->n + 1; i-- > 0;) stack.push_back({pg->child[i], it.level + 1, childBounds(*pg, i, it.b)});
  }
  return kOk;
}

const uint8_t* Ndx::largestKey(uint32_t no, std::string* why, bool* ok) const {
  const Page* p = cached(no);
  const size_t kl = static_cast<size_t>(h.keyLength);
  if (p->leaf) return p->n > 0 ? &p->keys[(p->n - 1) * kl] : nullptr;
  for (int i = 0; i < p->n && *ok; ++i) {
    const uint8_t* m = largestKey(p->child[i], why, ok);
    if (*ok && (!m || compare(m, &p->keys[i * kl]) != 0)) {
      *ok = false;
      if (why)
        *why = "interior key " + std::to_string(i) + " of page " + std::to_string(no) +
               " is not the largest key below it";
    }
  }
  return *ok ? largestKey(p->child[p->n], why, ok) : nullptr;
}

bool Ndx::separatorsExact(std::string* why) const {
  bool ok = true;
  largestKey(h.root, why, &ok);
  return ok;
}

void Ndx::initEmpty(const NdxHeader& header) {
  h = header;
  h.root = 1;
  h.totalPages = 2;
  pages_.clear();
  pages_.resize(2);
  pages_[1] = std::make_unique<Page>();
  loaded_.assign(1, 1);
  depth_ = 1;
  capacity_ = h.maxKeys;
  committedPages = 2;
  fileTotal_ = 2;
  src_ = nullptr;
  changed_ = false;
  error_ = 0;
  errorText_.clear();
}

int Ndx::compare(const uint8_t* a, const uint8_t* b) const {
  if (h.keyType == 1) {
    double x = getDouble(a), y = getDouble(b);
    return x < y ? -1 : (y < x ? 1 : 0);
  }
  return std::memcmp(a, b, static_cast<size_t>(h.keyLength));
}

int Ndx::comparePrefix(const uint8_t* a, const uint8_t* b, int n) const {
  if (h.keyType == 1) return compare(a, b);
  return std::memcmp(a, b, static_cast<size_t>(std::min(n, h.keyLength)));
}

bool Ndx::descendToLeaf(const uint8_t* key, int n, Cursor& c) const {
  c.path.clear();
  c.valid = false;
  uint32_t no = h.root;
  const int kl = h.keyLength;
  Bounds b;
  for (int level = 1;; ++level) {
    const Page* p = fetch(no, level, b);
    if (!p) return false;
    // First entry whose key is >= the searched one.
    int lo = 0, hi = p->n;
    while (lo < hi) {
      int mid = (lo + hi) / 2;
      if (comparePrefix(&p->keys[mid * kl], key, n) < 0) lo = mid + 1;
      else hi = mid;
    }
    c.path.push_back({no, lo});
    if (p->leaf) break;
    b = childBounds(*p, lo, b);
    no = p->child[lo];
  }
  return c.valid = true;
}

bool Ndx::descendFrom(Cursor& c, bool rightmost) const {
  // From the child the back of the path points at, down to a leaf along its
  // first (or last) children.
  uint32_t no = cached(c.path.back().first)->child[c.path.back().second];
  Bounds b = pathBounds(c);
  for (;;) {
    const Page* p = fetch(no, static_cast<int>(c.path.size()) + 1, b);
    if (!p) return c.valid = false;
    int at = rightmost ? p->n : 0;
    c.path.push_back({no, at});
    if (p->leaf) return true;
    b = childBounds(*p, at, b);
    no = p->child[at];
  }
}

bool Ndx::settle(Cursor& c) const {
  // Moves from a position past the end of a leaf to the next entry.
  for (;;) {
    auto& [no, idx] = c.path.back();
    if (idx < cached(no)->n) return c.valid = true;
    // Climb to the first ancestor with a child further right.
    c.path.pop_back();
    while (!c.path.empty()) {
      auto& [pno, ci] = c.path.back();
      if (ci < cached(pno)->n) {
        ++ci;
        break;
      }
      c.path.pop_back();
    }
    if (c.path.empty()) return c.valid = false;
    if (!descendFrom(c, false)) return false;
    c.path.back().second = 0;
  }
}

bool Ndx::seekFirst(const uint8_t* key, int n, Cursor& c) const {
  if (!descendToLeaf(key, n, c)) return false;
  if (!settle(c)) return false;
  // Separators of foreign files may be stale; walk on while smaller.
  while (comparePrefix(keyAt(c), key, n) < 0)
    if (!next(c)) return false;
  return true;
}

bool Ndx::locate(const uint8_t* key, uint32_t rec, Cursor& c) const {
  if (!seekFirst(key, h.keyLength, c)) return false;
  while (compare(keyAt(c), key) == 0 && recAt(c) < rec)
    if (!next(c)) return false;
  return true;
}

bool Ndx::first(Cursor& c) const {
  c.path.clear();
  c.valid = false;
  uint32_t no = h.root;
  Bounds b;
  for (int level = 1;; ++level) {
    const Page* p = fetch(no, level, b);
    if (!p) return false;
    c.path.push_back({no, 0});
    if (p->leaf) break;
    b = childBounds(*p, 0, b);
    no = p->child[0];
  }
  return settle(c);
}

bool Ndx::last(Cursor& c) const {
  c.path.clear();
  c.valid = false;
  uint32_t no = h.root;
  Bounds b;
  for (int level = 1;; ++level) {
    const Page* p = fetch(no, level, b);
    if (!p) return false;
    c.path.push_back({no, p->n});
    if (p->leaf) break;
    b = childBounds(*p, p->n, b);
    no = p->child[p->n];
  }
  c.valid = true;
  return prev(c);
}

bool Ndx::next(Cursor& c) const {
  if (!c.valid || c.path.empty()) return c.valid = false;
  ++c.path.back().second;
  return settle(c);
}

bool Ndx::prev(Cursor& c) const {
  if (!c.valid || c.path.empty()) return c.valid = false;
  for (;;) {
    auto& [no, idx] = c.path.back();
    if (idx > 0) {
      --idx;
      return c.valid = true;
    }
    c.path.pop_back();
    while (!c.path.empty()) {
      auto& [pno, ci] = c.path.back();
      if (ci > 0) {
        --ci;
        break;
      }
      c.path.pop_back();
    }
    if (c.path.empty()) return c.valid = false;
    if (!descendFrom(c, true)) return false;
  }
}

const uint8_t* Ndx::keyAt(const Cursor& c) const {
  const auto& [no, idx] = c.path.back();
  return &cached(no)->keys[static_cast<size_t>(idx) * h.keyLength];
}

uint32_t Ndx::recAt(const Cursor& c) const {
  const auto& [no, idx] = c.path.back();
  return cached(no)->rec[idx];
}

bool Ndx::contains(const uint8_t* key) const {
  Cursor c;
  return seekFirst(key, h.keyLength, c) && compare(keyAt(c), key) == 0;
}

bool Ndx::prepareInsert(const uint8_t* key) const {
  if (h.unique) contains(key);
  // The insert's own descent: after every equal key.
  uint32_t no = h.root;
  const int kl = h.keyLength;
  Bounds b;
  for (int level = 1;; ++level) {
    const Page* p = fetch(no, level, b);
    if (!p) return false;
    if (p->leaf) break;
    int lo = 0, hi = p->n;
    while (lo < hi) {
      int mid = (lo + hi) / 2;
      if (compare(&p->keys[mid * kl], key) <= 0) lo = mid + 1;
      else hi = mid;
    }
    b = childBounds(*p, lo, b);
    no = p->child[lo];
  }
  return error_ == 0;
}

bool Ndx::pageDirty(uint32_t no) const {
  return hasPage(no) && pages_[no]->dirty;
}

std::vector<uint32_t> Ndx::dirtyPages() const {
  std::vector<uint32_t> out;
  for (uint32_t no : loaded_)
    if (pages_[no]->dirty) out.push_back(no);
  std::sort(out.begin(), out.end());
  return out;
}

uint32_t Ndx::newPage(bool leaf, int height) {
  auto pg = std::make_unique<Page>();
  pg->leaf = leaf;
  pg->dirty = true;
  changed_ = true;
  pg->height = height;
  uint32_t no = h.totalPages++;
  if (pages_.size() <= no) pages_.resize(no + 1);
  pages_[no] = std::move(pg);
  loaded_.push_back(no);
  headerDirty = true;
  return no;
}

bool Ndx::insert(const uint8_t* key, uint32_t rec) {
  if (error_ != 0) return false;
  if (h.unique && contains(key)) return true;
  if (error_ != 0) return false;
  const int kl = h.keyLength;
  // Descend after every equal key: the new record has the highest number.
  std::vector<std::pair<uint32_t, int>>& path = path_;
  path.clear();
  uint32_t no = h.root;
  Bounds b;
  for (int level = 1;; ++level) {
    // Nothing changes before the whole path is read.
    const Page* p = fetch(no, level, b);
    if (!p) return false;
    int lo = 0, hi = p->n;
    while (lo < hi) {
      int mid = (lo + hi) / 2;
      if (compare(&p->keys[mid * kl], key) <= 0) lo = mid + 1;
      else hi = mid;
    }
    path.push_back({no, lo});
    if (p->leaf) break;
    b = childBounds(*p, lo, b);
    no = p->child[lo];
  }
  if (capacity_ < 3) {
    // Too small to split into two non-empty halves: take the usual count.
    h.maxKeys = capacity_ = ndxMaxKeys(h.keyLength);
    headerDirty = true;
  }
  // Leaf insertion.
  auto [leafNo, pos] = path.back();
  Page* leaf = cached(leafNo);
  std::memmove(&leaf->keys[(pos + 1) * kl], &leaf->keys[pos * kl], static_cast<size_t>(leaf->n - pos) * kl);
  std::memcpy(&leaf->keys[pos * kl], key, kl);
  std::memmove(&leaf->rec[pos + 1], &leaf->rec[pos], static_cast<size_t>(leaf->n - pos) * sizeof(uint32_t));
  leaf->rec[pos] = rec;
  ++leaf->n;
  touch(leaf);
  int level = static_cast<int>(path.size()) - 1;
  uint32_t cur = leafNo;
  bool atEnd = pos == leaf->n - 1;
  uint8_t sep[kKeyBytes];
  while (cached(cur)->n > capacity_) {
    Page* p = cached(cur);
    uint32_t q = newPage(p->leaf, p->height);
    Page* r = cached(q);
    int total = p->n;
    if (p->leaf) {
      // Appending in key order fills pages: keep the left one full.
      int left = atEnd ? total - 1 : (total + 1) / 2;
      r->n = total - left;
      std::memcpy(r->keys, &p->keys[left * kl], static_cast<size_t>(r->n) * kl);
      std::memcpy(r->rec, &p->rec[left], static_cast<size_t>(r->n) * sizeof(uint32_t));
      p->n = left;
      std::memcpy(sep, &p->keys[(left - 1) * kl], kl);
    } else {
      // Keys [0, m) stay with children [0, m]; key m goes up; the rest moves.
      int m = atEnd ? total - 2 : total / 2;
      m = std::max(1, std::min(m, total - 2));
      std::memcpy(sep, &p->keys[m * kl], kl);
      r->n = total - m - 1;
      std::memcpy(r->keys, &p->keys[(m + 1) * kl], static_cast<size_t>(r->n) * kl);
      std::memcpy(r->child, &p->child[m + 1], static_cast<size_t>(r->n + 1) * sizeof(uint32_t));
      p->n = m;
    }
    touch(p);
    if (level == 0) {
      uint32_t root = newPage(false, p->height + 1);
      Page* rt = cached(root);
      rt->n = 1;
      std::memcpy(rt->keys, sep, kl);
      rt->child[0] = cur;
      rt->child[1] = q;
      h.root = root;
      ++depth_;
      headerDirty = true;
      break;
    }
    --level;
    auto [parentNo, slot] = path[level];
    Page* parent = cached(parentNo);
    atEnd = slot == parent->n;
    std::memmove(&parent->keys[(slot + 1) * kl], &parent->keys[slot * kl], static_cast<size_t>(parent->n - slot) * kl);
    std::memcpy(&parent->keys[slot * kl], sep, kl);
    std::memmove(&parent->child[slot + 2], &parent->child[slot + 1],
                 static_cast<size_t>(parent->n - slot) * sizeof(uint32_t));
    parent->child[slot + 1] = q;
    ++parent->n;
    touch(parent);
    cur = parentNo;
  }
  return true;
}

void Ndx::build(const std::vector<uint8_t>& keys, const std::vector<uint32_t>& recs) {
  const int kl = h.keyLength;
  if (capacity_ < 3) h.maxKeys = capacity_ = ndxMaxKeys(kl);
  pages_.clear();
  pages_.resize(1);
  loaded_.clear();
  h.totalPages = 1;
  size_t n = recs.size();
  // Level items: page number and the offset of its largest key.
  std::vector<std::pair<uint32_t, size_t>> level;
  size_t leaves = n == 0 ? 1 : (n + capacity_ - 1) / capacity_;
  for (size_t j = 0; j < leaves; ++j) {
    size_t from = n * j / leaves, to = n * (j + 1) / leaves;
    uint32_t no = newPage(true, 0);
    Page* p = cached(no);
    p->n = static_cast<int>(to - from);
    if (to > from) {
      std::memcpy(p->keys, &keys[from * kl], (to - from) * kl);
      std::memcpy(p->rec, &recs[from], (to - from) * sizeof(uint32_t));
    }
    level.push_back({no, to == 0 ? 0 : (to - 1) * kl});
  }
  depth_ = 1;
  while (level.size() > 1) {
    // Children spread evenly, so every interior page gets at least two.
    size_t c = level.size();
    size_t per = static_cast<size_t>(capacity_) + 1;
    size_t count = (c + per - 1) / per;
    std::vector<std::pair<uint32_t, size_t>> up;
    for (size_t j = 0; j < count; ++j) {
      size_t from = c * j / count, to = c * (j + 1) / count;
      uint32_t no = newPage(false, depth_);
      Page* p = cached(no);
      p->n = static_cast<int>(to - from) - 1;
      for (size_t i = from; i < to; ++i) {
        p->child[i - from] = level[i].first;
        if (i + 1 < to) std::memcpy(&p->keys[(i - from) * kl], &keys[level[i].second], kl);
      }
      up.push_back({no, level[to - 1].second});
    }
    level.swap(up);
    ++depth_;
  }
  h.root = level[0].first;
  headerDirty = true;
}

std::vector<uint8_t> Ndx::encodePage(uint32_t no) const {
  std::vector<uint8_t> b(kPageSize, 0);
  if (no == 0) {
    buildNdxHeader(h, b.data());
    return b;
  }
  if (!hasPage(no)) return b;
  const Page* p = cached(no);
  const int kl = h.keyLength, rs = h.recordSize;
  int k = p->count(kl);
  put32(b.data(), static_cast<uint32_t>(k));
  for (int i = 0; i < k; ++i) {
    uint8_t* e = &b[4 + i * rs];
    if (p->leaf) put32(e + 4, p->rec[i]);
    else put32(e, p->child[i]);
    std::memcpy(e + 8, &p->keys[i * kl], kl);
  }
  if (!p->leaf) put32(&b[4 + k * rs], p->child[k]);
  return b;
}

void Ndx::committed(uint32_t recordCount) {
  for (uint32_t no : loaded_) pages_[no]->dirty = false;
  headerDirty = false;
  changed_ = false;
  committedPages = fileTotal_ = h.totalPages;
  recordLimit_ = recordCount;
}

}  // namespace xb::detail
