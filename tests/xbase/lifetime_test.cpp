// The engine owns its tables: closing one of several, opens and creations
// that fail, and rollbacks that close the tables created in a transaction.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/xbase/xbase_util.h"
#include "xbase/xbase.h"

using namespace xbt;

namespace {

// Closing a table leaves the others open and their pointers valid.
TEST(xbaseLifetime, ClosingOneTableKeepsTheOthers) {
  TempDir d;
  xb::CODE4 c;
  xb::Table* small = c.createTable(d.file("small").c_str(), kSmallFields, kSmallTags);
  xb::Table* cols = c.createTable(d.file("cols").c_str(), kColumnFields, kColumnTags);
  xb::Table* t = c.createTable(d.file("t").c_str(), kSmallFields, nullptr);
  ASSERT_TRUE(small && cols && t) << c.errorText();
  EXPECT_EQ(c.tableCount(), 3);
  EXPECT_EQ(cols->close(), xb::kOk);
  EXPECT_EQ(c.tableCount(), 2);
  appendSmall(*small, "KEPT", 1, true, "20240101");
  appendSmall(*t, "ALSO", 2, false, "20240102");
  EXPECT_EQ(small->alias(), "SMALL");
  EXPECT_EQ(t->alias(), "T");
  EXPECT_EQ(c.closeAll(), xb::kOk);
  EXPECT_EQ(c.tableCount(), 0);

  xb::Table* again = c.openTable(d.file("SMALL").c_str());
  ASSERT_NE(again, nullptr) << c.errorText();
  EXPECT_EQ(again->recordCount(), 1u);
}

// A table whose open fails is not kept: the engine holds no table, and the
// data file is free for the next open.
TEST(xbaseLifetime, AFailedOpenKeepsNoTable) {
  TempDir d;
  {
    xb::CODE4 c;
    ASSERT_NE(c.createTable(d.file("small").c_str(), kSmallFields, kSmallTags), nullptr) << c.errorText();
  }
  const std::vector<uint8_t> index = readFile(d.file("BYQTY.NDX"));
  ASSERT_EQ(plat::remove(d.file("BYQTY.NDX").c_str()), 0);
  xb::CODE4 c;
  EXPECT_EQ(c.openTable(d.file("SMALL").c_str()), nullptr);
  EXPECT_EQ(c.errorCode(), xb::kErrOpen);
  EXPECT_EQ(c.tableCount(), 0);
  writeFile(d.file("BYQTY.NDX"), index);
  xb::Table* t = c.openTable(d.file("SMALL").c_str());
  ASSERT_NE(t, nullptr) << c.errorText();
  EXPECT_EQ(c.tableCount(), 1);
  EXPECT_EQ(t->tagCount(), 3);
}

// A table created in a transaction whose name another file takes before
// the commit: the commit fails with kErrExists, the table is closed, and
// only the other file is left.
TEST(xbaseLifetime, ACreationWhoseNameIsTakenBeforeTheCommitFailsAsExisting) {
  TempDir d;
  xb::CODE4 c;
  ASSERT_EQ(c.begin(), xb::kOk);
  ASSERT_NE(c.createTable(d.file("small").c_str(), kSmallFields, kSmallTags), nullptr) << c.errorText();
  const std::vector<uint8_t> stray = {'s', 't', 'r', 'a', 'y'};
  writeFile(d.file("BYQTY.NDX"), stray);
  EXPECT_EQ(c.commit(), xb::kErrExists);
  EXPECT_NE(c.errorText().find("BYQTY.NDX"), std::string::npos) << c.errorText();
  EXPECT_FALSE(c.inTransaction());
  EXPECT_EQ(c.tableCount(), 0);
  EXPECT_EQ(d.list(), std::vector<std::string>{"BYQTY.NDX"});
  EXPECT_EQ(readFile(d.file("BYQTY.NDX")), stray);
}

// A creation that cannot be committed outside a transaction keeps no table
// and leaves no file (here an unfinished commit's journal is in the way).
TEST(xbaseLifetime, ACreationWhoseCommitFailsKeepsNoTable) {
  TempDir d;
  const std::vector<uint8_t> junk = {'j', 'u', 'n', 'k'};
  writeFile(d.file("SMALL.DBF.JNL"), junk);
  xb::CODE4 c;
  EXPECT_EQ(c.createTable(d.file("small").c_str(), kSmallFields, kSmallTags), nullptr);
  EXPECT_EQ(c.errorCode(), xb::kErrWrite);
  EXPECT_EQ(c.tableCount(), 0);
  EXPECT_EQ(d.list(), std::vector<std::string>{"SMALL.DBF.JNL"});
}

// A rollback closes the tables created in the transaction and takes the
// others back to their files; their pointers stay valid.
TEST(xbaseLifetime, ARollbackClosesTheTablesCreatedInIt) {
  TempDir d;
  xb::CODE4 c;
  xb::Table* small = c.createTable(d.file("small").c_str(), kSmallFields, kSmallTags);
  ASSERT_NE(small, nullptr) << c.errorText();
  appendSmall(*small, "FIRST", 1, true, "20240101");
  ASSERT_EQ(small->flush(), xb::kOk);
  ASSERT_EQ(c.begin(), xb::kOk);
  appendSmall(*small, "SECOND", 2, true, "20240102");
  ASSERT_NE(c.createTable(d.file("cols").c_str(), kColumnFields, kColumnTags), nullptr) << c.errorText();
  xb::Table* t = c.createTable(d.file("t").c_str(), kSmallFields, nullptr);
  ASSERT_NE(t, nullptr) << c.errorText();
  EXPECT_EQ(c.tableCount(), 3);
  c.rollback();
  EXPECT_EQ(c.tableCount(), 1);
  EXPECT_EQ(small->recordCount(), 1u);
  EXPECT_TRUE(allTagsSound(*small));
  EXPECT_EQ(d.list(), (std::vector<std::string>{"BYBORN.NDX", "BYNAME.NDX", "BYQTY.NDX", "SMALL.CGP", "SMALL.DBF"}));
  EXPECT_EQ(c.closeAll(), xb::kOk);
}

}  // namespace
