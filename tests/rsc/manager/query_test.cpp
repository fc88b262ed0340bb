// The query entry points.
#include "tests/rsc/rsc_fixture.h"

using namespace rm;
using namespace rsctest;

namespace {

class rscQuery : public RscTest {
 protected:
  std::string withIds(const std::string& name, std::initializer_list<int32_t> ids) {
    std::string p = makeFile(name);
    rfHandle h = openW(p);
    for (int32_t id : ids) EXPECT_EQ(add(h, T_TEST, id, withNumber("v", id)), 0);
    closeFile(h);
    return p;
  }
};

TEST_F(rscQuery, FreeNumbers) {
  rfHandle h = openR(withIds("q.rsc", {0, 1, 3}));
  struct Case {
    int32_t query;
    int32_t arg;
    int32_t want;
  } cases[] = {{RQ_LOWEST_FREE, 0, 2}, {RQ_FREE_ABOVE, 3, 4}, {RQ_FREE_ABOVE, -1, 2},
               {RQ_FREE_BELOW, 1, -1}, {RQ_FREE_BELOW, 3, 2}, {RQ_HAS_NUMBER, 3, 1},
               {RQ_HAS_NUMBER, 2, 0},  {RQ_LOWEST_ID, 0, 0},  {RQ_HIGHEST_ID, 0, 3}};
  for (const Case& c : cases) {
    int32_t v = 99;
    EXPECT_EQ(resourceQuery(&v, h, T_TEST, c.query, &c.arg), 0) << c.query;
    EXPECT_EQ(v, c.want) << c.query << " " << c.arg;
  }
  int32_t v = 0;
  EXPECT_EQ(resourceQuery(&v, h, T_OTHR, RQ_LOWEST_FREE, nullptr), 0);
  EXPECT_EQ(v, 0) << "a file without the type";
  EXPECT_EQ(resourceQuery(&v, h, T_OTHR, RQ_LOWEST_ID, nullptr), RM_ERR_NOT_FOUND);
  EXPECT_EQ(resourceQuery(&v, 0, T_TEST, RQ_LOWEST_FREE, nullptr), RM_ERR_BAD_HANDLE);
  EXPECT_EQ(resourceQuery(nullptr, h, T_TEST, RQ_COUNT, nullptr), RM_ERR_NO_RESULT);
  EXPECT_EQ(resourceQuery(&v, h, T_TEST, 99, nullptr), RM_ERR_BAD_QUERY);
  EXPECT_EQ(isNumberFree(h, T_TEST, 2), 1);
  EXPECT_EQ(isNumberFree(h, T_TEST, 3), 0);
}

TEST_F(rscQuery, PositionsRunAcrossTheOwnersFiles) {
  std::string a = withIds("a.rsc", {1, 2, 3});
  std::string b = withIds("b.rsc", {10, 20});
  rfHandle hb = openR(b);  // searched second
  rfHandle ha = openR(a);  // newest: searched first
  int32_t v = 0;
  EXPECT_EQ(resourceQuery(&v, 0, T_TEST, RQ_COUNT, nullptr), 0);
  EXPECT_EQ(v, 5);
  int32_t pos = 3;
  EXPECT_EQ(resourceQuery(&v, 0, T_TEST, RQ_ID_AT, &pos), 0);
  EXPECT_EQ(v, 10);
  EXPECT_EQ(resourceQuery(&v, 0, T_TEST, RQ_HANDLE_AT, &pos), 0);
  EXPECT_EQ(v, hb);
  pos = 4;
  char pathOut[128];
  EXPECT_EQ(resourceQuery(pathOut, 0, T_TEST, RQ_PATH_AT, &pos), 0);
  EXPECT_EQ(std::string(pathOut), b);
  pos = 0;
  EXPECT_EQ(resourceQuery(&v, 0, T_TEST, RQ_HANDLE_AT, &pos), 0);
  EXPECT_EQ(v, ha);
  pos = 5;
  EXPECT_EQ(resourceQuery(&v, 0, T_TEST, RQ_ID_AT, &pos), RM_ERR_BAD_REQUEST);
  char aliasOut[64];
  EXPECT_EQ(resourceQuery(aliasOut, 0, T_TEST, RQ_ALIAS_AT, &pos), RM_ERR_NOT_FOUND);
  pos = 1;
  EXPECT_EQ(resourceQuery(aliasOut, ha, T_TEST, RQ_ALIAS_AT, &pos), 0);
  EXPECT_STREQ(aliasOut, "");
}

TEST_F(rscQuery, AliasOccurrences) {
  // Two resources carry the same alias (the alias-allowing form permits it).
  std::string p = makeFile("r.rsc");
  rfHandle w = openW(p);
  for (int32_t id : {1, 12}) ASSERT_EQ(add(w, T_TEST, id, "x"), 0);
  ASSERT_EQ(rscAddWithAlias(w, T_TEST, 5, "x", 1, "dup"), 0);
  ASSERT_EQ(rscAddWithAlias(w, T_TEST, 9, "x", 1, "dup"), 0);
  int32_t v = 0, occ = 1;
  EXPECT_EQ(aliasQuery(&v, w, T_TEST, RQ_ID_AT, &occ, "dup"), 0);
  EXPECT_EQ(v, 9);
  occ = 0;
  EXPECT_EQ(aliasQuery(&v, w, T_TEST, RQ_ID_AT, &occ, "dup"), 0);
  EXPECT_EQ(v, 5);
  occ = 2;
  EXPECT_EQ(aliasQuery(&v, w, T_TEST, RQ_ID_AT, &occ, "dup"), RM_ERR_NOT_FOUND);
  EXPECT_EQ(aliasQuery(&v, w, T_TEST, RQ_COUNT, nullptr, "dup"), 0);
  EXPECT_EQ(v, 2);
  EXPECT_EQ(aliasQuery(&v, w, T_TEST, RQ_COUNT, nullptr, nullptr), 0);
  EXPECT_EQ(v, 4) << "without an alias it is the resource query";
  EXPECT_EQ(aliasQuery(&v, w, T_TEST, 13, nullptr, nullptr), RM_ERR_BAD_QUERY);
  EXPECT_EQ(aliasQuery(&v, w, T_TEST, 13, nullptr, "dup"), RM_ERR_BAD_QUERY);
  EXPECT_EQ(aliasQuery(nullptr, w, T_TEST, RQ_COUNT, nullptr, "dup"), RM_ERR_NO_RESULT);
  occ = 0;
  EXPECT_EQ(aliasQuery(&v, 0, T_TEST, RQ_ID_AT, &occ, "dup"), 0) << "handle 0";
  EXPECT_EQ(v, 5);
}

TEST_F(rscQuery, FileInfo) {
  std::string p = makeFile("f.rsc");
  {
    rfHandle w = openW(p);
    ASSERT_EQ(add(w, T_TEST, 1, "x"), 0);
    Bytes def;
    for (uint32_t word : {1u, 3u, 1u, 0u, 0u}) push32(def, word);
    ASSERT_EQ(rscAdd(w, TYPE_DATA_DEF, 5, def.data(), uint32_t(def.size()), nullptr), 0);
    closeFile(w);
  }
  int32_t v = 7;
  EXPECT_EQ(fileInfo(&v, p.c_str(), FQ_HANDLE), RM_ERR_NOT_OPEN);
  EXPECT_EQ(v, 0);
  rfHandle h = openR(p);
  EXPECT_EQ(fileInfo(&v, p.c_str(), FQ_HANDLE), 0);
  EXPECT_EQ(v, h);
  closeFile(h);
  EXPECT_EQ(fileInfo(&v, p.c_str(), FQ_TYPE_COUNT), 0);
  EXPECT_EQ(v, 1) << "the data-definition type is left out";
  EXPECT_EQ(fileInfo(&v, p.c_str(), FQ_LIVE_TYPES), 0);
  EXPECT_EQ(v, 2);
  uint32_t types[4] = {};
  EXPECT_EQ(fileInfo(types, p.c_str(), FQ_ALL_TYPES), 0);
  EXPECT_EQ(types[0], T_TEST);
  EXPECT_EQ(types[1], TYPE_DATA_DEF);
  EXPECT_EQ(fileInfo(&v, p.c_str(), FQ_USER_CODE), 0);
  EXPECT_EQ(v, 0);
  char title[64];
  EXPECT_EQ(fileInfo(title, p.c_str(), FQ_TITLE), 0);
  EXPECT_STREQ(title, RSC_DEFAULT_TITLE);
  EXPECT_EQ(fileInfo(&v, p.c_str(), 77), RM_ERR_BAD_QUERY);
  EXPECT_EQ(fileInfo(nullptr, p.c_str(), FQ_VERSION), RM_ERR_BAD_ARGUMENT);
  EXPECT_EQ(getStatistics()->openFiles, 0) << "every query closed the file again";
}

TEST_F(rscQuery, HandleInfo) {
  std::string p = makeFile("f.rsc");
  rfHandle h = openR(p);
  rfHandle w = 0;
  Owner other{};
  ASSERT_EQ(
      openFileForOwner(&w, p.c_str(), RM_OPEN_WRITE | RM_OPEN_NO_WRITEBACK | RM_OPEN_NO_SEARCH, &other, nullptr, 0), 0);
  int32_t v = -1;
  EXPECT_EQ(handleInfo(&v, 4, h, FQ_MODE, nullptr), 0);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(handleInfo(&v, 4, w, FQ_MODE, nullptr), 0);
  EXPECT_EQ(v, 0x01 | 0x02 | 0x08 | 0x20);
  EXPECT_EQ(handleInfo(&v, 2, h, FQ_MODE, nullptr), RM_ERR_BAD_ARGUMENT);
  EXPECT_EQ(handleInfo(&v, 0, h, FQ_MODE, nullptr), RM_ERR_BAD_ARGUMENT);
  EXPECT_EQ(handleInfo(&v, 4, 55, FQ_MODE, nullptr), RM_ERR_BAD_HANDLE);
  char small[6];
  EXPECT_EQ(handleInfo(small, sizeof small, h, FQ_PATH, nullptr), 0);
  EXPECT_EQ(std::string(small), p.substr(0, 5));
  EXPECT_EQ(handleInfo(&v, 4, h, FQ_HANDLE_COUNT, &other), 0);
  EXPECT_EQ(v, 1);
  rfHandle list[4] = {};
  EXPECT_EQ(handleInfo(list, sizeof list, 0, FQ_HANDLE, nullptr), 0);
  EXPECT_EQ(list[0], h);
  EXPECT_EQ(handleInfo(&v, 4, h, FQ_PLATFORM, nullptr), 0);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(handleInfo(&v, 4, h, FQ_VERSION, nullptr), 0);
  EXPECT_EQ(v, 1024);
  Owner* o = nullptr;
  EXPECT_EQ(handleInfo(&o, sizeof o, w, FQ_OWNER, nullptr), 0);
  EXPECT_EQ(o, &other);
  EXPECT_EQ(handleInfo(&v, 4, h, 3, nullptr), RM_ERR_BAD_QUERY);
  closeOwnerFiles(&other);
}

TEST_F(rscQuery, HandleInfoRefusesAResultTooSmallForAnAddress) {
  std::string p = makeFile("f.rsc");
  rfHandle h = openR(p);
  std::vector<uint32_t> tooSmall = {0, uint32_t(sizeof(void*) - 1)};
  if (sizeof(void*) > sizeof(int32_t)) tooSmall.push_back(uint32_t(sizeof(int32_t)));
  for (int32_t query : {FQ_DESCRIPTOR, FQ_OWNER}) {
    for (uint32_t size : tooSmall) {
      unsigned char room[2 * sizeof(void*)];
      std::memset(room, 0xAB, sizeof room);
      EXPECT_EQ(handleInfo(room, size, h, query, nullptr), RM_ERR_BAD_ARGUMENT) << query << " " << size;
      for (unsigned char b : room) EXPECT_EQ(b, 0xAB) << query << " " << size << ": nothing is written";
    }
    const void* address = nullptr;
    ASSERT_EQ(handleInfo(&address, sizeof address, h, query, nullptr), 0) << query;
    EXPECT_NE(address, nullptr) << query;
  }
  Owner* owner = nullptr;
  ASSERT_EQ(handleInfo(&owner, sizeof owner, h, FQ_OWNER, nullptr), 0);
  EXPECT_EQ(owner, getDefaultOwner());
}

TEST_F(rscQuery, AliasAtPositionCopiesOnlyWhatFits) {
  const std::string longAlias(300, 'q');
  std::string p = makeFile("a.rsc", PLATFORM_NATIVE);  // aliases of any length
  rfHandle w = openW(p);
  ASSERT_EQ(add(w, T_TEST, 1, "one", "first"), 0);
  ASSERT_EQ(add(w, T_TEST, 2, "two"), 0);
  ASSERT_EQ(add(w, T_TEST, 3, "three", longAlias.c_str()), 0);
  closeFile(w);
  rfHandle h = openR(p);
  const struct {
    rfHandle handle;
    int32_t position;
    uint32_t room;
    int32_t want;
    uint32_t length;
    std::string text;
  } cases[] = {
      {h, 0, 64, 0, 6, "first"},
      {h, 0, 6, 0, 6, "first"},
      {h, 0, 5, RM_ERR_BAD_ARGUMENT, 6, ""},
      {h, 1, 1, 0, 1, ""},
      {h, 2, 64, RM_ERR_BAD_ARGUMENT, 301, ""},
      {h, 2, 301, 0, 301, longAlias},
      {0, 2, 301, 0, 301, longAlias},
      {h, 3, 64, RM_ERR_NOT_FOUND, 0, ""},
      {h, -1, 64, RM_ERR_NOT_FOUND, 0, ""},
      {h + 7, 0, 64, RM_ERR_BAD_HANDLE, 0, ""},
  };
  for (const auto& c : cases) {
    std::vector<char> buffer(c.room + 8, 'x');
    uint32_t length = 99;
    EXPECT_EQ(aliasAtPosition(buffer.data(), c.room, &length, c.handle, T_TEST, c.position), c.want)
        << c.position << " " << c.room;
    EXPECT_EQ(length, c.length) << c.position << " " << c.room;
    EXPECT_EQ(std::string(buffer.data()), c.text) << c.position << " " << c.room;
    for (size_t k = c.room; k < buffer.size(); ++k) EXPECT_EQ(buffer[k], 'x') << "nothing past the room";
  }
  uint32_t length = 0;
  EXPECT_EQ(aliasAtPosition(nullptr, 64, &length, h, T_TEST, 0), RM_ERR_BAD_ARGUMENT);
  EXPECT_EQ(length, 6u);
}

TEST_F(rscQuery, OwnerHandleLists) {
  std::string a = makeFile("a.rsc"), b = makeFile("b.rsc");
  rfHandle ha = openR(a), hb = openR(b, RM_OPEN_PRIORITY);
  EXPECT_EQ(countOwnerHandles(nullptr, 0x01), 1);
  EXPECT_EQ(countOwnerHandles(nullptr, 0x04), 1);
  EXPECT_EQ(countOwnerHandles(nullptr, 0x05), 2);
  rfHandle out[2] = {};
  EXPECT_EQ(listOwnerHandles(out, 2, nullptr, 0x05), 0);
  EXPECT_EQ(out[0], ha);
  EXPECT_EQ(out[1], hb);
  rfHandle one[1] = {};
  EXPECT_EQ(listOwnerHandles(one, 1, nullptr, 0x04), 0);
  EXPECT_EQ(one[0], hb);
}

TEST_F(rscQuery, TextQueriesStayWithinTheirRoom) {
  std::string title(63, 'T');
  std::string p = path("titled.rsc");
  ASSERT_EQ(rm::createFile(p.c_str(), (title + "cut").c_str(), 7, 0), 0);
  char out[80];
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(rm::fileInfo(out, p.c_str(), rm::FQ_TITLE), 0);
  EXPECT_EQ(std::string(out), title);
  rm::rfHandle h = openR(p);
  struct Row {
    uint32_t room;
    size_t chars;
  } rows[] = {{1, 0}, {10, 9}, {63, 62}, {64, 63}, {80, 63}};
  for (const Row& r : rows) {
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(rm::handleInfo(out, r.room, h, rm::FQ_TITLE, nullptr), 0) << r.room;
    EXPECT_EQ(std::strlen(out), r.chars) << r.room;
    EXPECT_EQ(out[r.room < 64 ? r.room : 64], '#') << r.room;
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(rm::handleInfo(out, r.room, h, rm::FQ_PATH, nullptr), 0);
    EXPECT_EQ(std::strlen(out), std::min<size_t>(r.room - 1, p.size())) << r.room;
  }
  int32_t code = 0;
  EXPECT_EQ(rm::handleInfo(&code, 4, h, rm::FQ_USER_CODE, nullptr), 0);
  EXPECT_EQ(code, 7);
}

TEST_F(rscQuery, TypeListsStayWithinTheGivenRoom) {
  std::string p = makeFile("types.rsc");
  rm::rfHandle w = openW(p);
  for (uint32_t k = 0; k < 5; ++k) ASSERT_EQ(add(w, T_TEST + k, 1, "x"), 0);
  rm::closeFile(w);
  rm::rfHandle h = openR(p);
  for (int32_t query : {rm::FQ_TYPE_LIST, rm::FQ_ALL_TYPES}) {
    uint32_t words[8];
    for (uint32_t& x : words) x = 0xEEEEEEEEu;
    EXPECT_EQ(rm::handleInfo(words, 3 * 4, h, query, nullptr), 0);
    EXPECT_EQ(words[0], T_TEST);
    EXPECT_EQ(words[2], T_TEST + 2);
    EXPECT_EQ(words[3], 0xEEEEEEEEu) << query;
    // By name there is no room to respect: the whole list.
    for (uint32_t& x : words) x = 0xEEEEEEEEu;
    EXPECT_EQ(rm::fileInfo(words, p.c_str(), query), 0);
    EXPECT_EQ(words[4], T_TEST + 4);
    EXPECT_EQ(words[5], 0xEEEEEEEEu);
  }
}

}  // namespace
