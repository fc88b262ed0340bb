#include "xbase/journal.h"

#include <algorithm>
#include <cerrno>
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

// CRC-32 (the polynomial of zip and PNG), eight bytes a step through eight
// tables ("slicing by 8"): a commit's journal holds every page it changes,
// and a byte at a time its checksum was a tenth of a TA's time.
struct Crc32Tables {
  uint32_t t[8][256];
  Crc32Tables() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i)
      for (int k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  }
};

uint32_t crc32(const uint8_t* p, size_t n) {
  static const Crc32Tables tables;
  const auto& t = tables.t;
  uint32_t c = 0xFFFFFFFFu;
  for (; n >= 8; p += 8, n -= 8) {
    const uint32_t lo = c ^ get32(p), hi = get32(p + 4);
    c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][hi & 0xFF] ^
        t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
  }
  for (; n > 0; --n) c = t[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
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

// "SYSTEM REASON" of the last failed platform call.
std::string reason() { return plat::errorText(plat::lastError()); }

// A step that failed: *why tells how; false.
bool refuse(std::string* why, const std::string& text) {
  if (why) *why = text;
  return false;
}

bool isCopy(char kind) { return kind == 'R' || kind == 'C'; }

// A journal whose first sector never reached the disk: it reads as zeros.
bool lostFirstSector(const std::vector<uint8_t>& b) {
  constexpr size_t kSector = 512;
  const auto end = b.begin() + static_cast<ptrdiff_t>(std::min(b.size(), kSector));
  return std::all_of(b.begin(), end, [](uint8_t c) { return c == 0; });
}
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

  // The target's stream, or null (lastError() tells why).  A target is
  // written only as the regular file its name is, never through a link.
  plat::Stream* get(const std::string& path) {
    if (!replaced_.count(path))
      for (auto& [p, s] : open_)
        if (p == path) return s;
    auto it = own_.find(path);
    if (it != own_.end()) return it->second;
    plat::OpenOptions o;
    o.exactName = o.regularOnly = o.noFollow = true;
    plat::Stream* s = plat::open(path.c_str(), "r+b", o);
    if (s) own_[path] = s;
    return s;
  }
  // After a rename the name holds another file: streams on the old one go.
  void renamed(const std::string& path) {
    drop(path);
    replaced_.insert(path);
  }
  // kOk, or the error with *why: the file cannot be opened, another
  // process held its lock all the time (kErrLock), or it cannot be locked.
  int lock(const std::string& path, int timeoutMs, std::string* why) {
    if (!replaced_.count(path))
      for (auto& [p, s] : open_)
        if (p == path) return kOk;                     // the caller's stream holds its lock
    if (!plat::existsExact(path.c_str())) return kOk;  // nothing there to guard yet
    plat::Stream* s = get(path);
    if (!s) return fail(why, "cannot open " + path + ": " + reason(), kErrOpen);
    if (plat::lock(s, true, timeoutMs) != 0) return lockFailure(path, why);
    locked_.insert(path);
    return kOk;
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
  o.exactName = o.regularOnly = o.noFollow = true;
  const plat::OwnedStream src{plat::open(op.source.c_str(), "rb", o)};
  if (!src) return refuse(why, "cannot open " + op.source + ": " + reason());
  plat::Stream* t = targets.get(op.target);
  if (t && copyContent(src.get(), t)) return true;
  fail(why, "cannot copy " + op.source + " into " + op.target + ": " + reason(), kErrWrite);
  return false;
}

bool renameOver(const JournalOp& op, Targets& targets, std::string* why) {
  if (plat::existsExact(op.source.c_str())) {
    if (plat::rename(op.source.c_str(), op.target.c_str(), true) != 0)
      return refuse(why, "cannot rename " + op.source + ": " + reason());
  } else if (!plat::existsExact(op.target.c_str())) {
    return refuse(why, "neither " + op.source + " nor its target is there");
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
        if (!ok) fail(why, "cannot " + std::string(t ? "write " : "open ") + op.target + ": " + reason(), kErrWrite);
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
    if (!s) return refuse(why, "cannot open " + op.target + ": " + reason());
    streams.push_back(s);
  }
  if (plat::syncAll(streams.data(), streams.size()) != 0)
    return refuse(why, "cannot sync the changed files: " + reason());
  if (names && plat::syncDirectory(dir.c_str()) != 0)
    return refuse(why, "cannot sync the directory " + dir + ": " + reason());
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
  if (plat::changeLength(j, 0) == 0) {
    removeJournal(path, j);
    return true;
  }
  return removeJournal(path, j);
}

}  // namespace

