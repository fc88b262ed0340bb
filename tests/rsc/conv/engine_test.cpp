// The conversion engine on plain buffers: byte orders, counts from the data,
// groups, structures, bounds, and the load / store entry points.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "rsc/conv/conv.h"
#include "tests/rsc/conv/testutil.h"

using namespace rm;
using namespace rscconv_test;

namespace {

// A hand-made program of up to 220 ops.
struct Hand {
  ConversionProgram h;
  ConversionOp ops[220];
  // An op is {opcode, native alignment, file alignment, count, body length}, where count 0 means
  // "from the data". The list is taken as it is, so a test can give the engine programs with
  // broken bodies or unpaired structures.
  Hand(std::initializer_list<ConversionOp> list, uint32_t sameLayout = 1) {
    h = ConversionProgram{PROGRAM_MAGIC, uint32_t(sizeof(Hand)), 0, 1, 1, sameLayout, 0, uint32_t(list.size())};
    uint32_t i = 0;
    for (const ConversionOp& o : list) {
      ops[i++] = o;
      // Scalar opcodes run from 1 to 18. Their largest alignments are what the end of a record is
      // padded to.
      if (o.opcode < 19) {
        h.maxNativeAlign = std::max(h.maxNativeAlign, o.nativeAlign);
        h.maxFileAlign = std::max(h.maxFileAlign, o.fileAlign);
      }
    }
  }
};
// The tests pass &h as the whole program, so the ops must follow the header without a gap.
static_assert(offsetof(Hand, ops) == sizeof(ConversionProgram));

using Bytes = std::vector<uint8_t>;

TEST(rscconvEngine, ReverseFourBytesBetweenBuffersAndInPlace) {
  Hand p({{8, 4, 4, 3, 0}});
  Bytes native{1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4};
  Bytes expect{4, 3, 2, 1, 4, 3, 2, 1, 4, 3, 2, 1};
  Bytes file(12, 0xEE);
  // run takes the native buffer first and the file buffer second, whichever way it converts.
  // Direction 1 is native to file, 0 file to native; a last argument of 1 converts, 0 only
  // measures.
  RunResult r = run(&p.h, 1, native.data(), 12, file.data(), 12, 1);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.length, 12u);
  EXPECT_EQ(file, expect);
  // One buffer may serve as both sides only because the two layouts are the same.
  r = run(&p.h, 1, native.data(), 12, native.data(), 12, 1);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(native, expect);
}

