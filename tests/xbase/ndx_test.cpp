// The B-tree of NDX files: insertion splits, bottom-up builds, file layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <utility>

#include "platform/platform.h"
#include "tests/xbase/ndx_damages.h"
#include "tests/xbase/xbase_util.h"
#include "xbase/xbase.h"

using namespace xbt;

namespace {

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

struct Layout {
  uint32_t pages = 0, interior = 0, leaves = 0, keys = 0, emptyInterior = 0;
  bool sizeMatches = false;
};

// Walks the raw file the way an outside reader would.
Layout layoutOf(const std::string& path) {
  std::vector<uint8_t> f = readFile(path);
  Layout l;
  uint32_t root = le32(f, 0), total = le32(f, 4);
  int rec = f[18] | (f[19] << 8);
  l.sizeMatches = f.size() == static_cast<size_t>(total) * 512;
  std::vector<uint32_t> stack{root};
  while (!stack.empty()) {
    uint32_t p = stack.back();
    stack.pop_back();
    if (p == 0 || p >= total) return Layout{};
    size_t at = static_cast<size_t>(p) * 512;
    uint32_t k = le32(f, at);
    ++l.pages;
    if (le32(f, at + 4) != 0) {
      ++l.interior;
      if (k == 0) ++l.emptyInterior;
      for (uint32_t i = 0; i <= k; ++i) stack.push_back(le32(f, at + 4 + i * rec));
    } else {
      ++l.leaves;
      l.keys += k;
    }
  }
  return l;
}

const xb::FieldDef kWide[] = {{"K", 'C', 100, 0}, {"N", 'N', 8, 0}, {nullptr, 0, 0, 0}};
const xb::TagDef kWideTags[] = {{"X", "K", nullptr, 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};

class xbaseNdx : public ::testing::Test {
 protected:
  TempDir dir;
  xb::CODE4 cb;
  xb::Table* t = nullptr;
  std::vector<std::pair<std::string, uint32_t>> entries;
  void SetUp() override {
    t = cb.createTable(dir.file("t").c_str(), kWide, kWideTags);
    ASSERT_NE(t, nullptr) << cb.errorText();
  }
  void add(const std::string& key) {
    t->startNewRow();
    ASSERT_EQ(t->findField("K")->assignText(key), 0);
    ASSERT_EQ(t->append(), 0);
    std::string k = key;
    k.resize(100, ' ');
    entries.push_back({k, t->recordNumber()});
  }
  void expectOrder() {
    std::sort(entries.begin(), entries.end());
    std::vector<uint32_t> want;
    for (auto& e : entries) want.push_back(e.second);
    t->selectTag(t->tag(1));
    EXPECT_EQ(walk(*t), want);
  }
};

// Keys of 100 bytes give 4 keys per page, so a few hundred rows make a deep tree.
TEST_F(xbaseNdx, RandomInsertsKeepTheTreeSound) {
  std::mt19937 rng(42);
  for (int i = 0; i < 700; ++i) {
    add(numbered("K", static_cast<long>(rng() % 300)));
    if (i % 50 == 49) {
      ASSERT_TRUE(allTagsSound(*t)) << "after " << i + 1;
    }
  }
  ASSERT_TRUE(allTagsSound(*t));
  expectOrder();
  Layout l = layoutOf(dir.file("X.NDX"));
  EXPECT_TRUE(l.sizeMatches);
  EXPECT_EQ(l.keys, 700u);
  EXPECT_EQ(l.emptyInterior, 0u);
  // A full leaf hands an entry to a neighbour with room before it splits:
  // leaves at least 80 % full on average, where splits alone leave about 70 %.
  EXPECT_LE(l.leaves * 4 * 8, l.keys * 10);
  xb::CheckResult r = xb::checkTag(*t->tag(1));
  EXPECT_GE(r.depth, 5);
  cb.closeAll();
  t = cb.openTable(dir.file("t").c_str());
  ASSERT_NE(t, nullptr);
  expectOrder();
}

TEST_F(xbaseNdx, AscendingAndDescendingInserts) {
  for (int i = 0; i < 300; ++i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "A%05d", i);
    add(buf);
  }
  ASSERT_TRUE(allTagsSound(*t));
  // Appending in key order keeps the left page full: about n / 4 leaves.
  Layout l = layoutOf(dir.file("X.NDX"));
  EXPECT_LE(l.leaves, 300u / 4 + 2);
  for (int i = 300; i-- > 0;) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "B%05d", i);
    add(buf);
  }
  ASSERT_TRUE(allTagsSound(*t));
  // Inserted before a leaf's first key, a full leaf hands its last entry to
  // the neighbour on its right: descending runs fill pages too.
  l = layoutOf(dir.file("X.NDX"));
  EXPECT_EQ(l.keys, 600u);
  EXPECT_LE(l.leaves, 600u / 4 + 2);
  expectOrder();
}

