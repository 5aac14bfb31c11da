// Error-number texts, the stack limit, the bounds of the running stack and
// the checks that standard output and standard error were written.
#ifndef VUZ_SUPPORT_SYSTEM_UTILS_H
#define VUZ_SUPPORT_SYSTEM_UTILS_H

#include <cstdint>

const char *error_text(int error_number);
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
