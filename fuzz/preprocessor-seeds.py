#!/usr/bin/env python3
"""Writes the seed corpora of the preprocessor fuzz targets, a folder for each
target below OUT (fuzz/seeds in the checkout). A target whose first bytes
choose a dialect gets two inputs for each dialect, the second taking the
opposite value of each on/off mode or option of the first, so that each
dialect meets both values of each; its other modes, of more values, are
chosen so that the inputs together reach every value of each, and as many
pairs of values as they can; a text placed in a dialect may ask for the
values of a few fields in its first input, and a target may list inputs
besides, each in a dialect with the values it asks. Random bytes reach the
assembler dialect together with a given mode bit only by chance. After the
first bytes comes text in the target's own format: directives and macros,
#if lines, literals, identifiers, saved dependencies, a stored digest table
or a remap file.

usage: preprocessor-seeds.py OUT
       preprocessor-seeds.py --check OUT
The second writes nothing: it fails unless OUT holds what the first writes
and every dialect and every value of each mode is reached by some input,
and each dialect by inputs with both values of each on/off mode."""
import collections
import itertools
import os
import re
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DIALECTS = re.findall(r'^DIALECT\(\w+, "([^"]+)"',
                      open(os.path.join(HERE, "..", "libsprenk", "dialects.def")).read(), re.M)
N = len(DIALECTS)


class Field:
    """A mode or option the target reads from its input: the values a corpus
    must reach, their parts of a file name, and how the target reads it: from
    one byte, BYTE, or from the whole input."""

    def __init__(self, label, values, name, byte=None, of_byte=None, read=None, on_off=False):
        self.label, self.values, self.name = label, tuple(values), name
        self.on_off = on_off
        self.byte, self.of_byte = byte, of_byte
        self.read = read or (lambda data: of_byte(data[byte]))


def flag(label, byte, of_byte):
    return Field(label, (0, 1), lambda v: label if v else None, byte, of_byte, on_off=True)


def level(label, values, byte, of_byte):
    return Field(label, values, lambda v: "%s%s" % (label, v), byte, of_byte)


DIALECT = Field("dialect", range(N), lambda v: DIALECTS[v], 0, lambda b: b % N)


class Target:
    """HEADER lists the candidates of each first byte after the dialect's.
    The dialects take BODIES in turn, but for those PLACED maps to a body and
    the values it asks of the first input's fields, by label. Each of EXTRA,
    a name, a dialect, a body and the values it asks, is one input more."""

    def __init__(self, name, fields, header, bodies, placed=None, extra=()):
        self.name, self.fields, self.header, self.bodies = name, fields, header, bodies
        self.placed = placed or {}
        self.extra = extra

    def body_of(self, dialect):
        placed = self.placed.get(DIALECTS[dialect])
        return placed[0] if placed else self.bodies[dialect % len(self.bodies)]

    def wished(self, dialect, header):
        return self.holds(header, self.placed.get(DIALECTS[dialect], (None, {}))[1])

    def holds(self, header, wishes):
        return all(f.read(header) == wishes[f.label] for f in self.fields if f.label in wishes)


def unmarked(spelled):
    """SPELLED with each <U+XXXX> replaced by its character, one that would
    be invisible, or hard to tell apart, here."""
    return re.sub(r"<U\+([0-9A-F]+)>", lambda m: chr(int(m[1], 16)), spelled)


def text(spelled):
    return unmarked(spelled).encode()


# Directives and macros: definitions and calls, conditionals, pragmas that
# are deferred and that are not, line markers, the null directive and a
# refused include; the third reads like assembler source.
MACROS = [text(r"""#define OBJ 1 + 2
#define FN(a, b) ((a) * (b) + OBJ)
#define STR(x) #x
#define XSTR(x) STR(x)
#define CAT(a, b) a ## b
#if defined(FN) && OBJ > 2 || __LINE__ > 100
int v = FN(OBJ, 3) + CAT(OB, J) + CAT(0x, 1p3);
const char *s = XSTR(FN(1, "two")) STR( 'c'   x\n );
#elif defined OBJ
#else
#error not reached
#endif
#
# 4 "fuzz.c"
#include "refused.h"
#pragma omp parallel num_threads(OBJ)
#undef OBJ
OBJ __LINE__ __FILE__ __COUNTER__ __DATE__
"""), text(r"""#define VA(f, ...) f(0 __VA_OPT__(,) __VA_ARGS__)
#define EMPTY
#define LPAREN (
#define PRAGMA(x) _Pragma(#x)
VA(g) VA(g, 1, 2) VA(g, EMPTY) VA(g, __VA_OPT__)
#pragma omp parallel for if(VA(h, 1))
PRAGMA(omp parallel) _Pragma("VUZ poison poisoned") _Pragma("omp parallel num_threads(2)")
#pragma push_macro("VA")
#undef VA
#pragma pop_macro("VA")
#ifdef VA
#line 40 "other.c"
#elifdef EMPTY
#endif
#define REC REC + VA
REC VA LPAREN g, 1) VA
# 7
#x
"""), text(r"""# 1 "start.S"
	movl $OBJ, %eax # a comment, 'quoted
#define OBJ 4
#if OBJ == 4 && #machine(arm)
	.long OBJ, 'a
#endif
#assert machine(arm)
#ident "fuzz"
#pragma VUZ system_header
#define SYS(x, y) x ## y ## 1
SYS(a, b) SYS(, ) SYS(+, +) SYS(L, 'a')
#pragma omp parallel SYS(a, b)
#include_next <next.h>
#warning end
#
# 4
#x
""")]

# What a look-ahead meets: module lines and headers they name, guarded and
# once-only headers, a header that ends inside a macro's arguments or holds a
# _Pragma, definitions of names read ahead and of names not, __COUNTER__ in a
# directive, and the conditional macros "vector" and "pixel". Each header
# follows a record separator: "h1.h", then "h2.h" and so on; or, one marked
# below(), a unit separator: "sub/h1.h", then "sub/h2.h" and so on.
class below(str):
    pass


def with_headers(main, *headers):
    return text(main) + b"".join((b"\x1f" if isinstance(h, below) else b"\x1e") + text(h)
                                 for h in headers)


LOOK_AHEAD_MODULES = with_headers(r"""import "h1.h";
#include "h1.h"
a
export import "h2.h";
b
#include "h2.h"
#define F(x) x
F(
)
import <h1.h>;
export module m;
module;
import x;
""", "h1 x\n", "h2 y\n")

LOOK_AHEAD_HEADERS = with_headers(r"""#define F(x) [x]
#define vector F(v) vector
#define pixel (p)
#include "h1.h"
#include "h1.h"
#include "h2.h"
1) vector pixel z
#include "h3.h"
__INCLUDE_LEVEL__ b
#include "h3.h"
#include <h4.h>
""", "#ifndef G\n#define G\n#endif\nP\n", "h2 F(", """#pragma once
_Pragma("omp parallel") __INCLUDE_LEVEL__
#include "h1.h"
""", "#include \"/absolute.h\"\n#include \"../h1.h\"\n")

LOOK_AHEAD_PRAGMA = with_headers(r"""#define C(a,b) a##b
#include "h1.h"
C(
x
""", '_Pragma("omp parallel")\n')

LOOK_AHEAD_DEFINITIONS = with_headers(r"""#define A 1
#define B A
#define vector B
#define pixel A
a b c vector pixel
#define C 2
A B __COUNTER__ d
#if __COUNTER__
#endif
#undef A
B e f g h
#pragma push_macro("B")
#undef B
#pragma pop_macro("B")
B vector
#include "h1.h"
B
""", "#define B 3\n#undef vector\n")

# Definitions read ahead of names that are not.
LOOK_AHEAD_DEFINITIONS_APART = with_headers(r"""#define A 1
a b c A d e
#define B 2
A f g h i j
#undef B
#define vector A
vector q
#define pixel 3
k l m n o p
#pragma push_macro("B")
#define B 4
#pragma pop_macro("B")
A vector r
#include "h1.h"
A B pixel
""", "#define C 5\n#undef pixel\n")

