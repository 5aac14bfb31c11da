// Source quoting over real files: carets, ranges, labels, line numbers, spans,
// scrolling, tabs, wide and undecodable characters, the escape policies and
// fix-it lines, each checked against the exact text.
#include "diagnostics/source-quoting.h"

#include "diagnostics/internal.h"
#include "tests/diagnostics/child-run.h"
#include "tests/diagnostics/quoting-fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

const char main_c[] = "int main(void)\n{\n  return foo + bar;\n}\n";

struct quoting : quoting_fixture {
  file_map main_map = source("main.c", main_c, 4);
  located_ranges record;
  ~quoting() override { located_ranges_fini(&record); }

  // The record starts at a caret with a range on line 3 of main.c.
  void primary(uint32_t caret, uint32_t start, uint32_t finish, const range_label *label = nullptr)
  {
    located_ranges_init(&record, line_table, span(main_map, 3, caret, start, finish), label);
  }
  void secondary(uint32_t start, uint32_t finish, const range_label *label = nullptr,
                 range_display_kind kind = RANGE_NO_CARET)
  {
    located_ranges_add_range(&record, span(main_map, 3, start, start, finish), kind, label);
  }
};

TEST_F(quoting, CaretAndRanges)
{
  primary(10, 10, 12);
  secondary(16, 18);
  EXPECT_EQ(quote(&record), "   return foo + bar;\n"
                            "          ^~~   ~~~\n");
  context->show_line_numbers = true;
  EXPECT_EQ(quote(&record), "3 |   return foo + bar;\n"
                            "  |          ^~~   ~~~\n");
  context->minimum_margin_width = 4;
  EXPECT_EQ(quote(&record), "  3 |   return foo + bar;\n"
                            "    |          ^~~   ~~~\n");
}

TEST_F(quoting, SecondRangeWithCaretAndCaretMarks)
{
  primary(10, 10, 12);
  secondary(16, 18, nullptr, RANGE_CARET);
  context->caret_marks[1] = 'B';
  EXPECT_EQ(quote(&record), "   return foo + bar;\n"
                            "          ^~~   B~~\n");
}

TEST_F(quoting, LabelsShareARowOrStepDown)
{
  text_label type("int"), other("const char *"), wide("integer");
  primary(10, 10, 12, &type);
  secondary(16, 18, &other);
  context->show_labels = true;
  EXPECT_EQ(quote(&record), "   return foo + bar;\n"
                            "          ^~~   ~~~\n"
                            "          |     |\n"
                            "          int   const char *\n");
  located_ranges_fini(&record);
  primary(10, 10, 12, &wide);
  secondary(16, 18, &other);
  EXPECT_EQ(quote(&record), "   return foo + bar;\n"
                            "          ^~~   ~~~\n"
                            "          |     |\n"
                            "          |     const char *\n"
                            "          integer\n");
  context->show_labels = false;
  EXPECT_EQ(quote(&record), "   return foo + bar;\n"
                            "          ^~~   ~~~\n");
}

TEST_F(quoting, LabelsAtOneColumnKeepOneBar)
{
  text_label first("first"), second("second");
  primary(10, 10, 12, &first);
  secondary(10, 12, &second);
  context->show_labels = true;
  EXPECT_EQ(quote(&record), "   return foo + bar;\n"
                            "          ^~~\n"
                            "          |\n"
                            "          first\n"
                            "          second\n");
}

TEST_F(quoting, RangeGoingOnBelowUnderlinesToTheLastNonBlank)
{
  location_t caret = at(main_map, 3, 3);
  located_ranges_init(&record, line_table, location_make(caret, caret, at(main_map, 4, 1)),
                      nullptr);
  EXPECT_EQ(quote(&record), "   return foo + bar;\n"
                            "   ^~~~~~~~~~~~~~~~~\n"
                            " }\n"
                            " ~  \n");
}

TEST_F(quoting, SameLocationTwiceInARowIsQuotedOnce)
{
  located_ranges_init(&record, line_table, at(main_map, 3, 10), nullptr);
  diagnostic_show_locus(context, &record, DK_ERROR);
  diagnostic_show_locus(context, &record, DK_ERROR);
  EXPECT_EQ(std::string(pp_current_text(context->printer)), "   return foo + bar;\n"
                                                            "          ^\n");
  pp_clear_text(context->printer);
  // A label makes the second quotation worth showing.
  text_label label("here");
  located_ranges_fini(&record);
  located_ranges_init(&record, line_table, at(main_map, 3, 10), &label);
  diagnostic_show_locus(context, &record, DK_ERROR);
  EXPECT_EQ(std::string(pp_current_text(context->printer)), "   return foo + bar;\n"
                                                            "          ^\n");
}

