// Preprocesses arbitrary text: directives, conditionals, macro definition
// and expansion, pasting, stringifying and __VA_OPT__, module lines and
// includes, printing every token as the text output does and resolving its
// virtual location at the tracking level the second byte chooses. That byte
// also turns module support on, defers "omp parallel" with or without
// expansion, and says whether the stream is read looking ahead and how
// deep. After the main text the input may hold up to four headers, the
// fourth taking the rest of the input: each after a record separator
// (0x1e), "h1.h", then "h2.h" and so on, or after a unit separator (0x1f)
// in the subdirectory "sub/", "sub/h1.h" and so on. They are the only files
// an include finds, written for each input into a scratch directory and
// removed after it; the output is capped so that exponential expansions
// end.
//
// A stream read on its look-ahead schedule, from the client's loop, from
// the conditional-macro callback ("vector" stays a name, "pixel" expands)
// and from the definition callbacks (before_define, define, undef), is read
// again without one: both must give the same tokens, spelled whole, with
// the space before each (and the padding an expansion leaves), header
// names, line changes, files entered and left, lines, columns and reports,
// but for what the look-ahead's contract lets it change.
//
// A directive run while looking ahead may change the meaning of a token
// read before it: the input is skipped when it defines or removes a name
// that a token read ahead may come to mean, or moves __COUNTER__ past one,
// or enters or leaves a file after a token that may come to mean _Pragma,
// whose "once" takes effect only when read again. So is one where a poison
// by a _Pragma operator runs after a look-ahead has read a name it poisons.
// A module line read ahead before the macro call whose arguments hold it is
// lexed as one: that call's expansion is left out (and the input, where an
// angled header name on it holds more than letters, digits and "._-+~"), and the reports of an
// angled header name left open on it, or of the line in an included file,
// may be added; an angled header name's text gives none of its tokens'
// reports, and its NUL bytes are reported kept. Where a search for a macro's "("
// meets a directive's line, the line changes told there may differ; the end
// of a file among a macro's arguments may tell none. After a _Pragma
// operator the reports may differ in their columns. Some reports are placed
// at the token before the current one in the reader's chain, or at the line
// the reader is at, which a look-ahead lays out otherwise, and a _Pragma
// operator's text runs at the place before the tokens read ahead: those
// reports, and the line change of a pragma run there, may stand at another
// place, in another file too. A directive that a look-ahead runs before the
// macro call whose arguments hold it runs outside them, and cannot tell
// that it is not portable there. Where the output cap cuts the stream
// short, a look-ahead may have entered or left a file or made a report past
// the cut, which the plain read never reaches: the reading with look-aheads
// may hold such ones after all of the other's, told ahead since the client
// last took every token read ahead.
#include "fuzz/scratch.h"
#include "support/char-class.h"
#include "tests/common/fuzz-reader.h"
#include "tests/common/reader-probes.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

enum { MAX_OUTPUT_TOKENS = 200000, MAX_HEADERS = 4, MAX_INCLUDE_DEPTH = 6 };
// Between the main text and each header: one of the scratch directory, or
// one of its subdirectory.
const uint8_t HEADER_SEPARATOR = 0x1e, SUBDIRECTORY_HEADER_SEPARATOR = 0x1f;
const char SUBDIRECTORY[] = "sub/";
const char EMBEDDED_DIRECTIVE[] = "embedding a directive within macro arguments is not portable";
const char POISONED_USE[] = "attempt to use poisoned \"%s\"";
// What reading a header name left open reports: one cut short, no
// directory to search.
// What a module line read ahead among a macro's arguments may report.
const char *const MODULE_LINE_REPORTS[] = {
    "module control-line cannot be in included file",
    "module control-line \"%s\" cannot be an object-like macro"};
const char *const HEADER_LOOKUPS[] = {"missing terminating > character",
                                      "no include path in which to search for %s"};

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

// ---- The headers ----

struct header_files {
  std::string directory; // ends in '/'
  // Each one written for this input, by its name from the directory.
  std::vector<std::string> names;
};

header_files &headers()
{
  static header_files files = {fuzz_scratch_name("vuz-macro-fuzz-") + "/", {}};
  return files;
}

bool separates_headers(uint8_t c)
{
  return c == HEADER_SEPARATOR || c == SUBDIRECTORY_HEADER_SEPARATOR;
}

// Writes the headers after the main text, which it returns; the last
// header holds the rest of the input. Each directory's headers are "h1.h",
// "h2.h" and so on, in order.
std::string write_headers(const uint8_t *text, size_t size)
{
  header_files &files = headers();
  mkdir(files.directory.c_str(), 0700);
  const uint8_t *end = text + size;
  const uint8_t *piece_end = std::find_if(text, end, separates_headers);
  std::string main(text, piece_end);
  files.names.clear();
  uint32_t numbers[2] = {0, 0};
  while (piece_end != end && files.names.size() < MAX_HEADERS) {
    bool below = *piece_end == SUBDIRECTORY_HEADER_SEPARATOR;
    const uint8_t *piece = piece_end + 1;
    piece_end = files.names.size() + 1 == MAX_HEADERS ? end
                                                      : std::find_if(piece, end, separates_headers);
    std::string name = std::string(below ? SUBDIRECTORY : "") + "h" +
                       std::to_string(++numbers[below]) + ".h";
    if (below)
      mkdir((files.directory + SUBDIRECTORY).c_str(), 0700);
    FILE *f = fopen((files.directory + name).c_str(), "wb");
    // Without its headers the input would be read as some other one.
    if (f == nullptr)
      abort();
    fwrite(piece, 1, size_t(piece_end - piece), f);
    fclose(f);
    files.names.push_back(name);
  }
  return main;
}

