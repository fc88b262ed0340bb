// Literals, field references and operators.
#include <cmath>
#include <cstring>

#include "xbase/expr_impl.h"

namespace xb::ex {
namespace {

// Builds and evaluates the nodes for literals, field references and operators. The builders at the
// end pick a node class from the operand types, and the constructors settle result type, widths
// and constancy there, so evaluation checks no types. Evaluation then recurses from the root
// through num, logic or chars, with Ctx carrying the record, the scratch area and the error flag
// down the tree. Operators own their operands. Character comparisons are the nodes here that need
// scratch, so their slots must be reserved through Build before the tree is evaluated.
std::string where(int pos) { return " at position " + std::to_string(pos + 1); }

// ---- literals -------------------------------------------------------------------
class NumLit : public Node {
 public:
  explicit NumLit(double v) : v_(v) { constant = true; }
  double num(Ctx&) const override { return v_; }

 private:
  double v_;
};

class StrLit : public Node {
 public:
  // The text is copied, so the node does not depend on the caller's buffer staying alive after
  // compilation.
  explicit StrLit(std::string_view s) : s_(s) {
    type = ValueType::Char;
    maxw = cap = static_cast<int>(s_.size());
    constant = true;
  }
  int chars(Ctx&, uint8_t* dst) const override {
    if (!s_.empty()) std::memcpy(dst, s_.data(), s_.size());
    return static_cast<int>(s_.size());
  }

 private:
  std::string s_;
};

class LogLit : public Node {
 public:
  explicit LogLit(bool v) : v_(v) {
    type = ValueType::Logical;
    constant = true;
  }
  bool logic(Ctx&) const override { return v_; }

 private:
  bool v_;
};

// ---- fields -----------------------------------------------------------------------
class CharField : public Node {
 public:
  CharField(int off, int w) : off_(off) {
    type = ValueType::Char;
    maxw = cap = w;
  }
  // The full field width is returned, trailing blanks included, so the length is the same for
  // every record.
  int chars(Ctx& c, uint8_t* dst) const override {
    std::memcpy(dst, c.rec + off_, static_cast<size_t>(maxw));
    return maxw;
  }
  bool recordSpans(std::vector<RecordSpan>& spans) const override {
    spans.push_back({off_, maxw});
    return true;
  }

 private:
  int off_;
};

class NumField : public Node {
 public:
  NumField(int off, int w) : off_(off), w_(w) {}
  double num(Ctx& c) const override { return parseNumber(c.rec + off_, w_); }

 private:
  int off_, w_;
};

class DateField : public Node {
 public:
  explicit DateField(int off) : off_(off) { type = ValueType::Date; }
  // A blank or invalid date reads as 0, the empty date, and does not set the error flag.
  double num(Ctx& c) const override { return parseDate8(c.rec + off_); }

 private:
  int off_;
};

class LogField : public Node {
 public:
  explicit LogField(int off) : off_(off) { type = ValueType::Logical; }
  bool logic(Ctx& c) const override {
    uint8_t v = c.rec[off_];
    // Any other byte, a blank included, counts as false.
    return v == 'T' || v == 't' || v == 'Y' || v == 'y';
  }

 private:
  int off_;
};

// ---- character operators -------------------------------------------------------------
class Concat : public Node {
 public:
  Concat(NodePtr l, NodePtr r, bool moveBlanks) : l_(std::move(l)), r_(std::move(r)), move_(moveBlanks) {
    type = ValueType::Char;
    maxw = l_->maxw + r_->maxw;
    // The left part is written at the start of dst and may use its whole cap there; the right part
    // then starts at most l_->maxw bytes in and needs its own cap from that point. With left maxw
    // 10 and cap 10, right maxw 3 and cap 20, the result is max(10, 30, 13) = 30, although at most
    // 13 bytes are returned.
    cap = std::max(std::max(l_->cap, l_->maxw + r_->cap), maxw);
    constant = l_->constant && r_->constant;
  }
  int chars(Ctx& c, uint8_t* dst) const override {
    int n = l_->chars(c, dst);
    if (!move_) return n + r_->chars(c, dst + n);
    // "AB  " - "CD " -> "ABCD   ": the left part's trailing blanks go to the end
    int k = n;
    while (k > 0 && dst[k - 1] == ' ') --k;
    // The right part overwrites the blanks, and only then is the gap behind it filled; filling
    // first would let the right part wipe out the padding. In the example n = 4, k = 2 and m = 3:
    // "CD " lands at offset 2, two blanks at offset 5, and the length is 7.
    int m = r_->chars(c, dst + k);
    std::memset(dst + k + m, ' ', static_cast<size_t>(n - k));
    return n + m;
  }
  bool recordSpans(std::vector<RecordSpan>& spans) const override {
    // Left before right keeps the spans in key order. When the right side refuses, the left side's
    // spans have already been added, so the list means something only if the result is true.
    return !move_ && l_->recordSpans(spans) && r_->recordSpans(spans);
  }

