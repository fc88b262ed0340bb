// The dictionary files written by tabcatlg read by independent tools:
// dbfread, python3-dbf and dbf_dump for the data files, index_dump against
// keys computed from the rows for the index files (Linux only).
#include <gtest/gtest.h>

#include <string>

#include "tool_harness.h"

using namespace tooltest;

namespace {

std::string oracle(const std::string& dir) {
  RunResult r = runHost("/usr/bin/python3", dir, {std::string(TCL_SOURCE_DIR) + "/tests/tool/dict_oracle.py", dir});
  return r.out + r.err;
}

TEST(toolInterop, EveryDictionaryFileReadsBackThroughIndependentTools) {
  TempDir d;
  writePartsTable(d.file("parts.dbf"), d.file("parts.ndx"));
  writeDbf(d.file("types.dbf"),
           {{"A", 'C', 12, 0}, {"B", 'N', 8, 2}, {"C", 'F', 10, 3}, {"D", 'L', 1, 0}, {"E", 'D', 8, 0}}, {});
  std::string script = "-INIT\n";
  for (int i = 0; i < 40; ++i) {
    const std::string t = "table" + std::to_string((i * 7919) % 40);
    script += "-TA " + std::string(i % 2 ? "types.dbf " : "parts.dbf ") + t + "\n";
    if (i % 2 == 0) script += "-IA parts.ndx " + t + "\n";
  }
  for (int i = 2; i < 40; i += 3) script += "-TD table" + std::to_string((i * 7919) % 40) + "\n";
  for (int i = 0; i < 40; i += 4)
    if (i % 3 != 2) script += "-ID parts.ndx table" + std::to_string((i * 7919) % 40) + "\n";
  writeFile(d.file("jobs.txt"), script);
  RunResult r = runTool(d.path(), {"-Sjobs.txt", "-Oreport.txt"});
  ASSERT_EQ(r.status, 0) << readFile(d.file("report.txt"));
  EXPECT_EQ(oracle(d.path()), "ok\n");
  // The data files agree with dbf_dump's view of a registered table.
  RunResult dump = runHost("/usr/bin/dbf_dump", d.path(), {"--fs=|", d.file("SQLCOLMN.DBF")});
  EXPECT_NE(dump.out.find("TABLE1|B|PUBLIC|N|8|2|2|1\n"), std::string::npos) << dump.out;
  EXPECT_NE(dump.out.find("TABLE1|C|PUBLIC|N|10|3|3|1\n"), std::string::npos) << dump.out;
}

}  // namespace
