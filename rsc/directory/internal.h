// The directory's part of the resource family's internal header
// (rsc/internal.h): the tree container, the in-memory directory of an open
// file, the alias records and the steps of adding and writing data.  The
// family's, not for programs, which add, delete and name resources through
// rscdir/rscdir.h.
//
// Calls go both ways between the directory and the manager (rsc/): an open
// builds each type's directory here (dirBuildType, aliasLoadType), a load
// finds its entry (dirFindEntryEx, dirSearchFiles), a close writes changed
// directories back (dirFlush) and frees them (dirFree); the directory reads
// and writes the file, records dead areas and loads the stored alias lists
// through the manager (rsc/internal.h) and stores data through the
// conversion (rscconv/).
#pragma once

#include <cstddef>
#include <cstdint>

#include "rsc/directory/directory.h"
#include "rsc/internal.h"
#include "rsc/records.h"

namespace rm {

// ===========================================================================
// Tree container
// ===========================================================================
inline constexpr int32_t TREE_STRING = 1;
inline constexpr int32_t TREE_STRING_NOCASE = 2;
inline constexpr int32_t TREE_STRINGPTR = 3;
inline constexpr int32_t TREE_STRINGPTR_NOCASE = 4;
inline constexpr int32_t TREE_INT = 5;
inline constexpr int32_t TREE_UINT = 6;
inline constexpr int32_t TREE_CUSTOM = 7;
inline constexpr int32_t TREE_DUPLICATES = 0x100;

using TreeVisit = int32_t (*)(void* item, void* arg, TreeWalkPosition* position);
using TreeDestroyVisit = void (*)(void* item, void* arg);

void treeInit(OrderedTree* tree, int32_t kind, TreeCompare custom, uint32_t tag);
int32_t treeInsert(OrderedTree* tree, void* item, uint32_t size);
int32_t treeInsertGetItem(void** outItem, OrderedTree* tree, void* item, uint32_t size, uint32_t tag, int32_t reserved);
void* treeFind(OrderedTree* tree, const void* key);
void* treeRemove(OrderedTree* tree, const void* key);
// Removes the node holding exactly this item (several items may compare
// equal); same result rule as treeRemove.
void* treeRemoveItem(OrderedTree* tree, const void* item);
// The same, navigating by `key` (which must compare equal to the item), for
// trees whose items are not totally ordered among equals.
void* treeRemoveExact(OrderedTree* tree, const void* key, const void* item);
void* treeFirst(OrderedTree* tree);
void* treeLast(OrderedTree* tree);
int32_t treeWalk(OrderedTree* tree, uint32_t flags, TreeVisit visit, void* arg);
int32_t treeWalkMatching(OrderedTree* tree, const void* key, TreeVisit visit, void* arg);
void treeDestroy(OrderedTree* tree, TreeDestroyVisit visit, void* arg);

// ===========================================================================
// In-memory directory
// ===========================================================================
int32_t dirBuildType(rfHandle h, TypeRecord* type);
DirSegment* dirFindSegment(rfHandle h, uint32_t typeId, TypeRecord* type, int32_t id);
int32_t dirGetSegment(OrderedTree** entriesOut, DirSegment** segmentOut, rfHandle h, uint32_t typeId, TypeRecord* type,
                      int32_t id);
int32_t dirLoadSegment(DirSegment* segment, rfHandle h, uint32_t typeId, TypeRecord* type);
void dirUnloadSegment(DirSegment* segment);
DirEntry* dirFindEntry(DirSegment** segmentOut, rfHandle h, uint32_t typeId, TypeRecord* type, int32_t id);
DirEntry* dirFindEntryEx(AliasRecord** aliasOut, rfHandle h, uint32_t typeId, TypeRecord* type, int32_t id,
                         const char* alias, int32_t mode);
rfHandle dirSearchFiles(DirEntry** entryOut, uint32_t typeId, int32_t id, const char* alias, int32_t mode,
                        Owner* owner);
DirEntry* dirEntryByIndex(rfHandle h, uint32_t typeId, TypeRecord* type, uint32_t index);
int32_t dirEntryLocation(rfHandle h, uint32_t typeId, int32_t id, DirLocation* location, Owner* owner);
int32_t dirWriteType(rfHandle h, uint32_t typeId);
int32_t dirFlush(rfHandle h);
void dirFree(rfHandle h);
void dirReleaseSegmentCache();
// First / last id of a type's directory (null when it has no entries).
DirEntry* dirFirstEntry(rfHandle h, TypeRecord* type);
DirEntry* dirLastEntry(rfHandle h, TypeRecord* type);
// Pinning and modification rules of a change.
void dirPinSegment(DirSegment* segment);
void dirMarkTypeModified(rfHandle h, TypeRecord* type);
void dirMarkFileModified(rfHandle h);
int32_t dirCachedSegments();  // segments in the cache (tests)

// ===========================================================================
// Alias records
// ===========================================================================
int32_t aliasInsert(OrderedTree* tree, int32_t treeIsSetUp, const char* string, uint32_t hash, int32_t rscId,
                    uint32_t serial, const uint32_t* extra, uint32_t extraCount);
int32_t aliasLookup(AliasRecord** recordOut, const char** stringOut, OrderedTree* tree, const AliasRecord* key,
                    const int32_t* rscIdFilter, const char* stringFilter);
void aliasAttachLoaded(DirEntry* entry, const uint8_t* idEntry, rfHandle h, TypeRecord* type);
void aliasAttachNew(rfHandle h, DirEntry* entry, TypeRecord* type, int32_t id, const char* alias);
void aliasRemove(TypeRecord* type, rfHandle h, uint32_t typeId, AliasRecord* record);
int32_t aliasLoadType(TypeRecord* type, rfHandle h);
int32_t aliasWriteResource(rfHandle h, uint32_t typeId, OrderedTree* tree);
void aliasGetString(char** buffer, DirEntry* entry, rfHandle h, uint32_t typeId, int32_t id);
const char* aliasStringByKey(rfHandle h, uint32_t typeId, int32_t rscId, const AliasRecord* key);
int32_t aliasImport(rfHandle h, uint32_t typeId, int32_t id, const AliasRecord* record);
uint32_t aliasRecordSize(const AliasRecord* record);
void aliasCopy(AliasRecord** out, const AliasRecord* record);

// ===========================================================================
// Adding and deleting: internal steps
// ===========================================================================
int32_t rscAddData(rfHandle h, uint32_t typeId, int32_t id, const void* data, uint32_t size, const char* alias);
int32_t rscWriteData(uint32_t* storedLength, int32_t* newProgram, int32_t* sharedProgram, ConversionProgram** program,
                     const void* data, uint32_t length, rfHandle h, uint32_t typeId, uint32_t fileOffset,
                     int32_t writeMode, const uint32_t* previousStoredSize);
int32_t rscRelocateData(void* loadedData, const void* stored, uint32_t storedLength, rfHandle h);
int32_t dirAddEntry(TypeRecord** typeOut, int32_t* newType, rfHandle h, uint32_t typeId, int32_t id,
                    uint32_t storedSize, const char* alias, uint32_t fileOffset);
void rscWriteDataDefinition(rfHandle h, uint32_t typeId);

}  // namespace rm
