// Our xBase engine against libxbase64 on the same workloads, in the same run:
//   (a) create the column dictionary table with its five tags, append 200,000 rows
//   (b) 100,000 random seeks on CREATOR+TABLE
//   (c) delete every tenth row and pack with the five indexes open
// The ratios (libxbase64 time / our time) are printed after the runs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <xbase64/xbase64.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "xbase/xbase.h"

namespace {

// Builds the same eight-column table with five indexes in each of two engines, then times
// appending, seeking and deleting with a pack on both. makeRow and seekKeys derive their data from
// fixed arithmetic and a fixed seed, so both engines get identical input. The benchmarks share
// gBuilt, which says whether an unpacked table is on disk, and gTime, from which main prints the
// ratios. The seek and pack runs build a missing table themselves, so any of them can be run alone
// through a filter.
constexpr int kRows = 200000;
constexpr int kSeeks = 100000;
constexpr int kTables = kRows / 10;

// Parallel arrays: entry i of kTagNames is the index file name for the key expression at entry i
// of kTagExprs. The loops that create the indexes count to five by hand.
const char* const kTagNames[] = {"CTABLE", "CCOLUMN", "CCRTB", "CRTBCL", "CRTBPS"};
const char* const kTagExprs[] = {"TABLE", "COLUMN", "CREATOR+TABLE", "CREATOR+TABLE+COLUMN",
                                 "CREATOR+TABLE+STR(POSITION)"};

struct Col {
  const char* name;
  char type;
  int width;
};
// Both engines take their field layout from this table, and both append loops fill fields by
// position in it. Reordering or adding a column means changing those loops and the counts of eight
// as well.
const Col kCols[] = {{"TABLE", 'C', 30}, {"COLUMN", 'C', 10},  {"CREATOR", 'C', 8},  {"TYPE", 'C', 15},
                     {"WIDTH", 'N', 3},  {"DECIMALS", 'N', 2}, {"POSITION", 'N', 4}, {"NULLSOK", 'L', 1}};

// Row i: ten columns per table, tables in a scattered order so inserts land all over the trees.
struct Row {
  char table[32];
  char column[16];
  const char* creator;
  int width, position;
};
// The factor 7919 has no common divisor with 20,000, so the 20,000 table numbers come out as a
// permutation without repeats. Row 25 belongs to group 2: 2 * 7919 = 15838 gives TAB0015838,
// column COL05, creator PUBLIC, width 325 % 250 + 1 = 76 and position 6.
Row makeRow(int i) {
  Row r;
  std::snprintf(r.table, sizeof r.table, "TAB%07d", static_cast<int>((int64_t{i / 10} * 7919) % kTables));
  std::snprintf(r.column, sizeof r.column, "COL%02d", i % 10);
  r.creator = (i / 10) % 7 ? "PUBLIC" : "SYSADM";
  r.width = (i * 13) % 250 + 1;
  r.position = i % 10 + 1;
  return r;
}

// Blank-pads to the full field width, as the stored keys are; a string longer than n would be cut.
std::string pad(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}

// Seek keys: nine in ten exist.
std::vector<std::string> seekKeys() {
  // The fixed seed gives every round, and both engines, the same keys in the same order.
  std::mt19937 rng(12345);
  std::vector<std::string> keys;
  for (int k = 0; k < kSeeks; ++k) {
    int i = static_cast<int>(rng() % kRows);
    Row r = makeRow(i);
    // When k is a multiple of ten the name starts with TAB9, while the stored names all start with
    // TAB00, so the key cannot exist. That leaves 90,000 of the 100,000 keys to be found.
    std::string table = k % 10 ? r.table : "TAB9" + std::to_string(rng() % 1000000);
    // The key follows CREATOR+TABLE: 8 plus 30 bytes, each part padded so that the table name
    // starts at the right offset.
    keys.push_back(pad(r.creator, 8) + pad(table, 30));
  }
  return keys;
}

// The name is the same on every run, so files of an earlier run may still be there; the create
// functions remove them first.
std::string dirFor(const char* who) {
  std::string d = plat::tempDirectory() + "/xbase_bench_" + who;
  plat::makeDirectory(d.c_str());
  return d;
}
const std::string& oursDir() {
  static std::string d = dirFor("ours");
  return d;
}
const std::string& theirsDir() {
  static std::string d = dirFor("libxbase64");
  return d;
}

// The data file and the index files both engines write (a group file only ours).
std::vector<std::string> tableFiles(const std::string& dir) {
  std::vector<std::string> files = {dir + "/SQLCOLMN.DBF"};
  for (const char* t : kTagNames) files.push_back(dir + "/" + t + ".NDX");
  return files;
}

void removeTableFiles(const std::string& dir) {
  plat::remove((dir + "/SQLCOLMN.CGP").c_str());
  for (const std::string& f : tableFiles(dir)) plat::remove(f.c_str());
}

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}
using Clock = std::chrono::steady_clock;

