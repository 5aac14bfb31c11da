// Handling of decoded options: the reports of what decoding found wrong, the
// storing of values in the option-set record, the handler calls, generated
// options and warning control. The handlers themselves live elsewhere.
#include "options/opts.h"

#include "options/target-hooks.h"
#include "support/alloc.h"
#include "support/internal-abort.h"
#include "support/vec.h"

#include <cstring>

static const option_descriptor *row_of(size_t option_index)
{
  // There is no bounds check here; callers pass an index that is a real row.
  return &option_rows[option_index];
}

void *option_variable_address(size_t option_index, option_values *opts)
{
  const option_descriptor *row = row_of(option_index);
  if (row->variable_location == option_no_variable)
    return nullptr;
  // variable_location is a byte offset into option_values, so the same offset finds the matching
  // field of the set record, which has the same type.
  return reinterpret_cast<char *>(opts) + row->variable_location;
}

// Writes a plain integer variable in the width of its row.
static void put_integer(const option_descriptor *row, void *variable, int64_t value)
{
  // wide_integer rows hold an int64_t and other rows an int32_t; for the latter the value is cut
  // to 32 bits.
  if (row->bits.wide_integer)
    *static_cast<int64_t *>(variable) = value;
  else
    *static_cast<int32_t *>(variable) = static_cast<int32_t>(value);
}

static int64_t get_integer(const option_descriptor *row, const void *variable)
{
  if (row->bits.wide_integer)
    return *static_cast<const int64_t *>(variable);
  return *static_cast<const int32_t *>(variable);
}

// Sets or clears MASK in a bit variable.
static void put_bits(const option_descriptor *row, void *variable, int64_t mask, bool set)
{
  // The read-modify-write keeps the variable's other bits, which other options may own.
  int64_t bits = get_integer(row, variable);
  put_integer(row, variable, set ? bits | mask : bits & ~mask);
}

// A set record marks a string option as given by pointing at this text rather than leaving the
// pointer null.
static const char empty_string[] = "";

void store_option_value(option_values *opts, option_values *opts_set, size_t option_index,
                        int64_t value, const char *argument, int kind, location_t location,
                        diagnostic_state *context, int64_t mask)
{
  const option_descriptor *row = row_of(option_index);
  // A null record, or a row without a variable, stores nothing and classifies nothing.
  if (!opts || row->variable_location == option_no_variable)
    return;
  void *variable = option_variable_address(option_index, opts);
  if (kind != DK_UNSPECIFIED && context)
    classify_option_kind(context, static_cast<int>(option_index), kind, location);
  // handle_option passes a null opts_set for generated options, so they change the value without
  // marking it as given.
  void *set = opts_set ? option_variable_address(option_index, opts_set) : nullptr;

  switch (row->variable_kind) {
  case VAR_INTEGER:
    if (!row->bits.wide_integer) {
      // An unsigned row's value is a 64-bit unsigned number: compared as
      // signed, 2^63 and above would pass as negative and be cut to 32 bits.
      bool too_big = row->bits.unsigned_integer
                         ? static_cast<uint64_t>(value) >= 0x80000000ull
                         : value >= 0x80000000ll;
      if (too_big) {
        error_at_loc(location, "argument to %qs is bigger than %d", row->text, 2147483647);
        return;
      }
    }
    put_integer(row, variable, value);
    if (set)
      put_integer(row, set, 1);
    break;
  case VAR_EQUAL: {
    // A nonzero value stores the row's value. Zero, the negated form, stores 1 when the row's
    // value is 0 and 0 otherwise, so the two always differ. For example, row value 3 gives 3 or 0,
    // and row value 0 gives 0 or 1.
    int64_t stored = value ? row->variable_value : row->variable_value == 0 ? 1 : 0;
    put_integer(row, variable, stored);
    if (set)
      put_integer(row, set, 1);
    break;
  }
  case VAR_BIT_SET:
  case VAR_BIT_CLEAR:
    // For VAR_BIT_CLEAR the sense is inverted: a nonzero value clears the mask and zero sets it.
    // The set record receives the mask bits either way.
    put_bits(row, variable, row->variable_value,
             row->variable_kind == VAR_BIT_SET ? value != 0 : value == 0);
    if (set)
      put_bits(row, set, row->variable_value, true);
    break;
  case VAR_SIZE:
    put_integer(row, variable, value);
    // Unlike the other kinds, the set record receives the size itself rather than 1.
    if (set)
      put_integer(row, set, value);
    break;
  case VAR_STRING:
    *static_cast<const char **>(variable) = argument;
    if (set)
      *static_cast<const char **>(set) = empty_string;
    break;
  case VAR_ENUM: {
    const enum_descriptor *e = &option_enums[row->enum_index];
    int64_t stored = value;
    // With a mask, only the masked bits change. For example, current 0b1010, mask 0b0011 and value
    // 0b0001 store 0b1001.
    if (mask)
      stored = value | (e->get(variable) & ~mask);
    e->set(variable, static_cast<int>(stored));
    if (set)
      e->set(set, 1);
    break;
  }
  case VAR_DEFERRED: {
    auto **list = static_cast<vec<deferred_option> **>(variable);
    deferred_option entry = {option_index, argument, static_cast<int32_t>(value)};
    // Each occurrence appends one entry. The set record then points at the same vector as the
    // value record.
    vector_safe_push(*list, entry);
    if (set)
      *static_cast<vec<deferred_option> **>(set) = *list;
    break;
  }
  }
}

