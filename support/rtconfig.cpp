// The run-time configuration loader: reads the 'rtCf' resource of the
// product's corvanth.rsc and fills runtimeConfig.  Every count and length in
// the resource is checked against its size; a resource that does not hold
// what its counts claim is refused as a whole, so the configuration is either
// read in full or left empty (single-byte text).
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "rsc/rsc.h"
#include "support/support.h"

namespace {

constexpr const char* kConfigName = "corvanth.rsc";
constexpr size_t kPathSize = FN_PATH_SIZE;

// Reads 32-bit little-endian words from the resource, never past its end.
class Cursor {
 public:
  Cursor(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  size_t offset() const { return offset_; }
  bool atEnd() const { return offset_ >= size_; }
  size_t left() const { return offset_ < size_ ? size_ - offset_ : 0; }
  bool word(uint32_t* out) {
    if (left() < 4) return false;
    const uint8_t* p = data_ + offset_;
    *out = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    offset_ += 4;
    return true;
  }
  bool skip(size_t n) {
    if (left() < n) return false;
    offset_ += n;
    return true;
  }
  // Padding runs to the next offset that is a multiple of 4 from the start
  // of the resource (the same as alignUp on the malloc'ed copy).
  void alignTo4() { offset_ = (offset_ + 3) & ~static_cast<size_t>(3); }
  const uint8_t* here() const { return data_ + offset_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t offset_ = 0;
};

int32_t signedWord(uint32_t w) { return static_cast<int32_t>(w); }

// One range list: int32 n, then n (low, high) pairs.
bool readRangeList(Cursor& c, ByteRangeList* list) {
  list->count = 0;
  list->ranges = nullptr;
  uint32_t n = 0;
  if (!c.word(&n) || signedWord(n) < 0) return false;
  if (n == 0) return true;
  if (c.left() / 8 < n) return false;  // more pairs than the resource holds
  auto* ranges = static_cast<ByteRange*>(std::calloc(n, sizeof(ByteRange)));
  if (!ranges) return false;
  for (uint32_t i = 0; i < n; ++i) {
    c.word(&ranges[i].low);
    c.word(&ranges[i].high);
  }
  list->count = signedWord(n);
  list->ranges = ranges;
  return true;
}

bool readClass(Cursor& c, CharClass* cls) {
  uint32_t length = 0;
  if (!c.word(&length) || signedWord(length) < 0 || c.left() < length) return false;
  if (length > 1) {
    // The member string must end within its bytes.
    const void* nul = std::memchr(c.here(), 0, length);
    if (!nul) return false;
    cls->members = static_cast<char*>(std::malloc(length));
    if (!cls->members) return false;
    std::memcpy(cls->members, c.here(), length);
  }
  c.skip(length);
  c.alignTo4();
  return readRangeList(c, &cls->includeRanges) && readRangeList(c, &cls->excludeRanges);
}

}  // namespace

// Parses the resource data into runtimeConfig; false (and nothing kept) when
// it is malformed or memory runs out.  Not in the public header: the loader
// below, its tests and its fuzz target use it.
bool parseRuntimeConfigData(const uint8_t* data, size_t size) {
  releaseRuntimeConfig();
  Cursor c(data, size);
  uint32_t w[8] = {};
  for (uint32_t& x : w)
    if (!c.word(&x)) return false;
  runtimeConfig.word0 = signedWord(w[0]);
  runtimeConfig.word4 = signedWord(w[4]);
  runtimeConfig.word5 = signedWord(w[5]);
  runtimeConfig.shiftJisToJis = signedWord(w[6]);
  int32_t count = signedWord(w[7]);
  if (w[1] == 0) count = 0;  // multi-byte support off: no position lists
  if (count < 0 || static_cast<size_t>(count) > c.left() / 4) {
    releaseRuntimeConfig();
    return false;
  }
  bool ok = true;
  if (count > 0) {
    runtimeConfig.positionRanges =
        static_cast<ByteRangeList*>(std::calloc(static_cast<size_t>(count), sizeof(ByteRangeList)));
    ok = runtimeConfig.positionRanges != nullptr;
    if (ok) runtimeConfig.bytePositionCount = count;
    for (int32_t i = 0; ok && i < count; ++i) ok = readRangeList(c, &runtimeConfig.positionRanges[i]);
  }
  if (ok && !c.atEnd())
    for (int i = 0; ok && i < CLASS_COUNT; ++i) ok = readClass(c, &runtimeConfig.classes[i]);
  if (!ok) releaseRuntimeConfig();
  return ok;
}

namespace {

// The product names its configuration file in one case, and it is looked
// for under that name only: the current directory may hold thousands of
// files, and a name missing there in every case would cost a scan of them
// all at every start.  A bare name is looked for as the manager would, in
// the current directory and along CV_RSRCPATH.
bool openConfigFile(rm::rfHandle* h, const std::string& path) {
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
  return rm::openFile(h, found, 0) == 0 && *h > 0;
}

}  // namespace

void releaseRuntimeConfig() {
  if (runtimeConfig.positionRanges) {
    for (int32_t i = 0; i < runtimeConfig.bytePositionCount; ++i)
      std::free(runtimeConfig.positionRanges[i].ranges);
    std::free(runtimeConfig.positionRanges);
  }
  runtimeConfig.positionRanges = nullptr;
  runtimeConfig.bytePositionCount = 0;
  for (CharClass& cls : runtimeConfig.classes) {
    std::free(cls.members);
    std::free(cls.includeRanges.ranges);
    std::free(cls.excludeRanges.ranges);
    cls = CharClass{};
  }
}

// The copy handed out is taken with malloc; the caller frees it with free.
int32_t readRuntimeConfigResource(void** data) {
  if (data) *data = nullptr;
  const char* cv = plat::getEnv("CV");
  std::string path = cv ? std::string(cv) + plat::kSep + kConfigName : std::string(kConfigName);
  rm::rfHandle h = 0;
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
    if (rm::aliasQuery(&found, 0, rm::TYPE_RTCONFIG, rm::RQ_ID_AT, &first, alias) == 0) id = found;
  }
  int32_t size = 0;
  if (void* loaded = rm::load(0, rm::TYPE_RTCONFIG, id)) {
    uint32_t bytes = 0;
    if (rm::resourceInfo(&bytes, loaded, rm::RI_DATA_SIZE) == 0 && bytes > 0 &&
        bytes <= 0x7FFFFFFFu) {
      void* copy = std::malloc(bytes);
      if (copy) {
        std::memcpy(copy, loaded, bytes);
        if (data) *data = copy; else std::free(copy);
      }
      size = static_cast<int32_t>(bytes);
    }
    rm::free(loaded);
  }
  rm::closeFile(h);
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
