// JSON values with their exact printed form, and the JSON output format of
// whole runs, each output loaded by python's strict JSON parser.
#include "diagnostics/json.h"

#include "support/alloc.h"
#include "tests/common/temp-dir.h"
#include "tests/diagnostics/child-run.h"
#include "tests/diagnostics/quoting-fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Prints the value into a fresh printer built with 0 and returns what it produced; clearing the
// text afterwards leaves the printer's buffer empty before it goes out of scope.
std::string printed(const json_value &value)
{
  pretty_printer pp(0);
  value.print(&pp);
  std::string text = pp_current_text(&pp);
  pp_clear_text(&pp);
  return text;
}

TEST(JsonValue, PrintedForms)
{
  // Each row pairs a heap-allocated value with its exact expected text: integer extremes, a float
  // that switches to exponent form, the three literals, string escapes, multibyte text passed
  // through, bytes replaced, and empty containers.
  struct row {
    json_value *value;
    const char *text;
  } rows[] = {
      {new json_integer(-42), "-42"},
      {new json_integer(INT64_MAX), "9223372036854775807"},
      {new json_float(0.5), "0.5"},
      {new json_float(1e20), "1e+20"},
      {new json_literal(JSON_TRUE), "true"},
      {new json_literal(JSON_FALSE), "false"},
      {new json_literal(JSON_NULL), "null"},
      {new json_string("a\"b\\c\nd\te\bf\fg\rh"), "\"a\\\"b\\\\c\\nd\\te\\bf\\fg\\rh\""},
      {new json_string("caf\xc3\xa9 \xf0\x9f\x98\x80"), "\"caf\xc3\xa9 \xf0\x9f\x98\x80\""},
      // Every control character is escaped; bytes that are not UTF-8 (and
      // forms beyond U+10FFFF) become U+FFFD.
      {new json_string("\x01\x1f\x7f"), "\"\\u0001\\u001f\x7f\""},
      {new json_string("a\xff" "b\xc3"), "\"a\xef\xbf\xbd" "b\xef\xbf\xbd\""},
      {new json_string("\xf8\x88\x80\x80\x80"), "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"
                                                "\xef\xbf\xbd\xef\xbf\xbd\""},
      {new json_array, "[]"},
      {new json_object, "{}"},
  };
  // The value is compared before it is deleted, since printed only borrows it by reference.
  for (const row &r : rows) {
    EXPECT_EQ(printed(*r.value), r.text);
    delete r.value;
  }
  // A nested array prints on one line with ", " between elements, and the inner array is printed
  // the same way.
  json_array array;
  array.append(new json_integer(1));
  array.append(new json_string("x"));
  json_array *inner = new json_array;
  inner->append(new json_literal(JSON_NULL));
  array.append(inner);
  EXPECT_EQ(printed(array), "[1, \"x\", [null]]");
}

// The keys are set in opposite orders with the same key/value pairs, so equal text shows that
// insertion order does not decide member order.
TEST(JsonValue, MemberOrderFollowsTheTableNotInsertion)
{
  const char *keys[] = {"kind", "message", "children", "locations", "column-origin", "file"};
  json_object forward, backward;
  for (int i = 0; i < 6; i++) {
    forward.set(keys[i], new json_integer(i));
    // At i == 0 this sets "file" to 5, the same pair forward gets at i == 5.
    backward.set(keys[5 - i], new json_integer(5 - i));
  }
  EXPECT_EQ(printed(forward), printed(backward));
  // Replacing a value keeps the member where it is.
  std::string before = printed(forward);
  // The integer 0 prints as one character and "k" as three with its quotes, so the text grows by
  // exactly 2 only if the member is replaced where it stood and no second "kind" is added.
  forward.set("kind", new json_string("k"));
  std::string after = printed(forward);
  EXPECT_EQ(after.size(), before.size() + 2);
  EXPECT_NE(after.find("\"kind\": \"k\""), std::string::npos);
  // get gives null for a key that was never set, and the stored value otherwise.
  EXPECT_EQ(forward.get("missing"), nullptr);
  ASSERT_NE(forward.get("file"), nullptr);
  EXPECT_EQ(forward.get("file")->get_kind(), JSON_INTEGER);
}

