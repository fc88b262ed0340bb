// A program's run on the dictionary: the string handling, the dictionary
// directory and its mode, and the engine with the commands' settings.
#include <cassert>
#include <cstring>
#include <string>

#include "dictionary/dictionary.h"
#include "platform/platform.h"
#include "rsc/rsc.h"
#include "support/support.h"
#include "xbase/xbase.h"

namespace dict {

namespace {

// Several processes may work on one dictionary; a command waits this long
// for another one's table locks before it gives up.
constexpr int kLockTimeoutMs = 120000;

}  // namespace

Session& session() {
  static Session s;
  return s;
}

void selectStringHandling() {
  // Single-byte first, double-byte when the run-time configuration asks for
  // it.  A configuration that cannot be read leaves single-byte handling in
  // force.
  selectStringFunctions(0);
  int32_t doubleByte = 0;
  (void)rm::loadRuntimeConfig(&doubleByte);
  selectStringFunctions(doubleByte);
}

void fixLocation() {
  Session& s = session();
  // Path-keeping mode: the variable only has to be defined.
  s.pathKeeping = plat::getEnv("CV_XBDDPATH") != nullptr;
  // Left empty when the table names built from the directory would not fit
  // a path, so that the tables are then named relative to the current
  // directory instead of being cut short.
  const std::string cwd = plat::currentDirectory();
  s.directory[0] = 0;
  if (cwd.size() < PATH_SIZE) {
    std::memcpy(s.directory, cwd.c_str(), cwd.size() + 1);
    char probe[PATH_SIZE];
    if (!tablePath(probe, "sqlcolmn")) s.directory[0] = 0;
  }
}

void attachEngine(xb::CODE4& engine) {
  // Failed opens stay silent (INIT tests existence that way).
  engine.openErrors = false;
  engine.auto_open = true;
  engine.lockTimeoutMs = kLockTimeoutMs;
  // A journal someone left in the directory can then change nothing but
  // the dictionary itself.
  engine.journalFiles = fileNames();
  session().engine = &engine;
}

xb::CODE4& engine() {
  assert(session().engine && "the program's start-up attaches an engine");
  return *session().engine;
}

}  // namespace dict
