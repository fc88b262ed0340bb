// In-process tests of the pieces of tabcatlg that need no files: command
// words, script lines, message composition, keys and the run-time
// configuration parser.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/support.h"
#include "tool/script_reader.h"
#include "tool/tool.h"

// The configuration parser behind loadRuntimeConfig (support/rtconfig.cpp).
bool parseRuntimeConfigData(const uint8_t* data, size_t size);

namespace {

using namespace tabcat;

TEST(toolCommandWords, FirstCharacterSkippedRestCompared) {
  const struct {
    const char* word;
    int32_t code;
  } cases[] = {{"-INIT", CMD_INIT}, {"-init", CMD_INIT}, {"/INIT", CMD_INIT}, {"xINIT", CMD_INIT},
               {"-IA", CMD_IA},     {"-id", CMD_ID},     {"-Ta", CMD_TA},     {"-tD", CMD_TD},
               {"-", CMD_NONE},     {"", CMD_NONE},      {"INIT", CMD_NONE},  {"-INITX", CMD_NONE},
               {"-S", CMD_NONE},    {"--TA", CMD_NONE},  {nullptr, CMD_NONE}};
  for (const auto& c : cases) EXPECT_EQ(lookupCommand(c.word), c.code) << (c.word ? c.word : "null");
}

TEST(toolScriptLines, SplitAtBlanksTabsAndLineFeeds) {
  const struct {
    const char* line;
    std::vector<std::string> words;
  } cases[] = {{"-TA parts.dbf parts\n", {"-TA", "parts.dbf", "parts"}},
               {" \t -TD\tparts  \n", {"-TD", "parts"}},
               {"", {}},
               {" \t\n", {}},
               {"a b c d e", {"a", "b", "c", "d", "e"}},
               {"-TA a\rb c", {"-TA", "a\rb", "c"}}};
  for (const auto& c : cases) {
    std::string copy = c.line;
    char* words[8];
    const int n = splitScriptLine(copy.data(), words, 8);
    ASSERT_EQ(n, static_cast<int>(c.words.size())) << c.line;
    for (int i = 0; i < n; ++i) EXPECT_EQ(words[i], c.words[static_cast<size_t>(i)]) << c.line;
  }
  // More words than room: all are counted, only the first are stored.
  std::string many = "1 2 3 4 5 6";
  char* words[3] = {};
  EXPECT_EQ(splitScriptLine(many.data(), words, 3), 6);
  EXPECT_STREQ(words[2], "3");
}

std::vector<std::pair<LineStatus, std::string>> readAll(const std::string& text, size_t lineSize,
                                                        size_t piece) {
  size_t at = 0;
  ScriptReader reader([&](char* buf, size_t n) {
    const size_t k = std::min({n, piece, text.size() - at});
    std::memcpy(buf, text.data() + at, k);
    at += k;
    return k;
  });
  std::vector<std::pair<LineStatus, std::string>> lines;
  std::vector<char> line(lineSize);
  for (;;) {
    LineStatus s = reader.next(line.data(), line.size());
    if (s == LineStatus::End) break;
    lines.emplace_back(s, line.data());
  }
  return lines;
}

TEST(toolScriptLines, ReaderRefusesOverlongAndDamagedLines) {
  for (size_t piece : {1, 3, 4096}) {
    auto lines = readAll(std::string("ab\ncdefgh\nij\n\nx\0y\nlast", 22), 6, piece);
    ASSERT_EQ(lines.size(), 6u) << piece;
    EXPECT_EQ(lines[0], std::make_pair(LineStatus::Ok, std::string("ab\n")));
    EXPECT_EQ(lines[1], std::make_pair(LineStatus::TooLong, std::string("cdefg")));
    EXPECT_EQ(lines[2], std::make_pair(LineStatus::Ok, std::string("ij\n")));
    EXPECT_EQ(lines[3], std::make_pair(LineStatus::Ok, std::string("\n")));
    EXPECT_EQ(lines[4], std::make_pair(LineStatus::Damaged, std::string("x y\n")));
    EXPECT_EQ(lines[5], std::make_pair(LineStatus::Ok, std::string("last")));
  }
  // A line that exactly fills the buffer with its line feed is whole.
  auto exact = readAll("abcd\n", 6, 4096);
  ASSERT_EQ(exact.size(), 1u);
  EXPECT_EQ(exact[0].first, LineStatus::Ok);
  EXPECT_TRUE(readAll("", 6, 4096).empty());
}

TEST(toolMessages, PlaceholderFilledOnceAndNeverAsAFormat) {
  EXPECT_EQ(fillPlaceholder("cannot open %s.", "parts"), "cannot open parts.");
  EXPECT_EQ(fillPlaceholder("%s", "a%sb%d"), "a%sb%d");
  EXPECT_EQ(fillPlaceholder("100%% of %s %s %d", "x"), "100% of x %s %d");
  EXPECT_EQ(fillPlaceholder("no placeholder", "x"), "no placeholder");
  EXPECT_EQ(fillPlaceholder("trailing %", "x"), "trailing %");
}

TEST(toolMessages, KeysArePaddedAndCut) {
  EXPECT_EQ(fixedKey("PUBLIC", 8, "PARTS", 30), "PUBLIC  PARTS                         ");
  EXPECT_EQ(fixedKey("PUBLIC", 8, "PARTS", 30).size(), 38u);
  EXPECT_EQ(fixedKey("CREATORLONG", 8, std::string(40, 'T').c_str(), 30),
            "CREATORL" + std::string(30, 'T'));
  EXPECT_EQ(fixedKey("PUBLIC", 8, "T", 30, "IDX", 30).size(), 68u);
}

// Message output with no message list open: every text reads as empty, the
// separators and line feeds are still written.
class toolComposition : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = plat::tempDirectory();
    path_ += plat::kSep;
    path_ += "tool-unit-" + std::to_string(reinterpret_cast<uintptr_t>(this)) + ".txt";
    state().report = plat::open(path_.c_str(), "wb");
    ASSERT_NE(state().report, nullptr);
    state().resourceFile = 0;
  }
  std::string output() {
    plat::close(state().report);
    state().report = plat::stdOut();
    plat::Stream* s = plat::open(path_.c_str(), "rb");
    std::string text;
    char buf[256];
    size_t n;
    while (s && (n = plat::read(s, buf, sizeof buf)) > 0) text.append(buf, n);
    if (s) plat::close(s);
    plat::remove(path_.c_str());
    return text;
  }
  std::string path_;
};

