#!/usr/bin/env python3
"""Random sources, preprocessed in full and through directives-only mode.

Each source is a few lines of conditionals, definitions and directives
spelt with digraphs, trigraphs, splices and NULs, and pragmas that the
text keeps (push_macro, pop_macro, poison), between lines of fragments that
a character scan can misread: quotes of every kind, raw strings, digit
separators, comment openers and closers, trigraphs and splices. C++ with
modules on adds module control lines, assembler "#" lines that are no
directive. Each runs with one set of options (C, C++, strict C90, trigraphs,
modules, assembler). ppdump preprocesses it in full, and with -fdirectives-only
followed by a full run over that output; the two must fail together and
give the same tokens. A differing source is minimised line by line before
it is shown.

The last line of a source ends in a newline or a name: a backslash last in
a file without a newline would splice with the newline that the output
adds.

  directives-only-differential.py --ppdump PATH [--seed N] [--count N]
Exit status 0 when every source agrees, 1 otherwise.
"""
import argparse
import os
import random
import subprocess
import sys
import tempfile

FRAGMENTS = [
    "'", '"', "'a'", '"s"', "u8'a'", "L'x'", "'\\''", '"\\""', "'\\\\'", '"\\\\"',
    'R"(', ')"', 'R"x(', ')x"', 'u8R"(', 'LR"(', 'xR"', '$R"(', "'x'R\"(", '"x"R"(',
    "1'000", "0x1'f", ".1'2", "x.1'2'", "e+1'0", "size+1'0", "1.e+1'2", "0x1p+1'2", "1e+", "$1'2",
    "/*", "*/", "//", "//*", "/**/", "/*/", "/\\\n*", "*\\\n/", "/??/\n*", "*??/\n/",
    "\\\n", "\\ \n", "??/\n", "??/", "??=", "??'", "'??''", "??(", "??!", "?", "?\\?/",
    "%:", "%:%:", "%\\\n:", "#", "##", "#\\\n#", "<%", "%>", "<:", ":>", "%", ":",
    "x", "a", "A", "B", "e", "p", "_", "_x", " ", "\t", "\f", "\v", "\0", "\r", "\r\n",
    ".", "+", "-", "\\", "\\\\", "@", "`", "\x80", "\xc3\xa9", "\xc3\xa9R\"(", "\\u00e9",
    "1\\\n'2", "R\\\n\"(", 'u8"x"', "'\\\n'",
]
DIRECTIVES = [
    "#define A 1", "#undef A", "#ifdef A", "#ifndef A", "#if 0", "#if 1", "#if A", "#else",
    "#elif 1", "#elif A", "#endif", " # endif", "/* c */ #endif", "# define B(x) #x",
    "%:endif", "%:else", "%:define A 2", "%\\\n:undef A", "??=endif", "??=else", "??=define A 3",
    "#\\\ndefine A 4", "##define A 5", "%:%:define A 6", "#??=define A 7", "??=#define A 8",
    "#%:define A 9", "\0#undef A", "\0#define A 10",
]
# A kept line may run on over a splice or an open comment.
PRAGMAS = [
    '#pragma push_macro("A")', '#pragma pop_macro("A")', '# pragma push_macro("B")',
    '#pragma pop_macro("B")', '#pragma push_\\\nmacro("A")', '#pragma pop_macro("A") /* c',
    '#pragma push_macro("A") // c \\', '%:pragma pop_macro("A")', '??=pragma push_macro("A")',
    '#pragma VUZ poison B', '#pragma VUZ poison P', '#pragma VUZ poison \\\nP', '#pragma once',
    '#pragma other x /*',
]
MODULE_LINES = [
    "export module m;", "module;", "module m:p;", "import x;", "export import y;", "import :p;",
    "  module A;", "export module m B(A);", "im\\\nport x;", "import A", "module m /*",
    "export import x; P", "module\\\n;",
]
ASM_LINES = ["#; note", "# 1 text", "#/* one", "two */ three", "#!x", "# x \\", "#'a", '#"s',
             "#/**/define A 12", "#/* c */ P"]
