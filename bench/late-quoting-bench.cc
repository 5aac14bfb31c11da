// Many warnings quoted from the end of a 10 MB file, reported as a
// preprocessor reports them: the line table grows line by line and each
// warning comes while it already holds the next line. With early:1 a warning
// on line 1 opens the file's cache slot first, when the table knows only the
// first lines; early:2 adds one on line 150, read while the table knows 151
// lines. Those runs should cost about what early:0 does.
#include "diagnostics/diagnostic.h"
#include "support/alloc.h"
#include "tests/locations/line-map-fixture.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

enum : uint32_t { FILE_LINES = 250000, LATE_WARNINGS = 400, COLUMN_HINT = 64 };

struct late_file {
  std::string path = "/tmp/vuz-late-quoting-bench-" + std::to_string(getpid()) + ".c";
  late_file()
  {
    FILE *f = fopen(path.c_str(), "wb");
    for (uint32_t line = 1; line <= FILE_LINES; line++)
      fprintf(f, "  int value_%u = compute(left_%u, right);\n", line, line);
    fclose(f);
  }
  ~late_file() { unlink(path.c_str()); }
};

// One run over the file: every line enters the table, and the lines chosen
// get a warning at their third column once the next line has entered too.
void report_run(const late_file &f, FILE *sink, int64_t early)
{
  diagnostic_state *context = &global_diagnostic_state;
  diagnostic_state_init(context, 0);
  context->show_caret = true;
  context->printer->buffer->stream = sink;
  test_line_table table;
  line_table = table.get();
  linemap_add_ordinary_map(table.get(), LC_ENTER, 0, f.path.c_str(), 1);
  const uint32_t first_late = FILE_LINES - LATE_WARNINGS + 1;
  location_t pending = 0;
  for (uint32_t line = 1; line <= FILE_LINES; line++) {
    linemap_start_line(table.get(), line, COLUMN_HINT);
    if (pending)
      warning_at_loc(pending, 0, "late");
    pending = 0;
    if (line >= first_late || (early >= 1 && line == 1) || (early >= 2 && line == 150))
      pending = linemap_column_location(table.get(), 3);
  }
  if (pending)
    warning_at_loc(pending, 0, "late");
  diagnostic_state_finish(context);
  line_table = nullptr;
}

void late_warnings(benchmark::State &state)
{
  alloc_set_program_name("bench");
  late_file f;
  FILE *sink = fopen("/dev/null", "w");
  for (auto _ : state)
    report_run(f, sink, state.range(0));
  fclose(sink);
}
BENCHMARK(late_warnings)->ArgName("early")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace
