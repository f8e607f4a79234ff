#!/usr/bin/env python3
"""The include-rule check passes on the tree and catches each kind of wrong include,
each added to a copy of src/."""
import contextlib
import importlib.util
import io
import os
import shutil
import tempfile
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
SRC = os.path.join(ROOT, "src")

spec = importlib.util.spec_from_file_location("check_includes", os.path.join(ROOT, "tools", "check-includes.py"))
check_includes = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check_includes)


class CheckIncludesTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="olvar-includes-")
        self.src = os.path.join(self.tmp, "src")
        shutil.copytree(SRC, self.src)

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def add_line(self, rel, line):
        with open(os.path.join(self.src, rel), "a", encoding="utf-8") as f:
            f.write(line + "\n")

    def errors(self):
        return check_includes.check(self.src)

    def run_main(self, src):
        with contextlib.redirect_stdout(io.StringIO()):
            return check_includes.main(["check-includes.py", src])

    def test_tree_passes(self):
        self.assertEqual(check_includes.check(SRC), [])
        self.assertEqual(self.run_main(SRC), 0)

    def test_upward_include_fails(self):
        self.add_line("position.cpp", '#include "search.hpp"')
        errors = self.errors()
        self.assertTrue(any(e.startswith("src/position.cpp:") and "includes search.hpp" in e and
                            "layer 'board' may not include layer 'search'" in e for e in errors), errors)
        self.assertEqual(self.run_main(self.src), 1)

    def test_engine_header_in_angle_brackets_counts(self):
        self.add_line("util/util.cpp", "#include <textio.hpp>")
        self.assertTrue(any("src/util/util.cpp:" in e and "layer 'base' may not include layer 'text'" in e
                            for e in self.errors()))

    def test_cycle_within_a_layer_fails(self):
        # The move generator includes the attack tables; the reverse closes a cycle.
        self.add_line("bitBoard.cpp", '#include "moveGen.hpp"')
        cycles = [e for e in self.errors() if e.startswith("include cycle between components: ")]
        self.assertEqual(len(cycles), 1, cycles)
        self.assertIn("bitBoard, moveGen", cycles[0])

    def test_known_cycle_may_not_grow(self):
        # The search includes the history table; the reverse pulls it into the search's cycle.
        self.add_line("history.cpp", '#include "search.hpp"')
        self.assertIn("include cycle between components: history, parallel, search, workerThread", self.errors())

    def test_file_outside_the_layers_fails(self):
        with open(os.path.join(self.src, "stray.cpp"), "w", encoding="utf-8") as f:
            f.write('#include "types.hpp"\n')
        self.assertTrue(any(e.startswith("src/stray.cpp: in no layer") for e in self.errors()))

    def test_include_of_a_missing_source_fails(self):
        self.add_line("moveGen.cpp", '#include "noSuchFile.hpp"')
        self.assertTrue(any("src/moveGen.cpp:" in e and "noSuchFile.hpp" in e for e in self.errors()))

    def test_includes_resolve_beside_the_file(self):
        # gtb/ sources may name their neighbours without the folder; system headers are ignored.
        self.add_line("gtb/gtbProbe.cpp", '#include "gtbIndex.hpp"')
        self.add_line("gtb/gtbProbe.cpp", "#include <vector>")
        self.assertEqual(self.errors(), [])


if __name__ == "__main__":
    unittest.main()
