// The run-time configuration parser: 'rtCf' resource bytes into the
// process-wide configuration, and damaged resources refused whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "support/support.h"

namespace {

// Builds resource images word by word in memory, hands them to parseRuntimeConfigData and checks
// what lands in the global runtimeConfig. An image is eight header words, then position range
// lists if the multi-byte flag is set, then ten class records of member string, include ranges and
// exclude ranges. Good images must fill the configuration; damaged ones must return false and
// leave it empty. The fixture releases the shared configuration after each test, so none sees what
// another parsed.
struct Bytes {
  std::vector<uint8_t> b;
  Bytes& w(uint32_t v) {
    // Low byte first: w(7) appends 07 00 00 00.
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  // The length is passed in because it counts the NUL: s("abc", 4) stores 4, then "abc" and its
  // terminator. Padding realigns the next word to four bytes.
  Bytes& s(const char* text, size_t length) {
    w(static_cast<uint32_t>(length));
    for (size_t i = 0; i < length; ++i) b.push_back(static_cast<uint8_t>(text[i]));
    while (b.size() % 4) b.push_back(0);
    return *this;
  }
  // An empty list is still one word, the zero count.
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
  // The first list holds lead bytes (position 0), the second trail bytes (position 1).
  x.ranges({{0x81, 0x9F}, {0xE0, 0xFC}}).ranges({{0x40, 0x7E}, {0x80, 0xFC}});
  for (int i = 0; i < 10; ++i) {
    if (i == 5) x.s("abc", 4).ranges({{'a', 'z'}}).ranges({});
    else if (i == 1) x.s("", 1).ranges({}).ranges({{1, 2}});
    else x.w(0).ranges({}).ranges({});
  }
  return x;
}

class supportRuntimeConfiguration : public ::testing::Test {
 protected:
  void TearDown() override { releaseRuntimeConfig(); }
};

TEST_F(supportRuntimeConfiguration, ShiftJisRangesAndClasses) {
  Bytes x = shiftJis();
  ASSERT_TRUE(parseRuntimeConfigData(x.b.data(), x.b.size()));
  EXPECT_EQ(runtimeConfig.bytePositionCount, 2);
  EXPECT_EQ(runtimeConfig.shiftJisToJis, 1);
  EXPECT_EQ(runtimeConfig.word0, 7);
  EXPECT_EQ(isByteAtPosition(0x82, 0), 1);
  EXPECT_EQ(isByteAtPosition(0x41, 1), 1);
  EXPECT_EQ(isByteAtPosition(0x41, 0), 0);
  // Only positions 0 and 1 are configured, so position 2 accepts nothing.
  EXPECT_EQ(isByteAtPosition(0x82, 2), 0);
  ASSERT_NE(runtimeConfig.classes[5].members, nullptr);
  EXPECT_STREQ(runtimeConfig.classes[5].members, "abc");
  EXPECT_EQ(runtimeConfig.classes[5].includeRanges.count, 1);
  EXPECT_EQ(runtimeConfig.classes[1].members, nullptr);  // length 1: no member string
  EXPECT_EQ(runtimeConfig.classes[1].excludeRanges.count, 1);
  EXPECT_EQ(runtimeConfig.classes[1].excludeRanges.ranges[0].high, 2u);
}

TEST_F(supportRuntimeConfiguration, MultiByteOffReadsClassesFromOffset32) {
  // With the flag off, the count of 2 is ignored and no position lists are read.
  Bytes x = header(0, 2);
  for (int i = 0; i < 10; ++i) x.s("d", 2).ranges({}).ranges({});
  ASSERT_TRUE(parseRuntimeConfigData(x.b.data(), x.b.size()));
  EXPECT_EQ(runtimeConfig.bytePositionCount, 0);
  EXPECT_STREQ(runtimeConfig.classes[9].members, "d");
}

TEST_F(supportRuntimeConfiguration, APositionListEndingTheResourceHasNoClasses) {
  // 44 bytes in all: header 32, list count 4, one pair 8.
  Bytes x = header(1, 1);
  x.ranges({{0, 0x7F}});
  ASSERT_TRUE(parseRuntimeConfigData(x.b.data(), x.b.size()));
  EXPECT_EQ(runtimeConfig.bytePositionCount, 1);
  EXPECT_EQ(runtimeConfig.classes[0].members, nullptr);
}

TEST_F(supportRuntimeConfiguration, DamagedResourcesAreRefusedWhole) {
  const Bytes good = shiftJis();
  std::vector<std::vector<uint8_t>> bad;
  // Cuts at 4 and 31 break the header, 36 leaves a list count without pairs, 40 a low bound
  // without its high, and the last one loses a byte of the final count.
  for (size_t cut : {size_t{0}, size_t{4}, size_t{31}, size_t{36}, size_t{40}, good.b.size() - 1})
    bad.emplace_back(good.b.begin(), good.b.begin() + cut);
  bad.push_back(header(1, 0x7FFFFFFF).b);  // count past the end
  bad.push_back(header(1, 0xFFFFFFFF).b);  // negative count
  Bytes hugeList = header(1, 1);
  // At eight bytes a pair this needs 0x80000000 bytes, too large for a signed 32-bit size.
  hugeList.w(0x10000000).w(1).w(2);  // more pairs than bytes
  bad.push_back(hugeList.b);
  Bytes negList = header(1, 1);
  negList.w(0xFFFFFFFF);
  bad.push_back(negList.b);
  Bytes longString = header(0, 0);
  longString.w(1000).w(0);  // member string past the end
  bad.push_back(longString.b);
  Bytes unterminated = header(0, 0);
  unterminated.w(4).w(0x41414141).w(0).w(0);  // no NUL within its bytes
  bad.push_back(unterminated.b);
  for (size_t i = 0; i < bad.size(); ++i) {
    EXPECT_FALSE(parseRuntimeConfigData(bad[i].data(), bad[i].size())) << i;
    // A refusal must leave nothing half filled, even when the damage comes after valid lists.
    EXPECT_EQ(runtimeConfig.bytePositionCount, 0) << i;
    EXPECT_EQ(runtimeConfig.positionRanges, nullptr) << i;
    for (const CharClass& c : runtimeConfig.classes) EXPECT_EQ(c.members, nullptr) << i;
  }
}

}  // namespace
