// Compiling a data definition into a conversion program.
#include "rsc/internal.h"

namespace rm {
namespace {

constexpr int32_t kSkipped = 1;  // an invalid item: dropped, compilation goes on

// Opcode of a scalar kind in a format code; 0 when the table has none.
uint32_t scalarOpcode(uint32_t kind, uint32_t format) {
  using namespace cv;
  static constexpr uint32_t int16Ops[4] = {OP_INT16_COPY, OP_INT16_SWAP, OP_INT16_SWAP_F2, OP_INT16_COPY};
  static constexpr uint32_t int32Ops[8] = {
      OP_INT32_COPY, OP_INT32_SWAP_HALVES_F1,    OP_INT32_REVERSE,    OP_INT32_SWAP_HALVES_F3,
      OP_INT32_COPY, OP_INT32_SWAP_IN_HALVES_F5, OP_INT32_REVERSE_F6, OP_INT32_SWAP_IN_HALVES_F7};
  static constexpr uint32_t doubleOps[8] = {OP_DOUBLE_COPY,       OP_DOUBLE_REVERSE,   OP_DOUBLE_VAX,
                                            OP_DOUBLE_REVERSE_F3, OP_DOUBLE_COPY,      OP_DOUBLE_VAX_F5,
                                            OP_DOUBLE_UNKNOWN_F6, OP_DOUBLE_UNKNOWN_F7};
  switch (kind) {
    case ITEM_INT8:
      return format < 8 ? uint32_t{OP_INT8_COPY} : 0;
    case ITEM_INT16:
      return format < 4 ? int16Ops[format] : 0;
    case ITEM_INT32:
      return format < 8 ? int32Ops[format] : 0;
    case ITEM_DOUBLE:
      return format < 8 ? doubleOps[format] : 0;
    case ITEM_OPAQUE:
      return OP_OPAQUE;
    default:
      return 0;
  }
}

// What the item compiled last at one level produced, for merging.
struct Level {
  int64_t lastOp = -1;  // index of the op it produced, or -1
  uint32_t kind = 0;
  uint32_t format = 0;
  uint32_t flags = 0;
};

struct Compiler {
  const void* def;
  uint32_t itemCount;
  uint32_t next = 0;  // next item to read
  ConversionProgram* prog;
  ConversionOp* ops;
  uint32_t opCount = 0;
};

ConversionOp& newOp(Compiler& c) {
  ConversionOp& op = c.ops[c.opCount++];
  op = ConversionOp{0, 1, 1, 0, 0};
  return op;
}

// A scalar item or a structure marker, `count` elements.
int32_t emitItem(Compiler& c, Level& level, const DefinitionItem& it, uint32_t count, bool forbidMerge) {
  uint32_t nativeAlign = cv::kindSize(cv::alignKindOf(it));
  if (nativeAlign == 0) {
    level.lastOp = -1;
    return kSkipped;
  }
  // An alignment of 0 means none.  Alignments beyond any platform's would
  // let a few bytes of data claim gigabytes of padding: the definition is
  // refused rather than the item dropped, which would shift what follows.
  if (it.align > MAX_FILE_ALIGN) return CVTERR_BAD_DEFINITION;
  uint32_t fileAlign = it.align ? it.align : 1;

  if (it.kind == ITEM_STRUCT_BEGIN || it.kind == ITEM_STRUCT_END) {
    ConversionOp& op = newOp(c);
    op = ConversionOp{it.kind == ITEM_STRUCT_BEGIN ? OP_STRUCT_BEGIN : OP_STRUCT_END, nativeAlign, fileAlign, count, 0};
    if (nativeAlign != fileAlign) c.prog->sameLayout = 0;
    level.lastOp = -1;
    return 0;
  }

  uint32_t opcode = scalarOpcode(it.kind, it.format);
  if (opcode == 0) return CVTERR_BAD_DEFINITION;  // a format this system cannot convert
  uint32_t size = cv::kindSize(it.kind);

  // Merge with the previous op when the elements simply follow each other.
  // Beyond the plain rule, both alignments must be the previous op's, so that
  // no element of the merged run lands where alignment would not put it.
  if (!forbidMerge && level.lastOp >= 0 && level.lastOp == int64_t(c.opCount) - 1) {
    ConversionOp& prev = c.ops[level.lastOp];
    if (level.kind == it.kind && level.format == it.format && !(level.flags & ITEM_NO_MERGE) &&
        !(it.extra & ITEM_NO_MERGE) && it.align == size && count != 0 && prev.count != 0 &&
        prev.nativeAlign == nativeAlign && prev.fileAlign == fileAlign && size % nativeAlign == 0 &&
        uint64_t(prev.count) + count <= UINT32_MAX) {
      prev.count += count;
      return 0;
    }
  }

  ConversionOp& op = newOp(c);
  op = ConversionOp{opcode, nativeAlign, fileAlign, count, 0};
  if (nativeAlign == 8 || it.kind == ITEM_DOUBLE) c.prog->hasDoubles = 1;
  if (nativeAlign > c.prog->maxNativeAlign) c.prog->maxNativeAlign = nativeAlign;
  if (fileAlign > c.prog->maxFileAlign) c.prog->maxFileAlign = fileAlign;
  if (nativeAlign != fileAlign) c.prog->sameLayout = 0;
  if (count == 0) c.prog->variableCounts = 1;
  level = Level{int64_t(c.opCount) - 1, it.kind, it.format, it.extra};
  return 0;
}

int32_t compileItem(Compiler& c, Level& level, bool forbidMerge, uint32_t depth) {
  DefinitionItem it = cv::definitionItem(c.def, c.next++);
  switch (it.kind) {
    case ITEM_INT8:
    case ITEM_INT16:
    case ITEM_INT32:
    case ITEM_DOUBLE:
    case ITEM_OPAQUE:
    case ITEM_STRUCT_BEGIN:
    case ITEM_STRUCT_END:
      return emitItem(c, level, it, 1, forbidMerge);
    case ITEM_GROUP:
      break;
    default:
      level.lastOp = -1;
      return kSkipped;
  }

  uint32_t repeat = it.format;
  uint32_t bodyItems = it.extra;
  // One plain item as the body: that item, repeated.
  if (bodyItems == 1 && c.next < c.itemCount && cv::definitionItem(c.def, c.next).kind != ITEM_GROUP) {
    DefinitionItem body = cv::definitionItem(c.def, c.next++);
    if (cv::kindSize(body.kind) == 0 && body.kind != ITEM_STRUCT_BEGIN && body.kind != ITEM_STRUCT_END) {
      level.lastOp = -1;
      return kSkipped;
    }
    return emitItem(c, level, body, repeat, forbidMerge);
  }

  if (depth >= cv::MAX_GROUP_DEPTH) return CVTERR_BAD_DEFINITION;
  uint32_t groupIndex = c.opCount;
  ConversionOp& op = newOp(c);
  op = ConversionOp{OP_GROUP, 1, 1, repeat, 0};
  if (repeat == 0) c.prog->variableCounts = 1;
  Level inner;
  for (uint32_t n = 0; n < bodyItems && c.next < c.itemCount; ++n) {
    int32_t s = compileItem(c, inner, forbidMerge, depth + 1);
    if (s < 0) return s;
  }
  c.ops[groupIndex].groupOps = c.opCount - groupIndex - 1;
  level.lastOp = -1;
  return 0;
}

}  // namespace

int32_t defCompile(ConversionProgram** outProgram, const void* definition, uint32_t definitionSize) {
  if (!outProgram) return RM_ERR_BAD_ARGUMENT;
  *outProgram = nullptr;
  int64_t count = cv::definitionCount(definition, definitionSize);
  if (count < 1) return CVTERR_BAD_DEFINITION;
  uint64_t bytes = sizeof(ConversionProgram) + sizeof(ConversionOp) * uint64_t(count);
  if (bytes > 0x7FFFFFFF) return RM_ERR_INSUFFICIENT_MEMORY;
  auto* prog = static_cast<ConversionProgram*>(blockAlloc(uint32_t(bytes), 0));
  if (!prog) return RM_ERR_INSUFFICIENT_MEMORY;
  *prog = ConversionProgram{0, 0, 0, 1, 1, 1, 0, 0};

  Compiler c{definition, uint32_t(count), 0, prog, programOps(prog), 0};
  Level top;
  bool first = true;
  while (c.next < c.itemCount) {
    // The first item is compiled with merging forbidden, its group body too.
    int32_t s = compileItem(c, top, first, 0);
    first = false;
    if (s < 0) {
      blockFree(prog, 1);
      return s;
    }
  }
  if (c.opCount == 0) {  // nothing left to convert: not a usable layout
    blockFree(prog, 1);
    return CVTERR_BAD_DEFINITION;
  }

  uint32_t size = uint32_t(sizeof(ConversionProgram) + sizeof(ConversionOp) * c.opCount);
  if (c.opCount < uint32_t(count)) {
    if (void* smaller = blockRealloc(prog, size)) prog = static_cast<ConversionProgram*>(smaller);
    else size = uint32_t(bytes);
  }
  prog->magic = PROGRAM_MAGIC;
  prog->programSize = size;
  prog->opCount = c.opCount;
  *outProgram = prog;
  return 0;
}

}  // namespace rm
