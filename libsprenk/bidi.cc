// Bidirectional control characters met in identifiers, literals and
// comments: a stack of the open contexts, the warnings about unpaired and
// unexpected controls, and the range label that names them in quoted source.
#include "libsprenk/preprocessor-internal.h"

#include "support/alloc.h"
#include "support/char-class.h"
#include "support/internal-abort.h"

#include <cstdlib>

// One open embedding, override or isolate: where it opened, its bidi_kind, whether a PDF
// (embeddings and overrides) or a PDI (isolates) closes it, and whether it was written as a UCN.
struct bidi_context_entry {
  location_t location;
  uint32_t kind;
  bool closes_with_pdf;
  bool spelled_as_ucn;
};

// One stack for the process: one reader lexes at a time, and every line,
// comment and literal end empties it.
enum { BIDI_INLINE_ENTRIES = 16 };

// entries points at inline_entries until the stack grows past BIDI_INLINE_ENTRIES. From then on it
// points at a heap array of `allocated` entries.
static struct {
  bidi_context_entry inline_entries[BIDI_INLINE_ENTRIES];
  bidi_context_entry *entries = inline_entries;
  uint32_t count;
  uint32_t allocated = BIDI_INLINE_ENTRIES;
} bidi_tracker;

void bidi_reset()
{
  bidi_tracker.count = 0;
}

static void bidi_push(bidi_kind kind, bool ucn, location_t location, bool closes_with_pdf)
{
  // Capacity doubles, 16 to 32 to 64, with the open entries copied over. Only a heap array is
  // freed, never the inline one.
  if (bidi_tracker.count == bidi_tracker.allocated) {
    uint32_t grown = bidi_tracker.allocated * 2;
    bidi_context_entry *entries = checked_new_array<bidi_context_entry>(grown);
    for (uint32_t i = 0; i < bidi_tracker.count; i++)
      entries[i] = bidi_tracker.entries[i];
    if (bidi_tracker.entries != bidi_tracker.inline_entries)
      free(bidi_tracker.entries);
    bidi_tracker.entries = entries;
    bidi_tracker.allocated = grown;
  }
  bidi_tracker.entries[bidi_tracker.count++] = {location, kind, closes_with_pdf, ucn};
}

// Callers pop only with count above 0: PDF pops after seeing an expected closer, and the PDI loop
// requires count >= isolate >= 1.
static void bidi_pop()
{
  bidi_tracker.count--;
}

bidi_kind bidi_closer_at(uint32_t i)
{
  return bidi_tracker.entries[i].closes_with_pdf ? BIDI_PDF : BIDI_PDI;
}

bidi_kind bidi_expected_closer()
{
  return bidi_tracker.count ? bidi_closer_at(bidi_tracker.count - 1) : BIDI_NONE;
}

// Requires an open context. bidi_check_close tests count first, and bidi_check_char calls this
// only when KIND equals the expected closer, which is never BIDI_NONE there.
static bool bidi_top_is_ucn()
{
  return bidi_tracker.entries[bidi_tracker.count - 1].spelled_as_ucn;
}

static location_t bidi_top_location()
{
  return bidi_tracker.entries[bidi_tracker.count - 1].location;
}

static void on_char(bidi_kind kind, bool ucn, location_t location)
{
  switch (kind) {
  case BIDI_LRE: case BIDI_RLE: case BIDI_LRO: case BIDI_RLO:
    bidi_push(kind, ucn, location, true);
    break;
  case BIDI_LRI: case BIDI_RLI: case BIDI_FSI:
    bidi_push(kind, ucn, location, false);
    break;
  // A PDF closes only an embedding or override on top. A PDF while an isolate is on top, or with
  // nothing open, changes nothing.
  case BIDI_PDF:
    if (bidi_expected_closer() == BIDI_PDF)
      bidi_pop();
    break;
  case BIDI_PDI: {
    // Finds the topmost isolate and pops it along with everything above it. For example, with
    // [RLI, LRE, RLE], isolate ends at 1 and all three entries are popped. With no isolate open,
    // isolate reaches 0 and nothing is popped.
    uint32_t isolate = bidi_tracker.count;
    while (isolate > 0 && bidi_closer_at(isolate - 1) != BIDI_PDI)
      isolate--;
    // Embeddings still open inside the isolate end with it.
    while (isolate > 0 && bidi_tracker.count >= isolate)
      bidi_pop();
    break;
  }
  case BIDI_LRM: case BIDI_RLM: case BIDI_NONE:
    break;
  default:
    vuz_unreachable();
  }
}

