// Small helpers for the conversion tests: definitions, programs, runs.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "rsc/conv/conv.h"
#include "support/support.h"

namespace rscconv_test {

// A definition as the library takes it: native data, so little-endian bytes
// on every host.
struct Definition {
  std::vector<uint8_t> bytes;
  const uint8_t* data() const { return bytes.data(); }
  uint32_t size() const { return uint32_t(bytes.size()); }
  uint32_t word(size_t i) const { return getLE32(bytes.data() + 4 * i); }
  void setWord(size_t i, uint32_t v) { putLE32(bytes.data() + 4 * i, v); }
  void append(std::initializer_list<uint32_t> words) {
    for (uint32_t v : words) {
      bytes.resize(bytes.size() + 4);
      putLE32(bytes.data() + bytes.size() - 4, v);
    }
  }
};

// A definition given word by word (the count first).
inline Definition words(std::initializer_list<uint32_t> w) {
  Definition d;
  d.append(w);
  return d;
}

// A definition from items {kind, align, format, extra}.
inline Definition def(std::initializer_list<rm::DefinitionItem> items) {
  Definition d = words({uint32_t(items.size())});
  for (const rm::DefinitionItem& it : items) d.append({it.kind, it.align, it.format, it.extra});
  return d;
}

// Word `i` of native data, such as a definition the library made.
inline uint32_t nativeWord(const void* data, size_t i) { return getLE32(static_cast<const uint8_t*>(data) + 4 * i); }

// A compiled program that frees itself.
struct Program {
  rm::ConversionProgram* p = nullptr;
  int32_t status = 0;
  Program() = default;
  explicit Program(const Definition& d) { status = rm::defCompile(&p, d.data(), d.size()); }
  ~Program() { rm::convFreeProgram(p); }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  const rm::ConversionOp& op(uint32_t i) const { return rm::programOps(p)[i]; }
};

// A definition adapted to a platform and compiled.
inline int32_t compileFor(rm::ConversionProgram** out, const Definition& d, int32_t platform) {
  void* copy = nullptr;
  int32_t s = rm::defAdaptToPlatform(&copy, d.data(), d.size(), rm::platformDescriptor(platform));
  if (s) return s;
  s = rm::defCompile(out, copy, rm::definitionBytes(d.word(0)));
  rm::blockFree(copy, 1);
  return s;
}

struct RunResult {
  int32_t status;
  uint32_t length;
};

inline RunResult run(const rm::ConversionProgram* p, int32_t direction, void* native, uint32_t nativeSize, void* file,
                     uint32_t fileSize, int32_t writing) {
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
inline int32_t measureNative(uint32_t* length, rm::ConversionProgram** p, const void* file, uint32_t fileSize,
                             uint32_t) {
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
inline int32_t measureFile(uint32_t* length, rm::ConversionProgram** p, const void* native, uint32_t nativeSize,
                           uint32_t) {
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
