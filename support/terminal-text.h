// Text from files on its way to a terminal: UTF-8 decoding, and the one
// spelling of the control characters that would work the terminal, for
// every report and listing that prints such text.
#ifndef VUZ_SUPPORT_TERMINAL_TEXT_H
#define VUZ_SUPPORT_TERMINAL_TEXT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The length of the UTF-8 sequence at BYTES, of at most LENGTH bytes (not
// 0), with its code point stored; 0 for none, with all one bits stored.
int decode_utf8_char(const unsigned char *bytes, size_t length, unsigned *out);

// Whether a character would work a terminal rather than show: the C0
// controls but the tab, DEL and the C1 controls.
inline bool is_terminal_control(uint32_t code)
{
  return (code < 0x20 && code != '\t') || (code >= 0x7f && code < 0xa0);
}

// The text with each control character that would work a terminal (C0 but
// the tab, DEL, C1) spelled "<U+XXXX>" and each byte from 0x80 to 0x9f that
// is no part of a UTF-8 character (an 8-bit control) left out; null when no
// byte of the text can be part of one, the common case.
char *spell_terminal_controls(const char *text, size_t length);

// Writes TEXT, a file name for instance, with its controls spelled.
void put_terminal_text(const char *text, FILE *stream);

#endif
