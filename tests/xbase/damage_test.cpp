// Damaged data and index files: no table / no index, and the files stay
// exactly as they were.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>

#include "platform/platform.h"
#include "tests/xbase/ndx_damages.h"
#include "tests/xbase/xbase_util.h"
#include "xbase/xbase.h"

using namespace xbt;

namespace {

// Takes a set of table files held in memory, applies one damage at a time to a fresh copy, writes
// the copy to a directory of its own and checks how the library reacts. Damage to the data file
// has to stop the open. Index damage may let it through, and then walks over that tag in both
// directions have to end in a fault. Index files are also put to openIndex and checkIndexFile
// directly, and at the end the bytes on disk are compared with those written. The other tests open
// the unchanged set and give the checker faults of order and content.
std::map<std::string, std::vector<uint8_t>> baseFiles() { return smallTableFiles(); }

struct Damage {
  const char* what;
  const char* file;
  std::function<void(std::vector<uint8_t>&)> change;
  const char* message = "";  // what every refusal says of it, where known
};

// The fixed 32 bytes, a 32-byte descriptor for each of four fields, and the end mark, which
// therefore sits at offset 160.
const uint32_t kHeader = 32 + 32 * 4 + 1;  // 161
const uint32_t kRecord = 26;

// Damage of the data file; that of the index files is shared (ndx_damages.h).
const Damage kDataDamages[] = {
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
       // With the mark gone and the length raised to 162, the 130 bytes after the first 32 hold
       // four descriptors and 2 bytes left over.
       b[kHeader - 1] = 'X';
       put16(b, 8, kHeader + 1);
     }},
    {"no fields", "SMALL.DBF", [](auto& b) { b[32] = 0x0D; }},
};

bool isFault(int code) { return code == xb::kErrDamaged || code == xb::kErrRead || code == xb::kErrExpr; }

// Index pages are read when first reached, so damage below the root's
// leftmost path may let the open succeed: then reading the whole tag, or
// appending a row, must fail with an error instead, which says `message`.
void expectEveryTagOperationFails(xb::CODE4& cb, const std::string& dbf, const char* ndx, const char* message) {
  std::string tag(ndx);
  // The tag is named after its file: BYNAME.NDX gives BYNAME.
  tag = tag.substr(0, tag.find('.'));
  {
    xb::Table* t = cb.openTable(dbf.c_str());
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->findTag(tag.c_str()), nullptr);
    t->selectTag(t->findTag(tag.c_str()));
    // The walk stops at the first code that is not kOk, so reaching the end of the tag without a
    // fault fails the check below.
    int rc = t->top();
    while (rc == xb::kOk) rc = t->skip(1);
    EXPECT_TRUE(isFault(rc)) << rc;
    EXPECT_NE(cb.errorText().find(message), std::string::npos) << cb.errorText();
    EXPECT_TRUE(isFault(t->skip(-1)) || isFault(t->bottom()));
    cb.closeAll();
  }
  {
    // Opened anew because an index found damaged stays so for that open; the backward walk has to
    // meet the damage by itself.
    xb::Table* t = cb.openTable(dbf.c_str());
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->findTag(tag.c_str()), nullptr);
    t->selectTag(t->findTag(tag.c_str()));
    int rc = t->bottom();
    while (rc == xb::kOk) rc = t->skip(-1);
    EXPECT_TRUE(isFault(rc)) << rc;
    EXPECT_NE(cb.errorText().find(message), std::string::npos) << cb.errorText();
    cb.closeAll();
  }
}

std::vector<Damage> allDamages() {
  std::vector<Damage> all(std::begin(kDataDamages), std::end(kDataDamages));
  for (const IndexDamage& d : structureDamages()) all.push_back({d.what, d.file, d.change, d.message});
  return all;
}

TEST(xbaseDamage, DamagedFilesGiveNoTableAndStayUntouched) {
  auto base = baseFiles();
  ASSERT_FALSE(base.empty());
  for (const Damage& d : allDamages()) {
    SCOPED_TRACE(d.what);
    TempDir dir;
    auto files = base;
    // The name must match a key of the map exactly, as operator[] would otherwise add an empty
    // file and damage that.
    d.change(files[d.file]);
    for (auto& [name, bytes] : files) writeFile(dir.file(name), bytes);
    xb::CODE4 cb;
    cb.lockTimeoutMs = 0;
    xb::Table* opened = cb.openTable(dir.file("small").c_str());
    if (opened) {
      // Only index damage may get past the open.
      EXPECT_NE(std::string(d.file), "SMALL.DBF");
      cb.closeAll();
      expectEveryTagOperationFails(cb, dir.file("small"), d.file, d.message);
    } else {
      EXPECT_TRUE(isFault(cb.errorCode())) << cb.errorCode() << " " << cb.errorText();
      EXPECT_NE(cb.errorText().find(d.message), std::string::npos) << cb.errorText();
    }
    if (std::string(d.file) != "SMALL.DBF") {
      // The index alone, through the index open and the checker.
      cb.auto_open = false;
      xb::Table* t = cb.openTable(dir.file("small").c_str(), xb::Access::ReadOnly);
      ASSERT_NE(t, nullptr);
      // Opening the index by hand must agree with the automatic open: both refuse it or both
      // accept it.
      EXPECT_EQ(t->openIndex(dir.file(d.file).c_str()) == nullptr, opened == nullptr);
      cb.closeAll();
      // The checker has to find even the damage that both opens let through.
      const xb::CheckResult r = xb::checkIndexFile(dir.file("SMALL.DBF").c_str(), dir.file(d.file).c_str());
      EXPECT_FALSE(r.ok);
      EXPECT_NE(r.message.find(d.message), std::string::npos) << r.message;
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
  // The damage "record count beyond the file" writes 61, just one more than this.
  EXPECT_EQ(t->recordCount(), 60u);
  EXPECT_TRUE(allTagsSound(*t));
  xb::CheckResult r = xb::checkTag(*t->findTag("BYNAME"));
  EXPECT_EQ(r.depth, 2);
  EXPECT_EQ(r.keys, 60u);
}

// What the checker finds that an open does not look for.
TEST(xbaseDamage, CheckerFindsOrderAndContentFaults) {
  auto base = baseFiles();
  for (const IndexDamage& f : orderDamages()) {
    SCOPED_TRACE(f.what);
    TempDir dir;
    auto files = base;
    f.change(files[f.file]);
    for (auto& [name, bytes] : files) writeFile(dir.file(name), bytes);
    // The checker is given BYNAME.NDX whatever file was changed, so each entry of orderDamages()
    // must show up through that index.
    xb::CheckResult r = xb::checkIndexFile(dir.file("SMALL.DBF").c_str(), dir.file("BYNAME.NDX").c_str());
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find(f.message), std::string::npos) << r.message;
  }
}

}  // namespace
