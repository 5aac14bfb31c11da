// The driver's own options: the handler for the driver class, the callbacks
// for unrecognised and wrong-language options, the preprocessor, assembler and
// linker option lists, and the offload targets.
#include "driver/driver-options.h"

#include "diagnostics/diagnostic.h"
#include "driver/env-manager.h"
#include "driver/search-paths.h"
#include "driver/specs.h"
#include "support/alloc.h"
#include "support/concat.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <fcntl.h>
#include <unistd.h>

// Handles the options that belong to the driver itself and keeps the state later stages read. That
// state covers the per-tool option lists, offload targets, compare-debug mode, the time-report
// stream, and help and version flags. driver_handle_option is the main entry: it updates
// driver_settings or command, adds inputs, and for most options records the canonical words as a
// switch. The two callbacks decide how options the driver does not handle are kept.
// reset_driver_options frees the lists and stream and restores defaults, and finish_time_report
// closes the report and reports any write error.
driver_option_state driver_settings;

static void append_to(vec<char *> *&list, const char *text, size_t length)
{
  // The piece is copied, so callers may pass pointers into longer strings; the lists own these
  // copies, and reset_driver_options frees them.
  vector_safe_push(list, checked_strndup(text, length));
}

void append_preprocessor_option(const char *text, size_t length)
{
  append_to(driver_settings.cpp_option_list, text, length);
}

void append_assembler_option(const char *text, size_t length)
{
  append_to(driver_settings.as_option_list, text, length);
}

void append_linker_option(const char *text, size_t length)
{
  append_to(driver_settings.ld_option_list, text, length);
}

// Splits at every ',' and hands each piece (possibly empty) on.
static void for_each_comma_piece(const char *text, void (*take)(const char *, size_t))
{
  // E.g. "a,,b" hands on "a", "" and "b". A text with no comma is one piece, and an empty text is
  // one empty piece.
  for (;;) {
    const char *comma = strchr(text, ',');
    size_t n = comma ? static_cast<size_t>(comma - text) : strlen(text);
    take(text, n);
    if (!comma)
      return;
    text = comma + 1;
  }
}

// Texts made here for the switch table and the input list live on the
// option obstack with the decoded words, and go with the run.
static void add_linker_input_piece(const char *text, size_t length)
{
  // Each -Wl piece becomes a linker input with language '*', taking its place in order among the
  // other inputs.
  add_input_file(obstack_copy_in_nul(&option_obstack, text, length), "*");
}

// Saves the decoded option's canonical words as a switch.
static void save_switch(const decoded_option *d, bool accepted)
{
  // The first canonical word is the switch name and the rest are its arguments, hence
  // canonical_count minus one.
  record_switch(d->canonical[0], static_cast<int>(d->canonical_count) - 1,
                &d->canonical[1], accepted, true);
}

bool on_unrecognised_option(const decoded_option *d)
{
  const char *word = d->canonical[0];
  // A -Wno- word the parser did not flag as a bad negative form is kept as an unaccepted switch
  // with the final flag true, and false is returned.
  if (strncmp(word, "-Wno-", 5) == 0 && !(d->errors & ERR_NEGATIVE_FORM)) {
    record_switch(word, static_cast<int>(d->canonical_count) - 1,
                  &d->canonical[1], false, true);
    return false;
  }
  // A known option index returns true without recording anything; only an unknown option is
  // recorded, with the final flag false.
  if (d->option_index != OPTION_UNKNOWN)
    return true;
  record_switch(word, static_cast<int>(d->canonical_count) - 1,
                &d->canonical[1], false, false);
  return false;
}

void on_wrong_language_option(const decoded_option *d, unsigned)
{
  // Options the driver rejects outright are errors; the rest are saved as unaccepted switches.
  if (option_rows[d->option_index].bits.rejected_by_driver)
    error_here("unrecognized command-line option %qs", d->as_written);
  else
    save_switch(d, false);
}

