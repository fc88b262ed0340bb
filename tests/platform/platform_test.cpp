#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "tempdir.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

std::string join(const std::string& a, const std::string& b) { return a + plat::kSep + b; }

class PlatformDir : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }
  void subdir(const std::string& path) { ASSERT_EQ(plat::makeDirectory(path.c_str()), 0); }
  std::string file(const std::string& name) { return join(dir_, name); }
  void writeFile(const std::string& path, const std::string& bytes) {
    plat::Stream* s = plat::open(path.c_str(), "wb");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(plat::write(s, bytes.data(), bytes.size()), bytes.size());
    ASSERT_EQ(plat::close(s), 0);
  }
  std::string readFile(const std::string& path, const char* mode = "rb") {
    plat::Stream* s = plat::open(path.c_str(), mode);
    if (!s) return "<missing>";
    std::string out;
    char buf[7];  // small on purpose: text-mode pairs split across reads
    size_t n;
    while ((n = plat::read(s, buf, sizeof buf)) > 0) out.append(buf, n);
    plat::close(s);
    return out;
  }
  testcommon::TempDir tmp_;
  const std::string dir_ = tmp_.path();
};

TEST(PlatformStrings, CaseInsensitiveFormsAreAsciiOnly) {
  EXPECT_EQ(plat::stricmp("SqlTable", "SQLTABLE"), 0);
  EXPECT_LT(plat::stricmp("abc", "ABD"), 0);
  EXPECT_GT(plat::stricmp("abd", "ABC"), 0);
  EXPECT_LT(plat::stricmp("ab", "ABC"), 0);
  EXPECT_EQ(plat::strnicmp("CRTBxx", "crtbYY", 4), 0);
  EXPECT_NE(plat::strnicmp("CRTBxx", "crtbYY", 5), 0);
  // Bytes above 0x7F (double-byte lead bytes) are never folded.
  char s[] = "a\x81z\xE0Q";
  EXPECT_STREQ(plat::strupr(s), "A\x81Z\xE0Q");
  EXPECT_STREQ(plat::strlwr(s), "a\x81z\xE0q");
  EXPECT_EQ(plat::strupr(nullptr), nullptr);
}

TEST(PlatformProcess, ExitStatusKeepsFailureVisible) {
#ifdef _WIN32
  EXPECT_EQ(plat::exitStatus(32768), 32768);
  EXPECT_EQ(plat::exitStatus(-1), -1);
#else
  EXPECT_EQ(plat::exitStatus(32768), 1);
  EXPECT_EQ(plat::exitStatus(-1), 255);
#endif
  EXPECT_EQ(plat::exitStatus(0), 0);
  EXPECT_EQ(plat::exitStatus(2), 2);
  EXPECT_EQ(plat::exitStatus(3), 3);
}

TEST(PlatformProcess, ProgramPathIsTheRealExecutable) {
  std::string p = plat::programPath("platform_tests");
  ASSERT_FALSE(p.empty());
  EXPECT_TRUE(plat::exists(p.c_str()));
  EXPECT_NE(p.find("platform_tests"), std::string::npos);
}

TEST(PlatformProcess, EnvironmentSetAndUnset) {
  ASSERT_EQ(plat::setEnv("TCL_PLAT_TEST_VAR", "x;y"), 0);
  ASSERT_NE(plat::getEnv("TCL_PLAT_TEST_VAR"), nullptr);
  EXPECT_STREQ(plat::getEnv("TCL_PLAT_TEST_VAR"), "x;y");
  ASSERT_EQ(plat::setEnv("TCL_PLAT_TEST_VAR", nullptr), 0);
  EXPECT_EQ(plat::getEnv("TCL_PLAT_TEST_VAR"), nullptr);
}

