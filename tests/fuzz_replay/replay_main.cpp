// Runs a fuzz target's entry point once on every file of a corpus folder, in
// name order, without libFuzzer.  Each input is handed over in a heap buffer
// of exactly its size, as libFuzzer does, so the sanitizers catch a read past
// its end.  A target reports a failed check by aborting, which fails the run.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

constexpr int kUsage = 2;
constexpr int kNoInputs = 3;
constexpr int kUnreadable = 4;

std::vector<fs::path> corpusFiles(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(folder, ec))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

bool readInput(const fs::path& file, std::vector<char>* bytes) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

void runOnce(const std::vector<char>& bytes) {
  std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.empty() ? 1 : bytes.size()]);
  std::memcpy(exact.get(), bytes.data(), bytes.size());
  LLVMFuzzerTestOneInput(exact.get(), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
    return kUsage;
  }
  const std::vector<fs::path> files = corpusFiles(argv[1]);
  if (files.empty()) {  // a replay of nothing would pass without testing anything
    std::fprintf(stderr, "%s: no corpus files in %s\n", argv[0], argv[1]);
    return kNoInputs;
  }
  std::vector<char> bytes;
  for (const fs::path& f : files) {
    if (!readInput(f, &bytes)) {
      std::fprintf(stderr, "cannot read %s\n", f.string().c_str());
      return kUnreadable;
    }
    // Named before it runs, so a crash points at its input.
    std::printf("%s (%zu bytes)\n", f.filename().string().c_str(), bytes.size());
    std::fflush(stdout);
    runOnce(bytes);
  }
  std::printf("%zu inputs replayed\n", files.size());
  return 0;
}
