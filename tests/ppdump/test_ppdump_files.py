"""Include search as a ppdump user meets it: a header is one file whichever
route reaches it, and each dependency and each missing header is named
once."""
import os
import subprocess
import tempfile
import unittest

PPDUMP = os.environ.get("PPDUMP", "ppdump")

GUARDED_X = "#ifndef X_H\n#define X_H\nint x;\n#endif\n"


def tree_run(files, args):
    """ppdump run with ARGS in a directory holding FILES, {name: str or bytes},
    the names str or bytes too."""
    with tempfile.TemporaryDirectory() as directory:
        for name, text in files.items():
            path = os.path.join(os.fsencode(directory), os.fsencode(name))
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(text if isinstance(text, bytes) else text.encode())
            # Twins need the same modification time.
            os.utime(path, (1000000000, 1000000000))
        # A run that does not end is a fault the test reports, not a hang.
        return subprocess.run([PPDUMP] + args, cwd=directory, capture_output=True, timeout=120)


def entries(out, path):
    """The linemarkers that enter PATH."""
    return [line for line in out.stdout.decode().splitlines()
            if line.startswith('# 1 "%s" 1' % path)]


def rule(out):
    return " ".join(out.stdout.decode().split())


class OneFilePerHeader(unittest.TestCase):
    # c.h, a system header, and a.h, a user header, both include "x.h" from
    # their own directory.
    TWO_INCLUDERS = {"inc/a.h": '#include "x.h"\n', "inc/c.h": '#include "x.h"\n',
                     "main.c": '#include <c.h>\n#include "inc/a.h"\n'}

    def test_header_of_a_system_and_a_user_includer(self):
        # (x.h, how it is entered, the -H lines)
        cases = [
            (GUARDED_X, ['# 1 "inc/x.h" 1 3'], [". inc/c.h", ".. inc/x.h", ". inc/a.h"]),
            # Read twice, each time as its includer is: no guard is missing.
            ("int x;\n", ['# 1 "inc/x.h" 1 3', '# 1 "inc/x.h" 1'],
             [". inc/c.h", ".. inc/x.h", ". inc/a.h", ".. inc/x.h"]),
        ]
        for text, entered, listed in cases:
            out = tree_run(dict(self.TWO_INCLUDERS, **{"inc/x.h": text}),
                           ["-H", "-isystem", "inc", "main.c"])
            self.assertEqual(entries(out, "inc/x.h"), entered, text)
            report = out.stderr.decode().split("Multiple include guards may be useful for:\n")
            self.assertEqual([line for line in report[0].splitlines() if line.startswith(".")],
                             listed, text)
            self.assertEqual(report[1].split(), ["inc/a.h", "inc/c.h"], text)

    def test_header_read_under_two_names_is_not_named_as_read_once(self):
        for main in ('#include <x.h>\n#include "inc/x.h"\n#include <y.h>\n',
                     '#include "inc/x.h"\n#include "inc/../inc/x.h"\n#include <y.h>\n'):
            files = {"inc/x.h": "int x;\n", "inc/y.h": "int y;\n", "main.c": main}
            out = tree_run(files, ["-H", "-isystem", "inc", "main.c"])
            report = out.stderr.decode().split("Multiple include guards may be useful for:\n")
            self.assertEqual(report[1], "inc/y.h\n", main)

    def test_quoted_then_angled_include_of_a_guarded_header(self):
        files = {"I0/p/g.h": "#ifndef G\n#define G\ng\n#endif\n"}
        for main in ('#include "p/g.h"\n#include <p/g.h>\n',
                     '#include <p/g.h>\n#include "p/g.h"\n'):
            out = tree_run(dict(files, **{"main.c": main}), ["-II0", "main.c"])
            self.assertEqual(entries(out, "I0/p/g.h"), ['# 1 "I0/p/g.h" 1'], main)

    def test_guarded_header_reached_under_two_names(self):
        # One file, entered once, whatever names and directories reach it.
        g = {"I0/p/g.h": GUARDED_X, "inc/x.h": GUARDED_X}
        cases = [
            ('#include <x.h>\n#include "inc/x.h"\n', ["-isystem", "inc"]),
            ('#include "x.h"\n#include "inc/x.h"\n', ["-Iinc"]),
            ('#include "inc/x.h"\n#include "inc/../inc/x.h"\n', []),
            ('#include "p/g.h"\n#include <p/g.h>\n', ["-iquote", "I0", "-isystem", "I0"]),
        ]
        for main, options in cases:
            out = tree_run(dict(g, **{"main.c": main}), ["-H", "-P"] + options + ["main.c"])
            self.assertEqual(out.stdout.decode().split(), ["int", "x;"], main)
            listed = [line for line in out.stderr.decode().splitlines() if line.startswith(".")]
            self.assertEqual(len(listed), 1, (main, listed))

    def test_once_only_twins_in_two_byte_orders(self):
        # Equal text, equal size and time, other bytes.
        def utf16(text, order):
            return (b"\xff\xfe" if order == "le" else b"\xfe\xff") + text.encode("utf-16-" + order)
        header = "#pragma once\nonce_text\n"
        files = {"le.h": utf16(header, "le"), "be.h": utf16(header, "be"),
                 "main.c": utf16('#include "le.h"\n#include "be.h"\nend\n', "le")}
        out = tree_run(files, ["-P", "-finput-charset=UTF-16", "main.c"])
        self.assertEqual(out.stdout.decode().split(), ["once_text", "end"], out.stderr)


