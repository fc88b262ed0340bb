// The function library: name lookup, argument checks, result widths, evaluation.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "support/support.h"
#include "xbase/expr_impl.h"

namespace xb::ex {
namespace {

// Turns a function call in an expression into a node that computes its value for each record.
// makeCall looks the name up in kFunctions, checks the arguments against the entry's signature and
// builds the kind of node the entry asks for. Result widths and buffer room are settled at that
// point; evaluation then relies on them when it writes into the caller's buffer or the scratch
// area. Nodes pull values from their arguments through chars, num and logic, and share one Ctx,
// which carries the record, its number, the scratch bytes and an error flag. Build failures are
// reported through b.error and a null node.
enum class Fn {
  Upper,
  Lower,
  Substr,
  Left,
  Right,
  Trim,
  Ltrim,
  Str,
  Val,
  Dtoc,
  Dtos,
  Ctod,
  Iif,
  Deleted,
  Recno,
  Year,
  Month,
  Day,
  Int,
  Abs,
  Round,
  Mod,
  Min,
  Max,
  Chr,
  Asc,
  Space,
  Replicate,
  Len,
  At
};

// How a call's node is made: IIF, DELETED(), MIN/MAX (of the type of their
// arguments), a number of a text argument (it needs scratch room for it), a
// number or a date, or a text whose width follows the arguments.
enum class Builds { Iif, Deleted, MinMax, NumberOfText, Number, Text };

// One function: its names' forms, the count and types of its arguments
// (C character, N numeric, D date, L logical, '*' any, 'T' numeric or date),
// and how its node is made.
struct FnInfo {
  const char* name;
  Fn fn;
  int minArgs, maxArgs;
  // One letter per possible argument, so the string must be at least maxArgs long: argumentsFit
  // indexes it by argument number.
  const char* signature;
  Builds builds;
};

// A new entry also needs its Fn handled in CharCall::chars or NumCall::num, whose default branches
// quietly return 0, and, for a text result, a width in makeTextCall. Order matters for shortened
// names, since the first match wins.
const FnInfo kFunctions[] = {
    {"UPPER", Fn::Upper, 1, 1, "C", Builds::Text},
    {"LOWER", Fn::Lower, 1, 1, "C", Builds::Text},
    {"SUBSTR", Fn::Substr, 2, 3, "CNN", Builds::Text},
    {"LEFT", Fn::Left, 2, 2, "CN", Builds::Text},
    {"RIGHT", Fn::Right, 2, 2, "CN", Builds::Text},
    {"TRIM", Fn::Trim, 1, 1, "C", Builds::Text},
    {"RTRIM", Fn::Trim, 1, 1, "C", Builds::Text},
    {"LTRIM", Fn::Ltrim, 1, 1, "C", Builds::Text},
    {"STR", Fn::Str, 1, 3, "NNN", Builds::Text},
    {"VAL", Fn::Val, 1, 1, "C", Builds::NumberOfText},
    {"DTOC", Fn::Dtoc, 1, 1, "D", Builds::Text},
    {"DTOS", Fn::Dtos, 1, 1, "D", Builds::Text},
    {"CTOD", Fn::Ctod, 1, 1, "C", Builds::NumberOfText},
    {"IIF", Fn::Iif, 3, 3, "L**", Builds::Iif},
    {"DELETED", Fn::Deleted, 0, 0, "", Builds::Deleted},
    {"RECNO", Fn::Recno, 0, 0, "", Builds::Number},
    {"YEAR", Fn::Year, 1, 1, "D", Builds::Number},
    {"MONTH", Fn::Month, 1, 1, "D", Builds::Number},
    {"DAY", Fn::Day, 1, 1, "D", Builds::Number},
    {"INT", Fn::Int, 1, 1, "N", Builds::Number},
    {"ABS", Fn::Abs, 1, 1, "N", Builds::Number},
    {"ROUND", Fn::Round, 2, 2, "NN", Builds::Number},
    {"MOD", Fn::Mod, 2, 2, "NN", Builds::Number},
    {"MIN", Fn::Min, 2, 2, "TT", Builds::MinMax},
    {"MAX", Fn::Max, 2, 2, "TT", Builds::MinMax},
    {"CHR", Fn::Chr, 1, 1, "N", Builds::Text},
    {"ASC", Fn::Asc, 1, 1, "C", Builds::NumberOfText},
    {"SPACE", Fn::Space, 1, 1, "N", Builds::Text},
    {"REPLICATE", Fn::Replicate, 2, 2, "CN", Builds::Text},
    {"LEN", Fn::Len, 1, 1, "C", Builds::NumberOfText},
    {"AT", Fn::At, 2, 2, "CC", Builds::NumberOfText},
};

// Exact name, or (as dBASE allows) the first four or more letters of a longer one.
const FnInfo* findFunction(std::string_view name) {
  // Exact names go first over the whole table, so a complete name is never taken as the short form
  // of a longer one placed earlier.
  for (const FnInfo& f : kFunctions)
    if (iequals(name, f.name)) return &f;
  // Short names such as STR or VAL must therefore be given in full, while SUBS finds SUBSTR and
  // SUB finds nothing.
  if (name.size() < 4) return nullptr;
  for (const FnInfo& f : kFunctions) {
    std::string_view full(f.name);
    if (full.size() > name.size() && iequals(full.substr(0, name.size()), name)) return &f;
  }
  return nullptr;
}

int clampInt(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Writes the lowest n decimal digits, right to left, with leading zeros: 7 in two places gives
// "07". Higher digits are dropped and no terminator is written.
void writeDigits(uint8_t* dst, int v, int n) {
  for (int i = n - 1; i >= 0; --i) {
    dst[i] = static_cast<uint8_t>('0' + v % 10);
    v /= 10;
  }
}

// CTOD: MM/DD/YY or MM/DD/YYYY, blanks around; two-digit years are 19YY.
double parseCtod(const uint8_t* p, int n) {
  // Any text that doesn't parse yields 0, the same value as a blank date, so bad input raises no
  // error. "1/5/98" gives parts 1, 5 and 98 with digit counts 1, 1 and 2, hence 5 January 1998.
  int i = 0;
  while (i < n && p[i] == ' ') ++i;
  int part[3] = {0, 0, 0}, digits[3] = {0, 0, 0};
  for (int k = 0; k < 3; ++k) {
    // Stopping at four digits keeps the part small; a fifth digit stays unread and makes the slash
    // test or the end-of-text test fail.
    while (i < n && p[i] >= '0' && p[i] <= '9' && digits[k] < 4) {
      part[k] = part[k] * 10 + (p[i] - '0');
      ++digits[k];
      ++i;
    }
    if (digits[k] == 0 || (k < 2 && digits[k] > 2)) return 0;
    if (k < 2) {
      if (i >= n || p[i] != '/') return 0;
      ++i;
    }
  }
  while (i < n && p[i] == ' ') ++i;
  if (i != n) return 0;
  // The count of digits decides, not the value: "98" means 1998, but "0098" means the year 98.
  int y = digits[2] <= 2 ? 1900 + part[2] : part[2];
  if (!validDate(y, part[0], part[1])) return 0;
  return jdnOf(y, part[0], part[1]);
}

// Functions with a character result.
class CharCall : public Node {
 public:
  // maxw, cap and the STR settings are not set here; makeTextCall fills them in right after
  // construction, and chars depends on them.
  CharCall(Fn fn, std::vector<NodePtr> a) : fn_(fn), a_(std::move(a)) {
    type = ValueType::Char;
    constant = std::all_of(a_.begin(), a_.end(), [](const NodePtr& n) { return n->constant; });
  }
  int strLen = 10, strDec = 0;  // STR with constant arguments

  // Text arguments are evaluated straight into dst and then edited in place, so dst must have room
  // for cap bytes, which can be more than the maxw bytes of the result. The return value is the
  // actual length; nothing pads the rest.
  int chars(Ctx& c, uint8_t* dst) const override {
    switch (fn_) {
      case Fn::Upper:
      case Fn::Lower: {
        // Through the string operations of the run-time configuration, so a
        // second byte of a double-byte character is never taken for a letter.
        // They work on NUL-terminated texts and no character holds a NUL, so
        // each run between NULs is folded on its own.
        int n = a_[0]->chars(c, dst);
        // dst carries no terminator, so the text is copied into a string that has one. The loop's
        // + 1 steps over each embedded NUL to the next run.
        std::string text(reinterpret_cast<const char*>(dst), static_cast<size_t>(n));
        for (size_t at = 0; at < text.size(); at += std::strlen(text.c_str() + at) + 1)
          fn_ == Fn::Upper ? txStrupr(text.data() + at) : txStrlwr(text.data() + at);
        std::memcpy(dst, text.data(), text.size());
        return n;
      }
      case Fn::Substr: {
        int n = a_[0]->chars(c, dst);
        int s = toCount(a_[1]->num(c));
        // A start outside the text flags an error and gives an empty result. An empty text has no
        // valid start at all.
        if (s < 1 || s > n) {
          c.error = true;
          return 0;
        }
        // For "ABCDEF" with start 3 and length 2, four characters remain from the start, the
        // length cuts them to two, and the move brings "CD" to the front. Source and target can
        // overlap, hence memmove.
        int len = n - s + 1;
        if (a_.size() > 2) len = std::min(len, std::max(0, toCount(a_[2]->num(c))));
        len = std::min(len, maxw);
        std::memmove(dst, dst + s - 1, static_cast<size_t>(len));
        return len;
      }
      case Fn::Left: {
        int n = a_[0]->chars(c, dst);
        // The wanted characters already stand at the front of dst, so shortening the length is
        // enough. Counts below 0 or beyond the text are clamped rather than reported.
        return std::min(clampInt(toCount(a_[1]->num(c)), 0, n), maxw);
      }
      case Fn::Right: {
        int n = a_[0]->chars(c, dst);
        int m = std::min(clampInt(toCount(a_[1]->num(c)), 0, n), maxw);
        std::memmove(dst, dst + n - m, static_cast<size_t>(m));
        return m;
      }
      case Fn::Trim: {
        int n = a_[0]->chars(c, dst);
        while (n > 0 && dst[n - 1] == ' ') --n;
        return n;
      }
      case Fn::Ltrim: {
        int n = a_[0]->chars(c, dst), k = 0;
        while (k < n && dst[k] == ' ') ++k;
        std::memmove(dst, dst + k, static_cast<size_t>(n - k));
        return n - k;
      }
      case Fn::Str: {
        double x = a_[0]->num(c);
        int l = strLen, d = strDec;
        // A length or decimal count that varies by record is worked out here and clamped to the
        // same limits makeTextCall uses, so the output can't exceed the reserved width. Constant
        // ones were stored in strLen and strDec at build time.
        if (a_.size() > 1 && !a_[1]->constant) l = clampInt(toCount(a_[1]->num(c)), 1, kDynWidth);
        if (a_.size() > 2 && !a_[2]->constant) d = clampInt(toCount(a_[2]->num(c)), 0, 15);
        formatStr(x, l, d, dst);
        return l;
      }
      case Fn::Dtoc:
      case Fn::Dtos: {
        double j = a_[0]->num(c);
        // Zero is the blank date. Both forms still return 8 bytes, so the width is the same for
        // blank and real dates.
        if (j == 0) {
          if (fn_ == Fn::Dtoc) std::memcpy(dst, "  /  /  ", 8);
          else std::memset(dst, ' ', 8);
          return 8;
        }
        int y, m, d;
        ymdOf(j, y, m, d);
        if (fn_ == Fn::Dtos) {
          writeDigits(dst, y, 4);
          writeDigits(dst + 4, m, 2);
          writeDigits(dst + 6, d, 2);
        } else {
          writeDigits(dst, m, 2);
          dst[2] = '/';
          writeDigits(dst + 3, d, 2);
          dst[5] = '/';
          writeDigits(dst + 6, y % 100, 2);
        }
        return 8;
      }
      case Fn::Chr: {
        int v = toCount(a_[0]->num(c));
        // An out-of-range code sets the error flag, yet one byte is still written so that the
        // result keeps its length of 1.
        if (v < 0 || v > 255) c.error = true;
        dst[0] = static_cast<uint8_t>(v & 0xFF);
        return 1;
      }
      case Fn::Space: {
        int n = clampInt(toCount(a_[0]->num(c)), 0, maxw);
        std::memset(dst, ' ', static_cast<size_t>(n));
        return n;
      }
      case Fn::Replicate: {
        int w = a_[0]->chars(c, dst);
        int reps = std::max(0, toCount(a_[1]->num(c)));
        if (w == 0 || reps == 0) return 0;
        // The product is formed in 64 bits because a large repeat count could overflow an int
        // before the cap to maxw applies.
        int total = static_cast<int>(std::min<int64_t>(int64_t{w} * reps, maxw));
        // Each pass copies what is already there, doubling the filled part: "AB" five times grows
        // from 2 to 4, 8 and then 10 bytes. k never exceeds done, so the two ranges don't overlap
        // and memcpy is allowed.
        for (int done = w; done < total;) {
          int k = std::min(done, total - done);
          std::memcpy(dst + done, dst, static_cast<size_t>(k));
          done += k;
        }
        return total;
      }
      default:
        return 0;
    }
  }

 private:
  Fn fn_;
  std::vector<NodePtr> a_;
};

// Functions with a numeric or date result.
class NumCall : public Node {
 public:
  // slot0 and slot1 are offsets into the scratch area, reserved by makeCall for functions that
  // read text. Other functions get 0 and don't use them.
  NumCall(Fn fn, std::vector<NodePtr> a, ValueType t, int slot0, int slot1)
      : fn_(fn), a_(std::move(a)), s0_(slot0), s1_(slot1) {
    type = t;
    // RECNO has no arguments, and all_of is true for an empty list, so without the explicit
    // exclusion it would count as a constant although it changes with each record.
    constant = fn != Fn::Recno && std::all_of(a_.begin(), a_.end(), [](const NodePtr& n) { return n->constant; });
  }
  double num(Ctx& c) const override {
    switch (fn_) {
      case Fn::Val: {
        uint8_t* p = c.scratch + s0_;
        // The inner chars call runs before parseNumber is entered, so p already holds the text
        // when it is read.
        return parseNumber(p, a_[0]->chars(c, p));
      }
      case Fn::Ctod: {
        uint8_t* p = c.scratch + s0_;
        return parseCtod(p, a_[0]->chars(c, p));
      }
      case Fn::Recno:
        return c.recno;
      case Fn::Year:
      case Fn::Month:
      case Fn::Day: {
        double j = a_[0]->num(c);
        // A blank date has no calendar parts; year, month and day are all 0.
        if (j == 0) return 0;
        int y, m, d;
        ymdOf(j, y, m, d);
        return fn_ == Fn::Year ? y : fn_ == Fn::Month ? m : d;
      }
      case Fn::Int:
        return std::trunc(a_[0]->num(c));
      case Fn::Abs:
        return std::fabs(a_[0]->num(c));
      case Fn::Round:
        return roundHalfAway(a_[0]->num(c), toCount(a_[1]->num(c)));
      case Fn::Mod: {
        double a = a_[0]->num(c), b = a_[1]->num(c);
        // The result takes the sign of the divisor because the quotient is rounded down: MOD(-7,
        // 3) is -7 - 3 * -3 = 2. A zero divisor returns the first argument unchanged.
        return b == 0 ? a : a - b * std::floor(a / b);
      }
      case Fn::Min:
        return std::min(a_[0]->num(c), a_[1]->num(c));
      case Fn::Max:
        return std::max(a_[0]->num(c), a_[1]->num(c));
      case Fn::Asc: {
        uint8_t* p = c.scratch + s0_;
        return a_[0]->chars(c, p) > 0 ? p[0] : 0;
      }
      case Fn::Len:
        // The text is evaluated only for its length, but it still needs the scratch room to be
        // written to.
        return a_[0]->chars(c, c.scratch + s0_);
      case Fn::At: {
        uint8_t* p = c.scratch + s0_;
        uint8_t* q = c.scratch + s1_;
        // Both texts must exist at once for the comparison, so each has its own slot. AT("CD",
        // "ABCD") matches at i = 2 and returns 3; an empty search text returns 0, as does no
        // match.
        int n = a_[0]->chars(c, p), m = a_[1]->chars(c, q);
        if (n == 0) return 0;
        for (int i = 0; i + n <= m; ++i)
          if (std::memcmp(q + i, p, static_cast<size_t>(n)) == 0) return i + 1;
        return 0;
      }
      default:
        return 0;
    }
  }

 private:
  Fn fn_;
  std::vector<NodePtr> a_;
  int s0_, s1_;
};

class DeletedCall : public Node {
 public:
  DeletedCall() { type = ValueType::Logical; }
  bool logic(Ctx& c) const override { return c.rec[0] == '*'; }
};

// IIF evaluates only the branch it takes.
class IifCall : public Node {
 public:
  // makeCall has already checked that both branches have the same type, so x_ can speak for both.
  // Width and room are the larger of the two, since either branch may write into the caller's
  // buffer.
  IifCall(NodePtr b, NodePtr x, NodePtr y) : b_(std::move(b)), x_(std::move(x)), y_(std::move(y)) {
    type = x_->type;
    maxw = std::max(x_->maxw, y_->maxw);
    cap = std::max(x_->cap, y_->cap);
    constant = b_->constant && x_->constant && y_->constant;
  }
  double num(Ctx& c) const override { return (b_->logic(c) ? x_ : y_)->num(c); }
  bool logic(Ctx& c) const override { return (b_->logic(c) ? x_ : y_)->logic(c); }
  int chars(Ctx& c, uint8_t* dst) const override { return (b_->logic(c) ? x_ : y_)->chars(c, dst); }

 private:
  NodePtr b_, x_, y_;
};

// Indexed by the numeric value of ValueType, so the letters must stay in the order Char, Numeric,
// Date, Logical.
const char* kTypeLetters = "CNDL";
char letter(ValueType t) { return kTypeLetters[static_cast<int>(t)]; }

}  // namespace

namespace {

// The arguments against the function's signature; false with b.error set.
bool argumentsFit(Build& b, const FnInfo& info, const std::vector<NodePtr>& a, const std::string& at) {
  const int argc = static_cast<int>(a.size());
  if (argc < info.minArgs || argc > info.maxArgs) {
    b.error = std::string("wrong number of arguments for ") + info.name + at;
    return false;
  }
  for (int i = 0; i < argc; ++i) {
    const char want = info.signature[i], got = letter(a[static_cast<size_t>(i)]->type);
    if (!(want == '*' || want == got || (want == 'T' && (got == 'N' || got == 'D')))) {
      b.error = std::string("wrong argument type for ") + info.name + at;
      return false;
    }
  }
  return true;
}

// A call with a character result: the widest result it can have and the
// room it needs, fixed by constant numeric arguments where they are given.
NodePtr makeTextCall(Build& b, const FnInfo& info, std::vector<NodePtr> a, const std::string& at) {
  // True only for an argument that is present, constant and evaluated by constNum. It can also
  // leave b.error set, which is why the error is tested after the calls and again before the node
  // is built.
  auto constArg = [&](size_t i, double& v) { return i < a.size() && a[i]->constant && b.constNum(*a[i], v); };
  int w = a.empty() || a[0]->type != ValueType::Char ? 0 : a[0]->maxw;
  // Kept apart from the width because the whole argument is written before it is cut: LEFT of a
  // 30-byte field with count 3 has maxw 3 but needs a cap of at least 30.
  int childCap = a.empty() || a[0]->type != ValueType::Char ? 0 : a[0]->cap;
  int64_t maxw = w;
  int strLen = 10, strDec = 0;
  double v = 0, v2 = 0;
  switch (info.fn) {
    case Fn::Substr: {
      bool cs = constArg(1, v), cn = constArg(2, v2);
      if (!b.error.empty()) return nullptr;
      // With an argument 10 wide, a constant start of 4 leaves at most 7 bytes, and a constant
      // length of 3 reduces that to 3. A start below 1 counts as 1 for the width only; evaluation
      // flags it as an error.
      if (cs) maxw = std::max(0, w - std::max(1, toCount(v)) + 1);
      if (cn) maxw = std::min<int64_t>(maxw, std::max(0, toCount(v2)));
      break;
    }
    case Fn::Left:
    case Fn::Right:
      if (constArg(1, v)) maxw = clampInt(toCount(v), 0, w);
      break;
    case Fn::Str:
      if (a.size() > 1) {
        if (constArg(1, v)) {
          strLen = toCount(v);
          if (strLen < 1 || strLen > kDynWidth) {
            b.error = "STR length out of range" + at;
            return nullptr;
          }
        } else {
          // The length is known only per record, so the width is set to the most that chars will
          // allow for it.
          strLen = kDynWidth;
        }
      }
      if (a.size() > 2 && constArg(2, v2)) strDec = clampInt(toCount(v2), 0, 15);
      if (!b.error.empty()) return nullptr;
      maxw = strLen;
      break;
    case Fn::Dtoc:
    case Fn::Dtos:
      maxw = 8;
      break;
    case Fn::Chr:
      maxw = 1;
      break;
    case Fn::Space:
      maxw = constArg(0, v) ? std::max(0, toCount(v)) : kDynWidth;
      break;
    case Fn::Replicate:
      // Without a constant count the width can't be derived, so kDynWidth is used and chars cuts
      // longer results to it.
      maxw = constArg(1, v) ? int64_t{w} * std::max(0, toCount(v)) : kDynWidth;
      break;
    default:
      break;  // UPPER, LOWER, TRIM, LTRIM keep the width
  }
  if (!b.error.empty()) return nullptr;
  // Tested while maxw is still 64 bits wide; the narrowing to int below relies on it.
  if (maxw > kMaxWidth) {
    b.error = std::string("string too long in ") + info.name + at;
    return nullptr;
  }
  auto n = std::make_unique<CharCall>(info.fn, std::move(a));
  n->maxw = static_cast<int>(maxw);
  n->cap = std::max(n->maxw, childCap);
  n->strLen = strLen;
  n->strDec = strDec;
  return n;
}

}  // namespace

// pos counts from 0, while messages count from 1. The arguments are moved into the node, so on
// success it owns them; on failure they are destroyed with the vector.
NodePtr makeCall(Build& b, std::string_view name, std::vector<NodePtr> a, int pos) {
  const std::string at = " at position " + std::to_string(pos + 1);
  const FnInfo* info = findFunction(name);
  if (!info) {
    b.error = "unknown function '" + std::string(name) + "'" + at;
    return nullptr;
  }
  // Records that the expression depends on the row's number or deletion mark, not just its field
  // contents.
  if (info->fn == Fn::Recno || info->fn == Fn::Deleted) b.rowState = true;
  if (!argumentsFit(b, *info, a, at)) return nullptr;
  switch (info->builds) {
    case Builds::Iif:
      if (a[1]->type != a[2]->type) {
        b.error = "IIF branches differ in type" + at;
        return nullptr;
      }
      return std::make_unique<IifCall>(std::move(a[0]), std::move(a[1]), std::move(a[2]));
    case Builds::Deleted:
      return std::make_unique<DeletedCall>();
    case Builds::MinMax: {
      if (a[0]->type != a[1]->type) {
        b.error = std::string("arguments of ") + info->name + " differ in type" + at;
        return nullptr;
      }
      const ValueType t = a[0]->type;
      return std::make_unique<NumCall>(info->fn, std::move(a), t, 0, 0);
    }
    case Builds::NumberOfText: {
      const int s0 = b.reserve(a[0]->cap);
      // Only AT reads two texts. The second reservation is skipped once the first has failed, and
      // a negative slot from either ends the build.
      const int s1 = info->fn == Fn::At && s0 >= 0 ? b.reserve(a[1]->cap) : 0;
      if (s0 < 0 || s1 < 0) return nullptr;
      const ValueType t = info->fn == Fn::Ctod ? ValueType::Date : ValueType::Numeric;
      return std::make_unique<NumCall>(info->fn, std::move(a), t, s0, s1);
    }
    case Builds::Number:
      return std::make_unique<NumCall>(info->fn, std::move(a), ValueType::Numeric, 0, 0);
    case Builds::Text:
      return makeTextCall(b, *info, std::move(a), at);
  }
  return nullptr;
}

}  // namespace xb::ex
