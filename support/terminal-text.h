// Text from files on its way to a terminal: UTF-8 decoding, and the one
// spelling of the control characters that would work the terminal or turn
// its line around, for every report and listing that prints such text.
#ifndef VUZ_SUPPORT_TERMINAL_TEXT_H
#define VUZ_SUPPORT_TERMINAL_TEXT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The length of the UTF-8 sequence at BYTES, of at most LENGTH bytes (not
// 0), with its code point stored; 0 for none, with all one bits stored.
int decode_utf8_char(const unsigned char *bytes, size_t length, unsigned *out);
// The same under the strict rule that terminals and JSON readers follow: at
// most 4 bytes and nothing past U+10FFFF, so that a byte of a longer or larger
// sequence is judged on its own.
int decode_strict_utf8_char(const unsigned char *bytes, size_t length, unsigned *out);

// Whether a character would work a terminal rather than show: the C0
// controls but the tab, DEL and the C1 controls.
inline bool is_terminal_control(uint32_t code)
{
  return (code < 0x20 && code != '\t') || (code >= 0x7f && code < 0xa0);
}

// Whether a character would turn the rest of its line around on a terminal
// that honours it: the bidirectional embeddings and overrides (U+202A to
// U+202E) and isolates (U+2066 to U+2069). A report spells them with the
// controls, so that a file name cannot make its line read otherwise; output
// keeps them, as it keeps every byte.
inline bool is_bidi_control(uint32_t code)
{
  return (code >= 0x202a && code <= 0x202e) || (code >= 0x2066 && code <= 0x2069);
}

// The length of the character at P, of at most LENGTH bytes (not 0), or 1
// for a byte that is no part of one under the strict rule; whether it would
// work a terminal (for such a byte: whether it is an 8-bit control, 0x80 to
// 0x9f) in *CONTROL.
size_t terminal_char_length(const unsigned char *p, size_t length, bool *control);
// The same, but a bidirectional control counts as well: whether a report or
// listing spells the character out, in *SPELLED.
size_t reported_char_length(const unsigned char *p, size_t length, bool *spelled);

// Whether the text holds a character or byte that a report spells out.
bool holds_terminal_control(const char *text, size_t length);

// The text with each control character that would work a terminal (C0 but
// the tab, DEL, C1) and each bidirectional control spelled "<U+XXXX>", and
// each byte from 0x80 to 0x9f that is no part of a UTF-8 character (an 8-bit
// control) left out; null when no byte of the text can be part of one, the
// common case.
char *spell_terminal_controls(const char *text, size_t length);

// A text with its controls spelled, for as long as the holder lives: the
// copy, when one was needed, goes with it. A temporary serves one call, as in
// fprintf(stderr, "%s\n", spelled_terminal_text(name).text).
struct spelled_terminal_text {
  explicit spelled_terminal_text(const char *original);
  ~spelled_terminal_text();
  spelled_terminal_text(const spelled_terminal_text &) = delete;
  spelled_terminal_text &operator=(const spelled_terminal_text &) = delete;

  char *const copy;  // null when the text has nothing to spell
  const char *const text;
};

// Writes TEXT, a file name for instance, with its controls spelled.
void put_terminal_text(const char *text, FILE *stream);
// The same through descriptor FD, safe in a signal handler; false when a
// write failed.
bool write_terminal_text(int fd, const char *text);

#endif
