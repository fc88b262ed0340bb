// The names of files: how messages give them, and the files the
// dictionary's FILENAME values name.
#include <cstring>

#include "tabdict/dict.h"
#include "tool/tool.h"

namespace tabdict {

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\' || c == ':'; }

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// tabcatlg's mode for as long as a FILENAME value is resolved.
class ModeFor {
 public:
  explicit ModeFor(bool pathKeeping) : saved_(tabcat::state().pathKeeping) {
    tabcat::state().pathKeeping = pathKeeping ? 1 : 0;
  }
  ~ModeFor() { tabcat::state().pathKeeping = saved_; }
  ModeFor(const ModeFor&) = delete;
  ModeFor& operator=(const ModeFor&) = delete;

 private:
  int32_t saved_;
};

}  // namespace

std::string displayName(const std::string& path) {
  const std::string dir = tabcat::state().dictionaryDir;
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
  const tabcat::DictionaryTable* t = tabcat::dictionaryTable(name);
  return std::string(t ? t->file : name) + "." + extension;
}

std::string dictionaryFilePath(const char* name, const char* extension) {
  char path[tabcat::PATH_SIZE];
  // The start-up keeps the dictionary directory short enough for its names.
  if (!tabcat::dictionaryPath(path, name)) return dictionaryFile(name, extension);
  return std::string(path) + "." + extension;
}

bool recordedPath(const std::string& fileName, std::string* path) {
  const std::string name = trimmed(fileName);
  const bool keptPath = name.find_first_of("/\\:") != std::string::npos;
  const ModeFor mode(keptPath);
  char trimmedName[tabcat::kRecordedNameSize], built[tabcat::PATH_SIZE];
  if (!tabcat::registeredPath(fileName, trimmedName, built)) return false;
  *path = built;
  return true;
}

std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace tabdict
