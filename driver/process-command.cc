// Command processing: turns the decoded command line into the run state:
// prefixes, the input list, saved switches, output checks and the names from
// which dump and auxiliary files are later formed.
#include "driver/driver-options.h"

#include "diagnostics/diagnostic.h"
#include "driver/env-manager.h"
#include "driver/search-paths.h"
#include "driver/specs.h"
#include "support/alloc.h"
#include "support/concat.h"
#include "support/file-names.h"
#include "support/relocation.h"

#include <cstring>

// Turns the decoded command line into the run state held in the `input_files` and `command`
// globals. `process_command` reads the environment and works out the install prefix. It hands
// every option to the handlers and adds each input file to the table. It then checks the output
// name, forms the dump names and adds the search prefixes. `handle_self_spec_words` feeds words
// produced by self specs through the same handlers. `reset_command_state` frees everything and
// returns both globals to their initial values.
input_table input_files;
command_state command;

void add_input_file(const char *name, const char *language)
{
  // Room for the entry and the zeroed terminator.
  if (input_files.input_count + 1 >= input_files.input_capacity) {
    input_files.input_capacity = input_files.input_capacity ? input_files.input_capacity * 2 : 16;
    input_files.inputs = static_cast<input_file_entry *>(
        checked_realloc(input_files.inputs, static_cast<uint64_t>(input_files.input_capacity) *
                                                sizeof(input_file_entry)));
  }
  input_file_entry &in = input_files.inputs[input_files.input_count++];
  in.name = name;
  in.language = language;
  in.compiler = nullptr;
  in.was_compiled = 0;
  in.was_preprocessed = 0;
  in.reported_language = nullptr;
  // Keeps the rule that the slot after the last entry is all zero, so the table always ends with a
  // zeroed terminator.
  memset(&input_files.inputs[input_files.input_count], 0, sizeof(input_file_entry));
}

static const option_handlers driver_handlers = {
    on_unrecognised_option,
    on_wrong_language_option,
    nullptr,
    3,
    {{driver_handle_option, FLAG_DRIVER},
     {common_handle_option, FLAG_COMMON},
     {target_handle_option, FLAG_TARGET}},
};

void handle_driver_option(const decoded_option *d)
{
  // Driver, common and target handlers are offered each option in the order listed in
  // `driver_handlers`.
  read_cmdline_option(&global_options, &global_options_set, d, 0, FLAG_DRIVER, &driver_handlers,
                      &global_diagnostic_state);
}

static void release_self_spec_words()
{
  // Frees the decoded records and any heap argv stored by `handle_self_spec_words`; `small_argv`
  // lives on the stack, so it is never stored there.
  free(command.self_spec_records);
  command.self_spec_records = nullptr;
  free(command.self_spec_words);
  command.self_spec_words = nullptr;
}

void handle_self_spec_words(uint32_t count, const char *const *words)
{
  // Decoded with an empty program name in front; a self spec adds a few
  // words, which fit in the frame.
  const char *small_argv[16];
  // Slot 0 holds the empty name and the last slot holds the null terminator, so up to 14 words fit
  // in the frame; 15 or more go to the heap.
  const char **argv = count + 2 <= 16 ? small_argv
                                      : checked_new_array<const char *>(count + uint64_t{2});
  argv[0] = "";
  // The switches made here outlive the words, some of which point into
  // texts the run replaces later (the -iprefix of %I names the install
  // prefix, which gains the machine suffix once the self specs have run).
  for (uint32_t i = 0; i < count; i++)
    argv[i + 1] = obstack_strdup(&option_obstack, words[i]);
  argv[count + 1] = nullptr;
  decoded_option *decoded;
  unsigned decoded_count;
  decode_argv_to_option_array(count + 1, argv, FLAG_DRIVER,
                              &decoded, &decoded_count);
  command.self_spec_records = decoded;
  // Only a heap argv is kept for freeing; the stack array dies with this frame.
  command.self_spec_words = argv != small_argv ? argv : nullptr;
  // Starts at 1 because record 0 stands for the empty program name.
  for (unsigned i = 1; i < decoded_count; i++) {
    const decoded_option *d = &decoded[i];
    switch (d->option_index) {
    case OPT_fcompare_debug:
    case OPT_fcompare_debug_eq:
    case OPT_fcompare_debug_second:
    case OPT_o:
      // These options are stored as switches with their canonical arguments rather than acted on
      // here; `canonical_count - 1` counts the words after the switch name.
      record_switch(d->canonical[0], static_cast<int>(d->canonical_count) - 1,
                    &d->canonical[1], false, true);
      break;
    case OPTION_INPUT_FILE:
      // A spec word not starting with '-' decodes as an input file, and that is fatal in either
      // case; only the message differs for a lone "-".
      if (strcmp(d->argument, "-") == 0)
        fatal_error(0, "spec-generated switch is just %<-%>");
      fatal_error(0, "switch %qs does not start with %<-%>", d->argument);
    default:
      handle_driver_option(d);
      break;
    }
  }
  release_self_spec_words();
}

