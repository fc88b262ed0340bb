// Values in the forms scripts read: CSV fields and JSON strings.
#include <string>
#include <string_view>

#include "tabdict/tabdict.h"

namespace tabdict {

std::string csvValue(std::string_view value) {
  const bool plain = value.find_first_of(",\"\r\n") == std::string_view::npos &&
                     (value.empty() || (value.front() != ' ' && value.back() != ' '));
  if (plain) return std::string(value);
  std::string quoted = "\"";
  for (char c : value) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

std::string jsonString(std::string_view value) {
  static const char kHex[] = "0123456789abcdef";
  std::string json = "\"";
  for (char c : value) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (u >= 0x20 && u < 0x7F) {
      json += c;
    } else {
      // Control bytes and bytes above ASCII as the characters U+0000 to
      // U+00FF: valid JSON whatever the code page of the dictionary.
      json += "\\u00";
      json += kHex[u >> 4];
      json += kHex[u & 0xF];
    }
  }
  return json + "\"";
}

}  // namespace tabdict
