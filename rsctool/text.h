// Text forms shared by the compiler and the dumper: quoted strings with
// escapes, four-character type codes, numbers, and output to the standard
// streams.
#pragma once

#include <cstdint>
#include <string>

namespace rsctool {

// "..." with \\ \" \n \r \t and \xHH for every other byte outside 0x20..0x7E.
std::string quote(const std::string& bytes);
// A type code as its four characters when they can be read back as a bare
// word, else 0xXXXXXXXX.
std::string typeText(uint32_t code);
// Parses a bare four-character word, 'four' in single quotes, or 0x and
// eight hex digits.  False for anything else.
bool parseType(const std::string& token, uint32_t* code);
// Decimal (optionally signed) or 0x hex that fits the range.
bool parseInt32(const std::string& token, int32_t* value);
bool parseUInt32(const std::string& token, uint32_t* value);  // also accepts -N as two's complement

void out(const std::string& text);
void err(const std::string& text);

}  // namespace rsctool
