// In-process tests of the pieces of tabcatlg that need no files: command
// words, script lines and message composition.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/support.h"
#include "tempdir.h"
#include "tool/script_reader.h"
#include "tool/tool.h"

namespace {

using namespace tabcat;

// The first character is dropped whatever it is and the whole remainder is compared without regard
// to case. So "/INIT" and "xINIT" both give CMD_INIT, while "INIT" shrinks to "NIT" and "--TA" to
// "-TA", which match nothing. The last row requires a null word to be accepted and give CMD_NONE.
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

// Runs of separators yield no empty words, and a carriage return is not a separator: "a\rb" stays
// one word.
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
    // The splitter takes a writable buffer, so each line is copied first; the copy must outlive
    // the comparison of the words.
    std::string copy = c.line;
    char* words[8];
    const int n = splitScriptLine(copy.data(), words, 8);
    // A wrong count has to stop the test here, because the loop below indexes both lists by n.
    ASSERT_EQ(n, static_cast<int>(c.words.size())) << c.line;
    for (int i = 0; i < n; ++i) EXPECT_EQ(words[i], c.words[static_cast<size_t>(i)]) << c.line;
  }
  // More words than room: all are counted, only the first are stored.
  std::string many = "1 2 3 4 5 6";
  // The slots start as null, so one that was never filled fails the string comparison. The result
  // of 6 for 3 slots means a caller must check the count against its room before it reads the
  // words.
  char* words[3] = {};
  EXPECT_EQ(splitScriptLine(many.data(), words, 3), 6);
  EXPECT_STREQ(words[2], "3");
}

