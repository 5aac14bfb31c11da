// The report core of the diagnostic engine: set-up and tear-down of the
// context, the prefix and location texts, the CWE and option suffixes, and
// what happens after a report is shown.
#include "diagnostics/diagnostic.h"

#include "diagnostics/diagnostic-color.h"
#include "diagnostics/diagnostic-path.h"
#include "diagnostics/edit-context.h"
#include "diagnostics/internal.h"
#include "diagnostics/source-quoting.h"
#include "locations/display-width.h"
#include "support/alloc.h"
#include "support/char-class.h"
#include "support/concat.h"
#include "support/internal-abort.h"
#include "support/terminal-text.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

// Holds this source file's path as given by __FILE__ when it was compiled.
const char diagnostic_engine_file[] = __FILE__;

// One row of the kind table: the text shown after the location, and the color name used for it,
// where null means the text is printed without color codes.
struct kind_row {
  const char *text;
  const char *color;
};

// Indexed directly by the diagnostic_kind value, so the rows must follow the enum's order and the
// array needs exactly DK_LAST_DIAGNOSTIC_KIND + 1 entries. The last row is reachable through
// kind_text and kind_color_name, whose assertions allow the last kind, but diagnostic_build_prefix
// asserts it away.
static const kind_row kind_rows[DK_LAST_DIAGNOSTIC_KIND + 1] = {
    {"", nullptr},
    {"", nullptr},
    {"fatal error: ", "error"},
    {"internal compiler error: ", "error"},
    {"error: ", "error"},
    {"sorry, unimplemented: ", "error"},
    {"warning: ", "warning"},
    {"anachronism: ", "warning"},
    {"note: ", "note"},
    {"debug: ", "note"},
    {"path: ", "path"},
    {"pedwarn: ", nullptr},
    {"permerror: ", nullptr},
    {"error: ", nullptr},
    {"internal compiler error: ", "error"},
    {"must-not-happen", nullptr},
};

// Returns the kind's color name, or null for rows without one; the helpers below use null to leave
// out both the start and the stop sequence.
const char *kind_color_name(diagnostic_kind kind)
{
  vuz_assert(kind >= 0 && kind <= DK_LAST_DIAGNOSTIC_KIND);
  return kind_rows[kind].color;
}

const char *kind_text(diagnostic_kind kind)
{
  vuz_assert(kind >= 0 && kind <= DK_LAST_DIAGNOSTIC_KIND);
  return kind_rows[kind].text;
}

// For a kind with no color name this yields "" whatever pp->show_color says; otherwise
// colorize_start decides from show_color.
static const char *kind_color_start(pretty_printer *pp, diagnostic_kind kind)
{
  const char *name = kind_color_name(kind);
  return name ? colorize_start(pp->show_color, name) : "";
}

// Tests the same color name as kind_color_start, so a stop sequence is written only where a start
// was.
static const char *kind_color_stop(pretty_printer *pp, diagnostic_kind kind)
{
  return kind_color_name(kind) ? colorize_stop(pp->show_color) : "";
}

// Stands in for the file name when a location has none.
static const char *program_name()
{
  return alloc_program_name();
}

// Width from the COLUMNS environment variable, with INT_MAX meaning no limit. "120" gives 120; an
// unset variable, "abc" (no digits read), "0", "-5" or a value past INT_MAX give INT_MAX. Text
// after the digits is not checked, so "80x" gives 80. errno is cleared first because strtol sets
// it only on failure, and the upper bound matters where long is wider than int.
int terminal_columns()
{
  const char *text = getenv("COLUMNS");
  if (!text)
    return INT_MAX;
  char *end;
  errno = 0;
  long value = strtol(text, &end, 10);
  if (end == text || errno == ERANGE || value <= 0 || value > INT_MAX)
    return INT_MAX;
  return static_cast<int>(value);
}

// Stores one less than the requested width and treats widths below 2 as unlimited: 80 gives 79, 1
// or -3 give INT_MAX. A request of 0 means sizing to the output: INT_MAX when the printer's stream
// is not a terminal, otherwise terminal_columns, so an unset COLUMNS ends as INT_MAX - 1.
void set_caret_line_width(diagnostic_state *context, int value)
{
  if (value == 0) {
    if (!descriptor_is_terminal(fileno(context->printer->buffer->stream))) {
      context->caret_line_width = INT_MAX;
      return;
    }
    value = terminal_columns();
  }
  context->caret_line_width = value < 2 ? INT_MAX : value - 1;
}

