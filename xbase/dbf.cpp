/*
 * Turns the leading bytes of a data file into a checked field layout, and a layout back into
 * header bytes. Parsing walks the 32-byte descriptors up to the terminator, adding up field
 * offsets, then holds the sum against the stored record length and the file size. New tables take
 * the other way: each definition is normalised and checked under tighter limits than parsing
 * applies, and the finished list is serialised with today's date. No state is kept between calls;
 * failures come back as a code with an optional text.
 */
#include "xbase/dbf.h"

#include <chrono>
#include <set>

#include "xbase/bytes.h"
#include "xbase/files.h"

namespace xb::detail {

namespace {

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string hexByte(uint8_t b) {
  static const char kDigits[] = "0123456789ABCDEF";
  return std::string("0x") + kDigits[b >> 4] + kDigits[b & 0x0F];
}

// A name as read, between quotes, with bytes outside printable ASCII as
// \xNN so that the message stays one plain line.
std::string quoted(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    // Plain char may be signed, which would make bytes from 0x80 up negative in the range test.
    // Byte 0x8E comes out as \x8E.
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F) out += c;
    else out += "\\x" + hexByte(u).substr(2);
  }
  return out + "\"";
}

int damaged(std::string* why, const std::string& text) {
  if (why) *why = text;
  return kErrDamaged;
}

// Versions read: dBASE III (with or without memo), dBASE IV, FoxPro.
bool knownVersion(uint8_t v) {
  // The low three bits carry the level, so 0x83 counts as 3. 0x30 to 0x32 have low bits 0 to 2 and
  // must be listed by value.
  int level = v & 0x07;
  return level == 3 || level == 4 || level == 5 || v == 0x30 || v == 0x31 || v == 0x32 || v == 0xF5 || v == 0xFB;
}

}  // namespace

bool legalFieldName(const std::string& name) {
  if (name.empty() || name.size() > 10 || !isLetter(name[0])) return false;
  for (char c : name)
    if (!isLetter(c) && !isDigit(c) && c != '_') return false;
  return true;
}

int parseDbfHeader(const uint8_t* b, size_t available, int64_t fileSize, DbfHeader& out, std::string* why) {
  // Reset first, then filled as parsing proceeds, so after a failure it may hold a partial layout
  // that must not be used.
  out = DbfHeader{};
  if (fileSize < 32 || available < 32) return damaged(why, "file shorter than the header");
  out.version = b[0];
  if (!knownVersion(out.version)) return damaged(why, "unknown version byte " + hexByte(out.version));
  out.recordCount = get32(b + 4);
  out.headerLength = get16(b + 8);
  out.recordLength = get16(b + 10);
  if (out.headerLength > fileSize) return damaged(why, "header length beyond the file");
  // From here on, a position below headerLength is also inside the buffer, which the loop relies
  // on when it reads descriptors.
  if (out.headerLength > available) return damaged(why, "header not read");
  std::set<std::string> names;
  int offset = 1;
  size_t pos = 32;
  for (;;) {
    if (pos >= out.headerLength) return damaged(why, "no terminator within the header");
    if (b[pos] == 0x0D) break;
    // The extra byte keeps room for the terminator: one field needs 32 + 32 + 1 = 65 bytes, and a
    // 64-byte header is refused.
    if (pos + 32 + 1 > out.headerLength) return damaged(why, "field descriptor past the header");
    if (out.fields.size() >= static_cast<size_t>(kMaxFieldsRead)) return damaged(why, "too many fields");
    const uint8_t* d = b + pos;
    DbfField f;
    // A name filling all 11 bytes without a zero is read whole and then refused as longer than 10.
    for (int i = 0; i < 11 && d[i]; ++i) f.name += static_cast<char>(d[i]);
    const std::string number = "field " + std::to_string(out.fields.size() + 1);
    if (!legalFieldName(f.name))
      return damaged(why, number + " has the illegal name " + quoted(f.name) +
                              " (a letter, then letters, digits or _, 10 at most)");
    // Names are compared in upper case, so "Name" and "NAME" collide.
    if (!names.insert(upper(f.name)).second)
      return damaged(why, number + " has the name of an earlier field, " + f.name);
    const std::string field = number + " (" + f.name + ")";
    f.type = static_cast<char>(d[11]);
    if (f.type < 0x21 || f.type > 0x7E) return damaged(why, field + " has the illegal type " + hexByte(d[11]));
    if (f.type == 'C') {
      // Wide character fields keep the high byte of the width in the decimals byte.
      f.width = d[16] + 256 * d[17];
      f.decimals = 0;
    } else {
      f.width = d[16];
      // dBASE III PLUS types other than N have no decimals; later dialects'
      // types keep the byte as stored (a FoxPro currency field has 4).
      f.decimals = (f.type == 'L' || f.type == 'D' || f.type == 'M') ? 0 : d[17];
    }
    bool ok = f.width >= 1;
    if (f.type == 'L') ok = f.width == 1;
    if (f.type == 'D') ok = f.width == 8;
    if (f.type == 'N' || f.type == 'F') ok = f.width >= 1 && f.width <= 20 && f.decimals < f.width;
    if (!ok)
      return damaged(why, field + " of type " + std::string(1, f.type) + " has the illegal width " +
                              std::to_string(f.width) + (f.type == 'N' || f.type == 'F' ? " or decimals" : ""));
    f.offset = offset;
    offset += f.width;
    out.fields.push_back(std::move(f));
    pos += 32;
  }
  if (out.fields.empty()) return damaged(why, "no fields");
  // The offset has become 1 for the deletion flag plus all widths: fields of 10 and 8 bytes need a
  // record length of 19.
  if (out.recordLength != static_cast<uint32_t>(offset)) return damaged(why, "record length differs from the fields");
  if (out.headerLength < 32 + 32 * out.fields.size() + 1) return damaged(why, "header length too small");
  // Computed in 64 bits because record length times count can exceed 32. Bytes after the last
  // record, such as an end mark, are accepted.
  uint64_t end = static_cast<uint64_t>(out.headerLength) +
                 static_cast<uint64_t>(out.recordLength) * static_cast<uint64_t>(out.recordCount);
  if (end > static_cast<uint64_t>(fileSize))
    return damaged(why, "the file ends before its " + std::to_string(out.recordCount) + " records (cut short?)");
  return kOk;
}

