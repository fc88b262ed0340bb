// Pack: the live rows go to a new data file beside the old one, every open
// index gets a new file beside its old one, and the next commit replaces all
// of them at once.  Until then the table reads its rows and pages from the
// new files, and the old ones stay as they were.
//
// A pack keeps the order of the rows, so an index's new order is its old
// one without the removed rows' entries and with the others' record numbers
// moved down.  The removed entries are taken out of the tree in memory, and
// the file is copied page by page in one pass, the record numbers changed on
// the way: no sort, and memory for a few pages whatever the index's size.
// Both sides are summed up, the rows' keys in the data pass and the entries
// in the copy, and must agree: an index that does not describe its rows is
// damaged, and the pack fails.  A unique index cannot be kept that way (a
// removed row may have hidden a later row of its key) and is built again
// from the rows.
#include <algorithm>
#include <bit>
#include <cstring>

#include "xbase/bytes.h"
#include "xbase/files.h"
#include "xbase/state.h"

namespace xb {

using namespace detail;

namespace {

constexpr const char* kNewSuffix = ".NEW";
constexpr size_t kBatchBytes = size_t{1} << 20;
constexpr int kBitsPerWord = 64;

// The rows a pack removes, by number, with the count before each word of
// them: a row's new number is its old one less the removed rows before it.
class RemovedRows {
 public:
  explicit RemovedRows(uint32_t rows) : bits_(rows / kBitsPerWord + 1, 0), limit_(rows) {}
  void add(uint32_t r) { bits_[r / kBitsPerWord] |= uint64_t{1} << (r % kBitsPerWord); }
  void finish() {
    before_.resize(bits_.size());
    uint32_t n = 0;
    for (size_t w = 0; w < bits_.size(); ++w) {
      before_[w] = n;
      n += static_cast<uint32_t>(std::popcount(bits_[w]));
    }
  }
  // 0 for a row removed, or outside the table.
  uint32_t newNumber(uint32_t r) const {
    if (r < 1 || r > limit_) return 0;
    const uint64_t word = bits_[r / kBitsPerWord];
    if (word == 0) return r - before_[r / kBitsPerWord];  // the common case: few rows go
    const uint64_t bit = uint64_t{1} << (r % kBitsPerWord);
    if (word & bit) return 0;
    return r - before_[r / kBitsPerWord] - static_cast<uint32_t>(std::popcount(word & (bit - 1)));
  }
  static uint32_t newNumberOf(const void* self, uint32_t r) {
    return static_cast<const RemovedRows*>(self)->newNumber(r);
  }

