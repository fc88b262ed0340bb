// One page of the B-tree on its own, against a sorted model: for a table of
// key shapes, keys go into a page and out again through its edits, and after
// every change each search of the page (both bounds, every length sought),
// each comparison with one of its keys and each key it gives back are the
// model's; the page written as bytes and read back answers alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "xbase/ndx_format.h"
#include "xbase/ndx_key.h"
#include "xbase/ndx_page.h"
#include "xbase/ndx_search.h"
#include "xbase/ndx_store.h"

namespace {

using xb::detail::Bound;
using xb::detail::KeyOrder;
using xb::detail::Page;
using xb::detail::PageEdit;
using Key = std::vector<uint8_t>;
using Child = PageEdit::Child;

struct Shape {
  const char* what;
  int length;
  int type;
  // A key of the shape: every shape's keys repeat often, so that runs of
  // equal keys and of equal short forms are common.
  std::function<Key(std::mt19937&, int length)> make;
};

// A word of up to `most` bytes from `letters`, blank-padded to the length.
Key word(std::mt19937& rng, int length, const std::string& letters, int most) {
  Key k(static_cast<size_t>(length), ' ');
  const int n = static_cast<int>(rng() % static_cast<unsigned>(std::min(most, length) + 1));
  for (int i = 0; i < n; ++i) k[static_cast<size_t>(i)] = static_cast<uint8_t>(letters[rng() % letters.size()]);
  return k;
}

// Bytes below and above the blank, so that a blank tail is not the smallest.
const std::string kLetters = std::string("AB\x01\xFE", 4);

Key shortWord(std::mt19937& rng, int length) { return word(rng, length, kLetters, 12); }

Key numeric(std::mt19937& rng, int) {
  static const double kValues[] = {-1e300, -5, -2.25, -0.5, 0, 1.5, 2, 100, 2451545, 1e300};
  Key k(8);
  xb::detail::putDouble(k.data(), kValues[rng() % std::size(kValues)]);
  return k;
}

const Shape kShapes[] = {
    {"length 1", 1, 0, shortWord},
    {"length 7", 7, 0, shortWord},
    {"length 8", 8, 0, shortWord},
    {"length 9", 9, 0, shortWord},
    {"length 48", 48, 0, shortWord},
    {"length 49", 49, 0, shortWord},
    {"length 100", 100, 0, shortWord},
    {"length 100, words of any length", 100, 0, [](std::mt19937& r, int l) { return word(r, l, kLetters, l); }},
    {"all keys equal", 10, 0,
     [](std::mt19937&, int l) {
       Key k(static_cast<size_t>(l), ' ');
       std::memcpy(k.data(), "SAME", 4);
       return k;
     }},
    {"all keys equal, no blanks", 100, 0, [](std::mt19937&, int l) { return Key(static_cast<size_t>(l), 'Z'); }},
    {"shared prefix of 60 bytes", 100, 0,
     [](std::mt19937& r, int l) {
       Key k = word(r, l - 60, kLetters, 12);
       k.insert(k.begin(), 60, 'P');
       return k;
     }},
    {"shared prefix of 49 bytes", 64, 0,
     [](std::mt19937& r, int l) {
       Key k = word(r, l - 49, kLetters, 12);
       k.insert(k.begin(), 49, 'P');
       return k;
     }},
    {"tails that are not blanks", 30, 0, [](std::mt19937& r, int l) { return word(r, l, "AB", l); }},
    {"one tail for every key, not blanks", 30, 0,
     [](std::mt19937& r, int l) {
       Key k = word(r, 12, kLetters, 8);
       k.resize(static_cast<size_t>(l), 'T');
       return k;
     }},
    {"numeric keys", 8, 1, numeric},
};

// The model: entries in page order, sorted by key and, among equal keys, in
// the order they went in (as a leaf keeps them).
struct Model {
  KeyOrder order;
  std::vector<std::pair<Key, uint32_t>> entries;

