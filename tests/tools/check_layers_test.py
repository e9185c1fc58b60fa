#!/usr/bin/python3
"""The layer check on a small tree: includes that climb, plainly, through "../" or to a parent folder listed
above, are named, and so is a folder without a place; includes of a file's own folder, of a lower folder,
of a parent listed below, and of system or generated headers pass."""

import pathlib
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tools"))
import check_layers  # noqa: E402

TREE = {
    "base/error.h": "",
    "mx/error.h": '#include "base/error.h"\n',
    "mx/text/utf8.h": '#include "mx/error.h"\n#include <string>\n#include "unicode_lower_table.inc"\n',
    "mx/text/json.cpp": '#include "mx/text/utf8.h"\n  #  include "../run/run.h"\n',
    "mx/run/run.h": '#include "../text/utf8.h"\n',
    "app/main_window.h": '#include "app/pages/page.h"\n',
    "app/pages/page.h": "",
    "app/pages/page.cpp": '#include "app/pages/page.h"\n#include "app/main_window.h"\n',
    "mx/newpart/part.cpp": '#include "mx/error.h"\n',
    "mx/newpart/notes.txt": '#include "app/main_window.h"\n',
}


class CheckLayers(unittest.TestCase):
    def test_names_each_climbing_include_and_each_folder_without_a_place(self):
        with tempfile.TemporaryDirectory() as tmp:
            src = pathlib.Path(tmp)
            for name, text in TREE.items():
                (src / name).parent.mkdir(parents=True, exist_ok=True)
                (src / name).write_text(text)
            self.assertEqual(check_layers.check(src), [
                "src/app/pages/page.cpp:2: includes app/main_window.h, but app/ is above app/pages/",
                "src/mx/text/json.cpp:2: includes ../run/run.h, but mx/run/ is above mx/text/",
                "src/mx/newpart/ has no place in the layers of tools/check_layers.py",
            ])


if __name__ == "__main__":
    unittest.main()
