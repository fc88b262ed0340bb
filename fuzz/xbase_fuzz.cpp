// Fuzzes the engine's readers and the operations on what they accept: a data
// file, its group file and two index files come from the input; the table is
// opened, every tag walked and sought, a row appended and deleted, and
// sometimes packed.
//
// Input layout:
//   byte 0      flags: bit 0 open the indexes by name (auto_open off),
//               bit 1 pack, bit 2 read-only, bit 3 run the index checker
//   bytes 1..8  lengths (LE16) of T.DBF, T.CGP, A.NDX, B.NDX, clamped to what is left
//   then the four files' bytes, then bytes used as seek keys and field values
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "xbase/xbase.h"

namespace {

const std::string& workDir() {
  static const std::string dir = [] {
    std::random_device rd;
    std::string d = plat::tempDirectory() + "/xbase_fuzz_" + std::to_string(rd()) + std::to_string(rd());
    plat::makeDirectory(d.c_str());
    return d;
  }();
  return dir;
}

void put(const std::string& path, const uint8_t* p, size_t n) {
  plat::Stream* s = plat::open(path.c_str(), "wb");
  if (!s) return;
  if (n) plat::write(s, p, n);
  plat::close(s);
}

const char* const kFiles[] = {"T.DBF", "T.CGP", "A.NDX", "B.NDX"};

void clean(const std::string& dir) {
  for (const char* f : kFiles) {
    std::string p = dir + "/" + f;
    plat::remove(p.c_str());
    plat::remove((p + ".NEW").c_str());
    plat::remove((p + ".JNL").c_str());
  }
}

void exercise(xb::Table* t, const uint8_t* ops, size_t nops) {
  size_t at = 0;
  auto take = [&](size_t n) {
    std::string s;
    for (size_t i = 0; i < n && at < nops; ++i) s.push_back(static_cast<char>(ops[at++]));
    return s;
  };
  t->fieldCount();
  for (int i = 1; i <= t->tagCount(); ++i) {
    xb::Tag* g = t->tag(i);
    if (!g) continue;
    (void)g->expression();
    t->selectTag(g);
    int steps = 0;
    for (t->top(); !t->eof() && steps < 300; t->skip()) {
      (void)g->currentKey();
      ++steps;
    }
    t->bottom();
    for (int k = 0; k < 5 && !t->eof(); ++k) t->skip(-1);
    std::string key = take(static_cast<size_t>(g->keyLength() > 0 ? g->keyLength() : 1));
    t->seek(key);
    t->seek(key.substr(0, key.size() / 2));
    double v = 0;
    for (char c : key) v = v * 31 + static_cast<unsigned char>(c);
    t->seek(v);
  }
  t->selectTag(nullptr);
  if (t->recordCount() > 0) {
    uint32_t pick = at < nops ? ops[at++] : 0;
    t->go(1 + pick % t->recordCount());
    for (int i = 1; i <= t->fieldCount(); ++i) {
      xb::Field* f = t->field(i);
      (void)f->text();
      (void)f->value();
    }
  }
  if (t->readOnly()) return;
  t->startNewRow();
  for (int i = 1; i <= t->fieldCount(); ++i) {
    xb::Field* f = t->field(i);
    if (f->type() == 'N' || f->type() == 'F') {
      int64_t v = at < nops ? ops[at++] : 0;
      f->assignNumber(v * 7 - 3);
    } else {
      f->assignText(take(static_cast<size_t>(f->width() < 40 ? f->width() : 40)));
    }
  }
  t->append();
  if (t->recordCount() > 0) {
    t->go(t->recordCount());
    t->deleteRow();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9) return 0;
  const std::string& dir = workDir();
  clean(dir);
  uint8_t flags = data[0];
  size_t at = 9;
  for (int i = 0; i < 4; ++i) {
    size_t n = static_cast<size_t>(data[1 + 2 * i] | data[2 + 2 * i] << 8);
    if (n > size - at) n = size - at;
    put(dir + "/" + kFiles[i], data + at, n);
    at += n;
  }
  const uint8_t* ops = data + at;
  size_t nops = size - at;

  std::string dbf = dir + "/T.DBF";
  if (flags & 8) {
    xb::checkIndexFile(dbf.c_str(), (dir + "/A.NDX").c_str());
    xb::checkIndexFile(dbf.c_str(), (dir + "/B.NDX").c_str());
  }
  bool opened = false;
  {
    xb::CODE4 cb;
    cb.openErrors = false;
    cb.lockTimeoutMs = 0;
    cb.auto_open = !(flags & 1);
    xb::Table* t = cb.openTable(dbf.c_str(), flags & 4 ? xb::Access::ReadOnly : xb::Access::Update);
    if (t) {
      opened = true;
      if (flags & 1) {
        t->openIndex((dir + "/A.NDX").c_str());
        t->openIndex((dir + "/B").c_str());
      }
      exercise(t, ops, nops);
      if ((flags & 2) && !t->readOnly()) {
        t->pack();
        t->top();
        t->skip();
      }
    }
    cb.closeAll();
  }
  // a table the engine accepted and changed must open again
  {
    xb::CODE4 cb;
    cb.openErrors = false;
    cb.lockTimeoutMs = 0;
    cb.auto_open = false;
    xb::Table* t = cb.openTable(dbf.c_str(), xb::Access::ReadOnly);
    if (opened && !t) __builtin_trap();
    if (t && t->openIndex((dir + "/A.NDX").c_str())) {
      t->selectTag(t->tag(1));
      int steps = 0;
      for (t->top(); !t->eof() && steps < 300; t->skip()) ++steps;
    }
    cb.closeAll();
  }
  return 0;
}
