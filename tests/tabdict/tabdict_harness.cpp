/*
 * Runs the built programs on scratch dictionaries and edits the data files behind them as raw
 * bytes. The row edits share one route: read the whole file, take the header's lengths and count
 * through layoutOf, refuse a row outside 1 to the count, then work out the row's offset and write
 * the file back. None of them updates an index, so an index on an edited field keeps its old key.
 */
#include "tabdict_harness.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tabdicttest {

namespace {

// Going through uint8_t keeps a byte above 0x7F from being sign-extended: bytes 41 01 give 0x0141,
// 321. The caller makes sure that at + 1 is inside the string.
uint32_t get16(const std::string& b, size_t at) {
  return static_cast<uint8_t>(b[at]) | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8;
}

// Overwrites four bytes in place, low byte first, so they must already exist: 258 becomes 02 01 00
// 00.
void put32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

constexpr size_t kCountOffset = 4, kHeaderLengthOffset = 8, kRecordLengthOffset = 10;

}  // namespace

std::string tabdictPath() {
#ifdef _WIN32
  return tooltest::joinPath(tooltest::binDir(), "tabdict.exe");
#else
  return tooltest::joinPath(tooltest::binDir(), "tabdict");
#endif
}

RunResult runTabdict(const std::string& dir, const std::vector<std::string>& args, const tooltest::Env& env) {
  return tooltest::run(tabdictPath(), dir, args, env);
}

// A failed command is recorded but doesn't stop the caller. The message reads args[0], so args
// must not be empty.
void tabcatlg(const std::string& dir, const std::vector<std::string>& args, const tooltest::Env& env) {
  const RunResult r = tooltest::runTool(dir, args, env);
  EXPECT_EQ(r.status, 0) << args[0] << ": " << r.out;
}

void makeSampleDictionary(const std::string& dir) {
  tooltest::writePartsTable(tooltest::joinPath(dir, "parts.dbf"), tooltest::joinPath(dir, "parts.ndx"));
  tooltest::writeDbf(tooltest::joinPath(dir, "bins.dbf"), {{"BIN", 'C', 4, 0}, {"PLACED", 'D', 8, 0}},
                     {{"A1", "20240101"}});
  // The order fixes the row numbers tests rely on: PARTS is table row 1 with column rows 1 to 4,
  // BINS is table row 2 with column rows 5 and 6.
  tabcatlg(dir, {"-INIT"});
  tabcatlg(dir, {"-TA", "parts.dbf", "parts"});
  tabcatlg(dir, {"-IA", "parts.ndx", "parts"});
  tabcatlg(dir, {"-TA", "bins.dbf", "bins"});
}

DbfLayout layoutOf(const std::string& b) {
  DbfLayout l;
  // Too short for a header: the count stays 0, so the row edits refuse every row.
  if (b.size() < 32) return l;
  l.records = get16(b, kCountOffset) | static_cast<size_t>(get16(b, kCountOffset + 2)) << 16;
  l.headerLength = get16(b, kHeaderLengthOffset);
  l.recordLength = get16(b, kRecordLengthOffset);
  return l;
}

bool patchFile(const std::string& path, size_t offset, const std::string& bytes) {
  std::string b = tooltest::readFile(path);
  // An edit may end exactly at the last byte but never lengthens the file.
  if (b.size() < offset + bytes.size()) return false;
  b.replace(offset, bytes.size(), bytes);
  return tooltest::writeFile(path, b);
}

bool duplicateRow(const std::string& dbfPath, size_t row) {
  std::string b = tooltest::readFile(dbfPath);
  const DbfLayout l = layoutOf(b);
  if (row < 1 || row > l.records) return false;
  // With a header of 161 bytes and rows of 43, row 2 starts at 161 + 43 = 204.
  const std::string copy = b.substr(l.headerLength + (row - 1) * l.recordLength, l.recordLength);
  // Cuts off the end mark and anything else after the last row, so the copy follows that row
  // directly.
  b.resize(l.headerLength + l.records * l.recordLength);
  b += copy;
  b += '\x1A';
  put32(b, kCountOffset, static_cast<uint32_t>(l.records + 1));
  return tooltest::writeFile(dbfPath, b);
}

namespace {

constexpr size_t kDescriptorsOffset = 32, kDescriptorSize = 32, kNameBytes = 11, kLengthOffset = 16;

// Offset and width of a field in a row, from the header's descriptors.
bool fieldPlace(const std::string& b, const std::string& field, size_t* offset, size_t* width) {
  const DbfLayout l = layoutOf(b);
  size_t at = 1;  // the deletion flag
  for (size_t d = kDescriptorsOffset; d + kDescriptorSize <= l.headerLength && b[d] != '\x0D'; d += kDescriptorSize) {
    // c_str() ends the name at its first NUL, so the padding doesn't spoil the comparison.
    const std::string name = b.substr(d, kNameBytes).c_str();
    const size_t w = static_cast<uint8_t>(b[d + kLengthOffset]);
    if (name == field) {
      *offset = at;
      *width = w;
      return true;
    }
    // Widths add up to the next field's offset: after C8 and C20, QTY is at 1 + 8 + 20 = 29.
    at += w;
  }
  return false;
}

}  // namespace

bool setField(const std::string& dbfPath, size_t row, const std::string& field, const std::string& value) {
  const std::string b = tooltest::readFile(dbfPath);
  const DbfLayout l = layoutOf(b);
  size_t offset = 0, width = 0;
  if (row < 1 || row > l.records || !fieldPlace(b, field, &offset, &width) || value.size() > width) return false;
  // Padding to the full width leaves nothing of a longer old value behind.
  return patchFile(dbfPath, l.headerLength + (row - 1) * l.recordLength + offset,
                   value + std::string(width - value.size(), ' '));
}

bool setFlag(const std::string& dbfPath, size_t row, char flag) {
  const DbfLayout l = layoutOf(tooltest::readFile(dbfPath));
  if (row < 1 || row > l.records) return false;
  // The flag is the row's first byte, so no field offset is added.
  return patchFile(dbfPath, l.headerLength + (row - 1) * l.recordLength, std::string(1, flag));
}

bool writeGroupFile(const std::string& path, const std::vector<std::string>& names) {
  std::string b(4, '\0');
  put32(b, 0, static_cast<uint32_t>(names.size()));
  // Each name follows its own four-byte length without a terminator: a lone OWNTB makes 4 + 4 + 5
  // = 13 bytes.
  for (const std::string& n : names) {
    std::string len(4, '\0');
    put32(len, 0, static_cast<uint32_t>(n.size()));
    b += len + n;
  }
  return tooltest::writeFile(path, b);
}

}  // namespace tabdicttest
