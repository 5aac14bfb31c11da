// The pretty-printer's output buffer: appending, prefixes, line wrapping,
// flushing and the escaped dumps.
#include "diagnostics/pretty-print.h"

#include "diagnostics/diagnostic-color.h"
#include "support/alloc.h"
#include "support/char-class.h"
#include "support/internal-abort.h"
#include "support/terminal-text.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>

// Both quote texts are a plain apostrophe; pp_open_quote puts the colour start after the opening
// one and pp_close_quote puts the colour stop before the closing one, so the quotes themselves
// stay uncoloured.
const char open_quote[] = "'";
const char close_quote[] = "'";

static int prefix_length(const pretty_printer *pp)
{
  // A missing prefix counts as zero columns.
  return pp->prefix ? static_cast<int>(strlen(pp->prefix)) : 0;
}

// The wrapping column for a cutoff: a prefix repeated on every line must leave
// at least 32 columns of text.
static void set_maximum_length(pretty_printer *pp)
{
  // Example: cutoff 80 with a 60-byte prefix on every line leaves 20 columns, fewer than 32, so
  // wrapping happens at 112. A cutoff of zero or less is copied unchanged, and pp_is_wrapping_line
  // then reports no wrapping.
  int n = pp->line_cutoff;
  pp->maximum_length = n;
  if (n > 0 && pp->prefixing_rule == PP_PREFIX_EVERY_LINE && n - prefix_length(pp) < 32)
    pp->maximum_length = n + 32;
}

// Both maximum_length and line_cutoff take the argument directly. This matches set_maximum_length,
// because there is no prefix yet and the rule is PP_PREFIX_ONCE.
pretty_printer::pretty_printer(int maximum_length)
    : buffer(checked_new_cleared<pp_output_buffer>()), prefix(nullptr), padding(0),
      maximum_length(maximum_length), indent_skip(0), prefixing_rule(PP_PREFIX_ONCE),
      line_cutoff(maximum_length), format_decoder(nullptr), postprocessor(nullptr),
      emitted_prefix(false), need_newline(false), translate_identifiers(true),
      show_color(false), url_format(URL_FORMAT_NONE), spell_controls(false)
{
  // Chunks come with the first text: a run may print nothing through here.
  obstack_init_malloc_on_use(&buffer->formatted);
  obstack_init_malloc_on_use(&buffer->chunks);
  // All appends go through current, which starts on the formatted text. Output is held in the
  // buffer until a flush or dump writes it to stderr.
  buffer->current = &buffer->formatted;
  buffer->stream = stderr;
  buffer->flush_enabled = true;
}

pretty_printer::~pretty_printer()
{
  // The printer owns its postprocessor, both obstacks, the buffer and the prefix, which
  // pp_replace_prefix hands over.
  delete postprocessor;
  obstack_free_to(&buffer->formatted, nullptr);
  obstack_free_to(&buffer->chunks, nullptr);
  free(buffer);
  free(prefix);
}

pretty_printer *pretty_printer::clone() const
{
  // The text, prefix, indent_skip and emitted_prefix are not carried over: the copy starts empty
  // and unprefixed. maximum_length is recomputed from the copied cutoff instead of copied.
  pretty_printer *copy = new pretty_printer(0);
  copy->padding = padding;
  copy->prefixing_rule = prefixing_rule;
  copy->line_cutoff = line_cutoff;
  copy->format_decoder = format_decoder;
  copy->need_newline = need_newline;
  copy->translate_identifiers = translate_identifiers;
  copy->show_color = show_color;
  copy->url_format = url_format;
  copy->spell_controls = spell_controls;
  set_maximum_length(copy);
  if (postprocessor)
    copy->postprocessor = postprocessor->clone();
  return copy;
}

static inline void append(pretty_printer *pp, const char *text, size_t length)
{
  // This does not touch line_length; every caller counts the columns it adds.
  obstack_append(pp->buffer->current, text, length);
}

static inline void append_byte(pretty_printer *pp, char c)
{
  obstack_append_byte(pp->buffer->current, c);
}

void pp_put_newline(pretty_printer *pp)
{
  append_byte(pp, '\n');
  pp->need_newline = false;
  // Zeroing line_length is what makes the next pp_put_text_range emit the prefix again.
  pp->buffer->line_length = 0;
}

static inline bool line_full(const pretty_printer *pp)
{
  return pp->buffer->line_length >= pp->maximum_length;
}

