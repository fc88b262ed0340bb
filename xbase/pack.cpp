// Pack: the live rows go to a new data file beside the old one, every open
// index is rebuilt bottom-up into a new file beside its old one, and the
// next commit replaces all of them at once.  Until then the table reads
// its rows and pages from the new files, and the old ones stay as they were.
#include <algorithm>
#include <cstring>
#include <numeric>

#include "xbase/bytes.h"
#include "xbase/files.h"
#include "xbase/state.h"

namespace xb {

using namespace detail;

namespace {

constexpr const char* kNewSuffix = ".NEW";
constexpr size_t kBatchBytes = size_t{1} << 20;

// The new files of one pack; removed again unless handed over.
struct NewFiles {
  std::vector<Replacement> files;
  ~NewFiles() {
    for (Replacement& r : files) {
      if (r.stream) plat::close(r.stream);
      plat::remove(r.source.c_str(), true);
    }
  }
  // A fresh file beside `target`; a copy left by a pack that never
  // committed is garbage and goes first.
  plat::Stream* make(const std::string& target) {
    Replacement r;
    r.target = target;
    r.source = target + kNewSuffix;
    if (plat::existsExact(r.source.c_str())) plat::remove(r.source.c_str(), true);
    plat::OpenOptions o;
    o.exactName = true;
    r.stream = plat::open(r.source.c_str(), "w+bx", o);
    if (!r.stream) return nullptr;
    files.push_back(r);
    return r.stream;
  }
  std::vector<Replacement> release() {
    std::vector<Replacement> out;
    out.swap(files);
    return out;
  }
};

// The live rows of the table as it shows itself (committed rows with their
// changed flags, then appended ones) go to `out` after the header; the keys
// of every tag are collected on the way.  The number of rows kept, or -1.
int64_t copyLiveRows(TableState& s, plat::Stream* out, std::vector<std::vector<uint8_t>>& keys) {
  const size_t rl = s.header.recordLength;
  const size_t batch = std::max<size_t>(1, kBatchBytes / rl);
  std::vector<uint8_t> in(batch * rl), buf;
  uint32_t kept = 0;
  auto keep = [&](const uint8_t* rec) {
    buf.insert(buf.end(), rec, rec + rl);
    ++kept;
    for (size_t t = 0; t < s.tags.size(); ++t) {
      std::vector<uint8_t>& k = keys[t];
      const size_t kl = static_cast<size_t>(s.tags[t]->ndx.h.keyLength);
      k.resize(k.size() + kl);
      s.computeKey(*s.tags[t], rec, kept, &k[k.size() - kl]);
    }
  };
  for (uint32_t first = 1; first <= s.fileRows;) {
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(batch, s.fileRows - first + 1));
    if (!readAt(s.rowSource(), s.recordOffset(first), in.data(), n * rl)) return -1;
    buf.clear();
    for (uint32_t i = 0; i < n; ++i) {
      uint8_t* rec = &in[i * rl];
      if (auto f = s.flags.find(first + i); f != s.flags.end()) rec[0] = f->second;
      if (rec[0] != '*') keep(rec);
    }
    if (!buf.empty() && plat::write(out, buf.data(), buf.size()) != buf.size()) return -1;
    first += n;
  }
  buf.clear();
  for (size_t at = 0; at < s.pending.size(); at += rl)
    if (s.pending[at] != '*') keep(&s.pending[at]);
  if (!buf.empty() && plat::write(out, buf.data(), buf.size()) != buf.size()) return -1;
  return kept;
}

// The index of `tag` over the kept rows, bottom-up, written to `out`.
bool writeIndex(const TagState& tag, const std::vector<uint8_t>& k, uint32_t kept, plat::Stream* out) {
  const size_t kl = static_cast<size_t>(tag.ndx.h.keyLength);
  std::vector<uint32_t> order(kept);
  std::iota(order.begin(), order.end(), 0u);
  const Ndx& cmp = tag.ndx;
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return cmp.compare(&k[a * kl], &k[b * kl]) < 0; });
  std::vector<uint8_t> sortedKeys;
  std::vector<uint32_t> recs;
  sortedKeys.reserve(k.size());
  recs.reserve(kept);
  for (uint32_t i : order) {
    // Unique: only the first row of a key is indexed.
    if (tag.ndx.h.unique && !recs.empty() && cmp.compare(&sortedKeys[sortedKeys.size() - kl], &k[i * kl]) == 0) continue;
    sortedKeys.insert(sortedKeys.end(), &k[i * kl], &k[i * kl] + kl);
    recs.push_back(i + 1);
  }
  Ndx n;
  n.initEmpty(tag.ndx.h);
  n.build(sortedKeys, recs);
  for (uint32_t p = 0; p < n.pageCount(); ++p) {
    const std::vector<uint8_t> page = n.encodePage(p);
    if (plat::write(out, page.data(), page.size()) != page.size()) return false;
  }
  return plat::flush(out) == 0;
}

}  // namespace

