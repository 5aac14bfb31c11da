"""Include search as a ppdump user meets it: a header is one file whichever
route reaches it, and each dependency and each missing header is named
once."""
import os
import subprocess
import tempfile
import unittest

PPDUMP = os.environ.get("PPDUMP", "ppdump")


def tree_run(files, args):
    """ppdump run with ARGS in a directory holding FILES, {name: str or bytes}."""
    with tempfile.TemporaryDirectory() as directory:
        for name, text in files.items():
            path = os.path.join(directory, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(text if isinstance(text, bytes) else text.encode())
            # Twins need the same modification time.
            os.utime(path, (1000000000, 1000000000))
        return subprocess.run([PPDUMP] + args, cwd=directory, capture_output=True)


def rule(out):
    return " ".join(out.stdout.decode().split())


class DependenciesNamedOnce(unittest.TestCase):
    def test_header_left_out_as_a_system_header_is_listed_when_a_user_file_reads_it(self):
        cases = [
            ({"inc/x.h": "int x;\n", "main.c": '#include <x.h>\n#include "inc/x.h"\n'},
             "main.o: main.c inc/x.h"),
            ({"inc/x.h": "int x;\n", "main.c": '#include "inc/x.h"\n#include <x.h>\n'},
             "main.o: main.c inc/x.h"),
        ]
        for files, expected in cases:
            out = tree_run(files, ["-MM", "-isystem", "inc", "main.c"])
            self.assertEqual(rule(out), expected, files["main.c"])
