// A compiler's last passes over its options: optimisation-level defaults and
// the consistency pass; with the struct-debug parser and recorded switches.
#include "options/opts-utils.h"

#include "tests/options/option-session.h"

#include <gtest/gtest.h>

namespace {

// Decodes WORDS (after a program name) for a C compiler and runs the level
// defaults, then reads the options themselves, as a compiler does.
struct compiler_run : option_session {
  // Slot 0 is a blank entry at the program name's position, so decoded indices line up with word
  // indices and reading starts at 1.
  std::vector<decoded_option> decoded;

  // Prepends a program name, decodes the words, runs the level defaults over the whole decoded
  // list, and then reads each option. Because the defaults come first, an explicit option read
  // later overrides them. The function returns whatever was reported.
  std::string start(std::vector<const char *> words)
  {
    words.insert(words.begin(), "tolm");
    // The null terminator lets the decoder tell whether a separate argument follows the last
    // option.
    words.push_back(nullptr);
    decoded.assign(1, decoded_option{});
    for (size_t i = 1; words[i];) {
      decoded_option d;
      // The decoder returns how many words it used, such as 2 for "-o out.o", so i moves to the
      // next option.
      i += decode_cmdline_option(&words[i], mask | FLAG_COMMON | FLAG_TARGET, &d);
      decoded.push_back(d);
    }
    apply_level_defaults(&opts, &set, decoded.data(), static_cast<unsigned>(decoded.size()), 0,
                         mask, &handlers, &global_diagnostic_state);
    for (size_t i = 1; i < decoded.size(); i++)
      read_cmdline_option(&opts, &set, &decoded[i], 0, mask, &handlers,
                          &global_diagnostic_state);
    return reported();
  }

