// Key expressions: types, key lengths and key bytes, table-driven.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>

#include "support/support.h"
#include "tests/xbase_expr/expr_fixture.h"

using xb::Expr;
using xb::ValueType;
using Values = std::vector<std::pair<std::string, std::string>>;

namespace {

// The field list is built on the first call and lives until the program ends, so it outlasts the
// expressions compiled from it. The alias is T, which is why the cases may write T->NAME.
std::unique_ptr<Expr> compileSample(const std::string& text, std::string* err = nullptr) {
  static const auto fields = xbtest::sampleFields();
  return Expr::compile(text, fields, "T", err);
}

// Sizes the buffer from keyLength() before evaluating, since key() writes that many bytes and is
// given no buffer size. The record number matters only to expressions that use RECNO().
std::string charKey(const Expr& e, const std::vector<uint8_t>& rec, uint32_t recno = 0) {
  std::string out(static_cast<size_t>(e.keyLength()), '\0');
  e.key(rec.data(), recno, reinterpret_cast<uint8_t*>(out.data()));
  return out;
}

double numKey(const Expr& e, const std::vector<uint8_t>& rec) {
  uint8_t b[8];
  e.key(rec.data(), b);
  uint64_t bits = 0;
  // Starts at byte 7 and shifts downwards, so byte 0 ends up lowest whatever the byte order of the
  // machine. For 1.5 the stored bytes end in f8 3f and give 0x3FF8000000000000.
  for (int i = 7; i >= 0; --i) bits = bits << 8 | b[i];
  return std::bit_cast<double>(bits);
}

// ---- character results -------------------------------------------------------------
struct CharCase {
  const char* expr;
  Values values;
  // The width is settled when the expression is compiled, from its value on an empty row. Later
  // values are cut or filled with blanks to this width, so it can differ from the natural length
  // of the value.
  int keyLength;    // on the blank record
  std::string key;  // for the record with `values`
  uint32_t recno = 0;
};

// The common filled row. Fields that a case leaves out of its values stay blank, and an empty list
// gives the blank record.
const Values kBob = {{"NAME", "bob"}, {"QTY", "1.50"},      {"FLT", "1.500"},
                     {"OK", "T"},     {"BORN", "20261222"}, {"COUNT", "12"}};

// Several rows look odd until the fixed width is applied. RTRIM(NAME)+'|' is one byte wide, as a
// blank NAME trims to nothing, so "bob|" is cut to "b"; IIF(OK,NAME,'x') takes its width from 'x',
// because a blank OK is false. STR gives up decimals before digits: 123.456 in six places becomes
// 123.46, in four places 123, and a whole number that does not fit becomes stars. Two-digit years
// mean 19yy in CTOD. MOD takes the sign of its divisor, and a minus sign binds tighter than a
// power, so -2**2 is 4.
const CharCase kCharCases[] = {
    {"NAME", kBob, 10, "bob       "},
    {"name", kBob, 10, "bob       "},
    {"T->NAME", kBob, 10, "bob       "},
    {"t -> Name", kBob, 10, "bob       "},
    {"NAME+NAME", kBob, 20, "bob       bob       "},
    {"NAME-NAME", kBob, 20, "bobbob              "},
    {"'AB  ' - 'CD '", {}, 7, "ABCD   "},
    {"TRIM(NAME)+NAME", kBob, 10, "bobbob    "},
    {"RTRIM(NAME)+'|'", kBob, 1, "b"},
    {"LTRIM('  ab')+'|'", {}, 3, "ab|"},
    {"UPPER(NAME)", kBob, 10, "BOB       "},
    {"LOWER('AbC{[@')", {}, 6, "abc{[@"},
    {"UPPER('a~z`')", {}, 4, "A~Z`"},
    {"SUBSTR(NAME,2,3)", kBob, 3, "ob "},
    {"SUBSTR(NAME,2)", kBob, 9, "ob       "},
    {"SUBSTR(NAME,10,5)", kBob, 1, " "},
    {"SUBSTR('abc',2,0)+'|'", {}, 1, "|"},
    {"SUBS(NAME,1,2)", kBob, 2, "bo"},
    {"LEFT(NAME,2)", kBob, 2, "bo"},
    {"LEFT(NAME,20)", kBob, 10, "bob       "},
    {"LEFT(NAME,-1)+'|'", kBob, 1, "|"},
    {"RIGHT('abc',2)", {}, 2, "bc"},
    {"RIGHT(NAME,3)", kBob, 3, "   "},
    {"STR(7)", {}, 10, "         7"},
    {"STR(2.5)", {}, 10, "         3"},
    {"STR(-2.5)", {}, 10, "        -3"},
    {"STR(-0.4)", {}, 10, "         0"},
    {"STR(10.765,5,2)", {}, 5, "10.77"},
    {"STR(-5,4)", {}, 4, "  -5"},
    {"STR(1.5,6,2)", {}, 6, "  1.50"},
    {"STR(10.765,5,1)", {}, 5, " 10.8"},
    {"STR(123.456,6,3)", {}, 6, "123.46"},
    {"STR(123.456,4,3)", {}, 4, " 123"},
    {"STR(12345,3)", {}, 3, "***"},
    {"STR(-123,3)", {}, 3, "***"},
    {"STR(0.5,1)", {}, 1, "1"},
    {"STR(9.96,4,1)", {}, 4, "10.0"},
    {"STR(0.001,5,2)", {}, 5, " 0.00"},
    {"STR(QTY)", kBob, 10, "         2"},
    {"STR(QTY,6,2)", kBob, 6, "  1.50"},
    {"STR(FLT*2,8,3)", kBob, 8, "   3.000"},
    {"STR(COUNT)", kBob, 10, "        12"},
    {"LTRIM(STR(QTY))", kBob, 1, "2"},
    {"STR(QTY,COUNT)", kBob, 1, " "},  // width 1 on the blank record (COUNT 0)
    {"DTOC(BORN)", kBob, 8, "12/22/26"},
    {"DTOC(BORN)", {}, 8, "  /  /  "},
    {"DTOS(BORN)", kBob, 8, "20261222"},
    {"DTOS(BORN)", {}, 8, "        "},
    {"DTOS(CTOD('01/02/90'))", {}, 8, "19900102"},
    {"DTOS(CTOD(' 1/2/2001 '))", {}, 8, "20010102"},
    {"DTOS(CTOD('02/29/1900'))", {}, 8, "        "},
    {"DTOS(CTOD('02/29/2000'))", {}, 8, "20000229"},
    {"DTOS(CTOD('13/01/90'))", {}, 8, "        "},
    {"DTOS(CTOD('1/1'))", {}, 8, "        "},
    {"DTOS(BORN+10)", kBob, 8, "20270101"},
    {"DTOS(10+BORN)", kBob, 8, "20270101"},
    {"DTOS(BORN-366)", kBob, 8, "20251221"},
    {"DTOS(BORN+1)", {}, 8, "        "},
    {"STR(BORN-CTOD('12/01/2026'),3)", kBob, 3, " 21"},
    {"DTOS(MAX(BORN,CTOD('01/01/00')))", {}, 8, "19000101"},
    {"DTOS(MIN(BORN,CTOD('01/01/00')))", kBob, 8, "19000101"},
    {"STR(YEAR(BORN),4)+STR(MONTH(BORN),2)+STR(DAY(BORN),2)", kBob, 8, "20261222"},
    {"STR(YEAR(BORN),4)", {}, 4, "   0"},
    {"IIF(OK,'yes','no ')", kBob, 3, "yes"},
    {"IIF(OK,NAME,'x')", kBob, 1, "b"},
    {"IIF(.NOT. OK,NAME,'x')", kBob, 10, "x         "},
    {"CHR(65)+CHR(97)", {}, 2, "Aa"},
    {"SPACE(3)+'|'", {}, 4, "   |"},
    {"REPLICATE('ab',3)", {}, 6, "ababab"},
    {"REPL('ab',0)+'|'", {}, 1, "|"},
    {"REPLICATE('ab',COUNT)", kBob, 0, ""},
    {"STR(LEN(NAME),2)", kBob, 2, "10"},
    {"STR(LEN(TRIM(NAME)),2)", kBob, 2, " 3"},
    {"STR(AT('o',NAME),2)", kBob, 2, " 2"},
    {"STR(AT('z',NAME),2)", kBob, 2, " 0"},
    {"STR(ASC(NAME),3)", kBob, 3, " 98"},
    {"STR(ASC(''),3)", {}, 3, "  0"},
    {"STR(VAL('  -12.5xyz'),6,1)", {}, 6, " -12.5"},
    {"STR(VAL('abc'),3)", {}, 3, "  0"},
    {"STR(VAL('+3.'),3)", {}, 3, "  3"},
    {"STR(RECNO(),5)", kBob, 5, "    7", 7},
    {"STR(INT(-2.7),3)", {}, 3, " -2"},
    {"STR(ABS(-3),2)", {}, 2, " 3"},
    {"STR(ROUND(1234,-2),5)", {}, 5, " 1200"},
    {"STR(ROUND(2.345,2),5,3)", {}, 5, "2.350"},
    {"STR(ROUND(-2.5,0),3)", {}, 3, " -3"},
    {"STR(MOD(-1,3),2)", {}, 2, " 2"},
    {"STR(MOD(1,-3),2)", {}, 2, "-2"},
    {"STR(MOD(3,-2),2)", {}, 2, "-1"},
    {"STR(MOD(5,0),2)", {}, 2, " 5"},
    {"STR(-7 % 3,2)", {}, 2, " 2"},
    {"STR(MIN(3,QTY),4,1)", kBob, 4, " 1.5"},
    {"STR(MAX(3,QTY),4,1)", kBob, 4, " 3.0"},
    {"STR(2**3+2^2,3)", {}, 3, " 12"},
    {"STR(-2**2,3)", {}, 3, "  4"},
    {"STR((1+2)*3-10/4,5,2)", {}, 5, " 6.50"},
    {"STR(.5+5.,4,1)", {}, 4, " 5.5"},
    {"UPPER(SUBSTR(NAME,1,1))+LOWER(SUBSTR(NAME,2))", {{"NAME", "aLICE"}}, 10, "Alice     "},
    {"IIF(NAME = 'bo', 'Y', 'N')", kBob, 1, "Y"},
};

// An empty fixture that only carries the row type; each row of the table becomes a test of its
// own, so one failure does not hide the rest.
class CharExpr : public ::testing::TestWithParam<CharCase> {};

TEST_P(CharExpr, TypeLengthAndKey) {
  const CharCase& c = GetParam();
  std::string err;
  auto e = compileSample(c.expr, &err);
  ASSERT_TRUE(e) << c.expr << ": " << err;
  EXPECT_EQ(e->type(), ValueType::Char) << c.expr;
  EXPECT_EQ(e->keyLength(), c.keyLength) << c.expr;
  EXPECT_EQ(e->ndxKeyType(), 0);
  // An index key must be 1 to 100 bytes wide. REPLICATE('ab',COUNT) has width 0, since COUNT is 0
  // on the blank record, so it compiles but cannot be indexed.
  EXPECT_EQ(e->indexable(), c.keyLength >= 1 && c.keyLength <= 100) << c.expr;
  auto rec = xbtest::record(xbtest::sampleFields(), c.values);
  // Compares the whole padded key, blanks included, because an index orders keys by these bytes.
  EXPECT_EQ(charKey(*e, rec, c.recno), c.key) << c.expr;
}

INSTANTIATE_TEST_SUITE_P(xbaseexpr, CharExpr, ::testing::ValuesIn(kCharCases));

// ---- numeric and date results ----------------------------------------------------
struct NumCase {
  const char* expr;
  Values values;
  // Needed beside the value because numbers and dates share one key form, an eight-byte double,
  // and the key alone does not tell them apart.
  ValueType type;
  double value;
};

// A date becomes a count of days, so date arithmetic is plain addition: 1970-01-01 is 2440588 and
// 1990-01-01 is 2447893, which is 20 * 365 + 5 leap days later. Blank dates, all zeros and a month
// of 13 give 0. A numeric field full of stars, the mark of an overflowed number, also reads as 0.
const NumCase kNumCases[] = {
    {"QTY", kBob, ValueType::Numeric, 1.5},
    {"QTY", {}, ValueType::Numeric, 0},
    {"QTY", {{"QTY", "-2.25"}}, ValueType::Numeric, -2.25},
    {"QTY", {{"QTY", "******"}}, ValueType::Numeric, 0},
    {"-QTY", kBob, ValueType::Numeric, -1.5},
    {"+ -QTY", kBob, ValueType::Numeric, -1.5},
    {"QTY*2+1", kBob, ValueType::Numeric, 4},
    {"FLT", kBob, ValueType::Numeric, 1.5},
    {"COUNT/8", kBob, ValueType::Numeric, 1.5},
    {"2**10", {}, ValueType::Numeric, 1024},
    {"VAL(NAME)", {{"NAME", " 100.25"}}, ValueType::Numeric, 100.25},
    {"VAL('12345678901234567.5')", {}, ValueType::Numeric, 12345678901234567.5},
    {"BORN", kBob, ValueType::Date, 2461397},
    {"BORN", {{"BORN", "19900101"}}, ValueType::Date, 2447893},
    {"BORN", {{"BORN", "00010101"}}, ValueType::Date, 1721426},
    {"BORN", {{"BORN", "19700101"}}, ValueType::Date, 2440588},
    {"BORN", {}, ValueType::Date, 0},
    {"BORN", {{"BORN", "00000000"}}, ValueType::Date, 0},
    {"BORN", {{"BORN", "20261301"}}, ValueType::Date, 0},
    {"CTOD('01/01/1990')", {}, ValueType::Date, 2447893},
    {"BORN - 1", {{"BORN", "20000101"}}, ValueType::Date, 2451544},
    {"IIF(OK, BORN, CTOD('01/01/1970'))", {}, ValueType::Date, 2440588},
    {"RECNO()", {}, ValueType::Numeric, 0},
    {"ROUND(10.765, 2)", {}, ValueType::Numeric, 10.77},
    {"INT(7.9)", {}, ValueType::Numeric, 7},
};

class NumExpr : public ::testing::TestWithParam<NumCase> {};

TEST_P(NumExpr, TypeAndDouble) {
  const NumCase& c = GetParam();
  std::string err;
  auto e = compileSample(c.expr, &err);
  ASSERT_TRUE(e) << c.expr << ": " << err;
  EXPECT_EQ(e->type(), c.type) << c.expr;
  EXPECT_EQ(e->keyLength(), 8);
  // Key type 1 covers both numbers and dates, where character keys have 0. Unlike character keys,
  // the width is 8 whatever the field width.
  EXPECT_EQ(e->ndxKeyType(), 1);
  EXPECT_TRUE(e->indexable());
  // Compared exactly, with no tolerance, so ROUND(10.765, 2) has to yield the very double that the
  // literal 10.77 denotes. Zero and negative zero compare equal here; the stored-bytes test tells
  // them apart.
  EXPECT_EQ(numKey(*e, xbtest::record(xbtest::sampleFields(), c.values)), c.value) << c.expr;
}

INSTANTIATE_TEST_SUITE_P(xbaseexpr, NumExpr, ::testing::ValuesIn(kNumCases));

// Numbers as other programs write them in wide fields: the value is the
// number the text denotes, exponents and a leading + included, as C's atof
// reads it (keys built by such engines must agree with ours).
TEST(xbaseexprNumbers, TextAsOtherProgramsWriteIt) {
  // AREA is 24 wide so that the exponent forms and the long digit strings fit into the field
  // whole.
  const auto fields = xbtest::layout({{"AREA", 'N', 24, 15, 0}, {"F", 'F', 12, 0, 0}});
  const struct {
    const char* area;
    double value;
  } cases[] = {
      {"2.390229E-01", 0.2390229},
      {"1.42948681360561E+03", 1429.48681360561},
      {"-1.5e3", -1500},
      {"+12.5", 12.5},
      {".5E1", 5},
      {"5.", 5},
      {"1.5E", 1.5},  // an exponent without digits is no exponent
      {"1.5E+", 1.5},
      {"2.5E-1x", 0.25},
      {"1e-400", 0},
      {"-1e-400", 0},
      {"1E400", HUGE_VAL},
      {"-1E400", -HUGE_VAL},
      {"12345678901234567890.5", 12345678901234567890.5},
      {"0.0000000000000001234567", 0.0000000000000001234567},
      {"1.000000000000000E+00", 1},
      {"************************", 0},
      {"", 0},
      {"- 5", 0},
  };
  std::string err;
  auto area = Expr::compile("AREA", fields, "T", &err);
  // The same texts also go through VAL on a character field of equal width, so that a numeric
  // field and VAL cannot drift apart in how they read a number.
  auto val = Expr::compile("VAL(F)", xbtest::layout({{"F", 'C', 24, 0, 0}}), "T", &err);
  ASSERT_TRUE(area && val) << err;
  // The expected doubles are exact. Values too large become infinity with their sign, values too
  // small become 0, and parsing stops at the first character that cannot continue the number:
  // 2.5E-1x is 0.25, while "- 5" has a blank after the sign and gives 0.
  for (const auto& c : cases) {
    EXPECT_EQ(numKey(*area, xbtest::record(fields, {{"AREA", c.area}})), c.value) << c.area;
    EXPECT_EQ(numKey(*val, xbtest::record(xbtest::layout({{"F", 'C', 24, 0, 0}}), {{"F", c.area}})), c.value)
        << "VAL " << c.area;
  }
}

// Stored bytes of numeric and date keys.
TEST(xbaseexprKeyBytes, LittleEndianDoubles) {
  // The bytes are written out by hand so that this test does not depend on the decoding in numKey.
  // For 0001-01-01 the day number is 1721426, or 0x1A4452; as a double it is 0x413A445200000000,
  // which is stored as four zeros and then 52 44 3a 41.
  struct {
    const char* expr;
    Values values;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"QTY", {{"QTY", "1.50"}}, {0, 0, 0, 0, 0, 0, 0xf8, 0x3f}},
      {"QTY", {{"QTY", "-2.25"}}, {0, 0, 0, 0, 0, 0, 0x02, 0xc0}},
      {"COUNT", {{"COUNT", "-5"}}, {0, 0, 0, 0, 0, 0, 0x14, 0xc0}},
      {"COUNT", {{"COUNT", "100"}}, {0, 0, 0, 0, 0, 0, 0x59, 0x40}},
      {"-COUNT", {}, {0, 0, 0, 0, 0, 0, 0, 0}},  // never a negative zero
      {"BORN", {{"BORN", "00010101"}}, {0, 0, 0, 0, 0x52, 0x44, 0x3a, 0x41}},
      {"BORN", {{"BORN", "19000101"}}, {0, 0, 0, 0x80, 0xd6, 0x6c, 0x42, 0x41}},
      {"BORN", {{"BORN", "19900101"}}, {0, 0, 0, 0x80, 0x0a, 0xad, 0x42, 0x41}},
      {"BORN", {{"BORN", "20000101"}}, {0, 0, 0, 0x80, 0x2c, 0xb4, 0x42, 0x41}},
      {"BORN", {}, {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    auto e = compileSample(c.expr);
    ASSERT_TRUE(e) << c.expr;
    // The filler value is neither 0 nor part of an expected key, so a byte that key() leaves
    // unwritten shows up in the comparison.
    std::vector<uint8_t> out(8, 0xEE);
    // The temporary record lives until the end of this statement, which is long enough for key()
    // to read through its data pointer.
    e->key(xbtest::record(xbtest::sampleFields(), c.values).data(), out.data());
    EXPECT_EQ(out, c.bytes) << c.expr;
  }
}

// ---- logical results (filters) ------------------------------------------------------
struct LogCase {
  const char* expr;
  Values values;
  // The deletion mark of the row: a blank for a live row, a star for a deleted one. DELETED()
  // reads it, and the other cases leave it blank.
  char flag;
  bool expect;
};

// The = operator compares only as far as its right operand reaches: NAME = 'bo' holds for bob,
// 'bo' = NAME does not, and an empty right side matches everything. The operators != and # negate
// that rule. With == the padding blanks count, hence the TRIM. Ordering uses the full strings, so
// 'abc' <= 'ab' is false although = would accept the pair. .NOT. binds tightest, then .AND., then
// .OR.
const LogCase kLogCases[] = {
    {".NOT. DELETED()", {}, ' ', true},
    {".NOT. DELETED()", {}, '*', false},
    {"DELETED()", {}, '*', true},
    {"!DELETED()", {}, ' ', true},
    {".not.deleted()", {}, ' ', true},
    {"OK", {{"OK", "T"}}, ' ', true},
    {"OK", {{"OK", "t"}}, ' ', true},
    {"OK", {{"OK", "y"}}, ' ', true},
    {"OK", {{"OK", "N"}}, ' ', false},
    {"OK", {{"OK", "?"}}, ' ', false},
    {"OK", {}, ' ', false},
    {"NAME = 'bo'", kBob, ' ', true},
    {"'bo' = NAME", kBob, ' ', false},
    {"NAME = ''", kBob, ' ', true},
    {"NAME == 'bob'", kBob, ' ', false},
    {"TRIM(NAME) == 'bob'", kBob, ' ', true},
    {"NAME <> 'x'", kBob, ' ', true},
    {"NAME # 'bob'", kBob, ' ', false},
    {"NAME != 'bo'", kBob, ' ', false},
    {"'ab' < 'abc'", {}, ' ', true},
    {"'abd' > 'abc'", {}, ' ', true},
    {"'b' >= 'abc'", {}, ' ', true},
    {"'AB' <= 'AB'", {}, ' ', true},
    {"'abc' <= 'ab'", {}, ' ', false},
    {"'o' $ NAME", kBob, ' ', true},
    {"'z' $ NAME", kBob, ' ', false},
    {"QTY > 1", kBob, ' ', true},
    {"QTY = 1.5", kBob, ' ', true},
    {"QTY <= 1.49", kBob, ' ', false},
    {"BORN > CTOD('01/01/2000')", kBob, ' ', true},
    {"BORN < CTOD('01/01/2000')", {}, ' ', true},  // the empty date sorts first
    {".T. .AND. .F.", {}, ' ', false},
    {".F. .OR. .Y.", {}, ' ', true},
    {".NOT. .NOT. .T.", {}, ' ', true},
    {".NOT. .T. .OR. .T.", {}, ' ', true},
    {".T. .OR. .T. .AND. .F.", {}, ' ', true},
    {"(.T. .OR. .T.) .AND. .F.", {}, ' ', false},
    {"COUNT > 10 .AND. .NOT. DELETED()", kBob, ' ', true},
    {"IIF(OK, 1, 2) = 1", kBob, ' ', true},
};

// Empty fixture for the filter rows, which are evaluated with isTrue() and not through a key.
class LogExpr : public ::testing::TestWithParam<LogCase> {};

TEST_P(LogExpr, Filter) {
  const LogCase& c = GetParam();
  std::string err;
  auto e = compileSample(c.expr, &err);
  ASSERT_TRUE(e) << c.expr << ": " << err;
  EXPECT_EQ(e->type(), ValueType::Logical);
  // A logical result has no key form: its width is 0 and it is never indexable, so it can serve as
  // a filter but not as a key.
  EXPECT_EQ(e->keyLength(), 0);
  EXPECT_FALSE(e->indexable());
  auto rec = xbtest::record(xbtest::sampleFields(), c.values, c.flag);
  EXPECT_EQ(e->isTrue(rec.data()), c.expect) << c.expr;
}

INSTANTIATE_TEST_SUITE_P(xbaseexpr, LogExpr, ::testing::ValuesIn(kLogCases));

// Asking a character expression for its truth gives false and no error, even when the field holds
// text.
TEST(xbaseexprFilter, NonLogicalIsNeverTrue) {
  auto e = compileSample("NAME");
  ASSERT_TRUE(e);
  auto rec = xbtest::record(xbtest::sampleFields(), kBob);
  EXPECT_FALSE(e->isTrue(rec.data()));
}

// ---- the dictionary's tags ----------------------------------------------------------
TEST(xbaseexprDictionary, TagKeyLengths) {
  // The expected widths are sums of field widths. CREATOR+TABLE+COLUMN is 8 + 30 + 10 = 48, and
  // STR(POSITION) also adds 10, the default width of STR, whatever the width of the field. One row
  // uses the alias prefix on both operands and must have the same width as the plain form.
  struct {
    std::vector<xb::ExprField> fields;
    const char* alias;
    const char* expr;
    int keyLength;
  } tags[] = {
      {xbtest::sqltableFields(), "SQLTABLE", "TABLE", 30},
      {xbtest::sqltableFields(), "SQLTABLE", "CREATOR", 8},
      {xbtest::sqltableFields(), "SQLTABLE", "CREATOR+TABLE", 38},
      {xbtest::sqlcolmnFields(), "SQLCOLMN", "TABLE", 30},
      {xbtest::sqlcolmnFields(), "SQLCOLMN", "COLUMN", 10},
      {xbtest::sqlcolmnFields(), "SQLCOLMN", "CREATOR+TABLE", 38},
      {xbtest::sqlcolmnFields(), "SQLCOLMN", "CREATOR+TABLE+COLUMN", 48},
      {xbtest::sqlcolmnFields(), "SQLCOLMN", "CREATOR+TABLE+STR(POSITION)", 48},
      {xbtest::sqlcolmnFields(), "SQLCOLMN", "SQLCOLMN->CREATOR+SQLCOLMN->TABLE", 38},
      {xbtest::sqlindexFields(), "SQLINDEX", "OWNER+TABLE+NAME", 68},
      {xbtest::sqlindexFields(), "SQLINDEX", "OWNER+TABLE", 38},
  };
  for (const auto& t : tags) {
    std::string err;
    auto e = Expr::compile(t.expr, t.fields, t.alias, &err);
    ASSERT_TRUE(e) << t.expr << ": " << err;
    EXPECT_EQ(e->type(), ValueType::Char) << t.expr;
    EXPECT_EQ(e->keyLength(), t.keyLength) << t.expr;
    EXPECT_EQ(e->ndxKeyType(), 0) << t.expr;
    EXPECT_TRUE(e->indexable()) << t.expr;
    // the tags' filter
    auto f = Expr::compile(".NOT. DELETED()", t.fields, t.alias, &err);
    // The filter names no field, so it has to compile against each of the layouts.
    ASSERT_TRUE(f) << err;
    EXPECT_EQ(f->type(), ValueType::Logical);
  }
}

TEST(xbaseexprDictionary, CreatorTablePositionKey) {
  auto fields = xbtest::sqlcolmnFields();
  auto e = Expr::compile("CREATOR+TABLE+STR(POSITION)", fields, "SQLCOLMN", nullptr);
  ASSERT_TRUE(e);
  auto rec = xbtest::record(fields, {{"CREATOR", "PUBLIC"}, {"TABLE", "SQLCOLMN"}, {"POSITION", "12"}});
  // Each part keeps its full width: PUBLIC with 2 blanks makes 8, SQLCOLMN with 22 makes 30, and
  // 12 is set to the right in 10 places, 48 bytes in all.
  std::string want = "PUBLIC  " + std::string("SQLCOLMN") + std::string(22, ' ') + "        12";
  EXPECT_EQ(charKey(*e, rec), want);
  // Every evaluation writes exactly keyLength bytes.
  std::vector<uint8_t> out(60, 0xEE);
  e->key(rec.data(), out.data());
  // Index 47 is the last byte of the key and holds the final digit of 12; index 48 is the first
  // byte beyond it and must still have the filler.
  EXPECT_EQ(out[47], '2');
  EXPECT_EQ(out[48], 0xEE);
}

// Keys of fields joined with + are the fields' bytes in the order written,
// whatever their order in the row; - moves blanks and stays evaluated.
TEST(xbaseexprDictionary, FieldsJoinedInAnyOrder) {
  auto fields = xbtest::sqlcolmnFields();
  auto rec = xbtest::record(fields, {{"CREATOR", "PUBLIC"}, {"TABLE", "PARTS"}, {"COLUMN", "NO"}});
  // Written with their padding, so that the expected keys below can be put together in any order.
  const std::string creator = "PUBLIC  ", table = "PARTS" + std::string(25, ' '), column = "NO        ";
  const struct {
    const char* expr;
    std::string key;
  } cases[] = {
      {"CREATOR+TABLE+COLUMN", creator + table + column},
      {"COLUMN+TABLE+CREATOR", column + table + creator},
      {"TABLE+(COLUMN+TABLE)", table + column + table},
      {"CREATOR-TABLE", "PUBLICPARTS" + std::string(27, ' ')},
  };
  // CREATOR-TABLE moves the 2 blanks after PUBLIC to the very end, behind the 25 that pad PARTS,
  // which makes 27. The width stays 38, just as with +. The grouped case uses TABLE twice, so a
  // field may appear in a key more than once.
  for (const auto& c : cases) {
    auto e = Expr::compile(c.expr, fields, "SQLCOLMN", nullptr);
    ASSERT_TRUE(e) << c.expr;
    EXPECT_EQ(charKey(*e, rec), c.key) << c.expr;
  }
}

TEST(xbaseexprKeys, DataDependentWidthFixedByBlankRecord) {
  // TRIM(NAME)+COUNT-as-text: 0 + 10 on the blank record, so longer keys are cut.
  auto e = compileSample("TRIM(NAME)+STR(COUNT)");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->keyLength(), 10);
  auto rec = xbtest::record(xbtest::sampleFields(), {{"NAME", "ab"}, {"COUNT", "5"}});
  // The full text would be "ab" and then ten places ending in 5, twelve characters in all. The cut
  // to 10 drops the last two, and the digit with them.
  EXPECT_EQ(charKey(*e, rec), "ab        ");
  // TRIM alone has width 0 on the blank record: compiles but cannot be an index key.
  auto t = compileSample("TRIM(NAME)");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->keyLength(), 0);
  EXPECT_FALSE(t->indexable());
  // Wider than 100 bytes: a valid expression, not indexable.
  auto w = compileSample("NAME+SPACE(91)");
  ASSERT_TRUE(w);
  // NAME gives 10 and SPACE gives 91, one byte more than an index key may have.
  EXPECT_EQ(w->keyLength(), 101);
  EXPECT_FALSE(w->indexable());
}

