// Preprocesses arbitrary text: directives, conditionals, macro definition
// and expansion, pasting, stringifying and __VA_OPT__, printing every token
// as the text output does, resolving its virtual location at the tracking
// level the second byte chooses, and looking ahead across a client's
// deferred pragma when that byte asks. Includes are refused (the include depth limit is
// zero) so that inputs never reach the file system; the output is capped so
// that exponential expansions end. A stream read on its look-ahead schedule
// is read again without one: both must give the same tokens, header names,
// ends of lines, files, lines, columns and reports.
#include "tests/common/fuzz-reader.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum { MAX_OUTPUT_TOKENS = 200000 };

// Every way of resolving a location ends outside the macro maps, and
// unwinding to user code stops in a macro map only at a token spelled outside
// system headers (a macro of the user's own may expand to one defined in a
// system header, so the location it starts from may be spelled in one).
void check_location(linemap_set *set, location_t location, location_t previous)
{
  static const resolve_target targets[] = {RESOLVE_TO_EXPANSION, RESOLVE_TO_SPELLING,
                                           RESOLVE_TO_DEFINITION};
  for (resolve_target target : targets) {
    location_t resolved = linemap_resolve_location(set, location, target, nullptr);
    if (linemap_is_macro_location(set, resolved))
      abort();
  }
  location_t user = unwind_to_user_location(set, location, nullptr);
  if (linemap_is_macro_location(set, user) && linemap_in_system_header(set, user))
    abort();
  spelled_in_macro_definition(set, location);
  linemap_compare_locations(set, previous, location);
}

// What one reading of the stream gave, and whether it met what a look-ahead
// may change: a definition made or removed while looking ahead (a name read
// before it may mean something else), or a search for a macro's "(" that met
// a directive's line (a look-ahead runs that directive).
struct stream_record {
  linemap_set *lines;
  std::string text;
  // Reports in any order: a look-ahead makes those of the text it reads
  // before the client's own.
  std::vector<std::string> reports;
  bool looking_ahead;
  bool may_differ;
};

stream_record *&current_record()
{
  static stream_record *record;
  return record;
}

void note_place(stream_record *record, location_t location)
{
  const ordinary_map *map = nullptr;
  location = linemap_resolve_location(record->lines, location, RESOLVE_TO_EXPANSION, &map);
  expanded_location where = linemap_expand_location(record->lines, map, location);
  record->text += "@";
  record->text += where.file ? where.file : "-";
  record->text += ":" + std::to_string(where.line) + ":" + std::to_string(where.column) + " ";
}

bool note_report(preprocessor_reader *, int level, int, located_ranges *ranges, const char *format,
                 va_list *args)
{
  stream_record *record = current_record();
  char message[256];
  va_list copy;
  va_copy(copy, *args);
  vsnprintf(message, sizeof message, format, copy);
  va_end(copy);
  std::string tokens;
  tokens.swap(record->text);
  record->text = std::to_string(level) + ": " + message;
  note_place(record, located_ranges_range_loc(ranges, 0));
  record->reports.push_back(record->text);
  record->text.swap(tokens);
  return true;
}

void note_definition(preprocessor_reader *, location_t, ident_node *)
{
  if (current_record()->looking_ahead)
    current_record()->may_differ = true;
}

void note_before_definition(preprocessor_reader *reader)
{
  note_definition(reader, 0, nullptr);
}

void note_line_change(preprocessor_reader *, const preproc_token *token, int parsing_args)
{
  if (parsing_args == ARGS_SEEKING_PAREN && token->kind == TK_HASH)
    current_record()->may_differ = true;
}

} // namespace

// Reads the input once, looking ahead on its schedule when LOOK_AHEAD,
// into RECORD.
static void read_stream(const uint8_t *data, size_t size, bool look_ahead, stream_record *record)
{
  fuzz_reader f;
  preprocessor_reader *reader = fuzz_reader_open(&f, data[0]);
  uint8_t mode = data[1];
  record->lines = &f.lines;
  current_record() = record;
  reader_callbacks *callbacks = callbacks_of(reader);
  callbacks->diagnostic = note_report;
  callbacks->define = note_definition;
  callbacks->undef = note_definition;
  callbacks->before_define = note_before_definition;
  callbacks->line_change = note_line_change;
  options_of(reader)->max_include_depth = 0;
  options_of(reader)->pedantic_mode = (data[0] >> 7) & 1;
  options_of(reader)->macro_expansion_tracking = uint8_t(mode % 3);
  register_deferred_pragma(reader, "omp", "parallel", 7, (mode >> 3) & 1, false);
  reader_post_options(reader);
  define_special_builtins(reader);
  buffer_push(reader, data + 2, size - 2, false);
  enter_file_change(reader, LC_ENTER, "fuzz.c", 1, 0);

  unsigned char spelled[64];
  preproc_token previous = {};
  location_t previous_location = 0;
  for (uint32_t count = 0; count < MAX_OUTPUT_TOKENS; count++) {
    if (look_ahead && count % 7 == 0) {
      record->looking_ahead = true;
      cpp_look_ahead(reader, count % 3);
      record->looking_ahead = false;
    }
    location_t location;
    const preproc_token *token = cpp_next_token_with_location(reader, &location);
    if (token->kind == TK_EOF)
      break;
    if (token->kind == TK_PADDING)
      continue;
    check_location(&f.lines, location, previous_location);
    previous_location = location;
    record->text += std::to_string(token->kind);
    if (cpp_spelling_bound(token) < sizeof spelled) {
      unsigned char *end = cpp_write_token_text(reader, token, spelled, false);
      record->text.append(reinterpret_cast<char *>(spelled), size_t(end - spelled));
    }
    note_place(record, location);
    cpp_needs_space_between(reader, &previous, token);
    previous = *token;
  }
  fuzz_reader_check_macro_texts(reader);
  reader_finish(reader, nullptr);
  current_record() = nullptr;
  fuzz_reader_close(&f);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  if (size < 2)
    return 0;
  stream_record seen = {};
  bool look_ahead = (data[1] >> 2) & 1;
  read_stream(data, size, look_ahead, &seen);
  if (!look_ahead)
    return 0;
  stream_record plain = {};
  read_stream(data, size, false, &plain);
  std::sort(seen.reports.begin(), seen.reports.end());
  std::sort(plain.reports.begin(), plain.reports.end());
  if (!seen.may_differ && !plain.may_differ &&
      (seen.text != plain.text || seen.reports != plain.reports)) {
    for (stream_record *record : {&seen, &plain})
      for (const std::string &report : record->reports)
        record->text += "\n" + report;
    fprintf(stderr, "look-ahead changed the stream:\n%s\n---- without:\n%s\n", seen.text.c_str(),
            plain.text.c_str());
    abort();
  }
  return 0;
}

