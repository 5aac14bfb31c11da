// The source-file cache: slots, reading in growing blocks, the sampled line
// records, and the lines that quoting and column conversion ask for.
#include "diagnostics/file-cache.h"

#include "diagnostics/diagnostic.h"
#include "diagnostics/internal.h"
#include "libsprenk/charset.h"
#include "support/alloc.h"
#include "support/internal-abort.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

enum : uint64_t { FIRST_BUFFER_SIZE = 4096 };

static const char *no_input_charset(const char *)
{
  return nullptr;
}

static file_cache *file_cache_create()
{
  file_cache *cache = checked_new_cleared<file_cache>();
  for (cached_file &slot : cache->slots)
    slot.missing_trailing_newline = true;
  cache->input_charset_callback = no_input_charset;
  return cache;
}

static file_cache *context_file_cache(diagnostic_state *context)
{
  if (!context->file_cache)
    context->file_cache = file_cache_create();
  return context->file_cache;
}

void diagnostic_file_cache_setup(diagnostic_state *context, input_charset_fn callback,
                                 bool skip_bom)
{
  file_cache *cache = context_file_cache(context);
  cache->input_charset_callback = callback ? callback : no_input_charset;
  cache->skip_bom = skip_bom;
}

// ---- One slot ----

static char *buffer_start(cached_file *c)
{
  return c->data ? c->data - c->alloc_offset : nullptr;
}

// Back to the start of the allocation, so a new file can use all of it.
static void offset_buffer_reset(cached_file *c)
{
  vuz_assert_as(c->alloc_offset >= 0 && (c->alloc_offset == 0 || c->data), __FILE__,
                "offset_buffer");
  c->data = buffer_start(c);
  c->size += uint64_t(c->alloc_offset);
  c->alloc_offset = 0;
}

// The slot becomes free; its buffer stays for the next file.
static void forcibly_evict_file(cached_file *c)
{
  free(c->path);
  c->path = nullptr;
  if (c->stream)
    fclose(c->stream);
  c->stream = nullptr;
  c->nb_read = 0;
  c->line_start = 0;
  c->line_num = 0;
  c->no_newline_start = 0;
  c->no_newline_end = 0;
  c->last_line = {};
  vec_truncate(c->line_records, 0);
  c->use_count = 0;
  c->total_lines = 0;
  c->missing_trailing_newline = true;
}

// A full buffer doubles; a skipped byte-order mark stays in front of it.
static void maybe_grow(cached_file *c)
{
  vuz_assert(c->nb_read <= c->size);
  if (c->nb_read != c->size)
    return;
  uint64_t size = c->size ? c->size * 2 : FIRST_BUFFER_SIZE;
  char *start = static_cast<char *>(checked_realloc(buffer_start(c), size + c->alloc_offset));
  c->data = start + c->alloc_offset;
  c->size = size;
}

// Reads as much as fits; whether anything was read.
static bool cached_file_read_more(cached_file *c)
{
  if (!c->stream || feof(c->stream) || ferror(c->stream))
    return false;
  maybe_grow(c);
  size_t n = fread(c->data + c->nb_read, 1, c->size - c->nb_read, c->stream);
  c->nb_read += n;
  return n > 0;
}

static uint32_t known_total_lines(const char *path)
{
  location_t last;
  if (!line_table || !linemap_file_highest_location(line_table, path, &last))
    return 0;
  expanded_location where = location_expand(last);
  return where.line > 0 ? uint32_t(where.line) : 0;
}

// Whether the line after `count` records gets one: every line of a short
// file, about one per percent of a long one.
static bool record_wanted(const cached_file *c, uint32_t line, uint32_t count)
{
  if (count == 0)
    return true;
  if (count >= FILE_CACHE_LINE_RECORDS)
    return false;
  if (c->total_lines <= FILE_CACHE_LINE_RECORDS)
    return count < line;
  return uint64_t(line) * FILE_CACHE_LINE_RECORDS / c->total_lines >= count;
}

