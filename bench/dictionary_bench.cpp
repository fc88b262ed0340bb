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
// The peer is SQLite doing the same work (sqlite_peer.h): TA lines against
// its transactions, durable (WAL and rollback journal, synchronous=FULL,
// also while another process writes a large file to the same file system)
// and without syncs (eatmydata / synchronous=OFF); the system calls and
// syncs of a TA line, counted with strace; TD against SQLite's delete and
// VACUUM.
//
// DICTIONARY_BENCH_TABLES (100000), DICTIONARY_BENCH_TD_TABLES (50000) and
// DICTIONARY_BENCH_PEER_TABLES (10000) change the sizes of the comparisons.
#include <benchmark/benchmark.h>

#include <signal.h>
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
#include <sstream>
#include <string>
#include <vector>

#include "sqlite_peer.h"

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

// Runs the program in `dir` behind the words of `prefix` (eatmydata,
// strace); its output goes nowhere.
Run runWith(const std::vector<std::string>& prefix, const fs::path& dir, const std::vector<std::string>& args) {
  std::vector<std::string> words = prefix;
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

// Runs the program (under eatmydata when `fast`) in `dir`.
Run runTool(const fs::path& dir, const std::vector<std::string>& args, bool fast = false) {
  return runWith(fast ? std::vector<std::string>{"eatmydata"} : std::vector<std::string>{}, dir, args);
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

// ---- SQLite as the peer ---------------------------------------------------------

const char* journalName(peer::Journal j) {
  switch (j) {
    case peer::Journal::Wal:
      return "wal";
    case peer::Journal::Rollback:
      return "rollback";
    case peer::Journal::NoSync:
      return "nosync";
  }
  return "?";
}

// A SQLite dictionary of `tables` registrations, made once and kept.
fs::path sqliteDictionary(int tables) {
  const fs::path db = workRoot() / ("sqlite" + std::to_string(tables) + ".db");
  const fs::path done = workRoot() / ("sqlite" + std::to_string(tables) + ".complete");
  if (fs::exists(done)) return db;
  fs::remove(db);
  { peer::SqliteDictionary(db.string(), peer::Journal::Rollback).fill("T", 0, tables); }
  writeText(done, "");
  return db;
}

fs::path sqliteScratch(int tables, peer::Journal j) {
  const fs::path to = workRoot() / (std::string("sqlite-") + journalName(j) + ".db");
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(to.string() + suffix);
  fs::copy_file(sqliteDictionary(tables), to);
  sync();
  return to;
}

// Seconds a registration, over a block of them in one connection (opened
// and closed in the block, as a script opens and closes its files).
double sqliteBlock(const fs::path& db, peer::Journal j, int block) {
  const auto t0 = std::chrono::steady_clock::now();
  {
    peer::SqliteDictionary d(db.string(), j);
    for (int i = 0; i < kBlockLines; ++i)
      if (!d.registerTable("B" + std::to_string(block) + "X" + std::to_string(i), kFields)) std::abort();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / kBlockLines;
}

// Seconds a TA line without syncs (eatmydata), over a block.
double taBlockNoSync(const fs::path& dir, int block) {
  writeText(dir / "block.txt", taScript("N" + std::to_string(block) + "X", 0, kBlockLines));
  const Run r = runTool(dir, {"-Sblock.txt"}, true);
  if (r.status != 0) std::abort();
  return r.seconds / kBlockLines;
}

// Another process writing a large file, without syncs, to the file system
// of the dictionaries, while it lives: what a copy beside them does.
class BackgroundWriter {
 public:
  explicit BackgroundWriter(const fs::path& file) {
    pid_ = fork();
    if (pid_ != 0) return;
    std::vector<char> block(size_t{1} << 20, 'w');
    constexpr int kBlocksAFile = 2048;  // 2 GB, then written again
    for (;;) {
      FILE* f = std::fopen(file.c_str(), "wb");
      if (!f) _exit(1);
      for (int i = 0; i < kBlocksAFile; ++i) std::fwrite(block.data(), 1, block.size(), f);
      std::fclose(f);
    }
  }
  ~BackgroundWriter() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;

 private:
  pid_t pid_;
};

struct Calls {
  double total = 0, syncs = 0;
};

// System calls of the program running a script, and the syncs among them
// (fsync, fdatasync, syncfs, sync_file_range), from strace -c.
Calls straceScript(const fs::path& dir, const std::string& script) {
  const fs::path out = dir / "strace.txt";
  if (runWith({"strace", "-f", "-c", "-o", out.string()}, dir, {"-S" + script}).status != 0) std::abort();
  std::ifstream in(out);
  Calls c;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    if (w.size() < 5 || w[0] == "%") continue;
    const double calls = std::atof(w[3].c_str());
    const std::string& name = w.back();
    if (name == "total") c.total = calls;
    if (name == "fsync" || name == "fdatasync" || name == "syncfs" || name == "sync_file_range") c.syncs += calls;
  }
  fs::remove(out);
  return c;
}

// A TA line's system calls and syncs: a block of lines against an empty
// script, so that the start and end of the process are left out.
Calls callsATaLine(const fs::path& dir) {
  writeText(dir / "none.txt", "");
  writeText(dir / "block.txt", taScript("S", 0, kBlockLines));
  const Calls none = straceScript(dir, "none.txt"), block = straceScript(dir, "block.txt");
  return {(block.total - none.total) / kBlockLines, (block.syncs - none.syncs) / kBlockLines};
}

struct PeerFigures {
  int tables = 0;
  double ours = 0, wal = 0, rollback = 0;   // durable, seconds a registration
  double oursBusy = 0, walBusy = 0;         // the same beside a large write
  double oursNoSync = 0, sqliteNoSync = 0;  // without syncs
  Calls calls;                              // a TA line
  double td = 0, sqliteTd = 0;              // TD against delete and VACUUM
} gPeer;

void BM_TaAgainstSqlite(benchmark::State& state) {
  for (auto _ : state) {
    PeerFigures& g = gPeer;
    g.tables = envCount("DICTIONARY_BENCH_PEER_TABLES", 10000);
    const fs::path ours = scratchCopy(dictionary(g.tables), "peer");
    const fs::path wal = sqliteScratch(g.tables, peer::Journal::Wal);
    const fs::path rollback = sqliteScratch(g.tables, peer::Journal::Rollback);
    const fs::path nosync = sqliteScratch(g.tables, peer::Journal::NoSync);
    std::vector<double> o, w, r, on, sn, ob, wb;
    for (int i = 0; i < kBlocks; ++i) {
      o.push_back(taBlock(ours, i));
      w.push_back(sqliteBlock(wal, peer::Journal::Wal, i));
      r.push_back(sqliteBlock(rollback, peer::Journal::Rollback, i));
      on.push_back(taBlockNoSync(ours, i));
      sn.push_back(sqliteBlock(nosync, peer::Journal::NoSync, i));
    }
    {
      BackgroundWriter writer(workRoot() / "large-write");
      for (int i = 0; i < kBlocks / 2; ++i) {
        ob.push_back(taBlock(ours, kBlocks + i));
        wb.push_back(sqliteBlock(wal, peer::Journal::Wal, kBlocks + i));
      }
    }
    fs::remove(workRoot() / "large-write");
    g.ours = median(o);
    g.wal = median(w);
    g.rollback = median(r);
    g.oursNoSync = median(on);
    g.sqliteNoSync = median(sn);
    g.oursBusy = median(ob);
    g.walBusy = median(wb);
    g.calls = callsATaLine(ours);
    state.SetIterationTime(g.ours + g.wal);
    state.counters["ta_ms"] = g.ours * 1000;
    state.counters["sqlite_wal_ms"] = g.wal * 1000;
    state.counters["sqlite_rollback_ms"] = g.rollback * 1000;
    state.counters["ta_nosync_ms"] = g.oursNoSync * 1000;
    state.counters["sqlite_off_ms"] = g.sqliteNoSync * 1000;
    state.counters["ta_calls"] = g.calls.total;
    state.counters["ta_syncs"] = g.calls.syncs;
    fs::remove_all(ours);
    for (const fs::path& db : {wal, rollback, nosync})
      for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(db.string() + suffix);
  }
}

void BM_TdAgainstSqlite(benchmark::State& state) {
  for (auto _ : state) {
    PeerFigures& g = gPeer;
    g.tables = envCount("DICTIONARY_BENCH_PEER_TABLES", 10000);
    const fs::path ours = scratchCopy(dictionary(g.tables), "peer-td");
    const fs::path db = sqliteScratch(g.tables, peer::Journal::Rollback);
    std::vector<double> td, vacuum;
    for (int i = 0; i < kTdRounds; ++i) {
      const std::string table = "T" + std::to_string(i * 997 % g.tables);
      const Run r = runTool(ours, {"-TD", table});
      if (r.status != 0) std::abort();
      td.push_back(r.seconds);
      const auto t0 = std::chrono::steady_clock::now();
      {
        peer::SqliteDictionary d(db.string(), peer::Journal::Rollback);
        d.removeTable(table);
        d.vacuum();
      }
      vacuum.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    g.td = median(td);
    g.sqliteTd = median(vacuum);
    state.SetIterationTime(g.td + g.sqliteTd);
    state.counters["td_ms"] = g.td * 1000;
    state.counters["sqlite_delete_vacuum_ms"] = g.sqliteTd * 1000;
    fs::remove_all(ours);
    fs::remove(db);
  }
}

BENCHMARK(BM_TaAgainstSqlite)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TdAgainstSqlite)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void printPeerFigures() {
  const PeerFigures& g = gPeer;
  if (g.ours > 0) {
    std::printf("  against SQLite at %d tables, a registration:\n", g.tables);
    std::printf("    durable TA / sqlite WAL FULL:         %.3f ms / %.3f ms = %.2fx (target at most 1.0x)\n",
                g.ours * 1000, g.wal * 1000, g.ours / g.wal);
    std::printf("    durable TA / sqlite rollback FULL:    %.3f ms / %.3f ms = %.2fx\n", g.ours * 1000,
                g.rollback * 1000, g.ours / g.rollback);
    std::printf("    beside a large write, TA / WAL FULL:  %.3f ms / %.3f ms = %.2fx (target at most 1.0x)\n",
                g.oursBusy * 1000, g.walBusy * 1000, g.oursBusy / g.walBusy);
    std::printf("    TA without syncs / sqlite OFF:        %.3f ms / %.3f ms = %.2fx (target at most 1.0x)\n",
                g.oursNoSync * 1000, g.sqliteNoSync * 1000, g.oursNoSync / g.sqliteNoSync);
    std::printf("    system calls a TA line: %.0f (target at most 120), syncs: %.2f\n", g.calls.total, g.calls.syncs);
  }
  if (g.td > 0)
    std::printf("    TD / sqlite delete and VACUUM:        %.0f ms / %.0f ms = %.2fx (target below 1.0x)\n",
                g.td * 1000, g.sqliteTd * 1000, g.td / g.sqliteTd);
}

// Time per TA and per TD, and their peak memory, for several sizes.
// Time per TA and per TD, and their peak memory, for several sizes, beside
// SQLite's time for the same registration (WAL, synchronous=FULL) and for
// deleting a table's rows with a VACUUM after.
void printTable() {
  std::printf(
      "| tables in the dictionary | TA, ms a line | TA peak memory, MB | TD, ms | TD peak memory, MB | SQLite WAL, ms "
      "a "
      "registration | SQLite delete and VACUUM, ms |\n");
  std::printf("|---:|---:|---:|---:|---:|---:|---:|\n");
  for (int tables : {1000, 10000, 50000, 100000}) {
    const fs::path dir = scratchCopy(dictionary(tables), "table");
    const fs::path wal = sqliteScratch(tables, peer::Journal::Wal);
    std::vector<double> ta, td, sqliteTa, sqliteTd;
    long taPeak = 0, tdPeak = 0;
    for (int i = 0; i < kBlocks / 2; ++i) {
      writeText(dir / "block.txt", taScript("B" + std::to_string(i) + "X", 0, kBlockLines / 2));
      const Run r = runTool(dir, {"-Sblock.txt"});
      ta.push_back(r.seconds / (kBlockLines / 2));
      taPeak = std::max(taPeak, r.peakKb);
      sqliteTa.push_back(sqliteBlock(wal, peer::Journal::Wal, i));
    }
    for (int i = 0; i < 3; ++i) {
      const std::string table = "T" + std::to_string(i * 331);
      const Run r = runTool(dir, {"-TD", table});
      td.push_back(r.seconds);
      tdPeak = std::max(tdPeak, r.peakKb);
      const auto t0 = std::chrono::steady_clock::now();
      {
        peer::SqliteDictionary d(wal.string(), peer::Journal::Wal);
        d.removeTable(table);
        d.vacuum();
      }
      sqliteTd.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    std::printf("| %d | %.2f | %.1f | %.0f | %.1f | %.2f | %.0f |\n", tables, median(ta) * 1000, taPeak / 1024.0,
                median(td) * 1000, tdPeak / 1024.0, median(sqliteTa) * 1000, median(sqliteTd) * 1000);
    std::fflush(stdout);
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(wal.string() + suffix);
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
  printPeerFigures();
  return 0;
}
