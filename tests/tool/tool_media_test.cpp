// The dictionary on media that refuse changes: a directory where nothing can
// be created (its files still writable), and a small file system that fills
// up (where the tests may mount one).  A command that fails there has
// changed nothing; one that succeeds has done everything.  Linux only.
#include <gtest/gtest.h>

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "inprocess.h"
#include "platform/platform.h"
#include "tool_harness.h"

using namespace tooltest;
namespace fs = std::filesystem;

namespace {

// Only needed when the tests run as root. Any other user is already bound by the permission bits,
// so the tests that drop root skip only when the user is root and this program is absent.
constexpr const char* kSetpriv = "/usr/bin/setpriv";
// Serves as user and group number alike. Files made by root then show this user only their
// "others" bits, which is why the tests below set those bits with care.
constexpr int kNobody = 65534;

// Runs the program as a user the directory's permissions apply to: root
// would pass them by.
RunResult runRestricted(const std::string& dir, const std::vector<std::string>& args,
                        const std::string& tool = toolPath()) {
  if (::geteuid() != 0) return run(tool, dir, args);
  // The options of setpriv come first, and the first word after them is the program it starts.
  // Clearing the supplementary groups matters as much as changing the user: a group kept from root
  // could still grant access through the group bits.
  std::vector<std::string> all{"--reuid=" + std::to_string(kNobody), "--regid=" + std::to_string(kNobody),
                               "--clear-groups"};
  // Inserted as a list because starting a built program may take more than one word.
  const std::vector<std::string> program = programCommand(tool);
  all.insert(all.end(), program.begin(), program.end());
  all.insert(all.end(), args.begin(), args.end());
  return runHost(kSetpriv, dir, all);
}

// Registers T0 up to T(tables-1) and gives the even ones an index: with 4 tables, T0 and T2 have
// one, T1 and T3 do not. The commands below rely on this pattern and need at least two tables. The
// assertion leaves only this helper, so a failed setup is recorded but the calling test goes on.
void makeDictionary(const std::string& dir, int tables) {
  writePartsTable(joinPath(dir, "parts.dbf"), joinPath(dir, "parts.ndx"));
  std::string script = "-INIT\n";
  for (int i = 0; i < tables; ++i) {
    script += "-TA parts.dbf T" + std::to_string(i) + "\n";
    if (i % 2 == 0) script += "-IA parts.ndx T" + std::to_string(i) + "\n";
  }
  writeFile(joinPath(dir, "setup.txt"), script);
  ASSERT_EQ(runTool(dir, {"-Ssetup.txt"}).status, 0);
  plat::remove(joinPath(dir, "setup.txt").c_str());
}

// Each command has real work to do on a dictionary from makeDictionary: NEWTABLE is not registered
// yet, T1 is registered without an index, and T0 has one to delete.
const std::vector<std::vector<std::string>> kCommands = {
    {"-TA", "parts.dbf", "NEWTABLE"}, {"-TD", "T1"}, {"-IA", "parts.ndx", "T1"}, {"-ID", "parts.ndx", "T0"}};

TEST(toolMedia, ADirectoryWhereNothingCanBeCreatedChangesNothing) {
  if (::geteuid() == 0 && !fs::exists(kSetpriv)) GTEST_SKIP() << "needs " << kSetpriv << " to drop root";
  TempDir d;
  makeDictionary(d.path(), 4);
  TempDir empty;
  for (const std::string* dir : {&d.path(), &empty.path()}) {
    // Existing files stay writable for the restricted user, so creating a new one is the only
    // thing left to refuse.
    for (const auto& e : fs::directory_iterator(*dir))
      fs::permissions(e.path(),
                      fs::perms::owner_all | fs::perms::group_all | fs::perms::others_read | fs::perms::others_write);
    // Read and search but no write for anyone: files can be found and opened, yet no name can be
    // added, renamed or removed.
    fs::permissions(*dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  }
  const Snapshot before = snapshot(d.path());
  for (const auto& args : kCommands) {
    RunResult r = runRestricted(d.path(), args);
    // A POSIX exit status holds eight bits and cannot carry 32768 itself, so the expected value
    // goes through statusOf.
    EXPECT_EQ(r.status, statusOf(32768)) << args[0] << ": " << r.out << r.err;
    EXPECT_EQ(difference(before, snapshot(d.path())), "") << args[0];
  }
  // INIT where its files cannot be made: reported, and nothing left.
  RunResult init = runRestricted(empty.path(), {"-INIT"});
  // INIT ends with status 0 even though it failed, so only the report text and the empty directory
  // show the failure.
  EXPECT_EQ(init.status, 0);
  EXPECT_EQ(init.out, errorReport(2031));
  EXPECT_TRUE(snapshot(empty.path()).empty());
  // Without write permission on the directories an ordinary user could not delete their files, and
  // the TempDir destructors would leave them behind.
  for (const std::string* dir : {&d.path(), &empty.path()}) fs::permissions(*dir, fs::perms::owner_all);
}

// What the directory and the files refuse is named on standard error, one
// line per failure; the report stays the command's message.
TEST(toolMedia, RefusedPermissionsAreNamedAsTheReason) {
  if (::geteuid() == 0 && !fs::exists(kSetpriv)) GTEST_SKIP() << "needs " << kSetpriv << " to drop root";
  TempDir d;
  makeDictionary(d.path(), 2);
  // Everything starts out open to everyone, so that each case below is refused by the one
  // permission it takes away.
  for (const auto& e : fs::directory_iterator(d.path()))
    fs::permissions(e.path(), fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all);
  const fs::perms readOnlyDir = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
  auto reason = [&](const std::string& file, const std::string& problem) {
    return "tabcatlg: " + d.file(file) + ": " + problem + "\n";
  };
  // In the two directory cases the line starts with the dictionary file being changed, while the
  // problem names the file that could not be created beside it: a .JNL for the registration, a
  // .NEW for the pack.
  const struct {
    const char* what;
    const char* file;  // made unreadable and unwritable, or null: the directory is made read-only
    std::vector<std::string> args;
    std::string out, err;
  } cases[] = {
      {"read-only directory",
       nullptr,
       {"-TA", "parts.dbf", "NEW"},
       errorReport(2014),
       reason("SQLTABLE.DBF", "cannot create " + d.file("SQLTABLE.DBF.JNL") + ": permission denied")},
      {"read-only directory, a pack",
       nullptr,
       {"-TD", "T1"},
       errorReport(2014),
       reason("SQLCOLMN.DBF", "cannot create " + d.file("SQLCOLMN.DBF.NEW") + ": permission denied")},
      {"unreadable data file",
       "parts.dbf",
       {"-TA", "parts.dbf", "NEW"},
       formattedReport(2015, "parts.dbf"),
       reason("parts.dbf", "permission denied")},
      {"unreadable dictionary file",
       "CCRTB.NDX",
       {"-TD", "T1"},
       errorReport(2014),
       reason("CCRTB.NDX", "permission denied")},
  };
  for (const auto& c : cases) {
    // Taking away the owner's bits too makes the case work for an ordinary user, who owns these
    // files, as well as for the user root switches to.
    if (c.file) fs::permissions(d.file(c.file), fs::perms::none);
    else fs::permissions(d.path(), readOnlyDir);
    const Snapshot before = snapshot(d.path());
    RunResult r = runRestricted(d.path(), c.args);
    // Given back before the checks, since the cases share one directory and the next one must meet
    // only its own refusal.
    fs::permissions(c.file ? d.file(c.file) : d.path(),
                    fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all);
    EXPECT_EQ(r.status, statusOf(32768)) << c.what;
    EXPECT_EQ(r.out, c.out + usageStdout() + usageReport(c.args)) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(difference(before, snapshot(d.path())), "") << c.what;
  }
}

TEST(toolMedia, AnUnreadableResourceFileIsNamedAsTheReason) {
  if (::geteuid() == 0 && !fs::exists(kSetpriv)) GTEST_SKIP() << "needs " << kSetpriv << " to drop root";
  TempDir d;
  // The program reads its messages from a file beside it, so a copy lets the test lock that file
  // without touching the one in the build's bin/.
  const std::string copy = d.file("tabcatlg");
  ASSERT_TRUE(writeFile(copy, readFile(toolPath())));
  ASSERT_TRUE(writeFile(d.file("tabcatlg.rsc"), readFile(joinPath(binDir(), "tabcatlg.rsc"))));
  // writeFile brings over the bytes only; the restricted user also needs execute permission on the
  // copy.
  fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
  // Others must be able to search the directory, or the run would fail on reaching the program
  // instead of on reading its resource file.
  fs::permissions(d.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(d.file("tabcatlg.rsc"), fs::perms::none);
  RunResult r = runRestricted(d.path(), {"-INIT"}, copy);
  fs::permissions(d.path(), fs::perms::owner_all);
  EXPECT_EQ(r.status, statusOf(-1));
  // The message texts live in the unreadable file, so the reason line is all the program can say.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "tabcatlg: " + d.file("tabcatlg.rsc") + ": cannot be read: permission denied\n");
  EXPECT_FALSE(fileExists(d.file("SQLINDEX.DBF")));
}

// A tmpfs of its own, unmounted at the end.
class SmallFileSystem {
 public:
  // Mounts only as root. When the mount fails the object still exists with mounted() false, and
  // the test has to ask before using it. The path stands between single quotes in the shell
  // command, so it must not contain one.
  explicit SmallFileSystem(const std::string& at) : at_(at) {
    plat::makeDirectory(at_.c_str());
    mounted_ =
        ::geteuid() == 0 &&
        std::system(
            ("mount -t tmpfs -o size=" + std::to_string(kBytes) + " tmpfs '" + at_ + "' 2>/dev/null").c_str()) == 0;
  }
  // The order matters: a mount point cannot be removed while it is in use, and unmounting discards
  // the files, leaving an empty directory to remove.
  ~SmallFileSystem() {
    if (mounted_) std::system(("umount '" + at_ + "'").c_str());
    plat::removeDirectory(at_.c_str());
  }
  bool mounted() const { return mounted_; }
  // Blocks open to ordinary users times the block size: 200 blocks of 4096 bytes give 819200. The
  // result is -1 when the system call fails.
  int64_t available() const {
    struct statvfs v;
    return ::statvfs(at_.c_str(), &v) == 0 ? static_cast<int64_t>(v.f_bavail) * static_cast<int64_t>(v.f_frsize) : -1;
  }
  static constexpr int64_t kBytes = 1024 * 1024;

 private:
  std::string at_;
  bool mounted_ = false;
};

// Fills the file system but for `left` bytes.
bool fillUpTo(const std::string& filler, const SmallFileSystem& fsys, int64_t left) {
  // With 900000 bytes available and 4096 to leave, the filler takes 895904. When no more than
  // `left` is free, no filler is written and the call still succeeds.
  const int64_t n = fsys.available() - left;
  if (n <= 0) return true;
  return writeFile(filler, std::string(static_cast<size_t>(n), 'x'));
}

TEST(toolMedia, AFullDiskFailsACommandWithoutChangingAnything) {
  TempDir base;
  // Declared after `base` so that it is destroyed first: the unmount has to come before the
  // directory around it is removed.
  SmallFileSystem fsys(joinPath(base.path(), "mnt"));
  if (!fsys.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (not root, or not allowed)";
  const std::string dir = joinPath(base.path(), "mnt");
  makeDictionary(dir, 20);
  const Snapshot before = snapshot(dir);
  // From 0 to 163840 bytes in steps of 4096 makes 41 fill levels for each command.
  constexpr int64_t kStep = 4096, kMost = 160 * 1024;
  for (const auto& args : kCommands) {
    restore(dir, before);
    // A run with ample room supplies the state that every successful run below must reproduce.
    ASSERT_EQ(run(toolPath(), dir, args).status, 0) << args[0];
    const Snapshot after = snapshot(dir);
    int failed = 0, done = 0;
    for (int64_t left = 0; left <= kMost; left += kStep) {
      SCOPED_TRACE(args[0] + " with " + std::to_string(left) + " bytes left");
      // Restoring comes before filling, because writing the files back needs the room the filler
      // would take.
      restore(dir, before);
      const std::string filler = joinPath(base.path(), "mnt/filler.bin");
      ASSERT_TRUE(fillUpTo(filler, fsys, left));
      RunResult r = run(toolPath(), dir, args);
      // The filler goes before recovery, which may need room itself, and before the snapshot,
      // which would otherwise contain it.
      plat::remove(filler.c_str());
      recoverDictionary(dir);
      const Snapshot now = snapshot(dir);
      // Only two outcomes are accepted: status 0 with the complete new state, or a failure with
      // the old one. Anything in between shows up as a difference.
      if (r.status == 0) {
        ++done;
        EXPECT_EQ(difference(after, now), "") << r.out << r.err;
      } else {
        ++failed;
        EXPECT_EQ(difference(before, now), "") << r.out << r.err;
        // One reason line says what the disk refused.
        EXPECT_TRUE(onlyReasonLines(r.err) && std::count(r.err.begin(), r.err.end(), '\n') == 1) << r.err;
      }
    }
    std::printf("%s: %d of the fill levels failed, %d succeeded\n", args[0].c_str(), failed, done);
    // Both outcomes must occur, or the range of fill levels missed the point where the command
    // starts to fit and the test proved little.
    EXPECT_GT(failed, 0) << args[0];
    EXPECT_GT(done, 0) << args[0];
  }
}

}  // namespace
