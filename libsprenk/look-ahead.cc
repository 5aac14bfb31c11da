// The look-ahead: reads tokens ahead of the one handed out next and gives
// them back to be read again, with what it met on the way (module lines,
// pragmas, the ends of files, directives run) put aside until their tokens
// come round.
//
// Two lists hold what it met. While a look-ahead runs, `lines_read` takes
// each line in reading order, its `at` the place, from 1, of the gathered
// token it comes before. When the look-ahead ends they move to
// `lines_aside`, a stack whose top is read again first; `at` there becomes
// the count of tokens still to be read again once that token is, so that
// the replay (_cpp_replay_token) takes a line off when `lookaheads` comes
// down to it. A look-ahead started while some are aside pushes its own
// above them, as its tokens come first.
//
// Where reading on would break the stream, the look-ahead is refused: it
// reads nothing and gives the end-of-input token. `look_ahead_refused` is
// set (by _cpp_refusing_look_ahead) around the callbacks run in the middle
// of a token, of a line or between files (line change, file change, report,
// comment, directory change, and those told of a module line's keyword),
// and nothing is read among a macro's arguments but in a directive there,
// which reads as outside them.
#include "libsprenk/preprocessor-internal.h"

#include "support/alloc.h"
#include "support/internal-abort.h"

#include <cstdlib>

static line_aside *add_line(line_list *list)
{
  if (list->count == list->size) {
    list->size = list->size * 2 + 4;
    list->lines = static_cast<line_aside *>(
        checked_realloc(list->lines, list->size * sizeof(line_aside)));
  }
  return &list->lines[list->count++];
}

// What a look-ahead met while reading the token it gathers next.
static line_aside *hold(preprocessor_reader *reader, line_aside_kind kind)
{
  line_aside *line = add_line(&reader->lines_read);
  *line = {};
  line->at = UINT32_MAX;
  line->kind = kind;
  return line;
}

// The end of a file that a look-ahead reads past: its EOF token is gathered
// before the token the look-ahead reads next.
void _cpp_hold_file_end(preprocessor_reader *reader, location_t newline)
{
  hold(reader, ASIDE_FILE_END)->line = newline;
}

lookaheads_aside _cpp_set_lookaheads_aside(preprocessor_reader *reader)
{
  lookaheads_aside aside = {reader->cur_token, reader->cur_run, reader->lookaheads,
                            reader->lines_aside};
  reader->lines_aside = {};
  for (; reader->lookaheads; reader->lookaheads--) {
    if (reader->cur_token == reader->cur_run->limit) {
      reader->cur_run = reader->cur_run->next;
      reader->cur_token = reader->cur_run->first;
    }
    reader->cur_token++;
  }
  // A new line of the text must not take the chain back to its start.
  reader->keep_tokens++;
  return aside;
}

void _cpp_take_lookaheads_back(preprocessor_reader *reader, lookaheads_aside *aside)
{
  reader->keep_tokens--;
  reader->cur_token = aside->token;
  reader->cur_run = aside->run;
  reader->lookaheads = aside->count;
  vuz_assert(reader->lines_aside.count == 0);
  free(reader->lines_aside.lines);
  reader->lines_aside = aside->lines;
}

void _cpp_hold_directive(preprocessor_reader *reader)
{
  hold(reader, ASIDE_DIRECTIVE);
}

// Whether the reader is among a macro's arguments or seeking their "(" is
// known only when the literal is read again.
void _cpp_hold_raw_string_at_end(preprocessor_reader *reader)
{
  hold(reader, ASIDE_RAW_STRING_AT_END);
}

// While an expansion is off the chain its macros may expand again, as they
// may before it begins and once it has ended.
static void mark_expanding(expansion_context *top, const expansion_context *stop, bool expanding)
{
  for (expansion_context *c = top; c != stop; c = c->previous)
    if (c->macro && expanding)
      c->macro->flags |= IDF_EXPANDING;
    else if (c->macro)
      c->macro->flags &= uint16_t(~IDF_EXPANDING);
}

