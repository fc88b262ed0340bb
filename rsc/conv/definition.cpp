// Built-in data definitions and the adaptation of a definition to a platform.
#include "rsc/internal.h"

namespace rm {
namespace {

// A 32-bit item count, then that many groups of four 32-bit words.
constexpr uint32_t kDataDefDefinition[1 + 6 * 4] = {
    6, 3, 1, 0, 14, 5, 0, 0, 4, 3, 1, 0, 15, 3, 1, 0, 1, 3, 1, 0, 1, 3, 1, 0, 1,
};

// The string-list layout of alias resources: header word, entry count, then
// per entry an info count, that many info words, a string length and that
// many bytes.
constexpr uint32_t kAliasDefinition[1 + 9 * 4] = {
    9, 3, 1, 0, 14, 3, 1, 0, 0, 5, 0, 0, 4, 3, 1, 0, 15, 5, 0, 0, 1, 3, 1, 0, 15, 3, 1, 0, 1, 5, 0, 0, 1, 1, 1, 0, 1,
};
static_assert(sizeof kDataDefDefinition == 100 && sizeof kAliasDefinition == 148);

// Definitions are handed out as native (little-endian) words.
struct LittleEndianDefinitions {
  uint8_t dataDef[sizeof kDataDefDefinition];
  uint8_t alias[sizeof kAliasDefinition];
  LittleEndianDefinitions() {
    for (size_t i = 0; i < sizeof kDataDefDefinition / 4; ++i) putLE32(dataDef + 4 * i, kDataDefDefinition[i]);
    for (size_t i = 0; i < sizeof kAliasDefinition / 4; ++i) putLE32(alias + 4 * i, kAliasDefinition[i]);
  }
};

const LittleEndianDefinitions& builtins() {
  static const LittleEndianDefinitions d;
  return d;
}

// The descriptor's alignment of values of a kind (opaque data count as
// 1-byte values); 0 when the kind has none.
uint32_t descriptorAlign(const PlatformDescriptor& d, uint32_t kind) {
  switch (kind) {
    case ITEM_INT8:
    case ITEM_OPAQUE:
      return d.align1;
    case ITEM_INT16:
      return d.align2;
    case ITEM_INT32:
      return d.align4;
    case ITEM_DOUBLE:
      return d.align8;
    default:
      return 0;
  }
}

uint32_t descriptorFormat(const PlatformDescriptor& d, uint32_t kind) {
  switch (kind) {
    case ITEM_INT16:
      return d.format2;
    case ITEM_INT32:
      return d.format4;
    case ITEM_DOUBLE:
      return d.format8;
    default:
      return 0;
  }
}

}  // namespace

const void* builtinDefinition(uint32_t typeCode, uint32_t* sizeOut) {
  if (sizeOut) *sizeOut = 0;
  const void* def = nullptr;
  uint32_t size = 0;
  if (typeCode == TYPE_DATA_DEF) {
    def = builtins().dataDef;
    size = sizeof kDataDefDefinition;
  } else if (typeCode == TYPE_ALIAS) {
    def = builtins().alias;
    size = sizeof kAliasDefinition;
  }
  if (sizeOut) *sizeOut = size;
  return def;
}

int32_t defAdaptToPlatform(void** outCopy, const void* definition, uint32_t definitionSize,
                           const PlatformDescriptor* descriptor) {
  if (!outCopy) return RM_ERR_BAD_ARGUMENT;
  *outCopy = nullptr;
  if (!descriptor) return RM_ERR_BAD_ARGUMENT;
  int64_t count = cv::definitionCount(definition, definitionSize);
  if (count < 0) return CVTERR_BAD_DEFINITION;
  uint32_t bytes = definitionBytes(uint32_t(count));
  uint8_t* copy = static_cast<uint8_t*>(blockAlloc(bytes, 0));
  if (!copy) return RM_ERR_INSUFFICIENT_MEMORY;
  std::memcpy(copy, definition, bytes);
  for (uint32_t i = 0; i < uint32_t(count); ++i) {
    uint8_t* p = copy + 4 + 16 * size_t(i);
    DefinitionItem it = cv::definitionItem(copy, i);
    if (it.kind >= ITEM_INT8 && it.kind <= ITEM_DOUBLE) {
      uint32_t a = descriptorAlign(*descriptor, cv::alignKindOf(it));
      if (a) putLE32(p + 4, a);  // an alignment kind without a size stays invalid
      putLE32(p + 8, descriptorFormat(*descriptor, it.kind));
    } else if (it.kind == ITEM_STRUCT_BEGIN || it.kind == ITEM_STRUCT_END) {
      uint32_t a = descriptorAlign(*descriptor, it.extra);
      if (a) putLE32(p + 4, a);
    }
  }
  *outCopy = copy;
  return 0;
}

}  // namespace rm
