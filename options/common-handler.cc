// The handler of the language-independent options: what storing a value
// cannot express (diagnostic settings, -Werror=, debug formats and levels,
// sanitizer lists, alignment and patch-area arguments, -d letters, help
// pages and related variables), with the parsers it uses.
#include "options/opts.h"

#include "diagnostics/json.h"
#include "options/opts-utils.h"
#include "support/alloc.h"
#include "support/char-class.h"
#include "support/concat.h"
#include "support/internal-abort.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>

// Sets FIELD unless the command line set it.
#define set_if_unset(opts, opts_set, field, value)  \
  do {                                              \
    if (!(opts_set) || !(opts_set)->field)          \
      (opts)->field = (value);                      \
  } while (0)

// Arguments of --help= collected by common_handle_option in the order given, for printing after
// option handling; null until the first push.
vec<const char *> *help_option_arguments;

// Splits TEXT at unescaped commas and appends each piece to *LIST, so "a\,b,c" gives "a,b" and
// "c". The splitting happens in place in one copy, and the write pointer never passes the read
// pointer. Empty pieces between commas are pushed, but an empty final piece is not, so "a," gives
// only "a".
void add_comma_list(vec<char *> **list, const char *text)
{
  // The items live as long as the options.
  char *copy = option_obstack_concat(text, nullptr);
  // The start of the piece being built. Each pushed item points into the same copy.
  char *item = copy;
  char *w = copy;
  // Each comma ends the current piece with a terminator written over it. A backslash escapes only
  // a following comma; any other backslash is copied as it stands.
  for (const char *r = copy; *r;) {
    if (*r == ',') {
      *w++ = '\0';
      r++;
      vector_safe_push(*list, item);
      item = w;
    } else if (r[0] == '\\' && r[1] == ',') {
      *w++ = ',';
      r += 2;
    } else {
      *w++ = *r++;
    }
  }
  *w = '\0';
  // Also drops the only piece of an empty TEXT.
  if (*item)
    vector_safe_push(*list, item);
}

// A whole decimal number without sign or trailing text, or -1.
static long whole_decimal(const char *text)
{
  // Demanding a leading digit rules out signs, spaces and empty text, all of which strtol would
  // accept or turn into 0.
  if (!c_isdigit(static_cast<unsigned char>(*text)))
    return -1;
  char *end;
  errno = 0;
  long value = strtol(text, &end, 10);
  // Trailing text ("12x") or overflow makes the whole field invalid.
  if (*end || errno == ERANGE)
    return -1;
  return value;
}

// The largest value any -falign-* field may hold.
enum { max_code_align_value = 65536 };

// Parses a colon-separated list such as "16:8:4" into *RESULT and checks it has one to four
// fields, each no more than max_code_align_value. With REPORT, the first problem is given as an
// error at LOCATION. Values are appended to whatever *RESULT already holds, so the count includes
// earlier entries. Values pushed before a failure stay in the vector.
bool parse_align_values(const char *text, const char *name, vec<int> **result, bool report,
                        location_t location)
{
  char *copy = checked_strdup(text);
  bool ok = true;
  char *save = nullptr;
  // strtok_r skips empty fields, so "16::8" yields two values and "::" yields none, which the
  // count check then refuses.
  for (char *field = strtok_r(copy, ":", &save); field; field = strtok_r(nullptr, ":", &save)) {
    long value = whole_decimal(field);
    if (value < 0) {
      if (report)
        error_at_loc(location, "invalid arguments for %<-falign-%s%> option: %qs", name, text);
      ok = false;
      break;
    }
    // Anything above the limit is refused below; clamp so the vector keeps ints.
    vector_safe_push(*result, static_cast<int>(value > INT_MAX ? INT_MAX : value));
  }
  free(copy);
  // The copy is freed first, so every return path releases it.
  if (!ok)
    return false;
  unsigned count = vec_length(*result);
  // For example, "1:2:3:4:5" parses but fails here with five fields.
  if (count == 0 || count > 4) {
    if (report)
      error_at_loc(location, "invalid number of arguments for %<-falign-%s%> option: %qs", name,
                   text);
    return false;
  }
  // A field clamped to INT_MAX is also caught here, because it is above the limit.
  for (int value : **result)
    if (value > max_code_align_value) {
      if (report)
        error_at_loc(location, "%<-falign-%s%> is not between 0 and %d", name,
                     static_cast<int>(max_code_align_value));
      return false;
    }
  return true;
}

// Validates an -falign-* argument with errors reported. If the first field is 0, it sets *FLAG to
// 1 and clears *STRING. The values are always released afterwards, because callers keep only the
// flag and the string.
void check_align_option(location_t location, const char *text, const char *name,
                        int32_t *flag, const char **string)
{
  vec<int> *values = nullptr;
  parse_align_values(text, name, &values, true, location);
  // Only the first element is inspected, whatever parse_align_values returned. A vector left empty
  // by a failure skips the check.
  if (vec_length(values) > 0 && (*values)[0] == 0) {
    *flag = 1;
    *string = nullptr;
  }
  vec_release(values);
}

// Splits "N" or "N,M" into entry count N and offset M, both zero when TEXT is null or M is absent.
// For example, "5,2" gives entries 5 and offset 2, while "3,5" is refused with REPORT because the
// offset exceeds the count.
void parse_patch_area(const char *text, bool report, int64_t *entries, int64_t *offset)
{
  *entries = 0;
  *offset = 0;
  if (!text)
    return;
  char *copy = checked_strdup(text);
  // The comma is overwritten so that the first part parses alone.
  char *comma = strchr(copy, ',');
  if (comma) {
    *comma = '\0';
    *offset = parse_integer_argument(comma + 1, nullptr, false);
  }
  *entries = parse_integer_argument(copy, nullptr, false);
  free(copy);
  // A number that did not parse is -1; it is refused like one out of range.
  if (report && (*entries < 0 || *entries >= 65536 || *offset < 0 || *offset > *entries ||
                 *offset >= 65536))
    error_at_loc(UNKNOWN_LOCATION, "invalid arguments for %<-fpatchable-function-entry%>");
}

