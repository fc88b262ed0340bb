// Feeds arbitrary bytes to the name parser, the name builder, the directory
// list walk (existence tests only) and the string operations.  The first byte
// picks single-byte or double-byte text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/support.h"

namespace {

// Runs one input through the support library's file name, string, code conversion and number
// routines, with the results thrown away: only a crash or a sanitizer report counts. The entry
// point sets the global text configuration from the first byte, cuts the rest into three strings
// and uses them as names, lists and separators. Routines that write in place get copies, and the
// global settings are put back at the end so that inputs do not affect each other.
ByteRange lead[2] = {{0x81, 0x9F}, {0xE0, 0xFC}};
// The slash 0x2F is accepted as a second byte, and the backslash 0x5C lies in the first range, so
// a path separator can turn up inside a double-byte character.
ByteRange trail[3] = {{0x40, 0x7E}, {0x80, 0xFC}, {0x2F, 0x2F}};
ByteRangeList positions[2] = {{2, lead}, {3, trail}};
ByteRange alpha[2] = {{0x41, 0x5A}, {0x8260, 0x8279}};
// One double-byte character, 0x88 0x9F, and the underscore.
char members[] = "\x88\x9F_";

void configure(bool doubleByte) {
  // Starts from an empty configuration, so nothing of the double-byte setup survives into
  // single-byte mode.
  runtimeConfig = {};
  if (doubleByte) {
    runtimeConfig.bytePositionCount = 2;
    runtimeConfig.positionRanges = positions;
    runtimeConfig.classes[CLASS_UPPER].includeRanges = {2, alpha};
    runtimeConfig.classes[CLASS_OTHER_ALPHA].members = members;
  }
  selectStringFunctions(doubleByte ? 1 : 0);
}

// Splits the input at NUL bytes into at most n strings.
std::vector<std::string> pieces(const uint8_t* data, size_t size, size_t n) {
  // There are always n strings, empty where the input runs out; bytes after the nth NUL are
  // dropped. For n = 3, the bytes a, NUL, NUL, b give "a", "" and "b".
  std::vector<std::string> out(n);
  size_t k = 0;
  for (size_t i = 0; i < size && k < n; ++i) {
    if (data[i] == 0) ++k;
    else out[k] += static_cast<char>(data[i]);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  configure((data[0] & 1) != 0);
  const std::vector<std::string> p = pieces(data + 1, size - 1, 3);
  const std::string& name = p[0];
  const std::string& list = p[1];
  const std::string& other = p[2];

  char dev[FN_DEVICE_SIZE] = "", dir[FN_DIR_SIZE] = "", nm[FN_NAME_SIZE] = "", ext[FN_EXT_SIZE] = "";
  parseFileName(name.c_str(), dev, dir, nm, ext);
  char built[FN_PATH_SIZE];
  buildFileName(built, dev, dir, nm, ext);
  // The raw strings go in as parts too, since they can be longer than any part the parser
  // returned.
  buildFileName(built, other.c_str(), name.c_str(), list.c_str(), other.c_str());

  char path[FN_PATH_SIZE];
  if (list.size() < 512) findFileAlongList(nullptr, path, name.c_str(), list.c_str(), other.c_str(), "", "", 0);
  findFileAlongVariables(nullptr, path, name.c_str(), list.c_str(), nullptr, "", "", 0);

  // string operations on a private copy
  std::string work = name;
  txStrchr(work.c_str(), other.empty() ? 0 : static_cast<unsigned char>(other[0]));
  // Two bytes make one character code, high byte first: 0x82 0x60 becomes 0x8260. The casts keep
  // bytes above 0x7F from turning negative.
  txStrrchr(work.c_str(), other.size() > 1
                              ? (static_cast<unsigned char>(other[0]) << 8) | static_cast<unsigned char>(other[1])
                              : '\\');
  txStrcspn(work.c_str(), other.c_str());
  txStrspn(work.c_str(), other.c_str());
  txStrpbrk(work.c_str(), other.c_str());
  txStricmp(work.c_str(), other.c_str());
  txStrupr(work.data());
  txStrlwr(work.data());
  // Tokenising comes last because it cuts up work; the calls with a null pointer continue in the
  // same string.
  for (char* t = txStrtok(work.data(), other.c_str()); t; t = txStrtok(nullptr, other.c_str()))
    txIsalnum(static_cast<unsigned char>(*t));
  countChars(name.c_str());
  skipChars(name.c_str(), 5);

  std::vector<uint16_t> codes(name.size() + 2);
  stringToCodes(codes.data(), name.c_str(), static_cast<int32_t>(codes.size()));
  std::vector<char> back(name.size() * 2 + 2);
  codesToString(back.data(), codes.data(), static_cast<int32_t>(back.size()));
  packCodes(codes.data(), static_cast<int32_t>(codes.size()), name.c_str(), static_cast<int32_t>(name.size()));
  // A global switch, on just for these two conversions and off again before the next input.
  eucConversionOn = 1;
  std::vector<char> conv(name.size() * 2 + 2);
  eucToSjis(conv.data(), name.c_str(), static_cast<int32_t>(conv.size()));
  sjisToEuc(conv.data(), name.c_str(), static_cast<int32_t>(conv.size()));
  eucConversionOn = 0;

  // utilities
  std::string t1 = name, t2 = other;
  trimBlanks(t1.data());
  trimSpace(t2.data());
  std::vector<char> out(name.size() * 2 + 2);
  insertThousandsSeparators(out.data(), name.c_str());
  incrementNumber(out.data(), name.c_str(), 7);
  std::string w1 = name, w2 = other;
  wordsAbbreviate(w1.data(), w2.data());
  // RAD50 packs three characters into a 16-bit word: 7 characters need 3 words and get 7 / 3 + 2 =
  // 4.
  std::vector<uint16_t> words(name.size() / 3 + 2);
  const int32_t nw = rad50Encode(static_cast<int32_t>(name.size()), name.c_str(), words.data());
  std::vector<char> text(static_cast<size_t>(nw) * 3 + 4);
  rad50Decode(static_cast<int32_t>(name.size()), words.data(), text.data());

  configure(false);
  return 0;
}
