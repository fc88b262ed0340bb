// Helpers for the tabcatlg tests: fresh directories, running the built
// program, fixture files written byte by byte (independently of the engine),
// the message texts of the built resource file, and the expected output
// compositions.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "programs.h"

namespace tooltest {

std::string binDir();                               // the build's bin/
std::string builtProgram(const std::string& name);  // bin/NAME(.exe)
std::string toolPath();                             // bin/tabcatlg(.exe)
std::string rsctoolPath();
std::string tabdictPath();
using testcommon::Env;  // environment for one run (null value = unset)
using testcommon::joinPath;
using testcommon::programCommand;  // the words that start a built program
using testcommon::readFile;        // "" when missing
using testcommon::run;             // runs a built program with arguments in a directory
using testcommon::runHost;         // the same for a program of the host (python3)
using testcommon::RunResult;
using testcommon::TempDir;  // a fresh directory, removed with its files
using testcommon::writeFile;

// A text file the program wrote: Windows writes CR LF line ends.
std::string readTextFile(const std::string& path);
bool fileExists(const std::string& path);
std::vector<std::string> listDirectory(const std::string& dir);  // sorted names

// Runs bin/tabcatlg; a test failure is added when its standard error holds
// anything but reason lines, or anything at all after a silent success.
RunResult runTool(const std::string& dir, const std::vector<std::string>& args, const Env& env = {});
// Every line of `err` is a reason line ("tabcatlg: " and a text), each ended
// by a line feed.
bool onlyReasonLines(const std::string& err);
// The status the OS shows for a program result.
int statusOf(int32_t result);

// ---- fixtures ----------------------------------------------------------------
struct FieldSpec {
  std::string name;
  char type;
  int length;    // the descriptor's length byte
  int decimals;  // the descriptor's decimal byte
};
// A dBASE III data file; values are stored as given, padded to the width
// (C left-aligned, others right-aligned).  Row strings starting with '*' mark
// the row deleted (the '*' is not stored).
bool writeDbf(const std::string& path, const std::vector<FieldSpec>& fields,
              const std::vector<std::vector<std::string>>& rows);
// A one-page NDX index of character keys (at most maxKeys entries).
bool writeNdx(const std::string& path, const std::string& expression, int keyLength,
              std::vector<std::pair<std::string, uint32_t>> keys);
// The sample parts table: PARTNO C8, DESCR C20, QTY N6, PRICE N8.2, and its
// index on PARTNO.
void writePartsTable(const std::string& dbfPath, const std::string& ndxPath = "");

// A dictionary with the parts table registered (and, `withIndex`, its
// index), made by the program in a fresh directory.
struct Registered {
  TempDir dir;
  explicit Registered(bool withIndex = false);
  // The reason line "tabcatlg: DIR/FILE: PROBLEM" and its line feed.
  std::string reason(const std::string& file, const std::string& problem) const;
};

// ---- messages --------------------------------------------------------------------
std::string message(int32_t id);  // from bin/tabcatlg.rsc
std::string errorReport(int32_t id);
std::string formattedReport(int32_t id, const std::string& argument);
std::string formatted(int32_t id, const std::string& argument);
std::string initReport(int32_t id, const std::string& table);
std::string echo(const std::vector<std::string>& words);
std::string usageStdout();                                       // lines 1-2
std::string usageReport(const std::vector<std::string>& words);  // lines 3-11 + echo

// ---- the dictionary through the engine ----------------------------------------
struct Row {
  bool deleted = false;
  std::map<std::string, std::string> values;  // field name -> text, trailing blanks cut
};
std::vector<Row> readTable(const std::string& dbfPath);  // empty when it cannot be opened
// Every index file of the table's group passes the engine's checker; the
// text names the first that does not.
std::string checkIndexes(const std::string& dir, const std::string& table);

extern const char* const kDictionaryFiles[16];

// A test-case name made of the letters and digits of a description.
std::string caseName(const char* what);

}  // namespace tooltest
