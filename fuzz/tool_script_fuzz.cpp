// A script file's bytes through the line reader, the word splitting and the
// command lookup, in pieces of every size.
#include <cstdint>
#include <cstring>
#include <vector>

#include "tool/script_reader.h"
#include "tool/tool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 64;
  const size_t lineSize = 2 + (size > 1 ? data[1] : 0) * 8;  // small buffers too
  size_t at = 0;
  tabcat::ScriptReader reader([&](char* buf, size_t n) -> long {
    size_t k = n < piece ? n : piece;
    if (k > size - at) k = size - at;
    std::memcpy(buf, data + at, k);
    at += k;
    return static_cast<long>(k);
  });
  std::vector<char> line(lineSize);
  std::vector<char*> words(lineSize / 2 + 1);
  while (reader.next(line.data(), line.size()) != tabcat::LineStatus::End) {
    const int n = tabcat::splitScriptLine(line.data(), words.data(), static_cast<int>(words.size()));
    if (n > static_cast<int>(words.size())) __builtin_trap();
    for (int i = 0; i < n; ++i) (void)tabcat::lookupCommand(words[static_cast<size_t>(i)]);
  }
  return 0;
}
