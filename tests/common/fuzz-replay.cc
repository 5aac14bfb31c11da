// Replays inputs through a fuzz target's own code: those it once failed on
// (FUZZ_REGRESSIONS), so that the faults they found stay mended, and its seed
// corpus (FUZZ_SEEDS), so that every seed runs under the sanitizers between
// fuzzing runs. Checks that the target leaves nothing in the temporary
// directory.
#include "support/temp-files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

std::vector<uint8_t> read_bytes(const std::string &path)
{
  std::vector<uint8_t> bytes;
  FILE *f = fopen(path.c_str(), "rb");
  for (int c; f && (c = fgetc(f)) != EOF;)
    bytes.push_back(uint8_t(c));
  if (f)
    fclose(f);
  return bytes;
}

// Entries of the temporary directory named for this process ("-" and its id,
// at the end or before a '.'): what the target wrote and left behind.
std::vector<std::string> left_in_temp_dir()
{
  std::vector<std::string> left;
  std::string mark = "-" + std::to_string(getpid());
  if (DIR *dir = opendir(temp_dir_choose())) {
    while (dirent *entry = readdir(dir)) {
      const char *at = strstr(entry->d_name, mark.c_str());
      if (at && (at[mark.size()] == '\0' || at[mark.size()] == '.'))
        left.push_back(entry->d_name);
    }
    closedir(dir);
  }
  return left;
}

// Runs every input of DIRECTORY, of which there is at least one.
void replay_each_input(const std::string &directory)
{
  DIR *dir = opendir(directory.c_str());
  ASSERT_NE(dir, nullptr) << directory;
  int inputs = 0;
  while (dirent *entry = readdir(dir)) {
    if (entry->d_name[0] == '.')
      continue;
    std::string path = directory + "/" + entry->d_name;
    // Named before it runs: a crash ends the program before any trace.
    fprintf(stderr, "Running: %s\n", path.c_str());
    SCOPED_TRACE(path);
    std::vector<uint8_t> bytes = read_bytes(path);
    EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
    inputs++;
  }
  closedir(dir);
  EXPECT_GT(inputs, 0);
  EXPECT_EQ(left_in_temp_dir(), std::vector<std::string>{});
}

#ifdef FUZZ_REGRESSIONS
TEST(FuzzRegressions, EveryInputRunsCleanly)
{
  replay_each_input(FUZZ_REGRESSIONS);
}
#endif

#ifdef FUZZ_SEEDS
TEST(FuzzSeeds, EveryInputRunsCleanly)
{
  replay_each_input(FUZZ_SEEDS);
}
#endif

} // namespace
