"""The macro differential's allowed differences: each covers its own case
and no fault of ours beside it."""
import importlib.util
import os
import shutil
import tempfile
import types
import unittest

PPDUMP = os.environ.get("PPDUMP", "ppdump")

_spec = importlib.util.spec_from_file_location(
    "macro_differential", os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                       "macro-differential.py"))
differential = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(differential)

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


if __name__ == "__main__":
    unittest.main()