// Only the headers written for this input are there, each by its whole
// name ("sub/h1.h" from a header of "sub/" too): the reader keeps what it
// finds for a name in a directory.
char *header_path(const char *name, search_dir *)
{
  const header_files &files = headers();
  for (const std::string &written : files.names)
    if (written == name)
      return strdup((files.directory + name).c_str());
  return nullptr;
}

// ---- What may differ ----

// A name defined or removed while looking ahead, at the directive's line;
// an empty name is one the callbacks did not tell (a pop_macro that brings
// back a definition of a name that had none).
struct name_change {
  std::string name;
  location_t at;
};

// A token as the client reads it, with the place of the outermost
// expansion it comes from (or its own), and the line changes told while it
// was read.
struct token_slot {
  std::string line_changes;
  std::string token;
  std::string place;
  bool line_changes_may_differ;
};

// What one reading of the stream gave.
struct stream_record {
  fuzz_reader *reader;
  // A slot for each token, and a last one for the line changes told before
  // the end.
  std::vector<token_slot> slots;
  // The files entered, left and renamed, in order: a look-ahead that runs an
  // include tells them before the tokens ahead of it.
  std::string files;
  // Reports in any order: a look-ahead makes those of the text it reads
  // before the client's own. Each without its column too.
  std::vector<std::string> reports, report_lines;
  // Each report without its place, and those a _Pragma operator's text
  // gave, which may stand anywhere in the other reading.
  std::vector<std::string> report_texts;
  std::set<std::string> pragma_text_reports;
  // Those of reading a header name, with their columns and without, and
  // those of a module line in an included file read ahead.
  std::set<std::string> header_lookups;
  // The places ("@FILE:LINE") of the angled header names read ahead, each
  // with its first column.
  std::multimap<std::string, uint32_t> angled_names_ahead;
  // One of them holds what its tokens would read otherwise among a macro's
  // arguments: a "(", ")" or "," that nests, ends or splits them, a quote or
  // "/" that starts a literal or comment taking more in, or white space and
  // other bytes that a stringified or pasted argument spells otherwise.
  bool angled_name_reads_otherwise;
  // The schedule: whether to look ahead, the first index, and how many
  // look-aheads were made.
  bool look_ahead;
  uint32_t depth;
  uint32_t look_aheads;
  // Look-aheads under way, and the names they changed.
  int looking_ahead;
  std::vector<name_change> changes;
  // A definition begun and not yet named: one that failed, or a pop_macro
  // that restores a name no client hears of. An error after it does not
  // tell which, as it may be a later line's.
  bool definition_pending;
  // The next slot's line changes may differ too.
  bool next_line_changes_may_differ;
  // The places of the macro calls whose expansions may differ, and whether
  // the token read next comes from one.
  std::set<std::string> calls_may_differ;
  bool in_call_that_may_differ;
  // A ")" whose line change was told: the token read next when it starts a
  // line, else the end of a _Pragma operator that ran.
  bool closing_told;
  preproc_token closing;
  bool pragma_operator_ran;
  // The uses of poisoned names reported.
  uint32_t poisoned_uses;
  bool may_differ;
  // The output cap cut the stream short. The files entered, left and
  // renamed and the texts of the reports told while looking ahead since the
  // client last took every token read ahead: any of them may be of text
  // past the cut, which the plain read never reaches. Those told before
  // are of tokens the plain read has taken too.
  bool cut_short;
  std::multiset<std::string> files_ahead;
  std::vector<std::string> report_texts_ahead;
  // A look-ahead from the callback told before a definition, a #undef or a
  // pop_macro read a literal that a name touches: it may differ unless that
  // callback was a #define's, where both readings lex the line alike.
  bool literal_before_removal;
};

stream_record *&current_record()
{
  static stream_record *record;
  return record;
}

// A _Pragma operator runs when read again, after a look-ahead may have read
// past it: a name it restores (pop_macro) may change the meaning of the
// tokens read ahead, as a directive read ahead may. Those are set aside
// while the operator runs, out of sight, so any look-ahead before it counts.
void note_name_change_by_pragma_operator(preprocessor_reader *reader, stream_record *record)
{
  if (record->look_ahead && record->look_aheads && probe_in_pragma_operator(reader))
    record->may_differ = true;
}

void note_name_change(stream_record *record, const char *name, location_t at)
{
  record->definition_pending = false;
  if (record->looking_ahead)
    record->changes.push_back({name, at});
}

std::string place(linemap_set *lines, location_t location, std::string *column)
{
  const ordinary_map *map = nullptr;
  location = linemap_resolve_location(lines, location, RESOLVE_TO_EXPANSION, &map);
  expanded_location where = linemap_expand_location(lines, map, location);
  *column = ":" + std::to_string(where.column);
  return std::string("@") + (where.file ? where.file : "-") + ":" + std::to_string(where.line);
}

