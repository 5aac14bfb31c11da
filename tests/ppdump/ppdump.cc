// ppdump: the preprocessor library's test program. It reads one file with
// the preprocessor's usual options and writes the preprocessed text, the
// macros defined (-dM, -dD), make rules (-M and its family), the headers
// entered (-H; -remap reads the directories' remap files), or, for tests,
// the prepared lines (--lines), the raw tokens (--raw-tokens), the expanded
// tokens (--tokens), the interpreted bytes of each literal (--literals) or
// the value of each #if and #elif (--if-values). --deferred-pragma=SPACE:NAME
// (or =NAME) registers a pragma the library hands on as tokens, as a
// compiler's OpenMP pragmas are; the text prints it back as a pragma line.
// Reports go through the program's diagnostic engine.
#include "diagnostics/diagnostic.h"
#include "diagnostics/input.h"
#include "diagnostics/json.h"
#include "libsprenk/preprocessor.h"
#include "options/option-decode.h"
#include "options/option-table.h"
#include "options/opts.h"
#include "support/alloc.h"
#include "support/char-class.h"
#include "support/file-names.h"
#include "support/system-utils.h"
#include "support/terminal-text.h"
#include "tests/common/reader-probes.h"
#include "tests/libsprenk/expr-value-text.h"
#include "tests/ppdump/table-arena.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <sys/stat.h>

enum dump_mode {
  DUMP_TEXT,
  DUMP_LINES,
  DUMP_RAW_TOKENS,
  DUMP_TOKENS,
  DUMP_LOCATIONS,
  DUMP_LITERALS,
  DUMP_IF_VALUES,
};

enum { MAX_LIST = 256 };

// Words of a repeated option, in command-line order.
struct word_list {
  const char *words[MAX_LIST];
  int count = 0;
  bool add(const char *word)
  {
    if (count == MAX_LIST)
      return false;
    words[count++] = word;
    return true;
  }
};

struct ppdump_settings {
  dump_mode mode = DUMP_TEXT;
  const char *input = nullptr;
  source_dialect dialect = DIALECT_KAV17;
  bool dialect_given = false;
  bool cplusplus = false;
  bool assembler = false;
  bool objc = false;
  bool no_linemarkers = false;
  bool keep_comments = false;
  bool keep_comments_in_macros = false;
  int trigraphs = -1;
  bool werror = false;
  bool traditional = false;
  bool directives_only = false;
  bool dollars = true;
  int tracking = -1;
  bool warn_unused_macros = false;
  // The warning options, in command-line order, for the reader's options.
  decoded_option warnings[MAX_LIST];
  int warning_count = 0;
  const char *input_charset = nullptr;
  const char *exec_charset = nullptr;
  const char *wide_charset = nullptr;
  const char *defines[256];
  bool define_is_undef[256];
  int define_count = 0;
  word_list quote_dirs, bracket_dirs, system_dirs, after_dirs, includes, macro_files;
  word_list assertions; // -A PRED=ANSWER, or -A -PRED=ANSWER to retract
  char macro_dump = 0; // 'M' or 'D'
  int deps_style = 0;  // 2 every header, 1 without system headers
  bool deps_with_output = false;
  bool deps_missing = false;
  bool deps_phony = false;
  bool deps_modules = false;  // -Mmodules
  bool header_unit = false;   // -fmodule-header: the input is a header unit
  bool modules = false;       // -fmodules-ts: module control lines are read
  const char *module = nullptr;      // --module=NAME: the module provided
  const char *module_file = nullptr; // --module-file=FILE: its compiled file
  word_list imports;                 // --import=NAME, each module imported
  word_list deferred_pragmas; // --deferred-pragma=SPACE:NAME; the Nth has id N
  bool list_includes = false; // -H
  bool remap = false;
  const char *deps_file = nullptr;
  word_list targets;
  bool target_quoted[MAX_LIST];
};

// ---- Diagnostics through the engine ----

static int reason_option(int reason)
{
  switch (reason) {
  case DR_DEPRECATED: return OPT_Wdeprecated;
  case DR_COMMENTS: return OPT_Wcomment;
  case DR_TRIGRAPHS: return OPT_Wtrigraphs;
  case DR_MULTICHAR: return OPT_Wmultichar;
  case DR_TRADITIONAL: return OPT_Wtraditional;
  case DR_LONG_LONG: return OPT_Wlong_long;
  case DR_ENDIF_LABELS: return OPT_Wendif_labels;
  case DR_VARIADIC_MACROS: return OPT_Wvariadic_macros;
  case DR_BUILTIN_MACRO_REDEFINED: return OPT_Wbuiltin_macro_redefined;
  case DR_UNDEF: return OPT_Wundef;
  case DR_UNUSED_MACROS: return OPT_Wunused_macros;
  case DR_CXX_OPERATOR_NAMES: return OPT_Wcplusplus_compat;
  case DR_NORMALIZE: return OPT_Wnormalized_eq;
  case DR_LITERAL_SUFFIX: return OPT_Wliteral_suffix;
  case DR_DATE_TIME: return OPT_Wdate_time;
  case DR_PEDANTIC: return OPT_Wpedantic;
  case DR_C90_C99_COMPAT: return OPT_Wc90_c99_compat;
  case DR_C11_C2X_COMPAT: return OPT_Wc11_c2x_compat;
  case DR_CXX11_COMPAT: return OPT_Wcplusplus11_compat;
  case DR_EXPANSION_TO_DEFINED: return OPT_Wexpansion_to_defined;
  case DR_BIDIRECTIONAL: return OPT_Wbidi_chars_eq;
  default: return 0;
  }
}

static diagnostic_kind level_kind(int level)
{
  switch (level) {
  case DL_WARNING: case DL_WARNING_SYSHDR: return DK_WARNING;
  case DL_PEDWARN: return DK_PEDWARN;
  case DL_ERROR: return DK_ERROR;
  case DL_ICE: return DK_ICE;
  case DL_NOTE: return DK_NOTE;
  default: return DK_FATAL;
  }
}

static void write_text_so_far();

static bool report(preprocessor_reader *, int level, int reason, located_ranges *ranges,
                   const char *format, va_list *args)
{
  diagnostic_info diagnostic;
  diagnostic_kind kind = level_kind(level);
  // A fatal report ends the program: the text read before it is written
  // first, as a compiler's preprocessed output holds it.
  if (kind == DK_FATAL)
    write_text_so_far();
  diagnostic_set_info(&diagnostic, format, args, ranges, kind);
  diagnostic.option = kind == DK_WARNING || kind == DK_PEDWARN ? reason_option(reason) : 0;
  // Each report is a group of its own, as from the engine's entry points:
  // JSON output then nests nothing under an earlier report.
  diagnostic_group_enter(&global_diagnostic_state);
  // A #warning is shown even from a system header.
  bool in_system_headers = global_diagnostic_state.warn_in_system_headers;
  if (level == DL_WARNING_SYSHDR)
    global_diagnostic_state.warn_in_system_headers = true;
  bool reported = diagnostic_emit(&global_diagnostic_state, &diagnostic);
  global_diagnostic_state.warn_in_system_headers = in_system_headers;
  diagnostic_group_leave(&global_diagnostic_state);
  return reported;
}

static char *option_name(diagnostic_state *, int option, diagnostic_kind, diagnostic_kind)
{
  if (option <= 0)
    return nullptr;
  return checked_strdup(option_table.rows[option].text);
}

// ---- Options ----

struct dialect_option {
  uint32_t option;
  source_dialect dialect;
};

