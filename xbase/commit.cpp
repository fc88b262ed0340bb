// Commits and rollbacks: the changes tables keep in memory (and in the new
// files of packs and created tables) become one journal, and after its
// commit point the tables' own files; or they are dropped.
#include <algorithm>
#include <cstring>
#include <map>

#include "xbase/bytes.h"
#include "xbase/files.h"
#include "xbase/state.h"

namespace xb {

using namespace detail;

namespace detail {

namespace {

constexpr uint8_t kEndOfData = 0x1A;
constexpr size_t kHeaderCountBytes = 32;  // version, date, record count, lengths

JournalOp writeOp(const std::string& target, int64_t offset, std::vector<uint8_t> bytes) {
  JournalOp op;
  op.kind = 'W';
  op.target = target;
  op.offset = offset;
  op.bytes = std::move(bytes);
  return op;
}

JournalOp moveOp(char kind, const std::string& target, const std::string& source) {
  JournalOp op;
  op.kind = kind;
  op.target = target;
  op.source = source;
  return op;
}

// Where a pack's new files replace the old ones by a rename, the streams on
// the new files are the targets' streams from the commit on.
bool renaming(const TableState& s) { return plat::kRenameOverOpenFile && !s.replacements.empty(); }

struct Collected {
  std::vector<JournalOp> ops;
  std::vector<plat::Stream*> durable;
  OpenStreams open;
  // End of the writes into each existing file, in the order of the
  // operations (so that a failure always names the same file).
  std::vector<std::pair<plat::Stream*, int64_t>> growth;
};

void noteWrite(Collected& c, plat::Stream* s, const JournalOp& op) {
  if (!s) return;
  const int64_t end = op.offset + static_cast<int64_t>(op.bytes.size());
  auto it = std::find_if(c.growth.begin(), c.growth.end(), [s](const auto& g) { return g.first == s; });
  if (it == c.growth.end()) c.growth.emplace_back(s, end);
  else it->second = std::max(it->second, end);
}

void collectTable(TableState& s, bool anchor, Collected& c) {
  if (!anchor && !s.created) c.ops.push_back(moveOp('L', s.absPath, std::string()));
  if (s.created)
    for (const auto& [target, source] : s.createdFiles) c.ops.push_back(moveOp('R', target, source));
  // The table has none of these files open, so a rename replaces them on
  // every system.
  for (const auto& [target, source] : s.rebuiltFiles) c.ops.push_back(moveOp('R', target, source));
  for (const Replacement& r : s.replacements) {
    c.ops.push_back(moveOp(plat::kRenameOverOpenFile ? 'R' : 'C', r.target, r.source));
    c.durable.push_back(r.stream);
  }
  // The streams writes go through (none yet for a table being created).
  plat::Stream* data = renaming(s) ? s.replacements[0].stream : s.dbf;
  if (data) c.open.push_back({s.absPath, data});
  std::vector<plat::Stream*> tagStreams;
  for (size_t i = 0; i < s.tags.size(); ++i) {
    plat::Stream* t = renaming(s) ? s.replacements[i + 1].stream : s.tags[i]->stream;
    tagStreams.push_back(t);
    if (t) c.open.push_back({s.tags[i]->absPath, t});
  }

  // Rows beyond the stored count with the end mark after them, flags, and
  // last the header whose count takes the rows in.
  if (!s.pending.empty()) {
    std::vector<uint8_t> rows(s.pending);
    rows.push_back(kEndOfData);
    c.ops.push_back(writeOp(s.absPath, s.recordOffset(s.fileRows + 1), std::move(rows)));
    noteWrite(c, data, c.ops.back());
  }
  for (const auto& [r, flag] : s.flags) c.ops.push_back(writeOp(s.absPath, s.recordOffset(r), {flag}));
  // A pack's or a new table's file has its header already.
  if (!s.pending.empty() || !s.flags.empty()) {
    stampDate(s.headerBytes.data());
    put32(&s.headerBytes[4], s.header.recordCount);
    c.ops.push_back(
        writeOp(s.absPath, 0, std::vector<uint8_t>(s.headerBytes.begin(), s.headerBytes.begin() + kHeaderCountBytes)));
  }

  for (size_t i = 0; i < s.tags.size(); ++i) {
    Ndx& n = s.tags[i]->ndx;
    if (!n.hasChanges()) continue;
    for (uint32_t p : n.dirtyPages()) {
      c.ops.push_back(writeOp(s.tags[i]->absPath, static_cast<int64_t>(p) * kPageSize, n.encodePage(p)));
      noteWrite(c, tagStreams[i], c.ops.back());
    }
    c.ops.push_back(writeOp(s.tags[i]->absPath, 0, n.encodePage(0)));
  }
}

// Room for every file to grow by its writes, taken before the commit point
// so that a full disk stops the commit while nothing has changed.
bool reserveGrowth(const Collected& c, std::string* why) {
  for (const auto& [stream, end] : c.growth) {
    const int64_t len = plat::length(stream);
    if (len < 0 || (end > len && plat::reserve(stream, len, end - len) != 0)) {
      *why = "cannot reserve room for the changes of " + plat::streamPath(stream) + ": " +
             plat::errorText(plat::lastError());
      return false;
    }
  }
  return true;
}

// A rename puts a new file in the place of a name: never of a link, which
// would go and leave the file it named behind, out of step.
bool renamesOnlyFiles(const Collected& c, std::string* why) {
  for (const JournalOp& op : c.ops) {
    if (op.kind != 'R' && op.kind != 'C') continue;
    const plat::EntryKind k = plat::entryKind(op.target.c_str());
    if (k != plat::EntryKind::None && k != plat::EntryKind::Regular) {
      *why =
          op.target + ": " +
          (k == plat::EntryKind::Symlink ? plat::errorText(plat::kErrSymlink) : plat::errorText(plat::kErrNotRegular));
      return false;
    }
  }
  return true;
}

bool openCreated(CODE4& engine, TableState& s) {
  plat::OpenOptions o;
  o.exactName = o.regularOnly = true;
  s.dbf = plat::open(s.absPath.c_str(), "r+b", o);
  if (!s.dbf) return false;
  s.locked = plat::lock(s.dbf, true, engine.lockTimeoutMs) == 0;
  if (!s.locked) return false;
  for (auto& t : s.tags) {
    t->stream = plat::open(t->absPath.c_str(), "r+b", o);
    if (!t->stream) return false;
    t->ndx.setSource(t->stream);
  }
  s.created = false;
  s.createdFiles.clear();
  return true;
}

// The tables' new state once the commit is done: their files hold it.
void finishTable(CODE4& engine, TableState& s) {
  if (s.created && !openCreated(engine, s)) {
    s.broken = true;  // in place, but not open here: the next open finds it
    return;
  }
  if (renaming(s)) {
    if (s.locked) plat::unlock(s.dbf);
    plat::close(s.dbf);
    s.dbf = s.replacements[0].stream;
    for (size_t i = 0; i < s.tags.size(); ++i) {
      plat::close(s.tags[i]->stream);
      s.tags[i]->stream = s.replacements[i + 1].stream;
    }
    s.replacements.clear();
  } else if (!s.replacements.empty()) {
    // Copied over their targets: the new files are not needed any more.
    for (Replacement& r : s.replacements) {
      plat::close(r.stream);
      plat::remove(r.source.c_str(), true);
    }
    s.replacements.clear();
    for (auto& t : s.tags) t->ndx.setSource(t->stream);
  }
  s.rebuiltFiles.clear();  // renamed into place
  s.fileRows = s.header.recordCount;
  s.pending.clear();
  s.flags.clear();
  s.dirty = false;
  for (auto& t : s.tags) t->ndx.committed(s.header.recordCount);
}

}  // namespace

int commitTables(CODE4& engine, const std::vector<TableState*>& tables, TableState& anchor) {
  engine.commitPending_ = false;
  std::vector<TableState*> changed;
  for (TableState* t : tables)
    if (t->hasChanges()) changed.push_back(t);
  if (changed.empty()) return kOk;
  if (anchor.readOnly || anchor.broken) return anchor.fail(kErrArgument, anchor.path + " cannot anchor a commit");
  const std::string dir = directoryOf(anchor.absPath);
  for (TableState* t : changed)
    if (directoryOf(t->absPath) != dir)
      return anchor.fail(kErrArgument, t->path + " lies outside the commit's directory");

  Collected c;
  for (TableState* t : changed) collectTable(*t, t == &anchor, c);
  std::string why;
  if (!renamesOnlyFiles(c, &why)) return anchor.fail(kErrOpen, why);
  if (!reserveGrowth(c, &why)) return anchor.fail(kErrWrite, why);
  std::vector<std::string> fresh;
  for (TableState* t : changed)
    if (t->created)
      for (const auto& f : t->createdFiles) fresh.push_back(f.first);
  int code = kErrWrite;
  const CommitEnd end = commitJournal(journalPathFor(anchor.absPath), c.ops, c.durable, c.open, fresh, &why, &code);
  if (end == CommitEnd::NotCommitted) return anchor.fail(code, why);
  if (end == CommitEnd::Pending) {
    // What the tables show is right; their files are finished by the next
    // open, so they take nothing more.
    engine.setError(kErrWrite, why);
    engine.commitPending_ = true;
    for (TableState* t : changed) {
      t->broken = true;
      // The new files belong to the journal now: closing must not remove them.
      if (t->created) t->createdFiles.clear();
      t->rebuiltFiles.clear();
      for (Replacement& r : t->replacements) r.source.clear();
    }
    return kOk;
  }
  for (TableState* t : changed) finishTable(engine, *t);
  return kOk;
}

int TableState::rollback() {
  if (broken) return kOk;  // committed already: nothing to take back
  for (const auto& f : rebuiltFiles) plat::remove(f.second.c_str(), true);
  rebuiltFiles.clear();
  for (Replacement& r : replacements) {
    plat::close(r.stream);
    plat::remove(r.source.c_str(), true);
  }
  replacements.clear();
  dirty = false;
  recno = unread = 0;
  via = nullptr;
  newRow = false;
  invalidateCursors();
  // What the files say, read again: the header (and so the count) and
  // every index from its file.
  int64_t size = plat::length(dbf);
  std::vector<uint8_t> b(static_cast<size_t>(std::max<int64_t>(0, std::min<int64_t>(size, 65536))));
  std::string why;
  if (size < 0 || !readAt(dbf, 0, b.data(), b.size())) {
    broken = true;
    return fail(kErrRead, "cannot read " + path + " again: " + plat::errorText(plat::lastError()));
  }
  if (takeHeader(b.data(), b.size(), size, &why) != kOk) {
    broken = true;
    return fail(kErrRead, "cannot read " + path + " again: " + why);
  }
  for (auto& t : tags) {
    if (t->ndx.open(t->stream, header.recordCount, &why) != kOk) {
      broken = true;
      return fail(kErrRead, t->path + ": " + why);
    }
  }
  if (header.recordCount > 0) readRecord(1);
  return kOk;
}

}  // namespace detail

int CODE4::begin() {
  if (inTransaction_) return setError(kErrArgument, "a transaction is open already");
  inTransaction_ = true;
  spoiled_ = false;
  return kOk;
}

int CODE4::commit(Table* anchor) {
  const bool spoiled = spoiled_;
  inTransaction_ = false;
  spoiled_ = false;
  if (spoiled) {
    rollback();
    return setError(kErrArgument, "a table was closed with changes inside the transaction");
  }
  std::vector<TableState*> all;
  TableState* a = anchor ? anchor->s_.get() : nullptr;
  for (const auto& t : tables_) {
    all.push_back(t->s_.get());
    if (!a && !t->s_->readOnly) a = t->s_.get();
  }
  if (!a) return kOk;  // nothing open for update: nothing to commit
  const int rc = commitTables(*this, all, *a);
  if (rc != kOk) rollback();
  return rc;
}

void CODE4::rollback() {
  inTransaction_ = false;
  spoiled_ = false;
  for (const auto& t : tables_)
    if (!t->s_->created) t->s_->rollback();
  // Tables created in the transaction are dropped with their new files.
  std::erase_if(tables_, [](const std::unique_ptr<Table>& t) { return t->s_->created; });
}

}  // namespace xb
