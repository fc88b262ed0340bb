// Shared helpers of the resource manager tests: a fresh directory per test,
// byte-image builders and file access through the platform layer.  The tests
// look inside the family, so they see its internal header too.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "rsc/directory/directory.h"
#include "rsc/internal.h"
#include "rsc/rsc.h"
#include "tests/common/tempdir.h"

namespace rsctest {

using Bytes = std::vector<uint8_t>;

// prefix followed by a number (built by appending: GCC 12 warns falsely
// about literal + std::string at -O2).
inline std::string withNumber(const char* prefix, long long n) {
  std::string s(prefix);
  s += std::to_string(n);
  return s;
}

inline void put32(Bytes& b, size_t at, uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
inline void push32(Bytes& b, uint32_t v) { put32(b, b.size(), v); }
inline uint32_t get32(const Bytes& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

inline Bytes readFile(const std::string& path) {
  Bytes out;
  plat::OwnedStream s(plat::open(path.c_str(), "rb"));
  if (!s) return out;
  uint8_t buf[4096];
  size_t n;
  while ((n = plat::read(s.get(), buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
  return out;
}

inline void writeFile(const std::string& path, const Bytes& data) {
  plat::OwnedStream s(plat::open(path.c_str(), "wb"));
  ASSERT_NE(s, nullptr) << path;
  if (!data.empty()) {
    ASSERT_EQ(plat::write(s.get(), data.data(), data.size()), data.size());
  }
  ASSERT_EQ(plat::close(s.release()), 0) << path;
}

// A message list / string-list image: header, then records (n, info, length,
// text with NUL, padding).
struct Record {
  std::vector<uint32_t> info;
  std::string text;
};
inline Bytes stringListImage(uint32_t infoCount, const std::vector<Record>& records) {
  Bytes b;
  push32(b, infoCount);
  push32(b, uint32_t(records.size()));
  for (const Record& r : records) {
    push32(b, uint32_t(r.info.size()));
    for (uint32_t w : r.info) push32(b, w);
    push32(b, uint32_t(r.text.size() + 1));
    b.insert(b.end(), r.text.begin(), r.text.end());
    b.push_back(0);
    while (b.size() % 4) b.push_back(0);
  }
  return b;
}

// Hand-made resource file: header, then per type an id table and data.
struct ImageEntry {
  int32_t id;
  std::string data;
  std::string alias16 = {};  // old-layout alias bytes
  uint32_t deleted = 0;
};
struct ImageType {
  uint32_t typeId;
  std::vector<ImageEntry> entries;
  uint32_t flags = 0;
};
inline Bytes resourceImage(const std::vector<ImageType>& types, uint32_t signature = rm::RSC_SIGNATURE_4) {
  Bytes b(340, 0);
  std::memcpy(b.data(), "test\x1a", 5);
  put32(b, 64, 1024);
  put32(b, 72, signature);
  std::vector<uint32_t> tableAt;
  for (const ImageType& t : types) {
    std::vector<uint32_t> dataAt;
    for (const ImageEntry& e : t.entries) {
      dataAt.push_back(uint32_t(b.size()));
      b.insert(b.end(), e.data.begin(), e.data.end());
    }
    tableAt.push_back(uint32_t(b.size()));
    for (size_t k = 0; k < t.entries.size(); ++k) {
      const ImageEntry& e = t.entries[k];
      size_t at = b.size();
      push32(b, e.deleted);
      push32(b, uint32_t(e.id));
      push32(b, dataAt[k]);
      push32(b, uint32_t(e.data.size()));
      b.resize(at + 32, 0);
      std::memcpy(b.data() + at + 16, e.alias16.data(), std::min<size_t>(16, e.alias16.size()));
    }
  }
  put32(b, 76, uint32_t(b.size()));
  put32(b, 80, uint32_t(types.size()));
  for (size_t i = 0; i < types.size(); ++i) {
    push32(b, types[i].flags);
    push32(b, types[i].typeId);
    push32(b, uint32_t(types[i].entries.size()));
    push32(b, tableAt[i]);
    push32(b, 0);
    push32(b, 0);
  }
  return b;
}

constexpr uint32_t T_TEST = 0x54455354;  // "TEST"
constexpr uint32_t T_OTHR = 0x4F544852;  // "OTHR"

class RscTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rm::shutdownManager();
    // The manager's paths are spelt with '/' here, on Windows too.
    dir_ = tmp_.path();
    for (char& c : dir_)
      if (c == '\\') c = '/';
  }
  void TearDown() override {
    rm::shutdownManager();
    rm::blockInjectFailure(-1);
    plat::injectWriteFault(-1);
  }
  std::string path(const std::string& name) { return dir_ + "/" + name; }
  // Created file with resources, closed again.
  std::string makeFile(const std::string& name, int32_t platform = 0) {
    std::string p = path(name);
    EXPECT_EQ(rm::createFile(p.c_str(), nullptr, 0, platform), 0);
    return p;
  }
  rm::rfHandle openW(const std::string& p, uint32_t mode = rm::RM_OPEN_WRITE) {
    rm::rfHandle h = 0;
    EXPECT_EQ(rm::openFile(&h, p.c_str(), mode), 0) << p;
    return h;
  }
  rm::rfHandle openR(const std::string& p, uint32_t mode = 0) {
    rm::rfHandle h = 0;
    EXPECT_EQ(rm::openFile(&h, p.c_str(), mode), 0) << p;
    return h;
  }
  static int32_t add(rm::rfHandle h, uint32_t type, int32_t id, const std::string& data, const char* alias = nullptr) {
    return rm::rscAdd(h, type, id, data.data(), uint32_t(data.size()), alias);
  }
  // The data of a resource as a string, or "<error N>".
  static std::string loadText(rm::rfHandle h, uint32_t type, int32_t id, const char* alias = nullptr) {
    void* d = rm::loadByAlias(h, type, id, alias);
    if (!d) return withNumber("<error ", rm::managerError()) + ">";
    int32_t size = 0;
    rm::resourceInfo(&size, sizeof size, d, rm::RI_DATA_SIZE);
    std::string s(static_cast<char*>(d), size_t(size));
    rm::free(d);
    return s;
  }
  testcommon::TempDir tmp_;
  std::string dir_;
};

}  // namespace rsctest
