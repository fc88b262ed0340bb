// Resource data conversion: the table of known platforms, data definitions
// and their compilation into conversion programs, and the engine that runs
// the programs between a file's representation and the native one.
//
// The conversion and the manager call each other, inside the one library of
// the family: the manager asks convNeeded whether a type's data must be
// converted for a file and runs convOnLoad on load; the directory runs
// convPrepare and convOnStore when it stores data and caches the programs in
// the family's type records (convCacheProgram, convFreeProgram at close);
// createFile looks platforms up here.  The conversion in turn loads each
// type's data definition ("dDef") through the manager and reads the file's
// platform from the family's records (rsc/internal.h).
//
// Everything lives in namespace rm with the rest of the resource family.  The
// status codes CVTERR_* are declared in rsc/rsc.h, CVTERR_OVERRUN for data
// that claim more bytes than their buffer holds among them.
//
// Native data are little-endian bytes on every host.  The native platform
// (id 10) is little-endian whatever the host's own byte order, so the data
// and definitions that a program hands to the manager, and the files it
// writes, are the same bytes on every host.  Read and write native words
// with getLE32 and its kin (support/support.h), never by copying a host
// integer.
//
// Buffers: the engine never moves a cursor past the end of either buffer.
// Every entry point that reads or writes data therefore takes the size of the
// buffers it is given (the stored size of a resource on load, the measured
// size on store); data whose counts claim more than that fail with
// CVTERR_OVERRUN and leave the bytes beyond untouched.
#pragma once

#include <cstdint>

#include "rsc/rsc.h"

