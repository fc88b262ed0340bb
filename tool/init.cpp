// INIT: the three dictionary tables created, all sixteen files or none.
#include <string>

#include "dictionary/dictionary.h"
#include "platform/platform.h"
#include "tool/tool.h"
#include "xbase/xbase.h"

namespace tabcat {

namespace {

using dict::kTableCount;
using dict::kTables;
using dict::PATH_SIZE;
using dict::TableDef;

// The first table (in creation order) one of whose files is there already,
// and that file.
const TableDef* tableInTheWay(char paths[][PATH_SIZE], std::string* file) {
  for (int i = 0; i < kTableCount; ++i)
    for (const std::string& f : dict::filesOf(kTables[i], paths[i]))
      if (plat::taken(f.c_str())) {
        *file = f;
        return &kTables[i];
      }
  return nullptr;
}

// Report MSG_INIT_CREATE_FAILED for the table a file is in the way of.  A
// table whose files are there but did not open says why it did not.
void inTheWayReport(const TableDef& t, const std::string& file, const xb::CODE4::OpenFailure& failure) {
  initReport(MSG_INIT_CREATE_FAILED, t.name);
  if (failure.code != xb::kOk && failure.code != xb::kErrOpen) explainOpenFailure(failure);
  else reasonLine(file, "is in the way (INIT never replaces a file)");
}

}  // namespace

void runInit() {
  xb::CODE4& engine = dict::engine();
  char paths[kTableCount][PATH_SIZE];
  for (int i = 0; i < kTableCount; ++i) dict::tablePath(paths[i], kTables[i].name);
  const char* anchorPath = paths[dict::kAnchorTable];

  // An INIT (or any command) stopped after its commit point is finished
  // first, so that what follows sees the dictionary it left.
  engine.openTable(anchorPath);
  engine.closeAll();

  // A table exists only when it opens with its group file and index files.
  xb::CODE4::OpenFailure failures[kTableCount];
  for (int i = 0; i < kTableCount; ++i) {
    if (engine.openTable(paths[i])) {
      initReport(MSG_INIT_EXISTS, kTables[i].name);
      engine.closeAll();
      return;
    }
    failures[i] = engine.openFailure();
  }
  // All sixteen names must be free before anything is made, so that INIT
  // either makes the whole dictionary or nothing.
  std::string blocking;
  if (const TableDef* t = tableInTheWay(paths, &blocking)) {
    inTheWayReport(*t, blocking, failures[t - kTables]);
    return;
  }
  engine.begin();
  xb::Table* created[kTableCount] = {};
  for (int i = 0; i < kTableCount; ++i) {
    created[i] = engine.createTable(paths[i], kTables[i].fields, kTables[i].tags);
    if (!created[i]) {
      const bool inTheWay = engine.errorCode() == xb::kErrExists;
      engine.rollback();
      if (inTheWay) initReport(MSG_INIT_CREATE_FAILED, kTables[i].name);
      else errorReport(MSG_INIT_FAILED);
      explainEngineError(std::string(paths[i]) + ".DBF");
      return;
    }
  }
  if (commitDictionaryChanges(*created[dict::kAnchorTable]) != 0) {
    // Another INIT may have made the tables meanwhile.
    if (engine.errorCode() == xb::kErrExists) {
      if (const TableDef* t = tableInTheWay(paths, &blocking)) {
        inTheWayReport(*t, blocking, {});
      } else {
        initReport(MSG_INIT_CREATE_FAILED, kTables[0].name);
        explainEngineError(std::string(anchorPath) + ".DBF");
      }
    } else {
      errorReport(MSG_INIT_FAILED);
      explainEngineError(std::string(anchorPath) + ".DBF");
    }
  }
  engine.closeAll();
}

}  // namespace tabcat
