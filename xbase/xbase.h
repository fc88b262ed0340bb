// The xBase engine: dBASE III PLUS data files (DBF), NDX index files (one key
// per file, B-tree of 512-byte pages), group files (CGP) that list the index
// files of a table, and key expressions (expr.h).
//
// Usage in short:
//   xb::CODE4 cb;                       // engine with default settings
//   cb.openErrors = false;              // missing file -> null, silently
//   xb::Table* t = cb.openTable("dir/sqltable");   // adds .DBF; auto_open
//   xb::Tag* crtb = t->findTag("CRTB"); t->selectTag(crtb);
//   if (t->seek(key) == xb::kSeekFound) ...
//   t->startNewRow(); t->findField("TABLE")->assignText("PARTS"); t->append();
//   cb.closeAll();
//
// The engine owns every Table, Tag and Field; pointers stay valid until the
// table is closed.  Nothing is written to the console: failures are recorded
// in the engine (errorCode()/errorText()).  Single-threaded per CODE4; several
// processes may use the same tables at once (see "Locking").
//
// Locking: a table opened for update holds an exclusive advisory lock on its
// data file while it is open; a read-only table holds a shared one.  An open
// waits for the lock at most `lockTimeoutMs`, then fails (no table).  A data
// file replaced by another process's pack while the open waited is opened
// again under its name.
//
// Transactions and crash safety: no change of a table (rows appended,
// marked or recalled, a pack, a new table) reaches the table's own files
// before it is committed.  Table::flush() and close() commit one table;
// CODE4::commit() commits every open table at once.  A commit goes through
// one journal beside its anchor table (see xbase/journal.h): a commit that
// fails before its commit point has changed no file; once past it, the
// change stands, and a process killed at any moment leaves either the old
// state or the new one, which the next open of the anchor completes.  Only
// regular files are opened as data, index and group files; a table opened
// for update is refused when one of its files is a symbolic link (what it
// writes and renames must be the files its names are, never a link's
// target), and no commit renames a file over a link.  A journal found at
// an open is outside input: it is replayed only when it names nothing but
// the files its commit may change (see CODE4::journalFiles), each opened
// without following links, and only regular files; any other is left
// alone, and the open fails naming it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace xb {

// Seek results.
inline constexpr int kSeekFound = 0;  // exactly that key; it is the current row
inline constexpr int kSeekAfter = 2;  // not found; positioned on the next greater key
inline constexpr int kSeekEnd = 3;    // not found; no greater key (end of table)

// Error codes (negative results of operations, errorCode()).
inline constexpr int kOk = 0;
inline constexpr int kErrOpen = -10;      // file missing or cannot be opened
inline constexpr int kErrRead = -11;      // read failed
inline constexpr int kErrWrite = -12;     // write failed
inline constexpr int kErrDamaged = -13;   // not a valid DBF / NDX / group file
inline constexpr int kErrExists = -14;    // create: a file of that name exists
inline constexpr int kErrLock = -15;      // lock not obtained within the timeout
inline constexpr int kErrNoTag = -16;     // seek without a selected tag, unknown tag
inline constexpr int kErrExpr = -17;      // key expression invalid for the table
inline constexpr int kErrField = -18;     // bad field definition / unknown field
inline constexpr int kErrReadOnly = -19;  // table opened read-only
inline constexpr int kErrValue = -20;     // value does not fit the field
inline constexpr int kErrNoRecord = -21;  // no current row
inline constexpr int kErrArgument = -22;  // bad argument (null, name too long, ...)
inline constexpr int kErrMemory = -23;
inline constexpr int kErrAmbiguous = -24;  // the name matches several files in other cases only

// Definitions for createTable.  Both lists end with an entry whose name is null.
struct FieldDef {
  const char* name;  // at most 10 characters
  int32_t type;      // 'C', 'N', 'F', 'L', 'D'
  uint32_t width;
  uint32_t decimals;
};
struct TagDef {
  const char* name;        // at most 10 characters; the index file is NAME.NDX
  const char* expression;  // key expression
  const char* filter;      // not stored in NDX files (may be null)
  int32_t unique;          // 1: only the first row of a key is indexed
  uint32_t descending;     // not stored in NDX files
};

enum class Access { Update, ReadOnly };

class CODE4;
class Table;
class Tag;
class Field;
struct CheckResult;
CheckResult checkTag(Tag& tag);

