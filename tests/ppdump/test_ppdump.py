"""The ppdump test program as a user runs it: text output, inspection modes,
options and exit status."""
import itertools
import json
import os
import re
import shutil
import stat
import subprocess
import tempfile
import time
import unittest

PPDUMP = os.environ.get("PPDUMP", "ppdump")


def run(args, text=None, stdin=None, program=PPDUMP, stdout=subprocess.PIPE):
    with tempfile.TemporaryDirectory() as directory:
        path = os.path.join(directory, "in.c")
        if text is not None:
            with open(path, "wb") as f:
                f.write(text.encode())
            args = [a if a != "FILE" else path for a in args]
        return subprocess.run([program] + args, stdout=stdout, stderr=subprocess.PIPE,
                              input=stdin)


# What -dM shows after -undef in the default dialects.
STANDARD_BOTH = {"#define __STDC__ 1", "#define __STDC_HOSTED__ 1", "#define __STDC_UTF_16__ 1",
                 "#define __STDC_UTF_32__ 1"}
STANDARD_C17 = STANDARD_BOTH | {"#define __STDC_VERSION__ 201710L"}


def misplaced_numbers(text):
    """Each number of the text that is not the line it stands on, as the
    linemarkers and the lines after them count; with the line."""
    line, misplaced = 0, []
    for text_line in text.splitlines():
        if text_line.startswith("# "):
            line = int(text_line.split()[1])
            continue
        if not text_line.startswith("#"):
            misplaced += [(word, line) for word in text_line.split()
                          if word.isdigit() and int(word) != line]
        line += 1
    return misplaced


def raw_spellings(output):
    return [line.split("\t")[1] for line in output.decode().splitlines()
            if line.split("\t")[0] != "EOF"]


