// The directive language of pp_format and identifier display.
#include "diagnostics/pretty-print.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The va_list and the current errno are packed into the message; va_end comes after output, and
// the text is cleared so the same printer can be used for the next call.
std::string format_with(pretty_printer &pp, const char *format, ...)
{
  va_list args;
  va_start(args, format);
  pp_message message = {format, &args, errno, nullptr, nullptr};
  pp_format(&pp, &message);
  pp_output_formatted_text(&pp);
  va_end(args);
  std::string result = pp_current_text(&pp);
  pp_clear_text(&pp);
  return result;
}

TEST(PpFormat, Directives)
{
  pretty_printer pp(0);
  int values[] = {1, 2, 3};
  int32_t event = 0;
  EXPECT_EQ(format_with(pp, "100%% %s and %d", "done", -4), "100% done and -4");
  EXPECT_EQ(format_with(pp, "%qs", "x"), "'x'");
  // %< and %> wrap text in quotes, and a lone %' writes one quote.
  EXPECT_EQ(format_with(pp, "%<-c%> %'"), "'-c' '");
  EXPECT_EQ(format_with(pp, "%qs", "a\tb"), "'a\\x09b'");
  EXPECT_EQ(format_with(pp, "%qc %c", '\n', 'z'), "'\\x0a' z");
  EXPECT_EQ(format_with(pp, "%2$s %1$s", "a", "b"), "b a");
  // A negative precision from %.* prints the whole string.
  EXPECT_EQ(format_with(pp, "%.*s|%.*s", 3, "abcdef", -1, "abcdef"), "abc|abcdef");
  // The precision is taken from argument 1 and the string from argument 2.
  EXPECT_EQ(format_with(pp, "%2$.*1$s", 2, "abcdef"), "ab");
  EXPECT_EQ(format_with(pp, "%.4s", "ab"), "ab");
  // %wx adds 0x to a 64-bit hex value; 1 << 40 is 1099511627776.
  EXPECT_EQ(format_with(pp, "%x %wx %wu", 255u, uint64_t{255}, uint64_t{1} << 40),
            "ff 0xff 1099511627776");
  EXPECT_EQ(format_with(pp, "%ld %lld %lu %o %llx", -7L, -8LL, 9UL, 8u, 0xabcULL),
            "-7 -8 9 10 abc");
  EXPECT_EQ(format_with(pp, "%wd %i", -(int64_t{1} << 40), 12), "-1099511627776 12");
  // %Z takes an int pointer and a count and joins the values with ", "; a count of 0 writes
  // nothing.
  EXPECT_EQ(format_with(pp, "%Z", values, 3u), "1, 2, 3");
  EXPECT_EQ(format_with(pp, "%Z|", values, 0u), "|");
  // %@ prints the event id plus one in parentheses, so 0 becomes (1).
  EXPECT_EQ(format_with(pp, "%@", &event), "(1)");
  EXPECT_EQ(format_with(pp, "%f", 1.5), "1.500000");
  // 1e300 has 301 digits, plus "." and six decimals, giving 308 characters.
  EXPECT_EQ(format_with(pp, "%f", 1e300).size(), 308u);
  // Without colours or hyperlinks these directives write no escapes.
  EXPECT_EQ(format_with(pp, "%rX%R%{Y%}", "error", "http://u"), "XY");
}

TEST(PpFormat, ColoursAndHyperlinks)
{
  pretty_printer pp(0);
  pp.show_color = true;
  // url_format 1 ends the hyperlink sequences with ESC backslash; url_format 2 ends them with BEL.
  pp.url_format = 1;
  int32_t event = 4;
  EXPECT_EQ(format_with(pp, "%qs", "x"), "'\33[01m\33[Kx\33[m\33[K'");
  EXPECT_EQ(format_with(pp, "%<y%>"), "'\33[01m\33[Ky\33[m\33[K'");
  EXPECT_EQ(format_with(pp, "%rz%R", "warning"), "\33[01;35m\33[Kz\33[m\33[K");
  // %@ is coloured, and event 4 prints as (5).
  EXPECT_EQ(format_with(pp, "%@", &event), "\33[01;36m\33[K(5)\33[m\33[K");
  EXPECT_EQ(format_with(pp, "%{link%}", "http://u"), "\33]8;;http://u\33\\link\33]8;;\33\\");
  pp.url_format = 2;
  EXPECT_EQ(format_with(pp, "%{link%}", "http://u"), "\33]8;;http://u\alink\33]8;;\a");
}

