// What the preprocessor library's own files share; clients use
// preprocessor.h only.
#ifndef VUZ_LIBSPRENK_PREPROCESSOR_INTERNAL_H
#define VUZ_LIBSPRENK_PREPROCESSOR_INTERNAL_H

#include "libsprenk/preprocessor.h"
#include "support/alloc.h"
#include "support/internal-abort.h"

#include <cstdarg>
#include <ctime>
#include <sys/stat.h>

// ---- The reader and the records it keeps ----

struct line_note {
  const unsigned char *position;
  uint32_t kind; // '\\', ' ', a trigraph's third character, '\n', or 0 when dealt with
};

// A buffer's line-note state, put aside while the buffer reads made-up
// text.
struct saved_line_notes {
  line_note *notes;
  uint32_t current_note;
  uint32_t notes_used;
  uint32_t notes_allocated;
  const unsigned char *next_line;
  line_note end_note;
};

// The data area comes first and this header directly after it.
struct scratch_buffer {
  scratch_buffer *next;
  unsigned char *base;
  unsigned char *current;
  unsigned char *limit;
};

struct input_buffer {
  const unsigned char *cursor;
  const unsigned char *line_base;
  const unsigned char *next_line;
  const unsigned char *text;
  const unsigned char *limit; // the byte here is a newline (or carriage return) sentinel
  void *to_free;
  line_note *notes;
  uint32_t current_note;
  uint32_t notes_used;
  uint32_t notes_allocated;
  input_buffer *previous;
  source_file *file;
  // The directory an include_next from the file continues after: where it
  // was found, or where its includer was for a file found beside that.
  search_dir *found_in;
  const char *timestamp;
  conditional_frame *if_stack;
  uint32_t need_line : 1;
  uint32_t warned_cplusplus_comments : 1;
  uint32_t from_stage3 : 1;
  uint32_t return_at_eof : 1;
  // Text on no source line of its own (a definition pop_macro restores):
  // a newline in a comment it holds moves no line.
  uint32_t counts_no_lines : 1;
  // Text read once already (that definition, or _Pragma's operand): a NUL
  // in one of its literals was reported then.
  uint32_t literals_reported : 1;
  // A directive's text run from a client or by _Pragma: whatever reads on
  // past its line (macro arguments on a pragma's line) meets its end on that
  // line, as the end of a directive, not as the end of a file.
  uint32_t directive_text : 1;
  uint8_t system_kind; // a system_header_kind
  // The last '<' found to have no '>' after it on its line, and that line's
  // end: a later '<' between them is an ordinary "<" without a scan.
  const unsigned char *lone_less;
  const unsigned char *lone_less_line_end;
  search_dir directory;
  // How the file's text was converted from its input character set.
  charset_converter input_converter;
};

// Bytes of readable, zeroed slack a buffer's text has after its sentinel, so
// that line preparation's aligned word reads never leave the allocation.
enum { BUFFER_SLACK = 16 };

// ---- Token storage and expansion contexts ----

enum { TOKEN_BLOCK_SIZE = 250 };

struct token_block {
  token_block *next;
  token_block *previous;
  preproc_token *first;
  preproc_token *limit;
};

// One level of macro expansion (filled in by the expander): the tokens still
// to be read from it.
struct expansion_context {
  expansion_context *previous;
  expansion_context *next;
  const preproc_token *start;
  const preproc_token *first;
  const preproc_token *last;
  ident_node *macro;
  scratch_buffer *scratch;  // scratch block released with the context, or null
  // Traditional mode reads text, not tokens: the next character and the
  // newline that ends the text.
  const unsigned char *text_position;
  const unsigned char *text_limit;
  // While expansions are tracked, the virtual location of each token from
  // `start` on: an owned array, or consecutive ones from `virtual_base`.
  location_t *locations;
  location_t virtual_base;
};

// Padding and no-expand copies handed out by the expander stay valid for
// this many further ones.
enum { HANDED_OUT_SLOTS = 16 };

// Expansions taken off the context chain for a while, TOP down to BOTTOM,
// with the outermost invocation they belong to.
struct expansions_aside {
  expansion_context *top;
  expansion_context *bottom;
  ident_node *top_most_macro;
  location_t invocation_location;
};

// What a look-ahead met that the reader acts on when it reads a token
// again: a module line's keyword, the line-change report of a pragma run on
// the way, the end of a file the look-ahead read past, a directive it ran,
// or a raw string it stopped at the input's end. Read again, that end ends
// the macro arguments being collected, as the file's end does when first
// read, and the directive ends a search for a macro's "(", as its "#" does;
// elsewhere the reader passes over them (a look-ahead reading them again
// holds them again). The raw string stays among macro arguments, and
// outside them takes in the input's end, as it does when first read there.
enum line_aside_kind : uint8_t {
  ASIDE_MODULE_LINE,
  ASIDE_LINE_CHANGE,
  ASIDE_FILE_END,
  ASIDE_DIRECTIVE,
  ASIDE_RAW_STRING_AT_END
};

struct line_aside {
  // Which token it comes before. While the look-ahead that met it runs
  // (lines_read), that token's place among those it gathers, from 1, or
  // UINT32_MAX until that token is read; once set aside (lines_aside), the
  // count of lookaheads left once that token is read again.
  uint32_t at;
  line_aside_kind kind;
  // ASIDE_MODULE_LINE: its header-name count, whether it expands, whether
  // the look-ahead read its end too, whether a header name was still wanted
  // when the look-ahead stopped in it, and where it starts (`line`).
  uint8_t file_token;
  bool expands;
  bool ended;
  bool angled_headers;
  // ASIDE_MODULE_LINE: where the line starts; ASIDE_FILE_END: the place of
  // the file's last newline.
  location_t line;
  // ASIDE_LINE_CHANGE: the token the report is of.
  preproc_token token;
};

struct line_list {
  line_aside *lines;
  uint32_t count;
  uint32_t size;
};

// The tokens a look-ahead gave back, and the lines set aside with them,
// stepped past while the reader reads a text of its own in their midst.
struct lookaheads_aside {
  preproc_token *token;
  token_block *run;
  uint32_t count;
  line_list lines;
};

// What the reader is doing while it reads a directive's line.
enum directive_phase : uint8_t {
  DIRECTIVE_NONE = 0,
  DIRECTIVE_LINE = 1,
  // Include-type directives read their header name in place.
  DIRECTIVE_HEADER_NAME = 2,
};

