#!/usr/bin/env python3
"""The words check on the real tree, and on a small tree with planted words."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "check-words")
ROOT = os.path.join(os.path.dirname(__file__), "..", "..")


def run(root):
    return subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)


class CheckWords(unittest.TestCase):
    def test_the_tree_is_clean(self):
        r = run(ROOT)
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_planted_words_are_found_with_file_and_line(self):
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, "src", "jobs"))
            path = os.path.join(root, "src", "jobs", "names.cpp")
            with open(path, "w") as f:
                f.write("// Job names, read by position.\nint x;\n")
            self.assertEqual(run(root).returncode, 0)
            document = "spe" + "cification"  # in pieces, as the check itself spells it
            for planted in ("// as " + "Part" + " 1.1 says", "// see the " + document,
                            "// fixes " + "issue" + " #21",
                            "// Groups as on the Windows toolbar."):
                with open(path, "w") as f:
                    f.write("int x;\n" + planted + "\n")
                r = run(root)
                self.assertEqual(r.returncode, 1, planted)
                self.assertIn("src/jobs/names.cpp:2:", r.stderr)


if __name__ == "__main__":
    unittest.main()
