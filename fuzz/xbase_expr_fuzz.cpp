// Fuzzes Expr::compile and the evaluation of whatever compiles.
// Input: the expression text, a NUL, then record bytes (repeated to the record length).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "xbase/expr.h"

namespace {

std::vector<xb::ExprField> makeFields() {
  std::vector<xb::ExprField> f = {{"NAME", 'C', 10, 0, 0}, {"QTY", 'N', 6, 2, 0},   {"FLT", 'F', 8, 3, 0},
                                  {"OK", 'L', 1, 0, 0},    {"BORN", 'D', 8, 0, 0},  {"NOTES", 'M', 10, 0, 0},
                                  {"COUNT", 'N', 4, 0, 0}, {"LONG", 'C', 300, 0, 0}};
  int off = 1;
  for (auto& x : f) {
    x.offset = off;
    off += x.width;
  }
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<xb::ExprField> fields = makeFields();
  static const size_t recLen = static_cast<size_t>(fields.back().offset + fields.back().width);
  const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  size_t textLen = nul ? static_cast<size_t>(nul - data) : size;
  std::string_view text(reinterpret_cast<const char*>(data), textLen);
  auto e = xb::Expr::compile(text, fields, "T", nullptr);
  if (!e) return 0;
  // The record: the bytes after the NUL, repeated to the record length.
  std::vector<uint8_t> rec(recLen, ' ');
  if (nul && nul + 1 < data + size) {
    size_t n = static_cast<size_t>(data + size - (nul + 1));
    for (size_t i = 0; i < recLen; ++i) rec[i] = nul[1 + i % n];
  }
  std::vector<uint8_t> out(static_cast<size_t>(e->keyLength()) + 1, 0xA5);
  e->key(rec.data(), 42, out.data());
  if (out.back() != 0xA5) __builtin_trap();  // wrote past keyLength
  e->isTrue(rec.data(), 42);
  (void)e->type();
  (void)e->indexable();
  return 0;
}