// A module control line's `directive_file_token`: the low bits count the
// tokens still to come up to and including its header name; the flag, set
// for an "__import" line and in preprocessed input, takes that name as the
// header unit's path itself, not searched for. Whether a string there gives
// the name as spelled or by its value is decided as for any header name
// (_cpp_names_header_by_value).
enum : uint8_t {
  MODULE_HEADER_COUNT_MASK = 0xf,
  MODULE_HEADER_IS_PATH = 16,
  // The keyword and the header name, after any "export".
  MODULE_HEADER_TOKENS = 2,
};

// Whether a token handed out on a module line takes a place in that count:
// padding and comments take none.
inline bool _cpp_takes_header_place(const preproc_token *token)
{
  return token->kind != TK_PADDING && token->kind != TK_COMMENT;
}

struct lexer_state {
  uint8_t in_directive; // a directive_phase
  uint8_t directive_wants_padding;
  uint8_t skipping;
  uint8_t angled_headers;
  uint8_t in_expression;
  uint8_t save_comments;
  uint8_t va_args_ok;
  uint8_t poisoned_ok;
  uint8_t prevent_expansion;
  uint8_t parsing_args; // an args_phase
  uint8_t discarding_output;
  uint32_t skip_eval; // nesting of unevaluated #if operands
  uint8_t in_deferred_pragma;
  uint8_t pragma_allow_expansion;
  uint8_t directive_file_token;
  uint8_t reports_held; // a report_hold
};

// Reports on a directive line that the directives-only pass copied, whose
// text may carry the line to a run over it that reports them again.
enum report_hold : uint8_t {
  REPORTS_NOW = 0,
  REPORTS_WAIT = 1,  // kept until the line's pragma says whether the text carries it
  REPORTS_LATER = 2, // the text carries the line: the run over it reports them
};

// Where a block comment's text leaves a prepared line (after its newline)
// and where the next line begins, when bytes lie between: the LF of a
// CR LF, the bytes a splice or trigraph moved down.
struct comment_gap {
  const unsigned char *from;
  const unsigned char *to;
};

// One place a waiting report marks, with its label's text as it read when
// the report was made (none for no label).
struct held_range {
  location_t location;
  uint32_t display_kind;
  char *label;
};

// A report that waits, formatted, with its places.
struct held_report {
  int level;
  int reason;
  int32_t column; // 0 for none
  bool escape_output;
  char *text;
  held_range *ranges;
  int32_t range_count;
};

struct pushed_macro;

// The logical line traditional mode has scanned out; the byte at `current`
// is a newline.
struct trad_output {
  unsigned char *base;
  unsigned char *limit;
  unsigned char *current;
  location_t first_line; // the line the logical line began on
  // Where the first string that a file-name built-in's text put in the
  // line opens, when there is one: lexed again, it is that built-in's
  // string (TOK_FILE_NAME_STRING), not a header name written out.
  bool has_file_name_quote;
  uint64_t file_name_quote;
};

// The special identifiers interned when the table is attached.
enum { MODULE_EXPORT = 0, MODULE_MODULE = 1, MODULE_IMPORT = 2, MODULE_UNDERSCORE_IMPORT = 3 };

struct special_nodes {
  ident_node *n_defined;
  ident_node *n_true;
  ident_node *n_false;
  ident_node *n_va_args;
  ident_node *n_va_opt;
  // Module keywords of export, module, import and __import (MODULE_*): as
  // the lexer meets them, and as a control line hands them on.
  ident_node *module_in[4];
  ident_node *module_out[4];
};

struct preprocessor_reader {
  input_buffer *buffer;
  input_buffer *overlaid_buffer;
  lexer_state state;
  linemap_set *line_table;
  location_t directive_line;

  scratch_buffer *free_scratch;
  scratch_buffer *text_pool;   // unaligned token texts
  scratch_buffer *record_pool; // aligned records

  expansion_context base_context;
  expansion_context *context;

  const directive_row *directive;
  preproc_token directive_result;

  location_t invocation_location;
  ident_node *top_most_macro;
  bool about_to_expand;

  search_dir *quote_include;
  search_dir *bracket_include;
  search_dir no_search_path;

  source_file *all_files;
  source_file *main_file;
  // Directories the library made itself, the directories of the files
  // that quoted includes start in among them, and every remap table it read.
  search_dir_block *made_directories;
  remap_table *remap_tables;
  // Lookups by the name looked up: chains of entries, one per start
  // directory, from blocks freed with the reader.
  callback_hash_table *file_hash;
  file_hash_block *file_entries;
  // The made directories by name, in entries from the same blocks.
  callback_hash_table *directory_hash;
  // Paths a search found missing, not probed again; kept on their obstack.
  callback_hash_table *nonexistent_names;
  obstack nonexistent_name_strings;
  // The files whose guard a record learnt, by their identity: the first
  // such record of each.
  callback_hash_table *guarded_files;
  // The names already written as dependencies, made on first use; kept, as
  // the dependencies are, when the cache is cleared.
  callback_hash_table *listed_dependencies;
  obstack listed_dependency_strings;

  bool quote_ignores_source_dir;
  bool seen_once_only;
  // Set by the fatal nesting-depth report: a client that goes on after it
  // enters no more files, so a file including itself twice costs one report
  // and not one per path down the tree of includes.
  bool include_depth_exceeded;

  const ident_node *mi_controlling_macro;
  const ident_node *mi_if_not_defined;
  bool mi_valid;

  preproc_token *cur_token;
  token_block base_run;
  token_block *cur_run;
  uint32_t lookaheads;
  uint32_t keep_tokens;
  // Where the text line's "#" that last ended an argument list stands: a
  // list that meets it again, before it is read, is unterminated.
  location_t hash_line_ended_args;
  // Context records popped, kept for the next pushes: an expansion pushes
  // and pops several for every invocation.
  expansion_context *free_contexts;
  // The lines a look-ahead met, the next to be read again last; and those
  // the look-ahead under way meets, in reading order. The line-change callback
  // a look-ahead holds back meanwhile.
  line_list lines_aside;
  line_list lines_read;
  void (*held_line_change)(preprocessor_reader *, const preproc_token *, int parsing_args);
  // A callback is running from which no look-ahead reads (line change,
  // file change, report, comment and the others _cpp_refusing_look_ahead
  // calls).
  bool look_ahead_refused;
  // A look-ahead is under way.
  bool looking_ahead;
  // One under way in a directive's line, which the directive has not yet
  // read: the checks of a name (a #define's __VA_ARGS__) wait for the state
  // the directive sets, until the name is read again.
  bool identifier_checks_held;
  // A module line read as text among a macro's arguments: its end, still
  // to be read again, is read as nothing.
  bool drop_module_line_end;
  // An import line's header name is being read (from macros perhaps) or
  // looked up: a look-ahead from a callback run meanwhile stops at the
  // line's end, which no later line may pass before the lookup.
  bool naming_header_unit;

