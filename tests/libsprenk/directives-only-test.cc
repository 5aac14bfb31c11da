// Directives-only processing: which characters start comments, literals and
// directives, what text reaches the client, and how unterminated constructs
// at the end of a buffer are reported.
#include "tests/libsprenk/preprocessor-fixture.h"

#include <gtest/gtest.h>

namespace {

struct dironly_run {
  std::string text;  // the text handed out, "@LINE" for each location marker
  uint32_t lines = 0;
};

void collect(preprocessor_reader *, dironly_task task, void *data, const dironly_event &event)
{
  dironly_run *run = static_cast<dironly_run *>(data);
  if (task == DIRONLY_TEXT) {
    run->text.append(reinterpret_cast<const char *>(event.text), event.length);
    run->lines += event.lines;
  } else if (task == DIRONLY_LOCATION) {
    run->text += "@" + pp_fixture::active()->where(event.location);
  } else if (event.token->kind != TK_PADDING) {
    pp_fixture *pp = pp_fixture::active();
    run->text += "[" + (event.token->kind == TK_PRAGMA_EOL ? "EOL" : pp->spell(event.token)) + "]";
  }
}

dironly_run process(pp_fixture &pp, const std::string &source)
{
  dironly_run run;
  pp.push(source);
  cpp_directive_only_process(pp.reader, &run, collect);
  return run;
}

// Whether each text event's last newline is the one the reader adds after
// a last line that has none.
std::vector<bool> newlines_added(source_dialect dialect, const std::string &source)
{
  pp_fixture pp(dialect);
  std::vector<bool> added;
  pp.push(source);
  cpp_directive_only_process(pp.reader, &added,
                             [](preprocessor_reader *, dironly_task task, void *data,
                                const dironly_event &event) {
                               if (task == DIRONLY_TEXT)
                                 static_cast<std::vector<bool> *>(data)->push_back(
                                     event.newline_added);
                             });
  return added;
}

bool defined(pp_fixture &pp, const char *name)
{
  return cpp_is_defined_macro(pp.reader, name, uint32_t(strlen(name))) != 0;
}

struct hiding_case {
  const char *name;
  source_dialect dialect;
  const char *source;
  bool a_defined; // whether "#define A" inside the source is a directive
  bool trigraphs = false;
};

// Each source holds "#define A 1" on a line of its own; whether that line is
// a directive tells how the scan classified what came before it. A literal
// ends at the end of its line, as the tokeniser's does, so within a line a
// "/*" after the quote tells: inside a literal it opens no comment.
const hiding_case hiding_cases[] = {
    {"string ends at its line's end", DIALECT_KAV17, "\"x\n#define A 1\n", true},
    {"string continued by a splice", DIALECT_KAV17, "\"x\\\n#define A 1\n\"\n", false},
    {"comment opener in a string", DIALECT_KAV17, "\"x /*\n#define A 1\n*/\n", true},
    {"comment opener in a character literal", DIALECT_KAV17, "'x /*\n#define A 1\n*/\n", true},
    {"block comment", DIALECT_KAV17, "/* x\n#define A 1\n*/\n", false},
    {"line comment continued", DIALECT_KAV17, "// x \\\n#define A 1\n", false},
    {"raw string", DIALECT_KAVXX17, "R\"d(\n#define A 1\n)d\"\n", false},
    {"raw string holding a quote", DIALECT_KAVXX17, "R\"(a\"\n#define A 1\n)\"\n", false},
    {"xR quote is no raw string", DIALECT_KAVXX17, "xR\"(a\")\" /*\n#define A 1\n*/\n", true},
    {"u8R raw string", DIALECT_KAVXX17, "u8R\"(a\"\n#define A 1\n)\"\n", false},
    {"digit separator", DIALECT_KAVXX17, "1'a /*\n#define A 1\n*/\n", false},
    {"hex digit separator", DIALECT_KAVXX17, "0x1'ff /*\n#define A 1\n*/\n", false},
    {"digit separator after a splice", DIALECT_KAVXX17, "1\\\n'a /*\n#define A 1\n*/\n", false},
    {"digit separator after a splice with blanks", DIALECT_KAVXX17,
     "1\\ \n'a /*\n#define A 1\n*/\n", false},
    {"quote after identifier", DIALECT_KAVXX17, "x'a /*\n#define A 1\n*/\n", true},
    {"no separators in C", DIALECT_KAV17, "1'a /*\n#define A 1\n*/\n", true},
    {"comment before hash", DIALECT_KAV17, "/* c */ #define A 1\n", true},
    {"code before hash", DIALECT_KAV17, "x #define A 1\n", false},
    {"spliced directive name", DIALECT_KAV17, "#def\\\nine A 1\n", true},
    {"spliced comment opener", DIALECT_KAV17, "/\\\n* x\n#define A 1\n*/\n", false},
    {"spliced comment closer", DIALECT_KAV17, "/* x *\\\n/\n#define A 1\n", true},
    {"comment closer spliced twice", DIALECT_KAV17, "/* *\\\r\n\\\n/\n#define A 1\n", true},
    // Blanks between a backslash and the newline still splice.
    {"blanks before a splice", DIALECT_KAV17, "x \\ \n#define A 1\n", false},
    {"line comment spliced after blanks", DIALECT_KAV17, "// c \\ \t\n#define A 1\n", false},
    {"comment closer spliced after blanks", DIALECT_KAV17, "/* x *\\ \n/\n#define A 1\n", true},
    {"escaped quote", DIALECT_KAV17, "\"\\\" /*\n#define A 1\n*/\n", true},
    {"escaped backslash ends string", DIALECT_KAV17, "\"\\\\\" /*\n#define A 1\n*/\n", false},
    // A backslash before a newline splices, escaped or not: what follows
    // the splice is escaped.
    {"escape before a splice", DIALECT_KAV17, "\"\\\\\n\" /*\n#define A 1\n*/\n", true},
    // R directly after a literal is its suffix, not a raw prefix.
    {"R after a closed literal", DIALECT_KAVXX17, "'a'R\"(\n#define A 1\n)\"\n", true},
    {"R after a number", DIALECT_KAVXX17, "1e+R\"(\n#define A 1\n)\"\n", true},
    // After a member access or an exponent sign with no number before it,
    // the quote opens a literal and R a raw string.
    {"quote after a member dot", DIALECT_KAVXX17, "a.'x /*\n#define A 1\n*/\n", true},
    {"quote after a lone exponent sign", DIALECT_KAVXX17, "e+'x /*\n#define A 1\n*/\n", true},
    {"raw string after a member dot", DIALECT_KAVXX17, "a.R\"(a\"\n#define A 1\n)\"\n", false},
    // With trigraphs on, "??/" is a backslash: it splices before a newline
    // and escapes in a literal, as when the line is prepared for the full run.
    {"trigraph splice continues a comment", DIALECT_KAV17, "// c ?\?/\n#define A 1\n", false, true},
    {"no trigraphs: comment ends", DIALECT_KAV17, "// c ?\?/\n#define A 1\n", true},
    {"trigraph splice after blanks", DIALECT_KAV17, "x ?\?/ \n#define A 1\n", false, true},
    {"trigraph-spliced comment opener", DIALECT_KAV17, "/?\?/\n* x\n#define A 1\n*/\n", false,
     true},
    {"trigraph-spliced comment closer", DIALECT_KAV17, "/* x *?\?/\n/\n#define A 1\n", true, true},
    {"trigraph escapes a quote", DIALECT_KAV17, "\"a?\?/\" /*\n#define A 1\n*/\n", true, true},
    {"no trigraphs: quote closes", DIALECT_KAV17, "\"a?\?/\" /*\n#define A 1\n*/\n", false},
    {"digit separator after a trigraph splice", DIALECT_KAVXX17,
     "1?\?/\n'a /*\n#define A 1\n*/\n", false, true},
    // A trigraph is one character: its "/" or quote starts nothing.
    {"trigraph caret in a character literal", DIALECT_KAV17, "'?\?'' /*\n#define A 1\n*/\n", false,
     true},
    {"trigraph caret before a quote", DIALECT_KAV17, "x ?\?'= y; /*\n#define A 1\n*/\n", false,
     true},
    {"trigraph backslash before a slash", DIALECT_KAV17, "x ?\?//\\\n* c\n#define A 1\n*/\n",
     false, true},
    {"raw string after a trigraph caret", DIALECT_KAVXX17, "?\?'R\"(\n#define A 1\n)\"\n", false,
     true},
    // A digit after "." or a sign starts a number, whatever comes before.
    {"separator after a sign", DIALECT_KAVXX17, "size+1'000 /*\n#define A 1\n*/\n", false},
    {"separator after a dot", DIALECT_KAVXX17, "x.1'2 /*\n#define A 1\n*/\n", false},
    {"no p exponent without hexadecimal floats", DIALECT_CXX14, "1p+a'b /*\n#define A 1\n*/\n",
     true},
    // '$' and UTF-8 letters are in names.
    {"dollar before digits", DIALECT_KAVXX17, "$1'a /*\n#define A 1\n*/\n", true},
    {"dollar before R", DIALECT_KAVXX17, "$R\"(\n#define A 1\n)\"\n", true},
    {"UTF-8 letter before R", DIALECT_KAVXX17, "\xc3\xa9R\"(\n#define A 1\n)\"\n", true},
    {"UTF-8 non-letter before R in C", DIALECT_KAV17, "\xc3\x97R\"(\n#define A 1\n)\"\n", false},
    {"stray byte before R", DIALECT_KAVXX17, "\x80R\"(\n#define A 1\n)\"\n", false},
    // Without user-defined literals, R after a literal starts a raw string.
    {"R after a closed literal in C", DIALECT_KAV17, "'x'R\"(\n#define A 1\n)\"\n", false},
    // Strict C90 reads "//" as two "/" before "*" and in a skipped group.
    {"C90 slashes before a star", DIALECT_STDC89, "x //* c\n#define A 1\n*/\n", false},
    {"C90 slashes in a skipped group", DIALECT_STDC89,
     "#if 0\n// /*\n#endif\n#define A 1\n*/\n#endif\n", false},
    {"C90 line comment", DIALECT_STDC89, "#if 1\n// /*\n#define A 1\n#endif\n", true},
};

TEST(DirectivesOnly, HashInsideCommentsAndLiteralsIsNoDirective)
{
  for (const hiding_case &c : hiding_cases) {
    pp_fixture pp(c.dialect);
    pp.options()->trigraph_sequences = c.trigraphs;
    pp.options()->warn_trigraph_use = 0;
    process(pp, c.source);
    EXPECT_EQ(defined(pp, "A"), c.a_defined) << c.name;
    EXPECT_TRUE(pp.reports.empty()) << c.name << ": " << (pp.reports.empty() ? "" : pp.reports[0]);
  }
}

struct text_case {
  const char *source;
  const char *text;
  uint32_t lines;
};

// The source hands out the text in that many lines; returns the reports.
std::vector<std::string> expect_text(const text_case &c)
{
  pp_fixture pp;
  dironly_run run = process(pp, c.source);
  EXPECT_EQ(run.text, c.text) << c.source;
  EXPECT_EQ(run.lines, c.lines) << c.source;
  return pp.reports;
}

TEST(DirectivesOnly, TextBetweenDirectivesIsHandedOutUnchanged)
{
  const text_case cases[] = {
      {"int a; /* # */\n#define X 1\nX y;\n", "int a; /* # */\n@3:0X y;\n", 2},
      // The last line without a newline gets the one at the limit.
      {"int a;\nint b", "int a;\nint b\n", 2},
      // Nothing is handed out while a group is skipped.
      {"#if 0\nhidden\n#else\nshown\n#endif\nafter\n", "@4:0shown\n@6:0after\n", 2},
      {"  # define Y\nz\n", "  @2:0z\n", 1},
      {"a\r\nb\rc\n", "a\r\nb\rc\n", 3},
      {"a\\\nb\n", "a\\\nb\n", 2},
      {"a\\", "a\\\n", 1},
      // Literals closed just before the limit.
      {"'a'", "'a'\n", 1},
      {"R\"(a)\"", "R\"(a)\"\n", 1},
      {"/* *\\\n/ x\n#define X\ny\n", "/* *\\\n/ x\n@4:0y\n", 3},
      // Prose in a skipped group: the apostrophe's literal ends with its line.
      {"#if 0\nThis doesn't work\n#endif\nint x;\n#define A 1\nA\n", "@4:0int x;\n@6:0A\n", 2},
      // A literal open at the end ends there, as at any line's end.
      {"x \"open", "x \"open\n", 1},
      {"'open\\", "'open\\\n", 1},
  };
  for (const text_case &c : cases)
    EXPECT_TRUE(expect_text(c).empty()) << c.source;
}

// A full run over the text must restore what pop_macro restores: the two
// pragmas stay in it, the pop after the #undef a client prints for it.
TEST(DirectivesOnly, MacroStackPragmasStayInTheText)
{
  pp_fixture pp;
  dironly_run run = process(pp, "#define M 1\n#pragma push_macro(\"M\")\n#undef M\n"
                                "#define M 2\n# pragma pop_macro(\"M\")\n#pragma once\n"
                                "#pragma pop_macro(\"M\")\nM\n");
  EXPECT_EQ(run.text, "@2:0#pragma push_macro(\"M\")\n@3:0@4:0@5:0# pragma pop_macro(\"M\")\n"
                      "@6:0@7:0@8:0M\n");
  EXPECT_EQ(run.lines, 3u);
  EXPECT_TRUE(defined(pp, "M"));
}

// A kept pragma line is the logical line as it stands in the source, with
// the comment that runs on from it, its newlines counted.
TEST(DirectivesOnly, KeptPragmaLinesAreTheSourceLines)
{
  const text_case cases[] = {
      {"#pragma push_\\\nmacro(\"A\")\nA\n", "#pragma push_\\\nmacro(\"A\")\n@3:0A\n", 3},
      {"#pragma push_macro(\"A\") /* save\n   it */\nA\n",
       "#pragma push_macro(\"A\") /* save\n   it */\n@3:0A\n", 3},
      {"#pragma push_macro(\"A\") // \"*/\nA\n", "#pragma push_macro(\"A\") // \"*/\n@2:0A\n", 2},
      {"#pragma push_macro(\"A\")\r\nA\r\n", "#pragma push_macro(\"A\")\r\n@2:0A\r\n", 2},
      {"#pragma push_macro(\"A\") \"/*\"\nA\n", "#pragma push_macro(\"A\") \"/*\"\n@2:0A\n", 2},
      // The last line gets the newline at the limit, when it has none.
      {"#pragma push_macro(\"A\") /* x", "#pragma push_macro(\"A\") /* x\n", 1},
      {"#pragma push_macro(\"A\") /* x\n", "#pragma push_macro(\"A\") /* x\n", 1},
      {"#pragma push_macro(\"A\") /* x\\\n", "#pragma push_macro(\"A\") /* x\\\n\n", 2},
      // A raw string in a directive ends with its logical line, a splice
      // going on with it; what follows is text again.
      {"#pragma push_macro(\"A\") R\"x(\nb\n)x\"\nA\n",
       "#pragma push_macro(\"A\") R\"x(\n@2:0b\n)x\"\nA\n", 4},
      {"#pragma push_macro(\"A\") R\"x(\\\nb)x\"\n)x\"\nA\n",
       "#pragma push_macro(\"A\") R\"x(\\\nb)x\"\n@3:0)x\"\nA\n", 4},
      // A newline as a bad delimiter's character ends the line there; a
      // backslash before it splices, as in the prepared line.
      {"#pragma push_macro(\"A\") R\"a\n(\" x\nA\n",
       "#pragma push_macro(\"A\") R\"a\n@2:0(\" x\nA\n", 3},
      {"#pragma push_macro(\"A\") R\"a\\\n(\" x\nA\n",
       "#pragma push_macro(\"A\") R\"a\\\n(\" x\n@3:0A\n", 3},
  };
  for (const text_case &c : cases)
    expect_text(c);
}

// A deferred pragma's line is read to its end, as any directive's: the lines
// after it keep their numbers. No client reads its tokens here, so it stays
// in the text for the run over the text.
TEST(DirectivesOnly, DeferredPragmaLinesStayInTheText)
{
  const char *source = "int a;\n#pragma omp parallel x\n#define A 1\nA b;\n#pragma omp \\\nparallel\n"
                       "#if A\nc\n#endif\n";
  pp_fixture plain;
  EXPECT_EQ(process(plain, source).text, "int a;\n@3:0@4:0A b;\n@7:0@8:0c\n");
  for (bool expands : {false, true}) {
    pp_fixture pp;
    ASSERT_TRUE(register_deferred_pragma(pp.reader, "omp", "parallel", 7, expands, false));
    EXPECT_EQ(process(pp, source).text, "int a;\n#pragma omp parallel x\n@3:0@4:0A b;\n"
                                        "#pragma omp \\\nparallel\n@7:0@8:0c\n")
        << "expands " << expands;
    EXPECT_TRUE(pp.reports.empty()) << (pp.reports.empty() ? "" : pp.reports[0]);
  }
}

// A raw string on a deferred pragma's line goes on over later lines, as its
// tokens are read after the directive: the kept line goes on with it, and a
// "#" line inside it is no directive.
TEST(DirectivesOnly, DeferredPragmaLinesGoOnWithTheirRawStrings)
{
  const text_case cases[] = {
      {"#pragma omp parallel R\"x(\n#define Q 1\n)x\" R\"y(\n)y\" z\nQ\n",
       "#pragma omp parallel R\"x(\n#define Q 1\n)x\" R\"y(\n)y\" z\n@5:0Q\n", 5},
      // Open at the end of the input, it ends there.
      {"#pragma omp parallel R\"x(\n#define Q 1", "#pragma omp parallel R\"x(\n#define Q 1\n", 2},
      {"#pragma omp parallel R\"x(\n#define Q 1\n", "#pragma omp parallel R\"x(\n#define Q 1\n", 2},
      // After a bad delimiter the tokeniser's raw string ends at the next
      // double quote: the kept line ends there too.
      {"#pragma omp parallel R\" (\n)\" y\nQ\n", "#pragma omp parallel R\" (\n)\" y\n@3:0Q\n", 3},
      {"#pragma omp parallel R\"\x19(\n)\" y\nQ\n", "#pragma omp parallel R\"\x19(\n)\" y\n@3:0Q\n",
       3},
      {"#pragma omp parallel R\"0123456789abcdefg(\n\"\nQ\n",
       "#pragma omp parallel R\"0123456789abcdefg(\n\"\n@3:0Q\n", 3},
      // A newline as the bad character is the line's end, not the body's.
      {"#pragma omp parallel R\"a\n(\" y\nQ\n", "#pragma omp parallel R\"a\n(\" y\n@3:0Q\n", 3},
      // A comment open at the end after the raw string: the main file ends
      // in a splice, so the text closes it (the printer's guard would), on
      // the same line, where it keeps the backslash as the full run's
      // comment does.
      {"#pragma omp parallel R\"x(\n)x\" /* c \\",
       "#pragma omp parallel R\"x(\n)x\" /* c \\ */\n", 2},
  };
  for (const text_case &c : cases) {
    pp_fixture pp;
    ASSERT_TRUE(register_deferred_pragma(pp.reader, "omp", "parallel", 7, false, false));
    dironly_run run = process(pp, c.source);
    EXPECT_EQ(run.text, c.text) << c.source;
    EXPECT_EQ(run.lines, c.lines) << c.source;
    EXPECT_FALSE(defined(pp, "Q")) << c.source;
  }
}

// A deferred pragma's tokens are read after its directive ends, where strict
// C90 takes "//" for a comment, which a directive reads as two "/": the
// kept line ends with its line, and what follows is text or a directive.
// A pragma read in its directive runs on with the comment after them.
TEST(DirectivesOnly, DeferredPragmaLinesEndAsTheirTokensAreRead)
{
  struct end_case {
    const char *source;
    const char *text;
    bool q_defined;
  } cases[] = {
      {"#pragma omp parallel///*\r*/ y\nz\n", "#pragma omp parallel///*\r@2:0*/ y\nz\n", false},
      {"#pragma omp parallel// /*\n#define Q 1\n*/\nQ\n",
       "#pragma omp parallel// /*\n@2:0@3:0*/\nQ\n", true},
      {"#pragma push_macro(\"Q\")// /*\n#define Q 1\n*/\nQ\n",
       "#pragma push_macro(\"Q\")// /*\n#define Q 1\n*/\n@4:0Q\n", false},
  };
  for (const end_case &c : cases) {
    pp_fixture pp(DIALECT_STDC89);
    ASSERT_TRUE(register_deferred_pragma(pp.reader, "omp", "parallel", 7, false, false));
    EXPECT_EQ(process(pp, c.source).text, c.text) << c.source;
    EXPECT_EQ(defined(pp, "Q"), c.q_defined) << c.source;
  }
}

// What a deferred pragma's line holds is reported by the run over the text,
// which reads the kept line again, and not here as well.
TEST(DirectivesOnly, DeferredPragmaLinesReportInTheRunOverTheText)
{
  struct report_case {
    const char *source;
    const char *report;
  } cases[] = {
      {"#pragma omp parallel it's\n", "pedwarn: missing terminating ' character"},
      {"#pragma omp parallel /* open", "error: unterminated comment"},
      {"#pragma omp parallel R\" (\n)\"\n", "error: invalid character ' ' in raw string delimiter"},
  };
  for (const report_case &c : cases) {
    for (bool expands : {false, true}) {
      std::string text;
      {
        pp_fixture pp;
        pp.options()->directives_only = 1;
        ASSERT_TRUE(register_deferred_pragma(pp.reader, "omp", "parallel", 7, expands, false));
        text = process(pp, c.source).text;
        EXPECT_TRUE(pp.reports.empty()) << c.source << pp.reports[0];
      }
      pp_fixture again;
      ASSERT_TRUE(register_deferred_pragma(again.reader, "omp", "parallel", 7, expands, false));
      again.push(text);
      again.expanded();
      EXPECT_EQ(again.reports, words{c.report}) << c.source << " expands " << expands;
    }
  }
}

// Poison stays in the text and reports nothing here: the run over the text
// reports what it finds, once. Directives here still see the names poisoned.
TEST(DirectivesOnly, PoisonStaysInTheTextAndReportsThere)
{
  pp_fixture pp;
  pp.options()->directives_only = 1;
  dironly_run run = process(pp, "#define Q 1\n#pragma VUZ poison Q 1\n#ifdef Q\n#endif\nQ\n");
  EXPECT_EQ(run.text, "@2:0#pragma VUZ poison Q 1\n@3:0@5:0Q\n");
  EXPECT_FALSE(defined(pp, "Q"));
  ASSERT_EQ(pp.reports.size(), 1u);
  EXPECT_EQ(pp.reports[0], "error: attempt to use poisoned \"Q\"");
}

// A directive starts where the tokeniser finds one: at "%:" and "??=" too,
// after a NUL, and never at the paste operator "##" or "%:%:".
TEST(DirectivesOnly, DirectivesStartWhereTheTokeniserFindsThem)
{
  struct start_case {
    source_dialect dialect;
    bool trigraphs;
    std::string source;
    std::string text;
  } cases[] = {
      {DIALECT_KAV17, false, "%:define A 1\nA\n", "@2:0A\n"},
      {DIALECT_KAV17, false, "%\\\n:define A 1\nA\n", "@3:0A\n"},
      {DIALECT_KAV17, false, "#if 0\n%:else\nx\n%:endif\n", "@3:0x\n"},
      {DIALECT_KAV17, true, "#if 0\n?\?=else\nx\n?\?=endif\n", "@3:0x\n"},
      {DIALECT_KAV17, false, std::string("\0#define A 1\nA\n", 15), std::string("\0@2:0A\n", 7)},
      {DIALECT_KAV17, false, "##define A 1\n", "##define A 1\n"},
      {DIALECT_KAV17, false, "#\\\n#define A 1\n", "#\\\n#define A 1\n"},
      {DIALECT_KAV17, false, "%:%:define A 1\n", "%:%:define A 1\n"},
      {DIALECT_KAV17, false, "%:%\\\n:define A 1\n", "%:%\\\n:define A 1\n"},
      {DIALECT_KAV17, false, "%:#define A 1\nx\n", "@2:0x\n"},
      {DIALECT_KAV17, true, "#?\?=define A 1\n", "#?\?=define A 1\n"},
      {DIALECT_KAV17, true, "?\?=#define A 1\n", "?\?=#define A 1\n"},
      {DIALECT_STDC89, false, "%:define A 1\n", "%:define A 1\n"},
  };
  for (const start_case &c : cases) {
    pp_fixture pp(c.dialect);
    pp.options()->trigraph_sequences = c.trigraphs;
    pp.options()->warn_trigraph_use = 0;
    dironly_run run = process(pp, c.source);
    EXPECT_EQ(run.text, c.text) << c.source;
  }
}

TEST(DirectivesOnly, IncludedHeadersAndConditionalsRun)
{
  pp_fixture pp;
  process(pp, "#define B 2\n#if B == 2\n#define C\n#endif\n#undef B\n");
  EXPECT_FALSE(defined(pp, "B"));
  EXPECT_TRUE(defined(pp, "C"));
}

// Constructs left open at the end of the buffer end with an error, and the
// scan never reads past the limit (the sanitizers watch that).
TEST(DirectivesOnly, UnterminatedConstructsAtTheEndAreReported)
{
  struct end_case {
    source_dialect dialect;
    const char *source;
    const char *report;
  } cases[] = {
      {DIALECT_KAV17, "x /* open", "error: unterminated comment"},
      {DIALECT_KAV17, "x /* open\n", "error: unterminated comment"},
      {DIALECT_KAVXX17, "R\"abc", "error: unterminated literal"},
      {DIALECT_KAVXX17, "R\"a(body", "error: unterminated literal"},
      {DIALECT_KAVXX17, "R\"a b(x)a b\"\n", "error: invalid character ' ' in raw string delimiter"},
      {DIALECT_KAVXX17, "R\"12345678901234567(x)12345678901234567\"\n",
       "error: raw string delimiter longer than 16 characters"},
  };
  for (const end_case &c : cases) {
    pp_fixture pp(c.dialect);
    process(pp, c.source);
    ASSERT_FALSE(pp.reports.empty()) << c.source;
    EXPECT_EQ(pp.reports[0], c.report) << c.source;
  }
}

// The places where each run of SOURCE reports a splice that the end of the
// file leaves open: the directives-only run and the full run.
std::pair<words, words> open_splice_places(source_dialect dialect, bool trigraphs,
                                           const std::string &source)
{
  std::pair<words, words> places;
  for (bool directives_only : {true, false}) {
    pp_fixture pp(dialect);
    pp.options()->trigraph_sequences = trigraphs;
    pp.options()->warn_trigraph_use = 0;
    if (directives_only)
      process(pp, source);
    else
      pp.push(source), pp.expanded();
    words &found = directives_only ? places.first : places.second;
    for (size_t i = 0; i < pp.reports.size(); i++)
      if (pp.reports[i] == "pedwarn: backslash-newline at end of file") {
        std::string where = pp.where(pp.report_locations[i]);
        found.push_back(where.substr(0, where.find(':') + 1) +
                        std::to_string(pp.report_columns[i]));
      }
  }
  return places;
}

// A logical line that the end of the file leaves open over a splice is
// reported here, where a run over the text, which ends in a newline, finds
// none: as the full run reports it, at its first splice, the column counted
// in the prepared line.
TEST(DirectivesOnly, SpliceLeftOpenAtTheEndIsReportedAtTheFirstSplice)
{
  const struct {
    source_dialect dialect;
    bool trigraphs;
    const char *source;
    const char *where;
  } cases[] = {
      {DIALECT_KAVXX17, false, "x\\\ny", "1:2"},
      {DIALECT_KAVXX17, true, "?\?/\n\\", "1:1"},
      {DIALECT_KAVXX17, true, "a?\?=b?\?/\nc", "1:4"},
      {DIALECT_KAVXX17, false, "a\\\nb\\\n", "1:2"},
      {DIALECT_KAVXX17, true, "?\?'\\\n", "1:2"},
      {DIALECT_KAVXX17, false, "/* a\nb */ x\\\r\ny", "2:7"},
      {DIALECT_KAVXX17, false, "R\"(a\\\nb", "1:5"},
      {DIALECT_KAVXX17, false, "x\\\nR\"(a\\\nb)\"\\\ny", "1:2"},
      {DIALECT_KAVXX17, false, "#if 0\nx\\\ny", "2:2"},
      // A "#" line that is no directive is text to the end of its line.
      {DIALECT_ASM, false, "# x \\\n", "1:5"},
      // A splice before a directive's "#" is its logical line's first.
      {DIALECT_KAVXX17, false, "\\\r\n#", "1:1"},
      {DIALECT_KAVXX17, true, "?\?/\n#?\?/\n", "1:1"},
      {DIALECT_KAVXX17, false, " \\\n#ifdef A \\\n", "1:2"},
      {DIALECT_ASM, false, "\\\n# x \\\n", "1:1"},
      {DIALECT_ASM, false, "\t#<:\\\r", "1:5"},
      // A comment carries a "#" line that is no directive on to the end.
      {DIALECT_ASM, false, "#\tx\\\r/*\r#y\\\n", "3:3"},
  };
  for (const auto &c : cases) {
    std::pair<words, words> places = open_splice_places(c.dialect, c.trigraphs, c.source);
    EXPECT_EQ(places.first, words{c.where}) << c.source;
    EXPECT_EQ(places.second, words{c.where}) << c.source;
  }
}

struct module_case {
  const char *source;
  const char *text;
  bool trigraphs = false;
};

// The source, with modules on, hands out the text and reports nothing.
void expect_module_text(const module_case &c)
{
  pp_fixture pp(DIALECT_CXX20);
  pp.options()->module_support = 1;
  pp.options()->trigraph_sequences = c.trigraphs;
  pp.options()->warn_trigraph_use = 0;
  EXPECT_EQ(process(pp, c.source).text, c.text) << c.source;
  EXPECT_TRUE(pp.reports.empty()) << c.source << (pp.reports.empty() ? "" : pp.reports[0]);
}

// Module control lines reach the client as tokens, and only with modules on;
// the character after the keyword decides, as the tokeniser would.
TEST(DirectivesOnly, ModuleControlLinesAreHandedOutAsTokens)
{
  const module_case cases[] = {
      // The keywords come as the tokeniser's control-line names; the
      // indentation before a control line is not text.
      {"export import m;\nx\n", "[export ][import ][m][;][EOL]@2:0x\n"},
      // "__import" names its header as written (an "import" looks it up).
      {"__import <vector>;\nx\n", "[import ][./vector][;][EOL]@2:0x\n"},
      {"a\n  module m;\n", "a\n[module ][m][;][EOL]"},
      {"im\\\nport x;\n", "[import ][x][;][EOL]"},
      {"module;\n", "[module ][;][EOL]"},
      {"import u8\"x\";\n", "import u8\"x\";\n"},
      {"import R\"(x)\";\n", "import R\"(x)\";\n"},
      {"import <<x;\n", "import <<x;\n"},
      {"module <x>;\n", "module <x>;\n"},
      {"import ::x;\n", "import ::x;\n"},
      {"important x;\n", "important x;\n"},
      // A named operator is no name to the tokeniser.
      {"import or x;\n", "import or x;\n"},
      {"import bit\\\nor x;\n", "import bit\\\nor x;\n"},
      {"import orx;\n", "[import ][orx][;][EOL]"},
      // Lines the tokeniser would not take as control lines stay text.
      {"import \"a\n\"\n", "import \"a\n\"\n"},
      {"import <%x;\n", "import <%x;\n"},
      {"import $x;\n", "import $x;\n"},
      {"import\"\"e;\n", "import\"\"e;\n"},
      {"__import\"\";\n", "[import ][][;][EOL]"},
      // After import a quote opens a header name, where a backslash escapes nothing.
      {"import\"\\\"a\"\n", "import\"\\\"a\"\n"},
      {"__import \"a\\\";\n", "[import ][./a\\][;][EOL]"},
      {"export int x;\n", "export int x;\n"},
      {"#if 0\nimport x;\n#endif\n", ""},
      // A raw string takes the control line on over its newline.
      {"module m R\"(\n)\";\nx\n", "[module ][m][R\"(\n)\"][;][EOL]@3:0x\n"},
      // A suffix after a splice still makes the header name a literal.
      {"import \"ab\"\\\nc;\n", "import \"ab\"\\\nc;\n"},
      {"import \"ab\"\\ \nc;\n", "import \"ab\"\\ \nc;\n"},
      // With trigraphs on, "??/" splices there too.
      {"import \"ab\"?\?/\nc;\n", "import \"ab\"?\?/\nc;\n", true},
      {"im?\?/\nport x;\n", "[import ][x][;][EOL]", true},
  };
  for (const module_case &c : cases)
    expect_module_text(c);
  pp_fixture off(DIALECT_CXX20);
  EXPECT_EQ(process(off, "export import <vector>;\n").text, "export import <vector>;\n");
}

// A control line ends where the tokeniser ends it, after what its macros
// read ahead: a function-like macro's name last on the line, arguments that
// run on into the next line (whose rest is text).
TEST(DirectivesOnly, ModuleControlLinesEndAfterTheirMacros)
{
  const module_case cases[] = {
      {"#define e()\nmodule e\nx\n", "@2:0[module ][e][EOL]@3:0x\n"},
      {"#define e()\nmodule e", "@2:0[module ][e][EOL]"},
      {"#define e(a) a\nmodule m e(\nm) z;\ny\n", "@2:0[module ][m][EOL][m] z;\n@4:0y\n"},
      {"#define e(a) a\nmodule m e(\nm)\\\n z;\ny\n", "@2:0[module ][m][EOL][m] z;\n@5:0y\n"},
  };
  for (const module_case &c : cases)
    expect_module_text(c);
}

// In assembler a "#" line that names no directive is text, as it stands.
TEST(DirectivesOnly, AssemblerHashLinesAreText)
{
  struct asm_case {
    const char *source;
    const char *text;
    uint32_t lines;
  } cases[] = {
      {"#; note\nmov r0, r1\n", "#; note\nmov r0, r1\n", 2},
      {"# 1 comment\n#define A 1\nA\n", "# 1 comment\n@3:0A\n", 2},
      {"#; a\\\nb\nx\n", "#; a\\\nb\nx\n", 3},
      // A comment runs on as in a kept pragma line.
      {"#/* one\ntwo */ three\nfour\n", "#/* one\ntwo */ three\nfour\n", 3},
      {"#; x /* one\ntwo */\n#define A 1\nA\n", "#; x /* one\ntwo */\n@4:0A\n", 3},
      // Nothing of the "#" line is left for the tokeniser to hand back.
      {"#;\nmodule;", "#;\n[module ][;][EOL]", 1},
  };
  for (const asm_case &c : cases) {
    pp_fixture pp(DIALECT_ASM);
    pp.options()->module_support = 1;
    dironly_run run = process(pp, c.source);
    EXPECT_EQ(run.text, c.text) << c.source;
    EXPECT_EQ(run.lines, c.lines) << c.source;
  }
}

TEST(DirectivesOnly, SkipSplicesStepsOverEveryLineEndForm)
{
  struct splice_case {
    const char *text;
    bool trigraphs;
    size_t skipped;
  } cases[] = {
      {"\\\nx", false, 2},   {"\\\r\nx", false, 3},    {"\\\rx", false, 2},
      {"\\\n\\\nx", false, 4}, {"\\x", false, 0},        {"x", false, 0},
      {"?\?/\nx", true, 4},  {"?\?/ \n\\\nx", true, 7}, {"?\?/\nx", false, 0},
      {"?\?/x", true, 0},     {"?\?/", true, 0},
  };
  for (const splice_case &c : cases) {
    const unsigned char *text = reinterpret_cast<const unsigned char *>(c.text);
    EXPECT_EQ(size_t(skip_splices(text, text + strlen(c.text), c.trigraphs) - text), c.skipped)
        << c.text << " trigraphs " << c.trigraphs;
  }
}

// A client writing the text puts no backslash before that newline, where it
// would read back as a splice: in plain text and in a kept pragma line.
TEST(DirectivesOnly, NewlineAddedAfterTheLastLineIsMarked)
{
  const struct {
    const char *source;
    std::vector<bool> added;
  } cases[] = {
      {"x \\", {true}},
      // A splice that ends the file takes in the newline after it.
      {"x \\\n", {true}},
      {"x\n", {false}},
      {"x\n#define A\ny", {false, true}},
      {"#pragma push_macro(\"B\") \\", {true}},
      {"#pragma push_macro(\"B\")\n", {false}},
      {"x\r", {false}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(newlines_added(DIALECT_KAV17, c.source), c.added) << c.source;
}

} // namespace
