// The in-process runs of the driver fuzz targets give the fuzzer back its
// signal dispositions, and the fatal signals between runs, also in a process
// started with them held (this program holds them from before main, through
// the harness); the parent of libFuzzer's fork, merge and jobs modes, which
// runs no driver, lets them through.
#include "fuzz/driver-harness.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

namespace {

const char as_fuzzer[] = "VUZ_HARNESS_TEST_AS_FUZZER";

// This program started again with the fuzzer's options ARGS, to raise
// SIGTERM at once; its status.
int status_of_fuzzer(const std::vector<std::string> &args)
{
  pid_t pid = fork();
  if (pid == 0) {
    setenv(as_fuzzer, "1", 1);
    std::vector<char *> argv{const_cast<char *>("fuzz-driver-run")};
    for (const std::string &a : args)
      argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(const_cast<char *>("--gtest_filter=DriverFuzzHarness.TheParentOfJobsStopsAtSIGTERM"));
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

}  // namespace

// The parent of the fork, merge and jobs modes runs no driver: kill and
// timeout must stop it. A job, started without those options, holds the
// signal, and so does a process given only "-workers=", which runs the
// inputs itself. Of two values of one option the last counts.
TEST(DriverFuzzHarness, TheParentOfJobsStopsAtSIGTERM)
{
  if (getenv(as_fuzzer)) {
    raise(SIGTERM);
    _exit(3);
  }
  const struct {
    std::vector<std::string> args;
    bool stops;
  } cases[] = {
      {{"-fork=2", "corpus"}, true},
      {{"-merge=1", "merged", "corpus"}, true},
      {{"corpus"}, false},
      {{"-fork=0", "corpus"}, false},
      {{"-jobs=2", "corpus"}, true},
      {{"-workers=2", "-jobs=4", "corpus"}, true},
      {{"-jobs=0", "corpus"}, false},
      {{"-workers=2", "corpus"}, false},
      {{"-jobs=2", "-jobs=0", "corpus"}, false},
      {{"-fork=0", "-fork=2", "corpus"}, true},
      {{"-max_total_time=1", "-features_dir=F1", "C1"}, false},
      {{"merged", "corpus", "-merge_control_file=m.txt", "-merge_inner=1"}, false},
  };
  for (const auto &c : cases) {
    int status = status_of_fuzzer(c.args);
    std::string line;
    for (const std::string &a : c.args)
      line += a + " ";
    EXPECT_EQ(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM, c.stops) << line;
    EXPECT_EQ(WIFEXITED(status) && WEXITSTATUS(status) == 3, !c.stops) << line;
  }
}
