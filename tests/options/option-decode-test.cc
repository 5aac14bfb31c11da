// Decoding of command-line words and whole argument vectors.
#include "options/option-decode.h"
#include "tests/common/allocated-bytes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class DecodeTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { init_option_obstack(); }
};

// Decodes only the first option at the front of words and returns its record; when consumed is
// given it receives how many words that option used, e.g. 2 for {"-o", "out"} and 1 for {"-oout"}.
// The vector is taken by value, so the terminator pushed below never reaches the caller's list.
decoded_option decode(std::vector<const char *> words, uint32_t mask = FLAG_DRIVER,
                      unsigned *consumed = nullptr)
{
  // The decoder reads a null-terminated word list; for {"-o"} the null after it is what yields
  // ERR_MISSING_ARGUMENT with one word consumed.
  words.push_back(nullptr);
  decoded_option d;
  unsigned n = decode_cmdline_option(words.data(), mask, &d);
  if (consumed)
    *consumed = n;
  return d;
}

std::vector<decoded_option> decode_all(std::vector<const char *> words,
                                       uint32_t mask = FLAG_DRIVER)
{
  // argc counts only the caller's words, taken before the null terminator is appended.
  unsigned argc = static_cast<unsigned>(words.size());
  words.push_back(nullptr);
  decoded_option *records;
  unsigned count;
  // The records array is handed to the caller, who frees it with free; count says how many records
  // remain, which can be fewer than the words once options are pruned.
  decode_argv_to_option_array(argc, words.data(), mask, &records, &count);
  // The records are copied out before the array is freed on the next line, so the returned vector
  // keeps no pointer into the freed array.
  std::vector<decoded_option> out(records, records + count);
  free(records);
  return out;
}

// Turns a possibly null C string into a comparable std::string; building a std::string from a null
// pointer is undefined, and "(null)" lets a failing EXPECT_EQ show which side was missing.
std::string text(const char *s)
{
  return s ? s : "(null)";
}

// Each word is passed without its first dash, so "-he" stands for "--he" and "" for a lone dash. A
// row of another language, like Wall under the driver mask, is still returned, and "zfoo" resolves
// to the same row as "z", while "-pr" and "gno-record-vuz-switches" resolve to nothing.
TEST_F(DecodeTest, LookupFindsRowsPrefixesAndAbbreviations)
{
  struct {
    const char *word;  // without its first '-'
    uint32_t mask;
    size_t expected;
  } cases[] = {
      {"Wall", FLAG_DRIVER, OPT_Wall},  // another language's row is remembered
      {"c", FLAG_DRIVER, OPT_c},
      {"ofile", FLAG_DRIVER, OPT_o},  // joined prefix reached along the back chain
      {"fdiagnostics-color=always", FLAG_DRIVER, OPT_fdiagnostics_color_eq},
      {"-all-warn", FLAG_DRIVER, OPT__all_warnings},
      {"-he", FLAG_DRIVER, OPT__help},  // unique in spite of --help=
      {"-pr", FLAG_DRIVER, OPTION_UNKNOWN},
      {"gno-pubnames", FLAG_DRIVER, OPT_gno_pubnames},
      {"gno-record-vuz-switches", FLAG_DRIVER, OPTION_UNKNOWN},  // stops at -gno-
      {"nonexistent", FLAG_DRIVER, OPTION_UNKNOWN},
      {"", FLAG_DRIVER, OPTION_UNKNOWN},
      {"###", FLAG_DRIVER, OPT____},
      {"z", FLAG_DRIVER, OPT_z},
      {"zfoo", FLAG_DRIVER, OPT_z},
      {"-", FLAG_DRIVER, OPTION_UNKNOWN},
  };
  // The streamed word labels a failing case, since the table gives its cases no other name.
  for (const auto &c : cases)
    EXPECT_EQ(lookup_option(c.word, c.mask), c.expected) << c.word;
}

