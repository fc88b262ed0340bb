// The stored form read and built without a list, including damaged images,
// and the growable buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "rsc/rsc.h"
#include "rsc/strlist/strlist.h"

using namespace rm;

namespace {

using Bytes = std::vector<uint8_t>;

// The low byte goes first whatever the host's byte order, so 3 becomes 03 00 00 00. The damage
// tests rely on this when they patch single bytes.
void put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A stored record: n info words, text (null = length 0), padding.
void putRecord(Bytes& b, std::vector<int32_t> info, const char* text) {
  put32(b, static_cast<uint32_t>(info.size()));
  for (int32_t w : info) put32(b, static_cast<uint32_t>(w));
  // The length counts the NUL: "five" stores 5, and an empty but non-null text would store 1. Only
  // a null text gives 0, and then the copy loop below never touches the pointer.
  uint32_t length = text ? static_cast<uint32_t>(std::strlen(text) + 1) : 0;
  put32(b, length);
  for (uint32_t i = 0; i < length; ++i) b.push_back(static_cast<uint8_t>(text[i]));
  while (b.size() % 4) b.push_back(0);
}

// Offsets used by the damage tests: the header fills bytes 0 to 7 (info count, entry count),
// record 0 starts at 8, record 1 at 32, record 2 at 44, and the image ends at 72. The records
// carry 2, 1 and 3 info words although the header says 2, so readers must go by the count in each
// record.
Bytes sample() {
  Bytes b;
  put32(b, 2);
  put32(b, 3);
  putRecord(b, {5, -6}, "five");
  putRecord(b, {7}, nullptr);
  putRecord(b, {8, 9, 10}, "eight");
  return b;
}

struct Seen {
  std::vector<std::string> texts;
  std::vector<std::vector<int32_t>> info;
};

// Returning 0 lets the walk go on. The text goes straight into a std::string, which must not be
// built from null, so this relies on ForEach passing "" for a record without text.
int32_t collect(const char* text, const int32_t* info, int32_t n, void* extra) {
  Seen* s = static_cast<Seen*>(extra);
  s->texts.push_back(text);
  s->info.emplace_back(info, info + n);
  return 0;
}

TEST(strlistImage, HeaderAndEntries) {
  Bytes b = sample();
  // The -1 seeds show that the call writes all three outputs. The third one comes back as 0,
  // although the stored header has just two words.
  int32_t ic = -1, count = -1, third = -1;
  ASSERT_EQ(0, strListImageHeader(&ic, &count, &third, b.data(), b.size()));
  EXPECT_EQ(2, ic);
  EXPECT_EQ(3, count);
  EXPECT_EQ(0, third);
  // Each output pointer may be null, which turns the call into a plain check of the header.
  EXPECT_EQ(0, strListImageHeader(nullptr, nullptr, nullptr, b.data(), b.size()));

  const char* text = nullptr;
  int32_t info[4] = {0, 0, 0, 0};
  int32_t n = 0;
  ASSERT_EQ(0, strListImageEntry(&text, info, 4, &n, b.data(), b.size(), 0));
  EXPECT_STREQ("five", text);
  EXPECT_EQ(2, n);
  EXPECT_EQ(-6, info[1]);
  ASSERT_EQ(0, strListImageEntry(&text, info, 4, &n, b.data(), b.size(), 1));
  EXPECT_STREQ("", text);  // no text bytes
  EXPECT_EQ(1, n);
  // The caller's array bounds the copy, not the stored n.
  int32_t two[2] = {0, 0};
  int32_t guard = 12345;
  ASSERT_EQ(0, strListImageEntry(&text, two, 2, &n, b.data(), b.size(), 2));
  EXPECT_STREQ("eight", text);
  EXPECT_EQ(3, n);
  EXPECT_EQ(9, two[1]);
  EXPECT_EQ(12345, guard);
  // Index 3 equals the count and is refused. The outputs are cleared as well, so "eight" and 3
  // from the previous call cannot be mistaken for a result.
  EXPECT_EQ(RM_ERR_FAILED, strListImageEntry(&text, info, 4, &n, b.data(), b.size(), 3));
  EXPECT_EQ(nullptr, text);
  EXPECT_EQ(0, n);
  EXPECT_EQ(RM_ERR_FAILED, strListImageEntry(&text, info, 4, &n, b.data(), b.size(), -1));
}

TEST(strlistImage, ForEachVisitsEveryRecordInOrder) {
  Bytes b = sample();
  Seen seen;
  ASSERT_EQ(0, strListImageForEach(b.data(), b.size(), collect, &seen));
  EXPECT_EQ((std::vector<std::string>{"five", "", "eight"}), seen.texts);
  EXPECT_EQ((std::vector<int32_t>{8, 9, 10}), seen.info[2]);
  // Counts its calls through the extra pointer and answers 77 on the second. ForEach must hand
  // that value back unchanged and leave the third record unvisited.
  auto stopAtSecond = [](const char*, const int32_t*, int32_t, void* extra) -> int32_t {
    return ++*static_cast<int*>(extra) == 2 ? 77 : 0;
  };
  int calls = 0;
  EXPECT_EQ(77, strListImageForEach(b.data(), b.size(), stopAtSecond, &calls));
  EXPECT_EQ(2, calls);
  EXPECT_EQ(RM_ERR_BAD_ARGUMENT, strListImageForEach(b.data(), b.size(), nullptr, nullptr));
}

// Damaged images: each is refused by every reader, and ForEach calls nothing.
TEST(strlistImage, DamagedImagesAreRefusedWithoutReadingPastThem) {
  // Damage late in an image need not stop the entry reader from serving earlier records, so each
  // case names the index at which it has to fail. ForEach has no such allowance and must refuse
  // the whole image.
  struct Case {
    const char* what;
    Bytes bytes;
    int32_t badIndex;  // first entry the entry reader must refuse
  };
  std::vector<Case> cases;
  Bytes good = sample();
  cases.push_back({"cut inside the header", Bytes(good.begin(), good.begin() + 6), 0});
  // Leaves 66 of 72 bytes. The last text starts at 64, so two of its six bytes remain while
  // records 0 and 1 are still whole.
  cases.push_back({"cut inside the last text", Bytes(good.begin(), good.end() - 6), 2});
  cases.push_back({"cut inside a length word", Bytes(good.begin(), good.begin() + 18), 0});
  {
    Bytes b = good;
    b[4] = 4;  // four entries claimed, three stored
    cases.push_back({"count past the records", b, 3});
  }
  {
    Bytes b = good;
    // Offset 8 is the info count of record 0. 0x3FFFFFFF words take 0xFFFFFFFC bytes, so adding
    // the current offset in 32 bits would wrap round to a small number and pass a careless bounds
    // check.
    b[8] = 0xFF, b[9] = 0xFF, b[10] = 0xFF, b[11] = 0x3F;  // huge n
    cases.push_back({"huge info count", b, 0});
  }
  {
    Bytes b = good;
    // Offset 20 is the length word of record 0: 8 for the header, 4 for the info count and 8 for
    // two info words. The value 0x7FFFFFF0 is still positive, but adding the text's offset of 24
    // exceeds a signed 32-bit integer.
    b[8 + 12] = 0xF0, b[8 + 13] = 0xFF, b[8 + 14] = 0xFF, b[8 + 15] = 0x7F;  // huge length
    cases.push_back({"text length past the end", b, 0});
  }
  {
    Bytes b = good;
    // Taken as unsigned, this length rounded up to a multiple of four wraps to 0 in 32 bits, so
    // the check has to come before the rounding.
    b[8 + 12] = 0xFF, b[8 + 13] = 0xFF, b[8 + 14] = 0xFF, b[8 + 15] = 0xFF;  // -1
    cases.push_back({"negative text length", b, 0});
  }
  {
    Bytes b = good;
    // The text starts at 24, so its fifth byte is at 28. The length still fits the image; looking
    // at the last stored byte is what reveals this damage.
    b[8 + 16 + 4] = 'X';  // the NUL of "five"
    cases.push_back({"text without its NUL", b, 0});
  }
  {
    Bytes b = good;
    // Byte 7 is the top byte of the entry count, which becomes 0x80000003.
    b[7] = 0x80;  // negative count
    cases.push_back({"negative count", b, 0});
  }
  for (const Case& c : cases) {
    // Copy to a buffer of exactly the image's size, so reading past it is
    // caught by the sanitizers.
    std::vector<uint8_t> exact(c.bytes);
    exact.shrink_to_fit();
    Seen seen;
    EXPECT_NE(0, strListImageForEach(exact.data(), exact.size(), collect, &seen)) << c.what;
    // Several cases start with sound records, so an empty list here means ForEach checked the
    // whole image before its first callback.
    EXPECT_TRUE(seen.texts.empty()) << c.what;
    // Starts non-null so that the null expected below must have been written by the reader.
    const char* text = "x";
    int32_t info[4];
    int32_t n = 9;
    EXPECT_EQ(RM_ERR_FAILED, strListImageEntry(&text, info, 4, &n, exact.data(), exact.size(), c.badIndex)) << c.what;
    EXPECT_EQ(nullptr, text) << c.what;
  }
  // Seven bytes are one short of the header. A null image is refused whatever size is claimed for
  // it.
  EXPECT_EQ(RM_ERR_FAILED, strListImageHeader(nullptr, nullptr, nullptr, good.data(), 7));
  EXPECT_EQ(RM_ERR_FAILED, strListImageHeader(nullptr, nullptr, nullptr, nullptr, 100));
}

TEST(strlistImage, AppendBuildsWhatTheReadersRead) {
  int32_t before = getStatistics()->blockBytes;
  // A null pointer with size 0 is the starting state: the first append creates the header together
  // with the record. The caller owns the block and releases it with blockFree.
  void* image = nullptr;
  uint32_t size = 0;
  int32_t info1[2] = {1, 2};
  int32_t info2[3] = {3, 4, 5};
  ASSERT_EQ(0, strListImageAppend(&image, &size, "one", info1, 2));
  // Header 8, info count 4, two info words 8, length 4, and "one" with its NUL 4, which gives 28.
  EXPECT_EQ(8u + 4 + 8 + 4 + 4, size);
  ASSERT_EQ(0, strListImageAppend(&image, &size, nullptr, info2, 3));
  ASSERT_EQ(0, strListImageAppend(&image, &size, "three!", nullptr, 0));
  int32_t ic = 0, count = 0;
  strListImageHeader(&ic, &count, nullptr, image, size);
  EXPECT_EQ(2, ic);  // from the first record
  EXPECT_EQ(3, count);
  Seen seen;
  ASSERT_EQ(0, strListImageForEach(image, size, collect, &seen));
  EXPECT_EQ((std::vector<std::string>{"one", "", "three!"}), seen.texts);
  EXPECT_EQ((std::vector<int32_t>{3, 4, 5}), seen.info[1]);
  EXPECT_TRUE(seen.info[2].empty());
  // The record without text stores length 0.
  const uint8_t* p = static_cast<const uint8_t*>(image);
  // The second record starts at 28; its info count and three info words take 16 bytes, so its
  // length word is at 44.
  EXPECT_EQ(0, p[28 + 16]);
  EXPECT_EQ(size % 4, 0u);
  EXPECT_EQ(RM_ERR_FAILED, strListImageAppend(&image, &size, "x", nullptr, -1));
  blockFree(image, 1);
  EXPECT_EQ(before, getStatistics()->blockBytes);
}

TEST(strlistImage, AppendWithoutMemoryKeepsTheImage) {
  void* image = nullptr;
  uint32_t size = 0;
  ASSERT_EQ(0, strListImageAppend(&image, &size, "a", nullptr, 0));
  void* kept = image;
  // The argument is the number of allocations that still succeed, so 0 fails the very next one. -1
  // switches the injection off again.
  blockInjectFailure(0);
  EXPECT_EQ(RM_ERR_FAILED, strListImageAppend(&image, &size, "b", nullptr, 0));
  blockInjectFailure(-1);
  // After a failed append the old block is still valid at the same address and still the caller's
  // to free.
  EXPECT_EQ(kept, image);
  EXPECT_EQ(20u, size);
  blockFree(image, 1);
}

TEST(strlistGrowBuffer, GrowsByWholeSteps) {
  GrowBuffer b;
  // Three bytes with a step of 10 give a capacity of 10. The next append needs 19 bytes, so one
  // more step makes it 20.
  ASSERT_EQ(0, appendToBuffer(&b, "abc", 3, 10));
  EXPECT_EQ(10u, b.capacity);
  EXPECT_EQ(3u, b.used);
  ASSERT_EQ(0, appendToBuffer(&b, "0123456789abcdef", 16, 10));
  EXPECT_EQ(20u, b.capacity);
  EXPECT_EQ(19u, b.used);
  EXPECT_EQ(0, std::memcmp(b.data, "abc0123456789abcdef", 19));
  // A direct call adds its amount at once, 20 + 5, and leaves the contents alone.
  growBuffer(&b, 5);
  EXPECT_EQ(25u, b.capacity);
  EXPECT_EQ(0, std::memcmp(b.data, "abc0123456789abcdef", 19));
  // A zero step grows by what is missing instead of looping.
  ASSERT_EQ(0, appendToBuffer(&b, "0123456789", 10, 0));
  EXPECT_EQ(29u, b.capacity);
  freeBuffer(&b);
  EXPECT_EQ(nullptr, b.data);
  EXPECT_EQ(0u, b.capacity);
}

TEST(strlistGrowBuffer, RunningOutOfMemoryEmptiesTheBuffer) {
  int32_t before = getStatistics()->blockBytes;
  GrowBuffer b;
  ASSERT_EQ(0, appendToBuffer(&b, "abc", 3, 4));
  blockInjectFailure(0);
  // Needs 8 bytes where 4 are reserved, so it must allocate. Unlike a failed image append, this
  // failure also releases the old block: "abc" is lost and no freeBuffer call is needed for the
  // byte count to balance.
  EXPECT_EQ(RM_ERR_INSUFFICIENT_MEMORY, appendToBuffer(&b, "defgh", 5, 4));
  blockInjectFailure(-1);
  EXPECT_EQ(nullptr, b.data);
  EXPECT_EQ(0u, b.used);
  EXPECT_EQ(before, getStatistics()->blockBytes);
}

}  // namespace
