#include "xbase/journal.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "xbase/bytes.h"
#include "xbase/files.h"
#include "xbase/xbase.h"

namespace xb::detail {

namespace {

constexpr uint8_t kMagicV1[4] = {'X', 'B', 'J', '1'};
constexpr uint8_t kTrailerV1[4] = {'E', 'N', 'D', '1'};
constexpr uint8_t kMagic[4] = {'X', 'B', 'J', '2'};
constexpr uint8_t kTrailer[4] = {'E', 'N', 'D', '2'};
constexpr size_t kMagicSize = 4;
constexpr size_t kTrailerSize = 8;  // trailer text and checksum
constexpr int64_t kMaxJournal = int64_t{1} << 32;
constexpr int kApplyAttempts = 2;  // a failed application is tried once more
constexpr const char* kCopySuffix = ".NEW";

void (*gHook)(int) = nullptr;

uint32_t crc32(const uint8_t* p, size_t n) {
  static uint32_t table[256];
  static bool ready = false;
  if (!ready) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    ready = true;
  }
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void append32(std::vector<uint8_t>& b, uint32_t v) {
  uint8_t t[4];
  put32(t, v);
  b.insert(b.end(), t, t + 4);
}
void append64(std::vector<uint8_t>& b, uint64_t v) {
  uint8_t t[8];
  put64(t, v);
  b.insert(b.end(), t, t + 8);
}
void appendText(std::vector<uint8_t>& b, const std::string& s) {
  append32(b, static_cast<uint32_t>(s.size()));
  b.insert(b.end(), s.begin(), s.end());
}

int fail(std::string* why, const std::string& text, int code) {
  if (why) *why = text;
  return code;
}

bool isCopy(char kind) { return kind == 'R' || kind == 'C'; }
bool changesContent(char kind) { return kind == 'W' || kind == 'C'; }

// Names beside the journal are stored without their directory, so that
// the directory may be reached under another name when it is replayed.
std::string storedName(const std::string& dir, const std::string& path) {
  const bool beside = !dir.empty() && path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
                      path.find_first_of("/\\:", dir.size()) == std::string::npos;
  return beside ? path.substr(dir.size()) : path;
}

std::vector<uint8_t> encode(const std::string& dir, const std::vector<JournalOp>& ops) {
  std::vector<uint8_t> b(kMagic, kMagic + kMagicSize);
  append32(b, static_cast<uint32_t>(ops.size()));
  for (const JournalOp& op : ops) {
    b.push_back(static_cast<uint8_t>(op.kind));
    appendText(b, storedName(dir, op.target));
    if (op.kind == 'W') {
      append64(b, static_cast<uint64_t>(op.offset));
      append32(b, static_cast<uint32_t>(op.bytes.size()));
      b.insert(b.end(), op.bytes.begin(), op.bytes.end());
    } else if (isCopy(op.kind)) {
      appendText(b, storedName(dir, op.source));
    }
  }
  b.insert(b.end(), kTrailer, kTrailer + 4);
  append32(b, crc32(b.data(), b.size()));
  return b;
}

// Parses a complete journal of either form; false for anything else (a
// journal cut short, or one whose checksum does not hold).
bool parse(const std::vector<uint8_t>& b, std::vector<JournalOp>& ops) {
  if (b.size() < kMagicSize + 4 + kTrailerSize) return false;
  const bool v1 = std::memcmp(b.data(), kMagicV1, kMagicSize) == 0;
  if (!v1 && std::memcmp(b.data(), kMagic, kMagicSize) != 0) return false;
  const size_t end = b.size() - kTrailerSize;
  if (std::memcmp(&b[end], v1 ? kTrailerV1 : kTrailer, 4) != 0) return false;
  if (get32(&b[end + 4]) != crc32(b.data(), end + 4)) return false;
  size_t pos = kMagicSize + 4;
  const uint32_t count = get32(&b[kMagicSize]);
  auto need = [&](size_t n) { return pos <= end && n <= end - pos; };
  auto text = [&](std::string& out) {
    if (!need(4)) return false;
    const uint32_t n = get32(&b[pos]);
    pos += 4;
    if (!need(n)) return false;
    out.assign(reinterpret_cast<const char*>(&b[pos]), n);
    pos += n;
    return true;
  };
  auto bytes = [&](std::vector<uint8_t>& out) {
    if (!need(4)) return false;
    const uint32_t n = get32(&b[pos]);
    pos += 4;
    if (!need(n)) return false;
    out.assign(b.begin() + static_cast<ptrdiff_t>(pos), b.begin() + static_cast<ptrdiff_t>(pos + n));
    pos += n;
    return true;
  };
  for (uint32_t i = 0; i < count; ++i) {
    JournalOp op;
    if (!need(1)) return false;
    op.kind = static_cast<char>(b[pos++]);
    if (!text(op.target)) return false;
    if (op.kind == 'W') {
      if (!need(8)) return false;
      op.offset = static_cast<int64_t>(get64(&b[pos]));
      pos += 8;
      if (op.offset < 0 || !bytes(op.bytes)) return false;
    } else if (op.kind == 'C') {
      if (!text(op.source)) return false;
    } else if (v1) {
      return false;
    } else if (op.kind == 'R') {
      if (!text(op.source)) return false;
    } else if (op.kind != 'L') {
      return false;
    }
    ops.push_back(std::move(op));
  }
  return pos == end;
}

// Streams for the targets while applying: the caller's, or opened here.
class Targets {
 public:
  explicit Targets(const OpenStreams& open) : open_(open) {}
  ~Targets() {
    for (auto& [path, s] : own_) {
      if (locked_.count(path)) plat::unlock(s);
      plat::close(s);
    }
  }
  Targets(const Targets&) = delete;
  Targets& operator=(const Targets&) = delete;

