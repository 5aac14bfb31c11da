// Obstack chunk management and the process-wide pool of 64 KiB blocks.
#include "support/obstack.h"

#include "support/alloc.h"
#include "support/internal-abort.h"

#include <cstdio>
#include <cstdlib>

// Zero sizes and alignments fall back to the first two values; a mask of 15 means 16-byte
// alignment. POOL_BLOCK is the only chunk size the pool keeps for reuse.
enum : uint64_t { DEFAULT_CHUNK_BYTES = 4064, DEFAULT_ALIGN_MASK = 15, POOL_BLOCK = 65536 };

// Rounds up to the next multiple of mask + 1, for example 0x1003 with mask 15 gives 0x1010. The
// result is derived as an offset from p.
static char *align_up(char *p, uintptr_t mask)
{
  uintptr_t a = (reinterpret_cast<uintptr_t>(p) + mask) & ~mask;
  return p + (a - reinterpret_cast<uintptr_t>(p));
}

// The first aligned byte after the chunk header, where objects start.
static char *chunk_contents(obstack_chunk *chunk, uintptr_t mask)
{
  return align_up(reinterpret_cast<char *>(chunk + 1), mask);
}

static obstack_chunk *call_alloc(obstack *h, uint64_t size)
{
  // fn_takes_arg picks which of the two call shapes the stored function pointer is cast back to.
  if (h->fn_takes_arg)
    return static_cast<obstack_chunk *>(
        reinterpret_cast<obstack_alloc_arg_fn>(h->alloc_chunk_fn)(h->chunk_fn_arg, size));
  return static_cast<obstack_chunk *>(reinterpret_cast<obstack_alloc_fn>(h->alloc_chunk_fn)(size));
}

static void call_free(obstack *h, obstack_chunk *chunk)
{
  if (h->fn_takes_arg)
    reinterpret_cast<obstack_free_arg_fn>(h->free_chunk_fn)(h->chunk_fn_arg, chunk);
  else
    reinterpret_cast<obstack_free_fn>(h->free_chunk_fn)(chunk);
}

static int begin_common(obstack *h, uint64_t size, uint64_t alignment)
{
  h->chunk_bytes = size ? size : DEFAULT_CHUNK_BYTES;
  // The mask is alignment - 1, so the alignment must be a power of two.
  h->align_mask = alignment ? alignment - 1 : DEFAULT_ALIGN_MASK;
  obstack_chunk *chunk = call_alloc(h, h->chunk_bytes);
  if (!chunk)
    obstack_exhausted();
  h->current_chunk = chunk;
  h->object_start = h->next_byte = chunk_contents(chunk, h->align_mask);
  // chunk_bytes counts the header too, so the usable room is smaller than the chunk.
  h->chunk_end = chunk->end = reinterpret_cast<char *>(chunk) + h->chunk_bytes;
  chunk->previous = nullptr;
  h->may_hold_empty_object = false;
  h->allocation_failed = false;
  return 1;
}

static void set_plain_functions(obstack *h, obstack_alloc_fn alloc, obstack_free_fn release)
{
  h->alloc_chunk_fn = reinterpret_cast<void *(*)(...)>(alloc);
  h->free_chunk_fn = reinterpret_cast<void (*)(...)>(release);
  h->chunk_fn_arg = nullptr;
  h->fn_takes_arg = false;
  h->may_hold_empty_object = false;
  h->allocation_failed = false;
}

int obstack_begin_chunks(obstack *h, uint64_t size, uint64_t alignment, obstack_alloc_fn alloc,
                         obstack_free_fn release)
{
  set_plain_functions(h, alloc, release);
  return begin_common(h, size, alignment);
}

// No chunk yet: every growth finds no room, and the first one allocates.
static void begin_on_use(obstack *h, uint64_t size, uint64_t alignment, obstack_alloc_fn alloc,
                         obstack_free_fn release)
{
  set_plain_functions(h, alloc, release);
  h->chunk_bytes = size ? size : DEFAULT_CHUNK_BYTES;
  h->align_mask = alignment ? alignment - 1 : DEFAULT_ALIGN_MASK;
  h->current_chunk = nullptr;
  // With all three pointers null the room is 0. The first append calls obstack_grow_chunk with no
  // old chunk, and the object length it reads is 0.
  h->object_start = h->next_byte = h->chunk_end = nullptr;
}

int obstack_begin_with_arg(obstack *h, uint64_t size, uint64_t alignment,
                           obstack_alloc_arg_fn alloc, obstack_free_arg_fn release, void *arg)
{
  h->alloc_chunk_fn = reinterpret_cast<void *(*)(...)>(alloc);
  h->free_chunk_fn = reinterpret_cast<void (*)(...)>(release);
  h->chunk_fn_arg = arg;
  h->fn_takes_arg = true;
  return begin_common(h, size, alignment);
}

// Adapts checked_malloc to the obstack_alloc_fn shape.
static void *malloc_chunk(size_t size)
{
  return checked_malloc(size);
}

void obstack_init_malloc(obstack *h, uint64_t size, uint64_t alignment)
{
  obstack_begin_chunks(h, size, alignment, malloc_chunk, free);
}

void obstack_init_pool(obstack *h, uint64_t size, uint64_t alignment)
{
  obstack_begin_chunks(h, size, alignment, block_pool_allocate, block_pool_release);
}

void obstack_init_malloc_on_use(obstack *h, uint64_t size, uint64_t alignment)
{
  begin_on_use(h, size, alignment, malloc_chunk, free);
}

void obstack_init_pool_on_use(obstack *h, uint64_t size, uint64_t alignment)
{
  begin_on_use(h, size, alignment, block_pool_allocate, block_pool_release);
}

