// The run-time configuration loader: corvanth.rsc files written through the
// manager, found through CV (and a development tree's source folder), the
// resource chosen by CV_RTCONFIG, and its bytes handed to the parser.
#include <cstdlib>
#include <initializer_list>
#include <utility>

#include "support/support.h"
#include "tests/rsc/rsc_fixture.h"

namespace rsctest {
namespace {

// Little-endian words of an 'rtCf' resource.
std::string words(std::initializer_list<std::initializer_list<uint32_t>> groups) {
  Bytes b;
  for (auto g : groups)
    for (uint32_t v : g) push32(b, v);
  return std::string(b.begin(), b.end());
}

// Shift_JIS: lead bytes 81-9F and E0-FC, trail bytes 40-7E and 80-FC; ten
// empty character classes.
std::string shiftJis() {
  std::string s = words({{0, 1, 0, 0, 0, 0, 1, 2}, {2, 0x81, 0x9F, 0xE0, 0xFC}, {2, 0x40, 0x7E, 0x80, 0xFC}});
  for (int i = 0; i < 10; ++i) s += words({{0, 0, 0}});
  return s;
}

std::string singleByte() { return words({{0, 1, 0, 0, 0, 0, 0, 1, 1, 0, 0xFF}}); }

struct ConfigResource {
  int32_t id;
  const char* alias;  // null: none
  std::string data;
};

class rscRuntimeConfig : public RscTest {
 protected:
  void SetUp() override {
    RscTest::SetUp();
    cwd_ = plat::currentDirectory();
    for (const char* name : {"CV", "CV_RTCONFIG"}) {
      const char* v = plat::getEnv(name);
      env_.emplace_back(name, std::make_pair(v != nullptr, v ? std::string(v) : std::string()));
    }
    empty_ = directory("empty");
    plat::changeDirectory(empty_.c_str());  // no corvanth.rsc here
    config_ = directory("config");
  }
  void TearDown() override {
    releaseRuntimeConfig();
    for (auto& [name, value] : env_) plat::setEnv(name.c_str(), value.first ? value.second.c_str() : nullptr);
    plat::changeDirectory(cwd_.c_str());
    rm::shutdownManager();
    RscTest::TearDown();
  }
  // A fresh directory below the test's own, removed with it.
  std::string directory(const std::string& name) {
    std::string d = dir_ + "/" + name;
    EXPECT_EQ(plat::makeDirectory(d.c_str()), 0) << d;
    return d;
  }
  // DIR/corvanth.rsc holding the given 'rtCf' resources (and others).
  void makeConfigFile(const std::string& dir, const std::vector<ConfigResource>& resources,
                      uint32_t type = rm::TYPE_RTCONFIG) {
    const std::string p = dir + "/corvanth.rsc";
    ASSERT_EQ(rm::createFile(p.c_str(), "run-time configuration", 0, 0), 0);
    rm::rfHandle h = openW(p);
    for (const ConfigResource& r : resources) ASSERT_EQ(add(h, type, r.id, r.data, r.alias), 0) << r.id;
    rm::closeFile(h);
    rm::shutdownManager();
  }
  std::string cwd_, empty_, config_;
  std::vector<std::pair<std::string, std::pair<bool, std::string>>> env_;
};

TEST_F(rscRuntimeConfig, TheAliasInCvRtconfigChoosesTheResource) {
  makeConfigFile(config_, {{-1, nullptr, singleByte()}, {7, "sjis", shiftJis()}});
  plat::setEnv("CV", config_.c_str());
  plat::setEnv("CV_RTCONFIG", "sjis");
  int32_t active = -5;
  EXPECT_EQ(rm::loadRuntimeConfig(&active), 0);
  EXPECT_EQ(active, 1);
  EXPECT_EQ(runtimeConfig.bytePositionCount, 2);
  EXPECT_EQ(runtimeConfig.shiftJisToJis, 1);
  EXPECT_EQ(isByteAtPosition(0x82, 0), 1);
  EXPECT_EQ(isByteAtPosition(0x41, 1), 1);
  EXPECT_EQ(isByteAtPosition(0x41, 0), 0);
  EXPECT_EQ(isByteAtPosition(0x82, 2), 0);
  releaseRuntimeConfig();

  // An alias that names nothing takes resource -1.
  plat::setEnv("CV_RTCONFIG", "nothing");
  EXPECT_EQ(rm::loadRuntimeConfig(&active), 0);
  EXPECT_EQ(active, 0);
  EXPECT_EQ(runtimeConfig.bytePositionCount, 1);
  releaseRuntimeConfig();
  plat::setEnv("CV_RTCONFIG", nullptr);
  void* data = nullptr;
  EXPECT_EQ(rm::readRuntimeConfigResource(&data), static_cast<int32_t>(singleByte().size()));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::memcmp(data, singleByte().data(), singleByte().size()), 0);
  std::free(data);
  // The file is closed again: nothing of the manager stays open.
  EXPECT_EQ(rm::getStatistics()->openFiles, 0);
}

TEST_F(rscRuntimeConfig, WithoutAFileTextStaysSingleByte) {
  plat::setEnv("CV", nullptr);
  void* data = reinterpret_cast<void*>(1);
  EXPECT_EQ(rm::readRuntimeConfigResource(&data), -1);
  EXPECT_EQ(data, nullptr);
  int32_t active = 5;
  EXPECT_EQ(rm::loadRuntimeConfig(&active), 1);
  EXPECT_EQ(active, 0);
  for (const char* cv : {"\\kwt", "/kwt", "D:\\kwtr"}) {
    plat::setEnv("CV", cv);
    EXPECT_EQ(rm::readRuntimeConfigResource(nullptr), -1) << cv;
  }
  // Without a resource of the type the size is 0.
  makeConfigFile(config_, {{1, nullptr, std::string(1, '\0')}}, rm::fourCC("abcd"));
  plat::setEnv("CV", config_.c_str());
  EXPECT_EQ(rm::readRuntimeConfigResource(&data), 0);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(rm::getStatistics()->openFiles, 0);
}

#ifndef _WIN32
TEST_F(rscRuntimeConfig, OnlyAValueBeginningWithKwtrTriesTheSourceFolder) {
  // "D:\kwtr" names the relative directory D:/kwtr here; its source folder
  // holds a configuration that must not be found.
  directory("empty/D:");
  directory("empty/D:/kwtr");
  const std::string source = directory("empty/D:/kwtr/source");
  makeConfigFile(source, {{-1, nullptr, shiftJis()}});
  plat::setEnv("CV", "D:\\kwtr");
  EXPECT_EQ(rm::readRuntimeConfigResource(nullptr), -1);
  plat::setEnv("CV", "D:\\kwtr\\source");
  EXPECT_GT(rm::readRuntimeConfigResource(nullptr), 0);
}
#endif

TEST_F(rscRuntimeConfig, ADamagedResourceLeavesSingleByteText) {
  std::string truncated = shiftJis();
  truncated.resize(truncated.size() - 4);
  makeConfigFile(config_, {{-1, nullptr, truncated}});
  plat::setEnv("CV", config_.c_str());
  plat::setEnv("CV_RTCONFIG", nullptr);
  int32_t active = 3;
  EXPECT_EQ(rm::loadRuntimeConfig(&active), 1);
  EXPECT_EQ(active, 0);
  EXPECT_EQ(runtimeConfig.bytePositionCount, 0);
}

}  // namespace
}  // namespace rsctest