// A look-ahead that ran a deferred pragma's directive leaves the tokens
// before the pragma to be read again as they were: the pragma's state is put
// aside until its PRAGMA token comes round, and so is the expansion that
// gave the pragma its name, whose rest follows that token. PREVENTED is the
// expansion state the directive found.
static void suspend_pragma(preprocessor_reader *reader, uint8_t prevented)
{
  reader->pragma_suspended = true;
  reader->suspended_pragma_expands = reader->state.pragma_allow_expansion;
  reader->state.in_deferred_pragma = 0;
  reader->state.prevent_expansion = prevented;
  expansion_context *base = &reader->base_context;
  if (reader->context == base)
    return;
  reader->suspended_pragma_expansion = {reader->context, base->next, reader->top_most_macro,
                                        reader->invocation_location};
  base->next->previous = nullptr;
  reader->context = base;
  base->next = nullptr;
  mark_expanding(reader->suspended_pragma_expansion.top, nullptr, false);
}

void _cpp_take_pragma_expansion_back(preprocessor_reader *reader)
{
  expansions_aside *aside = &reader->suspended_pragma_expansion;
  if (aside->top == nullptr)
    return;
  mark_expanding(aside->top, nullptr, true);
  aside->bottom->previous = reader->context;
  reader->context->next = aside->bottom;
  reader->context = aside->top;
  reader->top_most_macro = aside->top_most_macro;
  reader->invocation_location = aside->invocation_location;
  *aside = {};
}

// The pragma line a look-ahead read to its end goes on until its PRAGMA_EOL
// is read again.
static void reopen_pragma_line(preprocessor_reader *reader, bool expands)
{
  reader->pragma_end_pending = true;
  reader->pending_pragma_expands = expands;
  reader->line_open_after_end = reader->state.in_deferred_pragma;
  reader->line_after_end_expands = reader->state.pragma_allow_expansion;
  reader->state.in_deferred_pragma = 1;
  reader->state.pragma_allow_expansion = expands;
  if (!expands)
    reader->state.prevent_expansion++;
}

static void close_pragma_line(preprocessor_reader *reader)
{
  reader->pragma_end_pending = false;
  reader->state.in_deferred_pragma = reader->line_open_after_end;
  reader->state.pragma_allow_expansion = reader->line_after_end_expands;
  if (!reader->pending_pragma_expands)
    reader->state.prevent_expansion--;
}

static void resume_pragma(preprocessor_reader *reader)
{
  reader->pragma_suspended = false;
  reader->state.in_deferred_pragma = 1;
  reader->state.pragma_allow_expansion = reader->suspended_pragma_expands;
  // Among macro arguments the line reads as outside them, as it does when
  // its directive runs there.
  if (reader->state.parsing_args == ARGS_COLLECTING) {
    reader->state.parsing_args = ARGS_NONE;
    reader->state.prevent_expansion = 0;
  }
  if (!reader->suspended_pragma_expands)
    reader->state.prevent_expansion++;
  _cpp_take_pragma_expansion_back(reader);
}

void _cpp_report_line_change(preprocessor_reader *reader, const preproc_token *token)
{
  if (reader->callbacks.line_change) {
    _cpp_tell_line_change(reader, token, ARGS_NONE);
  } else if (reader->held_line_change) {
    // Placed once the look-ahead has read the token after the line.
    line_aside *line = add_line(&reader->lines_read);
    *line = {};
    line->at = UINT32_MAX;
    line->kind = ASIDE_LINE_CHANGE;
    line->token = *token;
  }
}

// Whether NODE is a module keyword as a control line hands it on.
static bool is_module_keyword_out(const preprocessor_reader *reader, const ident_node *node)
{
  for (int i = MODULE_EXPORT; i < MODULE_UNDERSCORE_IMPORT; i++)
    if (node == reader->spec_nodes.module_out[i])
      return true;
  return false;
}

// A module line read again among a macro's arguments, where the plain read
// takes no module line, is read as text: its keywords ("export" and the
// next, or the keyword alone, next to be read) are the words written, and
// its end, if the look-ahead read it, is read as nothing.
static void read_line_as_text(preprocessor_reader *reader, const line_aside &line)
{
  token_block *run = reader->cur_run;
  preproc_token *token = reader->cur_token;
  for (uint32_t i = 0; i < 2 && i < reader->lookaheads; i++, token++) {
    if (token == run->limit) {
      run = run->next;
      token = run->first;
    }
    if (token->kind != TK_NAME || !is_module_keyword_out(reader, token->value.ident.node))
      break;
    token->value.ident.node = token->value.ident.spelling;
  }
  reader->drop_module_line_end = line.ended;
}

