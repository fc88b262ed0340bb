// Journals of the engine's format (xbase/journal.h), made byte by byte for
// tests that plant one beside a table: a file someone left there, which the
// next open must either replay or refuse.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testcommon {

struct PlantedOp {
  char kind = 'W';     // 'W' write, 'R' rename, 'C' copy, 'L' lock
  std::string target;  // as stored: a name beside the journal, or any path
  std::string source;  // 'R', 'C'
  uint64_t offset = 0;
  std::string bytes;  // 'W'
};

// The operations tests plant most.
PlantedOp plantedWrite(const std::string& target, uint64_t offset = 0, const std::string& bytes = "OWNED");
PlantedOp plantedRename(const std::string& target, const std::string& source);

// A complete journal ("XBJ2", or the earlier "XBJ1" with version '1') with
// its trailer and checksum.
std::string journalBytes(const std::vector<PlantedOp>& ops, char version = '2');
// The trailer and checksum added to a journal's body (magic, count and
// operations).
std::string withJournalTrailer(std::string body, char version = '2');

}  // namespace testcommon