TEST_F(toolComposition, MissingMessagesKeepTheirSeparators) {
  errorReport(2013);
  formattedErrorReport(2015, "x%s");
  initReport(2017, "sqlindex");
  formattedText(2015, "alone");
  char a0[] = "prog", a1[] = "-TD", a2[] = "50%";
  char* argv[] = {a0, a1, a2, nullptr};
  commandEcho(3, argv);
  commandEcho(1, argv);
  commandEcho(0, argv);
  EXPECT_EQ(output(), "\n \n\n \n\n : sqlindex\n\n-TD 50% \n\n\n");
}

// ---- run-time configuration --------------------------------------------------------

struct Bytes {
  std::vector<uint8_t> b;
  Bytes& w(uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  Bytes& s(const char* text, size_t length) {
    w(static_cast<uint32_t>(length));
    for (size_t i = 0; i < length; ++i) b.push_back(static_cast<uint8_t>(text[i]));
    while (b.size() % 4) b.push_back(0);
    return *this;
  }
  Bytes& ranges(std::vector<std::pair<uint32_t, uint32_t>> r) {
    w(static_cast<uint32_t>(r.size()));
    for (auto [lo, hi] : r) w(lo).w(hi);
    return *this;
  }
};

// Header words 0..7: multi-byte flag at 4, Shift_JIS flag at 24, count at 28.
Bytes header(uint32_t multiByte, uint32_t count, uint32_t sjis = 0) {
  Bytes x;
  x.w(7).w(multiByte).w(0).w(0).w(4).w(5).w(sjis).w(count);
  return x;
}

Bytes shiftJis() {
  Bytes x = header(1, 2, 1);
  x.ranges({{0x81, 0x9F}, {0xE0, 0xFC}}).ranges({{0x40, 0x7E}, {0x80, 0xFC}});
  for (int i = 0; i < 10; ++i) {
    if (i == 5)
      x.s("abc", 4).ranges({{'a', 'z'}}).ranges({});
    else if (i == 1)
      x.s("", 1).ranges({}).ranges({{1, 2}});
    else
      x.w(0).ranges({}).ranges({});
  }
  return x;
}

class toolRuntimeConfiguration : public ::testing::Test {
 protected:
  void TearDown() override { releaseRuntimeConfig(); }
};

TEST_F(toolRuntimeConfiguration, ShiftJisRangesAndClasses) {
  Bytes x = shiftJis();
  ASSERT_TRUE(parseRuntimeConfigData(x.b.data(), x.b.size()));
  EXPECT_EQ(runtimeConfig.bytePositionCount, 2);
  EXPECT_EQ(runtimeConfig.shiftJisToJis, 1);
  EXPECT_EQ(runtimeConfig.word0, 7);
  EXPECT_EQ(isByteAtPosition(0x82, 0), 1);
  EXPECT_EQ(isByteAtPosition(0x41, 1), 1);
  EXPECT_EQ(isByteAtPosition(0x41, 0), 0);
  EXPECT_EQ(isByteAtPosition(0x82, 2), 0);
  ASSERT_NE(runtimeConfig.classes[5].members, nullptr);
  EXPECT_STREQ(runtimeConfig.classes[5].members, "abc");
  EXPECT_EQ(runtimeConfig.classes[5].includeRanges.count, 1);
  EXPECT_EQ(runtimeConfig.classes[1].members, nullptr);   // length 1: no member string
  EXPECT_EQ(runtimeConfig.classes[1].excludeRanges.count, 1);
  EXPECT_EQ(runtimeConfig.classes[1].excludeRanges.ranges[0].high, 2u);
}

TEST_F(toolRuntimeConfiguration, MultiByteOffReadsClassesFromOffset32) {
  Bytes x = header(0, 2);
  for (int i = 0; i < 10; ++i) x.s("d", 2).ranges({}).ranges({});
  ASSERT_TRUE(parseRuntimeConfigData(x.b.data(), x.b.size()));
  EXPECT_EQ(runtimeConfig.bytePositionCount, 0);
  EXPECT_STREQ(runtimeConfig.classes[9].members, "d");
}

TEST_F(toolRuntimeConfiguration, APositionListEndingTheResourceHasNoClasses) {
  Bytes x = header(1, 1);
  x.ranges({{0, 0x7F}});
  ASSERT_TRUE(parseRuntimeConfigData(x.b.data(), x.b.size()));
  EXPECT_EQ(runtimeConfig.bytePositionCount, 1);
  EXPECT_EQ(runtimeConfig.classes[0].members, nullptr);
}

TEST_F(toolRuntimeConfiguration, DamagedResourcesAreRefusedWhole) {
  const Bytes good = shiftJis();
  std::vector<std::vector<uint8_t>> bad;
  for (size_t cut : {size_t{0}, size_t{4}, size_t{31}, size_t{36}, size_t{40}, good.b.size() - 1})
    bad.emplace_back(good.b.begin(), good.b.begin() + cut);
  bad.push_back(header(1, 0x7FFFFFFF).b);                   // count past the end
  bad.push_back(header(1, 0xFFFFFFFF).b);                   // negative count
  Bytes hugeList = header(1, 1);
  hugeList.w(0x10000000).w(1).w(2);                          // more pairs than bytes
  bad.push_back(hugeList.b);
  Bytes negList = header(1, 1);
  negList.w(0xFFFFFFFF);
  bad.push_back(negList.b);
  Bytes longString = header(0, 0);
  longString.w(1000).w(0);                                   // member string past the end
  bad.push_back(longString.b);
  Bytes unterminated = header(0, 0);
  unterminated.w(4).w(0x41414141).w(0).w(0);                 // no NUL within its bytes
  bad.push_back(unterminated.b);
  for (size_t i = 0; i < bad.size(); ++i) {
    EXPECT_FALSE(parseRuntimeConfigData(bad[i].data(), bad[i].size())) << i;
    EXPECT_EQ(runtimeConfig.bytePositionCount, 0) << i;
    EXPECT_EQ(runtimeConfig.positionRanges, nullptr) << i;
    for (const CharClass& c : runtimeConfig.classes) EXPECT_EQ(c.members, nullptr) << i;
  }
}

}  // namespace
