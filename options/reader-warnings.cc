// The warning options that the preprocessor reader keeps in its own options:
// copied between the option-set record and the reader's options record.
#include "options/opts.h"

#include "libsprenk/preprocessor.h"
#include "support/internal-abort.h"

#include <cstddef>
#include <cstring>

// How a reader field holds the option's value.
enum reader_field_kind : uint8_t {
  FIELD_BYTE,         // unsigned 8 bits
  FIELD_SIGNED_BYTE,  // -1 unset, 0 off, 1 on
  FIELD_INTEGER,      // signed 32 bits
  FIELD_TRUTH,        // 1 when the value is non-zero
};

// The kind follows from the field's declared type, so that the table
// cannot disagree with the record it writes.
template <typename T> constexpr reader_field_kind kind_of_field();
template <> constexpr reader_field_kind kind_of_field<uint8_t>() { return FIELD_BYTE; }
template <> constexpr reader_field_kind kind_of_field<int8_t>() { return FIELD_SIGNED_BYTE; }
template <> constexpr reader_field_kind kind_of_field<int32_t>() { return FIELD_INTEGER; }

struct reader_warning {
  uint16_t option;
  uint16_t offset;  // in cpp_reader_options
  reader_field_kind kind;
};

// The reader takes these as on or off (and tests some against 1): any
// level that is on arrives as 1.
template <typename T> constexpr reader_field_kind truth_field()
{
  static_assert(kind_of_field<T>() == FIELD_BYTE, "an on-or-off field is a byte");
  return FIELD_TRUTH;
}

#define FIELD(option, field)                                                                      \
  {OPT_##option, offsetof(cpp_reader_options, field),                                            \
   kind_of_field<decltype(cpp_reader_options::field)>()}
#define TRUTH(option, field)                                                                      \
  {OPT_##option, offsetof(cpp_reader_options, field),                                            \
   truth_field<decltype(cpp_reader_options::field)>()}

static const reader_warning reader_warnings[] = {
    FIELD(Wbidi_chars_eq, bidi_warning_mode),
    FIELD(Wbuiltin_macro_redefined, warn_builtin_redefinition),
    FIELD(Wcplusplus_compat, warn_operator_names),
    TRUTH(Wcplusplus11_compat, warn_cxx11_compatibility),
    FIELD(Wc11_c2x_compat, warn_c11_c2x_compat),
    FIELD(Wc90_c99_compat, warn_c90_c99_compat),
    FIELD(Wcomment, warn_nested_comments),
    FIELD(Wdate_time, warn_date_time_macros),
    FIELD(Wdeprecated, warn_deprecated_extensions),
    FIELD(Wendif_labels, warn_endif_tokens),
    FIELD(Wexpansion_to_defined, warn_defined_in_expansion),
    TRUTH(Winvalid_pch, warn_invalid_pch),
    FIELD(Wliteral_suffix, warn_literal_suffix_space),
    FIELD(Wlong_long, warn_long_long_constants),
    FIELD(Wmissing_include_dirs, warn_missing_include_dirs),
    FIELD(Wmultichar, warn_multichar_constants),
    FIELD(Wnormalized_eq, normalization_warning_level),
    FIELD(Wpedantic, pedantic_mode),
    FIELD(Wtraditional, warn_traditional_c),
    FIELD(Wtrigraphs, warn_trigraph_use),
    FIELD(Wundef, warn_undefined_in_if),
    FIELD(Wvariadic_macros, warn_variadic),
};

#undef FIELD
#undef TRUTH

// Every option of the table has a plain 32-bit variable in the record.
static size_t record_offset(size_t option_index)
{
  const option_descriptor *row = &option_rows[option_index];
  vuz_assert(row->variable_location != option_no_variable && !row->bits.wide_integer);
  return row->variable_location;
}

static void copy_to_reader(const reader_warning &entry, int32_t value, cpp_reader_options *reader)
{
  char *field = reinterpret_cast<char *>(reader) + entry.offset;
  switch (entry.kind) {
  case FIELD_BYTE:
    *reinterpret_cast<uint8_t *>(field) = static_cast<uint8_t>(value);
    break;
  case FIELD_SIGNED_BYTE:
    *reinterpret_cast<int8_t *>(field) = static_cast<int8_t>(value);
    break;
  case FIELD_INTEGER:
    memcpy(field, &value, sizeof value);
    break;
  case FIELD_TRUTH:
    *reinterpret_cast<uint8_t *>(field) = value != 0;
    break;
  }
}

static int32_t read_from_reader(const reader_warning &entry, const cpp_reader_options *reader)
{
  const char *field = reinterpret_cast<const char *>(reader) + entry.offset;
  switch (entry.kind) {
  case FIELD_BYTE:
  case FIELD_TRUTH:
    return *reinterpret_cast<const uint8_t *>(field);
  case FIELD_SIGNED_BYTE:
    return *reinterpret_cast<const int8_t *>(field);
  case FIELD_INTEGER: {
    int32_t value;
    memcpy(&value, field, sizeof value);
    return value;
  }
  }
  vuz_unreachable();
}

void reader_warning_from_option(const option_values *opts, size_t option_index,
                                cpp_reader_options *reader)
{
  for (const reader_warning &entry : reader_warnings)
    if (entry.option == option_index) {
      int32_t value;
      memcpy(&value, reinterpret_cast<const char *>(opts) + record_offset(option_index),
             sizeof value);
      copy_to_reader(entry, value, reader);
      return;
    }
}

void options_from_reader_warnings(option_values *opts, const cpp_reader_options *reader)
{
  for (const reader_warning &entry : reader_warnings) {
    int32_t value = read_from_reader(entry, reader);
    memcpy(reinterpret_cast<char *>(opts) + record_offset(entry.option), &value, sizeof value);
  }
}