static const dialect_option dialect_options[] = {
    {OPT_std_eq_c89, DIALECT_STDC89},          {OPT_std_eq_c90, DIALECT_STDC89},
    {OPT_std_eq_iso9899_1990, DIALECT_STDC89}, {OPT_std_eq_iso9899_199409, DIALECT_STDC94},
    {OPT_std_eq_c99, DIALECT_STDC99},          {OPT_std_eq_c9x, DIALECT_STDC99},
    {OPT_std_eq_iso9899_1999, DIALECT_STDC99}, {OPT_std_eq_iso9899_199x, DIALECT_STDC99},
    {OPT_std_eq_c11, DIALECT_STDC11},          {OPT_std_eq_c1x, DIALECT_STDC11},
    {OPT_std_eq_iso9899_2011, DIALECT_STDC11}, {OPT_std_eq_c17, DIALECT_STDC17},
    {OPT_std_eq_c18, DIALECT_STDC17},          {OPT_std_eq_iso9899_2017, DIALECT_STDC17},
    {OPT_std_eq_iso9899_2018, DIALECT_STDC17}, {OPT_std_eq_c2x, DIALECT_STDC2X},
    {OPT_std_eq_kav89, DIALECT_KAV89},         {OPT_std_eq_kav90, DIALECT_KAV89},
    {OPT_std_eq_kav99, DIALECT_KAV99},         {OPT_std_eq_kav9x, DIALECT_KAV99},
    {OPT_std_eq_kav11, DIALECT_KAV11},         {OPT_std_eq_kav1x, DIALECT_KAV11},
    {OPT_std_eq_kav17, DIALECT_KAV17},         {OPT_std_eq_kav18, DIALECT_KAV17},
    {OPT_std_eq_kav2x, DIALECT_KAV2X},         {OPT_std_eq_cplusplus98, DIALECT_CXX98},
    {OPT_std_eq_cplusplus03, DIALECT_CXX98},   {OPT_std_eq_cplusplus11, DIALECT_CXX11},
    {OPT_std_eq_cplusplus0x, DIALECT_CXX11},   {OPT_std_eq_cplusplus14, DIALECT_CXX14},
    {OPT_std_eq_cplusplus1y, DIALECT_CXX14},   {OPT_std_eq_cplusplus17, DIALECT_CXX17},
    {OPT_std_eq_cplusplus1z, DIALECT_CXX17},   {OPT_std_eq_cplusplus20, DIALECT_CXX20},
    {OPT_std_eq_cplusplus2a, DIALECT_CXX20},   {OPT_std_eq_cplusplus23, DIALECT_CXX23},
    {OPT_std_eq_cplusplus2b, DIALECT_CXX23},   {OPT_std_eq_kavplusplus98, DIALECT_KAVXX98},
    {OPT_std_eq_kavplusplus03, DIALECT_KAVXX98}, {OPT_std_eq_kavplusplus11, DIALECT_KAVXX11},
    {OPT_std_eq_kavplusplus0x, DIALECT_KAVXX11}, {OPT_std_eq_kavplusplus14, DIALECT_KAVXX14},
    {OPT_std_eq_kavplusplus1y, DIALECT_KAVXX14}, {OPT_std_eq_kavplusplus17, DIALECT_KAVXX17},
    {OPT_std_eq_kavplusplus1z, DIALECT_KAVXX17}, {OPT_std_eq_kavplusplus20, DIALECT_KAVXX20},
    {OPT_std_eq_kavplusplus2a, DIALECT_KAVXX20}, {OPT_std_eq_kavplusplus23, DIALECT_KAVXX23},
    {OPT_std_eq_kavplusplus2b, DIALECT_KAVXX23},
};

static bool dialect_of_option(uint64_t option, source_dialect *dialect)
{
  for (const dialect_option &row : dialect_options) {
    if (row.option == option) {
      *dialect = row.dialect;
      return true;
    }
  }
  return false;
}

static uint32_t language_bit(const char *name)
{
  for (uint32_t i = 0; option_table.language_names[i]; i++)
    if (strcmp(option_table.language_names[i], name) == 0)
      return 1u << i;
  return 0;
}

static void add_define(ppdump_settings *s, const char *text, bool undef)
{
  if (s->define_count < 256) {
    s->define_is_undef[s->define_count] = undef;
    s->defines[s->define_count++] = text;
  }
}

static bool handle_decoded(ppdump_settings *s, const decoded_option &d)
{
  const char *arg = d.argument;
  switch (d.option_index) {
  case OPTION_INPUT_FILE: s->input = arg; return true;
  case OPT_x:
    s->cplusplus = strcmp(arg, "c++") == 0;
    s->assembler = strcmp(arg, "assembler-with-cpp") == 0;
    s->objc = strcmp(arg, "objective-c") == 0;
    return s->cplusplus || s->assembler || s->objc || strcmp(arg, "c") == 0;
  case OPT_ansi:
    s->dialect = s->cplusplus ? DIALECT_CXX98 : DIALECT_STDC89;
    s->dialect_given = true;
    return true;
  case OPT_D: add_define(s, arg, false); return true;
  case OPT_U: add_define(s, arg, true); return true;
  // ppdump defines no system or target macros for -undef to drop.
  case OPT_undef: return true;
  case OPT_C: s->keep_comments = true; return true;
  case OPT_CC: s->keep_comments = s->keep_comments_in_macros = true; return true;
  case OPT_P: s->no_linemarkers = true; return true;
  case OPT_trigraphs: s->trigraphs = 1; return true;
  case OPT_traditional_cpp: s->traditional = true; return true;
  case OPT_fdirectives_only: s->directives_only = d.value != 0; return true;
  case OPT_fdollars_in_identifiers: s->dollars = d.value != 0; return true;
  case OPT_finput_charset_eq: s->input_charset = arg; return true;
  case OPT_fexec_charset_eq: s->exec_charset = arg; return true;
  case OPT_fwide_exec_charset_eq: s->wide_charset = arg; return true;
  // Through the compiler's own handler, which ignores values out of range.
  case OPT_ftabstop_eq:
    return common_handle_option(&global_options, &global_options_set, &d, FLAG_COMMON,
                                DK_UNSPECIFIED, 0, nullptr, &global_diagnostic_state, nullptr);
  case OPT_ftrack_macro_expansion: s->tracking = 2; return true;
  case OPT_ftrack_macro_expansion_eq:
    s->tracking = int(d.value);
    return d.value <= 2;
  case OPT_Wunused_macros: s->warn_unused_macros = d.value != 0; return true;
  case OPT_Werror: s->werror = d.value != 0; return true;
  case OPT_fdiagnostics_color_eq:
    context_color_setup(&global_diagnostic_state, int(d.value));
    return true;
  case OPT_fdiagnostics_format_eq:
    diagnostic_output_format_init(&global_diagnostic_state, int(d.value));
    return true;
  // ppdump has no default system directories for -nostdinc to remove.
  case OPT_nostdinc:
    return true;
  case OPT_I: return s->bracket_dirs.add(arg);
  case OPT_iquote: return s->quote_dirs.add(arg);
  case OPT_isystem: return s->system_dirs.add(arg);
  case OPT_idirafter: return s->after_dirs.add(arg);
  case OPT_include: return s->includes.add(arg);
  case OPT_imacros: return s->macro_files.add(arg);
  case OPT_d:
    s->macro_dump = arg[0];
    return (arg[0] == 'M' || arg[0] == 'D') && arg[1] == '\0';
  case OPT_M: case OPT_MM: case OPT_MD: case OPT_MMD:
    s->deps_style = d.option_index == OPT_M || d.option_index == OPT_MD ? 2 : 1;
    s->deps_with_output = d.option_index == OPT_MD || d.option_index == OPT_MMD;
    return true;
  case OPT_MF: s->deps_file = arg; return true;
  case OPT_H: s->list_includes = true; return true;
  case OPT_A: return s->assertions.add(arg);
  case OPT_remap: s->remap = true; return true;
  case OPT_MG: s->deps_missing = true; return true;
  case OPT_MP: s->deps_phony = true; return true;
  case OPT_Mmodules: case OPT_Mno_modules:
    s->deps_modules = d.option_index == OPT_Mmodules;
    return true;
  case OPT_fmodule_header: s->header_unit = true; return true;
  case OPT_fmodules_ts: s->modules = d.value != 0; return true;
  case OPT_MT: case OPT_MQ:
    s->target_quoted[s->targets.count] = d.option_index == OPT_MQ;
    return s->targets.add(arg);
  default:
    // As a compiler's preprocessor, ppdump takes every warning option; the
    // reader keeps those it has fields for.
    if (d.option_index < option_table.option_count &&
        option_table.rows[d.option_index].flags & FLAG_WARNING) {
      if (s->warning_count == MAX_LIST)
        return false;
      s->warnings[s->warning_count++] = d;
      return true;
    }
    return dialect_of_option(d.option_index, &s->dialect) ? (s->dialect_given = true) : false;
  }
}

static bool dump_mode_of(const char *word, dump_mode *mode)
{
  static const struct {
    const char *option;
    dump_mode mode;
  } modes[] = {
      {"--lines", DUMP_LINES},
      {"--raw-tokens", DUMP_RAW_TOKENS},
      {"--tokens", DUMP_TOKENS},
      {"--locations", DUMP_LOCATIONS},
      {"--literals", DUMP_LITERALS},
      {"--if-values", DUMP_IF_VALUES},
  };
  for (const auto &row : modes) {
    if (strcmp(word, row.option) == 0) {
      *mode = row.mode;
      return true;
    }
  }
  return false;
}

// The modules a compiler would find in the unit, for the dependency rules:
// the test program names them itself.
static bool module_option(ppdump_settings *s, const char *word)
{
  if (strncmp(word, "--module=", 9) == 0)
    s->module = word + 9;
  else if (strncmp(word, "--module-file=", 14) == 0)
    s->module_file = word + 14;
  else if (strncmp(word, "--import=", 9) == 0)
    return s->imports.add(word + 9);
  else
    return false;
  return true;
}

