// Pack: the live rows go to a new data file beside the old one, every open
// index is rebuilt bottom-up into a new file beside its old one, and the
// journal replaces all of them at once.
#include <algorithm>
#include <cstring>
#include <numeric>

#include "xbase/bytes.h"
#include "xbase/files.h"
#include "xbase/state.h"

namespace xb {

using namespace detail;

namespace {

std::string newName(const std::string& abs) { return abs + ".NEW"; }

struct NewFiles {
  std::vector<std::string> paths;
  ~NewFiles() {
    for (const auto& p : paths) plat::remove(p.c_str());
  }
};

bool writeFile(const std::string& path, const std::vector<std::vector<uint8_t>>& chunks) {
  plat::Stream* s = plat::open(path.c_str(), "wb");
  if (!s) return false;
  bool ok = true;
  for (const auto& c : chunks) ok = ok && plat::write(s, c.data(), c.size()) == c.size();
  ok = ok && plat::syncToDisk(s) == 0;
  return plat::close(s) == 0 && ok;
}

}  // namespace

int Table::pack() {
  TableState& s = *s_;
  if (s.readOnly) return s.fail(kErrReadOnly, s.path + " is open read-only");
  // An index found damaged in this open leaves the files as they are.
  for (const auto& t : s.tags)
    if (t->ndx.error()) return s.fail(t->ndx.error(), t->path + ": " + t->ndx.errorText());
  int rc = s.commit();
  if (rc != kOk) return rc;
  const uint32_t count = s.header.recordCount;
  const size_t rl = s.header.recordLength;
  NewFiles made;

  // New data file, written in one pass; the keys of the kept rows are
  // collected on the way.
  const std::string dataNew = newName(s.absPath);
  plat::Stream* out = plat::open(dataNew.c_str(), "wb");
  if (!out) return s.fail(kErrWrite, "cannot create " + dataNew);
  made.paths.push_back(dataNew);
  std::vector<uint8_t> head(s.headerBytes);
  uint32_t kept = 0;
  std::vector<std::vector<uint8_t>> keys(s.tags.size());
  bool ok = plat::write(out, head.data(), head.size()) == head.size();
  const size_t batch = std::max<size_t>(1, (1u << 20) / rl);
  std::vector<uint8_t> in(batch * rl), buf;
  for (uint32_t first = 1; ok && first <= count;) {
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(batch, count - first + 1));
    if (!readAt(s.dbf, s.recordOffset(first), in.data(), n * rl)) {
      plat::close(out);
      return s.fail(kErrRead, "cannot read " + s.path);
    }
    buf.clear();
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* rec = &in[i * rl];
      if (rec[0] == '*') continue;
      buf.insert(buf.end(), rec, rec + rl);
      ++kept;
      for (size_t t = 0; t < s.tags.size(); ++t) {
        std::vector<uint8_t>& k = keys[t];
        size_t kl = static_cast<size_t>(s.tags[t]->ndx.h.keyLength);
        k.resize(k.size() + kl);
        s.computeKey(*s.tags[t], rec, kept, &k[k.size() - kl]);
      }
    }
    ok = buf.empty() || plat::write(out, buf.data(), buf.size()) == buf.size();
    first += n;
  }
  uint8_t eof = 0x1A;
  ok = ok && plat::write(out, &eof, 1) == 1;
  stampDate(head.data());
  put32(&head[4], kept);
  ok = ok && writeAt(out, 0, head.data(), 32) && plat::syncToDisk(out) == 0;
  ok = plat::close(out) == 0 && ok;
  if (!ok) return s.fail(kErrWrite, "cannot write " + dataNew);
  commitHookPoint(10);

  // Each index: sort (key, row) pairs and build the pages bottom-up.
  std::vector<Ndx> built(s.tags.size());
  std::vector<JournalOp> ops;
  {
    JournalOp op;
    op.kind = 'C';
    op.target = s.absPath;
    op.source = dataNew;
    ops.push_back(op);
  }
  for (size_t t = 0; t < s.tags.size(); ++t) {
    TagState& tag = *s.tags[t];
    const size_t kl = static_cast<size_t>(tag.ndx.h.keyLength);
    const std::vector<uint8_t>& k = keys[t];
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
    Ndx& n = built[t];
    n.h = tag.ndx.h;
    n.initEmpty(tag.ndx.h);
    n.build(sortedKeys, recs);
    std::vector<std::vector<uint8_t>> pages;
    for (uint32_t p = 0; p < n.pageCount(); ++p) pages.push_back(n.encodePage(p));
    const std::string ndxNew = newName(tag.absPath);
    made.paths.push_back(ndxNew);
    if (!writeFile(ndxNew, pages)) return s.fail(kErrWrite, "cannot write " + ndxNew);
    JournalOp op;
    op.kind = 'C';
    op.target = tag.absPath;
    op.source = ndxNew;
    ops.push_back(op);
    commitHookPoint(20 + static_cast<int>(t));
  }

  std::string why;
  rc = commitJournal(journalPathFor(s.absPath), ops, s.streams(), &why);
  if (rc != kOk) {
    // Once the journal is complete the next open finishes the pack; the
    // new files must stay for it.
    if (plat::exists(journalPathFor(s.absPath).c_str())) {
      made.paths.clear();
      s.broken = true;
    }
    return s.fail(rc, why);
  }
  made.paths.clear();  // the commit removed them

  put32(&s.headerBytes[4], kept);
  std::memcpy(s.headerBytes.data(), head.data(), 4);
  s.header.recordCount = kept;
  s.fileRows = kept;
  s.dirty = false;
  for (size_t t = 0; t < s.tags.size(); ++t) {
    s.tags[t]->ndx = std::move(built[t]);
    s.tags[t]->ndx.markClean();
  }
  s.invalidateCursors();
  s.recno = 0;
  if (kept > 0) top();
  return kOk;
}

}  // namespace xb
