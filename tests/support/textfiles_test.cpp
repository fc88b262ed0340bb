// The text-file table.
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "support/support.h"
#include "support_test_util.h"

namespace {

using supporttest::readFile;
using supporttest::TempDir;
using supporttest::writeFile;

// Fills the whole table, so it relies on no handle being open at the start and closes its own at
// the end for the tests that follow.
TEST(supportTextFiles, SlotsAreTakenLowestFirstAndRunOut) {
  TempDir t;
  writeFile(t.sub("a.txt"), "a");
  const std::string a = t.sub("a.txt");
  int16_t h[TEXT_FILE_SLOTS];
  for (int i = 0; i < TEXT_FILE_SLOTS; ++i) {
    ASSERT_EQ(0, openTextFile(a.c_str(), 0, &h[i]));
    EXPECT_EQ(i, h[i]);
  }
  int16_t extra = 99;
  EXPECT_EQ(-1, openTextFile(a.c_str(), 0, &extra));
  // With no slot free the create has to fail before it makes a file, which the check for b.txt
  // shows.
  EXPECT_EQ(-1, createTextFile(t.sub("b.txt").c_str(), &extra));
  EXPECT_EQ(99, extra);  // written only on success
  EXPECT_FALSE(t.exists("b.txt"));
  EXPECT_EQ(0, closeTextFile(3));
  EXPECT_EQ(nullptr, getTextFileStream(3));
  // Slot 3 is the one gap, so this open must land there. h[3] then names the reopened file and the
  // last loop closes it.
  EXPECT_EQ(0, openTextFile(a.c_str(), 0, &extra));
  EXPECT_EQ(3, extra);
  for (int i = 0; i < TEXT_FILE_SLOTS; ++i) EXPECT_EQ(0, closeTextFile(h[i]));
}

TEST(supportTextFiles, CloseOfAFreeOrInvalidHandleChangesNothing) {
  // Slot 5 is free here, and -1 and TEXT_FILE_SLOTS lie just outside the range; closing any of
  // them still reports 0.
  EXPECT_EQ(0, closeTextFile(5));
  EXPECT_EQ(0, closeTextFile(-1));
  EXPECT_EQ(0, closeTextFile(TEXT_FILE_SLOTS));
  EXPECT_EQ(nullptr, getTextFileStream(5));
  EXPECT_EQ(nullptr, getTextFileStream(-3));
  EXPECT_EQ(nullptr, getTextFileStream(400));
}

TEST(supportTextFiles, CreateWriteReadBack) {
  TempDir t;
  const std::string p = t.sub("c.txt");
  int16_t h = -1;
  ASSERT_EQ(0, createTextFile(p.c_str(), &h));
  plat::Stream* s = getTextFileStream(h);
  ASSERT_NE(nullptr, s);
  EXPECT_GE(plat::puts("line one\n", s), 0);
  EXPECT_EQ(0, closeTextFile(h));

  ASSERT_EQ(0, openTextFile(p.c_str(), 0, &h));
  char buf[32] = {};
  // The count is the wanted size going in and the size read coming out. The text has nine
  // characters, and the zeroed buffer supplies the terminator for the string comparison.
  uint16_t n = 9;
  EXPECT_EQ(0, readTextFile(h, buf, &n));
  EXPECT_EQ(9, n);
  EXPECT_STREQ("line one\n", buf);
  n = 10;  // only end of file is left
  EXPECT_EQ(-1, readTextFile(h, buf, &n));
  EXPECT_EQ(0, n);
  closeTextFile(h);
  n = 4;
  EXPECT_EQ(-1, readTextFile(h, buf, &n));  // closed handle
  EXPECT_EQ(0, n);
  n = 4;
  EXPECT_EQ(-1, readTextFile(77, buf, &n));
  // The missing count must lead to a failure status, not to a write through null.
  EXPECT_EQ(-1, readTextFile(0, buf, nullptr));

  // create empties an existing file
  ASSERT_EQ(0, createTextFile(p.c_str(), &h));
  closeTextFile(h);
  EXPECT_TRUE(t.exists("c.txt"));
  EXPECT_EQ("", readFile(t.sub("c.txt")));
}

TEST(supportTextFiles, CarriageReturnLineFeedReadsAsLineFeed) {
  TempDir t;
  writeFile(t.sub("w.txt"), "a\r\nb\r\n");
  int16_t h = -1;
  ASSERT_EQ(0, openTextFile(t.sub("w.txt").c_str(), 0, &h));
  char buf[8] = {};
  // The count applies after translation: the file holds six bytes, but each CR LF pair arrives as
  // one character, which makes four.
  uint16_t n = 4;
  EXPECT_EQ(0, readTextFile(h, buf, &n));
  EXPECT_STREQ("a\nb\n", buf);
  closeTextFile(h);
}

TEST(supportTextFiles, OpenFailures) {
  TempDir t;
  // 42 is a marker: it must survive all five failing calls. A failed open reports 5, a failed
  // create -1.
  int16_t h = 42;
  EXPECT_EQ(5, openTextFile(t.sub("missing.txt").c_str(), 0, &h));
  EXPECT_EQ(5, openTextFile(t.sub("missing.txt").c_str(), 1, &h));
  EXPECT_EQ(5, openTextFile(nullptr, 0, &h));
  EXPECT_EQ(-1, createTextFile(t.sub("no/such/dir.txt").c_str(), &h));
  EXPECT_EQ(-1, createTextFile("", &h));
  EXPECT_EQ(42, h);
}

TEST(supportTextFiles, UpdateModeWritesInPlace) {
  TempDir t;
  writeFile(t.sub("u.txt"), "hello");
  int16_t h = -1;
  ASSERT_EQ(0, openTextFile(t.sub("u.txt").c_str(), 1, &h));
  // Mode 1 neither empties the file nor starts at its end, so one byte written turns hello into
  // Jello.
  EXPECT_EQ(1u, plat::write(getTextFileStream(h), "J", 1));
  closeTextFile(h);
  EXPECT_EQ("Jello", readFile(t.sub("u.txt")));
}

TEST(supportTextFiles, WithoutAnOutHandleNoSlotIsKept) {
  TempDir t;
  writeFile(t.sub("n.txt"), "n");
  EXPECT_EQ(0, openTextFile(t.sub("n.txt").c_str(), 0, nullptr));
  EXPECT_EQ(0, createTextFile(t.sub("m.txt").c_str(), nullptr));
  EXPECT_TRUE(t.exists("m.txt"));
  // every slot is still free
  int16_t h[TEXT_FILE_SLOTS];
  // Had either call above kept a slot, the last of these opens would fail.
  for (int i = 0; i < TEXT_FILE_SLOTS; ++i) ASSERT_EQ(0, openTextFile(t.sub("n.txt").c_str(), 0, &h[i]));
  for (int i = 0; i < TEXT_FILE_SLOTS; ++i) closeTextFile(h[i]);
}

}  // namespace