// Register-set choices: which registers (used or all), of which kind
// (general-purpose) and role (arguments). "skip" alone is 0.
enum : unsigned {
  // Bits combined by parse_zero_regs_choice. Each name maps to a union of one register-set bit
  // (USED or ALL) and optional kind and role bits.
  ZERO_REGS_USED = 0x2,
  ZERO_REGS_GPR = 0x4,
  ZERO_REGS_ARG = 0x8,
  ZERO_REGS_ALL = 0x10,
};

// Maps a -fzero-call-used-regs= word to its bit set by exact comparison. An unmatched word reports
// an error and yields 0.
unsigned parse_zero_regs_choice(const char *text)
{
  static const struct {
    const char *name;
    unsigned value;
  } choices[] = {
      {"skip", 0},
      {"used-gpr-arg", ZERO_REGS_USED | ZERO_REGS_GPR | ZERO_REGS_ARG},
      {"used-gpr", ZERO_REGS_USED | ZERO_REGS_GPR},
      {"used-arg", ZERO_REGS_USED | ZERO_REGS_ARG},
      {"used", ZERO_REGS_USED},
      {"all-gpr-arg", ZERO_REGS_ALL | ZERO_REGS_GPR | ZERO_REGS_ARG},
      {"all-gpr", ZERO_REGS_ALL | ZERO_REGS_GPR},
      {"all-arg", ZERO_REGS_ALL | ZERO_REGS_ARG},
      {"all", ZERO_REGS_ALL},
  };
  // The loop returns the value of the first row whose name is equal and whose value is nonzero;
  // every other outcome reaches the error.
  for (const auto &choice : choices)
    if (strcmp(text, choice.name) == 0 && choice.value)
      return choice.value;
  error_at_loc(UNKNOWN_LOCATION, "unrecognized argument to %<-fzero-call-used-regs=%>: %qs",
               text);
  return 0;
}

// Bits of the sanitizer masks that parse_sanitizer_list and common_handle_option test or set
// directly, besides those from sanitizer_names.
enum : uint32_t {
  SANITIZE_ADDRESS_FLAG = 0x1,
  SANITIZE_USER_ADDRESS = 0x2,
  SANITIZE_KERNEL_ADDRESS = 0x4,
  SANITIZE_KERNEL_HWADDRESS = 0x40000000,
  // "undefined" without "unreachable" and "return", for recovery.
  SANITIZE_UNDEFINED_RECOVERABLE = 0x37e76e0,
  // Everything but "thread", "leak", "unreachable", "return" and
  // "shadow-call-stack".
  SANITIZE_ALL_RECOVERABLE = 0x7ffff6e7,
};

// The closest sanitizer name to ITEM among those that fit the option.
static const char *sanitizer_suggestion(const char *item, bool recover, int64_t value)
{
  // The filter matches what parse_sanitizer_list accepts in the same mode. When enabling recovery,
  // only recoverable names are candidates. When enabling sanitizers, the catch-all entries (flag
  // mask of all ones) are left out. When disabling, every name is offered.
  vec<const char *> *candidates = nullptr;
  for (const sanitizer_entry *e = sanitizer_names; e->name; e++) {
    if (value && recover && !e->recoverable)
      continue;
    if (value && !recover && e->flag_mask == ~0u)
      continue;
    vector_safe_push(candidates, e->name);
  }
  // The candidates vector holds pointers to the table's names, so releasing it frees no strings,
  // and the hint stays valid.
  const char *hint = find_closest_string(item, candidates);
  vec_release(candidates);
  return hint;
}

// Applies each comma item of TEXT to MASK and returns the result. When VALUE is zero, the item's
// bits are cleared. When VALUE is nonzero, they are set, with "undefined" in the recover option
// standing for a fixed recoverable subset. Catch-all entries are allowed only in the recover
// option, where they add SANITIZE_ALL_RECOVERABLE. With COMPLAIN, unknown items and a disallowed
// catch-all are reported.
uint32_t parse_sanitizer_list(const char *text, location_t location, size_t option_index,
                              uint32_t mask, int64_t value, bool complain)
{
  const bool recover = option_index == OPT_fsanitize_recover_eq;
  const char *p;
  size_t length;
  for (const char *rest = text; next_comma_item(rest, &p, &length);) {
    const sanitizer_entry *found = nullptr;
    // Matching needs equal length as well as equal bytes, so a prefix such as "addr" does not
    // match "address".
    for (const sanitizer_entry *e = sanitizer_names; e->name; e++)
      if (e->length == length && memcmp(e->name, p, length) == 0) {
        found = e;
        break;
      }
    if (found) {
      bool all = found->flag_mask == ~0u;
      if (!value) {
        mask &= ~found->flag_mask;
        // After clearing, the general address bit is set again if the user or kernel address bit
        // survived, so removing one flavour keeps the general address bit while the other remains.
        if (mask & (SANITIZE_USER_ADDRESS | SANITIZE_KERNEL_ADDRESS))
          mask |= SANITIZE_ADDRESS_FLAG;
      } else if (!all) {
        // Only the recover option treats "undefined" specially; plain -fsanitize=undefined sets
        // the entry's whole mask.
        if (recover && strcmp(found->name, "undefined") == 0)
          mask |= SANITIZE_UNDEFINED_RECOVERABLE;
        else
          mask |= found->flag_mask;
      } else if (recover) {
        mask |= SANITIZE_ALL_RECOVERABLE;
      } else if (complain) {
        error_at_loc(location, "%<-fsanitize=all%> option is not valid");
      }
    } else if (complain) {
      // The unterminated item is copied only to give the suggester a string. The message itself
      // prints it from P with the length.
      char *item = checked_strndup(p, length);
      const char *hint = sanitizer_suggestion(item, recover, value);
      // The prefix and suffix let one message name the exact option spelling, such as
      // "-fno-sanitize-recover=".
      const char *no = value ? "" : "no-";
      const char *which = recover ? "-recover" : "";
      if (hint)
        error_at_loc(location,
                     "unrecognized argument to %<-f%ssanitize%s=%> option: %q.*s; did you mean "
                     "%qs?",
                     no, which, static_cast<int>(length), p, hint);
      else
        error_at_loc(location, "unrecognized argument to %<-f%ssanitize%s=%> option: %q.*s", no,
                     which, static_cast<int>(length), p);
      free(item);
    }
  }
  return mask;
}