// Resets every field to its value-initialized state first, so anything not set below, such as
// parseable_fixits when the variable is unset or holds another value, keeps that default. The
// printer is created here and owned by the context until diagnostic_state_finish deletes it; it
// must exist before set_caret_line_width, which may read its stream.
void diagnostic_state_init(diagnostic_state *context, int option_count)
{
  *context = diagnostic_state();
  forget_terminal_answer();
  context->printer = new pretty_printer(0);
  context->printer->spell_controls = true;
  context->option_count = option_count;
  // The printer's line_cutoff is passed on as the width request; a 0 there means following the
  // terminal as set_caret_line_width describes.
  set_caret_line_width(context, context->printer->line_cutoff);
  // memset fills the whole array, so every range's caret mark starts as '^'.
  memset(context->caret_marks, '^', sizeof context->caret_marks);
  context->on_begin = default_begin_diagnostic;
  context->on_span = default_start_span;
  context->on_end = default_end_diagnostic;
  const char *extra = getenv("VUZ_EXTRA_DIAGNOSTIC_OUTPUT");
  if (extra && strcmp(extra, "fixits-v1") == 0)
    context->parseable_fixits = PARSEABLE_FIXITS_V1;
  else if (extra && strcmp(extra, "fixits-v2") == 0)
    context->parseable_fixits = PARSEABLE_FIXITS_V2;
  // Unit 0 reports display columns and origin 1 numbers the first column 1, as convert_column_unit
  // computes them; tabs count toward a tab stop of 8.
  context->column_unit = 0;
  context->column_origin = 1;
  context->tab_stop = 8;
  context->escape_format = 0;
  context->on_final = default_final_note;
}

// on_final is cleared before the call, so it runs at most once even when
// diagnostic_write_held_output and later diagnostic_state_finish both reach it, or when the
// callback itself ends up here again. Nothing runs once the printer has been deleted.
static void run_final(diagnostic_state *context)
{
  diagnostic_state_fn final = context->on_final;
  context->on_final = nullptr;
  if (final && context->printer)
    final(context);
}

// The exits that skip the tear-down (the report core's error limit,
// internal errors) end without the closing note, but what another output
// format holds back until then, the JSON array, would be lost unwritten.
void diagnostic_write_held_output(diagnostic_state *context)
{
  // The default closing note is left out on these exits; only a replaced callback runs, and
  // run_final clears it so tear-down will not repeat it.
  if (context->on_final != default_final_note)
    run_final(context);
}

// The final callback runs first, while the printer still exists for its output. Each released
// pointer and the option count are reset to null or 0 afterwards, so on a second pass run_final
// finds nothing to call and edit_context_destroy returns early.
void diagnostic_state_finish(diagnostic_state *context)
{
  run_final(context);
  file_cache_teardown(context);
  free(context->option_kinds);
  context->option_kinds = nullptr;
  context->option_count = 0;
  vec_release(context->kind_history);
  vec_release(context->history_marks);
  delete context->reported_includes;
  context->reported_includes = nullptr;
  delete context->printer;
  context->printer = nullptr;
  edit_context_destroy(context->edit_context);
  context->edit_context = nullptr;
}

// A negative mode stands for automatic choice: -1 becomes DIAGNOSTICS_AUTO, while 0 or above is
// passed through unchanged; URL set-up below maps modes the same way.
void context_color_setup(diagnostic_state *context, int mode)
{
  context->printer->show_color = colorize_init(mode < 0 ? DIAGNOSTICS_AUTO : mode);
}

void context_url_setup(diagnostic_state *context, int mode)
{
  context->printer->url_format = determine_url_format(mode < 0 ? DIAGNOSTICS_AUTO : mode);
}