TEST_F(PlatformDir, CurrentDirectoryAndFreeSpace) {
  std::string before = plat::currentDirectory();
  ASSERT_FALSE(before.empty());
  ASSERT_EQ(plat::changeDirectory(dir_.c_str()), 0);
  std::string now = plat::currentDirectory();
  EXPECT_TRUE(plat::isDirectory(now.c_str()));
  EXPECT_NE(now.back(), plat::kSep);
  EXPECT_GT(plat::driveFreeSpace(now.c_str()), 0);
  ASSERT_EQ(plat::changeDirectory(before.c_str()), 0);
  EXPECT_EQ(plat::currentDirectory(), before);
}

TEST_F(PlatformDir, TextModeReadsCrLfAsLf) {
  std::string p = file("script.txt");
  // CR LF pairs fall on every position of the 7-byte read buffer; a lone CR stays.
  std::string bytes = "-INIT\r\n-TA a.dbf T\r\nab\rc\r\nx\r\n\r\nlast";
  writeFile(p, bytes);
  EXPECT_EQ(readFile(p, "r"), "-INIT\n-TA a.dbf T\nab\rc\nx\n\nlast");
  EXPECT_EQ(readFile(p, "rb"), bytes);

  plat::Stream* s = plat::open(p.c_str(), "r");
  ASSERT_NE(s, nullptr);
  // A read fills its whole count; the pairs it folds do not shorten it.
  char seven[7];
  ASSERT_EQ(plat::read(s, seven, sizeof seven), sizeof seven);
  EXPECT_EQ(std::string(seven, 7), "-INIT\n-");
  ASSERT_EQ(plat::seek(s, 0, SEEK_SET), 0);
  char line[64];
  ASSERT_NE(plat::gets(line, sizeof line, s), nullptr);
  EXPECT_STREQ(line, "-INIT\n");
  // A buffer that ends exactly on the CR still yields LF.
  char tiny[11];
  ASSERT_NE(plat::gets(tiny, sizeof tiny, s), nullptr);
  EXPECT_STREQ(tiny, "-TA a.dbf ");
  ASSERT_NE(plat::gets(line, sizeof line, s), nullptr);
  EXPECT_STREQ(line, "T\n");
  plat::close(s);
}

TEST_F(PlatformDir, TextModeEndsAtCtrlZ) {
  // A script saved by a DOS editor ends with Ctrl-Z, which the Windows C
  // library reads as the end of the file.
  std::string p = file("dos.txt");
  writeFile(p, "-INIT\r\n-TD T\r\n\x1a\r\nnot read");
  EXPECT_EQ(readFile(p, "r"), "-INIT\n-TD T\n");
  plat::Stream* s = plat::open(p.c_str(), "r");
  ASSERT_NE(s, nullptr);
  char line[64];
  ASSERT_NE(plat::gets(line, sizeof line, s), nullptr);
  ASSERT_NE(plat::gets(line, sizeof line, s), nullptr);
  EXPECT_STREQ(line, "-TD T\n");
  EXPECT_EQ(plat::gets(line, sizeof line, s), nullptr);
  EXPECT_TRUE(plat::atEof(s));
  plat::close(s);
  EXPECT_EQ(readFile(p, "rb").size(), 25u);
}

TEST_F(PlatformDir, LengthChangeAndWriteFault) {
  std::string p = file("data.bin");
  writeFile(p, "0123456789");
  plat::Stream* s = plat::open(p.c_str(), "r+b");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(plat::length(s), 10);
  ASSERT_EQ(plat::changeLength(s, 4), 0);
  EXPECT_EQ(plat::length(s), 4);
  ASSERT_EQ(plat::seek(s, 0, SEEK_END), 0);
  EXPECT_EQ(plat::tell(s), 4);

  plat::injectWriteFault(1);
  EXPECT_EQ(plat::write(s, "ab", 2), 2u);  // the one write still allowed
  EXPECT_EQ(plat::write(s, "cd", 2), 0u);  // then every write fails
  EXPECT_EQ(plat::changeLength(s, 0), -1);
  plat::injectWriteFault(-1);
  EXPECT_EQ(plat::write(s, "ef", 2), 2u);
  ASSERT_EQ(plat::close(s), 0);
  EXPECT_EQ(readFile(p), "0123abef");
}

