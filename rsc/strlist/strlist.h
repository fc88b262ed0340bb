// String lists: in-memory lists of texts, each entry carrying a fixed number
// of 32-bit info words, usable as tables of rows; and their stored form as
// resources ("strL", also the layout of message lists and alias lists).
//
// The string lists sit on the manager and the directory: their memory is
// tagged blocks (rsc/rsc.h), and a list is loaded through the manager and
// stored or replaced with the directory's rscAdd and rscDelete
// (rsc/directory/directory.h).  The directory calls back only the stored-form
// walker (strListImageForEach), to read the stored alias lists of a file.
//
// All memory comes from the tagged-block allocator.  Operations that allocate
// take an owner; each has a short form that passes the current owner.  The
// owner is handed on and has no other effect.
//
// Stored form (all integers 32-bit little-endian, offsets from the start):
//   0  infoCount   info words per entry of the list
//   4  count       number of entry records
//   8  records:    int32 n, n x int32 info words, int32 length (text bytes
//                  with the NUL), length bytes, zero padding to a multiple of 4
// Every reader of a stored image takes its real size and checks each record
// against it; a damaged image is refused, never read past its end.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rm {

struct Owner;

inline constexpr uint32_t STRL_TYPE = 0x7374724C;  // "strL"

struct StringListEntry {
  int32_t* info;  // infoCount words, zeroed when made; null when infoCount is 0
  char* string;   // own copy of the text, or null for no text
};

struct StringList {
  uint32_t tag;              // STRL_TYPE; every operation refuses another value
  int32_t count;             // entries
  int32_t infoCount;         // info words of every entry (>= 0)
  StringListEntry* entries;  // null when count is 0
};

// ---- compare and match functions -------------------------------------------
// Text form: (a text, a info, b text, b info).  As a sort or search compare it
// answers <0, 0, >0; as a find match it answers nonzero for a match.
using StrListCompare = int32_t (*)(const char* aText, const int32_t* aInfo, const char* bText, const int32_t* bInfo);
// Row form (sort only): the first entries of the two rows and the key column.
using StrListRowCompare = int32_t (*)(const StringListEntry* rowA, const StringListEntry* rowB, int32_t keyColumn);
// Index form (library sort only): the positions in the whole list of the two
// rows' first entries.
using StrListIndexCompare = int32_t (*)(int32_t entryA, int32_t entryB);

// The compare argument of strListSort: one of the three forms, or none
// (then strListCompareAscending / strListCompareDescending by the flag).
// - text form: called with the key-column entries of the two rows; a negative
//   key column is refused (-126) since there is no key entry to pass;
// - row form: called with the rows' first entries and the key column (which
//   may be negative);
// - index form: only with the library sort (-126 otherwise, since the element
//   sort compares copies held outside the list).
// With the library sort and a text form or no compare, rows are compared by
// their key entries as with the element sort.
struct StrListSortCompare {
  StrListCompare text = nullptr;
  StrListRowCompare row = nullptr;
  StrListIndexCompare index = nullptr;

  StrListSortCompare() = default;
  StrListSortCompare(std::nullptr_t) {}
  StrListSortCompare(StrListCompare f) : text(f) {}
  StrListSortCompare(StrListRowCompare f) : row(f) {}
  StrListSortCompare(StrListIndexCompare f) : index(f) {}
};

// ---- lists -----------------------------------------------------------------
StringList* strListCreate(int32_t count, int32_t infoCount, Owner* owner);
StringList* strListCreate(int32_t count, int32_t infoCount);
int32_t strListFree(StringList* list);
int32_t strListCount(const StringList* list);      // -1 for a bad list
int32_t strListInfoCount(const StringList* list);  // -1 for a bad list

int32_t strListSet(StringList* list, int32_t index, const char* text, const int32_t* info, Owner* owner);
int32_t strListSet(StringList* list, int32_t index, const char* text, const int32_t* info);
int32_t strListGet(char** outString, int32_t** outInfo, const StringList* list, int32_t index);
int32_t strListSetInfo(StringList* list, int32_t index, int32_t column, int32_t value);
int32_t strListGetInfo(int32_t* outValue, const StringList* list, int32_t index, int32_t column);

int32_t strListInsert(int32_t* outIndex, StringList* list, int32_t position, int32_t n, Owner* owner);
int32_t strListInsert(int32_t* outIndex, StringList* list, int32_t position, int32_t n);
int32_t strListDelete(StringList* list, int32_t first, int32_t n, Owner* owner);
int32_t strListDelete(StringList* list, int32_t first, int32_t n);
int32_t strListMove(StringList* list, int32_t to, int32_t from, int32_t n);
int32_t strListCopy(StringList* destination, const StringList* source, Owner* owner);
int32_t strListCopy(StringList* destination, const StringList* source);

// Full form.  rows <= 0 (or too many) means all rows from firstRow on.
// -116 (rows left as they were) when the sort's scratch memory cannot be had.
int32_t strListSort(StringList* list, int32_t rows, int32_t ascending, StrListSortCompare compare, Owner* owner,
                    int32_t width, int32_t keyColumn, int32_t useLibrarySort, int32_t firstRow);
// Current owner, element sort, first row 0.
int32_t strListSortTable(StringList* list, int32_t rows, int32_t ascending, StrListSortCompare compare, int32_t width,
                         int32_t keyColumn);
// Current owner, key column 0, library sort.
int32_t strListSortFrom(StringList* list, int32_t rows, int32_t ascending, StrListSortCompare compare, int32_t width,
                        int32_t firstRow);
