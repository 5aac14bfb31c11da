// UTF-8 decoding and the spelling of the controls that would work a terminal
// or turn its line around.
#include "support/terminal-text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// STRICT: whether the strict decoder, for terminals and JSON readers, takes
// the sequence too; it takes no 5- or 6-byte form and nothing past U+10FFFF.
TEST(Utf8, DecodeTable)
{
  const struct {
    const char *bytes;
    size_t length;
    int result;
    unsigned code;
    bool strict;
  } cases[] = {
      {"A", 1, 1, 'A', true},
      {"\xc3\xa9", 2, 2, 0xe9, true},
      {"\xc2\x9b", 2, 2, 0x9b, true},
      {"\xe2\x82\xac", 3, 3, 0x20ac, true},
      {"\xf0\x9f\x98\x80", 4, 4, 0x1f600, true},
      {"\xf4\x8f\xbf\xbf", 4, 4, 0x10ffff, true},
      {"\xf4\x90\x80\x80", 4, 4, 0x110000, false},
      {"\xf7\xbf\xbf\xbf", 4, 4, 0x1fffff, false},
      {"\xf8\x88\x80\x80\x80", 5, 5, 0x200000, false},
      {"\xfc\x84\x80\x80\x80\x80", 6, 6, 0x4000000, false},
      {"\xc3\xa9", 1, 0, ~0u, true},         // cut short by the length
      {"\xc0\x80", 2, 0, ~0u, true},         // overlong
      {"\xe0\x80\xaf", 3, 0, ~0u, true},     // overlong
      {"\xed\xa0\x80", 3, 0, ~0u, true},     // surrogate
      {"\x80", 1, 0, ~0u, true},             // continuation byte first
      {"\xff", 1, 0, ~0u, true},
      {"\xfe\x80\x80\x80\x80\x80\x80", 7, 0, ~0u, true},
      {"\xc3(", 2, 0, ~0u, true},
  };
  for (const auto &c : cases) {
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(c.bytes);
    unsigned code = 12345;
    EXPECT_EQ(decode_utf8_char(bytes, c.length, &code), c.result) << c.bytes;
    EXPECT_EQ(code, c.code) << c.bytes;
    code = 12345;
    EXPECT_EQ(decode_strict_utf8_char(bytes, c.length, &code), c.strict ? c.result : 0) << c.bytes;
    EXPECT_EQ(code, c.strict ? c.code : ~0u) << c.bytes;
  }
}

TEST(Utf8DeathTest, EmptyInput)
{
  unsigned code;
  EXPECT_DEATH(decode_utf8_char(reinterpret_cast<const unsigned char *>(""), 0, &code),
               "decode_utf8_char");
}

