// Random definitions and random data through compile, measure and convert in
// both directions.  Every buffer is allocated at exactly the size the engine
// is told, so a step past its end is caught by the sanitizer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "rsc/conv/conv.h"
#include "support/support.h"

using namespace rm;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// Exactly-sized heap copy.
struct Exact {
  uint8_t* p = nullptr;
  uint32_t n = 0;
  explicit Exact(uint32_t size, const uint8_t* from = nullptr) : n(size) {
    p = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (from) std::memcpy(p, from, size);
    else std::memset(p, 0xA5, size);
  }
  ~Exact() { std::free(p); }
};

ConversionContext context(int32_t direction, uint8_t* native, uint32_t nativeSize, uint8_t* file, uint32_t fileSize,
                          int32_t writing) {
  ConversionContext c{};
  c.direction = direction;
  c.nativeBase = native;
  c.nativeSize = nativeSize;
  c.fileBase = file;
  c.fileSize = fileSize;
  c.writing = writing;
  return c;
}

// Measure, then convert into a buffer of exactly the measured size; when the
// layouts coincide, convert in place as well.
void exercise(const ConversionProgram* p, const uint8_t* data, uint32_t size) {
  for (int32_t direction = 0; direction < 2; ++direction) {
    Exact in(size, data);
    ConversionContext m =
        direction == 0 ? context(0, nullptr, 0, in.p, in.n, 0) : context(1, in.p, in.n, nullptr, 0, 0);
    int32_t s = convRun(&m, p);
    if (s != 0) continue;
    Exact out(m.resultLength);
    ConversionContext c =
        direction == 0 ? context(0, out.p, out.n, in.p, in.n, 1) : context(1, in.p, in.n, out.p, out.n, 1);
    convRun(&c, p);  // may fail; it must never step outside `in` or `out`
    if (p->sameLayout) {
      Exact inPlace(size, data);
      ConversionContext ip = context(direction, inPlace.p, inPlace.n, inPlace.p, inPlace.n, 1);
      convRun(&ip, p);
    }
  }
  // The load and store entry points on tagged blocks.
  void* block = blockAlloc(size, 0);
  if (!block) return;
  std::memcpy(block, data, size);
  uint32_t length = size;
  convOnLoad(&block, &length, p);
  if (block) {
    check(blockSize(block) >= length || length == 0);
    void* stored = nullptr;
    uint32_t storedLength = 0;
    if (convOnStore(&storedLength, &stored, block, length, p) == 0) {
      check(stored && blockSize(stored) == storedLength);
      blockFree(stored, 1);
    } else {
      check(stored == nullptr);
    }
    blockFree(block, 1);
  }
}

const uint32_t kAligns[] = {0, 1, 2, 3, 4, 8, 16, 0x80000000u};  // the last one is refused

// A definition shaped from the input: mostly valid kinds and small numbers,
// as the little-endian words native data hold on every host.
std::vector<uint8_t> shaped(const uint8_t* b, size_t items) {
  std::vector<uint8_t> d;
  auto word = [&d](uint32_t v) {
    d.resize(d.size() + 4);
    putLE32(d.data() + d.size() - 4, v);
  };
  word(uint32_t(items));
  for (size_t i = 0; i < items; ++i, b += 4) {
    uint32_t kind = b[0] % 10;
    uint32_t align = kAligns[b[1] % 8];
    uint32_t format = b[2] % 9;
    uint32_t extra = b[3];
    if (kind == ITEM_GROUP) {
      format = b[2] % 5;  // repeat count, 0 = from the data
      if (b[2] & 0x80) format = 0xFFFFFFF0u | b[2];
      extra = b[3] % 5;  // body items
    } else if (kind == ITEM_STRUCT_BEGIN || kind == ITEM_STRUCT_END) {
      extra = b[3] % 8;
    }
    for (uint32_t w : {kind, align, format, extra}) word(w);
  }
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  uint8_t mode = data[0];
  uint8_t items = uint8_t(data[1] % 40 + 1);
  data += 2;
  size -= 2;

  ConversionProgram* p = nullptr;
  const uint8_t* rest = data;
  size_t restSize = size;
  if (mode & 1) {
    // The raw bytes as a definition: the parser must hold to the size.
    Exact def(uint32_t(size), data);
    if (defCompile(&p, def.p, def.n) == 0) {
      uint32_t used = definitionBytes(getLE32(def.p));
      rest = data + used;
      restSize = size - used;
    }
  } else {
    size_t defBytes = size_t(items) * 4;
    if (size < defBytes) return 0;
    std::vector<uint8_t> d = shaped(data, items);
    rest = data + defBytes;
    restSize = size - defBytes;
    int32_t row = (mode >> 1) % platformRowCount();
    const PlatformDescriptor* target = platformDescriptor(platformRowId(row));
    Exact raw(uint32_t(d.size()), d.data());
    void* adapted = nullptr;
    if (mode & 0x80) {
      if (defAdaptToPlatform(&adapted, raw.p, raw.n, target) == 0) {
        defCompile(&p, adapted, definitionBytes(items));
        blockFree(adapted, 1);
      }
    } else {
      defCompile(&p, raw.p, raw.n);
    }
  }
  if (p) {
    check(p->magic == PROGRAM_MAGIC && p->opCount > 0);
    exercise(p, rest, uint32_t(restSize));
    convFreeProgram(p);
  }
  return 0;
}