  unsigned char *macro_buffer;
  uint32_t macro_buffer_length;

  // Narrow, UTF-8, char16, char32 and wide, in the CHARSET_* order.
  charset_converter converters[CHARSET_EXECUTION_COUNT];

  const unsigned char *date;
  const unsigned char *time;
  int64_t time_stamp;
  int time_stamp_kind;

  preproc_token padding_token;
  preproc_token endarg_token;

  dep_record *deps;

  obstack ident_nodes;
  obstack buffer_stack; // input buffers and conditional frames

  pragma_node *pragmas;
  reader_callbacks callbacks;
  ident_table *idents;

  void *op_stack;
  void *op_limit;

  cpp_reader_options options;
  special_nodes spec_nodes;
  bool owns_ident_table;

  uint32_t counter;
  comment_store comments;
  // The gaps of the block comment skipped last, which its kept text leaves out.
  comment_gap *comment_gaps;
  uint32_t comment_gap_count, comment_gap_capacity;
  pushed_macro *pushed_macros;
  // While the directives-only pass runs the directive of a line it copied:
  // the line's buffer, whether a pragma read from it kept it in the text,
  // whether the text closes a block comment it leaves open, and whether it
  // closes the raw string a deferred pragma's line runs on with.
  const input_buffer *copied_line_buffer;
  bool copied_line_kept;
  bool copied_line_comment_closed;
  bool copied_line_raw_closed;
  held_report *held_reports;
  uint32_t held_count, held_capacity;
  location_t forced_token_location;
  location_t main_location;

  // A fall-through comment seen and not yet attached to a token.
  bool fallthrough_pending;
  // Where the current directive's line ends: every EOF read in the
  // directive stands there.
  location_t directive_end;
  // Where the input's last line ends, once its end was read: a look-ahead
  // may read it before a directive moves directive_end, and macro
  // arguments it ends when read again end there.
  location_t input_end;

  // The macro expander's own state.
  preproc_token handed_out[HANDED_OUT_SLOTS];
  uint32_t handed_out_next;
  uint32_t expansion_depth;
  // The stack that nested pre-expansion may use: the bounds of the thread's
  // stack it was measured for, and the floor it may not pass; the tokens of
  // the arguments whose pre-expansion is under way. Once a bound has been
  // reached, expansion stops until the outermost one is read out.
  uintptr_t argument_stack_low;
  uintptr_t argument_stack_high;
  uintptr_t argument_stack_floor;
  uint64_t argument_tokens_held;
  bool nested_expansion_stopped;
  bool ignore_pragma_operator;
  // The last token handed out and its location, for giving it back.
  const preproc_token *last_token;
  location_t last_location;
  // Tokens are read without running directives (raw token dumps).
  bool lex_only;

  // Traditional mode: the output line, and where the buffer that a
  // scanned-out directive line overlays stood.
  trad_output trad_out;
  const unsigned char *overlay_saved_cursor;
  const unsigned char *overlay_saved_limit;
  const unsigned char *overlay_saved_next_line;
  // A buffer's line notes point into its own text: while it is pointed at
  // made-up text the buffer has only this end note, and its own notes wait.
  saved_line_notes overlay_saved_notes;
  line_note made_up_text_end_note;

  // A deferred pragma met by a look-ahead: its state waits until its PRAGMA
  // token is read again for real.
  bool pragma_suspended;
  bool suspended_pragma_expands;
  // The expansion its directive left open (its name came from a macro): it
  // goes on from the PRAGMA token, so it waits too.
  expansions_aside suspended_pragma_expansion;
  // Likewise the end of the pragma line being read, met by a look-ahead: the
  // line's state lasts until its PRAGMA_EOL is read again.
  bool pragma_end_pending;
  bool pending_pragma_expands;
  // A module line the same look-ahead started after that end: it is open
  // again once the end is read.
  bool line_open_after_end;
  bool line_after_end_expands;
};

// The deleted-slot mark of the identifier table.
#define IDTAB_DELETED (reinterpret_cast<ident_node *>(~uintptr_t(0)))

// A macro definition: its replacement tokens follow the record; a
// traditional-mode definition keeps its replacement as text (kind 2).
enum : uint8_t { MACRO_KIND_TOKENS = 0, MACRO_KIND_ANSWER = 1, MACRO_KIND_TEXT = 2 };

struct macro_def {
  ident_node **parameters;
  location_t line;
  uint32_t count;
  uint16_t parameter_count;
  uint8_t lazy;
  uint8_t kind : 2;
  uint8_t function_like : 1;
  uint8_t variadic : 1;
  uint8_t system_header : 1;
  uint8_t used : 1;
  uint8_t extra_tokens : 1;
  uint8_t imported : 1;
  const unsigned char *text; // MACRO_KIND_TEXT
};

// A token definition's replacement tokens follow its record.
inline preproc_token *macro_tokens(macro_def *macro)
{
  return reinterpret_cast<preproc_token *>(macro + 1);
}
inline const preproc_token *macro_tokens(const macro_def *macro)
{
  return reinterpret_cast<const preproc_token *>(macro + 1);
}

struct builtin_macro_row {
  const char *name;
  uint32_t length;
  uint16_t kind;
  bool warn_if_redefined;
};

// The rows in the order reader set-up installs them.
extern const builtin_macro_row builtin_macro_rows[17];
enum : uint16_t {
  BT_LINE = 0,
  BT_DATE = 1,
  BT_FILE = 2,
  BT_FILE_NAME = 3,
  BT_BASE_FILE = 4,
  BT_INCLUDE_LEVEL = 5,
  BT_TIME = 6,
  BT_STDC = 7,
  BT_PRAGMA = 8,
  BT_TIMESTAMP = 9,
  BT_COUNTER = 10,
  BT_HAS_ATTRIBUTE = 11,
  BT_HAS_STD_ATTRIBUTE = 12,
  BT_HAS_BUILTIN = 13,
  BT_HAS_INCLUDE = 14,
  BT_HAS_INCLUDE_NEXT = 15,
};

