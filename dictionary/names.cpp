// The names of the dictionary's files and the keys its indexes hold.  File
// names are taken apart and put together only by the support library;
// these wrappers add the length checks that keep an over-long name from
// being cut into another one.
#include <cstring>
#include <string>

#include "dictionary/dictionary.h"
#include "platform/platform.h"
#include "support/support.h"
#include "xbase/xbase.h"

namespace dict {

namespace {

// The widths of CREATOR (OWNER), TABLE and NAME, which the keys are made of.
constexpr int kCreatorWidth = 8;
constexpr int kTableWidth = 30;
constexpr int kIndexNameWidth = 30;

// What a command writes beside a dictionary file: its journal, its new copy.
constexpr const char* kBesideSuffixes[] = {"", ".JNL", ".NEW"};

// The directory part of a path ("" for none) and its last component.
void splitLast(const std::string& path, std::string* dir, std::string* base) {
  size_t cut = path.size();
  while (cut > 0 && !plat::isSep(path[cut - 1])) --cut;
  *dir = path.substr(0, cut);
  *base = path.substr(cut);
}

}  // namespace

bool buildPath(char* out, const char* device, const char* directory, const char* name, const char* extension) {
  out[0] = 0;
  buildFileName(out, device, directory, name, extension);
  // buildFileName refuses a result longer than 127 bytes with an empty one;
  // an empty result from non-empty pieces therefore means "too long".
  const bool anything =
      (device && *device) || (directory && *directory) || (name && *name) || (extension && *extension);
  return out[0] != 0 || !anything;
}

bool splitPath(const char* name, char* device, char* directory, char* nameOut, char* extension) {
  // The device output is always written for a name that is taken apart, so a
  // marker left in it means the name was refused (too long for the buffers).
  char dev[FN_DEVICE_SIZE] = "\x01";
  if (directory) directory[0] = 0;
  if (nameOut) nameOut[0] = 0;
  if (extension) extension[0] = 0;
  if (!name || !*name) {
    if (device) device[0] = 0;
    return true;
  }
  parseFileName(name, dev, directory, nameOut, extension);
  if (dev[0] == '\x01') {
    if (device) device[0] = 0;
    return false;
  }
  if (device) std::memcpy(device, dev, FN_DEVICE_SIZE);
  return true;
}

bool tablePath(char* out, const char* name) {
  const TableDef* t = definition(name);
  return buildPath(out, nullptr, session().directory, t ? t->file : name, nullptr);
}

xb::Table* openTable(const char* name) {
  char path[PATH_SIZE];
  if (!tablePath(path, name)) return nullptr;
  return engine().openTable(path);
}

bool isDictionaryFile(const char* path, std::string* which) {
  std::string dir, base;
  splitLast(path, &dir, &base);
  const char* directory = session().directory;
  const std::string dictDir = directory[0] ? directory : plat::currentDirectory();
  const bool inDictionaryDir = plat::sameFile(dir.empty() ? "." : dir.c_str(), dictDir.c_str());
  for (const std::string& name : fileNames())
    for (const char* suffix : kBesideSuffixes) {
      const std::string file = name + suffix;
      char full[PATH_SIZE];
      const bool named = inDictionaryDir && plat::stricmp(base.c_str(), file.c_str()) == 0;
      if (named || (buildPath(full, nullptr, directory, file.c_str(), nullptr) && plat::sameFile(path, full))) {
        if (which) *which = file;
        return true;
      }
    }
  return false;
}

std::string fixedKey(const char* a, int widthA, const char* b, int widthB, const char* c, int widthC) {
  std::string key;
  auto piece = [&key](const char* text, int width) {
    size_t n = text ? std::strlen(text) : 0;
    if (n > static_cast<size_t>(width)) n = static_cast<size_t>(width);
    key.append(text ? text : "", n);
    key.append(static_cast<size_t>(width) - n, ' ');
  };
  piece(a, widthA);
  piece(b, widthB);
  if (c) piece(c, widthC);
  return key;
}

std::string tableKey(const char* table) { return fixedKey(kCreator, kCreatorWidth, table, kTableWidth); }

std::string indexKey(const char* table, const char* indexName) {
  return fixedKey(kCreator, kCreatorWidth, table, kTableWidth, indexName, kIndexNameWidth);
}

}  // namespace dict
