// IA against ndxcheck on an index of a table of a million rows, side by side
// in one run: IA checks the index against every row before it registers it,
// as ndxcheck does, and should cost little more.  Both are the built
// programs (build/bin/tabcatlg, build/bin/ndxcheck), started in turn; the
// table and its index are made once and kept in
// $TMPDIR/tabcatlg-index-registration-bench.
//
//   index_registration_bench     the comparison (Google Benchmark), then its
//                                ratio against the target
//
// INDEX_BENCH_ROWS (1000000) changes the table's size.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "xbase/xbase.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRounds = 7;
constexpr double kTarget = 1.5;
constexpr int kKeyWidth = 10, kDescrWidth = 20, kQtyWidth = 6;
const xb::TagDef kTags[] = {{"PARTNO", "PARTNO", nullptr, 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};

int rowCount() {
  const char* v = std::getenv("INDEX_BENCH_ROWS");
  const int n = v ? std::atoi(v) : 0;
  return n > 0 ? n : 1000000;
}

fs::path workRoot() {
  const char* t = std::getenv("TMPDIR");
  return fs::path(t && *t ? t : "/tmp") / "tabcatlg-index-registration-bench";
}

// Seconds the program took, or aborts when it fails.
double runProgram(const fs::path& dir, const std::vector<std::string>& words) {
  std::fflush(stdout);
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    if (!freopen("/dev/null", "w", stdout)) _exit(126);
    std::vector<std::string> w(words);
    std::vector<char*> argv;
    for (std::string& s : w) argv.push_back(s.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) {
    std::fprintf(stderr, "%s failed\n", words[0].c_str());
    std::abort();
  }
  return seconds;
}

std::string program(const char* name) { return std::string(TCL_BIN_DIR) + "/" + name; }

std::string padded(std::string s, int width, bool right) {
  if (static_cast<int>(s.size()) < width) s.insert(right ? 0 : s.size(), static_cast<size_t>(width) - s.size(), ' ');
  return s;
}

// PARTS.DBF of `rows` rows (written byte by byte), its index PARTNO.NDX
// built by the engine, and a dictionary with the table registered: made once.
fs::path dataset(int rows) {
  const fs::path dir = workRoot() / ("rows" + std::to_string(rows));
  if (fs::exists(dir / "complete")) return dir;
  fs::remove_all(dir);
  fs::create_directories(dir);
  {
    const int fields = 3, headerLength = 32 + 32 * fields + 1;
    const int recordLength = 1 + kKeyWidth + kDescrWidth + kQtyWidth;
    std::string h(static_cast<size_t>(headerLength), '\0');
    h[0] = 3;
    h[1] = 124;
    h[2] = h[3] = 1;
    for (int i = 0; i < 4; ++i) h[4 + static_cast<size_t>(i)] = static_cast<char>((rows >> (8 * i)) & 0xFF);
    h[8] = static_cast<char>(headerLength & 0xFF);
    h[9] = static_cast<char>(headerLength >> 8);
    h[10] = static_cast<char>(recordLength & 0xFF);
    h[11] = static_cast<char>(recordLength >> 8);
    const struct {
      const char* name;
      char type;
      int width;
    } defs[] = {{"PARTNO", 'C', kKeyWidth}, {"DESCR", 'C', kDescrWidth}, {"QTY", 'N', kQtyWidth}};
    for (int i = 0; i < fields; ++i) {
      char* d = &h[32 + 32 * static_cast<size_t>(i)];
      std::memcpy(d, defs[i].name, std::strlen(defs[i].name));
      d[11] = defs[i].type;
      d[16] = static_cast<char>(defs[i].width);
    }
    h[static_cast<size_t>(headerLength) - 1] = 0x0D;
    std::ofstream out(dir / "PARTS.DBF", std::ios::binary);
    out << h;
    std::string row;
    for (int r = 0; r < rows; ++r) {
      // Keys in an order of their own, so that the index is no copy of the rows'.
      const unsigned key = static_cast<unsigned>((static_cast<uint64_t>(r) * 2654435761u) % 4000000007u);
      row = " " + padded("P" + std::to_string(key), kKeyWidth, false) + padded("part", kDescrWidth, false) +
            padded(std::to_string(r % 1000), kQtyWidth, true);
      out << row;
    }
    out << '\x1A';
  }
  {
    xb::CODE4 cb;
    cb.auto_open = false;
    xb::Table* t = cb.openTable((dir / "PARTS").c_str());
    if (!t || t->reindex(kTags) != xb::kOk) {
      std::fprintf(stderr, "cannot index the table: %s\n", cb.errorText().c_str());
      std::abort();
    }
    cb.closeAll();
  }
  runProgram(dir, {program("tabcatlg"), "-INIT"});
  runProgram(dir, {program("tabcatlg"), "-TA", "PARTS.DBF", "parts"});
  std::ofstream(dir / "complete") << "";
  sync();
  return dir;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Figures {
  double ia = 0, check = 0;
  int rows = 0;
} gFigures;

// Rounds of IA (the index removed again with ID, untimed) and ndxcheck, in
// turn: the median seconds of each.
void BM_IndexRegistrationAgainstCheck(benchmark::State& state) {
  for (auto _ : state) {
    gFigures.rows = rowCount();
    const fs::path dir = dataset(gFigures.rows);
    std::vector<double> ia, check;
    runProgram(dir, {program("ndxcheck"), "PARTS.DBF", "PARTNO.NDX"});  // untimed: the files in memory for both
    for (int i = 0; i < kRounds; ++i) {
      ia.push_back(runProgram(dir, {program("tabcatlg"), "-IA", "PARTNO.NDX", "parts"}));
      runProgram(dir, {program("tabcatlg"), "-ID", "PARTNO.NDX", "parts"});
      check.push_back(runProgram(dir, {program("ndxcheck"), "PARTS.DBF", "PARTNO.NDX"}));
    }
    gFigures.ia = median(ia);
    gFigures.check = median(check);
    state.SetIterationTime(gFigures.ia + gFigures.check);
    state.counters["ia_ms"] = gFigures.ia * 1000;
    state.counters["ndxcheck_ms"] = gFigures.check * 1000;
  }
}

BENCHMARK(BM_IndexRegistrationAgainstCheck)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  fs::create_directories(workRoot());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const Figures& g = gFigures;
  if (g.check > 0)
    std::printf(
        "\nmeasured side by side in this run:\n  IA / ndxcheck of an index of %d rows: %.0f ms / %.0f ms = %.2fx "
        "(target at most %.1fx)\n",
        g.rows, g.ia * 1000, g.check * 1000, g.ia / g.check, kTarget);
  return 0;
}