// Width 1, key column 0, first row 0, element sort.
int32_t strListSort(StringList* list, int32_t rows, int32_t ascending, StrListSortCompare compare, Owner* owner);
int32_t strListSort(StringList* list, int32_t rows, int32_t ascending, StrListSortCompare compare);

int32_t strListFind(int32_t* outRow, const StringList* list, const char* text, const int32_t* info, int32_t startRow,
                    StrListCompare match, Owner* owner, int32_t width, int32_t keyColumn);
int32_t strListFind(int32_t* outRow, const StringList* list, const char* text, const int32_t* info, int32_t startRow,
                    StrListCompare match, int32_t width, int32_t keyColumn);
int32_t strListFind(int32_t* outRow, const StringList* list, const char* text, const int32_t* info, int32_t startRow,
                    StrListCompare match, Owner* owner);
int32_t strListFind(int32_t* outRow, const StringList* list, const char* text, const int32_t* info, int32_t startRow,
                    StrListCompare match);

int32_t strListSearch(int32_t* outRow, const StringList* list, const char* text, const int32_t* info,
                      StrListCompare compare, Owner* owner, int32_t width, int32_t keyColumn);
int32_t strListSearch(int32_t* outRow, const StringList* list, const char* text, const int32_t* info,
                      StrListCompare compare, int32_t width, int32_t keyColumn);
int32_t strListSearch(int32_t* outRow, const StringList* list, const char* text, const int32_t* info,
                      StrListCompare compare, Owner* owner);
int32_t strListSearch(int32_t* outRow, const StringList* list, const char* text, const int32_t* info,
                      StrListCompare compare);

// Null texts order after all others (ascending) / before them (descending).
int32_t strListCompareAscending(const char* aText, const int32_t* aInfo, const char* bText, const int32_t* bInfo);
int32_t strListCompareDescending(const char* aText, const int32_t* aInfo, const char* bText, const int32_t* bInfo);

// ---- lists as resources ----------------------------------------------------
int32_t strListSave(int32_t file, uint32_t type, int32_t id, const StringList* list);
int32_t strListSave(int32_t file, int32_t id, const StringList* list);
int32_t strListReplace(const StringList* list, int32_t file, uint32_t type, int32_t id);
int32_t strListReplace(const StringList* list, int32_t file, int32_t id);
// Null when the resource cannot be loaded, memory runs out or the stored
// form is damaged (then the manager's error variable holds the reason).
StringList* strListLoad(int32_t file, uint32_t type, int32_t id, Owner* owner);
StringList* strListLoad(int32_t file, int32_t id, Owner* owner);
StringList* strListLoad(int32_t file, uint32_t type, int32_t id);
StringList* strListLoad(int32_t file, int32_t id);

// ---- stored form without a list ----------------------------------------------
// Every reader takes the image's real size in bytes.  Damaged images (a header
// or a record running past imageSize, negative counts, a text whose last byte
// is not NUL) give RM_ERR_FAILED (32768).  Texts of length 0 come back as "".

// Copies the two header words; *outThird = 0.  32768 when imageSize < 8.
int32_t strListImageHeader(int32_t* outInfoCount, int32_t* outCount, int32_t* outThird, const void* image,
                           uint32_t imageSize);
// Entry `index`: *outText points into the image; the first min(n,
// infoCapacity) info words are copied to outInfo (native order); *outN is the
// stored n.  32768 when index is not below the stored count or the image is
// damaged up to that record.
int32_t strListImageEntry(const char** outText, int32_t* outInfo, int32_t infoCapacity, int32_t* outN,
                          const void* image, uint32_t imageSize, int32_t index);
// Appends one record to a tagged block (made on the first call, or when
// *size is 0).  0 or 32768 (no memory, or the image would pass 2^31 bytes).
int32_t strListImageAppend(void** image, uint32_t* size, const char* text, const int32_t* info, int32_t n);
// Checks the whole image first, then calls function for every record in order
// with the text, the record's info words (native order, a scratch copy valid
// during the call), n and extra.  0, 32768 for a damaged image or no memory
// (before any call), -126 for a null function, or the first nonzero result.
using StrListImageVisit = int32_t (*)(const char* text, const int32_t* info, int32_t n, void* extra);
int32_t strListImageForEach(const void* image, uint32_t imageSize, StrListImageVisit function, Owner* owner,
                            void* extra);
int32_t strListImageForEach(const void* image, uint32_t imageSize, StrListImageVisit function, void* extra);

// ---- growable buffer (saving here, the alias writer) ---------------------------
struct GrowBuffer {
  uint8_t* data = nullptr;  // tagged block
  uint32_t capacity = 0;
  uint32_t used = 0;
};
// Adds step to the capacity and reallocates.  When memory runs out (or the
// capacity would pass 2^31) the old block is freed and the buffer is empty:
// data null, capacity and used 0.
void growBuffer(GrowBuffer* buffer, uint32_t step);
// Grows by whole steps (a step of 0 grows by exactly what is missing) until
// used + length fits, then copies.  0 or -116 (RM_ERR_INSUFFICIENT_MEMORY),
// which leaves the buffer empty.
int32_t appendToBuffer(GrowBuffer* buffer, const void* bytes, uint32_t length, uint32_t step);
// Frees the data block and empties the buffer.
void freeBuffer(GrowBuffer* buffer);

}  // namespace rm
