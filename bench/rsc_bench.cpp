// The resource file manager against plain C stdio doing the same file work
// in the same run.  Each benchmark times the manager and, before its loop,
// the stdio baseline; the counter "ratio" is manager time / baseline time.
// Counters "bytesRead" (from the OS, /proc/self/io rchar, -1 where that is
// not available) and "blockBytes" (memory held in tagged blocks, from the
// manager's statistics) are per iteration.
//
//   BM_OpenMillion     open + close of a file whose type has 1,000,000
//                      resources; baseline: reading its id table (32 MB) in
//                      4096-byte pieces (128 entries)
//   BM_LoadFree        100,000 random load + free pairs in that file;
//                      baseline: seek + read of the same resources' bytes
//   BM_AddAndCompact   100,000 rscAdd of 16-byte resources and the close that
//                      writes the directory and compacts; baseline: writing the
//                      same data, id table and type table with fwrite
//   BM_MessageLookup   100,000 random getMessage in a 5000-message list;
//                      baseline: seek + read of the 2048-byte piece that holds
//                      each message
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "rsc/directory/directory.h"
#include "rsc/internal.h"
#include "rsc/rsc.h"
#include "rsc/strlist/strlist.h"

using namespace rm;

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kMillion = 1000000;
constexpr uint32_t kDataBytes = 8;
constexpr uint32_t kType = 0x62656E63;  // "benc"

std::string workDir() {
  static std::string dir;
  if (dir.empty()) {
    std::random_device rd;
    dir = plat::tempDirectory() + plat::kSep + "rsc_bench_" + std::to_string(rd());
    plat::makeDirectory(dir.c_str());
  }
  return dir;
}
std::string pathOf(const char* name) { return workDir() + plat::kSep + name; }

// Bytes read from the OS by this process so far (Linux), or -1.
int64_t osBytesRead() {
  plat::OwnedStream s(plat::open("/proc/self/io", "r"));
  if (!s) return -1;
  char line[128];
  int64_t value = -1;
  while (plat::gets(line, sizeof line, s.get()))
    if (std::strncmp(line, "rchar:", 6) == 0) value = std::atoll(line + 6);
  return value;
}
// What one osBytesRead costs itself, subtracted from each measure.
int64_t probeCost() {
  static int64_t cost = -1;
  if (cost < 0) {
    int64_t a = osBytesRead(), b = osBytesRead();
    cost = a < 0 ? 0 : b - a;
  }
  return cost;
}

void le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The 1,000,000-resource file, written once per run in the format's layout:
// header, data (8 bytes each), id table (ids 0, 2, 4, ...), type table.
struct MillionFile {
  std::string path;
  uint32_t idTableOffset = 0;
};

