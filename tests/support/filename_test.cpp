// Taking file names apart and putting them together.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/support.h"
#include "support_test_util.h"

using supporttest::N;

namespace {

// Checks that file names are split into device, directory, name and extension and joined again,
// and covers the string joining and separator helpers. Most cases sit in tables written with one
// separator style; N is applied to inputs and expectations alike, so the rows hold on each system.
// Output buffers are filled with a marker before a call, which tells a part written as empty from
// a part left alone. The limit tests then move single bytes across the allowed lengths.
constexpr const char* kUntouched = "#";  // what the outputs hold before the call

// Test names from the case labels: stable from run to run, readable in reports.
std::string labelName(const char* label, size_t index) {
  std::string out;
  bool upper = true;
  for (const char* p = label; *p; ++p) {
    const char c = *p;
    // Google Test accepts only letters, digits and underscores in these names, so other characters
    // are dropped and start a new capital: "device only" at index 1 becomes DeviceOnly_1.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      out += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
      upper = false;
    } else {
      upper = true;
    }
  }
  // Names within a suite must be unique; the index keeps them so even if two labels reduce to the
  // same letters.
  return out + "_" + std::to_string(index);
}

// One row of the splitting table. The difference between an empty string and kUntouched matters:
// "C:" writes an empty name but leaves the directory as it was. The input is a std::string because
// one row is built at run time.
struct ParseCase {
  const char* label;
  std::string input;   // written with '\' as the native separator
  const char* device;  // expected outputs; kUntouched = not written
  const char* directory;
  const char* name;
  const char* extension;
};

// Output buffers for one call. parseFileName is told no sizes, so the arrays must have the FN_
// sizes it works with.
struct Parts {
  char device[FN_DEVICE_SIZE];
  char directory[FN_DIR_SIZE];
  char name[FN_NAME_SIZE];
  char extension[FN_EXT_SIZE];
  Parts() {
    std::strcpy(device, kUntouched);
    std::strcpy(directory, kUntouched);
    std::strcpy(name, kUntouched);
    std::strcpy(extension, kUntouched);
  }
};

Parts parse(const std::string& s) {
  Parts p;
  parseFileName(s.c_str(), p.device, p.directory, p.name, p.extension);
  return p;
}

std::string rep(char c, size_t n) { return std::string(n, c); }

class supportParseFileNameTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(supportParseFileNameTest, SplitsIntoParts) {
  const ParseCase& c = GetParam();
  const Parts p = parse(N(c.input));
  EXPECT_EQ(N(c.device), p.device) << c.label;
  EXPECT_EQ(N(c.directory), p.directory) << c.label;
  EXPECT_EQ(N(c.name), p.name) << c.label;
  EXPECT_EQ(N(c.extension), p.extension) << c.label;
}

// The rows show which outputs are written. The device is written in each row, empty if there is
// none; directory and extension are left alone when absent; the name is left alone when the input
// ends in a directory. In the last row the 300 bytes behind the semicolon do not count against the
// length limit.
INSTANTIATE_TEST_SUITE_P(
    support, supportParseFileNameTest,
    ::testing::Values(
        ParseCase{"full name with version", "C:\\dir\\sub\\file.ext;3", "C", "\\dir\\sub\\", "file", "ext"},
        ParseCase{"device only", "C:", "C", kUntouched, "", kUntouched},
        ParseCase{"directory with the other separator", "dir/", "", "dir/", kUntouched, kUntouched},
        ParseCase{"directory with native separator", "\\a\\b\\", "", "\\a\\b\\", kUntouched, kUntouched},
        ParseCase{"dot inside the directory", "a.b\\c", "", "a.b\\", "c", kUntouched},
        ParseCase{"extension only", ".profile", "", kUntouched, "", "profile"},
        ParseCase{"native separator wins over a later other one", "a\\b/c.d", "", "a\\", "b/c", "d"},
        ParseCase{"only the other separator", "a/b.c", "", "a/", "b", "c"},
        ParseCase{"bracketed directory is never handed out", "[a.b]c.d", "", kUntouched, "c", "d"},
        ParseCase{"bare name", "file", "", kUntouched, "file", kUntouched},
        ParseCase{"word device", "RES:file.rsc", "RES", kUntouched, "file", "rsc"},
        ParseCase{"network path keeps both separators", "\\\\srv\\share\\f.x", "", "\\\\srv\\share\\", "f", "x"},
        ParseCase{"last dot begins the extension", "a.b.c", "", kUntouched, "a.b", "c"},
        ParseCase{"semicolon ends the name", "f.x;" + rep('z', 300), "", kUntouched, "f", "x"}),
    [](const ::testing::TestParamInfo<ParseCase>& i) { return labelName(i.param.label, i.index); });

