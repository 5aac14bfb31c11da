// The program entry and the fixed order of one driver run, the process-wide
// set-up, the exit status, and the clean-up at exit and on fatal signals.
#include "diagnostics/diagnostic.h"
#include "driver/driver-options.h"
#include "driver/env-manager.h"
#include "driver/search-paths.h"
#include "driver/specs.h"
#include "options/option-decode.h"
#include "support/alloc.h"
#include "support/argv.h"
#include "support/file-names.h"
#include "support/pex.h"
#include "support/concat.h"
#include "support/system-utils.h"
#include "support/terminal-text.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <unistd.h>

driver_run_values run_values;

// Written without the diagnostics: a signal may come in the middle of a
// report, and at exit they are torn down (a fatal error, the end of main) or
// still busy with the report that ends the run (an internal error).
static void report_file_left(const char *name, const char *reason)
{
  const char *parts[] = {run_values.program_name ? run_values.program_name : "vuz",
                         ": error: ", name, ": ", reason};
  for (const char *part : parts)
    if (!write_terminal_text(STDERR_FILENO, part))
      return;
  if (write(STDERR_FILENO, "\n", 1) < 0)
    return;
}

static void remove_list(temp_file_node *list, bool in_signal_handler)
{
  for (temp_file_node *node = list; node; node = node->next) {
    if (remove_listed_file(node->name) || !driver_verbose())
      continue;
    // No strerror in a signal handler: only async-signal-safe work there.
    report_file_left(node->name, in_signal_handler ? "cannot remove temporary file"
                                                   : error_text(errno));
  }
}

static void remove_both_lists_quietly()
{
  for (temp_file_node *list : {temp_files.failure_delete_list, temp_files.always_delete_list})
    for (temp_file_node *node = list; node; node = node->next)
      remove_listed_file(node->name);
}

// A child still running would go on writing the temporary files, or make
// them anew, so they go once the children have ended. They go before the
// wait too: a child that outlives SIGNAL_NUMBER holds the driver there, and
// a second signal would end it with the files left behind.
static void end_children_and_remove_files(int signal_number, bool in_signal_handler)
{
  pex_signal_children(signal_number);
  remove_both_lists_quietly();
  pex_wait_children();
  remove_list(temp_files.failure_delete_list, in_signal_handler);
  remove_list(temp_files.always_delete_list, in_signal_handler);
}

// The final actions forget the delete-on-failure list; names still on it at
// exit are the outputs of an input or a link that a fatal error cut short.
// A fatal error can end the driver while programs of a pipeline still run;
// they must not outlive it.
void remove_temp_files_at_exit()
{
  end_children_and_remove_files(SIGTERM, false);
  release_temp_list(&temp_files.failure_delete_list);
  release_temp_list(&temp_files.always_delete_list);
}

void on_fatal_signal(int signal_number)
{
  signal(signal_number, SIG_DFL);
  // The signal is held while its handler runs; let a second one through, so
  // that it ends the driver at once should a child outlive the first.
  sigset_t this_one;
  sigemptyset(&this_one);
  sigaddset(&this_one, signal_number);
  sigprocmask(SIG_UNBLOCK, &this_one, nullptr);
  end_children_and_remove_files(signal_number, true);
  temp_files.always_delete_list = nullptr;
  kill(getpid(), signal_number);
}