// The message and the diagnostic share one ranges object, so changing a range through
// message_set_location also changes what the diagnostic's prefix uses. errno is recorded here,
// before later calls can change it. Option, metadata, client data and the system-header flag are
// reset; classify_report later points message.client_data at the diagnostic's own slot.
void diagnostic_set_info_translated(diagnostic_info *diagnostic, const char *format,
                                    va_list *args, located_ranges *ranges, diagnostic_kind kind)
{
  vuz_assert(ranges);
  diagnostic->message.format = format;
  diagnostic->message.args = args;
  diagnostic->message.saved_errno = errno;
  diagnostic->message.client_data = nullptr;
  diagnostic->message.ranges = ranges;
  diagnostic->ranges = ranges;
  diagnostic->metadata = nullptr;
  diagnostic->client_data = nullptr;
  diagnostic->kind = kind;
  diagnostic->option = 0;
  diagnostic->all_in_system_headers = false;
}

void diagnostic_set_info(diagnostic_info *diagnostic, const char *format, va_list *args,
                         located_ranges *ranges, diagnostic_kind kind)
{
  vuz_assert(ranges);
  diagnostic_set_info_translated(diagnostic, format, args, ranges, kind);
}

// A message's location is that of its first range, index 0.
location_t message_location(const pp_message *message)
{
  return located_ranges_range_loc(message->ranges, 0);
}

void message_set_location(pp_message *message, int32_t index, location_t location,
                          range_display_kind kind)
{
  located_ranges_set_range(message->ranges, index, location, kind);
}

// Returns -1 when there is no column to show, a column of 0 or less. Unit 0 converts to a display
// column using the context's tab stop and returns -1 if that yields none; unit 1 keeps the byte
// column. column_origin then shifts the numbering: with origin 1 a column 5 stays 5, with origin 0
// it becomes 4. Any other unit is treated as unreachable.
int convert_column_unit(diagnostic_state *context, const expanded_location *where)
{
  if (where->column <= 0)
    return -1;
  switch (context->column_unit) {
  case 0: {
    column_policy policy = {static_cast<int32_t>(context->tab_stop), 1, codepoint_display_width};
    int column = location_display_column(policy, *where);
    return column <= 0 ? -1 : column + context->column_origin - 1;
  }
  case 1:
    return where->column + context->column_origin - 1;
  default:
    vuz_unreachable();
  }
}

char *location_text(diagnostic_state *context, const expanded_location *where)
{
  pretty_printer *pp = context->printer;
  const char *file = where->file ? where->file : program_name();
  // Thirty-two bytes hold ":" with up to ten digits of a uint32_t line and ":" with up to eleven
  // characters of an int column, plus the terminator.
  static char line_part[32];
  line_part[0] = '\0';
  if (strcmp(file, "<built-in>") != 0 && where->line != 0) {
    // With show_column off the column is -1, which selects the line-only form below.
    int column = context->show_column ? convert_column_unit(context, where) : -1;
    // Lines run to 2^32 - 1.
    if (column >= 0)
      snprintf(line_part, sizeof line_part, ":%u:%d", uint32_t(where->line), column);
    else
      snprintf(line_part, sizeof line_part, ":%u", uint32_t(where->line));
  }
  // A file name can come from a line directive, with controls in it. Every
  // report has this text: it is joined, not formatted.
  char *spelled = pp->spell_controls ? spell_terminal_controls(file, strlen(file)) : nullptr;
  // The color start and stop enclose the whole text, the trailing colon included; the argument
  // list ends with nullptr.
  char *text = concat_strings(colorize_start(pp->show_color, "locus"), spelled ? spelled : file,
                              line_part, ":", colorize_stop(pp->show_color), nullptr);
  free(spelled);
  return text;
}

char *diagnostic_build_prefix(diagnostic_state *context, const diagnostic_info *diagnostic)
{
  vuz_assert(diagnostic->kind >= 0 && diagnostic->kind < DK_LAST_DIAGNOSTIC_KIND);
  pretty_printer *pp = context->printer;
  expanded_location expanded;
  located_ranges_expanded(&expanded, diagnostic->ranges, 0);
  char *where = location_text(context, &expanded);
  char *prefix = format_alloc("%s %s%s%s", where, kind_color_start(pp, diagnostic->kind),
                              kind_text(diagnostic->kind), kind_color_stop(pp, diagnostic->kind));
  free(where);
  return prefix;
}

// Gives "text: " with the colon inside the locus color and the space after it.
char *locus_prefix(diagnostic_state *context, const char *text)
{
  pretty_printer *pp = context->printer;
  return format_alloc("%s%s:%s ", colorize_start(pp->show_color, "locus"), text,
                      colorize_stop(pp->show_color));
}

