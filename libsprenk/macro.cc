// Macro definitions: parsing a #define into a record, parameter binding, the
// checks on "#", "##" and __VA_OPT__, redefinition, the text of a definition,
// and the texts of the built-in macros.
#include "libsprenk/preprocessor-internal.h"

#include "support/alloc.h"
#include "support/char-class.h"
#include "support/file-names.h"
#include "support/internal-abort.h"
#include "support/terminal-text.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/stat.h>

// The body as it is lexed; committed to the record pool when complete.
struct body_builder {
  // Heap array of lexed body tokens; _cpp_define_macro frees it once commit_macro has copied the
  // tokens into the record pool.
  preproc_token *tokens;
  // Tokens in use, always at most allocated.
  uint32_t count;
  // Capacity in tokens, zero for a builder that has not yet appended anything.
  uint32_t allocated;
};

// Copies TOKEN to the end of the array and returns a pointer into tokens, which the next growth
// reassigns, so the pointer is for immediate use only.
static preproc_token *body_append(body_builder *body, const preproc_token *token)
{
  // An empty builder starts at 16 tokens; after that the capacity doubles: 16, 32, 64.
  if (body->count == body->allocated)
    body->tokens = _cpp_grow_array(body->tokens, &body->allocated,
                                   body->allocated ? body->allocated * 2 : 16u);
  body->tokens[body->count] = *token;
  return &body->tokens[body->count++];
}

// ---- Parameters ----

static saved_parameter *saved_parameters(const preprocessor_reader *reader)
{
  // While parameters are bound, macro_buffer holds one saved_parameter per parameter.
  // cpp_macro_text reuses the same buffer for text, so a macro's text must not be asked for in the
  // middle of a definition.
  return reinterpret_cast<saved_parameter *>(reader->macro_buffer);
}

// Makes NODE a parameter by saving its kind and value, then rewriting it, so any later body token
// with that name is seen as a parameter. Binding the same node twice is reported as a duplicate,
// because the first binding already changed its kind.
bool _cpp_bind_parameter(preprocessor_reader *reader, uint32_t index, ident_node *node,
                         ident_node *spelling)
{
  // A name repeated in the list, as in "(a, a)", arrives here already marked IK_PARAMETER by its
  // first binding.
  if (node->kind == IK_PARAMETER) {
    diag_error(reader, DL_ERROR, "duplicate macro parameter \"%s\"", spelling->text);
    return false;
  }
  // The count field of a definition is 16 bits wide; more would wrap it.
  if (index >= MAX_MACRO_PARAMETERS) {
    diag_error(reader, DL_ERROR, "macro has more than %u parameters", MAX_MACRO_PARAMETERS);
    return false;
  }
  // Bytes for records 0 through INDEX, computed in 64 bits; binding index 2 needs three records.
  uint64_t needed = uint64_t(index + 1) * sizeof(saved_parameter);
  // Asks for twice the needed size, so binding one parameter after another does not grow the
  // buffer at each step.
  if (reader->macro_buffer_length < needed)
    reader->macro_buffer = _cpp_grow_array(reader->macro_buffer, &reader->macro_buffer_length,
                                           uint32_t(needed * 2));
  // Keeps the old kind and value so _cpp_unbind_parameters can restore them, and keeps the
  // spelling for the definition's parameter list.
  saved_parameters(reader)[index] = {node, node->value.parameter, uint8_t(node->kind), spelling};
  node->kind = IK_PARAMETER;
  // Stored 1-based, so index 0 becomes parameter 1; add_body_token copies this number into
  // TK_MACRO_ARG tokens.
  node->value.parameter = index + 1;
  return true;
}

// Restores the COUNT bound nodes from last to first, undoing the binds as a stack. COUNT must be
// the number actually bound, including those bound before a failed parse.
void _cpp_unbind_parameters(preprocessor_reader *reader, uint32_t count)
{
  const saved_parameter *saved = saved_parameters(reader);
  // With count 3 this visits 2, 1, 0; with count 0 it does nothing.
  for (uint32_t i = count; i-- > 0;) {
    saved[i].node->kind = saved[i].kind;
    saved[i].node->value.parameter = saved[i].value;
  }
}

// Writes the spellings in parameter order. OUT needs room for COUNT pointers.
void _cpp_copy_parameter_spellings(const preprocessor_reader *reader, uint32_t count,
                                   ident_node **out)
{
  const saved_parameter *saved = saved_parameters(reader);
  for (uint32_t i = 0; i < count; i++)
    out[i] = saved[i].spelling;
}

// A pedantic warning applies only outside C99 mode, and only when both pedantic mode and the
// variadic warning are on; otherwise C code may get a C90/C99 compatibility warning.
static void anonymous_variadic_warning(preprocessor_reader *reader)
{
  const cpp_reader_options *o = &reader->options;
  if (!o->c99_mode && o->pedantic_mode && o->warn_variadic)
    diag_pedwarning(reader, DR_VARIADIC_MACROS,
                    o->cplusplus_mode ? "anonymous variadic macros were introduced in C++11"
                                      : "anonymous variadic macros were introduced in C99");
  else if (o->warn_c90_c99_compat > 0 && !o->cplusplus_mode)
    diag_warning(reader, DR_C90_C99_COMPAT, "anonymous variadic macros were introduced in C99");
}

