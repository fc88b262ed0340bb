// rsctool: compiles a text source into a resource file and prints resource
// files back as source text.
#include <string>

#include "rsctool/commands.h"
#include "rsctool/text.h"

#ifndef TCL_VERSION
#define TCL_VERSION "unknown"
#endif

namespace {
const char kUsage[] =
    "usage: rsctool build OUT SOURCE      make resource file OUT from SOURCE\n"
    "       rsctool list FILE             types, ids, sizes and aliases\n"
    "       rsctool dump FILE TYPE ID [ALIAS]   one resource as source text\n"
    "       rsctool dump FILE             every resource as source text\n"
    "       rsctool --version             the program's version\n";
}

int main(int argc, char** argv) {
  std::string command = argc > 1 ? argv[1] : "";
  if (command == "--version" && argc == 2) {
    rsctool::out("rsctool (tabcatlg) " TCL_VERSION "\n");
    return 0;
  }
  if (command == "build" && argc == 4) return rsctool::commandBuild(argv[2], argv[3]);
  if (command == "list" && argc == 3) return rsctool::commandList(argv[2]);
  if (command == "dump" && argc == 3) return rsctool::commandDump(argv[2], "", "", "", false);
  if (command == "dump" && (argc == 5 || argc == 6))
    return rsctool::commandDump(argv[2], argv[3], argv[4], argc == 6 ? argv[5] : "", argc == 6);
  rsctool::err(kUsage);
  return 2;
}
