// VAX D-floating conversion and the range check of doubles.  The conversions
// work on native doubles: IEEE 754 in little-endian bytes on every host.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "platform/platform.h"
#include "rsc/conv/conv.h"
#include "support/support.h"

using namespace rm;

namespace {

// Splits the eight stored bytes into little-endian 16-bit words. In VAX order w[0] is the most
// significant word: sign, 8-bit exponent and the top 7 fraction bits.
void words(const uint8_t* p, uint16_t w[4]) {
  for (int i = 0; i < 4; ++i) w[i] = getLE16(p + 2 * i);
}

// Both conversions rewrite the eight bytes in place, so one buffer serves the whole round trip.
double viaVax(double v) {
  uint8_t b[8];
  putLEDouble(b, v);
  ieeeToVax(b);
  vaxToIeee(b);
  return getLEDouble(b);
}

TEST(rscconvVax, OneAndBack) {
  uint8_t b[8];
  putLEDouble(b, 1.0);
  ieeeToVax(b);
  uint16_t w[4];
  words(b, w);
  EXPECT_EQ(w[0], 0x4080);
  EXPECT_EQ(w[1], 0);
  EXPECT_EQ(w[2], 0);
  EXPECT_EQ(w[3], 0);
  vaxToIeee(b);
  EXPECT_EQ(getLEDouble(b), 1.0);
}

TEST(rscconvVax, KnownValues) {
  struct Case {
    double v;
    uint16_t w[4];
  };
  // The exponent field is the IEEE one less 894. For 0.1 that is 1019 - 894 = 125, which is 0x3E80
  // once shifted left by 7; the top fraction bits 0x4C make it 0x3ECC.
  const Case cases[] = {
      {-1.0, {0xC080, 0, 0, 0}},
      {0.5, {0x4000, 0, 0, 0}},
      {3.0, {0x4140, 0, 0, 0}},
      {0.1, {0x3ECC, 0xCCCC, 0xCCCC, 0xCCD0}},  // IEEE fraction shifted left by 3
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    uint8_t b[8];
    putLEDouble(b, c.v);
    ieeeToVax(b);
    uint16_t w[4];
    words(b, w);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(w[i], c.w[i]) << i;
    EXPECT_EQ(viaVax(c.v), c.v);
  }
}

// The VAX fraction has 55 bits against 52 in a double, so inside the exponent range no bit may be
// lost.
TEST(rscconvVax, ValuesWithinTheRangeComeBackExactly) {
  // The fixed seed makes a failing value reproducible.
  std::mt19937_64 rng(3);
  for (int i = 0; i < 20000; ++i) {
    uint64_t bits = rng();
    // exponent 895..1149: the VAX range
    uint64_t e = 895 + rng() % 255;
    // Keeps the random sign and fraction and replaces only the exponent; 895 becomes VAX exponent
    // 1 and 1149 becomes 255.
    bits = (bits & 0x800FFFFFFFFFFFFFull) | e << 52;
    double v;
    std::memcpy(&v, &bits, 8);
    ASSERT_EQ(viaVax(v), v) << std::hexfloat << v;
  }
}

TEST(rscconvVax, ValuesWithoutAVaxForm) {
  // Too small: eight zero bytes.
  uint8_t b[8];
  putLEDouble(b, 1e-300);
  ieeeToVax(b);
  const uint8_t zero[8] = {};
  EXPECT_EQ(std::memcmp(b, zero, 8), 0);
  // 2^-129 has IEEE exponent 894, which would become the reserved VAX exponent 0; 2^-128 is the
  // smallest power of two that survives.
  EXPECT_EQ(viaVax(std::ldexp(1.0, -129)), 0.0);
  EXPECT_EQ(viaVax(0.0), 0.0);
  EXPECT_EQ(viaVax(-0.0), 0.0);
  EXPECT_EQ(viaVax(std::numeric_limits<double>::denorm_min()), 0.0);
  // Too large or infinite: the largest VAX value of that sign.
  double maxVax = viaVax(std::numeric_limits<double>::infinity());
  EXPECT_GT(maxVax, std::ldexp(1.0, 126));
  // A 55-bit fraction of all ones, rounded up on the way back, would give exactly 2^127; the
  // strict comparison rules that out.
  EXPECT_LT(maxVax, std::ldexp(1.0, 127));
  EXPECT_EQ(viaVax(std::ldexp(1.0, 127)), maxVax);
  EXPECT_EQ(viaVax(1e300), maxVax);
  EXPECT_EQ(viaVax(-std::numeric_limits<double>::infinity()), -maxVax);
  // Not a number: zero.
  EXPECT_EQ(viaVax(std::numeric_limits<double>::quiet_NaN()), 0.0);
  // The largest value below 2^127 still converts exactly.
  double below = std::nextafter(std::ldexp(1.0, 127), 0.0);
  EXPECT_EQ(viaVax(below), below);
}

TEST(rscconvVax, VaxZeroExponentReadsAsZero) {
  // A VAX value with exponent 0 is zero whatever its fraction bits.
  uint8_t b[8] = {0x7F, 0x00, 0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A};
  vaxToIeee(b);
  const double r = getLEDouble(b);
  EXPECT_EQ(r, 0.0);
  // -0.0 == 0.0 holds, so the sign needs its own check.
  EXPECT_FALSE(std::signbit(r));
}

TEST(rscconvValidate, Ranges) {
  plat::setEnv("CV_DisableValidateDoubleAndClampToRange", nullptr);
  // The switch is read once and remembered, so a changed environment counts only after a reset.
  validateDoubleReset();
  struct Case {
    double in;
    int32_t result;
    double out;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Result 0 keeps the value, 1 means above the maximum, 2 below the minimum or not finite. Even
  // +inf takes the lower replacement, -99.
  const Case cases[] = {
      {5.0, 0, 5.0},      {100.0, 0, 100.0}, {100.5, 1, 99.0},
      {-100.5, 2, -99.0}, {inf, 2, -99.0},   {-inf, 2, -99.0},
      {nan, 2, -99.0},    {-0.0, 0, 0.0},    {std::numeric_limits<double>::denorm_min(), 0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    double v = c.in;
    EXPECT_EQ(validateDouble(&v, 100.0, -100.0, 99.0, -99.0), c.result);
    EXPECT_EQ(v, c.out);
    EXPECT_FALSE(std::signbit(v) && v == 0.0);
  }
  // A zero is still checked against the range.
  double z = -0.0;
  EXPECT_EQ(validateDouble(&z, 10.0, 1.0, 9.0, 2.0), 2);
  EXPECT_EQ(z, 2.0);
}

TEST(rscconvValidate, SwitchedOffByTheEnvironment) {
  plat::setEnv("CV_DisableValidateDoubleAndClampToRange", "1yes");
  validateDoubleReset();
  double v = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(validateDouble(&v, 1.0, -1.0, 0.0, 0.0), 0);
  EXPECT_TRUE(std::isnan(v));
  plat::setEnv("CV_DisableValidateDoubleAndClampToRange", nullptr);
  EXPECT_EQ(validateDouble(&v, 1.0, -1.0, 0.0, 0.0), 0);  // read once per process
  plat::setEnv("CV_DisableValidateDoubleAndClampToRange", "0");
  validateDoubleReset();
  // v is still the NaN from above, since the switched-off calls left it alone.
  EXPECT_EQ(validateDouble(&v, 1.0, -1.0, 0.0, 0.0), 2);
  plat::setEnv("CV_DisableValidateDoubleAndClampToRange", nullptr);
  // Later tests in this process then read the cleared variable, not the "0".
  validateDoubleReset();
}

}  // namespace
