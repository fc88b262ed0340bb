// Damaged data and index files: no table / no index, and the files stay
// exactly as they were.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>

#include "platform/platform.h"
#include "tests/xbase/xbase_util.h"
#include "xbase/xbase.h"

using namespace xbt;

namespace {

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
uint32_t get32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// BYNAME's last child of the root (a leaf).
uint32_t lastLeaf(const std::vector<uint8_t>& b) {
  size_t root = get32(b, 0) * 512;
  return get32(b, root + 4 + get32(b, root) * 20);
}

// BYNAME's second child of the root (a leaf between two interior keys).
uint32_t middleLeaf(const std::vector<uint8_t>& b) { return get32(b, get32(b, 0) * 512 + 4 + 20); }

const char* kFiles[] = {"SMALL.DBF", "SMALL.CGP", "BYNAME.NDX", "BYQTY.NDX", "BYBORN.NDX"};

// SMALL with 60 rows: BYNAME (key length 10, 24 keys a page) has a root
// interior page over three leaves.
std::map<std::string, std::vector<uint8_t>> baseFiles() {
  static std::map<std::string, std::vector<uint8_t>> files;
  if (!files.empty()) return files;
  TempDir d;
  {
    xb::CODE4 cb;
    xb::Table* t = cb.createTable(d.file("small").c_str(), kSmallFields, kSmallTags);
    EXPECT_NE(t, nullptr);
    if (!t) return files;
    for (int i = 0; i < 60; ++i) appendSmall(*t, numbered("N", (i * 7) % 60), i * 0.5, i % 2 == 0, "20200101");
    cb.closeAll();
  }
  for (const char* f : kFiles) files[f] = readFile(d.file(f));
  return files;
}

struct Damage {
  const char* what;
  const char* file;
  std::function<void(std::vector<uint8_t>&)> change;
};

const uint32_t kHeader = 32 + 32 * 4 + 1;  // 161
const uint32_t kRecord = 26;

const Damage kDamages[] = {
    {"empty data file", "SMALL.DBF", [](auto& b) { b.clear(); }},
    {"data file shorter than its header", "SMALL.DBF", [](auto& b) { b.resize(20); }},
    {"unknown version", "SMALL.DBF", [](auto& b) { b[0] = 0x02; }},
    {"descriptors past the header", "SMALL.DBF", [](auto& b) { put16(b, 8, 100); }},
    {"header length beyond the file", "SMALL.DBF", [](auto& b) { put16(b, 8, 65000); }},
    {"record count beyond the file", "SMALL.DBF", [](auto& b) { put32(b, 4, 61); }},
    {"huge record count", "SMALL.DBF", [](auto& b) { put32(b, 4, 0xFFFFFFFF); }},
    {"record length differs", "SMALL.DBF", [](auto& b) { put16(b, 10, kRecord + 1); }},
    {"logical field of width 2", "SMALL.DBF", [](auto& b) { b[32 + 64 + 16] = 2; }},
    {"empty field name", "SMALL.DBF", [](auto& b) { b[32] = 0; }},
    {"field type byte 0", "SMALL.DBF", [](auto& b) { b[32 + 11] = 0; }},
    {"end mark overwritten, header length too long for the fields", "SMALL.DBF",
     [](auto& b) {
       b[kHeader - 1] = 'X';
       put16(b, 8, kHeader + 1);
     }},
    {"no fields", "SMALL.DBF", [](auto& b) { b[32] = 0x0D; }},
    {"index shorter than two pages", "BYNAME.NDX", [](auto& b) { b.resize(600); }},
    {"root page outside the file", "BYNAME.NDX", [](auto& b) { put32(b, 0, 99); }},
    {"root page 0", "BYNAME.NDX", [](auto& b) { put32(b, 0, 0); }},
    {"page count beyond the file", "BYNAME.NDX", [](auto& b) { put32(b, 4, 99); }},
    {"file truncated below its page count", "BYNAME.NDX", [](auto& b) { b.resize(3 * 512); }},
    {"child page outside the file", "BYNAME.NDX", [](auto& b) { put32(b, get32(b, 0) * 512 + 4, 500); }},
    {"child page 0 as last child", "BYNAME.NDX",
     [](auto& b) {
       size_t root = get32(b, 0) * 512;
       put32(b, root + 4 + get32(b, root) * 20, 0);
     }},
    {"cycle of child pages", "BYNAME.NDX", [](auto& b) { put32(b, get32(b, 0) * 512 + 4, get32(b, 0)); }},
    {"a leaf reached twice", "BYNAME.NDX",
     [](auto& b) {
       size_t root = get32(b, 0) * 512;
       put32(b, root + 4 + 20, get32(b, root + 4));
     }},
    {"key count above the capacity in the root", "BYNAME.NDX", [](auto& b) { put32(b, get32(b, 0) * 512, 25); }},
    {"key count above the capacity in a leaf", "BYNAME.NDX",
     [](auto& b) { put32(b, get32(b, get32(b, 0) * 512 + 4) * 512, 200); }},
    {"record number beyond the data file", "BYNAME.NDX",
     [](auto& b) { put32(b, get32(b, get32(b, 0) * 512 + 4) * 512 + 8, 61); }},
    // The root's last leaf lies off the path an open reads.
    {"key count above the capacity in the last leaf", "BYNAME.NDX", [](auto& b) { put32(b, lastLeaf(b) * 512, 200); }},
    {"record number beyond the data file in the last leaf", "BYNAME.NDX",
     [](auto& b) { put32(b, lastLeaf(b) * 512 + 8, 61); }},
    {"record number 0 in the last leaf", "BYNAME.NDX", [](auto& b) { put32(b, lastLeaf(b) * 512 + 8 + 20 * 3, 0); }},
    {"last leaf pointing back at the root", "BYNAME.NDX",
     [](auto& b) { put32(b, lastLeaf(b) * 512 + 4, get32(b, 0)); }},
    {"last leaf pointing at the first leaf", "BYNAME.NDX",
     [](auto& b) { put32(b, lastLeaf(b) * 512 + 4, get32(b, get32(b, 0) * 512 + 4)); }},
    {"keys out of order in the last leaf", "BYNAME.NDX",
     [](auto& b) {
       size_t l = lastLeaf(b) * 512;
       std::vector<uint8_t> e(b.begin() + l + 4, b.begin() + l + 24);
       std::copy(b.begin() + l + 24, b.begin() + l + 44, b.begin() + l + 4);
       std::copy(e.begin(), e.end(), b.begin() + l + 24);
     }},
    {"a key below its parent entry's bound", "BYNAME.NDX",
     [](auto& b) { std::memset(&b[middleLeaf(b) * 512 + 4 + 8], ' ', 10); }},
    {"a key above its parent entry's bound", "BYNAME.NDX",
     [](auto& b) {
       size_t l = middleLeaf(b) * 512;
       std::memset(&b[l + 4 + (get32(b, l) - 1) * 20 + 8], 'z', 10);
     }},
    {"a leaf without keys", "BYNAME.NDX", [](auto& b) { put32(b, lastLeaf(b) * 512, 0); }},
    {"a root without keys over its leaves", "BYNAME.NDX", [](auto& b) { put32(b, get32(b, 0) * 512, 0); }},
    {"an empty root leaf for a table with rows", "BYNAME.NDX",
     [](auto& b) {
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
       e += ",10)";
       std::memset(&b[24], 0, 512 - 24);
       std::memcpy(&b[24], e.data(), e.size());
     }},
    {"numeric index on a character expression", "BYQTY.NDX", [](auto& b) { std::memcpy(&b[24], "NAME", 5); }},
};

bool isFault(int code) { return code == xb::kErrDamaged || code == xb::kErrRead || code == xb::kErrExpr; }

// Index pages are read when first reached, so damage below the root's
// leftmost path may let the open succeed: then reading the whole tag, or
// appending a row, must fail with an error instead.
void expectEveryTagOperationFails(xb::CODE4& cb, const std::string& dbf, const char* ndx) {
  std::string tag(ndx);
  tag = tag.substr(0, tag.find('.'));
  {
    xb::Table* t = cb.openTable(dbf.c_str());
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->findTag(tag.c_str()), nullptr);
    t->selectTag(t->findTag(tag.c_str()));
    int rc = t->top();
    while (rc == xb::kOk) rc = t->skip(1);
    EXPECT_TRUE(isFault(rc)) << rc;
    EXPECT_TRUE(isFault(t->skip(-1)) || isFault(t->bottom()));
    cb.closeAll();
  }
  {
    xb::Table* t = cb.openTable(dbf.c_str());
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->findTag(tag.c_str()), nullptr);
    t->selectTag(t->findTag(tag.c_str()));
    int rc = t->bottom();
    while (rc == xb::kOk) rc = t->skip(-1);
    EXPECT_TRUE(isFault(rc)) << rc;
    cb.closeAll();
  }
}