TEST_F(PlatformDir, ReadFromSeesBufferedWritesAndStopsAtTheEnd) {
  std::string p = file("random.bin");
  writeFile(p, "0123456789");
  plat::Stream* s = plat::open(p.c_str(), "r+b");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(plat::seek(s, 2, SEEK_SET), 0);
  ASSERT_EQ(plat::write(s, "ab", 2), 2u);  // may still be in the stream's buffer
  char b[8] = {};
  EXPECT_EQ(plat::readFrom(s, 1, b, 4), 4u);
  EXPECT_EQ(std::string(b, 4), "1ab4");
  EXPECT_EQ(plat::readFrom(s, 8, b, 8), 2u);  // short at the end of the file
  EXPECT_EQ(std::string(b, 2), "89");
  EXPECT_EQ(plat::readFrom(s, 10, b, 8), 0u);
  EXPECT_EQ(plat::readFrom(s, -1, b, 1), 0u);
  // Positioned reads and writes still work after it.
  ASSERT_EQ(plat::seek(s, 9, SEEK_SET), 0);
  ASSERT_EQ(plat::write(s, "Z", 1), 1u);
  ASSERT_EQ(plat::seek(s, 0, SEEK_SET), 0);
  EXPECT_EQ(plat::read(s, b, 3), 3u);
  EXPECT_EQ(std::string(b, 3), "01a");
  ASSERT_EQ(plat::close(s), 0);
  EXPECT_EQ(readFile(p), "01ab45678Z");
}

TEST_F(PlatformDir, FaultsOfReadsOpensAndTruncationsFailWhatTheyName) {
  const std::string a = file("a.txt"), b = file("b.txt");
  writeFile(a, "aaaa");
  writeFile(b, "bbbb");
  plat::Stream* sa = plat::open(a.c_str(), "rb");
  plat::Stream* sb = plat::open(b.c_str(), "rb");
  ASSERT_NE(sa, nullptr);
  ASSERT_NE(sb, nullptr);
  // Only reads of b count: the second one fails, and so does the stream.
  plat::injectFault(plat::Op::Read, 1, EIO, false, "B.TXT");
  char buf[2];
  EXPECT_EQ(plat::read(sa, buf, 2), 2u);
  EXPECT_EQ(plat::read(sb, buf, 2), 2u);
  EXPECT_EQ(plat::read(sa, buf, 2), 2u);
  EXPECT_FALSE(plat::hasError(sb));
  EXPECT_EQ(plat::read(sb, buf, 2), 0u);
  EXPECT_EQ(plat::lastError(), EIO);
  EXPECT_TRUE(plat::hasError(sb));
  EXPECT_FALSE(plat::hasError(sa));
  EXPECT_EQ(plat::readFrom(sb, 0, buf, 2), 2u);  // a one-off fault is spent
  plat::close(sa);
  plat::close(sb);

  plat::injectFault(plat::Op::Open, 0, EMFILE, false);
  EXPECT_EQ(plat::open(a.c_str(), "rb"), nullptr);
  EXPECT_EQ(plat::lastError(), EMFILE);
  plat::Stream* again = plat::open(a.c_str(), "rb");
  EXPECT_NE(again, nullptr);
  plat::close(again);

  // Emptying an existing file fails as itself and leaves it whole; a file
  // made exclusively has nothing to empty.
  plat::injectFault(plat::Op::Truncate, 0, EIO, true);
  EXPECT_EQ(plat::open(a.c_str(), "wb"), nullptr);
  EXPECT_EQ(plat::lastError(), EIO);
  plat::Stream* fresh = plat::open(file("fresh.bin").c_str(), "w+bx");
  EXPECT_NE(fresh, nullptr);
  plat::close(fresh);
  plat::clearFaults();
  EXPECT_EQ(readFile(a), "aaaa");
}

