// Loading and freeing: reference counts by handle, sharing between owners,
// searches with handle 0, resource queries on loaded data, the read cache.
#include "tests/rsc/rsc_fixture.h"

using namespace rm;
using namespace rsctest;

namespace {

class rscLoad : public RscTest {
 protected:
  std::string filled(const std::string& name, std::initializer_list<std::pair<int32_t, std::string>> items) {
    std::string p = makeFile(name);
    rfHandle h = openW(p);
    for (auto& [id, data] : items) EXPECT_EQ(add(h, T_TEST, id, data), 0);
    closeFile(h);
    return p;
  }
  static LoadedResource* rec(void* d) { return loadedRecordOf(d); }
};

TEST_F(rscLoad, SameResourceTwiceThroughOneHandle) {
  rfHandle h = openR(filled("a.rsc", {{1, "one"}}));
  void* a = load(h, T_TEST, 1);
  void* b = load(h, T_TEST, 1);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 8, 0u);
  EXPECT_EQ(rec(a)->useCount, 2);
  EXPECT_EQ(rec(a)->handleList[0], h);
  EXPECT_EQ(rec(a)->handleList[1], h);
  EXPECT_EQ(getStatistics()->loadedResources, 1);
  setDebugSwitch("6");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(rm::free(a), 0);
  std::string out = ::testing::internal::GetCapturedStdout();
  setDebugSwitch("6");
  EXPECT_EQ(out, "DBG6 - free               - fH =   1, t = 0x54455354, id = 1, remaining = 1\n");
  EXPECT_EQ(std::string(static_cast<char*>(a), 3), "one");
  EXPECT_EQ(rm::free(a), 0);
  EXPECT_EQ(getStatistics()->loadedResources, 0);
}

TEST_F(rscLoad, TwoOwnersShareOneRecord) {
  std::string p = filled("a.rsc", {{1, "one"}});
  Owner other{};
  rfHandle h1 = openR(p), h2 = 0;
  ASSERT_EQ(openFileForOwner(&h2, p.c_str(), 0, &other, nullptr, 0), 0);
  void* a = load(h1, T_TEST, 1);
  void* b = loadForOwner(h2, T_TEST, 1, nullptr, &other);
  EXPECT_EQ(a, b);
  EXPECT_EQ(rec(a)->useCount, 2);
  closeFile(h1);
  ASSERT_EQ(getStatistics()->loadedResources, 1);
  EXPECT_EQ(rec(b)->useCount, 1);
  EXPECT_EQ(rec(b)->handleList[0], h2) << "the closed handle's reference went";
  closeFile(h2);
  EXPECT_EQ(getStatistics()->loadedResources, 0);
}

TEST_F(rscLoad, ClosingDropsEveryReferenceOfTheHandle) {
  rfHandle h = openR(filled("a.rsc", {{1, "one"}, {2, "two"}}));
  rm::free(load(h, T_TEST, 1));  // the segment is now loaded and cached
  int32_t before = getStatistics()->blockBytes;
  for (int i = 0; i < 3; ++i) ASSERT_NE(load(h, T_TEST, 1), nullptr);
  ASSERT_NE(load(h, T_TEST, 2), nullptr);
  EXPECT_EQ(getStatistics()->loadedResources, 2);
  closeFile(h);
  EXPECT_EQ(getStatistics()->loadedResources, 0);
  rfHandle again = openR(filled("b.rsc", {{1, "one"}, {2, "two"}}));
  rm::free(load(again, T_TEST, 1));
  EXPECT_EQ(getStatistics()->blockBytes, before) << "records and data released";
}

TEST_F(rscLoad, FreeRefusesWhatIsNotLoaded) {
  void* p = blockAlloc(16, 0);
  EXPECT_EQ(rm::free(p), RM_ERR_NOT_LOADED);
  EXPECT_EQ(rm::free(nullptr), RM_ERR_NOT_LOADED);
  int32_t r = 0;
  EXPECT_EQ(resourceInfo(&r, sizeof r, p, RI_DATA_SIZE), RM_ERR_NOT_LOADED);
  blockFree(p, 1);
}