// Counts decimal digits by dividing by ten until one digit is left: 0 and 9 give 1, 10 gives 2,
// 12345 gives 5. Negative input fails the assertion.
int num_digits(int n)
{
  vuz_assert(n >= 0);
  int digits = 1;
  while (n >= 10) {
    n /= 10;
    digits++;
  }
  return digits;
}

// Quotes text in C style: tab, newline, quote and backslash get their escapes, other printable
// bytes pass through, and every other byte becomes a three-digit octal escape, so byte 27 is
// written as \033.
void print_escaped_string(pretty_printer *pp, const char *text)
{
  vuz_assert(text);
  pp_put_char(pp, '"');
  // Bytes are read as unsigned so values above 127 reach c_isprint and the shifts as 128 to 255,
  // not as negative numbers.
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++) {
    switch (*p) {
    case '\t':
      pp_put_string(pp, "\\t");
      break;
    case '\n':
      pp_put_string(pp, "\\n");
      break;
    case '"':
      pp_put_string(pp, "\\\"");
      break;
    case '\\':
      pp_put_string(pp, "\\\\");
      break;
    default:
      if (c_isprint(*p)) {
        pp_put_char(pp, *p);
      } else {
        // Five bytes fit the backslash, three digits and the terminator; each digit is masked to
        // 0..7, so the escape never grows past that.
        char octal[5];
        snprintf(octal, sizeof octal, "\\%o%o%o", (*p >> 6) & 7, (*p >> 3) & 7, *p & 7);
        pp_put_string(pp, octal);
      }
    }
  }
  pp_put_char(pp, '"');
}

// A column for the parseable form: byte columns for version 1, display
// columns for version 2, and -1 when there is none.
static int fixit_column(const expanded_location &where, parseable_fixits_format version,
                        uint32_t tab_stop)
{
  int column = where.column;
  // Version 1 keeps the byte column; columns below 1 skip the conversion and come out as -1.
  if (version == PARSEABLE_FIXITS_V2 && column >= 1) {
    column_policy policy = {static_cast<int32_t>(tab_stop), 1, codepoint_display_width};
    column = location_display_column(policy, where);
  }
  return column < 1 ? -1 : column;
}

// Writes one line per hint in the form fix-it:"a.c":{3:5-3:8}:"text", the two pairs being the line
// and column of the hint's start and next locations. The printer's prefix is taken off so these
// lines carry no diagnostic prefix, put back afterwards, and the output is flushed.
void print_parseable_fixits(pretty_printer *pp, located_ranges *ranges,
                            parseable_fixits_format version, uint32_t tab_stop)
{
  vuz_assert(pp && ranges);
  char *saved = pp_release_prefix(pp);
  for (uint32_t i = 0; i < ranges->fixit_count; i++) {
    const fixit_hint *hint = located_ranges_fixit(ranges, i);
    expanded_location start = location_expand(hint->start);
    expanded_location next = location_expand(hint->next);
    pp_put_string(pp, "fix-it:");
    print_escaped_string(pp, start.file);
    // Sixty-four bytes fit two uint32_t lines, two int columns and the punctuation.
    char span[64];
    snprintf(span, sizeof span, ":{%u:%i-%u:%i}:", uint32_t(start.line),
             fixit_column(start, version, tab_stop), uint32_t(next.line),
             fixit_column(next, version, tab_stop));
    pp_put_string(pp, span);
    print_escaped_string(pp, hint->text);
    pp_put_newline(pp);
  }
  pp->prefix = saved;
  pp_flush_output(pp);
}

// Whether the include that led to the map was reported already; records it
// when not. Module imports are always reported.
static bool include_already_reported(diagnostic_state *context, const ordinary_map *map)
{
  // A reserved includer location has nothing to report and counts as reported. For a rename map
  // the reason is read from the map that included it. The set is made on first need and keyed by
  // includer location, so two maps entered from the same include point are reported once.
  if (map->includer_location < RESERVED_LOCATION_COUNT)
    return true;
  const ordinary_map *probe = map;
  if (probe->reason == LC_RENAME)
    probe = linemap_includer_map(line_table, probe);
  if (probe && probe->reason == LC_MODULE)
    return false;
  if (!context->reported_includes)
    context->reported_includes = new hash_set<location_t>(13);
  return context->reported_includes->add(map->includer_location);
}

