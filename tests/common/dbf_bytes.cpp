/*
 * Builds a whole table file in one string: a zeroed header filled in at fixed offsets, low byte
 * first, then a record for each row and the closing 0x1A. rawWidth supplies both the record length
 * in the header and the padding of the rows, so the two agree.
 */
#include "dbf_bytes.h"

#include <algorithm>
#include <cstring>

namespace testcommon {

namespace {

void put16(std::string& b, size_t at, uint32_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

void put32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

// A C field with length 44 and decimals 1 is 44 + 256 = 300 bytes wide.
int rawWidth(const RawField& f) { return f.type == 'C' ? f.length + 256 * f.decimals : f.length; }

std::string dbfBytes(const RawDbf& t) {
  const size_t n = t.fields.size();
  const size_t headerLength = 32 + 32 * n + 1 + t.blockAfterEndMark;
  uint32_t recordLength = 1;
  for (const RawField& f : t.fields) recordLength += static_cast<uint32_t>(rawWidth(f));
  std::string b(headerLength, '\0');
  b[0] = static_cast<char>(t.version);
  b[1] = 124;  // 2024-01-01
  b[2] = 1;
  b[3] = 1;
  put32(b, 4, static_cast<uint32_t>(t.rows.size()));
  put16(b, 8, static_cast<uint32_t>(headerLength));
  put16(b, 10, recordLength);
  for (size_t i = 0; i < n; ++i) {
    const RawField& f = t.fields[i];
    char* d = &b[32 + 32 * i];
    // A name of 11 bytes or more fills its place with no NUL after it; a shorter one is ended by
    // the zeros already there.
    std::memcpy(d, f.name.data(), std::min<size_t>(11, f.name.size()));
    d[11] = f.type;
    d[16] = static_cast<char>(f.length);
    d[17] = static_cast<char>(f.decimals);
    d[18] = static_cast<char>(f.flags);
  }
  b[32 + 32 * n] = static_cast<char>(t.endMark);
  for (const auto& row : t.rows) {
    std::string rec(1, ' ');
    for (size_t i = 0; i < n; ++i) {
      const size_t w = static_cast<size_t>(rawWidth(t.fields[i]));
      std::string v = i < row.size() ? row[i] : "";
      if (v.size() > w) v.resize(w);
      if (t.fields[i].type == 'C') v.append(w - v.size(), ' ');
      else v.insert(0, w - v.size(), ' ');
      rec += v;
    }
    b += rec;
  }
  return b + '\x1A';
}

}  // namespace testcommon
