// tabdict's inner parts: the dictionary's rows read into memory, how the
// tables are opened, the names its messages give files, and the output
// (problem lines, reason lines, the progress line).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace xb {
class Table;
class Field;
struct FieldDef;
enum class Access;
}  // namespace xb

namespace tabdict {

// ---- values ------------------------------------------------------------------
// A field's value as stored, less the padding its type adds: a number (N)
// loses its leading blanks, any other field its trailing ones.  Everything
// else is kept: a text's leading blanks, NUL bytes, a number's trailing
// blanks.
std::string storedValue(const xb::Field& field);
// A value as a message shows it: bare when that is unambiguous; else in
// double quotes, with \" and \\ and \xHH for a control byte (empty values,
// blanks at either end, quotes, backslashes, control bytes).
std::string shown(const std::string& value);
// `value` with the blanks at its end removed.
std::string withoutTrailingBlanks(const std::string& value);
// A whole number as a numeric field stores it: digits, right-aligned
// (the stored value has no blank left); false when it is not one.
bool storedNumber(const std::string& value, long* number);

// ---- rows --------------------------------------------------------------------
// Live rows (deletion flag other than '*'), values as stored (storedValue),
// with their record number and deletion flag.  A field a table lacks reads
// as "".
struct TableRow {
  uint32_t row = 0;
  char flag = ' ';
  std::string table, fileName, mdxFile, creator, colCount;
};
struct ColumnRow {
  uint32_t row = 0;
  char flag = ' ';
  std::string table, column, creator, type, width, decimals, position, nullsOk;
};
struct IndexRow {
  uint32_t row = 0;
  char flag = ' ';
  std::string owner, name, fileName, tableOwner, table, asc, unique, expr;
};
// The fields of a row in definition order: the dictionary's name of each,
// the member that holds its value, and whether it is text (C).
template <typename Row>
struct RowField {
  const char* name;
  std::string Row::*value;
  bool text;
};
template <typename Row>
const std::vector<RowField<Row>>& rowFields();
template <>
const std::vector<RowField<TableRow>>& rowFields<TableRow>();
template <>
const std::vector<RowField<ColumnRow>>& rowFields<ColumnRow>();
template <>
const std::vector<RowField<IndexRow>>& rowFields<IndexRow>();

// The rows of one dictionary table, or why they could not be read.
template <typename Row>
struct TableRows {
  bool read = false;
  std::string why;  // when not read: the reason, as the problem line gives it
  std::vector<Row> rows;
};
struct Rows {
  TableRows<TableRow> tables;
  TableRows<ColumnRow> columns;
  TableRows<IndexRow> indexes;
};

// The dictionary tables opened without their index files, which the rows
// do not need (so damaged ones do not stand in the way), sqltable first:
// its lock keeps writers out (shared, for reading) or guards the whole
// dictionary (exclusive, for a change).  Null for a table that did not
// open, with why in `failed`.
struct OpenDictionary {
  xb::Table* sqltable = nullptr;
  xb::Table* sqlcolmn = nullptr;
  xb::Table* sqlindex = nullptr;
  std::string failed[3];  // by kReadingOrder
  bool locked[3] = {};    // failed: another run held its lock past the wait
  // No dictionary to work on: sqltable is missing, or another run holds
  // its lock past the wait (the reason line is written).
  bool none = false;
  xb::Table* table(size_t i) const { return i == 0 ? sqltable : i == 1 ? sqlcolmn : sqlindex; }
};

// The dictionary tables in the order they are opened: sqltable first, its
// lock guards the whole dictionary.
inline constexpr const char* kReadingOrder[] = {"sqltable", "sqlcolmn", "sqlindex"};
inline constexpr size_t kTables = 3;

// Opens all three (stops after sqltable when there is no dictionary).
void openDictionary(OpenDictionary& d, xb::Access access);
// The rows of the tables that are open, deleted ones included.
uint64_t rowCount(const OpenDictionary& d);
// Opens a data file without its index files.  A lock held by another run
// is waited for as every command waits, with one line on standard error
// once the wait has lasted a second.  Null when it cannot be opened
// (openFailure tells why).
xb::Table* openWithoutIndexes(const char* path, xb::Access access);
// Why the last open of `path` failed, without the path itself.
std::string openFailure(const std::string& path);
// Reads the live rows of every table that is open; a table that is not
// open, or whose rows cannot all be read, has none and its reason.
void readRows(const OpenDictionary& d, Rows& rows);
// A field of a dictionary table as its definition has it (names in any case).
bool fieldAsDefined(const xb::Field& field, const xb::FieldDef& def);
// The fields of a table as the definition `name` has them.
bool structureAsDefined(xb::Table& t, const char* name);

// How many live sqltable rows register each table (by TABLE value).
std::map<std::string, size_t> registrationCounts(const Rows& rows);
// Column and index rows whose table no sqltable row registers: the rows TD
// leaves (it removes a table's columns, not its indexes) and those of a
// damaged dictionary.  None when sqltable's rows could not be read.
std::vector<const ColumnRow*> orphanColumns(const Rows& rows);
std::vector<const IndexRow*> orphanIndexes(const Rows& rows);
// The column rows of each table, ordered by POSITION (record order among
// equals), and its index rows in record order.
class RowsByTable {
 public:
  explicit RowsByTable(const Rows& rows);
  const std::vector<const ColumnRow*>& columnsOf(const std::string& table) const;
  const std::vector<const IndexRow*>& indexesOf(const std::string& table) const;

