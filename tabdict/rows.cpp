// Reading the dictionary's rows, and the names and lines of the output.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "platform/platform.h"
#include "tabdict/dict.h"
#include "tool/tool.h"
#include "xbase/xbase.h"

namespace tabdict {

namespace {

// The colon counts too, so that in C:name the file name begins after the drive.
bool isSeparator(char c) { return c == '/' || c == '\\' || c == ':'; }

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// The trimmed text of field `name` of the current row; "" when the table
// lacks the field (check tells about the table's structure).
std::string value(xb::Table& t, const char* name) {
  const xb::Field* f = t.findField(name);
  return f ? trimmed(f->text()) : std::string();
}

// Calls take(table) for every live row; false at a row that cannot be read.
template <typename Take>
bool eachLiveRow(xb::Table& t, Take take, std::string* why) {
  // Records are numbered from 1. Rows taken before an unreadable one stay taken, so on false the
  // caller holds a partial result.
  for (uint32_t r = 1; r <= t.recordCount(); ++r) {
    if (t.go(r) != 0) {
      *why = "cannot read row " + std::to_string(r) + ": " + t.engine().errorText();
      return false;
    }
    if (!t.deleted()) take(t);
  }
  return true;
}

}  // namespace

xb::Table* openForReading(const char* name, std::string* why) {
  char path[tabcat::PATH_SIZE];
  if (!tabcat::dictionaryPath(path, name)) {
    *why = "the dictionary directory is too long for its file names";
    return nullptr;
  }
  xb::Table* t = openWithoutIndexes(path, xb::Access::ReadOnly);
  if (!t) *why = openFailure(path);
  return t;
}

xb::Table* openWithoutIndexes(const char* path, xb::Access access) {
  xb::CODE4& engine = *tabcat::state().engine;
  // The engine is shared, so its setting is put back whether the open succeeds or not. Clearing
  // the error before the open lets a caller tie errorCode() to this file, as rebuild does to tell
  // a damaged table from one that cannot be opened for another reason.
  const bool autoOpen = engine.auto_open;
  engine.auto_open = false;
  engine.clearError();
  xb::Table* t = engine.openTable(path, access);
  engine.auto_open = autoOpen;
  return t;
}

bool openDictionary(OpenDictionary& d, std::string* file, std::string* why) {
  // Clears pointers left in d, so that after a failure the tables not yet tried are null.
  d = OpenDictionary();
  // Same order as kReadingOrder, since one index picks both the slot and the name.
  xb::Table** slots[] = {&d.sqltable, &d.sqlcolmn, &d.sqlindex};
  for (size_t i = 0; i < std::size(kReadingOrder); ++i) {
    *slots[i] = openForReading(kReadingOrder[i], why);
    if (!*slots[i]) {
      *file = dictionaryFile(kReadingOrder[i], "DBF");
      return false;
    }
  }
  return true;
}

std::string openFailure(const std::string& path) {
  const std::string file = withDefaultExtension(path, "DBF");
  if (!plat::exists(file.c_str())) return "missing";
  const xb::CODE4& engine = *tabcat::state().engine;
  if (!engine.ambiguousNames().empty()) return "the name matches several files that differ only in case";
  // The engine keeps why the open failed, without the file's name in front.
  const std::string& reason = engine.openFailure().reason;
  return reason.empty() ? "cannot be opened" : reason;
}

bool readRows(const OpenDictionary& d, Rows& rows, std::string* file, std::string* why) {
  rows = Rows();
  // Sets only the file's name, as eachLiveRow has filled *why by then. It returns false so that
  // readRows can return its result directly.
  auto failed = [file](const char* name) {
    *file = dictionaryFile(name, "DBF");
    return false;
  };
  if (!eachLiveRow(
          *d.sqltable,
          [&](xb::Table& t) {
            // The braces fill the struct by position and its members are all strings, so a swapped
            // pair would compile unnoticed. The same goes for the columns and indexes below.
            rows.tables.push_back({value(t, "TABLE"), value(t, "FILENAME"), value(t, "COLCOUNT")});
          },
          why))
    return failed("sqltable");
  if (!eachLiveRow(
          *d.sqlcolmn,
          [&](xb::Table& t) {
            rows.columns.push_back({value(t, "TABLE"), value(t, "COLUMN"), value(t, "TYPE"), value(t, "WIDTH"),
                                    value(t, "DECIMALS"), value(t, "POSITION")});
          },
          why))
    return failed("sqlcolmn");
  if (!eachLiveRow(
          *d.sqlindex,
          [&](xb::Table& t) {
            rows.indexes.push_back({value(t, "TABLE"), value(t, "NAME"), value(t, "FILENAME"), value(t, "EXPR")});
          },
          why))
    return failed("sqlindex");
  return true;
}

bool fieldAsDefined(const xb::Field& field, const xb::FieldDef& def) {
  return plat::stricmp(field.name().c_str(), def.name) == 0 && field.type() == def.type &&
         field.width() == static_cast<int>(def.width) && field.decimals() == static_cast<int>(def.decimals);
}

// The pointers lead into rows.columns, so they hold only while rows lives and that vector is
// unchanged.
std::vector<const ColumnRow*> columnsOf(const Rows& rows, const std::string& table) {
  std::vector<const ColumnRow*> found;
  for (const ColumnRow& c : rows.columns)
    if (c.table == table) found.push_back(&c);
  // A position that is not a number sorts last.
  auto position = [](const ColumnRow* c) {
    long p = 0;
    // INT32_MAX also fits where long has 32 bits. Positions "2", "x", "1" come out as "1", "2",
    // "x".
    return wholeNumber(c->position, &p) ? p : static_cast<long>(INT32_MAX);
  };
  std::stable_sort(found.begin(), found.end(),
                   [&](const ColumnRow* a, const ColumnRow* b) { return position(a) < position(b); });
  return found;
}

std::vector<const IndexRow*> indexesOf(const Rows& rows, const std::string& table) {
  std::vector<const IndexRow*> found;
  for (const IndexRow& i : rows.indexes)
    if (i.table == table) found.push_back(&i);
  return found;
}

std::string displayName(const std::string& path) {
  // With the directory /d, /d/a.dbf becomes a.dbf. /data/a.dbf stays whole, as no separator
  // follows the prefix, and so do /d//a.dbf and /d/C:a.dbf, where the rest is a path itself.
  const std::string dir = tabcat::state().dictionaryDir;
  // A name joined to the directory that is a path itself stays whole: cut,
  // it would name another file.
  if (!dir.empty() && path.size() > dir.size() + 1 && startsWith(path, dir) && isSeparator(path[dir.size()]) &&
      !isSeparator(path[dir.size() + 1]) && path.find(':', dir.size() + 1) == std::string::npos)
    return path.substr(dir.size() + 1);
  return path;
}

std::string withDefaultExtension(const std::string& path, const char* extension) {
  // Only a dot after the last separator counts as an extension: with "DBF", a.b/file becomes
  // a.b/file.DBF, while a.b/file.cdx stays as it is.
  size_t start = path.size();
  while (start > 0 && !isSeparator(path[start - 1])) --start;
  if (path.find('.', start) != std::string::npos) return path;
  return path + "." + extension;
}

std::string dictionaryFile(const char* name, const char* extension) {
  // A dictionary table's name gives way to the file its definition names; a name that is no table,
  // such as an index file's, is used as it stands.
  const tabcat::DictionaryTable* t = tabcat::dictionaryTable(name);
  return std::string(t ? t->file : name) + "." + extension;
}

std::string dictionaryFilePath(const char* name, const char* extension) {
  char path[tabcat::PATH_SIZE];
  // The start-up keeps the dictionary directory short enough for its names.
  if (!tabcat::dictionaryPath(path, name)) return dictionaryFile(name, extension);
  return std::string(path) + "." + extension;
}

std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  // Text of nothing but blanks must leave here, as substr would throw with npos as its start.
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool wholeNumber(const std::string& text, long* value) {
  const std::string t = trimmed(text);
  if (t.empty()) return false;
  char* end = nullptr;
  // The number must reach the terminating zero: "12" and "-3" pass, "12a" and "1 2" do not, and
  // then *value keeps what it had. A number beyond the range of long comes back as the nearest
  // limit, still with true.
  const long v = std::strtol(t.c_str(), &end, 10);
  if (!end || *end) return false;
  *value = v;
  return true;
}

void out(const std::string& line) {
  // Joined first, so that the line and its newline go out in one write.
  const std::string text = line + "\n";
  plat::write(plat::stdOut(), text.data(), text.size());
}

}  // namespace tabdict
