#!/usr/bin/env python3
"""Random sources run twice: directives-only text, then a full run over it.

Each source mixes lines a directives-only run keeps in its text (push_macro,
pop_macro, poison and a deferred pragma, spelt after comments, form feeds,
digraphs and trigraphs, running on over splices and open comments; in
assembler, "#" lines that are no directive) with definitions, conditionals,
includes of two generated headers and lines of fragments: splices, trigraphs,
comments, form feeds, raw strings and quotes. Lines end in LF, CR LF or a
lone CR, and a file may end without a newline, in a backslash, a splice or
an open comment. ppdump runs it in full (-P), and with -fdirectives-only
followed by -P over that text, as a compiler reads it back. Assembler reads
no linemarkers, so there the first run writes none either, and includes
are left out. The two routes
must give the same tokens (and so the same __LINE__), each report once at
the same place, and the same exit status.

The directives-only scan reports an unterminated comment or literal and a
bad raw-string delimiter in the text itself, and the run over its text
reports them again, in its own words: such a text-level report of the first
run is set aside when the second run makes one on the same line, or, in
text the second run never reads (a skipped block), together with the full
run's report of that line; with one, the exit status may differ. The
sources with one are counted.

Four allowances, named and counted as well, none of which can change the
exit status:
- skipped text: a lexer warning of the full run alone (an ignored trigraph,
  a missing terminating quote, a backslash and newline separated by space)
  on a line that the directives-only text does not carry. Skipped blocks are
  such lines: the full run reads them as tokens and warns, the
  directives-only pass only looks for their "#" lines, and the run over its
  text never sees them.
- definition text: the same lexer report (the warning of an ignored trigraph
  or a missing terminating quote, or the error "unterminated raw string")
  made by the first run and again by the second, at the same line if not at
  the same column, a line that the directives-only text carries as a
  printed #define (after a comment that led it). A definition whose line
  goes on over splices is printed on its first line: a report of the first
  run on a later line of it counts on that one. The definition is printed from its tokens and read
  again, as its "redefined" warnings are; that the second run repeats what
  the first made of the same spelling is by design. A raw string cut short
  by the directive's end is a token spelt as written, which any spelling
  that expands alike reads back the same way; the first run made the error
  already, so the exit status is 1 both ways.
  So is the error of an identifier character not valid at its start or in
  it: the printed definition spells the character as a universal character
  name (a backslash, U and eight digits), and the second run reports it in
  those words.
- closed at a header's end: a block comment (kept by -C) or a raw string
  that runs on to the end of a header is closed in the directives-only text,
  its closer ("*/", or ")" with the delimiter and quote) on a line of its
  own just before the linemarker back to the includer, so that the run over
  the text does not swallow the includer's lines. The full run ends the
  erroneous token at the header's end and reports it; the first run reports
  it too, and the run over the text reads the token back closed. Only the
  closer may differ: the second run's tokens are the full run's with those
  closers, and nothing else, added (and no empty comment after a token that
  ends in a backslash, which the printer adds to the full run's unclosed one).
  A comment that ends in a backslash (or "??/"), which a line end after it
  would splice, is closed by " */" on its own last line instead; so is one
  the main file ends in that way, before the newline the text adds. A raw
  string after a bad delimiter, which both read on to the next double quote,
  is closed by a '"' line when the header has none after it.
- once per input file: the report of a "//" comment in C90 is made once per
  file read; the full run makes it in each header that has one, the run
  over the text, one file, once. Set aside only where that run made it.
A differing source is minimised
line by line, headers too, and one example of each kind of difference is
shown.

  two-run-differential.py --ppdump PATH [--seed N] [--count N] [--jobs N]
                          [--show N]
Exit status 0 when every source agrees, 1 otherwise.
"""
import argparse
import collections
import concurrent.futures
import os
import random
import re
import subprocess
import sys
import tempfile

