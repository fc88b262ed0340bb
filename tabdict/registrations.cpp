// Each registration against the files it names: the table's data file
// (there, readable, with the fields its column rows record and COLCOUNT of
// them) and each of its registered index files (there, fitting the data
// file, with the key expression sqlindex records).
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dictionary/dictionary.h"
#include "platform/platform.h"
#include "tabdict/dict.h"
#include "xbase/xbase.h"

namespace tabdict {

namespace {

std::string recordedText(const ColumnRow& c) {
  return c.column + " " + c.type + " " + c.width + (c.decimals == "0" ? "" : "." + c.decimals);
}

std::string fieldText(const xb::Field& f, const dict::RecordedField& r) {
  std::string text = f.name() + " " + r.type + " " + std::to_string(r.width);
  if (r.decimals != 0) {
    text += '.';
    text += std::to_string(r.decimals);
  }
  return text;
}

// A registered data file opened read-only without its index files; null
// when it cannot be (the problem is told).
xb::Table* openRegistered(const TableRow& t, std::string* dataFile, Problems& problems) {
  std::string path;
  if (!recordedPath(t.fileName, &path)) {
    problems.add(dictionaryFile("sqltable", "DBF"),
                 subjectOf(t) + ": FILENAME " + shown(t.fileName) + " does not fit a path");
    return nullptr;
  }
  *dataFile = withDefaultExtension(path, "DBF");
  xb::Table* data = openWithoutIndexes(path.c_str(), xb::Access::ReadOnly);
  if (!data) problems.add(displayName(*dataFile), openFailure(path) + ", registered as table " + shown(t.table));
  return data;
}

bool uniqueNames(const std::vector<const xb::Field*>& fields) {
  std::set<std::string> names;
  for (const xb::Field* f : fields)
    if (!names.insert(f->name()).second) return false;
  return true;
}

// The column rows of a table against the fields of its data file that TA
// records (not those Visual FoxPro keeps for itself).
void checkColumns(xb::Table& data, const std::vector<const ColumnRow*>& columns, const std::string& table,
                  Problems& problems) {
  const std::string file = displayName(data.path());
  const std::string sqlcolmn = dictionaryFile("sqlcolmn", "DBF");
  const std::vector<const xb::Field*> fields = dict::userColumns(data);
  const long count = static_cast<long>(fields.size());
  const bool unique = uniqueNames(fields);
  std::set<long> described;
  std::map<std::string, const ColumnRow*> named;
  for (const ColumnRow* c : columns) {
    long position = 0, width = 0, decimals = 0;
    if (!storedNumber(c->position, &position)) continue;  // told about
    if (position < 1 || position > count) {
      problems.add(sqlcolmn, subjectOf(*c) + ": POSITION " + c->position + ", but " + file + " has " +
                                 std::to_string(count) + " fields");
      continue;
    }
    // A second row of one name (at another position) where the file's
    // names are unique describes no field.
    const auto [first, added] = named.emplace(c->column, c);
    if (!added && unique && first->second->position != c->position)
      problems.add(sqlcolmn, subjectOf(*c) + ": a second row of column " + shown(c->column) + " of table " +
                                 shown(table) + ", after row " + std::to_string(first->second->row));
    described.insert(position);
    const xb::Field& f = *fields[static_cast<size_t>(position - 1)];
    const dict::RecordedField r = dict::recordedField(f);
    if (!storedNumber(c->width, &width) || !storedNumber(c->decimals, &decimals)) continue;  // told about
    if (c->column == f.name() && c->type == r.type && width == r.width && decimals == r.decimals) continue;
    problems.add(
        file, "field " + c->position + " is " + fieldText(f, r) + ", but " + sqlcolmn + " records " + recordedText(*c));
  }
  for (long i = 1; i <= count; ++i)
    if (!described.count(i))
      problems.add(file, "field " + std::to_string(i) + " (" + fields[static_cast<size_t>(i - 1)]->name() +
                             ") has no row in " + sqlcolmn);
}

// Each sqlindex row of a table whose data file opened: its index file is
// there and fits it.
void checkIndexFiles(const std::vector<const IndexRow*>& indexes, const std::string& dataFile, Problems& problems) {
  for (const IndexRow* i : indexes) {
    if (trimmed(i->fileName).empty()) continue;  // told about
    std::string path;
    if (!recordedPath(i->fileName, &path)) {
      problems.add(dictionaryFile("sqlindex", "DBF"),
                   subjectOf(*i) + ": FILENAME " + shown(i->fileName) + " does not fit a path");
      continue;
    }
    const std::string file = withDefaultExtension(path, "NDX");
    if (!plat::exists(file.c_str())) {
      problems.add(displayName(file),
                   "missing, registered as index " + shown(i->name) + " of table " + shown(i->table));
      continue;
    }
    const xb::CheckResult r = xb::checkIndexFile(dataFile.c_str(), file.c_str());
    if (!r.ok) problems.add(displayName(file), "does not fit " + displayName(dataFile) + ": " + r.message);
    else if (r.expression != i->expr)
      problems.add(displayName(file), "key expression is " + r.expression + ", but " +
                                          dictionaryFile("sqlindex", "DBF") + " records " + shown(i->expr));
  }
}

}  // namespace

void checkRegistrations(const Rows& rows, Problems& problems) {
  if (!rows.tables.read) return;
  const std::map<std::string, size_t> registrations = registrationCounts(rows);
  const RowsByTable byTable(rows);
  std::set<std::string> checked;
  uint64_t done = 0;
  for (const TableRow& t : rows.tables.rows) {
    progress("checking the registrations", ++done, rows.tables.rows.size());
    if (trimmed(t.fileName).empty()) continue;  // told about
    std::string dataFile;
    xb::Table* data = openRegistered(t, &dataFile, problems);
    if (!data) continue;
    long colCount = 0;
    const long fieldCount = static_cast<long>(dict::userColumns(*data).size());
    if (storedNumber(t.colCount, &colCount) && fieldCount != colCount)
      problems.add(displayName(dataFile), "has " + std::to_string(fieldCount) + " fields, but table " + shown(t.table) +
                                              " is registered with COLCOUNT " + t.colCount);
    // Its first registration that opens stands for the table: the rows of
    // a table registered twice describe the same fields twice (and its
    // sqltable rows are told about).
    if (checked.insert(t.table).second) {
      if (rows.columns.read && registrations.at(t.table) == 1)
        checkColumns(*data, byTable.columnsOf(t.table), t.table, problems);
      if (rows.indexes.read) checkIndexFiles(byTable.indexesOf(t.table), dataFile, problems);
    }
    data->close();
  }
}

}  // namespace tabdict
