// Helpers shared by the conversion sources.
#pragma once

#include <cstdint>
#include <cstring>

#include "rscconv/rscconv.h"
#include "support/support.h"

namespace rm::cv {

// Item count of a definition, or -1 when `size` bytes cannot hold it.
inline int64_t definitionCount(const void* def, uint32_t size) {
  if (!def || size < 4) return -1;
  uint32_t count = getLE32(def);
  if (count > (size - 4) / 16) return -1;
  return count;
}

inline DefinitionItem definitionItem(const void* def, uint32_t index) {
  const uint8_t* p = static_cast<const uint8_t*>(def) + 4 + 16 * size_t(index);
  return DefinitionItem{getLE32(p), getLE32(p + 4), getLE32(p + 8), getLE32(p + 12)};
}

// Size of an alignment kind: 1, 2, 4, 8, or 0 when the kind has no size.
inline uint32_t kindSize(uint32_t kind) {
  switch (kind) {
    case ITEM_INT8:
    case ITEM_OPAQUE: return 1;
    case ITEM_INT16: return 2;
    case ITEM_INT32: return 4;
    case ITEM_DOUBLE: return 8;
    default: return 0;
  }
}

// The kind whose alignment a scalar item takes.
inline uint32_t alignKindOf(const DefinitionItem& it) {
  if (it.kind == ITEM_STRUCT_BEGIN || it.kind == ITEM_STRUCT_END) return it.extra;
  if (it.extra & ITEM_ALIGN_AS) return (it.extra >> 2) & 0x7F;
  return it.kind;
}

// Groups nest at most this deep, in definitions and in programs: the
// compiler and the engine walk them recursively.
inline constexpr uint32_t MAX_GROUP_DEPTH = 100;

inline ConversionContext makeContext(int32_t direction, void* native, uint32_t nativeSize, void* file,
                              uint32_t fileSize, int32_t writing) {
  ConversionContext c;
  c.direction = direction;
  c.nativeBase = static_cast<uint8_t*>(native);
  c.nativeSize = native || direction == 1 ? nativeSize : 0;
  c.fileBase = static_cast<uint8_t*>(file);
  c.fileSize = file || direction == 0 ? fileSize : 0;
  c.writing = writing;
  c.nativeCursor = c.fileCursor = 0;
  c.lastElement = -1;
  c.stackDepth = 0;
  c.resultLength = 0;
  return c;
}


}  // namespace rm::cv
