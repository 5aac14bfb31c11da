// kill, made through the system call, counting the calls that found no process.
#include "tests/common/signals-to-gone.h"

#include <cerrno>
#include <csignal>
#include <sys/syscall.h>
#include <unistd.h>

// Signal handlers call kill too: only a lock-free counter here.
static volatile sig_atomic_t gone_count;

extern "C" int kill(pid_t pid, int sig)
{
  long result = syscall(SYS_kill, pid, sig);
  if (result < 0 && errno == ESRCH)
    gone_count = gone_count + 1;
  return static_cast<int>(result);
}

int signals_to_gone_processes()
{
  return gone_count;
}
