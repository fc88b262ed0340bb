// Numbers and dates: reading field text, STR formatting, decimal rounding,
// Julian Day Numbers.
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "xbase/expr_impl.h"

namespace xb::ex {
namespace {

// Converts between field text, doubles, fixed-width number text and day numbers. formatStr() and
// roundHalfAway() share decimalOf() and scaledDigits(), so fractions are rounded on the same 15
// decimal digits, and layout() then places digits in a fixed-width slot. Dates travel as day
// numbers held in doubles, with 0 for an empty or invalid date. parseNumber() indexes this table
// by its count of fraction digits, at most 15 on that path.
const double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8, 1e9,
                         1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};

// A non-negative value as 15 significant decimal digits: 0.d1...d15 x 10^e.
// Rounding works on these digits, so binary noise (10.765 is stored as
// 10.76499999...) does not flip a 5.
struct Decimal {
  char d[15];
  int e;
};

// Needs a finite, non-negative value, because the fixed offsets rely on the form
// d.dddddddddddddde+XX. 10.765 prints as "1.07650000000000e+01".
Decimal decimalOf(double ax) {
  char buf[48];
  auto r = std::to_chars(buf, buf + sizeof buf, ax, std::chars_format::scientific, 14);
  *r.ptr = '\0';
  Decimal out;
  out.d[0] = buf[0];
  std::memcpy(out.d + 1, buf + 2, 14);
  const char* p = std::strchr(buf, 'e');
  int exp = 0;
  if (p) {
    ++p;
    bool neg = *p == '-';
    // from_chars does not accept a leading '+', so the sign is handled here.
    if (*p == '-' || *p == '+') ++p;
    std::from_chars(p, r.ptr, exp);
    if (neg) exp = -exp;
  }
  // Puts the point before the first digit: 10.765 has exponent 1, so e is 2.
  out.e = exp + 1;
  return out;
}

// Digits of round(value x 10^k) without leading zeros ("" for zero).
// Returns the count, or -1 when more than `cap` digits would be needed.
int scaledDigits(const Decimal& dec, int k, char* out, int cap) {
  // p is the number of digits left of the point after scaling. 10.765 with k = 2 gives p = 4:
  // "1076" is kept and the following 5 lifts it to "1077".
  int p = dec.e + k;
  if (p < 0) return 0;
  if (p == 0) {
    if (dec.d[0] < '5') return 0;
    out[0] = '1';
    return 1;
  }
  // The extra digit leaves room for a carry out of the top.
  if (p + 1 > cap) return -1;
  for (int i = 0; i < p; ++i) out[i] = i < 15 ? dec.d[i] : '0';
  if (p < 15 && dec.d[p] >= '5') {
    int i = p - 1;
    while (i >= 0 && out[i] == '9') out[i--] = '0';
    // The kept digits were all nines: 9.996 with k = 2 keeps "999", turns it into "000" and ends
    // as "1000".
    if (i < 0) {
      std::memmove(out + 1, out, static_cast<size_t>(p));
      out[0] = '1';
      ++p;
    } else {
      ++out[i];
    }
  }
  int z = 0;
  while (z < p && out[z] == '0') ++z;
  std::memmove(out, out + z, static_cast<size_t>(p - z));
  return p - z;
}

void stars(uint8_t* dst, int l) { std::memset(dst, '*', static_cast<size_t>(l)); }

// Lays out [-]int[.frac] right-aligned in l bytes; false when it does not fit.
// `s` holds the n digits of the value scaled by 10^k.
bool layout(const char* s, int n, int k, bool neg, int l, uint8_t* dst) {
  int intDigits = n > k ? n - k : 1;
  // A value that rounds to zero has no digits and so gets no minus: -0.001 with two decimals is
  // "0.00".
  bool sign = neg && n > 0;
  int len = (sign ? 1 : 0) + intDigits + (k > 0 ? k + 1 : 0);
  if (len > l) return false;
  uint8_t* p = dst;
  std::memset(p, ' ', static_cast<size_t>(l - len));
  p += l - len;
  if (sign) *p++ = '-';
  if (n > k) {
    std::memcpy(p, s, static_cast<size_t>(n - k));
    p += n - k;
  } else {
    *p++ = '0';
  }
  if (k > 0) {
    *p++ = '.';
    if (n >= k) {
      std::memcpy(p, s + n - k, static_cast<size_t>(k));
    } else {
      // Fills the gap after the point: the single digit "5" with k = 2 becomes 0.05.
      std::memset(p, '0', static_cast<size_t>(k - n));
      std::memcpy(p + k - n, s, static_cast<size_t>(n));
    }
  }
  return true;
}

}  // namespace

// Clamps before the cast, since converting an out-of-range double to int is undefined. The
// fraction is cut toward zero.
int toCount(double v) {
  if (std::isnan(v)) return 0;
  if (v > 1e9) return 1000000000;
  if (v < -1e9) return -1000000000;
  return static_cast<int>(v);
}

namespace {

bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// The end of an exponent that starts at p[i] (E or e, an optional sign, at
// least one digit); i itself when there is none.
int exponentEnd(const uint8_t* p, int i, int n) {
  if (i >= n || (p[i] != 'E' && p[i] != 'e')) return i;
  int j = i + 1;
  if (j < n && (p[j] == '+' || p[j] == '-')) ++j;
  int k = j;
  while (k < n && isDigit(p[k])) ++k;
  return k > j ? k : i;
}

// Correctly rounded value of unsigned decimal text (digits, '.', exponent),
// as strtod gives it whatever the locale: beyond the range of a double, an
// exponent with a minus gives 0, any other one infinity.
double decimalText(const uint8_t* b, int n) {
  std::string text;
  if (*b == '.') text = "0";  // from_chars wants a digit before the point
  text.append(reinterpret_cast<const char*>(b), static_cast<size_t>(n));
  double v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec == std::errc::result_out_of_range)
    return text.find("e-") != std::string::npos || text.find("E-") != std::string::npos ? 0.0 : HUGE_VAL;
  return v;
}

}  // namespace

