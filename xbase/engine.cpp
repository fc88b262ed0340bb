// The engine instance: opening, creating and closing tables.
#include <algorithm>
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

int CODE4::setError(int code, std::string text) {
  errorCode_ = code;
  errorText_ = std::move(text);
  return code;
}

int CODE4::closeAll() {
  int first = kOk;
  while (!tables_.empty()) {
    int rc = tables_.back()->close();
    if (first == kOk && rc != kOk) first = rc;
  }
  return first;
}

namespace {

// Opens the data file and takes its lock: exclusive for update, shared for
// reading.  A table already open in this engine is not locked twice (a
// second lock of the same process would wait for itself); only a read-only
// second open of it is allowed.
int openLocked(CODE4& cb, TableState& s, const std::vector<std::string>& open, std::string* why) {
  bool sharedWithSelf = false;
  for (const std::string& p : open) {
    if (!equalNoCase(p, s.absPath)) continue;
    if (!s.readOnly) {
      *why = "table already open in this engine";
      return kErrLock;
    }
    sharedWithSelf = true;
  }
  s.dbf = plat::open(s.path.c_str(), s.readOnly ? "rb" : "r+b");
  if (!s.dbf) {
    *why = "cannot open " + s.path;
    return kErrOpen;
  }
  if (sharedWithSelf) return kOk;
  const std::string jpath = journalPathFor(s.absPath);
  auto lockAs = [&](bool exclusive) {
    if (s.locked) plat::unlock(s.dbf);
    s.locked = plat::lock(s.dbf, exclusive, cb.lockTimeoutMs) == 0;
    if (!s.locked) *why = "table is locked by another process";
    return s.locked;
  };
  if (!lockAs(!s.readOnly)) return kErrLock;
  // Only under the lock does the journal tell the truth: a commit that died
  // half way is finished before anything is read.  Recovery needs the table
  // to itself, so a reader trades its shared lock for the time being.
  if (plat::exists(jpath.c_str())) {
    if (!s.readOnly) {
      int rc = recoverJournal(jpath, {{s.absPath, s.dbf}}, why);
      if (rc != kOk) return rc;
      // A discarded journal leaves the new data file of its pack behind.
      std::string stale = s.absPath + ".NEW";
      if (plat::exists(stale.c_str())) plat::remove(stale.c_str());
      return kOk;
    }
    // An exclusive lock needs a stream open for writing.
    plat::unlock(s.dbf);
    s.locked = false;
    plat::Stream* w = plat::open(s.path.c_str(), "r+b");
    if (!w) {
      *why = "cannot finish the interrupted commit of " + s.path;
      return kErrOpen;
    }
    int rc = kErrLock;
    if (plat::lock(w, true, cb.lockTimeoutMs) == 0) {
      rc = recoverJournal(jpath, {{s.absPath, w}}, why);
      plat::unlock(w);
    } else {
      *why = "table is locked by another process";
    }
    plat::close(w);
    if (rc != kOk) return rc;
    if (!lockAs(false)) return kErrLock;
  } else if (!s.readOnly) {
    // A pack that died before its commit leaves its new data file behind.
    std::string stale = s.absPath + ".NEW";
    if (plat::exists(stale.c_str())) plat::remove(stale.c_str());
  }
  return kOk;
}

}  // namespace

Table* CODE4::openTable(const char* path, Access access) {
  if (!path || !*path) {
    if (openErrors) setError(kErrArgument, "no table name");
    return nullptr;
  }
  Table* t = new Table();
  TableState& s = *t->s_;
  s.engine = this;
  s.self = t;
  s.readOnly = access == Access::ReadOnly;
  s.path = withExtension(path, "DBF");
  s.absPath = absolutePath(plat::osPath(s.path.c_str()));
  std::string why;
  std::vector<std::string> openPaths;
  for (Table* o : tables_) openPaths.push_back(o->s_->absPath);
  int rc = openLocked(*this, s, openPaths, &why);
  if (rc == kOk) rc = s.finishOpen(auto_open, &why);
  if (rc != kOk) {
    s.closeFiles();
    delete t;
    if (openErrors) setError(rc, why);
    return nullptr;
  }
  tables_.push_back(t);
  return t;
}

