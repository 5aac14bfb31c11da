// DWARF reading over hand-built sections: unit headers, forms, abbreviations,
// line programs, ranges, function entries and inlined calls.
#include "libmerrow/dwarf.h"
#include "tests/libmerrow/dwarf-bytes.h"
#include "tests/libmerrow/recorder.h"

#include <deque>
#include <gtest/gtest.h>

namespace {

// Spells the has-children flag, the third value of each abbrev_table entry, so a table reads as
// code, tag, then yes or no.
enum { yes = 1, no = 0 };

// One byte buffer per DWARF section. read_module hands them to the reader by position, so the
// field order is the order of the section indices.
struct sections {
  bytes info, line, abbrev, ranges, str, addr, str_offsets, line_str, rnglists;
};

struct module_result {
  bool ok;
  bt_dwarf_module *module;
  bt_state *state;
  recorder r;
};

// This is a deque because emplace_back never moves the elements already stored. Pointers that a
// module took into an earlier test's sections therefore stay valid for the rest of the run.
std::deque<sections> kept;  // the module points into its sections for good

// Reads one module from a stored copy of the sections, sending every error to the recorder inside
// the result. ok is false when the reader rejects the module as a whole.
module_result read_module(const sections &original)
{
  // The copy is made before any pointer is taken, so the caller's sections may go out of scope
  // while the module still uses them.
  const sections &s = kept.emplace_back(original);
  bt_dwarf_sections ds{};
  const bytes *all[] = {&s.info, &s.line, &s.abbrev, &s.ranges, &s.str,
                        &s.addr, &s.str_offsets, &s.line_str, &s.rnglists};
  // Each section becomes a data pointer and a size. An empty bytes gives size zero.
  for (int i = 0; i < DEBUG_MAX; ++i) {
    ds.data[i] = all[i]->b.data();
    ds.size[i] = all[i]->size();
  }
  module_result m{};
  m.state = bt_state_new(nullptr, 0, nullptr, nullptr);
  // Receives the lookup function the reader picks. The tests ignore it and call bt_dwarf_resolve
  // directly.
  bt_fileline_fn fn = nullptr;
  m.ok = bt_dwarf_module_read(m.state, 0, &ds, 0, nullptr, recorder::on_error, &m.r, &fn,
                              &m.module);
  return m;
}

// Returns only this lookup's frames, because the list is cleared first. Errors are not cleared, so
// a test can count them across several lookups.
std::vector<reported_frame> resolve(module_result &m, uintptr_t pc)
{
  m.r.frames.clear();
  bt_dwarf_resolve(m.state, pc, recorder::on_frame, recorder::on_error, &m.r);
  return m.r.frames;
}

// A unit with an outer function, f inlined into it and g inlined into f.
sections inlined_program()
{
  sections s;
  s.abbrev = abbrev_table({
      {1, DW_TAG_compile_unit, yes,
       {{DW_AT_name, DW_FORM_string}, {DW_AT_comp_dir, DW_FORM_string},
        {DW_AT_stmt_list, DW_FORM_sec_offset}, {DW_AT_low_pc, DW_FORM_addr},
        {DW_AT_high_pc, DW_FORM_data4}}},
      {2, DW_TAG_subprogram, yes,
       {{DW_AT_name, DW_FORM_string}, {DW_AT_low_pc, DW_FORM_addr}, {DW_AT_high_pc, DW_FORM_data4}}},
      {3, DW_TAG_inlined_subroutine, yes,
       {{DW_AT_abstract_origin, DW_FORM_ref4}, {DW_AT_low_pc, DW_FORM_addr},
        {DW_AT_high_pc, DW_FORM_data4}, {DW_AT_call_file, DW_FORM_data1},
        {DW_AT_call_line, DW_FORM_data1}}},
      {4, DW_TAG_subprogram, no, {{DW_AT_linkage_name, DW_FORM_string}, {DW_AT_name, DW_FORM_string}}},
  });
  bytes body;
  // The unit spans 0xf00 to 0x1200, because a data4 high pc is a length added to the low pc: 0xf00
  // + 0x300.
  body.uleb(1).str("a.c").str("/src").u32(0).u64(0xf00).u32(0x300);
  // Offsets are counted from the unit's start, which is what a ref4 abstract origin holds. The
  // header size is added because body begins after the header.
  uint32_t f_decl = v4_header_size + body.size();
  body.uleb(4).str("_Z1fv").str("f");
  uint32_t g_decl = v4_header_size + body.size();
  body.uleb(4).str("_Z1gv").str("g");
  body.uleb(2).str("outer").u64(0x1000).u32(0x100);
  body.uleb(3).u32(f_decl).u64(0x1010).u32(0x70).u8(1).u8(20);
  body.uleb(3).u32(g_decl).u64(0x1020).u32(0x20).u8(2).u8(30);
  body.u8(0).u8(0).u8(0).u8(0);  // ends g's, f's, outer's and the unit's children
  s.info = unit_v4(body);
  bytes program;
  program.raw(set_address(0x1000)).u8(3).sleb(9).u8(1);        // 0x1000 line 10
  // Opcode 2 advances the address and opcode 4 sets the file register. The line goes from 10 + 30
  // to 40.
  program.u8(2).uleb(0x20).u8(4).uleb(2).u8(3).sleb(30).u8(1);  // 0x1020 b.h line 40
  program.u8(2).uleb(0x20).u8(4).uleb(1).u8(3).sleb(-19).u8(1);  // 0x1040 a.c line 21
  program.u8(2).uleb(0xc0).raw(end_sequence());                  // 0x1100
  s.line = line_v4(program);
  return s;
}

TEST(DwarfLookup, InlinedCallsAreReportedInnermostFirst)
{
  module_result m = read_module(inlined_program());
  ASSERT_TRUE(m.ok);
  // At 0x1030, g is innermost and takes the row at 0x1020. Each outer frame takes the call file
  // and line of the inlined entry just inside it. So f shows g's call site, b.h:30, and outer
  // shows f's call site, a.c:20. Names come from the declarations' linkage names.
  EXPECT_EQ(resolve(m, 0x1030),
            (std::vector<reported_frame>{{0x1030, "/inc/b.h", 40, "_Z1gv"},
                                         {0x1030, "/inc/b.h", 30, "_Z1fv"},
                                         {0x1030, "/src/a.c", 20, "outer"}}));
  EXPECT_EQ(resolve(m, 0x1050),
            (std::vector<reported_frame>{{0x1050, "/src/a.c", 21, "_Z1fv"},
                                         {0x1050, "/src/a.c", 20, "outer"}}));
  // At 0x1000 no inlined entry has begun yet, so only outer is reported.
  EXPECT_EQ(resolve(m, 0x1000), (std::vector<reported_frame>{{0x1000, "/src/a.c", 10, "outer"}}));
  // Inside the unit but before its first row: the unit's own file, line 0.
  EXPECT_EQ(resolve(m, 0xf80), (std::vector<reported_frame>{{0xf80, "/src/a.c", 0, ""}}));
  // Covered by no unit.
  EXPECT_EQ(resolve(m, 0x5000), (std::vector<reported_frame>{{0x5000, "", 0, ""}}));
  // None of these lookups reports an error, not even the two that find no function.
  EXPECT_TRUE(m.r.errors.empty());
}

TEST(DwarfLookup, LineTablesThatCannotRunFailOnlyTheirUnit)
{
  // Each case breaks one header field: a line range of zero, or zero maximum operations per
  // instruction.
  struct {
    int line_range, max_ops;
  } cases[] = {{0, 1}, {14, 0}};
  for (const auto &c : cases) {
    sections s = inlined_program();
    bytes program;
    // The program uses a special opcode and DW_LNS_const_add_pc. Both compute their address steps
    // from the line range and the operations per instruction.
    program.raw(set_address(0x1000)).u8(20).u8(2).uleb(4).u8(8).u8(1);
    s.line = line_v4(program, c.line_range, c.max_ops);
    module_result m = read_module(s);
    ASSERT_TRUE(m.ok);
    // The failed line table costs the whole frame. Not even outer's name is reported, only the pc.
    EXPECT_EQ(resolve(m, 0x1030), (std::vector<reported_frame>{{0x1030, "", 0, ""}}));
    ASSERT_EQ(m.r.errors.size(), 1u);
    EXPECT_EQ(m.r.errors[0].first.rfind("invalid line number program header in .debug_line", 0), 0u)
        << m.r.errors[0].first;
    // The unit stays failed: later lookups report the pc alone, silently.
    EXPECT_EQ(resolve(m, 0x1040), (std::vector<reported_frame>{{0x1040, "", 0, ""}}));
    EXPECT_EQ(m.r.errors.size(), 1u);
  }
}

TEST(DwarfLookup, LineProgramRowsAndSequences)
{
  sections s = inlined_program();
  bytes program;
  // Version 3: one operation per instruction, not read from the header.
  program.raw(set_address(0x1000)).u8(13 + 5).u8(13 + 5);  // two rows at 0x1000, line 1 then 1
  // Adjusted opcode 20 advances the address by 20 / 14 = 1. The remainder 6 selects the one-line
  // step.
  program.u8(13 + 14 + 6);                                  // 0x1001 line 2
  program.raw(end_sequence());
  program.raw(set_address(0x1080)).u8(1);                   // restart: line 1, file a.c
  program.u8(2).uleb(0x10).raw(end_sequence());
  // The arguments after the program are line range 14, one operation per instruction, and line
  // table version 3.
  s.line = line_v4(program, 14, 1, 3);
  module_result m = read_module(s);
  ASSERT_TRUE(m.ok);
  EXPECT_EQ(resolve(m, 0x1000).front(), (reported_frame{0x1000, "/src/a.c", 1, "outer"}));
  EXPECT_EQ(resolve(m, 0x1001).front().line, 2);
  // 0x1085 is past f's end at 0x1080, so outer is the last frame and takes the row at 0x1080.
  EXPECT_EQ(resolve(m, 0x1085).back(), (reported_frame{0x1085, "/src/a.c", 1, "outer"}));
  ASSERT_NE(m.module->units[0]->lines, nullptr);
  EXPECT_EQ(m.module->units[0]->lines_count, 3u);  // the duplicate row was not added
}

TEST(DwarfUnits, VersionsOutsideTwoToFiveFailTheModule)
{
  for (int version : {1, 6}) {
    sections s = inlined_program();
    // Byte 4 is the low byte of the version, which follows the 4-byte unit length in little-endian
    // order. Versions 1 and 6 lie just outside 2 to 5.
    s.info.b[4] = static_cast<unsigned char>(version);
    module_result m = read_module(s);
    // A bad unit version rejects the whole module. A bad line table, by contrast, fails only its
    // own unit.
    EXPECT_FALSE(m.ok);
    ASSERT_EQ(m.r.errors.size(), 1u);
    EXPECT_EQ(m.r.errors[0], std::make_pair(std::string("unrecognized DWARF version in .debug_info at 6"), -1));
  }
}

TEST(DwarfUnits, TypeUnitsAreSkippedButCounted)
{
  sections s;
  s.abbrev = abbrev_table({{1, DW_TAG_compile_unit, no, {{DW_AT_name, DW_FORM_string}}}});
  bytes type_unit;
  // A version 5 header with unit type 2 (DW_UT_type) and address size 8, then abbreviation offset
  // 0, an 8-byte signature and a 4-byte type offset before the DIE.
  type_unit.u16(5).u8(2).u8(8).u32(0).u64(0x1234).u32(0).uleb(1).str("t");
  bytes compile_unit;
  // Unit type 1 (DW_UT_compile) has no signature or type offset, so its DIE follows the
  // abbreviation offset directly.
  compile_unit.u16(5).u8(1).u8(8).u32(0).uleb(1).str("c.c");
  s.info.unit(type_unit).unit(compile_unit);
  module_result m = read_module(s);
  ASSERT_TRUE(m.ok);
  ASSERT_EQ(m.module->units_count, 1u);
  // The compile unit still starts after the skipped one. Its offset is the type unit's body plus
  // that unit's 4-byte length.
  EXPECT_EQ(m.module->units[0]->low_offset, type_unit.size() + 4);
  EXPECT_STREQ(m.module->units[0]->filename, "c.c");
}

TEST(DwarfUnits, AbbreviationCodesAreFoundDenseOrSparse)
{
  for (uint64_t step : {1, 10}) {
    sections s;
    // The codes are listed out of order (3, 1, 2 times the step), so lookup cannot rely on table
    // order. Step 1 gives consecutive codes; step 10 leaves gaps.
    s.abbrev = abbrev_table({{3 * step, DW_TAG_subprogram, no, {{DW_AT_name, DW_FORM_string}}},
                             {1 * step, DW_TAG_compile_unit, yes, {{DW_AT_name, DW_FORM_string}}},
                             {2 * step, DW_TAG_subprogram, no,
                              {{DW_AT_name, DW_FORM_string}, {DW_AT_low_pc, DW_FORM_addr},
                               {DW_AT_high_pc, DW_FORM_data1}}}});
    bytes body;
    // Only fn has a range: low 0x400 and a data1 high of 16, giving 0x400 to 0x410. The unit and
    // decl add nothing to the map.
    body.uleb(step).str("u.c").uleb(3 * step).str("decl").uleb(2 * step).str("fn").u64(0x400).u8(16);
    body.u8(0);
    s.info = unit_v4(body);
    module_result m = read_module(s);
    ASSERT_TRUE(m.ok) << step;
    ASSERT_EQ(m.module->addrs_count, 1u);
    EXPECT_EQ(m.module->addrs[0].low, 0x400u);
    EXPECT_EQ(m.module->addrs[0].high, 0x410u);
  }
}

// A unit whose one subprogram has a name attribute of FORM, preceded by PREFIX bytes.
module_result unit_with_name_form(const bytes &form_and_value, int form)
{
  sections s;
  s.abbrev = abbrev_table({{1, DW_TAG_compile_unit, yes, {}},
                           {2, DW_TAG_subprogram, no,
                            {{DW_AT_name, form}, {DW_AT_low_pc, DW_FORM_addr},
                             {DW_AT_high_pc, DW_FORM_data1}}}});
  bytes body;
  // The unit DIE has no attributes. form_and_value is copied raw as the name's encoding, followed
  // by the pc pair, and the final zero ends the unit's children.
  body.uleb(1).uleb(2).raw(form_and_value).u64(0x400).u8(16).u8(0);
  s.info = unit_v4(body);
  return read_module(s);
}

TEST(DwarfForms, IndirectFormsAreFollowedInALoop)
{
  bytes chain;
  // The value reaches its real form only after two more DW_FORM_indirect steps, and then holds the
  // string.
  chain.uleb(DW_FORM_indirect).uleb(DW_FORM_indirect).uleb(DW_FORM_string).str("deep");
  module_result m = unit_with_name_form(chain, DW_FORM_indirect);
  EXPECT_TRUE(m.ok);
  // A single address entry shows that the pc pair after the name was read from the right place.
  EXPECT_EQ(m.module->addrs_count, 1u);

  bytes to_implicit;
  // DW_FORM_implicit_const keeps its value in the abbreviation, which an indirect form inside the
  // DIE cannot supply. So reading fails the module.
  to_implicit.uleb(DW_FORM_implicit_const);
  module_result bad = unit_with_name_form(to_implicit, DW_FORM_indirect);
  EXPECT_FALSE(bad.ok);
  ASSERT_EQ(bad.r.errors.size(), 1u);
  EXPECT_EQ(bad.r.errors[0].first.rfind("DW_FORM_indirect to DW_FORM_implicit_const", 0), 0u);
}

TEST(DwarfForms, UnknownFormsAndStringsOutsideTheirSectionFail)
{
  struct {
    int form;
    bytes value;
    const char *message;
    int errnum;
  } cases[] = {
      {0x02, bytes(), "unrecognized DWARF form", -1},
      {0x2d, bytes(), "unrecognized DWARF form", -1},
      {DW_FORM_strp, bytes().u32(100), "DW_FORM_strp out of range", 0},
      {DW_FORM_line_strp, bytes().u32(0), "DW_FORM_line_strp out of range", 0},
  };
  for (auto &c : cases) {
    module_result m = unit_with_name_form(c.value, c.form);
    EXPECT_FALSE(m.ok) << c.message;
    ASSERT_FALSE(m.r.errors.empty()) << c.message;
    EXPECT_EQ(m.r.errors[0].first.rfind(c.message, 0), 0u) << m.r.errors[0].first;
    EXPECT_EQ(m.r.errors[0].second, c.errnum);
  }
  // A string without its terminator inside the unit.
  const unsigned char text[] = {'x', 'y'};
  recorder r;
  // left is 2, so reading the string runs out of bytes before finding a NUL.
  bt_dwarf_buf buf = {"test", text, text, 2, 0, recorder::on_error, &r, 0};
  bt_attr_value val;
  EXPECT_FALSE(bt_attr_read(DW_FORM_string, 0, &buf, 0, 4, 8, nullptr, nullptr, &val));
  EXPECT_EQ(r.errors, (std::vector<std::pair<std::string, int>>{{"DWARF underflow in test at 0", 0}}));
}

TEST(DwarfForms, FixedSizesFollowTheModuleByteOrder)
{
  const unsigned char data[] = {1, 2, 3};
  for (int big : {0, 1}) {
    bt_dwarf_buf buf = {"test", data, data, 3, big, recorder::on_error, nullptr, 0};
    bt_attr_value val;
    // DW_FORM_strx3 is a three-byte index. The bytes 1, 2, 3 read as 0x010203 big-endian and
    // 0x030201 little-endian.
    ASSERT_TRUE(bt_attr_read(DW_FORM_strx3, 0, &buf, 0, 5, 8, nullptr, nullptr, &val));
    EXPECT_EQ(val.kind, ATTR_VAL_STRING_INDEX);
    EXPECT_EQ(val.u.uint, big ? 0x010203u : 0x030201u);
  }
}

TEST(DwarfForms, AlternateReferenceWithoutAlternateFileReadsOn)
{
  bytes offset;
  offset.u32(0x40);
  const unsigned char *p = offset.b.data();
  bt_dwarf_buf buf = {"test", p, p, 4, 0, recorder::on_error, nullptr, 0};
  bt_attr_value val;
  // With no alternate file given, the value kind is none.
  ASSERT_TRUE(bt_attr_read(DW_FORM_KAV_ref_alt, 0, &buf, 0, 4, 8, nullptr, nullptr, &val));
  EXPECT_EQ(val.kind, ATTR_VAL_NONE);
  // left reaching 0 shows that the 4-byte offset was consumed anyway, so the next attribute is
  // read from the right place.
  EXPECT_EQ(buf.left, 0u);
}

TEST(DwarfForms, OverlongLebKeepsTheLowBitsAndReportsOnce)
{
  bytes b;
  // Ten 0xff bytes carry 70 payload bits and the final 0x01 adds one more. That is 11 bytes in
  // all, more than 64 bits can hold.
  for (int i = 0; i < 10; ++i)
    b.u8(0xff);
  b.u8(0x01);
  for (bool is_signed : {false, true}) {
    recorder r;
    bt_dwarf_buf buf = {"test", b.b.data(), b.b.data(), b.size(), 0, recorder::on_error, &r, 0};
    uint64_t value = is_signed ? static_cast<uint64_t>(bt_buf_sleb(&buf)) : bt_buf_uleb(&buf);
    // The low 64 bits are all ones either way. For the signed read, the last byte's sign bit
    // (0x40) is clear, so no extension changes the result.
    EXPECT_EQ(value, ~uint64_t{0});
    // Every byte up to the terminating 0x01 is consumed, so the buffer ends up just past the
    // number.
    EXPECT_EQ(buf.left, 0u);
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0].first, is_signed ? "signed LEB128 overflows uint64_t in test at 0"
                                           : "LEB128 overflows uint64_t in test at 0");
  }
}

