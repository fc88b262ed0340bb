// Opening the dictionary's tables and the users' data files: without their
// index files, waiting for another run's lock as the commands do, and
// telling why an open failed.
#include <algorithm>
#include <cstring>

#include "dictionary/dictionary.h"
#include "platform/platform.h"
#include "tabdict/dict.h"
#include "xbase/xbase.h"

namespace tabdict {

namespace {

// How long a lock is waited for before the user hears of the wait.
constexpr int kSilentWaitMs = 1000;

xb::Table* openOnce(xb::CODE4& engine, const char* path, xb::Access access, int timeoutMs) {
  const int full = engine.lockTimeoutMs;
  engine.lockTimeoutMs = timeoutMs;
  xb::Table* t = engine.openTable(path, access);
  engine.lockTimeoutMs = full;
  return t;
}

bool lockedOut(const xb::CODE4& engine) { return engine.openFailure().code == xb::kErrLock; }

}  // namespace

xb::Table* openWithoutIndexes(const char* path, xb::Access access) {
  xb::CODE4& engine = dict::engine();
  const bool autoOpen = engine.auto_open;
  engine.auto_open = false;
  engine.clearError();
  const int full = engine.lockTimeoutMs;
  xb::Table* t = openOnce(engine, path, access, std::min(full, kSilentWaitMs));
  if (!t && lockedOut(engine) && full > kSilentWaitMs) {
    const std::string& file = engine.openFailure().file;
    reason(displayName(file.empty() ? withDefaultExtension(path, "DBF") : file),
           "waiting for another run to release it");
    t = openOnce(engine, path, access, full - kSilentWaitMs);
  }
  engine.auto_open = autoOpen;
  return t;
}

std::string openFailure(const std::string& path) {
  const std::string file = withDefaultExtension(path, "DBF");
  const xb::CODE4& engine = dict::engine();
  if (!engine.ambiguousNames().empty()) return "the name matches several files that differ only in case";
  const xb::CODE4::OpenFailure& f = engine.openFailure();
  if (f.code == xb::kErrOpen && !plat::exists(file.c_str())) return "missing";
  if (f.code == xb::kErrLock)
    return "locked by another process; gave up after waiting " + std::to_string(engine.lockTimeoutMs / 1000) +
           " seconds for another run to release it";
  // The engine keeps why the open failed, without the file's name in front;
  // about another file (a journal, an index) it names that one.
  std::string why = f.reason.empty() ? "cannot be opened" : f.reason;
  if (!f.file.empty() && !plat::sameFile(f.file.c_str(), file.c_str())) why = displayName(f.file) + ": " + why;
  return why;
}

void openDictionary(OpenDictionary& d, xb::Access access) {
  d = OpenDictionary();
  xb::Table** slots[] = {&d.sqltable, &d.sqlcolmn, &d.sqlindex};
  for (size_t i = 0; i < kTables; ++i) {
    char path[dict::PATH_SIZE];
    if (!dict::tablePath(path, kReadingOrder[i])) {
      d.failed[i] = "the dictionary directory is too long for its file names";
      continue;
    }
    *slots[i] = openWithoutIndexes(path, access);
    if (*slots[i]) continue;
    d.failed[i] = openFailure(path);
    const xb::CODE4& engine = dict::engine();
    d.locked[i] = lockedOut(engine);
    // Without sqltable, or without its lock, there is nothing to work on.
    const bool missing = engine.openFailure().code == xb::kErrOpen && d.failed[i] == "missing";
    if (i == 0 && (missing || d.locked[i])) {
      reason(dictionaryFile(kReadingOrder[i], "DBF"), d.failed[i]);
      d.none = true;
      return;
    }
  }
}

uint64_t rowCount(const OpenDictionary& d) {
  uint64_t n = 0;
  for (size_t i = 0; i < kTables; ++i)
    if (d.table(i)) n += d.table(i)->recordCount();
  return n;
}

bool fieldAsDefined(const xb::Field& field, const xb::FieldDef& def) {
  return plat::stricmp(field.name().c_str(), def.name) == 0 && field.type() == def.type &&
         field.width() == static_cast<int>(def.width) && field.decimals() == static_cast<int>(def.decimals);
}

bool structureAsDefined(xb::Table& t, const char* name) {
  const dict::TableDef& def = *dict::definition(name);
  int n = 0;
  for (; def.fields[n].name; ++n)
    if (n >= t.fieldCount() || !fieldAsDefined(*t.field(n + 1), def.fields[n])) return false;
  return t.fieldCount() == n;
}

}  // namespace tabdict
