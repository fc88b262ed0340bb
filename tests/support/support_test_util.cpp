/*
 * Swaps process-wide state in constructors and puts it back in destructors: the character
 * configuration, one environment variable or the current directory. The old value is saved before
 * the new one goes in, so nested guards must end in reverse order, as scopes do. The installed
 * configuration points into the ShiftJisConfig object's own arrays and strings, so that object has
 * to stay alive in place while the configuration is used.
 */
#include "support_test_util.h"

#include <cstring>
#include <vector>

namespace supporttest {

ShiftJisConfig::ShiftJisConfig(int extraTrail, bool withClasses) {
  saved_ = runtimeConfig;
  lead_[0] = {0x81, 0x9F};
  lead_[1] = {0xE0, 0xFC};
  trail_[0] = {0x40, 0x7E};
  trail_[1] = {0x80, 0xFC};
  int trailCount = 2;
  // A single byte is a range with equal ends: 0x2F adds 0x2F-0x2F as a third range, while the
  // default of -1 leaves two.
  if (extraTrail >= 0) trail_[trailCount++] = {static_cast<uint32_t>(extraTrail), static_cast<uint32_t>(extraTrail)};
  positions_[0] = {2, lead_};
  positions_[1] = {trailCount, trail_};

  RuntimeConfig c = {};
  c.bytePositionCount = 2;
  c.positionRanges = positions_;
  if (withClasses) {
    // Each class: up to three include ranges, one exclude range, a member string.
    auto set = [&](int cls, std::initializer_list<ByteRange> inc, ByteRange exc, const char* members) {
      int i = 0;
      for (const ByteRange& r : inc) classRanges_[cls][i++] = r;
      c.classes[cls].includeRanges = {i, classRanges_[cls]};
      excludeRanges_[cls][0] = exc;
      // A high end of zero means no exclusion: {0, 0} gives a count of 0, {0x5C, 0x5C} a count of
      // 1.
      c.classes[cls].excludeRanges = {exc.high ? 1 : 0, excludeRanges_[cls]};
      members_[cls].clear();
      if (members) members_[cls].append(members, std::strlen(members));
      c.classes[cls].members = members ? members_[cls].data() : nullptr;
    };
    set(CLASS_BLANK, {}, {0, 0}, " ");
    set(CLASS_SPACE, {{0x09, 0x0D}}, {0, 0}, nullptr);
    set(CLASS_CONTROL, {{0x01, 0x1F}, {0x7F, 0x7F}}, {0, 0}, nullptr);
    set(CLASS_DIGIT, {{0x30, 0x39}, {0x824F, 0x8258}}, {0, 0}, nullptr);
    set(CLASS_XDIGIT, {}, {0, 0}, "0123456789ABCDEFabcdef");
    set(CLASS_LOWER, {{0x61, 0x7A}, {0x8281, 0x829A}}, {0, 0}, nullptr);
    set(CLASS_UPPER, {{0x41, 0x5A}, {0x8260, 0x8279}}, {0, 0}, nullptr);
    set(CLASS_PUNCT, {{0x21, 0x2F}, {0x3A, 0x40}, {0x5B, 0x60}}, {0x5C, 0x5C}, "{|}~");
    set(CLASS_OTHER_ALPHA, {{0xA6, 0xDF}}, {0, 0}, "\x88\x9F");
    set(CLASS_OTHER_SPACE, {{0x8140, 0x8140}}, {0, 0}, nullptr);
  }
  runtimeConfig = c;
}

ShiftJisConfig::~ShiftJisConfig() { runtimeConfig = saved_; }

EnvVar::EnvVar(const char* name, const char* value) : name_(name) {
  const char* old = plat::getEnv(name);
  // Tells an unset variable from one set to an empty text, so that the destructor passes null just
  // for the unset one.
  had_ = old != nullptr;
  if (old) old_ = old;
  plat::setEnv(name, value);
}

EnvVar::~EnvVar() { plat::setEnv(name_.c_str(), had_ ? old_.c_str() : nullptr); }

CurrentDir::CurrentDir(const std::string& dir) : old_(plat::currentDirectory()) { plat::changeDirectory(dir.c_str()); }

CurrentDir::~CurrentDir() { plat::changeDirectory(old_.c_str()); }

}  // namespace supporttest