// Whether NODE is __FILE__, __FILE_NAME__ or __BASE_FILE__, whose text is a
// file's name as cpp_escape_file_name spells it.
inline bool _cpp_file_name_builtin(const ident_node *node)
{
  return node->kind == IK_BUILTIN && node->value.builtin >= BT_FILE &&
         node->value.builtin <= BT_BASE_FILE;
}

// Whether a quoted string names its header by its value, not as spelled.
// Every string does as spelled, backslashes kept, whether written out in
// the line or made by a macro, but the text of a file-name built-in,
// directly or through macros: that text is a name escaped by
// cpp_escape_file_name, so undoing that one escape gives the name exactly
// and `#include __FILE__` finds its file whatever bytes the name holds.
// The string carries TOK_FILE_NAME_STRING from where the built-in's text
// becomes a token (expand_builtin; in traditional mode, scan_literal, as
// the quote the built-in put in the scanned-out line is lexed). Copies of
// the token keep it, as does a "##" with an empty operand, which leaves it
// as it is; a string that a paste or "#" makes from it is lexed anew and
// has no such flag.
inline bool _cpp_names_header_by_value(const preproc_token *token)
{
  return token->kind == TK_STRING && (token->flags & TOK_FILE_NAME_STRING);
}

// ---- Macro definitions (macro.cc) ----

// The parameter count of a definition is a 16-bit field.
enum : uint32_t { MAX_MACRO_PARAMETERS = 65535 };

// A definition's parameter, saved while its node is bound, in the reader's
// macro buffer.
struct saved_parameter {
  ident_node *node;
  uintptr_t value;
  uint8_t kind;
  ident_node *spelling; // as written: the definition's parameter
};

// Binds NODE as parameter INDEX (0-based) of the definition being read.
bool _cpp_bind_parameter(preprocessor_reader *reader, uint32_t index, ident_node *node,
                         ident_node *spelling);
// Gives the first COUNT bound nodes their meaning back.
void _cpp_unbind_parameters(preprocessor_reader *reader, uint32_t count);
// The spellings of the first COUNT bound parameters, into OUT.
void _cpp_copy_parameter_spellings(const preprocessor_reader *reader, uint32_t count,
                                   ident_node **out);

// Follows the __VA_OPT__ groups of a body token by token.
struct va_opt_tracker {
  preprocessor_reader *reader;
  bool variadic;
  bool last_was_paste;
  bool stringify;
  int state; // 0 outside, 1 after __VA_OPT__, 2 after its "(", 3+ inside
  location_t paste_location;
  location_t va_opt_location;
  int group_result;
};

enum va_opt_result {
  VA_OPT_ERROR = 0,
  VA_OPT_DROP = 1,
  VA_OPT_INCLUDE = 2,
  VA_OPT_BEGIN = 3,
  VA_OPT_END = 4,
};

va_opt_result va_opt_tracker_update(va_opt_tracker *tracker, const preproc_token *token);

// A new definition of KIND built in MEMORY, from the current directive.
macro_def *_cpp_macro_record_init(preprocessor_reader *reader, uint8_t kind, void *memory);
bool _cpp_define_macro(preprocessor_reader *reader, ident_node *node);
void _cpp_install_macro(preprocessor_reader *reader, ident_node *node, macro_def *macro);
void _cpp_forget_macro(ident_node *node);
// Finishes a lazy definition or obtains a deferred one (an IK_MACRO node
// without a definition); false when the client has none, and the node is
// plain from then on.
bool _cpp_complete_macro(preprocessor_reader *reader, ident_node *node, location_t location);
int _cpp_report_unused_macro(preprocessor_reader *reader, ident_node *node, void *data);
bool macros_differ(const macro_def *a, const macro_def *b);
// The replacement without the "##" tokens kept at its end.
uint32_t macro_body_count(const macro_def *macro);
const unsigned char *_cpp_builtin_macro_text(preprocessor_reader *reader, ident_node *node,
                                             location_t location);
// The name a file-name built-in's string literal TEXT of LENGTH bytes
// spells, its quotes dropped and cpp_escape_file_name's escapes undone,
// NUL-terminated, for the caller to free.
char *_cpp_file_name_value(const unsigned char *text, uint64_t length);
int cpp_source_date(preprocessor_reader *reader, time_t *out);

// ---- Macro expansion (macro-expand.cc) ----

// What every read past the end of the input gives.
extern const preproc_token _cpp_input_end;
void _cpp_push_tokens(preprocessor_reader *reader, ident_node *macro, const preproc_token *tokens,
                      uint32_t count);
// A context over TEXT, whose byte at LENGTH is the newline that ends it.
void _cpp_push_text(preprocessor_reader *reader, ident_node *macro, const unsigned char *text,
                    uint64_t length);
bool _cpp_check_argument_count(preprocessor_reader *reader, const macro_def *macro,
                               const ident_node *node, uint32_t count);
void _cpp_pop_context(preprocessor_reader *reader);
uint32_t _cpp_remaining_tokens_num_in_context(const expansion_context *context);
// Pops every expansion context (a reader destroyed mid-expansion).
void _cpp_release_contexts(preprocessor_reader *reader);
// Steps the current context back COUNT tokens: one in a macro context,
// any number in the tokeniser's.
void _cpp_backup_tokens(preprocessor_reader *reader, uint32_t count);
// Gives TOKEN, the last one read, back to the expanded stream.
void _cpp_backup_expanded(preprocessor_reader *reader, const preproc_token *token);
bool _cpp_notify_macro_use(preprocessor_reader *reader, ident_node *node, location_t location);
// Gives back up to two tokens read, as copies that are not expanded again.
void _cpp_push_no_expand_copies(preprocessor_reader *reader, const preproc_token *const *tokens,
                                uint32_t count);
// Lexes one token from TEXT (which ends in a newline); false when the text
// was not used up.
bool _cpp_lex_text_token(preprocessor_reader *reader, const unsigned char *text, uint64_t length,
                         location_t location, preproc_token *out);
