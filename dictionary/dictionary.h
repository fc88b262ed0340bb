// The data dictionary of the dBASE interface as both programs (tabcatlg,
// which changes it, and tabdict, which lists, checks and repairs it) see
// it: three dBASE III PLUS tables with their index files and group files
// in one directory.
//
//   sqltable  one row per registered table: TABLE, FILENAME (its data
//             file), MDXFILE, CREATOR, COLCOUNT
//   sqlcolmn  one row per column of a registered table: TABLE, COLUMN,
//             CREATOR, TYPE, WIDTH, DECIMALS, POSITION, NULLSOK
//   sqlindex  one row per registered index file: OWNER, NAME, FILENAME,
//             TABLEOWNER, TABLE, ASC, UNIQUE, EXPR
//
// Usage in short (what a program's start-up does, then one change):
//   dict::selectStringHandling();       // single- or double-byte names
//   dict::fixLocation();                // the current directory, the mode
//   static xb::CODE4 engine;
//   dict::attachEngine(engine);         // the settings every command runs with
//   xb::Table* sqltable = dict::openTable("sqltable");   // always first
//   engine.begin(); ... change rows of the tables ...
//   const dict::Commit c = dict::commit(*sqltable);      // all or nothing
//
// Every change of the dictionary is one transaction over the files it
// changes, committed through the journal beside sqltable, whose lock
// guards the whole dictionary (see xbase/journal.h).  This library writes
// nothing to the console: it returns results, and the texts that explain
// them, for the program to write in its own way.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "xbase/xbase.h"