  // Key a against b over n bytes, as the format orders keys; written apart
  // from the engine's compare, on doubles and on byte vectors.
  int compare(const Key& a, const Key& b, int n) const {
    if (order.type == 1) {
      const double x = xb::detail::getDouble(a.data()), y = xb::detail::getDouble(b.data());
      return x < y ? -1 : (y < x ? 1 : 0);
    }
    const size_t m = static_cast<size_t>(std::min(n, order.length));
    const bool less = std::lexicographical_compare(a.begin(), a.begin() + m, b.begin(), b.begin() + m);
    const bool more = std::lexicographical_compare(b.begin(), b.begin() + m, a.begin(), a.begin() + m);
    return less ? -1 : (more ? 1 : 0);
  }
  // Whether a page of these entries, read from its bytes, need not hold its
  // keys: each is the prefix all share (at most 48 bytes), eight bytes and
  // blanks.
  bool keysFromShortForms() const {
    if (order.type == 1 || entries.empty()) return false;
    const Key& first = entries.front().first;
    size_t common = first.size();
    for (const auto& e : entries)
      common = std::mismatch(first.begin(), first.begin() + common, e.first.begin()).first - first.begin();
    if (common > 48) return false;
    const size_t tail = std::min(first.size(), common + 8);
    return std::all_of(entries.begin(), entries.end(), [&](const auto& e) {
      return std::all_of(e.first.begin() + tail, e.first.end(), [](uint8_t b) { return b == ' '; });
    });
  }
  int bound(const Key& key, int n, Bound b) const {
    int at = 0;
    for (const auto& e : entries) {
      const int c = compare(e.first, key, n);
      if (c < 0 || (c == 0 && b == Bound::Upper)) ++at;
    }
    return at;
  }
};

// Room for one page of the shape, as an index of that key length lays it.
int entriesFor(int length) { return (xb::detail::kPageSize - 8) / xb::detail::ndxRecordSize(length) + 2; }

class Pages {
 public:
  explicit Pages(int length) {
    const size_t entries = static_cast<size_t>(entriesFor(length));
    store_.configure(entries, entries * static_cast<size_t>(length));
  }
  Page* leaf() {
    Page* p = store_.add(++next_);
    p->leaf = true;
    p->n = 0;
    p->common = -1;
    return p;
  }
  // The page as a read of its bytes makes it (keys held or not).
  Page* reread(const Page& p, KeyOrder order, bool* keyless) {
    const int rs = xb::detail::ndxRecordSize(order.length);
    uint8_t raw[xb::detail::kPageSize];
    xb::detail::encodePage(p, order, rs, raw);
    const xb::detail::PageLimits limits{entriesFor(order.length), rs, 1000, 1000};
    xb::detail::PageShape shape;
    Page* q = store_.spare();
    EXPECT_EQ(xb::detail::checkPage(raw, limits, order, &shape, q->ref), nullptr);
    EXPECT_EQ(shape.keys, p.n);
    xb::detail::takePageBytes(*q, raw, shape, order, rs);
    *keyless = q->keys == nullptr;
    store_.keepSpare(++next_);
    return q;
  }

