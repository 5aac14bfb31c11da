// The source-file cache over real files: lines in any order against a model,
// the sampled line records, slots, byte-order marks and character sets.
#include "diagnostics/diagnostic.h"

#include "diagnostics/internal.h"
#include "tests/common/temp-dir.h"
#include "tests/locations/line-map-fixture.h"

#include <gtest/gtest.h>

#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

struct file_cache_fixture : testing::Test {
  TempDir dir;
  ~file_cache_fixture() override
  {
    file_cache_teardown(&global_diagnostic_state);
    line_table = nullptr;
  }

  std::string write(const std::string &name, const std::string &bytes)
  {
    std::string path = dir / name;
    FILE *f = fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    return path;
  }

  // Line n, or "<none>" when the cache has no such line.
  static std::string line(const std::string &path, int n)
  {
    uint64_t length;
    const char *text = source_line_of(path.c_str(), n, &length);
    return text ? std::string(text, length) : "<none>";
  }

  static cached_file *slot_of(const std::string &path)
  {
    for (cached_file &c : global_diagnostic_state.file_cache->slots)
      if (c.path && path == c.path)
        return &c;
    return nullptr;
  }
};

std::string numbered_lines(int count)
{
  std::string text;
  for (int i = 1; i <= count; i++)
    text += "line " + std::to_string(i) + "\n";
  return text;
}

// A line table that knows `lines` lines of the file.
void map_file(test_line_table &t, const std::string &path, uint32_t lines)
{
  linemap_add_ordinary_map(t.get(), LC_ENTER, 0, path.c_str(), 1);
  linemap_start_line(t.get(), lines, 80);
  line_table = t.get();
}

// 400 lines of every length, some longer than the first 4096-byte block so
// that lines straddle every growth of the buffer, each ended by one of
// `endings` (the CR of a CR LF stays in the line's text); asked for in any
// order, they must match the file, which the table `t` knows.
void expect_lines_in_any_order(file_cache_fixture &fixture, test_line_table &t,
                               const std::string &name, const std::vector<std::string> &endings,
                               uint32_t seed)
{
  std::mt19937 rng(seed);
  std::vector<std::string> model;
  std::string text;
  for (int i = 0; i < 400; i++) {
    size_t length = rng() % 8 == 0 ? rng() % 6000 : rng() % 80;
    // A lone CR before an empty line ending in LF would make a CR LF.
    if (!text.empty() && text.back() == '\r')
      length = std::max<size_t>(length, 1);
    const std::string &ending = endings.size() == 1 ? endings[0] : endings[rng() % endings.size()];
    std::string l(length, char('a' + i % 26));
    model.push_back(ending == "\r\n" ? l + "\r" : l);
    text += l + ending;
  }
  std::string path = fixture.write(name, text);
  map_file(t, path, 400);
  for (int probe = 0; probe < 2000; probe++) {
    int n = int(rng() % 405) + 1;
    std::string expected = n <= 400 ? model[n - 1] : "<none>";
    ASSERT_EQ(file_cache_fixture::line(path, n), expected)
        << "line " << n << " after probe " << probe;
  }
}

TEST_F(file_cache_fixture, LinesInAnyOrderMatchTheFile)
{
  test_line_table t;
  expect_lines_in_any_order(*this, t, "model.c", {"\n"}, 7);
}

// Lines end where the tokeniser ends them: at an LF, a CR LF or a lone CR.
TEST_F(file_cache_fixture, LinesEndAtEveryKindOfLineEnd)
{
  test_line_table t;
  expect_lines_in_any_order(*this, t, "endings.c", {"\n", "\r\n", "\r"}, 5);
  // A CR last in the first block read, with and without an LF after it; no
  // table knows these files.
  line_table = nullptr;
  const std::string block(4095, 'x');
  struct row {
    std::string bytes;
    std::vector<std::string> lines;
    bool lacks_newline;
  } rows[] = {
      {block + "\r\nb\rc", {block + "\r", "b", "c"}, true},
      {block + "\rb\n", {block, "b"}, false},
      {block + "\r", {block}, false},
      {"a\r\rb\r\r\n", {"a", "", "b", "\r"}, false},
      // A CR LF split across the windows that line ends are searched in.
      {std::string(255, 'y') + "\r\n" + std::string(300, 'z') + "\rw",
       {std::string(255, 'y') + "\r", std::string(300, 'z'), "w"}, true},
  };
  for (const row &r : rows) {
    file_cache_teardown(&global_diagnostic_state);
    std::string row_path = write("row.c", r.bytes);
    for (size_t i = 0; i < r.lines.size(); i++)
      EXPECT_EQ(line(row_path, int(i + 1)), r.lines[i]) << "line " << i + 1;
    EXPECT_EQ(line(row_path, int(r.lines.size() + 1)), "<none>");
    EXPECT_EQ(source_lacks_final_newline(row_path.c_str()), r.lacks_newline);
  }
}

