// The dictionary's work done by SQLite, the peer the dictionary benchmark
// measures TA and TD against: the same three tables with the same indexes
// (sqltable's three and sqlcolmn's five; sqlindex's two are there and stay
// untouched), and one transaction a registration that looks the table up
// and inserts its row and one row per column, as TA does.
#pragma once

#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace peer {

enum class Journal {
  Wal,       // journal_mode=WAL, synchronous=FULL
  Rollback,  // journal_mode=DELETE, synchronous=FULL
  NoSync,    // journal_mode=DELETE, synchronous=OFF
};

class SqliteDictionary {
 public:
  SqliteDictionary(const std::string& path, Journal journal);
  ~SqliteDictionary();
  SqliteDictionary(const SqliteDictionary&) = delete;
  SqliteDictionary& operator=(const SqliteDictionary&) = delete;

  // Registrations T<from> .. T<from + count - 1>, many to a transaction and
  // without syncs: for filling a dictionary before anything is timed.
  void fill(const std::string& prefix, int from, int count);
  // One registration of a table of `columns` columns, in a transaction of
  // its own; false when the table is registered already.
  bool registerTable(const std::string& table, int columns);
  // The table's rows and its columns' rows deleted in one transaction.
  void removeTable(const std::string& table);
  // VACUUM: the files rewritten without the deleted rows, as a pack does.
  void vacuum();

 private:
  void exec(const char* sql);
  void setSynchronous(bool on);
  Journal journal_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* find_ = nullptr;
  sqlite3_stmt* addTable_ = nullptr;
  sqlite3_stmt* addColumn_ = nullptr;
};

}  // namespace peer