namespace {

bool legalTagName(const std::string& n) {
  if (n.empty() || n.size() > 10) return false;
  for (char c : n)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

}  // namespace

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
  struct NewTag {
    std::string name, path;
    NdxHeader nh;
  };
  std::vector<NewTag> newTags;
  std::set<std::string> tagNames;
  for (const TagDef* d = tagDefs; d && d->name; ++d) {
    NewTag nt;
    nt.name = upper(d->name);
    if (!legalTagName(nt.name)) return refuse(kErrArgument, "illegal tag name " + nt.name);
    if (!tagNames.insert(nt.name).second) return refuse(kErrArgument, "duplicate tag name " + nt.name);
    if (!d->expression) return refuse(kErrExpr, "tag without expression");
    std::string err;
    std::unique_ptr<Expr> e = Expr::compile(d->expression, efs, alias, &err);
    if (!e || !e->indexable()) return refuse(kErrExpr, "key expression of " + nt.name + " unusable: " + err);
    if (d->filter && *d->filter) {
      std::unique_ptr<Expr> f = Expr::compile(d->filter, efs, alias, &err);
      if (!f || f->type() != ValueType::Logical) return refuse(kErrExpr, "filter of " + nt.name + " unusable: " + err);
    }
    nt.path = dir + nt.name + ".NDX";
    nt.nh.keyLength = e->keyLength();
    nt.nh.keyType = e->ndxKeyType();
    nt.nh.recordSize = ndxRecordSize(nt.nh.keyLength);
    nt.nh.maxKeys = ndxMaxKeys(nt.nh.keyLength);
    nt.nh.unique = d->unique != 0;
    nt.nh.expression = d->expression;
    newTags.push_back(nt);
  }
  if (newTags.size() > 64) return refuse(kErrArgument, "more than 64 tags");

  // Never replace a file: every name must be free before the first is made.
  std::vector<std::string> all{dataPath, groupPath};
  for (const NewTag& nt : newTags) all.push_back(nt.path);
  for (const std::string& p : all)
    if (plat::exists(p.c_str())) return refuse(kErrExists, p + " exists");
  for (Table* t : tables_)
    if (equalNoCase(t->s_->absPath, absolutePath(dataPath))) return refuse(kErrExists, dataPath + " is open");

  std::vector<std::string> made;
  auto undo = [&](const std::string& text) -> Table* {
    for (const std::string& p : made) plat::remove(p.c_str());
    return refuse(text.find("exists") != std::string::npos ? kErrExists : kErrWrite, text);
  };
  Table* t = new Table();
  TableState& s = *t->s_;
  s.engine = this;
  s.self = t;
  s.path = dataPath;
  s.dbf = plat::open(dataPath.c_str(), "w+bx");
  if (!s.dbf) {
    delete t;
    return refuse(plat::exists(dataPath.c_str()) ? kErrExists : kErrOpen, "cannot create " + dataPath);
  }
  made.push_back(dataPath);
  s.absPath = absolutePath(plat::osPath(dataPath.c_str()));
  auto undoTable = [&](const std::string& text) {
    s.closeFiles();
    delete t;
    return undo(text);
  };
  if (plat::lock(s.dbf, true, lockTimeoutMs) != 0) return undoTable("cannot lock " + dataPath);
  s.locked = true;
  std::vector<uint8_t> hb = buildDbfHeader(h);
  hb.push_back(0x1A);
  if (!writeAt(s.dbf, 0, hb.data(), hb.size()) || plat::syncToDisk(s.dbf) != 0)
    return undoTable("cannot write " + dataPath);

  std::vector<std::string> tagFileNames;
  for (const NewTag& nt : newTags) tagFileNames.push_back(nt.name);
  std::vector<uint8_t> gb = buildGroupFile(tagFileNames);
  plat::Stream* g = plat::open(groupPath.c_str(), "wbx");
  if (!g) return undoTable("cannot create " + groupPath + (plat::exists(groupPath.c_str()) ? " (exists)" : ""));
  made.push_back(groupPath);
  bool ok = plat::write(g, gb.data(), gb.size()) == gb.size() && plat::syncToDisk(g) == 0;
  ok = plat::close(g) == 0 && ok;
  if (!ok) return undoTable("cannot write " + groupPath);

  for (const NewTag& nt : newTags) {
    plat::Stream* n = plat::open(nt.path.c_str(), "wbx");
    if (!n) return undoTable("cannot create " + nt.path + (plat::exists(nt.path.c_str()) ? " (exists)" : ""));
    made.push_back(nt.path);
    std::vector<uint8_t> b(2 * kPageSize, 0);
    NdxHeader nh = nt.nh;
    nh.root = 1;
    nh.totalPages = 2;
    buildNdxHeader(nh, b.data());
    bool wrote = plat::write(n, b.data(), b.size()) == b.size() && plat::syncToDisk(n) == 0;
    wrote = plat::close(n) == 0 && wrote;
    if (!wrote) return undoTable("cannot write " + nt.path);
  }

  std::string why;
  if (s.finishOpen(true, &why) != kOk) return undoTable(why);
  tables_.push_back(t);
  return t;
}

}  // namespace xb
