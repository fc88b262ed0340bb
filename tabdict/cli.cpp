// The command line, the start-up and the help texts.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dictionary/dictionary.h"
#include "platform/platform.h"
#include "tabdict/dict.h"
#include "tabdict/tabdict.h"
#include "xbase/xbase.h"

namespace tabdict {

namespace {

#ifndef TCL_VERSION
// Used when the build sets no version. A value set from outside must be a string literal too,
// since tabdictMain joins it to the text around it by literal concatenation.
#define TCL_VERSION "unknown"
#endif

// Ends with its own newline: usageError puts it after the reason on standard error, showHelp puts
// it before kOverview.
constexpr const char* kUsage =
    "usage: tabdict [-C DIR] list [--csv | --json] [TABLE]\n"
    "       tabdict [-C DIR] check\n"
    "       tabdict [-C DIR] repair [--drop-orphans]\n"
    "       tabdict --help | --version | COMMAND --help\n";

// Printed only when help is asked for without a command. The exit statuses it promises have to
// stay in step with the kExit values.
constexpr const char* kOverview =
    "Lists, checks and repairs the dictionary (sqltable, sqlcolmn, sqlindex) that tabcatlg\n"
    "keeps in the current directory.\n"
    "\n"
    "  -C DIR     work on the dictionary in DIR\n"
    "  list       the registered tables with their columns and indexes\n"
    "  check      every dictionary file, row and registration; one line per problem\n"
    "  repair     rebuild the dictionary's index and group files from its rows, then check\n"
    "  --version  the program's version\n"
    "\n"
    "Exit status: 0 success (sound), 1 problems found or left (list: TABLE not registered,\n"
    "or a table left out), 2 usage error, no dictionary, or its lock not to be had.\n";

constexpr const char* kListHelp =
    "usage: tabdict [-C DIR] list [--csv | --json] [TABLE]\n"
    "\n"
    "The registered tables in sqltable order (or only TABLE) with their columns in\n"
    "POSITION order and their indexes.  Values are shown as stored, less the blanks\n"
    "that pad them (a number's in front, any other value's at its end); on a terminal\n"
    "a value with a blank at either end or a control byte is shown in quotes.\n"
    "\n"
    "  --csv     one record per line, no header:\n"
    "              table,TABLE,FILENAME,COLCOUNT\n"
    "              column,TABLE,COLUMN,TYPE,WIDTH,DECIMALS,POSITION\n"
    "              index,TABLE,NAME,FILENAME,EXPR\n"
    "            values quoted as RFC 4180 has it where they hold a comma, quote, CR or\n"
    "            LF, or begin or end with a blank\n"
    "  --json    an array of one object per table, one a line: its row number and\n"
    "            fields, \"columns\" and \"indexes\" arrays of the same for each row (null\n"
    "            when their table cannot be read); every value a string of its bytes,\n"
    "            each byte one character (U+0000 to U+00FF)\n";

constexpr const char* kCheckHelp =
    "usage: tabdict [-C DIR] check\n"
    "\n"
    "Checks each dictionary table (fields, group file, every index file against the rows),\n"
    "each row against what tabcatlg's commands write (values, numbers, deletion flags,\n"
    "duplicates, column and index rows without their table, COLCOUNT) and each\n"
    "registration (its data file and fields, its index files and their key expressions).\n"
    "Prints one line per problem, FILE: what is wrong; exit status 0 only when there is\n"
    "none.\n";

constexpr const char* kRepairHelp =
    "usage: tabdict [-C DIR] repair [--drop-orphans]\n"
    "\n"
    "Rebuilds every index file and group file of the dictionary from its rows, all at\n"
    "once under the dictionary's lock, then checks as check does.  Rows are not\n"
    "changed: what it cannot mend is printed as check prints it, and the exit status\n"
    "is 0 only when the dictionary is sound afterwards.\n"
    "\n"
    "  --drop-orphans  also remove the column and index rows of tables that sqltable\n"
    "                  does not register (TD leaves a table's index rows), in the same\n"
    "                  change; each removed row is listed\n";

// Adds no newline, so each text brings its own.
void print(const char* text) { plat::write(plat::stdOut(), text, std::strlen(text)); }

// Hands back the exit status so that parse can report and leave in one return statement.
int usageError(const std::string& why) {
  std::fprintf(stderr, "tabdict: %s\n%s", why.c_str(), kUsage);
  return kExitUsage;
}

// What parse found, with defaults for whatever was not given. directory and table point into argv
// rather than holding copies, so argv must outlive this object.
struct CommandLine {
  const char* directory = nullptr;
  // Stays empty when --help or --version comes before a command word; showHelp then prints the
  // general text.
  std::string command;
  bool help = false;
  bool version = false;
  ListFormat format = ListFormat::Terminal;
  bool dropOrphans = false;
  // Null unless list was given a name.
  const char* table = nullptr;
};

// An option of the command; false when it has none of that name.
bool commandOption(const std::string& word, CommandLine& line) {
  if (line.command == "list" && (word == "--csv" || word == "--json")) {
    line.format = word == "--csv" ? ListFormat::Csv : ListFormat::Json;
    return true;
  }
  if (line.command == "repair" && word == "--drop-orphans") {
    line.dropOrphans = true;
    return true;
  }
  return false;
}

// Options before the command word, then the command's own.  0 when the
// line is usable, else the exit status of the usage error.
int parse(int argc, char** argv, CommandLine& line) {
  // Starts past the program name. In "tabdict -C data list --csv PARTS", the first loop takes -C
  // and data and stops at list; the second sets the format from --csv and the table from PARTS.
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    const std::string word = argv[i];
    // Ends the parse at once: whatever follows is not looked at, so "--help nonsense" still shows
    // the help.
    if (word == "--help" || word == "-h" || word == "--version") {
      line.help = word != "--version";
      line.version = word == "--version";
      return 0;
    }
    if (word != "-C") return usageError("unknown option " + word);
    // Steps onto the option's value, which is taken as it is, even when it begins with '-'. With a
    // repeated -C the last one counts.
    if (++i == argc) return usageError("-C needs a directory");
    line.directory = argv[i];
  }
  if (i == argc) return usageError("no command");
  line.command = argv[i++];
  if (line.command != "list" && line.command != "check" && line.command != "repair")
    return usageError("unknown command " + line.command);
  bool formatGiven = false;
  for (; i < argc; ++i) {
    const std::string word = argv[i];
    const bool isFormat = word == "--csv" || word == "--json";
    // Unlike the options before the command, help here does not end the parse, so a bad argument
    // after it is still a usage error.
    if (word == "--help" || word == "-h") {
      line.help = true;
    } else if (isFormat && formatGiven && line.command == "list") {
      // Tested before commandOption, which would let the second format replace the first. Giving
      // the same one twice is refused too.
      return usageError("list takes one of --csv and --json");
    } else if (commandOption(word, line)) {
      formatGiven = formatGiven || isFormat;
    } else if (!word.empty() && word[0] == '-') {
      // Also reached by another command's option, such as --drop-orphans after list, because
      // commandOption matches on the command as well.
      return usageError("unknown option " + word + " of " + line.command);
    } else if (line.command == "list" && !line.table) {
      line.table = argv[i];
    } else {
      // A second name for list ends up here, as does any plain word after check or repair.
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

int run(const CommandLine& line) {
  if (line.command == "list") return listCommand(line.format, line.table);
  if (line.command == "check") return checkCommand();
  // Everything but list and check lands here. That is right only because parse lets just three
  // commands through: a fourth one accepted there needs its own branch above, or it would run a
  // repair.
  return repairCommand(line.dropOrphans);
}

}  // namespace

int tabdictMain(int argc, char** argv) {
  CommandLine line;
  // Relies on kExitUsage being nonzero; a zero would let a refused command line run on.
  if (const int status = parse(argc, argv, line)) return status;
  if (line.version) {
    print("tabdict (tabcatlg) " TCL_VERSION "\n");
    return kExitSound;
  }
  // Version and help are answered before the directory change and the engine set-up, so they work
  // even when DIR does not exist.
  if (line.help) return showHelp(line.command);
  // Comes before the dictionary set-up and the command, so that relative paths used from here on
  // start from DIR.
  if (line.directory && plat::changeDirectory(line.directory) != 0) {
    reason(line.directory, "cannot change into this directory");
    return kExitUsage;
  }
  dict::selectStringHandling();
  dict::fixLocation();
  // Static, so the engine outlives this function; the commands reach the attached engine through
  // dict::engine(), as checkDictionary does. It must be attached before run.
  static xb::CODE4 engine;
  dict::attachEngine(engine);
  const int status = run(line);
  plat::flush(plat::stdOut());
  return status;
}

}  // namespace tabdict