// A zero means that the workload has not been run for that engine, and main then leaves out its
// line.
double gTime[3][2];  // workload x {ours, libxbase64}
// True while the files of workload (a) are complete and not yet packed, indexed like the second
// dimension of gTime.
bool gBuilt[2];

// ---- our engine ---------------------------------------------------------------------------
void oursCreateAppend() {
  removeTableFiles(oursDir());
  std::vector<xb::FieldDef> fd;
  for (const Col& c : kCols) fd.push_back({c.name, c.type, static_cast<uint32_t>(c.width), 0});
  // An entry with a null name ends the field list, and likewise the tag list below.
  fd.push_back({nullptr, 0, 0, 0});
  std::vector<xb::TagDef> td;
  for (int i = 0; i < 5; ++i) td.push_back({kTagNames[i], kTagExprs[i], ".NOT. DELETED()", 0, 0});
  td.push_back({nullptr, nullptr, nullptr, 0, 0});
  xb::CODE4 cb;
  xb::Table* t = cb.createTable((oursDir() + "/sqlcolmn").c_str(), fd.data(), td.data());
  if (!t) {
    std::fprintf(stderr, "create failed: %s\n", cb.errorText().c_str());
    std::abort();
  }
  xb::Field* f[8];
  // Fields are numbered from one here, while f and kCols count from zero.
  for (int i = 0; i < 8; ++i) f[i] = t->field(i + 1);
  for (int i = 0; i < kRows; ++i) {
    Row r = makeRow(i);
    t->startNewRow();
    f[0]->assignText(r.table);
    f[1]->assignText(r.column);
    f[2]->assignText(r.creator);
    f[3]->assignText("C");
    f[4]->assignNumber(r.width);
    f[5]->assignNumber(0);
    f[6]->assignNumber(r.position);
    f[7]->assignText("T");
    if (t->append() != 0) std::abort();
  }
  // Closing belongs to the measured work, so whatever the engine writes only at close is counted
  // too.
  if (cb.closeAll() != 0) std::abort();
  gBuilt[0] = true;
}

