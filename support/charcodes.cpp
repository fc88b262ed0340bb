// Character codes: conversion between byte strings and 16-bit codes, the
// JIS / Shift_JIS / EUC conversions and byte insertion helpers.
#include "support/support_internal.h"

#include <cstdio>
#include <cstring>
#include <new>

using support_detail::byteCode;

// Converts text between byte strings and 16-bit codes, and between EUC and Shift_JIS by way of JIS
// byte pairs. The string-to-code and code-to-string loops rest on getCharCode and putCharCode,
// which treat a character's first byte as the high byte of its code. The two stream converters
// walk their input a character at a time and use the pair arithmetic of jisToSjis and sjisToJis.
// What counts as one character depends on runtimeConfig, and while eucConversionOn is 0 the stream
// converters do no more than copy.
int32_t eucConversionOn = 0;

namespace {

using uchar = unsigned char;
// Reading through unsigned char keeps bytes from 0x80 up positive, so range tests and shifts work
// where plain char is signed.
inline uchar UB(const char* p, int32_t i) { return reinterpret_cast<const uchar*>(p)[i]; }

bool doubleByteText() { return runtimeConfig.bytePositionCount >= 2; }

// Standard input is the only byte source of readTrailByte; tests install
// their own.
int32_t readStandardInput() { return std::getchar(); }
int32_t (*trailByteSource)() = readStandardInput;

}  // namespace

void setTrailByteSource(int32_t (*source)()) { trailByteSource = source ? source : readStandardInput; }

// Returns 1 when a trail byte was asked for and 0, with nothing read and the buffer untouched,
// when `byte` cannot start a double-byte character. If input ends after the lead byte, a single
// blank replaces the half character and the result is still 1. The buffer needs three bytes.
int32_t readTrailByte(char* buffer, int32_t byte) {
  if (!buffer) return 0;
  byte = byteCode(byte);
  if (byte < 0 || byte > 255 || !isByteAtPosition(static_cast<uint32_t>(byte), 0)) return 0;
  const int32_t next = trailByteSource();
  if (next <= 0) {  // a NUL, or the end of the input
    buffer[0] = ' ';
    buffer[1] = '\0';
  } else {
    buffer[0] = static_cast<char>(byte);
    buffer[1] = static_cast<char>(next);
    buffer[2] = '\0';
  }
  return 1;
}

// An invalid character gives -1 whatever the maximum is; otherwise the length is clipped to it, so
// a two-byte character with maximum 1 gives 1.
int32_t charLengthBounded(const char* p, int32_t maximum) {
  if (!p) return 0;
  if (!isValidChar(p)) return -1;
  const int32_t len = charLength(p);
  if (maximum < 0) return 0;
  return len < maximum ? len : maximum;
}

int32_t getCharCode(uint16_t* code, const char* p, int32_t maximum) {
  if (code) *code = 0;
  if (!p || maximum < 1) return 0;
  if (!code) return charLengthBounded(p, maximum);
  if (!doubleByteText()) {
    *code = UB(p, 0);
    return 1;
  }
  if (!isValidChar(p)) return -1;
  const int32_t len = charLength(p);
  // A 16-bit code holds the first two bytes at most.
  int32_t take = len;
  if (take > runtimeConfig.bytePositionCount) take = runtimeConfig.bytePositionCount;
  if (take > maximum) take = maximum;
  if (take > 2) take = 2;
  uint32_t c = 0;
  for (int32_t i = 0; i < take; ++i) c = (c << 8) | UB(p, i);
  *code = static_cast<uint16_t>(c);
  // This is the character's full length, even when fewer bytes went into the code: 0x82 0xA0 with
  // maximum 1 stores 0x82 but returns 2. Callers step by this value.
  return len;
}