// The text used in warnings and range labels. BIDI_NONE and any other value outside the eleven
// kinds are unreachable here.
const char *to_str(bidi_kind kind)
{
  switch (kind) {
  case BIDI_LRE: return "U+202A (LEFT-TO-RIGHT EMBEDDING)";
  case BIDI_RLE: return "U+202B (RIGHT-TO-LEFT EMBEDDING)";
  case BIDI_LRO: return "U+202D (LEFT-TO-RIGHT OVERRIDE)";
  case BIDI_RLO: return "U+202E (RIGHT-TO-LEFT OVERRIDE)";
  case BIDI_LRI: return "U+2066 (LEFT-TO-RIGHT ISOLATE)";
  case BIDI_RLI: return "U+2067 (RIGHT-TO-LEFT ISOLATE)";
  case BIDI_FSI: return "U+2068 (FIRST STRONG ISOLATE)";
  case BIDI_PDF: return "U+202C (POP DIRECTIONAL FORMATTING)";
  case BIDI_PDI: return "U+2069 (POP DIRECTIONAL ISOLATE)";
  case BIDI_LRM: return "U+200E (LEFT-TO-RIGHT MARK)";
  case BIDI_RLM: return "U+200F (RIGHT-TO-LEFT MARK)";
  default: vuz_unreachable();
  }
}

static bidi_kind bidi_kind_of_code(uint32_t code)
{
  switch (code) {
  case 0x200E: return BIDI_LRM;
  case 0x200F: return BIDI_RLM;
  case 0x202A: return BIDI_LRE;
  case 0x202B: return BIDI_RLE;
  case 0x202C: return BIDI_PDF;
  case 0x202D: return BIDI_LRO;
  case 0x202E: return BIDI_RLO;
  case 0x2066: return BIDI_LRI;
  case 0x2067: return BIDI_RLI;
  case 0x2068: return BIDI_FSI;
  case 0x2069: return BIDI_PDI;
  default: return BIDI_NONE;
  }
}

static location_t span_location(preprocessor_reader *reader, const unsigned char *first,
                                const unsigned char *last)
{
  location_span span;
  span.start = _cpp_column_location(reader, first);
  span.finish = _cpp_column_location(reader, last);
  return linemap_combine_location(reader->line_table, span.start, span, nullptr);
}

// Each of these code points is a three-byte UTF-8 sequence E2 80 xx or E2 81 xx, and the low six
// bits of the last two bytes complete it. For example, E2 80 AE gives 0x2000 | 0 | 0x2E = 0x202E,
// which is RLO, and E2 81 A6 gives 0x2000 | 0x40 | 0x26 = 0x2066, which is LRI. The location spans
// all three bytes.
bidi_kind bidi_kind_of_utf8(preprocessor_reader *reader, const unsigned char *position,
                            location_t *location)
{
  if (position[0] != 0xE2 || (position[1] != 0x80 && position[1] != 0x81) ||
      (position[2] & 0xC0) != 0x80)
    return BIDI_NONE;
  uint32_t code = 0x2000 | ((position[1] & 0x3Fu) << 6) | (position[2] & 0x3Fu);
  bidi_kind kind = bidi_kind_of_code(code);
  if (kind != BIDI_NONE)
    *location = span_location(reader, position, position + 2);
  return kind;
}

