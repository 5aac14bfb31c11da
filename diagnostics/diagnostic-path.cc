// Diagnostic paths: recording events with formatted descriptions, and the
// questions the engine and its clients ask of a path.
#include "diagnostics/diagnostic-path.h"

#include "support/alloc.h"

#include <cerrno>
#include <cstdlib>

// The event keeps its own copy of the description, made with checked_strdup, so the caller's
// buffer may be reused or cleared right after the call.
recorded_path_event::recorded_path_event(location_t location, void *fndecl, int32_t depth,
                                         const char *description)
    : where(location), function(fndecl), depth(depth), text(checked_strdup(description))
{
}

// Frees the copy made in the constructor; the event owns no other memory.
recorded_path_event::~recorded_path_event()
{
  free(text);
}

// The path owns every event it recorded and deletes each one before releasing the vector; events
// stays null until the first add_event, hence the check.
recorded_event_path::~recorded_event_path()
{
  if (events)
    for (recorded_path_event *event : *events)
      delete event;
  vec_release(events);
}

// Formats the description through the path's own printer and returns the new event's index, 0 for
// the first. The printer is cleared before formatting so leftover text cannot join the
// description, and cleared again afterwards so it is left empty.
int32_t recorded_event_path::add_event(location_t location, void *fndecl, int32_t depth,
                                       const char *format, ...)
{
  pp_clear_text(printer);
  va_list args;
  va_start(args, format);
  // A throwaway record at UNKNOWN_LOCATION gives the formatter a record to work with; it is
  // finalized before the event is stored.
  located_ranges record;
  located_ranges_init(&record, line_table, UNKNOWN_LOCATION, nullptr);
  // errno is read here, at the call, so any format directive that uses it sees the caller's value.
  pp_message message = {format, &args, errno, nullptr, &record};
  pp_format(printer, &message);
  pp_output_formatted_text(printer);
  va_end(args);
  located_ranges_fini(&record);
  // The event copies the printer's current text, which is why the clear that follows is safe.
  vector_safe_push(events, new recorded_path_event(location, fndecl, depth,
                                                pp_current_text(printer)));
  pp_clear_text(printer);
  return int32_t(vec_length(events)) - 1;
}

// True as soon as any event differs from the first in function or stack depth. Depths 1, 1, 2 give
// true at index 2. An empty path, or one whose events all match, gives false.
bool path_crosses_functions(const event_path *path)
{
  uint32_t count = path->num_events();
  if (count == 0)
    return false;
  const path_event &first = path->get_event(0);
  for (uint32_t i = 0; i < count; i++) {
    const path_event &event = path->get_event(i);
    if (event.fndecl() != first.fndecl() || event.stack_depth() != first.stack_depth())
      return true;
  }
  return false;
}

void diagnostic_show_path(diagnostic_state *context, const diagnostic_info *diagnostic)
{
  event_path *path = diagnostic->ranges->diagnostic_path;
  // Nothing happens unless the report carries a path and the context has an on_path hook.
  if (path && context->on_path)
    context->on_path(context, path);
}

void debug_path(event_path *path)
{
  // Reports a note whose record carries the path, so the path travels through the same reporting
  // as any note's path.
  located_ranges record;
  located_ranges_init(&record, line_table, UNKNOWN_LOCATION, nullptr);
  record.diagnostic_path = path;
  inform(&record, "debug path");
  located_ranges_fini(&record);
}