TEST(DwarfNames, LinkageNameWinsAndSpecificationCyclesEnd)
{
  sections s;
  s.abbrev = abbrev_table({
      {1, DW_TAG_compile_unit, yes, {{DW_AT_stmt_list, DW_FORM_sec_offset}}},
      {2, DW_TAG_subprogram, no, {{DW_AT_specification, DW_FORM_ref4}, {DW_AT_name, DW_FORM_string}}},
      {3, DW_TAG_subprogram, no,
       {{DW_AT_name, DW_FORM_string}, {DW_AT_abstract_origin, DW_FORM_ref4},
        {DW_AT_low_pc, DW_FORM_addr}, {DW_AT_high_pc, DW_FORM_data1}}},
      {4, DW_TAG_subprogram, no,
       {{DW_AT_abstract_origin, DW_FORM_ref4}, {DW_AT_linkage_name, DW_FORM_string},
        {DW_AT_low_pc, DW_FORM_addr}, {DW_AT_high_pc, DW_FORM_data1}}},
  });
  bytes body;
  body.uleb(1).u32(0);
  uint32_t a = v4_header_size + body.size();
  // DIE a is a one-byte abbreviation code, a 4-byte reference, and "a" with its NUL: 1 + 4 + 2
  // bytes. b starts right after it.
  uint32_t b = a + 1 + 4 + 2;
  body.uleb(2).u32(b).str("a");  // a names b as its specification, and b names a
  body.uleb(2).u32(a).str("b");
  // This DIE has its own name, "own", yet the lookup reports a name reached through its abstract
  // origin, a or b. The a-b specification loop must end rather than recur forever.
  body.uleb(3).str("own").u32(a).u64(0x1000).u8(0x10);
  // The abstract origin would name it a or b, but its own linkage name is what the lookup reports.
  body.uleb(4).u32(a).str("_Z6linkedv").u64(0x1010).u8(0x10);
  body.u8(0);
  s.info = unit_v4(body);
  bytes program;
  // One row at 0x1000 covers both functions until the sequence ends at 0x1020.
  program.raw(set_address(0x1000)).u8(1).u8(2).uleb(0x20).raw(end_sequence());
  s.line = line_v4(program);
  module_result m = read_module(s);
  ASSERT_TRUE(m.ok);
  std::vector<reported_frame> origin = resolve(m, 0x1004);
  ASSERT_EQ(origin.size(), 1u);
  EXPECT_TRUE(origin[0].function == "a" || origin[0].function == "b") << origin[0].function;
  std::vector<reported_frame> linked = resolve(m, 0x1014);
  ASSERT_EQ(linked.size(), 1u);
  EXPECT_EQ(linked[0].function, "_Z6linkedv");
}

