// Telling a file of the engine's formats by its first bytes, whatever its
// name: what must never be written over as if it were text.  Generous on
// purpose: a damaged or foreign data file is still one.
#include <cstring>

#include "xbase/bytes.h"
#include "xbase/ndx.h"
#include "xbase/xbase.h"

namespace xb {

using namespace detail;

namespace {

constexpr size_t kDbfHeaderBytes = 32;
constexpr size_t kDescriptorBytes = 32;
constexpr uint8_t kTerminator = 0x0D;
constexpr int kMaxMonth = 12;
constexpr int kMaxDay = 31;
constexpr int kMaxKeyLength = 100;
constexpr int32_t kMaxGroupEntries = 64;
constexpr int32_t kMaxGroupName = 257;

// The version bytes of dBASE, FoxPro and their kin.
bool dbaseVersion(uint8_t v) {
  const int level = v & 0x07;
  return level == 2 || level == 3 || level == 4 || level == 5 || v == 0x30 || v == 0x31 || v == 0x32 || v == 0xF5 ||
         v == 0xFB;
}

// A data file's header: its version, a date, lengths that fit the file, and
// the terminator after some field descriptor.
bool looksLikeData(const uint8_t* b, size_t n, int64_t size) {
  if (n < kDbfHeaderBytes + 1 || !dbaseVersion(b[0]) || b[2] > kMaxMonth || b[3] > kMaxDay) return false;
  const uint32_t headerLength = get16(b + 8), recordLength = get16(b + 10);
  if (headerLength < kDbfHeaderBytes + 1 || static_cast<int64_t>(headerLength) > size || recordLength < 1) return false;
  for (size_t at = kDbfHeaderBytes; at < headerLength && at < n; at += kDescriptorBytes)
    if (b[at] == kTerminator) return true;
  return false;
}

// An index file's header page: a key length and the key record size it
// makes, and a key expression in text.
bool looksLikeIndex(const uint8_t* b, size_t n, int64_t size) {
  if (n < kPageSize || size < 2 * static_cast<int64_t>(kPageSize)) return false;
  const int keyLength = get16(b + 12), recordSize = get16(b + 18);
  if (keyLength < 1 || keyLength > kMaxKeyLength || recordSize != ndxRecordSize(keyLength)) return false;
  const uint8_t* e = b + 24;
  if (*e <= ' ' || *e >= 0x7F) return false;
  for (; e < b + kPageSize && *e; ++e)
    if (*e < ' ') return false;
  return e < b + kPageSize;
}

// A group file in the binary form: a count, then exactly that many names,
// and nothing after them.
bool looksLikeGroup(const uint8_t* b, size_t n, int64_t size) {
  if (n < 4 || static_cast<int64_t>(n) != size) return false;
  const int32_t count = getS32(b);
  if (count < 1 || count > kMaxGroupEntries) return false;
  size_t at = 4;
  for (int32_t i = 0; i < count; ++i) {
    if (n - at < 4) return false;
    const int32_t len = getS32(b + at);
    at += 4;
    if (len < 1 || len > kMaxGroupName || static_cast<size_t>(len) > n - at) return false;
    for (int32_t k = 0; k < len; ++k)
      if (b[at + static_cast<size_t>(k)] <= ' ') return false;
    at += static_cast<size_t>(len);
  }
  return at == n;
}

bool looksLikeJournal(const uint8_t* b, size_t n) {
  return n >= 4 && (std::memcmp(b, "XBJ1", 4) == 0 || std::memcmp(b, "XBJ2", 4) == 0);
}

}  // namespace

const char* dbaseFileKind(const uint8_t* head, size_t n, int64_t size) {
  if (!head || size <= 0) return nullptr;
  if (looksLikeJournal(head, n)) return "a journal of the engine";
  if (looksLikeData(head, n, size)) return "a dBASE data file";
  if (looksLikeIndex(head, n, size)) return "a dBASE index file";
  if (looksLikeGroup(head, n, size)) return "a group file of index files";
  return nullptr;
}

}  // namespace xb
