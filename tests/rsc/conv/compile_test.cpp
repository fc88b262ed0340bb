// Definitions: adaptation to platforms and compilation into programs.
#include <gtest/gtest.h>

#include "rsc/conv/conv.h"
#include "tests/rsc/conv/testutil.h"

using namespace rm;
using namespace rscconv_test;

namespace {

// An item is four words: kind, file alignment, format, and a last word for flags or an "align as"
// kind. A group uses the third word for its number of passes (0: the number comes from the data)
// and the fourth for the number of items in its body.
constexpr DefinitionItem I32{ITEM_INT32, 4, 0, 0};

// Size of one element, used in OpcodeTable as the alignment too, so that each item there is
// naturally aligned. Any kind but the three integers gives 8, which is right only for ITEM_DOUBLE.
uint32_t cv_size(uint32_t kind) { return kind == ITEM_INT8 ? 1 : kind == ITEM_INT16 ? 2 : kind == ITEM_INT32 ? 4 : 8; }

TEST(rscconvCompile, BuiltinDataDefinitionProgram) {
  ConversionProgram* p = convBuiltinDefProgram();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p, convBuiltinDefProgram());  // built once
  EXPECT_EQ(p->magic, PROGRAM_MAGIC);
  // A definition is itself such a record: one int32 that counts the items, then a group that
  // repeats four int32 words for each item. The group op's count of 0 means the number is taken
  // from the int32 before it.
  ASSERT_EQ(p->opCount, 6u);
  const ConversionOp* ops = programOps(p);
  EXPECT_EQ(ops[0].opcode, 5u);
  EXPECT_EQ(ops[0].count, 1u);
  EXPECT_EQ(ops[1].opcode, OP_GROUP);
  EXPECT_EQ(ops[1].count, 0u);
  EXPECT_EQ(ops[1].groupOps, 4u);
  for (int i = 2; i < 6; ++i) {
    EXPECT_EQ(ops[i].opcode, 5u);
    EXPECT_EQ(ops[i].count, 1u);
    EXPECT_EQ(ops[i].nativeAlign, 4u);
    EXPECT_EQ(ops[i].fileAlign, 1u);
  }
  // Opcode 5 leaves the bytes as they are, but native alignment 4 against file alignment 1 is
  // enough to make the layouts differ.
  EXPECT_EQ(p->sameLayout, 0u);
  EXPECT_EQ(p->variableCounts, 1u);
  EXPECT_EQ(p->maxNativeAlign, 4u);
  EXPECT_EQ(p->maxFileAlign, 1u);
  EXPECT_EQ(p->hasDoubles, 0u);
  convFreeProgram(p);  // ignored for the built-in program
  EXPECT_EQ(convBuiltinDefProgram()->magic, PROGRAM_MAGIC);
}

TEST(rscconvCompile, TenInt32OnSparcMergeIntoOneReversingOp) {
  Definition d = words({10});
  // Alignment 1 alone would keep these int32s apart (see "not naturally aligned" in MergeRules).
  // compileFor adapts the definition to the platform first, which gives them alignment 4 and the
  // reversing format, and only then can they merge.
  for (int i = 0; i < 10; ++i) d.append({ITEM_INT32, 1, 0, 0});
  Program p;
  ASSERT_EQ(compileFor(&p.p, d, 4), 0);
  ASSERT_EQ(p.p->opCount, 1u);
  EXPECT_EQ(p.op(0).opcode, 8u);
  EXPECT_EQ(p.op(0).count, 10u);
  EXPECT_EQ(p.p->sameLayout, 1u);
  // 32 bytes of header and one op of five 32-bit words.
  EXPECT_EQ(p.p->programSize, 32u + 20u);  // shrunk to the ops produced
}

