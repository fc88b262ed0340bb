// Journals, links and faults at an open: a journal planted beside a table
// replays nothing but the files its commit may change, links are refused
// where files are changed, the new files a stopped command left go, and a
// failing disk is reported as what it is, never as a lock or as damage.
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "journal_bytes.h"
#include "platform/platform.h"
#include "tests/xbase/xbase_util.h"
#include "xbase/xbase.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace xbt;
using testcommon::journalBytes;
using testcommon::PlantedOp;

namespace {

// Inside the first row's NAME of SMALL and OTHER (header of four fields):
// a write there leaves the tables readable.
constexpr uint64_t kInFirstRow = 32 + 4 * 32 + 1 + 1;

// SMALL's files, the data file (the anchor) first.
const std::vector<std::string> kSmallFiles = {"SMALL.DBF", "SMALL.CGP", "BYNAME.NDX", "BYQTY.NDX", "BYBORN.NDX"};

// SMALL with `rows` rows, and OTHER (the same fields, no index) beside it.
void makeTables(const TempDir& dir, uint32_t rows) {
  xb::CODE4 cb;
  xb::Table* t = cb.createTable(dir.file("small").c_str(), kSmallFields, kSmallTags);
  ASSERT_NE(t, nullptr) << cb.errorText();
  for (uint32_t i = 1; i <= rows; ++i) appendSmall(*t, numbered("N", i), i, i % 2 == 0, "20240101");
  const xb::TagDef none[] = {{nullptr, nullptr, nullptr, 0, 0}};
  xb::Table* o = cb.createTable(dir.file("other").c_str(), kSmallFields, none);
  ASSERT_NE(o, nullptr) << cb.errorText();
  appendSmall(*o, "OTHER", 1, true, "20240101");
  ASSERT_EQ(cb.closeAll(), 0);
}

std::map<std::string, std::vector<uint8_t>> contents(const TempDir& dir) {
  std::map<std::string, std::vector<uint8_t>> m;
  for (const std::string& f : dir.list()) m[f] = readFile(dir.file(f));
  return m;
}

void plant(const TempDir& dir, const std::string& name, const std::vector<PlantedOp>& ops) {
  const std::string b = journalBytes(ops);
  writeFile(dir.file(name), std::vector<uint8_t>(b.begin(), b.end()));
}

// A journal that names anything but the set's own files, exactly as they
// lie there, is refused at the open and leaves every file as it was; the
// same names are fine for a journal without a set (the table files beside
// it), which shows that it is the set that refuses them.
TEST(xbaseJournal, AFixedSetConfinesAJournalToItsOwnFilesExactlyNamed) {
  const struct {
    const char* what;
    std::vector<PlantedOp> ops;
    bool defaultReplays;  // without a set the journal is replayed
    bool setReplays = false;
  } cases[] = {
      {"another table beside it", {testcommon::plantedWrite("OTHER.DBF", kInFirstRow)}, true},
      // Windows finds the file under that name: there it is the same file.
      {"a name of another case",
       {testcommon::plantedWrite("small.dbf", kInFirstRow)},
       plat::kNamesIgnoreCase,
       plat::kNamesIgnoreCase},
      {"a copy that is not its target's", {testcommon::plantedRename("SMALL.DBF", "OTHER.DBF.NEW")}, false},
      {"a lock of another table",
       {testcommon::plantedWrite("SMALL.DBF", kInFirstRow), {'L', "OTHER.DBF", "", 0, ""}},
       true},
      {"a name above it", {testcommon::plantedWrite("../SMALL.DBF")}, false},
      {"a write far past the end of its file", {testcommon::plantedWrite("SMALL.DBF", uint64_t{1} << 40)}, false},
  };
  for (const auto& c : cases) {
    for (bool withSet : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (withSet ? ", with the set" : ", without"));
      TempDir dir;
      makeTables(dir, 5);
      writeFile(dir.file("OTHER.DBF.NEW"), readFile(dir.file("OTHER.DBF")));
      plant(dir, "SMALL.DBF.JNL", c.ops);
      const auto before = contents(dir);
      xb::CODE4 cb;
      if (withSet) cb.journalFiles = kSmallFiles;
      cb.lockTimeoutMs = 1000;
      xb::Table* t = cb.openTable(dir.file("small").c_str());
      if (!(withSet ? c.setReplays : c.defaultReplays)) {
        EXPECT_EQ(t, nullptr);
        EXPECT_TRUE(plat::sameFile(cb.openFailure().file.c_str(), dir.file("SMALL.DBF.JNL").c_str()))
            << cb.openFailure().file;
        if (withSet) {
          EXPECT_EQ(cb.openFailure().code, xb::kErrDamaged);
          EXPECT_NE(cb.openFailure().reason.find("not replayed"), std::string::npos) << cb.openFailure().reason;
        }
        cb.closeAll();
        EXPECT_EQ(contents(dir), before);
      } else {
        EXPECT_NE(t, nullptr) << cb.openFailure().reason;
        cb.closeAll();
        EXPECT_FALSE(plat::exists(dir.file("SMALL.DBF.JNL").c_str()));
      }
    }
  }
}