TEST(TerminalText, SpelledControls)
{
  const struct {
    std::string input;
    const char *spelled; // null: no byte of the text can be part of a control
  } cases[] = {
      {"plain text, caf\xc3\xa9", nullptr},
      {"\xe4\xb8\x80", "\xe4\xb8\x80"},        // 0x80 as a continuation byte
      {"\xc2\xa0\xff\xa0", nullptr},          // no-break space, raw bytes from 0xa0 on
      {"", nullptr},
      {"a\tb", "a\tb"},                      // the tab stays
      {"\x01\x1b[1m\x1f\x7f", "<U+0001><U+001B>[1m<U+001F><U+007F>"},
      {"a\r\nb", "a<U+000D><U+000A>b"},
      {"\xc2\x80\xc2\x9f\xc2\xa0", "<U+0080><U+009F>\xc2\xa0"},
      // Bytes from 0x80 to 0x9f of no character are 8-bit controls: left out.
      {"x\x9by\x80z\xe4\xb8", "xyz\xe4\xb8"},
      {"\xe4\xb8\x80\x1b", "\xe4\xb8\x80<U+001B>"},
      {std::string("n\0ul", 4), "n<U+0000>ul"},
      // A sequence past U+10FFFF or longer than 4 bytes is no character to a
      // terminal: its bytes are judged one by one, and those from 0x80 to
      // 0x9f are 8-bit controls.
      {"a\xf4\x9b\x80\x80", "a\xf4"},
      {"\xf8\x88\x9b\x80\x80", "\xf8"},
      {"\xfc\x84\x80\x80\x80\x80", "\xfc"},
      {"\x1b\xf4\x8f\xbf\xbf\xf4\x90\x80\x80", "<U+001B>\xf4\x8f\xbf\xbf\xf4"},
      // The bidirectional controls, which would turn the rest of a line
      // around, are spelled; their neighbours stay.
      {"a\xe2\x80\xaa" "b\xe2\x80\xab" "c\xe2\x80\xac" "d\xe2\x80\xad" "e\xe2\x80\xae" ".c",
       "a<U+202A>b<U+202B>c<U+202C>d<U+202D>e<U+202E>.c"},
      {"\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9", "<U+2066><U+2067><U+2068><U+2069>"},
      {"\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",
       "\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
      {"\xe2\x82\xac", "\xe2\x82\xac"},  // 0xe2 begins many a character
      {"\x1b\xe2\x80\xae\xc2\x9b", "<U+001B><U+202E><U+009B>"},
      // Cut short, or as an overlong form, it is no character: the bytes
      // from 0x80 to 0x9f left are 8-bit controls.
      {"a\xe2\x80", "a\xe2"},
      {"a\xf0\x82\x80\xae", "a\xf0\xae"},
  };
  for (const auto &c : cases) {
    char *spelled = spell_terminal_controls(c.input.data(), c.input.size());
    EXPECT_EQ(spelled ? std::string(spelled) : "(unchanged)",
              c.spelled ? c.spelled : "(unchanged)")
        << c.input;
    // The -v echo asks first whether a word has anything to spell.
    EXPECT_EQ(holds_terminal_control(c.input.data(), c.input.size()),
              c.spelled != nullptr && c.input != c.spelled)
        << c.input;
    free(spelled);
  }
}

// The quick test of whole words, against each byte at each place of texts
// shorter than a word, of a word, and longer, where the last word overlaps.
TEST(TerminalText, SpelledControlsFindEveryByteAnywhere)
{
  for (size_t length : {1u, 7u, 8u, 9u, 17u}) {
    for (size_t at = 0; at < length; at++) {
      for (unsigned byte = 0; byte < 256; byte++) {
        std::string text(length, 'a');
        text[at] = char(byte);
        char *spelled = spell_terminal_controls(text.data(), text.size());
        EXPECT_EQ(spelled != nullptr, byte < 0x20 || (byte >= 0x7f && byte < 0xa0))
            << length << " " << at << " " << byte;
        free(spelled);
      }
    }
  }
}

// The writers spell a piece at a time through a buffer of their own: a
// character or a control that straddles a piece's end must come out as
// spell_terminal_controls spells the whole text.
TEST(TerminalText, WritersSpellLongTextsAsAWhole)
{
  for (const std::string &character : {"\x1b", "\xc2\x9b", "\xe4\xb8\x80", "\x9b"}) {
    for (size_t at = 240; at < 270; at++) {
      std::string text = std::string(at, 'a') + character + std::string(300, '\x07') + "z";
      char *whole = spell_terminal_controls(text.data(), text.size());
      std::string expected = whole ? whole : text;
      free(whole);

      FILE *stream = tmpfile();
      ASSERT_NE(stream, nullptr);
      put_terminal_text(text.c_str(), stream);
      std::string put(expected.size() + 1, '\0');
      rewind(stream);
      put.resize(fread(&put[0], 1, put.size(), stream));
      fclose(stream);
      EXPECT_EQ(put, expected) << at;

      int fds[2];
      ASSERT_EQ(pipe(fds), 0);
      ASSERT_TRUE(write_terminal_text(fds[1], text.c_str()));
      close(fds[1]);
      std::string written;
      char buffer[4096];
      for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        written.append(buffer, static_cast<size_t>(n));
      close(fds[0]);
      EXPECT_EQ(written, expected) << at;
    }
  }
}

} // namespace
