// Helpers shared by the string list files: little-endian words, the record
// walker of the stored form, and the current owner for the short forms.
#pragma once

#include <cstdint>

#include "strlist/strlist.h"

namespace rm {
namespace strlist_detail {

inline uint32_t readU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline int32_t readI32(const uint8_t* p) { return static_cast<int32_t>(readU32(p)); }
inline void writeU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
inline void writeI32(uint8_t* p, int32_t v) { writeU32(p, static_cast<uint32_t>(v)); }
inline uint64_t roundUp4(uint64_t v) { return (v + 3) & ~static_cast<uint64_t>(3); }

// One entry record of a stored image, located and checked against the image
// size.  Offsets are from the start of the image.
struct ImageRecord {
  int32_t n;          // info words
  uint32_t infoAt;    // offset of the first info word
  int32_t length;     // text bytes with the NUL (0 = no text)
  uint32_t textAt;    // offset of the text
  uint64_t next;      // offset of the following record (may pass the end)
};

// Reads the header: false when the image is shorter than 8 bytes or a count
// is negative.
bool imageHeader(const uint8_t* image, uint32_t size, int32_t* infoCount,
                 int32_t* count);
// Reads the record at `at`: false when it runs past the image, a count or
// length is negative, or a text does not end in its NUL.
bool imageRecordAt(const uint8_t* image, uint32_t size, uint64_t at,
                   ImageRecord* out);

// The text of a record as callers see it: a pointer into the image, or ""
// for a record without text bytes.
const char* imageText(const uint8_t* image, const ImageRecord& r);

Owner* currentOwnerForLists();

}  // namespace strlist_detail
}  // namespace rm