class DependenciesNamedOnce(unittest.TestCase):
    def test_header_left_out_as_a_system_header_is_listed_when_a_user_file_reads_it(self):
        cases = [
            ({"inc/x.h": "int x;\n", "main.c": '#include <x.h>\n#include "inc/x.h"\n'},
             "main.o: main.c inc/x.h"),
            ({"inc/x.h": "int x;\n", "main.c": '#include "inc/x.h"\n#include <x.h>\n'},
             "main.o: main.c inc/x.h"),
            (dict(OneFilePerHeader.TWO_INCLUDERS, **{"inc/x.h": "int x;\n"}),
             "main.o: main.c inc/a.h inc/x.h"),
        ]
        for files, expected in cases:
            out = tree_run(files, ["-MM", "-isystem", "inc", "main.c"])
            self.assertEqual(rule(out), expected, files["main.c"])

    def test_header_left_out_as_read_before_is_still_listed(self):
        # The include is left out (a guard, #pragma once, #import, a once-only
        # twin), yet the header is still what the including file reads: after
        # a system header read it, or under another name.
        two = OneFilePerHeader.TWO_INCLUDERS
        twins = {"once.h": "#pragma once\nint x;\n", "twin.h": "#pragma once\nint x;\n",
                 "main.c": '#include "once.h"\n#include "twin.h"\n'}
        cases = [
            (dict(two, **{"inc/x.h": GUARDED_X}), "main.o: main.c inc/a.h inc/x.h"),
            (dict(two, **{"inc/x.h": "#pragma once\nint x;\n"}), "main.o: main.c inc/a.h inc/x.h"),
            (dict(two, **{"inc/x.h": "int x;\n", "inc/a.h": '#import "x.h"\n',
                          "inc/c.h": '#import "x.h"\n'}), "main.o: main.c inc/a.h inc/x.h"),
            (twins, "main.o: main.c once.h twin.h"),
        ]
        for files, expected in cases:
            out = tree_run(files, ["-MM", "-isystem", "inc", "main.c"])
            self.assertEqual(rule(out), expected, files)

    def test_header_reached_as_written_and_with_a_leading_dot_slash(self):
        # The list drops a leading "./": a file reached both ways is one name.
        x = {"x.h": "int x;\n"}
        cases = [
            (dict(x, **{"m.c": '#include "x.h"\n#include <x.h>\n'}), ["-MP", "-I."],
             "m.o: m.c x.h x.h:"),
            (dict(x, **{"m.c": '#include <x.h>\n#include "x.h"\n'}), ["-MP", "-I."],
             "m.o: m.c x.h x.h:"),
            (dict(x, **{"m.c": '#include "x.h"\n', "config.h": '#include "x.h"\n'}),
             ["-include", "config.h"], "m.o: m.c config.h x.h"),
        ]
        for files, options, expected in cases:
            out = tree_run(files, ["-M"] + options + ["m.c"])
            self.assertEqual(rule(out), expected, (files, options))

    def test_missing_header_included_twice(self):
        files = {"inc/keep": "",
                 "main.c": '#include "nope.h"\n#include "nope.h"\n'
                           '#include <sys.h>\n#include <sys.h>\n'}
        out = tree_run(files, ["-M", "-MG", "-Iinc", "main.c"])
        self.assertEqual(rule(out), "main.o: main.c nope.h sys.h")
        self.assertEqual(out.stderr.decode(), "")
        out = tree_run(files, ["-MM", "-MG", "-Iinc", "main.c"])
        self.assertEqual(rule(out), "main.o: main.c nope.h")
        warnings = [line for line in out.stderr.decode().splitlines() if "warning:" in line]
        self.assertEqual(warnings, ["main.c:3:10: warning: sys.h: No such file or directory"])

    def test_missing_header_listed_by_the_include_that_lists_it(self):
        # Under -MM an angled include of a missing header only warns; a quoted
        # one, whichever comes first, still lists it.
        for main in ('#include <nope.h>\n#include "nope.h"\n',
                     '#include "nope.h"\n#include <nope.h>\n'):
            out = tree_run({"inc/keep": "", "main.c": main}, ["-MM", "-MG", "-Iinc", "main.c"])
            self.assertEqual(rule(out), "main.o: main.c nope.h", main)

    def test_missing_header_probed_first_is_still_an_error(self):
        out = tree_run({"main.c": '#if __has_include("nope.h")\n#endif\n#include "nope.h"\n'},
                       ["main.c"])
        self.assertEqual(out.returncode, 1)
        self.assertIn("main.c:3:10: fatal error: nope.h: No such file or directory",
                      out.stderr.decode())