TEST_F(PlatformDir, StreamsTellWhatTheyAreOpenOn) {
  const std::string a = file("a.bin");
  writeFile(a, "x");
  plat::Stream* s1 = plat::open(a.c_str(), "rb");
  plat::Stream* s2 = plat::open(a.c_str(), "r+b");
  plat::Stream* other = plat::open(file("other.bin").c_str(), "w+b");
  ASSERT_NE(s1, nullptr);
  ASSERT_NE(s2, nullptr);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(plat::kindOf(s1), plat::StreamKind::Regular);
  EXPECT_TRUE(plat::sameFile(s1, s2));
  EXPECT_FALSE(plat::sameFile(s1, other));
  EXPECT_EQ(plat::streamPath(s1), plat::osPath(a.c_str()));
  EXPECT_EQ(plat::streamPath(plat::stdOut()), "");
#ifdef _WIN32
  const char* device = "NUL";
#else
  const char* device = "/dev/null";
#endif
  plat::Stream* null = plat::open(device, "w");
  ASSERT_NE(null, nullptr);
  EXPECT_EQ(plat::kindOf(null), plat::StreamKind::Device);
  EXPECT_FALSE(plat::sameFile(null, s1));
  for (plat::Stream* s : {s1, s2, other, null}) plat::close(s);
}

#ifndef _WIN32
TEST_F(PlatformDir, LinksAreRefusedWhereTheyAreNotFollowed) {
  const std::string target = file("target.bin"), link = file("link.bin"), dangling = file("DANGLING.BIN");
  writeFile(target, "target");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  ASSERT_EQ(::symlink(file("nothing.bin").c_str(), dangling.c_str()), 0);
  plat::OpenOptions o;
  o.noFollow = true;
  for (const std::string& name : {link, dangling, file("Link.BIN")}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(plat::open(name.c_str(), "r+b", o), nullptr);
    EXPECT_EQ(plat::lastError(), plat::kErrSymlink);
  }
  plat::Stream* followed = plat::open(link.c_str(), "rb");
  ASSERT_NE(followed, nullptr);
  plat::close(followed);
  plat::Stream* plain = plat::open(target.c_str(), "r+b", o);
  ASSERT_NE(plain, nullptr);
  plat::close(plain);
  EXPECT_EQ(plat::entryKind(link.c_str()), plat::EntryKind::Symlink);
  EXPECT_EQ(plat::entryKind(dangling.c_str()), plat::EntryKind::Symlink);
  EXPECT_EQ(plat::entryKind(target.c_str()), plat::EntryKind::Regular);
  EXPECT_EQ(plat::entryKind(dir_.c_str()), plat::EntryKind::Directory);
  EXPECT_EQ(plat::entryKind(file("Target.bin").c_str()), plat::EntryKind::None);  // exactly as given
  // A link to nothing names nothing, yet its name is taken, in any case.
  EXPECT_FALSE(plat::exists(dangling.c_str()));
  EXPECT_TRUE(plat::taken(dangling.c_str()));
  EXPECT_TRUE(plat::taken(file("dangling.bin").c_str()));
  EXPECT_FALSE(plat::taken(file("free.bin").c_str()));
  EXPECT_EQ(plat::open(file("dangling.bin").c_str(), "w+bx"), nullptr);
  EXPECT_EQ(plat::lastError(), EEXIST);
  EXPECT_FALSE(plat::exists(file("nothing.bin").c_str()));
  EXPECT_EQ(readFile(target), "target");
}

