// Text from files on its way to a terminal: UTF-8 decoding and the
// spelling of the controls in it, bidirectional ones included.
#include "support/terminal-text.h"

#include "support/alloc.h"
#include "support/internal-abort.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

int decode_utf8_char(const unsigned char *bytes, size_t length, unsigned *out)
{
  static const unsigned smallest[7] = {0, 0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};
  vuz_assert(length != 0);
  unsigned c = bytes[0];
  if (c < 0x80) {
    *out = c;
    return 1;
  }
  size_t n = 0;
  unsigned mask = 0x80;
  while (mask && (c & mask)) {
    n++;
    mask >>= 1;
  }
  unsigned value = c & (mask - 1);
  bool valid = n >= 2 && n <= 6 && n <= length;
  for (size_t i = 1; valid && i < n; i++) {
    if ((bytes[i] & 0xc0) != 0x80)
      valid = false;
    value = (value << 6) | (bytes[i] & 0x3f);
  }
  if (!valid || value < smallest[n] || (value >= 0xd800 && value <= 0xdfff)) {
    *out = static_cast<unsigned>(-1);
    return 0;
  }
  *out = value;
  return static_cast<int>(n);
}

int decode_strict_utf8_char(const unsigned char *bytes, size_t length, unsigned *out)
{
  int n = decode_utf8_char(bytes, length, out);
  if (n > 4 || *out > 0x10ffff) {
    *out = static_cast<unsigned>(-1);
    return 0;
  }
  return n;
}

// The bytes of a word that can begin or be part of what
// spell_terminal_controls changes, by their high bits: a byte whose low
// seven bits are below 0x20 (a C0 control, or a byte from 0x80 to 0x9f, which
// ends a C1 control in UTF-8, is the second of a bidirectional control, 0x80
// or 0x81, or is one of 8 bits), and DEL. No sum carries into the next byte.
static uint64_t control_bytes(uint64_t word)
{
  const uint64_t ones = 0x0101010101010101u;
  const uint64_t highs = ones * 0x80;
  uint64_t low = word & ~highs;
  return (~(low + ones * 0x60) | ((low + ones) & ~word)) & highs;
}

// Whether spell_terminal_controls has anything to do. Every message
// argument passes here, so the text is tested a word at a time; nearly all
// of it is kept without decoding.
static bool may_hold_control(const unsigned char *p, size_t length)
{
  uint64_t word = 0x2020202020202020u; // blanks fill a short text's word
  if (length < sizeof word) {
    memcpy(&word, p, length);
    return control_bytes(word) != 0;
  }
  uint64_t found = 0;
  size_t i = 0;
  // Arguments are short: vector set-up would cost more than it saves.
#pragma clang loop vectorize(disable) interleave(disable)
  for (; i + sizeof word <= length; i += sizeof word) {
    memcpy(&word, p + i, sizeof word);
    found |= control_bytes(word);
  }
  // The last word overlaps the one before it.
  memcpy(&word, p + length - sizeof word, sizeof word);
  return (found | control_bytes(word)) != 0;
}

// The longest spelling of one character: "<U+XXXX>", or a UTF-8 sequence.
enum { SPELLED_CHAR_ROOM = 8 };

size_t terminal_char_length(const unsigned char *p, size_t length, bool *control)
{
  unsigned code;
  int n = decode_strict_utf8_char(p, length, &code);
  if (n == 0) {
    *control = *p >= 0x80 && *p < 0xa0;
    return 1;
  }
  *control = is_terminal_control(code);
  return static_cast<size_t>(n);
}

size_t reported_char_length(const unsigned char *p, size_t length, bool *spelled)
{
  size_t n = terminal_char_length(p, length, spelled);
  unsigned code;
  // Every bidirectional control takes three bytes.
  if (!*spelled && n == 3 && decode_utf8_char(p, n, &code) == 3)
    *spelled = is_bidi_control(code);
  return n;
}

// Spells the character at P, of at most LENGTH bytes (not 0), into OUT, with
// room for SPELLED_CHAR_ROOM bytes; returns how many bytes of P it takes and
// stores how many it wrote. Safe in a signal handler: no allocation, no
// stdio.
static size_t spell_char(const unsigned char *p, size_t length, char *out, size_t *written)
{
  bool spelled;
  size_t n = reported_char_length(p, length, &spelled);
  if (!spelled) {
    memcpy(out, p, n);
    *written = n;
  } else if (n == 1 && *p >= 0x80) {
    *written = 0;  // an 8-bit control: left out
  } else {
    static const char hex[] = "0123456789ABCDEF";
    unsigned code;
    decode_utf8_char(p, n, &code);
    // Every code point spelled is below U+10000: four digits.
    memcpy(out, "<U+", 3);
    for (int i = 0; i < 4; i++)
      out[3 + i] = hex[(code >> (12 - 4 * i)) & 0xf];
    out[7] = '>';
    *written = SPELLED_CHAR_ROOM;
  }
  return n;
}

// The work of spell_terminal_controls once a control may be there, apart
// so that the test before it stays small.
static char *spell_controls(const unsigned char *p, size_t length)
{
  const unsigned char *end = p + length;
  char *result = static_cast<char *>(checked_malloc(SPELLED_CHAR_ROOM * length + 1));
  char *q = result;
  while (p < end) {
    size_t written;
    p += spell_char(p, static_cast<size_t>(end - p), q, &written);
    q += written;
  }
  *q = '\0';
  return result;
}

char *spell_terminal_controls(const char *text, size_t length)
{
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
  return may_hold_control(p, length) ? spell_controls(p, length) : nullptr;
}

bool holds_terminal_control(const char *text, size_t length)
{
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
  if (!may_hold_control(p, length))
    return false;
  for (const unsigned char *end = p + length; p < end;) {
    bool spelled;
    p += reported_char_length(p, static_cast<size_t>(end - p), &spelled);
    if (spelled)
      return true;
  }
  return false;
}

spelled_terminal_text::spelled_terminal_text(const char *original)
    : copy(spell_terminal_controls(original, strlen(original))), text(copy ? copy : original)
{
}

spelled_terminal_text::~spelled_terminal_text()
{
  free(copy);
}

// Spells as much of the text from *P on as fits into OUT, of SIZE bytes;
// returns the bytes written, 0 once the text has ended.
static size_t spell_chunk(const unsigned char **p, const unsigned char *end, char *out,
                          size_t size)
{
  size_t used = 0;
  while (*p < end && used + SPELLED_CHAR_ROOM <= size) {
    size_t written;
    *p += spell_char(*p, static_cast<size_t>(end - *p), out + used, &written);
    used += written;
  }
  return used;
}

// A piece at a time through the frame: no allocation, for the report of
// exhausted memory.
void put_terminal_text(const char *text, FILE *stream)
{
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
  const unsigned char *end = p + strlen(text);
  if (!may_hold_control(p, static_cast<size_t>(end - p))) {
    fputs(text, stream);
    return;
  }
  char piece[256];
  while (size_t n = spell_chunk(&p, end, piece, sizeof piece))
    fwrite(piece, 1, n, stream);
}

bool write_terminal_text(int fd, const char *text)
{
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
  const unsigned char *end = p + strlen(text);
  char piece[256];
  while (size_t n = spell_chunk(&p, end, piece, sizeof piece))
    if (write(fd, piece, n) < 0)
      return false;
  return true;
}
