"""Input written to make the driver work without end or leave files behind:
specs that double at every level, response files that name themselves,
temporary directories where temporaries cannot be made, and options that
become spec text."""
import os
import shutil
import subprocess
import unittest

from harness import RECORDER, DriverTest

# The longest path the system accepts, without its closing NUL.
PATH_MAX = 4095


class Hostile(DriverTest):
    def test_spec_doubling_at_every_level_is_an_error(self):
        lines = ["*b0:\nx\n"]
        for i in range(1, 40):
            lines.append("*b%d:\n%%(b%d) %%(b%d)\n" % (i, i - 1, i - 1))
        lines.append("*cpp:\n+ %(b39)\n")
        specs = self.tree.write("double.specs", "\n".join(lines))
        r = self.tree.run("vuz", ["-specs=" + specs, "-c", self.tree.write("x.c")])
        self.assertEqual(r.status, 1, r)
        self.assertRegex(r.stderr, r"fatal error: spec 'b[0-9]+' expands to too much text")
        self.assertEqual(r.programs(), [])
        self.assertNoTemporaries()

    def test_response_file_naming_itself_ends_at_the_limit(self):
        path = os.path.join(self.tree.work, "self.rsp")
        words = " ".join("-DW%d" % i for i in range(1999))
        for text in ("@%s %s" % (path, words), "%s @%s" % (words, path)):
            with self.subTest(first=text.startswith("@")):
                self.tree.write("self.rsp", text)
                r = self.tree.run("vuz", ["-c", "@" + path])
                self.assertEqual(r.status, 1, r)
                self.assertEqual(r.stderr, self.tree.bin + "/vuz: error: too many @-files encountered\n")

    def test_nul_byte_in_a_response_or_spec_file_is_an_error_naming_the_file(self):
        src = self.tree.write("x.c")
        for kind, text, argument, message in (
            ("response", "-DA=1\0 -fnosuch-option\n", "@", "%s/vuz: error: @-file '%s' contains a NUL byte\n"),
            ("response", "\0", "@", "%s/vuz: error: @-file '%s' contains a NUL byte\n"),
            ("spec", "*cpp:\n-DA\n\0\n*tolm:\n-DB\n", "-specs=",
             "vuz: fatal error: spec file '%s' contains a NUL byte\ncompilation terminated.\n"),
            ("spec", "\0", "-specs=",
             "vuz: fatal error: spec file '%s' contains a NUL byte\ncompilation terminated.\n"),
        ):
            with self.subTest(kind=kind, text=text):
                path = self.tree.write("nul." + kind, text)
                r = self.tree.run("vuz", [argument + path, "-c", src])
                self.assertEqual(r.status, 1, r)
                self.assertEqual(r.programs(), [])
                expected = message % ((self.tree.bin, path) if kind == "response" else path)
                self.assertEqual(r.stderr, expected)

    def test_controls_in_the_drivers_own_texts_are_spelled_as_in_diagnostics(self):
        # Each control, its spelling in a message, and its escape in the
        # $'...' words of a "-###" listing. A byte from 0x80 to 0x9f of no
        # character is an 8-bit control: messages leave it out.
        controls = (
            ("ESC", "\x1b", "<U+001B>", "\\033"),
            ("CSI", "\x1b[", "<U+001B>[", "\\033["),
            ("CSI byte", "\udc9b", "", "\\233"),
            ("BEL", "\x07", "<U+0007>", "\\007"),
            ("DEL", "\x7f", "<U+007F>", "\\177"),
            ("C1", "\x9b", "<U+009B>", "\\302\\233"),
            # A bidirectional control would turn the rest of the line around.
            ("RLO", "\u202e", "<U+202E>", "\\342\\200\\256"),
            # Past U+10FFFF, or longer than 4 bytes, a sequence is no
            # character: its bytes from 0x80 to 0x9f are 8-bit controls.
            ("past U+10FFFF", "\udcf4\udc9b\udc80\udc80", "\udcf4", "\udcf4\\233\\200\\200"),
            ("5 bytes", "\udcf8\udc88\udc9b\udc80\udc80", "\udcf8", "\udcf8\\210\\233\\200\\200"),
        )
        tree = self.tree
        src = tree.write("x.c")

        def write(name, text):
            path = os.path.join(tree.work, name)
            with open(path, "w", errors="surrogateescape") as f:
                f.write(text)
            return path

        def temporary_directory(c, sp):
            # A name that fits for ".s" and ".o" but not for the link's ".res".
            directory = os.path.join(tree.tmp, "t" + c)
            room = PATH_MAX - len("/ccXXXXXX.s")
            while len(os.fsencode(directory)) < room:
                directory = os.path.join(directory, "d" * min(200, room - len(os.fsencode(directory)) - 1))
            os.makedirs(directory)
            return ([src], {"env": {"TMPDIR": directory}},
                    ["Cannot create temporary file in %s/: File name too long\n"
                     % directory.replace("t" + c, "t" + sp, 1)])

        def bug_report(c):
            directory = os.path.join(tree.tmp, "b" + c)
            os.makedirs(directory)
            return (["-freport-bug", "-c", src],
                    {"env": {"TMPDIR": directory}, "actions": "tolm:unless=-E,exit=4"},
                    ["Preprocessed source stored into %s/b{sp}/cc" % tree.tmp])

        def program_named(name):
            shutil.copy2(RECORDER, os.path.join(tree.libexec, name))
            return name

        # Each text: the run, given the control, and what its stderr must hold
        # with the control as SP (spelled) or OCT (escaped).
        rows = {
            "Reading specs from": lambda c: (
                ["-v", "-specs=" + write("s%s.specs" % c, "*extra:\nx\n"), "-c", src], {},
                ["Reading specs from %s/s{sp}.specs\n" % tree.work]),
            "could not find specs file": lambda c: (
                ["-v", "-specs=" + write("i.specs", "%%include_noerr <n%s>\n" % c), "-c", src], {},
                ["could not find specs file n{sp}\n"]),
            "rename spec": lambda c: (
                ["-v", "-specs=" + write("r.specs", "*a%s:\nx\n\n%%rename a%s b%s\n" % (c, c, c)),
                 "-c", src], {},
                ["rename spec a{sp} to b{sp}\n"]),
            "-v command and its export": lambda c: (
                ["-v", "-c", src, "-DX%sY" % c], {},
                [" X{sp}Y ", "'X{sp}Y'"]),
            "-v environment export": lambda c: (
                ["-v", "-c", src, "-Wa,-a%s" % c], {},
                ["VRESK_AS_OPTIONS='-a{sp}'\n"]),
            "-### command": lambda c: (
                ["-###", "-c", src, "-DX%sY" % c], {},
                [" $'X{oct}Y' "]),
            "-time": lambda c: (
                ["-time", "-specs=" + write("t.specs", ".zz:\n%s %%i\n" % program_named("p" + c)),
                 "-c", write("y.zz", "")], {"actions": "*:burn=30"},
                ["# p{sp} "]),
            "temporary file": lambda c: temporary_directory(c, "{sp}"),
            "response file directory": lambda c: (
                ["@" + tree.work], {"argv0": tree.bin + "/vuz" + c},
                ["%s/vuz{sp}: error: @-file refers to a directory\n" % tree.bin]),
            "response file NUL": lambda c: (
                ["@" + write("r%s.rsp" % c, "\0")], {},
                ["vuz: error: @-file '%s/r{sp}.rsp' contains a NUL byte\n" % tree.work]),
            "bug report": bug_report,
        }
        for text, run in rows.items():
            for name, c, sp, oct in controls:
                with self.subTest(text=text, control=name):
                    args, options, expected = run(c)
                    r = tree.run("vuz", args, **options)
                    for e in expected:
                        self.assertIn(e.format(sp=sp, oct=oct), r.stderr)
                    self.assertNotIn(c, r.stderr)
                    if text == "-### command":
                        # A shell reads the word back as it was given.
                        line = [l for l in r.stderr.splitlines() if "$'" in l][0]
                        words = subprocess.run(["bash", "-c", 'eval "set -- $1"; printf "%s\\0" "$@"', "-", line],
                                               stdout=subprocess.PIPE, check=True).stdout.split(b"\0")
                        self.assertIn(os.fsencode("X%sY" % c), words)
                    shutil.rmtree(tree.tmp)
                    os.makedirs(tree.tmp)

    def test_temporary_directory_without_room_for_a_longer_suffix(self):
        # Names ending in ".s" and ".o" fit; the link step's ".res" does not.
        directory = self.tree.tmp
        room = PATH_MAX - len("/ccXXXXXX.s")
        while len(directory) < room:
            directory = os.path.join(directory, "d" * min(200, room - len(directory) - 1))
        os.makedirs(directory)
        r = self.tree.run("vuz", [self.tree.write("x.c")], env={"TMPDIR": directory})
        self.assertEqual(r.status, 1, r)
        self.assertIn("Cannot create temporary file in %s/: File name too long\n" % directory, r.stderr)
        self.assertEqual(r.programs(), ["tolm", "as"])
        self.assertEqual(os.listdir(directory), [])

    def test_temporary_directory_where_nothing_can_be_made(self):
        r = self.tree.run("vuz", ["-c", self.tree.write("x.c")], env={"TMPDIR": "/proc"})
        self.assertEqual(r.status, 1, r)
        self.assertIn("Cannot create temporary file in /proc/: ", r.stderr)
        self.assertEqual(r.programs(), [])

    def test_compare_debug_option_with_input_codes(self):
        # The option becomes part of a spec that is expanded before any input
        # has a compiler; the environment's value as the driver fuzz target
        # found it.
        src = self.tree.write("x.c")
        r = self.tree.run("vuz", ["-c", src], env={"VUZ_COMPARE_DEBUG": "--j%oQs/er"})
        self.assertEqual(r.status, 0, r)
        for option in ("-fcompare-debug=-%b", "-fcompare-debug=-%i"):
            with self.subTest(option=option):
                r = self.tree.run("vuz", [option, "-c", src])
                self.assertEqual(r.status, 1, r)
                self.assertIn("where there is no input file", r.stderr)
                self.assertEqual(r.programs(), [])

    def test_compare_debug_option_naming_the_install_prefix(self):
        # %I in the second run's option puts the install prefix among the
        # switches; the prefix is replaced after the self specs have run.
        # Under the sanitizers the old text was read after it was freed.
        src = self.tree.write("x.c")
        r = self.tree.run("vuz", ["-###", "-c", src], env={"VUZ_COMPARE_DEBUG": "--%%%I%jg"})
        self.assertEqual(r.status, 0, r)
        self.assertIn("'-fcompare-debug-second' '-iprefix' ", r.stderr)

    def test_compare_debug_second_run_without_a_dump(self):
        # A second-run option that stops before compiling names no dump:
        # the input fails with an error, in a real and in a dry run alike.
        src = self.tree.write("x.c")
        for args, env in ((["-fcompare-debug=-M"], None),
                          ([], {"VUZ_COMPARE_DEBUG": "-M"})):
            for dry in ([], ["-###"]):
                with self.subTest(args=args, env=env, dry=dry):
                    r = self.tree.run("vuz", dry + args + ["-c", src], env=env,
                                      actions="tolm:dump=same")
                    self.assertEqual(r.status, 1, r)
                    self.assertIn("x.c: '-fcompare-debug' recompilation made no dump to compare",
                                  r.stderr)
                    self.assertNotIn("internal compiler error", r.stderr)


if __name__ == "__main__":
    unittest.main()
