// Byte layouts of created and written files, and reading hand-made images.
#include "tests/rsc/rsc_fixture.h"

using namespace rm;
using namespace rsctest;

namespace {

class rscFormat : public RscTest {};

TEST_F(rscFormat, NewFileIsTheBareHeader) {
  std::string p = makeFile("a.rsc");
  Bytes b = readFile(p);
  ASSERT_EQ(b.size(), 340u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b.data()), 40), RSC_DEFAULT_TITLE);
  EXPECT_EQ(b[40], 0x1A);
  for (int i = 41; i < 64; ++i) EXPECT_EQ(b[size_t(i)], 0) << i;
  EXPECT_EQ(get32(b, 64), 1024u);
  EXPECT_EQ(b[72], 0x6C);
  EXPECT_EQ(b[73], 0x69);
  EXPECT_EQ(b[74], 0x46);
  EXPECT_EQ(b[75], 0x72);
  for (int i = 76; i < 340; ++i) EXPECT_EQ(b[size_t(i)], 0) << i;
  rfHandle h = openR(p);
  int32_t n = -1;
  EXPECT_EQ(handleInfo(&n, 4, h, FQ_LIVE_TYPES, nullptr), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(isResourceFile(p.c_str()), 1);
}

TEST_F(rscFormat, PlatformFileHeader) {
  std::string p = path("p.rsc");
  ASSERT_EQ(createFile(p.c_str(), "T", 77, 4), 0);  // sparc
  Bytes b = readFile(p);
  ASSERT_EQ(b.size(), 340u);
  EXPECT_EQ(get32(b, 64), 1280u);
  EXPECT_EQ(get32(b, 68), 77u);
  EXPECT_EQ(b[72], 0x35);
  EXPECT_EQ(b[73], 0x6C);
  EXPECT_EQ(b[74], 0x46);
  EXPECT_EQ(b[75], 0x72);
  EXPECT_EQ(get32(b, 84), 4u);
  EXPECT_EQ(get32(b, 88), 1u);
  const uint32_t sparc[9] = {1, 2, 4, 4, 4, 8, 1, 2, 1};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(get32(b, size_t(92 + 4 * i)), sparc[i]);
  EXPECT_EQ(createFile(path("bad.rsc").c_str(), nullptr, 0, 11), CVTERR_BAD_PLATFORM);
  EXPECT_FALSE(plat::exists((dir_ + "/bad.rsc").c_str())) << "no file is left behind";
}

TEST_F(rscFormat, TitleIsCutTo63Characters) {
  struct Case {
    std::string title;
    size_t markerAt;
  } cases[] = {{std::string(63, 'x'), 63}, {std::string(80, 'y'), 63}, {"", 0}, {"short", 5}};
  int k = 0;
  for (const Case& c : cases) {
    std::string p = path(withNumber("t", k++) + ".rsc");
    ASSERT_EQ(createFile(p.c_str(), c.title.c_str(), 0, 0), 0);
    Bytes b = readFile(p);
    EXPECT_EQ(b[c.markerAt], 0x1A) << c.title;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.data()), c.markerAt), c.title.substr(0, 63));
    char title[64];
    EXPECT_EQ(fileInfo(title, p.c_str(), FQ_TITLE), 0);
    EXPECT_EQ(std::string(title), c.title.substr(0, 63));
  }
}

