// Spec functions: "%:name(args)" calls a function of the driver with the
// expanded argument words; the text it returns is expanded in place.
#include "driver/specs.h"

#include "diagnostics/diagnostic.h"
#include "driver/driver-options.h"
#include "driver/env-manager.h"
#include "driver/search-paths.h"
#include "support/alloc.h"
#include "support/char-class.h"
#include "support/concat.h"
#include "support/file-names.h"
#include "support/regex.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

// A call from spec text with the wrong number of words. Spec files are user
// input, so this is a spec error rather than a failed consistency check.
static void require_words(const char *function, int argc, int wanted)
{
  // Functions that check their count this way end the run on a mismatch; the others in this table
  // answer a wrong count by returning null, which expands nothing.
  if (argc != wanted)
    fatal_error(0, "wrong number of arguments to %%:%s", function);
}

// "true" for a condition: an empty text that expands to nothing.
static const char empty_true[] = "";

// Only an absolute name can pass: a relative name is false here even when the current directory
// holds a readable file of that name.
static bool absolute_and_readable(const char *file)
{
  return file[0] == '/' && access(file, R_OK) == 0;
}

static const char *getenv_spec_function(int argc, const char **argv)
{
  // A null result adds nothing to the words, and the caller does not count it as returned text.
  if (argc != 2)
    return nullptr;
  const char *value = env.getenv(argv[0]);
  if (!value) {
    if (!command.queries_only)
      fatal_error(0, "environment variable %qs not defined", argv[0]);
    // A bare query expands specs it never runs: a stand-in value will do.
    value = collect_concat("/", argv[0], nullptr);
  }
  // Every character escaped, so that blanks stay inside the word.
  for (const char *p = value; *p; p++) {
    obstack_append_byte(&spec_expansion.collect_obstack, '\\');
    obstack_append_byte(&spec_expansion.collect_obstack, *p);
  }
  // The second word is appended unescaped, so any spec codes in it are interpreted when the result
  // is expanded.
  obstack_append_text(&spec_expansion.collect_obstack, argv[1]);
  obstack_append_byte(&spec_expansion.collect_obstack, '\0');
  // The result is one closed object on the collect obstack; call_spec_function expands it into the
  // caller's words after this returns.
  return static_cast<char *>(obstack_close_object(&spec_expansion.collect_obstack));
}

static const char *if_exists_spec_function(int argc, const char **argv)
{
  // Returns the argument word itself, so the expansion puts the file name in place; with a wrong
  // count or an unreadable file, nothing is added.
  if (argc == 1 && absolute_and_readable(argv[0]))
    return argv[0];
  return nullptr;
}

static const char *if_exists_else_spec_function(int argc, const char **argv)
{
  if (argc != 2)
    return nullptr;
  // With argv "/x/crt.o" and "crt.o", the absolute name is used when it is readable and the
  // fallback word otherwise.
  return absolute_and_readable(argv[0]) ? argv[0] : argv[1];
}

static const char *if_exists_then_else_spec_function(int argc, const char **argv)
{
  if (argc != 2 && argc != 3)
    return nullptr;
  if (absolute_and_readable(argv[0]))
    return argv[1];
  // With only two words, a missing file gives null, so nothing is expanded.
  return argc == 3 ? argv[2] : nullptr;
}

static const char *sanitize_spec_function(int argc, const char **argv)
{
  if (argc != 1)
    return nullptr;
  // Each name is tested against its own bit mask of the driver's sanitizer flags; an unknown name
  // makes the condition false.
  uint64_t bits = driver_flag_sanitize();
  const char *name = argv[0];
  bool on = false;
  if (strcmp(name, "address") == 0)
    on = bits & 0x2;
  else if (strcmp(name, "hwaddress") == 0)
    on = bits & 0x20000000;
  else if (strcmp(name, "kernel-address") == 0)
    on = bits & 0x4;
  else if (strcmp(name, "kernel-hwaddress") == 0)
    on = bits & 0x40000000;
  else if (strcmp(name, "thread") == 0)
    on = bits & 0x8;
  else if (strcmp(name, "undefined") == 0)
    on = (bits & 0x3ffffe0) && !driver_sanitize_undefined_trap_on_error();
  else if (strcmp(name, "leak") == 0)
    on = (bits & 0x10) && !(bits & (0x1 | 0x8));
  else
    return nullptr;
  // empty_true is not null, so the caller counts the condition as true, yet nothing is added to
  // the words.
  return on ? empty_true : nullptr;
}

