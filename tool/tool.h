// tabcatlg: keeps the data dictionary (sqltable, sqlcolmn, sqlindex) of the
// dBASE interface, whose model is the dictionary library's
// (dictionary/dictionary.h).  This header holds the command codes, the
// process-wide state (report stream, own resource file), the messages and
// reason lines, and the entry points of the commands, so that the program
// entry, script mode and the tests share them.  Internal to tool/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "rsc/rsc.h"
#include "xbase/xbase.h"

namespace plat {
struct Stream;
}

namespace tabcat {

// Command codes of the command words.
inline constexpr int32_t CMD_INIT = 1;
inline constexpr int32_t CMD_IA = 2;
inline constexpr int32_t CMD_ID = 3;
inline constexpr int32_t CMD_TA = 4;
inline constexpr int32_t CMD_TD = 5;
inline constexpr int32_t CMD_NONE = 32768;

// Results.
inline constexpr int32_t RESULT_OK = 0;
inline constexpr int32_t RESULT_FAILED = 32768;
inline constexpr int32_t RESULT_STARTUP = -1;

// Sizes of the fixed buffers (terminator included).
inline constexpr size_t MESSAGE_SIZE = 2048;  // a message record never exceeds this
inline constexpr size_t SCRIPT_LINE_SIZE = 2000;

// Message ids of message list 1 of the own resource file.
enum MessageId : int32_t {
  MSG_USAGE_1 = 2001,  // usage, first line (standard output)
  MSG_USAGE_2 = 2002,  // usage, second line (standard output)
  MSG_USAGE_3 = 2003,  // ... nine further lines up to 2011
  MSG_USAGE_LAST = 2011,
  MSG_HEADING = 2012,  // heading of every error report
  MSG_TA_EXISTS = 2013,
  MSG_TA_NO_DICTIONARY = 2014,
  MSG_NO_DATA_FILE = 2015,  // one %s
  MSG_NO_SQLINDEX = 2016,
  MSG_INIT_EXISTS = 2017,
  MSG_INIT_CREATE_FAILED = 2018,
  MSG_NO_OWNTBNM = 2019,
  MSG_IA_EXISTS = 2020,
  MSG_IA_BAD_INDEX = 2021,  // one %s
  MSG_ID_NOT_REGISTERED = 2022,
  MSG_IA_APPEND_FAILED = 2023,
  MSG_NO_SQLTABLE = 2026,
  MSG_TABLE_NOT_REGISTERED = 2027,  // one %s
  MSG_TD_NOT_REGISTERED = 2028,
  MSG_ECHO = 2029,
  MSG_DAMAGED = 2030,  // one %s: the damaged dictionary file
  MSG_INIT_FAILED = 2031,
  MSG_TOO_WIDE = 2032,   // one %s: the field
  MSG_AMBIGUOUS = 2033,  // one %s: the name and the files it matches
  MSG_BAD_TABLE_NAME = 2034,
  MSG_TOO_MANY_COLUMNS = 2035,     // one %s: the count
  MSG_LONG_FIELD_NAME = 2036,      // one %s: the name
  MSG_NAME_NOT_RECORDABLE = 2037,  // one %s: the data-file argument
};

// Process-wide state, alive from start-up to exit.  Where the dictionary
// is, its mode and the engine are the dictionary library's session.
struct ToolState {
  plat::Stream* report = nullptr;        // where messages go (standard output or the -O file)
  rm::rfHandle resourceFile = 0;         // the program's own resource file
  const char* programName = "tabcatlg";  // how diagnostics on standard error begin
  std::string resourcePath;              // the own resource file as it was opened (for reasons)
  bool toldUnreadableMessage = false;    // a reason line said a message could not be read
};
ToolState& state();

// ---- messages and report output --------------------------------------------
// Fills `buffer` (MESSAGE_SIZE bytes) with message `id`; empty when missing.
void getMessage(char* buffer, int32_t id);
void messageLine(int32_t id);                                 // M "\n"
void errorReport(int32_t id);                                 // "\n" H " " M "\n"
void formattedErrorReport(int32_t id, const char* argument);  // M with its %s filled
void initReport(int32_t id, const char* tableName);           // "\n" H " " M ": " name "\n"
void formattedText(int32_t id, const char* argument);         // M filled, alone
void commandEcho(int argc, char** argv);
void usageText(int argc, char** argv);
// Message text with its one "%s" replaced by `argument` ("%%" reads as "%");
// never used as a format string.
std::string fillPlaceholder(const char* text, const char* argument);

// ---- reasons on standard error ---------------------------------------------------
// What a failure's message leaves out goes to standard error, one line per
// failure: "tabcatlg: FILE: PROBLEM", FILE as the user would look for it.
// Standard output and the report file never see these lines; a command that
// succeeds writes none.
void reasonLine(const std::string& file, const std::string& problem);
// A reason that is about no one file: "tabcatlg: PROBLEM".
void reasonLine(const std::string& problem);
// Why an open failed: the file and what is wrong with it; a lock also says
// how long it was waited for.  Nothing when the open did not fail, or failed
// on a name matching several files (their report names them).
void explainOpenFailure(const xb::CODE4::OpenFailure& failure);
// The same for the engine's last open.
void explainOpenFailure();
// Why the engine's last change or commit failed: its error text, about the
// file the engine names, else about `file`.  Nothing when the engine
// recorded no error.
void explainEngineError(const std::string& file);

// ---- commands ----------------------------------------------------------------
int32_t lookupCommand(const char* word);
int32_t dispatchCommand(int argc, char** argv);
void runInit();
int32_t registerTable(int argc, char** argv, int32_t code);  // TA, TD
int32_t registerIndex(int argc, char** argv, int32_t code);  // IA, ID

// ---- script mode ---------------------------------------------------------------
// Splits a script line (changed in place) into at most `maxWords` words
// separated by blanks, tabs and line feeds.  Returns the number of words
// found, which may exceed maxWords (only the first maxWords are stored).
int splitScriptLine(char* line, char** words, int maxWords);
// Runs the script; 0 when every line ran, 32768 when the script or report
// file cannot be opened.  A failing line ends the process.
int32_t runScript(const char* scriptName, const char* reportName, const char* programArg0);

// ---- start-up and end --------------------------------------------------------
// The whole program: start-up, one command or a script, the end.  Returns the
// result (the caller turns it into the exit status).
int32_t toolMain(int argc, char** argv);
// Flushes the report stream and ends the process with `result`.
[[noreturn]] void endProcess(int32_t result);

// ---- reports shared by the commands ------------------------------------------------
// Error report MSG_DAMAGED naming the group file of the dictionary table
// `name` ("sqltable", ...), and the reason line naming the index it lacks;
// false, and nothing written, when the table has them all.
bool reportedMissingIndex(xb::Table& table, const char* name);
// The fields `names` (`count` of them) of a dictionary table, into `out`;
// false, after the reason line naming the first one it lacks.
bool dictionaryFields(xb::Table& table, const char* const* names, int count, xb::Field** out);
// Error report MSG_DAMAGED naming the file (without its directory).
void damageReport(const std::string& file);
// The engine's last error was damage found in a dictionary file: reports it.
bool reportedDamage();
// Error report MSG_AMBIGUOUS for a name and the files it matches.
void ambiguityReport(const char* name, const std::vector<std::string>& matches);
// Commits every change of the command at once, through the journal beside
// sqltable.  False after error report `failure` when nothing was changed.
bool commitDictionary(xb::Table& sqltable, int32_t failure);
// The same without a report: 0, or the engine's error (nothing changed).
// A commit that stands but could not be finished in place is told on
// standard error.
int commitDictionaryChanges(xb::Table& sqltable);

}  // namespace tabcat