// Returns the number of bytes stored and adds no terminator after them. In double-byte text code 0
// stores a NUL and counts as 0 bytes, while in single-byte text it counts as 1.
int32_t putCharCode(char* buffer, uint32_t code) {
  if (!doubleByteText()) {
    if (buffer) *buffer = static_cast<char>(code & 0xFF);
    return 1;
  }
  if (code == 0) {
    if (buffer) *buffer = '\0';
    return 0;
  }
  uchar bytes[4];
  int32_t k = 0;
  uint32_t c = code;
  // Bytes are peeled off from the low end, so 0x82A0 yields 0xA0, then 0x82, and the copy below
  // reverses them. A zero low byte, as in 0x8200, stops the loop at once and the code is refused.
  while (k < runtimeConfig.bytePositionCount && k < 4 && (c & 0xFF) != 0) {
    bytes[k++] = static_cast<uchar>(c & 0xFF);
    c >>= 8;
  }
  if (k == 0) {
    if (buffer) *buffer = '\0';
    return -1;
  }
  if (!buffer) return k;
  // Judge validity on a terminated scratch copy, never on the caller's
  // bytes beyond those stored.
  char scratch[5] = {};
  for (int32_t i = 0; i < k; ++i) scratch[i] = static_cast<char>(bytes[k - 1 - i]);
  if (!isValidChar(scratch)) {
    *buffer = '\0';
    return -1;
  }
  std::memcpy(buffer, scratch, static_cast<size_t>(k));
  return k;
}

// Without `codes` this only counts characters. The count leaves out the closing 0, so a buffer for
// the whole text needs one code more.
int32_t stringToCodes(uint16_t* codes, const char* s, int32_t maximumCodes) {
  if (codes && maximumCodes >= 1) codes[0] = 0;
  if (!s) return 0;
  int32_t step = runtimeConfig.bytePositionCount;
  if (step < 1) step = 1;  // single-byte text: one byte per code
  int32_t count = 0;
  const char* p = s;
  if (!codes) {
    while (*p) {
      const int32_t r = charLengthBounded(p, step);
      if (r < 0) return -1;
      p += r;
      ++count;
    }
    return count;
  }
  if (maximumCodes < 1) return 0;
  // At most maximumCodes codes are stored, the closing 0 included.
  while (*p && count < maximumCodes - 1) {
    uint16_t c = 0;
    const int32_t r = getCharCode(&c, p, step);
    if (r < 0) {
      // Codes converted before the invalid character stay in place and are closed with 0.
      codes[count] = 0;
      return -1;
    }
    codes[count++] = c;
    p += r;
  }
  codes[count] = 0;
  return count;
}

int32_t codesToString(char* buffer, const uint16_t* codes, int32_t maximumBytes) {
  if (!buffer || maximumBytes < 1) return 0;
  if (!codes) {
    buffer[0] = '\0';  // no codes: an empty text
    return 0;
  }
  int32_t used = 0;
  for (const uint16_t* c = codes;; ++c) {
    if (*c == 0) {
      if (used < maximumBytes) buffer[used] = '\0';
      return used;
    }
    char scratch[8];
    // Going through the scratch buffer gives the character's size before anything is stored, so a
    // double-byte character is never split at the limit.
    const int32_t r = putCharCode(scratch, *c);
    if (r < 0) return -1;
    if (used + r > maximumBytes) return used;
    std::memcpy(buffer + used, scratch, static_cast<size_t>(r));
    used += r;
  }
}

// Stores one code per character, pairs with the first byte high, until either limit is reached.
// The closing 0 is written only if a slot is left, so callers must go by the returned count.
int32_t packCodes(uint16_t* codes, int32_t maximumCodes, const char* s, int32_t maximumBytes) {
  if (!codes || maximumCodes < 1) return 0;
  int32_t stored = 0;
  if (s) {
    int32_t used = 0;
    const char* p = s;
    while (*p && stored < maximumCodes && used < maximumBytes) {
      const int32_t len = charLength(p);
      // A two-byte character straddling the byte limit is dropped whole.
      if (used + len > maximumBytes) break;
      if (len == 2) {
        uchar a = UB(p, 0), b = UB(p, 1);
        if (runtimeConfig.shiftJisToJis) sjisToJis(&a, &b);
        codes[stored++] = static_cast<uint16_t>((a << 8) | b);
      } else {
        codes[stored++] = UB(p, 0);
      }
      p += len;
      used += len;
    }
  }
  if (stored < maximumCodes) codes[stored] = 0;
  return stored;
}