static const char *replace_outfile_spec_function(int argc, const char **argv)
{
  require_words("replace-outfile", argc, 2);
  // When output_names is null, as in specs expanded before any output names exist, the loop does
  // nothing. Every slot that matches is replaced, not just the first, each with its own copy on
  // the collect obstack.
  for (int i = 0; spec_expansion.output_names && i < input_files.input_count; i++)
    if (spec_expansion.output_names[i] &&
        path_compare(spec_expansion.output_names[i], argv[0]) == 0)
      spec_expansion.output_names[i] = collect_concat(argv[1], nullptr);
  return nullptr;
}

static const char *remove_outfile_spec_function(int argc, const char **argv)
{
  require_words("remove-outfile", argc, 1);
  // Clearing a slot leaves it null, so store_output_names skips it when %o is expanded.
  for (int i = 0; spec_expansion.output_names && i < input_files.input_count; i++)
    if (spec_expansion.output_names[i] &&
        path_compare(spec_expansion.output_names[i], argv[0]) == 0)
      spec_expansion.output_names[i] = nullptr;
  return nullptr;
}

// Versions are numbers without leading zeros joined by dots.
static bool valid_version(const char *text)
{
  // Compiled once per process: the pattern is a constant, the same for every run.
  static regex_pattern pattern;
  static bool compiled;
  if (!compiled) {
    if (regex_posix_compile(&pattern, "^([1-9][0-9]*|0)(\\.([1-9][0-9]*|0))*$",
                            REG_EXTENDED | REG_NOSUB) != 0)
      vuz_unreachable();
    compiled = true;
  }
  // "10.0.1" and "0" pass, while "01", "1." and ".5" fail, because each dot must be followed by a
  // part.
  return regex_posix_exec(&pattern, text, 0, nullptr, 0) == 0;
}

static int compare_version_strings(const char *a, const char *b)
{
  if (!valid_version(a))
    fatal_error(0, "invalid version number %qs", a);
  if (!valid_version(b))
    fatal_error(0, "invalid version number %qs", b);
  // strverscmp gives a sign as strcmp does, but compares runs of digits by value. Once both texts
  // are valid, "10.1" is greater than "9.3".
  return strverscmp(a, b);
}

