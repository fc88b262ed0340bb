// The NDX header page read and written, and the one check of a tree page's
// bytes (the layout: ndx_format.h).
#include "xbase/ndx_format.h"

#include <algorithm>
#include <cstring>

#include "xbase/bytes.h"
#include "xbase/damage.h"
#include "xbase/xbase.h"

namespace xb::detail {

namespace {
// Header fields (ndx_format.h).
constexpr size_t kRootAt = 0, kPagesAt = 4, kKeyLengthAt = 12, kMaxKeysAt = 14, kKeyTypeAt = 16, kEntrySizeAt = 18,
                 kUniqueAt = 23, kExpressionAt = 24;
}  // namespace

// Fills h from the header page at p and returns kOk, or damaged()'s result with the reason in why.
// Each check leans on those before it: the page count bounds the root, and the key length fixes
// the entry size, which then bounds the keys per page. h is overwritten as the fields are read, so
// after a failure it holds unchecked values.
int parseNdxHeader(const uint8_t* p, int64_t fileSize, NdxHeader& h, std::string* why) {
  h = NdxHeader{};
  // The smallest index is the header page and one root page.
  if (fileSize < 2 * kPageSize) return damaged(why, "index file shorter than two pages");
  h.root = get32(p + kRootAt);
  h.totalPages = get32(p + kPagesAt);
  h.keyLength = get16(p + kKeyLengthAt);
  h.maxKeys = get16(p + kMaxKeysAt);
  h.keyType = get16(p + kKeyTypeAt);
  h.recordSize = get16(p + kEntrySizeAt);
  h.unique = p[kUniqueAt] != 0;
  // The count includes the header, so tree pages run from 1 to totalPages - 1. A file longer than
  // its count passes.
  if (h.totalPages < 2 || static_cast<int64_t>(h.totalPages) > fileSize / kPageSize)
    return damaged(why, "page count outside the file");
  if (h.root < 1 || h.root >= h.totalPages) return damaged(why, "root page outside the file");
  if (h.keyType == kNumericKey) {
    if (h.keyLength != 8) return damaged(why, "numeric key length not 8");
  } else if (h.keyType == kCharacterKey) {
    if (h.keyLength < 1 || h.keyLength > kMaxKeyLength) return damaged(why, "key length outside 1..100");
  } else {
    return damaged(why, "unknown key type");
  }
  if (h.recordSize != ndxRecordSize(h.keyLength)) return damaged(why, "key record size does not match the key length");
  // An interior page has one child more than keys, so room is needed past the last whole entry.
  // With 16-byte entries in a 512-byte page, 31 keys fit (504) and 32 do not (520).
  if (h.maxKeys < 1 || 8 + h.maxKeys * h.recordSize > kPageSize) return damaged(why, "keys per page beyond the page");
  const uint8_t* e = p + kExpressionAt;
  const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(e, 0, kPageSize - kExpressionAt));
  if (!nul) return damaged(why, "key expression not terminated");
  std::string text(reinterpret_cast<const char*>(e), static_cast<size_t>(nul - e));
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  // Tested after the trim, so an expression of blanks alone fails too.
  if (text.empty()) return damaged(why, "empty key expression");
  h.expression = text;
  return kOk;
}

void buildNdxHeader(const NdxHeader& h, uint8_t* p) {
  std::memset(p, 0, kPageSize);
  put32(p + kRootAt, h.root);
  put32(p + kPagesAt, h.totalPages);
  put16(p + kKeyLengthAt, static_cast<uint32_t>(h.keyLength));
  put16(p + kMaxKeysAt, static_cast<uint32_t>(h.maxKeys));
  put16(p + kKeyTypeAt, static_cast<uint32_t>(h.keyType));
  put16(p + kEntrySizeAt, static_cast<uint32_t>(h.recordSize));
  p[kUniqueAt] = h.unique ? 1 : 0;
  // Stops one byte short of the page end: the zero left there by the memset is the terminator
  // parseNdxHeader looks for.
  const size_t n = std::min<size_t>(h.expression.size(), kPageSize - kExpressionAt - 1);
  std::memcpy(p + kExpressionAt, h.expression.data(), n);
}

// Returns nullptr when the bytes pass, else the reason. refs needs room for k + 1 numbers and may
// be partly filled on failure; shape is set only on success.
const char* checkPage(const uint8_t* raw, const PageLimits& limits, KeyOrder order, PageShape* shape, uint32_t* refs) {
  const uint32_t k = get32(raw);
  // Comes first because k bounds every loop below, and so what is read from raw and written to
  // refs.
  if (k > static_cast<uint32_t>(limits.maxKeys)) return "key count above the page capacity";
  const size_t rs = static_cast<size_t>(limits.recordSize);
  const uint8_t* entry = raw + kFirstEntry;
  // Leaf or interior is told by the child field of the first entry (for a
  // page without keys that is its only child).
  const bool leaf = get32(entry + kEntryChild) == 0;
  if (leaf) {
    for (uint32_t i = 0; i < k; ++i) {
      const uint32_t r = get32(entry + i * rs + kEntryRecord);
      if (r < 1 || r > limits.records) return "record number outside the data file";
      refs[i] = r;
    }
  } else {
    uint32_t sorted[kMaxEntries];
    // Runs to k inclusive: the last child has no key of its own.
    for (uint32_t i = 0; i <= k; ++i) {
      const uint32_t c = get32(entry + i * rs + kEntryChild);
      if (c < 1 || c >= limits.pages) return "child page outside the file";
      // The sort below works on a copy, since refs must stay in key order.
      refs[i] = sorted[i] = c;
    }
    // One page twice among the children of one page: cheap to see here.
    std::sort(sorted, sorted + k + 1);
    if (std::adjacent_find(sorted, sorted + k + 1) != sorted + k + 1) return "a child page listed twice";
  }
  const uint8_t* keys = entry + kEntryKey;
  // Equal neighbours pass, as a key may repeat.
  for (uint32_t i = 1; i < k; ++i)
    if (order.compare(keys + (i - 1) * rs, keys + i * rs) > 0) return "keys out of order";
  shape->keys = static_cast<int>(k);
  shape->leaf = leaf;
  return nullptr;
}

}  // namespace xb::detail