// Returns 255 only when a code was overwritten, which tells a cut text from one of exactly 254
// codes. Without an earlier 0, the array must hold 255 codes.
int32_t limitCodes(uint16_t* codes) {
  if (!codes) return 0;
  for (int32_t i = 0; i < 255; ++i)
    if (codes[i] == 0) return i;
  codes[254] = 0;
  return 255;
}

const char* skipChars(const char* p, int32_t count) {
  if (!p || count < 0) return nullptr;
  // Never stepped past the terminator.
  for (int32_t i = 0; i < count && *p; ++i) p += charLength(p);
  return p;
}

int32_t countChars(const char* s) {
  if (!s) return 0;
  int32_t n = 0;
  for (const char* p = s; *p; p += charLength(p)) ++n;
  return n;
}

// The buffer must have room for one more byte, since the tail moves up together with its NUL.
int32_t insertByteAt(char* s, int32_t byte, int32_t* marker, int32_t* position, int32_t flag) {
  if (!s || !position) return 0;
  const size_t len = std::strlen(s);
  const int32_t pos = *position;
  if (pos < 0 || static_cast<size_t>(pos) > len) return 0;  // would write past the text
  std::memmove(s + pos + 1, s + pos, len - static_cast<size_t>(pos) + 1);
  s[pos] = static_cast<char>(byte);
  *position = pos + 1;
  if (marker) {
    if (flag == 0) ++*marker;
    // A line feed overrides the step above: inserted at position 3, it sets both position and
    // marker to 4.
    if ((byte & 0xFF) == 10) *marker = *position;
  }
  return 0;
}

// Removes the bytes from `to` up to but not including `from`: "abcdef" with 1 and 3 becomes
// "adef". With `from` at the end, the text is cut at `to`.
int32_t deleteBytes(char* s, int32_t to, int32_t from) {
  if (!s) return 0;
  const size_t len = std::strlen(s);
  if (to < 0 || from < to || static_cast<size_t>(from) > len) return 0;
  std::memmove(s + to, s + from, len - static_cast<size_t>(from) + 1);
  return 0;
}

int32_t isClusterMark(int32_t) { return 0; }

void jisToSjis(unsigned char* first, unsigned char* second) {
  if (!first || !second) return;
  const unsigned j1 = *first, j2 = *second;
  // Two JIS rows share one lead byte, and the larger offset from 0x5F on jumps over 0xA0 to 0xDF,
  // the half-width katakana range. For 0x24 0x22 the lead is 0x12 + 0x70 = 0x82.
  const unsigned s1 = (j1 + 1) / 2 + (j1 < 0x5F ? 0x70 : 0xB0);
  unsigned s2;
  // Even rows take the upper trail bytes, so 0x22 becomes 0xA0. Odd rows take the lower ones, with
  // an offset that grows at 0x60 to skip 0x7F.
  if (j1 % 2 == 0) s2 = j2 + 0x7E;
  else s2 = j2 + (j2 < 0x60 ? 0x1F : 0x20);
  *first = static_cast<unsigned char>(s1 & 0xFF);
  *second = static_cast<unsigned char>(s2 & 0xFF);
}

void sjisToJis(unsigned char* first, unsigned char* second) {
  if (!first || !second) return;
  const unsigned s1 = *first, s2 = *second;
  // A trail byte below 0x9F means the odd row of the two. For leads from 0xE0 the sum passes 0xFF
  // and the mask below brings it back: 0xE0 0x40 gives 0x15F, stored as 0x5F.
  unsigned j1 = 2 * s1 - (s2 < 0x9F ? 1 : 0) - (s1 < 0xA0 ? 0x80 : 0) - 0x60;
  unsigned j2;
  if (s2 > 0x9E) j2 = s2 - 0x7E;
  else if (s2 >= 0x80) j2 = s2 - 0x20;
  else j2 = s2 - 0x1F;
  *first = static_cast<unsigned char>(j1 & 0xFF);
  *second = static_cast<unsigned char>(j2 & 0xFF);
}

