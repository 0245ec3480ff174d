#!/usr/bin/env python3
"""Tests of the layer check on small planted trees and on the real one."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_layers.py")
TREE = os.path.dirname(os.path.dirname(SCRIPT))


def run(root):
    done = subprocess.run(
        [sys.executable, SCRIPT, "--root", root], capture_output=True, text=True, check=False
    )
    return done.returncode, done.stdout


class CheckLayersTest(unittest.TestCase):
    def plant(self, files):
        """A tree of the given files (path: text) in a fresh directory."""
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        for path, text in files.items():
            full = os.path.join(scratch.name, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as out:
                out.write(text)
        return scratch.name

    def test_the_tree_keeps_the_layers(self):
        status, out = run(TREE)
        self.assertEqual((status, out), (0, ""))

    def test_downward_and_one_way_sideways_includes_pass(self):
        root = self.plant(
            {
                "textnum/words.h": "#pragma once\n",
                "base/errors.h": '#include "textnum/words.h"\n',
                "convert/reader.cpp": '#include "base/errors.h"\n#include "convert/hits.h"\n',
                "convert/hits.h": '#include "base/errors.h"\n',
                "outputs/map.cpp": '#include "convert/reader.h"\n',
                "report/log.h": '#include "outputs/map.h"\n',
                "control/driver.cpp": '#include "report/log.h"\n#include <vector>\n',
                "fuzz/support.cpp": '#include "testkit/kit.h"\n',
            }
        )
        self.assertEqual(run(root), (0, ""))

    def test_every_row_is_below_the_next(self):
        # Each pair of neighbouring rows of the middle, planted the wrong way round.
        rows = [("base", "options"), ("options", "convert"), ("convert", "outputs"),
                ("outputs", "report"), ("report", "control")]
        for lower, upper in rows:
            with self.subTest(lower=lower, upper=upper):
                root = self.plant({f"{lower}/low.cpp": f'#include "{upper}/high.h"\n',
                                   f"{upper}/high.h": "#pragma once\n"})
                status, out = run(root)
                self.assertEqual(status, 1)
                self.assertIn(f"{lower}/low.cpp:1: upward include:", out)

    def test_folders_of_one_row_include_each_other_one_way_only(self):
        root = self.plant(
            {
                "testkit/kit.cpp": '#include "fuzz/support.h"\n',
                "fuzz/support.cpp": '#include "testkit/kit.h"\n',
            }
        )
        status, out = run(root)
        self.assertEqual(status, 1)
        self.assertIn("fuzz/ and testkit/ share the row tests and include each other", out)

    def test_an_include_loop_between_two_units_fails(self):
        # A header and its source are one unit: the writer and the sorter of
        # old included each other's headers from their sources.
        root = self.plant(
            {
                "convert/writer.h": "#pragma once\n",
                "convert/writer.cpp": '#include "convert/writer.h"\n#include "convert/sorter.h"\n',
                "convert/sorter.h": "#pragma once\n",
                "convert/sorter.cpp": '#include "convert/sorter.h"\n#include "convert/writer.h"\n',
            }
        )
        status, out = run(root)
        self.assertEqual(status, 1)
        self.assertIn("include loop among convert/sorter, convert/writer", out)

    def test_an_upward_include_fails_with_its_line(self):
        root = self.plant(
            {
                "base/errors.cpp": '// errors\n#include "convert/gerber_reader.h"\n',
                "convert/gerber_reader.h": "#pragma once\n",
            }
        )
        status, out = run(root)
        self.assertEqual(status, 1)
        self.assertEqual(
            out,
            "base/errors.cpp:2: upward include: run base (base/) includes"
            " conversion (convert/)\n"
            '    #include "convert/gerber_reader.h"\n',
        )

    def test_a_folder_inside_another_is_its_own_layer(self):
        # The run driver's folder holds the base, which must not reach back up.
        root = self.plant({"base/messages.cpp": '#include "control/run_driver.h"\n'})
        status, out = run(root)
        self.assertEqual(status, 1)
        self.assertIn("run base (base/) includes run driver (control/)", out)

    def test_system_headers_only_in_host_and_tests(self):
        root = self.plant(
            {
                "host/files_linux.cpp": "#include <unistd.h>\n#include <sys/stat.h>\n",
                "testkit/pty.cpp": "#include <termios.h>\n",
                "dosfile/buffered_file_test.cpp": "#include <fcntl.h>\n",
                "dosfile/dos_services.cpp": "#include <chrono>\n#include <time.h>\n",
                "screen/keyboard.cpp": "#include <csignal>\n",
                "report/clock.cpp": "#  include <sys/time.h>\n",
            }
        )
        status, out = run(root)
        self.assertEqual(status, 1)
        lines = [line for line in out.splitlines() if not line.startswith("    ")]
        self.assertEqual(
            [line.split(": ")[0] for line in lines],
            ["dosfile/dos_services.cpp:2", "report/clock.cpp:1", "screen/keyboard.cpp:1"],
        )

    def test_a_folder_outside_the_table_is_named(self):
        root = self.plant({"newpart/thing.cpp": "", "textnum/a.cpp": '#include "other/b.h"\n'})
        status, out = run(root)
        self.assertEqual(status, 1)
        self.assertIn("newpart/thing.cpp: its folder is not in the layer table", out)
        self.assertIn('textnum/a.cpp:1: "other/b.h" is not in a folder of the layer table', out)


if __name__ == "__main__":
    unittest.main()
