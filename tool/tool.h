// tabcatlg: keeps the data dictionary (sqltable, sqlcolmn, sqlindex) of the
// dBASE interface.  This header holds the command codes, the process-wide
// state (report stream, own resource file, dictionary directory,
// path-keeping mode, engine) and the entry points of the commands, so that
// the program entry, script mode and the tests share them.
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
inline constexpr size_t PATH_SIZE = 128;      // paths and the dictionary directory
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

// Process-wide state, alive from start-up to exit.
struct ToolState {
  plat::Stream* report = nullptr;      // where messages go (standard output or the -O file)
  rm::rfHandle resourceFile = 0;       // the program's own resource file
  int32_t pathKeeping = 0;             // CV_XBDDPATH defined
  char dictionaryDir[PATH_SIZE] = {};  // the current directory, or empty when too long
  xb::CODE4* engine = nullptr;
  const char* programName = "tabcatlg";  // how diagnostics on standard error begin
  std::string resourcePath;              // the own resource file as it was opened (for reasons)
  bool toldUnreadableMessage = false;    // a reason line said a message could not be read
};
ToolState& state();
// The string operations: double-byte forms when the run-time configuration
// defines double-byte characters, else single-byte ones.
void selectStringHandling();
// Path-keeping mode from CV_XBDDPATH and the dictionary directory from the
// current directory (empty when the dictionary's names would not fit a path).
void fixDictionaryLocation();
// Gives the engine the commands' settings (silent failed opens, auto_open,
// the lock timeout, the dictionary's files as the only ones a journal may
// change) and makes it state().engine.
void attachEngine(xb::CODE4& engine);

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

// ---- the dictionary's tables ------------------------------------------------------
// One dictionary table as INIT makes it: fields and index files (tags),
// each tag an index file NAME.NDX beside the data file, all listed in the
// group file.
struct DictionaryTable {
  const char* name;            // as reports name it ("sqltable")
  const char* file;            // the name its files are made under ("SQLTABLE")
  const xb::FieldDef* fields;  // ends with a null name
  const xb::TagDef* tags;      // ends with a null name
};
inline constexpr int kDictionaryTableCount = 3;
// sqlindex, sqltable, sqlcolmn: the order INIT tests and creates them.
extern const DictionaryTable kDictionaryTables[kDictionaryTableCount];
// The table called `name` ("sqltable", ...), or null.
const DictionaryTable* dictionaryTable(const char* name);
// The names of the sixteen files of the dictionary, without directory,
// sqltable's data file first (every command takes its lock first, and its
// journal is the commit's).
std::vector<std::string> dictionaryFileNames();
// Whether `path` is one of the dictionary's files (in the dictionary
// directory), the journal or a new copy of one, or would be when made, or
// is the same file as one of them under another name.  *which (when not
// null) gets that file's name.
bool isDictionaryFile(const char* path, std::string* which);

// TYPE, WIDTH and DECIMALS as sqlcolmn records a field of a data file.
struct RecordedField {
  std::string type;
  int width;
  int decimals;
};
RecordedField recordedField(const xb::Field& field);
// The columns the dictionary records of a user's table, POSITION 1 first:
// its fields but those Visual FoxPro keeps for itself (_NullFlags).
std::vector<const xb::Field*> userColumns(xb::Table& data);

// ---- helpers shared by the commands --------------------------------------------
// The dictionary table `name` ("sqltable", ...) in the dictionary directory,
// named in the case its files are made in.
bool dictionaryPath(char* out, const char* name);
// Opens the dictionary table `name` ("sqltable", ...); null when it cannot
// be opened.  Every command opens sqltable first: its lock guards the whole
// dictionary, and opening it finishes a command that was stopped part-way.
xb::Table* openDictionaryTable(const char* name);
// The file to blame when a dictionary table lacks an index of its
// definition (its group file), or "" when it has them all.
std::string missingIndex(xb::Table& table, const char* name);
// Error report MSG_DAMAGED naming that group file, and the reason line
// naming the index it lacks; false, and nothing written, when the table has
// them all.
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
// A FILENAME column holds at most this many bytes (terminator included).
inline constexpr size_t kRecordedNameSize = 256;
// The file a FILENAME value of a registration names: its blanks trimmed
// (into `trimmed`, kRecordedNameSize bytes); in path-keeping mode as
// recorded, else in the dictionary directory.  The engine adds the
// extension when it has none.  False when it does not fit a path.
bool registeredPath(const std::string& recorded, char* trimmed, char* path);
// buildFileName that tells whether the result fitted (false: too long).
bool buildPath(char* out, const char* device, const char* directory, const char* name, const char* extension);
// parseFileName into PATH_SIZE buffers (cleared first); false when the name
// is too long to be taken apart.
bool splitPath(const char* name, char* device, char* directory, char* nameOut, char* extension);
// "%-*.*s" pieces: each text left-aligned, cut or padded to its width.
std::string fixedKey(const char* a, int widthA, const char* b, int widthB, const char* c = nullptr, int widthC = 0);

}  // namespace tabcat
