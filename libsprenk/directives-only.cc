// Directives-only processing: runs the directives of a translation unit and
// hands every other stretch of source to the client unchanged. The scan
// reads characters, knowing only where comments and literals begin and end,
// so that a "#" inside them is never taken for a directive.
#include "libsprenk/preprocessor-internal.h"

#include "support/alloc.h"
#include "support/char-class.h"
#include "support/internal-abort.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

typedef const unsigned char *cursor_t;

namespace {

enum { RAW_DELIMITER_MAX = 16 };

// The characters at which the comment scan stops and looks: one test of a
// table entry lets the others pass, where the compiler would make a chain
// of comparisons a tree that branches on ordinary text.
enum : uint8_t {
  COMMENT_STOP_LINE_END = 1,
  COMMENT_STOP_BACKSLASH = 2,
  COMMENT_STOP_QUESTION = 4, // a trigraph's first character
  COMMENT_STOP_CLOSER = 8,   // "*" and "/"
};

struct comment_stop_table {
  uint8_t bits[256];
};

constexpr comment_stop_table make_comment_stops()
{
  comment_stop_table t = {};
  t.bits[uint8_t('\n')] = t.bits[uint8_t('\r')] = COMMENT_STOP_LINE_END;
  t.bits[uint8_t('\\')] = COMMENT_STOP_BACKSLASH;
  t.bits[uint8_t('?')] = COMMENT_STOP_QUESTION;
  t.bits[uint8_t('*')] = t.bits[uint8_t('/')] = COMMENT_STOP_CLOSER;
  return t;
}

constexpr comment_stop_table comment_stops = make_comment_stops();

bool is_idchar(unsigned char c)
{
  return char_has_class(c, CC_IDSTART | CC_DIGIT);
}

// Scan state of one buffer.
struct scan_state {
  preprocessor_reader *reader;
  void *data;
  dironly_callback callback;
  cursor_t base;       // the text not yet handed out starts here
  cursor_t line_start;
  cursor_t low_water;  // backward looks stop here: the end of the last literal
  uint32_t lines;      // since base
  bool bol;
  bool trigraphs;      // "??/" is a backslash
  bool measuring;      // a line kept as text is measured: no lines advance, nothing is reported
  // Measuring, a raw string stops at the end of its logical line, as in a
  // directive; its delimiter is kept here for a deferred pragma's line,
  // which goes on with it.
  bool raw_open;
  bool raw_recovering; // after a bad delimiter: it ends at a double quote
  bool splice_at_end;  // the text ends in a splice
  bool comment_open;   // a block comment ran on to the limit
  bool raw_at_limit;   // so did a raw string, its delimiter kept as raw_open's
  // The logical line the scan is in goes on over splices while its current
  // line starts at spliced_line; its first splice is where the full run
  // reports one that the end of the file leaves open.
  cursor_t spliced_line;
  cursor_t first_splice;
  cursor_t first_splice_line_start;
  location_t first_splice_line; // stale when measured past a line end:
  uint32_t first_splice_lines;  // the lines measured before its line then
  unsigned char raw_quote;
  uint32_t raw_length;
  unsigned char raw_delimiter[RAW_DELIMITER_MAX];
};

void count_line(scan_state &s)
{
  if (!s.measuring)
    _cpp_advance_line(s.reader, 0);
  s.lines++;
}

// The line end at P (a newline, a carriage return or the pair) is counted;
// returns its last byte.
cursor_t end_line(scan_state &s, cursor_t p, cursor_t limit)
{
  if (*p == '\r' && p + 1 < limit && p[1] == '\n')
    p++;
  count_line(s);
  s.line_start = p + 1;
  return p;
}

void hand_out_text(scan_state &s, cursor_t end)
{
  if (end == s.base || s.reader->state.skipping)
    return;
  dironly_event event = {};
  event.lines = s.lines;
  event.text = s.base;
  event.length = uint64_t(end - s.base);
  event.newline_added = end == s.reader->buffer->limit + 1;
  s.callback(s.reader, DIRONLY_TEXT, s.data, event);
}

void hand_out_location(scan_state &s)
{
  if (s.reader->state.skipping || s.reader->buffer == nullptr ||
      s.reader->buffer->next_line >= s.reader->buffer->limit)
    return;
  dironly_event event = {};
  event.location = s.reader->line_table->line_start_location;
  s.callback(s.reader, DIRONLY_LOCATION, s.data, event);
}

// The column of POSITION on the current line, for diagnostics.
uint32_t column_of(const scan_state &s, cursor_t position)
{
  return uint32_t(position - s.line_start) + 1;
}

} // namespace

namespace {

// Whether a trigraph, which is one character, starts at P.
bool trigraph_at(cursor_t p, cursor_t limit, bool trigraphs)
{
  return trigraphs && *p == '?' && p + 2 < limit && p[1] == '?' && _cpp_trigraph_of(p[2]);
}

// The length of the backslash at P: 1, 3 for "??/" with trigraphs, or 0.
uint32_t backslash_at(cursor_t p, cursor_t limit, bool trigraphs)
{
  if (*p == '\\')
    return 1;
  return trigraph_at(p, limit, trigraphs) && p[2] == '/' ? 3 : 0;
}

// A backslash-newline (or carriage return) at P; where it ends, or null.
// Blanks between the backslash and the newline still splice, as they do
// when the line is prepared for the full run.
cursor_t splice_end(cursor_t p, cursor_t limit, bool trigraphs)
{
  uint32_t backslash = backslash_at(p, limit, trigraphs);
  if (backslash == 0)
    return nullptr;
  cursor_t q = p + backslash;
  while (q < limit && char_has_class(*q, CC_HSPACE_OR_NUL))
    q++;
  // A backslash just before the limit does not splice with the sentinel.
  if (q >= limit)
    return nullptr;
  if (q[0] == '\r' && q + 1 < limit && q[1] == '\n')
    return q + 2;
  if (q[0] == '\n' || q[0] == '\r')
    return q + 1;
  return nullptr;
}

} // namespace

cursor_t skip_splices(cursor_t position, cursor_t limit, bool trigraphs)
{
  while (cursor_t after = splice_end(position, limit, trigraphs))
    position = after;
  return position;
}

cursor_t match_module_keyword(const char *keyword, cursor_t position, cursor_t limit,
                              bool trigraphs)
{
  // The first character matched already; the second (or a splice) follows at once.
  if (position + 1 >= limit ||
      (position[1] != keyword[1] && backslash_at(position + 1, limit, trigraphs) == 0))
    return nullptr;
  cursor_t p = position + 1;
  for (const char *k = keyword + 1; *k; k++) {
    p = skip_splices(p, limit, trigraphs);
    if (p >= limit || *p != uint8_t(*k))
      return nullptr;
    p++;
  }
  p = skip_splices(p, limit, trigraphs);
  if (p < limit && is_idchar(*p))
    return nullptr;
  for (;;) {
    cursor_t after = skip_splices(p, limit, trigraphs);
    if (after >= limit || (*after != ' ' && *after != '\t'))
      return after;
    p = after + 1;
  }
}

