// Tables and records for the expression tests.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "xbase/expr.h"

namespace xbtest {

// Lays out fields one after the other behind the deletion flag.
inline std::vector<xb::ExprField> layout(std::vector<xb::ExprField> f) {
  // Byte 0 is the deletion flag. In sampleFields this puts NAME at 1, QTY at 11, FLT at 17, OK at
  // 25, BORN at 26, NOTES at 34 and COUNT at 44. Offsets in the input are overwritten.
  int off = 1;
  for (auto& x : f) {
    x.offset = off;
    off += x.width;
  }
  return f;
}

// Relies on the last field ending the row, as layout arranges it. sampleFields gives 44 + 4 = 48;
// no fields leaves just the flag byte.
inline int recordLength(const std::vector<xb::ExprField>& f) {
  return f.empty() ? 1 : f.back().offset + f.back().width;
}

// A record with the given field texts: C, L, D left-aligned, N and F right-aligned.
inline std::vector<uint8_t> record(const std::vector<xb::ExprField>& fields,
                                   const std::vector<std::pair<std::string, std::string>>& values, char flag = ' ') {
  // Fields without a value stay blank, so an empty value list yields the blank record.
  std::vector<uint8_t> r(static_cast<size_t>(recordLength(fields)), ' ');
  r[0] = static_cast<uint8_t>(flag);
  for (const auto& [name, text] : values) {
    for (const auto& f : fields) {
      // A name that matches no field writes nothing and raises no error.
      if (f.name != name) continue;
      // Text wider than the field loses its tail, so the copy below stays inside the field.
      std::string t = text.substr(0, static_cast<size_t>(f.width));
      size_t pad = static_cast<size_t>(f.width) - t.size();
      // "1.50" in QTY has a pad of 6 - 4 = 2 and starts at 11 + 2 = 13; "bob" in NAME starts at 1.
      size_t at = static_cast<size_t>(f.offset) + ((f.type == 'N' || f.type == 'F') ? pad : 0);
      for (size_t i = 0; i < t.size(); ++i) r[at + i] = static_cast<uint8_t>(t[i]);
    }
  }
  return r;
}

// A general table: every field type once.
inline std::vector<xb::ExprField> sampleFields() {
  return layout({{"NAME", 'C', 10, 0, 0},
                 {"QTY", 'N', 6, 2, 0},
                 {"FLT", 'F', 8, 3, 0},
                 {"OK", 'L', 1, 0, 0},
                 {"BORN", 'D', 8, 0, 0},
                 {"NOTES", 'M', 10, 0, 0},
                 {"COUNT", 'N', 4, 0, 0}});
}

// The dictionary tables.
inline std::vector<xb::ExprField> sqltableFields() {
  return layout({{"TABLE", 'C', 30, 0, 0},
                 {"FILENAME", 'C', 254, 0, 0},
                 {"MDXFILE", 'C', 254, 0, 0},
                 {"CREATOR", 'C', 8, 0, 0},
                 {"COLCOUNT", 'N', 3, 0, 0}});
}
inline std::vector<xb::ExprField> sqlcolmnFields() {
  // TABLE lies before CREATOR in the row while the tags join CREATOR first, so their keys are not
  // one run of row bytes.
  return layout({{"TABLE", 'C', 30, 0, 0},
                 {"COLUMN", 'C', 10, 0, 0},
                 {"CREATOR", 'C', 8, 0, 0},
                 {"TYPE", 'C', 15, 0, 0},
                 {"WIDTH", 'N', 3, 0, 0},
                 {"DECIMALS", 'N', 2, 0, 0},
                 {"POSITION", 'N', 4, 0, 0},
                 {"NULLSOK", 'L', 1, 0, 0}});
}
inline std::vector<xb::ExprField> sqlindexFields() {
  // EXPR is 220 wide, the longest expression that compile accepts.
  return layout({{"OWNER", 'C', 8, 0, 0},
                 {"NAME", 'C', 30, 0, 0},
                 {"FILENAME", 'C', 254, 0, 0},
                 {"TABLEOWNER", 'C', 8, 0, 0},
                 {"TABLE", 'C', 30, 0, 0},
                 {"ASC", 'C', 1, 0, 0},
                 {"UNIQUE", 'C', 1, 0, 0},
                 {"EXPR", 'C', 220, 0, 0}});
}

}  // namespace xbtest