void pp_put_char(pretty_printer *pp, int c)
{
  unsigned char byte = static_cast<unsigned char>(c);
  // Never break inside a UTF-8 sequence.
  if (pp_is_wrapping_line(pp) && (byte < 0x80 || byte > 0xbf) && line_full(pp)) {
    pp_put_newline(pp);
    if (c_isspace(byte))
      return;
  }
  append_byte(pp, static_cast<char>(byte));
  pp->buffer->line_length++;
}

static void put_blanks(pretty_printer *pp, int n)
{
  for (int i = 0; i < n; i++)
    append_byte(pp, ' ');
  // A negative count adds neither blanks nor columns.
  pp->buffer->line_length += n > 0 ? n : 0;
}

void pp_put_prefix(pretty_printer *pp)
{
  if (!pp->prefix || pp->prefixing_rule == PP_PREFIX_NEVER)
    return;
  // Under PP_PREFIX_ONCE, only the first line gets the prefix. Later lines get indent_skip blanks
  // instead, which the first emission raises by 3. pp_replace_prefix and the flushes reset this
  // state.
  if (pp->prefixing_rule == PP_PREFIX_ONCE && pp->emitted_prefix) {
    put_blanks(pp, pp->indent_skip);
    return;
  }
  if (pp->prefixing_rule == PP_PREFIX_ONCE)
    pp->indent_skip += 3;
  size_t length = strlen(pp->prefix);
  append(pp, pp->prefix, length);
  pp->buffer->line_length += static_cast<int>(length);
  pp->emitted_prefix = true;
}

void pp_put_text_range(pretty_printer *pp, const char *start, const char *end)
{
  // The prefix is emitted only at the start of a line. When wrapping, blanks left at the start of
  // a line are dropped.
  if (pp->buffer->line_length == 0) {
    pp_put_prefix(pp);
    if (pp_is_wrapping_line(pp))
      while (start != end && *start == ' ')
        start++;
  }
  append(pp, start, static_cast<size_t>(end - start));
  int line_length = pp->buffer->line_length;
  // Columns are counted in bytes from the last newline, so a multibyte character counts once per
  // byte. Example: "ab\ncd" appended at column 5 leaves line_length 2.
  for (const char *p = start; p != end; p++)
    line_length = *p == '\n' ? 0 : line_length + 1;
  pp->buffer->line_length = line_length;
}

// Text is split into words at blanks, tabs and newlines. A tab is printed as a single space.
void pp_put_wrapped(pretty_printer *pp, const char *start, const char *end)
{
  if (!pp_is_wrapping_line(pp)) {
    pp_put_text_range(pp, start, end);
    return;
  }
  const char *p = start;
  while (p != end) {
    const char *word = p;
    while (p != end && *p != ' ' && *p != '\t' && *p != '\n')
      p++;
    // A word longer than the line goes on a line of its own; at the start of
    // a line it is already there.
    if (p - word >= pp_columns_left(pp) && pp->buffer->line_length > 0)
      pp_put_newline(pp);
    pp_put_text_range(pp, word, p);
    // Only one separator is consumed per pass. A second blank makes an empty word, and the next
    // pass prints another space for it.
    if (p != end && (*p == ' ' || *p == '\t')) {
      if (!line_full(pp)) {
        append_byte(pp, ' ');
        pp->buffer->line_length++;
      } else {
        pp_put_newline(pp);
      }
      p++;
    }
    if (p != end && *p == '\n') {
      pp_put_newline(pp);
      p++;
    }
  }
}

void pp_put_string(pretty_printer *pp, const char *text)
{
  pp_put_wrapped(pp, text, text + strlen(text));
}

