// The index checker: a whole NDX file against its data file.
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

// Owns one stream for a scope, so each early return below closes what was opened. It must not be
// copied, since both copies would close the same stream.
struct Closer {
  plat::Stream* s = nullptr;
  ~Closer() {
    if (s) plat::close(s);
  }
};

// Takes the result by value, so what was gathered before the failure (expression, depth, pages,
// keys) still reaches the caller.
CheckResult bad(CheckResult r, const std::string& text) {
  r.ok = false;
  r.message = text;
  return r;
}

}  // namespace

CheckResult checkIndexFile(const char* dbfPath, const char* ndxPath) {
  CheckResult r;
  if (!dbfPath || !ndxPath) return bad(r, "no file name");
  plat::OpenOptions regular;
  regular.regularOnly = true;
  Closer dbf{plat::open(dbfPath, "rb", regular)};
  if (!dbf.s) return bad(r, std::string("cannot open ") + dbfPath);
  Closer ndxs{plat::open(ndxPath, "rb", regular)};
  if (!ndxs.s) return bad(r, std::string("cannot open ") + ndxPath);

  int64_t size = plat::length(dbf.s);
  // The header length is a 16-bit field, so 65536 bytes cover the longest header. A negative
  // length gives an empty buffer and is refused next.
  std::vector<uint8_t> hb(static_cast<size_t>(std::max<int64_t>(0, std::min<int64_t>(size, 65536))));
  if (size < 0 || !readAt(dbf.s, 0, hb.data(), hb.size())) return bad(r, "cannot read the data file");
  DbfHeader h;
  std::string why;
  if (parseDbfHeader(hb.data(), hb.size(), size, h, &why) != kOk) return bad(r, "data file: " + why);

  Ndx ndx;
  if (ndx.load(ndxs.s, h.recordCount, &why) != kOk) return bad(r, "index structure: " + why);
  r.expression = ndx.h.expression;
  if (!ndx.separatorsExact(&why)) return bad(r, "index structure: " + why);
  r.depth = ndx.depth();
  // Page 0 is the index header, so counting starts at 1.
  for (uint32_t p = 1; p < ndx.pageCount(); ++p) r.pages += ndx.hasPage(p) ? 1 : 0;

  std::vector<ExprField> fields;
  for (const DbfField& f : h.fields) fields.push_back({f.name, f.type, f.width, f.decimals, f.offset});
  std::string err;
  std::unique_ptr<Expr> e = Expr::compile(ndx.h.expression, fields, upper(stem(dbfPath)), &err);
  if (!e) return bad(r, "key expression unusable: " + err);
  // Stored and computed keys are compared as keyLength bytes of one type, and the key buffer below
  // has that size, so a mismatch must stop here.
  if (!e->indexable() || e->ndxKeyType() != ndx.h.keyType || e->keyLength() != ndx.h.keyLength)
    return bad(r, "key type or length differs from the expression");

  // Walk every entry in order.
  const size_t kl = static_cast<size_t>(ndx.h.keyLength);
  std::vector<uint8_t> stored(static_cast<size_t>(h.recordCount) * kl);
  // One flag per row, indexed by the 1-based row number; element 0 stays unused.
  std::vector<uint8_t> present(h.recordCount + 1, 0);
  Cursor c;
  std::vector<uint8_t> prevKey;
  uint32_t prevRec = 0;
  for (bool more = ndx.first(c); more; more = ndx.next(c)) {
    const uint8_t* k = ndx.keyAt(c);
    uint32_t rec = ndx.recAt(c);
    ++r.keys;
    // Keys may not descend, and within equal keys row numbers must rise: rows 3, 5 under one key
    // pass, rows 5, 3 fail.
    if (!prevKey.empty()) {
      int cmp = ndx.compare(prevKey.data(), k);
      if (cmp > 0 || (cmp == 0 && prevRec >= rec))
        return bad(r, "entry " + std::to_string(r.keys) + " (row " + std::to_string(rec) + ") out of order");
    }
    if (present[rec]) return bad(r, "row " + std::to_string(rec) + " indexed twice");
    present[rec] = 1;
    std::memcpy(&stored[(rec - 1) * kl], k, kl);
    prevKey.assign(k, k + kl);
    prevRec = rec;
  }

  // Every row against its key.
  std::vector<uint8_t> rec(h.recordLength), key(kl);
  std::set<std::string> seen;
  for (uint32_t i = 1; i <= h.recordCount; ++i) {
    // With a 97-byte header and 20-byte records, row 3 starts at 97 + 2 * 20 = 137.
    int64_t at = static_cast<int64_t>(h.headerLength) + static_cast<int64_t>(i - 1) * h.recordLength;
    if (!readAt(dbf.s, at, rec.data(), rec.size())) return bad(r, "cannot read row " + std::to_string(i));
    e->key(rec.data(), i, key.data());
    bool live = rec[0] != '*';
    // In a unique index the first row of a key in file order, deleted or not, is the one that may
    // be indexed; later rows must be absent.
    bool firstOfKey = !ndx.h.unique || seen.insert(std::string(key.begin(), key.end())).second;
    if (ndx.h.unique && !firstOfKey) {
      if (present[i]) return bad(r, "unique index holds a second row of a key: row " + std::to_string(i));
      continue;
    }
    // A deleted row may be absent from the index, a live one may not.
    if (!present[i]) {
      if (live) return bad(r, "row " + std::to_string(i) + " missing");
      continue;
    }
    if (ndx.compare(&stored[(i - 1) * kl], key.data()) != 0)
      return bad(r, "row " + std::to_string(i) + " indexed under a wrong key");
  }
  r.ok = true;
  r.message = "ok";
  return r;
}

// The checker reads the files and not the table's memory, so changes still held there must be
// flushed first.
CheckResult checkTag(Tag& tag) {
  Table& t = tag.table();
  if (t.flush() != kOk) {
    CheckResult r;
    r.message = "cannot flush the table";
    return r;
  }
  return checkIndexFile(t.path().c_str(), tag.path().c_str());
}

}  // namespace xb