// Text arguments reach a terminal with their controls spelled out; the
// program's own text, colours and hyperlinks stay as they are.
TEST(PpFormat, ControlsInTextArgumentsWhereThePrinterWritesForATerminal)
{
  pretty_printer pp(0);
  // With spell_controls, control characters in %s and %c arguments are written as <U+XXXX>.
  pp.spell_controls = true;
  EXPECT_EQ(format_with(pp, "token \"%s\"", "\x1b[31m"), "token \"<U+001B>[31m\"");
  // Precision counts bytes of the argument: 2 bytes of "a\x7fb" and 3 bytes of the second string.
  EXPECT_EQ(format_with(pp, "%.*s|%.3s", 2, "a\x7f" "b", "\xc2\x9b" "cd"), "a<U+007F>|<U+009B>c");
  EXPECT_EQ(format_with(pp, "'%c' '%c'", '\x1b', 'z'), "'<U+001B>' 'z'");
  // The newline in the format itself is kept, while the one inside the argument is spelled out; a
  // tab is kept.
  EXPECT_EQ(format_with(pp, "a\n%s", "b\tc\nd"), "a\nb\tc<U+000A>d");
  // A quoted argument keeps its own escapes, which now take C1 controls too.
  EXPECT_EQ(format_with(pp, "%qs", "\x1b" "a\xc2\x9b" "b\xc2\xa0"), "'\\x1ba\\xc2\\x9bb\xc2\xa0'");
  // Nor is a sequence past U+10FFFF or longer than 4 bytes one character
  // there: its bytes are judged, and escaped, one by one.
  EXPECT_EQ(format_with(pp, "%s|%qs", "\xf8\x88\x9b\x80\x80", "\xf4\x9b\x80\x80"),
            "\xf8|'\\xf4\\x9b\\x80\\x80'");
  // A bidirectional control would turn the rest of the line around: it is
  // spelled as a file name's is, quoted or not.
  EXPECT_EQ(format_with(pp, "%s|%.4s|%qs", "a\xe2\x80\xae.h", "\xe2\x81\xa9" "bc", "d\xe2\x81\xa6"),
            "a<U+202E>.h|<U+2069>b|'d<U+2066>'");
  pp.show_color = true;
  EXPECT_EQ(format_with(pp, "%rx%R", "error"), "\33[01;31m\33[Kx\33[m\33[K");
  // Other printers (JSON output, diffs) take the text as it is.
  pretty_printer plain(0);
  // A printer without spell_controls writes the argument bytes unchanged, quoted or not.
  EXPECT_EQ(format_with(plain, "%s|%c|%qs|%qs", "\x1b", '\x1b', "\xc2\x9b", "\xe2\x80\xae"),
            "\x1b|\x1b|'\xc2\x9b'|'\xe2\x80\xae'");
}

TEST(PpFormat, ErrnoIsTheOneSavedWithTheMessage)
{
  pretty_printer pp(0);
  va_list *no_args = nullptr;
  pp_message message = {"failed: %m", no_args, ENOENT, nullptr, nullptr};
  // errno is changed after the message saved ENOENT, so %m must use the saved value to match.
  errno = EACCES;
  pp_format(&pp, &message);
  pp_output_formatted_text(&pp);
  EXPECT_EQ(std::string(pp_current_text(&pp)), std::string("failed: ") + strerror(ENOENT));
}