// The namespace of a deferred pragma's word (empty for none) and its name.
static std::string pragma_space(const char *word)
{
  const char *colon = strchr(word, ':');
  return colon ? std::string(word, size_t(colon - word)) : std::string();
}

static const char *pragma_name(const char *word)
{
  const char *colon = strchr(word, ':');
  return colon ? colon + 1 : word;
}

// The same pragma given again is deferred once: registering it twice, or a
// name as both a pragma and a namespace, is the library's internal error,
// so the clash is a malformed option here. An empty SPACE is no space.
static bool deferred_pragma_option(ppdump_settings *s, const char *word)
{
  const size_t length = strlen("--deferred-pragma=");
  if (strncmp(word, "--deferred-pragma=", length) != 0)
    return false;
  const char *pragma = word + length + (word[length] == ':');
  std::string space = pragma_space(pragma);
  const char *name = pragma_name(pragma);
  if (*name == '\0' || strchr(name, ':'))
    return false;
  const word_list &given = s->deferred_pragmas;
  for (int i = 0; i < given.count; i++) {
    std::string other_space = pragma_space(given.words[i]);
    const char *other_name = pragma_name(given.words[i]);
    if (space == other_space && strcmp(name, other_name) == 0)
      return true;
    if ((space.empty() && other_space == name) || (other_space.empty() && space == other_name))
      return false;
  }
  return s->deferred_pragmas.add(space.empty() ? name : pragma);
}

// Each deferred pragma, SPACE:NAME or NAME, under its id.
static bool register_deferred_pragmas(preprocessor_reader *reader, const word_list &pragmas)
{
  for (int i = 0; i < pragmas.count; i++) {
    std::string space = pragma_space(pragmas.words[i]);
    if (!register_deferred_pragma(reader, space.empty() ? nullptr : space.c_str(),
                                  pragma_name(pragmas.words[i]), uint32_t(i + 1), false, false))
      return false;
  }
  return true;
}

// A full disk or a closed pipe fails the run, as it fails the drivers'; a
// run that failed already keeps its status. FIRST_ERROR is the error number
// of a write that failed before, which the stream, dropping what it could
// not write, may no longer show. Standard error is checked last, as the
// report goes there; its own failure has nowhere to be told.
static int finish_output(int status, int first_error)
{
  int error = standard_output_error();
  if (error != 0 && first_error)
    error = first_error;
  if (error > 0)
    fprintf(stderr, "ppdump: error writing to standard output: %s\n", error_text(error));
  else if (error < 0)
    fputs("ppdump: error writing to standard output\n", stderr);
  bool lost = error != 0 || standard_error_failed();
  return lost && status == EXIT_CODE_SUCCESS ? EXIT_CODE_ERRORS : status;
}

static const char usage[] = "usage: ppdump [options] "
                            "[--lines|--raw-tokens|--tokens|--locations|--literals|--if-values] "
                            "FILE\n";

static void print_help()
{
  fputs(usage, stdout);
  fputs("Preprocesses FILE (\"-\" for standard input) and writes the text, or with\n"
        "  --lines       the prepared lines and their notes\n"
        "  --raw-tokens  the tokens before expansion\n"
        "  --tokens      the expanded tokens, with expansion and spelling locations\n"
        "  --locations   the expanded tokens with their location chains\n"
        "  --literals    the interpreted bytes of each literal\n"
        "  --if-values   the value of each #if and #elif\n"
        "Options as the compiler's: -D -U -undef -I -iquote -isystem -idirafter -include\n"
        "  -imacros -nostdinc -x -std= -ansi -P -C -CC -dM -dD -M -MM -MD -MMD -MF -MG -MP\n"
        "  -MT -MQ -Mmodules -H -A -remap -trigraphs -traditional-cpp -fdirectives-only\n"
        "  -finput-charset= -fexec-charset= -fwide-exec-charset= -ftabstop= -pedantic\n"
        "  -ftrack-macro-expansion -fdollars-in-identifiers -fmodule-header -fmodules-ts\n"
        "  -W options -fdiagnostics-color= -fdiagnostics-format=; for module rules\n"
        "  --module=NAME --module-file=FILE --import=NAME; --deferred-pragma=[SPACE:]NAME\n"
        "  registers a pragma that is handed on as tokens\n",
        stdout);
}

static bool parse_arguments(ppdump_settings *s, int argc, const char **argv)
{
  uint32_t mask = language_bit("C") | language_bit("C++") | FLAG_COMMON | FLAG_TARGET |
                  FLAG_DRIVER;
  for (int i = 1; i < argc;) {
    const char *word = argv[i];
    if (dump_mode_of(word, &s->mode) || module_option(s, word) ||
        deferred_pragma_option(s, word)) {
      i++;
      continue;
    }
    if (strcmp(word, "--help") == 0) {
      print_help();
      exit(finish_output(EXIT_CODE_SUCCESS, 0));
    }
    if (strcmp(word, "-") == 0 || word[0] != '-') {
      if (s->input) {
        error_here("a second input file %qs: ppdump reads one file", word);
        return false;
      }
      s->input = word[0] == '-' ? "" : word;
      i++;
      continue;
    }
    decoded_option decoded;
    i += int(decode_cmdline_option(&argv[i], mask, &decoded));
    if (decoded.errors || !handle_decoded(s, decoded)) {
      // The word can name a file: its controls are spelled as in reports.
      fprintf(stderr, "ppdump: unsupported or malformed option '%s'\n",
              spelled_terminal_text(decoded.as_written).text);
      return false;
    }
  }
  if (s->input == nullptr) {
    fputs(usage, stderr);
    return false;
  }
  // Directives-only text and the dumps of expanded tokens are read as
  // tokens; traditional text is not.
  if (s->traditional && s->directives_only) {
    fprintf(stderr, "ppdump: -fdirectives-only is incompatible with -traditional-cpp\n");
    return false;
  }
  if (s->traditional &&
      (s->mode == DUMP_TOKENS || s->mode == DUMP_LOCATIONS || s->mode == DUMP_LITERALS ||
       s->mode == DUMP_IF_VALUES)) {
    fprintf(stderr, "ppdump: -traditional-cpp makes text, not the tokens these dumps show\n");
    return false;
  }
  return true;
}

// The warnings go through the option record, as a compiler's do: it starts
// from the reader's defaults and each option reaches the reader in turn.
static void apply_warnings(cpp_reader_options *o, const ppdump_settings &s)
{
  options_from_reader_warnings(&global_options, o);
  for (int i = 0; i < s.warning_count; i++) {
    const decoded_option &d = s.warnings[i];
    store_option_value(&global_options, &global_options_set, d.option_index, d.value,
                       d.argument, DK_UNSPECIFIED, UNKNOWN_LOCATION, nullptr, d.mask);
    reader_warning_from_option(&global_options, d.option_index, o);
  }
  // '$' in a name is an extension, reported only in a pedantic run.
  o->warn_dollar_signs = o->pedantic_mode;
}

static void apply_settings(preprocessor_reader *reader, const ppdump_settings &s)
{
  cpp_reader_options *o = options_of(reader);
  apply_warnings(o, s);
  o->objc_mode = s.objc;
  o->drop_comments = !s.keep_comments;
  o->drop_comments_in_macros = !s.keep_comments_in_macros;
  if (s.trigraphs >= 0)
    o->trigraph_sequences = uint8_t(s.trigraphs);
  o->traditional_mode = s.traditional;
  o->directives_only = s.directives_only;
  o->dollars_in_identifiers = s.dollars;
  o->warn_unused_macro = s.warn_unused_macros;
  o->tab_stop = uint8_t(global_diagnostic_state.tab_stop);
  if (s.tracking >= 0)
    o->macro_expansion_tracking = uint8_t(s.tracking);
  o->deps_style = s.deps_style;
  o->deps_missing_files = s.deps_missing;
  o->deps_phony_targets = s.deps_phony;
  o->deps_module_output = s.deps_modules;
  o->module_support = s.modules;
  o->list_included_files = s.list_includes;
  o->use_remap_files = s.remap;
  o->deps_need_preprocessed_output = s.deps_with_output || !s.deps_missing;
  if (s.input_charset)
    o->input_charset_name = s.input_charset;
  if (s.exec_charset)
    o->narrow_charset_name = s.exec_charset;
  if (s.wide_charset)
    o->wide_charset_name = s.wide_charset;
}

static source_dialect chosen_dialect(const ppdump_settings &s)
{
  if (s.assembler)
    return DIALECT_ASM;
  if (s.dialect_given)
    return s.dialect;
  return s.cplusplus ? DIALECT_KAVXX17 : DIALECT_KAV17;
}

// ---- Output ----

