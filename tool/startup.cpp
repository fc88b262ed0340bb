// Start-up, the choice between command mode and script mode, and the end of
// the process.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dictionary/dictionary.h"
#include "platform/platform.h"
#include "rsc/rsc.h"
#include "support/support.h"
#include "tool/tool.h"
#include "xbase/xbase.h"

namespace tabcat {

namespace {

// No message text is at hand when the own resource file fails: the reason
// line is all the user gets.
void resourceFileReason(const char* path, int32_t status) {
  if (!plat::exists(path)) {
    reasonLine(path, "no such file (the program's messages are read from it, beside the program)");
    return;
  }
  const plat::OwnedStream probe(plat::open(path, "rb"));
  if (!probe) {
    reasonLine(path, "cannot be read: " + plat::errorText(plat::lastError()));
    return;
  }
  reasonLine(path,
             "cannot be read as the program's resource file (resource manager status " + std::to_string(status) + ")");
}

// The own resource file: the program's path with the extension rsc.
int32_t openOwnResourceFile(const char* programPath) {
  char device[FN_DEVICE_SIZE] = {};
  char directory[FN_DIR_SIZE] = {};
  char name[FN_NAME_SIZE] = {};
  char path[dict::PATH_SIZE] = {};
  if (!dict::splitPath(programPath, device, directory, name, nullptr) ||
      !dict::buildPath(path, device, directory, name, "rsc")) {
    // A program path too long for a file name: look for the file by its
    // bare name in the current directory and along CV_RSRCPATH instead of
    // opening a name cut short.
    device[0] = directory[0] = 0;
    std::string base = programPath;
    size_t cut = base.find_last_of("/\\");
    if (cut != std::string::npos) base.erase(0, cut + 1);
    if (!dict::splitPath(base.c_str(), nullptr, nullptr, name, nullptr) ||
        !dict::buildPath(path, nullptr, nullptr, name, "rsc"))
      return RESULT_FAILED;
  }
  rm::rfHandle h = 0;
  const int32_t status = rm::openFile(&h, path, 0);
  if (status != rm::RM_OK || h <= 0) {
    resourceFileReason(path, status);
    return RESULT_FAILED;
  }
  state().resourceFile = h;
  state().resourcePath = path;
  return RESULT_OK;
}

void closeOwnResourceFile() {
  if (state().resourceFile > 0) rm::closeFile(state().resourceFile);
  state().resourceFile = 0;
}

// The text after the first `skip` characters, or "" when the word is shorter.
const char* after(const char* word, size_t skip) {
  if (!word) return "";
  for (size_t i = 0; i < skip; ++i)
    if (!word[i]) return "";
  return word + skip;
}

// The letter of an option word (-S, -O): its second character, upper-cased;
// the first is not looked at.
int optionLetter(const char* word) { return word && word[0] ? std::toupper(static_cast<unsigned char>(word[1])) : 0; }

// An option word of two characters in all names its file with the next
// word, when there is one; any other takes the name from its third
// character on.  Returns the file name; *next moves past the words used.
const char* optionFile(int argc, char** argv, int* next) {
  const char* word = argv[*next];
  const bool spaced =
      word && std::strlen(word) == 2 && (optionLetter(word) == 'S' || optionLetter(word) == 'O') && *next + 1 < argc;
  *next += spaced ? 2 : 1;
  return spaced ? argv[*next - 1] : after(word, 2);
}

// Script mode from the options: one script option, or a script and a
// report option in either order.  The second option's letter is not looked
// at.  Refused (32768) when the words do not make up these forms.
int32_t runScriptOptions(int argc, char** argv, int letter) {
  int next = 1;
  const char* first = optionFile(argc, argv, &next);
  if (next == argc) return letter == 'S' ? runScript(first, nullptr, argv[0]) : RESULT_FAILED;
  const char* second = optionFile(argc, argv, &next);
  if (next != argc) return RESULT_FAILED;
  return letter == 'S' ? runScript(first, second, argv[0]) : runScript(second, first, argv[0]);
}

}  // namespace

ToolState& state() {
  static ToolState s;
  return s;
}

namespace {
// The report file is complete once closed; standard output is only flushed.
void closeReport() {
  ToolState& st = state();
  if (st.report && st.report != plat::stdOut()) plat::close(st.report);
  st.report = plat::stdOut();
  plat::flush(plat::stdOut());
}
}  // namespace

void endProcess(int32_t result) {
  closeReport();
  std::exit(plat::exitStatus(result));
}

int32_t toolMain(int argc, char** argv) {
  ToolState& st = state();
  // 1. Messages go to standard output until a report file replaces it.
  st.report = plat::stdOut();

  // 2. String handling.
  dict::selectStringHandling();

  // 3. The own resource file, named from the executable's real path.
  const std::string program = plat::programPath(argc > 0 ? argv[0] : "");
  if (openOwnResourceFile(program.c_str()) != RESULT_OK) return RESULT_STARTUP;

  // 4, 5. Path-keeping mode and the dictionary directory.
  dict::fixLocation();

  // 6. Nothing to do.
  if (argc < 2) {
    usageText(argc, argv);
    closeOwnResourceFile();
    return RESULT_STARTUP;
  }

  // 7. The engine.
  static xb::CODE4 engine;
  dict::attachEngine(engine);

  // 8. Script mode or one command, chosen by the second character.
  const int mode = optionLetter(argv[1]);
  const int32_t result = mode == 'S' || mode == 'O' ? runScriptOptions(argc, argv, mode) : dispatchCommand(argc, argv);

  // 9. After a failure the usage text, once.
  if (result != RESULT_OK) usageText(argc, argv);

  // 10. The end.
  closeOwnResourceFile();
  closeReport();
  return result;
}

}  // namespace tabcat
