// When data of a type are converted, and where their programs come from.
#include "rsc/internal.h"

namespace rm {
int32_t convNeeded(rfHandle fH, uint32_t typeCode) {
  int32_t id;
  const PlatformDescriptor* d;
  if (typeCode == TYPE_DATA_DEF) {  // definitions are always kept in platform 1's form
    id = PLATFORM_PC;
    d = platformDescriptor(PLATFORM_PC);
  } else {
    FileSlot* slot = slotOf(fH);
    FileRecord* f = fileOf(fH);
    if (!slot || !f) return 0;
    if (typeCode != TYPE_ALIAS && !(slot->slotFlags & SLOT_CONVERT)) return 0;
    id = f->platformId;
    d = &f->platformDescriptor;
  }
  if (id == PLATFORM_NONE || id == PLATFORM_NATIVE) return 0;
  return descriptorsEqual(d, nativeDescriptor()) ? 0 : 1;
}

int32_t convProgramFromResource(ConversionProgram** outProgram, const PlatformDescriptor* descriptor, rfHandle fH,
                                uint32_t typeCode) {
  if (!outProgram || *outProgram) return RM_ERR_BAD_ARGUMENT;
  void* loaded = load(fH, TYPE_DATA_DEF, int32_t(typeCode));
  const void* def = loaded;
  uint32_t size = 0;
  const PlatformDescriptor* from = nullptr;
  if (loaded) {
    resourceInfo(&size, sizeof size, loaded, RI_DATA_SIZE);
    rfHandle holder = 0;
    resourceInfo(&holder, sizeof holder, loaded, RI_HANDLE);
    if (FileRecord* f = fileOf(holder)) from = &f->platformDescriptor;
  } else if (typeCode == TYPE_ALIAS) {
    // Alias lists have a fixed layout: a file that does not carry its
    // definition yet (its first alias list is being written) uses the
    // built-in one, which is in platform 1's form.
    def = builtinDefinition(TYPE_ALIAS, &size);
    from = platformDescriptor(PLATFORM_PC);
  } else {
    return CVTERR_NO_DEFINITION;
  }

  void* adapted = nullptr;
  int32_t s = 0;
  if (descriptor && !descriptorsEqual(descriptor, from)) {
    s = defAdaptToPlatform(&adapted, def, size, descriptor);
    if (s == 0) {
      def = adapted;
      size = definitionBytes(getLE32(adapted));
    }
  }
  if (s == 0) s = defCompile(outProgram, def, size);
  if (adapted) blockFree(adapted, 1);
  if (loaded) rm::free(loaded);
  return s;
}

void convCacheProgram(rfHandle fH, uint32_t typeCode, TypeRecord* typeRecord, ConversionProgram* program,
                      int32_t sharedFlag) {
  if (!typeRecord) typeRecord = findTypeRecord(fH, typeCode);
  if (!typeRecord) return;
  if (typeRecord->conversion && typeRecord->conversion != program && !typeRecord->conversionShared)
    convFreeProgram(typeRecord->conversion);
  typeRecord->conversion = program;
  typeRecord->conversionShared = sharedFlag == 1 ? 1 : 0;
}

int32_t convPrepare(int32_t* newFlag, int32_t* sharedFlag, ConversionProgram** program, rfHandle fH, uint32_t typeCode,
                    TypeRecord* typeRecord) {
  if (newFlag) *newFlag = 0;
  if (sharedFlag) *sharedFlag = 0;
  if (!program) return RM_ERR_BAD_ARGUMENT;
  bool lookedUp = !typeRecord;
  if (!typeRecord) typeRecord = findTypeRecord(fH, typeCode);
  if (!convNeeded(fH, typeCode)) return 0;

  ConversionProgram* p = *program;
  if (p) {
    // The caller's own program: it stays the caller's.
    if (sharedFlag) *sharedFlag = 1;
  } else if (typeCode == TYPE_DATA_DEF) {
    p = convBuiltinDefProgram();
    if (!p) return RM_ERR_INSUFFICIENT_MEMORY;
    if (sharedFlag) *sharedFlag = 1;
  } else if (typeRecord && typeRecord->conversion) {
    p = typeRecord->conversion;
    if (sharedFlag) *sharedFlag = typeRecord->conversionShared;
  } else {
    FileRecord* f = fileOf(fH);
    if (!f) return RM_ERR_BAD_HANDLE;
    int32_t s = convProgramFromResource(&p, &f->platformDescriptor, fH, typeCode);
    if (s != 0) {
      p = nullptr;
      s = convProgramFromResource(&p, &f->platformDescriptor, 0, typeCode);
      if (s != 0) return s;
    }
    // Loading the definition may have touched the directory: look again.
    if (lookedUp) typeRecord = findTypeRecord(fH, typeCode);
    if (typeRecord) convCacheProgram(fH, typeCode, typeRecord, p, 0);
    else if (newFlag) *newFlag = 1;
  }
  *program = p;
  return p->opCount > 0 && programOps(p)[0].opcode == OP_OPAQUE ? 0 : 1;
}

}  // namespace rm