bidi_kind bidi_kind_of_ucn(preprocessor_reader *reader, const unsigned char *position, bool is_u,
                           location_t *location)
{
  const unsigned char *p = position;
  if (!is_u) {
    for (int i = 0; i < 4; i++)
      if (p[i] != '0')
        return BIDI_NONE;
    p += 4;
  }
  uint32_t code = 0;
  for (int i = 0; i < 4; i++) {
    if (!c_isxdigit(p[i]))
      return BIDI_NONE;
    code = (code << 4) | hex_value(p[i]);
  }
  bidi_kind kind = bidi_kind_of_code(code);
  if (kind != BIDI_NONE)
    *location = span_location(reader, position - 2, p + 3);
  return kind;
}

// Warns according to the reader's bidi mode and then updates the stack, so the check compares KIND
// with the contexts open before it. The closer of the top context warns only in the exact
// UNPAIRED|UCN mode, when its spelling (UTF-8 or UCN) differs from the opener's. With ANY set,
// every other control warns; a UCN spelling warns only when UCN is also set. A closer that does
// not match the top context is reported as closing an unopened context.
void bidi_check_char(preprocessor_reader *reader, bidi_kind kind, bool ucn, location_t location)
{
  if (kind == BIDI_NONE)
    return;
  uint8_t mode = reader->options.bidi_warning_mode;
  if (mode & (BIDI_WARN_UNPAIRED | BIDI_WARN_ANY)) {
    located_ranges record;
    located_ranges_init(&record, reader->line_table, location, nullptr);
    record.escape_output = true;
    if (kind == bidi_expected_closer()) {
      if (mode == (BIDI_WARN_UNPAIRED | BIDI_WARN_UCN) && bidi_top_is_ucn() != ucn) {
        located_ranges_add_range(&record, bidi_top_location(), RANGE_NO_CARET, nullptr);
        diag_warning_at_record(reader, DR_BIDIRECTIONAL,
                               &record, "UTF-8 vs UCN mismatch when closing a context by \"%s\"",
                               to_str(kind));
      }
    } else if ((mode & BIDI_WARN_ANY) && ((mode & BIDI_WARN_UCN) || !ucn)) {
      if (kind == BIDI_PDF || kind == BIDI_PDI)
        diag_warning_at_record(reader, DR_BIDIRECTIONAL, &record,
                               "\"%s\" is closing an unopened context", to_str(kind));
      else
        diag_warning_at_record(reader, DR_BIDIRECTIONAL, &record,
                               "found problematic Unicode character \"%s\"", to_str(kind));
    }
    located_ranges_fini(&record);
  }
  on_char(kind, ucn, location);
}

// Called where a line, comment or literal ends. Every still-open context is named in one warning,
// unless the top one is a UCN and UCN warnings are off. The stack is then emptied in either case.
void bidi_check_close(preprocessor_reader *reader, const unsigned char *position)
{
  uint8_t mode = reader->options.bidi_warning_mode;
  if (bidi_tracker.count && (mode & BIDI_WARN_UNPAIRED) &&
      (!bidi_top_is_ucn() || (mode & BIDI_WARN_UCN))) {
    static const bidi_range_label label;
    located_ranges record;
    located_ranges_init(&record, reader->line_table, _cpp_column_location(reader, position),
                        &label);
    record.escape_output = true;
    for (uint32_t i = 0; i < bidi_tracker.count; i++)
      located_ranges_add_range(&record, bidi_tracker.entries[i].location, RANGE_NO_CARET, &label);
    if (bidi_tracker.count > 1)
      diag_warning_at_record(reader, DR_BIDIRECTIONAL, &record,
                             "unpaired UTF-8 bidirectional control characters detected");
    else
      diag_warning_at_record(reader, DR_BIDIRECTIONAL, &record,
                             "unpaired UTF-8 bidirectional control character detected");
    located_ranges_fini(&record);
  }
  bidi_reset();
}

label_string bidi_range_label::get_text(uint32_t range_index) const
{
  label_string result;
  result.owned = false;
  if (range_index == 0)
    result.text = const_cast<char *>("end of bidirectional context");
  else
    result.text = const_cast<char *>(
        to_str(bidi_kind(bidi_tracker.entries[range_index - 1].kind)));
  return result;
}
