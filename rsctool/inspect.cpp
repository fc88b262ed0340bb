// rsctool list and dump: what they print is source text that build reads
// back into the same resources (see doc/rsctool-source.md).
#include <cstdio>
#include <cstring>

#include "rsc/conv/conv.h"
#include "rsc/rsc.h"
#include "rsctool/commands.h"
#include "rsctool/encode.h"
#include "rsctool/source.h"
#include "rsctool/text.h"

namespace rsctool {

namespace {

// One resource as list and dump address it. An empty alias means it has none, and fetch then loads
// by type and id alone.
struct Found {
  uint32_t type;
  int32_t id;
  std::string alias;
};

// Opens the file for reading; prints the reason and returns 0 on failure.
rm::rfHandle openForReading(const std::string& path) {
  rm::rfHandle h = 0;
  int32_t status = rm::openFile(&h, path.c_str(), 0);
  if (status != 0) {
    err("rsctool: cannot open " + path + ": " + statusText(status) + "\n");
    return 0;
  }
  return h;
}

std::string hex32(uint32_t v) {
  // Room for "0x", eight digits and the NUL.
  char b[11];
  std::snprintf(b, sizeof b, "0x%08X", v);
  return b;
}

std::string header(rm::rfHandle h, int32_t* platformId) {
  char title[64] = {0};
  uint32_t userCode = 0;
  *platformId = 0;
  rm::handleInfo(title, sizeof title, h, rm::FQ_TITLE, rm::getCurrentOwner());
  rm::handleInfo(&userCode, sizeof userCode, h, rm::FQ_USER_CODE, rm::getCurrentOwner());
  rm::handleInfo(platformId, sizeof *platformId, h, rm::FQ_PLATFORM, rm::getCurrentOwner());
  // Forces an end on a title that fills the buffer, so at most 63 characters are printed.
  title[63] = 0;
  std::string text = "title " + quote(title) + "\n" + "usercode " + hex32(userCode) + "\n";
  // Platform id 0 prints no platform line. Callers also use the id to tell whether the manager
  // keeps the file's alias lists itself.
  if (*platformId != 0) text += std::string("platform ") + rm::platformName(*platformId) + "\n";
  return text;
}

// The alias of the resource at a position, however long.
bool aliasAt(rm::rfHandle h, uint32_t type, int32_t position, std::string* alias) {
  std::string buffer(64, '\0');
  uint32_t length = 0;
  int32_t status = rm::aliasAtPosition(buffer.data(), uint32_t(buffer.size()), &length, h, type, position);
  // The first call tries 64 bytes. A bad-argument status counts as "buffer too small" only if the
  // reported length is larger than that; the second call then uses that length. Assigning from
  // c_str() drops the unused zero bytes.
  if (status == rm::RM_ERR_BAD_ARGUMENT && length > buffer.size()) {
    buffer.resize(length);
    status = rm::aliasAtPosition(buffer.data(), uint32_t(buffer.size()), &length, h, type, position);
  }
  if (status != 0) return false;
  *alias = buffer.c_str();
  return true;
}

// Every resource of the file in type-table order, then id order.
std::vector<Found> resources(rm::rfHandle h) {
  std::vector<Found> all;
  int32_t live = 0;
  if (rm::handleInfo(&live, sizeof live, h, rm::FQ_LIVE_TYPES, rm::getCurrentOwner()) != 0 || live <= 0) return all;
  // Sized by the live-type count queried just before, so the table of types fits exactly.
  std::vector<uint32_t> types(static_cast<size_t>(live), 0);
  rm::handleInfo(types.data(), static_cast<uint32_t>(types.size() * 4), h, rm::FQ_ALL_TYPES, rm::getCurrentOwner());
  for (uint32_t type : types) {
    int32_t count = 0;
    rm::resourceQuery(&count, h, type, rm::RQ_COUNT, nullptr);
    for (int32_t i = 0; i < count; ++i) {
      int32_t id = 0;
      std::string alias;
      // A failed query ends the listing of this type only; the types after it are still listed.
      if (rm::resourceQuery(&id, h, type, rm::RQ_ID_AT, &i) != 0 || !aliasAt(h, type, i, &alias)) break;
      all.push_back({type, id, alias});
    }
  }
  return all;
}

// Loads one resource's native bytes; the status on failure.
int32_t fetch(rm::rfHandle h, const Found& r, std::vector<uint8_t>* bytes) {
  // The load functions return only a pointer and leave the reason in the manager's error state. It
  // is cleared first so that an older error is not reported for this resource; a null pointer with
  // no error set counts as not found.
  rm::setManagerError(0);
  void* data = r.alias.empty() ? rm::load(h, r.type, r.id) : rm::loadByAlias(h, r.type, r.id, r.alias.c_str());
  if (data == nullptr) return rm::managerError() ? rm::managerError() : rm::RM_ERR_NOT_FOUND;
  int32_t size = 0;
  rm::resourceInfo(&size, sizeof size, data, rm::RI_DATA_SIZE);
  // The bytes are copied before the manager's block is released, so they stay valid after this
  // function.
  bytes->assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  rm::free(data);
  return 0;
}

std::string aliasPart(const Found& r) { return r.alias.empty() ? "" : " alias " + quote(r.alias); }

// Can show any bytes, which makes it the fallback for block. Sixteen bytes go on a line, so 20
// bytes give one line of 16 and one of 4.
std::string hexBlock(const Found& r, const std::vector<uint8_t>& bytes) {
  std::string text = "data " + typeText(r.type) + " " + std::to_string(r.id) + aliasPart(r) + "\n";
  for (size_t i = 0; i < bytes.size(); i += 16) {
    text += "  hex";
    for (size_t k = i; k < bytes.size() && k < i + 16; ++k) {
      char b[4];
      std::snprintf(b, sizeof b, " %02x", bytes[k]);
      text += b;
    }
    text += "\n";
  }
  return text + "end\n";
}

// Returns an empty string when the bytes cannot be shown as a list, and block then prints hex.
std::string listBlock(const Found& r, const std::vector<uint8_t>& bytes) {
  ResourceSpec spec;
  spec.type = r.type;
  spec.form = Form::List;
  int32_t headerInfo = 0;
  if (!decodeList(bytes, &headerInfo, &spec.entries)) return "";
  spec.headerInfo = headerInfo;
  size_t firstN = spec.entries.empty() ? 0 : spec.entries[0].info.size();
  // The info line is needed only when the header differs from the number of info words in the
  // first entry. A header of 2 before an entry with two words prints nothing, while a header of 3
  // prints "info 3". With no entries the header is compared with 0.
  spec.hasHeaderInfo = static_cast<size_t>(headerInfo) != firstN;
  std::vector<uint8_t> again;
  // Encoding again catches what entries cannot carry, such as bytes after an inner NUL, which
  // decodeList accepts but drops.
  if (!encodeList(spec, &again) || again != bytes) return "";  // not writable as text
  std::string text = r.type == rm::TYPE_MESSAGES ? "messages " : "strings ";
  text += std::to_string(r.id) + aliasPart(r) + "\n";
  if (spec.hasHeaderInfo) text += "  info " + std::to_string(headerInfo) + "\n";
  for (const ListEntry& e : spec.entries) {
    text += " ";
    for (int32_t w : e.info) {
      text += ' ';
      text += std::to_string(w);
    }
    // A bare dash marks an entry without text, so it stays distinct from the quoted empty text.
    if (e.noText) {
      text += " -\n";
    } else {
      text += ' ';
      text += quote(e.text);
      text += '\n';
    }
  }
  return text + "end\n";
}

std::string definitionBlock(const Found& r, const std::vector<uint8_t>& bytes) {
  std::vector<DefItem> items;
  // The id of a definition is the code of the type it describes, and the printed line has no place
  // for an alias, so a definition with one is left to the hex form.
  if (!r.alias.empty() || !decodeDefinition(bytes, &items)) return "";
  std::string text = "definition " + typeText(static_cast<uint32_t>(r.id)) + "\n";
  for (const DefItem& i : items)
    text += "  item " + std::to_string(i.kind) + " " + std::to_string(i.align) + " " + std::to_string(i.format) + " " +
            std::to_string(i.extra) + "\n";
  return text + "end\n";
}

// True when building the printed block gives back exactly these bytes (a
// foreign message list may, for instance, break the order build insists on).
bool buildsBack(const std::string& text, const std::vector<uint8_t>& bytes) {
  // Runs the text through build's own parser and encoders, and it must yield exactly one resource.
  Source source;
  std::vector<std::string> errors;
  // The platform line only lifts the 16-character limit of old-layout aliases.
  if (!parseSource("dump", "platform native\n" + text, &source, &errors, false) || source.resources.size() != 1)
    return false;
  const ResourceSpec& spec = source.resources[0];
  std::vector<uint8_t> again;
  if (spec.form == Form::List) {
    if (!encodeList(spec, &again)) return false;
  } else if (spec.form == Form::Definition) {
    again = encodeDefinition(spec, *rm::nativeDescriptor());
  } else {
    again = spec.bytes;
  }
  return again == bytes;
}

std::string block(const Found& r, const std::vector<uint8_t>& bytes) {
  std::string text;
  if (r.type == rm::TYPE_MESSAGES || r.type == rm::TYPE_STRING_LIST) text = listBlock(r, bytes);
  if (r.type == rm::TYPE_DATA_DEF) text = definitionBlock(r, bytes);
  // The readable form is kept only if it exists and is proven to give the same bytes. Types
  // without a readable form arrive here with empty text and go straight to hex.
  if (text.empty() || !buildsBack(text, bytes)) text = hexBlock(r, bytes);
  return text;
}

bool parseId(const std::string& t, int32_t* id) {
  // The number is tried first, so text that could be read as either is taken as a plain id.
  if (parseInt32(t, id)) return true;
  uint32_t code = 0;
  if (!parseType(t, &code)) return false;
  *id = static_cast<int32_t>(code);  // definitions are numbered by type codes
  return true;
}

}  // namespace

int commandList(const std::string& path) {
  rm::rfHandle h = openForReading(path);
  if (h == 0) return 1;
  int32_t platformId = 0;
  std::string text = "# resources of " + path + "\n" + header(h, &platformId);
  int status = 0;
  // An unreadable resource still gets its line, with the reason in place of the size. The listing
  // goes on, and only the exit status becomes 1.
  for (const Found& r : resources(h)) {
    std::vector<uint8_t> bytes;
    int32_t s = fetch(h, r, &bytes);
    text += "# resource " + typeText(r.type) + " " + std::to_string(r.id);
    if (s == 0) text += " size " + std::to_string(bytes.size());
    else text += " unreadable: " + statusText(s), status = 1;
    text += aliasPart(r);
    if (r.type == rm::TYPE_ALIAS && platformId != 0) text += " (aliases, kept by the manager)";
    text += "\n";
  }
  out(text);
  rm::closeFile(h);
  rm::shutdownManager();
  return status;
}

int commandDump(const std::string& path, const std::string& typeArg, const std::string& idArg, const std::string& alias,
                bool hasAlias) {
  Found wanted{0, 0, alias};
  bool all = typeArg.empty();
  // The arguments are checked before the file is opened. Bad ones give exit status 2, while
  // trouble with the file or a resource gives 1.
  if (!all && (!parseType(typeArg, &wanted.type) || !parseId(idArg, &wanted.id))) {
    err("rsctool: bad type or id: " + typeArg + " " + idArg + "\n");
    return 2;
  }
  rm::rfHandle h = openForReading(path);
  if (h == 0) return 1;
  int status = 0;
  std::string text;
  if (all) {
    int32_t platformId = 0;
    text = "# resources of " + path + "\n" + header(h, &platformId);
    for (const Found& r : resources(h)) {
      // The alias lists of a file with a platform are written by the manager.
      if (r.type == rm::TYPE_ALIAS && platformId != 0) continue;
      std::vector<uint8_t> bytes;
      int32_t s = fetch(h, r, &bytes);
      if (s != 0) {
        err("rsctool: cannot load " + typeText(r.type) + " " + std::to_string(r.id) + ": " + statusText(s) + "\n");
        status = 1;
        // One resource that fails to load is left out and the rest are still dumped, so the output
        // may be incomplete when the exit status is 1.
        continue;
      }
      text += '\n';
      text += block(r, bytes);
    }
  } else {
    // Without an alias given, the entry that carries none is wanted, unless
    // the only one of that id has an alias.
    if (!hasAlias) {
      // An entry without an alias ends the search at once. If nothing matches, the alias stays as
      // passed in and fetch reports the failure.
      for (const Found& r : resources(h))
        if (r.type == wanted.type && r.id == wanted.id) {
          wanted.alias = r.alias;
          if (r.alias.empty()) break;
        }
    }
    std::vector<uint8_t> bytes;
    int32_t s = fetch(h, wanted, &bytes);
    if (s != 0) {
      err("rsctool: cannot load " + typeText(wanted.type) + " " + std::to_string(wanted.id) + aliasPart(wanted) + ": " +
          statusText(s) + "\n");
      status = 1;
    } else {
      text = block(wanted, bytes);
    }
  }
  // Everything is printed in one piece at the end. After a failed single dump the text is empty,
  // so only the error message appears.
  out(text);
  rm::closeFile(h);
  rm::shutdownManager();
  return status;
}

}  // namespace rsctool