// Loads text with python's strict parser and prints it back with sorted keys,
// or returns the parser's complaint.
std::string python_canonical(const std::string &text)
{
  // The directory and file last only for this call, which is enough because the parser finishes
  // before it returns.
  TempDir dir;
  std::string path = dir / "out.json";
  FILE *f = fopen(path.c_str(), "wb");
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
  // Strict UTF-8 decoding rejects invalid bytes, and sort_keys with ensure_ascii gives one ASCII
  // form whatever the member order; 2>&1 makes a parser error come back as the result, so a
  // comparison fails and shows it.
  std::string command =
      "python3 -c 'import json,sys; "
      "print(json.dumps(json.loads(open(sys.argv[1], encoding=\"utf-8\", errors=\"strict\")"
      ".read()), sort_keys=True, ensure_ascii=True))' '" +
      path + "' 2>&1";
  FILE *pipe = popen(command.c_str(), "r");
  std::string out;
  // If popen fails, the loop never reads and the result is empty.
  for (int c; pipe && (c = fgetc(pipe)) != EOF;)
    out += char(c);
  if (pipe)
    pclose(pipe);
  return out;
}

// A run in a child with JSON output over real files, ended by finishing the
// context (or by the body).
struct json_run : quoting_fixture {
  // The body runs in a child so that exits and fatal errors become a status and captured stderr
  // instead of ending the test.
  child_outcome run(const std::function<void()> &body)
  {
    return run_in_child([&] {
      alloc_set_program_name("vuz");
      // The output format is set before the body so every report it makes goes into the JSON
      // output.
      diagnostic_output_format_init(context, DIAGNOSTICS_OUTPUT_JSON);
      body();
      // Finishing writes the JSON array to stderr, where the tests read it as outcome.err.
      diagnostic_state_finish(context);
      diagnostic_state_init(context, 0); // the fixture finishes it again
    });
  }
};

struct fixed_label : range_label {
  label_string get_text(uint32_t index) const override
  {
    return {format_alloc("range %u\x01", index), true};
  }
};

// Option 0 gives null, so a report without an option has no "option" member; option 3 gives
// "-Wopt3".
char *option_name(diagnostic_state *, int option, diagnostic_kind, diagnostic_kind)
{
  return option ? format_alloc("-Wopt%d", option) : nullptr;
}

char *option_url(diagnostic_state *, int option)
{
  return option ? format_alloc("https://vuz.invalid/%d", option) : nullptr;
}

// Answering 1 to every query keeps the warning under option 3 from being suppressed.
int always_enabled(int, unsigned, void *)
{
  return 1;
}