// A column override (the preprocessor's reports at a point inside a line)
// puts the primary range at that one point, whatever columns the location has.
TEST_F(quoting, ColumnOverrideIsWhereThePrimaryCaretGoes)
{
  text_label here("here");
  context->show_labels = true;
  struct row {
    location_t location;
    const range_label *label;
    bool with_secondary;
    const char *annotation;
  } rows[] = {
      {at(main_map, 3, 0), nullptr, false, "                ^\n"},
      {span(main_map, 3, 3, 3, 8), nullptr, false, "                ^\n"},
      {at(main_map, 3, 0), nullptr, true, "          ~~~   ^\n"},
      {at(main_map, 3, 0), &here, false, "                ^\n"
                                         "                |\n"
                                         "                here\n"},
  };
  for (const row &r : rows) {
    located_ranges_init(&record, line_table, r.location, r.label);
    located_ranges_override_column(&record, 16);
    if (r.with_secondary)
      secondary(10, 12);
    EXPECT_EQ(quote(&record), std::string("   return foo + bar;\n") + r.annotation);
    located_ranges_fini(&record);
  }
}

TEST_F(quoting, NothingWithoutCaretOrLocation)
{
  located_ranges_init(&record, line_table, BUILTINS_LOCATION, nullptr);
  EXPECT_EQ(quote(&record), "");
  located_ranges_set_range(&record, 0, at(main_map, 3, 10), RANGE_CARET);
  context->show_caret = false;
  EXPECT_EQ(quote(&record), "");
  context->show_caret = true;
  EXPECT_EQ(quote(&record), "   return foo + bar;\n          ^\n");
}

TEST_F(quoting, Colours)
{
  primary(10, 10, 12);
  secondary(16, 18);
  context->printer->show_color = true;
  EXPECT_EQ(quote(&record), "   return foo + bar;\n"
                            "          \33[01;31m\33[K^~~\33[m\33[K   \33[32m\33[K~~~\33[m\33[K\n");
  context->color_source = true;
  EXPECT_EQ(quote(&record, DK_WARNING),
            "   return \33[01;35m\33[Kfoo\33[m\33[K + \33[32m\33[Kbar\33[m\33[K;\n"
            "          \33[01;35m\33[K^~~\33[m\33[K   \33[32m\33[K~~~\33[m\33[K\n");
}

TEST_F(quoting, FixitLines)
{
  struct row {
    const char *what;
    bool range;         // the primary location underlines foo
    uint32_t start, next; // columns on line 3
    const char *text;
    const char *fixit_lines;
  } rows[] = {
      {"deletion", false, 13, 19, "", "             ------\n"},
      {"replacement of the shown range", true, 10, 13, "baz", "          baz\n"},
      {"replacement elsewhere", false, 16, 19, "qux", "                ---\n"
                                                      "                qux\n"},
      {"insertion", false, 10, 10, "(", "          (\n"},
  };
  for (const row &r : rows) {
    if (r.range)
      primary(10, 10, 12);
    else
      located_ranges_init(&record, line_table, at(main_map, 3, 10), nullptr);
    fixit_replace_range(&record, {at(main_map, 3, r.start), at(main_map, 3, r.next - 1)}, r.text);
    std::string annotation = r.range ? "          ^~~\n" : "          ^\n";
    EXPECT_EQ(quote(&record), "   return foo + bar;\n" + annotation + r.fixit_lines) << r.what;
    located_ranges_fini(&record);
  }
  located_ranges_init(&record, line_table, at(main_map, 3, 10), nullptr);
}

TEST_F(quoting, TouchingFixitsMerge)
{
  located_ranges_init(&record, line_table, at(main_map, 3, 10), nullptr);
  fixit_replace_at(&record, at(main_map, 3, 10), "FFF");
  fixit_replace_at(&record, at(main_map, 3, 12), "O");
  EXPECT_EQ(quote(&record), "   return foo + bar;\n"
                            "          ^\n"
                            "          ---\n"
                            "          FFFoO\n");
}

// Hints sorted by location can still start before the previous one on the
// line in bytes when the file was entered twice. Each stays a correction of
// its own on a further line. Two hints inside one character both start at its
// first column, so they merge with the byte between them.
TEST_F(quoting, HintsStartingBeforeThePreviousOnePrintBelowIt)
{
  file_map emoji = source("emoji.c", "a\xf0\x9f\x98\x80" "b;\n", 1);
  located_ranges_init(&record, line_table, at(emoji, 1, 6), nullptr);
  fixit_insert_before_at(&record, at(emoji, 1, 4), "X");
  fixit_insert_before_at(&record, at(emoji, 1, 5), "Y");
  EXPECT_EQ(quote(&record), " a\xf0\x9f\x98\x80" "b;\n"
                            "    ^\n"
                            "  X\x98Y\n");
  located_ranges_fini(&record);

  file_map first = source("twice.c", "abcdefgh;\n", 1);
  file_map second = enter_again(1);
  located_ranges_init(&record, line_table, at(first, 1, 1), nullptr);
  fixit_replace_at(&record, at(second, 1, 2), "B");
  fixit_replace_at(&record, at(first, 1, 7), "G");
  EXPECT_EQ(quote(&record), " abcdefgh;\n"
                            " ^\n"
                            "       -\n"
                            "       G\n"
                            "  -\n"
                            "  B\n");
}