namespace detail {
struct TableState;
struct TagState;
int commitTables(CODE4& engine, const std::vector<TableState*>& tables, TableState& anchor);
}  // namespace detail

// One field of a table; values refer to the table's current record buffer.
class Field {
 public:
  const std::string& name() const { return name_; }  // as stored (upper case normally)
  char type() const { return type_; }                // type letter
  int width() const { return width_; }               // C fields > 255: low + high byte
  int decimals() const { return decimals_; }         // as stored for types other than C
  int offset() const { return offset_; }             // in the record (flag at 0)
  int number() const { return number_; }             // 1 for the first field
  // A field Visual FoxPro keeps for itself (_NullFlags): part of the row,
  // but no column of the user's table.
  bool system() const { return system_; }

  std::string text() const;  // contents, blank-padded to the width
  // N/F as the number its text denotes (blank or all '*' -> 0).
  double value() const;
  // Stores text left-aligned, padded with blanks or cut to the width.
  int assignText(std::string_view text);
  // Stores the decimal digits right-aligned (with `decimals` digits after the
  // point for N/F fields).  kErrValue, field unchanged, when it does not fit.
  int assignNumber(int64_t value);
  int assignDouble(double value);

 private:
  friend class Table;
  friend struct detail::TableState;
  Table* table_ = nullptr;
  std::string name_;
  char type_ = 'C';
  int width_ = 0, decimals_ = 0, offset_ = 0, number_ = 0;
  bool system_ = false;
};

// One open NDX index file of a table.
class Tag {
 public:
  const std::string& name() const;        // file name without directory/extension, upper case
  const std::string& path() const;        // as opened
  const std::string& file() const;        // the file as the system found it, absolute
  const std::string& expression() const;  // stored key expression, trailing blanks removed
  int keyLength() const;
  int keyType() const;  // 0 character, 1 numeric/date
  bool unique() const;
  Table& table() const;
  // Key of the current row under the tag's expression (keyLength bytes);
  // empty when there is no current row.
  std::string currentKey() const;

 private:
  friend class Table;
  friend class CODE4;
  friend struct detail::TableState;
  friend CheckResult checkTag(Tag& tag);
  explicit Tag(detail::TagState* s) : s_(s) {}
  detail::TagState* s_;
};

class Table {
 public:
  ~Table();
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  CODE4& engine() const;
  const std::string& alias() const;  // data file name without directory/extension, upper case
  const std::string& path() const;   // data file path as opened (extension included)
  bool readOnly() const;

  // Commits the table's changes (outside a transaction) and closes it with
  // its index files; the Table is destroyed.  0 or an error code (the table
  // is closed anyway, and a failed commit has changed no file).  Inside a
  // transaction a table with uncommitted changes is closed without them,
  // and the transaction's commit then fails.
  int close();
  // Commits the table's changes (records, header, index pages) alone.
  // Refused inside a transaction (kErrArgument): its commit writes them.
  int flush();

  // Fields.
  int fieldCount() const;
  Field* field(int number);                 // 1-based; null outside 1..fieldCount()
  Field* findField(std::string_view name);  // case-insensitive; null when missing
  int recordLength() const;                 // including the deletion flag
  const uint8_t* record() const;            // current record buffer

  // Tags (open index files).
  int tagCount() const;
  Tag* tag(int number);                 // 1-based
  Tag* findTag(std::string_view name);  // case-insensitive; null when missing
  void selectTag(Tag* tag);             // null: record-number order
  Tag* selectedTag() const;
  // Opens an NDX file as an index of this table (extension NDX added when the
  // name has none).  Null unless its expression compiles on this table and
  // its key type and length match (CODE4::openFailure() tells why).  The
  // index is kept up to date like the others.
  Tag* openIndex(const char* name);

  // Position.  Row numbers are 1-based; 0 means no current row.
  uint32_t recordCount() const;
  uint32_t recordNumber() const;
  bool eof() const;  // no current row (after the last, or empty)
  int top();         // first row in the selected order
  int bottom();
  int go(uint32_t recordNumber);
  int skip(int32_t n = 1);  // 0, or kSeekEnd when it moves past the end
  // Seek in the selected tag: character keys compare over min(len, keyLength)
  // bytes.  kSeekFound / kSeekAfter / kSeekEnd, or a negative error.
  int seek(std::string_view key);
  int seek(double key);  // numeric and date tags (dates as day numbers)

