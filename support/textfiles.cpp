// The text-file table: C-style streams behind small integer handles.
#include "support/support.h"

#include "platform/platform.h"

namespace {

struct TextFileSlot {
  plat::Stream* stream;
  int32_t inUse;
};

TextFileSlot slots[TEXT_FILE_SLOTS] = {};

bool validHandle(int16_t h) { return h >= 0 && h < TEXT_FILE_SLOTS; }

int16_t freeSlot() {
  for (int16_t i = 0; i < TEXT_FILE_SLOTS; ++i)
    if (!slots[i].inUse) return i;
  return -1;
}

// Opens into the lowest free slot.  Without an out handle the file is closed
// again at once, so no slot is held that nobody can close.
int32_t openInto(const char* name, const char* mode, int16_t* handle, int32_t openFailure) {
  const int16_t slot = freeSlot();
  if (slot < 0) return -1;
  if (!name || !*name) return openFailure;
  plat::Stream* s = plat::open(name, mode);
  if (!s) return openFailure;
  if (!handle) {
    plat::close(s);
    return 0;
  }
  slots[slot].stream = s;
  slots[slot].inUse = 1;
  *handle = slot;
  return 0;
}

}  // namespace

int32_t createTextFile(const char* name, int16_t* handle) { return openInto(name, "w", handle, -1); }

int32_t openTextFile(const char* name, int32_t update, int16_t* handle) {
  return openInto(name, update ? "r+" : "r", handle, 5);
}

int32_t readTextFile(int16_t handle, void* buffer, uint16_t* count) {
  if (!count) return -1;
  const uint16_t wanted = *count;
  *count = 0;
  if (!validHandle(handle) || !slots[handle].inUse || !slots[handle].stream) return -1;
  if (wanted == 0) return 0;
  if (!buffer) return -1;
  // A text-mode read may deliver fewer bytes than asked (CR LF became LF)
  // before the end of the file: read on until the count or the end.
  char* out = static_cast<char*>(buffer);
  size_t got = 0;
  while (got < wanted) {
    const size_t n = plat::read(slots[handle].stream, out + got, wanted - got);
    if (n == 0) break;
    got += n;
  }
  *count = static_cast<uint16_t>(got);
  return got == wanted ? 0 : -1;
}

plat::Stream* getTextFileStream(int16_t handle) {
  if (!validHandle(handle) || !slots[handle].inUse) return nullptr;
  return slots[handle].stream;
}

int32_t closeTextFile(int16_t handle) {
  if (!validHandle(handle) || !slots[handle].inUse) return 0;
  // Free the slot first, then close the stream.
  plat::Stream* s = slots[handle].stream;
  slots[handle].stream = nullptr;
  slots[handle].inUse = 0;
  if (s) plat::close(s);
  return 0;
}
