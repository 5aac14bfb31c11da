// The in-process driver runs of the driver fuzz targets.
#include "fuzz/driver-harness.h"

#include "driver/driver.h"
#include "fuzz/scratch.h"
#include "tests/common/driver-in-process.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

// Arguments that would write outside the scratch directory even in a dry
// run: the time report is opened when the option is read.
static bool writes_files(const std::string &arg)
{
  return arg.compare(0, 5, "-time") == 0;
}

// The scratch tree of this process: an installation whose linker plug-in
// lets dry runs reach the link step, and the working directory of every run.
// It is removed when the process exits; one that an interrupted run left is
// removed by the next.
struct scratch_tree {
  std::string path = fuzz_scratch_name("vuz-driver-fuzz-");
  ~scratch_tree() { fuzz_remove_tree(path); }
};

static const std::string &scratch_directory()
{
  static scratch_tree scratch;
  static bool made;
  if (!made) {
    std::string plugin_dir = scratch.path + "/libexec/vuz/" DRIVER_MACHINE_SUFFIX;
    if (system(("mkdir -p '" + plugin_dir + "' '" + scratch.path + "/bin' '" + scratch.path +
                "/work'").c_str()) != 0)
      abort();
    for (const std::string &file : {plugin_dir + "libzinvet.so", scratch.path + "/bin/vuz"}) {
      int fd = open(file.c_str(), O_WRONLY | O_CREAT, 0755);
      if (fd < 0)
        abort();
      close(fd);
    }
    made = true;
  }
  return scratch.path;
}

// Response files and kept temporaries of -save-temps land here; each run
// starts from an empty directory.
static void empty_scratch_directory()
{
  DIR *dir = opendir(".");
  if (!dir)
    return;
  while (dirent *entry = readdir(dir))
    if (entry->d_type == DT_REG)
      unlink(entry->d_name);
  closedir(dir);
}

// The dispositions a run changes: the driver's set-up catches the fatal
// signals and sets SIGCHLD to its default.
static const int driver_signals[] = {SIGINT, SIGHUP, SIGTERM, SIGPIPE, SIGCHLD};
enum { DRIVER_SIGNAL_COUNT = sizeof driver_signals / sizeof *driver_signals };

static sigset_t fatal_signal_set()
{
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGINT, SIGHUP, SIGTERM, SIGPIPE})
    sigaddset(&set, sig);
  return set;
}

static const sigset_t fatal_signals = fatal_signal_set();

// The value of libFuzzer's option OPTION ("-fork=") in ARGS: the last one
// given counts, as it does for libFuzzer; 0 when none is.
static int fuzzer_flag(const std::vector<std::string> &args, const char *option)
{
  int value = 0;
  size_t length = strlen(option);
  for (const std::string &a : args)
    if (a.compare(0, length, option) == 0)
      value = atoi(a.c_str() + length);
  return value;
}

// Whether the command line asks for libFuzzer's fork, merge or jobs mode,
// whose process runs no input: it starts the jobs and waits for them. Its
// jobs are started without those options. "-workers=" alone starts none: it
// only says how many jobs run at once.
static bool starts_jobs(const std::vector<std::string> &args)
{
  for (const char *mode : {"-fork=", "-merge=", "-jobs="})
    if (fuzzer_flag(args, mode) != 0)
      return true;
  return false;
}

static void set_fatal_signals(const std::vector<std::string> &args)
{
  sigprocmask(starts_jobs(args) ? SIG_UNBLOCK : SIG_BLOCK, &fatal_signals, nullptr);
}

static std::vector<std::string> own_arguments()
{
  std::vector<std::string> args;
  int fd = open("/proc/self/cmdline", O_RDONLY);
  if (fd < 0)
    return args;
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<size_t>(n));
  close(fd);
  for (size_t start = 0, end; start < text.size(); start = end + 1) {
    end = text.find('\0', start);
    if (end == std::string::npos)
      end = text.size();
    args.push_back(text.substr(start, end - start));
  }
  return args;
}

// A fatal signal sent during a run must wait for the fuzzer's own handler
// (libFuzzer's report of an interrupted run): the driver's would end the
// process by the signal. So the signals are held from before main, and the
// threads that libFuzzer starts keep them held for good; this one takes them
// between runs only. Taken, not given back as found: the jobs of the fork,
// merge and jobs modes may start with them held. Their parent runs no driver and
// lets them through, so that kill and timeout stop it.
static const bool fatal_signals_set = (set_fatal_signals(own_arguments()), true);

int harness_run_driver(const std::vector<std::string> &args)
{
  int caller_directory = open(".", O_RDONLY | O_DIRECTORY);
  std::string program = scratch_directory() + "/bin/vuz";
  if (caller_directory < 0 || chdir((scratch_directory() + "/work").c_str()) != 0)
    abort();
  std::vector<char *> argv{const_cast<char *>(program.c_str())};
  for (const std::string &a : args)
    if (!writes_files(a))
      argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(const_cast<char *>("-###"));
  argv.push_back(nullptr);

  struct sigaction found[DRIVER_SIGNAL_COUNT];
  sigprocmask(SIG_BLOCK, &fatal_signals, nullptr);
  for (int i = 0; i < DRIVER_SIGNAL_COUNT; i++)
    sigaction(driver_signals[i], nullptr, &found[i]);
  int status = run_driver_in_process(static_cast<int>(argv.size() - 1), argv.data(), true);
  for (int i = 0; i < DRIVER_SIGNAL_COUNT; i++)
    sigaction(driver_signals[i], &found[i], nullptr);
  sigprocmask(SIG_UNBLOCK, &fatal_signals, nullptr);
  empty_scratch_directory();
  if (fchdir(caller_directory) != 0)
    abort();
  close(caller_directory);
  return status;
}
