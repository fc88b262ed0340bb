/*
 * Supplies the table layouts, row builders and checks that engine tests share. The constant arrays
 * describe a column table and a small table; the append helpers fill one row of a table by field
 * name, so that table must have the matching layout. The soundness helpers run the engine's
 * checker over the tags of an open table or over index files on disk, and the byte helpers let a
 * test read a file, alter numbers in it and write it back.
 */
#include "tests/xbase/xbase_util.h"

#include "platform/platform.h"

namespace xbt {

// A file that cannot be opened and an empty file both give an empty vector, so a caller cannot
// tell them apart.
std::vector<uint8_t> readFile(const std::string& path) {
  std::vector<uint8_t> b;
  plat::Stream* s = plat::open(path.c_str(), "rb");
  if (!s) return b;
  int64_t n = plat::length(s);
  if (n > 0) {
    b.resize(static_cast<size_t>(n));
    // The second resize cuts the buffer to the count that read returned, so a short read leaves no
    // zero bytes at the end.
    b.resize(plat::read(s, b.data(), b.size()));
  }
  plat::close(s);
  return b;
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  plat::Stream* s = plat::open(path.c_str(), "wb");
  // A fatal assertion returns from this helper only; the calling test goes on unless it checks for
  // the failure itself.
  ASSERT_NE(s, nullptr) << path;
  // An empty vector may have no buffer at all: nothing to hand to write().
  if (!bytes.empty()) {
    ASSERT_EQ(plat::write(s, bytes.data(), bytes.size()), bytes.size());
  }
  plat::close(s);
}

// Stores the low 16 bits of v, low byte first: 0x1234 becomes 34 12. Higher bits are dropped. The
// vector must already reach past at + 1, as indexing does not grow it.
void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t get32(const std::vector<uint8_t>& b, size_t at) {
  // The top byte is widened to unsigned before the shift, because a value of 0x80 or more moved up
  // 24 bits would not fit a signed int.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

const xb::FieldDef kColumnFields[] = {{"TABLE", 'C', 30, 0},   {"COLUMN", 'C', 10, 0}, {"CREATOR", 'C', 8, 0},
                                      {"TYPE", 'C', 15, 0},    {"WIDTH", 'N', 3, 0},   {"DECIMALS", 'N', 2, 0},
                                      {"POSITION", 'N', 4, 0}, {"NULLSOK", 'L', 1, 0}, {nullptr, 0, 0, 0}};
// STR pads the position on the left, so 2 sorts before 10 within a table. A row of nulls ends the
// array in place of a count.
const xb::TagDef kColumnTags[] = {{"CTABLE", "TABLE", ".NOT. DELETED()", 0, 0},
                                  {"CCOLUMN", "COLUMN", ".NOT. DELETED()", 0, 0},
                                  {"CCRTB", "CREATOR+TABLE", ".NOT. DELETED()", 0, 0},
                                  {"CRTBCL", "CREATOR+TABLE+COLUMN", ".NOT. DELETED()", 0, 0},
                                  {"CRTBPS", "CREATOR+TABLE+STR(POSITION)", ".NOT. DELETED()", 0, 0},
                                  {nullptr, nullptr, nullptr, 0, 0}};

const xb::FieldDef kSmallFields[] = {
    {"NAME", 'C', 10, 0}, {"QTY", 'N', 6, 2}, {"OK", 'L', 1, 0}, {"BORN", 'D', 8, 0}, {nullptr, 0, 0, 0}};
const xb::TagDef kSmallTags[] = {{"BYNAME", "NAME", nullptr, 0, 0},
                                 {"BYQTY", "QTY", nullptr, 0, 0},
                                 {"BYBORN", "BORN", nullptr, 0, 0},
                                 {nullptr, nullptr, nullptr, 0, 0}};

void appendColumn(xb::Table& t, const std::string& table, const std::string& column, int position) {
  t.startNewRow();
  ASSERT_EQ(t.findField("TABLE")->assignText(table), 0);
  ASSERT_EQ(t.findField("COLUMN")->assignText(column), 0);
  ASSERT_EQ(t.findField("CREATOR")->assignText("PUBLIC"), 0);
  ASSERT_EQ(t.findField("TYPE")->assignText("C"), 0);
  ASSERT_EQ(t.findField("WIDTH")->assignNumber(10), 0);
  ASSERT_EQ(t.findField("DECIMALS")->assignNumber(0), 0);
  ASSERT_EQ(t.findField("POSITION")->assignNumber(position), 0);
  ASSERT_EQ(t.findField("NULLSOK")->assignText("T"), 0);
  ASSERT_EQ(t.append(), 0);
}

void appendSmall(xb::Table& t, const std::string& name, double qty, bool ok, const std::string& born) {
  t.startNewRow();
  ASSERT_EQ(t.findField("NAME")->assignText(name), 0);
  ASSERT_EQ(t.findField("QTY")->assignDouble(qty), 0);
  ASSERT_EQ(t.findField("OK")->assignText(ok ? "T" : "F"), 0);
  ASSERT_EQ(t.findField("BORN")->assignText(born), 0);
  ASSERT_EQ(t.append(), 0);
}

::testing::AssertionResult allTagsSound(xb::Table& t) {
  // Tags are numbered from 1, so the last one is tagCount() itself. The first tag that fails ends
  // the loop and names itself in the message.
  for (int i = 1; i <= t.tagCount(); ++i) {
    xb::CheckResult r = xb::checkTag(*t.tag(i));
    if (!r.ok) return ::testing::AssertionFailure() << t.tag(i)->name() << ": " << r.message;
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult filesSound(const std::string& dbf, const std::vector<std::string>& ndx) {
  for (const std::string& n : ndx) {
    xb::CheckResult r = xb::checkIndexFile(dbf.c_str(), n.c_str());
    if (!r.ok) return ::testing::AssertionFailure() << n << ": " << r.message;
  }
  return ::testing::AssertionSuccess();
}

std::string numbered(const char* prefix, long n) {
  std::string s = prefix;
  s += std::to_string(n);
  return s;
}

std::vector<uint32_t> walk(xb::Table& t) {
  std::vector<uint32_t> out;
  // A nonzero result from top or skip also ends the walk, so an engine error shows up as a shorter
  // list, not as a failure here.
  for (int rc = t.top(); rc == 0 && !t.eof(); rc = t.skip(1)) out.push_back(t.recordNumber());
  return out;
}

}  // namespace xbt
