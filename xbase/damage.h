// How a reader of the engine's files reports damage: the reason, where the
// caller asked for one, and kErrDamaged.
#pragma once

#include <string>

#include "xbase/xbase.h"

namespace xb::detail {

inline int damaged(std::string* why, const std::string& text) {
  if (why) *why = text;
  return kErrDamaged;
}

}  // namespace xb::detail