void pp_put_escaped(pretty_printer *pp, const char *text, long length)
{
  // A negative length means the text is NUL-terminated.
  size_t n = length < 0 ? strlen(text) : static_cast<size_t>(length);
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
  const unsigned char *end = p + n;
  while (p < end) {
    if (*p >= 0x80) {
      unsigned code;
      // A C1 control is a character too, but one a terminal obeys; and a
      // terminal takes the bytes of a sequence longer or larger than UTF-8
      // allows one by one, an 8-bit control among them.
      size_t left = static_cast<size_t>(end - p);
      // With spell_controls, strict decoding rejects overlong or out-of-range sequences. A
      // non-positive result sends the lead byte to the \x escape, and the following bytes are then
      // examined one at a time.
      int sequence = pp->spell_controls ? decode_strict_utf8_char(p, left, &code)
                                        : decode_utf8_char(p, left, &code);
      if (sequence > 0 && pp->spell_controls && is_bidi_control(code)) {
        // Spelled as outside quotes: a quoted file name must not turn its
        // line around either.
        const char *start = reinterpret_cast<const char *>(p);
        char *spelled = spell_terminal_controls(start, size_t(sequence));
        pp_put_string(pp, spelled);
        free(spelled);
        p += sequence;
        continue;
      }
      // Without spell_controls, any decoded sequence is copied as is, C1 controls included.
      if (sequence > 0 && !(pp->spell_controls && is_terminal_control(code))) {
        pp_put_text_range(pp, reinterpret_cast<const char *>(p),
                          reinterpret_cast<const char *>(p + sequence));
        p += sequence;
        continue;
      }
    } else if (c_isprint(*p)) {
      pp_put_char(pp, *p++);
      continue;
    }
    // "\xNN" is four characters plus the NUL. Example: byte 0x07 prints as \x07.
    char escaped[5];
    snprintf(escaped, sizeof escaped, "\\x%02x", *p++);
    pp_put_string(pp, escaped);
  }
}

void pp_put_indent(pretty_printer *pp)
{
  // Each indentation blank becomes a line break when the line is full.
  for (int i = 0; i < pp->indent_skip; i++) {
    if (pp_is_wrapping_line(pp) && line_full(pp)) {
      pp_put_newline(pp);
    } else {
      append_byte(pp, ' ');
      pp->buffer->line_length++;
    }
  }
}

void pp_newline_indented(pretty_printer *pp, int n)
{
  // The extra indentation persists for later lines until a flush or a new prefix resets
  // indent_skip.
  pp->indent_skip += n;
  pp_put_newline(pp);
  pp_put_indent(pp);
}

// A blank, or a newline when the line is full.
static void put_break(pretty_printer *pp)
{
  if (pp_is_wrapping_line(pp) && line_full(pp)) {
    pp_put_newline(pp);
  } else {
    append_byte(pp, ' ');
    pp->buffer->line_length++;
  }
}

void pp_put_separator(pretty_printer *pp, int c)
{
  pp_put_char(pp, c);
  put_break(pp);
}

void pp_space_if_needed(pretty_printer *pp)
{
  // The padding request is consumed by one blank or break, then cleared.
  if (!pp->padding)
    return;
  put_break(pp);
  pp->padding = 0;
}

void pp_put_wide_int(pretty_printer *pp, int64_t value)
{
  // The 128-byte digit buffer holds any int64_t in decimal.
  snprintf(pp->buffer->digit_buffer, sizeof pp->buffer->digit_buffer, "%" PRId64, value);
  pp_put_string(pp, pp->buffer->digit_buffer);
}

void pp_open_quote(pretty_printer *pp, bool show_color)
{
  pp_put_string(pp, open_quote);
  pp_put_string(pp, colorize_start(show_color, "quote"));
}

void pp_close_quote(pretty_printer *pp, bool show_color)
{
  pp_put_string(pp, colorize_stop(show_color));
  pp_put_string(pp, close_quote);
}

void pp_begin_url(pretty_printer *pp, const char *url)
{
  // These open a terminal hyperlink (OSC 8), ended by ST or by BEL as url_format selects. Any
  // other format value aborts.
  switch (pp->url_format) {
  case URL_FORMAT_NONE:
    return;
  case URL_FORMAT_ST:
    pp_put_string(pp, "\33]8;;");
    pp_put_string(pp, url);
    pp_put_string(pp, "\33\\");
    return;
  case URL_FORMAT_BEL:
    pp_put_string(pp, "\33]8;;");
    pp_put_string(pp, url);
    pp_put_string(pp, "\a");
    return;
  default:
    vuz_unreachable();
  }
}

void pp_close_url(pretty_printer *pp)
{
  pp_put_string(pp, get_end_url_string(pp->url_format));
}

void pp_set_line_cutoff(pretty_printer *pp, int n)
{
  pp->line_cutoff = n;
  // maximum_length depends on the cutoff, so it is recomputed.
  set_maximum_length(pp);
}

void pp_replace_prefix(pretty_printer *pp, char *text)
{
  // The printer takes ownership of text. Its length can change maximum_length under
  // PP_PREFIX_EVERY_LINE. The prefix state is reset so the next line shows the new prefix in full.
  free(pp->prefix);
  pp->prefix = text;
  set_maximum_length(pp);
  pp->emitted_prefix = false;
  pp->indent_skip = 0;
}

