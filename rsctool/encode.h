// Resource bytes from the parsed source, and the parsed form of stored bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rsc/rsc.h"
#include "rsctool/source.h"

namespace rsctool {

// The stored string-list form of the entries, built with the library's
// record writer.  False when memory runs out.
bool encodeList(const ResourceSpec& spec, std::vector<uint8_t>* bytes);
// The native words of a data definition; `adapt` items take their alignment
// and format from `descriptor`.
std::vector<uint8_t> encodeDefinition(const ResourceSpec& spec, const rm::PlatformDescriptor& descriptor);

// Reads stored string-list bytes back into entries; false when they are not
// in that form (or damaged).
bool decodeList(const std::vector<uint8_t>& bytes, int32_t* headerInfo, std::vector<ListEntry>* entries);
// Reads native definition words; false unless the size fits the count.
bool decodeDefinition(const std::vector<uint8_t>& bytes, std::vector<DefItem>* items);

// Text of a status code of the resource family.
std::string statusText(int32_t status);

}  // namespace rsctool
