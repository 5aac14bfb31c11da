// Second compilations under -fcompare-debug with the comparison of their
// final-instruction dumps, and crash reproduction under -freport-bug.
#include "driver/specs.h"

#include "diagnostics/diagnostic.h"
#include "driver/driver-options.h"
#include "support/alloc.h"
#include "support/concat.h"
#include "support/pex.h"
#include "support/temp-files.h"
#include "support/terminal-text.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs the second compilation that -fcompare-debug asks for and compares its final-instructions
// dump with the first one. Also reruns a crashed compiler command to build a bug report.
// compare_debug holds two switch tables and two dump names, one of each per run, plus a seed text
// shared by both runs. use_compare_debug_table copies one table into saved_switches. The two spec
// functions fill in the dump names and the seed while each run's spec expands, and
// compare_debug_files then compares the named dumps. report_crash is separate and uses none of
// this state.
compare_debug_state compare_debug;

void use_compare_debug_table(int which)
{
  // which is 1 or 2. The struct is copied, so saved_switches and the chosen table share one
  // switches array.
  saved_switches = compare_debug.switch_tables[which - 1];
}

void reset_compare_debug()
{
  // The switch table in use is one of the two; its own reset frees it.
  for (int i = 0; i < 2; i++) {
    if (compare_debug.switch_tables[i].switches != saved_switches.switches)
      free(compare_debug.switch_tables[i].switches);
    free(compare_debug.dump_names[i]);
  }
  // Value-initialising clears the tables, both dump names and the seed text, so a later run starts
  // from nothing.
  compare_debug = compare_debug_state();
}

void prepare_compare_debug_tables()
{
  if (!command.compare_debug_mode)
    return;
  // On the first run the current table is kept as table 0, and saved_switches gets its own copy of
  // the array. The self-spec below then adds to that copy, which becomes table 1, and table 0 is
  // left untouched.
  if (!driver_settings.second_run_requested) {
    compare_debug.switch_tables[0] = saved_switches;
    switch_entry *copy =
        checked_new_array<switch_entry>(static_cast<uint64_t>(saved_switches.switch_capacity));
    memcpy(copy, saved_switches.switches,
           static_cast<size_t>(saved_switches.switch_capacity) * sizeof(switch_entry));
    saved_switches.switches = copy;
  }
  // Save-temps is forced off only around the self-spec expansion and is restored right after it.
  save_temps_kind saved_save_temps = command.save_temps_mode;
  command.save_temps_mode = SAVE_TEMPS_OFF;
  // The self-opt spec function yields words only while the mode is negative, so a positive mode is
  // first turned by compare_debug_other_run before the expansion.
  if (command.compare_debug_mode > 0)
    command.compare_debug_mode = compare_debug_other_run(command.compare_debug_mode);
  run_self_spec("%:compare-debug-self-opt()");
  command.save_temps_mode = saved_save_temps;
  if (!driver_settings.second_run_requested) {
    compare_debug.switch_tables[1] = saved_switches;
    // The mode is turned again and the first table is selected, so the compile that follows uses
    // the first run's switches, while the second table waits for the recompilation.
    command.compare_debug_mode = compare_debug_other_run(command.compare_debug_mode);
    use_compare_debug_table(1);
  }
}

const char *compare_debug_self_opt_spec_function(int argc, const char **)
{
  if (argc != 0)
    fatal_error(0, "too many arguments to %%:compare-debug-self-opt");
  // Only the second run, marked by a negative mode, gets these words. They keep the output and
  // dependency options, add -w -S and output to %j, add -fcompare-debug-second unless already
  // given, and append the user's -fcompare-debug= argument.
  if (command.compare_debug_mode >= 0)
    return nullptr;
  return collect_concat("%<o %<MD %<MMD %<MF* %<MG %<MP %<MQ* %<MT* %<fdump-final-insns=* -w -S "
                        "-o %j %{!fcompare-debug-second:-fcompare-debug-second} ",
                        command.compare_debug_option ? command.compare_debug_option : "", nullptr);
}

// The words of a spec expanded with fresh word state; the caller's words are kept.
static vec<const char *> *expand_words(const char *spec)
{
  // The caller's word buffer is set aside so the nested expansion starts empty, and it is put back
  // afterwards; the caller must release the returned words.
  vec<const char *> *saved = spec_expansion.argbuf;
  spec_expansion.argbuf = nullptr;
  begin_spec_expansion();
  do_spec_1(spec, false, nullptr);
  finish_word();
  vec<const char *> *words = spec_expansion.argbuf;
  spec_expansion.argbuf = saved;
  return words;
}