# Lines the directives-only text keeps, or "#" lines it may misjudge.
KEPT = [
    '#pragma push_macro("A")', '#pragma pop_macro("A")', '# pragma push_macro("B")',
    '#pragma pop_macro("B")', '#pragma VUZ poison Q', '#pragma VUZ poison Q 1',
    '#pragma omp parallel x A', '#pragma omp parallel for(A) __LINE__',
    '#/**/pragma VUZ poison Q', '#\fpragma push_macro("A")', '#\vpragma pop_macro("A")',
    '%:pragma omp parallel', '??=pragma pop_macro("A")', '#pragma push_\\\nmacro("A")',
    '#pragma push_macro("A") \\', '#pragma pop_macro("A") /* c', '#pragma VUZ poison Q // c \\',
    '#pragma omp parallel R"y(', '#pragma push_macro("A") R"x(', '#pragma omp parallel "s',
    "#pragma push_macro(\"A\") 'c", '#pragma VUZ poison push_macro', '#pragma push_macro(\\ \n"A")',
    '#pragma omp parallel ??/', '#pragma once', '#pragma other x /*', '#pragma omp other A',
]
ASM_KEPT = ["# 1 text", "#; note", '# R"y(', "#'a", '#"s', "#/* one", "# x \\", "#!x",
            "#/**/define A 12"]
DIRECTIVES = [
    "#define A 1", "#define A 2", "#undef A", "#define L __LINE__", "#define B(x) #x A",
    "#ifdef A", "#if 0", "#if 1", "#else", "#endif", "#define Q q", "#undef Q",
    '#include "h1.h"', '#include "h2.h"', "/* c */ #define A 3", "/* a\n b */ #undef A",
    "??=define A 4", "%:undef A", "#\\\ndefine A 5", "#define M a \\ /* c */",
]
USES = ["A __LINE__", "L", "M", "Q", "B(A)", "__LINE__", "x A", "P", '_Pragma("VUZ poison P")',
        '_Pragma("omp parallel q") A']
FRAGMENTS = [
    "x", "A", "Q", "__LINE__", " ", "\t", "\f", "\v", "\\\n", "\\ \n", "??/\n", "??/", "??=",
    "??'", "??!", "/*", "*/", "/* c */", "// c", "/* a\nb */", "'a'", '"s"', "'", '"',
    'R"x(', ')x"', 'R"x(a\nb)x"', 'u8R"(', ')"', "#", "%:", "<:", "\\", "1'2", "??/\n#",
]
OPTIONS = [
    [], ["-trigraphs"], ["-std=c89"], ["-std=c11"], ["-x", "c++", "-std=c++11"],
    ["-x", "c++", "-std=c++17", "-trigraphs"], ["-x", "c++", "-std=c++20"],
    ["-x", "assembler-with-cpp"], ["-C"], ["-x", "c++", "-std=c++20", "-C"],
]
LINE_ENDS = ["\n"] * 7 + ["\r\n"] * 2 + ["\r"] * 2
# How a file ends after its last line.
FILE_ENDS = ["\n"] * 6 + ["", "\\", "\\\n", "??/", "??/\n", " /* open", "\r", "\\\r"]
# Reports the directives-only scan makes of the text itself, and those a
# full run makes of the same faults.
TEXT_LEVEL = re.compile(r"unterminated comment|unterminated literal|raw string delimiter")
LEXER_TEXT_LEVEL = re.compile(r"unterminated comment|unterminated raw string|"
                              r"missing terminating|raw string delimiter")
# The lexer reports of the first two allowances.
SKIPPED_TEXT = re.compile(r"^warning: (trigraph \?\?. ignored|missing terminating ['\"] character|"
                          r"backslash and newline separated by space)")
DEFINITION_TEXT = re.compile(r"^(warning: (trigraph \?\?. ignored|missing terminating ['\"] character)|"
                             r"error: unterminated raw string$|"
                             r"error: universal character \S+ is not valid (at the start of|in) "
                             r"an identifier$)")
# A character of an identifier as written, or as a universal character
# name of either length: it is printed as \U and eight digits.
IDENTIFIER_CHARACTER = re.compile(r"^error: (extended|universal) character (\S+) is not valid")
# The reports made once per input file.
ONCE_PER_FILE = re.compile(r"^(error|warning): C\+\+ style comments are "
                           r"(not allowed in ISO C90|incompatible with C90)$")
