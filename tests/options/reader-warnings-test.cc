// The warnings copied between the option-set record and the preprocessor
// reader's options: which options reach the reader, in what form, and what
// comes back.
#include "libsprenk/preprocessor.h"
#include "options/opts.h"
#include "tests/common/line-table.h"
#include "tests/options/option-session.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>

namespace {

// Reader options as a newly created reader has them.
struct reader_defaults {
  linemap_set lines;
  preprocessor_reader *reader;
  reader_defaults()
  {
    linemap_set_init(&lines, BUILTINS_LOCATION);
    reader = reader_create(DIALECT_KAV17, nullptr, &lines);
  }
  ~reader_defaults()
  {
    reader_destroy(reader);
    release_line_table(&lines);
  }
  cpp_reader_options *options() { return options_of(reader); }
};

// The options whose variable reaches the reader: each plain integer or
// enumeration variable set to 1 in turn, on a record copied to a cleared
// reader record, as a compiler copies every option it handles.
std::set<std::string> options_reaching_the_reader()
{
  option_session session;
  std::set<std::string> reaching;
  for (size_t i = 0; i < option_count; i++) {
    const option_descriptor &row = option_rows[i];
    if (row.variable_location == option_no_variable || row.bits.wide_integer ||
        (row.variable_kind != VAR_INTEGER && row.variable_kind != VAR_ENUM))
      continue;
    option_values opts = session.opts;
    int32_t one = 1;
    memcpy(reinterpret_cast<char *>(&opts) + row.variable_location, &one, sizeof one);
    cpp_reader_options cleared, reader;
    memset(&cleared, 0, sizeof cleared);
    reader = cleared;
    reader_warning_from_option(&opts, i, &reader);
    if (memcmp(&reader, &cleared, sizeof reader) != 0)
      reaching.insert(row.text);
  }
  return reaching;
}

}  // namespace

TEST(ReaderWarnings, ExactlyTheReaderWarningsReachTheReader)
{
  const std::set<std::string> expected = {
      "-Wbidi-chars=", "-Wbuiltin-macro-redefined", "-Wc++-compat", "-Wc++11-compat",
      "-Wc11-c2x-compat", "-Wc90-c99-compat", "-Wcomment", "-Wdate-time", "-Wdeprecated",
      "-Wendif-labels", "-Wexpansion-to-defined", "-Winvalid-pch", "-Wliteral-suffix",
      "-Wlong-long", "-Wmissing-include-dirs", "-Wmultichar", "-Wnormalized=", "-Wpedantic",
      "-Wtraditional", "-Wtrigraphs", "-Wundef", "-Wvariadic-macros"};
  EXPECT_EQ(options_reaching_the_reader(), expected);
}