// The continuation labels are padded to the 21 characters of "In file included from", so the word
// "from" ends in the same column on each line.
static const char *include_label(bool current_module, bool includer_module, bool after_module,
                                 bool first)
{
  if (current_module)
    return first ? "In module imported at" : "imported at";
  if (includer_module)
    return first ? "In module" : "of module";
  if (first)
    return "In file included from";
  return after_module ? "        included from" : "                 from";
}

// Prints a chain such as "In file included from a.h:2:5," with one line per outer includer, ending
// with ":". Nothing is printed when the location's map is the one the previous report used, or
// when its include point was reported already; the walk stops at the outermost file or at an
// include point reported before. Only the first entry shows a column. A pending newline is written
// first, even when no chain follows.
static void report_include_chain(diagnostic_state *context, location_t where)
{
  pretty_printer *pp = context->printer;
  if (pp->need_newline) {
    pp_put_newline(pp);
    pp->need_newline = false;
  }
  if (where < RESERVED_LOCATION_COUNT || !line_table)
    return;
  const ordinary_map *map;
  linemap_resolve_location(line_table, where, RESOLVE_TO_EXPANSION, &map);
  if (!map || map == context->last_include_map)
    return;
  context->last_include_map = map;
  if (include_already_reported(context, map))
    return;
  bool first = true;
  bool after_module = true;
  bool current_module = map->reason == LC_MODULE;
  // Each pass reads the include point from the current map and then moves to the includer map,
  // whose file and line that point belongs to.
  do {
    location_t include_point = map->includer_location;
    map = linemap_includer_map(line_table, map);
    if (!map)
      break;
    bool includer_module = map->reason == LC_MODULE;
    // The column starts at 0, which convert_column_unit turns into -1, so later entries show only
    // the line.
    expanded_location at = {map->file_name,
                            static_cast<int32_t>(ordinary_map_line(map, include_point)), 0,
                            nullptr, false};
    int column = -1;
    if (first && context->show_column) {
      at.column = static_cast<int32_t>(ordinary_map_column(map, include_point));
      column = convert_column_unit(context, &at);
    }
    char line_part[32] = "";
    if (at.line != 0 && column >= 0)
      snprintf(line_part, sizeof line_part, ":%u:%d", uint32_t(at.line), column);
    else if (at.line != 0)
      snprintf(line_part, sizeof line_part, ":%u", uint32_t(at.line));
    // The separator is the format's own text: arguments are written with
    // their line breaks spelled out.
    const char *format = first ? "%s %r%s%s%R" : current_module ? ", %s %r%s%s%R"
                                                                : ",\n%s %r%s%s%R";
    pp_put_format_unwrapped(pp, format,
                            include_label(current_module, includer_module, after_module, first),
                            "locus", at.file, line_part);
    first = false;
    // after_module records whether the entry just printed was a module import, which picks the
    // padded label for the next plain include.
    after_module = current_module;
    current_module = includer_module;
  } while (!include_already_reported(context, map));
  // The colon closes the chain and the newline puts the report's own line below it.
  pp_put_format_unwrapped(pp, ":");
  pp_put_newline(pp);
}

// The include chain is written before the report's prefix is installed on the printer.
void default_begin_diagnostic(diagnostic_state *context, diagnostic_info *diagnostic)
{
  report_include_chain(context, diagnostic_location(diagnostic));
  pp_replace_prefix(context->printer, diagnostic_build_prefix(context, diagnostic));
}

// Writes a heading line holding only the location text, as in "a.c:12:3:", followed by a newline.
void default_start_span(diagnostic_state *context, const expanded_location *where)
{
  char *text = location_text(context, where);
  pp_put_string(context->printer, text);
  free(text);
  pp_put_newline(context->printer);
}

// Ends the message line, then quotes the source with the prefix taken off, so quoted lines are not
// prefixed; the prefix is restored and everything flushed. The initial-kind argument is not used
// here.
void default_end_diagnostic(diagnostic_state *context, diagnostic_info *diagnostic,
                            diagnostic_kind)
{
  pretty_printer *pp = context->printer;
  char *saved = pp_release_prefix(pp);
  pp_put_newline(pp);
  diagnostic_show_locus(context, diagnostic->ranges, diagnostic->kind);
  pp->prefix = saved;
  pp_flush_output(pp);
}

