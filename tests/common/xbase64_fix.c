/* The amd64 build of Debian's libxbase64 reads 32-bit values into an 8-byte
   long and leaves the upper half undefined.  These definitions take the
   place of its two readers: linked into the benchmark (whose symbols are
   exported to the library) and preloaded into the library's tools and the
   interop tests' helpers. */
#include <stdint.h>
static uint32_t le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
long _ZN7xbXBase7GetLongEPKc(void* self, const char* p) {
  (void)self;
  return (int32_t)le32((const unsigned char*)p);
}
unsigned long _ZN7xbXBase8GetULongEPKc(void* self, const char* p) {
  (void)self;
  return le32((const unsigned char*)p);
}