DEFINE_LINE = re.compile(r"^\s*(/\*.*?\*/\s*)*(#|%:|\?\?=)\s*define\b")
# A physical line that a splice joins to the next: a backslash, or "??/"
# where trigraphs are on, and blanks before its line end.
SPLICE = re.compile(rb"\\[ \t\f\v]*$")
TRIGRAPH_SPLICE = re.compile(rb"(\\|\?\?/)[ \t\f\v]*$")
TRIGRAPH_OPTIONS = {"-trigraphs", "-std=c89", "-std=c11", "-std=c++11"}
LINEMARKER = re.compile(r'^# (\d+) "([^"]*)"')
# The line of a closer the first run adds at a header's end, and the
# linemarker back to the includer that follows it.
CLOSER = re.compile(r'^(\*/|\)[^\s()\\]{0,16}"|")$')
RETURN_MARKER = re.compile(r'^# \d+ "[^"]*" 2')
# A comment's closer the first run puts on its own last line, after a
# blank, where the comment ends in a backslash that a line end would splice.
SAME_LINE_CLOSER = re.compile(r'(\\|\?\?/)[ \t\f\v]* \*/$')
REPORT = re.compile(r"^([^:\s]+):(\d+):(\d+): (error|warning|fatal error): (.*)$")
BROKEN = re.compile(r"AddressSanitizer|LeakSanitizer|runtime error:|internal compiler error")
DEFERRED = ["--deferred-pragma=omp:parallel"]


def random_line(rng, options):
    choice = rng.random()
    kept = KEPT + (ASM_KEPT if "assembler-with-cpp" in options else [])
    if choice < 0.3:
        return rng.choice(kept)
    if choice < 0.55:
        directive = rng.choice(DIRECTIVES)
        if "#include" in directive and "assembler-with-cpp" in options:
            return "#define A 6"
        return directive
    if choice < 0.7:
        return rng.choice(USES)
    return "".join(rng.choice(FRAGMENTS) for _ in range(rng.randint(1, 5)))


def random_file(rng, options, most):
    """A file: its lines, each with its line end, and how it ends."""
    lines = [(random_line(rng, options), rng.choice(LINE_ENDS))
             for _ in range(rng.randint(1, most))]
    return lines, rng.choice(FILE_ENDS)


def file_text(lines, end):
    """A newline inside a line is written as that line's own line end."""
    parts = [text.replace("\n", ending) + ending for text, ending in lines[:-1]]
    if lines:
        text, ending = lines[-1]
        parts.append(text.replace("\n", ending) + end.replace("\n", ending))
    return "".join(parts).encode("latin-1")


class Program:
    def __init__(self, seed):
        rng = random.Random(seed)
        self.options = rng.choice(OPTIONS)
        self.files = {"f.c": random_file(rng, self.options, 12)}
        for header in ("h1.h", "h2.h"):
            # No header includes itself or the other: includes stay bounded.
            lines, end = random_file(rng, self.options, 4)
            self.files[header] = ([(t, e) for t, e in lines if "#include" not in t], end)

    def with_file(self, name, lines):
        other = Program.__new__(Program)
        other.options = self.options
        other.files = dict(self.files)
        other.files[name] = (lines, self.files[name][1])
        return other

    def text(self):
        return "".join("--- %s\n%r\n" % (name, file_text(*content))
                       for name, content in self.files.items() if content[0])


def reports(stderr):
    found = []
    for line in stderr.decode("latin-1").splitlines():
        match = REPORT.match(line)
        if match:
            # Text without linemarkers is the source's main file.
            place = "f.c" if match.group(1) == "t.i" else match.group(1)
            found.append("%s:%s:%s: %s: %s" % ((place,) + match.groups()[1:]))
    return found


def lexer_text_level(found):
    """The line of each text-level report a full run makes: the report."""
    return {line_of(r): r for r in found.elements() if LEXER_TEXT_LEVEL.search(r)}


def logical_line_starts(program):
    """{(file, line): the first line of the logical line it is part of},
    for the lines that splices join to an earlier one."""
    splice = TRIGRAPH_SPLICE if TRIGRAPH_OPTIONS & set(program.options) else SPLICE
    starts = {}
    for name, content in program.files.items():
        first = None
        for number, line in enumerate(re.split(rb"\r\n|\r|\n", file_text(*content)), 1):
            if first is not None:
                starts[(name, str(number))] = (name, str(first))
            elif splice.search(line):
                first = number
            if not splice.search(line):
                first = None
    return starts


def line_of(report):
    return tuple(report.split(":")[:2])


def carried_lines(text):
    """What directives-only TEXT with linemarkers carries of each source
    line: {(file, line): the text's line}, blank lines left out."""
    carried = {}
    place = None
    for line in re.split(r"\r\n|\r|\n", text.decode("latin-1")):
        marker = LINEMARKER.match(line)
        if marker:
            place = [os.path.basename(marker.group(2)), int(marker.group(1))]
            continue
        if place and line.strip():
            carried[(place[0], str(place[1]))] = line
        if place:
            place[1] += 1
    return carried


