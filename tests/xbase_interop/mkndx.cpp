// Builds an NDX index on an existing DBF with libxbase64, as a fixture made by
// another engine:  xbinterop_mkndx DATA.DBF INDEX.NDX EXPRESSION
// Run it with the GetLong fix preloaded.
#include <xbase64/xbase64.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: xbinterop_mkndx DATA.DBF INDEX.NDX EXPRESSION\n");
    return 1;
  }
  xbXBase x;
  xbDbf d(&x);
  int rc = d.OpenDatabase(argv[1]);
  if (rc) {
    std::fprintf(stderr, "open %s: %d\n", argv[1], rc);
    return 2;
  }
  d.AutoLockOff();
  xbNdx ix(&d);
  rc = ix.CreateIndex(argv[2], argv[3], 0, 1);
  if (rc == 0) rc = ix.ReIndex();
  if (rc) {
    std::fprintf(stderr, "index %s: %d\n", argv[2], rc);
    return 3;
  }
  ix.CloseIndex();
  d.CloseDatabase();
  return 0;
}
