// Test-only reads of the preprocessor reader below its client interface.
#include "tests/common/reader-probes.h"

#include "libsprenk/charset.h"
#include "libsprenk/preprocessor-internal.h"
#include "support/char-class.h"

#include <cstring>

const preproc_token *probe_raw_token(preprocessor_reader *reader)
{
  // The flag is set on every call and no probe here clears it, so after one raw token the reader
  // keeps lexing this way for the rest of its input.
  reader->lex_only = true;
  return _cpp_lex_token(reader);
}

bool probe_prepare_line(preprocessor_reader *reader, const unsigned char **text,
                        uint64_t *length)
{
  input_buffer *buffer = reader->buffer;
  // Checked first so that _cpp_prepare_line is never asked for a line past the buffer's limit; the
  // false return is the only end-of-input signal.
  if (buffer->next_line >= buffer->limit)
    return false;
  // The line is prepared in place at line_base, and the length returned stops before its newline,
  // so a prepared "ab\n" gives a length of 2.
  _cpp_prepare_line(reader);
  // A prepared line always ends in a newline: the buffer's sentinel at least.
  const void *end = memchr(buffer->line_base, '\n', SIZE_MAX);
  *text = buffer->line_base;
  *length = uint64_t(static_cast<const unsigned char *>(end) - buffer->line_base);
  return true;
}

uint32_t probe_line_note_count(preprocessor_reader *reader)
{
  return reader->buffer->notes_used;
}

probe_line_note probe_line_note_at(preprocessor_reader *reader, uint32_t index)
{
  const input_buffer *buffer = reader->buffer;
  // INDEX is expected below probe_line_note_count, since the array is read as is; the offset is
  // taken from line_base, so it indexes the text probe_prepare_line returned.
  const line_note &note = buffer->notes[index];
  return {int64_t(note.position - buffer->line_base), note.kind};
}

const preproc_token *probe_scan_token(preprocessor_reader *reader)
{
  _cpp_step_to_free_token_slot(reader);
  return _cpp_scan_token(reader);
}

const preproc_token *probe_directive_name(preprocessor_reader *reader)
{
  // Marks the line as a directive before its name is lexed; probe_evaluate_if, probe_run_directive
  // or probe_leave_directive is expected next, and the last two set the mark back to
  // DIRECTIVE_NONE.
  reader->state.in_directive = DIRECTIVE_LINE;
  return _cpp_lex_token(reader);
}

bool probe_evaluate_if(preprocessor_reader *reader, bool is_if, expr_value *value)
{
  return _cpp_evaluate_expr(reader, is_if, value);
}

void probe_run_directive(preprocessor_reader *reader, bool indented)
{
  // The directive's name is given back and the mark cleared, so process_directive_line reads the
  // name again as if it met the directive fresh.
  _cpp_backup_tokens(reader, 1);
  reader->state.in_directive = DIRECTIVE_NONE;
  process_directive_line(reader, indented);
}

void probe_leave_directive(preprocessor_reader *reader)
{
  reader->state.in_directive = DIRECTIVE_NONE;
}

void probe_buffer_text(const input_buffer *buffer, const unsigned char **text,
                       const unsigned char **limit)
{
  *text = buffer->text;
  *limit = buffer->limit;
}

bool probe_next_line(preprocessor_reader *reader)
{
  return _cpp_next_line(reader);
}

bool probe_evaluate_line(preprocessor_reader *reader, bool is_if, expr_value *value)
{
  reader->state.in_directive = DIRECTIVE_LINE;
  bool evaluated = _cpp_evaluate_expr(reader, is_if, value);
  reader->state.in_directive = DIRECTIVE_NONE;
  // need_line makes the next read start on the line after the expression, not on what is left of
  // this one.
  reader->buffer->need_line = true;
  return evaluated;
}

bool probe_remap_file_consistent(FILE *stream, const char *directory)
{
  remap_table *table = _cpp_read_remap_table(stream, directory);
  // pairs holds COUNT from/to name pairs at pairs[2i] and pairs[2i+1], then one null: with a count
  // of 2 the names fill pairs[0] to pairs[3] and pairs[4] must be null.
  bool consistent = table->pairs[2 * table->count] == nullptr;
  for (uint64_t i = 0; i < table->count && consistent; i++) {
    const char *from = table->pairs[2 * i];
    const char *to = _cpp_remap_lookup(table, from);
    // Each from-name must find a target again and neither name may hold a newline; the loop stops
    // at the first pair that fails, and the table is freed either way.
    consistent = to != nullptr && strchr(from, '\n') == nullptr && strchr(to, '\n') == nullptr;
  }
  _cpp_free_remap_table(table);
  return consistent;
}

static char *no_such_file(const char *, search_dir *)
{
  // Gives no file for any name, so a lookup through no_search_path finds nothing.
  return nullptr;
}

void probe_refuse_absolute_names(preprocessor_reader *reader)
{
  reader->no_search_path.construct = no_such_file;
}

uint32_t probe_counter(const preprocessor_reader *reader)
{
  return reader->counter;
}

uint32_t probe_name_char_length(const preprocessor_reader *reader, const unsigned char *text,
                                const unsigned char *end)
{
  const cpp_reader_options *o = &reader->options;
  if (text >= end)
    return 0;
  // ASCII name characters take one byte and any other ASCII byte never joins a name; from 0x80 on,
  // one UTF-8 character is decoded and kept only if the dialect allows it in identifiers, so 'é'
  // (U+00E9) returns 2 where allowed and 0 otherwise.
  if (c_isidnum(*text) || (*text == '$' && o->dollars_in_identifiers))
    return 1;
  if (*text < 0x80)
    return 0;
  const unsigned char *after = text;
  size_t left = size_t(end - text);
  uint32_t code_point;
  if (utf8_decode_one(&after, &left, &code_point) != 0 ||
      !_cpp_utf8_in_identifier(o, text, after))
    return 0;
  return uint32_t(after - text);
}

bool probe_in_pragma_operator(const preprocessor_reader *reader)
{
  // Only _Pragma runs a directive's text whose literals were read before.
  const input_buffer *buffer = reader->buffer;
  // A null buffer, with no input left to read, gives false.
  return buffer && buffer->directive_text && buffer->literals_reported;
}

uint32_t probe_tokens_read_ahead(const preprocessor_reader *reader)
{
  return reader->lookaheads;
}

const preproc_token *probe_token_read_ahead(const preprocessor_reader *reader, uint32_t i)
{
  if (i >= reader->lookaheads)
    return nullptr;
  // They wait in order from the current token, over the token blocks.
  const token_block *run = reader->cur_run;
  const preproc_token *token = reader->cur_token;
  for (;;) {
    // The block limit is tested before the index, so the limit itself is never returned: with the
    // current token last in its block, i = 1 gives the next block's first token. The bound check
    // above keeps the walk inside the tokens read ahead.
    if (token == run->limit) {
      run = run->next;
      token = run->first;
    }
    if (i == 0)
      return token;
    token++;
    i--;
  }
}