// A replacement that starts inside a multi-byte character starts where that
// character does, as a caret on that byte is drawn.
TEST_F(quoting, ReplacementFromInsideACharacter)
{
  struct row {
    const char *what;
    const char *line; // a, one character, b;
    bool escape;      // in format 0
    uint32_t start, finish;
    const char *quoted;
  } rows[] = {
      {"four bytes, one column", "a\xf0\x90\x80\x80" "b;\n", false, 4, 5,
       " a\xf0\x90\x80\x80" "b;\n"
       " ^\n"
       "  -\n"
       "  Z\n"},
      {"six bytes, one column", "a\xfc\x84\x80\x80\x80\x80" "b;\n", false, 4, 7,
       " a\xfc\x84\x80\x80\x80\x80" "b;\n"
       " ^\n"
       "  -\n"
       "  Z\n"},
      {"emoji, escaped", "a\xf0\x9f\x98\x80" "b;\n", true, 4, 5,
       " a<U+1F600>b;\n"
       " ^\n"
       "  ---------\n"
       "  Z\n"},
  };
  for (const row &r : rows) {
    file_map map = source(std::string(r.what) + ".c", r.line, 1);
    located_ranges_init(&record, line_table, at(map, 1, 1), nullptr);
    record.escape_output = r.escape;
    fixit_replace_range(&record, {at(map, 1, r.start), at(map, 1, r.finish)}, "Z");
    EXPECT_EQ(quote(&record), r.quoted) << r.what;
    located_ranges_fini(&record);
  }
  located_ranges_init(&record, line_table, at(main_map, 3, 10), nullptr);
}

// In a file entered twice, a removal of nothing that ends in the second map,
// followed by an insertion there, merges into one hint whose ends are two
// locations on one column: it is an insertion all the same.
TEST_F(quoting, InsertionWithItsEndsInTwoMaps)
{
  file_map first = source("twice.c", "int x;\na\xc3\xa9" "b;\n", 2);
  file_map second = enter_again(2);
  located_ranges_init(&record, line_table, at(first, 2, 1), nullptr);
  fixit_remove_range(&record, {at(first, 2, 1), at(second, 2, 0)});
  fixit_insert_before_at(&record, at(second, 2, 1), "int y;\n");
  EXPECT_EQ(quote(&record), " int x;\n"
                            "+int y;\n"
                            " a\xc3\xa9" "b;\n"
                            " ^\n");
  located_ranges_fini(&record);

  located_ranges_init(&record, line_table, at(first, 2, 1), nullptr);
  record.escape_output = true;
  context->escape_format = 1;
  fixit_remove_range(&record, {at(first, 2, 3), at(second, 2, 2)});
  fixit_insert_before_at(&record, at(second, 2, 3), "Q");
  EXPECT_EQ(quote(&record), " a<c3><a9>b;\n"
                            " ^\n"
                            "  Q\n");
}

TEST_F(quoting, InsertedLineBeforeTheLine)
{
  located_ranges_init(&record, line_table, at(main_map, 3, 10), nullptr);
  fixit_insert_before_at(&record, at(main_map, 3, 1), "#include <stdio.h>\n");
  EXPECT_EQ(quote(&record), " {\n"
                            "+#include <stdio.h>\n"
                            "   return foo + bar;\n"
                            "          ^\n");
  context->show_line_numbers = true;
  EXPECT_EQ(quote(&record), "2 | {\n"
                            "+ |+#include <stdio.h>\n"
                            "3 |   return foo + bar;\n"
                            "  |          ^\n");
}

std::string numbered(int count)
{
  std::string text;
  for (int i = 1; i <= count; i++)
    text += "line " + std::to_string(i) + "\n";
  return text;
}

TEST_F(quoting, LinesFarApartFormSpans)
{
  std::string path;
  file_map map = source("lines.c", numbered(20), 20, &path);
  located_ranges_init(&record, line_table, location_make(at(map, 10, 1), at(map, 10, 1),
                                                         at(map, 10, 4)), nullptr);
  located_ranges_add_range(&record, location_make(at(map, 12, 1), at(map, 12, 1), at(map, 12, 4)),
                           RANGE_NO_CARET, nullptr);
  EXPECT_EQ(quote(&record), " line 10\n"
                            " ^~~~\n" +
                                path + ":12:\n"
                                       " line 12\n"
                                       " ~~~~\n");
  context->show_line_numbers = true;
  EXPECT_EQ(quote(&record), "10 | line 10\n"
                            "   | ^~~~\n"
                            "11 | line 11\n"
                            "12 | line 12\n"
                            "   | ~~~~\n");
  located_ranges_add_range(&record, location_make(at(map, 18, 1), at(map, 18, 1), at(map, 18, 4)),
                           RANGE_NO_CARET, nullptr);
  located_ranges_add_range(&record, location_make(at(map, 2, 1), at(map, 2, 1), at(map, 2, 4)),
                           RANGE_NO_CARET, nullptr);
  EXPECT_EQ(quote(&record), "  2 | line 2\n"
                            "    | ~~~~\n"
                            "....\n"
                            " 10 | line 10\n"
                            "    | ^~~~\n"
                            " 11 | line 11\n"
                            " 12 | line 12\n"
                            "    | ~~~~\n"
                            "....\n"
                            " 18 | line 18\n"
                            "    | ~~~~\n");
  context->show_line_numbers = false;
  context->show_column = true;
  EXPECT_EQ(quote(&record), path + ":2:1:\n"
                                   " line 2\n"
                                   " ~~~~\n" +
                                path + ":10:1:\n"
                                       " line 10\n"
                                       " ^~~~\n" +
                                path + ":12:1:\n"
                                       " line 12\n"
                                       " ~~~~\n" +
                                path + ":18:1:\n"
                                       " line 18\n"
                                       " ~~~~\n");
}

