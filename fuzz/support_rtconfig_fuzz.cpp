// The 'rtCf' resource parser on arbitrary bytes: it either reads the whole
// configuration or refuses it, never reading past the data.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "support/support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size heap copy, so any read past the end is caught.
  uint8_t* copy = static_cast<uint8_t*>(std::malloc(size ? size : 1));
  if (size) std::memcpy(copy, data, size);
  if (parseRuntimeConfigData(copy, size)) {
    for (int32_t p = 0; p < runtimeConfig.bytePositionCount; ++p)
      for (uint32_t b = 0; b < 256; b += 17) (void)isByteAtPosition(b, p);
  }
  releaseRuntimeConfig();
  std::free(copy);
  return 0;
}