TEST(rscconvEngine, EveryByteOrderOpInBothDirections) {
  struct Case {
    uint32_t opcode;
    Bytes file;    // one element as the file holds it
    Bytes native;  // the same value natively
  };
  // The integer swaps and the plain reversals are their own inverse, so one pair of byte rows
  // serves both directions. In the VAX rows the first 16-bit word is 0x4080: exponent field 129
  // and mantissa 0.5 give 0.5 x 2^(129 - 128) = 1.0, and the sign bit makes it 0xC080. Opcodes 15
  // and 17 are missing here because converting with them is refused
  // (UnusedDoubleFormatsAreNotConverted).
  const Case cases[] = {
      {1, {0x81}, {0x81}},
      {2, {1, 2}, {1, 2}},
      {3, {1, 2}, {2, 1}},
      {4, {1, 2}, {2, 1}},
      {5, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {6, {1, 2, 3, 4}, {3, 4, 1, 2}},
      {7, {1, 2, 3, 4}, {3, 4, 1, 2}},
      {8, {1, 2, 3, 4}, {4, 3, 2, 1}},
      {9, {1, 2, 3, 4}, {4, 3, 2, 1}},
      {10, {1, 2, 3, 4}, {2, 1, 4, 3}},
      {11, {1, 2, 3, 4}, {2, 1, 4, 3}},
      {12, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
      {13, {1, 2, 3, 4, 5, 6, 7, 8}, {8, 7, 6, 5, 4, 3, 2, 1}},
      {14, {1, 2, 3, 4, 5, 6, 7, 8}, {8, 7, 6, 5, 4, 3, 2, 1}},
      {16, {0x80, 0x40, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},  // VAX 1.0
      {18, {0x80, 0xC0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0xF0, 0xBF}},  // VAX -1.0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "op " << c.opcode);
    uint32_t n = uint32_t(c.file.size());
    Hand p({{c.opcode, n, n, 2, 0}});
    Bytes file = c.file, native = c.native;
    // The element is doubled to match the op's count of 2, so a wrong step from one element to the
    // next shows up.
    file.insert(file.end(), c.file.begin(), c.file.end());
    native.insert(native.end(), c.native.begin(), c.native.end());
    Bytes out(2 * n, 0xEE);
    EXPECT_EQ(run(&p.h, 0, out.data(), 2 * n, file.data(), 2 * n, 1).status, 0);
    EXPECT_EQ(out, native);
    out.assign(2 * n, 0xEE);
    EXPECT_EQ(run(&p.h, 1, native.data(), 2 * n, out.data(), 2 * n, 1).status, 0);
    EXPECT_EQ(out, file);
    Bytes inPlace = file;
    EXPECT_EQ(run(&p.h, 0, inPlace.data(), 2 * n, inPlace.data(), 2 * n, 1).status, 0);
    EXPECT_EQ(inPlace, native);
  }
}

// A 32-bit count followed by a data-counted group of one big-endian int16.
TEST(rscconvEngine, CountFromTheDataOfABigEndianFile) {
  Program p;
  ASSERT_EQ(compileFor(&p.p, def({{ITEM_INT32, 4, 0, 0}, {ITEM_GROUP, 0, 0, 1}, {ITEM_INT16, 2, 0, 0}}), 4), 0);
  ASSERT_EQ(p.p->opCount, 2u);
  EXPECT_EQ(p.op(1).opcode, 3u);
  // The one-item group has folded into the int16 op, whose count of 0 tells the engine to take the
  // number from the element just before it.
  EXPECT_EQ(p.op(1).count, 0u);
  struct Case {
    Bytes file;
    Bytes native;  // padded to the int32 alignment of the record's end
  };
  // With count 3 the file holds 4 + 3 x 2 = 10 bytes and the native record is rounded up to 12.
  // With count 0 the two bytes after the count are left over: they are neither converted nor an
  // error.
  const Case cases[] = {
      {{0, 0, 0, 3, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}, {3, 0, 0, 0, 0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A, 0, 0}},
      {{0, 0, 0, 0, 0x12, 0x34}, {0, 0, 0, 0}},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x12, 0x34}, {0xFF, 0xFF, 0xFF, 0xFF}},  // -1 acts as 0
  };
  for (const Case& c : cases) {
    // A value that no case expects, so a length that was never set cannot pass.
    uint32_t length = 99;
    Bytes file = c.file;
    EXPECT_EQ(measureNative(&length, &p.p, file.data(), uint32_t(file.size()), 0), 0);
    EXPECT_EQ(length, c.native.size());
    // The engine skips padding without writing it (see StructurePadding), so the zeros expected at
    // the record's end come from this fresh buffer.
    Bytes out(length);
    EXPECT_EQ(toNative(&length, out.data(), uint32_t(out.size()), &p.p, file.data(), uint32_t(file.size()), 0), 0);
    EXPECT_EQ(out, c.native);
    // And back: the converted part gives the file bytes again.
    Bytes back(c.native.size(), 0xEE);
    EXPECT_EQ(toFile(&length, back.data(), uint32_t(back.size()), &p.p, out.data(), uint32_t(out.size()), 0), 0);
    ASSERT_EQ(length, c.native.size());
    // toFile rounds the end up to 4 too, so 10 file bytes come back as 12, while the count-0
    // record gives 4 of its 6. Only the bytes that both have are compared.
    size_t used = std::min(c.file.size(), c.native.size());
    EXPECT_TRUE(std::equal(back.begin(), back.begin() + used, c.file.begin()));
  }
}

TEST(rscconvEngine, InPlaceToFileTakesCountsBeforeTheyWereConverted) {
  Program p;
  ASSERT_EQ(compileFor(&p.p, def({{ITEM_INT32, 4, 0, 0}, {ITEM_GROUP, 0, 0, 1}, {ITEM_INT16, 2, 0, 0}}), 4), 0);
  Bytes buf{2, 0, 0, 0, 0x34, 0x12, 0x78, 0x56};
  // When the int16s are reached, the count 2 already lies in the buffer reversed and would read as
  // 0x02000000. The engine has to keep the native value from before it overwrote it.
  RunResult r = run(p.p, 1, buf.data(), 8, buf.data(), 8, 1);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.length, 8u);
  EXPECT_EQ(buf, (Bytes{0, 0, 0, 2, 0x12, 0x34, 0x56, 0x78}));
}