// A module line whose keyword is read again is in the state the keyword
// left it in when first read; a line whose end the look-ahead read too
// lasts until that end is read again.
static void reenter_line(preprocessor_reader *reader, const line_aside &line)
{
  if (line.kind == ASIDE_LINE_CHANGE) {
    _cpp_report_line_change(reader, &line.token);
    return;
  }
  if (reader->state.parsing_args == ARGS_COLLECTING) {
    read_line_as_text(reader, line);
    return;
  }

  reader->state.directive_file_token = line.file_token;
  reader->state.save_comments = 0;
  reader->directive_line = line.line;
  if (line.ended) {
    reopen_pragma_line(reader, line.expands);
    return;
  }
  reader->state.in_deferred_pragma = 1;
  reader->state.pragma_allow_expansion = line.expands;
  reader->state.angled_headers = line.angled_headers;
  if (!line.expands)
    reader->state.prevent_expansion++;
}

// The module line still open when a look-ahead stops waits for its keyword:
// the tokens before it are read outside it.
static void set_line_aside(preprocessor_reader *reader, line_aside *line)
{
  if (reader->pragma_end_pending) {
    // Read again up to its keyword only: its end is still to come again.
    line->ended = true;
    close_pragma_line(reader);
  } else {
    line->angled_headers = reader->state.angled_headers;
    reader->state.in_deferred_pragma = 0;
    if (!line->expands)
      reader->state.prevent_expansion--;
  }
  reader->state.angled_headers = 0;
  reader->state.save_comments = !reader->options.drop_comments;
}

// An EOF before the current token, at the place of the token read before.
static preproc_token *insert_end(preprocessor_reader *reader)
{
  preproc_token *end = _cpp_insert_temp_token(reader);
  end->kind = TK_EOF;
  return end;
}

// An end of the input or of a file, met where macro arguments are read
// again, ends them at PLACE, before the current token.
static preproc_token *end_arguments(preprocessor_reader *reader, location_t place)
{
  preproc_token *end = insert_end(reader);
  end->location = place;
  return end;
}

// A file's end ends the macro arguments being read again, as it does when
// read for the first time; anything else reads on past it, and a look-ahead
// holds it again.
static replay_met replay_file_end(preprocessor_reader *reader, location_t newline,
                                  preproc_token **token)
{
  if (reader->state.parsing_args) {
    *token = end_arguments(reader, newline);
    return REPLAY_ARGUMENTS_END;
  }
  if (reader->looking_ahead)
    _cpp_hold_file_end(reader, newline);
  return REPLAY_NOTHING;
}

// Outside macro arguments a raw string open at the input's end takes the
// end in: it is read as nothing, nor is the line it starts told of (held at
// its place, AT); the input's end follows.
static replay_met drop_raw_string_at_end(preprocessor_reader *reader, uint32_t at)
{
  line_list *aside = &reader->lines_aside;
  while (aside->count && aside->lines[aside->count - 1].at == at)
    aside->count--;
  reader->lookaheads--;
  reader->cur_token++;
  return REPLAY_NOTHING;
}

replay_met _cpp_replay_token(preprocessor_reader *reader, preproc_token **token)
{
  // What was set aside before the token comes first: the keyword of a
  // module line is read in its line's state.
  line_list *aside = &reader->lines_aside;
  while (aside->count && aside->lines[aside->count - 1].at + 1 == reader->lookaheads) {
    // A search for a macro's "(" gives a module line's keyword back: the
    // line is taken when the keyword is read again, as in the plain read.
    if (aside->lines[aside->count - 1].kind == ASIDE_MODULE_LINE &&
        reader->state.parsing_args == ARGS_SEEKING_PAREN)
      break;
    line_aside line = aside->lines[--aside->count];
    if (line.kind == ASIDE_FILE_END)
      return replay_file_end(reader, line.line, token);
    if (line.kind == ASIDE_RAW_STRING_AT_END) {
      // Among macro arguments the literal stops there, as when first read.
      if (reader->state.parsing_args)
        continue;
      if (reader->looking_ahead) {
        _cpp_hold_raw_string_at_end(reader);
        continue;
      }
      return drop_raw_string_at_end(reader, line.at);
    }
    if (line.kind == ASIDE_DIRECTIVE) {
      // The search ends at the token before, where the "#" it met when
      // first read goes back to be read again.
      if (reader->state.parsing_args == ARGS_SEEKING_PAREN) {
        *token = insert_end(reader);
        return REPLAY_ARGUMENTS_END;
      }
      if (reader->looking_ahead)
        _cpp_hold_directive(reader);
      continue;
    }
    reenter_line(reader, line);
  }
  reader->lookaheads--;
  preproc_token *result = *token = reader->cur_token++;
  // A line read ahead outside a macro's arguments and read again among
  // them begins with the white space a line break is there.
  if ((result->flags & TOK_LINE_START) && reader->state.parsing_args == ARGS_COLLECTING)
    result->flags |= TOK_SPACE_BEFORE;
  // The end of the input, read ahead outside a macro's arguments, ends
  // them where its last line ends, and is read again after them.
  if (result->kind == TK_EOF && (result->flags & TOK_LINE_START) && reader->state.parsing_args) {
    reader->lookaheads++;
    reader->cur_token--;
    *token = end_arguments(reader, reader->input_end);
    return REPLAY_ARGUMENTS_END;
  }
  if (result->kind == TK_PRAGMA && reader->pragma_suspended) {
    resume_pragma(reader);
    return REPLAY_PRAGMA;
  }
  if (result->kind == TK_PRAGMA_EOL && reader->drop_module_line_end) {
    reader->drop_module_line_end = false;
    return REPLAY_NOTHING;
  }
  if (result->kind == TK_PRAGMA_EOL && reader->pragma_end_pending)
    close_pragma_line(reader);
  return REPLAY_TOKEN;
}

