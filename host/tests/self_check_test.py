#!/usr/bin/env python3
"""`vexmoor --self-check` and `--service` on the real host: a local game service on a free port,
the window under the virtual display this test runs in.

Run as `virtual_display.sh 1280x1024x24 self_check_test.py --host vexmoor --repo ROOT`."""
import argparse
import json
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

ARGS = None
CHECKS = ["marker global", "module script", "webgl2", "webassembly", "local storage", "dialogs", "service",
          "content table"]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def table(out):
    """The self-check's lines as {name: (status, detail)}."""
    lines = {}
    for line in out.splitlines():
        for name in CHECKS:
            if line.startswith(name + " "):
                rest = line[len(name):].strip()
                status = "not checked" if rest.startswith("not checked") else rest.split(" ", 1)[0]
                lines[name] = (status, rest[len(status):].strip())
    return lines


class SelfCheck(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.port = free_port()
        cls.log = tempfile.TemporaryFile()
        # A process group of its own: npm, tsx and node stop together.
        cls.service = subprocess.Popen(["npm", "run", "--silent", "service", "--", "--port", str(cls.port)],
                                       cwd=ARGS.repo, stdout=cls.log, stderr=subprocess.STDOUT, start_new_session=True)
        deadline = time.monotonic() + 90
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", cls.port), timeout=1).close()
                return
            except OSError:
                if cls.service.poll() is not None:
                    break
                time.sleep(0.2)
        cls.tearDownClass()
        raise AssertionError("the game service did not start")

    @classmethod
    def tearDownClass(cls):
        try:
            os.killpg(cls.service.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        cls.service.wait(timeout=30)

    def run_host(self, *args, env=None):
        data = tempfile.mkdtemp()
        full = {k: v for k, v in os.environ.items() if k != "VEXMOOR_SERVICE_URL"}
        full.update(XDG_DATA_HOME=data, XDG_CACHE_HOME=data, **(env or {}))
        return subprocess.run([ARGS.host, *args], env=full, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              text=True, timeout=150)

    def test_every_line_passes_against_the_local_service(self):
        r = self.run_host("--self-check", "--service", f"http://127.0.0.1:{self.port}")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        lines = table(r.stdout)
        self.assertEqual(sorted(lines), sorted(CHECKS), r.stdout)
        for name in CHECKS:
            self.assertEqual(lines[name][0], "ok", f"{name}: {lines[name]}")
        self.assertIn(f"http://127.0.0.1:{self.port} answered", lines["service"][1])
        self.assertIn("vexmoor://app", lines["service"][1])
        self.assertRegex(lines["webgl2"][1], r"\((software drawing|graphics card)\)$")
        self.assertTrue(r.stdout.rstrip().endswith("self-check: passed"), r.stdout)

    def test_an_unreachable_service_fails_its_line_and_the_run(self):
        r = self.run_host("--self-check", env={"VEXMOOR_SERVICE_URL": f"http://127.0.0.1:{free_port()}"})
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        lines = table(r.stdout)
        self.assertEqual(lines["service"][0], "FAILED", r.stdout)
        self.assertEqual(lines["marker global"][0], "ok", r.stdout)
        self.assertIn("self-check: failed (service)", r.stdout)

    def test_the_page_is_given_the_service_before_its_scripts_run(self):
        script = tempfile.NamedTemporaryFile("w", suffix=".js", delete=False)
        script.write("return { runtime: window.vxRuntime, own: Object.getOwnPropertyDescriptor(window, 'vxRuntime').writable };")
        script.close()
        origin = f"http://127.0.0.1:{self.port}"
        for how in (["--service", origin + "/"], ["--service", "HTTP://127.0.0.1:%d" % self.port]):
            with self.subTest(how=how):
                r = self.run_host("--eval-js", script.name, "--wait-ms", "0", *how)
                self.assertEqual(r.returncode, 0, r.stderr)
                answer = json.loads(r.stdout.strip().splitlines()[-1])
                self.assertEqual(answer["runtime"], {"apiBaseUrl": origin + "/api", "realtimeOrigin": origin})
                self.assertFalse(answer["own"], "the page cannot replace it")
        r = self.run_host("--eval-js", script.name, "--wait-ms", "0", env={"VEXMOOR_SERVICE_URL": origin})
        self.assertEqual(json.loads(r.stdout.strip().splitlines()[-1])["runtime"]["apiBaseUrl"], origin + "/api")

    def test_a_bad_service_address_ends_the_start_with_a_clear_message(self):
        for args, env, said in (
            (["--service", "ftp://127.0.0.1:3000"], None, "is not an http:// or https:// address"),
            (["--service", "http://127.0.0.1:3000/api"], None, "origin only"),
            ([], {"VEXMOOR_SERVICE_URL": "localhost:3000"}, "VEXMOOR_SERVICE_URL: the service address"),
        ):
            with self.subTest(args=args, env=env):
                r = self.run_host(*args, env=env)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(said, r.stderr)
                self.assertEqual(r.stdout, "")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--repo", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
