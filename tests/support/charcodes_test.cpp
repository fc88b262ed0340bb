// Character codes and the code page conversions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/support.h"
#include "support_test_util.h"

namespace {

using supporttest::ShiftJisConfig;

// Checks how character codes are turned into bytes and back, how texts are counted, cut and
// edited, and how JIS, Shift-JIS and EUC are converted. A test that holds a ShiftJisConfig expects
// a lead byte and its trail byte to count as one character, and the setting ends with that
// object's scope. Other settings, such as the EUC switch and the trail byte source, are globals
// that a test must put back itself, or later tests would run with them.
TEST(supportCharCodes, PutCharCode) {
  ShiftJisConfig sjis;
  char buf[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(2, putCharCode(buf, 0x8140));
  EXPECT_EQ('\x81', buf[0]);
  EXPECT_EQ('\x40', buf[1]);
  EXPECT_EQ('#', buf[2]);  // nothing is terminated
  // The high byte 0x41 is no lead byte, so 0x4100 is no character: the call gives -1 and empties
  // the buffer.
  EXPECT_EQ(-1, putCharCode(buf, 0x4100));
  EXPECT_EQ('\0', buf[0]);
  EXPECT_EQ(0, putCharCode(buf, 0));
  EXPECT_EQ(1, putCharCode(buf, 'A'));
  EXPECT_EQ('A', buf[0]);
  // A null buffer still yields the length, so a caller can measure before storing.
  EXPECT_EQ(2, putCharCode(nullptr, 0x8140));
  // a lead byte alone is no valid character
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(-1, putCharCode(buf, 0x81));
  EXPECT_EQ('\0', buf[0]);
  // at most bytePositionCount bytes are taken
  EXPECT_EQ(2, putCharCode(buf, 0x778140));
  EXPECT_EQ('\x81', buf[0]);
}

TEST(supportCharCodes, PutCharCodeSingleByte) {
  char buf[2] = {'#', '#'};
  // Without a double-byte configuration the high byte 0x81 is dropped and 0x41 alone is stored.
  EXPECT_EQ(1, putCharCode(buf, 0x8141));
  EXPECT_EQ('\x41', buf[0]);
  EXPECT_EQ(1, putCharCode(nullptr, 0x41));
}

TEST(supportCharCodes, GetCharCode) {
  ShiftJisConfig sjis;
  uint16_t code = 99;
  EXPECT_EQ(2, getCharCode(&code, "\x88\x9F", 2));
  EXPECT_EQ(0x889F, code);
  // The same text and limit give 2 here but 1 in the null-output call below, so the result depends
  // on whether a code is asked for.
  EXPECT_EQ(2, getCharCode(&code, "\x88\x9F", 1));  // code of the first byte only
  EXPECT_EQ(0x88, code);
  EXPECT_EQ(1, getCharCode(&code, "A", 2));
  EXPECT_EQ('A', code);
  // The byte after the lead byte is the string's terminator, which cannot serve as a trail byte.
  EXPECT_EQ(-1, getCharCode(&code, "\x88", 2));
  EXPECT_EQ(0, getCharCode(&code, nullptr, 2));
  EXPECT_EQ(0, getCharCode(&code, "A", 0));
  EXPECT_EQ(2, getCharCode(nullptr, "\x88\x9F", 5));
  EXPECT_EQ(1, getCharCode(nullptr, "\x88\x9F", 1));
  EXPECT_EQ(-1, getCharCode(nullptr, "\x88", 2));
}

TEST(supportCharCodes, GetCharCodeSingleByte) {
  uint16_t code = 0;
  EXPECT_EQ(1, getCharCode(&code, "\x88\x9F", 2));
  EXPECT_EQ(0x88, code);
}

TEST(supportCharCodes, CharLengthBounded) {
  ShiftJisConfig sjis;
  EXPECT_EQ(0, charLengthBounded(nullptr, 4));
  EXPECT_EQ(-1, charLengthBounded("\x81", 4));
  EXPECT_EQ(2, charLengthBounded("\x81\x40", 4));
  // A limit of 1 leaves the trail byte out of view and counts the lead byte as 1; with room for
  // two bytes, a lead byte before the terminator gives -1.
  EXPECT_EQ(1, charLengthBounded("\x81\x40", 1));
  EXPECT_EQ(1, charLengthBounded("a", 4));
}

TEST(supportCharCodes, StringAndCodesRoundTrip) {
  ShiftJisConfig sjis;
  // The literal is split because a hex escape swallows all hex digits that follow: without the
  // break, the b would become part of the escape.
  const char s[] =
      "a\x88\x9F"
      "b\x81\x40";
  uint16_t codes[8];
  EXPECT_EQ(4, stringToCodes(codes, s, 8));
  EXPECT_EQ('a', codes[0]);
  EXPECT_EQ(0x889F, codes[1]);
  EXPECT_EQ('b', codes[2]);
  EXPECT_EQ(0x8140, codes[3]);
  EXPECT_EQ(0, codes[4]);
  // With a null output the maximum of 0 is ignored and the full count comes back. With a real
  // array a maximum of 0 gives 0, as the next test shows.
  EXPECT_EQ(4, stringToCodes(nullptr, s, 0));
  char back[16];
  EXPECT_EQ(6, codesToString(back, codes, sizeof back));
  EXPECT_STREQ(s, back);
  // a character that would pass the maximum is not stored, nor a NUL
  std::memset(back, '#', sizeof back);
  // The first three characters take 1 + 2 + 1 = 4 bytes; the last needs two more and would reach 6
  // of 5.
  EXPECT_EQ(4, codesToString(back, codes, 5));
  EXPECT_EQ(0, std::memcmp(back,
                           "a\x88\x9F"
                           "b#",
                           5));
  // exactly full: no room for the NUL, nothing written past the maximum
  std::memset(back, '#', sizeof back);
  EXPECT_EQ(6, codesToString(back, codes, 6));
  EXPECT_EQ('#', back[6]);
  const uint16_t bad[] = {'a', 0x4100, 0};
  EXPECT_EQ(-1, codesToString(back, bad, sizeof back));
  EXPECT_EQ(-1, stringToCodes(codes, "a\x88", 8));
  EXPECT_EQ(-1, stringToCodes(nullptr, "a\x88", 8));
}

TEST(supportCharCodes, StringToCodesStaysWithinTheMaximum) {
  ShiftJisConfig sjis;
  uint16_t codes[4] = {9, 9, 9, 9};
  // The maximum of 3 includes the closing 0, so two codes fit, and the 9 behind them shows that
  // nothing more is written.
  EXPECT_EQ(2, stringToCodes(codes, "abcdef", 3));
  EXPECT_EQ('a', codes[0]);
  EXPECT_EQ('b', codes[1]);
  EXPECT_EQ(0, codes[2]);
  EXPECT_EQ(9, codes[3]);
  EXPECT_EQ(0, stringToCodes(codes, "abc", 0));
  // without a string or codes the outputs are left empty, not stale
  codes[0] = 9;
  EXPECT_EQ(0, stringToCodes(codes, nullptr, 3));
  EXPECT_EQ(0, codes[0]);
  char text[4] = "abc";
  EXPECT_EQ(0, codesToString(text, nullptr, sizeof text));
  EXPECT_STREQ("", text);
}

TEST(supportCharCodes, StringToCodesSingleByte) {
  uint16_t codes[8];
  EXPECT_EQ(3, stringToCodes(codes,
                             "\x88\x9F"
                             "a",
                             8));
  EXPECT_EQ(0x88, codes[0]);
  EXPECT_EQ(0x9F, codes[1]);
  EXPECT_EQ(3, stringToCodes(nullptr,
                             "\x88\x9F"
                             "a",
                             8));
  char back[8];
  EXPECT_EQ(3, codesToString(back, codes, sizeof back));
  EXPECT_STREQ(
      "\x88\x9F"
      "a",
      back);
}

TEST(supportCharCodes, PackCodes) {
  ShiftJisConfig sjis;
  const char s[] =
      "\x88\x9F"
      "A";
  uint16_t codes[4] = {7, 7, 7, 7};
  EXPECT_EQ(2, packCodes(codes, 4, s, 10));
  EXPECT_EQ(0x889F, codes[0]);
  EXPECT_EQ('A', codes[1]);
  EXPECT_EQ(0, codes[2]);
  // Codes are now converted while packing: 0x889F becomes 0x3021, the same pair that the JIS test
  // below converts byte by byte.
  runtimeConfig.shiftJisToJis = 1;
  EXPECT_EQ(2, packCodes(codes, 4, s, 10));
  EXPECT_EQ(0x3021, codes[0]);
  runtimeConfig.shiftJisToJis = 0;
  // either maximum stops it; the closing 0 only when there is room
  codes[1] = 7;
  EXPECT_EQ(1, packCodes(codes, 1, s, 10));
  EXPECT_EQ(7, codes[1]);
  EXPECT_EQ(0, packCodes(codes, 4, s, 1));  // the two-byte character does not fit
  EXPECT_EQ(0, codes[0]);
}

TEST(supportCharCodes, LimitCodes) {
  uint16_t codes[300];
  for (int i = 0; i < 300; ++i) codes[i] = 'x';
  codes[299] = 0;
  // The 299 codes are cut by a 0 at index 254, yet this call returns 255; the next call counts the
  // 254 codes left before that 0.
  EXPECT_EQ(255, limitCodes(codes));
  EXPECT_EQ(0, codes[254]);
  EXPECT_EQ(254, limitCodes(codes));
  codes[3] = 0;
  EXPECT_EQ(3, limitCodes(codes));
  EXPECT_EQ(0, limitCodes(nullptr));
}

TEST(supportCharCodes, SkipAndCountCharacters) {
  const char s[] =
      "a\x88\x9F"
      "b";
  {
    ShiftJisConfig sjis;
    EXPECT_EQ(3, countChars(s));
    EXPECT_EQ(s + 3, skipChars(s, 2));
    EXPECT_EQ(s + 4, skipChars(s, 10));  // stops at the terminator
  }
  // The configuration ended with the block, so the same four bytes are now four characters.
  EXPECT_EQ(4, countChars(s));
  EXPECT_EQ(s + 2, skipChars(s, 2));
  EXPECT_EQ(nullptr, skipChars(s, -1));
  EXPECT_EQ(nullptr, skipChars(nullptr, 1));
  EXPECT_EQ(0, countChars(nullptr));
}

TEST(supportCharCodes, InsertAndDeleteBytes) {
  char s[16] = "abcd";
  int32_t marker = 0, pos = 2;
  EXPECT_EQ(0, insertByteAt(s, 'X', &marker, &pos, 0));
  EXPECT_STREQ("abXcd", s);
  EXPECT_EQ(3, pos);
  EXPECT_EQ(1, marker);
  // After this call the marker equals the new position, 4, whereas the plain insert before it took
  // the marker from 0 to 1.
  EXPECT_EQ(0, insertByteAt(s, '\n', &marker, &pos, 1));
  EXPECT_STREQ("abX\ncd", s);
  EXPECT_EQ(4, pos);
  EXPECT_EQ(4, marker);
  // Position 6 equals the text length, which is still accepted and appends.
  pos = 6;
  insertByteAt(s, 'E', &marker, &pos, 1);
  EXPECT_STREQ("abX\ncdE", s);
  pos = 9;  // beyond the text: refused
  insertByteAt(s, 'Z', &marker, &pos, 0);
  EXPECT_STREQ("abX\ncdE", s);
  EXPECT_EQ(9, pos);
  // The end offset is exclusive: 1 to 4 removes the three bytes at 1, 2 and 3.
  EXPECT_EQ(0, deleteBytes(s, 1, 4));
  EXPECT_STREQ("acdE", s);
  deleteBytes(s, 2, 1);  // to after from: refused
  deleteBytes(s, 0, 9);  // from beyond the text: refused
  EXPECT_STREQ("acdE", s);
  deleteBytes(s, 0, 4);
  EXPECT_STREQ("", s);
  EXPECT_EQ(0, isClusterMark('a'));
}

TEST(supportCharCodes, JisAndShiftJis) {
  unsigned char a = 0x30, b = 0x21;
  jisToSjis(&a, &b);
  EXPECT_EQ(0x88, a);
  EXPECT_EQ(0x9F, b);
  sjisToJis(&a, &b);
  EXPECT_EQ(0x30, a);
  EXPECT_EQ(0x21, b);
  // every JIS X 0208 row/cell survives the round trip
  for (unsigned j1 = 0x21; j1 <= 0x7E; ++j1)
    for (unsigned j2 = 0x21; j2 <= 0x7E; ++j2) {
      unsigned char x = static_cast<unsigned char>(j1), y = static_cast<unsigned char>(j2);
      jisToSjis(&x, &y);
      // Shift-JIS leaves 0xA0 to 0xDF out of the lead bytes because half-width katakana sit there
      // as single bytes. The fatal assertions stop at the first bad pair instead of reporting
      // thousands.
      ASSERT_TRUE((x >= 0x81 && x <= 0x9F) || (x >= 0xE0 && x <= 0xEF)) << j1;
      ASSERT_TRUE(y >= 0x40 && y <= 0xFC && y != 0x7F) << j1 << " " << j2;
      sjisToJis(&x, &y);
      ASSERT_EQ(j1, x);
      ASSERT_EQ(j2, y);
    }
}

TEST(supportCharCodes, EucConversionsOffCopy) {
  char out[8] = "#######";
  // With the conversion off, success is 0 and not a length; the switched-on calls in the next test
  // return the bytes written.
  EXPECT_EQ(0, eucToSjis(out, "abc", sizeof out));
  EXPECT_STREQ("abc", out);
  EXPECT_EQ(0, sjisToEuc(out, "xy", sizeof out));
  EXPECT_STREQ("xy", out);
  EXPECT_EQ(0, eucToSjis(out, "abcdefghij", 4));  // bounded by the size
  EXPECT_STREQ("abc", out);
}

TEST(supportCharCodes, EucConversionsOn) {
  ShiftJisConfig sjis;
  eucConversionOn = 1;
  char out[16];
  // EUC 0xB0 0xA1 is JIS 0x30 0x21; 0x8E 0xB1 is half-width katakana 0xB1
  EXPECT_EQ(4, eucToSjis(out,
                         "\xB0\xA1\x8E\xB1"
                         "a",
                         sizeof out));
  EXPECT_STREQ(
      "\x88\x9F\xB1"
      "a",
      out);
  EXPECT_EQ(5, sjisToEuc(out,
                         "\x88\x9F\xB1"
                         "a",
                         sizeof out));
  EXPECT_STREQ(
      "\xB0\xA1\x8E\xB1"
      "a",
      out);
  EXPECT_EQ(-1, eucToSjis(out, "", sizeof out));
  EXPECT_EQ(-1, sjisToEuc(out, nullptr, sizeof out));
  EXPECT_EQ(-1, sjisToEuc(out, "a", 0));
  // output bounded by the size, terminator included
  char small[4] = {'#', '#', '#', '#'};
  // The second character would fill all four bytes and leave no room for the terminator, so it is
  // dropped whole.
  EXPECT_EQ(2, sjisToEuc(small, "\x88\x9F\x88\x9F", 4));
  EXPECT_STREQ("\xB0\xA1", small);
  // in place
  char inPlace[16] =
      "\xB0\xA1"
      "b";
  // Reading and writing the same buffer works here because the output does not overtake the input:
  // a pair stays a pair and b stays one byte.
  EXPECT_EQ(3, eucToSjis(inPlace, inPlace, sizeof inPlace));
  EXPECT_STREQ(
      "\x88\x9F"
      "b",
      inPlace);
  eucConversionOn = 0;
}

int bytesLeft = 0;
// Hands out 0x40 while bytesLeft is positive and then -1 for the end of input. The counter drops
// on each call, so a test can tell whether a byte was read.
int32_t fakeInput() { return bytesLeft-- > 0 ? 0x40 : -1; }
int32_t nulInput() { return 0; }

TEST(supportCharCodes, ReadTrailByte) {
  ShiftJisConfig sjis;
  setTrailByteSource(fakeInput);
  char buf[3] = {'#', '#', '#'};
  bytesLeft = 1;
  EXPECT_EQ(0, readTrailByte(buf, 'A'));  // not a lead byte: nothing read
  EXPECT_EQ('#', buf[0]);
  EXPECT_EQ(1, bytesLeft);
  EXPECT_EQ(1, readTrailByte(buf, 0x81));
  EXPECT_STREQ("\x81\x40", buf);
  // Where char is signed the cast makes the lead byte negative, and it must still be recognised.
  // With no trail byte to be had, a blank replaces the half character.
  EXPECT_EQ(1, readTrailByte(buf, static_cast<char>(0x81)));  // input ended
  EXPECT_STREQ(" ", buf);
  setTrailByteSource(nulInput);
  EXPECT_EQ(1, readTrailByte(buf, 0x81));
  EXPECT_STREQ(" ", buf);
  EXPECT_EQ(0, readTrailByte(nullptr, 0x81));
  setTrailByteSource(nullptr);
}

}  // namespace
