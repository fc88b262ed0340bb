// repair: every index file and group file of the dictionary built again
// from the rows, in one commit under the dictionary's lock, then a check.
// Rows are never changed: what only a change of rows could mend (a
// registration naming a missing file, COLCOUNT off) is left, and the check
// afterwards names it.
#include <iterator>
#include <string>

#include "tabdict/dict.h"
#include "tabdict/tabdict.h"
#include "tool/tool.h"
#include "xbase/xbase.h"

namespace tabdict {

namespace {

// The fields as the definition has them: the index definitions rest on
// them.
bool asDefined(xb::Table& t, const tabcat::DictionaryTable& def) {
  int n = 0;
  for (; def.fields[n].name; ++n)
    if (n >= t.fieldCount() || !fieldAsDefined(*t.field(n + 1), def.fields[n])) return false;
  return t.fieldCount() == n;
}

enum class Rebuild { Done, NotMended, Unopened };

// Opens the three tables for update without their index files (sqltable
// first: its lock keeps every other writer out) and rebuilds them all in
// one transaction.
Rebuild rebuild() {
  xb::CODE4& engine = *tabcat::state().engine;
  xb::Table* tables[std::size(kReadingOrder)] = {};
  for (size_t i = 0; i < std::size(kReadingOrder); ++i) {
    const tabcat::DictionaryTable& def = *tabcat::dictionaryTable(kReadingOrder[i]);
    char path[tabcat::PATH_SIZE];
    const std::string file = dictionaryFile(def.name, "DBF");
    tables[i] = tabcat::dictionaryPath(path, def.name) ? openWithoutIndexes(path, xb::Access::Update) : nullptr;
    const bool damaged = !tables[i] && engine.errorCode() == xb::kErrDamaged;
    if (!tables[i] || !asDefined(*tables[i], def)) {
      const std::string why = tables[i] ? "its fields are not the dictionary's" : openFailure(path);
      engine.closeAll();
      if (i == 0 && !tables[i] && !damaged) {
        tabcat::reasonLine(file, why);
        return Rebuild::Unopened;
      }
      tabcat::reasonLine(file, why + "; repair mends index files, not data files: nothing was changed");
      return Rebuild::NotMended;
    }
  }
  engine.begin();
  for (size_t i = 0; i < std::size(kReadingOrder); ++i) {
    if (tables[i]->reindex(tabcat::dictionaryTable(kReadingOrder[i])->tags) != xb::kOk) {
      const std::string why = engine.errorText();
      engine.rollback();
      engine.closeAll();
      tabcat::reasonLine(dictionaryFile(kReadingOrder[i], "DBF"),
                         "cannot rebuild its index files: " + why + "; nothing was changed");
      return Rebuild::NotMended;
    }
  }
  if (tabcat::commitDictionaryChanges(*tables[0]) != 0) {
    const std::string why = engine.errorText();
    engine.closeAll();
    tabcat::reasonLine(dictionaryFile(kReadingOrder[0], "DBF"),
                       "cannot put the rebuilt index files in place: " + why + "; nothing was changed");
    return Rebuild::NotMended;
  }
  engine.closeAll();
  return Rebuild::Done;
}

}  // namespace

int repairCommand() {
  if (rebuild() == Rebuild::Unopened) return kExitUsage;
  // What is left, mended or not, is what a check finds now.
  return exitStatusOf(checkDictionary());
}

}  // namespace tabdict
