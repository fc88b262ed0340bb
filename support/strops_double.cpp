// Double-byte-aware forms of the string operation set.  Where a character
// ends comes from the byte-position ranges of the run-time configuration.
#include "support/support_internal.h"

#include <cctype>
#include <cstring>

using support_detail::byteCode;

namespace {

using uchar = unsigned char;

// Walks strings character by character, taking the length of a character from the byte-position
// ranges in runtimeConfig, so that a search does not match half of a double-byte character. The
// walks test for the terminator and then advance by charLength, which is at least 1 for a non-null
// pointer. The class tests work on a character code instead and look it up in the configured
// classes. Tokenising keeps its place in dbSaved between calls. The functions are reached through
// the table at the end.
inline const uchar* U(const char* p) { return reinterpret_cast<const uchar*>(p); }

// Number of leading bytes that lie in the ranges of their positions.  A NUL
// never belongs to a character, so no walk steps past a terminator even when
// a configuration lists 0 in a range.
int32_t rawCharBytes(const char* p) {
  const int32_t n = runtimeConfig.bytePositionCount;
  int32_t count = 0;
  while (count < n) {
    const uchar b = U(p)[count];
    if (b == 0 || !isByteAtPosition(b, count)) break;
    ++count;
  }
  return count;
}

}  // namespace

int32_t charLength(const char* p) {
  if (!p) return 0;
  const int32_t count = rawCharBytes(p);
  // The terminator also counts as one byte, so a loop must test for NUL before it adds this
  // length.
  return count == 0 ? 1 : count;
}

int32_t isValidChar(const char* p) {
  if (!p) return 0;
  const int32_t count = rawCharBytes(p);
  // Valid means plain single-byte or filling all configured positions. With two positions, a lead
  // byte followed by a byte outside the second ranges gives count 1 and is refused.
  return (count == 0 || count == runtimeConfig.bytePositionCount) ? 1 : 0;
}

int32_t charInClass(int32_t classIndex, int32_t code) {
  if (classIndex < 0 || classIndex >= CLASS_COUNT) return 0;
  code = byteCode(code);
  if (code == 0) return 0;
  const CharClass& cls = runtimeConfig.classes[classIndex];
  if (cls.members && code > 0 && code <= 0xFFFF) {
    // A code is a member only as a whole character of the member string:
    // a byte code never matches the second byte of a double-byte member
    // (full-width letters would otherwise make ASCII letters members),
    // and a double-byte code never matches one of its bytes alone.
    const bool single = code <= 255;
    // Code 0x8341 gives lead 0x83 and trail 0x41; for a code up to 255 the trail is not looked at.
    const uchar lead = static_cast<uchar>(single ? code : code >> 8);
    const uchar trail = static_cast<uchar>(code);
    for (const char* m = cls.members; *m; m += charLength(m)) {
      const int32_t len = charLength(m);
      if (single ? (len == 1 && U(m)[0] == lead) : (len >= 2 && U(m)[0] == lead && U(m)[1] == trail)) return 1;
    }
  }
  const uint32_t v = static_cast<uint32_t>(code);
  // The exclude ranges cut holes in the include ranges only; a match in the member string has
  // already returned 1 and is not undone here.
  return valueInRanges(cls.includeRanges.count, cls.includeRanges.ranges, v) &&
                 !valueInRanges(cls.excludeRanges.count, cls.excludeRanges.ranges, v)
             ? 1
             : 0;
}

