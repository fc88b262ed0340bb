// tabdict: lists, checks and repairs the data dictionary that tabcatlg keeps
// (sqltable, sqlcolmn and sqlindex with their index files and group
// files) in the current directory.  It shares tabcatlg's dictionary code:
// the tables' definitions, the dictionary's names, how a registration's
// FILENAME names a file (plain or path-keeping mode), the lock and the
// journal every change goes through.
//
// Output: listings and problems on standard output, one problem a line as
// "FILE: what is wrong"; diagnostics on standard error as
// "tabdict: FILE: reason".
#pragma once

#include <string>
#include <string_view>

namespace tabdict {

// Exit statuses.
inline constexpr int kExitSound = 0;     // done; check: sound; repair: sound afterwards
inline constexpr int kExitProblems = 1;  // problems found or left; list: TABLE not registered
inline constexpr int kExitUsage = 2;     // usage error, or the dictionary cannot be opened

// The whole program: options, start-up, one command.  Returns the exit
// status.
int tabdictMain(int argc, char** argv);

// The commands, on the dictionary of the current directory once the
// start-up has fixed its location and the engine (tabdictMain does; the
// tests call them in-process).  Each returns the exit status and leaves no
// table open.
// The registered tables (all, or only `table`, matched upper-cased) with
// their columns and indexes; for scripts in CSV form.
int listCommand(bool csv, const char* table);
// Every dictionary file and every registration against its files.
int checkCommand();
// Rebuilds every index file and group file of the dictionary from its rows
// in one commit (all or nothing, under the dictionary's lock), then checks.
int repairCommand();

// A CSV value: quoted when it holds a comma, quote, CR or LF, inner
// quotes doubled.
std::string csvValue(std::string_view value);

}  // namespace tabdict