// The parameter list after "(": true with `variadic` set when it ended well.
static bool parse_parameters(preprocessor_reader *reader, uint32_t *count, bool *variadic)
{
  // AFTER_OPEN is the state right after "(", where a name, "..." or ")" may follow. After a comma
  // a name or "..." may follow, and after "..." only ")".
  enum { AFTER_OPEN, AFTER_NAME, AFTER_COMMA, AFTER_ELLIPSIS } where = AFTER_OPEN;
  for (;;) {
    const preproc_token *token = _cpp_lex_token(reader);
    // A comment token is skipped unless comments are dropped in macros. In that case it falls
    // through to the error checks below.
    if (token->kind == TK_COMMENT && !reader->options.drop_comments_in_macros)
      continue;
    // Names are accepted only at the start of the list or after a comma, so "(a b)" fails.
    bool name_allowed = where == AFTER_OPEN || where == AFTER_COMMA;
    if (token->kind == TK_NAME && name_allowed) {
      // *count is the next index and the running total. When binding fails, the parameters bound
      // so far stay counted so the caller can unbind them.
      if (!_cpp_bind_parameter(reader, *count, token->value.ident.node,
                               token->value.ident.spelling))
        return false;
      // (none)
      ++*count;
      where = AFTER_NAME;
      continue;
    }
    if (token->kind == TK_COMMA && where == AFTER_NAME) {
      where = AFTER_COMMA;
      continue;
    }
    // ")" ends the list except directly after a comma: "()" gives zero parameters, while "(a,)" is
    // an error.
    if (token->kind == TK_CLOSE_PAREN && where != AFTER_COMMA)
      return true;
    // "..." may follow "(", "," or a name, but only once; after it, a second "..." or a name
    // reaches the errors below.
    if (token->kind == TK_ELLIPSIS && where != AFTER_ELLIPSIS) {
      // "args..." names the variadic parameter itself, so no __VA_ARGS__ is bound and the pedantic
      // warning covers the naming.
      if (where == AFTER_NAME) {
        if (reader->options.pedantic_mode && reader->options.warn_variadic)
          diag_pedwarning(reader, DR_VARIADIC_MACROS,
                          reader->options.cplusplus_mode
                              ? "ISO C++ does not permit named variadic macros"
                              : "ISO C does not permit named variadic macros");
      } else {
        // A bare "..." binds __VA_ARGS__ as the last parameter, spelled as itself.
        ident_node *va_args = reader->spec_nodes.n_va_args;
        if (!_cpp_bind_parameter(reader, *count, va_args, va_args))
          return false;
        ++*count;
        anonymous_variadic_warning(reader);
      }
      // Lets __VA_ARGS__ appear in the body; _cpp_define_macro clears the flag once the definition
      // is over, whether it succeeded or not.
      reader->state.va_args_ok = 1;
      *variadic = true;
      where = AFTER_ELLIPSIS;
      continue;
    }
    // Used only in messages; an end-of-line token has no text to show.
    const char *spelling =
        token->kind == TK_EOF ? "" : reinterpret_cast<const char *>(cpp_token_text(reader, token));
    if (token->kind == TK_EOF)
      diag_error(reader, DL_ERROR,
                 where == AFTER_NAME ? "expected ')' before end of line"
                 : where == AFTER_ELLIPSIS ? "expected ')' after \"...\""
                                           : "expected parameter name before end of line");
    else if (where == AFTER_NAME)
      diag_error(reader, DL_ERROR, "expected ',' or ')', found \"%s\"", spelling);
    else if (where == AFTER_ELLIPSIS)
      diag_error(reader, DL_ERROR, "expected ')' after \"...\"");
    else
      diag_error(reader, DL_ERROR, "expected parameter name, found \"%s\"", spelling);
    // Any token not accepted above fails the parameter list.
    return false;
  }
}

// ---- The body ----

static bool is_basic_punctuation(unsigned char c)
{
  // Zero is rejected first because strchr would match the string's terminating null.
  return c && strchr("!#%&()*+,-./:;<=>?[]^{|}~\"'\\", c) != nullptr;
}

// The first body token sits directly after the name.
static void check_space_after_name(preprocessor_reader *reader, const preproc_token *token)
{
  // In C99 (or C++11) mode a missing space always gets the pedantic warning. Otherwise only tokens
  // that begin with something other than basic punctuation do, and the rest get an ordinary
  // warning.
  const cpp_reader_options *o = &reader->options;
  if (o->c99_mode) {
    diag_pedwarning(reader, DR_PEDANTIC,
                    o->cplusplus_mode ? "ISO C++11 requires whitespace after the macro name"
                                      : "ISO C99 requires whitespace after the macro name");
    return;
  }
  // For example, "#define X@" gives TK_ATSIGN and so the pedantic warning, and a TK_OTHER
  // beginning with a byte outside the punctuation list counts the same way.
  bool odd = token->kind == TK_ATSIGN || token->kind == TK_AT_NAME ||
             token->kind == TK_OBJC_STRING ||
             (token->kind == TK_OTHER && !is_basic_punctuation(token->value.str.text[0]));
  if (odd)
    diag_pedwarning(reader, DR_PEDANTIC, "missing whitespace after the macro name");
  else
    diag_warning(reader, DR_NONE, "missing whitespace after the macro name");
}

// ---- __VA_OPT__ groups ----

static bool is_paste(const preproc_token *token)
{
  return token->kind == TK_PASTE;
}

// A "##" may neither open nor close a group: it would paste across the
// group's edge, which the group's absence could not undo.
static va_opt_result paste_at_group_edge(va_opt_tracker *t, location_t at)
{
  // Reports at AT, which is the "##" itself or the remembered location of the last "##".
  diag_error_at_location(t->reader, DL_ERROR, at, "'##' cannot appear at either end of __VA_OPT__");
  return VA_OPT_ERROR;
}

// State 2 means the "(" of __VA_OPT__ was the last token, so TOKEN is the group's first token.
// State 3 and above are nesting depth plus two. For "__VA_OPT__(a (b) c)": "a" gives 3, "(" gives
// 4, ")" gives 3, and the final ")" brings the state to 2, which closes the group.
static va_opt_result va_opt_inside(va_opt_tracker *t, const preproc_token *token)
{
  if (t->state == 2) {
    if (is_paste(token))
      return paste_at_group_edge(t, token->location);
    // An empty group "()" also passes through here: its ")" takes the state from 3 back to 2.
    t->state = 3;
  }
  if (token->kind == TK_OPEN_PAREN) {
    t->state++;
  } else if (token->kind == TK_CLOSE_PAREN && --t->state == 2) {
    // last_was_paste still describes the token before this ")", because va_opt_tracker_update sets
    // it only after the step.
    if (t->last_was_paste)
      return paste_at_group_edge(t, t->paste_location);
    // Back to outside any group, so a later __VA_OPT__ is accepted again.
    t->state = 0;
    return VA_OPT_END;
  }
  // Tokens inside the group report the result chosen when the group opened.
  return va_opt_result(t->group_result);
}

