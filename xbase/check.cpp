// The index checker: a whole NDX file against its data file.
#include <algorithm>
#include <cassert>
#include <cstring>
#include <set>
#include <string>

#include "xbase/dbf.h"
#include "xbase/expr.h"
#include "xbase/files.h"
#include "xbase/ndx.h"
#include "xbase/state.h"

namespace xb {

using namespace detail;

namespace {

// Rows are read this many bytes at a time: one read a row would cost a
// system call each, which a table of millions of rows feels.
constexpr size_t kBatchBytes = size_t{1} << 20;
// The header length is a 16-bit field, at most 65535, so this many bytes take in any header whole.
constexpr int64_t kHeaderBytes = 65536;

// Takes the result by value, so a failed check still reports the expression, depth, pages and keys
// gathered up to that point.
CheckResult bad(CheckResult r, const std::string& text) {
  r.ok = false;
  r.message = text;
  return r;
}

// The check itself, on open files: `alias` is the data file's name without
// directory and extension, as key expressions may name it.
CheckResult checkStreams(plat::Stream* dbf, plat::Stream* ndxs, const std::string& alias) {
  CheckResult r;
  int64_t size = plat::length(dbf);
  // A failed length is negative: it gives an empty buffer here, and the test of size below returns
  // before anything is read.
  std::vector<uint8_t> hb(static_cast<size_t>(std::max<int64_t>(0, std::min<int64_t>(size, kHeaderBytes))));
  if (size < 0 || !readAt(dbf, 0, hb.data(), hb.size()))
    return bad(r, "cannot read the data file: " + plat::errorText(plat::lastError()));
  DbfHeader h;
  std::string why;
  if (parseDbfHeader(hb.data(), hb.size(), size, h, &why) != kOk) return bad(r, "data file: " + why);

  Ndx ndx;
  if (ndx.load(ndxs, h.recordCount, &why) != kOk) return bad(r, "index structure: " + why);
  r.expression = ndx.h.expression;
  if (!ndx.separatorsExact(&why)) return bad(r, "index structure: " + why);
  r.depth = ndx.depth();
  // Page 0 is the index's header, so the count starts at 1.
  for (uint32_t p = 1; p < ndx.pageCount(); ++p) r.pages += ndx.hasPage(p) ? 1 : 0;

  std::vector<ExprField> fields;
  for (const DbfField& f : h.fields) fields.push_back({f.name, f.type, f.width, f.decimals, f.offset});
  std::string err;
  std::unique_ptr<Expr> e = Expr::compile(ndx.h.expression, fields, alias, &err);
  if (!e) return bad(r, "key expression unusable: " + err);
  // Past this test a computed key fills exactly keyLength bytes, which the buffer and the
  // comparisons below rely on.
  if (!e->indexable() || e->ndxKeyType() != ndx.h.keyType || e->keyLength() != ndx.h.keyLength)
    return bad(r, "key type or length differs from the expression");

  // Walk every entry in order.
  const size_t kl = static_cast<size_t>(ndx.h.keyLength);
  // One slot per row lets the second pass compare keys without searching the index: with 10-byte
  // keys, row 3 lies at bytes 20 to 29.
  std::vector<uint8_t> stored(static_cast<size_t>(h.recordCount) * kl);
  // Indexed by the row number itself, which starts at 1; slot 0 stays unused.
  std::vector<uint8_t> present(h.recordCount + 1, 0);
  Cursor c;
  std::vector<uint8_t> prevKey;
  uint32_t prevRec = 0;
  for (bool more = ndx.first(c); more; more = ndx.next(c)) {
    const uint8_t* k = ndx.keyAt(c);
    uint32_t rec = ndx.recAt(c);
    // The check of every page's bytes keeps a leaf's rows within the table.
    assert(rec >= 1 && rec <= h.recordCount);
    ++r.keys;
    if (!prevKey.empty()) {
      int cmp = ndx.order().compare(prevKey.data(), k);
      // Equal keys must stand in rising row order: (A,5) (A,7) passes, while (A,7) (A,5) or (A,5)
      // twice fails.
      if (cmp > 0 || (cmp == 0 && prevRec >= rec))
        return bad(r, "entry " + std::to_string(r.keys) + " (row " + std::to_string(rec) + ") out of order");
    }
    // Catches a row under two different keys, such as (A,5) (B,5), which the order test lets
    // through.
    if (present[rec]) return bad(r, "row " + std::to_string(rec) + " indexed twice");
    present[rec] = 1;
    std::memcpy(&stored[(rec - 1) * kl], k, kl);
    prevKey.assign(k, k + kl);
    prevRec = rec;
  }

  // Every row against its key.
  const size_t rl = h.recordLength;
  // The record length is at least 1, as parseDbfHeader counts the deletion flag, so the division
  // holds. Records of 100 bytes give 10485 rows a batch.
  const uint32_t batch = static_cast<uint32_t>(std::max<size_t>(1, kBatchBytes / rl));
  std::vector<uint8_t> rows(static_cast<size_t>(batch) * rl), key(kl);
  std::set<std::string> seen;
  for (uint32_t first = 1; first <= h.recordCount; first += batch) {
    // The last batch is cut to what remains: 25000 rows in batches of 10485 leave 4030 from row
    // 20971 on.
    const uint32_t n = std::min(batch, h.recordCount - first + 1);
    const int64_t at = static_cast<int64_t>(h.headerLength) + static_cast<int64_t>(first - 1) * rl;
    if (!readAt(dbf, at, rows.data(), size_t{n} * rl))
      return bad(r, "cannot read rows " + std::to_string(first) + " to " + std::to_string(first + n - 1) + ": " +
                        plat::errorText(plat::lastError()));
    for (uint32_t j = 0; j < n; ++j) {
      const uint32_t i = first + j;
      const uint8_t* rec = &rows[size_t{j} * rl];
      e->key(rec, i, key.data());
      bool live = rec[0] != '*';
      // In a unique index the lowest row number of a key, deleted or not, is the one that may be
      // indexed. If rows 2 and 7 share a key, row 7 must be absent. Other indexes skip the set
      // altogether.
      bool firstOfKey = !ndx.h.unique || seen.insert(std::string(key.begin(), key.end())).second;
      if (ndx.h.unique && !firstOfKey) {
        if (present[i]) return bad(r, "unique index holds a second row of a key: row " + std::to_string(i));
        continue;
      }
      if (!present[i]) {
        // A deleted row may be absent from the index, but one that is present must still have the
        // right key.
        if (live) return bad(r, "row " + std::to_string(i) + " missing");
        continue;
      }
      if (ndx.order().compare(&stored[(i - 1) * kl], key.data()) != 0)
        return bad(r, "row " + std::to_string(i) + " indexed under a wrong key");
    }
  }
  r.ok = true;
  r.message = "ok";
  return r;
}

}  // namespace

CheckResult checkIndexFile(const char* dbfPath, const char* ndxPath) {
  CheckResult r;
  if (!dbfPath || !ndxPath) return bad(r, "no file name");
  plat::OpenOptions regular;
  regular.regularOnly = true;
  const plat::OwnedStream dbf{plat::open(dbfPath, "rb", regular)};
  if (!dbf) return bad(r, std::string("cannot open ") + dbfPath + ": " + plat::errorText(plat::lastError()));
  const plat::OwnedStream ndxs{plat::open(ndxPath, "rb", regular)};
  if (!ndxs) return bad(r, std::string("cannot open ") + ndxPath + ": " + plat::errorText(plat::lastError()));
  // Key expressions may name the table, so data/orders.dbf is known to them as ORDERS.
  return checkStreams(dbf.get(), ndxs.get(), upper(stem(dbfPath)));
}

CheckResult checkTag(Tag& tag) {
  Table& t = tag.table();
  TableState& s = *t.s_;
  // The check reads the streams, not the changes held in memory, so these are written first. The
  // streams are fetched only afterwards, because a commit after a pack can replace them.
  if (s.hasChanges() && t.flush() != kOk) {
    CheckResult r;
    r.message = "cannot commit the table's changes: " + s.engine->errorText();
    return r;
  }
  return checkStreams(s.rowSource(), tag.s_->stream, s.alias);
}

}  // namespace xb