// A _Pragma("once") read ahead takes effect when it is read again, in the
// file read then: where a look-ahead has entered or left a file after it,
// its header may be read again. A token read ahead before that which may
// come to mean _Pragma is changed.
void note_file_change(preprocessor_reader *, const ordinary_map *map)
{
  stream_record *record = current_record();
  if (map == nullptr) {
    record->files += "end\n";
    return;
  }
  std::string entry = std::to_string(map->reason) + " " + map->file_name + ":" +
                      std::to_string(map->first_line) + " " +
                      std::to_string(map->in_system_header) + "\n";
  if (record->looking_ahead) {
    record->changes.push_back({"_Pragma", map->start});
    record->files_ahead.insert(entry);
  }
  record->files += entry;
}

// The reports placed at the token before the current one in the reader's
// chain, or at the line the reader is at, not at a place of their own:
// after a look-ahead that may be in another file.
const char *const CHAIN_PLACED[] = {
    "_Pragma takes a parenthesized string literal",
    "macro \"%s\" requires %u arguments, but only %u given",
    "macro \"%s\" passed %u arguments, but takes just %u",
    "invoking macro %s argument %d: empty macro arguments are undefined in ISO C90",
    "invoking macro %s argument %d: empty macro arguments are undefined in ISO C++98",
};

// Whether a look-ahead may move the report of FORMAT anywhere: one placed
// by the chain, or any on a _Pragma operator's text, which runs at the place
// before the tokens read ahead.
bool moved_anywhere(preprocessor_reader *reader, const char *format)
{
  for (const char *placed : CHAIN_PLACED)
    if (strcmp(format, placed) == 0)
      return true;
  return probe_in_pragma_operator(reader);
}

bool note_report(preprocessor_reader *reader, int level, int, located_ranges *ranges,
                 const char *format, va_list *args)
{
  stream_record *record = current_record();
  char message[256];
  va_list copy;
  va_copy(copy, *args);
  vsnprintf(message, sizeof message, format, copy);
  va_end(copy);
  location_t location = located_ranges_range_loc(ranges, 0);
  std::string column;
  std::string where = place(&record->reader->lines, location, &column);
  std::string text = std::to_string(level) + ": " + message;
  if (moved_anywhere(reader, format)) {
    where.clear();
    column.clear();
  }
  if (probe_in_pragma_operator(reader))
    record->pragma_text_reports.insert(text);
  if (record->looking_ahead)
    record->report_texts_ahead.push_back(text);
  record->report_texts.push_back(text);
  std::string line = text + where;
  record->report_lines.push_back(line);
  record->reports.push_back(line + column);
  for (const char *lookup : HEADER_LOOKUPS)
    if (strcmp(format, lookup) == 0)
      record->header_lookups.insert({line, line + column});
  for (const char *report : MODULE_LINE_REPORTS)
    if (record->looking_ahead && strcmp(format, report) == 0)
      record->header_lookups.insert({line, line + column});
  if (strcmp(format, POISONED_USE) == 0)
    record->poisoned_uses++;
  // Poisoning a macro takes its definition away.
  if (strcmp(format, "poisoning existing macro \"%s\"") == 0) {
    va_copy(copy, *args);
    note_name_change(record, va_arg(copy, const char *), location);
    va_end(copy);
  }
  return true;
}

// A word that may start a module line: as written, or as a control line
// hands it on, with a trailing blank that no source text spells ("import ").
bool module_line_keyword(const preproc_token *token)
{
  if (token->kind != TK_NAME)
    return false;
  const ident_node *node = token->value.ident.node;
  std::string word(node->text, node->length);
  if (!word.empty() && word.back() == ' ')
    word.pop_back();
  return word == "import" || word == "export" || word == "module" || word == "__import";
}

// A search for a macro's "(" that meets a directive's line may tell other
// line changes where a look-ahead has run that directive: those told while
// the macro's name is read and while the token after it is.
void note_paren_search_over_directive(stream_record *record)
{
  record->slots.back().line_changes_may_differ = true;
  record->next_line_changes_may_differ = true;
}

// A module line that a look-ahead read before the macro call whose arguments
// hold it was taken as one, which the plain read never does among arguments:
// the arguments, and so the call's expansion, may differ.
void note_module_line_in_call(stream_record *record)
{
  record->in_call_that_may_differ = true;
}

// The token read next after such a module line is the first of the call's
// expansion, or the one after it when it is empty.
void note_token_place(stream_record *record, const std::string &place)
{
  token_slot &slot = record->slots.back();
  slot.place = place;
  if (record->in_call_that_may_differ)
    record->calls_may_differ.insert(place);
  record->in_call_that_may_differ = false;
}

void next_slot(stream_record *record)
{
  record->slots.emplace_back();
  record->slots.back().line_changes_may_differ = record->next_line_changes_may_differ;
  record->next_line_changes_may_differ = false;
}

// A _Pragma operator that ran tells the line change of its ")"; a line that
// starts with ")" tells one too, and that ")" is the token read next.
void settle_closing(stream_record *record, const preproc_token *next)
{
  if (!record->closing_told)
    return;
  record->closing_told = false;
  if (next == nullptr || next->kind != TK_CLOSE_PAREN || !(next->flags & TOK_LINE_START) ||
      next->location != record->closing.location)
    record->pragma_operator_ran = true;
}

