// Making new resource files: the 340-byte header and nothing else.
#include <cerrno>

#include "platform/platform.h"
#include "rsc/conv/conv.h"
#include "rsc/internal.h"
#include "support/support.h"

namespace rm {

namespace {

// Writes the 340-byte header of an empty file of the platform (0: none, a
// version-4 file) to the new stream.  0, -1106 for a platform the table
// lacks, -904, or writeBlock's failure.
int32_t writeNewHeader(plat::Stream* s, const char* title, uint32_t userCode, int32_t platformId) {
  const PlatformDescriptor* d = nullptr;
  if (platformId != 0) {
    d = platformDescriptor(platformId);
    if (!d) return CVTERR_BAD_PLATFORM;
  }
  uint8_t* header = static_cast<uint8_t*>(blockAllocZero(RSC_HEADER_SIZE, TAG_RMFH));
  if (!header) return RM_ERR_NO_MEMORY;
  const char* text = title ? title : RSC_DEFAULT_TITLE;
  size_t n = std::strlen(text);
  if (n > 63) n = 63;
  std::memcpy(header, text, n);
  header[n] = 0x1A;
  putLE32(header + HDR_USER_CODE, userCode);
  putLE32(header + HDR_PLATFORM, uint32_t(platformId));
  if (d) {
    putLE32(header + HDR_ALIAS_RESOURCES, 1);
    putLE32(header + HDR_SIGNATURE, RSC_SIGNATURE_5);
    putLE32(header + HDR_VERSION, RSC_VERSION_5);
    descriptorToBytes(header + HDR_DESCRIPTOR, d);
  } else {
    putLE32(header + HDR_SIGNATURE, RSC_SIGNATURE_4);
    putLE32(header + HDR_VERSION, RSC_VERSION_4);
  }
  const int32_t r = writeBlock(header, RSC_HEADER_SIZE, s, 0);
  blockFree(header, 1);
  return r;
}

}  // namespace

int32_t createFile(const char* path, const char* title, uint32_t userCode, int32_t platformId) {
  if (!path || !*path) return RM_ERR_BAD_ARGUMENT;
  if (findOpenFile(path, nullptr) != 0) return RM_ERR_EXISTS;
  // Open files are known by the full path their search gave them; a name
  // relative to the current directory names the same file under that path.
  char full[128] = {0};
  if (findFile(nullptr, full, path, nullptr, nullptr, 0) == 0 && findOpenFile(full, nullptr) != 0) return RM_ERR_EXISTS;
  plat::OwnedStream s(plat::open(path, "wb"));
  if (!s) {
    int e = plat::lastError();
    return (e == EACCES || e == EROFS) ? RM_ERR_WRITE_DENIED : RM_ERR_FILE;
  }
  int32_t r = writeNewHeader(s.get(), title, userCode, platformId);
  // The file is whole only once its stream closed without an error; a file
  // that is not whole is not left behind.
  if (plat::close(s.release()) != 0 && r == 0) r = RM_ERR_WRITE;
  if (r != 0) plat::remove(path);
  return r;
}

int32_t createNativeFile(const char* path, const char* title, uint32_t userCode) {
  return createFile(path, title, userCode, PLATFORM_NATIVE);
}

}  // namespace rm
