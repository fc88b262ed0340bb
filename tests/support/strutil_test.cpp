// Plain string utilities.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/support.h"

namespace {

// Checks helpers that trim, search, split, compare and renumber C strings, mostly against literal
// results. Many of them edit their argument in place, so edit copies a literal into a writable
// buffer, applies the function and returns the text as a std::string that EXPECT_EQ can compare.
// Where a return value or cursor position matters, the tests use local arrays and compare pointers
// as offsets into them. Null pointers, empty strings and missing separators are tried beside the
// ordinary cases.
template <typename F>
std::string edit(const char* in, F f) {
  // The copy is unchecked, so inputs must fit 512 bytes with their terminator.
  char buf[512];
  std::strcpy(buf, in);
  f(buf);
  return buf;
}

TEST(supportStrUtil, TrimBlanks) {
  EXPECT_EQ("ab", edit("  ab  ", trimBlanks));
  EXPECT_EQ("", edit("   ", trimBlanks));
  EXPECT_EQ("\tab\t", edit(" \tab\t ", trimBlanks));  // only ' ' counts
  EXPECT_EQ("a b", edit("a b", trimBlanks));
  EXPECT_EQ("", edit("", trimBlanks));
  // Null is accepted and ignored; returning at all is the check.
  trimBlanks(nullptr);
}

TEST(supportStrUtil, TrimTrailingSpacesAndSpace) {
  char a[] = "x  ";
  EXPECT_EQ(0, trimTrailingSpaces(a));
  EXPECT_STREQ("x", a);
  char b[] = "   ";
  trimTrailingSpaces(b);
  EXPECT_STREQ("", b);
  char c[] = " \t\nab c\r\n ";
  // The result tells whether anything is left: 0 if text remains, 1 if the string became empty.
  // Tabs and line ends are trimmed as well, while the inner space stays.
  EXPECT_EQ(0, trimSpace(c));
  EXPECT_STREQ("ab c", c);
  char d[] = " \t ";
  EXPECT_EQ(1, trimSpace(d));
  EXPECT_STREQ("", d);
  char e[] = "q";
  EXPECT_EQ(0, trimSpace(e));
  EXPECT_STREQ("q", e);
}

TEST(supportStrUtil, RemoveWhitespaceAndSkipping) {
  EXPECT_EQ("abcd", edit(" a\tb\r\nc d ", removeWhitespace));
  EXPECT_EQ("\va", edit("\va", removeWhitespace));  // only the four listed
  const char s[] = " \t\nx";
  // skipBlanks stops at the newline at offset 2; skipSpace also passes it and reaches 'x' at 3.
  EXPECT_EQ(s + 2, skipBlanks(s));
  EXPECT_EQ(s + 3, skipSpace(s));
  EXPECT_EQ(s + 4, stringEnd(s));
  EXPECT_EQ(nullptr, skipBlanks(nullptr));
  EXPECT_EQ(nullptr, stringEnd(nullptr));
}

TEST(supportStrUtil, CharacterTests) {
  EXPECT_EQ(1, isBlankChar(' '));
  EXPECT_EQ(1, isBlankChar('\t'));
  EXPECT_EQ(0, isBlankChar('\n'));
  EXPECT_EQ(1, isIdentChar('_'));
  EXPECT_EQ(1, isIdentChar('9'));
  EXPECT_EQ(1, isIdentChar('q'));
  EXPECT_EQ(0, isIdentChar('-'));
  EXPECT_EQ(0, isIdentChar(static_cast<char>(0xE9)));  // negative char: no crash
  // Codes far outside a byte must give 0 too.
  EXPECT_EQ(0, isIdentChar(100000));
  EXPECT_EQ(1, isIdentStart('_'));
  EXPECT_EQ(1, isIdentStart('Z'));
  EXPECT_EQ(0, isIdentStart('1'));
}

TEST(supportStrUtil, CapitalizeWords) {
  // Letters after the first of a word are lowered, not just left alone.
  char a[] = "hELLO wORLD";
  EXPECT_EQ(1, capitalizeWords(a));
  EXPECT_STREQ("Hello World", a);
  char b[] = "one  two ";
  EXPECT_EQ(0, capitalizeWords(b));
  EXPECT_STREQ("One  Two ", b);
}

TEST(supportStrUtil, ThousandsSeparatorsAndCommas) {
  // Groups are counted from the right and a sign is not a digit: "1234567" splits as 1, 234, 567,
  // while "-123" has only three digits and gets no comma after the minus.
  const std::pair<const char*, const char*> cases[] = {{"1234567", "1,234,567"},
                                                       {"123456", "123,456"},
                                                       {"+1000", "+1,000"},
                                                       {"-123", "-123"},
                                                       {"12", "12"},
                                                       {"-1234", "-1,234"},
                                                       {"", ""},
                                                       {"1000", "1,000"}};
  char out[64];
  for (const auto& c : cases) {
    insertThousandsSeparators(out, c.first);
    EXPECT_STREQ(c.second, out) << c.first;
    char back[64];
    // Removing the commas must give back the input exactly, sign included.
    removeCommas(back, out);
    EXPECT_STREQ(c.first, back);
  }
}

TEST(supportStrUtil, Comparisons) {
  EXPECT_EQ(1, stringsEqual("abc", "abc"));
  EXPECT_EQ(0, stringsEqual("abc", "abcd"));
  EXPECT_EQ(0, stringsEqual(nullptr, "a"));
  // The prefix is the first argument; an empty one always matches.
  EXPECT_EQ(1, hasPrefix("ab", "abc"));
  EXPECT_EQ(0, hasPrefix("abcd", "abc"));
  EXPECT_EQ(1, hasPrefix("", "abc"));
  EXPECT_EQ(2, commonPrefixLength("abx", "aby"));
  EXPECT_EQ(3, commonPrefixLength("abc", "abc"));
  EXPECT_EQ(1, commonPrefixLength("a", "ab"));
  EXPECT_EQ(0, compareNoCase("HeLLo", "hello", 5));
  EXPECT_EQ(0, compareNoCase("abcX", "ABCy", 3));
  // The result is exactly -1, 0 or 1, and the third argument caps how many characters are
  // compared.
  EXPECT_EQ(-1, compareNoCase("abc", "abd", 5));
  EXPECT_EQ(1, compareNoCase("abd", "ABC", 5));
  EXPECT_EQ(0, compareNoCase("ab", "AB", 10));  // common end
  // The shorter string sorts first, because its terminator is below 'c'.
  EXPECT_EQ(-1, compareNoCase("ab", "abc", 10));
  EXPECT_EQ(0, compareNoCase("x", "y", 0));
}

TEST(supportStrUtil, Substrings) {
  const char s[] = "Hello World";
  EXPECT_EQ(s + 6, findSubstring(s, "World"));
  EXPECT_EQ(nullptr, findSubstring(s, "world"));
  EXPECT_EQ(s + 6, findSubstringNoCase(s, "wORLD"));
  EXPECT_EQ(nullptr, findSubstringNoCase(s, "worlds"));
  // An empty needle is found at the start.
  EXPECT_EQ(s, findSubstringNoCase(s, ""));
  EXPECT_EQ(nullptr, findSubstringNoCase(nullptr, "a"));
}

TEST(supportStrUtil, CutAndSplit) {
  char a[] = "key=value";
  // The separator is overwritten with a NUL and the result points just behind it, so one buffer
  // then holds both strings.
  char* rest = cutAt(a, '=');
  EXPECT_STREQ("key", a);
  EXPECT_STREQ("value", rest);
  char b[] = "none";
  // Without a separator the result is the terminator, an empty rest rather than null.
  EXPECT_EQ(b + 4, cutAt(b, '='));
  EXPECT_EQ(b + 4, cutAt(b, 0));  // never past the terminator

  char c[] = "a,b,c";
  char* cursor = c;
  char* token = nullptr;
  // Returns where the separator stood (offset 1) and moves the cursor past it (offset 2). For the
  // last token both end on the terminator at 5, so the cursor never leaves the string.
  EXPECT_EQ(c + 1, splitAt(&token, &cursor, ','));
  EXPECT_STREQ("a", token);
  EXPECT_EQ(c + 2, cursor);
  splitAt(&token, &cursor, ',');
  EXPECT_STREQ("b", token);
  EXPECT_EQ(c + 5, splitAt(&token, &cursor, ','));
  EXPECT_STREQ("c", token);
  EXPECT_EQ(c + 5, cursor);

  const char src[] = "hello world";
  char* cur = const_cast<char*>(src);
  char out[16];
  // Copies the text before the end pointer, terminates it and returns the end of the copy. The
  // cursor goes to offset 6, one beyond the end pointer, which skips the space.
  EXPECT_EQ(out + 5, copyUpTo(out, &cur, src + 5));
  EXPECT_STREQ("hello", out);
  EXPECT_EQ(src + 6, cur);
  char* before = cur;
  EXPECT_EQ(out, copyUpTo(out, &cur, src + 2));  // end before the cursor
  EXPECT_STREQ("", out);
  EXPECT_EQ(before, cur);
}

TEST(supportStrUtil, WordsAbbreviate) {
  // Words are paired by position, and each pattern word must begin its text word, ignoring case:
  // "LI" fits "list", "TAB" fits "tables". Spare text words are allowed, spare pattern words are
  // not.
  char t1[] = "list tables", p1[] = "LI TAB";
  EXPECT_EQ(1, wordsAbbreviate(t1, p1));
  char t2[] = "list tables", p2[] = "LIST TABLEX";
  EXPECT_EQ(0, wordsAbbreviate(t2, p2));
  char t3[] = "list", p3[] = "li tab";
  EXPECT_EQ(0, wordsAbbreviate(t3, p3));  // the text runs out of words
  char t4[] = "  show  all  ", p4[] = " sh ";
  EXPECT_EQ(1, wordsAbbreviate(t4, p4));
  char t5[] = "x", p5[] = "";
  EXPECT_EQ(1, wordsAbbreviate(t5, p5));
}

TEST(supportStrUtil, IncrementNumber) {
  struct Case {
    const char* in;
    int32_t amount;
    const char* out;
    int32_t result;
  };
  // The last run of digits is changed and keeps its width: 009 becomes 010 and 10 - 3 becomes 07,
  // but 99 may grow to 100. A hyphen is plain text, so "a-7b" plus 5 gives 12, not -2. On failure
  // the input is still copied to the output.
  const Case cases[] = {
      {"part009.txt", 1, "part010.txt", 0},
      {"a99", 1, "a100", 0},
      {"x", 1, "x", SUPPORT_FAILED},
      {"a-7b", 5, "a-12b", 0},
      {"v10", -3, "v07", 0},
      {"12ab3", 1, "12ab4", 0},
      {"n99999999999", 1, "n99999999999", SUPPORT_FAILED},  // beyond 32 bits: kept
      {"n2147483647", 1, "n2147483647", SUPPORT_FAILED},
      {"", 1, "", SUPPORT_FAILED},
  };
  for (const Case& c : cases) {
    // The "#" shows that the output is really written, even for an empty input.
    char out[64] = "#";
    EXPECT_EQ(c.result, incrementNumber(out, c.in, c.amount)) << c.in;
    EXPECT_STREQ(c.out, out) << c.in;
  }
  char same[32] = "file1";
  // Input and output may be the same buffer.
  EXPECT_EQ(0, incrementNumber(same, same, 1));
  EXPECT_STREQ("file2", same);
  const std::string longText = std::string(300, 'a') + "1";
  std::string out(400, '\0');
  EXPECT_EQ(SUPPORT_FAILED, incrementNumber(out.data(), longText.c_str(), 1));
  EXPECT_STREQ(longText.c_str(), out.c_str());
}

TEST(supportStrUtil, TrimTrailingZeros) {
  EXPECT_EQ("1.5", edit("1.500", trimTrailingZeros));
  EXPECT_EQ("2", edit("2.000", trimTrailingZeros));
  // Zeros are dropped even without a decimal point, so "100" becomes "1"; a lone "0" keeps its
  // digit.
  EXPECT_EQ("1", edit("100", trimTrailingZeros));
  EXPECT_EQ("0", edit("0", trimTrailingZeros));
  EXPECT_EQ("0", edit("0.0", trimTrailingZeros));
  EXPECT_EQ("1.25", edit("1.25", trimTrailingZeros));
}

TEST(supportStrUtil, Rad50) {
  uint16_t words[4] = {};
  // Three characters make one word in base 40: A=1, B=2, 1=31 gives 1*1600 + 2*40 + 31 = 1711. The
  // '.' (28) is padded with blanks to 28*1600 = 44800.
  EXPECT_EQ(2, rad50Encode(4, "AB1.", words));
  EXPECT_EQ(1711, words[0]);
  EXPECT_EQ(44800, words[1]);
  char text[16];
  char* end = rad50Decode(4, words, text);
  EXPECT_STREQ("AB1.  ", text);
  // Decoding works in whole words, so 4 characters come back as 6.
  EXPECT_EQ(text + 6, end);

  // every code survives a round trip; other characters become blanks
  const char all[] = " ABCDEFGHIJKLMNOPQRSTUVWXYZ$._0123456789";
  uint16_t w[16];
  // 40 characters need 14 words, which decode to 42 characters, hence the two extra blanks below.
  EXPECT_EQ(14, rad50Encode(40, all, w));
  char back[64];
  rad50Decode(40, w, back);
  EXPECT_EQ(std::string(all) + "  ", back);
  EXPECT_EQ(1, rad50Encode(3, "a-Z", w));
  // 'a' and '-' have no code and count as 0, leaving only Z = 26.
  EXPECT_EQ(26, w[0]);
  EXPECT_EQ(0, rad50Encode(0, "A", w));
  // Larger than any encoded word, whose maximum is 39*1600 + 39*40 + 39 = 63999; decoding must
  // still give three characters, none of them NUL.
  const uint16_t bad[1] = {65535};
  rad50Decode(3, bad, back);
  EXPECT_EQ(3u, std::strlen(back));
}

}  // namespace