static const char *version_compare_spec_function(int argc, const char **argv)
{
  if (argc < 3)
    fatal_error(0, "too few arguments to %%:version-compare");
  const char *op = argv[0];
  // Spec files are user input: an empty operator is an unknown one.
  if (!*op)
    fatal_error(0, "unknown operator %qs in %%:version-compare", op);
  // The operators "<>" and "><" take two versions and the others take one. ">=" has '=' second and
  // "!<" begins with '!', so each counts one. "><" counts two, so it needs five words: the
  // operator, two versions, the switch prefix and the result.
  int versions = (op[0] != '!' && (op[1] == '<' || op[1] == '>')) ? 2 : 1;
  if (argc != versions + 3)
    fatal_error(0, "too many arguments to %%:version-compare");
  const char *switch_prefix = argv[1 + versions];
  const char *result = argv[2 + versions];
  size_t prefix_length = strlen(switch_prefix);
  const char *version = nullptr;
  // When several live switches match, the last one on the command line gives the version.
  for (int i = 0; i < saved_switches.switch_count; i++)
    if (switch_begins_with(saved_switches.switches[i].text, switch_prefix, prefix_length) &&
        switch_is_live(i, static_cast<int>(prefix_length)))
      version = saved_switches.switches[i].text + prefix_length;
  // Without a matching switch, no version is checked. "!>", "<", "!<" and "<>" then hold, while
  // ">=" and "><" fail.
  bool absent = version == nullptr;
  int c1 = absent ? 0 : compare_version_strings(version, argv[1]);
  int c2 = (absent || versions < 2) ? 0 : compare_version_strings(version, argv[2]);
  bool holds;
  if (strcmp(op, ">=") == 0)
    holds = !absent && c1 >= 0;
  else if (strcmp(op, "!>") == 0 || strcmp(op, "<") == 0)
    holds = absent || c1 < 0;
  else if (strcmp(op, "!<") == 0)
    holds = absent || c1 >= 0;
  else if (strcmp(op, "<>") == 0)
    holds = absent || c1 < 0 || c2 >= 0;
  else if (strcmp(op, "><") == 0)
    holds = !absent && c1 >= 0 && c2 < 0;
  else
    fatal_error(0, "unknown operator %qs in %%:version-compare", op);
  // The result word is returned unchanged, to be expanded by the caller.
  return holds ? result : nullptr;
}

// A spec file named by a spec: absolute when readable, else looked up.
static const char *find_spec_file(const char *name)
{
  if (absolute_and_readable(name))
    return name;
  // The last argument asks locate_file for the lookup that store_open_word also uses for library
  // words. The malloc'd result is copied to the collect obstack so that it can be freed here.
  char *found = locate_file(&startfile_prefixes, name, R_OK, true);
  if (!found)
    return name;
  const char *kept = collect_concat(found, nullptr);
  free(found);
  return kept;
}

static const char *include_spec_function(int argc, const char **argv)
{
  require_words("include", argc, 1);
  // The loaded file's definitions take effect for later lookups of named specs; the call itself
  // expands to nothing.
  load_spec_file(find_spec_file(argv[0]), false, false);
  return nullptr;
}

static const char *find_file_spec_function(int argc, const char **argv)
{
  require_words("find-file", argc, 1);
  return find_spec_file(argv[0]);
}

static const char *find_plugindir_spec_function(int argc, const char **)
{
  require_words("find-plugindir", argc, 0);
  char *found = locate_file(&startfile_prefixes, "plugin", R_OK, false);
  // The word names the located directory, or the bare "plugin" when the prefixes do not hold it.
  const char *result = collect_concat("-iplugindir=", found ? found : "plugin", nullptr);
  free(found);
  return result;
}

static const char *print_asm_header_spec_function(int, const char **)
{
  printf("Assembler options\n=================\n\n");
  printf("Use \"-Wa,OPTION\" to pass \"OPTION\" to the assembler.\n\n");
  // The header is written directly to standard output, not to the words, and is flushed before the
  // call returns.
  flush_standard_output();
  return nullptr;
}

static const char *pass_through_libs_spec_function(int argc, const char **argv)
{
  // The leading blank ends any word the caller still has open before the options begin.
  obstack_append_byte(&spec_expansion.collect_obstack, ' ');
  for (int i = 0; i < argc; i++) {
    const char *word = argv[i];
    // Both "-lfoo" and "-l foo" become "-plugin-opt=-pass-through=-lfoo". A final "-l" without a
    // name ends the list.
    if (strncmp(word, "-l", 2) == 0) {
      const char *name = word + 2;
      if (!*name) {
        if (i + 1 == argc)
          break;  // a "-l" that names nothing
        name = argv[++i];
      }
      obstack_append_text(&spec_expansion.collect_obstack, "-plugin-opt=-pass-through=-l");
      obstack_append_text(&spec_expansion.collect_obstack, name);
      obstack_append_byte(&spec_expansion.collect_obstack, ' ');
    } else {
      size_t n = strlen(word);
      // A word ending in ".a" is passed through whole. Any other word, such as "x.o", is dropped.
      if (n >= 2 && strcmp(word + n - 2, ".a") == 0) {
        obstack_append_text(&spec_expansion.collect_obstack, "-plugin-opt=-pass-through=");
        obstack_append_text(&spec_expansion.collect_obstack, word);
        obstack_append_byte(&spec_expansion.collect_obstack, ' ');
      }
    }
  }
  obstack_append_byte(&spec_expansion.collect_obstack, '\0');
  return static_cast<char *>(obstack_close_object(&spec_expansion.collect_obstack));
}