TEST(rscconvEngine, PackedPlatformLengths) {
  Program p;
  // Platform 1 aligns both items to 1, so the file form is 1 + 4 = 5 bytes, while natively the
  // int32 starts at 4 and the record takes 8.
  ASSERT_EQ(compileFor(&p.p, def({{ITEM_INT8, 1, 0, 0}, {ITEM_INT32, 4, 0, 0}}), 1), 0);
  Bytes native{7, 0, 0, 0, 1, 2, 3, 4};
  uint32_t length = 0;
  // measureFile reads native data and tells how long its file form will be; measureNative does the
  // opposite. Callers size the output buffer with them before toFile or toNative.
  EXPECT_EQ(measureFile(&length, &p.p, native.data(), 8, 0), 0);
  EXPECT_EQ(length, 5u);
  Bytes file(5);
  EXPECT_EQ(toFile(&length, file.data(), 5, &p.p, native.data(), 8, 0), 0);
  EXPECT_EQ(file, (Bytes{7, 1, 2, 3, 4}));
  EXPECT_EQ(measureNative(&length, &p.p, file.data(), 5, 0), 0);
  EXPECT_EQ(length, 8u);
}

TEST(rscconvEngine, StructurePadding) {
  auto d = def({{ITEM_STRUCT_BEGIN, 4, 0, ITEM_INT32},
                {ITEM_INT8, 1, 0, 0},
                {ITEM_INT32, 4, 0, 0},
                {ITEM_STRUCT_END, 4, 0, ITEM_INT32}});
  Program native(d);
  ASSERT_EQ(native.status, 0);
  Bytes data{9, 0, 0, 0, 1, 2, 3, 4};
  uint32_t length = 0;
  EXPECT_EQ(measureFile(&length, &native.p, data.data(), 8, 0), 0);
  EXPECT_EQ(length, 8u);
  Program packed;
  // Adapting lowers the structure's own alignment as well as the int32's; otherwise the gap after
  // the int8 or the padded end would bring the length back above 5.
  ASSERT_EQ(compileFor(&packed.p, d, 1), 0);
  EXPECT_EQ(measureFile(&length, &packed.p, data.data(), 8, 0), 0);
  EXPECT_EQ(length, 5u);
  // A structure of one byte, aligned as an int32, repeated: native 4 each.
  Program rep(def({{ITEM_INT32, 4, 0, 0},
                   {ITEM_GROUP, 0, 3, 3},
                   {ITEM_STRUCT_BEGIN, 1, 0, ITEM_INT32},
                   {ITEM_INT8, 1, 0, 0},
                   {ITEM_STRUCT_END, 1, 0, ITEM_INT32}}));
  ASSERT_EQ(rep.status, 0);
  Bytes file{1, 2, 3, 4, 0xA, 0xB, 0xC};
  // Natively 4 bytes for the int32 and three structures of one byte padded to 4 make 16, from 4 +
  // 3 = 7 bytes of file.
  EXPECT_EQ(measureNative(&length, &rep.p, file.data(), 7, 0), 0);
  EXPECT_EQ(length, 16u);
  Bytes out(16, 0xEE);
  EXPECT_EQ(toNative(&length, out.data(), 16, &rep.p, file.data(), 7, 0), 0);
  // The 0xEE bytes that remain show that toNative steps over gaps and leaves what the buffer held.
  // A caller that needs zeros there must clear the buffer first.
  EXPECT_EQ(out, (Bytes{1, 2, 3, 4, 0xA, 0xEE, 0xEE, 0xEE, 0xB, 0xEE, 0xEE, 0xEE, 0xC, 0xEE, 0xEE, 0xEE}));
}

TEST(rscconvEngine, StructureStackLimits) {
  std::vector<ConversionOp> ops;
  Hand deep({});
  // The ops are written past the empty list the constructor saw, so opCount has to be set by hand.
  // 201 structures open at once are one more than the engine can track.
  for (int i = 0; i < 201; ++i) deep.ops[i] = {OP_STRUCT_BEGIN, 1, 1, 1, 0};
  deep.ops[201] = {1, 1, 1, 1, 0};
  deep.h.opCount = 202;
  Bytes buf(8);
  EXPECT_EQ(run(&deep.h, 0, buf.data(), 8, buf.data() + 4, 4, 0).status, RM_ERR_INSUFFICIENT_MEMORY);
  // The program now ends with all 200 structures still open, which is accepted; an end without a
  // begin, as below, is not.
  deep.h.opCount = 200;  // 200 fit
  EXPECT_EQ(run(&deep.h, 0, nullptr, 0, buf.data(), 4, 0).status, 0);
  Hand unbalanced({{1, 1, 1, 1, 0}, {OP_STRUCT_END, 1, 1, 1, 0}});
  EXPECT_EQ(run(&unbalanced.h, 0, nullptr, 0, buf.data(), 4, 0).status, RM_ERR_FAILED);
}

TEST(rscconvEngine, RunRefusals) {
  Bytes a(8), b(8);
  Hand ok({{5, 4, 4, 1, 0}});
  Hand notSame({{5, 4, 1, 1, 0}}, 0);
  Hand raw({{OP_OPAQUE, 1, 1, 4, 0}, {5, 4, 4, 1, 0}});
  Hand bad = ok;
  bad.h.magic = 0x12345678;
  EXPECT_EQ(run(nullptr, 0, a.data(), 8, b.data(), 8, 1).status, CVTERR_NOT_PROGRAM);
  EXPECT_EQ(run(&bad.h, 0, a.data(), 8, b.data(), 8, 1).status, CVTERR_NOT_PROGRAM);
  // Same buffer on both sides, but file alignment 1 against native 4: the output could overtake
  // input not yet read, so the engine refuses by the program's sameLayout.
  EXPECT_EQ(run(&notSame.h, 0, a.data(), 8, a.data(), 8, 1).status, CVTERR_NOT_IN_PLACE);
  // An opaque op at the very start marks the whole data as raw. Opaque bytes further inside a
  // layout are copied instead (OpaqueBytesInsideALayoutAreCopied).
  EXPECT_EQ(run(&raw.h, 0, a.data(), 8, b.data(), 8, 1).status, CVTERR_RAW);
  // A null buffer is refused when converting; the measuring runs in this file pass null for the
  // output they do not write.
  EXPECT_EQ(run(&ok.h, 0, nullptr, 8, b.data(), 8, 1).status, CVTERR_NO_BUFFER);
  // The direction must be 0 or 1.
  EXPECT_EQ(run(&ok.h, 2, a.data(), 8, b.data(), 8, 1).status, RM_ERR_BAD_ARGUMENT);
  // A group body that runs past the end of the program.
  Hand broken({{5, 4, 4, 1, 0}, {OP_GROUP, 1, 1, 2, 5}, {1, 1, 1, 1, 0}});
  // The group claims a body of five ops and only one follows.
  EXPECT_EQ(run(&broken.h, 0, nullptr, 0, b.data(), 8, 0).status, CVTERR_NOT_PROGRAM);
}

