// The pretty-printer's directive language: pp_format splits a format into
// literal and argument chunks, then converts the arguments in argument order.
// Also the display form of identifiers.
// A malformed format is a fault in one of the program's own messages, never in
// user input, so each is a consistency check reported as pp_format.
#include "diagnostics/diagnostic-color.h"
#include "diagnostics/pretty-print.h"

#include "support/alloc.h"
#include "support/char-class.h"
#include "support/internal-abort.h"
#include "support/system-utils.h"
#include "support/terminal-text.h"

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>

static void append_text(obstack *h, const char *text)
{
  obstack_append_text(h, text);
}

// Closes the text being grown on the chunk obstack as one chunk.
static const char *close_chunk(obstack *h)
{
  obstack_append_byte(h, '\0');
  return static_cast<const char *>(obstack_close_object(h));
}

// Reads decimal digits and leaves p after them. Any value above PP_MAX_ARGUMENTS is held at
// PP_MAX_ARGUMENTS + 1, which the later index checks reject. No digits give 0, so "%$" yields
// index -1 and also fails.
static int parse_number(const char *&p)
{
  long n = 0;
  while (c_isdigit(static_cast<unsigned char>(*p))) {
    n = n * 10 + (*p++ - '0');
    if (n > PP_MAX_ARGUMENTS)
      n = PP_MAX_ARGUMENTS + 1;  // too big either way; keep it from overflowing
  }
  return static_cast<int>(n);
}

// argument_table[i] points at the chunk slot that argument i's directive occupies; a star
// precision and its string point at the same slot.
struct format_split {
  pp_chunk_list *list;
  int chunk_count;
  const char **argument_table[PP_MAX_ARGUMENTS];
};

static void add_chunk(format_split *split, const char *text)
{
  vuz_assert_as(split->chunk_count < PP_MAX_CHUNKS, __FILE__, "pp_format");
  split->list->chunks[split->chunk_count++] = text;
}

// Records the slot of the chunk about to be added; an index out of range, or one claimed twice,
// fails the check.
static void claim_argument(format_split *split, int index)
{
  vuz_assert_as(index >= 0 && index < PP_MAX_ARGUMENTS && !split->argument_table[index], __FILE__,
                "pp_format");
  split->argument_table[index] = &split->list->chunks[split->chunk_count];
}

