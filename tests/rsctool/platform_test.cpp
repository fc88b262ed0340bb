// rsctool making files of a named platform, with data definitions: the data
// are stored in the platform's form and come back native.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "rsc/directory/directory.h"
#include "rsc/internal.h"
#include "rsc/rsc.h"
#include "rsc/strlist/strlist.h"
#include "tests/rsctool/harness.h"

using namespace rsctooltest;

namespace {

// Describes a stored list: a header word and a record count, then for each record an info count,
// that many int32 words, a text length and the text bytes. The 4 in "group 0 4" covers the
// record's four members, an inner group counting as one. The alignas brings the next record back
// to a four-byte boundary after a text of odd length.
const char kStringListDefinition[] =
    "  int32 alignas int32\n"
    "  int32\n"
    "  group 0 4\n"
    "  int32 nomerge alignas int32\n"
    "  group 0 1\n"
    "  int32 nomerge alignas int32\n"
    "  int32 nomerge\n"
    "  group 0 1\n"
    "  int8 nomerge\n";

// The hex of record abcd is written in native order: int32 1, int16 2, int16 3. Both definitions
// are present because a file for a foreign platform such as sparc refuses data without one.
std::string platformSource(const std::string& platform) {
  return "platform " + platform +
         "\n"
         "title \"converted\"\n"
         "definition abcd\n  int32\n  int16\n  int16\nend\n"
         "data abcd 1 alias \"record\"\n  hex 01000000 0200 0300\nend\n"
         "definition str#\n" +
         kStringListDefinition +
         "end\n"
         "messages 1\n  10 \"ten\"\n  11 \"eleven\"\n  12 \"\"\nend\n";
}

// The stored bytes of a resource, read from the file itself.
std::string storedBytes(const std::string& path, uint32_t type, int32_t id) {
  // An empty string stands for a failure at either step, so a comparison with expected bytes fails
  // instead of crashing.
  rm::rfHandle h = 0;
  if (rm::openFile(&h, path.c_str(), 0) != 0) return {};
  rm::DirLocation where{};
  int32_t status = rm::dirEntryLocation(h, type, id, &where, rm::getCurrentOwner());
  // The status is tested only after the file is closed and the manager shut down, so both outcomes
  // release them.
  rm::closeFile(h);
  rm::shutdownManager();
  if (status != 0) return {};
  // The manager supplies just the place and size; reading the raw file shows the bytes before any
  // conversion to native form.
  return readFile(path).substr(where.fileOffset, where.size);
}

TEST(rsctoolPlatform, SparcFileStoresBigEndianDataAndReadsBackNative) {
  TempDir dir;
  writeFile(dir.file("src.txt"), platformSource("sparc"));
  Outcome r = rsctool(dir.path(), {"build", "out.rsc", "src.txt"});
  ASSERT_EQ(0, r.status) << r.err;
  std::string path = dir.file("out.rsc");
  std::string file = readFile(path);
  // Guards the fixed header offsets read below.
  ASSERT_GE(file.size(), 340u);
  EXPECT_EQ(4, file[84]);                                     // platform id of "sparc"
  // The version keeps its low byte first even in a sparc file: 00 05 is 0x0500, which is 1280. The
  // explicit length is needed because a plain C string would end at the first NUL.
  EXPECT_EQ(std::string("\x00\x05", 2), file.substr(64, 2));  // version 1280
  EXPECT_EQ(std::string("\x35\x6C\x46\x72", 4), file.substr(72, 4));
  // 0x61626364 is "abcd" in ASCII with the first letter in the highest byte. The source's 01000000
  // 0200 0300 must be stored with each number reversed by its own width, four bytes and then two
  // and two.
  EXPECT_EQ(std::string("\x00\x00\x00\x01\x00\x02\x00\x03", 8), storedBytes(path, 0x61626364, 1));

  rm::rfHandle h = 0;
  ASSERT_EQ(0, rm::openFile(&h, path.c_str(), 0));
  void* data = rm::loadByAlias(h, 0x61626364, 1, "record");
  ASSERT_NE(nullptr, data);
  // The same three numbers as the source wrote them, low byte first, after the manager has
  // converted them on loading.
  const uint8_t native[] = {1, 0, 0, 0, 2, 0, 3, 0};
  EXPECT_EQ(0, std::memcmp(native, data, sizeof native));
  rm::free(data);
  char text[64];
  ASSERT_EQ(0, rm::getMessage(text, h, 1, 11));
  EXPECT_STREQ("eleven", text);
  rm::closeFile(h);
  rm::shutdownManager();

  Outcome list = rsctool(dir.path(), {"list", "out.rsc"});
  ASSERT_EQ(0, list.status) << list.err;
  EXPECT_NE(std::string::npos, list.out.find("platform sparc\n")) << list.out;
  // The alias table of a type is a resource of type Alia with the type code as its id: 1633837924
  // is 0x61626364, "abcd".
  EXPECT_NE(std::string::npos, list.out.find("# resource Alia 1633837924 size")) << list.out;
  EXPECT_NE(std::string::npos, list.out.find("(aliases, kept by the manager)")) << list.out;

  Outcome dump = rsctool(dir.path(), {"dump", "out.rsc", "abcd", "1"});
  EXPECT_EQ("data abcd 1 alias \"record\"\n  hex 01 00 00 00 02 00 03 00\nend\n", dump.out);
  dump = rsctool(dir.path(), {"dump", "out.rsc", "str#", "1"});
  EXPECT_EQ("messages 1\n  10 \"ten\"\n  11 \"eleven\"\n  12 \"\"\nend\n", dump.out);
  // The definition's words describe the file's platform: 4-aligned, big-endian.
  dump = rsctool(dir.path(), {"dump", "out.rsc", "dDef", "abcd"});
  // Each item line gives kind, align, format and extra. The int32 has format 2 and the int16s
  // format 1 here, where a definition built without a platform line shows format 0.
  EXPECT_EQ("definition abcd\n  item 3 4 2 0\n  item 2 2 1 0\n  item 2 2 1 0\nend\n", dump.out);
}

TEST(rsctoolPlatform, WholeDumpOfAPlatformFileRebuildsTheSameResources) {
  for (const char* platform : {"sparc", "vax", "pc", "macData"}) {
    TempDir dir;
    writeFile(dir.file("src.txt"), platformSource(platform));
    Outcome r = rsctool(dir.path(), {"build", "a.rsc", "src.txt"});
    ASSERT_EQ(0, r.status) << platform << ": " << r.err;
    Outcome first = rsctool(dir.path(), {"dump", "a.rsc"});
    ASSERT_EQ(0, first.status) << platform << ": " << first.err;
    // The alias table must not be dumped as data: the alias words on the data lines already make
    // the manager build it again.
    EXPECT_EQ(std::string::npos, first.out.find("\ndata Alia")) << first.out;
    writeFile(dir.file("again.txt"), first.out);
    r = rsctool(dir.path(), {"build", "b.rsc", "again.txt"});
    ASSERT_EQ(0, r.status) << platform << ": " << r.err << first.out;
    Outcome second = rsctool(dir.path(), {"dump", "b.rsc"});
    // Equal apart from the file name in the first comment line.
    EXPECT_EQ(first.out.substr(first.out.find('\n')), second.out.substr(second.out.find('\n'))) << platform;
    // Header bytes 64 to 127 take in the version at 64 and the platform id at 84, so the rebuilt
    // file is for the same platform and not merely equal in its text dump.
    EXPECT_EQ(readFile(dir.file("a.rsc")).substr(64, 64), readFile(dir.file("b.rsc")).substr(64, 64)) << platform;
  }
}

TEST(rsctoolPlatform, DataWithoutADefinitionIsRefusedWithItsLine) {
  TempDir dir;
  writeFile(dir.file("src.txt"), "platform sparc\ndata abcd 1\n  hex 01020304\nend\n");
  Outcome r = rsctool(dir.path(), {"build", "out.rsc", "src.txt"});
  EXPECT_EQ(1, r.status);
  // The line named is the one that opens the data block, not the hex line inside it; -1103 is the
  // manager's status passed through.
  EXPECT_NE(std::string::npos, r.err.find("src.txt:2: cannot add abcd 1")) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("-1103")) << r.err;
  EXPECT_TRUE(readFile(dir.file("out.rsc")).empty());
}

