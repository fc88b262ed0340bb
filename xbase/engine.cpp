// The engine instance: opening, creating and closing tables.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>

#include "xbase/bytes.h"
#include "xbase/files.h"
#include "xbase/group.h"
#include "xbase/state.h"

namespace xb {

using namespace detail;

CODE4::CODE4() = default;

CODE4::~CODE4() { closeAll(); }

int CODE4::setError(int code, std::string text, std::string file) {
  errorCode_ = code;
  errorText_ = std::move(text);
  errorFile_ = std::move(file);
  return code;
}

void CODE4::noteAmbiguity(const std::string& path) { plat::osPath(path.c_str(), &ambiguous_); }

void CODE4::discard(Table* table) {
  // Erasing its owner destroys the table, and so closes its files.
  std::erase_if(tables_, [table](const std::unique_ptr<Table>& t) { return t.get() == table; });
}

int CODE4::closeAll() {
  if (inTransaction_) rollback();
  int first = kOk;
  while (!tables_.empty()) {
    int rc = tables_.back()->close();
    if (first == kOk && rc != kOk) first = rc;
  }
  return first;
}

namespace {

// Another process may replace a data file (its pack renames the new one
// over it) while this one waits for its lock; the open then starts again
// on the file the name holds now, within the same time for the lock.
using Clock = std::chrono::steady_clock;

constexpr const char* kLockedText = "locked by another process";
constexpr const char* kCopySuffix = ".NEW";

int remainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// A table opened for update is written and renamed over: its data file must
// be the file its name is, never a link to another.
plat::Stream* openDataFile(const TableState& s, bool forUpdate) {
  plat::OpenOptions o;
  o.regularOnly = true;
  o.noFollow = forUpdate;
  return plat::open(s.path.c_str(), forUpdate ? "r+b" : "rb", o);
}

// Why the data file's lock was not obtained: another process held it all
// the time (kErrLock), or the system could not lock it (kErrOpen).
int dataLockFailure(std::string* why) {
  if (plat::lastError() == EAGAIN) {
    *why = kLockedText;
    return kErrLock;
  }
  *why = "cannot lock it: " + plat::errorText(plat::lastError());
  return kErrOpen;
}

// Whether journals beside the table are the engine's to replay: with a
// fixed set of files, only beside one of them.
bool recoversJournals(const CODE4& cb, const TableState& s) {
  if (cb.journalFiles.empty()) return true;
  const std::string name = baseName(s.absPath);
  for (const std::string& f : cb.journalFiles)
    if (equalNoCase(f, name)) return true;
  return false;
}

void removeIfThere(const std::string& path) {
  if (plat::existsExact(path.c_str())) plat::remove(path.c_str(), true);
}

// Removes the new files a pack or a creation left behind when it never
// committed: the table's own data file copy, or, when the table anchors a
// fixed set of files, the copies of all of them (under its lock no writer
// of the set is at work).
void removeStaleCopies(const CODE4& cb, const TableState& s) {
  const std::string dir = directoryOf(s.absPath);
  if (cb.journalFiles.empty() || !equalNoCase(cb.journalFiles.front(), baseName(s.absPath))) {
    removeIfThere(s.absPath + kCopySuffix);
    return;
  }
  for (const std::string& f : cb.journalFiles) removeIfThere(plat::osPath((dir + f).c_str()) + kCopySuffix);
}

// Finishes the interrupted commit anchored at the table (its data file is
// open and locked).  A reader trades its shared lock for an exclusive one
// for the time being, since recovery needs the table to itself.
int recoverUnderLock(CODE4& cb, TableState& s, const std::string& jpath, bool* replaced, std::string* why) {
  if (!s.readOnly) {
    int rc = recoverJournal(jpath, {{s.absPath, s.dbf}}, cb.journalFiles, cb.lockTimeoutMs, replaced, why);
    if (rc == kOk) removeStaleCopies(cb, s);
    return rc;
  }
  plat::unlock(s.dbf);
  s.locked = false;
  int rc = kOk;
  {
    const plat::OwnedStream w{openDataFile(s, true)};
    if (!w) {
      *why = "cannot finish its interrupted commit: " + plat::errorText(plat::lastError());
      return kErrOpen;
    }
    if (plat::lock(w.get(), true, cb.lockTimeoutMs) == 0) {
      rc = recoverJournal(jpath, {{s.absPath, w.get()}}, cb.journalFiles, cb.lockTimeoutMs, replaced, why);
      plat::unlock(w.get());
    } else {
      rc = dataLockFailure(why);
    }
  }
  if (rc == kOk && !*replaced) {
    s.locked = plat::lock(s.dbf, false, cb.lockTimeoutMs) == 0;
    if (!s.locked) rc = dataLockFailure(why);
  }
  return rc;
}

// Opens the data file and takes its lock: exclusive for update, shared for
// reading.  A table already open in this engine is not locked twice (a
// second lock of the same process would wait for itself); only a read-only
// second open of it is allowed.  A failure is about the data file unless
// *file names another (a journal).
int openLocked(CODE4& cb, TableState& s, const std::vector<std::string>& open, std::string* why, std::string* file) {
  bool sharedWithSelf = false;
  for (const std::string& p : open) {
    if (!equalNoCase(p, s.absPath)) continue;
    if (!s.readOnly) {
      *why = "table already open in this engine";
      return kErrLock;
    }
    sharedWithSelf = true;
  }
  const bool recovers = recoversJournals(cb, s);
  bool triedCreation = false;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(cb.lockTimeoutMs, 0));
  for (bool first = true;; first = false) {
    if (!first && remainingMs(deadline) == 0) {
      *why = kLockedText;
      return kErrLock;
    }
    s.dbf = openDataFile(s, !s.readOnly);
    if (!s.dbf) {
      const int err = plat::lastError();
      if (err == plat::kErrAmbiguous) {
        cb.noteAmbiguity(s.path);
        *why = plat::errorText(err);
        return kErrAmbiguous;
      }
      // A table whose creation was committed but not finished has its
      // journal and not yet its data file.
      const bool mayBeCreated = recovers && !triedCreation && err == ENOENT;
      const std::string jpath =
          mayBeCreated ? journalPathFor(absolutePath(plat::osPath(s.path.c_str()))) : std::string();
      if (mayBeCreated && plat::existsExact(jpath.c_str())) {
        triedCreation = true;
        bool replaced = false;
        int rc = recoverJournal(jpath, {}, cb.journalFiles, cb.lockTimeoutMs, &replaced, why);
        if (rc != kOk) {
          *file = jpath;
          return rc;
        }
        continue;
      }
      *why = plat::errorText(err);
      return kErrOpen;
    }
    // Named as the system found it, so that the journal, the copies and
    // the tests of replacement below are about this very file.
    s.absPath = absolutePath(plat::streamPath(s.dbf));
    if (sharedWithSelf) return kOk;
    if (plat::lock(s.dbf, !s.readOnly, remainingMs(deadline)) != 0) return dataLockFailure(why);
    s.locked = true;
    bool replaced = !plat::streamIsAt(s.dbf, s.absPath.c_str());
    // Only under the lock does the journal tell the truth: a commit that
    // died half way is finished before anything is read.
    const std::string jpath = journalPathFor(s.absPath);
    if (!replaced && recovers && plat::existsExact(jpath.c_str())) {
      int rc = recoverUnderLock(cb, s, jpath, &replaced, why);
      if (rc != kOk) {
        if (rc != kErrLock) *file = jpath;
        return rc;
      }
    } else if (!replaced && !s.readOnly) {
      removeStaleCopies(cb, s);
    }
    if (!replaced) return kOk;
    if (s.locked) plat::unlock(s.dbf);
    s.locked = false;
    plat::close(s.dbf);
    s.dbf = nullptr;
    // The name may reach another file now: found again from the name.
    s.absPath = absolutePath(plat::osPath(s.path.c_str()));
  }
}

}  // namespace