// Moves the partly built object into a fresh chunk with room for LENGTH more bytes. The size is
// object + length + align_mask, plus an eighth of the object and 100 bytes, and never less than
// chunk_bytes. For object 4000, length 200 and mask 15: 4215 + 500 + 100 = 4815. Overflow in the
// required part exits; overflow in the extra just drops the extra.
void obstack_grow_chunk(obstack *h, uint64_t length)
{
  uint64_t object = obstack_object_length(h);
  uint64_t needed, padded;
  if (__builtin_add_overflow(object, length, &needed) ||
      __builtin_add_overflow(needed, static_cast<uint64_t>(h->align_mask), &padded))
    obstack_exhausted();
  uint64_t size;
  if (__builtin_add_overflow(padded, object / 8 + 100, &size))
    size = padded;
  if (size < h->chunk_bytes)
    size = h->chunk_bytes;

  obstack_chunk *old_chunk = h->current_chunk;
  obstack_chunk *chunk = call_alloc(h, size);
  if (!chunk)
    obstack_exhausted();
  h->current_chunk = chunk;
  chunk->previous = old_chunk;
  h->chunk_end = chunk->end = reinterpret_cast<char *>(chunk) + size;

  char *start = chunk_contents(chunk, h->align_mask);
  // Skipped when empty, since object_start may be null on an obstack begun on use.
  if (object)
    memcpy(start, h->object_start, object);

  // An old chunk that held nothing but the object being moved is of no more use.
  if (old_chunk && !h->may_hold_empty_object &&
      h->object_start == chunk_contents(old_chunk, h->align_mask)) {
    chunk->previous = old_chunk->previous;
    call_free(h, old_chunk);
  }
  h->object_start = start;
  h->next_byte = start + object;
  // The new chunk holds only the moved object, so it can be freed on a later move.
  h->may_hold_empty_object = false;
}

static bool chunk_holds(obstack_chunk *chunk, char *p)
{
  // Strictly above the header start and up to end inclusive, so an address at the very end of a
  // chunk, such as an object closed there, still belongs to it.
  return p > reinterpret_cast<char *>(chunk) && p <= chunk->end;
}

// Frees each chunk newer than the one holding OBJECT and makes that chunk current, with the next
// object starting at OBJECT.
void obstack_release_to(obstack *h, void *object)
{
  char *p = static_cast<char *>(object);
  obstack_chunk *chunk = h->current_chunk;
  while (chunk && !chunk_holds(chunk, p)) {
    obstack_chunk *previous = chunk->previous;
    call_free(h, chunk);
    chunk = previous;
    // The surviving chunk may now hold an object closed earlier at its start, so the next move
    // must not free it.
    h->may_hold_empty_object = true;
  }
  if (chunk) {
    h->object_start = h->next_byte = p;
    h->chunk_end = chunk->end;
    h->current_chunk = chunk;
  } else {
    // Only the null address releases every chunk; any other is not ours.
    vuz_assert(!p);
    // No chunk left: the next growth takes a new one, as on an obstack
    // begun on use, instead of writing into the chunks just released.
    h->current_chunk = nullptr;
    h->object_start = h->next_byte = h->chunk_end = nullptr;
  }
}

int obstack_contains(obstack *h, void *address)
{
  for (obstack_chunk *chunk = h->current_chunk; chunk; chunk = chunk->previous)
    if (chunk_holds(chunk, static_cast<char *>(address)))
      return 1;
  return 0;
}

// Counts whole chunks, headers and unused room included, not the bytes handed out.
uint64_t obstack_bytes_used(obstack *h)
{
  uint64_t total = 0;
  for (obstack_chunk *chunk = h->current_chunk; chunk; chunk = chunk->previous)
    total += static_cast<uint64_t>(chunk->end - reinterpret_cast<char *>(chunk));
  return total;
}

void obstack_exhausted()
{
  fprintf(stderr, "%s\n", "memory exhausted");
  exit_program(EXIT_CODE_ERRORS);
}

// The process-wide pool: released 64 KiB chunks linked through their first word.
static block_pool global_pool;

void *block_pool_allocate(size_t size)
{
  // Only exactly 64 KiB requests reuse a block, taken from the head of the list; anything else, or
  // an empty pool, goes to checked_malloc.
  if (size == POOL_BLOCK && global_pool.first) {
    void *block = global_pool.first;
    global_pool.first = *static_cast<void **>(block);
    return block;
  }
  return checked_malloc(size);
}

void block_pool_release(void *chunk)
{
  obstack_chunk *c = static_cast<obstack_chunk *>(chunk);
  // The size is read from the chunk's end field, so only an obstack chunk can be passed. The link
  // then overwrites that field.
  if (c->end - reinterpret_cast<char *>(c) == static_cast<ptrdiff_t>(POOL_BLOCK)) {
    *static_cast<void **>(chunk) = global_pool.first;
    global_pool.first = chunk;
  } else {
    free(chunk);
  }
}

void block_pool_init(block_pool *pool)
{
  pool->first = nullptr;
}

// Keeps the first KEEP blocks and frees the rest. With 5 blocks and keep 2, link ends at the
// second block's link word and 3 are freed; keep 0 frees them all.
void block_pool_trim(block_pool *pool, size_t keep)
{
  void **link = &pool->first;
  while (*link && keep) {
    link = static_cast<void **>(*link);
    keep--;
  }
  void *rest = *link;
  *link = nullptr;
  while (rest) {
    void *next = *static_cast<void **>(rest);
    free(rest);
    rest = next;
  }
}

void block_pool_trim_global(size_t keep)
{
  block_pool_trim(&global_pool, keep);
}