 private:
  NodePtr l_, r_;
  bool move_;
};

// ---- numeric and date operators ----------------------------------------------------
class Arith : public Node {
 public:
  Arith(Tok op, NodePtr l, NodePtr r) : op_(op), l_(std::move(l)), r_(std::move(r)) {
    constant = l_->constant && r_->constant;
  }
  double num(Ctx& c) const override {
    double a = l_->num(c), b = r_->num(c);
    switch (op_) {
      case Tok::Plus:
        return a + b;
      case Tok::Minus:
        return a - b;
      case Tok::Star:
        return a * b;
      case Tok::Slash:
        // Evaluation carries on after the flag is set, so the 0 is only a filler and the caller
        // has to look at c.error before using the result.
        if (b == 0) {
          c.error = true;
          return 0;
        }
        return a / b;
      case Tok::Percent:
        if (b == 0) return a;
        // Floored modulo, so a nonzero result takes the sign of the divisor: -7 % 3 is -7 - 3 * -3
        // = 2, and 7 % -3 is 7 - -3 * -3 = -2. std::fmod would give -1 and 1.
        return a - b * std::floor(a / b);
      default: {
        // Only Pow gets here, as makeBinary passes no other operator. NaN arises for example from
        // a negative base with a fractional exponent.
        double v = std::pow(a, b);
        if (std::isnan(v)) {
          c.error = true;
          return 0;
        }
        return v;
      }
    }
  }

 private:
  Tok op_;
  NodePtr l_, r_;
};

// Date +- days; results outside 0001-01-01 .. 9999-12-31 become the empty date.
class DateShift : public Node {
 public:
  DateShift(NodePtr date, NodePtr days, bool minus) : d_(std::move(date)), n_(std::move(days)), minus_(minus) {
    type = ValueType::Date;
    constant = d_->constant && n_->constant;
  }
  double num(Ctx& c) const override {
    // Part days are dropped toward zero, so adding 1.9 moves one day forward and adding -1.9 one
    // day back. Day numbers thus stay whole.
    double d = d_->num(c), n = std::trunc(n_->num(c));
    if (d == 0 || !std::isfinite(n)) return 0;
    double r = minus_ ? d - n : d + n;
    return r < kMinJdn || r > kMaxJdn ? 0 : r;
  }

 private:
  NodePtr d_, n_;
  bool minus_;
};

class DateDiff : public Node {
 public:
  DateDiff(NodePtr l, NodePtr r) : l_(std::move(l)), r_(std::move(r)) { constant = l_->constant && r_->constant; }
  double num(Ctx& c) const override {
    double a = l_->num(c), b = r_->num(c);
    // Without this test an empty date, held as 0, would yield a difference of millions of days.
    // 2024-03-01 minus 2024-02-28 gives 2.
    return a == 0 || b == 0 ? 0 : a - b;
  }

 private:
  NodePtr l_, r_;
};

class Negate : public Node {
 public:
  explicit Negate(NodePtr e) : e_(std::move(e)) { constant = e_->constant; }
  double num(Ctx& c) const override { return -e_->num(c); }

 private:
  NodePtr e_;
};

// ---- relations -------------------------------------------------------------------
int orderResult(int cmp, Tok op) {
  // Only the sign of cmp matters, so a memcmp result can be passed as it is.
  switch (op) {
    case Tok::Lt:
      return cmp < 0;
    case Tok::Le:
      return cmp <= 0;
    case Tok::Gt:
      return cmp > 0;
    case Tok::Ge:
      return cmp >= 0;
    case Tok::Ne:
      return cmp != 0;
    default:
      return cmp == 0;
  }
}

class NumCompare : public Node {
 public:
  NumCompare(Tok op, NodePtr l, NodePtr r) : op_(op), l_(std::move(l)), r_(std::move(r)) {
    type = ValueType::Logical;
    constant = l_->constant && r_->constant;
  }
  bool logic(Ctx& c) const override {
    double a = l_->num(c), b = r_->num(c);
    return orderResult(a < b ? -1 : a > b ? 1 : 0, op_);
  }