TEST_F(rscLoad, FailuresSetTheErrorVariable) {
  rfHandle h = openR(filled("a.rsc", {{1, "one"}}));
  struct Case {
    rfHandle h;
    uint32_t type;
    int32_t id;
    int32_t error;
  } cases[] = {{h, T_OTHR, 1, RM_ERR_NO_TYPE},
               {h, T_TEST, 2, RM_ERR_NOT_FOUND},
               {9, T_TEST, 1, RM_ERR_BAD_HANDLE},
               {0, T_TEST, 2, RM_ERR_NOT_IN_OPEN_FILES}};
  load(h, T_TEST, 2);  // loads the segment once
  int32_t before = getStatistics()->blockBytes;
  for (const Case& c : cases) {
    EXPECT_EQ(load(c.h, c.type, c.id), nullptr);
    EXPECT_EQ(managerError(), c.error) << c.id;
  }
  blockInjectFailure(0);
  EXPECT_EQ(load(h, T_TEST, 1), nullptr);
  blockInjectFailure(-1);
  EXPECT_EQ(managerError(), RM_ERR_INSUFFICIENT_MEMORY);
  EXPECT_EQ(getStatistics()->loadedResources, 0);
  EXPECT_EQ(getStatistics()->blockBytes, before) << "a failed load leaves no block behind";
}

TEST_F(rscLoad, EveryRefusedAllocationOfAFirstLoadLeavesNothingBehind) {
  rfHandle h = openR(filled("a.rsc", {{1, "one"}}));
  EXPECT_EQ(load(h, T_TEST, 2), nullptr);  // loads the segment once
  const int32_t before = getStatistics()->blockBytes;
  void* d = nullptr;
  int32_t refused = 0;
  for (int32_t k = 0; k < 10 && !d; ++k) {
    blockInjectFailure(k);
    d = load(h, T_TEST, 1);
    blockInjectFailure(-1);
    if (d) break;
    ++refused;
    EXPECT_EQ(managerError(), RM_ERR_INSUFFICIENT_MEMORY) << "allocation " << k;
    EXPECT_EQ(getStatistics()->loadedResources, 0) << "allocation " << k;
    EXPECT_EQ(getStatistics()->blockBytes, before) << "allocation " << k;
  }
  ASSERT_NE(d, nullptr);
  EXPECT_GE(refused, 2) << "the data block and the registry's record were each refused";
  EXPECT_EQ(std::string(static_cast<char*>(d), 3), "one");
  EXPECT_EQ(rm::free(d), 0);
}

TEST_F(rscLoad, RefusedSecondReferenceKeepsTheRecord) {
  rfHandle h = openR(filled("a.rsc", {{1, "one"}}));
  void* a = load(h, T_TEST, 1);
  ASSERT_NE(a, nullptr);
  blockInjectFailure(0);
  EXPECT_EQ(load(h, T_TEST, 1), nullptr);
  blockInjectFailure(-1);
  EXPECT_EQ(managerError(), RM_ERR_INSUFFICIENT_MEMORY);
  EXPECT_EQ(rec(a)->useCount, 1);
  EXPECT_EQ(rec(a)->handleList, &rec(a)->inlineHandle);
  EXPECT_EQ(load(h, T_TEST, 1), a);
  EXPECT_EQ(rec(a)->useCount, 2);
  EXPECT_EQ(rm::free(a), 0);
  EXPECT_EQ(rm::free(a), 0);
  EXPECT_EQ(getStatistics()->loadedResources, 0);
}

TEST_F(rscLoad, HandleZeroSearchesNewestSearchableFile) {
  std::string a = filled("a.rsc", {{1, "from a"}});
  std::string b = filled("b.rsc", {{1, "from b"}, {2, "only b"}});
  std::string c = filled("c.rsc", {{1, "from c"}});
  rfHandle ha = openR(a);
  rfHandle hb = openR(b);
  rfHandle hc = openR(c, RM_OPEN_NO_SEARCH);
  EXPECT_EQ(loadText(0, T_TEST, 1), "from b");
  EXPECT_EQ(loadText(0, T_TEST, 2), "only b");
  void* d = load(0, T_TEST, 1);
  int32_t holder = 0;
  resourceInfo(&holder, sizeof holder, d, RI_HANDLE);
  EXPECT_EQ(holder, hb);
  rm::free(d);
  setSearchable(hb, 0);
  EXPECT_EQ(loadText(0, T_TEST, 1), "from a");
  setSearchable(hc, 1);
  EXPECT_EQ(loadText(0, T_TEST, 1), "from c");
  (void)ha;
}