TEST_F(json_run, ReportsGroupsAndLocations)
{
  std::string path;
  file_map map = source("j.c", "int x = y;\n\tz;\n", 2, &path);
  fixed_label label;
  child_outcome outcome = run([&] {
    context->name_of_option = option_name;
    context->url_of_option = option_url;
    context->is_option_enabled = always_enabled;
    located_ranges record;
    located_ranges_init(&record, line_table, location_make(at(map, 1, 9), at(map, 1, 9),
                                                           at(map, 1, 9)), nullptr);
    // This range at column 5 (the x) is listed as the second location, with its label's text.
    located_ranges_add_range(&record, at(map, 1, 5), RANGE_NO_CARET, &label);
    // Replacing one character at column 9 is reported as start column 9 and next column 10.
    fixit_replace_at(&record, at(map, 1, 9), "w");
    diagnostic_meta meta = {457};
    // A note given between enter and leave is listed under the warning's "children" rather than as
    // a top-level report; the child has no "children" or "column-origin" of its own.
    diagnostic_group_enter(context);
    warning_meta(&record, meta, 3, "use of %qs\twith \x02 and \xff", "y");
    inform_loc(at(map, 2, 2), "declared here");
    diagnostic_group_leave(context);
    located_ranges_fini(&record);
    // Location 0 gives an empty "locations" array.
    inform_loc(0, "on its own");
    // Column 0 makes all three column members -1.
    error_at_loc(at(map, 2, 0), "no column");
  });
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  // Each use takes substr(1), dropping the brace; after key sorting, "file" comes just before
  // "line".
  std::string file = "{\"file\": \"" + path + "\", ";
  EXPECT_EQ(
      python_canonical(outcome.err),
      "[{\"children\": [{\"escape-source\": false, \"kind\": \"note\", \"locations\": "
      "[{\"caret\": {\"byte-column\": 2, \"column\": 9, \"display-column\": 9, " +
      file.substr(1) + "\"line\": 2}}], \"message\": \"declared here\"}], "
      "\"column-origin\": 1, \"escape-source\": false, \"fixits\": [{\"next\": "
      "{\"byte-column\": 10, \"column\": 10, \"display-column\": 10, " + file.substr(1) +
      "\"line\": 1}, \"start\": {\"byte-column\": 9, \"column\": 9, \"display-column\": 9, " +
      file.substr(1) + "\"line\": 1}, \"string\": \"w\"}], \"kind\": \"warning\", "
      "\"locations\": [{\"caret\": {\"byte-column\": 9, \"column\": 9, \"display-column\": 9, " +
      file.substr(1) + "\"line\": 1}}, {\"caret\": {\"byte-column\": 5, \"column\": 5, "
      "\"display-column\": 5, " + file.substr(1) + "\"line\": 1}, \"label\": "
      "\"range 1\\u0001\"}], \"message\": \"use of 'y'\\twith \\u0002 and \\ufffd\", "
      "\"metadata\": {\"cwe\": 457}, \"option\": \"-Wopt3\", \"option_url\": "
      "\"https://vuz.invalid/3\"}, "
      "{\"children\": [], \"column-origin\": 1, \"escape-source\": false, \"kind\": \"note\", "
      "\"locations\": [], \"message\": \"on its own\"}, "
      "{\"children\": [], \"column-origin\": 1, \"escape-source\": false, \"kind\": \"error\", "
      "\"locations\": [{\"caret\": {\"byte-column\": -1, \"column\": -1, \"display-column\": "
      "-1, " + file.substr(1) + "\"line\": 2}}], \"message\": \"no column\"}]\n");
}

// A column override names the point of the report: the primary range's
// caret takes it, and the location's own range is not reported; other ranges
// keep theirs.
TEST_F(json_run, ColumnOverrideIsThePrimaryCaret)
{
  std::string path;
  file_map map = source("o.c", "int y; /* a /* b */\n", 1, &path);
  child_outcome outcome = run([&] {
    // The first location has no column and the second is a range from column 1 to 3; both give the
    // same report.
    for (location_t location : {at(map, 1, 0), location_make(at(map, 1, 1), at(map, 1, 1),
                                                             at(map, 1, 3))}) {
      located_ranges record;
      located_ranges_init(&record, line_table, location, nullptr);
      // The override is set before the extra range is added, and that range still reports its own
      // column 5.
      located_ranges_override_column(&record, 13);
      located_ranges_add_range(&record, at(map, 1, 5), RANGE_NO_CARET, nullptr);
      error_at(&record, "here");
      located_ranges_fini(&record);
    }
  });
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  std::string file = "\"file\": \"" + path + "\", ";
  std::string report =
      "{\"children\": [], \"column-origin\": 1, \"escape-source\": false, \"kind\": "
      "\"error\", \"locations\": [{\"caret\": {\"byte-column\": 13, \"column\": 13, "
      "\"display-column\": 13, " + file + "\"line\": 1}}, {\"caret\": {\"byte-column\": 5, "
      "\"column\": 5, \"display-column\": 5, " + file + "\"line\": 1}}], \"message\": "
      "\"here\"}";
  EXPECT_EQ(python_canonical(outcome.err), "[" + report + ", " + report + "]\n");
}

TEST_F(json_run, FatalErrorStillWritesTheArray)
{
  child_outcome outcome = run([&] {
    error_at_loc(0, "first");
    fatal_error(0, "no input files");
  });
  // A fatal error ends the child with status 1, after the array has been written.
  EXPECT_EQ(outcome.status, 1);
  // The raw text is compared, so member order and spacing must be exactly as written here, and the
  // array comes before the termination line.
  EXPECT_EQ(outcome.err,
            "[{\"kind\": \"error\", \"column-origin\": 1, \"children\": [], \"escape-source\": "
            "false, \"locations\": [], \"message\": \"first\"}, {\"kind\": \"fatal error\", "
            "\"column-origin\": 1, \"children\": [], \"escape-source\": false, \"locations\": "
            "[], \"message\": \"no input files\"}]\n"
            "compilation terminated.\n");
  // Only the first line goes to the parser, since the termination line after it is not JSON.
  EXPECT_EQ(python_canonical(outcome.err.substr(0, outcome.err.find('\n'))).substr(0, 2), "[{");
}

