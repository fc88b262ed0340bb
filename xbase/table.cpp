// Open tables: loading, index files, committing changes, closing.
#include <algorithm>
#include <cstring>

#include "xbase/bytes.h"
#include "xbase/files.h"
#include "xbase/group.h"
#include "xbase/state.h"

namespace xb {

using namespace detail;

namespace detail {

int TableState::fail(int code, const std::string& text) { return engine->setError(code, text); }

// Makes row r the current one. Rows up to fileRows come from the file and later ones from pending.
// recno and newRow change only on success, so after a false return recno still names the earlier
// row, although the buffer may no longer hold it.
bool TableState::readRecord(uint32_t r) {
  // Whatever row was waiting to be read is superseded by this one, so the deferred read is dropped
  // even when r turns out to be out of range.
  unread = 0;
  via = nullptr;
  if (r < 1 || r > header.recordCount) return false;
  // Appended rows lie back to back in pending, in row order. With fileRows 10, row 12 is at index
  // 12 - 10 - 1 = 1, the second record there.
  if (r > fileRows) {
    std::memcpy(record.data(), &pending[static_cast<size_t>(r - fileRows - 1) * record.size()], record.size());
  } else if (!readAt(rowSource(), recordOffset(r), record.data(), record.size())) {
    return false;
  } else if (auto f = flags.find(r); f != flags.end()) {
    // An uncommitted deletion mark or recall exists only in flags, so it is laid over byte 0 of
    // what the file still holds.
    record[0] = f->second;
  }
  recno = r;
  newRow = false;
  return true;
}

int TableState::readRow(uint32_t r) { return readRecord(r) ? kOk : rowReadFailed(r); }

int TableState::rowReadFailed(uint32_t r) {
  return fail(kErrRead, "cannot read row " + std::to_string(r) + ": " + plat::errorText(plat::lastError()));
}

// Carries out the read that setFromCursor put off. Anything that looks at the record buffer must
// call this first, since until then the buffer belongs to an earlier row. On failure there is no
// current row and the buffer is blank, so stale data cannot pass for the row.
bool TableState::loadRow() {
  if (unread == 0) return true;
  const uint32_t r = unread;
  // Both are copied out because readRecord clears via and unread.
  TagState* tag = via;
  unread = 0;
  // The position has moved since the read was put off, for instance past the end where recno is 0,
  // so that row is no longer wanted.
  if (r != recno) return true;
  bool ok = readRecord(r);
  if (ok && tag) {
    // The row must give the key it was found by; otherwise the index
    // points at rows it does not describe.
    std::vector<uint8_t> key(static_cast<size_t>(tag->ndx.h.keyLength));
    computeKey(*tag, record.data(), r, key.data());
    if (key != viaKey) {
      tag->ndx.markDamaged("row " + std::to_string(r) + " does not hold the key it is indexed under");
      recno = 0;
      newRow = false;
      std::fill(record.begin(), record.end(), ' ');
      engine->setError(kErrDamaged, tag->path + ": " + tag->ndx.errorText(), tag->path);
      return false;
    }
  }
  if (ok) return true;
  // Reported before the state is reset, because the message takes its reason from the platform's
  // last error.
  rowReadFailed(r);
  recno = 0;
  newRow = false;
  std::fill(record.begin(), record.end(), ' ');
  return false;
}

// A read-only or broken table reports no changes whatever it holds, so commit() returns kOk for it
// without writing.
bool TableState::hasChanges() const {
  if (readOnly || broken) return false;
  if (dirty || created || !replacements.empty() || !rebuiltFiles.empty() || !pending.empty() || !flags.empty())
    return true;
  // Index pages can differ from their file even when no row does, so each tag is asked as well.
  for (const auto& t : tags)
    if (t->ndx.hasChanges()) return true;
  return false;
}

int TableState::checkWritable() {
  if (readOnly) return fail(kErrReadOnly, path + " is open read-only");
  if (broken) return fail(kErrWrite, "table left to recovery");
  return kOk;
}

void TableState::computeKey(const TagState& t, const uint8_t* rec, uint32_t r, uint8_t* out) const {
  t.expr->key(rec, r, out);
}

// Adds one index to the table. The header, alias and exprFields must already be set by takeHeader,
// because the key expression is compiled against them. The tag joins the list only after every
// check has passed, so a failure leaves the list as it was, with the reason in *why, which must
// not be null.
int TableState::openIndexFile(const std::string& p, std::string* why, TagState** opened) {
  if (opened) *opened = nullptr;
  // Compared without regard to case, the name as given serves before the
  // open finds the file's own.
  std::string abs = absolutePath(p);
  for (auto& t : tags) {
    // The same file listed twice is one index: two caches of it would
    // overwrite each other's pages.
    if (equalNoCase(t->absPath, abs)) {
      if (opened) *opened = t.get();
      return kOk;
    }
  }
  auto ts = std::make_unique<TagState>();
  ts->table = self;
  ts->path = p;
  ts->absPath = abs;
  ts->name = upper(stem(p));
  plat::OpenOptions o;
  o.regularOnly = true;
  o.noFollow = !readOnly;  // written in place and renamed over: never a link's target
  // Closed again on every way out until the tag keeps it.
  plat::OwnedStream stream{plat::open(p.c_str(), readOnly ? "rb" : "r+b", o)};
  if (!stream) {
    const int err = plat::lastError();
    *why = plat::errorText(err);
    // An ambiguous name gets its own code and is noted in the engine, so the caller can tell it
    // from a file that will not open.
    if (err != plat::kErrAmbiguous) return kErrOpen;
    engine->noteAmbiguity(p);
    return kErrAmbiguous;
  }
  ts->absPath = absolutePath(plat::streamPath(stream.get()));  // as the system found it
  std::string reason;
  int rc = ts->ndx.open(stream.get(), header.recordCount, &reason);
  if (rc != kOk) {
    *why = reason;
    return rc;
  }
  std::string err;
  ts->expr = Expr::compile(ts->ndx.h.expression, exprFields, alias, &err);
  if (!ts->expr) {
    *why = "its key expression " + ts->ndx.h.expression + " does not fit the table: " + err;
    return kErrExpr;
  }
  // Later code computes keys into buffers of the stored keyLength and compares them with stored
  // keys, so a differing length could overrun a buffer and a differing type would make comparisons
  // meaningless.
  if (!ts->expr->indexable() || ts->expr->ndxKeyType() != ts->ndx.h.keyType ||
      ts->expr->keyLength() != ts->ndx.h.keyLength) {
    *why = "its key type or length differs from its expression " + ts->ndx.h.expression + " on the table";
    return kErrExpr;
  }
  // From here the tag holds the stream, and closeFiles closes it.
  ts->stream = stream.release();
  ts->handle.reset(new Tag(ts.get()));
  // Taken before the move empties ts. The TagState itself stays where it is when the vector grows,
  // so this pointer and the one inside the handle remain good.
  if (opened) *opened = ts.get();
  tags.push_back(std::move(ts));
  return kOk;
}

void TableState::invalidateCursors() {
  for (auto& t : tags) t->cursor.valid = false;
}

// Puts the tag's cursor on the entry of the current row. False means there is no such entry to
// stand on: no current row, a failed read, or a row the index does not hold, as a unique index
// leaves out later rows with the same key.
bool TableState::syncCursor(TagState& t) {
  if (recno == 0) {
    t.cursor.valid = false;
    return false;
  }
  // A cursor already on this row is kept, which spares both the row read and the search.
  if (t.cursor.valid && t.ndx.recAt(t.cursor) == recno) return true;
  if (!loadRow()) {
    t.cursor.valid = false;
    return false;
  }
  std::vector<uint8_t> key(static_cast<size_t>(t.ndx.h.keyLength));
  computeKey(t, record.data(), recno, key.data());
  if (!t.ndx.locate(key.data(), recno, t.cursor)) return false;
  // locate may stop at a neighbouring entry, so both the record number and the key must match
  // before the cursor counts as being on the row.
  return t.ndx.recAt(t.cursor) == recno && t.ndx.order().compare(t.ndx.keyAt(t.cursor), key.data()) == 0;
}

// Makes the cursor's entry the current row without reading it. Only the number and the key are
// noted, and loadRow fetches the row when its contents are needed, so moving through an index
// costs no row reads.
int TableState::setFromCursor(TagState& t) {
  if (!t.cursor.valid) {
    recno = 0;
    newRow = false;
    return kSeekEnd;
  }
  uint32_t r = t.ndx.recAt(t.cursor);
  // The number comes from the index file and is checked before it can be used as a row position.
  if (r < 1 || r > header.recordCount) {
    recno = 0;
    unread = 0;
    t.ndx.markDamaged("record number " + std::to_string(r) + " outside the table");
    return engine->setError(kErrDamaged, t.path + ": " + t.ndx.errorText(), t.path);
  }
  recno = r;
  newRow = false;
  unread = r;
  via = &t;
  viaKey.resize(static_cast<size_t>(t.ndx.h.keyLength));
  // A copy of the key is kept because the cursor may move before loadRow compares it with the row.
  t.ndx.copyKeyAt(t.cursor, viaKey.data());
  return kOk;
}

int TableState::commit() {
  if (engine->inTransaction()) return fail(kErrArgument, "a transaction is open: its commit writes the changes");
  if (!hasChanges()) return kOk;
  // The table commits alone and serves as its own anchor.
  return commitTables(*engine, {this}, *this);
}

// Closes everything without committing. New files that never replaced the real ones are deleted:
// those of an uncommitted creation, rebuilt indexes, and the sources of waiting replacements.
void TableState::closeFiles() {
  if (created)
    for (const auto& f : createdFiles) plat::remove(f.second.c_str(), true);
  createdFiles.clear();
  for (const auto& f : rebuiltFiles) plat::remove(f.second.c_str(), true);
  rebuiltFiles.clear();
  for (Replacement& r : replacements) {
    if (r.stream) plat::close(r.stream);
    if (!r.source.empty()) plat::remove(r.source.c_str(), true);
  }
  replacements.clear();
  for (auto& t : tags) {
    if (t->stream) plat::close(t->stream);
    t->stream = nullptr;
  }
  tags.clear();
  // selected points into the tags just destroyed.
  selected = nullptr;
  if (dbf) {
    if (locked) plat::unlock(dbf);
    plat::close(dbf);
  }
  locked = false;
  dbf = nullptr;
}

// Sets up the table's description from the header bytes b. path must be set beforehand, since the
// alias is its stem in upper case. Rebuilding fields invalidates Field pointers handed out
// earlier.
int TableState::takeHeader(const uint8_t* b, size_t available, int64_t fileSize, std::string* why) {
  std::string reason;
  int rc = parseDbfHeader(b, available, fileSize, header, &reason);
  if (rc != kOk) {
    *why = reason;
    return rc;
  }
  headerBytes.assign(b, b + header.headerLength);
  alias = upper(stem(path));
  fields.clear();
  exprFields.clear();
  fields.reserve(header.fields.size());
  int number = 1;
  for (const DbfField& f : header.fields) {
    Field fld;
    fld.table_ = self;
    fld.name_ = f.name;
    fld.type_ = f.type;
    fld.width_ = f.width;
    fld.decimals_ = f.decimals;
    fld.offset_ = f.offset;
    fld.number_ = number++;
    fld.system_ = f.system;
    fields.push_back(fld);
    exprFields.push_back({f.name, f.type, f.width, f.decimals, f.offset});
  }
  record.assign(header.recordLength, ' ');
  // At this point every row is in the file. Once rows are appended, recordCount may exceed
  // fileRows, and the difference is what readRecord looks for in pending.
  fileRows = header.recordCount;
  pending.clear();
  flags.clear();
  return kOk;
}

// Completes an open once dbf, path and absPath are set: header first, then the indexes that depend
// on it, then row 1. *file is set only when the group file or an index fails; otherwise the
// failure concerns the data file.
int TableState::finishOpen(bool withGroup, std::string* why, std::string* file) {
  TableState& s = *this;
  int64_t size = plat::length(s.dbf);
  if (size < 0) {
    *why = "cannot read it: " + plat::errorText(plat::lastError());
    return kErrRead;
  }
  // A file shorter than the limit is read whole. The real size goes to takeHeader separately, as
  // the buffer does not show it.
  std::vector<uint8_t> b(static_cast<size_t>(std::min<int64_t>(size, 65536)));
  if (!readAt(s.dbf, 0, b.data(), b.size())) {
    *why = "cannot read its header: " + plat::errorText(plat::lastError());
    return kErrRead;
  }
  int rc = s.takeHeader(b.data(), b.size(), size, why);
  if (rc != kOk) return rc;
  if (withGroup) {
    // The group file and index files are named from the data file as it
    // was found, so the case the engine made them in is hit exactly.
    std::vector<std::string> paths;
    const std::string group = replaceExtension(s.absPath, "CGP");
    rc = readGroupFile(group, paths, why, !s.readOnly);
    if (rc != kOk) {
      *file = group;
      return rc;
    }
    // One index that cannot be opened fails the whole open, so a table never opens with only part
    // of its listed indexes.
    for (const std::string& p : paths) {
      rc = s.openIndexFile(p, why, nullptr);
      if (rc != kOk) {
        *file = p;
        return rc;
      }
    }
    if (!s.readOnly)
      for (auto& t : s.tags) {
        // A copy left beside an index by work that never finished is removed, but only by an
        // opener that may write.
        std::string stale = t->absPath + ".NEW";
        if (plat::existsExact(stale.c_str())) plat::remove(stale.c_str(), true);
      }
  }
  // Row 1 becomes current in record-number order, whatever tags are open. An empty table has no
  // row to read and still opens.
  if (s.header.recordCount > 0 && !s.readRecord(1)) {
    *why = "cannot read its first row: " + plat::errorText(plat::lastError());
    return kErrRead;
  }
  return kOk;
}

}  // namespace detail

// ---- Table -----------------------------------------------------------------

Table::Table() : s_(std::make_unique<TableState>()) {}
Table::~Table() = default;

CODE4& Table::engine() const { return *s_->engine; }
const std::string& Table::alias() const { return s_->alias; }
const std::string& Table::path() const { return s_->path; }
bool Table::readOnly() const { return s_->readOnly; }

int Table::flush() { return s_->commit(); }

int Table::close() {
  int rc = kOk;
  if (!s_->engine->inTransaction()) {
    rc = s_->commit();
  } else if (s_->hasChanges()) {
    // Its changes cannot be part of the transaction's commit any more.
    s_->engine->spoiled_ = true;
    rc = s_->fail(kErrArgument, s_->path + " closed with changes inside a transaction");
  }
  // This destroys the Table, so nothing after it may touch s_; rc is a local for that reason.
  s_->engine->discard(this);
  return rc;
}

int Table::fieldCount() const { return static_cast<int>(s_->fields.size()); }

Field* Table::field(int number) {
  if (number < 1 || number > fieldCount()) return nullptr;
  return &s_->fields[static_cast<size_t>(number - 1)];
}

Field* Table::findField(std::string_view name) {
  for (Field& f : s_->fields)
    if (equalNoCase(f.name(), name)) return &f;
  return nullptr;
}

int Table::recordLength() const { return static_cast<int>(s_->header.recordLength); }
const uint8_t* Table::record() const {
  // The result is not passed on: after a failed read the caller gets a blank buffer, and the
  // engine holds the error.
  s_->loadRow();
  return s_->record.data();
}

int Table::tagCount() const { return static_cast<int>(s_->tags.size()); }

Tag* Table::tag(int number) {
  if (number < 1 || number > tagCount()) return nullptr;
  return s_->tags[static_cast<size_t>(number - 1)]->handle.get();
}

Tag* Table::findTag(std::string_view name) {
  for (auto& t : s_->tags)
    if (equalNoCase(t->name, name)) return t->handle.get();
  return nullptr;
}

// The tag is looked up among this table's own, so one belonging to another table selects nothing
// and record-number order applies.
void Table::selectTag(Tag* tag) {
  s_->selected = nullptr;
  if (!tag) return;
  for (auto& t : s_->tags)
    if (t.get() == tag->s_) s_->selected = t.get();
}

Tag* Table::selectedTag() const { return s_->selected ? s_->selected->handle.get() : nullptr; }

Tag* Table::openIndex(const char* name) {
  CODE4& cb = *s_->engine;
  cb.openFailure_ = {};
  if (!name || !*name) {
    cb.noteOpenFailure(kErrArgument, "", "no index name");
    return nullptr;
  }
  std::string why;
  TagState* ts = nullptr;
  const std::string path = withExtension(name, "NDX");
  // Naming an index that is already open succeeds and returns its existing Tag. The selected tag
  // does not change.
  int rc = s_->openIndexFile(path, &why, &ts);
  if (rc != kOk) {
    cb.noteOpenFailure(rc, path, why);
    return nullptr;
  }
  return ts->handle.get();
}

// ---- Tag -------------------------------------------------------------------

const std::string& Tag::name() const { return s_->name; }
const std::string& Tag::path() const { return s_->path; }
const std::string& Tag::file() const { return s_->absPath; }
const std::string& Tag::expression() const { return s_->ndx.h.expression; }
int Tag::keyLength() const { return s_->ndx.h.keyLength; }
int Tag::keyType() const { return s_->ndx.h.keyType; }
bool Tag::unique() const { return s_->ndx.h.unique; }
Table& Tag::table() const { return *s_->table; }

std::string Tag::currentKey() const {
  TableState& ts = *s_->table->s_;
  if (ts.recno == 0 || !ts.loadRow()) return {};
  // Numeric keys are binary and may contain zero bytes, so the result must be used by its length
  // and not as a C string.
  std::string k(static_cast<size_t>(keyLength()), '\0');
  ts.computeKey(*s_, ts.record.data(), ts.recno, reinterpret_cast<uint8_t*>(k.data()));
  return k;
}

}  // namespace xb
