// Damaged and hostile files: clear errors, no crash, no read past a buffer.
#include <random>

#include "tests/rsc/rsc_fixture.h"

using namespace rm;
using namespace rsctest;

namespace {

// The fixture supplies a sound file to damage and a walk that touches as much of a damaged one as
// it can. A refused open is an accepted result, while failures further inside are ignored, since
// the point is that the walk comes back at all.
class rscDamage : public RscTest {
 protected:
  // Opens, walks every type, loads every resource, looks messages up and
  // closes; returns the open's status.
  int32_t exercise(const std::string& p) {
    rfHandle h = 0;
    int32_t r = openFile(&h, p.c_str(), 0);
    if (r != 0) return r;
    uint32_t types[64] = {};
    int32_t count = 0;
    handleInfo(&count, 4, h, FQ_LIVE_TYPES, nullptr);
    if (count > 0 && count <= 64) handleInfo(types, sizeof types, h, FQ_ALL_TYPES, nullptr);
    for (int32_t t = 0; t < count && t < 64; ++t) {
      int32_t n = 0;
      resourceQuery(&n, h, types[t], RQ_COUNT, nullptr);
      // The limit of 500 keeps a damaged count from turning the walk into a very long loop.
      for (int32_t pos = 0; pos < n && pos < 500; ++pos) {
        int32_t id = 0;
        if (resourceQuery(&id, h, types[t], RQ_ID_AT, &pos) != 0) continue;
        void* d = load(h, types[t], id);
        if (d) rm::free(d);
        char alias[70000];
        resourceQuery(alias, h, types[t], RQ_ALIAS_AT, &pos);
        if (types[t] == TYPE_MESSAGES) {
          char buf[4096];
          // Numbers 1 and 2 exist in the sound file's list. The others ask for messages that
          // aren't there, so the search has to run to the end of a possibly damaged list.
          for (uint32_t m : {0u, 1u, 2u, 5u, 100u}) getMessage(buf, h, uint32_t(id), m);
        }
      }
    }
    closeFile(h);
    return 0;
  }
  std::string validFile() {
    std::string p = makeFile("valid.rsc", 10);
    rfHandle h = openW(p);
    EXPECT_EQ(add(h, T_TEST, 1, "one", "first"), 0);
    EXPECT_EQ(add(h, T_TEST, 2, std::string(300, 'x')), 0);
    Bytes msgs = stringListImage(1, {{{1}, "hello"}, {{2}, "world"}});
    EXPECT_EQ(rscAdd(h, TYPE_MESSAGES, 1, msgs.data(), uint32_t(msgs.size()), nullptr), 0);
    closeFile(h);
    return p;
  }
};

TEST_F(rscDamage, EveryTruncationFailsCleanly) {
  std::string p = validFile();
  Bytes whole = readFile(p);
  ASSERT_EQ(exercise(p), 0);
  std::string q = path("cut.rsc");
  // The file ends with its type table, so every cut loses part of it.
  for (size_t n = 0; n < whole.size(); n += (n < 400 ? 1 : 7)) {
    writeFile(q, Bytes(whole.begin(), whole.begin() + ptrdiff_t(n)));
    int32_t r = exercise(q);
    // The result 0 would apply only to a file whose header announces no types. The sound file has
    // some, so every cut tested here must be refused at open.
    EXPECT_EQ(r, n >= 128 && n < 340 && get32(whole, 80) == 0 ? 0 : RM_ERR_FILE) << n;
  }
  // A refused open must give back its file entry and whatever it had loaded, so nothing may remain
  // after hundreds of attempts.
  EXPECT_EQ(getStatistics()->openFiles, 0);
  EXPECT_EQ(getStatistics()->loadedResources, 0);
}

TEST_F(rscDamage, BadCountsAndOffsetsFailAtOpen) {
  Bytes good = resourceImage({{T_TEST, {{1, "one"}, {2, "two"}, {3, "three"}}}});
  uint32_t tt = get32(good, 76);
  uint32_t dir = get32(good, tt + 12);
  // The huge counts are chosen so that a table size computed in 32 bits would wrap: 0x08000000 id
  // entries of 32 bytes come to exactly 2^32, which wraps to 0 and would seem to fit. With 7 in
  // the second entry the ids read 1, 7, 3.
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
  } cases[] = {
      {"huge type count", 80, 0x10000000},
      {"type table past the end", 76, 0x7FFFFFF0},
      {"type count one too many", 80, 2},
      {"huge resource count", tt + 8, 0x08000000},
      {"directory past the end", tt + 12, uint32_t(good.size())},
      {"ids out of order", dir + 32 + 4, 7},
  };
  for (const Case& c : cases) {
    Bytes b = good;
    put32(b, c.at, c.value);
    // The index of the case gives each image its own file name.
    std::string p = path(std::string("bad") + std::to_string(&c - cases) + ".rsc");
    writeFile(p, b);
    rfHandle h = 0;
    EXPECT_EQ(openFile(&h, p.c_str(), 0), RM_ERR_FILE) << c.what;
    EXPECT_EQ(h, 0);
  }
  EXPECT_EQ(getStatistics()->openFiles, 0);
}

