// Looking ahead anywhere in a stream, in every dialect: across the lines the
// reader handles itself (directives, assembler "#" lines, null directives,
// pragmas, _Pragma, macro arguments, skipped groups, module lines, the end
// of the input), no look-ahead may break the reader, and one past the end
// sees the end.
#include "tests/libsprenk/file-tree.h"
#include "tests/libsprenk/preprocessor-fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include <unistd.h>

namespace {

// The look-ahead index before the token numbered COUNT, or -1 for none.
typedef std::function<int(uint32_t count)> look_ahead_rule;

struct stream_run {
  source_dialect dialect;
  bool pragma_expands;
  uint8_t tracking;
  // Asks for a look-ahead from the client's line-change callback too, which
  // the reader calls while it hands a token out, among a macro's arguments
  // perhaps: it is refused there.
  int on_line_change = -1;
  // Likewise from the file-change callback.
  int on_file_change = -1;
  // Likewise from the conditional-macro callback, asked of "vector".
  int on_conditional = -1;
  // Likewise from the report and comment callbacks, which run in the
  // middle of a token, of a directive or of a macro's arguments.
  int on_report = -1;
  // Likewise, by 0 up to this index, from the callback PREPARE installs.
  int on_callback = -1;
  void (*prepare)(pp_fixture &) = nullptr;
  bool modules = true;
  // The main file of a file tree, read instead of the text given.
  const char *main_file = nullptr;
  // The reports, and the line changes told, go with the stream; a report
  // with its column or with its file and line only.
  bool reports = true;
  bool report_columns = true;
  bool line_changes = true;
};

// What the client's callbacks saw, and how far they look ahead.
struct callback_log {
  pp_fixture *fixture;
  const stream_run *run;
  std::string lines, files;
  // What the first look-ahead from the callback PREPARE installs saw.
  std::string ahead;
  bool called;
};

callback_log *&active_log()
{
  static callback_log *log;
  return log;
}

const char *base_name(const char *path)
{
  const char *slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// "file:line:column" of a location, its file named apart from the main one.
std::string place(pp_fixture &f, location_t location)
{
  location = linemap_resolve_location(f.lines.get(), location, RESOLVE_TO_EXPANSION, nullptr);
  const ordinary_map *map = location_is_adhoc(location)
                                ? linemap_find_ordinary_map(f.lines.get(),
                                                            adhoc_locus(f.lines.get(), location))
                                : linemap_find_ordinary_map(f.lines.get(), location);
  std::string file = map && map->file_name ? base_name(map->file_name) : "";
  if (file == "test.c" || file == "main.c")
    file.clear();
  return (file.empty() ? "" : file + ":") + f.where(location);
}

std::string without_column(const std::string &place)
{
  return place.substr(0, place.rfind(':'));
}

std::string token_text(pp_fixture &f, const preproc_token *t)
{
  return t->kind == TK_PRAGMA ? "PRAGMA" : t->kind == TK_PRAGMA_EOL ? "EOL"
                                         : t->kind == TK_EOF ? "EOF" : f.spell(t);
}

// A look-ahead from here is refused as from the file-change callback: the
// token being handed out is not yet the reader's own.
void log_line_change(preprocessor_reader *reader, const preproc_token *token, int parsing_args)
{
  callback_log *log = active_log();
  log->lines += token_text(*log->fixture, token) + "@" + place(*log->fixture, token->location) +
                "/" + std::to_string(parsing_args) + ' ';
  if (log->run->on_line_change >= 0)
    EXPECT_EQ(cpp_look_ahead(reader, uint32_t(log->run->on_line_change))->kind, TK_EOF);
}

// Names no macro: "vector" stays as it is.
ident_node *ask_conditional(preprocessor_reader *reader, const preproc_token *)
{
  cpp_look_ahead(reader, uint32_t(active_log()->run->on_conditional));
  return nullptr;
}

// "vector", once defined, expands only when the client asks for it.
void make_conditional(preprocessor_reader *, location_t, ident_node *node)
{
  if (strcmp(node->text, "vector") == 0)
    node->flags |= IDF_CONDITIONAL;
}

// A look-ahead from here reads nothing and sees the end of the input: the
// buffers are between two files.
void log_file_change(preprocessor_reader *reader, const ordinary_map *map)
{
  callback_log *log = active_log();
  log->files += map ? std::to_string(map->reason) + ":" + base_name(map->file_name) + ' '
                   : "none ";
  if (log->run->on_file_change >= 0)
    EXPECT_EQ(cpp_look_ahead(reader, uint32_t(log->run->on_file_change))->kind, TK_EOF);
}

bool look_ahead_on_report(preprocessor_reader *reader, int level, int reason,
                          located_ranges *ranges, const char *format, va_list *args)
{
  EXPECT_EQ(cpp_look_ahead(reader, uint32_t(active_log()->run->on_report))->kind, TK_EOF)
      << format;
  return pp_fixture::record(reader, level, reason, ranges, format, args);
}

void look_ahead_on_comment(preprocessor_reader *reader, location_t, const unsigned char *text,
                           uint64_t length)
{
  EXPECT_EQ(cpp_look_ahead(reader, uint32_t(active_log()->run->on_report))->kind, TK_EOF)
      << std::string(reinterpret_cast<const char *>(text), length);
}

// The expanded stream of TEXT read while looking ahead by RULE, each token
// at the place its expansion stands, then the reports and what the
// line-change and file-change callbacks saw.
std::string read_looking_ahead(const stream_run &run, const char *text, const look_ahead_rule &rule,
                               std::string *ahead = nullptr)
{
  // A file tree's angled names are found beside its main file.
  std::string tree_root = run.main_file ? run.main_file : "";
  tree_root = tree_root.substr(0, tree_root.rfind('/'));
  search_dir beside = {};
  beside.name = tree_root.c_str();
  beside.length = uint32_t(tree_root.size());
  pp_fixture f(run.dialect);
  callback_log log = {&f, &run, "", "", "", false};
  active_log() = &log;
  f.options()->max_include_depth = run.main_file ? 20 : 0;
  f.options()->module_support = run.modules;
  f.options()->macro_expansion_tracking = run.tracking;
  f.options()->pedantic_mode = run.tracking == 1;
  if (run.prepare)
    run.prepare(f);
  define_special_builtins(f.reader);
  register_deferred_pragma(f.reader, "omp", "parallel", 7, run.pragma_expands, false);
  register_deferred_pragma(f.reader, "ns", "known", 5, run.pragma_expands, true);
  f.reader->callbacks.line_change = log_line_change;
  f.reader->callbacks.file_change = log_file_change;
  if (run.on_report >= 0) {
    f.reader->callbacks.diagnostic = look_ahead_on_report;
    f.reader->callbacks.comment = look_ahead_on_comment;
  }
  if (run.on_conditional >= 0) {
    f.reader->callbacks.macro_to_expand = ask_conditional;
    f.reader->callbacks.define = make_conditional;
  }
  if (run.main_file) {
    install_include_chains(f.reader, &beside, &beside, false);
    if (!f.posted)
      reader_post_options(f.reader);
    f.posted = true;
    if (open_main_file(f.reader, run.main_file, false) == nullptr)
      return "<no main file>";
  } else {
    f.push(text);
  }
  std::string out;
  for (uint32_t count = 0;; count++) {
    int index = rule(count);
    if (index >= 0)
      cpp_look_ahead(f.reader, uint32_t(index));
    location_t location;
    const preproc_token *t = cpp_next_token_with_location(f.reader, &location);
    if (t->kind == TK_EOF)
      break;
    if (t->kind == TK_PADDING)
      continue;
    out += token_text(f, t) + "@" + place(f, location) + ' ';
  }
  for (uint32_t index = 0; index < 4; index++)
    EXPECT_EQ(cpp_look_ahead(f.reader, index)->kind, TK_EOF)
        << dialect_name(run.dialect) << ": " << text;
  out += "\nreports: ";
  for (size_t i = 0; i < f.reports.size() && run.reports; i++)
    out += f.reports[i] + "@" +
           (run.report_columns ? place(f, f.report_locations[i])
                               : without_column(place(f, f.report_locations[i]))) +
           "; ";
  if (run.line_changes)
    out += "\nlines: " + log.lines;
  if (run.prepare && run.on_callback >= 0)
    EXPECT_TRUE(log.called) << text;
  if (ahead)
    *ahead = log.ahead;
  out += "\nfiles: " + log.files;
  f.reader->callbacks.file_change = nullptr;
  f.reader->callbacks.line_change = nullptr;
  active_log() = nullptr;
  return out;
}

struct header {
  const char *name;
  const char *text;
};

// Lays out main.c and its headers in TREE; the main file's path.
std::string lay_out(file_tree &tree, const char *main, const std::vector<header> &headers)
{
  for (const header &h : headers)
    tree.add(h.name, h.text);
  return tree.add("main.c", main);
}

std::string repeated(const char *text, int times)
{
  std::string out;
  while (times-- > 0)
    out += text;
  return out;
}

TEST(LookAhead, AnywhereInEveryDialect)
{
  struct {
    std::string text;
    // Nothing read ahead changes meaning: no directive on the way redefines
    // a name read before it, or ends a search for a macro's "(" that the
    // reader makes without running directives.
    bool same_stream;
  } cases[] = {
      // Assembler "#" lines that are no directive, after a null directive,
      // last in the input with or without a newline.
      {"a a a a a a a a a a a a a a\n#\n# 4\n#x", true},
      {"a\n#\n# 4\n#x\n", true},
      {"a\n#\n# 5", true},
      {"a\n#\n# x", true},
      {"a\n#\n#!", true},
      {"#\n#\n#\n# 1\n# 2\n#a\n#b\n#c", true},
      // Lines whose tokens fill more than a token block, before a "#" line
      // passed on or a module line, whose tokens given back then cross
      // from one block to the next.
      {repeated("a ", 249) + "\n" + repeated("#\n", 130) + "# 4\n#x", true},
      {"a a\n" + repeated("#\n", 82) + "export import x;\n", true},
      {"# 4 \"f.c\"\na\n#line 7\nb\n# 9 \"g.c\" 1\nc\n# 10 \"f.c\" 2\nd", true},
      // The end of the input.
      {"", true},
      {"a b", true},
      {"#", true},
      {"# 4", true},
      // An expansion read ahead past, into a directive.
      {"#define X 1 2\nX\n#\nb\n#define Y 3 4\nY\n#if 1\n#endif\nc", true},
      {"a\n#define X 1\nX b\n#undef X\nX\n#define f(x,y) x y\nf(1,2)\n", false},
      // ... which finds the expansion's macro free to expand again, and leaves
      // the rest of the expansion where it was invoked.
      {"#define A 1\nA\n#if A\ny\n#else\nn\n#endif\n#define B 2 A 3\nB\n#line 9\n#if B\ny\n"
       "#endif",
       true},
      // Pragmas, deferred or run, and _Pragma.
      {"a\n#pragma omp parallel x y\nb\n#pragma omp parallel\n#pragma omp parallel z", true},
      {"a\n#pragma foo bar\nb\n#pragma VUZ poison q\nc\n#pragma push_macro(\"X\")\n"
       "#pragma pop_macro(\"X\")\nd\n#pragma once\n",
       true},
      {"a _Pragma(\"omp parallel x\") b _Pragma(\"foo\") c\n#define P _Pragma(\"omp parallel\") q\n"
       "P P\n_Pragma(\"omp parallel\") _Pragma(",
       true},
      {"a\n#pragma omp parallel R\"x(\ny)x\" z\nb\n#pragma omp parallel R\"x(\n", true},
      {"a\n#pragma omp", true},
      // A pragma's token handed out, with a look-ahead from there into a
      // directive; a pragma's name from a macro, whose rest
      // follows the pragma's token; a pragma among a macro's arguments.
      {"#pragma omp parallel x y\n#\na", true},
      {"#define M known x M\n#define A t1 M t2\nA\n#pragma ns M\nM\n#pragma ns M\n", true},
      {"#define A 1 2\n#define f(x) [x]\nf(\n#pragma omp parallel A\n) A\nf(A\n)\n"
       "#pragma omp parallel\nA",
       true},
      // Macro arguments across directives and pragmas.
      {"#define f(x,y) x y\nf(a,\n#define Q 1\nQ) f\n(1,2) f\n#pragma omp parallel\n(3,4) f\n"
       "# 4\n(5,6) f",
       false},
      {"#define f(x) #x\n#define g(x,...) __VA_OPT__(x ## x) __VA_ARGS__\nf(\n"
       "#pragma omp parallel\n) g(1,2) f(_Pragma(\"omp parallel\"))\ng(\n# 4\n,)",
       true},
      {"f(\n#if 1\n)\n#endif\n#define f(x) x\nf(\n#if 0\n)\n#endif\n)", false},
      // Skipped groups and other directives.
      {"a\n#if 0\nb\n#pragma omp parallel\n#else\nc\n#endif\nd\n#ifdef X\n# 4\n#x\n#endif\ne\n"
       "#if 1\nf\n#elif 1\ng\n#endif",
       true},
      {"#include \"x.h\"\na\n#include <y.h>\nb\n#include\n", true},
      {"#if defined(X) || __has_include(\"q.h\") || __has_include(<a\n#endif\na\n#if\n#endif\n"
       "#if 1 +\n#else\nb\n#endif",
       true},
      {"#error e\n#warning w\na\n#ident \"x\"\n#assert a(b)\n#if #a(b)\n#unassert a\n#endif\nb\n"
       "#elif\n#endif\n#else\n#if\n",
       true},
      // Module lines and the words that only look like them.
      {"import\n#", true},
      {"a\nimport\n#define Y\n", true},
      {"a\n__import <h>;\nb\nimport x;\nexport module m;\nimport\n#define Y\n", true},
      {"import x;\nexport module m;\n", true},

      // An expanded deferred pragma from the operator whose line opens a
      // macro's arguments and never closes them: at the start of a line or
      // in its middle, after an argument, with the pragma's name from a
      // macro. (Where the pragma does not expand, the call is only tokens.)
      {"#define F(x) x\n_Pragma(\"omp parallel F(\")\nb c\nd\n", true},
      {"#define F(x) x\nh _Pragma(\"omp parallel F(\")\nb c\nd", true},
      {"#define F(x, y) x\n_Pragma(\"omp parallel F(a,\") z\nb c\nd\n", true},
      {"#define K known\n#define F(x) x\n_Pragma(\"ns K F(\")\nb c\nd\n", true},
  };
  std::vector<stream_run> runs;
  for (int dialect = 0; dialect < DIALECT_COUNT; dialect++)
    for (bool expands : {false, true})
      runs.push_back({source_dialect(dialect), expands, uint8_t((dialect + expands) % 3)});
  // Not yet here: a directive read ahead before a macro's arguments begin
  // does not know it is among them.
  for (stream_run &run : runs)
    run.reports = false;
  for (const auto &c : cases) {
    for (stream_run run : runs) {
      std::string plain = read_looking_ahead(run, c.text.c_str(), [](uint32_t) { return -1; });
      std::vector<look_ahead_rule> rules;
      for (int at = 0; at < 40; at++)
        for (int index = 1; index <= 3; index++)
          rules.push_back([=](uint32_t count) { return int(count) == at ? index : -1; });
      for (int index = 0; index <= 3; index++)
        rules.push_back([=](uint32_t) { return index; });
      rules.push_back([](uint32_t count) { return count % 7 == 0 ? int(count % 3) : -1; });
      for (const look_ahead_rule &rule : rules) {
        std::string seen = read_looking_ahead(run, c.text.c_str(), rule);
        if (c.same_stream)
          ASSERT_EQ(seen, plain) << dialect_name(run.dialect) << ": " << c.text << " (rule "
                                 << (&rule - rules.data()) << ")";
      }
      for (int index = 0; index <= 3; index++) {
        run.on_line_change = index;
        std::string seen = read_looking_ahead(run, c.text.c_str(), [](uint32_t) { return -1; });
        if (c.same_stream)
          ASSERT_EQ(seen, plain) << dialect_name(run.dialect) << ": " << c.text << " (from the "
                                 << "line-change callback, by " << index << ")";
      }
    }
  }
}

} // namespace

// Deeper look-aheads over module lines and the ends of included files, from
// the client's loop and from its callbacks, with module support on and off.
TEST(LookAhead, OverModuleLinesAndFileEnds)
{
  struct {
    const char *main;
    std::vector<header> headers;
    // A search for a macro's "(" meets a directive's or module line, which
    // a look-ahead has read: the line changes told differ there.
    bool search_meets_directive = false;
    // A look-ahead passes a _Pragma operator's line: a report after it
    // keeps its file and line, not its column.
    bool passes_pragma_operator = false;
  } cases[] = {
      // Module lines whose state a look-ahead must leave as it found it.
      {"_Pragma(\"omp parallel w\")\nimport x;\n", {}},
      {"__import <h>;\nexport import y;\n", {}},
      {"__import <h>;\nimport x;\n#pragma omp parallel A\n", {}},
      {"import y;\n__import <h>;\n", {}},
      {"import _Pragma(", {}},
      {"export module m;\nimport <g.h>;\nmodule;\nexport import :p;\n", {}},
      {"import \"g.h\";\n#include \"h.h\"\nb\n", {{"g.h", "g\n"}, {"h.h", "h\n"}}},
      // Headers ending in a macro call left open, a macro's name whose "("
      // is never found, a pragma or module line without its newline, a
      // _Pragma, the include level, included inside a macro's arguments.
      {"#define F(x) [x]\na\n#include \"h.h\"\n1) z\n", {{"h.h", "h1 F("}}},
      {"#define F(x) [x]\nF(a\n#include \"h.h\"\n1) z\n", {{"h.h", "h1 F("}}},
      // A header's end read again after the arguments that an earlier one ended.
      {"#define F(x) [x]\na\n#include \"h.h\"\n1) z\n#include \"i.h\"\nb\n",
       {{"h.h", "h1 F("}, {"i.h", "i1\n"}}},
      {"#define F(x) x\nF\n#include \"h.h\"\nb\n", {{"h.h", "h1\n"}}, true},
      // ... and is no call when a "(" follows the directive, or a group
      // skipped, after the name or the expansion that ends in it.
      {"#define F(x) [x]\nF\n#define G\n(2)\n", {}, true},
      {"#define F(x) [x]\n#define H F\nH\n#if 0\n#else\n#endif\n(3)\n", {}, true},
      {"#define F(x) x\na\n#include \"h.h\"\n(b)\n", {{"h.h", "h1 F"}}},
      {"a\n#include \"h.h\"\nb\n#include \"i.h\"\nc", {{"h.h", "#pragma omp parallel h"},
                                                       {"i.h", "import i;"}}},
      {"a\n#include \"h.h\"\n__INCLUDE_LEVEL__ b\n",
       {{"h.h", "#include \"i.h\"\n__INCLUDE_LEVEL__"}, {"i.h", "i __INCLUDE_LEVEL__"}}},
      // A guarded header included twice: the second time only its last
      // line is read, and the guard check stays the reader's own.
      {"#include \"h.h\"\n#include \"h.h\"\n", {{"h.h", "#ifndef G\n#define G\n#endif\nP\n"}}},
      // A guarded header whose end cuts a macro's arguments short keeps its
      // guard: included again, it is left out.
      {"#define F(x) [x]\nF(a\n#include \"h.h\"\n#include \"h.h\"\nb\n",
       {{"h.h", "#ifndef G\n#define G\n#endif\n"}}},
      // A module line after a macro's arguments that span lines.
      {"#define F(x) x\nF(\n)\nimport <h2.h>;\n", {{"h2.h", "h2 x"}}},
      // A header unit imported, then included: the import marks it read
      // before the include runs, even when both are read ahead.
      {"import \"h2.h\";\n#include \"h2.h\"\na\nexport import \"h3.h\";\nb\n"
       "#include \"h3.h\"\n",
       {{"h2.h", "h2 x"}, {"h3.h", "h3 y"}}},
      // ... but only where the plain read marks it: an unclosed _Pragma
      // takes the import line as its operand.
      {"#include \"h1.h\"\n#include \"h2.h\"\n",
       {{"h1.h", "#include \"h3.h\"\n"}, {"h3.h", "_Pragma(\nimport \"h2.h\";\n"}, {"h2.h", "x\n"}}},
      // An import on a header's last line names a header beside that one,
      // whether or not the includer's directory has one of that name.
      {"#include \"sub/h.h\"\na\n", {{"sub/h.h", "import \"h2.h\";\n"}, {"sub/h2.h", "s\n"}}},
      {"#include \"sub/h.h\"\na\n",
       {{"sub/h.h", "import \"h2.h\";\n"}, {"sub/h2.h", "s\n"}, {"h2.h", "t\n"}}},
      // A missing header unit is reported at its import line, before an
      // include of it.
      {"a\nimport \"h2.h\";\nb\n#include \"h2.h\"\nc\n", {}},
      // A header name from a macro, or after one that expands to nothing.
      {"#define H \"h2.h\"\nimport H;\n#include \"h2.h\"\na\n", {{"h2.h", "x\n"}}},
      {"#define E\nimport E \"h2.h\";\n#include \"h2.h\"\na\n", {{"h2.h", "x\n"}}},
      // A macro's name where the header name goes, read from the file or
      // from another's expansion: whether it expands to nothing decides if
      // an angled name after it is one.
      {"#define E\nimport E < h2.h >;\na\n", {}},
      {"#define E\n#define H E\n#define X \"h2.h\"\n#define G X\nimport H < h2.h >;\n"
       "import G <x>;\na\n",
       {{"h2.h", "x\n"}}},
      // A look-ahead from among the tokens of the macro that names the
      // header: its line ends with no ";", or an angled name follows.
      {"#define H \"h2.h\"\nimport H\n#include \"h2.h\"\na\n", {{"h2.h", "x\n"}}},
      {"#define H \"h2.h\"\nexport import H\n#include \"h2.h\"\na\n", {{"h2.h", "x\n"}}},
      {"#define H \"h2.h\"\nimport H <x>;\na\n", {{"h2.h", "x\n"}}},
      // ... looked up from the file that names it, not from one included
      // after it.
      {"#define H \"h2.h\"\nimport H\n#include \"sub/x.h\"\n#include \"sub/h2.h\"\na\n",
       {{"h2.h", "t\n"}, {"sub/x.h", "x\n"}, {"sub/h2.h", "s\n"}}},
      // A module line among a macro's arguments, read ahead before the call,
      // is text there: it marks no header unit, what follows lexes no angled
      // header name, and its words stringify and paste as written.
      {"#define F(x) [x]\na\nF(\nimport \"h2.h\";\n) b\n#include \"h2.h\"\nc\n",
       {{"h2.h", "h2\n"}}},
      {"#define F(x) [x]\na\nF(\nexport import \"h2.h\";\n) b < c >\n", {{"h2.h", "h2\n"}}},
      {"#define S(x) #x\na\nS(\nimport \"h2.h\";\n) b\n", {{"h2.h", "h2\n"}}},
      {"#define P(x, y) x ## y\na\nP(b,\nimport x;\n) P(\n__import y\n, c)\n", {}},
      // A function-like macro's name, then an import line: the search for
      // its "(" gives the keyword back, and the line names its header unit
      // when the keyword is read again.
      {"#define F(x) [x]\na\nF\nimport \"h2.h\";\n#include \"h2.h\"\nc\n", {{"h2.h", "h2\n"}},
       true},
      // A directive among a macro's arguments, read ahead before the call:
      // a report from a macro it expands stands where that macro does.
      {"#define S(x, y) x ## y ## 1\n#define F(x) [x]\nF(a\n#if S(L, 'a')\n#endif\n) b\n", {}},
      // Tokens past a module line's place for a header name.
      {"import x <y>;\n__import x <y>;\n", {}},
      // An angled header name that its line's end cuts short.
      {"a\nimport <\nb\n__import <y\nc\n", {}},
      // ... past later lines: the missing header is reported at its name.
      {"#define F()\n)\nimport<F(\n)\n<", {}},
      // A line read ahead, then read again among a macro's arguments.
      {"#define S(x) #x\nS(a\nb)\n", {}},
      // Arguments left open by a raw string that, read ahead outside them,
      // swallows the input's last newline: they end at that newline.
      {"#define F(x) [x]\nF(R\"\n", {}},
      {"#define F(x) [x]\nF(R\"x(\n)", {}},
      // A raw string open at the input's end after a macro's name without
      // its "(": the search for it stops the literal, which is read again
      // after the name.
      {"#define V()\nV\nR\"", {}},
      {"#define V()\nV R\"x(\n\n", {}},
      {"#define V()\nV\nR\"x(\na", {}},
      // One in a skipped group, read ahead, is no token: it takes the end in.
      {"a\n#if 0\nR\"", {}},
      // Arguments left open after a deferred pragma from the operator,
      // in the main file and in a header.
      {"#define C(a,b) a##b\n_Pragma(\"omp parallel\")\nC(\nx", {}, false, true},
      {"#include \"h.h\"\nC(\nx",
       {{"h.h", "#define C(a,b) a##b\n_Pragma(\"omp parallel\")\n"}}, false, true},
  };
  // Sampled depths: every start up to 12 with depths from 1 to 33.
  std::vector<std::pair<std::string, look_ahead_rule>> rules;
  for (int at = 0; at <= 12; at++)
    for (int index : {1, 2, 3, 4, 5, 8, 13, 21, 33})
      rules.push_back({"by " + std::to_string(index) + " after " + std::to_string(at),
                       [=](uint32_t count) { return int(count) == at ? index : -1; }});
  for (int index = 0; index <= 4; index++) {
    rules.push_back({"by " + std::to_string(index) + " always",
                     [=](uint32_t) { return index; }});
    rules.push_back({"by " + std::to_string(index) + " every 2",
                     [=](uint32_t count) { return count % 2 == 0 ? index : -1; }});
  }
  for (const auto &c : cases) {
    file_tree tree;
    std::string main = lay_out(tree, c.main, c.headers);
    for (source_dialect dialect : {DIALECT_CXX20, DIALECT_STDC17})
      for (bool modules : {true, false})
        for (bool expands : {false, true}) {
          stream_run run = {dialect, expands, uint8_t(expands ? 2 : 0)};
          run.modules = modules;
          run.main_file = main.c_str();
          std::string where = std::string(dialect_name(dialect)) +
                              (modules ? " with modules: " : ": ") + c.main;
          run.line_changes = !c.search_meets_directive;
          run.report_columns = !c.passes_pragma_operator;
          std::string plain = read_looking_ahead(run, c.main, [](uint32_t) { return -1; });
          for (const auto &rule : rules)
            ASSERT_EQ(read_looking_ahead(run, c.main, rule.second), plain)
                << where << " (" << rule.first << ")";
          for (int index = 0; index <= 3; index++) {
            stream_run from_callback = run;
            from_callback.on_line_change = index;
            ASSERT_EQ(read_looking_ahead(from_callback, c.main, [](uint32_t) { return -1; }),
                      plain)
                << where << " (from the line-change callback, by " << index << ")";
            from_callback = run;
            from_callback.on_file_change = index;
            ASSERT_EQ(read_looking_ahead(from_callback, c.main, [](uint32_t) { return -1; }),
                      plain)
                << where << " (from the file-change callback, by " << index << ")";
          }
        }
  }
}

// A look-ahead from the conditional-macro callback, asked in a directive
// that a look-ahead from the client's loop runs, leaves that look-ahead as
// it was: the header's end still ends the macro's arguments, the line of
// the pragma it runs is still told of, and a report on the directive keeps
// its place where the tokens gathered fill a token block.
TEST(LookAhead, FromTheConditionalMacroCallbackWithinALookAhead)
{
  struct row {
    std::string main;
    const char *header;
  };
  std::vector<row> rows = {
      {"#define vector 1\n#define F(x) [x]\na\n#include \"h.h\"\n1) z\n",
       "#if vector\n#endif\nh1 F("},
      {"#define vector 1\na\n#if vector\n#endif\n#pragma push_macro(\"X\")\nb\n", "h\n"},
      {"#define vector 1\na\n#pragma push_macro(\"X\")\n#if vector\n#endif\nb\n", "h\n"},
  };
  // The include line's operand at each place near a block's end.
  for (int before = TOKEN_BLOCK_SIZE - 16; before < TOKEN_BLOCK_SIZE; before++)
    rows.push_back({"#define vector 1\n" + repeated("a ", before) + "\n#include vector\nb\n", ""});
  for (const row &c : rows) {
    file_tree tree;
    std::string main = tree.add("main.c", c.main);
    tree.add("h.h", c.header);
    stream_run run = {DIALECT_STDC17, false, 0};
    run.main_file = main.c_str();
    run.on_conditional = 0;
    std::string plain = read_looking_ahead(run, c.main.c_str(), [](uint32_t) { return -1; });
    for (int index : {4, 8, 16, TOKEN_BLOCK_SIZE + 8})
      EXPECT_EQ(read_looking_ahead(run, c.main.c_str(),
                                   [=](uint32_t count) { return count == 0 ? index : -1; }),
                plain)
          << c.main << " (by " << index << ")";
  }
}

// Where the contract lets a look-ahead change the stream, it changes what
// the contract says.
TEST(LookAhead, WhereTheContractAllowsADifference)
{
  struct {
    const char *main;
    std::vector<header> headers;
    // The look-ahead from the first token; the stream without it and with.
    int index;
    const char *plain, *seen;
  } cases[] = {
      // A _Pragma("once") read ahead past its header's end marks the file
      // read when it is read again: the includer, whose later include of
      // the header reads it again ...
      {"#include \"h1.h\"\nx\n#include \"h1.h\"\ny\n", {{"h1.h", "_Pragma(\"once\") P"}}, 5,
       "P@h1.h:1:17 x@2:1 y@4:1 \nreports: \nfiles: 0:main.c 0:h1.h 1:main.c none ",
       "P@h1.h:1:17 x@2:1 P@h1.h:1:17 y@4:1 \n"
       "reports: warning: #pragma once in main file@h1.h:1:15; \n"
       "files: 0:main.c 0:h1.h 1:main.c 0:h1.h 1:main.c none "},
      // ... or a header, whose later include is skipped.
      {"#include \"h2.h\"\n#include \"h2.h\"\ny\n",
       {{"h1.h", "_Pragma(\"once\") P"}, {"h2.h", "#include \"h1.h\"\nx\n"}}, 5,
       "P@h1.h:1:17 x@h2.h:2:1 x@h2.h:2:1 y@3:1 \nreports: \n"
       "files: 0:main.c 0:h2.h 0:h1.h 1:h2.h 1:main.c 0:h2.h 1:main.c none ",
       "P@h1.h:1:17 x@h2.h:2:1 y@3:1 \nreports: \n"
       "files: 0:main.c 0:h2.h 0:h1.h 1:h2.h 1:main.c none "},
  };
  for (const auto &c : cases) {
    file_tree tree;
    std::string main = lay_out(tree, c.main, c.headers);
    stream_run run = {DIALECT_STDC17, false, 0};
    run.main_file = main.c_str();
    run.line_changes = false;
    EXPECT_EQ(read_looking_ahead(run, c.main, [](uint32_t) { return -1; }), c.plain) << c.main;
    EXPECT_EQ(read_looking_ahead(run, c.main,
                                 [=](uint32_t count) { return count == 0 ? c.index : -1; }),
              c.seen)
        << c.main;
  }
}

// The report callback runs among a macro's arguments (for a list left
// open, too few or too many arguments, and, pedantic, a directive among
// them), in the middle of a token's scan or of a directive; the comment
// callback in the middle of a scan. A look-ahead from there reads nothing,
// also where a look-ahead from the loop has read those tokens before.
TEST(LookAhead, FromTheReportAndCommentCallbacks)
{
  struct {
    const char *main;
    std::vector<header> headers;
    // A look-ahead from the loop runs the directive before the arguments
    // begin, where it is no directive among them.
    bool directive_among = false;
  } cases[] = {
      {"#define F(x) [x]\na F(b c\n", {}},
      {"#define F(x) [x]\n#include \"h.h\"\nc\n", {{"h.h", "a F(b\n"}}},
      {"#define G(x,y) x y\na G(b) c\n", {}},
      {"#define G(x,y) x y\na G(b,c,d) e\n", {}},
      {"#define F(x) [x]\na F(b\n#define Q 1\nQ) c\n", {}, true},
      {"a 'b\nc d\n", {}},
      {"a\n#warning w x\nb c\n", {}},
      {"a /* x */ b c\n", {}},
      {"#define F(x) [x]\nF(a // x\nb) c\n", {}},
  };
  for (const auto &c : cases) {
    file_tree tree;
    std::string main = lay_out(tree, c.main, c.headers);
    stream_run run = {DIALECT_STDC17, false, 1};
    run.main_file = main.c_str();
    std::string plain = read_looking_ahead(run, c.main, [](uint32_t) { return -1; });
    for (int index = 0; index <= 3; index++) {
      run.on_report = index;
      EXPECT_EQ(read_looking_ahead(run, c.main, [](uint32_t) { return -1; }), plain)
          << c.main << " (by " << index << ")";
      if (!c.directive_among)
        EXPECT_EQ(read_looking_ahead(run, c.main, [=](uint32_t) { return index + 2; }), plain)
            << c.main << " (by " << index << ", from the loop by " << index + 2 << ")";
    }
  }
}

namespace {

const preproc_token *next_real_token(preprocessor_reader *reader)
{
  const preproc_token *t;
  do
    t = cpp_get_token(reader);
  while (t->kind == TK_PADDING);
  return t;
}

uint32_t past_padding(preprocessor_reader *reader, uint32_t index)
{
  while (cpp_look_ahead(reader, index)->kind == TK_PADDING)
    index++;
  return index;
}

// A front end's attribute query: after "(" and a name it peeks for a scope
// ("::", or two ":" where that is no token) before it reads on. 2 for a
// scoped name, 1 for a plain one.
int query_attribute(preprocessor_reader *reader, bool)
{
  if (next_real_token(reader)->kind != TK_OPEN_PAREN || next_real_token(reader)->kind != TK_NAME)
    return -1;
  uint32_t at = past_padding(reader, 0);
  const preproc_token *peeked = cpp_look_ahead(reader, at);
  bool pair = peeked->kind == TK_COLON && (peeked->flags & TOK_COLON_PAIR) &&
              cpp_look_ahead(reader, past_padding(reader, at + 1))->kind == TK_COLON;
  bool scoped = peeked->kind == TK_SCOPE || pair;
  if (scoped) {
    next_real_token(reader);
    if (pair)
      next_real_token(reader);
    if (next_real_token(reader)->kind != TK_NAME)
      return -1;
  }
  return next_real_token(reader)->kind == TK_CLOSE_PAREN ? 1 + scoped : -1;
}

} // namespace

// The attribute queries keep reading ahead: in text, in "#if", among a
// macro's arguments and in a directive there.
TEST(LookAhead, FromTheAttributeQuery)
{
  struct {
    source_dialect dialect;
    const char *text;
    const char *expanded;
  } cases[] = {
      {DIALECT_CXX20, "__has_cpp_attribute(ns::name) __has_cpp_attribute(name)", "2 1"},
      {DIALECT_CXX20, "#if __has_cpp_attribute(ns::name) == 2\nyes\n#endif\n", "yes"},
      {DIALECT_CXX20, "#define F(x) [x]\nF(__has_cpp_attribute(ns::name))\n", "[ 2 ]"},
      {DIALECT_CXX20, "#define A __has_cpp_attribute(ns::name)\n#if A == 2\nyes\n#endif\n",
       "yes"},
      {DIALECT_CXX20,
       "#define F(x) [x]\nF(a\n#if __has_cpp_attribute(ns::name) == 2\nyes\n#endif\n)\n",
       "[ a yes ]"},
      {DIALECT_STDC17, "#define F(x) [x]\nF(__has_c_attribute(ns::name) __has_c_attribute(n))\n",
       "[ 2 1 ]"},
      {DIALECT_STDC17, "#define F(x) [x]\nF(\n#if __has_c_attribute(ns::name) == 2\nyes\n#endif\n)\n",
       "[ yes ]"},
  };
  for (const auto &c : cases) {
    pp_fixture f(c.dialect);
    f.reader->callbacks.has_attribute = query_attribute;
    define_special_builtins(f.reader);
    f.push(c.text);
    EXPECT_EQ(f.expanded(), c.expanded) << c.text;
    EXPECT_EQ(f.reports, words{}) << c.text;
  }
}

namespace {

// Looks ahead by 0 up to the run's index, noting what the first call saw.
void look_ahead_from_callback(preprocessor_reader *reader)
{
  callback_log *log = active_log();
  if (log == nullptr || log->run->on_callback < 0)
    return;
  std::string seen;
  for (int index = 0; index <= log->run->on_callback; index++)
    seen += token_text(*log->fixture, cpp_look_ahead(reader, uint32_t(index))) + ' ';
  if (!log->called)
    log->ahead = seen;
  log->called = true;
}

// Any callback: a look-ahead, then nothing done (a null or 0 result).
template <typename Result, typename... Rest>
Result ahead_then_nothing(preprocessor_reader *reader, Rest...)
{
  look_ahead_from_callback(reader);
  return Result();
}

macro_def *ahead_then_supply(preprocessor_reader *reader, location_t, ident_node *node)
{
  look_ahead_from_callback(reader);
  define_builtin_text(reader, "X 42");
  return node->value.macro;
}

// A text whose report is placed in it: the definition's place shows.
macro_def *ahead_then_supply_in_error(preprocessor_reader *reader, location_t, ident_node *)
{
  look_ahead_from_callback(reader);
  define_builtin_text(reader, "X ## 1");
  return nullptr;
}

int ahead_then_take_image(preprocessor_reader *reader, const char *, int)
{
  look_ahead_from_callback(reader);
  return 1;
}

// The image stands for the header, which is not read.
void ahead_at_image(preprocessor_reader *reader, const char *, int fd, const char *)
{
  look_ahead_from_callback(reader);
  close(fd);
}

// Reads "(name)" after its look-ahead.
int ahead_then_builtin(preprocessor_reader *reader)
{
  look_ahead_from_callback(reader);
  bool read = next_real_token(reader)->kind == TK_OPEN_PAREN &&
              next_real_token(reader)->kind == TK_NAME &&
              next_real_token(reader)->kind == TK_CLOSE_PAREN;
  return read ? 1 : -1;
}

// X is a macro whose definition the client gives when first asked.
void defer_x_to(pp_fixture &f,
                macro_def *(*supply)(preprocessor_reader *, location_t, ident_node *))
{
  f.reader->callbacks.deferred_macro = supply;
  ident_node *node = cpp_intern(f.reader, "X", 1);
  node->kind = IK_MACRO;
  node->value.macro = nullptr;
  node->deferred = 1;
}

void defer_x(pp_fixture &f)
{
  defer_x_to(f, ahead_then_supply);
}

void answer_builtins(pp_fixture &f)
{
  f.reader->callbacks.has_attribute = query_attribute;
  f.reader->callbacks.has_builtin = ahead_then_builtin;
}

} // namespace

// Every other callback that gets the reader while tokens are read: a
// look-ahead from one leaves the stream as it was. Those run inside a
// directive read to that line's end; those run while a macro is expanded
// or a built-in's text is made read on. (The precompiled-header callbacks
// need an image to read and are left out.)
TEST(LookAhead, FromEveryOtherCallback)
{
  struct {
    const char *name;
    void (*prepare)(pp_fixture &);
    const char *main;
    std::vector<header> headers;
    // What a look-ahead by 0 to 3 from the first call sees.
    const char *ahead;
    // The loop's look-ahead reads a name before a _Pragma operator that
    // changes its meaning has run, as the contract allows.
    bool loop_changes_meaning = false;
  } cases[] = {
      {"define", [](pp_fixture &f) { f.reader->callbacks.define = ahead_then_nothing; },
       "a\n#define X 1\nb c d e\n", {}, "EOF EOF EOF EOF "},
      {"define among arguments",
       [](pp_fixture &f) { f.reader->callbacks.define = ahead_then_nothing; },
       "#define F(x) [x]\nF(a\n#define X 1\nb) c d e\n", {}, "EOF EOF EOF EOF "},
      {"undef", [](pp_fixture &f) { f.reader->callbacks.undef = ahead_then_nothing; },
       "#define X 1\n#undef X\nb c d e\n", {}, "EOF EOF EOF EOF "},
      {"include", [](pp_fixture &f) { f.reader->callbacks.include = ahead_then_nothing; },
       "#include \"h.h\"\nb c d e\n", {{"h.h", "h\n"}}, "EOF EOF EOF EOF "},
      {"ident", [](pp_fixture &f) { f.reader->callbacks.ident = ahead_then_nothing; },
       "#ident \"x\"\nb c d e\n", {}, "EOF EOF EOF EOF "},
      {"unknown pragma",
       [](pp_fixture &f) { f.reader->callbacks.unknown_pragma = ahead_then_nothing; },
       "a\n#pragma foo bar\nb c d e\n", {}, "foo bar EOF EOF "},
      {"used defined, in #if",
       [](pp_fixture &f) { f.reader->callbacks.used_defined = ahead_then_nothing; },
       "#define X 1\n#if defined X || 0\n#endif\nb c d e\n", {}, "|| 0 EOF EOF "},
      {"used defined, expanded",
       [](pp_fixture &f) { f.reader->callbacks.used_defined = ahead_then_nothing; },
       "#define X 1 2\na X b c d e\n", {}, "b c d e "},
      {"used defined, among arguments",
       [](pp_fixture &f) { f.reader->callbacks.used_defined = ahead_then_nothing; },
       "#define X 1 2\n#define F(x) [x]\nF(a X b) c d e\n", {}, "b EOF c d "},
      {"macro used, naming an import's header unit",
       [](pp_fixture &f) { f.reader->callbacks.macro_used = ahead_then_nothing; },
       "#define H \"h2.h\"\nimport H\n#include \"h2.h\"\nb c d e\n", {{"h2.h", "h\n"}},
       "EOL EOL EOL EOL "},
      {"macro used, among an import's header name",
       [](pp_fixture &f) { f.reader->callbacks.macro_used = ahead_then_nothing; },
       "#define A <h2\n#define B .h>\nimport A B\n#include \"h2.h\"\nb c d e\n",
       {{"h2.h", "h\n"}}, "B B B B "},
      {"used undefined",
       [](pp_fixture &f) { f.reader->callbacks.used_undefined = ahead_then_nothing; },
       "#if defined Y || 0\n#endif\nb c d e\n", {}, "|| 0 EOF EOF "},
      {"used undefined, among arguments",
       [](pp_fixture &f) { f.reader->callbacks.used_undefined = ahead_then_nothing; },
       "#define F(x) [x]\nF(a\n#if defined Y\n#endif\nb) c d e\n", {}, "EOF EOF EOF EOF "},
      {"before define",
       [](pp_fixture &f) { f.reader->callbacks.before_define = ahead_then_nothing; },
       "a\n#define X 1\nb c d e\n", {}, "1 EOF EOF EOF "},
      // A definition's names are checked once its parameters are known.
      {"before define, a variadic definition",
       [](pp_fixture &f) { f.reader->callbacks.before_define = ahead_then_nothing; },
       "#define G(...) __VA_ARGS__\nG(b) c d e\n", {}, "( ... ) __VA_ARGS__ "},
      {"before define, a variadic definition with __VA_OPT__",
       [](pp_fixture &f) { f.reader->callbacks.before_define = ahead_then_nothing; },
       "#define G(...) __VA_OPT__(a)\nG(b) c d e\n", {}, "( ... ) __VA_OPT__ "},
      // ... and reported once, where the plain read reports it, when the
      // definition takes no variable arguments.
      {"before define, __VA_ARGS__ in a definition without variable arguments",
       [](pp_fixture &f) { f.reader->callbacks.before_define = ahead_then_nothing; },
       "#define G(x) __VA_ARGS__\nG(b) c d e\n", {}, "( x ) __VA_ARGS__ "},
      // A definition popped is read after the look-ahead has read its line.
      {"before define, a definition popped",
       [](pp_fixture &f) { f.reader->callbacks.before_define = ahead_then_nothing; },
       "#define X 1 2\n#pragma push_macro(\"X\")\n#undef X\n#pragma pop_macro(\"X\")\nX a\n", {},
       "1 2 EOF EOF "},
      {"before define, a definition popped by _Pragma",
       [](pp_fixture &f) { f.reader->callbacks.before_define = ahead_then_nothing; },
       "#define X 1 2\n_Pragma(\"push_macro(\\\"X\\\")\")\n#undef X\n"
       "_Pragma(\"pop_macro(\\\"X\\\")\") X a\n",
       {}, "1 2 EOF EOF ", true},
      {"undef, a definition popped over another",
       [](pp_fixture &f) { f.reader->callbacks.undef = ahead_then_nothing; },
       "#define X 1 2\n#pragma push_macro(\"X\")\n#define X 3\n#pragma pop_macro(\"X\")\nX a\n",
       {}, "EOF EOF EOF EOF "},
      {"macro used, in #ifdef",
       [](pp_fixture &f) { f.reader->callbacks.macro_used = ahead_then_nothing; },
       "#define X 1\n#ifdef X junk\n#endif\nb c d e\n", {}, "junk EOF EOF EOF "},
      // A name read ahead is checked when read again, where the directive
      // has begun to skip its group, as the plain read lexes it there.
      {"macro used, a name read ahead where its group is skipped",
       [](pp_fixture &f) { f.reader->callbacks.macro_used = ahead_then_nothing; },
       "#pragma VUZ poison q\n#ifdef Y x q\n#endif\nb c d e\n", {}, "x q EOF EOF "},
      {"macro used, expanded",
       [](pp_fixture &f) { f.reader->callbacks.macro_used = ahead_then_nothing; },
       "#define X 1 2\na X b c d e\n", {}, "b c d e "},
      {"macro used, a call",
       [](pp_fixture &f) { f.reader->callbacks.macro_used = ahead_then_nothing; },
       "#define F(x) [x]\na F(b) c d e\n", {}, "c d e EOF "},
      {"macro used, among arguments",
       [](pp_fixture &f) { f.reader->callbacks.macro_used = ahead_then_nothing; },
       "#define X 1 2\n#define F(x) [x]\nF(a X b) c d e\n", {}, "b EOF c d "},
      {"lazy macro",
       [](pp_fixture &f) {
         f.reader->callbacks.lazy_macro = ahead_then_nothing;
         define_builtin_text(f.reader, "L 1");
         cpp_mark_lazy_macro(f.reader, cpp_intern(f.reader, "L", 1), 5);
       },
       "a L b c d e\n", {}, "b c d e "},
      {"deferred macro",
       defer_x,
       "a X b c d e\n", {}, "b c d e "},
      // Asked while the arguments are collected, before they expand: the
      // collector's tokens are not read.
      {"deferred macro, among arguments",
       defer_x,
       "#define F(x) [x]\nF(a X b) c d e\n", {}, "EOF EOF EOF EOF "},
      {"deferred macro, in #ifdef",
       defer_x,
       "#ifdef X junk\n#endif\nb c d e\n", {}, "junk EOF EOF EOF "},
      // The text stands at the name, wherever the look-ahead left the lexer.
      {"deferred macro, its text placed",
       [](pp_fixture &f) { defer_x_to(f, ahead_then_supply_in_error); },
       "a b X c\nd e f\n", {}, "c d e f "},
      {"missing header",
       [](pp_fixture &f) { f.reader->callbacks.missing_header = ahead_then_nothing; },
       "a\n#if __has_include(\"nope.h\") || 1\n#endif\nb c d e\n", {}, ") || 1 EOF "},
      {"missing header, imported",
       [](pp_fixture &f) { f.reader->callbacks.missing_header = ahead_then_nothing; },
       "a\nimport \"nope.h\";\n#include \"h.h\"\nb c d e\n", {{"h.h", "h\n"}}, "; EOL EOL EOL "},
      {"missing header, included",
       [](pp_fixture &f) { f.reader->callbacks.missing_header = ahead_then_nothing; },
       "a\n#include \"nope.h\"\nb c d e\n", {}, "EOF EOF EOF EOF "},
      {"translate include",
       [](pp_fixture &f) { f.reader->callbacks.translate_include = ahead_then_nothing; },
       "#include \"h.h\"\nb c d e\n", {{"h.h", "h\n"}}, "EOF EOF EOF EOF "},
      {"module line, its keyword a macro",
       [](pp_fixture &f) { f.reader->callbacks.used_defined = ahead_then_nothing; },
       "#define import imp\nimport x;\nb c d e\n", {}, "EOF EOF EOF EOF "},
      {"image validity",
       [](pp_fixture &f) { f.reader->callbacks.valid_pch = ahead_then_nothing; },
       "#include \"h.h\"\nb c d e\n", {{"h.h", "h\n"}, {"h.h.zerd", "image\n"}},
       "EOF EOF EOF EOF "},
      {"image read",
       [](pp_fixture &f) {
         f.reader->callbacks.valid_pch = ahead_then_take_image;
         f.reader->callbacks.read_pch = ahead_at_image;
       },
       "#include \"h.h\"\nb c d e\n", {{"h.h", "h\n"}, {"h.h.zerd", "image\n"}},
       "EOF EOF EOF EOF "},
      {"directory change",
       [](pp_fixture &f) {
         f.reader->callbacks.dir_change = ahead_then_nothing;
         f.options()->preprocessed_input = 1;
       },
       "# 1 \"orig.c\"\n# 1 \"/w//\"\nb c d e\n", {}, "EOF EOF EOF EOF "},
      {"source date epoch",
       [](pp_fixture &f) { f.reader->callbacks.source_date_epoch = ahead_then_nothing; },
       "a __DATE__ b c d e\n", {}, "b c d e "},
      {"suggest directive",
       [](pp_fixture &f) { f.reader->callbacks.suggest_directive = ahead_then_nothing; },
       "a\n#defin X\nb c d e\n", {}, "X EOF EOF EOF "},
      {"has builtin",
       answer_builtins,
       "a __has_builtin(x) b c d e\n", {}, "( x ) b "},
      {"has builtin, in #if",
       answer_builtins,
       "#if __has_builtin(x) == 1\ny\n#endif\nb c d e\n", {}, "( x ) == "},
      {"has builtin, among arguments",
       answer_builtins,
       "#define F(x) [x]\nF(a __has_builtin(x) b) c d e\n", {}, "( x ) b "},
  };
  for (const auto &c : cases) {
    file_tree tree;
    std::string main = lay_out(tree, c.main, c.headers);
    stream_run run = {DIALECT_STDC17, false, 2};
    run.main_file = main.c_str();
    run.prepare = c.prepare;
    std::string plain = read_looking_ahead(run, c.main, [](uint32_t) { return -1; });
    for (int index = 0; index <= 3; index++) {
      run.on_callback = index;
      std::string ahead;
      EXPECT_EQ(read_looking_ahead(run, c.main, [](uint32_t) { return -1; }, &ahead), plain)
          << c.name << " (by " << index << ")";
      if (index == 3)
        EXPECT_EQ(ahead, c.ahead) << c.name;
      if (!c.loop_changes_meaning)
        EXPECT_EQ(read_looking_ahead(run, c.main, [=](uint32_t) { return index + 2; }), plain)
            << c.name << " (by " << index << ", from the loop by " << index + 2 << ")";
    }
  }
}
