// Helpers shared by the string list files: little-endian words, the record
// walker of the stored form, and the current owner for the short forms.
#pragma once

#include <cstdint>

#include "rsc/strlist/strlist.h"
#include "support/support.h"

namespace rm {
namespace strlist_detail {

// The stored form's words are signed little-endian 32-bit numbers.
inline int32_t readI32(const uint8_t* p) { return static_cast<int32_t>(getLE32(p)); }
inline void writeI32(uint8_t* p, int32_t v) { putLE32(p, static_cast<uint32_t>(v)); }
inline uint64_t roundUp4(uint64_t v) { return (v + 3) & ~static_cast<uint64_t>(3); }

// One entry record of a stored image, located and checked against the image
// size.  Offsets are from the start of the image.
struct ImageRecord {
  int32_t n;        // info words
  uint32_t infoAt;  // offset of the first info word
  int32_t length;   // text bytes with the NUL (0 = no text)
  uint32_t textAt;  // offset of the text
  uint64_t next;    // offset of the following record (may pass the end)
};

// Reads the header: false when the image is shorter than 8 bytes or a count
// is negative.
bool imageHeader(const uint8_t* image, uint32_t size, int32_t* infoCount, int32_t* count);
// Reads the record at `at`: false when it runs past the image, a count or
// length is negative, or a text does not end in its NUL.
bool imageRecordAt(const uint8_t* image, uint32_t size, uint64_t at, ImageRecord* out);

// The text of a record as callers see it: a pointer into the image, or ""
// for a record without text bytes.
const char* imageText(const uint8_t* image, const ImageRecord& r);

Owner* currentOwnerForLists();

}  // namespace strlist_detail
}  // namespace rm