// A journal of the set that names its files as they are is replayed.
TEST(xbaseJournal, AJournalOfTheSetNamingItsFilesIsReplayed) {
  TempDir dir;
  makeTables(dir, 5);
  const std::vector<uint8_t> data = readFile(dir.file("SMALL.DBF"));
  const uint64_t firstRow = data[8] | (data[9] << 8);
  PlantedOp mark = testcommon::plantedWrite("SMALL.DBF", firstRow);
  mark.bytes = "*";
  plant(dir, "SMALL.DBF.JNL", {mark});
  xb::CODE4 cb;
  cb.journalFiles = kSmallFiles;
  xb::Table* t = cb.openTable(dir.file("small").c_str());
  ASSERT_NE(t, nullptr) << cb.openFailure().reason;
  ASSERT_EQ(t->go(1), 0);
  EXPECT_TRUE(t->deleted());
  cb.closeAll();
  EXPECT_FALSE(plat::exists(dir.file("SMALL.DBF.JNL").c_str()));
}

// Tables outside the set are another's: a journal beside one is not the
// engine's to replay, whether the table is read or changed.
TEST(xbaseJournal, AJournalBesideATableOutsideTheSetIsNotReplayed) {
  TempDir dir;
  makeTables(dir, 5);
  plant(dir, "OTHER.DBF.JNL", {testcommon::plantedWrite("OTHER.DBF", kInFirstRow)});
  const auto before = contents(dir);
  for (xb::Access access : {xb::Access::ReadOnly, xb::Access::Update}) {
    xb::CODE4 cb;
    cb.journalFiles = kSmallFiles;
    cb.auto_open = false;
    EXPECT_NE(cb.openTable(dir.file("other").c_str(), access), nullptr) << cb.openFailure().reason;
    cb.closeAll();
  }
  EXPECT_EQ(contents(dir), before);
}

// Opening the anchor for update removes what any file of the set was left
// with by a command that never committed; other opens leave the copies.
TEST(xbaseJournal, TheAnchorsOpenForUpdateDiscardsEveryStaleCopyOfTheSet) {
  TempDir dir;
  makeTables(dir, 5);
  for (const std::string& f : kSmallFiles) writeFile(dir.file(f + ".NEW"), {1, 2, 3});
  writeFile(dir.file("OTHER.DBF.NEW"), {1, 2, 3});
  auto copies = [&] {
    std::vector<std::string> left;
    for (const std::string& f : dir.list())
      if (f.size() > 4 && f.substr(f.size() - 4) == ".NEW") left.push_back(f);
    return left;
  };
  const std::vector<std::string> all = copies();
  ASSERT_EQ(all.size(), kSmallFiles.size() + 1);
  {
    xb::CODE4 cb;
    cb.journalFiles = kSmallFiles;
    ASSERT_NE(cb.openTable(dir.file("small").c_str(), xb::Access::ReadOnly), nullptr);
    cb.closeAll();
  }
  EXPECT_EQ(copies(), all);
  xb::CODE4 cb;
  cb.journalFiles = kSmallFiles;
  ASSERT_NE(cb.openTable(dir.file("small").c_str()), nullptr);
  cb.closeAll();
  EXPECT_EQ(copies(), std::vector<std::string>{"OTHER.DBF.NEW"});
}

