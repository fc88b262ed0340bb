// The engine's short names for the fixed-width little-endian helpers of
// support/: every file format is read and written byte by byte through them,
// independent of the host's byte order.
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

}  // namespace xb::detail
