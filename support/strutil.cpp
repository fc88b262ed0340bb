// Plain byte-string utilities: trimming, comparing, splitting, number
// editing and radix-40 packing.  They work on single bytes.
#include "support/support.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// Byte value of a char that may arrive negative; -1 for no byte at all.
int byteOf(int32_t c) {
  // Where char is signed, byte 233 arrives as -23, and the mask restores 233. Callers must rule
  // out -1 before they use the result as a byte.
  if (c >= -128 && c < 0) return c & 0xFF;
  return (c >= 0 && c <= 255) ? c : -1;
}

// The cast is needed because isspace is undefined for negative values other than EOF.
bool isSpaceByte(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

void trimBlanks(char* text) {
  if (!text) return;
  size_t lead = 0;
  while (text[lead] == ' ') ++lead;
  size_t len = std::strlen(text + lead);
  // The regions overlap, so this must be memmove; len + 1 takes the terminator along.
  if (lead) std::memmove(text, text + lead, len + 1);
  while (len > 1 && text[len - 1] == ' ') --len;  // the first character always stays
  text[len] = '\0';
}

int32_t trimTrailingSpaces(char* text) {
  if (!text) return 0;
  size_t len = std::strlen(text);
  while (len > 0 && text[len - 1] == ' ') --len;
  text[len] = '\0';
  return 0;
}

// Returns 0 when text other than white space remains, and 1 for null, empty or all-space text. "\t
// ab \n" becomes "ab" with result 0.
int32_t trimSpace(char* text) {
  if (!text) return 1;
  size_t lead = 0;
  while (text[lead] && isSpaceByte(text[lead])) ++lead;
  size_t len = std::strlen(text + lead);
  if (lead) std::memmove(text, text + lead, len + 1);
  while (len > 1 && isSpaceByte(text[len - 1])) --len;
  text[len] = '\0';
  return (len > 0 && !isSpaceByte(text[len - 1])) ? 0 : 1;
}

void removeWhitespace(char* text) {
  if (!text) return;
  // The write position never passes the read position, so the text can be compacted in place.
  char* out = text;
  for (const char* p = text; *p; ++p)
    if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') *out++ = *p;
  *out = '\0';
}

char* skipBlanks(const char* text) {
  if (!text) return nullptr;
  while (*text == ' ' || *text == '\t') ++text;
  return const_cast<char*>(text);
}

char* skipSpace(const char* text) {
  if (!text) return nullptr;
  while (*text && isSpaceByte(*text)) ++text;
  return const_cast<char*>(text);
}

char* stringEnd(const char* text) {
  if (!text) return nullptr;
  return const_cast<char*>(text + std::strlen(text));
}

int32_t isBlankChar(int32_t c) { return (c == ' ' || c == '\t') ? 1 : 0; }

int32_t isIdentChar(int32_t c) {
  const int b = byteOf(c);
  return (b >= 0 && (std::isalpha(b) || (b >= '0' && b <= '9') || b == '_')) ? 1 : 0;
}

int32_t isIdentStart(int32_t c) {
  const int b = byteOf(c);
  return (b >= 0 && (std::isalpha(b) || b == '_')) ? 1 : 0;
}

// A space is what ends a word, so "JOHN o-NEIL" becomes "John O-neil". The result is 1 when the
// text ends inside a word, and 0 when it is null, empty or ends in a space.
int32_t capitalizeWords(char* text) {
  if (!text) return 0;
  bool inWord = false;
  for (char* p = text; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == ' ') {
      inWord = false;
    } else if (!inWord) {
      *p = static_cast<char>(std::toupper(c));
      inWord = true;
    } else {
      *p = static_cast<char>(std::tolower(c));
    }
  }
  return inWord ? 1 : 0;
}

// After an optional sign the text must be whole digits, since a decimal point would be counted as
// a digit. The output grows ahead of the input, so out must be a separate buffer with room for the
// commas.
void insertThousandsSeparators(char* out, const char* numberText) {
  if (!out) return;
  if (!numberText) {
    *out = '\0';
    return;
  }
  const size_t len = std::strlen(numberText);
  const bool sign = numberText[0] == '-' || numberText[0] == '+';
  size_t j = 0;
  for (size_t i = 0; i < len; ++i) {
    out[j++] = numberText[i];
    const size_t after = len - i - 1;
    // A comma goes where a multiple of three characters is still to come: "1234567" gets one with
    // 6 and one with 3 left, giving "1,234,567". In "-123456" the sign itself has 6 left, and the
    // last test prevents "-,123,456".
    if (after >= 3 && after % 3 == 0 && !(i == 0 && sign)) out[j++] = ',';
  }
  out[j] = '\0';
}

