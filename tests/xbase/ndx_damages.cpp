/*
 * Builds the files of a small indexed table once per run and offers two lists of changes that each
 * spoil one index file in memory. A caller takes its own copy of the files, applies one change to
 * the bytes of the named file and can then write them out for the engine to read. The changes
 * follow page numbers from the header to the root and its leaves, so each expects an undamaged
 * file and they are not meant to be stacked.
 */
#include "tests/xbase/ndx_damages.h"

#include <algorithm>
#include <cstring>

#include "tests/xbase/xbase_util.h"

namespace xbt {

namespace {

// BYNAME's last child of the root (a leaf).
uint32_t lastLeaf(const std::vector<uint8_t>& b) {
  // Page 0 is the header and its first word is the root's page number; a page number times 512 is
  // the page's byte offset.
  size_t root = get32(b, 0) * 512;
  // Entries of 20 bytes start 4 bytes into a page, after the key count. An interior page with n
  // keys has n + 1 children, the last in the slot after the keys: with 2 keys, at root + 44.
  return get32(b, root + 4 + get32(b, root) * 20);
}

// BYNAME's second child of the root (a leaf between two interior keys).
uint32_t middleLeaf(const std::vector<uint8_t>& b) { return get32(b, get32(b, 0) * 512 + 4 + 20); }

// BYNAME's first leaf.
size_t leaf(const std::vector<uint8_t>& b) { return get32(b, get32(b, 0) * 512 + 4) * 512; }

// What the one check of a page's bytes says of a row number outside the
// data file.
const char* const kRowOutside = "record number outside the data file";

// The names are upper case although the table is created as "small"; they are also the keys of the
// map handed out.
const char* const kFiles[] = {"SMALL.DBF", "SMALL.CGP", "BYNAME.NDX", "BYQTY.NDX", "BYBORN.NDX"};

}  // namespace

// The first successful call creates the table and caches its files; later calls copy the cache.
// Returning by value lets a test damage its bytes without spoiling them for the next. If the
// creation fails the cache stays empty, so the next call tries again.
std::map<std::string, std::vector<uint8_t>> smallTableFiles() {
  static std::map<std::string, std::vector<uint8_t>> files;
  if (!files.empty()) return files;
  TempDir d;
  {
    xb::CODE4 cb;
    xb::Table* t = cb.createTable(d.file("small").c_str(), kSmallFields, kSmallTags);
    EXPECT_NE(t, nullptr);
    if (!t) return files;
    // 7 and 60 share no factor, so (i * 7) % 60 gives each number from 0 to 59 once, out of order:
    // 0, 7, 14, ... 56, 3. BYNAME gets distinct keys by scattered inserts, while BORN is the same
    // in every row.
    for (int i = 0; i < 60; ++i) appendSmall(*t, numbered("N", (i * 7) % 60), i * 0.5, i % 2 == 0, "20200101");
    cb.closeAll();
  }
  // Read only after the engine has closed the table and gone out of scope.
  for (const char* f : kFiles) files[f] = readFile(d.file(f));
  return files;
}

const std::vector<IndexDamage>& structureDamages() {
  static const std::vector<IndexDamage> all = {
      {"index shorter than two pages", "BYNAME.NDX", [](auto& b) { b.resize(600); }},
      {"root page outside the file", "BYNAME.NDX", [](auto& b) { put32(b, 0, 99); }},
      {"root page 0", "BYNAME.NDX", [](auto& b) { put32(b, 0, 0); }},
      {"page count beyond the file", "BYNAME.NDX", [](auto& b) { put32(b, 4, 99); }},
      {"file truncated below its page count", "BYNAME.NDX", [](auto& b) { b.resize(3 * 512); }},
      {"child page outside the file", "BYNAME.NDX", [](auto& b) { put32(b, get32(b, 0) * 512 + 4, 500); }},
      {"child page 0 as last child", "BYNAME.NDX",
       [](auto& b) {
         size_t root = get32(b, 0) * 512;
         // Only the last child is zeroed: a zero first child would make the page read as a leaf.
         put32(b, root + 4 + get32(b, root) * 20, 0);
       }},
      {"cycle of child pages", "BYNAME.NDX", [](auto& b) { put32(b, get32(b, 0) * 512 + 4, get32(b, 0)); }},
      {"a leaf reached twice", "BYNAME.NDX",
       [](auto& b) {
         size_t root = get32(b, 0) * 512;
         // The second child slot now repeats the first, so the middle leaf is no longer reached.
         put32(b, root + 4 + 20, get32(b, root + 4));
       }},
      {"key count above the capacity in the root", "BYNAME.NDX", [](auto& b) { put32(b, get32(b, 0) * 512, 25); }},
      {"key count above the capacity in a leaf", "BYNAME.NDX",
       [](auto& b) { put32(b, get32(b, get32(b, 0) * 512 + 4) * 512, 200); }},
      {"record number beyond the data file", "BYNAME.NDX",
       [](auto& b) { put32(b, get32(b, get32(b, 0) * 512 + 4) * 512 + 8, 61); }, kRowOutside},
      // The root's last leaf lies off the path an open reads.
      {"key count above the capacity in the last leaf", "BYNAME.NDX",
       [](auto& b) { put32(b, lastLeaf(b) * 512, 200); }},
      {"record number beyond the data file in the last leaf", "BYNAME.NDX",
       [](auto& b) { put32(b, lastLeaf(b) * 512 + 8, 61); }, kRowOutside},
      {"record number 0 in the last leaf", "BYNAME.NDX", [](auto& b) { put32(b, lastLeaf(b) * 512 + 8 + 20 * 3, 0); },
       kRowOutside},
      {"last leaf pointing back at the root", "BYNAME.NDX",
       [](auto& b) { put32(b, lastLeaf(b) * 512 + 4, get32(b, 0)); }},
      {"last leaf pointing at the first leaf", "BYNAME.NDX",
       [](auto& b) { put32(b, lastLeaf(b) * 512 + 4, get32(b, get32(b, 0) * 512 + 4)); }},
      {"keys out of order in the last leaf", "BYNAME.NDX",
       [](auto& b) {
         size_t l = lastLeaf(b) * 512;
         // Whole 20-byte entries trade places, bytes 4 to 23 with 24 to 43, so each key keeps its
         // row number and only the order is wrong.
         std::vector<uint8_t> e(b.begin() + l + 4, b.begin() + l + 24);
         std::copy(b.begin() + l + 24, b.begin() + l + 44, b.begin() + l + 4);
         std::copy(e.begin(), e.end(), b.begin() + l + 24);
       }},
      {"a key below its parent entry's bound", "BYNAME.NDX",
       [](auto& b) { std::memset(&b[middleLeaf(b) * 512 + 4 + 8], ' ', 10); }},
      {"a key above its parent entry's bound", "BYNAME.NDX",
       [](auto& b) {
         size_t l = middleLeaf(b) * 512;
         // The leaf's last key is the one raised, which keeps the leaf itself in order; only the
         // bound in the root is broken.
         std::memset(&b[l + 4 + (get32(b, l) - 1) * 20 + 8], 'z', 10);
       }},
      {"a leaf without keys", "BYNAME.NDX", [](auto& b) { put32(b, lastLeaf(b) * 512, 0); }},
      {"a root without keys over its leaves", "BYNAME.NDX", [](auto& b) { put32(b, get32(b, 0) * 512, 0); }},
      {"an empty root leaf for a table with rows", "BYNAME.NDX",
       [](auto& b) {
         // Here l is a page number, not a byte offset, because it becomes the new root. The result
         // is a well-formed empty tree, wrong only because the table has 60 rows.
         size_t l = get32(b, get32(b, 0) * 512 + 4);
         put32(b, 0, l);
         put32(b, l * 512, 0);
       }},
      {"last child beyond the file", "BYNAME.NDX",
       [](auto& b) {
         size_t root = get32(b, 0) * 512;
         put32(b, root + 4 + get32(b, root) * 20, 9);
       }},
      {"key length differs from the expression", "BYNAME.NDX", [](auto& b) { put16(b, 12, 12); }},
      {"key record size differs", "BYNAME.NDX", [](auto& b) { put16(b, 18, 24); }},
      {"numeric type with key length 10", "BYNAME.NDX", [](auto& b) { put16(b, 16, 1); }},
      {"unknown key type", "BYNAME.NDX", [](auto& b) { put16(b, 16, 7); }},
      {"no keys per page", "BYNAME.NDX", [](auto& b) { put16(b, 14, 0); }},
      {"keys per page beyond the page", "BYNAME.NDX", [](auto& b) { put16(b, 14, 30); }},
      {"expression names a missing field", "BYNAME.NDX", [](auto& b) { std::memcpy(&b[24], "NAMEX", 6); }},
      {"expression does not parse", "BYNAME.NDX", [](auto& b) { std::memcpy(&b[24], "NAME+", 6); }},
      {"empty expression", "BYNAME.NDX", [](auto& b) { std::memcpy(&b[24], "   ", 4); }},
      {"expression without terminator", "BYNAME.NDX", [](auto& b) { std::memset(&b[24], 'A', 512 - 24); }},
      {"expression of 230 characters", "BYNAME.NDX",
       [](auto& b) {
         std::string e = "LEFT(NAME";
         while (e.size() < 226) e += "+NAME";
         // The loop stops at 9 + 44 * 5 = 229 characters and this makes 233. LEFT to 10 keeps the
         // key length the header gives.
         e += ",10)";
         // Clearing the rest of the page first leaves a zero right after the copied text.
         std::memset(&b[24], 0, 512 - 24);
         std::memcpy(&b[24], e.data(), e.size());
       }},
      {"numeric index on a character expression", "BYQTY.NDX", [](auto& b) { std::memcpy(&b[24], "NAME", 5); }},
  };
  return all;
}

const std::vector<IndexDamage>& orderDamages() {
  static const std::vector<IndexDamage> all = {
      IndexDamage{"two keys swapped", "BYNAME.NDX",
                  [](auto& b) {
                    size_t l = leaf(b);
                    std::vector<uint8_t> e(b.begin() + l + 4, b.begin() + l + 24);
                    std::copy(b.begin() + l + 24, b.begin() + l + 44, b.begin() + l + 4);
                    std::copy(e.begin(), e.end(), b.begin() + l + 24);
                  },
                  "out of order"},
      IndexDamage{"a row listed twice", "BYNAME.NDX",
                  [](auto& b) {
                    size_t l = leaf(b);
                    // The second entry takes the first one's row number and keeps its own key, so
                    // the row it had is no longer listed.
                    put32(b, l + 24 + 4, get32(b, l + 4 + 4));
                  },
                  ""},
      IndexDamage{"last key of a leaf removed", "BYNAME.NDX",
                  [](auto& b) {
                    size_t l = leaf(b);
                    // The entry's bytes stay but no longer count. The root still holds the removed
                    // key as this leaf's bound, which now exceeds the leaf's largest key.
                    put32(b, l, get32(b, l) - 1);
                  },
                  "largest key below it"},
      // A leaf split that sends up the right page's first key instead of the
      // left page's last: every search still finds its key.
      IndexDamage{"an interior key from the wrong side of a split", "BYNAME.NDX",
                  [](auto& b) {
                    size_t root = get32(b, 0) * 512;
                    size_t right = middleLeaf(b) * 512;
                    // Only the 10 key bytes at offset 8 of the entry are copied; the root's child
                    // pointer before them stays.
                    std::copy(b.begin() + right + 4 + 8, b.begin() + right + 4 + 18, b.begin() + root + 4 + 8);
                  },
                  "largest key below it"},
      IndexDamage{"wrong key", "BYNAME.NDX",
                  [](auto& b) {
                    size_t l = leaf(b);
                    // A blank sorts below letters, so the leaf's first key stays the smallest, but
                    // it no longer matches the NAME in its row.
                    b[l + 4 + 8] = ' ';
                  },
                  ""},
  };
  return all;
}

}  // namespace xbt
