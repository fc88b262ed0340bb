// Finding a file in the current directory and along directory lists named
// by environment variables.
#include "support/support_internal.h"

#include <cstring>
#include <new>
#include <string>

#include "platform/platform.h"

namespace {

constexpr int32_t kNotFound = -1;

inline const char* orEmpty(const char* s) { return s ? s : ""; }

bool found(int32_t result) { return result == 0 || result == FIND_READ_ONLY; }

bool copyBounded(char* out, size_t size, const char* s) {
  const size_t n = std::strlen(s);
  if (n >= size) return false;
  std::memcpy(out, s, n + 1);
  return true;
}

// Fills the empty one of two parts from the default.
void fillFrom(char* part, const char* def, size_t size) {
  if (!*part && *def) copyBounded(part, size, def);
}

}  // namespace

int32_t testFile(int16_t* handle, const char* path, uint32_t flags) {
  if (handle) *handle = -1;
  if (!path || !*path) return kNotFound;
  int16_t h = -1;
  if (flags & (FIND_UPDATE | FIND_UPDATE_OR_READ)) {
    const bool existed = plat::exists(path);
    int32_t result = openTextFile(path, 1, &h);
    if (result != 0 && (flags & FIND_UPDATE_OR_READ)) {
      result = openTextFile(path, 0, &h);
      if (result == 0) result = FIND_READ_ONLY;
    }
    if (found(result)) {
      if (handle) {
        *handle = h;
      } else {
        closeTextFile(h);
        if (!existed) plat::remove(path);
      }
    }
    return result;
  }
  if (flags & FIND_CREATE) {
    if (flags & FIND_CREATE_PATH_ONLY) return 0;
    if (!handle && plat::exists(path)) {
      // Only a test: an existing file is checked for writing without
      // being emptied, and it stays.
      if (openTextFile(path, 1, &h) != 0) return kNotFound;
      closeTextFile(h);
      return 0;
    }
    const int32_t result = createTextFile(path, &h);
    if (result == 0) {
      if (handle) {
        *handle = h;
      } else {
        closeTextFile(h);
        plat::remove(path);
      }
    }
    return result;
  }
  if (handle) {
    const int32_t result = openTextFile(path, 0, &h);
    if (result == 0) *handle = h;
    return result;
  }
  const bool there = (flags & FIND_EXACT_NAME) ? plat::existsExact(path) : plat::exists(path);
  return there ? 0 : kNotFound;
}

int32_t tryFileCandidate(int16_t* handle, char* path, const char* device, const char* directory, const char* name,
                         const char* extension, const char* defaultDevice, const char* defaultDirectory,
                         uint32_t flags) {
  if (handle) *handle = -1;
  if (path) *path = '\0';
  device = orEmpty(device);
  directory = orEmpty(directory);
  name = orEmpty(name);
  extension = orEmpty(extension);
  defaultDevice = orEmpty(defaultDevice);
  defaultDirectory = orEmpty(defaultDirectory);
  if (!*name && !*extension) return SUPPORT_FAILED;

  char p[FN_PATH_SIZE];
  size_t len = 0;
  bool overflow = false;
  auto add = [&](const char* s) {
    const size_t n = std::strlen(s);
    if (overflow || len + n >= sizeof p) {
      overflow = true;
      return;
    }
    std::memcpy(p + len, s, n + 1);
    len += n;
  };
  p[0] = '\0';
  // A network path (two separators) takes no device.
  if (!(plat::isSep(directory[0]) && plat::isSep(directory[1]))) {
    const char* dev = *device ? device : defaultDevice;
    if (*dev) {
      add(dev);
      add(":");
    }
  }
  if (!*directory) {
    add(defaultDirectory);
  } else if (plat::isSep(directory[0])) {
    add(directory);
  } else {
    add(defaultDirectory);  // relative to the current directory
    add(directory);
  }
  add(name);
  if (*extension) {
    add(".");
    add(extension);
  }
  if (overflow) return SUPPORT_FAILED;  // not a usable file name
  if (path) std::memcpy(path, p, len + 1);
  return testFile(handle, p, flags);
}

int32_t findFileAlongList(int16_t* handle, char* path, const char* name, const char* directoryList,
                          const char* defaultSpec, const char* defaultDevice, const char* defaultDirectory,
                          uint32_t flags) {
  if (handle) *handle = -1;
  // The path is emptied only where nothing is read any more: it may be the
  // buffer of the name or of the list.
  if (!directoryList) {
    if (path) *path = '\0';
    return SUPPORT_FAILED;
  }
  name = orEmpty(name);

  char nDev[FN_DEVICE_SIZE] = {}, nDir[FN_DIR_SIZE] = {}, nName[FN_NAME_SIZE] = {}, nExt[FN_EXT_SIZE] = {};
  if (!support_detail::parseFileNameChecked(name, nDev, nDir, nName, nExt)) {
    if (path) *path = '\0';
    return SUPPORT_FAILED;
  }
  if (*nDev && *nDir && *nName && *nExt)
    return tryFileCandidate(handle, path, nDev, nDir, nName, nExt, defaultDevice, defaultDirectory, flags);

  char dDev[FN_DEVICE_SIZE] = {}, dDir[FN_DIR_SIZE] = {}, dName[FN_NAME_SIZE] = {}, dExt[FN_EXT_SIZE] = {};
  if (!support_detail::parseFileNameChecked(defaultSpec, dDev, dDir, dName, dExt)) {
    if (path) *path = '\0';
    return SUPPORT_FAILED;
  }

  const size_t listLen = std::strlen(directoryList);
  char* list = new (std::nothrow) char[listLen + 1];
  if (!list) {
    if (path) *path = '\0';
    return SUPPORT_FAILED;
  }
  std::memcpy(list, directoryList, listLen + 1);

  int32_t result = SUPPORT_FAILED;
  char* entry = list;
  for (;;) {
    char* next = nullptr;
    char* semi = txStrchr(entry, ';');
    if (semi) {
      *semi = '\0';
      if (semi[1]) next = semi + 1;  // an empty remainder ends the list
    }
    char cDev[FN_DEVICE_SIZE], cDir[FN_DIR_SIZE], cName[FN_NAME_SIZE], cExt[FN_EXT_SIZE];
    std::strcpy(cDev, nDev);
    std::strcpy(cDir, nDir);
    std::strcpy(cName, nName);
    std::strcpy(cExt, nExt);
    // The entry fills only the parts the name lacks.
    if (support_detail::parseFileNameChecked(entry, *cDev ? nullptr : cDev, *cDir ? nullptr : cDir,
                                             *cName ? nullptr : cName, *cExt ? nullptr : cExt)) {
      fillFrom(cDev, dDev, sizeof cDev);
      fillFrom(cDir, dDir, sizeof cDir);
      fillFrom(cName, dName, sizeof cName);
      fillFrom(cExt, dExt, sizeof cExt);
      result = tryFileCandidate(handle, path, cDev, cDir, cName, cExt, defaultDevice, defaultDirectory, flags);
    } else {
      // An entry too long for a file name names no directory.
      if (path) *path = '\0';
      result = SUPPORT_FAILED;
    }
    if (found(result) || !next) break;
    entry = next;
  }
  delete[] list;
  return result;
}

