// The conversion engine: runs a conversion program over a native and a
// file-representation buffer, converting or only measuring.
#include "rscconv/internal.h"

namespace rm {
namespace {

// Output lengths must fit a signed 32-bit size.
constexpr uint64_t kMaxLength = 0x7FFFFFFF;

uint32_t elementSize(uint32_t opcode) {
  if (opcode == 1 || opcode == OP_OPAQUE) return 1;
  if (opcode >= 2 && opcode <= 4) return 2;
  if (opcode >= 5 && opcode <= 11) return 4;
  if (opcode >= 12 && opcode <= 18) return 8;
  return 0;
}

uint64_t alignUp(uint64_t offset, uint32_t a) {
  if (a <= 1) return offset;
  if ((a & (a - 1)) == 0) return (offset + a - 1) & ~uint64_t(a - 1);
  return (offset + a - 1) / a * a;
}

// Byte permutations of one element: out[i] = in[perm[i]].
template <unsigned N>
void permute(uint8_t* dst, const uint8_t* src, uint64_t count, const uint8_t (&perm)[N]) {
  for (uint64_t e = 0; e < count; ++e, dst += N, src += N) {
    uint8_t t[N];
    std::memcpy(t, src, N);
    for (unsigned i = 0; i < N; ++i) dst[i] = t[perm[i]];
  }
}

constexpr uint8_t kSwap2[2] = {1, 0};
constexpr uint8_t kSwapHalves[4] = {2, 3, 0, 1};
constexpr uint8_t kReverse4[4] = {3, 2, 1, 0};
constexpr uint8_t kSwapInHalves[4] = {1, 0, 3, 2};
constexpr uint8_t kReverse8[8] = {7, 6, 5, 4, 3, 2, 1, 0};

// Puts one element read from the file side into native byte order.
void toNativeOrder(uint8_t* v, uint32_t opcode) {
  uint8_t t[4];
  switch (opcode) {
    case 3: case 4: permute(t, v, 1, kSwap2); std::memcpy(v, t, 2); break;
    case 6: case 7: permute(t, v, 1, kSwapHalves); std::memcpy(v, t, 4); break;
    case 8: case 9: permute(t, v, 1, kReverse4); std::memcpy(v, t, 4); break;
    case 10: case 11: permute(t, v, 1, kSwapInHalves); std::memcpy(v, t, 4); break;
    default: break;
  }
}

int64_t nativeValue(const uint8_t* v, uint32_t size) {
  if (size == 1) return v[0];
  if (size == 2) return int16_t(cv::get16(v));
  return int32_t(cv::get32(v));
}

struct Run {
  ConversionContext& c;
  const ConversionOp* ops;
  uint64_t nativeLimit;
  uint64_t fileLimit;
  // The scalar op that ran last, when it produced at least one element; -1
  // otherwise.  A count is taken only from elements that op just produced.
  int64_t lastProducer = -1;
};

// The count of op i taken from the data: the last element of op i - 1.
int32_t countFromData(Run& r, uint32_t i, int64_t* count) {
  ConversionContext& c = r.c;
  if (i == 0) return CVTERR_BAD_COUNT;
  uint32_t prevOp = r.ops[i - 1].opcode;
  if (prevOp < 1 || prevOp > 11) return CVTERR_BAD_COUNT;
  // The op before produced nothing in this pass (it ran zero times, or its
  // group was skipped): there is no value, and bytes left from an earlier op
  // would give measuring and converting different counts.
  if (r.lastProducer != int64_t(i) - 1) return CVTERR_BAD_COUNT;
  uint32_t size = elementSize(prevOp);
  uint8_t v[4] = {0, 0, 0, 0};
  if (c.writing || c.direction == 1) {
    // Just before the native cursor; nothing was produced there when the
    // previous op ran zero times at the start of the buffer.
    if (c.nativeCursor < size || c.nativeCursor > c.nativeSize) return CVTERR_BAD_COUNT;
    std::memcpy(v, c.nativeBase + (c.nativeCursor - size), size);
    // Converting to the file's form in place has already turned the value
    // into file order; every count op's action is its own inverse.
    if (c.writing && c.direction == 1 && c.nativeBase == c.fileBase) toNativeOrder(v, prevOp);
  } else {
    if (c.lastElement < 0 || uint64_t(c.lastElement) + size > c.fileSize) return CVTERR_BAD_COUNT;
    std::memcpy(v, c.fileBase + c.lastElement, size);
    toNativeOrder(v, prevOp);
  }
  *count = nativeValue(v, size);
  return 0;
}

int32_t scalarOp(Run& r, uint32_t i) {
  ConversionContext& c = r.c;
  const ConversionOp& op = r.ops[i];
  int64_t count = op.count;
  if (count == 0) {
    int32_t s = countFromData(r, i, &count);
    if (s) return s;
  }
  c.nativeCursor = alignUp(c.nativeCursor, op.nativeAlign);
  c.fileCursor = alignUp(c.fileCursor, op.fileAlign);
  r.lastProducer = -1;
  if (count <= 0) return 0;
  uint32_t size = elementSize(op.opcode);
  uint64_t bytes = uint64_t(count) * size;
  if (c.nativeCursor + bytes > r.nativeLimit || c.fileCursor + bytes > r.fileLimit)
    return CVTERR_OVERRUN;

  if (c.writing) {
    uint8_t* nat = c.nativeBase + c.nativeCursor;
    uint8_t* fil = c.fileBase + c.fileCursor;
    uint8_t* dst = c.direction == 0 ? nat : fil;
    const uint8_t* src = c.direction == 0 ? fil : nat;
    uint64_t n = uint64_t(count);
    switch (op.opcode) {
      case 1: case 2: case 5: case 12: case OP_OPAQUE:
        if (dst == src) break;
        if (bytes <= 8) {  // single fields: no call
          for (uint64_t k = 0; k < bytes; ++k) dst[k] = src[k];
        } else {
          std::memmove(dst, src, bytes);
        }
        break;
      case 3: case 4: permute(dst, src, n, kSwap2); break;
      case 6: case 7: permute(dst, src, n, kSwapHalves); break;
      case 8: case 9: permute(dst, src, n, kReverse4); break;
      case 10: case 11: permute(dst, src, n, kSwapInHalves); break;
      case 13: case 14: permute(dst, src, n, kReverse8); break;
      case 16: case 18:
        if (dst != src) std::memmove(dst, src, bytes);
        for (uint64_t e = 0; e < n; ++e) {
          if (c.direction == 1) ieeeToVax(dst + 8 * e);
          else vaxToIeee(dst + 8 * e);
        }
        break;
      default:
        // 15, 17: 8-byte formats no known platform uses; converting them
        // would hand out values in an unknown form.
        return CVTERR_BAD_DEFINITION;
    }
  } else if (c.direction == 0) {
    c.lastElement = int64_t(c.fileCursor + bytes - size);
  }
  c.nativeCursor += bytes;
  c.fileCursor += bytes;
  r.lastProducer = i;
  return 0;
}

int32_t runRange(Run& r, uint32_t begin, uint32_t end, uint32_t depth);

int32_t groupOp(Run& r, uint32_t i, uint32_t depth) {
  ConversionContext& c = r.c;
  const ConversionOp& op = r.ops[i];
  int64_t count = op.count;
  if (count == 0) {
    int32_t s = countFromData(r, i, &count);
    if (s) return s;
  }
  for (int64_t n = 0; n < count; ++n) {
    uint64_t nat = c.nativeCursor, fil = c.fileCursor;
    int32_t depthBefore = c.stackDepth;
    int64_t last = c.lastElement, producer = r.lastProducer;
    int32_t s = runRange(r, i + 1, i + 1 + op.groupOps, depth + 1);
    if (s) return s;
    // A pass that moved nothing leaves the state as it found it, so every
    // further pass would do the same: stop instead of spinning on a count.
    if (c.nativeCursor == nat && c.fileCursor == fil && c.stackDepth == depthBefore &&
        c.lastElement == last && r.lastProducer == producer)
      break;
  }
  return 0;
}

int32_t structBegin(Run& r, const ConversionOp& op) {
  ConversionContext& c = r.c;
  c.nativeCursor = alignUp(c.nativeCursor, op.nativeAlign);
  c.fileCursor = alignUp(c.fileCursor, op.fileAlign);
  if (c.stackDepth >= CONV_STRUCT_STACK) return RM_ERR_INSUFFICIENT_MEMORY;
  c.stack[c.stackDepth][0] = c.nativeCursor;
  c.stack[c.stackDepth][1] = c.fileCursor;
  ++c.stackDepth;
  return 0;
}

int32_t structEnd(Run& r, const ConversionOp& op) {
  ConversionContext& c = r.c;
  if (c.stackDepth <= 0) return RM_ERR_FAILED;
  --c.stackDepth;
  uint64_t nat = c.stack[c.stackDepth][0], fil = c.stack[c.stackDepth][1];
  if (op.nativeAlign > 1) c.nativeCursor = nat + alignUp(c.nativeCursor - nat, op.nativeAlign);
  if (op.fileAlign > 1) c.fileCursor = fil + alignUp(c.fileCursor - fil, op.fileAlign);
  return 0;
}

int32_t runRange(Run& r, uint32_t begin, uint32_t end, uint32_t depth) {
  if (depth > cv::MAX_GROUP_DEPTH) return CVTERR_NOT_PROGRAM;
  for (uint32_t i = begin; i < end;) {
    const ConversionOp& op = r.ops[i];
    int32_t s;
    if (op.opcode == OP_GROUP) {
      if (op.groupOps > end - i - 1) return CVTERR_NOT_PROGRAM;
      s = groupOp(r, i, depth);
      i += 1 + op.groupOps;
    } else {
      if (op.opcode == OP_STRUCT_BEGIN) s = structBegin(r, op);
      else if (op.opcode == OP_STRUCT_END) s = structEnd(r, op);
      else if (elementSize(op.opcode)) s = scalarOp(r, i);
      else s = CVTERR_NOT_PROGRAM;
      ++i;
    }
    if (s) return s;
  }
  return 0;
}

}  // namespace

int32_t convRun(ConversionContext* context, const ConversionProgram* program) {
  if (!context) return RM_ERR_BAD_ARGUMENT;
  ConversionContext& c = *context;
  c.resultLength = 0;
  if (!program || program->magic != PROGRAM_MAGIC ||
      uint64_t(program->programSize) <
          sizeof(ConversionProgram) + uint64_t(sizeof(ConversionOp)) * program->opCount)
    return CVTERR_NOT_PROGRAM;
  if (c.nativeBase && c.nativeBase == c.fileBase && !program->sameLayout)
    return CVTERR_NOT_IN_PLACE;
  const ConversionOp* ops = programOps(program);
  if (program->opCount > 0 && ops[0].opcode == OP_OPAQUE) return CVTERR_RAW;

  // The input side is always bounded by its buffer; the output side by its
  // buffer when converting, by the largest length when measuring.
  bool nativeIsInput = c.direction == 1;
  if (c.writing && (!c.nativeBase || !c.fileBase)) return CVTERR_NO_BUFFER;
  if (nativeIsInput ? (!c.nativeBase && c.nativeSize) : (!c.fileBase && c.fileSize))
    return CVTERR_NO_BUFFER;
  Run r{c, ops, c.nativeSize, c.fileSize};
  if (!c.writing) {
    if (nativeIsInput) r.fileLimit = kMaxLength;
    else r.nativeLimit = kMaxLength;
  }

  c.nativeCursor = 0;
  c.fileCursor = 0;
  c.lastElement = -1;
  c.stackDepth = 0;
  int32_t s = runRange(r, 0, program->opCount, 0);
  if (s) return s;

  uint64_t length = c.direction == 1 ? alignUp(c.fileCursor, program->maxFileAlign)
                                     : alignUp(c.nativeCursor, program->maxNativeAlign);
  if (length > kMaxLength) return CVTERR_OVERRUN;
  c.resultLength = uint32_t(length);
  return 0;
}

}  // namespace rm
