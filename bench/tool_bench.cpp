// Growth of the cost of a dictionary command with the dictionary's size: the
// commands run in-process through the same dispatch as script lines, so the
// figures hold no process start-up.  TA should grow no faster than the index
// depth, TD no faster than the pack of sqlcolmn (linear in its rows).
// TOOL_BENCH_TABLES and TOOL_BENCH_DROPS change the counts (10000, 1000).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tool/tool.h"
#include "xbase/xbase.h"

namespace {

int envCount(const char* name, int fallback) {
  const char* v = plat::getEnv(name);
  const int n = v ? std::atoi(v) : 0;
  return n > 0 ? n : fallback;
}

double runLine(std::vector<std::string> words) {
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const auto t0 = std::chrono::steady_clock::now();
  const int32_t r = tabcat::dispatchCommand(static_cast<int>(words.size()), argv.data());
  const auto t1 = std::chrono::steady_clock::now();
  if (r != 0) std::abort();
  return std::chrono::duration<double, std::micro>(t1 - t0).count();
}

void BM_TaThenTd(benchmark::State& state) {
  const int tables = envCount("TOOL_BENCH_TABLES", 10000);
  const int drops = std::min(envCount("TOOL_BENCH_DROPS", 1000), tables);
  const int window = std::max(1, std::min(500, tables / 10));
  const int dropWindow = std::max(1, std::min(100, drops / 5));
  for (auto _ : state) {
    std::random_device rd;
    const std::string dir = plat::tempDirectory() + plat::kSep + "tool-bench-" + std::to_string(rd());
    plat::makeDirectory(dir.c_str());
    xb::CODE4 engine;
    engine.openErrors = false;
    tabcat::state().engine = &engine;
    tabcat::state().report = plat::stdOut();
    std::snprintf(tabcat::state().dictionaryDir, tabcat::PATH_SIZE, "%s", dir.c_str());
    // A user table of twenty fields.
    std::vector<std::string> names;
    std::vector<xb::FieldDef> fields;
    for (int i = 0; i < 20; ++i) names.push_back("FIELD" + std::to_string(i));
    for (int i = 0; i < 20; ++i) fields.push_back({names[i].c_str(), i % 2 ? 'N' : 'C', 10, 0});
    fields.push_back({nullptr, 0, 0, 0});
    const xb::TagDef noTags[] = {{nullptr, nullptr, nullptr, 0, 0}};
    const std::string wide = dir + plat::kSep + "wide";
    if (!engine.createTable(wide.c_str(), fields.data(), noTags)) std::abort();
    engine.closeAll();
    tabcat::runInit();

    double taFirst = 0, taLast = 0, tdFirst = 0, tdLast = 0;
    for (int i = 0; i < tables; ++i) {
      const double us = runLine({"tabcatlg", "-TA", "wide.dbf", "T" + std::to_string(i)});
      if (i < window) taFirst += us;
      if (i >= tables - window) taLast += us;
    }
    // Remove tables spread over the whole key range.
    const int step = tables / drops;
    for (int i = 0; i < drops; ++i) {
      const double us = runLine({"tabcatlg", "-TD", "T" + std::to_string(i * step)});
      if (i < dropWindow) tdFirst += us;
      if (i >= drops - dropWindow) tdLast += us;
    }
    state.counters["ta_first_us"] = taFirst / window;
    state.counters["ta_last_us"] = taLast / window;
    state.counters["ta_growth"] = taLast / taFirst;
    state.counters["td_first_us"] = tdFirst / dropWindow;
    state.counters["td_last_us"] = tdLast / dropWindow;
    state.counters["td_growth"] = tdLast / tdFirst;
    // Rows of sqlcolmn at the first and the last TD: the pack's linear part.
    state.counters["colmn_rows_first"] = static_cast<double>(tables) * 20;
    state.counters["colmn_rows_last"] = static_cast<double>(tables - drops) * 20;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
}

BENCHMARK(BM_TaThenTd)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