// Tokens that a line read on the way gave back wait at the current token,
// past that line's own: the name after an assembler "#" that starts no
// directive, a module line's peeked tokens. They move down to follow the
// gathered tokens, to be read again after them.
static void follow_gathered_tokens(preprocessor_reader *reader, token_block *run,
                                   preproc_token *slot)
{
  token_block *from_run = reader->cur_run;
  preproc_token *from = reader->cur_token;
  reader->cur_run = run;
  reader->cur_token = slot;
  if (from == slot)
    return;
  for (uint32_t i = 0; i < reader->lookaheads; i++) {
    if (from == from_run->limit) {
      from_run = from_run->next;
      from = from_run->first;
    }
    if (slot == run->limit) {
      run = run->next;
      slot = run->first;
    }
    *slot++ = *from++;
  }
}

// The expansions being read when a look-ahead starts come before what it
// reads. A directive on its way ends by dropping the expansions it started,
// so it must find none of those: they are put aside meanwhile, and the
// directive sees their macros and the outermost invocation as it would
// once they had ended.
static expansions_aside set_expansions_aside(preprocessor_reader *reader)
{
  expansions_aside aside = {reader->context, reader->base_context.next, reader->top_most_macro,
                            reader->invocation_location};
  mark_expanding(reader->context, &reader->base_context, false);
  reader->context = &reader->base_context;
  return aside;
}

static void take_expansions_back(preprocessor_reader *reader, const expansions_aside &aside)
{
  // A line read on the way leaves no expansion open: a pragma's waits with
  // its PRAGMA token.
  vuz_assert(reader->context == &reader->base_context);
  // With none open too: a conditional macro about to expand peeks, and a
  // directive on the way may expand a macro of its own.
  reader->top_most_macro = aside.top_most_macro;
  reader->invocation_location = aside.invocation_location;
  if (aside.top == &reader->base_context)
    return;
  mark_expanding(aside.top, &reader->base_context, true);
  reader->context = aside.top;
  reader->base_context.next = aside.bottom;
}

// Where a look-ahead is among the lines it meets.
struct look_ahead_walk {
  // The lines it meets (the reader's lines_read), each placed by the count
  // of the token it comes before.
  line_list *read;
  // The module line among them whose end it has not read, or NO_LINE.
  uint32_t unended_module_line;
  // The tokens still to come up to and including the header name of the
  // import line being read (none when no header name is to come), and
  // whether that line takes its header name as the unit's path, unsearched.
  uint8_t tokens_to_header_name;
  bool header_is_path;
  // The import line being read may name a header unit: the look-ahead
  // stops at its end.
  bool stop_at_line_end;
  bool stopped;
  // The look-ahead started in a line read as a pragma's (a deferred
  // pragma's or a module line), and it read that line's end.
  bool started_in_pragma_line;
  bool read_pragma_line_end;
};

enum : uint32_t { NO_LINE = UINT32_MAX };

// A module line's count of tokens up to its header name, and whether it
// takes the name as written.
static void expect_header_name(look_ahead_walk *walk, uint8_t file_token)
{
  walk->tokens_to_header_name = file_token & MODULE_HEADER_COUNT_MASK;
  walk->header_is_path = file_token & MODULE_HEADER_IS_PATH;
}