// Joins the usable names of an enumeration with single blanks into a vector
// of candidates and a text.
static char *enum_names(const enum_value_entry *values, unsigned language_mask,
                        vec<const char *> **candidates)
{
  size_t length = 0;
  for (const enum_value_entry *e = values; e->name; e++)
    if (!(e->flags & ENUM_VALUE_DRIVER_ONLY) || (language_mask & FLAG_DRIVER)) {
      vector_safe_push(*candidates, e->name);
      length += strlen(e->name) + 1;
    }
  char *text = static_cast<char *>(checked_malloc(length + 1));
  char *p = text;
  for (unsigned i = 0; i < vec_length(*candidates); i++) {
    if (i)
      *p++ = ' ';
    size_t n = strlen((**candidates)[i]);
    memcpy(p, (**candidates)[i], n);
    p += n;
  }
  *p = '\0';
  return text;
}

static void report_bad_enum(location_t location, const option_descriptor *row,
                            const char *as_written, const char *offending,
                            unsigned language_mask)
{
  const enum_descriptor *e = &option_enums[row->enum_index];
  // The group keeps the error and the note that follows it together as one diagnostic.
  diagnostic_group_enter(&global_diagnostic_state);
  if (e->unknown_value_message)
    error_at_loc(location, e->unknown_value_message, offending);
  else
    error_at_loc(location, "unrecognized argument in option %qs", as_written);
  vec<const char *> *candidates = nullptr;
  char *names = enum_names(e->values, language_mask, &candidates);
  // The closest candidate becomes a suggestion. When there is none, the note lists the valid names
  // alone.
  const char *hint = find_closest_string(offending, candidates);
  if (hint)
    inform_loc(location, "valid arguments to %qs are: %s; did you mean %qs?", row->text, names,
               hint);
  else
    inform_loc(location, "valid arguments to %qs are: %s", row->text, names);
  free(names);
  vec_release(candidates);
  diagnostic_group_leave(&global_diagnostic_state);
}

// The enum-set scan of decoding again, to name what was wrong. Answers 0 when
// nothing was, 1 with *BAD set to a malformed or unknown item, 2 with *FIRST
// and *LATER set to two items of the same set.
struct enum_set_item {
  const char *text;
  size_t length;
};

static int scan_enum_set(const option_descriptor *row, const char *argument,
                         unsigned language_mask, uint64_t used, enum_set_item *bad,
                         enum_set_item *later)
{
  const enum_value_entry *values = option_enums[row->enum_index].values;
  // A variable_value of 1 marks a row whose values fall into sets, and at most one value of each
  // set may appear in a single argument.
  const bool is_set = row->variable_value == 1;
  const char *p = argument;
  // A leading comma, an empty item between commas, or a trailing comma each report an empty bad
  // item at that point.
  if (*p == ',') {
    *bad = {p, 0};
    return 1;
  }
  for (;;) {
    const char *comma = strchr(p, ',');
    size_t length = comma ? static_cast<size_t>(comma - p) : strlen(p);
    if (length == 0) {
      *bad = {p, 0};
      return 1;
    }
    int value;
    int index = enum_name_to_value(values, p, length, &value, language_mask);
    if (index < 0) {
      *bad = {p, length};
      return 1;
    }
    if (is_set) {
      // The set number sits in the flags above ENUM_VALUE_SET_SHIFT. used holds one bit per set,
      // so set numbers must stay below 64.
      unsigned set = values[index].flags >> ENUM_VALUE_SET_SHIFT;
      if (used & (1ull << set)) {
        *later = {p, length};
        return 2;
      }
      used |= 1ull << set;
    }
    if (!comma)
      return 0;
    p = comma + 1;
  }
}

