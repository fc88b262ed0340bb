// Conversion wired into the resource manager: resources with data
// definitions written to files of every platform layout, closed, reopened
// and loaded; the file bytes of big-endian platforms checked by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "rsc/conv/conv.h"
#include "rsc/directory/directory.h"
#include "rsc/internal.h"
#include "rsc/rsc.h"
#include "tests/common/tempdir.h"
#include "tests/rsc/conv/testutil.h"

using namespace rm;
using namespace rscconv_test;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t T_INTS = fourCC("tInt");
constexpr uint32_t T_DBLS = fourCC("tDbl");
constexpr uint32_t T_GRPS = fourCC("tGrp");
constexpr uint32_t T_NEST = fourCC("tNst");
constexpr uint32_t T_RAW = fourCC("tRaw");

// Definitions as an author on this (native) platform writes them.
const Definition kInts = def(
    {{ITEM_INT8, 1, 0, 0}, {ITEM_INT16, 2, 0, 0}, {ITEM_INT32, 4, 0, 0}, {ITEM_INT8, 1, 0, 0}, {ITEM_INT32, 4, 0, 0}});
const Definition kDbls =
    def({{ITEM_DOUBLE, 8, 0, 0}, {ITEM_INT32, 4, 0, 0}, {ITEM_DOUBLE, 8, 0, 0}, {ITEM_DOUBLE, 8, 0, 0}});
const Definition kGrps = def({{ITEM_INT32, 4, 0, 0},
                              {ITEM_GROUP, 0, 0, 2},
                              {ITEM_INT16, 2, 0, 0},
                              {ITEM_DOUBLE, 8, 0, 0},
                              {ITEM_INT8, 1, 0, 0}});
const Definition kNest = def({{ITEM_INT16, 2, 0, 0},
                              {ITEM_GROUP, 0, 0, 5},
                              {ITEM_STRUCT_BEGIN, 8, 0, ITEM_DOUBLE},
                              {ITEM_INT8, 1, 0, 0},
                              {ITEM_INT32, 4, 0, 0},
                              {ITEM_GROUP, 0, 0, 1},
                              {ITEM_INT16, 2, 0, 0},
                              {ITEM_STRUCT_END, 8, 0, ITEM_DOUBLE},
                              {ITEM_INT32, 4, 0, 0},
                              {ITEM_GROUP, 0, 0, 1},
                              {ITEM_GROUP, 0, 2, 2},
                              {ITEM_INT8, 1, 0, 0},
                              {ITEM_INT32, 4, 0, 0},
                              {ITEM_INT8, 1, 0, 0}});
// Opaque from the start: stored as it is on every platform.
const Definition kRaw = def({{ITEM_OPAQUE, 1, 0, 0}, {ITEM_INT32, 4, 0, 0}});

// Native records, laid out as the native platform aligns them, in its
// little-endian byte order on every host.
struct Writer {
  Bytes b;
  void align(size_t a) {
    while (b.size() % a) b.push_back(0);
  }
  uint8_t* grow(size_t n) {
    b.resize(b.size() + n);
    return b.data() + b.size() - n;
  }
  void i8(uint8_t v) { b.push_back(v); }
  void i16(int16_t v) {
    align(2);
    putLE16(grow(2), uint16_t(v));
  }
  void i32(int32_t v) {
    align(4);
    putLE32(grow(4), uint32_t(v));
  }
  void dbl(double v) {
    align(8);
    putLEDouble(grow(8), v);
  }
};

Bytes intsRecord() {
  Writer w;
  w.i8(0x11);
  w.i16(0x2233);
  w.i32(0x44556677);
  w.i8(0x88);
  w.i32(int32_t(0x99AABBCCu));
  w.align(4);
  return w.b;
}

Bytes dblsRecord() {
  Writer w;
  w.dbl(1.0);
  w.i32(-5);
  w.dbl(-1234.5678);
  w.dbl(std::ldexp(0.7, -100));
  w.align(8);
  return w.b;
}

Bytes grpsRecord(int32_t n) {
  Writer w;
  w.i32(n);
  for (int32_t i = 0; i < n; ++i) {
    w.i16(int16_t(-i - 1));
    w.dbl(0.25 * i + 3.0);
  }
  w.i8(0x7E);
  w.align(8);
  return w.b;
}