// Each of the options lands in its own reader field and comes back from it
// to its own variable, and to no other of them.
TEST(ReaderWarnings, EachWarningHasItsField)
{
  struct field_of {
    size_t option;
    int (*field)(const cpp_reader_options &);
  };
#define FIELD_OF(option, field)                                                                   \
  field_of { OPT_##option, [](const cpp_reader_options &o) -> int { return o.field; } }
  const field_of fields[] = {
      FIELD_OF(Wbidi_chars_eq, bidi_warning_mode),
      FIELD_OF(Wbuiltin_macro_redefined, warn_builtin_redefinition),
      FIELD_OF(Wcplusplus_compat, warn_operator_names),
      FIELD_OF(Wcplusplus11_compat, warn_cxx11_compatibility),
      FIELD_OF(Wc11_c2x_compat, warn_c11_c2x_compat),
      FIELD_OF(Wc90_c99_compat, warn_c90_c99_compat),
      FIELD_OF(Wcomment, warn_nested_comments),
      FIELD_OF(Wdate_time, warn_date_time_macros),
      FIELD_OF(Wdeprecated, warn_deprecated_extensions),
      FIELD_OF(Wendif_labels, warn_endif_tokens),
      FIELD_OF(Wexpansion_to_defined, warn_defined_in_expansion),
      FIELD_OF(Winvalid_pch, warn_invalid_pch),
      FIELD_OF(Wliteral_suffix, warn_literal_suffix_space),
      FIELD_OF(Wlong_long, warn_long_long_constants),
      FIELD_OF(Wmissing_include_dirs, warn_missing_include_dirs),
      FIELD_OF(Wmultichar, warn_multichar_constants),
      FIELD_OF(Wnormalized_eq, normalization_warning_level),
      FIELD_OF(Wpedantic, pedantic_mode),
      FIELD_OF(Wtraditional, warn_traditional_c),
      FIELD_OF(Wtrigraphs, warn_trigraph_use),
      FIELD_OF(Wundef, warn_undefined_in_if),
      FIELD_OF(Wvariadic_macros, warn_variadic),
  };
#undef FIELD_OF
  auto variable = [](option_values &opts, size_t option) -> int32_t & {
    return *reinterpret_cast<int32_t *>(reinterpret_cast<char *>(&opts) +
                                        option_rows[option].variable_location);
  };
  option_session session;
  for (const field_of &f : fields) {
    const char *text = option_rows[f.option].text;
    option_values opts = session.opts;
    for (const field_of &g : fields)
      variable(opts, g.option) = 0;
    variable(opts, f.option) = 1;
    cpp_reader_options reader;
    memset(&reader, 0, sizeof reader);
    reader_warning_from_option(&opts, f.option, &reader);
    EXPECT_EQ(f.field(reader), 1) << text;

    for (const field_of &g : fields)
      variable(opts, g.option) = 7;
    options_from_reader_warnings(&opts, &reader);
    for (const field_of &g : fields)
      EXPECT_EQ(variable(opts, g.option), g.option == f.option) << text << " back to "
                                                                << option_rows[g.option].text;
  }
}

// Each case: a command line, the option copied, the reader field and the
// value it then holds. The reader starts as created.
TEST(ReaderWarnings, CommandLineValuesReachTheirFields)
{
  struct field_case {
    std::vector<const char *> words;
    size_t option;
    std::function<int(const cpp_reader_options &)> field;
    int expected;
  };
  const field_case cases[] = {
      {{"-Wdate-time"}, OPT_Wdate_time, [](auto &o) { return o.warn_date_time_macros; }, 1},
      {{"-Wno-builtin-macro-redefined"}, OPT_Wbuiltin_macro_redefined,
       [](auto &o) { return o.warn_builtin_redefinition; }, 0},
      {{"-Wbidi-chars=any,ucn"}, OPT_Wbidi_chars_eq, [](auto &o) { return o.bidi_warning_mode; },
       BIDI_WARN_ANY | BIDI_WARN_UCN},
      {{"-Wnormalized=none"}, OPT_Wnormalized_eq,
       [](auto &o) { return o.normalization_warning_level; }, NORM_NOT_NFC},
      {{"-Wc90-c99-compat", "-Wno-c90-c99-compat"}, OPT_Wc90_c99_compat,
       [](auto &o) { return o.warn_c90_c99_compat; }, 0},
      {{"-Wc11-c2x-compat"}, OPT_Wc11_c2x_compat, [](auto &o) { return o.warn_c11_c2x_compat; },
       1},
      {{"-pedantic"}, OPT_Wpedantic, [](auto &o) { return o.pedantic_mode; }, 1},
      {{"-Wc++-compat"}, OPT_Wcplusplus_compat, [](auto &o) { return o.warn_operator_names; }, 1},
      {{"-Wmissing-include-dirs"}, OPT_Wmissing_include_dirs,
       [](auto &o) { return o.warn_missing_include_dirs; }, 1},
      // Levels pass as they are, where the reader tells them apart.
      {{}, OPT_Wtrigraphs, [](auto &o) { return o.warn_trigraph_use; }, 2},
      {{"-Wno-trigraphs"}, OPT_Wtrigraphs, [](auto &o) { return o.warn_trigraph_use; }, 0},
  };
  for (const field_case &c : cases) {
    option_session session(lang_c);
    EXPECT_EQ(session.read(c.words), "");
    reader_defaults reader;
    reader_warning_from_option(&session.opts, c.option, reader.options());
    EXPECT_EQ(c.field(*reader.options()), c.expected) << option_rows[c.option].text;
  }
}

// The reader tests these two against 1: any level that is on arrives as 1.
TEST(ReaderWarnings, OnOrOffWarningsArriveAsOneOrZero)
{
  option_session session;
  cpp_reader_options reader;
  memset(&reader, 0, sizeof reader);
  for (int32_t level : {0, 1, 2, 3}) {
    session.opts.var_Wcplusplus11_compat = level;
    session.opts.var_Winvalid_pch = level;
    reader_warning_from_option(&session.opts, OPT_Wcplusplus11_compat, &reader);
    reader_warning_from_option(&session.opts, OPT_Winvalid_pch, &reader);
    EXPECT_EQ(reader.warn_cxx11_compatibility, level != 0) << level;
    EXPECT_EQ(reader.warn_invalid_pch, level != 0) << level;
  }
}

// The record takes the reader's defaults, unset and signed ones included,
// and handing every option back gives the reader what it had.
TEST(ReaderWarnings, ReaderValuesComeBackUnchanged)
{
  reader_defaults reader;
  cpp_reader_options *o = reader.options();
  o->bidi_warning_mode = BIDI_WARN_ANY | BIDI_WARN_UCN;
  o->normalization_warning_level = NORM_NOT_NFC;
  o->warn_c11_c2x_compat = 1;
  option_session session;
  options_from_reader_warnings(&session.opts, o);
  EXPECT_EQ(session.opts.var_Wc90_c99_compat, -1);
  EXPECT_EQ(session.opts.var_Wtrigraphs, 2);
  EXPECT_EQ(session.opts.var_Wbuiltin_macro_redefined, 1);
  EXPECT_EQ(session.opts.var_Wnormalized_eq, NORM_NOT_NFC);
  EXPECT_EQ(session.opts.var_Wbidi_chars_eq, BIDI_WARN_ANY | BIDI_WARN_UCN);

  cpp_reader_options again = *o;
  for (size_t i = 0; i < option_count; i++)
    reader_warning_from_option(&session.opts, i, &again);
  EXPECT_EQ(memcmp(&again, o, sizeof again), 0);
}