TEST_F(quoting, TabStops)
{
  file_map map = source("tabs.c", "\tx = y;\n", 1);
  located_ranges_init(&record, line_table, at(map, 1, 2), nullptr);
  for (uint32_t tab : {8u, 4u, 3u, 1u}) {
    context->tab_stop = tab;
    std::string blanks(tab + 1, ' ');
    EXPECT_EQ(quote(&record), blanks + "x = y;\n" + blanks + "^\n") << "tab stop " << tab;
  }
}

// One line per row; a finish column names the last byte of its character.
TEST_F(quoting, CharactersUnderEachPolicy)
{
  enum { PLAIN = -1 };
  struct row {
    const char *what;
    int format; // escape format, or PLAIN without escaping
    std::string line;
    uint32_t caret, finish;
    std::string quoted;
  } rows[] = {
      {"after a wide character", PLAIN, "a\xe4\xb8\x80" "b = 1;", 5, 5,
       " a\xe4\xb8\x80" "b = 1;\n    ^\n"},
      {"on a wide character", PLAIN, "a\xe4\xb8\x80" "b = 1;", 2, 4,
       " a\xe4\xb8\x80" "b = 1;\n  ^~\n"},
      {"after a combining accent", PLAIN, "e\xcc\x81x;", 4, 4, " e\xcc\x81x;\n  ^\n"},
      {"after a byte that is not UTF-8", PLAIN, "a\xff b;", 4, 4, " a\xff b;\n    ^\n"},
      // A lone CR ends a line; the CR of a CR LF goes with the trailing blanks.
      {"NULs show as blanks, a CR before the LF not at all", PLAIN,
       std::string("a\0\0b;\r", 6), 4, 4, " a  b;\n    ^\n"},
      {"right-to-left override, code point", 0, "x\xe2\x80\xaey;", 2, 4,
       " x<U+202E>y;\n  ^" + std::string(7, '~') + "\n"},
      {"right-to-left override, bytes", 1, "x\xe2\x80\xaey;", 2, 4,
       " x<e2><80><ae>y;\n  ^" + std::string(11, '~') + "\n"},
      {"undecodable byte, code point", 0, "a\xff b;", 4, 4, " a<ff> b;\n       ^\n"},
      {"undecodable byte, bytes", 1, "a\xff b;", 4, 4, " a<ff> b;\n       ^\n"},
      {"control character, code point", 0, "a\x01" "b;", 3, 3, " a<U+0001>b;\n          ^\n"},
      {"control character, bytes", 1, "a\x01" "b;", 3, 3, " a<01>b;\n      ^\n"},
      {"two-byte character, bytes", 1, "\xc3\xa9z;", 3, 3, " <c3><a9>z;\n         ^\n"},
      {"astral character, code point", 0, "\xf0\x9f\x98\x80z;", 5, 5,
       " <U+1F600>z;\n          ^\n"},
      {"astral character, bytes", 1, "\xf0\x9f\x98\x80z;", 5, 5,
       " <f0><9f><98><80>z;\n                 ^\n"},
      // Sequences of five and six bytes decode past U+10FFFF; their columns
      // are those of what is printed.
      {"five-byte sequence, code point", 0, "\xf8\x88\x80\x80\x80z;", 6, 6,
       " <U+200000>z;\n" + std::string(11, ' ') + "^\n"},
      {"six-byte sequence, code point", 0, "\xfc\x84\x80\x80\x80\x80z;", 7, 7,
       " <U+4000000>z;\n" + std::string(12, ' ') + "^\n"},
      {"five-byte sequence, bytes", 1, "\xf8\x88\x80\x80\x80z;", 6, 6,
       " <f8><88><80><80><80>z;\n" + std::string(21, ' ') + "^\n"},
      // A caret on a later byte of a character is drawn where it starts.
      {"on the second byte of a two-byte character", PLAIN, "a\xc3\xa9" "b;", 3, 3,
       " a\xc3\xa9" "b;\n  ^\n"},
      {"on the last byte of an escaped character", 0, "x\xe2\x80\xaey;", 4, 4,
       " x<U+202E>y;\n  ^" + std::string(7, '~') + "\n"},
      // A range that ends on an earlier byte of a character covers all of it
      // and nothing after it.
      {"ending inside a wide character", PLAIN, "a\xf0\x9f\x98\x80" "b;", 1, 4,
       " a\xf0\x9f\x98\x80" "b;\n ^~~\n"},
      {"ending inside an escaped character", 0, "a\xf0\x9f\x98\x80" "b;", 1, 4,
       " a<U+1F600>b;\n ^" + std::string(9, '~') + "\n"},
      {"ending on the first byte of an escaped character", 0, "a\xf0\x9f\x98\x80" "b;", 1, 2,
       " a<U+1F600>b;\n ^" + std::string(9, '~') + "\n"},
      // A zero-width character has no column of its own: a caret on any of
      // its bytes, or a range made of it, is drawn at the column it starts.
      {"on a combining accent", PLAIN, "1 \xcc\x81;", 3, 3, " 1 \xcc\x81;\n   ^\n"},
      {"on the last byte of a combining accent", PLAIN, "1 \xcc\x81;", 4, 4,
       " 1 \xcc\x81;\n   ^\n"},
      {"on a combining accent last on its line", PLAIN, "1 \xcc\x81", 3, 3,
       " 1 \xcc\x81\n   ^\n"},
      {"on a zero-width space", PLAIN, "1 \xe2\x80\x8b;", 3, 3, " 1 \xe2\x80\x8b;\n   ^\n"},
      {"on the middle byte of a zero-width space", PLAIN, "1 \xe2\x80\x8b;", 4, 4,
       " 1 \xe2\x80\x8b;\n   ^\n"},
      {"on the last byte of a byte-order mark", PLAIN, "1 \xef\xbb\xbf;", 5, 5,
       " 1 \xef\xbb\xbf;\n   ^\n"},
      {"a range made of a combining accent", PLAIN, "1 \xcc\x81;", 3, 4, " 1 \xcc\x81;\n   ^\n"},
      {"a range made of a zero-width space", PLAIN, "1 \xe2\x80\x8b;", 3, 5,
       " 1 \xe2\x80\x8b;\n   ^\n"},
      // ... and one that ends on it ends at the character before it.
      {"a range ending on a combining accent", PLAIN, "ab\xcc\x81;", 1, 4, " ab\xcc\x81;\n ^~\n"},
      // Control characters but the tab would work the terminal; they are
      // spelled out as under escaping.
      {"control characters, plain", PLAIN, "a\x01" "b\x1b[31mred\x7f;", 3, 3,
       " a<U+0001>b<U+001B>[31mred<U+007F>;\n          ^\n"},
      // So are the C1 ones, which a terminal may take from UTF-8; the
      // no-break space after them is text.
      {"C1 control character, plain", PLAIN, "a\xc2\x9b" "b\xc2\xa0" "c;", 7, 7,
       " a<U+009B>b\xc2\xa0" "c;\n" + std::string(12, ' ') + "^\n"},
  };
  std::string file;
  for (const row &r : rows)
    file += r.line + "\n";
  file_map map = source("chars.c", file, sizeof rows / sizeof rows[0]);
  uint32_t line = 1;
  for (const row &r : rows) {
    located_ranges_init(&record, line_table,
                        location_make(at(map, line, r.caret), at(map, line, r.caret),
                                      at(map, line, r.finish)),
                        nullptr);
    record.escape_output = r.format != PLAIN;
    context->escape_format = r.format == PLAIN ? 0 : uint32_t(r.format);
    EXPECT_EQ(quote(&record), r.quoted) << r.what;
    located_ranges_fini(&record);
    line++;
  }
  located_ranges_init(&record, line_table, at(map, 1, 1), nullptr);
}

