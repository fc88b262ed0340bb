// End-to-end tests of rsctool: build, list and dump, their round trip, and
// the errors of a bad source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "rsc/rsc.h"
#include "rsc/strlist/strlist.h"
#include "tests/rsctool/harness.h"

using namespace rsctooltest;

namespace {

// Makes seven resources, the definition included. The raw string passes backslashes on untouched,
// so the escapes are rsctool's own: \x takes two digits there, and "\x00C" is a NUL followed by C.
// The file line needs the payload.bin that SetUp writes.
const char kSource[] = R"(# a sample of every block
title "Sample resources"
usercode 0x00C0FFEE

messages 1 alias "main"
  2001 "Table registered."
  2002 "Quote \" backslash \\ tab\t end"
  2003 ""
  2004 "caf\xE9 \x01"
end

strings 5
  1 2 "first"
  3 4 -
  5 6 ""
end

strings -7 alias "neg"   # negative id
  info 3
  "no words"
  9 "one word"
end

list 'my l' 0x10
  42 "listed under another type"
end

data rtCf -1 alias "config"
  hex 01 02 03 ff
  hex 0a0b0c0d
  text "AB\x00C"
  file "payload.bin"
end

data 0x01020304 3
  hex 00
end

definition rtCf
  int32
  group 0 1
  int16 nomerge
  item 3 1 0 14
end
)";

// Resource bytes of a file by (type, id, alias), loaded through the library.
using Contents = std::map<std::tuple<uint32_t, int32_t, std::string>, std::vector<uint8_t>>;

// Aliases are part of the key, so a round trip that loses or changes one makes the maps differ
// even where the bytes agree.
Contents contentsOf(const std::string& path) {
  Contents all;
  rm::rfHandle h = 0;
  // A file that does not open gives an empty map, and two of those would compare equal; the tests
  // therefore check the build status before they compare.
  if (rm::openFile(&h, path.c_str(), 0) != 0) return all;
  int32_t live = 0;
  // Asked in two steps: first the number of types, then the types themselves into an array of that
  // size, given in bytes. A count left at zero or below gives an empty array and no loop.
  rm::handleInfo(&live, sizeof live, h, rm::FQ_LIVE_TYPES, nullptr);
  std::vector<uint32_t> types(static_cast<size_t>(live > 0 ? live : 0));
  rm::handleInfo(types.data(), static_cast<uint32_t>(types.size() * 4), h, rm::FQ_ALL_TYPES, nullptr);
  for (uint32_t type : types) {
    int32_t count = 0;
    rm::resourceQuery(&count, h, type, rm::RQ_COUNT, nullptr);
    for (int32_t i = 0; i < count; ++i) {
      int32_t id = 0;
      char alias[256] = {0};
      rm::resourceQuery(&id, h, type, rm::RQ_ID_AT, &i);
      // The buffer is zeroed for each resource, so an alias from the previous one cannot linger.
      // It holds 255 characters and a NUL, enough for the 200-character alias tested below.
      rm::resourceQuery(alias, h, type, rm::RQ_ALIAS_AT, &i);
      // A resource with an alias is loaded through it, which also tests that the alias leads to
      // the data.
      void* data = alias[0] ? rm::loadByAlias(h, type, id, alias) : rm::load(h, type, id);
      // One that cannot be loaded is left out and shows up as a missing key in the comparison.
      if (data == nullptr) continue;
      int32_t size = 0;
      rm::resourceInfo(&size, sizeof size, data, rm::RI_DATA_SIZE);
      // The bytes are copied because the loaded block is freed straight after.
      all[{type, id, alias}] = std::vector<uint8_t>(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
      rm::free(data);
    }
  }
  rm::closeFile(h);
  rm::shutdownManager();
  return all;
}

// A last line counts the same with or without its line end, and text that ends in a newline gives
// no empty extra line.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// GoogleTest makes a new fixture object for each test, so dir_ is a fresh directory every time and
// no test sees the files of another.
class rsctoolE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    ASSERT_TRUE(writeFile(dir_.file("payload.bin"), std::string("\x10\x20\x30", 3)));
  }
  // Overwrites src.txt on each call, so error messages always name that file; the caller checks
  // the returned status.
  Outcome build(const std::string& source, const std::string& out = "out.rsc") {
    writeFile(dir_.file("src.txt"), source);
    return rsctool(dir_.path(), {"build", out, "src.txt"});
  }
  TempDir dir_;
};