// ---- libxbase64 ------------------------------------------------------------------------------
// Its CreateDatabase writes broken field descriptors on 64-bit hosts, so the
// empty data file is written here and only opened by the library.
void writeEmptyDbf(const std::string& path) {
  // With eight fields the header takes 32 + 256 + 1 = 289 bytes. A record takes 74: one byte for
  // the deletion flag and 73 for the fields.
  int n = 8, headerLength = 32 + 32 * n + 1, recordLength = 1;
  for (const Col& c : kCols) recordLength += c.width;
  std::vector<uint8_t> h(static_cast<size_t>(headerLength) + 1, 0);
  // Version byte and last-update date, followed by a record count that stays zero from the
  // vector's initialisation. The two lengths are little-endian: 289 is stored as 0x21, 0x01.
  h[0] = 3;
  h[1] = 126;
  h[2] = 12;
  h[3] = 22;
  h[8] = static_cast<uint8_t>(headerLength & 0xFF);
  h[9] = static_cast<uint8_t>(headerLength >> 8);
  h[10] = static_cast<uint8_t>(recordLength & 0xFF);
  h[11] = static_cast<uint8_t>(recordLength >> 8);
  // Field offsets start after the deletion flag: TABLE at 1, COLUMN at 31, CREATOR at 41. The last
  // is 73, so one byte holds each of them.
  int off = 1;
  for (int i = 0; i < n; ++i) {
    uint8_t* d = &h[32 + 32 * static_cast<size_t>(i)];
    std::memcpy(d, kCols[i].name, std::strlen(kCols[i].name));
    d[11] = static_cast<uint8_t>(kCols[i].type);
    d[12] = static_cast<uint8_t>(off);
    d[16] = static_cast<uint8_t>(kCols[i].width);
    off += kCols[i].width;
  }
  // 0x0D closes the field descriptors; the extra byte after the header is the end-of-file mark
  // 0x1A.
  h[static_cast<size_t>(headerLength) - 1] = 0x0D;
  h[static_cast<size_t>(headerLength)] = 0x1A;
  plat::Stream* s = plat::open(path.c_str(), "wb");
  if (!s || plat::write(s, h.data(), h.size()) != h.size()) std::abort();
  plat::close(s);
}

std::string theirPath(const char* name) { return theirsDir() + "/" + name; }

void theirsCreateAppend() {
  removeTableFiles(theirsDir());
  std::string dbfPath = theirPath("SQLCOLMN.DBF");
  writeEmptyDbf(dbfPath);
  xbXBase x;
  xbDbf d(&x);
  if (d.OpenDatabase(dbfPath.c_str()) != XB_NO_ERROR) std::abort();
  d.AutoLockOff();
  std::vector<xbNdx*> ix;
  for (int i = 0; i < 5; ++i) {
    ix.push_back(new xbNdx(&d));
    std::string p = theirPath(kTagNames[i]) + ".NDX";
    // The last two arguments allow duplicate keys and overwrite an existing file. Duplicates are
    // needed: each TABLE value occurs in ten rows.
    if (ix.back()->CreateIndex(p.c_str(), kTagExprs[i], 0, 1) != XB_NO_ERROR) std::abort();
  }
  xbShort no[8];
  for (int i = 0; i < 8; ++i) no[i] = d.GetFieldNo(kCols[i].name);
  char buf[32];
  for (int i = 0; i < kRows; ++i) {
    Row r = makeRow(i);
    d.BlankRecord();
    d.PutField(no[0], r.table);
    d.PutField(no[1], r.column);
    d.PutField(no[2], r.creator);
    d.PutField(no[3], "C");
    // PutField takes text, so numbers are formatted first; our engine gets them through
    // assignNumber instead.
    std::snprintf(buf, sizeof buf, "%d", r.width);
    d.PutField(no[4], buf);
    d.PutField(no[5], "0");
    std::snprintf(buf, sizeof buf, "%d", r.position);
    d.PutField(no[6], buf);
    d.PutField(no[7], "T");
    if (d.AppendRecord() != XB_NO_ERROR) std::abort();
  }
  d.CloseDatabase();
  // The index objects were made with a pointer to d, so they are deleted while d still exists,
  // after the database is closed.
  for (auto* p : ix) delete p;
  gBuilt[1] = true;
}

// ---- benchmarks --------------------------------------------------------------------------------
void BM_a_CreateAppend_Ours(benchmark::State& state) {
  for (auto _ : state) {
    auto t0 = Clock::now();
    oursCreateAppend();
    gTime[0][0] = seconds(t0, Clock::now());
  }
  state.counters["rows"] = kRows;
}

