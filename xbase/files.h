// File and path helpers of the engine, all on top of plat::.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace xb::detail {

// Positioned reads and writes of whole buffers; false on any short transfer.
bool readAt(plat::Stream* s, int64_t offset, void* buf, size_t n);
bool writeAt(plat::Stream* s, int64_t offset, const void* buf, size_t n);
// Reads the whole stream (at most `limit` bytes) into `out`.
bool readAll(plat::Stream* s, std::vector<uint8_t>& out, int64_t limit = INT64_MAX);
// Copies the whole content of `from` into `to` (truncating `to` to its size).
bool copyContent(plat::Stream* from, plat::Stream* to);

// Position of the directory part's end: index just past the last separator
// (the native one preferred, the other taken only when the native one is
// absent) or ':'; 0 when there is none.
size_t directoryEnd(std::string_view path);
std::string directoryOf(std::string_view path);                          // including the separator
std::string baseName(std::string_view path);                             // last component
bool hasExtension(std::string_view path);                                // a '.' in the last component
std::string withExtension(std::string_view path, std::string_view ext);  // adds when none
std::string replaceExtension(std::string_view path, std::string_view ext);
std::string stem(std::string_view path);       // last component without extension
std::string upperLast(std::string_view path);  // last component upper-cased (ASCII)
std::string upper(std::string_view s);
bool equalNoCase(std::string_view a, std::string_view b);
// Absolute form of a path (current directory prefixed when relative), for
// telling whether two names denote the same file and for journals.
std::string absolutePath(std::string_view path);

// New files written beside their names (NAME.NEW) and synced, for a commit
// to rename over (or into) the names; removed again unless taken over
// (files cleared).
struct StagedFiles {
  std::vector<std::pair<std::string, std::string>> files;  // (target, source), absolute
  std::string why;                                         // what failed and the system's reason, when write() did
  StagedFiles() = default;
  StagedFiles(const StagedFiles&) = delete;
  StagedFiles& operator=(const StagedFiles&) = delete;
  ~StagedFiles();
  // Writes each (target, bytes); a target that exists under another case
  // keeps that name.  False, with why, when a file could not be made,
  // written, synced or closed.
  bool write(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& contents);
};

}  // namespace xb::detail
