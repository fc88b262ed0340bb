// list: the registered tables with their columns and indexes, aligned for
// a terminal or as CSV records for scripts.
#include <cstring>
#include <string>
#include <vector>

#include "support/support.h"
#include "tabdict/dict.h"
#include "tabdict/tabdict.h"
#include "tool/tool.h"
#include "xbase/xbase.h"

namespace tabdict {

namespace {

constexpr const char* kIndent = "  ";
constexpr const char* kGap = "  ";

// Cells aligned in columns: numbers to the right, texts to the left, no
// blank at a line's end.
class Grid {
 public:
  // right_ is declared before widths_ and so is set first; widths_ takes its size from right_,
  // because the parameter has been moved from by then.
  explicit Grid(std::vector<bool> rightAligned) : right_(std::move(rightAligned)), widths_(right_.size(), 0) {}
  void add(std::vector<std::string> cells) {
    // Widths count bytes, and a heading is measured like any other row. print reads widths_ and
    // right_ at each cell's index, so a row must not have more cells than the grid has columns.
    for (size_t i = 0; i < cells.size() && i < widths_.size(); ++i) widths_[i] = std::max(widths_[i], cells[i].size());
    rows_.push_back(std::move(cells));
  }
  void print() const {
    for (const auto& cells : rows_) {
      std::string line = kIndent;
      for (size_t i = 0; i < cells.size(); ++i) {
        // Cannot go below zero, as widths_ holds the longest cell of the column. Under the heading
        // POSITION, 8 long, a "3" gets 7 blanks, in front because that column is right-aligned.
        const std::string pad(widths_[i] - cells[i].size(), ' ');
        if (i > 0) line += kGap;
        line += right_[i] ? pad + cells[i] : cells[i] + pad;
      }
      out(trimmed(line).empty() ? std::string() : line.substr(0, line.find_last_not_of(' ') + 1));
    }
  }

 private:
  std::vector<bool> right_;
  std::vector<size_t> widths_;
  std::vector<std::vector<std::string>> rows_;
};

void printTable(const Rows& rows, const TableRow& t) {
  out("TABLE " + t.table + "  FILE " + t.fileName + "  COLCOUNT " + t.colCount);
  Grid columns({true, false, false, true, true});
  columns.add({"POSITION", "COLUMN", "TYPE", "WIDTH", "DECIMALS"});
  for (const ColumnRow* c : columnsOf(rows, t.table))
    columns.add({c->position, c->column, c->type, c->width, c->decimals});
  columns.print();
  const std::vector<const IndexRow*> indexes = indexesOf(rows, t.table);
  if (indexes.empty()) return;
  Grid grid({false, false, false});
  grid.add({"INDEX", "FILE", "EXPRESSION"});
  for (const IndexRow* i : indexes) grid.add({i->name, i->fileName, i->expr});
  grid.print();
}

void printCsv(const Rows& rows, const TableRow& t) {
  // A comma is added once the line holds something, so the first value must not be empty; the
  // record kinds "table", "column" and "index" see to that.
  auto record = [](std::initializer_list<std::string> values) {
    std::string line;
    for (const std::string& v : values) {
      if (!line.empty()) line += ',';
      line += csvValue(v);
    }
    out(line);
  };
  record({"table", t.table, t.fileName, t.colCount});
  for (const ColumnRow* c : columnsOf(rows, t.table))
    record({"column", t.table, c->column, c->type, c->width, c->decimals, c->position});
  for (const IndexRow* i : indexesOf(rows, t.table)) record({"index", t.table, i->name, i->fileName, i->expr});
}

}  // namespace

std::string csvValue(std::string_view value) {
  // An empty value needs no quotes and stays empty, while a"b becomes "a""b".
  if (value.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(value);
  std::string quoted = "\"";
  for (char c : value) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

int listCommand(bool csv, const char* tableArg) {
  OpenDictionary d;
  std::string file, why;
  Rows rows;
  const bool opened = openDictionary(d, &file, &why);
  const bool read = opened && readRows(d, rows, &file, &why);
  // Runs on success and failure alike, so tables opened before a failure are closed too. The rows
  // and the reason are held in strings of their own, so nothing below needs an open table.
  tabcat::state().engine->closeAll();
  if (!read) {
    tabcat::reasonLine(file, why);
    return kExitUsage;
  }
  std::string wanted;
  if (tableArg) {
    // txStrupr changes its argument in place, so it gets a copy of the argument with the
    // terminating zero, hence the + 1.
    std::vector<char> name(tableArg, tableArg + std::strlen(tableArg) + 1);
    txStrupr(name.data());
    wanted = trimmed(name.data());
  }
  bool any = false;
  for (const TableRow& t : rows.tables) {
    // The loop does not stop at a match: a name registered twice is listed twice.
    if (tableArg && t.table != wanted) continue;
    if (!csv && any) out("");
    any = true;
    if (csv) printCsv(rows, t);
    else printTable(rows, t);
  }
  // With no TABLE given, an empty sqltable prints nothing and still counts as success.
  if (tableArg && !any) {
    tabcat::reasonLine(dictionaryFile("sqltable", "DBF"), "no table " + wanted + " is registered");
    return kExitProblems;
  }
  return kExitSound;
}

}  // namespace tabdict