void BM_a_CreateAppend_Libxbase64(benchmark::State& state) {
  for (auto _ : state) {
    auto t0 = Clock::now();
    theirsCreateAppend();
    gTime[0][1] = seconds(t0, Clock::now());
  }
  state.counters["rows"] = kRows;
}

// The engines seek in interleaved rounds, each on the index opened afresh
// (so that its pages are read again), which one goes first alternating; the
// median round of each counts.  A slow spell of the machine then falls on
// both sides and stays out of the ratio.
constexpr int kSeekRounds = 7;

// Takes a copy because it sorts. With seven rounds it returns the fourth smallest time; the vector
// must not be empty.
double medianOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double oursSeekRound(const std::vector<std::string>& keys, int* found) {
  xb::CODE4 cb;
  xb::Table* t = cb.openTable((oursDir() + "/SQLCOLMN").c_str());
  if (!t) std::abort();
  t->selectTag(t->findTag("CCRTB"));
  // The clock starts after the open and stops before the close, so only the seeks are timed.
  auto t0 = Clock::now();
  *found = 0;
  // A key matches the ten column rows of one table, yet counts once.
  for (const auto& k : keys) *found += t->seek(k) == xb::kSeekFound;
  const double s = seconds(t0, Clock::now());
  cb.closeAll();
  return s;
}

double theirsSeekRound(const std::vector<std::string>& keys, int* found) {
  xbXBase x;
  xbDbf d(&x);
  if (d.OpenDatabase(theirPath("SQLCOLMN.DBF").c_str()) != XB_NO_ERROR) std::abort();
  d.AutoLockOff();
  xbNdx ix(&d);
  if (ix.OpenIndex((theirPath("CCRTB") + ".NDX").c_str()) != XB_NO_ERROR) std::abort();
  auto t0 = Clock::now();
  *found = 0;
  for (const auto& k : keys) *found += ix.FindKey(k.c_str()) == XB_FOUND;
  const double s = seconds(t0, Clock::now());
  d.CloseDatabase();
  return s;
}

// A build leaves its files to be written back by the kernel (libxbase64
// does not sync them); written back during the rounds they would take the
// machine from whichever engine is seeking then.  Each file is synced first.
void syncTableFiles(const std::string& dir) {
  // Opens each file by its exact name and aborts if one is missing, so both tables must have been
  // built before this is called.
  for (const std::string& f : tableFiles(dir)) {
    plat::Stream* s = plat::open(f.c_str(), "rb");
    if (!s || plat::syncToDisk(s) != 0) std::abort();
    plat::close(s);
  }
}

void BM_b_Seek_Interleaved(benchmark::State& state) {
  for (auto _ : state) {
    if (!gBuilt[0]) oursCreateAppend();
    if (!gBuilt[1]) theirsCreateAppend();
    syncTableFiles(oursDir());
    syncTableFiles(theirsDir());
    const auto keys = seekKeys();
    std::vector<double> ours, theirs;
    int oursFound = 0, theirsFound = 0;
    for (int round = 0; round < kSeekRounds; ++round) {
      // Our engine goes first in even rounds and second in odd ones, so neither always gains from
      // running after the other.
      if (round % 2 == 0) ours.push_back(oursSeekRound(keys, &oursFound));
      theirs.push_back(theirsSeekRound(keys, &theirsFound));
      if (round % 2 == 1) ours.push_back(oursSeekRound(keys, &oursFound));
    }
    gTime[1][0] = medianOf(ours);
    gTime[1][1] = medianOf(theirs);
    // The benchmark is registered with manual time, so the library reports this sum of the two
    // medians, not the time of all rounds, builds and syncs.
    state.SetIterationTime(gTime[1][0] + gTime[1][1]);
    state.counters["ours_ms"] = gTime[1][0] * 1000;
    state.counters["libxbase64_ms"] = gTime[1][1] * 1000;
    // Each round resets its count, so these are the hits of the last round. The two should agree,
    // or the engines did not do the same work.
    state.counters["ours_found"] = oursFound;
    state.counters["libxbase64_found"] = theirsFound;
  }
}

