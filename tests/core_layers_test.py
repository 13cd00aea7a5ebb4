#!/usr/bin/env python3
"""The layering check on small source trees: it passes the right includes and
names each wrong one."""
import tempfile
import unittest
from pathlib import Path

from core_layers import check

# base <- mid <- top, and side on mid beside top.
CMAKE = """
steelyard_core_lib(base DEPS fmt::fmt)
steelyard_core_lib(mid DEPS sy_base)
steelyard_core_lib(top DEPS sy_mid)
steelyard_core_lib(side DEPS sy_mid)
"""

# (case, extra CMake text, file -> its text, the error expected or None)
CASES = [
    ("down two layers", "", {"top/t.cpp": '#include "core/base/b.h"'}, None),
    ("own folder, relative", "", {"mid/m.cpp": '#include "m.h"'}, None),
    ("a library header", "", {"base/b.cpp": "#include <fmt/format.h>"}, None),
    ("up one layer", "", {"base/b.cpp": '#include "core/mid/m.h"'},
     "base/b.cpp:1: base includes core/mid/m.h, but base does not build on mid"),
    ("up, relative", "", {"mid/m.cpp": '\n#include "../top/t.h"'},
     "mid/m.cpp:2: mid includes ../top/t.h, but mid does not build on top"),
    ("sideways", "", {"side/s.h": '#include <core/top/t.h>'},
     "side/s.h:1: side includes core/top/t.h, but side does not build on top"),
    ("a program", "", {"top/t.cpp": '#include "gui/window.h"'},
     "top/t.cpp:1: top includes gui/window.h, a program on top of the core"),
    ("a cycle", "steelyard_core_lib(base DEPS sy_top)", {},
     "the layers form a cycle: base -> top -> mid -> base"),
    ("an undeclared folder", "", {"extra/e.cpp": ""},
     "src/core/extra: a folder with no steelyard_core_lib()"),
]


class CoreLayers(unittest.TestCase):
    def test_cases(self):
        for name, extra_cmake, files, expected in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                core = Path(root) / "src" / "core"
                for folder in ("base", "mid", "top", "side"):
                    (core / folder).mkdir(parents=True)
                    (core / folder / f"{folder[0]}.h").write_text("#pragma once\n")
                (Path(root) / "src" / "gui").mkdir()
                (core / "CMakeLists.txt").write_text(CMAKE + extra_cmake)
                for path, text in files.items():
                    (core / path).parent.mkdir(exist_ok=True)
                    (core / path).write_text(text + "\n")
                errors = check(Path(root))
                if expected is None:
                    self.assertEqual(errors, [])
                else:
                    self.assertEqual(len(errors), 1, errors)
                    self.assertIn(expected, errors[0])


if __name__ == "__main__":
    unittest.main()
