// The bytes the process holds from the allocator, for tests that show that
// repeated work leaves nothing behind.
#ifndef VUZ_TESTS_COMMON_ALLOCATED_BYTES_H
#define VUZ_TESTS_COMMON_ALLOCATED_BYTES_H

#include <cstddef>
#include <malloc.h>

// The sanitizer allocator's count, present only in sanitized builds, where
// the C library's own count sees nothing.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

inline size_t allocated_bytes()
{
  if (__sanitizer_get_current_allocated_bytes)
    return __sanitizer_get_current_allocated_bytes();
  return mallinfo2().uordblks;
}

#endif