int lockFailure(const std::string& path, std::string* why) {
  if (plat::lastError() == EAGAIN) return fail(why, path + " is locked by another process", kErrLock);
  return fail(why, "cannot lock " + path + ": " + reason(), kErrOpen);
}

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
  // names them: their bytes, and their names too, for a power cut may keep
  // a later name (the journal's) and lose an earlier one (a copy's), and a
  // journal replayed without its copies would put only some of them in
  // place.
  if (plat::syncAll(durable.data(), durable.size()) != 0)
    return notCommitted("cannot sync the new files: " + reason(), kErrWrite);
  const std::string dir = directoryOf(journalPath);
  if (std::any_of(ops.begin(), ops.end(), [](const JournalOp& op) { return isCopy(op.kind); }) &&
      plat::syncDirectory(dir.c_str()) != 0)
    return notCommitted("cannot sync the directory " + dir + ": " + reason(), kErrWrite);
  const std::vector<uint8_t> bytes = encode(dir, ops);
  plat::OpenOptions o;
  o.exactName = true;
  plat::OwnedStream j{plat::open(journalPath.c_str(), "w+bx", o)};
  if (!j)
    return notCommitted(plat::lastError() == EEXIST ? journalPath + " is still there: an earlier commit is unfinished"
                                                    : "cannot create " + journalPath + ": " + reason(),
                        kErrWrite);
  // Held until the journal is gone: a table being created has no lock of
  // its own yet, and whoever finds the journal waits for this one.
  if (plat::lock(j.get(), true, 0) != 0) {
    const std::string text = "cannot lock " + journalPath + ": " + reason();
    removeJournal(journalPath, j.release());
    return notCommitted(text, kErrWrite);
  }
  // Whoever makes the same tables holds this journal's name first: once it
  // is ours, names still free stay free until we are done.
  for (const std::string& f : fresh)
    if (plat::taken(f.c_str())) {
      removeJournal(journalPath, j.release());
      return notCommitted(f + " exists", kErrExists);
    }
  const bool written = plat::write(j.get(), bytes.data(), bytes.size()) == bytes.size();
  std::string failure;
  if (!written) failure = "cannot write " + journalPath;
  else if (plat::syncToDisk(j.get()) != 0) failure = "cannot sync " + journalPath;
  else if (plat::syncDirectory(dir.c_str()) != 0) failure = "cannot sync the directory " + dir;
  if (!failure.empty()) {
    failure += ": " + reason();
    // A journal cut short is void by itself; a complete one that could not
    // be confirmed on disk is withdrawn, and counts as committed only when
    // that fails too (the next open would replay it).
    bool withdrawn = true;
    if (written) withdrawn = withdraw(journalPath, j.release());
    else removeJournal(journalPath, j.release());
    if (withdrawn) return notCommitted(failure, kErrWrite);
  }
  commitHookPoint(1);

  // The commit point is passed: from here on the change stands.
  bool finished = false;
  for (int attempt = 0; attempt < kApplyAttempts && !finished; ++attempt) {
    Targets targets(open);
    finished = applyOnce(ops, targets, why) && syncTargets(ops, targets, dir, why);
  }
  if (!finished) return CommitEnd::Pending;
  commitHookPoint(200);
  const bool gone = j ? removeJournal(journalPath, j.release()) : plat::remove(journalPath.c_str(), true) == 0;
  if (!gone) {
    fail(why, "cannot remove " + journalPath + ": " + reason(), kErrWrite);
    return CommitEnd::Pending;
  }
  return CommitEnd::Done;
}

namespace {

bool plainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string::npos &&
         name.find('\0') == std::string::npos;
}

bool hasExt(const std::string& name, const char* ext) {
  return name.size() > 4 && equalNoCase(name.substr(name.size() - 4), ext);
}

// Whether a journal in `dir` may change the file it stores as `name`.
// Without a list: any data, index or group file beside it.  With one: one
// of the listed files, under exactly the name the file lies there by (or,
// when there is none, is made by), so that a name of another case can
// never reach a file that merely resembles it.  False with *why when the
// directory cannot be listed to tell.
bool allowedTarget(const std::string& dir, const std::string& name, const std::vector<std::string>& allowed,
                   const std::string& anchorName, bool* ok, std::string* why) {
  *ok = false;
  if (!plainName(name)) return true;
  if (allowed.empty()) {
    *ok = equalNoCase(name, anchorName) || hasExt(name, ".DBF") || hasExt(name, ".NDX") || hasExt(name, ".CGP");
    return true;
  }
  for (const std::string& a : allowed) {
    if (!equalNoCase(name, a)) continue;
    std::vector<std::string> ambiguous;
    int lookupError = 0;
    const std::string found = plat::osPath((dir + a).c_str(), &ambiguous, &lookupError);
    if (lookupError) return refuse(why, "cannot list " + dir + ": " + plat::errorText(lookupError));
    *ok = ambiguous.empty() && (plat::kNamesIgnoreCase ? equalNoCase(found, dir + name) : found == dir + name);
    return true;
  }
  return true;
}

// What must hold of a file a journal names before anything is replayed:
// missing (the operation then finds its state), or a regular file; never a
// link, whose target is not the file the name is.
bool acceptableFile(const std::string& path) {
  const plat::EntryKind k = plat::entryKind(path.c_str());
  return k == plat::EntryKind::None || k == plat::EntryKind::Regular;
}