// Each row's own text finds a row of that text: the search starts among the
// rows of the text's first byte, and the first and last rows of each byte
// must still be found.
TEST_F(DecodeTest, LookupFindsEveryRowByItsOwnText)
{
  // Every row of option_rows is looked up by its own text: own + 1 drops the leading dash the
  // lookup does not take, and the all-ones mask lets no language bit hide a row. Only the text of
  // the row found is compared, not its index, so two rows sharing a text both pass.
  for (size_t i = 0; i < option_count; i++) {
    const char *own = option_rows[i].text;
    size_t found = lookup_option(own + 1, ~uint32_t{0});
    // A result at or beyond option_count names no row, so ASSERT stops this case before
    // option_rows is indexed with it.
    ASSERT_LT(found, option_count) << own;
    EXPECT_STREQ(option_rows[found].text, own);
  }
}

// Each case decodes one option from its words under the driver mask. value is 1 for the positive
// spelling and 0 for the negative one; canonical holds the normalized spelling and as_written the
// words as typed, joined by a space, with an empty argument shown as "\"\"". Long spellings such
// as "--machine arm" or "--optimize=2" become their short rows, a row outside the driver still
// decodes but carries ERR_WRONG_LANGUAGE, and an unknown word keeps the whole word as its
// argument.
TEST_F(DecodeTest, WordsOfTheLanguageDriver)
{
  struct {
    std::vector<const char *> words;
    size_t index;
    const char *argument;
    int64_t value;
    int32_t errors;
    unsigned consumed;
    const char *canonical0;
    const char *canonical1;
    const char *as_written;
  } cases[] = {
      {{"-c"}, OPT_c, nullptr, 1, 0, 1, "-c", nullptr, "-c"},
      {{"-o", "out"}, OPT_o, "out", 1, 0, 2, "-o", "out", "-o out"},
      {{"-oout"}, OPT_o, "out", 1, 0, 1, "-o", "out", "-oout"},
      {{"-o"}, OPT_o, nullptr, 1, ERR_MISSING_ARGUMENT, 1, "-o", nullptr, "-o"},
      {{"-o", ""}, OPT_o, "", 1, 0, 2, "-o", "", "-o \"\""},
      {{"-Wno-all"}, OPT_Wall, nullptr, 0, ERR_WRONG_LANGUAGE, 1, "-Wno-all", nullptr,
       "-Wno-all"},
      {{"-fno-nonexistent"}, OPTION_UNKNOWN, "-fno-nonexistent", 1, 0, 1, "-fno-nonexistent",
       nullptr, "-fno-nonexistent"},
      {{"-fno-diagnostics-color=always"}, OPTION_UNKNOWN, "-fno-diagnostics-color=always", 0,
       ERR_NEGATIVE_FORM, 1, "-fno-diagnostics-color=always", nullptr,
       "-fno-diagnostics-color=always"},
      {{"--machine", "arm"}, OPT_marm, nullptr, 1, ERR_WRONG_LANGUAGE, 2, "-marm", nullptr,
       "--machine arm"},
      {{"--machine", "no-thumb-interwork"}, OPT_mthumb_interwork, nullptr, 0,
       ERR_WRONG_LANGUAGE, 2, "-mno-thumb-interwork", nullptr, "--machine no-thumb-interwork"},
      {{"--"}, OPTION_UNKNOWN, "--", 1, 0, 1, "--", nullptr, "--"},
      {{"-gno-record-vuz-switches"}, OPT_grecord_vuz_switches, nullptr, 0, 0, 1,
       "-gno-record-vuz-switches", nullptr, "-gno-record-vuz-switches"},
      {{"--std", "c++17"}, OPT_std_eq_cplusplus17, nullptr, 1, ERR_WRONG_LANGUAGE, 2,
       "-std=c++17", nullptr, "--std c++17"},
      {{"--machine=float-abi=hard"}, OPT_mfloat_abi_eq, "hard", 2, ERR_WRONG_LANGUAGE, 1,
       "-mfloat-abi=hard", nullptr, "--machine=float-abi=hard"},
      {{"--warn-no-all"}, OPT_Wall, nullptr, 0, ERR_WRONG_LANGUAGE, 1, "-Wno-all", nullptr,
       "--warn-no-all"},
      {{"--warn-"}, OPTION_UNKNOWN, "--warn-", 1, 0, 1, "--warn-", nullptr, "--warn-"},
      {{"--optimize=2"}, OPT_O, "2", 1, ERR_WRONG_LANGUAGE, 1, "-O2", nullptr, "--optimize=2"},
      {{"--no-pie"}, OPT_fpie, nullptr, 0, ERR_WRONG_LANGUAGE, 1, "-fno-pie", nullptr,
       "--no-pie"},
      {{"-fdiagnostics-color=ALWAYS"}, OPT_fdiagnostics_color_eq, "ALWAYS", 1, ERR_BAD_ENUM, 1,
       "-fdiagnostics-color=ALWAYS", nullptr, "-fdiagnostics-color=ALWAYS"},
      {{"-fdiagnostics-color=never"}, OPT_fdiagnostics_color_eq, "never", 0, 0, 1,
       "-fdiagnostics-color=never", nullptr, "-fdiagnostics-color=never"},
      // The language is checked on the alias target, which the driver accepts.
      {{"-fdiagnostics-color"}, OPT_fdiagnostics_color_eq, "always", 1, 0, 1,
       "-fdiagnostics-color=always", nullptr, "-fdiagnostics-color"},
      {{"-fno-diagnostics-color"}, OPT_fdiagnostics_color_eq, "never", 0, 0, 1,
       "-fdiagnostics-color=never", nullptr, "-fno-diagnostics-color"},
      {{"-fcilkplus"}, OPTION_IGNORED, nullptr, 1, ERR_WRONG_LANGUAGE, 1, "-fcilkplus", nullptr,
       "-fcilkplus"},
      {{"-fno-mudflap"}, OPTION_REMOVED, nullptr, 0, ERR_WRONG_LANGUAGE, 1, "-fno-mudflap",
       nullptr, "-fno-mudflap"},
      {{"-Xlinker"}, OPT_Xlinker, nullptr, 1, ERR_MISSING_ARGUMENT, 1, "-Xlinker", nullptr,
       "-Xlinker"},
      {{"-x", "c"}, OPT_x, "c", 1, 0, 2, "-x", "c", "-x c"},
      {{"-Wl,"}, OPT_Wl_, "", 1, 0, 1, "-Wl,", nullptr, "-Wl,"},
      // Under the driver -MD takes no separate argument.
      {{"-MD", "dep"}, OPT_MD, nullptr, 1, ERR_WRONG_LANGUAGE, 1, "-MD", nullptr, "-MD"},
  };
  for (const auto &c : cases) {
    unsigned consumed;
    decoded_option d = decode(c.words, FLAG_DRIVER, &consumed);
    std::string label = c.words[0];
    EXPECT_EQ(d.option_index, c.index) << label;
    EXPECT_EQ(text(d.argument), text(c.argument)) << label;
    EXPECT_EQ(d.value, c.value) << label;
    EXPECT_EQ(d.errors, c.errors) << label;
    // consumed tells the caller how far to advance: "--machine arm" uses 2 words, while "-MD dep"
    // uses 1 and leaves "dep" to be decoded as the next word.
    EXPECT_EQ(consumed, c.consumed) << label;
    EXPECT_EQ(text(d.canonical[0]), text(c.canonical0)) << label;
    EXPECT_EQ(text(d.canonical[1]), text(c.canonical1)) << label;
    EXPECT_EQ(text(d.as_written), text(c.as_written)) << label;
    // Every slot below canonical_count must be filled, so a record with one canonical word reports
    // a count of 1 and leaves canonical[1] null.
    for (unsigned i = 0; i < d.canonical_count; i++)
      EXPECT_NE(d.canonical[i], nullptr) << label << " slot " << i;
  }
}

