// What FILENAME records of a registered data file or index file, and which
// file a recorded FILENAME names: one rule read both ways, so that every
// reader of the dictionary finds the file that was registered.
#include <cstring>
#include <string>

#include "dictionary/dictionary.h"
#include "platform/platform.h"
#include "support/support.h"

namespace dict {

bool dataFileNames(const char* argument, char* fileName, char* path) {
  fileName[0] = path[0] = 0;
  if (std::strlen(argument) >= PATH_SIZE) return false;
  char device[FN_DEVICE_SIZE], directory[FN_DIR_SIZE], name[FN_NAME_SIZE], ext[FN_EXT_SIZE];
  if (!splitPath(argument, device, directory, name, ext)) return false;
  const char* dictDir = session().directory;
  if (!session().pathKeeping) {
    // The bare name is recorded; the file is looked for below the
    // dictionary directory, as typed.
    std::memcpy(fileName, name, std::strlen(name) + 1);
    return buildPath(path, nullptr, dictDir, argument, nullptr);
  }
  if (directory[0]) {
    std::memcpy(fileName, argument, std::strlen(argument) + 1);
    std::memcpy(path, argument, std::strlen(argument) + 1);
    return true;
  }
  if (!buildPath(fileName, nullptr, dictDir, name, nullptr)) return false;
  std::memcpy(path, fileName, std::strlen(fileName) + 1);
  return true;
}

// In the default mode the name part is recorded, and the file is looked
// for by it with the extension DBF; in path-keeping mode the name is
// recorded as it is opened.  A directory typed in the default mode is no
// part of the name: the table's file is looked for in the dictionary
// directory, as the recorded name says.
std::string recordedNameProblem(const char* argument, const char* fileName) {
  const std::string recorded = fileName;
  if (recorded.empty() || recorded.front() == ' ' || recorded.back() == ' ')
    return "the name would be recorded as \"" + recorded +
           "\", which finds no file; a data file's name may not be empty nor begin or end with a blank";
  if (session().pathKeeping) return {};
  std::string typed = argument;
  const size_t cut = typed.find_last_of("/\\");
  if (cut != std::string::npos) typed.erase(0, cut + 1);
  char device[FN_DEVICE_SIZE], directory[FN_DIR_SIZE], name[FN_NAME_SIZE], ext[FN_EXT_SIZE];
  const bool plain =
      splitPath(fileName, device, directory, name, ext) && !device[0] && !directory[0] && !ext[0] && recorded == name;
  // Typed as the name, or as the name and an extension.
  const std::string lead = recorded + ".";
  const bool nameAndExtension = plain && typed.compare(0, lead.size(), lead) == 0;
  if (plain && typed == recorded) return {};
  if (nameAndExtension && plat::stricmp(typed.c_str() + lead.size(), kDataFileExtension) == 0) return {};
  if (nameAndExtension)
    return "the dictionary records the name without its extension, by which the file is looked for as " + lead +
           kDataFileExtension +
           "; only a data file named so (or without an extension) can be registered in the "
           "default mode";
  return "the name would be recorded as \"" + recorded +
         "\", by which another file is found; a data file's name may not hold '.', ';', ':', '[' or ']' before its "
         "extension";
}

bool indexFileName(const char* indexName, char* out) {
  out[0] = 0;
  char device[FN_DEVICE_SIZE], directory[FN_DIR_SIZE], name[FN_NAME_SIZE];
  if (std::strlen(indexName) >= PATH_SIZE || !splitPath(indexName, device, directory, name, nullptr)) return false;
  if (!session().pathKeeping) {
    std::memcpy(out, name, std::strlen(name) + 1);
    return true;
  }
  // The typed extension is always replaced by "ndx".
  if (!directory[0]) return buildPath(out, nullptr, session().directory, name, "ndx");
  return buildPath(out, device, directory, name, "ndx");
}

bool registeredPath(const std::string& recorded, bool pathKeeping, char* trimmed, char* path) {
  path[0] = 0;
  const size_t n = recorded.size() < kRecordedNameSize - 1 ? recorded.size() : kRecordedNameSize - 1;
  std::memcpy(trimmed, recorded.data(), n);
  trimmed[n] = 0;
  trimBlanks(trimmed);
  if (std::strlen(trimmed) >= PATH_SIZE) return false;
  if (pathKeeping) {
    std::memcpy(path, trimmed, std::strlen(trimmed) + 1);
    return true;
  }
  return buildPath(path, nullptr, session().directory, trimmed, nullptr);
}

}  // namespace dict
