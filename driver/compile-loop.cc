// The per-input compile loop, the link step and the final actions, with the
// deletion of temporary files by outcome.
#include "driver/specs.h"

#include "diagnostics/diagnostic.h"
#include "driver/driver-options.h"
#include "driver/env-manager.h"
#include "driver/search-paths.h"
#include "options/opts-utils.h"
#include "support/alloc.h"
#include "support/concat.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

// Drives each input through its compiler spec, runs the link command, reports linker inputs left
// unused, and finally deletes temporary files according to the outcome. choose_input_compilers
// must run first: it allocates the per-input output-name and explicit-link arrays that
// do_spec_on_infiles and maybe_run_linker then read and fill. After each input the failure-delete
// list is dropped, and its files are deleted first only when that input failed. finish_run comes
// last and deletes the always-delete files. A name that is missing or not a regular file counts as
// removed.
bool remove_listed_file(const char *name)
{
  struct stat st;
  return stat(name, &st) != 0 || !S_ISREG(st.st_mode) || unlink(name) == 0;
}

void delete_temp_list(temp_file_node *list)
{
  // Failures are reported only in verbose mode; the list itself is not freed here.
  for (; list; list = list->next)
    if (!remove_listed_file(list->name) && driver_verbose())
      error_here("%s: %m", list->name);
}

static void forget_failure_list()
{
  release_temp_list(&temp_files.failure_delete_list);
}

run_step choose_input_compilers(driver_state *state)
{
  // If every input was added as a library, there is nothing to compile and the run stops.
  if (input_files.input_count == input_files.added_library_count)
    fatal_error(0, "no input files");
  if (errors_reported())
    return STEP_STOP;
  // Both arrays are zero-filled, one entry per input plus one, so a null name or a zero flag means
  // that input has given the linker nothing yet.
  spec_expansion.output_names =
      checked_new_cleared<const char *>(static_cast<uint64_t>(input_files.input_count) + 1);
  state->explicit_link_flags =
      checked_new_cleared<unsigned char>(static_cast<uint64_t>(input_files.input_count) + 1);
  // Inputs start as combinable when WPA mode or -o is given, and any input whose compiler cannot
  // combine turns this off.
  spec_expansion.inputs_combined = driver_wpa_given() || command.output_given;
  int counted = 0;
  compiler_entry *last = nullptr;
  for (int i = 0; i < input_files.input_count; i++) {
    input_file_entry &in = input_files.inputs[i];
    in.reported_language = nullptr;
    compiler_entry *cp =
        choose_compiler_row(in.name, strlen(in.name), in.language, &in.reported_language);
    if (cp && !cp->may_combine)
      spec_expansion.inputs_combined = false;
    // counted tracks inputs that have a compiler. An input whose compiler differs from the last
    // counted one and whose language came from -x (not '*') is left uncounted. Inputs with no
    // compiler row are marked for the linker.
    if (counted > 0 && cp != last && in.language && in.language[0] != '*') {
      // Only given its compiler.
    } else if (cp) {
      counted++;
      last = cp;
    } else {
      state->explicit_link_flags[i] = 1;
    }
    in.compiler = cp;
    in.was_compiled = 0;
    in.was_preprocessed = 0;
  }
  // E.g. -c -o x.o with two inputs whose compilers cannot combine counts two, so the run stops
  // here.
  if (command.output_given && command.compile_only && !spec_expansion.inputs_combined &&
      counted > 1)
    fatal_error(0, "cannot specify %<-o%> with %<-c%>, %<-S%> or %<-E%> with multiple files");
  return STEP_CONTINUE;
}

// Runs the second compilation of -fcompare-debug and compares the dumps.
static bool compare_debug_second_run(const char *input_name, const char *spec);

void do_spec_on_infiles(driver_state *state)
{
  for (int i = 0; i < input_files.input_count; i++) {
    input_file_entry &in = input_files.inputs[i];
    current_input.current_input_index = i;
    set_current_input(in.name);
    if (in.was_compiled)
      continue;
    // The input's own name is recorded as its output before its spec runs.
    spec_expansion.output_names[i] = in.name;
    // Chosen again, as a spec file read since may add rows. A null first
    // choice may have been a linker input, so only its own record of a
    // report keeps this one quiet.
    current_input.current_compiler =
        choose_compiler_row(in.name, strlen(in.name), in.language, &in.reported_language);
    if (!current_input.current_compiler) {
      state->explicit_link_flags[i] = 1;
      forget_failure_list();
      continue;
    }
    bool failed;
    // A spec starting with '#' marks a compiler that is not installed; the rest of the spec is its
    // name.
    if (current_input.current_compiler->spec[0] == '#') {
      error_here("%s: %s compiler not installed on this system", in.name,
                 current_input.current_compiler->spec + 1);
      failed = true;
    } else {
      // Dump names left over from an earlier input are cleared, so the check after the run sees
      // only names set by this input's spec.
      if (command.compare_debug_mode) {
        free(compare_debug.dump_names[0]);
        free(compare_debug.dump_names[1]);
        compare_debug.dump_names[0] = compare_debug.dump_names[1] = nullptr;
      }
      int value = expand_and_run_spec(current_input.current_compiler->spec);
      in.was_compiled = 1;
      failed = value < 0;
      // The second compilation runs only when the first one succeeded and named a first-run dump.
      if (!failed && command.compare_debug_mode && compare_debug.dump_names[0])
        failed = !compare_debug_second_run(in.name, current_input.current_compiler->spec);
      if (command.compare_debug_mode) {
        free(compare_debug.dump_names[0]);
        free(compare_debug.dump_names[1]);
        compare_debug.dump_names[0] = compare_debug.dump_names[1] = nullptr;
      }
    }
    if (!failed) {
      forget_failure_list();
      continue;
    }
    // On failure the files registered for deletion on failure are removed and an error is counted,
    // so later steps see the run as failed even if the spec reported nothing.
    delete_temp_list(temp_files.failure_delete_list);
    global_diagnostic_state.kind_counts[DK_ERROR]++;
    forget_failure_list();
  }

  // The first input with a compiler or an explicit language becomes current again; if there is
  // none, the input last set in the loop stays current.
  for (int i = 0; i < input_files.input_count; i++)
    if (input_files.inputs[i].compiler ||
        (input_files.inputs[i].language && input_files.inputs[i].language[0] != '*')) {
      set_current_input(input_files.inputs[i].name);
      break;
    }
  if (!errors_reported()) {
    current_input.current_input_index = input_files.input_count;
    if (language_pre_link_hook() != 0)
      global_diagnostic_state.kind_counts[DK_ERROR]++;
  }
}

static bool compare_debug_second_run(const char *input_name, const char *spec)
{
  if (driver_verbose())
    inform_loc(0, "recompiling with %<-fcompare-debug%>");
  // The second-run mode and the second table are in force only for this expansion. Both are turned
  // back afterwards, so the next input starts in the first-run state.
  command.compare_debug_mode = compare_debug_other_run(command.compare_debug_mode);
  use_compare_debug_table(2);
  int value = expand_and_run_spec(spec);
  use_compare_debug_table(1);
  command.compare_debug_mode = compare_debug_other_run(command.compare_debug_mode);
  if (value < 0) {
    error_here("during %<-fcompare-debug%> recompilation");
    return false;
  }
  // A second-run option can stop the recompilation before it names a dump
  // (-fcompare-debug=-M); that is the user's request failing, not ours.
  if (!compare_debug.dump_names[1]) {
    error_here("%s: %<-fcompare-debug%> recompilation made no dump to compare", input_name);
    return false;
  }
  if (driver_verbose())
    inform_loc(0, "comparing final insns dumps");
  // A dry run ran no compiler, so no dump was written: nothing to compare.
  if (driver_settings.dry_run_count > 0)
    return true;
  return !compare_debug_files(input_name);
}

