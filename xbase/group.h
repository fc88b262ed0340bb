// Group files (.CGP): the list of index files opened with a table.  The
// format, both of its forms and what is refused are described once, in
// doc/FORMATS.md.
#pragma once

#include <string>
#include <vector>

namespace xb::detail {

// Reads the group file at `path` and gives the index file paths to open:
// each name prefixed with the group file's directory (prefix and name
// together below 258 characters), NDX added when the name has no extension.
// kOk, kErrOpen (cannot be opened) or kErrDamaged; why tells what is wrong
// with the file, without naming it.  With `noFollow` a link is refused
// (the group file of a table opened for update, which a reindex replaces).
int readGroupFile(const std::string& path, std::vector<std::string>& indexPaths, std::string* why,
                  bool noFollow = false);
// Parses group file bytes (exposed for tests and fuzzing).
int parseGroupFile(const std::vector<uint8_t>& bytes, const std::string& directory,
                   std::vector<std::string>& indexPaths, std::string* why);
// Binary form for the given tag names.
std::vector<uint8_t> buildGroupFile(const std::vector<std::string>& names);

}  // namespace xb::detail