char *pp_release_prefix(pretty_printer *pp)
{
  // The caller now owns the prefix. maximum_length is not recomputed here.
  char *prefix = pp->prefix;
  pp->prefix = nullptr;
  return prefix;
}

void pp_free_prefix(pretty_printer *pp)
{
  free(pp->prefix);
  pp->prefix = nullptr;
}

// Terminates the text without making the NUL part of it, so that text
// appended later follows the earlier text directly.
static char *terminated_text(pretty_printer *pp)
{
  obstack *h = &pp->buffer->formatted;
  if (obstack_room(h) < 1)
    obstack_grow_chunk(h, 1);
  *h->next_byte = '\0';
  return static_cast<char *>(obstack_base(h));
}

const char *pp_current_text(pretty_printer *pp)
{
  return terminated_text(pp);
}

void pp_clear_text(pretty_printer *pp)
{
  obstack *h = &pp->buffer->formatted;
  // Rewinding next_byte discards the text but keeps the obstack's memory for reuse.
  h->next_byte = h->object_start;
  pp->buffer->line_length = 0;
}

const char *pp_last_char(pretty_printer *pp)
{
  obstack *h = &pp->buffer->formatted;
  // An empty buffer yields null rather than a pointer before the text.
  if (obstack_object_length(h) == 0)
    return nullptr;
  return h->next_byte - 1;
}

int pp_columns_left(pretty_printer *pp)
{
  // This is negative when a line has run past maximum_length, for example through an unbreakable
  // word.
  return pp->maximum_length - pp->buffer->line_length;
}

void pp_dump_to_stream(pretty_printer *pp)
{
  // The text is written and discarded but the stream is not flushed; pp_flush_output_always does
  // that.
  fputs(terminated_text(pp), pp->buffer->stream);
  pp_clear_text(pp);
}

void pp_flush_output_always(pretty_printer *pp)
{
  // The next message starts a fresh first line, so a PP_PREFIX_ONCE prefix is printed in full
  // again.
  pp->emitted_prefix = false;
  pp->indent_skip = 0;
  pp_dump_to_stream(pp);
  fflush(pp->buffer->stream);
}

void pp_flush_output(pretty_printer *pp)
{
  if (pp->buffer->flush_enabled) {
    pp_flush_output_always(pp);
    return;
  }
  // With flushing disabled, the text stays buffered, but the prefix state is still reset as after
  // a flush.
  pp->emitted_prefix = false;
  pp->indent_skip = 0;
}

void pp_end_line_and_flush(pretty_printer *pp)
{
  pp_put_newline(pp);
  pp_flush_output(pp);
}

void pp_write_text_as_dot_label_to_stream(pretty_printer *pp, bool for_record)
{
  const char *text = terminated_text(pp);
  FILE *stream = pp->buffer->stream;
  // The text is written as the body of a dot label. A newline becomes \l, which left-justifies the
  // line, followed by a backslash-newline continuation.
  for (const char *p = text; *p; p++) {
    switch (*p) {
    case '\n':
      fputs("\\l\\\n", stream);
      break;
    case '"':
      fputs("\\\"", stream);
      break;
    case '\\':
      // A lone backslash at the end would escape the label's closing quote.
      vuz_assert(p[1] != '\0');
      fputs("\\\\", stream);
      break;
    case ' ':
    case '<':
    case '>':
    case '{':
    case '}':
    case '|':
      // In a record label, these characters delimit fields and ports, so they are escaped there.
      if (for_record)
        fputc('\\', stream);
      fputc(*p, stream);
      break;
    default:
      fputc(*p, stream);
    }
  }
  pp_clear_text(pp);
}

void pp_dump_html_escaped(pretty_printer *pp)
{
  const char *text = terminated_text(pp);
  FILE *stream = pp->buffer->stream;
  // The text is written with the four characters that are special in HTML attributes and text
  // replaced by entities, then cleared from the buffer.
  for (const char *p = text; *p; p++) {
    switch (*p) {
    case '"':
      fputs("&quot;", stream);
      break;
    case '&':
      fputs("&amp;", stream);
      break;
    case '<':
      fputs("&lt;", stream);
      break;
    case '>':
      fputs("&gt;", stream);
      break;
    default:
      fputc(*p, stream);
    }
  }
  pp_clear_text(pp);
}