std::vector<std::pair<LineStatus, std::string>> readAll(const std::string& text, size_t lineSize, size_t piece) {
  size_t at = 0;
  ScriptReader reader([&](char* buf, size_t n) -> long {
    const size_t k = std::min({n, piece, text.size() - at});
    std::memcpy(buf, text.data() + at, k);
    at += k;
    return static_cast<long>(k);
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

// A buffer of 6 holds five characters and the terminator: "cdefgh" is kept as "cdefg", its rest is
// dropped, and the next line starts cleanly at "ij".
TEST(toolScriptLines, ReaderRefusesOverlongAndDamagedLines) {
  for (size_t piece : {1, 3, 4096}) {
    // The explicit length of 22 keeps the zero byte inside the literal, where the text would
    // otherwise end.
    auto lines = readAll(std::string("ab\ncdefgh\nij\n\nx\0y\nlast", 22), 6, piece);
    ASSERT_EQ(lines.size(), 6u) << piece;
    EXPECT_EQ(lines[0], std::make_pair(LineStatus::Ok, std::string("ab\n")));
    EXPECT_EQ(lines[1], std::make_pair(LineStatus::TooLong, std::string("cdefg")));
    EXPECT_EQ(lines[2], std::make_pair(LineStatus::Ok, std::string("ij\n")));
    EXPECT_EQ(lines[3], std::make_pair(LineStatus::Ok, std::string("\n")));
    // The zero byte comes back as a blank, so the rest of the line stays readable while the status
    // reports the damage.
    EXPECT_EQ(lines[4], std::make_pair(LineStatus::Damaged, std::string("x y\n")));
    EXPECT_EQ(lines[5], std::make_pair(LineStatus::Ok, std::string("last")));
  }
  // A line that exactly fills the buffer with its line feed is whole.
  auto exact = readAll("abcd\n", 6, 4096);
  ASSERT_EQ(exact.size(), 1u);
  EXPECT_EQ(exact[0].first, LineStatus::Ok);
  EXPECT_TRUE(readAll("", 6, 4096).empty());
}

// An endless line is refused once it is longer than a line may be: the
// reader asks for no more than its buffer and one piece of the source, and
// a line of exactly the most a line may hold is not refused.
TEST(toolScriptLines, AnEndlessLineIsRefusedWithoutReadingOn) {
  for (char fill : {'x', '\0'}) {
    size_t given = 0;
    ScriptReader reader([&](char* buf, size_t n) -> long {
      std::memset(buf, fill, n);
      given += n;
      return static_cast<long>(n);
    });
    std::vector<char> line(SCRIPT_LINE_SIZE);
    EXPECT_EQ(reader.next(line.data(), line.size()), LineStatus::TooLong) << int(fill);
    EXPECT_LE(given, SCRIPT_LINE_SIZE + 4096) << int(fill);
    EXPECT_EQ(std::strlen(line.data()), SCRIPT_LINE_SIZE - 1);
  }
  auto whole = readAll(std::string(SCRIPT_LINE_SIZE - 1, 'y'), SCRIPT_LINE_SIZE, 4096);
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole[0].first, LineStatus::Ok);
}

// A read that fails ends the text as a failure: the line it cut short is
// never handed on, and no later line either.
TEST(toolScriptLines, AFailedReadIsNoEndOfTheText) {
  const std::string text = "-INIT\n-TA d01.dbf N240\n-TD x\n";
  for (size_t failAt : {size_t{0}, size_t{6}, size_t{20}, text.size()}) {
    SCOPED_TRACE(failAt);
    size_t at = 0;
    ScriptReader reader([&](char* buf, size_t n) -> long {
      if (at == failAt) return -1;
      const size_t k = std::min({n, failAt - at, text.size() - at});
      std::memcpy(buf, text.data() + at, k);
      at += k;
      return static_cast<long>(k);
    });
    std::vector<char> line(SCRIPT_LINE_SIZE);
    std::vector<std::string> whole;
    LineStatus s;
    while ((s = reader.next(line.data(), line.size())) == LineStatus::Ok) whole.push_back(line.data());
    EXPECT_EQ(s, LineStatus::ReadError);
    EXPECT_EQ(reader.next(line.data(), line.size()), LineStatus::ReadError);
    for (const std::string& l : whole) EXPECT_EQ(l.back(), '\n') << l;
    EXPECT_EQ(whole.size(), failAt >= 24 ? 3u : failAt >= 6 ? 1u : 0u);
  }
}

// A UTF-8 byte order mark is dropped at the start of the text only, also
// when it arrives in pieces; a mark cut short, or later, is text.
TEST(toolScriptLines, AByteOrderMarkAtTheStartIsSkipped) {
  const std::string mark = "\xEF\xBB\xBF";
  // The cut-short mark is written as separate literals because a hex escape would otherwise run on
  // into the letters a and b.
  const struct {
    std::string text;
    std::vector<std::pair<LineStatus, std::string>> lines;
  } cases[] = {
      {mark + "-INIT\n-TD x\n", {{LineStatus::Ok, "-INIT\n"}, {LineStatus::Ok, "-TD x\n"}}},
      {mark, {}},
      {mark + "\n", {{LineStatus::Ok, "\n"}}},
      {mark + "abcde\n", {{LineStatus::Ok, "abcde\n"}}},  // the mark takes no room of the line
      {"\xEF\xBB"
       "ab\n",
       {{LineStatus::Ok,
         "\xEF\xBB"
         "ab\n"}}},
      {"\n" + mark + "x\n", {{LineStatus::Ok, "\n"}, {LineStatus::Ok, mark + "x\n"}}},
      {mark + mark + "x\n", {{LineStatus::Ok, mark + "x\n"}}},
  };
  // With 7 bytes of room, "abcde\n" and its terminator fit exactly, so a stored mark would make
  // that line too long. Pieces of 1 and 2 bytes split the three-byte mark between reads.
  for (const auto& c : cases)
    for (size_t piece : {1, 2, 4096}) EXPECT_EQ(readAll(c.text, 7, piece), c.lines) << c.text << " " << piece;
}

// Only the first %s is replaced, the inserted text is not scanned again, and "%%" becomes a single
// percent sign. Any other percent sequence stays as it is, even a lone sign at the end.
TEST(toolMessages, PlaceholderFilledOnceAndNeverAsAFormat) {
  EXPECT_EQ(fillPlaceholder("cannot open %s.", "parts"), "cannot open parts.");
  EXPECT_EQ(fillPlaceholder("%s", "a%sb%d"), "a%sb%d");
  EXPECT_EQ(fillPlaceholder("100%% of %s %s %d", "x"), "100% of x %s %d");
  EXPECT_EQ(fillPlaceholder("no placeholder", "x"), "no placeholder");
  EXPECT_EQ(fillPlaceholder("trailing %", "x"), "trailing %");
}

// Message output with no message list open: every text reads as empty, the
// separators and line feeds are still written.
class toolComposition : public ::testing::Test {
 protected:
  // The report handle is shared state, pointed here at a file. Binary mode keeps the line feeds
  // from being translated, so the output can be compared exactly.
  void SetUp() override {
    path_ = dir_.file("report.txt");
    state().report = plat::open(path_.c_str(), "wb");
    ASSERT_NE(state().report, nullptr);
    state().resourceFile = 0;
  }
  // Closing comes first so that buffered text reaches the file before it is read. The handle then
  // goes back to standard output, since later writes must not use the closed file; call this once,
  // after the last report.
  std::string output() {
    plat::close(state().report);
    state().report = plat::stdOut();
    return testcommon::readFile(path_);
  }
  testcommon::TempDir dir_;
  std::string path_;
};

TEST_F(toolComposition, MissingMessagesKeepTheirSeparators) {
  errorReport(2013);
  formattedErrorReport(2015, "x%s");
  initReport(2017, "sqlindex");
  formattedText(2015, "alone");
  // The echo leaves out the program name and puts a blank after each word. With a count of 1 or 0
  // just the line feed remains, and "50%" must come through as plain text.
  char a0[] = "prog", a1[] = "-TD", a2[] = "50%";
  char* argv[] = {a0, a1, a2, nullptr};
  commandEcho(3, argv);
  commandEcho(1, argv);
  commandEcho(0, argv);
  EXPECT_EQ(output(), "\n \n\n \n\n : sqlindex\n\n-TD 50% \n\n\n");
}

}  // namespace
