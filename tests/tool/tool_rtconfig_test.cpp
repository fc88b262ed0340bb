// The run-time configuration at start-up: a corvanth.rsc made with rsctool,
// read by tabcatlg, where a Shift_JIS configuration makes the upper-casing of
// table names step over double-byte characters.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tool_harness.h"

using namespace tooltest;

namespace {

// Little-endian words of an 'rtCf' resource.
struct Words {
  std::vector<uint32_t> w;
  Words& add(std::initializer_list<uint32_t> v) {
    for (uint32_t x : v) w.push_back(x);
    return *this;
  }
  std::string hex() const {
    std::string s;
    char buf[16];
    for (uint32_t v : w) {
      std::snprintf(buf, sizeof buf, "%02x%02x%02x%02x ", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, v >> 24);
      s += buf;
    }
    return s;
  }
};

// Shift_JIS: lead bytes 81-9F and E0-FC, trail bytes 40-7E and 80-FC; ten
// empty character classes.
Words shiftJis() {
  Words x;
  x.add({0, 1, 0, 0, 0, 0, 1, 2});
  x.add({2, 0x81, 0x9F, 0xE0, 0xFC});
  x.add({2, 0x40, 0x7E, 0x80, 0xFC});
  for (int i = 0; i < 10; ++i) x.add({0, 0, 0});
  return x;
}

// Builds DIR/corvanth.rsc from the given resources with rsctool.
void makeConfigFile(const std::string& dir, const std::string& blocks) {
  const std::string source = joinPath(dir, "corvanth.src");
  ASSERT_TRUE(writeFile(source, "title \"run-time configuration\"\n" + blocks));
  RunResult r = run(rsctoolPath(), dir, {"build", joinPath(dir, "corvanth.rsc"), source});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
}

std::string block(int id, const std::string& alias, const Words& w) {
  std::string s = "data rtCf " + std::to_string(id);
  if (!alias.empty()) s += " alias \"" + alias + "\"";
  return s + "\n  hex " + w.hex() + "\nend\n";
}

// ---- the tool with a Shift_JIS configuration ---------------------------------------

TEST(toolDoubleByteNames, UpperCasingStepsOverDoubleByteCharacters) {
  TempDir config;
  makeConfigFile(config.path(), block(3, "japan", shiftJis()));
  // A name with two double-byte characters whose second bytes are '\' and
  // 'a', and single-byte letters around them.
  const std::string name =
      "\x83\x5c"
      "ab"
      "\x82\x61"
      "c";
  const struct {
    bool doubleByte;
    std::string stored;
  } cases[] = {{true,
                "\x83\x5c"
                "AB"
                "\x82\x61"
                "C"},
               {false,
                "\x83\x5c"
                "AB"
                "\x82"
                "AC"}};
  for (const auto& c : cases) {
    TempDir d;
    writePartsTable(d.file("parts.dbf"), d.file("parts.ndx"));
    writeFile(d.file("jobs.txt"), "-INIT\n-TA parts.dbf " + name + "\n-IA parts.ndx " + name + "\n");
    Env env = {{"CV", config.path().c_str()}, {"CV_RTCONFIG", c.doubleByte ? "japan" : "other"}};
    RunResult r = runTool(d.path(), {"-Sjobs.txt"}, env);
    ASSERT_EQ(r.status, 0) << r.out;
    auto tables = readTable(d.file("SQLTABLE.DBF"));
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].values["TABLE"], c.stored) << c.doubleByte;
    auto columns = readTable(d.file("SQLCOLMN.DBF"));
    ASSERT_EQ(columns.size(), 4u);  // PARTNO, DESCR, QTY, PRICE
    for (Row& col : columns) EXPECT_EQ(col.values["TABLE"], c.stored);
    auto indexes = readTable(d.file("SQLINDEX.DBF"));
    ASSERT_EQ(indexes.size(), 1u);
    EXPECT_EQ(indexes[0].values["TABLE"], c.stored);
    // The registration is found again under the same name.
    writeFile(d.file("again.txt"), "-TA parts.dbf " + name + "\n");
    RunResult again = runTool(d.path(), {"-Sagain.txt"}, env);
    EXPECT_EQ(again.status, statusOf(32768));
    EXPECT_EQ(again.out, errorReport(2013) + echo({"-TA", "parts.dbf", c.stored}));
  }
}

}  // namespace
