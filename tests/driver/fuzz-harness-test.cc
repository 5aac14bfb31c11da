// The in-process runs of the driver fuzz targets give the fuzzer back its
// signal dispositions, and the fatal signals between runs, also in a process
// started with them held: the jobs of libFuzzer's fork and merge modes are,
// as their parent holds them for good (this program does too, from before
// main, through the harness).
#include "fuzz/driver-harness.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

namespace {

void fuzzer_handler(int) {}

// Exits 0 when one run leaves SIGINT to the fuzzer's handler and none of
// the fatal signals held; exit, not _exit, so the scratch tree goes too.
void run_once_then_check()
{
  signal(SIGINT, fuzzer_handler);
  harness_run_driver({"-c", "x.c"});
  struct sigaction now;
  sigaction(SIGINT, nullptr, &now);
  sigset_t held;
  sigprocmask(SIG_SETMASK, nullptr, &held);
  bool fatal_held = false;
  for (int sig : {SIGINT, SIGHUP, SIGTERM, SIGPIPE})
    fatal_held |= sigismember(&held, sig) == 1;
  exit(now.sa_handler == fuzzer_handler && !fatal_held ? 0 : 2);
}

}  // namespace

TEST(DriverFuzzHarness, RunsGiveTheFatalSignalsBackInAJobStartedWithThemHeld)
{
  // A child started afresh by exec, with the mask of this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(run_once_then_check(), testing::ExitedWithCode(0), "");
}