TEST_F(rscLoad, EntriesMarkedDeletedOnDiskAreNotFound) {
  std::string p = path("del.rsc");
  ImageEntry gone{1, "gone"};
  gone.deleted = 1;
  writeFile(p, resourceImage({{T_TEST, {gone, {2, "kept"}}}}));
  std::string other = filled("o.rsc", {{3, "three"}});
  rfHandle h = openR(p);
  openR(other);  // newest: searched first, lacks id 1
  EXPECT_EQ(load(h, T_TEST, 1), nullptr);
  EXPECT_EQ(managerError(), RM_ERR_NOT_FOUND);
  EXPECT_EQ(load(0, T_TEST, 1), nullptr);
  EXPECT_EQ(managerError(), RM_ERR_NOT_FOUND) << "the deleted entry answered the search";
  EXPECT_EQ(loadText(0, T_TEST, 2), "kept");
}

TEST_F(rscLoad, FreeByOneOwnerKeepsTheOthersReference) {
  std::string p = filled("a.rsc", {{1, "one"}});
  Owner o2{}, o3{};
  rfHandle h1 = openR(p), h2 = 0, h3 = 0;
  ASSERT_EQ(openFileForOwner(&h2, p.c_str(), 0, &o2, nullptr, 0), 0);
  ASSERT_EQ(openFileForOwner(&h3, p.c_str(), 0, &o3, nullptr, 0), 0);
  void* d = load(h1, T_TEST, 1);
  ASSERT_EQ(loadForOwner(h2, T_TEST, 1, nullptr, &o2), d);
  rm::free(d);  // the current (default) owner holds h1
  EXPECT_EQ(rec(d)->useCount, 1);
  EXPECT_EQ(rec(d)->handleList[0], h2);
  ASSERT_EQ(loadForOwner(h3, T_TEST, 1, nullptr, &o3), d);
  EXPECT_EQ(rec(d)->handleList[0], h2);
  EXPECT_EQ(rec(d)->handleList[1], h3);
  closeOwnerFiles(&o2);
  closeOwnerFiles(&o3);
}

// The sizes below a pointer's that an address query must refuse: 0, a 32-bit
// word where a pointer is wider, and one byte short of a pointer.
std::vector<uint32_t> sizesBelowAPointer() {
  std::vector<uint32_t> sizes = {0, uint32_t(sizeof(void*) - 1)};
  if (sizeof(void*) > sizeof(int32_t)) sizes.push_back(uint32_t(sizeof(int32_t)));
  return sizes;
}

