/*
 * Serializes a list of operations into a journal: magic and version, the count, the operations,
 * then a trailer with a checksum. Numbers go in low byte first and each text follows its 32-bit
 * length. withJournalTrailer stands apart so that a body made by hand can still get a matching
 * checksum.
 */
#include "journal_bytes.h"

namespace testcommon {

namespace {

constexpr uint32_t kCrcPolynomial = 0xEDB88320u;

void put32(std::string& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>(v >> (8 * i)));
}

void putText(std::string& b, const std::string& t) {
  put32(b, static_cast<uint32_t>(t.size()));
  b += t;
}

uint32_t crc32(const std::string& b) {
  uint32_t c = 0xFFFFFFFFu;
  for (char ch : b) {
    c ^= static_cast<uint8_t>(ch);
    for (int k = 0; k < 8; ++k) c = (c & 1) ? kCrcPolynomial ^ (c >> 1) : c >> 1;
  }
  return c ^ 0xFFFFFFFFu;
}

}  // namespace

PlantedOp plantedWrite(const std::string& target, uint64_t offset, const std::string& bytes) {
  PlantedOp op;
  op.target = target;
  op.offset = offset;
  op.bytes = bytes;
  return op;
}

PlantedOp plantedRename(const std::string& target, const std::string& source) {
  PlantedOp op;
  op.kind = 'R';
  op.target = target;
  op.source = source;
  return op;
}

std::string withJournalTrailer(std::string body, char version) {
  // The end mark goes in before the checksum is taken, so the checksum covers it along with the
  // body, but not its own four bytes.
  body += std::string("END") + version;
  put32(body, crc32(body));
  return body;
}

std::string journalBytes(const std::vector<PlantedOp>& ops, char version) {
  std::string b = std::string("XBJ") + version;
  put32(b, static_cast<uint32_t>(ops.size()));
  // An 'L' operation meets neither branch below, so its kind and target are all that is written.
  for (const PlantedOp& op : ops) {
    b.push_back(op.kind);
    putText(b, op.target);
    if (op.kind == 'W') {
      for (int i = 0; i < 8; ++i) b.push_back(static_cast<char>(op.offset >> (8 * i)));
      putText(b, op.bytes);
    } else if (op.kind == 'R' || op.kind == 'C') {
      putText(b, op.source);
    }
  }
  return withJournalTrailer(b, version);
}

}  // namespace testcommon
