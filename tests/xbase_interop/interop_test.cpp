// Our DBF/NDX files against independent readers (index_dump, dbf_dump,
// python3-dbf, dbfread, checkndx), and files written by python3-dbf and
// libxbase64 read by our engine.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "tests/xbase_interop/interop_util.h"
#include "xbase/xbase.h"

namespace {

using xbi::lines;
using xbi::run;

// The two macros below come from the build: kFix is a library preloaded into checkndx and the
// libxbase64 helper, and kMkndx is that helper's path, which may be empty.
const std::string kPython = "/usr/bin/python3";
const std::string kOracle = std::string(TCL_SOURCE_DIR) + "/tests/xbase_interop/oracle.py";
const std::string kFix = XBI_FIX;
const std::string kMkndx = XBI_MKNDX;

// Quotes one shell word so that the parentheses, plus signs and commas of a key expression reach
// the tool unchanged. Nothing is escaped, so s must not contain a single quote.
std::string q(const std::string& s) { return "'" + s + "'"; }
// Error output is merged into the result, so a Python traceback shows up in the comparison as
// wrong text instead of vanishing.
std::string oracle(const std::string& args) { return run(kPython + " " + kOracle + " " + args + " 2>&1"); }

// ---- table model -------------------------------------------------------------------
struct Col {
  const char* name;
  char type;
  int width;
  int decimals;
};
// The name also becomes the index file name, NAME.NDX, so tags of tables built in one directory
// need different names.
struct TagSpec {
  const char* name;
  const char* expr;
};
using Row = std::vector<std::string>;  // field texts; N/F as decimal text, "" = blank

// DBF pads character fields with spaces on the right, and readers differ in whether they strip
// them. Only spaces are removed, not tabs or zero bytes.
std::string rstrip(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Fifteen significant digits without trailing zeros, so "-62.50" in a row and the double read back
// both become "-62.5".
std::string perlNumber(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

// The line every reader should give for a live row.
std::string canonical(const std::vector<Col>& cols, const Row& r) {
  // Fields are joined in column order by "|". The row must have at least as many entries as there
  // are columns.
  std::string line;
  for (size_t i = 0; i < cols.size(); ++i) {
    if (i) line += "|";
    const std::string& v = r[i];
    switch (cols[i].type) {
      case 'C':
        // The text is cut to the column width first, since the file cannot hold more, and only
        // then stripped.
        line += rstrip(v.substr(0, static_cast<size_t>(cols[i].width)));
        break;
      case 'N':
      case 'F':
        // A blank number stays empty rather than turning into 0: a row with "0.00" gives "0", a
        // row with "" gives nothing.
        line += v.empty() ? "" : perlNumber(std::stod(v));
        break;
      default:
        line += v;
        break;
    }
  }
  return line;
}

// The same line built from what our engine reads.
std::string canonical(xb::Table& t) {
  std::string line;
  // The engine counts fields from 1.
  for (int i = 1; i <= t.fieldCount(); ++i) {
    xb::Field* f = t.field(i);
    if (i > 1) line += "|";
    std::string text = f->text();
    // Blankness is judged on the stored text, because value() alone would not tell an empty number
    // from a zero.
    bool blank = rstrip(text).empty();
    switch (f->type()) {
      case 'C':
        line += rstrip(text);
        break;
      case 'N':
      case 'F':
        line += blank ? "" : perlNumber(f->value());
        break;
      case 'L': {
        char c = text.empty() ? ' ' : text[0];
        // strchr also finds the terminating zero of its string, so the extra test on c keeps a
        // zero byte from counting as true. Y and y give "T", N and n give "F", and a space or any
        // other character gives an empty text.
        line += std::strchr("TtYy", c) && c ? "T" : std::strchr("FfNn", c) && c ? "F" : "";
        break;
      }
      default:
        line += blank ? "" : text;
        break;
    }
  }
  return line;
}

std::vector<xb::FieldDef> fieldDefs(const std::vector<Col>& cols) {
  std::vector<xb::FieldDef> d;
  for (const Col& c : cols)
    d.push_back({c.name, c.type, static_cast<uint32_t>(c.width), static_cast<uint32_t>(c.decimals)});
  // createTable receives a bare pointer without a count, so an entry with a null name ends the
  // list. The tag list below ends the same way.
  d.push_back({nullptr, 0, 0, 0});
  return d;
}

std::vector<xb::TagDef> tagDefs(const std::vector<TagSpec>& tags) {
  std::vector<xb::TagDef> d;
  // Every tag carries this condition, but build deletes rows only after appending them, and the
  // tests expect those keys to stay until the pack.
  for (const TagSpec& t : tags) d.push_back({t.name, t.expr, ".NOT. DELETED()", 0, 0});
  d.push_back({nullptr, nullptr, nullptr, 0, 0});
  return d;
}

// Reads two bytes, low byte first: 0x10 0x02 gives 528. There is no bounds check, so callers
// assert the size of the buffer beforehand.
uint16_t le16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

// Shared steps of the tests: build writes a table with our engine, verify holds it against the
// outside tools, and pack removes the deleted rows so that verify can run again. GoogleTest makes
// a new object for each test, so the directory and the checkndx counter start afresh.
class xbaseinterop : public ::testing::Test {
 protected:
  // A machine without the tools skips the tests instead of failing them. GTEST_SKIP returns from
  // SetUp, and GoogleTest then does not run the test body.
  void SetUp() override {
    for (const char* tool : {"/usr/bin/index_dump", "/usr/bin/dbf_dump", "/usr/bin/checkndx", "/usr/bin/python3"})
      if (!plat::exists(tool)) GTEST_SKIP() << "missing " << tool;
    if (!xbi::commandWorks(kPython + " -c 'import dbf, dbfread'")) GTEST_SKIP() << "missing python3-dbf/dbfread";
    if (!plat::exists(kFix.c_str())) GTEST_SKIP() << "missing " << kFix;
  }

  // Creates a table, appends `rows`, marks every `deleteEvery`-th row deleted.
  void build(const std::string& path, const std::vector<Col>& cols, const std::vector<TagSpec>& tags,
             const std::vector<Row>& rows, int deleteEvery) {
    xb::CODE4 cb;
    auto fd = fieldDefs(cols);
    auto td = tagDefs(tags);
    xb::Table* t = cb.createTable(path.c_str(), fd.data(), td.data());
    ASSERT_TRUE(t) << cb.errorText();
    for (const Row& r : rows) {
      t->startNewRow();
      for (size_t i = 0; i < cols.size(); ++i) {
        // An empty text leaves the field as startNewRow made it, which is how blank numbers, dates
        // and logicals get into the file.
        if (r[i].empty()) continue;
        xb::Field* f = t->field(static_cast<int>(i) + 1);
        // Numbers go in as doubles, so the engine's own formatting to width and decimals is tested
        // too. The other types are stored as given.
        int rc = (cols[i].type == 'N' || cols[i].type == 'F') ? f->assignDouble(std::stod(r[i])) : f->assignText(r[i]);
        ASSERT_EQ(rc, 0) << cols[i].name << "=" << r[i];
      }
      ASSERT_EQ(t->append(), 0) << cb.errorText();
    }
    // Starts at record 1, so with 7 the records 1, 8, 15 and so on are deleted. liveLines must
    // leave out the same rows, which are indexes 0, 7, 14 there.
    if (deleteEvery > 0)
      for (uint32_t n = 1; n <= t->recordCount(); n += static_cast<uint32_t>(deleteEvery)) {
        ASSERT_EQ(t->go(n), 0);
        ASSERT_EQ(t->deleteRow(), 0);
      }
    // Closed before returning, because the outside tools open the files by path afterwards.
    ASSERT_EQ(cb.closeAll(), 0) << cb.errorText();
  }

  // Every index lists exactly the keys the oracle computes from the data file;
  // checkndx agrees where it can read the layout; every reader returns the live rows.
  // `total`: rows in the file, deleted ones included (checkndx counts them all).
  void verify(const std::string& dbf, const std::string& dir, const std::vector<Col>& cols,
              const std::vector<TagSpec>& tags, const std::vector<std::string>& live, size_t total) {
    for (const TagSpec& tag : tags) {
      std::string ndx = dir + "/" + tag.name + ".NDX";
      SCOPED_TRACE(ndx);
      // Starts as a failure value, so the check below passes only if run stores a zero status.
      int st = -1;
      // The timeout turns a dump that never ends, for example on a page cycle, into a nonzero
      // status.
      std::string dumped = run("timeout 120 index_dump " + ndx + " x", &st);
      EXPECT_EQ(st, 0);
      std::string expected = oracle("keys " + dbf + " " + q(tag.expr));
      // Comparing the counts first gives a short message when keys are missing or extra, before
      // the full texts are compared.
      EXPECT_EQ(lines(dumped).size(), lines(expected).size());
      EXPECT_EQ(dumped, expected);
      xb::CheckResult own = xb::checkIndexFile(dbf.c_str(), ndx.c_str());
      EXPECT_TRUE(own.ok) << own.message;

      // checkndx: character keys of a length divisible by 4 and numeric keys,
      // not date keys (it builds them as text); pages read as 512 bytes only
      // when 16 + maxKeys * entry size fits.
      std::vector<uint8_t> h = xbi::readFile(ndx);
      ASSERT_GE(h.size(), 512u);
      // These are two-byte header fields of the index. The entry size exceeds the key length
      // because an entry also holds a page number and a record number: an 8-byte numeric key makes
      // a 16-byte entry.
      int keyLength = le16(h, 12), maxKeys = le16(h, 14), keyType = le16(h, 16), rec = le16(h, 18);
      bool dateKey = false;
      for (const Col& c : cols)
        if (c.type == 'D' && std::string(tag.expr) == c.name) dateKey = true;
      // Character keys of 30 bytes are skipped here and keys of 48 bytes go on. Everything above
      // this line has already run for the skipped tags.
      if (keyLength % 4 != 0 || dateKey) continue;
      // (checkndx wants the .NDX extension: the copy goes to a subdirectory)
      plat::makeDirectory((dir + "/chk").c_str());
      std::string copy = dir + "/chk/" + tag.name + ".NDX";
      // Lowers the limit in the copy's header to what fits: 496 / 56 gives 8 entries of 56 bytes,
      // since 16 + 8 * 56 = 464. The condition can hold only if rec is above zero, so the division
      // is defined. The original index file is not touched.
      if (16 + maxKeys * rec > 512) {
        int fit = 496 / rec;
        h[14] = static_cast<uint8_t>(fit);
        h[15] = 0;
      }
      ASSERT_TRUE(xbi::writeFile(copy, h));
      std::string out = run("LD_PRELOAD=" + kFix + " timeout 120 checkndx " + dbf + " " + copy + " 2>&1");
      EXPECT_NE(out.find("Ndx integrity check = 0"), std::string::npos)
          << "key type " << keyType << "\n"
          << out.substr(out.size() > 2000 ? out.size() - 2000 : 0);
      // The line break at the end matters: without it a total of 40 would also match 400.
      EXPECT_NE(out.find("Total records checked = " + std::to_string(total) + "\n"), std::string::npos);
      ++checkndxRuns_;
      plat::remove(copy.c_str());
    }
    // the header as the Perl reader sees it
    std::string info = run("dbf_dump --info " + dbf);
    // The count begins at 1 for the deletion flag byte in front of each record. The columns of
    // sqlcolmn add up to 73, so its record length is 74.
    int recordLength = 1;
    for (const Col& c : cols) recordLength += c.width;
    EXPECT_NE(info.find("Version:\t0x03"), std::string::npos) << info;
    EXPECT_NE(info.find("Num of records:\t" + std::to_string(total) + "\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Record length:\t" + std::to_string(recordLength) + "\n"), std::string::npos) << info;
    // The update date is today (local or UTC: a day either side is accepted),
    // compared as numbers: the header's three bytes, and the date the Perl
    // reader prints from them (it writes no leading zeros).
    const std::vector<uint8_t> head = xbi::readFile(dbf);
    ASSERT_GE(head.size(), 4u);
    // Byte 1 of the header holds the year. Values below 80 count from 2000 and the others from
    // 1900, so both 25 and 125 mean 2025.
    const int year = head[1] < 80 ? 2000 + head[1] : 1900 + head[1];
    int shownYear = 0, shownMonth = 0, shownDay = 0;
    const size_t at = info.find("Last change:\t");
    ASSERT_NE(at, std::string::npos) << info;
    ASSERT_EQ(std::sscanf(info.c_str() + at, "Last change:\t%d/%d/%d", &shownYear, &shownMonth, &shownDay), 3) << info;
    EXPECT_EQ(shownYear, year) << info;
    EXPECT_EQ(shownMonth, head[2]) << info;
    EXPECT_EQ(shownDay, head[3]) << info;
    // One match among yesterday, today and tomorrow in UTC is enough, which covers the local time
    // zone and a run across midnight.
    bool dated = false;
    for (int shift = -1; shift <= 1; ++shift) {
      auto day = std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()) +
                                             std::chrono::days{shift}};
      dated = dated || (static_cast<int>(day.year()) == year && static_cast<unsigned>(day.month()) == head[2] &&
                        static_cast<unsigned>(day.day()) == head[3]);
    }
    // The braces turn the bytes into integers; streamed as they are, they would print as
    // characters.
    EXPECT_TRUE(dated) << "header date " << year << "-" << int{head[2]} << "-" << int{head[3]};
    for (size_t i = 0; i < cols.size(); ++i) {
      char line[96];
      // Mirrors the field table of dbf_dump down to the padding: number, tab, then name, type and
      // width left-aligned in 16, 8 and 8 places, then decimals.
      std::snprintf(line, sizeof line, "%zu.\t%-16s%-8c%-8d%d", i + 1, cols[i].name, cols[i].type, cols[i].width,
                    cols[i].decimals);
      EXPECT_NE(info.find(line), std::string::npos) << line << "\n" << info;
    }
    std::string want = xbi::join(live);
    // All three readers must return the same text, without the deleted rows, so one expected
    // string serves for each.
    for (const char* reader : {"dbf", "dbfread", "dbf_dump"}) {
      SCOPED_TRACE(reader);
      EXPECT_EQ(oracle(std::string("read ") + reader + " " + dbf), want);
    }
  }

  // Reopens the table by its base path, as build left it, and packs it. The indexes must follow
  // the new record numbers, which the next verify checks key by key.
  void pack(const std::string& path) {
    xb::CODE4 cb;
    xb::Table* t = cb.openTable(path.c_str());
    ASSERT_TRUE(t) << cb.errorText();
    ASSERT_EQ(t->pack(), 0) << cb.errorText();
    ASSERT_EQ(cb.closeAll(), 0) << cb.errorText();
  }

  xbi::TempDir dir_;
  // Adds up over all verify calls of one test, so a test can prove that checkndx really ran and
  // was not skipped for every tag.
  int checkndxRuns_ = 0;
};

// Index i is record i + 1, so this drops the rows that build deletes for the same deleteEvery.
// Zero or less means no deletions and also avoids a modulo by zero.
std::vector<std::string> liveLines(const std::vector<Col>& cols, const std::vector<Row>& rows, int deleteEvery) {
  std::vector<std::string> out;
  for (size_t i = 0; i < rows.size(); ++i)
    if (deleteEvery <= 0 || i % static_cast<size_t>(deleteEvery) != 0) out.push_back(canonical(cols, rows[i]));
  return out;
}

// ---- the dictionary tables ---------------------------------------------------------
const std::vector<Col> kSqlcolmn = {{"TABLE", 'C', 30, 0},   {"COLUMN", 'C', 10, 0}, {"CREATOR", 'C', 8, 0},
                                    {"TYPE", 'C', 15, 0},    {"WIDTH", 'N', 3, 0},   {"DECIMALS", 'N', 2, 0},
                                    {"POSITION", 'N', 4, 0}, {"NULLSOK", 'L', 1, 0}};
// Key lengths are the sums of the column widths: CTABLE has 30 bytes and is not given to checkndx,
// while CRTBCL has 8 + 30 + 10 = 48 and is.
const std::vector<TagSpec> kSqlcolmnTags = {{"CTABLE", "TABLE"},
                                            {"CCOLUMN", "COLUMN"},
                                            {"CCRTB", "CREATOR+TABLE"},
                                            {"CRTBCL", "CREATOR+TABLE+COLUMN"},
                                            {"CRTBPS", "CREATOR+TABLE+STR(POSITION)"}};
const std::vector<Col> kSqltable = {{"TABLE", 'C', 30, 0},
                                    {"FILENAME", 'C', 254, 0},
                                    {"MDXFILE", 'C', 254, 0},
                                    {"CREATOR", 'C', 8, 0},
                                    {"COLCOUNT", 'N', 3, 0}};
// Of these only CREATOR, with 8 bytes, has a length divisible by 4; the other two have 30 and 38.
const std::vector<TagSpec> kSqltableTags = {{"TABLE", "TABLE"}, {"CREATOR", "CREATOR"}, {"CRTB", "CREATOR+TABLE"}};
const std::vector<Col> kSqlindex = {{"OWNER", 'C', 8, 0},      {"NAME", 'C', 30, 0},  {"FILENAME", 'C', 254, 0},
                                    {"TABLEOWNER", 'C', 8, 0}, {"TABLE", 'C', 30, 0}, {"ASC", 'C', 1, 0},
                                    {"UNIQUE", 'C', 1, 0},     {"EXPR", 'C', 220, 0}};
// OWNTBNM has 8 + 30 + 30 = 68 bytes and goes to checkndx, OWNTB has 38 and does not.
const std::vector<TagSpec> kSqlindexTags = {{"OWNTBNM", "OWNER+TABLE+NAME"}, {"OWNTB", "OWNER+TABLE"}};

std::vector<Row> colmnRows(int n) {
  std::vector<Row> rows;
  for (int i = 0; i < n; ++i) {
    // 97 is prime, so k runs through 0, 37, 74, 14 and on to all 97 values before it repeats. Rows
    // arrive out of key order, and 400 of them produce duplicate keys, yet each run gets the same
    // data.
    int k = (i * 37) % 97;
    rows.push_back({"TAB" + std::to_string(k % 23), "COL" + std::to_string(i % 17), k % 5 ? "PUBLIC" : "ADMIN",
                    k % 2 ? "C" : "N", std::to_string(k % 200), std::to_string(k % 3), std::to_string(1 + (i % 41)),
                    "T"});
  }
  return rows;
}
std::vector<Row> tableRows(int n) {
  std::vector<Row> rows;
  for (int i = 0; i < n; ++i) {
    // Same scheme with the prime 89: the 300 rows repeat each k at least three times. The third
    // field, MDXFILE, stays blank throughout.
    int k = (i * 53) % 89;
    rows.push_back({"TABLE_" + std::to_string(k), "/data/t" + std::to_string(k) + ".dbf", "", k % 4 ? "PUBLIC" : "SYS",
                    std::to_string(k % 120)});
  }
  return rows;
}
std::vector<Row> indexRows(int n) {
  std::vector<Row> rows;
  for (int i = 0; i < n; ++i) {
    // Here k has 61 values for 200 rows, so owner, table and name repeat together and even the
    // longest key has duplicates.
    int k = (i * 29) % 61;
    rows.push_back({k % 3 ? "PUBLIC" : "DBA", "IX" + std::to_string(k), "ix" + std::to_string(k) + ".ndx", "PUBLIC",
                    "TAB" + std::to_string(k % 11), "T", "F", "NAME+STR(QTY," + std::to_string(k % 9 + 1) + ")"});
  }
  return rows;
}

TEST_F(xbaseinterop, DictionaryTables) {
  struct {
    const char* name;
    const std::vector<Col>& cols;
    const std::vector<TagSpec>& tags;
    std::vector<Row> rows;
  } tables[] = {{"sqlcolmn", kSqlcolmn, kSqlcolmnTags, colmnRows(400)},
                {"sqltable", kSqltable, kSqltableTags, tableRows(300)},
                {"sqlindex", kSqlindex, kSqlindexTags, indexRows(200)}};
  for (auto& t : tables) {
    SCOPED_TRACE(t.name);
    std::string base = dir_.file(t.name);
    build(base, t.cols, t.tags, t.rows, 7);
    std::string upperName = t.name;
    // Subtracting 32 turns a lowercase ASCII letter into its capital and would garble anything
    // else, so the names in the list must be all lowercase letters. The engine is expected to
    // write the file under the uppercase name.
    for (auto& c : upperName) c = static_cast<char>(c - 32);
    std::string dbf = dir_.file(upperName + ".DBF");
    ASSERT_TRUE(plat::exists(dbf.c_str()));
    // deleted rows keep their keys until the pack
    auto live = liveLines(t.cols, t.rows, 7);
    verify(dbf, dir_.path(), t.cols, t.tags, live, t.rows.size());
    // After the pack the live rows are the same, but the file's total falls to their number, so
    // the second verify gets live.size().
    pack(base);
    verify(dbf, dir_.path(), t.cols, t.tags, live, live.size());
    EXPECT_GT(checkndxRuns_, 0);
    // The first index must have lost the keys of the deleted rows: of 400 rows in sqlcolmn, 58 are
    // deleted and 342 keys remain.
    EXPECT_EQ(lines(run("index_dump " + dir_.file(std::string(t.tags[0].name) + ".NDX") + " x")).size(),
              liveLines(t.cols, t.rows, 7).size());
  }
}

// ---- numeric and date keys -----------------------------------------------------------
const std::vector<Col> kTyped = {{"NAME", 'C', 10, 0}, {"QTY", 'N', 8, 2},  {"FLT", 'F', 10, 3},
                                 {"OK", 'L', 1, 0},    {"BORN", 'D', 8, 0}, {"NUM", 'N', 5, 0}};
// A numeric or date column alone gives an 8-byte key. STR in an expression makes a character key
// instead: NAMQ has 10 + 8 = 18 bytes, NAMN 10 + 10 = 20.
const std::vector<TagSpec> kTypedTags = {{"QTY", "QTY"},           {"BORN", "BORN"}, {"NUM", "NUM"},
                                         {"FLT", "FLT"},           {"NAME", "NAME"}, {"NAMQ", "NAME+STR(QTY,8,2)"},
                                         {"NAMN", "NAME+STR(NUM)"}};

std::vector<Row> typedRows(int n) {
  std::vector<Row> rows;
  char buf[32];
  for (int i = 0; i < n; ++i) {
    // 103 is prime, so k takes every value from 0 to 102 in scattered order, and 250 rows hold
    // each at least twice. The fields pushed below must keep the column order of kTyped.
    int k = (i * 41) % 103;
    Row r;
    r.push_back(k % 11 ? "n" + std::to_string(k % 13) : "");
    // Runs from -63.75 to 63.75. For k = 51 it is a true 0.00, which must stay distinct from the
    // blanks stored when k is a multiple of 10.
    std::snprintf(buf, sizeof buf, "%.2f", (k - 51) * 1.25);
    r.push_back(k % 10 ? buf : "");
    std::snprintf(buf, sizeof buf, "%.3f", k * 0.375 - 17);
    r.push_back(buf);
    r.push_back(k % 3 ? (k % 2 ? "T" : "F") : "");
    if (k % 8) {
      // Years run from 1890 to 2029, and the day never exceeds 28, so the date exists in every
      // month: k = 1 gives 18970202.
      std::snprintf(buf, sizeof buf, "%04d%02d%02d", 1890 + (k * 7) % 140, 1 + k % 12, 1 + k % 28);
      r.push_back(buf);
    } else {
      r.push_back("");
    }
    // Gives values from -1000 to 999, so even the longest, "-1000", fits the five places of NUM.
    r.push_back(std::to_string(k * 97 % 2000 - 1000));
    rows.push_back(r);
  }
  return rows;
}

TEST_F(xbaseinterop, NumericAndDateKeys) {
  std::string base = dir_.file("typed");
  auto rows = typedRows(250);
  build(base, kTyped, kTypedTags, rows, 9);
  std::string dbf = dir_.file("TYPED.DBF");
  for (const char* tag : {"QTY", "BORN", "NUM", "FLT"}) {
    auto h = xbi::readFile(dir_.file(std::string(tag) + ".NDX"));
    // A header page and at least one page of keys, 512 bytes each.
    ASSERT_GE(h.size(), 1024u);
    EXPECT_EQ(le16(h, 12), 8) << tag;   // key length
    EXPECT_EQ(le16(h, 16), 1) << tag;   // numeric/date key
    EXPECT_EQ(le16(h, 18), 16) << tag;  // entry size
  }
  auto live = liveLines(kTyped, rows, 9);
  verify(dbf, dir_.path(), kTyped, kTypedTags, live, rows.size());
  // dates are day numbers: 1990-01-01 is 2447893
  std::string born = run("index_dump " + dir_.file("BORN.NDX") + " x");
  // The dates of typedRows fall between day numbers 2411369 (1890-01-01) and 2470000, so a key
  // starting with 24 shows that numbers were stored and not text such as 18970202.
  bool sawJdn = false;
  for (const auto& l : lines(born))
    if (l.rfind("24", 0) == 0 || l.rfind("23", 0) == 0) sawJdn = true;
  EXPECT_TRUE(sawJdn) << born.substr(0, 200);
  pack(base);
  verify(dbf, dir_.path(), kTyped, kTypedTags, live, live.size());
  // NAME with 10 bytes and NAMQ with 18 are left out for their length, BORN as a date key.
  EXPECT_EQ(checkndxRuns_, 8);  // QTY, NUM, FLT, NAMN, twice
}

// ---- files made by others --------------------------------------------------------------
struct Entry {
  std::string key;
  // Set only for numeric indexes; otherwise 0, and the key text is compared.
  double value;
  uint32_t recno;
};

std::vector<Entry> parseDump(const std::string& text, bool numeric) {
  std::vector<Entry> out;
  for (const auto& l : lines(text)) {
    // Splits at the last space, because a key can contain spaces and keeps its padding: "AB   7"
    // gives the key "AB  " and record 7.
    size_t sp = l.rfind(' ');
    if (sp == std::string::npos) continue;
    Entry e;
    e.key = l.substr(0, sp);
    e.value = numeric ? std::stod(e.key) : 0;
    e.recno = static_cast<uint32_t>(std::stoul(l.substr(sp + 1)));
    out.push_back(e);
  }
  return out;
}

// The seek result and row the index order implies (first entry >= s over min(len, keyLength)).
std::pair<int, uint32_t> expectSeek(const std::vector<Entry>& es, const std::string& s, size_t keyLength) {
  // Only the length of the probe counts, so a prefix is a full match, and a probe longer than the
  // key is cut to key length. An empty probe compares zero bytes and finds the first entry.
  size_t n = std::min(s.size(), keyLength);
  for (const Entry& e : es) {
    int c = std::memcmp(e.key.data(), s.data(), n);
    // The entries are in index order, so the first one not below the probe decides, also among
    // duplicates. With keys "a" and "c", probe "b" gives kSeekAfter on the row of "c", and "d"
    // runs through to kSeekEnd.
    if (c >= 0) return {c == 0 ? xb::kSeekFound : xb::kSeekAfter, e.recno};
  }
  return {xb::kSeekEnd, 0};
}
std::pair<int, uint32_t> expectSeek(const std::vector<Entry>& es, double v) {
  // Same rule for numbers. Exact equality works here because the matching probes are copies of
  // these very values.
  for (const Entry& e : es)
    if (e.value >= v) return {e.value == v ? xb::kSeekFound : xb::kSeekAfter, e.recno};
  return {xb::kSeekEnd, 0};
}

TEST_F(xbaseinterop, TheirFilesInOurEngine) {
  if (kMkndx.empty() || !plat::exists(kMkndx.c_str())) GTEST_SKIP() << "libxbase64 helper not built";
  std::string dbf = dir_.file("THEIRS.DBF");
  // The oracle writes a table of 260 rows and must print nothing; any message, errors included,
  // fails the test.
  ASSERT_EQ(oracle("fixture " + dbf + " 260"), "");
  struct {
    const char* file;
    const char* expr;
    bool numeric;
  } idx[] = {{"THNAME.NDX", "NAME", false},
             {"THNC.NDX", "NAME+CODE", false},
             {"THQTY.NDX", "QTY", true},
             {"THFLT.NDX", "FLT", true}};
  for (const auto& i : idx) {
    int st = -1;
    std::string out =
        run("LD_PRELOAD=" + kFix + " " + kMkndx + " " + dbf + " " + dir_.file(i.file) + " " + q(i.expr) + " 2>&1", &st);
    ASSERT_EQ(st, 0) << out;
  }

  xb::CODE4 cb;
  // Has to be set before openTable, so that the table comes up without indexes and each one is
  // opened explicitly in the loop below.
  cb.auto_open = false;
  xb::Table* t = cb.openTable(dbf.c_str(), xb::Access::ReadOnly);
  ASSERT_TRUE(t) << cb.errorText();
  ASSERT_EQ(t->recordCount(), 260u);

  // field by field, as python3-dbf reads them
  std::vector<std::string> ours;
  for (uint32_t r = 1; r <= t->recordCount(); ++r) {
    ASSERT_EQ(t->go(r), 0);
    // The oracle's read leaves out deleted rows, so they are left out here too.
    if (!t->deleted()) ours.push_back(canonical(*t));
  }
  EXPECT_EQ(xbi::join(ours), oracle("read dbf " + dbf));

  for (const auto& i : idx) {
    SCOPED_TRACE(i.file);
    std::string ndx = dir_.file(i.file);
    std::vector<Entry> es = parseDump(oracle("keys " + dbf + " " + q(i.expr)), i.numeric);
    // One key for each record, deleted ones included.
    ASSERT_EQ(es.size(), 260u);
    // their index holds what the data says
    EXPECT_EQ(run("index_dump " + ndx + " x"), oracle("keys " + dbf + " " + q(i.expr)));
    xb::CheckResult own = xb::checkIndexFile(dbf.c_str(), ndx.c_str());
    EXPECT_TRUE(own.ok) << own.message;

    xb::Tag* tag = t->openIndex(ndx.c_str());
    ASSERT_TRUE(tag) << cb.errorText();
    EXPECT_EQ(tag->keyType(), i.numeric ? 1 : 0);
    // From here on top, skip and seek follow this index instead of the record order.
    t->selectTag(tag);

    // skip walks the index order
    std::vector<uint32_t> walk;
    // The bound lets the walk run one entry past the expected count: a surplus entry then shows up
    // in the comparison, and a skip that never reaches the end still stops.
    for (int rc = t->top(); !t->eof() && walk.size() <= es.size(); rc = t->skip()) {
      (void)rc;
      walk.push_back(t->recordNumber());
      // At 261 entries es has no counterpart, so the key check is left out there.
      if (!i.numeric && walk.size() <= es.size()) {
        EXPECT_EQ(tag->currentKey(), es[walk.size() - 1].key);
      }
    }
    std::vector<uint32_t> want;
    for (const Entry& e : es) want.push_back(e.recno);
    // Compares record numbers, so the order among rows with equal keys has to agree as well.
    EXPECT_EQ(walk, want);

    // seeks: every key, prefixes, keys between and beyond
    if (!i.numeric) {
      size_t kl = static_cast<size_t>(tag->keyLength());
      std::vector<std::string> probes = {"", " ", "zzz", "\x7f", "a", "n"};
      // For each key: the whole key, a prefix, and two near misses. "!" sorts just above the
      // padding space, so it lands right behind the key, while "~" sorts above letters and digits
      // and lands behind all longer keys with the same start.
      for (const Entry& e : es) {
        probes.push_back(e.key);
        probes.push_back(e.key.substr(0, 3));
        probes.push_back(rstrip(e.key) + "~");
        probes.push_back(rstrip(e.key) + "!");
      }
      for (const auto& s : probes) {
        auto [rc, recno] = expectSeek(es, s, kl);
        EXPECT_EQ(t->seek(s), rc) << "'" << s << "'";
        if (rc != xb::kSeekEnd) {
          EXPECT_EQ(t->recordNumber(), recno) << "'" << s << "'";
        } else {
          EXPECT_TRUE(t->eof());
        }
      }
    } else {
      // Values below and above the expected range, then each key and a point slightly to either
      // side of it, which has to yield the next entry or the end.
      std::vector<double> probes = {-1e9, 1e9, 0};
      for (const Entry& e : es) {
        probes.push_back(e.value);
        probes.push_back(e.value + 0.0001);
        probes.push_back(e.value - 0.0001);
      }
      for (double v : probes) {
        auto [rc, recno] = expectSeek(es, v);
        EXPECT_EQ(t->seek(v), rc) << v;
        if (rc != xb::kSeekEnd) {
          EXPECT_EQ(t->recordNumber(), recno) << v;
        }
      }
    }
  }
  // The indexes opened in the loop stay open until this call.
  cb.closeAll();
}

}  // namespace
