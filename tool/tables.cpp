// Table registration: TA adds a user's data file as a table (one sqltable
// row, one sqlcolmn row per field), TD removes a registration.  Each is one
// transaction over both tables: it changes both or neither.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dictionary/dictionary.h"
#include "platform/platform.h"
#include "support/support.h"
#include "tool/tool.h"
#include "xbase/xbase.h"

namespace tabcat {

namespace {

using dict::kCreator;
using dict::kMaxRecordedColumns;
using dict::kMaxRecordedDecimals;
using dict::kMaxRecordedName;
using dict::kMaxRecordedWidth;
using dict::PATH_SIZE;

constexpr unsigned char kFirstPrintable = 0x20;

// The user's data file is opened read-only and without its group file or
// index files, which the registration does not need.
xb::Table* openUserTable(const char* path) {
  xb::CODE4& engine = dict::engine();
  engine.auto_open = false;
  xb::Table* t = engine.openTable(path, xb::Access::ReadOnly);
  engine.auto_open = true;
  return t;
}

// Reports why the user's data file did not open: a name that cannot be told
// apart from others, or the usual message.
void dataFileReport(const char* argument) {
  const std::vector<std::string>& matches = dict::engine().ambiguousNames();
  if (!matches.empty()) {
    ambiguityReport(argument, matches);
  } else {
    formattedErrorReport(MSG_NO_DATA_FILE, argument);
    explainOpenFailure();
  }
}

// A name that is empty or blank, or holds control bytes, names no table.
bool acceptableTableName(const char* table) {
  bool visible = false;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(table); *p; ++p) {
    if (*p < kFirstPrintable) return false;
    visible = visible || *p != ' ';
  }
  return visible;
}

// Reports a table the dictionary cannot record: too many columns, a name
// longer than COLUMN, a width or decimals its columns cannot hold.
bool unrecordable(xb::Table& data) {
  const std::vector<const xb::Field*> columns = dict::userColumns(data);
  if (columns.size() > static_cast<size_t>(kMaxRecordedColumns)) {
    formattedErrorReport(MSG_TOO_MANY_COLUMNS, std::to_string(columns.size()).c_str());
    reasonLine(data.path(), std::to_string(columns.size()) + " fields; the dictionary records " +
                                std::to_string(kMaxRecordedColumns) + " at most");
    return true;
  }
  for (const xb::Field* f : columns) {
    if (f->name().size() > kMaxRecordedName) {
      formattedErrorReport(MSG_LONG_FIELD_NAME, f->name().c_str());
      return true;
    }
    const dict::RecordedField v = dict::recordedField(*f);
    if (v.width > kMaxRecordedWidth || v.decimals > kMaxRecordedDecimals) {
      formattedErrorReport(MSG_TOO_WIDE, f->name().c_str());
      return true;
    }
  }
  return false;
}

// A change of a dictionary table that failed: damage found on the way is
// named, anything else is the command's usual message.
int32_t changeFailed(const xb::Table& table) {
  if (!reportedDamage()) {
    errorReport(MSG_TA_NO_DICTIONARY);
    explainEngineError(table.path());
  }
  return RESULT_FAILED;
}

// Opens the data file and checks that the dictionary can record it.
xb::Table* openRegisteredFile(const char* argument, const char* path) {
  xb::Table* data = openUserTable(path);
  if (!data) {
    dataFileReport(argument);
    return nullptr;
  }
  if (unrecordable(*data)) {
    data->close();
    return nullptr;
  }
  return data;
}

// The row of the table; the user's data file it counted the columns of is
// left open in *data, for its column rows to be read from the same file.
int32_t addTableRow(xb::Table& sqltable, char* table, const char* argument, const char* fileName, const char* path,
                    bool namesFit, xb::Table** data) {
  if (dict::session().pathKeeping) {
    txStrupr(table);  // no search: a second registration is not detected
  } else {
    sqltable.selectTag(sqltable.findTag("CRTB"));
    txStrupr(table);
    const int found = sqltable.seek(dict::tableKey(table));
    if (found < 0) return changeFailed(sqltable);
    if (found == xb::kSeekFound) {
      errorReport(MSG_TA_EXISTS);
      return RESULT_FAILED;
    }
  }
  sqltable.startNewRow();
  static const char* const kNames[] = {"TABLE", "FILENAME", "COLCOUNT", "CREATOR"};
  xb::Field* f[4];
  if (!dictionaryFields(sqltable, kNames, 4, f)) return RESULT_FAILED;
  // A name too long for a path is refused, never cut into another name.
  if (!namesFit) {
    formattedErrorReport(MSG_NO_DATA_FILE, argument);
    reasonLine(argument, "the name is too long to make a path of it");
    return RESULT_FAILED;
  }
  // Nor is a name that, recorded, would name another file.
  const std::string problem = dict::recordedNameProblem(argument, fileName);
  if (!problem.empty()) {
    formattedErrorReport(MSG_NAME_NOT_RECORDABLE, argument);
    reasonLine(argument, problem);
    return RESULT_FAILED;
  }
  f[0]->assignText(table);
  f[1]->assignText(fileName);
  f[3]->assignText(kCreator);
  *data = openRegisteredFile(argument, path);
  if (!*data) return RESULT_FAILED;
  const size_t count = dict::userColumns(**data).size();
  if (f[2]->assignNumber(static_cast<int64_t>(count)) != 0 || sqltable.append() != 0) return changeFailed(sqltable);
  return RESULT_OK;
}

int32_t addColumnRows(xb::Table& sqlcolmn, const char* table, xb::Table& data) {
  static const char* const kNames[] = {"TABLE",    "COLUMN",   "TYPE",    "WIDTH",
                                       "DECIMALS", "POSITION", "CREATOR", "NULLSOK"};
  xb::Field* f[8];
  if (!dictionaryFields(sqlcolmn, kNames, 8, f)) return RESULT_FAILED;
  int32_t result = RESULT_OK;
  const std::vector<const xb::Field*> columns = dict::userColumns(data);
  for (size_t i = 0; i < columns.size() && result == RESULT_OK; ++i) {
    const xb::Field* field = columns[i];
    const dict::RecordedField v = dict::recordedField(*field);
    sqlcolmn.startNewRow();
    f[0]->assignText(table);
    f[1]->assignText(field->name());
    f[2]->assignText(v.type);
    f[6]->assignText(kCreator);
    f[7]->assignText(dict::kNullsOk);
    // Widths were checked when the table row was made; a number that does
    // not fit its column still never goes in blank.
    if (f[3]->assignNumber(v.width) != 0 || f[4]->assignNumber(v.decimals) != 0 ||
        f[5]->assignNumber(static_cast<int64_t>(i + 1)) != 0 || sqlcolmn.append() != 0)
      result = changeFailed(sqlcolmn);
  }
  return result;
}

// The table's row, found through CRTB: the result, and its COLCOUNT.
int32_t findTableRow(xb::Table& sqltable, char* table, std::string& key, int* columns) {
  sqltable.selectTag(sqltable.findTag("CRTB"));
  txStrupr(table);
  key = dict::tableKey(table);
  const int found = sqltable.seek(key);
  if (found < 0) return changeFailed(sqltable);
  if (found != xb::kSeekFound) {
    errorReport(MSG_TD_NOT_REGISTERED);
    return found;  // 2 or 3 tells whether a greater key exists
  }
  static const char* const kCount[] = {"COLCOUNT"};
  xb::Field* count = nullptr;
  if (!dictionaryFields(sqltable, kCount, 1, &count)) return RESULT_FAILED;
  *columns = static_cast<int>(count->value());
  // Reading the row checked that it holds the key it was found by.
  if (sqltable.eof()) return changeFailed(sqltable);
  return RESULT_OK;
}

// Removes the row found by findTableRow.
int32_t dropTableRow(xb::Table& sqltable) {
  if (sqltable.deleteRow() != 0 || sqltable.pack() != 0) return changeFailed(sqltable);
  return RESULT_OK;
}

// Live rows of sqlcolmn whose CREATOR+TABLE is `key`, in record order.
int64_t countColumnRows(xb::Table& sqlcolmn, const std::string& key) {
  static const char* const kNames[] = {"CREATOR", "TABLE"};
  xb::Field* f[2];
  if (!dictionaryFields(sqlcolmn, kNames, 2, f)) return -1;
  xb::Field *creator = f[0], *table = f[1];
  sqlcolmn.selectTag(nullptr);
  int64_t n = 0;
  for (int rc = sqlcolmn.top(); rc == xb::kOk; rc = sqlcolmn.skip(1)) {
    if (!sqlcolmn.deleted() && creator->text() + table->text() == key) ++n;
  }
  return n;
}

// The rows of the table found through CCRTB: the first that matches the key
// and all after it that do.
bool columnRowsThroughIndex(xb::Table& sqlcolmn, xb::Tag& ccrtb, const std::string& key, std::vector<uint32_t>& rows) {
  sqlcolmn.selectTag(&ccrtb);
  if (sqlcolmn.seek(key) < 0) return false;
  while (!sqlcolmn.eof()) {
    const std::string current = ccrtb.currentKey();
    if (current.empty()) return false;  // the row could not be read, or gave another key
    if (current.size() > key.size() || std::memcmp(current.data(), key.data(), current.size()) != 0) break;
    if (!sqlcolmn.deleted()) rows.push_back(sqlcolmn.recordNumber());
    if (sqlcolmn.skip(1) < 0) return false;
  }
  return true;
}

int32_t dropColumnRows(xb::Table& sqlcolmn, const char* table, const std::string& key, int columns) {
  xb::Tag* ccrtb = sqlcolmn.findTag("CCRTB");
  if (!ccrtb) return RESULT_FAILED;
  std::vector<uint32_t> rows;
  if (!columnRowsThroughIndex(sqlcolmn, *ccrtb, key, rows)) return changeFailed(sqlcolmn);
  // Fewer columns than the table row counts: either the registration lacks
  // them, or the index lost track of them.  The rows themselves tell.
  if (static_cast<int64_t>(rows.size()) < columns) {
    const int64_t scanned = countColumnRows(sqlcolmn, key);
    if (scanned < 0) return changeFailed(sqlcolmn);
    if (scanned > static_cast<int64_t>(rows.size())) {
      damageReport(ccrtb->path());
      reasonLine(ccrtb->path(), "lists " + std::to_string(rows.size()) + " of the " + std::to_string(scanned) +
                                    " column rows of table " + table);
      return RESULT_FAILED;
    }
  }
  sqlcolmn.selectTag(nullptr);
  for (uint32_t r : rows)
    if (sqlcolmn.go(r) != 0 || sqlcolmn.deleteRow() != 0) return changeFailed(sqlcolmn);
  if (sqlcolmn.pack() != 0) return changeFailed(sqlcolmn);
  return RESULT_OK;
}

// Both tables open and complete; false after the report.
bool openBoth(xb::Table*& sqltable, xb::Table*& sqlcolmn) {
  sqltable = dict::openTable("sqltable");
  sqlcolmn = sqltable ? dict::openTable("sqlcolmn") : nullptr;
  if (!sqltable || !sqlcolmn) {
    errorReport(MSG_TA_NO_DICTIONARY);
    explainOpenFailure();
    return false;
  }
  for (auto [table, name] : {std::pair{sqltable, "sqltable"}, std::pair{sqlcolmn, "sqlcolmn"}})
    if (reportedMissingIndex(*table, name)) return false;
  return true;
}

}  // namespace

