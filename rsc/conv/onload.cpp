// Converting a resource as it is loaded and as it is stored.
#include "rsc/internal.h"

namespace rm {

int32_t convOnLoad(void** dataBlock, uint32_t* length, const ConversionProgram* program) {
  if (!dataBlock || !*dataBlock || !length) return RM_ERR_BAD_ARGUMENT;
  if (!program || program->magic != PROGRAM_MAGIC) return CVTERR_NOT_PROGRAM;
  if (program->sameLayout) {
    // Both layouts have the same offsets: convert in the block itself.
    ConversionContext c = cv::makeContext(0, *dataBlock, *length, *dataBlock, *length, 1);
    int32_t s = convRun(&c, program);
    if (s) return s;
    if (c.resultLength > *length) {
      // Trailing alignment the stored data lacked: grow, the tail reads as 0.
      void* grown = blockRealloc(*dataBlock, c.resultLength);
      if (!grown) return RM_ERR_INSUFFICIENT_MEMORY;
      *dataBlock = grown;
    }
    *length = c.resultLength;
    return 0;
  }
  ConversionContext m = cv::makeContext(0, nullptr, 0, *dataBlock, *length, 0);
  int32_t s = convRun(&m, program);
  if (s) return s;
  // Zeroed, so that alignment gaps never show stale memory.
  void* out = blockAllocZero(m.resultLength, TAG_RMRD);
  if (!out) return RM_ERR_INSUFFICIENT_MEMORY;
  ConversionContext c = cv::makeContext(0, out, m.resultLength, *dataBlock, *length, 1);
  s = convRun(&c, program);
  // Counts taken while measuring and while converting agree for any sound
  // data; where they do not, the conversion stopped at the block's end.
  if (s == 0 && c.resultLength > m.resultLength) s = CVTERR_OVERRUN;
  blockFree(*dataBlock, 1);
  *dataBlock = out;
  *length = s == 0 ? c.resultLength : m.resultLength;
  return s;
}

int32_t convOnStore(uint32_t* length, void** newBlock, const void* nativeData, uint32_t nativeLength,
                    const ConversionProgram* program) {
  if (length) *length = 0;
  if (newBlock) *newBlock = nullptr;
  if (!length || !newBlock) return RM_ERR_BAD_ARGUMENT;
  if (!program || program->magic != PROGRAM_MAGIC) return CVTERR_NOT_PROGRAM;
  void* native = const_cast<void*>(nativeData);
  ConversionContext m = cv::makeContext(1, native, nativeLength, nullptr, 0, 0);
  int32_t s = convRun(&m, program);
  if (s) return s;
  // Zeroed: alignment gaps go to the file and must not carry stale memory.
  void* out = blockAllocZero(m.resultLength, TAG_RMRD);
  if (!out) return RM_ERR_INSUFFICIENT_MEMORY;
  ConversionContext c = cv::makeContext(1, native, nativeLength, out, m.resultLength, 1);
  s = convRun(&c, program);
  if (s == 0 && c.resultLength > m.resultLength) s = CVTERR_OVERRUN;
  if (s) {
    blockFree(out, 1);
    return s;
  }
  *length = c.resultLength;
  *newBlock = out;
  return 0;
}

}  // namespace rm