TEST_F(rscFormat, WrittenFileHasExactTablesAndEndsWithTypeTable) {
  std::string p = makeFile("w.rsc");
  rfHandle h = openW(p, RM_OPEN_WRITE);
  ASSERT_EQ(add(h, T_TEST, 5, "hello"), 0);
  ASSERT_EQ(add(h, T_TEST, -3, "neg"), 0);
  ASSERT_EQ(add(h, T_TEST, 9, "ninety", "a-very-long-alias-name"), 0);
  closeFile(h);
  Bytes b = readFile(p);
  uint32_t tt = get32(b, 76);
  ASSERT_EQ(get32(b, 80), 1u);
  ASSERT_EQ(tt + 24, b.size()) << "the type table is the last structure";
  EXPECT_EQ(get32(b, tt), 0u);
  EXPECT_EQ(get32(b, tt + 4), T_TEST);
  ASSERT_EQ(get32(b, tt + 8), 3u);
  uint32_t dir = get32(b, tt + 12);
  EXPECT_EQ(get32(b, tt + 16), 0u);
  EXPECT_EQ(get32(b, tt + 20), 0u);
  struct Want {
    int32_t id;
    std::string data, alias16;
  } want[] = {{-3, "neg", ""}, {5, "hello", ""}, {9, "ninety", "a-very-long-alia"}};
  for (int i = 0; i < 3; ++i) {
    size_t e = dir + 32 * size_t(i);
    EXPECT_EQ(get32(b, e), 0u);
    EXPECT_EQ(int32_t(get32(b, e + 4)), want[i].id);
    uint32_t off = get32(b, e + 8), size = get32(b, e + 12);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.data()) + off, size), want[i].data);
    std::string alias(reinterpret_cast<char*>(b.data()) + e + 16, 16);
    EXPECT_EQ(alias, want[i].alias16 + std::string(16 - want[i].alias16.size(), '\0'));
  }
  EXPECT_EQ(b[dir + 2 * 32 + 31], 'a') << "16 characters fill the field without a terminator";
  // Reopened, the cut alias finds the resource.
  h = openR(p);
  EXPECT_EQ(loadText(h, T_TEST, 9, "a-very-long-alia"), "ninety");
  EXPECT_EQ(loadText(h, T_TEST, 5), "hello");
}

TEST_F(rscFormat, ShortFileWithValidSignatureOpensButIsNotRecognised) {
  Bytes b(200, 0);
  put32(b, 72, RSC_SIGNATURE_4);
  std::string p = path("short.rsc");
  writeFile(p, b);
  rfHandle h = 0;
  EXPECT_EQ(openFile(&h, p.c_str(), 0), 0);
  EXPECT_NE(h, 0);
  EXPECT_EQ(isResourceFile(p.c_str()), 0);
  Bytes bad(340, 0);
  put32(bad, 72, 0x12345678);
  std::string q = path("bad.rsc");
  writeFile(q, bad);
  rfHandle h2 = 0;
  EXPECT_EQ(openFile(&h2, q.c_str(), 0), RM_ERR_FILE);
  EXPECT_EQ(h2, 0);
  EXPECT_EQ(isResourceFile(q.c_str()), 0);
  EXPECT_EQ(isResourceFile(path("missing.rsc").c_str()), 0);
}

TEST_F(rscFormat, DeletedTypeEntryIsIgnored) {
  std::vector<ImageType> types = {{T_TEST, {{1, "one"}}, 1}, {T_OTHR, {{2, "two"}}}};
  std::string p = path("img.rsc");
  writeFile(p, resourceImage(types));
  rfHandle h = openR(p);
  int32_t n = -1;
  EXPECT_EQ(handleInfo(&n, 4, h, FQ_TYPE_COUNT, nullptr), 0);
  EXPECT_EQ(n, 1);
  uint32_t list[4] = {};
  EXPECT_EQ(handleInfo(list, sizeof list, h, FQ_TYPE_LIST, nullptr), 0);
  EXPECT_EQ(list[0], T_OTHR);
  EXPECT_EQ(loadText(h, T_OTHR, 2), "two");
  EXPECT_EQ(loadText(h, T_TEST, 1), withNumber("<error ", RM_ERR_NOT_FOUND) + ">");
}

TEST_F(rscFormat, HandMadeImageWithOldLayoutAliases) {
  std::vector<ImageType> types = {{T_TEST, {{1, "one", "first"}, {2, "two", "0123456789abcdef"}, {3, "three"}}}};
  std::string p = path("img.rsc");
  writeFile(p, resourceImage(types));
  rfHandle h = openR(p);
  EXPECT_EQ(loadText(h, T_TEST, 1, "first"), "one");
  EXPECT_EQ(loadText(h, T_TEST, 2, "0123456789abcdef"), "two");
  int32_t id = 0;
  EXPECT_EQ(idByAlias(&id, h, T_TEST, "first", nullptr), 0);
  EXPECT_EQ(id, 1);
  EXPECT_EQ(idByAlias(&id, h, T_TEST, "First", nullptr), RM_ERR_NOT_FOUND);
}

}  // namespace