# Headers in a subdirectory, named with it: an import on a header's last
# line, read ahead past that header's end, and the headers it names.
LOOK_AHEAD_SUBDIRECTORY = with_headers(r"""#include "sub/h1.h"
a
#include "sub/h2.h"
#include "h2.h"
b
#include "h1.h"
""", below('import "sub/h2.h";\n'), below('s2\n#include "h1.h"\n'), "h1 __INCLUDE_LEVEL__\n",
    'h2 y\nimport "h1.h";')

# Imports whose header names come from macros, and the header included
# after them.
LOOK_AHEAD_IMPORT_MACROS = with_headers(r"""#define H "h2.h"
#define A <h1.h>
#define E
import H;
import E "h2.h";
#include "h2.h"
a
export import A;
#include "h1.h"
b
import E <sub/h1.h>;
c
#include "sub/h1.h"
""", "h1 x\n", "h2 y\n", below("s1 z\n"))

# Inputs that met faults of the look-ahead, with the modes and depths that
# reach them: an import line among a macro's arguments, read ahead, marks no
# header unit, so the include after the call reads its header; a
# definition that pop_macro restores, as a directive and from a _Pragma
# operator, looked ahead from; imports whose header name a macro gives, on
# lines without ";", before an include of that header, placed where the
# loop looks ahead among the macro's tokens; a header holding
# _Pragma("once") included again after a look-ahead read past its end.
IMPORT_AMONG_ARGUMENTS = with_headers(r"""#define F(x) [x]
a
F(
import "h1.h";
) b
#include "h1.h"
c
""", "h1\n")

POP_MACRO = text(r"""#define X 1 2
#pragma push_macro("X")
#undef X
b
#pragma pop_macro("X")
X a
_Pragma("push_macro(\"X\")")
#undef X
_Pragma("pop_macro(\"X\")")
X c
""")

IMPORTS_NAMED_WITHOUT_SEMICOLON = with_headers(r"""#define H "h1.h"
#define E "h2.h"
a b c d e
import H
#include "h1.h"
z
f g h i j k
export import E
#include "h2.h"
y
""", "h1\n", "h2\n")

PRAGMA_ONCE_OPERATOR = with_headers(r"""#include "h1.h"
x
#include "h1.h"
y
""", '_Pragma("once") P\n')

# Each looks ahead, neither pedantic nor expanding pragmas.
LOOKING = {"pedantic": 0, "look-ahead": 1, "pragma-expansion": 0}
LOOK_AHEAD_FAULTS = [
    ("import-among-arguments", "c++20", IMPORT_AMONG_ARGUMENTS,
     dict(LOOKING, track=1, modules=1, depth=4)),
    ("pop-macro", "c99", POP_MACRO, dict(LOOKING, track=0, modules=0, depth=0)),
    ("imports-named-without-semicolon", "c++23", IMPORTS_NAMED_WITHOUT_SEMICOLON,
     dict(LOOKING, track=2, modules=1, depth=5)),
    ("pragma-once-operator", "c11", PRAGMA_ONCE_OPERATOR,
     dict(LOOKING, track=0, modules=0, depth=5)),
]

# What the directives-only scan must tell from a directive: literals, raw
# strings, comments, splices and module lines.
DIRECTIVES_ONLY = MACROS[:2] + [text(r"""module;
#define A 1
export module m;
import <a.h>;
int x = 1'000'000; char c = '\''; const char *s = "#define NOT";
auto r = R"(
#define NOT_A_DIRECTIVE
)";
/* block
#define IN_COMMENT
*/ #define AFTER_COMMENT
// line comment \
#define SPLICED
??=pragma omp parallel
#pragma omp parallel for
#pragma STDC FP_CONTRACT ON
#if A
#include <refused.h>
#endif
/* open to the end ??/
""")]