  // New rows.
  void startNewRow();  // blank record buffer for append
  void blank();        // all fields blank
  int append();        // adds the buffer as the last row, updates every tag

  // Current row.
  bool deleted() const;
  int deleteRow();  // marks the current row deleted
  int recall();     // removes the mark
  // Removes every row marked deleted and rebuilds every open index file:
  // the new files are written beside the old ones and replace them at the
  // commit; until then the table shows the packed rows.  Packing again
  // before the commit is refused when rows changed since (kErrArgument).
  int pack();
  // Builds the index files of `tags` (definitions as for createTable) again
  // from the rows, every row included as an index file keeps them, and the
  // group file that lists exactly those, so that the next open with
  // auto_open has them all.  The old index files are not read: damaged or
  // missing ones are no obstacle.  The table must be open for update
  // without its index files (auto_open off) and without uncommitted
  // changes other than a pack (whose rows the new files then index).  The
  // new files wait beside their names (NAME.NEW) and replace
  // the old ones at the commit (outside a transaction: before it returns);
  // rows are never touched.  kOk, or an error with nothing staged.
  int reindex(const TagDef* tags);

 private:
  friend class CODE4;
  friend class Field;
  friend class Tag;
  friend struct detail::TableState;
  friend CheckResult checkTag(Tag& tag);
  Table();
  std::unique_ptr<detail::TableState> s_;
};

// The engine instance.
class CODE4 {
 public:
  CODE4();   // initialisation with defaults
  ~CODE4();  // closes every table
  CODE4(const CODE4&) = delete;
  CODE4& operator=(const CODE4&) = delete;

  // Settings.
  bool openErrors = true;  // open-failure reporting: a failed open records an error
  bool auto_open = true;   // opening a table opens its group file and index files
  int lockTimeoutMs = 10000;
  // The files commits change, when they are a fixed set of tables in one
  // directory that commit together anchored at the first one (a catalogue
  // of tables): names without directory, in any case, the anchor's data
  // file first.  Then a journal found beside a table is replayed only when
  // the table is one of them, and only when it names nothing but these
  // files and their ".NEW" copies in its own directory; opening the anchor
  // for update (every writer of the set opens it first, and its lock
  // guards them all) also removes the ".NEW" copies any of them was left
  // with.  Empty (the default): a journal may name the data, index and
  // group files beside it and their copies, and a table opened for update
  // removes only its own copies.
  std::vector<std::string> journalFiles;

  // Opens a data file (DBF added when the path has no extension).  An
  // interrupted commit anchored at it is finished or discarded first, under
  // its lock.  Null on failure; with openErrors off a failed open leaves
  // errorCode() as it was, and openFailure() tells why all the same.
  Table* openTable(const char* path, Access access = Access::Update);
  // Creates the data file, the group file (binary form) and one empty index
  // file per tag, names upper-cased (last path component only), and opens the
  // table.  Never replaces a file: null when any of them exists.  Outside a
  // transaction the files are there when it returns; inside one they are
  // written beside their names and put in place by the commit (rollback()
  // closes the table again).
  Table* createTable(const char* path, const FieldDef* fields, const TagDef* tags);
  // Commits (outside a transaction) and closes every open table.  Inside a
  // transaction its changes are dropped first.  0 or the first error.
  int closeAll();

  // ---- transactions ----
  // From begin() to commit() or rollback(), flush() and close() commit
  // nothing and new tables wait for the commit.  0, or kErrArgument when a
  // transaction is open already.
  int begin();
  bool inTransaction() const { return inTransaction_; }
  // Commits the changes of every open table at once, through one journal
  // beside `anchor`'s data file (default: the first table opened or created
  // for update).  All changed tables must lie in the anchor's directory, and
  // the anchor's lock must be the one every writer of them takes first: it
  // guards the journal, and opening the anchor finishes an interrupted
  // commit.  Ends the transaction.  kOk when the change stands; an error
  // when it has changed no file (the changes are then dropped).
  int commit(Table* anchor = nullptr);
  // Drops the changes of every open table since its last commit and ends
  // the transaction; tables created in it are closed.
  void rollback();
  // The last commit passed its commit point, but finishing it in place
  // failed (errorText() tells why): its journal stays for the next open of
  // the anchor to finish, and the tables of that commit take no further
  // changes.
  bool commitPending() const { return commitPending_; }

