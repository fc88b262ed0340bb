// Parser of the resource source: one statement per line, blocks closed by
// "end".  Every problem is reported with its line; parsing goes on after it
// so that one run shows all of them.
#include <cstring>
#include <set>
#include <tuple>

#include "platform/platform.h"
#include "rsc/conv/conv.h"
#include "rsc/rsc.h"
#include "rsctool/source.h"
#include "rsctool/text.h"

namespace rsctool {

namespace {

struct Token {
  std::string text;  // decoded bytes for quoted strings
  // Keeps "end" in double quotes apart from the keyword end; the parser compares keywords with
  // unquoted tokens.
  bool quoted = false;
};

// Gives -1 for a character that is no hex digit, which callers test before they combine two
// digits.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Splits one line into tokens; false with a message on a bad string.
bool lexLine(const std::string& line, std::vector<Token>* tokens, std::string* problem) {
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '#') {
      // A # counts as a comment where a token could start; inside a bare word such as AB#C it is
      // an ordinary character.
      return true;  // a comment runs to the end of the line
    } else if (c == '"') {
      Token t;
      t.quoted = true;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char d = line[i++];
        if (d == '"') {
          closed = true;
          break;
        }
        if (d != '\\') {
          t.text += d;
          continue;
        }
        // A backslash as the last character leaves closed false, so the line fails below as an
        // unclosed string.
        if (i >= line.size()) break;
        char e = line[i++];
        switch (e) {
          case 'n':
            t.text += '\n';
            break;
          case 'r':
            t.text += '\r';
            break;
          case 't':
            t.text += '\t';
            break;
          case '\\':
            t.text += '\\';
            break;
          case '"':
            t.text += '"';
            break;
          case 'x': {
            // Both digits are bounds-checked, so a string cut off after \x gives a message instead
            // of a read past the line. Exactly two digits are taken: \x41 is 4 * 16 + 1 = 65, and
            // \x414 is that byte followed by the character 4.
            int h = i < line.size() ? hexValue(line[i]) : -1;
            int l = i + 1 < line.size() ? hexValue(line[i + 1]) : -1;
            if (h < 0 || l < 0) {
              *problem = "\\x needs two hex digits";
              return false;
            }
            t.text += static_cast<char>(h * 16 + l);
            i += 2;
            break;
          }
          default:
            *problem = std::string("unknown escape \\") + e;
            return false;
        }
      }
      if (!closed) {
        *problem = "string not closed";
        return false;
      }
      tokens->push_back(t);
    } else if (c == '\'') {
      size_t close = line.find('\'', i + 1);
      if (close == std::string::npos) {
        *problem = "type code not closed";
        return false;
      }
      // The single quotes stay in the text and quoted stays false, because parseType recognises
      // this form by its quotes. Searching for the closing quote lets the code hold blanks, as in
      // 'a b '.
      tokens->push_back({line.substr(i, close - i + 1), false});
      i = close + 1;
    } else {
      size_t start = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '"') ++i;
      tokens->push_back({line.substr(start, i - start), false});
    }
  }
  return true;
}

