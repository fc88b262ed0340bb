// Finding files along the current directory and environment lists, on real
// temporary directories.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/support.h"
#include "support_test_util.h"

using supporttest::CurrentDir;
using supporttest::EnvVar;
using supporttest::N;
using supporttest::readFile;
using supporttest::TempDir;
using supporttest::writeFile;

namespace {

// Searches for files in a temporary tree and checks both the result code and the path handed out,
// since the path matters even when nothing is found. The fixture makes the tree and enters its
// work directory; a test then writes files, sets the search list through an EnvVar and calls find.
// Further groups test the single steps of the search, the environment access with its replaceable
// hooks, and the free space of drives. Hooks and text file handles are shared by the whole
// process, so tests put the hooks back and close their handles.
const std::string S(1, plat::kSep);

// A tree: <t>/work (the current directory), <t>/r1, <t>/r2, and a
// mixed-case <t>/Res/Sub.
class supportFindFile : public ::testing::Test {
 protected:
  void SetUp() override {
    t.makeDir("work");
    t.makeDir("r1");
    t.makeDir("r2");
    t.makeDir("Res");
    t.makeDir("Res/Sub");
    // Created here and not as a plain member because the directory must exist before it can be
    // entered.
    cwd = new CurrentDir(t.sub("work"));
    work = plat::currentDirectory();  // as the system spells it
    // Takes the separator and "work" off, five bytes. Expected paths are compared as text, so they
    // have to start from the system's own spelling of the tree.
    root = work.substr(0, work.size() - 5);
  }
  // Leaves the work directory before the member t is destroyed; Windows does not remove a
  // directory that is some process's current one.
  void TearDown() override { delete cwd; }

  // The closing separator matters: a list entry without it is read as a file name, and its last
  // part is not searched as a directory.
  std::string dir(const char* rel) const { return root + S + rel + S; }

  // Runs findFile without a default specification. The path is set to a marker first, so a result
  // left from an earlier search cannot pass for a new one.
  int32_t find(const char* name, const char* vars, uint32_t flags = 0, int16_t* handle = nullptr) {
    path[0] = '#';
    path[1] = 0;
    return findFile(handle, path, name, vars, nullptr, flags);
  }

