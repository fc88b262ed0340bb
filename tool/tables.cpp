// Table registration: TA adds a user's data file as a table (one sqltable
// row, one sqlcolmn row per field), TD removes a registration.
#include <cstdio>
#include <cstring>
#include <string>

#include "support/support.h"
#include "tool/tool.h"
#include "xbase/xbase.h"

namespace tabcat {

namespace {

constexpr const char* kCreator = "PUBLIC";

// The user's data file is opened read-only and without its group file or
// index files, which the registration does not need.
xb::Table* openUserTable(const char* path) {
  xb::CODE4& engine = *state().engine;
  engine.auto_open = false;
  xb::Table* t = engine.openTable(path, xb::Access::ReadOnly);
  engine.auto_open = true;
  return t;
}

// FILENAME of sqltable and the path the data file is opened under.
bool dataFileNames(const char* argument, char* fileName, char* path) {
  fileName[0] = path[0] = 0;
  if (std::strlen(argument) >= PATH_SIZE) return false;
  char device[FN_DEVICE_SIZE], directory[FN_DIR_SIZE], name[FN_NAME_SIZE], ext[FN_EXT_SIZE];
  if (!splitPath(argument, device, directory, name, ext)) return false;
  const char* dictDir = state().dictionaryDir;
  if (!state().pathKeeping) {
    // The bare name is recorded; the file is looked for below the
    // dictionary directory, as typed.
    std::memcpy(fileName, name, std::strlen(name) + 1);
    return buildPath(path, nullptr, dictDir, argument, nullptr);
  }
  if (directory[0]) {
    std::memcpy(fileName, argument, std::strlen(argument) + 1);
    std::memcpy(path, argument, std::strlen(argument) + 1);
    return true;
  }
  if (!buildPath(fileName, nullptr, dictDir, name, nullptr)) return false;
  std::memcpy(path, fileName, std::strlen(fileName) + 1);
  return true;
}

struct FieldValues {
  std::string type;
  int width;
  int decimals;
};

// TYPE, WIDTH and DECIMALS as the dictionary records them.
FieldValues describeField(const xb::Field& f) {
  const char type = f.type();
  switch (type) {
    case 'N':
      return {"N", f.width(), f.decimals()};
    case 'F':  // floats are recorded as numeric
      return {"N", f.width(), f.decimals()};
    case 'L': case 'D': case 'M': case 'G': case 'B':
      return {std::string(1, type), f.width(), 0};
    case 'C':  // the engine already reads long widths through the decimal byte
      return {"C", f.width(), 0};
    default:
      return {std::string(1, type), f.width() + 256 * f.decimals(), 0};
  }
}

int32_t addTableRow(xb::Table& sqltable, char* table, const char* argument,
                    const char* fileName, const char* path, bool namesFit) {
  if (state().pathKeeping) {
    txStrupr(table);  // no search: a second registration is not detected
  } else {
    xb::Tag* crtb = sqltable.findTag("CRTB");
    if (!crtb) return RESULT_FAILED;
    sqltable.selectTag(crtb);
    txStrupr(table);
    const int found = sqltable.seek(fixedKey(kCreator, 8, table, 30));
    if (found < 0) {
      errorReport(MSG_TA_NO_DICTIONARY);
      return RESULT_FAILED;
    }
    if (found == xb::kSeekFound) {
      errorReport(MSG_TA_EXISTS);
      return RESULT_FAILED;
    }
  }
  sqltable.startNewRow();
  xb::Field* fTable = sqltable.findField("TABLE");
  xb::Field* fFileName = sqltable.findField("FILENAME");
  xb::Field* fColCount = sqltable.findField("COLCOUNT");
  xb::Field* fCreator = sqltable.findField("CREATOR");
  if (!fTable || !fFileName || !fColCount || !fCreator) return RESULT_FAILED;
  // A name too long for a path is refused, never cut into another name.
  if (!namesFit) {
    formattedErrorReport(MSG_NO_DATA_FILE, argument);
    return RESULT_FAILED;
  }
  fTable->assignText(table);
  fFileName->assignText(fileName);
  fCreator->assignText(kCreator);
  xb::Table* data = openUserTable(path);
  if (!data) {
    formattedErrorReport(MSG_NO_DATA_FILE, argument);
    return RESULT_FAILED;
  }
  fColCount->assignNumber(data->fieldCount());
  data->close();
  if (sqltable.append() != 0) {
    errorReport(MSG_TA_NO_DICTIONARY);
    return RESULT_FAILED;
  }
  return RESULT_OK;
}

int32_t addColumnRows(xb::Table& sqlcolmn, const char* table, const char* argument,
                      const char* path) {
  static const char* const kNames[] = {"TABLE",    "COLUMN",   "TYPE",    "WIDTH",
                                       "DECIMALS", "POSITION", "CREATOR", "NULLSOK"};
  xb::Field* f[8];
  for (int i = 0; i < 8; ++i)
    if (!(f[i] = sqlcolmn.findField(kNames[i]))) return RESULT_FAILED;
  xb::Table* data = openUserTable(path);
  if (!data) {
    formattedErrorReport(MSG_NO_DATA_FILE, argument);
    return RESULT_FAILED;
  }
  int32_t result = RESULT_OK;
  const int count = data->fieldCount();
  for (int i = 1; i <= count; ++i) {
    const xb::Field* field = data->field(i);
    if (!field) continue;
    const FieldValues v = describeField(*field);
    sqlcolmn.startNewRow();
    f[0]->assignText(table);
    f[1]->assignText(field->name());
    f[2]->assignText(v.type);
    f[3]->assignNumber(v.width);
    f[4]->assignNumber(v.decimals);
    f[5]->assignNumber(i);
    f[6]->assignText(kCreator);
    f[7]->assignText("T");
    if (sqlcolmn.append() != 0) {
      errorReport(MSG_TA_NO_DICTIONARY);
      result = RESULT_FAILED;
      break;
    }
  }
  data->close();
  return result;
}

// Finds the table's row; it is removed by dropTableRow once its columns are gone.
int32_t findTableRow(xb::Table& sqltable, char* table, std::string& key) {
  xb::Tag* crtb = sqltable.findTag("CRTB");
  if (!crtb) return RESULT_FAILED;
  sqltable.selectTag(crtb);
  txStrupr(table);
  key = fixedKey(kCreator, 8, table, 30);
  const int found = sqltable.seek(key);
  if (found < 0) {
    errorReport(MSG_TA_NO_DICTIONARY);
    return RESULT_FAILED;
  }
  if (found != xb::kSeekFound) {
    errorReport(MSG_TD_NOT_REGISTERED);
    return found;  // 2 or 3 tells whether a greater key exists
  }
  return RESULT_OK;
}

// Removes the row found by findTableRow.
int32_t dropTableRow(xb::Table& sqltable) {
  if (sqltable.deleteRow() != 0 || sqltable.pack() != 0) {
    errorReport(MSG_TA_NO_DICTIONARY);
    return RESULT_FAILED;
  }
  return RESULT_OK;
}

int32_t dropColumnRows(xb::Table& sqlcolmn, const std::string& key) {
  xb::Tag* ccrtb = sqlcolmn.findTag("CCRTB");
  if (!ccrtb) return RESULT_FAILED;
  sqlcolmn.selectTag(ccrtb);
  (void)sqlcolmn.seek(key);  // positions on the first match, or past it
  bool matched = true;
  while (!sqlcolmn.eof() && matched) {
    const std::string current = ccrtb->currentKey();
    matched = current.size() <= key.size() &&
              std::memcmp(current.data(), key.data(), current.size()) == 0;
    if (matched && sqlcolmn.deleteRow() != 0) break;
    if (sqlcolmn.skip(1) < 0) break;
  }
  if (sqlcolmn.pack() != 0) {
    errorReport(MSG_TA_NO_DICTIONARY);
    return RESULT_FAILED;
  }
  return RESULT_OK;
}

}  // namespace

int32_t registerTable(int argc, char** argv, int32_t code) {
  if ((code == CMD_TA && argc < 4) || (code == CMD_TD && argc < 3)) return RESULT_FAILED;
  xb::CODE4& engine = *state().engine;
  char tablePath[PATH_SIZE], columnPath[PATH_SIZE];
  dictionaryPath(tablePath, "sqltable");
  dictionaryPath(columnPath, "sqlcolmn");
  xb::Table* sqltable = engine.openTable(tablePath);
  xb::Table* sqlcolmn = sqltable ? engine.openTable(columnPath) : nullptr;
  if (!sqltable || !sqlcolmn) {
    errorReport(MSG_TA_NO_DICTIONARY);
    engine.closeAll();
    return RESULT_FAILED;
  }

  int32_t result;
  if (code == CMD_TA) {
    const char* argument = argv[2];
    char* table = argv[3];
    char fileName[PATH_SIZE], path[PATH_SIZE];
    const bool namesFit = dataFileNames(argument, fileName, path);
    result = addTableRow(*sqltable, table, argument, fileName, path, namesFit);
    // The table's row reaches the disk before its columns and leaves it after
    // them, so a process stopped between the two tables leaves a registration
    // that TA reports and TD removes, never column rows no table row owns.
    if (result == RESULT_OK && sqltable->flush() != 0) {
      errorReport(MSG_TA_NO_DICTIONARY);
      result = RESULT_FAILED;
    }
    if (result == RESULT_OK) result = addColumnRows(*sqlcolmn, table, argument, path);
  } else {
    std::string key;
    result = findTableRow(*sqltable, argv[2], key);
    if (result == RESULT_OK) result = dropColumnRows(*sqlcolmn, key);
    if (result == RESULT_OK) result = dropTableRow(*sqltable);
  }
  // Changes reach the files when the tables are closed; a failure there must
  // not read as success.
  if (engine.closeAll() != 0 && result == RESULT_OK) {
    errorReport(MSG_TA_NO_DICTIONARY);
    result = RESULT_FAILED;
  }
  return result;
}

}  // namespace tabcat