uint64_t _cpp_has_include(preprocessor_reader *reader, ident_node *node);
// "used outside of preprocessing directive", for a header query read where
// no directive is.
void _cpp_report_has_include_outside(preprocessor_reader *reader, const ident_node *node);
// The lexer's check of a __VA_OPT__ it has just scanned.
void check_va_opt_use(preprocessor_reader *reader);


// ---- Traditional mode (traditional.cc) ----

bool _cpp_read_logical_line_trad(preprocessor_reader *reader);
// False when the line was a directive, already run.
bool _cpp_scan_out_logical_line(preprocessor_reader *reader, macro_def *macro,
                                bool builtin_argument);
void _cpp_overlay_buffer(preprocessor_reader *reader, const unsigned char *text, uint64_t length);
void _cpp_remove_overlay(preprocessor_reader *reader);
// Whether QUOTE, in the scanned-out text being read, opens the first
// string that a file-name built-in's text put in it.
bool _cpp_trad_file_name_quote(const preprocessor_reader *reader, const unsigned char *quote);
// Before a directive runs: all but #define read the rest of their line as
// scanned out (expanded when EXPANDS), through an overlay.
void _cpp_prepare_directive_trad(preprocessor_reader *reader, bool is_define, bool expands,
                                 bool is_condition);
macro_def *_cpp_create_trad_definition(preprocessor_reader *reader);
bool _cpp_expansions_different_trad(const macro_def *a, const macro_def *b);
// The replacement text with the parameter names in their places.
uint64_t _cpp_replacement_text_len(const macro_def *macro);
unsigned char *_cpp_copy_replacement_text(const macro_def *macro, unsigned char *destination);

// ---- Diagnostics (errors.cc) ----

// Formats are printf's, which the compiler checks; the few calls that use the
// diagnostic engine's quoting directives switch the check off where they are.
#define VUZ_CPP_FORMAT(n, m) __attribute__((format(printf, n, m), nonnull(n)))
bool diag_error(preprocessor_reader *reader, int level, const char *format, ...)
    VUZ_CPP_FORMAT(3, 4);
bool diag_warning(preprocessor_reader *reader, int reason, const char *format, ...)
    VUZ_CPP_FORMAT(3, 4);
bool diag_pedwarning(preprocessor_reader *reader, int reason, const char *format, ...)
    VUZ_CPP_FORMAT(3, 4);
bool diag_warning_syshdr(preprocessor_reader *reader, int reason, const char *format, ...)
    VUZ_CPP_FORMAT(3, 4);
bool diag_warning_at_record(preprocessor_reader *reader, int reason, located_ranges *record,
                            const char *format, ...) VUZ_CPP_FORMAT(4, 5);
bool diag_pedwarning_at_record(preprocessor_reader *reader, int reason, located_ranges *record,
                               const char *format, ...) VUZ_CPP_FORMAT(4, 5);
bool diag_error_at_line(preprocessor_reader *reader, int level, location_t location,
                        uint32_t column, const char *format, ...) VUZ_CPP_FORMAT(5, 6);
bool diag_warning_at_line(preprocessor_reader *reader, int reason, location_t location,
                          uint32_t column, const char *format, ...) VUZ_CPP_FORMAT(5, 6);
bool diag_pedwarning_at_line(preprocessor_reader *reader, int reason, location_t location,
                             uint32_t column, const char *format, ...) VUZ_CPP_FORMAT(5, 6);
bool diag_warning_at_line_syshdr(preprocessor_reader *reader, int reason, location_t location,
                                 uint32_t column, const char *format, ...)
    VUZ_CPP_FORMAT(5, 6);
bool diag_error_at_location(preprocessor_reader *reader, int level, location_t location,
                            const char *format, ...) VUZ_CPP_FORMAT(4, 5);
bool diag_error_at_record(preprocessor_reader *reader, int level, located_ranges *record,
                          const char *format, ...) VUZ_CPP_FORMAT(4, 5);
bool diag_errno(preprocessor_reader *reader, int level, const char *text);
// The line whose reports wait is kept in the text: they are dropped, and
// the rest of the line's are too. Reports that wait are made in order once
// the line is not kept (its directive ends) and before a fatal report.
void _cpp_report_later(preprocessor_reader *reader);
void _cpp_release_reports(preprocessor_reader *reader);
void _cpp_free_held_reports(preprocessor_reader *reader);
// Removes the control characters but the tab, C1 ones in UTF-8 too, from
// source text that a message will carry: they would reach the terminal as
// they are.
void diag_drop_control_characters(char *text);
bool diag_errno_filename(preprocessor_reader *reader, int level, const char *file_name,
                         location_t location);

// ---- Identifiers (identifiers.cc) ----

void _cpp_identifiers_begin(preprocessor_reader *reader, ident_table *table);
// Whether TEXT spells one of C++'s named operators ("and", "bitor", ...).
bool _cpp_is_named_operator(const unsigned char *text, uint64_t length);
void _cpp_identifiers_end(preprocessor_reader *reader);
ident_node *_cpp_intern_identifier_text(preprocessor_reader *reader, const char *text);

// ---- Directives layer pieces (directives.cc) ----

void init_directive_names(preprocessor_reader *reader);
void _cpp_define_text_macro(preprocessor_reader *reader, const char *text, uint64_t length);
// Line-start "#": runs a directive; true when the line was consumed as one.
bool process_directive_line(preprocessor_reader *reader, bool indented);

// ---- Line preparation and lexer memory (line-prep.cc) ----

// The one way the library's growable arrays grow: ARRAY is reallocated to
// GROWN elements, which the caller computed by the array's own rule (each
// keeps its own first size and step), and *ALLOCATED becomes GROWN.
template <typename T, typename N> inline T *_cpp_grow_array(T *array, N *allocated, N grown)
{
  vuz_assert(grown > *allocated);
  *allocated = grown;
  return static_cast<T *>(checked_realloc(array, uint64_t(grown) * sizeof(T)));
}

void _cpp_prepare_line(preprocessor_reader *reader);
void _cpp_record_line_note(input_buffer *buffer, const unsigned char *position, uint32_t kind);
scratch_buffer *_cpp_scratch_take(preprocessor_reader *reader, uint64_t n);
// A block that no chain holds, given room for N bytes: grown where it lies
// when the allocator can, its first bytes kept. A block given back to the
// pool stays there, so a list that keeps growing would otherwise hold every
// size it grew through.
scratch_buffer *_cpp_scratch_resize(scratch_buffer *block, uint64_t n);
void _cpp_scratch_release(preprocessor_reader *reader, scratch_buffer *chain);
void _cpp_scratch_free_chain(scratch_buffer *chain);
scratch_buffer *_cpp_scratch_grow_chained(preprocessor_reader *reader, scratch_buffer *block,
                                          uint64_t extra);