// Makes a value safe for re-expansion as one spec word.
void append_spec_escaped(obstack *ob, const char *value)
{
  for (const char *p = value; *p; p++) {
    // These are the bytes expand_spec_text treats specially. A backslash before each makes that
    // loop add the byte to the word as plain text.
    if (*p == ' ' || *p == '\t' || *p == '\n' || *p == '%' || *p == '\\' || *p == '|')
      obstack_append_byte(ob, '\\');
    obstack_append_byte(ob, *p);
  }
}

// As above, with an empty value kept as an empty word.
static void append_spec_quoted(obstack *ob, const char *value)
{
  if (!*value)
    obstack_append_text(ob, "%\"");
  else
    append_spec_escaped(ob, value);
}

static const char *dumps_spec_function(int argc, const char **argv)
{
  if (argc > 1)
    fatal_error(0, "too many arguments for %%:dumps");
  const char *ext;
  char *current_suffix = nullptr;
  // The extension is chosen in order: an explicit dump base extension, then nothing when a dump
  // base is given, then the argument word, and last the current input's suffix with its dot. For
  // input "foo.c" that is ".c".
  if (command.dump_base_ext)
    ext = command.dump_base_ext;
  else if (command.dump_base && *command.dump_base)
    ext = "";
  else if (argc == 1)
    ext = argv[0];
  else
    ext = current_suffix = concat_strings(*current_input.current_input_suffix ? "." : "",
                                          current_input.current_input_suffix, nullptr);
  char *base;
  const char *tail;
  // A dump base keeps its first aux_base_length bytes as the name. When that length is longer than
  // the text, tail falls back to the start of the base.
  if (command.dump_base && *command.dump_base) {
    base = checked_strdup(command.dump_base);
    tail = base + (static_cast<size_t>(command.aux_base_length) <= strlen(base)
                       ? command.aux_base_length
                       : 0);
  } else if (command.aux_base) {
    base = checked_strdup(command.aux_base);
    tail = base + strlen(base);
  } else {
    // With no dump or aux base, base is the input's file name with its suffix, for example
    // "foo.c", and tail points at ".c".
    base = checked_strndup(current_input.current_input_base,
                           static_cast<size_t>(current_input.current_base_suffixed_length));
    tail = base + current_input.current_base_length;
  }
  char *full;
  // A base that already ends in the extension is used as it is. For "foo.c" with ext ".c", full is
  // "foo.c". The exception is compare-debug's negative mode, which always rebuilds so that ".gk"
  // goes before the extension, giving "foo.gk.c".
  if (command.compare_debug_mode >= 0 && strcmp(tail, ext) == 0) {
    full = base;
  } else {
    // Truncates at tail so that the extension is not doubled: "foo.c" becomes "foo" before ext is
    // appended.
    base[tail - base] = '\0';
    full = concat_strings(base, command.compare_debug_mode < 0 ? ".gk" : "", ext, nullptr);
    free(base);
  }
  if (command.dump_dir) {
    obstack_append_text(&spec_expansion.collect_obstack, " -dumpdir ");
    append_spec_quoted(&spec_expansion.collect_obstack, command.dump_dir);
  }
  obstack_append_text(&spec_expansion.collect_obstack, " -dumpbase ");
  append_spec_quoted(&spec_expansion.collect_obstack, full);
  if (*ext) {
    obstack_append_text(&spec_expansion.collect_obstack, " -dumpbase-ext ");
    append_spec_quoted(&spec_expansion.collect_obstack, ext);
  }
  obstack_append_byte(&spec_expansion.collect_obstack, '\0');
  // full is either the strdup'd base or the concatenation, and each is malloc'd, so one free
  // covers both paths.
  free(full);
  free(current_suffix);
  return static_cast<char *>(obstack_close_object(&spec_expansion.collect_obstack));
}

