// The fatal-signal handlers: put in place by the set-up of a run, before any
// file is listed for deletion, leaving an ignored signal ignored, and
// removing the listed files before the signal ends the driver. Each case runs
// in a child process of its own, where no file has been listed before.
#include "driver/specs.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

using handler = void (*)(int);

handler current_handler(int sig)
{
  struct sigaction now;
  sigaction(sig, nullptr, &now);
  return now.sa_handler;
}

// Exits with a distinct status at the first disposition that is wrong, so
// that the parent sees which; ends by SIGTERM otherwise.
void set_up_list_then_terminate(const char *file, bool delete_always)
{
  signal(SIGHUP, SIG_IGN);
  signal(SIGTERM, SIG_DFL);
  driver_global_setup();
  if (current_handler(SIGTERM) != on_fatal_signal)
    _exit(2);
  if (current_handler(SIGHUP) != SIG_IGN)
    _exit(3);
  register_temp_file(file, delete_always, !delete_always);
  raise(SIGTERM);
  _exit(4);
}

struct FatalSignal : testing::TestWithParam<bool> {
  std::string file = "/tmp/fatal-signal-testXXXXXX";
  void SetUp() override
  {
    int fd = mkstemp(&file[0]);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  void TearDown() override { unlink(file.c_str()); }
};

// A SIGTERM that came while its handler went in place, with SIGTERM as the
// parent left it: exits 0 when the set-up survives it.
void set_up_with_signal_held(handler parent_disposition)
{
  signal(SIGTERM, parent_disposition);
  run_values.signal_held = SIGTERM;
  driver_global_setup();
  _exit(current_handler(SIGTERM) == parent_disposition ? 0 : 2);
}

// A SIGTERM that comes while the handler of SIGTERM goes in place: exits 0
// when the handler holds it.
void signal_while_installing()
{
  signal(SIGTERM, on_fatal_signal);
  run_values.signal_being_installed = SIGTERM;
  raise(SIGTERM);
  _exit(run_values.signal_held == SIGTERM ? 0 : 2);
}

}  // namespace

// With the file on either list: the handler removes it, then the signal ends
// the process as its default action would.
TEST_P(FatalSignal, HandlersComeWithTheSetUp)
{
  EXPECT_EXIT(set_up_list_then_terminate(file.c_str(), GetParam()),
              testing::KilledBySignal(SIGTERM), "");
  EXPECT_NE(access(file.c_str(), F_OK), 0);
}

INSTANTIATE_TEST_SUITE_P(BothLists, FatalSignal, testing::Bool());

// The handler holds a signal of the kind going in place; the set-up then
// raises it, unless the parent ignored it.
TEST(FatalSignalDuringSetUp, HeldUntilTheOldDispositionIsKnown)
{
  EXPECT_EXIT(signal_while_installing(), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(set_up_with_signal_held(SIG_DFL), testing::KilledBySignal(SIGTERM), "");
  EXPECT_EXIT(set_up_with_signal_held(SIG_IGN), testing::ExitedWithCode(0), "");
}