TEST(rscconvEngine, CountsThatClaimMoreThanTheDataHold) {
  // int32 count, then that many int32s.
  Program p(def({{ITEM_INT32, 4, 0, 0}, {ITEM_GROUP, 0, 0, 1}, {ITEM_INT32, 4, 0, 0}}));
  ASSERT_EQ(p.status, 0);
  Bytes file{0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3, 4};  // claims 2^31 - 1 elements
  uint32_t length = 0;
  // The claim is 4 x (2^31 - 1) bytes, close to 8 GiB, against 4 bytes left after the count.
  EXPECT_EQ(measureNative(&length, &p.p, file.data(), 8, 0), CVTERR_OVERRUN);
  Bytes out(64, 0xEE);
  // The size passed is 8 although the buffer has 64 bytes, so a write beyond the stated size lands
  // in out[8] and is seen.
  EXPECT_EQ(toNative(&length, out.data(), 8, &p.p, file.data(), 8, 0), CVTERR_OVERRUN);
  EXPECT_EQ(out[8], 0xEE);  // nothing beyond the output size
  EXPECT_EQ(measureFile(&length, &p.p, file.data(), 8, 0), CVTERR_OVERRUN);
  // A count of 2 fits in neither 4 nor 11 bytes of input.
  file = {2, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7};
  // Two elements need 4 + 2 x 4 = 12 bytes, one more than the 11 given. With 2 bytes the count
  // itself cannot be read.
  EXPECT_EQ(measureNative(&length, &p.p, file.data(), 11, 0), CVTERR_OVERRUN);
  EXPECT_EQ(measureNative(&length, &p.p, file.data(), 2, 0), CVTERR_OVERRUN);
  // A group of counts within counts, each passing the last: bounded too.
  Program nested(def({{ITEM_INT32, 4, 0, 0},
                      {ITEM_GROUP, 0, 0, 2},
                      {ITEM_INT32, 4, 0, 0},
                      {ITEM_GROUP, 0, 0, 1},
                      {ITEM_INT8, 1, 0, 0}}));
  ASSERT_EQ(nested.status, 0);
  Bytes deep{3, 0, 0, 0, 2, 0, 0, 0, 'a', 'b', 0x00, 0x10, 0, 0};
  // The outer count asks for three passes. The first reads the inner count 2 and 'a', 'b', ending
  // at 10; the second aligns to 12 and needs four bytes for its count, but the data end at 14.
  // Each pass is checked, not just the first.
  EXPECT_EQ(measureNative(&length, &nested.p, deep.data(), uint32_t(deep.size()), 0), CVTERR_OVERRUN);
  // A fixed count beyond the data.
  Program fixed(def({{ITEM_GROUP, 0, 0xFFFFFFFF, 1}, {ITEM_INT16, 2, 1, 0}}));
  ASSERT_EQ(fixed.status, 0);
  EXPECT_EQ(measureNative(&length, &fixed.p, deep.data(), uint32_t(deep.size()), 0), CVTERR_OVERRUN);
}

TEST(rscconvEngine, CountWithoutAnElementBeforeIt) {
  // The first op takes its count from the data: nothing precedes it.
  Hand first({{5, 4, 4, 0, 0}});
  Bytes buf(8, 1);
  EXPECT_EQ(run(&first.h, 0, nullptr, 0, buf.data(), 8, 0).status, CVTERR_BAD_COUNT);
  // The op before is a double: not a count.
  Hand afterDouble({{12, 8, 8, 1, 0}, {5, 4, 4, 0, 0}});
  EXPECT_EQ(run(&afterDouble.h, 0, nullptr, 0, buf.data(), 8, 0).status, CVTERR_BAD_COUNT);
  // The op before ran zero times at the start: nothing lies before the cursor.
  Hand empty({{5, 4, 4, 0, 0}, {5, 4, 4, 0, 0}});
  // The leading byte 0 is the group's number of passes, so the int32 in its body is never read.
  // The last op looks to that int32 for its count, and only one byte lies before the cursor, too
  // few for it.
  Hand zero({{1, 1, 1, 1, 0}, {OP_GROUP, 1, 1, 0, 1}, {5, 4, 4, 1, 0}, {5, 4, 4, 0, 0}});
  Bytes z{0, 9, 9, 9, 9, 9, 9, 9};
  Bytes out(8);
  // Converting and measuring must refuse alike, or a measured length could belong to data that
  // cannot be converted.
  EXPECT_EQ(run(&zero.h, 0, out.data(), 8, z.data(), 8, 1).status, CVTERR_BAD_COUNT);
  EXPECT_EQ(run(&zero.h, 0, nullptr, 0, z.data(), 8, 0).status, CVTERR_BAD_COUNT);
}

