// The files the programs write do not depend on the host: a dictionary made
// by a script of every command, and a resource file of a big-endian platform
// built from a source, come out as the same bytes as the references in
// host-files/, which these same steps wrote on x86-64 Linux.  The cross
// builds run this on a big-endian host (s390x) and on a 32-bit one (i686).
//
// After a deliberate change of a format, set TCL_HOST_FILES_OUT to a folder,
// run this test natively, and copy what it writes there over host-files/.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "tool_harness.h"

using namespace tooltest;

namespace {

// The last-update date of a data file's header: the day the file was written,
// the one part of the bytes that may differ between runs.
constexpr size_t kDbfDateAt = 1;
constexpr size_t kDbfDateBytes = 3;

std::string referencePath(const std::string& name) {
  return joinPath(joinPath(joinPath(TCL_SOURCE_DIR, "tests"), "tool"), joinPath("host-files", name));
}

bool isDataFile(const std::string& name) { return name.size() > 4 && name.compare(name.size() - 4, 4, ".DBF") == 0; }

// The bytes of a written file with its date, if it has one, set to zeros.
std::string withoutDate(const std::string& name, std::string bytes) {
  if (isDataFile(name) && bytes.size() >= kDbfDateAt + kDbfDateBytes)
    bytes.replace(kDbfDateAt, kDbfDateBytes, kDbfDateBytes, '\0');
  return bytes;
}

// "" when the file is the reference's bytes, else where they part.
std::string compareWithReference(const std::string& name, const std::string& written) {
  const std::string bytes = withoutDate(name, written);
  if (const char* out = plat::getEnv("TCL_HOST_FILES_OUT")) writeFile(joinPath(out, name), bytes);
  const std::string reference = withoutDate(name, readFile(referencePath(name)));
  if (reference.empty()) return name + ": no reference file " + referencePath(name);
  if (bytes == reference) return "";
  size_t at = 0;
  while (at < bytes.size() && at < reference.size() && bytes[at] == reference[at]) ++at;
  return name + ": " + std::to_string(bytes.size()) + " bytes against the reference's " +
         std::to_string(reference.size()) + ", first difference at byte " + std::to_string(at);
}

TEST(toolHostIndependence, TheDictionaryIsTheReferencesBytes) {
  TempDir d;
  writePartsTable(d.file("parts.dbf"), d.file("parts.ndx"));
  ASSERT_TRUE(writeDbf(
      d.file("types.dbf"),
      {{"NAME", 'C', 12, 0}, {"PRICE", 'N', 8, 2}, {"RATE", 'F', 10, 3}, {"OK", 'L', 1, 0}, {"BORN", 'D', 8, 0}},
      {{"first", "12.50", "0.125", "T", "19991231"}}));
  ASSERT_TRUE(writeFile(d.file("jobs.txt"),
                        "-INIT\n"
                        "-TA parts.dbf PARTS\n"
                        "-TA types.dbf TYPES\n"
                        "-TA parts.dbf SPARE\n"
                        "-IA parts.ndx PARTS\n"
                        "-IA parts.ndx SPARE\n"
                        "-ID parts.ndx SPARE\n"
                        "-TD SPARE\n"));
  const RunResult r = runTool(d.path(), {"-Sjobs.txt", "-Oreport.txt"});
  ASSERT_EQ(r.status, 0) << readFile(d.file("report.txt"));
  for (const char* name : kDictionaryFiles) {
    const std::string written = readFile(d.file(name));
    ASSERT_FALSE(written.empty()) << name << " was not written";
    EXPECT_EQ(compareWithReference(name, written), "");
  }
}

TEST(toolHostIndependence, AResourceFileOfABigEndianPlatformIsTheReferencesBytes) {
  TempDir d;
  // A copy beside the output: the program is given names relative to its
  // folder, which every host (Wine's drives too) resolves alike.
  ASSERT_TRUE(writeFile(d.file("sample.src"), readFile(referencePath("sample.src"))));
  const RunResult r = run(rsctoolPath(), d.path(), {"build", "sample.rsc", "sample.src"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string written = readFile(d.file("sample.rsc"));
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(compareWithReference("sample.rsc", written), "");
}

}  // namespace
