// Recursive-descent parser.  Precedence, highest first: unary sign, ** ^,
// * / %, + -, relations, .NOT., .AND., .OR.; equal levels group left to right.
#include "xbase/expr_impl.h"

namespace xb::ex {
namespace {

// Builds the node tree from the token list, with one method per precedence level, each calling the
// next tighter one for its operands. Parentheses and call arguments lead from primary() back to
// orExpr(). All methods share the read position i_ and the Build, and a null node means failure,
// passed straight up. The operand checks and node creation lie in the make functions, which
// receive the operator's position for their messages. run() accepts the tree only if the whole
// list has been read.
class Parser {
 public:
  Parser(Build& b, const std::vector<Token>& t) : b_(b), t_(t) {}

  NodePtr run() {
    NodePtr e = orExpr();
    if (!e) return nullptr;
    if (peek().kind != Tok::End) return fail("unexpected text");
    return e;
  }

 private:
  const Token& peek() const { return t_[i_]; }
  // Never steps past the last token, so peek() stays in range; this needs a non-empty list.
  const Token& next() { return t_[i_ < t_.size() - 1 ? i_++ : i_]; }
  bool accept(Tok k) {
    if (peek().kind != k) return false;
    next();
    return true;
  }
  NodePtr fail(const std::string& what) {
    // Keeps an earlier message, so the first cause is the one reported.
    if (b_.error.empty()) b_.error = what + " at position " + std::to_string(peek().pos + 1);
    return nullptr;
  }

  // Guards the recursion through parentheses and calls.
  struct Depth {
    explicit Depth(int& d) : d_(d) { ++d_; }
    ~Depth() { --d_; }
    int& d_;
  };

  NodePtr orExpr() {
    NodePtr l = andExpr();
    while (l && peek().kind == Tok::Or) {
      int pos = next().pos;
      NodePtr r = andExpr();
      if (!r) return nullptr;
      // A null from makeBinary() ends the loop and is returned as the failure. The other binary
      // loops work the same way.
      l = makeBinary(b_, Tok::Or, std::move(l), std::move(r), pos);
    }
    return l;
  }

  NodePtr andExpr() {
    NodePtr l = notExpr();
    while (l && peek().kind == Tok::And) {
      int pos = next().pos;
      NodePtr r = notExpr();
      if (!r) return nullptr;
      l = makeBinary(b_, Tok::And, std::move(l), std::move(r), pos);
    }
    return l;
  }

  // Sits above relations, so .NOT. A = B negates the whole comparison. Repeated .NOT. is counted
  // in a loop and adds no recursion.
  NodePtr notExpr() {
    int nots = 0, pos = peek().pos;
    while (accept(Tok::Not)) ++nots;
    NodePtr e = relExpr();
    if (!e || nots == 0) return e;
    if (e->type != ValueType::Logical) {
      b_.error = ".NOT. needs a logical operand at position " + std::to_string(pos + 1);
      return nullptr;
    }
    // Pairs cancel out, so two .NOT. add no node, but the operand has already been checked to be
    // logical.
    if (nots % 2) e = makeNot(std::move(e));
    return e;
  }

  NodePtr relExpr() {
    NodePtr l = addExpr();
    if (!l) return nullptr;
    Tok k = peek().kind;
    // Takes at most one relation. In A = B = C the second '=' is left unread, and run() reports it
    // as unexpected text.
    if (k == Tok::Eq || k == Tok::EqEq || k == Tok::Ne || k == Tok::Lt || k == Tok::Le || k == Tok::Gt ||
        k == Tok::Ge || k == Tok::Dollar) {
      int pos = next().pos;
      NodePtr r = addExpr();
      if (!r) return nullptr;
      l = makeBinary(b_, k, std::move(l), std::move(r), pos);
    }
    return l;
  }

  NodePtr addExpr() {
    NodePtr l = mulExpr();
    while (l && (peek().kind == Tok::Plus || peek().kind == Tok::Minus)) {
      // The reference stays valid across mulExpr() because the token list does not change during
      // parsing.
      const Token& op = next();
      NodePtr r = mulExpr();
      if (!r) return nullptr;
      l = makeBinary(b_, op.kind, std::move(l), std::move(r), op.pos);
    }
    return l;
  }

