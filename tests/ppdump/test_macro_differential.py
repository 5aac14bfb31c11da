"""The macro differential's allowed differences: each covers its own case
and no fault of ours beside it."""
import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile
import types
import unittest

PPDUMP = os.environ.get("PPDUMP", "ppdump")

_spec = importlib.util.spec_from_file_location(
    "macro_differential", os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                       "macro-differential.py"))
differential = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(differential)

VA_OPT_ON_AN_INVALID_EXPANSION = ["#define F4(a,b,c) f4", "#define N F4",
                                  "#define V(...) __VA_OPT__()", "V(N (1))"]


def refusing_va_opt(directory):
    """A ppdump at fault that refuses every program using __VA_OPT__."""
    faulty = os.path.join(directory, "ppdump")
    with open(faulty, "w") as f:
        f.write('#!/bin/sh\ncase "$1" in --raw-tokens) exec "%s" "$@";; esac\n'
                'text=$(cat); case "$text" in *__VA_OPT__*) echo "error: refused" >&2; exit 1;; esac\n'
                'printf "%%s\\n" "$text" | "%s" "$@"\n' % (PPDUMP, PPDUMP))
    os.chmod(faulty, 0o755)
    return faulty


STRINGIZING = ["#define EMPTY", "#define DELAY(x) x", "#define XS(...) S(__VA_ARGS__)",
               "#define S(...) #__VA_ARGS__", "#define F(p, ...) x #__VA_OPT__(p)"]


@unittest.skipIf(shutil.which("clang") is None, "clang is not installed")
class AllowedDifferences(unittest.TestCase):
    def allowed(self, ppdump, lines):
        options = types.SimpleNamespace(ppdump=ppdump, clang=shutil.which("clang"))
        ours, theirs = differential.outputs(options, "\n".join(lines) + "\n")
        self.assertNotEqual(ours, theirs, lines)
        return differential.allowed_reason(options, lines, ours, theirs)

    def test_white_space_after_an_expansion_that_ended_in_nothing(self):
        # An empty macro, and a stringized group left empty.
        for use in ("XS(DELAY(2 EMPTY),b)", "XS(F(8),b)"):
            self.assertIsNotNone(self.allowed(PPDUMP, STRINGIZING + [use]), use)

    def test_white_space_after_an_expansion_that_ended_in_a_token(self):
        # A ppdump that gave the "," after any name white space in its text
        # would be at fault where the expansion before it ends in a name.
        with tempfile.TemporaryDirectory() as directory:
            faulty = os.path.join(directory, "ppdump")
            with open(faulty, "w") as f:
                f.write('#!/bin/sh\ncase "$1" in --raw-tokens) exec "%s" "$@";; esac\n'
                        '"%s" "$@" | sed -E "s/([[:alnum:]_]),/\\\\1 ,/g"\n' % (PPDUMP, PPDUMP))
            os.chmod(faulty, 0o755)
            self.assertIsNone(self.allowed(faulty, STRINGIZING + ["XS(DELAY(2),b)"]))


    def test_va_opt_decided_on_an_expanded_argument_whose_expansion_is_invalid(self):
        options = types.SimpleNamespace(ppdump=PPDUMP, clang=shutil.which("clang"))
        ours, theirs = differential.outputs(options, "\n".join(VA_OPT_ON_AN_INVALID_EXPANSION) + "\n")
        self.assertEqual((ours, theirs), (None, []))
        self.assertEqual(differential.allowed_reason(options, VA_OPT_ON_AN_INVALID_EXPANSION,
                                                     ours, theirs),
                         "__VA_OPT__ decided on the expanded variable argument")

    def test_refusal_of_a_valid_va_opt_program_is_shown_and_fails(self):
        lines = ["#define V(...) a __VA_OPT__(b)", "V(1)"]
        with tempfile.TemporaryDirectory() as directory:
            options = types.SimpleNamespace(ppdump=refusing_va_opt(directory),
                                            clang=shutil.which("clang"))
            ours, theirs = differential.outputs(options, "\n".join(lines) + "\n")
            self.assertIsNone(ours)
            self.assertIsNone(differential.allowed_reason(options, lines, ours, theirs))
            run = subprocess.run(
                [sys.executable, _spec.origin, "--ppdump", options.ppdump, "--count", "5",
                 "--show", "1"], capture_output=True, text=True)
        self.assertEqual(run.returncode, 1, run.stderr)
        self.assertIn("ours:   refused: refused", run.stdout)


if __name__ == "__main__":
    unittest.main()
