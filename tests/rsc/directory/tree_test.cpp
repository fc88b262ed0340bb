/*
 * Checks the ordered tree by running its operations and then examining the nodes directly. A
 * recursive checker verifies the balance codes and the order between parent and child, while walks
 * with collecting callbacks show the order of the whole tree. Items are stored in two ways: a
 * nonzero size given to insert makes a copy that the tree owns, and size 0 keeps the caller's
 * pointer. The block byte count, compared before and after, tells whether memory was released, so
 * trees that received items are destroyed before the final comparison.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "rsc/internal.h"

using namespace rm;

namespace {

int32_t bytes() { return getStatistics()->blockBytes; }

// Height of a subtree, checking order, balance and AVL shape on the way;
// returns -1 on a violation.
int height(OrderedTree* t, TreeNode* n) {
  // An empty subtree has height 0, so an empty tree passes the callers' test for a result of at
  // least 0. A -1 from either child is handed straight up.
  if (!n) return 0;
  int l = height(t, n->left), r = height(t, n->right);
  if (l < 0 || r < 0) return -1;
  if (std::abs(l - r) > 1) return -1;
  // The balance code is 0 for equal heights, 1 when the left side is taller and 2 when the right
  // is; heights 2 and 1 therefore expect 1.
  int expect = l == r ? 0 : l > r ? 1 : 2;
  if (n->balance != expect) return -1;
  // Equal items pass on either side, since rotations can move a duplicate to the left or right of
  // its equal. Only direct children are compared here; inOrderSorted looks at the whole sequence.
  if (n->left && t->compare(n->left->item, n->item) > 0) return -1;
  if (n->right && t->compare(n->right->item, n->item) < 0) return -1;
  return 1 + std::max(l, r);
}

// Returning 0 lets the walk go on; a nonzero result would end it. The item must begin with an
// int32_t and arg must be a vector of them.
int32_t collect(void* item, void* arg, TreeWalkPosition*) {
  static_cast<std::vector<int32_t>*>(arg)->push_back(*static_cast<int32_t*>(item));
  return 0;
}

bool inOrderSorted(OrderedTree* t, size_t* count) {
  std::vector<int32_t> v;
  treeWalk(t, 0, collect, &v);
  *count = v.size();
  return std::is_sorted(v.begin(), v.end());
}

TEST(rscdirTree, RandomizedMixedOperationsKeepAvlInvariants) {
  int32_t before = bytes();
  OrderedTree t;
  treeInit(&t, TREE_INT, nullptr, 0);
  std::mt19937 rng(12345);
  std::map<int32_t, int> model;
  for (int op = 0; op < 100000; ++op) {
    // With 600 possible keys, duplicate inserts and removals of absent keys both come up often.
    int32_t key = int32_t(rng() % 600);
    if (rng() % 2) {
      int32_t r = treeInsert(&t, &key, 4);
      // The model is consulted before it records the key, so it still tells whether the insert was
      // a duplicate.
      EXPECT_EQ(r, model.count(key) ? -2 : 0);
      model[key] = 1;
    } else {
      // Null also comes back for an absent key, so this result cannot tell a removal from a miss.
      // The periodic size comparison with the model does.
      void* removed = treeRemove(&t, &key);
      EXPECT_EQ(removed, nullptr) << "owned copies are freed, so null comes back";
      model.erase(key);
    }
    ASSERT_GE(height(&t, t.root), 0) << "AVL invariant broken after operation " << op;
    if (op % 997 == 0) {
      size_t n;
      ASSERT_TRUE(inOrderSorted(&t, &n));
      ASSERT_EQ(n, model.size());
      int32_t probe = int32_t(rng() % 600);
      EXPECT_EQ(treeFind(&t, &probe) != nullptr, model.count(probe) == 1);
    }
  }
  treeDestroy(&t, nullptr, nullptr);
  EXPECT_EQ(bytes(), before) << "every node and copy released";
}

TEST(rscdirTree, RandomizedDuplicatesWithExactRemoval) {
  int32_t before = bytes();
  OrderedTree t;
  treeInit(&t, TREE_INT | TREE_DUPLICATES, nullptr, 0);
  std::mt19937 rng(7);
  std::vector<int32_t*> live;
  for (int op = 0; op < 20000; ++op) {
    // About two of three operations insert, so the tree keeps growing, and 20 possible keys give
    // long runs of equal items.
    if (live.empty() || rng() % 3) {
      int32_t* item = static_cast<int32_t*>(blockAlloc(4, 0));
      *item = int32_t(rng() % 20);
      ASSERT_EQ(treeInsert(&t, item, 0), 0);
      live.push_back(item);
    } else {
      size_t k = rng() % live.size();
      int32_t* item = live[k];
      // Many items share each key, so identity matters: the block is freed next, and taking out an
      // equal neighbour instead would leave the tree pointing at freed memory.
      EXPECT_EQ(treeRemoveItem(&t, item), item) << "that very item comes back";
      blockFree(item, 1);
      live.erase(live.begin() + ptrdiff_t(k));
    }
    ASSERT_GE(height(&t, t.root), 0) << op;
  }
  // Size 0 left these blocks to the caller, so the callback has to free the ones still in the
  // tree.
  treeDestroy(
      &t, [](void* item, void*) { blockFree(item, 1); }, nullptr);
  EXPECT_EQ(bytes(), before);
}

TEST(rscdirTree, AscendingInsertsStayWithinAvlHeight) {
  OrderedTree t;
  treeInit(&t, TREE_INT, nullptr, 0);
  // The loop variable has one address throughout, so only copies can hold 1000 different keys.
  for (int32_t i = 1; i <= 1000; ++i) ASSERT_EQ(treeInsert(&t, &i, 4), 0);
  int h = height(&t, t.root);
  ASSERT_GT(h, 0);
  // log2(1000) is about 9.97, so the limit is int(15.35) = 15. Without rebalancing, ascending keys
  // would form a chain 1000 high.
  EXPECT_LE(h, int(1.44 * std::log2(1000.0) + 1));
  std::vector<int32_t> v;
  treeWalk(&t, 0, collect, &v);
  ASSERT_EQ(v.size(), 1000u);
  for (int32_t i = 0; i < 1000; ++i) EXPECT_EQ(v[size_t(i)], i + 1);
  treeDestroy(&t, nullptr, nullptr);
}

// The key comes first because a TREE_INT tree compares the int at the start of the item.
struct Tagged {
  int32_t key;
  char name[4];
};

int32_t collectNames(void* item, void* arg, TreeWalkPosition*) {
  static_cast<std::string*>(arg)->append(static_cast<Tagged*>(item)->name);
  return 0;
}

TEST(rscdirTree, DuplicatesAreWalkedNewestFirst) {
  OrderedTree t;
  treeInit(&t, TREE_INT | TREE_DUPLICATES, nullptr, 0);
  Tagged a1{5, "A1"}, a2{5, "A2"}, a3{5, "A3"}, b{9, "B"}, z{1, "Z"};
  for (Tagged* x : {&b, &a1, &z, &a2, &a3}) ASSERT_EQ(treeInsert(&t, x, 0), 0);
  std::string all, matching;
  treeWalk(&t, 0, collectNames, &all);
  int32_t key = 5;
  treeWalkMatching(&t, &key, collectNames, &matching);
  EXPECT_EQ(all, "ZA3A2A1B");
  EXPECT_EQ(matching, "A3A2A1");
  // Three items match, so only the key of the result is checked, not which of them it is.
  Tagged* found = static_cast<Tagged*>(treeFind(&t, &key));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->key, 5);
  treeDestroy(&t, nullptr, nullptr);
}

TEST(rscdirTree, RefusedDuplicateLeaksNoCopy) {
  OrderedTree t;
  treeInit(&t, TREE_INT, nullptr, 0);
  int32_t k = 3;
  ASSERT_EQ(treeInsert(&t, &k, 4), 0);
  // Taken with one item stored, so the refused inserts below must each give back whatever they
  // allocated.
  int32_t before = bytes();
  EXPECT_EQ(treeInsert(&t, &k, 4), -2);
  EXPECT_EQ(bytes(), before);
  EXPECT_EQ(treeInsert(nullptr, &k, 4), 32768);
  EXPECT_EQ(treeInsert(&t, nullptr, 4), 32768);
  // 0 refuses the very next allocation, and -1 further down switches the injection off. The key 4
  // is new, so -1 from the insert means lack of memory, not a duplicate.
  blockInjectFailure(0);
  int32_t k2 = 4;
  EXPECT_EQ(treeInsert(&t, &k2, 4), -1);
  blockInjectFailure(1);  // copy made, node refused
  EXPECT_EQ(treeInsert(&t, &k2, 4), -1);
  blockInjectFailure(-1);
  EXPECT_EQ(bytes(), before);
  EXPECT_EQ(treeFind(&t, &k2), nullptr);
  treeDestroy(&t, nullptr, nullptr);
}

TEST(rscdirTree, MixedOwnershipSurvivesPredecessorSwap) {
  int32_t before = bytes();
  OrderedTree t;
  treeInit(&t, TREE_INT, nullptr, 0);
  static int32_t callerItems[] = {50, 30, 70, 20, 40, 60, 80};
  // Owned and caller's items alternate so removals swap items of both kinds.
  for (int i = 0; i < 7; ++i) ASSERT_EQ(treeInsert(&t, &callerItems[i], i % 2 ? 4 : 0), 0);
  // These keys are copied from a loop variable. 45 becomes the largest key below 50, so the
  // predecessor of the caller's item is an owned copy.
  for (int32_t k : {35, 45, 25}) ASSERT_EQ(treeInsert(&t, &k, 4), 0);
  int32_t key = 50;  // caller's item, two children
  // When 45 takes the place of 50, ownership has to move along with the item. Otherwise the
  // caller's static array would be freed, or the copy of 45 would leak.
  EXPECT_EQ(treeRemove(&t, &key), &callerItems[0]);
  key = 30;  // owned copy, two children
  EXPECT_EQ(treeRemove(&t, &key), nullptr);
  EXPECT_EQ(treeFind(&t, &key), nullptr);
  ASSERT_GE(height(&t, t.root), 0);
  int visits = 0;
  treeDestroy(
      &t, [](void*, void* n) { ++*static_cast<int*>(n); }, &visits);
  // Ten inserts less two removals leave eight: three caller's items and five copies. The callback
  // sees both kinds and only counts, so the tree frees its copies itself.
  EXPECT_EQ(visits, 8);
  EXPECT_EQ(bytes(), before) << "exactly the owned copies were freed";
  EXPECT_EQ(t.root, nullptr);
}

TEST(rscdirTree, WalkStopsAndReportsPosition) {
  OrderedTree t;
  treeInit(&t, TREE_UINT, nullptr, 0);
  for (uint32_t i = 1; i <= 7; ++i) treeInsert(&t, &i, 4);
  struct Arg {
    int visits = 0;
    std::vector<int32_t> ordinals, depths;
  } arg;
  auto visit = [](void*, void* a, TreeWalkPosition* pos) -> int32_t {
    Arg* x = static_cast<Arg*>(a);
    ++x->visits;
    if (pos) {
      x->ordinals.push_back(pos->ordinal);
      x->depths.push_back(pos->depth);
    }
    // The third visit returns 5, which ends the walk and becomes the result of treeWalk.
    return x->visits == 3 ? 5 : 0;
  };
  EXPECT_EQ(treeWalk(&t, 0, visit, &arg), 5);
  EXPECT_EQ(arg.visits, 3);
  arg = Arg{};
  // The second argument 1 asks for positions. Ordinals count from 1 and the root has depth 1.
  EXPECT_EQ(treeWalk(&t, 1, visit, &arg), 5);
  EXPECT_EQ(arg.ordinals, (std::vector<int32_t>{1, 2, 3}));
  // 1..7 in order form a perfect tree of height 3: items 1,2,3 at depths 3,2,3.
  EXPECT_EQ(arg.depths, (std::vector<int32_t>{3, 2, 3}));
  treeDestroy(&t, nullptr, nullptr);
  EXPECT_EQ(treeFirst(&t), nullptr);
  EXPECT_EQ(treeLast(&t), nullptr);
}

TEST(rscdirTree, CompareKinds) {
  struct Case {
    int32_t kind;
    std::vector<const char*> in;
    std::string order;
  } cases[] = {
      {TREE_STRING, {"b", "B", "a"}, "Bab"},
      {TREE_STRING_NOCASE, {"b", "C", "a"}, "abC"},
      {TREE_STRINGPTR, {"b", "B", "\xE9"}, "Bb\xE9"},
      {TREE_STRINGPTR_NOCASE, {"b", "C", "a"}, "abC"},
  };
  for (const Case& c : cases) {
    OrderedTree t;
    treeInit(&t, c.kind, nullptr, 0);
    // For the pointer kinds the tree stores addresses of this vector's elements, so it must
    // neither grow nor go away before treeDestroy.
    std::vector<const char*> ptrs = c.in;
    for (size_t i = 0; i < ptrs.size(); ++i) {
      // The pointer kinds expect the address of a char pointer, the others the characters
      // themselves. The two walks below undo this the same way.
      void* item = (c.kind == TREE_STRINGPTR || c.kind == TREE_STRINGPTR_NOCASE) ? static_cast<void*>(&ptrs[i])
                                                                                 : const_cast<char*>(ptrs[i]);
      ASSERT_EQ(treeInsert(&t, item, 0), 0);
    }
    bool viaPointer = c.kind == TREE_STRINGPTR || c.kind == TREE_STRINGPTR_NOCASE;
    std::string got;
    if (viaPointer) {
      treeWalk(
          &t, 0,
          [](void* item, void* arg, TreeWalkPosition*) -> int32_t {
            static_cast<std::string*>(arg)->append(*static_cast<const char**>(item));
            return 0;
          },
          &got);
    } else {
      treeWalk(
          &t, 0,
          [](void* item, void* arg, TreeWalkPosition*) -> int32_t {
            static_cast<std::string*>(arg)->append(static_cast<const char*>(item));
            return 0;
          },
          &got);
    }
    EXPECT_EQ(got, c.order) << c.kind;
    treeDestroy(&t, nullptr, nullptr);
  }
  OrderedTree ints;
  treeInit(&ints, TREE_INT, nullptr, 0);
  int32_t neg = -5, pos = 5;
  treeInsert(&ints, &pos, 4);
  treeInsert(&ints, &neg, 4);
  EXPECT_EQ(*static_cast<int32_t*>(treeFirst(&ints)), -5);
  treeDestroy(&ints, nullptr, nullptr);
  OrderedTree uints;
  treeInit(&uints, TREE_UINT, nullptr, 0);
  treeInsert(&uints, &pos, 4);
  treeInsert(&uints, &neg, 4);
  EXPECT_EQ(*static_cast<int32_t*>(treeFirst(&uints)), 5) << "-5 is a large unsigned value";
  treeDestroy(&uints, nullptr, nullptr);
  OrderedTree bad;
  // An unknown kind leaves no compare function, which makes the failed setup visible.
  treeInit(&bad, 9, nullptr, 0);
  EXPECT_EQ(bad.compare, nullptr);
  treeInit(&bad, TREE_CUSTOM | TREE_DUPLICATES, nullptr, 0);
  EXPECT_EQ(bad.allowDuplicates, 1);
}

TEST(rscdirTree, InsertGetItemReturnsStoredCopy) {
  OrderedTree t;
  treeInit(&t, TREE_INT, nullptr, 0);
  int32_t k = 11;
  void* stored = nullptr;
  ASSERT_EQ(treeInsertGetItem(&stored, &t, &k, 4, 0, 0), 0);
  ASSERT_NE(stored, nullptr);
  EXPECT_NE(stored, &k);
  EXPECT_EQ(treeFind(&t, &k), stored);
  void* stored2 = nullptr;
  EXPECT_EQ(treeInsertGetItem(&stored2, &t, &k, 0, 0, 0), -2);
  EXPECT_EQ(treeRemove(&t, &k), nullptr);
  // The first removal freed the copy and the second finds nothing, yet both return null.
  EXPECT_EQ(treeRemove(&t, &k), nullptr);
  treeDestroy(&t, nullptr, nullptr);
}

TEST(rscdirTree, CopiesOfSixtyFourKibibytesOrMoreAreRefused) {
  const int32_t before = bytes();
  OrderedTree t;
  treeInit(&t, TREE_INT, nullptr, 0);
  std::vector<uint8_t> big(0x10000, 0);
  // Starts as a non-null value so that the check below proves the refused insert cleared it.
  void* stored = &t;
  EXPECT_EQ(treeInsertGetItem(&stored, &t, big.data(), 0x10000, 0, 0), -1);
  EXPECT_EQ(stored, nullptr);
  EXPECT_EQ(t.root, nullptr);
  EXPECT_EQ(bytes(), before);
  // The largest copy a node can own still goes in.
  ASSERT_EQ(treeInsertGetItem(&stored, &t, big.data(), 0xFFFF, 0, 0), 0);
  // The buffer is all zero, so its leading int is key 0 and the buffer itself can serve as the
  // lookup key.
  EXPECT_EQ(treeFind(&t, big.data()), stored);
  treeDestroy(&t, nullptr, nullptr);
  EXPECT_EQ(bytes(), before);
}

}  // namespace