TEST_F(rsctoolE2e, BuildMakesAFileTheLibraryReads) {
  Outcome r = build(kSource);
  ASSERT_EQ(0, r.status) << r.err;
  std::string path = dir_.file("out.rsc");
  rm::rfHandle h = 0;
  ASSERT_EQ(0, rm::openFile(&h, path.c_str(), 0));
  char text[256];
  ASSERT_EQ(0, rm::getMessage(text, h, 1, 2002));
  EXPECT_STREQ("Quote \" backslash \\ tab\t end", text);
  ASSERT_EQ(0, rm::getMessage(text, h, 1, 2003));
  EXPECT_STREQ("", text);
  rm::StringList* list = rm::strListLoad(h, 5);
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(3, list->count);
  EXPECT_STREQ("first", list->entries[0].string);
  // Entry 1 is the line "3 4 -", so its second info word is 4.
  EXPECT_EQ(4, list->entries[1].info[1]);
  rm::strListFree(list);
  int32_t id = 0;
  ASSERT_EQ(0, rm::idByAlias(&id, h, rm::TYPE_RTCONFIG, "config", rm::getCurrentOwner()));
  EXPECT_EQ(-1, id);
  void* data = rm::load(h, rm::TYPE_RTCONFIG, -1);
  ASSERT_NE(nullptr, data);
  int32_t size = 0;
  rm::resourceInfo(&size, sizeof size, data, rm::RI_DATA_SIZE);
  // The block's lines are joined in order with nothing between them: eight hex bytes, the four of
  // the text without a closing NUL, then the three of payload.bin, 15 in all.
  const uint8_t expected[] = {1, 2, 3, 0xff, 0x0a, 0x0b, 0x0c, 0x0d, 'A', 'B', 0, 'C', 0x10, 0x20, 0x30};
  ASSERT_EQ(static_cast<int32_t>(sizeof expected), size);
  EXPECT_EQ(0, std::memcmp(expected, data, sizeof expected));
  rm::free(data);
  // Room for the longest title a source may give, 63 characters, and its NUL.
  char title[64];
  ASSERT_EQ(0, rm::handleInfo(title, sizeof title, h, rm::FQ_TITLE, rm::getCurrentOwner()));
  EXPECT_STREQ("Sample resources", title);
  uint32_t userCode = 0;
  ASSERT_EQ(0, rm::handleInfo(&userCode, 4, h, rm::FQ_USER_CODE, rm::getCurrentOwner()));
  EXPECT_EQ(0x00C0FFEEu, userCode);
  rm::closeFile(h);
  rm::shutdownManager();
}

TEST_F(rsctoolE2e, ListNamesTypesIdsSizesAndAliases) {
  ASSERT_EQ(0, build(kSource).status);
  Outcome r = rsctool(dir_.path(), {"list", "out.rsc"});
  ASSERT_EQ(0, r.status) << r.err;
  std::vector<std::string> l = lines(r.out);
  // Compares whole lines, so a wrong size or a stray suffix fails where a substring search would
  // pass.
  auto has = [&](const std::string& line) { return std::find(l.begin(), l.end(), line) != l.end(); };
  EXPECT_TRUE(has("title \"Sample resources\"")) << r.out;
  EXPECT_TRUE(has("usercode 0x00C0FFEE")) << r.out;
  // Eight bytes of header, then 24 for "first" (info count, two info words, length, 6 text bytes
  // padded to 8), 16 for the entry without text and 20 for the empty text, whose NUL is padded to
  // 4: 68.
  EXPECT_TRUE(has("# resource strL 5 size 68")) << r.out;
  // Eight bytes of header, 20 for "no words" without info words and 24 for "one word" with one;
  // both texts take 9 bytes padded to 12.
  EXPECT_TRUE(has("# resource strL -7 size 52 alias \"neg\"")) << r.out;
  EXPECT_TRUE(has("# resource rtCf -1 size 15 alias \"config\"")) << r.out;
  EXPECT_TRUE(has("# resource 0x01020304 3 size 1")) << r.out;
  // The type code contains a space, and either the quoted or the hex spelling is accepted.
  EXPECT_TRUE(has("# resource 'my l' 16 size 48") || has("# resource 0x6D79206C 16 size 48")) << r.out;
  // A definition is stored under the code of the type it describes: 1920222054 is 0x72744366,
  // "rtCf". Its size is one count word and four items of four words, 4 + 4 * 16 = 68.
  EXPECT_TRUE(has("# resource dDef 1920222054 size 68")) << r.out;
}