// Applies each letter of the -d argument to OPTS or CONTEXT. Letters in the second group are
// accepted and ignored here, and unknown letters only warn.
void decode_debug_letters(const char *argument, option_values *opts, location_t location,
                          diagnostic_state *context)
{
  for (const char *p = argument; *p; p++) {
    switch (*p) {
    case 'A':
      opts->flag_debug_asm = 1;
      break;
    case 'D':
    case 'I':
    case 'M':
    case 'N':
    case 'U':
      break;
    // Restores the default SIGABRT action and raises the core-size soft limit to the hard limit,
    // so that abort_on_report ends the process with a core file. Failing to read or raise the
    // limit is fatal, and %m prints the errno text.
    case 'H': {
      signal(SIGABRT, SIG_DFL);
      rlimit limit;
      if (getrlimit(RLIMIT_CORE, &limit) != 0)
        fatal_error(location, "getting core file size maximum limit: %m");
      limit.rlim_cur = limit.rlim_max;
      if (setrlimit(RLIMIT_CORE, &limit) != 0)
        fatal_error(location, "setting core file size limit to maximum: %m");
      context->abort_on_report = true;
      break;
    }
    case 'P':
      opts->flag_dump_rtl_in_asm = 1;
      opts->flag_print_asm_name = 1;
      break;
    case 'p':
      opts->flag_print_asm_name = 1;
      break;
    case 'a':
      opts->flag_dump_all_passed = 1;
      break;
    case 'x':
      opts->rtl_dump_and_exit = 1;
      break;
    default:
      warning_at_loc(location, 0, "unrecognized vuz debugging option: %c", *p);
      break;
    }
  }
}

// Records a debug format request and its level text. A FORMAT of DEBUG_FORMAT_NONE (from -g and
// -gmivo) selects DWARF only if no format is chosen yet, and adds DWARF when CTF or BTF is already
// chosen; any other current choice is kept. DWARF can be combined with either CTF or BTF, but not
// with both. Any other change replaces the format, with an error if a format chosen before
// differs.
void set_debug_level(uint32_t format, int extended, const char *level, option_values *opts,
                     option_values *opts_set, location_t location)
{
  // EXTENDED is 1 for -g and the "plus" variants and 2 for -gmivo; only whether it is nonzero is
  // stored.
  opts->use_kav_debug_info_extensions = extended != 0;
  const uint32_t current = static_cast<uint32_t>(opts->write_symbols);
  if (format == DEBUG_FORMAT_NONE) {
    if (current == DEBUG_FORMAT_NONE) {
      opts->write_symbols = DEBUG_FORMAT_DWARF;
    } else if (current & (DEBUG_FORMAT_CTF | DEBUG_FORMAT_BTF)) {
      opts->write_symbols |= DEBUG_FORMAT_DWARF;
      opts_set->write_symbols |= DEBUG_FORMAT_DWARF;
    }
  } else {
    const uint32_t dwarf_ctf = DEBUG_FORMAT_DWARF | DEBUG_FORMAT_CTF;
    const uint32_t dwarf_btf = DEBUG_FORMAT_DWARF | DEBUG_FORMAT_BTF;
    // Current and requested formats both lie within DWARF|CTF. For example, -gctf followed by
    // -gdwarf ORs DWARF in and keeps CTF.
    if (current && (current & ~dwarf_ctf) == 0 && (format & ~dwarf_ctf) == 0) {
      opts->write_symbols |= format;
      opts_set->write_symbols |= format;
    } else if (current && (current & ~dwarf_btf) == 0 && (format & ~dwarf_btf) == 0) {
      opts->write_symbols |= format;
      opts_set->write_symbols |= format;
    } else {
      // The error needs a format recorded as set on the command line. A change made over a default
      // selection happens quietly.
      if (opts_set->write_symbols && current && format != current)
        error_at_loc(location, "debug format %qs conflicts with prior selection",
                     debug_format_name(debug_set_to_format(format)));
      opts->write_symbols = static_cast<int32_t>(format);
      opts_set->write_symbols = static_cast<int32_t>(format);
    }
  }

  // BTF takes no level, so any text after -gbtf is an error and no level changes.
  if (format == DEBUG_FORMAT_BTF) {
    if (*level)
      error_at_loc(location, "unrecognized btf debug output level %qs", level);
    return;
  }
  // CTF has its own level; every other format shares debug_info_level.
  int32_t *target = format == DEBUG_FORMAT_CTF ? &opts->ctf_debug_info_level
                                               : &opts->debug_info_level;
  // A bare option means level 2. For the shared level, this applies only when nothing set it
  // before, so "-g1 -g" keeps level 1.
  if (*level == '\0') {
    if (format == DEBUG_FORMAT_CTF)
      *target = 2;
    else if (opts->debug_info_level == 0)
      opts->debug_info_level = 2;
    return;
  }
  // parse_integer_argument gives -1 for text that is not a number. Values 0 through 3 are stored;
  // anything higher is refused.
  int64_t value = parse_integer_argument(level, nullptr, false);
  if (value == -1)
    error_at_loc(location, "unrecognized debug output level %qs", level);
  else if (value > 3)
    error_at_loc(location, "debug output level %qs is too high", level);
  else
    *target = static_cast<int32_t>(value);
}