class TextOutput(unittest.TestCase):
    def test_output_tokenises_to_the_same_tokens(self):
        source = "a+ +b x- -y p/ /q 1 .2 a. .b %: %: <: : c++ +d L 'x' \"s\" e/**/f\n"
        printed = run(["-P", "FILE"], source)
        self.assertEqual(printed.returncode, 0, printed.stderr)
        again = run(["--raw-tokens", "-", "-P"], stdin=printed.stdout)
        first = run(["--raw-tokens", "FILE"], source)
        self.assertEqual(raw_spellings(again.stdout), raw_spellings(first.stdout))

    def test_blanks_only_where_written_or_where_tokens_would_paste(self):
        # (source, options, the printed line)
        cases = [
            ("1+1 20-2 a=b x [ y ]\n", [], "1+1 20-2 a=b x [ y ]"),
            ("#define plus +\n+plus -plus\n", [], "+ + -+"),
            ("#define E 1e\nE+1\n", [], "1e +1"),
            ("#define id(x) x\nid(a)id(b) x=id(=) id(-)-\n", [], "a b x= = - -"),
            ('#define cat(a,b) a ## b\ncat("",c)\n', ["-std=c17"], '"" c'),
            ('#define cat(a,b) a ## b\ncat("",c)\n', ["-x", "c++", "-std=c++98"], '"" c'),
            ('#define s ""\ns x\ns(x)\n', ["-x", "c++", "-std=c++11"], '"" x ""(x)'),
            # "##" before an empty group joins nothing: what follows the
            # group meets the left operand only in the expansion.
            ("#define P(a, ...) a ## __VA_OPT__(b)c\nP(x)\n", ["-x", "c++", "-std=c++20"], "x c"),
            # A kept comment's "/" after "??" would read back as a backslash,
            # after "/" as a comment of its own.
            ("#define QQ ??\nQQ/*c*/ x\n", ["-C", "-trigraphs"], "?? /*c*/ x"),
            ("#define D /\nD/*c*/ x\nD// c\nw\n", ["-C"], "/ /*c*/ x / // c w"),
            ("#define E(a) a\nE(/)/**/ y\n", ["-CC"], "/ /**/ y"),
        ]
        for source, options, expected in cases:
            out = run(["-P"] + options + ["FILE"], source)
            lines = [line for line in out.stdout.decode().splitlines() if line]
            self.assertEqual(" ".join(lines), expected, source)
            # Read back, the text gives what one run gives.
            plain = ["-P"] + [o for o in options if o not in ("-C", "-CC")]
            again = run(plain + ["-"], stdin=out.stdout)
            once = run(plain + ["FILE"], source)
            self.assertEqual(again.stdout.split(), once.stdout.split(), source)

    def test_name_of_a_function_like_macro_not_invoked_keeps_the_blank_after_it(self):
        # The name comes from one argument, what follows it from another.
        source = ("#define f(x) x\n#define g(x, y) x y\n#define S(...) #__VA_ARGS__\n"
                  "#define E(...) S(__VA_ARGS__)\n#define k(x, ...) E(x __VA_ARGS__)\n"
                  "g(f,1.5) g(f,+) g(f,-1)\nk(f,1 2)\n")
        out = run(["-P", "FILE"], source)
        lines = [line for line in out.stdout.decode().splitlines() if line]
        self.assertEqual(lines, ["f 1.5 f + f -1", '"f 1 2"'])

    def test_linemarkers(self):
        out = run(["FILE"], "a\n\n\n\n\n\n\n\n\n\n\nb\n").stdout.decode().splitlines()
        self.assertTrue(out[0].startswith("# 1 \""), out)
        self.assertEqual(out[1], "a")
        self.assertTrue(out[2].startswith("# 12 \""), out)
        self.assertEqual(out[3], "b")
        self.assertNotIn("#", run(["-P", "FILE"], "a\n\n\n\n\n\n\n\n\n\n\nb\n").stdout.decode())

    def test_text_after_printed_pragmas_and_definitions_stays_on_its_line(self):
        # Each __LINE__ must print on the line it stands on, as the
        # linemarkers and the newlines after them count.
        source = ('__LINE__\n#define X 1\n__LINE__\n#pragma foo\n__LINE__\n'
                  '__LINE__ _Pragma("bar")\n__LINE__ _Pragma("baz") __LINE__\n__LINE__\n')
        for options in ([], ["-dD"]):
            self.assertEqual(misplaced_numbers(run(options + ["FILE"], source).stdout.decode()),
                             [], options)

    # Tokens printed over several lines, and what follows them.
    MULTI_LINE_TOKENS = [
        ("/* a\nb */ x\ny __LINE__\n__LINE__\n", ["-C"]),
        ("x /* a\n\nb */\n__LINE__ /* c\n */ __LINE__\n__LINE__\n", ["-C"]),
        ("#define X /* multi\n line */ a\nX\nY __LINE__\n__LINE__\n", ["-CC"]),
        ('x\ny R"x(a\nb\nc)x" y\nz __LINE__\n__LINE__\n', ["-x", "c++"]),
        # A comment longer than the printer's buffer.
        ("/* " + "c" * 70000 + "\n */ x\ny __LINE__\n", ["-C"]),
    ]

    def test_lines_after_a_token_printed_over_several_lines_keep_their_numbers(self):
        for source, options in self.MULTI_LINE_TOKENS:
            out = run(options + ["FILE"], source)
            self.assertEqual(misplaced_numbers(out.stdout.decode()), [], source)

    @unittest.skipIf(shutil.which("clang") is None, "clang is not installed")
    def test_clang_places_the_lines_after_a_kept_comment_alike(self):
        for source, options in self.MULTI_LINE_TOKENS:
            if "-x" not in options:
                out = run(["-E"] + options + ["FILE"], source, program="clang")
                self.assertEqual(misplaced_numbers(out.stdout.decode()), [], source)

    def test_kept_comment_over_cr_lf_lines_has_one_newline_per_line(self):
        # Wherever a kept comment is spelled: text, definitions, strings.
        cases = [
            ("x /* a\r\nb */ y\r\n", ["-C"], "x /* a\nb */ y\n"),
            ("#define M /* a\r\nb */ 1\r\n", ["-CC", "-dD"], "#define M /* a\nb */ 1\n"),
            ("#define M /* a\r\nb */ 1\r\n", ["-CC", "-dM"], "#define M /* a\nb */ 1\n"),
            ("#define S(x) #x\r\nS(/* a\r\nb */)\r\n", ["-CC"], '"/* a\nb */"\n'),
        ]
        for source, options, expected in cases:
            out = run(["-undef", "-P"] + options + ["FILE"], source).stdout.decode()
            self.assertIn(expected, out, (source, options))

    def test_linemarkers_quote_file_names_and_count_lines_unsigned(self):
        source = ('#line 6 "a\\"q.c"\nx\n#line 7 "b\\\\c.h"\ny\n# 1 "i\\"h.h" 1\nz\n'
                  '# 8 "b\\\\c.h" 2\nw\n#line 2147483647\nu\n' + "\n" * 10 +
                  'v\n# 4000000000 "z.c"\nt\n')
        out = run(["FILE"], source)
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertEqual(out.stdout.decode().splitlines()[1:], [
            '# 6 "a\\"q.c"', 'x', '# 7 "b\\\\c.h"', 'y', '# 1 "i\\"h.h" 1', 'z',
            '# 8 "b\\\\c.h" 2', 'w', '# 2147483647 "b\\\\c.h"', 'u',
            '# 2147483658 "b\\\\c.h"', 'v', '# 4000000000 "z.c"', 't'])

    def test_linemarker_flags_are_kept(self):
        # A system header of C linkage keeps its 4 after the 3.
        source = 'a\n# 1 "foo.h" 1 3 4\nx\n# 1 "bar.h" 1 3\ny\n# 3 "foo.h" 2 3 4\nz\n'
        out = run(["FILE"], source).stdout.decode().splitlines()
        self.assertEqual([line for line in out if line.startswith("# ")][1:4],
                         ['# 1 "foo.h" 1 3 4', '# 1 "bar.h" 1 3', '# 3 "foo.h" 2 3 4'])

    def test_comments_kept(self):
        out = run(["-P", "-C", "FILE"], "a /* b */ c // d\n").stdout.decode()
        self.assertEqual(out.strip(), "a /* b */ c // d")
        out = run(["-P", "FILE"], "a /* b */ c // d\n").stdout.decode()
        self.assertEqual(out.strip(), "a c")

    def test_definition_restored_by_pop_macro_keeps_its_comments_and_no_line(self):
        source = ('#define X /* multi\n line */ 1\n#pragma push_macro("X")\n'
                  '#pragma pop_macro("X")\n__LINE__\nX\n')
        for options, expected in ((["-CC"], ["5", "/*", "multi", "line", "*/", "1"]),
                                  (["-C"], ["5", "1"]), ([], ["5", "1"])):
            out = run(options + ["-P", "FILE"], source)
            self.assertEqual(out.stdout.decode().split(), expected, options)

    def test_ident_and_unknown_pragmas_are_printed_at_their_lines(self):
        source = ('a\n#ident "x"\nb\n#pragma foo bar\nc\n#sccs "y"\n  #pragma  weird   stuff\n'
                  'd\n\n\n\n\n\n\n\n\n\n#pragma far\ne\n')
        lines = ['a', '#ident "x"', 'b', '#pragma foo bar', 'c', '#ident "y"',
                 '#pragma weird stuff', 'd']
        out = run(["-P", "FILE"], source)
        self.assertEqual(out.stdout.decode().splitlines(), lines + ["#pragma far", "e"])
        # With linemarkers each stands at its source line.
        out = run(["FILE"], source).stdout.decode().splitlines()
        self.assertEqual(out[1:9], lines)
        self.assertEqual(out[9:], ['# 18 "%s"' % out[0].split('"')[1], "#pragma far", "e"])

    def test_directives_only_copies_text_and_keeps_definitions(self):
        source = "#define N 1 /* one */\nint a = N; // N\n#if N\n  x  /* # */ y\n#else\nz\n#endif\n"
        out = run(["-undef", "-P", "-fdirectives-only", "FILE"], source)
        self.assertEqual(out.returncode, 0, out.stderr)
        lines = out.stdout.decode().splitlines()
        self.assertIn("#define N 1", lines)
        self.assertIn("int a = N; // N", lines)
        self.assertIn("  x  /* # */ y", lines)
        self.assertNotIn("z", lines)
        marked = run(["-undef", "-fdirectives-only", "FILE"], "#define A\n" + "\n" * 20 + "b\n")
        # The text is copied with its empty lines, so b stays on line 22.
        self.assertEqual(marked.stdout.decode().splitlines().index("b"), 22)

    def test_directives_only_reports_unterminated_comment(self):
        out = run(["-fdirectives-only", "FILE"], "a /* open")
        self.assertEqual(out.returncode, 1)
        self.assertIn("unterminated comment", out.stderr.decode())

    def test_directives_only_text_runs_again_as_the_source_does(self):
        # (source, the tokens of a full run)
        cases = [
            # push_macro and pop_macro stay, so a second run restores M.
            ('#define M 1\n#pragma push_macro("M")\n#undef M\n#define M 2\n'
             '#pragma pop_macro("M")\nM\n', ["1"]),
            ('#pragma push_macro("M")\n#define M 2\n#pragma pop_macro("M")\nM\n', ["M"]),
            ('#pragma push_macro("__INCLUDE_LEVEL__")\n#undef __INCLUDE_LEVEL__\n'
             '#define __INCLUDE_LEVEL__ 7\n#pragma pop_macro("__INCLUDE_LEVEL__")\n'
             '__INCLUDE_LEVEL__\n', ["0"]),
            # A splice between "*" and "/" closes the comment.
            ("a /* *\\\n/ b\n#define B 3\nB\n", ["a", "b", "3"]),
            # A kept line takes the comment that runs on from it, and its
            # splices keep the lines after it where they were.
            ('#define A 1\n#pragma push_macro("A") /* save\n   it */\n#undef A\nx A\n'
             '#pragma pop_macro("A")\ny A\n', ["x", "A", "y", "1"]),
            ('#define A 1\n#pragma push_\\\nmacro("A")\n#undef A\nA __LINE__\n'
             '#pragma pop_macro("A")\nA __LINE__\n', ["A", "5", "1", "7"]),
            ("#/* one\ntwo */ three\nfour\n", ["#", "three", "four"], ["-x", "assembler-with-cpp"]),
            # Strict C90 reads "//" in a directive as two "/".
            ('#pragma push_macro("A") // c \\\n/* x\n*/ y\nz\n', ["z"], ["-std=c89"]),
            # A comment kept as a token comes before the "#": no directive.
            ("/* c */ #error e\nf\n", ["/*", "c", "*/", "#error", "e", "f"], ["-C"]),
            ("/* a\n b */ #x\ny\n", ["/*", "a", "b", "*/", "#x", "y"], ["-C"]),
            # A directive stays on the line of what led it.
            ("/* a\n b */ #define B 3\nB __LINE__\n", ["3", "3"]),
            ("\0#undef B\n__LINE__\n", ["2"]),
            # A lone carriage return ends a line that a directive follows.
            ("A\r#\n__LINE__\n", ["A", "3"]),
            ("A\r%\\\n:\n__LINE__\n", ["A", "4"]),
            # A pragma line kept whatever comes before its name.
            ('#define A 1\n#\fpragma push_macro("A")\n#undef A\n#define A 6\n'
             '#pragma pop_macro("A")\ny A\n', ["y", "1"]),
            # The name a kept pop_macro removes takes no line before it.
            ('#define A 1\n#pragma push_macro("A")\n#pragma pop_macro("A")\nA __LINE__\n',
             ["1", "4"]),
            # Lines skipped or dropped, however many, are kept as newlines.
            ("#if 0\n" + "x\n" * 9 + "#endif\n__LINE__\n", ["12"]),
            # Lone carriage returns before a directive, each a line end of
            # its own, and a splice before an empty line ended so.
            ("x\r\r#define L __LINE__\rL\r", ["x", "4"]),
            ("x \\\r\r#define A 1\rA __LINE__\r", ["x", "1", "4"]),
            ("x ??/\r\r#define A 1\rA __LINE__\r", ["x", "1", "4"], ["-trigraphs"]),
            # A backslash that ends a printed line keeps an empty comment
            # after it, so that the newline does not splice the next line.
            ("#define M a \\ /* c */\n#define N 1\nN M\n", ["1", "a", "\\/**/"]),
            ("#pragma omp x \\ /* d */\nx\n", ["#pragma", "omp", "x", "\\/**/", "x"]),
            # An unknown pragma's line is in the text once, as written.
            ("#pragma x  y /* c */\nz\n", ["#pragma", "x", "y", "z"]),
            ("__LINE__\\", ["1\\/**/"]),
            ("x ??/", ["x", "\\/**/"], ["-trigraphs"]),
            # ... also after text longer than the printer's buffer.
            ("y" * 70000 + " \\", ["y" * 70000, "\\/**/"]),
            # ... and with blanks of any kind after it, however many, the
            # printer's buffer ending among them or past them.
            ("y" * 70000 + " \\" + " " * 15, ["y" * 70000, "\\/**/"]),
            ("y" * 70000 + " \\" + " " * 16, ["y" * 70000, "\\/**/"]),
            ("y" * 70000 + " \\" + " \t\f\v\0" * 40, ["y" * 70000, "\\/**/"]),
            ("y \\" + " " * 70000, ["y", "\\/**/"]),
            ("y" * 70000 + " ??/" + " " * 13, ["y" * 70000, "\\/**/"], ["-trigraphs"]),
            ("y" * 70000 + " ??/" + " " * 14, ["y" * 70000, "\\/**/"], ["-trigraphs"]),
            ("y ??/" + "\t" * 70000, ["y", "\\/**/"], ["-trigraphs"]),
            # ... and a "??" and "/" that a splice joined, printed apart, the
            # printer's buffer going out between them or not.
            *[("y" * n + " ?\\\n?/", ["y" * n, "??//**/"], ["-trigraphs"])
              for n in range(65522, 65530)],
        ]
        for source, tokens, *options in cases:
            args = ["-undef", "-P"] + (options[0] if options else [])
            direct = run(args + ["FILE"], source)
            self.assertEqual((direct.returncode, direct.stdout.decode().split()), (0, tokens))
            staged = run(args + ["-fdirectives-only", "FILE"], source)
            self.assertEqual(staged.returncode, 0, staged.stderr)
            again = run(args + ["FILE"], staged.stdout.decode())
            self.assertEqual((again.returncode, again.stdout.decode().split()), (0, tokens),
                             source)

    def test_printed_text_reads_back_as_itself(self):
        # A backslash last on a printed line (a definition's, a pragma's, a
        # file's without a newline) must not splice the line after it: the
        # text printed again is the same.
        cases = [
            ("#define M a \\ /* c */\n#define N 1\nN M\n", ["-dD"]),
            ("#define M a \\ /* c */\n#define N 1\n", ["-dM"]),
            ("#pragma omp x \\ /* d */\nx\n", []),
            ('_Pragma("omp y \\\\")x\n', []),
            ("x __LINE__ \\", []),
            ("x ??/", ["-trigraphs"]),
            ("x // c ??/", ["-C", "-trigraphs"]),
        ]
        for source, options in cases:
            args = ["-undef", "-P"] + options + ["FILE"]
            first = run(args, source)
            again = run(args, first.stdout.decode())
            self.assertEqual(again.stdout, first.stdout, source)
            self.assertNotIn(b"backslash", again.stderr, source)

    def test_directives_only_text_reports_at_the_lines_of_the_source(self):
        cases = [
            # Two lone carriage returns before a directive stay two line ends.
            ("#pragma VUZ poison Q\rx\r\r#define A\r  Q\r", ["5:3"]),
            # The name a kept pop_macro removes takes no line before it.
            ('#define A 1\n#pragma push_macro("A")\n#pragma pop_macro("A") it\'s\n', ["3:26"]),
        ]
        def places(out):
            return [line.split(": ")[0].split(":", 1)[1] for line in out.stderr.decode().splitlines()
                    if ": error: " in line or ": warning: " in line]
        for source, expected in cases:
            self.assertEqual(places(run(["-P", "FILE"], source)), expected)
            for options in (["-P"], []):
                staged = run(options + ["-fdirectives-only", "FILE"], source)
                again = run(["-P", "FILE"], staged.stdout.decode())
                self.assertEqual(places(again), expected, (source, options))

    def test_directives_only_kept_pragma_lines_report_once_over_the_two_runs(self):
        # (source, what the two runs report together, as a full run does)
        quote = "warning: missing terminating ' character"
        poison = "error: invalid #pragma VUZ poison directive"
        cases = [
            ("#pragma VUZ poison Q\nQ\n", ['error: attempt to use poisoned "Q"']),
            ("#define Q 1\n#pragma VUZ poison Q\n", ['warning: poisoning existing macro "Q"']),
            ("#pragma VUZ poison 1\n", ["error: invalid #pragma VUZ poison directive"]),
            ("#pragma VUZ poison Q 'x\n", [quote, "error: invalid #pragma VUZ poison directive"]),
            # A backslash ending a kept line that has no newline splices nothing.
            ('#pragma push_macro("B") \\', []),
            # What the rest of a kept line holds is reported by the run over
            # the text, which reads that line again.
            ('#define A 1\n#pragma push_macro("A") /* open', ["error: unterminated comment"]),
            ("#pragma push_macro(\"A\") it's\n", [quote]),
            ('#pragma VUZ poison Q\n#pragma push_macro("Q")\n#pragma pop_macro("Q")\n',
             ['error: attempt to use poisoned "Q"'] * 2),
            # A line that settles everything in the first run is not kept,
            # and that run reports it.
            ("#pragma pop_macro(\"A\") it's\n", [quote]),
            ("#pragma push_macro(A) it's\n", ["error: invalid #pragma push_macro directive", quote]),
            ("#pragma pop_macro(\0\"A\") it's\n", ["warning: null character(s) ignored", quote]),
            # A raw string in a kept line ends with the line, as the
            # directive reads it; the lines after it are text, once.
            ('#define A 1\n#pragma push_macro("A") R"x(\nb\n)x"\nc __LINE__\n',
             ["error: unterminated raw string", 'warning: missing terminating " character']),
            # Every pragma line that the directives-only run does not
            # settle stays in the text, whatever comes before its name.
            ("#/**/pragma VUZ poison Q 1\nQ\n", [poison, 'error: attempt to use poisoned "Q"']),
            ("#\fpragma VUZ poison Q 1\nQ\n", [poison, 'error: attempt to use poisoned "Q"']),
            ("#\vpragma VUZ poison Q 1\nQ\n", [poison, 'error: attempt to use poisoned "Q"']),
            # A run that reads tokens hands out no text: it reports all.
            ('#pragma VUZ poison Q 1\n_Pragma("VUZ poison R 2")\n', [poison] * 2, ["-dM"]),
            ('#pragma VUZ poison Q 1\n_Pragma("VUZ poison R 2")\n', [poison] * 2, ["-M"]),
            ('#pragma VUZ poison Q 1\n_Pragma("VUZ poison R 2")\n', [poison] * 2, ["--tokens"]),
            ("#pragma VUZ poison Q 1\n#if 1\n#endif\n", [poison], ["--if-values"]),
            ("#pragma VUZ poison Q 1\n", [poison] * 2, ["-imacros", "FILE"]),
            # The text carries the line with the newline that ends it.
            ('#pragma push_macro("B") \\\n', ["warning: backslash-newline at end of file"]),
            # A text line that the end of the file leaves open over a splice
            # is reported by the first run, its text ending in a newline.
            ("x\\\ny", ["warning: backslash-newline at end of file"]),
            ("/* c \\\n*/", ["warning: backslash-newline at end of file"]),
            # What is reported as a kept pragma's name and operand are read.
            ('#pragma VUZ poison push_macro\n#pragma push_macro("A")\n',
             ['error: attempt to use poisoned "push_macro"']),
            ('#define A 1\n#pragma push_macro("A")\n#pragma pop_macro(\0"A")\n',
             ["warning: null character(s) ignored"]),
            ('#pragma push_macro(\\ \n"A")\n', ["warning: backslash and newline separated by space"]),
            # A report whose ranges carry labels waits as well.
            ('#pragma /* \u202e */ VUZ poison Q\n',
             ["warning: unpaired UTF-8 bidirectional control character detected [-Wbidi-chars=]"]),
            # An unknown pragma's line stays in the text as written, and the
            # run over the text reports what it holds.
            ("#pragma x it's\n", [quote]),
            ("#pragma other x /*\n*/'x\n", [quote]),
            ('#pragma x R"z(\nb\n)z"\n', ["error: unterminated raw string",
                                         'warning: missing terminating " character'],
             ["-x", "c++", "-std=c++11"]),
        ]
        for source, reports, *options in cases:
            options = options[0] if options else []
            def reported(out):
                return [line.split(": ", 1)[1] for line in out.stderr.decode().splitlines()
                        if ": error: " in line or ": warning: " in line]
            direct = run(["-undef", "-P"] + options + ["FILE"], source)
            self.assertEqual(reported(direct), reports)
            staged = run(["-undef", "-P", "-fdirectives-only"] + options + ["FILE"], source)
            # Only text is run again.
            runs = [staged]
            if not set(options) & {"-dM", "-M", "--tokens", "--if-values"}:
                runs.append(run(["-undef", "-P", "FILE"], staged.stdout.decode()))
            self.assertEqual(sum((reported(out) for out in runs), []), reports, (source, options))
            self.assertEqual(max(out.returncode for out in runs), direct.returncode,
                             (source, options))

    def test_deferred_pragma_lines_stand_at_their_lines_in_both_runs(self):
        deferred = ["-undef", "-P", "--deferred-pragma=omp:parallel", "--deferred-pragma=go"]
        source = ('#define A 1\nx\n#pragma omp parallel for(A) \\\n  y\nA __LINE__\n'
                  '_Pragma("go on") z\n#pragma omp other A\n#pragma omp parallel /* a\n'
                  'b */ c\nA __LINE__\n')
        lines = ["", "x", "#pragma omp parallel for(A) y", "", "1 5", "#pragma go on", "z",
                 "#pragma omp other A", "#pragma omp parallel c", "", "1 10"]
        out = run(deferred + ["FILE"], source)
        self.assertEqual((out.returncode, out.stdout.decode().splitlines()), (0, lines),
                         out.stderr)
        # The directives-only text keeps the lines, which a second run reads
        # as the source's.
        staged = run(deferred + ["-fdirectives-only", "FILE"], source)
        self.assertEqual(staged.returncode, 0, staged.stderr)
        again = run(deferred + ["FILE"], staged.stdout.decode())
        self.assertEqual((again.returncode, again.stdout.decode().split()),
                         (0, " ".join(lines).split()))
        # Given twice, spelled with an empty namespace or not, it is
        # deferred once.
        tokens = run(["--tokens", "--deferred-pragma=go", "--deferred-pragma=:go",
                      "--deferred-pragma=::go", "FILE"], "#pragma go x\n")
        self.assertEqual(tokens.returncode, 0, tokens.stderr)
        # A name as both a pragma and a namespace, or no name, is no option.
        for clash in (["go", "go:x"], ["omp:parallel", "omp"], ["omp:"]):
            out = run(["--deferred-pragma=" + w for w in clash] + ["FILE"], "x\n")
            self.assertIn(b"malformed option", out.stderr)
            self.assertNotIn(b"internal compiler error", out.stderr)
        self.assertEqual([line.split("\t")[0] for line in tokens.stdout.decode().splitlines()],
                         ["PRAGMA", "NAME", "PRAGMA_EOL", "EOF"])

    def test_module_lines_in_every_mode(self):
        source = ("#define M(x) x\n#define E\nexport module m E;\nimport M(x);\nmodule;\n"
                  "int y = M(1);\n")
        module = ["-x", "c++", "-std=c++20", "-fmodules-ts"]
        for mode in [[], ["-P"], ["-CC"], ["-dD"], ["-fdirectives-only"], ["--tokens"],
                     ["--raw-tokens"], ["--locations"]]:
            out = run(module + mode + ["FILE"], source)
            self.assertEqual((out.returncode, out.stderr.decode()), (0, ""), mode)
            if mode == ["--tokens"]:
                self.assertEqual(out.stdout.decode().count("PRAGMA_EOL\t\t"), 3)
        # Each control line ends its own line, as the text is read again.
        text = run(module + ["-P", "FILE"], source).stdout.decode().split("\n")
        self.assertEqual([" ".join(line.split()) for line in text if line.strip()],
                         ["export module m ;", "import x;", "module ;", "int y = 1;"])

    def test_standard_input(self):
        out = run(["-P", "-"], stdin=b"x y\n")
        self.assertEqual(out.stdout.decode().strip(), "x y")


