// Redo journal that makes the changes of one commit, over any number of
// files of tables in one directory, all-or-nothing.
//
// The journal lies beside the commit's anchor table (its data file's name
// with ".JNL" added) and is written, synced and its directory synced before
// any target changes: its complete, checksummed trailer on disk is the
// commit point.  Only then are the targets changed in place, synced, and
// the journal removed.  A process stopped before the commit point leaves
// every target untouched (the incomplete journal is discarded at the next
// open of the anchor); one stopped later leaves a complete journal, which
// the next open applies again (every operation is idempotent).
//
// Format (all integers little-endian):
//   "XBJ2"  u32 operation count
//   per operation: u8 kind, u32 length + target name, then by kind
//     'W' u64 offset, u32 n, n bytes      write the bytes at the offset
//     'R' u32 length + source name         rename source over target; done
//                                          once the source is gone
//     'C' u32 length + source name         copy source over target
//     'L'                                  data file to lock while replaying
//   "END2"  u32 CRC-32 of every byte before it
// Names of files beside the journal are stored without their directory.
// Journals of the earlier per-table form ("XBJ1", 'W' and 'C' only) are
// still replayed.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace xb::detail {

struct JournalOp {
  char kind = 'W';
  std::string target;  // absolute path
  int64_t offset = 0;
  std::vector<uint8_t> bytes;
  std::string source;  // absolute path ('R', 'C')
};

// Streams already open on targets (absolute path, stream); writes to these
// targets go through them (a data file's stream carries its lock).
using OpenStreams = std::vector<std::pair<std::string, plat::Stream*>>;

std::string journalPathFor(const std::string& dataFileAbs);

// How a commit ended.
enum class CommitEnd {
  NotCommitted,  // failed before the commit point: no target changed
  Done,          // applied, synced, journal removed
  Pending,       // committed, but finishing in place failed: the journal
                 // stays and the next open of the anchor finishes it
};

// Writes and syncs the journal (created exclusively and locked while it
// exists), then applies it (a failed application is tried once more),
// syncs the targets, and removes the journal.  The sources of copies are
// the caller's to remove once it has closed them (Windows removes no open
// file).
// `durable` are streams whose data must be on disk before the commit point
// (the new files of a pack).  `fresh` are names that must not exist (the
// files of new tables), checked once the journal is ours.  Returns how it
// ended; *why tells the failure, and *code the error of a commit that did
// not happen: kErrExists when one of `fresh` exists, else kErrWrite.
CommitEnd commitJournal(const std::string& journalPath, const std::vector<JournalOp>& ops,
                        const std::vector<plat::Stream*>& durable, const OpenStreams& open,
                        const std::vector<std::string>& fresh, std::string* why, int* code);

// Under the anchor table's lock (or, when its data file is missing, on its
// own): applies a complete journal or discards an incomplete one, waiting at
// most lockTimeoutMs for the journal's and the other data files' locks.  A
// file of that name that is not a journal of ours is left alone.  A
// complete journal is outside input and may only name files beside it:
// with `allowed` (names without directory, any case) those files, each
// exactly under the name it lies there by, and their ".NEW" copies;
// without, any data, index or group file and its copy.  Every file it
// names must be a regular file or missing, never a link.  One that names
// anything else is refused (kErrDamaged, *why says what it names) before
// anything is written.  *replacedOpen is set when a rename replaced the
// file of a stream in `open` (the caller must reopen it).  kOk when there
// was nothing to do or recovery worked; kErrLock only when another process
// held a lock all the time.
int recoverJournal(const std::string& journalPath, const OpenStreams& open, const std::vector<std::string>& allowed,
                   int lockTimeoutMs, bool* replacedOpen, std::string* why);

// The reason a lock was not obtained: another's lock held all the time
// (kErrLock), or the system's error (kErrOpen), with *why.
int lockFailure(const std::string& path, std::string* why);

// Test hook: called at numbered points of a commit (1 after the journal is
// durable, 100 + i after each applied operation, 200 after the targets are
// synced); tests kill the process there.
void setCommitHook(void (*hook)(int point));
void commitHookPoint(int point);

}  // namespace xb::detail