namespace {

void splitCode(int code, uchar& lead, uchar& trail) {
  code = byteCode(code);
  if (code < 0 || code > 255) {
    lead = static_cast<uchar>((static_cast<uint32_t>(code) >> 8) & 0xFF);
    trail = static_cast<uchar>(code & 0xFF);
  } else {
    // Trail 0 marks a single-byte code; charMatches insists on it before accepting a one-byte
    // character.
    lead = static_cast<uchar>(code);
    trail = 0;
  }
}

bool charMatches(const char* p, int32_t len, uchar lead, uchar trail) {
  if (len == 1) return trail == 0 && U(p)[0] == lead;
  return U(p)[0] == lead && U(p)[1] == trail;
}

char* dbStrchr(const char* s, int code) {
  if (!s) return nullptr;
  uchar lead, trail;
  splitCode(code, lead, trail);
  const char* p = s;
  for (; *p; p += charLength(p))
    if (charMatches(p, charLength(p), lead, trail)) return const_cast<char*>(p);
  // The loop ends before it tests the terminator, so a search for code 0 is answered here with the
  // end of the string, as strchr does.
  return byteCode(code) == 0 ? const_cast<char*>(p) : nullptr;
}

char* dbStrrchr(const char* s, int code) {
  if (!s) return nullptr;
  uchar lead, trail;
  splitCode(code, lead, trail);
  const char* found = nullptr;
  const char* p = s;
  for (; *p; p += charLength(p))
    if (charMatches(p, charLength(p), lead, trail)) found = p;
  if (!found && byteCode(code) == 0) found = p;
  return const_cast<char*>(found);
}

// Whether the character at p (len bytes) is one of the set's characters.
bool inSet(const char* p, int32_t len, const char* set) {
  for (const char* q = set; *q; q += charLength(q)) {
    const int32_t ql = charLength(q);
    if (len == 1 && ql == 1 && p[0] == q[0]) return true;
    if (len > 1 && ql > 1 && p[0] == q[0] && p[1] == q[1]) return true;
  }
  return false;
}

size_t dbStrcspn(const char* s, const char* set) {
  if (!s) return 0;
  if (!set) set = "";
  const char* p = s;
  for (; *p; p += charLength(p))
    if (inSet(p, charLength(p), set)) break;
  return static_cast<size_t>(p - s);
}

char* dbStrpbrk(const char* s, const char* set) {
  if (!s || !set) return nullptr;
  // The span ends at a character of the set or at the terminator, and the byte found there tells
  // the two apart.
  const char* p = s + dbStrcspn(s, set);
  return *p ? const_cast<char*>(p) : nullptr;
}

size_t dbStrspn(const char* s, const char* set) {
  if (!s) return 0;
  if (!set) set = "";
  const char* p = s;
  for (; *p; p += charLength(p))
    if (!inSet(p, charLength(p), set)) break;
  return static_cast<size_t>(p - s);
}

char* dbStrupr(char* s) {
  if (!s) return nullptr;
  for (char* p = s; *p;) {
    const int32_t len = charLength(p);
    // Longer characters are stepped over untouched, because a trail byte can have the value of an
    // ASCII letter.
    if (len == 1) *p = static_cast<char>(std::toupper(U(p)[0]));
    p += len;
  }
  return s;
}

char* dbStrlwr(char* s) {
  if (!s) return nullptr;
  for (char* p = s; *p;) {
    const int32_t len = charLength(p);
    if (len == 1) *p = static_cast<char>(std::tolower(U(p)[0]));
    p += len;
  }
  return s;
}

int dbStricmp(const char* a, const char* b) {
  char ca[256], cb[256];
  // Upper-casing is done on copies, so the arguments stay unchanged; bytes after the first 255 do
  // not affect the result. strncpy writes no terminator when it fills its limit, hence the
  // explicit one below.
  std::strncpy(ca, a ? a : "", 255);
  std::strncpy(cb, b ? b : "", 255);
  ca[255] = cb[255] = '\0';
  dbStrupr(ca);
  dbStrupr(cb);
  return std::strcmp(ca, cb);
}

char dbEmpty[1] = {0};
// Pointing at dbEmpty means no text is left, so a further call with null text returns null.
char* dbSaved = dbEmpty;

// A null s continues from dbSaved, which points into the caller's buffer, so that buffer must stay
// alive until the scan ends. For "a,b" split at ",", the first call puts a NUL over the comma,
// returns "a" and saves the address of "b"; the second returns "b" and resets dbSaved.
char* dbStrtok(char* s, const char* delimiters) {
  const char* delims = delimiters ? delimiters : "";
  char* p = s ? s : dbSaved;
  if (!p) p = dbEmpty;
  p += dbStrspn(p, delims);
  if (*p == '\0') {
    dbSaved = dbEmpty;
    return nullptr;
  }
  char* d = dbStrpbrk(p, delims);
  if (d) {
    // The length must be taken before the NUL is written. Afterwards charLength would give 1, and
    // the trail byte of a double-byte delimiter would start the next token.
    const int32_t len = charLength(d);
    *d = '\0';
    dbSaved = d + len;
  } else {
    dbSaved = dbEmpty;
  }
  return p;
}

int dbIsalpha(int c) {
  return charInClass(CLASS_LOWER, c) || charInClass(CLASS_UPPER, c) || charInClass(CLASS_OTHER_ALPHA, c);
}
int dbIsdigit(int c) { return charInClass(CLASS_DIGIT, c); }
int dbIsalnum(int c) { return dbIsalpha(c) || dbIsdigit(c); }
int dbIscntrl(int c) { return charInClass(CLASS_CONTROL, c); }
int dbIspunct(int c) { return charInClass(CLASS_PUNCT, c); }
int dbIsgraph(int c) { return dbIsalnum(c) || dbIspunct(c); }
int dbIslower(int c) { return charInClass(CLASS_LOWER, c); }
int dbIsprint(int c) { return dbIsgraph(c) || charInClass(CLASS_BLANK, c); }
int dbIsspace(int c) {
  return charInClass(CLASS_BLANK, c) || charInClass(CLASS_SPACE, c) || charInClass(CLASS_OTHER_SPACE, c);
}
int dbIsupper(int c) { return charInClass(CLASS_UPPER, c); }
int dbIsxdigit(int c) { return charInClass(CLASS_XDIGIT, c); }

}  // namespace

// Entries are matched to the table's members by position, so their order must follow the
// declaration of StringFunctionTable; two swapped class tests would still compile.
const StringFunctionTable support_detail::doubleByteForms = {
    dbStrchr,  dbStricmp, dbStrcspn, dbStrlwr,  dbStrpbrk, dbStrrchr, dbStrspn,  dbStrtok,  dbStrupr,  dbIsalnum,
    dbIsalpha, dbIscntrl, dbIsdigit, dbIsgraph, dbIslower, dbIsprint, dbIspunct, dbIsspace, dbIsupper, dbIsxdigit};