TEST_F(rsctoolE2e, ListAndDumpKeepLongAliasesWhole) {
  const std::string alias(200, 'a');
  // The platform line matters: without it an alias of more than 16 characters is refused.
  ASSERT_EQ(0, build("platform native\ndata abcd 1 alias \"" + alias + "\"\n  hex 01\nend\n").status);
  Outcome r = rsctool(dir_.path(), {"list", "out.rsc"});
  ASSERT_EQ(0, r.status) << r.err;
  std::vector<std::string> l = lines(r.out);
  EXPECT_NE(std::find(l.begin(), l.end(), "# resource abcd 1 size 1 alias \"" + alias + "\""), l.end()) << r.out;
  Outcome all = rsctool(dir_.path(), {"dump", "out.rsc"});
  ASSERT_EQ(0, all.status) << all.err;
  writeFile(dir_.file("again.txt"), all.out);
  ASSERT_EQ(0, rsctool(dir_.path(), {"build", "again.rsc", "again.txt"}).status) << all.out;
  Contents a = contentsOf(dir_.file("out.rsc"));
  // Checked on its own first, because the comparison below would also hold if both files had lost
  // the alias in the same way.
  EXPECT_EQ(1u, a.count({rm::fourCC("abcd"), 1, alias}));
  EXPECT_EQ(a, contentsOf(dir_.file("again.rsc")));
}

TEST_F(rsctoolE2e, DumpPrintsListsAsTextAndOtherDataAsHex) {
  ASSERT_EQ(0, build(kSource).status);
  Outcome r = rsctool(dir_.path(), {"dump", "out.rsc", "str#", "1"});
  ASSERT_EQ(0, r.status) << r.err;
  // The byte E9 and the control byte 01 come back as \x escapes and the tab as \t, so the dump
  // stays printable and can be built again.
  EXPECT_EQ(
      "messages 1 alias \"main\"\n"
      "  2001 \"Table registered.\"\n"
      "  2002 \"Quote \\\" backslash \\\\ tab\\t end\"\n"
      "  2003 \"\"\n"
      "  2004 \"caf\\xE9 \\x01\"\n"
      "end\n",
      r.out);
  r = rsctool(dir_.path(), {"dump", "out.rsc", "strL", "5"});
  EXPECT_EQ("strings 5\n  1 2 \"first\"\n  3 4 -\n  5 6 \"\"\nend\n", r.out);
  r = rsctool(dir_.path(), {"dump", "out.rsc", "strL", "-7", "neg"});
  // "info 3" is the list's header word. The dump of list 5 has no such line because its source
  // gave none.
  EXPECT_EQ("strings -7 alias \"neg\"\n  info 3\n  \"no words\"\n  9 \"one word\"\nend\n", r.out);
  r = rsctool(dir_.path(), {"dump", "out.rsc", "rtCf", "-1"});
  // How the bytes were written is not stored: the hex, text and file lines of the source come back
  // as one run of hex.
  EXPECT_EQ("data rtCf -1 alias \"config\"\n  hex 01 02 03 ff 0a 0b 0c 0d 41 42 00 43 10 20 30\nend\n", r.out);
  r = rsctool(dir_.path(), {"dump", "out.rsc", "dDef", "rtCf"});
  // Shorthand lines come back as plain items: "int32" is 3 4 0 0, "group 0 1" is 5 0 0 1, and
  // nomerge puts the 1 in the last place of "int16 nomerge".
  EXPECT_EQ("definition rtCf\n  item 3 4 0 0\n  item 5 0 0 1\n  item 2 2 0 1\n  item 3 1 0 14\nend\n", r.out);
}