TEST(DwarfRanges, UnitMapFromSubprogramsMergesTouchingRanges)
{
  sections s;
  s.abbrev = abbrev_table({{1, DW_TAG_compile_unit, yes, {}},
                           {2, DW_TAG_subprogram, no,
                            {{DW_AT_low_pc, DW_FORM_addr}, {DW_AT_high_pc, DW_FORM_addr}}}});
  bytes body;
  body.uleb(1);
  // A high pc in DW_FORM_addr is an address, not a length. The second range starts exactly where
  // the first ends.
  for (auto [low, high] : std::vector<std::pair<int, int>>{
           {0x100, 0x110}, {0x110, 0x120}, {0x121, 0x130}, {0x140, 0x150}})
    body.uleb(2).u64(low).u64(high);
  body.u8(0);
  s.info = unit_v4(body);
  module_result m = read_module(s);
  ASSERT_TRUE(m.ok);
  // The asserted map holds 0x100 to 0x130 as one entry, taking in the range that starts at 0x121,
  // and 0x140 to 0x150 as the other.
  ASSERT_EQ(m.module->addrs_count, 2u);
  EXPECT_EQ(m.module->addrs[0].low, 0x100u);
  EXPECT_EQ(m.module->addrs[0].high, 0x130u);
  EXPECT_EQ(m.module->addrs[1].low, 0x140u);
}