// Lines ended by a lone CR share the search for the LF after them; a line
// before them, read again after a jump back, still ends at its own LF. No
// table knows the file, so every jump back starts over.
TEST_F(file_cache_fixture, LinesBeforeLoneCrLinesAfterAJumpBack)
{
  std::string path = write("lone-cr.c", "a\nb\rc\rd\ne\rf\n");
  const std::pair<int, std::string> asked[] = {{3, "c"}, {1, "a"}, {4, "d"}, {2, "b"},
                                               {6, "f"}, {5, "e"}, {1, "a"}, {7, "<none>"}};
  for (const std::pair<int, std::string> &a : asked)
    EXPECT_EQ(line(path, a.first), a.second) << "line " << a.first;
}

// A line before the stretch of lone-CR lines read last, after a jump back,
// is ended by searching near it, not up to the LF before that stretch: the
// bytes between the early lines and that LF are made unreadable, and address
// sanitizer stops the test if any search reaches them. The early lines end
// in LF, CR LF, a lone CR, and a CR LF split where the search's first window
// ends.
TEST_F(file_cache_fixture, LinesBeforeLoneCrLinesEndNearThemselves)
{
#if !__has_feature(address_sanitizer)
  GTEST_SKIP() << "needs address sanitizer to see the bytes searched";
#else
  std::string early = "a\nb\r\nc\r" + std::string(127, 'd') + "\r\ne\r";
  std::string lone_cr;
  for (int i = 6; i <= 400; i++)
    lone_cr += "line " + std::to_string(i) + "\r";
  std::string path = write("before-lone-cr.c", early + lone_cr + "middle\n" + lone_cr + "end\n");
  EXPECT_EQ(line(path, 797), "end");
  EXPECT_EQ(line(path, 798), "<none>") << "the whole file is read, so the buffer stays";
  cached_file *c = slot_of(path);
  ASSERT_NE(c, nullptr);
  // From well past the windows the early lines are searched in, to the
  // middle LF, eight bytes at a time as the sanitizer marks them.
  uint64_t from = (early.size() + 1024) & ~uint64_t(7);
  uint64_t to = (early.size() + lone_cr.size()) & ~uint64_t(7);
  ASSERT_LT(to, c->no_newline_start) << "the stretch follows the middle LF";
  ASAN_POISON_MEMORY_REGION(c->data + from, to - from);
  const std::pair<int, std::string> asked[] = {
      {1, "a"}, {2, "b\r"}, {3, "c"}, {4, std::string(127, 'd') + "\r"}, {5, "e"}, {7, "line 7"}};
  for (const std::pair<int, std::string> &a : asked)
    EXPECT_EQ(line(path, a.first), a.second) << "line " << a.first;
  ASAN_UNPOISON_MEMORY_REGION(c->data + from, to - from);
#endif
}

// The lines of `text` as the tokeniser ends them, found the plain way: at an
// LF, or at a CR that no LF follows; the CR of a CR LF stays in the text.
std::vector<std::string> split_lines(const std::string &text)
{
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); i++)
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) {
      lines.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  if (start < text.size())
    lines.push_back(text.substr(start));
  return lines;
}