// A commit's writes go where the file ends, or below: rows are appended
// at its end and pages added after its last, never past a gap.  Writes the
// journal itself does not account for would leave a hole (and a huge file).
int writesFitTheFiles(const std::vector<JournalOp>& ops, std::string* why) {
  std::map<std::string, int64_t> written;
  for (const JournalOp& op : ops)
    if (op.kind == 'W') written[op.target] += static_cast<int64_t>(op.bytes.size());
  for (const JournalOp& op : ops) {
    if (op.kind != 'W') continue;
    plat::OpenOptions o;
    o.exactName = o.regularOnly = o.noFollow = true;
    const plat::OwnedStream s{plat::open(op.target.c_str(), "rb", o)};
    const int64_t size = s ? plat::length(s.get()) : 0;
    if (op.offset > size + written[op.target])
      return fail(why,
                  "writes at " + std::to_string(op.offset) + " of " + op.target + ", far past its end; not replayed",
                  kErrDamaged);
  }
  return kOk;
}

// A journal found on disk is outside input: it may only replay changes to
// the files its commit may change (see allowedTarget), never write through
// a path or a link it names.  Every operation is checked before any is
// done.  kOk with the names made absolute, or the error with *why.
int validateNames(std::vector<JournalOp>& ops, const std::string& dir, const std::vector<std::string>& allowed,
                  const std::string& anchorName, std::string* why) {
  for (JournalOp& op : ops) {
    bool ok = false;
    if (!allowedTarget(dir, op.target, allowed, anchorName, &ok, why)) return kErrRead;
    if (ok && isCopy(op.kind)) ok = op.source == op.target + kCopySuffix;
    if (!ok)
      return fail(why,
                  "names " + op.target + (isCopy(op.kind) ? " (from " + op.source + ")" : std::string()) +
                      ", which is not one of the files its commit may change; not replayed",
                  kErrDamaged);
    op.target = dir + op.target;
    if (isCopy(op.kind)) op.source = dir + op.source;
    for (const std::string* f : {&op.target, &op.source})
      if (!f->empty() && !acceptableFile(*f))
        return fail(why,
                    "names " + *f + ", which is not a regular file (" +
                        (plat::entryKind(f->c_str()) == plat::EntryKind::Symlink ? "a symbolic link"
                                                                                 : "a directory or device") +
                        "); not replayed",
                    kErrDamaged);
  }
  return writesFitTheFiles(ops, why);
}

}  // namespace

int recoverJournal(const std::string& journalPath, const OpenStreams& open, const std::vector<std::string>& allowed,
                   int lockTimeoutMs, bool* replacedOpen, std::string* why) {
  if (replacedOpen) *replacedOpen = false;
  plat::OpenOptions o;
  o.exactName = o.regularOnly = o.noFollow = true;
  plat::OwnedStream j{plat::open(journalPath.c_str(), "r+b", o)};
  if (!j) {
    if (!plat::existsExact(journalPath.c_str())) return kOk;
    return fail(why, "cannot open " + journalPath + ": " + reason(), kErrOpen);
  }
  // The process that wrote it may still be at work (a table being created).
  if (plat::lock(j.get(), true, lockTimeoutMs) != 0) return lockFailure(journalPath, why);
  if (!plat::streamIsAt(j.get(), journalPath.c_str())) return kOk;  // finished and removed while we waited
  std::vector<uint8_t> b;
  if (!readAll(j.get(), b, kMaxJournal)) return fail(why, "cannot read " + journalPath + ": " + reason(), kErrRead);
  // Killed right after creating it, the journal may be empty or hold part
  // of its magic only; after a power cut its first sector may be lost while
  // a later one is there, and reads as zeros.
  const size_t head = std::min(b.size(), kMagicSize);
  const bool ours = b.empty() || std::memcmp(b.data(), kMagic, head) == 0 ||
                    std::memcmp(b.data(), kMagicV1, head) == 0 || lostFirstSector(b);
  if (!ours) return kOk;  // not ours: left alone
  std::vector<JournalOp> ops;
  if (!parse(b, ops)) {
    // Cut short or not confirmed: the commit never happened and no target
    // was touched.
    removeJournal(journalPath, j.release());
    return kOk;
  }
  const std::string dir = directoryOf(journalPath);
  const std::string base = journalPath.substr(dir.size());
  const std::string anchorName = base.size() > 4 ? base.substr(0, base.size() - 4) : std::string();
  if (const int rc = validateNames(ops, dir, allowed, anchorName, why)) return rc;
  int rc = kOk;
  {
    Targets targets(open);
    for (const JournalOp& op : ops)
      if (op.kind == 'L' && (rc = targets.lock(op.target, lockTimeoutMs, why)) != kOk) return rc;
    if (!applyOnce(ops, targets, why) || !syncTargets(ops, targets, dir, why)) rc = kErrWrite;
    if (replacedOpen)
      for (const auto& [path, stream] : open) *replacedOpen = *replacedOpen || targets.wasReplaced(path);
  }
  if (rc != kOk) return rc;
  if (!removeJournal(journalPath, j.release()))
    return fail(why, "cannot remove " + journalPath + ": " + reason(), kErrWrite);
  removeCopies(ops);
  return kOk;
}

}  // namespace xb::detail
