// Shared helpers of the engine tests: file bytes and the dictionary table
// definitions.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tempdir.h"
#include "xbase/xbase.h"

namespace xbt {

using testcommon::TempDir;  // a fresh directory, removed with its files

std::vector<uint8_t> readFile(const std::string& path);
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);
// Little-endian numbers in file bytes, for damaging them.
void put16(std::vector<uint8_t>& b, size_t at, uint32_t v);
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v);
uint32_t get32(const std::vector<uint8_t>& b, size_t at);

// The column table: 8 fields, 5 tags (CTABLE, CCOLUMN, CCRTB, CRTBCL, CRTBPS).
extern const xb::FieldDef kColumnFields[];
extern const xb::TagDef kColumnTags[];
// A small table: NAME C10, QTY N6.2, OK L, BORN D; tags BYNAME (NAME), BYQTY (QTY), BYBORN (BORN).
extern const xb::FieldDef kSmallFields[];
extern const xb::TagDef kSmallTags[];

// Appends one column row.
void appendColumn(xb::Table& t, const std::string& table, const std::string& column, int position);
// Appends one small row.
void appendSmall(xb::Table& t, const std::string& name, double qty, bool ok, const std::string& born);

// Every tag of the table passes the checker.
::testing::AssertionResult allTagsSound(xb::Table& t);
::testing::AssertionResult filesSound(const std::string& dbf, const std::vector<std::string>& ndx);

// prefix followed by the decimal number.
std::string numbered(const char* prefix, long n);

// Row numbers in the order of the selected tag, from the top.
std::vector<uint32_t> walk(xb::Table& t);

}  // namespace xbt