// Records taken while the table knew fewer lines lie closer together than the
// new count asks for, and may already fill every place; only those the new
// count would have taken stay, so that later lines find room.
static void thin_line_records(cached_file *c)
{
  uint32_t kept = 0;
  for (uint32_t i = 0; i < vec_length(c->line_records); i++) {
    cached_line_record record = (*c->line_records)[i];
    if (record_wanted(c, record.line, kept))
      (*c->line_records)[kept++] = record;
  }
  vec_truncate(c->line_records, kept);
}

// The table grows as the run goes on: a slot opened early would keep no
// record past the lines known then, and every jump back would start over
// from line 1. The count is asked again only for the line just past it, so
// that no record is taken after a gap; whether that line now counts.
static bool total_lines_grown(cached_file *c)
{
  if (c->line_num != c->total_lines + 1)
    return false;
  uint32_t known = known_total_lines(c->path);
  if (known > c->total_lines) {
    c->total_lines = known;
    thin_line_records(c);
  }
  return c->line_num <= c->total_lines;
}

static void sample_line(cached_file *c, uint64_t start, uint64_t end)
{
  if (c->line_num > c->total_lines && !total_lines_grown(c))
    return;
  uint32_t count = vec_length(c->line_records);
  // A line read again after a jump back is already recorded.
  if (record_wanted(c, c->line_num, count) &&
      (count == 0 || c->line_records->last().line < c->line_num))
    vector_safe_push(c->line_records, cached_line_record{c->line_num, start, end});
}

// Lines ended by a lone CR have no LF near them: the search for one would
// cover the rest of the buffer on every line. The stretch known to hold no
// LF is kept instead, set by the first such line and used by the lines inside
// or before it. These helpers stay out of line, so that the search for an
// ordinary line's end stays as short as it was.

// The first CR or LF in [from, end), or null. The windows double, so that the
// cost follows the distance to it, not to the next LF: before a stretch, that
// LF may lie past many lines ended by a lone CR.
__attribute__((noinline)) static const char *first_line_break(const char *from, const char *end)
{
  enum : size_t { FIRST_WINDOW = 128 };
  for (size_t window = FIRST_WINDOW; from < end; window *= 2) {
    const char *stop = size_t(end - from) > window ? from + window : end;
    const char *newline = static_cast<const char *>(memchr(from, '\n', size_t(stop - from)));
    const char *before = newline ? newline : stop;
    if (const void *cr = memchr(from, '\r', size_t(before - from)))
      return static_cast<const char *>(cr);
    if (newline)
      return newline;
    from = stop;
  }
  return nullptr;
}

// The LF of the line whose first CR or LF is `end`; none when that is a lone
// CR, so that the search for a CR that follows ends the line there.
static const char *newline_at_line_break(const cached_file *c, const char *end)
{
  if (*end == '\n')
    return end;
  bool crlf = end + 1 < c->data + c->nb_read && end[1] == '\n';
  return crlf ? end + 1 : nullptr;
}

// The first LF at or after `from` for a line inside the stretch; for a line
// before it (after a jump back), the LF that ends that line, or none when a
// lone CR does. Only the bytes around the stretch, or up to that line's end,
// are searched.
__attribute__((noinline)) static const char *newline_past_stretch(cached_file *c, uint64_t from)
{
  const char *data = c->data;
  if (from < c->no_newline_start) {
    if (const char *end = first_line_break(data + from, data + c->no_newline_start))
      return newline_at_line_break(c, end);
    c->no_newline_start = from;
  }
  uint64_t search = c->no_newline_end;
  const char *newline =
      static_cast<const char *>(memchr(data + search, '\n', size_t(c->nb_read - search)));
  c->no_newline_end = newline ? uint64_t(newline - data) : c->nb_read;
  return newline;
}

// The end of a line that holds a CR before its LF, or before the end of the
// data; a line ahead of the stretch starts a new one.
__attribute__((noinline)) static const char *
line_end_at_cr(cached_file *c, uint64_t from, const char *cr, const char *newline,
               bool more_may_come)
{
  const char *limit = c->data + c->nb_read;
  if (from >= c->no_newline_end) {
    c->no_newline_start = from;
    c->no_newline_end = uint64_t((newline ? newline : limit) - c->data);
  }
  if (cr + 1 == limit && more_may_come)
    return nullptr;
  return cr;
}

