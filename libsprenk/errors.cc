// Preprocessor diagnostics: every report goes, with a level, a warning
// reason and a location record, to the client's diagnostic callback. The
// library never prints anything itself.
#include "libsprenk/preprocessor-internal.h"

#include "support/alloc.h"
#include "support/internal-abort.h"
#include "support/system-utils.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Where a report without a location of its own points: the token the
// tokeniser gave last, or nowhere before any token was read.
static location_t current_diagnostic_location(preprocessor_reader *reader)
{
  // In traditional mode the report points at the line of the directive being read, or else at the
  // start of the current line, not at a token.
  if (reader->options.traditional_mode) {
    if (reader->state.in_directive)
      return reader->directive_line;
    return reader->line_table->line_start_location;
  }
  const preproc_token *last = _cpp_last_lexed(reader);
  // Before the tokeniser has produced any token there is no last token, so the report carries
  // location 0.
  return last ? last->location : 0;
}

// A report waits with its format's text and its places, the labels' texts
// taken as they read now: the state a label reads is gone by the time the
// report is made. Hints and quoted spans are not kept; such a report does
// not wait.
static bool can_wait(const located_ranges *record, const char *format)
{
  return record->fixit_count == 0 && record->diagnostic_path == nullptr &&
         strstr(format, "%<") == nullptr;
}

// The argument list is measured through a copy, so `*args` is still unread for the second
// `vsnprintf`. For example, "%d" with 42 measures 2, allocates 3 bytes and writes "42". A negative
// length (an encoding failure) yields a one-byte empty string.
static char *formatted_text(const char *format, va_list *args)
{
  va_list measure;
  va_copy(measure, *args);
  int length = vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  char *text = static_cast<char *>(checked_malloc(uint64_t(length < 0 ? 0 : length) + 1));
  text[0] = '\0';
  if (length >= 0)
    vsnprintf(text, uint64_t(length) + 1, format, *args);
  return text;
}

// Copies the range's location and display kind. A label's text is duplicated so it outlives the
// label's state, and a null text becomes "". Text the label says it owns is freed once copied.
static held_range held_range_of(const located_ranges *record, int32_t i)
{
  const located_range *range = located_ranges_range(record, i);
  held_range held = {range->location, range->display_kind, nullptr};
  if (range->label == nullptr)
    return held;
  label_string text = range->label->get_text(uint32_t(i));
  held.label = checked_strdup(text.text ? text.text : "");
  if (text.owned)
    free(text.text);
  return held;
}

static void hold_report(preprocessor_reader *reader, int level, int reason,
                        const located_ranges *record, const char *format, va_list *args)
{
  // The message is formatted now, because the arguments are consumed here and cannot be read again
  // when the report is released.
  held_report report = {level, reason, record->column_override, record->escape_output,
                        formatted_text(format, args), nullptr, record->range_count};
  report.ranges =
      static_cast<held_range *>(checked_malloc(uint64_t(report.range_count) * sizeof(held_range)));
  for (int32_t i = 0; i < report.range_count; i++)
    report.ranges[i] = held_range_of(record, i);
  if (reader->held_count == reader->held_capacity) {
    // The held array grows 0, 4, 8, 16…; existing reports are moved by realloc, so nothing may
    // keep pointers into it.
    reader->held_capacity = reader->held_capacity ? 2 * reader->held_capacity : 4;
    reader->held_reports = static_cast<held_report *>(
        checked_realloc(reader->held_reports, reader->held_capacity * sizeof(held_report)));
  }
  reader->held_reports[reader->held_count++] = report;
}

// Frees each report's label copies, range array and text, but keeps the array itself and its
// capacity for later reports.
static void drop_held_reports(preprocessor_reader *reader)
{
  for (uint32_t i = 0; i < reader->held_count; i++) {
    held_report &report = reader->held_reports[i];
    for (int32_t r = 0; r < report.range_count; r++)
      free(report.ranges[r].label);
    free(report.ranges);
    free(report.text);
  }
  reader->held_count = 0;
}

// Whether the report was held back: kept to wait, or dropped for the run
// over the text. One that ends the run never waits, and those that wait go
// before it.
static bool held_back(preprocessor_reader *reader, int level, int reason,
                      const located_ranges *record, const char *format, va_list *args)
{
  // REPORTS_NOW sends every report at once. REPORTS_LATER discards non-fatal reports (held back,
  // yet never stored). REPORTS_WAIT stores those that can wait.
  uint8_t hold = reader->state.reports_held;
  if (hold == REPORTS_NOW)
    return false;
  if (level == DL_FATAL || level == DL_ICE) {
    // Held reports are released first, so the callback sees them before the report that ends the
    // run.
    _cpp_release_reports(reader);
    return false;
  }
  if (hold == REPORTS_LATER)
    return true;
  // A report that cannot wait goes to the callback immediately, ahead of waiting reports that were
  // made earlier.
  if (!can_wait(record, format))
    return false;
  hold_report(reader, level, reason, record, format, args);
  return true;
}