def run_in_directory(args, files):
    """ppdump ARGS run in a new directory holding FILES ({name: text}), so
    that its reports name the files as given; file names may hold any byte
    but "/" and NUL."""
    with tempfile.TemporaryDirectory() as directory:
        for name, text in files.items():
            with open(os.path.join(directory.encode(), os.fsencode(name)), "wb") as f:
                f.write(text.encode())
        return subprocess.run([PPDUMP] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              cwd=directory)


def as_literal_body(text):
    """TEXT inside a string literal that reads back as TEXT."""
    return "".join("\\%03o" % ord(c) if ord(c) < 0x20 or c == "\x7f" else
                   "\\" + c if c in '\\"' else c for c in text)


class SavedTexts(unittest.TestCase):
    def test_every_byte_of_a_saved_printed_or_read_again_text_is_kept(self):
        # Definitions (the line as printed, a use, its dialect) whose
        # literals hold NULs, before and after the operators.
        definitions = [
            ("NUL in a string", '#define A "a\0b" x', "A", "c17"),
            ("NUL in a character", "#define A '\0' x", "A", "c17"),
            ("NUL after #x", '#define A(x) x "\0" #x', "A(1)", "c17"),
            ("NUL before #x", "#define A(x) #x '\0'", "A(1)", "c17"),
            ("NUL in __VA_OPT__", '#define A(...) __VA_OPT__("\0")', "A(1)", "c2x"),
        ]

        def push_pop(line, use, std):
            # Output and reports as without the pragmas, byte for byte.
            pragmas = '#pragma push_macro("A")\n#pragma pop_macro("A")\n'
            popped = run_in_directory(["-std=" + std, "in.c"],
                                      {"in.c": line + "\n" + pragmas + use + "\n"})
            plain = run_in_directory(["-std=" + std, "in.c"],
                                     {"in.c": line + "\n\n\n" + use + "\n"})
            self.assertEqual((popped.returncode, popped.stdout, popped.stderr),
                             (plain.returncode, plain.stdout, plain.stderr))

        def printed(options):
            def route(line, use, std):
                out = run(["-std=" + std, "-P"] + options + ["FILE"], line + "\n" + use + "\n")
                self.assertIn(line.encode(), out.stdout.split(b"\n"))
            return route

        def pragma_operator(line, use, std):
            # The line as a pragma's operand, as the unknown pragma it is.
            body = line.split(" ", 2)[2]
            source = '_Pragma("foo %s") x\n' % body.replace("\\", "\\\\").replace('"', '\\"')
            out = run(["-std=" + std, "-P", "FILE"], source)
            lines = out.stdout.split(b"\n")
            self.assertEqual([lines[0], lines[1].strip()], [("#pragma foo " + body).encode(), b"x"])
            # The operand's NUL is reported once, where the operator's string has it.
            self.assertEqual(out.stderr.count(b"null character(s) preserved in literal"), 1)

        routes = [("push and pop", push_pop), ("-dM", printed(["-dM"])),
                  ("-dD", printed(["-dD"])), ("directives only", printed(["-fdirectives-only"])),
                  ("_Pragma", pragma_operator)]
        for (shape, line, use, std), (route_name, route) in itertools.product(definitions, routes):
            with self.subTest(shape=shape, route=route_name):
                route(line, use, std)

        # File names with a byte a string literal cannot hold as it is: the
        # built-in string macros spell it as an escape.
        def line_name(macro, options=()):
            def route(name):
                out = run_in_directory(list(options) + ["in.c"], {"in.c": '#line 1 "d/%s"\n%s\n'
                                                             % (as_literal_body(name), macro)})
                base = name if macro == "__FILE_NAME__" else "d/" + name
                return out, base
            return route

        def base_file(name):
            return run_in_directory([name + ".c"], {name + ".c": "__BASE_FILE__\n"}), name + ".c"

        def forced_include(name):
            out = run_in_directory(["-include", name, "in.c"], {name: "__FILE__\n", "in.c": "\n"})
            return out, "./" + name

        names = [("CR", "c\rr"), ("ESC", "c\x1br"), ("BEL and DEL", "\x07c\x7f")]
        name_routes = [("__FILE__", line_name("__FILE__")),
                       ("__FILE_NAME__", line_name("__FILE_NAME__")),
                       ("__BASE_FILE__", base_file), ("-include", forced_include),
                       ("traditional __FILE__", line_name("__FILE__", ["-traditional-cpp"]))]
        for (shape, name), (route_name, route) in itertools.product(names, name_routes):
            with self.subTest(shape=shape, route=route_name):
                out, spelled = route(name)
                self.assertEqual(out.returncode, 0, out.stderr)
                self.assertIn(('"%s"' % as_literal_body(spelled)).encode(), out.stdout)

    def test_a_printed_file_name_reads_back_and_works_no_terminal(self):
        # (the byte, a name holding it, how a linemarker and __FILE__ spell
        # it): what a string literal cannot hold raw and what would work a
        # terminal are escaped, the whole of a UTF-8 C1 control; nothing else.
        names = [
            ("CR", b"q\rw", rb"q\015w"),
            ("ESC, a digit after it", b"e\x1b[31mz\x1b1", rb"e\033[31mz\0331"),
            ("BEL", b"b\x07l", rb"b\007l"),
            ("VT and FF", b"\x0bv\x0c", rb"\013v\014"),
            ("DEL", b"d\x7fl", rb"d\177l"),
            ("newline", b"n\nl", rb"n\nl"),
            ("backslash and quote", b'b\\q"', rb'b\\q\"'),
            ("TAB", b"t\tb", b"t\tb"),
            ("C1 as a byte", b"c\x9b1\x80\x9f", rb"c\2331\200\237"),
            ("C1 as UTF-8", b"c\xc2\x9b1\xc2\x80", rb"c\302\2331\302\200"),
            ("no control above C1", "\u00a0\u00e9\u2028".encode() + b"\xa0\xe9\xff",
             "\u00a0\u00e9\u2028".encode() + b"\xa0\xe9\xff"),
            # Read again with trigraphs on, "??=" would be "#"; off, a warning.
            ("trigraphs", b"t??=q???-", rb"t?\077=q??\077-"),
        ]

        def works_a_terminal(text):
            return any(ord(c) < 0x20 and c not in "\t\n" or 0x7f <= ord(c) < 0xa0 or
                       0xdc80 <= ord(c) < 0xdca0 for c in text.decode("utf-8", "surrogateescape"))

        # Each route gives its text, the name's literal and the flags after it.
        def line_directive(options):
            def route(name, spelled):
                # The name written with octal escapes only.
                body = "".join(chr(b) if 0x20 <= b < 0x7f and b not in b'\\"?' else "\\%03o" % b
                               for b in name)
                out = run_in_directory(options + ["in.c"],
                                       {"in.c": '#line 1 "%s"\n__FILE__\n' % body})
                return out, b'"' + spelled + b'"', b""
            return route

        def forced_include(name, spelled):
            files = {"in.c": "\n", os.fsdecode(name): "__FILE__\n"}
            out = run_in_directory(["-include", os.fsdecode(name), "in.c"], files)
            return out, b'"./' + spelled + b'"', b" 1"

        routes = [("text", line_directive([])), ("-dD", line_directive(["-dD"])),
                  ("directives only", line_directive(["-fdirectives-only"])),
                  ("traditional", line_directive(["-traditional-cpp"])),
                  ("-include", forced_include)]
        for (byte, name, spelled), (route_name, route) in itertools.product(names, routes):
            with self.subTest(byte=byte, route=route_name):
                out, literal, flags = route(name, spelled)
                marker = b"# 1 " + literal + flags
                self.assertEqual((out.returncode, out.stderr), (0, b""))
                lines = out.stdout.split(b"\n")
                self.assertIn(marker, lines)
                self.assertFalse(works_a_terminal(out.stdout), out.stdout)
                # Read again, with trigraphs off or on, the text names the same
                # file, without a report.
                lines.insert(lines.index(marker) + 1, b"__FILE__")
                for trigraphs in [[], ["-trigraphs"]]:
                    again = run(trigraphs + ["-"], stdin=b"\n".join(lines))
                    self.assertEqual((again.returncode, again.stderr), (0, b""))
                    printed = again.stdout.split(b"\n")
                    self.assertEqual(printed[printed.index(marker) + 1], literal)

    def test_a_macro_stack_operand_holding_a_nul_names_no_macro(self):
        # "A" and a NUL is no name, as "A B" is none: nothing is saved, and
        # A stays undefined.
        source = '#define A 1\n#pragma push_macro("A\0")\n#undef A\n#pragma pop_macro("A\0")\nA\n'
        out = run(["-P", "FILE"], source)
        self.assertEqual(out.stdout.split(), [b"A"])


class Inspection(unittest.TestCase):
    def test_raw_tokens(self):
        out = run(["--raw-tokens", "-std=c++20", "FILE"], "x<=>y\n").stdout.decode()
        self.assertEqual(out.splitlines(), ["NAME\tx\tLINE_START\t1:1", "OP\t<=>\t-\t1:2",
                                            "NAME\ty\t-\t1:5", "EOF\t\tLINE_START\t2:0"])

    def test_lines_with_notes(self):
        out = run(["--lines", "-trigraphs", "FILE"], "a \\\nb??=\n").stdout.decode()
        self.assertEqual(out.splitlines(), ["1: a b#", "  note 2 splice", "  note 3 ??="])


class MacroModes(unittest.TestCase):
    def test_dump_macros(self):
        # -undef keeps the language standard's own macros, as compilers do.
        source = "#define f(a, ...) #a a##__VA_ARGS__\n#define g 1\n#undef g\n"
        cases = [([], STANDARD_C17),
                 (["-x", "c++"], STANDARD_BOTH | {"#define __cplusplus 201703L"})]
        for options, predefined in cases:
            out = run(["-undef", "-dM"] + options + ["FILE"], source)
            self.assertEqual(set(out.stdout.decode().splitlines()),
                             predefined | {"#define f(a,...) #a a ##__VA_ARGS__"}, options)

    def test_definitions_kept_in_the_text(self):
        out = run(["-undef", "-P", "-dD", "FILE"], "#define g 1\ng\n#undef g\ng\n")
        self.assertEqual(out.stdout.decode().split(), ["#define", "g", "1", "1", "#undef", "g", "g"])

    def test_expanded_tokens(self):
        out = run(["--tokens", "FILE"], "#define A(x) x+1\nA(2)\n").stdout.decode()
        self.assertEqual(out.splitlines(), ["NUMBER\t2\t-\t2:1\t2:3", "OP\t+\t-\t2:1\t1:15",
                                            "NUMBER\t1\t-\t2:1\t1:16", "EOF\t\tLINE_START\t3:0\t3:0"])

    def test_report_inside_an_expansion(self):
        # Placed where the token was spelled, or at the expansion point when
        # expansions are not tracked; quoted there.
        text = "#define CAT(a,b) a ## b\n#define G(x) CAT(x, -)\nint y = G(+);\n"
        for level, column in (("2", 11), ("1", 11), ("0", 9)):
            out = run(["-P", "-ftrack-macro-expansion=" + level, "FILE"], text)
            lines = out.stderr.decode().splitlines()
            self.assertTrue(lines[0].endswith(":3:%d: error: pasting \"+\" and \"-\" does not give "
                                              "a valid preprocessing token" % column), lines)
            self.assertEqual(lines[1:3], [" int y = G(+);", " " * column + "^"])
            self.assertEqual(out.returncode, 1)

    def test_location_chains(self):
        out = run(["--locations", "FILE"], "#define A x\n#define B(y) [y A]\nB(z)\n")
        self.assertEqual([line.split("\t", 3)[3] for line in out.stdout.decode().splitlines()],
                         ["3:1\t2:14", "3:3", "3:1\t2:17\t1:11", "3:1\t2:18"])


