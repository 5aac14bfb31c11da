// Top-down splay trees. Walks are iterative: a tree built from keys in order
// is a list as deep as it is long.
#include "diagnostics/internal.h"

#include "support/alloc.h"
#include "support/vec.h"

#include <cstdlib>
#include <cstring>

// Keeps key-value pairs in a top-down splay tree ordered by a caller-supplied comparison, with
// optional callbacks that free keys and values. Insert and lookup each splay the key to the root
// first, so the last key touched sits at the root afterwards. Destroy and the in-order visit walk
// with explicit stacks instead of recursion. Init must come before any other call, since it sets
// the root to null and stores the three callbacks.
void splay_tree_init(splay_tree *tree, splay_compare_fn compare, splay_delete_fn delete_key,
                     splay_delete_fn delete_value)
{
  *tree = {nullptr, compare, delete_key, delete_value};
}

// Passes the key and value to the tree's delete callbacks when those are set, then frees the node;
// the node must not be reached afterwards.
static void delete_node(splay_tree *tree, splay_node *node)
{
  if (tree->delete_key)
    tree->delete_key(node->key);
  if (tree->delete_value)
    tree->delete_value(node->value);
  free(node);
}

void splay_tree_destroy(splay_tree *tree)
{
  // Children are pushed before their parent is freed, so each node is freed exactly once; a null
  // root leaves the stack empty and skips the loop.
  vec<splay_node *> *pending = nullptr;
  if (tree->root)
    vector_safe_push(pending, tree->root);
  while (!vec_empty(pending)) {
    splay_node *node = vec_pop(pending);
    if (node->left)
      vector_safe_push(pending, node->left);
    if (node->right)
      vector_safe_push(pending, node->right);
    delete_node(tree, node);
  }
  vec_release(pending);
  tree->root = nullptr;
}

// Brings the node of the key, or the last node on its search path, to the root.
static void splay(splay_tree *tree, splay_key key)
{
  splay_node *t = tree->root;
  if (!t)
    return;
  // header.right collects the left tree of keys below the search key and header.left the right
  // tree of keys above it; the header's own key and value are never compared.
  splay_node header = {0, 0, nullptr, nullptr};
  splay_node *left = &header, *right = &header;
  for (;;) {
    int c = tree->compare(key, t->key);
    if (c < 0) {
      if (!t->left)
        break;
      // Zig-zig case: when the key is also below the left child, a rotation comes before the link,
      // which halves the depth of long left-leaning paths.
      if (tree->compare(key, t->left->key) < 0) {
        splay_node *y = t->left; // rotate right
        t->left = y->right;
        y->right = t;
        t = y;
        if (!t->left)
          break;
      }
      // t and everything to its right are larger than the key, so t becomes the new smallest node
      // of the right tree, hung on the left of the previous smallest.
      right->left = t; // link right
      right = t;
      t = t->left;
    } else if (c > 0) {
      if (!t->right)
        break;
      if (tree->compare(key, t->right->key) > 0) {
        splay_node *y = t->right; // rotate left
        t->right = y->left;
        y->left = t;
        t = y;
        if (!t->right)
          break;
      }
      left->right = t; // link left
      left = t;
      t = t->right;
    } else {
      break;
    }
  }
  // Reassembles: t's subtrees go to the inner ends of the two collected trees, which then become
  // t's children. With no links made, both ends are the header itself, so t keeps its own
  // children.
  left->right = t->left;
  right->left = t->right;
  t->left = header.right;
  t->right = header.left;
  tree->root = t;
}

void splay_tree_insert(splay_tree *tree, splay_key key, splay_value value)
{
  splay(tree, key);
  splay_node *root = tree->root;
  // After the splay the root is either the key's node or the last node on its search path, so a
  // single comparison decides the case; c stays 0 on an empty tree.
  int c = root ? tree->compare(key, root->key) : 0;
  // On a duplicate key only the value is replaced and the old value freed through the callback;
  // the stored key stays, and the passed key is neither stored nor freed.
  if (root && c == 0) {
    if (tree->delete_value)
      tree->delete_value(root->value);
    root->value = value;
    return;
  }
  splay_node *node = checked_new_cleared<splay_node>();
  node->key = key;
  node->value = value;
  // The new node becomes the root. Example: with root 5 and left child 3, inserting 4 first splays
  // 3 to the root with right child 5. Since 4 > 3, the new node takes 3 as its left child and 5 as
  // its right, and 3 loses its right child.
  if (root && c < 0) {
    node->left = root->left;
    node->right = root;
    root->left = nullptr;
  } else if (root) {
    node->right = root->right;
    node->left = root;
    root->right = nullptr;
  }
  tree->root = node;
}

splay_node *splay_tree_lookup(splay_tree *tree, splay_key key)
{
  // Lookup splays even on a miss, so it reshapes the tree, which is why it takes a non-const tree.
  splay(tree, key);
  if (tree->root && tree->compare(key, tree->root->key) == 0)
    return tree->root;
  return nullptr;
}

int splay_tree_foreach(const splay_tree *tree, splay_visit_fn visit, void *data)
{
  vec<splay_node *> *stack = nullptr;
  splay_node *node = tree->root;
  int result = 0;
  // The walk is in order. A nonzero return from visit stops it, and that value is returned; an
  // empty tree returns 0 without calling visit.
  while (result == 0 && (node || !vec_empty(stack))) {
    while (node) {
      vector_safe_push(stack, node);
      node = node->left;
    }
    node = vec_pop(stack);
    result = visit(node->key, node->value, data);
    node = node->right;
  }
  vec_release(stack);
  return result;
}

int splay_compare_strings(splay_key a, splay_key b)
{
  return strcmp(reinterpret_cast<const char *>(a), reinterpret_cast<const char *>(b));
}

int splay_compare_ints(splay_key a, splay_key b)
{
  // Keys are compared as signed pointer-sized integers, and the result is -1, 0 or 1 rather than a
  // difference that could overflow.
  intptr_t x = static_cast<intptr_t>(a), y = static_cast<intptr_t>(b);
  return x < y ? -1 : x > y ? 1 : 0;
}