void maybe_run_linker(driver_state *state, const char *invocation_name)
{
  int linker_inputs = 0;
  for (int i = 0; i < input_files.input_count; i++)
    if (state->explicit_link_flags[i] || spec_expansion.output_names[i])
      linker_inputs++;

  // The dump names of link-time outputs end in '.' rather than '-'.
  if (command.aux_base && *command.aux_base) {
    command.dump_dir = concat_replace(command.dump_dir, command.dump_dir ? command.dump_dir : "",
                                      command.aux_base, ".", nullptr);
    command.dump_dir_length += command.aux_base_length + 1;
    command.dump_dir_dash_appended = true;
  } else if (command.dump_dir_dash_appended) {
    size_t n = strlen(command.dump_dir);
    vuz_assert(n > 0 && command.dump_dir[n - 1] == '-');
    command.dump_dir[n - 1] = '.';
  }
  if (command.dump_dir && command.dump_dir_dash_appended)
    command.dump_dir_length = static_cast<int>(strlen(command.dump_dir)) - 1;
  free(command.aux_base);
  command.aux_base = nullptr;
  command.aux_base_length = 0;
  current_input.current_input_base = "";
  current_input.current_base_length = 0;
  current_input.current_base_suffixed_length = 0;

  // The link runs only when there are linker inputs, no errors and no --help= query.
  // commands_before lets the code below tell whether the link spec ran any command.
  if (linker_inputs > 0 && !errors_reported() && driver_settings.subprocess_help_mode != SUBPROCESS_HELP_OPTIONS) {
    uint32_t commands_before = run_values.commands_run;
    const char *makeflags = nullptr;
    if (!detect_jobserver(&makeflags) && makeflags && *makeflags)
      env.xput(checked_strdup(makeflags));
    if (!command.compile_only) {
      // If the configured linker name is not found on the program path, the name falls back to ld.
      if (strcmp(spec_tables.linker_name_spec, "vresk") == 0) {
        char *found = find_program("vresk");
        if (!found)
          set_static_spec(&spec_tables.linker_name_spec, "ld");
        free(found);
      }
      // Without link-time optimisation the plug-in is never used, so its
      // absence must not stop the link.
      if (!live_switch_exists("fno-use-linker-plugin") && !live_switch_exists("fno-lto")) {
        // The plug-in path is escaped for blanks so it stays one word in the spec; a missing
        // plug-in is fatal.
        char *plugin = locate_file(&exec_prefixes, "libzinvet.so", R_OK, false);
        if (!plugin)
          fatal_error(0, "%<-fuse-linker-plugin%>, but %s not found", "libzinvet.so");
        set_static_spec(&spec_tables.linker_plugin_file_spec, escape_blanks(plugin));
        free(plugin);
      }
      set_static_spec(&spec_tables.lto_vuz_spec, invocation_name);
    }
    env.xput(checked_strdup(join_search_dirs(&exec_prefixes, "COMPILER_PATH", true, false)));
    env.xput(checked_strdup(join_search_dirs(&startfile_prefixes, "LIBRARY_PATH", true, true)));
    if (driver_settings.subprocess_help_mode == SUBPROCESS_HELP_TARGET) {
      printf("\nLinker options\n==============\n\n");
      printf("Use \"-Wl,OPTION\" to pass \"OPTION\" to the linker.\n\n");
      flush_standard_output();
    }
    // A failed link sets the error count to one. If any command ran, the unused-input warnings
    // below are skipped.
    if (expand_and_run_spec(spec_tables.link_command_spec) < 0)
      global_diagnostic_state.kind_counts[DK_ERROR] = 1;
    if (run_values.commands_run != commands_before)
      return;
  }

  if (errors_reported())
    return;
  for (int i = 0; i < input_files.input_count; i++) {
    // Only inputs marked for the linker whose language is not '*' are warned about, so -l,
    // -Xlinker and -Wl pieces are left out.
    if (!state->explicit_link_flags[i] ||
        (input_files.inputs[i].language && input_files.inputs[i].language[0] == '*'))
      continue;
    const char *name = spec_expansion.output_names[i] ? spec_expansion.output_names[i]
                                                      : input_files.inputs[i].name;
    warning_here(0, "%s: linker input file unused because linking not done", name);
    if (access(name, F_OK) != 0)
      error_here("%s: linker input file not found: %m", name);
  }
}

void finish_run()
{
  // On errors the failure-list files are deleted before that list is dropped; the always-delete
  // files are removed in every case.
  if (errors_reported())
    delete_temp_list(temp_files.failure_delete_list);
  forget_failure_list();
  delete_temp_list(temp_files.always_delete_list);
  release_temp_list(&temp_files.always_delete_list);
  if (driver_settings.help_requested) {
    puts("\nFor bug reporting instructions, please see:");
    puts("<" DRIVER_BUG_URL ">");
  }
}
