// Whether a stream is a terminal, for the programs' lines that are rewritten
// in place (they make sense on a screen only).
#include "platform/platform.h"
#include "platform/platform_internal.h"

#ifdef _WIN32
#include <windows.h>

#include <io.h>
#else
#include <unistd.h>
#endif

namespace plat {

bool isTerminal(Stream* s) {
  if (!s || !s->f) return false;
#ifdef _WIN32
  // A console, not merely a character device (NUL is one too).
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(s->f)));
  DWORD mode = 0;
  return h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
#else
  return isatty(fileno(s->f)) == 1;
#endif
}

}  // namespace plat
