// A pack's copy of an index: every page of the file in one pass, in page
// order, the rows of its leaves given their new numbers on the way.
#include <algorithm>
#include <cstring>
#include <memory>

#include "xbase/bytes.h"
#include "xbase/files.h"
#include "xbase/ndx.h"

namespace xb::detail {

namespace {
constexpr uint32_t kPagesPerCopy = 2048;  // one megabyte a read and a write
}  // namespace

bool Ndx::copyRenumbered(plat::Stream* out, uint32_t (*newRecord)(const void*, uint32_t), const void* context,
                         uint64_t (*mix)(const uint8_t*, int, uint32_t), uint64_t* sum, uint64_t* entries,
                         std::string* why) const {
  const int kl = h.keyLength;
  const size_t rs = static_cast<size_t>(h.recordSize);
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
      bool leaf = false;
      if (m) {
        detail::encodePage(*m, order(), h.recordSize, o);
        leaf = m->leaf;
      } else {
        // A page the tree never reached is checked as a page read for it
        // would be.
        std::memcpy(o, &in[size_t{i} * kPageSize], kPageSize);
        PageShape shape;
        uint32_t refs[kMaxEntries];
        if (const char* fault = checkPage(o, limits(), order(), &shape, refs)) return bad(no, fault);
        leaf = shape.leaf;
      }
      if (!leaf) continue;
      // A leaf: its rows get their new numbers.
      const uint32_t k = get32(o);
      for (uint32_t j = 0; j < k; ++j) {
        uint8_t* e = o + kFirstEntry + j * rs;
        const uint32_t moved = newRecord(context, get32(e + kEntryRecord));
        if (moved == 0) return bad(no, "an entry for a row that is not kept");
        put32(e + kEntryRecord, moved);
        *sum += mix(e + kEntryKey, kl, moved);
        ++*entries;
      }
    }
    if (plat::write(out, buf.get(), size_t{count} * kPageSize) != size_t{count} * kPageSize)
      return ioFailed(kErrWrite, "cannot write its new copy");
  }
  if (plat::flush(out) != 0) return ioFailed(kErrWrite, "cannot write its new copy");
  return true;
}

}  // namespace xb::detail
