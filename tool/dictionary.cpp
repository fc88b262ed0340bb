// The three dictionary tables and INIT.
#include "tool/tool.h"
#include "xbase/xbase.h"

namespace tabcat {

namespace {

constexpr const char* kNotDeleted = ".NOT. DELETED()";

const xb::FieldDef kSqlIndexFields[] = {
    {"OWNER", 'C', 8, 0},      {"NAME", 'C', 30, 0},  {"FILENAME", 'C', 254, 0},
    {"TABLEOWNER", 'C', 8, 0}, {"TABLE", 'C', 30, 0}, {"ASC", 'C', 1, 0},
    {"UNIQUE", 'C', 1, 0},     {"EXPR", 'C', 220, 0}, {nullptr, 0, 0, 0}};
const xb::TagDef kSqlIndexTags[] = {{"OWNTBNM", "OWNER+TABLE+NAME", kNotDeleted, 0, 0},
                                    {"OWNTB", "OWNER+TABLE", kNotDeleted, 0, 0},
                                    {nullptr, nullptr, nullptr, 0, 0}};

const xb::FieldDef kSqlTableFields[] = {{"TABLE", 'C', 30, 0},    {"FILENAME", 'C', 254, 0},
                                        {"MDXFILE", 'C', 254, 0}, {"CREATOR", 'C', 8, 0},
                                        {"COLCOUNT", 'N', 3, 0},  {nullptr, 0, 0, 0}};
const xb::TagDef kSqlTableTags[] = {{"TABLE", "TABLE", kNotDeleted, 0, 0},
                                    {"CREATOR", "CREATOR", kNotDeleted, 0, 0},
                                    {"CRTB", "CREATOR+TABLE", kNotDeleted, 0, 0},
                                    {nullptr, nullptr, nullptr, 0, 0}};

const xb::FieldDef kSqlColmnFields[] = {
    {"TABLE", 'C', 30, 0}, {"COLUMN", 'C', 10, 0},  {"CREATOR", 'C', 8, 0},
    {"TYPE", 'C', 15, 0},  {"WIDTH", 'N', 3, 0},    {"DECIMALS", 'N', 2, 0},
    {"POSITION", 'N', 4, 0}, {"NULLSOK", 'L', 1, 0}, {nullptr, 0, 0, 0}};
const xb::TagDef kSqlColmnTags[] = {{"CTABLE", "TABLE", kNotDeleted, 0, 0},
                                    {"CCOLUMN", "COLUMN", kNotDeleted, 0, 0},
                                    {"CCRTB", "CREATOR+TABLE", kNotDeleted, 0, 0},
                                    {"CRTBCL", "CREATOR+TABLE+COLUMN", kNotDeleted, 0, 0},
                                    {"CRTBPS", "CREATOR+TABLE+STR(POSITION)", kNotDeleted, 0, 0},
                                    {nullptr, nullptr, nullptr, 0, 0}};

struct DictionaryTable {
  const char* name;
  const xb::FieldDef* fields;
  const xb::TagDef* tags;
};
// In the order INIT tests and creates them.
const DictionaryTable kTables[] = {{"sqlindex", kSqlIndexFields, kSqlIndexTags},
                                   {"sqltable", kSqlTableFields, kSqlTableTags},
                                   {"sqlcolmn", kSqlColmnFields, kSqlColmnTags}};

}  // namespace

void runInit() {
  xb::CODE4& engine = *state().engine;
  char paths[3][PATH_SIZE];
  for (int i = 0; i < 3; ++i) dictionaryPath(paths[i], kTables[i].name);

  // A table exists only when it opens with its group file and index files.
  for (int i = 0; i < 3; ++i) {
    if (engine.openTable(paths[i])) {
      initReport(MSG_INIT_EXISTS, kTables[i].name);
      engine.closeAll();
      return;
    }
  }
  xb::Table* created[3] = {};
  for (int i = 0; i < 3; ++i) {
    created[i] = engine.createTable(paths[i], kTables[i].fields, kTables[i].tags);
    if (!created[i]) {
      initReport(MSG_INIT_CREATE_FAILED, kTables[i].name);
      engine.closeAll();
      return;
    }
  }
  // The new files are complete only once written out; a failure there is a
  // failed creation too.
  bool reported = false;
  for (int i = 0; i < 3; ++i) {
    if (created[i]->close() != 0 && !reported) {
      initReport(MSG_INIT_CREATE_FAILED, kTables[i].name);
      reported = true;
    }
  }
  engine.closeAll();
}

}  // namespace tabcat