TEST_F(rscDamage, BadEntriesFailAtLoad) {
  Bytes good = resourceImage({{T_TEST, {{1, "one"}, {2, "two"}, {3, "three"}}}});
  uint32_t dir = get32(good, get32(good, 76) + 12);
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
    int32_t id;
  } cases[] = {
      {"data past the end", dir + 8, uint32_t(good.size() - 1), 1},
      {"huge size", dir + 32 + 12, 0x7FFF0000, 2},
      {"offset near 4 GiB", dir + 64 + 8, 0xFFFFFFF0, 3},
  };
  for (const Case& c : cases) {
    Bytes b = good;
    put32(b, c.at, c.value);
    std::string p = path(std::string("bad") + std::to_string(&c - cases) + ".rsc");
    writeFile(p, b);
    // The open must succeed, because the tables themselves are in order. Only the data range of
    // one entry is wrong, and that is checked when the entry is loaded. In the first case three
    // bytes starting at the file's last byte would run two past the end.
    rfHandle h = openR(p);
    EXPECT_EQ(load(h, T_TEST, c.id), nullptr) << c.what;
    EXPECT_EQ(managerError(), RM_ERR_FILE) << c.what;
    closeFile(h);
  }
}

TEST_F(rscDamage, AliasResourceRunningPastItsData) {
  std::string p = makeFile("a.rsc", 10);
  rfHandle h = openW(p);
  ASSERT_EQ(add(h, T_TEST, 1, "one"), 0);
  Bytes img = stringListImage(4, {{{nameHash("a", 0), 1, 1, 0}, "a"}});
  put32(img, 8 + 4 + 16, 5000);  // text length past the data
  // A type's aliases are kept in a resource of TYPE_ALIAS whose id is the type itself, so this
  // damaged list is the one consulted for T_TEST.
  ASSERT_EQ(rscAdd(h, TYPE_ALIAS, int32_t(T_TEST), img.data(), uint32_t(img.size()), nullptr), 0);
  Bytes extra = stringListImage(4, {{{nameHash("b", 0), 1, 1, 0x7FFFFFFF}, "b"}});  // extra count too big
  ASSERT_EQ(rscAdd(h, TYPE_ALIAS, int32_t(T_OTHR), extra.data(), uint32_t(extra.size()), nullptr), 0);
  ASSERT_EQ(add(h, T_OTHR, 1, "other"), 0);
  closeFile(h);
  h = openR(p);
  EXPECT_EQ(loadText(h, T_TEST, 1), "one");
  int32_t id = 0;
  // A broken list makes the alias unknown, yet the resource must stay loadable by its id.
  EXPECT_EQ(idByAlias(&id, h, T_TEST, "a", nullptr), RM_ERR_NOT_FOUND);
  EXPECT_EQ(loadText(h, T_OTHR, 1), "other");
}

TEST_F(rscDamage, MessageListRunningPastItsData) {
  std::string p = makeFile("m.rsc");
  rfHandle h = openW(p);
  Bytes img = stringListImage(1, {{{1}, "ok"}, {{2}, "broken"}});
  put32(img, 8 + 12 + 4 + 4, 900);  // record 2's length
  ASSERT_EQ(rscAdd(h, TYPE_MESSAGES, 1, img.data(), uint32_t(img.size()), nullptr), 0);
  // Three bytes can't even hold one 32-bit word, so the reader must check the length before it
  // reads any field.
  Bytes tiny = {1, 0, 0};
  ASSERT_EQ(rscAdd(h, TYPE_MESSAGES, 2, tiny.data(), uint32_t(tiny.size()), nullptr), 0);
  closeFile(h);
  h = openR(p);
  char buf[4096];
  EXPECT_EQ(getMessage(buf, h, 1, 1), 0);
  EXPECT_STREQ(buf, "ok");
  int32_t r = getMessage(buf, h, 1, 2);
  EXPECT_TRUE(r == RM_ERR_NOT_FOUND || r == RM_ERR_NO_MESSAGE) << r;
  // The buffer must be emptied on failure, or the caller would still see "ok" from the call
  // before.
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(getMessage(buf, h, 2, 1), RM_ERR_NOT_FOUND);
}