// A decimal operand of the comparison functions; user spec text can pass
// anything, so a non-number is a spec error rather than a failed check.
static long spec_number(const char *function, const char *text)
{
  char *end;
  errno = 0;
  long value = strtol(text, &end, 10);
  // The text is rejected when it is empty, has bytes left after the number, or is out of range for
  // a long (strtol sets errno).
  if (!*text || *end || errno)
    fatal_error(0, "invalid number %qs in %%:%s", text, function);
  return value;
}

static const char *gt_spec_function(int argc, const char **argv)
{
  if (argc == 0)
    fatal_error(0, "wrong number of arguments to %%:gt");
  // A single word has nothing to compare with, so the condition is false.
  if (argc == 1)
    return nullptr;
  // The value tested comes first and the bound last, as in
  // "%:gt(%{ftree-parallelize-loops=*:%*} 1)", which must hold for 4.
  long bound = spec_number("gt", argv[argc - 1]);
  // Words before the last two are ignored.
  long value = spec_number("gt", argv[argc - 2]);
  return value > bound ? empty_true : nullptr;
}

static const char *debug_level_gt_spec_function(int argc, const char **argv)
{
  if (argc != 1)
    fatal_error(0, "wrong number of arguments to %%:debug-level-gt");
  // For example, a debug level of 2 satisfies "%:debug-level-gt(1)" but not "%:debug-level-gt(2)".
  return driver_debug_info_level() > spec_number("debug-level-gt", argv[0]) ? empty_true
                                                                            : nullptr;
}

static const char *dwarf_version_gt_spec_function(int argc, const char **argv)
{
  if (argc != 1)
    fatal_error(0, "wrong number of arguments to %%:dwarf-version-gt");
  return driver_dwarf_version() > spec_number("dwarf-version-gt", argv[0]) ? empty_true
                                                                           : nullptr;
}

static const char *fortran_preinclude_file_spec_function(int argc, const char **argv)
{
  // The words are, in order, an option prefix, the file, and one extra directory to search.
  if (argc != 3)
    return nullptr;
  const char *file = argv[1];
  char *found = nullptr;
  if (file[0] == '/')
    found = access(file, R_OK) == 0 ? checked_strdup(file) : nullptr;
  else
    found = locate_file(&include_prefixes, file, R_OK, false);
  if (!found) {
    // When the include prefixes fail, a temporary list is built with three places to try: the
    // extra directory, the finclude directory under the target's library tree, and
    // /usr/include/finclude under the sysroot.
    search_path_list extra = {nullptr, 0, "preinclude"};
    insert_search_prefix(&extra, argv[2], nullptr, 0, 0, 0);
    insert_search_prefix(&extra,
                         DRIVER_LIB_DIR DRIVER_MACHINE_SUFFIX "../../../../" DRIVER_TARGET
                                                              "/include/finclude/",
                         nullptr, 0, 0, 0);
    insert_sysroot_prefix_below(&extra, "/usr/include/finclude/", nullptr,
                                driver_settings.sysroot_headers_suffix);
    found = locate_file(&extra, file, R_OK, false);
    // Frees the temporary list entry by entry, since it lives only for this lookup.
    for (search_path_entry *e = extra.head; e;) {
      search_path_entry *next = e->next;
      free(e->prefix);
      free(e);
      e = next;
    }
  }
  if (!found)
    return nullptr;
  // For example, with prefix "-fpre-include=" the result is that prefix joined to the full path
  // found.
  const char *result = collect_concat(argv[0], found, nullptr);
  free(found);
  return result;
}

