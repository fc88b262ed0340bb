// Index pages are read when first reached: an open reads the header and the
// leftmost path only, a seek the pages on its way.  Damage elsewhere surfaces
// at the first operation that reaches it, and nothing is written then.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "tests/xbase/xbase_util.h"
#include "xbase/xbase.h"

using namespace xbt;

namespace {

std::string name(int i) {
  char b[16];
  std::snprintf(b, sizeof b, "K%05d", i);
  return b;
}

const char* kFiles[] = {"SMALL.DBF", "SMALL.CGP", "BYNAME.NDX", "BYQTY.NDX", "BYBORN.NDX"};
constexpr int kRows = 20000;
constexpr size_t kRec = 20;  // BYNAME: key length 10

bool isFault(int code) { return code == xb::kErrDamaged || code == xb::kErrRead; }

class xbaseLazyNdx : public ::testing::Test {
 protected:
  TempDir dir;
  std::vector<uint8_t> ndx;  // BYNAME.NDX as built

  void SetUp() override {
    xb::CODE4 cb;
    xb::Table* t = cb.createTable(dir.file("small").c_str(), kSmallFields, kSmallTags);
    ASSERT_NE(t, nullptr) << cb.errorText();
    for (int i = 0; i < kRows; ++i) ASSERT_EQ(add(*t, name(i)), xb::kOk);
    cb.closeAll();
    ndx = readFile(dir.file("BYNAME.NDX"));
  }
  static int add(xb::Table& t, const std::string& n) {
    t.startNewRow();
    if (t.findField("NAME")->assignText(n) != 0) return -1;
    return t.append();
  }
  // The leaf a search for `key` ends in, from the raw bytes.
  uint32_t leafOf(const std::string& key) const {
    uint32_t p = get32(ndx, 0);
    std::string k = key;
    k.resize(10, ' ');
    while (get32(ndx, p * 512 + 4) != 0) {
      uint32_t n = get32(ndx, p * 512), i = 0;
      while (i < n && std::string(reinterpret_cast<const char*>(&ndx[p * 512 + 4 + i * kRec + 8]), 10) < k) ++i;
      p = get32(ndx, p * 512 + 4 + i * kRec);
    }
    return p;
  }
  std::vector<std::vector<uint8_t>> snapshot() const {
    std::vector<std::vector<uint8_t>> s;
    for (const char* f : kFiles) s.push_back(readFile(dir.file(f)));
    return s;
  }
  int seek(xb::Table& t, const std::string& key) {
    t.selectTag(t.findTag("BYNAME"));
    return t.seek(key);
  }
};

TEST_F(xbaseLazyNdx, OpenReadsOnlyTheLeftmostPath) {
  // Every page but the header and the first root-to-leaf path is garbage.
  std::set<uint32_t> path;
  for (uint32_t p = get32(ndx, 0);; p = get32(ndx, p * 512 + 4)) {
    path.insert(p);
    if (get32(ndx, p * 512 + 4) == 0) break;
  }
  const uint32_t total = get32(ndx, 4);
  ASSERT_GE(path.size(), 3u);
  ASSERT_GT(total, 500u);
  std::vector<uint8_t> bad = ndx;
  for (uint32_t p = 1; p < total; ++p)
    if (!path.count(p)) std::fill(bad.begin() + p * 512, bad.begin() + (p + 1) * 512, 0xFF);
  writeFile(dir.file("BYNAME.NDX"), bad);
  auto before = snapshot();
  {
    xb::CODE4 cb;
    xb::Table* t = cb.openTable(dir.file("small").c_str());
    ASSERT_NE(t, nullptr) << cb.errorText();
    EXPECT_EQ(seek(*t, name(0)), xb::kSeekFound);
    EXPECT_EQ(t->recordNumber(), 1u);
    EXPECT_TRUE(isFault(seek(*t, name(kRows - 1))));
    EXPECT_NE(cb.errorText(), "");
    cb.closeAll();
  }
  EXPECT_FALSE(xb::checkIndexFile(dir.file("SMALL.DBF").c_str(), dir.file("BYNAME.NDX").c_str()).ok);
  EXPECT_EQ(snapshot(), before);
}

TEST_F(xbaseLazyNdx, ADamagedDeepLeafFailsOnlyTheOperationsThatReachIt) {
  const uint32_t leaf = leafOf(name(kRows / 2));
  ASSERT_NE(leaf, leafOf(name(0)));
  ASSERT_NE(leaf, leafOf(name(kRows - 1)));
  std::vector<uint8_t> bad = ndx;
  put32(bad, leaf * 512, 200);  // key count above the page capacity
  writeFile(dir.file("BYNAME.NDX"), bad);
  auto before = snapshot();
  {
    xb::CODE4 cb;
    xb::Table* t = cb.openTable(dir.file("small").c_str());
    ASSERT_NE(t, nullptr) << cb.errorText();
    EXPECT_EQ(seek(*t, name(5)), xb::kSeekFound);
    EXPECT_EQ(t->recordNumber(), 6u);
    EXPECT_EQ(seek(*t, name(kRows - 10)), xb::kSeekFound);
    EXPECT_EQ(seek(*t, name(kRows / 2)), xb::kErrDamaged);
    // The index stays damaged for this open: nothing more goes through it.
    EXPECT_EQ(seek(*t, name(5)), xb::kErrDamaged);
    EXPECT_EQ(t->flush(), xb::kOk);
    EXPECT_EQ(t->pack(), xb::kErrDamaged);
    cb.closeAll();
  }
  EXPECT_EQ(snapshot(), before);
  {
    // An append whose key belongs in the damaged leaf is refused whole.
    xb::CODE4 cb;
    xb::Table* t = cb.openTable(dir.file("small").c_str());
    ASSERT_NE(t, nullptr) << cb.errorText();
    EXPECT_EQ(add(*t, name(kRows / 2)), xb::kErrDamaged);
    EXPECT_EQ(t->recordCount(), static_cast<uint32_t>(kRows));
    cb.closeAll();
  }
  EXPECT_EQ(snapshot(), before);
  {
    // Walking the tag in order reaches the leaf too.
    xb::CODE4 cb;
    xb::Table* t = cb.openTable(dir.file("small").c_str(), xb::Access::ReadOnly);
    ASSERT_NE(t, nullptr) << cb.errorText();
    t->selectTag(t->findTag("BYNAME"));
    int rc = t->top();
    uint32_t steps = 0;
    while (rc == xb::kOk) rc = t->skip(1), ++steps;
    EXPECT_EQ(rc, xb::kErrDamaged);
    EXPECT_LT(steps, static_cast<uint32_t>(kRows));
    cb.closeAll();
  }
  EXPECT_EQ(snapshot(), before);
  {
    // An append along a sound path still works, and the other rows with it.
    xb::CODE4 cb;
    xb::Table* t = cb.openTable(dir.file("small").c_str());
    ASSERT_NE(t, nullptr) << cb.errorText();
    EXPECT_EQ(add(*t, "Z"), xb::kOk);
    cb.closeAll();
    t = cb.openTable(dir.file("small").c_str());
    ASSERT_NE(t, nullptr) << cb.errorText();
    EXPECT_EQ(seek(*t, "Z"), xb::kSeekFound);
    EXPECT_EQ(t->recordNumber(), static_cast<uint32_t>(kRows + 1));
    EXPECT_EQ(seek(*t, name(kRows - 1)), xb::kSeekFound);
    cb.closeAll();
  }
  EXPECT_FALSE(xb::checkIndexFile(dir.file("SMALL.DBF").c_str(), dir.file("BYNAME.NDX").c_str()).ok);
}

TEST_F(xbaseLazyNdx, AMisplacedLeafReadWithItsNeighboursFailsOnlyWhenReached) {
  // A leaf whose bytes make a sound page, but one of another part of the
  // tree: only the entries above it can tell, so a read that brings it in
  // with its neighbours must leave it be until the tree reaches it.
  const uint32_t leaf = leafOf(name(kRows / 2));
  const uint32_t donor = leafOf(name(0));
  uint32_t nearby = 0;
  std::string nearKey;
  for (int i = kRows / 2 + 1; i < kRows && nearby == 0; ++i) {
    const uint32_t p = leafOf(name(i));
    if (p != leaf && p / 8 == leaf / 8) nearby = p, nearKey = name(i);
  }
  ASSERT_NE(nearby, 0u);
  ASSERT_NE(donor / 8, leaf / 8);
  std::vector<uint8_t> bad = ndx;
  std::copy(ndx.begin() + donor * 512, ndx.begin() + (donor + 1) * 512, bad.begin() + leaf * 512);
  writeFile(dir.file("BYNAME.NDX"), bad);
  auto before = snapshot();
  {
    xb::CODE4 cb;
    xb::Table* t = cb.openTable(dir.file("small").c_str());
    ASSERT_NE(t, nullptr) << cb.errorText();
    // Reads bring more neighbours the more an index has needed: rows all
    // over it but in the misplaced leaf first, so that it comes in with them.
    for (int i = 0; i < kRows; i += 3) {
      if (leafOf(name(i)) != leaf) {
        ASSERT_EQ(seek(*t, name(i)), xb::kSeekFound);
      }
    }
    EXPECT_EQ(seek(*t, nearKey), xb::kSeekFound);
    EXPECT_EQ(seek(*t, name(5)), xb::kSeekFound);
    EXPECT_EQ(t->recordNumber(), 6u);
    EXPECT_EQ(seek(*t, name(kRows / 2)), xb::kErrDamaged);
    EXPECT_NE(cb.errorText().find("bounds of its parent entry"), std::string::npos) << cb.errorText();
    EXPECT_EQ(seek(*t, nearKey), xb::kErrDamaged);
    cb.closeAll();
  }
  EXPECT_EQ(snapshot(), before);
  EXPECT_FALSE(xb::checkIndexFile(dir.file("SMALL.DBF").c_str(), dir.file("BYNAME.NDX").c_str()).ok);
}

TEST_F(xbaseLazyNdx, PagesReadOnDemandGiveTheSameOrderAndSurviveAppends) {
  // Appends into many different leaves of a tree read page by page, then
  // a full check of every tag.
  {
    xb::CODE4 cb;
    xb::Table* t = cb.openTable(dir.file("small").c_str());
    ASSERT_NE(t, nullptr) << cb.errorText();
    for (int i = 0; i < 3000; ++i) ASSERT_EQ(add(*t, name((i * 7919) % kRows)), xb::kOk);
    EXPECT_EQ(seek(*t, name(1234)), xb::kSeekFound);
    cb.closeAll();
  }
  EXPECT_TRUE(
      filesSound(dir.file("SMALL.DBF"), {dir.file("BYNAME.NDX"), dir.file("BYQTY.NDX"), dir.file("BYBORN.NDX")}));
  xb::CODE4 cb;
  xb::Table* t = cb.openTable(dir.file("small").c_str(), xb::Access::ReadOnly);
  ASSERT_NE(t, nullptr);
  t->selectTag(t->findTag("BYNAME"));
  EXPECT_EQ(walk(*t).size(), static_cast<size_t>(kRows + 3000));
}

}  // namespace