// State 0 is outside any group, and state 1 means __VA_OPT__ was just seen and "(" must follow. A
// macro that is not variadic treats __VA_OPT__ as an ordinary name.
static va_opt_result va_opt_step(va_opt_tracker *t, const preproc_token *token)
{
  if (!t->variadic)
    return VA_OPT_INCLUDE;
  if (token->kind == TK_NAME && token->value.ident.node == t->reader->spec_nodes.n_va_opt) {
    // Any nonzero state means a group is open or pending, so the name is nested.
    if (t->state > 0) {
      diag_error(t->reader, DL_ERROR, "__VA_OPT__ may not appear in a __VA_OPT__");
      return VA_OPT_ERROR;
    }
    t->state = 1;
    t->va_opt_location = token->location;
    t->stringify = (token->flags & TOK_STRINGIFY) != 0;
    return VA_OPT_BEGIN;
  }
  // State 1 accepts only "("; anything else, the end of the line included, fails the definition.
  if (t->state == 1) {
    if (token->kind != TK_OPEN_PAREN) {
      diag_error_at_location(t->reader, DL_ERROR, t->va_opt_location,
                             "__VA_OPT__ must be followed by an open parenthesis");
      return VA_OPT_ERROR;
    }
    // While a body is defined every group is kept.
    t->state = 2;
    t->group_result = VA_OPT_INCLUDE;
    // add_body_token keeps every token that is not an error, so this "(" stays in the body even
    // though it is reported as dropped.
    return VA_OPT_DROP;
  }
  // (none)
  if (t->state >= 2)
    return va_opt_inside(t, token);
  return VA_OPT_INCLUDE;
}

// Steps the state machine and then remembers whether TOKEN was "##" and where it stood, so that
// the next call can reject a ")" that directly follows a paste.
va_opt_result va_opt_tracker_update(va_opt_tracker *tracker, const preproc_token *token)
{
  va_opt_result result = va_opt_step(tracker, token);
  tracker->last_was_paste = is_paste(token);
  if (tracker->last_was_paste)
    tracker->paste_location = token->location;
  return result;
}

// Working state for one #define body, owned by _cpp_define_macro.
struct body_parse {
  // The record being shaped; its function_like and variadic fields govern how "#" and __VA_OPT__
  // are treated.
  macro_def *macro;
  body_builder body;
  // Each such token carries in paste_index the position it takes in the committed token array.
  body_builder extra_pastes; // "##" directly after "##", kept at the end
  va_opt_tracker va_opt;
  // True while the last body token carries TOK_PASTE_NEXT and its right operand is still to come.
  bool following_paste;
  location_t paste_location;
};

// The operand of "#" must be a parameter, or __VA_OPT__ in a variadic macro. Otherwise the
// assembler dialect accepts the pair unchanged and other dialects fail. A stringified operand
// takes the "#" into its flags, so the "#" is no longer stored as a token.
static bool stringify_operand(preprocessor_reader *reader, body_parse *p, const preproc_token *hash,
                              preproc_token *token)
{
  bool va_opt = p->macro->variadic && token->kind == TK_NAME &&
                token->value.ident.node == reader->spec_nodes.n_va_opt;
  if (token->kind != TK_MACRO_ARG && !va_opt) {
    if (reader->options.language == DIALECT_ASM)
      return true;
    diag_error(reader, DL_ERROR, "'#' is not followed by a macro parameter");
    return false;
  }
  // The operand takes on the spacing that stood before the "#".
  uint16_t flags = TOK_STRINGIFY | (hash->flags & TOK_SPACE_BEFORE);
  if (token->flags & TOK_SPACE_BEFORE)
    flags |= TOK_OPERATOR_SPACE;
  if (hash->flags & TOK_DIGRAPH)
    flags |= TOK_OPERATOR_DIGRAPH;
  // For "a # x", x loses its own leading-space bit, takes the "#"'s, and records the space between
  // "#" and x as TOK_OPERATOR_SPACE.
  token->flags = uint16_t((token->flags & ~TOK_SPACE_BEFORE) | flags);
  return true;
}

// Traditional C replaced parameter names inside literals too: the first
// such name in a string or character literal is worth a warning.
static void warn_traditional_stringify(preprocessor_reader *reader, const preproc_token *token)
{
  // Scans the literal for identifier runs. A run that starts with a digit, such as "2x", is a
  // number and is skipped. A run not in the table finds no node.
  const unsigned char *text = token->value.str.text;
  const unsigned char *limit = text + token->value.str.length;
  while (text < limit) {
    if (!c_isidnum(*text)) {
      text++;
      continue;
    }
    const unsigned char *start = text;
    while (text < limit && c_isidnum(*text))
      text++;
    if (c_isdigit(*start))
      continue;
    ident_node *node = idtab_find(reader->idents, reinterpret_cast<const char *>(start),
                                  uint32_t(text - start), IDTAB_FIND_ONLY);
    if (node && node->kind == IK_PARAMETER) {
      diag_warning(reader, DR_TRADITIONAL,
                   "macro argument \"%s\" would be stringified in traditional C", node->text);
      // Only the first parameter name found is reported.
      return;
    }
  }
}

// One body token: false after an error that fails the definition.
static bool add_body_token(preprocessor_reader *reader, body_parse *p, preproc_token token)
{
  // Only function-like macros have parameters to find, and literals shorter than three bytes are
  // not searched.
  if ((token.kind == TK_STRING || token.kind == TK_CHAR) && token.value.str.length >= 3 &&
      reader->options.warn_traditional_c && p->macro->function_like)
    warn_traditional_stringify(reader, &token);
  // A parameter name becomes TK_MACRO_ARG with its 1-based number, keeping the spelling so the
  // definition's text can be written back.
  if (token.kind == TK_NAME && token.value.ident.node->kind == IK_PARAMETER) {
    ident_node *spelling = token.value.ident.spelling;
    token.kind = TK_MACRO_ARG;
    token.value.arg.number = uint32_t(token.value.ident.node->value.parameter);
    token.value.arg.spelling = spelling;
  }
  // The tracker must see every token in order, including "#", "##" and parentheses, to follow
  // __VA_OPT__ groups.
  if (va_opt_tracker_update(&p->va_opt, &token) == VA_OPT_ERROR)
    return false;
  body_builder *body = &p->body;
  // A "#" is an operator only in function-like macros. A "#" flagged TOK_NO_EXPAND was already
  // settled as plain and is not taken again.
  bool after_hash = body->count > 0 && body->tokens[body->count - 1].kind == TK_HASH &&
                    !(body->tokens[body->count - 1].flags & TOK_NO_EXPAND) &&
                    p->macro->function_like;
  if (after_hash) {
    // Pops the "#". If the operand is stringified, the "#" survives only as the operand's
    // TOK_STRINGIFY flag.
    preproc_token hash = body->tokens[--body->count];
    if (!stringify_operand(reader, p, &hash, &token))
      return false;
    if (!(token.flags & TOK_STRINGIFY)) {
      // In assembler, "# # x" keeps the first "#" here as plain, while the second "#" then
      // stringifies x.
      hash.flags |= TOK_NO_EXPAND; // assembler: a plain "#"
      body_append(body, &hash);
    }
  }
  // "##" is never stored as a token of its own: it becomes TOK_PASTE_NEXT on its left operand, so
  // at the start of the body it has no operand.
  if (token.kind == TK_PASTE) {
    if (body->count == 0) {
      diag_error(reader, DL_ERROR, "'##' cannot appear at either end of a macro expansion");
      return false;
    }
    p->paste_location = token.location;
    if (p->following_paste) {
      // For "a ## ## b", a carries the paste, and the second "##" goes to extra_pastes with index
      // 1 (body count 1 plus 0 extras).
      token.value.paste_index = body->count + p->extra_pastes.count;
      body_append(&p->extra_pastes, &token);
      return true;
    }
    // The operator's digraph spelling and the space before it are kept on the left operand for
    // writing the text back.
    preproc_token *left = &body->tokens[body->count - 1];
    left->flags |= TOK_PASTE_NEXT;
    if (token.flags & TOK_DIGRAPH)
      left->flags |= TOK_OPERATOR_DIGRAPH;
    if (token.flags & TOK_SPACE_BEFORE)
      left->flags |= TOK_OPERATOR_SPACE;
    p->following_paste = true;
    return true;
  }
  // Any token other than "##" is the right operand of a pending paste, if there is one, and so
  // ends it.
  p->following_paste = false;
  body_append(body, &token);
  return true;
}

