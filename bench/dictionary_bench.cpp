// The cost of tabcatlg's commands against the size of the dictionary, the
// files beside it, and the cost of copying its files, measured side by side
// in one run: the program itself runs (build/bin/tabcatlg), one process a
// block of script lines, with its syncs.  Dictionaries are filled by the same
// program under eatmydata (no syncs, for speed) and kept between runs in
// $TMPDIR/tabcatlg-dictionary-bench.
//
//   dictionary_bench              the three comparisons (Google Benchmark),
//                                 then their ratios against the targets
//   dictionary_bench --table      time per TA and per TD, and peak memory,
//                                 for several dictionary sizes (Markdown)
//
// DICTIONARY_BENCH_TABLES (100000) and DICTIONARY_BENCH_TD_TABLES (50000)
// change the sizes of the comparisons.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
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

namespace fs = std::filesystem;

namespace {

constexpr int kFields = 20;       // fields of the registered table
constexpr int kBlockLines = 100;  // TA lines a block
constexpr int kBlocks = 12;       // blocks on each side, interleaved
constexpr int kOtherFiles = 10000;
constexpr int kSmallTables = 1400;
constexpr int kTdRounds = 7;

int envCount(const char* name, int fallback) {
  const char* v = std::getenv(name);
  const int n = v ? std::atoi(v) : 0;
  return n > 0 ? n : fallback;
}

std::string program() { return std::string(TCL_BIN_DIR) + "/tabcatlg"; }

fs::path workRoot() {
  const char* t = std::getenv("TMPDIR");
  return fs::path(t && *t ? t : "/tmp") / "tabcatlg-dictionary-bench";
}

struct Run {
  double seconds = 0;
  long peakKb = 0;
  int status = -1;
};

// Runs the program (under eatmydata when `fast`) in `dir`; its output goes
// nowhere.
Run runTool(const fs::path& dir, const std::vector<std::string>& args, bool fast = false) {
  std::vector<std::string> words;
  if (fast) words.push_back("eatmydata");
  words.push_back(program());
  words.insert(words.end(), args.begin(), args.end());
  std::fflush(stdout);  // else the child's freopen writes out what this process has buffered
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    if (!freopen("/dev/null", "w", stdout)) _exit(126);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int st = 0;
  struct rusage ru {};
  wait4(pid, &st, 0, &ru);
  Run r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r.peakKb = ru.ru_maxrss;
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

void writeText(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// A dBASE III data file of kFields fields, written byte by byte.
void writeWideTable(const fs::path& p) {
  const int n = kFields, headerLength = 32 + 32 * n + 1, recordLength = 1 + 10 * n;
  std::string h(static_cast<size_t>(headerLength), '\0');
  h[0] = 3;
  h[1] = 124;
  h[2] = h[3] = 1;
  h[8] = static_cast<char>(headerLength & 0xFF);
  h[9] = static_cast<char>(headerLength >> 8);
  h[10] = static_cast<char>(recordLength & 0xFF);
  h[11] = static_cast<char>(recordLength >> 8);
  for (int i = 0; i < n; ++i) {
    const std::string name = "FIELD" + std::to_string(i);
    std::memcpy(&h[32 + 32 * static_cast<size_t>(i)], name.data(), name.size());
    h[32 + 32 * static_cast<size_t>(i) + 11] = i % 2 ? 'N' : 'C';
    h[32 + 32 * static_cast<size_t>(i) + 16] = 10;
  }
  h[static_cast<size_t>(headerLength) - 1] = 0x0D;
  writeText(p, h + '\x1A');
}

std::string taScript(const std::string& prefix, int from, int count) {
  std::string s;
  for (int i = from; i < from + count; ++i) s += "-TA wide.dbf " + prefix + std::to_string(i) + "\n";
  return s;
}

// A dictionary of `tables` registrations, made once and kept.
fs::path dictionary(int tables) {
  const fs::path dir = workRoot() / ("d" + std::to_string(tables));
  if (fs::exists(dir / "complete")) return dir;
  fs::remove_all(dir);
  fs::create_directories(dir);
  writeWideTable(dir / "wide.dbf");
  if (runTool(dir, {"-INIT"}).status != 0) std::abort();
  constexpr int kFillLines = 10000;
  for (int done = 0; done < tables; done += kFillLines) {
    writeText(dir / "fill.txt", taScript("T", done, std::min(kFillLines, tables - done)));
    if (runTool(dir, {"-Sfill.txt"}, true).status != 0) std::abort();
  }
  fs::remove(dir / "fill.txt");
  writeText(dir / "complete", "");
  return dir;
}

// A copy of a kept dictionary to change, on the disk before anything is
// timed: a command's sync would otherwise pay for writing out the copy.
fs::path scratchCopy(const fs::path& from, const std::string& name) {
  const fs::path to = workRoot() / name;
  fs::remove_all(to);
  fs::copy(from, to, fs::copy_options::recursive);
  fs::remove(to / "complete");
  sync();
  return to;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Seconds a TA line, over a block of them.
double taBlock(const fs::path& dir, int block) {
  writeText(dir / "block.txt", taScript("B" + std::to_string(block) + "X", 0, kBlockLines));
  const Run r = runTool(dir, {"-Sblock.txt"});
  if (r.status != 0) std::abort();
  return r.seconds / kBlockLines;
}

// Interleaved blocks of TA lines in two dictionaries: the median seconds a
// line in each.
std::pair<double, double> taSideBySide(const fs::path& a, const fs::path& b) {
  std::vector<double> ta, tb;
  for (int i = 0; i < kBlocks; ++i) {
    ta.push_back(taBlock(a, i));
    tb.push_back(taBlock(b, i));
  }
  return {median(ta), median(tb)};
}

// Copies the files of sqltable and sqlcolmn and syncs them: what a pack of
// both cannot do with less.  The copies are removed only after the timing, as
// a TD frees the files it replaces only at its end: each side then writes into
// the memory the other has just freed, and neither gets it warmer than the
// other (on a virtual machine, memory not touched for a while costs several
// times more to fill).
double copyTables(const fs::path& dir) {
  static const char* const kFiles[] = {"SQLTABLE.DBF", "SQLTABLE.CGP", "TABLE.NDX",    "CREATOR.NDX",
                                       "CRTB.NDX",     "SQLCOLMN.DBF", "SQLCOLMN.CGP", "CTABLE.NDX",
                                       "CCOLUMN.NDX",  "CCRTB.NDX",    "CRTBCL.NDX",   "CRTBPS.NDX"};
  const fs::path to = workRoot() / "copies";
  fs::create_directories(to);
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<char> buf(size_t{1} << 20);
  for (const char* f : kFiles) {
    FILE* in = std::fopen((dir / f).c_str(), "rb");
    FILE* out = std::fopen((to / f).c_str(), "wb");
    if (!in || !out) std::abort();
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), in)) > 0) std::fwrite(buf.data(), 1, n, out);
    std::fflush(out);
    fsync(fileno(out));
    std::fclose(in);
    std::fclose(out);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  fs::remove_all(to);
  return seconds;
}

struct Figures {
  double taFresh = 0, taLarge = 0;    // TA flat
  double taAlone = 0, taCrowded = 0;  // files beside
  double td = 0, copy = 0;            // TD against copying
  long tdPeakKb = 0;
  int large = 0, tdTables = 0;
} gFigures;

void BM_TaFreshAgainstLarge(benchmark::State& state) {
  for (auto _ : state) {
    gFigures.large = envCount("DICTIONARY_BENCH_TABLES", 100000);
    const fs::path large = scratchCopy(dictionary(gFigures.large), "large");
    const fs::path fresh = scratchCopy(dictionary(0), "fresh");
    const auto [f, l] = taSideBySide(fresh, large);
    gFigures.taFresh = f;
    gFigures.taLarge = l;
    state.SetIterationTime(f + l);
    state.counters["ta_fresh_ms"] = f * 1000;
    state.counters["ta_large_ms"] = l * 1000;
    fs::remove_all(large);  // its memory goes back before the next comparison
    fs::remove_all(fresh);
  }
}

void BM_TaAloneAgainstCrowded(benchmark::State& state) {
  for (auto _ : state) {
    const fs::path alone = scratchCopy(dictionary(kSmallTables), "alone");
    const fs::path crowded = scratchCopy(dictionary(kSmallTables), "crowded");
    for (int i = 0; i < kOtherFiles; ++i) writeText(crowded / ("other" + std::to_string(i) + ".txt"), "x");
    const auto [a, c] = taSideBySide(alone, crowded);
    gFigures.taAlone = a;
    gFigures.taCrowded = c;
    state.SetIterationTime(a + c);
    state.counters["ta_alone_ms"] = a * 1000;
    state.counters["ta_crowded_ms"] = c * 1000;
    fs::remove_all(alone);
    fs::remove_all(crowded);
  }
}

void BM_TdAgainstCopying(benchmark::State& state) {
  for (auto _ : state) {
    gFigures.tdTables = envCount("DICTIONARY_BENCH_TD_TABLES", 50000);
    const fs::path dir = scratchCopy(dictionary(gFigures.tdTables), "td");
    std::vector<double> td, copy;
    long peak = 0;
    copyTables(dir);  // untimed: the first TD gets freed memory as the others do
    for (int i = 0; i < kTdRounds; ++i) {
      const Run r = runTool(dir, {"-TD", "T" + std::to_string(i * 997)});
      if (r.status != 0) std::abort();
      td.push_back(r.seconds);
      peak = std::max(peak, r.peakKb);
      copy.push_back(copyTables(dir));
      std::fprintf(stderr, "  round %d: TD %.0f ms, copy %.0f ms\n", i, td.back() * 1000, copy.back() * 1000);
    }
    gFigures.td = median(td);
    gFigures.copy = median(copy);
    gFigures.tdPeakKb = peak;
    state.SetIterationTime(gFigures.td + gFigures.copy);
    state.counters["td_ms"] = gFigures.td * 1000;
    state.counters["copy_ms"] = gFigures.copy * 1000;
    state.counters["td_peak_mb"] = peak / 1024.0;
  }
}

BENCHMARK(BM_TaFreshAgainstLarge)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TaAloneAgainstCrowded)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TdAgainstCopying)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Time per TA and per TD, and their peak memory, for several sizes.
void printTable() {
  std::printf("| tables in the dictionary | TA, ms a line | TA peak memory, MB | TD, ms | TD peak memory, MB |\n");
  std::printf("|---:|---:|---:|---:|---:|\n");
  for (int tables : {1000, 10000, 50000, 100000}) {
    const fs::path dir = scratchCopy(dictionary(tables), "table");
    std::vector<double> ta, td;
    long taPeak = 0, tdPeak = 0;
    for (int i = 0; i < kBlocks / 2; ++i) {
      writeText(dir / "block.txt", taScript("B" + std::to_string(i) + "X", 0, kBlockLines / 2));
      const Run r = runTool(dir, {"-Sblock.txt"});
      ta.push_back(r.seconds / (kBlockLines / 2));
      taPeak = std::max(taPeak, r.peakKb);
    }
    for (int i = 0; i < 3; ++i) {
      const Run r = runTool(dir, {"-TD", "T" + std::to_string(i * 331)});
      td.push_back(r.seconds);
      tdPeak = std::max(tdPeak, r.peakKb);
    }
    std::printf("| %d | %.2f | %.1f | %.0f | %.1f |\n", tables, median(ta) * 1000, taPeak / 1024.0, median(td) * 1000,
                tdPeak / 1024.0);
    std::fflush(stdout);
  }
  fs::remove_all(workRoot() / "table");
}

}  // namespace

int main(int argc, char** argv) {
  fs::create_directories(workRoot());
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--table") == 0) {
      printTable();
      return 0;
    }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const Figures& g = gFigures;
  std::printf("\nmeasured side by side in this run:\n");
  if (g.taFresh > 0)
    std::printf("  TA at %d tables / TA fresh:          %.3f ms / %.3f ms = %.2fx (target at most 1.2x)\n", g.large,
                g.taLarge * 1000, g.taFresh * 1000, g.taLarge / g.taFresh);
  if (g.taAlone > 0)
    std::printf("  TA beside %d files / alone:        %.3f ms / %.3f ms = %.2fx (target at most 1.2x)\n", kOtherFiles,
                g.taCrowded * 1000, g.taAlone * 1000, g.taCrowded / g.taAlone);
  if (g.copy > 0)
    std::printf(
        "  TD at %d tables / copy and sync:     %.0f ms / %.0f ms = %.2fx (target at most 3x); TD peak %.1f MB (target "
        "at most 64 MB)\n",
        g.tdTables, g.td * 1000, g.copy * 1000, g.td / g.copy, g.tdPeakKb / 1024.0);
  return 0;
}