// 127 bytes: a directory of 72, a name of 50, a dot and an extension of 4.
const std::string k127 = "\\" + rep('d', 70) + "\\" + rep('n', 50) + ".eeee";

TEST(supportParseFileNameLimits, NameOf127BytesIsParsed) {
  // The next test appends one byte to this string to get 128, so its exact length has to hold
  // first.
  ASSERT_EQ(127u, k127.size());
  const Parts p = parse(N(k127));
  EXPECT_STREQ("", p.device);
  std::string dir(1, '\\');
  dir.append(70, 'd').push_back('\\');
  EXPECT_EQ(N(dir), p.directory);
  EXPECT_EQ(rep('n', 50), p.name);
  EXPECT_STREQ("eeee", p.extension);
}

TEST(supportParseFileNameLimits, LongerNamesAndPartsAreRefusedWithoutTouchingOutputs) {
  // The last three names total 36, 66 and 34 bytes, well within the whole limit, so each is
  // refused for one part alone.
  const std::string tooLong[] = {
      k127 + "e",             // 128 bytes
      rep('x', 300),          // far beyond
      rep('D', 32) + ":f.x",  // device of 32 bytes
      rep('n', 64) + ".x",    // name of 64 bytes
      "f." + rep('e', 32),    // extension of 32 bytes
  };
  for (const std::string& s : tooLong) {
    const Parts p = parse(N(s));
    // The parts that would fit are not written either, so all lengths have to be checked before
    // the first output is stored.
    EXPECT_STREQ(kUntouched, p.device) << s;
    EXPECT_STREQ(kUntouched, p.directory) << s;
    EXPECT_STREQ(kUntouched, p.name) << s;
    EXPECT_STREQ(kUntouched, p.extension) << s;
  }
}

TEST(supportParseFileNameLimits, PartsAtTheirLimitsAreParsed) {
  // 31 + 1 + 63 + 1 + 31 = 127, which puts the three parts and the whole name at their limits
  // together.
  Parts p = parse(rep('D', 31) + ":" + rep('n', 63) + "." + rep('e', 31));
  EXPECT_EQ(rep('D', 31), p.device);
  EXPECT_EQ(rep('n', 63), p.name);
  EXPECT_EQ(rep('e', 31), p.extension);
}

// The outputs are not emptied for a null or empty name, so a caller that reads them afterwards
// must have set them beforehand.
TEST(supportParseFileName, NullOrEmptyNameTouchesNothing) {
  Parts p;
  parseFileName(nullptr, p.device, p.directory, p.name, p.extension);
  parseFileName("", p.device, p.directory, p.name, p.extension);
  EXPECT_STREQ(kUntouched, p.device);
  EXPECT_STREQ(kUntouched, p.directory);
  EXPECT_STREQ(kUntouched, p.name);
  EXPECT_STREQ(kUntouched, p.extension);
}

TEST(supportParseFileName, AllOutputsMayBeNull) {
  // A null output means the part is not wanted; the second call asks for the name alone.
  parseFileName(N("C:\\d\\f.x").c_str(), nullptr, nullptr, nullptr, nullptr);
  char name[FN_NAME_SIZE] = "";
  parseFileName(N("C:\\d\\f.x").c_str(), nullptr, nullptr, name, nullptr);
  EXPECT_STREQ("f", name);
}

#ifndef _WIN32
// A colon is an ordinary character in POSIX names, so it marks a device only if no separator
// stands before it.
TEST(supportParseFileName, ColonAfterASeparatorIsNoDeviceOnPosix) {
  const Parts p = parse("/tmp/a:b/file.x");
  EXPECT_STREQ("", p.device);
  EXPECT_STREQ("/tmp/a:b/", p.directory);
  EXPECT_STREQ("file", p.name);
  EXPECT_STREQ("x", p.extension);
}
#endif

