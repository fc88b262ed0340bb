// Height-balanced (AVL) tree of untyped items.  Nodes and owned copies are
// tagged blocks, so the manager's byte count covers them.
#include <cstring>

#include "rsc/internal.h"

namespace rm {

namespace {

int32_t cmpString(const void* k, const void* i) {
  return std::strcmp(static_cast<const char*>(k), static_cast<const char*>(i));
}

int32_t nocase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned ca = uint8_t(*a), cb = uint8_t(*b);
    if (ca >= 'A' && ca <= 'Z') ca += 32;
    if (cb >= 'A' && cb <= 'Z') cb += 32;
    if (ca != cb) return ca < cb ? -1 : 1;
    if (!ca) return 0;
  }
}

int32_t cmpStringNoCase(const void* k, const void* i) {
  return nocase(static_cast<const char*>(k), static_cast<const char*>(i));
}

const char* firstPointer(const void* p) {
  const char* s;
  std::memcpy(&s, p, sizeof s);
  return s;
}

int32_t cmpStringPtr(const void* k, const void* i) { return std::strcmp(firstPointer(k), firstPointer(i)); }
int32_t cmpStringPtrNoCase(const void* k, const void* i) { return nocase(firstPointer(k), firstPointer(i)); }

int32_t cmpInt(const void* k, const void* i) {
  int32_t a, b;
  std::memcpy(&a, k, 4);
  std::memcpy(&b, i, 4);
  return a < b ? -1 : a > b ? 1 : 0;
}
int32_t cmpUint(const void* k, const void* i) {
  uint32_t a, b;
  std::memcpy(&a, k, 4);
  std::memcpy(&b, i, 4);
  return a < b ? -1 : a > b ? 1 : 0;
}

TreeNode* newNode(void* item, uint32_t size) {
  TreeNode* n = static_cast<TreeNode*>(blockAlloc(sizeof(TreeNode), TAG_RMRT));
  if (!n) return nullptr;
  n->left = n->right = nullptr;
  n->item = item;
  n->ownedSize = uint16_t(size);
  n->balance = 0;
  return n;
}

void freeNode(TreeNode* n) { blockFree(n, 1); }

void rotateLeft(TreeNode** link) {
  TreeNode* a = *link;
  TreeNode* b = a->right;
  a->right = b->left;
  b->left = a;
  *link = b;
}
void rotateRight(TreeNode** link) {
  TreeNode* a = *link;
  TreeNode* b = a->left;
  a->left = b->right;
  b->right = a;
  *link = b;
}

// A's right side is two levels higher, B = A.right, C = B.left.
void doubleRightHeavy(TreeNode** link) {
  TreeNode* a = *link;
  TreeNode* b = a->right;
  TreeNode* c = b->left;
  b->left = c->right;
  c->right = b;
  a->right = c->left;
  c->left = a;
  b->balance = c->balance == 1 ? 2 : 0;
  a->balance = c->balance == 2 ? 1 : 0;
  c->balance = 0;
  *link = c;
}
// Mirror: A's left side two levels higher, B = A.left, C = B.right.
void doubleLeftHeavy(TreeNode** link) {
  TreeNode* a = *link;
  TreeNode* b = a->left;
  TreeNode* c = b->right;
  b->right = c->left;
  c->left = b;
  a->left = c->right;
  c->right = a;
  b->balance = c->balance == 2 ? 1 : 0;
  a->balance = c->balance == 1 ? 2 : 0;
  c->balance = 0;
  *link = c;
}

int32_t insertAt(OrderedTree* t, TreeNode** link, void* item, uint32_t size, bool* grown) {
  TreeNode* n = *link;
  if (!n) {
    TreeNode* fresh = newNode(item, size);
    if (!fresh) return -1;
    *link = fresh;
    *grown = true;
    return 0;
  }
  int32_t c = t->compare(item, n->item);
  if (c == 0 && !t->allowDuplicates) return -2;
  if (c > 0) {
    int32_t r = insertAt(t, &n->right, item, size, grown);
    if (r || !*grown) return r;
    if (n->balance == 0) {
      n->balance = 2;
    } else if (n->balance == 1) {
      n->balance = 0;
      *grown = false;
    } else {
      TreeNode* b = n->right;
      if (b->balance == 2) {
        rotateLeft(link);
        n->balance = 0;
        b->balance = 0;
      } else {
        doubleRightHeavy(link);
      }
      *grown = false;
    }
  } else {
    int32_t r = insertAt(t, &n->left, item, size, grown);
    if (r || !*grown) return r;
    if (n->balance == 0) {
      n->balance = 1;
    } else if (n->balance == 2) {
      n->balance = 0;
      *grown = false;
    } else {
      TreeNode* b = n->left;
      if (b->balance == 1) {
        rotateRight(link);
        n->balance = 0;
        b->balance = 0;
      } else {
        doubleLeftHeavy(link);
      }
      *grown = false;
    }
  }
  return 0;
}

