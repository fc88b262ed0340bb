// A power cut, simulated, for the tests of the commit path: what the disk
// may hold if the power fails at a chosen moment.
//
// A process killed keeps everything it wrote: the system's page cache
// outlives it.  A power cut does not.  After one, a file holds the bytes
// it had when it was last synced, plus any subset of what was written to
// it since, in any order, each write whole or torn at 512-byte sectors;
// and a directory holds the names it had when it was last synced, plus any
// subset of the files created, renamed and removed in it since.  That is
// the model here, and it is harsher than most file systems (which keep
// metadata in order): a commit that survives it survives them.
//
// arm() starts recording a directory (everything in it counts as synced
// then); the platform layer reports every change to it through its change
// observer.  cut() then rewrites the directory into one such state, chosen
// by the seed, as the next boot would find it; the process then stops
// (the tests kill it), and whatever runs next recovers from that state.
// Only files directly in the directory are followed.  Test mode: the
// programs never link it.  POSIX only.
#pragma once

#include <cstdint>
#include <string>

namespace plat::powercut {

// Records the changes made to the files of `dir` from now on; `seed`
// chooses what survives a cut.
void arm(const std::string& dir, uint64_t seed);
// Stops recording.
void disarm();
// Rewrites the armed directory to what a power cut now may leave.  False
// with *why when it could not (nothing armed, a file not written).
bool cut(std::string* why);
// What the last cut chose, for a test's message: how many writes and name
// changes were pending, and how many of them survived.
std::string lastCutSummary();

}  // namespace plat::powercut
