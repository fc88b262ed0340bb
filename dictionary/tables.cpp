// The three dictionary tables: their fields, their index files, and the
// names of the sixteen files they are made of.
#include <cstring>
#include <string>
#include <vector>

#include "dictionary/dictionary.h"
#include "xbase/xbase.h"

namespace dict {

namespace {

// Stands as the condition of each tag below, so a row marked deleted is left out of the indexes
// and a key search does not land on it.
constexpr const char* kNotDeleted = ".NOT. DELETED()";

// OWNER, TABLE and NAME must keep the widths that fixedKey pads to in names.cpp (8, 30 and 30), or
// keys built there no longer match the index.
const xb::FieldDef kSqlIndexFields[] = {{"OWNER", 'C', 8, 0},      {"NAME", 'C', 30, 0},  {"FILENAME", 'C', 254, 0},
                                        {"TABLEOWNER", 'C', 8, 0}, {"TABLE", 'C', 30, 0}, {"ASC", 'C', 1, 0},
                                        {"UNIQUE", 'C', 1, 0},     {"EXPR", 'C', 220, 0}, {nullptr, 0, 0, 0}};
// OWNTBNM keys are 8 + 30 + 30 = 68 bytes; OWNTB holds the first 38 of them, enough to find a
// table's indexes without knowing their names.
const xb::TagDef kSqlIndexTags[] = {{"OWNTBNM", "OWNER+TABLE+NAME", kNotDeleted, 0, 0},
                                    {"OWNTB", "OWNER+TABLE", kNotDeleted, 0, 0},
                                    {nullptr, nullptr, nullptr, 0, 0}};

// COLCOUNT's three digits are the source of kMaxRecordedColumns (999); change the two together.
const xb::FieldDef kSqlTableFields[] = {{"TABLE", 'C', 30, 0},  {"FILENAME", 'C', 254, 0}, {"MDXFILE", 'C', 254, 0},
                                        {"CREATOR", 'C', 8, 0}, {"COLCOUNT", 'N', 3, 0},   {nullptr, 0, 0, 0}};
const xb::TagDef kSqlTableTags[] = {{"TABLE", "TABLE", kNotDeleted, 0, 0},
                                    {"CREATOR", "CREATOR", kNotDeleted, 0, 0},
                                    {"CRTB", "CREATOR+TABLE", kNotDeleted, 0, 0},
                                    {nullptr, nullptr, nullptr, 0, 0}};

const xb::FieldDef kSqlColmnFields[] = {{"TABLE", 'C', 30, 0},   {"COLUMN", 'C', 10, 0}, {"CREATOR", 'C', 8, 0},
                                        {"TYPE", 'C', 15, 0},    {"WIDTH", 'N', 3, 0},   {"DECIMALS", 'N', 2, 0},
                                        {"POSITION", 'N', 4, 0}, {"NULLSOK", 'L', 1, 0}, {nullptr, 0, 0, 0}};
// STR pads the number on the left to ten characters, so in CRTBPS position 2 sorts before position
// 10, which unpadded text would reverse.
const xb::TagDef kSqlColmnTags[] = {{"CTABLE", "TABLE", kNotDeleted, 0, 0},
                                    {"CCOLUMN", "COLUMN", kNotDeleted, 0, 0},
                                    {"CCRTB", "CREATOR+TABLE", kNotDeleted, 0, 0},
                                    {"CRTBCL", "CREATOR+TABLE+COLUMN", kNotDeleted, 0, 0},
                                    {"CRTBPS", "CREATOR+TABLE+STR(POSITION)", kNotDeleted, 0, 0},
                                    {nullptr, nullptr, nullptr, 0, 0}};

}  // namespace

// In the order INIT tests and creates them.
const TableDef kTables[kTableCount] = {{"sqlindex", "SQLINDEX", kSqlIndexFields, kSqlIndexTags},
                                       {"sqltable", "SQLTABLE", kSqlTableFields, kSqlTableTags},
                                       {"sqlcolmn", "SQLCOLMN", kSqlColmnFields, kSqlColmnTags}};

// The match is case-sensitive: "sqltable" is found, "SQLTABLE" gives null. The result points into
// kTables, so it stays valid for the whole run.
const TableDef* definition(const char* name) {
  for (const TableDef& t : kTables)
    if (std::strcmp(t.name, name) == 0) return &t;
  return nullptr;
}

// tablePath must end in table.file, since only that many characters are cut to get the directory:
// "DIR/SQLTABLE" less 8 leaves "DIR/". Index files carry the tag's name alone, so tag names must
// differ across all three tables.
std::vector<std::string> filesOf(const TableDef& table, const char* tablePath) {
  const std::string base(tablePath);
  std::vector<std::string> files{base + ".DBF", base + ".CGP"};
  const std::string dir = base.substr(0, base.size() - std::strlen(table.file));
  for (const xb::TagDef* tag = table.tags; tag->name; ++tag) files.push_back(dir + tag->name + ".NDX");
  return files;
}

// Passing the bare file name as the path leaves an empty directory, hence bare names. The count is
// 5 for sqltable, 4 for sqlindex and 7 for sqlcolmn.
std::vector<std::string> fileNames() {
  std::vector<std::string> names;
  const TableDef& anchor = kTables[kAnchorTable];
  for (const std::string& f : filesOf(anchor, anchor.file)) names.push_back(f);
  for (int i = 0; i < kTableCount; ++i)
    if (i != kAnchorTable)
      for (const std::string& f : filesOf(kTables[i], kTables[i].file)) names.push_back(f);
  return names;
}

const xb::TagDef* missingTag(xb::Table& table, const char* name) {
  const TableDef* t = definition(name);
  if (!t) return nullptr;
  for (const xb::TagDef* tag = t->tags; tag->name; ++tag)
    if (!table.findTag(tag->name)) return tag;
  return nullptr;
}

}  // namespace dict