 private:
  xb::detail::PageStore store_;
  uint32_t next_ = 0;
};

// Every search of page p agrees with the model: both bounds for the model's
// keys, new keys of the shape and keys one byte off, over every length.
void expectSearchesAgree(const Page& p, const Model& m, const Shape& shape, std::mt19937& rng) {
  const KeyOrder o = m.order;
  ASSERT_EQ(p.n, static_cast<int>(m.entries.size()));
  ASSERT_TRUE(xb::detail::formsAgree(p, o));
  std::vector<Key> probes;
  for (const auto& e : m.entries) probes.push_back(e.first);
  for (int i = 0; i < 6; ++i) probes.push_back(shape.make(rng, o.length));
  for (size_t i = 0, count = probes.size(); i < count && o.type == 0; ++i) {
    Key k = probes[i];
    const size_t at = rng() % k.size();
    k[at] = static_cast<uint8_t>(k[at] + (rng() % 2 ? 1 : -1));
    probes.push_back(k);
  }
  uint8_t scratch[xb::detail::kKeyBytes];
  for (const Key& probe : probes) {
    for (int n = 0; n <= o.length; n += n < 10 || n + 10 > o.length ? 1 : 7) {
      SCOPED_TRACE("over " + std::to_string(n) + " bytes");
      for (Bound b : {Bound::Lower, Bound::Upper})
        ASSERT_EQ(xb::detail::find(p, o, probe.data(), n, b), m.bound(probe, n, b))
            << (b == Bound::Lower ? "lower" : "upper");
      for (int i = 0; i < p.n; ++i) {
        const int have = xb::detail::compareAt(p, i, o, probe.data(), n);
        const int want = m.compare(m.entries[static_cast<size_t>(i)].first, probe, n);
        ASSERT_EQ((have > 0) - (have < 0), want) << "entry " << i;
      }
    }
  }
  for (int i = 0; i < p.n; ++i) {
    const Key& want = m.entries[static_cast<size_t>(i)].first;
    ASSERT_EQ(Key(xb::detail::keyOf(p, i, o, scratch), xb::detail::keyOf(p, i, o, scratch) + o.length), want);
    Key copied(static_cast<size_t>(o.length));
    xb::detail::copyKey(p, i, o, copied.data());
    ASSERT_EQ(copied, want);
    ASSERT_EQ(p.ref[i], m.entries[static_cast<size_t>(i)].second);
  }
}

TEST(xbaseNdxPage, SearchesOfEveryKeyShapeMatchTheSortedModel) {
  int keylessReads = 0, heldReads = 0;
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.what);
    const KeyOrder o{shape.length, shape.type};
    const int most = entriesFor(shape.length) - 1;  // what a page holds while it splits
    std::mt19937 rng(7);
    for (int round = 0; round < 12; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      Pages pages(shape.length);
      Page* p = pages.leaf();
      Model m{o, {}};
      uint32_t rec = 0;
      while (p->n < most) {
        // After every equal key, as an insert places a row with a new number.
        const Key k = shape.make(rng, o.length);
        const int at = xb::detail::find(*p, o, k.data(), o.length, Bound::Upper);
        ASSERT_EQ(at, m.bound(k, o.length, Bound::Upper));
        PageEdit(*p, o).insert(at, k.data(), ++rec);
        m.entries.insert(m.entries.begin() + at, {k, rec});
        ASSERT_NO_FATAL_FAILURE(expectSearchesAgree(*p, m, shape, rng));
        if (p->n != most - 1) continue;
        // As full as a page of the file: written and read back.
        bool keyless = false;
        const Page* q = pages.reread(*p, o, &keyless);
        EXPECT_EQ(keyless, m.keysFromShortForms());
        (keyless ? keylessReads : heldReads) += 1;
        ASSERT_NO_FATAL_FAILURE(expectSearchesAgree(*q, m, shape, rng));
      }
      while (p->n > 0) {
        const int at = static_cast<int>(rng() % static_cast<unsigned>(p->n));
        PageEdit(*p, o).erase(at);
        m.entries.erase(m.entries.begin() + at);
        ASSERT_NO_FATAL_FAILURE(expectSearchesAgree(*p, m, shape, rng));
      }
    }
  }
  // Both forms of a page read were met.
  EXPECT_GT(keylessReads, 0);
  EXPECT_GT(heldReads, 0);
}

