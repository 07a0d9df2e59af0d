#!/usr/bin/env python3
"""End to end: a running build (0.1.0) of the update driver checks a local release server where
scripts/release.sh has published the next build (0.2.0), and must install and restart as it only
when everything is in order."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from release_fixture import ReleaseServer, flip_byte, make_key, publish  # noqa: E402

ARGS = None
WAIT = 60  # seconds; generous for a loaded machine, never reached when things work


def wait_for(predicate, what):
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what}")


def events(lines):
    """The marker lines whose order is fixed: "ready" and "responsive" race with the task's end."""
    return [l for l in lines if not l.startswith(("ready", "responsive"))]


class EndToEnd(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="vexmoor-update-e2e-")
        self.www = os.path.join(self.tmp, "www")
        os.mkdir(self.www)
        self.server = ReleaseServer(ARGS.server, self.www)
        self.key_a = self.make_key("a")
        self.key_b = self.make_key("b")
        # The installed program: a copy of the running build in a folder of its own.
        self.app = os.path.join(self.tmp, "app", "vexmoor")
        os.mkdir(os.path.dirname(self.app))
        shutil.copy2(ARGS.running, self.app)
        self.marker = os.path.join(self.tmp, "marker")

    def tearDown(self):
        self.server.close()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def make_key(self, name):
        return make_key(ARGS.minisign, self.tmp, name)

    def release(self, key, version="0.2.0", binary=None):
        publish(ARGS.release_tool, ARGS.minisign, self.server, key, version, binary or ARGS.next)

    def start(self, endpoint=None, key=None):
        endpoint = endpoint or self.server.url("/releases/latest.json")
        state = os.path.join(self.tmp, "data", "update-state")
        return subprocess.Popen([self.app, endpoint, (key or self.key_a)["b64"], self.marker, state],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def finish(self, proc):
        out, err = proc.communicate(timeout=WAIT)
        self.assertEqual(proc.returncode, 0)
        self.assertEqual((out, err), (b"", b""), "the update never shows anything")
        return self.marker_lines()

    def marker_lines(self):
        try:
            with open(self.marker) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def app_is(self, build):
        with open(self.app, "rb") as a, open(build, "rb") as b:
            return a.read() == b.read()

    def test_newer_signed_release_is_installed_and_restarted(self):
        self.release(self.key_a)
        lines = self.finish(self.start())
        pid = lines[0].split()[-1]
        # The same process goes on as the new build, which finds itself up to date.
        self.assertEqual(events(lines), [
            f"started 0.1.0 pid {pid}", f"started 0.2.0 pid {pid}", "finished 0.2.0 up-to-date", "exit 0.2.0"])
        self.assertTrue(self.app_is(ARGS.next))
        self.assertTrue(os.access(self.app, os.X_OK))
        self.assertEqual(sorted(os.listdir(os.path.dirname(self.app))), ["vexmoor"])
        # Two checks (one per build), one download.
        asset = "/releases/vexmoor-0.2.0-linux-x86_64"
        self.assertEqual(self.server.requests(), ["/releases/latest.json", asset, "/releases/latest.json"])

    def test_release_that_must_not_be_installed(self):
        cases = {
            "same version": (lambda: self.release(self.key_a, "0.1.0", ARGS.running), "up-to-date", False),
            "signed by another key": (lambda: self.release(self.key_b), "verify-failed", True),
            "asset tampered on the server": (self.release_then_tamper, "verify-failed", True),
        }
        for name, (publish, outcome, downloads) in cases.items():
            with self.subTest(name):
                shutil.rmtree(os.path.join(self.www, "releases"), ignore_errors=True)
                for f in (self.marker, os.path.join(self.www, "requests.log")):
                    if os.path.exists(f):
                        os.remove(f)
                publish()
                lines = self.finish(self.start())
                self.assertEqual(events(lines)[1:], [f"finished 0.1.0 {outcome}", "exit 0.1.0"])
                self.assertTrue(self.app_is(ARGS.running))
                self.assertEqual(any(r.startswith("/releases/vexmoor-") for r in self.server.requests()), downloads)

    def test_release_for_another_machine_is_not_installed(self):
        # Correctly signed, but not a program this machine runs: the old program stays.
        with open(ARGS.next, "rb") as f:
            program = bytearray(f.read())
        program[18:20] = (183 if program[18] == 62 else 62).to_bytes(2, "little")
        other = os.path.join(self.tmp, "vexmoor-other-machine")
        with open(other, "wb") as f:
            f.write(program)
        shell = os.path.join(self.tmp, "vexmoor-script")
        with open(shell, "w") as f:
            f.write("#!/bin/sh\necho not the host\n")
        for name, binary in {"other machine": other, "shell script": shell}.items():
            with self.subTest(name):
                shutil.rmtree(os.path.join(self.www, "releases"), ignore_errors=True)
                if os.path.exists(self.marker):
                    os.remove(self.marker)
                self.release(self.key_a, binary=binary)
                lines = self.finish(self.start())
                self.assertEqual(events(lines)[1:], ["finished 0.1.0 install-failed", "exit 0.1.0"])
                self.assertTrue(self.app_is(ARGS.running))
                self.assertEqual(sorted(os.listdir(os.path.dirname(self.app))), ["vexmoor"])

    def test_release_still_reporting_the_old_version_is_installed_once(self):
        # The release tool was given the running build under the next version: after its install
        # it reports 0.1.0 again and would find 0.2.0 newer at every start.
        self.release(self.key_a, binary=ARGS.running)
        lines = self.finish(self.start())
        pid = lines[0].split()[-1]
        self.assertEqual(events(lines), [
            f"started 0.1.0 pid {pid}", f"started 0.1.0 pid {pid}",
            "log 0.1.0 the update installed version 0.2.0, but this program reports 0.1.0; "
            "version 0.2.0 will not be installed again",
            "finished 0.1.0 already-installed", "exit 0.1.0"])
        asset = "/releases/vexmoor-0.2.0-linux-x86_64"
        self.assertEqual(self.server.requests(), ["/releases/latest.json", asset, "/releases/latest.json"])
        # And the next start again neither downloads nor installs.
        os.remove(self.marker)
        lines = self.finish(self.start())
        self.assertEqual(events(lines)[-2:], ["finished 0.1.0 already-installed", "exit 0.1.0"])
        self.assertEqual(self.server.requests().count(asset), 1)

    def test_an_older_program_put_back_updates_again(self):
        # The update installed 0.2.0; then the player reinstalls 0.1.0 by hand. The record of the
        # first install must not keep that program on 0.1.0.
        self.release(self.key_a)
        self.finish(self.start())
        self.assertTrue(self.app_is(ARGS.next))
        shutil.copy2(ARGS.running, self.app)
        os.remove(self.marker)
        lines = self.finish(self.start())
        pid = lines[0].split()[-1]
        self.assertEqual(events(lines), [
            f"started 0.1.0 pid {pid}",
            "log 0.1.0 the update installed version 0.2.0 over another program than the one now on disk; "
            "it is installed again",
            f"started 0.2.0 pid {pid}", "finished 0.2.0 up-to-date", "exit 0.2.0"])
        self.assertTrue(self.app_is(ARGS.next))

    def release_then_tamper(self):
        self.release(self.key_a)
        flip_byte(os.path.join(self.www, "releases", "vexmoor-0.2.0-linux-x86_64"))

    def test_unreachable_or_failing_server_is_quiet_and_not_retried(self):
        for name, endpoint in {"nothing listening": "http://127.0.0.1:1/releases/latest.json",
                               "server error": self.server.url("/status/500")}.items():
            with self.subTest(name):
                if os.path.exists(self.marker):
                    os.remove(self.marker)
                lines = self.finish(self.start(endpoint))
                self.assertEqual(events(lines)[1:], ["finished 0.1.0 check-failed", "exit 0.1.0"])
                self.assertTrue(self.app_is(ARGS.running))
        self.assertEqual(self.server.requests(), ["/status/500"], "one request, no retry")

    def test_main_loop_runs_during_the_check_and_exit_does_not_wait_for_it(self):
        self.release(self.key_a)
        proc = self.start(self.server.url("/gate/releases/latest.json"))  # held until .open exists
        wait_for(lambda: "responsive 0.1.0" in self.marker_lines(), "the main loop to turn")
        self.assertEqual(self.server.requests(), ["/gate/releases/latest.json"])
        self.assertNotIn("finished", " ".join(self.marker_lines()))
        # Closing now, with the check still held by the server, ends the program at once.
        open(self.marker + ".quit", "w").close()
        lines = self.finish(proc)
        self.assertEqual(lines[-1], "exit 0.1.0")
        self.assertFalse(any(l.startswith("finished") for l in lines))
        self.assertTrue(self.app_is(ARGS.running))


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for name in ("running", "next", "server", "release-tool", "minisign"):
        parser.add_argument("--" + name, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
