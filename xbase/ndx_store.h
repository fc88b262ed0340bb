// The pages of an index in memory, by page number: as many as were read or
// made, never a slot for every page of the file; each page with the room of
// its arrays in one block, and the hint that asks for a page's lines before
// a search reads them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/platform.h"
#include "xbase/ndx_page.h"

namespace xb::detail {

inline constexpr size_t kCacheLineBytes = 64;

// A hint that the line at p is read soon; no effect where the compiler has
// no such hint.
inline void prefetchLine(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(p);
#else
  (void)p;
#endif
}

class PageStore {
 public:
  // How a block of memory goes back: large ones to the platform.
  struct BlockFree {
    bool large = false;
    void operator()(uint8_t* p) const;
  };
  // The room of the pages it makes: `entries` entries and child pointers,
  // `keyBytes` of keys.  Drops every page.
  void configure(size_t entries, size_t keyBytes);
  Page* find(uint32_t no) const;
  // The lines of a page a use will read, asked for before it reads any:
  // a walk down the tree then waits for each page once, not for its lines
  // one after another.  A search of a leaf reads the page and its entries,
  // one of an interior page its child pointers too, and a page's first
  // check its keys as well.
  enum class Use { SearchLeaf, SearchInterior, Check };
  void prefetch(const Page* p, Use use) const {
    prefetchBytes(p, use == Use::SearchLeaf ? leafBytes_ : searchBytes_);
    // The keys, where the page holds them, once the lines above are asked
    // for: where they lie is read from the page itself.
    if (use == Use::Check && p->keys) prefetchBytes(p->keys, keyBytes_);
  }
  Page* add(uint32_t no);  // a new blank page under that number
  // The blank page add() gives next, under no number yet: a page read from
  // the file is decoded and checked in it, and kept (keepSpare) if it
  // passes: with room for its keys, or without if keys was set to null (a
  // leaf its short forms give whole).  Valid until the next add, spare,
  // keepSpare or keyRoom.
  Page* spare();
  void keepSpare(uint32_t no);
  // Room for the keys of a page kept without them (holdKeys, ndx_page.h); it lasts
  // as long as the store's pages.
  uint8_t* keyRoom();
  void clear();
  template <typename F>
  void forEach(F f) const {
    for (const Slot& s : slots_)
      for (uint32_t i = 0; s.group && i < kGroupPages; ++i)
        if (s.page[i]) f((s.group - 1) * kGroupPages + i, s.page[i]);
  }

 private:
  static void prefetchBytes(const void* at, size_t bytes) {
    for (size_t i = 0; i < bytes; i += kCacheLineBytes) prefetchLine(static_cast<const uint8_t*>(at) + i);
  }
  // Pages by number in groups of neighbours, a slot a group (open
  // addressing): pages read together are found, or missed, in one probe.
  static constexpr uint32_t kGroupPages = 32;
  struct Slot {
    uint32_t group = 0;            // page number / kGroupPages + 1; 0: empty
    Page* page[kGroupPages] = {};  // page 0 is the header, never a tree page
  };
  size_t home(uint32_t group) const { return (static_cast<size_t>(group) * 0x9E3779B1u) & (slots_.size() - 1); }
  const Slot* slotOf(uint32_t no) const;
  void grow();
  std::vector<Slot> slots_;
  size_t groups_ = 0, count_ = 0;
  // Pages are made in blocks: fewer allocations, and neighbours in memory.
  // Once a store holds many pages its blocks are large ones (see
  // plat::allocateLarge): seeks at random then fault and miss less, while a
  // store of a few pages stays small.
  std::vector<std::unique_ptr<uint8_t[], BlockFree>> blocks_;
  uint8_t* firstPage_ = nullptr;  // in the newest block, on a cache line
  size_t usedInBlock_ = 0, blockBytes_ = 0;
  void takeRoom(size_t bytes);  // a new block unless the newest has `bytes` left
  size_t entries_ = kMaxEntries, keyBytes_ = kKeyBytes;
  // A page's room with its keys, without them, and the room of keys alone:
  // each a whole number of cache lines, so that every page starts on one.
  size_t stride_ = 0, keylessStride_ = 0, keyStride_ = 0;
  size_t leafBytes_ = 0, searchBytes_ = 0;          // what a search of a leaf, of an interior page reads
  size_t shortKeyAt_ = 0, refAt_ = 0, downAt_ = 0;  // where a page's arrays start in its room
};

}  // namespace xb::detail
