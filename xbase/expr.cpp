// Expr::compile and the compiled expression.
#include <bit>
#include <cstring>

#include "xbase/expr_impl.h"

namespace xb {
namespace {

using ex::Ctx;
using ex::NodePtr;

// Turns expression text into a node tree and evaluates it against raw records, giving key bytes or
// a truth value. Compilation checks the field list, lexes, parses, then runs the tree once on an
// all-blank record through settle, which fixes the key length and, where possible, byte ranges to
// copy directly. The key and isTrue calls rely on that step having succeeded. They are const yet
// write to the shared arena_, so two evaluations of one object must not overlap.
class CompiledExpr final : public Expr {
 public:
  // Temporaries come first in the arena and the root's text result after them: 20 scratch bytes
  // and a root cap of 8 give 29 bytes, with the result at 20. root_ must stay declared before
  // arena_, whose size reads root_->cap after the move.
  CompiledExpr(NodePtr root, int scratchSize, int recordLength, bool rowState)
      : root_(std::move(root)),
        rowState_(rowState),
        result_(scratchSize),
        arena_(static_cast<size_t>(scratchSize) + static_cast<size_t>(root_->cap) + 1),
        blank_(static_cast<size_t>(recordLength), ' ') {}

  // Evaluates on the blank record: fixes the key length and rejects
  // expressions whose evaluation fails there.
  bool settle(std::string& error) {
    Ctx c{blank_.data(), 0, arena_.data(), false};
    switch (root_->type) {
      case ValueType::Char:
        klen_ = root_->chars(c, arena_.data() + result_);
        break;
      case ValueType::Logical:
        root_->logic(c);
        klen_ = 0;
        break;
      default:
        root_->num(c);
        klen_ = 8;
        break;
    }
    // SUBSTR(TRIM(NAME), 1, 3) is refused here: the trimmed blank field has length 0, so start 1
    // lies outside it.
    if (c.error) {
      error = "expression cannot be evaluated on a blank record";
      return false;
    }
    // Most keys are fields joined with +: copied from the row, the tree is
    // not walked for them.
    int width = 0;
    spans_.clear();
    if (root_->type == ValueType::Char && root_->recordSpans(spans_))
      for (const ex::RecordSpan& s : spans_) width += s.width;
    // If recordSpans is false, width stays 0 and a key of nonzero length drops whatever was
    // collected. Two fields of 10 and 5 bytes give 15, which equals klen_, so their ranges stay.
    if (width != klen_) spans_.clear();
    return true;
  }

  ValueType type() const override { return root_->type; }
  int keyLength() const override { return klen_; }
  bool indexable() const override {
    switch (root_->type) {
      case ValueType::Char:
        return klen_ >= 1 && klen_ <= 100;
      case ValueType::Logical:
        return false;
      default:
        return true;
    }
  }
  int ndxKeyType() const override { return root_->type == ValueType::Char ? 0 : 1; }
  bool usesRowState() const override { return rowState_; }

  void key(const uint8_t* record, uint8_t* out) const override { key(record, 0, out); }
  bool isTrue(const uint8_t* record) const override { return isTrue(record, 0); }

  void key(const uint8_t* record, uint32_t recno, uint8_t* out) const override {
    if (!spans_.empty()) {
      for (const ex::RecordSpan& s : spans_) {
        std::memcpy(out, record + s.offset, static_cast<size_t>(s.width));
        out += s.width;
      }
      return;
    }
    Ctx c{record, recno, arena_.data(), false};
    switch (root_->type) {
      case ValueType::Char: {
        // chars may need up to the root's cap, more than out has to hold, so the value is built in
        // the arena first. With klen_ 5, a value of 3 bytes gains two blanks and one of 8 loses
        // its last three.
        uint8_t* r = arena_.data() + result_;
        int n = root_->chars(c, r);
        if (n > klen_) n = klen_;
        std::memcpy(out, r, static_cast<size_t>(n));
        std::memset(out + n, ' ', static_cast<size_t>(klen_ - n));
        break;
      }
      case ValueType::Logical:
        break;
      default: {
        uint64_t bits = std::bit_cast<uint64_t>(root_->num(c) + 0.0);  // no negative zero
        // Shifting fixes the byte order whatever the host uses: 1.0 becomes six zero bytes, then
        // F0 and 3F.
        for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(bits >> (8 * i));
        break;
      }
    }
  }
  bool isTrue(const uint8_t* record, uint32_t recno) const override {
    if (root_->type != ValueType::Logical) return false;
    Ctx c{record, recno, arena_.data(), false};
    return root_->logic(c);
  }

 private:
  NodePtr root_;
  bool rowState_;
  int result_;
  int klen_ = 0;
  std::vector<ex::RecordSpan> spans_;  // the key's bytes in the row, where it is only those
  mutable std::vector<uint8_t> arena_;
  std::vector<uint8_t> blank_;
};

bool fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

}  // namespace

std::unique_ptr<Expr> Expr::compile(std::string_view text, const std::vector<ExprField>& fields, std::string_view alias,
                                    std::string* error) {
  if (text.size() > static_cast<size_t>(ex::kMaxText)) {
    fail(error, "expression longer than " + std::to_string(ex::kMaxText) + " characters");
    return nullptr;
  }
  ex::Build b;
  b.fields = &fields;
  b.alias = alias;
  for (const ExprField& f : fields) {
    // Byte 0 is the deletion flag, so fields start at 1. The upper limits keep offset + width
    // within 2^21, which fits an int.
    if (f.offset < 1 || f.width < 1 || f.offset > (1 << 20) || f.width > (1 << 20)) {
      fail(error, "bad field definition '" + f.name + "'");
      return nullptr;
    }
    b.recordLength = std::max(b.recordLength, f.offset + f.width);
  }
  std::vector<ex::Token> toks;
  if (!ex::lex(text, toks, b.error)) {
    fail(error, b.error);
    return nullptr;
  }
  if (toks.size() == 1) {
    fail(error, "empty expression");
    return nullptr;
  }
  NodePtr root = ex::parse(b, toks);
  if (!root) {
    fail(error, b.error.empty() ? "invalid expression" : b.error);
    return nullptr;
  }
  // The root's text result shares the arena with the scratch, so both count towards the limit, and
  // this is checked before anything of that size is allocated.
  if (root->type == ValueType::Char && b.scratchSize > ex::kMaxScratch - root->cap) {
    fail(error, "expression too large");
    return nullptr;
  }
  auto e = std::make_unique<CompiledExpr>(std::move(root), b.scratchSize, b.recordLength, b.rowState);
  std::string why;
  if (!e->settle(why)) {
    fail(error, why);
    return nullptr;
  }
  if (error) error->clear();
  return e;
}

}  // namespace xb