void _cpp_scratch_grow(preprocessor_reader *reader, scratch_buffer **block, uint64_t extra);
unsigned char *_cpp_pool_alloc(preprocessor_reader *reader, uint64_t n);
unsigned char *_cpp_pool_copy(preprocessor_reader *reader, const unsigned char *text,
                              uint64_t n);
unsigned char *_cpp_pool_alloc_aligned(preprocessor_reader *reader, uint64_t n);
unsigned char *_cpp_pool_commit(preprocessor_reader *reader, uint64_t n);
// The trigraph replacement of a third character, 0 for none.
unsigned char _cpp_trigraph_of(unsigned char c);
// A copy of `text` with a newline sentinel and the slack line preparation
// reads; the sentinel comes after its `length` bytes.
unsigned char *_cpp_copy_with_slack(const unsigned char *text, uint64_t length);

// ---- The tokeniser (lex.cc) ----

// The tokeniser's one-time set-up; reader_create runs it, and running it
// again changes nothing.
void _cpp_lexer_startup();
const preproc_token *_cpp_lex_token(preprocessor_reader *reader);
// Scans into the current token slot, which must be free: a caller that
// scans without _cpp_lex_token steps to one first.
preproc_token *_cpp_scan_token(preprocessor_reader *reader);
void _cpp_step_to_free_token_slot(preprocessor_reader *reader);
bool _cpp_next_line(preprocessor_reader *reader);
preproc_token *_cpp_insert_temp_token(preprocessor_reader *reader);
void _cpp_token_block_init(token_block *block, uint32_t count);
// Steps the tokeniser back COUNT tokens, to be read again as lookaheads.
void _cpp_backup_lexed_tokens(preprocessor_reader *reader, uint32_t count);
// The token the tokeniser gave last, before any to be read again, which may
// end the block before the current one; null when none.
const preproc_token *_cpp_last_lexed(const preprocessor_reader *reader);
// The token block after RUN, made on first use.
token_block *_cpp_next_token_block(token_block *run);
// The current line of the line table and moving to the next one.
uint32_t _cpp_current_line(preprocessor_reader *reader);
void _cpp_advance_line(preprocessor_reader *reader, uint32_t columns);
location_t _cpp_column_location(preprocessor_reader *reader, const unsigned char *position);
// Whether "//" is two "/" tokens, no comment (STAR_FOLLOWS: a "*" follows
// it): strict C90 reads it so before "*", in a directive and when skipping.
bool _cpp_slashes_not_comment(preprocessor_reader *reader, bool star_follows);

// ---- The look-ahead (look-ahead.cc) ----

// Runs CALL, which calls a client's callback where the reader is in the
// middle of a token, a line or a file: a look-ahead from there reads
// nothing and gives the end-of-input token.
template <typename Call>
inline void _cpp_refusing_look_ahead(preprocessor_reader *reader, const Call &call)
{
  bool refused = reader->look_ahead_refused;
  reader->look_ahead_refused = true;
  call();
  reader->look_ahead_refused = refused;
}

// Calls the client's line-change callback, from which no look-ahead reads.
// Inline, as the plain read calls it at every line.
inline void _cpp_tell_line_change(preprocessor_reader *reader, const preproc_token *token,
                                  int parsing_args)
{
  _cpp_refusing_look_ahead(
      reader, [&] { reader->callbacks.line_change(reader, token, parsing_args); });
}
// Tells the client of a line that starts at TOKEN; a look-ahead holds the
// report until TOKEN's line is read again.
void _cpp_report_line_change(preprocessor_reader *reader, const preproc_token *token);
// Puts back, above the current context, the expansion of a pragma's line
// that waits for its PRAGMA token.
void _cpp_take_pragma_expansion_back(preprocessor_reader *reader);
// The end of a file that a look-ahead reads past, at its last NEWLINE.
void _cpp_hold_file_end(preprocessor_reader *reader, location_t newline);
// A directive line that a look-ahead runs, before the token it reads next.
void _cpp_hold_directive(preprocessor_reader *reader);
// A raw string that a look-ahead stops at the input's last newline, before
// the token it reads next (the literal).
void _cpp_hold_raw_string_at_end(preprocessor_reader *reader);
// Around a text the reader reads in the middle of another (a directive's
// text, a definition popped): its tokens go past those still to be read
// again, which it must not read.
lookaheads_aside _cpp_set_lookaheads_aside(preprocessor_reader *reader);
void _cpp_take_lookaheads_back(preprocessor_reader *reader, lookaheads_aside *aside);
// What reading a token again met, besides the token.
enum replay_met : uint8_t {
  REPLAY_TOKEN,
  // A deferred pragma's token, whose line a look-ahead ran: its line is
  // due to be told of.
  REPLAY_PRAGMA,
  // An end of a file or of the input, put aside before the token, that
  // ends the macro arguments being read, or a directive that ends a search
  // for a macro's "(": the token is an EOF standing for it.
  REPLAY_ARGUMENTS_END,
  // A file's end read past, or the end of a module line read as text: no
  // token yet.
  REPLAY_NOTHING,
};
// Reads the next token looked ahead at again into *TOKEN, after replaying
// what was set aside before it.
replay_met _cpp_replay_token(preprocessor_reader *reader, preproc_token **token);

// ---- Lexer extras (lex-extras.cc) ----

bool _cpp_skip_c_comment(preprocessor_reader *reader);
bool skip_cxx_comment(preprocessor_reader *reader);
bool is_fallthrough_comment(preprocessor_reader *reader, const unsigned char *start);
void keep_comment(preprocessor_reader *reader, preproc_token *token,
                  const unsigned char *start, unsigned char kind);
void _cpp_process_line_notes(preprocessor_reader *reader, bool in_comment);
void _cpp_lex_raw_string(preprocessor_reader *reader, preproc_token *token,
                         const unsigned char *base);