TEST_F(PlatformDir, ADirectoryThatCannotBeListedIsTheReasonANameIsNotFound) {
  subdir(file("Data"));
  writeFile(file("Data/Orders.dbf"), "rows");
  plat::forgetDirectories();
  plat::injectFault(plat::Op::OpenDirectory, 0, EIO, false);
  int lookup = 0;
  EXPECT_EQ(plat::osPath(file("data/orders.DBF").c_str(), nullptr, &lookup), file("data/orders.DBF"));
  EXPECT_EQ(lookup, EIO);
  plat::injectFault(plat::Op::OpenDirectory, 0, EIO, false);
  EXPECT_EQ(plat::open(file("data/orders.DBF").c_str(), "rb"), nullptr);
  EXPECT_EQ(plat::lastError(), EIO);
  // An exact name needs no listing; once the directory reads, the match works.
  plat::injectFault(plat::Op::OpenDirectory, 0, EIO, true);
  plat::Stream* exact = plat::open(file("Data/Orders.dbf").c_str(), "rb");
  EXPECT_NE(exact, nullptr);
  plat::close(exact);
  plat::clearFaults();
  EXPECT_EQ(readFile(file("data/orders.DBF")), "rows");
  // A name that is simply not there stays "no such file".
  EXPECT_EQ(plat::open(file("Data/none.dbf").c_str(), "rb"), nullptr);
  EXPECT_EQ(plat::lastError(), ENOENT);
}
#endif

TEST_F(PlatformDir, OnlyALockHeldElsewhereIsWaitedFor) {
  const std::string p = file("locked.bin");
  writeFile(p, "x");
  plat::Stream* holder = plat::open(p.c_str(), "r+b");
  plat::Stream* waiter = plat::open(p.c_str(), "r+b");
  ASSERT_NE(holder, nullptr);
  ASSERT_NE(waiter, nullptr);
  ASSERT_EQ(plat::lock(holder, true, 0), 0);
  EXPECT_EQ(plat::lock(waiter, true, 10), -1);
  EXPECT_EQ(plat::lastError(), EAGAIN);
  EXPECT_EQ(plat::errorText(EAGAIN), "locked by another process");
  // The standard streams take no lock: refused at once, as what it is.
  EXPECT_EQ(plat::lock(plat::stdOut(), true, 1000), -1);
  EXPECT_NE(plat::lastError(), EAGAIN);
  plat::unlock(holder);
  EXPECT_EQ(plat::lock(waiter, true, 0), 0);
  plat::close(holder);
  plat::close(waiter);
}

TEST_F(PlatformDir, SameFileComparesFilesNotNames) {
  writeFile(file("One.txt"), "1");
  writeFile(file("two.txt"), "2");
  EXPECT_TRUE(plat::sameFile(file("One.txt").c_str(), file("one.TXT").c_str()));
  EXPECT_FALSE(plat::sameFile(file("One.txt").c_str(), file("two.txt").c_str()));
  EXPECT_FALSE(plat::sameFile(file("One.txt").c_str(), file("three.txt").c_str()));
  EXPECT_FALSE(plat::sameFile(file("three.txt").c_str(), file("three.txt").c_str()));
  EXPECT_FALSE(plat::sameFile("", file("One.txt").c_str()));
}

TEST_F(PlatformDir, RenameReplacesAndRemoveDeletes) {
  std::string a = file("a.tmp"), b = file("b.dat");
  writeFile(a, "new");
  writeFile(b, "old");
  ASSERT_EQ(plat::rename(a.c_str(), b.c_str()), 0);
  EXPECT_FALSE(plat::exists(a.c_str()));
  EXPECT_EQ(readFile(b), "new");
  ASSERT_EQ(plat::remove(b.c_str()), 0);
  EXPECT_FALSE(plat::exists(b.c_str()));
  EXPECT_EQ(plat::remove(b.c_str()), -1);
  EXPECT_EQ(plat::open(b.c_str(), "rb"), nullptr);
  EXPECT_NE(plat::lastError(), 0);
}

TEST_F(PlatformDir, ExclusiveCreateNeverReplaces) {
  std::string p = file("SQLTABLE.DBF");
  plat::Stream* s = plat::open(p.c_str(), "w+bx");
  ASSERT_NE(s, nullptr);
  plat::write(s, "keep", 4);
  plat::close(s);
  EXPECT_EQ(plat::open(p.c_str(), "w+bx"), nullptr);
  // The same name in another case exists too.
  EXPECT_EQ(plat::open(join(dir_, "sqltable.dbf").c_str(), "w+bx"), nullptr);
  EXPECT_EQ(readFile(p), "keep");
}