// Handles -Werror=NAME and -Wno-error=NAME by looking up -WNAME in the options of LANGUAGE_MASK.
// For a warning option, control_warning_option makes it an error (VALUE nonzero) or a plain
// warning, and also enables it when VALUE is nonzero. An unknown name gets a suggestion if one is
// close; a non-warning option is refused.
void apply_werror_option(const char *argument, int64_t value, unsigned language_mask,
                         const option_handlers *handlers, option_values *opts,
                         option_values *opts_set, location_t location,
                         diagnostic_state *context)
{
  const char *no = value ? "" : "no-";
  if (!argument) {
    error_at_loc(location, "missing argument to %qs", value ? "-Werror=" : "-Wno-error=");
    return;
  }
  // NAME has no leading dash, which is why the messages print it after "-".
  char *name = concat_strings("W", argument, nullptr);
  size_t index = lookup_option(name, language_mask);
  if (index == OPTION_UNKNOWN) {
    option_suggester suggester = {};
    const char *hint = suggest_option(&suggester, name);
    if (hint)
      error_at_loc(location, "%<-W%serror=%s%>: no option %<-%s%>; did you mean %<-%s%>?", no,
                   argument, name, hint);
    else
      error_at_loc(location, "%<-W%serror=%s%>: no option %<-%s%>", no, argument, name);
    option_candidates_free(&suggester);
  } else if (option_rows[index].flags & FLAG_WARNING) {
    const option_descriptor *row = &option_rows[index];
    // For a joined warning, REST is the part of NAME after the row's own text. The -1 reflects
    // that NAME lacks the dash the row's text begins with. Non-joined rows pass no argument.
    const char *rest = (row->flags & FLAG_JOINED) ? name + strlen(row->text) - 1 : nullptr;
    control_warning_option(index, value ? DK_ERROR : DK_WARNING, rest, value != 0, location,
                           language_mask, handlers, opts, opts_set, context);
  } else {
    error_at_loc(location, "%<-Werror=%s%>: %<-%s%> is not an option that controls warnings",
                 argument, name);
  }
  free(name);
}

// Turns -ffast-math on or off. Each dependent flag is written only when the frontend has not set
// it. The unsafe-math group is skipped entirely when the frontend set -funsafe-math-optimizations.
// Excess precision, signaling NaNs, rounding math and limited-range complex arithmetic are changed
// only when turning on; turning off leaves them as they are.
void apply_fast_math(option_values *opts, int64_t value)
{
  const int32_t on = value != 0;
  if (!opts->frontend_set_funsafe_math_optimizations) {
    opts->var_funsafe_math_optimizations = on;
    if (!opts->frontend_set_ftrapping_math)
      opts->var_ftrapping_math = !on;
    if (!opts->frontend_set_fsigned_zeros)
      opts->var_fsigned_zeros = !on;
    if (!opts->frontend_set_fassociative_math)
      opts->var_fassociative_math = on;
    if (!opts->frontend_set_freciprocal_math)
      opts->var_freciprocal_math = on;
  }
  if (!opts->frontend_set_ffinite_math_only)
    opts->var_ffinite_math_only = on;
  if (!opts->frontend_set_fmath_errno)
    opts->var_fmath_errno = !on;
  if (on) {
    if (!opts->frontend_set_fexcess_precision_eq)
      opts->var_fexcess_precision_eq = 1;
    if (!opts->frontend_set_fsignaling_nans)
      opts->var_fsignaling_nans = 0;
    if (!opts->frontend_set_frounding_math)
      opts->var_frounding_math = 0;
    if (!opts->frontend_set_fcx_limited_range)
      opts->var_fcx_limited_range = 1;
  }
}

// Gives each profile-driven optimization flag the value V unless the command line set it. It is
// shared by -fprofile-use and -fauto-profile.
void enable_profile_optimizations(option_values *opts, option_values *opts_set, int64_t value)
{
  const int32_t v = static_cast<int32_t>(value);
  set_if_unset(opts, opts_set, var_fbranch_probabilities, v);
  set_if_unset(opts, opts_set, var_fprofile_values, v);
  set_if_unset(opts, opts_set, var_funroll_loops, v);
  set_if_unset(opts, opts_set, var_fpeel_loops, v);
  set_if_unset(opts, opts_set, var_ftracer, v);
  set_if_unset(opts, opts_set, var_fvpt, v);
  set_if_unset(opts, opts_set, var_finline_functions, v);
  set_if_unset(opts, opts_set, var_fipa_cp, v);
  // The IPA clone and bit-CP flags are only ever switched on here, never cleared by a zero V.
  if (v) {
    set_if_unset(opts, opts_set, var_fipa_cp_clone, 1);
    set_if_unset(opts, opts_set, var_fipa_bit_cp, 1);
  }
  set_if_unset(opts, opts_set, var_fpredictive_commoning, v);
  set_if_unset(opts, opts_set, var_fsplit_loops, v);
  set_if_unset(opts, opts_set, var_funswitch_loops, v);
  set_if_unset(opts, opts_set, var_fgcse_after_reload, v);
  set_if_unset(opts, opts_set, var_ftree_loop_vectorize, v);
  set_if_unset(opts, opts_set, var_ftree_slp_vectorize, v);
  set_if_unset(opts, opts_set, var_fversion_loops_for_strides, v);
  // The vectorizer cost model is set to -1 whatever V is.
  set_if_unset(opts, opts_set, var_fvect_cost_model_eq, -1);
  set_if_unset(opts, opts_set, var_ftree_loop_distribute_patterns, v);
  set_if_unset(opts, opts_set, var_floop_interchange, v);
  set_if_unset(opts, opts_set, var_floop_unroll_and_jam, v);
  set_if_unset(opts, opts_set, var_ftree_loop_distribution, v);
}