// Where the line from `from` ends, as the tokeniser ends lines: at an LF, or
// at a CR that no LF follows; the CR of a CR LF stays in the line's text, as
// it always has (quoting drops it with the trailing blanks). Null when the
// data read so far has no end, or ends in a CR while `more_may_come` says the
// file may still give the byte after it.
static const char *find_line_end(cached_file *c, uint64_t from, bool more_may_come)
{
  const char *start = c->data + from;
  const char *limit = c->data + c->nb_read;
  const char *newline =
      from >= c->no_newline_end
          ? static_cast<const char *>(memchr(start, '\n', size_t(limit - start)))
          : newline_past_stretch(c, from);
  const char *before = newline ? newline : limit;
  const char *cr = static_cast<const char *>(memchr(start, '\r', size_t(before - start)));
  if (!cr || cr + 1 == newline)
    return newline;
  return line_end_at_cr(c, from, cr, newline, more_may_come);
}

static bool get_next_line(cached_file *c, const char **text, uint64_t *length)
{
  if (c->stream && (c->nb_read == 0 || c->nb_read == c->size ||
                    c->nb_read - c->line_start <= 1))
    cached_file_read_more(c);
  if (c->line_start == c->nb_read)
    return false;
  uint64_t searched = c->line_start;
  const char *line_end = find_line_end(c, searched, c->stream != nullptr);
  while (!line_end && c->stream) {
    // Of the bytes searched, only a CR last may still end the line.
    searched = c->nb_read - 1;
    if (!cached_file_read_more(c))
      break;
    line_end = find_line_end(c, searched, true);
  }
  if (c->stream && ferror(c->stream))
    return false;
  if (!line_end)
    line_end = find_line_end(c, searched, false);
  c->missing_trailing_newline = line_end == nullptr;
  uint64_t end = line_end ? uint64_t(line_end - c->data) : c->nb_read;
  vuz_assert(end >= c->line_start);
  c->line_num++;
  sample_line(c, c->line_start, end);
  *text = c->data + c->line_start;
  *length = end - c->line_start;
  c->line_start = line_end ? end + 1 : c->nb_read;
  return true;
}

// The record to resume from for line n: the last one at or before it, or -1
// when there is none. Records stay in line order (a line is recorded only
// after the last one), so a search finds it whether the line lies behind
// the last line read or ahead of it.
static int64_t record_for_line(const cached_file *c, uint32_t n)
{
  if (vec_empty(c->line_records))
    return -1;
  const vec<cached_line_record> &records = *c->line_records;
  const cached_line_record *first = records.begin();
  const cached_line_record *after =
      std::upper_bound(first, records.end(), n,
                       [](uint32_t line, const cached_line_record &r) { return line < r.line; });
  return int64_t(after - first) - 1;
}

// Moves the slot to a record at or before line n; whether the record is
// line n itself, whose text is then returned.
static bool resume_from_record(cached_file *c, const cached_line_record &record, uint32_t n,
                               const char **text, uint64_t *length)
{
  vuz_assert(record.line <= n);
  if (record.line == n) {
    *text = c->data + record.start;
    *length = record.end - record.start;
    return true;
  }
  c->line_start = record.start;
  c->line_num = record.line - 1;
  return false;
}

// A line behind the last one read resumes from the record before it, or
// from the start; a line ahead resumes from a record only when that lies
// ahead too: after a jump back to an early line, a late line asked next is
// found from its records instead of by reading all the lines in between.
static bool read_line_num(cached_file *c, uint32_t n, const char **text, uint64_t *length)
{
  vuz_assert(n != 0);
  // Quoting asks for a line several times in a row; the nearest record may
  // lie many lines before it.
  if (n == c->last_line.line) {
    *text = c->data + c->last_line.start;
    *length = c->last_line.end - c->last_line.start;
    return true;
  }
  int64_t index = record_for_line(c, n);
  const cached_line_record *record = index < 0 ? nullptr : &(*c->line_records)[uint32_t(index)];
  if (n <= c->line_num && !record) {
    c->line_start = 0;
    c->line_num = 0;
  } else if (record && (n <= c->line_num || record->line > c->line_num)) {
    if (resume_from_record(c, *record, n, text, length))
      return true;
  }
  while (c->line_num + 1 < n)
    if (!get_next_line(c, text, length))
      return false;
  if (!get_next_line(c, text, length))
    return false;
  uint64_t start = uint64_t(*text - c->data);
  c->last_line = {n, start, start + *length};
  return true;
}

