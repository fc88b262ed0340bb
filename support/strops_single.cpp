// Single-byte forms of the string operation set: the C library's behaviour,
// with null strings answered instead of crashing, and the table in use.
#include "support/support_internal.h"

#include <cctype>
#include <cstring>

#include "platform/platform.h"

using support_detail::byteCode;

namespace {

char* sbStrchr(const char* s, int code) {
  if (!s) return nullptr;
  return const_cast<char*>(std::strchr(s, byteCode(code)));
}

int sbStricmp(const char* a, const char* b) { return plat::stricmp(a ? a : "", b ? b : ""); }

size_t sbStrcspn(const char* s, const char* set) {
  if (!s) return 0;
  return std::strcspn(s, set ? set : "");
}

char* sbStrlwr(char* s) { return s ? plat::strlwr(s) : nullptr; }

char* sbStrpbrk(const char* s, const char* set) {
  if (!s || !set) return nullptr;
  return const_cast<char*>(std::strpbrk(s, set));
}

char* sbStrrchr(const char* s, int code) {
  if (!s) return nullptr;
  return const_cast<char*>(std::strrchr(s, byteCode(code)));
}

size_t sbStrspn(const char* s, const char* set) {
  if (!s) return 0;
  return std::strspn(s, set ? set : "");
}

// Own saved position, as the C library's strtok keeps one; it starts at an
// empty string so a first call without text simply finds nothing.
char sbEmpty[1] = {0};
char* sbSaved = sbEmpty;

char* sbStrtok(char* s, const char* delimiters) {
  const char* delims = delimiters ? delimiters : "";
  char* p = s ? s : sbSaved;
  if (!p) p = sbEmpty;
  p += std::strspn(p, delims);
  if (*p == '\0') {
    sbSaved = sbEmpty;
    return nullptr;
  }
  char* end = p + std::strcspn(p, delims);
  if (*end != '\0') {
    *end = '\0';
    sbSaved = end + 1;
  } else {
    sbSaved = sbEmpty;
  }
  return p;
}

char* sbStrupr(char* s) { return s ? plat::strupr(s) : nullptr; }

// The C library's class tests are defined for byte values only.
bool isByte(int code) { return code >= 0 && code <= 255; }

#define SB_CLASS(name, test)                   \
  int name(int code) {                         \
    code = byteCode(code);                     \
    return isByte(code) && test(code) ? 1 : 0; \
  }

SB_CLASS(sbIsalnum, std::isalnum)
SB_CLASS(sbIsalpha, std::isalpha)
SB_CLASS(sbIscntrl, std::iscntrl)
SB_CLASS(sbIsdigit, std::isdigit)
SB_CLASS(sbIsgraph, std::isgraph)
SB_CLASS(sbIslower, std::islower)
SB_CLASS(sbIsprint, std::isprint)
SB_CLASS(sbIspunct, std::ispunct)
SB_CLASS(sbIsspace, std::isspace)
SB_CLASS(sbIsupper, std::isupper)
SB_CLASS(sbIsxdigit, std::isxdigit)

#undef SB_CLASS

}  // namespace

#define SB_TABLE                                                                                                      \
  {                                                                                                                   \
    sbStrchr, sbStricmp, sbStrcspn, sbStrlwr, sbStrpbrk, sbStrrchr, sbStrspn, sbStrtok, sbStrupr, sbIsalnum,          \
        sbIsalpha, sbIscntrl, sbIsdigit, sbIsgraph, sbIslower, sbIsprint, sbIspunct, sbIsspace, sbIsupper, sbIsxdigit \
  }

// Both are constant-initialised, so the table is usable before any static
// constructor runs.
const StringFunctionTable support_detail::singleByteForms = SB_TABLE;
StringFunctionTable stringFunctions = SB_TABLE;