  int errorCode() const { return errorCode_; }
  const std::string& errorText() const { return errorText_; }
  // The file the last error is about, when it is about one (an index found
  // damaged, a name that cannot be told apart); else empty.
  const std::string& errorFile() const { return errorFile_; }
  void clearError() {
    errorCode_ = 0;
    errorText_.clear();
    errorFile_.clear();
  }
  // The files the last failed open could not choose between: its name
  // matched each of them in another case, and none exactly.  Kept whatever
  // openErrors says; emptied by the next open.
  const std::vector<std::string>& ambiguousNames() const { return ambiguous_; }
  // Why the last openTable() or Table::openIndex() failed, kept whatever
  // openErrors says: its error code (kErrOpen, kErrLock, kErrDamaged, ...),
  // the file that failed it (the data file, its group file, one of its index
  // files, or a journal left by an interrupted commit), and what is wrong
  // with that file ("no such file", "locked by another process", "unknown
  // version byte 0x30", ...).  A lock was waited for lockTimeoutMs.  Code
  // kOk and empty texts after an open that succeeded.
  struct OpenFailure {
    int code = kOk;
    std::string file;
    std::string reason;
  };
  const OpenFailure& openFailure() const { return openFailure_; }

  // Internal: records an error; returns code.
  int setError(int code, std::string text, std::string file = std::string());
  void noteAmbiguity(const std::string& path);
  // Internal: records why an open failed (openFailure(); errorCode() too
  // when openErrors is on).
  void noteOpenFailure(int code, const std::string& file, const std::string& reason);
  int tableCount() const { return static_cast<int>(tables_.size()); }

 private:
  friend class Table;
  friend int detail::commitTables(CODE4&, const std::vector<detail::TableState*>&, detail::TableState&);
  // Removes the table from the engine without committing anything: its
  // files are closed, the new files a pack or an uncommitted creation wrote
  // are removed, and the Table is destroyed.
  void discard(Table* table);
  std::vector<std::unique_ptr<Table>> tables_;  // the engine owns its tables
  int errorCode_ = 0;
  std::string errorText_;
  std::string errorFile_;
  std::vector<std::string> ambiguous_;
  OpenFailure openFailure_;
  bool inTransaction_ = false;
  bool spoiled_ = false;  // a changed table was closed inside the transaction
  bool commitPending_ = false;
};

// ---- index checker -------------------------------------------------------
struct CheckResult {
  bool ok = false;
  std::string message;     // first problem found, or "ok"
  uint64_t keys = 0;       // entries in the index
  uint32_t pages = 0;      // pages visited
  int depth = 0;           // levels (1 = root leaf)
  std::string expression;  // the stored key expression, once the header is read
};
// Walks the whole NDX file against its DBF: header, page structure, depth,
// key order (key, record), every interior key equal to the largest key of
// its child's subtree, every key equal to its record's key, and every live
// record present exactly once (deleted ones at most once; unique indexes:
// the first record of each key).  Reads files only.
CheckResult checkIndexFile(const char* dbfPath, const char* ndxPath);
// Checks the tag's index file against its table's rows, as checkIndexFile
// does, through the files the table has open (so it is the file that was
// opened that is checked).  A table with uncommitted changes is committed
// first; inside a transaction such a table is not checked (the result says
// so).
CheckResult checkTag(Tag& tag);

// ---- telling files apart ----------------------------------------------------
// What a file whose first `n` bytes are `head` (of `size` bytes in all) is,
// when it is one of the engine's kinds: "a dBASE data file", "a dBASE index
// file", "a group file of index files" (the binary form) or "a journal of
// the engine"; null for anything else.  Generous: a damaged data file is
// still one.  The data and index headers need their first 512 bytes.
const char* dbaseFileKind(const uint8_t* head, size_t n, int64_t size);

// ---- group files -----------------------------------------------------------
// The index files that opening the data file at `dbfPath` (DBF added when
// it has no extension) with auto_open opens: the paths its group file
// lists, in their order.  kOk, kErrOpen (no group file) or kErrDamaged,
// with *why set.  Reads the group file only.
int groupFileIndexes(const char* dbfPath, std::vector<std::string>& indexPaths, std::string* why);

}  // namespace xb
