// The run-time configuration loader: finds the product's corvanth.rsc,
// loads its 'rtCf' resource through the manager and hands the bytes to the
// parser of the support library.  It sits with the manager so that the
// support library needs nothing above it.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "rsc/rsc.h"
#include "support/support.h"

namespace rm {
namespace {

constexpr const char* kConfigName = "corvanth.rsc";
constexpr size_t kPathSize = FN_PATH_SIZE;

// The product names its configuration file in one case, and it is looked
// for under that name only: the current directory may hold thousands of
// files, and a name missing there in every case would cost a scan of them
// all at every start.  A bare name is looked for as the manager would, in
// the current directory and along CV_RSRCPATH.
bool openConfigFile(rfHandle* h, const std::string& path) {
  *h = 0;
  if (path.size() >= kPathSize) return false;  // never open a name cut short
  char found[kPathSize] = {};
  const bool bare = path.find_first_of("/\\:") == std::string::npos;
  if (bare) {
    if (findFile(nullptr, found, path.c_str(), "CV_RSRCPATH", nullptr, FIND_EXACT_NAME) != 0) return false;
  } else if (plat::existsExact(path.c_str())) {
    std::memcpy(found, path.c_str(), path.size() + 1);
  } else {
    return false;
  }
  return openFile(h, found, 0) == 0 && *h > 0;
}

}  // namespace

// The copy handed out is taken with malloc; the caller frees it with free.
int32_t readRuntimeConfigResource(void** data) {
  if (data) *data = nullptr;
  const char* cv = plat::getEnv("CV");
  std::string path = cv ? std::string(cv) + plat::kSep + kConfigName : std::string(kConfigName);
  rfHandle h = 0;
  if (!openConfigFile(&h, path)) {
    if (!cv) return -1;
    // A development tree (\kwtr...) keeps the file in its source folder.
    std::string lower = cv;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (lower.size() < 5 || !plat::isSep(lower[0]) || lower.compare(1, 4, "kwtr") != 0) return -1;
    path = std::string(cv) + plat::kSep + "source" + plat::kSep + kConfigName;
    if (!openConfigFile(&h, path)) return -1;
  }

  int32_t id = -1;
  if (const char* alias = plat::getEnv("CV_RTCONFIG")) {
    const int32_t first = 0;
    int32_t found = -1;
    if (aliasQuery(&found, 0, TYPE_RTCONFIG, RQ_ID_AT, &first, alias) == 0) id = found;
  }
  int32_t size = 0;
  if (void* loaded = rm::load(0, TYPE_RTCONFIG, id)) {
    uint32_t bytes = 0;
    if (resourceInfo(&bytes, sizeof bytes, loaded, RI_DATA_SIZE) == 0 && bytes > 0 && bytes <= 0x7FFFFFFFu) {
      void* copy = std::malloc(bytes);
      if (copy) {
        std::memcpy(copy, loaded, bytes);
        if (data) *data = copy;
        else std::free(copy);
      }
      size = static_cast<int32_t>(bytes);
    }
    rm::free(loaded);
  }
  closeFile(h);
  return size;
}

int32_t loadRuntimeConfig(int32_t* doubleByteActive) {
  if (doubleByteActive) *doubleByteActive = 0;
  void* copy = nullptr;
  const int32_t size = readRuntimeConfigResource(&copy);
  if (!copy || size <= 0) {
    std::free(copy);
    return 1;
  }
  const bool ok = parseRuntimeConfigData(static_cast<const uint8_t*>(copy), static_cast<size_t>(size));
  std::free(copy);
  if (!ok) return 1;
  if (doubleByteActive && runtimeConfig.bytePositionCount >= 2) *doubleByteActive = 1;
  return 0;
}

}  // namespace rm
