/*
 * Turns a group file into the paths of the index files it lists, and builds such a file from
 * names. groupFileIndexes derives the group file's path from the data file's, readGroupFile loads
 * the bytes under a size limit, and parseGroupFile picks the text or the binary form and passes
 * each name through addName. A failure part way leaves the names found so far in the list, so
 * callers should use it only on kOk.
 */
#include "xbase/group.h"

#include <cstdint>
#include <cstring>

#include "platform/platform.h"
#include "xbase/bytes.h"
#include "xbase/damage.h"
#include "xbase/files.h"
#include "xbase/xbase.h"

namespace xb::detail {

namespace {

// Tab, line feed, carriage return, Ctrl-Z (the end mark of DOS text files) and space.
bool isGap(uint8_t c) { return c == 9 || c == 10 || c == 13 || c == 26 || c == 32; }

int addName(const std::string& directory, const std::string& name, std::vector<std::string>& out, std::string* why) {
  // The platform calls take C strings, which would end at the NUL and name another file.
  if (name.find('\0') != std::string::npos) return damaged(why, "index name with a NUL byte");
  // Measured before the extension is added, so the finished path may be four characters longer
  // than the 257 allowed here.
  if (directory.size() + name.size() >= 258) return damaged(why, "index path too long");
  out.push_back(withExtension(directory + name, "NDX"));
  return kOk;
}

}  // namespace

int parseGroupFile(const std::vector<uint8_t>& b, const std::string& directory, std::vector<std::string>& out,
                   std::string* why) {
  out.clear();
  if (b.size() < 4) return damaged(why, "group file shorter than its count");
  int32_t count = getS32(b.data());
  // The first four bytes decide the form. ASCII text, gaps included, has no byte below 9, so read
  // as a number it is at least 0x09090909 in either byte order, far above 64. A count of zero or
  // less falls through to the binary loop and gives an empty list.
  if (count >= 65) {
    size_t i = 0;
    while (i < b.size()) {
      while (i < b.size() && isGap(b[i])) ++i;
      size_t start = i;
      while (i < b.size() && !isGap(b[i])) ++i;
      // False only when the file ends in gaps and no name follows them.
      if (i > start) {
        int rc = addName(directory, std::string(reinterpret_cast<const char*>(&b[start]), i - start), out, why);
        if (rc != kOk) return rc;
      }
    }
    return kOk;
  }
  size_t pos = 4;
  for (int32_t n = 0; n < count; ++n) {
    // pos never passes b.size(), so the unsigned subtraction cannot wrap. One entry "CUST" makes
    // 12 bytes, and pos goes from 4 to 8 to 12.
    if (b.size() - pos < 4) return damaged(why, "group file ends inside an entry");
    int32_t len = getS32(&b[pos]);
    pos += 4;
    if (len < 0 || static_cast<uint64_t>(len) > b.size() - pos)
      return damaged(why, "name length past the end of the group file");
    int rc =
        addName(directory, std::string(reinterpret_cast<const char*>(&b[pos]), static_cast<size_t>(len)), out, why);
    if (rc != kOk) return rc;
    pos += static_cast<size_t>(len);
  }
  // Bytes after the last counted entry are ignored.
  return kOk;
}

int readGroupFile(const std::string& path, std::vector<std::string>& out, std::string* why, bool noFollow) {
  plat::OpenOptions o;
  o.regularOnly = true;
  o.noFollow = noFollow;
  const plat::OwnedStream s{plat::open(path.c_str(), "rb", o)};
  if (!s) {
    if (why) *why = plat::errorText(plat::lastError());
    return kErrOpen;
  }
  std::vector<uint8_t> b;
  // A group file lists names; anything near this size is not one.
  const int64_t length = plat::length(s.get());
  bool ok = readAll(s.get(), b, int64_t{64} << 20);
  const int error = plat::lastError();
  // readAll also returns false for a file over the limit, where no system call failed and the
  // error text would mislead; the length taken beforehand tells the two apart.
  if (!ok && length >= 0 && length > (int64_t{64} << 20)) return damaged(why, "too long for a group file");
  if (!ok) {
    if (why) *why = "cannot read it: " + plat::errorText(error);
    return kErrRead;
  }
  return parseGroupFile(b, directoryOf(path), out, why);
}

// Names go in as given, without directory or extension being touched. Pass at most 64:
// parseGroupFile takes a higher count for the text form.
std::vector<uint8_t> buildGroupFile(const std::vector<std::string>& names) {
  std::vector<uint8_t> b(4);
  put32(b.data(), static_cast<uint32_t>(names.size()));
  for (const auto& n : names) {
    uint8_t len[4];
    put32(len, static_cast<uint32_t>(n.size()));
    b.insert(b.end(), len, len + 4);
    b.insert(b.end(), n.begin(), n.end());
  }
  return b;
}

}  // namespace xb::detail

namespace xb {

int groupFileIndexes(const char* dbfPath, std::vector<std::string>& indexPaths, std::string* why) {
  indexPaths.clear();
  if (!dbfPath || !*dbfPath) {
    if (why) *why = "no data file name";
    return kErrArgument;
  }
  // Named from the data file as it is found, as an open looks for it.
  const std::string data = detail::absolutePath(plat::osPath(detail::withExtension(dbfPath, "DBF").c_str()));
  // The data file's extension is swapped, so "CUST" becomes CUST.DBF and then CUST.CGP. noFollow
  // keeps its default here, so a link is accepted.
  return detail::readGroupFile(detail::replaceExtension(data, "CGP"), indexPaths, why);
}

}  // namespace xb
