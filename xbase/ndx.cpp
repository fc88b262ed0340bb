#include "xbase/ndx.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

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

// Where a page's key 0 starts: after the key count, the child and the record.
constexpr size_t kFirstKey = 12;

// Whether every key of a page is its shared prefix, its short form and blanks.
inline bool keyFromShortForm(const Page& p) { return p.common >= 0 && p.common <= kLeadBytes && p.blankTail; }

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

// ---- the page store ---------------------------------------------------------

namespace {
constexpr size_t kFirstSlots = 4;
constexpr size_t kPagesPerBlock = 32;
constexpr size_t kPagesBeforeLarge = 2048;  // about 1.7 MB of pages of the longest keys
}  // namespace

const PageStore::Slot* PageStore::slotOf(uint32_t no) const {
  if (slots_.empty()) return nullptr;
  const uint32_t group = no / kGroupPages + 1;
  const size_t mask = slots_.size() - 1;
  for (size_t i = home(group);; i = (i + 1) & mask) {
    if (slots_[i].group == group) return &slots_[i];
    if (slots_[i].group == 0) return nullptr;
  }
}

Page* PageStore::find(uint32_t no) const {
  const Slot* s = slotOf(no);
  return s ? s->page[no % kGroupPages] : nullptr;
}

void PageStore::grow() {
  std::vector<Slot> old;
  old.swap(slots_);
  slots_.assign(old.empty() ? kFirstSlots : old.size() * 2, Slot{});
  const size_t mask = slots_.size() - 1;
  for (const Slot& s : old) {
    if (!s.group) continue;
    size_t i = home(s.group);
    while (slots_[i].group) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

void PageStore::configure(size_t entries, size_t keyBytes) {
  clear();
  entries_ = entries;
  keyBytes_ = keyBytes;
  auto roundUp = [](size_t bytes, size_t unit) { return (bytes + unit - 1) / unit * unit; };
  // After the page its short keys, the references (records or children)
  // and, for an interior page, the child pointers, each array on its own
  // alignment whatever the count of entries; the keys last.
  shortKeyAt_ = roundUp(sizeof(Page), alignof(uint64_t));
  refAt_ = shortKeyAt_ + roundUp(entries, kShortKeyGroup) * sizeof(uint64_t);
  leafBytes_ = refAt_ + entries * sizeof(uint32_t);
  downAt_ = roundUp(leafBytes_, alignof(Page*));
  searchBytes_ = downAt_ + entries * sizeof(Page*);
  // Each room a whole number of cache lines, so that every page starts on one.
  stride_ = roundUp(searchBytes_ + keyBytes, kCacheLineBytes);
  keylessStride_ = roundUp(leafBytes_, kCacheLineBytes);
  keyStride_ = roundUp(keyBytes, kCacheLineBytes);
}

Page* PageStore::add(uint32_t no) {
  Page* p = spare();
  keepSpare(no);
  return p;
}

void PageStore::keepSpare(uint32_t no) {
  Slot* s = const_cast<Slot*>(slotOf(no));
  if (!s) {
    if ((groups_ + 1) * 2 > slots_.size()) grow();
    const uint32_t group = no / kGroupPages + 1;
    size_t i = home(group);
    while (slots_[i].group) i = (i + 1) & (slots_.size() - 1);
    s = &slots_[i];
    s->group = group;
    ++groups_;
  }
  Page* p = reinterpret_cast<Page*>(firstPage_ + usedInBlock_);
  s->page[no % kGroupPages] = p;
  // A leaf without keys gives back the room of its keys and children, which
  // the next page takes; a page kept with that room starts with no child read.
  if (p->keys) std::memset(p->down, 0, entries_ * sizeof(Page*));
  else p->down = nullptr;
  usedInBlock_ += p->keys ? stride_ : keylessStride_;
  ++count_;
}

void PageStore::takeRoom(size_t bytes) {
  if (!blocks_.empty() && usedInBlock_ + bytes <= blockBytes_) return;
  // Not zeroed: every page is filled before it is read.
  uint8_t* large = count_ >= kPagesBeforeLarge && stride_ <= plat::kLargeBlockBytes
                       ? static_cast<uint8_t*>(plat::allocateLarge())
                       : nullptr;
  const size_t size = large ? plat::kLargeBlockBytes : kPagesPerBlock * stride_ + kCacheLineBytes;
  blocks_.emplace_back(large ? large : new uint8_t[size], BlockFree{large != nullptr});
  const uintptr_t start = reinterpret_cast<uintptr_t>(blocks_.back().get());
  const size_t skip = (kCacheLineBytes - start % kCacheLineBytes) % kCacheLineBytes;
  firstPage_ = blocks_.back().get() + skip;
  blockBytes_ = size - skip;
  usedInBlock_ = 0;
}

uint8_t* PageStore::keyRoom() {
  takeRoom(keyStride_);
  uint8_t* at = firstPage_ + usedInBlock_;
  usedInBlock_ += keyStride_;
  return at;
}

Page* PageStore::spare() {
  if (stride_ == 0) configure(entries_, keyBytes_);
  takeRoom(stride_);
  uint8_t* at = firstPage_ + usedInBlock_;
  Page* p = new (at) Page;
  p->shortKey = reinterpret_cast<uint64_t*>(at + shortKeyAt_);
  p->ref = reinterpret_cast<uint32_t*>(at + refAt_);
  p->down = reinterpret_cast<Page**>(at + downAt_);
  p->keys = at + searchBytes_;
  return p;
}

void PageStore::clear() {
  slots_.clear();
  blocks_.clear();
  groups_ = count_ = 0;
  firstPage_ = nullptr;
  usedInBlock_ = 0;
  blockBytes_ = 0;
}

void PageStore::BlockFree::operator()(uint8_t* p) const {
  if (large) plat::releaseLarge(p);
  else delete[] p;
}

// ---- reading and checking pages ------------------------------------------------

Bounds Ndx::childBounds(const Page& p, int i, Bounds parent) const {
  const size_t kl = static_cast<size_t>(h.keyLength);
  Bounds b;
  b.lo = i > 0 ? &p.keys[static_cast<size_t>(i - 1) * kl] : parent.lo;
  b.hi = i < p.n ? &p.keys[static_cast<size_t>(i) * kl] : parent.hi;
  return b;
}

Bounds Ndx::pathBounds(const Cursor& c) const {
  Bounds b;
  for (const Step& s : c.path) b = childBounds(*s.page, s.idx, b);
  return b;
}

const char* Ndx::levelFault(const Page& pg, int level) const {
  if (depth_ == 0 || level == 0 || pg.leaf == (level == depth_)) return nullptr;
  return pg.leaf ? "leaves at different depths" : "interior page at leaf depth";
}

bool Ndx::inOrder(const uint8_t* keys, size_t stride, int n) const {
  for (int i = 1; i < n; ++i)
    if (compare(&keys[(i - 1) * stride], &keys[i * stride]) > 0) return false;
  return true;
}

const char* Ndx::placeFault(const Page& pg, uint32_t no, Bounds b) const {
  // Only a root leaf may be empty (the empty index): the Perl reader skips
  // an empty interior page's subtree, and a leaf emptied below the root
  // hides the rows it should list.
  if (pg.n == 0) return no != h.root || !pg.leaf ? "a page without keys" : nullptr;
  const int kl = h.keyLength;
  if (b.lo && compareKeyOf(pg, 0, b.lo, kl) < 0) return "a key below the bounds of its parent entry";
  if (b.hi && compareKeyOf(pg, pg.n - 1, b.hi, kl) > 0) return "a key above the bounds of its parent entry";
  return nullptr;
}

void Ndx::keepKeys(Page& pg, const uint8_t* raw) const {
  if (pg.leaf && keyFromShortForm(pg)) {
    pg.keys = nullptr;
    return;
  }
  const size_t kl = static_cast<size_t>(h.keyLength), rs = static_cast<size_t>(h.recordSize);
  for (size_t i = 0; i < static_cast<size_t>(pg.n); ++i) std::memcpy(&pg.keys[i * kl], raw + kFirstKey + i * rs, kl);
}

const char* Ndx::decode(const uint8_t* p, int level, Page& pg) const {
  uint32_t k = get32(p);
  if (k > static_cast<uint32_t>(h.maxKeys)) return "key count above the page capacity";
  pg.n = static_cast<int>(k);
  // Leaf or interior is told by the child field of the first entry (for a
  // page without keys that is the position of its only child pointer).
  pg.leaf = get32(p + 4) == 0;
  if (const char* why = levelFault(pg, level)) return why;
  const int rs = h.recordSize;
  if (pg.leaf) {
    for (uint32_t i = 0; i < k; ++i) {
      uint32_t r = get32(p + 4 + i * rs + 4);
      if (r < 1 || r > recordLimit_) return "record number outside the data file";
      pg.ref[i] = r;
    }
    return nullptr;
  }
  for (uint32_t i = 0; i <= k; ++i) {
    uint32_t c = get32(p + 4 + i * rs);
    if (c < 1 || c >= fileTotal_) return "child page outside the file";
    pg.ref[i] = c;
  }
  // One page twice among the children of one page: cheap to see here.
  uint32_t sorted[kMaxEntries];
  for (uint32_t i = 0; i <= k; ++i) sorted[i] = pg.ref[i];
  std::sort(sorted, sorted + k + 1);
  if (std::adjacent_find(sorted, sorted + k + 1) != sorted + k + 1) return "a child page listed twice";
  return nullptr;
}

namespace {
constexpr uint32_t kPagesPerRead = 32;    // the most pages one read brings
constexpr uint32_t kWindowDoublings = 5;  // 1 << 5 == kPagesPerRead
constexpr uint32_t kReadsPerDoubling = 64;
std::string inPage(uint32_t no) { return " in page " + std::to_string(no); }
}  // namespace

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
  if (level > kMaxDepth || (depth_ != 0 && level > depth_))
    return fail(kErrDamaged, "tree deeper than its leaves"), nullptr;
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
    if (depth_ == 0 || pg->height != depth_ - level)
      return fail(kErrDamaged, "page " + std::to_string(no) + " reached at two levels"), nullptr;
    return pg;
  }
  if (no < 1 || no >= fileTotal_ || !src_)
    return fail(kErrDamaged, "page " + std::to_string(no) + " outside the file"), nullptr;
  return readPage(no, level, b);
}