# Tokens of every kind: trigraphs and digraphs, comments (nested, marking a
# fall-through, holding bidirectional controls), literals and numbers of
# every form, module lines.
LEX = [text(r"""??=define TRI(x) x ??/
  + 1
%:define DIG <: :> <% %> %:%: %:
#define FN(a, ...) a __VA_OPT__(+) __VA_ARGS__
/* a /* nested */ int v = FN(1, 2) TRI(3);
switch (v) { case 1: v++; /* FALLTHRU */ case 2: v--; // fall through
default: break; }
const char *s = "<U+202E>hidden<U+202C>" /* <U+2066>isolate */ ;
// <U+202E>unpaired \u202E ucn
"""), text(r"""export module fuzz.seeds;
import other.mod;
import "fuzz-unit.h";
module;
auto r = R"delim(raw "string" \n)delim" u8R"(x)" LR"(y)";
auto n = 0x1.8p3 + 1'000'000 + 0b1010 + 12uz + 1.5df + 077 + 1e+3_km + .5e-2f;
char32_t c = U'\U0001F600' + u'\u00e9' + L'\xff' + u8'a' + 'ab';
int \u00C5ngstr\u00F6m = a <=> b, d = x->*y .* z :: w ... ## #@ ;
#if 1
#endif
"""), text(r"""# 1 "start.S"
	movl $1, %eax # comment with 'apostrophe
	.ascii "unterminated
'c
#define $dollar 1
a\
b ?? ??( ??) ??< ??> ??' ??! ??-
@ ` \ <U+00E9> <U+FEFF>
#
# 4
#x
""")]

# Traditional macros: arguments inside literals, comments that paste.
TRADITIONAL = [text(r"""#define str(x) "x"
#define cat(a, b) a/**/b
#define f(x) x + 1
#define C /* in a macro */ 1
str(hello) cat(x, y) f(f(2)) C
/* comment */ // line comment
#if defined f && 1
f (3) f
#else
#endif
#define $dollar 1
$dollar
"""), text(r"""# 4 "t.c"
#
#include <refused.h>
#pragma omp parallel
#define multi line \
  continued
multi
#define g(a, b) a b 'a' "b"
g(1,
  2) g((, ), x)
#undef g
'unterminated
"unterminated
#x
""")]

# An #if expression a line, at the edges of the precisions.
EXPRESSIONS = [text(r"""1 + 2 * 3 - 4 / 2 % 3
(1 << 63) >> 62 == -1
-1 < 0u
0x7fffffffffffffff + 1 > 0
~0ull >> 1 | 1 ^ 3 & 5
defined DEFINED && defined(DEFINED) && !defined UNDEFINED
UNDEFINED || 1 ? 2 : (3, 4)
'\377' < 0 && 'ab' == 0x6162
1 / 0
-9223372036854775807 - 1 / -1
"""), text(r"""L'\xffff' + u'a' + U'\U0001F600' + u8'a'
10 % 0 || 0 && 1 / 0
0b1010 + 1'000 + 010
18446744073709551615 == -1
340282366920938463463374607431768211455
(((((((1)))))))
true || false && __LINE__ > 1
1 << 200 >> -1
+ - ! ~ 1
1 ==
""")]

# Literals of every prefix, raw and user-defined, with escapes good and bad.
LITERALS = [text(r"""'a' 'ab' '\n' '\377' '\x41' '\u00e9' '\U0001F600' '\0' '\777' '\e'
L'a' u'b' U'c' u8'd' L'ab' u'\xffff' U'\xffffffff'
"plain\t\"" L"wide" u"utf16 \u00e9" U"utf32 \U0001F600" u8"utf8 <U+00E9>"
"joined" "strings" L"wide" u8"mix"
"""), text(r"""R"(raw \n)" LR"x(raw wide)x" uR"(r)" UR"(r)" u8R"delim(raw )delim"
"udl"_suffix 'c'_suffix u8"x"_s u'x'_t
"\N{LATIN SMALL LETTER E WITH ACUTE}" "\o{101}" "\x{41}" "\u{e9}"
"\q" "\xffffffff" "\U00110000" "\uD800" '' "unterminated
""")]