namespace dict {

// A path, and the dictionary directory, hold at most this many bytes
// (terminator included); a longer one is refused, never cut.
inline constexpr size_t PATH_SIZE = 128;

// ---- the three tables ---------------------------------------------------------
// One dictionary table as INIT makes it: its fields and its index files
// (tags), each tag an index file NAME.NDX beside the data file, all of
// them listed in the group file.
struct TableDef {
  const char* name;            // as reports name it ("sqltable")
  const char* file;            // the name its files are made under ("SQLTABLE")
  const xb::FieldDef* fields;  // ends with a null name
  const xb::TagDef* tags;      // ends with a null name
};
inline constexpr int kTableCount = 3;
// sqlindex, sqltable, sqlcolmn: the order INIT tests and creates them.
extern const TableDef kTables[kTableCount];
// sqltable's place in kTables: every command takes its lock first, and
// the journal of every commit lies beside it.
inline constexpr int kAnchorTable = 1;
// The table called `name` ("sqltable", ...), or null.
const TableDef* definition(const char* name);
// Every file of the table, as the engine makes them, under `tablePath`
// (its directory and its file name, "DIR/SQLTABLE"): data file, group
// file, index files in the definition's order.
std::vector<std::string> filesOf(const TableDef& table, const char* tablePath);
// The names of the sixteen files of the dictionary, without directory,
// sqltable's data file first.  These, with their new copies (NAME.NEW) a
// pack or INIT writes, are the only files a journal found in the
// dictionary directory may change (attachEngine sets it so).
std::vector<std::string> fileNames();
// The first index of the definition of `name` ("sqltable") that the open
// `table` lacks; null when it has them all (or `name` is no dictionary
// table).
const xb::TagDef* missingTag(xb::Table& table, const char* name);

// The values every row the programs write holds: CREATOR of sqltable and
// sqlcolmn, OWNER and TABLEOWNER of sqlindex; NULLSOK of sqlcolmn; ASC and
// UNIQUE of sqlindex.
inline constexpr const char* kCreator = "PUBLIC";
inline constexpr const char* kNullsOk = "T";
inline constexpr const char* kAscending = "T";
inline constexpr const char* kNotUnique = "F";
// What the dictionary's columns can hold: WIDTH N 3, DECIMALS N 2,
// COLCOUNT N 3, COLUMN C 10.
inline constexpr int kMaxRecordedWidth = 999;
inline constexpr int kMaxRecordedDecimals = 99;
inline constexpr int kMaxRecordedColumns = 999;
inline constexpr size_t kMaxRecordedName = 10;

// ---- where the dictionary is ---------------------------------------------------
// What a run of a program works on, set up at its start.
struct Session {
  xb::CODE4* engine = nullptr;  // the engine every operation below uses
  // CV_XBDDPATH is defined: FILENAME values keep the paths they are given
  // (path-keeping mode); else they are bare names in the dictionary
  // directory (the default mode).
  bool pathKeeping = false;
  char directory[PATH_SIZE] = {};  // the dictionary directory; empty when too long
};
Session& session();
// The string operations: double-byte forms when the run-time
// configuration defines double-byte characters, else single-byte ones
// (table names are upper-cased and compared by them).
void selectStringHandling();
// The mode from CV_XBDDPATH and the dictionary directory from the current
// directory; the directory is left empty (the tables are then named
// relative to the current directory) when the dictionary's names would not
// fit a path.
void fixLocation();
// Gives the engine the settings every command runs with (failed opens
// stay silent, index files open with their data file, another run's lock
// is waited for two minutes, a journal may change only the dictionary's
// files) and makes it session().engine.
void attachEngine(xb::CODE4& engine);
// session().engine, which must have been set.
xb::CODE4& engine();

// ---- names -------------------------------------------------------------------------
// buildFileName that tells whether the result fitted (false: too long).
bool buildPath(char* out, const char* device, const char* directory, const char* name, const char* extension);
// parseFileName into buffers of the support library's sizes (cleared
// first); false when the name is too long to be taken apart.
bool splitPath(const char* name, char* device, char* directory, char* nameOut, char* extension);
// The dictionary table `name` ("sqltable", ...) in the dictionary
// directory, named in the case its files are made in ("DIR/SQLTABLE");
// another name is taken as a file name there.  False when it does not fit.
bool tablePath(char* out, const char* name);
// Opens the dictionary table `name` ("sqltable", ...) with its index
// files; null when it cannot be opened (the engine's openFailure() tells
// why).  Every command opens sqltable first: its lock guards the whole
// dictionary, and opening it finishes a commit that was stopped part-way.
xb::Table* openTable(const char* name);
// Whether `path` is one of the dictionary's files (in the dictionary
// directory), the journal or a new copy of one, or would be when made, or
// is the same file as one of them under another name.  *which (when not
// null) gets that file's name.
bool isDictionaryFile(const char* path, std::string* which);

// ---- keys --------------------------------------------------------------------------
// "%-*.*s" pieces: each text left-aligned, cut or padded to its width.
std::string fixedKey(const char* a, int widthA, const char* b, int widthB, const char* c = nullptr, int widthC = 0);
// The key of a registered table in CRTB and CCRTB (CREATOR+TABLE), and of
// a registered index in OWNTBNM (OWNER+TABLE+NAME); names as stored
// (upper-cased).
std::string tableKey(const char* table);
std::string indexKey(const char* table, const char* indexName);

// ---- what FILENAME records, and which file it names ---------------------------------
// A FILENAME value holds at most this many bytes (terminator included).
inline constexpr size_t kRecordedNameSize = 256;
// The extension the engine gives a registered data file's name that has
// none.
inline constexpr const char* kDataFileExtension = "DBF";
// TA of the data file `argument`: the FILENAME it records and the path the
// file is opened under (PATH_SIZE bytes each).  The default mode records
// the bare name and opens the file below the dictionary directory as
// typed; path-keeping mode records a name with a directory as typed, and
// a bare one joined to the dictionary directory.  False when a name does
// not fit.
bool dataFileNames(const char* argument, char* fileName, char* path);
// Why the FILENAME `fileName` recorded for `argument` would find another
// file than the one registered, or "" when it finds the same one: the
// default mode records the name part, by which the file is looked for
// with the extension DBF in the dictionary directory.
std::string recordedNameProblem(const char* argument, const char* fileName);
// IA of the index file `indexName`: the FILENAME its sqlindex row records
// (PATH_SIZE bytes).  The default mode records the bare name; path-keeping
// mode the path (joined to the dictionary directory when it has none)
// with the extension "ndx" in place of the typed one.  False when it does
// not fit.
bool indexFileName(const char* indexName, char* out);
// The file a FILENAME value names: its blanks trimmed (into `trimmed`,
// kRecordedNameSize bytes); when `pathKeeping` as recorded, else in the
// dictionary directory (PATH_SIZE bytes).  The engine adds the extension
// when it has none.  False when it does not fit a path.
bool registeredPath(const std::string& recorded, bool pathKeeping, char* trimmed, char* path);

// ---- what sqlcolmn records of a data file ------------------------------------------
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

// ---- the commit ---------------------------------------------------------------------
// What a commit of the dictionary's changes came to.
struct Commit {
  // 0: the change stands; else the engine's error (its errorText() tells
  // why), and nothing was changed.
  int error = 0;
  // The change stands, but writing it into the dictionary's files failed:
  // the sentence that tells the user the next command finishes it from the
  // journal; "" when it is in place.
  std::string pending;
};
// Commits every change of the transaction at once, through the journal
// beside sqltable (`sqltable`, or the table INIT created as sqltable).
Commit commit(xb::Table& sqltable);

}  // namespace dict