// Phase 1: literal text stays in place; each argument directive gets a chunk
// of its own holding its flags and conversion.
static void split_format(pretty_printer *pp, pp_message *message, format_split *split)
{
  // Literal text and the directives that take no argument (%%, quotes, colors, %m, %}) are grown
  // into one pending literal on the chunk obstack.
  obstack *h = &pp->buffer->chunks;
  int next_implicit = 0;
  bool numbered = false;
  const char *p = message->format;
  for (;;) {
    while (*p && *p != '%')
      obstack_append_byte(h, *p++);
    if (!*p)
      break;
    p++;
    vuz_assert_as(*p != '\0', __FILE__, "pp_format");
    switch (*p) {
    case '%':
      obstack_append_byte(h, '%');
      p++;
      continue;
    case '\'':
      append_text(h, close_quote);
      p++;
      continue;
    case '<':
      append_text(h, open_quote);
      append_text(h, colorize_start(pp->show_color, "quote"));
      p++;
      continue;
    case '>':
      append_text(h, colorize_stop(pp->show_color));
      append_text(h, close_quote);
      p++;
      continue;
    case 'R':
      append_text(h, colorize_stop(pp->show_color));
      p++;
      continue;
    case 'm':
      append_text(h, error_text(message->saved_errno));
      p++;
      continue;
    case '}':
      append_text(h, get_end_url_string(pp->url_format));
      p++;
      continue;
    default:
      break;
    }

    // Pending literal text is closed as its own chunk first, so the directive's chunk starts
    // empty; the check below keeps room for that directive chunk.
    if (obstack_object_length(h) > 0)
      add_chunk(split, close_chunk(h));
    vuz_assert_as(split->chunk_count < PP_MAX_CHUNKS, __FILE__, "pp_format");

    int index;
    // Numbered (%2$d) and implicit (%d) directives cannot be mixed: a numbered one is allowed only
    // before any implicit one, and after it every directive must be numbered. "%3$s" gives index
    // 2.
    if (c_isdigit(static_cast<unsigned char>(*p))) {
      vuz_assert_as(numbered || next_implicit == 0, __FILE__, "pp_format");
      numbered = true;
      index = parse_number(p) - 1;
      vuz_assert_as(*p == '$', __FILE__, "pp_format");
      p++;
    } else {
      vuz_assert_as(!numbered, __FILE__, "pp_format");
      index = next_implicit++;
    }
    claim_argument(split, index);

    // Flag characters are copied into the directive's chunk for convert_argument to count.
    while (*p && strchr("qwl+#", *p))
      obstack_append_byte(h, *p++);
    vuz_assert_as(*p != '\0', __FILE__, "pp_format");
    if (*p == '.') {
      obstack_append_byte(h, *p++);
      // A star precision claims its own argument slot in the same chunk. For "%.*s" the string
      // claims index 0 and the precision index 1; in numbered form, "%2$.*1$s" requires the
      // precision to be the argument just before the string.
      if (*p == '*') {
        obstack_append_byte(h, *p++);
        // The precision is the argument just before the string.
        if (numbered) {
          int precision_index = parse_number(p) - 1;
          vuz_assert_as(*p == '$' && precision_index == index - 1, __FILE__, "pp_format");
          p++;
          claim_argument(split, precision_index);
        } else {
          claim_argument(split, next_implicit++);
        }
      } else {
        while (c_isdigit(static_cast<unsigned char>(*p)))
          obstack_append_byte(h, *p++);
      }
      // A precision is accepted only on a %s directive.
      vuz_assert_as(*p == 's', __FILE__, "pp_format");
    }
    // The conversion character is copied whatever it is; unknown ones are left for the format
    // decoder.
    obstack_append_byte(h, *p++);
    add_chunk(split, close_chunk(h));
  }
  // An empty format still gets one empty chunk, so the list is never empty before its null
  // terminator.
  if (obstack_object_length(h) > 0 || split->chunk_count == 0)
    add_chunk(split, close_chunk(h));
  split->list->chunks[split->chunk_count] = nullptr;
}