TEST(supportParseFileName, DoubleByteTrailByteIsNoSeparator) {
  // "d" S lead S "x.e": single-byte text sees two separators; with
  // double-byte text lead+S is one character of the name.
  const std::string s = std::string("d") + plat::kSep + "\x95" + plat::kSep + "x.e";
  {
    const Parts p = parse(s);
    EXPECT_EQ(std::string("d") + plat::kSep + "\x95" + plat::kSep, p.directory);
    EXPECT_STREQ("x", p.name);
  }
  {
    // The separator is passed in so that 0x95 followed by it counts as one character; a slash,
    // 0x2F, lies below the normal Shift-JIS trail bytes, which start at 0x40.
    supporttest::ShiftJisConfig sjis(static_cast<unsigned char>(plat::kSep));
    selectStringFunctions(1);
    const Parts p = parse(s);
    // Switched back before the checks, because the selection is global and outlives this block.
    selectStringFunctions(0);
    EXPECT_EQ(std::string("d") + plat::kSep, p.directory);
    EXPECT_EQ(std::string("\x95") + plat::kSep + "x", p.name);
    EXPECT_STREQ("e", p.extension);
  }
}

// One row of the joining table. Null and the empty string both stand for an absent part, and the
// rows use both.
struct BuildCase {
  const char* label;
  const char* device;
  const char* directory;  // '\' native
  const char* name;
  const char* extension;
  const char* expected;  // '\' native
};

class supportBuildFileNameTest : public ::testing::TestWithParam<BuildCase> {};

TEST_P(supportBuildFileNameTest, Joins) {
  const BuildCase& c = GetParam();
  // The converted directory needs a named string so that its pointer stays valid during the call;
  // an absent one is still passed as null.
  const std::string dir = c.directory ? N(c.directory) : std::string();
  // The marker lets the all-null row show that the output really becomes empty.
  char out[FN_PATH_SIZE] = "#";
  buildFileName(out, c.device, c.directory ? dir.c_str() : nullptr, c.name, c.extension);
  EXPECT_EQ(N(c.expected), out) << c.label;
}

// A native separator at the end of the directory is taken off and one is set before the name, so
// the two never double up. The other separator is not taken off, which gives "dir/\n". The dot
// appears between a name and an extension; an extension alone stays "txt".
INSTANTIATE_TEST_SUITE_P(
    support, supportBuildFileNameTest,
    ::testing::Values(BuildCase{"directory with device, no device", nullptr, "C:\\work", "sqltable", nullptr,
                                "C:\\work\\sqltable"},
                      BuildCase{"root of a device", nullptr, "C:\\", "sqltable", nullptr, "C:\\sqltable"},
                      BuildCase{"device, root, name, extension", "C", "\\", "x", "y", "C:\\x.y"},
                      BuildCase{"extension only", nullptr, nullptr, nullptr, "txt", "txt"},
                      BuildCase{"directory only loses its separator", nullptr, "dir\\", nullptr, nullptr, "dir"},
                      BuildCase{"trailing separator dropped", "", "dir\\", "n", "e", "dir\\n.e"},
                      BuildCase{"trailing other separator stays", "", "dir/", "n", "", "dir/\\n"},
                      BuildCase{"name and extension", "", "", "name", "ext", "name.ext"},
                      BuildCase{"device and name", "D", nullptr, "n", nullptr, "D:n"},
                      BuildCase{"all null", nullptr, nullptr, nullptr, nullptr, ""}),
    [](const ::testing::TestParamInfo<BuildCase>& i) { return labelName(i.param.label, i.index); });

TEST(supportBuildFileNameLimits, ResultOf127BytesIsBuiltLongerIsRefused) {
  const std::string dir = rep('d', 60);
  char out[FN_PATH_SIZE];
  // 60 + 1 + 62 + 1 + 3 = 127
  buildFileName(out, nullptr, dir.c_str(), rep('n', 62).c_str(), "eee");
  EXPECT_EQ(127u, std::strlen(out));
  // one more byte: refused, out is emptied and nothing is written past it
  char guarded[FN_PATH_SIZE + 8];
  std::memset(guarded, 'G', sizeof guarded);
  // 60 + 1 + 63 + 1 + 3 = 128 bytes, which leaves no room for the terminator.
  buildFileName(guarded, nullptr, dir.c_str(), rep('n', 63).c_str(), "eee");
  EXPECT_STREQ("", guarded);
  for (size_t i = FN_PATH_SIZE; i < sizeof guarded; ++i) EXPECT_EQ('G', guarded[i]);
  // a directory longer than its buffer
  buildFileName(out, nullptr, rep('d', 200).c_str(), "n", nullptr);
  EXPECT_STREQ("", out);
}