Bytes nestRecord() {
  Writer w;
  w.i16(3);
  for (int i = 0; i < 3; ++i) {
    w.align(8);
    w.i8(uint8_t(0xA0 + i));
    w.i32(i);  // that many int16 follow
    for (int j = 0; j < i; ++j) w.i16(int16_t(0x0102 * (j + 1)));
    w.align(8);
  }
  w.i32(2);
  for (int k = 0; k < 2; ++k)
    for (int j = 0; j < 2; ++j) {
      w.i8(uint8_t(k * 2 + j));
      w.i32(1000 * k + j);
    }
  w.i8(0x5A);
  w.align(4);
  return w.b;
}

Bytes rawRecord() { return Bytes{9, 8, 7, 6, 5, 4, 3, 2, 1}; }

struct Resource {
  uint32_t type;
  int32_t id;
  Bytes data;
  const char* alias;
};

std::vector<Resource> resources() {
  return {{T_INTS, 1, intsRecord(), nullptr},  {T_INTS, 2, intsRecord(), "second"}, {T_DBLS, 1, dblsRecord(), nullptr},
          {T_GRPS, 1, grpsRecord(3), "three"}, {T_GRPS, 2, grpsRecord(0), nullptr}, {T_NEST, 7, nestRecord(), nullptr},
          {T_RAW, 1, rawRecord(), nullptr}};
}

class rscconvFiles : public testing::Test {
 public:
  testcommon::TempDir tmp;
  const std::string dir = tmp.path();
  void SetUp() override { ASSERT_FALSE(dir.empty()); }
  void TearDown() override { shutdownManager(); }
  std::string path(const char* name) const { return dir + "/" + name; }

  // A native file holding the definitions of the test types.
  rfHandle openDefinitions() {
    std::string p = path("defs.rsc");
    EXPECT_EQ(createNativeFile(p.c_str(), nullptr, 0), 0);
    rfHandle h = 0;
    EXPECT_EQ(openFile(&h, p.c_str(), RM_OPEN_WRITE), 0);
    const std::pair<uint32_t, const Definition*> defs[] = {
        {T_INTS, &kInts}, {T_DBLS, &kDbls}, {T_GRPS, &kGrps}, {T_NEST, &kNest}, {T_RAW, &kRaw}};
    for (auto& [type, d] : defs) EXPECT_EQ(rscAdd(h, TYPE_DATA_DEF, int32_t(type), d->data(), d->size(), nullptr), 0);
    return h;
  }

  // Writes every resource to a new file of the platform.
  void writeFile(int32_t platform) {
    rfHandle defs = openDefinitions();
    std::string p = path("data.rsc");
    ASSERT_EQ(createFile(p.c_str(), nullptr, 0, platform), 0);
    rfHandle h = 0;
    ASSERT_EQ(openFile(&h, p.c_str(), RM_OPEN_WRITE), 0);
    for (const Resource& r : resources()) {
      SCOPED_TRACE(r.type);
      if (r.alias) ASSERT_EQ(rscAddWithAlias(h, r.type, r.id, r.data.data(), uint32_t(r.data.size()), r.alias), 0);
      else ASSERT_EQ(rscAdd(h, r.type, r.id, r.data.data(), uint32_t(r.data.size()), nullptr), 0);
    }
    closeFile(h);
    closeFile(defs);
  }

