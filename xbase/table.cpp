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

bool TableState::readRecord(uint32_t r) {
  unread = 0;
  if (r < 1 || r > header.recordCount) return false;
  if (r > fileRows) {
    std::memcpy(record.data(), &pending[static_cast<size_t>(r - fileRows - 1) * record.size()], record.size());
  } else if (!readAt(dbf, recordOffset(r), record.data(), record.size())) {
    return false;
  }
  recno = r;
  newRow = false;
  return true;
}

bool TableState::loadRow() {
  if (unread == 0) return true;
  const uint32_t r = unread;
  unread = 0;
  if (r != recno || readRecord(r)) return true;
  recno = 0;
  newRow = false;
  std::fill(record.begin(), record.end(), ' ');
  fail(kErrRead, "cannot read row " + std::to_string(r));
  return false;
}

bool TableState::writePending() {
  if (pending.empty()) return true;
  // The rows go beyond the stored count: until the header is committed they
  // are not part of the table, whatever happens to the process.
  pending.push_back(0x1A);
  bool ok = writeAt(dbf, recordOffset(fileRows + 1), pending.data(), pending.size());
  pending.pop_back();
  if (!ok) return false;
  fileRows = header.recordCount;
  pending.clear();
  return true;
}

void TableState::computeKey(const TagState& t, const uint8_t* rec, uint32_t r, uint8_t* out) const {
  t.expr->key(rec, r, out);
}

int TableState::openIndexFile(const std::string& p, std::string* why, TagState** opened) {
  if (opened) *opened = nullptr;
  std::string abs = absolutePath(plat::osPath(p.c_str()));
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
  ts->stream = plat::open(p.c_str(), readOnly ? "rb" : "r+b");
  if (!ts->stream) {
    *why = "cannot open index " + p;
    return kErrOpen;
  }
  auto closeIt = [&](int code) {
    plat::close(ts->stream);
    return code;
  };
  std::string reason;
  int rc = ts->ndx.open(ts->stream, header.recordCount, &reason);
  if (rc != kOk) {
    *why = p + ": " + reason;
    return closeIt(rc);
  }
  std::string err;
  ts->expr = Expr::compile(ts->ndx.h.expression, exprFields, alias, &err);
  if (!ts->expr) {
    *why = p + ": key expression unusable: " + err;
    return closeIt(kErrExpr);
  }
  if (!ts->expr->indexable() || ts->expr->ndxKeyType() != ts->ndx.h.keyType ||
      ts->expr->keyLength() != ts->ndx.h.keyLength) {
    *why = p + ": key type or length differs from the expression";
    return closeIt(kErrExpr);
  }
  ts->handle.reset(new Tag(ts.get()));
  if (opened) *opened = ts.get();
  tags.push_back(std::move(ts));
  return kOk;
}

void TableState::invalidateCursors() {
  for (auto& t : tags) t->cursor.valid = false;
}

bool TableState::syncCursor(TagState& t) {
  if (recno == 0) {
    t.cursor.valid = false;
    return false;
  }
  if (t.cursor.valid && t.ndx.recAt(t.cursor) == recno) return true;
  if (!loadRow()) {
    t.cursor.valid = false;
    return false;
  }
  std::vector<uint8_t> key(static_cast<size_t>(t.ndx.h.keyLength));
  computeKey(t, record.data(), recno, key.data());
  if (!t.ndx.locate(key.data(), recno, t.cursor)) return false;
  return t.ndx.recAt(t.cursor) == recno && t.ndx.compare(t.ndx.keyAt(t.cursor), key.data()) == 0;
}

int TableState::setFromCursor(TagState& t) {
  if (!t.cursor.valid) {
    recno = 0;
    newRow = false;
    return kSeekEnd;
  }
  uint32_t r = t.ndx.recAt(t.cursor);
  if (r < 1 || r > header.recordCount) {
    recno = 0;
    unread = 0;
    return fail(kErrRead, "cannot read row " + std::to_string(r));
  }
  recno = r;
  newRow = false;
  unread = r;
  return kOk;
}