// Printed only if count_report counted at least one warning turned into an error; werror_all picks
// the wording after the program name.
void default_final_note(diagnostic_state *context)
{
  if (context->kind_counts[DK_WERROR] == 0)
    return;
  pp_put_format_unwrapped(context->printer,
                          context->werror_all ? "%s: all warnings being treated as errors"
                                              : "%s: some warnings being treated as errors",
                          program_name());
  pp_end_line_and_flush(context->printer);
}

// Example: 2 errors, no sorry reports and 1 warning turned into an error count as 3; warnings,
// notes and fatal errors are not counted.
static int counted_errors(const diagnostic_state *context)
{
  return context->kind_counts[DK_ERROR] + context->kind_counts[DK_SORRY] +
         context->kind_counts[DK_WERROR];
}

// A max_errors of 0 sets no limit. diagnostic_emit calls this before counting the new report, so
// with a limit of 3 the first three errors are shown and the next checked report of any kind ends
// the run unshown. With finish the whole context is torn down, otherwise only held output is
// written; either way the run exits with EXIT_CODE_ERRORS.
void check_error_limit(diagnostic_state *context, bool finish)
{
  if (context->max_errors == 0 ||
      static_cast<uint32_t>(counted_errors(context)) < context->max_errors)
    return;
  fprintf(stderr, "compilation terminated due to -fmax-errors=%u.\n", context->max_errors);
  if (finish)
    diagnostic_state_finish(context);
  else
    diagnostic_write_held_output(context);
  exit_program(EXIT_CODE_ERRORS);
}

void diagnostic_action_after_output(diagnostic_state *context, diagnostic_kind kind)
{
  // Warnings, notes, debug reports and anachronisms change nothing. Pedantic warnings reach here
  // only as errors or warnings, as screen_report settles them; any kind not listed is taken as
  // unreachable.
  switch (kind) {
  case DK_DEBUG:
  case DK_NOTE:
  case DK_ANACHRONISM:
  case DK_WARNING:
    return;
  case DK_ERROR:
  case DK_SORRY:
    // abort_on_report ends in plain_abort before -Wfatal-errors is considered.
    if (context->abort_on_report)
      plain_abort();
    if (context->fatal_errors) {
      fputs("compilation terminated due to -Wfatal-errors.\n", stderr);
      diagnostic_state_finish(context);
      exit_program(EXIT_CODE_ERRORS);
    }
    return;
  case DK_ICE:
  case DK_ICE_NOBT:
    internal_error_exit(context, kind);
  case DK_FATAL:
    if (context->abort_on_report)
      plain_abort();
    // Unlike the -Wfatal-errors path, tear-down comes before the closing message here.
    diagnostic_state_finish(context);
    fputs("compilation terminated.\n", stderr);
    exit_program(EXIT_CODE_ERRORS);
  default:
    vuz_unreachable();
  }
}

// An internal error raised while another report is being output.
[[noreturn]] static void report_reentry(diagnostic_state *context)
{
  // With a depth of at most 2 the outer report's partial line is flushed first.
  if (context->report_depth <= 2)
    pp_end_line_and_flush(context->printer);
  fputs("internal compiler error: error reporting routines re-entered.\n", stderr);
  // The reentry is handled as an internal error; plain_abort follows so the function ends even if
  // that handling returns.
  diagnostic_action_after_output(context, DK_ICE);
  plain_abort();
}

// Appends " [CWE-79]" for CWE 79, in the kind's color, linked when the printer uses a URL format.
// Nothing is added without metadata, with a CWE of 0, or with show_cwe off. The prefix is taken
// off while writing and restored before the link is closed.
static void print_cwe_suffix(diagnostic_state *context, const diagnostic_info *diagnostic)
{
  pretty_printer *pp = context->printer;
  int cwe = diagnostic->metadata ? diagnostic->metadata->cwe : 0;
  if (!context->show_cwe || cwe == 0)
    return;
  char *saved = pp_release_prefix(pp);
  pp_put_string(pp, " [");
  pp_put_string(pp, kind_color_start(pp, diagnostic->kind));
  if (pp->url_format != URL_FORMAT_NONE) {
    char *url = format_alloc("https://" VUZ_CWE_SITE_HOST "/data/definitions/%i.html", cwe);
    pp_begin_url(pp, url);
    free(url);
  }
  // Twenty-four bytes fit "CWE-" and any int.
  char text[24];
  snprintf(text, sizeof text, "CWE-%i", cwe);
  pp_put_string(pp, text);
  pp->prefix = saved;
  if (pp->url_format != URL_FORMAT_NONE)
    pp_close_url(pp);
  pp_put_string(pp, kind_color_stop(pp, diagnostic->kind));
  pp_put_char(pp, ']');
}