// Keeps the separator so that a file name can be appended directly: "src/a.txt" gives "src/",
// while a bare "a.txt" gives an empty string and so leaves the appended path as written.
std::string directoryOf(const std::string& path) {
  size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// A colon in second place counts as a drive prefix, so even "C:x" is not joined to the source's
// directory.
bool isAbsolute(const std::string& p) { return (!p.empty() && plat::isSep(p[0])) || (p.size() > 1 && p[1] == ':'); }

struct KindName {
  const char* name;
  uint32_t kind;
};
const KindName kKinds[] = {{"int8", rm::ITEM_INT8},
                           {"int16", rm::ITEM_INT16},
                           {"int32", rm::ITEM_INT32},
                           {"double", rm::ITEM_DOUBLE},
                           {"opaque", rm::ITEM_OPAQUE}};

// Writes *kind on a match alone; the word must equal the table name exactly, in lower case.
bool scalarKind(const std::string& word, uint32_t* kind) {
  for (const KindName& k : kKinds)
    if (word == k.name) {
      *kind = k.kind;
      return true;
    }
  return false;
}

// State machine over lines. While open_ is null a line is a top-level statement; otherwise it goes
// to the handler for the form of the open block, which adds to current_. The line "end" hands the
// block to finishBlock, which checks it and appends it to the source. Errors are collected and do
// not stop the run, so the source may be incomplete or inconsistent whenever errors were added.
class Parser {
 public:
  Parser(const std::string& name, Source* source, std::vector<std::string>* errors, bool readFiles)
      : name_(name), source_(source), errors_(errors), readFiles_(readFiles) {}

  void run(const std::string& text) {
    size_t pos = 0;
    // The <= lets empty text, or text ending in a newline, yield one last empty line, which has no
    // tokens and does nothing.
    while (pos <= text.size()) {
      size_t nl = text.find('\n', pos);
      std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
      ++lineNo_;
      std::vector<Token> tokens;
      std::string problem;
      // A line that fails to lex is skipped whole, since its token list may hold just the part
      // before the problem.
      if (!lexLine(line, &tokens, &problem)) error(problem);
      else if (!tokens.empty()) statement(tokens);
      if (nl == std::string::npos) break;
      pos = nl + 1;
    }
    if (open_ != nullptr) {
      // Points the message at the line that opened the block, as the end of the text says little
      // about where the "end" is missing. The block is then finished like a closed one, so its
      // contents are still checked.
      lineNo_ = open_->line;
      error("block not closed with \"end\"");
      finishBlock();
    }
  }

 private:
  void error(const std::string& message) { errors_->push_back(name_ + ":" + std::to_string(lineNo_) + ": " + message); }

  void statement(const std::vector<Token>& t) {
    // A quoted first token gives an empty word, which matches no keyword.
    const std::string& word = t[0].quoted ? std::string() : t[0].text;
    // Blocks do not nest: inside one, words such as title or list go to the block's own handler
    // and are refused there as bad content.
    if (open_ != nullptr) {
      if (word == "end") {
        if (t.size() > 1) error("nothing may follow \"end\"");
        finishBlock();
      } else if (open_->form == rsctool::Form::List) {
        listLine(t);
      } else if (open_->form == rsctool::Form::Data) {
        dataLine(t);
      } else {
        definitionLine(t);
      }
      return;
    }
    if (word == "title") {
      if (!oneString(t, "title")) return;
      if (source_->hasTitle) return error("title given twice");
      // Sizes count decoded bytes, so an escape such as \x41 takes one of the 63.
      if (t[1].text.size() > 63) return error("title longer than 63 characters");
      if (t[1].text.find('\0') != std::string::npos) return error("title holds a NUL byte");
      source_->title = t[1].text;
      source_->hasTitle = true;
    } else if (word == "usercode") {
      if (t.size() != 2 || !parseUInt32(t[1].text, &source_->userCode) || t[1].quoted)
        return error("usercode needs one 32-bit number");
      if (seenUserCode_) return error("usercode given twice");
      seenUserCode_ = true;
    } else if (word == "platform") {
      if (t.size() != 2) return error("platform needs one name");
      if (source_->platformLine) return error("platform given twice");
      int32_t id = platformByName(t[1].text);
      if (id < 0) return error("unknown platform \"" + t[1].text + "\"");
      source_->platformId = id;
      source_->platformName = t[1].text;
      // Doubles as the "already given" mark for the test above; line numbers start at 1, so 0
      // means no platform line was accepted.
      source_->platformLine = lineNo_;
    } else if (word == "messages" || word == "strings") {
      openBlock(t, 1, word == "messages" ? rm::TYPE_MESSAGES : rm::TYPE_STRING_LIST, rsctool::Form::List);
    } else if (word == "list") {
      openBlock(t, 1, 0, rsctool::Form::List);
    } else if (word == "data") {
      openBlock(t, 1, 0, rsctool::Form::Data);
    } else if (word == "definition") {
      openDefinition(t);
    } else if (word == "end") {
      error("\"end\" without a block");
    } else {
      error("unknown statement \"" + (t[0].quoted ? quote(t[0].text) : t[0].text) + "\"");
    }
  }

  bool oneString(const std::vector<Token>& t, const char* what) {
    if (t.size() != 2 || !t[1].quoted) {
      error(std::string(what) + " needs one quoted text");
      return false;
    }
    return true;
  }

  // messages ID [alias "A"] / strings ID [alias "A"] / list TYPE ID ... / data TYPE ID ...
  void openBlock(const std::vector<Token>& t, size_t at, uint32_t fixedType, rsctool::Form form) {
    ResourceSpec spec;
    spec.line = lineNo_;
    spec.form = form;
    spec.type = fixedType;
    bool ok = true;
    // A fixedType of 0 means the type code stands on the line, which moves the id one token
    // further. For "messages 5 alias "x"" at starts at 1 and reads the id; for "list TYPE 5" the
    // type is at 1 and the id at 2.
    if (fixedType == 0) {
      if (at >= t.size() || t[at].quoted || !parseType(t[at].text, &spec.type)) {
        error("a type code needs four characters, 'four' in quotes or 0x and 8 hex digits");
        ok = false;
      }
      ++at;
    }
    if (at >= t.size() || t[at].quoted || !parseInt32(t[at].text, &spec.id)) {
      error("a resource id needs a 32-bit number");
      ok = false;
    }
    ++at;
    if (at < t.size()) {
      // Exactly two tokens must remain, the bare word alias and a quoted name, so anything after
      // the name is refused too.
      if (t[at].quoted || t[at].text != "alias" || at + 2 != t.size() || !t[at + 1].quoted) {
        error("only alias \"name\" may follow the id");
        ok = false;
      } else if (t[at + 1].text.empty() || t[at + 1].text.find('\0') != std::string::npos) {
        error("an alias needs at least one character and no NUL byte");
        ok = false;
      } else {
        spec.alias = t[at + 1].text;
      }
    }
    // Data definitions and aliases have their own layouts and cannot be written as string lists.
    // The test waits for ok because spec.type may not have been read otherwise.
    if (ok && (spec.type == rm::TYPE_DATA_DEF || spec.type == rm::TYPE_ALIAS) && form == rsctool::Form::List) {
      error("type " + typeText(spec.type) + " is not a string list");
      ok = false;
    }
    // The block opens even when its header is bad. Otherwise its lines would be taken for
    // top-level statements and each would add a misleading error; this way they are still checked,
    // and finishBlock drops the result.
    blockOk_ = ok;
    current_ = spec;
    open_ = &current_;
  }

  void openDefinition(const std::vector<Token>& t) {
    ResourceSpec spec;
    spec.line = lineNo_;
    spec.form = rsctool::Form::Definition;
    spec.type = rm::TYPE_DATA_DEF;
    uint32_t described = 0;
    blockOk_ = true;
    if (t.size() != 2 || t[1].quoted || !parseType(t[1].text, &described)) {
      error("definition needs the type code it describes");
      blockOk_ = false;
    }
    // The id of a definition is the described type code with its bits kept: ABCD is 0x41424344, so
    // the id is 1094861636. A code with the top bit set gives a negative id.
    spec.id = static_cast<int32_t>(described);
    current_ = spec;
    open_ = &current_;
  }

  void finishBlock() {
    ResourceSpec& s = current_;
    if (blockOk_) {
      // Errors about the block as a whole should name its opening line, so lineNo_ is switched to
      // it for these checks and put back afterwards.
      int here = lineNo_;
      lineNo_ = s.line;
      if (s.form == rsctool::Form::Data && s.bytes.empty()) error("a resource needs at least one byte");
      else if (s.form == rsctool::Form::Definition && s.items.empty()) error("a definition needs at least one item");
      else if (s.form == rsctool::Form::List && s.type == rm::TYPE_MESSAGES) checkMessages(s);
      auto key = std::make_tuple(s.type, s.id, s.alias);
      // Type, id and alias together form the key, so the same type and id may appear again under a
      // different alias. Blocks with a bad header never get here and do not reserve a key.
      if (!seen_.insert(key).second)
        error("resource " + typeText(s.type) + " " + std::to_string(s.id) +
              (s.alias.empty() ? "" : " alias " + quote(s.alias)) + " given twice");
      lineNo_ = here;
      // The resource is added even if a check above reported an error; the recorded error makes
      // parseSource return false.
      source_->resources.push_back(s);
    }
    // Must happen for dropped blocks too, or the following statements would still be read as block
    // contents.
    open_ = nullptr;
  }

  // Message lookups need every record to carry its number and to fit one
  // 2048-byte read piece, with numbers ascending.
  void checkMessages(const ResourceSpec& s) {
    uint64_t previous = 0;
    bool first = true;
    for (const ListEntry& e : s.entries) {
      if (e.info.empty()) return error("a message needs its number");
      // Numbers compare as unsigned, so -1 counts as 4294967295 and sorts after the positive ones.
      // Equal numbers are refused as well.
      uint32_t number = static_cast<uint32_t>(e.info[0]);
      if (!first && number <= previous)
        return error("message numbers must ascend (" + std::to_string(number) + " after " + std::to_string(previous) +
                     ")");
      // The extra byte is the text's ending NUL, so an empty text still takes one byte before
      // rounding, while "-" takes none.
      uint64_t length = e.noText ? 0 : e.text.size() + 1;
      // Eight fixed bytes, four per info word and the text rounded up to a multiple of 4. Two info
      // words and a text of 5 characters give 8 + 8 + 8 = 24. With one info word, a text of 2035
      // characters makes exactly 2048 and passes; one more character makes 2052 and fails.
      uint64_t record = 8 + 4 * e.info.size() + ((length + 3) & ~3ull);
      if (record > 2048)
        return error("message " + std::to_string(number) + " takes " + std::to_string(record) +
                     " bytes; a message record may take at most 2048");
      previous = number;
      first = false;
    }
  }

  // [info N] | INT... ("text" | -)
  void listLine(const std::vector<Token>& t) {
    // A quoted "info" is not this statement but the text of an entry without info words.
    if (!t[0].quoted && t[0].text == "info") {
      int32_t n = 0;
      if (t.size() != 2 || t[1].quoted || !parseInt32(t[1].text, &n) || n < 0)
        return error("info needs a count of 0 or more");
      if (!current_.entries.empty() || current_.hasHeaderInfo) return error("info must come once, before the entries");
      current_.hasHeaderInfo = true;
      current_.headerInfo = n;
      return;
    }
    ListEntry e;
    for (size_t i = 0; i + 1 < t.size(); ++i) {
      int32_t v = 0;
      if (t[i].quoted || !parseInt32(t[i].text, &v))
        return error("an entry is 32-bit numbers followed by one quoted text or -");
      e.info.push_back(v);
    }
    const Token& last = t.back();
    if (last.quoted) {
      // Texts are stored NUL-terminated, so a NUL inside would cut the text short for a reader.
      if (last.text.find('\0') != std::string::npos) return error("a text may not hold a NUL byte");
      e.text = last.text;
    } else if (last.text == "-") {
      e.noText = true;
    } else {
      return error("an entry ends with one quoted text or -");
    }
    current_.entries.push_back(e);
  }

  // hex BYTES... | text "bytes" | file "path"
  void dataLine(const std::vector<Token>& t) {
    const std::string& word = t[0].quoted ? std::string() : t[0].text;
    // Each line appends, so hex, text and file lines may be mixed in one block and their bytes
    // follow one another in source order.
    std::vector<uint8_t>& bytes = current_.bytes;
    if (word == "hex") {
      if (t.size() < 2) return error("hex needs bytes");
      for (size_t i = 1; i < t.size(); ++i) {
        const std::string& h = t[i].text;
        if (t[i].quoted || h.size() % 2 != 0) return error("hex bytes come as pairs of digits");
        // The even length checked above keeps k + 1 in range. The token 0A1b adds the bytes 10 and
        // 27.
        for (size_t k = 0; k < h.size(); k += 2) {
          int hi = hexValue(h[k]), lo = hexValue(h[k + 1]);
          if (hi < 0 || lo < 0) return error("\"" + h + "\" is not hex");
          bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
        }
      }
    } else if (word == "text") {
      if (!oneString(t, "text")) return;
      // The decoded bytes go in as they are, with no ending NUL; a source that needs one writes
      // \x00.
      bytes.insert(bytes.end(), t[1].text.begin(), t[1].text.end());
    } else if (word == "file") {
      if (!oneString(t, "file")) return;
      if (!readFiles_) return error("file inputs are not read here");
      // Relative paths start from the source file's directory, not the working directory, so a
      // build gives the same result wherever it is started.
      std::string path = isAbsolute(t[1].text) ? t[1].text : directoryOf(name_) + t[1].text;
      std::vector<uint8_t> content;
      if (!readWholeFile(path, &content)) return error("cannot read file \"" + path + "\"");
      bytes.insert(bytes.end(), content.begin(), content.end());
    } else {
      return error("data lines are hex, text or file");
    }
    if (bytes.size() > 0x7FFFFFFF) error("a resource may hold at most 2^31-1 bytes");
  }

  // item K A F E | int8|int16|int32|double|opaque [nomerge] [alignas KIND]
  // | group COUNT ITEMS | struct KIND | endstruct KIND
  void definitionLine(const std::vector<Token>& t) {
    DefItem item;
    const std::string& word = t[0].quoted ? std::string() : t[0].text;
    uint32_t kind = 0;
    // Refuses a missing or quoted token before parsing it, so the callers need no length test of
    // their own.
    auto number = [&](size_t i, uint32_t* v) { return i < t.size() && !t[i].quoted && parseUInt32(t[i].text, v); };
    if (word == "item") {
      // The four words are taken literally and adapt stays false, so an item line is not adjusted
      // to the platform.
      if (t.size() != 5 || !number(1, &item.kind) || !number(2, &item.align) || !number(3, &item.format) ||
          !number(4, &item.extra))
        return error("item needs four numbers: kind align format extra");
    } else if (scalarKind(word, &kind)) {
      item.kind = kind;
      // Leaves align and format at 0 here, to be filled in for the platform being built; kind and
      // extra are settled by this line.
      item.adapt = true;
      for (size_t i = 1; i < t.size(); ++i) {
        uint32_t as = 0;
        if (!t[i].quoted && t[i].text == "nomerge") {
          item.extra |= rm::ITEM_NO_MERGE;
        } else if (!t[i].quoted && t[i].text == "alignas" && i + 1 < t.size() && scalarKind(t[i + 1].text, &as)) {
          item.extra |= rm::itemAlignAs(as);
          // Steps over the KIND word, which the loop would otherwise refuse as an unknown option.
          ++i;
        } else {
          return error("after a scalar only nomerge and alignas KIND may follow");
        }
      }
    } else if (word == "group") {
      item.kind = rm::ITEM_GROUP;
      // A group keeps its repeat count in format and its body length, counted in items, in extra.
      // "group 0 2" therefore covers two items, repeated as often as the data says.
      if (t.size() != 3 || !number(1, &item.format) || !number(2, &item.extra) || item.extra == 0)
        return error("group needs a repeat count (0 = from the data) and a body of 1 or more items");
    } else if (word == "struct" || word == "endstruct") {
      // The kind whose alignment the structure takes goes into extra, for the end line as well as
      // the begin line.
      item.kind = word == "struct" ? rm::ITEM_STRUCT_BEGIN : rm::ITEM_STRUCT_END;
      item.adapt = true;
      if (t.size() != 2 || !scalarKind(t[1].text, &item.extra))
        return error(word + " needs the kind whose alignment it takes");
    } else {
      return error(
          "definition lines are item, int8, int16, int32, double, opaque, group, "
          "struct or endstruct");
    }
    current_.items.push_back(item);
  }

  std::string name_;
  Source* source_;
  std::vector<std::string>* errors_;
  bool readFiles_;
  int lineNo_ = 0;
  bool seenUserCode_ = false;
  // The block being read; its contents mean something while open_ points here. Opening a block
  // replaces it whole, so nothing carries over from the previous one.
  ResourceSpec current_;
  ResourceSpec* open_ = nullptr;
  // False when the header of the open block was refused; its lines are then parsed for their
  // errors but not stored.
  bool blockOk_ = false;
  std::set<std::tuple<uint32_t, int32_t, std::string>> seen_;
};

}  // namespace

