// The assertion routine and the internal-error report: source-path trimming,
// the exit policy of internal errors with its bug-report notice, and the two
// callbacks that print a backtrace.
#include "diagnostics/diagnostic.h"
#include "diagnostics/internal.h"
#include "support/alloc.h"
#include "support/internal-abort.h"
#include "support/system-utils.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Reports failed internal consistency checks and ends the program. internal_abort and
// internal_error_exit print a location or a bug-report notice, walk the stack, then exit or abort,
// while the two backtrace callbacks filter and print the frames that walk hands them.
// trim_source_path shortens a build path before it appears in a report. backtrace_frame_print
// keeps its printed-frame count behind the walk's data pointer, so leading engine frames are
// skipped only before the first frame is printed. internal_error_exit mentions the backtrace only
// when the walk printed at least one frame.
void plain_abort()
{
  abort();
}

// Skips any leading "../" parts. For an absolute path it also skips the prefix shared with the
// engine's recorded path, then backs up to the start of the component where the match stopped.
// With the engine at /b/src/diagnostics/diagnostic.cc, the path /b/src/dx/a.cc stops after its "d"
// and yields dx/a.cc.
const char *trim_source_path(const char *path)
{
  const char *p = path;
  while (strncmp(p, "../", 3) == 0)
    p += 3;
  if (*p == '/') {
    const char *engine = diagnostic_engine_file + 1;
    p++;
    while (*p && *engine && *p == *engine) {
      p++;
      engine++;
    }
  }
  while (p > path && p[-1] != '/')
    p--;
  return p;
}

void internal_abort(const char *file, int line, const char *function)
{
  if (global_diagnostic_state.printer)
    internal_error("in %s, at %s:%d", function, trim_source_path(file), line);
  // Before the context exists: the same text, written directly, then abort.
  fputs("internal compiler error: ", stderr);
  fprintf(stderr, "in %s, at %s:%d\n", function, trim_source_path(file), line);
  diagnostic_walk_stack(2);
  abort();
}

void internal_error_exit(diagnostic_state *context, diagnostic_kind kind)
{
  // Only a DK_ICE report walks the stack; the count of printed frames later decides whether the
  // backtrace notice appears.
  int frames = kind == DK_ICE ? diagnostic_walk_stack(2) : 0;
  // With abort_on_report set, the program aborts here, before any notice or held output is
  // written.
  if (context->abort_on_report)
    plain_abort();
  if (context->report_bug)
    fputs("Please submit a full bug report, with preprocessed source.\n", stderr);
  else
    fputs("Please submit a full bug report, with preprocessed source (by using "
          "-freport-bug).\n",
          stderr);
  if (frames > 0)
    fputs("Please include the complete backtrace with any bug report.\n", stderr);
  fprintf(stderr, "See %s for instructions.\n", "<" VUZ_BUG_REPORT_URL ">");
  // Output held back by the context is written before the process exits with the internal-error
  // code.
  diagnostic_write_held_output(context);
  exit_program(EXIT_CODE_INTERNAL);
}

static const char *base_name(const char *path)
{
  const char *slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// The engine's frames that lead to the walk are not part of what failed.
static bool engine_frame(const char *file)
{
  static const char *const engine_files[] = {"diagnostic.cc", "diagnostic-report.cc",
                                             "internal-error.cc", "backtrace.cc"};
  const char *name = base_name(file);
  for (const char *engine : engine_files)
    if (strcmp(name, engine) == 0)
      return true;
  return false;
}

// The frames at which the interesting part of the stack ends.
static bool outermost_frame(const char *function)
{
  static const char *const outermost[] = {"main", "compiler_toplevel::main", "run_one_pass",
                                          "compile_translation_unit"};
  for (const char *name : outermost) {
    size_t length = strlen(name);
    if (strncmp(function, name, length) == 0 &&
        (function[length] == '\0' || function[length] == '('))
      return true;
  }
  return false;
}

int backtrace_frame_print(void *data, uintptr_t pc, const char *file, int line,
                          const char *function)
{
  int *count = static_cast<int *>(data);
  if (!file && !function)
    return 0;
  // While nothing has been printed, frames from the engine's own files (the walk's callers) are
  // skipped; once one frame is printed, later engine frames are shown.
  if (*count == 0 && file && engine_frame(file))
    return 0;
  // A non-zero result stops the walk, so at most 20 frames are printed.
  if (*count >= 20)
    return 1;
  ++*count;
  char *demangled = function ? diagnostic_demangle(function) : nullptr;
  if (demangled)
    function = demangled;
  // An outermost frame such as main ends the walk and is not printed itself. The demangled name is
  // compared, so a match needs the bare name or the name followed by its parameter list.
  if (function && outermost_frame(function)) {
    free(demangled);
    return 1;
  }
  fprintf(stderr, "0x%lx %s\n\t%s:%d\n", static_cast<unsigned long>(pc),
          function ? function : "???", file ? file : "???", line);
  free(demangled);
  return 0;
}

void backtrace_error_print(void *, const char *message, int error_number)
{
  // A negative error number is ignored. Zero prints the message alone, and a positive number
  // appends its system error text.
  if (error_number < 0)
    return;
  fprintf(stderr, "%s%s%s\n", message, error_number > 0 ? ": " : "",
          error_number > 0 ? error_text(error_number) : "");
}