static expanded_location where_in_file(linemap_set *set, location_t location)
{
  if (location_is_adhoc(location))
    location = adhoc_locus(set, location);
  const ordinary_map *map = linemap_find_ordinary_map(set, location);
  expanded_location result = {};
  if (map) {
    result.file = map->file_name;
    result.line = int32_t(ordinary_map_line(map, location));
    result.column = int32_t(ordinary_map_column(map, location));
  }
  return result;
}

static expanded_location where(location_t location)
{
  return where_in_file(line_table, location);
}

static void print_flags(uint16_t flags)
{
  static const struct {
    uint16_t bit;
    const char *name;
  } names[] = {
      {TOK_SPACE_BEFORE, "SPACE_BEFORE"},     {TOK_DIGRAPH, "DIGRAPH"},
      {TOK_NAMED_OPERATOR, "NAMED_OPERATOR"}, {TOK_FALLTHROUGH_BEFORE, "FALLTHROUGH_BEFORE"},
      {TOK_LINE_START, "LINE_START"},         {TOK_COLON_PAIR, "COLON_PAIR"},
      {TOK_NO_EXPAND, "NO_EXPAND"},
  };
  const char *separator = "";
  for (const auto &row : names) {
    if (flags & row.bit) {
      printf("%s%s", separator, row.name);
      separator = "|";
    }
  }
  if (*separator == '\0')
    printf("-");
}

// A spelling on one line: tabs, newlines, backslashes and control bytes
// escaped, so that tests can split the fields at tabs.
static void print_escaped(const unsigned char *text, uint64_t length)
{
  for (uint64_t i = 0; i < length; i++) {
    unsigned char c = text[i];
    if (c == '\\')
      fputs("\\\\", stdout);
    else if (c == '\n')
      fputs("\\n", stdout);
    else if (c == '\t')
      fputs("\\t", stdout);
    else if (c < 0x20 || c == 0x7f)
      printf("\\x%02x", c);
    else
      putchar(c);
  }
}

// One token a line, tab-separated: kind, escaped spelling, flags, and the
// locations given.
static void print_token_record(preprocessor_reader *reader, const preproc_token *token)
{
  const char *kind =
      cpp_kind_category(token->kind) == TC_OPERATOR ? "OP" : cpp_kind_name(token->kind, 0);
  printf("%s\t", kind);
  // The end of the input, of a module line and padding have no spelling.
  if (cpp_kind_category(token->kind) != TC_NONE) {
    uint64_t bound = cpp_spelling_bound(token);
    unsigned char *text = static_cast<unsigned char *>(checked_malloc(bound + 1));
    unsigned char *end = cpp_write_token_text(reader, token, text, true);
    print_escaped(text, uint64_t(end - text));
    free(text);
  }
  putchar('\t');
  print_flags(token->flags);
}

static void dump_raw_tokens(preprocessor_reader *reader)
{
  for (;;) {
    const preproc_token *token = probe_raw_token(reader);
    expanded_location at = where(token->location);
    print_token_record(reader, token);
    printf("\t%u:%d\n", uint32_t(at.line), at.column);
    if (token->kind == TK_EOF)
      break;
  }
}

static void dump_lines(preprocessor_reader *reader)
{
  uint32_t number = 0;
  const unsigned char *text;
  uint64_t length;
  while (probe_prepare_line(reader, &text, &length)) {
    printf("%u: ", ++number);
    fwrite(text, 1, size_t(length), stdout);
    putchar('\n');
    for (uint32_t i = 0, count = probe_line_note_count(reader); i < count; i++) {
      probe_line_note note = probe_line_note_at(reader, i);
      if (note.kind == '\n')
        continue;
      long offset = long(note.offset);
      if (note.kind == '\\' || note.kind == ' ')
        printf("  note %ld %s\n", offset, note.kind == ' ' ? "splice-space" : "splice");
      else
        printf("  note %ld ??%c\n", offset, int(note.kind));
    }
  }
}

static bool is_literal_kind(int kind)
{
  int plain = userdef_char_to_plain(userdef_string_to_plain(kind));
  return (plain >= TK_CHAR && plain <= TK_UTF8CHAR) ||
         (plain >= TK_STRING && plain <= TK_UTF8STRING);
}

// Each string or character literal: "LINE:COLUMN bytes", the bytes in hex
// with the terminator, and for a character constant " = value".
static void dump_literals(preprocessor_reader *reader)
{
  for (const preproc_token *token = cpp_get_token(reader); token->kind != TK_EOF;
       token = cpp_get_token(reader)) {
    if (!is_literal_kind(token->kind))
      continue;
    int kind = userdef_char_to_plain(userdef_string_to_plain(token->kind));
    expanded_location at = where(token->location);
    printf("%u:%d", uint32_t(at.line), at.column);
    byte_string in = {token->value.str.length, token->value.str.text}, out;
    if (!interpret_string_plain(reader, &in, 1, &out, kind)) {
      printf(" error\n");
      continue;
    }
    for (uint32_t i = 0; i < out.length; i++)
      printf(" %02x", out.text[i]);
    free(const_cast<unsigned char *>(out.text));
    if (kind == token->kind && kind >= TK_CHAR && kind <= TK_UTF8CHAR) {
      uint32_t characters;
      bool unsignedp;
      uint32_t value = interpret_char_constant(reader, token, &characters, &unsignedp);
      if (unsignedp)
        printf(" = %uu", value);
      else
        printf(" = %d", int32_t(value));
    }
    putchar('\n');
  }
}

// The rest of the directive line, through the directive's own end.
static void read_directive_line(preprocessor_reader *reader)
{
  while (cpp_get_token(reader)->kind != TK_EOF) {
  }
}

static bool is_conditional_directive(const preproc_token *name)
{
  static const char *const names[] = {"ifdef", "ifndef", "else", "endif", "elifdef", "elifndef"};
  for (const char *text : names)
    if (cpp_token_is_name(name, text))
      return true;
  return false;
}

// Every #if and #elif, in every group, evaluated on its own: "LINE: VALUE"
// or "LINE: error". The other conditional directives are read over, so that
// no group is skipped; every other directive runs (macros are defined).
static void dump_if_values(preprocessor_reader *reader)
{
  for (;;) {
    const preproc_token *token = probe_scan_token(reader);
    if (token->kind == TK_EOF)
      break;
    if (token->kind != TK_HASH || !(token->flags & TOK_LINE_START))
      continue;
    uint32_t line = uint32_t(where(token->location).line);
    bool indented = (token->flags & TOK_SPACE_BEFORE) != 0;
    const preproc_token *name = probe_directive_name(reader);
    bool is_if = cpp_token_is_name(name, "if");
    if (is_if || cpp_token_is_name(name, "elif")) {
      expr_value value;
      if (probe_evaluate_if(reader, is_if, &value))
        printf("%u: %s\n", line, expr_value_text(value, options_of(reader)->precision).c_str());
      else
        printf("%u: error\n", line);
    } else if (is_conditional_directive(name)) {
      read_directive_line(reader);
    } else if (name->kind != TK_EOF) {
      probe_run_directive(reader, indented);
    }
    probe_leave_directive(reader);
  }
}

// The text output is gathered here and written in large pieces: one stdio
// call per token costs more than scanning the token.
struct output_buffer {
  enum { SIZE = 1 << 16 };
  char data[SIZE];
  size_t used = 0;
  size_t kept = 0; // data begins with these, written out: see keep_splice_context
  uint64_t flushed = 0; // the output's length, less used
  int error = 0; // the error number of the first write that failed
};

static void write_out(output_buffer *out, const void *text, size_t n)
{
  if (fwrite(text, 1, n, stdout) != n && out->error == 0)
    out->error = errno;
}

// How many of the LENGTH bytes of TEXT stand before their trailing blanks,
// which a splice may have between its backslash and the line end.
static size_t length_before_blanks(const char *text, size_t length)
{
  while (length > 0 && char_has_class(uint8_t(text[length - 1]), CC_HSPACE_OR_NUL))
    length--;
  return length;
}

// What the splice test at a line end reads of the LENGTH bytes of TEXT,
// whatever follows them: the last three before their trailing blanks (a
// "??/"), and two of those blanks at most (a "/" after them looks back
// over two), as many more read alike. Returns how many bytes are kept,
// from *START.
static size_t splice_context(const char *text, size_t length, size_t *start)
{
  size_t body = length_before_blanks(text, length);
  *start = body > 3 ? body - 3 : 0;
  return std::min(length, body + 2) - *start;
}

// The bytes in the buffer are all written out. What a line end's splice
// test reads of them stays, so that the test sees the output's end in the
// buffer however long the blanks it ends in: a backslash before them may
// have gone out long before.
static void keep_splice_context(output_buffer *out)
{
  size_t start;
  size_t kept = splice_context(out->data, out->used, &start);
  memmove(out->data, out->data + start, kept);
  out->flushed += out->used - kept;
  out->used = out->kept = kept;
}

