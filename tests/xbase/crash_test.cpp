// Interrupted packs: whatever moment a pack stops at, the next open finds
// the old table or the packed one, never a mix.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>

#include "journal_bytes.h"
#include "platform/platform.h"
#include "tests/xbase/xbase_util.h"
#include "xbase/journal.h"
#include "xbase/xbase.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace xbt;

namespace {

std::string rowName(uint32_t i) {
  char b[16];
  std::snprintf(b, sizeof b, "N%05u", i);
  return b;
}

// SMALL with `rows` rows, every third one deleted, all committed.
void makeTable(const TempDir& dir, uint32_t rows) {
  xb::CODE4 cb;
  xb::Table* t = cb.createTable(dir.file("small").c_str(), kSmallFields, kSmallTags);
  ASSERT_NE(t, nullptr) << cb.errorText();
  for (uint32_t i = 1; i <= rows; ++i)
    appendSmall(*t, rowName(i), static_cast<int>((i * 37) % 101) - 50, i % 2 == 0, "20240101");
  for (uint32_t i = 3; i <= rows; i += 3) {
    ASSERT_EQ(t->go(i), 0);
    ASSERT_EQ(t->deleteRow(), 0);
  }
  ASSERT_EQ(cb.closeAll(), 0);
}

enum class State { Old, New, Broken };

// Opens the table (which finishes an interrupted commit) and tells which
// state it is in; anything but a complete old or new table is Broken.
State stateOf(const TempDir& dir, uint32_t rows, std::string* why) {
  xb::CODE4 cb;
  cb.lockTimeoutMs = 5000;
  xb::Table* t = cb.openTable(dir.file("small").c_str());
  if (!t) {
    *why = "no table: " + cb.errorText();
    return State::Broken;
  }
  ::testing::AssertionResult sound = allTagsSound(*t);
  if (!sound) {
    *why = sound.message();
    return State::Broken;
  }
  uint32_t kept = rows - rows / 3;
  State s;
  if (t->recordCount() == rows) s = State::Old;
  else if (t->recordCount() == kept) s = State::New;
  else {
    *why = "record count " + std::to_string(t->recordCount());
    return State::Broken;
  }
  uint32_t want = 1;
  for (uint32_t r = 1; r <= t->recordCount(); ++r, ++want) {
    if (s == State::New && want % 3 == 0) ++want;
    t->go(r);
    if (t->findField("NAME")->text().substr(0, 6) != rowName(want)) {
      *why = "row " + std::to_string(r) + " holds " + t->findField("NAME")->text();
      return State::Broken;
    }
    if (t->deleted() != (s == State::Old && r % 3 == 0)) {
      *why = "deletion flag of row " + std::to_string(r);
      return State::Broken;
    }
  }
  cb.closeAll();
  // Nothing of the commit is left beside the table.
  for (const std::string& f : dir.list())
    if (f.find(".JNL") != std::string::npos || f.find(".NEW") != std::string::npos) {
      *why = "left behind: " + f;
      return State::Broken;
    }
  return s;
}

// A write failure at every position of the pack: before the commit point
// the old table stays, after it the next open completes the new one.
TEST(xbaseCrash, WriteFaultAtEveryStepOfPack) {
  const uint32_t rows = 120;
  bool sawOld = false, sawNew = false;
  for (long n = 0; n < 400; ++n) {
    SCOPED_TRACE(n);
    TempDir dir;
    makeTable(dir, rows);
    int rc;
    {
      xb::CODE4 cb;
      xb::Table* t = cb.openTable(dir.file("small").c_str());
      ASSERT_NE(t, nullptr);
      plat::injectWriteFault(n);
      rc = t->pack();
      if (rc == 0) rc = t->flush();
      plat::injectWriteFault(-1);
      cb.closeAll();
    }
    std::string why;
    State s = stateOf(dir, rows, &why);
    ASSERT_NE(s, State::Broken) << why;
    if (rc == 0) {
      EXPECT_EQ(s, State::New);
      sawNew = true;
      break;
    }
    if (s == State::Old) sawOld = true;
  }
  EXPECT_TRUE(sawOld);
  EXPECT_TRUE(sawNew);
}

// Appends too: a failed commit at close leaves the table as it was.
TEST(xbaseCrash, WriteFaultWhileCommittingAppends) {
  bool done = false;
  for (long n = 0; n < 200 && !done; ++n) {
    SCOPED_TRACE(n);
    TempDir dir;
    makeTable(dir, 60);
    int rc;
    {
      xb::CODE4 cb;
      xb::Table* t = cb.openTable(dir.file("small").c_str());
      ASSERT_NE(t, nullptr);
      for (uint32_t i = 61; i <= 200; ++i) appendSmall(*t, rowName(i), 1, true, "20240101");
      plat::injectWriteFault(n);
      rc = t->close();
      plat::injectWriteFault(-1);
    }
    xb::CODE4 cb;
    xb::Table* t = cb.openTable(dir.file("small").c_str());
    ASSERT_NE(t, nullptr) << cb.errorText();
    ASSERT_TRUE(allTagsSound(*t));
    uint32_t count = t->recordCount();
    EXPECT_TRUE(count == 60 || count == 200) << count;
    if (rc == 0) {
      EXPECT_EQ(count, 200u);
      done = true;
    }
  }
  EXPECT_TRUE(done);
}

// One write that fails once the commit point is passed: the commit puts
// the change in place with its second attempt, and ends done, with no
// journal left for the next open to finish.
void failTheNextWrite(int point) {
  if (point == 1) plat::injectFault(plat::Op::Write, 0, EIO, false);
}

TEST(xbaseCrash, AWriteThatFailsOnceAfterTheCommitPointIsMadeAgain) {
  TempDir dir;
  makeTable(dir, 60);
  {
    xb::CODE4 cb;
    xb::Table* t = cb.openTable(dir.file("small").c_str());
    ASSERT_NE(t, nullptr);
    for (uint32_t i = 61; i <= 80; ++i) appendSmall(*t, rowName(i), 1, true, "20240101");
    xb::detail::setCommitHook(failTheNextWrite);
    const int rc = t->close();
    xb::detail::setCommitHook(nullptr);
    plat::clearFaults();
    EXPECT_EQ(rc, 0) << cb.errorText();
    EXPECT_FALSE(cb.commitPending());
  }
  // Before anything opens the table again.
  EXPECT_FALSE(plat::existsExact((dir.file("SMALL.DBF") + ".JNL").c_str()));
  xb::CODE4 cb;
  xb::Table* t = cb.openTable(dir.file("small").c_str());
  ASSERT_NE(t, nullptr) << cb.errorText();
  EXPECT_EQ(t->recordCount(), 80u);
  EXPECT_TRUE(allTagsSound(*t));
}

// A process killed while it was creating the journal leaves an empty or
// partly written journal and the pack's new files; the next open discards
// all of them and keeps the old table.
TEST(xbaseCrash, LeftoversOfAnUnfinishedJournalAreDiscarded) {
  const uint32_t rows = 30;
  for (std::vector<uint8_t> journal : {std::vector<uint8_t>{}, std::vector<uint8_t>{'X', 'B'},
                                       std::vector<uint8_t>{'X', 'B', 'J', '1', 2, 0, 0, 0, 'C'}}) {
    SCOPED_TRACE(journal.size());
    TempDir dir;
    makeTable(dir, rows);
    writeFile(dir.file("SMALL.DBF.JNL"), journal);
    writeFile(dir.file("SMALL.DBF.NEW"), {1, 2, 3});
    writeFile(dir.file("BYNAME.NDX.NEW"), {1, 2, 3});
    std::string why;
    EXPECT_EQ(stateOf(dir, rows, &why), State::Old) << why;
  }
}

// A complete journal of our own format (the earlier per-table form, '1',
// or the current one, '2'), naming what the caller wants: a write of
// `bytes` at `offset` where there is no source, else a copy ('1') or a
// rename ('2') of the source over the target.
struct CraftedOp {
  std::string target, source;
  uint64_t offset = 0;
  std::string bytes = "OWNED";
};
std::vector<uint8_t> craftedJournal(const std::vector<CraftedOp>& ops, char version = '1') {
  std::vector<testcommon::PlantedOp> planted;
  for (const CraftedOp& op : ops) {
    testcommon::PlantedOp p;
    p.kind = op.source.empty() ? 'W' : version == '1' ? 'C' : 'R';
    p.target = op.target;
    p.source = op.source;
    p.offset = op.offset;
    p.bytes = op.bytes;
    planted.push_back(p);
  }
  const std::string b = testcommon::journalBytes(planted, version);
  return std::vector<uint8_t>(b.begin(), b.end());
}

const char* const kTableFiles[] = {"SMALL.DBF", "SMALL.CGP", "BYNAME.NDX", "BYQTY.NDX", "BYBORN.NDX"};

// A journal is read from disk, so it must not be able to write anywhere but
// the table's own files, nor put one of them over another.
TEST(xbaseCrash, AJournalNamingOtherFilesIsRefusedAndWritesNothing) {
  TempDir elsewhere;
  const std::string victim = elsewhere.file("victim.txt");
  const std::vector<uint8_t> original{'k', 'e', 'e', 'p'};
  struct Case {
    std::vector<CraftedOp> ops;
    char version;
  };
  const Case cases[] = {
      {{{victim, ""}}, '1'},
      {{{"../victim.txt", ""}}, '1'},
      {{{"NOTES.TXT", ""}}, '1'},
      {{{"BYNAME.NDX", victim}}, '1'},
      {{{"SMALL.DBF", ""}, {victim, ""}}, '1'},
      // Sources that exist beside the journal but are not the target's new copy.
      {{{"BYNAME.NDX", "BYQTY.NDX"}}, '1'},
      {{{"BYNAME.NDX", "BYQTY.NDX"}}, '2'},
      {{{"SMALL.DBF", "BYNAME.NDX.NEW"}}, '2'},
      {{{victim, ""}}, '2'},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    TempDir dir;
    makeTable(dir, 30);
    writeFile(victim, original);
    writeFile(dir.file("NOTES.TXT"), original);
    std::map<std::string, std::vector<uint8_t>> before;
    for (const char* f : kTableFiles) before[f] = readFile(dir.file(f));
    writeFile(dir.file("BYNAME.NDX.NEW"), before["BYQTY.NDX"]);
    const std::vector<uint8_t> journal = craftedJournal(cases[i].ops, cases[i].version);
    writeFile(dir.file("SMALL.DBF.JNL"), journal);
    for (xb::Access access : {xb::Access::Update, xb::Access::ReadOnly}) {
      xb::CODE4 cb;
      cb.lockTimeoutMs = 2000;
      EXPECT_EQ(cb.openTable(dir.file("small").c_str(), access), nullptr);
      cb.closeAll();
    }
    EXPECT_EQ(readFile(victim), original);
    EXPECT_EQ(readFile(dir.file("NOTES.TXT")), original);
    for (const char* f : kTableFiles) EXPECT_EQ(readFile(dir.file(f)), before[f]) << f;
    EXPECT_EQ(readFile(dir.file("SMALL.DBF.JNL")), journal);
  }
}

// The checksum covers the whole journal: one changed byte of its body makes
// it a journal whose commit never happened, and nothing of it is replayed.
TEST(xbaseCrash, AJournalWithADamagedBodyIsNotReplayed) {
  const uint32_t rows = 30;
  for (bool damaged : {false, true}) {
    SCOPED_TRACE(damaged);
    TempDir dir;
    makeTable(dir, rows);
    const std::vector<uint8_t> data = readFile(dir.file("SMALL.DBF"));
    const uint64_t firstRow = data[8] | (data[9] << 8);
    // Marks row 1 deleted: a change that leaves the table sound.
    std::vector<uint8_t> journal = craftedJournal({{"SMALL.DBF", "", firstRow, "*"}}, '2');
    const auto mark = std::find(journal.end() - 16, journal.end(), '*');
    ASSERT_NE(mark, journal.end());
    if (damaged) *mark = '#';
    writeFile(dir.file("SMALL.DBF.JNL"), journal);
    xb::CODE4 cb;
    xb::Table* t = cb.openTable(dir.file("small").c_str());
    ASSERT_NE(t, nullptr) << cb.errorText();
    ASSERT_EQ(t->go(1), 0);
    EXPECT_EQ(t->deleted(), !damaged);
    EXPECT_FALSE(plat::exists(dir.file("SMALL.DBF.JNL").c_str()));
    cb.closeAll();
    std::vector<uint8_t> expected = data;
    if (!damaged) expected[firstRow] = '*';
    EXPECT_EQ(readFile(dir.file("SMALL.DBF")), expected);
  }
}

// The order of a commit on disk: a pack's new files, then the journal and
// its directory, and only then anything in a table's own files.
std::vector<std::pair<plat::Op, std::string>> gTrace;
void traceOperation(plat::Op op, const char* path) { gTrace.emplace_back(op, path ? path : ""); }

bool endsWith(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

TEST(xbaseCrash, TheJournalIsOnDiskBeforeAnyTableFileChanges) {
  for (bool pack : {false, true}) {
    SCOPED_TRACE(pack);
    TempDir dir;
    makeTable(dir, 60);
    xb::CODE4 cb;
    xb::Table* t = cb.openTable(dir.file("small").c_str());
    ASSERT_NE(t, nullptr);
    for (uint32_t i = 61; i <= 90; ++i) appendSmall(*t, rowName(i), 1, true, "20240101");
    if (pack) {
      ASSERT_EQ(t->pack(), 0);
    }
    gTrace.clear();
    plat::setOperationHook(traceOperation);
    const int rc = t->flush();
    plat::setOperationHook(nullptr);
    ASSERT_EQ(rc, 0) << cb.errorText();
    cb.closeAll();
    size_t journalWritten = gTrace.size(), journalSynced = gTrace.size(), firstChange = gTrace.size();
    for (size_t i = 0; i < gTrace.size(); ++i) {
      const auto& [op, path] = gTrace[i];
      const bool journal = endsWith(path, ".JNL"), copy = endsWith(path, ".NEW");
      if (journal && op == plat::Op::Write && journalWritten == gTrace.size()) {
        journalWritten = i;
      }
      if (journal && op == plat::Op::Sync && journalSynced == gTrace.size()) {
        journalSynced = i;
      }
      const bool changesTable = (op == plat::Op::Write && !journal && !copy) || op == plat::Op::Rename;
      if (changesTable && firstChange == gTrace.size()) firstChange = i;
      // A pack's copies are synced before the journal that names them.
      if (copy && op == plat::Op::Sync) {
        EXPECT_LT(i, journalWritten);
      }
    }
    ASSERT_LT(journalSynced, gTrace.size());
    ASSERT_LT(firstChange, gTrace.size());
    EXPECT_LT(journalWritten, journalSynced);
    EXPECT_LT(journalSynced, firstChange);
  }
}

#ifndef _WIN32

int gKillAt = -1;
void killHook(int point) {
  if (point == gKillAt) raise(SIGKILL);
}

// Runs a pack in a child process that is killed at a commit point (hook)
// or after `delayUs`.
void packInChild(const TempDir& dir, int killAt, int delayUs) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    gKillAt = killAt;
    xb::detail::setCommitHook(killHook);
    xb::CODE4 cb;
    xb::Table* t = cb.openTable(dir.file("small").c_str());
    if (!t) _exit(3);
    int rc = t->pack();
    if (rc == 0) rc = t->flush();
    _exit(rc == 0 ? 0 : 4);
  }
  if (delayUs >= 0) {
    usleep(static_cast<useconds_t>(delayUs));
    kill(pid, SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  if (killAt >= 0 && delayUs < 0) {
    ASSERT_TRUE(WIFSIGNALED(status)) << "child did not reach point " << killAt;
  } else if (WIFEXITED(status)) {
    ASSERT_EQ(WEXITSTATUS(status), 0);
  }
}

TEST(xbaseCrash, KilledAtEveryCommitPoint) {
  const uint32_t rows = 300;
  // 10: new data file written; 20-22: each new index written; 1: journal
  // complete; 100-103: each file replaced; 200: all synced.
  struct Point {
    int at;
    State expect;
  };
  for (Point p : {Point{10, State::Old}, Point{20, State::Old}, Point{21, State::Old}, Point{22, State::Old},
                  Point{1, State::New}, Point{100, State::New}, Point{101, State::New}, Point{102, State::New},
                  Point{103, State::New}, Point{200, State::New}}) {
    SCOPED_TRACE(p.at);
    TempDir dir;
    makeTable(dir, rows);
    packInChild(dir, p.at, -1);
    if (p.at == 101) {
      // A reader finishes the interrupted commit as well.
      xb::CODE4 cb;
      xb::Table* t = cb.openTable(dir.file("small").c_str(), xb::Access::ReadOnly);
      ASSERT_NE(t, nullptr) << cb.errorText();
      EXPECT_EQ(t->recordCount(), rows - rows / 3);
      EXPECT_TRUE(allTagsSound(*t));
    }
    if (p.at == 102) {
      // The interrupted commit is finished under another name of the directory.
      std::string moved = dir.path() + "_moved";
      ASSERT_EQ(plat::rename(dir.path().c_str(), moved.c_str()), 0);
      {
        xb::CODE4 cb;
        xb::Table* t = cb.openTable((moved + plat::kSep + "small").c_str());
        ASSERT_NE(t, nullptr) << cb.errorText();
        EXPECT_EQ(t->recordCount(), rows - rows / 3);
      }
      ASSERT_EQ(plat::rename(moved.c_str(), dir.path().c_str()), 0);
    }
    std::string why;
    State s = stateOf(dir, rows, &why);
    ASSERT_NE(s, State::Broken) << why;
    EXPECT_EQ(s, p.expect);
  }
}

TEST(xbaseCrash, KilledAtRandomMoments) {
  const uint32_t rows = 20000;
  TempDir probe;
  makeTable(probe, rows);
  auto start = std::chrono::steady_clock::now();
  packInChild(probe, -1, -1);
  int full = static_cast<int>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
  std::mt19937 rng(11);
  int oldCount = 0, newCount = 0;
  // Kills must land on both sides of the commit point for the test to say
  // anything. The probe's time is only a guess on a busy machine (a sync
  // may take ten times longer in the next run), so the range the kills
  // spread over widens while none has landed after the commit point, and
  // narrows while none has landed before it: a kill after the whole run
  // always finds the new table, one at once the old.
  constexpr int kTries = 24, kMaxTries = 96, kAdaptAfter = 4, kLongestUs = 20'000'000;
  int range = full + 1;
  int sinceOld = 0, sinceNew = 0;
  for (int i = 0; i < kMaxTries && (i < kTries || oldCount == 0 || newCount == 0); ++i) {
    SCOPED_TRACE(i);
    if (newCount == 0 && sinceNew >= kAdaptAfter) range = std::min(kLongestUs, range * 2);
    if (oldCount == 0 && sinceOld >= kAdaptAfter) range = std::max(1, range / 2);
    TempDir dir;
    makeTable(dir, rows);
    packInChild(dir, -1, static_cast<int>(rng() % static_cast<unsigned>(range)));
    std::string why;
    State s = stateOf(dir, rows, &why);
    ASSERT_NE(s, State::Broken) << why;
    (s == State::Old ? oldCount : newCount)++;
    sinceOld = s == State::Old ? 0 : sinceOld + 1;
    sinceNew = s == State::Old ? sinceNew + 1 : 0;
  }
  std::printf("random kills: %d old, %d new (pack ~%d us, kills spread over %d us at the end)\n", oldCount, newCount,
              full, range);
  EXPECT_GT(oldCount, 0);
  EXPECT_GT(newCount, 0);
}

#endif

}  // namespace