// Runs of lines sharing an ending, so that lone-CR lines come in stretches
// between LF and CR LF lines; lengths from empty to past the first block;
// one line end placed at or next to where the buffer is full; the last line
// with or without its end.
std::string random_layout(std::mt19937 &rng)
{
  static const char *const endings[] = {"\n", "\r\n", "\r"};
  static const size_t full[] = {4096, 8192, 16384};
  size_t boundary = full[rng() % 3] + rng() % 3 - 1;
  size_t lines = rng() % 900 + 1;
  std::string text;
  const char *ending = "\n";
  for (size_t i = 0; i < lines; i++) {
    if (rng() % 16 == 0)
      ending = endings[rng() % 3];
    size_t length = rng() % 40 == 0 ? rng() % 5000 : rng() % 40;
    if (text.size() < boundary && text.size() + length + 2 > boundary)
      length = boundary - text.size() - 1;
    text += std::string(length, char('a' + i % 26)) + ending;
  }
  if (rng() % 2)
    text.resize(text.size() - strlen(ending));
  return text;
}

// Lines asked for as quoting asks for them: the same line again, the next,
// one a little behind, anywhere; some past the end. Now and then the file is
// rewritten and evicted, or another file is read, so that what the slot
// keeps of a line read before is never taken for the new file's.
TEST_F(file_cache_fixture, LinesMatchASplitterOverRandomLayouts)
{
  std::mt19937 rng(3);
  for (int round = 0; round < 60; round++) {
    file_cache_teardown(&global_diagnostic_state);
    std::string text = random_layout(rng);
    std::vector<std::string> model = split_lines(text);
    std::string path = write("layout.c", text);
    std::string other_text = random_layout(rng);
    std::vector<std::string> other = split_lines(other_text);
    std::string other_path = write("other.c", other_text);
    test_line_table t;
    uint32_t known = round % 3 == 0 ? 0 : round % 3 == 1 ? uint32_t(model.size()) : 1;
    if (known > 0)
      map_file(t, path, known);
    else
      line_table = nullptr;
    int n = 1;
    for (int probe = 0; probe < 400; probe++) {
      uint32_t pick = rng() % 100;
      int count = int(model.size());
      if (pick < 2) {
        text = random_layout(rng);
        model = split_lines(text);
        write("layout.c", text);
        diagnostics_file_cache_forcibly_evict_file(path.c_str());
        continue;
      }
      if (pick < 8) {
        int m = int(rng() % (other.size() + 2)) + 1;
        ASSERT_EQ(line(other_path, m), size_t(m) <= other.size() ? other[m - 1] : "<none>")
            << "other line " << m << " round " << round << " probe " << probe;
        continue;
      }
      if (round % 3 == 2 && known < model.size() && pick < 30) {
        known += std::min<uint32_t>(uint32_t(model.size()) - known, rng() % 40 + 1);
        linemap_start_line(t.get(), known, 80);
      }
      // Below 40 the same line is asked for again.
      if (pick >= 40 && pick < 60)
        n++;
      else if (pick >= 60 && pick < 75)
        n = std::max(1, n - int(rng() % 30));
      else if (pick >= 75)
        n = int(rng() % (count + 3)) + 1;
      ASSERT_EQ(line(path, n), n <= count ? model[n - 1] : "<none>")
          << "line " << n << " round " << round << " probe " << probe;
    }
  }
}

// As a preprocessor reports: the table learns the file a few lines at a time,
// and lines up to a little past what it knows are asked for in any order.
TEST_F(file_cache_fixture, LinesMatchTheFileWhileTheTableGrows)
{
  std::mt19937 rng(11);
  std::string path = write("growing.c", numbered_lines(3000));
  test_line_table t;
  uint32_t known = 1;
  map_file(t, path, known);
  for (int probe = 0; probe < 3000; probe++) {
    if (rng() % 4 == 0 && known < 3000) {
      known += std::min<uint32_t>(3000 - known, rng() % 40 + 1);
      linemap_start_line(t.get(), known, 80);
    }
    int n = int(rng() % (known + 5)) + 1;
    std::string expected = n <= 3000 ? "line " + std::to_string(n) : "<none>";
    ASSERT_EQ(line(path, n), expected) << "line " << n << " after probe " << probe;
  }
}