OpenStreams TableState::streams() const {
  OpenStreams o;
  o.push_back({absPath, dbf});
  for (const auto& t : tags) o.push_back({t->absPath, t->stream});
  return o;
}

int TableState::commit() {
  if (readOnly || broken) return broken ? fail(kErrWrite, "table left to recovery") : kOk;
  bool tagsDirty = false;
  for (auto& t : tags)
    tagsDirty = tagsDirty || t->ndx.headerDirty || t->ndx.pageCount() > t->ndx.committedPages || !t->ndx.dirtyPages().empty();
  if (!dirty && !tagsDirty) return kOk;
  if (!writePending()) {
    broken = true;
    return fail(kErrWrite, "cannot write " + path);
  }

  // Pages beyond each file's committed end are unreachable until the header
  // page says otherwise, so they go straight to the file.
  std::vector<JournalOp> ops;
  for (auto& t : tags) {
    Ndx& n = t->ndx;
    bool changed = false;
    for (uint32_t p : n.dirtyPages()) {
      changed = true;
      JournalOp op;
      op.target = t->absPath;
      op.offset = static_cast<int64_t>(p) * kPageSize;
      op.bytes = n.encodePage(p);
      ops.push_back(std::move(op));
    }
    // New pages in one run of writes.
    std::vector<uint8_t> run;
    for (uint32_t p = std::max<uint32_t>(n.committedPages, 1); p < n.pageCount(); ++p) {
      std::vector<uint8_t> b = n.encodePage(p);
      run.insert(run.end(), b.begin(), b.end());
      changed = true;
    }
    if (!run.empty() &&
        !writeAt(t->stream, static_cast<int64_t>(std::max<uint32_t>(n.committedPages, 1)) * kPageSize, run.data(), run.size()))
      return fail(kErrWrite, "cannot write " + t->path);
    if (changed || n.headerDirty) {
      JournalOp op;
      op.target = t->absPath;
      op.offset = 0;
      op.bytes = n.encodePage(0);
      ops.push_back(std::move(op));
      if (plat::syncToDisk(t->stream) != 0) return fail(kErrWrite, "cannot sync " + t->path);
    }
  }
  // Rows appended since the last commit lie beyond the stored count; the
  // header with the new count commits them.
  stampDate(headerBytes.data());
  put32(&headerBytes[4], header.recordCount);
  if (plat::syncToDisk(dbf) != 0) return fail(kErrWrite, "cannot sync " + path);
  JournalOp op;
  op.target = absPath;
  op.offset = 0;
  op.bytes.assign(headerBytes.begin(), headerBytes.begin() + 32);
  ops.push_back(std::move(op));

  std::string why;
  int rc;
  if (ops.size() == 1) {
    // One small write in one place cannot be torn by a killed process.
    rc = writeAt(dbf, 0, ops[0].bytes.data(), ops[0].bytes.size()) && plat::flush(dbf) == 0 ? kOk : kErrWrite;
    if (rc != kOk) why = "cannot write " + path;
  } else {
    rc = commitJournal(journalPathFor(absPath), ops, streams(), &why);
  }
  if (rc != kOk) {
    broken = true;
    return fail(rc, why);
  }
  dirty = false;
  for (auto& t : tags) t->ndx.markClean();
  return kOk;
}

void TableState::closeFiles() {
  for (auto& t : tags) {
    if (t->stream) plat::close(t->stream);
    t->stream = nullptr;
  }
  tags.clear();
  selected = nullptr;
  if (dbf) {
    if (locked) plat::unlock(dbf);
    plat::close(dbf);
  }
  locked = false;
  dbf = nullptr;
}

