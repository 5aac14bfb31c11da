// The count of live allocated bytes behind allocated_bytes(). The C library's
// own statistics will not do: they count the blocks its per-thread cache keeps
// after a release as in use, so a few runs seem to grow until the cache fills.
#include "tests/common/allocated-bytes.h"

#if __has_feature(address_sanitizer)

#include <sanitizer/allocator_interface.h>

// The sanitizer's allocator counts a block as released when it is freed, not
// when it leaves quarantine; its interceptors own malloc and free here.
size_t allocated_bytes()
{
  return __sanitizer_get_current_allocated_bytes();
}

#else

#include <atomic>
#include <cerrno>
#include <malloc.h>

// The C library's allocator under the names it exports for programs that
// replace malloc; no header declares them.
extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
void *__libc_valloc(size_t size);
void *__libc_pvalloc(size_t size);
void __libc_free(void *block);
}

// Each block counts with its usable size, which stays the same while it is
// held, so a release takes away exactly what its allocation added.
static std::atomic<size_t> live_bytes;

static void *allocated_counted(void *block)
{
  if (block)
    live_bytes.fetch_add(malloc_usable_size(block), std::memory_order_relaxed);
  return block;
}

static void released_counted(void *block)
{
  if (block)
    live_bytes.fetch_sub(malloc_usable_size(block), std::memory_order_relaxed);
}

size_t allocated_bytes()
{
  return live_bytes.load(std::memory_order_relaxed);
}

// Every entry that hands out or takes back a block is replaced, so that the
// C library's own calls (setenv, stdio) are counted too and no block is
// released that was not counted.
extern "C" {

void *malloc(size_t size) noexcept
{
  return allocated_counted(__libc_malloc(size));
}

void *calloc(size_t count, size_t size) noexcept
{
  return allocated_counted(__libc_calloc(count, size));
}

void *realloc(void *block, size_t size) noexcept
{
  size_t old_size = block ? malloc_usable_size(block) : 0;
  void *result = __libc_realloc(block, size);
  // A failed growth leaves the block as it was; realloc to 0 frees it.
  if (!result && size != 0)
    return nullptr;
  live_bytes.fetch_sub(old_size, std::memory_order_relaxed);
  return allocated_counted(result);
}

void free(void *block) noexcept
{
  released_counted(block);
  __libc_free(block);
}

void *memalign(size_t alignment, size_t size) noexcept
{
  return allocated_counted(__libc_memalign(alignment, size));
}

void *aligned_alloc(size_t alignment, size_t size) noexcept
{
  return allocated_counted(__libc_memalign(alignment, size));
}

int posix_memalign(void **result, size_t alignment, size_t size) noexcept
{
  if (alignment % sizeof(void *) != 0 || (alignment & (alignment - 1)) != 0 || alignment == 0)
    return EINVAL;
  void *block = allocated_counted(__libc_memalign(alignment, size));
  if (!block)
    return ENOMEM;
  *result = block;
  return 0;
}

void *valloc(size_t size) noexcept
{
  return allocated_counted(__libc_valloc(size));
}

void *pvalloc(size_t size) noexcept
{
  return allocated_counted(__libc_pvalloc(size));
}
}

#endif
