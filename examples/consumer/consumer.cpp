// A program of its own built on the installed libraries of tabcatlg: it
// lists the resource types of a resource file and the fields and rows of a
// dBASE table, read through the xBase engine.
//   consumer FILE.rsc TABLE.dbf
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "rsc/rsc.h"
#include "xbase/xbase.h"

namespace {

constexpr int kExitUsage = 2;

// "str#" from 0x73747223: the first character is the most significant byte.
std::string typeName(uint32_t type) {
  std::string name;
  for (int shift = 24; shift >= 0; shift -= 8) name += static_cast<char>((type >> shift) & 0xFF);
  return name;
}

// One line per resource type of the file, with the number of its resources.
bool listTypes(const char* path) {
  rm::rfHandle h = 0;
  const int32_t status = rm::openFile(&h, path, 0);
  if (status != rm::RM_OK) {
    std::fprintf(stderr, "consumer: %s: no resource file that opens (status %d)\n", path, status);
    return false;
  }
  rm::Owner* owner = rm::getCurrentOwner();
  int32_t count = 0;
  rm::handleInfo(&count, sizeof count, h, rm::FQ_LIVE_TYPES, owner);
  std::vector<uint32_t> types(count > 0 ? static_cast<size_t>(count) : 0);
  if (!types.empty())
    rm::handleInfo(types.data(), static_cast<uint32_t>(types.size() * sizeof(uint32_t)), h, rm::FQ_ALL_TYPES, owner);
  std::printf("%s: %d resource types\n", path, count);
  for (uint32_t type : types) {
    int32_t resources = 0;
    rm::resourceQuery(&resources, h, type, rm::RQ_COUNT, nullptr);
    std::printf("  %s  %d resources\n", typeName(type).c_str(), resources);
  }
  rm::closeFile(h);
  return true;
}

std::string trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The table's fields, then its rows in record order, values as stored
// without their padding blanks.
bool listTable(const char* path) {
  xb::CODE4 engine;
  engine.auto_open = false;  // the rows alone: no index files needed
  xb::Table* table = engine.openTable(path, xb::Access::ReadOnly);
  if (!table) {
    const xb::CODE4::OpenFailure& why = engine.openFailure();
    std::fprintf(stderr, "consumer: %s: %s\n", why.file.c_str(), why.reason.c_str());
    return false;
  }
  std::printf("%s: %u rows, %d fields\n", path, table->recordCount(), table->fieldCount());
  for (int i = 1; i <= table->fieldCount(); ++i) {
    const xb::Field* f = table->field(i);
    std::printf("  %-10s %c %3d %d\n", f->name().c_str(), f->type(), f->width(), f->decimals());
  }
  for (table->top(); !table->eof(); table->skip()) {
    std::string line = table->deleted() ? "  * " : "    ";
    for (int i = 1; i <= table->fieldCount(); ++i) line += (i > 1 ? " | " : "") + trimmed(table->field(i)->text());
    std::printf("%s\n", line.c_str());
  }
  return engine.closeAll() == xb::kOk;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: consumer FILE.rsc TABLE.dbf\n");
    return kExitUsage;
  }
  const bool types = listTypes(argv[1]);
  const bool rows = listTable(argv[2]);
  return types && rows ? 0 : 1;
}
