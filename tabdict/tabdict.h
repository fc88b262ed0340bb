// tabdict: lists, checks and repairs the data dictionary that tabcatlg keeps
// (sqltable, sqlcolmn and sqlindex with their index files and group
// files) in the current directory.  It is built on the dictionary library
// (dictionary/dictionary.h), as tabcatlg is: the tables' definitions, the
// dictionary's names, how a registration's FILENAME names a file (plain
// or path-keeping mode), the lock and the journal every change goes
// through.
//
// Output: listings and problems on standard output, one problem a line as
// "FILE: what is wrong"; diagnostics on standard error as
// "tabdict: FILE: reason".
#pragma once

#include <string>
#include <string_view>

namespace tabdict {

// Exit statuses.
inline constexpr int kExitSound = 0;  // done; check: sound; repair: sound afterwards
// Problems found or left; repair: its change could not be made; list:
// TABLE not registered, or a dictionary table could not be read.
inline constexpr int kExitProblems = 1;
inline constexpr int kExitUsage = 2;  // usage error, or no dictionary (or its lock) to be had

// The whole program: options, start-up, one command.  Returns the exit
// status.
int tabdictMain(int argc, char** argv);

// The commands, on the dictionary of the current directory once the
// start-up has fixed its location and the engine (tabdictMain does; the
// tests call them in-process).  Each returns the exit status and leaves no
// table open.
enum class ListFormat { Terminal, Csv, Json };
// The registered tables (all, or only `table`, matched upper-cased) with
// their columns and indexes: aligned for a terminal, CSV records or JSON
// for scripts.
int listCommand(ListFormat format, const char* table);
// Every dictionary file, every row against what tabcatlg writes, and every
// registration against its files.
int checkCommand();
// Rebuilds every index file and group file of the dictionary from its rows
// (with dropOrphans also removing the column and index rows of tables that
// are not registered) in one commit (all or nothing, under the
// dictionary's lock), then checks.
int repairCommand(bool dropOrphans);

// A CSV value: quoted when it holds a comma, quote, CR or LF or begins or
// ends with a blank, inner quotes doubled.
std::string csvValue(std::string_view value);
// A JSON string of the bytes of `value`: each byte one character (U+0000
// to U+00FF, as ISO 8859-1 reads it), so that any bytes come back exactly.
std::string jsonString(std::string_view value);

}  // namespace tabdict