TEST(DwarfRanges, RangeListsOfBothFormats)
{
  // Versions 2-4: a base-address selection shifts the pairs after it.
  sections old_style;
  old_style.abbrev = abbrev_table({{1, DW_TAG_compile_unit, no,
                                    {{DW_AT_low_pc, DW_FORM_addr}, {DW_AT_ranges, DW_FORM_sec_offset}}}});
  old_style.info = unit_v4(bytes().uleb(1).u64(0x10).u32(0));
  // The pair 0, 4 from base 0x10 gives 0x10 to 0x14. The all-ones start selects 0x5000 as the new
  // base, so 0x10, 0x20 gives 0x5010 to 0x5020. The pair 0, 0 ends the list.
  old_style.ranges.u64(0).u64(4).u64(~uint64_t{0}).u64(0x5000).u64(0x10).u64(0x20).u64(0).u64(0);
  module_result m = read_module(old_style);
  ASSERT_TRUE(m.ok);
  ASSERT_EQ(m.module->addrs_count, 2u);
  EXPECT_EQ(m.module->addrs[0].low, 0x10u);  // the unit's low pc is the first base
  EXPECT_EQ(m.module->addrs[0].high, 0x14u);
  EXPECT_EQ(m.module->addrs[1].low, 0x5010u);
  EXPECT_EQ(m.module->addrs[1].high, 0x5020u);

  // Version 5: offset pairs from a base, and an unknown entry kind.
  auto v5_unit = [](const bytes &rnglists) {
    sections s;
    s.abbrev = abbrev_table({{1, DW_TAG_compile_unit, no,
                              {{DW_AT_low_pc, DW_FORM_addr}, {DW_AT_ranges, DW_FORM_sec_offset}}}});
    bytes u;
    // A version 5 compile unit header (type 1, address size 8, abbreviation offset 0), then low pc
    // 0 and ranges offset 0.
    u.u16(5).u8(1).u8(8).u32(0).uleb(1).u64(0).u32(0);
    s.info.unit(u);
    s.rnglists = rnglists;
    return read_module(s);
  };
  // Entry kind 5 sets base 0x7000. Kind 4, an offset pair 8 and 12, gives 0x7008 to 0x700c. Kind
  // 7, start 0x9000 with length 4, gives 0x9000 to 0x9004. Kind 0 ends the list.
  module_result good = v5_unit(bytes().u8(5).u64(0x7000).u8(4).uleb(8).uleb(12).u8(7).u64(0x9000).uleb(4).u8(0));
  ASSERT_TRUE(good.ok);
  ASSERT_EQ(good.module->addrs_count, 2u);
  EXPECT_EQ(good.module->addrs[0].low, 0x7008u);
  EXPECT_EQ(good.module->addrs[0].high, 0x700cu);
  EXPECT_EQ(good.module->addrs[1].high, 0x9004u);
  // 8 is past the last range list entry kind that DWARF 5 defines, so the module fails.
  module_result bad = v5_unit(bytes().u8(8));
  EXPECT_FALSE(bad.ok);
  ASSERT_EQ(bad.r.errors.size(), 1u);
  EXPECT_EQ(bad.r.errors[0], std::make_pair(std::string("unrecognized DW_RLE value in .debug_rnglists at 0"), -1));
}

}  // namespace

