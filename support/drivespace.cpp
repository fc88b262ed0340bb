// Free space of a drive.
#include "support/support.h"

#include "platform/platform.h"

int32_t getDriveFreeSpace(uint32_t* bytes, int32_t drive) {
  if (bytes) *bytes = 0;
  if (drive < 0 || drive > 26) return SUPPORT_FAILED;
  char root[4] = "";
  if (drive > 0) {
#ifdef _WIN32
    root[0] = static_cast<char>('A' + drive - 1);
    root[1] = ':';
    root[2] = '\\';
    root[3] = '\0';
#else
    return SUPPORT_FAILED;  // POSIX has no drive letters, only the current file system
#endif
  }
  const int64_t free = plat::driveFreeSpace(root);  // "" = the current drive
  if (free < 0) return SUPPORT_FAILED;
  // More than 32 bits can hold is reported as the largest value, not wrapped.
  if (bytes) *bytes = free > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(free);
  return SUPPORT_OK;
}