// Reads and writes that fail are reported as the system's reason for them:
// a pack that cannot write its new files, or read the rows, is no damaged
// index; a commit that cannot reserve, write or sync says so.
TEST(xbaseJournal, FailuresOfTheDiskAreReportedAsWhatTheyAre) {
  const struct {
    const char* what;
    plat::Op op;
    int error;
    const char* path;
    bool pack;
    int code;
    const char* text;
  } cases[] = {
      {"full disk writing a packed index", plat::Op::Write, ENOSPC, ".NDX.NEW", true, xb::kErrWrite,
       "no space left on the disk"},
      {"full disk writing the packed rows", plat::Op::Write, ENOSPC, ".DBF.NEW", true, xb::kErrWrite,
       "no space left on the disk"},
      {"rows that cannot be read", plat::Op::Read, EIO, "SMALL.DBF", true, xb::kErrRead, "input/output error"},
      {"room that cannot be reserved", plat::Op::Reserve, EIO, "", false, xb::kErrWrite, "input/output error"},
      {"a journal that cannot be written", plat::Op::Write, ENOSPC, ".JNL", false, xb::kErrWrite, "cannot write"},
      {"a journal that cannot be synced", plat::Op::Sync, EIO, ".JNL", false, xb::kErrWrite, "cannot sync"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    makeTables(dir, 40);
    const auto before = contents(dir);
    xb::CODE4 cb;
    xb::Table* t = cb.openTable(dir.file("small").c_str());
    ASSERT_NE(t, nullptr);
    // In a transaction, so that the close after the failure commits nothing.
    cb.begin();
    ASSERT_EQ(t->go(2), 0);
    ASSERT_EQ(t->deleteRow(), 0);
    if (!c.pack) appendSmall(*t, "MORE", 1, true, "20240101");
    plat::injectFault(c.op, 0, c.error, true, c.path);
    int rc = c.pack ? t->pack() : xb::kOk;
    if (rc == xb::kOk) rc = cb.commit(t);
    const std::string text = cb.errorText();
    plat::clearFaults();
    if (cb.inTransaction()) cb.rollback();
    EXPECT_EQ(rc, c.code) << text;
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
    EXPECT_NE(rc, xb::kErrDamaged);
    cb.closeAll();
    EXPECT_EQ(contents(dir), before);
  }
}

// A table whose file cannot be opened while a journal is replayed says why
// at once; it is no lock to wait for.
TEST(xbaseJournal, AFileThatCannotBeOpenedDuringReplayIsNoLock) {
  TempDir dir;
  makeTables(dir, 5);
  plant(dir, "SMALL.DBF.JNL", {testcommon::plantedWrite("SMALL.DBF", kInFirstRow), {'L', "OTHER.DBF", "", 0, ""}});
  const auto before = contents(dir);
  xb::CODE4 cb;
  cb.lockTimeoutMs = 60000;
  plat::injectFault(plat::Op::Open, 0, EMFILE, true, "OTHER.DBF");
  EXPECT_EQ(cb.openTable(dir.file("small").c_str()), nullptr);
  plat::clearFaults();
  EXPECT_EQ(cb.openFailure().code, xb::kErrOpen);
  EXPECT_EQ(cb.openFailure().reason, "cannot open " + dir.file("OTHER.DBF") + ": too many open files");
  cb.closeAll();
  EXPECT_EQ(contents(dir), before);
}

#ifndef _WIN32
// A directory that cannot be listed for a name typed in another case fails
// the open at once with the directory's error (a listing that fails only
// once is not tried again), and once it can be listed again the open
// works: a listing that failed is never taken for a file replaced under
// the name, to be opened again until the lock's time runs out.
TEST(xbaseJournal, AnUnlistableDirectoryFailsTheOpenOnceAsItself) {
  TempDir dir;
  makeTables(dir, 5);
  for (bool sticky : {false, true}) {
    SCOPED_TRACE(sticky ? "the directory never lists" : "it fails once");
    xb::CODE4 cb;
    cb.lockTimeoutMs = 60000;
    plat::forgetDirectories();
    const uint64_t opens = plat::operationCount(plat::Op::Open);
    plat::injectFault(plat::Op::OpenDirectory, 0, EIO, sticky);
    EXPECT_EQ(cb.openTable(dir.file("Small").c_str()), nullptr);
    plat::clearFaults();
    EXPECT_LE(plat::operationCount(plat::Op::Open) - opens, 8u);
    EXPECT_EQ(cb.openFailure().code, xb::kErrOpen);
    EXPECT_EQ(cb.openFailure().reason, "input/output error");
    EXPECT_NE(cb.openTable(dir.file("Small").c_str()), nullptr) << cb.openFailure().reason;
    cb.closeAll();
  }
}

// Links among a table's files: a table opened for update refuses them (its
// writes and renames would go through to the link's target, or replace the
// link); read, it follows them.  A journal naming a link replays nothing.
TEST(xbaseJournal, LinksAreRefusedWhereTheTableIsChanged) {
  for (const std::string& linked : {std::string("SMALL.DBF"), std::string("BYQTY.NDX"), std::string("SMALL.CGP")}) {
    SCOPED_TRACE(linked);
    TempDir dir, elsewhere;
    makeTables(dir, 5);
    const std::string real = elsewhere.file(linked);
    ASSERT_EQ(::rename(dir.file(linked).c_str(), real.c_str()), 0);
    ASSERT_EQ(::symlink(real.c_str(), dir.file(linked).c_str()), 0);
    {
      xb::CODE4 cb;
      EXPECT_NE(cb.openTable(dir.file("small").c_str(), xb::Access::ReadOnly), nullptr) << cb.openFailure().reason;
    }
    xb::CODE4 cb;
    EXPECT_EQ(cb.openTable(dir.file("small").c_str()), nullptr);
    EXPECT_EQ(cb.openFailure().file, dir.file(linked));
    EXPECT_EQ(cb.openFailure().reason, plat::errorText(plat::kErrSymlink));
  }
  const struct {
    const char* what;
    std::vector<PlantedOp> ops;
    const char* link;  // made a link to the victim
  } journals[] = {
      {"a write through a linked index", {testcommon::plantedWrite("BYNAME.NDX")}, "BYNAME.NDX"},
      {"a rename of a linked copy", {testcommon::plantedRename("BYNAME.NDX", "BYNAME.NDX.NEW")}, "BYNAME.NDX.NEW"},
      {"a journal that is a link", {}, "SMALL.DBF.JNL"},
  };
  for (const auto& j : journals) {
    SCOPED_TRACE(j.what);
    TempDir dir, elsewhere;
    makeTables(dir, 5);
    const std::string victim = elsewhere.file("victim");
    if (j.ops.empty()) {
      const std::string b = journalBytes({testcommon::plantedWrite("SMALL.DBF", kInFirstRow)});
      writeFile(victim, std::vector<uint8_t>(b.begin(), b.end()));
    } else {
      writeFile(victim, {'k', 'e', 'e', 'p'});
      plant(dir, "SMALL.DBF.JNL", j.ops);
    }
    ::unlink(dir.file(j.link).c_str());
    ASSERT_EQ(::symlink(victim.c_str(), dir.file(j.link).c_str()), 0);
    const auto before = contents(dir);
    const std::vector<uint8_t> victimBefore = readFile(victim);
    for (bool withSet : {true, false}) {
      xb::CODE4 cb;
      if (withSet) cb.journalFiles = kSmallFiles;
      EXPECT_EQ(cb.openTable(dir.file("small").c_str()), nullptr);
      EXPECT_EQ(cb.openFailure().file, dir.file("SMALL.DBF.JNL"));
      cb.closeAll();
    }
    EXPECT_EQ(readFile(victim), victimBefore);
    EXPECT_EQ(contents(dir), before);
  }
}

// A FIFO named by a journal is refused without waiting for a writer.
TEST(xbaseJournal, AJournalNamingAFifoIsRefusedAtOnce) {
  TempDir dir;
  makeTables(dir, 5);
  ASSERT_EQ(::unlink(dir.file("BYBORN.NDX").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.file("BYBORN.NDX").c_str(), 0666), 0);
  plant(dir, "SMALL.DBF.JNL", {testcommon::plantedWrite("BYBORN.NDX")});
  xb::CODE4 cb;
  cb.journalFiles = kSmallFiles;
  EXPECT_EQ(cb.openTable(dir.file("small").c_str()), nullptr);
  EXPECT_EQ(cb.openFailure().file, dir.file("SMALL.DBF.JNL"));
  EXPECT_NE(cb.openFailure().reason.find("not a regular file"), std::string::npos) << cb.openFailure().reason;
}
#endif

}  // namespace