@unittest.skipIf(shutil.which("make") is None, "make is not installed")
class DependencyRules(unittest.TestCase):
    """make reads the rules back: every awkward file name must come out of
    make's own parse as the name on disk."""

    NAMES = ["my file.h", "cost$.h", "hash#.h", "odd\\ name.h", "plain.h"]

    def make_with_rules(self, directory, rules):
        with open(os.path.join(directory, "Makefile"), "wb") as f:
            f.write(rules)
            f.write(b"\nall:\n\t@echo made\n")
        return subprocess.run(["make", "-s", "all"], cwd=directory, capture_output=True)

    def test_make_finds_every_quoted_name(self):
        # Every prerequisite exists and has no rule: make succeeds only when
        # its parse of each quoted name is the file's name.
        with tempfile.TemporaryDirectory() as directory:
            source = "".join('#include "%s"\n' % n for n in self.NAMES)
            for name in self.NAMES:
                with open(os.path.join(directory, name), "w") as f:
                    f.write("\n")
            with open(os.path.join(directory, "main.c"), "w") as f:
                f.write(source)
            rules = subprocess.run([PPDUMP, "-M", "-MT", "all", "main.c"], cwd=directory,
                                   capture_output=True)
            self.assertEqual(rules.returncode, 0, rules.stderr)
            made = self.make_with_rules(directory, rules.stdout)
            self.assertEqual(made.returncode, 0, rules.stdout + made.stderr)
            # The oracle can fail: the same names unquoted are not found.
            unquoted = ("all: " + " ".join(self.NAMES) + "\n").encode()
            self.assertNotEqual(self.make_with_rules(directory, unquoted).returncode, 0)

    def test_rules_beside_the_text(self):
        with tempfile.TemporaryDirectory() as directory:
            with open(os.path.join(directory, "x.c"), "w") as f:
                f.write('#include "h.h"\nx\n')
            with open(os.path.join(directory, "h.h"), "w") as f:
                f.write("h\n")
            out = subprocess.run([PPDUMP, "-P", "-MD", "x.c"], cwd=directory, capture_output=True)
            self.assertEqual(out.stdout.decode().split(), ["h", "x"])
            with open(os.path.join(directory, "x.d")) as f:
                self.assertEqual(f.read(), "x.o: x.c h.h\n")
            out = subprocess.run([PPDUMP, "-P", "-MMD", "-MF", "deps.txt", "x.c"], cwd=directory,
                                 capture_output=True)
            with open(os.path.join(directory, "deps.txt")) as f:
                self.assertEqual(f.read(), "x.o: x.c h.h\n")

    def test_missing_header_listed_with_mg(self):
        with tempfile.TemporaryDirectory() as directory:
            with open(os.path.join(directory, "x.c"), "w") as f:
                f.write('#include "gone.h"\n')
            out = subprocess.run([PPDUMP, "-M", "-MG", "x.c"], cwd=directory, capture_output=True)
            self.assertEqual(out.returncode, 0, out.stderr)
            self.assertEqual(out.stdout.decode(), "x.o: x.c gone.h\n")
            out = subprocess.run([PPDUMP, "-M", "x.c"], cwd=directory, capture_output=True)
            self.assertEqual(out.returncode, 1)

    def test_quoted_target_and_default_target(self):
        with tempfile.TemporaryDirectory() as directory:
            with open(os.path.join(directory, "x.c"), "w") as f:
                f.write("x\n")
            out = subprocess.run([PPDUMP, "-M", "-MQ", "a b$", "x.c"], cwd=directory,
                                 capture_output=True)
            self.assertEqual(out.stdout.decode(), "a\\ b$$: x.c\n")
            out = subprocess.run([PPDUMP, "-M", "x.c"], cwd=directory, capture_output=True)
            self.assertEqual(out.stdout.decode(), "x.o: x.c\n")

    def test_module_rules(self):
        """-Mmodules adds the rules of the modules a unit imports and
        provides; -Mno-modules, or no -Mmodules, leaves the unit's rule."""
        module = ["--module=m", "--module-file=m.cmi", "--import=x", "--import=y:p"]
        cases = [
            (["-Mmodules"] + module,
             "u.o m.cmi: u.cc\nu.o m.cmi: x.c++m y:p.c++m\n"
             "m.c++m: m.cmi\n.PHONY: m.c++m\nm.cmi:| u.o\n"
             "CXX_IMPORTS += x.c++m y:p.c++m\n"),
            (["-Mmodules", "-Mno-modules"] + module, "u.o: u.cc\n"),
            (module, "u.o: u.cc\n"),
            (["-Mmodules", "-fmodule-header", "--module-file=u.cmi"],
             "u.o u.cmi: u.cc\n./u.cc.c++m: u.cmi\n.PHONY: ./u.cc.c++m\n"),
        ]
        with tempfile.TemporaryDirectory() as directory:
            with open(os.path.join(directory, "u.cc"), "w") as f:
                f.write("x\n")
            for options, expected in cases:
                out = subprocess.run([PPDUMP, "-M"] + options + ["u.cc"], cwd=directory,
                                     capture_output=True)
                self.assertEqual(out.stdout.decode(), expected, options)


STANDARD_DEFINITIONS = """#define x 3
#define f(a) f(x * (a))
#undef x
#define x 2
#define g f
#define z z[0]
#define h g(~
#define m(a) a(w)
#define w 0,1
#define t(a) a
#define p() int
#define q(x) x
#define r(x,y) x ## y
#define str(x) # x
"""

# The C standard's examples of macro replacement: rescanning, "#" and "##",
# variadic macros and __VA_OPT__, each compared with clang -E.
STANDARD_EXAMPLES = [
    STANDARD_DEFINITIONS + "f(y+1) + f(f(z)) % t(t(g)(0) + t)(1);\n"
    "g(x+(3,4)-w) | h 5) & m\n(f)^m(m);\n"
    "p() i[q()] = { q(1), r(2,3), r(4,), r(,5), r(,) };\n"
    "char c[2][6] = { str(hello), str() };\n",
    "#define str(s) # s\n#define xstr(s) str(s)\n"
    "#define debug(s, t) printf(\"x\" # s \"= %d, x\" # t \"= %s\", x ## s, x ## t)\n"
    "#define INCFILE(n) vers ## n\n#define glue(a, b) a ## b\n#define xglue(a, b) glue(a, b)\n"
    "#define HIGHLOW \"hello\"\n#define LOW LOW \", world\"\n"
    "debug(1, 2);\nfputs(str(strncmp(\"abc\\0d\", \"abc\", '\\4') // this goes away\n"
    "== 0) str(: @\\n), s);\nxstr(INCFILE(2).h)\nglue(HIGH, LOW);\nxglue(HIGH, LOW)\n",
    "#define hash_hash # ## #\n#define mkstr(a) # a\n#define in_between(a) mkstr(a)\n"
    "#define join(c, d) in_between(c hash_hash d)\nchar p[] = join(x, y);\n",
    "#define t(x,y,z) x ## y ## z\nint j[] = { t(1,2,3), t(,4,5), t(6,,7), t(8,9,),\n"
    "t(10,,), t(,11,), t(,,12), t(,,) };\n",
    "#define OBJ_LIKE (1-1)\n#define OBJ_LIKE /* white space */ (1-1) /* other */\n"
    "#define FUNC_LIKE(a) ( a )\n#define FUNC_LIKE( a )( /* note the white space */ \\\n"
    "a /* other stuff on this line\n */ )\nOBJ_LIKE FUNC_LIKE(3)\n",
    "#define debug(...) fprintf(stderr, __VA_ARGS__)\n"
    "#define showlist(...) puts(#__VA_ARGS__)\n"
    "#define report(test, ...) ((test)?puts(#test): printf(__VA_ARGS__))\n"
    "debug(\"Flag\");\ndebug(\"X = %d\\n\", x);\nshowlist(The first, second, and third items.);\n"
    "report(x>y, \"x is %d but y is %d\", x, y);\n",
    "#define F(...) f(0 __VA_OPT__(,) __VA_ARGS__)\n#define G(X, ...) f(0, X __VA_OPT__(,) __VA_ARGS__)\n"
    "#define SDEF(sname, ...) S sname __VA_OPT__(= { __VA_ARGS__ })\n#define EMP\n"
    "F(a, b, c) F() F(EMP) G(a, b, c) G(a, ) G(a) SDEF(foo); SDEF(bar, 1, 2);\n",
    "#define H2(X, Y, ...) __VA_OPT__(X ## Y,) __VA_ARGS__\nH2(a, b, c, d)\n"
    "#define H3(X, ...) #__VA_OPT__(X##X X##X)\nH3(, 0)\n"
    "#define H5A(...) __VA_OPT__()/**/__VA_OPT__()\n#define H5B(X) a ## X ## b\n"
    "#define H5C(X) H5B(X)\nH5C(H5A())\n",
    "#define H4(X, ...) __VA_OPT__(a X ## X) ## b\nH4(, 1)\n",
]


@unittest.skipIf(shutil.which("clang") is None, "clang is not installed")
class StandardExamples(unittest.TestCase):
    def tokens(self, command, text):
        out = subprocess.run(command + ["-"], input=text.encode(), capture_output=True)
        again = subprocess.run([PPDUMP, "--raw-tokens", "-"], input=out.stdout,
                               capture_output=True)
        return [line.split("\t")[1] for line in again.stdout.decode().splitlines()
                if line.split("\t")[0] != "EOF"]

    def ours(self, text):
        return self.tokens([PPDUMP, "-P", "-undef", "-std=c2x"], text)

    def theirs(self, text):
        return self.tokens(["clang", "-E", "-P", "-undef", "-std=c2x", "-x", "c"], text)

    def test_replacement_examples_match_clang(self):
        for text in STANDARD_EXAMPLES:
            self.assertEqual(self.ours(text), self.theirs(text), text)


def include_list(command, directory):
    """The "-H" lines a preprocessor writes for main.c of DIRECTORY."""
    out = subprocess.run(command + ["-H", "-I", "inc", "main.c"], cwd=directory,
                         capture_output=True)
    return [line for line in out.stderr.decode().splitlines() if line.startswith(".")]


INCLUDE_TREE = {
    "inc/a.h": '#include "b.h"\n#include <sub/c.h>\n',
    "inc/b.h": "b\n",
    "inc/sub/c.h": "#ifndef C\n#define C\n#include \"d.h\"\n#endif\n",
    "inc/sub/d.h": "d\n",
    "main.c": "#include <a.h>\n#include <sub/c.h>\n#include <a.h>\n",
}


