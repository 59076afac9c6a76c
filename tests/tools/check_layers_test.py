#!/usr/bin/env python3
"""Tests of scripts/check-layers.py on small trees made for each case."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-layers.py")

LAYERS = """\
# bottom up
low:
mid:        low
mid/inner:  mid low
top:        mid low
"""

# A tree that follows LAYERS: every folder includes what it may.
GOOD = {
    "layers.txt": LAYERS,
    "low/a.h": "#pragma once\n#include <string>\n",
    "low/a.cpp": '#include "low/a.h"\n#include "a.h"\n',
    "mid/b.h": '#include "low/a.h"\n',
    "mid/inner/c.cpp": '#include "mid/b.h"\n#include "mid/inner/c.h"\n',
    "mid/inner/c.h": "",
    "top/d.cpp": '#include "mid/b.h"\n  #  include "low/a.h"\n',
    "tests/t.cpp": '#include "top/d.cpp"\n',  # tests are not a layer
    "top/notes.txt": '#include "tests/t.cpp"\n',  # not a source file
}


def run(files):
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(text)
        result = subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True)
        return result.returncode, result.stdout


class CheckLayersTest(unittest.TestCase):
    def test_a_tree_that_follows_the_list_passes(self):
        code, out = run(GOOD)
        self.assertEqual(code, 0, out)
        self.assertIn("every include follows layers.txt", out)

    def test_wrong_includes_fail_with_file_line_and_edge(self):
        cases = [
            ("an edge that goes up", {"low/a.cpp": '#include "low/a.h"\n#include "mid/b.h"\n'},
             'low/a.cpp:2: low may not use mid (includes "mid/b.h")'),
            ("a sideways edge the list does not name", {"mid/b.h": '#include "top/x.h"\n', "top/x.h": ""},
             'mid/b.h:1: mid may not use top (includes "top/x.h")'),
            ("a parent using its own sub-folder", {"mid/b.h": '#include "mid/inner/c.h"\n'},
             'mid/b.h:1: mid may not use mid/inner (includes "mid/inner/c.h")'),
            ("a layer below using one above through a longer path",
             {"low/a.h": '#include "mid/inner/c.h"\n'}, "low/a.h:1: low may not use mid/inner"),
            ("an include of a folder that is no layer", {"low/a.h": '#include "tests/t.cpp"\n'},
             'low/a.h:1: includes "tests/t.cpp" from outside the layers'),
            ("an include of a file that does not exist", {"top/d.cpp": '#include "mid/gone.h"\n'},
             'top/d.cpp:1: includes "mid/gone.h", which does not exist'),
            ("a folder of sources that the list does not name", {"top/extra/e.cpp": ""},
             "top/extra/: a folder of sources that layers.txt does not list"),
        ]
        for what, change, expected in cases:
            with self.subTest(what):
                code, out = run({**GOOD, **change})
                self.assertEqual(code, 1, out)
                self.assertIn(expected, out)

    def test_a_list_with_a_cycle_or_an_upward_edge_is_refused(self):
        cases = [
            ("a folder using one listed after it", "low: mid\nmid: low\n", "low uses mid, which is not listed before it"),
            ("a folder using itself", "low: low\n", "low uses low, which is not listed before it"),
            ("a folder listed twice", "low:\nlow:\n", "low is listed twice"),
            ("a line without a colon", "low\n", "expected 'FOLDER: USED...'"),
        ]
        for what, layers, expected in cases:
            with self.subTest(what):
                code, out = run({**GOOD, "layers.txt": layers})
                self.assertEqual(code, 1, out)
                self.assertIn(expected, out)


if __name__ == "__main__":
    unittest.main()