static bool real_output(const char *name)
{
  // Null, "-" (standard output) and "/dev/null" name no real file, so they give no dump name and
  // no same-file check.
  return name && strcmp(name, "-") != 0 && strcmp(name, "/dev/null") != 0;
}

static bool compilable(const input_file_entry &in)
{
  // Inputs whose language is "*" are not counted as compilable, and neither are "lto" inputs when
  // the wpa option was given.
  if (in.language && strcmp(in.language, "*") == 0)
    return false;
  if (in.language && strcmp(in.language, "lto") == 0 && driver_wpa_given())
    return false;
  return true;
}

static int compilable_count()
{
  int n = 0;
  for (int i = 0; i < input_files.input_count; i++)
    if (compilable(input_files.inputs[i]))
      n++;
  return n;
}

static const char *base_name(const char *path)
{
  const char *slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// dump_dir followed by a base and "-".
static void append_base_to_dump_dir(const char *base, size_t length)
{
  char *b = checked_strndup(base, length);
  char *joined = concat_strings(command.dump_dir ? command.dump_dir : "", b, "-", nullptr);
  free(b);
  free(command.dump_dir);
  command.dump_dir = joined;
  command.dump_dir_dash_appended = true;
}

static void set_aux_base(const char *text, size_t length)
{
  // The aux base is set at most once per run; each branch of `form_dump_names` calls this at most
  // once.
  vuz_assert(!command.aux_base);
  command.aux_base = checked_strndup(text, length);
}

static bool ends_with(const char *text, const char *suffix)
{
  size_t n = strlen(text), m = strlen(suffix);
  return n >= m && strcmp(text + n - m, suffix) == 0;
}

// Steps that derive dump_dir, dump_base and aux_base from the options.
static void form_dump_names()
{
  // True when no dump directory was given explicitly, or when one is derived from `-save-temps`.
  // It decides whether the output name may add its base to `dump_dir`.
  bool dump_dir_implicit;
  if (command.output_given) {
    if (!command.dump_dir || command.save_temps_sets_dump_dir) {
      dump_dir_implicit = !command.dump_dir;
      if (real_output(command.output_name)) {
        if (command.save_temps_mode != SAVE_TEMPS_CWD) {
          // A directory in the output path becomes the dump directory, e.g. "out/prog" gives
          // "out/". A bare name gives no directory.
          const char *slash = strrchr(command.output_name, '/');
          free(command.dump_dir);
          command.dump_dir =
              slash ? checked_strndup(command.output_name,
                                      static_cast<size_t>(slash - command.output_name + 1))
                    : nullptr;
        } else if (command.dump_dir) {
          free(command.dump_dir);
          command.dump_dir = nullptr;
          dump_dir_implicit = false;
        } else {
          dump_dir_implicit = true;
        }
      }
    } else {
      dump_dir_implicit = false;
    }
  } else if (command.save_temps_sets_dump_dir && command.dump_dir) {
    free(command.dump_dir);
    command.dump_dir = nullptr;
    dump_dir_implicit = false;
  } else {
    dump_dir_implicit = !command.dump_dir || command.save_temps_sets_dump_dir;
  }

  // The exact save-temps mode only matters for the dump directory above; after that, any non-zero
  // mode becomes `SAVE_TEMPS_ON`.
  if (command.save_temps_mode)
    command.save_temps_mode = SAVE_TEMPS_ON;

  // A dump base that carries its own directory part replaces `dump_dir`.
  if (command.dump_dir && command.dump_base &&
      strcmp(base_name(command.dump_base), command.dump_base) != 0) {
    free(command.dump_dir);
    command.dump_dir = nullptr;
  }
  // The extension is kept only when it is a proper suffix of a non-empty dump base; otherwise it
  // is discarded.
  if (command.dump_base_ext && command.dump_base && *command.dump_base &&
      (strlen(command.dump_base_ext) >= strlen(command.dump_base) ||
       !ends_with(command.dump_base, command.dump_base_ext))) {
    free(command.dump_base_ext);
    command.dump_base_ext = nullptr;
  }

  int compilables = compilable_count();
  if (command.dump_base && *command.dump_base) {
    size_t length = strlen(command.dump_base);
    if (command.dump_base_ext)
      length -= strlen(command.dump_base_ext);
    // Several compilable inputs, or a link with an implicit dump directory, make the base a prefix
    // of `dump_dir`. For example, `dump_dir` "out/" with dump base "x" gives "out/x-", and both
    // base and extension are cleared.
    if (compilables > 1 || (!command.compile_only && dump_dir_implicit)) {
      append_base_to_dump_dir(command.dump_base, length);
      free(command.dump_base);
      command.dump_base = nullptr;
      free(command.dump_base_ext);
      command.dump_base_ext = nullptr;
    } else {
      set_aux_base(command.dump_base, length);
    }
  } else if (command.compile_only) {
    // With -c, -S or -E and no dump base, the output name minus its last extension is the aux
    // base: "dir/out.o" gives "out" and ".rc" stays ".rc".
    if (!command.dump_base && real_output(command.output_name)) {
      const char *b = base_name(command.output_name);
      const char *dot = strrchr(b, '.');
      if (dot == b)
        dot = nullptr;  // a leading '.' is part of the name
      set_aux_base(b, dot ? static_cast<size_t>(dot - b) : strlen(b));
    }
  } else if (dump_dir_implicit || command.dump_base) {
    char *b;
    if (real_output(command.output_name)) {
      const char *base = base_name(command.output_name);
      size_t n = strlen(base);
      // The linked output's base is taken from the output name: a known dump extension is removed,
      // "foo.exe" gives "foo", "a.out" gives "a", and no real output also gives "a".
      if (command.dump_base_ext && n > strlen(command.dump_base_ext) &&
          ends_with(base, command.dump_base_ext))
        n -= strlen(command.dump_base_ext);
      else if (const char *dot = strrchr(base, '.'); dot && strcmp(dot, ".exe") == 0)
        n = static_cast<size_t>(dot - base);
      else if (strcmp(base, "a.out") == 0)
        n = 1;
      b = checked_strndup(base, n);
    } else {
      b = checked_strdup("a");
    }
    bool single_named = false;
    if (compilables == 1) {
      // Only the single compilable input sets `single_named`. It is true when that input is the
      // base plus one extension: "foo.c" matches base "foo", but "foo.x.c" does not.
      for (int i = 0; i < input_files.input_count; i++) {
        if (!compilable(input_files.inputs[i]))
          continue;
        const char *in = base_name(input_files.inputs[i].name);
        size_t bl = strlen(b);
        single_named = strncmp(in, b, bl) == 0 && in[bl] == '.' && !strchr(in + bl + 1, '.');
      }
    }
    // An explicit dump base, or a lone input named after the output, makes this base the aux base.
    // Otherwise the base becomes a "base-" prefix on `dump_dir`, e.g. "-o prog a.c b.c" gives
    // "prog-".
    if (command.dump_base || single_named)
      set_aux_base(b, strlen(b));
    else
      append_base_to_dump_dir(b, strlen(b));
    free(b);
    if (command.dump_base || dump_dir_implicit) {
      free(command.dump_base_ext);
      command.dump_base_ext = nullptr;
    }
  }

  // Lengths are cached for the code that later builds dump and aux file names.
  command.dump_dir_length = command.dump_dir ? static_cast<int>(strlen(command.dump_dir)) : 0;
  command.aux_base_length = command.aux_base ? static_cast<int>(strlen(command.aux_base)) : 0;
  // On exit the extension survives only as a suffix of a non-empty dump base.
  if (command.dump_base_ext) {
    if (command.dump_base && *command.dump_base)
      vuz_assert(ends_with(command.dump_base, command.dump_base_ext));
    else {
      free(command.dump_base_ext);
      command.dump_base_ext = nullptr;
    }
  }
}

// The relocated counterparts of the standard prefixes, for an installation
// that does not run from its configured place.
static void add_relocated_prefixes(bool unresolved, bool from_environment)
{
  char *libexec;
  if (from_environment) {
    // The prefix is a directory: relocate as if a program lived in it.
    char *as_program = concat_strings(command.exec_prefix_root, "vuz", nullptr);
    char *(*relocate)(const char *, const char *, const char *) =
        unresolved ? relative_prefix_unresolved : relative_prefix_resolved;
    libexec = relocate(as_program, DRIVER_LIB_DIR, DRIVER_LIBEXEC_DIR);
    free(as_program);
  } else {
    libexec = relative_prefix_of_path(command.program_path, DRIVER_BIN_DIR, DRIVER_LIBEXEC_DIR);
  }
  // Falls back to the configured libexec directory when relocation gives no result.
  insert_search_prefix(&exec_prefixes, libexec ? libexec : DRIVER_LIBEXEC_DIR, "VUZ", 1, 0, 0);
  insert_search_prefix(&startfile_prefixes, command.exec_prefix_root, "VUZ", 1, 0, 0);
  free(libexec);
}

static void release_command_scratch()
{
  free(command.rewritten_records);
  command.rewritten_records = nullptr;
  free(command.program_path);
  command.program_path = nullptr;
  release_self_spec_words();
}

void reset_command_state()
{
  // Both globals are value-initialised after their heap members are freed, so a later
  // `process_command` starts from empty tables.
  release_command_scratch();
  free(input_files.inputs);
  free(command.exec_prefix_root);
  free(command.dump_dir);
  free(command.dump_base);
  free(command.dump_base_ext);
  free(command.aux_base);
  input_files = input_table();
  command = command_state();
}

void process_command(unsigned decoded_count, decoded_option *decoded)
{
  // Directory probes are held for the whole command pass and released on the last line of this
  // function.
  hold_directory_probes(true);
  const char *env_prefix = env.getenv("VUZ_EXEC_PREFIX");
  command.exec_prefix_root = env_prefix ? checked_strdup(env_prefix) : nullptr;
  // Recorded before the prefix may be derived from the program path, because relocation later
  // differs for the two sources.
  bool exec_prefix_from_environment = command.exec_prefix_root != nullptr;
  saved_switches.switch_count = 0;
  input_files.input_count = 0;
  input_files.added_library_count = 0;
  // Keeps at most 15 characters of the version and cuts at the first blank, so only the version
  // word remains.
  snprintf(command.version_text, 16, "%s", DRIVER_VERSION);
  if (char *blank = strchr(command.version_text, ' '))
    *blank = '\0';

  bool unresolved = false;
  // Scanned before any option is handled, because the program path below must be resolved or left
  // unresolved according to it.
  for (unsigned i = 1; i < decoded_count; i++)
    if (decoded[i].option_index == OPT_no_canonical_prefixes)
      unresolved = true;
  if (!command.exec_prefix_root) {
    command.program_path = relocation_program_path(decoded[0].argument, !unresolved);
    command.exec_prefix_root =
        relative_prefix_of_path(command.program_path, DRIVER_BIN_DIR, DRIVER_LIB_DIR);
    if (command.exec_prefix_root)
      env.xput(concat_strings("VUZ_EXEC_PREFIX=", command.exec_prefix_root, nullptr));
  }

  decoded_option *given = decoded;
  lang_specific_driver(&decoded, &decoded_count, &input_files.added_library_count);
  // The language driver may replace the record array; the replacement is kept so
  // `release_command_scratch` can free it.
  if (decoded != given)
    command.rewritten_records = decoded;

  if (command.exec_prefix_root) {
    size_t n = strlen(command.exec_prefix_root);
    // A prefix ending in "/lib/vuz/" loses that tail: "/opt/x/lib/vuz/" gives "/opt/x/". The check
    // `n > 9` leaves at least one character.
    if (n > 9 && strcmp(command.exec_prefix_root + n - 9, "/lib/vuz/") == 0)
      n -= 9;
    set_install_prefix(command.exec_prefix_root, n);
  }

  if (const char *path = env.getenv("COMPILER_PATH")) {
    for (const char *p = path;;) {
      const char *colon = strchr(p, ':');
      size_t n = colon ? static_cast<size_t>(colon - p) : strlen(p);
      char *piece = checked_strndup(p, n);
      // Each piece gets a trailing '/', and an empty piece becomes "./". For example, "a:b/::"
      // gives "a/", "b/", "./", "./".
      if (n == 0 || p[n - 1] != '/')
        piece = concat_replace(piece, n == 0 ? "." : piece, "/", nullptr);
      insert_search_prefix(&exec_prefixes, piece, nullptr, 1, 0, 0);
      insert_search_prefix(&include_prefixes, piece, nullptr, 1, 0, 0);
      free(piece);
      if (!colon)
        break;
      p = colon + 1;
    }
  }
  // Read for the native configuration only; this one is a cross driver.
  (void)env.getenv("LIBRARY_PATH");
  (void)env.getenv("LPATH");

  // -1 never equals a count, so the `-x` warning below stays silent unless option handling sets
  // this value.
  command.last_language_input_count = -1;
  // -E, -S and -c are found before any option is handled, so `compile_only` is known whatever the
  // option order.
  for (unsigned i = 1; i < decoded_count; i++) {
    size_t index = decoded[i].option_index;
    if (index == OPT_E || index == OPT_S || index == OPT_c)
      command.compile_only = true;
  }
  for (unsigned i = 1; i < decoded_count; i++) {
    const decoded_option *d = &decoded[i];
    if (d->option_index == OPTION_INPUT_FILE)
      add_input_file(d->argument, command.current_language);
    else
      handle_driver_option(d);
  }

  if (driver_gtoggle_given())
    driver_toggle_debug_level();

  // Only a real output name is compared with the inputs. The empty-name check runs after this
  // comparison.
  if (command.output_given) {
    if (real_output(command.output_name)) {
      // The output is made canonical once for all the inputs.
      char *output = canonical_path(command.output_name);
      for (int i = 0; i < input_files.input_count; i++) {
        // "*" entries are not input files, so they are skipped.
        if (input_files.inputs[i].language && strcmp(input_files.inputs[i].language, "*") == 0)
          continue;
        char *input = canonical_path(input_files.inputs[i].name);
        bool same = path_equal(input, output);
        free(input);
        if (same) {
          free(output);  // the run may end inside a longer-lived process
          fatal_error(0, "input file %qs is the same as output file", command.output_name);
        }
      }
      free(output);
    }
    if (!*command.output_name)
      fatal_error(0, "output filename may not be empty");
  }
  form_dump_names();

  if (command.save_temps_mode && command.pipes_requested) {
    warning_here(0, "%<-pipe%> ignored because %<-save-temps%> specified");
    command.pipes_requested = false;
  }

  if (command.compare_debug_mode == COMPARE_DEBUG_OFF) {
    const char *value = env.getenv("VUZ_COMPARE_DEBUG");
    if (value && *value) {
      // `VUZ_COMPARE_DEBUG` is read only when no compare-debug option was given. A value starting
      // with '-' becomes the option; "0" or an empty value does nothing; anything else means
      // "-gtoggle".
      if (value[0] == '-') {
        command.compare_debug_mode = COMPARE_DEBUG_ENV_OPTION;
        command.compare_debug_option = value;
      } else if (strcmp(value, "0") != 0) {
        command.compare_debug_mode = COMPARE_DEBUG_ENV_TOGGLE;
        command.compare_debug_option = "-gtoggle";
      }
    }
  } else if (command.compare_debug_mode == COMPARE_DEBUG_DISABLED) {
    // An explicit disable only blocks the environment from turning compare-debug on.
    command.compare_debug_mode = COMPARE_DEBUG_OFF;
  }

  if (!command.exec_prefix_root) {
    insert_search_prefix(&exec_prefixes, DRIVER_LIBEXEC_DIR, "VUZ", 1, 1, 0);
    insert_search_prefix(&exec_prefixes, DRIVER_LIBEXEC_DIR, "ZARNEL", 1, 2, 0);
    insert_search_prefix(&exec_prefixes, DRIVER_LIB_DIR, "ZARNEL", 1, 2, 0);
    insert_search_prefix(&startfile_prefixes, DRIVER_LIB_DIR, "ZARNEL", 1, 1, 0);
  } else {
    add_relocated_prefixes(unresolved, exec_prefix_from_environment);
  }

  // Tools for the target are searched in the target's bin directory, reached from the prefix plus
  // the machine suffix.
  char *tool_dir =
      concat_strings(command.exec_prefix_root ? command.exec_prefix_root : DRIVER_LIB_DIR,
                     DRIVER_MACHINE_SUFFIX "../../../../" DRIVER_TARGET "/bin/", nullptr);
  insert_search_prefix(&exec_prefixes, tool_dir, "ZARNEL", 1, 0, 0);
  free(tool_dir);

  if (input_files.input_count > 0 && command.current_language &&
      command.last_language_input_count == input_files.input_count)
    warning_here(0, "%<-x %s%> after last input file has no effect", command.current_language);

  if (command.compare_debug_mode == COMPARE_DEBUG_ENV_OPTION ||
      command.compare_debug_mode == COMPARE_DEBUG_ENV_TOGGLE) {
    // The compare-debug setting from the environment becomes an ordinary "-fcompare-debug="
    // switch, and the mode becomes `COMPARE_DEBUG_ON`.
    record_switch(option_obstack_concat("-fcompare-debug=", command.compare_debug_option, nullptr),
                  0, nullptr, false, true);
    command.compare_debug_mode = COMPARE_DEBUG_ON;
  }

  // Help or version requests with no inputs get a dummy C input so the later passes have something
  // to run.
  if (input_files.input_count == 0 &&
      (driver_settings.help_requested || driver_settings.version_requested ||
       driver_settings.subprocess_help_mode))
    add_input_file("help-dummy", "c");

  // `queries_only` holds when the command is nothing but `--help` and/or `--version`, or a lone
  // `-v`. For example, "vuz --help" has 2 records and 1 flag, so 2 == 1 + 1.
  unsigned query_flags =
      (driver_settings.help_requested ? 1 : 0) + (driver_settings.version_requested ? 1 : 0);
  command.queries_only =
      decoded_count == 1 + query_flags || (decoded_count == 2 && driver_verbose());

  // The switch table is closed before the scratch records it may have been read from are freed.
  terminate_switch_table();
  release_command_scratch();
  hold_directory_probes(false);
}
