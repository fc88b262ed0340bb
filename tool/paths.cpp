// Names and keys shared by the commands.  File names are taken apart and put
// together only by the support library; these wrappers add the length checks
// that keep an over-long name from being cut into another one.
#include <cstring>
#include <string>

#include "support/support.h"
#include "tool/tool.h"

namespace tabcat {

bool buildPath(char* out, const char* device, const char* directory, const char* name, const char* extension) {
  out[0] = 0;
  buildFileName(out, device, directory, name, extension);
  // buildFileName refuses a result longer than 127 bytes with an empty one;
  // an empty result from non-empty pieces therefore means "too long".
  const bool anything =
      (device && *device) || (directory && *directory) || (name && *name) || (extension && *extension);
  return out[0] != 0 || !anything;
}

bool splitPath(const char* name, char* device, char* directory, char* nameOut, char* extension) {
  // The device output is always written for a name that is taken apart, so a
  // marker left in it means the name was refused (too long for the buffers).
  char dev[FN_DEVICE_SIZE] = "\x01";
  if (directory) directory[0] = 0;
  if (nameOut) nameOut[0] = 0;
  if (extension) extension[0] = 0;
  if (!name || !*name) {
    if (device) device[0] = 0;
    return true;
  }
  parseFileName(name, dev, directory, nameOut, extension);
  if (dev[0] == '\x01') {
    if (device) device[0] = 0;
    return false;
  }
  if (device) std::memcpy(device, dev, FN_DEVICE_SIZE);
  return true;
}

bool registeredPath(const std::string& recorded, char* trimmed, char* path) {
  path[0] = 0;
  const size_t n = recorded.size() < kRecordedNameSize - 1 ? recorded.size() : kRecordedNameSize - 1;
  std::memcpy(trimmed, recorded.data(), n);
  trimmed[n] = 0;
  trimBlanks(trimmed);
  if (std::strlen(trimmed) >= PATH_SIZE) return false;
  if (state().pathKeeping) {
    std::memcpy(path, trimmed, std::strlen(trimmed) + 1);
    return true;
  }
  return buildPath(path, nullptr, state().dictionaryDir, trimmed, nullptr);
}

std::string fixedKey(const char* a, int widthA, const char* b, int widthB, const char* c, int widthC) {
  std::string key;
  auto piece = [&key](const char* text, int width) {
    size_t n = text ? std::strlen(text) : 0;
    if (n > static_cast<size_t>(width)) n = static_cast<size_t>(width);
    key.append(text ? text : "", n);
    key.append(static_cast<size_t>(width) - n, ' ');
  };
  piece(a, widthA);
  piece(b, widthB);
  if (c) piece(c, widthC);
  return key;
}

}  // namespace tabcat