  TempDir t;
  CurrentDir* cwd = nullptr;
  std::string work, root;
  char path[FN_PATH_SIZE];
};

// One search along CV_RSRCPATH.  Files, list entries and the path are
// relative to the tree <t>, with '/' between components.
struct WalkCase {
  const char* test;                // the case's name in the test report
  std::vector<const char*> files;  // written before the search
  std::vector<const char*> list;   // the entries of CV_RSRCPATH
  const char* name;
  uint32_t flags;
  int32_t result;
  const char* path;  // the path handed out
};

class supportFindFileWalk : public supportFindFile, public ::testing::WithParamInterface<WalkCase> {
 protected:
  // <t>/rel in this system's spelling.
  std::string inTree(const std::string& rel) const {
    std::string r = root + S + rel;
    for (char& c : r)
      if (c == '/') c = plat::kSep;
    return r;
  }
};

TEST_P(supportFindFileWalk, FindsTheExpectedCandidate) {
  const WalkCase& c = GetParam();
  for (const char* f : c.files) writeFile(t.sub(f), f);
  std::string list;
  for (const char* entry : c.list) list += (list.empty() ? "" : ";") + inTree(entry);
  // Must stay alive during the search, as the variable is set for the lifetime of this object.
  EnvVar env("CV_RSRCPATH", list.c_str());
  EXPECT_EQ(c.result, find(c.name, "CV_RSRCPATH", c.flags));
  EXPECT_EQ(inTree(c.path), path);
}

// Without a trailing separator, r1 is taken as the name part of the entry, so <t>/ is searched and
// <t>/file.rsc is found. The mixed-case row shows that the path keeps the spelling asked for, not
// the one on disk.
INSTANTIATE_TEST_SUITE_P(
    support, supportFindFileWalk,
    ::testing::Values(
        WalkCase{"CurrentDirectoryComesFirst",
                 {"work/file.rsc", "r1/file.rsc"},
                 {"r1/", "r2/"},
                 "file.rsc",
                 0,
                 0,
                 "work/file.rsc"},
        WalkCase{"EntryWithoutTrailingSeparatorNamesItsParent", {"file.rsc"}, {"r1"}, "file.rsc", 0, 0, "file.rsc"},
        WalkCase{"MissingFileReportsTheLastCandidate", {}, {"r1/"}, "none.rsc", 0, -1, "r1/none.rsc"},
        WalkCase{"MixedCaseDirectoriesAndNamesAreFound",
                 {"Res/Sub/File.RSC"},
                 {"res/SUB/"},
                 "file.rsc",
                 0,
                 0,
                 "res/SUB/file.rsc"},
        WalkCase{"SwapFlagPutsTheCurrentDirectoryLast",
                 {"work/s.x", "r1/s.x"},
                 {"r1/"},
                 "s.x",
                 FIND_SWAP_CURRENT_DIR,
                 0,
                 "r1/s.x"}),
    [](const ::testing::TestParamInfo<WalkCase>& i) { return std::string(i.param.test); });

TEST_F(supportFindFile, ListEntriesAreTriedInOrder) {
  writeFile(t.sub("r2/file.rsc"), "2");
  EnvVar env("CV_RSRCPATH", (dir("r1") + ";" + dir("r2")).c_str());
  EXPECT_EQ(0, find("file.rsc", "CV_RSRCPATH"));
  EXPECT_EQ(dir("r2") + "file.rsc", path);

  // Both entries now hold the file, and the earlier one wins.
  writeFile(t.sub("r1/file.rsc"), "1");
  EXPECT_EQ(0, find("file.rsc", "CV_RSRCPATH"));
  EXPECT_EQ(dir("r1") + "file.rsc", path);
}

TEST_F(supportFindFile, UnsetVariableIsTakenAsASpecification) {
  EnvVar env("CV_RSRCPATH", nullptr);
  // The unset variable's own name is used as a specification; it has no directory, which leads
  // back to the current one.
  EXPECT_EQ(-1, find("none.rsc", "CV_RSRCPATH"));
  // tried in the current directory a second time
  EXPECT_EQ(work + S + "none.rsc", path);
  writeFile(t.sub("work/here.rsc"), "");
  EXPECT_EQ(0, find("here.rsc", "CV_RSRCPATH"));
  EXPECT_EQ(0, find("here.rsc", nullptr));
  EXPECT_EQ(work + S + "here.rsc", path);
}

TEST_F(supportFindFile, VariablePrefixSearchesItsDirectoriesFirst) {
  EnvVar res("SUPTESTRES", dir("r1").c_str());
  EnvVar env("CV_RSRCPATH", dir("r2").c_str());
  writeFile(t.sub("work/f.rsc"), "w");
  writeFile(t.sub("r2/f.rsc"), "2");
  writeFile(t.sub("r1/f.rsc"), "1");
  // All three directories hold the file, so the result shows the order: the prefix puts its
  // directory ahead of the current one, which otherwise comes first.
  EXPECT_EQ(0, find("SUPTESTRES:f.rsc", "CV_RSRCPATH"));
  EXPECT_EQ(dir("r1") + "f.rsc", path);
  // the prefix is upper-cased before the lookup
  EXPECT_EQ(0, find("suptestres:f.rsc", "CV_RSRCPATH"));
  EXPECT_EQ(dir("r1") + "f.rsc", path);
  // then the given list, and the current directory last
  plat::remove(t.sub("r1/f.rsc").c_str());
  EXPECT_EQ(0, find("SUPTESTRES:f.rsc", "CV_RSRCPATH"));
  EXPECT_EQ(dir("r2") + "f.rsc", path);
  plat::remove(t.sub("r2/f.rsc").c_str());
  EXPECT_EQ(0, find("SUPTESTRES:f.rsc", "CV_RSRCPATH"));
  EXPECT_EQ(work + S + "f.rsc", path);
  plat::remove(t.sub("work/f.rsc").c_str());
  // When nothing is left, the path still names the last place tried, here the current directory.
  EXPECT_EQ(-1, find("SUPTESTRES:f.rsc", "CV_RSRCPATH"));
  EXPECT_EQ(work + S + "f.rsc", path);
}

TEST_F(supportFindFile, PrefixThatIsNoVariableStaysPartOfTheName) {
  EnvVar unset("SUPTESTNOVAR", nullptr);
  EXPECT_EQ(-1, find("SUPTESTNOVAR:f.rsc", nullptr));
  // The 13 bytes compared are the prefix and its colon, which stay in the path like a device.
  EXPECT_EQ(0, std::strncmp(path, "SUPTESTNOVAR:", 13)) << path;
}

TEST_F(supportFindFile, CompleteNameIsTriedOnlyAsGiven) {
  const std::string full = "Q:" + S + "nowhere" + S + "f.x";
  EnvVar env("CV_RSRCPATH", dir("r1").c_str());
  writeFile(t.sub("r1/f.x"), "");
  writeFile(t.sub("work/f.x"), "");
  // A name with a device and a rooted directory is not looked up elsewhere, although copies lie in
  // both the list directory and the current one.
  EXPECT_EQ(-1, find(full.c_str(), "CV_RSRCPATH"));
  EXPECT_EQ(full, path);
}

TEST_F(supportFindFile, ReadOnlyFallbackEndsTheWalk) {
  writeFile(t.sub("r1/f.x"), "one");
  writeFile(t.sub("r2/f.x"), "two");
  EnvVar env("CV_RSRCPATH", (dir("r1") + ";" + dir("r2")).c_str());
  // Another writer-denying open makes r1's copy readable only.
  plat::Stream* lock = plat::open(t.sub("r1/f.x").c_str(), "rb", plat::Share::DenyWrite);
  ASSERT_NE(nullptr, lock);
  int16_t h = -1;
  // The copy in r1 cannot be opened for writing while the lock is held, so it is opened for
  // reading. That counts as found, and the copy in r2 is not tried.
  EXPECT_EQ(FIND_READ_ONLY, find("f.x", "CV_RSRCPATH", FIND_UPDATE_OR_READ, &h));
  EXPECT_EQ(dir("r1") + "f.x", path);
  ASSERT_GE(h, 0);
  EXPECT_NE(nullptr, getTextFileStream(h));
  closeTextFile(h);
  plat::close(lock);
}

TEST_F(supportFindFile, UpdateOpensForWritingAndHandsOutTheHandle) {
  writeFile(t.sub("r1/u.txt"), "abc");
  EnvVar env("CV_RSRCPATH", dir("r1").c_str());
  int16_t h = -1;
  EXPECT_EQ(0, find("u.txt", "CV_RSRCPATH", FIND_UPDATE, &h));
  ASSERT_GE(h, 0);
  char buf[4] = {};
  // Three bytes are requested into a zeroed array of four, so the last zero terminates the text.
  uint16_t n = 3;
  EXPECT_EQ(0, readTextFile(h, buf, &n));
  EXPECT_STREQ("abc", buf);
  closeTextFile(h);
  // Without a handle the file is opened and closed again, and it stays.
  EXPECT_EQ(0, find("u.txt", "CV_RSRCPATH", FIND_UPDATE));
  EXPECT_EQ("abc", readFile(t.sub("r1/u.txt")));
  // A file that is nowhere cannot be opened: the open's code.
  EXPECT_EQ(5, find("none.txt", "CV_RSRCPATH", FIND_UPDATE, &h));
  // The handle still held the number of the closed file; a failed search must overwrite it with
  // -1.
  EXPECT_EQ(-1, h);
  EXPECT_FALSE(t.exists("work/none.txt"));
}

TEST_F(supportFindFile, CreateWithHandleCreatesInTheFirstDirectory) {
  EnvVar env("CV_RSRCPATH", dir("r1").c_str());
  int16_t h = -1;
  // When creating, the first directory is the first list entry and not the current directory.
  EXPECT_EQ(0, find("new.txt", "CV_RSRCPATH", FIND_CREATE, &h));
  ASSERT_GE(h, 0);
  EXPECT_EQ(dir("r1") + "new.txt", path);
  closeTextFile(h);
  EXPECT_TRUE(t.exists("r1/new.txt"));
}

TEST_F(supportFindFile, CreateTestWithoutHandleLeavesNothingAndKeepsExistingFiles) {
  EnvVar env("CV_RSRCPATH", dir("r1").c_str());
  // Without a handle this only tests whether the file could be created. A new file must not stay
  // behind, and an existing one must keep its content.
  EXPECT_EQ(0, find("probe.txt", "CV_RSRCPATH", FIND_CREATE));
  EXPECT_FALSE(t.exists("r1/probe.txt"));
  writeFile(t.sub("r1/keep.txt"), "precious");
  EXPECT_EQ(0, find("keep.txt", "CV_RSRCPATH", FIND_CREATE));
  EXPECT_EQ("precious", readFile(t.sub("r1/keep.txt")));
}

TEST_F(supportFindFile, CreatePathOnlyCreatesNothing) {
  EnvVar env("CV_RSRCPATH", dir("r1").c_str());
  // Starts at 7 so that the -1 afterwards shows the handle was reset, although no file is opened.
  int16_t h = 7;
  EXPECT_EQ(0, find("p.txt", "CV_RSRCPATH", FIND_CREATE | FIND_CREATE_PATH_ONLY, &h));
  EXPECT_EQ(-1, h);
  EXPECT_EQ(dir("r1") + "p.txt", path);
  EXPECT_FALSE(t.exists("r1/p.txt"));
}

TEST_F(supportFindFile, OverlongInputsAreRefused) {
  // 128 bytes is one more than the longest accepted name. The path is emptied as well, so no
  // candidate is reported.
  const std::string longName(128, 'n');
  EXPECT_EQ(SUPPORT_FAILED, find(longName.c_str(), nullptr));
  EXPECT_STREQ("", path);
  // A name part too long for its buffer is refused, not filled from a list entry.
  const std::string longPart = std::string(64, 'n') + ".x";
  // The entry below ends in r1 as a name part. If the overlong name were treated as absent, that
  // part would take its place and this file would be found by mistake.
  writeFile(t.sub("r1/r1"), "");
  EnvVar env("CV_RSRCPATH", (root + S + "r1" + S + "r1").c_str());
  EXPECT_EQ(SUPPORT_FAILED, find(longPart.c_str(), "CV_RSRCPATH"));
  // A variable list that is too long is refused at both entry points, not cut short.
  const std::string longList(256, 'v');
  EXPECT_EQ(SUPPORT_FAILED, find("f.x", longList.c_str()));
  EXPECT_EQ(SUPPORT_FAILED, findFileAlongVariables(nullptr, path, "f.x", longList.c_str(), nullptr, "", "", 0));
}

TEST_F(supportFindFile, OverlongListEntryIsSkipped) {
  writeFile(t.sub("r2/f.x"), "");
  // The first entry is longer than a path can be. It is passed over, and the search goes on to r2.
  const std::string list = std::string(200, 'e') + S + ";" + dir("r2");
  EXPECT_EQ(0, findFileAlongList(nullptr, path, "f.x", list.c_str(), nullptr, "", "", 0));
  EXPECT_EQ(dir("r2") + "f.x", path);
}

TEST_F(supportFindFile, PathOutMayBeTheBufferOfTheNameOrTheList) {
  writeFile(t.sub("r2/f.x"), "");
  std::strcpy(path, "f.x");
  const std::string list = dir("r2");
  // Path and name share one buffer, so the name has to be copied before the output is cleared or
  // written. The second call asks the same for the list.
  EXPECT_EQ(0, findFileAlongList(nullptr, path, path, list.c_str(), nullptr, "", "", 0));
  EXPECT_EQ(dir("r2") + "f.x", path);
  std::strcpy(path, list.c_str());
  EXPECT_EQ(0, findFileAlongList(nullptr, path, "f.x", path, nullptr, "", "", 0));
  EXPECT_EQ(dir("r2") + "f.x", path);
}

TEST_F(supportFindFile, DefaultSpecificationFillsMissingParts) {
  writeFile(t.sub("r1/base.def"), "");
  const std::string def = dir("r1") + "x.def";
  // The default supplies the directory and the extension; its own name x is not used because
  // "base" is given.
  EXPECT_EQ(0, findFile(nullptr, path, "base", "", def.c_str(), 0));
  EXPECT_EQ(dir("r1") + "base.def", path);
}

TEST_F(supportFindFile, ListSeparatorInTheCurrentDirectoryNamesNoOtherDirectory) {
  // <t>/a;b is the current directory: read as a list it would name <t>/
  // and <t>/b/, so a file of the parent would be found instead.
  t.makeDir("a;b");
  t.makeDir("b");
  writeFile(t.sub("s.rsc"), "parent");
  writeFile(t.sub("b/s.rsc"), "b");
  // Nested inside the fixture's directory change; being local, it is undone first, which leads
  // back to work before the tree is removed.
  CurrentDir inside(t.sub("a;b"));
  // Copies exist in the parent and in b, so -1 shows that neither was visited.
  EXPECT_EQ(-1, find("s.rsc", nullptr));
  EXPECT_EQ(-1, find("s.rsc", nullptr, FIND_SWAP_CURRENT_DIR));
  writeFile(t.sub("a;b/s.rsc"), "here");
  EXPECT_EQ(0, find("s.rsc", nullptr));
  // The content is read because it tells which copy was found, whatever the path looks like.
  plat::Stream* s = plat::open(path, "rb");
  ASSERT_NE(nullptr, s) << path;
  char text[8] = {};
  plat::read(s, text, sizeof text - 1);
  plat::close(s);
  EXPECT_STREQ("here", text) << path;
}

TEST(supportFindFileSteps, AlongListNullListFails) {
  // Both outputs get their empty values even though no candidate is tried.
  char path[FN_PATH_SIZE] = "stale";
  int16_t h = 4;
  EXPECT_EQ(SUPPORT_FAILED, findFileAlongList(&h, path, "f", nullptr, nullptr, "", "", 0));
  EXPECT_STREQ("", path);
  EXPECT_EQ(-1, h);
}

TEST(supportFindFileSteps, CandidateIsAssembledFromPartsAndDefaults) {
  char path[FN_PATH_SIZE];
  const std::string defDir = S + "cur" + S;
  // With neither a name nor an extension there is nothing to try. The arguments run device,
  // directory, name, extension, then the default device and directory.
  EXPECT_EQ(SUPPORT_FAILED, tryFileCandidate(nullptr, path, "D", S.c_str(), "", "", "E", defDir.c_str(), 0));
  EXPECT_STREQ("", path);

  // The return value is left aside in the calls that follow: they check the path put together, not
  // whether such a file exists.
  tryFileCandidate(nullptr, path, "", "", "f", "x", "E", defDir.c_str(), 0);
  EXPECT_EQ("E:" + defDir + "f.x", path);
  // A given device replaces the default one, while a relative directory is appended to the default
  // directory: D: with /cur/ and sub/ gives D:/cur/sub/f.
  tryFileCandidate(nullptr, path, "D", ("sub" + S).c_str(), "f", "", "E", defDir.c_str(), 0);
  EXPECT_EQ("D:" + defDir + "sub" + S + "f", path);
  // A rooted directory replaces the default directory. With no name, the extension still gets its
  // dot.
  tryFileCandidate(nullptr, path, "", (S + "abs" + S).c_str(), "", "x", "", defDir.c_str(), 0);
  EXPECT_EQ(S + "abs" + S + ".x", path);
  // A network path takes no device.
  const std::string unc = S + S + "srv" + S;
  tryFileCandidate(nullptr, path, "D", unc.c_str(), "f", "x", "E", defDir.c_str(), 0);
  EXPECT_EQ(unc + "f.x", path);
  // Too long for a file name: not tried.
  const std::string longDir = S + std::string(120, 'd') + S;
  // 122 bytes of directory and 8 of "name.ext" make 130, above the limit of 127.
  EXPECT_EQ(SUPPORT_FAILED, tryFileCandidate(nullptr, path, "", longDir.c_str(), "name", "ext", "", "", 0));
  EXPECT_STREQ("", path);
}

TEST(supportFindFileSteps, TestFileWithoutFlagsTestsExistence) {
  TempDir t;
  writeFile(t.sub("e.txt"), "e");
  int16_t h = 3;
  EXPECT_EQ(0, testFile(nullptr, t.sub("e.txt").c_str(), 0));
  EXPECT_EQ(-1, testFile(nullptr, t.sub("missing.txt").c_str(), 0));
  // With a handle the file is really opened, so a failure gives the open's code 5; the plain
  // existence test gives -1.
  EXPECT_EQ(5, testFile(&h, t.sub("missing.txt").c_str(), 0));
  EXPECT_EQ(-1, h);
  EXPECT_EQ(0, testFile(&h, t.sub("e.txt").c_str(), 0));
  ASSERT_GE(h, 0);
  closeTextFile(h);
  EXPECT_EQ(-1, testFile(nullptr, "", 0));
  EXPECT_EQ(-1, testFile(nullptr, nullptr, 0));
}

TEST(supportFindFileSteps, NoFreeHandleIsReported) {
  TempDir t;
  writeFile(t.sub("e.txt"), "e");
  int16_t hs[TEXT_FILE_SLOTS];
  int opened = 0;
  for (int i = 0; i < TEXT_FILE_SLOTS; ++i)
    if (openTextFile(t.sub("e.txt").c_str(), 0, &hs[opened]) == 0) ++opened;
  // Needs all slots free at the start, so a handle left open by an earlier test would show up
  // here.
  ASSERT_EQ(TEXT_FILE_SLOTS, opened);
  int16_t h = 0;
  // The file exists, but no slot is left for it. The result is -1, unlike the 5 for a file that
  // cannot be opened.
  EXPECT_EQ(-1, testFile(&h, t.sub("e.txt").c_str(), 0));
  EXPECT_EQ(-1, h);
  for (int i = 0; i < opened; ++i) closeTextFile(hs[i]);
}

// ---- environment -----------------------------------------------------------

TEST(supportEnvironment, ValueIsCopiedBoundedAndTerminated) {
  EnvVar v("SUPTESTVAL", "abcdef");
  char buf[8];
  std::memset(buf, 'X', sizeof buf);
  // A size of 4 holds three characters and the terminator; the X behind them stays.
  EXPECT_EQ(0, getEnvironmentValue(buf, "SUPTESTVAL", 4));
  EXPECT_STREQ("abc", buf);
  EXPECT_EQ('X', buf[4]);
  EXPECT_EQ(0, getEnvironmentValue(buf, "SUPTESTVAL", 8));
  EXPECT_STREQ("abcdef", buf);
  // A null buffer just asks whether the variable is set.
  EXPECT_EQ(0, getEnvironmentValue(nullptr, "SUPTESTVAL", 0));
  EnvVar u("SUPTESTUNSET", nullptr);
  EXPECT_EQ(SUPPORT_FAILED, getEnvironmentValue(buf, "SUPTESTUNSET", 8));
  EXPECT_STREQ("", buf);
  EXPECT_EQ(nullptr, lookupEnvironment("SUPTESTUNSET"));
  EXPECT_STREQ("abcdef", lookupEnvironment("SUPTESTVAL"));
  EXPECT_EQ(nullptr, lookupEnvironment(nullptr));
  EXPECT_EQ(nullptr, lookupEnvironment(""));
}

// The hooks are plain function pointers without a context argument, so their call counts have to
// be globals.
int copyCalls = 0, lookupCalls = 0, releaseCalls = 0;
int32_t testCopy(char* buffer, const char*, int32_t size) {
  ++copyCalls;
  if (buffer && size > 1) std::strcpy(buffer, "H");
  // A value unlike the library's own results shows that the hook's return code is passed on
  // unchanged.
  return 77;
}
const char* testLookup(const char* name) {
  ++lookupCalls;
  return std::strcmp(name, "HOOKED") == 0 ? "hooked-value" : nullptr;
}
void testRelease(const char*) { ++releaseCalls; }

TEST(supportEnvironment, HooksReplaceTheProcessEnvironment) {
  copyCalls = lookupCalls = releaseCalls = 0;
  // A release hook alone is never called: the values are the environment's.
  setEnvironmentReleaseHook(testRelease);
  releaseEnvironmentValue("x");
  EXPECT_EQ(0, releaseCalls);

  setEnvironmentLookupHook(testLookup);
  EXPECT_STREQ("hooked-value", lookupEnvironment("HOOKED"));
  releaseEnvironmentValue("hooked-value");
  EXPECT_EQ(1, releaseCalls);
  char buf[16];
  // The value is fetched through the lookup hook, copied and then released, which brings the
  // release count to 2.
  EXPECT_EQ(0, getEnvironmentValue(buf, "HOOKED", sizeof buf));
  EXPECT_STREQ("hooked-value", buf);
  EXPECT_EQ(2, releaseCalls);

  setEnvironmentCopyHook(testCopy);
  // testLookup returns null for "ANY", so the 77 and the "H" can come only from the copy hook,
  // which takes precedence.
  EXPECT_EQ(77, getEnvironmentValue(buf, "ANY", sizeof buf));
  EXPECT_STREQ("H", buf);
  EXPECT_EQ(1, copyCalls);

  // null brings back the defaults
  setEnvironmentCopyHook(nullptr);
  setEnvironmentLookupHook(nullptr);
  setEnvironmentReleaseHook(nullptr);
  // With the real variable unset, a null result shows that the lookup hook is gone.
  EnvVar v("HOOKED", nullptr);
  EXPECT_EQ(nullptr, lookupEnvironment("HOOKED"));
  EXPECT_EQ(SUPPORT_FAILED, getEnvironmentValue(buf, "HOOKED", sizeof buf));
}

TEST(supportEnvironment, FindFileUsesTheLookupHook) {
  TempDir t;
  t.makeDir("hookdir");
  writeFile(t.sub("hookdir/h.x"), "");
  // Static, so that the lambda can use it without a capture; a lambda with captures would not
  // convert to a function pointer.
  static std::string dirValue;
  dirValue = t.sub("hookdir") + plat::kSep;
  setEnvironmentLookupHook([](const char* name) -> const char* {
    return std::strcmp(name, "SUPTESTHOOKPATH") == 0 ? dirValue.c_str() : nullptr;
  });
  char path[FN_PATH_SIZE];
  const int32_t r = findFile(nullptr, path, "h.x", "SUPTESTHOOKPATH", nullptr, 0);
  // Put back before the checks, so the hook is gone whatever they find.
  setEnvironmentLookupHook(nullptr);
  EXPECT_EQ(0, r);
  EXPECT_EQ(dirValue + "h.x", path);
}

// ---- drive free space ------------------------------------------------------

TEST(supportDriveFreeSpace, CurrentDriveAndRange) {
  uint32_t bytes = 1;
  // Drive 0 is the current drive.
  EXPECT_EQ(0, getDriveFreeSpace(&bytes, 0));
  EXPECT_GT(bytes, 0u);
  EXPECT_EQ(0, getDriveFreeSpace(nullptr, 0));
  bytes = 1;
  // 27 is one past the last drive letter, Z at 26. The output is set to 0, not left at its old
  // value.
  EXPECT_EQ(SUPPORT_FAILED, getDriveFreeSpace(&bytes, 27));
  EXPECT_EQ(0u, bytes);
  EXPECT_EQ(SUPPORT_FAILED, getDriveFreeSpace(&bytes, -1));
#ifdef _WIN32
  // Under Wine Z: is the host's root.
  EXPECT_EQ(0, getDriveFreeSpace(&bytes, 26));
#else
  // Without drive letters, drive number 3 is refused.
  EXPECT_EQ(SUPPORT_FAILED, getDriveFreeSpace(&bytes, 3));
#endif
}

}  // namespace