namespace {

TEST(DwarfLookup, DeeplyNestedDiesFailTheFunctionsNotTheStack)
{
  sections s = inlined_program();
  // The unit has no name or compilation directory, and abbreviation 2 declares children.
  s.abbrev = abbrev_table({{1, DW_TAG_compile_unit, yes,
                            {{DW_AT_stmt_list, DW_FORM_sec_offset}, {DW_AT_low_pc, DW_FORM_addr},
                             {DW_AT_high_pc, DW_FORM_data4}}},
                           {2, 0x0b, yes, {}}});
  bytes body;
  body.uleb(1).u32(0).u64(0xf00).u32(0x300);
  // None of these DIEs is closed, so each is nested in the one before it, 100000 levels deep.
  for (int i = 0; i < 100000; ++i)
    body.uleb(2);
  s.info = unit_v4(body);
  module_result m = read_module(s);
  // The module still reads and its line table still answers lookups. Only the function entries are
  // given up.
  ASSERT_TRUE(m.ok);
  // No compilation directory here: the file keeps its bare name.
  EXPECT_EQ(resolve(m, 0x1000), (std::vector<reported_frame>{{0x1000, "a.c", 10, ""}}));
  ASSERT_EQ(m.r.errors.size(), 1u);
  EXPECT_EQ(m.r.errors[0].first.rfind("DWARF DIEs nested too deeply", 0), 0u);
}

}  // namespace

