// The platform table: lookups by id and by name, descriptors.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "rsc/conv/conv.h"
#include "tests/rsc/conv/testutil.h"

using namespace rm;
using namespace rscconv_test;

namespace {

struct Row {
  const char* name;
  int32_t id;
  // Nine 32-bit words, 36 bytes without padding, which is why the tests may compare descriptors
  // with memcmp.
  PlatformDescriptor d;
};

// Written out again from the platform list, row by row.
const Row kExpected[] = {
    {"4x", 0, {1, 2, 4, 4, 4, 8, 0, 0, 0}},
    {"4xData", 0, {1, 2, 4, 4, 4, 8, 0, 0, 0}},
    {"pc", 1, {1, 1, 1, 1, 1, 1, 0, 0, 0}},
    {"pcData", 1, {1, 1, 1, 1, 1, 1, 0, 0, 0}},
    {"mac", 3, {1, 2, 2, 2, 2, 2, 1, 2, 1}},
    {"macData", 3, {1, 2, 2, 2, 2, 2, 1, 2, 1}},
    {"clipper", 2, {1, 2, 4, 4, 4, 8, 0, 0, 0}},
    {"clipperData", 2, {1, 2, 4, 4, 4, 8, 0, 0, 0}},
    {"clipperEv", 20, {1, 2, 4, 4, 4, 8, 0, 0, 0}},
    {"clipperX", 21, {1, 2, 4, 4, 4, 8, 0, 0, 0}},
    {"sparc", 4, {1, 2, 4, 4, 4, 8, 1, 2, 1}},
    {"sparcData", 4, {1, 2, 4, 4, 4, 8, 1, 2, 1}},
    {"hp700", 6, {1, 2, 4, 4, 4, 8, 1, 2, 1}},
    {"hp700Data", 6, {1, 2, 4, 4, 4, 8, 1, 2, 1}},
    {"vax", 5, {1, 1, 1, 1, 1, 1, 0, 0, 2}},
    {"vaxData", 5, {1, 1, 1, 1, 1, 1, 0, 0, 2}},
    {"rs6000", 9, {1, 2, 4, 4, 4, 4, 1, 2, 1}},
    {"rs6000Data", 9, {1, 2, 4, 4, 4, 4, 1, 2, 1}},
    {"winNT", 10, {1, 2, 4, 4, 4, 8, 0, 0, 0}},
    {"winNTData", 10, {1, 2, 4, 4, 4, 8, 0, 0, 0}},
    {"packedLittleEndian", 1, {1, 1, 1, 1, 1, 1, 0, 0, 0}},
    {"packedLittleEndianData", 1, {1, 1, 1, 1, 1, 1, 0, 0, 0}},
    {"sgimips", 7, {1, 2, 4, 4, 4, 8, 1, 2, 1}},
    {"sgimipsData", 7, {1, 2, 4, 4, 4, 8, 1, 2, 1}},
    {"SolarisX86", 12, {1, 2, 4, 4, 4, 4, 0, 0, 0}},
    {"SolarisX86Data", 12, {1, 2, 4, 4, 4, 4, 0, 0, 0}},
    {"LinuxX86", 18, {1, 2, 4, 4, 4, 4, 0, 0, 0}},
    {"LinuxX86Data", 18, {1, 2, 4, 4, 4, 4, 0, 0, 0}},
    {"powerMac", 14, {1, 2, 4, 4, 4, 8, 1, 2, 1}},
    {"powerMacData", 14, {1, 2, 4, 4, 4, 8, 1, 2, 1}},
    {"os2x86", 16, {1, 2, 4, 4, 4, 8, 0, 0, 0}},
    {"os2x86Data", 16, {1, 2, 4, 4, 4, 8, 0, 0, 0}},
    {"powerMacMWERKS", 22, {1, 2, 4, 4, 4, 4, 1, 2, 1}},
    {"powerMacMWERKSData", 22, {1, 2, 4, 4, 4, 4, 1, 2, 1}},
    {"macMWERKS", 19, {1, 2, 4, 4, 4, 4, 1, 2, 1}},
    {"macMWERKSData", 19, {1, 2, 4, 4, 4, 4, 1, 2, 1}},
    {"native", 10, {1, 2, 4, 4, 4, 8, 0, 0, 0}},
    {"nativeData", 10, {1, 2, 4, 4, 4, 8, 0, 0, 0}},
};

// Walks the table in row order, so a row that is added, removed or moved must be changed in
// kExpected too.
TEST(rscconvPlatform, EveryRowFoundByNameWithItsDescriptor) {
  // Fatal on a mismatch, because the loop below indexes both tables with the same fixed count.
  ASSERT_EQ(platformRowCount(), 38);
  // Ids met so far. Several rows share an id: 1 belongs to pc, pcData, packedLittleEndian and
  // packedLittleEndianData.
  std::set<int32_t> seen;
  for (int32_t i = 0; i < 38; ++i) {
    const Row& r = kExpected[i];
    SCOPED_TRACE(r.name);
    EXPECT_STREQ(platformRowName(i), r.name);
    EXPECT_EQ(platformRowId(i), r.id);
    EXPECT_EQ(platformIdByName(r.name), r.id);
    // Looked up by id, not by row, so rows sharing an id must also share one descriptor.
    const PlatformDescriptor* d = platformDescriptor(r.id);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(std::memcmp(d, &r.d, 36), 0);
    // The name of an id is that of its first row.
    if (seen.insert(r.id).second) {
      // Checked only when the id is new: for 10 the answer is "winNT", since that row stands
      // before "native".
      EXPECT_STREQ(platformName(r.id), r.name);
    }
  }
  // Indexes outside the table are answered with null or -1 instead of being read.
  EXPECT_EQ(platformRowName(38), nullptr);
  EXPECT_EQ(platformRowId(-1), -1);
}

// An unknown name falls back to the native id 10, so a caller can't tell a misspelt name from a
// native one by the result. An unknown id does show: its name is a fixed text and its descriptor
// is null.
TEST(rscconvPlatform, NameLookupsAndFallbacks) {
  EXPECT_EQ(platformIdByName("native"), 10);
  EXPECT_EQ(platformIdByName("winNT"), 10);
  EXPECT_EQ(platformIdByName("Native"), 10);  // not a row: the native id
  EXPECT_EQ(platformIdByName("WinNT"), 10);
  // A result other than 10 proves that the row was really found.
  EXPECT_EQ(platformIdByName("vaxData"), 5);
  EXPECT_EQ(platformIdByName("PC"), 10);  // case-sensitive
  EXPECT_EQ(platformIdByName(""), 10);
  EXPECT_EQ(platformIdByName(nullptr), 10);
  EXPECT_STREQ(platformName(10), "winNT");
  EXPECT_STREQ(platformName(1), "pc");
  EXPECT_STREQ(platformName(0), "4x");
  EXPECT_STREQ(platformName(11), "not recognized");
  EXPECT_STREQ(platformName(-1), "not recognized");
  // 11 and 8 are gaps in the id sequence, not values past its end.
  EXPECT_EQ(platformDescriptor(11), nullptr);
  EXPECT_EQ(platformDescriptor(8), nullptr);
}

TEST(rscconvPlatform, DescriptorComparisons) {
  // Equality goes by content, not by id: 20 and 2 are different platforms with the same layout.
  EXPECT_TRUE(descriptorsEqual(platformDescriptor(20), platformDescriptor(2)));
  EXPECT_EQ(std::memcmp(platformDescriptor(20), platformDescriptor(2), 36), 0);
  EXPECT_TRUE(descriptorsEqual(platformDescriptor(0), platformDescriptor(10)));
  // These two differ in a single word, the 8-byte alignment: 4 for id 12 and 8 for id 10.
  EXPECT_FALSE(descriptorsEqual(platformDescriptor(12), platformDescriptor(10)));
  // Null is allowed on either side and equals only null.
  EXPECT_FALSE(descriptorsEqual(platformDescriptor(1), nullptr));
  EXPECT_TRUE(descriptorsEqual(nullptr, nullptr));
  // Compares pointers: the native descriptor is the very entry that the lookup of id 10 returns.
  EXPECT_EQ(nativeDescriptor(), platformDescriptor(10));
  const PlatformDescriptor* n = nativeDescriptor();
  EXPECT_EQ(n->align2, 2u);
  EXPECT_EQ(n->align8, 8u);
  EXPECT_EQ(n->format8, 0u);
}

TEST(rscconvPlatform, BuiltinDefinitions) {
  // Starts at a value no definition has, so a size that was never written would show.
  uint32_t size = 99;
  const void* dd = builtinDefinition(TYPE_DATA_DEF, &size);
  ASSERT_NE(dd, nullptr);
  // A definition is a count word followed by four words per item: 6 items give 1 + 4 * 6 = 25
  // words, or 100 bytes.
  EXPECT_EQ(size, 100u);
  const Definition expectDd = words({6, 3, 1, 0, 14, 5, 0, 0, 4, 3, 1, 0, 15, 3, 1, 0, 1, 3, 1, 0, 1, 3, 1, 0, 1});
  EXPECT_EQ(std::memcmp(dd, expectDd.data(), 100), 0);
  const void* al = builtinDefinition(TYPE_ALIAS, &size);
  ASSERT_NE(al, nullptr);
  // Nine items: 1 + 4 * 9 = 37 words, or 148 bytes.
  EXPECT_EQ(size, 148u);
  EXPECT_EQ(nativeWord(al, 0), 9u);
  EXPECT_EQ(nativeWord(al, 1 + 4 * 8), 1u);  // the last item: bytes of the alias text
  // A type without a built-in definition gives null and also sets the size to 0, so no stale size
  // is left behind.
  EXPECT_EQ(builtinDefinition(TYPE_MESSAGES, &size), nullptr);
  EXPECT_EQ(size, 0u);
  // The size pointer is optional, and repeated calls return the same address.
  EXPECT_EQ(builtinDefinition(TYPE_ALIAS, nullptr), al);
}

}  // namespace
