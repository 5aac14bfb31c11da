// Bidirectional control characters in comments, literals and identifiers:
// which are reported under each mode, and the labels of the open contexts.
#include "tests/libsprenk/preprocessor-fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

#define LRE "\xE2\x80\xAA"
#define PDF "\xE2\x80\xAC"
#define RLO "\xE2\x80\xAE"
#define LRI "\xE2\x81\xA6"
#define RLI "\xE2\x81\xA7"

struct bidi_case {
  uint8_t mode;
  const char *text;
  words expected;
};

TEST(Bidi, WhatEachModeReports)
{
  const bidi_case cases[] = {
      {1, "// " RLO " x\n", {"warning: unpaired UTF-8 bidirectional control character detected [27]"}},
      {1, "/* " LRI RLI " */", {"warning: unpaired UTF-8 bidirectional control characters detected [27]"}},
      {1, "\"" LRE "a" PDF "\"", {}},
      {0, "// " RLO "\n", {}},
      {2, "// " PDF "\n", {"warning: \"U+202C (POP DIRECTIONAL FORMATTING)\" is closing an unopened context [27]"}},
      {3, "\"" LRE "a" PDF "\"",
       {"warning: found problematic Unicode character \"U+202A (LEFT-TO-RIGHT EMBEDDING)\" [27]"}},
      // A control spelled as a universal character name counts only with the UCN bit.
      {1, "\"\\u202E\"", {}},
      {5, "\"\\u202E\"", {"warning: unpaired UTF-8 bidirectional control character detected [27]"}},
      {5, "\"" LRE "\\u202C\"",
       {"warning: UTF-8 vs UCN mismatch when closing a context by \"U+202C (POP DIRECTIONAL "
        "FORMATTING)\" [27]"}},
      // Every comment, literal and line end empties the stack.
      {1, "/* " LRE " */ /* " PDF " */",
       {"warning: unpaired UTF-8 bidirectional control character detected [27]"}},
  };
  for (const bidi_case &c : cases) {
    pp_fixture f;
    f.options()->bidi_warning_mode = c.mode;
    f.lex(c.text);
    EXPECT_EQ(f.reports, c.expected) << int(c.mode) << " " << c.text;
  }
}

TEST(Bidi, LabelsOfTheOpenContexts)
{
  pp_fixture f;
  f.lex("// " LRI " " RLI "\n");
  ASSERT_EQ(f.report_labels.size(), 1u);
  EXPECT_EQ(f.report_labels[0], (words{"end of bidirectional context",
                                       "U+2066 (LEFT-TO-RIGHT ISOLATE)",
                                       "U+2067 (RIGHT-TO-LEFT ISOLATE)"}));
  // The end of the comment, its newline, is where the report points.
  EXPECT_EQ(f.where(f.report_locations[0]), "1:11");
}

TEST(Bidi, OverrideInALineComment)
{
  pp_fixture f;
  f.lex("int x; // " RLO "\n");
  ASSERT_EQ(f.report_labels.size(), 1u);
  EXPECT_EQ(f.report_labels[0],
            (words{"end of bidirectional context", "U+202E (RIGHT-TO-LEFT OVERRIDE)"}));
}

TEST(Bidi, DeepNestingOutgrowsTheInlineStack)
{
  std::string text = "/* ";
  for (int i = 0; i < 40; i++)
    text += LRI;
  for (int i = 0; i < 40; i++)
    text += "\xE2\x81\xA9";
  text += " */";
  pp_fixture f;
  f.lex(text);
  EXPECT_TRUE(f.reports.empty());
}

TEST(Bidi, ClosersOfTheOpenContexts)
{
  // After each control, the closer of each open context from the bottom up:
  // F for POP DIRECTIONAL FORMATTING, I for POP DIRECTIONAL ISOLATE.
  const struct {
    bidi_kind kind;
    std::string closers;
  } steps[] = {
      {BIDI_LRE, "F"},
      {BIDI_RLI, "FI"},
      {BIDI_PDF, "FI"},  // an embedding's closer cannot end an isolate
      {BIDI_LRM, "FI"},
      {BIDI_RLO, "FIF"},
      {BIDI_FSI, "FIFI"},
      {BIDI_LRO, "FIFIF"},
      {BIDI_PDI, "FIF"},  // the isolate ends with what is open inside it
      {BIDI_PDI, "F"},
      {BIDI_PDF, ""},
      {BIDI_PDI, ""},
      {BIDI_PDF, ""},
  };
  pp_fixture f;
  f.options()->bidi_warning_mode = 0;
  bidi_reset();
  for (const auto &step : steps) {
    bidi_check_char(f.reader, step.kind, false, 0);
    std::string closers;
    for (size_t i = 0; i < step.closers.size(); i++)
      closers += bidi_closer_at(uint32_t(i)) == BIDI_PDF ? 'F' : 'I';
    EXPECT_EQ(closers, step.closers) << to_str(step.kind);
    bidi_kind top = BIDI_NONE;
    if (!step.closers.empty())
      top = step.closers.back() == 'F' ? BIDI_PDF : BIDI_PDI;
    EXPECT_EQ(bidi_expected_closer(), top) << to_str(step.kind);
  }
  bidi_reset();
}

TEST(Bidi, NamesOfTheKinds)
{
  const std::pair<bidi_kind, const char *> names[] = {
      {BIDI_LRE, "U+202A (LEFT-TO-RIGHT EMBEDDING)"},
      {BIDI_RLE, "U+202B (RIGHT-TO-LEFT EMBEDDING)"},
      {BIDI_LRO, "U+202D (LEFT-TO-RIGHT OVERRIDE)"},
      {BIDI_RLO, "U+202E (RIGHT-TO-LEFT OVERRIDE)"},
      {BIDI_LRI, "U+2066 (LEFT-TO-RIGHT ISOLATE)"},
      {BIDI_RLI, "U+2067 (RIGHT-TO-LEFT ISOLATE)"},
      {BIDI_FSI, "U+2068 (FIRST STRONG ISOLATE)"},
      {BIDI_PDF, "U+202C (POP DIRECTIONAL FORMATTING)"},
      {BIDI_PDI, "U+2069 (POP DIRECTIONAL ISOLATE)"},
      {BIDI_LRM, "U+200E (LEFT-TO-RIGHT MARK)"},
      {BIDI_RLM, "U+200F (RIGHT-TO-LEFT MARK)"},
  };
  for (const auto &name : names)
    EXPECT_STREQ(to_str(name.first), name.second);
  EXPECT_DEATH(to_str(BIDI_NONE), "in to_str,");
  EXPECT_DEATH(to_str(bidi_kind(12)), "in to_str,");
}

} // namespace