TEST(rscconvCompile, MergeRules) {
  struct Case {
    const char* what;
    Definition d;
    std::vector<uint32_t> counts;  // count of each op produced
  };
  // Neighbours merge when kind, format and alignments agree, the alignment is the natural one, and
  // neither carries ITEM_NO_MERGE; the flag keeps an item apart on both sides. A group around one
  // item folds into that item's op with the passes as its count, so 1 + 5 + 1 gives 7. With passes
  // taken from the data the folded op has count 0, and adding a neighbour's count to it would lose
  // that meaning.
  const Case cases[] = {
      {"plain run", def({I32, I32, I32}), {3}},
      {"no-merge flag on the second", def({I32, {ITEM_INT32, 4, 0, ITEM_NO_MERGE}, I32}), {1, 1, 1}},
      {"no-merge flag on the first", def({{ITEM_INT32, 4, 0, ITEM_NO_MERGE}, I32}), {1, 1}},
      {"other format", def({I32, {ITEM_INT32, 4, 2, 0}}), {1, 1}},
      {"other kind", def({I32, {ITEM_INT16, 2, 0, 0}}), {1, 1}},
      {"not naturally aligned", def({{ITEM_INT32, 1, 0, 0}, {ITEM_INT32, 1, 0, 0}}), {1, 1}},
      {"one-item group joins", def({I32, {ITEM_GROUP, 0, 5, 1}, I32, I32}), {7}},
      {"data-counted group stays apart", def({I32, {ITEM_GROUP, 0, 0, 1}, I32, I32}), {1, 0, 1}},
      {"aligned as a double: alignments differ", def({I32, {ITEM_INT32, 4, 0, itemAlignAs(ITEM_DOUBLE)}}), {1, 1}},
      {"opaque bytes merge", def({{ITEM_INT8, 1, 0, 0}, {ITEM_OPAQUE, 1, 0, 0}, {ITEM_OPAQUE, 1, 0, 0}}), {1, 2}},
      {"invalid kind between breaks the run", def({I32, {42, 0, 0, 0}, I32}), {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Program p(c.d);
    ASSERT_EQ(p.status, 0);
    ASSERT_EQ(p.p->opCount, c.counts.size());
    for (size_t i = 0; i < c.counts.size(); ++i) EXPECT_EQ(p.op(uint32_t(i)).count, c.counts[i]);
  }
}

TEST(rscconvCompile, FirstGroupBodyNeverMerges) {
  // Merging stays forbidden inside the first top-level item's group.
  Program first(def({{ITEM_GROUP, 0, 2, 2}, I32, I32}));
  ASSERT_EQ(first.status, 0);
  ASSERT_EQ(first.p->opCount, 3u);
  EXPECT_EQ(first.op(0).groupOps, 2u);
  // The same body in a later group merges.
  Program later(def({I32, {ITEM_GROUP, 0, 2, 2}, I32, I32}));
  ASSERT_EQ(later.status, 0);
  ASSERT_EQ(later.p->opCount, 3u);
  // When the two int32s become one op, the group's body length must shrink from 2 to 1 with them;
  // a length left at 2 would reach past the end of the program.
  EXPECT_EQ(later.op(1).groupOps, 1u);
  EXPECT_EQ(later.op(2).count, 2u);
}

TEST(rscconvCompile, OpcodeTable) {
  struct Case {
    uint32_t kind, format, opcode;
  };
  // The kind selects a range of opcodes: 1 for bytes, 2 to 4 for int16, 5 to 11 for int32, 12 to
  // 18 for doubles. The format selects within the range, but not in rising order (int32 format 2
  // gives 8, format 3 gives 7), and some formats share an opcode, such as int16 0 and 3.
  const Case cases[] = {
      {ITEM_INT8, 0, 1},    {ITEM_INT8, 7, 1},    {ITEM_INT16, 0, 2},   {ITEM_INT16, 1, 3},   {ITEM_INT16, 2, 4},
      {ITEM_INT16, 3, 2},   {ITEM_INT32, 0, 5},   {ITEM_INT32, 1, 6},   {ITEM_INT32, 2, 8},   {ITEM_INT32, 3, 7},
      {ITEM_INT32, 4, 5},   {ITEM_INT32, 5, 10},  {ITEM_INT32, 6, 9},   {ITEM_INT32, 7, 11},  {ITEM_DOUBLE, 0, 12},
      {ITEM_DOUBLE, 1, 13}, {ITEM_DOUBLE, 2, 16}, {ITEM_DOUBLE, 3, 14}, {ITEM_DOUBLE, 4, 12}, {ITEM_DOUBLE, 5, 18},
      {ITEM_DOUBLE, 6, 15}, {ITEM_DOUBLE, 7, 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " format " << c.format);
    Program p(def({{ITEM_INT8, 1, 0, 0}, {c.kind, cv_size(c.kind), c.format, 0}}));
    ASSERT_EQ(p.status, 0);
    // Only the int8 of format 0 matches the leading byte and merges with it, leaving one op. An
    // int8 of format 7 has the same opcode but another format, so it stays apart. Reading the last
    // op finds the tested item in either case.
    ASSERT_EQ(p.p->opCount, c.kind == ITEM_INT8 && c.format == 0 ? 1u : 2u);
    EXPECT_EQ(p.op(p.p->opCount - 1).opcode, c.opcode);
  }
}

TEST(rscconvCompile, FormatsOutsideTheTableRefuseTheDefinition) {
  // The table ends at format 3 for int16, while int32 goes on to 7. A byte's format does not
  // change its opcode, yet 8 is refused there as well.
  EXPECT_EQ(Program(def({I32, {ITEM_INT16, 2, 4, 0}})).status, CVTERR_BAD_DEFINITION);
  EXPECT_EQ(Program(def({I32, {ITEM_INT32, 4, 8, 0}})).status, CVTERR_BAD_DEFINITION);
  EXPECT_EQ(Program(def({I32, {ITEM_DOUBLE, 8, 99, 0}})).status, CVTERR_BAD_DEFINITION);
  EXPECT_EQ(Program(def({I32, {ITEM_INT8, 1, 8, 0}})).status, CVTERR_BAD_DEFINITION);
}

TEST(rscconvCompile, AlignmentsBeyondAnyPlatformRefuseTheDefinition) {
  // 16 is the largest alignment accepted, 17 the first refused, and the bound covers the start of
  // a structure as well as scalars.
  EXPECT_EQ(Program(def({I32, {ITEM_INT8, 16, 0, 0}})).status, 0);
  EXPECT_EQ(Program(def({I32, {ITEM_INT8, 17, 0, 0}})).status, CVTERR_BAD_DEFINITION);
  EXPECT_EQ(Program(def({I32, {ITEM_INT32, 0x26000001, 0, 0}})).status, CVTERR_BAD_DEFINITION);
  EXPECT_EQ(Program(def({I32, {ITEM_STRUCT_BEGIN, 0x80000000u, 0, ITEM_INT8}})).status, CVTERR_BAD_DEFINITION);
  Program none(def({I32, {ITEM_INT8, 0, 0, 0}}));  // 0: no alignment
  ASSERT_EQ(none.status, 0);
  EXPECT_EQ(none.op(1).fileAlign, 1u);
}

TEST(rscconvCompile, RefusedDefinitions) {
  EXPECT_EQ(Program(words({0})).status, CVTERR_BAD_DEFINITION);
  // A count the buffer cannot hold.
  Definition truncated = def({I32, I32});
  // Word 0 is the item count: it now claims three items where the buffer holds two.
  truncated.setWord(0, 3);
  EXPECT_EQ(Program(truncated).status, CVTERR_BAD_DEFINITION);
  Definition huge = def({I32});
  // At 16 bytes an item this count claims nearly 64 GiB, a size that 32-bit arithmetic cannot
  // hold.
  huge.setWord(0, 0xFFFFFFFF);
  EXPECT_EQ(Program(huge).status, CVTERR_BAD_DEFINITION);
  ConversionProgram* p = nullptr;
  // Three bytes do not even hold the count word.
  EXPECT_EQ(defCompile(&p, huge.data(), 3), CVTERR_BAD_DEFINITION);
  EXPECT_EQ(defCompile(&p, nullptr, 100), CVTERR_BAD_DEFINITION);
  EXPECT_EQ(p, nullptr);
  // Only invalid items: nothing to convert.
  EXPECT_EQ(Program(def({{9, 0, 0, 0}, {ITEM_INT32, 4, 0, itemAlignAs(5)}})).status, CVTERR_BAD_DEFINITION);
}

TEST(rscconvCompile, InvalidItemsAreDropped) {
  // Kind 0, "align as 7" and "align as 5" name no usable kind, so three of the five items vanish
  // and the int32 and the int8 remain. Dropping items is no error as long as something is left to
  // convert; RefusedDefinitions has the case where nothing is.
  Program p(
      def({{0, 0, 0, 0}, I32, {ITEM_INT16, 2, 0, itemAlignAs(7)}, {ITEM_STRUCT_BEGIN, 4, 0, 5}, {ITEM_INT8, 1, 0, 0}}));
  ASSERT_EQ(p.status, 0);
  ASSERT_EQ(p.p->opCount, 2u);
  EXPECT_EQ(p.op(0).opcode, 5u);
  EXPECT_EQ(p.op(1).opcode, 1u);
}

TEST(rscconvCompile, GroupsAndStructures) {
  // count, group(count from data){ int16, group(2){ double } }, struct{int8}
  Program p(def({I32,
                 {ITEM_GROUP, 0, 0, 2},
                 {ITEM_INT16, 2, 1, 0},
                 {ITEM_GROUP, 0, 2, 1},
                 {ITEM_DOUBLE, 8, 1, 0},
                 {ITEM_STRUCT_BEGIN, 1, 0, ITEM_INT32},
                 {ITEM_INT8, 1, 0, 0},
                 {ITEM_STRUCT_END, 1, 0, ITEM_INT32}}));
  ASSERT_EQ(p.status, 0);
  // Eight items give seven ops because the inner group of one double folds into a double op of
  // count 2. The outer group's body is therefore two ops long: the int16 and that double.
  ASSERT_EQ(p.p->opCount, 7u);
  EXPECT_EQ(p.op(1).opcode, OP_GROUP);
  EXPECT_EQ(p.op(1).groupOps, 2u);
  EXPECT_EQ(p.op(2).opcode, 3u);
  EXPECT_EQ(p.op(3).opcode, 13u);
  EXPECT_EQ(p.op(3).count, 2u);
  EXPECT_EQ(p.op(4).opcode, OP_STRUCT_BEGIN);
  // A structure's native alignment comes from the kind in its last word, its file alignment from
  // its own alignment word.
  EXPECT_EQ(p.op(4).nativeAlign, 4u);
  EXPECT_EQ(p.op(4).fileAlign, 1u);
  EXPECT_EQ(p.op(5).opcode, 1u);
  EXPECT_EQ(p.op(6).opcode, OP_STRUCT_END);
  EXPECT_EQ(p.p->hasDoubles, 1u);
  EXPECT_EQ(p.p->variableCounts, 1u);
  EXPECT_EQ(p.p->maxNativeAlign, 8u);
  EXPECT_EQ(p.p->maxFileAlign, 8u);
  EXPECT_EQ(p.p->sameLayout, 0u);  // the structure's alignments differ
}

TEST(rscconvCompile, NestingDepthIsBounded) {
  // Builds an int32, then `levels` groups whose one-item body is the next group, and an int8
  // innermost: levels + 2 items in all. Depth grows with the length of the definition, so only a
  // fixed bound in the compiler limits it.
  auto nest = [&](uint32_t levels) {
    Definition d = words({levels + 2});
    d.append({ITEM_INT32, 4, 0, 0});
    for (uint32_t i = 0; i < levels; ++i) d.append({ITEM_GROUP, 0, 1, 1});
    d.append({ITEM_INT8, 1, 0, 0});
    Program p(d);
    return p.status;
  };
  EXPECT_EQ(nest(50), 0);
  EXPECT_EQ(nest(5000), CVTERR_BAD_DEFINITION);
}

TEST(rscconvCompile, AdaptToPlatforms) {
  // The 9s are markers: a word that still reads 9 in the copy was not touched by the adaptation.
  Definition d = def({{ITEM_INT8, 9, 9, 0},
                      {ITEM_INT16, 9, 9, 0},
                      {ITEM_INT32, 9, 9, 0},
                      {ITEM_DOUBLE, 9, 9, 0},
                      {ITEM_INT32, 9, 9, itemAlignAs(ITEM_DOUBLE)},
                      {ITEM_GROUP, 9, 9, 1},
                      {ITEM_STRUCT_BEGIN, 9, 9, ITEM_INT16},
                      {ITEM_OPAQUE, 9, 9, 0}});
  void* copy = nullptr;
  ASSERT_EQ(defAdaptToPlatform(&copy, d.data(), d.size(), platformDescriptor(3)), 0);  // mac
  // Word 0 of the copy is the count and each item takes four words, so item(2, 1) reads word 1 + 8
  // + 1 = 10, the int32's alignment.
  auto item = [&](int i, int word) { return nativeWord(copy, 1 + 4 * i + word); };
  EXPECT_EQ(item(0, 1), 1u);
  EXPECT_EQ(item(0, 2), 0u);
  EXPECT_EQ(item(1, 1), 2u);
  EXPECT_EQ(item(1, 2), 1u);
  EXPECT_EQ(item(2, 1), 2u);
  EXPECT_EQ(item(2, 2), 2u);
  EXPECT_EQ(item(3, 1), 2u);
  EXPECT_EQ(item(3, 2), 1u);
  EXPECT_EQ(item(4, 1), 2u);
  EXPECT_EQ(item(4, 2), 2u);  // aligned as double, int32 format
  EXPECT_EQ(item(5, 1), 9u);
  EXPECT_EQ(item(5, 2), 9u);  // groups keep their words
  // The structure is aligned as its int16, hence 2, but has no format to adapt.
  EXPECT_EQ(item(6, 1), 2u);
  EXPECT_EQ(item(6, 2), 9u);
  EXPECT_EQ(item(7, 1), 9u);  // opaque items are copied
  blockFree(copy, 1);
  EXPECT_EQ(defAdaptToPlatform(&copy, d.data(), 3, platformDescriptor(3)), CVTERR_BAD_DEFINITION);
  // After the blockFree above, copy still held the old address; a refusal must replace it with
  // null, so that the caller has nothing to free.
  EXPECT_EQ(copy, nullptr);
}

}  // namespace