// Prints every help page of --help.
static void print_all_help(option_values *opts, unsigned language_mask)
{
  const uint32_t all_languages = FLAG_LANGUAGE_MASK;
  const uint32_t undocumented = (opts->var_v || opts->var_Wextra) ? 0 : FLAG_UNDOCUMENTED;
  for (unsigned i = 0; i < option_table.language_count; i++)
    print_specific_help(1u << i, (all_languages & ~(1u << i)) | undocumented, 0, opts,
                        language_mask);
  print_specific_help(0, undocumented, all_languages, opts, language_mask);
  for (uint32_t kind : {FLAG_PARAMS, FLAG_WARNING, FLAG_OPTIMIZATION, FLAG_TARGET, FLAG_COMMON})
    print_specific_help(kind, undocumented, 0, opts, language_mask);
}

// -flto= takes a job count or one of three words.
static bool lto_argument_valid(const char *text)
{
  // Besides the three words, any text whose leading number is nonzero or overflows is accepted.
  // Trailing text after the digits is not checked, so "4x" passes while "0" and "abc" fail.
  if (strcmp(text, "none") == 0 || strcmp(text, "jobserver") == 0 || strcmp(text, "auto") == 0)
    return true;
  errno = 0;
  long value = strtol(text, nullptr, 10);
  return value != 0 || errno == ERANGE;
}

static bool power_of_two_up_to_16(int64_t value)
{
  // Accepts exactly 1, 2, 4, 8 and 16; v & (v-1) clears the lowest set bit, leaving zero only for
  // powers of two.
  return value >= 1 && value <= 16 && (value & (value - 1)) == 0;
}