// The table ends in a null row, which SPEC_FUNCTION_ROWS leaves out of its count. Rows added by
// TARGET_SPEC_FUNCTION_ROWS come before that terminator.
constexpr spec_function_entry spec_function_table[] = {
    {"getenv", getenv_spec_function},
    {"if-exists", if_exists_spec_function},
    {"if-exists-else", if_exists_else_spec_function},
    {"if-exists-then-else", if_exists_then_else_spec_function},
    {"sanitize", sanitize_spec_function},
    {"replace-outfile", replace_outfile_spec_function},
    {"remove-outfile", remove_outfile_spec_function},
    {"version-compare", version_compare_spec_function},
    {"include", include_spec_function},
    {"find-file", find_file_spec_function},
    {"find-plugindir", find_plugindir_spec_function},
    {"print-asm-header", print_asm_header_spec_function},
    {"compare-debug-dump-opt", compare_debug_dump_opt_spec_function},
    {"compare-debug-self-opt", compare_debug_self_opt_spec_function},
    {"pass-through-libs", pass_through_libs_spec_function},
    {"dumps", dumps_spec_function},
    {"gt", gt_spec_function},
    {"debug-level-gt", debug_level_gt_spec_function},
    {"dwarf-version-gt", dwarf_version_gt_spec_function},
    {"fortran-preinclude-file", fortran_preinclude_file_spec_function},
    TARGET_SPEC_FUNCTION_ROWS
    {nullptr, nullptr},
};

static bool is_name_char(char c)
{
  return c_isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
}

// The rows of the table grouped by name length when the driver is
// compiled, each group in table order: a call compares its name with the
// few rows of its length.
enum {
  SPEC_FUNCTION_ROWS = sizeof spec_function_table / sizeof *spec_function_table - 1,
  LONGEST_SPEC_FUNCTION_NAME = 31
};
struct spec_function_index {
  // Row numbers and group starts are held in uint8_t, so the table must keep fewer than 256 rows.
  uint8_t rows[SPEC_FUNCTION_ROWS];
  uint8_t starts[LONGEST_SPEC_FUNCTION_NAME + 2];  // of each length's group
};

static constexpr size_t constant_length(const char *text)
{
  size_t n = 0;
  while (text[n])
    n++;
  return n;
}

static constexpr spec_function_index make_spec_function_index()
{
  spec_function_index index = {};
  int at = 0;
  // This is a counting sort by name length, run at compile time. "gt" lands in the group for
  // length 2 and "getenv" in the group for length 6, each group in table order.
  for (size_t length = 0; length <= LONGEST_SPEC_FUNCTION_NAME; length++) {
    index.starts[length] = static_cast<uint8_t>(at);
    for (int row = 0; row < SPEC_FUNCTION_ROWS; row++)
      if (constant_length(spec_function_table[row].name) == length)
        index.rows[at++] = static_cast<uint8_t>(row);
  }
  index.starts[LONGEST_SPEC_FUNCTION_NAME + 1] = static_cast<uint8_t>(at);
  return index;
}

static constexpr spec_function_index spec_functions_by_length = make_spec_function_index();
// A name longer than the limit falls in no group, so the final start would be short of the row
// count.
static_assert(spec_functions_by_length.starts[LONGEST_SPEC_FUNCTION_NAME + 1] ==
                  SPEC_FUNCTION_ROWS,
              "a spec function's name is longer than the index holds");

static const spec_function_entry *find_spec_function(const char *name, size_t length)
{
  if (length > LONGEST_SPEC_FUNCTION_NAME)
    return nullptr;
  const spec_function_index &index = spec_functions_by_length;
  // The group for LENGTH runs from starts[length] up to the next length's start. An empty group
  // makes the loop run zero times.
  for (int k = index.starts[length]; k < index.starts[length + 1]; k++) {
    const spec_function_entry *entry = &spec_function_table[index.rows[k]];
    // Every name in the group has exactly LENGTH bytes, so equal bytes mean an exact match. NAME
    // can point into spec text without a terminating NUL.
    if (memcmp(entry->name, name, length) == 0)
      return entry;
  }
  return nullptr;
}

