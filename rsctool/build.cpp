// rsctool build OUT SOURCE: the resource file is made through the manager's
// own create and add operations, under a temporary name that replaces OUT
// only when every resource went in.
#include "rsctool/commands.h"

#include "platform/platform.h"
#include "rsc/conv/conv.h"
#include "rsc/directory/directory.h"
#include "rsc/rsc.h"
#include "rsctool/encode.h"
#include "rsctool/source.h"
#include "rsctool/text.h"

namespace rsctool {

namespace {
std::string where(const std::string& source, int line) { return source + ":" + std::to_string(line) + ": "; }

// Adds one resource; an error message, or empty on success.
std::string addOne(rm::rfHandle h, const ResourceSpec& r, const rm::PlatformDescriptor& d) {
  std::vector<uint8_t> bytes;
  if (r.form == Form::List) {
    if (!encodeList(r, &bytes)) return "out of memory";
  } else if (r.form == Form::Definition) {
    bytes = encodeDefinition(r, d);
  } else {
    bytes = r.bytes;
  }
  // An empty alias is passed as null, so an empty alias and no alias reach the manager alike.
  int32_t status = rm::rscAdd(h, r.type, r.id, bytes.data(), static_cast<uint32_t>(bytes.size()),
                              r.alias.empty() ? nullptr : r.alias.c_str());
  if (status == 0) return "";
  return "cannot add " + typeText(r.type) + " " + std::to_string(r.id) +
         (r.alias.empty() ? "" : " alias " + quote(r.alias)) + ": " + statusText(status);
}
}  // namespace

// Returns 0 only after the final rename. Each failure prints a message and returns 1, and until
// that rename an existing output file stays as it was.
int commandBuild(const std::string& outPath, const std::string& sourcePath) {
  std::vector<uint8_t> text;
  if (!readWholeFile(sourcePath, &text)) {
    err("rsctool: cannot read " + sourcePath + "\n");
    return 1;
  }
  Source source;
  std::vector<std::string> errors;
  if (!parseSource(sourcePath, std::string(text.begin(), text.end()), &source, &errors)) {
    for (const std::string& e : errors) err(e + "\n");
    return 1;
  }

  std::string temp = outPath + ".rsctool-tmp";
  // A run that was cut short can have left this name behind. The result is ignored because usually
  // there is nothing to remove.
  plat::remove(temp.c_str());
  int32_t status = rm::createFile(temp.c_str(), source.hasTitle ? source.title.c_str() : nullptr, source.userCode,
                                  source.platformId);
  if (status != 0) {
    err("rsctool: cannot create " + outPath + ": " + statusText(status) + "\n");
    return 1;
  }
  rm::rfHandle h = 0;
  status = rm::openFile(&h, temp.c_str(), rm::RM_OPEN_WRITE);
  if (status != 0) {
    err("rsctool: cannot open " + temp + ": " + statusText(status) + "\n");
    plat::remove(temp.c_str());
    return 1;
  }
  const rm::PlatformDescriptor* descriptor = rm::platformDescriptor(source.platformId);
  // A platform id without a descriptor gets the native alignments and formats for its adapted
  // items.
  if (descriptor == nullptr) descriptor = rm::nativeDescriptor();

  // Definitions go first: the data of a type are converted with them.
  bool failed = false;
  for (int pass = 0; pass < 2 && !failed; ++pass) {
    for (const ResourceSpec& r : source.resources) {
      // Pass 0 takes the definitions, pass 1 the rest: a list gives false != true in pass 0 and is
      // skipped, then false != false in pass 1 and is added.
      if ((r.form == Form::Definition) != (pass == 0)) continue;
      std::string problem = addOne(h, r, *descriptor);
      if (!problem.empty()) {
        err(where(sourcePath, r.line) + problem + "\n");
        // Only the outer loop tests this flag, so the current pass goes on and reports its other
        // bad resources too, while a failed definition pass keeps the data pass from starting.
        failed = true;
      }
    }
  }
  // The file is closed on both outcomes first, since some systems refuse to remove or rename an
  // open file.
  rm::closeFile(h);
  rm::shutdownManager();
  if (failed) {
    plat::remove(temp.c_str());
    return 1;
  }
  if (plat::rename(temp.c_str(), outPath.c_str()) != 0) {
    err("rsctool: cannot write " + outPath + "\n");
    plat::remove(temp.c_str());
    return 1;
  }
  return 0;
}

}  // namespace rsctool