// Whether the token at an import line's place for a header name may name a
// header unit, which the plain read looks up when that token is read: a
// module's name or partition does not, unless it is a macro's name.
static bool may_name_header_unit(const preproc_token *token)
{
  if (token->kind == TK_NAME)
    return ident_is_macro(token->value.ident.node);
  return token->kind != TK_COLON;
}

// TOKEN takes the next place on the import line being read. Past the
// header name's, the plain read lexes no angled header name.
static void pass_header_place(preprocessor_reader *reader, look_ahead_walk *walk,
                              const preproc_token *token)
{
  if (walk->tokens_to_header_name == 0)
    return;
  walk->tokens_to_header_name--;
  if (walk->tokens_to_header_name)
    return;
  reader->state.angled_headers = 0;
  walk->stop_at_line_end = !walk->header_is_path && may_name_header_unit(token);
}

// Whether TOKEN, a macro's name at the header name's place, leaves that
// place open: if the macro expands to nothing, the token after it takes
// the place, so how the rest of the line is lexed waits for its expansion.
static bool holds_header_place(const look_ahead_walk *walk, const preproc_token *token)
{
  return walk->tokens_to_header_name == 1 && token->kind == TK_NAME &&
         ident_is_macro(token->value.ident.node);
}

// The tokens still to come from expansions are read before those the
// look-ahead reads, and may hold the header name. Returns the macro's name
// that holds its place open when no token after it among them takes it.
static const preproc_token *pass_expansion_tokens(preprocessor_reader *reader,
                                                  look_ahead_walk *walk)
{
  const preproc_token *held = nullptr;
  for (expansion_context *context = reader->context;
       context->previous && walk->tokens_to_header_name; context = context->previous)
    for (const preproc_token *token = context->first;
         token != context->last && walk->tokens_to_header_name; token++) {
      if (!_cpp_takes_header_place(token))
        continue;
      if (held)
        pass_header_place(reader, walk, held);
      else if (holds_header_place(walk, token))
        held = token;
      else
        pass_header_place(reader, walk, token);
    }
  return walk->tokens_to_header_name ? held : nullptr;
}

// Notes what TOKEN, the look-ahead's COUNTth from 0, opened or closed: a
// deferred pragma run on the way, a module line's keyword or end, the
// header name of an import line. BEFORE is the state it was read in.
//
// A header unit is looked up and marked when its import line is read
// again, as without a look-ahead: from the file whose line names it, after
// any expansion of the name, and only where the plain read takes the line
// as an import. No line after the import may run before that (an include of
// the header would add its tokens), so the look-ahead stops at its end.
static void note_token_read(preprocessor_reader *reader, look_ahead_walk *walk,
                            const lexer_state &before, const preproc_token *token, uint32_t count)
{
  line_list *read = walk->read;
  if (token->kind == TK_PRAGMA && reader->state.in_deferred_pragma) {
    suspend_pragma(reader, before.prevent_expansion);
  } else if (!before.in_deferred_pragma && reader->state.in_deferred_pragma) {
    // A module line's keyword: the count of its tokens must start at the
    // keyword, not at the tokens read before it again.
    line_aside *line = add_line(read);
    *line = {};
    line->at = count + 1;
    line->kind = ASIDE_MODULE_LINE;
    line->file_token = reader->state.directive_file_token;
    line->expands = reader->state.pragma_allow_expansion;
    line->line = reader->directive_line;
    reader->state.directive_file_token = 0;
    walk->unended_module_line = read->count - 1;
    expect_header_name(walk, line->file_token);
  } else if (token->kind == TK_PRAGMA_EOL && walk->unended_module_line != NO_LINE) {
    read->lines[walk->unended_module_line].ended = true;
    walk->unended_module_line = NO_LINE;
  }
  // Past its place no header name is read. A place still to come at the
  // line's end is held by a macro being expanded (the look-ahead runs from
  // a callback of its), which may yet name a header unit.
  if (token->kind == TK_PRAGMA_EOL || token->kind == TK_EOF) {
    walk->stopped = walk->stop_at_line_end ||
                    (walk->tokens_to_header_name && !walk->header_is_path);
    walk->tokens_to_header_name = 0;
  } else if (holds_header_place(walk, token)) {
    walk->stopped = true;
  } else {
    pass_header_place(reader, walk, token);
  }
  if (token->kind == TK_PRAGMA_EOL && walk->started_in_pragma_line)
    walk->read_pragma_line_end = true;
}