static vec<const char *> *take_argbuf(int depth)
{
  vec<const char *> *v = nullptr;
  // The kept vector is taken out of its slot, so a second call at the same depth cannot share it.
  // Depths beyond the kept slots start from null.
  if (depth < KEPT_ARGBUF_DEPTHS) {
    v = spec_expansion.kept_argbufs[depth];
    spec_expansion.kept_argbufs[depth] = nullptr;
  }
  vector_reserve_exact(v, 10);
  return v;
}

static void give_back_argbuf(int depth, vec<const char *> *v)
{
  // The vector goes back into its slot, emptied, only when the slot is free; otherwise it is
  // released.
  if (depth < KEPT_ARGBUF_DEPTHS && !spec_expansion.kept_argbufs[depth]) {
    vec_truncate(v, 0);
    spec_expansion.kept_argbufs[depth] = v;
  } else {
    vec_release(v);
  }
}

// Short texts of a call live in the caller's frame.
enum { CALL_TEXT_BYTES = 256, CALL_ARGV_WORDS = 16 };

// The '(' that ends the name of the call at P, and the ')' that closes it,
// as reading the call finds them.
static const char *read_call(const char *p, const char **open)
{
  // Only letters, digits, '-' and '_' may come before the '('. Anything else, or reaching the end
  // without a '(', is fatal.
  while (*p && *p != '(') {
    if (!is_name_char(*p))
      fatal_error(0, "malformed spec function name");
    p++;
  }
  if (!*p)
    fatal_error(0, "no arguments for spec function");
  *open = p++;
  // The arguments often hold long conditions: the scan jumps from one
  // parenthesis to the next.
  for (int nesting = 1;; p++) {
    // For example, in "if-exists(%{a:(b)} x)", the inner pair raises the nesting to 2 and brings
    // it back to 1, and the last ')' closes the call.
    p += strcspn(p, "()");
    if (!*p || (*p == ')' && --nesting == 0))
      break;
    if (*p == '(')
      nesting++;
  }
  if (!*p)
    fatal_error(0, "malformed spec function arguments");
  return p;
}

// The entry of the call being run: nested calls may have moved the vector.
static spec_call_holding *open_call(uint32_t index)
{
  // Holdings are found by index rather than kept by pointer, because a nested call's push can
  // reallocate the vector.
  return &(*spec_expansion.open_calls)[index];
}

void release_open_spec_calls()
{
  // Frees what calls still open at the end of a run were holding, such as argument copies and argv
  // arrays.
  if (spec_expansion.open_calls)
    for (spec_call_holding &held : *spec_expansion.open_calls) {
      vec_release(held.caller_argbuf);
      vec_release(held.caller_response_argbuf);
      free(held.args_copy);
      free(held.argv);
    }
  vec_release(spec_expansion.open_calls);
}

