// Small helpers for the conversion tests: definitions, programs, runs.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "rscconv/rscconv.h"

namespace rscconv_test {

// A definition from items {kind, align, format, extra}.
inline std::vector<uint32_t> def(std::initializer_list<rm::DefinitionItem> items) {
  // The count comes first and each item adds four words, so two items give 1 + 2 * 4 = 9.
  std::vector<uint32_t> w{uint32_t(items.size())};
  for (const rm::DefinitionItem& it : items) w.insert(w.end(), {it.kind, it.align, it.format, it.extra});
  return w;
}

inline uint32_t bytesOf(const std::vector<uint32_t>& d) { return uint32_t(d.size() * 4); }

// A compiled program that frees itself.
struct Program {
  rm::ConversionProgram* p = nullptr;
  int32_t status = 0;
  Program() = default;
  // A failed compile is kept in status, so a test checks that before it uses p.
  explicit Program(const std::vector<uint32_t>& d) { status = rm::defCompile(&p, d.data(), bytesOf(d)); }
  ~Program() { rm::convFreeProgram(p); }
  // A copy would hold the same p and free it a second time.
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  // The caller keeps i below the program's opCount.
  const rm::ConversionOp& op(uint32_t i) const { return rm::programOps(p)[i]; }
};

// A definition adapted to a platform and compiled.
inline int32_t compileFor(rm::ConversionProgram** out, const std::vector<uint32_t>& d, int32_t platform) {
  void* copy = nullptr;
  int32_t s = rm::defAdaptToPlatform(&copy, d.data(), bytesOf(d), rm::platformDescriptor(platform));
  if (s) return s;
  // The size comes from the count word of d, so d must hold at least that word, as def() gives
  // even for no items.
  s = rm::defCompile(out, copy, rm::definitionBytes(d[0]));
  // The copy goes on success and on failure alike; a program left in out is the caller's to free.
  rm::blockFree(copy, 1);
  return s;
}

struct RunResult {
  int32_t status;
  uint32_t length;
};

// Direction 0 goes from file to native form and 1 the other way; with writing 0 the wrappers below
// pass no output buffer and want only the length.
inline RunResult run(const rm::ConversionProgram* p, int32_t direction, void* native, uint32_t nativeSize,
                     void* file, uint32_t fileSize, int32_t writing) {
  // Zeroed first, so context fields not set here start from zero.
  rm::ConversionContext c{};
  c.direction = direction;
  c.nativeBase = static_cast<uint8_t*>(native);
  c.nativeSize = nativeSize;
  c.fileBase = static_cast<uint8_t*>(file);
  c.fileSize = fileSize;
  c.writing = writing;
  int32_t s = rm::convRun(&c, p);
  return {s, c.resultLength};
}

// Measure and convert through the engine alone (the program is given).
inline int32_t measureNative(uint32_t* length, rm::ConversionProgram** p, const void* file, uint32_t fileSize, uint32_t) {
  // The cast is needed because the context has one pointer type for input and output; length is
  // set whatever the status.
  RunResult r = run(*p, 0, nullptr, 0, const_cast<void*>(file), fileSize, 0);
  *length = r.length;
  return r.status;
}
inline int32_t toNative(uint32_t* length, void* out, uint32_t outSize, rm::ConversionProgram** p, const void* file,
                        uint32_t fileSize, uint32_t) {
  RunResult r = run(*p, 0, out, outSize, const_cast<void*>(file), fileSize, 1);
  *length = r.length;
  return r.status;
}
inline int32_t measureFile(uint32_t* length, rm::ConversionProgram** p, const void* native, uint32_t nativeSize, uint32_t) {
  RunResult r = run(*p, 1, const_cast<void*>(native), nativeSize, nullptr, 0, 0);
  *length = r.length;
  return r.status;
}
inline int32_t toFile(uint32_t* length, void* out, uint32_t outSize, rm::ConversionProgram** p, const void* native,
                      uint32_t nativeSize, uint32_t) {
  RunResult r = run(*p, 1, const_cast<void*>(native), nativeSize, out, outSize, 1);
  *length = r.length;
  return r.status;
}

}  // namespace rscconv_test