void note_line_change(preprocessor_reader *reader, const preproc_token *token, int parsing_args)
{
  stream_record *record = current_record();
  settle_closing(record, nullptr);
  if (parsing_args == ARGS_SEEKING_PAREN && token->kind == TK_HASH)
    note_paren_search_over_directive(record);
  // Without module support no line is a module line, whatever its first word.
  if (parsing_args != ARGS_NONE && record->look_ahead && options_of(reader)->module_support &&
      module_line_keyword(token))
    note_module_line_in_call(record);
  if (token->kind == TK_CLOSE_PAREN && parsing_args == ARGS_NONE) {
    record->closing_told = true;
    record->closing = *token;
  }
  // The end of the input or of a header, where a macro's "(" is sought or
  // its arguments are read, tells its line only where no look-ahead read it.
  if (token->kind == TK_EOF && parsing_args != ARGS_NONE)
    return;
  std::string column;
  std::string where = place(&record->reader->lines, token->location, &column);
  // A pragma that a _Pragma operator runs tells its line at the place
  // before the tokens read ahead.
  if (probe_in_pragma_operator(reader))
    where = column = "";
  record->slots.back().line_changes += "[" + std::to_string(parsing_args) + where + column + "]";
}

// The names a token may come to mean: its own, and through the macros
// defined now every name their bodies hold; ANY when a paste may make a name
// of its own, or a _Pragma may push or pop any.
struct reached_names {
  std::set<std::string> names;
  bool any;
};

void reach_names(preprocessor_reader *reader, const std::string &first, reached_names *reached)
{
  std::vector<std::string> work = {first};
  while (!work.empty()) {
    std::string name = work.back();
    work.pop_back();
    if (!reached->names.insert(name).second)
      continue;
    if (name == "_Pragma") {
      reached->any = true;
      return;
    }
    ident_node *node = cpp_intern(reader, name.data(), uint32_t(name.size()));
    if (node->kind != IK_MACRO)
      continue;
    uint64_t length = 0;
    const unsigned char *text = cpp_macro_text(reader, node, &length);
    std::string body(reinterpret_cast<const char *>(text), text ? length : 0);
    // A universal character name spells a name other than its node's text.
    if (text == nullptr || body.find("##") != std::string::npos ||
        body.find("%:%:") != std::string::npos || body.find("\\u") != std::string::npos ||
        body.find("\\U") != std::string::npos) {
      reached->any = true;
      return;
    }
    // Names are split where the tokeniser splits them: a byte that is no
    // UTF-8 character of a name is a token of its own. Words of a number are
    // no names.
    const unsigned char *start = reinterpret_cast<const unsigned char *>(body.data());
    const unsigned char *end = start + body.size();
    for (const unsigned char *p = start; p < end;) {
      const unsigned char *word = p;
      while (uint32_t length = probe_name_char_length(reader, p, end))
        p += length;
      if (p == word)
        p++;
      else if (!(*word >= '0' && *word <= '9'))
        work.push_back(std::string(word, p));
    }
  }
}

// Whether TOKEN was read before a directive at AT: a token of an expansion
// was, and a token of the file stands where it was read.
bool read_before(linemap_set *lines, const preproc_token *token, location_t at)
{
  location_t location = token->location;
  if (location_is_adhoc(location))
    location = adhoc_locus(lines, location);
  return linemap_is_macro_location(lines, location) || location < at;
}

bool changes_meaning(const std::vector<name_change> &changes, const reached_names &reached,
                     linemap_set *lines, const preproc_token *token)
{
  for (const name_change &change : changes)
    if (read_before(lines, token, change.at) && (reached.any || reached.names.count(change.name)))
      return true;
  return false;
}

int add_function_like(preprocessor_reader *reader, ident_node *node, void *data)
{
  if (node->kind == IK_MACRO) {
    const unsigned char *text = cpp_macro_text(reader, node);
    if (text == nullptr || text[node->length] == '(')
      static_cast<std::vector<std::string> *>(data)->push_back(node->text);
  }
  return 1;
}

// The tokens up to INDEX places ahead. A look-ahead stops at a deferred
// pragma's PRAGMA token that it reads, giving it for every index past it; a
// PRAGMA token that an expansion holds (from a _Pragma operator) is read
// past.
std::vector<preproc_token> tokens_ahead(preprocessor_reader *reader, uint32_t index)
{
  std::vector<preproc_token> tokens;
  for (uint32_t i = 0; i <= index; i++) {
    const preproc_token *token = cpp_look_ahead(reader, i);
    tokens.push_back(*token);
    if (token->kind != TK_PRAGMA || i == index)
      continue;
    const preproc_token *next = cpp_look_ahead(reader, i + 1);
    if (next->kind == TK_PRAGMA && next->location == token->location)
      break;
  }
  return tokens;
}