int TableState::finishOpen(bool withGroup, std::string* why) {
  TableState& s = *this;
  int64_t size = plat::length(s.dbf);
  if (size < 0) {
    *why = "cannot read " + s.path;
    return kErrRead;
  }
  std::vector<uint8_t> b(static_cast<size_t>(std::min<int64_t>(size, 65536)));
  if (!readAt(s.dbf, 0, b.data(), b.size())) {
    *why = "cannot read " + s.path;
    return kErrRead;
  }
  std::string reason;
  int rc = parseDbfHeader(b.data(), b.size(), size, s.header, &reason);
  if (rc != kOk) {
    *why = s.path + ": " + reason;
    return rc;
  }
  s.headerBytes.assign(b.begin(), b.begin() + s.header.headerLength);
  s.alias = upper(stem(s.path));
  s.fields.clear();
  s.exprFields.clear();
  s.fields.reserve(s.header.fields.size());
  int number = 1;
  for (const DbfField& f : s.header.fields) {
    Field fld;
    fld.table_ = s.self;
    fld.name_ = f.name;
    fld.type_ = f.type;
    fld.width_ = f.width;
    fld.decimals_ = f.decimals;
    fld.offset_ = f.offset;
    fld.number_ = number++;
    s.fields.push_back(fld);
    s.exprFields.push_back({f.name, f.type, f.width, f.decimals, f.offset});
  }
  s.record.assign(s.header.recordLength, ' ');
  s.fileRows = s.header.recordCount;
  s.pending.clear();
  if (withGroup) {
    std::vector<std::string> paths;
    rc = readGroupFile(replaceExtension(s.path, "CGP"), paths, &reason);
    if (rc != kOk) {
      *why = reason;
      return rc;
    }
    for (const std::string& p : paths) {
      rc = s.openIndexFile(p, why, nullptr);
      if (rc != kOk) return rc;
    }
    if (!s.readOnly)
      for (auto& t : s.tags) {
        std::string stale = t->absPath + ".NEW";
        if (plat::exists(stale.c_str())) plat::remove(stale.c_str());
      }
  }
  if (s.header.recordCount > 0 && !s.readRecord(1)) {
    *why = "cannot read " + s.path;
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
  int rc = s_->commit();
  s_->closeFiles();
  auto& list = s_->engine->tables_;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  delete this;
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

void Table::selectTag(Tag* tag) {
  s_->selected = nullptr;
  if (!tag) return;
  for (auto& t : s_->tags)
    if (t.get() == tag->s_) s_->selected = t.get();
}

Tag* Table::selectedTag() const { return s_->selected ? s_->selected->handle.get() : nullptr; }

Tag* Table::openIndex(const char* name) {
  CODE4& cb = *s_->engine;
  if (!name || !*name) {
    if (cb.openErrors) cb.setError(kErrArgument, "no index name");
    return nullptr;
  }
  std::string why;
  TagState* ts = nullptr;
  int rc = s_->openIndexFile(withExtension(name, "NDX"), &why, &ts);
  if (rc != kOk) {
    if (cb.openErrors) cb.setError(rc, why);
    return nullptr;
  }
  return ts->handle.get();
}

// ---- Tag -------------------------------------------------------------------

const std::string& Tag::name() const { return s_->name; }
const std::string& Tag::path() const { return s_->path; }
const std::string& Tag::expression() const { return s_->ndx.h.expression; }
int Tag::keyLength() const { return s_->ndx.h.keyLength; }
int Tag::keyType() const { return s_->ndx.h.keyType; }
bool Tag::unique() const { return s_->ndx.h.unique; }
Table& Tag::table() const { return *s_->table; }

std::string Tag::currentKey() const {
  TableState& ts = *s_->table->s_;
  if (ts.recno == 0 || !ts.loadRow()) return {};
  std::string k(static_cast<size_t>(keyLength()), '\0');
  ts.computeKey(*s_, ts.record.data(), ts.recno, reinterpret_cast<uint8_t*>(k.data()));
  return k;
}

}  // namespace xb
