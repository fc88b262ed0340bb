// tabdict's inner parts: the dictionary's rows read into memory, the names
// its messages give files, and the output lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace xb {
class Table;
class Field;
struct FieldDef;
enum class Access;
}  // namespace xb

namespace tabdict {

// Live rows (not marked deleted), in record order, values trimmed.
struct TableRow {
  std::string table, fileName, colCount;
};
struct ColumnRow {
  std::string table, column, type, width, decimals, position;
};
struct IndexRow {
  std::string table, name, fileName, expr;
};
struct Rows {
  std::vector<TableRow> tables;
  std::vector<ColumnRow> columns;
  std::vector<IndexRow> indexes;
};

// The dictionary tables opened read-only without their index files, which
// the rows do not need (so damaged ones do not stand in the way), sqltable
// first: its shared lock keeps writers out while they are read.
struct OpenDictionary {
  xb::Table* sqltable = nullptr;
  xb::Table* sqlcolmn = nullptr;
  xb::Table* sqlindex = nullptr;
};

// Opens all three; false with *file and *why at the first that cannot be
// opened (the others stay open: the caller closes all).
bool openDictionary(OpenDictionary& d, std::string* file, std::string* why);
// Opens dictionary table `name` ("sqltable", ...) read-only without its
// index files; null with *why when it cannot be opened.
xb::Table* openForReading(const char* name, std::string* why);
// Opens a data file without its index files, the engine's reason kept
// when it fails (see openFailure).
xb::Table* openWithoutIndexes(const char* path, xb::Access access);
// The engine's reason for the last failed open of `path`, without the
// path itself.
std::string openFailure(const std::string& path);
// Rows of the three tables; false with *file and *why when one cannot be
// read.
bool readRows(const OpenDictionary& d, Rows& rows, std::string* file, std::string* why);
// A field of a dictionary table as its definition has it (names in any case).
bool fieldAsDefined(const xb::Field& field, const xb::FieldDef& def);
// The columns of `table`, ordered by POSITION (record order among equals).
std::vector<const ColumnRow*> columnsOf(const Rows& rows, const std::string& table);
std::vector<const IndexRow*> indexesOf(const Rows& rows, const std::string& table);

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
// A leading and trailing blank-free copy.
std::string trimmed(const std::string& text);
// A whole decimal number (blanks around allowed); false when it is not one.
bool wholeNumber(const std::string& text, long* value);

// Standard output.
void out(const std::string& line);  // the line and "\n"
// Reasons go to standard error through tabcat::reasonLine ("tabdict: FILE:
// reason").

// The dictionary tables in the order they are opened: sqltable first, its
// lock guards the whole dictionary.
inline constexpr const char* kReadingOrder[] = {"sqltable", "sqlcolmn", "sqlindex"};

enum class CheckOutcome { Sound, Problems, Unopened };
// Prints the problems check finds, one line each, as it finds them.
// Unopened (the reason on standard error) when there is no dictionary to
// check: sqltable cannot be opened and is not damaged either.
CheckOutcome checkDictionary();
// The exit status that reports a check's outcome.
int exitStatusOf(CheckOutcome outcome);

}  // namespace tabdict
