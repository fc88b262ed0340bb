// Taking file names apart and putting them together, joining lists, and the
// separator helpers.  Characters are always sought through the string
// operation set, so a trail byte of a double-byte character is never taken
// for a separator.
#include "support/support_internal.h"

#include <cstdarg>
#include <cstring>

#include "platform/platform.h"

namespace {

constexpr size_t kMaxName = FN_PATH_SIZE - 1;  // 127 bytes

// Last separator: the native one, the other only where the native is absent.
char* lastSeparator(char* s) {
  char* p = txStrrchr(s, plat::kSep);
  return p ? p : txStrrchr(s, plat::kAltSep);
}

void copyPart(char* out, const char* from, size_t len) {
  std::memcpy(out, from, len);
  out[len] = '\0';
}

}  // namespace

bool support_detail::parseFileNameChecked(const char* name, char* device, char* directory, char* nameOut,
                                          char* extension) {
  if (!name || !*name) return true;

  // Only the text before the first ';' is the file name.
  const char* semi = txStrchr(name, ';');
  const size_t len = semi ? static_cast<size_t>(semi - name) : std::strlen(name);
  if (len > kMaxName) return false;
  char work[FN_PATH_SIZE];
  copyPart(work, name, len);

  char* rest = work;
  const char* dev = "";
  size_t devLen = 0;
  char* colon = txStrchr(work, ':');
#ifndef _WIN32
  // POSIX names may hold ':' anywhere; one after a separator is part of a
  // directory or file name, not the end of a device.
  if (colon) {
    char* sep = txStrpbrk(work, "/\\");
    if (sep && sep < colon) colon = nullptr;
  }
#endif
  if (colon) {
    dev = work;
    devLen = static_cast<size_t>(colon - work);
    rest = colon + 1;
  }
  if (devLen >= FN_DEVICE_SIZE) return false;

  // Parts found, as spans of the working copy.
  const char* ext = nullptr;
  size_t extLen = 0;
  const char* nm = nullptr;
  size_t nmLen = 0;
  size_t dirLen = std::strlen(rest);

  char* lastNative = txStrrchr(rest, plat::kSep);
  char* lastOther = txStrrchr(rest, plat::kAltSep);
  const bool onlyDirectory = (lastNative && lastNative[1] == '\0') || (lastOther && lastOther[1] == '\0');
  if (!onlyDirectory) {
    const char* boundary = lastSeparator(rest);
    if (!boundary) boundary = rest;
    char* dot = txStrrchr(rest, '.');
    if (dot && dot >= boundary) {
      ext = dot + 1;
      extLen = std::strlen(ext);
      *dot = '\0';
    }
    char* cut = lastSeparator(rest);
    if (!cut) cut = txStrrchr(rest, ']');
    if (cut) {
      nm = cut + 1;
      dirLen = static_cast<size_t>(cut + 1 - rest);
    } else {
      nm = rest;
      dirLen = 0;
    }
    nmLen = std::strlen(nm);
  }
  if (extLen >= FN_EXT_SIZE || nmLen >= FN_NAME_SIZE) return false;

  // Everything fits: write the outputs.
  if (device) copyPart(device, dev, devLen);
  if (ext && extension) copyPart(extension, ext, extLen);
  char dirText[FN_DIR_SIZE];
  copyPart(dirText, rest, dirLen);  // before the name is copied out of the same bytes
  if (nm && nameOut) copyPart(nameOut, nm, nmLen);
  if (dirLen > 0 && directory && !txStrchr(dirText, '[')) copyPart(directory, dirText, dirLen);
  return true;
}

void parseFileName(const char* name, char* device, char* directory, char* nameOut, char* extension) {
  support_detail::parseFileNameChecked(name, device, directory, nameOut, extension);
}

namespace {

// Appends to a fixed buffer; remembers when something did not fit.
struct Builder {
  char* buf;
  size_t size;
  size_t len = 0;
  bool overflow = false;

  Builder(char* b, size_t s) : buf(b), size(s) { buf[0] = '\0'; }
  void add(const char* s) {
    if (!s || overflow) return;
    const size_t n = std::strlen(s);
    if (len + n >= size) {
      overflow = true;
      return;
    }
    std::memcpy(buf + len, s, n + 1);
    len += n;
  }
};

}  // namespace

void buildFileName(char* out, const char* device, const char* directory, const char* name, const char* extension) {
  if (!out) return;
  if (!device) device = "";
  if (!directory) directory = "";
  if (!name) name = "";
  if (!extension) extension = "";

  char dir[FN_DIR_SIZE];
  if (std::strlen(directory) >= sizeof dir) {
    out[0] = '\0';
    return;
  }
  std::strcpy(dir, directory);
  bool root = false;
  const size_t dl = std::strlen(dir);
  // The last character, not just the last byte, must be the separator.
  char* last = txStrrchr(dir, plat::kSep);
  if (dl > 0 && last == dir + dl - 1) {
    if (dl == 1) root = true;
    else *last = '\0';
  }

  char result[FN_PATH_SIZE];
  Builder b(result, sizeof result);
  b.add(device);
  if (*device) b.add(":");
  b.add(dir);
  const char sep[2] = {plat::kSep, '\0'};
  if (*dir && *name && !root) b.add(sep);
  b.add(name);
  if (*name && *extension) b.add(".");
  b.add(extension);
  if (b.overflow) {
    out[0] = '\0';  // too long for a file name: refused
    return;
  }
  std::memcpy(out, result, b.len + 1);
}

namespace {

char* joinList(char* out, size_t size, const char* separator, va_list ap) {
  if (!out) return nullptr;
  if (size == 0) return nullptr;
  const char* sep = separator ? separator : ";";
  Builder b(out, size);
  const char* piece = va_arg(ap, const char*);
  while (piece) {
    b.add(piece);
    const char* next = va_arg(ap, const char*);
    if (next && *next) b.add(sep);
    piece = next;
  }
  if (b.overflow) {
    out[0] = '\0';
    return nullptr;
  }
  return out;
}

}  // namespace

char* joinStrings(char* out, const char* separator, ...) {
  va_list ap;
  va_start(ap, separator);
  char* r = joinList(out, static_cast<size_t>(-1), separator, ap);
  va_end(ap);
  return r;
}

char* joinStringsBounded(char* out, size_t outSize, const char* separator, ...) {
  va_list ap;
  va_start(ap, separator);
  char* r = joinList(out, outSize, separator, ap);
  va_end(ap);
  return r;
}

int32_t isListSeparator(const char* c) { return (c && *c == ';') ? 1 : 0; }

void putListSeparator(char* c) {
  if (c) *c = ';';
}

int32_t isDirectorySeparator(const char* c) { return (c && plat::isSep(*c)) ? 1 : 0; }

void putDirectorySeparator(char* c) {
  if (c) *c = plat::kSep;
}
