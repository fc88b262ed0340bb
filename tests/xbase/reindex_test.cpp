// Index files built again from the rows: damaged, missing and unlisted
// index files come back whole, the data file stays byte for byte, and a
// reindex that is not committed leaves every file as it was.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>

#include "platform/platform.h"
#include "xbase_util.h"

using namespace xbt;

namespace {

constexpr int kRows = 150;  // several leaf pages per index

// The small table with rows (one deleted), closed.
void makeSmallTable(const TempDir& d) {
  xb::CODE4 cb;
  xb::Table* t = cb.createTable(d.file("small").c_str(), kSmallFields, kSmallTags);
  ASSERT_NE(t, nullptr) << cb.errorText();
  for (int i = 0; i < kRows; ++i) appendSmall(*t, numbered("N", (i * 37) % kRows), i % 7, i % 2 == 0, "20240115");
  ASSERT_EQ(t->go(5), 0);
  ASSERT_EQ(t->deleteRow(), 0);
  ASSERT_EQ(cb.closeAll(), 0);
}

xb::Table* openWithoutIndexes(xb::CODE4& cb, const TempDir& d) {
  cb.auto_open = false;
  xb::Table* t = cb.openTable(d.file("SMALL").c_str());
  cb.auto_open = true;
  return t;
}

TEST(xbaseReindex, RebuildsDamagedMissingAndUnlistedIndexesFromTheRows) {
  TempDir d;
  makeSmallTable(d);
  const std::vector<uint8_t> rows = readFile(d.file("SMALL.DBF"));
  // A key spoilt, an index file gone, the group file listing one index only.
  std::vector<uint8_t> byname = readFile(d.file("BYNAME.NDX"));
  byname[1024 + 8] ^= 0x20;
  writeFile(d.file("BYNAME.NDX"), byname);
  ASSERT_FALSE(filesSound(d.file("SMALL.DBF"), {d.file("BYNAME.NDX")}));
  ASSERT_EQ(std::remove(d.file("BYQTY.NDX").c_str()), 0);
  writeFile(d.file("SMALL.CGP"), {1, 0, 0, 0, 6, 0, 0, 0, 'B', 'Y', 'B', 'O', 'R', 'N'});
  {
    xb::CODE4 cb;
    xb::Table* listed = cb.openTable(d.file("SMALL").c_str());
    ASSERT_NE(listed, nullptr) << cb.errorText();
    EXPECT_EQ(listed->tagCount(), 1);
    cb.closeAll();
    xb::Table* t = openWithoutIndexes(cb, d);
    ASSERT_NE(t, nullptr) << cb.errorText();
    ASSERT_EQ(t->reindex(kSmallTags), xb::kOk) << cb.errorText();
    ASSERT_EQ(cb.closeAll(), 0);
  }
  EXPECT_EQ(readFile(d.file("SMALL.DBF")), rows);
  xb::CODE4 cb;
  xb::Table* t = cb.openTable(d.file("SMALL").c_str());
  ASSERT_NE(t, nullptr) << cb.errorText();
  EXPECT_EQ(t->tagCount(), 3);
  EXPECT_TRUE(allTagsSound(*t));
  // The rebuilt index orders the rows by their names.
  t->selectTag(t->findTag("BYNAME"));
  ASSERT_EQ(t->seek("N7"), xb::kSeekFound);
  EXPECT_EQ(t->findField("NAME")->text().substr(0, 2), "N7");
  for (const std::string& name : d.list()) EXPECT_EQ(name.find(".NEW"), std::string::npos) << name;
}

TEST(xbaseReindex, IsRefusedWithIndexesOpenAndReadOnly) {
  TempDir d;
  makeSmallTable(d);
  xb::CODE4 cb;
  xb::Table* withIndexes = cb.openTable(d.file("SMALL").c_str());
  ASSERT_NE(withIndexes, nullptr);
  EXPECT_EQ(withIndexes->reindex(kSmallTags), xb::kErrArgument);
  cb.closeAll();
  cb.auto_open = false;
  xb::Table* readOnly = cb.openTable(d.file("SMALL").c_str(), xb::Access::ReadOnly);
  ASSERT_NE(readOnly, nullptr);
  EXPECT_EQ(readOnly->reindex(kSmallTags), xb::kErrReadOnly);
  cb.closeAll();
  // A tag whose expression the table cannot evaluate stages nothing.
  xb::Table* t = openWithoutIndexes(cb, d);
  ASSERT_NE(t, nullptr);
  const xb::TagDef bad[] = {{"BYX", "NOSUCH", nullptr, 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
  EXPECT_EQ(t->reindex(bad), xb::kErrExpr);
  cb.closeAll();
  EXPECT_FALSE(plat::exists(d.file("BYX.NDX").c_str()));
}

TEST(xbaseReindex, ARollbackOrAFailedCommitLeavesEveryFile) {
  TempDir d;
  makeSmallTable(d);
  std::vector<std::vector<uint8_t>> before;
  const std::vector<std::string> names = d.list();
  for (const std::string& n : names) before.push_back(readFile(d.file(n)));
  auto unchanged = [&] {
    EXPECT_EQ(d.list(), names);
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(readFile(d.file(names[i])), before[i]) << names[i];
  };
  {
    xb::CODE4 cb;
    ASSERT_EQ(cb.begin(), 0);
    xb::Table* t = openWithoutIndexes(cb, d);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->reindex(kSmallTags), xb::kOk);
    cb.rollback();
    cb.closeAll();
  }
  unchanged();
  for (long n = 0; n < 4; ++n) {
    xb::CODE4 cb;
    xb::Table* t = openWithoutIndexes(cb, d);
    ASSERT_NE(t, nullptr);
    plat::injectFault(plat::Op::Write, n, EIO, true);
    const int rc = t->reindex(kSmallTags);
    plat::clearFaults();
    EXPECT_NE(rc, xb::kOk) << n;
    cb.closeAll();
    unchanged();
  }
}

// A pack and a reindex in one transaction: the new index files index the
// rows the pack keeps, and both reach the files in one commit.
TEST(xbaseReindex, FollowsAPackInTheSameTransaction) {
  TempDir d;
  makeSmallTable(d);
  {
    xb::CODE4 cb;
    ASSERT_EQ(cb.begin(), 0);
    xb::Table* t = openWithoutIndexes(cb, d);
    ASSERT_NE(t, nullptr) << cb.errorText();
    for (uint32_t r : {1u, 2u, 40u}) {
      ASSERT_EQ(t->go(r), 0);
      ASSERT_EQ(t->deleteRow(), 0);
    }
    // Changed rows not yet packed are not what an index file may be built from.
    EXPECT_EQ(t->reindex(kSmallTags), xb::kErrArgument);
    ASSERT_EQ(t->pack(), 0) << cb.errorText();
    ASSERT_EQ(t->reindex(kSmallTags), xb::kOk) << cb.errorText();
    ASSERT_EQ(cb.commit(t), 0) << cb.errorText();
    ASSERT_EQ(cb.closeAll(), 0);
  }
  xb::CODE4 cb;
  xb::Table* t = cb.openTable(d.file("SMALL").c_str());
  ASSERT_NE(t, nullptr) << cb.errorText();
  EXPECT_EQ(t->recordCount(), static_cast<uint32_t>(kRows - 4));  // row 5 was deleted before
  EXPECT_EQ(t->tagCount(), 3);
  EXPECT_TRUE(allTagsSound(*t));
  for (const std::string& name : d.list()) EXPECT_EQ(name.find(".NEW"), std::string::npos) << name;
}

}  // namespace