// Every line of the slot's copy of the file from line `first` to before line
// `stop` gets an extra line break: reading any of them again would find every
// later line late, so the lines asked for afterwards must come from records
// at or after `stop`, or lie before `first`.
void break_lines_before(cached_file *c, uint32_t stop, uint32_t first = 1)
{
  char *p = c->data;
  for (uint32_t n = 1; n < stop; n++) {
    ASSERT_EQ(std::string(p, 5), "line ");
    char *next = strchr(p, '\n') + 1;
    if (n >= first)
      p[1] = '\n';
    p = next;
  }
}

TEST_F(file_cache_fixture, LateLinesAskedAgainResumeFromTheirRecords)
{
  std::string path = write("late.c", numbered_lines(1000));
  test_line_table t;
  // The table knows all the file when its slot opens.
  map_file(t, path, 1000);
  EXPECT_EQ(line(path, 1000), "line 1000");
  break_lines_before(slot_of(path), 990);
  EXPECT_EQ(line(path, 1000), "line 1000") << "the last known line, asked again";
  file_cache_teardown(&global_diagnostic_state);
  // A report on line 1 opens the slot while the table knows two lines; the
  // records then follow the table as it grows to the end of the file.
  test_line_table growing;
  map_file(growing, path, 2);
  EXPECT_EQ(line(path, 1), "line 1");
  linemap_start_line(growing.get(), 1000, 80);
  EXPECT_EQ(line(path, 999), "line 999");
  cached_file *c = slot_of(path);
  EXPECT_EQ(vec_length(c->line_records), 100u);
  break_lines_before(c, 990);
  for (int n : {999, 998, 1000, 990})
    EXPECT_EQ(line(path, n), "line " + std::to_string(n));
}

// Quoting asks for a line several times in a row: asked again, the line just
// read comes back as it is, without reading from the record before it.
TEST_F(file_cache_fixture, LineAskedAgainComesWithoutReadingAgain)
{
  std::string path = write("again.c", numbered_lines(1000));
  test_line_table t;
  map_file(t, path, 1000);
  EXPECT_EQ(line(path, 995), "line 995");
  // Line 995 has no record of its own; the one before it is line 990's.
  break_lines_before(slot_of(path), 995, 990);
  EXPECT_EQ(line(path, 995), "line 995") << "asked again";
  EXPECT_EQ(line(path, 996), "line 996") << "the next line reads on";
  EXPECT_EQ(line(path, 996), "line 996") << "and is kept in turn";
}

// Early notes alternating with late reports, as redefinitions give them: the
// late line after each jump back comes from the records ahead, not from
// reading on through every line after the early one.
TEST_F(file_cache_fixture, LateLinesAfterAJumpBackResumeFromTheRecordsAhead)
{
  std::string path = write("alternating.c", numbered_lines(1000));
  test_line_table t;
  map_file(t, path, 1000);
  EXPECT_EQ(line(path, 1000), "line 1000");
  break_lines_before(slot_of(path), 990, 10);
  const std::pair<int, int> early_then_late[] = {{2, 990}, {3, 995}, {9, 1000}, {1, 991}};
  for (const std::pair<int, int> &lines : early_then_late) {
    EXPECT_EQ(line(path, lines.first), "line " + std::to_string(lines.first));
    EXPECT_EQ(line(path, lines.second), "line " + std::to_string(lines.second));
  }
}

// Reports on early lines, each asked for while the table knows one line more,
// can fill every record before the table knows the file; the records must
// still reach its end once it does.
TEST_F(file_cache_fixture, RecordsReachTheEndAfterEarlyReportsFilledThem)
{
  std::vector<uint32_t> every_early_line;
  for (uint32_t n = 1; n <= 150; n++)
    every_early_line.push_back(n);
  const std::vector<uint32_t> early_reports[] = {
      {1, 150}, every_early_line, {1, 50, 120, 300, 600}};
  std::string path = write("late.c", numbered_lines(1000));
  for (const std::vector<uint32_t> &early : early_reports) {
    SCOPED_TRACE("early reports up to line " + std::to_string(early.back()));
    test_line_table t;
    map_file(t, path, early.front() + 1);
    for (uint32_t n : early) {
      linemap_start_line(t.get(), n + 1, 80);
      EXPECT_EQ(line(path, int(n)), "line " + std::to_string(n));
    }
    linemap_start_line(t.get(), 1000, 80);
    EXPECT_EQ(line(path, 999), "line 999");
    break_lines_before(slot_of(path), 990);
    for (int n : {999, 998, 1000, 990})
      EXPECT_EQ(line(path, n), "line " + std::to_string(n));
    file_cache_teardown(&global_diagnostic_state);
  }
}

