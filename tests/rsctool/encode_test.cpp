// rsctool's decoding of stored string lists and its definition words,
// checked against the resource manager's own reader of the same bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "rsc/conv/conv.h"
#include "rsc/strlist/strlist.h"
#include "rsctool/encode.h"
#include "support/support.h"

using namespace rsctool;

namespace {

// The text the manager gives for entry `index` of a stored list.
std::string managerText(const std::vector<uint8_t>& bytes, int32_t index) {
  const char* text = nullptr;
  int32_t info[4];
  int32_t n = 0;
  if (rm::strListImageEntry(&text, info, 4, &n, bytes.data(), static_cast<uint32_t>(bytes.size()), index) != 0 ||
      text == nullptr)
    return "<refused>";
  return text;
}

std::vector<uint8_t> words(std::initializer_list<uint32_t> values) {
  std::vector<uint8_t> out(4 * values.size());
  size_t at = 0;
  for (uint32_t v : values) putLE32(out.data() + 4 * at++, v);
  return out;
}

TEST(rsctoolDecodeList, AStoredTextEndsAtItsFirstNulAsTheManagerReadsIt) {
  // Two records: info (0, 0) with no text bytes, then no info and the two
  // text bytes 00 00.  A libFuzzer run found it decoded as a one-character
  // text that encoded back as an empty one.
  std::vector<uint8_t> stored = words({0, 2, 2, 0, 0, 0, 0, 2});
  stored.push_back(0);
  stored.push_back(0);
  ASSERT_EQ(34u, stored.size());

  int32_t headerInfo = -1;
  std::vector<ListEntry> entries;
  ASSERT_TRUE(decodeList(stored, &headerInfo, &entries));
  ASSERT_EQ(2u, entries.size());
  EXPECT_TRUE(entries[0].noText);
  EXPECT_FALSE(entries[1].noText);
  EXPECT_EQ(managerText(stored, 1), entries[1].text);
  EXPECT_EQ(0u, entries[1].text.size());

  // What it decodes to encodes and decodes back to the same entries.
  ResourceSpec spec;
  spec.form = Form::List;
  spec.entries = entries;
  spec.hasHeaderInfo = true;
  spec.headerInfo = headerInfo;
  std::vector<uint8_t> again;
  ASSERT_TRUE(encodeList(spec, &again));
  int32_t info2 = -1;
  std::vector<ListEntry> back;
  ASSERT_TRUE(decodeList(again, &info2, &back));
  EXPECT_EQ(headerInfo, info2);
  ASSERT_EQ(entries.size(), back.size());
  for (size_t i = 0; i < back.size(); ++i) {
    EXPECT_EQ(entries[i].info, back[i].info) << i;
    EXPECT_EQ(entries[i].noText, back[i].noText) << i;
    EXPECT_EQ(entries[i].text, back[i].text) << i;
  }
}

TEST(rsctoolDecodeList, BytesAfterAnInnerNulAreNotPartOfTheText) {
  // One record, one info word 7, the text bytes "ab" NUL "cd" NUL (padded).
  std::vector<uint8_t> stored = words({1, 1, 1, 7, 6});
  for (char c : std::string("ab\0cd\0\0\0", 8)) stored.push_back(static_cast<uint8_t>(c));
  int32_t headerInfo = 0;
  std::vector<ListEntry> entries;
  ASSERT_TRUE(decodeList(stored, &headerInfo, &entries));
  ASSERT_EQ(1u, entries.size());
  EXPECT_EQ(std::vector<int32_t>{7}, entries[0].info);
  EXPECT_EQ(managerText(stored, 0), entries[0].text);
  EXPECT_EQ("ab", entries[0].text);
}

TEST(rsctoolDecodeList, AStoredTextWithoutItsNulIsRefused) {
  std::vector<uint8_t> stored = words({0, 1, 0, 4});
  for (char c : std::string("abcd")) stored.push_back(static_cast<uint8_t>(c));
  int32_t headerInfo = 0;
  std::vector<ListEntry> entries;
  EXPECT_FALSE(decodeList(stored, &headerInfo, &entries));
}

// Definition words are native data: little-endian bytes on every host, the
// form the manager compiles.
TEST(rsctoolDefinition, WordsAreLittleEndianBytesTheManagerCompiles) {
  ResourceSpec resource;
  resource.items = {{rm::ITEM_INT32, 4, 0, 0, false}, {rm::ITEM_INT16, 2, 1, rm::ITEM_NO_MERGE, false}};
  const std::vector<uint8_t> bytes = encodeDefinition(resource, *rm::nativeDescriptor());
  EXPECT_EQ(bytes, words({2, rm::ITEM_INT32, 4, 0, 0, rm::ITEM_INT16, 2, 1, rm::ITEM_NO_MERGE}));
  rm::ConversionProgram* program = nullptr;
  ASSERT_EQ(rm::defCompile(&program, bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
  ASSERT_EQ(program->opCount, 2u);
  EXPECT_EQ(rm::programOps(program)[0].opcode, 5u);  // int32 as it is
  EXPECT_EQ(rm::programOps(program)[1].opcode, 3u);  // int16, bytes swapped
  rm::convFreeProgram(program);
  std::vector<DefItem> items;
  ASSERT_TRUE(decodeDefinition(bytes, &items));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].kind, rm::ITEM_INT16);
  EXPECT_EQ(items[1].format, 1u);
  EXPECT_EQ(items[1].extra, rm::ITEM_NO_MERGE);
}

}  // namespace
