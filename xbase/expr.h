// xbase/expr.h
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>
namespace xb {
struct ExprField {
  std::string name;
  char type;
  int width;
  int decimals;
  int offset;
};  // offset: byte offset of the field in the record buffer; record[0] is the deletion flag ('*' deleted, ' ' live),
    // first field at offset 1
enum class ValueType { Char, Numeric, Date, Logical };
class Expr {
 public:
  virtual ~Expr() = default;
  // Parses `text` against the table's fields (`alias` = the table's alias, e.g. "SQLCOLMN", for ALIAS->FIELD prefixes).
  // Null with *error set (if error non-null) on any syntax error, unknown field/function, wrong argument types, or text
  // longer than 220 characters.
  static std::unique_ptr<Expr> compile(std::string_view text, const std::vector<ExprField>& fields,
                                       std::string_view alias, std::string* error);
  virtual ValueType type() const = 0;  // result type, determined on the blank record
  virtual int keyLength()
      const = 0;  // Char: width on the blank record (1..100 else not indexable); Numeric/Date: 8; Logical: 0
  virtual bool indexable() const = 0;  // usable as an NDX key: Char of keyLength 1..100, Numeric or Date; never Logical
  virtual int ndxKeyType() const = 0;  // 0 character, 1 numeric/date (NDX header byte)
  virtual bool usesRowState() const = 0;  // RECNO() or DELETED(): the key follows the row's number or mark
  // Writes keyLength() bytes for `record` (length = record size incl. flag): Char blank-padded/truncated; Numeric the
  // IEEE double little-endian; Date the Julian Day Number as a double (blank date 0.0).
  virtual void key(const uint8_t* record, uint8_t* out) const = 0;
  // Evaluates a Logical expression (filters such as ".NOT. DELETED()"); false for other types.
  virtual bool isTrue(const uint8_t* record) const = 0;

  // The same with the record's number, which RECNO() returns (the forms above pass 0).
  virtual void key(const uint8_t* record, uint32_t recno, uint8_t* out) const = 0;
  virtual bool isTrue(const uint8_t* record, uint32_t recno) const = 0;
  // Evaluation uses a scratch area inside the compiled expression: one thread at a time per Expr.
};
}  // namespace xb