  plat::Stream* get(const std::string& path) {
    if (!replaced_.count(path))
      for (auto& [p, s] : open_)
        if (p == path) return s;
    auto it = own_.find(path);
    if (it != own_.end()) return it->second;
    plat::OpenOptions o;
    o.exactName = o.regularOnly = true;
    plat::Stream* s = plat::open(path.c_str(), "r+b", o);
    if (s) own_[path] = s;
    return s;
  }
  // After a rename the name holds another file: streams on the old one go.
  void renamed(const std::string& path) {
    drop(path);
    replaced_.insert(path);
  }
  bool lock(const std::string& path, int timeoutMs) {
    if (!replaced_.count(path))
      for (auto& [p, s] : open_)
        if (p == path) return true;                     // the caller's stream holds its lock
    if (!plat::existsExact(path.c_str())) return true;  // nothing there to guard yet
    plat::Stream* s = get(path);
    if (!s || plat::lock(s, true, timeoutMs) != 0) return false;
    locked_.insert(path);
    return true;
  }
  bool wasReplaced(const std::string& path) const { return replaced_.count(path) != 0; }

 private:
  void drop(const std::string& path) {
    auto it = own_.find(path);
    if (it == own_.end()) return;
    if (locked_.erase(path)) plat::unlock(it->second);
    plat::close(it->second);
    own_.erase(it);
  }
  const OpenStreams& open_;
  std::map<std::string, plat::Stream*> own_;
  std::set<std::string> locked_;
  std::set<std::string> replaced_;
};

bool copyOver(const JournalOp& op, Targets& targets, std::string* why) {
  plat::OpenOptions o;
  o.exactName = o.regularOnly = true;
  plat::Stream* src = plat::open(op.source.c_str(), "rb", o);
  if (!src) return fail(why, "cannot open " + op.source, kErrOpen), false;
  plat::Stream* t = targets.get(op.target);
  const bool ok = t && copyContent(src, t);
  plat::close(src);
  if (!ok) fail(why, "cannot copy into " + op.target, kErrWrite);
  return ok;
}

bool renameOver(const JournalOp& op, Targets& targets, std::string* why) {
  if (plat::existsExact(op.source.c_str())) {
    if (plat::rename(op.source.c_str(), op.target.c_str(), true) != 0)
      return fail(why, "cannot rename " + op.source, kErrWrite), false;
  } else if (!plat::existsExact(op.target.c_str())) {
    return fail(why, "neither " + op.source + " nor its target is there", kErrOpen), false;
  }
  targets.renamed(op.target);
  return true;
}

// One pass over the operations; false at the first that fails.
bool applyOnce(const std::vector<JournalOp>& ops, Targets& targets, std::string* why) {
  int point = 100;
  for (const JournalOp& op : ops) {
    bool ok = true;
    switch (op.kind) {
      case 'W': {
        plat::Stream* t = targets.get(op.target);
        ok = t && writeAt(t, op.offset, op.bytes.data(), op.bytes.size());
        if (!ok) fail(why, "cannot write " + op.target, kErrWrite);
        break;
      }
      case 'R':
        ok = renameOver(op, targets, why);
        break;
      case 'C':
        ok = copyOver(op, targets, why);
        break;
      default:
        break;
    }
    if (!ok) return false;
    commitHookPoint(point++);
  }
  return true;
}

// Makes what the operations changed durable: the files' contents, and the
// directory where names were made or replaced.
bool syncTargets(const std::vector<JournalOp>& ops, Targets& targets, const std::string& dir, std::string* why) {
  std::vector<plat::Stream*> streams;
  std::set<std::string> seen;
  bool names = false;
  for (const JournalOp& op : ops) {
    names = names || op.kind == 'R';
    if (!changesContent(op.kind) || !seen.insert(op.target).second) continue;
    plat::Stream* s = targets.get(op.target);
    if (!s) return fail(why, "cannot open " + op.target, kErrOpen), false;
    streams.push_back(s);
  }
  if (plat::syncAll(streams.data(), streams.size()) != 0)
    return fail(why, "cannot sync the changed files", kErrWrite), false;
  if (names && plat::syncDirectory(dir.c_str()) != 0) return fail(why, "cannot sync " + dir, kErrWrite), false;
  return true;
}

void removeCopies(const std::vector<JournalOp>& ops) {
  for (const JournalOp& op : ops)
    if (op.kind == 'C') plat::remove(op.source.c_str(), true);
}

// Removes the journal while its stream (and lock) is still open where the
// system allows it, and closes the stream.  True when it is gone.
bool removeJournal(const std::string& path, plat::Stream* j) {
  if (plat::remove(path.c_str(), true) == 0) {
    plat::close(j);
    return true;
  }
  plat::close(j);
  return plat::remove(path.c_str(), true) == 0 || !plat::existsExact(path.c_str());
}

// A journal whose commit point was not confirmed must never be replayed.
// False when it could be neither removed nor emptied.
bool withdraw(const std::string& path, plat::Stream* j) {
  if (plat::changeLength(j, 0) == 0) return removeJournal(path, j), true;
  return removeJournal(path, j);
}

}  // namespace

void setCommitHook(void (*hook)(int)) { gHook = hook; }
void commitHookPoint(int point) {
  if (gHook) gHook(point);
}

std::string journalPathFor(const std::string& dataFileAbs) { return dataFileAbs + ".JNL"; }

CommitEnd commitJournal(const std::string& journalPath, const std::vector<JournalOp>& ops,
                        const std::vector<plat::Stream*>& durable, const OpenStreams& open,
                        const std::vector<std::string>& fresh, std::string* why, int* code) {
  auto notCommitted = [&](const std::string& text, int c) {
    if (code) *code = fail(why, text, c);
    return CommitEnd::NotCommitted;
  };
  if (ops.empty()) return CommitEnd::Done;
  // The new files a pack made must be on disk before the journal that
  // names them.
  if (plat::syncAll(durable.data(), durable.size()) != 0) return notCommitted("cannot sync the new files", kErrWrite);
  const std::string dir = directoryOf(journalPath);
  const std::vector<uint8_t> bytes = encode(dir, ops);
  plat::OpenOptions o;
  o.exactName = true;
  plat::Stream* j = plat::open(journalPath.c_str(), "w+bx", o);
  if (!j)
    return notCommitted(plat::existsExact(journalPath.c_str())
                            ? journalPath + " is still there: an earlier commit is unfinished"
                            : "cannot create " + journalPath + ": " + plat::errorText(plat::lastError()),
                        kErrWrite);
  // Held until the journal is gone: a table being created has no lock of
  // its own yet, and whoever finds the journal waits for this one.
  if (plat::lock(j, true, 0) != 0) {
    removeJournal(journalPath, j);
    return notCommitted("cannot lock " + journalPath, kErrWrite);
  }
  // Whoever makes the same tables holds this journal's name first: once it
  // is ours, names still free stay free until we are done.
  for (const std::string& f : fresh)
    if (plat::exists(f.c_str())) {
      removeJournal(journalPath, j);
      return notCommitted(f + " exists", kErrExists);
    }
  const bool written = plat::write(j, bytes.data(), bytes.size()) == bytes.size();
  const bool durableNow = written && plat::syncToDisk(j) == 0 && plat::syncDirectory(dir.c_str()) == 0;
  if (!durableNow) {
    // A journal cut short is void by itself; a complete one that could not
    // be confirmed on disk is withdrawn, and counts as committed only when
    // that fails too (the next open would replay it).
    const bool withdrawn = written ? withdraw(journalPath, j) : (removeJournal(journalPath, j), true);
    j = nullptr;
    if (withdrawn) return notCommitted("cannot write " + journalPath, kErrWrite);
  }
  commitHookPoint(1);

  // The commit point is passed: from here on the change stands.
  bool finished = false;
  for (int attempt = 0; attempt < kApplyAttempts && !finished; ++attempt) {
    Targets targets(open);
    finished = applyOnce(ops, targets, why) && syncTargets(ops, targets, dir, why);
  }
  if (!finished) {
    if (j) plat::close(j);
    return CommitEnd::Pending;
  }
  commitHookPoint(200);
  const bool gone = j ? removeJournal(journalPath, j) : plat::remove(journalPath.c_str(), true) == 0;
  if (!gone) {
    fail(why, "cannot remove " + journalPath, kErrWrite);
    return CommitEnd::Pending;
  }
  return CommitEnd::Done;
}

namespace {

// A journal found on disk is outside input: it may only replay changes to
// files beside it (data, index and group files, and the copies a pack made
// of them), never write through a path it names.
bool validateNames(std::vector<JournalOp>& ops, const std::string& dir, const std::string& anchorName,
                   std::string* why) {
  auto plainName = [](const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string::npos;
  };
  auto hasExt = [](const std::string& name, const char* ext) {
    return name.size() > 4 && equalNoCase(name.substr(name.size() - 4), ext);
  };
  auto tableFile = [&](const std::string& name) {
    if (!plainName(name)) return false;
    return equalNoCase(name, anchorName) || hasExt(name, ".DBF") || hasExt(name, ".NDX") || hasExt(name, ".CGP");
  };
  for (JournalOp& op : ops) {
    bool ok = tableFile(op.target) && (!isCopy(op.kind) || equalNoCase(op.source, op.target + kCopySuffix));
    if (!ok) {
      fail(why, dir + " journal names a file that is not one of its tables': " + op.target, kErrDamaged);
      return false;
    }
    op.target = dir + op.target;
    if (isCopy(op.kind)) op.source = dir + op.source;
  }
  return true;
}

}  // namespace

int recoverJournal(const std::string& journalPath, const OpenStreams& open, int lockTimeoutMs, bool* replacedOpen,
                   std::string* why) {
  if (replacedOpen) *replacedOpen = false;
  plat::OpenOptions o;
  o.exactName = o.regularOnly = true;
  plat::Stream* j = plat::open(journalPath.c_str(), "r+b", o);
  if (!j) {
    if (!plat::existsExact(journalPath.c_str())) return kOk;
    return fail(why, "cannot open " + journalPath, kErrOpen);
  }
  // The process that wrote it may still be at work (a table being created).
  if (plat::lock(j, true, lockTimeoutMs) != 0) {
    plat::close(j);
    return fail(why, journalPath + " is locked by another process", kErrLock);
  }
  if (!plat::streamIsAt(j, journalPath.c_str())) {
    plat::close(j);  // finished and removed while we waited
    return kOk;
  }
  std::vector<uint8_t> b;
  const bool read = readAll(j, b, kMaxJournal);
  if (!read) {
    plat::close(j);
    return fail(why, "cannot read " + journalPath, kErrRead);
  }
  // Killed right after creating it, the journal may be empty or hold part
  // of its magic only.
  const size_t head = std::min(b.size(), kMagicSize);
  const bool ours = b.empty() || std::memcmp(b.data(), kMagic, head) == 0 || std::memcmp(b.data(), kMagicV1, head) == 0;
  if (!ours) {
    plat::close(j);
    return kOk;  // not ours: left alone
  }
  std::vector<JournalOp> ops;
  if (!parse(b, ops)) {
    // Cut short or not confirmed: the commit never happened and no target
    // was touched.
    removeJournal(journalPath, j);
    return kOk;
  }
  const std::string dir = directoryOf(journalPath);
  const std::string base = journalPath.substr(dir.size());
  const std::string anchorName = base.size() > 4 ? base.substr(0, base.size() - 4) : std::string();
  if (!validateNames(ops, dir, anchorName, why)) {
    plat::close(j);
    return kErrDamaged;
  }
  int rc = kOk;
  {
    Targets targets(open);
    for (const JournalOp& op : ops)
      if (op.kind == 'L' && !targets.lock(op.target, lockTimeoutMs)) {
        plat::close(j);
        return fail(why, op.target + " is locked by another process", kErrLock);
      }
    if (!applyOnce(ops, targets, why) || !syncTargets(ops, targets, dir, why)) rc = kErrWrite;
    if (replacedOpen)
      for (const auto& [path, stream] : open) *replacedOpen = *replacedOpen || targets.wasReplaced(path);
  }
  if (rc != kOk) {
    plat::close(j);
    return rc;
  }
  if (!removeJournal(journalPath, j)) return fail(why, "cannot remove " + journalPath, kErrWrite);
  removeCopies(ops);
  return kOk;
}

}  // namespace xb::detail
