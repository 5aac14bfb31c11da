// Error-number texts, the standard descriptors and the raising of the stack
// limit at start-up, the bounds of the running thread's stack, and the checks
// of standard output and standard error.
#include "support/system-utils.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

// Lets the tests reach the fallback text, which this C library never needs.
static const char *platform_error_text(int error_number)
{
  return strerror(error_number);
}
const char *(*error_text_lookup)(int) = platform_error_text;

const char *error_text(int error_number)
{
  const char *text = error_text_lookup(error_number);
  if (text)
    return text;
  static char buffer[sizeof "undocumented error #" + 12];
  snprintf(buffer, sizeof buffer, "undocumented error #%d", error_number);
  return buffer;
}

// Puts /dev/null on FD, which is closed, and on no other number: the open
// takes the lowest free one, which is below FD when /dev/null could not be
// opened for a lower closed descriptor. FD is inherited by children, as a
// standard descriptor must be; the stray one is gone before any child.
static void claim_descriptor(int fd)
{
  int null = open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
  if (null < 0 || null == fd)
    return;
  dup2(null, fd);
  close(null);
}

// One call finds the closed ones, so that the usual start, with all three
// open, pays only that. A descriptor opened with O_PATH polls as invalid
// too, though it holds its number: only one that fcntl does not know is
// closed. Without /dev/null a descriptor stays closed, as it came.
void claim_standard_descriptors()
{
  struct pollfd standard[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  if (poll(standard, 3, 0) < 0)
    return;
  for (const struct pollfd &entry : standard)
    if ((entry.revents & POLLNVAL) && fcntl(entry.fd, F_GETFD) < 0 && errno == EBADF)
      claim_descriptor(entry.fd);
}

void raise_stack_limit(int64_t wanted)
{
  struct rlimit limit;
  if (getrlimit(RLIMIT_STACK, &limit) != 0)
    return;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= static_cast<rlim_t>(wanted))
    return;
  if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > limit.rlim_cur) {
    rlim_t hard = limit.rlim_max;
    limit.rlim_cur = (hard != RLIM_INFINITY && hard < static_cast<rlim_t>(wanted))
                         ? hard
                         : static_cast<rlim_t>(wanted);
    setrlimit(RLIMIT_STACK, &limit);
  }
}

bool current_stack_bounds(uintptr_t *low, uintptr_t *high)
{
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0)
    return false;
  void *address = nullptr;
  size_t size = 0;
  bool known = pthread_attr_getstack(&attributes, &address, &size) == 0 && size != 0;
  pthread_attr_destroy(&attributes);
  if (!known)
    return false;
  *low = reinterpret_cast<uintptr_t>(address);
  *high = *low + size;
  return true;
}

static bool write_failed(FILE *stream)
{
  return fflush(stream) != 0 || ferror(stream);
}

// A full disk or a closed pipe must not pass for success. Closing a copy of
// the descriptor reports a write that the system deferred.
int standard_output_error()
{
  errno = 0;
  bool failed = write_failed(stdout);
  int copy = failed ? -1 : dup(fileno(stdout));
  if (copy >= 0)
    failed = close(copy) != 0;
  if (!failed)
    return 0;
  return errno ? errno : -1;
}

// Standard error is unbuffered, so each failed write is already in the
// stream's error flag. No copy of the descriptor is closed, as for standard
// output: two calls to the system on every run, for a deferred error that
// no message could report anyway.
bool standard_error_failed()
{
  return write_failed(stderr);
}
