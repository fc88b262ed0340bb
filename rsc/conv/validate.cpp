// Range check of doubles, switched off by CV_DisableValidateDoubleAndClampToRange.
#include <cmath>

#include "platform/platform.h"
#include "rsc/internal.h"

namespace rm {
namespace {

int gDisabled = -1;  // -1: not read yet

bool disabled() {
  if (gDisabled < 0) {
    const char* v = plat::getEnv("CV_DisableValidateDoubleAndClampToRange");
    gDisabled = v && v[0] == '1' ? 1 : 0;
  }
  return gDisabled == 1;
}

}  // namespace

void validateDoubleReset() { gDisabled = -1; }

int32_t validateDouble(double* value, double maximum, double minimum, double replacementAbove,
                       double replacementBelow) {
  if (!value || disabled()) return 0;
  uint64_t bits;
  std::memcpy(&bits, value, 8);
  uint64_t exponent = bits >> 52 & 0x7FF;
  if (exponent == 0) *value = 0.0;  // zeros of either sign and denormals, then the range
  if (exponent == 0x7FF) {
    *value = replacementBelow;
    return 2;
  }
  if (*value > maximum) {
    *value = replacementAbove;
    return 1;
  }
  if (*value < minimum) {
    *value = replacementBelow;
    return 2;
  }
  return 0;
}

}  // namespace rm