TEST(rscconvEngine, GroupsThatMoveNothingEndAtOnce) {
  // 2^32 - 1 passes over a body that moves no cursor.
  Hand idle(
      {{1, 1, 1, 1, 0}, {OP_GROUP, 1, 1, 0xFFFFFFFF, 2}, {OP_STRUCT_BEGIN, 1, 1, 1, 0}, {OP_STRUCT_END, 1, 1, 1, 0}});
  Bytes buf{5};
  // A pass that leaves both cursors in place would repeat identically, so the engine can stop
  // after it with the same result as running them all. The length is just the leading byte.
  RunResult r = run(&idle.h, 0, nullptr, 0, buf.data(), 1, 0);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.length, 1u);
}

TEST(rscconvEngine, GroupsThatOnlyPadEndAtOnce) {
  // Structures without elements, aligned so that every pass moves the
  // cursors by padding: 2^32 - 1 passes would carry them gigabytes past a
  // one-byte input.
  Hand padding({{1, 1, 1, 1, 0},
                {OP_GROUP, 1, 1, 0xFFFFFFFF, 4},
                {OP_STRUCT_BEGIN, 1, 3, 1, 0},
                {OP_STRUCT_BEGIN, 8, 3, 1, 0},
                {OP_STRUCT_END, 8, 4, 1, 0},
                {OP_STRUCT_END, 8, 4, 1, 0}});
  Bytes buf{5};
  // The structures' native and file alignments differ, so the two cursors move differently and
  // each direction needs its own check.
  for (int direction : {0, 1}) {
    RunResult r = run(&padding.h, direction, nullptr, 0, buf.data(), 1, 0);
    // Stopping early and reporting an overrun are both accepted. What must not happen is success
    // with a length that padding has built up pass after pass, hence the bound of 64.
    EXPECT_TRUE(r.status == 0 || r.status == CVTERR_OVERRUN) << direction << ": " << r.status;
    if (r.status == 0) {
      EXPECT_LT(r.length, 64u) << direction;
    }
  }
}

TEST(rscconvEngine, OpaqueBytesInsideALayoutAreCopied) {
  Program p;
  ASSERT_EQ(
      compileFor(&p.p,
                 def({{ITEM_INT16, 2, 0, 0}, {ITEM_GROUP, 0, 3, 1}, {ITEM_OPAQUE, 1, 0, 0}, {ITEM_INT16, 2, 0, 0}}), 4),
      0);
  // The int16 and three opaque bytes end at 5, so one byte of padding follows before the second
  // int16 at 6. The letters keep their order while the int16s are reversed.
  Bytes file{0x12, 0x34, 'a', 'b', 'c', 0, 0x56, 0x78};
  uint32_t length = 0;
  Bytes out(8);
  EXPECT_EQ(toNative(&length, out.data(), 8, &p.p, file.data(), 8, 0), 0);
  EXPECT_EQ(length, 8u);
  EXPECT_EQ(out, (Bytes{0x34, 0x12, 'a', 'b', 'c', 0, 0x78, 0x56}));
}

TEST(rscconvEngine, UnusedDoubleFormatsAreNotConverted) {
  for (uint32_t format : {6u, 7u}) {
    Program p(def({{ITEM_INT8, 1, 0, 0}, {ITEM_DOUBLE, 8, format, 0}}));
    ASSERT_EQ(p.status, 0);
    Bytes file(16, 1), out(16, 0xEE);
    uint32_t length = 0;
    EXPECT_EQ(measureNative(&length, &p.p, file.data(), 16, 0), 0);  // measuring passes over
    // The byte, padded to 8, and the double's 8 bytes.
    EXPECT_EQ(length, 16u);
    EXPECT_EQ(toNative(&length, out.data(), 16, &p.p, file.data(), 16, 0), CVTERR_BAD_DEFINITION);
    // The refusal comes before anything is written where the double would go.
    EXPECT_EQ(out[8], 0xEE);
  }
}