 private:
  Tok op_;
  NodePtr l_, r_;
};

class StrCompare : public Node {
 public:
  // The slots are offsets, not pointers, because the scratch area is supplied at evaluation
  // through Ctx. They must not overlap, since both operands are held there at once, and each needs
  // room for its operand's cap.
  StrCompare(Tok op, NodePtr l, NodePtr r, int slotL, int slotR)
      : op_(op), l_(std::move(l)), r_(std::move(r)), sl_(slotL), sr_(slotR) {
    type = ValueType::Logical;
    constant = l_->constant && r_->constant;
  }
  bool logic(Ctx& c) const override {
    uint8_t* a = c.scratch + sl_;
    uint8_t* b = c.scratch + sr_;
    int na = l_->chars(c, a), nb = r_->chars(c, b);
    switch (op_) {
      case Tok::Eq:  // the right side is a prefix of the left (exact matching off)
        // Not symmetric: "ABC" = "AB" is true, "AB" = "ABC" is false, and an empty right side
        // matches everything.
        return nb <= na && (nb == 0 || std::memcmp(a, b, static_cast<size_t>(nb)) == 0);
      case Tok::Ne:
        return !(nb <= na && (nb == 0 || std::memcmp(a, b, static_cast<size_t>(nb)) == 0));
      case Tok::EqEq:
        // Lengths must agree too and nothing is padded, so "AB " and "AB" differ.
        return na == nb && (na == 0 || std::memcmp(a, b, static_cast<size_t>(na)) == 0);
      case Tok::Dollar: {
        // The left side is sought within the right, and an empty left side is found in anything.
        // If the left is longer, the loop body never runs.
        if (na == 0) return true;
        for (int i = 0; i + na <= nb; ++i)
          if (std::memcmp(b + i, a, static_cast<size_t>(na)) == 0) return true;
        return false;
      }
      default: {
        // Lt, Le, Gt and Ge order by unsigned bytes, and on a common prefix the shorter value
        // comes first. Prefix matching does not apply here, so "ABC" > "AB" holds although "ABC" =
        // "AB" holds as well.
        int n = std::min(na, nb);
        int cmp = n ? std::memcmp(a, b, static_cast<size_t>(n)) : 0;
        if (cmp == 0) cmp = na < nb ? -1 : na > nb ? 1 : 0;
        return orderResult(cmp, op_);
      }
    }
  }

 private:
  Tok op_;
  NodePtr l_, r_;
  int sl_, sr_;
};

class Logic : public Node {
 public:
  Logic(bool isAnd, NodePtr l, NodePtr r) : and_(isAnd), l_(std::move(l)), r_(std::move(r)) {
    type = ValueType::Logical;
    constant = l_->constant && r_->constant;
  }
  bool logic(Ctx& c) const override {
    bool a = l_->logic(c);
    // The right side is skipped once the left decides, so a division by zero there does not set
    // the error flag.
    if (and_ ? !a : a) return a;
    return r_->logic(c);
  }

 private:
  bool and_;
  NodePtr l_, r_;
};

class NotNode : public Node {
 public:
  explicit NotNode(NodePtr e) : e_(std::move(e)) {
    type = ValueType::Logical;
    constant = e_->constant;
  }
  bool logic(Ctx& c) const override { return !e_->logic(c); }

