// Positioning, seeking, appending and deleting rows.
#include <charconv>
#include <cmath>
#include <cstring>

#include "xbase/bytes.h"
#include "xbase/expr_impl.h"
#include "xbase/files.h"
#include "xbase/state.h"

namespace xb {

using namespace detail;

namespace {

// A damaged page met on the way: the operation fails, the position is lost.
int indexFault(TableState& s, const TagState& t) {
  s.recno = 0;
  s.newRow = false;
  return s.engine->setError(t.ndx.error(), t.path + ": " + t.ndx.errorText(), t.path);
}

// The seek of tag t for key k over n bytes, reported as Table::seek does.
int seekKey(TableState& s, TagState& t, const uint8_t* k, int n) {
  int order = 0;
  if (!t.ndx.seekFirst(k, n, t.cursor, &order)) {
    if (t.ndx.error()) return indexFault(s, t);
    s.recno = 0;
    s.newRow = false;
    return kSeekEnd;
  }
  int rc = s.setFromCursor(t);
  if (rc < 0) return rc;
  return order == 0 ? kSeekFound : kSeekAfter;
}

}  // namespace

uint32_t Table::recordCount() const { return s_->header.recordCount; }
uint32_t Table::recordNumber() const { return s_->recno; }
bool Table::eof() const { return s_->recno == 0; }

int Table::top() {
  TableState& s = *s_;
  if (s.selected) {
    s.selected->ndx.first(s.selected->cursor);
    if (s.selected->ndx.error()) return indexFault(s, *s.selected);
    return s.setFromCursor(*s.selected);
  }
  if (s.header.recordCount == 0) {
    s.recno = 0;
    return kSeekEnd;
  }
  return s.readRow(1);
}

int Table::bottom() {
  TableState& s = *s_;
  if (s.selected) {
    s.selected->ndx.last(s.selected->cursor);
    if (s.selected->ndx.error()) return indexFault(s, *s.selected);
    return s.setFromCursor(*s.selected);
  }
  if (s.header.recordCount == 0) {
    s.recno = 0;
    return kSeekEnd;
  }
  return s.readRow(s.header.recordCount);
}

int Table::go(uint32_t r) {
  TableState& s = *s_;
  if (r < 1 || r > s.header.recordCount) return s.fail(kErrNoRecord, "no row " + std::to_string(r));
  for (auto& t : s.tags) t->cursor.valid = false;
  return s.readRow(r);
}

int Table::skip(int32_t n) {
  TableState& s = *s_;
  // A row being built is not a position: go back to the stored row.
  if (s.newRow && s.recno != 0) {
    if (const int rc = s.readRow(s.recno)) return rc;
  }
  if (s.recno == 0) {
    if (n >= 0) return kSeekEnd;
    int rc = bottom();
    if (rc != kOk) return rc;
    ++n;
  }
  if (n == 0) return kOk;
  if (!s.selected) {
    int64_t r = static_cast<int64_t>(s.recno) + n;
    if (r > static_cast<int64_t>(s.header.recordCount)) {
      s.recno = 0;
      return kSeekEnd;
    }
    if (r < 1) {
      top();
      return kSeekEnd;
    }
    return s.readRow(static_cast<uint32_t>(r));
  }
  TagState& t = *s.selected;
  bool exact = s.syncCursor(t);
  if (t.ndx.error()) return indexFault(s, t);
  if (n > 0) {
    if (!t.cursor.valid) {
      s.recno = 0;
      return kSeekEnd;
    }
    // Off the index (a unique tag's duplicate), the cursor already stands
    // on the next entry.
    for (int32_t i = exact ? 0 : 1; i < n; ++i)
      if (!t.ndx.next(t.cursor)) break;
    if (t.ndx.error()) return indexFault(s, t);
    return s.setFromCursor(t);
  }
  // Backwards the entry before the current row is one step away, whether
  // the cursor stands on the row or on the entry after it.
  int64_t steps = -static_cast<int64_t>(n);
  if (!t.cursor.valid) {
    if (!t.ndx.last(t.cursor)) {
      if (t.ndx.error()) return indexFault(s, t);
      top();
      return kSeekEnd;
    }
    --steps;
  }
  for (int64_t i = 0; i < steps; ++i) {
    if (!t.ndx.prev(t.cursor)) {
      if (t.ndx.error()) return indexFault(s, t);
      top();
      return kSeekEnd;
    }
  }
  return s.setFromCursor(t);
}

int Table::seek(std::string_view key) {
  TableState& s = *s_;
  if (!s.selected) return s.fail(kErrNoTag, "no tag selected");
  TagState& t = *s.selected;
  if (t.ndx.h.keyType == 1) {
    // Numeric and date tags: the text is a number, or a date as YYYYMMDD.
    std::string k(key);
    while (!k.empty() && k.back() == ' ') k.pop_back();
    size_t b = k.find_first_not_of(' ');
    k = b == std::string::npos ? "" : k.substr(b);
    double v = 0;
    if (t.expr->type() == ValueType::Date) {
      if (k.size() == 8) {
        int y = 0, m = 0, d = 0;
        std::from_chars(k.data(), k.data() + 4, y);
        std::from_chars(k.data() + 4, k.data() + 6, m);
        std::from_chars(k.data() + 6, k.data() + 8, d);
        int a = (14 - m) / 12, yy = y + 4800 - a, mm = m + 12 * a - 3;
        v = d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
      }
    } else {
      v = ex::parseNumber(reinterpret_cast<const uint8_t*>(k.data()), static_cast<int>(k.size()));
    }
    return seek(v);
  }
  int n = static_cast<int>(std::min<size_t>(key.size(), static_cast<size_t>(t.ndx.h.keyLength)));
  uint8_t k[kKeyBytes];
  std::memset(k, ' ', static_cast<size_t>(t.ndx.h.keyLength));
  std::memcpy(k, key.data(), static_cast<size_t>(n));
  return seekKey(s, t, k, n);
}

int Table::seek(double key) {
  TableState& s = *s_;
  if (!s.selected) return s.fail(kErrNoTag, "no tag selected");
  TagState& t = *s.selected;
  if (t.ndx.h.keyType != 1) return s.fail(kErrNoTag, "character tag sought with a number");
  uint8_t k[8];
  putDouble(k, key);
  return seekKey(s, t, k, 8);
}

void Table::blank() {
  s_->unread = 0;
  std::fill(s_->record.begin(), s_->record.end(), ' ');
}

void Table::startNewRow() {
  blank();
  s_->newRow = true;
}

int Table::append() {
  TableState& s = *s_;
  if (int rc = s.checkWritable()) return rc;
  if (s.header.recordCount == UINT32_MAX) return s.fail(kErrValue, "table full");
  // Without a new row, the current row is appended again.
  if (!s.loadRow()) return s.engine->errorCode();
  if (s.record[0] != '*') s.record[0] = ' ';
  uint32_t r = s.header.recordCount + 1;
  // Every page the inserts will change is read first: a damaged index
  // refuses the row before anything changes.
  std::vector<std::vector<uint8_t>> keys(s.tags.size());
  for (size_t i = 0; i < s.tags.size(); ++i) {
    TagState& t = *s.tags[i];
    keys[i].resize(static_cast<size_t>(t.ndx.h.keyLength));
    s.computeKey(t, s.record.data(), r, keys[i].data());
    if (!t.ndx.prepareInsert(keys[i].data())) return indexFault(s, t);
  }
  // An insert fails only on damage, which the reads above have ruled out;
  // should one fail all the same, the tags before it take their entries
  // back and the row is not added.
  for (size_t i = 0; i < s.tags.size(); ++i) {
    if (s.tags[i]->ndx.insert(keys[i].data(), r)) continue;
    for (size_t j = 0; j < i; ++j) s.tags[j]->ndx.remove(keys[j].data(), r);
    s.invalidateCursors();
    return indexFault(s, *s.tags[i]);
  }
  // The row stays in memory until the commit: nothing is written beyond
  // the stored count before.
  s.pending.insert(s.pending.end(), s.record.begin(), s.record.end());
  s.header.recordCount = r;
  s.dirty = true;
  s.invalidateCursors();
  s.recno = r;
  s.newRow = false;
  return kOk;
}

bool Table::deleted() const { return s_->recno != 0 && s_->loadRow() && s_->record[0] == '*'; }

namespace {

int setFlag(TableState& s, uint8_t flag) {
  if (int rc = s.checkWritable()) return rc;
  if (s.recno == 0 || s.newRow) return s.fail(kErrNoRecord, "no current row");
  if (!s.loadRow()) return s.engine->errorCode();
  // Kept until the commit like every other change; the keys do not change.
  if (s.recno > s.fileRows) s.pending[static_cast<size_t>(s.recno - s.fileRows - 1) * s.record.size()] = flag;
  else s.flags[s.recno] = flag;
  s.record[0] = flag;
  s.dirty = true;
  return kOk;
}

}  // namespace

int Table::deleteRow() { return setFlag(*s_, '*'); }
int Table::recall() { return setFlag(*s_, ' '); }

}  // namespace xb
