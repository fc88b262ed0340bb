/*
 * Turns bytes, type codes and numbers into source text, and source tokens back into values, with
 * the two directions kept in step. quote escapes what a quoted string cannot hold plainly, and
 * typeText writes a type as a bare word where it can stand as one token, else as hex. On the way
 * in, parseUInt32 handles plain decimals itself and hands hex and negative tokens to parseInt32.
 * The functions share no state, and the parsers write their result on success alone.
 */
#include "rsctool/text.h"

#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

namespace rsctool {

std::string quote(const std::string& bytes) {
  std::string q = "\"";
  for (unsigned char c : bytes) {
    switch (c) {
      case '\\':
        q += "\\\\";
        break;
      case '"':
        q += "\\\"";
        break;
      case '\n':
        q += "\\n";
        break;
      case '\r':
        q += "\\r";
        break;
      case '\t':
        q += "\\t";
        break;
      default:
        if (c >= 0x20 && c <= 0x7E) {
          q += static_cast<char>(c);
        } else {
          // Room for the backslash, x, two digits and the ending NUL. The digit count is fixed so
          // that a following digit stays separate: byte 1 and then the character 2 become \x012.
          char hex[5];
          std::snprintf(hex, sizeof hex, "\\x%02X", c);
          q += hex;
        }
    }
  }
  return q + "\"";
}

namespace {
bool bareChar(unsigned char c) { return c > 0x20 && c < 0x7F && c != '"' && c != '\'' && c != '\\'; }
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
bool parseHex32(const std::string& digits, uint32_t* value) {
  if (digits.empty() || digits.size() > 8) return false;
  uint32_t v = 0;
  for (char c : digits) {
    int d = hexDigit(c);
    if (d < 0) return false;
    v = (v << 4) | static_cast<uint32_t>(d);
  }
  *value = v;
  return true;
}
bool isHexPrefix(const std::string& t, size_t at) {
  return t.size() > at + 2 && t[at] == '0' && (t[at + 1] == 'x' || t[at + 1] == 'X');
}
}  // namespace

std::string typeText(uint32_t code) {
  char c[4] = {static_cast<char>(code >> 24), static_cast<char>(code >> 16), static_cast<char>(code >> 8),
               static_cast<char>(code)};
  // A leading # would start a comment when the line is read back.
  bool bare = c[0] != '#';
  for (char ch : c) bare = bare && bareChar(static_cast<unsigned char>(ch));
  // A bare word of the hex form would read back as a number.
  if (bare && c[0] == '0' && (c[1] == 'x' || c[1] == 'X')) bare = false;
  if (bare) return std::string(c, 4);
  char hex[11];
  std::snprintf(hex, sizeof hex, "0x%08X", code);
  return hex;
}

bool parseType(const std::string& token, uint32_t* code) {
  std::string chars;
  if (token.size() == 10 && isHexPrefix(token, 0)) {
    return parseHex32(token.substr(2), code);
  } else if (token.size() == 6 && token.front() == '\'' && token.back() == '\'') {
    chars = token.substr(1, 4);
  } else if (token.size() == 4) {
    chars = token;
  } else {
    return false;
  }
  uint32_t v = 0;
  // The first character lands in the top byte: dDef becomes 0x64446566. The cast to uint8_t keeps
  // a char above 0x7F from being sign-extended over the earlier bytes.
  for (char ch : chars) v = (v << 8) | static_cast<uint8_t>(ch);
  *code = v;
  return true;
}

bool parseInt32(const std::string& token, int32_t* value) {
  if (token.empty()) return false;
  bool negative = token[0] == '-';
  size_t at = (negative || token[0] == '+') ? 1 : 0;
  int64_t v = 0;
  if (isHexPrefix(token, at)) {
    uint32_t u = 0;
    if (!parseHex32(token.substr(at + 2), &u)) return false;
    v = u;
  } else {
    if (at >= token.size()) return false;
    for (size_t i = at; i < token.size(); ++i) {
      if (token[i] < '0' || token[i] > '9') return false;
      v = v * 10 + (token[i] - '0');
      // Stopping here keeps v far from overflow however long the digit string is; the exact range
      // is tested below.
      if (v > 0x100000000LL) return false;
    }
  }
  if (negative) v = -v;
  // Decimal 2147483648 is refused here, while 0x80000000 becomes -2147483648.
  if (v < INT32_MIN || v > INT32_MAX) {
    // 0x80000000..0xFFFFFFFF written in hex mean the negative ids.
    if (!negative && isHexPrefix(token, at) && v <= 0xFFFFFFFFLL) {
      *value = static_cast<int32_t>(static_cast<uint32_t>(v));
      return true;
    }
    return false;
  }
  *value = static_cast<int32_t>(v);
  return true;
}

bool parseUInt32(const std::string& token, uint32_t* value) {
  if (!token.empty() && token[0] != '-' && !isHexPrefix(token, 0)) {
    int64_t v = 0;
    for (char c : token) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
      if (v > 0xFFFFFFFFLL) return false;
    }
    *value = static_cast<uint32_t>(v);
    return true;
  }
  // Hex makes a round trip: parseInt32 turns 0xFFFFFFFF into -1, and the cast makes it 4294967295
  // again.
  int32_t s = 0;
  if (!parseInt32(token, &s)) return false;
  *value = static_cast<uint32_t>(s);
  return true;
}

void out(const std::string& text) { plat::write(plat::stdOut(), text.data(), text.size()); }

void err(const std::string& text) { plat::write(plat::stdErr(), text.data(), text.size()); }

}  // namespace rsctool
