// The string operation set: single-byte forms behave as the C library, the
// double-byte forms step by whole characters.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "support/support.h"
#include "support_test_util.h"

namespace {

// Runs the body with the Shift_JIS configuration and the double-byte forms.
class supportDoubleByte : public ::testing::Test {
 protected:
  // The sjis member is constructed with the fixture, so the configuration is in place before the
  // double-byte forms are selected.
  void SetUp() override { selectStringFunctions(1); }
  // The function table is process-wide; without this, later tests would run with the double-byte
  // forms.
  void TearDown() override { selectStringFunctions(0); }
  supporttest::ShiftJisConfig sjis;
};

class supportSingleByte : public ::testing::Test {
 protected:
  // Selects explicitly instead of relying on which test ran before. No configuration is installed,
  // since these forms work on bytes.
  void SetUp() override { selectStringFunctions(0); }
};

TEST(supportStringTable, SelectSwitchesEveryEntry) {
  selectStringFunctions(1);
  // Copied by value, because the next select call changes the global table.
  const StringFunctionTable db = stringFunctions;
  selectStringFunctions(0);
  const StringFunctionTable sb = stringFunctions;
  // Views both tables as plain pointer arrays so they can be compared entry by entry. The size
  // assertion below ties the loop bound to the struct: adding an entry stops compilation until
  // both 20s are updated.
  const void* const* a = reinterpret_cast<const void* const*>(&db);
  const void* const* b = reinterpret_cast<const void* const*>(&sb);
  static_assert(sizeof(StringFunctionTable) == 20 * sizeof(void*));
  for (int i = 0; i < 20; ++i) {
    // An equal pair would mean that an entry kept its old function when the selection changed.
    EXPECT_NE(a[i], b[i]) << "entry " << i;
    EXPECT_NE(nullptr, a[i]);
    EXPECT_NE(nullptr, b[i]);
  }
}

TEST_F(supportDoubleByte, TrailByteIsNotASeparator) {
  // 0x95 0x5C is one Shift_JIS character whose second byte equals the backslash. A byte search
  // would report a separator at offset 1, in the middle of that character.
  const char s1[] = "\x95\x5C\x41";
  EXPECT_EQ(nullptr, txStrchr(s1, '\\'));
  const char s2[] = "\x41\x5C\x95\x5C";
  // Offset 1 is a real backslash; the 0x5C at offset 3 is a trail byte. A backward search
  // therefore has to know where characters begin.
  EXPECT_EQ(s2 + 1, txStrrchr(s2, '\\'));
}

TEST_F(supportSingleByte, TrailByteIsASeparator) {
  // The same bytes as in the double-byte test, now with hits at offsets 1 and 3, because no byte
  // is treated as part of a pair.
  const char s1[] = "\x95\x5C\x41";
  EXPECT_EQ(s1 + 1, txStrchr(s1, '\\'));
  const char s2[] = "\x41\x5C\x95\x5C";
  EXPECT_EQ(s2 + 3, txStrrchr(s2, '\\'));
}

TEST_F(supportDoubleByte, CodesFindWholeCharacters) {
  const char s[] =
      "a\x95\x5C"
      "b\x95\x5C";
  // A two-byte code has the lead byte in its high half: 0x955C matches 0x95 0x5C at offset 1 first
  // and at offset 4 last. Code 0 finds the terminator at offset 6, as strchr does.
  EXPECT_EQ(s + 1, txStrchr(s, 0x955C));
  EXPECT_EQ(s + 4, txStrrchr(s, 0x955C));
  EXPECT_EQ(s + 6, txStrchr(s, 0));
  EXPECT_EQ(s + 6, txStrrchr(s, 0));
  EXPECT_EQ(nullptr, txStrchr(s, 0x5C41));
  EXPECT_EQ(s + 3, txStrchr(s, 'b'));
  // a byte passed as a (possibly negative) char
  const char k[] = "x\xB1y";
  EXPECT_EQ(k + 1, txStrchr(k, static_cast<char>(0xB1)));
  EXPECT_EQ(nullptr, txStrchr(nullptr, 'a'));
}

TEST_F(supportSingleByte, CodesAreBytesAsInTheCLibrary) {
  const char s[] =
      "a\x95\x5C"
      "b";
  // strchr converts its argument to char, so 0x955C is searched as 0x5C and found at offset 2. The
  // single-byte form must drop the high byte in the same way.
  EXPECT_EQ(std::strchr(s, 0x955C), txStrchr(s, 0x955C));
  EXPECT_EQ(s + 4, txStrchr(s, 0));
  EXPECT_EQ(std::strrchr(s, 'a'), txStrrchr(s, 'a'));
  const char k[] = "x\xB1y";
  EXPECT_EQ(k + 1, txStrchr(k, static_cast<char>(0xB1)));
}

TEST_F(supportDoubleByte, SetsCompareWholeCharacters) {
  const char s[] =
      "\x95\x5C"
      "ab\\c";
  // Results are byte counts, not character counts: one two-byte character plus 'a' and 'b' gives
  // 4.
  EXPECT_EQ(4u, txStrcspn(s, "\\"));
  EXPECT_EQ(s + 4, txStrpbrk(s, "\\"));
  EXPECT_EQ(0u, txStrcspn(s, "\x95\x5C"));
  // The single matching character counts as 2 bytes.
  EXPECT_EQ(2u, txStrspn(s, "\x95\x5C"));
  // a one-byte character never matches a two-byte set character
  EXPECT_EQ(0u, txStrspn("\\\\x", "\x95\x5C"));
  EXPECT_EQ(nullptr, txStrpbrk("\\\\x", "\x95\x5C"));
  EXPECT_EQ(3u, txStrcspn("\\\\x", "\x95\x5C"));
}

TEST_F(supportSingleByte, SetsCompareBytes) {
  const char s[] =
      "\x95\x5C"
      "ab\\c";
  // Here the 0x5C at offset 1 already ends the span, where the double-byte form went on to 4.
  EXPECT_EQ(1u, txStrcspn(s, "\\"));
  EXPECT_EQ(s + 1, txStrpbrk(s, "\\"));
  // The set is the two separate bytes 0x95 and 0x5C, so both leading backslashes match.
  EXPECT_EQ(2u, txStrspn("\\\\x", "\x95\x5C"));
  EXPECT_EQ(std::strspn("aab", "a"), txStrspn("aab", "a"));
}

TEST_F(supportDoubleByte, CaseChangesOnlySingleByteCharacters) {
  // Read as 'a', the pair 0x82 0x61, then 'b'. Upper-casing the trail byte 0x61 would turn the
  // pair into 0x82 0x41, a different character, so only the outer letters change. The function
  // edits in place and returns its argument.
  char up[] = "\x61\x82\x61\x62";
  EXPECT_EQ(up, txStrupr(up));
  EXPECT_STREQ("\x41\x82\x61\x42", up);
  char low[] =
      "A\x82\x41"
      "B";
  txStrlwr(low);
  EXPECT_STREQ(
      "a\x82\x41"
      "b",
      low);
  // The trail bytes 0x61 and 0x41 differ only by ASCII case, but inside a pair they must not be
  // folded together.
  EXPECT_NE(0, txStricmp("\x82\x61", "\x82\x41"));
  EXPECT_EQ(0, txStricmp("Table\x82\x61", "tABLE\x82\x61"));
  EXPECT_LT(txStricmp("abc", "ABD"), 0);
  EXPECT_GT(txStricmp("\xE0", "a"), 0);  // compared as unsigned bytes
}

TEST_F(supportSingleByte, CaseChangesEveryByte) {
  // The same input as the double-byte test; now the 0x61 after 0x82 is folded too, while 0x82
  // itself stays.
  char up[] = "\x61\x82\x61\x62";
  txStrupr(up);
  EXPECT_STREQ("\x41\x82\x41\x42", up);
  char low[] =
      "A\x82\x41"
      "B";
  txStrlwr(low);
  EXPECT_STREQ(
      "a\x82\x61"
      "b",
      low);
  // Equal here because the second bytes are folded like ordinary letters.
  EXPECT_EQ(0, txStricmp("\x82\x61", "\x82\x41"));
  EXPECT_EQ(nullptr, txStrupr(nullptr));
}

TEST_F(supportDoubleByte, StricmpLooksAtTheFirst255Bytes) {
  // The strings differ beyond case only at index 255, the 256th byte ('A' against 'b'). The
  // comparison has stopped by then, so they count as equal.
  const std::string a = std::string(255, 'x') + "A";
  const std::string b = std::string(255, 'X') + "b";
  EXPECT_EQ(0, txStricmp(a.c_str(), b.c_str()));
}

TEST_F(supportDoubleByte, TokensStepByCharacters) {
  // The calls form one sequence: passing nullptr continues in the string given last, so their
  // order matters. Two adjacent backslashes act as one separator, leaving "c" as the second token,
  // and an exhausted string keeps returning nullptr.
  char s[] =
      "a\x95\x5C"
      "b\\\\c";
  EXPECT_STREQ(
      "a\x95\x5C"
      "b",
      txStrtok(s, "\\"));
  EXPECT_STREQ("c", txStrtok(nullptr, "\\"));
  EXPECT_EQ(nullptr, txStrtok(nullptr, "\\"));
  EXPECT_EQ(nullptr, txStrtok(nullptr, "\\"));
  // a two-byte delimiter is skipped whole; its second byte alone is no delimiter
  char t[] = "x\x81\x40y@z";
  EXPECT_STREQ("x", txStrtok(t, "\x81\x40"));
  // '@' is 0x40, the trail byte of the delimiter, yet it stays inside the token.
  EXPECT_STREQ("y@z", txStrtok(nullptr, "\x81\x40"));
  EXPECT_EQ(nullptr, txStrtok(nullptr, "\x81\x40"));
  // A string of nothing but delimiters has no token, not an empty one.
  char only[] = "\\\\";
  EXPECT_EQ(nullptr, txStrtok(only, "\\"));
}

TEST_F(supportSingleByte, TokensStepByBytes) {
  char s[] =
      "a\x95\x5C"
      "b\\\\c";
  // The trail byte 0x5C is taken as a delimiter, which splits the two-byte character and gives
  // three tokens instead of two.
  EXPECT_STREQ("a\x95", txStrtok(s, "\\"));
  EXPECT_STREQ("b", txStrtok(nullptr, "\\"));
  EXPECT_STREQ("c", txStrtok(nullptr, "\\"));
  EXPECT_EQ(nullptr, txStrtok(nullptr, "\\"));
  char t[] = "x@y";
  // The delimiter string is a set of bytes here, so '@' (0x40) separates on its own.
  EXPECT_STREQ("x", txStrtok(t, "\x81\x40"));
  EXPECT_STREQ("y", txStrtok(nullptr, "\x81\x40"));
}

TEST_F(supportSingleByte, ClassTestsAreTheCLibrarys) {
  using Fn = int (*)(int);
  struct Pair {
    Fn tx;
    int (*c)(int);
  };
  const Pair pairs[] = {{txIsalnum, ::isalnum}, {txIsalpha, ::isalpha}, {txIscntrl, ::iscntrl},  {txIsdigit, ::isdigit},
                        {txIsgraph, ::isgraph}, {txIslower, ::islower}, {txIsprint, ::isprint},  {txIspunct, ::ispunct},
                        {txIsspace, ::isspace}, {txIsupper, ::isupper}, {txIsxdigit, ::isxdigit}};
  // Both sides are reduced to zero or nonzero, because the C functions promise only a nonzero
  // value for true.
  for (const Pair& p : pairs)
    for (int c = 0; c < 256; ++c) EXPECT_EQ(p.c(c) != 0, p.tx(c) != 0) << c;
  // codes beyond a byte belong to no class
  EXPECT_EQ(0, txIsalpha(0x8260));
  // Unlike the C functions, the answer for true is exactly 1.
  EXPECT_EQ(1, txIsupper(static_cast<char>('A')));
}

TEST_F(supportDoubleByte, ClassTestsFollowTheConfiguration) {
  // One code with its expected answer, 0 or 1, for each class test. The rows are filled by
  // position, so the field order must match the column heading of the table.
  struct Row {
    int code;
    int alnum, alpha, cntrl, digit, graph, lower, print, punct, space, upper, xdigit;
  };
  // Some answers follow from others in these rows: alnum is alpha or digit, graph is alnum or
  // punct, and print is graph plus the ordinary space. Tab and the ideographic space count as
  // space but not as print. Katakana is alpha without being upper or lower.
  const Row rows[] = {
      //          aln alp cnt dig gra low pri pun spa upp xdi
      {'A', 1, 1, 0, 0, 1, 0, 1, 0, 0, 1, 1},    {'z', 1, 1, 0, 0, 1, 1, 1, 0, 0, 0, 0},
      {'5', 1, 0, 0, 1, 1, 0, 1, 0, 0, 0, 1},    {' ', 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0},
      {'\t', 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0},   {'!', 0, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0},
      {'\\', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},    // excluded from punct
      {'~', 0, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0},     // member string
      {0xB1, 1, 1, 0, 0, 1, 0, 1, 0, 0, 0, 0},    // half-width katakana
      {0x8260, 1, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0},  // full-width A
      {0x8250, 1, 0, 0, 1, 1, 0, 1, 0, 0, 0, 0},  // full-width 1
      {0x8140, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0},  // ideographic space
      {0x889F, 1, 1, 0, 0, 1, 0, 1, 0, 0, 0, 0},  // member of other-alpha
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  // Codes are printed in hex on failure, so that a row such as 0x8260 can be recognised.
  for (const Row& r : rows) {
    EXPECT_EQ(r.alnum, txIsalnum(r.code)) << std::hex << r.code;
    EXPECT_EQ(r.alpha, txIsalpha(r.code)) << std::hex << r.code;
    EXPECT_EQ(r.cntrl, txIscntrl(r.code)) << std::hex << r.code;
    EXPECT_EQ(r.digit, txIsdigit(r.code)) << std::hex << r.code;
    EXPECT_EQ(r.graph, txIsgraph(r.code)) << std::hex << r.code;
    EXPECT_EQ(r.lower, txIslower(r.code)) << std::hex << r.code;
    EXPECT_EQ(r.print, txIsprint(r.code)) << std::hex << r.code;
    EXPECT_EQ(r.punct, txIspunct(r.code)) << std::hex << r.code;
    EXPECT_EQ(r.space, txIsspace(r.code)) << std::hex << r.code;
    EXPECT_EQ(r.upper, txIsupper(r.code)) << std::hex << r.code;
    EXPECT_EQ(r.xdigit, txIsxdigit(r.code)) << std::hex << r.code;
  }
}

TEST(supportCharClasses, EmptyConfigurationClassesHoldNothing) {
  // This configuration carries no class contents, so a double-byte class test has nothing to
  // match.
  supporttest::ShiftJisConfig noClasses(-1, false);
  selectStringFunctions(1);
  // Taken while the double-byte forms are active; the checks come after the table has been
  // switched back.
  const int alnumA = txIsalnum(0x41);
  selectStringFunctions(0);
  EXPECT_EQ(0, alnumA);  // the configured classes, not the C library
  EXPECT_EQ(1, txIsalnum(0x41));
}

TEST_F(supportDoubleByte, DoubleByteCodeIsAMemberOnlyAsAWholeCharacter) {
  // class 8 has the member string "\x88\x9F"
  EXPECT_EQ(1, charInClass(CLASS_OTHER_ALPHA, 0x889F));
  // Compares all 16 bits: 0x109F shares the byte 0x9F with the member 0x889F, and 0x9F88 has the
  // same two bytes swapped.
  EXPECT_EQ(0, charInClass(CLASS_OTHER_ALPHA, 0x109F));  // same low byte only
  EXPECT_EQ(0, charInClass(CLASS_OTHER_ALPHA, 0x9F88));
  // A class index below 0 or at CLASS_COUNT is answered with 0 instead of indexing the array. Code
  // 0 belongs to no class, although member strings end in a NUL.
  EXPECT_EQ(0, charInClass(-5, 'a'));
  EXPECT_EQ(0, charInClass(CLASS_COUNT, 'a'));
  EXPECT_EQ(0, charInClass(CLASS_LOWER, 0));
}

TEST_F(supportDoubleByte, ByteCodeIsNoMemberThroughASecondByte) {
  // Upper-case members: full-width A and B (0x82 0x60, 0x82 0x61), whose
  // second bytes are '`' and 'a'; punctuation members: the ideographic
  // comma 0x81 0x41 (second byte 'A') after the ASCII ones.
  CharClass& upper = runtimeConfig.classes[CLASS_UPPER];
  CharClass& punct = runtimeConfig.classes[CLASS_PUNCT];
  char upperMembers[] = "\x82\x60\x82\x61";
  char punctMembers[] = "{|}~\x81\x41";
  char* const savedUpper = upper.members;
  char* const savedPunct = punct.members;
  upper.members = upperMembers;
  punct.members = punctMembers;
  // All answers are collected before the pointers are restored, since the class tests read the
  // member strings at call time.
  const int upperA = txIsupper('a'), upperQuote = txIsupper('`');
  const int upperFullB = txIsupper(0x8261), lowerA = txIslower('a');
  const int punctA = txIspunct('A'), punctTilde = txIspunct('~');
  const int punctComma = txIspunct(0x8141);
  upper.members = savedUpper;
  punct.members = savedPunct;
  // 'a' is 0x61, present among the upper-case members only as the second byte of 0x82 0x61. The
  // whole code 0x8261 does match.
  EXPECT_EQ(0, upperA);
  EXPECT_EQ(0, upperQuote);
  EXPECT_EQ(1, upperFullB);
  EXPECT_EQ(1, lowerA);
  EXPECT_EQ(0, punctA);
  EXPECT_EQ(1, punctTilde);
  EXPECT_EQ(1, punctComma);
}

TEST_F(supportDoubleByte, CharacterLengthAndValidity) {
  // A lead byte with nothing after it is invalid but still has length 1, so a scan that steps by
  // charLength keeps moving over damaged text.
  EXPECT_EQ(1, charLength("\x81"));
  EXPECT_EQ(0, isValidChar("\x81"));
  EXPECT_EQ(2, charLength("\x81\x40"));
  EXPECT_EQ(1, isValidChar("\x81\x40"));
  EXPECT_EQ(1, charLength("\x81\x20"));  // lead without a valid second byte
  EXPECT_EQ(0, isValidChar("\x81\x20"));
  EXPECT_EQ(1, charLength("A"));
  EXPECT_EQ(1, isValidChar("A"));
  // The empty string also gives 1, not 0, so a loop has to test for the terminator itself before
  // stepping.
  EXPECT_EQ(1, charLength(""));
  EXPECT_EQ(0, charLength(nullptr));
  EXPECT_EQ(0, isValidChar(nullptr));
  // 0xE0 opens the second lead range; 0xFD lies just above its end, 0xFC.
  EXPECT_EQ(2, charLength("\xE0\x5C"));
  EXPECT_EQ(1, charLength("\xFD\x40"));  // outside the lead ranges
}

TEST(supportCharacters, SingleByteConfigurationMakesEveryByteACharacter) {
  // Precondition of this test: whatever ran before has left no position lists behind. With none,
  // every byte is a valid character of length 1, even 0x81.
  EXPECT_EQ(0, runtimeConfig.bytePositionCount);
  EXPECT_EQ(1, charLength("\x81\x40"));
  EXPECT_EQ(1, isValidChar("\x81"));
  EXPECT_EQ(0, isByteAtPosition(0x81, 0));
}

TEST(supportCharacters, ATerminatorNeverBelongsToACharacter) {
  // A configuration that lists every byte, NUL included, at both positions.
  ByteRange all = {0x00, 0xFF};
  // Taken literally, these ranges would make 0x81 and the following NUL a two-byte character, and
  // a scan would step over the end of the string.
  ByteRangeList lists[2] = {{1, &all}, {1, &all}};
  // The lists live on this stack frame, so the saved configuration must be back in place before
  // the test returns.
  const RuntimeConfig saved = runtimeConfig;
  runtimeConfig = {};
  runtimeConfig.bytePositionCount = 2;
  runtimeConfig.positionRanges = lists;
  selectStringFunctions(1);
  const char s[] = "\x81";
  const int len = charLength(s);
  const int lenEmpty = charLength("");
  // Everything is measured under the special configuration and checked only after it has been
  // undone.
  const size_t span = txStrcspn(s, "x");
  const int chars = countChars(s);
  selectStringFunctions(0);
  runtimeConfig = saved;
  EXPECT_EQ(1, len);
  EXPECT_EQ(1, lenEmpty);
  EXPECT_EQ(1u, span);
  EXPECT_EQ(1, chars);
}

TEST(supportConfiguration, RangesAndPositions) {
  supporttest::ShiftJisConfig sjis;
  EXPECT_EQ(1, isByteAtPosition(0x82, 0));
  EXPECT_EQ(1, isByteAtPosition(0x41, 1));
  EXPECT_EQ(0, isByteAtPosition(0x41, 0));
  EXPECT_EQ(0, isByteAtPosition(0x82, 2));
  // A negative position is out of range just like one past the last list.
  EXPECT_EQ(0, isByteAtPosition(0x82, -1));
  const ByteRange r[2] = {{10, 20}, {0x80000000u, 0xFFFFFFFFu}};
  // Both bounds are inclusive: 10 and 20 are inside the first range, 21 is not.
  EXPECT_EQ(1, valueInRanges(2, r, 10));
  EXPECT_EQ(1, valueInRanges(2, r, 20));
  EXPECT_EQ(0, valueInRanges(2, r, 21));
  EXPECT_EQ(1, valueInRanges(2, r, 0x90000000u));  // unsigned comparison
  EXPECT_EQ(0, valueInRanges(0, r, 10));
  // A null table yields 0 even when the count says 2.
  EXPECT_EQ(0, valueInRanges(2, nullptr, 10));
}

TEST(supportConfiguration, AlignUp) {
  // The 8-byte alignment of the buffer makes offsets stand for addresses; otherwise buf + 1
  // rounded up to 8 need not be buf + 8.
  alignas(8) char buf[16] = {};
  EXPECT_EQ(buf + 1, alignUp(buf + 1, 1));
  EXPECT_EQ(buf + 2, alignUp(buf + 1, 2));
  EXPECT_EQ(buf + 4, alignUp(buf + 1, 4));
  EXPECT_EQ(buf + 8, alignUp(buf + 1, 8));
  // An address that is already aligned does not move.
  EXPECT_EQ(buf + 8, alignUp(buf + 8, 8));
  EXPECT_EQ(buf + 3, alignUp(buf + 3, 3));  // not an alignment: unchanged
}

}  // namespace