// Out of line: it runs once a buffer, and inlined where each character and
// token is emitted it slows every one of them.
__attribute__((noinline)) static void flush_output(output_buffer *out)
{
  write_out(out, out->data + out->kept, out->used - out->kept);
  keep_splice_context(out);
}

// How many bytes the output holds so far, written out or not.
static uint64_t output_position(const output_buffer *out)
{
  return out->flushed + out->used;
}

// Room for N more bytes; a piece larger than the room left after a flush
// goes out on its own.
static char *reserve(output_buffer *out, size_t n)
{
  if (out->used + n > output_buffer::SIZE)
    flush_output(out);
  return out->used + n <= output_buffer::SIZE ? out->data + out->used : nullptr;
}

// A piece larger than the room left after a flush goes out on its own, out
// of line, so that the common path of emit stays small enough to inline.
__attribute__((noinline)) static void emit_large_piece(output_buffer *out, const void *text,
                                                       size_t n)
{
  write_out(out, text, n);
  // The test reads the piece after what it reads of the output before it,
  // which decides for a piece of blanks.
  size_t start;
  size_t kept = splice_context(static_cast<const char *>(text), n, &start);
  memcpy(out->data + out->used, static_cast<const char *>(text) + start, kept);
  out->flushed += n - kept;
  out->used += kept;
  keep_splice_context(out);
}

static void emit(output_buffer *out, const void *text, size_t n)
{
  char *at = reserve(out, n);
  if (at == nullptr) {
    emit_large_piece(out, text, n);
    return;
  }
  memcpy(at, text, n);
  out->used += n;
}

static void emit_char(output_buffer *out, char c)
{
  if (out->used == output_buffer::SIZE)
    flush_output(out);
  out->data[out->used++] = c;
}

static void emit_text(output_buffer *out, const char *text)
{
  emit(out, text, strlen(text));
}

static void emit_number(output_buffer *out, long value)
{
  char digits[24];
  emit(out, digits, size_t(snprintf(digits, sizeof digits, "%ld", value)));
}

// A linemarker's line and file: "# 6 \"a\\\"q.c\"", read back as the same
// name by whatever preprocesses the output again, and spelled as __FILE__
// is, so that no control in it works a terminal.
static void emit_linemarker(output_buffer *out, uint32_t line, const char *file)
{
  emit_text(out, "# ");
  emit_number(out, long(line));
  emit_text(out, " \"");
  size_t length = strlen(file);
  std::vector<unsigned char> quoted(4 * length + 1);
  const unsigned char *text = reinterpret_cast<const unsigned char *>(file);
  unsigned char *end = cpp_escape_file_name(quoted.data(), text, length);
  emit(out, reinterpret_cast<const char *>(quoted.data()), size_t(end - quoted.data()));
  emit_char(out, '"');
}

// As cpp_print_token writes it: a header name between double quotes.
// Returns the length written.
static size_t write_token(char *at, preprocessor_reader *reader, const preproc_token *token)
{
  unsigned char *start = reinterpret_cast<unsigned char *>(at);
  unsigned char *end = start;
  bool quoted = token->kind == TK_HEADER_NAME;
  if (quoted)
    *end++ = '"';
  end = cpp_write_token_text(reader, token, end, false);
  if (quoted)
    *end++ = '"';
  return size_t(end - start);
}

// A token larger than the whole buffer is spelled apart first.
__attribute__((noinline)) static void emit_large_token(output_buffer *out,
                                                       preprocessor_reader *reader,
                                                       const preproc_token *token, size_t bound)
{
  std::vector<char> large(bound);
  emit(out, large.data(), write_token(large.data(), reader, token));
}

static void emit_token(output_buffer *out, preprocessor_reader *reader,
                       const preproc_token *token)
{
  size_t bound = size_t(cpp_spelling_bound(token)) + 2;
  char *at = reserve(out, bound);
  if (at == nullptr)
    emit_large_token(out, reader, token, bound);
  else
    out->used += write_token(at, reader, token);
}

// The line ends a printed token holds: a comment kept by -C or -CC and a
// raw string may run over several lines. No other token holds one.
static uint32_t line_ends_in(const preproc_token *token)
{
  // One test for the string kinds and comments, and the few kinds among
  // them (header names, character constants) that never hold one.
  if (token->kind < TK_STRING || token->kind > TK_COMMENT)
    return 0;
  // Their line ends are spelled as newlines.
  const unsigned char *text = token->value.str.text;
  const unsigned char *end = text + token->value.str.length;
  if (!memchr(text, '\n', size_t(end - text)))
    return 0;
  return uint32_t(std::count(text, end, '\n'));
}

// Whether a newline after the LENGTH bytes of TEXT reads back as a splice:
// they end in a backslash ("??/" where trigraphs are on), blanks after it
// or not.
static bool ends_in_splice(const char *text, size_t length, bool trigraphs)
{
  size_t body = length_before_blanks(text, length);
  if (body > 0 && text[body - 1] == '\\')
    return true;
  return trigraphs && body >= 3 && memcmp(text + body - 3, "?\?/", 3) == 0;
}

// The newline ending an output line. A backslash last on the line would
// splice it and join the next line when the text is read again; an empty
// comment after the backslash keeps the two apart.
static void emit_line_end(output_buffer *out, bool trigraphs)
{
  // Most lines end in a character that could not end a splice.
  char last = out->used ? out->data[out->used - 1] : '\0';
  if ((last == '\\' || last == '/' || char_has_class(uint8_t(last), CC_HSPACE_OR_NUL)) &&
      ends_in_splice(out->data, out->used, trigraphs))
    emit_text(out, "/**/");
  emit_char(out, '\n');
}

struct text_printer {
  const char *file = nullptr;
  uint32_t line = 0;
  bool printed = false; // something is on the current output line
  bool directive_lead = false; // directives-only: it is what stood before a directive
  const char *held_undef = nullptr; // directives-only: a #undef not printed yet
  // Directives-only: the output position just after text that ended in a
  // splice and its newline (what stood before a directive's "#").
  uint64_t open_splice_at = UINT64_MAX;
  const preproc_token *previous = nullptr;
  preproc_token previous_copy = {};
  bool linemarkers = true;
  bool trigraphs = false; // "??/" is a backslash when the text is read again
  uint32_t longest_gap = 8; // longer gaps in the lines are bridged by a linemarker
  expanded_location pending = {};
  bool has_pending = false;
  const word_list *deferred_pragmas = nullptr; // their names, by id
  output_buffer out;
};

static void end_line(text_printer *p)
{
  emit_line_end(&p->out, p->trigraphs);
}

// A splice last in the output, with nothing written after it, joins the
// next line to its own: at the end of the text nothing would be there, and
// a linemarker would be read as part of the line. An empty line ends it;
// the marker sets the line numbers after it, so none shift.
static void close_open_splice(text_printer *p)
{
  if (output_position(&p->out) == p->open_splice_at)
    emit_char(&p->out, '\n');
}

static void print_linemarker(text_printer *p, const char *file, uint32_t line)
{
  close_open_splice(p);
  if (p->printed)
    end_line(p);
  p->printed = false;
  if (p->linemarkers) {
    emit_linemarker(&p->out, line, file);
    emit_char(&p->out, '\n');
  }
  p->file = file;
  p->line = line;
}

// Moves the output to the token's line: newlines for a short gap, a
// linemarker for a long one or another file.
static void move_to_line(text_printer *p, const expanded_location &at)
{
  // Lines run to 2^32 - 1.
  uint32_t line = uint32_t(at.line);
  if (p->file == nullptr || strcmp(p->file, at.file) != 0 || line < p->line ||
      uint64_t(line) > uint64_t(p->line) + p->longest_gap) {
    print_linemarker(p, at.file, line);
    return;
  }
  if (p->printed) {
    end_line(p);
    p->line++;
  }
  while (p->line < line) {
    emit_char(&p->out, '\n');
    p->line++;
  }
  p->printed = false;
}

// Moves the output to the start of a source line. A token printed over
// several lines may have ended on the output line of that number: it is
// taken, and a linemarker puts the source line back where it belongs.
static void move_to_line_start(text_printer *p, const expanded_location &at)
{
  if (p->printed && uint32_t(at.line) == p->line && p->file && strcmp(p->file, at.file) == 0)
    print_linemarker(p, at.file, uint32_t(at.line));
  else
    move_to_line(p, at);
}

static text_printer *active_printer;

// Before a fatal report, which ends the run: whatever the mode, a failure
// to write the output is reported too.
static void write_text_so_far()
{
  text_printer *p = active_printer;
  if (p == nullptr) {
    finish_output(EXIT_CODE_ERRORS, 0);
    return;
  }
  close_open_splice(p);
  if (p->printed)
    end_line(p);
  p->printed = false;
  flush_output(&p->out);
  finish_output(EXIT_CODE_ERRORS, p->out.error);
}