namespace rm {

struct TypeRecord;  // the family's record of a type (rsc/internal.h)

// ===========================================================================
// Platform table
// ===========================================================================
inline constexpr int32_t PLATFORM_PC = 1;  // packed little-endian: the form of "dDef" words

const char* platformName(int32_t id);                      // "not recognized" for an unknown id
int32_t platformIdByName(const char* name);                // exact match; 10 (native) when none
const PlatformDescriptor* platformDescriptor(int32_t id);  // null for an unknown id
const PlatformDescriptor* nativeDescriptor();              // the descriptor of platform 10
// Equal over all 36 bytes.  Null equals only null.
bool descriptorsEqual(const PlatformDescriptor* a, const PlatformDescriptor* b);
// Rows of the table in lookup order (for listings): count, and name / id of
// row i (null / -1 outside the table).
int32_t platformRowCount();
const char* platformRowName(int32_t row);
int32_t platformRowId(int32_t row);
// The built-in data definition of "dDef" (100 bytes) or "Alia" (148 bytes),
// as native (little-endian) 32-bit words, with its size; null (size 0) for
// any other type.
const void* builtinDefinition(uint32_t typeCode, uint32_t* sizeOut);

// ===========================================================================
// Data definitions
// ===========================================================================
// A definition is a 32-bit item count followed by that many items of four
// 32-bit words (kind, align, format, extra), native data: little-endian
// bytes on every host.
inline constexpr uint32_t ITEM_INT8 = 1;
inline constexpr uint32_t ITEM_INT16 = 2;
inline constexpr uint32_t ITEM_INT32 = 3;
inline constexpr uint32_t ITEM_DOUBLE = 4;
inline constexpr uint32_t ITEM_GROUP = 5;
inline constexpr uint32_t ITEM_OPAQUE = 6;
inline constexpr uint32_t ITEM_STRUCT_BEGIN = 7;
inline constexpr uint32_t ITEM_STRUCT_END = 8;
// Flags in `extra` of scalar items.
inline constexpr uint32_t ITEM_NO_MERGE = 0x1;
inline constexpr uint32_t ITEM_ALIGN_AS = 0x2;  // align as the kind in bits 2..8
constexpr uint32_t itemAlignAs(uint32_t kind) { return ITEM_ALIGN_AS | (kind << 2); }

struct DefinitionItem {
  uint32_t kind;
  uint32_t align;
  uint32_t format;
  uint32_t extra;
};
static_assert(sizeof(DefinitionItem) == 16, "a definition item is four words");

// Largest alignment a definition may give an item in the file's layout.
inline constexpr uint32_t MAX_FILE_ALIGN = 16;

// Size in bytes of a definition of `count` items.
constexpr uint32_t definitionBytes(uint32_t count) { return 4 + 16 * count; }

// A new tagged block with a copy of the definition, `align` and `format`
// recomputed for the descriptor.  0, -116, or -1102 when `definitionSize`
// bytes cannot hold the items the count announces.
int32_t defAdaptToPlatform(void** outCopy, const void* definition, uint32_t definitionSize,
                           const PlatformDescriptor* descriptor);

// ===========================================================================
// Conversion programs
// ===========================================================================
inline constexpr uint32_t PROGRAM_MAGIC = 0x63766F70;  // "cvop"

struct ConversionOp {
  uint32_t opcode;
  uint32_t nativeAlign;
  uint32_t fileAlign;
  uint32_t count;     // elements; 0 = taken from the data
  uint32_t groupOps;  // OP_GROUP only: ops in the body that follows
};
static_assert(sizeof(ConversionOp) == 20, "a conversion op is five words");

// The 32-byte header; `opCount` ConversionOps follow it in the same block.
struct ConversionProgram {
  uint32_t magic;
  uint32_t programSize;
  uint32_t hasDoubles;
  uint32_t maxNativeAlign;
  uint32_t maxFileAlign;
  uint32_t sameLayout;
  uint32_t variableCounts;
  uint32_t opCount;
};
static_assert(sizeof(ConversionProgram) == 32, "the program header is 32 bytes");

inline ConversionOp* programOps(ConversionProgram* p) { return reinterpret_cast<ConversionOp*>(p + 1); }
inline const ConversionOp* programOps(const ConversionProgram* p) {
  return reinterpret_cast<const ConversionOp*>(p + 1);
}

// Opcodes.
inline constexpr uint32_t OP_GROUP = 19;
inline constexpr uint32_t OP_OPAQUE = 20;
inline constexpr uint32_t OP_STRUCT_BEGIN = 21;
inline constexpr uint32_t OP_STRUCT_END = 22;

// Compiles a definition of `definitionSize` bytes into a new program (a
// tagged block).  0, -1102 (no items, a count the size cannot hold, a format
// code without an opcode, an alignment above MAX_FILE_ALIGN, groups nested
// too deep, or nothing to convert), -116.
int32_t defCompile(ConversionProgram** outProgram, const void* definition, uint32_t definitionSize);

// Loads ("dDef", typeCode) from fH (0: any open file of the current owner),
// adapts it to `descriptor` when one is given and the definition's file has
// another, and compiles it.  0, -1103, -126 when *outProgram is not null on
// entry, or a compile error.  For "Alia", a file without that definition gets
// the built-in one.
int32_t convProgramFromResource(ConversionProgram** outProgram, const PlatformDescriptor* descriptor, rfHandle fH,
                                uint32_t typeCode);

// The program of the built-in "dDef" definition, built once per process.
ConversionProgram* convBuiltinDefProgram();

// Frees a program made by defCompile; the built-in program and null are
// ignored.
void convFreeProgram(ConversionProgram* program);

// 1 when data of the type must be converted for the file, else 0.
int32_t convNeeded(rfHandle fH, uint32_t typeCode);

// 0: no conversion; 1: convert with *program; else an error.  A program
// already in *program on entry is used as it is (and reported shared: it
// stays the caller's).  *sharedFlag is 1 for a program that must never be
// freed.  *newFlag is 1 when this call
// built the program and could not keep it in a type record (the type does
// not exist yet): the caller then caches it with convCacheProgram or frees
// it with convFreeProgram.  A program built while the type record exists is
// cached there at once and *newFlag stays 0.
int32_t convPrepare(int32_t* newFlag, int32_t* sharedFlag, ConversionProgram** program, rfHandle fH, uint32_t typeCode,
                    TypeRecord* typeRecord);

// Keeps the program in the type record (looked up when null); a different
// unshared program held there before is freed.
void convCacheProgram(rfHandle fH, uint32_t typeCode, TypeRecord* typeRecord, ConversionProgram* program,
                      int32_t sharedFlag);

// ===========================================================================
// Conversion engine
// ===========================================================================
inline constexpr int32_t CONV_STRUCT_STACK = 200;

struct ConversionContext {
  int32_t direction;  // 0: file to native; 1: native to file
  uint8_t* nativeBase;
  uint32_t nativeSize;  // bytes of the native buffer
  uint8_t* fileBase;
  uint32_t fileSize;  // bytes of the file-representation buffer
  int32_t writing;    // 1: convert; 0: measure (the output may be absent)
  // Run state, set by convRun.
  uint64_t nativeCursor;  // offsets from the bases
  uint64_t fileCursor;
  int64_t lastElement;  // measure mode, file to native: offset in the file buffer, or -1
  int32_t stackDepth;
  uint64_t stack[CONV_STRUCT_STACK][2];
  uint32_t resultLength;
};

// Runs the program.  In measure mode the output side is not bounded by its
// size (only by 2^31 - 1 bytes); the input side always is.  Counts come only
// from the element the op just before produced in the same pass (else
// -1100).  A group pass that moves nothing ends the group.
int32_t convRun(ConversionContext* context, const ConversionProgram* program);

// The caller's program: program null = one is built from the type's data
// definition in any open file (not adapted) and freed after the call;
// *program null = built and stored there for the caller.
int32_t convFileToNative(uint32_t* hasDoubles, uint32_t* length, void* nativeOut, uint32_t nativeOutSize,
                         ConversionProgram** program, const void* fileIn, uint32_t fileInSize, uint32_t typeCode,
                         int32_t writing);
int32_t convNativeToFile(uint32_t* length, void* fileOut, uint32_t fileOutSize, ConversionProgram** program,
                         const void* nativeIn, uint32_t nativeInSize, uint32_t typeCode, int32_t writing);
// Forwarding forms: convert (writing), and measure only.
int32_t convToNative(uint32_t* length, void* nativeOut, uint32_t nativeOutSize, ConversionProgram** program,
                     const void* fileIn, uint32_t fileInSize, uint32_t typeCode);
int32_t convToFile(uint32_t* length, void* fileOut, uint32_t fileOutSize, ConversionProgram** program,
                   const void* nativeIn, uint32_t nativeInSize, uint32_t typeCode);
int32_t convNativeLength(uint32_t* length, ConversionProgram** program, const void* fileIn, uint32_t fileInSize,
                         uint32_t typeCode);
int32_t convFileLength(uint32_t* length, ConversionProgram** program, const void* nativeIn, uint32_t nativeInSize,
                       uint32_t typeCode);

// *dataBlock: a tagged block of *length bytes in the file's representation;
// afterwards the native data (possibly a new block) and its length, also on
// failure.
int32_t convOnLoad(void** dataBlock, uint32_t* length, const ConversionProgram* program);
// A new tagged block with the native data converted to the file's
// representation and its length; null on failure.
int32_t convOnStore(uint32_t* length, void** newBlock, const void* nativeData, uint32_t nativeLength,
                    const ConversionProgram* program);

// In place, 8 bytes.  VAX D-floating: four little-endian 16-bit words.
void vaxToIeee(void* p);
void ieeeToVax(void* p);

// 0 in range, 1 replaced above the maximum, 2 replaced below the minimum (or
// infinite / not a number).
int32_t validateDouble(double* value, double maximum, double minimum, double replacementAbove, double replacementBelow);
// Test hook: forget the disable switch so the next call reads it again.
void validateDoubleReset();

}  // namespace rm
