// Many warnings quoted from the end of a 10 MB file, reported as a
// preprocessor reports them: the line table grows line by line and each
// warning comes while it already holds the next line. With early:1 a warning
// on line 1 opens the file's cache slot first, when the table knows only the
// first lines; early:2 adds one on line 150, read while the table knows 151
// lines. Those runs should cost about what early:0 does.
//
// alternating_notes: each late warning is followed by a note on an earlier
// line, as a redefinition reports its previous definition. With far:0 the
// note is on the line just before; with far:1 the notes are on the first
// lines of the file, so each warning comes right after a jump back to the
// start. The far layout should cost about what the near one does.
#include "diagnostics/diagnostic.h"
#include "support/alloc.h"
#include "tests/locations/line-map-fixture.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>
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

// One run's reporting context, quoting into the sink, and its line table with
// the file entered.
struct run_context {
  test_line_table table;
  run_context(const late_file &f, FILE *sink)
  {
    diagnostic_state_init(&global_diagnostic_state, 0);
    global_diagnostic_state.show_caret = true;
    global_diagnostic_state.printer->buffer->stream = sink;
    line_table = table.get();
    linemap_add_ordinary_map(table.get(), LC_ENTER, 0, f.path.c_str(), 1);
  }
  ~run_context()
  {
    diagnostic_state_finish(&global_diagnostic_state);
    line_table = nullptr;
  }
};

// One run over the file: every line enters the table, and the lines chosen
// get a warning at their third column once the next line has entered too.
void report_run(const late_file &f, FILE *sink, int64_t early)
{
  run_context run(f, sink);
  const uint32_t first_late = FILE_LINES - LATE_WARNINGS + 1;
  location_t pending = 0;
  for (uint32_t line = 1; line <= FILE_LINES; line++) {
    linemap_start_line(run.table.get(), line, COLUMN_HINT);
    if (pending)
      warning_at_loc(pending, 0, "late");
    pending = 0;
    if (line >= first_late || (early >= 1 && line == 1) || (early >= 2 && line == 150))
      pending = linemap_column_location(run.table.get(), 3);
  }
  if (pending)
    warning_at_loc(pending, 0, "late");
}

// The lines of the k-th warning and of its note: with `far` 0 every other
// line at the end of the file, the note just before; with `far` 1 the last
// lines, and the notes on the first lines.
uint32_t warning_line(int64_t far, uint32_t k)
{
  return far ? FILE_LINES - LATE_WARNINGS + 1 + k : FILE_LINES - 2 * LATE_WARNINGS + 2 + 2 * k;
}

uint32_t note_line(int64_t far, uint32_t k)
{
  return far ? k + 1 : warning_line(far, k) - 1;
}

// One run of LATE_WARNINGS warnings, each followed by its note.
void alternating_run(const late_file &f, FILE *sink, int64_t far)
{
  run_context run(f, sink);
  std::vector<location_t> notes;
  uint32_t warnings = 0;
  location_t pending = 0;
  for (uint32_t line = 1; line <= FILE_LINES + 1; line++) {
    if (line <= FILE_LINES)
      linemap_start_line(run.table.get(), line, COLUMN_HINT);
    if (pending) {
      warning_at_loc(pending, 0, "redefined");
      inform_loc(notes[warnings - 1], "previous definition");
    }
    pending = 0;
    if (notes.size() < LATE_WARNINGS && line == note_line(far, uint32_t(notes.size()))) {
      notes.push_back(linemap_column_location(run.table.get(), 3));
    } else if (warnings < LATE_WARNINGS && line == warning_line(far, warnings)) {
      pending = linemap_column_location(run.table.get(), 3);
      warnings++;
    }
  }
}

// Runs of one kind over one file, the argument passed on.
void bench_runs(benchmark::State &state, void (*run)(const late_file &, FILE *, int64_t))
{
  alloc_set_program_name("bench");
  late_file f;
  FILE *sink = fopen("/dev/null", "w");
  for (auto _ : state)
    run(f, sink, state.range(0));
  fclose(sink);
}

void late_warnings(benchmark::State &state)
{
  bench_runs(state, report_run);
}
BENCHMARK(late_warnings)->ArgName("early")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void alternating_notes(benchmark::State &state)
{
  bench_runs(state, alternating_run);
}
BENCHMARK(alternating_notes)->ArgName("far")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