// A line of its own (a directive's) follows: the line begun ends, and the
// lines counted go on past it.
static void end_printed_line(text_printer *p)
{
  // A directive printed after the blanks or comments that led it stays on
  // their line, so that the lines after it keep their numbers.
  if (p->printed && !p->directive_lead) {
    end_line(p);
    p->line++;
  }
  p->directive_lead = false;
}

// REST is LENGTH bytes: a definition's literals may hold NULs.
static void emit_directive_line(text_printer *p, const char *kind, const char *rest,
                                size_t length)
{
  end_printed_line(p);
  emit_char(&p->out, '#');
  emit_text(&p->out, kind);
  emit_char(&p->out, ' ');
  emit(&p->out, rest, length);
  end_line(p);
  p->printed = false;
  p->line++;
}

static void print_held_undef(text_printer *p)
{
  const char *name = p->held_undef;
  p->held_undef = nullptr;
  if (name)
    emit_directive_line(p, "undef", name, strlen(name));
}

// Entering and leaving files: a linemarker with its flags, as compilers
// read them back (1 enter, 2 return, 3 system header).
// -H: each header entered, on standard error, after a dot for each level it
// is nested at, with the controls in its name spelled: a file name must not
// work the terminal.
static void list_included_file(preprocessor_reader *reader, const ordinary_map *map)
{
  if (!options_of(reader)->list_included_files || map == nullptr ||
      map->reason != LC_ENTER || map->includer_location == 0)
    return;
  for (uint32_t level = 1; level < line_table->include_depth; level++)
    putc('.', stderr);
  putc(' ', stderr);
  put_terminal_text(map->file_name, stderr);
  putc('\n', stderr);
}

static void note_file_change(preprocessor_reader *reader, const ordinary_map *map)
{
  list_included_file(reader, map);
  text_printer *p = active_printer;
  if (p == nullptr || map == nullptr)
    return;
  print_held_undef(p);
  close_open_splice(p);
  if (p->printed)
    end_line(p);
  p->printed = false;
  p->has_pending = false;
  p->file = map->file_name;
  p->line = map->first_line;
  if (!p->linemarkers)
    return;
  emit_linemarker(&p->out, map->first_line, map->file_name);
  if (map->reason == LC_ENTER && map->includer_location)
    emit_text(&p->out, " 1");
  else if (map->reason == LC_LEAVE)
    emit_text(&p->out, " 2");
  if (map->in_system_header)
    emit_text(&p->out, " 3");
  if (map->in_system_header == SYSTEM_HEADER_C_LINKAGE)
    emit_text(&p->out, " 4");
  emit_char(&p->out, '\n');
}

// -dD: definitions and removals stay in the text where they stood.
static void print_directive_line(preprocessor_reader *reader, const char *kind, ident_node *node)
{
  text_printer *p = active_printer;
  if (p == nullptr)
    return;
  print_held_undef(p);
  if (strcmp(kind, "define") == 0) {
    uint64_t length;
    const unsigned char *text = cpp_macro_text(reader, node, &length);
    emit_directive_line(p, kind, reinterpret_cast<const char *>(text), size_t(length));
  } else {
    emit_directive_line(p, kind, node->text, node->length);
  }
}

static void note_define(preprocessor_reader *reader, location_t, ident_node *node)
{
  print_directive_line(reader, "define", node);
}

// Directives-only: a removal waits for what follows its directive. A kept
// line after it is the pop_macro that made it, which removes the name
// again in a run over the text; a line of its own before that line would
// put the lines after it one late.
static void note_undef(preprocessor_reader *reader, location_t, ident_node *node)
{
  text_printer *p = active_printer;
  if (p == nullptr || !options_of(reader)->directives_only) {
    print_directive_line(reader, "undef", node);
    return;
  }
  print_held_undef(p);
  p->held_undef = node->text;
}

// A directive passed through to the compiler stands on a line of its own,
// at the line it was written on, as the text around it does.
static void move_to_directive_line(text_printer *p, location_t location)
{
  print_held_undef(p);
  expanded_location at = where(location);
  if (at.file)
    move_to_line(p, at);
  else
    end_printed_line(p);
}

// The rest of a directive's line, as cpp_print_rest_of_line writes it.
static void emit_rest_of_line(output_buffer *out, preprocessor_reader *reader)
{
  bool first = true;
  for (const preproc_token *token = cpp_get_token(reader); token->kind != TK_EOF;
       token = cpp_get_token(reader)) {
    if (!first && (token->flags & TOK_SPACE_BEFORE))
      emit_char(out, ' ');
    emit_token(out, reader, token);
    first = false;
  }
}

// Pragmas the library does not run are passed through to the compiler.
// An -imacros file is read for its macros only (no printer then): its
// pragma's line is read all the same, for the reports it makes.
static void print_unknown_pragma(preprocessor_reader *reader, location_t location)
{
  text_printer *p = active_printer;
  // A line directives-only text keeps as written is not printed twice.
  if (p == nullptr || cpp_pragma_line_kept(reader)) {
    while (cpp_get_token(reader)->kind != TK_EOF)
      ;
    return;
  }
  move_to_directive_line(p, location);
  emit_text(&p->out, "#pragma ");
  emit_rest_of_line(&p->out, reader);
  end_line(p);
  p->printed = false;
  p->line++;
}

// #ident and #sccs text is passed through too, as #ident.
static void print_ident(preprocessor_reader *, location_t location, const token_string *text)
{
  text_printer *p = active_printer;
  if (p == nullptr)
    return;
  move_to_directive_line(p, location);
  emit_text(&p->out, "#ident ");
  emit(&p->out, reinterpret_cast<const char *>(text->text), text->length);
  end_line(p);
  p->line++;
}

// The start of a source line outside macro arguments: the next token
// printed goes to that line.
static void note_line_change(preprocessor_reader *, const preproc_token *token,
                             int parsing_args)
{
  if (parsing_args || token->kind == TK_EOF || active_printer == nullptr)
    return;
  active_printer->pending = where(token->location);
  active_printer->has_pending = active_printer->pending.file != nullptr;
}

// A string and a name that were not written together (a failed paste) are
// kept apart in every dialect, so that a reader for C++11 does not take the
// name for the literal's suffix.
static bool reads_as_suffix(const preproc_token *previous, const preproc_token *token)
{
  return previous->kind >= TK_STRING && previous->kind <= TK_UTF8STRING &&
         token->kind == TK_NAME;
}

// Whether a blank goes before TOKEN on a line already begun. Tokens that
// stood next to each other in the source are printed as they stood; where
// PADDING came between (an expansion began or ended there), SOURCE is the
// token whose white space stands for the gap, and a blank also goes where
// the two tokens would read back as one.
static bool blank_before(preprocessor_reader *reader, const text_printer &p,
                         const preproc_token *token, bool padded, const preproc_token *source)
{
  if (!padded)
    return (token->flags & TOK_SPACE_BEFORE) != 0;
  if (source == nullptr)
    source = token;
  if (source->flags & TOK_SPACE_BEFORE)
    return true;
  return p.previous &&
         (cpp_needs_space_between(reader, p.previous, token) || reads_as_suffix(p.previous, token));
}

// A deferred pragma begins a line of its own as the compiler reads it back:
// "#pragma", its namespace and name, then the line's tokens.
static void print_deferred_pragma(text_printer *p, const preproc_token *token)
{
  if (p->has_pending) {
    p->has_pending = false;
    move_to_line(p, p->pending);
  } else {
    end_printed_line(p);
  }
  emit_text(&p->out, "#pragma ");
  for (const char *c = p->deferred_pragmas->words[token->value.pragma_id - 1]; *c; c++)
    emit_char(&p->out, *c == ':' ? ' ' : *c);
  p->printed = true;
  p->previous_copy = *token;
  p->previous = &p->previous_copy;
}

// Expanded text: PADDING tokens stand for white space a macro expansion
// removed or for a separation that keeps two tokens from pasting.
static void dump_text(preprocessor_reader *reader, text_printer &p)
{
  active_printer = &p;
  callbacks_of(reader)->line_change = note_line_change;
  const preproc_token *source = nullptr;
  bool padded = false;
  for (;;) {
    const preproc_token *token = cpp_next_token(reader);
    if (token->kind == TK_EOF)
      break;
    if (token->kind == TK_PADDING) {
      if (source == nullptr ||
          (!(source->flags & TOK_SPACE_BEFORE) && token->value.source == nullptr))
        source = token->value.source;
      padded = true;
      continue;
    }
    if (token->kind == TK_PRAGMA) {
      print_deferred_pragma(&p, token);
      continue;
    }
    if (token->kind == TK_PRAGMA_EOL) {
      end_printed_line(&p);
      p.printed = false;
      continue;
    }
    if (p.has_pending) {
      p.has_pending = false;
      move_to_line_start(&p, p.pending);
      for (int32_t i = 1; i < p.pending.column; i++)
        emit_char(&p.out, ' ');
    } else if (p.printed && blank_before(reader, p, token, padded, source)) {
      emit_char(&p.out, ' ');
    }
    source = nullptr;
    padded = false;
    emit_token(&p.out, reader, token);
    p.line += line_ends_in(token);
    p.printed = true;
    p.previous_copy = *token;
    p.previous = &p.previous_copy;
  }
  if (p.printed)
    end_line(&p);
  flush_output(&p.out);
  active_printer = nullptr;
}