// Appends " [name]" in the kind's color, where name comes from the name_of_option callback, which
// sees both the kind first seen and the current one. A null name adds nothing. A link is asked for
// only when a URL format is in use. Both the name and the link are freed here.
static void print_option_suffix(diagnostic_state *context, const diagnostic_info *diagnostic,
                                diagnostic_kind initial_kind)
{
  pretty_printer *pp = context->printer;
  if (!context->show_option || !context->name_of_option)
    return;
  char *name = context->name_of_option(context, diagnostic->option, initial_kind, diagnostic->kind);
  if (!name)
    return;
  char *url = nullptr;
  if (context->url_of_option && pp->url_format != URL_FORMAT_NONE)
    url = context->url_of_option(context, diagnostic->option);
  pp_put_string(pp, " [");
  pp_put_string(pp, kind_color_start(pp, diagnostic->kind));
  if (url)
    pp_begin_url(pp, url);
  pp_put_string(pp, name);
  if (url) {
    pp_close_url(pp);
    free(url);
  }
  pp_put_string(pp, kind_color_stop(pp, diagnostic->kind));
  pp_put_char(pp, ']');
  free(name);
}

// What a report was before the core adjusted it: its kind as first seen (or
// as a pedantic warning settled to), and whether a warning was marked as
// coming from a system header.
struct report_origin {
  // count_report compares this with the final kind to tell a warning turned into an error.
  diagnostic_kind initial_kind;
  bool from_system_header;
};

// Settles warnings and pedantic warnings against the system-header rules and
// drops what is not to be shown; false when the report is dropped.
static bool screen_report(diagnostic_state *context, diagnostic_info *diagnostic,
                          report_origin *origin)
{
  if (diagnostic->kind == DK_WARNING || diagnostic->kind == DK_PEDWARN) {
    if (context->no_warnings)
      return false;
    if (!diagnostic_in_system_header(diagnostic_location(diagnostic)) ||
        context->warn_in_system_headers) {
      if (diagnostic->kind == DK_PEDWARN) {
        diagnostic->kind = context->pedantic_errors ? DK_ERROR : DK_WARNING;
        origin->initial_kind = diagnostic->kind;
      }
    } else if (diagnostic->kind == DK_PEDWARN) {
      return false;
    } else {
      origin->from_system_header = true;
    }
  }
  return !(diagnostic->kind == DK_NOTE && context->no_notes);
}

// A report made while another is being printed: only an internal error
// straight from the first may go on.
static void check_reentry(diagnostic_state *context, const diagnostic_info *diagnostic)
{
  // Depth 0 means no report is in progress. An internal error at depth 1 flushes the outer
  // report's partial line and goes on; any other case goes to report_reentry, which does not
  // return.
  if (context->report_depth == 0)
    return;
  if ((diagnostic->kind == DK_ICE || diagnostic->kind == DK_ICE_NOBT) &&
      context->report_depth == 1)
    pp_end_line_and_flush(context->printer);
  else
    report_reentry(context);
}

// -Werror and the option classification; false when the report is dropped.
static bool classify_report(diagnostic_state *context, diagnostic_info *diagnostic,
                            const report_origin &origin)
{
  // Promotion under werror_all happens before classification, so the classifier sees the error
  // kind. A warning flagged by screen_report as from a system header is dropped when
  // all_in_system_headers is set; otherwise the classifier's answer decides.
  if (context->werror_all && diagnostic->kind == DK_WARNING)
    diagnostic->kind = DK_ERROR;
  diagnostic->message.client_data = &diagnostic->client_data;
  bool enabled = classify_for_report(context, diagnostic);
  return enabled && !(origin.from_system_header && diagnostic->all_in_system_headers);
}