TEST_F(json_run, ExitsWithoutTearDownStillWriteTheArray)
{
  // Each row closes this with "]", because the later reports never reach the array.
  const std::string first = "[{\"kind\": \"error\", \"column-origin\": 1, \"children\": [], "
                            "\"escape-source\": false, \"locations\": [], \"message\": "
                            "\"first\"}";
  struct row {
    const char *exit;
    void (*end)(diagnostic_state *);
    int status;
    std::string err;
  } rows[] = {
      {"error limit",
       [](diagnostic_state *state) {
         // With a limit of one error, the second error stops the run: the limit message is printed
         // before the array, and the array holds only "first".
         state->max_errors = 1;
         error_at_loc(0, "second");
       },
       1, "compilation terminated due to -fmax-errors=1.\n" + first + "]\n"},
      {"confused by earlier errors", [](diagnostic_state *) { internal_error_no_backtrace("i"); },
       4,
       "vuz:0: confused by earlier errors, bailing out\n" + first + "]\n"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.exit);
    child_outcome outcome = run([&] {
      error_at_loc(0, "first");
      r.end(context);
    });
    EXPECT_EQ(outcome.status, r.status);
    EXPECT_EQ(outcome.err, r.err);
  }
  // With no earlier error, the internal error is listed in the array as its own report, on a line
  // after other text.
  child_outcome outcome = run([] { internal_error_no_backtrace("i"); });
  EXPECT_EQ(outcome.status, 4);
  EXPECT_NE(outcome.err.find("\n[{\"kind\": \"internal compiler error\""), std::string::npos)
      << outcome.err;
}

TEST_F(json_run, NothingReportedIsAnEmptyArray)
{
  child_outcome outcome = run([] {});
  EXPECT_EQ(outcome.err, "[]\n");
}

TEST_F(json_run, ColumnUnitsAndOrigin)
{
  // In "\tx;" column 2 is x: byte column 2, and display column 9 after the tab.
  file_map map = source("t.c", "\tx;\n", 1);
  struct row {
    uint32_t unit;
    int32_t origin;
    uint32_t column;
    // own is the "column" member: the display column for unit 0 and the byte column for unit 1,
    // and origin 0 makes each one smaller by 1.
    int64_t display, byte, own;
  } rows[] = {
      {0, 1, 2, 9, 2, 9},
      {1, 1, 2, 9, 2, 2},
      {1, 0, 2, 8, 1, 1},
      {0, 1, 0, -1, -1, -1},
  };
  for (const row &r : rows) {
    // This test works on the fixture's context directly, with no child process.
    context->column_unit = r.unit;
    context->column_origin = r.origin;
    json_object *object = json_from_expanded_location(context, at(map, 1, r.column));
    // A missing or non-integer member gives INT64_MIN, which no row expects, so it shows up as a
    // mismatch.
    auto member = [&](const char *key) {
      json_value *value = object->get(key);
      return value && value->get_kind() == JSON_INTEGER ? static_cast<json_integer *>(value)->value
                                                        : INT64_MIN;
    };
    EXPECT_EQ(member("line"), 1);
    EXPECT_EQ(member("display-column"), r.display);
    EXPECT_EQ(member("byte-column"), r.byte);
    EXPECT_EQ(member("column"), r.own);
    EXPECT_NE(object->get("file"), nullptr);
    delete object;
    EXPECT_EQ(context->column_unit, r.unit) << "the unit is restored";
  }
  // An unknown location produces an object with no "file" member.
  json_object *none = json_from_expanded_location(context, UNKNOWN_LOCATION);
  EXPECT_EQ(none->get("file"), nullptr);
  delete none;
}

} // namespace