// Seeks over duplicates find the first of the run, whichever page it starts in.
TEST_F(xbaseNdx, SeekFindsTheFirstDuplicate) {
  for (int i = 0; i < 30; ++i) add("DUP");
  for (int i = 0; i < 10; ++i) add(numbered("A", i));
  t->selectTag(t->tag(1));
  ASSERT_EQ(t->seek("DUP"), xb::kSeekFound);
  EXPECT_EQ(t->recordNumber(), 1u);
  int n = 0;
  while (!t->eof() && t->findField("K")->text().substr(0, 3) == "DUP") {
    ++n;
    t->skip(1);
  }
  EXPECT_EQ(n, 30);
  EXPECT_EQ(t->seek("B"), xb::kSeekAfter);
  EXPECT_EQ(t->recordNumber(), 1u);
  EXPECT_EQ(t->seek(""), xb::kSeekFound);  // the empty key is a prefix of all
}

// Pack builds the tree bottom-up: every size gives sound pages and no
// interior page without keys.
TEST_F(xbaseNdx, BottomUpBuildOfEverySize) {
  std::mt19937 rng(5);
  uint32_t added = 0;
  for (int size : {0, 1, 2, 3, 4, 5, 8, 9, 16, 17, 20, 21, 24, 25, 63, 64, 65, 100, 257}) {
    SCOPED_TRACE(size);
    while (added < static_cast<uint32_t>(size)) {
      add(numbered("R", static_cast<long>(rng() % 1000)));
      ++added;
    }
    // One deleted row so that pack has something to drop.
    add("ZZDELETE");
    ASSERT_EQ(t->deleteRow(), 0);
    entries.pop_back();
    ASSERT_EQ(t->pack(), 0);
    // Rows keep their order but are renumbered 1..n: recompute the expectation.
    entries.clear();
    for (uint32_t r = 1; r <= t->recordCount(); ++r) {
      t->go(r);
      entries.push_back({t->findField("K")->text(), r});
    }
    ASSERT_EQ(t->recordCount(), added);
    ASSERT_TRUE(allTagsSound(*t));
    Layout l = layoutOf(dir.file("X.NDX"));
    EXPECT_TRUE(l.sizeMatches);
    EXPECT_EQ(l.keys, added);
    EXPECT_EQ(l.emptyInterior, 0u);
    EXPECT_LE(l.leaves, std::max<uint32_t>(1, (added + 3) / 4));
    expectOrder();
  }
}

}  // namespace

