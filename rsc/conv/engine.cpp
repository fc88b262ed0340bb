// The conversion engine: runs a conversion program over a native and a
// file-representation buffer, converting or only measuring.
#include "rsc/internal.h"

namespace rm {
namespace {

// Output lengths must fit a signed 32-bit size.
constexpr uint64_t kMaxLength = 0x7FFFFFFF;

uint32_t elementSize(uint32_t opcode) {
  using namespace cv;
  if (opcode == OP_INT8_COPY || opcode == OP_OPAQUE) return 1;
  if (opcode >= OP_INT16_COPY && opcode <= OP_INT16_SWAP_F2) return 2;
  if (opcode >= OP_INT32_COPY && opcode <= OP_INT32_SWAP_IN_HALVES_F7) return 4;
  if (opcode >= OP_DOUBLE_COPY && opcode <= OP_DOUBLE_VAX_F5) return 8;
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
  using namespace cv;
  uint8_t t[4];
  switch (opcode) {
    case OP_INT16_SWAP:
    case OP_INT16_SWAP_F2:
      permute(t, v, 1, kSwap2);
      std::memcpy(v, t, 2);
      break;
    case OP_INT32_SWAP_HALVES_F1:
    case OP_INT32_SWAP_HALVES_F3:
      permute(t, v, 1, kSwapHalves);
      std::memcpy(v, t, 4);
      break;
    case OP_INT32_REVERSE:
    case OP_INT32_REVERSE_F6:
      permute(t, v, 1, kReverse4);
      std::memcpy(v, t, 4);
      break;
    case OP_INT32_SWAP_IN_HALVES_F5:
    case OP_INT32_SWAP_IN_HALVES_F7:
      permute(t, v, 1, kSwapInHalves);
      std::memcpy(v, t, 4);
      break;
    default:
      break;
  }
}

int64_t nativeValue(const uint8_t* v, uint32_t size) {
  if (size == 1) return v[0];
  if (size == 2) return int16_t(getLE16(v));
  return int32_t(getLE32(v));
}

// One run.  The cursors and the rest of the run state are locals of this
// function so that the compiler can keep them in registers while data are
// written through byte pointers; groups use an explicit stack of frames.
int32_t execute(ConversionContext& c, const ConversionOp* ops, uint32_t opCount, uint64_t nativeLimit,
                uint64_t fileLimit) {
  uint8_t* const nativeBase = c.nativeBase;
  uint8_t* const fileBase = c.fileBase;
  const uint64_t nativeSize = c.nativeSize, fileSize = c.fileSize;
  const bool writing = c.writing != 0;
  const int32_t direction = c.direction;
  const bool inPlace = nativeBase && nativeBase == fileBase;

  uint64_t nat = 0, fil = 0;
  int64_t lastElement = -1;  // measure mode, file to native: offset of the last element
  // The scalar op that ran last, when it produced at least one element; -1
  // otherwise.  A count is taken only from elements that op just produced.
  int64_t producer = -1;
  int32_t sd = 0;         // structure stack depth
  uint64_t elements = 0;  // elements converted so far

  struct Frame {
    uint32_t group;     // index of the group op
    uint32_t outerEnd;  // end of the enclosing range
    int64_t remaining;  // passes still to run, this one included
    uint64_t nat, fil;  // state at the start of the pass
    int64_t lastElement, producer;
    int32_t sd;
    uint64_t elements;  // elements converted before the pass
  };
  Frame frames[cv::MAX_GROUP_DEPTH];
  uint32_t depth = 0;

  int32_t status = 0;
  uint32_t i = 0, end = opCount;

  // The count of op i taken from the data: the last element of op i - 1.
  auto countFromData = [&](uint32_t at, int64_t* count) -> int32_t {
    if (at == 0) return CVTERR_BAD_COUNT;
    uint32_t prevOp = ops[at - 1].opcode;
    if (prevOp < cv::OP_INT8_COPY || prevOp > cv::OP_INT32_SWAP_IN_HALVES_F7) return CVTERR_BAD_COUNT;
    // The op before produced nothing in this pass (it ran zero times, or its
    // group was skipped): there is no value, and bytes left from an earlier
    // op would give measuring and converting different counts.
    if (producer != int64_t(at) - 1) return CVTERR_BAD_COUNT;
    uint32_t size = elementSize(prevOp);
    uint8_t v[4] = {0, 0, 0, 0};
    if (writing || direction == 1) {
      if (nat < size || nat > nativeSize) return CVTERR_BAD_COUNT;
      std::memcpy(v, nativeBase + (nat - size), size);
      // Converting to the file's form in place has already turned the value
      // into file order; every count op's action is its own inverse.
      if (writing && direction == 1 && inPlace) toNativeOrder(v, prevOp);
    } else {
      if (lastElement < 0 || uint64_t(lastElement) + size > fileSize) return CVTERR_BAD_COUNT;
      std::memcpy(v, fileBase + lastElement, size);
      toNativeOrder(v, prevOp);
    }
    *count = nativeValue(v, size);
    return 0;
  };

  for (;;) {
    if (i >= end) {
      if (depth == 0) break;
      // End of one pass over a group's body.
      Frame& f = frames[depth - 1];
      // A pass that moved nothing leaves the state as it found it, so every
      // further pass would do the same: stop instead of spinning on a count.
      bool idle = nat == f.nat && fil == f.fil && sd == f.sd && lastElement == f.lastElement && producer == f.producer;
      // A pass that converted no element can only add padding: a count read
      // from the data would otherwise drive the cursors on for billions of
      // passes, past the ends of the buffers.
      idle = idle || elements == f.elements;
      if (nat > nativeLimit || fil > fileLimit) {
        status = CVTERR_OVERRUN;
        break;
      }
      if (--f.remaining > 0 && !idle) {
        f.nat = nat;
        f.fil = fil;
        f.sd = sd;
        f.lastElement = lastElement;
        f.producer = producer;
        f.elements = elements;
        i = f.group + 1;
        continue;
      }
      i = end;  // the body's end: continue after it
      end = f.outerEnd;
      --depth;
      continue;
    }

    const ConversionOp& op = ops[i];
    const uint32_t opcode = op.opcode;

    if (opcode == OP_GROUP) {
      if (op.groupOps > end - i - 1) {
        status = CVTERR_NOT_PROGRAM;
        break;
      }
      int64_t count = op.count;
      if (count == 0 && (status = countFromData(i, &count)) != 0) break;
      uint32_t bodyEnd = i + 1 + op.groupOps;
      if (count <= 0) {
        i = bodyEnd;
        continue;
      }
      if (depth >= cv::MAX_GROUP_DEPTH) {
        status = CVTERR_NOT_PROGRAM;
        break;
      }
      frames[depth++] = Frame{i, end, count, nat, fil, lastElement, producer, sd, elements};
      end = bodyEnd;
      ++i;
      continue;
    }

    if (opcode == OP_STRUCT_BEGIN) {
      nat = alignUp(nat, op.nativeAlign);
      fil = alignUp(fil, op.fileAlign);
      if (sd >= CONV_STRUCT_STACK) {
        status = RM_ERR_INSUFFICIENT_MEMORY;
        break;
      }
      c.stack[sd][0] = nat;
      c.stack[sd][1] = fil;
      ++sd;
      ++i;
      continue;
    }

    if (opcode == OP_STRUCT_END) {
      if (sd <= 0) {
        status = RM_ERR_FAILED;
        break;
      }
      --sd;
      uint64_t sn = c.stack[sd][0], sf = c.stack[sd][1];
      if (op.nativeAlign > 1) nat = sn + alignUp(nat - sn, op.nativeAlign);
      if (op.fileAlign > 1) fil = sf + alignUp(fil - sf, op.fileAlign);
      ++i;
      continue;
    }

    const uint32_t size = elementSize(opcode);
    if (size == 0) {
      status = CVTERR_NOT_PROGRAM;
      break;
    }
    int64_t count = op.count;
    if (count == 0 && (status = countFromData(i, &count)) != 0) break;
    nat = alignUp(nat, op.nativeAlign);
    fil = alignUp(fil, op.fileAlign);
    producer = -1;
    if (count > 0) {
      uint64_t bytes = uint64_t(count) * size;
      if (nat + bytes > nativeLimit || fil + bytes > fileLimit) {
        status = CVTERR_OVERRUN;
        break;
      }
      elements += uint64_t(count);
      if (writing) {
        uint8_t* dst = direction == 0 ? nativeBase + nat : fileBase + fil;
        const uint8_t* src = direction == 0 ? fileBase + fil : nativeBase + nat;
        uint64_t n = uint64_t(count);
        using namespace cv;
        switch (opcode) {
          case OP_INT8_COPY:
          case OP_INT16_COPY:
          case OP_INT32_COPY:
          case OP_DOUBLE_COPY:
          case OP_OPAQUE:
            if (dst == src) break;
            if (bytes <= 8) {  // single fields: no call
              for (uint64_t k = 0; k < bytes; ++k) dst[k] = src[k];
            } else {
              std::memmove(dst, src, bytes);
            }
            break;
          case OP_INT16_SWAP:
          case OP_INT16_SWAP_F2:
            permute(dst, src, n, kSwap2);
            break;
          case OP_INT32_SWAP_HALVES_F1:
          case OP_INT32_SWAP_HALVES_F3:
            permute(dst, src, n, kSwapHalves);
            break;
          case OP_INT32_REVERSE:
          case OP_INT32_REVERSE_F6:
            permute(dst, src, n, kReverse4);
            break;
          case OP_INT32_SWAP_IN_HALVES_F5:
          case OP_INT32_SWAP_IN_HALVES_F7:
            permute(dst, src, n, kSwapInHalves);
            break;
          case OP_DOUBLE_REVERSE:
          case OP_DOUBLE_REVERSE_F3:
            permute(dst, src, n, kReverse8);
            break;
          case OP_DOUBLE_VAX:
          case OP_DOUBLE_VAX_F5:
            if (dst != src) std::memmove(dst, src, bytes);
            for (uint64_t e = 0; e < n; ++e) {
              if (direction == 1) ieeeToVax(dst + 8 * e);
              else vaxToIeee(dst + 8 * e);
            }
            break;
          default:
            // OP_DOUBLE_UNKNOWN_F6 and _F7: 8-byte formats no known platform
            // uses; converting them would hand out values in an unknown form.
            status = CVTERR_BAD_DEFINITION;
            break;
        }
        if (status) break;
      } else if (direction == 0) {
        lastElement = int64_t(fil + bytes - size);
      }
      nat += bytes;
      fil += bytes;
      producer = i;
    }
    ++i;
  }

  c.nativeCursor = nat;
  c.fileCursor = fil;
  c.lastElement = lastElement;
  c.stackDepth = sd;
  return status;
}

}  // namespace

int32_t convRun(ConversionContext* context, const ConversionProgram* program) {
  if (!context) return RM_ERR_BAD_ARGUMENT;
  ConversionContext& c = *context;
  c.resultLength = 0;
  if (c.direction != 0 && c.direction != 1) return RM_ERR_BAD_ARGUMENT;
  if (!program || program->magic != PROGRAM_MAGIC ||
      uint64_t(program->programSize) < sizeof(ConversionProgram) + uint64_t(sizeof(ConversionOp)) * program->opCount)
    return CVTERR_NOT_PROGRAM;
  if (c.nativeBase && c.nativeBase == c.fileBase && !program->sameLayout) return CVTERR_NOT_IN_PLACE;
  const ConversionOp* ops = programOps(program);
  if (program->opCount > 0 && ops[0].opcode == OP_OPAQUE) return CVTERR_RAW;

  // The input side is always bounded by its buffer; the output side by its
  // buffer when converting, by the largest length when measuring.
  bool nativeIsInput = c.direction == 1;
  if (c.writing && (!c.nativeBase || !c.fileBase)) return CVTERR_NO_BUFFER;
  if (nativeIsInput ? (!c.nativeBase && c.nativeSize) : (!c.fileBase && c.fileSize)) return CVTERR_NO_BUFFER;
  uint64_t nativeLimit = c.nativeSize, fileLimit = c.fileSize;
  if (!c.writing) {
    if (nativeIsInput) fileLimit = kMaxLength;
    else nativeLimit = kMaxLength;
  }
  int32_t s = execute(c, ops, program->opCount, nativeLimit, fileLimit);
  if (s) return s;

  uint64_t length = c.direction == 1 ? alignUp(c.fileCursor, program->maxFileAlign)
                                     : alignUp(c.nativeCursor, program->maxNativeAlign);
  if (length > kMaxLength) return CVTERR_OVERRUN;
  c.resultLength = uint32_t(length);
  return 0;
}

}  // namespace rm