# The identifier target's choices: a byte whose remainder by 5 says what
# comes and whose bit 3 one of two forms, then for a code point the byte of
# its range (the last, all code points) and three of offset.
UCN_LONG, UTF8, UCN_SHORT, ALL_CODE_POINTS = 0, 1, 10, 11
PLAIN = {"_": 3, "$": 13, " ": 4, "\n": 14}
PLAIN.update((chr(ord("A") + i), 5 * i + 2) for i in range(26))


def choices_of_identifiers(spelled):
    """The choices that make the identifier target write SPELLED: a UCN is
    written in its own form, any other character beyond ASCII in UTF-8."""
    out = bytearray()
    for ucn, c in re.findall(r"(\\u[0-9A-F]{4}|\\U[0-9A-F]{8})|(.)", spelled, re.S):
        if c in PLAIN:
            out.append(PLAIN[c])
            continue
        form = UCN_SHORT if ucn[:2] == "\\u" else UCN_LONG if ucn else UTF8
        out += bytes([form, ALL_CODE_POINTS]) + int(ucn[2:] or "%x" % ord(c), 16).to_bytes(3, "big")
    return bytes(out)


# Combining marks, conjoining jamo and Hangul syllables: forms that depend
# on their neighbours.
IDENTIFIERS = [choices_of_identifiers(unmarked(spelled)) for spelled in (
    r"""\u00C5NGSTR\u00F6M A\u030AB E<U+0301> <U+00E9>T\u00E9
\u1100\u1161\u11A8 \uAC00\u11A8 \uAC01 <U+1100><U+1161>
_X $Y A$B \U0001D400 \u0660X \u00B5 \uFB01
""", r"""\u0041\u0300\u0301 \u00C0\u0316 O\u0308\u0304
\uD800 \u2028 \u0300X \u0903 \u3099\u309A <U+3042><U+3099>
\U000E0100 \u212B \u2126 \u1E0A\u0323
""")]

PRECISIONS = (0, 1, 8, 16, 31, 32, 63, 64, 65, 127, 128, 129, 255)