  // Runs the consistency pass over the options read so far and returns only the text reported
  // since the previous reported() call.
  std::string finish()
  {
    finalize_options(&opts, &set, 0);
    return reported();
  }
};

// The cases show the last -O winning: "-O3 -O0" ends at level 0, and "-Os -O2" clears the size
// setting. "-O300" is stored as 255.
TEST(LevelDefaults, Levels)
{
  struct {
    std::vector<const char *> words;
    int level, size, fast, debug;
    int gcse, cost_model, fast_math, section_anchors;
  } cases[] = {
      {{}, 0, 0, 0, 0, 0, 0, 0, 0},
      {{"-O"}, 1, 0, 0, 0, 0, 0, 0, 1},
      {{"-O1"}, 1, 0, 0, 0, 0, 0, 0, 1},
      {{"-O2"}, 2, 0, 0, 0, 1, -3, 0, 1},
      {{"-O3"}, 3, 0, 0, 0, 1, -1, 0, 1},
      {{"-O300"}, 255, 0, 0, 0, 1, -1, 0, 1},
      {{"-Ofast"}, 3, 0, 1, 0, 1, -1, 1, 1},
      {{"-Os"}, 2, 1, 0, 0, 1, -3, 0, 1},
      {{"-Oz"}, 2, 2, 0, 0, 1, -3, 0, 1},
      {{"-Og"}, 1, 0, 0, 1, 0, 0, 0, 1},
      {{"-O3", "-O0"}, 0, 0, 0, 0, 0, 0, 0, 0},
      {{"-Os", "-O2"}, 2, 0, 0, 0, 1, -3, 0, 1},
  };
  for (const auto &c : cases) {
    compiler_run run;
    // A failure is labelled with the last word, or "(none)" for an empty case.
    std::string name = c.words.empty() ? "(none)" : c.words.back();
    EXPECT_EQ(run.start(c.words), "") << name;
    EXPECT_EQ(run.opts.optimize, c.level) << name;
    EXPECT_EQ(run.opts.optimize_size, c.size) << name;
    EXPECT_EQ(run.opts.optimize_fast, c.fast) << name;
    EXPECT_EQ(run.opts.optimize_debug, c.debug) << name;
    EXPECT_EQ(run.opts.var_fgcse, c.gcse) << name;
    EXPECT_EQ(run.opts.var_fvect_cost_model_eq, c.cost_model) << name;
    EXPECT_EQ(run.opts.var_funsafe_math_optimizations, c.fast_math) << name;
    EXPECT_EQ(run.opts.var_fsection_anchors, c.section_anchors) << name;  // the target's table
    // Defaults never count as explicit.
    EXPECT_EQ(run.set.var_fgcse, 0) << name;
  }
}

// -fno-gcse is explicit, so the later -O2 default does not turn gcse back on. The bad "-Os1" is
// reported and leaves level 2 in place.
TEST(LevelDefaults, ExplicitOptionsWinAndBadLevels)
{
  {
    compiler_run run;
    EXPECT_EQ(run.start({"-fno-gcse", "-O2", "-Os1"}),
              "vuz: error: argument to '-O' should be a non-negative integer, 'g', 's', 'z' or "
              "'fast'\n");
    EXPECT_EQ(run.opts.optimize, 2);
    EXPECT_EQ(run.opts.var_fgcse, 0);
    EXPECT_EQ(run.opts.var__param_eq_max_fields_for_field_sensitive_eq, 100);
    // Parameters of a level that does not apply keep their defaults.
    EXPECT_EQ(run.opts.var__param_eq_max_inline_insns_single_eq, 70);
  }
  {
    compiler_run run;
    // -Og leaves combine insns at 2 and dse off.
    run.start({"-Og"});
    EXPECT_EQ(run.opts.var__param_eq_max_combine_insns_eq, 2);
    EXPECT_EQ(run.opts.var_fdse, 0);
  }
}

// Expected PIC, PIE and shared-library values after the consistency pass. "-fpie -fPIC" ends with
// both at 1 and no shared library.
TEST(Finalize, PicPieAndInlining)
{
  struct {
    std::vector<const char *> words;
    int pic, pie, shlib;
  } cases[] = {
      {{}, 0, 0, 0},
      {{"-fpic"}, 1, 0, 1},
      {{"-fPIC"}, 2, 0, 1},
      {{"-fPIE"}, 2, 2, 0},
      {{"-fpie", "-fPIC"}, 1, 1, 0},
      {{"-fno-PIC"}, 0, 0, 0},
  };
  for (const auto &c : cases) {
    compiler_run run;
    run.start(c.words);
    EXPECT_EQ(run.finish(), "");
    EXPECT_EQ(run.opts.var_fPIC, c.pic);
    EXPECT_EQ(run.opts.var_fPIE, c.pie);
    EXPECT_EQ(run.opts.flag_shlib, c.shlib);
    // At level 0 the finished options hold var_finline at 1.
    EXPECT_EQ(run.opts.var_finline, 1);  // level 0: no inlining
    EXPECT_EQ(run.opts.var_fstack_protector, 0);
  }
}

// Each case decodes and reads without any report. Only finish() produces the expected text, and ""
// means the combination passes.
TEST(Finalize, Reports)
{
  struct {
    std::vector<const char *> words;
    const char *reported;
  } cases[] = {
      {{"-O2", "-fno-unit-at-a-time", "-fsection-anchors"},
       "vuz: error: section anchors must be disabled when unit-at-a-time is disabled\n"},
      {{"-O2", "-fno-unit-at-a-time", "-ftoplevel-reorder"},
       "vuz: error: toplevel reorder must be disabled when unit-at-a-time is disabled\n"},
      {{"-O2", "-funit-at-a-time", "-fno-toplevel-reorder", "-fsection-anchors"},
       "vuz: error: section anchors must be disabled when toplevel reorder is disabled\n"},
      {{"-fsplit-stack"},
       "vuz: error: '-fsplit-stack' is not supported by this compiler configuration\n"},
      {{"-fsanitize=pointer-compare"},
       "vuz: error: '-fsanitize=pointer-compare' must be combined with '-fsanitize=address' or "
       "'-fsanitize=kernel-address'\n"},
      {{"-fsanitize=thread,address"},
       "vuz: error: '-fsanitize=thread' is incompatible with '-fsanitize=address'\n"},
      {{"-fsanitize=leak,thread"},
       "vuz: error: '-fsanitize=leak' is incompatible with '-fsanitize=thread'\n"},
      {{"-fsanitize=address,kernel-address"},
       "vuz: error: '-fsanitize=address' is incompatible with '-fsanitize=kernel-address'\n"},
      {{"-fsanitize=address", "-fsanitize-recover=thread"},
       "vuz: error: '-fsanitize-recover=thread' is not supported\n"},
      {{"-fsanitize=address", "-fstack-reuse=all"},
       "vuz: error: '-fsanitize-address-use-after-scope' requires '-fstack-reuse=none' option\n"},
      {{"-flto", "-fno-fat-lto-objects", "-fno-use-linker-plugin", "-gsplit-dwarf"},
       "vuz: error: '-fno-fat-lto-objects' are supported only with linker plugin\n"
       "vuz: note: '-gsplit-dwarf' is not supported with LTO, disabling\n"},
      {{"-flto", "-flive-patching=inline-clone"},
       "vuz: error: live patching is not supported with LTO\n"},
      {{"-flive-patching=inline-only-static", "-fipa-cp", "-fipa-modref"},
       "vuz: error: '-fipa-cp' is incompatible with '-flive-patching=inline-only-static'\n"
       "vuz: error: '-fipa-modref' is incompatible with "
       "'-flive-patching=inline-only-static|inline-clone'\n"},
      {{"-fvar-tracking"},
       "vuz: warning: variable tracking requested, but useless unless producing debug info\n"},
      {{"-gctf", "-fvar-tracking"},
       "vuz: warning: variable tracking requested, but not supported by this debug format\n"},
      {{"-g", "-O2", "-fvar-tracking"}, ""},
  };
  for (const auto &c : cases) {
    compiler_run run;
    // The start check is labelled with the first word, the finish check with the last.
    EXPECT_EQ(run.start(c.words), "") << c.words[0];
    EXPECT_EQ(run.finish(), c.reported) << c.words.back();
  }
}

TEST(Finalize, Settlements)
{
  {
    // After finish, this run expects -gtoggle to give debug level 2 in DWARF, and the dumpdir to
    // be joined in front of the dumpbase.
    compiler_run run;
    run.start({"-O2", "-fsanitize=null", "-funroll-loops", "-fcx-limited-range", "-gtoggle",
               "-dumpdir", "out/", "-dumpbase", "a"});
    run.finish();
    EXPECT_EQ(run.opts.var_fdelete_null_pointer_checks, 0);
    EXPECT_EQ(run.opts.var_faggressive_loop_optimizations, 0);
    EXPECT_EQ(run.opts.var_funroll_completely_grow_size, 1);
    EXPECT_EQ(run.opts.flag_complex_method, 0);
    EXPECT_EQ(run.opts.debug_info_level, 2);
    EXPECT_EQ(run.opts.write_symbols, static_cast<int>(DEBUG_FORMAT_DWARF));
    EXPECT_EQ(run.opts.var_gstatement_frontiers, 1);
    EXPECT_STREQ(run.opts.var_dumpbase, "out/a");
    // Only once.
    run.finish();
    EXPECT_STREQ(run.opts.var_dumpbase, "out/a");
  }
  {
    compiler_run run;
    // With -fsyntax-only, -g is expected to produce no debug output and -p is cleared.
    run.start({"-O2", "-ftree-loop-vectorize", "-fsyntax-only", "-g", "-p"});
    run.finish();
    EXPECT_EQ(run.opts.var_fvect_cost_model_eq, -2);
    EXPECT_EQ(run.opts.write_symbols, 0);
    EXPECT_EQ(run.opts.var_p, 0);
  }
}

TEST(StructDebug, Detail)
{
  option_session session;
  // Specs are separated by commas, and fields within a spec by colons. reported() hands back only
  // the text reported since its previous call.
  parse_struct_debug_detail(&session.opts, "dir:sys,ind:ord:base", 0);
  EXPECT_EQ(session.reported(), "");
  EXPECT_EQ(session.opts.debug_struct_ordinary[1], 2);
  EXPECT_EQ(session.opts.debug_struct_ordinary[2], 1);
  EXPECT_EQ(session.opts.debug_struct_generic[1], 2);
  EXPECT_EQ(session.opts.debug_struct_generic[2], 0);

  // A bare "any" sets every generic entry to 3.
  parse_struct_debug_detail(&session.opts, "any", 0);
  for (int u = 0; u < 3; u++)
    EXPECT_EQ(session.opts.debug_struct_generic[u], 3);
  // One bad spec yields two errors, in this order.
  parse_struct_debug_detail(&session.opts, "gen:dfn:none", 0);
  EXPECT_EQ(session.reported(),
            "vuz: error: argument 'dfn:none' to '-femit-struct-debug-detailed' not recognized\n"
            "vuz: error: argument 'dfn:none' to '-femit-struct-debug-detailed' unknown\n");
  // The consistency rule applies across specs: dir must allow at least as much as ind.
  parse_struct_debug_detail(&session.opts, "dir:none,ind:any", 0);
  EXPECT_EQ(session.reported(),
            "vuz: error: '-femit-struct-debug-detailed=dir:...' must allow at least as much as "
            "'-femit-struct-debug-detailed=ind:...'\n");
}

TEST(RecordedSwitches, WhatIsLeftOut)
{
  compiler_run run;
  // Only -O2, -g, -flto, -march= and -fPIC are recorded, in command-line order, and -flto=8 is
  // recorded without its argument.
  run.start({"-O2", "-Wall", "-I", "inc", "-DX=1", "-fdump-tree-all", "-g", "-flto=8", "-v",
             "-march=armv7-a", "-fdiagnostics-color=never", "-MD", "-print-file-name=x",
             "-pthread", "-fPIC"});
  // The returned text is heap memory that the caller releases with free.
  char *text = recorded_switches_text(run.decoded.data(), static_cast<unsigned>(run.decoded.size()));
  EXPECT_STREQ(text, "-O2 -g -flto -march=armv7-a -fPIC");
  free(text);
  // A count of 3 covers only the blank slot, -O2 and -Wall, and only -O2 is kept after the
  // language name.
  text = producer_text("C++", run.decoded.data(), 3);
  EXPECT_STREQ(text, "C++ 12.4.0 -O2");
  free(text);
}

TEST(FastMath, InEffect)
{
  compiler_run run;
  run.start({"-ffast-math"});
  EXPECT_TRUE(fast_math_in_effect(&run.opts));
  // One later switch is enough to end fast math.
  run.read({"-fsigned-zeros"});
  EXPECT_FALSE(fast_math_in_effect(&run.opts));
}

// A snapshot holds the math settings without the excess precision: a
// precision other than fast leaves fast math in the snapshot.
TEST(FastMath, InSnapshot)
{
  struct {
    std::vector<const char *> words;
    bool in_effect, in_snapshot;
  } cases[] = {
      {{}, false, false},
      {{"-ffast-math"}, true, true},
      {{"-ffast-math", "-fexcess-precision=standard"}, false, true},
      {{"-ffast-math", "-fexcess-precision=16"}, false, true},
      {{"-ffast-math", "-ftrapping-math"}, false, false},
      {{"-ffast-math", "-fno-unsafe-math-optimizations"}, false, false},
      {{"-ffast-math", "-fno-finite-math-only"}, false, false},
      {{"-ffast-math", "-fsigned-zeros"}, false, false},
      {{"-ffast-math", "-fmath-errno"}, false, false},
  };
  for (const auto &c : cases) {
    compiler_run run;
    run.start(c.words);
    // The copy is taken right after reading, so both checks see the same settings.
    const option_values snapshot = run.opts;
    EXPECT_EQ(fast_math_in_effect(&run.opts), c.in_effect) << testing::PrintToString(c.words);
    EXPECT_EQ(fast_math_in_snapshot(&snapshot), c.in_snapshot) << testing::PrintToString(c.words);
  }
}

}  // namespace