bool parseSource(const std::string& name, const std::string& text, Source* source, std::vector<std::string>* errors,
                 bool readFiles) {
  // The caller's list may already hold messages from elsewhere, so success is judged by whether
  // this call added any.
  size_t before = errors->size();
  Parser parser(name, source, errors, readFiles);
  parser.run(text);
  // Aliases of files without a platform are stored in 16 bytes.
  if (source->platformId == 0) {
    // Checked after the run because a platform line may follow the resources it affects. An alias
    // of 16 bytes passes, one of 17 does not.
    for (const ResourceSpec& r : source->resources)
      if (r.alias.size() > 16)
        errors->push_back(name + ":" + std::to_string(r.line) + ": alias " + quote(r.alias) +
                          " is longer than 16 characters, the most a file without a platform keeps");
  }
  return errors->size() == before;
}

bool readWholeFile(const std::string& path, std::vector<uint8_t>* bytes) {
  plat::OwnedStream s(plat::open(path.c_str(), "rb"));
  if (!s) return false;
  bytes->clear();
  uint8_t buffer[65536];
  for (;;) {
    size_t n = plat::read(s.get(), buffer, sizeof buffer);
    bytes->insert(bytes->end(), buffer, buffer + n);
    if (bytes->size() > 0x7FFFFFFF) return false;
    if (n < sizeof buffer) return !plat::hasError(s.get());
  }
}

int32_t platformByName(const std::string& name) {
  // Names are compared first and exactly, so a table name wins over reading the same word as a
  // number.
  for (int32_t row = 0; row < rm::platformRowCount(); ++row)
    if (name == rm::platformRowName(row)) return rm::platformRowId(row);
  int32_t id = 0;
  // Zero has no need of a descriptor: it stands for a file without a platform.
  if (parseInt32(name, &id) && (id == 0 || rm::platformDescriptor(id) != nullptr)) return id;
  return -1;
}

}  // namespace rsctool