// FIRST is already lexed by the caller. Lexing continues up to the end of the directive line, and
// then the body is checked as a whole.
static bool lex_body(preprocessor_reader *reader, body_parse *p, const preproc_token *first)
{
  const preproc_token *token = first;
  for (;;) {
    if (token->kind == TK_EOF)
      break;
    if (!add_body_token(reader, p, *token))
      return false;
    token = _cpp_lex_token(reader);
  }
  // A body ending in "##" leaves the last paste without a right operand.
  if (p->following_paste) {
    diag_error(reader, DL_ERROR, "'##' cannot appear at either end of a macro expansion");
    return false;
  }
  // A final "#" with no operand after it; the assembler dialect keeps it as a plain "#".
  if (p->macro->function_like && p->body.count &&
      p->body.tokens[p->body.count - 1].kind == TK_HASH &&
      !(p->body.tokens[p->body.count - 1].flags & TOK_NO_EXPAND) &&
      reader->options.language != DIALECT_ASM) {
    diag_error(reader, DL_ERROR, "'#' is not followed by a macro parameter");
    return false;
  }
  // A group still open at the end of the line, or a __VA_OPT__ with no "(".
  if (p->va_opt.state != 0) {
    diag_error_at_location(reader, DL_ERROR, p->va_opt.va_opt_location, "unterminated __VA_OPT__");
    return false;
  }
  // TOK_NO_EXPAND served only as a marker while parsing, so no committed body token carries it.
  for (uint32_t i = 0; i < p->body.count; i++)
    p->body.tokens[i].flags &= uint16_t(~TOK_NO_EXPAND);
  return true;
}

// ---- Installing ----

// Room for SIZE bytes at the record pool's current position, where a
// record is built before it is committed.
static unsigned char *record_room(preprocessor_reader *reader, uint64_t size)
{
  // A request of 13 bytes checks for 16.
  size = (size + 7) & ~uint64_t(7); // what the commit takes
  scratch_buffer *pool = reader->record_pool;
  if (uint64_t(pool->limit - pool->current) < size)
    _cpp_scratch_grow(reader, &reader->record_pool, size);
  // Read again after growth, because _cpp_scratch_grow may replace reader->record_pool.
  return reader->record_pool->current;
}

// Definitions are committed through the pool, so that a client's string
// allocator, when it has one, owns them.
static macro_def *commit_macro(preprocessor_reader *reader, const macro_def *shape,
                               const body_parse *p)
{
  // The parameter spellings are built and committed first, then the record, each at the pool's
  // current position and each committed before the next is started.
  ident_node **parameters = nullptr;
  if (shape->parameter_count) {
    uint64_t size = shape->parameter_count * sizeof(ident_node *);
    _cpp_copy_parameter_spellings(reader, shape->parameter_count,
                                  reinterpret_cast<ident_node **>(record_room(reader, size)));
    parameters = reinterpret_cast<ident_node **>(_cpp_pool_commit(reader, size));
  }
  // Body tokens come first and extra pastes last: "a ## ## b" commits a and b followed by one
  // "##", so count is 3 and extra_tokens is set.
  uint32_t count = p->body.count + p->extra_pastes.count;
  uint64_t size = sizeof(macro_def) + uint64_t(count) * sizeof(preproc_token);
  macro_def *macro = reinterpret_cast<macro_def *>(record_room(reader, size));
  *macro = *shape;
  macro->count = count;
  macro->extra_tokens = p->extra_pastes.count != 0;
  preproc_token *tokens = macro_tokens(macro);
  if (p->body.count)
    memcpy(tokens, p->body.tokens, p->body.count * sizeof(preproc_token));
  if (p->extra_pastes.count)
    memcpy(tokens + p->body.count, p->extra_pastes.tokens,
           p->extra_pastes.count * sizeof(preproc_token));
  // The first token never carries a leading space, whatever spacing followed the name or parameter
  // list.
  if (count)
    tokens[0].flags &= uint16_t(~TOK_SPACE_BEFORE);
  macro->parameters = parameters;
  return reinterpret_cast<macro_def *>(_cpp_pool_commit(reader, size));
}

// Without extra tokens, every token is in the body. With them, the trailing TK_PASTE tokens are
// the extra pastes and are not counted: 3 becomes 2 for "a ## ## b".
uint32_t macro_body_count(const macro_def *macro)
{
  if (!macro->extra_tokens)
    return macro->count;
  uint32_t count = macro->count;
  const preproc_token *tokens = macro_tokens(macro);
  while (count && tokens[count - 1].kind == TK_PASTE)
    count--;
  return count;
}

// Parameters are compared by node, so renaming one makes the definitions differ. Token counts
// include extra pastes, so "a ## ## b" differs from "a ## b".
bool macros_differ(const macro_def *a, const macro_def *b)
{
  if (a->parameter_count != b->parameter_count || a->function_like != b->function_like ||
      a->variadic != b->variadic || a->kind != b->kind)
    return true;
  for (uint32_t i = 0; i < a->parameter_count; i++)
    if (a->parameters[i] != b->parameters[i])
      return true;
  // Text definitions from traditional mode are compared by their own routine.
  if (a->kind == MACRO_KIND_TEXT)
    return _cpp_expansions_different_trad(a, b);
  if (a->count != b->count)
    return true;
  for (uint32_t i = 0; i < a->count; i++)
    if (!_cpp_tokens_equal(&macro_tokens(a)[i], &macro_tokens(b)[i]))
      return true;
  return false;
}

