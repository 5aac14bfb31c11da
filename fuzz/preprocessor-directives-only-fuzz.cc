// Directives-only processing of arbitrary text in every dialect, with and
// without modules and trigraphs: the character scan, its backwards quote
// classifier, the directives it runs (a deferred pragma among them) and the
// module control lines it hands on as tokens. Includes are refused (the
// include depth limit is zero) so that inputs never reach the file system.
// Every stretch handed out lies inside the input buffer, or is a kept "#"
// line's copy of the source as written, a block comment that runs on to the
// end closed before the last line end (on a line of its own, or after a
// blank where it ends in a backslash); together they hold no more bytes of
// the source than the input.
#include "tests/common/fuzz-reader.h"
#include "tests/common/reader-probes.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

struct handed_out {
  const input_buffer *buffer;
  const unsigned char *text;
  const unsigned char *limit;
  const uint8_t *source; // the input as written: preparation rewrites the buffer
  size_t source_size;
  uint64_t bytes;
};

// A copy is read in full and stands in the source, but for the line end at
// the limit that may close the last line.
bool stands_in_source(const handed_out *out, const unsigned char *text, uint64_t length)
{
  if (memmem(out->source, out->source_size, text, length))
    return true;
  bool line_end = length && (text[length - 1] == '\n' || text[length - 1] == '\r');
  return line_end && memmem(out->source, out->source_size, text, length - 1);
}

const unsigned char own_line_closer[] = {'\n', '*', '/'};
const unsigned char same_line_closer[] = {' ', '*', '/'};
enum { CLOSER_SIZE = sizeof own_line_closer };

// Whether TEXT before AT ends in a backslash, or "??/", and blanks: a line
// end there would splice, so the closer goes on the same line.
bool ends_in_backslash(const unsigned char *text, uint64_t at)
{
  while (at > 0 && (text[at - 1] == ' ' || text[at - 1] == '\t' || text[at - 1] == '\f' ||
                    text[at - 1] == '\v' || text[at - 1] == '\0'))
    at--;
  return (at > 0 && text[at - 1] == '\\') || (at >= 3 && memcmp(text + at - 3, "?\?/", 3) == 0);
}

// The closer of an open comment stands before the last line end: CR LF, LF,
// the newline added at the limit, or none. Returns the bytes of the source
// the copy holds, or -1 where it is no copy.
int64_t source_bytes_of_copy(const handed_out *out, const unsigned char *text, uint64_t length)
{
  if (stands_in_source(out, text, length))
    return static_cast<int64_t>(length);
  for (uint64_t after = 0; after <= 2 && after + CLOSER_SIZE <= length; after++) {
    uint64_t at = length - after - CLOSER_SIZE;
    const unsigned char *closer =
        ends_in_backslash(text, at) ? same_line_closer : own_line_closer;
    if (memcmp(text + at, closer, CLOSER_SIZE) != 0)
      continue;
    unsigned char *rest = static_cast<unsigned char *>(malloc(length - CLOSER_SIZE + 1));
    memcpy(rest, text, at);
    memcpy(rest + at, text + at + CLOSER_SIZE, after);
    bool copy = stands_in_source(out, rest, length - CLOSER_SIZE);
    free(rest);
    if (copy)
      return static_cast<int64_t>(length - CLOSER_SIZE);
  }
  return -1;
}

void check_stretch(preprocessor_reader *reader, dironly_task task, void *data,
                   const dironly_event &event)
{
  handed_out *out = static_cast<handed_out *>(data);
  if (task != DIRONLY_TEXT || cpp_top_buffer(reader) != out->buffer)
    return;
  // The newline at the limit may close the last stretch.
  bool in_buffer = event.text >= out->text && event.text + event.length <= out->limit + 1;
  int64_t bytes = in_buffer ? static_cast<int64_t>(event.length)
                            : source_bytes_of_copy(out, event.text, event.length);
  if (bytes < 0)
    abort();
  out->bytes += static_cast<uint64_t>(bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  if (size < 1)
    return 0;
  fuzz_reader f;
  preprocessor_reader *reader = fuzz_reader_open(&f, data[0]);
  options_of(reader)->max_include_depth = 0;
  options_of(reader)->directives_only = 1;
  // The first byte picks the dialect, and with its top bits modules and
  // trigraphs: every combination is some byte.
  options_of(reader)->module_support = (data[0] >> 7) & 1;
  options_of(reader)->trigraph_sequences = (data[0] >> 6) & 1;
  register_deferred_pragma(reader, "omp", "parallel", 7, false, false);
  reader_post_options(reader);
  define_special_builtins(reader);
  input_buffer *buffer = buffer_push(reader, data + 1, size - 1, false);
  enter_file_change(reader, LC_ENTER, "fuzz.c", 1, 0);
  handed_out out = {buffer, nullptr, nullptr, data + 1, size - 1, 0};
  probe_buffer_text(buffer, &out.text, &out.limit);
  cpp_directive_only_process(reader, &out, check_stretch);
  if (out.bytes > size)
    abort();
  reader_finish(reader, nullptr);
  fuzz_reader_close(&f);
  return 0;
}