TEST(xbaseexprKeys, LargeWholeNumberAndNoise) {
  auto e = compileSample("STR(COUNT*100000000000,17)");
  ASSERT_TRUE(e);
  auto rec = xbtest::record(xbtest::sampleFields(), {{"COUNT", "9999"}});
  // The product 999900000000000 has 15 digits and lies below 2 to the power 53, so the double
  // holds it exactly and no digit may change. Two blanks fill the 17 places.
  EXPECT_EQ(charKey(*e, rec), "  999900000000000");
  // 0.1+0.2 is 0.30000000000000004 in binary; decimal rounding sees 0.3
  auto n = compileSample("STR(0.1+0.2,4,2)");
  ASSERT_TRUE(n);
  EXPECT_EQ(charKey(*n, xbtest::record(xbtest::sampleFields(), {})), "0.30");
}

// Evaluates the first row again after a different one, so anything the expression kept from the
// second row would change the repeated key. The width is 10 + 6 + 8 = 24; the second row has a
// blank quantity, which prints as 0.00, and a blank date, which stays eight blanks.
TEST(xbaseexprKeys, DeterministicAcrossCalls) {
  auto e = compileSample("UPPER(NAME)+STR(QTY,6,2)+DTOS(BORN)");
  ASSERT_TRUE(e);
  auto a = xbtest::record(xbtest::sampleFields(), kBob);
  auto b = xbtest::record(xbtest::sampleFields(), {{"NAME", "zed"}});
  std::string ka = charKey(*e, a), kb = charKey(*e, b);
  EXPECT_EQ(ka, "BOB         1.5020261222");
  EXPECT_EQ(kb, "ZED         0.00        ");
  EXPECT_EQ(charKey(*e, a), ka);
}

}  // namespace