TEST_F(PlatformDir, SharingDeniesOtherWriters) {
  std::string p = file("shared.rsc");
  writeFile(p, "x");
  plat::Stream* w = plat::open(p.c_str(), "r+b", plat::Share::DenyWrite);
  ASSERT_NE(w, nullptr);
  // A second writer is refused; a reader that denies nothing is let in.
  EXPECT_EQ(plat::open(p.c_str(), "r+b", plat::Share::DenyWrite), nullptr);
  EXPECT_EQ(plat::open(p.c_str(), "r+b", plat::Share::DenyNone), nullptr);
  plat::Stream* r = plat::open(p.c_str(), "rb", plat::Share::DenyNone);
  ASSERT_NE(r, nullptr);
  plat::close(r);
  plat::close(w);
  // Once the denying stream is gone, writing is allowed again.
  w = plat::open(p.c_str(), "r+b", plat::Share::DenyWrite);
  ASSERT_NE(w, nullptr);
  plat::close(w);
}

TEST_F(PlatformDir, WholeFileLockExcludesOtherStreams) {
  std::string p = file("table.dbf");
  writeFile(p, "data");
  plat::Stream* a = plat::open(p.c_str(), "r+b");
  plat::Stream* b = plat::open(p.c_str(), "r+b");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(plat::lock(a, true, 0), 0);
  EXPECT_EQ(plat::lock(b, true, 20), -1);
  EXPECT_EQ(plat::lock(b, false, 0), -1);
  // The lock region lies beyond the data: reading is not blocked.
  char buf[4];
  ASSERT_EQ(plat::seek(b, 0, SEEK_SET), 0);
  EXPECT_EQ(plat::read(b, buf, 4), 4u);
  ASSERT_EQ(plat::unlock(a), 0);
  EXPECT_EQ(plat::lock(b, true, 0), 0);
  plat::close(a);
  plat::close(b);
}

#ifndef _WIN32
// Names written on Windows (other case, backslashes) find the files.
TEST_F(PlatformDir, PathsMatchCaseInsensitivelyAndTranslateBackslashes) {
  std::string sub = join(dir_, "Data");
  subdir(sub);
  std::string deep = join(sub, "MixedCase");
  subdir(deep);
  std::string real = join(deep, "Orders.DBF");
  writeFile(real, "rows");

  struct Case {
    std::string name;
    bool found;
  };
  const Case cases[] = {
      {dir_ + "/data/mixedcase/orders.dbf", true},    {dir_ + "/DATA/MIXEDCASE/ORDERS.DBF", true},
      {dir_ + "\\Data\\MixedCase\\Orders.DBF", true}, {dir_ + "\\data\\MIXEDcase/orders.dbf", true},
      {dir_ + "/data/mixedcase/orders.ndx", false},   {dir_ + "/nodir/mixedcase/orders.dbf", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plat::exists(c.name.c_str()), c.found);
    if (c.found) {
      EXPECT_EQ(plat::osPath(c.name.c_str()), real);
      EXPECT_EQ(readFile(c.name), "rows");
    }
  }
  // A new file keeps the caller's case for its last component, while the
  // directories resolve to the existing ones.
  std::string created = dir_ + "/DATA/mixedcase/NEW.NDX";
  plat::Stream* s = plat::open(created.c_str(), "wb");
  ASSERT_NE(s, nullptr);
  plat::close(s);
  EXPECT_TRUE(plat::exists((deep + "/NEW.NDX").c_str()));
  // Opening for writing under another case reaches the existing file.
  writeFile(dir_ + "/data/mixedcase/ORDERS.dbf", "replaced");
  EXPECT_EQ(readFile(real), "replaced");
  EXPECT_FALSE(plat::exists((deep + "/ORDERS.dbf").c_str()) && plat::osPath((deep + "/ORDERS.dbf").c_str()) != real);
  plat::remove(real.c_str());
  plat::remove((deep + "/NEW.NDX").c_str());
}

