// What the commands report about the dictionary's files, and the commit of
// a command's changes with its report.
#include <string>
#include <vector>

#include "dictionary/dictionary.h"
#include "tool/tool.h"
#include "xbase/xbase.h"

namespace tabcat {

namespace {

// Cuts after the last slash, backslash or colon, so "C:\d\SQLTABLE.CGP" gives "SQLTABLE.CGP"; a
// path without any of them comes back whole.
std::string lastComponent(const std::string& path) {
  const size_t cut = path.find_last_of("/\\:");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

// True means the lack has already been reported, so the caller only has to stop; the report names
// the bare group file, the reason line its path.
bool reportedMissingIndex(xb::Table& table, const char* name) {
  const xb::TagDef* tag = dict::missingTag(table, name);
  if (!tag) return false;
  const std::string group = std::string(dict::definition(name)->file) + ".CGP";
  damageReport(group);
  char path[dict::PATH_SIZE];
  dict::tablePath(path, name);
  reasonLine(std::string(path) + ".CGP", std::string("lists no index ") + tag->name);
  return true;
}

// Stops at the first name not found: on false that entry of out is null and later ones are unset,
// so none may be used.
bool dictionaryFields(xb::Table& table, const char* const* names, int count, xb::Field** out) {
  for (int i = 0; i < count; ++i)
    if (!(out[i] = table.findField(names[i]))) {
      reasonLine(table.path(), std::string("has no field ") + names[i]);
      return false;
    }
  return true;
}

void damageReport(const std::string& file) { formattedErrorReport(MSG_DAMAGED, lastComponent(file).c_str()); }

// Prints nothing when it returns false, which leaves the caller to give its own message, as
// changeFailed does.
bool reportedDamage() {
  const xb::CODE4& engine = dict::engine();
  if (engine.errorCode() != xb::kErrDamaged || engine.errorFile().empty()) return false;
  damageReport(engine.errorFile());
  explainEngineError(engine.errorFile());
  return true;
}

void ambiguityReport(const char* name, const std::vector<std::string>& matches) {
  std::string argument = name;
  argument += " (";
  // Matches a.dbf and b.dbf for the name t give "t (a.dbf, b.dbf)".
  for (size_t i = 0; i < matches.size(); ++i) argument += (i ? ", " : "") + lastComponent(matches[i]);
  argument += ")";
  formattedErrorReport(MSG_AMBIGUOUS, argument.c_str());
}

int commitDictionaryChanges(xb::Table& sqltable) {
  const dict::Commit c = dict::commit(sqltable);
  // The report stays as the command's success makes it.
  if (!c.pending.empty()) reasonLine(c.pending);
  return c.error;
}

// The failure argument is the message id to report. Nothing is rolled back here: registerIndex
// does that once false has become RESULT_FAILED.
bool commitDictionary(xb::Table& sqltable, int32_t failure) {
  if (commitDictionaryChanges(sqltable) != 0) {
    errorReport(failure);
    explainEngineError(sqltable.path());
    return false;
  }
  return true;
}

}  // namespace tabcat
