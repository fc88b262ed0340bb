// The tree's contracts on small index files made by hand: a removal that
// empties pages up to the root, one that meets damage on the way (and
// changes nothing), and one in an index whose pages hold a single key.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/xbase/xbase_util.h"
#include "xbase/ndx.h"

using namespace xbt;

namespace {

constexpr int kEntry = 12;  // one-byte keys

struct PageSpec {
  std::string keys;            // one byte a key
  std::vector<uint32_t> refs;  // rows (leaf) or children (interior, one more)
  bool leaf() const { return refs.size() == keys.size(); }
};

// An index of one-byte keys ("K"), page i + 1 the i-th spec, root page 1.
std::vector<uint8_t> indexFile(const std::vector<PageSpec>& pages, int maxKeys) {
  std::vector<uint8_t> b(512 * (pages.size() + 1), 0);
  put32(b, 0, 1);
  put32(b, 4, static_cast<uint32_t>(pages.size() + 1));
  put16(b, 12, 1);
  put16(b, 14, static_cast<uint32_t>(maxKeys));
  put16(b, 18, kEntry);
  b[24] = 'K';
  for (size_t p = 0; p < pages.size(); ++p) {
    const size_t at = 512 * (p + 1);
    const PageSpec& s = pages[p];
    put32(b, at, static_cast<uint32_t>(s.keys.size()));
    for (size_t i = 0; i < s.refs.size(); ++i) put32(b, at + 4 + i * kEntry + (s.leaf() ? 4 : 0), s.refs[i]);
    for (size_t i = 0; i < s.keys.size(); ++i) b[at + 4 + i * kEntry + 8] = static_cast<uint8_t>(s.keys[i]);
  }
  return b;
}

// Three levels: the root over two interior pages over four leaves, the
// first leaf holding one key; with onePerPage every page holds one.
std::vector<PageSpec> threeLevels(bool onePerPage) {
  if (onePerPage) return {{"D", {2, 3}}, {"B", {4, 5}}, {"F", {6, 7}}, {"B", {1}}, {"D", {2}}, {"F", {3}}, {"G", {4}}};
  return {{"D", {2, 3}}, {"B", {4, 5}}, {"F", {6, 7}}, {"B", {1}}, {"CD", {2, 3}}, {"EF", {4, 5}}, {"G", {6}}};
}

class OpenIndex {
 public:
  OpenIndex(const std::vector<uint8_t>& bytes, uint32_t rows) : rows_(rows) {
    writeFile(dir_.file("K.NDX"), bytes);
    stream_.reset(plat::open(dir_.file("K.NDX").c_str(), "rb"));
    EXPECT_NE(stream_, nullptr);
    std::string why;
    EXPECT_EQ(ndx.open(stream_.get(), rows, &why), xb::kOk) << why;
  }
  // The keys in order, from the first.
  std::string keys() const {
    std::string out;
    xb::detail::Cursor c;
    for (bool more = ndx.first(c); more; more = ndx.next(c)) out += static_cast<char>(*ndx.keyAt(c));
    return out;
  }
  // The index as a commit would write it, read back whole by the checker's
  // load: every page sound and every interior key the largest below it.
  ::testing::AssertionResult writtenSound() const {
    std::vector<uint8_t> bytes;
    for (uint32_t p = 0; p < ndx.pageCount(); ++p) {
      const std::vector<uint8_t> page = ndx.encodePage(p);
      bytes.insert(bytes.end(), page.begin(), page.end());
    }
    writeFile(dir_.file("W.NDX"), bytes);
    const plat::OwnedStream s{plat::open(dir_.file("W.NDX").c_str(), "rb")};
    xb::detail::Ndx back;
    std::string why;
    if (back.load(s.get(), rows_, &why) != xb::kOk || !back.separatorsExact(&why))
      return ::testing::AssertionFailure() << why;
    return ::testing::AssertionSuccess();
  }
  xb::detail::Ndx ndx;

 private:
  TempDir dir_;
  plat::OwnedStream stream_;
  uint32_t rows_;
};

// The first leaf's one entry goes: the leaf leaves the tree, its parent is
// left with one child and joins its sibling, and the root, left with one
// child, gives way to it.
TEST(xbaseNdxTree, ARemovalEmptiesPagesUpToTheRoot) {
  OpenIndex x(indexFile(threeLevels(false), 41), 6);
  ASSERT_EQ(x.ndx.depth(), 3);
  ASSERT_TRUE(x.ndx.remove(reinterpret_cast<const uint8_t*>("B"), 1));
  EXPECT_EQ(x.keys(), "CDEFG");
  EXPECT_EQ(x.ndx.depth(), 2);
  EXPECT_EQ(x.ndx.freedPages(), (std::vector<uint32_t>{4, 2, 1}));
  EXPECT_TRUE(x.writtenSound());
}

// The same removal needs the sibling of the first interior page, which is
// damaged: it fails, and nothing changed, neither in the pages it had read
// nor in what a commit would write.
TEST(xbaseNdxTree, ARemovalThatMeetsDamageChangesNothing) {
  std::vector<uint8_t> bytes = indexFile(threeLevels(false), 41);
  put32(bytes, 3 * 512, 50);  // the sibling's key count above the page's capacity
  OpenIndex x(bytes, 6);
  ASSERT_EQ(x.ndx.error(), 0);
  EXPECT_FALSE(x.ndx.remove(reinterpret_cast<const uint8_t*>("B"), 1));
  EXPECT_EQ(x.ndx.error(), xb::kErrDamaged);
  EXPECT_NE(x.ndx.errorText().find("key count above the page capacity in page 3"), std::string::npos)
      << x.ndx.errorText();
  EXPECT_FALSE(x.ndx.hasChanges());
  EXPECT_TRUE(x.ndx.dirtyPages().empty());
  EXPECT_TRUE(x.ndx.freedPages().empty());
  for (uint32_t p : {1u, 2u, 4u}) {
    const std::vector<uint8_t> page = x.ndx.encodePage(p);
    EXPECT_TRUE(std::equal(page.begin(), page.end(), bytes.begin() + 512 * p)) << "page " << p;
  }
}

// Pages that hold one key can neither lend a child and keep one nor take
// another: the index takes the usual count of keys a page before it
// changes, and what it writes reads back sound.
TEST(xbaseNdxTree, ARemovalInAnIndexOfOneKeyAPageLeavesItSound) {
  OpenIndex x(indexFile(threeLevels(true), 1), 4);
  ASSERT_TRUE(x.ndx.remove(reinterpret_cast<const uint8_t*>("B"), 1));
  EXPECT_EQ(x.keys(), "DFG");
  EXPECT_GT(x.ndx.h.maxKeys, 1);
  EXPECT_TRUE(x.writtenSound());
}

}  // namespace