// Leaves NODE a plain identifier; the old record itself is not touched.
void _cpp_forget_macro(ident_node *node)
{
  node->kind = IK_PLAIN;
  node->value.macro = nullptr;
  node->flags &= uint16_t(~(IDF_EXPANDING | IDF_USED));
}

// Warns about a macro never used, only when the map of its line has includer location zero and
// only for a definition already in hand. Every path returns 1.
int _cpp_report_unused_macro(preprocessor_reader *reader, ident_node *node, void *)
{
  if (node->kind != IK_MACRO)
    return 1;
  // A deferred definition never asked for was never used either, but has
  // no line to report at.
  macro_def *macro = node->value.macro;
  // Macros created while no unused-macro warning was wanted start out marked used, so they are
  // never reported.
  if (macro == nullptr || macro->used)
    return 1;
  const ordinary_map *map = linemap_find_ordinary_map(reader->line_table, macro->line);
  if (map && map->includer_location == 0)
    diag_warning_at_line(reader, DR_UNUSED_MACROS, macro->line, 0, "macro \"%s\" is not used",
                         node->text);
  return 1;
}

// The checks run in order: a marked __STDC_ name always warns, a built-in warns depending on its
// option, and a conditional node never warns. Any other node warns only when the new definition
// differs.
static bool redefinition_allowed(preprocessor_reader *reader, ident_node *node,
                                 const macro_def *fresh)
{
  if (node->flags & IDF_WARN_ON_CHANGE)
    return false;
  if (node->kind == IK_BUILTIN)
    return !reader->options.warn_builtin_redefinition;
  if (node->flags & IDF_CONDITIONAL)
    return true;
  return !macros_differ(node->value.macro, fresh);
}

// "__STDC_VERSION__" is marked, while the three names for the format, limit and constant macros
// are not.
static bool stdc_name_is_marked(const char *name)
{
  return strncmp(name, "__STDC_", 7) == 0 && strcmp(name, "__STDC_FORMAT_MACROS") != 0 &&
         strcmp(name, "__STDC_LIMIT_MACROS") != 0 && strcmp(name, "__STDC_CONSTANT_MACROS") != 0;
}

// A deferred macro is an IK_MACRO node whose value is null. The client callback is asked for the
// record, and the node stays plain if the callback is missing or gives none.
macro_def *cpp_resolve_deferred_macro(preprocessor_reader *reader, ident_node *node,
                                      location_t location)
{
  macro_def *macro = node->value.macro;
  if (macro)
    return macro;
  // Plain while the client is asked: a definition it makes of the name
  // from text installs as a new one, and asks nothing again.
  node->kind = IK_PLAIN;
  if (reader->callbacks.deferred_macro)
    macro = reader->callbacks.deferred_macro(reader, location, node);
  // Installs the record the client gave, so it is never asked again for this node.
  if (macro) {
    node->kind = IK_MACRO;
    node->value.macro = macro;
  }
  return macro;
}

// Stores NUMBER plus one so that zero means "not lazy"; NUMBER must be below 255 to fit.
void cpp_mark_lazy_macro(preprocessor_reader *reader, ident_node *node, unsigned number)
{
  (void)reader;
  vuz_assert(node->kind == IK_MACRO && node->value.macro && number < UINT8_MAX);
  node->value.macro->lazy = uint8_t(number + 1);
}

// Returns false only when a deferred macro cannot be obtained. Nodes that are not IK_MACRO,
// built-ins among them, pass unchanged.
bool _cpp_complete_macro(preprocessor_reader *reader, ident_node *node, location_t location)
{
  if (node->kind != IK_MACRO)
    return true;
  macro_def *macro = cpp_resolve_deferred_macro(reader, node, location);
  if (macro == nullptr)
    return false;
  if (macro->lazy) {
    unsigned number = macro->lazy - 1u;
    // Cleared before the callback runs, so a lazy macro is announced at most once.
    macro->lazy = 0;
    if (reader->callbacks.lazy_macro)
      reader->callbacks.lazy_macro(reader, macro, number);
  }
  return true;
}

void _cpp_install_macro(preprocessor_reader *reader, ident_node *node, macro_def *macro)
{
  // The old definition is compared in full; one the client cannot supply
  // is none.
  _cpp_complete_macro(reader, node, reader->directive_line);
  // Reached after completion, so a deferred macro the client could not supply is now plain and is
  // simply defined.
  if (ident_is_macro(node)) {
    // The old definition is reported as unused before it is replaced.
    if (reader->options.warn_unused_macro)
      _cpp_report_unused_macro(reader, node, nullptr);
    if (!redefinition_allowed(reader, node, macro)) {
      // Built-in redefinitions are tagged with their own warning option; a marked __STDC_ name
      // uses the general one.
      bool builtin = node->kind == IK_BUILTIN && !(node->flags & IDF_WARN_ON_CHANGE);
      bool issued = diag_pedwarning_at_line(
          reader, builtin ? DR_BUILTIN_MACRO_REDEFINED : DR_NONE, reader->directive_line, 0,
          "\"%s\" redefined", node->text);
      // Only a macro record has a line to point at; a built-in does not.
      if (issued && node->kind == IK_MACRO)
        diag_error_at_line(reader, DL_NOTE, node->value.macro->line, 0,
                           "this is the location of the previous definition");
    }
    _cpp_forget_macro(node);
  }
  node->kind = IK_MACRO;
  node->value.macro = macro;
  // Marking happens at each definition, so even the first redefinition of a marked name warns.
  if (stdc_name_is_marked(node->text))
    node->flags |= IDF_WARN_ON_CHANGE;
  // A full definition is no longer conditional, so later redefinitions are compared.
  node->flags &= uint16_t(~IDF_CONDITIONAL);
}

// Resets MEMORY to an empty record, dated at the current directive's line and flagged when the
// current buffer is a system header.
macro_def *_cpp_macro_record_init(preprocessor_reader *reader, uint8_t kind, void *memory)
{
  macro_def *macro = static_cast<macro_def *>(memory);
  *macro = macro_def();
  macro->kind = kind;
  macro->line = reader->directive_line;
  macro->system_header = reader->buffer && reader->buffer->system_kind != 0;
  // Nobody asked to hear of unused macros: count every one as used.
  macro->used = !reader->options.warn_unused_macro;
  return macro;
}