// Offload targets: none are configured here, so every name but "default" and
// "disable" is rejected with the list of those two.
static bool check_offload_target(const char *name, size_t length)
{
  // Always reports an error and returns false. candidate_list_and_suggestion fills list, which is
  // freed here, and may offer the closer of the two keywords.
  char *target = checked_strndup(name, length);
  error_here("VUZ is not configured to support %qs as %<-foffload=%> argument", target);
  // No offload target is configured: the candidates are the two keywords.
  vec<const char *> *candidates = nullptr;
  vector_safe_push(candidates, static_cast<const char *>("default"));
  vector_safe_push(candidates, static_cast<const char *>("disable"));
  char *list;
  const char *closest = candidate_list_and_suggestion(target, &list, candidates);
  if (closest)
    inform_loc(0, "valid %<-foffload=%> arguments are: %s; did you mean %qs?", list, closest);
  else
    inform_loc(0, "valid %<-foffload=%> arguments are: %s", list);
  free(list);
  vec_release(candidates);
  free(target);
  return false;
}

static void handle_foffload_options(const char *arg)
{
  // An argument starting with '-' is not checked here.
  if (arg[0] == '-')
    return;
  const char *eq = strchr(arg, '=');
  if (!eq) {
    error_here("%<=%>options missing after %<-foffload-options=%>target");
    return;
  }
  // Each comma-separated target before the '=' is checked, and every check reports an error; the
  // text after '=' is not examined.
  for (const char *p = arg; p < eq;) {
    const char *comma = static_cast<const char *>(memchr(p, ',', static_cast<size_t>(eq - p)));
    const char *end = comma ? comma : eq;
    check_offload_target(p, static_cast<size_t>(end - p));
    p = end + 1;
  }
}

static void handle_foffload(const char *arg)
{
  if (arg[0] == '-')
    return;
  const char *eq = strchr(arg, '=');
  const char *end_all = eq ? eq : arg + strlen(arg);
  // Targets run up to '=' or the end. "default" clears the list, while "disable" or any other name
  // sets it to empty and stops. E.g. "default,x" first clears the list, then x is rejected and the
  // list becomes empty.
  for (const char *p = arg; p < end_all;) {
    const char *comma = static_cast<const char *>(memchr(p, ',', static_cast<size_t>(end_all - p)));
    const char *end = comma ? comma : end_all;
    size_t n = static_cast<size_t>(end - p);
    if (n == 7 && strncmp(p, "default", 7) == 0) {
      free(driver_settings.offload_target_list);
      driver_settings.offload_target_list = nullptr;
    } else if ((n == 7 && strncmp(p, "disable", 7) == 0) || !check_offload_target(p, n)) {
      free(driver_settings.offload_target_list);
      driver_settings.offload_target_list = checked_strdup("");
      return;
    }
    p = end + 1;
  }
}

static void handle_compare_debug(const char *argument, const char *switch_text)
{
  // A non-empty argument turns compare-debug on and keeps the argument for the second run; an
  // empty one disables it. SOURCE_DATE_EPOCH is set from the current time only when unset, and a
  // failed or negative time gives 0.
  command.compare_debug_mode = *argument ? COMPARE_DEBUG_ON : COMPARE_DEBUG_DISABLED;
  command.compare_debug_option = *argument ? argument : nullptr;
  record_switch(switch_text, 0, nullptr, false, true);
  errno = 0;
  time_t now = time(nullptr);
  unsigned long long value = (now < 0 || errno) ? 0 : static_cast<unsigned long long>(now);
  // 21 bytes hold the 20 digits of the largest unsigned 64-bit value plus the NUL.
  char text[21];
  snprintf(text, sizeof text, "%llu", value);
  env.set_if_unset("SOURCE_DATE_EPOCH", text);
}

// Adds "--help" and friends to the lists the subprocesses see.
static void pass_query_on(const char *option)
{
  size_t n = strlen(option);
  // The preprocessor list gets the query only in a preprocessor driver; the assembler and linker
  // lists always get it.
  if (driver_settings.is_preprocessor_driver)
    append_preprocessor_option(option, n);
  append_assembler_option(option, n);
  append_linker_option(option, n);
}

