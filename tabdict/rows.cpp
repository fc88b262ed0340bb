// The dictionary's rows read into memory, as stored, and what relates them:
// the tables they belong to, the rows whose table is gone.
#include <algorithm>
#include <cstdlib>
#include <map>

#include "tabdict/dict.h"
#include "xbase/xbase.h"

namespace tabdict {

namespace {

// The value of field `name` of the current row; "" when the table lacks
// the field (check tells about the table's structure).
std::string value(xb::Table& t, const char* name) {
  const xb::Field* f = t.findField(name);
  return f ? storedValue(*f) : std::string();
}

// Calls take(table, row number) for every live row; false at a row that
// cannot be read.
template <typename Take>
bool eachLiveRow(xb::Table& t, Take take, std::string* why) {
  // Record numbers start at 1, and go() answers 0 when the row was read. Deleted rows are passed
  // over but keep their numbers: with row 2 deleted, take gets 1 and 3.
  for (uint32_t r = 1; r <= t.recordCount(); ++r) {
    if (t.go(r) != 0) {
      *why = "cannot read row " + std::to_string(r) + ": " + t.engine().errorText();
      return false;
    }
    if (!t.deleted()) take(t, r);
  }
  return true;
}

// Every field of the current row, as its definition names them.
template <typename Row>
Row currentRow(xb::Table& t, uint32_t r) {
  Row row;
  row.row = r;
  row.flag = static_cast<char>(t.record()[0]);
  for (const RowField<Row>& f : rowFields<Row>()) row.*f.value = value(t, f.name);
  return row;
}

template <typename Row>
void readTable(xb::Table* t, const std::string& failed, TableRows<Row>& out) {
  // Whatever out held before goes first, so a second read does not add to the first.
  out = TableRows<Row>();
  if (!t) {
    out.why = failed;
    return;
  }
  out.read = eachLiveRow(
      *t, [&](xb::Table& table, uint32_t r) { out.rows.push_back(currentRow<Row>(table, r)); }, &out.why);
  // Rows read before a failure are dropped, so code that does not look at read finds an empty
  // table rather than a part of one.
  if (!out.read) out.rows.clear();
}

}  // namespace

// Number fields lose the blanks in front, other types those behind: "   12" becomes "12", and
// "PARTS   " becomes "PARTS". Blanks behind the digits of a number are kept, so storedNumber
// refuses such a value.
std::string storedValue(const xb::Field& field) {
  const std::string text = field.text();
  if (field.type() != 'N') return withoutTrailingBlanks(text);
  const size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : text.substr(first);
}

std::string withoutTrailingBlanks(const std::string& value) {
  const size_t last = value.find_last_not_of(' ');
  return last == std::string::npos ? std::string() : value.substr(0, last + 1);
}

// A plain value comes back bare; the rest are quoted so that blanks at the ends, control bytes and
// an empty value can be seen. A tab between A and B gives "A\x09B". The empty test comes first
// because front() and back() need a character.
std::string shown(const std::string& value) {
  const bool plain = !value.empty() && value.front() != ' ' && value.back() != ' ' &&
                     std::none_of(value.begin(), value.end(), [](char c) {
                       // As a signed char a byte above 0x7F would be negative and would count as a
                       // control byte.
                       const unsigned char u = static_cast<unsigned char>(c);
                       return u < 0x20 || u == 0x7F || c == '"' || c == '\\';
                     });
  if (plain) return value;
  static const char kHex[] = "0123456789ABCDEF";
  std::string q = "\"";
  for (char c : value) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      q += '\\';
      q += c;
    } else if (u < 0x20 || u == 0x7F) {
      q += "\\x";
      q += kHex[u >> 4];
      q += kHex[u & 0xF];
    } else {
      q += c;
    }
  }
  return q + "\"";
}