bool _cpp_define_macro(preprocessor_reader *reader, ident_node *node)
{
  // Traditional mode builds a text definition by its own routine and skips the token parse.
  if (reader->options.traditional_mode) {
    macro_def *macro = _cpp_create_trad_definition(reader);
    if (macro == nullptr)
      return false;
    _cpp_install_macro(reader, node, macro);
    return true;
  }
  macro_def shape;
  _cpp_macro_record_init(reader, MACRO_KIND_TOKENS, &shape);

  uint32_t parameters = 0;
  body_parse p = {};
  p.macro = &shape;
  bool ok = true;
  bool variadic = false;
  const preproc_token *first = _cpp_lex_token(reader);
  // Function-like only when "(" directly follows the name: "#define F(x) x" takes a parameter,
  // while "#define F (x)" is object-like with the body "(x)".
  if (first->kind == TK_OPEN_PAREN && !(first->flags & TOK_SPACE_BEFORE)) {
    shape.function_like = 1;
    ok = parse_parameters(reader, &parameters, &variadic);
    shape.variadic = variadic;
    shape.parameter_count = uint16_t(parameters);
    // On failure the body is not lexed, and the next token is not read.
    if (ok)
      first = _cpp_lex_token(reader);
  } else if (!(first->flags & TOK_SPACE_BEFORE) && first->kind != TK_EOF &&
             !(first->kind == TK_COMMENT && !reader->options.drop_comments_in_macros)) {
    check_space_after_name(reader, first);
  }
  p.va_opt.reader = reader;
  p.va_opt.variadic = variadic;
  if (ok)
    ok = lex_body(reader, &p, first);
  // A failed definition commits nothing, and any old definition stays in place.
  macro_def *macro = ok ? commit_macro(reader, &shape, &p) : nullptr;
  reader->state.va_args_ok = 0;
  // Unbound before installing: replacing the old definition may ask the
  // client, which may define other macros meanwhile.
  _cpp_unbind_parameters(reader, parameters);
  if (macro)
    _cpp_install_macro(reader, node, macro);
  // The committed record holds copies of both builders' tokens.
  free(p.body.tokens);
  free(p.extra_pastes.tokens);
  return ok;
}

// ---- The text of a definition ----

static uint64_t macro_text_bound(const ident_node *node, const macro_def *macro)
{
  // Ten bytes per byte of a name leave room for writing it as UCNs; the 2 covers the space after
  // the head and the final null.
  uint64_t length = uint64_t(node->length) * 10 + 2;
  // Room for the parentheses and "..." of the list, plus a comma for each parameter.
  if (macro->function_like) {
    length += 4;
    for (uint32_t i = 0; i < macro->parameter_count; i++)
      length += uint64_t(macro->parameters[i]->length) * 10 + 1;
  }
  if (macro->kind == MACRO_KIND_TEXT)
    return length + _cpp_replacement_text_len(macro);
  // The extra "##" kept at the end are no part of the text: written back
  // after the body they would end it with a paste.
  const preproc_token *tokens = macro_tokens(macro);
  for (uint32_t i = 0; i < macro_body_count(macro); i++) {
    const preproc_token *token = &tokens[i];
    length += token->kind == TK_MACRO_ARG ? uint64_t(token->value.arg.spelling->length) * 10
                                          : cpp_spelling_bound(token);
    // Per token: a leading space, " ##" and a "#".
    length += 1 + 3 + 1;
  }
  return length;
}

const unsigned char *cpp_macro_text(preprocessor_reader *reader, ident_node *node,
                                    uint64_t *length)
{
  if (node->kind != IK_MACRO || !_cpp_complete_macro(reader, node, 0))
    return nullptr;
  const macro_def *macro = node->value.macro;
  uint64_t bound = macro_text_bound(node, macro);
  // The buffer is replaced rather than grown, since its old contents are not needed.
  if (reader->macro_buffer_length < bound) {
    free(reader->macro_buffer);
    reader->macro_buffer = static_cast<unsigned char *>(checked_malloc(bound));
    reader->macro_buffer_length = uint32_t(bound);
  }
  // Writes the name first, followed by the parameter list and a space.
  unsigned char *out = _cpp_write_ident_as_ucns(reader->macro_buffer, node);
  if (macro->function_like) {
    *out++ = '(';
    for (uint32_t i = 0; i < macro->parameter_count; i++) {
      const ident_node *parameter = macro->parameters[i];
      // Only a bare "..." binds __VA_ARGS__ unwritten; a parameter given
      // that name (a pedantic warning) is written, so the text reads back
      // as the same definition, as push_macro and pop_macro need.
      bool bare_ellipsis = macro->variadic && i + 1 == macro->parameter_count;
      if (parameter != reader->spec_nodes.n_va_args || !bare_ellipsis)
        out = _cpp_write_ident_as_ucns(out, parameter);
      // Parameters are separated by commas, and "..." comes after the last one when the macro is
      // variadic: "(a, ...)" reads back as "F(a,...)" and "(args...)" as "F(args...)".
      if (i + 1 < macro->parameter_count)
        *out++ = ',';
      else if (macro->variadic)
        out = reinterpret_cast<unsigned char *>(stpcpy(reinterpret_cast<char *>(out), "..."));
    }
    *out++ = ')';
  }
  *out++ = ' ';
  if (macro->kind == MACRO_KIND_TEXT) {
    out = _cpp_copy_replacement_text(macro, out);
  } else {
    const preproc_token *tokens = macro_tokens(macro);
    for (uint32_t i = 0; i < macro_body_count(macro); i++) {
      const preproc_token *token = &tokens[i];
      // Each token is written with its leading space, with "#" when stringified, and with " ##"
      // when it pastes to the next; "#define F(x) #x ## y" is written as "F(x) #x ## y".
      if (token->flags & TOK_SPACE_BEFORE)
        *out++ = ' ';
      if (token->flags & TOK_STRINGIFY)
        *out++ = '#';
      if (token->kind == TK_MACRO_ARG)
        out = _cpp_write_ident_as_ucns(out, token->value.arg.spelling);
      else
        out = cpp_write_token_text(reader, token, out, false);
      if (token->flags & TOK_PASTE_NEXT) {
        *out++ = ' ';
        *out++ = '#';
        *out++ = '#';
      }
    }
  }
  // The length leaves out the null written after the text.
  if (length)
    *length = uint64_t(out - reader->macro_buffer);
  *out = '\0';
  return reader->macro_buffer;
}