Table* CODE4::openTable(const char* path, Access access) {
  ambiguous_.clear();
  openFailure_ = {};
  if (!path || !*path) {
    noteOpenFailure(kErrArgument, "", "no table name");
    return nullptr;
  }
  // Owned from the start: a failed open drops it, closing what it opened.
  std::unique_ptr<Table> t(new Table());
  TableState& s = *t->s_;
  s.engine = this;
  s.self = t.get();
  s.readOnly = access == Access::ReadOnly;
  s.path = withExtension(path, "DBF");
  // Named as given until the open finds the file: tables are told apart
  // without regard to case, so no lookup is needed first.
  s.absPath = absolutePath(s.path);
  std::string why, file;
  std::vector<std::string> openPaths;
  for (const auto& o : tables_) openPaths.push_back(o->s_->absPath);
  int rc = openLocked(*this, s, openPaths, &why, &file);
  if (rc == kOk) rc = s.finishOpen(auto_open, &why, &file);
  if (rc != kOk) {
    noteOpenFailure(rc, file.empty() ? s.path : file, why);
    return nullptr;
  }
  return tables_.emplace_back(std::move(t)).get();
}

void CODE4::noteOpenFailure(int code, const std::string& file, const std::string& reason) {
  // Named as the file lies on disk (where it does): the user looks for it there.
  const std::string onDisk = file.empty() ? file : absolutePath(plat::osPath(file.c_str()));
  openFailure_ = {code, onDisk, reason};
  if (openErrors) setError(code, onDisk.empty() ? reason : onDisk + ": " + reason);
}