TEST(xbaseDamage, DamagedFilesGiveNoTableAndStayUntouched) {
  auto base = baseFiles();
  ASSERT_FALSE(base.empty());
  for (const Damage& d : kDamages) {
    SCOPED_TRACE(d.what);
    TempDir dir;
    auto files = base;
    d.change(files[d.file]);
    for (auto& [name, bytes] : files) writeFile(dir.file(name), bytes);
    xb::CODE4 cb;
    cb.lockTimeoutMs = 0;
    xb::Table* opened = cb.openTable(dir.file("small").c_str());
    if (opened) {
      EXPECT_NE(std::string(d.file), "SMALL.DBF");
      cb.closeAll();
      expectEveryTagOperationFails(cb, dir.file("small"), d.file);
    } else {
      EXPECT_TRUE(isFault(cb.errorCode())) << cb.errorCode() << " " << cb.errorText();
    }
    if (std::string(d.file) != "SMALL.DBF") {
      // The index alone, through the index open and the checker.
      cb.auto_open = false;
      xb::Table* t = cb.openTable(dir.file("small").c_str(), xb::Access::ReadOnly);
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(t->openIndex(dir.file(d.file).c_str()) == nullptr, opened == nullptr);
      cb.closeAll();
      EXPECT_FALSE(xb::checkIndexFile(dir.file("SMALL.DBF").c_str(), dir.file(d.file).c_str()).ok);
    }
    for (auto& [name, bytes] : files) EXPECT_EQ(readFile(dir.file(name)), bytes) << name;
  }
}

