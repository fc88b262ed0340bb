// Inner state of open tables and tags.
//
// A table holds its committed state (what its files say) and, on top of it,
// the changes not yet committed: rows appended, deletion flags set or
// cleared, index pages changed or added, a pack's new files, or, for a table
// created in a transaction, all of its files.  Nothing of these reaches the
// table's own files before the commit point (commit.cpp).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "xbase/dbf.h"
#include "xbase/expr.h"
#include "xbase/journal.h"
#include "xbase/ndx.h"
#include "xbase/xbase.h"

namespace xb::detail {

struct TagState {
  Table* table = nullptr;
  std::string name, path, absPath;
  plat::Stream* stream = nullptr;  // the index file (a commit's target)
  std::unique_ptr<Expr> expr;
  Ndx ndx;
  Cursor cursor;
  std::unique_ptr<Tag> handle;
};

// A file a pack wrote beside one of the table's own, waiting for the commit
// to replace it.
struct Replacement {
  std::string target, source;      // absolute paths
  plat::Stream* stream = nullptr;  // open on the source
};

struct TableState {
  TableState() = default;
  TableState(const TableState&) = delete;
  TableState& operator=(const TableState&) = delete;
  // Closes the files; what was not committed is dropped (closeFiles()).
  ~TableState() { closeFiles(); }

  CODE4* engine = nullptr;
  Table* self = nullptr;
  std::string path, absPath, alias;
  bool readOnly = false;
  bool locked = false;
  // A commit passed its commit point but could not be finished in place:
  // the journal is left to the next open.  What this table shows stays
  // right; it takes no further changes.
  bool broken = false;
  plat::Stream* dbf = nullptr;        // the data file (a commit's target; holds the lock)
  DbfHeader header;                   // record count as the table shows it
  std::vector<uint8_t> headerBytes;   // as on disk, fields and filler kept
  bool dirty = false;                 // changes since the last commit
  uint32_t fileRows = 0;              // rows in the committed data file
  std::vector<uint8_t> pending;       // appended rows fileRows+1.. not yet committed
  std::map<uint32_t, uint8_t> flags;  // deletion flags changed on rows 1..fileRows
  // After a pack: [0] the new data file, then one per index in tag order;
  // rows and pages are read from them until the commit.
  std::vector<Replacement> replacements;
  // A table created but not committed yet: its files wait beside their
  // names (target, source), the data file last, for the commit to rename them.
  bool created = false;
  std::vector<std::pair<std::string, std::string>> createdFiles;
  // A reindex's new index files and group file, waiting beside their names
  // (target, source) for the commit to rename them over the old ones.
  std::vector<std::pair<std::string, std::string>> rebuiltFiles;
  std::vector<Field> fields;
  std::vector<ExprField> exprFields;
  std::vector<uint8_t> record;
  uint32_t recno = 0;  // current row; 0 none
  // A row reached through an index is read only when its bytes are needed:
  // the row whose bytes the buffer does not hold yet, or 0.  `via` is the
  // tag it was reached through, `viaKey` the key it is filed under there:
  // the row's own fields must give that key, or the index is damaged.
  uint32_t unread = 0;
  TagState* via = nullptr;
  std::vector<uint8_t> viaKey;
  bool newRow = false;  // buffer holds a row being built
  std::vector<std::unique_ptr<TagState>> tags;
  TagState* selected = nullptr;

  int fail(int code, const std::string& text);
  int64_t recordOffset(uint32_t r) const {
    return static_cast<int64_t>(header.headerLength) + static_cast<int64_t>(r - 1) * header.recordLength;
  }
  // Where committed rows are read: the data file, or a pack's new copy.
  plat::Stream* rowSource() const { return replacements.empty() ? dbf : replacements[0].stream; }
  bool readRecord(uint32_t r);
  // readRecord, or the error that says why the row could not be read.
  int readRow(uint32_t r);
  int rowReadFailed(uint32_t r);  // that error (kErrRead), after a failed read of row r
  // Reads the current row into the buffer if it is still unread.  On a read
  // error or damage the table has no current row and an empty buffer, and
  // the error is set; false then.
  bool loadRow();
  // Changes not committed yet (what a commit would write).
  bool hasChanges() const;
  void computeKey(const TagState& t, const uint8_t* rec, uint32_t r, uint8_t* out) const;
  // Opens the index file `path` as a tag of the table.  kOk, or an error
  // with what is wrong with that file (why).
  int openIndexFile(const std::string& path, std::string* why, TagState** opened);
  // Puts the cursor of t on the current row; true when the row is in the
  // index (else the cursor is on the next entry, or invalid at the end).
  bool syncCursor(TagState& t);
  void invalidateCursors();
  int setFromCursor(TagState& t);  // current row := cursor entry, or none
  int commit();                    // commits this table alone
  // Drops every change since the last commit: the table shows its files
  // again.  kOk, or an error when they cannot be read back.
  int rollback();
  // Closes the data and index files, removes the new files of a pack or of
  // a table not yet committed, and leaves the table without tags.
  void closeFiles();
  // Fills the table from the open, locked data file stream (header, fields,
  // and with `withGroup` the group file's index files).  kOk or an error:
  // what is wrong (why) with the file named in *file, or with the data file
  // when *file is left empty.
  int finishOpen(bool withGroup, std::string* why, std::string* file);
  // Header and fields from the leading bytes of a data file of `fileSize`
  // bytes.  kOk or kErrDamaged (why: what is wrong with the header).
  int takeHeader(const uint8_t* bytes, size_t available, int64_t fileSize, std::string* why);
  // Refuses a change of a table that is read-only or left to recovery.
  int checkWritable();
};

// An index file a table is to get: its name (upper case), path and header.
struct NewTag {
  std::string name, path;
  NdxHeader nh;
};
inline constexpr size_t kMaxTags = 64;  // what a group file lists
// Checks the tag definitions against the table's fields (names, key
// expressions, filters) and gives the index files in `dir`.  kOk, or the
// error with *why.
int prepareTags(const TagDef* tagDefs, const std::vector<ExprField>& fields, const std::string& alias,
                const std::string& dir, std::vector<NewTag>& out, std::string* why);

// An index with `header`'s key form over rows 1..rows from their keys (row
// order, keyLength bytes each), built bottom-up into `out`; a unique one
// holds only the first row of each key.
void buildIndexFromKeys(const NdxHeader& header, const std::vector<uint8_t>& keys, uint32_t rows, Ndx& out);

// Commits the changes of `tables` through one journal beside `anchor`.
int commitTables(CODE4& engine, const std::vector<TableState*>& tables, TableState& anchor);

}  // namespace xb::detail