// A report is made where the reader may be in the middle of a token, of a
// directive or of a macro's arguments: a look-ahead from the callback reads
// nothing, as from the line-change callback.
static bool tell_report(preprocessor_reader *reader, int level, int reason,
                        located_ranges *record, const char *format, va_list *args)
{
  bool reported = false;
  // The callback runs inside `_cpp_refusing_look_ahead`, and its boolean result becomes the
  // caller's result.
  _cpp_refusing_look_ahead(reader, [&] {
    reported = reader->callbacks.diagnostic(reader, level, reason, record, format, args);
  });
  return reported;
}

static bool cpp_diagnostic_at(preprocessor_reader *reader, int level, int reason,
                              located_ranges *record, const char *format, va_list *args)
{
  vuz_assert(reader->callbacks.diagnostic != nullptr);
  if (held_back(reader, level, reason, record, format, args))
    return reader->state.reports_held == REPORTS_WAIT;
  return tell_report(reader, level, reason, record, format, args);
}

static bool report_at(preprocessor_reader *reader, int level, int reason, location_t location,
                      const char *format, va_list *args)
{
  // The record covers a single location and lives only for this call; it is finalised whatever the
  // callback returned.
  located_ranges record;
  located_ranges_init(&record, reader->line_table, location, nullptr);
  bool reported = cpp_diagnostic_at(reader, level, reason, &record, format, args);
  located_ranges_fini(&record);
  return reported;
}

static bool cpp_diagnostic_with_line(preprocessor_reader *reader, int level, int reason,
                                     location_t location, uint32_t column, const char *format,
                                     va_list *args)
{
  located_ranges record;
  located_ranges_init(&record, reader->line_table, location, nullptr);
  // A column of 0 leaves the location's own column in place.
  if (column)
    located_ranges_override_column(&record, int32_t(column));
  bool reported = cpp_diagnostic_at(reader, level, reason, &record, format, args);
  located_ranges_fini(&record);
  return reported;
}

// Rebuilds a `va_list` so the stored text can pass through the same callback path as a live
// report.
static bool report_held_text(preprocessor_reader *reader, const held_report &report,
                             located_ranges *record, const char *format, ...)
{
  va_list args;
  va_start(args, format);
  bool reported = tell_report(reader, report.level, report.reason, record, format, &args);
  va_end(args);
  return reported;
}

void _cpp_report_later(preprocessor_reader *reader)
{
  // Only a reader that is holding reports switches to discarding them. The ones already held are
  // dropped unsent, and non-fatal reports are dropped until `_cpp_release_reports` runs.
  if (reader->state.reports_held != REPORTS_WAIT)
    return;
  drop_held_reports(reader);
  reader->state.reports_held = REPORTS_LATER;
}

void _cpp_free_held_reports(preprocessor_reader *reader)
{
  // Unlike `drop_held_reports`, this also frees the array, leaving the reader with no held storage
  // (capacity 0).
  drop_held_reports(reader);
  free(reader->held_reports);
  reader->held_reports = nullptr;
  reader->held_capacity = 0;
}

namespace {
// The label texts a waiting report took when it was made.
class held_label : public range_label {
public:
  // Refers to the held report rather than copying it, so it is used only while that report is
  // being released.
  explicit held_label(const held_report &report) : report_(report) {}
  label_string get_text(uint32_t range_index) const override
  {
    // Returns the held copy as not owned, so the receiver does not free it; `drop_held_reports`
    // does.
    return {report_.ranges[range_index].label, false};
  }

private:
  const held_report &report_;
};
} // namespace

static void held_ranges_into(located_ranges *record, linemap_set *line_table,
                             const held_report &report, const held_label *label)
{
  for (int32_t i = 0; i < report.range_count; i++) {
    const held_range &range = report.ranges[i];
    // A range stored without a label gets no label object, so no text is asked for it.
    const range_label *its = range.label ? label : nullptr;
    // The first range initialises the record; each later one is appended to it.
    if (i == 0)
      located_ranges_init(record, line_table, range.location, its);
    else
      located_ranges_add_range(record, range.location, range_display_kind(range.display_kind),
                               its);
    // Written back for every range, including the first, because `located_ranges_init` takes no
    // display kind.
    located_ranges_range(record, i)->display_kind = range.display_kind;
  }
}

void _cpp_release_reports(preprocessor_reader *reader)
{
  // The state is switched to NOW before sending, so a report the callback makes during the release
  // goes straight out instead of joining the list being walked. A fatal report made then also does
  // not start a nested release.
  reader->state.reports_held = REPORTS_NOW;
  for (uint32_t i = 0; i < reader->held_count; i++) {
    const held_report &report = reader->held_reports[i];
    held_label label(report);
    located_ranges record;
    held_ranges_into(&record, reader->line_table, report, &label);
    if (report.column)
      located_ranges_override_column(&record, report.column);
    record.escape_output = report.escape_output;
    // The stored text goes through "%s", so a '%' it contains is printed as it is rather than read
    // as a conversion.
    report_held_text(reader, report, &record, "%s", report.text);
    located_ranges_fini(&record);
  }
  // Every held report has been told; their storage is freed and the count returns to 0.
  drop_held_reports(reader);
}

