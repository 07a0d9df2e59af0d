#!/usr/bin/env python3
"""The host as a desktop program, in a real X session (Xvfb, openbox, a session bus):
one instance, the real GTK dialogs, recovery from a renderer crash, the navigation policy, and a
restart by the self-update that keeps the page's local storage.

Run under `dbus-run-session -- virtual_display.sh 1280x1024x24 desktop_test.py ...`."""
import argparse
import base64
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

ARGS = None
WAIT = 60


def wait_for(predicate, what, timeout=WAIT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError(f"timed out waiting for {what}")


def xdotool(*args, check=True):
    r = subprocess.run(["xdotool", *args], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    if check and r.returncode != 0:
        raise AssertionError(f"xdotool {' '.join(args)} failed")
    return r.stdout.split()


def vexmoor_windows():
    return xdotool("search", "--onlyvisible", "--name", "^Vexmoor$", check=False)


def children(pid, name):
    r = subprocess.run(["pgrep", "-P", str(pid), name], stdout=subprocess.PIPE, text=True)
    return [int(p) for p in r.stdout.split()]


class Desktop(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.wm = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1)

    @classmethod
    def tearDownClass(cls):
        cls.wm.terminate()
        cls.wm.wait()

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="vexmoor-desktop-")
        self.procs = []

    def tearDown(self):
        for p in self.procs:
            if p.poll() is None:
                p.kill()
                p.wait()
            p.log.close()
            p.stdout.close()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def env(self, **extra):
        # NO_AT_BRIDGE: the accessibility bus is shared by every test's program and keeps the
        # killed ones' leftovers; it is not what these tests are about.
        e = dict(os.environ, NO_AT_BRIDGE="1", XDG_DATA_HOME=os.path.join(self.tmp, "data"),
                 XDG_CACHE_HOME=os.path.join(self.tmp, "cache"),
                 XDG_CONFIG_HOME=os.path.join(self.tmp, "config"))
        e.update(extra)
        return e

    def start(self, *args, binary=None, **env):
        log = open(os.path.join(self.tmp, f"log{len(self.procs)}"), "w+")
        p = subprocess.Popen([binary or ARGS.host, *args], stdout=subprocess.PIPE, stderr=log,
                             env=self.env(**env), text=True)
        p.log = log
        self.procs.append(p)
        return p

    @staticmethod
    def log_of(p):
        p.log.flush()
        with open(p.log.name) as f:
            return f.read()

    def main_window(self, p):
        wait_for(lambda: self.log_of(p) is not None and vexmoor_windows(), "the window")
        return vexmoor_windows()[0]

    def script(self, body):
        path = os.path.join(self.tmp, "script.js")
        with open(path, "w") as f:
            f.write(body)
        return path

    def test_second_start_brings_the_first_window_forward_and_ends(self):
        first = self.start(VEXMOOR_TEST_DIALOGS="accept")
        window = self.main_window(first)
        xdotool("windowminimize", "--sync", window)
        wait_for(lambda: window not in vexmoor_windows(), "the window to be minimised")
        second = self.start(VEXMOOR_TEST_DIALOGS="accept")
        self.assertEqual(second.wait(timeout=WAIT), 0)
        self.assertIn("already running", self.log_of(second))
        wait_for(lambda: window in vexmoor_windows(), "the first window to come back")
        wait_for(lambda: xdotool("getactivewindow", check=False) == [window], "the first window to be active")
        self.assertEqual(vexmoor_windows(), [window], "one window only")
        self.assertIsNone(first.poll(), "the first instance goes on")

    def test_real_dialogs_return_yes_escape_no_closing_no(self):
        # The build without test settings: VEXMOOR_TEST_DIALOGS is not read, the dialogs show.
        script = self.script("""
          const answers = [];
          for (const q of ['Première ?', 'Deuxième ?', 'Troisième ?']) answers.push(await window.confirm(q));
          return answers;""")
        p = self.start("--eval-js", script, "--wait-ms", "0", binary=ARGS.plain, VEXMOOR_TEST_DIALOGS="accept")
        main = self.main_window(p)
        for key in ("Return", "Escape", "alt+F4"):
            dialog = wait_for(lambda: [w for w in vexmoor_windows() if w != main], f"a dialog for {key}")[0]
            xdotool("windowactivate", "--sync", dialog)
            xdotool("key", "--clearmodifiers", key)
            wait_for(lambda: dialog not in vexmoor_windows(), f"the dialog to close after {key}")
        out, _ = p.communicate(timeout=WAIT)
        self.assertEqual(p.returncode, 0, self.log_of(p))
        self.assertEqual(json.loads(out), [True, False, False])
        self.assertNotIn("[dialog]", self.log_of(p), "the test setting is not in this build")

    def test_renderer_crash_reloads_then_shows_the_recovery_page(self):
        p = self.start(VEXMOOR_TEST_DIALOGS="accept")
        window = self.main_window(p)
        wait_for(lambda: children(p.pid, "WebKitWebProces"), "the renderer")
        time.sleep(5)  # the page has loaded (a busy machine takes its time)
        # Every renderer of the window is stopped, again until the program notices (a kill that
        # lands while the page is still being attached to its process can go unnoticed).
        def crash_until(message, what):
            deadline = time.monotonic() + WAIT
            while message not in self.log_of(p):
                self.assertLess(time.monotonic(), deadline, f"timed out waiting for {what}")
                renderers = children(p.pid, "WebKitWebProces")
                time.sleep(1)
                for r in renderers:
                    try:
                        os.kill(r, signal.SIGKILL)
                    except ProcessLookupError:
                        pass
                for _ in range(50):
                    if message in self.log_of(p):
                        break
                    time.sleep(0.1)

        crash_until("renderer crashed; reloading the page", "the reload")
        self.assertNotIn("recovery page", self.log_of(p))
        crash_until("crashed again within a minute; showing the recovery page", "the recovery page")
        # The recovery page: its button (the game's cyan) in the middle of the window; Return presses it.
        self.assertIsNone(p.poll())
        shot = os.path.join(self.tmp, "recovery.png")

        def centre_colour():
            subprocess.run(["import", "-window", window, shot], check=True, stderr=subprocess.DEVNULL)
            geometry = subprocess.run(["identify", "-format", "%w %h", shot], stdout=subprocess.PIPE, text=True).stdout
            w, h = map(int, geometry.split())
            pixel = subprocess.run(["convert", shot, "-crop", f"1x1+{w // 2}+{h // 2 + 40}", "-format",
                                    "%[hex:p{0,0}]", "info:"], stdout=subprocess.PIPE, text=True).stdout
            return pixel.strip().upper()[:6]

        wait_for(lambda: centre_colour() == "5CF3FF", "the Reload button")
        xdotool("windowactivate", "--sync", window)
        xdotool("key", "Return")
        wait_for(lambda: centre_colour() != "5CF3FF", "the game to load again")
        self.assertIsNone(p.poll())

    def test_navigation_stays_home_and_sends_the_web_to_the_browser(self):
        # A stand-in browser, registered as the user's handler of http and https.
        visited = os.path.join(self.tmp, "visited")
        browser = os.path.join(self.tmp, "browser")
        with open(browser, "w") as f:
            f.write(f"#!/bin/sh\necho \"$1\" >> {visited}\n")
        os.chmod(browser, 0o755)
        apps = os.path.join(self.tmp, "data", "applications")
        os.makedirs(apps)
        with open(os.path.join(apps, "test-browser.desktop"), "w") as f:
            f.write(f"[Desktop Entry]\nType=Application\nName=Browser\nExec={browser} %u\n"
                    "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
        os.makedirs(os.path.join(self.tmp, "config"))
        with open(os.path.join(self.tmp, "config", "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\nx-scheme-handler/http=test-browser.desktop\n"
                    "x-scheme-handler/https=test-browser.desktop\n")
        # window.open needs a click of the player (WebKit blocks pop-ups without one): the page
        # is one big button until it is clicked.
        script = self.script("""
          const a = document.createElement('a');
          a.href = 'https://example.com/wiki?page=1';
          document.body.append(a);
          a.click();
          location.href = 'vexmoor://elsewhere/index.html';
          const button = document.createElement('button');
          button.style.cssText = 'position:fixed;left:0;top:0;width:100vw;height:100vh;z-index:100000';
          document.body.append(button);
          const opened = await new Promise((resolve) => {
            button.onclick = () => { button.remove(); resolve(window.open('http://example.net/news')); };
          });
          const frame = document.createElement('iframe');
          frame.src = 'data:text/html,<b>x</b>';
          document.body.append(frame);
          await new Promise((r) => setTimeout(r, 1000));
          return { href: location.href, opened: opened === null };""")
        p = self.start("--eval-js", script, "--wait-ms", "0", VEXMOOR_TEST_DIALOGS="accept")
        window = self.main_window(p)
        deadline = time.monotonic() + WAIT
        while p.poll() is None and time.monotonic() < deadline:
            xdotool("mousemove", "--window", window, "400", "300", "click", "1", check=False)
            time.sleep(1)
        out, _ = p.communicate(timeout=WAIT)
        self.assertEqual(p.returncode, 0, self.log_of(p))
        self.assertEqual(json.loads(out), {"href": "vexmoor://app/index.html", "opened": True})
        log = self.log_of(p)
        self.assertIn("refused to open vexmoor://elsewhere/index.html", log)
        self.assertIn("refused to open data:text/html", log)
        def addresses():
            if not os.path.exists(visited):
                return []
            with open(visited) as f:
                return f.read().split()
        try:
            wait_for(lambda: len(addresses()) >= 2, "both addresses in the browser", timeout=20)
        except AssertionError:
            self.fail(f"the browser saw {addresses()}; the program said:\n{log}")
        with open(visited) as f:
            self.assertEqual(sorted(f.read().split()), ["http://example.net/news", "https://example.com/wiki?page=1"])

    def test_update_restart_keeps_what_the_page_stored(self):
        # The installed program is a copy of this build; the release server offers 0.2.0, which is
        # this same build again (so after the restart it reports 0.1.0 and does not update again).
        app = os.path.join(self.tmp, "app", "vexmoor")
        os.makedirs(os.path.dirname(app))
        shutil.copy2(ARGS.host, app)
        www = os.path.join(self.tmp, "www")
        os.makedirs(os.path.join(www, "gate"))
        pub, sec = os.path.join(self.tmp, "k.pub"), os.path.join(self.tmp, "k.key")
        subprocess.run([ARGS.minisign, "-G", "-W", "-p", pub, "-s", sec], check=True, stdout=subprocess.DEVNULL)
        shutil.copy2(ARGS.host, os.path.join(www, "vexmoor-0.2.0"))
        subprocess.run([ARGS.minisign, "-S", "-s", sec, "-t", "version:0.2.0", "-m", os.path.join(www, "vexmoor-0.2.0")],
                       check=True, stdout=subprocess.DEVNULL)
        server = subprocess.Popen([sys.executable, ARGS.server, "--root", www], stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: (server.terminate(), server.wait(), server.stdout.close()))
        port = int(server.stdout.readline())
        origin = f"http://127.0.0.1:{port}"
        with open(os.path.join(www, "vexmoor-0.2.0.minisig"), "rb") as f:
            signature = base64.b64encode(f.read()).decode()
        with open(os.path.join(www, "latest.json"), "w") as f:
            json.dump({"version": "0.2.0", "platforms": {"linux-x86_64": {
                "url": f"{origin}/vexmoor-0.2.0", "signature": signature}}}, f)
        with open(pub, "rb") as f:
            key = base64.b64encode(f.read()).decode()
        token = f"token-{os.getpid()}-{time.time()}"
        # First run: store the token, tell the test, wait (the update ends this run). After the
        # restart: report what is stored. The key is one the client does not read, so the page
        # does not act on it (a stored sign-in makes it talk to a game service, absent here).
        script = self.script(f"""
          const held = localStorage.getItem('vx_restart_probe');
          if (held) return held;
          localStorage.setItem('vx_restart_probe', '{token}');
          await fetch('{origin}/status/200?stored', {{ mode: 'no-cors' }});
          await new Promise(() => {{}});""")
        p = self.start("--eval-js", script, "--wait-ms", "0", binary=app, VEXMOOR_TEST_DIALOGS="accept",
                       VEXMOOR_TEST_UPDATE_ENDPOINT=f"{origin}/gate/latest.json", VEXMOOR_TEST_UPDATE_PUBKEY=key)
        requests = os.path.join(www, "requests.log")
        def stored():
            if not os.path.exists(requests):
                return False
            with open(requests) as f:
                return "/status/200?stored" in f.read()
        wait_for(stored, "the token")
        open(os.path.join(www, ".open"), "w").close()  # now the manifest answers
        out, _ = p.communicate(timeout=WAIT)
        with open(requests) as f:
            served = f.read()
        self.assertEqual(p.returncode, 0, self.log_of(p) + "\nrequests:\n" + served)
        self.assertEqual(json.loads(out), token, self.log_of(p))
        log = self.log_of(p)
        self.assertIn("version 0.2.0 will not be installed again", log)
        with open(requests) as f:
            paths = [line.split()[0] for line in f]
        self.assertEqual(paths.count("/vexmoor-0.2.0"), 1, paths)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for name in ("host", "plain", "server", "minisign"):
        parser.add_argument("--" + name, required=True)
    ARGS, rest = parser.parse_known_args()
    for tool in ("openbox", "xdotool", "import", "convert", "identify"):
        if not shutil.which(tool):
            print(f"SKIP: {tool} is not installed")
            sys.exit(77)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
