// Reports through the text engine, the common case: ASCII messages with
// text arguments, at a location in a header whose include line was already
// shown, so each report builds its prefix and writes its message.
#include "diagnostics/diagnostic.h"
#include "tests/locations/line-map-fixture.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

void BM_AsciiReports(benchmark::State &state)
{
  test_line_table table;
  line_table = table.get();
  linemap_add_ordinary_map(table.get(), LC_ENTER, 0, "src/main.c", 1);
  linemap_start_line(table.get(), 12, 80);
  linemap_add_ordinary_map(table.get(), LC_ENTER, 0, "include/module/header.h", 1);
  location_t where = linemap_start_line(table.get(), 345, 80);
  diagnostic_state *context = &global_diagnostic_state;
  diagnostic_state_init(context, 0);
  FILE *sink = fopen("/dev/null", "w");
  context->printer->buffer->stream = sink;
  for (auto _ : state)
    warning_at_loc(where, 0, "token \"%s\" is not valid in preprocessor expressions near %.*s",
                   "identifier_name", 9, "other_name");
  diagnostic_state_finish(context);
  fclose(sink);
  line_table = nullptr;
}
BENCHMARK(BM_AsciiReports);

} // namespace