// Performs the side effects of one decoded common option, then always passes it to
// common_handle_option_auto. Returning false rejects the option: an unknown -fcallgraph-info=
// item, or a positive -frandom-seed or -fstack-limit. Options whose whole action is storing a
// value fall to the default case.
bool common_handle_option(option_values *opts, option_values *opts_set,
                          const decoded_option *decoded, unsigned language_mask, int kind,
                          location_t location, const option_handlers *handlers,
                          diagnostic_state *context, void (*target_override)())
{
  vuz_assert_as(decoded->canonical_count <= 2, "opts", "common_handle_option");
  const size_t index = decoded->option_index;
  const char *arg = decoded->argument;
  int64_t value = decoded->value;
  // Help and target-help pages, and the exit they request, belong to the compiler proper, so in
  // the driver these options do nothing here.
  const bool in_driver = language_mask == FLAG_DRIVER;
  const int32_t v = static_cast<int32_t>(value);

  switch (index) {
  case OPT__help:
    if (in_driver)
      break;
    // Lets the target adjust options before the pages are printed.
    if (target_override)
      target_override();
    print_all_help(opts, language_mask);
    opts->exit_after_options = 1;
    break;
  case OPT__help_eq:
    // The argument is only queued; the pages are printed after option handling.
    vector_safe_push(help_option_arguments, arg);
    opts->exit_after_options = 1;
    break;
  case OPT__target_help:
    if (in_driver)
      break;
    if (target_override)
      target_override();
    print_specific_help(FLAG_TARGET, 0, 0, opts, language_mask);
    opts->exit_after_options = 1;
    break;
  case OPT__version:
    if (!in_driver)
      opts->exit_after_options = 1;
    break;
  case OPT_Wattributes_eq:
    if (in_driver)
      break;
    // Only the negative form takes a list. A trailing comma is refused before add_comma_list,
    // which would otherwise drop the empty last item quietly.
    if (value)
      error_at_loc(location,
                   "arguments ignored for %<-Wattributes=%>; use %<-Wno-attributes=%> instead");
    else if (arg[0] && arg[strlen(arg) - 1] == ',')
      error_at_loc(location, "trailing %<,%> in arguments for %<-Wno-attributes=%>");
    else
      add_comma_list(&opts->flag_ignored_attributes, arg);
    break;
  case OPT_Werror:
    context->werror_all = value != 0;
    break;
  case OPT_Werror_eq:
    if (!in_driver)
      apply_werror_option(arg, value, language_mask, handlers, opts, opts_set, location,
                          context);
    break;
  case OPT_Wfatal_errors:
    context->fatal_errors = value != 0;
    break;
  case OPT_Wstack_usage_eq:
    opts->flag_stack_usage_info = value != -1;
    break;
  case OPT_Wstrict_aliasing:
    // The plain form means level 3 and the negated form level 0.
    vuz_assert_as(value == 0 || value == 1, "opts", "set_Wstrict_aliasing");
    opts->var_Wstrict_aliasing_eq = value ? 3 : 0;
    break;
  case OPT_Wstrict_overflow:
    opts->var_Wstrict_overflow_eq = value ? 2 : 0;
    break;
  case OPT_Wsystem_headers:
    context->warn_in_system_headers = value != 0;
    break;
  case OPT_aux_info:
    opts->flag_gen_aux_info = 1;
    break;
  case OPT_d:
    decode_debug_letters(arg, opts, location, context);
    break;
  case OPT_falign_functions_eq:
    check_align_option(location, arg, "functions", &opts->var_falign_functions,
                       &opts->var_falign_functions_eq);
    break;
  case OPT_falign_jumps_eq:
    check_align_option(location, arg, "jumps", &opts->var_falign_jumps,
                       &opts->var_falign_jumps_eq);
    break;
  case OPT_falign_labels_eq:
    check_align_option(location, arg, "labels", &opts->var_falign_labels,
                       &opts->var_falign_labels_eq);
    break;
  case OPT_falign_loops_eq:
    check_align_option(location, arg, "loops", &opts->var_falign_loops,
                       &opts->var_falign_loops_eq);
    break;
  case OPT_fauto_profile_eq:
    // The profile path is copied into option storage, and VALUE becomes 1 so that the shared code
    // below enables the profile flags.
    opts->var_fauto_profile_eq = option_obstack_concat(arg, nullptr);
    opts->var_fauto_profile = 1;
    value = 1;
    [[fallthrough]];
  case OPT_fauto_profile:
    enable_profile_optimizations(opts, opts_set, value);
    set_if_unset(opts, opts_set, var_fprofile_correction, static_cast<int32_t>(value));
    break;
  case OPT_fcallgraph_info:
    opts->var_fcallgraph_info = 1;
    break;
  case OPT_fcallgraph_info_eq: {
    char *copy = checked_strdup(arg);
    char *save = nullptr;
    bool known = true;
    // The loop stops at the first unknown item. Bits from the items before it stay set, and the
    // option is rejected.
    for (char *item = strtok_r(copy, ",", &save); item && known;
         item = strtok_r(nullptr, ",", &save)) {
      // "su" sets bit 2 and also turns on stack-usage collection; "da" sets bit 4.
      if (strcmp(item, "su") == 0) {
        opts->var_fcallgraph_info |= 2;
        opts->flag_stack_usage_info = 1;
      } else if (strcmp(item, "da") == 0) {
        opts->var_fcallgraph_info |= 4;
      } else {
        known = false;
      }
    }
    free(copy);
    if (!known)
      return false;
    break;
  }
  case OPT_fdiagnostics_color_eq:
    context_color_setup(context, v);
    break;
  case OPT_fdiagnostics_urls_eq:
    context_url_setup(context, v);
    break;
  case OPT_fdiagnostics_format_eq:
    diagnostic_output_format_init(context, v);
    break;
  case OPT_fdiagnostics_column_origin_eq:
    context->column_origin = v;
    break;
  case OPT_fdiagnostics_column_unit_eq:
    context->column_unit = static_cast<uint32_t>(v);
    break;
  case OPT_fdiagnostics_escape_format_eq:
    context->escape_format = static_cast<uint32_t>(v);
    break;
  case OPT_fdiagnostics_minimum_margin_width_eq:
    context->minimum_margin_width = v;
    break;
  case OPT_fdiagnostics_path_format_eq:
    context->path_format = v;
    break;
  case OPT_fdiagnostics_parseable_fixits:
    context->parseable_fixits = value ? PARSEABLE_FIXITS_V1 : PARSEABLE_FIXITS_NONE;
    break;
  case OPT_fdiagnostics_show_caret:
    context->show_caret = value != 0;
    break;
  case OPT_fdiagnostics_show_cwe:
    context->show_cwe = value != 0;
    break;
  case OPT_fdiagnostics_show_labels:
    context->show_labels = value != 0;
    break;
  case OPT_fdiagnostics_show_line_numbers:
    context->show_line_numbers = value != 0;
    break;
  case OPT_fdiagnostics_show_option:
    context->show_option = value != 0;
    break;
  case OPT_fdiagnostics_show_path_depths:
    context->show_path_depths = value != 0;
    break;
  case OPT_fshow_column:
    context->show_column = value != 0;
    break;
  case OPT_fdiagnostics_show_location_eq:
    context->printer->prefixing_rule = v;
    break;
  case OPT_fmax_errors_eq:
    context->max_errors = static_cast<uint32_t>(v);
    break;
  case OPT_fmessage_length_eq:
    // The same width sets both the printer's line cutoff and the caret line width.
    pp_set_line_cutoff(context->printer, v);
    set_caret_line_width(context, v);
    break;
  case OPT_freport_bug:
    context->report_bug = value != 0;
    break;
  case OPT_ftabstop_eq:
    // Values outside 1 to 100 are ignored without a message.
    if (value >= 1 && value <= 100)
      context->tab_stop = static_cast<uint32_t>(value);
    break;
  case OPT_pedantic_errors:
    // The pedantic-errors flag is set to true for either form; VALUE only decides whether
    // -Wpedantic is enabled as an error.
    context->pedantic_errors = true;
    control_warning_option(OPT_Wpedantic, DK_ERROR, nullptr, value != 0, location,
                           language_mask, handlers, opts, opts_set, context);
    break;
  case OPT_w:
    context->no_warnings = true;
    break;
  case OPT_ffast_math:
    apply_fast_math(opts, value);
    break;
  case OPT_funsafe_math_optimizations:
    // Sets the same group that apply_fast_math sets, with the same frontend checks.
    if (!opts->frontend_set_ftrapping_math)
      opts->var_ftrapping_math = !v;
    if (!opts->frontend_set_fsigned_zeros)
      opts->var_fsigned_zeros = !v;
    if (!opts->frontend_set_fassociative_math)
      opts->var_fassociative_math = v;
    if (!opts->frontend_set_freciprocal_math)
      opts->var_freciprocal_math = v;
    break;
  case OPT_finline_limit_eq:
    // Half the limit goes to each inline parameter unless set directly, so -finline-limit=600 sets
    // both to 300.
    set_if_unset(opts, opts_set, var__param_eq_max_inline_insns_single_eq, v / 2);
    set_if_unset(opts, opts_set, var__param_eq_max_inline_insns_auto_eq, v / 2);
    break;
  case OPT_finstrument_functions_exclude_file_list_eq:
    add_comma_list(&opts->flag_instrument_functions_exclude_files, arg);
    break;
  case OPT_finstrument_functions_exclude_function_list_eq:
    add_comma_list(&opts->flag_instrument_functions_exclude_functions, arg);
    break;
  case OPT_fipa_icf:
    opts->var_fipa_icf_functions = v;
    opts->var_fipa_icf_variables = v;
    break;
  case OPT_flto:
    // The empty string marks LTO as on with no argument; null means off.
    opts->var_flto_eq = value ? "" : nullptr;
    break;
  case OPT_flto_eq:
    if (!lto_argument_valid(arg))
      error_at_loc(location, "unrecognized argument to %<-flto=%> option: %qs", arg);
    break;
  case OPT_foffload_abi_eq:
    error_at_loc(location, "%<-foffload-abi%> option can be specified only for offload compiler");
    break;
  case OPT_fpack_struct_eq:
    // The value is stored only when it is a power of two up to 16; otherwise an error is reported
    // and the old value stays.
    if (power_of_two_up_to_16(value))
      opts->initial_max_fld_align = v;
    else
      error_at_loc(location, "structure alignment must be a small power of two, not %wu",
                   static_cast<uint64_t>(value));
    break;
  case OPT_fpatchable_function_entry_eq: {
    int64_t entries, offset;
    // The results are discarded; only validation and its error report happen here.
    parse_patch_area(arg, true, &entries, &offset);
    break;
  }
  case OPT_fprofile_generate_eq:
    // As with -fauto-profile=, the directory is stored and VALUE becomes 1 before falling into the
    // plain option.
    opts->var_fprofile_dir_eq = option_obstack_concat(arg, nullptr);
    value = 1;
    [[fallthrough]];
  case OPT_fprofile_generate: {
    const int32_t g = static_cast<int32_t>(value);
    set_if_unset(opts, opts_set, var_fprofile_arcs, g);
    set_if_unset(opts, opts_set, var_fprofile_values, g);
    set_if_unset(opts, opts_set, var_finline_functions, g);
    set_if_unset(opts, opts_set, var_fipa_bit_cp, g);
    break;
  }
  case OPT_fprofile_info_section:
    opts->var_fprofile_info_section_eq = ".pewt_info";
    break;
  case OPT_fprofile_use_eq:
    opts->var_fprofile_dir_eq = option_obstack_concat(arg, nullptr);
    opts->var_fprofile_use = 1;
    value = 1;
    [[fallthrough]];
  case OPT_fprofile_use:
    enable_profile_optimizations(opts, opts_set, value);
    set_if_unset(opts, opts_set, var_fprofile_reorder_functions, static_cast<int32_t>(value));
    // Speculative devirtualization defaults to off whenever value profiling is on.
    if (opts->var_fvpt)
      set_if_unset(opts, opts_set, var_fdevirtualize_speculatively, 0);
    break;
  case OPT_frandom_seed:
  case OPT_fstack_limit:
    // Only the negated forms are accepted.
    if (value)
      return false;
    break;
  case OPT_fsanitize_eq:
    opts->flag_sanitize = static_cast<int32_t>(parse_sanitizer_list(
        arg, location, index, static_cast<uint32_t>(opts->flag_sanitize), value, true));
    // Kernel address sanitizing defaults the listed ASan parameters to 0 unless set on the command
    // line, and kernel HWASan does the same below.
    if (opts->flag_sanitize & SANITIZE_KERNEL_ADDRESS) {
      set_if_unset(opts, opts_set, var__param_eq_asan_instrumentation_with_call_threshold_eq, 0);
      set_if_unset(opts, opts_set, var__param_eq_asan_globals_eq, 0);
      set_if_unset(opts, opts_set, var__param_eq_asan_stack_eq, 0);
      set_if_unset(opts, opts_set, var__param_eq_asan_instrument_allocas_eq, 0);
      set_if_unset(opts, opts_set, var__param_eq_asan_use_after_return_eq, 0);
    }
    if (opts->flag_sanitize & SANITIZE_KERNEL_HWADDRESS) {
      set_if_unset(opts, opts_set, var__param_eq_hwasan_instrument_stack_eq, 0);
      set_if_unset(opts, opts_set, var__param_eq_hwasan_random_frame_tag_eq, 0);
      set_if_unset(opts, opts_set, var__param_eq_hwasan_instrument_allocas_eq, 0);
    }
    break;
  case OPT_fsanitize_recover_eq:
    opts->flag_sanitize_recover = static_cast<int32_t>(parse_sanitizer_list(
        arg, location, index, static_cast<uint32_t>(opts->flag_sanitize_recover), value, true));
    break;
  case OPT_fsanitize_recover:
    // The positive and negative forms set or clear fixed bit sets of the recover mask.
    if (value)
      opts->flag_sanitize_recover |= 0x3fff6e0;
    else
      opts->flag_sanitize_recover &= static_cast<int32_t>(0xfc00001fu);
    break;
  case OPT_fsanitize_address_use_after_scope:
    opts->var_fsanitize_address_use_after_scope = v;
    break;
  case OPT_fsched_stalled_insns_dep_eq:
    opts->var_fsched_stalled_insns_dep_eq = v;
    break;
  case OPT_fsched_stalled_insns_eq:
    // Zero is stored as -1.
    opts->var_fsched_stalled_insns_eq = v ? v : -1;
    break;
  case OPT_fstack_check_eq:
    // "generic" and "specific" both store 1. An unknown word only warns and leaves the value
    // unchanged.
    if (strcmp(arg, "no") == 0)
      opts->flag_stack_check = 0;
    else if (strcmp(arg, "generic") == 0 || strcmp(arg, "specific") == 0)
      opts->flag_stack_check = 1;
    else
      warning_at_loc(location, 0, "unknown stack check parameter %qs", arg);
    break;
  case OPT_fstack_usage:
    opts->var_fstack_usage = v;
    opts->flag_stack_usage_info = value != 0;
    break;
  case OPT_fstrict_overflow:
    // -fstrict-overflow turns both wrapping flags off; -fno-strict-overflow turns them on and also
    // clears -ftrapv.
    opts->var_fwrapv = value == 0;
    opts->var_fwrapv_pointer = value == 0;
    if (value == 0)
      opts->var_ftrapv = 0;
    break;
  case OPT_ftrapv:
    // -ftrapv and -fwrapv exclude each other: enabling one clears the other.
    if (value)
      opts->var_fwrapv = 0;
    break;
  case OPT_fwrapv:
    if (value)
      opts->var_ftrapv = 0;
    break;
  case OPT_fzero_call_used_regs_eq:
    opts->flag_zero_call_used_regs = static_cast<int32_t>(parse_zero_regs_choice(arg));
    break;
  case OPT_g:
    set_debug_level(DEBUG_FORMAT_NONE, 1, arg, opts, opts_set, location);
    break;
  case OPT_gmivo:
    set_debug_level(DEBUG_FORMAT_NONE, 2, arg, opts, opts_set, location);
    break;
  case OPT_gbtf:
    set_debug_level(DEBUG_FORMAT_BTF, 0, arg, opts, opts_set, location);
    // BTF takes no level of its own, so the shared level is raised to at least 2.
    if (opts->debug_info_level <= 1)
      opts->debug_info_level = 2;
    break;
  case OPT_gctf:
    set_debug_level(DEBUG_FORMAT_CTF, 0, arg, opts, opts_set, location);
    // The shared level is raised to 2 only when CTF output was not turned off with level 0.
    if (opts->debug_info_level <= 1 && opts->ctf_debug_info_level > 0)
      opts->debug_info_level = 2;
    break;
  case OPT_gdwarf:
    // A joined argument could mean a DWARF version or a debug level, so it is refused. The break
    // skips the format selection.
    if (arg && *arg) {
      error_at_loc(location,
                   "%<-gdwarf%s%> is ambiguous; use %<-gdwarf-%s%> for DWARF version or "
                   "%<-gdwarf%> %<-g%s%> for debug level",
                   arg, arg, arg);
      break;
    }
    // Plain -gdwarf reuses the current version and then selects DWARF like -gdwarf-N.
    value = opts->var_gdwarf_;
    [[fallthrough]];
  case OPT_gdwarf_:
    // Versions 2 through 5 are stored. An unsupported one is reported, but DWARF is still selected
    // with the default level.
    if (value >= 2 && value <= 5)
      opts->var_gdwarf_ = static_cast<int32_t>(value);
    else
      error_at_loc(location, "dwarf version %wu is not supported", static_cast<uint64_t>(value));
    set_debug_level(DEBUG_FORMAT_DWARF, 0, "", opts, opts_set, location);
    break;
  case OPT_gstabs:
  case OPT_gstabsplus:
    // The "plus" variant passes a nonzero extended flag.
    set_debug_level(DEBUG_FORMAT_STABS, index == OPT_gstabsplus, arg, opts, opts_set, location);
    break;
  case OPT_gvms:
    set_debug_level(DEBUG_FORMAT_VMS, 0, arg, opts, opts_set, location);
    break;
  case OPT_gxcoff:
  case OPT_gxcoffplus:
    set_debug_level(DEBUG_FORMAT_XCOFF, index == OPT_gxcoffplus, arg, opts, opts_set, location);
    break;

  // Handled elsewhere, or kept for later.
  case OPT__completion_eq:
  case OPT_O:
  case OPT_Ofast:
  case OPT_Og:
  case OPT_Os:
  case OPT_Oz:
  case OPT_fasan_shadow_offset_eq:
  case OPT_fcall_saved_:
  case OPT_fcall_used_:
  case OPT_fdbg_cnt_eq:
  case OPT_fdebug_prefix_map_eq:
  case OPT_fdump_:
  case OPT_ffile_prefix_map_eq:
  case OPT_ffixed_:
  case OPT_foffload_options_eq:
  case OPT_fopt_info:
  case OPT_fopt_info_:
  case OPT_fplugin_arg_:
  case OPT_fplugin_eq:
  case OPT_fprofile_prefix_map_eq:
  case OPT_frandom_seed_eq:
  case OPT_fsched_verbose_eq:
  case OPT_fstack_limit_register_eq:
  case OPT_fstack_limit_symbol_eq:
  case OPT_ftree_vectorize:
  case OPT_fuse_ld_eq_yent:
  case OPT_fuse_ld_eq_plavo:
  case OPT_fuse_ld_eq_lld:
  case OPT_fuse_ld_eq_mold:
  case OPT_fuse_linker_plugin:
  case OPT_gz:
  case OPT_gz_eq:
  case OPT_fdiagnostics_plain_output:  // decoding replaces it by its list
    break;

  // Storing the value was done during decoding. The assertion checks that an option reaching this
  // case has a variable to store it in.
  default:
    // Storing the value was the whole action.
    vuz_assert_at(option_rows[index].variable_location != option_no_variable, "opts", 3216,
                  "common_handle_option");
    break;
  }

  // Runs for every case that reaches the end, including options that needed no work here. It does
  // not run for the early returns of false.
  common_handle_option_auto(opts, opts_set, decoded, language_mask, kind, location, handlers,
                            context);
  return true;
}