TEST_F(rscLoad, ResourceInfoRefusesAResultTooSmallForItsAnswer) {
  std::string p = makeFile("a.rsc");
  rfHandle w = openW(p);
  ASSERT_EQ(add(w, T_TEST, 7, "seven!", "sev"), 0);
  closeFile(w);
  rfHandle h = openR(p);
  void* d = loadByAlias(h, T_TEST, 7, "sev");
  ASSERT_NE(d, nullptr);
  const void* descriptor = nullptr;
  ASSERT_EQ(handleInfo(&descriptor, sizeof descriptor, h, FQ_DESCRIPTOR, nullptr), 0);
  const struct {
    int32_t query;
    std::string text;     // what the address names, for the path and the alias
    const void* address;  // the address itself, for the descriptor
  } addressQueries[] = {{RI_PATH, p, nullptr}, {RI_ALIAS, "sev", nullptr}, {RI_DESCRIPTOR, "", descriptor}};
  for (const auto& c : addressQueries) {
    for (uint32_t size : sizesBelowAPointer()) {
      unsigned char room[2 * sizeof(void*)];
      std::memset(room, 0xAB, sizeof room);
      EXPECT_EQ(resourceInfo(room, size, d, c.query), RM_ERR_BAD_ARGUMENT) << c.query << " " << size;
      for (unsigned char b : room) EXPECT_EQ(b, 0xAB) << c.query << " " << size << ": nothing is written";
    }
    const void* address = nullptr;
    ASSERT_EQ(resourceInfo(&address, sizeof address, d, c.query), 0) << c.query;
    if (c.query == RI_DESCRIPTOR) EXPECT_EQ(address, c.address);
    else EXPECT_EQ(std::string(static_cast<const char*>(address)), c.text) << c.query;
  }
  // The 32-bit answers need a whole word and no more.
  for (int32_t query : {RI_DATA_SIZE, RI_TYPE, RI_ID, RI_HANDLE, RI_FILE_SIZE, RI_PLATFORM}) {
    uint32_t word[2] = {0xABABABAB, 0xABABABAB};
    EXPECT_EQ(resourceInfo(word, 3, d, query), RM_ERR_BAD_ARGUMENT) << query;
    EXPECT_EQ(word[0], 0xABABABAB) << query;
    EXPECT_EQ(resourceInfo(word, 4, d, query), 0) << query;
    EXPECT_EQ(word[1], 0xABABABAB) << query << ": only one word is written";
  }
  rm::free(d);
}

TEST_F(rscLoad, ResourceInfoQueries) {
  std::string p = filled("a.rsc", {{7, "seven!"}});
  rfHandle h = openR(p);
  void* d = load(h, T_TEST, 7);
  ASSERT_NE(d, nullptr);
  struct Case {
    int32_t query;
    int32_t want;
  } cases[] = {{RI_DATA_SIZE, 6}, {RI_TYPE, int32_t(T_TEST)}, {RI_ID, 7},
               {RI_HANDLE, h},    {RI_FILE_SIZE, 6},          {RI_PLATFORM, 0}};
  for (const Case& c : cases) {
    int32_t v = -1;
    EXPECT_EQ(resourceInfo(&v, sizeof v, d, c.query), 0);
    EXPECT_EQ(v, c.want) << c.query;
  }
  const char* path = nullptr;
  EXPECT_EQ(resourceInfo(&path, sizeof path, d, RI_PATH), 0);
  EXPECT_EQ(std::string(path), p);
  const char* alias = "x";
  EXPECT_EQ(resourceInfo(&alias, sizeof alias, d, RI_ALIAS), 0);
  EXPECT_EQ(alias, nullptr);
  const void* desc = nullptr;
  EXPECT_EQ(resourceInfo(&desc, sizeof desc, d, RI_DESCRIPTOR), 0);
  EXPECT_EQ(desc, &fileOf(h)->platformDescriptor);
  int32_t v;
  EXPECT_EQ(resourceInfo(&v, sizeof v, d, 99), RM_ERR_BAD_QUERY);
  rm::free(d);
}

TEST_F(rscLoad, TraceLine) {
  rfHandle h = openR(filled("a.rsc", {{-4, "x"}}));
  setDebugSwitch("5");
  ::testing::internal::CaptureStdout();
  void* d = load(h, T_TEST, -4);
  // A second load finds the registered record and reads nothing: no line.
  void* again = load(h, T_TEST, -4);
  std::string out = ::testing::internal::GetCapturedStdout();
  setDebugSwitch("5");
  EXPECT_EQ(again, d);
  EXPECT_EQ(out, "DBG5 - load               - fH =   1, t = 0x54455354, id = -4, alias = (NULL)\n");
  rm::free(again);
  rm::free(d);
}

