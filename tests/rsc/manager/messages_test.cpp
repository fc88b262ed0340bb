// Message lists: chunked lookups, results, lists from several files and lists
// marked deleted.
#include "tests/rsc/rsc_fixture.h"

using namespace rm;
using namespace rsctest;

namespace {

class rscMessages : public RscTest {
 protected:
  // List `id` with the messages first, first + step, ... (count of them).
  static Bytes list(uint32_t first, uint32_t step, int count, size_t textLength) {
    std::vector<Record> r;
    for (int i = 0; i < count; ++i) {
      uint32_t n = first + step * uint32_t(i);
      std::string t = withNumber("msg", n);
      t.resize(textLength, '.');
      r.push_back({{n}, t});
    }
    return stringListImage(1, r);
  }
  std::string fileWith(const std::string& name, uint32_t listId, const Bytes& image) {
    std::string p = makeFile(name);
    rfHandle h = openW(p);
    EXPECT_EQ(rscAdd(h, TYPE_MESSAGES, int32_t(listId), image.data(), uint32_t(image.size()), nullptr), 0);
    closeFile(h);
    return p;
  }
  static int chunksOf(FileRecord* f, int* loaded) {
    int n = 0;
    *loaded = 0;
    for (MessageChunk* c = f->messageChunks; c; c = c->next) {
      ++n;
      if (c->text) ++*loaded;
    }
    return n;
  }
};

TEST_F(rscMessages, ChunkedLookups) {
  // 50 records of 100 bytes: 5000 bytes of records, 20 whole records per
  // 2048-byte piece.
  Bytes img = list(1, 1, 50, 87);
  ASSERT_EQ(img.size(), 8u + 50 * 100);
  std::string p = fileWith("m.rsc", 1, img);
  rfHandle h = openR(p);
  char buf[4096];
  ASSERT_EQ(getMessage(buf, h, 1, 5), 0);
  EXPECT_EQ(std::string(buf), "msg5" + std::string(83, '.'));
  FileRecord* f = fileOf(h);
  int loaded = 0;
  EXPECT_EQ(chunksOf(f, &loaded), 3);
  EXPECT_EQ(loaded, 1);
  EXPECT_EQ(f->messageChunks->firstNumber, 1u);
  EXPECT_EQ(f->messageChunks->lastNumber, 20u);
  EXPECT_EQ(f->messageChunks->chunkSize, 2000u);
  EXPECT_EQ(f->messageChunks->next->firstNumber, 21u);
  // A second lookup in the kept chunk reads nothing: change the bytes on disk
  // and still see the kept text.
  uint32_t off = f->messageChunks->chunkOffset;
  plat::Stream* s = getFileStream(h);
  plat::seek(s, off + 12, SEEK_SET);
  plat::write(s, "XXXX", 4);
  plat::flush(s);
  ASSERT_EQ(getMessage(buf, h, 1, 1), 0);
  EXPECT_EQ(std::string(buf).substr(0, 4), "msg1");
  // Another chunk is read and the first one's text is released.
  ASSERT_EQ(getMessage(buf, h, 1, 45), 0);
  EXPECT_EQ(std::string(buf).substr(0, 5), "msg45");
  EXPECT_EQ(f->messageChunks->text, nullptr);
  chunksOf(f, &loaded);
  EXPECT_EQ(loaded, 1);
  ASSERT_EQ(getMessage(buf, h, 1, 1), 0);
  EXPECT_EQ(std::string(buf).substr(0, 4), "XXXX") << "reread from the file";
}

TEST_F(rscMessages, ResultCodes) {
  // Numbers 10, 20, ... 100; plus an empty message 55 (numbers ascend).
  std::vector<Record> r;
  for (uint32_t n = 10; n <= 50; n += 10) r.push_back({{n}, withNumber("m", n)});
  r.push_back({{55, 7}, ""});
  for (uint32_t n = 60; n <= 100; n += 10) r.push_back({{n}, withNumber("m", n)});
  std::string p = fileWith("m.rsc", 3, stringListImage(1, r));
  rfHandle h = openR(p);
  char buf[256];
  struct Case {
    uint32_t list, number;
    int32_t want;
    const char* text;
  } cases[] = {{3, 10, 0, "m10"},
               {3, 100, 0, "m100"},
               {3, 55, 0, ""},
               {3, 5, RM_ERR_NOT_FOUND, ""},
               {3, 101, RM_ERR_NOT_FOUND, ""},
               {3, 15, RM_ERR_NO_MESSAGE, ""},
               {4, 10, RM_ERR_NOT_FOUND, ""}};
  for (const Case& c : cases) {
    std::strcpy(buf, "garbage");
    EXPECT_EQ(getMessage(buf, h, c.list, c.number), c.want) << c.number;
    EXPECT_STREQ(buf, c.text) << c.number;
  }
  EXPECT_EQ(getMessage(buf, 0, 9, 10), RM_ERR_NOT_IN_OPEN_FILES);
  EXPECT_EQ(getMessage(nullptr, h, 3, 10), RM_ERR_BAD_ARGUMENT);
}

TEST_F(rscMessages, AHandleThatNamesNoOpenFileHasNoList) {
  std::string p = fileWith("m.rsc", 1, stringListImage(1, {{{1}, "one"}}));
  rfHandle open = openR(p);
  rfHandle closed = openR(fileWith("c.rsc", 1, stringListImage(1, {{{1}, "closed"}})));
  closeFile(closed);
  char buf[64];
  for (rfHandle h : {closed, rfHandle(-1), rfHandle(open + 1000), rfHandle(0x7FFFFFFF)}) {
    std::strcpy(buf, "garbage");
    EXPECT_EQ(getMessage(buf, h, 1, 1), RM_ERR_NOT_FOUND) << h;
    EXPECT_STREQ(buf, "") << h;
    std::strcpy(buf, "garbage");
    EXPECT_EQ(getMessageForOwner(buf, h, 1, 1, getDefaultOwner()), RM_ERR_NOT_FOUND) << h;
    EXPECT_STREQ(buf, "") << h;
  }
  ASSERT_EQ(getMessage(buf, open, 1, 1), 0);
  EXPECT_STREQ(buf, "one");
}

TEST_F(rscMessages, HandleZeroUsesTheFileOpenedLast) {
  std::string a = fileWith("a.rsc", 1, stringListImage(1, {{{1}, "from a"}}));
  std::string b = fileWith("b.rsc", 1, stringListImage(1, {{{1}, "from b"}}));
  openR(a);
  openR(b);
  char buf[64];
  ASSERT_EQ(getMessage(buf, 0, 1, 1), 0);
  EXPECT_STREQ(buf, "from b");
}

TEST_F(rscMessages, RecordOverAPieceFailsInsteadOfLooping) {
  std::vector<Record> r = {{{1}, "short"}, {{2}, std::string(3000, 'L')}, {{3}, "after"}};
  std::string p = fileWith("m.rsc", 1, stringListImage(1, r));
  rfHandle h = openR(p);
  char buf[4096];
  EXPECT_EQ(getMessage(buf, h, 1, 1), RM_ERR_NOT_FOUND);
  EXPECT_EQ(fileOf(h)->messageChunks, nullptr) << "no half-built chunk table is kept";
  EXPECT_EQ(getMessage(buf, h, 1, 3), RM_ERR_NOT_FOUND);
}

TEST_F(rscMessages, FindMessageStaysInsideItsRegion) {
  Bytes img = stringListImage(1, {{{1}, "one"}, {{2}, "two"}});
  const uint8_t* records = img.data() + 8;
  uint32_t size = uint32_t(img.size() - 8);
  EXPECT_STREQ(findMessage(records, 2, size), "two");
  EXPECT_EQ(findMessage(records, 2, size - 4), nullptr) << "the second record no longer fits";
  Bytes bad = img;
  put32(bad, 8 + 8, 0x7FFFFFFF);  // text length of record 1 runs past the data
  EXPECT_EQ(findMessage(bad.data() + 8, 1, size), nullptr);
  put32(bad, 8 + 8, 4);
  bad[8 + 12 + 3] = 'x';  // no terminating zero inside the record
  EXPECT_EQ(findMessage(bad.data() + 8, 1, size), nullptr);
  EXPECT_EQ(findMessage(nullptr, 1, 10), nullptr);
}

TEST_F(rscMessages, MessageListMarkedDeletedOnDiskIsNotRead) {
  Bytes list = stringListImage(1, {{{1}, "gone"}});
  Bytes img = resourceImage(
      {{rm::TYPE_MESSAGES,
        {{1, std::string(list.begin(), list.end()), {}, 1}, {2, std::string(list.begin(), list.end())}}}});
  std::string p = path("deleted.rsc");
  writeFile(p, img);
  rm::rfHandle h = openR(p);
  char text[64] = "junk";
  EXPECT_EQ(rm::getMessage(text, h, 1, 1), rm::RM_ERR_NOT_FOUND);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(rm::getMessage(text, 0, 1, 1), rm::RM_ERR_NOT_IN_OPEN_FILES);
  EXPECT_EQ(rm::getMessage(text, h, 2, 1), 0);
  EXPECT_STREQ(text, "gone");
}

}  // namespace
