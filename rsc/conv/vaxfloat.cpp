// VAX D-floating <-> IEEE double, in place.
//
// VAX D: four little-endian 16-bit words; the first holds the sign, an 8-bit
// exponent (bias 128, 0.1f form) and the top 7 fraction bits; 55 fraction
// bits in all.  IEEE exponents 895..1149 have a VAX form; smaller magnitudes
// become 0.
#include "rsc/internal.h"

namespace rm {
namespace {

void store16Pair(uint8_t* p, uint32_t v) {  // high word first, each little-endian
  p[0] = uint8_t(v >> 16);
  p[1] = uint8_t(v >> 24);
  p[2] = uint8_t(v);
  p[3] = uint8_t(v >> 8);
}

uint32_t load16Pair(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8) << 16 | uint32_t(p[2] | p[3] << 8); }

}  // namespace

void vaxToIeee(void* pv) {
  uint8_t* p = static_cast<uint8_t*>(pv);
  uint32_t h = load16Pair(p);
  uint32_t l = load16Pair(p + 4);
  uint32_t s = h & 0x80000000u;
  uint32_t m = h & 0x7FFFFFFFu;
  // Exponent 0 is zero on a VAX whatever the fraction (sign set: the reserved
  // operand, which has no value either): give a true zero rather than a
  // number built from the stray fraction bits.
  if ((m >> 23) == 0) {
    std::memset(p, 0, 8);
    return;
  }
  l = (l >> 3) | (m << 29);
  m >>= 3;
  if (m) m += 0x37E00000u;  // exponent bias 128 - 1 (0.1f) -> 1023: + 894
  putLE32(p, l);
  putLE32(p + 4, m | s);
}

void ieeeToVax(void* pv) {
  uint8_t* p = static_cast<uint8_t*>(pv);
  uint32_t lo = getLE32(p);
  uint32_t hi = getLE32(p + 4);
  uint32_t t = hi >> 16;
  uint32_t e = t & 0x7FF0;
  uint32_t field = 0;
  if (e != 0) {
    int32_t v = int32_t(e / 16) - 894;
    if (v <= 0) {  // too small for a VAX value
      std::memset(p, 0, 8);
      return;
    }
    bool nan = e == 0x7FF0 && ((hi & 0xFFFFF) || lo);
    if (nan) {  // no VAX form and no sensible nearest value: zero
      std::memset(p, 0, 8);
      return;
    }
    if (v > 255) {  // 2^127 or more, or infinite: the largest VAX value of that sign
      uint32_t hmax = (t & 0x8000) << 16 | 0x7FFFFFFFu;
      store16Pair(p, hmax);
      store16Pair(p + 4, 0xFFFFFFFFu);
      return;
    }
    field = uint32_t(v) * 128 + (t & 0x8000);
  }
  // 52 fraction bits shifted left by 3: the top 23 go with the exponent.
  uint64_t frac = (uint64_t(hi & 0xFFFFF) << 32 | lo) << 3;
  uint32_t h = field << 16 | uint32_t(frac >> 32);
  uint32_t l = uint32_t(frac);
  store16Pair(p, h);
  store16Pair(p + 4, l);
}

}  // namespace rm
