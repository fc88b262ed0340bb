// Low-level reading and writing: stream utilities with their error-report
// hook, positioned reads and writes through a handle, header pieces.
#include <cstdio>

#include "platform/platform.h"
#include "rsc/internal.h"

namespace rm {

void setErrorReportHook(ErrorReportHook hook) { mgr().hook = hook; }

void reportError(const char* text) {
  if (mgr().hook) mgr().hook(text);
}

namespace {
// copyFile's pieces.
constexpr uint32_t kCopyPiece = 16384;

bool seekTo(plat::Stream* s, int64_t position) {
  if (position == -2) return true;
  if (position == -1) return plat::seek(s, 0, SEEK_END) == 0;
  return plat::seek(s, position, SEEK_SET) == 0;
}
}  // namespace

int32_t readBlock(void* buffer, uint32_t length, plat::Stream* stream, int64_t position) {
  char text[256];
  if (!stream || !seekTo(stream, position)) {
    reportError("Seek error on read.");
    return RM_ERR_READ;
  }
  size_t got = length ? plat::read(stream, buffer, length) : 0;
  if (got != length) {
    std::snprintf(text, sizeof text, "Read failed, errno = %d.", plat::lastError());
    reportError(text);
    return RM_ERR_READ;
  }
  return 0;
}

int32_t writeBlock(const void* buffer, uint32_t length, plat::Stream* stream, int64_t position) {
  char text[100];
  if (!stream) return RM_ERR_WRITE;
  plat::flush(stream);
  if (!seekTo(stream, position)) {
    reportError("Seek error on write.");
    return RM_ERR_WRITE;
  }
  size_t put = length ? plat::write(stream, buffer, length) : 0;
  if (put != length) {
    std::snprintf(text, sizeof text, "%d bytes requested, %d bytes written.\n", int(length), int(put));
    plat::puts(text, plat::stdErr());
    std::snprintf(text, sizeof text, "Error %d on write error.", plat::lastError());
    reportError(text);
    return RM_ERR_WRITE;
  }
  if (plat::flush(stream) != 0) return RM_ERR_WRITE;
  return 0;
}

int32_t truncateStream(plat::Stream* stream, int64_t length) {
  if (!stream) return -1;
  plat::flush(stream);
  int64_t pos = plat::tell(stream);
  if (pos < 0) return -1;
  if (plat::changeLength(stream, length) != 0) return -1;
  plat::seek(stream, pos > length ? length : pos, SEEK_SET);
  return 0;
}

int32_t copyFile(const char* destination, const char* source) {
  plat::OwnedStream in(plat::open(source, "rb"));
  if (!in) return RM_ERR_FAILED;
  plat::OwnedStream out(plat::open(destination, "w+b"));
  if (!out) return RM_ERR_FAILED;
  void* buffer = blockAlloc(kCopyPiece, 0);
  if (!buffer) {
    reportError("Insufficient memory");
    return RM_ERR_INSUFFICIENT_MEMORY;
  }
  // A copy cut short is no copy: a failed read or write, or a close that
  // could not write out the last piece, is told as such.
  int32_t result = 0;
  for (;;) {
    size_t got = plat::read(in.get(), buffer, kCopyPiece);
    if (got == 0) {
      if (plat::hasError(in.get())) result = RM_ERR_READ;
      break;
    }
    if (plat::write(out.get(), buffer, got) != got) {
      result = RM_ERR_WRITE;
      break;
    }
  }
  blockFree(buffer, 1);
  if (plat::close(out.release()) != 0 && result == 0) result = RM_ERR_WRITE;
  return result;
}

int32_t pad_file(plat::Stream* stream, int64_t position, int32_t count) {
  char text[256];
  static const uint8_t zeros[256] = {};
  if (!stream) return RM_ERR_WRITE;
  plat::flush(stream);
  while (count > 0) {
    int32_t piece = count > 256 ? 256 : count;
    if (plat::seek(stream, position, SEEK_SET) != 0) {
      std::snprintf(text, sizeof text, "pad_file :seek error on output file. Errno = %d.", plat::lastError());
      reportError(text);
      return RM_ERR_WRITE;
    }
    if (plat::write(stream, zeros, size_t(piece)) != size_t(piece)) {
      std::snprintf(text, sizeof text, "pad_file :write error on output file. Errno = %d.", plat::lastError());
      reportError(text);
      return RM_ERR_WRITE;
    }
    position += 256;
    count -= piece;
  }
  plat::flush(stream);
  return 0;
}

namespace {
// The handle's stream, keeping the record's knowledge that it stands at the
// end of the file when the stream is the same one as before.
plat::Stream* streamKeepingEnd(rfHandle h, FileRecord** fileOut) {
  FileRecord* f = fileOf(h);
  *fileOut = f;
  bool atEnd = f && f->atEnd;
  plat::Stream* before = f && f->osFile ? *f->osFile : nullptr;
  plat::Stream* s = getFileStream(h);
  if (f && atEnd && s && s == before) f->atEnd = 1;
  return s;
}

int32_t seekToEnd(plat::Stream* s, FileRecord* f) {
  if (plat::seek(s, 0, SEEK_END) != 0) return -1;
  int64_t p = plat::tell(s);
  if (p < 0) return -1;
  f->endOffset = p > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(p);
  f->atEnd = 1;
  return 0;
}
}  // namespace

uint32_t fileLength(rfHandle h) {
  FileRecord* f = nullptr;
  plat::Stream* s = streamKeepingEnd(h, &f);
  if (!s) return 0;
  if (!f->atEnd && seekToEnd(s, f) != 0) return 0;
  return f->endOffset;
}

int32_t readAt(void* buffer, uint32_t length, rfHandle h, uint32_t offset) {
  plat::Stream* s = getFileStream(h);
  if (!s) return managerError();
  if (length && plat::readFrom(s, offset, buffer, length) != length) return -1;
  return 0;
}

int32_t writeAt(const void* buffer, uint32_t length, rfHandle h, uint32_t offset, int32_t how) {
  FileRecord* f = nullptr;
  plat::Stream* s = streamKeepingEnd(h, &f);
  if (!s) return managerError();
  if (how == RM_WRITE_APPEND) {
    if (!f->atEnd && seekToEnd(s, f) != 0) return -1;
  } else {
    f->atEnd = 0;
    dropCachedRange(s, offset, length);
    if (plat::seek(s, offset, SEEK_SET) != 0) return -1;
  }
  // Left in the stream's buffer: the write-back flushes before it commits
  // the header, and every close flushes.
  if (length && plat::write(s, buffer, length) != length) {
    f->atEnd = 0;
    return -1;
  }
  if (how == RM_WRITE_APPEND) {
    f->endOffset += length;
  } else if (uint64_t(offset) + length > f->endOffset) {
    f->atEnd = 0;  // the file may have grown; measure again when needed
  }
  return 0;
}

int32_t setFileLength(rfHandle h, uint32_t length) {
  plat::Stream* s = getFileStream(h);
  if (!s) return -1;
  return truncateStream(s, length);
}

int32_t readHeader(uint8_t* header, rfHandle h) { return readAt(header, RSC_HEADER_READ, h, 0); }

int32_t writeHeaderPart(uint8_t* header, rfHandle h, int32_t whole) {
  if (whole) {
    std::memset(header + 128, 0, RSC_HEADER_SIZE - 128);
    return writeAt(header, RSC_HEADER_SIZE, h, 0, RM_WRITE_AT_OFFSET);
  }
  return writeAt(header + HDR_TYPE_TABLE, 8, h, HDR_TYPE_TABLE, RM_WRITE_AT_OFFSET);
}

}  // namespace rm
