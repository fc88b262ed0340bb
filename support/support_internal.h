// Shared between the files of this folder only.
#pragma once

#include "support/support.h"

namespace support_detail {

// A single byte passed as a plain char may arrive negative: take its byte value.
inline int byteCode(int code) { return (code < 0 && code >= -128) ? (code & 0xFF) : code; }

extern const StringFunctionTable singleByteForms;
extern const StringFunctionTable doubleByteForms;

// parseFileName that tells whether the name was taken apart (false: refused
// because it, or one of its parts, is too long for the buffers).
bool parseFileNameChecked(const char* name, char* device, char* directory, char* nameOut, char* extension);

}  // namespace support_detail