  // Reopens data.rsc alone and loads every resource back.
  void checkFile(int32_t platform) {
    // Only the data file is open now: everything comes from it.
    rfHandle h = 0;
    ASSERT_EQ(openFile(&h, path("data.rsc").c_str(), 0), 0);
    for (const Resource& r : resources()) {
      SCOPED_TRACE(testing::Message() << std::hex << r.type << " id " << r.id);
      if (r.alias) {  // the alias came back with the resource
        int32_t id = 0;
        EXPECT_EQ(idByAlias(&id, h, r.type, r.alias, getCurrentOwner()), 0);
        EXPECT_EQ(id, r.id);
      }
      void* data = r.alias ? loadByAlias(h, r.type, r.id, r.alias) : load(h, r.type, r.id);
      ASSERT_NE(data, nullptr) << managerError();
      uint32_t size = 0;
      ASSERT_EQ(resourceInfo(&size, sizeof size, data, RI_DATA_SIZE), 0);
      ASSERT_EQ(size, r.data.size());
      EXPECT_EQ(std::memcmp(data, r.data.data(), size), 0);
      uint32_t stored = 0;
      resourceInfo(&stored, sizeof stored, data, RI_FILE_SIZE);
      if (!convNeeded(h, r.type) || r.type == T_RAW) {
        EXPECT_EQ(stored, size);
      }
      EXPECT_EQ(rm::free(data), 0);
    }
    // The file carries the definitions in its own platform's layout.
    if (convNeeded(h, T_INTS)) {
      void* d = load(h, TYPE_DATA_DEF, int32_t(T_INTS));
      ASSERT_NE(d, nullptr);
      const PlatformDescriptor* pd = platformDescriptor(platform);
      EXPECT_EQ(nativeWord(d, 0), 5u);
      EXPECT_EQ(nativeWord(d, 1 + 4 * 1 + 1), pd->align2);
      EXPECT_EQ(nativeWord(d, 1 + 4 * 1 + 2), pd->format2);
      EXPECT_EQ(nativeWord(d, 1 + 4 * 2 + 1), pd->align4);
      EXPECT_EQ(nativeWord(d, 1 + 4 * 2 + 2), pd->format4);
      rm::free(d);
    }
    closeFile(h);
  }

  Bytes fileBytes(uint32_t offset, uint32_t size) {
    plat::OwnedStream s(plat::open(path("data.rsc").c_str(), "rb"));
    Bytes b(size);
    if (!s) return {};
    plat::seek(s.get(), offset, 0);
    b.resize(plat::read(s.get(), b.data(), size));
    return b;
  }
};

const int32_t kPlatforms[] = {0, 1, 2, 3, 4, 5, 9, 10, 12};

TEST_F(rscconvFiles, EveryLayoutRoundTrips) {
  for (int32_t platform : kPlatforms) {
    SCOPED_TRACE(platformName(platform));
    writeFile(platform);
    if (HasFatalFailure()) return;
    // Two passes: the second must end with the bytes the first ended with, so
    // the programs cached in the type records went with the file.
    int32_t bytesAfter[2] = {0, 0};
    for (int pass = 0; pass < 2; ++pass) {
      checkFile(platform);
      if (HasFatalFailure()) return;
      bytesAfter[pass] = getStatistics()->blockBytes;
    }
    EXPECT_EQ(bytesAfter[1], bytesAfter[0]);
    for (const char* f : {"defs.rsc", "data.rsc"}) plat::remove(path(f).c_str());
  }
}

// Opens data.rsc, loads (type, id), and returns the stored bytes.
Bytes storedBytes(rscconvFiles* t, uint32_t type, int32_t id) {
  rfHandle h = 0;
  if (openFile(&h, t->path("data.rsc").c_str(), 0) != 0) return {};
  void* data = load(h, type, id);
  if (!data) return {};
  LoadedResource* rec = loadedRecordOf(data);
  uint32_t offset = rec->fileOffset, size = rec->fileSize;
  rm::free(data);
  closeFile(h);
  return t->fileBytes(offset, size);
}

TEST_F(rscconvFiles, BigEndianFileBytes) {
  writeFile(4);  // sparc: native alignment, big-endian
  EXPECT_EQ(storedBytes(this, T_INTS, 1),
            (Bytes{0x11, 0, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0, 0, 0, 0x99, 0xAA, 0xBB, 0xCC}));
  // A count, three (int16, double) pairs, a final byte, padding to 8: the
  // native offsets, big-endian values.
  const Bytes expect{0,    0,    0, 3,                                // 0: count
                     0xFF, 0xFF, 0, 0, 0x40, 0x08, 0, 0, 0, 0, 0, 0,  // 4: -1, 8: 3.0
                     0xFF, 0xFE, 0, 0, 0,    0,    0, 0,              // 16: -2
                     0x40, 0x0A, 0, 0, 0,    0,    0, 0,              // 24: 3.25
                     0xFF, 0xFD, 0, 0, 0,    0,    0, 0,              // 32: -3
                     0x40, 0x0C, 0, 0, 0,    0,    0, 0,              // 40: 3.5
                     0x7E, 0,    0, 0, 0,    0,    0, 0};             // 48: the byte
  EXPECT_EQ(storedBytes(this, T_GRPS, 1), expect);
  // Raw data is stored unconverted.
  EXPECT_EQ(storedBytes(this, T_RAW, 1), rawRecord());
  // The file's copy of a definition: sparc's alignments and formats, in
  // platform 1's packed little-endian words.
  const Definition sparc = words({5, 1, 1, 0, 0, 2, 2, 1, 0, 3, 4, 2, 0, 1, 1, 0, 0, 3, 4, 2, 0});
  EXPECT_EQ(storedBytes(this, TYPE_DATA_DEF, int32_t(T_INTS)), sparc.bytes);
}