 private:
  std::vector<uint64_t> bits_;
  std::vector<uint32_t> before_;
  uint32_t limit_;
};

// An entry's share of an index's sum: the sum of a set of entries tells it
// apart from any other set, whatever their order.
// Eight bytes at a time: the keys of a large table go through here twice.
uint64_t mixEntry(const uint8_t* key, int length, uint32_t record) {
  constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
  uint64_t h = 0xcbf29ce484222325ull ^ static_cast<uint64_t>(length);
  int i = 0;
  for (; i + 8 <= length; i += 8) {
    uint64_t w;
    std::memcpy(&w, key + i, sizeof w);
    h = (h ^ w) * kMul;
    h ^= h >> 29;
  }
  uint64_t tail = 0;
  if (i < length && length >= 8) std::memcpy(&tail, key + length - 8, sizeof tail);  // overlaps the last word
  else
    for (; i < length; ++i) tail = (tail << 8) | key[i];
  h = (h ^ tail) * kMul;
  h ^= uint64_t{record} * 0xD6E8FEB86659FD93ull;
  h ^= h >> 30;
  h *= 0xbf58476d1ce4e5b9ull;
  h ^= h >> 27;
  h *= 0x94d049bb133111ebull;
  return h ^ (h >> 31);
}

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

// What the data pass learns for each index.
struct TagWork {
  bool rebuild = false;              // unique: built again from the rows
  uint64_t sum = 0;                  // the kept rows' entries, by their new numbers
  std::vector<uint8_t> removedKeys;  // keys of the removed rows, in row order
  std::vector<uint32_t> removedRows;
  std::vector<uint8_t> keptKeys;  // rebuild: the keys of the kept rows
};

class DataPass {
 public:
  DataPass(TableState& s, std::vector<TagWork>& work) : s_(s), work_(work), removed_(s.header.recordCount) {
    key_.resize(kKeyBytes);
  }
  // The live rows of the table as it shows itself (committed rows with
  // their changed flags, then appended ones) go to `out` after the header.
  // The number of rows kept, or -1 when reading the rows failed (readFailed())
  // or writing them.
  int64_t run(plat::Stream* out) {
    const size_t rl = s_.header.recordLength;
    const size_t batch = std::max<size_t>(1, kBatchBytes / rl);
    std::vector<uint8_t> in(batch * rl);
    for (uint32_t first = 1; first <= s_.fileRows;) {
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(batch, s_.fileRows - first + 1));
      if (!readAt(s_.rowSource(), s_.recordOffset(first), in.data(), n * rl)) {
        readFailed_ = true;
        return -1;
      }
      buf_.clear();
      for (uint32_t i = 0; i < n; ++i) {
        uint8_t* rec = &in[i * rl];
        if (auto f = s_.flags.find(first + i); f != s_.flags.end()) rec[0] = f->second;
        row(rec, first + i);
      }
      if (!buf_.empty() && plat::write(out, buf_.data(), buf_.size()) != buf_.size()) return -1;
      first += n;
    }
    buf_.clear();
    for (size_t at = 0; at < s_.pending.size(); at += rl)
      row(&s_.pending[at], s_.fileRows + 1 + static_cast<uint32_t>(at / rl));
    if (!buf_.empty() && plat::write(out, buf_.data(), buf_.size()) != buf_.size()) return -1;
    removed_.finish();
    return kept_;
  }
  const RemovedRows& removed() const { return removed_; }
  bool readFailed() const { return readFailed_; }