// Output never gets ahead of input, so out may be the text itself.
void removeCommas(char* out, const char* text) {
  if (!out) return;
  if (text)
    for (; *text; ++text)
      if (*text != ',') *out++ = *text;
  *out = '\0';
}

int32_t stringsEqual(const char* a, const char* b) { return (a && b && std::strcmp(a, b) == 0) ? 1 : 0; }

int32_t hasPrefix(const char* prefix, const char* text) {
  if (!prefix || !text) return 0;
  // An empty prefix matches any text, and a text shorter than the prefix fails at its terminator.
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0 ? 1 : 0;
}

int32_t commonPrefixLength(const char* a, const char* b) {
  if (!a || !b) return 0;
  int32_t n = 0;
  while (a[n] && a[n] == b[n]) ++n;
  return n;
}

int32_t compareNoCase(const char* a, const char* b, int32_t n) {
  if (!a) a = "";
  if (!b) b = "";
  for (int32_t i = 0; i < n; ++i) {
    const int ca = std::tolower(static_cast<unsigned char>(a[i]));
    const int cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
    // Both strings ended together, so n may be larger than their lengths without reading past
    // them.
    if (ca == 0) return 0;
  }
  return 0;
}

char* findSubstring(const char* text, const char* part) {
  if (!text || !part) return nullptr;
  return const_cast<char*>(std::strstr(text, part));
}

char* findSubstringNoCase(const char* text, const char* part) {
  if (!text || !part) return nullptr;
  const int32_t n = static_cast<int32_t>(std::strlen(part));
  for (const char* p = text;; ++p) {
    // Comparing before the end check lets an empty part match at once, even in an empty text. A
    // tail shorter than part differs at its terminator.
    if (compareNoCase(p, part, n) == 0) return const_cast<char*>(p);
    if (!*p) return nullptr;
  }
}

// Returns the text after the cut, or the end of the text when c does not occur, so the result is
// null only for null text.
char* cutAt(char* text, int32_t c) {
  if (!text) return nullptr;
  const int b = byteOf(c);
  char* p = b > 0 ? std::strchr(text, b) : nullptr;
  if (!p) return text + std::strlen(text);  // (a NUL is never cut: nothing follows it)
  *p = '\0';
  return p + 1;
}

// Splitting "a,b" at ',' sets the token to "a", moves the cursor to "b" and returns the address of
// the NUL written over the comma. Without a separator the token is the whole rest, and the return
// value equals the new cursor, which marks the last token. A call after that gives an empty token,
// not null.
char* splitAt(char** token, char** cursor, int32_t c) {
  if (token) *token = nullptr;
  if (!cursor || !*cursor) return nullptr;
  if (token) *token = *cursor;
  const int b = byteOf(c);
  char* p = b > 0 ? std::strchr(*cursor, b) : nullptr;
  if (p) {
    *p = '\0';
    *cursor = p + 1;
    return p;
  }
  *cursor += std::strlen(*cursor);
  return *cursor;
}

char* copyUpTo(char* out, char** cursor, const char* end) {
  if (!out) return nullptr;
  *out = '\0';
  // A range that cannot be copied leaves out empty and the cursor where it was.
  if (!cursor || !*cursor || !end || end < *cursor) return out;
  const size_t n = static_cast<size_t>(end - *cursor);
  std::memmove(out, *cursor, n);
  out[n] = '\0';
  *cursor = const_cast<char*>(end) + 1;
  return out + n;
}

namespace {

// Cuts the next ' '-separated word at p in place, upper-cases it, and moves p
// past it.  Returns null when no word is left.
char* nextWord(char*& p) {
  while (*p == ' ') ++p;
  if (!*p) return nullptr;
  char* word = p;
  while (*p && *p != ' ') {
    *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    ++p;
  }
  if (*p) *p++ = '\0';
  return word;
}

}  // namespace

// Each pattern word must begin the text word in the same place: pattern "sh us" accepts "show
// users all", but "sh x" does not. Extra text words are ignored, and an empty pattern matches.
// Both buffers are changed, because they are trimmed and their words are upper-cased and cut as
// they are read.
int32_t wordsAbbreviate(char* text, char* pattern) {
  if (!text || !pattern) return 0;
  trimBlanks(text);
  trimBlanks(pattern);
  char* t = text;
  char* pt = pattern;
  for (;;) {
    const char* pw = nextWord(pt);
    if (!pw) return 1;
    const char* tw = nextWord(t);
    if (!tw) return 0;
    if (std::strncmp(tw, pw, std::strlen(pw)) != 0) return 0;
  }
}