// A name that matches several files in other cases only and none exactly
// is ambiguous: nothing is opened or made under it, exists() says no, and
// osPath names every file it matches; an exact match always wins.
TEST_F(PlatformDir, ANameMatchingSeveralFilesInOtherCasesIsAmbiguous) {
  // Made by their exact names: a plain open would reach the first under
  // the second name.
  plat::OpenOptions exact;
  exact.exactName = true;
  for (const auto& [name, bytes] : {std::pair{"Zero.Dbf", "one"}, std::pair{"zero.dbf", "two"}}) {
    plat::Stream* s = plat::open(file(name).c_str(), "w+bx", exact);
    ASSERT_NE(s, nullptr) << name;
    ASSERT_EQ(plat::write(s, bytes, 3), 3u);
    ASSERT_EQ(plat::close(s), 0);
  }
  std::vector<std::string> matches;
  plat::osPath(file("ZERO.DBF").c_str(), &matches);
  EXPECT_EQ(matches, (std::vector<std::string>{file("Zero.Dbf"), file("zero.dbf")}));
  EXPECT_FALSE(plat::exists(file("ZERO.DBF").c_str()));
  EXPECT_EQ(plat::open(file("ZERO.DBF").c_str(), "rb"), nullptr);
  EXPECT_EQ(plat::lastError(), plat::kErrAmbiguous);
  EXPECT_EQ(plat::open(file("ZERO.DBF").c_str(), "wb"), nullptr);
  EXPECT_EQ(plat::open(file("ZERO.DBF").c_str(), "w+bx"), nullptr);
  EXPECT_EQ(readFile(file("zero.dbf")), "two");
  EXPECT_EQ(readFile(file("Zero.Dbf")), "one");
  EXPECT_FALSE(plat::exists(file("ZERO.DBF").c_str()));
  plat::osPath(file("zero.dbf").c_str(), &matches);
  EXPECT_TRUE(matches.empty());
}

// A kept listing is dropped by this program's own changes, not only when
// the directory's times move: with the times not asked, a file just made,
// renamed or removed is found, or not, under another case at once.
TEST_F(PlatformDir, OwnChangesDropAKeptListing) {
  plat::trustDirectoryListings(true);
  struct Untrust {
    ~Untrust() { plat::trustDirectoryListings(false); }
  } untrust;
  EXPECT_FALSE(plat::exists(file("made.txt").c_str()));  // the listing is read and kept
  writeFile(file("MADE.TXT"), "x");
  EXPECT_TRUE(plat::exists(file("made.txt").c_str())) << "a create";
  ASSERT_EQ(plat::rename(file("MADE.TXT").c_str(), file("Moved.Txt").c_str()), 0);
  EXPECT_FALSE(plat::exists(file("made.txt").c_str())) << "a rename's old name";
  EXPECT_TRUE(plat::exists(file("moved.txt").c_str())) << "a rename's new name";
  ASSERT_EQ(plat::remove(file("Moved.Txt").c_str()), 0);
  EXPECT_FALSE(plat::exists(file("moved.txt").c_str())) << "a remove";
}
#endif

}  // namespace

TEST(PlatformMemory, LargeBlocksAreWholeAndSeparate) {
  // Two blocks at once, each written end to end: neither overlaps the other,
  // and on POSIX each is aligned to its size (what large pages need).
  uint8_t* a = static_cast<uint8_t*>(plat::allocateLarge());
  uint8_t* b = static_cast<uint8_t*>(plat::allocateLarge());
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  std::memset(a, 0xA5, plat::kLargeBlockBytes);
  std::memset(b, 0x5A, plat::kLargeBlockBytes);
  EXPECT_EQ(a[0], 0xA5);
  EXPECT_EQ(a[plat::kLargeBlockBytes - 1], 0xA5);
  EXPECT_EQ(b[0], 0x5A);
#ifndef _WIN32
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % plat::kLargeBlockBytes, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % plat::kLargeBlockBytes, 0u);
#endif
  plat::releaseLarge(a);
  plat::releaseLarge(b);
  plat::releaseLarge(nullptr);
}