const char *call_spec_function(const char *p, bool *returned_text, const char *matched)
{
  // The depth selects the kept argbuf, and it tells expansion code that words are being collected
  // as arguments rather than as a command.
  int depth = spec_expansion.spec_function_depth++;
  uint32_t call = vec_length(spec_expansion.open_calls);
  vector_safe_push(spec_expansion.open_calls, spec_call_holding());
  const char *name = p;
  const char *open, *close, *args;
  // A built-in call was read when the driver was built, and its arguments
  // are there as a string of their own; other short ones are copied into
  // this frame.
  char small_args[CALL_TEXT_BYTES];
  // A built-in call's positions come from the built-in tables, so its text is not read again.
  if (const builtin_call *known = builtin_call_at(name)) {
    open = builtin_spec_chars + known->open;
    close = builtin_spec_chars + known->end;
    args = builtin_spec_chars + known->copy;
  } else {
    close = read_call(name, &open);
    size_t args_length = static_cast<size_t>(close - open - 1);
    // For example, arguments of 255 bytes fit the frame buffer with their NUL. Longer ones are
    // copied to the heap, and the holding owns the copy so that release_open_spec_calls can free
    // it if the run ends inside the call.
    if (args_length < sizeof small_args) {
      memcpy(small_args, open + 1, args_length);
      small_args[args_length] = '\0';
      args = small_args;
    } else {
      args = open_call(call)->args_copy = checked_strndup(open + 1, args_length);
    }
  }
  size_t name_length = static_cast<size_t>(open - name);
  p = close + 1;

  const spec_function_entry *entry = find_spec_function(name, name_length);
  if (!entry)
    fatal_error(0, "unknown spec function %q.*s", static_cast<int>(name_length), name);

  // Save the caller's context; a word in progress is set aside as its own
  // object, and the caller's response-file words wait for it.
  spec_word_state saved_word = spec_words;
  spec_words = spec_word_state();
  char *partial = nullptr;
  size_t partial_length = 0;
  // Closing the partial word as an object lets the arguments build their own words on the spec
  // obstack. The text is added back after the call.
  if (saved_word.word_open) {
    partial_length = obstack_object_length(&spec_expansion.spec_obstack);
    partial = static_cast<char *>(obstack_close_object(&spec_expansion.spec_obstack));
  }
  open_call(call)->caller_argbuf = spec_expansion.argbuf;
  open_call(call)->caller_response_argbuf = saved_word.response_argbuf;
  // The arguments expand into a fresh argbuf, so their words never mix with the caller's command.
  spec_expansion.argbuf = take_argbuf(depth);

  if (do_spec_1(args, false, matched) < 0)
    fatal_error(0, "error in arguments to spec function %qs", entry->name);
  // Stores the final argument word, which has no blank after it to end it.
  finish_word();

  uint32_t argc = vec_length(spec_expansion.argbuf);
  const char *small_argv[CALL_ARGV_WORDS];
  const char **argv = small_argv;
  // The frame array holds 15 words and the null after them. With 16 or more words, argv goes to
  // the heap and the holding owns it.
  if (argc >= CALL_ARGV_WORDS)
    argv = open_call(call)->argv = checked_new_array<const char *>(argc + uint64_t{1});
  memcpy(argv, spec_expansion.argbuf->address(), argc * sizeof *argv);
  argv[argc] = nullptr;
  const char *result = entry->handler(static_cast<int>(argc), argv);

  // The holding is looked up again, because the handler's own expansions may have moved the
  // vector.
  spec_call_holding *held = open_call(call);
  free(held->argv);
  held->argv = nullptr;
  give_back_argbuf(depth, spec_expansion.argbuf);
  vec_release(spec_words.response_argbuf);
  spec_expansion.argbuf = held->caller_argbuf;
  saved_word.response_argbuf = held->caller_response_argbuf;
  held->caller_argbuf = held->caller_response_argbuf = nullptr;
  spec_words = saved_word;
  // The caller's partial word is reopened, so a result such as "%:find-file(x)" directly after
  // text joins that word.
  if (partial)
    word_add_text_n(partial, partial_length);

  const char *after = p;
  // The result is expanded in the restored context, so its words join the caller's. A failed
  // expansion returns null, which callers treat as -1.
  if (result && do_spec_1(result, false, nullptr) < 0)
    after = nullptr;
  // This tells callers whether the function returned text, even text that is empty like
  // empty_true.
  if (returned_text)
    *returned_text = result != nullptr;
  spec_expansion.spec_function_depth--;
  // The holding is popped last, after any nested call in the result's expansion has pushed and
  // popped its own.
  free(vec_pop(spec_expansion.open_calls).args_copy);
  return after;
}
