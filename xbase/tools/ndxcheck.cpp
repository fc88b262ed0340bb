// ndxcheck DATA.DBF INDEX.NDX...: walks each NDX file against its data file
// (structure, order, every live record present exactly once).  Exit status
// 0 when every index is sound, 1 when one is not, 2 for usage errors.
#include <cstdio>

#include "xbase/xbase.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: ndxcheck DATA.DBF INDEX.NDX [INDEX.NDX ...]\n");
    return 2;
  }
  int status = 0;
  for (int i = 2; i < argc; ++i) {
    xb::CheckResult r = xb::checkIndexFile(argv[1], argv[i]);
    std::printf("%s: %s (keys %llu, pages %u, depth %d)\n", argv[i], r.ok ? "ok" : r.message.c_str(),
                static_cast<unsigned long long>(r.keys), r.pages, r.depth);
    if (!r.ok) status = 1;
  }
  return status;
}
