// check: each dictionary table against its definition (fields, group file,
// index files walked against the rows), then each row against what
// tabcatlg writes, then each registration against the files it names.
#include <string>
#include <vector>

#include "dictionary/dictionary.h"
#include "platform/platform.h"
#include "tabdict/dict.h"
#include "tabdict/tabdict.h"
#include "xbase/xbase.h"

namespace tabdict {

namespace {

std::string fieldText(const std::string& name, char type, long width, long decimals) {
  std::string text = name + " " + std::string(1, type) + " " + std::to_string(width);
  if (decimals != 0) {
    text += '.';
    text += std::to_string(decimals);
  }
  return text;
}

// Skips past the last slash, backslash or colon before looking for a dot, so a dot in a directory
// name does not cut the result: "C:\a.b\tabs.ndx" gives "tabs". The cut is at the first dot after
// that point, and a name without a dot is returned whole.
std::string stemOf(const std::string& path) {
  size_t start = path.find_last_of("/\\:");
  start = start == std::string::npos ? 0 : start + 1;
  const size_t dot = path.find('.', start);
  return path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
}

bool sameText(const std::string& a, const std::string& b) { return plat::stricmp(a.c_str(), b.c_str()) == 0; }

// The fields against the definition; true when they agree.
bool checkStructure(xb::Table& t, const dict::TableDef& def, Problems& problems) {
  const std::string file = dictionaryFile(def.name, "DBF");
  const int before = problems.count();
  int expected = 0;
  while (def.fields[expected].name) ++expected;
  if (t.fieldCount() != expected)
    problems.add(file, "has " + std::to_string(t.fieldCount()) + " fields, expected " + std::to_string(expected));
  for (int i = 1; i <= t.fieldCount() && i <= expected; ++i) {
    const xb::Field& f = *t.field(i);
    const xb::FieldDef& d = def.fields[i - 1];
    if (fieldAsDefined(f, d)) continue;
    problems.add(
        file,
        "field " + std::to_string(i) + " is " + fieldText(f.name(), f.type(), f.width(), f.decimals()) + ", expected " +
            fieldText(d.name, static_cast<char>(d.type), static_cast<long>(d.width), static_cast<long>(d.decimals)));
  }
  return problems.count() == before;
}

// The group file lists every index file of the definition, and each of
// them holds exactly the keys of the rows.
void checkIndexFiles(xb::Table& t, const dict::TableDef& def, Problems& problems) {
  const std::string group = dictionaryFile(def.name, "CGP");
  std::vector<std::string> listed;
  std::string why;
  const int rc = xb::groupFileIndexes(t.path().c_str(), listed, &why);
  if (rc == xb::kErrOpen) {
    const std::string path = dictionaryFilePath(def.name, "CGP");
    problems.add(group, plat::exists(path.c_str()) ? "cannot be opened" : "missing");
  } else if (rc != xb::kOk) {
    problems.add(group, why);
  }
  for (const xb::TagDef* tag = def.tags; tag->name; ++tag) {
    const std::string file = std::string(tag->name) + ".NDX";
    progress("checking " + file);
    std::string path = dictionaryFilePath(tag->name, "NDX");
    bool inGroup = false;
    for (const std::string& p : listed) {
      if (!sameText(stemOf(p), tag->name)) continue;
      inGroup = true;
      path = p;
    }
    if (rc == xb::kOk && !inGroup) problems.add(group, "does not list " + file);
    if (!plat::exists(path.c_str())) {
      problems.add(file, "missing");
      continue;
    }
    const xb::CheckResult r = xb::checkIndexFile(t.path().c_str(), path.c_str());
    if (!r.ok) problems.add(file, r.message);
    else if (!sameText(r.expression, tag->expression))
      problems.add(file, "key expression is " + r.expression + ", expected " + tag->expression);
  }
}

// Reads the rows of the tables whose fields are as defined (the others
// were told about) and checks them; a table that cannot be read is one
// problem.
void checkReadable(const OpenDictionary& d, const bool asDefined[kTables], Problems& problems) {
  OpenDictionary readable = d;
  xb::Table** slots[] = {&readable.sqltable, &readable.sqlcolmn, &readable.sqlindex};
  for (size_t i = 0; i < kTables; ++i)
    if (*slots[i] && !asDefined[i]) *slots[i] = nullptr;
  progress("reading the rows");
  Rows rows;
  readRows(readable, rows);
  const std::string* why[] = {&rows.tables.why, &rows.columns.why, &rows.indexes.why};
  const bool read[] = {rows.tables.read, rows.columns.read, rows.indexes.read};
  // One line for a table that did not open or whose rows could not be
  // read; one whose fields differ was told about.
  for (size_t i = 0; i < kTables; ++i)
    if (!read[i] && (!d.table(i) || asDefined[i])) problems.add(dictionaryFile(kReadingOrder[i], "DBF"), *why[i]);
  checkRows(rows, problems);
  checkRegistrations(rows, problems);
}

}  // namespace

void checkRowsAndRegistrations(const OpenDictionary& d, Problems& problems) {
  const bool asDefined[kTables] = {true, true, true};
  checkReadable(d, asDefined, problems);
}

CheckOutcome checkDictionary(const char* command) {
  xb::CODE4& engine = dict::engine();
  Problems problems;
  OpenDictionary d;
  openDictionary(d, xb::Access::ReadOnly);
  if (d.none) {
    engine.closeAll();
    return CheckOutcome::Unopened;
  }
  progressStart(command, rowCount(d));
  bool asDefined[kTables] = {};
  for (size_t i = 0; i < kTables; ++i) {
    const dict::TableDef& def = *dict::definition(kReadingOrder[i]);
    xb::Table* t = d.table(i);
    if (!t) continue;  // told with the rows
    asDefined[i] = checkStructure(*t, def, problems);
    checkIndexFiles(*t, def, problems);
  }
  checkReadable(d, asDefined, problems);
  engine.closeAll();
  progressEnd();
  return problems.count() == 0 ? CheckOutcome::Sound : CheckOutcome::Problems;
}

// Unopened leaves the switch and shares the final return with any value outside the enumeration.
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

int checkCommand() { return exitStatusOf(checkDictionary("check")); }

}  // namespace tabdict