// Every scalar shape through every distinct descriptor: file -> native -> file
// gives the file bytes back, for random contents.
TEST(rscconvEngine, RandomRecordsRoundTripOnEveryPlatform) {
  auto d = def({{ITEM_INT8, 1, 0, 0},
                {ITEM_INT32, 4, 0, 0},
                {ITEM_INT16, 2, 0, 0},
                {ITEM_GROUP, 0, 0, 3},
                {ITEM_INT8, 1, 0, 0},
                {ITEM_DOUBLE, 8, 0, 0},
                {ITEM_GROUP, 0, 2, 1},
                {ITEM_INT16, 2, 0, 0},
                {ITEM_STRUCT_BEGIN, 1, 0, ITEM_DOUBLE},
                {ITEM_INT8, 1, 0, 0},
                {ITEM_STRUCT_END, 1, 0, ITEM_DOUBLE},
                {ITEM_INT32, 4, 0, ITEM_NO_MERGE}});
  // A fixed seed gives the same records on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int32_t platform : {0, 1, 3, 4, 5, 9, 12}) {
    SCOPED_TRACE(platform);
    Program p;
    ASSERT_EQ(compileFor(&p.p, d, platform), 0);
    for (int round = 0; round < 50; ++round) {
      // Build a native record: int8, int32, int16 count n, n x {int8, double, 2 x int16}, {int8}, int32.
      uint16_t n = uint16_t(rng() % 5);
      Bytes native;
      auto pad = [&](size_t a) {
        while (native.size() % a) native.push_back(0);
      };
      // Random bytes do for the integers and single bytes, where every bit pattern survives the
      // trip. Doubles are built separately below, since not every pattern has a VAX form.
      auto put = [&](size_t bytes) {
        for (size_t i = 0; i < bytes; ++i) native.push_back(uint8_t(rng()));
      };
      put(1);
      pad(4);
      put(4);
      pad(2);
      // The count is written by hand, low byte first, and n is at most 4, so the high byte is 0. n
      // can be 0, which covers the group that runs no pass.
      native.push_back(uint8_t(n));
      native.push_back(0);
      for (int i = 0; i < n; ++i) {
        put(1);
        pad(8);
        // A double with a VAX form: exponent within range.
        double v = std::ldexp(double(rng()) / 4294967296.0 + 0.5, int(rng() % 200) - 100);
        // The magnitude lies between 2^-101 and 1.5 x 2^99, within reach of the VAX formats, whose
        // exponents are much narrower than IEEE's.
        if (rng() & 1) v = -v;
        uint8_t b[8];
        putLEDouble(b, v);
        native.insert(native.end(), b, b + 8);
        pad(2);
        put(4);
      }
      // The structure is aligned as a double, so it starts and ends on a multiple of 8 although it
      // holds a single byte.
      pad(8);
      put(1);
      pad(8);
      pad(4);
      put(4);
      // The record's end is rounded up to its largest alignment, the double's 8. Without this, the
      // lengths compared below would differ.
      pad(8);
      uint32_t fileLength = 0;
      ASSERT_EQ(measureFile(&fileLength, &p.p, native.data(), uint32_t(native.size()), 0), 0);
      Bytes file(fileLength, 0xEE);
      ASSERT_EQ(
          toFile(&fileLength, file.data(), uint32_t(file.size()), &p.p, native.data(), uint32_t(native.size()), 0), 0);
      uint32_t nativeLength = 0;
      ASSERT_EQ(measureNative(&nativeLength, &p.p, file.data(), fileLength, 0), 0);
      ASSERT_EQ(nativeLength, native.size());
      // Zero-filled to match the zeros that pad wrote into the native record, since toNative does
      // not write gaps; another filler would make the comparison fail.
      Bytes back(nativeLength, 0);
      ASSERT_EQ(toNative(&nativeLength, back.data(), nativeLength, &p.p, file.data(), fileLength, 0), 0);
      ASSERT_EQ(back, native);
    }
  }
}