TEST(rsctoolPlatform, NativeNamesMakeFilesThatNeedNoDefinitions) {
  TempDir dir;
  writeFile(dir.file("src.txt"),
            "platform native\ndata abcd 1 alias \"a long alias of more than sixteen\"\n"
            "  hex 01020304\nend\n");
  Outcome r = rsctool(dir.path(), {"build", "out.rsc", "src.txt"});
  ASSERT_EQ(0, r.status) << r.err;
  // "native" is resolved while building: the file holds id 10, and the list prints the concrete
  // name winNT instead of the word from the source.
  EXPECT_EQ(10, readFile(dir.file("out.rsc"))[84]);
  Outcome list = rsctool(dir.path(), {"list", "out.rsc"});
  EXPECT_NE(std::string::npos, list.out.find("platform winNT\n")) << list.out;
  EXPECT_NE(std::string::npos, list.out.find("# resource abcd 1 size 4 alias \"a long alias of more than sixteen\""))
      << list.out;
}

// A converted message list is loaded whole, not in 2048-byte pieces; a text
// too long for any record is refused there as the pieces refuse such a
// record, so a caller's buffer of 2048 bytes always holds the message.
TEST(rsctoolPlatform, ConvertedMessageTooLongForARecordIsRefused) {
  TempDir dir;
  writeFile(dir.file("src.txt"), platformSource("sparc"));
  ASSERT_EQ(0, rsctool(dir.path(), {"build", "out.rsc", "src.txt"}).status);
  const std::string path = dir.file("out.rsc");
  void* image = nullptr;
  uint32_t size = 0;
  // A record is three words (info count, number, text length) plus the text and its NUL, padded to
  // four bytes. So 2030 characters take 12 + 2032 = 2044 bytes, within 2048, and 2100 take 12 +
  // 2104 = 2116, beyond it.
  const std::string fits(2030, 'f'), tooLong(2100, 'x');
  int32_t one = 1, two = 2;
  // The image starts as null with size 0 and grows with each append; the single info word is the
  // message number.
  ASSERT_EQ(0, rm::strListImageAppend(&image, &size, fits.c_str(), &one, 1));
  ASSERT_EQ(0, rm::strListImageAppend(&image, &size, tooLong.c_str(), &two, 1));
  rm::rfHandle h = 0;
  ASSERT_EQ(0, rm::openFile(&h, path.c_str(), rm::RM_OPEN_WRITE));
  // Added through the library because a messages block in a source refuses a record this long.
  ASSERT_EQ(0, rm::rscAdd(h, rm::TYPE_MESSAGES, 2, image, size, nullptr));
  rm::blockFree(image, 1);
  rm::closeFile(h);
  // Shut down and opened again, so that the messages below come from the stored file.
  rm::shutdownManager();

  ASSERT_EQ(0, rm::openFile(&h, path.c_str(), 0));
  std::vector<char> text(2048, '?');
  EXPECT_EQ(0, rm::getMessage(text.data(), h, 2, 1));
  EXPECT_EQ(fits, text.data());
  EXPECT_EQ(rm::RM_ERR_NOT_FOUND, rm::getMessage(text.data(), h, 2, 2));
  // The buffer still began with the 'f' of message 1 before the refused call, so this NUL shows
  // that the call itself empties the text.
  EXPECT_EQ('\0', text[0]);
  rm::closeFile(h);
  rm::shutdownManager();
}

}  // namespace