const preproc_token *cpp_look_ahead(preprocessor_reader *reader, uint32_t index)
{
  // Nothing is read from a callback that refuses it, nor among a macro's
  // arguments, whose tokens are the collector's to read: past them the
  // reader would run on outside them.
  if (reader->look_ahead_refused || reader->state.parsing_args)
    return &_cpp_input_end;
  // Tokens still to come from macro expansions come first.
  for (expansion_context *context = reader->context; context->previous;
       context = context->previous) {
    uint32_t remaining = _cpp_remaining_tokens_num_in_context(context);
    if (index < remaining)
      return context->first + index;
    index -= remaining;
  }
  // How the rest of an import line lexes may wait on a macro among them.
  look_ahead_walk walk = {};
  expect_header_name(&walk, reader->state.directive_file_token);
  // From a callback run while an import line's header name is read or
  // looked up, no later line may run before the lookup.
  walk.stop_at_line_end = reader->naming_header_unit;
  if (const preproc_token *held = pass_expansion_tokens(reader, &walk))
    return held;
  reader->keep_tokens++;
  void (*line_change)(preprocessor_reader *, const preproc_token *, int) =
      reader->callbacks.line_change;
  reader->callbacks.line_change = nullptr;
  // One asked for while a look-ahead runs a directive (by the
  // conditional-macro callback) leaves that look-ahead's state to it.
  bool nested = reader->looking_ahead;
  if (!nested) {
    reader->held_line_change = line_change;
    reader->looking_ahead = true;
  }
  bool checks_held = reader->identifier_checks_held;
  reader->identifier_checks_held = reader->state.in_directive != DIRECTIVE_NONE;
  // The tokens read are gathered at the current place in the chain, over
  // the tokens of any directive run on the way (a deferred pragma's token is
  // the directive result, outside the chain), so that they replay in order.
  _cpp_step_to_free_token_slot(reader);
  token_block *run = reader->cur_run;
  preproc_token *slot = reader->cur_token;
  const preproc_token *token;
  uint32_t count = 0;
  walk.read = &reader->lines_read;
  walk.unended_module_line = NO_LINE;
  walk.started_in_pragma_line = reader->state.in_deferred_pragma;
  bool line_expands = reader->state.pragma_allow_expansion;
  uint32_t read_before = walk.read->count;
  // The count of the module line being read goes on at the tokens read
  // again, not at those of directives on the way.
  uint8_t file_token = reader->state.directive_file_token;
  reader->state.directive_file_token = 0;
  expansions_aside aside = set_expansions_aside(reader);
  // The token handed out last may be the directive result (a pragma's),
  // which the client still holds: directives on the way leave it as it is.
  preproc_token directive_result = reader->directive_result;
  do {
    lexer_state before = reader->state;
    uint32_t lines_before = walk.read->count;
    token = reader->buffer || reader->lookaheads ? _cpp_lex_token(reader) : &_cpp_input_end;
    // What was held on the way waits before the next token gathered.
    for (uint32_t i = lines_before; i < walk.read->count; i++)
      walk.read->lines[i].at = count + 1;
    note_token_read(reader, &walk, before, token, count);
    if (slot == run->limit) {
      run = _cpp_next_token_block(run);
      slot = run->first;
    }
    if (token != slot)
      *slot = *token;
    token = slot++;
    count++;
  } while (count <= index && !walk.stopped && token->kind != TK_EOF &&
           token->kind != TK_PRAGMA);
  take_expansions_back(reader, aside);
  reader->directive_result = directive_result;
  follow_gathered_tokens(reader, run, slot);
  _cpp_backup_lexed_tokens(reader, count);
  reader->state.directive_file_token = file_token;
  line_list *read = walk.read;
  if (walk.unended_module_line != NO_LINE)
    set_line_aside(reader, &read->lines[walk.unended_module_line]);
  // Their keywords come before those of the lines still aside, and the
  // first of them is the last taken off.
  while (read->count > read_before) {
    line_aside *line = add_line(&reader->lines_aside);
    *line = read->lines[--read->count];
    line->at = reader->lookaheads - line->at;
  }
  if (walk.read_pragma_line_end)
    reopen_pragma_line(reader, line_expands);
  reader->callbacks.line_change = line_change;
  reader->identifier_checks_held = checks_held;
  if (!nested) {
    reader->held_line_change = nullptr;
    reader->looking_ahead = false;
  }
  reader->keep_tokens--;
  return token;
}
