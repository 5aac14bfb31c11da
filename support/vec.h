// Growable vectors: one heap block holding a small header and then the
// elements, reached through one pointer that is null while the vector is empty.
// Elements are moved with memcpy, so they must be trivially copyable.
#ifndef VUZ_SUPPORT_VEC_H
#define VUZ_SUPPORT_VEC_H

#include "support/alloc.h"
#include "support/internal-abort.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

// Set in the capacity word when the storage is embedded in its owner.
constexpr uint32_t vec_auto_storage = 0x80000000u;

// The capacity word holds the capacity with vec_auto_storage or-ed in for embedded storage; count
// is the number of elements in use.
struct vec_header {
  uint32_t capacity_word;
  uint32_t count;
};

// Returns the new capacity for a vector that must hold DESIRED elements, which must exceed
// CAPACITY: 4 from empty, doubled up to 15, grown by half above that, and never less than DESIRED;
// for instance 16 wanted 17 gives 24.
uint32_t calculate_allocation_1(uint32_t capacity, uint32_t desired);

template <typename T> struct vec {
  static_assert(std::is_trivially_copyable<T>::value, "vec elements are moved bytewise");
  // The header size rounded up to T's alignment, so an 8-byte header ahead of 16-aligned elements
  // leaves them at offset 16.
  static constexpr size_t elements_offset =
      (sizeof(vec_header) + alignof(T) - 1) / alignof(T) * alignof(T);

  vec_header header;

  // Masks off the embedded flag, so an auto_vec of 8 reports 8.
  uint32_t capacity() const { return header.capacity_word & ~vec_auto_storage; }
  uint32_t length() const { return header.count; }
  bool embedded() const { return header.capacity_word & vec_auto_storage; }
  T *address() { return reinterpret_cast<T *>(reinterpret_cast<char *>(this) + elements_offset); }
  const T *address() const
  {
    return reinterpret_cast<const T *>(reinterpret_cast<const char *>(this) + elements_offset);
  }
  T &operator[](uint32_t i) { return address()[i]; }
  const T &operator[](uint32_t i) const { return address()[i]; }
  T *begin() { return address(); }
  T *end() { return address() + header.count; }
  const T *begin() const { return address(); }
  const T *end() const { return address() + header.count; }
  // Only valid on a vector with at least one element.
  T &last() { return address()[header.count - 1]; }

  static size_t block_size(uint32_t capacity) { return elements_offset + capacity * sizeof(T); }
};

template <typename T> inline uint32_t vec_length(const vec<T> *v)
{
  // A null vector counts as empty.
  return v ? v->length() : 0;
}

template <typename T> inline bool vec_empty(const vec<T> *v)
{
  return vec_length(v) == 0;
}

// Moves the vector into a heap block of exactly the given capacity.
template <typename T> inline void vec_reallocate(vec<T> *&v, uint32_t capacity)
{
  uint32_t count = vec_length(v);
  vec<T> *block;
  // Embedded storage lives inside its owner and cannot be given to realloc, so its elements are
  // copied into a fresh block and the old storage is left alone.
  if (v && v->embedded()) {
    block = static_cast<vec<T> *>(checked_malloc(vec<T>::block_size(capacity)));
    memcpy(block->address(), v->address(), count * sizeof(T));
  } else {
    block = static_cast<vec<T> *>(checked_realloc(v, vec<T>::block_size(capacity)));
  }
  // The plain capacity clears the embedded flag: the vector is on the heap from now on. The caller
  // passes a capacity of at least the count.
  block->header.capacity_word = capacity;
  block->header.count = count;
  v = block;
}

