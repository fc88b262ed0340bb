// The text source of a resource file (see doc/rsctool-source.md) and its parser.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rsctool {

// One entry of a string list: its info words and its text; noText stands
// for a record without text bytes (written "-").
struct ListEntry {
  std::vector<int32_t> info;
  std::string text;
  bool noText = false;
};

// One item of a data definition.  `adapt` items take their alignment and
// format words from the platform of the file being built.
struct DefItem {
  uint32_t kind = 0, align = 0, format = 0, extra = 0;
  bool adapt = false;
};

enum class Form { List, Data, Definition };

struct ResourceSpec {
  int line = 0;
  uint32_t type = 0;
  int32_t id = 0;
  std::string alias;  // empty = none
  Form form = Form::Data;
  // Form::List
  bool hasHeaderInfo = false;
  int32_t headerInfo = 0;
  std::vector<ListEntry> entries;
  // Form::Data
  std::vector<uint8_t> bytes;
  // Form::Definition (type "dDef", id = the described type)
  std::vector<DefItem> items;
};

struct Source {
  std::string title;
  bool hasTitle = false;
  uint32_t userCode = 0;
  int32_t platformId = 0;
  std::string platformName;
  int platformLine = 0;
  std::vector<ResourceSpec> resources;
};

// Parses `text` (from file `name`, whose directory resolves `file` paths;
// with readFiles false, `file` lines are refused instead of read).  Errors
// are appended as "name:line: message" lines; true when there are none.
bool parseSource(const std::string& name, const std::string& text, Source* source, std::vector<std::string>* errors,
                 bool readFiles = true);

// Reads a whole file through the platform layer; false when it cannot.
bool readWholeFile(const std::string& path, std::vector<uint8_t>* bytes);

// The platform id of a name of the platform table, or of a number the table
// knows; -1 when neither.
int32_t platformByName(const std::string& name);

}  // namespace rsctool