static char *escape_for_spec(const char *name)
{
  // The escaped name is built on the collect obstack and closed as one NUL-terminated object, so
  // the pointer lives as long as that obstack.
  append_spec_escaped(&spec_expansion.collect_obstack, name);
  obstack_append_byte(&spec_expansion.collect_obstack, '\0');
  return static_cast<char *>(obstack_close_object(&spec_expansion.collect_obstack));
}

const char *compare_debug_dump_opt_spec_function(int argc, const char **)
{
  if (argc != 0)
    fatal_error(0, "too many arguments to %%:compare-debug-dump-opt");
  vec<const char *> *words = expand_words("%{fdump-final-insns=*:%*}");
  const char *name_spec = nullptr;
  const char *name = nullptr;
  bool option = true;
  // An explicit -fdump-final-insns=FILE names the dump itself and is not added again. With "." the
  // name comes from %B. With no such option a name is made only under compare-debug: from %g, or
  // from %B under save-temps.
  if (vec_length(words) > 0 && strcmp(words->last(), ".") != 0) {
    if (!command.compare_debug_mode) {
      vec_release(words);
      return nullptr;
    }
    name = words->last();
    option = false;
  } else if (vec_length(words) > 0) {
    name_spec = "%B.gkd";
  } else {
    if (!command.compare_debug_mode) {
      vec_release(words);
      return nullptr;
    }
    name_spec = "%{!save-temps*:%g.gkd}%{save-temps*:%B.gkd}";
  }
  vec_release(words);
  if (name_spec) {
    vec<const char *> *named = expand_words(name_spec);
    vuz_assert(vec_length(named) > 0);
    name = named->last();
    vec_release(named);
  }
  char *dump_option =
      option ? collect_concat("-fdump-final-insns=", escape_for_spec(name), nullptr) : nullptr;
  // Slot 0 holds the first run's dump name and slot 1 the second's, chosen by the sign of the
  // mode; any earlier name in the slot is freed first.
  int slot = command.compare_debug_mode >= 0 ? 0 : 1;
  free(compare_debug.dump_names[slot]);
  compare_debug.dump_names[slot] = checked_strdup(name);
  // Only the first run picks a seed: 8 bytes from /dev/urandom. When the read fails or yields
  // zero, the seed is the time in milliseconds XORed with the process id.
  if (command.compare_debug_mode >= 0) {
    uint64_t seed = 0;
    int fd = open("/dev/urandom", O_RDONLY);
    if (fd >= 0) {
      if (read(fd, &seed, sizeof seed) != static_cast<ssize_t>(sizeof seed))
        seed = 0;
      close(fd);
    }
    if (!seed) {
      struct timeval tv;
      gettimeofday(&tv, nullptr);
      seed = static_cast<uint64_t>(tv.tv_sec) * 1000 + static_cast<uint64_t>(tv.tv_usec) / 1000;
      seed ^= static_cast<uint64_t>(getpid());
    }
    // The seed text stays in the state, so the second run's expansion adds the same -frandom-seed
    // as the first unless the user gave one.
    snprintf(compare_debug.seed_text, sizeof compare_debug.seed_text, "%#lx",
             static_cast<unsigned long>(seed));
  }
  char *result = dump_option;
  if (compare_debug.seed_text[0])
    result = collect_concat("%{!frandom-seed=*:-frandom-seed=", compare_debug.seed_text, "} ",
                            dump_option ? dump_option : "", nullptr);
  // Once the second run's words are built the text is cleared, and the next first run writes a new
  // seed.
  if (command.compare_debug_mode < 0)
    compare_debug.seed_text[0] = '\0';
  return result;
}

// Compares two streams byte by byte.
static bool streams_differ(FILE *a, FILE *b)
{
  // The loop stops at the first differing byte or when both streams hit EOF together. If one
  // stream ends first, EOF differs from a byte and the result is true.
  int ca, cb;
  do {
    ca = getc(a);
    cb = getc(b);
  } while (ca == cb && ca != EOF);
  return ca != cb;
}

