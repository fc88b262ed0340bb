#include "xbase/dbf.h"

#include <chrono>

#include "xbase/bytes.h"
#include "xbase/damage.h"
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

constexpr size_t kFileHeaderBytes = 32;
constexpr size_t kDescriptorBytes = 32;
constexpr uint8_t kEndMark = 0x0D;
constexpr uint8_t kSystemFieldFlag = 0x01;  // Visual FoxPro: a field of its own, such as _NullFlags

// What the version byte says of the layout.  Files of the dBASE III, IV and
// V family and of FoxPro share 32-byte field descriptors; Visual FoxPro
// adds a block after the end mark (counted in the header length) and flags
// in the descriptors; level 7 describes fields in 48 bytes.
enum class Layout { Descriptors32, VisualFoxPro, Level2, Level7, Unknown };

Layout layoutOf(uint8_t version) {
  switch (version) {
    case 0x30:
    case 0x31:
    case 0x32:
      return Layout::VisualFoxPro;
    case 0x8E:  // dBASE IV, SQL table
    case 0xFB:  // FoxBASE
      return Layout::Descriptors32;
    case 0x02:  // dBASE II: another header altogether
      return Layout::Level2;
    default:
      break;
  }
  switch (version & 0x07) {
    case 3:  // dBASE III PLUS, dBASE IV and FoxPro kinds: 0x03 0x83 0x8B 0x43 0x63 0xCB 0xF5 ...
    case 5:  // dBASE V
      return Layout::Descriptors32;
    case 4:  // 0x04, 0x8C
      return Layout::Level7;
    default:
      return Layout::Unknown;
  }
}

int refuseVersion(uint8_t version, Layout layout, std::string* why) {
  if (layout == Layout::Level2)
    return damaged(why,
                   "a dBASE II table (version byte 0x02), whose header is laid out otherwise: save it as "
                   "dBASE III or dBASE IV");
  if (layout == Layout::Level7)
    return damaged(why, "a dBASE level 7 table (version byte " + hexByte(version) +
                            ", 48-byte field descriptors), which is not read here: save it as dBASE III or dBASE IV");
  return damaged(why, "unknown version byte " + hexByte(version) + ": not a dBASE data file");
}

// How many field descriptors the header holds: they run from offset 32 up
// to the end mark.  Where a copy in text mode turned the mark into 0x0A,
// no mark is found, and a header length that leaves room for exactly a
// whole number of descriptors and the mark still says how many there are.
int countDescriptors(const uint8_t* b, uint32_t headerLength, size_t& count, std::string* why) {
  for (size_t pos = kFileHeaderBytes; pos < headerLength; pos += kDescriptorBytes) {
    if (b[pos] == kEndMark) {
      count = (pos - kFileHeaderBytes) / kDescriptorBytes;
      return kOk;
    }
  }
  const size_t fixed = kFileHeaderBytes + 1;
  if (headerLength >= fixed && (headerLength - fixed) % kDescriptorBytes == 0) {
    count = (headerLength - fixed) / kDescriptorBytes;
    return kOk;
  }
  return damaged(
      why, "no end mark (0x0D) after the field descriptors within the header length " + std::to_string(headerLength));
}

// One descriptor, read as its writer meant it: any name up to the first
// NUL, any printable type letter, the width as stored (character fields
// keep a high byte in the decimals byte), the decimals byte as stored for
// other types.  Only what would make the row unreadable is refused.
int parseDescriptor(const uint8_t* d, size_t index, Layout layout, DbfField& f, std::string* why) {
  for (int i = 0; i < 11 && d[i]; ++i) f.name += static_cast<char>(d[i]);
  const std::string number = "field " + std::to_string(index + 1);
  if (f.name.empty()) return damaged(why, number + " has no name");
  const std::string field = number + " (" + quoted(f.name) + ")";
  f.type = static_cast<char>(d[11]);
  if (d[11] < 0x21 || d[11] > 0x7E) return damaged(why, field + " has the illegal type " + hexByte(d[11]));
  if (f.type == 'C') {
    f.width = d[16] + 256 * d[17];
    f.decimals = 0;
  } else {
    f.width = d[16];
    f.decimals = d[17];
  }
  if (f.width < 1) return damaged(why, field + " of type " + std::string(1, f.type) + " has the width 0");
  f.system = layout == Layout::VisualFoxPro && (d[18] & kSystemFieldFlag) != 0;
  return kOk;
}

}  // namespace

bool legalFieldName(const std::string& name) {
  if (name.empty() || name.size() > 10 || !isLetter(name[0])) return false;
  for (char c : name)
    if (!isLetter(c) && !isDigit(c) && c != '_') return false;
  return true;
}

int parseDbfHeader(const uint8_t* b, size_t available, int64_t fileSize, DbfHeader& out, std::string* why) {
  out = DbfHeader{};
  if (fileSize < static_cast<int64_t>(kFileHeaderBytes) || available < kFileHeaderBytes)
    return damaged(why, "file shorter than the header");
  out.version = b[0];
  const Layout layout = layoutOf(out.version);
  if (layout != Layout::Descriptors32 && layout != Layout::VisualFoxPro) return refuseVersion(out.version, layout, why);
  out.recordCount = get32(b + 4);
  out.headerLength = get16(b + 8);
  out.recordLength = get16(b + 10);
  if (out.headerLength > fileSize) return damaged(why, "header length beyond the file");
  if (out.headerLength > available) return damaged(why, "header not read");
  size_t count = 0;
  if (int rc = countDescriptors(b, out.headerLength, count, why); rc != kOk) return rc;
  out.fields.reserve(count);
  int offset = 1;
  for (size_t i = 0; i < count; ++i) {
    DbfField f;
    if (int rc = parseDescriptor(b + kFileHeaderBytes + kDescriptorBytes * i, i, layout, f, why); rc != kOk) return rc;
    f.offset = offset;
    offset += f.width;
    out.fields.push_back(std::move(f));
  }
  if (out.recordLength != static_cast<uint32_t>(offset))
    return damaged(why, "record length " + std::to_string(out.recordLength) + " differs from the fields' " +
                            std::to_string(offset));
  if (out.headerLength < kFileHeaderBytes + kDescriptorBytes * count + 1)
    return damaged(why, "header length too small");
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