class IncludeNesting(unittest.TestCase):
    def test_depth_limit_ends_the_run(self):
        # Each level includes itself twice: the work would double per level.
        out = tree_run({"m.c": "#include __FILE__\n#include __FILE__\n"}, ["m.c"])
        self.assertEqual(out.returncode, 1)
        errors = out.stderr.decode().splitlines()
        self.assertEqual([line.split(": ", 1)[1] for line in errors if "nested depth" in line],
                         ["fatal error: #include nested depth 200 exceeds maximum of 200 (use "
                          "-fmax-include-depth=DEPTH to increase the maximum)"])
        self.assertEqual(errors[-1], "compilation terminated.")


def self_include(name):
    """A file that includes itself once by NAME, a macro, then asks for it."""
    return ("#ifndef ONCE\n#define ONCE\n#include %s\n#else\nfound\n#endif\n"
            "#if __has_include(%s)\nhas\n#endif\n" % (name, name))


class ComputedHeaderName(unittest.TestCase):
    # The file includes itself, then finds itself again: its own text, then
    # "has" after the inner and the outer read.
    FOUND = [b"found", b"has", b"has"]
    MODES = [[], ["-traditional-cpp"]]

    def assertRuns(self, files, args, expected):
        for mode in self.MODES:
            with self.subTest(args=args, mode=mode):
                out = tree_run(files, ["-P"] + mode + args)
                self.assertEqual((out.returncode, out.stdout.split(), out.stderr),
                                 (0, expected, b""))

    def test_file_named_by_file_macro_is_found_whatever_its_name_holds(self):
        # Each kind of byte __FILE__ spells with an escape, and two it
        # spells raw; a trigraph with trigraphs on too, as it is one then.
        # Directly, through an object-like macro and through an argument.
        names = [b"hc1\x9b.h", b"q\x92.h", b"u\xc2\x9b.h", b"e\x1b.h", b"d\x7f.h", b"r\r.h",
                 b"n\n.h", b"t\t.h", b"b\\.h", b'q".h', b"t??=.h", b"t??'.h", b"\xc3\xa9.h"]
        routes = [("", "__FILE__"), ("#define F __FILE__\n", "F"),
                  ("#define G(x) x\n", "G(__FILE__)")]
        for name in names:
            for trigraphs in [[], ["-trigraphs"]] if b"??" in name else [[]]:
                for define, use in routes:
                    self.assertRuns({name: define + self_include(use)}, trigraphs + [name],
                                    self.FOUND)

    def test_each_file_name_macro_directly_or_through_a_macro(self):
        for name in [b'q".h', b"hc1\x9b.h"]:
            include_next = {b"main.c": b"#include <" + name + b">\n",
                            b"a/" + name: b"#include_next __FILE_NAME__\n"
                                          b"#if __has_include_next(__FILE_NAME__)\nhas\n#endif\n",
                            b"b/" + name: b"found\n"}
            cases = [
                ({b"sub/" + name: self_include("__FILE_NAME__")}, [b"sub/" + name], self.FOUND),
                ({name: self_include("__BASE_FILE__")}, [name], self.FOUND),
                ({name: "#define F __FILE__\n" + self_include("F")}, [name], self.FOUND),
                (include_next, ["-Ia", "-Ib", "main.c"], [b"found", b"has"]),
            ]
            for files, args, expected in cases:
                self.assertRuns(files, args, expected)

    def test_string_a_user_macro_makes_names_its_header_as_spelled(self):
        # A string a user's macro makes, as a header name written out,
        # names the file it spells, backslashes kept; beside it, a file
        # named by the string's value, which is not the one read. So is the
        # operand of a dependency pragma, which no macro makes: with no file
        # of its value beside it, a lookup by value would be reported.
        has = "#if __has_include(%s)\nhas\n#endif\n"
        value = b"value\n"
        cases = [
            ({"a\\b.h": "found\n", "a\b.h": value}, '#include "a\\b.h"\n' + has % '"a\\b.h"'),
            ({"a\\b.h": "found\n"},
             '#pragma VUZ dependency "a\\b.h"\n#include "a\\b.h"\n' + has % '"a\\b.h"'),
            ({"a\\101.h": "found\n", "aA.h": value},
             '#define N "a\\101.h"\n#include N\n' + has % "N"),
            ({"a\\\\b.h": "found\n", "a\\b.h": value},
             '#define N "a\\\\b.h"\n#include N\n' + has % "N"),
            ({"\\u00e9.h": "found\n", "\u00e9.h": value},
             '#define N "\\u00e9.h"\n#include N\n' + has % "N"),
            ({"\\n.h": "found\n", "\n.h": value}, '#define N "\\n.h"\n#include N\n' + has % "N"),
            ({"b\\\\.h": "found\n", "b\\.h": value},
             '#define N "b\\\\.h"\n#define H __has_include("b\\\\.h")\n'
             '#include N\n#if H\nhas\n#endif\n'),
            ({"x\\e.h": "found\n", "x\x1b.h": value},
             '#define N "x\\e.h"\n#include N\n' + has % "N"),
            ({"a\\0.h": "found\n"}, '#define N "a\\0.h"\n#include N\n' + has % "N"),
        ]
        for files, main in cases:
            self.assertRuns(dict(files, **{"main.c": main}), ["main.c"], [b"found", b"has"])
        # Stringized: "dir\file.h", not "dir<FF>ile.h" (the "\f" escape).
        # Traditional mode spells the operator as the parameter in quotes.
        files = {"dir\\file.h": "found\n", "dir\file.h": value}
        stringizing = [([], "#define S(x) #x\n"), (["-traditional-cpp"], '#define S(x) "x"\n')]
        for mode, define in stringizing:
            main = define + "#include S(dir\\file.h)\n" + has % "S(dir\\file.h)"
            out = tree_run(dict(files, **{"main.c": main}), ["-P"] + mode + ["main.c"])
            self.assertEqual((out.returncode, out.stdout.split(), out.stderr),
                             (0, [b"found", b"has"], b""), mode)

    def test_string_stringized_from_a_file_name_macro_is_as_spelled(self):
        # The string #x makes of __FILE__'s string is no built-in's string:
        # it names the file its text spells, backslashes kept.
        main = "#define S(x) #x\n#define T(x) S(x)\n#include T(__FILE__)\n"
        files = {"m.c": main, '\\"m.c\\"': "found\n", '"m.c"': "value\n"}
        out = tree_run(files, ["-P", "m.c"])
        self.assertEqual((out.returncode, out.stdout.split(), out.stderr), (0, [b"found"], b""))