TEST_F(rsctoolE2e, WhatListAndDumpPrintBuildsTheSameResources) {
  ASSERT_EQ(0, build(kSource).status);
  Outcome list = rsctool(dir_.path(), {"list", "out.rsc"});
  ASSERT_EQ(0, list.status);
  // The list is a source of its own; each resource it names is dumped.
  std::string source = list.out;
  for (const std::string& l : lines(list.out)) {
    // These lines are comments to the builder, which is why the list output can stay in front of
    // the dumped blocks; its other lines carry the title and user code.
    if (l.rfind("# resource ", 0) != 0) continue;
    // "# resource " is 11 characters long. Splitting at blanks needs a type printed without one,
    // so the type of 'my l' must come in its hex form here.
    std::istringstream words(l.substr(11));
    std::string type, id, sizeWord, size, aliasWord, alias;
    words >> type >> id >> sizeWord >> size >> aliasWord;
    std::vector<std::string> args = {"dump", "out.rsc", type, id};
    if (aliasWord == "alias") {
      std::string rest;
      std::getline(words, rest);
      // Takes what lies between the first and the last quote, so an alias with spaces stays whole.
      // Escapes inside it are not undone.
      alias = rest.substr(rest.find('"') + 1);
      alias = alias.substr(0, alias.rfind('"'));
      args.push_back(alias);
    }
    Outcome d = rsctool(dir_.path(), args);
    ASSERT_EQ(0, d.status) << l << d.err;
    source += d.out;
  }
  writeFile(dir_.file("again.txt"), source);
  Outcome again = rsctool(dir_.path(), {"build", "again.rsc", "again.txt"});
  ASSERT_EQ(0, again.status) << again.err << source;
  Contents a = contentsOf(dir_.file("out.rsc"));
  Contents b = contentsOf(dir_.file("again.rsc"));
  // Seven is the number of blocks in kSource; without this check two maps that both lacked a
  // resource would still pass as equal.
  EXPECT_EQ(7u, a.size());
  EXPECT_EQ(a, b);
  // And the whole-file dump builds it a third time.
  Outcome all = rsctool(dir_.path(), {"dump", "again.rsc"});
  ASSERT_EQ(0, all.status);
  writeFile(dir_.file("third.txt"), all.out);
  ASSERT_EQ(0, rsctool(dir_.path(), {"build", "third.rsc", "third.txt"}).status);
  // The third file comes from the dump of the second, and is compared with the first so that a
  // loss at either stage shows.
  EXPECT_EQ(a, contentsOf(dir_.file("third.rsc")));
  Outcome header1 = rsctool(dir_.path(), {"list", "third.rsc"});
  EXPECT_EQ(lines(list.out).size(), lines(header1.out).size());
}

TEST_F(rsctoolE2e, UnusualListBytesFallBackToHexAndStillRoundTrip) {
  // A string list whose padding bytes are not zero is not plain text.
  ASSERT_EQ(0, build("data strL 1\n"
                     "  hex 01000000 01000000 01000000 05000000 02000000 61 00 ff ff\n"
                     "end\n")
                   .status);
  Outcome r = rsctool(dir_.path(), {"dump", "out.rsc", "strL", "1"});
  ASSERT_EQ(0, r.status);
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(0u, r.out.rfind("data strL 1\n", 0)) << r.out;
  writeFile(dir_.file("again.txt"), r.out);
  ASSERT_EQ(0, rsctool(dir_.path(), {"build", "again.rsc", "again.txt"}).status);
  EXPECT_EQ(contentsOf(dir_.file("out.rsc")), contentsOf(dir_.file("again.rsc")));
}

