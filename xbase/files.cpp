/*
 * Moves whole buffers between memory and platform streams, takes paths apart, and prepares new
 * files for a commit. The functions that split a path cut it at directoryEnd, so a dot in a
 * directory name is not taken for an extension. Case is folded for ASCII letters only.
 * StagedFiles::write creates, fills and syncs the new files and records each as a pair; whoever
 * puts them in place must then clear the list, for the destructor deletes every source still in
 * it.
 */
#include "xbase/files.h"

#include <cstdio>

namespace xb::detail {

bool readAt(plat::Stream* s, int64_t offset, void* buf, size_t n) {
  if (!s) return false;
  // An empty transfer succeeds without a platform call, so the null data() of an empty vector does
  // no harm; a null stream fails even then.
  return n == 0 || plat::readFrom(s, offset, buf, n) == n;
}

bool writeAt(plat::Stream* s, int64_t offset, const void* buf, size_t n) {
  return s && (n == 0 || plat::writeTo(s, offset, buf, n) == n);
}

bool readAll(plat::Stream* s, std::vector<uint8_t>& out, int64_t limit) {
  int64_t len = plat::length(s);
  // Tested before the resize, so a stream over the limit costs no memory.
  if (len < 0 || len > limit) return false;
  out.resize(static_cast<size_t>(len));
  return readAt(s, 0, out.data(), out.size());
}

bool copyContent(plat::Stream* from, plat::Stream* to) {
  int64_t len = plat::length(from);
  if (len < 0) return false;
  std::vector<uint8_t> buf(1 << 20);
  if (plat::seek(from, 0, SEEK_SET) != 0 || plat::seek(to, 0, SEEK_SET) != 0) return false;
  int64_t done = 0;
  while (done < len) {
    // Pieces of at most 1 MiB: a stream of 2.5 MiB goes over as 1, 1 and 0.5.
    size_t n = static_cast<size_t>(std::min<int64_t>(len - done, static_cast<int64_t>(buf.size())));
    if (plat::read(from, buf.data(), n) != n) return false;
    if (plat::write(to, buf.data(), n) != n) return false;
    done += static_cast<int64_t>(n);
  }
  if (plat::flush(to) != 0) return false;
  // Cutting comes last: a target that was longer than the source keeps its old tail until here.
  return plat::changeLength(to, len) == 0;
}

size_t directoryEnd(std::string_view path) {
  size_t native = path.rfind(plat::kSep);
  size_t colon = path.rfind(':');
  size_t best = std::string_view::npos;
  if (native != std::string_view::npos) best = native;
  else best = path.rfind(plat::kAltSep);
  // A colon counts only when it lies after the last separator: "C:A.DBF" gives 2, while
  // "C:/X/A.DBF" gives 5, past the slash.
  if (colon != std::string_view::npos && (best == std::string_view::npos || colon > best)) best = colon;
  return best == std::string_view::npos ? 0 : best + 1;
}

std::string directoryOf(std::string_view path) { return std::string(path.substr(0, directoryEnd(path))); }

std::string baseName(std::string_view path) { return std::string(path.substr(directoryEnd(path))); }

// Any dot in the last component counts, so "NAME." and ".X" both have an extension and
// withExtension leaves them alone.
bool hasExtension(std::string_view path) { return path.substr(directoryEnd(path)).find('.') != std::string_view::npos; }

std::string withExtension(std::string_view path, std::string_view ext) {
  std::string p(path);
  if (!hasExtension(path)) {
    p += '.';
    p += ext;
  }
  return p;
}

std::string replaceExtension(std::string_view path, std::string_view ext) {
  size_t d = directoryEnd(path);
  size_t dot = path.rfind('.');
  // A dot before d belongs to a directory: "A.B/NAME" with CGP becomes "A.B/NAME.CGP", not
  // "A.CGP".
  std::string p(dot != std::string_view::npos && dot >= d ? path.substr(0, dot) : path);
  p += '.';
  p += ext;
  return p;
}

std::string stem(std::string_view path) {
  std::string b = baseName(path);
  // Only the last extension goes: "A.B.C" gives "A.B".
  size_t dot = b.rfind('.');
  if (dot != std::string::npos) b.resize(dot);
  return b;
}

std::string upper(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

std::string upperLast(std::string_view path) {
  size_t d = directoryEnd(path);
  return std::string(path.substr(0, d)) + upper(path.substr(d));
}

bool equalNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

std::string absolutePath(std::string_view path) {
  bool absolute = !path.empty() && plat::isSep(path[0]);
  if (path.size() >= 2 && path[1] == ':') absolute = true;
  std::string p(path);
  if (!absolute) {
    std::string cwd = plat::currentDirectory();
    // When the current directory cannot be told, the path stays relative. Components such as ".."
    // are not resolved, so two spellings of one file can still differ.
    if (!cwd.empty()) p = cwd + plat::kSep + p;
  }
  // One kind of separator throughout, so that results can be compared as strings.
  for (char& c : p)
    if (plat::isSep(c)) c = plat::kSep;
  return p;
}

StagedFiles::~StagedFiles() {
  for (const auto& f : files) plat::remove(f.second.c_str(), true);
}

bool StagedFiles::write(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& contents) {
  std::vector<plat::Stream*> streams;
  bool ok = true;
  auto failed = [&](const std::string& what) {
    why = what + ": " + plat::errorText(plat::lastError());
    ok = false;
  };
  for (const auto& [target, bytes] : contents) {
    // osPath is asked first, for the name as it lies on disk; the staged name is built from that
    // one.
    const std::string name = absolutePath(plat::osPath(target.c_str()));
    const std::string source = name + ".NEW";
    // A file left by an earlier run has to go, because the "x" mode refuses a name that exists.
    if (plat::existsExact(source.c_str())) plat::remove(source.c_str(), true);
    plat::OpenOptions o;
    o.exactName = true;
    plat::Stream* s = plat::open(source.c_str(), "w+bx", o);
    if (!s) {
      failed("cannot create " + source);
      break;
    }
    // Recorded before the bytes are written, so that the destructor also removes a half-written
    // file. One that could not be created is not recorded.
    files.push_back({name, source});
    streams.push_back(s);
    if (plat::write(s, bytes.data(), bytes.size()) != bytes.size()) {
      failed("cannot write " + source);
      break;
    }
  }
  if (ok && plat::syncAll(streams.data(), streams.size()) != 0) failed("cannot sync the new files");
  for (plat::Stream* s : streams)
    if (plat::close(s) != 0 && ok) failed("cannot write the new files");
  return ok;
}

}  // namespace xb::detail
