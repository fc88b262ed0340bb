// The data files of tests/data/producers, which GIS, statistics and office
// software and other xBase programs wrote: each is registered in a fresh
// dictionary, and what TA recorded is compared field by field with
// dbfread's view of its header; indexes that libxbase64 builds on them are
// registered too, `tabdict check` finds the dictionary sound, and TD takes
// the registration away again.  The two files no dBASE program reads are
// refused with their reason, the dictionary untouched.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "inprocess.h"
#include "tool_harness.h"

using namespace tooltest;

namespace {

const std::string kPython = "/usr/bin/python3";
const std::string kFolder = std::string(TCL_SOURCE_DIR) + "/tests/data/producers";
const std::string kOracle = std::string(TCL_SOURCE_DIR) + "/tests/xbase_interop/oracle.py";
constexpr int32_t kFailed = 32768;

// The files refused, with the start of their reason line.
const std::map<std::string, std::string> kRefused = {
    {"level7.dbf", "a dBASE level 7 table (version byte 0x04, 48-byte field descriptors)"},
    {"onebyte.dbf", "file shorter than the header"},
};

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::vector<std::string> dataFiles() {
  std::vector<std::string> out;
  for (const std::string& f : listDirectory(kFolder))
    if (endsWith(f, ".dbf")) out.push_back(f);
  return out;
}

// The file and its memo file, if it has one, copied into the directory.
void copyIn(const std::string& dbf, const TempDir& d) {
  const std::string stem = dbf.substr(0, dbf.size() - 4);
  for (const std::string& f : listDirectory(kFolder))
    if (f.compare(0, stem.size() + 1, stem + ".") == 0) {
      ASSERT_TRUE(writeFile(d.file(f), readFile(joinPath(kFolder, f))));
    }
}

// COLUMN|TYPE|WIDTH|DECIMALS|POSITION of the dictionary's column rows, and
// COLCOUNT last, in the oracle's form.
std::string recorded(const TempDir& d) {
  auto trim = [](std::string s) {
    while (!s.empty() && s.front() == ' ') s.erase(0, 1);
    return s;
  };
  std::string out;
  for (Row& r : readTable(d.file("SQLCOLMN.DBF")))
    out += r.values["COLUMN"] + "|" + r.values["TYPE"] + "|" + trim(r.values["WIDTH"]) + "|" +
           trim(r.values["DECIMALS"]) + "|" + trim(r.values["POSITION"]) + "\n";
  std::vector<Row> tables = readTable(d.file("SQLTABLE.DBF"));
  return out + "COLCOUNT " + (tables.size() == 1 ? trim(tables[0].values["COLCOUNT"]) : "?") + "\n";
}

std::string tabdict(const TempDir& d, const std::string& command, int* status) {
  RunResult r = run(joinPath(binDir(), "tabdict"), d.path(), {command});
  *status = r.status;
  return r.out + r.err;
}

// The first field of the type whose width libxbase64 lays out correctly in
// an index (character keys of a multiple of four bytes; numeric keys).
std::string indexableField(const std::string& dbf, char type, int minWidth) {
  const std::string b = readFile(dbf);
  for (size_t pos = 32; pos + 32 < b.size() && b[pos] != '\x0D' && b[pos] != '\x0A'; pos += 32) {
    const int width = static_cast<unsigned char>(b[pos + 16]);
    if (b[pos + 11] == type && width >= minWidth && (type != 'C' || (width % 4 == 0 && width <= 100)))
      return std::string(b.c_str() + pos);
  }
  return "";
}

class xbaseinteropProducers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (runHost(kPython, ".", {"-c", "import dbfread"}).status != 0) GTEST_SKIP() << "missing python3-dbfread";
  }
};

TEST_F(xbaseinteropProducers, EveryFileRegistersAsItsHeaderSaysOrIsRefusedWithItsReason) {
  const std::vector<std::string> files = dataFiles();
  ASSERT_GE(files.size(), 17u);
  for (const std::string& f : files) {
    SCOPED_TRACE(f);
    TempDir d;
    copyIn(f, d);
    ASSERT_EQ(runTool(d.path(), {"-INIT"}).status, 0);
    const auto refused = kRefused.find(f);
    if (refused != kRefused.end()) {
      const Snapshot before = snapshot(d.path());
      RunResult r = runTool(d.path(), {"-TA", f, "t"});
      EXPECT_EQ(r.status, statusOf(kFailed));
      EXPECT_EQ(r.out, formattedReport(2015, f) + usageStdout() + usageReport({"-TA", f, "T"}));
      EXPECT_EQ(r.err.substr(0, r.err.find(": ", 10) + 2), "tabcatlg: " + d.file(f) + ": ") << r.err;
      EXPECT_NE(r.err.find(refused->second), std::string::npos) << r.err;
      EXPECT_EQ(difference(before, snapshot(d.path())), "");
      continue;
    }
    RunResult r = runTool(d.path(), {"-TA", f, "t"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    RunResult oracle = runHost(kPython, d.path(), {kOracle, "columns", d.file(f)});
    ASSERT_EQ(oracle.status, 0) << oracle.err;
    EXPECT_EQ(recorded(d), oracle.out);
    int status = 0;
    const std::string check = tabdict(d, "check", &status);
    EXPECT_EQ(status, 0) << check;
    ASSERT_EQ(runTool(d.path(), {"-TD", "t"}).status, 0);
    EXPECT_EQ(recorded(d), "COLCOUNT ?\n");
    EXPECT_EQ(readFile(d.file(f)), readFile(joinPath(kFolder, f)));
  }
}

// Indexes libxbase64 builds (numbers read with C's atof, E notation
// included) on a wide numeric field and on a character field.
TEST_F(xbaseinteropProducers, IndexesBuiltByLibxbase64AreRegisteredAndSound) {
  if (std::string(XBI_MKNDX).empty()) GTEST_SKIP() << "libxbase64-dev missing";
  int indexed = 0;
  for (const std::string& f : dataFiles()) {
    if (kRefused.count(f)) continue;
    SCOPED_TRACE(f);
    TempDir d;
    copyIn(f, d);
    const std::string wide = indexableField(d.file(f), 'N', 21), text = indexableField(d.file(f), 'C', 1);
    std::vector<std::string> indexes;
    for (const auto& [name, field] : {std::pair{"wide.ndx", wide}, std::pair{"text.ndx", text}}) {
      if (field.empty()) continue;
      RunResult made = runHost("/usr/bin/env", d.path(),
                               {"LD_PRELOAD=" + std::string(XBI_FIX), XBI_MKNDX, d.file(f), d.file(name), field});
      if (made.status == 0) indexes.push_back(name);
    }
    if (indexes.empty()) continue;
    ASSERT_EQ(runTool(d.path(), {"-INIT"}).status, 0);
    ASSERT_EQ(runTool(d.path(), {"-TA", f, "t"}).status, 0);
    for (const std::string& ndx : indexes) {
      RunResult r = runTool(d.path(), {"-IA", ndx, "t"});
      EXPECT_EQ(r.status, 0) << ndx << ": " << r.out << r.err;
      indexed += r.status == 0 && ndx == "wide.ndx";
    }
    int status = 0;
    const std::string check = tabdict(d, "check", &status);
    EXPECT_EQ(status, 0) << check;
    EXPECT_EQ(readTable(d.file("SQLINDEX.DBF")).size(), indexes.size());
  }
  // The GIS exports' N(24,15) fields, in plain and in E notation.
  EXPECT_GE(indexed, 3);
}

}  // namespace
