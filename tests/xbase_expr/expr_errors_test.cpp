// Key expressions that must be refused: compile returns null with a message.
#include <gtest/gtest.h>

#include "tests/xbase_expr/expr_fixture.h"

using xb::Expr;

namespace {

// One refused expression. The message is matched as a substring, so a row may quote only the part
// that tells its error from others.
struct ErrCase {
  std::string expr;
  const char* message;  // part of the error text
};

// Some rows pin down where the parser splits its input. In 5.AND. the point belongs to the
// operator, so the complaint is about the missing right operand. 1.2.3 is a number followed by
// leftover text, and NAME = 'a' = 'b' shows that comparisons do not chain. Rows expecting "blank
// record" have valid syntax and types but fail when evaluated on an empty row: QTY/COUNT becomes
// 0/0, and SUBSTR(NAME,11) starts one past the ten bytes of NAME.
const ErrCase kErrors[] = {
    {"", "empty"},
    {"   ", "empty"},
    {"NAME +", "operand expected"},
    {"NAME NAME", "unexpected text"},
    {"NAMEX", "unknown field 'NAMEX'"},
    {"X->NAME", "unknown alias"},
    {"T->NAMEX", "unknown field"},
    {"T->", "field name expected"},
    {"FOO(NAME)", "unknown function 'FOO'"},
    {"DATE()", "unknown function"},
    {"SUB(NAME,1)", "unknown function"},  // abbreviations need four letters
    {"UPPER(QTY)", "wrong argument type for UPPER"},
    {"STR(NAME)", "wrong argument type for STR"},
    {"DTOS(NAME)", "wrong argument type"},
    {"SUBSTR(NAME)", "wrong number of arguments"},
    {"DELETED(1)", "wrong number of arguments"},
    {"STR(1,2,3,4)", "wrong number of arguments"},
    {"NAME + QTY", "cannot combine character and numeric"},
    {"QTY - NAME", "cannot combine"},
    {"BORN + BORN", "cannot combine date and date"},
    {"NAME * 2", "cannot combine"},
    {"OK = OK", "cannot combine logical and logical"},
    {"NAME = 1", "cannot combine"},
    {"QTY $ QTY", "cannot combine"},
    {"OK .AND. NAME", "cannot combine"},
    {".NOT. NAME", ".NOT. needs a logical"},
    {"-NAME", "sign needs a numeric"},
    {"-BORN", "sign needs a numeric"},
    {"IIF(OK, 1, 'a')", "IIF branches differ"},
    {"IIF(NAME, 1, 2)", "wrong argument type"},
    {"MIN(1, BORN)", "differ in type"},
    {"'abc", "unterminated string"},
    {"[abc", "unterminated string"},
    {"NAME @ 1", "unexpected character"},
    {".XOR.", "unknown operator"},
    {"(NAME", "')' expected"},
    {"UPPER(NAME", "')' expected"},
    {"NAME)", "unexpected text"},
    {"NAME = 'a' = 'b'", "unexpected text"},
    {"1.2.3", "unexpected text"},
    {"5.AND.", "operand expected"},
    {"NOTES", "memo field"},
    {"STR(1,0)", "STR length out of range"},
    {"STR(1,300)", "STR length out of range"},
    {"REPLICATE('ab', 40000)", "string too long"},
    {"SPACE(70000)", "string too long"},
    {"STR(1,1/0)", "invalid constant"},
    {"STR(1/0)", "blank record"},
    {"SUBSTR(NAME,11)", "blank record"},  // start past the end
    {"SUBSTR(NAME,0,2)", "blank record"},
    {"STR(QTY/COUNT)", "blank record"},  // 0/0 on the blank record
    {"CHR(300)", "blank record"},
    {std::string(100, '(') + "NAME" + std::string(100, ')'), "nested too deeply"},
};

TEST(xbaseexprErrors, Refused) {
  auto fields = xbtest::sampleFields();
  for (const auto& c : kErrors) {
    // A fresh string for each row, so that text left by an earlier error cannot satisfy this row's
    // search.
    std::string err;
    auto e = Expr::compile(c.expr, fields, "T", &err);
    EXPECT_FALSE(e) << c.expr;
    EXPECT_NE(err.find(c.message), std::string::npos) << c.expr << " -> " << err;
  }
}

// Passes null on both paths: one expression fails and would have a message to store, the other
// compiles.
TEST(xbaseexprErrors, NullErrorPointerIsAllowed) {
  auto fields = xbtest::sampleFields();
  EXPECT_FALSE(Expr::compile("NAME +", fields, "T", nullptr));
  EXPECT_TRUE(Expr::compile("NAME", fields, "T", nullptr));
}

TEST(xbaseexprErrors, LengthLimitIs220Characters) {
  auto fields = xbtest::sampleFields();
  // NAME followed by blanks: only the length decides
  std::string ok = "NAME" + std::string(216, ' ');
  ASSERT_EQ(ok.size(), 220u);
  std::string err;
  EXPECT_TRUE(Expr::compile(ok, fields, "T", &err)) << err;
  // One more blank makes 221 characters, the first length that is refused, although the text still
  // means just NAME.
  std::string tooLong = ok + " ";
  EXPECT_FALSE(Expr::compile(tooLong, fields, "T", &err));
  EXPECT_NE(err.find("longer than 220"), std::string::npos);
  // a long but otherwise valid key expression
  std::string sum = "NAME";
  while (sum.size() + 5 <= 220) sum += "+NAME";
  // The loop adds five characters at a time to the first four and stops at 4 + 43 * 5 = 219, as
  // another round would give 224. The limit is thus tried on 44 real operands as well as on
  // blanks. The resulting key is far too wide for an index, yet compile accepts it.
  EXPECT_TRUE(Expr::compile(sum, fields, "T", &err)) << err;
}

// With an empty alias even a well-formed prefix is refused. The second check shows that alias and
// field names match without regard to case.
TEST(xbaseexprErrors, NoAliasMeansNoPrefix) {
  auto fields = xbtest::sampleFields();
  EXPECT_FALSE(Expr::compile("T->NAME", fields, "", nullptr));
  EXPECT_TRUE(Expr::compile("t->name", fields, "T", nullptr));
}

TEST(xbaseexprErrors, BadFieldDefinitions) {
  // A character field of width zero is refused; the next definition has a usable width but a type
  // letter that compile does not know.
  std::vector<xb::ExprField> bad = {{"A", 'C', 0, 0, 1}};
  std::string err;
  EXPECT_FALSE(Expr::compile("A", bad, "T", &err));
  EXPECT_NE(err.find("bad field"), std::string::npos);
  std::vector<xb::ExprField> odd = {{"A", 'X', 3, 0, 1}};
  EXPECT_FALSE(Expr::compile("A", odd, "T", &err));
  EXPECT_NE(err.find("unknown type"), std::string::npos);
  // Another program's date field of another width has no value we know;
  // read as YYYYMMDD it would reach past its own bytes.
  for (int width : {6, 10}) {
    std::vector<xb::ExprField> date = xbtest::layout({{"D", 'D', width, 0, 0}, {"LAST", 'C', 2, 0, 0}});
    EXPECT_FALSE(Expr::compile("D", date, "T", &err)) << width;
    EXPECT_NE(err.find("date field 'D' is " + std::to_string(width) + " bytes wide, not 8"), std::string::npos) << err;
    // A date field of odd width spoils only expressions that use it: LAST, laid out after it,
    // still compiles.
    EXPECT_TRUE(Expr::compile("LAST", date, "T", &err)) << err;
  }
}

TEST(xbaseexprErrors, ArbitraryBytesNeverCrash) {
  // Every single byte and every pair of a small alphabet: compile may fail, never crash.
  auto fields = xbtest::sampleFields();
  auto blank = xbtest::record(fields, {});
  std::string alphabet = "()+-*/^%$#=<>!.,'\"[]TFNAMEQTY0123456789 ";
  std::vector<uint8_t> out(300);
  int compiled = 0;
  for (char a : alphabet)
    for (char b : alphabet)
      for (char c : alphabet) {
        // The three loops build 40 * 40 * 40 = 64000 strings of three characters. QTY is among
        // them, so a real field and its eight-byte key are reached as well as constants and broken
        // syntax.
        std::string t{a, b, c};
        auto e = Expr::compile(t, fields, "T", nullptr);
        if (!e) continue;
        ++compiled;
        // Both evaluators run on whatever compiled, whatever its type, because a caller may ask a
        // number for its truth or a filter for its key.
        e->key(blank.data(), out.data());
        e->isTrue(blank.data());
      }
  // Guards against an empty test: if nearly everything were refused, the evaluation calls above
  // would hardly run.
  EXPECT_GT(compiled, 100);
  for (int ch = 0; ch < 256; ++ch) {
    // Built by count and not from a C string, so that byte 0 is passed as a real one-character
    // text.
    std::string t(1, static_cast<char>(ch));
    Expr::compile(t, fields, "T", nullptr);
  }
}

}  // namespace