TEST_F(file_cache_fixture, SmallFileKeepsEveryLineRecord)
{
  std::string path = write("ten.c", numbered_lines(10));
  test_line_table t;
  map_file(t, path, 10);
  EXPECT_EQ(line(path, 10), "line 10");
  cached_file *c = slot_of(path);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(vec_length(c->line_records), 10u);
  EXPECT_EQ(line(path, 3), "line 3");
  EXPECT_EQ(c->line_num, 10u) << "line 3 came from its record, not from reading";
  EXPECT_EQ(line(path, 11), "<none>");
}

TEST_F(file_cache_fixture, LongFileResumesNearTheWantedLine)
{
  std::string path = write("long.c", numbered_lines(1000));
  test_line_table t;
  map_file(t, path, 1000);
  EXPECT_EQ(line(path, 1000), "line 1000");
  cached_file *c = slot_of(path);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(vec_length(c->line_records), 100u);
  // Line 500 has a record of its own; line 499 resumes from that of line 490.
  EXPECT_EQ(line(path, 500), "line 500");
  EXPECT_EQ(c->line_num, 1000u);
  EXPECT_EQ(line(path, 499), "line 499");
  EXPECT_EQ(c->line_num, 499u);
  EXPECT_EQ(line(path, 1), "line 1");
}

TEST_F(file_cache_fixture, LinesWithoutARecordWhenTheTableDoesNotKnowTheFile)
{
  std::string path = write("unknown.c", numbered_lines(50));
  EXPECT_EQ(line(path, 40), "line 40");
  EXPECT_EQ(vec_length(slot_of(path)->line_records), 0u);
  EXPECT_EQ(line(path, 2), "line 2");
}

TEST_F(file_cache_fixture, FinalNewline)
{
  struct row {
    const char *name;
    std::string bytes;
    int lines;
    std::string last;
    bool lacks_newline;
  } rows[] = {
      {"ends.c", "a\nb\n", 2, "b", false},
      {"open.c", "a\nb", 2, "b", true},
      {"crlf.c", "a\r\nb\r\n", 2, "b\r", false},
      {"blank-last.c", "a\n\n", 2, "", false},
      {"empty.c", "", 0, "", true},
  };
  for (const row &r : rows) {
    std::string path = write(r.name, r.bytes);
    if (r.lines > 0)
      EXPECT_EQ(line(path, r.lines), r.last) << r.name;
    EXPECT_EQ(line(path, r.lines + 1), "<none>") << r.name;
    EXPECT_EQ(source_lacks_final_newline(path.c_str()), r.lacks_newline) << r.name;
  }
  EXPECT_FALSE(source_lacks_final_newline((dir / "missing.c").c_str()));
  EXPECT_EQ(line(dir / "missing.c", 1), "<none>");
  EXPECT_EQ(line(dir.path, 1), "<none>") << "a directory has no lines";
}

TEST_F(file_cache_fixture, NoLineZeroAndNoNullPath)
{
  std::string path = write("z.c", "x\n");
  EXPECT_EQ(line(path, 0), "<none>");
  uint64_t length = 9;
  EXPECT_EQ(source_line_of(nullptr, 1, &length), nullptr);
  EXPECT_EQ(length, 0u);
}