bool compare_debug_files(const char *input_name)
{
  const char *first = compare_debug.dump_names[0];
  const char *second = compare_debug.dump_names[1];
  struct stat st1, st2;
  // Every failure is reported and returns true, just like a mismatch, so the caller treats an
  // unreadable dump as a failed comparison. Sizes are compared before either file is read.
  if (stat(first, &st1) != 0 || !S_ISREG(st1.st_mode)) {
    error_here("%s: could not determine length of compare-debug file %s", input_name, first);
    return true;
  }
  if (stat(second, &st2) != 0 || !S_ISREG(st2.st_mode)) {
    error_here("%s: could not determine length of compare-debug file %s", input_name, second);
    return true;
  }
  if (st1.st_size != st2.st_size) {
    error_here("%s: %<-fcompare-debug%> failure (length)", input_name);
    return true;
  }
  int fd1 = open(first, O_RDONLY);
  if (fd1 < 0) {
    error_here("%s: could not open compare-debug file %s", input_name, first);
    return true;
  }
  int fd2 = open(second, O_RDONLY);
  if (fd2 < 0) {
    close(fd1);
    error_here("%s: could not open compare-debug file %s", input_name, second);
    return true;
  }
  bool differ = false;
  size_t size = static_cast<size_t>(st1.st_size);
  // Empty files are equal and are never mapped. If either mapping fails, the bytes are compared
  // through stdio on duplicated descriptors, so fclose leaves fd1 and fd2 open; a failed fdopen
  // counts as a difference.
  void *m1 = size ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd1, 0) : nullptr;
  void *m2 = size ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd2, 0) : nullptr;
  if (size == 0) {
    differ = false;
  } else if (m1 != MAP_FAILED && m2 != MAP_FAILED) {
    differ = memcmp(m1, m2, size) != 0;
  } else {
    FILE *f1 = fdopen(dup(fd1), "r");
    FILE *f2 = fdopen(dup(fd2), "r");
    differ = !f1 || !f2 || streams_differ(f1, f2);
    if (f1)
      fclose(f1);
    if (f2)
      fclose(f2);
  }
  // m1 and m2 are null only when size is 0, so unmapping is skipped both for empty files and for
  // failed mappings.
  if (m1 && m1 != MAP_FAILED)
    munmap(m1, size);
  if (m2 && m2 != MAP_FAILED)
    munmap(m2, size);
  close(fd1);
  close(fd2);
  if (differ)
    error_here("%s: %<-fcompare-debug%> failure", input_name);
  return differ;
}

// Runs one reproduction of the crashed command; returns the wait status.
static int run_reproduction(const char *const *words, const char *out, const char *err, bool append)
{
  // The command is run as a single final stage with a PATH search. Its standard output goes to out
  // and its errors to err, appended rather than truncated when append is set. A failure to start
  // it or to read its status is fatal.
  pex_pipeline *pex = pex_init(PEX_PIPED, run_values.program_name, nullptr);
  if (!pex)
    fatal_error(0, "%<pex_init%> failed: %m");
  int error_number = 0;
  int flags = PEX_FINAL_STAGE | PEX_PATH_SEARCH | (append ? PEX_APPEND_OUT | PEX_APPEND_ERR : 0);
  const char *message = pex_run_stage(pex, flags, words[0], const_cast<char *const *>(words), out,
                                      err, &error_number);
  if (message) {
    if (error_number == 0)
      fatal_error(0, "cannot execute %qs: %s", words[0], message);
    errno = error_number;
    fatal_error(0, "cannot execute %qs: %s: %m", words[0], message);
  }
  int status = 0;
  if (!pex_copy_statuses(pex, 1, &status))
    fatal_error(0, "failed to get exit status: %m");
  pex_destroy(pex);
  return status;
}

static bool files_equal(const char *a, const char *b)
{
  struct stat sa, sb;
  if (stat(a, &sa) != 0 || stat(b, &sb) != 0 || sa.st_size != sb.st_size)
    return false;
  FILE *fa = fopen(a, "r");
  FILE *fb = fopen(b, "r");
  bool equal = fa && fb;
  char ba[4096], bb[4096];
  while (equal) {
    size_t na = fread(ba, 1, sizeof ba, fa);
    size_t nb = fread(bb, 1, sizeof bb, fb);
    if (na != nb || memcmp(ba, bb, na) != 0)
      equal = false;
    if (na < sizeof ba)
      break;
  }
  if (fa)
    fclose(fa);
  if (fb)
    fclose(fb);
  return equal;
}

// The compiler's messages with "// " at the start of each line. Byte by
// byte: they may hold any byte, NUL too, and none may be lost.
static void copy_commented(FILE *in, FILE *out)
{
  bool at_start = true;
  for (int c; (c = getc(in)) != EOF;) {
    if (at_start)
      fputs("// ", out);
    putc(c, out);
    at_start = c == '\n';
  }
}

