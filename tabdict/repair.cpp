// repair: every index file and group file of the dictionary built again
// from the rows, in one commit under the dictionary's lock, then a check.
// Rows are changed only when asked: --drop-orphans removes the column and
// index rows of tables that are not registered (in the same commit).
// Whatever else is wrong with a row (a registration naming a missing
// file, COLCOUNT off, a value tabcatlg never writes) would have to be
// guessed at: it is left, and the check afterwards names it.
#include <string>
#include <vector>

#include "dictionary/dictionary.h"
#include "tabdict/dict.h"
#include "tabdict/tabdict.h"
#include "xbase/xbase.h"

namespace tabdict {

namespace {

// The rows --drop-orphans removes, by table (sqlcolmn, sqlindex), with the
// lines that list them once they are gone.
struct Dropped {
  std::vector<uint32_t> rows[kTables];
  std::vector<std::string> lines;
};

Dropped orphansToDrop(const Rows& rows) {
  Dropped d;
  const std::string why = ": removed, as table ";
  const std::string where = " has no row in " + dictionaryFile("sqltable", "DBF");
  for (const ColumnRow* c : orphanColumns(rows)) {
    d.rows[1].push_back(c->row);
    d.lines.push_back(dictionaryFile("sqlcolmn", "DBF") + ": " + subjectOf(*c) + why + shown(c->table) + where);
  }
  for (const IndexRow* i : orphanIndexes(rows)) {
    d.rows[2].push_back(i->row);
    d.lines.push_back(dictionaryFile("sqlindex", "DBF") + ": " + subjectOf(*i) + why + shown(i->table) + where);
  }
  return d;
}

enum class Change { Made, Pending, NotMade, NoDictionary };

// Opens the three tables for update without their index files (sqltable
// first: its lock keeps every other writer out); false, with the reason
// told and every table closed, when one cannot be changed.
bool openForChange(OpenDictionary& d, Change* outcome) {
  xb::CODE4& engine = dict::engine();
  openDictionary(d, xb::Access::Update);
  *outcome = d.none ? Change::NoDictionary : Change::NotMade;
  if (d.none) {
    engine.closeAll();
    return false;
  }
  for (size_t i = 0; i < kTables; ++i) {
    xb::Table* t = d.table(i);
    if (t && structureAsDefined(*t, kReadingOrder[i])) continue;
    // The index definitions rest on the fields.
    const std::string why = t ? "its fields are not the dictionary's" : d.failed[i];
    const bool locked = !t && d.locked[i];
    engine.closeAll();
    reason(
        dictionaryFile(kReadingOrder[i], "DBF"),
        why + (locked ? "; nothing was changed" : "; repair mends index files, not data files: nothing was changed"));
    return false;
  }
  return true;
}

// Marks the rows deleted and packs the table.
int dropRows(xb::Table& t, const std::vector<uint32_t>& rows) {
  if (rows.empty()) return xb::kOk;
  for (uint32_t r : rows) {
    if (int rc = t.go(r)) return rc;
    if (int rc = t.deleteRow()) return rc;
  }
  return t.pack();
}

// Stages every change in one transaction: the orphans' removal, then the
// new index and group files of every table.
bool stage(const OpenDictionary& d, const Dropped& dropped) {
  xb::CODE4& engine = dict::engine();
  for (size_t i = 0; i < kTables; ++i) {
    xb::Table& t = *d.table(i);
    const std::string file = dictionaryFile(kReadingOrder[i], "DBF");
    if (!dropped.rows[i].empty()) progress("removing " + std::to_string(dropped.rows[i].size()) + " rows of " + file);
    if (dropRows(t, dropped.rows[i]) != xb::kOk) {
      reason(file, "cannot remove its rows: " + engine.errorText() + "; nothing was changed");
      return false;
    }
    progress("rebuilding the index files of " + file);
    if (t.reindex(dict::definition(kReadingOrder[i])->tags) != xb::kOk) {
      reason(file, "cannot rebuild its index files: " + engine.errorText() + "; nothing was changed");
      return false;
    }
  }
  return true;
}

Change change(OpenDictionary& d, bool dropOrphans, Dropped& dropped) {
  xb::CODE4& engine = dict::engine();
  Change outcome;
  if (!openForChange(d, &outcome)) return outcome;
  progressStart("repair", rowCount(d));
  if (dropOrphans) {
    progress("reading the rows");
    Rows rows;
    readRows(d, rows);
    const std::string* why[kTables] = {&rows.tables.why, &rows.columns.why, &rows.indexes.why};
    for (size_t i = 0; i < kTables; ++i)
      if (!why[i]->empty()) {
        engine.closeAll();
        reason(dictionaryFile(kReadingOrder[i], "DBF"), *why[i] + "; nothing was changed");
        return Change::NotMade;
      }
    dropped = orphansToDrop(rows);
  }
  engine.begin();
  if (!stage(d, dropped)) {
    engine.rollback();
    engine.closeAll();
    return Change::NotMade;
  }
  // A commit that stands but waits in the journal says so on standard
  // error.
  progressClear();
  const dict::Commit committed = dict::commit(*d.sqltable);
  if (!committed.pending.empty()) reason("", committed.pending);
  if (committed.error != 0) {
    const std::string why = engine.errorText();
    engine.closeAll();
    reason(dictionaryFile(kReadingOrder[0], "DBF"), "cannot put the repair in place: " + why + "; nothing was changed");
    return Change::NotMade;
  }
  return engine.commitPending() ? Change::Pending : Change::Made;
}

}  // namespace

int repairCommand(bool dropOrphans) {
  xb::CODE4& engine = dict::engine();
  OpenDictionary d;
  Dropped dropped;
  const Change outcome = change(d, dropOrphans, dropped);
  if (outcome == Change::NoDictionary) return kExitUsage;
  for (const std::string& line : dropped.lines)
    if (outcome != Change::NotMade) out(line);
  int status = kExitSound;
  if (outcome == Change::Pending) {
    // The change stands: the journal holds it for the next command to put
    // in place (its reason line says so).  The rebuilt index files cannot
    // be read back until then; the rows and the users' files can, and are
    // checked as the tables show them now.
    Problems problems;
    checkRowsAndRegistrations(d, problems);
    engine.closeAll();
    status = problems.count() == 0 ? kExitSound : kExitProblems;
  } else {
    engine.closeAll();
    // What is left, mended or not, is what a check finds now.
    status = exitStatusOf(checkDictionary("repair"));
    // A repair that could not be made has not done its work, whatever the
    // dictionary is like.
    if (outcome == Change::NotMade && status == kExitSound) status = kExitProblems;
  }
  progressEnd();
  return status;
}

}  // namespace tabdict
