// Helpers shared by the support library's tests.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/support.h"
#include "tempdir.h"

namespace supporttest {

// Writes a name given with '\' as the main separator and '/' as the other one
// in this system's native pair.
inline std::string N(const std::string& s) {
  std::string r = s;
  for (char& c : r) {
    if (c == '\\') c = plat::kSep;
    else if (c == '/') c = plat::kAltSep;
  }
  return r;
}

// A Shift_JIS configuration: lead bytes 0x81-0x9F and 0xE0-0xFC, second bytes
// 0x40-0x7E and 0x80-0xFC (so '\' and the lower-case letters can be second
// bytes).  `extraTrail` adds one more second-byte value (e.g. the native
// separator, where it is not a Shift_JIS second byte).  Installed for the
// lifetime of the object, then the empty configuration is restored.
class ShiftJisConfig {
 public:
  explicit ShiftJisConfig(int extraTrail = -1, bool withClasses = true);
  ~ShiftJisConfig();
  ShiftJisConfig(const ShiftJisConfig&) = delete;
  ShiftJisConfig& operator=(const ShiftJisConfig&) = delete;

 private:
  ByteRange lead_[2];
  ByteRange trail_[3];
  ByteRangeList positions_[2];
  // class storage
  ByteRange classRanges_[CLASS_COUNT][3];
  ByteRange excludeRanges_[CLASS_COUNT][1];
  std::string members_[CLASS_COUNT];
  RuntimeConfig saved_;
};

using testcommon::readFile;  // "" when missing
using testcommon::TempDir;   // a fresh directory, removed with its files
using testcommon::writeFile;

// Sets an environment variable for the lifetime of the object.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value);
  ~EnvVar();

 private:
  std::string name_;
  std::string old_;
  bool had_;
};

// Changes the current directory for the lifetime of the object.
class CurrentDir {
 public:
  explicit CurrentDir(const std::string& dir);
  ~CurrentDir();

 private:
  std::string old_;
};

}  // namespace supporttest
