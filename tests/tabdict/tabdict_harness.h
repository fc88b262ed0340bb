// Helpers for the tabdict tests: running the built program, a dictionary
// made by the built tabcatlg, and byte edits that damage its files.
#pragma once

#include <string>
#include <vector>

#include "tool_harness.h"

namespace tabdicttest {

using tooltest::RunResult;
using tooltest::TempDir;

// tabdict's exit statuses, as the tests expect them.
inline constexpr int kSound = 0, kProblems = 1, kUsage = 2;
// The shell's status for a program it cannot find (python3 missing).
inline constexpr int kNotFound = 127;

std::string tabdictPath();  // bin/tabdict(.exe)
RunResult runTabdict(const std::string& dir, const std::vector<std::string>& args, const tooltest::Env& env = {});
// Runs the built tabcatlg; fails the test when the command fails.
void tabcatlg(const std::string& dir, const std::vector<std::string>& args, const tooltest::Env& env = {});

// The sample: parts.dbf (PARTNO C8, DESCR C20, QTY N6, PRICE N8.2) and
// parts.ndx on PARTNO, registered as PARTS with its index, and
// bins.dbf registered as BINS without one.
void makeSampleDictionary(const std::string& dir);

// Byte offsets of a data file's rows, from its header.
struct DbfLayout {
  size_t headerLength = 0, recordLength = 0, records = 0;
};
DbfLayout layoutOf(const std::string& bytes);
// Overwrites bytes of a file at `offset`; false when the file is shorter.
bool patchFile(const std::string& path, size_t offset, const std::string& bytes);
// Appends a copy of row `row` (1-based) of a data file, the header's count
// raised, without touching its index files.
bool duplicateRow(const std::string& dbfPath, size_t row);
// Stores `value` in field `field` of row `row` (1-based) of a data file,
// bytes as given, padded with blanks to the field's width; false when the
// file lacks the row or the field, or the value is wider.
bool setField(const std::string& dbfPath, size_t row, const std::string& field, const std::string& value);
// Sets the deletion flag byte of a row.
bool setFlag(const std::string& dbfPath, size_t row, char flag);
// A binary group file listing `names`.
bool writeGroupFile(const std::string& path, const std::vector<std::string>& names);

}  // namespace tabdicttest
