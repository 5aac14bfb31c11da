// Location expansion and location making over the program's line table, and
// the display column of an expanded location.
#include "diagnostics/input.h"

#include "support/internal-abort.h"

// Every expansion and location-making function here reads this table; the source-file cache also
// asks it for a file's line count, and treats a null table as knowing no lines.
linemap_set *line_table;

expanded_location expand_location_1(location_t location, bool expansion_point,
                                    location_aspect aspect)
{
  void *data = nullptr;
  // An ad hoc location carries client data; the data is kept for the result, and the plain locus
  // under it is what gets resolved.
  if (location_is_adhoc(location)) {
    data = adhoc_data(line_table, location);
    location = adhoc_locus(line_table, location);
  }
  expanded_location result = {};
  // Reserved locations skip resolution, so their result stays zeroed apart from the client data
  // and the file name set below.
  if (location >= RESERVED_LOCATION_COUNT) {
    resolve_target target = RESOLVE_TO_EXPANSION;
    if (!expansion_point) {
      // A token spelled in a system header's macro or in no file at all is
      // shown where the user wrote the macro.
      location = unwind_to_user_location(line_table, location, nullptr);
      target = RESOLVE_TO_SPELLING;
    }
    const ordinary_map *map;
    location = linemap_resolve_location(line_table, location, target, &map);
    // For START or FINISH the matching end of the location's range is expanded instead, by
    // recursing on it; the recursion stops once that end is the location itself.
    if (aspect != LOCATION_ASPECT_CARET) {
      vuz_assert(aspect == LOCATION_ASPECT_START || aspect == LOCATION_ASPECT_FINISH);
      location_span range = linemap_location_range(line_table, location);
      location_t end = aspect == LOCATION_ASPECT_START ? range.start : range.finish;
      if (end != location)
        return expand_location_1(end, expansion_point, aspect);
    }
    result = linemap_expand_location(line_table, map, location);
  }
  result.client_data = data;
  // This also covers a location that resolution brought below the reserved count: the built-ins
  // location is named "<built-in>", and the others get no file.
  if (location < RESERVED_LOCATION_COUNT)
    result.file = location == BUILTINS_LOCATION ? "<built-in>" : nullptr;
  return result;
}

expanded_location location_expand(location_t location)
{
  return expand_location_1(location, true, LOCATION_ASPECT_CARET);
}

expanded_location location_expand_spelling(location_t location, location_aspect aspect)
{
  return expand_location_1(location, false, aspect);
}

// Same as location_expand_spelling: spelling point, with the system-header macro unwinding.
expanded_location client_expand_to_spelling_point(location_t location, location_aspect aspect)
{
  return expand_location_1(location, false, aspect);
}

bool location_is_builtin_token(location_t location)
{
  // True only when the spelling point is exactly the built-ins location.
  return linemap_resolve_location(line_table, location, RESOLVE_TO_SPELLING, nullptr) ==
         BUILTINS_LOCATION;
}

location_t location_expansion_point(location_t location)
{
  return linemap_resolve_location(line_table, location, RESOLVE_TO_EXPANSION, nullptr);
}

location_t system_header_expansion_point(location_t location)
{
  // A location in a system header is replaced by its expansion point only when that point lies
  // outside every system header; otherwise the original is kept.
  if (!linemap_in_system_header(line_table, location))
    return location;
  location_t point = location_expansion_point(location);
  return linemap_in_system_header(line_table, point) ? location : point;
}

location_t location_make_from_span(location_t caret, location_span range)
{
  // The caret's own range is stripped first, so the combined location carries only `range`.
  location_t pure_caret = linemap_strip_range(line_table, caret);
  return linemap_combine_location(line_table, pure_caret, range, nullptr);
}

location_t location_make(location_t caret, location_t start, location_t finish)
{
  // The span runs from the start of start's own range to the end of finish's own range, so both
  // tokens are covered whole.
  location_span range = {linemap_location_range(line_table, start).start,
                         linemap_location_range(line_table, finish).finish};
  return location_make_from_span(caret, range);
}

// A column conversion over the line of `where`; a location without a line
// keeps its byte column.
static int32_t convert_column(int32_t (*convert)(const unsigned char *, size_t, int32_t,
                                                 const column_policy &),
                              const column_policy &policy, const expanded_location &where)
{
  // Without a file name, a line or a column there is nothing to convert against, so the byte
  // column is returned without reading any file.
  if (where.file == nullptr || where.file[0] == '\0' || where.line == 0 || where.column == 0)
    return where.column;
  uint64_t length = 0;
  // When the line cannot be read, source_line_of gives null text with length 0, and the converter
  // receives exactly that.
  const char *text = source_line_of(where.file, where.line, &length);
  return convert(reinterpret_cast<const unsigned char *>(text), size_t(length), where.column,
                 policy);
}

int32_t location_display_column(const column_policy &policy, const expanded_location &where)
{
  return convert_column(byte_to_display_column, policy, where);
}

int32_t location_first_display_column(const column_policy &policy,
                                      const expanded_location &where)
{
  return convert_column(byte_to_first_display_column, policy, where);
}

int32_t location_last_display_column(const column_policy &policy,
                                     const expanded_location &where)
{
  return convert_column(byte_to_last_display_column, policy, where);
}