static bool report_bad_enum_set(location_t location, const option_descriptor *row,
                                const char *as_written, const char *argument,
                                unsigned language_mask)
{
  enum_set_item bad = {}, later = {};
  int found = scan_enum_set(row, argument, language_mask, 0, &bad, &later);
  if (found == 0)
    return false;
  if (found == 1) {
    char *text = checked_strndup(bad.text, bad.length);
    report_bad_enum(location, row, as_written, text, language_mask);
    free(text);
    return true;
  }
  // Restart with only the repeated set marked, so that the scan stops at the
  // earliest item of that set.
  const enum_value_entry *values = option_enums[row->enum_index].values;
  int value;
  // This lookup succeeds because the first scan has already accepted the item at later.
  int index = enum_name_to_value(values, later.text, later.length, &value, language_mask);
  unsigned set = values[index].flags >> ENUM_VALUE_SET_SHIFT;
  enum_set_item first = {};
  // Example: for "a,b,a", the first scan returns the third item as later. The rescan, with a's set
  // pre-marked, stops at the first "a", so the note says it was given twice. When "x,y" share one
  // set, first is x and the note says the two are exclusive.
  int again = scan_enum_set(row, argument, language_mask, 1ull << set, &bad, &first);
  // An item of the repeated set comes before later, so the rescan must stop with 2.
  vuz_assert_as(again == 2, "opts-common", "report_option_errors");
  char *first_text = checked_strndup(first.text, first.length);
  char *later_text = checked_strndup(later.text, later.length);
  error_at_loc(location, "invalid argument in option %qs", as_written);
  if (strcmp(first_text, later_text) == 0)
    inform_loc(location, "%qs specified multiple times in the same option", first_text);
  else
    inform_loc(location, "%qs is mutually exclusive with %qs and cannot be specified together",
               first_text, later_text);
  free(first_text);
  free(later_text);
  return true;
}

bool report_option_errors(location_t location, const option_descriptor *row,
                          const char *as_written, const char *argument, int errors,
                          unsigned language_mask)
{
  // The bits are tested in a fixed order and only the first one found is reported, so an option
  // that is both disabled and missing its argument gets only the "not supported" error.
  if (errors & ERR_DISABLED) {
    error_at_loc(location, "command-line option %qs is not supported by this configuration",
                 as_written);
    return true;
  }
  if (errors & ERR_MISSING_ARGUMENT) {
    if (row->missing_argument_message)
      error_at_loc(location, row->missing_argument_message, as_written);
    else
      error_at_loc(location, "missing argument to %qs", as_written);
    return true;
  }
  if (errors & ERR_BAD_INTEGER) {
    if (row->bits.byte_size_units)
      error_at_loc(location,
                   "argument to %qs should be a non-negative integer optionally followed by a "
                   "size unit",
                   row->text);
    else
      error_at_loc(location, "argument to %qs should be a non-negative integer", row->text);
    return true;
  }
  if (errors & ERR_OUT_OF_RANGE) {
    error_at_loc(location, "argument to %qs is not between %d and %d", row->text,
                 row->range_min, row->range_max);
    return true;
  }
  // This returns false when the rescan finds nothing wrong.
  if (errors & ERR_BAD_ENUM_SET)
    return report_bad_enum_set(location, row, as_written, argument, language_mask);
  if (errors & ERR_BAD_ENUM) {
    report_bad_enum(location, row, as_written, argument, language_mask);
    return true;
  }
  // Error bits not handled here, such as ERR_WRONG_LANGUAGE, give false and are left to the
  // caller.
  return false;
}

// Stores the value and calls every handler whose mask meets the row's flags.
static bool handle_option(option_values *opts, option_values *opts_set,
                          const decoded_option *decoded, unsigned language_mask, int kind,
                          location_t location, const option_handlers *handlers, bool generated,
                          diagnostic_state *context)
{
  size_t index = decoded->option_index;
  const option_descriptor *row = row_of(index);
  // The value is stored before any handler runs, so every handler sees it.
  if (opts && row->variable_location != option_no_variable)
    store_option_value(opts, generated ? nullptr : opts_set, index, decoded->value,
                       decoded->argument, kind, location, context, decoded->mask);
  for (uint64_t i = 0; i < handlers->num_handlers; i++) {
    const option_handler_entry &entry = handlers->handlers[i];
    // A handler runs only when its mask shares a bit with the row's flags.
    if (!(entry.mask & row->flags))
      continue;
    // The first handler that returns false stops the loop, and the remaining handlers are not
    // called.
    if (!entry.handler(opts, opts_set, decoded, language_mask, kind, location, handlers, context,
                       handlers->target_option_override_hook))
      return false;
  }
  return true;
}

void read_cmdline_option(option_values *opts, option_values *opts_set,
                         const decoded_option *decoded, location_t location,
                         unsigned language_mask, const option_handlers *handlers,
                         diagnostic_state *context)
{
  // The decoded warning comes before anything else, including the checks for unknown options.
  if (decoded->warning_message)
    warning_at_loc(location, 0, decoded->warning_message, decoded->as_written);

  switch (decoded->option_index) {
  case OPTION_UNKNOWN:
    // Without a callback, an unknown option is an error at once; with one, it is an error only
    // when the callback answers true. The message shows argument, not as_written.
    if (!handlers->unknown_option_callback || handlers->unknown_option_callback(decoded))
      error_at_loc(location, "unrecognized command-line option %qs", decoded->argument);
    return;
  case OPTION_IGNORED:
    return;
  case OPTION_REMOVED:
    // Only a removed switch given in its positive form, with a nonzero value, draws the warning.
    if (decoded->value)
      warning_at_loc(location, 0, "switch %qs is no longer supported", decoded->as_written);
    return;
  default:
    break;
  }
  // After the special codes, the index must name a real row.
  vuz_assert_as(decoded->option_index < option_count, "opts-common", "read_cmdline_option");
  const option_descriptor *row = row_of(decoded->option_index);

  if (decoded->errors) {
    if (report_option_errors(location, row, decoded->as_written, decoded->argument,
                             decoded->errors, language_mask))
      return;
    // Wrong language is handled only when report_option_errors reported none of its own bits.
    if (decoded->errors & ERR_WRONG_LANGUAGE) {
      if (handlers->wrong_lang_callback)
        handlers->wrong_lang_callback(decoded, language_mask);
      return;
    }
    // Any other combination of error bits stops at this assertion.
    vuz_assert_as(false, "opts-common", "read_cmdline_option");
  }

  // Options from the command line pass generated as false, so opts_set records them as given.
  if (!handle_option(opts, opts_set, decoded, language_mask, DK_UNSPECIFIED, location, handlers,
                     false, context))
    error_at_loc(location, "unrecognized command-line option %qs", decoded->as_written);
}

bool apply_generated_option(option_values *opts, option_values *opts_set, size_t option_index,
                            const char *argument, int64_t value, unsigned language_mask,
                            int kind, location_t location, const option_handlers *handlers,
                            bool generated, diagnostic_state *context)
{
  decoded_option decoded;
  generate_option(option_index, argument, value, language_mask, &decoded);
  return handle_option(opts, opts_set, &decoded, language_mask, kind, location, handlers,
                       generated, context);
}

void control_warning_option(size_t option_index, int kind, const char *argument, bool imply,
                            location_t location, unsigned language_mask,
                            const option_handlers *handlers, option_values *opts,
                            option_values *opts_set, diagnostic_state *context)
{
  // An alias is replaced by its target, together with the alias's fixed argument when it has one.
  // Aliases that take a separate argument or negate their target are asserted absent.
  if (option_index < option_count && row_of(option_index)->alias_target != OPTION_NONE) {
    const option_descriptor *alias = row_of(option_index);
    vuz_assert_as(!alias->bits.alias_if_separate && !alias->bits.negates_alias, "opts-common",
                  "control_warning_option");
    option_index = alias->alias_target;
    if (alias->alias_argument)
      argument = alias->alias_argument;
  }
  if (option_index == OPTION_IGNORED || option_index == OPTION_REMOVED)
    return;
  // The kind is classified even when no value is implied.
  if (context)
    classify_option_kind(context, static_cast<int>(option_index), kind, location);
  const option_descriptor *row = row_of(option_index);
  // A value is set only when imply is true and the row holds an integer, a size or an enum.
  if (!imply || (row->variable_kind != VAR_INTEGER && row->variable_kind != VAR_SIZE &&
                 row->variable_kind != VAR_ENUM))
    return;

  int64_t value = 1;
  // An empty argument counts as none unless the row's argument is optional.
  if (argument && *argument == '\0' && !row->bits.argument_optional)
    argument = nullptr;
  if (!argument && (row->flags & FLAG_JOINED)) {
    if (row->missing_argument_message)
      error_at_loc(location, row->missing_argument_message, row->text);
    else
      error_at_loc(location, "missing argument to %qs", row->text);
    return;
  }
  if (argument) {
    if (row->bits.unsigned_integer || row->bits.wide_integer) {
      // Empty text remains here only for an optional argument, and it stores 0.
      if (*argument == '\0') {
        value = 0;
      } else {
        int error;
        value = parse_integer_argument(argument, &error, row->bits.byte_size_units);
        if (error) {
          // The row's own text stands in for the as-written text in the report.
          report_option_errors(location, row, row->text, argument, ERR_BAD_INTEGER,
                               language_mask);
          return;
        }
      }
    }
    if (row->variable_kind == VAR_ENUM) {
      const enum_value_entry *values = option_enums[row->enum_index].values;
      int enum_value;
      // On success, value takes the enum value and argument is replaced by that value's name from
      // enum_value_to_name.
      if (enum_name_to_value(values, argument, 0, &enum_value, language_mask) < 0) {
        report_option_errors(location, row, row->text, argument, ERR_BAD_ENUM, language_mask);
        return;
      }
      value = enum_value;
      enum_value_to_name(values, &argument, enum_value, language_mask);
    }
  }
  // generated is false, so the implied value is marked in opts_set like a user's option.
  apply_generated_option(opts, opts_set, option_index, argument, value, language_mask, kind,
                         location, handlers, false, context);
}