// Each case decodes one word under a mask chosen for its row. mask_bits is the record's mask
// field, nonzero here only for the set-valued rows: "-Wbidi-chars=any,ucn" gives value 6 with mask
// 7, and a failing set keeps what was read before the bad item, so "any,none" keeps value 2 and
// mask 3. Some arguments are rewritten: "c++98" becomes "c++03" with 199711, "on" for
// -ffp-contract becomes "off" with 0, and "ARMv7-A" is lowercased, while "NEON" for -mfpu is
// rejected. A bad integer gives -1; a missing argument leaves a null argument with a value that
// differs by row.
TEST_F(DecodeTest, IntegerEnumAndSetArguments)
{
  // FLAG_COMMON alone lacks this bit, which is why -Werror=implicit-function-declaration reports
  // ERR_WRONG_LANGUAGE until c_mask is added to the mask.
  const uint32_t c_mask = 1u << 3;  // the C language bit
  struct {
    const char *word;
    uint32_t mask;
    size_t index;
    int64_t value;
    int64_t mask_bits;
    int32_t errors;
    const char *argument;
  } cases[] = {
      {"-Wno-alloc-size-larger-than", c_mask, OPT_Walloc_size_larger_than_eq, -1, 0, 0,
       "18446744073709551615EiB"},
      {"-Walloc-size-larger-than=1KiB", c_mask, OPT_Walloc_size_larger_than_eq, 1024, 0, 0,
       "1KiB"},
      {"-Walloc-size-larger-than=2kb", c_mask, OPT_Walloc_size_larger_than_eq, -1, 0,
       ERR_BAD_INTEGER, "2kb"},
      {"-Walloc-size-larger-than=", c_mask, OPT_Walloc_size_larger_than_eq, 0, 0,
       ERR_MISSING_ARGUMENT, nullptr},
      {"-ftabstop=-3", FLAG_COMMON, OPT_ftabstop_eq, -1, 0, ERR_BAD_INTEGER, "-3"},
      {"-ftabstop=0x1F", FLAG_COMMON, OPT_ftabstop_eq, 31, 0, 0, "0x1F"},
      {"-ftabstop=", FLAG_COMMON, OPT_ftabstop_eq, 1, 0, ERR_MISSING_ARGUMENT, nullptr},
      {"--param=align-threshold=0", FLAG_COMMON, OPT__param_eq_align_threshold_eq, 0, 0,
       ERR_OUT_OF_RANGE, "0"},
      {"--param=align-threshold=65536", FLAG_COMMON, OPT__param_eq_align_threshold_eq, 65536,
       0, 0, "65536"},
      {"-Wbidi-chars=any,ucn", c_mask, OPT_Wbidi_chars_eq, 6, 7, 0, "any,ucn"},
      {"-Wbidi-chars=any,none", c_mask, OPT_Wbidi_chars_eq, 2, 3, ERR_BAD_ENUM_SET,
       "any,none"},
      {"-Wbidi-chars=,any", c_mask, OPT_Wbidi_chars_eq, 0, 0, ERR_BAD_ENUM_SET, ",any"},
      {"-Wbidi-chars=any,,ucn", c_mask, OPT_Wbidi_chars_eq, 2, 3, ERR_BAD_ENUM_SET,
       "any,,ucn"},
      {"-Wbidi-chars=any,", c_mask, OPT_Wbidi_chars_eq, 2, 3, ERR_BAD_ENUM_SET, "any,"},
      {"-fsanitize-coverage=trace-pc,trace-cmp", FLAG_COMMON, OPT_fsanitize_coverage_eq, 3, 3,
       0, "trace-pc,trace-cmp"},
      {"-fextern-std=c++98", 1u << 5, OPT_fextern_std_eq, 199711, 0, 0, "c++03"},
      {"-ffp-contract=on", FLAG_COMMON, OPT_ffp_contract_eq, 0, 0, 0, "off"},
      {"-march=ARMv7-A", FLAG_TARGET, OPT_march_eq, 1, 0, 0, "armv7-a"},
      {"-mfpu=NEON", FLAG_TARGET, OPT_mfpu_eq, 1, 0, ERR_BAD_ENUM, "NEON"},
      {"-mfpu=neon", FLAG_TARGET, OPT_mfpu_eq, 8, 0, 0, "neon"},
      {"-Werror=implicit-function-declaration", FLAG_COMMON, OPT_Werror_eq, 1, 0,
       ERR_WRONG_LANGUAGE, "implicit-function-declaration"},
      {"-Werror=implicit-function-declaration", FLAG_COMMON | c_mask, OPT_Werror_eq, 1, 0, 0,
       "implicit-function-declaration"},
      {"-Werror-implicit-function-declaration", FLAG_COMMON, OPT_Werror_eq, 1, 0,
       ERR_WRONG_LANGUAGE, "implicit-function-declaration"},
      {"-Werror=a,b", FLAG_COMMON, OPT_Werror_eq, 1, 0, 0, "a,b"},
  };
  for (const auto &c : cases) {
    decoded_option d = decode({c.word}, c.mask);
    EXPECT_EQ(d.option_index, c.index) << c.word;
    EXPECT_EQ(d.value, c.value) << c.word;
    EXPECT_EQ(d.mask, c.mask_bits) << c.word;
    EXPECT_EQ(d.errors, c.errors) << c.word;
    EXPECT_EQ(text(d.argument), text(c.argument)) << c.word;
  }
}