double parseNumber(const uint8_t* p, int n) {
  int i = 0;
  while (i < n && p[i] == ' ') ++i;
  bool neg = false;
  if (i < n && (p[i] == '-' || p[i] == '+')) neg = p[i++] == '-';
  int start = i, digits = 0, frac = 0;
  bool dot = false;
  uint64_t mant = 0;
  for (; i < n; ++i) {
    uint8_t c = p[i];
    if (isDigit(c)) {
      mant = mant * 10 + (c - '0');  // only used while digits <= 15
      ++digits;
      if (dot) ++frac;
    } else if (c == '.' && !dot) {
      dot = true;
    } else {
      break;
    }
  }
  if (digits == 0) return 0;
  const int end = exponentEnd(p, i, n);
  // exact: both operands are exactly representable, the quotient is rounded once
  const double v =
      end == i && digits <= 15 ? static_cast<double>(mant) / kPow10[frac] : decimalText(p + start, end - start);
  return neg ? -v : v;
}

bool validDate(int y, int m, int d) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

// Counts years from March, which puts the leap day last and moves January and February into the
// previous year. 2000-01-01 gives yy = 6799, mm = 10 and the result 2451545.
double jdnOf(int y, int m, int d) {
  int a = (14 - m) / 12;
  int64_t yy = y + 4800 - a;
  int mm = m + 12 * a - 3;
  return static_cast<double>(d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045);
}

// Inverse of jdnOf(): 2451545 gives b = 67, dd = 99, mm = 10 and so 2000-01-01. The empty date 0
// gets no special treatment here.
void ymdOf(double jdn, int& y, int& m, int& d) {
  int64_t a = static_cast<int64_t>(jdn) + 32044;
  int64_t b = (4 * a + 3) / 146097;
  int64_t c = a - 146097 * b / 4;
  int64_t dd = (4 * c + 3) / 1461;
  int64_t e = c - 1461 * dd / 4;
  int64_t mm = (5 * e + 2) / 153;
  d = static_cast<int>(e - (153 * mm + 2) / 5 + 1);
  m = static_cast<int>(mm + 3 - 12 * (mm / 10));
  y = static_cast<int>(100 * b + dd - 4800 + mm / 10);
}

double parseDate8(const uint8_t* p) {
  int v[8];
  for (int i = 0; i < 8; ++i) {
    if (p[i] < '0' || p[i] > '9') return 0;
    v[i] = p[i] - '0';
  }
  int y = v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3];
  int m = v[4] * 10 + v[5], d = v[6] * 10 + v[7];
  return validDate(y, m, d) ? jdnOf(y, m, d) : 0;
}

// Gives up decimals one by one until the text fits: 123.456 in 5 bytes with d = 2 would need 6 for
// "123.46", so it becomes "123.5". Stars appear when no try fits.
void formatStr(double x, int l, int d, uint8_t* dst) {
  if (!std::isfinite(x)) return stars(dst, l);
  bool neg = x < 0;
  double ax = std::fabs(x);
  char s[320];
  if (ax < 1e15 && ax == std::floor(ax)) {
    // whole numbers (the common key case) need no decimal rounding
    int64_t v = static_cast<int64_t>(ax);
    int n = 0;
    char rev[20];
    while (v > 0) {
      rev[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    }
    for (int i = 0; i < n; ++i) s[i] = rev[n - 1 - i];
    for (int k = d; k >= 0; --k) {
      std::memset(s + n, '0', static_cast<size_t>(k));
      if (layout(s, n + (n ? k : 0), k, neg, l, dst)) return;
    }
    return stars(dst, l);
  }
  Decimal dec = decimalOf(ax);
  // The integer digits alone are wider than the slot, so dropping decimals cannot help.
  if (dec.e > l) return stars(dst, l);
  for (int k = d; k >= 0; --k) {
    int n = scaledDigits(dec, k, s, static_cast<int>(sizeof s));
    if (n >= 0 && layout(s, n, k, neg, l, dst)) return;
  }
  stars(dst, l);
}

// Rounds in decimal and reads the result back as text: 10.765 with d = 2 becomes "1077e-2", and
// 1250 with d = -2 becomes "13e2".
double roundHalfAway(double x, int d) {
  if (!std::isfinite(x) || x == 0) return x;
  Decimal dec = decimalOf(std::fabs(x));
  // The limits lie beyond the decimal exponents a double can have and keep the sum below from
  // overflowing.
  if (d > 400) d = 400;
  if (d < -400) d = -400;
  int p = dec.e + d;
  if (p >= 15) return x;  // nothing to round within the precision
  char s[40];
  int n = scaledDigits(dec, d, s, 20);
  if (n <= 0) return 0;
  std::string text(s, static_cast<size_t>(n));
  text.push_back('e');
  text.append(std::to_string(-d));
  double v = 0;
  std::from_chars(text.data(), text.data() + text.size(), v);
  return x < 0 ? -v : v;
}

}  // namespace xb::ex