void BM_c_DeletePack_Ours(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    if (!gBuilt[0]) oursCreateAppend();  // the pack consumes the table of (a)
    gBuilt[0] = false;
    xb::CODE4 cb;
    xb::Table* t = cb.openTable((oursDir() + "/SQLCOLMN").c_str());
    // All five tags must be open, or the pack would maintain fewer indexes than the libxbase64 run
    // does.
    if (!t || t->tagCount() != 5) std::abort();
    state.ResumeTiming();
    auto t0 = Clock::now();
    // Rows 1, 11, 21 and so on up to 199,991 are marked: 20,000 rows, the first column of each
    // table, which leaves 180,000 after the pack.
    for (uint32_t r = 1; r <= t->recordCount(); r += 10) {
      t->go(r);
      t->deleteRow();
    }
    if (t->pack() != 0) std::abort();
    uint32_t left = t->recordCount();
    if (cb.closeAll() != 0) std::abort();
    gTime[2][0] = seconds(t0, Clock::now());
    state.counters["rows_left"] = left;
  }
}

void BM_c_DeletePack_Libxbase64(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    if (!gBuilt[1]) theirsCreateAppend();
    // Cleared before the table is touched, so that a later user rebuilds it and does not start
    // from packed data.
    gBuilt[1] = false;
    xbXBase x;
    xbDbf d(&x);
    if (d.OpenDatabase(theirPath("SQLCOLMN.DBF").c_str()) != XB_NO_ERROR) std::abort();
    d.AutoLockOff();
    std::vector<xbNdx*> ix;
    // The indexes are opened one by one here and must stay open through the pack, so that it has
    // all five to bring up to date.
    for (const char* name : kTagNames) {
      ix.push_back(new xbNdx(&d));
      if (ix.back()->OpenIndex((theirPath(name) + ".NDX").c_str()) != XB_NO_ERROR) std::abort();
    }
    state.ResumeTiming();
    auto t0 = Clock::now();
    xbLong n = d.NoOfRecords();
    for (xbLong r = 1; r <= n; r += 10) {
      d.GetRecord(static_cast<xbULong>(r));
      d.DeleteRecord();
    }
    if (d.PackDatabase(F_SETLK) != XB_NO_ERROR) std::abort();
    xbLong left = d.NoOfRecords();
    d.CloseDatabase();
    gTime[2][1] = seconds(t0, Clock::now());
    state.counters["rows_left"] = static_cast<double>(left);
    for (auto* p : ix) delete p;
  }
}

// One iteration each, as a run takes long and the pack uses up its table. They are registered in
// the order (a), (b), (c), so a full run reuses the tables of (a).
BENCHMARK(BM_a_CreateAppend_Ours)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_a_CreateAppend_Libxbase64)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_b_Seek_Interleaved)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_c_DeletePack_Ours)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_c_DeletePack_Libxbase64)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const char* names[] = {"(a) create + append 200000", "(b) 100000 seeks", "(c) delete 1/10 + pack"};
  // Targets are only printed next to the ratio; missing one does not change the exit code. The
  // labels spell out the counts, so they have to follow kRows and kSeeks by hand.
  const double targets[] = {10, 15, 10};
  std::printf("\nlibxbase64 time / our time:\n");
  for (int w = 0; w < 3; ++w) {
    if (gTime[w][0] <= 0 || gTime[w][1] <= 0) continue;
    std::printf("  %-28s ours %8.3f s  libxbase64 %8.3f s  ratio %6.1fx (target %.0fx)\n", names[w], gTime[w][0],
                gTime[w][1], gTime[w][1] / gTime[w][0], targets[w]);
  }
  return 0;
}