// A range without a caret on a character of no width last on its line
// still marks the column where the character starts, as a caret there does.
TEST_F(quoting, RangeOnAZeroWidthCharacterLastOnItsLine)
{
  file_map map = source("zero.c", "x = 1\xcc\x81\nx = 1 \xe2\x80\x8b  \n", 2);
  // A combining accent right after its base character ...
  located_ranges_init(&record, line_table, at(map, 1, 1), nullptr);
  located_ranges_add_range(&record, span(map, 1, 6, 6, 7), RANGE_NO_CARET, nullptr);
  EXPECT_EQ(quote(&record), " x = 1\xcc\x81\n ^    ~\n");
  located_ranges_fini(&record);
  // ... and a zero-width space after a blank, trailing blanks after it.
  located_ranges_init(&record, line_table, at(map, 2, 1), nullptr);
  located_ranges_add_range(&record, span(map, 2, 7, 7, 9), RANGE_NO_CARET, nullptr);
  EXPECT_EQ(quote(&record), " x = 1 \xe2\x80\x8b\n ^     ~\n");
}

TEST_F(quoting, LongLinesScrollToKeepTheCaretInView)
{
  std::string digits;
  for (int column = 1; column <= 300; column++)
    digits += char('0' + column % 10);
  std::string wide = std::string(180, 'a') + "\xe4\xb8\x80" + std::string(120, 'b');
  std::string accent_last = std::string(300, 'a') + "\xc3\xa9";
  file_map map = source("long.c", digits + "\n" + wide + "\n" + accent_last + "\n", 3);
  context->caret_line_width = 80;
  // Caret at 250, 10 columns kept to its right: the view starts after 181.
  located_ranges_init(&record, line_table, at(map, 1, 250), nullptr);
  EXPECT_EQ(quote(&record), " " + digits.substr(181) + "\n " + std::string(68, ' ') + "^\n");
  // With line numbers the margin is wider, so the view starts 3 columns later.
  context->show_line_numbers = true;
  EXPECT_EQ(quote(&record), "1 | " + digits.substr(184) + "\n  | " + std::string(65, ' ') + "^\n");
  context->show_line_numbers = false;
  // A wide character cut by the offset leaves a blank for its second column.
  located_ranges_fini(&record);
  located_ranges_init(&record, line_table, at(map, 2, 251), nullptr);
  EXPECT_EQ(quote(&record),
            "  " + std::string(120, 'b') + "\n " + std::string(68, ' ') + "^\n");
  // A caret on the second byte of the last character scrolls as one on its
  // first byte does.
  for (uint32_t byte : {301u, 302u}) {
    located_ranges_fini(&record);
    located_ranges_init(&record, line_table, at(map, 3, byte), nullptr);
    EXPECT_EQ(quote(&record), " " + std::string(78, 'a') + "\xc3\xa9\n " + std::string(78, ' ') +
                                  "^\n")
        << "byte " << byte;
  }
  // A caret near the start needs no scrolling.
  located_ranges_fini(&record);
  located_ranges_init(&record, line_table, at(map, 1, 5), nullptr);
  EXPECT_EQ(quote(&record), " " + digits + "\n     ^\n");
}

