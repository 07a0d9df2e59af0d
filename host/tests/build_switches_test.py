#!/usr/bin/env python3
"""The test settings and the development server are off in every build type unless asked for.

Configures the host (without building it) once per build type, and once with both switches on,
and reads what the configuration hands the compiler: the program's compile definition, the
generated settings header and whether the test program is made at all.

    build_switches_test.py SOURCE_DIR GENERATOR
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = GENERATOR = None


def configure(build_dir, *args):
    fixture = os.path.join(SOURCE, "tests", "fixtures", "site")
    subprocess.run(["cmake", "-S", SOURCE, "-B", build_dir, "-G", GENERATOR, "-DBUILD_TESTING=OFF",
                    f"-DVEXMOOR_CONTENT_DIR={fixture}", f"-DVEXMOOR_TEST_CONTENT_DIR={fixture}", *args],
                   check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(build_dir, "compile_commands.json")) as f:
        commands = json.load(f)
    main = [c["command"] for c in commands
            if c["file"].endswith("src/main.cpp") and "/vexmoor.dir/" in c.get("output", c["command"])]
    with open(os.path.join(build_dir, "generated", "config.hpp")) as f:
        config = f.read()
    with open(os.path.join(build_dir, "build.ninja" if GENERATOR == "Ninja" else "Makefile")) as f:
        targets = f.read()
    return main, config, targets


class BuildSwitches(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="vexmoor-switches-")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def test_off_in_every_build_type(self):
        for build_type in ["", "Debug", "RelWithDebInfo", "MinSizeRel", "Release"]:
            with self.subTest(build_type or "(none)"):
                main, config, targets = configure(os.path.join(self.tmp, build_type or "none"),
                                                  f"-DCMAKE_BUILD_TYPE={build_type}")
                self.assertEqual(len(main), 1, "one compile command for the program's main.cpp")
                self.assertIn("-DVEXMOOR_TEST_SETTINGS=0", main[0])
                self.assertIn("kDevelopmentBuild = false;", config)
                self.assertNotIn("vexmoor-e2e", targets, "no test program in a player's build")

    def test_on_when_asked(self):
        main, config, targets = configure(os.path.join(self.tmp, "asked"), "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                                          "-DVEXMOOR_TEST_SETTINGS=ON", "-DVEXMOOR_DEVELOPMENT=ON")
        self.assertIn("-DVEXMOOR_TEST_SETTINGS=1", main[0])
        self.assertIn("kDevelopmentBuild = true;", config)
        self.assertIn("vexmoor-e2e", targets)


if __name__ == "__main__":
    SOURCE, GENERATOR = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
