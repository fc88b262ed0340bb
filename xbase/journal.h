// Redo journal that makes a set of file changes all-or-nothing.
//
// Changes are first written to the journal file, which is synced; its
// complete trailer is the commit point.  Only then are the target files
// changed in place.  A process killed before the trailer is on disk leaves
// every target untouched (the incomplete journal is discarded at the next
// open); one killed later leaves a complete journal, which the next open
// applies again (every operation is idempotent).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace xb::detail {

struct JournalOp {
  char kind = 'W';            // 'W' write bytes at offset; 'C' copy whole file `source` over target
  std::string target;         // absolute path
  int64_t offset = 0;
  std::vector<uint8_t> bytes;
  std::string source;         // absolute path ('C')
};

// Streams already open on targets (absolute path, stream); writes to these
// targets go through them (the data file's stream carries its lock).
using OpenStreams = std::vector<std::pair<std::string, plat::Stream*>>;

std::string journalPathFor(const std::string& dataFileAbs);

// Writes, syncs and applies the journal, then removes it and the copy sources.
int commitJournal(const std::string& journalPath, const std::vector<JournalOp>& ops, const OpenStreams& open,
                  std::string* why);

// At open, under the table's exclusive lock: applies a complete journal or
// discards an incomplete one.  A file of that name that is not a journal of
// ours is left alone.  A complete journal may only name the table's own files
// in its directory (the data file, index files and their pack copies); one
// that names anything else is refused (kErrDamaged) and nothing is written.
// kOk when there was nothing to do or recovery worked.
int recoverJournal(const std::string& journalPath, const OpenStreams& open, std::string* why);

// Test hook: called at numbered points of commit (after the journal is
// written, after each applied operation); tests kill the process there.
void setCommitHook(void (*hook)(int point));
void commitHookPoint(int point);

}  // namespace xb::detail