class ImportLine(unittest.TestCase):
    MODULES = ["-x", "c++", "-std=c++20", "-fmodules-ts"]

    def test_string_a_user_macro_makes_names_its_header_unit_as_spelled(self):
        # "a\nb.h" as spelled is missing; the file its value names is not
        # taken, and no line end is printed inside the import line.
        files = {"main.cc": '#define H "a\\nb.h"\nimport H;\n', "a\nb.h": "x\n"}
        out = tree_run(files, self.MODULES + ["main.cc"])
        self.assertEqual(out.returncode, 1)
        self.assertIn(b"fatal error: a\\nb.h: No such file or directory", out.stderr)
        self.assertNotIn(b"a\nb.h", out.stdout)

    def test_header_unit_whose_name_cannot_be_quoted_is_an_error(self):
        # The import line prints the header unit's path in quotes: one with a
        # '"' or a line end would read back as another header. Other names
        # print as they are, a backslash too.
        message = b"a quoted header unit name cannot hold a '\"' or a line end"
        cases = [
            ({b"main.cc": b'import <a"b.h>;\n', b'a"b.h': b""}, ["-I", ".", "main.cc"],
             b'main.cc:1:8: error: ./a"b.h: ' + message),
            ({b"n\n.h": b"import __FILE__;\n"}, [b"n\n.h"],
             b"n<U+000A>.h:1:8: error: n<U+000A>.h: " + message),
            ({b"r\r.h": b"#define F __FILE__\nimport F;\n"}, [b"r\r.h"],
             b"r<U+000D>.h:1:11: error: r<U+000D>.h: " + message),
        ]
        for files, args, report in cases:
            out = tree_run(files, self.MODULES + args)
            self.assertEqual((out.returncode, out.stderr.splitlines()[:1]), (1, [report]), args)
        cases = [
            ({b"main.cc": b"import <a.h>;\n", b"a.h": b""}, ["-I", ".", "main.cc"],
             b'import "./a.h";'),
            ({b"b\\.h": b"import __FILE__;\n"}, [b"b\\.h"], b'import "./b\\.h";'),
        ]
        for files, args, line in cases:
            out = tree_run(files, self.MODULES + ["-P"] + args)
            self.assertEqual((out.returncode, b" ".join(out.stdout.split()), out.stderr),
                             (0, line, b""), args)


if __name__ == "__main__":
    unittest.main()