TEST_F(rsctoolE2e, MessageListsBuildWouldRefuseAreDumpedAsBytes) {
  // Numbers out of order, and a record over 2048 bytes: both are stored
  // lists that a messages block cannot give back.
  std::string outOfOrder =
      "data str# 1\n  hex 01000000 02000000"
      " 01000000 05000000 02000000 61000000"
      " 01000000 04000000 02000000 62000000\nend\n";
  // The length word 01080000 is 0x0801 = 2049: 2048 letters and the NUL. Three more zero bytes pad
  // the text to 2052, and with the three words before it the record takes 2064 bytes, over the
  // limit of 2048.
  std::string big = "data str# 2\n  hex 01000000 01000000 01000000 07000000 01080000\n  text \"" +
                    std::string(2048, 'x') + "\\x00\"\n  hex 000000\nend\n";
  ASSERT_EQ(0, build(outOfOrder + big).status);
  for (const char* id : {"1", "2"}) {
    Outcome r = rsctool(dir_.path(), {"dump", "out.rsc", "str#", id});
    ASSERT_EQ(0, r.status);
    EXPECT_EQ(0u, r.out.rfind(std::string("data str# ") + id + "\n", 0)) << r.out;
  }
  Outcome all = rsctool(dir_.path(), {"dump", "out.rsc"});
  writeFile(dir_.file("again.txt"), all.out);
  ASSERT_EQ(0, rsctool(dir_.path(), {"build", "again.rsc", "again.txt"}).status);
  EXPECT_EQ(contentsOf(dir_.file("out.rsc")), contentsOf(dir_.file("again.rsc")));
}

TEST_F(rsctoolE2e, SourceErrorsNameTheLineAndMakeNoFile) {
  struct Case {
    std::string source;
    const char* expected;  // part of the message, after "src.txt:LINE: "
    int line;
  } cases[] = {
      {"title \"x\"\nfrobnicate 3\n", "unknown statement", 2},
      {"title \"open\n", "string not closed", 1},
      {"title \"a\\qb\"\n", "unknown escape", 1},
      {"title \"a\"\ntitle \"b\"\n", "title given twice", 2},
      {"title \"" + std::string(64, 't') + "\"\n", "longer than 63", 1},
      {"usercode twelve\n", "usercode needs", 1},
      {"platform amiga\n", "unknown platform", 1},
      {"data abcde 1\n hex 00\nend\n", "type code", 1},
      {"data abcd x1\n hex 00\nend\n", "resource id", 1},
      {"data abcd 99999999999\n hex 00\nend\n", "resource id", 1},
      {"data abcd 1 alias\n hex 00\nend\n", "alias", 1},
      {"data abcd 1 alias \"\"\n hex 00\nend\n", "at least one character", 1},
      {"data abcd 1\n hex 0\nend\n", "pairs", 2},
      {"data abcd 1\n hex zz\nend\n", "not hex", 2},
      {"data abcd 1\n file \"missing.bin\"\nend\n", "cannot read file", 2},
      {"data abcd 1\nend\n", "at least one byte", 1},
      {"data abcd 1\n hex 00\n", "not closed", 1},
      {"end\n", "without a block", 1},
      {"messages 1\n 5 \"b\"\n 4 \"a\"\nend\n", "must ascend", 1},
      {"messages 1\n \"no number\"\nend\n", "needs its number", 1},
      {"messages 1\n 1 \"" + std::string(2040, 'm') + "\"\nend\n", "at most 2048", 1},
      {"strings 1\n 1 2\nend\n", "quoted text or -", 2},
      {"strings 1\n x \"a\"\nend\n", "32-bit numbers", 2},
      {"strings 1\n 1 \"a\"\n info 2\nend\n", "info must come once", 3},
      {"strings 1\n 1 \"a\\x00b\"\nend\n", "NUL", 2},
      {"strings 2\n \"a\"\nend\nstrings 2\n \"b\"\nend\n", "given twice", 4},
      {"data abcd 1 alias \"seventeen chars!!\"\n hex 00\nend\n", "16 characters", 1},
      {"definition abcd\nend\n", "at least one item", 1},
      {"definition abcd\n int64\nend\n", "definition lines", 2},
      {"definition abcd\n group 2\nend\n", "group needs", 2},
      {"definition abcd\n int32 sideways\nend\n", "nomerge", 2},
      {"definition abcd\n item 1 2 3\nend\n", "four numbers", 2},
  };
  for (const Case& c : cases) {
    Outcome r = build(c.source);
    EXPECT_EQ(1, r.status) << c.source;
    std::string prefix = "src.txt:" + std::to_string(c.line) + ": ";
    EXPECT_NE(std::string::npos, r.err.find(prefix)) << c.source << "\n" << r.err;
    EXPECT_NE(std::string::npos, r.err.find(c.expected)) << c.source << "\n" << r.err;
    // The cases share one directory, so a file made by one of them would fail this check in the
    // later ones too.
    EXPECT_TRUE(readFile(dir_.file("out.rsc")).empty()) << c.source;
  }
}

