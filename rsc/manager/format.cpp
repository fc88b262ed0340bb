// Byte layouts of the resource file: descriptor, id entries, and the
// recognition test.  Every field goes through the little-endian helpers.
#include "platform/platform.h"
#include "rsc/internal.h"

namespace rm {

// Turns descriptors and id entries into their byte images and back, and recognizes a resource file
// by its header signature. The descriptor is walked as nine consecutive 32-bit words from align1,
// so its fields must stay contiguous and keep their order.
void descriptorFromBytes(PlatformDescriptor* d, const uint8_t* b) {
  uint32_t* w = &d->align1;
  for (int i = 0; i < 9; ++i) w[i] = getLE32(b + 4 * i);
}

void descriptorToBytes(uint8_t* b, const PlatformDescriptor* d) {
  const uint32_t* w = &d->align1;
  for (int i = 0; i < 9; ++i) putLE32(b + 4 * i, w[i]);
}

void decodeIdEntry(IdEntryImage* e, const uint8_t* b) {
  e->deleted = getLE32(b);
  e->rscId = int32_t(getLE32(b + 4));
  e->fileOffset = getLE32(b + 8);
  e->size = getLE32(b + 12);
  // The alias fills bytes 16 to 31 and is copied raw, with no terminator added.
  std::memcpy(e->alias, b + 16, 16);
}

void encodeIdEntry(uint8_t* b, const IdEntryImage* e) {
  putLE32(b, e->deleted);
  putLE32(b + 4, uint32_t(e->rscId));
  putLE32(b + 8, e->fileOffset);
  putLE32(b + 12, e->size);
  std::memcpy(b + 16, e->alias, 16);
}

int32_t isResourceFile(const char* name) {
  char path[128] = {0};
  if (!name || findResourceFile(path, name) != 0) return 0;
  plat::OwnedStream s(plat::open(path, "rb", plat::Share::DenyNone));
  if (!s) return 0;
  uint8_t header[RSC_HEADER_SIZE];
  // A file too short to hold a header gets 0, just like a missing one.
  if (plat::read(s.get(), header, sizeof header) != sizeof header) return 0;
  uint32_t sig = getLE32(header + HDR_SIGNATURE);
  return (sig == RSC_SIGNATURE_4 || sig == RSC_SIGNATURE_5) ? 1 : 0;
}

}  // namespace rm