// The left subtree of *link lost a level.
void leftShrunk(TreeNode** link, bool* shrunk) {
  TreeNode* a = *link;
  if (a->balance == 0) {
    a->balance = 2;
    *shrunk = false;
  } else if (a->balance == 1) {
    a->balance = 0;
  } else {
    TreeNode* b = a->right;
    if (b->balance == 0) {
      rotateLeft(link);
      a->balance = 2;
      b->balance = 1;
      *shrunk = false;
    } else if (b->balance == 2) {
      rotateLeft(link);
      a->balance = 0;
      b->balance = 0;
    } else {
      doubleRightHeavy(link);
    }
  }
}

void rightShrunk(TreeNode** link, bool* shrunk) {
  TreeNode* a = *link;
  if (a->balance == 0) {
    a->balance = 1;
    *shrunk = false;
  } else if (a->balance == 2) {
    a->balance = 0;
  } else {
    TreeNode* b = a->left;
    if (b->balance == 0) {
      rotateRight(link);
      a->balance = 1;
      b->balance = 2;
      *shrunk = false;
    } else if (b->balance == 1) {
      rotateRight(link);
      a->balance = 0;
      b->balance = 0;
    } else {
      doubleLeftHeavy(link);
    }
  }
}

// Detaches the rightmost node of *link, handing over its item.
void removeMax(TreeNode** link, void** item, uint16_t* owned, bool* shrunk) {
  TreeNode* n = *link;
  if (n->right) {
    removeMax(&n->right, item, owned, shrunk);
    if (*shrunk) rightShrunk(link, shrunk);
    return;
  }
  *item = n->item;
  *owned = n->ownedSize;
  *link = n->left;
  freeNode(n);
  *shrunk = true;
}

// Removes node *link (already matched).
void* removeHere(TreeNode** link, bool* shrunk) {
  TreeNode* n = *link;
  void* result = n->item;
  if (n->ownedSize) {
    blockFree(n->item, 1);
    result = nullptr;
  }
  if (!n->right) {
    *link = n->left;
    freeNode(n);
    *shrunk = true;
  } else if (!n->left) {
    *link = n->right;
    freeNode(n);
    *shrunk = true;
  } else {
    void* pred;
    uint16_t owned;
    removeMax(&n->left, &pred, &owned, shrunk);
    n->item = pred;
    n->ownedSize = owned;
    if (*shrunk) leftShrunk(link, shrunk);
  }
  return result;
}

// exact (non-null): match only the node holding this very item, searching
// both sides of nodes equal to the key.  Returns true when a node was removed.
bool removeAt(OrderedTree* t, TreeNode** link, const void* key, const void* exact, bool* shrunk, void** result) {
  TreeNode* n = *link;
  *shrunk = false;
  if (!n) return false;
  int32_t c = t->compare(key, n->item);
  if (c == 0 && (!exact || n->item == exact)) {
    *result = removeHere(link, shrunk);
    return true;
  }
  if (c < 0 || (c == 0 && exact)) {
    if (removeAt(t, &n->left, key, exact, shrunk, result)) {
      if (*shrunk) leftShrunk(link, shrunk);
      return true;
    }
  }
  if (c > 0 || (c == 0 && exact)) {
    if (removeAt(t, &n->right, key, exact, shrunk, result)) {
      if (*shrunk) rightShrunk(link, shrunk);
      return true;
    }
  }
  *shrunk = false;
  return false;
}

int32_t walkNode(TreeNode* n, TreeVisit visit, void* arg, TreeWalkPosition* pos) {
  if (pos) pos->depth++;
  if (!n) {
    if (pos) pos->depth--;
    return 0;
  }
  int32_t r = walkNode(n->left, visit, arg, pos);
  if (r) return r;
  if (pos) {
    pos->ordinal++;
    pos->node = n;
  }
  r = visit(n->item, arg, pos);
  if (r) return r;
  r = walkNode(n->right, visit, arg, pos);
  if (r) return r;
  if (pos) pos->depth--;
  return 0;
}

int32_t walkEqual(OrderedTree* t, TreeNode* n, const void* key, TreeVisit visit, void* arg) {
  if (!n) return 0;
  int32_t r = walkEqual(t, n->left, key, visit, arg);
  if (r) return r;
  if (t->compare(key, n->item) == 0) {
    r = visit(n->item, arg, nullptr);
    if (r) return r;
  }
  return walkEqual(t, n->right, key, visit, arg);
}