TEST(rscconvEngine, LoadInPlaceAndIntoANewBlock) {
  // Same layout: converted in the block itself.
  Program same;
  ASSERT_EQ(compileFor(&same.p, def({{ITEM_INT32, 4, 0, 0}, {ITEM_INT16, 2, 0, 0}}), 4), 0);
  ASSERT_EQ(same.p->sameLayout, 1u);
  void* block = blockAlloc(8, 0);
  // Big-endian 0x0102 as the int32, 3 as the int16, and two bytes of padding up to 8.
  const uint8_t big[8] = {0, 0, 1, 2, 0, 3, 0, 0};
  std::memcpy(block, big, 8);
  void* before = block;
  uint32_t length = 8;
  ASSERT_EQ(convOnLoad(&block, &length, same.p), 0);
  EXPECT_EQ(block, before);
  EXPECT_EQ(length, 8u);
  const uint8_t little[8] = {2, 1, 0, 0, 3, 0, 0, 0};
  EXPECT_EQ(std::memcmp(block, little, 8), 0);
  // Stored without the trailing alignment: the block grows, zero-filled.
  length = 6;
  std::memcpy(block, big, 6);  // the first six bytes
  ASSERT_EQ(convOnLoad(&block, &length, same.p), 0);
  EXPECT_EQ(length, 8u);
  EXPECT_EQ(blockSize(block), 8u);
  EXPECT_EQ(std::memcmp(block, little, 6), 0);
  blockFree(block, 1);

  // Packed: a new, larger block.
  Program packed;
  ASSERT_EQ(compileFor(&packed.p, def({{ITEM_INT8, 1, 0, 0}, {ITEM_INT32, 4, 0, 0}}), 1), 0);
  block = blockAlloc(5, 0);
  std::memcpy(block, "\x07\x01\x02\x03\x04", 5);
  length = 5;
  // The five packed bytes need eight natively, so convOnLoad puts another block into the pointer,
  // and that is the one the caller frees.
  ASSERT_EQ(convOnLoad(&block, &length, packed.p), 0);
  EXPECT_EQ(length, 8u);
  EXPECT_EQ(blockSize(block), 8u);
  EXPECT_EQ(std::memcmp(block, "\x07\x00\x00\x00\x01\x02\x03\x04", 8), 0);  // gaps are zero

  // Store: the file form in a new block.
  void* stored = nullptr;
  // The source block stays the caller's: it is used again for the refusal below and freed at the
  // end.
  ASSERT_EQ(convOnStore(&length, &stored, block, 8, packed.p), 0);
  EXPECT_EQ(length, 5u);
  EXPECT_EQ(std::memcmp(stored, "\x07\x01\x02\x03\x04", 5), 0);
  blockFree(stored, 1);
  // Native data shorter than the layout: refused, nothing handed out.
  EXPECT_EQ(convOnStore(&length, &stored, block, 6, packed.p), CVTERR_OVERRUN);
  EXPECT_EQ(stored, nullptr);
  EXPECT_EQ(length, 0u);
  blockFree(block, 1);

  // Damaged counts on load: the error, and the block is still handed back.
  Program counted(def({{ITEM_INT32, 1, 0, 0}, {ITEM_GROUP, 0, 0, 1}, {ITEM_INT8, 1, 0, 0}}));
  ASSERT_EQ(counted.status, 0);
  block = blockAlloc(6, 0);
  const uint8_t claim[6] = {0x40, 0, 0, 0, 'a', 'b'};  // 64 bytes claimed, 2 held
  std::memcpy(block, claim, 6);
  length = 6;
  EXPECT_EQ(convOnLoad(&block, &length, counted.p), CVTERR_OVERRUN);
  ASSERT_NE(block, nullptr);
  blockFree(block, 1);
}

}  // namespace
