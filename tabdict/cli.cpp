// The command line, the start-up and the help texts.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tabdict/dict.h"
#include "tabdict/tabdict.h"
#include "tool/tool.h"
#include "xbase/xbase.h"

namespace tabdict {

namespace {

// Goes to standard error after a usage error's reason and to standard output ahead of kOverview.
// usageError adds no newline, so the text must end its own last line.
constexpr const char* kUsage =
    "usage: tabdict [-C DIR] list [--csv] [TABLE]\n"
    "       tabdict [-C DIR] check\n"
    "       tabdict [-C DIR] repair\n"
    "       tabdict --help | COMMAND --help\n";

constexpr const char* kOverview =
    "Lists, checks and repairs the dictionary (sqltable, sqlcolmn, sqlindex) that tabcatlg\n"
    "keeps in the current directory.\n"
    "\n"
    "  -C DIR    work on the dictionary in DIR\n"
    "  list      the registered tables with their columns and indexes\n"
    "  check     every dictionary file and registration; one line per problem\n"
    "  repair    rebuild the dictionary's index and group files from its rows, then check\n"
    "\n"
    "Exit status: 0 success (sound), 1 problems found or left (list: TABLE not registered),\n"
    "2 usage error or no dictionary to open.\n";

// printCsv writes its records in the field order given here, so the two must change together.
constexpr const char* kListHelp =
    "usage: tabdict [-C DIR] list [--csv] [TABLE]\n"
    "\n"
    "The registered tables in sqltable order (or only TABLE) with their columns in\n"
    "POSITION order and their indexes.\n"
    "\n"
    "  --csv     one record per line, no header:\n"
    "              table,TABLE,FILENAME,COLCOUNT\n"
    "              column,TABLE,COLUMN,TYPE,WIDTH,DECIMALS,POSITION\n"
    "              index,TABLE,NAME,FILENAME,EXPR\n"
    "            values quoted as RFC 4180 has it where they hold a comma, quote, CR or LF\n";

constexpr const char* kCheckHelp =
    "usage: tabdict [-C DIR] check\n"
    "\n"
    "Checks each dictionary table (fields, group file, every index file against the rows)\n"
    "and each registration (its data file and fields, COLCOUNT, its index files, rows\n"
    "without a sqltable row).  Prints one line per problem, FILE: what is wrong;\n"
    "exit status 0 only when there is none.\n";

constexpr const char* kRepairHelp =
    "usage: tabdict [-C DIR] repair\n"
    "\n"
    "Rebuilds every index file and group file of the dictionary from its rows, all at\n"
    "once under the dictionary's lock, then checks as check does.  Rows are never\n"
    "changed: what it cannot mend is printed as check prints it, and the exit status\n"
    "is 0 only when the dictionary is sound afterwards.\n";

void print(const char* text) { plat::write(plat::stdOut(), text, std::strlen(text)); }

// Returns kExitUsage, which is not 0, so parse can hand the result straight on and tabdictMain
// stops there.
int usageError(const std::string& why) {
  std::fprintf(stderr, "tabdict: %s\n%s", why.c_str(), kUsage);
  return kExitUsage;
}

// directory and table point into argv and are not copies. command stays empty when --help comes
// before it, which showHelp takes as a request for the general text.
struct CommandLine {
  const char* directory = nullptr;
  std::string command;
  bool help = false;
  bool csv = false;
  const char* table = nullptr;
};

// Options before the command word, then the command's own.  0 when the
// line is usable, else the exit status of the usage error.
int parse(int argc, char** argv, CommandLine& line) {
  // One index runs through both loops. For "-C d list --csv T" the first stops at i = 3 on "list",
  // and the second starts at 4 with "--csv".
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    const std::string word = argv[i];
    if (word == "--help" || word == "-h") {
      line.help = true;
      return 0;
    }
    if (word != "-C") return usageError("unknown option " + word);
    // Steps onto the option's value; the loop's own ++i then steps past it. The value may begin
    // with '-', and with several -C the last one counts.
    if (++i == argc) return usageError("-C needs a directory");
    line.directory = argv[i];
  }
  if (i == argc) return usageError("no command");
  line.command = argv[i++];
  if (line.command != "list" && line.command != "check" && line.command != "repair")
    return usageError("unknown command " + line.command);
  for (; i < argc; ++i) {
    const std::string word = argv[i];
    // Unlike --help before the command, which ends the parse at once, this one lets it go on:
    // "list --help --bad" is still a usage error.
    if (word == "--help" || word == "-h") {
      line.help = true;
    } else if (line.command == "list" && word == "--csv") {
      line.csv = true;
    } else if (!word.empty() && word[0] == '-') {
      return usageError("unknown option " + word + " of " + line.command);
    } else if (line.command == "list" && !line.table) {
      // The slot is tested for null, not for empty text, so an empty TABLE argument fills it too
      // and a further name is one too many.
      line.table = argv[i];
    } else {
      return usageError("too many arguments for " + line.command);
    }
  }
  return 0;
}

int showHelp(const std::string& command) {
  if (command == "list") print(kListHelp);
  else if (command == "check") print(kCheckHelp);
  else if (command == "repair") print(kRepairHelp);
  else {
    print(kUsage);
    print("\n");
    print(kOverview);
  }
  return kExitSound;
}

// parse lets just three commands through, so the last return can only mean repair. A command added
// to parse alone would end up running repair.
int run(const CommandLine& line) {
  if (line.command == "list") return listCommand(line.csv, line.table);
  if (line.command == "check") return checkCommand();
  return repairCommand();
}

}  // namespace

int tabdictMain(int argc, char** argv) {
  CommandLine line;
  if (const int status = parse(argc, argv, line)) return status;
  // Answered before the directory or the engine is touched, so help works where there is no
  // dictionary.
  if (line.help) return showHelp(line.command);
  tabcat::ToolState& st = tabcat::state();
  st.programName = "tabdict";
  // The listing goes to standard output; a reason line flushes it first.
  st.report = plat::stdOut();
  // Must come before the location is fixed, as the commands work on the dictionary of the
  // directory that is current by then.
  if (line.directory && plat::changeDirectory(line.directory) != 0) {
    tabcat::reasonLine(line.directory, "cannot change into this directory");
    return kExitUsage;
  }
  tabcat::selectStringHandling();
  tabcat::fixDictionaryLocation();
  // The commands reach the engine through tabcat::state(), so it is attached before run. Being
  // static it outlives this call, and a usage error or a request for help returns before it is
  // constructed.
  static xb::CODE4 engine;
  tabcat::attachEngine(engine);
  const int status = run(line);
  plat::flush(plat::stdOut());
  return status;
}

}  // namespace tabdict