// Whether C may stand in a raw string's delimiter.
bool _cpp_raw_delimiter_char(unsigned char c);
// The text between a raw string's delimiters; TEXT is its spelling from
// the 'R' on.
byte_string _cpp_raw_string_body(const unsigned char *text, uint32_t length);
const unsigned char *_cpp_literal_suffix(preprocessor_reader *reader, preproc_token *token,
                                         const unsigned char *cur);

// ---- Identifier characters (identifier-chars.cc) ----

// Normalization state of one identifier.
struct normalization_state {
  uint32_t previous;
  uint8_t previous_class;
  int32_t level;
};

enum { IDENT_IN_LITERAL = 0, IDENT_AT_START = 1, IDENT_INSIDE = 2 };

// Results of ucn_identifier_validity.
enum { UCN_INVALID = 0, UCN_ANYWHERE = 1, UCN_NOT_AT_START = 2 };

// False when PREVIOUS followed by C has a primary composite, so the pair is
// not in form C; C must be one of the combining characters of such pairs.
bool nfc_pair_allowed(preprocessor_reader *reader, uint32_t c, uint32_t previous);

// A '$' taken into an identifier: warned about once under -pedantic.
void _cpp_accept_dollar(preprocessor_reader *reader, normalization_state *state);
// Whether the dialect lets C into an identifier (a UCN_* result); an
// allowed C moves *state on.
int ucn_identifier_validity(preprocessor_reader *reader, uint32_t c, normalization_state *state);
bool _cpp_valid_ucn(preprocessor_reader *reader, const unsigned char **cursor,
                    const unsigned char *limit, int position, normalization_state *state,
                    uint32_t *code_point);
bool decode_utf8_identifier_char(preprocessor_reader *reader, const unsigned char **cursor,
                                 const unsigned char *limit, int position,
                                 normalization_state *state, uint32_t *code_point);
// Whether [P, END) is one UTF-8 character that the tokeniser takes into an
// identifier: C++ takes every well-formed one (complaining of some), C those
// of its identifier sets.
bool _cpp_utf8_in_identifier(const cpp_reader_options *o, const unsigned char *p,
                             const unsigned char *end);

// The warning for an identifier that left the form -Wnormalized= asks for.
void check_normalization(preprocessor_reader *reader, const preproc_token *token,
                         const normalization_state *state);

// ---- Conditional expressions (expr.cc) ----

// The controlling expression of #if (is_if) or #elif, read to the end of the
// directive: whether it is non-zero. Every error makes it false.
bool parse_condition(preprocessor_reader *reader, bool is_if);
// The same with the value itself; false after an error.
bool _cpp_evaluate_expr(preprocessor_reader *reader, bool is_if, expr_value *value);
void _cpp_free_expr_stack(preprocessor_reader *reader);
// Brings the #if precision into 1..128 (called when options are posted).
void _cpp_check_expr_precision(preprocessor_reader *reader);

// ---- Bidirectional controls (bidi.cc) ----

enum bidi_kind : uint32_t {
  BIDI_NONE = 0,
  BIDI_LRE = 1,
  BIDI_RLE = 2,
  BIDI_LRO = 3,
  BIDI_RLO = 4,
  BIDI_LRI = 5,
  BIDI_RLI = 6,
  BIDI_FSI = 7,
  BIDI_PDF = 8,
  BIDI_PDI = 9,
  BIDI_LRM = 10,
  BIDI_RLM = 11,
};

// The open contexts, one stack for all readers: bidi_closer_at gives the
// control that ends entry i (0 at the bottom), bidi_expected_closer the one
// that ends the top entry, or BIDI_NONE when none is open.
void bidi_reset();
bidi_kind bidi_closer_at(uint32_t i);
bidi_kind bidi_expected_closer();
bidi_kind bidi_kind_of_utf8(preprocessor_reader *reader, const unsigned char *position,
                            location_t *location);
bidi_kind bidi_kind_of_ucn(preprocessor_reader *reader, const unsigned char *position,
                           bool is_u, location_t *location);
void bidi_check_char(preprocessor_reader *reader, bidi_kind kind, bool ucn, location_t location);
void bidi_check_close(preprocessor_reader *reader, const unsigned char *position);
// The name a kind is reported by, as "U+202A (LEFT-TO-RIGHT EMBEDDING)".
const char *to_str(bidi_kind kind);

inline bool bidi_checks_on(const preprocessor_reader *reader)
{
  return (reader->options.bidi_warning_mode & (BIDI_WARN_UNPAIRED | BIDI_WARN_ANY)) != 0;
}

// ---- Spelling (spelling.cc) ----

// Returns the end of what it wrote.
unsigned char *_cpp_write_ident_as_ucns(unsigned char *destination, const ident_node *node);
uint32_t utf8_to_ucn(unsigned char *destination, const unsigned char *source);
bool _cpp_tokens_equal(const preproc_token *a, const preproc_token *b);
bool number_is_identifier(preprocessor_reader *reader, const unsigned char *text);
const char *cpp_digraph_spelling(int kind);

// ---- Files (files.cc) ----

// A file the reader has read. The include layer adds its lookup data.
struct source_file {
  const char *name; // owned: the name as written
  source_file *next;
  char *path;                     // owned; null when the file was not found
  char *directory_name;           // owned, made on demand: the path to its last '/' included
  search_dir *directory;          // where it was found
  char *pch_path;                 // owned: the valid precompiled header standing for it
  int pch_fd;                     // open on pch_path; meaningful only while that is set
  ident_node *controlling_macro;  // the include guard around the whole file
  struct stat info;                // of the file found
  int error;
  uint16_t stack_count;
  bool once_only;
  bool must_not_read;    // reading it failed and was reported
  bool missing_reported; // its absence was reported or listed
  bool pre_included;     // read for an optional default include, or from one
  uint8_t header_unit;   // a header_unit_state
};

enum header_unit_state : uint8_t {
  HEADER_UNIT_UNDECIDED = 0,
  HEADER_UNIT_YES = 1,
  HEADER_UNIT_NO = 2,
};

enum include_kind : int {
  INCLUDE_PLAIN = 0,
  INCLUDE_NEXT = 1,
  INCLUDE_IMPORT = 2,
  INCLUDE_COMMAND_LINE = 3,
  INCLUDE_DEFAULT = 4,
  INCLUDE_MAIN = 5,
  INCLUDE_INJECTED_MAIN = 6,
};