TEST_F(file_cache_fixture, SeventeenthFileTakesTheLeastUsedSlot)
{
  std::vector<std::string> paths;
  for (int i = 0; i < 17; i++)
    paths.push_back(write("f" + std::to_string(i) + ".c", "file " + std::to_string(i) + "\n"));
  for (int i = 0; i < 16; i++)
    EXPECT_EQ(line(paths[i], 1), "file " + std::to_string(i));
  // Later files start with higher counts; every file but f5 is used often
  // enough that f5 has the lowest.
  for (int round = 0; round < 10; round++)
    for (int i = 0; i < 16; i++)
      if (i != 5)
        line(paths[i], 1);
  EXPECT_EQ(line(paths[16], 1), "file 16");
  EXPECT_EQ(slot_of(paths[5]), nullptr);
  for (int i = 0; i < 17; i++)
    if (i != 5)
      EXPECT_NE(slot_of(paths[i]), nullptr) << i;
  // An evicted slot is free and taken before any used one.
  diagnostics_file_cache_forcibly_evict_file(paths[9].c_str());
  EXPECT_EQ(slot_of(paths[9]), nullptr);
  EXPECT_EQ(line(paths[5], 1), "file 5");
  EXPECT_NE(slot_of(paths[16]), nullptr);
}

TEST_F(file_cache_fixture, EvictedFileIsReadAfresh)
{
  std::string path = write("changing.c", "old\n");
  EXPECT_EQ(line(path, 1), "old");
  write("changing.c", "new\n");
  EXPECT_EQ(line(path, 1), "old");
  diagnostics_file_cache_forcibly_evict_file(path.c_str());
  EXPECT_EQ(line(path, 1), "new");
}

TEST_F(file_cache_fixture, KeepsItsOwnCopyOfThePath)
{
  std::string first = write("first.c", "first\n");
  std::string second = write("secnd.c", "second\n");
  ASSERT_EQ(first.size(), second.size());
  std::vector<char> caller(first.begin(), first.end());
  caller.push_back('\0');
  EXPECT_EQ(line(caller.data(), 1), "first");
  // The caller reuses its buffer for another name.
  memcpy(caller.data(), second.c_str(), second.size());
  EXPECT_EQ(line(second, 1), "second");
  EXPECT_EQ(line(first, 1), "first");
}

TEST_F(file_cache_fixture, ByteOrderMark)
{
  std::string path = write("bom.c", "\xef\xbb\xbf" "int a;\nint b;\n");
  EXPECT_EQ(line(path, 1), "\xef\xbb\xbf" "int a;");
  file_cache_teardown(&global_diagnostic_state);
  diagnostic_file_cache_setup(&global_diagnostic_state, nullptr, true);
  EXPECT_EQ(line(path, 1), "int a;");
  EXPECT_EQ(line(path, 2), "int b;");
  // A long marked file grows its buffer with the mark still in front.
  std::string big = "\xef\xbb\xbf" + numbered_lines(3000);
  std::string big_path = write("bom-big.c", big);
  EXPECT_EQ(line(big_path, 2999), "line 2999");
  EXPECT_EQ(line(big_path, 1), "line 1");
}

const char *utf16_charset(const char *path)
{
  return strstr(path, ".u16") ? "UTF-16LE" : nullptr;
}

TEST_F(file_cache_fixture, FileInAnotherCharsetReadsAsUtfEight)
{
  std::string utf16("\xff\xfe", 2);
  for (char c : std::string("int \xac x;\nok\n")) {
    if (c == '\xac')
      utf16 += std::string("\xac\x20", 2); // U+20AC
    else
      utf16 += std::string(1, c) + '\0';
  }
  std::string path = write("src.u16", utf16);
  std::string bad = write("bad.u16", std::string("a\0\x00\xdc", 4));
  diagnostic_file_cache_setup(&global_diagnostic_state, utf16_charset, false);
  EXPECT_EQ(line(path, 1), "int \xe2\x82\xac x;");
  EXPECT_EQ(line(path, 2), "ok");
  EXPECT_EQ(line(path, 3), "<none>");
  EXPECT_EQ(line(bad, 1), "<none>") << "a file that does not convert has no lines";
  EXPECT_EQ(slot_of(bad), nullptr);
  // The slot's buffer is reused for a plain file afterwards.
  diagnostics_file_cache_forcibly_evict_file(path.c_str());
  std::string plain = write("plain.c", numbered_lines(2000));
  EXPECT_EQ(line(plain, 2000), "line 2000");
}

} // namespace