// The fix-it line scrolls with the source line: what lies before the view is
// cut, a hint wholly before it shows nothing, and no empty line is left.
TEST_F(quoting, FixitLinesScrollWithTheSourceLine)
{
  std::string digits;
  for (int column = 1; column <= 112; column++)
    digits += char('0' + column % 10);
  file_map map = source("long.c", digits + "\n", 1);
  file_map again = enter_again(1);
  context->caret_line_width = 40;
  struct hint {
    uint32_t start, next; // columns; equal for an insertion
    const char *text;
    bool in_second_entry = false;
  };
  struct row {
    const char *what;
    hint hints[3]; // a hint without text and columns is none
    // Both views start after column 71; each line follows the margin.
    std::string fixit_lines;
  } rows[] = {
      {"replacement before the view", {{1, 4, "abc"}, {}}, ""},
      {"insertion ending at the view's edge", {{70, 70, "ab"}, {}}, ""},
      {"hints before and in the view", {{1, 2, "X"}, {107, 108, "Y"}},
       std::string(36, ' ') + "-\n" + std::string(36, ' ') + "Y\n"},
      {"replacement across the edge", {{68, 75, "replacement"}, {}}, " ---\n acement\n"},
      {"insertion across the edge", {{70, 70, "abcdefgh"}, {}}, " cdefgh\n"},
      {"wide character cut by the edge", {{70, 70, "a\xe4\xb8\x80z"}, {}}, "  z\n"},
      {"insertion in the view", {{100, 100, "Z"}, {}}, std::string(29, ' ') + "Z\n"},
      {"hints starting before the previous one",
       {{107, 108, "G"}, {1, 2, "C", true}, {69, 74, "BBBBB", true}},
       std::string(36, ' ') + "-\n" + std::string(36, ' ') + "G\n --\n BB\n"},
  };
  struct mode {
    bool line_numbers;
    uint32_t caret; // the caret that scrolls the line by 71 columns
    const char *margin;
  } modes[] = {{false, 100, ""}, {true, 97, "  |"}};
  for (const mode &m : modes)
    for (const row &r : rows) {
      context->show_line_numbers = m.line_numbers;
      located_ranges_init(&record, line_table, at(map, 1, m.caret), nullptr);
      for (const hint &h : r.hints)
        if (h.text) {
          file_map entry = h.in_second_entry ? again : map;
          fixit_replace_range(&record, {at(entry, 1, h.start), at(entry, 1, h.next - 1)},
                              h.text);
        }
      std::string quoted = quote(&record);
      located_ranges_fini(&record);
      // The fix-it lines follow the source line and the caret line.
      size_t after_caret = quoted.find('\n', quoted.find('\n') + 1) + 1;
      std::string expected;
      for (size_t from = 0, end; from < r.fixit_lines.size(); from = end + 1) {
        end = r.fixit_lines.find('\n', from);
        expected += m.margin + r.fixit_lines.substr(from, end + 1 - from);
      }
      EXPECT_EQ(quoted.substr(after_caret), expected) << r.what << ", line numbers "
                                                      << m.line_numbers;
    }
  located_ranges_init(&record, line_table, at(map, 1, 1), nullptr);
}

// A correction starts at the first column of its first character, where a
// caret on that character is drawn.
TEST_F(quoting, CorrectionsStartWhereTheirCharacterStarts)
{
  enum { PLAIN = -1 };
  struct row {
    const char *what;
    const char *line;
    int format; // escape format, or PLAIN without escaping
    uint32_t start, next; // equal for an insertion
    const char *text;
    const char *quoted;
  } rows[] = {
      {"insertion before a tab", "  return x\t// c\n", PLAIN, 11, 11, ";",
       "   return x      // c\n"
       "          ^\n"
       "           ;\n"},
      {"deletion of a tab", "  return x\t// c\n", PLAIN, 11, 12, "",
       "   return x      // c\n"
       "          ^\n"
       "           ------\n"},
      {"insertion before an escaped character", "x\xe4\xb8\x80y;\n", 0, 2, 2, "z",
       " x<U+4E00>y;\n"
       " ^\n"
       "  z\n"},
      {"insertion before a wide character", "x\xe4\xb8\x80y;\n", PLAIN, 2, 2, "z",
       " x\xe4\xb8\x80y;\n"
       " ^\n"
       "  z\n"},
  };
  int index = 0;
  for (const row &r : rows) {
    file_map map = source("start" + std::to_string(index++) + ".c", r.line, 1);
    located_ranges_init(&record, line_table, at(map, 1, strchr(r.line, 'x') + 1 - r.line),
                        nullptr);
    record.escape_output = r.format != PLAIN;
    context->escape_format = r.format == PLAIN ? 0 : uint32_t(r.format);
    fixit_replace_range(&record, {at(map, 1, r.start), at(map, 1, r.next - 1)}, r.text);
    EXPECT_EQ(quote(&record), r.quoted) << r.what;
    located_ranges_fini(&record);
  }
  located_ranges_init(&record, line_table, at(main_map, 3, 10), nullptr);
}

