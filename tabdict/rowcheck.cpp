// Each row of the dictionary against what tabcatlg's commands write (TA
// the sqltable and sqlcolmn rows, IA the sqlindex rows), and the rows
// against each other: one registration a table, one column row a
// position, one index row a name, every column and index row with its
// table, COLCOUNT column rows a registration.
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dictionary/dictionary.h"
#include "support/support.h"
#include "tabdict/dict.h"

namespace tabdict {

namespace {

using dict::kAscending;
using dict::kCreator;
using dict::kNotUnique;
using dict::kNullsOk;
constexpr const char* kDropHint = " (tabdict repair --drop-orphans removes such rows)";

// The high four bits pick the first digit and the low four the second, so the byte 31 gives 0x1F.
// The unsigned parameter keeps both indexes within 0 to 15.
std::string hexByte(unsigned char b) {
  static const char kHex[] = "0123456789ABCDEF";
  return std::string("0x") + kHex[b >> 4] + kHex[b & 0xF];
}

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// The problems of one row, each "FILE: SUBJECT: what is wrong".  A text
// field holding a NUL byte is told about once; its value is not looked at
// further.
class RowCheck {
 public:
  template <typename Row>
  RowCheck(const Row& r, const char* table, Problems& problems)
      : problems_(problems), file_(dictionaryFile(table, "DBF")), subject_(subjectOf(r)) {
    // readTable leaves out the rows that deleted() claims, so a flag other than a blank belongs to
    // neither state.
    const unsigned char flag = static_cast<unsigned char>(r.flag);
    if (flag != ' ') fail("deletion flag " + hexByte(flag) + " is neither blank nor *");
    // Only fields marked as text are searched. The number fields go to number(), where a NUL fails
    // the digits test, and NULLSOK is compared whole.
    for (const RowField<Row>& f : rowFields<Row>())
      if (f.text && (r.*f.value).find('\0') != std::string::npos) {
        fail(std::string(f.name) + " holds a NUL byte");
        withNul_.insert(f.name);
      }
  }
  void fail(const std::string& what) { problems_.add(file_, subject_ + ": " + what); }
  // The field has to be spelt as in rowFields, because withNul_ holds those names; another
  // spelling would count as usable.
  bool usable(const char* field) const { return !withNul_.count(field); }
  // The value the command always writes.
  void exactly(const char* field, const std::string& value, const char* expected) {
    if (usable(field) && value != expected) fail(std::string(field) + " is " + shown(value) + ", not " + expected);
  }
  void number(const char* field, const std::string& value) {
    long n = 0;
    if (!storedNumber(value, &n)) fail(std::string(field) + " " + shown(value) + " is not a number");
  }
  void notBlank(const char* field, const std::string& value) {
    if (usable(field) && value.find_first_not_of(' ') == std::string::npos) fail(std::string(field) + " is blank");
  }
  // A name the command upper-cases and refuses with control bytes.
  void name(const char* field, const std::string& value, const char* command) {
    if (!usable(field)) return;
    if (value.find_first_not_of(' ') == std::string::npos) {
      fail(std::string(field) + " is blank");
      return;
    }
    for (char c : value)
      if (isControl(static_cast<unsigned char>(c))) {
        fail(std::string(field) + " holds the control byte " + hexByte(static_cast<unsigned char>(c)));
        return;
      }
    // txStrupr works in place, so it gets a copy with its own terminator. strcmp sees the whole
    // value because a NUL has been ruled out above; "Parts" against "PARTS" differs and is
    // reported.
    std::vector<char> upper(value.begin(), value.end());
    upper.push_back('\0');
    txStrupr(upper.data());
    if (std::strcmp(upper.data(), value.c_str()) != 0)
      fail(std::string(field) + " " + shown(value) + " is not in upper case, as " + command + " writes it");
  }

 private:
  Problems& problems_;
  std::string file_, subject_;
  std::set<std::string> withNul_;
};

// The first row of each key; a later one is told about as a second.
template <typename Row>
class FirstOf {
 public:
  // A null result means that r is the first row of its key. emplace leaves an existing entry
  // alone, so a third row is reported against the first, not the second. The map keeps addresses,
  // so the rows must stay where they are while it is used.
  const Row* seen(const std::string& key, const Row& r) {
    const auto [it, added] = first_.emplace(key, &r);
    return added ? nullptr : it->second;
  }