namespace {

// Seek against a model: for random keys and prefixes of them, the result
// (0 found, 2 after, 3 end) and the row it leaves current are those of the
// first (key, row) entry whose key starts at or above the sought text, on a
// tree of several levels, after deletions and a pack, and after reopening.
// Packs of a committed table keep each index's pages and take the removed
// rows' entries out of them: runs of removed rows empty whole leaves, and
// interior pages then lose children to their siblings or join them.
TEST(xbasePackRemovals, TheTreeStaysSoundAndItsPagesStay) {
  TempDir dir;
  const xb::FieldDef fields[] = {{"K", 'C', 2, 0}, {"NAME", 'C', 12, 0}, {nullptr, 0, 0, 0}};
  const xb::TagDef tags[] = {{"BYK", "K", nullptr, 0, 0},
                             {"BYNAME", "NAME", nullptr, 0, 0},
                             {"ONE", "K", nullptr, 1, 0},
                             {nullptr, nullptr, nullptr, 0, 0}};
  xb::CODE4 cb;
  xb::Table* t = cb.createTable(dir.file("p").c_str(), fields, tags);
  ASSERT_NE(t, nullptr) << cb.errorText();
  std::mt19937 rng(17);
  std::vector<std::pair<std::string, std::string>> rows;  // (K, NAME) of row r at r - 1
  for (int i = 0; i < 4000; ++i) {
    // Long runs of equal keys in BYK; NAME in a scattered order.
    const std::string k(1, static_cast<char>('A' + rng() % 3));
    const std::string name = numbered("N", static_cast<long>((i * 7919) % 4000));
    t->startNewRow();
    ASSERT_EQ(t->findField("K")->assignText(k), 0);
    ASSERT_EQ(t->findField("NAME")->assignText(name), 0);
    ASSERT_EQ(t->append(), 0);
    rows.push_back({k + " ", name + std::string(12 - name.size(), ' ')});
  }
  ASSERT_EQ(t->flush(), 0);
  // Rounds of removals: a long run, every seventh row, one key's rows, the
  // first rows, then nearly all.
  const std::vector<std::function<bool(uint32_t, const std::string&)>> rounds = {
      [](uint32_t r, const std::string&) { return r >= 500 && r < 1700; },
      [](uint32_t r, const std::string&) { return r % 7 == 0; },
      [](uint32_t, const std::string& k) { return k[0] == 'B'; },
      [](uint32_t r, const std::string&) { return r <= 40; },
      [](uint32_t r, const std::string&) { return r > 3; },
  };
  for (size_t round = 0; round < rounds.size(); ++round) {
    SCOPED_TRACE(round);
    const int64_t byName = static_cast<int64_t>(readFile(dir.file("BYNAME.NDX")).size());
    std::vector<std::pair<std::string, std::string>> kept;
    for (uint32_t r = 1; r <= rows.size(); ++r) {
      if (rounds[round](r, rows[r - 1].first)) {
        ASSERT_EQ(t->go(r), 0);
        ASSERT_EQ(t->deleteRow(), 0);
      } else {
        kept.push_back(rows[r - 1]);
      }
    }
    ASSERT_EQ(t->pack(), 0) << cb.errorText();
    ASSERT_EQ(t->flush(), 0) << cb.errorText();
    rows = kept;
    ASSERT_EQ(t->recordCount(), rows.size());
    ASSERT_TRUE(allTagsSound(*t));
    for (const char* tag : {"BYK", "BYNAME"}) {
      const Layout l = layoutOf(dir.file(std::string(tag) + ".NDX"));
      EXPECT_EQ(l.keys, rows.size()) << tag;
      EXPECT_EQ(l.emptyInterior, 0u) << tag;
    }
    // No sort and no rebuild: the file keeps its pages.
    EXPECT_EQ(static_cast<int64_t>(readFile(dir.file("BYNAME.NDX")).size()), byName);
    // The rows in BYNAME's order are the model's.
    std::vector<std::pair<std::string, uint32_t>> model;
    for (uint32_t r = 1; r <= rows.size(); ++r) model.push_back({rows[r - 1].second, r});
    std::sort(model.begin(), model.end());
    std::vector<uint32_t> want;
    for (auto& m : model) want.push_back(m.second);
    t->selectTag(t->findTag("BYNAME"));
    EXPECT_EQ(walk(*t), want);
  }
}

// An interior page left with one child takes one from a full sibling:
// packed trees have full pages, so removing all but the first leaf below one
// interior page makes it borrow, from the right for the first page of its
// level, from the left for the others.
TEST(xbasePackRemovals, APageLeftWithOneChildBorrowsFromAFullSibling) {
  constexpr int kRows = 24 * 25 * 5;  // 125 full leaves below 5 full interior pages
  const xb::FieldDef fields[] = {{"NAME", 'C', 12, 0}, {nullptr, 0, 0, 0}};
  const xb::TagDef tags[] = {{"BYNAME", "NAME", nullptr, 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
  struct Case {
    const char* what;
    int from, to;  // rows removed
  } cases[] = {{"first interior page, from the right", 25, 600}, {"third interior page, from the left", 1225, 1800}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    xb::CODE4 cb;
    xb::Table* t = cb.createTable(dir.file("b").c_str(), fields, tags);
    ASSERT_NE(t, nullptr);
    for (int i = 1; i <= kRows + 1; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "N%05d", i);
      t->startNewRow();
      t->findField("NAME")->assignText(name);
      ASSERT_EQ(t->append(), 0);
    }
    // Packed from the rows: the tree is built bottom-up, every page full.
    ASSERT_EQ(t->go(kRows + 1), 0);
    ASSERT_EQ(t->deleteRow(), 0);
    ASSERT_EQ(t->pack(), 0);
    ASSERT_EQ(t->flush(), 0);
    ASSERT_EQ(layoutOf(dir.file("BYNAME.NDX")).interior, 6u);
    for (int r = c.from; r <= c.to; ++r) {
      ASSERT_EQ(t->go(static_cast<uint32_t>(r)), 0);
      ASSERT_EQ(t->deleteRow(), 0);
    }
    ASSERT_EQ(t->pack(), 0) << cb.errorText();
    ASSERT_EQ(t->flush(), 0);
    EXPECT_EQ(t->recordCount(), static_cast<uint32_t>(kRows - (c.to - c.from + 1)));
    EXPECT_TRUE(allTagsSound(*t));
    const Layout l = layoutOf(dir.file("BYNAME.NDX"));
    EXPECT_EQ(l.keys, t->recordCount());
    EXPECT_EQ(l.interior, 6u);  // borrowed: no interior page went
    EXPECT_EQ(l.emptyInterior, 0u);
  }
}

// An index whose entries do not add up to its rows is not copied on: the
// pack fails as damaged, and no file changes.
TEST(xbasePackRemovals, AnIndexThatDisagreesWithItsRowsFailsThePack) {
  TempDir dir;
  const xb::FieldDef fields[] = {{"NAME", 'C', 12, 0}, {nullptr, 0, 0, 0}};
  const xb::TagDef tags[] = {{"BYNAME", "NAME", nullptr, 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
  {
    xb::CODE4 cb;
    xb::Table* t = cb.createTable(dir.file("p").c_str(), fields, tags);
    ASSERT_NE(t, nullptr);
    for (int i = 0; i < 300; ++i) {
      t->startNewRow();
      t->findField("NAME")->assignText(numbered("N", i));
      ASSERT_EQ(t->append(), 0);
    }
    ASSERT_EQ(cb.closeAll(), 0);
  }
  // The last entry of the rightmost leaf names the row before it: every key
  // stays in order, one row is listed twice and one not at all.
  std::vector<uint8_t> ndx = readFile(dir.file("BYNAME.NDX"));
  uint32_t page = le32(ndx, 0);
  while (le32(ndx, page * 512 + 4) != 0) page = le32(ndx, page * 512 + 4 + le32(ndx, page * 512) * 20);
  const size_t last = page * 512 + 4 + (le32(ndx, page * 512) - 1) * 20;
  const uint32_t r = le32(ndx, last + 4) - 1;
  for (int i = 0; i < 4; ++i) ndx[last + 4 + i] = static_cast<uint8_t>(r >> (8 * i));
  writeFile(dir.file("BYNAME.NDX"), ndx);
  const std::vector<uint8_t> data = readFile(dir.file("P.DBF"));
  xb::CODE4 cb;
  xb::Table* t = cb.openTable(dir.file("p").c_str());
  ASSERT_NE(t, nullptr) << cb.errorText();
  ASSERT_EQ(t->go(5), 0);
  ASSERT_EQ(t->deleteRow(), 0);
  EXPECT_EQ(t->pack(), xb::kErrDamaged);
  EXPECT_NE(cb.errorFile().find("BYNAME"), std::string::npos) << cb.errorFile();
  cb.rollback();  // the deletion mark, not yet committed, goes too
  cb.closeAll();
  EXPECT_EQ(readFile(dir.file("BYNAME.NDX")), ndx);
  EXPECT_EQ(readFile(dir.file("P.DBF")), data);
  EXPECT_FALSE(plat::exists(dir.file("BYNAME.NDX.NEW").c_str()));
}

// A leaf that no open reaches lists a row the table does not have: the
// pack's copy checks that page as every read of a page does, fails naming
// the fault, and no file changes.
TEST(xbasePackRemovals, ARowOutsideTheTableInAnUnreadLeafFailsThePack) {
  for (const char* what : {"record number beyond the data file in the last leaf", "record number 0 in the last leaf"}) {
    SCOPED_TRACE(what);
    const auto& damages = structureDamages();
    const auto d =
        std::find_if(damages.begin(), damages.end(), [&](const IndexDamage& x) { return x.what == std::string(what); });
    ASSERT_NE(d, damages.end());
    TempDir dir;
    auto files = smallTableFiles();
    d->change(files[d->file]);
    for (auto& [name, bytes] : files) writeFile(dir.file(name), bytes);
    xb::CODE4 cb;
    xb::Table* t = cb.openTable(dir.file("small").c_str());
    ASSERT_NE(t, nullptr) << cb.errorText();
    ASSERT_EQ(t->go(1), 0);  // its key lies in the first leaf
    ASSERT_EQ(t->deleteRow(), 0);
    EXPECT_EQ(t->pack(), xb::kErrDamaged);
    EXPECT_NE(cb.errorText().find("record number outside the data file in page"), std::string::npos) << cb.errorText();
    EXPECT_NE(cb.errorFile().find("BYNAME"), std::string::npos) << cb.errorFile();
    cb.rollback();
    cb.closeAll();
    for (auto& [name, bytes] : files) EXPECT_EQ(readFile(dir.file(name)), bytes) << name;
    EXPECT_FALSE(plat::exists(dir.file("BYNAME.NDX.NEW").c_str()));
  }
}

TEST(xbaseSeekModel, ResultsAndPositionsMatchTheSortedEntries) {
  TempDir dir;
  const xb::FieldDef fields[] = {{"K", 'C', 6, 0}, {nullptr, 0, 0, 0}};
  const xb::TagDef tags[] = {{"KX", "K", nullptr, 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
  xb::CODE4 cb;
  xb::Table* t = cb.createTable(dir.file("m").c_str(), fields, tags);
  ASSERT_NE(t, nullptr) << cb.errorText();
  std::mt19937 rng(5);
  auto word = [&](size_t n) {
    std::string w;
    for (size_t i = 0; i < n; ++i) w += static_cast<char>('A' + rng() % 4);
    return w;
  };
  std::vector<std::string> rows;  // row r at r - 1, blank-padded
  for (int i = 0; i < 700; ++i) {
    std::string k = word(1 + rng() % 6);
    t->startNewRow();
    ASSERT_EQ(t->findField("K")->assignText(k), 0);
    ASSERT_EQ(t->append(), 0);
    k.resize(6, ' ');
    rows.push_back(k);
  }
  auto check = [&](xb::Table& tb, const std::vector<std::string>& live) {
    std::vector<std::pair<std::string, uint32_t>> sorted;
    for (uint32_t r = 1; r <= live.size(); ++r) sorted.push_back({live[r - 1], r});
    std::sort(sorted.begin(), sorted.end());
    tb.selectTag(tb.findTag("KX"));
    for (int i = 0; i < 400; ++i) {
      std::string s = word(rng() % 8);
      size_t n = std::min<size_t>(s.size(), 6);
      auto it = std::find_if(sorted.begin(), sorted.end(),
                             [&](const auto& e) { return e.first.compare(0, n, s, 0, n) >= 0; });
      int want =
          it == sorted.end() ? xb::kSeekEnd : (it->first.compare(0, n, s, 0, n) == 0 ? xb::kSeekFound : xb::kSeekAfter);
      SCOPED_TRACE("'" + s + "'");
      ASSERT_EQ(tb.seek(s), want);
      if (want == xb::kSeekEnd) {
        EXPECT_TRUE(tb.eof());
      } else {
        EXPECT_EQ(tb.recordNumber(), it->second);
        // Skipping on from there follows the sorted entries.
        auto next = it + 1;
        EXPECT_EQ(tb.skip(1), next == sorted.end() ? xb::kSeekEnd : 0);
        if (next != sorted.end()) {
          EXPECT_EQ(tb.recordNumber(), next->second);
        }
      }
    }
  };
  check(*t, rows);
  // Delete every row whose key begins with "B", pack, and check the rebuilt tree.
  std::vector<std::string> kept;
  for (uint32_t r = 1; r <= rows.size(); ++r) {
    ASSERT_EQ(t->go(r), 0);
    if (rows[r - 1][0] == 'B') {
      ASSERT_EQ(t->deleteRow(), 0);
    } else {
      kept.push_back(rows[r - 1]);
    }
  }
  ASSERT_EQ(t->pack(), 0);
  ASSERT_EQ(t->recordCount(), kept.size());
  check(*t, kept);
  ASSERT_TRUE(allTagsSound(*t));
  ASSERT_EQ(cb.closeAll(), 0);
  t = cb.openTable(dir.file("m").c_str());
  ASSERT_NE(t, nullptr) << cb.errorText();
  check(*t, kept);
}

}  // namespace