TEST_F(rscDamage, RandomByteChangesNeverCrash) {
  std::string p = validFile();
  Bytes whole = readFile(p);
  // The seed is fixed and mt19937 yields the same sequence everywhere, so the round number in a
  // failure message is enough to repeat it.
  std::mt19937 rng(2024);
  std::string q = path("mut.rsc");
  int opened = 0;
  for (int round = 0; round < 600; ++round) {
    Bytes b = whole;
    int changes = 1 + int(rng() % 6);
    for (int k = 0; k < changes; ++k) {
      size_t at = rng() % b.size();
      // About a third of the changes write 0xFF, which favours huge counts, sizes and offsets over
      // small errors.
      b[at] = uint8_t(rng() % 3 == 0 ? 0xFF : rng());
    }
    writeFile(q, b);
    int32_t r = exercise(q);
    EXPECT_TRUE(r == 0 || r == RM_ERR_FILE) << round << ": " << r;
    if (r == 0) ++opened;
  }
  // At least one damaged file must open, or the walk through types and resources would never have
  // been tested.
  EXPECT_GT(opened, 0);
  EXPECT_EQ(getStatistics()->openFiles, 0);
  EXPECT_EQ(getStatistics()->loadedResources, 0);
}

TEST_F(rscDamage, ChangingADamagedFileNeverCrashes) {
  std::string p = validFile();
  Bytes whole = readFile(p);
  std::mt19937 rng(77);
  std::string q = path("chg.rsc");
  for (int round = 0; round < 300; ++round) {
    Bytes b = whole;
    // The bound is drawn again at each turn of the loop, so between one and four bytes change.
    for (int k = 0; k < 1 + int(rng() % 4); ++k) b[rng() % b.size()] = uint8_t(rng());
    writeFile(q, b);
    rfHandle h = 0;
    if (openFile(&h, q.c_str(), RM_OPEN_WRITE) != 0) continue;
    // Results are ignored here and below, since a damaged file may refuse any of these calls. What
    // counts is that they return and that the file can afterwards be opened or is refused
    // properly.
    add(h, T_TEST, int32_t(rng() % 5), "added", rng() % 2 ? "al" : nullptr);
    rscDelete(h, T_TEST, int32_t(rng() % 3), nullptr);
    rscSetAlias(h, T_TEST, 2, "renamed");
    void* d = load(h, T_TEST, 2);
    if (d) {
      // After a successful resize only the new pointer may be used and freed. When the resize
      // fails, the old one is still loaded and has to be freed instead.
      void* g = rscResizeLoaded(d, 40);
      if (g) {
        rscWriteBackLoaded(g);
        rm::free(g);
      } else {
        rm::free(d);
      }
    }
    closeFile(h);
    int32_t r = exercise(q);
    EXPECT_TRUE(r == 0 || r == RM_ERR_FILE) << round << ": " << r;
  }
  EXPECT_EQ(getStatistics()->openFiles, 0);
  EXPECT_EQ(getStatistics()->loadedResources, 0);
}

TEST_F(rscDamage, DataNeedingConversionIsNeverHandedOutRaw) {
  // A file of another byte order whose type has no data definition anywhere.
  std::string p = makeFile("sparc.rsc", 4);
  rfHandle h = openW(p);
  EXPECT_EQ(add(h, T_TEST, 1, "abcd"), CVTERR_NO_DEFINITION);
  closeFile(h);
  // The add above was refused, so the manager won't produce such a file, and the image is built by
  // hand to test the load.
  Bytes img = resourceImage({{T_TEST, {{1, "abcd"}}}}, RSC_SIGNATURE_5);
  put32(img, 84, 4);
  const uint32_t sparc[9] = {1, 2, 4, 4, 4, 8, 1, 2, 1};
  for (int i = 0; i < 9; ++i) put32(img, size_t(92 + 4 * i), sparc[i]);
  std::string q = path("sparc2.rsc");
  writeFile(q, img);
  h = openR(q);
  // Handing out the stored bytes unconverted would look like success to the caller, so the load
  // has to fail with the conversion error.
  EXPECT_EQ(load(h, T_TEST, 1), nullptr);
  EXPECT_EQ(managerError(), CVTERR_NO_DEFINITION);
}

}  // namespace