// An interior page's edits keep its children in step with its keys: each
// key comes and goes with the child on the side named, against a model of
// keys and children.
TEST(xbaseNdxPage, InteriorEditsKeepChildrenBesideTheirKeys) {
  const KeyOrder o{9, 0};
  Pages pages(o.length);
  Page* p = pages.leaf();
  p->leaf = false;
  std::vector<Page> memory(200);  // stand-ins for the children's pages
  std::vector<Key> keys;
  std::vector<uint32_t> children{1};
  PageEdit(*p, o).setFirstChild(1, &memory[1]);
  std::mt19937 rng(3);
  const int most = entriesFor(o.length) - 2;  // keys, one child more
  for (int step = 0; step < 400; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const bool grow = p->n == 0 || (p->n < most && rng() % 2 == 0);
    const Child side = rng() % 2 ? Child::Before : Child::After;
    if (grow) {
      Key k = shortWord(rng, o.length);
      const int at = xb::detail::find(*p, o, k.data(), o.length, Bound::Upper);
      const uint32_t c = 2 + static_cast<uint32_t>(rng() % 190);
      PageEdit(*p, o).insert(at, k.data(), c, &memory[c], side);
      keys.insert(keys.begin() + at, k);
      children.insert(children.begin() + at + (side == Child::After ? 1 : 0), c);
    } else {
      const int at = static_cast<int>(rng() % static_cast<unsigned>(p->n));
      PageEdit(*p, o).erase(at, side);
      keys.erase(keys.begin() + at);
      children.erase(children.begin() + at + (side == Child::After ? 1 : 0));
    }
    ASSERT_EQ(p->n, static_cast<int>(keys.size()));
    ASSERT_TRUE(xb::detail::formsAgree(*p, o));
    for (int i = 0; i < p->n; ++i) ASSERT_EQ(Key(p->keys + i * o.length, p->keys + (i + 1) * o.length), keys[i]);
    for (int i = 0; i <= p->n; ++i) {
      ASSERT_EQ(p->ref[i], children[static_cast<size_t>(i)]) << "child " << i;
      ASSERT_EQ(p->down[i], &memory[children[static_cast<size_t>(i)]]) << "child " << i;
    }
  }
}

// A page split keeps the first entries and gives the rest to the new page;
// the key that goes up is the leaf's last kept one, or for an interior page
// the one between the halves, which neither keeps.
TEST(xbaseNdxPage, ASplitKeepsEveryEntryOnce) {
  const KeyOrder o{8, 0};
  for (bool leaf : {true, false}) {
    SCOPED_TRACE(leaf ? "leaf" : "interior");
    Pages pages(o.length);
    Page* p = pages.leaf();
    Page* r = pages.leaf();
    p->leaf = r->leaf = leaf;
    std::vector<Page> memory(40);
    std::vector<Key> keys;
    {
      PageEdit e(*p, o);
      if (!leaf) e.setFirstChild(0, &memory[0]);
      for (uint32_t i = 1; i <= 20; ++i) {
        Key k(8, ' ');
        k[0] = static_cast<uint8_t>('A' + i);
        e.insert(e.page().n, k.data(), i, leaf ? nullptr : &memory[i], Child::After);
        keys.push_back(k);
      }
    }
    Key up(8);
    {
      PageEdit e(*p, o), re(*r, o);
      e.split(12, re, up.data());
    }
    ASSERT_TRUE(xb::detail::formsAgree(*p, o));
    ASSERT_TRUE(xb::detail::formsAgree(*r, o));
    EXPECT_EQ(p->n, 12);
    EXPECT_EQ(up, keys[leaf ? 11 : 12]);
    EXPECT_EQ(r->n, leaf ? 8 : 7);
    const int firstRight = leaf ? 12 : 13;
    for (int i = 0; i < r->n; ++i) {
      EXPECT_EQ(Key(r->keys + i * 8, r->keys + i * 8 + 8), keys[static_cast<size_t>(firstRight + i)]);
    }
    // A leaf's rows follow their keys (key i has row i + 1); an interior
    // page's children 0 to 12 stay and 13 to 20 move.
    const int lastRef = leaf ? p->n - 1 : p->n;
    EXPECT_EQ(p->ref[lastRef], 12u);
    EXPECT_EQ(r->ref[0], 13u);
    EXPECT_EQ(r->ref[leaf ? r->n - 1 : r->n], 20u);
    if (!leaf) {
      EXPECT_EQ(p->down[12], &memory[12]);
      EXPECT_EQ(r->down[0], &memory[13]);
    }
  }
}