// An internal error after ordinary errors is most likely their consequence:
// the run ends without the internal-error report.
static void begin_internal_error(diagnostic_state *context, const diagnostic_info *diagnostic)
{
  // Only errors and sorry reports count as earlier errors, and abort_on_report turns the bail-out
  // off. The exit skips tear-down, so only held output is written first. Otherwise the
  // on_internal_error hook, when set, receives the message's format and arguments before the
  // report is counted and printed.
  if ((context->kind_counts[DK_ERROR] > 0 || context->kind_counts[DK_SORRY] > 0) &&
      !context->abort_on_report) {
    expanded_location where = location_expand(diagnostic_location(diagnostic));
    const char *file = where.file ? where.file : program_name();
    fprintf(stderr, "%s:%u: confused by earlier errors, bailing out\n",
            spelled_terminal_text(file).text, uint32_t(where.line));
    diagnostic_write_held_output(context);
    exit_program(EXIT_CODE_INTERNAL);
  }
  if (context->on_internal_error)
    context->on_internal_error(context, diagnostic->message.format, diagnostic->message.args);
}

static void count_report(diagnostic_state *context, const diagnostic_info *diagnostic,
                         const report_origin &origin)
{
  // An error whose initial kind was a warning is counted under DK_WERROR, any other report under
  // its own kind. The first report of a group, while group_reports is 0, calls on_group_begin
  // first.
  if (diagnostic->kind == DK_ERROR && origin.initial_kind == DK_WARNING)
    context->kind_counts[DK_WERROR]++;
  else
    context->kind_counts[diagnostic->kind]++;
  if (context->group_reports == 0 && context->on_group_begin)
    context->on_group_begin(context);
  context->group_reports++;
}

// The message with its prefix, suffixes and the callbacks around it, then the
// fix-it lines for tools.
static void print_report(diagnostic_state *context, diagnostic_info *diagnostic,
                         const report_origin &origin)
{
  // The message is formatted before on_begin runs; its text is then written after the prefix that
  // on_begin installs, the suffixes follow on the same line, on_end ends the line and quotes the
  // source, and the parseable hint lines come last, below the quoted source.
  pretty_printer *pp = context->printer;
  pp_format(pp, &diagnostic->message);
  if (context->on_begin)
    context->on_begin(context, diagnostic);
  pp_output_formatted_text(pp);
  print_cwe_suffix(context, diagnostic);
  print_option_suffix(context, diagnostic, origin.initial_kind);
  if (context->on_end)
    context->on_end(context, diagnostic, origin.initial_kind);
  if (context->parseable_fixits == PARSEABLE_FIXITS_V1 ||
      context->parseable_fixits == PARSEABLE_FIXITS_V2)
    print_parseable_fixits(pp, diagnostic->ranges, context->parseable_fixits, context->tab_stop);
}

bool diagnostic_emit(diagnostic_state *context, diagnostic_info *diagnostic)
{
  // Returns false for a dropped report and true for one shown. Screening, the reentry check and
  // classification come first, then the error limit, then counting and output inside report_depth.
  // After output the hints go to the edit context unless no_auto_apply is set.
  report_origin origin = {diagnostic->kind, false};
  if (!screen_report(context, diagnostic, &origin))
    return false;
  check_reentry(context, diagnostic);
  if (!classify_report(context, diagnostic, origin))
    return false;
  // Notes and DK_ICE skip the limit; it is checked before this report is counted.
  if (diagnostic->kind != DK_ICE && diagnostic->kind != DK_NOTE)
    check_error_limit(context, false);

  // A depth above 0 during output is how check_reentry detects a report made from within this one.
  context->report_depth++;
  if (diagnostic->kind == DK_ICE || diagnostic->kind == DK_ICE_NOBT)
    begin_internal_error(context, diagnostic);
  count_report(context, diagnostic, origin);
  print_report(context, diagnostic, origin);
  diagnostic_action_after_output(context, diagnostic->kind);
  // The link set by classify_report is cleared once output is done.
  diagnostic->message.client_data = nullptr;
  if (context->edit_context && !diagnostic->ranges->no_auto_apply)
    edit_context_take_fixits(context->edit_context, diagnostic->ranges);
  context->report_depth--;
  // The path is shown after the depth drops back.
  diagnostic_show_path(context, diagnostic);
  return true;
}