TEST_F(rscLoad, ReadCacheServesSmallReads) {
  // One resource of 10 bytes at 5000 and one at 5500.
  Bytes img(6000, 0);
  std::memset(img.data(), 0, 340);
  put32(img, 72, RSC_SIGNATURE_4);
  std::memcpy(img.data() + 5000, "abcdefghij", 10);
  std::memcpy(img.data() + 5500, "0123456789", 10);
  size_t dir = img.size();
  for (auto [id, off] : {std::pair<int32_t, uint32_t>{1, 5000}, {2, 5500}}) {
    push32(img, 0);
    push32(img, uint32_t(id));
    push32(img, off);
    push32(img, 10);
    img.resize(img.size() + 16, 0);
  }
  size_t tt = img.size();
  push32(img, 0);
  push32(img, T_TEST);
  push32(img, 2);
  push32(img, uint32_t(dir));
  push32(img, 0);
  push32(img, 0);
  put32(img, 76, uint32_t(tt));
  put32(img, 80, 1);
  std::string p = path("c.rsc");
  writeFile(p, img);
  EXPECT_EQ(enableReadCache(1999), RM_ERR_BAD_REQUEST);
  ASSERT_EQ(enableReadCache(4000), 0);
  EXPECT_EQ(getStatistics()->cacheBlocks, 2);
  EXPECT_EQ(getStatistics()->cacheBytes, 4000);
  rfHandle h = openR(p);
  char buf[10];
  ASSERT_EQ(readResourceData(buf, 10, h, 5000), 0);
  EXPECT_EQ(std::string(buf, 10), "abcdefghij");
  EXPECT_EQ(getStatistics()->cacheBlocksInUse, 1);
  // The block is [4005, 6005): change the file behind the cache and see the
  // second read come from the block.
  plat::Stream* s = getFileStream(h);
  plat::seek(s, 5500, SEEK_SET);
  plat::write(s, "XXXXXXXXXX", 10);
  plat::flush(s);
  ASSERT_EQ(readResourceData(buf, 10, h, 5500), 0);
  EXPECT_EQ(std::string(buf, 10), "0123456789") << "a hit in the cached block";
  EXPECT_EQ(getStatistics()->cacheBlocksInUse, 1);
  // A positioned write drops the overlapping block.
  ASSERT_EQ(writeAt("YYYYYYYYYY", 10, h, 5500, RM_WRITE_AT_OFFSET), 0);
  EXPECT_EQ(getStatistics()->cacheBlocksInUse, 0);
  ASSERT_EQ(readResourceData(buf, 10, h, 5500), 0);
  EXPECT_EQ(std::string(buf, 10), "YYYYYYYYYY");
  closeFile(h);
  EXPECT_EQ(getStatistics()->cacheBlocksInUse, 0);
}

// With the read cache on, data written back in place or moved are read anew.
TEST_F(rscLoad, ReadCacheNeverServesReplacedData) {
  std::string p = makeFile("cached.rsc");
  {
    rm::rfHandle w = openW(p);
    for (int32_t id = 1; id <= 3; ++id) ASSERT_EQ(add(w, T_TEST, id, withNumber("value", id)), 0);
    rm::closeFile(w);
  }
  ASSERT_EQ(rm::enableReadCache(4000), 0);
  rm::rfHandle w = openW(p);
  EXPECT_EQ(loadText(w, T_TEST, 2), "value2");
  EXPECT_EQ(loadText(w, T_TEST, 1), "value1");
  char* d = static_cast<char*>(rm::load(w, T_TEST, 2));
  ASSERT_NE(d, nullptr);
  d[5] = '9';
  ASSERT_EQ(rm::rscWriteBackLoaded(d), 0);
  ASSERT_EQ(rm::free(d), 0);
  EXPECT_EQ(loadText(w, T_TEST, 2), "value9");
  d = static_cast<char*>(rm::load(w, T_TEST, 1));
  char* longer = static_cast<char*>(rm::rscResizeLoaded(d, 9));
  ASSERT_NE(longer, nullptr);
  std::memcpy(longer, "moved!!!!", 9);
  ASSERT_EQ(rm::rscWriteBackLoaded(longer), 0);
  ASSERT_EQ(rm::free(longer), 0);
  EXPECT_EQ(loadText(w, T_TEST, 1), "moved!!!!");
  EXPECT_EQ(loadText(w, T_TEST, 3), "value3");
  rm::closeFile(w);
  rm::rfHandle r = openR(p);
  EXPECT_EQ(loadText(r, T_TEST, 1), "moved!!!!");
  EXPECT_EQ(loadText(r, T_TEST, 2), "value9");
  EXPECT_EQ(loadText(r, T_TEST, 3), "value3");
}

}  // namespace