 private:
  std::map<std::string, const Row*> first_;
};

std::string rowNumber(uint32_t row) { return "row " + std::to_string(row); }

void checkTableRows(const Rows& rows, Problems& problems) {
  FirstOf<TableRow> registrations;
  for (const TableRow& t : rows.tables.rows) {
    RowCheck c(t, "sqltable", problems);
    c.name("TABLE", t.table, "TA");
    c.notBlank("FILENAME", t.fileName);
    if (c.usable("MDXFILE") && !t.mdxFile.empty()) c.fail("MDXFILE is " + shown(t.mdxFile) + ", not blank");
    c.exactly("CREATOR", t.creator, kCreator);
    c.number("COLCOUNT", t.colCount);
    if (const TableRow* first = registrations.seen(t.table, t))
      c.fail("a second registration of table " + shown(t.table) + ", after " + rowNumber(first->row));
  }
}

// COLCOUNT against the column rows of the table (of all its registrations).
void checkColumnCounts(const Rows& rows, Problems& problems) {
  // Without the column rows every held count would be 0, and each registration with a COLCOUNT
  // above 0 would be reported wrongly.
  if (!rows.columns.read) return;
  const std::map<std::string, size_t> registrations = registrationCounts(rows);
  std::map<std::string, size_t> columns;
  for (const ColumnRow& c : rows.columns.rows) ++columns[c.table];
  const std::string file = dictionaryFile("sqltable", "DBF");
  for (const TableRow& t : rows.tables.rows) {
    long colCount = 0;
    if (!storedNumber(t.colCount, &colCount)) continue;  // told about
    const size_t times = registrations.at(t.table);
    const size_t held = columns.count(t.table) ? columns.at(t.table) : 0;
    // Column rows name their table, not one of its registrations, so they are counted together.
    // With COLCOUNT 3 and two registrations 6 rows are expected; 5 rows give a message.
    if (held == static_cast<size_t>(colCount) * times) continue;
    problems.add(file, subjectOf(t) + ": COLCOUNT " + t.colCount +
                           (times > 1 ? " in each of " + std::to_string(times) + " registrations" : std::string()) +
                           ", but " + dictionaryFile("sqlcolmn", "DBF") + " holds " + std::to_string(held) +
                           (held == 1 ? " column" : " columns") + " of it");
  }
}

void checkColumnRows(const Rows& rows, Problems& problems) {
  const std::map<std::string, size_t> registrations = registrationCounts(rows);
  const std::vector<const ColumnRow*> orphanRows = orphanColumns(rows);
  // Orphans are looked up by address, so the loop below has to go by reference over
  // rows.columns.rows itself; the address of a copy would not be found.
  const std::set<const ColumnRow*> orphans(orphanRows.begin(), orphanRows.end());
  FirstOf<ColumnRow> positions;
  for (const ColumnRow& col : rows.columns.rows) {
    RowCheck c(col, "sqlcolmn", problems);
    c.exactly("CREATOR", col.creator, kCreator);
    // A blank TYPE arrives as an empty string and fails on its size. Bytes above 0x7F fail whether
    // char is signed or not: as negatives they are below a blank, otherwise above '~'.
    if (c.usable("TYPE") && (col.type.size() != 1 || col.type[0] <= ' ' || col.type[0] > '~'))
      c.fail("TYPE " + shown(col.type) + " is not one type letter");
    c.number("WIDTH", col.width);
    c.number("DECIMALS", col.decimals);
    c.number("POSITION", col.position);
    c.exactly("NULLSOK", col.nullsOk, kNullsOk);
    if (orphans.count(&col)) {
      c.fail("table " + shown(col.table) + " has no row in " + dictionaryFile("sqltable", "DBF") + kDropHint);
      continue;
    }
    // A table registered twice has its columns twice: its sqltable rows
    // are told about.
    const auto times = registrations.find(col.table);
    // When sqltable could not be read there are no counts, and repeated positions are still looked
    // for.
    if (times != registrations.end() && times->second > 1) continue;
    // The NUL between the parts keeps table A with position 12 apart from table A1 with position
    // 2, which would both read A12. Positions are compared as text, so 1 and 01 are different
    // keys.
    if (const ColumnRow* first = positions.seen(col.table + '\0' + col.position, col))
      c.fail("a second row of POSITION " + shown(col.position) + " of table " + shown(col.table) + ", after " +
             rowNumber(first->row));
  }
}

void checkIndexRows(const Rows& rows, Problems& problems) {
  const std::vector<const IndexRow*> orphanRows = orphanIndexes(rows);
  const std::set<const IndexRow*> orphans(orphanRows.begin(), orphanRows.end());
  FirstOf<IndexRow> names;
  for (const IndexRow& index : rows.indexes.rows) {
    RowCheck c(index, "sqlindex", problems);
    c.exactly("OWNER", index.owner, kCreator);
    c.name("NAME", index.name, "IA");
    c.notBlank("FILENAME", index.fileName);
    c.exactly("TABLEOWNER", index.tableOwner, kCreator);
    c.exactly("ASC", index.asc, kAscending);
    c.exactly("UNIQUE", index.unique, kNotUnique);
    c.notBlank("EXPR", index.expr);
    // No continue follows, unlike for columns: an orphaned index row still takes part in the
    // search for repeated names.
    if (orphans.count(&index))
      c.fail("table " + shown(index.table) + " has no row in " + dictionaryFile("sqltable", "DBF") +
             ", as TD leaves the index rows of a table it removes" + kDropHint);
    if (const IndexRow* first = names.seen(index.table + '\0' + index.name, index))
      c.fail("a second row of index " + shown(index.name) + " of table " + shown(index.table) + ", after " +
             rowNumber(first->row));
  }
}

}  // namespace

// The order of the calls decides the order of the messages; no check uses another's result. A
// table that could not be read has no rows here, so the loop over it reports nothing.
void checkRows(const Rows& rows, Problems& problems) {
  checkTableRows(rows, problems);
  checkColumnCounts(rows, problems);
  checkColumnRows(rows, problems);
  checkIndexRows(rows, problems);
}

}  // namespace tabdict