void destroyNode(TreeNode* n, TreeDestroyVisit visit, void* arg) {
  while (n) {
    destroyNode(n->left, visit, arg);
    if (visit) visit(n->item, arg);
    if (n->ownedSize) blockFree(n->item, 1);
    TreeNode* right = n->right;
    freeNode(n);
    n = right;
  }
}

}  // namespace

void treeInit(OrderedTree* tree, int32_t kind, TreeCompare custom, uint32_t /*tag*/) {
  tree->root = nullptr;
  tree->compare = nullptr;
  tree->allowDuplicates = 0;
  tree->allowDuplicates = (kind & TREE_DUPLICATES) ? 1 : 0;
  switch (kind & 0xFF) {
    case TREE_STRING:
      tree->compare = cmpString;
      break;
    case TREE_STRING_NOCASE:
      tree->compare = cmpStringNoCase;
      break;
    case TREE_STRINGPTR:
      tree->compare = cmpStringPtr;
      break;
    case TREE_STRINGPTR_NOCASE:
      tree->compare = cmpStringPtrNoCase;
      break;
    case TREE_INT:
      tree->compare = cmpInt;
      break;
    case TREE_UINT:
      tree->compare = cmpUint;
      break;
    case TREE_CUSTOM:
      tree->compare = custom;
      break;
    default:
      break;
  }
}

int32_t treeInsertGetItem(void** outItem, OrderedTree* tree, void* item, uint32_t size, uint32_t /*tag*/,
                          int32_t /*reserved*/) {
  if (outItem) *outItem = nullptr;
  if (!tree || !item) return 32768;
  if (!tree->compare) return 32768;
  // Copies keep only 16 bits of size; larger ones cannot be owned.
  if (size > 0xFFFF) return -1;
  void* stored = item;
  if (size > 0) {
    stored = blockAlloc(size, 0);
    if (!stored) return -1;
    std::memcpy(stored, item, size);
  }
  bool grown = false;
  int32_t r = insertAt(tree, &tree->root, stored, size, &grown);
  if (r) {
    if (size > 0) blockFree(stored, 1);
    return r;
  }
  if (outItem) *outItem = stored;
  return 0;
}

int32_t treeInsert(OrderedTree* tree, void* item, uint32_t size) {
  return treeInsertGetItem(nullptr, tree, item, size, 0, 0);
}

void* treeFind(OrderedTree* tree, const void* key) {
  if (!tree || !key || !tree->compare) return nullptr;
  TreeNode* n = tree->root;
  while (n) {
    int32_t c = tree->compare(key, n->item);
    if (c == 0) return n->item;
    n = c < 0 ? n->left : n->right;
  }
  return nullptr;
}

void* treeRemove(OrderedTree* tree, const void* key) {
  if (!tree || !key || !tree->compare) return nullptr;
  bool shrunk = false;
  void* result = nullptr;
  removeAt(tree, &tree->root, key, nullptr, &shrunk, &result);
  return result;
}

void* treeRemoveItem(OrderedTree* tree, const void* item) { return treeRemoveExact(tree, item, item); }

void* treeRemoveExact(OrderedTree* tree, const void* key, const void* item) {
  if (!tree || !key || !item || !tree->compare) return nullptr;
  bool shrunk = false;
  void* result = nullptr;
  removeAt(tree, &tree->root, key, item, &shrunk, &result);
  return result;
}

void* treeFirst(OrderedTree* tree) {
  if (!tree || !tree->root) return nullptr;
  TreeNode* n = tree->root;
  while (n->left) n = n->left;
  return n->item;
}

void* treeLast(OrderedTree* tree) {
  if (!tree || !tree->root) return nullptr;
  TreeNode* n = tree->root;
  while (n->right) n = n->right;
  return n->item;
}

int32_t treeWalk(OrderedTree* tree, uint32_t flags, TreeVisit visit, void* arg) {
  if (!tree || !visit) return 0;
  TreeWalkPosition pos{nullptr, 0, 0};
  return walkNode(tree->root, visit, arg, (flags & 1) ? &pos : nullptr);
}

int32_t treeWalkMatching(OrderedTree* tree, const void* key, TreeVisit visit, void* arg) {
  if (!tree || !visit || !tree->compare) return 0;
  TreeNode* n = tree->root;
  while (n) {
    int32_t c = tree->compare(key, n->item);
    if (c == 0) return walkEqual(tree, n, key, visit, arg);
    n = c < 0 ? n->left : n->right;
  }
  return 0;
}

void treeDestroy(OrderedTree* tree, TreeDestroyVisit visit, void* arg) {
  if (!tree) return;
  destroyNode(tree->root, visit, arg);
  tree->root = nullptr;
}

}  // namespace rm