const MillionFile& millionFile() {
  static MillionFile f;
  if (!f.path.empty()) return f;
  f.path = pathOf("million.rsc");
  f.idTableOffset = 340 + kMillion * kDataBytes;
  uint32_t typeTable = f.idTableOffset + kMillion * 32;
  plat::OwnedStream s(plat::open(f.path.c_str(), "wb"));
  std::vector<uint8_t> header(340, 0);
  std::memcpy(header.data(), "million", 7);
  header[7] = 0x1A;
  le32(&header[64], 1024);
  le32(&header[72], RSC_SIGNATURE_4);
  le32(&header[76], typeTable);
  le32(&header[80], 1);
  plat::write(s.get(), header.data(), header.size());
  std::vector<uint8_t> data(kMillion * kDataBytes);
  for (uint32_t i = 0; i < kMillion; ++i) le32(&data[i * kDataBytes], i);
  plat::write(s.get(), data.data(), data.size());
  std::vector<uint8_t> ids(static_cast<size_t>(kMillion) * 32, 0);
  for (uint32_t i = 0; i < kMillion; ++i) {
    uint8_t* e = &ids[static_cast<size_t>(i) * 32];
    le32(e + 4, 2 * i);
    le32(e + 8, 340 + i * kDataBytes);
    le32(e + 12, kDataBytes);
  }
  plat::write(s.get(), ids.data(), ids.size());
  uint8_t type[24] = {0};
  le32(type + 4, kType);
  le32(type + 8, kMillion);
  le32(type + 12, f.idTableOffset);
  plat::write(s.get(), type, sizeof type);
  return f;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// ---- open ------------------------------------------------------------------

double stdioReadIdTable(const MillionFile& f) {
  auto t0 = Clock::now();
  std::FILE* fp = std::fopen(f.path.c_str(), "rb");
  std::fseek(fp, f.idTableOffset, SEEK_SET);
  static uint8_t buffer[4096];
  size_t total = 0;
  for (uint32_t i = 0; i < kMillion / 128 + 1; ++i) total += std::fread(buffer, 1, sizeof buffer, fp);
  std::fclose(fp);
  benchmark::DoNotOptimize(total);
  return seconds(Clock::now() - t0);
}

void BM_OpenMillion(benchmark::State& state) {
  const MillionFile& f = millionFile();
  double baseline = 0;
  for (int i = 0; i < 3; ++i) baseline += stdioReadIdTable(f) / 3;
  double managerTime = 0;
  int64_t bytes = 0, held = 0, entryBytes = 0, runs = 0;
  for (auto _ : state) {
    int64_t r0 = osBytesRead();
    auto t0 = Clock::now();
    rfHandle h = 0;
    if (openFile(&h, f.path.c_str(), 0) != 0) {
      state.SkipWithError("open failed");
      break;
    }
    auto t1 = Clock::now();
    held = getStatistics()->blockBytes;
    entryBytes = getStatistics()->entryBytes;
    int64_t r1 = osBytesRead();
    closeFile(h);
    managerTime += seconds(t1 - t0);
    bytes += r1 - r0 - probeCost();
    ++runs;
    shutdownManager();
  }
  state.counters["ratio"] = managerTime / runs / baseline;
  state.counters["bytesRead"] = static_cast<double>(bytes / (runs ? runs : 1));
  state.counters["idTableBytes"] = static_cast<double>(kMillion) * 32;
  state.counters["blockBytes"] = static_cast<double>(held);
  state.counters["entryBytes"] = static_cast<double>(entryBytes);
}
BENCHMARK(BM_OpenMillion)->Unit(benchmark::kMillisecond)->Iterations(5);

// ---- random load + free ------------------------------------------------------

constexpr int kPairs = 100000;

std::vector<int32_t> randomIds(uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<int32_t> ids(kPairs);
  for (int32_t& id : ids) id = static_cast<int32_t>(rng() % kMillion);
  return ids;
}

void BM_LoadFree(benchmark::State& state) {
  const MillionFile& f = millionFile();
  std::vector<int32_t> ids = randomIds(42);
  // Baseline: the same resources' bytes, seek and read.
  double baseline = 0;
  {
    auto t0 = Clock::now();
    std::FILE* fp = std::fopen(f.path.c_str(), "rb");
    uint8_t buffer[kDataBytes];
    uint32_t sum = 0;
    for (int32_t id : ids) {
      std::fseek(fp, 340 + static_cast<long>(id) * kDataBytes, SEEK_SET);
      sum += static_cast<uint32_t>(std::fread(buffer, 1, kDataBytes, fp)) + buffer[0];
    }
    std::fclose(fp);
    benchmark::DoNotOptimize(sum);
    baseline = seconds(Clock::now() - t0);
  }
  rfHandle h = 0;
  if (openFile(&h, f.path.c_str(), 0) != 0) {
    state.SkipWithError("open failed");
    return;
  }
  double managerTime = 0;
  int64_t bytes = 0, runs = 0, held = 0, segments = 0;
  for (auto _ : state) {
    int64_t r0 = osBytesRead();
    auto t0 = Clock::now();
    uint32_t sum = 0;
    for (int32_t i : ids) {
      void* data = load(h, kType, 2 * i);
      if (data == nullptr) {
        state.SkipWithError("load failed");
        break;
      }
      sum += *static_cast<uint8_t*>(data);
      rm::free(data);
    }
    managerTime += seconds(Clock::now() - t0);
    bytes += osBytesRead() - r0 - probeCost();
    held = getStatistics()->blockBytes;
    segments = getStatistics()->loadedSegments;
    benchmark::DoNotOptimize(sum);
    ++runs;
  }
  closeFile(h);
  shutdownManager();
  state.counters["ratio"] = managerTime / runs / baseline;
  state.counters["bytesRead"] = static_cast<double>(bytes / (runs ? runs : 1));
  state.counters["blockBytes"] = static_cast<double>(held);
  state.counters["loadedSegments"] = static_cast<double>(segments);
}
BENCHMARK(BM_LoadFree)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- add + close with compaction ---------------------------------------------

constexpr int kAdds = 100000;
constexpr uint32_t kAddBytes = 16;

double stdioWriteSame(const std::string& path) {
  auto t0 = Clock::now();
  std::FILE* fp = std::fopen(path.c_str(), "wb");
  uint8_t header[340] = {0};
  std::fwrite(header, 1, sizeof header, fp);
  uint8_t data[kAddBytes] = {0};
  for (int i = 0; i < kAdds + 1; ++i) {
    le32(data, static_cast<uint32_t>(i));
    std::fwrite(data, 1, sizeof data, fp);
  }
  uint8_t entry[32] = {0};
  for (int i = 0; i < kAdds + 1; ++i) {
    le32(entry + 4, static_cast<uint32_t>(i));
    std::fwrite(entry, 1, sizeof entry, fp);
  }
  uint8_t type[24] = {0};
  std::fwrite(type, 1, sizeof type, fp);
  std::fclose(fp);
  return seconds(Clock::now() - t0);
}

void BM_AddAndCompact(benchmark::State& state) {
  std::string path = pathOf("adds.rsc");
  double baseline = 0;
  for (int i = 0; i < 3; ++i) baseline += stdioWriteSame(pathOf("stdio.bin")) / 3;
  double managerTime = 0;
  int64_t runs = 0, held = 0, length = 0;
  for (auto _ : state) {
    // A file that already has a directory, so the close has dead space to
    // squeeze out: the old id table and type table.
    plat::remove(path.c_str());
    createFile(path.c_str(), nullptr, 0, 0);
    rfHandle h = 0;
    openFile(&h, path.c_str(), RM_OPEN_WRITE);
    uint8_t data[kAddBytes] = {0};
    rscAdd(h, kType, 0, data, sizeof data, nullptr);
    closeFile(h);
    openFile(&h, path.c_str(), RM_OPEN_WRITE);
    auto t0 = Clock::now();
    for (int i = 1; i <= kAdds; ++i) {
      le32(data, static_cast<uint32_t>(i));
      if (rscAdd(h, kType, i, data, sizeof data, nullptr) != 0) {
        state.SkipWithError("add failed");
        break;
      }
    }
    held = getStatistics()->blockBytes;
    closeFile(h);
    managerTime += seconds(Clock::now() - t0);
    ++runs;
    length = plat::length(plat::OwnedStream(plat::open(path.c_str(), "rb")).get());
    shutdownManager();
  }
  state.counters["ratio"] = managerTime / runs / baseline;
  state.counters["blockBytes"] = static_cast<double>(held);
  state.counters["fileBytes"] = static_cast<double>(length);
}
BENCHMARK(BM_AddAndCompact)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- message lookups -----------------------------------------------------------

constexpr int kMessages = 5000;
constexpr int kLookups = 100000;

struct MessageFile {
  std::string path;
  std::vector<uint32_t> pieceOf;  // message index -> piece start (file offset)
};

std::string messageText(int i) {
  return "Message number " + std::to_string(i) + std::string(static_cast<size_t>(i % 40), '.');
}

const MessageFile& messageFile() {
  static MessageFile m;
  if (!m.path.empty()) return m;
  m.path = pathOf("messages.rsc");
  createFile(m.path.c_str(), nullptr, 0, 0);
  rfHandle h = 0;
  openFile(&h, m.path.c_str(), RM_OPEN_WRITE);
  void* image = nullptr;
  uint32_t size = 0;
  std::vector<uint32_t> recordAt;
  for (int i = 0; i < kMessages; ++i) {
    recordAt.push_back(size == 0 ? 8 : size);
    int32_t number = 1000 + i;
    std::string text = messageText(i);
    strListImageAppend(&image, &size, text.c_str(), &number, 1);
  }
  rscAdd(h, TYPE_MESSAGES, 1, image, size, nullptr);
  blockFree(image, 1);
  closeFile(h);
  openFile(&h, m.path.c_str(), 0);
  DirLocation where{};
  dirEntryLocation(h, TYPE_MESSAGES, 1, &where, getCurrentOwner());
  closeFile(h);
  shutdownManager();
  // The pieces the lookup reads: up to 2048 bytes of whole records.
  recordAt.push_back(size);
  uint32_t start = 0;
  for (int i = 0; i < kMessages; ++i) {
    if (recordAt[i + 1] - recordAt[start] > 2048) start = static_cast<uint32_t>(i);
    m.pieceOf.push_back(where.fileOffset + recordAt[start]);
  }
  return m;
}

void BM_MessageLookup(benchmark::State& state) {
  const MessageFile& m = messageFile();
  std::mt19937 rng(7);
  std::vector<int> which(kLookups);
  for (int& w : which) w = static_cast<int>(rng() % kMessages);
  double baseline = 0;
  {
    auto t0 = Clock::now();
    std::FILE* fp = std::fopen(m.path.c_str(), "rb");
    static uint8_t piece[2048];
    size_t sum = 0;
    for (int w : which) {
      std::fseek(fp, m.pieceOf[w], SEEK_SET);
      sum += std::fread(piece, 1, sizeof piece, fp) + piece[0];
    }
    std::fclose(fp);
    benchmark::DoNotOptimize(sum);
    baseline = seconds(Clock::now() - t0);
  }
  rfHandle h = 0;
  openFile(&h, m.path.c_str(), 0);
  char text[256];
  getMessage(text, h, 1, 1000);  // builds the chunk table
  double managerTime = 0;
  int64_t runs = 0, bytes = 0, held = 0;
  for (auto _ : state) {
    int64_t r0 = osBytesRead();
    auto t0 = Clock::now();
    for (int w : which) {
      if (getMessage(text, h, 1, static_cast<uint32_t>(1000 + w)) != 0) {
        state.SkipWithError("lookup failed");
        break;
      }
    }
    managerTime += seconds(Clock::now() - t0);
    bytes += osBytesRead() - r0 - probeCost();
    held = getStatistics()->blockBytes;
    ++runs;
  }
  closeFile(h);
  shutdownManager();
  state.counters["ratio"] = managerTime / runs / baseline;
  state.counters["bytesRead"] = static_cast<double>(bytes / (runs ? runs : 1));
  state.counters["blockBytes"] = static_cast<double>(held);
}
BENCHMARK(BM_MessageLookup)->Unit(benchmark::kMillisecond)->Iterations(3);

// Removes the files the benchmarks made.
void removeWorkFiles() {
  for (const char* name : {"million.rsc", "adds.rsc", "stdio.bin", "messages.rsc"}) plat::remove(pathOf(name).c_str());
  plat::removeDirectory(workDir().c_str());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  removeWorkFiles();
  return 0;
}
