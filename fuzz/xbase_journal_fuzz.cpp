// Fuzzes the journal an open finds beside the dictionary: its bytes come
// from the input, beside a small dictionary in a fresh directory that also
// holds a user's data file, a new copy of one index, a link to a file
// outside it, and one dictionary file that is itself a link outside.  After
// the open of sqltable (which finishes or discards the journal, or refuses
// it) nothing but the sixteen dictionary files and their copies may have
// changed, inside or outside the directory, and while the journal is still
// there they are all as they were.
//
// Input layout:
//   byte 0  flags: bit 0 the rest is a journal's body, and its trailer and
//           checksum are added (so that mutated bodies reach the replay);
//           bit 1 sqltable is opened read-only; bit 2 the engine is not
//           told the dictionary's files (the rule for any table applies)
//   then    the journal's bytes (or its body)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "dictionary/dictionary.h"
#include "platform/platform.h"
#include "tests/common/journal_bytes.h"
#include "xbase/xbase.h"

namespace {

namespace fs = std::filesystem;

constexpr uint8_t kWithTrailer = 1;
constexpr uint8_t kReadOnly = 2;
constexpr uint8_t kAnyTableFile = 4;
const char* const kUserFile = "user.dbf";
const char* const kCopy = "CRTB.NDX.NEW";
const char* const kLinkOut = "out.ndx";
const char* const kLinkedDictionaryFile = "OWNTB.NDX";

using Files = std::map<std::string, std::string>;  // name -> bytes, or "<link to X>"

// Files past this size are told by their size: a journal under the rule
// for any table may make a table file large, and sparse.
constexpr uintmax_t kMostBytesRead = uintmax_t{16} << 20;

std::string readWhole(const fs::path& p) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(p, ec);
  if (!ec && size > kMostBytesRead) return "<" + std::to_string(size) + " bytes>";
  std::string bytes;
  plat::Stream* s = plat::open(p.string().c_str(), "rb");
  if (!s) return "<unreadable>";
  char buf[65536];
  size_t n;
  while ((n = plat::read(s, buf, sizeof buf)) > 0) bytes.append(buf, n);
  plat::close(s);
  return bytes;
}

void writeWhole(const fs::path& p, const std::string& bytes) {
  plat::Stream* s = plat::open(p.string().c_str(), "wb");
  if (!s) std::abort();
  if (!bytes.empty() && plat::write(s, bytes.data(), bytes.size()) != bytes.size()) std::abort();
  plat::close(s);
}

Files contents(const fs::path& dir) {
  Files f;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    if (fs::is_symlink(e.symlink_status(ec))) f[name] = "<link to " + fs::read_symlink(e.path(), ec).string() + ">";
    else f[name] = readWhole(e.path());
  }
  return f;
}

// A fresh dictionary once, kept as bytes: the setting of every input.
const Files& dictionary() {
  static const Files files = [] {
    std::random_device rd;
    const fs::path dir = fs::path(plat::tempDirectory()) / ("journal_fuzz_dict_" + std::to_string(rd()));
    fs::create_directories(dir);
    xb::CODE4 cb;
    cb.begin();
    xb::Table* anchor = nullptr;
    for (const dict::TableDef& t : dict::kTables) {
      xb::Table* made = cb.createTable((dir / t.file).string().c_str(), t.fields, t.tags);
      if (!made) std::abort();
      if (std::string(t.name) == "sqltable") anchor = made;
    }
    if (cb.commit(anchor) != xb::kOk) std::abort();
    cb.closeAll();
    Files f = contents(dir);
    fs::remove_all(dir);
    return f;
  }();
  return files;
}

struct Work {
  fs::path root, dir, outside;
};

const Work& work() {
  static const Work w = [] {
    std::random_device rd;
    Work v;
    v.root = fs::path(plat::tempDirectory()) / ("journal_fuzz_" + std::to_string(rd()) + std::to_string(rd()));
    v.dir = v.root / "dict";
    v.outside = v.root / "outside";
    return v;
  }();
  return w;
}

// The directory as every input finds it.
void setUp(const Work& w) {
  std::error_code ec;
  fs::remove_all(w.root, ec);
  fs::create_directories(w.dir);
  fs::create_directories(w.outside);
  const Files& dict = dictionary();
  for (const auto& [name, bytes] : dict) writeWhole(w.dir / name, bytes);
  writeWhole(w.dir / kUserFile, dict.at("SQLTABLE.DBF"));
  writeWhole(w.dir / kCopy, dict.at("CRTB.NDX"));
  writeWhole(w.outside / "victim.dat", "another user's file");
#ifndef _WIN32
  fs::create_symlink(w.outside / "victim.dat", w.dir / kLinkOut, ec);
  writeWhole(w.outside / kLinkedDictionaryFile, dict.at(kLinkedDictionaryFile));
  fs::remove(w.dir / kLinkedDictionaryFile, ec);
  fs::create_symlink(w.outside / kLinkedDictionaryFile, w.dir / kLinkedDictionaryFile, ec);
#endif
}

bool isDictionaryName(const std::string& name) {
  static const std::vector<std::string> names = dict::fileNames();
  for (const std::string& n : names)
    if (name == n || name == n + ".NEW") return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t flags = data[0];
  const Work& w = work();
  setUp(w);
  std::string journal(reinterpret_cast<const char*>(data + 1), size - 1);
  if (flags & kWithTrailer) journal = testcommon::withJournalTrailer(journal);
  const std::string journalName = "SQLTABLE.DBF.JNL";
  writeWhole(w.dir / journalName, journal);
  const Files before = contents(w.dir), outsideBefore = contents(w.outside);
  bool refused = false;
  {
    xb::CODE4 cb;
    cb.openErrors = false;
    cb.lockTimeoutMs = 0;
    if (!(flags & kAnyTableFile)) cb.journalFiles = dict::fileNames();
    cb.openTable((w.dir / "SQLTABLE").string().c_str(), flags & kReadOnly ? xb::Access::ReadOnly : xb::Access::Update);
    refused = cb.openFailure().code == xb::kErrDamaged && fs::path(cb.openFailure().file).filename() == journalName;
    cb.closeAll();
  }
  const Files after = contents(w.dir);
  // Nothing outside the directory is changed: no link was followed.
  if (contents(w.outside) != outsideBefore) std::abort();
  // A journal refused was not replayed at all: everything is as it was.
  if (refused && after != before) std::abort();
  // Without the dictionary's files the rule for any table lets a journal
  // change every table file beside it; with them, nothing in the directory
  // but the dictionary's files and their copies (and the journal) is
  // changed, made or removed.
  if (flags & kAnyTableFile) return 0;
  for (const auto& [name, bytes] : before) {
    if (isDictionaryName(name) || name == journalName) continue;
    auto it = after.find(name);
    if (it == after.end() || it->second != bytes) std::abort();
  }
  for (const auto& [name, bytes] : after)
    if (!before.count(name) && !isDictionaryName(name)) std::abort();
  return 0;
}