// From a callback told of a #undef or pop_macro, a look-ahead lexes the
// rest of the line while the name is still a macro: a literal that a name
// touches ends before it, where the plain read, lexing after the removal,
// may take the name as the literal's suffix.
bool literal_touches_name(const std::vector<preproc_token> &tokens)
{
  for (size_t i = 1; i < tokens.size(); i++)
    if (tokens[i].kind == TK_NAME && !(tokens[i].flags & TOK_SPACE_BEFORE) &&
        tokens[i - 1].kind >= TK_CHAR && tokens[i - 1].kind <= TK_UTF8STRING)
      return true;
  return false;
}

// Whether the names changed since change FIRST, and __COUNTER__ when it
// moved, may change the meaning of a token read before them: one of those
// up to INDEX read ahead, or the conditional macro NAME, or a function-like
// macro whose arguments are being expanded (none from the client's loop).
bool look_ahead_may_differ(stream_record *record, size_t first, uint32_t counter,
                           uint32_t index, const preproc_token *name)
{
  preprocessor_reader *reader = record->reader->reader;
  linemap_set *lines = &record->reader->lines;
  std::vector<name_change> changes(record->changes.begin() + long(first), record->changes.end());
  if (probe_counter(reader) != counter)
    changes.push_back({"__COUNTER__", ~location_t(0)});
  if (changes.empty())
    return false;
  for (const name_change &change : changes)
    if (change.name.empty())
      return true;
  if (name) {
    std::vector<std::string> roots = {name->value.ident.node->text};
    cpp_each_identifier(reader, add_function_like, &roots);
    reached_names reached = {};
    for (const std::string &root : roots)
      reach_names(reader, root, &reached);
    if (changes_meaning(changes, reached, lines, name))
      return true;
  }
  for (const preproc_token &token : tokens_ahead(reader, index)) {
    reached_names reached = {};
    if (token.flags & TOK_PASTE_NEXT)
      reached.any = true;
    else if (token.kind == TK_NAME)
      reach_names(reader, token.value.ident.node->text, &reached);
    else
      continue;
    if (changes_meaning(changes, reached, lines, &token))
      return true;
  }
  return false;
}

// Looks ahead on the schedule, from the client's loop or, NAME set, from
// the conditional-macro callback asked of it; IN_REMOVAL, from the
// callback told before a definition, a #undef or a pop_macro is made, or
// from the one told of a removal.
// An angled header name read ahead on a module line among a macro's
// arguments is one token, where the plain read lexes its text as tokens.
// The look-ahead may have lexed it past the index asked for.
void note_angled_names_ahead(stream_record *record)
{
  preprocessor_reader *reader = record->reader->reader;
  for (uint32_t i = 0; i < probe_tokens_read_ahead(reader); i++) {
    const preproc_token *token = probe_token_read_ahead(reader, i);
    if (token->kind != TK_HEADER_NAME)
      continue;
    std::string column;
    std::string where = place(&record->reader->lines, token->location, &column);
    record->angled_names_ahead.insert({where, uint32_t(std::stoul(column.substr(1)))});
    const unsigned char *text = token->value.str.text;
    if (!std::all_of(text, text + token->value.str.length, [](unsigned char c) {
          return c_isalnum(c) || (c != 0 && strchr("<>._-+~", c) != nullptr);
        }))
      record->angled_name_reads_otherwise = true;
  }
}

void look_ahead(stream_record *record, const preproc_token *name, bool in_removal = false)
{
  uint32_t index = (record->depth + 3 * record->look_aheads++) % 17;
  preprocessor_reader *reader = record->reader->reader;
  size_t first = record->changes.size();
  uint32_t counter = probe_counter(reader);
  record->looking_ahead++;
  cpp_look_ahead(reader, index);
  record->looking_ahead--;
  note_angled_names_ahead(record);
  if (record->definition_pending && record->looking_ahead == 0) {
    record->changes.push_back({"", 0});
    record->definition_pending = false;
  }
  if (look_ahead_may_differ(record, first, counter, index, name))
    record->may_differ = true;
  if (in_removal && literal_touches_name(tokens_ahead(reader, index)))
    record->literal_before_removal = true;
}

// A literal that a name touches, read ahead from the callback told before
// a name changes, may differ unless a definition was told after it.
void settle_removal(stream_record *record)
{
  if (record->literal_before_removal)
    record->may_differ = true;
  record->literal_before_removal = false;
}

ident_node *ask_conditional(preprocessor_reader *, const preproc_token *name)
{
  stream_record *record = current_record();
  if (record->look_ahead)
    look_ahead(record, name);
  ident_node *node = name->value.ident.node;
  return strcmp(node->text, "pixel") == 0 ? node : nullptr;
}

// The definition callbacks look ahead too, where only the rest of the
// directive's line is read (a pop_macro's definition, a #define's).
void note_definition_begun(preprocessor_reader *reader)
{
  stream_record *record = current_record();
  note_name_change_by_pragma_operator(reader, record);
  settle_removal(record);
  if (record->definition_pending)
    record->changes.push_back({"", 0});
  record->definition_pending = record->looking_ahead > 0;
  if (record->look_ahead)
    look_ahead(record, nullptr, true);
}