TEST(supportBuildFileName, OutputMayBeOneOfTheInputs) {
  char buf[FN_PATH_SIZE];
  std::strcpy(buf, N("\\a\\b\\").c_str());
  // The directory lies in the output buffer, so the inputs have to be taken over before the output
  // is first written.
  buildFileName(buf, nullptr, buf, "c", "d");
  EXPECT_EQ(N("\\a\\b\\c.d"), buf);
}

TEST(supportBuildFileName, DoubleByteTrailSeparatorIsKept) {
  supporttest::ShiftJisConfig sjis(static_cast<unsigned char>(plat::kSep));
  const std::string dir = std::string("d") + plat::kSep + "\x95" + plat::kSep;
  char out[FN_PATH_SIZE];
  selectStringFunctions(0);
  // The configuration alone is not enough: with selection 0 the last byte is treated as a
  // separator, removed and set again. With selection 1 it belongs to the character before it and a
  // further separator is added.
  buildFileName(out, nullptr, dir.c_str(), "n", nullptr);
  EXPECT_EQ(std::string("d") + plat::kSep + "\x95" + plat::kSep + "n", out);
  selectStringFunctions(1);
  buildFileName(out, nullptr, dir.c_str(), "n", nullptr);
  selectStringFunctions(0);
  EXPECT_EQ(dir + plat::kSep + "n", out);
}

TEST(supportJoinStrings, SeparatorFollowsOnlyBeforeANonEmptyPiece) {
  char out[64];
  // A null pointer ends the list of pieces, and the cast gives it the same type as the others.
  // What follows it is ignored, as the call with "never" shows.
  EXPECT_EQ(out, joinStrings(out, ";", "a", "", "b", static_cast<const char*>(nullptr)));
  EXPECT_STREQ("a;b", out);
  // The separator goes before a non-empty piece that is not the first argument, even if nothing
  // has been written yet, hence the leading semicolon.
  joinStrings(out, ";", "", "b", static_cast<const char*>(nullptr));
  EXPECT_STREQ(";b", out);
  // A null separator stands for the semicolon.
  joinStrings(out, nullptr, "x", "y", "z", static_cast<const char*>(nullptr));
  EXPECT_STREQ("x;y;z", out);
  joinStrings(out, ", ", "x", "", static_cast<const char*>(nullptr));
  EXPECT_STREQ("x", out);
  joinStrings(out, ";", "a", static_cast<const char*>(nullptr), "never");
  EXPECT_STREQ("a", out);
  EXPECT_EQ(nullptr, joinStrings(nullptr, ";", "a", static_cast<const char*>(nullptr)));
}

TEST(supportJoinStrings, BoundedFormRefusesWhatDoesNotFit) {
  char out[6];
  // "ab;cd" takes five bytes and the terminator the sixth; one more letter makes the result null
  // and the buffer empty.
  EXPECT_EQ(out, joinStringsBounded(out, sizeof out, ";", "ab", "cd", static_cast<const char*>(nullptr)));
  EXPECT_STREQ("ab;cd", out);
  EXPECT_EQ(nullptr, joinStringsBounded(out, sizeof out, ";", "ab", "cde", static_cast<const char*>(nullptr)));
  EXPECT_STREQ("", out);
}

TEST(supportSeparators, ListAndDirectory) {
  const char semi = ';', colon = ':', native = plat::kSep, other = plat::kAltSep;
  EXPECT_EQ(1, isListSeparator(&semi));
  // The list separator is the semicolon on POSIX too, although PATH uses a colon there.
  EXPECT_EQ(0, isListSeparator(&colon));
  EXPECT_EQ(0, isListSeparator(nullptr));
  EXPECT_EQ(1, isDirectorySeparator(&native));
  EXPECT_EQ(1, isDirectorySeparator(&other));
  EXPECT_EQ(0, isDirectorySeparator(&colon));
  EXPECT_EQ(0, isDirectorySeparator(nullptr));
  char c = 'x';
  putListSeparator(&c);
  EXPECT_EQ(';', c);
  putDirectorySeparator(&c);
  EXPECT_EQ(plat::kSep, c);
  putListSeparator(nullptr);
  putDirectorySeparator(nullptr);
}

}  // namespace