TEST_F(rsctoolE2e, EveryErrorOfASourceIsReported) {
  Outcome r = build("frob\ndata abcd 1\n hex 0\nend\nend\n");
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.err.find("src.txt:1: ")) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("src.txt:3: ")) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("src.txt:5: ")) << r.err;
}

TEST_F(rsctoolE2e, ARefusedResourceLeavesTheOldFileAsItWas) {
  ASSERT_EQ(0, build("data abcd 1\n hex 01\nend\n").status);
  std::string before = readFile(dir_.file("out.rsc"));
  ASSERT_FALSE(before.empty());
  // The second alias "same" of type abcd is refused by the manager.
  Outcome r = build(
      "data abcd 1 alias \"same\"\n hex 01\nend\n"
      "data abcd 2 alias \"same\"\n hex 02\nend\n");
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.err.find("src.txt:4: cannot add abcd 2")) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("-909")) << r.err;
  EXPECT_EQ(before, readFile(dir_.file("out.rsc")));
  // The working file beside the output must be gone as well, not just the old file kept.
  EXPECT_TRUE(readFile(dir_.file("out.rsc.rsctool-tmp")).empty());
}

TEST_F(rsctoolE2e, CommandErrors) {
  ASSERT_EQ(0, build(kSource).status);
  // Exit status 1 means that a well-formed command failed in its work, and 2 that the command line
  // itself was wrong: a type of seven letters, an unknown command or an extra argument.
  Outcome r = rsctool(dir_.path(), {"dump", "out.rsc", "str#", "9"});
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.err.find("cannot load str# 9")) << r.err;
  r = rsctool(dir_.path(), {"dump", "out.rsc", "toolong", "1"});
  EXPECT_EQ(2, r.status);
  // Longer than the 340 bytes that other tests expect of a built file, so the content has to give
  // it away and not a short read.
  writeFile(dir_.file("plain.txt"), std::string(400, 'x'));
  r = rsctool(dir_.path(), {"list", "plain.txt"});
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.err.find("-901")) << r.err;
  r = rsctool(dir_.path(), {"list", "nothere.rsc"});
  EXPECT_EQ(1, r.status);
  r = rsctool(dir_.path(), {"frob"});
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos, r.err.find("usage")) << r.err;
  r = rsctool(dir_.path(), {"build", "x.rsc", "nosource.txt"});
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.err.find("cannot read nosource.txt")) << r.err;
  r = rsctool(dir_.path(), {"--version", "x"});
  EXPECT_EQ(2, r.status);
}

TEST_F(rsctoolE2e, VersionOnStandardOutput) {
  const Outcome r = rsctool(dir_.path(), {"--version"});
  EXPECT_EQ(0, r.status);
  // TCL_TEST_VERSION has to be a string literal, since it is joined to its neighbours when
  // compiled.
  EXPECT_EQ("rsctool (tabcatlg) " TCL_TEST_VERSION "\n", r.out);
  EXPECT_EQ("", r.err);
}