 private:
  std::map<std::string, std::vector<const ColumnRow*>> columns_;
  std::map<std::string, std::vector<const IndexRow*>> indexes_;
};
// How messages name a row: "row 3 (table PARTS)", "row 7 (column QTY of
// table PARTS)", "row 1 (index PARTS.NDX of table PARTS)".
std::string subjectOf(const TableRow& r);
std::string subjectOf(const ColumnRow& r);
std::string subjectOf(const IndexRow& r);

// ---- names -------------------------------------------------------------------
// The name a message gives a file: relative to the dictionary directory
// when it lies there, else as given.
std::string displayName(const std::string& path);
// `path` with `extension` added when it has none, as the engine opens it.
std::string withDefaultExtension(const std::string& path, const char* extension);
// The dictionary file `name` ("sqltable") with an extension ("DBF").
std::string dictionaryFile(const char* name, const char* extension);
// Its path in the dictionary directory (`name` a table, or an index file
// without its extension: "CRTB").
std::string dictionaryFilePath(const char* name, const char* extension);
// The file a FILENAME value names, by the rule its own form implies: a
// value with a directory or a device was recorded in path-keeping mode
// and names that path; a bare name lies in the dictionary directory.
// Either way the way tabcatlg of that mode finds it.  False when it does
// not fit a path.
bool recordedPath(const std::string& fileName, std::string* path);
// A leading and trailing blank-free copy.
std::string trimmed(const std::string& text);

// ---- output ------------------------------------------------------------------
// Standard output: the line and "\n".
void out(const std::string& line);
// A reason on standard error, "tabdict: FILE: why".
void reason(const std::string& file, const std::string& why);
// Problem lines on standard output, "FILE: what is wrong", counted.
class Problems {
 public:
  void add(const std::string& file, const std::string& what);
  int count() const { return count_; }

 private:
  int count_ = 0;
};

// The progress line: on standard error when it is a terminal and the
// dictionary is large, one line rewritten in place ("tabdict check:
// registrations 1200 of 50000, 3 s"), cleared before any other output and
// at the end.
inline constexpr uint64_t kLargeDictionaryRows = 100000;
// Starts it for a command on a dictionary of `rows` rows in all (shown only
// from kLargeDictionaryRows on).
void progressStart(const char* command, uint64_t rows);
// The step now under way: `done` of `total` (total 0: no count).
void progress(const std::string& what, uint64_t done = 0, uint64_t total = 0);
// Removes the line (the next progress() shows it again).
void progressClear();
// Removes it for good.
void progressEnd();

// ---- the check -----------------------------------------------------------------
enum class CheckOutcome { Sound, Problems, Unopened };
// Prints the problems check finds, one line each, as it finds them, for
// `command` ("check", or "repair" afterwards: its progress line says so).
// Unopened (the reason on standard error) when there is no dictionary to
// check.
CheckOutcome checkDictionary(const char* command);
// The checks that need only the rows and the users' files, on tables open
// already (repair's, when its change waits in the journal for the next
// command: the index files it rebuilt are not in place to be read).
void checkRowsAndRegistrations(const OpenDictionary& d, Problems& problems);
// Each row against what tabcatlg's commands write, and the rows against
// each other (duplicates, orphans, COLCOUNT).
void checkRows(const Rows& rows, Problems& problems);
// Each registration against the files it names: the data file and its
// fields, the registered index files.
void checkRegistrations(const Rows& rows, Problems& problems);
// The exit status that reports a check's outcome.
int exitStatusOf(CheckOutcome outcome);

}  // namespace tabdict