// "vector", once defined, expands only when the client asks for it, and so
// does "pixel".
void note_definition(preprocessor_reader *, location_t at, ident_node *node)
{
  if (strcmp(node->text, "vector") == 0 || strcmp(node->text, "pixel") == 0)
    node->flags |= IDF_CONDITIONAL;
  stream_record *record = current_record();
  record->literal_before_removal = false;
  note_name_change(record, node->text, at);
  if (record->look_ahead)
    look_ahead(record, nullptr);
}

void note_undefinition(preprocessor_reader *, location_t at, ident_node *node)
{
  stream_record *record = current_record();
  note_name_change(record, node->text, at);
  if (record->look_ahead)
    look_ahead(record, nullptr, true);
  settle_removal(record);
}

int64_t fixed_date(preprocessor_reader *)
{
  return 0;
}

} // namespace

// Reads MAIN, the main text of DATA, once, looking ahead on its schedule
// when SCHEDULED, into RECORD.
static void read_stream(const uint8_t *data, const std::string &main, bool scheduled,
                        stream_record *record)
{
  fuzz_reader f;
  preprocessor_reader *reader = fuzz_reader_open(&f, data[0]);
  uint8_t mode = data[1];
  record->reader = &f;
  record->look_ahead = scheduled && ((mode >> 2) & 1);
  record->depth = mode >> 5;
  current_record() = record;
  reader_callbacks *callbacks = callbacks_of(reader);
  callbacks->diagnostic = note_report;
  callbacks->define = note_definition;
  callbacks->undef = note_undefinition;
  callbacks->before_define = note_definition_begun;
  callbacks->line_change = note_line_change;
  callbacks->file_change = note_file_change;
  callbacks->macro_to_expand = ask_conditional;
  // __DATE__ and __TIME__ are the same in both readings.
  callbacks->source_date_epoch = fixed_date;
  search_dir directory = {};
  directory.name = headers().directory.c_str();
  directory.construct = header_path;
  install_include_chains(reader, &directory, &directory, true);
  probe_refuse_absolute_names(reader);
  options_of(reader)->max_include_depth = MAX_INCLUDE_DEPTH;
  options_of(reader)->pedantic_mode = (data[0] >> 7) & 1;
  options_of(reader)->macro_expansion_tracking = uint8_t(mode % 3);
  options_of(reader)->module_support = (mode >> 4) & 1;
  register_deferred_pragma(reader, "omp", "parallel", 7, (mode >> 3) & 1, false);
  reader_post_options(reader);
  define_special_builtins(reader);
  buffer_push(reader, reinterpret_cast<const unsigned char *>(main.data()), main.size(), false);
  enter_file_change(reader, LC_ENTER, "fuzz.c", 1, 0);

  std::vector<unsigned char> spelled;
  preproc_token previous = {};
  location_t previous_location = 0;
  next_slot(record);
  bool cut_short = true;
  for (uint32_t count = 0; count < MAX_OUTPUT_TOKENS; count++) {
    if (record->look_ahead && count % 7 == 0)
      look_ahead(record, nullptr);
    location_t location;
    const preproc_token *token = cpp_next_token_with_location(reader, &location);
    settle_removal(record);
    if (probe_tokens_read_ahead(reader) == 0) {
      record->files_ahead.clear();
      record->report_texts_ahead.clear();
    }
    if (token->kind == TK_EOF) {
      cut_short = false;
      break;
    }
    std::string &text = record->slots.back().token;
    // The printer takes the space before a token from a padding's source.
    if (token->kind == TK_PADDING) {
      const preproc_token *source = token->value.source;
      text += source == nullptr ? "~" : source->flags & TOK_SPACE_BEFORE ? "~+" : "~-";
      continue;
    }
    settle_closing(record, token);
    if (token->flags & TOK_FROM_PRAGMA_OPERATOR)
      record->pragma_operator_ran = true;
    check_location(&f.lines, location, previous_location);
    previous_location = location;
    if (token->flags & TOK_SPACE_BEFORE)
      text += "+";
    text += std::to_string(token->kind);
    // A module line's end has no spelling.
    if (cpp_kind_category(token->kind) != TC_NONE) {
      spelled.resize(size_t(cpp_spelling_bound(token)) + 1);
      unsigned char *end = cpp_write_token_text(reader, token, spelled.data(), false);
      text.append(reinterpret_cast<char *>(spelled.data()), size_t(end - spelled.data()));
    }
    std::string column;
    std::string where = place(&f.lines, location, &column) + column;
    text += where;
    note_token_place(record, where);
    next_slot(record);
    cpp_needs_space_between(reader, &previous, token);
    previous = *token;
  }
  settle_closing(record, nullptr);
  record->cut_short = cut_short;
  fuzz_reader_check_macro_texts(reader);
  reader_finish(reader, nullptr);
  current_record() = nullptr;
  fuzz_reader_close(&f);
}

// The slots of RECORD but those of the calls whose expansions may differ.
static std::vector<const token_slot *> compared_slots(const stream_record &record,
                                                      const std::set<std::string> &calls)
{
  std::vector<const token_slot *> slots;
  for (const token_slot &slot : record.slots)
    if (!calls.count(slot.place))
      slots.push_back(&slot);
  return slots;
}

