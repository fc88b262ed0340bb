// Index registration: IA records an index file of a registered table in
// sqlindex with its key expression, ID removes such a row.  Each is one
// transaction: sqlindex changes completely or not at all.
#include <cstring>
#include <string>

#include "dictionary/dictionary.h"
#include "support/support.h"
#include "tool/tool.h"
#include "xbase/xbase.h"

namespace tabcat {

namespace {

using dict::kCreator;
using dict::PATH_SIZE;

// A change of a dictionary table that failed: damage found on the way is
// named, anything else is the command's message.
int32_t changeFailed(const xb::Table& table, int32_t message) {
  // reportedDamage() writes its own report when it returns true, so exactly one message comes out
  // either way.
  if (!reportedDamage()) {
    errorReport(message);
    explainEngineError(table.path());
  }
  return RESULT_FAILED;
}

int32_t addIndexRow(xb::Table& sqlindex, const char* table, const char* indexName, const std::string& recorded) {
  char trimmed[dict::kRecordedNameSize], dataPath[PATH_SIZE];
  if (!dict::registeredPath(recorded, dict::session().pathKeeping, trimmed, dataPath)) {
    // Name the file as recorded: it cannot be made into a path.
    formattedText(MSG_NO_DATA_FILE, trimmed);
    reasonLine(trimmed, "the name recorded in sqltable is too long to make a path of it");
    return RESULT_FAILED;
  }
  xb::CODE4& engine = dict::engine();
  engine.auto_open = false;
  xb::Table* data = engine.openTable(dataPath, xb::Access::ReadOnly);
  engine.auto_open = true;
  if (!data) {
    if (!engine.ambiguousNames().empty()) {
      ambiguityReport(dataPath, engine.ambiguousNames());
    } else {
      formattedText(MSG_NO_DATA_FILE, dataPath);
      explainOpenFailure();
    }
    return RESULT_FAILED;
  }
  char fileName[PATH_SIZE];
  if (!dict::indexFileName(indexName, fileName)) {
    formattedErrorReport(MSG_IA_BAD_INDEX, indexName);
    reasonLine(indexName, "the name is too long to make a path of it");
    return RESULT_FAILED;
  }
  xb::Tag* index = data->openIndex(indexName);
  if (!index) {
    if (!engine.ambiguousNames().empty()) {
      ambiguityReport(indexName, engine.ambiguousNames());
    } else {
      formattedErrorReport(MSG_IA_BAD_INDEX, indexName);
      explainOpenFailure();
    }
    return RESULT_FAILED;
  }
  // An index that does not describe the table's rows (another table's with
  // the same fields, a damaged copy) is no index of it.
  const xb::CheckResult checked = xb::checkTag(*index);
  if (!checked.ok) {
    formattedErrorReport(MSG_IA_BAD_INDEX, indexName);
    reasonLine(index->file(), checked.message);
    return RESULT_FAILED;
  }
  const std::string expression = index->expression();
  sqlindex.startNewRow();
  static const char* const kNames[] = {"OWNER", "NAME", "FILENAME", "TABLEOWNER", "TABLE", "ASC", "UNIQUE", "EXPR"};
  const std::string values[] = {kCreator, indexName,        fileName,         kCreator,
                                table,    dict::kAscending, dict::kNotUnique, expression};
  xb::Field* f[8];
  if (!dictionaryFields(sqlindex, kNames, 8, f)) {
    errorReport(MSG_IA_APPEND_FAILED);
    return RESULT_FAILED;
  }
  for (int i = 0; i < 8; ++i) f[i]->assignText(values[i]);
  if (sqlindex.append() != 0) return changeFailed(sqlindex, MSG_IA_APPEND_FAILED);
  return RESULT_OK;
}

int32_t indexStep(xb::Table& sqltable, const char* table, char* indexName, const std::string& recorded, int32_t code) {
  xb::Table* sqlindex = dict::openTable("sqlindex");
  if (!sqlindex) {
    errorReport(MSG_NO_SQLINDEX);
    explainOpenFailure();
    return RESULT_FAILED;
  }
  xb::Tag* owntbnm = sqlindex->findTag("OWNTBNM");
  if (!owntbnm) {
    errorReport(MSG_NO_OWNTBNM);
    char path[PATH_SIZE];
    dict::tablePath(path, "sqlindex");
    reasonLine(std::string(path) + ".CGP", "lists no index OWNTBNM");
    return RESULT_FAILED;
  }
  if (reportedMissingIndex(*sqlindex, "sqlindex")) return RESULT_FAILED;
  sqlindex->selectTag(owntbnm);
  txStrupr(indexName);
  const int found = sqlindex->seek(dict::indexKey(table, indexName));
  if (found < 0) return changeFailed(*sqlindex, MSG_NO_SQLINDEX);
  int32_t result;
  if (code == CMD_IA) {
    if (found == xb::kSeekFound) {
      errorReport(MSG_IA_EXISTS);
      return RESULT_FAILED;
    }
    result = addIndexRow(*sqlindex, table, indexName, recorded);
  } else {
    if (found != xb::kSeekFound) {
      errorReport(MSG_ID_NOT_REGISTERED);
      return RESULT_FAILED;
    }
    result = sqlindex->deleteRow() != 0 || sqlindex->pack() != 0 ? changeFailed(*sqlindex, MSG_NO_SQLINDEX) : RESULT_OK;
  }
  if (result == RESULT_OK && !commitDictionary(sqltable, code == CMD_IA ? MSG_IA_APPEND_FAILED : MSG_NO_SQLINDEX))
    result = RESULT_FAILED;
  return result;
}

}  // namespace

int32_t registerIndex(int argc, char** argv, int32_t code) {
  if (argc < 4) return RESULT_FAILED;
  xb::CODE4& engine = dict::engine();
  xb::Table* sqltable = dict::openTable("sqltable");
  if (!sqltable) {
    errorReport(MSG_NO_SQLTABLE);
    explainOpenFailure();
    engine.closeAll();
    return RESULT_FAILED;
  }
  if (reportedMissingIndex(*sqltable, "sqltable")) {
    engine.closeAll();
    return RESULT_FAILED;
  }
  sqltable->selectTag(sqltable->findTag("CRTB"));
  char* table = argv[3];
  txStrupr(table);
  const int found = sqltable->seek(dict::tableKey(table));
  xb::Field* fileName = sqltable->findField("FILENAME");
  // Reading the row checks that it holds the key it was found by.
  const std::string recorded = found == xb::kSeekFound && fileName ? fileName->text() : std::string();
  if (found != xb::kSeekFound || sqltable->eof()) {
    if (found < 0 || found == xb::kSeekFound) {
      changeFailed(*sqltable, MSG_NO_SQLTABLE);
    } else {
      formattedErrorReport(MSG_TABLE_NOT_REGISTERED, table);
    }
    engine.closeAll();
    return RESULT_FAILED;
  }
  engine.begin();
  int32_t result = indexStep(*sqltable, table, argv[2], recorded, code);
  if (result != RESULT_OK) engine.rollback();
  engine.closeAll();
  return result;
}

}  // namespace tabcat