void report_crash(const char *const *words)
{
  if (!current_input.current_input_name || strcmp(current_input.current_input_name, "-") == 0)
    return;
  // Reproduction is tried only for a named input, not standard input. It is skipped for -E and
  // -ftime-report commands, and it needs exactly one word starting with -o plus -quiet.
  int o_words = 0;
  bool quiet = false;
  for (const char *const *w = words; *w; w++) {
    if (strcmp(*w, "-E") == 0 || strcmp(*w, "-ftime-report") == 0)
      return;
    if (strncmp(*w, "-o", 2) == 0)
      o_words++;
    if (strcmp(*w, "-quiet") == 0)
      quiet = true;
  }
  if (o_words != 1 || !quiet)
    return;

  vec<const char *> *reproduction = nullptr;
  // Every output option is rewritten to write to "-", whether given as a separate "-o FILE" or
  // joined to its argument. -frandom-seed=0 and -fdump-noaddr are appended, and the null ends the
  // argument vector.
  for (const char *const *w = words; *w; w++) {
    if (strcmp(*w, "-o") == 0 && w[1]) {
      vector_safe_push(reproduction, *w);
      vector_safe_push(reproduction, static_cast<const char *>("-"));
      w++;
      continue;
    }
    if (strncmp(*w, "-o", 2) == 0) {
      vector_safe_push(reproduction, static_cast<const char *>("-o-"));
      continue;
    }
    vector_safe_push(reproduction, *w);
  }
  vector_safe_push(reproduction, static_cast<const char *>("-frandom-seed=0"));
  vector_safe_push(reproduction, static_cast<const char *>("-fdump-noaddr"));
  vector_safe_push(reproduction, static_cast<const char *>(nullptr));

  // Three runs are made. The first two are compared against each other; the third appends its
  // messages after a configuration report written into its error file beforehand.
  char *outs[3], *errs[3];
  int crashes = 0;
  for (int i = 0; i < 3; i++) {
    // Listed at once, so that a later temporary that cannot be made
    // does not leave these behind when it ends the run.
    outs[i] = temp_file_make(".out");
    register_temp_file(outs[i], true, false);
    errs[i] = temp_file_make(".err");
    register_temp_file(errs[i], true, false);
    if (i == 2) {
      FILE *f = fopen(errs[i], "a");
      if (f) {
        report_configuration(f);
        fputc('\n', f);
        fclose(f);
      }
    }
    int status = run_reproduction(reproduction->address(), outs[i], errs[i], i == 2);
    // A run counts as a crash only when it exits with the internal-error code; a signal or any
    // other exit status does not.
    if (WIFEXITED(status) && WEXITSTATUS(status) == EXIT_CODE_INTERNAL)
      crashes++;
  }
  // Reproducible means all three runs crashed and runs one and two agree exactly on both output
  // and messages.
  bool reproducible = crashes == 3 && files_equal(outs[0], outs[1]) && files_equal(errs[0], errs[1]);
  bool keep_third = false;
  if (!reproducible) {
    fputs("The bug is not reproducible, so it is likely a hardware or OS problem.\n", stderr);
  } else {
    // The third output file is overwritten with that run's messages as // lines, followed by the
    // command line as a comment. The null is then popped and -E appended, and the rerun appends
    // preprocessed source to the same file.
    FILE *in = fopen(errs[2], "r");
    FILE *out = fopen(outs[2], "w");
    if (in && out) {
      copy_commented(in, out);
      fputs("\n//", out);
      for (const char **w = reproduction->address(); *w; w++) {
        fputc(' ', out);
        fputs(*w, out);
      }
      fputs("\n\n", out);
    }
    if (in)
      fclose(in);
    if (out)
      fclose(out);
    vec_pop(reproduction);
    vector_safe_push(reproduction, static_cast<const char *>("-E"));
    vector_safe_push(reproduction, static_cast<const char *>(nullptr));
    int status = run_reproduction(reproduction->address(), outs[2], errs[2], true);
    // The file is kept only if preprocessing succeeds; keep_temp_file keeps it, and the loop below
    // skips its unlink.
    if (WIFEXITED(status) && WEXITSTATUS(status) == EXIT_CODE_SUCCESS) {
      fprintf(stderr,
              "Preprocessed source stored into %s file, please attach this to your bugreport.\n",
              spelled_terminal_text(outs[2]).text);
      keep_third = true;
    }
  }
  if (keep_third)
    keep_temp_file(outs[2]);
  // All other output files and every error file are unlinked here, and every name is freed.
  for (int i = 0; i < 3; i++) {
    if (!(i == 2 && keep_third))
      unlink(outs[i]);
    unlink(errs[i]);
    free(outs[i]);
    free(errs[i]);
  }
  vec_release(reproduction);
}