void reset_driver_options()
{
  // The strings in these lists are owned copies and are freed; user_spec_files holds option
  // arguments, so only its vector is released.
  for (vec<char *> *list : {driver_settings.cpp_option_list, driver_settings.as_option_list,
                            driver_settings.ld_option_list})
    if (list)
      for (char *text : *list)
        free(text);
  vec_release(driver_settings.cpp_option_list);
  vec_release(driver_settings.as_option_list);
  vec_release(driver_settings.ld_option_list);
  vec_release(driver_settings.user_spec_files);
  if (driver_settings.time_report_stream)
    fclose(driver_settings.time_report_stream);
  free(driver_settings.time_report_name);
  free(driver_settings.offload_target_list);
  driver_settings = driver_option_state();
}

// Opened close-on-exec: the report is the driver's own, and a child that
// inherited it could write into it or hold it open past the driver.
static FILE *open_time_report(const char *name)
{
  // O_APPEND adds to an existing report rather than truncating it.
  int fd = open(name, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0)
    return nullptr;
  FILE *stream = fdopen(fd, "a");
  // fdopen's errno is kept across close, so the caller's %m reports the fdopen failure.
  if (!stream) {
    int saved = errno;
    close(fd);
    errno = saved;
  }
  return stream;
}

// Told once, however many lines were lost. The close finds a write that the
// system deferred.
bool finish_time_report()
{
  FILE *stream = driver_settings.time_report_stream;
  if (!stream)
    return false;
  // The stream is detached first, so a second call returns false at once.
  driver_settings.time_report_stream = nullptr;
  int error = driver_settings.time_report_error;
  // A recorded error, the stream's error flag or a failing fclose all count as failure. The
  // recorded errno is used first, then fclose's; with neither, the message has no %m.
  bool failed = error != 0 || ferror(stream);
  if (fclose(stream) != 0 && !failed) {
    failed = true;
    error = errno;
  }
  if (failed && error > 0) {
    errno = error;
    error_here("error writing to %qs: %m", driver_settings.time_report_name);
  } else if (failed) {
    error_here("error writing to %qs", driver_settings.time_report_name);
  }
  return failed;
}