// Expects the enclosing function's last named parameter to be `format`. It runs CALL with the
// started `args` and ends the list before returning CALL's result.
#define REPORT_VA(call)    \
  va_list args;            \
  va_start(args, format);  \
  bool reported = (call);  \
  va_end(args);            \
  return reported

bool diag_error(preprocessor_reader *reader, int level, const char *format, ...)
{
  // Plain errors carry no warning reason and point at the last token read, or at the
  // traditional-mode line.
  REPORT_VA(report_at(reader, level, DR_NONE, current_diagnostic_location(reader), format, &args));
}

bool diag_warning(preprocessor_reader *reader, int reason, const char *format, ...)
{
  REPORT_VA(report_at(reader, DL_WARNING, reason, current_diagnostic_location(reader), format,
                      &args));
}

bool diag_pedwarning(preprocessor_reader *reader, int reason, const char *format, ...)
{
  REPORT_VA(report_at(reader, DL_PEDWARN, reason, current_diagnostic_location(reader), format,
                      &args));
}

bool diag_warning_syshdr(preprocessor_reader *reader, int reason, const char *format, ...)
{
  REPORT_VA(report_at(reader, DL_WARNING_SYSHDR, reason, current_diagnostic_location(reader),
                      format, &args));
}

bool diag_warning_at_record(preprocessor_reader *reader, int reason, located_ranges *record,
                            const char *format, ...)
{
  // The caller's record may hold fix-it hints or a path; such a report is never held and is sent
  // at once, even while other reports wait.
  REPORT_VA(cpp_diagnostic_at(reader, DL_WARNING, reason, record, format, &args));
}

bool diag_pedwarning_at_record(preprocessor_reader *reader, int reason, located_ranges *record,
                               const char *format, ...)
{
  REPORT_VA(cpp_diagnostic_at(reader, DL_PEDWARN, reason, record, format, &args));
}

bool diag_error_at_line(preprocessor_reader *reader, int level, location_t location,
                        uint32_t column, const char *format, ...)
{
  // LOCATION plus an optional COLUMN override; a column of 0 keeps the column that LOCATION
  // encodes.
  REPORT_VA(cpp_diagnostic_with_line(reader, level, DR_NONE, location, column, format, &args));
}

bool diag_warning_at_line(preprocessor_reader *reader, int reason, location_t location,
                          uint32_t column, const char *format, ...)
{
  REPORT_VA(cpp_diagnostic_with_line(reader, DL_WARNING, reason, location, column, format,
                                     &args));
}

bool diag_pedwarning_at_line(preprocessor_reader *reader, int reason, location_t location,
                             uint32_t column, const char *format, ...)
{
  REPORT_VA(cpp_diagnostic_with_line(reader, DL_PEDWARN, reason, location, column, format,
                                     &args));
}

bool diag_warning_at_line_syshdr(preprocessor_reader *reader, int reason, location_t location,
                                 uint32_t column, const char *format, ...)
{
  REPORT_VA(cpp_diagnostic_with_line(reader, DL_WARNING_SYSHDR, reason, location, column, format,
                                     &args));
}

bool diag_error_at_location(preprocessor_reader *reader, int level, location_t location,
                            const char *format, ...)
{
  // Same as `diag_error`, but at LOCATION instead of the current token.
  REPORT_VA(report_at(reader, level, DR_NONE, location, format, &args));
}

bool diag_error_at_record(preprocessor_reader *reader, int level, located_ranges *record,
                          const char *format, ...)
{
  REPORT_VA(cpp_diagnostic_at(reader, level, DR_NONE, record, format, &args));
}

// Filters TEXT in place, so the result is never longer than the input. Bytes below 0x20 other than
// tab are dropped, as is 0x7f, and so is each two-byte UTF-8 C1 control. For example
// "a\x01b\xc2\x85c\td" becomes "abc\td".
void diag_drop_control_characters(char *text)
{
  char *kept = text;
  for (const char *p = text; *p; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    // A C1 control in UTF-8: 0xc2 and a byte from 0x80 to 0x9f.
    unsigned char next = static_cast<unsigned char>(p[1]);
    if (c == 0xc2 && next >= 0x80 && next < 0xa0) {
      p++;
      continue;
    }
    // An 0xc2 byte followed by anything outside 0x80–0x9f is kept, as is the byte after it, so
    // other two-byte characters pass through intact.
    if ((c >= 0x20 && c != 0x7f) || c == '\t')
      *kept++ = *p;
  }
  *kept = '\0';
}

bool diag_errno(preprocessor_reader *reader, int level, const char *text)
{
  // `errno` is read while the arguments are built, before any report runs. The message reads
  // "TEXT: reason".
  return diag_error(reader, level, "%s: %s", text, error_text(errno));
}

bool diag_errno_filename(preprocessor_reader *reader, int level, const char *file_name,
                         location_t location)
{
  // An empty file name stands for standard output, so the message reads "stdout: reason".
  if (file_name[0] == '\0')
    file_name = "stdout";
  return diag_error_at_location(reader, level, location, "%s: %s", file_name,
                                error_text(errno));
}