// A sign, a point or a blank is refused, and *number is then left as it was. Nine digits, at most
// 999999999, fit even a 32-bit long, so strtol cannot overflow.
bool storedNumber(const std::string& value, long* number) {
  if (value.empty() || value.size() > 9 ||
      !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  *number = std::strtol(value.c_str(), nullptr, 10);
  return true;
}

// The names serve twice: findField looks them up in the table, and RowCheck is asked by them, so a
// change here must be made in checkTableRows too. The last value marks the text fields, which
// RowCheck searches for NUL bytes.
template <>
const std::vector<RowField<TableRow>>& rowFields<TableRow>() {
  static const std::vector<RowField<TableRow>> kFields = {{"TABLE", &TableRow::table, true},
                                                          {"FILENAME", &TableRow::fileName, true},
                                                          {"MDXFILE", &TableRow::mdxFile, true},
                                                          {"CREATOR", &TableRow::creator, true},
                                                          {"COLCOUNT", &TableRow::colCount, false}};
  return kFields;
}

template <>
const std::vector<RowField<ColumnRow>>& rowFields<ColumnRow>() {
  static const std::vector<RowField<ColumnRow>> kFields = {
      {"TABLE", &ColumnRow::table, true},        {"COLUMN", &ColumnRow::column, true},
      {"CREATOR", &ColumnRow::creator, true},    {"TYPE", &ColumnRow::type, true},
      {"WIDTH", &ColumnRow::width, false},       {"DECIMALS", &ColumnRow::decimals, false},
      {"POSITION", &ColumnRow::position, false}, {"NULLSOK", &ColumnRow::nullsOk, false}};
  return kFields;
}

template <>
const std::vector<RowField<IndexRow>>& rowFields<IndexRow>() {
  static const std::vector<RowField<IndexRow>> kFields = {
      {"OWNER", &IndexRow::owner, true},       {"NAME", &IndexRow::name, true},
      {"FILENAME", &IndexRow::fileName, true}, {"TABLEOWNER", &IndexRow::tableOwner, true},
      {"TABLE", &IndexRow::table, true},       {"ASC", &IndexRow::asc, true},
      {"UNIQUE", &IndexRow::unique, true},     {"EXPR", &IndexRow::expr, true}};
  return kFields;
}

// The index into failed has to go with its table, or the reason kept would be another table's. One
// table failing does not stop the reading of the others.
void readRows(const OpenDictionary& d, Rows& rows) {
  readTable(d.sqltable, d.failed[0], rows.tables);
  readTable(d.sqlcolmn, d.failed[1], rows.columns);
  readTable(d.sqlindex, d.failed[2], rows.indexes);
}

// A table without a registration has no entry at all, so at() is fit only for names taken from
// rows.tables; other names need count or find.
std::map<std::string, size_t> registrationCounts(const Rows& rows) {
  std::map<std::string, size_t> counts;
  for (const TableRow& t : rows.tables.rows) ++counts[t.table];
  return counts;
}

namespace {

template <typename Row>
std::vector<const Row*> orphansOf(const Rows& rows, const TableRows<Row>& table) {
  std::vector<const Row*> found;
  // With sqltable unread no name is registered, and every row would pass for an orphan; none is
  // reported instead.
  if (!rows.tables.read) return found;
  const std::map<std::string, size_t> registered = registrationCounts(rows);
  for (const Row& r : table.rows)
    if (!registered.count(r.table)) found.push_back(&r);
  return found;
}

}  // namespace

std::vector<const ColumnRow*> orphanColumns(const Rows& rows) { return orphansOf(rows, rows.columns); }
std::vector<const IndexRow*> orphanIndexes(const Rows& rows) { return orphansOf(rows, rows.indexes); }

// Only pointers into rows are kept, so rows must outlive this object and its vectors must not
// change.
RowsByTable::RowsByTable(const Rows& rows) {
  for (const ColumnRow& c : rows.columns.rows) columns_[c.table].push_back(&c);
  for (const IndexRow& i : rows.indexes.rows) indexes_[i.table].push_back(&i);
  // A position that is not a number sorts last.
  auto position = [](const ColumnRow* c) {
    long p = 0;
    // INT32_MAX lies above 999999999, the largest number storedNumber gives.
    return storedNumber(c->position, &p) ? p : static_cast<long>(INT32_MAX);
  };
  // Positions are compared as numbers, so 2 comes before 10, which as text it would not. Equal
  // positions keep their order in the file.
  for (auto& [table, columns] : columns_)
    std::stable_sort(columns.begin(), columns.end(),
                     [&](const ColumnRow* a, const ColumnRow* b) { return position(a) < position(b); });
}

namespace {

template <typename Row>
const std::vector<const Row*>& rowsOf(const std::map<std::string, std::vector<const Row*>>& byTable,
                                      const std::string& table) {
  // The result is a reference, so an unknown table needs an empty vector that lasts beyond the
  // call.
  static const std::vector<const Row*> kNone;
  const auto it = byTable.find(table);
  return it == byTable.end() ? kNone : it->second;
}

}  // namespace

const std::vector<const ColumnRow*>& RowsByTable::columnsOf(const std::string& table) const {
  return rowsOf(columns_, table);
}

const std::vector<const IndexRow*>& RowsByTable::indexesOf(const std::string& table) const {
  return rowsOf(indexes_, table);
}

std::string subjectOf(const TableRow& r) { return "row " + std::to_string(r.row) + " (table " + shown(r.table) + ")"; }

std::string subjectOf(const ColumnRow& r) {
  return "row " + std::to_string(r.row) + " (column " + shown(r.column) + " of table " + shown(r.table) + ")";
}

std::string subjectOf(const IndexRow& r) {
  return "row " + std::to_string(r.row) + " (index " + shown(r.name) + " of table " + shown(r.table) + ")";
}

}  // namespace tabdict