// Whether the text of END bytes, which ends in a line end (a newline, CR
// LF or CR), ends in a splice: a backslash before that line end.
static bool ends_in_spliced_line_end(const unsigned char *text, uint64_t end, bool trigraphs)
{
  uint64_t at = end - 1;
  if (text[at] == '\n' && at > 0 && text[at - 1] == '\r')
    at--;
  return ends_in_splice(reinterpret_cast<const char *>(text), at, trigraphs);
}

// A stretch of directives-only text. Lone carriage returns last would pair
// with a newline written after them, and a CR LF read back ends one line
// where two ended (or makes a splice before an empty line one that joins
// the next line); each is written as a newline of its own. A run of them
// is all lone: each is followed by another. The newline the reader adds
// after a last line that has none is no source splice: it is written as
// any line's end the printer makes.
static void print_dironly_text(text_printer *p, const dironly_event &event)
{
  // The added newline may be a CR: it is set apart before the lone CRs are
  // looked for, which would otherwise take it and the character before it.
  uint64_t end = event.length - (event.newline_added ? 1 : 0);
  uint64_t length = end;
  while (length > 0 && event.text[length - 1] == '\r')
    length--;
  bool line_ended = event.newline_added || length < end || event.text[length - 1] == '\n';
  emit(&p->out, event.text, length);
  for (uint64_t i = length; i < end; i++)
    emit_char(&p->out, '\n');
  if (event.newline_added)
    end_line(p);
  else if (line_ended && ends_in_spliced_line_end(event.text, end, p->trigraphs))
    p->open_splice_at = output_position(&p->out);
  p->line += event.lines;
  p->printed = p->directive_lead = !line_ended;
}

// The end of directives-only text: the blanks that led the last directive
// end their line too, which a splice before them would otherwise take in
// as the end of the file.
static void end_dironly_text(text_printer *p)
{
  close_open_splice(p);
  if (p->printed)
    end_line(p);
  p->printed = false;
}

// -fdirectives-only: the text between directives is copied as it stands;
// after a directive the output moves to the line where the text resumes.
static void print_directives_only(preprocessor_reader *reader, dironly_task task, void *data,
                                  const dironly_event &event)
{
  text_printer *p = static_cast<text_printer *>(data);
  if (task == DIRONLY_TEXT && p->held_undef)
    p->held_undef = nullptr; // the kept line that removes the name again
  else
    print_held_undef(p);
  if (task == DIRONLY_TEXT) {
    print_dironly_text(p, event);
  } else if (task == DIRONLY_LOCATION) {
    p->directive_lead = false;
    move_to_line(p, where(event.location));
  } else if (event.token->kind != TK_PADDING) {
    p->directive_lead = false;
    if (p->printed && (event.token->flags & TOK_SPACE_BEFORE))
      emit_char(&p->out, ' ');
    if (event.token->kind == TK_PRAGMA_EOL) {
      end_line(p);
      p->line++;
      p->printed = false;
      return;
    }
    emit_token(&p->out, reader, event.token);
    p->printed = true;
  }
}

// -traditional-cpp: each logical line as the library scanned it out, on
// the line where it began; its own newlines (kept comments, a macro name
// waiting for its "(" on the next line) are counted.
static void dump_traditional(preprocessor_reader *reader, text_printer &p)
{
  active_printer = &p;
  const unsigned char *text;
  uint64_t length;
  location_t first_line;
  while (cpp_read_traditional_line(reader, &text, &length, &first_line)) {
    move_to_line(&p, where(first_line));
    emit(&p.out, text, length);
    p.printed = true;
    p.line += uint32_t(std::count(text, text + length, '\n'));
  }
  if (p.printed)
    end_line(&p);
  flush_output(&p.out);
  active_printer = nullptr;
}

// --tokens: the expanded stream in the raw-token format, with the
// expansion point and then the spelling location.
static void dump_tokens(preprocessor_reader *reader)
{
  for (;;) {
    location_t location;
    const preproc_token *token = cpp_next_token_with_location(reader, &location);
    if (token->kind == TK_PADDING)
      continue;
    linemap_set *set = line_table;
    expanded_location at =
        where(linemap_resolve_location(set, location, RESOLVE_TO_EXPANSION, nullptr));
    expanded_location spelled =
        where(linemap_resolve_location(set, token->location, RESOLVE_TO_SPELLING, nullptr));
    print_token_record(reader, token);
    printf("\t%u:%d\t%u:%d\n", uint32_t(at.line), at.column, uint32_t(spelled.line),
           spelled.column);
    if (token->kind == TK_EOF)
      break;
  }
}

// One step of a virtual location toward the file: an argument's token to
// where the argument was spelled, a definition's token to where its macro
// was expanded. *PLACE receives the token's place in the definition.
static location_t step_outward(linemap_set *set, location_t location, bool *argument,
                               location_t *place)
{
  const macro_map *map = static_cast<const macro_map *>(linemap_find_map(set, location));
  uint32_t i = location - map->start;
  location_t spelling = map->token_locations[2 * i];
  *place = map->token_locations[2 * i + 1];
  *argument = spelling != *place;
  return *argument ? spelling : map->expansion_point;
}

static bool in_macro_map(linemap_set *set, location_t location)
{
  return map_is_macro_map(linemap_find_map(set, location));
}

// Where a token's location leads, as a front end's "expanded from" notes
// show it: first its place in the file, then, outermost first, where it
// stands in each macro definition it came through. An argument's token leads
// to where the argument was written; the levels it came through as an
// argument get no note, though the expansion that named their macro does.
static void print_location_chain(linemap_set *set, location_t location)
{
  if (location_is_adhoc(location))
    location = adhoc_locus(set, location);
  std::vector<location_t> notes;
  std::vector<location_t> callers; // each step's way on from its macro
  size_t ignored = 0;
  location_t at = location;
  while (in_macro_map(set, at)) {
    bool argument;
    location_t place;
    location_t next = step_outward(set, at, &argument, &place);
    const macro_map *map = static_cast<const macro_map *>(linemap_find_map(set, at));
    notes.push_back(place);
    callers.push_back(map->expansion_point);
    if (argument)
      ignored = notes.size();
    at = in_macro_map(set, next) ? next : callers.back();
  }
  location_t file = location;
  while (in_macro_map(set, file)) {
    bool argument;
    location_t place;
    file = step_outward(set, file, &argument, &place);
  }
  expanded_location e = where_in_file(set, file);
  printf("\t%u:%d", uint32_t(e.line), e.column);
  for (size_t i = notes.size(); i-- > ignored;) {
    e = where_in_file(set, notes[i]);
    printf("\t%u:%d", uint32_t(e.line), e.column);
  }
}

// --locations: each token of the expanded stream with its location chain.
static void dump_locations(preprocessor_reader *reader)
{
  for (;;) {
    location_t location;
    const preproc_token *token = cpp_next_token_with_location(reader, &location);
    if (token->kind == TK_EOF)
      break;
    if (token->kind == TK_PADDING)
      continue;
    print_token_record(reader, token);
    print_location_chain(line_table, location);
    putchar('\n');
  }
}

// -dM: each definition as a line that reads back as itself.
static int print_macro(preprocessor_reader *reader, ident_node *node, void *data)
{
  if (node->kind != IK_MACRO)
    return 1;
  output_buffer *out = static_cast<output_buffer *>(data);
  emit_text(out, "#define ");
  uint64_t length;
  const unsigned char *text = cpp_macro_text(reader, node, &length);
  emit(out, reinterpret_cast<const char *>(text), size_t(length));
  emit_line_end(out, options_of(reader)->trigraph_sequences);
  return 1;
}

// Reads the whole input for its side effects (-M, -dM).
static void read_everything(preprocessor_reader *reader)
{
  if (options_of(reader)->traditional_mode) {
    const unsigned char *text;
    uint64_t length;
    location_t first_line;
    while (cpp_read_traditional_line(reader, &text, &length, &first_line))
      ;
    return;
  }
  while (cpp_next_token(reader)->kind != TK_EOF)
    ;
}

static void read_for_macros(preprocessor_reader *reader, const char *name)
{
  text_printer *printer = active_printer;
  active_printer = nullptr;
  if (push_include_file(reader, name))
    cpp_skip_rest_of_file(reader);
  active_printer = printer;
}