def file_tree(files):
    """A temporary directory holding FILES, {name: text}."""
    directory = tempfile.TemporaryDirectory()
    for name, text in files.items():
        path = os.path.join(directory.name, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
    return directory


class Assertions(unittest.TestCase):
    def test_answers_from_the_command_line(self):
        source = "#if #machine(arm) && !#machine(x86)\nyes\n#else\nno\n#endif\n"
        for options, expected in ((["-A", "machine=arm"], "yes"), ([], "no"),
                                  (["-A", "machine=arm", "-A", "-machine"], "no"),
                                  (["-A", "machine=arm", "-A", "machine=x86"], "no")):
            out = run(["-P"] + options + ["FILE"], source)
            self.assertEqual(out.stdout.decode().split(), [expected], options)
            self.assertEqual(out.returncode, 0, out.stderr)


class IncludeList(unittest.TestCase):
    def tree(self, files):
        return file_tree(files)

    def test_each_header_entered_is_listed_at_its_depth(self):
        with self.tree(INCLUDE_TREE) as directory:
            self.assertEqual(include_list([PPDUMP], directory),
                             [". inc/a.h", ".. inc/b.h", ".. inc/sub/c.h", "... inc/sub/d.h",
                              ". inc/a.h", ".. inc/b.h"])

    @unittest.skipIf(shutil.which("clang") is None, "clang is not installed")
    def test_list_matches_clang(self):
        with self.tree(INCLUDE_TREE) as directory:
            self.assertEqual(include_list([PPDUMP], directory),
                             include_list(["clang", "-E", "-o", os.devnull], directory))

    def test_remap_files_redirect_header_names(self):
        files = {"inc/header.vuz": "short.h real/a-much-longer-name.h\n",
                 "inc/real/a-much-longer-name.h": "remapped\n", "inc/short.h": "as_named\n",
                 "main.c": "#include <short.h>\n"}
        with self.tree(files) as directory:
            for options, expected in ((["-remap"], "remapped"), ([], "as_named")):
                out = subprocess.run([PPDUMP, "-P", "-I", "inc", "main.c"] + options,
                                     cwd=directory, capture_output=True)
                self.assertEqual(out.stdout.decode().split(), [expected], options)

    def test_headers_read_once_without_a_guard_are_named(self):
        # cut.h's end cuts a macro's arguments short: it has its guard still.
        files = {"inc/bare.h": "x\n", "inc/guarded.h": "#ifndef G\n#define G\n#endif\n",
                 "inc/cut.h": "#ifndef C\n#define C\n#endif\n",
                 "main.c": "#define F(x) x\n#include <bare.h>\n#include <guarded.h>\nF(\n"
                           "#include <cut.h>\n"}
        with self.tree(files) as directory:
            out = subprocess.run([PPDUMP, "-H", "-I", "inc", "main.c"], cwd=directory,
                                 capture_output=True)
            self.assertEqual(out.stderr.decode().splitlines()[-2:],
                             ["Multiple include guards may be useful for:", "inc/bare.h"])

    def test_names_with_controls_are_listed_spelled(self):
        # (name, as listed): ESC and a C1 control are spelled, other UTF-8
        # kept; the list goes by the names themselves, so ESC comes before "0".
        names = [("a\x1b[31m.h", "a<U+001B>[31m.h"), ("a0.h", "a0.h"),
                 ("c\u009b.h", "c<U+009B>.h"), ("e\u4e00.h", "e\u4e00.h")]
        files = {"inc/" + name: "x\n" for name, _ in names}
        files["main.c"] = "".join("#include <%s>\n" % name for name, _ in names)
        with self.tree(files) as directory:
            out = subprocess.run([PPDUMP, "-H", "-I", "inc", "main.c"], cwd=directory,
                                 capture_output=True)
        tree, guards = out.stderr.decode().split("Multiple include guards may be useful for:\n")
        listed = ["inc/" + spelled for _, spelled in names]
        self.assertEqual(tree.splitlines(), [". " + name for name in listed])
        self.assertEqual(guards.splitlines(), listed)

    def test_header_included_from_two_files_of_one_directory_is_one_file(self):
        # z.h, read twice without a guard, is not a header read once.
        files = {"d/x.h": '#include "z.h"\n', "d/y.h": '#include "z.h"\n', "d/z.h": "z\n",
                 "main.c": '#include "d/x.h"\n#include "d/y.h"\n'}
        with self.tree(files) as directory:
            out = subprocess.run([PPDUMP, "-H", "main.c"], cwd=directory, capture_output=True)
            listed = out.stderr.decode().split("Multiple include guards may be useful for:\n")
            self.assertEqual(listed[1].split(), ["d/x.h", "d/y.h"])


def tree_run(files, args):
    """ppdump (or another command) run in a directory holding FILES."""
    with file_tree(files) as directory:
        return subprocess.run(args, cwd=directory, capture_output=True)


def first_report(out):
    return out.stderr.decode().splitlines()[0]


class FileLocations(unittest.TestCase):
    """Where reports about files and directive lines point, as clang points."""

    CASES = [
        # The includer is the line of the #include, not the one after it.
        ({"main.c": '#include "err.h"\n', "err.h": "#error boom\n"},
         "In file included from main.c:1:"),
        # The end of a directive line stays on that line, at its newline.
        ({"main.c": "\n\n#if 1 +\n#endif\n"}, "main.c:3:8: error:"),
        # A missing header is reported at its name.
        ({"main.c": '\n#include "nosuch.h"\n'}, "main.c:2:10: fatal error:"),
        # ... and one named through a macro at the macro's use.
        ({"main.c": '#define HDR "nosuch.h"\n\n#include HDR\n'}, "main.c:3:10: fatal error:"),
    ]

    def test_report_locations(self):
        for files, expected in self.CASES:
            out = tree_run(files, [PPDUMP, "main.c"])
            self.assertTrue(first_report(out).startswith(expected), (files, out.stderr))

    @unittest.skipIf(shutil.which("clang") is None, "clang is not installed")
    def test_clang_points_at_the_same_lines_and_columns(self):
        for files, expected in self.CASES:
            out = tree_run(files, ["clang", "-E", "main.c"])
            where = expected.split(" error:")[0].split(" fatal error:")[0]
            self.assertTrue(first_report(out).startswith(where), (files, out.stderr))


def readable_block_device():
    """A block device this user may open, as a list of at most one path."""
    for name in sorted(os.listdir("/dev")):
        path = os.path.join("/dev", name)
        try:
            if stat.S_ISBLK(os.stat(path).st_mode):
                os.close(os.open(path, os.O_RDONLY))
                return [path]
        except OSError:
            pass
    return []


class FilesAndDirectives(unittest.TestCase):
    def text(self, files, options=()):
        out = tree_run(files, [PPDUMP] + list(options) + ["main.c"])
        return out, out.stdout.decode()

    def test_backslash_ending_a_header_leaves_the_linemarker_after_it(self):
        # (header, options, its tokens): a header longer than the printer's
        # buffer goes out in one piece, its blanks after the backslash too.
        cases = [
            ("h\\", [], ["h\\/**/"]),
            ("h" * 70000 + " \\" + " " * 20, [], ["h" * 70000, "\\/**/"]),
            ("h" * 70000 + " ??/" + " " * 20, ["-trigraphs"], ["h" * 70000, "\\/**/"]),
        ]
        for header, options, tokens in cases:
            files = {"h.h": header, "main.c": '#include "h.h"\nx __LINE__\n'}
            direct = tree_run(files, [PPDUMP, "-P"] + options + ["main.c"]).stdout.decode().split()
            self.assertEqual(direct, tokens + ["x", "2"], options)
            for mode in ([], ["-fdirectives-only"]):
                text = tree_run(files, [PPDUMP] + options + mode + ["main.c"]).stdout.decode()
                again = run(["-P"] + options + ["FILE"], text)
                self.assertEqual((again.stdout.decode().split(), again.stderr), (direct, b""),
                                 options + mode)

    def test_splice_before_a_headers_last_directive_ends_before_the_linemarker(self):
        # The text holds what led the directive, its splice too: an empty
        # line, not the linemarker back to the includer, is spliced to it.
        files = {"h.h": "\\\n#\n", "main.c": '#include "h.h"\nx __LINE__\n'}
        out, text = self.text(files, ["-fdirectives-only"])
        self.assertIn('\\\n\n# 2 "main.c" 2\nx __LINE__\n', text)

    def test_splice_ending_a_header_is_reported_once_over_the_two_runs(self):
        # Its line end is the header's last: a run over directives-only text
        # would find it before the linemarker back to the includer.
        splice = "warning: backslash-newline at end of file"
        for header, options in (("h\\\n", []), ("h \\\r\n\\\n", []), ("h ??/\n", ["-trigraphs"]),
                                ("h // c \\\n", [])):
            files = {"h.h": header, "main.c": '#include "h.h"\nx __LINE__\n'}
            direct = tree_run(files, [PPDUMP, "-P"] + options + ["main.c"])
            staged = tree_run(files, [PPDUMP, "-fdirectives-only"] + options + ["main.c"])
            again = run(["-P"] + options + ["FILE"], staged.stdout.decode())
            def reported(out):
                return [line.split(": ", 1)[1] for line in out.stderr.decode().splitlines()
                        if ": warning: " in line or ": error: " in line]
            self.assertEqual(again.stdout.decode().split(), direct.stdout.decode().split(), header)
            self.assertEqual(reported(staged) + reported(again), reported(direct), header)
            self.assertIn(splice, reported(direct), header)

    def test_file_ends_read_back_as_the_full_run(self):
        # (files, options): the directives-only text run again gives the
        # full run's tokens, each of its reports once, and its status.
        omp = ["--deferred-pragma=omp:parallel"]
        cases = [
            # A kept line whose splice, ended by a lone CR, ends the file.
            ({"main.c": "#pragma omp parallel ??/\r"},
             omp + ["-x", "c++", "-std=c++17", "-trigraphs"]),
            ({"main.c": '#pragma omp parallel R"y(\\\r'}, omp + ["-C"]),
            # A kept line of a header whose comment runs on to the header's
            # end: it ends there, before the includer's lines.
            ({"h1.h": "#pragma omp parallel ??/\n#pragma other x /*\r",
              "main.c": '#include "h1.h"\n\t*/\\'},
             omp + ["-x", "c++", "-std=c++17", "-trigraphs"]),
            ({"h2.h": '#pragma pop_macro("A") /* c??/',
              "main.c": '#\fpragma push_macro("A")\n#include "h2.h"\n'}, ["-trigraphs"]),
            # The same at the main file's end: what the text adds after the
            # splice must not close the comment.
            ({"main.c": "#pragma other x /*\\"}, []),
            ({"main.c": "#pragma other x /*??/"}, ["-trigraphs"]),
            ({"h1.h": '#pragma push_macro("A")\n',
              "main.c": '#include "h1.h"\r#pragma pop_macro("A") /* c\\'}, []),
            # Text, not a kept line, that ends a header in a comment.
            ({"h1.h": "__LINE__ /* open", "main.c": '#include "h1.h"\nx __LINE__\n'}, []),
            # A deferred pragma's line that goes on over its raw string and
            # then ends the file in a comment: closed as any kept line's.
            ({"h1.h": '#pragma omp parallel R"y(\n)y" /* open\n',
              "main.c": '#include "h1.h"\nx __LINE__\n'}, omp),
            ({"main.c": '#pragma omp parallel R"y(\n)y" /* open \\'}, omp),
            # Strict C90 reads "//" as a comment in a deferred pragma's
            # tokens, read after its directive: the kept line ends with its
            # line, and the text closes no comment after it.
            ({"main.c": "#pragma omp parallel///*\r*/ y __LINE__"}, omp + ["-std=c90"]),
            ({"h1.h": "#pragma omp parallel// /*\n", "main.c": '#include "h1.h"\nx __LINE__\n'},
             omp + ["-std=c90"]),
            # A newline in a deferred pragma's raw string delimiter: the
            # text carries the source's line ends, no more.
            ({"main.c": '#pragma omp parallel R"a\n(" x\ny __LINE__\n'}, omp + ["-x", "c++"]),
            ({"main.c": '#pragma push_macro("A") R"a\n(" x\ny __LINE__\n'}, ["-x", "c++"]),
            # A backslash (a "??/" the delimiter took in too) before that
            # newline splices: the raw string goes on to the next quote.
            ({"main.c": '#pragma push_macro("A") R"a\\\n(" x\ny __LINE__\n'}, ["-x", "c++"]),
            ({"main.c": '#pragma omp parallel R"a\\\n(" x\ny __LINE__\n'}, omp + ["-x", "c++"]),
            ({"main.c": '#pragma push_macro("A") R"a??/\n(" x\ny __LINE__\n'},
             ["-x", "c++", "-trigraphs"]),
            # The same on the line the pragma's raw string goes on to.
            ({"main.c": '#pragma omp parallel R"y(\n)y" R"a\n(" x\ny __LINE__\n'},
             omp + ["-x", "c++"]),
            # What led the file's last directive ends in a splice, which the
            # text must not leave open at its end.
            ({"main.c": "??/\n#\n"}, ["-trigraphs"]),
            ({"main.c": "\\\n#ifdef A\n"}, []),
            ({"main.c": "\\ \n%:\n"}, ["-x", "c++", "-std=c++20"]),
            # ... or is spliced to blanks that lead it: they end their line.
            ({"main.c": "\\ \n\v#%:\t /* open"}, ["-trigraphs"]),
            ({"main.c": "\\\n??/\n#'\n"}, ["-std=c11", "-trigraphs"]),
            # ... and whose directive's line ends the file open: the first
            # splice of that logical line, in the lead, is reported.
            ({"main.c": "\\\r\n??="}, ["-trigraphs"]),
            ({"h2.h": "??/\n#??/\n", "main.c": '#include "h2.h"\n'}, ["-trigraphs"]),
            # An assembler "#" line that is no directive is text: the run
            # over it reports what its first token holds.
            ({"main.c": '#"??!\r'}, ["-x", "assembler-with-cpp"]),
            ({"main.c": "#x??=\f\r"}, ["-x", "assembler-with-cpp"]),
            # ... unless it is skipped: the text does not carry it.
            ({"main.c": '#if 0\n#"??!\n#endif\n'}, ["-x", "assembler-with-cpp"]),
        ]
        def reported(out, unmarked=()):
            # Text without linemarkers is the main file's.
            return [line.replace("t.i:", "main.c:", 1) if unmarked else line
                    for line in out.stderr.decode().splitlines()
                    if ": warning: " in line or ": error: " in line]
        for files, options in cases:
            args = [PPDUMP, "-undef"] + options
            direct = tree_run(files, args + ["-P", "main.c"])
            # Assembler reads a linemarker as text: its text has none.
            unmarked = ["-P"] if "assembler-with-cpp" in options else []
            staged = tree_run(files, args + unmarked + ["-fdirectives-only", "main.c"])
            text = dict(files, **{"t.i": staged.stdout.decode("latin-1")})
            again = tree_run(text, args + ["-P", "t.i"])
            self.assertEqual(again.stdout.split(), direct.stdout.split(), files)
            self.assertEqual(sorted(reported(staged) + reported(again, unmarked)),
                             sorted(reported(direct)), files)
            self.assertEqual(max(staged.returncode, again.returncode), direct.returncode, files)

    def test_header_ending_in_an_open_raw_string_reads_back_closed(self):
        # (files, options, closer): a raw string, or under -C a block
        # comment, that runs on to a header's end is closed in the text on a
        # line of its own, so the run over it reads the includer's lines
        # and __LINE__ as the full run does; the error is reported once, by
        # the directives-only run. Only the erroneous token reads back
        # closed: the closer is its one added word.
        omp = ["--deferred-pragma=omp:parallel"]
        cases = [
            ({"h1.h": '__LINE__%:u8R"(\r\n'}, [], ')"'),
            ({"h1.h": 'R"x(1\'2\\\r'}, ["-x", "c++", "-std=c++17", "-trigraphs"], ')x"'),
            ({"h1.h": 'u8R"(x /* open'}, [], ')"'),
            # A deferred pragma's raw string, open after its own line or later ones.
            ({"h1.h": '#pragma omp parallel R"y(\r'}, omp, ')y"'),
            ({"h1.h": '#pragma omp parallel R"y(\nab\n'}, omp, ')y"'),
            ({"h1.h": '#pragma omp parallel R"y(\\\n'}, omp + ["-C"], ')y"'),
            # After a bad delimiter it ends at a double quote.
            ({"h1.h": '#pragma omp parallel R"a b\n'}, omp, '"'),
            ({"h1.h": "P /* open"}, ["-C"], "*/"),
            ({"h1.h": "Q/*\\ \nQ /* open"}, ["-C"], "*/"),
            # A splice over a lone CR last: the closer's line end is a CR
            # too, or the two read back as one CR LF.
            ({"h1.h": "/* a\\\r"}, ["-C"], "*/"),
        ]
        for files, options, closer in cases:
            files = dict(files, **{"main.c": '#include "h1.h"\nx __LINE__\n'})
            args = [PPDUMP, "-undef"] + options
            direct = tree_run(files, args + ["-P", "main.c"])
            staged = tree_run(files, args + ["-fdirectives-only", "main.c"])
            text = dict(files, **{"t.i": staged.stdout.decode("latin-1")})
            again = tree_run(text, args + ["-P", "t.i"])
            words = again.stdout.decode("latin-1").split()
            self.assertIn(closer, words, files)
            words.remove(closer)
            self.assertEqual(words, direct.stdout.decode("latin-1").split(), files)
            self.assertEqual(words[-2:], ["x", "2"], files)
            errors = lambda out: [r for r in out.stderr.decode().splitlines() if ": error: " in r]
            self.assertEqual(len(errors(staged) + errors(again)), len(errors(direct)), files)
            self.assertIn("unterminated", staged.stderr.decode(), files)
            self.assertNotIn("unterminated", again.stderr.decode(), files)
            self.assertEqual((staged.returncode, direct.returncode), (1, 1), files)

        # At the main file's end the full run's literal ends there too: the
        # text is left as written.
        source = 'x\n#pragma omp parallel R"y(\nab\n'
        staged = tree_run({"main.c": source}, [PPDUMP, "-undef"] + omp +
                          ["-fdirectives-only", "-P", "main.c"])
        self.assertEqual(staged.stdout.decode(), source)

    def test_text_closed_at_a_files_end_reads_back_as_the_full_run(self):
        # (files, options): the run over the directives-only text gives the
        # full run's words, give or take one closer the text adds alone on
        # its line: a raw string with a bad delimiter in a header's text
        # runs on, in the tokeniser, to a double quote, which must not be the
        # linemarker's back to the includer; a closer put after a last
        # backslash with no newline must not be spliced into a comment -C
        # keeps.
        omp = ["--deferred-pragma=omp:parallel"]
        cases = [
            ({"h1.h": 'a R"a b\nfoo\n'}, []),
            ({"h1.h": "/* a\\"}, ["-C"]),
            ({"h1.h": "#pragma omp parallel /* c \\"}, omp + ["-C"]),
            ({"h1.h": "", "main.c": '#pragma omp parallel R"x(\n)x" /* c \\'}, omp + ["-C"]),
            # The header's text ends before a directive or a kept line.
            ({"h1.h": 'a R"a b\n#define X 1\n'}, []),
            ({"h1.h": 'a R"a b\n#pragma VUZ poison Q\n'}, []),
            # A comment after it is in the raw string, and so is a "#" line.
            ({"h1.h": 'a R"a b\n/* c\n'}, ["-C"]),
            ({"h1.h": 'R"a b(\n#line 7\nw __LINE__\n'}, []),
            ({"h1.h": 'R"a b(\n#include "h2.h"\nw\n', "h2.h": "h\n"}, []),
            # Bad as the tokeniser reads it: "@", a lone CR.
            ({"h1.h": 'R"@( "\n#define X 1\n)@"\n#if X\nyes\n#endif\n'}, ["-x", "c++"]),
            ({"h1.h": 'R"a\r#(\r"\r#define X 1\r)a\r#"\r#if X\ryes\r#endif\r'}, ["-x", "c++"]),
            ({"h1.h": "/* a??/"}, ["-C", "-trigraphs"]),
        ]
        closers = {'"', "*/"}
        for files, options in cases:
            files = dict({"main.c": '#include "h1.h"\nx __LINE__\n'}, **files)
            args = [PPDUMP, "-undef"] + options
            direct = tree_run(files, args + ["-P", "main.c"])
            staged = tree_run(files, args + ["-fdirectives-only", "main.c"])
            text = dict(files, **{"t.i": staged.stdout.decode("latin-1")})
            again = tree_run(text, args + ["-P", "t.i"])
            # The printer guards a last backslash with an empty comment.
            words = lambda out: [w for w in out.stdout.decode("latin-1").replace("\\/**/", "\\")
                                 .split() if w not in closers]
            with self.subTest(files=files):
                self.assertEqual(words(again), words(direct))

    def test_bad_raw_delimiter_open_at_a_headers_end_is_closed_and_reported(self):
        # (header, closed, reported): after a bad delimiter the full run's
        # raw string runs on to the next double quote, over line ends and
        # the "#" lines on them; with none, to the header's end, where it is
        # reported. The directives-only scan reads it so too: the text
        # closes it, and this run reports it, also in a skipped block.
        cases = [
            ('a R"a b\nfoo\n', True, 1),
            ('R"a b(\n#line 7\nw __LINE__\n', True, 1),
            ('a R"a b\nR"c d\n#define X 1\n', False, 0),
            ('R"a b\nz "\n', False, 0),
            ('#if 0\nR"a b\n#endif\n', False, 1),
        ]
        for header, closed, reported in cases:
            files = {"h1.h": header, "main.c": '#include "h1.h"\nx\n'}
            staged = tree_run(files, [PPDUMP, "-undef", "-fdirectives-only", "main.c"])
            with self.subTest(header=header):
                self.assertEqual('\n"\n# 2 "main.c" 2\n' in staged.stdout.decode(), closed)
                self.assertEqual(staged.stderr.decode().count("unterminated literal"), reported)
        # At the main file's end the full run's raw string ends there too:
        # the text is left as written.
        staged = tree_run({"main.c": 'x\nR"a b\n#define X\nX\n'},
                          [PPDUMP, "-undef", "-fdirectives-only", "-P", "main.c"])
        self.assertEqual(staged.stdout.decode(), 'x\nR"a b\n#define X\nX\n')
        self.assertEqual(staged.stderr.decode().count("unterminated literal"), 1)

    def test_system_header_pragma_keeps_the_line_numbers(self):
        out, text = self.text({"inc/sys.h": "a\n#pragma VUZ system_header\n__LINE__\n",
                               "main.c": '#include "inc/sys.h"\n'})
        self.assertIn('# 3 "inc/sys.h" 3\n3\n', text)

    def test_system_header_operator_marks_its_file(self):
        # The _Pragma's own text is not the file that becomes a system header.
        files = {"ps.h": '_Pragma("VUZ system_header")\nint a;\n#include "inner.h"\n',
                 "inner.h": "int inner;\n", "main.c": '#include "ps.h"\n'}
        out, text = self.text(files)
        self.assertIn('# 1 "inner.h" 1 3\n', text)
        out, text = self.text(files, ["-MM"])
        self.assertEqual(text.split(), ["main.o:", "main.c", "ps.h"])

    def test_header_that_cannot_be_read_is_reported_once_at_its_name(self):
        # A block device is found but not read; a system file claims more
        # bytes than it holds. Each is included twice.
        cases = [(path, "error: %s is a block device" % path) for path in readable_block_device()]
        if os.access("/sys/kernel/mm/ksm/run", os.R_OK):
            cases.append(("/sys/kernel/mm/ksm/run",
                          "warning: /sys/kernel/mm/ksm/run is shorter than expected"))
        if not cases:
            self.skipTest("no block device or short system file to read")
        for path, message in cases:
            line = '#include "%s"\n' % path
            out, _ = self.text({"main.c": line + line})
            reports = [r for r in out.stderr.decode().splitlines() if ": " in r and "main.c" in r]
            self.assertEqual(reports[0], "main.c:1:10: " + message)
            self.assertEqual(len(reports), 1 if "error" in message else 2, out.stderr)

    def test_header_probe_that_cannot_open_is_reported_at_the_name(self):
        path = "/sys/bus/pci/rescan"  # write-only, even for the superuser
        try:
            os.close(os.open(path, os.O_RDONLY))
            self.skipTest("no header that is there but refuses to open")
        except PermissionError:
            pass
        except OSError:
            self.skipTest("no header that is there but refuses to open")
        out, _ = self.text({"main.c": '#if __has_include("%s")\n#endif\n' % path})
        self.assertTrue(first_report(out).startswith("main.c:1:19: fatal error: " + path),
                        out.stderr)

    def test_quoted_include_takes_the_system_kind_of_its_includer(self):
        # x.h is read first from a system header, then from the main file:
        # y.h, quoted from x.h, is a system header only the first time.
        files = {"sysd/s.h": "#include <x.h>\n", "usr/x.h": '#include "y.h"\n',
                 "usr/y.h": "int y;\n", "main.c": "#include <s.h>\n#include <x.h>\n"}
        out, text = self.text(files, ["-Iusr", "-isystem", "sysd"])
        entries = [line for line in text.splitlines() if line.startswith('# 1 "usr/y.h"')]
        self.assertEqual(entries, ['# 1 "usr/y.h" 1 3', '# 1 "usr/y.h" 1'])

    def test_include_next_with_no_directory_after(self):
        out, _ = self.text({"a/n.h": "#include_next <n.h>\n", "main.c": '#include "a/n.h"\n'})
        self.assertEqual(out.returncode, 1)
        self.assertIn("error: no include path in which to search for n.h", out.stderr.decode())

    def test_command_line_includes_search_the_quote_chain(self):
        files = {"inc/cl.h": "from_inc\n", "main.c": "m\n"}
        out, text = self.text(files, ["-P", "-I", "inc", "-include", "cl.h"])
        self.assertEqual((out.returncode, text.split()), (0, ["from_inc", "m"]), out.stderr)
        # The working directory comes first.
        files["cl.h"] = "from_here\n"
        out, text = self.text(files, ["-P", "-I", "inc", "-include", "cl.h"])
        self.assertEqual(text.split(), ["from_here", "m"])

    def test_missing_command_line_include_is_blamed_on_no_file(self):
        out, _ = self.text({"im.h": "#define X\n", "main.c": "m\n"},
                           ["-imacros", "im.h", "-include", "gone.h"])
        self.assertEqual(out.returncode, 1)
        self.assertTrue(first_report(out).startswith("ppdump: fatal error: gone.h:"),
                        out.stderr)

    def test_imacros_file_gives_only_its_macros(self):
        # Its #ident and unknown pragmas are read, reported on, not printed.
        for header, reports in (('#ident "x"\n#define A 1\n', []),
                                ("#pragma foo bar\n#define A 1\n", []),
                                ("#pragma foo it's\n#define A 1\n",
                                 ["warning: missing terminating ' character"])):
            for options in ([], ["-P"], ["-fdirectives-only"]):
                out, text = self.text({"im.h": header, "main.c": "A\n"},
                                      options + ["-imacros", "im.h"])
                reported = [line.split(": ", 1)[1] for line in out.stderr.decode().splitlines()
                            if ": warning: " in line or ": error: " in line]
                self.assertEqual((out.returncode, reported), (0, reports), (header, options))
                self.assertEqual([line for line in text.splitlines() if line[:2] != "# "],
                                 ["1"] if "-fdirectives-only" not in options else ["A"],
                                 (header, options))

    def test_once_only_copies(self):
        # A copy with the same time, size and bytes is the same header; the
        # same time and size with other bytes is another one.
        for second, expected in (("#pragma once\nonce\n", ["once"]),
                                 ("#pragma once\nelse\n", ["once", "else"])):
            files = {"a/o.h": "#pragma once\nonce\n", "b/o.h": second,
                     "main.c": '#include "a/o.h"\n#include "b/o.h"\n'}
            with file_tree(files) as directory:
                for name in ("a/o.h", "b/o.h"):
                    os.utime(os.path.join(directory, name), (1000000, 1000000))
                out = subprocess.run([PPDUMP, "-P", "main.c"], cwd=directory,
                                     capture_output=True)
                self.assertEqual(out.stdout.decode().split(), expected)

    def test_line_names_and_pragma_messages_interpret_escapes(self):
        out, text = self.text({"main.c": '#line 5 "a\\101.c"\n__FILE__\n'
                                         '#pragma VUZ warning "x\\101y"\n'}, ["-P"])
        self.assertEqual(text.split(), ['"aA.c"'])
        self.assertIn("warning: xAy", out.stderr.decode())

    def test_comments_after_an_include_are_no_extra_tokens(self):
        for line, warned in (('#include "h.h" /* c */ // d\n', False),
                             ('#include "h.h" x\n', True)):
            out, _ = self.text({"h.h": "\n", "main.c": line}, ["-C"])
            self.assertEqual("extra tokens" in out.stderr.decode(), warned, line)

    def test_linemarker_token_after_the_last_flag_is_extra(self):
        out, _ = self.text({"main.c": '# 1 "x.h" 3 4 5\n'}, ["-pedantic"])
        err = out.stderr.decode()
        self.assertNotIn("invalid flag", err)
        self.assertIn("extra tokens at end of", err)

    def test_warning_directive_is_shown_in_system_headers(self):
        # #warning is the one warning a system header may give; others stay quiet.
        out, _ = self.text({"inc/w.h": "#warning w\n#if Z\n#endif\n",
                            "main.c": "#include <w.h>\n"}, ["-Wundef", "-isystem", "inc"])
        self.assertEqual(out.returncode, 0, out.stderr)
        reports = [line for line in out.stderr.decode().splitlines() if ": warning: " in line]
        self.assertEqual(reports, ["inc/w.h:1: warning: #warning w"])

    def test_repeated_paste_survives_a_macro_push_and_pop(self):
        source = ('#define X a ## ## b\n#pragma push_macro("X")\n#undef X\n'
                  '#pragma pop_macro("X")\nX\n')
        out, text = self.text({"main.c": source}, ["-P", "-undef"])
        self.assertEqual((out.returncode, text.split()), (0, ["ab"]), out.stderr)
        out, text = self.text({"main.c": source}, ["-undef", "-dM"])
        self.assertEqual(set(text.splitlines()), STANDARD_C17 | {"#define X a ## b"})

    def test_raw_string_left_open_at_the_end_of_a_header_ends_there(self):
        # Not in the includer's text, read after the header's is freed.
        out, text = self.text({"h.h": 'x\nR"x(abc\n',
                               "main.c": '#include "h.h"\nb)x" after __LINE__\n'},
                              ["-P", "-x", "c++", "-std=c++11"])
        self.assertEqual(text.splitlines(), ["x", 'R"x(abc', 'b)x" after __LINE__'])
        self.assertEqual(out.returncode, 1)
        self.assertEqual([line for line in out.stderr.decode().splitlines() if ": " in line],
                         ["h.h:2:1: error: unterminated raw string",
                          'main.c:2:4: warning: missing terminating " character'])

    def test_header_name_line_of_many_less_than_signs_costs_linear_time(self):
        # Against a line of as many '+': a scan to the line's end from
        # each '<' takes seconds here, a linear read milliseconds.
        count = 100000
        for start, end in (("#include ", ""), ("#if __has_include(", "\n#endif")):
            seconds = {}
            for sign in "+<":
                begun = time.monotonic()
                out, _ = self.text({"main.c": start + sign * count + end + "\n"}, ["-P"])
                seconds[sign] = time.monotonic() - begun
                self.assertEqual(out.returncode, 1, start)
            self.assertLess(seconds["<"], 10 * seconds["+"] + 1.0, (start, seconds))


class Diagnostics(unittest.TestCase):
    def test_newline_in_raw_string_delimiter_is_reported_where_it_is(self):
        source = 'x R"ab\ncd(y)ab\ncd"\n#define X R"ab\nY\n'
        out = run(["-x", "c++", "-std=c++11", "-P", "FILE"], source)
        reports = [line.rsplit("in.c:", 1)[1] for line in out.stderr.decode().splitlines()
                   if ": error: " in line]
        self.assertEqual(reports, ["1:7: error: invalid new-line in raw string delimiter",
                                   "4:15: error: invalid new-line in raw string delimiter",
                                   "4:11: error: unterminated raw string"])

    def test_error_sets_the_exit_status(self):
        out = run(["FILE"], "a /* open\n")
        self.assertEqual(out.returncode, 1)
        self.assertIn(b"error: unterminated comment", out.stderr)

    def test_output_that_cannot_be_written_is_an_error(self):
        # (options, source, whether the run reports nothing else): whatever
        # writes the output, a full disk fails the run, and a run that fails
        # already says so too.
        lines = "int a;\n" * 100000
        cases = [
            (["FILE"], "int a;\n", True),
            (["FILE"], lines, True),
            (["-fdirectives-only", "FILE"], lines, True),
            (["-traditional-cpp", "FILE"], "int a;\n", True),
            (["-dM", "FILE"], "", True),
            (["-M", "FILE"], "", True),
            (["-MD", "-MF", "-", "FILE"], "int a;\n", True),
            (["--tokens", "FILE"], lines, True),
            (["--raw-tokens", "FILE"], "int a;\n", True),
            (["--lines", "FILE"], "int a;\n", True),
            (["--locations", "FILE"], "int a;\n", True),
            (["--literals", "FILE"], '"s"\n', True),
            (["--if-values", "FILE"], "#if 1\n#endif\n", True),
            (["--help"], None, True),
            (["FILE"], "#error e\nint a;\n", False),
            (["FILE"], 'int a;\n#include "nope.h"\n', False),
            (["--tokens", "FILE"], 'int a;\n#include "nope.h"\n', False),
        ]
        message = "ppdump: error writing to standard output: No space left on device\n"
        with open("/dev/full", "w") as full:
            for args, source, alone in cases:
                out = run(args, source, stdout=full)
                self.assertEqual(out.returncode, 1, args)
                if alone:
                    self.assertEqual(out.stderr.decode(), message, args)
                else:
                    self.assertIn(message, out.stderr.decode(), args)

    def test_message_that_cannot_be_written_is_an_error(self):
        # As the drivers do: nothing can say so, the status alone tells; a
        # run with nothing to say is not failed by its standard error.
        with open("/dev/full", "w") as full, tempfile.TemporaryDirectory() as directory:
            for source, status in (("#warning w\n", 1), ("int a;\n", 0)):
                path = os.path.join(directory, "w.c")
                with open(path, "w") as f:
                    f.write(source)
                for where, stderr, preexec in (("full", full, None),
                                               ("closed", None, lambda: os.close(2))):
                    out = subprocess.run([PPDUMP, path], stdout=subprocess.DEVNULL, stderr=stderr,
                                         preexec_fn=preexec)
                    self.assertEqual(out.returncode, status, (source, where))

    def test_dependency_file_that_cannot_be_written_is_an_error(self):
        # One that does not open, and one whose writes fail.
        for target in ("/dev/full", "/nonexistent-directory/x.d"):
            for mode in ("-M", "-MD"):
                out = run([mode, "-MF", target, "FILE"], "int a;\n")
                self.assertEqual((out.returncode, out.stderr.decode()),
                                 (1, "ppdump: cannot write the dependency file\n"), (target, mode))

    def test_warning_alone_exits_zero_and_werror_makes_it_an_error(self):
        source = "a ??= b\n"
        out = run(["-Wtrigraphs", "FILE"], source)
        self.assertEqual(out.returncode, 0)
        self.assertIn(b"warning: trigraph ??= ignored, use -trigraphs to enable [-Wtrigraphs]",
                      out.stderr)
        out = run(["-Wtrigraphs", "-Werror", "FILE"], source)
        self.assertEqual(out.returncode, 1)

    def test_line_numbers_past_2_to_the_31_print_unsigned(self):
        out = run(["FILE"], "#line 4294967294\n#warning far\n")
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertIn(":4294967294: warning: #warning far", out.stderr.decode())
        # The dumps print them the same way.
        for mode, line in (("--tokens", "NAME\tx\tLINE_START\t4294967290:1\t4294967290:1"),
                           ("--locations", "NAME\tx\tLINE_START\t4294967290:1"),
                           ("--if-values", "4294967291: 1")):
            out = run([mode, "FILE"], "#line 4294967290\nx\n#if 1\n#endif\n")
            self.assertIn(line, out.stdout.decode().splitlines(), mode)

    def test_normalized_levels(self):
        source = "int A\\u0300;\nint x\\u00AA;\nint \\u1100\\u1161;\n"
        not_nfc = "`A\\U00000300' is not in NFC"
        hangul = "`\\U00001100\\U00001161' is not in NFC"
        not_nfkc = "`x\\U000000aa' is not in NFKC"
        for option, expected in ((None, {not_nfc, hangul}), ("-Wnormalized", {not_nfc, hangul}),
                                 ("-Wnormalized=nfkc", {not_nfc, hangul, not_nfkc}),
                                 ("-Wnormalized=id", {not_nfc}), ("-Wnormalized=none", set())):
            out = run(([option] if option else []) + ["FILE"], source)
            err = out.stderr.decode()
            self.assertEqual(out.returncode, 0, err)
            for message in (not_nfc, hangul, not_nfkc):
                self.assertEqual(message in err, message in expected, (option, message, err))
            if expected:
                self.assertIn("[-Wnormalized=]", err)

    def test_warning_options_reach_the_reader(self):
        # (options, source, the one warning reported, or None)
        endif_label = "#if 0\n#endif X\n"
        cases = [
            ([], "__DATE__\n", None),
            (["-Wdate-time"], "__DATE__\n",
             'macro "__DATE__" might prevent reproducible builds [-Wdate-time]'),
            ([], "#undef __FILE__\n", 'undefining "__FILE__" [-Wbuiltin-macro-redefined]'),
            (["-Wno-builtin-macro-redefined"], "#undef __FILE__\n", None),
            (["-Wno-endif-labels"], endif_label, None),
            (["-Wno-endif-labels", "-Wendif-labels"], endif_label,
             "extra tokens at end of #endif directive [-Wendif-labels]"),
            (["-Wc++-compat"], "int and;\n",
             'identifier "and" is a special operator name in C++ [-Wc++-compat]'),
            (["-x", "c++", "-std=c++98", "-Wc++11-compat"], '#define M "m"\n"a"M\n',
             "C++11 requires a space between string literal and macro [-Wc++11-compat]"),
            (["-std=c89", "-Wlong-long"], "#if 1LL\n#endif\n",
             "use of C99 long long integer constant [-Wlong-long]"),
            # A warning the reader has no field for changes nothing.
            (["-Wall"], "__DATE__\n", None),
        ]
        for options, source, expected in cases:
            out = run(options + ["-P", "FILE"], source)
            self.assertEqual(out.returncode, 0, (options, out.stderr))
            warnings = [line.split(": warning: ", 1)[1] for line in out.stderr.decode().splitlines()
                        if ": warning: " in line]
            self.assertEqual(warnings, [expected] if expected else [], options)

    def test_unused_macro_reported_once_per_definition(self):
        # A definition pop_macro restores is the one pushed: reported once,
        # where it goes unused, and not reported when it is used later.
        push, pop = '#pragma push_macro("X")\n', '#pragma pop_macro("X")\n'
        cases = [
            ("#define X 1\n" + push + pop, [1]),
            ("#define X 1\n" + push + pop + "X\n", []),
            ("#define X 1\n" + push + "X\n#undef X\n" + pop, []),
            # The definition the pop replaces is reported there.
            ("#define X 1\n" + push + "#undef X\n#define X 2\n" + pop, [1, 4]),
            ("#define X 1\n" + push + "#define X 2\n" + pop + "X\n", [1, 3]),
        ]
        for source, lines in cases:
            out = run(["-Wunused-macros", "-P", "FILE"], source)
            reported = [int(line.split(":")[1]) for line in out.stderr.decode().splitlines()
                        if 'macro "X" is not used' in line]
            self.assertEqual(reported, lines, source)

    def test_tab_stops_out_of_range_are_ignored(self):
        # The quoted line widens its tab to the tab stop when that is in
        # range, else to the default 8; it starts with a margin of one.
        for stop, width in (("4", 4), ("100", 100), ("1", 1), ("0", 8), ("101", 8),
                            ("4294967296", 8)):
            out = run(["-ftabstop=" + stop, "FILE"], "\t#error e\n")
            self.assertEqual(out.returncode, 1, (stop, out.stderr))
            quoted = out.stderr.decode().splitlines()[1]
            self.assertEqual(quoted, " " * (1 + width) + "#error e", stop)

    def test_dollar_in_a_name_is_reported_only_when_pedantic(self):
        source = "int a$b;\n#define X$ 1\n"
        for options, reported in (([], False), (["-pedantic"], True), (["-Wpedantic"], True),
                                  (["-pedantic", "-Wno-pedantic"], False),
                                  (["-x", "c++"], False), (["-x", "c++", "-pedantic"], True)):
            out = run(options + ["-P", "FILE"], source)
            self.assertEqual(out.returncode, 0, out.stderr)
            self.assertEqual(b"'$' in identifier or number" in out.stderr, reported, options)

    def test_bidi_modes(self):
        source = "// \u202e x\n"
        self.assertIn(b"unpaired UTF-8 bidirectional control character", run(["FILE"], source).stderr)
        self.assertEqual(run(["-Wbidi-chars=none", "FILE"], source).stderr, b"")

    def test_bidi_labels_are_quoted(self):
        err = run(["FILE"], "int x; // \u2066 a \u2067 b\n").stderr.decode()
        self.assertIn("unpaired UTF-8 bidirectional control characters detected", err)
        for label in ("end of bidirectional context", "U+2066 (LEFT-TO-RIGHT ISOLATE)",
                      "U+2067 (RIGHT-TO-LEFT ISOLATE)"):
            self.assertIn(label, err)

    def test_json(self):
        out = run(["-fdiagnostics-format=json", "FILE"], "a /* open\n")
        reports = json.loads(out.stderr.decode())
        self.assertEqual([(r["kind"], r["message"]) for r in reports],
                         [("error", "unterminated comment")])
        self.assertEqual(out.returncode, 1)

    def test_json_reports_are_separate_entries(self):
        out = run(["-fdiagnostics-format=json", "FILE"], "#error one\n#warning two\n")
        reports = json.loads(out.stderr.decode())
        self.assertEqual([(r["kind"], r["message"], r["children"]) for r in reports],
                         [("error", "#error one", []), ("warning", "#warning two", [])])

    def test_control_characters_from_the_source_do_not_reach_the_terminal(self):
        # The message leaves them out; the quoted line spells them out.
        for source, report in (
                ("#warning a\x01b\x1b[31mred\x7f\n",
                 "warning: #warning ab[31mred\n #warning a<U+0001>b<U+001B>[31mred<U+007F>\n"),
                ('#pragma VUZ warning "p\\x1bq"\n', "warning: pq\n"),
                # C1 controls too, as UTF-8 carries them; a no-break space stays.
                ("#warning a\x9b[31mb\xa0c\n",
                 "warning: #warning a[31mb\xa0c\n #warning a<U+009B>[31mb\xa0c\n")):
            out = run(["FILE"], source)
            self.assertEqual(out.returncode, 0, out.stderr)
            self.assertIn(report, out.stderr.decode())

    def test_colour(self):
        out = run(["-fdiagnostics-color=always", "FILE"], "a /* open\n")
        self.assertIn(b"\x1b[", out.stderr)

    def test_missing_file(self):
        out = run(["/nonexistent/in.c"])
        self.assertEqual(out.returncode, 1)
        self.assertIn(b"No such file or directory", out.stderr)

    def test_unknown_option(self):
        # The option as written, its controls spelled as in every report: a
        # word can name a file.
        for option, shown in (("-fno-such-thing", "-fno-such-thing"), ("-std=gnu99", "-std=gnu99"),
                              ("-Wp,-MDa\u202eb\x1b.d", "-Wp,-MDa<U+202E>b<U+001B>.d")):
            out = run([option, "FILE"], "a\n")
            self.assertEqual(out.returncode, 1, option)
            self.assertEqual(out.stderr.decode(),
                             "ppdump: unsupported or malformed option '%s'\n" % shown)

    def test_text_before_a_fatal_error_is_written(self):
        source = 'int a;\n#define X 1\nX b\n#include "nope.h"\nafter\n'
        for options in ([], ["-traditional-cpp"], ["-fdirectives-only"]):
            out = run(["-P"] + options + ["FILE"], source)
            self.assertEqual(out.returncode, 1, options)
            self.assertIn(b"fatal error: nope.h: No such file or directory", out.stderr)
            lines = [line for line in out.stdout.decode().splitlines() if line]
            self.assertEqual(lines[0], "int a;", options)
            self.assertNotIn("after", lines, options)
        self.assertIn("1 b", run(["-P", "FILE"], source).stdout.decode().splitlines())

    def test_help(self):
        out = run(["--help"])
        self.assertEqual(out.returncode, 0)
        self.assertTrue(out.stdout.startswith(b"usage: ppdump "), out.stdout)
        self.assertIn(b"--tokens", out.stdout)

    def test_directory_as_input(self):
        with tempfile.TemporaryDirectory() as directory:
            out = run([directory])
        self.assertEqual(out.returncode, 1)
        self.assertIn(("fatal error: %s: Is a directory" % directory).encode(), out.stderr)

    def test_second_input_file(self):
        out = run(["FILE", "-P", "FILE"], "a\n")
        self.assertEqual(out.returncode, 1)
        self.assertIn(b"error: a second input file", out.stderr)
        self.assertEqual(out.stdout, b"")



class DirectivesOnlyStaged(unittest.TestCase):
    def test_literals_and_trigraph_splices_read_as_in_a_full_run(self):
        # (source, options, the tokens of a full run, as clang -E gives them):
        # directives-only text preprocessed again must give them too.
        cases = [
            # An apostrophe in prose ends its literal with its line.
            ("#if 0\nThis doesn't work\n#endif\nint x;\n#define A 1\nA\n", [],
             ["int", "x;", "1"]),
            # With trigraphs, "??/" splices: the comment goes on over the #define.
            ("// c ??/\n#define A 1\n#ifdef A\nyes\n#endif\n", ["-trigraphs"], []),
            # ... and escapes the quote, so "/*" is in the string.
            ('"a??/" /*\n#define A 1\n*/ A\n', ["-trigraphs"], ['"a\\"', "/*", "*/", "1"]),
            ("int a = 1??/\n'000; /*\n#define A 1\n*/ A\n",
             ["-trigraphs", "-x", "c++", "-std=c++17"], ["int", "a", "=", "1'000;", "A"]),
            # A digit separator after a sign, whatever comes before it.
            ("int v = size+1'000; /* was:\n#define A 1\n*/\n#ifdef A\nyes\n#endif\n",
             ["-x", "c++", "-std=c++17"], ["int", "v", "=", "size+1'000;"]),
            # A literal open at the end of a last line without a newline.
            ('#define A 1\nA "open', [], ["1", '"open']),
            # Directives start at "%:" and "??=", and not at "##".
            ("#if 0\n%:else\nx\n#endif\n", [], ["x"]),
            ("#if 0\n??=else\nx\n#endif\n", ["-trigraphs"], ["x"]),
            ("##define A 1\nA\n", [], ["##define", "A", "1", "A"]),
        ]
        for source, options, tokens in cases:
            direct = run(["-undef", "-P"] + options + ["FILE"], source)
            self.assertEqual((direct.returncode, direct.stdout.decode().split()), (0, tokens),
                             source)
            staged = run(["-undef", "-P", "-fdirectives-only"] + options + ["FILE"], source)
            self.assertEqual(staged.returncode, 0, staged.stderr)
            again = run(["-undef", "-P"] + options + ["FILE"], staged.stdout.decode())
            self.assertEqual((again.returncode, again.stdout.decode().split()), (0, tokens),
                             source)


class ControlsNeverReachTheTerminal(unittest.TestCase):
    """No control character of a source file (C0 but the tab, DEL, C1) reaches
    the terminal raw through a text report: messages, location prefixes and
    include lines spell it out as quoted lines do. Nor does a bidirectional
    control, which would turn the rest of its line around."""

    # A C0 control but the tab, DEL, C1, or a bidirectional control, raw.
    RAW = re.compile(rb"[\x00-\x08\x0b-\x1f\x7f]|\xc2[\x80-\x9f]"
                     rb"|\xe2\x80[\xaa-\xae]|\xe2\x81[\xa6-\xa9]")

    # ({name: bytes}, a line of standard error); main.c is the input.
    CASES = [
        ({"main.c": b"#if 1 \x1b[31m\n#endif\n"},
         'main.c:1:7: error: token "<U+001B>" is not valid in preprocessor expressions'),
        ({"main.c": b"#\x1b[33m\n"},
         "main.c:1:2: error: invalid preprocessing directive #<U+001B>"),
        ({"main.c": b"#define P(a, b) a ## b\nP(+, \x1b)\n"},
         'main.c:2:3: error: pasting "+" and "<U+001B>" does not give a valid preprocessing token'),
        ({"main.c": b'#include "a\x1b[32m.h"\n'},
         "main.c:1:10: fatal error: a<U+001B>[32m.h: No such file or directory"),
        ({"main.c": b'#line 5 "f\x1b[34mg.c"\n#warning w\n'},
         "f<U+001B>[34mg.c:5: warning: #warning w"),
        # The escapes of a #line name make any byte: one from 0x80 to 0x9f
        # of no UTF-8 character is left out, a C1 control in UTF-8 spelled.
        ({"main.c": b'#line 5 "f\\233g\\302\\233h.c"\n#warning w\n'},
         "fg<U+009B>h.c:5: warning: #warning w"),
        ({"main.c": b'#line 1 "m\x7f.c"\n#include "b.h"\n', "b.h": b"#warning in b\n"},
         "In file included from m<U+007F>.c:1:"),
        # The text of #error loses them all, as clang leaves them out.
        ({"main.c": b"#error x\xc2\x9by\x7fz\x9bw\n"}, "main.c:1: error: #error xyzw"),
        ({"main.c": b'#line 5 "f\xe2\x80\xaeg.c"\n#warning w\n'},
         "f<U+202E>g.c:5: warning: #warning w"),
    ]

    @staticmethod
    def run_in_tree(files, options=()):
        with tempfile.TemporaryDirectory() as directory:
            for name, data in files.items():
                with open(os.path.join(directory, name), "wb") as f:
                    f.write(data)
            return subprocess.run([PPDUMP] + list(options) + ["main.c"], cwd=directory,
                                  capture_output=True)

    def test_messages_and_file_names_spell_controls_out(self):
        for files, line in self.CASES:
            err = self.run_in_tree(files).stderr
            self.assertIn(line.encode(), err.splitlines(), err)
            # Quoted lines keep undecodable bytes; no control is left anywhere.
            self.assertIsNone(self.RAW.search(err), err)

    # Each header entered from the one before, named with a bidirectional
    # control, as is the main file through #line.
    BIDI_TREE = {
        "main.c": '#line 1 "m\u2067.c"\n#include "a\u2066.h"\n#define M 2\n'.encode(),
        "a\u2066.h": '#include "b\u202a.h"\n'.encode(),
        "b\u202a.h": b"#define M 1\n#warning in b\n",
    }

    def test_bidi_controls_in_file_names_are_spelled_where_the_terminal_shows_them(self):
        r = self.run_in_tree(self.BIDI_TREE, ["-H", "-Wbidi-chars=none"])
        lines = r.stderr.decode().splitlines()
        for line in (". a<U+2066>.h", ".. b<U+202A>.h",
                     "In file included from a<U+2066>.h:1,", "                 from m<U+2067>.c:1:",
                     "b<U+202A>.h:2: warning: #warning in b",
                     "b<U+202A>.h:1: note: this is the location of the previous definition",
                     # -H ends with the headers that were read once and have no guard.
                     "a<U+2066>.h", "b<U+202A>.h"):
            self.assertIn(line, lines, r.stderr)
        self.assertIsNone(self.RAW.search(r.stderr), r.stderr)
        # Standard output and JSON reports keep the names as they are.
        out = r.stdout.decode()
        for marker in ('# 1 "m\u2067.c"', '# 1 "a\u2066.h" 1', '# 1 "b\u202a.h" 1'):
            self.assertIn(marker, out.splitlines())
        reports = json.loads(self.run_in_tree(self.BIDI_TREE, ["-fdiagnostics-format=json"]).stderr)
        files = {place[end]["file"] for report in reports for place in report["locations"]
                 for end in place if end != "label"}
        self.assertEqual(files, {"m\u2067.c", "b\u202a.h", "main.c", "a\u2066.h"})

    def test_json_keeps_its_own_escapes(self):
        out = self.run_in_tree(self.CASES[0][0], ["-fdiagnostics-format=json"])
        reports = json.loads(out.stderr.decode())
        self.assertEqual(reports[0]["message"],
                         'token "\x1b" is not valid in preprocessor expressions')


class CaretAtTheReportedColumn(unittest.TestCase):
    # Reports about a point inside a line: (options, source, line, column, message).
    CASES = [
        (["-Wcomment"], "int y; /* a /* b */\n", 1, 13, '"/*" within comment'),
        (["-Wtrigraphs"], "int a = 1; ??= x\n", 1, 12, "trigraph ??= ignored"),
        (["-trigraphs", "-Wtrigraphs"], "int b;\ne ??/\nf\n", 2, 3, "trigraph ??/ converted"),
        ([], "d \\ \nint e;\n", 1, 3, "backslash and newline separated by space"),
        (["-x", "c++", "-std=c++11"], 'const char *s = R"abc def(x)abc def";\n', 1, 22,
         "invalid character ' ' in raw string delimiter"),
        (["-fdirectives-only"], "int a;\n  x /* abc\n", 2, 5, "unterminated comment"),
        (["-fdirectives-only", "-x", "c++", "-std=c++11"], 'int a;\n  x = R"ab(c\n', 2, 9,
         "unterminated literal"),
        # A character of no width still gets its caret, as clang draws it.
        ([], "#if 1 \u0301\n#endif\n", 1, 7, "missing binary operator"),
        ([], "#if 1 \u200b\n#endif\n", 1, 7, "missing binary operator"),
        ([], "#if 1 \ufeff\n#endif\n", 1, 7, "missing binary operator"),
    ]

    def test_the_caret_stands_under_the_column_of_the_header(self):
        for options, source, line, column, message in self.CASES:
            err = run(options + ["FILE"], source).stderr.decode().splitlines()
            header = [i for i, text in enumerate(err) if message in text]
            self.assertEqual(len(header), 1, (message, err))
            first = header[0]
            self.assertIn("in.c:%d:%d: " % (line, column), err[first])
            quoted = " " + source.splitlines()[line - 1].rstrip()
            self.assertEqual(err[first + 1:first + 3], [quoted, " " * column + "^"], message)

    def test_json_carries_the_column(self):
        for options, source, line, column, message in self.CASES:
            out = run(options + ["-fdiagnostics-format=json", "FILE"], source)
            report = [r for r in json.loads(out.stderr.decode()) if message in r["message"]]
            self.assertEqual(len(report), 1, (message, out.stderr))
            caret = report[0]["locations"][0]["caret"]
            self.assertEqual((caret["line"], caret["column"], caret["byte-column"]),
                             (line, column, column), message)

if __name__ == "__main__":
    unittest.main()