namespace {

TEST(xbaseLargeNdx, ThousandsOfPagesReadAtRandomFindEveryRow) {
  // Enough pages that the page store moves on to large blocks of memory:
  // every row is found through them, in a scattered order, and the index
  // stays sound after appends in between.
  constexpr int kBig = 100000;
  TempDir dir;
  {
    xb::CODE4 cb;
    xb::Table* t = cb.createTable(dir.file("big").c_str(), kSmallFields, kSmallTags);
    ASSERT_NE(t, nullptr) << cb.errorText();
    for (int i = 0; i < kBig; ++i) {
      t->startNewRow();
      ASSERT_EQ(t->findField("NAME")->assignText(name(i)), 0);
      ASSERT_EQ(t->append(), xb::kOk);
    }
    ASSERT_EQ(cb.closeAll(), 0);
  }
  // More than the 2,048 pages kept in small blocks.
  ASSERT_GT(readFile(dir.file("BYNAME.NDX")).size(), size_t{4096} * 512);
  xb::CODE4 cb;
  xb::Table* t = cb.openTable(dir.file("big").c_str());
  ASSERT_NE(t, nullptr) << cb.errorText();
  t->selectTag(t->findTag("BYNAME"));
  for (int k = 0; k < kBig; ++k) {
    const int i = static_cast<int>((static_cast<int64_t>(k) * 7919) % kBig);
    ASSERT_EQ(t->seek(name(i)), xb::kSeekFound) << i;
    ASSERT_EQ(t->recordNumber(), static_cast<uint32_t>(i + 1)) << i;
    if (k % 5000 == 0) {
      t->startNewRow();
      ASSERT_EQ(t->findField("NAME")->assignText(name(i) + "A"), 0);
      ASSERT_EQ(t->append(), xb::kOk);
    }
  }
  ASSERT_EQ(cb.closeAll(), 0);
  EXPECT_TRUE(filesSound(dir.file("BIG.DBF"), {dir.file("BYNAME.NDX"), dir.file("BYQTY.NDX"), dir.file("BYBORN.NDX")}));
}

}  // namespace