// Reads four bytes, low byte first. The uint8_t casts keep a byte of 0x80 or more from being
// sign-extended over the higher bytes. The caller makes sure that at + 3 is inside the string.
uint32_t word(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
         uint32_t(uint8_t(b[at + 3])) << 24;
}
// The inverse of word(): the low byte goes first, and the string keeps its length.
void setWord(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}

TEST_F(rsctoolE2e, DamagedFilesAreReportedNotFollowed) {
  ASSERT_EQ(0, build("data abcd 1\n  hex 0102\nend\ndata abcd 2\n  hex 03\nend\n").status);
  std::string good = readFile(dir_.file("out.rsc"));
  // The first resource's data offset points far past the end of the file.
  std::string bad = good;
  // Follows the file's own links: the word at 76 leads to the type table, and the word 12 bytes
  // into that leads to the resource table of the first type. The data offset of the first resource
  // is 8 bytes into it.
  uint32_t types = word(bad, 76);
  uint32_t table = word(bad, types + 12);
  setWord(bad, table + 8, 0x7FFFFF00);
  writeFile(dir_.file("bad.rsc"), bad);
  Outcome r = rsctool(dir_.path(), {"list", "bad.rsc"});
  // One unreadable entry makes the command fail, yet the list goes on and still shows resource 2.
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.out.find("# resource abcd 1 unreadable")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("# resource abcd 2 size 1")) << r.out;
  r = rsctool(dir_.path(), {"dump", "bad.rsc", "abcd", "1"});
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.err.find("cannot load abcd 1")) << r.err;
  // A type table that claims more types than the file holds.
  bad = good;
  // The word at 80 is the number of types. The file is now refused on opening with -901, as the
  // plain text file is in CommandErrors, before anything is dumped.
  setWord(bad, 80, 0x10000000);
  writeFile(dir_.file("bad.rsc"), bad);
  r = rsctool(dir_.path(), {"dump", "bad.rsc"});
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.err.find("-901")) << r.err;
  // Cut short inside the directory.
  writeFile(dir_.file("bad.rsc"), good.substr(0, table + 10));
  r = rsctool(dir_.path(), {"list", "bad.rsc"});
  EXPECT_EQ(1, r.status);
}

TEST_F(rsctoolE2e, SourcesWithWindowsLineEndsBuildTheSame) {
  std::string lf = kSource, crlf;
  for (char c : lf) {
    // Puts a carriage return before each newline, so it also follows comments, closing quotes and
    // the end lines.
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  ASSERT_EQ(0, build(lf).status);
  Contents a = contentsOf(dir_.file("out.rsc"));
  Outcome r = build(crlf, "crlf.rsc");
  ASSERT_EQ(0, r.status) << r.err;
  // Compares the resources, not the raw files.
  EXPECT_EQ(a, contentsOf(dir_.file("crlf.rsc")));
}

TEST_F(rsctoolE2e, DefaultTitleAndEmptyLists) {
  ASSERT_EQ(0, build("strings 1\nend\nstrings 2\n info 4\nend\n").status);
  Outcome r = rsctool(dir_.path(), {"dump", "out.rsc"});
  ASSERT_EQ(0, r.status);
  // The source has no title line, so this is the title the build supplies.
  EXPECT_NE(std::string::npos, r.out.find("title \"Corvanthelix Resource File - Version 5.0\""));
  EXPECT_NE(std::string::npos, r.out.find("strings 1\nend\n")) << r.out;
  // The header word of a list is kept even when the list has no entries.
  EXPECT_NE(std::string::npos, r.out.find("strings 2\n  info 4\nend\n")) << r.out;
  std::string file = readFile(dir_.file("out.rsc"));
  ASSERT_GE(file.size(), 340u);
  // The default title has 40 characters, offsets 0 to 39, so the 1A is the byte right after it.
  EXPECT_EQ(0x1A, static_cast<uint8_t>(file[40]));
}

}  // namespace