TEST_F(rscconvFiles, MacAndVaxFileBytes) {
  writeFile(3);  // 68k Mac: 2-byte alignment, big-endian
  EXPECT_EQ(storedBytes(this, T_INTS, 1),
            (Bytes{0x11, 0, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0, 0x99, 0xAA, 0xBB, 0xCC}));
  shutdownManager();
  plat::remove(path("defs.rsc").c_str());
  plat::remove(path("data.rsc").c_str());
  writeFile(5);  // VAX: packed, VAX doubles
  Bytes b = storedBytes(this, T_DBLS, 1);
  ASSERT_EQ(b.size(), 28u);
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 12), (Bytes{0x80, 0x40, 0, 0, 0, 0, 0, 0, 0xFB, 0xFF, 0xFF, 0xFF}));
}

TEST_F(rscconvFiles, DamagedCountsFailTheLoad) {
  writeFile(4);
  // Make the stored count of T_GRPS 1 claim far more pairs than it holds.
  rfHandle h = 0;
  ASSERT_EQ(openFile(&h, path("data.rsc").c_str(), 0), 0);
  void* data = load(h, T_GRPS, 1);
  ASSERT_NE(data, nullptr);
  uint32_t offset = loadedRecordOf(data)->fileOffset;
  rm::free(data);
  closeFile(h);
  shutdownManager();
  plat::OwnedStream s(plat::open(path("data.rsc").c_str(), "r+b"));
  ASSERT_NE(s, nullptr);
  const uint8_t huge[4] = {0x10, 0, 0, 0};
  plat::seek(s.get(), offset, 0);
  ASSERT_EQ(plat::write(s.get(), huge, 4), 4u);
  ASSERT_EQ(plat::close(s.release()), 0);
  int32_t bytesAfter[2] = {0, 0};
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_EQ(openFile(&h, path("data.rsc").c_str(), 0), 0);
    EXPECT_EQ(load(h, T_GRPS, 1), nullptr);
    EXPECT_EQ(managerError(), CVTERR_OVERRUN);
    void* other = load(h, T_GRPS, 2);  // the file stays usable
    EXPECT_NE(other, nullptr);
    rm::free(other);
    closeFile(h);
    bytesAfter[pass] = getStatistics()->blockBytes;
  }
  EXPECT_EQ(bytesAfter[1], bytesAfter[0]);  // nothing kept of the failed loads
}

TEST_F(rscconvFiles, NoDefinitionNoConversion) {
  // A foreign file without the type's definition anywhere refuses the add.
  std::string p = path("data.rsc");
  ASSERT_EQ(createFile(p.c_str(), nullptr, 0, 4), 0);
  rfHandle h = 0;
  ASSERT_EQ(openFile(&h, p.c_str(), RM_OPEN_WRITE), 0);
  Bytes r = intsRecord();
  EXPECT_EQ(rscAdd(h, T_INTS, 1, r.data(), uint32_t(r.size()), nullptr), CVTERR_NO_DEFINITION);
  EXPECT_EQ(load(h, T_INTS, 1), nullptr);
  closeFile(h);
  // A native file needs none.
  ASSERT_EQ(createNativeFile(path("defs.rsc").c_str(), nullptr, 0), 0);
  ASSERT_EQ(openFile(&h, path("defs.rsc").c_str(), RM_OPEN_WRITE), 0);
  EXPECT_EQ(convNeeded(h, T_INTS), 0);
  EXPECT_EQ(convNeeded(h, TYPE_DATA_DEF), 1);  // definitions are always in platform 1's form
  EXPECT_EQ(rscAdd(h, T_INTS, 1, r.data(), uint32_t(r.size()), nullptr), 0);
  closeFile(h);
}