// A chain of search directories in command-line order; heap records.
static search_dir *chain_of(const word_list &words, uint8_t system_kind, search_dir *tail)
{
  search_dir *head = tail;
  for (int i = words.count; i-- > 0;) {
    search_dir *directory = checked_new_cleared<search_dir>();
    directory->name = words.words[i];
    directory->system_kind = system_kind;
    directory->user_supplied = 1;
    directory->next = head;
    head = directory;
  }
  return head;
}

static void free_chain(search_dir *head, search_dir *stop)
{
  while (head != stop) {
    search_dir *next = head->next;
    free(head);
    head = next;
  }
}

// False when the rules could not be written to their own file: a lost
// file fails the run, as lost standard output does.
static bool write_rules(preprocessor_reader *reader, const ppdump_settings &s)
{
  dep_record *record = dependencies_of(reader);
  deps_add_implicit_target(record, s.input);
  // A header unit is named by its header, as an import names it.
  bool relative = s.input[0] != '/' && strncmp(s.input, "./", 2) != 0;
  std::string unit = (relative ? "./" : "") + std::string(s.input);
  if (s.module || s.header_unit)
    deps_add_module_target(record, s.header_unit ? unit.c_str() : s.module, s.module_file,
                           s.header_unit);
  for (int i = 0; i < s.imports.count; i++)
    deps_add_imported_module(record, s.imports.words[i]);
  FILE *stream = stdout;
  char *default_name = nullptr;
  if (s.deps_file) {
    stream = strcmp(s.deps_file, "-") == 0 ? stdout : fopen(s.deps_file, "w");
  } else if (s.deps_with_output) {
    const char *base = path_base_name(s.input[0] ? s.input : "-");
    const char *dot = strrchr(base, '.');
    size_t stem = dot ? size_t(dot - base) : strlen(base);
    default_name = static_cast<char *>(checked_malloc(stem + 3));
    memcpy(default_name, base, stem);
    memcpy(default_name + stem, ".d", 3);
    stream = fopen(default_name, "w");
  }
  bool written = stream != nullptr;
  if (written) {
    deps_print(reader, stream, 72);
    if (stream != stdout) {
      // Closed whatever the stream's state: a write the system deferred
      // fails only here.
      written = !ferror(stream);
      written = fclose(stream) == 0 && written;
    }
  }
  if (!written)
    fprintf(stderr, "ppdump: cannot write the dependency file\n");
  free(default_name);
  return written;
}

int main(int argc, const char **argv)
{
  // Before the input or an output file is opened in a closed stream's place.
  claim_standard_descriptors();
  alloc_set_program_name("ppdump");
  // As the compiler's: macro arguments nested thousands deep pre-expand
  // recursively.
  raise_stack_limit(0x4000000);
  diagnostic_state_init(&global_diagnostic_state, int(option_count));
  context_color_setup(&global_diagnostic_state, -1);
  // As a compiler shows them: columns, source lines with carets and the
  // controlling option.
  global_diagnostic_state.name_of_option = option_name;
  global_diagnostic_state.show_option = true;
  global_diagnostic_state.show_column = true;
  global_diagnostic_state.show_caret = true;
  global_diagnostic_state.show_labels = true;
  init_option_obstack();
  init_options_struct(&global_options, &global_options_set);

  ppdump_settings settings;
  if (!parse_arguments(&settings, argc, argv))
    return 1;
  global_diagnostic_state.werror_all = settings.werror;

  linemap_set lines;
  linemap_set_init(&lines, BUILTINS_LOCATION);
  lines.grow_fn = table_arena_grow;
  lines.packed_range_bits = 5;
  line_table = &lines;

  preprocessor_reader *reader = reader_create(chosen_dialect(settings), nullptr, &lines);
  if (settings.cplusplus)
    options_of(reader)->cplusplus_mode = 1;
  apply_settings(reader, settings);
  callbacks_of(reader)->diagnostic = report;
  // A name taken twice is reported by the library.
  if (!register_deferred_pragmas(reader, settings.deferred_pragmas))
    return 1;
  reader_post_options(reader);
  init_converters(reader);
  // -undef drops the system's and the target's macros, of which ppdump
  // defines none: the language standard's own stay, as they must.
  define_standard_builtins(reader, true);
  for (int i = 0; i < settings.define_count; i++) {
    if (settings.define_is_undef[i])
      undef_from_text(reader, settings.defines[i]);
    else
      define_from_text(reader, settings.defines[i]);
  }
  for (int i = 0; i < settings.assertions.count; i++) {
    const char *text = settings.assertions.words[i];
    if (text[0] == '-')
      unassert_from_text(reader, text + 1);
    else
      assert_from_text(reader, text);
  }
  search_dir *bracket =
      chain_of(settings.bracket_dirs, SYSTEM_NONE,
               chain_of(settings.system_dirs, SYSTEM_HEADER,
                        chain_of(settings.after_dirs, SYSTEM_HEADER, nullptr)));
  search_dir *quote = chain_of(settings.quote_dirs, SYSTEM_NONE, bracket);
  install_include_chains(reader, quote, bracket, false);
  text_printer printer;
  bool rules_lost = false;
  printer.linemarkers = !settings.no_linemarkers;
  printer.trigraphs = options_of(reader)->trigraph_sequences;
  printer.deferred_pragmas = &settings.deferred_pragmas;
  bool text_wanted = settings.mode == DUMP_TEXT && settings.macro_dump != 'M' &&
                     (settings.deps_style == 0 || settings.deps_with_output);
  if (text_wanted) {
    active_printer = &printer;
    callbacks_of(reader)->file_change = note_file_change;
    callbacks_of(reader)->unknown_pragma = print_unknown_pragma;
    callbacks_of(reader)->ident = print_ident;
    // Directives-only output keeps the definitions, so that a later full
    // run over it expands as a run over the source would.
    if (settings.macro_dump == 'D' || settings.directives_only) {
      callbacks_of(reader)->define = note_define;
      callbacks_of(reader)->undef = note_undef;
    }
  }
  if (settings.list_includes)
    callbacks_of(reader)->file_change = note_file_change;
  // Targets come first: without any, the main file names the default one.
  if (settings.deps_style)
    for (int i = 0; i < settings.targets.count; i++)
      deps_add_rule_target(dependencies_of(reader), settings.targets.words[i],
                           settings.target_quoted[i]);
  // The library takes a directory for a missing file; named as the input,
  // it is reported for what it is.
  struct stat input_info;
  if (settings.input[0] && stat(settings.input, &input_info) == 0 &&
      S_ISDIR(input_info.st_mode))
    fatal_error(0, "%s: %s", settings.input, error_text(EISDIR));
  if (open_main_file(reader, settings.input, false) != nullptr) {
    // Read for their definitions only, before anything else.
    for (int i = 0; i < settings.macro_files.count; i++)
      read_for_macros(reader, settings.macro_files.words[i]);
    // Stacked last to first, so that the first is read first.
    for (int i = settings.includes.count; i-- > 0;)
      push_include_file(reader, settings.includes.words[i]);
    switch (settings.mode) {
    case DUMP_LINES: dump_lines(reader); break;
    case DUMP_RAW_TOKENS: dump_raw_tokens(reader); break;
    case DUMP_TOKENS: dump_tokens(reader); break;
    case DUMP_LOCATIONS: dump_locations(reader); break;
    case DUMP_TEXT:
      if (text_wanted && settings.directives_only) {
        // The text is read again, and without linemarkers only its
        // newlines keep each line where it was.
        if (!printer.linemarkers)
          printer.longest_gap = UINT32_MAX;
        cpp_directive_only_process(reader, &printer, print_directives_only);
        print_held_undef(&printer);
        end_dironly_text(&printer);
      } else if (text_wanted && settings.traditional)
        dump_traditional(reader, printer);
      else if (text_wanted)
        dump_text(reader, printer);
      else
        read_everything(reader);
      break;
    case DUMP_LITERALS: dump_literals(reader); break;
    case DUMP_IF_VALUES: dump_if_values(reader); break;
    }
    flush_output(&printer.out);
    if (settings.macro_dump == 'M') {
      cpp_each_identifier(reader, print_macro, &printer.out);
      flush_output(&printer.out);
    }
    if (settings.deps_style && !write_rules(reader, settings))
      rules_lost = true;
  }
  active_printer = nullptr;
  reader_finish(reader, nullptr);
  free_chain(quote, bracket);
  reader_destroy(reader);
  free_chain(bracket, nullptr);
  int status = finish_output(
      errors_reported() || rules_lost ? EXIT_CODE_ERRORS : EXIT_CODE_SUCCESS, printer.out.error);
  diagnostic_state_finish(&global_diagnostic_state);
  line_table = nullptr;
  table_arena_release(&lines);
  return status;
}
