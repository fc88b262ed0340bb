// Data files laid out byte by byte as other programs write them (other
// version bytes, Visual FoxPro's block after the end mark and its field
// flags, names and widths dBASE III PLUS never makes), for the tests of
// reading users' files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testcommon {

struct RawField {
  std::string name;  // stored as given, up to 11 bytes; NUL after a shorter one
  char type;
  uint8_t length;    // byte 16
  uint8_t decimals;  // byte 17 (a C field's high byte of the width)
  uint8_t flags;     // byte 18 (Visual FoxPro: 0x01 system, 0x02 nullable)
};

struct RawDbf {
  uint8_t version = 0x03;
  std::vector<RawField> fields;
  uint8_t endMark = 0x0D;
  size_t blockAfterEndMark = 0;  // Visual FoxPro: 263 bytes, counted in the header length
  // Field texts of each row, in field order: C left-aligned, other types
  // right-aligned, each padded or cut to its width.  The deletion flag is
  // blank.
  std::vector<std::vector<std::string>> rows;
};

// A field's width as a reader finds it: C takes byte 17 as the high byte.
int rawWidth(const RawField& f);
// The whole file, 0x1A after the last row.
std::string dbfBytes(const RawDbf& table);

}  // namespace testcommon