// The text of a correction is printed as source text is: a tab as blanks,
// other control characters as the policy spells them, never raw.
TEST_F(quoting, CorrectionTextFollowsTheCharacterPolicy)
{
  enum { PLAIN = -1 };
  struct row {
    int format; // escape format, or PLAIN without escaping
    const char *fixit_line;
    const char *inserted_line;
  } rows[] = {
      {PLAIN, "          a       b <U+001B>[0m\n", "+#define E <U+001B>[0m\n"},
      {0, "          a       b<U+000D><U+001B>[0m\n", "+#define E <U+001B>[0m\n"},
      {1, "          a       b<0d><1b>[0m\n", "+#define E <1b>[0m\n"},
  };
  for (const row &r : rows) {
    located_ranges_init(&record, line_table, at(main_map, 3, 10), nullptr);
    record.escape_output = r.format != PLAIN;
    context->escape_format = r.format == PLAIN ? 0 : uint32_t(r.format);
    fixit_insert_before_at(&record, at(main_map, 3, 10), "a\tb\r\x1b[0m");
    EXPECT_EQ(quote(&record), "   return foo + bar;\n"
                              "          ^\n" +
                                  std::string(r.fixit_line))
        << "format " << r.format;
    located_ranges_fini(&record);
    located_ranges_init(&record, line_table, at(main_map, 3, 10), nullptr);
    record.escape_output = r.format != PLAIN;
    fixit_insert_before_at(&record, at(main_map, 3, 1), "#define E \x1b[0m\n");
    EXPECT_EQ(quote(&record), " {\n" + std::string(r.inserted_line) +
                                  "   return foo + bar;\n"
                                  "          ^\n")
        << "format " << r.format;
    located_ranges_fini(&record);
  }
  located_ranges_init(&record, line_table, at(main_map, 3, 10), nullptr);
}

// A line cutoff (-fmessage-length=) wraps messages, not quotations: a cut
// would break the source line at a blank and the caret line with it.
TEST_F(quoting, QuotationsAreNotWrapped)
{
  file_map map = source("wrap.c", "int value = first + second;\tint other_value_here;\n", 1);
  located_ranges_init(&record, line_table, span(map, 1, 13, 13, 48), nullptr);
  pp_set_line_cutoff(context->printer, 40);
  context->caret_line_width = 40;
  EXPECT_EQ(quote(&record), " int value = first + second;     int other_value_here;\n"
                            "             ^" + std::string(39, '~') + "\n");
  // The cutoff still holds for the message after it.
  EXPECT_EQ(context->printer->line_cutoff, 40);
}

TEST_F(quoting, ColumnRuler)
{
  located_ranges_init(&record, line_table, at(main_map, 3, 3), nullptr);
  context->column_ruler = true;
  context->caret_line_width = 40;
  EXPECT_EQ(quote(&record), "          1         2         3         4\n"
                            " 1234567890123456789012345678901234567890\n"
                            "   return foo + bar;\n"
                            "   ^\n");
  // A narrow width scrolls the line by two columns, and the ruler with it.
  context->caret_line_width = 12;
  EXPECT_EQ(quote(&record), "        1    \n"
                            " 345678901234\n"
                            " return foo + bar;\n"
                            " ^\n");
}

TEST_F(quoting, FileWithoutFinalNewlineAndWithAMark)
{
  file_map open = source("open.c", "x = 1", 1);
  located_ranges_init(&record, line_table, at(open, 1, 5), nullptr);
  EXPECT_EQ(quote(&record), " x = 1\n     ^\n");
  located_ranges_fini(&record);
  file_map marked = source("marked.c", "\xef\xbb\xbfint x;\n", 1);
  diagnostic_file_cache_setup(context, nullptr, true);
  located_ranges_init(&record, line_table, at(marked, 1, 5), nullptr);
  EXPECT_EQ(quote(&record), " int x;\n     ^\n");
}

TEST_F(quoting, UnreadableLinesAreNotQuoted)
{
  file_map gone = source("gone.c", "", 0);
  linemap_start_line(table.get(), 3, 1000);
  located_ranges_init(&record, line_table, at(gone, 3, 1), nullptr);
  EXPECT_EQ(quote(&record), "");
}