// ---- Choosing, opening and finding slots ----

// The slot to reuse: the first free one, else the least used.
static cached_file *evicted_slot(file_cache *cache, uint32_t *highest_use)
{
  cached_file *candidate = &cache->slots[0];
  *highest_use = candidate->use_count;
  for (uint32_t i = 1; i < FILE_CACHE_SLOTS && candidate->path; i++) {
    cached_file *c = &cache->slots[i];
    if (c->use_count > *highest_use)
      *highest_use = c->use_count;
    if (c->use_count < candidate->use_count || !c->path)
      candidate = c;
  }
  return candidate;
}

// The whole file, converted from its character set, becomes the buffer.
static bool slot_take_converted(cached_file *c, const char *path, const char *charset)
{
  fclose(c->stream);
  c->stream = nullptr;
  converted_source source = read_converted_source(path, charset);
  if (!source.block)
    return false;
  free(buffer_start(c));
  c->alloc_offset = int32_t(source.data - source.block);
  c->data = reinterpret_cast<char *>(source.block) + c->alloc_offset;
  c->size = source.length;
  c->nb_read = source.length;
  return true;
}

static cached_file *file_cache_open(file_cache *cache, const char *path)
{
  FILE *stream = fopen(path, "r");
  if (!stream)
    return nullptr;
  uint32_t highest_use;
  cached_file *c = evicted_slot(cache, &highest_use);
  forcibly_evict_file(c);
  offset_buffer_reset(c);
  c->path = checked_strdup(path);
  c->stream = stream;
  c->use_count = highest_use + 1;
  c->total_lines = known_total_lines(path);
  if (const char *charset = cache->input_charset_callback(path)) {
    if (!slot_take_converted(c, path, charset)) {
      forcibly_evict_file(c);
      return nullptr;
    }
  } else if (cache->skip_bom && cached_file_read_more(c)) {
    size_t mark = utf8_bom_length(reinterpret_cast<unsigned char *>(c->data), c->nb_read);
    c->data += mark;
    c->alloc_offset = int32_t(mark);
    c->size -= mark;
    c->nb_read -= mark;
  }
  return c;
}

static cached_file *file_cache_lookup(file_cache *cache, const char *path)
{
  for (cached_file &c : cache->slots)
    if (c.path && strcmp(c.path, path) == 0) {
      c.use_count += 2;
      return &c;
    }
  return file_cache_open(cache, path);
}

// ---- Interfaces ----

const char *source_line_of(const char *path, int32_t line, uint64_t *length)
{
  *length = 0;
  if (!path || line <= 0)
    return nullptr;
  cached_file *c = file_cache_lookup(context_file_cache(&global_diagnostic_state), path);
  const char *text = nullptr;
  if (!c || !read_line_num(c, uint32_t(line), &text, length)) {
    *length = 0;
    return nullptr;
  }
  return text;
}

bool source_lacks_final_newline(const char *path)
{
  cached_file *c = file_cache_lookup(context_file_cache(&global_diagnostic_state), path);
  return c && c->missing_trailing_newline;
}

void diagnostics_file_cache_forcibly_evict_file(const char *path)
{
  vuz_assert(path);
  file_cache *cache = global_diagnostic_state.file_cache;
  if (!cache)
    return;
  for (cached_file &c : cache->slots)
    if (c.path && strcmp(c.path, path) == 0) {
      forcibly_evict_file(&c);
      return;
    }
}

void file_cache_teardown(diagnostic_state *context)
{
  file_cache *cache = context->file_cache;
  if (!cache)
    return;
  for (cached_file &c : cache->slots) {
    forcibly_evict_file(&c);
    free(buffer_start(&c));
    vec_release(c.line_records);
  }
  free(cache);
  context->file_cache = nullptr;
}