namespace {

// Without conversion: a bounded copy when the buffers differ.
int32_t copyUnconverted(char* out, const char* in, int32_t size) {
  // The result is 0 even after a copy, so it is no length here, unlike in the converting paths.
  if (out && in && out != in && size > 0) {
    size_t n = std::strlen(in);
    if (n > static_cast<size_t>(size - 1)) n = static_cast<size_t>(size - 1);
    std::memmove(out, in, n);
    out[n] = '\0';
  }
  return 0;
}

}  // namespace

int32_t eucToSjis(char* out, const char* in, int32_t size) {
  if (!eucConversionOn) return copyUnconverted(out, in, size);
  // With conversion on, an empty input counts as a failure and leaves `out` as it was.
  if (!in || !*in || size < 1 || !out) return -1;
  char* work = new (std::nothrow) char[static_cast<size_t>(size)];
  if (!work) return -1;
  const int32_t room = size - 1;  // the terminator always fits
  int32_t j = 0;
  for (int32_t i = 0; UB(in, i) != 0;) {
    uchar a = UB(in, i), b = UB(in, i + 1);
    // `b` may be the terminator, but then it fails both pair tests and the lead byte is copied
    // alone, so the walk cannot step over the end.
    if (a >= 0xA1 && a <= 0xF4 && b >= 0xA0) {
      if (j + 2 > room) break;
      a = static_cast<uchar>(a - 0x80);
      b = static_cast<uchar>(b - 0x80);
      jisToSjis(&a, &b);
      work[j++] = static_cast<char>(a);
      work[j++] = static_cast<char>(b);
      i += 2;
    } else if (a == 0x8E && b >= 0xA1 && b <= 0xDF) {
      if (j + 1 > room) break;
      work[j++] = static_cast<char>(b);
      i += 2;
    } else {
      if (j + 1 > room) break;
      work[j++] = static_cast<char>(a);
      i += 1;
    }
  }
  work[j] = '\0';
  // Copying only now lets `out` and `in` be the same buffer.
  std::memcpy(out, work, static_cast<size_t>(j) + 1);
  delete[] work;
  return j;
}

// Half-width katakana grow from one byte to two (0xB1 becomes 0x8E 0xB1), so the output can be
// longer than the input. Text that does not fit `size` is cut between characters.
int32_t sjisToEuc(char* out, const char* in, int32_t size) {
  if (!eucConversionOn) return copyUnconverted(out, in, size);
  if (!in || !*in || size < 1 || !out) return -1;
  char* work = new (std::nothrow) char[static_cast<size_t>(size)];
  if (!work) return -1;
  const int32_t room = size - 1;
  int32_t j = 0;
  for (const char* p = in; *p;) {
    const int32_t len = charLength(p);
    const uchar a0 = UB(p, 0);
    if (len == 2) {
      if (j + 2 > room) break;
      uchar a = a0, b = UB(p, 1);
      sjisToJis(&a, &b);
      work[j++] = static_cast<char>(a + 0x80);
      work[j++] = static_cast<char>(b + 0x80);
    } else if (len == 1 && a0 >= 0xA1 && a0 <= 0xDF) {
      if (j + 2 > room) break;
      work[j++] = static_cast<char>(0x8E);
      work[j++] = static_cast<char>(a0);
    } else {
      if (j + len > room) break;
      std::memcpy(work + j, p, static_cast<size_t>(len));
      j += len;
    }
    p += len;
  }
  work[j] = '\0';
  std::memcpy(out, work, static_cast<size_t>(j) + 1);
  delete[] work;
  return j;
}