TEST(PpFormat, ArgumentsAreNotWrappedButTheOutputIs)
{
  pretty_printer pp(0);
  pp_set_line_cutoff(&pp, 14);
  pp_replace_prefix(&pp, strdup("p: "));
  // The line breaks before it passes 14 columns, and the continuation is indented by three spaces,
  // the width of "p: ".
  EXPECT_EQ(format_with(pp, "one %s three", "two two"), "p: one two \n   two three");
}

// Handles only 'E' and reads one string argument; any other directive gets false.
bool decode_as_star(pretty_printer *pp, pp_message *message, const char *directive, int, bool, bool,
                    bool, bool *quoted, const char ***)
{
  if (*directive != 'E')
    return false;
  pp_put_string(pp, va_arg(*message->args, const char *));
  *quoted = false;
  return true;
}

TEST(PpFormat, ClientDecoderTakesUnknownConversions)
{
  pretty_printer pp(0);
  pp.format_decoder = decode_as_star;
  EXPECT_EQ(format_with(pp, "[%E] [%qE] %d", "e1", "e2", 3), "[e1] ['e2] 3");
}

class PpFormatDeathTest : public ::testing::TestWithParam<const char *> {};

TEST_P(PpFormatDeathTest, MalformedFormatIsAnInternalError)
{
  pretty_printer pp(0);
  // Three string arguments are passed, so no format dies just for lack of arguments.
  EXPECT_DEATH(format_with(pp, GetParam(), "a", "b", "c"), "in pp_format, at");
}

// Each of these would otherwise read past the format or misuse arguments.
INSTANTIATE_TEST_SUITE_P(
    Formats, PpFormatDeathTest,
    ::testing::Values("trailing %", "%q", "%1$", "%1$q", "%.", "%.*", "%.3", "%.3d", "%1$s %s",
                      "%s %1$s", "%1$s %1$s", "%31$s", "%0$s", "%1s", "%qqs", "%llls", "%lws",
                      "%y", "%2$.*2$s",
                      "%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s"));

TEST(PpFormatDeathTest, TooManyChunks)
{
  pretty_printer pp(0);
  std::string chunks;
  // The loop builds 30 chunks of "x" followed by a numbered %N$s, 60 chunks in all.
  for (int i = 0; i < 30; i++)
    chunks += "x%" + std::to_string(i + 1) + "$s";
  // 30 literal and 30 argument chunks fit exactly; one more literal does not.
  EXPECT_EXIT(
      {
        pretty_printer p(0);
        std::string fits = chunks;
        const char *a = "a";
        format_with(p, fits.c_str(), a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a,
                    a, a, a, a, a, a, a, a, a, a);
        fprintf(stderr, "fits");
        exit(0);
      },
      ::testing::ExitedWithCode(0), "fits");
  chunks += "y";
  const char *a = "a";
  EXPECT_DEATH(format_with(pp, chunks.c_str(), a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a,
                           a, a, a, a, a, a, a, a, a, a, a, a, a),
               "in pp_format");
}

TEST(PpFormatDeathTest, EventIdMinusOne)
{
  pretty_printer pp(0);
  int32_t event = -1;
  // %@ adds 1 to the id, and -1 is refused before printing.
  EXPECT_DEATH(format_with(pp, "%@", &event), "in one_based");
}

TEST(IdentifierDisplay, Table)
{
  const struct {
    const char *input;
    const char *expected;
  } cases[] = {
      {"", ""},
      {"plain_name", "plain_name"},
      {"caf\xc3\xa9", "caf\\U000000e9"},
      {"a\xf0\x9f\x98\x80", "a\\U0001f600"},
      {"bad\xff", "bad\\377"},
      {"tab\there", "tab\\011here"},
      {"c1\xc2\x85", "c1\\302\\205"},
  };
  for (const auto &c : cases) {
    const char *shown = identifier_to_display(c.input);
    EXPECT_EQ(std::string(shown), c.expected);
    // The input pointer comes back when nothing changed; otherwise the result is a new allocation
    // that is freed here.
    if (shown != c.input)
      free(const_cast<char *>(shown));
  }
}

} // namespace
