// The fuzzed bytes become a resource file image on disk, which is opened
// (without write-back, so the image is never changed), every type walked,
// every resource loaded, read as a string list, its messages looked up, and
// the file closed.  The manager must survive any image; leaks are left to
// the leak checker.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "rsc/directory/directory.h"
#include "rsc/internal.h"
#include "rsc/rsc.h"
#include "rsc/strlist/strlist.h"

using namespace rm;

namespace {

constexpr int32_t kMaxTypes = 64;
constexpr int32_t kMaxPerType = 256;

void removeImage();

const std::string& imagePath() {
  static std::string path;
  if (path.empty()) {
    std::random_device rd;
    path = plat::tempDirectory() + plat::kSep + "rsc_fuzz_" + std::to_string(rd()) + ".rsc";
    std::atexit(removeImage);
  }
  return path;
}

void removeImage() { plat::remove(imagePath().c_str()); }

int32_t countEntry(const char* text, const int32_t*, int32_t n, void* extra) {
  *static_cast<int64_t*>(extra) += n + (text[0] != 0);
  return 0;
}

void walkResource(rfHandle h, uint32_t type, int32_t id, const char* alias, std::vector<char>& message) {
  void* data = alias && alias[0] ? loadByAlias(h, type, id, alias) : load(h, type, id);
  if (data == nullptr) return;
  int32_t size = 0;
  resourceInfo(&size, sizeof size, data, RI_DATA_SIZE);
  int64_t seen = 0;
  strListImageForEach(data, static_cast<uint32_t>(size), countEntry, &seen);
  int32_t infoCount = 0, count = 0;
  strListImageHeader(&infoCount, &count, nullptr, data, static_cast<uint32_t>(size));
  const char* text = nullptr;
  int32_t info[8];
  int32_t n = 0;
  uint32_t first = 0;
  if (strListImageEntry(&text, info, 8, &n, data, static_cast<uint32_t>(size), 0) == 0 && n > 0)
    first = static_cast<uint32_t>(info[0]);
  rm::free(data);

  StringList* list = strListLoad(h, type, id);
  if (list) strListFree(list);

  if (type == TYPE_MESSAGES) {
    const uint32_t numbers[] = {0, 1, first, first + 1, first + 7, 0x7FFFFFFF, 0xFFFFFFFF};
    for (uint32_t number : numbers) getMessage(message.data(), h, static_cast<uint32_t>(id), number);
    getMessage(message.data(), 0, static_cast<uint32_t>(id), first);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t length) {
  const std::string& path = imagePath();
  {
    plat::OwnedStream s(plat::open(path.c_str(), "wb"));
    if (!s) return 0;
    plat::write(s.get(), bytes, length);
  }

  rfHandle h = 0;
  if (openFile(&h, path.c_str(), RM_OPEN_NO_WRITEBACK) == 0) {
    // A converted list is loaded whole, so a message may be as long as the
    // data once converted.
    std::vector<char> message(4 * length + 4096);
    FileRecord* file = fileOf(h);
    std::vector<uint32_t> types(file ? file->typeCount + 1 : 1, 0);
    int32_t live = 0;
    handleInfo(&live, sizeof live, h, FQ_LIVE_TYPES, getCurrentOwner());
    handleInfo(types.data(), static_cast<uint32_t>(types.size() * 4), h, FQ_ALL_TYPES, getCurrentOwner());
    if (live > static_cast<int32_t>(types.size())) std::abort();
    for (int32_t t = 0; t < live && t < kMaxTypes; ++t) {
      int32_t count = 0;
      resourceQuery(&count, h, types[t], RQ_COUNT, nullptr);
      for (int32_t i = 0; i < count && i < kMaxPerType; ++i) {
        DirEntry* e = dirEntryByIndex(h, types[t], nullptr, static_cast<uint32_t>(i));
        if (e == nullptr) break;
        std::string alias = e->alias ? aliasText(e->alias) : "";
        walkResource(h, types[t], e->rscId, alias.c_str(), message);
      }
      int32_t lowest = 0;
      resourceQuery(&lowest, h, types[t], RQ_LOWEST_ID, nullptr);
      resourceQuery(&lowest, h, types[t], RQ_HIGHEST_ID, nullptr);
    }
    char title[64];
    handleInfo(title, sizeof title, h, FQ_TITLE, getCurrentOwner());
    closeFile(h);
  }
  shutdownManager();
  return 0;
}
