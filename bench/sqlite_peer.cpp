/*
 * Keeps a small table catalogue in SQLite over one connection, with the lookup and the two inserts
 * prepared once and reused until the object is destroyed. A registration looks the name up and
 * then writes one table row and its column rows in a single transaction, while the bulk fill skips
 * the lookup and commits in batches. The helpers that execute, prepare and step print a message
 * and abort on an SQLite error, so callers get no error code from them.
 */
#include "sqlite_peer.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

namespace peer {

namespace {

// IF NOT EXISTS lets an existing file be opened again. None of the indexes is UNIQUE, so SQLite
// itself accepts duplicate rows.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS sqlindex(owner TEXT, name TEXT, filename TEXT, tableowner TEXT, tab TEXT,"
    " asc_ TEXT, unique_ TEXT, expr TEXT);"
    "CREATE INDEX IF NOT EXISTS owntbnm ON sqlindex(owner, tab, name);"
    "CREATE INDEX IF NOT EXISTS owntb ON sqlindex(owner, tab);"
    "CREATE TABLE IF NOT EXISTS sqltable(tab TEXT, filename TEXT, mdxfile TEXT, creator TEXT, colcount INTEGER);"
    "CREATE INDEX IF NOT EXISTS tab ON sqltable(tab);"
    "CREATE INDEX IF NOT EXISTS creator ON sqltable(creator);"
    "CREATE INDEX IF NOT EXISTS crtb ON sqltable(creator, tab);"
    "CREATE TABLE IF NOT EXISTS sqlcolmn(tab TEXT, col TEXT, creator TEXT, type TEXT, width INTEGER,"
    " decimals INTEGER, position INTEGER, nullsok TEXT);"
    "CREATE INDEX IF NOT EXISTS ctable ON sqlcolmn(tab);"
    "CREATE INDEX IF NOT EXISTS ccolumn ON sqlcolmn(col);"
    "CREATE INDEX IF NOT EXISTS ccrtb ON sqlcolmn(creator, tab);"
    "CREATE INDEX IF NOT EXISTS crtbcl ON sqlcolmn(creator, tab, col);"
    "CREATE INDEX IF NOT EXISTS crtbps ON sqlcolmn(creator, tab, position);";

constexpr int kFillBatch = 1000;
constexpr int kFillColumns = 20;

// The handle may be null, since sqlite3_open stores null when it cannot allocate one.
[[noreturn]] void die(sqlite3* db, const char* what) {
  std::fprintf(stderr, "sqlite peer: %s: %s\n", what, db ? sqlite3_errmsg(db) : "no database");
  std::abort();
}

sqlite3_stmt* prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) die(db, sql);
  return s;
}

void step(sqlite3* db, sqlite3_stmt* s) {
  const int rc = sqlite3_step(s);
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) die(db, "step");
  // Without the reset the next bind on this statement would be refused.
  sqlite3_reset(s);
}

void text(sqlite3_stmt* s, int i, const std::string& v) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes; callers pass temporaries that are gone before
  // the statement is stepped.
  sqlite3_bind_text(s, i, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}

}  // namespace

SqliteDictionary::SqliteDictionary(const std::string& path, Journal journal) : journal_(journal) {
  if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) die(db_, "open");
  exec(journal == Journal::Wal ? "PRAGMA journal_mode=WAL" : "PRAGMA journal_mode=DELETE");
  setSynchronous(journal != Journal::NoSync);
  exec(kSchema);
  // Preparing resolves table names, so the schema has to exist by now.
  find_ = prepare(db_, "SELECT 1 FROM sqltable WHERE creator = 'PUBLIC' AND tab = ?1");
  addTable_ = prepare(db_, "INSERT INTO sqltable VALUES (?1, ?2, '', 'PUBLIC', ?3)");
  addColumn_ = prepare(db_, "INSERT INTO sqlcolmn VALUES (?1, ?2, 'PUBLIC', ?3, 10, 0, ?4, 'T')");
}

SqliteDictionary::~SqliteDictionary() {
  // sqlite3_close refuses a connection that still has unfinalized statements.
  sqlite3_finalize(find_);
  sqlite3_finalize(addTable_);
  sqlite3_finalize(addColumn_);
  sqlite3_close(db_);
}

void SqliteDictionary::exec(const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite peer: %s: %s\n", sql, error ? error : "?");
    std::abort();
  }
}

bool SqliteDictionary::registerTable(const std::string& table, int columns) {
  exec("BEGIN");
  text(find_, 1, table);
  const bool exists = sqlite3_step(find_) == SQLITE_ROW;
  sqlite3_reset(find_);
  if (exists) {
    exec("ROLLBACK");
    return false;
  }
  text(addTable_, 1, table);
  text(addTable_, 2, "wide");
  sqlite3_bind_int(addTable_, 3, columns);
  step(db_, addTable_);
  for (int i = 1; i <= columns; ++i) {
    text(addColumn_, 1, table);
    // Names count from 0 and positions from 1: i = 1 stores FIELD0, type C, position 1; i = 2
    // stores FIELD1, type N, position 2.
    text(addColumn_, 2, "FIELD" + std::to_string(i - 1));
    text(addColumn_, 3, i % 2 ? "C" : "N");
    sqlite3_bind_int(addColumn_, 4, i);
    step(db_, addColumn_);
  }
  exec("COMMIT");
  return true;
}

void SqliteDictionary::setSynchronous(bool on) { exec(on ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF"); }

// Does no lookup, so a range overlapping earlier names adds duplicate rows. The synchronous
// setting is switched outside the batches because SQLite does not change it within a transaction.
void SqliteDictionary::fill(const std::string& prefix, int from, int count) {
  setSynchronous(false);
  for (int done = 0; done < count; done += kFillBatch) {
    exec("BEGIN");
    // A count of 2500 gives batches of 1000, 1000 and 500.
    for (int i = done; i < count && i < done + kFillBatch; ++i) {
      const std::string table = prefix + std::to_string(from + i);
      text(addTable_, 1, table);
      text(addTable_, 2, "wide");
      sqlite3_bind_int(addTable_, 3, kFillColumns);
      step(db_, addTable_);
      for (int c = 1; c <= kFillColumns; ++c) {
        text(addColumn_, 1, table);
        text(addColumn_, 2, "FIELD" + std::to_string(c - 1));
        text(addColumn_, 3, c % 2 ? "C" : "N");
        sqlite3_bind_int(addColumn_, 4, c);
        step(db_, addColumn_);
      }
    }
    exec("COMMIT");
  }
  setSynchronous(journal_ != Journal::NoSync);
}

// A name with no rows deletes nothing and still commits.
void SqliteDictionary::removeTable(const std::string& table) {
  exec("BEGIN");
  sqlite3_stmt* a = prepare(db_, "DELETE FROM sqltable WHERE creator = 'PUBLIC' AND tab = ?1");
  sqlite3_stmt* b = prepare(db_, "DELETE FROM sqlcolmn WHERE creator = 'PUBLIC' AND tab = ?1");
  text(a, 1, table);
  text(b, 1, table);
  step(db_, a);
  step(db_, b);
  sqlite3_finalize(a);
  sqlite3_finalize(b);
  exec("COMMIT");
}

// VACUUM fails inside an open transaction; the methods above end theirs before returning.
void SqliteDictionary::vacuum() { exec("VACUUM"); }

}  // namespace peer