int option_enabled_state(size_t option_index, unsigned language_mask, void *opts)
{
  const option_descriptor *row = row_of(option_index);
  uint32_t languages = row->flags & FLAG_LANGUAGE_MASK;
  // A row restricted to some languages, and not common, gives 0 when none of its languages is in
  // the mask. This check comes before the variable is read.
  if (languages && !(row->flags & FLAG_COMMON) && !(languages & language_mask))
    return 0;
  // -1 stands for a state that cannot be told.
  if (!opts || row->variable_location == option_no_variable)
    return -1;
  const void *variable = option_variable_address(option_index, static_cast<option_values *>(opts));
  switch (row->variable_kind) {
  case VAR_INTEGER: {
    int64_t v = get_integer(row, variable);
    // The answer is the sign of the value: 5 gives 1, -2 gives -1 and 0 gives 0.
    return v > 0 ? 1 : v < 0 ? -1 : 0;
  }
  case VAR_EQUAL:
    return get_integer(row, variable) == row->variable_value;
  case VAR_BIT_CLEAR:
    return (get_integer(row, variable) & row->variable_value) == 0;
  case VAR_BIT_SET:
    return (get_integer(row, variable) & row->variable_value) != 0;
  case VAR_SIZE:
    // A size of -1 means the option was not given.
    return get_integer(row, variable) != -1;
  default:
    return -1;
  }
}

bool read_option_state(option_values *opts, size_t option_index, option_state_view *view)
{
  const option_descriptor *row = row_of(option_index);
  if (!opts || row->variable_location == option_no_variable)
    return false;
  void *variable = option_variable_address(option_index, opts);
  switch (row->variable_kind) {
  case VAR_DEFERRED:
    return false;
  case VAR_BIT_SET:
  case VAR_BIT_CLEAR:
    // A mask of ~0u means the language test never yields 0, so the state here is 0 or 1. It is
    // kept in view->byte, and the view points into itself.
    view->byte = static_cast<unsigned char>(option_enabled_state(option_index, ~0u, opts));
    view->data = &view->byte;
    view->size = 1;
    return true;
  case VAR_STRING: {
    const char *text = *static_cast<const char **>(variable);
    // A null string is viewed as empty. The size counts the terminator, so an empty string has
    // size 1.
    if (!text)
      text = empty_string;
    view->data = text;
    view->size = strlen(text) + 1;
    return true;
  }
  case VAR_ENUM:
    view->data = variable;
    // An enum's width comes from its enum descriptor, not from the row.
    view->size = option_enums[row->enum_index].variable_size;
    return true;
  default:
    view->data = variable;
    // Every other kind is viewed as its raw 4 or 8 bytes, by the row's width.
    view->size = row->bits.wide_integer ? 8 : 4;
    return true;
  }
}

bool target_handle_option(option_values *opts, option_values *opts_set,
                          const decoded_option *decoded, unsigned, int kind, location_t location,
                          const option_handlers *, diagnostic_state *context, void (*)())
{
  // Only the global diagnostic state and an unspecified kind are accepted. The language mask,
  // handlers and hook parameters are not used; the target hook receives the rest.
  vuz_assert_as(context == &global_diagnostic_state, "opts-common", "target_handle_option");
  vuz_assert_as(kind == DK_UNSPECIFIED, "opts-common", "target_handle_option");
  return target_hooks.handle_option(opts, opts_set, decoded, location);
}