TEST(xbaseDamage, UndamagedBaseOpensAndChecks) {
  auto base = baseFiles();
  TempDir dir;
  for (auto& [name, bytes] : base) writeFile(dir.file(name), bytes);
  xb::CODE4 cb;
  xb::Table* t = cb.openTable(dir.file("small").c_str());
  ASSERT_NE(t, nullptr) << cb.errorText();
  EXPECT_EQ(t->recordCount(), 60u);
  EXPECT_TRUE(allTagsSound(*t));
  xb::CheckResult r = xb::checkTag(*t->findTag("BYNAME"));
  EXPECT_EQ(r.depth, 2);
  EXPECT_EQ(r.keys, 60u);
}

// What the checker finds that an open does not look for.
TEST(xbaseDamage, CheckerFindsOrderAndContentFaults) {
  auto base = baseFiles();
  struct Fault {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> change;
    const char* message;
  };
  auto leaf = [](const std::vector<uint8_t>& b) { return get32(b, get32(b, 0) * 512 + 4) * 512; };
  const Fault faults[] = {
      {"two keys swapped",
       [&](auto& b) {
         size_t l = leaf(b);
         std::vector<uint8_t> e(b.begin() + l + 4, b.begin() + l + 24);
         std::copy(b.begin() + l + 24, b.begin() + l + 44, b.begin() + l + 4);
         std::copy(e.begin(), e.end(), b.begin() + l + 24);
       },
       "out of order"},
      {"a row listed twice",
       [&](auto& b) {
         size_t l = leaf(b);
         put32(b, l + 24 + 4, get32(b, l + 4 + 4));
       },
       ""},
      {"last key of a leaf removed",
       [&](auto& b) {
         size_t l = leaf(b);
         put32(b, l, get32(b, l) - 1);
       },
       "largest key below it"},
      // A leaf split that sends up the right page's first key instead of the
      // left page's last: every search still finds its key.
      {"an interior key from the wrong side of a split",
       [&](auto& b) {
         size_t root = get32(b, 0) * 512;
         size_t right = middleLeaf(b) * 512;
         std::copy(b.begin() + right + 4 + 8, b.begin() + right + 4 + 18, b.begin() + root + 4 + 8);
       },
       "largest key below it"},
      {"wrong key",
       [&](auto& b) {
         size_t l = leaf(b);
         b[l + 4 + 8] = ' ';
       },
       ""},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.what);
    TempDir dir;
    auto files = base;
    f.change(files["BYNAME.NDX"]);
    for (auto& [name, bytes] : files) writeFile(dir.file(name), bytes);
    xb::CheckResult r = xb::checkIndexFile(dir.file("SMALL.DBF").c_str(), dir.file("BYNAME.NDX").c_str());
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find(f.message), std::string::npos) << r.message;
  }
}

}  // namespace
