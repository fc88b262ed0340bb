// Internals of the key expression evaluator, shared by the expr*.cpp files.
//
// An expression compiles to a tree of nodes.  Character results are written
// into caller-supplied buffers whose sizes are fixed at compile time, and
// every temporary an operator needs lives in one scratch area owned by the
// compiled expression, so evaluating a record allocates nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/expr.h"

namespace xb::ex {

inline constexpr int kMaxText = 220;     // longest expression text accepted
inline constexpr int kMaxWidth = 65535;  // widest character value with a fixed width
inline constexpr int kDynWidth = 255;    // bound for widths that depend on the data
inline constexpr int kMaxScratch = 8 << 20;
inline constexpr int kMaxDepth = 64;  // nesting of parentheses and calls
inline constexpr int kDateWidth = 8;  // YYYYMMDD

// Dates are Julian Day Numbers held as doubles; 0 is the empty date.
inline constexpr double kMinJdn = 1721426;  // 0001-01-01
inline constexpr double kMaxJdn = 5373484;  // 9999-12-31

struct Ctx {
  const uint8_t* rec;  // record incl. deletion flag
  uint32_t recno;      // 0 for the blank record
  uint8_t* scratch;    // the expression's scratch area
  bool error;          // set by an evaluation error (division by zero, ...)
};

// Bytes [offset, offset + width) of a record.
struct RecordSpan {
  int offset;
  int width;
};

class Node {
 public:
  virtual ~Node() = default;
  // Numeric value, or the JDN of a Date (0 = empty).
  virtual double num(Ctx&) const { return 0; }
  virtual bool logic(Ctx&) const { return false; }
  // Writes the character value to dst (room for `cap` bytes), returns its length (<= maxw).
  virtual int chars(Ctx&, uint8_t*) const { return 0; }
  // A character value that is bytes of the record as they stand (a field,
  // or fields joined with +) adds those spans, in order, and is true; any
  // other is false.  A key of such a value is copied straight from the row.
  virtual bool recordSpans(std::vector<RecordSpan>&) const { return false; }

  ValueType type = ValueType::Numeric;
  int maxw = 0;           // Char: longest possible result
  int cap = 0;            // Char: room chars() needs in dst (>= maxw)
  bool constant = false;  // independent of the record
};
using NodePtr = std::unique_ptr<Node>;

// ---- lexer ------------------------------------------------------------------
enum class Tok {
  End,
  Number,
  String,
  Ident,
  Arrow,
  LParen,
  RParen,
  Comma,
  Plus,
  Minus,
  Star,
  Slash,
  Percent,
  Pow,
  Eq,
  EqEq,
  Ne,
  Lt,
  Le,
  Gt,
  Ge,
  Dollar,
  And,
  Or,
  Not,
  True,
  False
};
struct Token {
  Tok kind;
  int pos;                // offset in the text (for messages)
  std::string_view text;  // identifier or string contents
  double number = 0;
};
bool lex(std::string_view text, std::vector<Token>& out, std::string& error);

// ---- compile-time state shared by parser and node builders ---------------------
struct Build {
  const std::vector<ExprField>* fields;
  std::string_view alias;
  int scratchSize = 0;    // bytes of scratch reserved so far
  int recordLength = 1;   // size of the blank record
  bool rowState = false;  // RECNO() or DELETED() appears
  std::string error;

  // Reserves `n` scratch bytes, returns the offset (or -1 with error set).
  int reserve(int n);
  // Evaluates a constant node (numbers only) with a throw-away context.
  bool constNum(const Node& n, double& out);
};

// Builders; each returns null with b.error set on a type error.
NodePtr makeCall(Build& b, std::string_view name, std::vector<NodePtr> args, int pos);
NodePtr makeBinary(Build& b, Tok op, NodePtr l, NodePtr r, int pos);
NodePtr makeUnaryMinus(Build& b, NodePtr operand, int pos);
NodePtr makeNot(NodePtr operand);
NodePtr makeNumber(double v);
NodePtr makeString(std::string_view s);
NodePtr makeLogical(bool v);
NodePtr makeField(Build& b, const ExprField& f);

NodePtr parse(Build& b, const std::vector<Token>& toks);

// ---- value helpers (expr_num.cpp) ------------------------------------------------
// The number numeric text denotes: leading blanks, an optional sign,
// digits with one optional '.', an optional exponent (E or e, a sign,
// digits) as other programs write it, stopping at the first other byte;
// nothing numeric (blanks, an overflow of '*') gives 0.  The same value
// C's atof gives, so that keys built elsewhere agree.
double parseNumber(const uint8_t* p, int n);
// JDN of YYYYMMDD text, 0 when blank or not a valid date.
double parseDate8(const uint8_t* p);
double jdnOf(int y, int m, int d);  // no validation
bool validDate(int y, int m, int d);
void ymdOf(double jdn, int& y, int& m, int& d);  // jdn must be a valid, non-empty date
// STR(x, l, d): exactly l bytes (l >= 1).
void formatStr(double x, int l, int d, uint8_t* dst);
// Half away from zero at d decimals of the decimal value (d < 0: left of the point).
double roundHalfAway(double x, int d);
// Truncates toward zero and clamps to +-1e9 (NaN -> 0), for counts and positions.
int toCount(double v);

bool iequals(std::string_view a, std::string_view b);

}  // namespace xb::ex
