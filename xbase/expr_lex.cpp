// Tokenizer for key and filter expressions.
#include <charconv>

#include "xbase/expr_impl.h"

namespace xb::ex {
namespace {

// Turns expression text into tokens in one left-to-right scan. lex() skips blanks, picks a branch
// from the current character plus one character of lookahead, appends a token and moves on by its
// length. dotWord() settles whether a dot opens a logical word, both for a free-standing dot and
// for one right after a number. Tokens carry zero-based offsets, while at() prints positions
// counted from one. A successful run ends the list with Tok::End, which the parser uses as its
// stopper.
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isIdent(char c) { return isAlpha(c) || isDigit(c) || c == '_'; }

std::string at(int pos) { return " at position " + std::to_string(pos + 1); }

// ".AND." and friends; `i` is on the leading dot.  Returns the token length or 0.
int dotWord(std::string_view s, size_t i, Tok& kind) {
  size_t j = i + 1;
  while (j < s.size() && isAlpha(s[j])) ++j;
  // A word needs at least one letter and a closing dot, so ".." and an unfinished ".AND" both give
  // 0.
  if (j >= s.size() || s[j] != '.' || j == i + 1) return 0;
  std::string_view w = s.substr(i + 1, j - i - 1);
  if (iequals(w, "AND")) kind = Tok::And;
  else if (iequals(w, "OR")) kind = Tok::Or;
  else if (iequals(w, "NOT")) kind = Tok::Not;
  else if (iequals(w, "T") || iequals(w, "Y")) kind = Tok::True;
  else if (iequals(w, "F") || iequals(w, "N")) kind = Tok::False;
  else return 0;
  // Both dots count, so ".AND." gives 5.
  return static_cast<int>(j + 1 - i);
}

}  // namespace

// Folds only ASCII a-z, so the locale plays no part and other bytes must match exactly.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// Appends to `out` without clearing it. On failure `error` is set and the tokens found so far stay
// in `out`.
bool lex(std::string_view s, std::vector<Token>& out, std::string& error) {
  size_t i = 0;
  while (true) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    int pos = static_cast<int>(i);
    if (i >= s.size()) {
      out.push_back({Tok::End, pos, {}});
      return true;
    }
    char c = s[i];
    // The '\0' used at the end of the text matches none of the lookahead tests, so a final '<'
    // becomes a plain Lt.
    char n = i + 1 < s.size() ? s[i + 1] : '\0';
    Token t{Tok::End, pos, {}};
    size_t len = 1;
    // Has to come before the plain dot branch: ".5" is a number, whereas ".T." goes to dotWord().
    if (isDigit(c) || (c == '.' && isDigit(n))) {
      size_t j = i;
      while (j < s.size() && isDigit(s[j])) ++j;
      if (j < s.size() && s[j] == '.') {
        if (j + 1 < s.size() && isDigit(s[j + 1])) {
          ++j;
          while (j < s.size() && isDigit(s[j])) ++j;
        } else {
          Tok dummy;
          // "5." is a number; "5.AND." leaves the operator alone.
          if (!dotWord(s, j, dummy)) ++j;
        }
      }
      t.kind = Tok::Number;
      std::string_view digits = s.substr(i, j - i);
      // Only the slice to be converted loses the dot of "5."; the token length below is taken from
      // j and still covers it.
      if (!digits.empty() && digits.back() == '.') digits.remove_suffix(1);
      if (digits.front() == '.') {
        // from_chars wants a digit before the point
        std::string tmp(1, '0');
        tmp.append(digits);
        std::from_chars(tmp.data(), tmp.data() + tmp.size(), t.number);
      } else {
        std::from_chars(digits.data(), digits.data() + digits.size(), t.number);
      }
      len = j - i;
    } else if (c == '.') {
      Tok kind;
      int w = dotWord(s, i, kind);
      if (!w) {
        error = "unknown operator" + at(pos);
        return false;
      }
      t.kind = kind;
      len = static_cast<size_t>(w);
    } else if (isAlpha(c) || c == '_') {
      size_t j = i;
      while (j < s.size() && isIdent(s[j])) ++j;
      t.kind = Tok::Ident;
      t.text = s.substr(i, j - i);
      len = j - i;
    } else if (c == '"' || c == '\'' || c == '[') {
      char close = c == '[' ? ']' : c;
      // The first closing mark ends the string and there is no escape, so text holding one kind of
      // quote has to be delimited by another kind or by brackets.
      size_t j = s.find(close, i + 1);
      if (j == std::string_view::npos) {
        error = "unterminated string" + at(pos);
        return false;
      }
      t.kind = Tok::String;
      t.text = s.substr(i + 1, j - i - 1);
      // Counts both delimiters, so an empty string still advances the scan by 2.
      len = j + 1 - i;
    } else {
      switch (c) {
        case '(':
          t.kind = Tok::LParen;
          break;
        case ')':
          t.kind = Tok::RParen;
          break;
        case ',':
          t.kind = Tok::Comma;
          break;
        case '+':
          t.kind = Tok::Plus;
          break;
        case '-':
          if (n == '>') {
            t.kind = Tok::Arrow;
            len = 2;
          } else t.kind = Tok::Minus;
          break;
        case '*':
          if (n == '*') {
            t.kind = Tok::Pow;
            len = 2;
          } else t.kind = Tok::Star;
          break;
        case '^':
          t.kind = Tok::Pow;
          break;
        case '/':
          t.kind = Tok::Slash;
          break;
        case '%':
          t.kind = Tok::Percent;
          break;
        case '$':
          t.kind = Tok::Dollar;
          break;
        case '#':
          t.kind = Tok::Ne;
          break;
        case '=':
          if (n == '=') {
            t.kind = Tok::EqEq;
            len = 2;
          } else t.kind = Tok::Eq;
          break;
        case '!':
          if (n == '=') {
            t.kind = Tok::Ne;
            len = 2;
          } else t.kind = Tok::Not;
          break;
        case '<':
          if (n == '>') {
            t.kind = Tok::Ne;
            len = 2;
          } else if (n == '=') {
            t.kind = Tok::Le;
            len = 2;
          } else t.kind = Tok::Lt;
          break;
        case '>':
          if (n == '=') {
            t.kind = Tok::Ge;
            len = 2;
          } else t.kind = Tok::Gt;
          break;
        default:
          error = "unexpected character" + at(pos);
          return false;
      }
    }
    out.push_back(t);
    i += len;
  }
}

}  // namespace xb::ex
