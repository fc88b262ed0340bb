// Inner state of open tables and tags.
#pragma once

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
  plat::Stream* stream = nullptr;
  std::unique_ptr<Expr> expr;
  Ndx ndx;
  Cursor cursor;
  std::unique_ptr<Tag> handle;
};

struct TableState {
  CODE4* engine = nullptr;
  Table* self = nullptr;
  std::string path, absPath, alias;
  bool readOnly = false;
  bool locked = false;
  bool broken = false;                // a failed commit left the files to recovery
  plat::Stream* dbf = nullptr;
  DbfHeader header;
  std::vector<uint8_t> headerBytes;   // as on disk, fields and filler kept
  bool dirty = false;                 // changes since the last commit
  uint32_t fileRows = 0;              // rows written to the data file
  std::vector<uint8_t> pending;       // appended rows fileRows+1.. not yet written
  std::vector<Field> fields;
  std::vector<ExprField> exprFields;
  std::vector<uint8_t> record;
  uint32_t recno = 0;                 // current row; 0 none
  // A row reached through an index is read only when its bytes are needed:
  // the row whose bytes the buffer does not hold yet, or 0.
  uint32_t unread = 0;
  bool newRow = false;                // buffer holds a row being built
  std::vector<std::unique_ptr<TagState>> tags;
  TagState* selected = nullptr;

  int fail(int code, const std::string& text);
  int64_t recordOffset(uint32_t r) const {
    return static_cast<int64_t>(header.headerLength) + static_cast<int64_t>(r - 1) * header.recordLength;
  }
  bool readRecord(uint32_t r);
  // Reads the current row into the buffer if it is still unread.  On a read
  // error the table has no current row and an empty buffer, and the error
  // is set; false then.
  bool loadRow();
  bool writePending();                // appended rows to the file (beyond the stored count)
  void computeKey(const TagState& t, const uint8_t* rec, uint32_t r, uint8_t* out) const;
  int openIndexFile(const std::string& path, std::string* why, TagState** opened);
  // Puts the cursor of t on the current row; true when the row is in the
  // index (else the cursor is on the next entry, or invalid at the end).
  bool syncCursor(TagState& t);
  void invalidateCursors();
  int setFromCursor(TagState& t);     // current row := cursor entry, or none
  OpenStreams streams() const;
  int commit();                       // writes pending changes through the journal
  void closeFiles();
  // Fills the table from the open, locked data file stream (header, fields,
  // and with `withGroup` the group file's index files).  kOk or an error (why).
  int finishOpen(bool withGroup, std::string* why);
};

}  // namespace xb::detail
