// DBF data file header: parsing with every consistency check, and writing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "xbase/xbase.h"

namespace xb::detail {

struct DbfField {
  std::string name;
  char type = 'C';
  int width = 0;
  int decimals = 0;
  int offset = 0;       // in the record; the deletion flag is byte 0
  bool system = false;  // a Visual FoxPro system field (_NullFlags): in the row, no user column
};

struct DbfHeader {
  uint8_t version = 0x03;
  uint32_t recordCount = 0;
  uint32_t headerLength = 0;
  uint32_t recordLength = 0;
  std::vector<DbfField> fields;
};

inline constexpr int kMaxFieldsCreate = 128;  // dBASE III PLUS
inline constexpr uint32_t kMaxRecordCreate = 4000;

// Parses the header of a data file of `fileSize` bytes; `bytes` holds at
// least min(fileSize, 65535 + 1) leading bytes.  Reads what other programs
// write as well as what dBASE III PLUS creates: any
// number of fields, names as stored (repeats included), widths and
// decimals as stored.  Returns kOk or kErrDamaged with *why set to what the
// file is or what is wrong with it.
int parseDbfHeader(const uint8_t* bytes, size_t available, int64_t fileSize, DbfHeader& out, std::string* why);

// Legal field name: a letter, then letters, digits and '_', at most 10.
bool legalFieldName(const std::string& name);
// Checks a field definition for a new table; fills out.
int checkFieldDef(const FieldDef& def, DbfField& out, std::string* why);

// The header bytes (32 + 32n + 1) for the given fields and count, dated today.
std::vector<uint8_t> buildDbfHeader(const DbfHeader& h);
// Stores today's date into header bytes 1..3.
void stampDate(uint8_t* header);

}  // namespace xb::detail
