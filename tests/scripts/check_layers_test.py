#!/usr/bin/env python3
"""The layer check on the real tree, and on a small tree where it must find a
planted edge that points up the table."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "check-layers")
ROOT = os.path.join(os.path.dirname(__file__), "..", "..")

TABLE = """# Map

## Layers

| folder | may include |
|---|---|
| `platform` | nothing of ours |
| `jobs` | `platform` |
| `ui` | `platform` `jobs` |

## Other
"""


def run(root):
    return subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)


def write(root, path, text):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w") as f:
        f.write(text)


class CheckLayers(unittest.TestCase):
    def test_the_tree_keeps_to_its_table(self):
        r = run(ROOT)
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_a_planted_back_edge_fails_with_file_and_line(self):
        with tempfile.TemporaryDirectory() as root:
            write(root, "docs/ARCHITECTURE.md", TABLE)
            write(root, "src/platform/files.h", "#pragma once\n")
            write(root, "src/jobs/names.h", '#include "platform/files.h"\n')
            write(root, "src/ui/window.cpp", '#include "jobs/names.h"\n#include "ui/window.h"\n')
            self.assertEqual(run(root).returncode, 0)
            write(root, "src/jobs/list.cpp", '#include <QString>\n#include "ui/window.h"\n')
            r = run(root)
            self.assertEqual(r.returncode, 1)
            self.assertIn("src/jobs/list.cpp:2: jobs may not include ui/", r.stderr)

    def test_a_folder_without_a_row_fails(self):
        with tempfile.TemporaryDirectory() as root:
            write(root, "docs/ARCHITECTURE.md", TABLE)
            write(root, "src/extra/thing.h", '#include "platform/files.h"\n')
            write(root, "src/platform/files.h", "#pragma once\n")
            r = run(root)
            self.assertEqual(r.returncode, 1)
            self.assertIn("folder 'extra' has no row", r.stderr)


if __name__ == "__main__":
    unittest.main()