Page* Ndx::readPage(uint32_t no, int level, Bounds b) const {
  // Neighbours come with a read: one call instead of one a page.
  const uint32_t window = readWindow();
  ++reads_;
  const uint32_t first = no / window * window;
  const size_t rs = static_cast<size_t>(h.recordSize);
  const uint32_t count = std::min(window, fileTotal_ - first);
  uint8_t bytes[kPagesPerRead * kPageSize];
  if (!readAt(src_, static_cast<int64_t>(first) * kPageSize, bytes, static_cast<size_t>(count) * kPageSize))
    return fail(kErrRead, "cannot read index page " + std::to_string(no) + ": " + plat::errorText(plat::lastError())),
           nullptr;
  // Decoded where it is kept if it passes, so that nothing is copied twice.
  Page* pg = pages_.spare();
  const uint8_t* raw = &bytes[static_cast<size_t>(no - first) * kPageSize];
  const char* why = decode(raw, level, *pg);
  if (!why && !inOrder(raw + kFirstKey, rs, pg->n)) why = "keys out of order";
  if (!why) {
    shorten(*pg, raw + kFirstKey, rs);  // the short forms, the shared prefix and whether the tails agree
    keepKeys(*pg, raw);
    why = placeFault(*pg, no, b);
  }
  if (why) return fail(kErrDamaged, why + inPage(no)), nullptr;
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
  const size_t rs = static_cast<size_t>(h.recordSize);
  if (decode(bytes, 0, *pg) || !inOrder(bytes + kFirstKey, rs, pg->n)) return;
  pg->reached = false;
  shorten(*pg, bytes + kFirstKey, rs);
  keepKeys(*pg, bytes);
  pages_.keepSpare(no);
}

