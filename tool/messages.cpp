// Messages and report output.  Every text comes from message list 1 of the
// own resource file; this file adds only line feeds, blanks, the colon of the
// INIT report, "tabcatlg - " and the words of a command line.  Texts are
// written as they stand, never used as format strings.
#include <cstdio>
#include <cstring>
#include <string>

#include "dictionary/dictionary.h"
#include "platform/platform.h"
#include "rsc/rsc.h"
#include "tool/progress.h"
#include "tool/tool.h"
#include "xbase/xbase.h"

namespace tabcat {

namespace {

constexpr uint32_t kMessageList = 1;

void put(plat::Stream* s, const std::string& text) {
  if (!s || text.empty()) return;
  // Text begins on a line of its own, not after a script's progress line.
  clearProgress();
  plat::write(s, text.data(), text.size());
}

std::string message(int32_t id) {
  char buffer[MESSAGE_SIZE];
  getMessage(buffer, id);
  return buffer;
}

// The heading is fetched once and kept.
const std::string& heading() {
  static const std::string h = message(MSG_HEADING);
  return h;
}

}  // namespace

void getMessage(char* buffer, int32_t id) {
  buffer[0] = 0;
  // A message record never exceeds MESSAGE_SIZE bytes, so its text fits.  A
  // message the list lacks reads as empty; one that cannot be read does
  // too, and the user hears why, once.
  const int32_t status = rm::getMessage(buffer, state().resourceFile, kMessageList, static_cast<uint32_t>(id));
  buffer[MESSAGE_SIZE - 1] = 0;
  if (status != rm::RM_OK && status != rm::RM_ERR_NO_MESSAGE && !state().toldUnreadableMessage) {
    state().toldUnreadableMessage = true;
    reasonLine(state().resourcePath, "cannot read message " + std::to_string(id) +
                                         " from it (resource manager status " + std::to_string(status) +
                                         "); the texts it lacks are left empty");
  }
}

std::string fillPlaceholder(const char* text, const char* argument) {
  std::string out;
  bool filled = false;
  for (const char* p = text; *p; ++p) {
    if (p[0] == '%' && p[1] == '%') {
      out += '%';
      ++p;
    } else if (!filled && p[0] == '%' && p[1] == 's') {
      out += argument ? argument : "";
      filled = true;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

void messageLine(int32_t id) { put(state().report, message(id) + "\n"); }

void errorReport(int32_t id) { put(state().report, "\n" + heading() + " " + message(id) + "\n"); }

void formattedErrorReport(int32_t id, const char* argument) {
  put(state().report, "\n" + heading() + " " + fillPlaceholder(message(id).c_str(), argument) + "\n");
}

void initReport(int32_t id, const char* tableName) {
  put(state().report, "\n" + heading() + " " + message(id) + ": " + tableName + "\n");
}

void formattedText(int32_t id, const char* argument) {
  put(state().report, fillPlaceholder(message(id).c_str(), argument));
}

void commandEcho(int argc, char** argv) {
  if (argc <= 0) return;
  std::string line = message(MSG_ECHO) + "\n";
  for (int i = 1; i < argc; ++i) {
    if (argv[i]) line += argv[i];
    line += ' ';
  }
  line += '\n';
  put(state().report, line);
}

namespace {

constexpr int kMsPerSecond = 1000;

// "120 seconds", "1 second", "250 milliseconds".
std::string waitText(int ms) {
  if (ms < 0) ms = 0;
  if (ms % kMsPerSecond != 0) return std::to_string(ms) + " milliseconds";
  const int seconds = ms / kMsPerSecond;
  return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

// The engine's texts often begin with the file they are about.
std::string withoutFile(const std::string& text, const std::string& file) {
  const std::string lead = file + ": ";
  return !file.empty() && text.compare(0, lead.size(), lead) == 0 ? text.substr(lead.size()) : text;
}

}  // namespace

void reasonLine(const std::string& problem) {
  // Whatever went to the report before stays in front of it.
  plat::flush(state().report);
  put(plat::stdErr(), std::string(state().programName) + ": " + problem + "\n");
  plat::flush(plat::stdErr());
}

void reasonLine(const std::string& file, const std::string& problem) {
  reasonLine(file.empty() ? problem : file + ": " + problem);
}

void explainOpenFailure(const xb::CODE4::OpenFailure& f) {
  if (f.code == xb::kOk || f.code == xb::kErrAmbiguous) return;
  if (f.code == xb::kErrLock)
    reasonLine(f.file, f.reason + "; gave up after waiting " + waitText(dict::engine().lockTimeoutMs) +
                           " for another run to release it");
  else reasonLine(f.file, withoutFile(f.reason, f.file));
}

void explainOpenFailure() { explainOpenFailure(dict::engine().openFailure()); }

void explainEngineError(const std::string& file) {
  const xb::CODE4& engine = dict::engine();
  if (engine.errorCode() == xb::kOk || engine.errorText().empty()) return;
  const std::string& about = engine.errorFile().empty() ? file : engine.errorFile();
  reasonLine(about, withoutFile(engine.errorText(), about));
}

void usageText(int argc, char** argv) {
  plat::Stream* out = plat::stdOut();
  put(out, message(MSG_USAGE_1) + "\n\n");
  put(out, "tabcatlg - " + message(MSG_USAGE_2) + "\n");
  // Keep the order of the two streams when they are different files.
  if (state().report != out) plat::flush(out);
  for (int32_t id = MSG_USAGE_3; id <= MSG_USAGE_LAST; ++id) messageLine(id);
  commandEcho(argc, argv);
}

}  // namespace tabcat
