// The pages of an index in memory (ndx_store.h).
#include "xbase/ndx_store.h"

#include <cstring>
#include <new>

namespace xb::detail {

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

}  // namespace xb::detail