namespace {

// A version 5 line program whose file table has one entry, "x.c" with
// directory index DIR, over the directories "/d0" and "/d1".
bytes line_v5(uint64_t dir, const bytes &program)
{
  bytes header;
  // Minimum instruction length 1, one operation per instruction, default is_stmt 1, line base -5,
  // line range 14, opcode base 13.
  header.u8(1).u8(1).u8(1).u8(static_cast<uint8_t>(-5)).u8(14).u8(13);
  // Operand counts for the 12 standard opcodes, one fewer than the opcode base.
  for (int length : {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1})
    header.u8(length);
  // The directory format has one field, path (1) as DW_FORM_string, followed by the two
  // directories.
  header.u8(1).uleb(1).uleb(DW_FORM_string).uleb(2).str("/d0").str("/d1");
  // The file format is path as a string plus directory index (2) as DW_FORM_udata, followed by the
  // single file.
  header.u8(2).uleb(1).uleb(DW_FORM_string).uleb(2).uleb(DW_FORM_udata);
  header.uleb(1).str("x.c").uleb(dir);
  bytes body;
  // Version 5, address size 8 and segment selector size 0, then the header length, which tells the
  // reader where the program starts.
  body.u16(5).u8(8).u8(0).u32(header.size()).raw(header).raw(program);
  return bytes().unit(body);
}

sections v5_unit_with_lines(const bytes &line)
{
  sections s;
  s.abbrev = abbrev_table({{1, DW_TAG_compile_unit, no,
                            {{DW_AT_stmt_list, DW_FORM_sec_offset}, {DW_AT_low_pc, DW_FORM_addr},
                             {DW_AT_high_pc, DW_FORM_data4}}}});
  bytes u;
  // The unit's stmt_list is 0 and its range is 0x1000 to 0x1100.
  u.u16(5).u8(1).u8(8).u32(0).uleb(1).u32(0).u64(0x1000).u32(0x100);
  s.info.unit(u);
  s.line = line;
  return s;
}

TEST(DwarfLines, VersionFiveFileTables)
{
  bytes program;
  program.raw(set_address(0x1000)).u8(1).u8(2).uleb(0x100).raw(end_sequence());
  module_result good = read_module(v5_unit_with_lines(line_v5(1, program)));
  ASSERT_TRUE(good.ok);
  // The program starts on file entry 1 only when there are two; here the
  // single entry is 0, so rows carry the empty name.
  EXPECT_EQ(resolve(good, 0x1000), (std::vector<reported_frame>{{0x1000, "", 1, ""}}));
  // Setting the file register to 0 picks x.c, whose directory index 1 is /d1.
  bytes set_file_0 = bytes().raw(set_address(0x1000)).u8(4).uleb(0).u8(1);
  set_file_0.u8(2).uleb(0x100).raw(end_sequence());
  module_result with_file = read_module(v5_unit_with_lines(line_v5(1, set_file_0)));
  EXPECT_EQ(resolve(with_file, 0x1000), (std::vector<reported_frame>{{0x1000, "/d1/x.c", 1, ""}}));

  // Directory index 3 names no directory, since only 0 and 1 exist. The line table fails and the
  // lookup reports the pc alone.
  module_result bad = read_module(v5_unit_with_lines(line_v5(3, program)));
  ASSERT_TRUE(bad.ok);
  EXPECT_EQ(resolve(bad, 0x1000), (std::vector<reported_frame>{{0x1000, "", 0, ""}}));
  ASSERT_EQ(bad.r.errors.size(), 1u);
  EXPECT_EQ(bad.r.errors[0].first.rfind(
                "invalid directory index in line number program header in .debug_line", 0),
            0u);

  // A program that adds no row marks the unit without a word.
  module_result empty = read_module(v5_unit_with_lines(line_v5(1, end_sequence())));
  EXPECT_EQ(resolve(empty, 0x1000), (std::vector<reported_frame>{{0x1000, "", 0, ""}}));
  EXPECT_TRUE(empty.r.errors.empty());
}

TEST(DwarfLookup, UnitWhoseLinesFailGivesWayToAnOverlappingOne)
{
  sections s;
  s.abbrev = abbrev_table({{1, DW_TAG_compile_unit, no,
                            {{DW_AT_name, DW_FORM_string}, {DW_AT_stmt_list, DW_FORM_sec_offset},
                             {DW_AT_low_pc, DW_FORM_addr}, {DW_AT_high_pc, DW_FORM_data4}}}});
  bytes program;
  program.raw(set_address(0x1000)).u8(1).u8(2).uleb(0x100).raw(end_sequence());
  s.line = line_v4(program);
  // The bad table starts right after the good one, at this offset.
  uint32_t bad_offset = s.line.size();
  bytes bad_table;
  // Version 9 followed by a zero header length. The version is rejected with the message checked
  // below.
  bad_table.u16(9).u32(0);
  s.line.unit(bad_table);
  // The unit with the larger line offset sorts second and is met first.
  s.info.raw(unit_v4(bytes().uleb(1).str("good.c").u32(0).u64(0x1000).u32(0x100)));
  s.info.raw(unit_v4(bytes().uleb(1).str("bad.c").u32(bad_offset).u64(0x1000).u32(0x100)));
  module_result m = read_module(s);
  ASSERT_TRUE(m.ok);
  // a.c comes from the good table's row. Neither unit has subprograms, so no function is reported.
  EXPECT_EQ(resolve(m, 0x1010), (std::vector<reported_frame>{{0x1010, "a.c", 1, ""}}));
  ASSERT_EQ(m.r.errors.size(), 1u);
  EXPECT_EQ(m.r.errors[0].second, -1);
  EXPECT_EQ(m.r.errors[0].first.rfind("unsupported line number version in .debug_line", 0), 0u);
  // Both units stay in the map, the wider-first order holding for equal lows.
  ASSERT_EQ(m.module->addrs_count, 2u);
  EXPECT_STREQ(m.module->addrs[0].owner->filename, "good.c");
}

TEST(DwarfLookup, EqualLowsGiveTheNarrowestEntryThatHoldsThePc)
{
  sections s;
  s.abbrev = abbrev_table({
      {1, DW_TAG_compile_unit, yes,
       {{DW_AT_name, DW_FORM_string}, {DW_AT_stmt_list, DW_FORM_sec_offset},
        {DW_AT_low_pc, DW_FORM_addr}, {DW_AT_high_pc, DW_FORM_data4}}},
      {2, DW_TAG_subprogram, no,
       {{DW_AT_name, DW_FORM_string}, {DW_AT_low_pc, DW_FORM_addr}, {DW_AT_high_pc, DW_FORM_data4}}},
  });
  bytes program;
  program.raw(set_address(0x1000)).u8(1).u8(2).uleb(0x100).raw(end_sequence());
  s.line = line_v4(program);
  // Units and functions alike: a wide entry and a narrow one from 0x1000.
  bytes wide;
  // Both units start at 0x1000. wide runs 0x100 bytes, with outer over all of it and head over the
  // first 0x10. narrow runs 0x10 bytes, with b.
  wide.uleb(1).str("wide.c").u32(0).u64(0x1000).u32(0x100);
  wide.uleb(2).str("outer").u64(0x1000).u32(0x100);
  // The trailing zero ends the unit's children.
  wide.uleb(2).str("head").u64(0x1000).u32(0x10).u8(0);
  bytes narrow;
  narrow.uleb(1).str("narrow.c").u32(0).u64(0x1000).u32(0x10);
  narrow.uleb(2).str("b").u64(0x1000).u32(0x10).u8(0);
  s.info.raw(unit_v4(wide)).raw(unit_v4(narrow));
  module_result m = read_module(s);
  ASSERT_TRUE(m.ok);
  // At 0x1008 the narrow unit is the narrower holder and is chosen, so its function b is reported
  // rather than head.
  EXPECT_EQ(resolve(m, 0x1008), (std::vector<reported_frame>{{0x1008, "a.c", 1, "b"}}));
  // Past the narrow entries the search must still land on the wide ones.
  EXPECT_EQ(resolve(m, 0x1050), (std::vector<reported_frame>{{0x1050, "a.c", 1, "outer"}}));
  // High pcs are exclusive: 0x1100 is where the wide unit ends, so nothing covers it.
  EXPECT_EQ(resolve(m, 0x1100), (std::vector<reported_frame>{{0x1100, "", 0, ""}}));
  EXPECT_TRUE(m.r.errors.empty());
}

}  // namespace
