// check: each dictionary table against its definition (fields, group file,
// index files walked against the rows), then each registration against
// the files it names.
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tabdict/dict.h"
#include "tabdict/tabdict.h"
#include "tool/tool.h"
#include "xbase/xbase.h"

namespace tabdict {

namespace {

void problem(int& count, const std::string& file, const std::string& what) {
  out(file + ": " + what);
  ++count;
}

std::string fieldText(const std::string& name, const std::string& type, long width, long decimals) {
  std::string text = name + " " + type + " " + std::to_string(width);
  if (decimals != 0) {
    text += '.';
    text += std::to_string(decimals);
  }
  return text;
}

std::string stemOf(const std::string& path) {
  size_t start = path.find_last_of("/\\:");
  start = start == std::string::npos ? 0 : start + 1;
  const size_t dot = path.find('.', start);
  return path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
}

bool sameText(const std::string& a, const std::string& b) { return plat::stricmp(a.c_str(), b.c_str()) == 0; }

// The fields against the definition; true when they agree.
bool checkStructure(xb::Table& t, const tabcat::DictionaryTable& def, int& problems) {
  const std::string file = dictionaryFile(def.name, "DBF");
  const int before = problems;
  int expected = 0;
  while (def.fields[expected].name) ++expected;
  if (t.fieldCount() != expected)
    problem(problems, file, "has " + std::to_string(t.fieldCount()) + " fields, expected " + std::to_string(expected));
  for (int i = 1; i <= t.fieldCount() && i <= expected; ++i) {
    const xb::Field& f = *t.field(i);
    const xb::FieldDef& d = def.fields[i - 1];
    if (fieldAsDefined(f, d)) continue;
    problem(problems, file,
            "field " + std::to_string(i) + " is " +
                fieldText(f.name(), std::string(1, f.type()), f.width(), f.decimals()) + ", expected " +
                fieldText(d.name, std::string(1, static_cast<char>(d.type)), static_cast<long>(d.width),
                          static_cast<long>(d.decimals)));
  }
  return problems == before;
}

// The group file lists every index file of the definition, and each of
// them holds exactly the keys of the rows.
void checkIndexFiles(xb::Table& t, const tabcat::DictionaryTable& def, int& problems) {
  const std::string group = dictionaryFile(def.name, "CGP");
  std::vector<std::string> listed;
  std::string why;
  const int rc = xb::groupFileIndexes(t.path().c_str(), listed, &why);
  if (rc == xb::kErrOpen) {
    const std::string path = dictionaryFilePath(def.name, "CGP");
    problem(problems, group, plat::exists(path.c_str()) ? "cannot be opened" : "missing");
  } else if (rc != xb::kOk) {
    problem(problems, group, why);
  }
  for (const xb::TagDef* tag = def.tags; tag->name; ++tag) {
    const std::string file = std::string(tag->name) + ".NDX";
    std::string path = dictionaryFilePath(tag->name, "NDX");
    bool inGroup = false;
    for (const std::string& p : listed) {
      if (!sameText(stemOf(p), tag->name)) continue;
      inGroup = true;
      path = p;
    }
    if (rc == xb::kOk && !inGroup) problem(problems, group, "does not list " + file);
    if (!plat::exists(path.c_str())) {
      problem(problems, file, "missing");
      continue;
    }
    const xb::CheckResult r = xb::checkIndexFile(t.path().c_str(), path.c_str());
    if (!r.ok) problem(problems, file, r.message);
    else if (!sameText(r.expression, tag->expression))
      problem(problems, file, "key expression is " + r.expression + ", expected " + tag->expression);
  }
}

// A registered data file opened read-only without its index files; null
// when it cannot be (the problem is told).
xb::Table* openRegistered(const TableRow& t, std::string* dataFile, int& problems) {
  char trimmedName[tabcat::kRecordedNameSize], path[tabcat::PATH_SIZE];
  if (!tabcat::registeredPath(t.fileName, trimmedName, path)) {
    problem(problems, dictionaryFile("sqltable", "DBF"),
            "table " + t.table + ": FILENAME " + t.fileName + " does not fit a path");
    return nullptr;
  }
  *dataFile = withDefaultExtension(path, "DBF");
  xb::Table* data = openWithoutIndexes(path, xb::Access::ReadOnly);
  if (!data) problem(problems, displayName(*dataFile), openFailure(path) + ", registered as table " + t.table);
  return data;
}

// The column rows of a table against its data file's fields.
void checkColumns(xb::Table& data, const std::vector<const ColumnRow*>& columns, const std::string& table,
                  int& problems) {
  const std::string file = displayName(data.path());
  const std::vector<const xb::Field*> fields = tabcat::userColumns(data);
  const long count = static_cast<long>(fields.size());
  std::set<long> described;
  for (const ColumnRow* c : columns) {
    long position = 0, width = 0, decimals = 0;
    if (!wholeNumber(c->position, &position) || position < 1 || position > count) {
      problem(problems, dictionaryFile("sqlcolmn", "DBF"),
              "column " + c->column + " of table " + table + ": POSITION " + c->position + ", but " + file + " has " +
                  std::to_string(count) + " fields");
      continue;
    }
    described.insert(position);
    const xb::Field& f = *fields[static_cast<size_t>(position - 1)];
    const tabcat::RecordedField r = tabcat::recordedField(f);
    const bool same = wholeNumber(c->width, &width) && wholeNumber(c->decimals, &decimals) &&
                      sameText(c->column, f.name()) && c->type == r.type && width == r.width && decimals == r.decimals;
    if (!same)
      problem(problems, file,
              "field " + c->position + " is " + fieldText(f.name(), r.type, r.width, r.decimals) + ", but " +
                  dictionaryFile("sqlcolmn", "DBF") + " records " + c->column + " " + c->type + " " + c->width +
                  (trimmed(c->decimals) == "0" ? "" : "." + c->decimals));
  }
  for (long i = 1; i <= count; ++i)
    if (!described.count(i))
      problem(problems, file,
              "field " + std::to_string(i) + " (" + fields[static_cast<size_t>(i - 1)]->name() + ") has no row in " +
                  dictionaryFile("sqlcolmn", "DBF"));
}

// Each sqltable row: its data file, COLCOUNT and columns.  Fills
// `dataFiles` with the data file of each table that opened.
void checkTables(const Rows& rows, std::map<std::string, std::string>& dataFiles, int& problems) {
  std::map<std::string, size_t> registrations;
  for (const TableRow& t : rows.tables) ++registrations[t.table];
  std::set<std::string> columnsChecked;
  for (const TableRow& t : rows.tables) {
    const std::vector<const ColumnRow*> columns = columnsOf(rows, t.table);
    long colCount = 0;
    const bool counted = wholeNumber(t.colCount, &colCount);
    const size_t times = registrations[t.table];
    if (!counted) {
      problem(problems, dictionaryFile("sqltable", "DBF"),
              "table " + t.table + ": COLCOUNT " + t.colCount + " is not a number");
    } else if (columns.size() != static_cast<size_t>(colCount) * times) {
      problem(problems, dictionaryFile("sqltable", "DBF"),
              "table " + t.table + ": COLCOUNT " + t.colCount +
                  (times > 1 ? " in each of " + std::to_string(times) + " registrations" : std::string()) + ", but " +
                  dictionaryFile("sqlcolmn", "DBF") + " holds " + std::to_string(columns.size()) + " columns of it");
    }
    std::string dataFile;
    xb::Table* data = openRegistered(t, &dataFile, problems);
    if (!data) continue;
    dataFiles.emplace(t.table, dataFile);
    const long fieldCount = static_cast<long>(tabcat::userColumns(*data).size());
    if (counted && fieldCount != colCount)
      problem(problems, displayName(dataFile),
              "has " + std::to_string(fieldCount) + " fields, but table " + t.table + " is registered with COLCOUNT " +
                  t.colCount);
    // Registered more than once (path-keeping mode allows it): the rows
    // of all registrations describe the same fields.
    if (columnsChecked.insert(t.table).second && times == 1) checkColumns(*data, columns, t.table, problems);
    data->close();
  }
}

void checkOrphans(const Rows& rows, int& problems) {
  std::set<std::string> registered;
  for (const TableRow& t : rows.tables) registered.insert(t.table);
  std::vector<std::string> order;
  std::map<std::string, size_t> orphans;
  for (const ColumnRow& c : rows.columns)
    if (!registered.count(c.table) && orphans[c.table]++ == 0) order.push_back(c.table);
  for (const std::string& t : order)
    problem(problems, dictionaryFile("sqlcolmn", "DBF"),
            std::to_string(orphans[t]) + (orphans[t] == 1 ? " column" : " columns") + " of table " + t +
                ", which has no row in " + dictionaryFile("sqltable", "DBF"));
  for (const IndexRow& i : rows.indexes)
    if (!registered.count(i.table))
      problem(
          problems, dictionaryFile("sqlindex", "DBF"),
          "index " + i.name + " of table " + i.table + ", which has no row in " + dictionaryFile("sqltable", "DBF"));
}

// Each sqlindex row of a registered table: its index file is there and
// fits the table's data file.
void checkIndexRows(const Rows& rows, const std::map<std::string, std::string>& dataFiles, int& problems) {
  for (const IndexRow& i : rows.indexes) {
    const auto data = dataFiles.find(i.table);
    if (data == dataFiles.end()) continue;  // no table, or its data file told about already
    char trimmedName[tabcat::kRecordedNameSize], path[tabcat::PATH_SIZE];
    if (!tabcat::registeredPath(i.fileName, trimmedName, path)) {
      problem(problems, dictionaryFile("sqlindex", "DBF"),
              "index " + i.name + ": FILENAME " + i.fileName + " does not fit a path");
      continue;
    }
    const std::string file = withDefaultExtension(path, "NDX");
    if (!plat::exists(file.c_str())) {
      problem(problems, displayName(file), "missing, registered as index " + i.name + " of table " + i.table);
      continue;
    }
    const xb::CheckResult r = xb::checkIndexFile(data->second.c_str(), file.c_str());
    if (!r.ok) problem(problems, displayName(file), "does not fit " + displayName(data->second) + ": " + r.message);
    else if (r.expression != i.expr)
      problem(
          problems, displayName(file),
          "key expression is " + r.expression + ", but " + dictionaryFile("sqlindex", "DBF") + " records " + i.expr);
  }
}

}  // namespace

CheckOutcome checkDictionary() {
  xb::CODE4& engine = *tabcat::state().engine;
  int problems = 0;
  bool readable = true;
  OpenDictionary d;
  xb::Table** slots[] = {&d.sqltable, &d.sqlcolmn, &d.sqlindex};
  for (size_t i = 0; i < std::size(kReadingOrder); ++i) {
    const tabcat::DictionaryTable& def = *tabcat::dictionaryTable(kReadingOrder[i]);
    std::string why;
    xb::Table* t = *slots[i] = openForReading(def.name, &why);
    if (!t) {
      // Without sqltable there is no dictionary to check, unless it is
      // there but damaged.
      if (i == 0 && engine.errorCode() != xb::kErrDamaged) {
        tabcat::reasonLine(dictionaryFile(def.name, "DBF"), why);
        engine.closeAll();
        return CheckOutcome::Unopened;
      }
      problem(problems, dictionaryFile(def.name, "DBF"), why);
      readable = false;
      continue;
    }
    readable = checkStructure(*t, def, problems) && readable;
    checkIndexFiles(*t, def, problems);
  }
  Rows rows;
  std::string file, why;
  if (readable && !readRows(d, rows, &file, &why)) {
    problem(problems, file, why);
    readable = false;
  }
  if (readable) {
    std::map<std::string, std::string> dataFiles;
    checkTables(rows, dataFiles, problems);
    checkOrphans(rows, problems);
    checkIndexRows(rows, dataFiles, problems);
  }
  engine.closeAll();
  return problems == 0 ? CheckOutcome::Sound : CheckOutcome::Problems;
}

int exitStatusOf(CheckOutcome outcome) {
  switch (outcome) {
    case CheckOutcome::Sound:
      return kExitSound;
    case CheckOutcome::Problems:
      return kExitProblems;
    case CheckOutcome::Unopened:
      break;
  }
  return kExitUsage;
}

int checkCommand() { return exitStatusOf(checkDictionary()); }

}  // namespace tabdict