// How find_file looks: a fake lookup records the name without searching; a
// missing optional file gives no record; a probe reports nothing.
enum lookup_kind : int {
  LOOKUP_NORMAL = 0,
  LOOKUP_FAKE = 1,
  LOOKUP_OPTIONAL = 2,
  LOOKUP_PROBE = 3,
};

const char *source_file_path(const source_file *file);
input_buffer *current_file_buffer(preprocessor_reader *reader);
search_dir *make_search_dir(preprocessor_reader *reader, const char *name, uint8_t system_kind);

// A directory's file-name remap table, read from its "header.vuz": pairs of
// {name as written, path to use} ended by a null.
struct remap_table {
  remap_table *next; // the reader's list of tables it owns
  char **pairs;
  uint64_t count;    // pairs held
};
// Reads the remap lines of STREAM for DIRECTORY (relative replacements are
// joined to it). The stream is untrusted: any bytes give some table.
remap_table *_cpp_read_remap_table(FILE *stream, const char *directory);
void _cpp_free_remap_table(remap_table *table);
// The replacement listed for NAME, or null.
const char *_cpp_remap_lookup(const remap_table *table, const char *name);
bool push_source_file(preprocessor_reader *reader, source_file *file, int kind,
                      location_t location);
// Preprocessed input needs no trigraph or splice processing.
bool _cpp_input_is_stage3(const preprocessor_reader *reader);
bool push_included_file(preprocessor_reader *reader, const char *name, bool angled, int kind,
                        location_t location);
bool has_header(preprocessor_reader *reader, const char *name, bool angled, int kind,
                location_t location);
// The path of the header an import names at LOCATION, made once-only; null
// (after a report there) when it is missing.
const char *locate_header_unit(preprocessor_reader *reader, const char *name, bool angled,
                               location_t location);
void set_once_only(preprocessor_reader *reader, source_file *file);
void release_file_text(preprocessor_reader *reader, source_file *file, void *block);
void init_file_cache(preprocessor_reader *reader);
void cleanup_file_cache(preprocessor_reader *reader);
// The main file looked up from CHAIN as any file is (an empty name is the
// standard input); null after its absence was reported.
source_file *_cpp_find_main_file(preprocessor_reader *reader, const char *name,
                                 search_dir *chain);
// Enters a file a linemarker names into the cache, without reading it.
void record_linemarker_file(preprocessor_reader *reader, const char *name);
// The bytes left in STREAM, or UINT64_MAX when it cannot tell: stored
// tables are checked against it before anything is allocated.
uint64_t _cpp_stream_bytes_left(FILE *stream);
// The dependency record, created on first use.
dep_record *_cpp_deps(preprocessor_reader *reader);
// NAME as a dependency list writes it: a vpath directory and leading "./"
// taken off; a pointer into NAME.
const char *_cpp_deps_listed_name(const dep_record *record, const char *name);

// ---- Directives (directives.cc) and pragmas (pragmas.cc) ----

ident_node *read_macro_name(preprocessor_reader *reader, bool define_or_undef);
void _cpp_undefine(preprocessor_reader *reader, ident_node *node);
void _cpp_skip_rest_of_line(preprocessor_reader *reader);
void _cpp_check_eol(preprocessor_reader *reader);
char *_cpp_parse_header_name(preprocessor_reader *reader, const char *directive_name,
                             bool *angled, location_t *location);
// The operand of __has_include: null, after an error, when it is no
// header name; LOCATION gets where the name stands.
char *_cpp_has_include_operand(preprocessor_reader *reader, const char *operator_name,
                               bool *angled, location_t *location);
void directive_pragma(preprocessor_reader *reader);
// On an import control line, the header name becomes one HEADER_NAME token
// of the header unit's path ("./" before a relative one).
const preproc_token *_cpp_module_header_name(preprocessor_reader *reader,
                                             const preproc_token *token);
bool do_pragma_operator(preprocessor_reader *reader, location_t location);
void _cpp_free_pushed_macros(preprocessor_reader *reader);
void register_internal_pragmas(preprocessor_reader *reader);
// -1 when the header is missing, 1 when it is newer than the current file.
int header_newer_than_current(preprocessor_reader *reader, const char *name, bool angled);

// The directives in their table's order.
enum directive_index : uint32_t {
  D_DEFINE, D_INCLUDE, D_ENDIF, D_IFDEF, D_IF, D_ELSE, D_IFNDEF, D_UNDEF, D_LINE, D_ELIF,
  D_ELIFDEF, D_ELIFNDEF, D_ERROR, D_PRAGMA, D_WARNING, D_INCLUDE_NEXT, D_IDENT, D_IMPORT,
  D_ASSERT, D_UNASSERT, D_SCCS, D_LINEMARKER, D_COUNT
};

// ---- Assertions (assertions.cc) ----

// One answer of a predicate: a token sequence.
struct assertion_answer {
  assertion_answer *next;
  uint32_t count;
  preproc_token tokens[1]; // count of them
};

// Reads a predicate and its parenthesised answer for directive INDEX
// (D_ASSERT, D_UNASSERT, or D_IF for the "#" operand of #if and #elif):
// the predicate node ("#name"), its answer in *ANSWER (null when none was
// given, which only #unassert and #if allow), or null after an error.
ident_node *read_assertion(preprocessor_reader *reader, directive_index index,
                           assertion_answer **answer);
// Runs #assert or #unassert on the rest of the directive.
void _cpp_do_assertion(preprocessor_reader *reader, bool assert);
// After the "#" of an #if operand: whether the predicate (with its answer,
// when given) holds; true when the assertion could not be read.
bool assertion_holds(preprocessor_reader *reader, bool *result);

// Runs directive INDEX over TEXT. A deferred pragma run so leaves its tokens
// in COLLECTED (when given; a heap array).
struct pragma_tokens {
  preproc_token *tokens;
  uint32_t count;
};
void run_directive_text(preprocessor_reader *reader, directive_index index, const char *text,
                             uint64_t length, pragma_tokens *collected);


// Stacks a heap block that already ends in the sentinel and slack; the
// buffer frees it when popped.
input_buffer *_cpp_buffer_push_block(preprocessor_reader *reader, unsigned char *block,
                                     const unsigned char *text, uint64_t length,
                                     bool from_stage3);

// The reporter through which character-set conversion reports to the reader.
charset_reporter _cpp_charset_reporter(preprocessor_reader *reader);

#endif
