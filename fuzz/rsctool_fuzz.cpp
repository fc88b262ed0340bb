// The fuzzed bytes are a source text for rsctool's parser and, at the same
// time, stored bytes for its list and definition decoders.  What the parser
// accepts must encode and decode back to itself, and every text must survive
// quoting and parsing again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "rsc/conv/conv.h"
#include "rsctool/encode.h"
#include "rsctool/source.h"
#include "rsctool/text.h"

using namespace rsctool;

namespace {
void check(bool ok) {
  if (!ok) std::abort();
}

bool sameEntries(const std::vector<ListEntry>& a, const std::vector<ListEntry>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].info != b[i].info || a[i].noText != b[i].noText || a[i].text != b[i].text) return false;
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t length) {
  std::vector<uint8_t> raw(bytes, bytes + length);
  int32_t headerInfo = 0;
  std::vector<ListEntry> entries;
  if (decodeList(raw, &headerInfo, &entries)) {
    ResourceSpec spec;
    spec.form = Form::List;
    spec.entries = entries;
    spec.hasHeaderInfo = true;
    spec.headerInfo = headerInfo;
    std::vector<uint8_t> again;
    check(encodeList(spec, &again));
    int32_t info2 = 0;
    std::vector<ListEntry> entries2;
    check(decodeList(again, &info2, &entries2) && info2 == headerInfo && sameEntries(entries, entries2));
  }
  std::vector<DefItem> items;
  decodeDefinition(raw, &items);

  Source source;
  std::vector<std::string> errors;
  std::string text(reinterpret_cast<const char*>(bytes), length);
  if (!parseSource("fuzz", text, &source, &errors, false)) return 0;
  for (const ResourceSpec& r : source.resources) {
    if (r.form == Form::List) {
      std::vector<uint8_t> stored;
      check(encodeList(r, &stored));
      int32_t info = 0;
      std::vector<ListEntry> back;
      check(decodeList(stored, &info, &back));
      check(sameEntries(r.entries, back));
      if (r.hasHeaderInfo) check(info == r.headerInfo);
      // A text printed by the dumper reads back unchanged.
      if (!r.entries.empty() && !r.entries[0].noText) {
        Source again;
        std::vector<std::string> errors2;
        std::string line = "strings 1\n " + quote(r.entries[0].text) + "\nend\n";
        check(parseSource("again", line, &again, &errors2, false));
        check(again.resources.size() == 1 && again.resources[0].entries.size() == 1 &&
              again.resources[0].entries[0].text == r.entries[0].text);
      }
    } else if (r.form == Form::Definition) {
      std::vector<uint8_t> stored = encodeDefinition(r, *rm::nativeDescriptor());
      std::vector<DefItem> back;
      check(decodeDefinition(stored, &back) && back.size() == r.items.size());
    }
    uint32_t code = 0;
    check(parseType(typeText(r.type), &code) && code == r.type);
  }
  return 0;
}