// Whether the two readings give the same tokens, and the same line changes
// but in the slots where either lets them differ.
static bool same_tokens(const stream_record &seen, const stream_record &plain)
{
  std::set<std::string> calls = seen.calls_may_differ;
  calls.insert(plain.calls_may_differ.begin(), plain.calls_may_differ.end());
  std::vector<const token_slot *> ones = compared_slots(seen, calls);
  std::vector<const token_slot *> others = compared_slots(plain, calls);
  if (ones.size() != others.size())
    return false;
  for (size_t i = 0; i < ones.size(); i++) {
    const token_slot &one = *ones[i], &other = *others[i];
    if (one.token != other.token)
      return false;
    bool may_differ = one.line_changes_may_differ || other.line_changes_may_differ;
    if (!may_differ && one.line_changes != other.line_changes)
      return false;
  }
  return true;
}

// Which of MORE's reports FEWER does not hold, matched as a multiset: a
// line marker may give two alike one place.
static std::vector<bool> extra_reports(const std::vector<std::string> &more,
                                       const std::vector<std::string> &fewer)
{
  std::multiset<std::string> held(fewer.begin(), fewer.end());
  std::vector<bool> extra(more.size());
  for (size_t i = 0; i < more.size(); i++) {
    auto found = held.find(more[i]);
    if (found != held.end())
      held.erase(found);
    else
      extra[i] = true;
  }
  return extra;
}

// Drops from MORE each report that ALLOWED takes and FEWER does not hold.
template <typename Allowed>
static void drop_extra_reports(std::vector<std::string> *more,
                               const std::vector<std::string> &fewer, Allowed allowed)
{
  std::vector<bool> extra = extra_reports(*more, fewer);
  size_t kept = 0;
  for (size_t i = 0; i < more->size(); i++)
    if (!extra[i] || !allowed((*more)[i])) {
      if (kept != i)
        (*more)[kept] = std::move((*more)[i]);
      kept++;
    }
  more->resize(kept);
}

// An angled header name on a module line read ahead among a macro's
// arguments is one token, and the rest of its line lexes from its end,
// where the plain read lexes its text as tokens: the reports of that text
// may differ either way (NUL bytes kept or ignored, a '$' in a name, a
// quote left open). Each reading's own are dropped from where the
// look-ahead read such a name to the end of its line.
static void drop_angled_name_reports(stream_record *seen, stream_record *plain)
{
  auto from_angled_name = [&](const stream_record &record, size_t i) {
    // The file and line, as "@FILE:LINE" (empty when the report is
    // compared without its place), then the column.
    std::string at = record.report_lines[i].substr(record.report_texts[i].size());
    if (at.empty())
      return false;
    const std::string &report = record.reports[i];
    uint32_t column = uint32_t(std::stoul(report.substr(record.report_lines[i].size() + 1)));
    auto names = seen->angled_names_ahead.equal_range(at);
    return std::any_of(names.first, names.second,
                       [&](const auto &name) { return column >= name.second; });
  };
  auto drop = [&](stream_record *record, const std::vector<bool> &extra) {
    size_t count = 0;
    for (size_t i = 0; i < record->reports.size(); i++) {
      if (extra[i] && from_angled_name(*record, i))
        continue;
      record->reports[count] = record->reports[i];
      record->report_lines[count] = record->report_lines[i];
      record->report_texts[count] = record->report_texts[i];
      count++;
    }
    record->reports.resize(count);
    record->report_lines.resize(count);
    record->report_texts.resize(count);
  };
  // Those of each reading the other does not hold, matched with columns.
  std::vector<bool> seen_extra = extra_reports(seen->reports, plain->reports);
  std::vector<bool> plain_extra = extra_reports(plain->reports, seen->reports);
  drop(seen, seen_extra);
  drop(plain, plain_extra);
}

// Where the output cap cut the stream short, the files entered, left and
// renamed that SEEN told ahead and PLAIN does not hold, each in the place
// where it stands among the others.
static void drop_files_past_the_cut(stream_record *seen, const stream_record &plain)
{
  std::multiset<std::string> ahead = seen->files_ahead;
  const std::string &files = seen->files;
  std::string kept;
  size_t matched = 0;
  for (size_t at = 0; at < files.size();) {
    size_t end = files.find('\n', at);
    end = end == std::string::npos ? files.size() : end + 1;
    std::string line = files.substr(at, end - at);
    if (plain.files.compare(matched, line.size(), line) == 0) {
      matched += line.size();
      kept += line;
      at = end;
      continue;
    }
    // A name may hold a newline: an entry is matched whole.
    auto found = std::find_if(ahead.begin(), ahead.end(), [&](const std::string &entry) {
      return files.compare(at, entry.size(), entry) == 0;
    });
    if (found == ahead.end()) {
      kept += line;
      at = end;
    } else {
      at += found->size();
      ahead.erase(found);
    }
  }
  seen->files = kept;
}

// Whether REPORT, with its place or without, has one of TEXTS as its text;
// the text found is taken out.
static bool take_report_text(std::multiset<std::string> *texts, const std::string &report)
{
  size_t at = report.find('@');
  for (size_t end = at; ; end = report.find('@', end + 1)) {
    auto found = texts->find(report.substr(0, end));
    if (found != texts->end()) {
      texts->erase(found);
      return true;
    }
    if (end == std::string::npos)
      return false;
  }
}

