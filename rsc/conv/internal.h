// Helpers shared by the conversion sources.
#pragma once

#include <cstdint>
#include <cstring>

#include "rsc/conv/conv.h"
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
    case ITEM_OPAQUE:
      return 1;
    case ITEM_INT16:
      return 2;
    case ITEM_INT32:
      return 4;
    case ITEM_DOUBLE:
      return 8;
    default:
      return 0;
  }
}

// The kind whose alignment a scalar item takes.
inline uint32_t alignKindOf(const DefinitionItem& it) {
  if (it.kind == ITEM_STRUCT_BEGIN || it.kind == ITEM_STRUCT_END) return it.extra;
  if (it.extra & ITEM_ALIGN_AS) return (it.extra >> 2) & 0x7F;
  return it.kind;
}

// The opcodes of scalar items, named by kind and action.  The compiler picks
// one by the item's kind and format code; opcodes of the same action stay
// distinct by the format code they come from, and the suffix _Fn marks a
// format code that no platform of the table produces.  OP_GROUP, OP_OPAQUE,
// OP_STRUCT_BEGIN and OP_STRUCT_END (19-22) follow in rscconv.h.
enum Opcode : uint32_t {
  OP_INT8_COPY = 1,   // every format code
  OP_INT16_COPY = 2,  // formats 0 (little-endian) and 3
  OP_INT16_SWAP = 3,  // format 1 (big-endian): exchange the two bytes
  OP_INT16_SWAP_F2 = 4,
  OP_INT32_COPY = 5,            // formats 0 (little-endian) and 4
  OP_INT32_SWAP_HALVES_F1 = 6,  // exchange the 16-bit halves: bytes 2, 3, 0, 1
  OP_INT32_SWAP_HALVES_F3 = 7,
  OP_INT32_REVERSE = 8,  // format 2 (big-endian): bytes 3, 2, 1, 0
  OP_INT32_REVERSE_F6 = 9,
  OP_INT32_SWAP_IN_HALVES_F5 = 10,  // exchange the bytes of each half: 1, 0, 3, 2
  OP_INT32_SWAP_IN_HALVES_F7 = 11,
  OP_DOUBLE_COPY = 12,     // formats 0 (IEEE little-endian) and 4
  OP_DOUBLE_REVERSE = 13,  // format 1 (IEEE big-endian): the eight bytes reversed
  OP_DOUBLE_REVERSE_F3 = 14,
  OP_DOUBLE_UNKNOWN_F6 = 15,  // not converted: values in an unknown form
  OP_DOUBLE_VAX = 16,         // format 2: VAX D-floating
  OP_DOUBLE_UNKNOWN_F7 = 17,
  OP_DOUBLE_VAX_F5 = 18,
};
static_assert(OP_DOUBLE_VAX_F5 + 1 == OP_GROUP, "the scalar opcodes end where the group opcode begins");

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
