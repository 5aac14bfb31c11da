// Counts the signals this program sends to processes that are gone, such as
// a child already reaped, whose number may by now name another process. A
// test program that calls it links tests/common/signals-to-gone.cc, which
// stands in for the C library's kill.
#ifndef VUZ_TESTS_COMMON_SIGNALS_TO_GONE_H
#define VUZ_TESTS_COMMON_SIGNALS_TO_GONE_H

// The number of kill calls so far that failed for want of the process.
int signals_to_gone_processes();

#endif
