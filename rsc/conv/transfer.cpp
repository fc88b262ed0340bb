// Converting whole resources: the entry points of load and store, and the
// general forms that find a program themselves.
#include "rsc/internal.h"

namespace rm {
namespace {

// The caller's program, or one built from the type's definition in any open
// file (not adapted).  *freeAfter when the caller passed no program pointer.
int32_t obtainProgram(ConversionProgram** program, const ConversionProgram** use, bool* freeAfter, uint32_t typeCode) {
  *freeAfter = false;
  // A program supplied by the caller is used as it is and stays the caller's.
  if (program && *program) {
    *use = *program;
    return 0;
  }
  ConversionProgram* p = nullptr;
  if (typeCode == TYPE_DATA_DEF) {
    p = convBuiltinDefProgram();
    if (!p) return RM_ERR_INSUFFICIENT_MEMORY;
  } else {
    int32_t s = convProgramFromResource(&p, nullptr, 0, typeCode);
    if (s) return s;
  }
  // A caller that passed the address of a null pointer receives the new program and can hand it in
  // again for the next resource of the type, which saves building it twice. With no address to
  // store it in, the converter has to release it after the run.
  if (program) *program = p;
  else *freeAfter = true;
  *use = p;
  return 0;
}

}  // namespace

int32_t convFileToNative(uint32_t* hasDoubles, uint32_t* length, void* nativeOut, uint32_t nativeOutSize,
                         ConversionProgram** program, const void* fileIn, uint32_t fileInSize, uint32_t typeCode,
                         int32_t writing) {
  // Cleared first, so the early error returns below leave zeros rather than old values.
  if (hasDoubles) *hasDoubles = 0;
  if (length) *length = 0;
  // Checked before a program is obtained, so this error leaves *program untouched.
  if (writing && !nativeOut) return CVTERR_NO_BUFFER;
  const ConversionProgram* use = nullptr;
  bool freeAfter = false;
  int32_t s = obtainProgram(program, &use, &freeAfter, typeCode);
  if (s) return s;
  // Direction 0 takes the file side as the source. When writing is 0 the native pointer is null
  // and the run only works out the length.
  ConversionContext c = cv::makeContext(0, writing ? nativeOut : nullptr, nativeOutSize, const_cast<void*>(fileIn),
                                        fileInSize, writing ? 1 : 0);
  s = convRun(&c, use);
  // Must be read before convFreeProgram below, which may release the program that use points to.
  if (hasDoubles) *hasDoubles = use->hasDoubles;
  // Reported even when convRun failed, so callers must look at the status before using it.
  if (length) *length = c.resultLength;
  if (freeAfter) convFreeProgram(const_cast<ConversionProgram*>(use));
  return s;
}

// The mirror of convFileToNative: direction 1 makes the native side the source, and the file
// pointer is the one dropped when only a length is wanted.
int32_t convNativeToFile(uint32_t* length, void* fileOut, uint32_t fileOutSize, ConversionProgram** program,
                         const void* nativeIn, uint32_t nativeInSize, uint32_t typeCode, int32_t writing) {
  if (length) *length = 0;
  if (writing && !fileOut) return CVTERR_NO_BUFFER;
  const ConversionProgram* use = nullptr;
  bool freeAfter = false;
  int32_t s = obtainProgram(program, &use, &freeAfter, typeCode);
  if (s) return s;
  ConversionContext c = cv::makeContext(1, const_cast<void*>(nativeIn), nativeInSize, writing ? fileOut : nullptr,
                                        fileOutSize, writing ? 1 : 0);
  s = convRun(&c, use);
  if (length) *length = c.resultLength;
  if (freeAfter) convFreeProgram(const_cast<ConversionProgram*>(use));
  return s;
}

int32_t convToNative(uint32_t* length, void* nativeOut, uint32_t nativeOutSize, ConversionProgram** program,
                     const void* fileIn, uint32_t fileInSize, uint32_t typeCode) {
  return convFileToNative(nullptr, length, nativeOut, nativeOutSize, program, fileIn, fileInSize, typeCode, 1);
}

int32_t convToFile(uint32_t* length, void* fileOut, uint32_t fileOutSize, ConversionProgram** program,
                   const void* nativeIn, uint32_t nativeInSize, uint32_t typeCode) {
  return convNativeToFile(length, fileOut, fileOutSize, program, nativeIn, nativeInSize, typeCode, 1);
}

// Passes no buffer and writing 0, so a caller can learn the size, allocate, and then call
// convToNative with the same program pointer.
int32_t convNativeLength(uint32_t* length, ConversionProgram** program, const void* fileIn, uint32_t fileInSize,
                         uint32_t typeCode) {
  return convFileToNative(nullptr, length, nullptr, 0, program, fileIn, fileInSize, typeCode, 0);
}

int32_t convFileLength(uint32_t* length, ConversionProgram** program, const void* nativeIn, uint32_t nativeInSize,
                       uint32_t typeCode) {
  return convNativeToFile(length, nullptr, 0, program, nativeIn, nativeInSize, typeCode, 0);
}

}  // namespace rm