 private:
  NodePtr e_;
};

const char* typeName(ValueType t) {
  switch (t) {
    case ValueType::Char:
      return "character";
    case ValueType::Numeric:
      return "numeric";
    case ValueType::Date:
      return "date";
    default:
      return "logical";
  }
}

}  // namespace

int Build::reserve(int n) {
  // Comparing with the room left, instead of adding first, keeps the sum from overflowing int.
  // Slots are never given back, as nodes keep their offsets for good.
  if (n < 0 || n > kMaxScratch - scratchSize) {
    error = "expression too large";
    return -1;
  }
  int off = scratchSize;
  scratchSize += n;
  return off;
}

bool Build::constNum(const Node& n, double& out) {
  // Sized by what has been reserved so far, which covers the slots of a node already built. The
  // extra byte keeps the buffer non-empty when nothing is reserved.
  std::vector<uint8_t> scratch(static_cast<size_t>(scratchSize) + 1);
  std::vector<uint8_t> blank(static_cast<size_t>(recordLength), ' ');
  Ctx c{blank.data(), 0, scratch.data(), false};
  out = n.num(c);
  if (c.error || !std::isfinite(out)) {
    error = "invalid constant argument";
    return false;
  }
  return true;
}

NodePtr makeNumber(double v) { return std::make_unique<NumLit>(v); }
NodePtr makeString(std::string_view s) { return std::make_unique<StrLit>(s); }
NodePtr makeLogical(bool v) { return std::make_unique<LogLit>(v); }
NodePtr makeNot(NodePtr e) { return std::make_unique<NotNode>(std::move(e)); }
NodePtr makeUnaryMinus(Build&, NodePtr e, int) { return std::make_unique<Negate>(std::move(e)); }

NodePtr makeField(Build& b, const ExprField& f) {
  switch (f.type) {
    case 'C':
      return std::make_unique<CharField>(f.offset, f.width);
    case 'N':
    case 'F':
      return std::make_unique<NumField>(f.offset, f.width);
    case 'D':
      // Other programs may store a date field of another width; its value
      // is only known in the YYYYMMDD form.
      if (f.width != kDateWidth) {
        b.error = "date field '" + f.name + "' is " + std::to_string(f.width) + " bytes wide, not " +
                  std::to_string(kDateWidth);
        return nullptr;
      }
      // DateField stores no width: parseDate8 may read eight bytes, which the check above has
      // ensured the field has.
      return std::make_unique<DateField>(f.offset);
    case 'L':
      return std::make_unique<LogField>(f.offset);
    case 'M':
      b.error = "memo field '" + f.name + "' cannot be used in an expression";
      return nullptr;
    default:
      b.error = "field '" + f.name + "' has an unknown type";
      return nullptr;
  }
}

NodePtr makeBinary(Build& b, Tok op, NodePtr l, NodePtr r, int pos) {
  ValueType lt = l->type, rt = r->type;
  auto mismatch = [&]() -> NodePtr {
    b.error = std::string("operator cannot combine ") + typeName(lt) + " and " + typeName(rt) + where(pos);
    return nullptr;
  };
  using VT = ValueType;
  switch (op) {
    case Tok::Plus:
    case Tok::Minus:
      if (lt == VT::Char && rt == VT::Char) {
        // Tested on the longest possible result, so an expression is refused at compile time even
        // if the data would turn out shorter.
        if (l->maxw + r->maxw > kMaxWidth) {
          b.error = "string too long" + where(pos);
          return nullptr;
        }
        return std::make_unique<Concat>(std::move(l), std::move(r), op == Tok::Minus);
      }
      if (lt == VT::Numeric && rt == VT::Numeric) return std::make_unique<Arith>(op, std::move(l), std::move(r));
      if (lt == VT::Date && rt == VT::Numeric)
        return std::make_unique<DateShift>(std::move(l), std::move(r), op == Tok::Minus);
      // DateShift wants the date first, hence the swap. A number minus a date has no meaning and
      // ends as a mismatch.
      if (op == Tok::Plus && lt == VT::Numeric && rt == VT::Date)
        return std::make_unique<DateShift>(std::move(r), std::move(l), false);
      if (op == Tok::Minus && lt == VT::Date && rt == VT::Date)
        return std::make_unique<DateDiff>(std::move(l), std::move(r));
      return mismatch();
    case Tok::Star:
    case Tok::Slash:
    case Tok::Percent:
    case Tok::Pow:
      if (lt == VT::Numeric && rt == VT::Numeric) return std::make_unique<Arith>(op, std::move(l), std::move(r));
      return mismatch();
    case Tok::And:
    case Tok::Or:
      if (lt == VT::Logical && rt == VT::Logical)
        return std::make_unique<Logic>(op == Tok::And, std::move(l), std::move(r));
      return mismatch();
    case Tok::Dollar:
    case Tok::Eq:
    case Tok::EqEq:
    case Tok::Ne:
    case Tok::Lt:
    case Tok::Le:
    case Tok::Gt:
    case Tok::Ge: {
      if (lt != rt || lt == VT::Logical) return mismatch();
      if (lt == VT::Char) {
        // Reserved by cap, not maxw, because chars() may use more room than the result it returns.
        // A failed first reservation skips the second, and the error is already set.
        int sl = b.reserve(l->cap);
        int sr = sl < 0 ? -1 : b.reserve(r->cap);
        if (sr < 0) return nullptr;
        return std::make_unique<StrCompare>(op, std::move(l), std::move(r), sl, sr);
      }
      if (op == Tok::Dollar) return mismatch();
      // Dates compare as their day numbers, so the empty date sorts before every valid one. For
      // numbers and dates == means the same as =.
      return std::make_unique<NumCompare>(op == Tok::EqEq ? Tok::Eq : op, std::move(l), std::move(r));
    }
    default:
      b.error = "unexpected operator" + where(pos);
      return nullptr;
  }
}

}  // namespace xb::ex
