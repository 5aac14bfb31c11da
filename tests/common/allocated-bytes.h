// The bytes the code holds from the allocator, for tests that show that
// repeated work leaves nothing behind. A test program that calls it links
// tests/common/allocated-bytes.cc (the vuz_allocated_bytes library).
#ifndef VUZ_TESTS_COMMON_ALLOCATED_BYTES_H
#define VUZ_TESTS_COMMON_ALLOCATED_BYTES_H

#include <cstddef>

// The bytes of every block allocated and not yet released, whoever asked for
// it (the C library's own blocks too); blocks the allocator keeps for reuse
// after a release are not counted.
size_t allocated_bytes();

#endif