// Adds amount to the last run of digits and keeps the text around it: "INV-009.txt" plus 1 gives
// "INV-010.txt". A minus sign before the run counts as text, not as part of the number.
int32_t incrementNumber(char* out, const char* text, int32_t amount) {
  if (!out) return SUPPORT_FAILED;
  if (!text) {
    *out = '\0';
    return SUPPORT_FAILED;
  }
  const size_t len = std::strlen(text);
  // A text beyond the work buffer, or a number beyond 32 bits, is left as it is.
  if (len > 255) {
    std::memmove(out, text, len + 1);
    return SUPPORT_FAILED;
  }
  char work[256];
  std::memcpy(work, text, len + 1);
  size_t end = len;
  while (end > 0 && !(work[end - 1] >= '0' && work[end - 1] <= '9')) --end;
  if (end == 0) {
    std::memcpy(out, work, len + 1);
    return SUPPORT_FAILED;
  }
  size_t start = end;
  while (start > 0 && work[start - 1] >= '0' && work[start - 1] <= '9') --start;
  const size_t runLen = end - start;
  long long value = 0;
  bool fits = true;
  for (size_t i = start; i < end; ++i) {
    value = value * 10 + (work[i] - '0');
    // Checking after each digit stops a long run before it can overflow the long long.
    if (value > INT_MAX) {
      fits = false;
      break;
    }
  }
  const long long sum = value + amount;
  if (!fits || sum > INT_MAX || sum < INT_MIN) {
    std::memcpy(out, work, len + 1);
    return SUPPORT_FAILED;
  }
  char number[300];
  // Padding to the old run length keeps leading zeros. The width is a minimum, so "99" plus 1
  // still becomes "100".
  std::snprintf(number, sizeof number, "%0*d", static_cast<int>(runLen), static_cast<int>(sum));
  const size_t numLen = std::strlen(number);
  // The output is assembled from the work copy, so out may be the text itself.
  std::memcpy(out, work, start);
  std::memcpy(out + start, number, numLen);
  std::memcpy(out + start + numLen, work + end, len - end + 1);
  return SUPPORT_OK;
}

// The text must have a decimal point for its value to survive: "1.500" becomes "1.5" and "2.00"
// becomes "2", but "100" becomes "1".
void trimTrailingZeros(char* numberText) {
  if (!numberText) return;
  size_t len = std::strlen(numberText);
  const size_t before = len;
  while (len > 1 && numberText[len - 1] == '0') --len;
  if (len < before && len > 1 && numberText[len - 1] == '.') --len;
  numberText[len] = '\0';
}

namespace {

// A character's index here is its code, so the order must agree with rad50Code; the 41st byte is
// the terminator.
const char kRad50[41] = " ABCDEFGHIJKLMNOPQRSTUVWXYZ$._0123456789";

unsigned rad50Code(char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned>(c - 'A' + 1);
  if (c == '$') return 27;
  if (c == '.') return 28;
  if (c == '_') return 29;
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0' + 30);
  // Lower-case letters and other characters outside the set are packed as blanks.
  return 0;
}

}  // namespace

// Packs three characters to a word, filling the last word with blanks: "ABC" gives 1 * 1600 + 2 *
// 40 + 3 = 1683. Since count alone sets how far text is read, text must hold at least count
// characters. The largest value, 63999, fits in 16 bits.
int32_t rad50Encode(int32_t count, const char* text, uint16_t* words) {
  if (count <= 0 || !text || !words) return 0;
  const int32_t n = (count + 2) / 3;
  for (int32_t w = 0; w < n; ++w) {
    unsigned v = 0;
    for (int32_t k = 0; k < 3; ++k) {
      const int32_t i = w * 3 + k;
      v = v * 40 + (i < count ? rad50Code(text[i]) : 0);
    }
    words[w] = static_cast<uint16_t>(v);
  }
  return n;
}

// Whole words are unpacked, so a count of 4 writes 6 characters, and text needs room for those and
// the terminator. Returns the address of the terminator.
char* rad50Decode(int32_t count, const uint16_t* words, char* text) {
  if (!text) return nullptr;
  char* out = text;
  if (count > 0 && words) {
    const int32_t n = (count + 2) / 3;
    for (int32_t w = 0; w < n; ++w) {
      const unsigned v = words[w];
      const unsigned codes[3] = {v / 1600, (v / 40) % 40, v % 40};
      // A word above 63999 holds no valid first code: it decodes as a blank.
      for (unsigned c : codes) *out++ = c < 40 ? kRad50[c] : ' ';
    }
  }
  *out = '\0';
  return out;
}
