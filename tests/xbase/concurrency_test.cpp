// Several processes on the same table: they take turns through the
// table's lock, and no row is lost or file damaged.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/platform.h"
#include "tests/xbase/xbase_util.h"
#include "xbase/xbase.h"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace xbt;

namespace {

#ifndef _WIN32

// Opens and closes the table for every single row, which gives the lock away between rows and lets
// the other processes in. The distinct return values become the exit status and tell which step
// failed.
int appender(const std::string& path, int id, int rows) {
  for (int i = 0; i < rows; ++i) {
    xb::CODE4 cb;
    // Waiting for a turn is normal here, so the timeout is long enough that contention does not
    // count as a failure.
    cb.lockTimeoutMs = 60000;
    xb::Table* t = cb.openTable(path.c_str());
    if (!t) return 10;
    t->startNewRow();
    // Writer and row number make each name unique, and none starts with the D that the packer
    // deletes.
    t->findField("NAME")->assignText("W" + std::to_string(id) + "_" + std::to_string(i));
    t->findField("QTY")->assignNumber(id);
    if (t->append() != 0) return 11;
    if (t->close() != 0) return 12;
  }
  return 0;
}

// The first round to get the lock removes the starting rows; later rounds find none left but still
// pack, in between the appends.
int packer(const std::string& path, int rounds) {
  for (int i = 0; i < rounds; ++i) {
    xb::CODE4 cb;
    cb.lockTimeoutMs = 60000;
    xb::Table* t = cb.openTable(path.c_str());
    if (!t) return 20;
    // A deleted row keeps its number until the pack, so the loop neither skips rows nor runs past
    // the end.
    for (uint32_t r = 1; r <= t->recordCount(); ++r) {
      t->go(r);
      if (t->findField("NAME")->text()[0] == 'D' && t->deleteRow() != 0) return 21;
    }
    if (t->pack() != 0) return 22;
    if (t->close() != 0) return 23;
  }
  return 0;
}

// The table is created and closed in an inner scope, so no child inherits an open table through
// fork.
TEST(xbaseConcurrency, AppendersAndAPackerTakeTurns) {
  TempDir dir;
  {
    xb::CODE4 cb;
    xb::Table* t = cb.createTable(dir.file("small").c_str(), kSmallFields, kSmallTags);
    ASSERT_NE(t, nullptr);
    for (int i = 0; i < 100; ++i) appendSmall(*t, "D" + std::to_string(i), 0, false, "20000101");
    cb.closeAll();
  }
  const std::string path = dir.file("small");
  const int writers = 4, rows = 40;
  std::vector<pid_t> kids;
  // The loop includes `writers` itself: ids 0 to 3 append, and id 4 is the packer.
  for (int id = 0; id <= writers; ++id) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // _exit skips destructors and exit handlers, so a child does not clean up the parent's
    // directory or go on with the tests.
    if (pid == 0) _exit(id == writers ? packer(path, 8) : appender(path, id, rows));
    kids.push_back(pid);
  }
  for (pid_t pid : kids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  xb::CODE4 cb;
  xb::Table* t = cb.openTable(path.c_str());
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(allTagsSound(*t));
  std::set<std::string> names;
  for (uint32_t r = 1; r <= t->recordCount(); ++r) {
    t->go(r);
    std::string n = t->findField("NAME")->text();
    EXPECT_NE(n[0], 'D');
    EXPECT_FALSE(t->deleted());
    EXPECT_TRUE(names.insert(n).second) << n;
  }
  // 4 writers with 40 rows give 160. Distinct names and record count must both match, which rules
  // out lost as well as doubled rows.
  EXPECT_EQ(names.size(), static_cast<size_t>(writers * rows));
  EXPECT_EQ(t->recordCount(), static_cast<uint32_t>(writers * rows));
}

// A table held open for update by another process: the open gives up after
// the timeout and succeeds once the holder has closed it.
TEST(xbaseConcurrency, OpenWaitsForTheHolder) {
  TempDir dir;
  {
    xb::CODE4 cb;
    ASSERT_NE(cb.createTable(dir.file("small").c_str(), kSmallFields, kSmallTags), nullptr);
  }
  const std::string path = dir.file("small");
  const std::string flag = dir.file("X.NDX");  // the holder's "I have it" signal
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    xb::CODE4 cb;
    xb::Table* t = cb.openTable(path.c_str());
    if (!t) _exit(1);
    // Written only after the open succeeded, so the parent cannot try its short open before the
    // lock is held.
    writeFile(flag, {1});
    usleep(500000);
    appendSmall(*t, "held", 1, true, "20000101");
    // _exit runs no destructors, so the row has to be committed by an explicit close.
    _exit(cb.closeAll() == 0 ? 0 : 2);
  }
  while (!plat::exists(flag.c_str())) usleep(1000);
  {
    xb::CODE4 cb;
    // Far below the half second the holder sleeps, so this open has to run into the lock.
    cb.lockTimeoutMs = 20;
    EXPECT_EQ(cb.openTable(path.c_str()), nullptr);
    EXPECT_EQ(cb.errorCode(), xb::kErrLock);
  }
  xb::CODE4 cb;
  cb.lockTimeoutMs = 30000;
  xb::Table* t = cb.openTable(path.c_str());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->recordCount(), 1u);  // the holder's row, committed before the lock passed on
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

#endif

}  // namespace
