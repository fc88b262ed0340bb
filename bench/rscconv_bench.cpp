// Converting 10 MB of mixed records between a file's representation and the
// native one, reported as a ratio to memcpy of the same bytes in the same run.
//
// Record (native offsets): int8, int16, int32, double, 4 x int16, int32 n,
// n (= 2) x int32, padded to 8: 40 bytes.  A leading int32 holds the record
// count.  "sparc" has the native layout in big-endian order and converts in
// place; "vax" is packed with VAX doubles and needs a second buffer.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "rsc/conv/conv.h"

using namespace rm;

namespace {

constexpr uint32_t kRecords = 262144;
constexpr uint32_t kRecordBytes = 40;
constexpr uint32_t kNativeBytes = 8 + kRecords * kRecordBytes;  // 10 MB and the count

const uint32_t kDefinition[] = {
    13, ITEM_INT32,      4, 0, 0,           ITEM_GROUP, 0, 0, 9, ITEM_STRUCT_BEGIN, 8, 0, ITEM_DOUBLE, ITEM_INT8,  1, 0,
    0,  ITEM_INT16,      2, 0, 0,           ITEM_INT32, 4, 0, 0, ITEM_DOUBLE,       8, 0, 0,           ITEM_GROUP, 0, 4,
    1,  ITEM_INT16,      2, 0, 0,           ITEM_INT32, 4, 0, 0, ITEM_GROUP,        0, 0, 1,           ITEM_INT32, 4, 0,
    0,  ITEM_STRUCT_END, 8, 0, ITEM_DOUBLE,
};

struct Fixture {
  ConversionProgram* program = nullptr;
  std::vector<uint8_t> native;  // the native records
  std::vector<uint8_t> file;    // their file form
};

void put(uint8_t* p, const void* v, size_t n) { std::memcpy(p, v, n); }

std::vector<uint8_t> nativeRecords() {
  std::vector<uint8_t> n(kNativeBytes, 0);
  uint32_t count = kRecords;
  put(n.data(), &count, 4);
  for (uint32_t r = 0; r < kRecords; ++r) {
    uint8_t* p = n.data() + 8 + size_t(r) * kRecordBytes;
    p[0] = uint8_t(r);
    int16_t a = int16_t(r * 3);
    int32_t b = int32_t(r * 7919);
    double c = std::ldexp(1.0 + r / 1048576.0, int(r % 60) - 30);
    int16_t d[4] = {1, 2, 3, int16_t(r)};
    int32_t two = 2, e[2] = {int32_t(r), -int32_t(r)};
    put(p + 2, &a, 2);
    put(p + 4, &b, 4);
    put(p + 8, &c, 8);
    put(p + 16, d, 8);
    put(p + 24, &two, 4);
    put(p + 28, e, 8);
  }
  return n;
}

Fixture& fixture(int32_t platform) {
  static std::map<int32_t, Fixture> all;
  Fixture& f = all[platform];
  if (f.program) return f;
  void* adapted = nullptr;
  if (defAdaptToPlatform(&adapted, kDefinition, sizeof kDefinition, platformDescriptor(platform)) ||
      defCompile(&f.program, adapted, sizeof kDefinition)) {
    std::fprintf(stderr, "cannot build the program\n");
    std::abort();
  }
  blockFree(adapted, 1);
  f.native = nativeRecords();
  uint32_t length = 0;
  ConversionProgram* p = f.program;
  convFileLength(&length, &p, f.native.data(), kNativeBytes, 0);
  f.file.assign(length, 0);
  if (convToFile(&length, f.file.data(), length, &p, f.native.data(), kNativeBytes, 0) != 0) {
    std::fprintf(stderr, "cannot convert the records\n");
    std::abort();
  }
  return f;
}

void BM_Memcpy(benchmark::State& state) {
  std::vector<uint8_t> a = nativeRecords(), b(kNativeBytes);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), kNativeBytes);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kNativeBytes);
}

ConversionContext context(int32_t direction, uint8_t* native, uint32_t nativeSize, uint8_t* file, uint32_t fileSize) {
  ConversionContext c{};
  c.direction = direction;
  c.nativeBase = native;
  c.nativeSize = nativeSize;
  c.fileBase = file;
  c.fileSize = fileSize;
  c.writing = 1;
  return c;
}

// Same layout: the file bytes are turned into native ones in their own buffer
// and back again; no second buffer exists.
void BM_SparcInPlace(benchmark::State& state) {
  Fixture& f = fixture(4);
  if (!f.program->sameLayout) state.SkipWithError("sparc should share the native layout");
  std::vector<uint8_t> buf = f.file;
  uint32_t n = uint32_t(buf.size());
  int32_t direction = int32_t(state.range(0));
  if (direction == 1) buf = f.native;
  for (auto _ : state) {
    ConversionContext c = context(direction, buf.data(), n, buf.data(), n);
    if (convRun(&c, f.program) != 0) state.SkipWithError("conversion failed");
    state.PauseTiming();
    if (direction == 0) std::memcpy(buf.data(), f.file.data(), n);
    else std::memcpy(buf.data(), f.native.data(), n);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * n);
}

// Packed VAX records: file to native (0) or native to file (1), two buffers.
void BM_VaxTwoBuffers(benchmark::State& state) {
  Fixture& f = fixture(5);
  std::vector<uint8_t> out(std::max(f.native.size(), f.file.size()));
  int32_t direction = int32_t(state.range(0));
  for (auto _ : state) {
    ConversionContext c = direction == 0
                              ? context(0, out.data(), kNativeBytes, f.file.data(), uint32_t(f.file.size()))
                              : context(1, f.native.data(), kNativeBytes, out.data(), uint32_t(f.file.size()));
    if (convRun(&c, f.program) != 0) state.SkipWithError("conversion failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kNativeBytes);
}

// The whole load step of a same-layout resource: a tagged block converted in
// place (the block is refilled outside the timing).
void BM_SparcOnLoad(benchmark::State& state) {
  Fixture& f = fixture(4);
  uint32_t n = uint32_t(f.file.size());
  void* block = blockAlloc(n, 0);
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(block, f.file.data(), n);
    uint32_t length = n;
    state.ResumeTiming();
    if (convOnLoad(&block, &length, f.program) != 0) state.SkipWithError("load conversion failed");
  }
  blockFree(block, 1);
  state.SetBytesProcessed(int64_t(state.iterations()) * n);
}

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SparcInPlace)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VaxTwoBuffers)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SparcOnLoad)->Unit(benchmark::kMillisecond);

// Prints each run's time as a multiple of the memcpy run's.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration) continue;
      double t = r.GetAdjustedRealTime();
      if (r.benchmark_name() == "BM_Memcpy") memcpyTime_ = t;
      else times_.emplace_back(r.benchmark_name(), t);
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    if (memcpyTime_ <= 0) return;
    std::printf("\nratio to memcpy of %u bytes:\n", kNativeBytes);
    for (const auto& [name, t] : times_) std::printf("  %-26s %8.2f x\n", name.c_str(), t / memcpyTime_);
  }

 private:
  double memcpyTime_ = 0;
  std::vector<std::pair<std::string, double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