TARGETS = [
    Target("preprocessor_lex_fuzz", [
        DIALECT,
        flag("raw", 0, lambda b: b // N & 1),
        flag("modules", 0, lambda b: b >> 7),
        flag("trigraphs", 1, lambda b: b & 1),
        flag("warn-trigraphs", 1, lambda b: b >> 1 & 1),
        flag("comments", 1, lambda b: b >> 2 & 1),
        flag("warn-nested", 1, lambda b: b >> 3 & 1),
        level("bidi", range(8), 1, lambda b: b >> 4 & 7),
        flag("pedantic", 1, lambda b: b >> 7),
        level("fallthrough", range(6), 1, lambda b: b % 6),
    ], [range(256)], LEX),
    Target("preprocessor_macro_fuzz", [
        DIALECT,
        flag("pedantic", 0, lambda b: b >> 7),
        level("track", range(3), 1, lambda b: b % 3),
        flag("look-ahead", 1, lambda b: b >> 2 & 1),
        flag("pragma-expansion", 1, lambda b: b >> 3 & 1),
        flag("modules", 1, lambda b: b >> 4 & 1),
        level("depth", range(8), 1, lambda b: b >> 5),
    ], [range(256)], MACROS, {
        "c++20": (LOOK_AHEAD_MODULES, {"look-ahead": 1, "modules": 1, "depth": 4}),
        "kav++17": (LOOK_AHEAD_MODULES,
                    {"look-ahead": 1, "modules": 1, "pragma-expansion": 1, "depth": 3}),
        "c17": (LOOK_AHEAD_PRAGMA, {"look-ahead": 1, "pragma-expansion": 0, "depth": 7}),
        "c11": (LOOK_AHEAD_HEADERS, {"look-ahead": 1, "depth": 3}),
        "c++23": (LOOK_AHEAD_HEADERS, {"look-ahead": 1, "modules": 1, "depth": 7}),
        "c++17": (LOOK_AHEAD_DEFINITIONS, {"look-ahead": 1, "depth": 5}),
        "c2x": (LOOK_AHEAD_DEFINITIONS_APART, {"look-ahead": 1, "depth": 1}),
        "kav++20": (LOOK_AHEAD_SUBDIRECTORY, {"look-ahead": 1, "modules": 1, "depth": 6}),
        "kav++23": (LOOK_AHEAD_IMPORT_MACROS, {"look-ahead": 1, "modules": 1, "depth": 2}),
    }, LOOK_AHEAD_FAULTS),
    Target("preprocessor_directives_only_fuzz", [
        DIALECT,
        flag("modules", 0, lambda b: b >> 7),
        flag("trigraphs", 0, lambda b: b >> 6 & 1),
    ], [], DIRECTIVES_ONLY),
    Target("preprocessor_traditional_fuzz", [
        DIALECT,
        flag("drop-comments", 1, lambda b: b & 1),
        flag("drop-macro-comments", 1, lambda b: b >> 1 & 1),
        flag("dollars", 1, lambda b: b >> 2 & 1),
    ], [range(256)], TRADITIONAL),
    Target("preprocessor_expr_fuzz", [
        DIALECT,
        level("precision", PRECISIONS, 1, lambda b: b),
        flag("pedantic", 2, lambda b: b & 1),
        flag("warn-sign-change", 2, lambda b: b >> 1 & 1),
        flag("warn-undefined", 2, lambda b: b >> 2 & 1),
        flag("warn-traditional", 2, lambda b: b >> 3 & 1),
        flag("unsigned-char", 2, lambda b: b >> 4 & 1),
        flag("big-endian", 2, lambda b: b >> 5 & 1),
        flag("warn-long-long", 2, lambda b: b >> 6 & 1),
        flag("traditional", 2, lambda b: b >> 7),
    ], [PRECISIONS, range(256)], EXPRESSIONS),
    Target("preprocessor_literal_fuzz", [
        DIALECT,
        flag("big-endian", 1, lambda b: b & 1),
        flag("pedantic", 1, lambda b: b >> 1 & 1),
        flag("unsigned-char", 1, lambda b: b >> 2 & 1),
        flag("warn-traditional", 1, lambda b: b >> 3 & 1),
        flag("wchar16", 1, lambda b: b >> 4 & 1),
    ], [range(256)], LITERALS),
    Target("preprocessor_identifier_fuzz", [
        DIALECT,
        flag("pedantic", 1, lambda b: b & 1),
    ], [range(256)], IDENTIFIERS),
]


def values_and_pairs(target, header):
    """What the target reads of HEADER: each field's value, and each pair of
    them."""
    values = list(enumerate(field.read(header) for field in target.fields))
    return values, list(itertools.combinations(values, 2))


def candidate_headers(target, dialect):
    """The headers of DIALECT, one for each way the target can read them."""
    each_byte = []
    for i, candidates in enumerate([range(dialect, 256, N)] + target.header):
        read = {}
        for b in candidates:
            read.setdefault(tuple(f.of_byte(b) for f in target.fields if f.byte == i), b)
        each_byte.append(read.values())
    return [bytes(header) for header in itertools.product(*each_byte)]


def on_off_values(target, header):
    return [f.read(header) for f in target.fields if f.on_off]


def choose_headers(target):
    """Two headers for each dialect, the second with the opposite value of
    each on/off field of the first; each holds the values, then the pairs of
    values, that the headers before it hold least often."""
    held = collections.Counter()

    def how_often_held(header):
        values, pairs = values_and_pairs(target, header)
        return sum(held[v] for v in values), sum(held[p] for p in pairs)

    def choose(candidates):
        best = min(candidates, key=how_often_held)
        values, pairs = values_and_pairs(target, best)
        held.update(values + pairs)
        return best

    headers = []
    for dialect in range(N):
        candidates = candidate_headers(target, dialect)
        first = choose([h for h in candidates if target.wished(dialect, h)])
        opposite = [1 - v for v in on_off_values(target, first)]
        second = choose([h for h in candidates if on_off_values(target, h) == opposite])
        headers.append((first, second))
    return headers


def name_of(target, header):
    return "-".join(filter(None, (f.name(f.read(header)) for f in target.fields)))


def seeds_of(target):
    """The two inputs of a dialect share their body, so that they differ in
    their modes only. An extra input takes the first header of its dialect
    that holds the values it asks."""
    seeds = {}
    for dialect, pair in enumerate(choose_headers(target)):
        for header in pair:
            name = name_of(target, header)
            assert name not in seeds, name
            seeds[name] = header + target.body_of(dialect)
    for label, dialect, body, wishes in target.extra:
        header = next(h for h in candidate_headers(target, DIALECTS.index(dialect))
                      if target.holds(h, wishes))
        seeds[name_of(target, header) + "-" + label] = header + body
    return seeds


# The dependency loader reads a count, then each name as its length and its
# bytes, all lengths 64-bit little-endian. Phony targets are printed for an
# input of odd size, and its size modulo 80 is the line width: 0, none; one
# below 34 is raised to it.
def line_width(d):
    w = len(d) % 80
    return "unlimited" if w == 0 else "narrow" if w < 34 else "wrapped"


# Its inputs are written whole, below, not from headers and bodies.
DEPS = Target("make_deps_fuzz", [
    Field("phony", (0, 1), lambda v: "phony" if v else None, read=lambda d: len(d) & 1),
    Field("width", ("unlimited", "narrow", "wrapped"), lambda v: v, read=line_width),
], [], [])

QUOTED = ["fuzz.h", "dir with space/a b.h", "dollar$name.h", "hash#name.h", "colon:name.h",
          "back\\slash\\", "tab\there.h", "own.h", "", "fuzz.h"]
LONG = ["include/a/rather/long/path/to/one/header/file.h",
        "include/a/rather/long/path/to/another/header/file.h", "x.h",
        "/usr/include/an/absolute/path/that/does/not/fit/on/one/line/of/the/width.h"]


def saved(names):
    return struct.pack("<Q", len(names)) + b"".join(
        struct.pack("<Q", len(n.encode())) + n.encode() for n in names)


def saved_names(names, phony, width):
    """NAMES saved as the loader reads them, the last name lengthened until
    the size of the stream asks for PHONY targets and a line WIDTH."""
    for more in range(160):
        last = names[-1][:-2] + "x" * more + names[-1][-2:]
        data = saved(names[:-1] + [last])
        if [field.read(data) for field in DEPS.fields] == [phony, width]:
            return data


def deps_seeds():
    return {
        "quoted": saved_names(QUOTED, 0, "unlimited"),
        "quoted-phony-narrow": saved_names(QUOTED, 1, "narrow"),
        "long-names-narrow": saved_names(LONG, 0, "narrow"),
        "long-names-wrapped": saved_names(LONG, 0, "wrapped"),
        "long-names-phony-wrapped": saved_names(LONG, 1, "wrapped"),
        "no-names": saved([]),
        # Broken streams: a count beyond the bytes left, and a length.
        "count-past-end": saved(["a.h", "b.h"])[:-4],
        "length-past-end": struct.pack("<QQ", 1, 1 << 40) + b"name.h",
    }


# The stored table of file digests: a count and an on/off byte for once-only
# entries in a 16-byte header, then 32-byte entries of a size, an MD5 digest
# and a once-only byte, all lengths 64-bit little-endian.
DIGESTS = Target("digest_table_fuzz", [
    Field("once-only", (0, 1), lambda v: v, read=lambda d: int(len(d) >= 16 and d[8] != 0),
          on_off=True),
], [], [])


def digest_table(entries, once_only, count=None):
    header = struct.pack("<QB7x", len(entries) if count is None else count, once_only)
    return header + b"".join(struct.pack("<Q16sB7x", size, bytes([fill]) * 16, once)
                             for size, fill, once in entries)


def digest_seeds():
    # Sorted as the writer stores them, and not: the loader sorts them again.
    entries = [(0, 0x00, 0), (12, 0x5a, 1), (12, 0x5a, 0), (4096, 0xff, 1)]
    return {
        "sorted": digest_table(entries, 1),
        "unsorted": digest_table(entries[::-1], 1),
        "none-once-only": digest_table([(7, 0x11, 0), (7, 0x10, 0)], 0),
        "empty": digest_table([], 0),
        # Broken streams: a count beyond the entries, and a header cut short.
        "count-past-end": digest_table(entries[:1], 1, count=3),
        "header-cut-short": digest_table([], 1)[:10],
    }


# A directory's remap file: lines of two names, the first mapped to the
# second, relative to the directory, which is "dir/" for an input of odd size.
REMAP = Target("remap_file_fuzz", [
    Field("directory", ("", "dir/"), lambda v: v, read=lambda d: "dir/" if len(d) & 1 else ""),
], [], [])

REMAP_TEXT = (b"a.h b.h\n"
              b"sub/c.h\t/usr/include/c.h\n"
              b"\n"
              b"  lonely.h  \n"
              b"d.h e.h words after the pair\r\n"
              b"a.h twice.h\n"
              b"last.h no-newline.h")


def remap_seeds():
    return {
        "pairs": REMAP_TEXT if len(REMAP_TEXT) % 2 == 0 else REMAP_TEXT + b" ",
        "pairs-in-dir": REMAP_TEXT if len(REMAP_TEXT) % 2 else REMAP_TEXT + b" ",
        "blank-lines-in-dir": b"\n \t\n\n",
    }


def corpora():
    corpora = {target.name: seeds_of(target) for target in TARGETS}
    corpora[DEPS.name] = deps_seeds()
    corpora[DIGESTS.name] = digest_seeds()
    corpora[REMAP.name] = remap_seeds()
    return corpora


def write(out):
    for target, seeds in corpora().items():
        folder = os.path.join(out, target)
        os.makedirs(folder, exist_ok=True)
        for name in set(os.listdir(folder)) - set(seeds):
            os.remove(os.path.join(folder, name))
        for name, data in seeds.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)


