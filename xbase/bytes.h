// The engine's short names for the fixed-width little-endian helpers of
// support/: every file format is read and written byte by byte through them,
// independent of the host's byte order; and the one big-endian read.
#pragma once

#include <cstdint>

#include "support/support.h"

namespace xb::detail {

inline constexpr auto& get16 = getLE16;
inline constexpr auto& put16 = putLE16;
inline constexpr auto& get32 = getLE32;
inline constexpr auto& put32 = putLE32;
inline constexpr auto& get64 = getLE64;
inline constexpr auto& put64 = putLE64;
// IEEE 754 double, little-endian (NDX numeric and date keys).
inline constexpr auto& getDouble = getLEDouble;
inline constexpr auto& putDouble = putLEDouble;
inline int32_t getS32(const uint8_t* p) { return static_cast<int32_t>(getLE32(p)); }
// Eight bytes as a big-endian number, as the index's searches order them:
// written out byte by byte, which compilers make one load (and a byte swap
// where the host is little-endian) on every host.
inline uint64_t getBE64(const uint8_t* p) {
  return uint64_t{p[0]} << 56 | uint64_t{p[1]} << 48 | uint64_t{p[2]} << 40 | uint64_t{p[3]} << 32 |
         uint64_t{p[4]} << 24 | uint64_t{p[5]} << 16 | uint64_t{p[6]} << 8 | uint64_t{p[7]};
}

}  // namespace xb::detail