namespace {

TEST(xbaseexprKeys, UpperLowerKeepOtherBytes) {
  auto fields = xbtest::sampleFields();
  auto e = Expr::compile("UPPER(NAME)+LOWER(NAME)", fields, "T", nullptr);
  ASSERT_TRUE(e);
  ASSERT_EQ(e->keyLength(), 20);
  // The explicit length 5 is needed because the text holds a zero byte; without it the string
  // would end after the first letter. The zero byte and 0xE4 must pass through both functions
  // unchanged while the letters around them change case.
  auto rec = xbtest::record(fields, {{"NAME", std::string("a\0b\xe4Z", 5)}});
  std::string want = std::string("A\0B\xe4Z     ", 10) + std::string("a\0b\xe4z     ", 10);
  EXPECT_EQ(charKey(*e, rec), want);
}

// With double-byte text on, a second byte that looks like a letter belongs to
// its character and keeps its case.
TEST(xbaseexprKeys, UpperLowerLeaveSecondBytesOfDoubleByteCharacters) {
  // Ranges for the first and the second byte of a character. The second-byte ranges include the
  // codes of ASCII letters, which is what makes a bytewise change of case go wrong.
  ByteRange lead[2] = {{0x81, 0x9F}, {0xE0, 0xFC}};
  ByteRange trail[2] = {{0x40, 0x7E}, {0x80, 0xFC}};
  ByteRangeList positions[2] = {{2, lead}, {2, trail}};
  // The configuration is a global that other tests read too, so it is copied here, cleared and
  // then given only the two fields this test needs.
  const RuntimeConfig saved = runtimeConfig;
  runtimeConfig = {};
  runtimeConfig.bytePositionCount = 2;
  runtimeConfig.positionRanges = positions;
  selectStringFunctions(1);
  auto fields = xbtest::sampleFields();
  auto e = Expr::compile("UPPER(NAME)+LOWER(NAME)", fields, "T", nullptr);
  ASSERT_TRUE(e);
  // The literal is split because a hex escape takes in all the hex digits that follow: a b
  // straight after \x61 would become part of the escape. The six bytes are a pair ending in 'a', a
  // plain b, a pair ending in 'A' and a plain Z.
  auto rec = xbtest::record(fields, {{"NAME",
                                      "\x83\x61"
                                      "b\x82\x41"
                                      "Z"}});
  const std::string key = charKey(*e, rec);
  // Put back before the comparison, so a failed expectation cannot leave double-byte mode on; the
  // global also points to arrays that end with this function.
  runtimeConfig = saved;
  selectStringFunctions(0);
  // Only the plain letters change: b becomes B in the first half and Z becomes z in the second,
  // while 0x61 and 0x41 inside the pairs stay. Each half is 10 bytes, six of text and four blanks.
  EXPECT_EQ(key, std::string("\x83\x61"
                             "B\x82\x41Z     ",
                             10) +
                     std::string("\x83\x61"
                                 "b\x82\x41z     ",
                                 10));
}

}  // namespace