// A report given once, on whichever text is lexed first, may be on a _Pragma
// operator's text in one reading and elsewhere in the other: wherever either
// reading had it on such a text, both compare it without its place.
static void unplace_pragma_text_reports(stream_record *record, const std::set<std::string> &texts)
{
  for (size_t i = 0; i < record->report_texts.size(); i++)
    if (texts.count(record->report_texts[i]))
      record->reports[i] = record->report_lines[i] = record->report_texts[i];
}

static std::string shown_stream(const stream_record &record)
{
  std::string text;
  for (const token_slot &slot : record.slots)
    text += slot.line_changes + slot.token + " ";
  text += "\n" + record.files;
  for (const std::string &report : record.reports)
    text += report + "\n";
  return text;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  if (size < 2)
    return 0;
  std::string main = write_headers(data + 2, size - 2);
  stream_record seen = {};
  bool look_ahead = (data[1] >> 2) & 1;
  read_stream(data, main, true, &seen);
  stream_record plain = {};
  if (look_ahead)
    read_stream(data, main, false, &plain);
  fuzz_remove_tree(headers().directory);
  if (!look_ahead || seen.may_differ || plain.may_differ)
    return 0;
  // An angled header name read ahead among a macro's arguments is one
  // token where the plain read has several: the call may end or split
  // elsewhere, and its argument stringify or paste otherwise. (Whether it
  // was among them is not known: the expansion of a call at the input's end
  // has no slot to mark.)
  if (seen.angled_name_reads_otherwise)
    return 0;
  // A poison by a _Pragma operator runs after a look-ahead has read past
  // it: a name it poisons read ahead was not yet poisoned, which shows as a
  // use left unreported.
  if (seen.pragma_operator_ran && plain.poisoned_uses > seen.poisoned_uses)
    return 0;
  std::set<std::string> pragma_texts = seen.pragma_text_reports;
  pragma_texts.insert(plain.pragma_text_reports.begin(), plain.pragma_text_reports.end());
  unplace_pragma_text_reports(&seen, pragma_texts);
  unplace_pragma_text_reports(&plain, pragma_texts);
  drop_angled_name_reports(&seen, &plain);
  // The places of the calls whose expansions may differ, with their columns
  // and without.
  std::set<std::string> calls;
  for (const stream_record *record : {&seen, &plain})
    for (const std::string &call : record->calls_may_differ) {
      calls.insert(call);
      calls.insert(call.substr(0, call.rfind(':')));
    }
  // Each list is matched against its like, with columns or without.
  std::vector<std::string> *lists[][2] = {{&plain.reports, &seen.reports},
                                          {&plain.report_lines, &seen.report_lines}};
  for (auto &pair : lists) {
    std::vector<std::string> *plain_list = pair[0], *seen_list = pair[1];
    // Where a look-ahead ran a directive before the arguments that hold it,
    // no warning says that it is not portable.
    drop_extra_reports(plain_list, *seen_list, [](const std::string &report) {
      return report.find(EMBEDDED_DIRECTIVE) != std::string::npos;
    });
    // A module line among a macro's arguments, read ahead, reads an angled
    // header name left open on it.
    if (!seen.calls_may_differ.empty())
      drop_extra_reports(seen_list, *plain_list, [&](const std::string &report) {
        return seen.header_lookups.count(report) != 0;
      });
    // So may those of such a call's expansion (a pasted or stringified
    // argument), in either reading: they stand where its tokens do.
    if (!calls.empty()) {
      // A report's text may hold "@" too: its place follows the last.
      auto at_call = [&](const std::string &report) {
        size_t at = report.rfind('@');
        return at != std::string::npos && calls.count(report.substr(at)) != 0;
      };
      std::vector<std::string> plain_before = *plain_list;
      drop_extra_reports(plain_list, *seen_list, at_call);
      drop_extra_reports(seen_list, plain_before, at_call);
    }
    // Past the output cap's cut a look-ahead may have reported what the
    // plain read never reaches.
    if (seen.cut_short) {
      std::multiset<std::string> ahead(seen.report_texts_ahead.begin(),
                                       seen.report_texts_ahead.end());
      drop_extra_reports(seen_list, *plain_list, [&](const std::string &report) {
        return take_report_text(&ahead, report);
      });
    }
  }
  if (seen.cut_short)
    drop_files_past_the_cut(&seen, plain);
  // After a _Pragma operator a report's column may be that of the token
  // read last before a look-ahead; its file and line may not differ.
  bool columns_differ = seen.pragma_operator_ran || plain.pragma_operator_ran;
  std::vector<std::string> &seen_reports = columns_differ ? seen.report_lines : seen.reports;
  std::vector<std::string> &plain_reports = columns_differ ? plain.report_lines : plain.reports;
  std::sort(seen_reports.begin(), seen_reports.end());
  std::sort(plain_reports.begin(), plain_reports.end());
  if (!same_tokens(seen, plain) || seen.files != plain.files || seen_reports != plain_reports) {
    // Whole, NUL bytes and all.
    std::string shown = "look-ahead changed the stream:\n" + shown_stream(seen) +
                        "\n---- without:\n" + shown_stream(plain) + "\n";
    fwrite(shown.data(), 1, shown.size(), stderr);
    abort();
  }
  return 0;
}