int32_t findFileAlongVariables(int16_t* handle, char* path, const char* name, const char* variableList,
                               const char* defaultSpec, const char* defaultDevice, const char* defaultDirectory,
                               uint32_t flags) {
  if (handle) *handle = -1;
  char copy[FN_LIST_SIZE];
  if (!copyBounded(copy, sizeof copy, orEmpty(variableList))) {
    if (path) *path = '\0';
    return SUPPORT_FAILED;
  }
  int32_t result = SUPPORT_FAILED;
  char* element = copy;
  for (;;) {
    char* rest = nullptr;
    char* semi = txStrchr(element, ';');
    if (semi) {
      *semi = '\0';
      if (semi[1]) rest = semi + 1;
    }
    // A variable that is not set (or empty) is itself a directory list.
    const char* value = lookupEnvironment(element);
    const char* list = (value && *value) ? value : element;
    result = findFileAlongList(handle, path, name, list, defaultSpec, defaultDevice, defaultDirectory, flags);
    if (value) releaseEnvironmentValue(value);
    if (found(result) || !rest) break;
    element = rest;
  }
  return result;
}

int32_t findFile(int16_t* handle, char* path, const char* name, const char* variableList, const char* defaultSpec,
                 uint32_t flags) {
  if (handle) *handle = -1;
  if (path) *path = '\0';

  // The current directory with its separator; one too long for a file name
  // is left empty, so candidates stay relative to it.
  char current[FN_PATH_SIZE] = "";
  const std::string cwd = plat::currentDirectory();
  if (!cwd.empty() && cwd.size() < sizeof current) {
    std::strcpy(current, cwd.c_str());
    const size_t n = std::strlen(current);
    if (txStrrchr(current, plat::kSep) != current + n - 1) {
      if (n + 1 < sizeof current) {
        current[n] = plat::kSep;
        current[n + 1] = '\0';
      } else {
        current[0] = '\0';
      }
    }
    // Read as a list entry, a directory name holding ';' would be cut
    // there and name other directories (its parent among them): leave it
    // empty too.
    if (txStrchr(current, ';')) current[0] = '\0';
  }
  char defDev[FN_DEVICE_SIZE] = "", defDir[FN_DIR_SIZE] = "";
  parseFileName(current, defDev, defDir, nullptr, nullptr);

  char vars[FN_LIST_SIZE] = "";
  if (variableList && !copyBounded(vars, sizeof vars, variableList)) return SUPPORT_FAILED;

  const bool currentFirst = (flags & (FIND_UPDATE | FIND_CREATE | FIND_UPDATE_OR_READ)) == 0;

  // "VAR:file" searches the directories of VAR first, when VAR is set.
  const char* bare = orEmpty(name);
  char nameCopy[FN_LIST_SIZE];
  if (name && *name) {
    if (!copyBounded(nameCopy, sizeof nameCopy, name)) return SUPPORT_FAILED;
    char* colon = txStrchr(nameCopy, ':');
    if (colon) {
      *colon = '\0';
      txStrupr(nameCopy);
      if (*nameCopy && getEnvironmentValue(nullptr, nameCopy, 0) == 0) {
        char joined[FN_LIST_SIZE];
        if (!joinStringsBounded(joined, sizeof joined, ";", nameCopy, vars, static_cast<const char*>(nullptr)))
          return SUPPORT_FAILED;
        std::strcpy(vars, joined);
        if (currentFirst) flags ^= FIND_SWAP_CURRENT_DIR;
        bare = colon + 1;
      }
    }
  }

  const bool swap = (flags & FIND_SWAP_CURRENT_DIR) != 0;
  const bool triedFirst = currentFirst != swap;
  char last[FN_PATH_SIZE] = "";
  int32_t result = 1;
  if (triedFirst) result = findFileAlongList(handle, last, bare, current, defaultSpec, defDev, defDir, flags);
  if (!found(result)) result = findFileAlongVariables(handle, last, bare, vars, defaultSpec, defDev, defDir, flags);
  if (!found(result) && !triedFirst)
    result = findFileAlongList(handle, last, bare, current, defaultSpec, defDev, defDir, flags);
  if (path) std::memcpy(path, last, std::strlen(last) + 1);
  return result;
}
