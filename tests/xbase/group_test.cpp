// Group files: binary and text forms, and every validation of the open.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/platform.h"
#include "tests/xbase/xbase_util.h"
#include "xbase/files.h"
#include "xbase/group.h"
#include "xbase/xbase.h"

using namespace xbt;

namespace {

// Builds group files byte by byte and checks how they are parsed and how a table opens through
// them. The parser is first called directly on byte vectors, so its limits show without any disk
// access. The fixture tests then create a real table, replace its group file and reopen it,
// comparing tags, error codes and file bytes. The binary builder writes the count and lengths
// exactly as given, without checking them against the names, which is how the damaged inputs are
// made.
std::vector<uint8_t> bin(std::initializer_list<std::pair<int32_t, std::string>> entries, int32_t count) {
  std::vector<uint8_t> b;
  auto put = [&](int32_t v) {
    // The value becomes unsigned before the shift, so negative counts and lengths are stored as
    // two's complement, low byte first: -3 becomes FD FF FF FF.
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
  };
  put(count);
  for (auto& [len, name] : entries) {
    put(len);
    b.insert(b.end(), name.begin(), name.end());
  }
  return b;
}

std::vector<uint8_t> text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

struct ParseCase {
  const char* what;
  std::vector<uint8_t> bytes;
  bool ok;
  std::vector<std::string> names;  // without the directory
};

TEST(xbaseGroup, ParseForms) {
  std::string longName(256, 'N');  // with "d/" 258 characters
  // A name without an extension gains .NDX, while A.IDX keeps its own. A negative count is
  // accepted and yields no names even when an entry follows. In the text form, runs of tab, 0x1A,
  // space, CR and LF separate names. The space after \x1a also ends the escape, since a B directly
  // behind it would be read as another hex digit.
  const ParseCase cases[] = {
      {"binary", bin({{7, "OWNTBNM"}, {5, "OWNTB"}}, 2), true, {"OWNTBNM.NDX", "OWNTB.NDX"}},
      {"name with extension", bin({{5, "A.IDX"}}, 1), true, {"A.IDX"}},
      {"count 0", bin({}, 0), true, {}},
      {"negative count", bin({{1, "A"}}, -3), true, {}},
      {"count 64", bin({}, 64), false, {}},
      {"more entries than bytes", bin({{1, "A"}}, 2), false, {}},
      {"length past the end", bin({{9, "ABC"}}, 1), false, {}},
      {"negative length", bin({{-1, "ABC"}}, 1), false, {}},
      {"short count", {1, 0, 0}, false, {}},
      {"name with NUL", bin({{3, std::string("A\0B", 3)}}, 1), false, {}},
      {"name too long", bin({{256, longName}}, 1), false, {}},
      {"trailing bytes ignored",
       [] {
         auto b = bin({{1, "A"}}, 1);
         b.push_back(0xFF);
         return b;
       }(),
       true,
       {"A.NDX"}},
      {"text form", text("OWNTBNM\r\nOWNTB\r\n"), true, {"OWNTBNM.NDX", "OWNTB.NDX"}},
      {"text with every gap", text("AAAA\t\x1a B\n\n  C.X "), true, {"AAAA.NDX", "B.NDX", "C.X"}},
      {"text form whose name holds NULs", {65, 0, 0, 0}, false, {}},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> out;
    std::string why;
    int rc = xb::detail::parseGroupFile(c.bytes, "d/", out, &why);
    // For rejected input only the return code is checked; what the output vector then holds is
    // left open.
    if (!c.ok) {
      EXPECT_EQ(rc, xb::kErrDamaged);
      continue;
    }
    ASSERT_EQ(rc, xb::kOk) << why;
    std::vector<std::string> want;
    for (const auto& n : c.names) want.push_back("d/" + n);
    EXPECT_EQ(out, want);
  }
}

TEST(xbaseGroup, PrefixAndNameStayBelow258) {
  std::string dir(200, 'd');
  std::vector<std::string> out;
  // The limit applies to directory plus name as listed, before .NDX is added: 200 + 57 = 257
  // passes, 200 + 58 = 258 is damaged. The null last argument shows that the reason text is
  // optional.
  EXPECT_EQ(xb::detail::parseGroupFile(bin({{57, std::string(57, 'n')}}, 1), dir, out, nullptr), xb::kOk);
  EXPECT_EQ(xb::detail::parseGroupFile(bin({{58, std::string(58, 'n')}}, 1), dir, out, nullptr), xb::kErrDamaged);
}

class xbaseGroupOpen : public ::testing::Test {
 protected:
  TempDir dir;
  xb::CODE4 cb;
  void SetUp() override {
    ASSERT_NE(cb.createTable(dir.file("cols").c_str(), kColumnFields, kColumnTags), nullptr);
    // The table must be closed here, because each test rewrites COLS.CGP and reopens the table
    // through the same engine.
    cb.closeAll();
    cb.openErrors = true;
  }
};

TEST_F(xbaseGroupOpen, TextFormOpensTheListedIndexes) {
  writeFile(dir.file("COLS.CGP"), text("CCRTB\r\nctable.ndx\r\n"));
  xb::Table* t = cb.openTable(dir.file("cols").c_str());
  ASSERT_NE(t, nullptr) << cb.errorText();
  // Only the two listed indexes become tags, in list order and numbered from 1. The lower-case
  // ctable.ndx still gives the tag name CTABLE.
  ASSERT_EQ(t->tagCount(), 2);
  EXPECT_EQ(t->tag(1)->name(), "CCRTB");
  EXPECT_EQ(t->tag(2)->name(), "CTABLE");
  appendColumn(*t, "A", "B", 1);
  EXPECT_TRUE(allTagsSound(*t));
}

TEST_F(xbaseGroupOpen, AListedFileTwiceIsOneIndex) {
  // The two entries differ only in case, so duplicates must be matched without regard to it.
  writeFile(dir.file("COLS.CGP"), bin({{5, "CCRTB"}, {5, "ccrtb"}}, 2));
  xb::Table* t = cb.openTable(dir.file("cols").c_str());
  ASSERT_NE(t, nullptr) << cb.errorText();
  EXPECT_EQ(t->tagCount(), 1);
  appendColumn(*t, "A", "B", 1);
  EXPECT_TRUE(allTagsSound(*t));
}

// Any failing step closes what was opened: the table can be opened for
// update right after (no lock left behind) once the group file is mended.
TEST_F(xbaseGroupOpen, FailuresCloseEverything) {
  std::vector<uint8_t> good = readFile(dir.file("COLS.CGP"));
  // The first and last entries are well-formed group files that fail only when the named index is
  // opened; the middle two already fail in parsing.
  const std::vector<std::vector<uint8_t>> bad = {
      bin({{5, "CCRTB"}, {7, "MISSING"}}, 2),
      bin({{5, "CCRTB"}}, 3),
      {5, 0},
      bin({{8, "COLS.DBF"}}, 1),  // the data file is no index file
  };
  for (const auto& g : bad) {
    writeFile(dir.file("COLS.CGP"), g);
    // Clearing first ensures that the error code seen below comes from this open and not from the
    // previous round.
    cb.clearError();
    EXPECT_EQ(cb.openTable(dir.file("cols").c_str()), nullptr);
    EXPECT_NE(cb.errorCode(), 0);
    EXPECT_EQ(cb.tableCount(), 0);
    EXPECT_EQ(readFile(dir.file("COLS.CGP")), g);
  }
  // A missing group file makes the open fail as well.
  plat::remove(dir.file("COLS.CGP").c_str());
  EXPECT_EQ(cb.openTable(dir.file("cols").c_str()), nullptr);
  writeFile(dir.file("COLS.CGP"), good);
  xb::CODE4 other;
  // The first engine is still alive, so with no waiting time a lock it had kept would make this
  // open fail at once.
  other.lockTimeoutMs = 0;
  xb::Table* t = other.openTable(dir.file("cols").c_str());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->tagCount(), 5);
}