static void put_digits(pretty_printer *pp, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

// Formats into the buffer's digit_buffer, which holds at most its own size, then writes that text.
static void put_digits(pretty_printer *pp, const char *format, ...)
{
  va_list args;
  va_start(args, format);
  vsnprintf(pp->buffer->digit_buffer, sizeof pp->buffer->digit_buffer, format, args);
  va_end(args);
  pp_put_string(pp, pp->buffer->digit_buffer);
}

// An integer conversion by its size flags: int, long, long long or 64 bits.
static void put_integer(pretty_printer *pp, va_list *args, char conversion, int l_count,
                        bool wide)
{
  bool is_signed = conversion == 'd' || conversion == 'i';
  // The w flag selects fixed 64-bit formats. Only here does x get the # flag, so a wide hex value
  // carries a 0x prefix.
  if (wide) {
    if (is_signed)
      put_digits(pp, "%" PRId64, va_arg(*args, int64_t));
    else if (conversion == 'o')
      put_digits(pp, "%" PRIo64, va_arg(*args, uint64_t));
    else if (conversion == 'u')
      put_digits(pp, "%" PRIu64, va_arg(*args, uint64_t));
    else
      put_digits(pp, "%#" PRIx64, va_arg(*args, uint64_t));
    return;
  }
  // Otherwise the format is built from the l count: two l flags with i give "%lld". The va_arg
  // type below is chosen by the same count and signedness, because the two must agree.
  char format[6] = "%";
  for (int i = 0; i < l_count; i++)
    strcat(format, "l");
  size_t n = strlen(format);
  format[n] = conversion == 'i' ? 'd' : conversion;
  format[n + 1] = '\0';
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wformat-nonliteral"
  if (l_count == 0) {
    if (is_signed)
      put_digits(pp, format, va_arg(*args, int));
    else
      put_digits(pp, format, va_arg(*args, unsigned));
  } else if (l_count == 1) {
    if (is_signed)
      put_digits(pp, format, va_arg(*args, long));
    else
      put_digits(pp, format, va_arg(*args, unsigned long));
  } else {
    if (is_signed)
      put_digits(pp, format, va_arg(*args, long long));
    else
      put_digits(pp, format, va_arg(*args, unsigned long long));
  }
#pragma clang diagnostic pop
}

static void put_double(pretty_printer *pp, double value)
{
  // Large values need more than the digit buffer; they are formatted apart
  // rather than cut short.
  int needed = snprintf(pp->buffer->digit_buffer, sizeof pp->buffer->digit_buffer, "%f", value);
  // snprintf returns the full length it needed, so a result at least the buffer's size means the
  // text was cut; it is then formatted again into an allocation.
  if (needed >= 0 && static_cast<size_t>(needed) < sizeof pp->buffer->digit_buffer) {
    pp_put_string(pp, pp->buffer->digit_buffer);
    return;
  }
  char *text = format_alloc("%f", value);
  pp_put_string(pp, text);
  free(text);
}

// A text argument, which may come from a source file: where the printer
// writes for a terminal, the controls in it do not reach the terminal raw.
static void put_text_argument(pretty_printer *pp, const char *text, size_t length)
{
  // A null from the speller, or spelling switched off, writes the bytes unchanged.
  char *spelled = pp->spell_controls ? spell_terminal_controls(text, length) : nullptr;
  if (spelled == nullptr) {
    pp_put_text_range(pp, text, text + length);
    return;
  }
  pp_put_string(pp, spelled);
  free(spelled);
}

struct directive_flags {
  int q, w, l, plus, hash;
};

// Phase 2 for one directive chunk.
static void convert_argument(pretty_printer *pp, pp_message *message, const char *directive,
                             const char **argument_table[])
{
  directive_flags flags = {0, 0, 0, 0, 0};
  for (;; directive++) {
    if (*directive == 'q')
      flags.q++;
    else if (*directive == 'w')
      flags.w++;
    else if (*directive == 'l')
      flags.l++;
    else if (*directive == '+')
      flags.plus++;
    else if (*directive == '#')
      flags.hash++;
    else
      break;
  }
  // Each flag may appear at most once except l, which may appear twice, and l cannot be combined
  // with w.
  vuz_assert_as(flags.q <= 1 && flags.w <= 1 && flags.l <= 2 && flags.plus <= 1 && flags.hash <= 1 &&
                    !(flags.l && flags.w),
                __FILE__, "pp_format");

  va_list *args = message->args;
  bool quoted = flags.q;
  // The quote opened here is closed after the conversion only if quoted is still true; the format
  // decoder receives &quoted and may clear it.
  if (quoted)
    pp_open_quote(pp, pp->show_color);
  switch (*directive) {
  case 'c': {
    int c = va_arg(*args, int);
    // Under q, a non-printing character is written escaped rather than raw.
    if (quoted && !c_isprint(static_cast<unsigned char>(c))) {
      char byte = static_cast<char>(c);
      pp_put_escaped(pp, &byte, 1);
    } else {
      char byte = static_cast<char>(c);
      put_text_argument(pp, &byte, 1);
    }
    break;
  }
  case 'd':
  case 'i':
  case 'o':
  case 'u':
  case 'x':
    put_integer(pp, args, *directive, flags.l, flags.w);
    break;
  case 'p':
    put_digits(pp, "%p", va_arg(*args, void *));
    break;
  case 'f':
    put_double(pp, va_arg(*args, double));
    break;
  case 'r':
    pp_put_string(pp, colorize_start(pp->show_color, va_arg(*args, const char *)));
    break;
  case 's': {
    const char *text = va_arg(*args, const char *);
    vuz_assert(text);
    if (quoted)
      pp_put_escaped(pp, text, -1);
    else
      put_text_argument(pp, text, strlen(text));
    break;
  }
  case '.': {
    int precision;
    // The precision comes from the argument before the string or from the digits after the dot. A
    // negative precision prints the whole string, and strnlen stops earlier at a NUL.
    if (directive[1] == '*') {
      precision = va_arg(*args, int);
    } else {
      const char *digits = directive + 1;
      precision = parse_number(digits);
    }
    const char *text = va_arg(*args, const char *);
    vuz_assert(text);
    size_t n = precision < 0 ? strlen(text) : strnlen(text, static_cast<size_t>(precision));
    put_text_argument(pp, text, n);
    break;
  }
  case '@': {
    const int32_t *event_id = va_arg(*args, const int32_t *);
    // Event ids are zero-based and printed one-based in parentheses, so id 2 prints as "(3)"; an
    // id of -1 fails the check.
    vuz_assert_as(*event_id != -1, __FILE__, "one_based");
    pp_put_string(pp, colorize_start(pp->show_color, "path"));
    put_digits(pp, "(%d)", *event_id + 1);
    pp_put_string(pp, colorize_stop(pp->show_color));
    break;
  }
  case 'Z': {
    // %Z consumes two arguments, an int array and its count, and prints the values separated by ",
    // ".
    const int *values = va_arg(*args, const int *);
    unsigned count = va_arg(*args, unsigned);
    for (unsigned i = 0; i < count; i++) {
      if (i > 0)
        pp_put_string(pp, ", ");
      put_digits(pp, "%i", values[i]);
    }
    break;
  }
  case '{':
    // Opens a link; a later %} in the format, expanded in phase 1, closes it.
    pp_begin_url(pp, va_arg(*args, const char *));
    break;
  default: {
    // Any other conversion must be handled by the printer's format decoder, which also sees the
    // argument table; without a decoder, or when the decoder declines, the check fails.
    bool decoded =
        pp->format_decoder && pp->format_decoder(pp, message, directive, flags.l, flags.w, flags.plus,
                                                 flags.hash, &quoted, argument_table);
    vuz_assert_as(decoded, __FILE__, "pp_format");
  }
  }
  if (quoted)
    pp_close_quote(pp, pp->show_color);
}

void pp_format(pretty_printer *pp, pp_message *message)
{
  pp_output_buffer *buffer = pp->buffer;
  obstack *h = &buffer->chunks;
  format_split split;
  memset(&split, 0, sizeof split);
  // The new chunk list is pushed on the buffer's list stack, so a format run while another is
  // pending keeps both; pp_output_formatted_text pops it.
  split.list = static_cast<pp_chunk_list *>(obstack_new_object(h, sizeof(pp_chunk_list)));
  split.list->previous = buffer->chunk_list;
  buffer->chunk_list = split.list;
  split_format(pp, message, &split);

  // Phase 2 writes into the chunk obstack with neither prefix nor wrapping.
  buffer->current = h;
  int saved_rule = pp->prefixing_rule;
  int saved_cutoff = pp->line_cutoff;
  int saved_line_length = buffer->line_length;
  pp->prefixing_rule = PP_PREFIX_NEVER;
  pp->line_cutoff = 0;
  // Arguments are converted in index order, which is the va_list order, whatever order the
  // directives have in the format. The loop stops at the first unclaimed index.
  for (int i = 0; i < PP_MAX_ARGUMENTS && split.argument_table[i]; i++) {
    // A precision and its string share one chunk, converted once.
    if (i > 0 && split.argument_table[i] == split.argument_table[i - 1])
      continue;
    // Each conversion starts from line length 0; the caller's length is restored after the loop.
    buffer->line_length = 0;
    convert_argument(pp, message, *split.argument_table[i], split.argument_table);
    *split.argument_table[i] = close_chunk(h);
  }
  // The postprocessor runs while output still goes to the chunk obstack.
  if (pp->postprocessor)
    pp->postprocessor->handle(pp);
  // Output returns to the formatted text and the caller's prefix and wrapping settings are
  // restored; the prefix counts as not yet emitted.
  buffer->current = &buffer->formatted;
  buffer->line_length = saved_line_length;
  pp->prefixing_rule = saved_rule;
  pp->line_cutoff = saved_cutoff;
  pp->emitted_prefix = false;
  pp->indent_skip = 0;
}

void pp_output_formatted_text(pretty_printer *pp)
{
  pp_output_buffer *buffer = pp->buffer;
  // Needs a completed pp_format: output must be back on the formatted text and a chunk list must
  // be pending.
  vuz_assert(buffer->current == &buffer->formatted && buffer->chunk_list);
  pp_chunk_list *list = buffer->chunk_list;
  // Chunks go through the normal output path, so prefixing and wrapping apply here rather than
  // during pp_format.
  for (int i = 0; list->chunks[i]; i++)
    pp_put_string(pp, list->chunks[i]);
  buffer->chunk_list = list->previous;
  // Freeing the obstack back to the list releases the list and every chunk grown after it.
  obstack_free_to(&buffer->chunks, list);
}

// Keeps prefixing and wrapping off through the output step as well, whereas pp_format alone
// restores them before output.
void pp_format_unwrapped(pretty_printer *pp, pp_message *message)
{
  int saved_rule = pp->prefixing_rule;
  int saved_cutoff = pp->line_cutoff;
  pp->prefixing_rule = PP_PREFIX_NEVER;
  pp->line_cutoff = 0;
  pp_format(pp, message);
  pp_output_formatted_text(pp);
  pp->prefixing_rule = saved_rule;
  pp->line_cutoff = saved_cutoff;
}

void pp_put_format_va(pretty_printer *pp, bool wrapped, const char *format, va_list *args)
{
  // errno is captured at the call, before formatting can change it, for use by %m.
  pp_message message = {format, args, errno, nullptr, nullptr};
  if (wrapped) {
    pp_format(pp, &message);
    pp_output_formatted_text(pp);
  } else {
    pp_format_unwrapped(pp, &message);
  }
}

void pp_put_format(pretty_printer *pp, const char *format, ...)
{
  va_list args;
  va_start(args, format);
  pp_put_format_va(pp, true, format, &args);
  va_end(args);
}

void pp_put_format_unwrapped(pretty_printer *pp, const char *format, ...)
{
  va_list args;
  va_start(args, format);
  pp_put_format_va(pp, false, format, &args);
  va_end(args);
}

// Whether the text is valid UTF-8 without control characters, and whether
// all its characters are single bytes.
static bool displayable_utf8(const char *text, size_t length, bool *all_single)
{
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
  const unsigned char *end = p + length;
  *all_single = true;
  while (p < end) {
    unsigned code;
    int n = decode_utf8_char(p, static_cast<size_t>(end - p), &code);
    // A decode length of 0 marks invalid UTF-8; C0 controls, DEL and the C1 range 128 to 159 are
    // rejected as well.
    if (n == 0 || code < 32 || (code >= 127 && code <= 159))
      return false;
    if (n > 1)
      *all_single = false;
    p += n;
  }
  return true;
}

// Nothing in these programs selects a UTF-8 locale for identifiers.
static const bool locale_utf8 = false;

// Returns the text itself when it can be shown as it is, and a new allocation otherwise. Empty
// text and text made only of single-byte characters come back unchanged.
const char *identifier_to_display(const char *text)
{
  size_t length = strlen(text);
  if (length == 0)
    return text;
  bool all_single;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
  const unsigned char *end = p + length;
  if (displayable_utf8(text, length, &all_single)) {
    // Because locale_utf8 is false, any valid multi-byte character is escaped.
    if (all_single || locale_utf8)
      return text;
    // Each multi-byte character becomes \U and eight hex digits, ten bytes, so ten times the
    // length plus the NUL bounds the result; snprintf's limit of 11 covers those ten bytes and its
    // NUL.
    char *result = static_cast<char *>(checked_malloc(10 * length + 1));
    char *q = result;
    while (p < end) {
      unsigned code;
      int n = decode_utf8_char(p, static_cast<size_t>(end - p), &code);
      if (n == 1)
        *q++ = static_cast<char>(*p);
      else
        q += snprintf(q, 11, "\\U%08x", code);
      p += n;
    }
    *q = '\0';
    return result;
  }
  // Text that is not displayable UTF-8 is escaped byte by byte, valid sequences included. Each
  // byte outside space to tilde becomes a backslash and three octal digits, so byte 0xff gives
  // \377, and four times the length bounds the result.
  char *result = static_cast<char *>(checked_malloc(4 * length + 1));
  char *q = result;
  for (; p < end; p++) {
    if (*p >= ' ' && *p <= '~')
      *q++ = static_cast<char>(*p);
    else
      q += snprintf(q, 5, "\\%03o", *p);
  }
  *q = '\0';
  return result;
}