bool Ndx::reach(Page& pg, uint32_t no, int level, Bounds b) const {
  const char* why = levelFault(pg, level);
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

Page* Ndx::child(Page* p, int i, int level, Bounds b) const {
  if (Page* c = p->down[i]) return c;
  Page* c = fetch(p->ref[i], level, b);
  p->down[i] = c;
  return c;
}

template <typename Pick>
Page* Ndx::descend(Page* p, uint32_t no, int level, Bounds b, Pick pick) const {
  for (; p; ++level) {
    pages_.prefetch(p, level == depth_ ? PageStore::Use::SearchLeaf : PageStore::Use::SearchInterior);
    const int at = pick(p, no, level, b);
    if (at < 0 || p->leaf) return at < 0 ? nullptr : p;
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

void Ndx::layPages() {
  // Most keys a page of this index can hold, one more while it splits, and
  // its children.
  const size_t entries = static_cast<size_t>((kPageSize - 8) / h.recordSize + 2);
  pages_.configure(entries, entries * static_cast<size_t>(h.keyLength));
  rootPage_ = nullptr;
}

int Ndx::open(plat::Stream* s, uint32_t recordCount, std::string* why) {
  int64_t size = plat::length(s);
  if (size < 0) return damaged(why, "cannot tell its length: " + plat::errorText(plat::lastError())), kErrRead;
  if (size < 2 * kPageSize) return damaged(why, "index file shorter than two pages");
  std::vector<uint8_t> p0(kPageSize);
  if (!readAt(s, 0, p0.data(), kPageSize))
    return damaged(why, "cannot read its header: " + plat::errorText(plat::lastError())), kErrRead;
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
  error_ = 0;
  errorText_.clear();
  // The leftmost path tells the depth every other leaf must have.
  depth_ = 0;
  std::vector<Page*> path;
  const Page* leaf = descendFromRoot([&](Page* p, uint32_t, int, Bounds) {
    path.push_back(p);
    return 0;
  });
  if (!leaf) return damaged(why, errorText_), error_;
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
      if (!c) return damaged(why, errorText_), error_;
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

// ---- searching within a page -----------------------------------------------------

namespace {
constexpr int kShortBytes = 8;

// Eight bytes as a big-endian number: one load.
inline uint64_t load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

// Up to eight bytes as a big-endian number, zeros after `count`.
inline uint64_t bigEndian(const uint8_t* p, int count) {
  if (count == kShortBytes) return load64(p);
  uint64_t v = 0;
  for (int i = 0; i < kShortBytes; ++i) v = (v << 8) | (i < count ? p[i] : 0);
  return v;
}

// memcmp for the short runs of key bytes a search compares: no call, eight
// bytes at a time.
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
    const uint64_t x = load64(a + at), y = load64(b + at);
    if (x != y) return x < y ? -1 : 1;
    if (at + 8 == n) return 0;
  }
}

// The bits of a short form that its first `count` bytes (1 to 8) fill: a
// search over fewer bytes compares only those.
inline uint64_t shortFormMask(int count) {
  return count == kShortBytes ? ~uint64_t{0} : ~(~uint64_t{0} >> (8 * count));
}

// The keys of a page whose short forms (under mask) are smaller than
// wanted, counted without a branch a key: pages hold few keys, and a binary
// search's guesses cost more than the comparisons.  The padding past the
// last key is never smaller.
inline int countSmaller(const Page& p, uint64_t wanted, uint64_t mask) {
  static_assert(kShortKeyGroup == 4, "one term a key of the group");
  const uint64_t* k = p.shortKey;
  int lo = 0;
  for (int i = 0; i < p.n; i += kShortKeyGroup)
    lo += ((k[i] & mask) < wanted) + ((k[i + 1] & mask) < wanted) + ((k[i + 2] & mask) < wanted) +
          ((k[i + 3] & mask) < wanted);
  return lo;
}

// compareBytes of n blanks against b, eight bytes at a time.
inline int compareBlanks(const uint8_t* b, size_t n) {
  if (n < 8) {
    for (size_t i = 0; i < n; ++i)
      if (b[i] != ' ') return b[i] > ' ' ? -1 : 1;
    return 0;
  }
  constexpr uint64_t kBlanks = 0x2020202020202020ull;
  for (size_t at = 0;; at += 8) {
    if (at + 8 > n) at = n - 8;  // as in compareBytes
    const uint64_t w = load64(b + at);
    if (w != kBlanks) return kBlanks < w ? -1 : 1;
    if (at + 8 == n) return 0;
  }
}
}  // namespace

void Ndx::shorten(Page& p) const { shorten(p, p.keys, static_cast<size_t>(h.keyLength)); }

void Ndx::shorten(Page& p, const uint8_t* keys, size_t stride) const {
  const int kl = h.keyLength;
  if (h.keyType != 0 || p.n == 0) {
    p.common = -1;
    return;
  }
  // Keys are in order: what the first and the last share, all share.
  const uint8_t* a = keys;
  const uint8_t* z = &keys[static_cast<size_t>(p.n - 1) * stride];
  int c = 0;
  while (c < kl && a[c] == z[c]) ++c;
  p.common = c;
  std::memcpy(p.lead, a, static_cast<size_t>(std::min(kl, kLeadBytes)));
  const int count = std::min(kShortBytes, kl - c);
  for (int i = 0; i < p.n; ++i) p.shortKey[i] = bigEndian(&keys[static_cast<size_t>(i) * stride + c], count);
  for (int i = p.n; i % kShortKeyGroup != 0; ++i) p.shortKey[i] = ~uint64_t{0};
  const size_t tail = static_cast<size_t>(c + count);
  p.sameTail = true;
  for (int i = 1; i < p.n && p.sameTail; ++i)
    p.sameTail =
        std::memcmp(a + tail, &keys[static_cast<size_t>(i) * stride + tail], static_cast<size_t>(kl) - tail) == 0;
  p.blankTail = p.sameTail && std::all_of(a + tail, a + kl, [](uint8_t b) { return b == ' '; });
}

int Ndx::lowerBound(const Page& p, const uint8_t* key, int n) const {
  // Most searches: character keys whose shared prefix the page keeps, and
  // eight bytes or more of the searched key after it, so that the short
  // forms compare whole.
  const int m = std::min(n, h.keyLength);
  const int common = p.common;
  if (common < 0 || common > kLeadBytes || m < common + kShortBytes) return lowerBoundAny(p, key, n);
  // The shared prefix decides for every key at once.
  if (const int r = compareBytes(p.lead, key, static_cast<size_t>(common)); r != 0) return r < 0 ? p.n : 0;
  const uint64_t wanted = load64(key + common);
  const int lo = countSmaller(p, wanted, ~uint64_t{0});
  if (lo == p.n || p.shortKey[lo] != wanted || m == common + kShortBytes) return lo;
  return pastSmallerTails(p, lo, ~uint64_t{0}, wanted, key, common + kShortBytes, m - common - kShortBytes);
}

int Ndx::pastSmallerTails(const Page& p, int lo, uint64_t mask, uint64_t wanted, const uint8_t* key, int tailAt,
                          int rest) const {
  const int kl = h.keyLength;
  const uint8_t* tail = key + tailAt;
  // Keys alike past their short forms: one comparison stands for them all.
  if (p.sameTail)
    return (p.blankTail ? compareBlanks(tail, static_cast<size_t>(rest))
                        : compareBytes(&p.keys[tailAt], tail, static_cast<size_t>(rest))) < 0
               ? static_cast<int>(
                     std::find_if(p.shortKey + lo, p.shortKey + p.n, [&](uint64_t k) { return (k & mask) != wanted; }) -
                     p.shortKey)
               : lo;
  while (lo < p.n && (p.shortKey[lo] & mask) == wanted &&
         compareBytes(&p.keys[static_cast<size_t>(lo) * kl + tailAt], tail, static_cast<size_t>(rest)) < 0)
    ++lo;
  return lo;
}

int Ndx::lowerBoundAny(const Page& p, const uint8_t* key, int n) const {
  const int kl = h.keyLength;
  const int m = std::min(n, kl);
  if (p.common < 0) {
    int lo = 0, hi = p.n;
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      if (comparePrefix(&p.keys[mid * kl], key, n) < 0) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }
  const int c = std::min(p.common, m);
  const int r = c > 0 ? compareBytes(c <= kLeadBytes ? p.lead : p.keys, key, static_cast<size_t>(c)) : 0;
  if (r != 0) return r < 0 ? p.n : 0;
  if (m <= p.common) return 0;
  // Fewer than eight bytes after the prefix, or a prefix longer than the
  // page keeps: the short forms compare over what there is.
  const int count = std::min(kShortBytes, m - p.common);
  const uint64_t mask = shortFormMask(count);
  const uint64_t wanted = bigEndian(key + p.common, count) & mask;
  const int rest = m - p.common - count;
  const int lo = countSmaller(p, wanted, mask);
  if (rest == 0 || lo == p.n || (p.shortKey[lo] & mask) != wanted) return lo;
  return pastSmallerTails(p, lo, mask, wanted, key, p.common + count, rest);
}

int Ndx::upperBound(const Page& p, const uint8_t* key) const {
  const int kl = h.keyLength;
  int lo = 0, hi = p.n;
  if (p.common < 0) {
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      if (compare(&p.keys[mid * kl], key) <= 0) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }
  const int r =
      p.common > 0 ? compareBytes(p.common <= kLeadBytes ? p.lead : p.keys, key, static_cast<size_t>(p.common)) : 0;
  if (r != 0) return r < 0 ? p.n : 0;
  if (p.common == kl) return p.n;  // every key equals this one
  const int count = std::min(kShortBytes, kl - p.common);
  const uint64_t wanted = bigEndian(key + p.common, count);
  const int rest = kl - p.common - count;
  const uint8_t* tail = key + p.common + count;
  int tailOrder = 2;  // key 0's tail against the searched one, once known
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    const uint64_t have = p.shortKey[mid];
    bool notAfter = have < wanted;
    if (have == wanted) {
      if (rest == 0) {
        notAfter = true;
      } else if (!p.sameTail) {
        notAfter = compareBytes(&p.keys[static_cast<size_t>(mid) * kl + p.common + count], tail,
                                static_cast<size_t>(rest)) <= 0;
      } else {
        if (tailOrder == 2)
          tailOrder = p.blankTail ? compareBlanks(tail, static_cast<size_t>(rest))
                                  : compareBytes(&p.keys[p.common + count], tail, static_cast<size_t>(rest));
        notAfter = tailOrder <= 0;
      }
    }
    if (notAfter) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// ---- descents and the cursor ---------------------------------------------------

bool Ndx::descendToLeaf(const uint8_t* key, int n, Cursor& c) const {
  c.path.clear();
  c.valid = false;
  // At every level the first entry whose key is >= the searched one.
  return c.valid = descendFromRoot([&](Page* p, uint32_t no, int, Bounds) {
                     const int lo = lowerBound(*p, key, n);
                     c.path.push_back({p, no, lo});
                     return lo;
                   }) != nullptr;
}

bool Ndx::descendFrom(Cursor& c, bool rightmost) const {
  // From the child the back of the path points at, down to a leaf along its
  // first (or last) children.
  const Bounds b = pathBounds(c);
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
  while ((o = comparePrefixAt(c, key, n)) < 0)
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
  const Page* leaf = descendFromRoot([&](Page* p, uint32_t no, int level, Bounds b) {
    int at = lowerBound(*p, key, kl);
    if (!p->leaf) {
      int last = upperBound(*p, key);
      while (at < last) {
        const int mid = (at + last + 1) / 2;
        const Page* first = firstLeafOf(p, mid, level, b);
        if (!first) return -1;
        uint8_t scratch[kKeyBytes];
        const int order = first->n > 0 ? compare(keyOf(*first, 0, scratch), key) : 1;
        if (order < 0 || (order == 0 && first->ref[0] <= rec)) at = mid;
        else last = mid - 1;
      }
    } else {
      uint8_t scratch[kKeyBytes];
      while (at < p->n && compare(keyOf(*p, at, scratch), key) == 0 && p->ref[at] < rec) ++at;
    }
    c.path.push_back({p, no, at});
    return at;
  });
  if (!leaf || !settle(c)) return false;
  while (compare(keyAt(c), key) == 0 && recAt(c) < rec)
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
  return &holdKeys(*s.page)[static_cast<size_t>(s.idx) * h.keyLength];
}

uint32_t Ndx::recAt(const Cursor& c) const { return c.path.back().page->ref[c.path.back().idx]; }

void Ndx::shortFormKey(const Page& p, int i, uint8_t* out) const {
  const int kl = h.keyLength;
  std::memcpy(out, p.lead, static_cast<size_t>(p.common));
  const int count = std::min(kShortBytes, kl - p.common);
  uint8_t bytes[kShortBytes];
  for (int b = 0; b < kShortBytes; ++b) bytes[b] = static_cast<uint8_t>(p.shortKey[i] >> (8 * (kShortBytes - 1 - b)));
  std::memcpy(out + p.common, bytes, static_cast<size_t>(count));
  std::memset(out + p.common + count, ' ', static_cast<size_t>(kl - p.common - count));
}

uint8_t* Ndx::holdKeys(Page& p) const {
  if (p.keys) return p.keys;
  p.keys = pages_.keyRoom();
  const size_t kl = static_cast<size_t>(h.keyLength);
  for (int i = 0; i < p.n; ++i) shortFormKey(p, i, &p.keys[static_cast<size_t>(i) * kl]);
  return p.keys;
}

const uint8_t* Ndx::keyOf(const Page& p, int i, uint8_t* scratch) const {
  if (p.keys) return &p.keys[static_cast<size_t>(i) * h.keyLength];
  shortFormKey(p, i, scratch);
  return scratch;
}

void Ndx::copyKeyAt(const Cursor& c, uint8_t* out) const {
  // From the short form where it gives the whole key: the key bytes, where
  // the page holds them, then stay unread.
  const Step& s = c.path.back();
  const Page& p = *s.page;
  if (keyFromShortForm(p)) shortFormKey(p, s.idx, out);
  else std::memcpy(out, keyAt(c), static_cast<size_t>(h.keyLength));
}

int Ndx::comparePrefixAt(const Cursor& c, const uint8_t* key, int n) const {
  return compareKeyOf(*c.path.back().page, c.path.back().idx, key, n);
}

int Ndx::compareKeyOf(const Page& p, int i, const uint8_t* key, int n) const {
  // Only character keys have short forms (common >= 0), and a page without
  // keys is always one its short forms give whole.
  if (keyFromShortForm(p)) return compareShortForm(p, i, key, n);
  return comparePrefix(&p.keys[static_cast<size_t>(i) * h.keyLength], key, n);
}

int Ndx::compareShortForm(const Page& p, int i, const uint8_t* key, int n) const {
  const int m = std::min(n, h.keyLength);
  const int common = std::min(p.common, m);
  if (const int r = compareBytes(p.lead, key, static_cast<size_t>(common)); r != 0 || m <= p.common) return r;
  const int count = std::min(kShortBytes, m - p.common);
  const uint64_t mask = shortFormMask(count);
  const uint64_t have = p.shortKey[i] & mask, wanted = bigEndian(key + p.common, count) & mask;
  if (have != wanted) return have < wanted ? -1 : 1;
  return compareBlanks(key + p.common + count, static_cast<size_t>(m - p.common - count));
}

bool Ndx::contains(const uint8_t* key) const {
  Cursor c;
  int order = 0;
  return seekFirst(key, h.keyLength, c, &order) && order == 0;
}

// ---- changes -----------------------------------------------------------------------

bool Ndx::prepareInsert(const uint8_t* key) const {
  if (h.unique) contains(key);
  // The insert's own descent: after every equal key.
  const Page* leaf = descendFromRoot([&](Page* p, uint32_t, int, Bounds) { return p->leaf ? 0 : upperBound(*p, key); });
  return leaf && error_ == 0;
}

std::vector<uint32_t> Ndx::dirtyPages() const {
  std::vector<uint32_t> out;
  pages_.forEach([&](uint32_t no, const Page* p) {
    if (p->dirty) out.push_back(no);
  });
  std::sort(out.begin(), out.end());
  return out;
}

Page* Ndx::newPage(bool leaf, int height, uint32_t* no) {
  *no = h.totalPages++;
  Page* pg = pages_.add(*no);
  pg->leaf = leaf;
  pg->n = 0;
  pg->height = height;
  touch(pg);
  headerDirty = true;
  return pg;
}

namespace {

// Entry (key, rec) goes in at pos of leaf p (which holds its keys); the
// entries from pos on move one place right.
void putEntry(Page& p, int pos, const uint8_t* key, uint32_t rec, size_t kl) {
  const size_t after = static_cast<size_t>(p.n - pos);
  std::memmove(&p.keys[static_cast<size_t>(pos + 1) * kl], &p.keys[static_cast<size_t>(pos) * kl], after * kl);
  std::memcpy(&p.keys[static_cast<size_t>(pos) * kl], key, kl);
  std::memmove(&p.ref[pos + 1], &p.ref[pos], after * sizeof(uint32_t));
  p.ref[pos] = rec;
  ++p.n;
}

// Entry pos of leaf p goes; the entries after it move one place left.
void eraseEntry(Page& p, int pos, size_t kl) {
  const size_t after = static_cast<size_t>(p.n - 1 - pos);
  std::memmove(&p.keys[static_cast<size_t>(pos) * kl], &p.keys[static_cast<size_t>(pos + 1) * kl], after * kl);
  std::memmove(&p.ref[pos], &p.ref[pos + 1], after * sizeof(uint32_t));
  --p.n;
}

}  // namespace

bool Ndx::insert(const uint8_t* key, uint32_t rec) {
  if (error_ != 0) return false;
  if (h.unique && contains(key)) return true;
  if (error_ != 0) return false;
  const int kl = h.keyLength;
  // Descend after every equal key: the new record has the highest number.
  // Nothing changes before the whole path is read.
  std::vector<Step>& path = path_;
  path.clear();
  if (!descendFromRoot([&](Page* p, uint32_t no, int, Bounds) {
        const int lo = upperBound(*p, key);
        path.push_back({p, no, lo});
        return lo;
      }))
    return false;
  if (capacity_ < 3) {
    // Too small to split into two non-empty halves: take the usual count.
    h.maxKeys = capacity_ = ndxMaxKeys(h.keyLength);
    headerDirty = true;
  }
  // Leaf insertion.
  Page* leaf = path.back().page;
  const int pos = path.back().idx;
  holdKeys(*leaf);
  putEntry(*leaf, pos, key, rec, static_cast<size_t>(kl));
  touch(leaf);
  // A leaf over full is shortened once its entries have settled, by the
  // shift or by the split below.
  if (leaf->n <= capacity_) shorten(*leaf);
  else if (shiftToNeighbour(path)) return true;
  int level = static_cast<int>(path.size()) - 1;
  Page* cur = leaf;
  uint32_t curNo = path.back().no;
  bool atEnd = pos == leaf->n - 1;
  uint8_t sep[kKeyBytes];
  while (cur->n > capacity_) {
    uint32_t q = 0;
    Page* r = newPage(cur->leaf, cur->height, &q);
    const int total = cur->n;
    if (cur->leaf) {
      // Appending in key order fills pages: keep the left one full.
      int left = atEnd ? total - 1 : (total + 1) / 2;
      r->n = total - left;
      std::memcpy(r->keys, &cur->keys[left * kl], static_cast<size_t>(r->n) * kl);
      std::memcpy(r->ref, &cur->ref[left], static_cast<size_t>(r->n) * sizeof(uint32_t));
      cur->n = left;
      std::memcpy(sep, &cur->keys[(left - 1) * kl], kl);
    } else {
      // Keys [0, m) stay with children [0, m]; key m goes up; the rest moves.
      int m = atEnd ? total - 2 : total / 2;
      m = std::max(1, std::min(m, total - 2));
      std::memcpy(sep, &cur->keys[m * kl], kl);
      r->n = total - m - 1;
      std::memcpy(r->keys, &cur->keys[(m + 1) * kl], static_cast<size_t>(r->n) * kl);
      std::memcpy(r->ref, &cur->ref[m + 1], static_cast<size_t>(r->n + 1) * sizeof(uint32_t));
      std::memcpy(r->down, &cur->down[m + 1], static_cast<size_t>(r->n + 1) * sizeof(Page*));
      cur->n = m;
    }
    touch(cur);
    shorten(*cur);
    shorten(*r);
    if (level == 0) {
      uint32_t rootNo = 0;
      Page* rt = newPage(false, cur->height + 1, &rootNo);
      rt->n = 1;
      std::memcpy(rt->keys, sep, kl);
      rt->ref[0] = curNo;
      rt->ref[1] = q;
      rt->down[0] = cur;
      rt->down[1] = r;
      shorten(*rt);
      h.root = rootNo;
      ++depth_;
      headerDirty = true;
      break;
    }
    --level;
    Page* parent = path[level].page;
    const int slot = path[level].idx;
    atEnd = slot == parent->n;
    std::memmove(&parent->keys[(slot + 1) * kl], &parent->keys[slot * kl], static_cast<size_t>(parent->n - slot) * kl);
    std::memcpy(&parent->keys[slot * kl], sep, kl);
    std::memmove(&parent->ref[slot + 2], &parent->ref[slot + 1],
                 static_cast<size_t>(parent->n - slot) * sizeof(uint32_t));
    std::memmove(&parent->down[slot + 2], &parent->down[slot + 1],
                 static_cast<size_t>(parent->n - slot) * sizeof(Page*));
    parent->ref[slot + 1] = q;
    parent->down[slot + 1] = r;
    ++parent->n;
    touch(parent);
    shorten(*parent);
    cur = parent;
    curNo = path[level].no;
  }
  return true;
}

bool Ndx::shiftToNeighbour(const std::vector<Step>& path) {
  if (path.size() < 2) return false;
  Page* parent = path[path.size() - 2].page;
  const int i = path[path.size() - 2].idx;
  Page* leaf = path.back().page;
  const size_t kl = static_cast<size_t>(h.keyLength);
  Page* left = i > 0 ? parent->down[i - 1] : nullptr;
  Page* right = i < parent->n ? parent->down[i + 1] : nullptr;
  const bool toLeft = left && left->n < capacity_;
  Page* to = toLeft ? left : right;
  if (!to || to->n >= capacity_) return false;
  // The first entry goes to the end of the left neighbour, or the last to
  // the front of the right one.
  const int from = toLeft ? 0 : leaf->n - 1;
  holdKeys(*to);
  putEntry(*to, toLeft ? to->n : 0, &leaf->keys[static_cast<size_t>(from) * kl], leaf->ref[from], kl);
  eraseEntry(*leaf, from, kl);
  // Only the parent's key of the page whose largest key changed follows
  // (the left neighbour's, or the leaf's): the largest key of the parent's
  // subtree, that of its last child, stays.
  const Page* grown = toLeft ? left : leaf;
  std::memcpy(&parent->keys[static_cast<size_t>(toLeft ? i - 1 : i) * kl],
              &grown->keys[static_cast<size_t>(grown->n - 1) * kl], kl);
  for (Page* q : {to, leaf, parent}) {
    touch(q);
    shorten(*q);
  }
  return true;
}

// ---- taking entries out ------------------------------------------------------------

void Ndx::shiftEntries(Page* p, int from, int by) {
  // Children from..n of an interior page move by `by` places (1 right, -1 left).
  const int count = p->n + 1 - from;
  if (count <= 0) return;
  std::memmove(&p->ref[from + by], &p->ref[from], static_cast<size_t>(count) * sizeof(uint32_t));
  std::memmove(&p->down[from + by], &p->down[from], static_cast<size_t>(count) * sizeof(Page*));
}

namespace {

// Key k and child c (k or k + 1) leave interior page p.
void eraseKeyAndChild(Page* p, int k, int c, int kl) {
  std::memmove(&p->keys[static_cast<size_t>(k) * kl], &p->keys[static_cast<size_t>(k + 1) * kl],
               static_cast<size_t>(p->n - 1 - k) * kl);
  std::memmove(&p->ref[c], &p->ref[c + 1], static_cast<size_t>(p->n - c) * sizeof(uint32_t));
  std::memmove(&p->down[c], &p->down[c + 1], static_cast<size_t>(p->n - c) * sizeof(Page*));
  --p->n;
}

}  // namespace

void Ndx::raiseLargest(const std::vector<Step>& path, size_t level, const uint8_t* largest) {
  // The subtree of path[level] has a new largest key: the first ancestor
  // for which it is not the rightmost child holds it as a key.
  uint8_t key[kKeyBytes];
  std::memcpy(key, largest, static_cast<size_t>(h.keyLength));
  for (size_t a = level; a-- > 0;) {
    Page* p = path[a].page;
    const int ci = path[a].idx;
    if (ci < p->n) {
      std::memcpy(&p->keys[static_cast<size_t>(ci) * h.keyLength], key, static_cast<size_t>(h.keyLength));
      touch(p);
      shorten(*p);
      return;
    }
  }
}

void Ndx::dropChild(std::vector<Step>& path, size_t level, int ci) {
  Page* p = path[level].page;
  const int kl = h.keyLength;
  if (ci < p->n) {
    eraseKeyAndChild(p, ci, ci, kl);
    touch(p);
    shorten(*p);
  } else {
    // The rightmost child goes: the one before it is the rightmost now, and
    // its largest key the largest of the whole page.
    uint8_t largest[kKeyBytes];
    std::memcpy(largest, &p->keys[static_cast<size_t>(p->n - 1) * kl], static_cast<size_t>(kl));
    eraseKeyAndChild(p, p->n - 1, p->n, kl);
    touch(p);
    shorten(*p);
    raiseLargest(path, level, largest);
  }
  if (p->n == 0) refill(path, level);
}

void Ndx::refill(std::vector<Step>& path, size_t level) {
  // path[level] is an interior page left with one child and no key.
  Page* p = path[level].page;
  const int kl = h.keyLength;
  const size_t key = static_cast<size_t>(kl);
  if (level == 0) {
    // A root with one child: the child is the root, one level less.
    h.root = p->ref[0];
    --depth_;
    headerDirty = true;
    changed_ = true;
    freed_.push_back(path[0].no);
    return;
  }
  Page* g = path[level - 1].page;
  const int pi = path[level - 1].idx;
  Bounds gb;
  for (size_t a = 0; a + 1 < level; ++a) gb = childBounds(*path[a].page, path[a].idx, gb);
  const int childLevel = static_cast<int>(level) + 1;
  if (pi > 0) {
    Page* left = child(g, pi - 1, childLevel, childBounds(*g, pi - 1, gb));
    if (!left) return;
    if (left->n < capacity_) {
      // The page joins its left sibling; the sibling's largest key (the
      // key above it) goes in between.
      std::memcpy(&left->keys[static_cast<size_t>(left->n) * key], &g->keys[static_cast<size_t>(pi - 1) * key], key);
      left->ref[left->n + 1] = p->ref[0];
      left->down[left->n + 1] = p->down[0];
      ++left->n;
      touch(left);
      shorten(*left);
      freed_.push_back(path[level].no);
      eraseKeyAndChild(g, pi - 1, pi, kl);
      touch(g);
      shorten(*g);
      if (g->n == 0) refill(path, level - 1);
    } else {
      // The page takes its left sibling's last child.
      shiftEntries(p, 0, 1);
      p->ref[0] = left->ref[left->n];
      p->down[0] = left->down[left->n];
      std::memcpy(p->keys, &g->keys[static_cast<size_t>(pi - 1) * key], key);
      p->n = 1;
      std::memcpy(&g->keys[static_cast<size_t>(pi - 1) * key], &left->keys[static_cast<size_t>(left->n - 1) * key],
                  key);
      --left->n;
      for (Page* q : {left, p, g}) {
        touch(q);
        shorten(*q);
      }
    }
    return;
  }
  Page* right = child(g, 1, childLevel, childBounds(*g, 1, gb));
  if (!right) return;
  if (right->n < capacity_) {
    // The page joins its right sibling in front; its own largest key (the
    // key above it) goes in between.
    std::memmove(&right->keys[key], right->keys, static_cast<size_t>(right->n) * key);
    std::memcpy(right->keys, g->keys, key);
    shiftEntries(right, 0, 1);
    right->ref[0] = p->ref[0];
    right->down[0] = p->down[0];
    ++right->n;
    touch(right);
    shorten(*right);
    freed_.push_back(path[level].no);
    eraseKeyAndChild(g, 0, 0, kl);
    touch(g);
    shorten(*g);
    if (g->n == 0) refill(path, level - 1);
  } else {
    // The page takes its right sibling's first child.
    p->ref[1] = right->ref[0];
    p->down[1] = right->down[0];
    std::memcpy(p->keys, g->keys, key);
    p->n = 1;
    std::memcpy(g->keys, right->keys, key);
    eraseKeyAndChild(right, 0, 0, kl);
    for (Page* q : {right, p, g}) {
      touch(q);
      shorten(*q);
    }
  }
}

bool Ndx::remove(const uint8_t* key, uint32_t rec) {
  if (error_ != 0) return false;
  Cursor c;
  if (!locate(key, rec, c) || recAt(c) != rec || compare(keyAt(c), key) != 0) return false;
  std::vector<Step>& path = c.path;
  const size_t leafLevel = path.size() - 1;
  Page* leaf = path.back().page;
  const int i = path.back().idx;
  const int kl = h.keyLength;
  holdKeys(*leaf);
  eraseEntry(*leaf, i, static_cast<size_t>(kl));
  touch(leaf);
  shorten(*leaf);
  if (leaf->n > 0) {
    if (i == leaf->n) raiseLargest(path, leafLevel, &leaf->keys[static_cast<size_t>(leaf->n - 1) * kl]);
    return true;
  }
  if (leafLevel == 0) return true;  // the empty index
  freed_.push_back(path.back().no);
  dropChild(path, leafLevel - 1, path[leafLevel - 1].idx);
  return error_ == 0;
}

// ---- a pack's copy --------------------------------------------------------------------

namespace {
constexpr uint32_t kPagesPerCopy = 2048;  // one megabyte a read and a write
}  // namespace

bool Ndx::copyRenumbered(plat::Stream* out, uint32_t (*newRecord)(const void*, uint32_t), const void* context,
                         uint64_t (*mix)(const uint8_t*, int, uint32_t), uint64_t* sum, uint64_t* entries,
                         std::string* why) const {
  const int kl = h.keyLength, rs = h.recordSize;
  std::vector<uint32_t> freed(freed_);
  std::sort(freed.begin(), freed.end());
  auto bad = [&](uint32_t no, const char* what) {
    fail(kErrDamaged, std::string(what) + " in page " + std::to_string(no));
    if (why) *why = errorText_;
    return false;
  };
  // A disk that fails is no damage of the index: the system says what it is.
  auto ioFailed = [&](int code, const std::string& what) {
    fail(code, what + ": " + plat::errorText(plat::lastError()));
    if (why) *why = errorText_;
    return false;
  };
  // Every page of a block is written before the block is: no room is cleared first.
  const size_t blockBytes = size_t{kPagesPerCopy} * kPageSize;
  const auto in = std::make_unique_for_overwrite<uint8_t[]>(blockBytes);
  const auto buf = std::make_unique_for_overwrite<uint8_t[]>(blockBytes);
  {
    uint8_t head[kPageSize];
    buildNdxHeader(h, head);
    if (plat::write(out, head, kPageSize) != kPageSize) return ioFailed(kErrWrite, "cannot write its new copy");
  }
  for (uint32_t first = 1; first < h.totalPages; first += kPagesPerCopy) {
    const uint32_t count = std::min(kPagesPerCopy, h.totalPages - first);
    const uint32_t onDisk = first < fileTotal_ ? std::min(count, fileTotal_ - first) : 0;
    if (onDisk && !readAt(src_, static_cast<int64_t>(first) * kPageSize, in.get(), size_t{onDisk} * kPageSize))
      return ioFailed(kErrRead, "cannot read page " + std::to_string(first));
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t no = first + i;
      uint8_t* o = &buf[size_t{i} * kPageSize];
      // Out of the tree, or neither in memory nor on the disk: left empty.
      const Page* m = reachedPage(no);
      if (std::binary_search(freed.begin(), freed.end(), no) || (!m && i >= onDisk)) {
        std::memset(o, 0, kPageSize);
        continue;
      }
      if (m) {
        const std::vector<uint8_t> b = encodePage(no);
        std::memcpy(o, b.data(), kPageSize);
        if (!m->leaf) continue;
      } else {
        std::memcpy(o, &in[size_t{i} * kPageSize], kPageSize);
        const uint32_t k = get32(o);
        if (k > static_cast<uint32_t>(h.maxKeys)) return bad(no, "key count above the page capacity");
        if (k == 0 || get32(o + 4) != 0) {
          for (uint32_t j = 0; k > 0 && j <= k; ++j)
            if (get32(o + 4 + j * rs) >= h.totalPages) return bad(no, "child page outside the file");
          continue;  // interior, or empty
        }
        for (uint32_t j = 1; j < k; ++j)
          if (compare(o + 4 + (j - 1) * rs + 8, o + 4 + j * rs + 8) > 0) return bad(no, "keys out of order");
      }
      // A leaf: its rows get their new numbers.
      const uint32_t k = get32(o);
      for (uint32_t j = 0; j < k; ++j) {
        uint8_t* e = o + 4 + j * rs;
        const uint32_t r = get32(e + 4);
        const uint32_t moved = r >= 1 ? newRecord(context, r) : 0;
        if (moved == 0) return bad(no, "an entry for a row that is not kept");
        put32(e + 4, moved);
        *sum += mix(e + 8, kl, moved);
        ++*entries;
      }
    }
    if (plat::write(out, buf.get(), size_t{count} * kPageSize) != size_t{count} * kPageSize)
      return ioFailed(kErrWrite, "cannot write its new copy");
  }
  return plat::flush(out) == 0 || ioFailed(kErrWrite, "cannot write its new copy");
}

void Ndx::build(const std::vector<uint8_t>& keys, const std::vector<uint32_t>& recs) {
  const int kl = h.keyLength;
  if (capacity_ < 3) h.maxKeys = capacity_ = ndxMaxKeys(kl);
  layPages();
  h.totalPages = 1;
  size_t n = recs.size();
  // Level items: the page, its number and the offset of its largest key.
  struct Item {
    Page* page;
    uint32_t no;
    size_t largest;
  };
  std::vector<Item> level;
  size_t leaves = n == 0 ? 1 : (n + capacity_ - 1) / capacity_;
  for (size_t j = 0; j < leaves; ++j) {
    size_t from = n * j / leaves, to = n * (j + 1) / leaves;
    uint32_t no = 0;
    Page* p = newPage(true, 0, &no);
    p->n = static_cast<int>(to - from);
    if (to > from) {
      std::memcpy(p->keys, &keys[from * kl], (to - from) * kl);
      for (size_t i = from; i < to; ++i) p->ref[i - from] = recs[i];
    }
    shorten(*p);
    level.push_back({p, no, to == 0 ? 0 : (to - 1) * kl});
  }
  depth_ = 1;
  while (level.size() > 1) {
    // Children spread evenly, so every interior page gets at least two.
    size_t c = level.size();
    size_t per = static_cast<size_t>(capacity_) + 1;
    size_t count = (c + per - 1) / per;
    std::vector<Item> up;
    for (size_t j = 0; j < count; ++j) {
      size_t from = c * j / count, to = c * (j + 1) / count;
      uint32_t no = 0;
      Page* p = newPage(false, depth_, &no);
      p->n = static_cast<int>(to - from) - 1;
      for (size_t i = from; i < to; ++i) {
        p->ref[i - from] = level[i].no;
        p->down[i - from] = level[i].page;
        if (i + 1 < to) std::memcpy(&p->keys[(i - from) * kl], &keys[level[i].largest], kl);
      }
      shorten(*p);
      up.push_back({p, no, level[to - 1].largest});
    }
    level.swap(up);
    ++depth_;
  }
  h.root = level[0].no;
  headerDirty = true;
}

std::vector<uint8_t> Ndx::encodePage(uint32_t no) const {
  std::vector<uint8_t> b(kPageSize, 0);
  if (no == 0) {
    buildNdxHeader(h, b.data());
    return b;
  }
  const Page* p = pages_.find(no);
  if (!p) return b;
  const int kl = h.keyLength, rs = h.recordSize;
  const int k = p->n;
  put32(b.data(), static_cast<uint32_t>(k));
  for (int i = 0; i < k; ++i) {
    uint8_t* e = &b[4 + i * rs];
    if (p->leaf) put32(e + 4, p->ref[i]);
    else put32(e, p->ref[i]);
    uint8_t scratch[kKeyBytes];
    std::memcpy(e + 8, keyOf(*p, i, scratch), kl);
  }
  if (!p->leaf) put32(&b[4 + k * rs], p->ref[k]);
  return b;
}

void Ndx::committed(uint32_t recordCount) {
  pages_.forEach([](uint32_t, Page* p) { p->dirty = false; });
  headerDirty = false;
  changed_ = false;
  committedPages = fileTotal_ = h.totalPages;
  recordLimit_ = recordCount;
}

// ---- the checker's rule ---------------------------------------------------------

const uint8_t* Ndx::largestKey(Page* p, std::string* why, bool* ok) const {
  const size_t kl = static_cast<size_t>(h.keyLength);
  if (p->leaf) return p->n > 0 ? &holdKeys(*p)[(p->n - 1) * kl] : nullptr;
  for (int i = 0; i < p->n && *ok; ++i) {
    const uint8_t* m = largestKey(pages_.find(p->ref[i]), why, ok);
    if (*ok && (!m || compare(m, &p->keys[i * kl]) != 0)) {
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
