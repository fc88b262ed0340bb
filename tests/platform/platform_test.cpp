#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tempdir.h"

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