TEST_F(DecodeTest, DriverOnlyEnumValues)
{
  // "native" is accepted only with FLAG_DRIVER in the mask, where it gives -1; under FLAG_TARGET
  // the negative return shows the name was refused.
  int value = 0;
  EXPECT_EQ(enum_name_to_value(option_enums[1].values, "native", 0, &value, FLAG_DRIVER) >= 0,
            true);
  EXPECT_EQ(value, -1);
  EXPECT_LT(enum_name_to_value(option_enums[1].values, "native", 0, &value, FLAG_TARGET), 0);
  // With 7 in place of 0, only "armv7-a", the first seven bytes of the name, has to match, so the
  // trailing "xyz" does not stop it and value becomes 15.
  EXPECT_GE(enum_name_to_value(option_enums[1].values, "armv7-axyz", 7, &value, 0), 0);
  EXPECT_EQ(value, 15);
}

// parse_integer_argument returns -1 on failure; text that is not a whole number sets EINVAL, while
// an overflowing number also returns -1 but leaves error 0. "017" reads as decimal 17 and "0x1F"
// as hex 31. With units, "kB" and "MB" are powers of 1000 ("3kB" is 3000, "3MB" 3000000), while
// "KB", "kib" and "gib" are powers of 1024 ("3KB" is 3072); "3mb" and a space before the unit are
// rejected.
TEST_F(DecodeTest, IntegerArgumentsAndUnits)
{
  struct {
    const char *text;
    bool units;
    int64_t value;
    int error;
  } cases[] = {
      {"17", false, 17, 0},
      {"017", false, 17, 0},
      {"0x1F", false, 31, 0},
      {"12abc", false, -1, EINVAL},
      {"x", false, -1, EINVAL},
      {"", false, -1, EINVAL},
      {"99999999999999999999", false, -1, 0},
      {"3kB", true, 3000, 0},
      {"3KB", true, 3072, 0},
      {"3kib", true, 3072, 0},
      {"3mb", true, -1, EINVAL},
      {"3MB", true, 3000000, 0},
      {"3gib", true, 3ll << 30, 0},
      {"7EiB", true, 7ll << 60, 0},
      // 20 EiB wraps to 4 EiB, which is still above 20: must saturate.
      {"20EiB", true, -1, 0},
      {"18446744073709551615EiB", true, -1, 0},
      {"0EiB", true, 0, 0},
      {"3 kB", true, -1, EINVAL},
  };
  for (const auto &c : cases) {
    // error starts at 12345 so that a path which never writes it fails the check; success must
    // store 0, not leave the variable untouched.
    int error = 12345;
    EXPECT_EQ(parse_integer_argument(c.text, &error, c.units), c.value) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

// Records are compared by option index only. The program name becomes OPTION_PROGRAM_NAME, "-" and
// "x.c" become input files and "--" stays as an unknown record. A later -fpic removes an earlier
// -fPIC, a later -fPIE removes an earlier -fpic across an unrelated -c, and a later -march=
// removes an earlier one, while both -Wl, records stay.
TEST_F(DecodeTest, ArgumentVectorsArePrunedAndRewritten)
{
  auto indices = [](const std::vector<decoded_option> &records) {
    std::vector<size_t> out;
    for (const auto &r : records)
      out.push_back(r.option_index);
    return out;
  };
  using V = std::vector<size_t>;
  EXPECT_EQ(indices(decode_all({"vuz", "-", "x.c", "--"})),
            (V{OPTION_PROGRAM_NAME, OPTION_INPUT_FILE, OPTION_INPUT_FILE, OPTION_UNKNOWN}));
  EXPECT_EQ(indices(decode_all({"vuz", "-fPIC", "-fpic"}, FLAG_COMMON)),
            (V{OPTION_PROGRAM_NAME, OPT_fpic}));
  EXPECT_EQ(indices(decode_all({"vuz", "-fpic", "-c", "-fPIE"}, FLAG_COMMON | FLAG_DRIVER)),
            (V{OPTION_PROGRAM_NAME, OPT_c, OPT_fPIE}));
  EXPECT_EQ(indices(decode_all({"vuz", "-march=armv7-a", "-march=armv6", "-Wl,a", "-Wl,b"},
                               FLAG_DRIVER | FLAG_TARGET)),
            (V{OPTION_PROGRAM_NAME, OPT_march_eq, OPT_Wl_, OPT_Wl_}));
  // Of -Wall and a later -Wno-all only the last stays.
  auto all = decode_all({"vuz", "-Wall", "-Wno-all"});
  ASSERT_EQ(all.size(), 2u);
  // all[1] is the surviving -Wno-all record; value 0 marks its negative spelling.
  EXPECT_EQ(all[1].value, 0);
  // Options with errors other than the language are never pruned.
  EXPECT_EQ(indices(decode_all({"vuz", "-fdiagnostics-color=bad", "-fdiagnostics-color=never"})),
            (V{OPTION_PROGRAM_NAME, OPT_fdiagnostics_color_eq, OPT_fdiagnostics_color_eq}));

  // The plain-output expansion; the last colour setting wins and moves first.
  auto plain = decode_all({"vuz", "a.c", "-fdiagnostics-plain-output",
                           "-fdiagnostics-color=always"});
  // Seven records: the program name, the colour setting moved to slot 1 ahead of a.c in slot 2,
  // then slots 3 to 6 holding the expanded spellings from -fno-diagnostics-show-caret to
  // -fdiagnostics-path-format=separate-events. Value 1 in slot 1 shows that the explicit =always,
  // written after the expansion, is the setting kept.
  ASSERT_EQ(plain.size(), 7u);
  EXPECT_EQ(plain[1].option_index, OPT_fdiagnostics_color_eq);
  EXPECT_EQ(plain[1].value, 1);
  EXPECT_EQ(plain[2].option_index, OPTION_INPUT_FILE);
  EXPECT_EQ(text(plain[3].canonical[0]), "-fno-diagnostics-show-caret");
  EXPECT_EQ(text(plain[6].canonical[0]), "-fdiagnostics-path-format=separate-events");

  // "--param x=1" is joined into one record written "--param=x=1" that decodes as unknown; the
  // final "--param" has no word after it and stays an unknown record whose argument is the word
  // itself, so three records remain.
  std::vector<const char *> words = {"vuz", "--param", "x=1", "--param"};
  auto param = decode_all(words);
  ASSERT_EQ(param.size(), 3u);
  EXPECT_EQ(text(param[1].as_written), "--param=x=1");
  EXPECT_EQ(param[1].option_index, OPTION_UNKNOWN);
  EXPECT_EQ(text(param[2].argument), "--param");
}

TEST_F(DecodeTest, PruningStaysLinearAndMatchesTheWalk)
{
  // A long response file of cancelling options keeps exactly the last ones.
  std::vector<const char *> words = {"vuz"};
  const char *cycle[] = {"-fpic", "-Wall", "-Wno-all", "-fPIE", "-c", "-fpie"};
  // 100000 = 6 × 16666 + 4, so the last partial cycle is -fpic -Wall -Wno-all -fPIE and never
  // reaches -c; c_count must be 16666. Comparing every record with every later one would take
  // about 5 × 10^9 pairs at this size.
  for (int i = 0; i < 100000; i++)
    words.push_back(cycle[i % 6]);
  auto records = decode_all(words, FLAG_DRIVER | FLAG_COMMON);
  std::vector<std::string> kept;
  for (const auto &r : records)
    kept.push_back(text(r.as_written));
  // -c has no negation and stays every time; only the last -Wno-all and -fpie survive.
  size_t c_count = 0;
  for (const auto &k : kept)
    c_count += k == "-c";
  EXPECT_EQ(c_count, 100000u / 6 + (100000 % 6 > 4 ? 1 : 0));
  // Besides the program name and each -c, exactly two records may survive.
  EXPECT_EQ(kept.size(), 1 + c_count + 2);
  // (100000 - 1) % 6 is 3, so the last record kept must be "-fPIE".
  EXPECT_EQ(kept.back(), std::string(cycle[(100000 - 1) % 6]));
}

// The pruning walk as first described: every record against every later one.
std::vector<std::string> pruned_by_walk(const std::vector<decoded_option> &records)
{
  // A record can take part in pruning only when any errors it has are ERR_WRONG_LANGUAGE alone and
  // its index names a row of option_rows.
  auto plain = [](const decoded_option &r) {
    return !(r.errors & ~ERR_WRONG_LANGUAGE) && r.option_index < option_count;
  };
  // A row needs a negation to take part; a joined row takes part only when it rejects negative
  // forms and is its own negation, which is how repeated -march= values replace each other while
  // -Wl, values accumulate.
  auto takes_part = [&plain](const decoded_option &r) {
    if (!plain(r))
      return false;
    const option_descriptor &row = option_rows[r.option_index];
    if (row.negation_index < 0)
      return false;
    return !(row.flags & FLAG_JOINED) ||
           (row.bits.rejects_negative && size_t(row.negation_index) == r.option_index);
  };
  std::vector<std::string> out;
  const decoded_option *color = nullptr;
  for (size_t j = 0; j < records.size(); j++) {
    const decoded_option &r = records[j];
    // Colour records are pulled out of their place; only the last one seen is kept, to be put back
    // after the walk.
    if (plain(r) && r.option_index == OPT_fdiagnostics_color_eq) {
      color = &r;
      continue;
    }
    bool dropped = false;
    // An earlier record is dropped when the negation chain of any later taking-part record reaches
    // its index. Example: -march=armv7-a then -march=armv6 share one row whose negation is itself,
    // so the first step already equals the earlier index.
    if (takes_part(r))
      for (size_t k = j + 1; k < records.size() && !dropped; k++) {
        if (!takes_part(records[k]))
          continue;
        size_t later = records[k].option_index;
        int32_t next = option_rows[later].negation_index;
        // Bounded to 16 steps, so a chain that cycles without passing through the later row's own
        // index still ends.
        for (int steps = 0; steps < 16 && next >= 0; steps++) {
          // Matching the earlier index is tested before the loop-back test, so a row that is its
          // own negation drops its earlier copies instead of stopping at once.
          if (size_t(next) == r.option_index) {
            dropped = true;
            break;
          }
          if (size_t(next) == later)
            break;
          next = option_rows[next].negation_index;
        }
      }
    if (!dropped)
      out.push_back(r.as_written);
  }
  if (color)
    out.insert(out.begin() + 1, color->as_written);
  return out;
}

TEST_F(DecodeTest, PruningAgreesWithThePlainWalk)
{
  // Every entry is a single word, and the reference below decodes each one alone, so the
  // comparison relies on none of them consuming the word after it.
  const char *pool[] = {"-fpic", "-fPIC", "-fpie", "-fPIE", "-fno-pic", "-Wall", "-Wno-all",
                        "-march=armv6", "-march=armv7-a", "-Wl,x", "-cpp", "-nocpp", "-cpp=x",
                        "-pie", "-no-pie", "-shared", "-static-pie", "-gdwarf", "-gstabs+",
                        "-marm", "-mthumb", "-mno-thumb", "-c", "a.c", "-fdiagnostics-color=never",
                        "-fdiagnostics-color=bad", "-fno-diagnostics-color", "-Qn", "-Qy",
                        "-mbe8", "-mbe32", "-fuse-ld=yent", "-fuse-ld=plavo", "-unknown-thing"};
  // The second mask also sets every bit in 0xfff, which includes bit 3, used as the C bit in the
  // earlier cases.
  const uint32_t masks[] = {FLAG_DRIVER, FLAG_DRIVER | FLAG_COMMON | FLAG_TARGET | 0xfff};
  unsigned seed = 7;
  for (int round = 0; round < 400; round++) {
    uint32_t mask = masks[round % 2];
    std::vector<const char *> words = {"vuz"};
    // A linear congruential step with a fixed seed, so every run builds the same 400 lists of 0 to
    // 11 words after "vuz"; the high bits are taken because the low bits of such a generator
    // repeat with short periods.
    seed = seed * 1103515245u + 12345u;
    unsigned length = (seed >> 16) % 12;
    for (unsigned i = 0; i < length; i++) {
      seed = seed * 1103515245u + 12345u;
      words.push_back(pool[(seed >> 16) % (sizeof pool / sizeof pool[0])]);
    }
    // The reference list is built one word at a time: "vuz" and every word not starting with '-'
    // become input-file records, the rest are decoded alone with the round's mask.
    std::vector<decoded_option> one_by_one(1);
    make_input_file_option("vuz", &one_by_one[0]);
    for (size_t i = 1; i < words.size(); i++) {
      decoded_option d;
      if (words[i][0] == '-')
        d = decode({words[i]}, mask);
      else
        make_input_file_option(words[i], &d);
      one_by_one.push_back(d);
    }
    std::vector<std::string> got;
    for (const auto &r : decode_all(words, mask))
      got.push_back(r.as_written);
    // Only written forms are compared, so both paths must agree on which records survive and in
    // what order.
    ASSERT_EQ(got, pruned_by_walk(one_by_one)) << "round " << round;
  }
}

TEST_F(DecodeTest, GeneratedOptions)
{
  decoded_option d;
  // generate_option builds a record from a row index, an argument and a value; value 0 asks for
  // the negative spelling, so OPT_Wall gives "-Wno-all" and OPT_gpubnames gives "-gno-pubnames".
  // -Wall still carries ERR_WRONG_LANGUAGE under the driver mask, while -o with "a.out" gives two
  // canonical words and no error.
  generate_option(OPT_Wall, nullptr, 0, FLAG_DRIVER, &d);
  EXPECT_EQ(text(d.canonical[0]), "-Wno-all");
  EXPECT_EQ(d.errors, ERR_WRONG_LANGUAGE);
  generate_option(OPT_o, "a.out", 1, FLAG_DRIVER, &d);
  EXPECT_EQ(text(d.as_written), "-o a.out");
  EXPECT_EQ(d.canonical_count, 2u);
  EXPECT_EQ(d.errors, 0);
  generate_option(OPT_gpubnames, nullptr, 0, FLAG_DRIVER, &d);
  EXPECT_EQ(text(d.canonical[0]), "-gno-pubnames");
  generate_option(OPT_fdiagnostics_color_eq, "never", 0, FLAG_DRIVER, &d);
  EXPECT_EQ(text(d.canonical[0]), "-fdiagnostics-color=never");
  make_input_file_option("in.c", &d);
  EXPECT_EQ(d.option_index, OPTION_INPUT_FILE);
  EXPECT_EQ(text(d.as_written), "in.c");
}

// A process that decodes one command line after another, as a fuzz target
// does, releases the strings of each: memory stays flat, also for a string
// larger than a block, and decoding works again once the obstack is started.
TEST_F(DecodeTest, ReleasingTheObstackKeepsNothing)
{
  // Releasing first drops what earlier cases allocated, so the measurement below sees only this
  // case's rounds.
  release_option_obstack();  // what the other cases built
  const std::string large(100000, 'x');
  // One simulated command line: start the obstack, generate a record, concatenate a 100000-byte
  // string onto the obstack, copy the negated spelling out, then release.
  auto command_line = [&] {
    init_option_obstack();
    decoded_option d;
    generate_option(OPT_Wall, nullptr, 0, FLAG_DRIVER, &d);
    option_obstack_concat(large.c_str(), nullptr);
    // Copied into a std::string before the release, so the returned text does not point into the
    // released obstack.
    std::string negated = d.canonical[0];
    release_option_obstack();
    return negated;
  };
  // This first round runs before the baseline is taken, so any one-time allocation it makes is not
  // counted against the 50 rounds after it.
  command_line();
  size_t before = allocated_bytes();
  for (int i = 0; i < 50; i++)
    command_line();
  // Keeping even the 100000-byte string from a single round would exceed the 1000-byte margin many
  // times over.
  EXPECT_LT(allocated_bytes(), before + 1000);
  // After a release the obstack reports itself uninitialised, which is why each round must call
  // init_option_obstack first.
  EXPECT_FALSE(obstack_initialised(&option_obstack));
  EXPECT_EQ(command_line(), "-Wno-all");
  // Started again here because the suite-level setup ran only once and later cases decode without
  // starting it themselves.
  init_option_obstack();  // as the other cases expect
}

}  // namespace