namespace {

// Where the splice ending in the line end at END starts (its backslash), or
// null when END ends no splice; nothing before FLOOR is looked at.
cursor_t splice_start(const scan_state &s, cursor_t end, cursor_t floor)
{
  cursor_t b = end;
  if (*b == '\n' && b > floor && b[-1] == '\r')
    b--;
  if (b == floor)
    return nullptr;
  b--;
  while (b > floor && char_has_class(*b, CC_HSPACE_OR_NUL))
    b--;
  if (*b == '\\')
    return b;
  if (s.trigraphs && *b == '/' && b - 2 >= floor && b[-1] == '?' && b[-2] == '?')
    return b - 2;
  return nullptr;
}

// The splice whose backslash is at BACKSLASH is passed: the first of its
// logical line is kept.
void note_splice(scan_state &s, cursor_t backslash)
{
  if (s.line_start == s.spliced_line)
    return;
  s.first_splice = backslash;
  s.first_splice_line_start = s.line_start;
  s.first_splice_line = s.reader->line_table->line_start_location;
  s.first_splice_lines = s.measuring ? s.lines : 0;
}

// The column the full run gives POSITION on the line from START: it counts
// in the prepared line, where a converted trigraph is one character.
uint32_t prepared_column(const scan_state &s, cursor_t start, cursor_t position)
{
  uint32_t column = uint32_t(position - start) + 1;
  cursor_t limit = s.reader->buffer->limit;
  for (cursor_t p = start; s.trigraphs && p < position; p++) {
    if (trigraph_at(p, limit, true)) {
      column -= 2;
      p += 2;
    }
  }
  return column;
}

// A logical line that the end of the file leaves open over a splice (its
// last line has no newline, or ends in the splice) is reported at its first
// splice, as the full run reports it. Once per file: the text then ends in
// a newline, so a run over it finds no such splice.
void note_splice_at_end(const scan_state &s)
{
  if (s.spliced_line != s.line_start)
    return;
  diag_error_at_line(s.reader, DL_PEDWARN, s.first_splice_line,
                     prepared_column(s, s.first_splice_line_start, s.first_splice),
                     "backslash-newline at end of file");
}

// Steps over the splices at P, counting their lines; returns where they end.
// Out of line: the scanning loops call it only where a splice may start.
__attribute__((noinline)) cursor_t pass_splices(scan_state &s, cursor_t p, cursor_t limit)
{
  cursor_t end = skip_splices(p, limit, s.trigraphs);
  if (end == p)
    return p;
  note_splice(s, p);
  for (; p < end; p++) {
    if (*p == '\n' || (*p == '\r' && (p + 1 == end || p[1] != '\n'))) {
      // The text carries the newline after the limit too: at a header's
      // end the splice would take in the linemarker after it.
      s.splice_at_end |= p + 1 == limit && !s.measuring;
      count_line(s);
      s.line_start = p + 1;
    }
  }
  s.spliced_line = s.line_start;
  return end;
}

// Where the character of an identifier or a number that ends at C starts,
// walking back no further than the low-water mark; null when C ends none.
// '$' counts where names take it, and a UTF-8 character where the tokeniser
// takes it into a name.
cursor_t identifier_char_start(const scan_state &s, cursor_t c)
{
  const cpp_reader_options &o = s.reader->options;
  if (is_idchar(*c) || (*c == '$' && o.dollars_in_identifiers))
    return c;
  if (*c < 0x80)
    return nullptr;
  // A UTF-8 character's first byte is no continuation byte, at most three
  // before its last.
  for (cursor_t lead = c;; lead--) {
    if ((*lead & 0xC0) != 0x80)
      return _cpp_utf8_in_identifier(&o, lead, c + 1) ? lead : nullptr;
    if (lead == s.low_water || c - lead == 3)
      return nullptr;
  }
}

// Whether a sign after C is a number's exponent sign: "p" and "P" only
// where hexadecimal floats are.
bool is_exponent_letter(const cpp_reader_options &o, unsigned char c)
{
  return c == 'e' || c == 'E' || ((c == 'p' || c == 'P') && o.extended_number_forms);
}

// Walks back from the quote at QUOTE to decide whether it opens a literal;
// *raw says whether a double quote opens a raw string.
bool quote_opens_literal(const scan_state &s, cursor_t quote, bool *raw)
{
  const cpp_reader_options &o = s.reader->options;
  unsigned char q = *quote;
  bool is_raw = false, number_possible = false, number_certain = false;
  bool prefix_done = q == '\'';
  int prefix_step = 0; // double quote: 0 expects R, 1 after R, 2 after 8
  cursor_t p = quote;
  while (p > s.low_water) {
    cursor_t c = p - 1;
    if (*c == '\n' || *c == '\r') {
      if (cursor_t splice = splice_start(s, c, s.low_water)) {
        p = splice;
        continue;
      }
    }
    unsigned char ch = *c;
    if (!prefix_done) {
      if (prefix_step == 0) {
        if (ch != 'R')
          break;
        is_raw = true;
        prefix_step = 1;
        p = c;
        continue;
      }
      if (prefix_step == 1) {
        if (ch == 'L' || ch == 'U' || ch == 'u') {
          prefix_done = true;
          p = c;
          continue;
        }
        if (ch == '8') {
          prefix_step = 2;
          p = c;
          continue;
        }
        prefix_done = true;
      } else {
        if (ch != 'u') {
          is_raw = false;
          break;
        }
        prefix_done = true;
        p = c;
        continue;
      }
    }
    // The last character of a trigraph stands for a punctuator.
    if (s.trigraphs && c - s.low_water >= 2 && c[-1] == '?' && c[-2] == '?' &&
        _cpp_trigraph_of(ch))
      break;
    if (ch == '\'' || ch == '"') {
      if (c == s.low_water) {
        // It closed the previous literal: a prefix cannot follow it where
        // the literal takes it for its suffix.
        if (o.user_defined_literals && !number_possible && !number_certain)
          is_raw = false;
      } else if (ch == '\'' && o.digit_separator_quotes) {
        number_possible = true;
      }
      break;
    }
    if (cursor_t start = identifier_char_start(s, c)) {
      if (q == '"' && !number_certain) {
        is_raw = false;
        break;
      }
      number_possible = c_isdigit(ch);
      p = start;
      continue;
    }
    // A digit after "." or a sign starts a number whatever comes before.
    if ((ch == '.' || ch == '+' || ch == '-') && number_possible)
      break;
    if (ch == '.') {
      number_certain = true;
      p = c;
      continue;
    }
    if (ch == '+' || ch == '-') {
      if (c > s.low_water && is_exponent_letter(o, c[-1])) {
        number_certain = true;
        p = c;
        continue;
      }
      break;
    }
    break;
  }
  // A number must start with a digit: after "a." or a lone "e+" the quote
  // opens a literal.
  if (number_possible) {
    if (q == '\'')
      return false;
    is_raw = false;
  }
  *raw = is_raw;
  return true;
}

// Where the raw string body's end at P ends: after ")", the delimiter and
// the quote Q; with no DELIMITER (after a bad one), after a double quote.
// Null when it does not end at P.
cursor_t raw_end_at(cursor_t p, const unsigned char *delimiter, uint32_t length,
                    unsigned char q, cursor_t limit)
{
  if (delimiter == nullptr)
    return *p == '"' ? p + 1 : nullptr;
  if (*p == ')' && p + 1 + length < limit && memcmp(p + 1, delimiter, length) == 0 &&
      p[1 + length] == q)
    return p + 2 + length;
  return nullptr;
}

// Keeps how a raw string left open ends (DELIMITER null after a bad one,
// quote Q), for the later lines that go on with it or the closer the text
// adds.
void keep_raw_delimiter(scan_state &s, const unsigned char *delimiter, uint32_t length,
                        unsigned char q)
{
  s.raw_recovering = delimiter == nullptr;
  s.raw_quote = q;
  s.raw_length = length;
  if (length)
    memcpy(s.raw_delimiter, delimiter, length);
}

// A raw string ran on to the limit: a header's text closes it.
void note_raw_at_limit(scan_state &s, const unsigned char *delimiter, uint32_t length,
                       unsigned char q)
{
  s.raw_at_limit = true;
  keep_raw_delimiter(s, delimiter, length, q);
}

// The body of a raw string from P, after its "(": it ends as raw_end_at
// says. Returns the position after it, or null at the limit; with
// TO_LINE_END, the position of the end of its logical line.
cursor_t skip_raw_body(scan_state &s, cursor_t p, const unsigned char *delimiter,
                       uint32_t length, unsigned char q, cursor_t limit, bool to_line_end)
{
  cursor_t body = p;
  for (; p < limit; p++) {
    if (*p == '\n' || *p == '\r') {
      cursor_t backslash = splice_start(s, p, body);
      if (to_line_end && !backslash) {
        s.raw_open = true;
        keep_raw_delimiter(s, delimiter, length, q);
        return p;
      }
      // The line is prepared before the raw string is read: a splice in
      // it is one of its logical line's.
      if (backslash)
        note_splice(s, backslash);
      p = end_line(s, p, limit);
      if (backslash) {
        s.splice_at_end |= p + 1 == limit && !s.measuring;
        s.spliced_line = s.line_start;
      }
    } else if (cursor_t after = raw_end_at(p, delimiter, length, q, limit)) {
      return after;
    }
  }
  return nullptr;
}

// The body of a literal from P: it ends after an unescaped quote Q or, as in
// the tokeniser, unterminated at the end of its line, where the full run
// reports it. Returns the position after the quote or of the line end, or
// null at the limit.
cursor_t skip_plain_body(scan_state &s, cursor_t p, unsigned char q, cursor_t limit)
{
  bool trigraphs = s.trigraphs;
  bool escaped = false;
  for (; p < limit; p++) {
    unsigned char c = *p;
    if (c == q && !escaped)
      return p + 1;
    if (c == '\n' || c == '\r')
      return p;
    // Told that a backslash is rare, the compiler keeps the chain of tests
    // and branches on none of the ordinary characters.
    if (!__builtin_expect(c == '\\' || (trigraphs && c == '?'), 0)) {
      escaped = false;
      continue;
    }
    // A splice leaves the escape as it was.
    if (splice_end(p, limit, trigraphs)) {
      p = pass_splices(s, p, limit) - 1;
      continue;
    }
    if (uint32_t backslash = backslash_at(p, limit, trigraphs)) {
      escaped = !escaped;
      p += backslash - 1;
      continue;
    }
    // "??'" is a caret, which closes no character literal.
    if (trigraph_at(p, limit, trigraphs))
      p += 2;
    escaped = false;
  }
  return nullptr;
}

// Where the body of a raw string whose delimiter is bad at P is read from.
// The bad character is read again as the body's: a newline still ends a
// directive's line, and a backslash before one still splices, a "??/" taken
// into the delimiter too.
cursor_t recovery_start(const scan_state &s, cursor_t quote, cursor_t p)
{
  if (p - 3 > quote && p[-1] == '/' && trigraph_at(p - 3, s.reader->buffer->limit, s.trigraphs))
    return p - 3;
  return p;
}

// After a bad delimiter at P the tokeniser reads the raw string on to the
// next double quote, over line ends, and so does this scan: no "#" line in
// it is taken for a directive, and one left open at a header's end is
// closed in the text. A kept line is measured to its logical line's end,
// where its deferred pragma's raw string may go on.
cursor_t skip_recovering_raw(scan_state &s, cursor_t quote, cursor_t p, location_t line,
                             uint32_t column, cursor_t limit)
{
  if (*p == '"')
    return p + 1;
  cursor_t after =
      skip_raw_body(s, recovery_start(s, quote, p), nullptr, 0, '"', limit, s.measuring);
  if (after)
    return after;
  if (!s.measuring)
    diag_error_at_line(s.reader, DL_ERROR, line, column, "unterminated literal");
  note_raw_at_limit(s, nullptr, 0, '"');
  return limit;
}

// Scans a literal whose opening quote is at QUOTE; returns the position
// after it: after its closing quote, of the end of its line, or the limit.
cursor_t skip_literal(scan_state &s, cursor_t quote, bool raw, cursor_t limit)
{
  preprocessor_reader *reader = s.reader;
  unsigned char q = *quote;
  uint32_t column = column_of(s, quote) + 1;
  location_t line = reader->line_table->line_start_location;
  cursor_t p = quote + 1;
  unsigned char delimiter[RAW_DELIMITER_MAX];
  uint32_t delimiter_length = 0;
  if (raw) {
    for (;;) {
      if (p >= limit) {
        if (!s.measuring)
          diag_error_at_line(reader, DL_ERROR, line, column, "unterminated literal");
        return limit;
      }
      unsigned char c = *p;
      if (c == '(') {
        p++;
        break;
      }
      const char *bad = nullptr;
      if (delimiter_length == RAW_DELIMITER_MAX)
        bad = "";
      // The tokeniser's own set: a character it rejects ("@", a lone CR)
      // sends its raw string on to the next double quote, and so this scan.
      else if (!_cpp_raw_delimiter_char(c))
        bad = "c";
      if (bad && s.measuring)
        return skip_recovering_raw(s, quote, p, line, column, limit);
      if (bad) {
        if (*bad)
          diag_error_at_line(reader, DL_ERROR, line, column,
                             "invalid character '%c' in raw string delimiter", c);
        else
          diag_error_at_line(reader, DL_ERROR, line, column,
                             "raw string delimiter longer than %d characters", RAW_DELIMITER_MAX);
        return skip_recovering_raw(s, quote, p, line, column, limit);
      }
      delimiter[delimiter_length++] = c;
      p++;
    }
  }
  // A plain literal open at the limit ends there as at any line's end: the
  // full run only warns, as the run over the text does.
  if (!raw)
    p = skip_plain_body(s, p, q, limit);
  else if (!(p = skip_raw_body(s, p, delimiter, delimiter_length, q, limit, s.measuring))) {
    if (!s.measuring)
      diag_error_at_line(reader, DL_ERROR, line, column, "unterminated literal");
    note_raw_at_limit(s, delimiter, delimiter_length, q);
  }
  return p ? p : limit;
}

// A comment whose "/" is at COLUMN of LINE and whose second character is
// at SECOND; returns the position after it, or the limit.
cursor_t scan_comment(scan_state &s, location_t line, uint32_t column, cursor_t second,
                      cursor_t limit)
{
  bool line_comment = *second == '/';
  bool armed = false;
  uint8_t stop = COMMENT_STOP_LINE_END | COMMENT_STOP_BACKSLASH |
                 (s.trigraphs ? COMMENT_STOP_QUESTION : 0) |
                 (line_comment ? 0 : COMMENT_STOP_CLOSER);
  for (cursor_t p = second + 1; p < limit; p++) {
    unsigned char c = *p;
    if (!(comment_stops.bits[c] & stop)) {
      armed = false;
      continue;
    }
    if (c == '\\' || c == '?') {
      // A splice goes on with a line comment, and one between "*" and "/"
      // still closes a block comment.
      cursor_t after = pass_splices(s, p, limit);
      if (after != p) {
        p = after - 1;
        continue;
      }
    }
    if (c == '\n' || c == '\r') {
      p = end_line(s, p, limit);
      if (line_comment) {
        s.bol = true;
        return p + 1;
      }
      armed = false;
      continue;
    }
    if (!line_comment) {
      if (c == '/' && armed)
        return p + 1;
      armed = c == '*';
    }
  }
  s.comment_open = !line_comment;
  if (!line_comment && !s.measuring)
    diag_error_at_line(s.reader, DL_ERROR, line, column, "unterminated comment");
  return limit;
}

// Whether the header name opened at QUOTE (no escapes in it) closes before
// its line ends and, with user-defined literals, has no suffix, splices
// removed: the tokeniser takes only a plain one for a control line.
bool plain_string_on_line(const cpp_reader_options &o, cursor_t quote, cursor_t limit)
{
  bool trigraphs = o.trigraph_sequences;
  for (cursor_t p = skip_splices(quote + 1, limit, trigraphs);
       p < limit && *p != '\n' && *p != '\r'; p = skip_splices(p + 1, limit, trigraphs)) {
    if (*p == '"') {
      cursor_t after = skip_splices(p + 1, limit, trigraphs);
      return !(o.user_defined_literals && after < limit && is_idchar(*after));
    }
  }
  return false;
}

// Whether the identifier at P is one of C++'s named operators, which the
// tokeniser makes an operator, never the name a control line needs.
bool names_an_operator(const cpp_reader_options &o, cursor_t p, cursor_t limit)
{
  if (!o.cplusplus_mode || !o.operator_name_keywords)
    return false;
  unsigned char name[8];
  uint32_t length = 0;
  for (; p < limit && is_idchar(*p); p = skip_splices(p + 1, limit, o.trigraph_sequences)) {
    if (length == sizeof name)
      return false;
    name[length++] = *p;
  }
  return _cpp_is_named_operator(name, length);
}

// At a line start, whether the keyword at P begins a C++ modules control
// line, decided by the character after the keyword and its white space.
bool is_module_line(const cpp_reader_options &o, cursor_t p, cursor_t limit)
{
  bool trigraphs = o.trigraph_sequences;
  bool import_form = false;
  cursor_t after = nullptr;
  switch (*p) {
  case '_': after = match_module_keyword("__import", p, limit, trigraphs); import_form = true; break;
  case 'i': after = match_module_keyword("import", p, limit, trigraphs); import_form = true; break;
  case 'm': after = match_module_keyword("module", p, limit, trigraphs); break;
  case 'e':
    after = match_module_keyword("export", p, limit, trigraphs);
    if (after && after < limit && *after == 'i') {
      after = match_module_keyword("import", after, limit, trigraphs);
      import_form = true;
    } else if (after && after < limit && *after == 'm') {
      after = match_module_keyword("module", after, limit, trigraphs);
    } else {
      after = nullptr;
    }
    break;
  default: break;
  }
  if (after == nullptr || after >= limit)
    return false;
  unsigned char c = *after;
  cursor_t next = skip_splices(after + 1, limit, trigraphs);
  unsigned char n = next < limit ? *next : '\n';
  if (c == 'u' || c == 'U' || c == 'L') {
    if (c == 'u' && n == '8') {
      next = skip_splices(next + 1, limit, trigraphs);
      n = next < limit ? *next : '\n';
    }
    if (n == '"' || n == '\'')
      return false;
    if (n != 'R')
      return true;
    c = 'R';
    next = skip_splices(next + 1, limit, trigraphs);
    n = next < limit ? *next : '\n';
  }
  if (c == 'R')
    return !(o.raw_string_literals && n == '"');
  if (c_isalpha(c) || c == '_')
    return !names_an_operator(o, after, limit);
  switch (c) {
  // "<%" is a brace to the tokeniser.
  case '<':
    return import_form && n != '<' && n != '=' &&
           !(o.digraph_tokens && (n == ':' || n == '%'));
  case ';': return !import_form;
  case '"': return import_form && plain_string_on_line(o, after, limit);
  case ':': return n != ':' && !(o.digraph_tokens && n == '>');
  default: return false;
  }
}

// Hands out the prepared line from FROM, splices removed, up to its
// newline; the text spans LINES lines of the source.
void hand_out_prepared(scan_state &s, cursor_t from, uint32_t lines)
{
  if (s.reader->state.skipping)
    return;
  cursor_t end = from;
  while (*end != '\n')
    end++;
  dironly_event event = {};
  event.lines = lines;
  event.text = from;
  event.length = uint64_t(end + 1 - from);
  s.callback(s.reader, DIRONLY_TEXT, s.data, event);
}

// The source lines of the prepared line from its note FIRST on: one plus
// the splices.
uint32_t prepared_lines_from(const input_buffer *buffer, uint32_t first)
{
  uint32_t lines = 1;
  for (uint32_t i = first; i < buffer->notes_used; i++)
    lines += buffer->notes[i].kind == '\\' || buffer->notes[i].kind == ' ';
  return lines;
}

// The rest of the prepared line from FROM is text; its lines are counted.
void hand_out_rest_of_line(scan_state &s, cursor_t from, uint32_t first_note)
{
  uint32_t lines = prepared_lines_from(s.reader->buffer, first_note);
  for (uint32_t i = 0; i < lines; i++)
    _cpp_advance_line(s.reader, 0);
  hand_out_prepared(s, from, lines);
}

// Hands out the tokens of the modules control line whose keyword is at P.
void hand_out_module_line(scan_state &s, cursor_t p)
{
  preprocessor_reader *reader = s.reader;
  input_buffer *buffer = reader->buffer;
  while (p > s.line_start && (p[-1] == ' ' || p[-1] == '\t'))
    p--;
  hand_out_text(s, p);
  buffer->next_line = p;
  buffer->need_line = true;
  for (bool keyword = true;; keyword = false) {
    dironly_event event = {};
    event.token = cpp_next_token_with_location(reader, &event.location);
    // The end of the input ends the line too, even if it stays open.
    if (event.token->kind == TK_EOF)
      break;
    // The keyword comes in the control line's mode when the tokeniser took
    // the line as one.
    vuz_assert_as(!keyword || reader->state.in_deferred_pragma, __FILE__,
                  "cpp_directive_only_process");
    s.callback(reader, DIRONLY_TOKEN, s.data, event);
    // The line ends when its end was read and nothing read ahead waits. A
    // function-like macro's name can come after the end was read in looking
    // for its "(", and arguments can take the end in: what they leave, in
    // expansions and on a later line, comes too, the rest of that line as
    // text.
    if (reader->state.in_deferred_pragma || reader->lookaheads ||
        reader->context->previous)
      continue;
    input_buffer *now = reader->buffer;
    if (now && !now->need_line) {
      hand_out_rest_of_line(s, now->cursor, now->current_note);
      now->need_line = true;
    }
    break;
  }
  hand_out_location(s);
  reader->mi_valid = false;
}

// Whether the "//" whose second "/" is at SECOND is two "/" to the tokeniser.
bool slashes_not_comment(const scan_state &s, cursor_t second, cursor_t limit)
{
  cursor_t next = skip_splices(second + 1, limit, s.trigraphs);
  return _cpp_slashes_not_comment(s.reader, next < limit && *next == '*');
}

// Where the "#" spelt at P ends: after "#", "%:" with digraphs (a splice
// may part them) or "??=" with trigraphs; null when P spells none.
cursor_t hash_end(const scan_state &s, cursor_t p, cursor_t limit)
{
  if (*p == '#')
    return p + 1;
  if (*p == '%') {
    if (!s.reader->options.digraph_tokens)
      return nullptr;
    cursor_t colon = skip_splices(p + 1, limit, s.trigraphs);
    return colon < limit && *colon == ':' ? colon + 1 : nullptr;
  }
  return s.trigraphs && p + 2 < limit && p[1] == '?' && p[2] == '=' ? p + 3 : nullptr;
}

// Whether the "#" spelt at the line start P opens a directive, as the
// tokeniser reads it: "##" and "%:%:" are the paste operator instead.
bool opens_directive(const scan_state &s, cursor_t p, cursor_t limit)
{
  cursor_t after = hash_end(s, p, limit);
  if (after == nullptr)
    return false;
  cursor_t next = skip_splices(after, limit, s.trigraphs);
  if (next >= limit)
    return true;
  if (*p == '%')
    return !(*next == '%' && hash_end(s, next, limit));
  return !(*next == '#' || (*next == '?' && hash_end(s, next, limit)));
}

// Steps over the splice, comment or literal that starts at P; returns where
// it ends, or null when P starts none.
cursor_t pass_construct(scan_state &s, cursor_t p, cursor_t limit)
{
  preprocessor_reader *reader = s.reader;
  const cpp_reader_options &o = reader->options;
  unsigned char c = *p;
  if (c == '\\' || c == '?')
    return splice_end(p, limit, s.trigraphs) ? pass_splices(s, p, limit) : nullptr;
  if (c == '/') {
    cursor_t second = skip_splices(p + 1, limit, s.trigraphs);
    if (second >= limit ||
        !(*second == '*' || (*second == '/' && !slashes_not_comment(s, second, limit))))
      return nullptr;
    bool bol = s.bol;
    location_t line = reader->line_table->line_start_location;
    uint32_t column = column_of(s, p);
    if (second != p + 1)
      pass_splices(s, p + 1, limit);
    p = scan_comment(s, line, column, second, limit);
    // A comment kept as a token stands before a "#" after it on its line,
    // which then starts no directive.
    if (*second == '*')
      s.bol = bol && !reader->state.save_comments;
    s.low_water = p;
    return p;
  }
  if (c != '\'' && c != '"')
    return nullptr;
  bool raw = false;
  bool literal;
  if (c == '\'' && !o.digit_separator_quotes)
    literal = true;
  else if (c == '\'' && !is_idchar(*skip_splices(p + 1, limit, s.trigraphs)))
    literal = true;
  else if (c == '"' && !o.raw_string_literals)
    literal = true;
  else
    literal = quote_opens_literal(s, p, &raw);
  if (!literal)
    return nullptr;
  p = skip_literal(s, p, raw, limit);
  s.low_water = p - 1;
  s.bol = false;
  reader->mi_valid = false;
  return p;
}

// A "#" line the text may carry is run in three steps, and its reports are
// held until the second decides who makes them: this run, or the run over
// the text, which reads the carried line again.
// 1. Measure (copy_kept_line): a line that may be a pragma's, or any "#"
//    line where one can be no directive, is copied as written, its end
//    found by a copy of the scan state that advances no lines and reports
//    nothing, as the directive layer reads it. Where a deferred pragma's
//    tokens, read after their directive ends, read it otherwise (strict
//    C90's "//"), it is copied a second time as they read it
//    (pragma_tokens_read_otherwise). A block comment it leaves open at a
//    header's end (or where the main file ends after a splice) is closed in
//    the copy here (settle_open_comment).
// 2. Decide (run_directive): the directive runs with reports_held at
//    REPORTS_WAIT (not in preprocessed input, which no run reads again) and
//    copied_line_buffer naming the line's buffer, so the reports that the
//    directive layer and the tokeniser make on the line collect in
//    held_reports (held_back, in errors.cc); one with hints, a path or
//    quoting in its format cannot wait and goes out at once. A pragma the
//    run over the text must see again sets copied_line_kept
//    (keep_pragma_line); it, and a "#" line that is no directive outside a
//    skipped block, drop what is held and set REPORTS_LATER
//    (_cpp_report_later), which drops the rest of the line's reports. Any
//    other line releases what is held, in order, and sets REPORTS_NOW
//    (_cpp_release_reports): in process_directive_line when it is no
//    pragma, else in end_directive. A kept deferred pragma's line (its
//    second copy, if any) is read after its directive, carried on first
//    over the raw strings it runs on with (extend_over_raw_strings), which
//    settles the comment again at the new end and closes a raw string left
//    open at a header's end; the line's end (end_pragma_line) sets
//    REPORTS_NOW.
// 3. Hand out or close: a carried line goes out as written, with what
//    closes its comment or raw string (close_in_text), by hand_out_kept;
//    after any other directive, the location the scan goes on from.
// Three reports go out while the line's reports wait or are left to the
// run over the text, since that run has nothing left to report: an
// unterminated comment or raw string that the text closes
// (report_unterminated_comment, report_raw_stopped, told by
// copied_line_comment_closed and copied_line_raw_closed), and a
// backslash-newline at the end of the file, after which the text has a
// newline (_cpp_process_line_notes). A fatal or internal error releases
// what is held before it.

// A "#" line that may stay in the text, as it stands in the source: its
// preparation for the directive layer rewrites splices and trigraphs in place.
struct kept_line {
  unsigned char *text; // a copy, or null when the line cannot be kept
  uint64_t length;
  uint32_t lines;      // the line ends it holds
  cursor_t end;        // where it ends in the source
  scan_state measure;  // its measuring state at its end
  bool comment_closed; // its open block comment is closed in the text
  bool raw_closed;     // and so is the raw string a deferred pragma's line runs on with
};

// Whether the "#" line whose name starts at AFTER can stay in the text: a
// pragma, or any line where a "#" line can be no directive (assembler,
// preprocessed input). A name after splices or a comment is not looked into.
bool may_be_kept(const preprocessor_reader *reader, cursor_t after)
{
  const cpp_reader_options &o = reader->options;
  while (*after == ' ' || *after == '\t')
    after++;
  return o.language == DIALECT_ASM || o.preprocessed_input || *after == 'p' ||
         !c_islower(*after);
}

// Whether the tokeniser reads a deferred pragma's tokens, after their
// directive ends, otherwise than a directive's line: strict C90 takes a "//"
// there for a comment, where a directive has two "/".
bool pragma_tokens_read_otherwise(preprocessor_reader *reader)
{
  uint8_t in_directive = reader->state.in_directive;
  reader->state.in_directive = DIRECTIVE_LINE;
  bool in_line = _cpp_slashes_not_comment(reader, false);
  reader->state.in_directive = DIRECTIVE_NONE;
  bool in_tokens = _cpp_slashes_not_comment(reader, false);
  reader->state.in_directive = in_directive;
  return in_line != in_tokens;
}

// Where the directive line that goes on at P ends, measured by M: a block
// comment that runs on from it runs on with it, a raw string stops at its
// end, and a line comment ends it.
cursor_t measure_rest_of_line(scan_state &m, cursor_t p, directive_phase read_in)
{
  // Measured as the tokeniser reads it, in the directive's line or after
  // it (READ_IN): strict C90 reads "//" in a directive as two "/".
  preprocessor_reader *reader = m.reader;
  uint8_t in_directive = reader->state.in_directive;
  reader->state.in_directive = read_in;
  m.raw_open = false;
  m.bol = false;
  cursor_t limit = reader->buffer->limit;
  while (p < limit && *p != '\n' && *p != '\r' && !m.bol) {
    if (cursor_t after = pass_construct(m, p, limit))
      p = after;
    else
      p += trigraph_at(p, limit, m.trigraphs) ? 3 : 1;
  }
  // A comment or raw string run to the limit took the file's last line end
  // in, counted, as text does. Else the newline after the limit ends the
  // line: after a last line with none, and after a splice, which the run
  // over the text must not find at the end of a file.
  if (p >= limit && (limit[-1] == '\n' || limit[-1] == '\r') &&
      splice_start(m, limit - 1, m.base) == nullptr) {
    p = limit;
  } else if (p >= limit) {
    count_line(m);
    p = limit + 1;
  } else if (!m.bol) {
    p = end_line(m, p, limit) + 1;
  }
  reader->state.in_directive = in_directive;
  return p;
}

// Whether TEXT before AT ends in a backslash ("??/" where trigraphs are on)
// and blanks, which a line end after them would splice.
bool ends_in_backslash(const unsigned char *text, uint64_t at, bool trigraphs)
{
  while (at > 0 && char_has_class(text[at - 1], CC_HSPACE_OR_NUL))
    at--;
  if (at > 0 && text[at - 1] == '\\')
    return true;
  return trigraphs && at >= 3 && memcmp(text + at - 3, "?\?/", 3) == 0;
}

// Where a closer goes in KEPT: before its last line end (the newline added
// after the limit, if any).
uint64_t closer_position(const kept_line &kept, cursor_t limit)
{
  uint64_t at = kept.length - 1;
  if (kept.end == limit && kept.text[at] == '\n' && at > 0 && kept.text[at - 1] == '\r')
    at--;
  return at;
}

// A kept line of a header whose block comment or raw string runs on to the
// header's end is closed in the text, so that the run over the text does
// not run on into the linemarker and the includer's lines; this run
// reports it. The CLOSER goes at AT, on a line of its own if it starts with
// a newline: what the construct ends in is read as before, a "??/" or
// splice before it too. After a lone CR that newline is a CR too: the two
// would read back as one CR LF line end, and a splice before them would
// take in the closer's line.
void close_in_text(kept_line &kept, uint64_t at, const unsigned char *closer, uint64_t size)
{
  kept.text = static_cast<unsigned char *>(checked_realloc(kept.text, kept.length + size));
  memmove(kept.text + at + size, kept.text + at, kept.length - at);
  memcpy(kept.text + at, closer, size);
  kept.length += size;
  bool own_line = closer[0] == '\n';
  if (own_line && at > 0 && kept.text[at - 1] == '\r')
    kept.text[at] = '\r';
  kept.lines += own_line;
}

// A comment that ends in a backslash keeps it, as the full run's token
// does: the closer goes on the same line, after a blank, where a line end
// would have spliced it on.
void close_open_comment(kept_line &kept, cursor_t limit, bool trigraphs)
{
  static const unsigned char own_line[] = {'\n', '*', '/'};
  static const unsigned char same_line[] = {' ', '*', '/'};
  uint64_t at = closer_position(kept, limit);
  if (ends_in_backslash(kept.text, at, trigraphs))
    close_in_text(kept, at, same_line, sizeof same_line);
  else
    close_in_text(kept, at, own_line, sizeof own_line);
}

// The raw string M left open at the limit ends at its own delimiter, or
// after a bad one at a double quote, as the tokeniser reads it.
void close_open_raw(kept_line &kept, const scan_state &m, cursor_t limit)
{
  unsigned char closer[RAW_DELIMITER_MAX + 3];
  uint64_t size = 0;
  closer[size++] = '\n';
  if (!m.raw_recovering) {
    closer[size++] = ')';
    memcpy(closer + size, m.raw_delimiter, m.raw_length);
    size += m.raw_length;
  }
  closer[size++] = m.raw_quote;
  close_in_text(kept, closer_position(kept, limit), closer, size);
}

// Whether the main file ends in KEPT, without a newline, just after a
// backslash ("??/" where trigraphs are on) and blanks: a printer writes
// something after it that keeps the newline it adds from making a splice,
// and in an open comment that something could close the comment. The
// comment is closed in the text then, as a header's is.
bool ends_in_open_splice(const scan_state &s, const kept_line &kept)
{
  if (kept.end != s.reader->buffer->limit + 1)
    return false;
  return ends_in_backslash(kept.text, kept.length - 1, s.trigraphs); // before the added newline
}

// Decides, once the kept line's extent is final, whether the block comment
// it ends in is closed in the text: in a header, or where the main file
// ends after a splice.
void settle_open_comment(kept_line &kept)
{
  const scan_state &m = kept.measure;
  kept.comment_closed =
      m.comment_open && (m.reader->buffer->previous || ends_in_open_splice(m, kept));
  if (kept.comment_closed)
    close_open_comment(kept, m.reader->buffer->limit, m.trigraphs);
}

// Copies the logical line from HASH, measured as read in READ_IN.
kept_line copy_kept_line(const scan_state &s, cursor_t hash, directive_phase read_in)
{
  kept_line kept = {};
  kept.measure = s;
  scan_state &m = kept.measure;
  m.measuring = true;
  m.lines = 0;
  m.low_water = hash;
  kept.end = measure_rest_of_line(m, hash, read_in);
  kept.length = uint64_t(kept.end - hash);
  kept.text = static_cast<unsigned char *>(checked_malloc(kept.length));
  memcpy(kept.text, hash, kept.length);
  kept.lines = m.lines;
  settle_open_comment(kept);
  return kept;
}

// A deferred pragma's tokens are read after its directive ends, and a raw
// string among them goes on over later lines: so does the kept line. Called
// before they are read, while the lines after the kept line are as written.
void extend_over_raw_strings(kept_line &kept)
{
  scan_state &m = kept.measure;
  cursor_t limit = m.reader->buffer->limit;
  cursor_t from = kept.end, p = kept.end;
  m.lines = 0;
  while (m.raw_open && p < limit) {
    const unsigned char *delimiter = m.raw_recovering ? nullptr : m.raw_delimiter;
    cursor_t after = skip_raw_body(m, p, delimiter, m.raw_length, m.raw_quote, limit, false);
    if (after == nullptr) {
      m.raw_at_limit = true;
      p = measure_rest_of_line(m, limit, DIRECTIVE_NONE);
      break;
    }
    m.low_water = after - 1;
    p = measure_rest_of_line(m, after, DIRECTIVE_NONE);
  }
  // Open at the limit, after its own line or later ones.
  m.raw_at_limit |= m.raw_open && p >= limit;
  if (p != from) {
    uint64_t length = kept.length + uint64_t(p - from);
    kept.text = static_cast<unsigned char *>(checked_realloc(kept.text, length));
    memcpy(kept.text + kept.length, from, uint64_t(p - from));
    kept.length = length;
    kept.lines += m.lines;
    kept.end = p;
    // A line left in a raw string ends in no comment: the comment decision
    // waits for the line's real end.
    vuz_assert(!kept.comment_closed);
    settle_open_comment(kept);
  }
  // A comment and a raw string cannot both be open at the end: the later
  // one would hold the other.
  kept.raw_closed = m.raw_at_limit && m.reader->buffer->previous;
  if (kept.raw_closed)
    close_open_raw(kept, m, limit);
}

void hand_out_kept(scan_state &s, const kept_line &kept)
{
  vuz_assert(kept.text != nullptr);
  if (s.reader->state.skipping)
    return;
  dironly_event event = {};
  event.lines = kept.lines;
  event.text = kept.text;
  event.length = kept.length;
  event.newline_added = kept.end == s.reader->buffer->limit + 1;
  s.callback(s.reader, DIRONLY_TEXT, s.data, event);
}

// The text that ends a header inside a block comment or raw string
// (reported by the scan): closed as a kept line's, so that the run over the
// text does not run on into the linemarker and the includer's lines.
void hand_out_closed_text(scan_state &s, cursor_t end)
{
  kept_line closed = {};
  closed.length = uint64_t(end - s.base);
  closed.text = static_cast<unsigned char *>(checked_malloc(closed.length));
  memcpy(closed.text, s.base, closed.length);
  closed.lines = s.lines;
  closed.end = end;
  if (s.comment_open)
    close_open_comment(closed, s.reader->buffer->limit, s.trigraphs);
  else
    close_open_raw(closed, s, s.reader->buffer->limit);
  hand_out_kept(s, closed);
  free(closed.text);
}

void advance_to_line(preprocessor_reader *reader, uint32_t line)
{
  while (_cpp_current_line(reader) < line)
    _cpp_advance_line(reader, 0);
}

// A "#" line that is no directive (assembler text) is text; the scan goes
// on after it, on the line after its last, FIRST_LINE being its first.
void hand_out_non_directive(scan_state &s, const kept_line &kept, uint32_t first_line)
{
  preprocessor_reader *reader = s.reader;
  // The directive layer gave its first token back, and set nothing aside.
  vuz_assert(reader->lines_aside.count == 0);
  reader->lookaheads = 0;
  // Its splice that the end of the file leaves open is reported here, unless
  // the directive layer passed it (and drew the next line back to the
  // limit); a comment may carry the line on past what that layer read, and
  // the splice's line is reached before it is reported.
  if (reader->buffer->next_line != reader->buffer->limit) {
    scan_state m = kept.measure;
    if (m.first_splice_lines) {
      advance_to_line(reader, first_line + m.first_splice_lines);
      m.first_splice_line = reader->line_table->line_start_location;
    }
    note_splice_at_end(m);
  }
  reader->buffer->next_line = kept.end;
  reader->buffer->need_line = true;
  advance_to_line(reader, first_line + kept.lines);
  hand_out_kept(s, kept);
}

// Runs the directive whose "#" is at HASH; false when the line is no
// directive. A pragma that a run over the text must see again keeps its
// copied line in the text: push_macro and pop_macro (after the #undef a
// client prints for pop_macro, so that the same definitions are restored,
// built-in ones too), poison, a deferred pragma, which no client reads
// here, and an unknown one a client would pass on, which it leaves to the
// run over the text. Until the pragma decides, the line's reports wait.
// AS_PRAGMA, if not null, is the line as a deferred pragma's tokens read it.
bool run_directive(scan_state &s, cursor_t hash, kept_line &kept, kept_line *as_pragma)
{
  preprocessor_reader *reader = s.reader;
  if (kept.text) {
    reader->copied_line_buffer = reader->buffer;
    reader->copied_line_kept = false;
    reader->copied_line_comment_closed = kept.comment_closed;
    // Preprocessed input is read once more by no run.
    if (!reader->options.preprocessed_input)
      reader->state.reports_held = REPORTS_WAIT;
  }
  bool directive = process_directive_line(reader, hash != s.line_start);
  // The deferred pragma's line is read to its end, which counts it as any
  // directive's line is counted; the tokeniser learns before it reads on
  // whether the text closes the comment or raw string the longer line ends
  // in.
  if (reader->state.in_deferred_pragma && reader->copied_line_kept) {
    if (as_pragma)
      std::swap(kept, *as_pragma);
    extend_over_raw_strings(kept);
    reader->copied_line_comment_closed = kept.comment_closed;
    reader->copied_line_raw_closed = kept.raw_closed;
  }
  while (reader->state.in_deferred_pragma && _cpp_lex_token(reader)->kind != TK_EOF)
    ;
  reader->copied_line_buffer = nullptr;
  reader->copied_line_raw_closed = false;
  if (reader->copied_line_kept)
    hand_out_kept(s, kept);
  reader->copied_line_kept = false;
  return directive;
}

// A lead spliced to its directive's "#" is part of the directive's logical
// line: when that line ends the file open, the full run reports its first
// splice, in the lead, and none of the directive's own. Called with the line
// prepared; its end is drawn back to the limit, as the directive layer does
// when it reports, so that no later look reports it again.
void note_lead_splice_at_end(const scan_state &s)
{
  input_buffer *buffer = s.reader->buffer;
  if (buffer->next_line <= buffer->limit || s.spliced_line != s.line_start)
    return;
  note_splice_at_end(s);
  buffer->next_line = buffer->limit;
}

// Runs the directive line whose "#" is at HASH; true when the caller is to
// restart on the current buffer.
bool scan_directive(scan_state &s, cursor_t hash)
{
  preprocessor_reader *reader = s.reader;
  input_buffer *buffer = reader->buffer;
  hand_out_text(s, hash);
  kept_line kept = {};
  // Made only where it is needed (strict C90), as every directive passes here.
  std::optional<kept_line> as_pragma;
  if (may_be_kept(reader, hash_end(s, hash, buffer->limit))) {
    kept = copy_kept_line(s, hash, DIRECTIVE_LINE);
    // Both are copied before the line is prepared, which rewrites it. The
    // second reads all of it as the pragma's tokens: a "//" before a
    // deferred pragma's name would have been read as "/", no name.
    if (pragma_tokens_read_otherwise(reader))
      as_pragma = copy_kept_line(s, hash, DIRECTIVE_NONE);
  }
  uint32_t first_line = _cpp_current_line(reader);
  // Prepared from the "#" on, a digraph or trigraph spelling of it is read
  // as the full run reads it, its splice or trigraph noted.
  buffer->next_line = hash;
  _cpp_prepare_line(reader);
  buffer->cursor = hash + (*hash == '%' ? 2 : 1);
  buffer->line_base -= hash - s.line_start;
  note_lead_splice_at_end(s);
  if (run_directive(s, hash, kept, as_pragma ? &*as_pragma : nullptr)) {
    reader->line_table->top_location = reader->line_table->line_start_location;
    hand_out_location(s);
  } else {
    hand_out_non_directive(s, kept, first_line);
  }
  free(kept.text);
  if (as_pragma)
    free(as_pragma->text);
  return true;
}

// Scans the current buffer until a directive or its end; true when a
// directive ran (the caller restarts on the current buffer).
bool scan_buffer(scan_state &s)
{
  preprocessor_reader *reader = s.reader;
  input_buffer *buffer = reader->buffer;
  const cpp_reader_options &o = reader->options;
  cursor_t limit = buffer->limit;
  cursor_t p = s.base;
  while (p < limit) {
    unsigned char c = *p;
    switch (c) {
    // The tokeniser takes a NUL for a blank too (and warns).
    case ' ': case '\t': case '\f': case '\v': case '\0':
      p++;
      continue;
    case '\r':
    case '\n':
      p = end_line(s, p, limit) + 1;
      s.bol = true;
      continue;
    case '\\':
    case '?':
    case '/':
    case '\'':
    case '"':
      if (cursor_t after = pass_construct(s, p, limit)) {
        p = after;
        continue;
      }
      if (c == '?' && s.bol && opens_directive(s, p, limit))
        return scan_directive(s, p);
      // A trigraph is one character: the "/" of "??/" opens no comment,
      // the quote of "??'" no literal.
      if (trigraph_at(p, limit, s.trigraphs))
        p += 2;
      break;
    case '#':
    case '%':
      if (s.bol && opens_directive(s, p, limit))
        return scan_directive(s, p);
      break;
    case '_': case 'e': case 'i': case 'm':
      if (s.bol && o.module_support && !reader->state.skipping && is_module_line(o, p, limit)) {
        hand_out_module_line(s, p);
        return true;
      }
      break;
    default:
      break;
    }
    s.bol = false;
    reader->mi_valid = false;
    p++;
  }
  note_splice_at_end(s);
  if (s.base < limit && !reader->state.skipping) {
    cursor_t end = limit;
    if ((limit[-1] != '\n' && limit[-1] != '\r') || s.splice_at_end) {
      end = limit + 1;
      count_line(s);
    }
    if ((s.comment_open || s.raw_at_limit) && buffer->previous)
      hand_out_closed_text(s, end);
    else
      hand_out_text(s, end);
  }
  return false;
}

} // namespace

void cpp_directive_only_process(preprocessor_reader *reader, void *data,
                                dironly_callback callback)
{
  while (reader->buffer) {
    input_buffer *buffer = reader->buffer;
    buffer->notes_used = 0;
    buffer->current_note = 0;
    buffer->cursor = buffer->line_base = buffer->next_line;
    buffer->need_line = false;
    vuz_assert(*buffer->limit == '\n' || *buffer->limit == '\r');
    cursor_t start = buffer->next_line;
    scan_state s = {};
    s.reader = reader;
    s.data = data;
    s.callback = callback;
    s.base = s.line_start = s.low_water = start;
    s.bol = true;
    s.trigraphs = reader->options.trigraph_sequences != 0;
    if (!scan_buffer(s))
      buffer_pop(reader);
  }
}
