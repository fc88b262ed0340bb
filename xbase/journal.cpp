#include "xbase/journal.h"

#include <cstring>
#include <map>

#include "xbase/bytes.h"
#include "xbase/files.h"
#include "xbase/xbase.h"

namespace xb::detail {

namespace {

constexpr uint8_t kMagic[4] = {'X', 'B', 'J', '1'};
constexpr uint8_t kTrailer[4] = {'E', 'N', 'D', '1'};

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

// Streams for the targets while applying: the caller's, or opened here.
class Targets {
 public:
  explicit Targets(const OpenStreams& open) : open_(open) {}
  ~Targets() {
    for (auto& [path, s] : own_) plat::close(s);
  }
  plat::Stream* get(const std::string& path) {
    for (auto& [p, s] : open_)
      if (p == path) return s;
    auto it = own_.find(path);
    if (it != own_.end()) return it->second;
    plat::Stream* s = plat::open(path.c_str(), "r+b");
    if (s) own_[path] = s;
    return s;
  }
  bool syncAll(const std::vector<std::string>& paths) {
    bool ok = true;
    for (const auto& p : paths) {
      plat::Stream* s = get(p);
      if (!s || plat::syncToDisk(s) != 0) ok = false;
    }
    return ok;
  }

 private:
  const OpenStreams& open_;
  std::map<std::string, plat::Stream*> own_;
};

bool parse(const std::vector<uint8_t>& b, std::vector<JournalOp>& ops) {
  size_t pos = 8;
  if (b.size() < 16 || std::memcmp(b.data(), kMagic, 4) != 0) return false;
  uint32_t count = get32(&b[4]);
  auto need = [&](size_t n) { return n <= b.size() - 8 && pos <= b.size() - 8 - n; };
  auto text = [&](std::string& out) {
    if (!need(4)) return false;
    uint32_t n = get32(&b[pos]);
    pos += 4;
    if (!need(n)) return false;
    out.assign(reinterpret_cast<const char*>(&b[pos]), n);
    pos += n;
    return true;
  };
  for (uint32_t i = 0; i < count; ++i) {
    JournalOp op;
    if (!need(1)) return false;
    op.kind = static_cast<char>(b[pos++]);
    if (!text(op.target)) return false;
    if (op.kind == 'W') {
      if (!need(12)) return false;
      op.offset = static_cast<int64_t>(get64(&b[pos]));
      uint32_t n = get32(&b[pos + 8]);
      pos += 12;
      if (!need(n) || op.offset < 0) return false;
      op.bytes.assign(b.begin() + static_cast<ptrdiff_t>(pos), b.begin() + static_cast<ptrdiff_t>(pos + n));
      pos += n;
    } else if (op.kind == 'C') {
      if (!text(op.source)) return false;
    } else {
      return false;
    }
    ops.push_back(std::move(op));
  }
  if (pos != b.size() - 8 || std::memcmp(&b[pos], kTrailer, 4) != 0) return false;
  return get32(&b[pos + 4]) == crc32(b.data(), pos + 4);
}

int apply(const std::string& journalPath, const std::vector<JournalOp>& ops, const OpenStreams& open,
          std::string* why) {
  Targets targets(open);
  std::vector<std::string> touched;
  int point = 100;
  for (const JournalOp& op : ops) {
    plat::Stream* t = targets.get(op.target);
    if (!t) return fail(why, "cannot open " + op.target, kErrOpen);
    if (op.kind == 'W') {
      if (!writeAt(t, op.offset, op.bytes.data(), op.bytes.size())) return fail(why, "cannot write " + op.target, kErrWrite);
    } else {
      plat::Stream* src = plat::open(op.source.c_str(), "rb");
      if (!src) return fail(why, "cannot open " + op.source, kErrOpen);
      bool ok = copyContent(src, t);
      plat::close(src);
      if (!ok) return fail(why, "cannot copy into " + op.target, kErrWrite);
    }
    bool seen = false;
    for (const auto& p : touched) seen = seen || p == op.target;
    if (!seen) touched.push_back(op.target);
    commitHookPoint(point++);
  }
  if (!targets.syncAll(touched)) return fail(why, "cannot sync the changed files", kErrWrite);
  commitHookPoint(200);
  if (plat::remove(journalPath.c_str()) != 0) return fail(why, "cannot remove " + journalPath, kErrWrite);
  for (const JournalOp& op : ops)
    if (op.kind == 'C') plat::remove(op.source.c_str());
  return kOk;
}

}  // namespace

void setCommitHook(void (*hook)(int)) { gHook = hook; }
void commitHookPoint(int point) {
  if (gHook) gHook(point);
}

std::string journalPathFor(const std::string& dataFileAbs) { return dataFileAbs + ".JNL"; }

int commitJournal(const std::string& journalPath, const std::vector<JournalOp>& ops, const OpenStreams& open,
                  std::string* why) {
  if (ops.empty()) return kOk;
  std::vector<uint8_t> b(kMagic, kMagic + 4);
  append32(b, static_cast<uint32_t>(ops.size()));
  // Files beside the journal are named relative to it, so that the table's
  // directory may be reached under another name when the journal is replayed.
  const std::string dir = directoryOf(journalPath);
  auto stored = [&](const std::string& path) {
    return !dir.empty() && path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
                   path.find_first_of("/\\:", dir.size()) == std::string::npos
               ? path.substr(dir.size())
               : path;
  };
  for (const JournalOp& op : ops) {
    b.push_back(static_cast<uint8_t>(op.kind));
    appendText(b, stored(op.target));
    if (op.kind == 'W') {
      append64(b, static_cast<uint64_t>(op.offset));
      append32(b, static_cast<uint32_t>(op.bytes.size()));
      b.insert(b.end(), op.bytes.begin(), op.bytes.end());
    } else {
      appendText(b, stored(op.source));
    }
  }
  b.insert(b.end(), kTrailer, kTrailer + 4);
  append32(b, crc32(b.data(), b.size()));
  plat::Stream* j = plat::open(journalPath.c_str(), "wb");
  if (!j) return fail(why, "cannot create " + journalPath, kErrWrite);
  bool ok = plat::write(j, b.data(), b.size()) == b.size() && plat::syncToDisk(j) == 0;
  ok = plat::close(j) == 0 && ok;
  if (!ok) {
    // Nothing was applied: without its trailer on disk the journal is void.
    plat::remove(journalPath.c_str());
    return fail(why, "cannot write " + journalPath, kErrWrite);
  }
  commitHookPoint(1);
  return apply(journalPath, ops, open, why);
}

int recoverJournal(const std::string& journalPath, const OpenStreams& open, std::string* why) {
  if (!plat::exists(journalPath.c_str())) return kOk;
  plat::Stream* j = plat::open(journalPath.c_str(), "rb");
  if (!j) return fail(why, "cannot read " + journalPath, kErrOpen);
  std::vector<uint8_t> b;
  bool read = readAll(j, b, int64_t{1} << 32);
  plat::close(j);
  if (!read) return fail(why, "cannot read " + journalPath, kErrRead);
  // Killed right after creating it: empty, or not even the magic complete.
  if (b.empty() || (b.size() < 4 && std::memcmp(b.data(), kMagic, b.size()) == 0)) {
    plat::remove(journalPath.c_str());
    return kOk;
  }
  if (b.size() < 4 || std::memcmp(b.data(), kMagic, 4) != 0) return kOk;  // not ours
  std::vector<JournalOp> ops;
  if (!parse(b, ops)) {
    // Incomplete: the commit never happened and no target was touched.
    plat::remove(journalPath.c_str());
    return kOk;
  }
  // A journal found on disk is outside input: it may only replay changes to
  // the table's own files beside it (its data file, its index files, and the
  // new copies a pack made of them), never write through a path it names.
  const std::string dir = directoryOf(journalPath);
  const std::string base = journalPath.substr(dir.size());
  const std::string dataName = base.size() > 4 ? base.substr(0, base.size() - 4) : std::string();
  auto plainName = [](const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string::npos;
  };
  auto tableFile = [&](const std::string& name) {
    if (!plainName(name)) return false;
    if (equalNoCase(name, dataName)) return true;
    return name.size() > 4 && equalNoCase(name.substr(name.size() - 4), ".NDX");
  };
  for (JournalOp& op : ops) {
    bool ok = tableFile(op.target) && (op.kind != 'C' || equalNoCase(op.source, op.target + ".NEW"));
    if (!ok) return fail(why, journalPath + " names a file that is not one of the table's own: " + op.target, kErrDamaged);
    op.target = dir + op.target;
    if (op.kind == 'C') op.source = dir + op.source;
  }
  return apply(journalPath, ops, open, why);
}

}  // namespace xb::detail