namespace {

bool legalTagName(const std::string& n) {
  if (n.empty() || n.size() > 10) return false;
  for (char c : n)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

}  // namespace

namespace detail {

int prepareTags(const TagDef* tagDefs, const std::vector<ExprField>& fields, const std::string& alias,
                const std::string& dir, std::vector<NewTag>& out, std::string* why) {
  out.clear();
  auto refuse = [why](int code, std::string text) {
    *why = std::move(text);
    return code;
  };
  std::set<std::string> tagNames;
  for (const TagDef* d = tagDefs; d && d->name; ++d) {
    NewTag nt;
    nt.name = upper(d->name);
    if (!legalTagName(nt.name)) return refuse(kErrArgument, "illegal tag name " + nt.name);
    if (!tagNames.insert(nt.name).second) return refuse(kErrArgument, "duplicate tag name " + nt.name);
    if (!d->expression) return refuse(kErrExpr, "tag without expression");
    std::string err;
    std::unique_ptr<Expr> e = Expr::compile(d->expression, fields, alias, &err);
    if (!e || !e->indexable()) return refuse(kErrExpr, "key expression of " + nt.name + " unusable: " + err);
    if (d->filter && *d->filter) {
      std::unique_ptr<Expr> f = Expr::compile(d->filter, fields, alias, &err);
      if (!f || f->type() != ValueType::Logical) return refuse(kErrExpr, "filter of " + nt.name + " unusable: " + err);
    }
    nt.path = dir + nt.name + ".NDX";
    nt.nh.keyLength = e->keyLength();
    nt.nh.keyType = e->ndxKeyType();
    nt.nh.recordSize = ndxRecordSize(nt.nh.keyLength);
    nt.nh.maxKeys = ndxMaxKeys(nt.nh.keyLength);
    nt.nh.unique = d->unique != 0;
    nt.nh.expression = d->expression;
    out.push_back(std::move(nt));
  }
  if (out.size() > kMaxTags) return refuse(kErrArgument, "more than 64 tags");
  return kOk;
}

}  // namespace detail

Table* CODE4::createTable(const char* path, const FieldDef* fieldDefs, const TagDef* tagDefs) {
  auto refuse = [&](int code, const std::string& text) -> Table* {
    setError(code, text);
    return nullptr;
  };
  if (!path || !*path || !fieldDefs) return refuse(kErrArgument, "no table name or fields");
  DbfHeader h;
  std::set<std::string> names;
  int offset = 1;
  for (const FieldDef* d = fieldDefs; d->name; ++d) {
    DbfField f;
    std::string why;
    if (checkFieldDef(*d, f, &why) != kOk) return refuse(kErrField, why);
    if (!names.insert(f.name).second) return refuse(kErrField, "duplicate field name " + f.name);
    f.offset = offset;
    offset += f.width;
    h.fields.push_back(f);
  }
  if (h.fields.empty() || h.fields.size() > static_cast<size_t>(kMaxFieldsCreate))
    return refuse(kErrField, "a table has 1 to 128 fields");
  h.recordLength = static_cast<uint32_t>(offset);
  if (h.recordLength > kMaxRecordCreate) return refuse(kErrField, "record longer than 4000 bytes");
  h.version = 0x03;

  const std::string dataPath = upperLast(withExtension(path, "DBF"));
  const std::string groupPath = replaceExtension(dataPath, "CGP");
  const std::string dir = directoryOf(groupPath);
  const std::string alias = upper(stem(dataPath));

  // Tag definitions: names and expressions are checked before any file exists.
  std::vector<ExprField> efs;
  for (const DbfField& f : h.fields) efs.push_back({f.name, f.type, f.width, f.decimals, f.offset});
  std::vector<NewTag> newTags;
  std::string tagWhy;
  if (int rc = prepareTags(tagDefs, efs, alias, dir, newTags, &tagWhy)) return refuse(rc, tagWhy);

  // Never replace a file: every name must be free before the first is made.
  std::vector<std::string> all{dataPath, groupPath};
  for (const NewTag& nt : newTags) all.push_back(nt.path);
  for (const std::string& p : all)
    if (plat::taken(p.c_str())) return refuse(kErrExists, p + " exists");
  for (const auto& t : tables_)
    if (equalNoCase(t->s_->absPath, absolutePath(plat::osPath(dataPath.c_str()))))
      return refuse(kErrExists, dataPath + " is open");

  // The files' contents, the data file last: a table shows up only once
  // everything it opens with is there.
  std::vector<uint8_t> dbfBytes = buildDbfHeader(h);
  dbfBytes.push_back(0x1A);
  std::vector<std::pair<std::string, std::vector<uint8_t>>> contents;
  std::vector<std::string> tagFileNames;
  for (const NewTag& nt : newTags) {
    std::vector<uint8_t> b(2 * kPageSize, 0);
    NdxHeader nh = nt.nh;
    nh.root = 1;
    nh.totalPages = 2;
    buildNdxHeader(nh, b.data());
    contents.push_back({nt.path, b});
    tagFileNames.push_back(nt.name);
  }
  contents.push_back({groupPath, buildGroupFile(tagFileNames)});
  contents.push_back({dataPath, dbfBytes});
  StagedFiles staged;
  if (!staged.write(contents)) return refuse(kErrWrite, staged.why);

  // Owned from the start: a failed commit drops it, and with it the new files.
  std::unique_ptr<Table> t(new Table());
  TableState& s = *t->s_;
  s.engine = this;
  s.self = t.get();
  s.path = dataPath;
  s.absPath = staged.files.back().first;
  s.created = true;
  std::string why;
  s.takeHeader(dbfBytes.data(), dbfBytes.size(), static_cast<int64_t>(dbfBytes.size()), &why);
  for (const NewTag& nt : newTags) {
    auto ts = std::make_unique<TagState>();
    ts->table = t.get();
    ts->path = nt.path;
    ts->absPath = absolutePath(plat::osPath(nt.path.c_str()));
    ts->name = nt.name;
    ts->expr = Expr::compile(nt.nh.expression, s.exprFields, alias, &why);
    ts->ndx.initEmpty(nt.nh);
    ts->handle.reset(new Tag(ts.get()));
    s.tags.push_back(std::move(ts));
  }
  s.createdFiles = staged.files;
  staged.files.clear();
  // Inside a transaction its commit puts the files in place.  A commit
  // that fails has set the error.
  if (!inTransaction_ && commitTables(*this, {&s}, s) != kOk) return nullptr;
  return tables_.emplace_back(std::move(t)).get();
}

}  // namespace xb
