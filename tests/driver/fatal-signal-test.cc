// The fatal-signal handlers: put in place by the set-up of a run, before any
// file is listed for deletion, leaving an ignored signal ignored, and
// removing the listed files before the signal ends the driver, and before
// the exit handler waits for a child. Each case runs in a child process of
// its own, where no file has been listed before.
#include "driver/specs.h"
#include "support/pex.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <ctime>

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

// The fatal signals wait while their handlers go in place: exits 0 when the
// set-up gives back the signal mask it found, SIGUSR1 held and SIGTERM not.
void set_up_keeps_the_signal_mask()
{
  sigset_t usr1, after;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  sigprocmask(SIG_SETMASK, &usr1, nullptr);
  driver_global_setup();
  sigprocmask(SIG_SETMASK, nullptr, &after);
  _exit(sigismember(&after, SIGUSR1) && !sigismember(&after, SIGTERM) ? 0 : 2);
}

// A reachable root, so that the leak checker of the ended process is quiet.
pex_pipeline *survivor_pipeline;

// Starts a child that ignores SIGTERM and says its pid in PID_FILE once it
// does, lists FILE and ends through exit, whose handler ends the child.
[[noreturn]] void exit_with_a_surviving_child(const char *file, bool delete_always,
                                              const std::string &pid_file)
{
  driver_global_setup();
  std::string script = "trap '' TERM; echo $$ > " + pid_file + ".part && mv " + pid_file +
                       ".part " + pid_file + " && exec sleep 600";
  const char *argv[] = {"sh", "-c", script.c_str(), nullptr};
  survivor_pipeline = pex_init(0, "fatal-signal-test", nullptr);
  int err;
  if (pex_run_stage(survivor_pipeline, PEX_FINAL_STAGE | PEX_PATH_SEARCH, "sh",
                    const_cast<char *const *>(argv), nullptr, nullptr, &err))
    _exit(2);
  while (access(pid_file.c_str(), F_OK) != 0)
    usleep(10000);
  register_temp_file(file, delete_always, !delete_always);
  exit(1);
}

bool poll_until(bool (*condition)(const std::string &), const std::string &path)
{
  for (time_t deadline = time(nullptr) + 20; !condition(path) && time(nullptr) < deadline;)
    usleep(50000);
  return condition(path);
}

bool is_gone(const std::string &path)
{
  return access(path.c_str(), F_OK) != 0;
}

bool is_there(const std::string &path)
{
  return !is_gone(path);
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

// The child holds the exit handler in its wait, as long as it likes: the
// file goes before that wait, not after.
TEST_P(FatalSignal, ExitRemovesTheFilesBeforeItWaitsForAChild)
{
  std::string pid_file = file + ".pid";
  pid_t driver = fork();
  ASSERT_GE(driver, 0);
  if (driver == 0)
    exit_with_a_surviving_child(file.c_str(), GetParam(), pid_file);
  bool started = poll_until(is_there, pid_file);
  bool removed = started && poll_until(is_gone, file);
  int status;
  bool waiting = waitpid(driver, &status, WNOHANG) == 0;
  pid_t child = 0;
  std::ifstream(pid_file) >> child;
  if (child > 0)
    kill(child, SIGKILL);
  kill(driver, SIGKILL);
  waitpid(driver, &status, 0);
  unlink(pid_file.c_str());
  EXPECT_TRUE(started);
  EXPECT_TRUE(removed);
  EXPECT_TRUE(waiting) << "the exit handler should still wait for its child";
}

INSTANTIATE_TEST_SUITE_P(BothLists, FatalSignal, testing::Bool());

TEST(FatalSignalSetUp, GivesBackTheSignalMaskItFound)
{
  EXPECT_EXIT(set_up_keeps_the_signal_mask(), testing::ExitedWithCode(0), "");
}
