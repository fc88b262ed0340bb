// The program of the built-in "dDef" definition, and freeing programs.
#include "rsc/internal.h"

namespace rm {
namespace {

// The built-in "dDef" program lives outside the tagged blocks: it is made
// once and kept for the life of the process, so it must not show in the
// manager's byte count.
alignas(8) uint8_t gBuiltinStorage[sizeof(ConversionProgram) + 6 * sizeof(ConversionOp)];
ConversionProgram* gBuiltin = nullptr;

}  // namespace

ConversionProgram* convBuiltinDefProgram() {
  if (gBuiltin) return gBuiltin;
  uint32_t size = 0;
  const void* def = builtinDefinition(TYPE_DATA_DEF, &size);
  ConversionProgram* p = nullptr;
  if (defCompile(&p, def, size) != 0) return nullptr;
  if (p->programSize <= sizeof gBuiltinStorage) {
    std::memcpy(gBuiltinStorage, p, p->programSize);
    auto* kept = reinterpret_cast<ConversionProgram*>(gBuiltinStorage);
    kept->programSize = uint32_t(sizeof gBuiltinStorage);
    gBuiltin = kept;
  }
  blockFree(p, 1);
  return gBuiltin;
}

void convFreeProgram(ConversionProgram* program) {
  if (!program || program == reinterpret_cast<ConversionProgram*>(gBuiltinStorage)) return;
  blockFree(program, 1);
}

}  // namespace rm