int32_t registerTable(int argc, char** argv, int32_t code) {
  if ((code == CMD_TA && argc < 4) || (code == CMD_TD && argc < 3)) return RESULT_FAILED;
  xb::CODE4& engine = dict::engine();
  xb::Table *sqltable = nullptr, *sqlcolmn = nullptr;
  if (!openBoth(sqltable, sqlcolmn)) {
    engine.closeAll();
    return RESULT_FAILED;
  }
  engine.begin();
  int32_t result;
  if (code == CMD_TA) {
    const char* argument = argv[2];
    char* table = argv[3];
    if (!acceptableTableName(table)) {
      errorReport(MSG_BAD_TABLE_NAME);
      result = RESULT_FAILED;
    } else {
      char fileName[PATH_SIZE], path[PATH_SIZE];
      const bool namesFit = dict::dataFileNames(argument, fileName, path);
      xb::Table* data = nullptr;
      result = addTableRow(*sqltable, table, argument, fileName, path, namesFit, &data);
      if (result == RESULT_OK) result = addColumnRows(*sqlcolmn, table, *data);
      if (data) data->close();
    }
  } else {
    std::string key;
    int columns = 0;
    result = findTableRow(*sqltable, argv[2], key, &columns);
    if (result == RESULT_OK) result = dropColumnRows(*sqlcolmn, argv[2], key, columns);
    if (result == RESULT_OK) result = dropTableRow(*sqltable);
  }
  // Both tables change together or not at all.
  if (result == RESULT_OK && !commitDictionary(*sqltable, MSG_TA_NO_DICTIONARY)) result = RESULT_FAILED;
  if (result != RESULT_OK) engine.rollback();
  engine.closeAll();
  return result;
}

}  // namespace tabcat