def added_closers(text):
    """The closers directives-only TEXT with linemarkers adds at a
    header's end: each on a line of its own just before the linemarker back
    to the includer."""
    lines = re.split(r"\r\n|\r|\n", text.decode("latin-1"))
    closers = collections.Counter(line for line, after in zip(lines, lines[1:])
                                  if CLOSER.match(line) and RETURN_MARKER.match(after))
    # The same-line closer ends a header or the text's last line.
    ends = [line for line, after in zip(lines, lines[1:]) if RETURN_MARKER.match(after)]
    ends += [line for line in lines if line.strip()][-1:]
    closers.update("*/" for line in ends if SAME_LINE_CLOSER.search(line))
    return closers


def only_closers_added(full, second, closers):
    """Whether the words of SECOND are those of FULL with some of CLOSERS
    (a Counter) added. A full run's token that ends in a backslash is
    printed with an empty comment after it, which the closed one needs not."""
    left = collections.Counter(closers)
    i = 0
    for j, word in enumerate(second):
        closed = j + 1 < len(second) and left[second[j + 1].decode("latin-1")] > 0
        if i < len(full) and (word == full[i] or closed and word + b"/**/" == full[i]):
            i += 1
        elif left[word.decode("latin-1")] > 0:
            left[word.decode("latin-1")] -= 1
        else:
            return False
    return i == len(full)


def allowed(found, carried, rule, wanted):
    """The reports of FOUND the allowance RULE sets aside: a warning it
    names on a line whose carried text WANTED accepts."""
    aside = collections.Counter()
    for r in found.elements():
        message = r.split(": ", 1)[1]
        if rule.search(message) and wanted(carried.get(line_of(r))):
            aside[r] += 1
    return aside


def as_printed(message):
    """MESSAGE as a run over a printed definition words it: an identifier
    character is spelt as a universal character name."""
    match = IDENTIFIER_CHARACTER.match(message)
    if not match:
        return message
    spelt = match.group(2)
    if spelt.startswith("\\"):
        code = int(spelt[2:], 16)
    else:
        code = ord(spelt.encode("latin-1").decode("utf-8", "replace")[0])
    return "error: universal character \\U%08x%s" % (code, message[match.end(2):])


def run(ppdump, directory, args):
    out = subprocess.run([ppdump, "-undef"] + DEFERRED + args, cwd=directory,
                         capture_output=True, timeout=120)
    return out