 private:
  void row(const uint8_t* rec, uint32_t r) {
    const bool keep = rec[0] != '*';
    if (keep) {
      buf_.insert(buf_.end(), rec, rec + s_.header.recordLength);
      ++kept_;
    } else {
      removed_.add(r);
    }
    for (size_t t = 0; t < s_.tags.size(); ++t) {
      TagWork& w = work_[t];
      const int kl = s_.tags[t]->ndx.h.keyLength;
      s_.computeKey(*s_.tags[t], rec, keep ? kept_ : r, key_.data());
      if (w.rebuild) {
        if (keep) w.keptKeys.insert(w.keptKeys.end(), key_.begin(), key_.begin() + kl);
      } else if (keep) {
        w.sum += mixEntry(key_.data(), kl, kept_);
      } else {
        w.removedKeys.insert(w.removedKeys.end(), key_.begin(), key_.begin() + kl);
        w.removedRows.push_back(r);
      }
    }
  }
  TableState& s_;
  std::vector<TagWork>& work_;
  RemovedRows removed_;
  std::vector<uint8_t> buf_, key_;
  uint32_t kept_ = 0;
  bool readFailed_ = false;
};

// An index over the kept rows from their keys, bottom-up, written to `out`.
bool rebuildIndex(const TagState& tag, const std::vector<uint8_t>& k, uint32_t kept, plat::Stream* out) {
  Ndx n;
  buildIndexFromKeys(tag.ndx.h, k, kept, n);
  for (uint32_t p = 0; p < n.pageCount(); ++p) {
    const std::vector<uint8_t> page = n.encodePage(p);
    if (plat::write(out, page.data(), page.size()) != page.size()) return false;
  }
  return plat::flush(out) == 0;
}

// The index without the removed rows, copied page by page; its entries
// must add up to the kept rows' keys.  The entries are taken out of a copy
// of the index read from its file, so that the table's own stays as it is
// whatever happens.  kOk, or an error with *why.
int keepIndex(TagState& tag, uint32_t rows, const TagWork& w, const RemovedRows& removed, uint32_t kept,
              plat::Stream* out, std::string* why) {
  Ndx n;
  if (int rc = n.open(tag.stream, rows, why)) return rc;
  const size_t kl = static_cast<size_t>(n.h.keyLength);
  for (size_t i = 0; i < w.removedRows.size(); ++i)
    if (!n.remove(&w.removedKeys[i * kl], w.removedRows[i])) {
      *why = n.error() ? n.errorText() : "row " + std::to_string(w.removedRows[i]) + " is not in the index";
      return kErrDamaged;
    }
  uint64_t sum = 0, entries = 0;
  if (!n.copyRenumbered(out, &RemovedRows::newNumberOf, &removed, &mixEntry, &sum, &entries, why))
    return n.error() ? n.error() : kErrWrite;
  if (entries != kept || sum != w.sum) {
    *why = "its entries do not agree with the rows";
    return kErrDamaged;
  }
  return kOk;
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
  if (!out)
    return s.fail(kErrWrite, "cannot create " + s.absPath + kNewSuffix + ": " + plat::errorText(plat::lastError()));
  // Where a commit renames the new data file over the old one, it is the
  // locked stream from then on: the lock must be on it before.
  if (plat::kRenameOverOpenFile && plat::lock(out, true, 0) != 0)
    return s.fail(kErrLock, "cannot lock " + s.absPath + kNewSuffix);
  // An index changed since its last commit exists only partly in its file,
  // and one keyed on the row's number or mark changes all its keys: those
  // are built again from the rows, as a unique one is.
  std::vector<TagWork> work(s.tags.size());
  for (size_t t = 0; t < s.tags.size(); ++t)
    work[t].rebuild = s.tags[t]->ndx.h.unique || s.tags[t]->ndx.hasChanges() || s.tags[t]->expr->usesRowState();
  std::vector<uint8_t> head(s.headerBytes);
  DataPass data(s, work);
  bool ok = plat::write(out, head.data(), head.size()) == head.size();
  const int64_t kept = ok ? data.run(out) : -1;
  const uint8_t eof = 0x1A;
  ok = kept >= 0 && plat::write(out, &eof, 1) == 1;
  if (ok) {
    stampDate(head.data());
    put32(&head[4], static_cast<uint32_t>(kept));
    ok = writeAt(out, 0, head.data(), 32) && plat::flush(out) == 0;
  }
  if (!ok) {
    // What the system said is the reason, whichever side failed.
    const std::string reason = plat::errorText(plat::lastError());
    if (data.readFailed()) return s.fail(kErrRead, "cannot read " + s.absPath + ": " + reason);
    return s.fail(kErrWrite, "cannot write " + s.absPath + kNewSuffix + ": " + reason);
  }
  commitHookPoint(10);

  std::vector<Ndx> reread(s.tags.size());
  for (size_t t = 0; t < s.tags.size(); ++t) {
    TagState& tag = *s.tags[t];
    plat::Stream* idx = made.make(tag.absPath);
    if (!idx)
      return s.fail(kErrWrite, "cannot create " + tag.absPath + kNewSuffix + ": " + plat::errorText(plat::lastError()));
    std::string why;
    int rc = kOk;
    if (work[t].rebuild) {
      if (!rebuildIndex(tag, work[t].keptKeys, static_cast<uint32_t>(kept), idx)) {
        rc = kErrWrite;
        why = "cannot write " + tag.absPath + kNewSuffix + ": " + plat::errorText(plat::lastError());
      }
    } else {
      rc = keepIndex(tag, s.header.recordCount, work[t], data.removed(), static_cast<uint32_t>(kept), idx, &why);
    }
    // Read back from the new file: what the table shows from now on is what
    // the commit will put in place.
    if (rc == kOk && reread[t].open(idx, static_cast<uint32_t>(kept), &why) != kOk) {
      rc = kErrRead;
      why = "cannot read back " + tag.absPath + kNewSuffix + ": " + why;
    }
    if (rc != kOk) return s.engine->setError(rc, tag.path + ": " + why, tag.path);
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