template <typename T> inline T *vector_safe_push(vec<T> *&v, const T &element)
{
  if (!v) {
    vec_reallocate(v, 4);
  } else if (v->length() == v->capacity()) {
    uint32_t count = v->length();
    // A full embedded vector moves to a heap block of one more element, at least 4: a full 2 moves
    // to 4, a full 8 to 9.
    if (v->embedded())
      vec_reallocate(v, count + 1 > 4 ? count + 1 : 4);
    else
      vec_reallocate(v, calculate_allocation_1(v->capacity(), count + 1));
  }
  // The slot's address holds only until the vector next moves to a new block.
  T *slot = v->address() + v->header.count++;
  *slot = element;
  return slot;
}

template <typename T> inline void vector_reserve_exact(vec<T> *&v, uint32_t n)
{
  uint32_t wanted = vec_length(v) + n;
  if (!v || v->capacity() < wanted)
    vec_reallocate(v, wanted);
}

// Room for n more elements, growing by the usual rule.
template <typename T> inline void vec_reserve(vec<T> *&v, uint32_t n)
{
  uint32_t wanted = vec_length(v) + n;
  uint32_t capacity = v ? v->capacity() : 0;
  // The test guarantees calculate_allocation_1's precondition; length 10 at capacity 10, with one
  // more wanted, grows to 20.
  if (capacity < wanted)
    vec_reallocate(v, calculate_allocation_1(capacity, wanted));
}

template <typename T> inline T vec_pop(vec<T> *v)
{
  vuz_assert(v && v->header.count > 0);
  return v->address()[--v->header.count];
}

template <typename T> inline void vec_truncate(vec<T> *v, uint32_t count)
{
  vuz_assert(count <= vec_length(v));
  if (v)
    v->header.count = count;
}

template <typename T> inline void vec_ordered_remove(vec<T> *v, uint32_t index)
{
  vuz_assert(index < vec_length(v));
  T *a = v->address();
  memmove(a + index, a + index + 1, (v->header.count - index - 1) * sizeof(T));
  v->header.count--;
}

template <typename T> inline void vec_unordered_remove(vec<T> *v, uint32_t index)
{
  vuz_assert(index < vec_length(v));
  T *a = v->address();
  // The last element fills the hole, so order is lost; when INDEX is the last, it copies onto
  // itself.
  a[index] = a[--v->header.count];
}

template <typename T> inline void vec_block_remove(vec<T> *v, uint32_t index, uint32_t n)
{
  vuz_assert(index + n <= vec_length(v));
  T *a = v->address();
  memmove(a + index, a + index + n, (v->header.count - index - n) * sizeof(T));
  v->header.count -= n;
}

template <typename T> inline void vec_safe_insert(vec<T> *&v, uint32_t index, const T &element)
{
  vuz_assert(index <= vec_length(v));
  // Reserving first matters: it may move the block, so the address is taken only afterwards.
  vec_reserve(v, 1);
  T *a = v->address();
  memmove(a + index + 1, a + index, (v->header.count - index) * sizeof(T));
  a[index] = element;
  v->header.count++;
}

template <typename T> inline void vec_release(vec<T> *&v)
{
  // Embedded storage is not freed; the null left behind makes the next push start a heap block.
  if (v && !v->embedded())
    free(v);
  v = nullptr;
}

// A vector with room for N elements embedded in its owner; it moves to the heap
// when it outgrows them.
template <typename T, uint32_t N> struct auto_vec {
  alignas(vec<T>) alignas(T) unsigned char storage[vec<T>::elements_offset + N * sizeof(T)];
  vec<T> *v;

  // V points into this object's own storage, which is why copying is deleted: a copy would point
  // into the original.
  auto_vec() : v(reinterpret_cast<vec<T> *>(storage))
  {
    v->header.capacity_word = N | vec_auto_storage;
    v->header.count = 0;
  }
  // Frees the heap block if the vector outgrew its embedded room.
  ~auto_vec() { vec_release(v); }
  auto_vec(const auto_vec &) = delete;
  auto_vec &operator=(const auto_vec &) = delete;
};

// The out-of-line push for vectors of pointers.
void vector_push_pointer(vec<void *> *&v, void *element);

#endif
