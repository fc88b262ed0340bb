// The three dictionary tables, what every command needs of them, and INIT.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "tool/tool.h"
#include "xbase/xbase.h"

namespace tabcat {

namespace {

constexpr const char* kNotDeleted = ".NOT. DELETED()";

const xb::FieldDef kSqlIndexFields[] = {{"OWNER", 'C', 8, 0},      {"NAME", 'C', 30, 0},  {"FILENAME", 'C', 254, 0},
                                        {"TABLEOWNER", 'C', 8, 0}, {"TABLE", 'C', 30, 0}, {"ASC", 'C', 1, 0},
                                        {"UNIQUE", 'C', 1, 0},     {"EXPR", 'C', 220, 0}, {nullptr, 0, 0, 0}};
const xb::TagDef kSqlIndexTags[] = {{"OWNTBNM", "OWNER+TABLE+NAME", kNotDeleted, 0, 0},
                                    {"OWNTB", "OWNER+TABLE", kNotDeleted, 0, 0},
                                    {nullptr, nullptr, nullptr, 0, 0}};

const xb::FieldDef kSqlTableFields[] = {{"TABLE", 'C', 30, 0},  {"FILENAME", 'C', 254, 0}, {"MDXFILE", 'C', 254, 0},
                                        {"CREATOR", 'C', 8, 0}, {"COLCOUNT", 'N', 3, 0},   {nullptr, 0, 0, 0}};
const xb::TagDef kSqlTableTags[] = {{"TABLE", "TABLE", kNotDeleted, 0, 0},
                                    {"CREATOR", "CREATOR", kNotDeleted, 0, 0},
                                    {"CRTB", "CREATOR+TABLE", kNotDeleted, 0, 0},
                                    {nullptr, nullptr, nullptr, 0, 0}};

const xb::FieldDef kSqlColmnFields[] = {{"TABLE", 'C', 30, 0},   {"COLUMN", 'C', 10, 0}, {"CREATOR", 'C', 8, 0},
                                        {"TYPE", 'C', 15, 0},    {"WIDTH", 'N', 3, 0},   {"DECIMALS", 'N', 2, 0},
                                        {"POSITION", 'N', 4, 0}, {"NULLSOK", 'L', 1, 0}, {nullptr, 0, 0, 0}};
const xb::TagDef kSqlColmnTags[] = {{"CTABLE", "TABLE", kNotDeleted, 0, 0},
                                    {"CCOLUMN", "COLUMN", kNotDeleted, 0, 0},
                                    {"CCRTB", "CREATOR+TABLE", kNotDeleted, 0, 0},
                                    {"CRTBCL", "CREATOR+TABLE+COLUMN", kNotDeleted, 0, 0},
                                    {"CRTBPS", "CREATOR+TABLE+STR(POSITION)", kNotDeleted, 0, 0},
                                    {nullptr, nullptr, nullptr, 0, 0}};

constexpr int kAnchorTable = 1;  // sqltable

std::string lastComponent(const std::string& path) {
  const size_t cut = path.find_last_of("/\\:");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Every file of a table, as the engine makes them: data, group, indexes.
std::vector<std::string> filesOf(const DictionaryTable& t, const char* tablePath) {
  const std::string base(tablePath);
  std::vector<std::string> files{base + ".DBF", base + ".CGP"};
  const std::string dir = base.substr(0, base.size() - std::strlen(t.file));
  for (const xb::TagDef* tag = t.tags; tag->name; ++tag) files.push_back(dir + tag->name + ".NDX");
  return files;
}

}  // namespace

// In the order INIT tests and creates them.
const DictionaryTable kDictionaryTables[kDictionaryTableCount] = {
    {"sqlindex", "SQLINDEX", kSqlIndexFields, kSqlIndexTags},
    {"sqltable", "SQLTABLE", kSqlTableFields, kSqlTableTags},
    {"sqlcolmn", "SQLCOLMN", kSqlColmnFields, kSqlColmnTags}};

std::vector<std::string> dictionaryFileNames() {
  std::vector<std::string> names;
  const DictionaryTable& anchor = kDictionaryTables[kAnchorTable];
  for (const std::string& f : filesOf(anchor, anchor.file)) names.push_back(f);
  for (int i = 0; i < kDictionaryTableCount; ++i)
    if (i != kAnchorTable)
      for (const std::string& f : filesOf(kDictionaryTables[i], kDictionaryTables[i].file)) names.push_back(f);
  return names;
}

namespace {

// What a command writes beside a dictionary file: its journal, its new copy.
constexpr const char* kBesideSuffixes[] = {"", ".JNL", ".NEW"};

// The directory part of a path ("" for none) and its last component.
void splitLast(const std::string& path, std::string* dir, std::string* base) {
  size_t cut = path.size();
  while (cut > 0 && !plat::isSep(path[cut - 1])) --cut;
  *dir = path.substr(0, cut);
  *base = path.substr(cut);
}

}  // namespace

bool isDictionaryFile(const char* path, std::string* which) {
  std::string dir, base;
  splitLast(path, &dir, &base);
  const std::string dictDir = state().dictionaryDir[0] ? state().dictionaryDir : plat::currentDirectory();
  const bool inDictionaryDir = plat::sameFile(dir.empty() ? "." : dir.c_str(), dictDir.c_str());
  for (const std::string& name : dictionaryFileNames())
    for (const char* suffix : kBesideSuffixes) {
      const std::string file = name + suffix;
      char full[PATH_SIZE];
      const bool named = inDictionaryDir && plat::stricmp(base.c_str(), file.c_str()) == 0;
      if (named ||
          (buildPath(full, nullptr, state().dictionaryDir, file.c_str(), nullptr) && plat::sameFile(path, full))) {
        if (which) *which = file;
        return true;
      }
    }
  return false;
}

const DictionaryTable* dictionaryTable(const char* name) {
  for (const DictionaryTable& t : kDictionaryTables)
    if (std::strcmp(t.name, name) == 0) return &t;
  return nullptr;
}

bool dictionaryPath(char* out, const char* name) {
  const DictionaryTable* t = dictionaryTable(name);
  return buildPath(out, nullptr, state().dictionaryDir, t ? t->file : name, nullptr);
}

xb::Table* openDictionaryTable(const char* name) {
  char path[PATH_SIZE];
  if (!dictionaryPath(path, name)) return nullptr;
  return state().engine->openTable(path);
}

namespace {

// The first index of the table's definition that it did not open with.
const xb::TagDef* firstMissingTag(xb::Table& table, const DictionaryTable& t) {
  for (const xb::TagDef* tag = t.tags; tag->name; ++tag)
    if (!table.findTag(tag->name)) return tag;
  return nullptr;
}

}  // namespace

std::string missingIndex(xb::Table& table, const char* name) {
  const DictionaryTable* t = dictionaryTable(name);
  if (!t || !firstMissingTag(table, *t)) return {};
  return std::string(t->file) + ".CGP";
}

bool reportedMissingIndex(xb::Table& table, const char* name) {
  const DictionaryTable* t = dictionaryTable(name);
  const xb::TagDef* tag = t ? firstMissingTag(table, *t) : nullptr;
  if (!tag) return false;
  damageReport(std::string(t->file) + ".CGP");
  char path[PATH_SIZE];
  dictionaryPath(path, name);
  reasonLine(std::string(path) + ".CGP", std::string("lists no index ") + tag->name);
  return true;
}

bool dictionaryFields(xb::Table& table, const char* const* names, int count, xb::Field** out) {
  for (int i = 0; i < count; ++i)
    if (!(out[i] = table.findField(names[i]))) {
      reasonLine(table.path(), std::string("has no field ") + names[i]);
      return false;
    }
  return true;
}

void damageReport(const std::string& file) { formattedErrorReport(MSG_DAMAGED, lastComponent(file).c_str()); }

bool reportedDamage() {
  const xb::CODE4& engine = *state().engine;
  if (engine.errorCode() != xb::kErrDamaged || engine.errorFile().empty()) return false;
  damageReport(engine.errorFile());
  explainEngineError(engine.errorFile());
  return true;
}

void ambiguityReport(const char* name, const std::vector<std::string>& matches) {
  std::string argument = name;
  argument += " (";
  for (size_t i = 0; i < matches.size(); ++i) argument += (i ? ", " : "") + lastComponent(matches[i]);
  argument += ")";
  formattedErrorReport(MSG_AMBIGUOUS, argument.c_str());
}

namespace {

// A commit past its commit point stands even when writing it in place
// failed; the user hears of it on standard error, the report stays as the
// command's success makes it.
void notePendingCommit() {
  const xb::CODE4& engine = *state().engine;
  if (engine.commitPending())
    reasonLine("the change is made, but writing it into the dictionary files failed (" + engine.errorText() +
               "); the next command finishes it.");
}

}  // namespace

int commitDictionaryChanges(xb::Table& sqltable) {
  const int rc = state().engine->commit(&sqltable);
  if (rc == 0) notePendingCommit();
  return rc;
}

bool commitDictionary(xb::Table& sqltable, int32_t failure) {
  if (commitDictionaryChanges(sqltable) != 0) {
    errorReport(failure);
    explainEngineError(sqltable.path());
    return false;
  }
  return true;
}

namespace {

// The first table (in creation order) one of whose files is there already,
// and that file.
const DictionaryTable* tableInTheWay(char paths[][PATH_SIZE], std::string* file) {
  for (int i = 0; i < kDictionaryTableCount; ++i)
    for (const std::string& f : filesOf(kDictionaryTables[i], paths[i]))
      if (plat::taken(f.c_str())) {
        *file = f;
        return &kDictionaryTables[i];
      }
  return nullptr;
}

// Report MSG_INIT_CREATE_FAILED for the table a file is in the way of.  A
// table whose files are there but did not open says why it did not.
void inTheWayReport(const DictionaryTable& t, const std::string& file, const xb::CODE4::OpenFailure& failure) {
  initReport(MSG_INIT_CREATE_FAILED, t.name);
  if (failure.code != xb::kOk && failure.code != xb::kErrOpen) explainOpenFailure(failure);
  else reasonLine(file, "is in the way (INIT never replaces a file)");
}

}  // namespace

void runInit() {
  xb::CODE4& engine = *state().engine;
  char paths[kDictionaryTableCount][PATH_SIZE];
  for (int i = 0; i < kDictionaryTableCount; ++i) dictionaryPath(paths[i], kDictionaryTables[i].name);

  // An INIT (or any command) stopped after its commit point is finished
  // first, so that what follows sees the dictionary it left.
  engine.openTable(paths[kAnchorTable]);
  engine.closeAll();

  // A table exists only when it opens with its group file and index files.
  xb::CODE4::OpenFailure failures[kDictionaryTableCount];
  for (int i = 0; i < kDictionaryTableCount; ++i) {
    if (engine.openTable(paths[i])) {
      initReport(MSG_INIT_EXISTS, kDictionaryTables[i].name);
      engine.closeAll();
      return;
    }
    failures[i] = engine.openFailure();
  }
  // All sixteen names must be free before anything is made, so that INIT
  // either makes the whole dictionary or nothing.
  std::string blocking;
  if (const DictionaryTable* t = tableInTheWay(paths, &blocking)) {
    inTheWayReport(*t, blocking, failures[t - kDictionaryTables]);
    return;
  }
  engine.begin();
  xb::Table* created[kDictionaryTableCount] = {};
  for (int i = 0; i < kDictionaryTableCount; ++i) {
    created[i] = engine.createTable(paths[i], kDictionaryTables[i].fields, kDictionaryTables[i].tags);
    if (!created[i]) {
      const bool inTheWay = engine.errorCode() == xb::kErrExists;
      engine.rollback();
      if (inTheWay) initReport(MSG_INIT_CREATE_FAILED, kDictionaryTables[i].name);
      else errorReport(MSG_INIT_FAILED);
      explainEngineError(std::string(paths[i]) + ".DBF");
      return;
    }
  }
  if (engine.commit(created[kAnchorTable]) != 0) {
    // Another INIT may have made the tables meanwhile.
    if (engine.errorCode() == xb::kErrExists) {
      if (const DictionaryTable* t = tableInTheWay(paths, &blocking)) {
        inTheWayReport(*t, blocking, {});
      } else {
        initReport(MSG_INIT_CREATE_FAILED, kDictionaryTables[0].name);
        explainEngineError(std::string(paths[kAnchorTable]) + ".DBF");
      }
    } else {
      errorReport(MSG_INIT_FAILED);
      explainEngineError(std::string(paths[kAnchorTable]) + ".DBF");
    }
    engine.closeAll();
    return;
  }
  notePendingCommit();
  engine.closeAll();
}

}  // namespace tabcat
