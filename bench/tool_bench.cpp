// Growth of the cost of a dictionary command with the dictionary's size: the
// commands run in-process through the same dispatch as script lines, so the
// figures hold no process start-up.  TA should grow no faster than the index
// depth, TD no faster than the pack of sqlcolmn (linear in its rows).
// TOOL_BENCH_TABLES and TOOL_BENCH_DROPS change the counts (10000, 1000).
// A TA of a table of many fields should cost a field what one of few does.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "dictionary/dictionary.h"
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
    dict::session().engine = &engine;
    tabcat::state().report = plat::stdOut();
    std::snprintf(dict::session().directory, dict::PATH_SIZE, "%s", dir.c_str());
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

// A data file of `fields` numeric fields N(5,1) and no rows, as other
// programs write them (dBASE III PLUS itself stops at 128 fields).
void writeWideFile(const std::string& path, int fields) {
  const size_t header = 32 + 32 * static_cast<size_t>(fields) + 1;
  std::string b(header, '\0');
  b[0] = 0x03;
  b[8] = static_cast<char>(header & 0xFF);
  b[9] = static_cast<char>(header >> 8);
  const int record = 1 + 5 * fields;
  b[10] = static_cast<char>(record & 0xFF);
  b[11] = static_cast<char>(record >> 8);
  for (int i = 0; i < fields; ++i) {
    const std::string name = "F" + std::to_string(i);
    b.replace(32 + 32 * static_cast<size_t>(i), name.size(), name);
    b[32 + 32 * static_cast<size_t>(i) + 11] = 'N';
    b[32 + 32 * static_cast<size_t>(i) + 16] = 5;
    b[32 + 32 * static_cast<size_t>(i) + 17] = 1;
  }
  b[header - 1] = 0x0D;
  b += '\x1A';
  plat::Stream* out = plat::open(path.c_str(), "wb");
  if (!out || plat::write(out, b.data(), b.size()) != b.size()) std::abort();
  plat::close(out);
}

// Microseconds a field of one TA of a table of `fields` fields into a fresh
// dictionary, the least of `rounds`.
double taPerField(const std::string& dir, int fields, int rounds) {
  double best = 1e300;
  for (int r = 0; r < rounds; ++r) {
    const std::string sub = dir + plat::kSep + std::to_string(fields) + "-" + std::to_string(r);
    plat::makeDirectory(sub.c_str());
    std::snprintf(dict::session().directory, dict::PATH_SIZE, "%s", sub.c_str());
    tabcat::runInit();
    writeWideFile(sub + plat::kSep + "wide.dbf", fields);
    best = std::min(best, runLine({"tabcatlg", "-TA", "wide.dbf", "WIDE"}) / fields);
  }
  return best;
}

// Microseconds a field of opening a data file of `fields` fields, the least
// of `rounds`.
double openPerField(xb::CODE4& engine, const std::string& dir, int fields, int rounds) {
  const std::string path = dir + plat::kSep + "open" + std::to_string(fields) + ".dbf";
  writeWideFile(path, fields);
  engine.auto_open = false;
  double best = 1e300;
  for (int r = 0; r < rounds; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    xb::Table* t = engine.openTable(path.c_str(), xb::Access::ReadOnly);
    if (!t || t->fieldCount() != fields) std::abort();
    t->close();
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::micro>(t1 - t0).count() / fields);
  }
  engine.auto_open = true;
  return best;
}

// A TA's cost grows with the fields of the table no faster than their
// count: a field costs the same in a table of 99 fields and of 999 (the
// most the dictionary records), and reading the header of a file of 2,000
// fields the same a field as one of 200.  Ratios near 1 are linear.
void BM_TaManyFields(benchmark::State& state) {
  for (auto _ : state) {
    std::random_device rd;
    const std::string dir = plat::tempDirectory() + plat::kSep + "tool-bench-wide-" + std::to_string(rd());
    plat::makeDirectory(dir.c_str());
    xb::CODE4 engine;
    engine.openErrors = false;
    dict::session().engine = &engine;
    tabcat::state().report = plat::stdOut();
    const double few = taPerField(dir, 99, 5), many = taPerField(dir, 999, 5);
    state.counters["ta_us_a_field_99"] = few;
    state.counters["ta_us_a_field_999"] = many;
    state.counters["ta_ratio"] = many / few;
    const double open200 = openPerField(engine, dir, 200, 20), open2000 = openPerField(engine, dir, 2000, 20);
    state.counters["open_us_a_field_200"] = open200;
    state.counters["open_us_a_field_2000"] = open2000;
    state.counters["open_ratio"] = open2000 / open200;
    engine.closeAll();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
}

BENCHMARK(BM_TaManyFields)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