def differences(ppdump, program):
    """The kinds of difference between the two routes over PROGRAM, and
    whether the first run made text-level reports."""
    with tempfile.TemporaryDirectory() as directory:
        for name, content in program.files.items():
            with open(os.path.join(directory, name), "wb") as f:
                f.write(file_text(*content))
        options = program.options
        full = run(ppdump, directory, ["-P"] + options + ["f.c"])
        unmarked = ["-P"] if "assembler-with-cpp" in options else []
        first = run(ppdump, directory, ["-fdirectives-only"] + unmarked + options + ["f.c"])
        with open(os.path.join(directory, "t.i"), "wb") as f:
            f.write(first.stdout)
        second = run(ppdump, directory, ["-P"] + options + ["t.i"])
        kinds = set()
        allowances = collections.Counter()
        outs = (full, first, second)
        if any(o.returncode < 0 or o.returncode >= 4 or BROKEN.search(o.stderr.decode("latin-1"))
               for o in outs):
            return {"a run broke: sanitizer report, internal error or signal"}, False, {}
        # The text as carried, with linemarkers even for assembler.
        marked = lambda: first if not unmarked else run(
            ppdump, directory, ["-fdirectives-only"] + options + ["f.c"])
        if full.stdout.split() != second.stdout.split():
            again = run(ppdump, directory, ["--raw-tokens"] + options + ["t.i"])
            direct = run(ppdump, directory, ["--raw-tokens"] + options + ["f.c"])
            if spellings(again.stdout) != spellings(direct.stdout) or \
                    second.stdout.split() != full.stdout.split():
                if only_closers_added(full.stdout.split(), second.stdout.split(),
                                      added_closers(marked().stdout)):
                    allowances["closed at a header's end"] = 1
                else:
                    kinds.add("tokens differ")
        first_reports = collections.Counter(reports(first.stderr))
        second_reports = collections.Counter(reports(second.stderr))
        alone = collections.Counter(reports(full.stderr))
        text_level = collections.Counter()
        lexed = lexer_text_level(second_reports)
        for r in first_reports.elements():
            if not TEXT_LEVEL.search(r):
                continue
            if line_of(r) not in lexed:
                # The same fault in the full run's words, if it made one.
                same = lexer_text_level(alone - second_reports).get(line_of(r))
                if same is None:
                    continue
                alone[same] -= 1
            text_level[r] += 1
        both = first_reports - text_level + second_reports
        alone = +alone
        lost, twice = alone - both, both - alone
        if lost or twice:
            carried = carried_lines(marked().stdout)
            skipped = allowed(lost, carried, SKIPPED_TEXT, lambda text: text is None)
            # The second run's copy, made where the printed definition has
            # the spelling: its column may differ from the first run's.
            # The definition is printed on its directive's first line: a
            # report the first run made on a later line of it counts there.
            starts = logical_line_starts(program)
            made = {(starts.get(line_of(r), line_of(r)), as_printed(r.split(": ", 1)[1]))
                    for r in first_reports}
            repeated = collections.Counter(
                r for r in (twice & second_reports).elements()
                if (line_of(r), r.split(": ", 1)[1]) in made)
            defined = allowed(repeated, carried, DEFINITION_TEXT,
                              lambda text: text is not None and DEFINE_LINE.match(text))
            lost, twice = lost - skipped, twice - defined
            # The same message made in the run over the text, once for all.
            made_once = {r.split(": ", 1)[1] for r in second_reports}
            once = collections.Counter(
                r for r in lost.elements()
                if ONCE_PER_FILE.match(r.split(": ", 1)[1]) and r.split(": ", 1)[1] in made_once)
            lost -= once
            allowances.update({"skipped text": bool(skipped), "definition text": bool(defined),
                               "once per input file": bool(once)})
        messages = lambda c: collections.Counter(r.split(": ", 1)[1] for r in c.elements())
        if lost and twice and messages(lost) == messages(twice):
            kinds.add("report at another place")
        else:
            if lost:
                kinds.add("report lost")
            if twice:
                kinds.add("report twice or new")
        status_two = 1 if first.returncode or second.returncode else 0
        if not text_level and (full.returncode != 0) != (status_two != 0):
            kinds.add("exit status differs")
        return kinds, bool(text_level), +allowances


def spellings(output):
    return [line.split(b"\t")[1] for line in output.splitlines()
            if b"\t" in line and not line.startswith(b"EOF")]


def minimise(ppdump, program, kind):
    for name in list(program.files):
        i = 0
        while i < len(program.files[name][0]):
            lines = program.files[name][0]
            shorter = program.with_file(name, lines[:i] + lines[i + 1:])
            if kind in differences(ppdump, shorter)[0]:
                program = shorter
            else:
                i += 1
    return program


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ppdump", required=True)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--count", type=int, default=200)
    parser.add_argument("--jobs", type=int, default=1)
    parser.add_argument("--show", type=int, default=1, help="examples shown of each kind")
    args = parser.parse_args()
    ppdump = os.path.abspath(args.ppdump)
    seeds = range(args.seed, args.seed + args.count)
    by_kind = collections.defaultdict(list)
    text_level = 0
    allowances = collections.Counter()
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for seed, (kinds, had_text_level, used) in zip(
                seeds, pool.map(lambda s: differences(ppdump, Program(s)), seeds)):
            text_level += had_text_level
            allowances.update(used)
            for kind in kinds:
                by_kind[kind].append(seed)
    failed = len(set(s for found in by_kind.values() for s in found))
    for kind, found in sorted(by_kind.items()):
        print("%s: %d sources, seeds %s" % (kind, len(found), " ".join(map(str, found[:20]))))
        for seed in found[:args.show]:
            program = minimise(ppdump, Program(seed), kind)
            print("  seed %d, options %s:\n    %s" % (
                seed, " ".join(program.options) or "(none)",
                program.text().rstrip("\n").replace("\n", "\n    ")))
    print("%d sources agree, %d differ; %d with text-level reports set aside" % (
        args.count - failed, failed, text_level))
    print("allowances: %d sources with skipped text, %d with definition text, "
          "%d closed at a header's end, %d once per input file" % (
              allowances["skipped text"], allowances["definition text"],
              allowances["closed at a header's end"], allowances["once per input file"]))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
