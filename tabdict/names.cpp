// The names of files: how messages give them, and the files the
// dictionary's FILENAME values name.
#include <cstring>

#include "dictionary/dictionary.h"
#include "tabdict/dict.h"

namespace tabdict {

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\' || c == ':'; }

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

std::string displayName(const std::string& path) {
  const std::string dir = dict::session().directory;
  // A name joined to the directory that is a path itself stays whole: cut,
  // it would name another file.
  if (!dir.empty() && path.size() > dir.size() + 1 && startsWith(path, dir) && isSeparator(path[dir.size()]) &&
      !isSeparator(path[dir.size() + 1]) && path.find(':', dir.size() + 1) == std::string::npos)
    return path.substr(dir.size() + 1);
  return path;
}

std::string withDefaultExtension(const std::string& path, const char* extension) {
  size_t start = path.size();
  while (start > 0 && !isSeparator(path[start - 1])) --start;
  if (path.find('.', start) != std::string::npos) return path;
  return path + "." + extension;
}

std::string dictionaryFile(const char* name, const char* extension) {
  const dict::TableDef* t = dict::definition(name);
  return std::string(t ? t->file : name) + "." + extension;
}

std::string dictionaryFilePath(const char* name, const char* extension) {
  char path[dict::PATH_SIZE];
  // The start-up keeps the dictionary directory short enough for its names.
  if (!dict::tablePath(path, name)) return dictionaryFile(name, extension);
  return std::string(path) + "." + extension;
}

bool recordedPath(const std::string& fileName, std::string* path) {
  const std::string name = trimmed(fileName);
  const bool keptPath = name.find_first_of("/\\:") != std::string::npos;
  char trimmedName[dict::kRecordedNameSize], built[dict::PATH_SIZE];
  if (!dict::registeredPath(fileName, keptPath, trimmedName, built)) return false;
  *path = built;
  return true;
}

std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace tabdict
