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
// waits for the lock at most `lockTimeoutMs`, then fails (no table).
//
// Crash safety: pack() writes the new data and index files beside the old
// ones and commits them through a journal; a process killed at any moment
// leaves the old table or the packed one, which the next open completes.
// Changes of an open table (appends, deletions) are written at flush/close,
// also through the journal.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace xb {

// Seek results.
inline constexpr int kSeekFound = 0;   // exactly that key; it is the current row
inline constexpr int kSeekAfter = 2;   // not found; positioned on the next greater key
inline constexpr int kSeekEnd = 3;     // not found; no greater key (end of table)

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

// Definitions for createTable.  Both lists end with an entry whose name is null.
struct FieldDef {
  const char* name;     // at most 10 characters
  int32_t type;         // 'C', 'N', 'F', 'L', 'D'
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

namespace detail {
struct TableState;
struct TagState;
}

// One field of a table; values refer to the table's current record buffer.
class Field {
 public:
  const std::string& name() const { return name_; }   // as stored (upper case normally)
  char type() const { return type_; }                 // type letter
  int width() const { return width_; }                // C fields > 255: low + high byte
  int decimals() const { return decimals_; }
  int offset() const { return offset_; }              // in the record (flag at 0)
  int number() const { return number_; }              // 1 for the first field

  std::string text() const;                  // contents, blank-padded to the width
  double value() const;                      // N/F as a number (blank -> 0)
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
};

// One open NDX index file of a table.
class Tag {
 public:
  const std::string& name() const;        // file name without directory/extension, upper case
  const std::string& path() const;        // as opened
  const std::string& expression() const;  // stored key expression, trailing blanks removed
  int keyLength() const;
  int keyType() const;                    // 0 character, 1 numeric/date
  bool unique() const;
  Table& table() const;
  // Key of the current row under the tag's expression (keyLength bytes);
  // empty when there is no current row.
  std::string currentKey() const;

 private:
  friend class Table;
  friend struct detail::TableState;
  explicit Tag(detail::TagState* s) : s_(s) {}
  detail::TagState* s_;
};

class Table {
 public:
  ~Table();
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  CODE4& engine() const;
  const std::string& alias() const;   // data file name without directory/extension, upper case
  const std::string& path() const;    // data file path as opened (extension included)
  bool readOnly() const;

  // Writes pending changes and closes the table with its index files; the
  // Table is destroyed.  0 or an error code (the table is closed anyway).
  int close();
  // Writes pending changes (records, header, index pages) to disk.
  int flush();

  // Fields.
  int fieldCount() const;
  Field* field(int number);               // 1-based; null outside 1..fieldCount()
  Field* findField(std::string_view name);  // case-insensitive; null when missing
  int recordLength() const;               // including the deletion flag
  const uint8_t* record() const;          // current record buffer

  // Tags (open index files).
  int tagCount() const;
  Tag* tag(int number);                   // 1-based
  Tag* findTag(std::string_view name);    // case-insensitive; null when missing
  void selectTag(Tag* tag);               // null: record-number order
  Tag* selectedTag() const;
  // Opens an NDX file as an index of this table (extension NDX added when the
  // name has none).  Null unless its expression compiles on this table and
  // its key type and length match.  The index is kept up to date like the others.
  Tag* openIndex(const char* name);

  // Position.  Row numbers are 1-based; 0 means no current row.
  uint32_t recordCount() const;
  uint32_t recordNumber() const;
  bool eof() const;                       // no current row (after the last, or empty)
  int top();                              // first row in the selected order
  int bottom();
  int go(uint32_t recordNumber);
  int skip(int32_t n = 1);                // 0, or kSeekEnd when it moves past the end
  // Seek in the selected tag: character keys compare over min(len, keyLength)
  // bytes.  kSeekFound / kSeekAfter / kSeekEnd, or a negative error.
  int seek(std::string_view key);
  int seek(double key);                   // numeric and date tags (dates as day numbers)

  // New rows.
  void startNewRow();                     // blank record buffer for append
  void blank();                           // all fields blank
  int append();                           // adds the buffer as the last row, updates every tag

  // Current row.
  bool deleted() const;
  int deleteRow();                        // marks the current row deleted
  int recall();                           // removes the mark
  // Removes every row marked deleted and rebuilds every open index file.
  int pack();

 private:
  friend class CODE4;
  friend class Field;
  friend class Tag;
  friend struct detail::TableState;
  Table();
  std::unique_ptr<detail::TableState> s_;
};

// The engine instance.
class CODE4 {
 public:
  CODE4();                // initialisation with defaults
  ~CODE4();               // closes every table
  CODE4(const CODE4&) = delete;
  CODE4& operator=(const CODE4&) = delete;

  // Settings.
  bool openErrors = true;   // open-failure reporting: a failed open records an error
  bool auto_open = true;    // opening a table opens its group file and index files
  int lockTimeoutMs = 10000;

  // Opens a data file (DBF added when the path has no extension).  Null on
  // failure; with openErrors off a failed open leaves errorCode() as it was.
  Table* openTable(const char* path, Access access = Access::Update);
  // Creates the data file, the group file (binary form) and one empty index
  // file per tag, names upper-cased (last path component only), and opens the
  // table.  Never replaces a file: null when any of them exists.
  Table* createTable(const char* path, const FieldDef* fields, const TagDef* tags);
  // Closes every open table, writing pending changes.  0 or the first error.
  int closeAll();

  int errorCode() const { return errorCode_; }
  const std::string& errorText() const { return errorText_; }
  void clearError() { errorCode_ = 0; errorText_.clear(); }

  // Internal: records an error; returns code.
  int setError(int code, std::string text);
  int tableCount() const { return static_cast<int>(tables_.size()); }

 private:
  friend class Table;
  friend struct detail::TableState;
  std::vector<Table*> tables_;
  int errorCode_ = 0;
  std::string errorText_;
};

// ---- index checker -------------------------------------------------------
struct CheckResult {
  bool ok = false;
  std::string message;       // first problem found, or "ok"
  uint64_t keys = 0;         // entries in the index
  uint32_t pages = 0;        // pages visited
  int depth = 0;             // levels (1 = root leaf)
};
// Walks the whole NDX file against its DBF: header, page structure, depth,
// key order (key, record), every key equal to its record's key, and every
// live record present exactly once (deleted ones at most once; unique
// indexes: the first record of each key).  Reads files only.
CheckResult checkIndexFile(const char* dbfPath, const char* ndxPath);
// Flushes the tag's table and checks its index file.
CheckResult checkTag(Tag& tag);

}  // namespace xb