// The one check of a page's bytes, wherever they are read, refuses what
// cannot be a page of the index and says why.
TEST(xbaseNdxPage, TheCheckOfAPagesBytesNamesEachFault) {
  const KeyOrder o{10, 0};
  const int rs = xb::detail::ndxRecordSize(o.length);  // 20
  const xb::detail::PageLimits limits{24, rs, 10, 60};
  auto leafPage = [&] {
    std::vector<uint8_t> b(xb::detail::kPageSize, 0);
    xb::detail::put32(b.data(), 3);
    for (int i = 0; i < 3; ++i) {
      xb::detail::put32(&b[4 + i * rs + 4], static_cast<uint32_t>(i + 1));
      std::memset(&b[4 + i * rs + 8], 'A' + i, 10);
    }
    return b;
  };
  auto interiorPage = [&] {
    std::vector<uint8_t> b = leafPage();
    for (int i = 0; i <= 3; ++i) {
      xb::detail::put32(&b[4 + i * rs], static_cast<uint32_t>(i + 2));
      xb::detail::put32(&b[4 + i * rs + 4], 0);
    }
    return b;
  };
  // A page's bytes with one word changed.
  auto with = [](std::vector<uint8_t> b, size_t at, uint32_t v) {
    xb::detail::put32(&b[at], v);
    return b;
  };
  std::vector<uint8_t> unordered = leafPage();
  std::memset(&unordered[4 + 2 * rs + 8], ' ', 10);
  const std::vector<uint8_t> empty(xb::detail::kPageSize, 0);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* fault;  // nullptr: a page
  } cases[] = {
      {"a leaf", leafPage(), nullptr},
      {"an interior page", interiorPage(), nullptr},
      {"an empty leaf", empty, nullptr},
      {"key count above the capacity", with(leafPage(), 0, 25), "key count above the page capacity"},
      {"row 0", with(leafPage(), 4 + rs + 4, 0), "record number outside the data file"},
      {"row beyond the data file", with(leafPage(), 4 + 2 * rs + 4, 61), "record number outside the data file"},
      {"child beyond the file", with(interiorPage(), 4 + 3 * rs, 10), "child page outside the file"},
      {"last child 0", with(interiorPage(), 4 + 3 * rs, 0), "child page outside the file"},
      {"an empty interior page whose child lies beyond the file", with(empty, 4, 99), "child page outside the file"},
      {"a child twice", with(interiorPage(), 4 + 2 * rs, 2), "a child page listed twice"},
      {"keys out of order", unordered, "keys out of order"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t>& b = c.bytes;
    xb::detail::PageShape shape;
    uint32_t refs[xb::detail::kMaxEntries];
    const char* fault = xb::detail::checkPage(b.data(), limits, o, &shape, refs);
    if (!c.fault) {
      ASSERT_EQ(fault, nullptr) << fault;
      EXPECT_EQ(shape.keys, static_cast<int>(xb::detail::get32(b.data())));
      EXPECT_EQ(shape.leaf, xb::detail::get32(b.data() + 4) == 0);
      for (int i = 0; i < shape.keys + (shape.leaf ? 0 : 1); ++i)
        EXPECT_EQ(refs[i], xb::detail::get32(b.data() + 4 + i * rs + (shape.leaf ? 4 : 0)));
    } else {
      ASSERT_NE(fault, nullptr);
      EXPECT_STREQ(fault, c.fault);
    }
  }
}

}  // namespace
