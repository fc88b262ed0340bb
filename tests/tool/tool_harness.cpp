// Test helpers for tabcatlg (see tool_harness.h).
#include "tool_harness.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "rsc/rsc.h"
#include "xbase/xbase.h"

namespace tooltest {

namespace fs = std::filesystem;

// Gives the tests a way to run the built programs, to make input files and to state the output
// they expect. Data files and indexes are laid out byte by byte here, while dictionary files are
// read back through the engine, so a fault in the engine's writer cannot hide in the fixtures.
// Registered joins the two halves: it writes a parts table, then has the program initialise a
// dictionary and register that table. Expected reports are composed from the texts of the built
// resource file, which is opened once and shared by all message helpers.
const char* const kDictionaryFiles[16] = {"CCOLUMN.NDX",  "CCRTB.NDX",    "CREATOR.NDX",  "CRTB.NDX",
                                          "CRTBCL.NDX",   "CRTBPS.NDX",   "CTABLE.NDX",   "OWNTB.NDX",
                                          "OWNTBNM.NDX",  "SQLCOLMN.CGP", "SQLCOLMN.DBF", "SQLINDEX.CGP",
                                          "SQLINDEX.DBF", "SQLTABLE.CGP", "SQLTABLE.DBF", "TABLE.NDX"};

std::string binDir() { return TCL_BIN_DIR; }

std::string builtProgram(const std::string& name) {
#ifdef _WIN32
  return joinPath(binDir(), name + ".exe");
#else
  return joinPath(binDir(), name);
#endif
}

std::string toolPath() { return builtProgram("tabcatlg"); }
std::string rsctoolPath() { return builtProgram("rsctool"); }
std::string tabdictPath() { return builtProgram("tabdict"); }

std::string readTextFile(const std::string& path) {
  std::string text = readFile(path);
#ifdef _WIN32
  std::string out;
  // Only a CR directly before an LF goes; a lone CR stays, so "a\r\r\nb" becomes "a\r\nb".
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
#else
  return text;
#endif
}

bool fileExists(const std::string& path) { return plat::exists(path.c_str()); }

std::vector<std::string> listDirectory(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error code passed, a directory that cannot be opened gives an empty list instead of
  // an exception.
  for (const auto& e : fs::directory_iterator(fs::path(dir), ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

RunResult runTool(const std::string& dir, const std::vector<std::string>& args, const Env& env) {
  RunResult r = run(toolPath(), dir, args, env);
  // Standard error holds the program's reason lines and nothing else (a
  // sanitizer report would be more); a command that succeeded has none.
  if (!onlyReasonLines(r.err)) ADD_FAILURE() << "tabcatlg wrote to standard error:\n" << r.err;
  // Limited to runs without output: INIT over a taken name returns 0 with both a report and a
  // reason line.
  if (r.status == 0 && r.out.empty() && !r.err.empty())
    ADD_FAILURE() << "tabcatlg succeeded, yet wrote to standard error:\n" << r.err;
  return r;
}

// Empty text passes, and a last line without its line feed does not.
bool onlyReasonLines(const std::string& err) {
  static const std::string kPrefix = "tabcatlg: ";
  for (size_t at = 0; at < err.size();) {
    const size_t end = err.find('\n', at);
    // The prefix is 10 characters long, so a bare "tabcatlg: " line (end - at = 10) fails and at
    // least one character of reason is required.
    if (end == std::string::npos || err.compare(at, kPrefix.size(), kPrefix) != 0 || end - at <= kPrefix.size())
      return false;
    at = end + 1;
  }
  return true;
}

// A POSIX exit status keeps only eight bits, so a result such as 32768 cannot be compared directly
// with the status of a run.
int statusOf(int32_t result) { return plat::exitStatus(result); }

// ---- fixtures ------------------------------------------------------------------

namespace {
// Shifts instead of a memory copy keep the low byte first on hosts of either byte order. The
// string must already reach at + 2 bytes.
void put16(std::string& s, size_t at, uint32_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& s, size_t at, uint32_t v) {
  put16(s, at, v & 0xFFFF);
  put16(s, at + 2, v >> 16);
}
}  // namespace

bool writeDbf(const std::string& path, const std::vector<FieldSpec>& fields,
              const std::vector<std::vector<std::string>>& rows) {
  const size_t n = fields.size();
  const uint32_t headerLength = static_cast<uint32_t>(32 + 32 * n + 1);
  // Starts at 1 for the deletion flag before the fields; the parts table gives 1 + 8 + 20 + 6 + 8
  // = 43.
  uint32_t recordLength = 1;
  std::vector<int> widths;
  for (const auto& f : fields) {
    // A character field uses the decimals byte as the high byte of its width: length 44 with
    // decimals 1 is 300 wide.
    const int w = f.type == 'C' ? f.length + 256 * f.decimals : f.length;
    widths.push_back(w);
    recordLength += static_cast<uint32_t>(w);
  }
  std::string h(headerLength, '\0');
  h[0] = 3;
  h[1] = 124;  // 2024-01-01
  h[2] = 1;
  h[3] = 1;
  put32(h, 4, static_cast<uint32_t>(rows.size()));
  put16(h, 8, headerLength);
  put16(h, 10, recordLength);
  for (size_t i = 0; i < n; ++i) {
    const size_t at = 32 + 32 * i;
    // At most 10 of the name's 11 bytes are filled, so the zero fill always leaves a terminator.
    std::memcpy(&h[at], fields[i].name.data(), std::min<size_t>(10, fields[i].name.size()));
    h[at + 11] = fields[i].type;
    h[at + 16] = static_cast<char>(fields[i].length);
    h[at + 17] = static_cast<char>(fields[i].decimals);
  }
  // The end mark of the descriptors is the header's last byte: with four fields it is byte 160 of
  // 161.
  h[32 + 32 * n] = 0x0D;
  for (const auto& row : rows) {
    std::string rec(recordLength, ' ');
    size_t at = 1;
    for (size_t i = 0; i < n; ++i) {
      std::string v = i < row.size() ? row[i] : "";
      // Only the first cell can carry the mark: "*P-100" stores a flagged record whose first field
      // is "P-100". Short rows leave their missing fields blank.
      if (i == 0 && !v.empty() && v[0] == '*') {
        rec[0] = '*';
        v.erase(0, 1);
      }
      const size_t w = static_cast<size_t>(widths[i]);
      // Cutting first also keeps w - v.size() below from wrapping around. The left part survives,
      // for numbers too.
      if (v.size() > w) v.resize(w);
      if (fields[i].type == 'C') v.append(w - v.size(), ' ');
      else v.insert(0, w - v.size(), ' ');
      std::memcpy(&rec[at], v.data(), w);
      at += w;
    }
    h += rec;
  }
  h += '\x1A';
  return writeFile(path, h);
}

bool writeNdx(const std::string& path, const std::string& expression, int keyLength,
              std::vector<std::pair<std::string, uint32_t>> keys) {
  // An entry is a 4-byte child page, a 4-byte record number and the key, rounded up to a multiple
  // of four: key length 8 gives 16, key length 10 gives 20.
  const int rec = (keyLength + 8 + 3) & ~3;
  // The 512-byte page holds a 4-byte count before the entries, and 504 leaves 4 bytes after them.
  // Entries of 16 bytes allow 31 keys; more are refused before anything is written.
  const int maxKeys = 504 / rec;
  if (static_cast<int>(keys.size()) > maxKeys) return false;
  for (auto& k : keys) {
    k.first.resize(static_cast<size_t>(keyLength), ' ');
  }
  // Sorts after padding, since the padded bytes are what the file holds. Equal keys fall in record
  // number order.
  std::sort(keys.begin(), keys.end());
  std::string f(1024, '\0');
  // The root is block 1, and the file has 2 blocks: this header and the single page at byte 512.
  put32(f, 0, 1);
  put32(f, 4, 2);
  put16(f, 12, static_cast<uint32_t>(keyLength));
  put16(f, 14, static_cast<uint32_t>(maxKeys));
  put16(f, 16, 0);
  put16(f, 18, static_cast<uint32_t>(rec));
  std::memcpy(&f[24], expression.data(), std::min<size_t>(expression.size(), 480));
  put32(f, 512, static_cast<uint32_t>(keys.size()));
  for (size_t i = 0; i < keys.size(); ++i) {
    const size_t at = 512 + 4 + i * static_cast<size_t>(rec);
    // The child page before the record number stays zero, which marks the entry as a leaf's.
    put32(f, at + 4, keys[i].second);
    std::memcpy(&f[at + 8], keys[i].first.data(), static_cast<size_t>(keyLength));
  }
  return writeFile(path, f);
}

void writePartsTable(const std::string& dbfPath, const std::string& ndxPath) {
  writeDbf(dbfPath, {{"PARTNO", 'C', 8, 0}, {"DESCR", 'C', 20, 0}, {"QTY", 'N', 6, 0}, {"PRICE", 'N', 8, 2}},
           {{"P-100", "Bolt", "12", "0.35"}, {"P-050", "Nut", "40", "0.10"}, {"P-200", "Washer", "7", "0.02"}});
  // The record numbers are the row positions written above, so a change in the order of the rows
  // must be repeated here.
  if (!ndxPath.empty()) writeNdx(ndxPath, "PARTNO", 8, {{"P-100", 1}, {"P-050", 2}, {"P-200", 3}});
}

Registered::Registered(bool withIndex) {
  writePartsTable(dir.file("parts.dbf"), dir.file("parts.ndx"));
  // The order matters: a table needs the dictionary, and an index needs its table. EXPECT is used
  // because ASSERT's return is not allowed in a constructor.
  EXPECT_EQ(runTool(dir.path(), {"-INIT"}).status, 0);
  EXPECT_EQ(runTool(dir.path(), {"-TA", "parts.dbf", "parts"}).status, 0);
  if (withIndex) {
    EXPECT_EQ(runTool(dir.path(), {"-IA", "parts.ndx", "parts"}).status, 0);
  }
}

std::string Registered::reason(const std::string& file, const std::string& problem) const {
  return "tabcatlg: " + dir.file(file) + ": " + problem + "\n";
}

// ---- messages --------------------------------------------------------------------

std::string message(int32_t id) {
  // Opened at the first call and kept for the rest of the process, so the resource file must be
  // built before the tests run.
  static rm::rfHandle h = [] {
    rm::rfHandle handle = 0;
    const std::string p = joinPath(binDir(), "tabcatlg.rsc");
    rm::openFile(&handle, p.c_str(), 0);
    return handle;
  }();
  char buf[4096];
  // Makes the result an empty text when the file did not open.
  buf[0] = 0;
  if (h > 0) rm::getMessage(buf, h, 1, static_cast<uint32_t>(id));
  return buf;
}

std::string formatted(int32_t id, const std::string& argument) {
  std::string m = message(id);
  // Only the first placeholder is replaced, and a percent sign in the argument stays literal. A
  // message without a placeholder comes back unchanged.
  const size_t at = m.find("%s");
  if (at != std::string::npos) m.replace(at, 2, argument);
  return m;
}

// Built by appending: GCC 12 warns falsely on some operator+ chains.
std::string errorReport(int32_t id) {
  std::string s(1, '\n');
  s.append(message(2012)).append(1, ' ').append(message(id)).append(1, '\n');
  return s;
}

std::string formattedReport(int32_t id, const std::string& argument) {
  std::string s(1, '\n');
  s.append(message(2012)).append(1, ' ').append(formatted(id, argument)).append(1, '\n');
  return s;
}

std::string initReport(int32_t id, const std::string& table) {
  std::string s(1, '\n');
  s.append(message(2012)).append(1, ' ').append(message(id)).append(": ").append(table).append(1, '\n');
  return s;
}

std::string echo(const std::vector<std::string>& words) {
  std::string s = message(2029) + "\n";
  // Each word is followed by a blank, the last one too; with no words the heading is followed by
  // an empty line.
  for (const auto& w : words) s += w + " ";
  return s + "\n";
}

std::string usageStdout() { return message(2001) + "\n\n" + "tabcatlg - " + message(2002) + "\n"; }

std::string usageReport(const std::vector<std::string>& words) {
  std::string s;
  for (int32_t id = 2003; id <= 2011; ++id) s += message(id) + "\n";
  return s + echo(words);
}

// ---- the dictionary ----------------------------------------------------------------

std::vector<Row> readTable(const std::string& dbfPath) {
  std::vector<Row> rows;
  xb::CODE4 cb;
  cb.openErrors = false;
  cb.auto_open = false;
  xb::Table* t = cb.openTable(dbfPath.c_str(), xb::Access::ReadOnly);
  // A table that cannot be opened looks the same as one without rows, so a test that expects no
  // rows may need fileExists too.
  if (!t) return rows;
  for (uint32_t r = 1; r <= t->recordCount(); ++r) {
    if (t->go(r) != 0) break;
    Row row;
    // Deleted rows are returned as well, so the size of the result counts them.
    row.deleted = t->deleted();
    for (int i = 1; i <= t->fieldCount(); ++i) {
      std::string v = t->field(i)->text();
      while (!v.empty() && v.back() == ' ') v.pop_back();
      row.values[t->field(i)->name()] = v;
    }
    rows.push_back(row);
  }
  cb.closeAll();
  return rows;
}

// The table is given in upper case without extension; at() throws for any name outside the three
// groups. Together the groups cover the ten NDX names in kDictionaryFiles.
std::string checkIndexes(const std::string& dir, const std::string& table) {
  static const std::map<std::string, std::vector<std::string>> kTags = {
      {"SQLINDEX", {"OWNTBNM", "OWNTB"}},
      {"SQLTABLE", {"TABLE", "CREATOR", "CRTB"}},
      {"SQLCOLMN", {"CTABLE", "CCOLUMN", "CCRTB", "CRTBCL", "CRTBPS"}}};
  const std::string dbf = joinPath(dir, table + ".DBF");
  for (const auto& tag : kTags.at(table)) {
    const std::string ndx = joinPath(dir, tag + ".NDX");
    xb::CheckResult r = xb::checkIndexFile(dbf.c_str(), ndx.c_str());
    if (!r.ok) return tag + ": " + r.message;
  }
  return "ok";
}

// GoogleTest takes only letters, digits and underscores in these names. Other characters are
// dropped and capitalise the letter after them: "parts.2024.dbf" becomes "Parts2024Dbf".
// Descriptions that differ only in punctuation would collide, and names must be unique within a
// suite.
std::string caseName(const char* what) {
  std::string name;
  bool upper = true;
  for (const char* p = what; *p; ++p) {
    const char c = *p;
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) {
      upper = true;
      continue;
    }
    name += (upper && c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  return name;
}

}  // namespace tooltest
