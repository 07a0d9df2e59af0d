#!/usr/bin/env python3
"""The Windows self-update end to end, under Wine: a running build (0.1.0) of the update driver
checks a local release server where scripts/release.sh published the next build (0.2.0) under the
Windows platform key. A good release is installed by renaming the running program aside, and the
program starts again as the new build; the file moved aside goes at the next start. Hostile
releases leave the running program alone."""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "update"))
from release_fixture import ReleaseServer, flip_byte, make_key, publish  # noqa: E402

ARGS = None
WAIT = 120  # seconds; generous for Wine on a loaded machine, never reached when things work
PLATFORM = "windows-x86_64"


def wine_path(path):
    return "Z:" + os.path.abspath(path)


def pe_variant(source, machine, magic):
    """The program with another machine type and optional-header magic (a 32-bit look-alike)."""
    with open(source, "rb") as f:
        data = bytearray(f.read())
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    struct.pack_into("<H", data, pe + 4, machine)
    struct.pack_into("<H", data, pe + 24, magic)
    return bytes(data)


class WindowsUpdate(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="vexmoor-win-update-")
        self.www = os.path.join(self.tmp, "www")
        os.mkdir(self.www)
        self.server = ReleaseServer(ARGS.server, self.www)
        self.key_a = self.make_key("a")
        self.key_b = self.make_key("b")
        self.folder = os.path.join(self.tmp, "app")
        os.mkdir(self.folder)
        self.app = os.path.join(self.folder, "vexmoor.exe")
        shutil.copy2(ARGS.running, self.app)
        self.marker = os.path.join(self.tmp, "marker")
        self.state = os.path.join(self.tmp, "data", "update-state")

    def tearDown(self):
        self.server.close()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def make_key(self, name):
        return make_key(ARGS.minisign, self.tmp, name)

    def release(self, key, version="0.2.0", binary=None):
        publish(ARGS.release_tool, ARGS.minisign, self.server, key, version, binary or ARGS.next, platform=PLATFORM)

    def asset(self, version="0.2.0"):
        return f"/releases/vexmoor-{version}-{PLATFORM}.exe"

    def run_driver(self, endpoint=None, key=None):
        """Runs the installed program until it and any program it restarted have ended."""
        endpoint = endpoint or self.server.url("/releases/latest.json")
        proc = subprocess.run(
            [ARGS.wine, self.app, endpoint, (key or self.key_a)["b64"], wine_path(self.marker), wine_path(self.state)],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=WAIT)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stdout, b"", "the update never shows anything")
        # A restarted program runs on after the first one has ended.
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            lines = self.marker_lines()
            if lines and lines[-1].startswith("exit "):
                return [l for l in lines if not l.startswith(("ready", "responsive"))]
            time.sleep(0.1)
        self.fail(f"the program did not end: {self.marker_lines()}")

    def marker_lines(self):
        try:
            with open(self.marker) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def app_is(self, build):
        with open(self.app, "rb") as a, open(build, "rb") as b:
            return a.read() == b.read()

    def reset(self):
        shutil.rmtree(os.path.join(self.www, "releases"), ignore_errors=True)
        for f in (self.marker, os.path.join(self.www, "requests.log")):
            if os.path.exists(f):
                os.remove(f)

    def test_newer_signed_release_is_installed_and_restarted(self):
        self.release(self.key_a)
        lines = self.run_driver()
        self.assertEqual(lines[0].rsplit(" pid ", 1)[0], "started 0.1.0")
        self.assertEqual([l.rsplit(" pid ", 1)[0] for l in lines[1:]],
                         ["started 0.2.0", "finished 0.2.0 up-to-date", "exit 0.2.0"])
        self.assertTrue(self.app_is(ARGS.next))
        self.assertEqual(self.server.requests(), ["/releases/latest.json", self.asset(), "/releases/latest.json"])
        # The old program moved aside is gone by the next start at the latest.
        os.remove(self.marker)
        lines = self.run_driver()
        self.assertEqual(lines[-2:], ["finished 0.2.0 up-to-date", "exit 0.2.0"])
        self.assertEqual(os.listdir(self.folder), ["vexmoor.exe"])

    def test_release_that_must_not_be_installed(self):
        elf = os.path.join(self.tmp, "vexmoor-linux")
        with open(elf, "wb") as f:
            f.write(b"\x7fELF\x02\x01\x01" + bytes(9) + b"\x02\x00\x3e\x00" + bytes(300))
        x86 = os.path.join(self.tmp, "vexmoor-32bit.exe")
        with open(x86, "wb") as f:
            f.write(pe_variant(ARGS.next, 0x14C, 0x10B))
        cases = {
            "same version": (lambda: self.release(self.key_a, "0.1.0", ARGS.running), "up-to-date", False),
            "older version": (lambda: self.release(self.key_a, "0.0.9", ARGS.running), "up-to-date", False),
            "signed by another key": (lambda: self.release(self.key_b), "verify-failed", True),
            "asset tampered on the server": (self.release_then_tamper, "verify-failed", True),
            "a Linux program": (lambda: self.release(self.key_a, binary=elf), "install-failed", True),
            "a 32-bit Windows program": (lambda: self.release(self.key_a, binary=x86), "install-failed", True),
        }
        for name, (publish, outcome, downloads) in cases.items():
            with self.subTest(name):
                self.reset()
                if os.path.exists(self.state):
                    os.remove(self.state)
                publish()
                lines = self.run_driver()
                self.assertEqual(lines[1:], [f"finished 0.1.0 {outcome}", "exit 0.1.0"])
                self.assertTrue(self.app_is(ARGS.running))
                self.assertEqual(os.listdir(self.folder), ["vexmoor.exe"])
                self.assertEqual(any(r.startswith("/releases/vexmoor-") for r in self.server.requests()), downloads)

    def release_then_tamper(self):
        self.release(self.key_a)
        flip_byte(os.path.join(self.www, self.asset().lstrip("/")))

    def test_unreachable_or_failing_server_is_quiet_and_not_retried(self):
        for name, endpoint in {"nothing listening": "http://127.0.0.1:1/releases/latest.json",
                               "server error": self.server.url("/status/500")}.items():
            with self.subTest(name):
                if os.path.exists(self.marker):
                    os.remove(self.marker)
                lines = self.run_driver(endpoint)
                self.assertEqual(lines[1:], ["finished 0.1.0 check-failed", "exit 0.1.0"])
                self.assertTrue(self.app_is(ARGS.running))
        self.assertEqual(self.server.requests(), ["/status/500"], "one request, no retry")


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for name in ("wine", "running", "next", "server", "release-tool", "minisign"):
        parser.add_argument("--" + name, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