// A line directive between a range's ends puts its finish far past the end
// of the file. The lines from the first one the file lacks have no text, and
// the cache is asked for no more of them: each ask counts a use of the slot.
TEST_F(quoting, RangeAcrossALineDirectiveEndsWithTheFile)
{
  file_map before = source("far.c", "int a;\nint b;\n#line 1000000\nint c;\n", 3);
  linemap_add_ordinary_map(table.get(), LC_RENAME, 0, paths.back().c_str(), 1000000);
  linemap_start_line(table.get(), 1000000, 1000);
  file_map after = {table->ordinary_used - 1};
  located_ranges_init(&record, line_table,
                      location_make(at(before, 2, 5), at(before, 2, 5), at(after, 1000000, 5)),
                      nullptr);
  EXPECT_EQ(quote(&record), " int b;\n"
                            "     ^~\n"
                            " #line 1000000\n"
                            " ~~~~~~~~~~~~~\n"
                            " int c;\n"
                            " ~~~~~~\n");
  const cached_file *slot = nullptr;
  for (const cached_file &c : context->file_cache->slots)
    if (c.path && paths.back() == c.path)
      slot = &c;
  ASSERT_NE(slot, nullptr);
  EXPECT_LT(slot->use_count, 100u);
}

TEST_F(quoting, LoneCarriageReturnEndsTheLineQuoted)
{
  file_map map = source("cr.c", "x\r#warning one\n#warning two\n", 3);
  located_ranges_init(&record, line_table, at(map, 2, 2), nullptr);
  EXPECT_EQ(quote(&record), " #warning one\n"
                            "  ^\n");
}

TEST_F(quoting, RangesInOtherFilesOrReversedAreDropped)
{
  file_map other = source("other.c", "zz\n", 1);
  primary(10, 10, 12);
  located_ranges_add_range(&record, at(other, 1, 1), RANGE_NO_CARET, nullptr);
  located_ranges_add_range(&record,
                           location_make(at(main_map, 3, 16), at(main_map, 3, 18),
                                         at(main_map, 2, 1)),
                           RANGE_NO_CARET, nullptr);
  EXPECT_EQ(quote(&record), "   return foo + bar;\n"
                            "          ^~~\n");
  // A primary range that starts in another file is refused too: the line is
  // shown without an annotation.
  located_ranges_fini(&record);
  located_ranges_init(&record, line_table,
                      location_make(at(main_map, 3, 10), at(other, 1, 1), at(main_map, 3, 12)),
                      nullptr);
  EXPECT_EQ(quote(&record), "   return foo + bar;\n");
  located_ranges_add_range(&record, span(main_map, 3, 16, 16, 18), RANGE_NO_CARET, nullptr);
  EXPECT_EQ(quote(&record), "   return foo + bar;\n"
                            "                ~~~\n");
}

TEST_F(quoting, RangeAddedOnlyInsideTheShownLines)
{
  file_map map = source("spans.c", numbered(20), 20);
  located_ranges_init(&record, line_table, at(map, 10, 1), nullptr);
  EXPECT_FALSE(layout_add_range_if_in_spans(&record, at(map, 15, 1), true, nullptr));
  EXPECT_EQ(record.range_count, 1);
  EXPECT_TRUE(layout_add_range_if_in_spans(&record, at(map, 10, 3), true, nullptr));
  EXPECT_TRUE(layout_add_range_if_in_spans(&record, at(map, 15, 1), false, nullptr));
  EXPECT_EQ(record.range_count, 3);
}

TEST_F(quoting, ReportsQuoteTheirSourceAfterTheirMessage)
{
  primary(10, 10, 12);
  child_outcome outcome = run_in_child([&] {
    context->show_column = true;
    error_at(&record, "%qs undeclared", "foo");
    inform_loc(at(main_map, 1, 5), "in this function");
  });
  std::string file = paths.front();
  EXPECT_EQ(outcome.err, file + ":3:10: error: 'foo' undeclared\n"
                                "   return foo + bar;\n"
                                "          ^~~\n" +
                             file + ":1:5: note: in this function\n"
                                    " int main(void)\n"
                                    "     ^\n");
}

TEST_F(quoting, CompatibleLocations)
{
  located_ranges_init(&record, line_table, at(main_map, 1, 1), nullptr);
  file_map other = source("other.c", "zz\n", 1);
  test_macro_node node = {"M"};
  location_t expansion = at(main_map, 3, 10);
  macro_map *macro = linemap_add_macro_map(table.get(), node.node(), expansion, 2);
  location_t argument = macro_map_set_token(macro, 0, at(main_map, 3, 16), at(main_map, 1, 5));
  location_t body = macro_map_set_token(macro, 1, at(main_map, 1, 7), at(main_map, 1, 7));
  location_t ranged = location_make(at(main_map, 3, 10), at(main_map, 3, 10), at(main_map, 3, 12));
  struct row {
    const char *what;
    location_t a, b;
    bool compatible;
  } rows[] = {
      {"one file", at(main_map, 3, 10), at(main_map, 1, 1), true},
      {"two files", at(main_map, 3, 10), at(other, 1, 1), false},
      {"reserved, equal", BUILTINS_LOCATION, BUILTINS_LOCATION, true},
      {"reserved and a file", UNKNOWN_LOCATION, at(main_map, 1, 1), false},
      {"ad-hoc and its caret", ranged, at(main_map, 3, 10), true},
      {"macro token and a file location", body, at(main_map, 1, 7), false},
      {"argument and body of one expansion", argument, body, false},
      {"a token and itself", body, body, true},
  };
  for (const row &r : rows) {
    EXPECT_EQ(compatible_locations(r.a, r.b), r.compatible) << r.what;
    EXPECT_EQ(compatible_locations(r.b, r.a), r.compatible) << r.what << ", reversed";
  }
}

} // namespace
