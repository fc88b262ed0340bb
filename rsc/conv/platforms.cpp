// The table of known platforms: names, ids and data layouts.
#include <cstring>

#include "rsc/conv/conv.h"

namespace rm {
namespace {

// One row per accepted spelling, so several rows can carry the same id. Going from a name to an id
// and back may change the name: "packedLittleEndian" gives 1, and 1 gives "pc".
struct PlatformRow {
  const char* name;
  int32_t id;
  PlatformDescriptor descriptor;
};

// Lookup order matters: every lookup takes the first matching row.
constexpr PlatformDescriptor kAligned = {1, 2, 4, 4, 4, 8, 0, 0, 0};
constexpr PlatformDescriptor kPacked = {1, 1, 1, 1, 1, 1, 0, 0, 0};
constexpr PlatformDescriptor kMac68k = {1, 2, 2, 2, 2, 2, 1, 2, 1};
constexpr PlatformDescriptor kBigAligned = {1, 2, 4, 4, 4, 8, 1, 2, 1};
constexpr PlatformDescriptor kVax = {1, 1, 1, 1, 1, 1, 0, 0, 2};
constexpr PlatformDescriptor kBigDouble4 = {1, 2, 4, 4, 4, 4, 1, 2, 1};
constexpr PlatformDescriptor kLittleDouble4 = {1, 2, 4, 4, 4, 4, 0, 0, 0};

// Rows that share an id must keep equal descriptors, since a lookup by id uses only the first of
// them. "winNT" stands above "native", so id 10 is reported as "winNT".
constexpr PlatformRow kPlatforms[] = {
    {"4x", 0, kAligned},
    {"4xData", 0, kAligned},
    {"pc", 1, kPacked},
    {"pcData", 1, kPacked},
    {"mac", 3, kMac68k},
    {"macData", 3, kMac68k},
    {"clipper", 2, kAligned},
    {"clipperData", 2, kAligned},
    {"clipperEv", 20, kAligned},
    {"clipperX", 21, kAligned},
    {"sparc", 4, kBigAligned},
    {"sparcData", 4, kBigAligned},
    {"hp700", 6, kBigAligned},
    {"hp700Data", 6, kBigAligned},
    {"vax", 5, kVax},
    {"vaxData", 5, kVax},
    {"rs6000", 9, kBigDouble4},
    {"rs6000Data", 9, kBigDouble4},
    {"winNT", 10, kAligned},
    {"winNTData", 10, kAligned},
    {"packedLittleEndian", 1, kPacked},
    {"packedLittleEndianData", 1, kPacked},
    {"sgimips", 7, kBigAligned},
    {"sgimipsData", 7, kBigAligned},
    {"SolarisX86", 12, kLittleDouble4},
    {"SolarisX86Data", 12, kLittleDouble4},
    {"LinuxX86", 18, kLittleDouble4},
    {"LinuxX86Data", 18, kLittleDouble4},
    {"powerMac", 14, kBigAligned},
    {"powerMacData", 14, kBigAligned},
    {"os2x86", 16, kAligned},
    {"os2x86Data", 16, kAligned},
    {"powerMacMWERKS", 22, kBigDouble4},
    {"powerMacMWERKSData", 22, kBigDouble4},
    {"macMWERKS", 19, kBigDouble4},
    {"macMWERKSData", 19, kBigDouble4},
    {"native", 10, kAligned},
    {"nativeData", 10, kAligned},
};
constexpr int32_t kRowCount = int32_t(sizeof kPlatforms / sizeof kPlatforms[0]);
// A row added or dropped stops the build here until the count is changed as well.
static_assert(kRowCount == 38, "the platform table has 38 rows");

// Scans from the top and returns null for an id without a row, such as 8.
const PlatformRow* rowOfId(int32_t id) {
  for (const PlatformRow& r : kPlatforms)
    if (r.id == id) return &r;
  return nullptr;
}

}  // namespace

const char* platformName(int32_t id) {
  const PlatformRow* r = rowOfId(id);
  return r ? r->name : "not recognized";
}

// Names must match exactly, case included. A null or unknown name gives PLATFORM_NATIVE, so the
// result alone does not show that the lookup failed.
int32_t platformIdByName(const char* name) {
  if (name)
    for (const PlatformRow& r : kPlatforms)
      if (std::strcmp(r.name, name) == 0) return r.id;
  return PLATFORM_NATIVE;
}

const PlatformDescriptor* platformDescriptor(int32_t id) {
  const PlatformRow* r = rowOfId(id);
  // The result points into the constant table: it stays valid for the whole run and must not be
  // freed.
  return r ? &r->descriptor : nullptr;
}

const PlatformDescriptor* nativeDescriptor() { return platformDescriptor(PLATFORM_NATIVE); }

bool descriptorsEqual(const PlatformDescriptor* a, const PlatformDescriptor* b) {
  if (!a || !b) return a == b;
  // Compares the raw bytes, so one differing value is enough: kAligned and kLittleDouble4 differ
  // only in the sixth, 8 against 4.
  return std::memcmp(a, b, sizeof(PlatformDescriptor)) == 0;
}

int32_t platformRowCount() { return kRowCount; }

// Rows run from 0 to 37; outside them the result is null, which can end a walk over the table.
const char* platformRowName(int32_t row) { return row >= 0 && row < kRowCount ? kPlatforms[row].name : nullptr; }

int32_t platformRowId(int32_t row) { return row >= 0 && row < kRowCount ? kPlatforms[row].id : -1; }

}  // namespace rm