// Group files whose counts or name lengths run past their end, or whose
// names are too long: no table, and not one byte of any file changes.
TEST_F(xbaseGroupOpen, DamagedGroupFilesLeaveEveryFileAsItWas) {
  // The huge length starts after 4 + 4 + 5 + 4 = 17 bytes, so adding it to that offset in signed
  // 32-bit arithmetic would overflow.
  const std::vector<std::vector<uint8_t>> bad = {
      bin({{5, "CCRTB"}}, 64),                         // count past the end
      bin({{5, "CCRTB"}, {200, "CTABLE"}}, 2),         // name length past the end
      bin({{5, "CCRTB"}, {-1, "CTABLE"}}, 2),          // negative name length
      bin({{5, "CCRTB"}, {0x7FFFFFFF, "CTABLE"}}, 2),  // huge name length
      {0, 0},                                          // count cut short
      text("CCRTB " + std::string(300, 'N')),          // text form, a name too long
  };
  // COLS.CGP is left out because the test itself replaces it; its bytes are compared separately.
  const char* const files[] = {"COLS.DBF", "CTABLE.NDX", "CCOLUMN.NDX", "CCRTB.NDX", "CRTBCL.NDX", "CRTBPS.NDX"};
  std::vector<uint8_t> good = readFile(dir.file("COLS.CGP"));
  for (size_t i = 0; i < bad.size(); ++i) {
    SCOPED_TRACE(i);
    std::vector<std::vector<uint8_t>> before;
    for (const char* f : files) before.push_back(readFile(dir.file(f)));
    writeFile(dir.file("COLS.CGP"), bad[i]);
    cb.clearError();
    EXPECT_EQ(cb.openTable(dir.file("cols").c_str()), nullptr);
    EXPECT_EQ(cb.errorCode(), xb::kErrDamaged) << cb.errorText();
    EXPECT_EQ(cb.tableCount(), 0);
    EXPECT_EQ(readFile(dir.file("COLS.CGP")), bad[i]);
    for (size_t f = 0; f < before.size(); ++f) EXPECT_EQ(readFile(dir.file(files[f])), before[f]) << files[f];
  }
  writeFile(dir.file("COLS.CGP"), good);
  xb::CODE4 other;
  other.lockTimeoutMs = 0;
  xb::Table* t = other.openTable(dir.file("cols").c_str());
  ASSERT_NE(t, nullptr) << other.errorText();
  EXPECT_EQ(t->tagCount(), 5);
}

}  // namespace