TEST_F(rscconvFiles, ConvertingWithoutAProgramUsesAnOpenDefinition) {
  rfHandle defs = openDefinitions();
  Bytes r = grpsRecord(2);
  uint32_t length = 0;
  // No program pointer: built from the open definition and freed again.
  int32_t bytesBefore = getStatistics()->blockBytes;
  ASSERT_EQ(convFileLength(&length, nullptr, r.data(), uint32_t(r.size()), T_GRPS), 0);
  EXPECT_EQ(length, r.size());  // the native file's layout
  EXPECT_EQ(getStatistics()->blockBytes, bytesBefore);
  // A null program: built and handed to the caller.
  ConversionProgram* p = nullptr;
  Bytes out(r.size());
  uint32_t hasDoubles = 0;
  ASSERT_EQ(convFileToNative(&hasDoubles, &length, out.data(), uint32_t(out.size()), &p, r.data(), uint32_t(r.size()),
                             T_GRPS, 1),
            0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(hasDoubles, 1u);
  EXPECT_EQ(out, r);
  EXPECT_EQ(convFileToNative(nullptr, &length, nullptr, 0, &p, r.data(), 8, T_GRPS, 1), CVTERR_NO_BUFFER);
  EXPECT_EQ(convNativeToFile(&length, nullptr, 0, &p, r.data(), 8, T_GRPS, 1), CVTERR_NO_BUFFER);
  convFreeProgram(p);
  EXPECT_EQ(convNativeLength(&length, nullptr, r.data(), 8, fourCC("none")), CVTERR_NO_DEFINITION);
  ConversionProgram* held = p;
  EXPECT_EQ(convProgramFromResource(&held, nullptr, defs, T_GRPS), RM_ERR_BAD_ARGUMENT);
  closeFile(defs);
}

TEST_F(rscconvFiles, ProgramsAreCachedInTheTypeRecords) {
  writeFile(9);  // rs6000
  rfHandle h = 0;
  ASSERT_EQ(openFile(&h, path("data.rsc").c_str(), 0), 0);
  EXPECT_EQ(convNeeded(h, T_INTS), 1);
  EXPECT_EQ(convNeeded(h, TYPE_ALIAS), 1);
  TypeRecord* type = findTypeRecord(h, T_INTS);
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(type->conversion, nullptr);
  void* data = load(h, T_INTS, 1);
  ASSERT_NE(data, nullptr);
  type = findTypeRecord(h, T_INTS);
  ConversionProgram* cached = type->conversion;
  ASSERT_NE(cached, nullptr);
  EXPECT_EQ(type->conversionShared, 0);
  // Asked again: the cached program, nothing new.
  int32_t isNew = 9, shared = 9;
  ConversionProgram* p = nullptr;
  EXPECT_EQ(convPrepare(&isNew, &shared, &p, h, T_INTS, nullptr), 1);
  EXPECT_EQ(p, cached);
  EXPECT_EQ(isNew, 0);
  EXPECT_EQ(shared, 0);
  // Definitions use the built-in program, shared.
  p = nullptr;
  EXPECT_EQ(convPrepare(&isNew, &shared, &p, h, TYPE_DATA_DEF, nullptr), 1);
  EXPECT_EQ(p, convBuiltinDefProgram());
  EXPECT_EQ(shared, 1);
  // A definition that starts with opaque data: a program, but no conversion.
  p = nullptr;
  EXPECT_EQ(convPrepare(&isNew, &shared, &p, h, T_RAW, nullptr), 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(programOps(p)[0].opcode, OP_OPAQUE);
  EXPECT_EQ(findTypeRecord(h, T_RAW)->conversion, p);
  // A type the file lacks: built, left to the caller.
  p = nullptr;
  EXPECT_EQ(convPrepare(&isNew, &shared, &p, h, fourCC("none"), nullptr), CVTERR_NO_DEFINITION);
  EXPECT_EQ(p, nullptr);
  rm::free(data);
  closeFile(h);
}

TEST(rscconvManager, CreateRefusesUnknownPlatforms) {
  testcommon::TempDir tmp;
  std::string p = tmp.file("rscconv_badplatform.rsc");
  EXPECT_EQ(createFile(p.c_str(), nullptr, 0, 11), CVTERR_BAD_PLATFORM);
  EXPECT_FALSE(plat::exists(p.c_str()));
}

}  // namespace