bool driver_handle_option(option_values *opts, option_values *opts_set, const decoded_option *d,
                          unsigned, int kind, location_t loc, const option_handlers *,
                          diagnostic_state *dc, void (*)())
{
  // The handler works only on the global options and diagnostic state, with kind and location
  // zero.
  vuz_assert(opts == &global_options && opts_set == &global_options_set && kind == 0 &&
             loc == 0 && dc == &global_diagnostic_state);
  const char *arg = d->argument;
  // save decides whether the canonical words are recorded as a switch at the end, and accepted
  // goes with them. Cases that record their own switch or turn the option into inputs or tool
  // options clear save.
  bool save = true;
  bool accepted = false;
  switch (d->option_index) {
  case OPT____:
    // Each -### raises the dry-run count and turns on verbose output.
    driver_settings.dry_run_count++;
    driver_set_verbose(1);
    save = false;
    break;
  case OPT__completion_eq:
    driver_settings.completion_prefix = arg;
    accepted = true;
    break;
  case OPT__help:
    driver_settings.help_requested = true;
    pass_query_on("--help");
    break;
  case OPT__help_eq:
    driver_settings.subprocess_help_mode = SUBPROCESS_HELP_OPTIONS;
    break;
  case OPT__sysroot_eq:
    driver_settings.sysroot = arg;
    driver_settings.sysroot_given = true;
    accepted = true;
    break;
  case OPT__target_help:
    driver_settings.subprocess_help_mode = SUBPROCESS_HELP_TARGET;
    pass_query_on("--target-help");
    break;
  case OPT__version:
    driver_settings.version_requested = true;
    pass_query_on("--version");
    break;
  case OPT_B: {
    size_t n = strlen(arg);
    const char *prefix = arg;
    // A -B directory without a trailing '/' gets one, so the prefix can be joined straight to file
    // names. The prefix goes into the program, start-file and include search lists.
    if (n && arg[n - 1] != '/' && names_directory(arg, false))
      prefix = option_obstack_concat(arg, "/", nullptr);
    insert_search_prefix(&exec_prefixes, prefix, nullptr, 0, 0, 0);
    insert_search_prefix(&startfile_prefixes, prefix, nullptr, 0, 0, 0);
    insert_search_prefix(&include_prefixes, prefix, nullptr, 0, 0, 0);
    accepted = true;
    break;
  }
  case OPT_E:
    command.preprocess_only = true;
    break;
  case OPT_F:
  case OPT_L: {
    // The argument is joined to its flag, so -L with "lib" is recorded as the single switch -Llib.
    char *text = option_obstack_concat(d->option_index == OPT_F ? "-F" : "-L", arg, nullptr);
    record_switch(text, 0, nullptr, false, true);
    save = false;
    break;
  }
  case OPT_Wa_:
    for_each_comma_piece(arg, append_assembler_option);
    save = false;
    break;
  case OPT_Wl_:
    // -Wl pieces become linker inputs in command-line order, while -Xlinker below adds its
    // argument whole.
    for_each_comma_piece(arg, add_linker_input_piece);
    save = false;
    break;
  case OPT_Wp_:
    for_each_comma_piece(arg, append_preprocessor_option);
    save = false;
    break;
  case OPT_Xassembler:
    append_assembler_option(arg, strlen(arg));
    save = false;
    break;
  case OPT_Xlinker:
    add_input_file(arg, "*");
    save = false;
    break;
  case OPT_Xpreprocessor:
    append_preprocessor_option(arg, strlen(arg));
    save = false;
    break;
  case OPT_dumpbase:
    free(command.dump_base);
    command.dump_base = checked_strdup(arg);
    break;
  case OPT_dumpbase_ext:
    free(command.dump_base_ext);
    command.dump_base_ext = checked_strdup(arg);
    break;
  case OPT_dumpdir:
    free(command.dump_dir);
    command.dump_dir = checked_strdup(arg);
    command.save_temps_sets_dump_dir = false;
    break;
  case OPT_dumpfullversion:
  case OPT_dumpversion:
    // These print, then end the program through exit_program, so no break follows.
    printf("%s\n", DRIVER_VERSION);
    exit_program(finish_outputs(EXIT_CODE_SUCCESS));
  case OPT_dumpmachine:
    printf("%s\n", DRIVER_TARGET);
    exit_program(finish_outputs(EXIT_CODE_SUCCESS));
  case OPT_dumpspecs:
    dump_specs();
    exit_program(finish_outputs(EXIT_CODE_SUCCESS));
  case OPT_fcompare_debug:
    // Bare -fcompare-debug means -fcompare-debug=-gtoggle; the negated form records an empty
    // argument, which disables it.
    if (d->value)
      handle_compare_debug("-gtoggle", "-fcompare-debug=-gtoggle");
    else
      handle_compare_debug("", "-fcompare-debug=");
    save = false;
    break;
  case OPT_fcompare_debug_eq:
    vuz_assert(d->canonical_count == 1 && arg);
    handle_compare_debug(arg, d->canonical[0]);
    save = false;
    break;
  case OPT_fcompare_debug_second:
    driver_settings.second_run_requested = true;
    break;
  case OPT_fdiagnostics_color_eq:
    context_color_setup(&global_diagnostic_state, static_cast<int>(d->value));
    break;
  case OPT_fdiagnostics_urls_eq:
    context_url_setup(&global_diagnostic_state, static_cast<int>(d->value));
    break;
  case OPT_foffload_options_eq:
    handle_foffload_options(arg);
    break;
  case OPT_foffload_eq:
    handle_foffload(arg);
    // A -foffload= argument that starts with '-' or holds '=' carries options, so it is also
    // recorded as -foffload-options=.
    if (arg[0] == '-' || strchr(arg, '='))
      record_switch(option_obstack_concat("-foffload-options=", arg, nullptr), 0, nullptr, false,
                    true);
    save = false;
    break;
  case OPT_fuse_ld_eq_yent:
    driver_settings.linker_suffix = ".yent";
    break;
  case OPT_fuse_ld_eq_plavo:
    driver_settings.linker_suffix = ".plavo";
    break;
  case OPT_fuse_ld_eq_mold:
    driver_settings.linker_suffix = ".mold";
    break;
  case OPT_fwpa:
    driver_set_wpa("");
    break;
  case OPT_l:
    add_input_file(option_obstack_concat("-l", arg, nullptr), "*");
    save = false;
    break;
  case OPT_o: {
    command.output_given = true;
    command.output_name = arg;
    const char *further[] = {arg};
    record_switch("-o", 1, further, false, true);
    save = false;
    break;
  }
  case OPT_print_libvuz_file_name:
    driver_set_print_file_name("libvuz.a");
    save = false;
    break;
  case OPT_save_temps:
    // Plain -save-temps does not override a mode chosen by an earlier -save-temps=.
    if (command.save_temps_mode == SAVE_TEMPS_OFF)
      command.save_temps_mode = SAVE_TEMPS_ON;
    accepted = true;
    break;
  case OPT_pipe:
  case OPT_shared_libvuz:
  case OPT_static_libvuz:
  case OPT_static_libplimb:
  case OPT_static_libphobos:
  case OPT_static_libwexoplusplus:
    accepted = true;
    break;
  case OPT_save_temps_eq:
    // Only cwd, obj or object are accepted, and anything else is fatal. Both accepted forms let
    // save-temps set the dump directory, which a later -dumpdir turns off.
    if (strcmp(arg, "cwd") == 0)
      command.save_temps_mode = SAVE_TEMPS_CWD;
    else if (strcmp(arg, "obj") == 0 || strcmp(arg, "object") == 0)
      command.save_temps_mode = SAVE_TEMPS_OBJ;
    else
      fatal_error(0, "%qs is an unknown %<-save-temps%> option", d->as_written);
    command.save_temps_sets_dump_dir = true;
    break;
  case OPT_specs_eq:
    vector_safe_push(driver_settings.user_spec_files, arg);
    accepted = true;
    break;
  case OPT_time_eq: {
    // A second -time= closes the previous report before the new file is opened for appending.
    if (driver_settings.time_report_stream)
      fclose(driver_settings.time_report_stream);
    // Named first, so that nothing runs between the open and the %m that
    // reports its failure.
    free(driver_settings.time_report_name);
    driver_settings.time_report_name = checked_strdup(arg);
    driver_settings.time_report_stream = open_time_report(arg);
    // Silently losing the report would surprise; say why it is missing.
    if (!driver_settings.time_report_stream)
      warning_here(0, "cannot open %qs for the time report: %m", arg);
    save = false;
    break;
  }
  case OPT_x:
    // -x none clears the current language, and the count of inputs seen so far is stored with it.
    if (strcmp(arg, "none") == 0)
      command.current_language = nullptr;
    else
      command.current_language = arg;
    command.last_language_input_count = input_files.input_count;
    save = false;
    break;
  case OPT__no_sysroot_suffix:
  case OPT_no_canonical_prefixes:
  case OPT_pass_exit_codes:
  case OPT_print_file_name_eq:
  case OPT_print_multi_directory:
  case OPT_print_multi_lib:
  case OPT_print_multi_os_directory:
  case OPT_print_multiarch:
  case OPT_print_prog_name_eq:
  case OPT_print_search_dirs:
  case OPT_print_sysroot:
  case OPT_print_sysroot_headers_suffix:
  case OPT_time:
  case OPT_wrapper:
    save = false;
    break;
  default:
    break;
  }
  // -pipe is saved as an accepted switch and also sets the pipes request.
  if (d->option_index == OPT_pipe)
    command.pipes_requested = true;
  if (save)
    save_switch(d, accepted);
  // Every option that reaches the end is reported as handled.
  return true;
}
