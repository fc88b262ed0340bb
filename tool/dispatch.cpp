// Command words and dispatch.  The same dispatch serves the command line and
// every script line.
#include "dictionary/dictionary.h"
#include "platform/platform.h"
#include "tool/tool.h"
#include "xbase/xbase.h"

namespace tabcat {

int32_t lookupCommand(const char* word) {
  // The first character (normally '-' or '/') is skipped unseen; an empty
  // word has none to skip and matches nothing.
  if (!word || !word[0]) return CMD_NONE;
  const char* rest = word + 1;
  static const struct {
    const char* word;
    int32_t code;
  } kCommands[] = {{"INIT", CMD_INIT}, {"IA", CMD_IA}, {"ID", CMD_ID}, {"TA", CMD_TA}, {"TD", CMD_TD}};
  for (const auto& c : kCommands)
    if (plat::stricmp(rest, c.word) == 0) return c.code;
  return CMD_NONE;
}

int32_t dispatchCommand(int argc, char** argv) {
  const int32_t code = argc >= 2 ? lookupCommand(argv[1]) : CMD_NONE;
  // Each command's reasons are its own, never an earlier line's.
  if (dict::session().engine) dict::engine().clearError();
  switch (code) {
    case CMD_INIT:
      runInit();
      return RESULT_OK;
    case CMD_IA:
    case CMD_ID:
      return registerIndex(argc, argv, code);
    case CMD_TA:
    case CMD_TD:
      return registerTable(argc, argv, code);
    default:
      return RESULT_FAILED;
  }
}

}  // namespace tabcat
