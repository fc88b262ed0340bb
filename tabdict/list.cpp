// list: the registered tables with their columns and indexes, aligned for
// a terminal, or as CSV records or JSON for scripts.  A dictionary table
// that cannot be read is left out, and said so; the rest is listed.
#include <cstring>
#include <string>
#include <vector>

#include "dictionary/dictionary.h"
#include "support/support.h"
#include "tabdict/dict.h"
#include "tabdict/tabdict.h"
#include "xbase/xbase.h"

namespace tabdict {

namespace {

constexpr const char* kIndent = "  ";
constexpr const char* kGap = "  ";

// Cells aligned in columns: numbers to the right, texts to the left, no
// blank at a line's end.
class Grid {
 public:
  explicit Grid(std::vector<bool> rightAligned) : right_(std::move(rightAligned)), widths_(right_.size(), 0) {}
  void add(std::vector<std::string> cells) {
    for (size_t i = 0; i < cells.size() && i < widths_.size(); ++i) widths_[i] = std::max(widths_[i], cells[i].size());
    rows_.push_back(std::move(cells));
  }
  void print() const {
    for (const auto& cells : rows_) {
      std::string line = kIndent;
      for (size_t i = 0; i < cells.size(); ++i) {
        const std::string pad(widths_[i] - cells[i].size(), ' ');
        if (i > 0) line += kGap;
        line += right_[i] ? pad + cells[i] : cells[i] + pad;
      }
      out(line.substr(0, line.find_last_not_of(' ') + 1));
    }
  }

 private:
  std::vector<bool> right_;
  std::vector<size_t> widths_;
  std::vector<std::vector<std::string>> rows_;
};

class Listing {
 public:
  Listing(const Rows& rows, ListFormat format) : rows_(rows), byTable_(rows), format_(format) {}
  void table(const TableRow& t) {
    if (format_ == ListFormat::Csv) csv(t);
    else if (format_ == ListFormat::Json) json(t);
    else terminal(t);
    ++listed_;
  }
  void end() {
    if (format_ != ListFormat::Json) return;
    if (listed_ == 0) out("[");
    else out(pending_);
    out("]");
  }

 private:
  // Values shown unambiguously: a blank at either end or a control byte
  // puts a value in quotes.
  void terminal(const TableRow& t) {
    if (listed_ > 0) out("");
    out("TABLE " + shown(t.table) + "  FILE " + shown(t.fileName) + "  COLCOUNT " + shown(t.colCount));
    if (rows_.columns.read) {
      Grid columns({true, false, false, true, true});
      columns.add({"POSITION", "COLUMN", "TYPE", "WIDTH", "DECIMALS"});
      for (const ColumnRow* c : byTable_.columnsOf(t.table))
        columns.add({shown(c->position), shown(c->column), shown(c->type), shown(c->width), shown(c->decimals)});
      columns.print();
    }
    const std::vector<const IndexRow*>& indexes = byTable_.indexesOf(t.table);
    if (indexes.empty()) return;
    Grid grid({false, false, false});
    grid.add({"INDEX", "FILE", "EXPRESSION"});
    for (const IndexRow* i : indexes) grid.add({shown(i->name), shown(i->fileName), shown(i->expr)});
    grid.print();
  }

  void csv(const TableRow& t) {
    auto record = [](std::initializer_list<std::string> values) {
      std::string line;
      for (const std::string& v : values) {
        if (!line.empty()) line += ',';
        line += csvValue(v);
      }
      out(line);
    };
    record({"table", t.table, t.fileName, t.colCount});
    for (const ColumnRow* c : byTable_.columnsOf(t.table))
      record({"column", t.table, c->column, c->type, c->width, c->decimals, c->position});
    for (const IndexRow* i : byTable_.indexesOf(t.table)) record({"index", t.table, i->name, i->fileName, i->expr});
  }

  // Every field of a row, by its name, with the row's number.
  template <typename Row>
  static std::string object(const Row& r, const std::string& tail = std::string()) {
    std::string o = "{\"row\":" + std::to_string(r.row);
    for (const RowField<Row>& f : rowFields<Row>()) {
      o += ',';
      o += jsonString(f.name);
      o += ':';
      o += jsonString(r.*f.value);
    }
    return o + tail + "}";
  }
  template <typename Row>
  static std::string array(bool read, const std::vector<const Row*>& rows) {
    if (!read) return "null";  // the table could not be read
    std::string a = "[";
    for (const Row* r : rows) {
      if (a.size() > 1) a += ',';
      a += object(*r);
    }
    return a + "]";
  }
  // One table a line; each but the last ends with a comma, so a line waits
  // for the next.
  void json(const TableRow& t) {
    const std::string columns = array(rows_.columns.read, byTable_.columnsOf(t.table));
    const std::string indexes = array(rows_.indexes.read, byTable_.indexesOf(t.table));
    out(listed_ == 0 ? "[" : pending_ + ",");
    pending_ = object(t, ",\"columns\":" + columns + ",\"indexes\":" + indexes);
  }

  const Rows& rows_;
  const RowsByTable byTable_;
  const ListFormat format_;
  size_t listed_ = 0;
  std::string pending_;  // JSON: the last table's object
};

// The reason line for each table that could not be read, and what the
// listing leaves out for it; true when none is missing.
bool toldUnread(const Rows& rows) {
  if (!rows.tables.read) {
    reason(dictionaryFile("sqltable", "DBF"), rows.tables.why + "; there is nothing to list");
    return false;
  }
  bool whole = true;
  if (!rows.columns.read) {
    reason(dictionaryFile("sqlcolmn", "DBF"), rows.columns.why + "; the listing leaves out the columns");
    whole = false;
  }
  if (!rows.indexes.read) {
    reason(dictionaryFile("sqlindex", "DBF"), rows.indexes.why + "; the listing leaves out the indexes");
    whole = false;
  }
  return whole;
}

}  // namespace

int listCommand(ListFormat format, const char* tableArg) {
  OpenDictionary d;
  openDictionary(d, xb::Access::ReadOnly);
  Rows rows;
  if (!d.none) readRows(d, rows);
  dict::engine().closeAll();
  if (d.none) return kExitUsage;
  const bool whole = toldUnread(rows);
  std::string wanted;
  if (tableArg) {
    std::vector<char> name(tableArg, tableArg + std::strlen(tableArg) + 1);
    txStrupr(name.data());
    wanted = withoutTrailingBlanks(name.data());
  }
  Listing listing(rows, format);
  bool any = false;
  for (const TableRow& t : rows.tables.rows) {
    if (tableArg && t.table != wanted) continue;
    any = true;
    listing.table(t);
  }
  listing.end();
  if (tableArg && !any && rows.tables.read) {
    reason(dictionaryFile("sqltable", "DBF"), "no table " + shown(wanted) + " is registered");
    return kExitProblems;
  }
  return whole ? kExitSound : kExitProblems;
}

}  // namespace tabdict