OPTIONS = [
    [], ["-trigraphs"], ["-std=c89"], ["-std=c89", "-trigraphs"], ["-std=c99"], ["-std=c11"],
    ["-x", "c++", "-std=c++98"], ["-x", "c++", "-std=c++11", "-trigraphs"],
    ["-x", "c++", "-std=c++14"], ["-x", "c++", "-std=c++17"],
    ["-x", "c++", "-std=c++17", "-trigraphs"], ["-x", "c++", "-std=c++20"],
    ["-x", "assembler-with-cpp"], ["-x", "c++", "-std=c++20", "-fmodules-ts"],
    ["-x", "c++", "-std=c++20", "-fmodules-ts", "-trigraphs"], ["-x", "assembler-with-cpp"],
]


def source_lines(rng, options):
    special = PRAGMAS + (MODULE_LINES if "-fmodules-ts" in options else []) + \
        (ASM_LINES if "assembler-with-cpp" in options else [])
    lines = []
    for _ in range(rng.randint(1, 12)):
        choice = rng.random()
        if choice < 0.3:
            lines.append(rng.choice(DIRECTIVES))
        elif choice < 0.4:
            lines.append(rng.choice(special))
        elif choice < 0.5:
            lines.append(rng.choice(["A", "B(A)", "yes A", "no", "P", "__LINE__"]))
        else:
            lines.append("".join(rng.choice(FRAGMENTS) for _ in range(rng.randint(1, 6))))
    return lines


def text_of(lines, newline_last):
    return "\n".join(lines) + ("\n" if newline_last else " x")


class Runner:
    def __init__(self, ppdump, directory):
        self.ppdump = ppdump
        self.directory = directory

    def run(self, args, text):
        path = os.path.join(self.directory, "source.c")
        with open(path, "wb") as f:
            f.write(text)
        out = subprocess.run([self.ppdump, "-P", "-undef"] + args + [path], capture_output=True)
        return out.returncode, out.stdout

    def tokens(self, args, text):
        path = os.path.join(self.directory, "tokens.c")
        with open(path, "wb") as f:
            f.write(text)
        out = subprocess.run([self.ppdump, "-undef", "--raw-tokens"] + args + [path],
                             capture_output=True)
        return [line.split(b"\t")[1] for line in out.stdout.splitlines() if b"\t" in line]

    def difference(self, args, text):
        """How the two routes differ over TEXT, or None."""
        full = self.run(args, text)
        first = self.run(["-fdirectives-only"] + args, text)
        second = self.run(args, first[1])
        codes = (full[0], first[0], second[0])
        if max(codes) >= 128 or min(codes) < 0:
            return "a run was killed: exit statuses %d, %d, %d" % codes
        if (full[0] != 0) != (first[0] != 0 or second[0] != 0):
            return "exit status: full %d, directives-only %d, then full %d" % codes
        # Only a difference in white space is none; the printer may space
        # tokens that the two texts lay out apart differently.
        if full[1].split() == second[1].split() or \
                self.tokens(args, full[1]) == self.tokens(args, second[1]):
            return None
        return "tokens: full %r, staged %r" % (full[1], second[1])


def minimise(runner, args, lines, newline_last):
    i = 0
    while i < len(lines) and len(lines) > 1:
        shorter = lines[:i] + lines[i + 1:]
        if runner.difference(args, text_of(shorter, newline_last).encode("latin-1")):
            lines = shorter
        else:
            i += 1
    return lines


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ppdump", required=True)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--count", type=int, default=200)
    args = parser.parse_args()
    failed = 0
    with tempfile.TemporaryDirectory() as directory:
        runner = Runner(args.ppdump, directory)
        for seed in range(args.seed, args.seed + args.count):
            rng = random.Random(seed)
            options = rng.choice(OPTIONS)
            lines = source_lines(rng, options)
            newline_last = rng.random() < 0.8
            if not runner.difference(options, text_of(lines, newline_last).encode("latin-1")):
                continue
            failed += 1
            lines = minimise(runner, options, lines, newline_last)
            text = text_of(lines, newline_last).encode("latin-1")
            print("seed %d, options %s: %s\n  source %r" % (
                seed, " ".join(options) or "(none)", runner.difference(options, text), text))
    print("%d sources agree, %d differ" % (args.count - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