int checkFieldDef(const FieldDef& def, DbfField& out, std::string* why) {
  auto bad = [&](const char* text) {
    if (why) *why = text;
    return kErrField;
  };
  if (!def.name) return bad("field without name");
  out.name = upper(def.name);
  if (!legalFieldName(out.name)) return bad("illegal field name");
  // Checked before the cast, which could otherwise turn an out-of-range value into a valid letter.
  if (def.type < 0 || def.type > 127) return bad("illegal field type");
  out.type = static_cast<char>(def.type);
  if (out.type >= 'a' && out.type <= 'z') out.type = static_cast<char>(out.type - 'a' + 'A');
  // Clamping keeps a huge value from turning negative as an int; 100000 still fails every limit
  // below.
  out.width = static_cast<int>(std::min<uint32_t>(def.width, 100000));
  out.decimals = static_cast<int>(std::min<uint32_t>(def.decimals, 100000));
  switch (out.type) {
    case 'C':
      if (out.width < 1 || out.width > 254 || out.decimals != 0) return bad("illegal character field");
      break;
    case 'N':
    case 'F':
      // Decimals need room for the point and one digit before it: width 5 allows 3 decimals, as in
      // 1.234.
      if (out.width < 1 || out.width > (out.type == 'N' ? 19 : 20) || out.decimals > 15 ||
          (out.decimals > 0 && out.decimals > out.width - 2))
        return bad("illegal numeric field");
      break;
    case 'L':
      if (out.width != 1 || out.decimals != 0) return bad("illegal logical field");
      break;
    case 'D':
      if (out.width != 8 || out.decimals != 0) return bad("illegal date field");
      break;
    default:
      return bad("field type not supported");
  }
  return kOk;
}

void stampDate(uint8_t* h) {
  using namespace std::chrono;
  // The system clock counts in UTC, so the date can differ from the local one around midnight.
  year_month_day ymd{floor<days>(system_clock::now())};
  int y = static_cast<int>(ymd.year());
  // The year is one byte counted from 1900: 2024 is stored as 124, and years outside 1900 to 2155
  // are clamped.
  h[1] = static_cast<uint8_t>(std::min(std::max(y - 1900, 0), 255));
  h[2] = static_cast<uint8_t>(static_cast<unsigned>(ymd.month()));
  h[3] = static_cast<uint8_t>(static_cast<unsigned>(ymd.day()));
}

std::vector<uint8_t> buildDbfHeader(const DbfHeader& h) {
  size_t n = h.fields.size();
  // Zero-filled, so short names are padded and bytes not set below are 0.
  std::vector<uint8_t> b(32 + 32 * n + 1, 0);
  b[0] = h.version;
  stampDate(b.data());
  put32(&b[4], h.recordCount);
  // The header length comes from the buffer built here, not from h.headerLength; the record length
  // is taken from the caller as it is.
  put16(&b[8], static_cast<uint32_t>(b.size()));
  put16(&b[10], h.recordLength);
  for (size_t i = 0; i < n; ++i) {
    const DbfField& f = h.fields[i];
    uint8_t* d = &b[32 + 32 * i];
    // Stopping at 10 leaves the eleventh name byte zero, which ends the name for the parser.
    for (size_t k = 0; k < f.name.size() && k < 10; ++k) d[k] = static_cast<uint8_t>(f.name[k]);
    d[11] = static_cast<uint8_t>(f.type);
    put32(d + 12, static_cast<uint32_t>(f.offset));
    d[16] = static_cast<uint8_t>(f.width & 0xFF);
    // Mirrors the parser's split of character widths: 300 is stored as 44 in byte 16 and 1 in byte
    // 17.
    d[17] = static_cast<uint8_t>(f.type == 'C' ? (f.width >> 8) : f.decimals);
  }
  b[32 + 32 * n] = 0x0D;
  return b;
}

}  // namespace xb::detail
