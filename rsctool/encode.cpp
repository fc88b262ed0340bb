/*
 * Turns parsed resource specs into the bytes the manager stores, and stored bytes back into specs.
 * Lists are built by the manager's own image append, while definitions are written word by word,
 * with alignments and formats filled in from a platform descriptor where an item asks for it. The
 * decoders check each count and length against the buffer before reading and return false on a
 * mismatch. Status codes become readable text here as well.
 */
#include "rsctool/encode.h"

#include <cstring>

#include "rsc/conv/conv.h"
#include "rsc/rsc.h"
#include "rsc/strlist/strlist.h"
#include "support/support.h"

namespace rsctool {

namespace {
// The data handed to the manager are native words: little-endian bytes on
// every host, as the manager reads them.
void putNative(std::vector<uint8_t>* out, uint32_t v) {
  // The offset is taken before the resize, and data() after it, because growing the vector can
  // move its bytes.
  size_t at = out->size();
  out->resize(at + 4);
  putLE32(out->data() + at, v);
}
// Kinds without a wider size, struct markers included, count as 1 here, so alignOf gives them
// align1.
uint32_t kindSize(uint32_t kind) {
  switch (kind) {
    case rm::ITEM_INT16:
      return 2;
    case rm::ITEM_INT32:
      return 4;
    case rm::ITEM_DOUBLE:
      return 8;
    default:
      return 1;
  }
}
uint32_t alignOf(const rm::PlatformDescriptor& d, uint32_t kind) {
  switch (kindSize(kind)) {
    case 2:
      return d.align2;
    case 4:
      return d.align4;
    case 8:
      return d.align8;
    default:
      return d.align1;
  }
}
uint32_t formatOf(const rm::PlatformDescriptor& d, uint32_t kind) {
  switch (kind) {
    case rm::ITEM_INT16:
      return d.format2;
    case rm::ITEM_INT32:
      return d.format4;
    case rm::ITEM_DOUBLE:
      return d.format8;
    default:
      return 0;
  }
}
}  // namespace

// The image belongs to this function from the first append on and is freed on both exits. False
// means that an append failed, and bytes is then untouched.
bool encodeList(const ResourceSpec& spec, std::vector<uint8_t>* bytes) {
  void* image = nullptr;
  uint32_t size = 0;
  for (const ListEntry& e : spec.entries) {
    if (rm::strListImageAppend(&image, &size, e.noText ? nullptr : e.text.c_str(), e.info.data(),
                               static_cast<int32_t>(e.info.size())) != 0) {
      if (image) rm::blockFree(image, 1);
      return false;
    }
  }
  bytes->clear();
  if (image == nullptr) {  // no entries: the header alone
    bytes->assign(8, 0);
  } else {
    bytes->assign(static_cast<uint8_t*>(image), static_cast<uint8_t*>(image) + size);
    rm::blockFree(image, 1);
  }
  // Without header info of its own, a list with entries keeps the first word the append left
  // there; an empty list gets 0.
  if (spec.hasHeaderInfo || spec.entries.empty()) {
    uint32_t n = static_cast<uint32_t>(spec.hasHeaderInfo ? spec.headerInfo : 0);
    putLE32(bytes->data(), n);
  }
  return true;
}

// The result is a count word and four words per item, so 3 items take 4 + 3 * 16 = 52 bytes. Items
// without adapt keep their align and format as given.
std::vector<uint8_t> encodeDefinition(const ResourceSpec& spec, const rm::PlatformDescriptor& descriptor) {
  std::vector<uint8_t> out;
  putNative(&out, static_cast<uint32_t>(spec.items.size()));
  for (const DefItem& item : spec.items) {
    uint32_t align = item.align, format = item.format;
    if (item.adapt) {
      // A struct marker holds in extra the kind that sets its alignment, and its format stays as
      // given.
      if (item.kind == rm::ITEM_STRUCT_BEGIN || item.kind == rm::ITEM_STRUCT_END) {
        align = alignOf(descriptor, item.extra);
      } else {
        // With the flag set, bits 2 to 8 of extra name the kind to align as: 5 << 2 plus the flag
        // gives back 5. The format still follows the item's own kind.
        uint32_t alignKind = (item.extra & rm::ITEM_ALIGN_AS) ? (item.extra >> 2) & 0x7F : item.kind;
        align = alignOf(descriptor, alignKind);
        format = formatOf(descriptor, item.kind);
      }
    }
    putNative(&out, item.kind);
    putNative(&out, align);
    putNative(&out, format);
    putNative(&out, item.extra);
  }
  return out;
}

// On false, entries can still hold the records read before the bad one, so callers must not use
// them.
bool decodeList(const std::vector<uint8_t>& bytes, int32_t* headerInfo, std::vector<ListEntry>* entries) {
  entries->clear();
  if (bytes.size() < 8) return false;
  const uint8_t* p = bytes.data();
  uint64_t size = bytes.size();
  *headerInfo = static_cast<int32_t>(getLE32(p));
  int32_t count = static_cast<int32_t>(getLE32(p + 4));
  // A record takes at least 8 bytes, its info count and its text length, so 24 bytes can hold 2
  // records at most. This bounds the loop before it starts.
  if (*headerInfo < 0 || count < 0 || static_cast<uint64_t>(count) * 8 > size - 8) return false;
  uint64_t at = 8;
  for (int32_t i = 0; i < count; ++i) {
    if (at + 4 > size) return false;
    int32_t n = static_cast<int32_t>(getLE32(p + at));
    // The 8 covers the info count and the text length after the info words, so the length read
    // below stays inside the buffer.
    if (n < 0 || at + 8 + 4 * static_cast<uint64_t>(n) > size) return false;
    ListEntry e;
    for (int32_t k = 0; k < n; ++k) e.info.push_back(static_cast<int32_t>(getLE32(p + at + 4 + 4 * k)));
    at += 4 + 4 * static_cast<uint64_t>(n);
    int32_t length = static_cast<int32_t>(getLE32(p + at));
    at += 4;
    if (length < 0 || at + static_cast<uint64_t>(length) > size) return false;
    // Length 0 means no text at all; an empty text has length 1, its NUL alone.
    if (length == 0) {
      e.noText = true;
    } else {
      if (p[at + length - 1] != 0) return false;
      // The manager reads a stored text up to its first NUL, so bytes after
      // an inner NUL are no part of it (the last byte is a NUL, so one is found).
      const char* text = reinterpret_cast<const char*>(p + at);
      const char* end = static_cast<const char*>(std::memchr(text, 0, static_cast<size_t>(length)));
      e.text.assign(text, end);
    }
    // Texts are padded to 4 bytes, so length 5 advances by 8. After the last record this can pass
    // the end when the padding is absent, which the final test accepts.
    at += (static_cast<uint64_t>(length) + 3) & ~3ull;
    entries->push_back(e);
  }
  return at >= size;  // nothing may follow the last record
}

bool decodeDefinition(const std::vector<uint8_t>& bytes, std::vector<DefItem>* items) {
  items->clear();
  if (bytes.size() < 4) return false;
  uint32_t count = getLE32(bytes.data());
  // The product is 64-bit, as a count of 0x10000000 times 16 would wrap to 0 in 32 bits and match
  // a 4-byte buffer.
  if (count == 0 || bytes.size() != 4 + 16 * static_cast<uint64_t>(count)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* w = bytes.data() + 4 + 16 * i;
    // With adapt false, encodeDefinition writes the same four words back whatever the descriptor.
    items->push_back({getLE32(w), getLE32(w + 4), getLE32(w + 8), getLE32(w + 12), false});
  }
  return true;
}

std::string statusText(int32_t status) {
  struct Name {
    int32_t code;
    const char* text;
  };
  static const Name names[] = {
      {rm::RM_ERR_WRITE_DENIED, "write access refused"},
      {rm::RM_ERR_WRITE, "write failed"},
      {rm::RM_ERR_INSUFFICIENT_MEMORY, "out of memory"},
      {rm::RM_ERR_READ, "read failed"},
      {rm::RM_ERR_AMBIGUOUS, "the alias names more than one resource"},
      {rm::RM_ERR_BAD_ARGUMENT, "bad argument"},
      {rm::RM_ERR_FILE, "not a readable resource file"},
      {rm::RM_ERR_NOT_IN_OPEN_FILES, "not in the open files"},
      {rm::RM_ERR_NO_MEMORY, "out of memory"},
      {rm::RM_ERR_READ_ONLY, "the file is not open for writing"},
      {rm::RM_ERR_NO_TYPE, "no such type"},
      {rm::RM_ERR_EXISTS, "the resource or its alias exists already"},
      {rm::RM_ERR_IN_USE, "the resource is loaded"},
      {rm::RM_ERR_NOT_FOUND, "no such resource"},
      {rm::RM_ERR_EMPTY, "resource data of size 0"},
      {rm::RM_ERR_BAD_HANDLE, "bad file handle"},
      {rm::CVTERR_BAD_DEFINITION, "bad data definition"},
      {rm::CVTERR_NO_DEFINITION, "no data definition for the type (give one with definition)"},
      {rm::CVTERR_BAD_PLATFORM, "unknown platform"},
      {rm::CVTERR_OVERRUN, "the data do not fit the type's data definition"},
  };
  // The number is added because two codes share the text "out of memory". A code not in the table
  // gives its number alone.
  for (const Name& n : names)
    if (n.code == status) return std::string(n.text) + " (" + std::to_string(status) + ")";
  return "status " + std::to_string(status);
}

}  // namespace rsctool