// One call a signal unless the parent ignored it: the handler goes in place
// at once, and only an ignored disposition is put back, so that it stays.
// The signals wait meanwhile: one that came in the gap would otherwise end
// the driver although the parent ignored it.
static void install_fatal_signal_handlers()
{
  sigset_t fatal, before;
  sigemptyset(&fatal);
  struct sigaction catch_it = {}, found;
  catch_it.sa_handler = on_fatal_signal;
  catch_it.sa_flags = SA_RESTART;
  sigemptyset(&catch_it.sa_mask);
  for (int sig : {SIGINT, SIGHUP, SIGTERM, SIGPIPE})
    sigaddset(&fatal, sig);
  sigprocmask(SIG_BLOCK, &fatal, &before);
  for (int sig : {SIGINT, SIGHUP, SIGTERM, SIGPIPE}) {
    sigaction(sig, &catch_it, &found);
    if (found.sa_handler == SIG_IGN)
      sigaction(sig, &found, nullptr);
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

void driver_global_setup()
{
  stream_helper_noop();
  // No per-option entries: the driver reports under option index 0 only.
  diagnostic_state_init(&global_diagnostic_state, 0);
  context_color_setup(&global_diagnostic_state, -1);
  context_url_setup(&global_diagnostic_state, -1);
  // Once per process, however many runs it holds.
  static bool exit_handler_registered;
  if (!exit_handler_registered && atexit(remove_temp_files_at_exit) != 0)
    fatal_error(0, "atexit failed");
  exit_handler_registered = true;
  install_fatal_signal_handlers();
  signal(SIGCHLD, SIG_DFL);
  raise_stack_limit(0x4000000);
  vector_reserve_exact(spec_expansion.argbuf, 10);
  vector_reserve_exact(spec_words.response_argbuf, 10);
  obstack_init_pool_on_use(&spec_expansion.spec_obstack);
  obstack_init_pool_on_use(&spec_expansion.collect_obstack);
}

// The stream drops what it could not write, so the flush at the end may find
// nothing left to write and no error number: the first failure's is kept.
void flush_standard_output()
{
  if (fflush(stdout) != 0 && !run_values.standard_output_error)
    run_values.standard_output_error = errno;
}

// The stream stays open for a process that holds further runs; its error
// goes with the run that reports it, so that the next run is judged on its
// own.
static bool report_standard_output_error()
{
  int error = standard_output_error();
  if (error == 0)
    return false;
  if (run_values.standard_output_error)
    error = run_values.standard_output_error;
  if (error > 0) {
    errno = error;
    error_here("error writing to standard output: %m");
  } else {
    error_here("error writing to standard output");
  }
  clearerr(stdout);
  return true;
}

// Standard error is checked last, as the other outputs' reports go there.
// Its own failure has nowhere to be told: the status alone says it.
int finish_outputs(int status)
{
  bool lost = finish_time_report();
  lost = report_standard_output_error() || lost;
  if (standard_error_failed()) {
    clearerr(stderr);
    lost = true;
  }
  return lost && status == EXIT_CODE_SUCCESS ? EXIT_CODE_ERRORS : status;
}

int run_exit_status()
{
  if (run_values.sigpipe_count)
    return EXIT_CODE_SIGPIPE;
  if (errors_reported())
    return driver_pass_exit_codes() ? static_cast<int>(run_values.max_child_status)
                                    : EXIT_CODE_ERRORS;
  return EXIT_CODE_SUCCESS;
}

// A blank or tab in a path gets a backslash, so that the path stays one word.
// The text is kept for the run on the collect obstack.
char *escape_blanks(const char *path)
{
  for (const char *run = path;;) {
    size_t n = strcspn(run, " \t");
    obstack_append(&spec_expansion.collect_obstack, run, n);
    if (!run[n])
      break;
    obstack_append_byte(&spec_expansion.collect_obstack, '\\');
    obstack_append_byte(&spec_expansion.collect_obstack, run[n]);
    run += n + 1;
  }
  obstack_append_byte(&spec_expansion.collect_obstack, '\0');
  return static_cast<char *>(obstack_close_object(&spec_expansion.collect_obstack));
}

static void export_assembler_options()
{
  if (vec_empty(driver_settings.as_option_list))
    return;
  obstack_append_text(&spec_expansion.collect_obstack, "VRESK_AS_OPTIONS=");
  bool first = true;
  for (const char *option : *driver_settings.as_option_list) {
    if (!first)
      obstack_append_byte(&spec_expansion.collect_obstack, ' ');
    first = false;
    // Quoted like the other option lists, so an option with a quote survives.
    append_quoted_for_export(&spec_expansion.collect_obstack, option);
  }
  env_xput_object(&spec_expansion.collect_obstack);
}

static void report_unrecognised_options(driver_state *state)
{
  for (int i = 0; i < saved_switches.switch_count; i++) {
    if (saved_switches.switches[i].accepted)
      continue;
    const char *text = saved_switches.switches[i].text;
    const char *suggestion = suggest_option(&state->suggester, text);
    if (suggestion)
      error_here("unrecognized command-line option %<-%s%>; did you mean %<-%s%>?", text,
                 suggestion);
    else
      error_here("unrecognized command-line option %<-%s%>", text);
  }
}

int driver_run(driver_state *state, int argc, char **argv)
{
  // A run is judged by its own writes alone: one before it in the same
  // process may have ended, by a fatal error, with a stream's error flag set.
  clearerr(stdout);
  clearerr(stderr);
  const char *slash = strrchr(argv[0], '/');
  run_values.program_name = slash ? slash + 1 : argv[0];
  alloc_set_program_name(run_values.program_name);

  char **original = argv;
  expand_response_files(&argc, &argv);
  run_values.response_files_used = argv != original;
  if (run_values.response_files_used)
    run_values.expanded_arguments = argv;

  init_option_obstack();
  init_options_struct(&global_options, &global_options_set);
  decode_argv_to_option_array(static_cast<unsigned>(argc), const_cast<const char **>(argv), FLAG_DRIVER, &state->option_records,
                              &state->option_record_count);

  driver_global_setup();
  init_multilib_texts();
  load_all_specs(state->option_record_count, state->option_records);

  export_assembler_options();
  env.xput(concat_strings("VRESK_VUZ=", argv[0], nullptr));
  if (!command.compile_only) {
    if (char *quorf = find_program("quorf")) {
      char *escaped = escape_blanks(quorf);
      set_static_spec(&spec_tables.quorf_spec, escaped);
      env.xput(concat_strings("VRESK_QUORF=", escaped, nullptr));
      free(quorf);
    }
  }
  if (driver_settings.offload_target_list && *driver_settings.offload_target_list)
    env.xput(concat_strings("OFFLOAD_TARGET_NAMES=", driver_settings.offload_target_list, nullptr));
  free(driver_settings.offload_target_list);
  driver_settings.offload_target_list = nullptr;

  report_unrecognised_options(state);

  if (driver_settings.completion_prefix) {
    print_option_completions(&state->suggester, driver_settings.completion_prefix);
    return finish_outputs(EXIT_CODE_SUCCESS);
  }
  if (answer_print_queries() == STEP_STOP)
    return finish_outputs(EXIT_CODE_SUCCESS);
  if (choose_input_compilers(state) == STEP_CONTINUE) {
    do_spec_on_infiles(state);
    maybe_run_linker(state, argv[0]);
    finish_run();
  }
  return finish_outputs(run_exit_status());
}

void driver_reset()
{
  env.restore();
  if (global_diagnostic_state.printer)
    diagnostic_state_finish(&global_diagnostic_state);
  // As the exit handler would: the children of a run cut short end before
  // the temporaries go, or one could write its file anew; the nodes go with
  // the lists.
  release_command_holding();
  reset_temp_names();
  reset_compare_debug();
  reset_switch_table();
  reset_spec_tables();
  reset_multilib_choice();
  reset_search_paths();
  reset_driver_options();
  reset_command_state();
  reset_spec_interpreter();
  release_option_obstack();
  argv_free(run_values.expanded_arguments);
  run_values = driver_run_values();
}