def unpaired(target, found):
    """Each dialect and value of an on/off field that no input of FOUND holds
    together."""
    if DIALECT not in target.fields:
        return []
    held = {(DIALECT.read(data), f.label, f.read(data))
            for data in found.values() for f in target.fields if f.on_off}
    return ["no input has %s with %s %s" % (DIALECTS[d], f.label, "on" if v else "off")
            for d in range(N) for f in target.fields if f.on_off
            for v in f.values if (d, f.label, v) not in held]


def problems_of(folder, seeds, target):
    """How FOLDER differs from SEEDS, the field values none of its inputs
    reaches, and the dialects it does not pair with both values of an on/off
    field."""
    found = {}
    if os.path.isdir(folder):
        for name in sorted(os.listdir(folder)):
            with open(os.path.join(folder, name), "rb") as f:
                found[name] = f.read()
    problems = []
    for name in sorted(set(found) | set(seeds)):
        if name not in found:
            problems.append("%s is missing" % name)
        elif name not in seeds:
            problems.append("%s is not written by this script" % name)
        elif found[name] != seeds[name]:
            problems.append("%s differs from what this script writes" % name)
    for field in target.fields:
        reached = {field.read(data) for data in found.values()}
        for v in field.values:
            if v not in reached:
                shown = DIALECTS[v] if field is DIALECT else v
                problems.append("no input reaches %s %s" % (field.label, shown))
    return problems + unpaired(target, found)


def check(out):
    written = corpora()
    failed = False
    for target in TARGETS + [DEPS, DIGESTS, REMAP]:
        for problem in problems_of(os.path.join(out, target.name), written[target.name], target):
            print("%s: %s" % (target.name, problem))
            failed = True
    if failed:
        print("write them again with: python3 fuzz/preprocessor-seeds.py fuzz/seeds")
    return 1 if failed else 0


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--check":
        return check(sys.argv[2])
    if len(sys.argv) == 2:
        write(sys.argv[1])
        return 0
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main())