  NodePtr mulExpr() {
    NodePtr l = powExpr();
    while (l && (peek().kind == Tok::Star || peek().kind == Tok::Slash || peek().kind == Tok::Percent)) {
      const Token& op = next();
      NodePtr r = powExpr();
      if (!r) return nullptr;
      l = makeBinary(b_, op.kind, std::move(l), std::move(r), op.pos);
    }
    return l;
  }

  NodePtr powExpr() {
    NodePtr l = unary();
    // Groups to the left, so 2^3^2 is (2^3)^2 = 64. Both operands come from unary(), so -2^2 is
    // (-2)^2 = 4 and 2^-1 needs no parentheses.
    while (l && peek().kind == Tok::Pow) {
      int pos = next().pos;
      NodePtr r = unary();
      if (!r) return nullptr;
      l = makeBinary(b_, Tok::Pow, std::move(l), std::move(r), pos);
    }
    return l;
  }

  NodePtr unary() {
    int negs = 0, pos = peek().pos;
    bool signs = false;
    while (peek().kind == Tok::Plus || peek().kind == Tok::Minus) {
      if (next().kind == Tok::Minus) ++negs;
      signs = true;
    }
    NodePtr e = primary();
    if (!e || !signs) return e;
    // Applies to a plus as well: it adds no node but still demands a number.
    if (e->type != ValueType::Numeric) {
      b_.error = "sign needs a numeric operand at position " + std::to_string(pos + 1);
      return nullptr;
    }
    if (negs % 2) e = makeUnaryMinus(b_, std::move(e), pos);
    return e;
  }

  NodePtr primary() {
    // Lives until primary() returns, so depth_ counts the nested parentheses and calls around the
    // current operand. The limit keeps deep input from exhausting the stack.
    Depth guard(depth_);
    if (depth_ > kMaxDepth) return fail("expression nested too deeply");
    const Token& t = peek();
    switch (t.kind) {
      case Tok::Number:
        next();
        return makeNumber(t.number);
      case Tok::String:
        next();
        return makeString(t.text);
      case Tok::True:
        next();
        return makeLogical(true);
      case Tok::False:
        next();
        return makeLogical(false);
      case Tok::LParen: {
        next();
        NodePtr e = orExpr();
        if (!e) return nullptr;
        if (!accept(Tok::RParen)) return fail("')' expected");
        return e;
      }
      case Tok::Ident:
        return identifier();
      case Tok::End:
        return fail("operand expected");
      default:
        return fail("unexpected operator");
    }
  }

  NodePtr identifier() {
    const Token& id = next();
    // A name followed by '(' is a call even if a field has the same name.
    if (peek().kind == Tok::LParen) {
      next();
      std::vector<NodePtr> args;
      // An immediate ')' means no arguments; after a comma another argument is required.
      if (!accept(Tok::RParen)) {
        do {
          NodePtr a = orExpr();
          if (!a) return nullptr;
          args.push_back(std::move(a));
        } while (accept(Tok::Comma));
        if (!accept(Tok::RParen)) return fail("')' expected");
      }
      return makeCall(b_, id.text, std::move(args), id.pos);
    }
    std::string_view name = id.text;
    int pos = id.pos;
    if (accept(Tok::Arrow)) {
      // Only the one alias in Build is accepted, in any letter case; when it is empty, each
      // prefixed name is rejected.
      if (b_.alias.empty() || !iequals(id.text, b_.alias)) {
        b_.error = "unknown alias '" + std::string(id.text) + "' at position " + std::to_string(pos + 1);
        return nullptr;
      }
      if (peek().kind != Tok::Ident) return fail("field name expected");
      // From here on, errors point at the field name rather than at the alias.
      pos = peek().pos;
      name = next().text;
    }
    for (const ExprField& f : *b_.fields) {
      // The first field in list order with a matching name is used.
      if (iequals(f.name, name)) {
        NodePtr n = makeField(b_, f);
        if (!n && b_.error.find("position") == std::string::npos) b_.error += " at position " + std::to_string(pos + 1);
        return n;
      }
    }
    b_.error = "unknown field '" + std::string(name) + "' at position " + std::to_string(pos + 1);
    return nullptr;
  }

  Build& b_;
  const std::vector<Token>& t_;
  size_t i_ = 0;
  int depth_ = 0;
};

}  // namespace

// `toks` must end with Tok::End, as lex() leaves it. b.error should be empty on entry, since
// fail() does not replace an existing message.
NodePtr parse(Build& b, const std::vector<Token>& toks) { return Parser(b, toks).run(); }

}  // namespace xb::ex