// ---- Built-in macro texts ----

unsigned char *cpp_escape_string(unsigned char *destination, const unsigned char *text,
                                 uint64_t length)
{
  // A backslash or double quote gets a backslash in front, a newline becomes "\n", and other bytes
  // are copied as they are. The output takes at most twice LENGTH bytes.
  for (uint64_t i = 0; i < length; i++) {
    unsigned char c = text[i];
    if (c == '\\' || c == '"') {
      *destination++ = '\\';
    } else if (c == '\n') {
      *destination++ = '\\';
      c = 'n';
    }
    *destination++ = c;
  }
  return destination;
}

// Returns -1 for a time from the client's source-date callback, -2 for the current time, and -3
// when time() failed.
int cpp_source_date(preprocessor_reader *reader, time_t *out)
{
  if (reader->callbacks.source_date_epoch) {
    int64_t epoch = reader->callbacks.source_date_epoch(reader);
    // A callback result of -1 means it has no date to give.
    if (epoch != -1) {
      *out = time_t(epoch);
      return -1;
    }
  }
  int saved = errno;
  errno = 0;
  *out = time(nullptr);
  // On failure errno is left as time() set it, so diag_errno in make_date_and_time can report it.
  if (*out == time_t(-1) && errno != 0)
    return -3;
  errno = saved;
  return -2;
}

// Indexed by tm_mon, whose range make_date_and_time checks first.
static const char *const month_names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

static void warn_date_time(preprocessor_reader *reader, const ident_node *node)
{
  if (reader->options.warn_date_time_macros)
    diag_warning(reader, DR_DATE_TIME, "macro \"%s\" might prevent reproducible builds",
                 node->text);
}

// Made once per reader; a failed conversion or a year that does not fit
// four digits gives the unknown texts rather than a malformed literal.
static void make_date_and_time(preprocessor_reader *reader)
{
  // A client-given epoch is broken down as UTC; the current time is broken down as local time.
  time_t now;
  int kind = cpp_source_date(reader, &now);
  struct tm broken;
  struct tm *tb = nullptr;
  if (kind != -3)
    tb = kind == -1 ? gmtime_r(&now, &broken) : localtime_r(&now, &broken);
  // The month check also keeps the month_names index within range.
  if (tb == nullptr || tb->tm_year + 1900 < 0 || tb->tm_year + 1900 > 9999 || tb->tm_mon < 0 ||
      tb->tm_mon > 11) {
    diag_errno(reader, DL_WARNING, "could not determine date and time");
    reader->date = reinterpret_cast<const unsigned char *>("\"??? ?? ????\"");
    reader->time = reinterpret_cast<const unsigned char *>("\"??:??:??\"");
    return;
  }
  // The date is quoted and gives the month name, the day padded to width two and a four-digit
  // year, well within 32 bytes.
  unsigned char *date = _cpp_pool_alloc(reader, 32);
  snprintf(reinterpret_cast<char *>(date), 32, "\"%s %2d %4d\"", month_names[tb->tm_mon],
           tb->tm_mday, tb->tm_year + 1900);
  unsigned char *clock = _cpp_pool_alloc(reader, 32);
  snprintf(reinterpret_cast<char *>(clock), 32, "\"%02d:%02d:%02d\"", tb->tm_hour, tb->tm_min,
           tb->tm_sec);
  reader->date = date;
  reader->time = clock;
}

// Uses the nearest enclosing buffer that reads a file, and gives "1" when there is none. The text
// is made once per buffer and cached.
static const unsigned char *timestamp_text(preprocessor_reader *reader)
{
  input_buffer *buffer = reader->buffer;
  while (buffer && buffer->file == nullptr)
    buffer = buffer->previous;
  if (buffer == nullptr)
    return reinterpret_cast<const unsigned char *>("1");
  if (buffer->timestamp)
    return reinterpret_cast<const unsigned char *>(buffer->timestamp);
  struct stat info;
  struct tm broken;
  char text[64];
  const char *path = source_file_path(buffer->file);
  if (stat(path, &info) == 0 && localtime_r(&info.st_mtime, &broken) &&
      broken.tm_year + 1900 >= 0 && broken.tm_year + 1900 <= 9999 &&
      asctime_r(&broken, text + 1)) {
    text[0] = '"';
    char *newline = strchr(text, '\n');
    if (newline)
      *newline = '"';
  } else {
    diag_errno(reader, DL_WARNING, "could not determine file timestamp");
    strcpy(text, "\"??? ??? ?? ??:??:?? ????\"");
  }
  buffer->timestamp = reinterpret_cast<const char *>(
      _cpp_pool_copy(reader, reinterpret_cast<const unsigned char *>(text), strlen(text)));
  return reinterpret_cast<const unsigned char *>(buffer->timestamp);
}

// Twenty digits hold any 64-bit value, and the twenty-first byte is for the null.
static const unsigned char *number_text(preprocessor_reader *reader, uint64_t value)
{
  unsigned char *text = _cpp_pool_alloc(reader, 21);
  snprintf(reinterpret_cast<char *>(text), 21, "%llu", static_cast<unsigned long long>(value));
  return text;
}

unsigned char *cpp_escape_file_name(unsigned char *destination, const unsigned char *text,
                                   uint64_t length)
{
  uint64_t i = 0;
  while (i < length) {
    // A control that would work a terminal: C0 but the tab, DEL, and C1 as
    // UTF-8 or as a stray byte. A UTF-8 one is escaped whole: its lead byte
    // left raw would be no character. Unlike reports, the output keeps a
    // bidirectional control raw: a program reads it, not a terminal.
    bool control;
    // terminal_char_length gives the byte length of the next character and says whether it is a
    // control.
    size_t n = terminal_char_length(&text[i], size_t(length - i), &control);
    // The second "?" of a trigraph too, so that the name reads back the same
    // and without a warning whether trigraphs are on or off.
    bool trigraph = text[i] == '?' && i > 0 && text[i - 1] == '?' && i + 1 < length &&
                    _cpp_trigraph_of(text[i + 1]);
    // A newline is a control, but it is written as "\n" by cpp_escape_string.
    if ((!control || text[i] == '\n') && !trigraph) {
      destination = cpp_escape_string(destination, &text[i], n);
    } else {
      for (size_t k = 0; k < n; k++) {
        unsigned char c = text[i + k];
        *destination++ = '\\';
        *destination++ = static_cast<unsigned char>('0' + (c >> 6));
        *destination++ = static_cast<unsigned char>('0' + ((c >> 3) & 7));
        *destination++ = static_cast<unsigned char>('0' + (c & 7));
      }
    }
    i += n;
  }
  // Each input byte produces at most four output bytes.
  return destination;
}