int Table::pack() {
  TableState& s = *s_;
  if (int rc = s.checkWritable()) return rc;
  // An index found damaged in this open leaves the files as they are.
  for (const auto& t : s.tags)
    if (t->ndx.error()) return s.engine->setError(t->ndx.error(), t->path + ": " + t->ndx.errorText(), t->path);
  if (s.created) return s.fail(kErrArgument, "a table is packed once its creation is committed");
  if (!s.replacements.empty()) {
    bool since = !s.pending.empty() || !s.flags.empty();
    for (const auto& t : s.tags) since = since || t->ndx.hasChanges();
    return since ? s.fail(kErrArgument, "packed before in this transaction: commit before packing again") : kOk;
  }
  NewFiles made;
  plat::Stream* out = made.make(s.absPath);
  if (!out) return s.fail(kErrWrite, "cannot create " + s.absPath + kNewSuffix);
  // Where a commit renames the new data file over the old one, it is the
  // locked stream from then on: the lock must be on it before.
  if (plat::kRenameOverOpenFile && plat::lock(out, true, 0) != 0) return s.fail(kErrLock, "cannot lock " + s.absPath + kNewSuffix);
  std::vector<uint8_t> head(s.headerBytes);
  std::vector<std::vector<uint8_t>> keys(s.tags.size());
  bool ok = plat::write(out, head.data(), head.size()) == head.size();
  const int64_t kept = ok ? copyLiveRows(s, out, keys) : -1;
  const uint8_t eof = 0x1A;
  ok = kept >= 0 && plat::write(out, &eof, 1) == 1;
  if (ok) {
    stampDate(head.data());
    put32(&head[4], static_cast<uint32_t>(kept));
    ok = writeAt(out, 0, head.data(), 32) && plat::flush(out) == 0;
  }
  if (!ok) return s.fail(kErrWrite, "cannot write " + s.absPath + kNewSuffix);
  commitHookPoint(10);

  std::vector<Ndx> reread(s.tags.size());
  for (size_t t = 0; t < s.tags.size(); ++t) {
    TagState& tag = *s.tags[t];
    plat::Stream* idx = made.make(tag.absPath);
    if (!idx || !writeIndex(tag, keys[t], static_cast<uint32_t>(kept), idx))
      return s.fail(kErrWrite, "cannot write " + tag.absPath + kNewSuffix);
    // Read back from the new file: what the table shows from now on is what
    // the commit will put in place, and the tree need not stay in memory.
    std::string why;
    if (reread[t].open(idx, static_cast<uint32_t>(kept), &why) != kOk)
      return s.fail(kErrWrite, tag.absPath + kNewSuffix + ": " + why);
    keys[t].clear();
    keys[t].shrink_to_fit();
    commitHookPoint(20 + static_cast<int>(t));
  }

  s.replacements = made.release();
  s.headerBytes.assign(head.begin(), head.end());
  s.header.recordCount = s.fileRows = static_cast<uint32_t>(kept);
  s.pending.clear();
  s.flags.clear();
  s.dirty = true;
  for (size_t t = 0; t < s.tags.size(); ++t) s.tags[t]->ndx = std::move(reread[t]);
  s.invalidateCursors();
  s.recno = 0;
  s.unread = 0;
  if (kept > 0) top();
  return kOk;
}

}  // namespace xb
