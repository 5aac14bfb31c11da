// Error-number texts, the standard descriptors at start-up, the stack limit,
// the bounds of the running stack and the checks that standard output and
// standard error were written.
#ifndef VUZ_SUPPORT_SYSTEM_UTILS_H
#define VUZ_SUPPORT_SYSTEM_UTILS_H

#include <cstdint>

const char *error_text(int error_number);
// Puts /dev/null on each of descriptors 0 to 2 that the process started
// without, so that no file or pipe opened later, here or in a child, passes
// for a standard stream; one that is open, if only with O_PATH, stays. Each
// is opened so that it stays unusable: a read of 0 and a write to 1 or 2
// fail as on a closed descriptor.
void claim_standard_descriptors();
void raise_stack_limit(int64_t wanted);
// The lowest and one past the highest address of the calling thread's
// stack; false when the system does not say.
bool current_stack_bounds(uintptr_t *low, uintptr_t *high);
// Whether what was written to standard output reached the system: 0 when
// it did, else the error number of the failure, or -1 where the stream no
// longer knows it. The stream stays open.
int standard_output_error();
// Whether a write to standard error failed; no call to the system where
// none did.
bool standard_error_failed();

#endif
