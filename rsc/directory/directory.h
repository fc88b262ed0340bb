// Resource directory, the calls for programs: adding, rewriting, resizing,
// deleting and naming resources of an open file, the sort routine and the
// name hash.  Namespace rm (see rsc/rsc.h).  The directory itself (the
// in-memory entries of every open file, the tree container, the alias
// records) is the family's and lives in its internal header (rsc/internal.h):
// the manager calls it to build, search, write back and free directories, and
// it calls the manager back for the file's streams, reads, writes and dead
// areas.
//
// OWNERSHIP: the manager copies what it is given (data, alias texts) and owns
// the directories; changes reach the file when the handle's last writing open
// closes (or at once with RM_OPEN_FLUSH_EACH), and the file is compacted then.
//
// FAILURE: every status is 0 or a code of rsc/rsc.h; a failed call changes
// nothing the caller can see, except that data appended before the failure
// may stay in the file as dead space.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rsc/rsc.h"

namespace rm {

// ===========================================================================
// Sort routine
// ===========================================================================
// <0, 0, >0 as a orders before, with or after b; `user` is sortElements'.
using SortCompare = int32_t (*)(const void* a, const void* b, void* user);

// Sorts the elements of `size` bytes from first to last (both included) in
// place; not stable.
void sortElements(void* first, void* last, size_t size, SortCompare compare, void* user);
// Sort `count` values in place: flag != 0 ascending, 0 descending.
void sortInts(int32_t* array, int32_t count, int32_t flag);
void sortDoubles(double* array, int32_t count, int32_t flag);
// Reorders the pointers by their strings (strcmp order): flag != 0
// descending, 0 ascending.
void sortStrings(const char** array, int32_t count, int32_t flag);
// Fills indices with 0..count-1 ordered so that values[indices[k]] ascend;
// 0, or 32768 when count is 0 or below or indices is null.
int32_t sortIndexByDoubles(int32_t* indices, const double* values, int32_t count);
// 0 when equal, 1 when a < b, -1 when a > b (a descending compare).
int32_t compareIntValuesDesc(int32_t a, int32_t b);
int32_t compareDoubleValuesDesc(double x, double y);

// ===========================================================================
// Names
// ===========================================================================
// The hash of a text by which aliases and file names are found (fold != 0:
// 'A'..'Z' count as 'a'..'z').
uint32_t nameHash(const char* s, int32_t fold);

// ===========================================================================
// Adding, rewriting and deleting
// ===========================================================================
// Appends `size` bytes of native data as resource (typeId, id) of the file,
// with an alias (null or "": none), stored in the file's form.  0; -919 bad
// handle; -906 not open for writing; -909 the resource exists or the alias
// names another resource of the type; -918 size 0; -916 no id range;
// -116/-904 no memory; a conversion code when the data do not fit the
// type's data definition.
int32_t rscAdd(rfHandle h, uint32_t typeId, int32_t id, const void* data, uint32_t size, const char* alias);
// As rscAdd, but an alias is required (-920 without) and only the pair
// (id, alias) must be new: an alias may then name several resources.
int32_t rscAddWithAlias(rfHandle h, uint32_t typeId, int32_t id, const void* data, uint32_t size, const char* alias);
// Writes loaded data (changed in place) back to its file, moving it to the
// end when its stored size changes.  0; -907 not loaded; -906 not writable;
// a write or conversion failure.
int32_t rscWriteBackLoaded(void* data);
// The loaded data in a block of newSize bytes (growth zeroed; the old pointer
// is invalid afterwards unless the size is unchanged); null with the reason
// in managerError: -907 not loaded, -906 not writable, -911 loaded more
// than once, -912 no entry, -904 no memory.  Write it back to store it.
void* rscResizeLoaded(void* data, uint32_t newSize);
// Deletes resource (typeId, id), selected also by alias when one is given;
// its data become dead space.  0; -919; -906; -911 it is loaded; -912 no
// such resource or already deleted.
int32_t rscDelete(rfHandle h, uint32_t typeId, int32_t id, const char* alias);
// rscDelete without an alias.
int32_t rscDeleteById(rfHandle h, uint32_t typeId, int32_t id);
// Gives resource (typeId, id) the alias, replacing any it had.  0; -919;
// -906; -920 null alias; -911 it is loaded; -909 the alias names a resource
// of the type already; -912 no such resource; -116.
int32_t rscSetAlias(rfHandle h, uint32_t typeId, int32_t id, const char* alias);
// Plain forwarding entry points: the calls above, unchanged.
int32_t rscAddFwd(rfHandle h, uint32_t typeId, int32_t id, const void* data, uint32_t size, const char* alias);
int32_t rscAddWithAliasFwd(rfHandle h, uint32_t typeId, int32_t id, const void* data, uint32_t size, const char* alias);
int32_t rscWriteBackLoadedFwd(void* data);
void* rscResizeLoadedFwd(void* data, uint32_t newSize);
int32_t rscDeleteFwd(rfHandle h, uint32_t typeId, int32_t id, const char* alias);
int32_t rscSetAliasFwd(rfHandle h, uint32_t typeId, int32_t id, const char* alias);

}  // namespace rm