// TEXT includes the surrounding quotes, which are dropped. The result is a null-terminated
// malloc'd copy owned by the caller, and it is never longer than the quoted contents.
char *_cpp_file_name_value(const unsigned char *text, uint64_t length)
{
  // Between the quotes, only the escapes cpp_escape_file_name writes: a
  // backslash before a backslash or a double quote, "\n", and three octal
  // digits.
  const unsigned char *p = text + 1, *end = text + length - 1;
  char *name = static_cast<char *>(checked_malloc(size_t(end - p) + 1));
  char *out = name;
  while (p < end) {
    unsigned char c = *p++;
    if (c == '\\' && p < end) {
      c = *p++;
      if (c == 'n') {
        c = '\n';
      } else if (c >= '0' && c <= '3' && end - p >= 2) {
        c = static_cast<unsigned char>(((c - '0') << 6) | ((p[0] - '0') << 3) | (p[1] - '0'));
        p += 2;
      }
    }
    *out++ = static_cast<char>(c);
  }
  *out = '\0';
  return name;
}

// __BASE_FILE__ names the main file. The other two use the file at the expansion point of
// LOCATION, and __FILE_NAME__ keeps only its base name. The client may remap the name before it is
// escaped and quoted.
static const unsigned char *file_text(preprocessor_reader *reader, const ident_node *node,
                                      location_t location)
{
  linemap_set *set = reader->line_table;
  const char *name = nullptr;
  if (node->value.builtin == BT_BASE_FILE) {
    name = reader->main_file ? source_file_path(reader->main_file) : nullptr;
  } else {
    location_t at = linemap_resolve_location(set, location, RESOLVE_TO_EXPANSION, nullptr);
    const ordinary_map *map = linemap_find_ordinary_map(set, at);
    name = map ? map->file_name : nullptr;
  }
  vuz_assert_as(name != nullptr, __FILE__, "_cpp_builtin_macro_text");
  if (node->value.builtin == BT_FILE_NAME)
    name = path_base_name(name);
  if (reader->callbacks.remap_file_name)
    name = reader->callbacks.remap_file_name(name);
  uint64_t length = strlen(name);
  // Four bytes per name byte is the worst case of cpp_escape_file_name, and the extra three cover
  // the two quotes and the null.
  unsigned char *text = _cpp_pool_alloc(reader, length * 4 + 3);
  unsigned char *out = text;
  *out++ = '"';
  out = cpp_escape_file_name(out, reinterpret_cast<const unsigned char *>(name), length);
  *out++ = '"';
  *out = '\0';
  return text;
}

// How deeply the file that LOCATION stands in is included: the line table
// counts for the file being read, which a look-ahead, or the search for
// what follows a header's last token, may have left.
static uint32_t include_level(preprocessor_reader *reader, location_t location)
{
  linemap_set *set = reader->line_table;
  const ordinary_map *map = nullptr;
  // In traditional mode, or for a reserved location, the line table's own depth is used instead of
  // the map.
  if (!reader->options.traditional_mode && location >= RESERVED_LOCATION_COUNT)
    map = linemap_find_ordinary_map(
        set, linemap_resolve_location(set, location, RESOLVE_TO_EXPANSION, nullptr));
  if (map == nullptr)
    return set->include_depth ? set->include_depth - 1 : 0;
  uint32_t level = 0;
  // Counts the hops up the chain of includers: a map whose includer location is reserved gives 0,
  // and a header included directly from the main file gives 1.
  while (map && map->includer_location >= RESERVED_LOCATION_COUNT) {
    map = linemap_find_ordinary_map(set, map->includer_location);
    level++;
  }
  return level;
}

const unsigned char *_cpp_builtin_macro_text(preprocessor_reader *reader, ident_node *node,
                                             location_t location)
{
  linemap_set *set = reader->line_table;
  switch (node->value.builtin) {
  // Traditional mode takes the line table's top location; otherwise the line is the one where the
  // macro is expanded.
  case BT_LINE: {
    location_t at = reader->options.traditional_mode
                        ? set->top_location
                        : linemap_resolve_location(set, location, RESOLVE_TO_EXPANSION,
                                                   nullptr);
    const ordinary_map *map = linemap_find_ordinary_map(set, at);
    return number_text(reader, map ? ordinary_map_line(map, at) : 0);
  }
  case BT_DATE:
  case BT_TIME:
    warn_date_time(reader, node);
    // Date and time are made together on first use and reused afterwards, while the warning is
    // given at every use.
    if (reader->date == nullptr)
      make_date_and_time(reader);
    return node->value.builtin == BT_DATE ? reader->date : reader->time;
  case BT_FILE:
  case BT_FILE_NAME:
  case BT_BASE_FILE:
    return file_text(reader, node, location);
  case BT_INCLUDE_LEVEL:
    return number_text(reader, include_level(reader, location));
  case BT_STDC:
    // Gives 0 inside a system-header buffer and 1 elsewhere.
    return number_text(reader, reader->buffer && reader->buffer->system_kind ? 0 : 1);
  case BT_TIMESTAMP:
    warn_date_time(reader, node);
    return timestamp_text(reader);
  case BT_COUNTER:
    if (reader->options.directives_only && reader->state.in_directive)
      diag_error(reader, DL_ERROR,
                 "__COUNTER__ expanded inside directive with -fdirectives-only");
    // Post-increment, so the first use gives 0, the next 1, and so on.
    return number_text(reader, reader->counter++);
  case BT_HAS_ATTRIBUTE:
  case BT_HAS_STD_ATTRIBUTE:
    // The client's callbacks are called directly, and their result is written as a number.
    return number_text(reader, uint64_t(reader->callbacks.has_attribute(
                                   reader, node->value.builtin == BT_HAS_STD_ATTRIBUTE)));
  case BT_HAS_BUILTIN:
    return number_text(reader, uint64_t(reader->callbacks.has_builtin(reader)));
  case BT_HAS_INCLUDE:
  case BT_HAS_INCLUDE_NEXT:
    return number_text(reader, _cpp_has_include(reader, node));
  default:
    // A built-in kind not handled above is an internal error, and its text is "1".
    diag_error(reader, DL_ICE, "invalid built-in macro \"%s\"", node->text);
    return number_text(reader, 1);
  }
}
