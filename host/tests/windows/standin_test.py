#!/usr/bin/env python3
"""The real Windows program (its test build) under Wine against the stand-in web view.

   standin_test.py --wine wine-run.sh --program vexmoor-test.exe --standin WebView2Loader.dll
                   --prefix WINEPREFIX

The stand-in (host/windows/webview2-standin) logs each call the program makes and plays the page,
the player and the browser from a script; these tests read the log (and the window, as Win32
reports it from inside the program) to see what the program did. Each program runs on a virtual
display of its own size, in a Wine prefix of these tests.
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "update"))
from release_fixture import ReleaseServer, make_key, publish  # noqa: E402

ARGS = None
OWN = "vexmoor://app"
START = OWN + "/index.html"


def windows_path(path):
    """Wine sees the machine's root as drive Z:."""
    return "Z:" + str(path).replace("/", "\\")


class Display:
    """Xvfb on a free display number it reports itself (-displayfd)."""

    def __init__(self, size):
        read, write = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", size + "x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        deadline = time.time() + 30
        while not number.endswith(b"\n") and time.time() < deadline:
            chunk = os.read(read, 16)
            if not chunk:
                break
            number += chunk
        os.close(read)
        if not number.strip().isdigit():
            self.process.kill()
            raise RuntimeError("Xvfb reported no display")
        self.name = ":" + number.decode().strip()

    def close(self):
        self.process.terminate()
        self.process.wait()


class Run:
    def __init__(self, status, stdout, stderr, log):
        self.status, self.stdout, self.stderr, self.log = status, stdout, stderr, log

    def calls(self, name, **fields):
        return [l for l in self.log if l.get("call") == name and all(l.get(k) == v for k, v in fields.items())]

    def index(self, line):
        return next(i for i, l in enumerate(self.log) if l is line)

    def _step_at(self, marker):
        return next(i for i, l in enumerate(self.log)
                    if l.get("call") == "script" and marker in (l.get("do"), l.get("name")))

    def after(self, marker, name, until=None, **fields):
        """Lines of `name` after the script's step (or mark) `marker`: up to the mark `until`, or
        else up to the next step that is not a wait."""
        out = []
        for l in self.log[self._step_at(marker) + 1:]:
            if l.get("call") == "script" and (l.get("name") == until if until else l.get("do") != "wait"):
                break
            if l.get("call") == name and all(l.get(k) == v for k, v in fields.items()):
                out.append(l)
        return out

    def windows(self):
        return self.calls("window")

    def describe(self):
        text = "\n".join(json.dumps(l, ensure_ascii=False)[:300] for l in self.log[-60:])
        return f"status {self.status}\nstderr:\n{self.stderr}\nthe log's last lines:\n{text}"


def step(what, **fields):
    return {"do": what, **fields}


def mark(name):
    return step("mark", name=name)


LOADED = step("wait-for", match={"call": "event", "event": "NavigationCompleted"})


# The page's side of the dialog channel, as the injected script sends it on WebView2's message
# stream: a string holding {"channel", "id", "text"} (id 0 when no answer is awaited).
def channel_message(channel, reply_id, text, source):
    return step("web-message", source=source, string=json.dumps({"channel": channel, "id": reply_id, "text": text}))


def alert(text, source=START):
    return channel_message("vexmoorAlert", 0, text, source)


def confirm(reply_id, text, source=START):
    return channel_message("vexmoorConfirm", reply_id, text, source)


def replies(run, reply_id):
    """The answers the program posted back to the page for one confirm."""
    return [l["message"]["value"] for l in run.calls("ICoreWebView2::PostWebMessageAsJson")
            if isinstance(l.get("message"), dict) and l["message"].get("vexmoorReply") == reply_id]


class Program:
    """The program in a folder of its own with the stand-in beside it, run under Wine."""

    def __init__(self, display):
        self.display = display
        self.folder = Path(tempfile.mkdtemp(prefix="vexmoor-standin-"))
        self.exe = self.folder / "vexmoor.exe"
        shutil.copy(ARGS.program, self.exe)
        shutil.copy(ARGS.standin, self.folder / "WebView2Loader.dll")
        # The system browser: a stand-in xdg-open (what Wine's winebrowser starts) that notes the address.
        self.bin = self.folder / "bin"
        self.bin.mkdir()
        self.opened = self.folder / "opened-in-browser"
        opener = self.bin / "xdg-open"
        opener.write_text(f'#!/bin/sh\necho "$1" >> "{self.opened}"\n')
        opener.chmod(0o755)
        self.runs = 0

    def env(self, log, script, extra):
        env = dict(os.environ)
        env.update(VEXMOOR_WINE_PREFIX=ARGS.prefix, VEXMOOR_WINE_DISPLAY=self.display.name,
                   VEXMOOR_WV2_STANDIN_LOG=windows_path(log), VEXMOOR_WV2_STANDIN_SCRIPT=windows_path(script),
                   VEXMOOR_TEST_DIALOGS="accept", PATH=f"{self.bin}:{os.environ.get('PATH', '')}")
        env.update(extra or {})
        return env

    def files(self, steps):
        self.runs += 1
        run_dir = self.folder / f"run{self.runs}"
        run_dir.mkdir()
        script = run_dir / "script.jsonl"
        script.write_text("".join(json.dumps(s) + "\n" for s in steps))
        return run_dir / "log.jsonl", script

    def start(self, steps, env=None, args=()):
        log, script = self.files(steps)
        process = subprocess.Popen([ARGS.wine, str(self.exe), *args], env=self.env(log, script, env),
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        return process, log

    def finish(self, process, log, timeout=60):
        try:
            out, err = process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            out, err = process.communicate()
            err += f"\n(still running after {timeout} s: killed)"
        lines = [json.loads(l) for l in log.read_text().splitlines()] if log.exists() else []
        return Run(process.returncode, out, err, lines)

    def run(self, steps, env=None, args=(), timeout=60):
        process, log = self.start(steps, env, args)
        return self.finish(process, log, timeout)

    def opened_in_browser(self):
        return self.opened.read_text().split() if self.opened.exists() else []

    def close(self):
        shutil.rmtree(self.folder, ignore_errors=True)


def end_wine_session():
    """Ends the prefix's Wine session, so the next display's size is the one Wine reads."""
    subprocess.run(["wineserver", "-k"], env={**os.environ, "WINEPREFIX": ARGS.prefix},
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-w"], env={**os.environ, "WINEPREFIX": ARGS.prefix},
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def minimised(log):
    if not log.exists():
        return False
    lines = [json.loads(l) for l in log.read_text().splitlines() if l.strip()]
    return any(l.get("call") == "window" or (l.get("call") == "script" and l.get("do") == "wait-file") for l in lines)


def centred(outer, area):
    return (abs(outer["left"] - (area["left"] + (area["width"] - outer["width"]) // 2)) <= 1 and
            abs(outer["top"] - (area["top"] + (area["height"] - outer["height"]) // 2)) <= 1)


def inside(outer, area):
    return (outer["left"] >= area["left"] and outer["top"] >= area["top"] and
            outer["right"] <= area["right"] and outer["bottom"] <= area["bottom"])


class OnAWideScreen(unittest.TestCase):
    """1920 x 1080 at 96 dpi. One session plays the page, the window and the player's keys; the
    tests below read different parts of its log."""

    @classmethod
    def setUpClass(cls):
        set_dpi(96)
        cls.display = Display("1920x1080")
        cls.program = Program(cls.display)
        keys = [step("key", virtualKey=0x74), step("key", virtualKey=ord("R"), ctrl=True),
                step("key", virtualKey=ord("P"), ctrl=True), step("key", virtualKey=ord("F"), ctrl=True),
                step("key", virtualKey=0x25, alt=True, kind="SYSTEM_KEY_DOWN")]
        cls.session = cls.program.run([
            LOADED, step("window"),
            # F11 held down: the press, the keyboard's repeat, then the release.
            step("key", virtualKey=0x7A), step("key", virtualKey=0x7A, repeat=True),
            step("key", virtualKey=0x7A, kind="KEY_UP"),
            step("wait", ms=300), step("window"),
            step("resize", width=800, height=500), step("wait", ms=200), step("window"),
            mark("browser-keys"), *keys,
            step("minimise"), step("wait", ms=300), step("window"),
            step("restore"), step("wait", ms=300),
            step("deactivate"), step("wait", ms=300),
            step("activate"), step("wait", ms=300),
            step("close")])

    @classmethod
    def tearDownClass(cls):
        cls.program.close()
        cls.display.close()

    def test_the_session_ends_as_the_player_closes_the_window(self):
        s = self.session
        self.assertEqual(s.status, 0, s.describe())
        self.assertNotIn("could not run", s.stderr)
        self.assertEqual([l for l in s.calls("script") if "error" in l], [], s.describe())
        self.assertEqual(s.calls("stand-in fault"), [])

    def test_the_private_scheme_allows_the_pages_own_origin(self):
        registrations = self.session.calls("ICoreWebView2CustomSchemeRegistration", schemeName="vexmoor")
        self.assertEqual(len(registrations), 1, self.session.describe())
        self.assertIn(OWN, registrations[0]["allowedOrigins"])
        self.assertTrue(registrations[0]["treatAsSecure"])
        self.assertTrue(registrations[0]["hasAuthorityComponent"])

    def test_the_pages_files_are_answered_with_their_types_and_the_cors_header(self):
        s = self.session
        table = {}
        listing = subprocess.run([ARGS.wine, str(self.program.exe), "--list-content"], capture_output=True, text=True,
                                 env={**os.environ, "VEXMOOR_WINE_PREFIX": ARGS.prefix}, timeout=60)
        for line in listing.stdout.splitlines():
            path, content_type, size, _ = line.split("\t")
            table[OWN + path] = (content_type, int(size))
        refused = [l for l in s.calls("refused") if l["uri"].startswith(OWN)]
        self.assertEqual(refused, [], "the web view refused some of the page's own files")
        answered = {l["uri"]: l for l in s.calls("response")}
        # What the page names: the document, its module script and style sheet, what the script
        # imports, the models and the Draco decoder.
        kinds = {l["what"] for l in answered.values()}
        self.assertTrue({"document", "module script", "style sheet", "model", "decoder"} <= kinds, kinds)
        for uri, response in answered.items():
            with self.subTest(uri=uri):
                self.assertIn(uri, table)
                self.assertEqual(response["status"], 200)
                self.assertEqual(response["reasonPhrase"], "OK")
                self.assertEqual(response["headers"].get("Content-Type"), table[uri][0])
                self.assertEqual(response["headers"].get("Access-Control-Allow-Origin"), OWN)
                self.assertEqual(response["bytes"], table[uri][1])
        self.assertEqual(s.calls("event", event="NavigationCompleted")[0]["isSuccess"], True)

    def test_the_page_is_loaded_after_its_script_is_injected(self):
        s = self.session
        navigate = s.calls("ICoreWebView2::Navigate")[0]
        injected = s.calls("completed", of="ICoreWebView2::AddScriptToExecuteOnDocumentCreated")
        self.assertTrue(injected, "the injected script's addition never completed")
        self.assertLess(s.index(injected[-1]), s.index(navigate),
                        "the first navigation started before the injected script was ready")
        document = s.calls("document", uri=START)[0]
        self.assertEqual(document["pendingScripts"], [])

    def test_the_window_starts_full_screen_and_leaves_it_for_1280_by_800_centred(self):
        first, after_f11 = self.session.windows()[:2]
        self.assertEqual(first["title"], "Vexmoor")
        self.assertEqual(first["rect"], first["monitor"])
        self.assertFalse(first["caption"])
        self.assertTrue(after_f11["caption"], "F11 held down toggled full screen more than once")
        self.assertEqual((after_f11["client"]["width"], after_f11["client"]["height"]), (1280, 800))
        self.assertTrue(centred(after_f11["rect"], after_f11["workArea"]), after_f11)
        self.assertTrue(inside(after_f11["rect"], after_f11["workArea"]), after_f11)
        self.assertTrue(self.session.calls("ICoreWebView2Controller::NotifyParentWindowPositionChanged"),
                        "the web view is not told when its window moves")

    def test_the_window_is_never_smaller_than_1024_by_600(self):
        shrunk = self.session.windows()[2]
        self.assertGreaterEqual(shrunk["client"]["width"], 1024, shrunk)
        self.assertGreaterEqual(shrunk["client"]["height"], 600, shrunk)

    def test_browser_keys_do_nothing_in_the_game_window(self):
        s = self.session
        keys = s.calls("event", event="AcceleratorKeyPressed")
        self.assertEqual(len(keys), 8, s.describe())  # F11 three times, then the five browser keys
        for key in keys:
            with self.subTest(key=key["virtualKey"], ctrl=key["ctrl"], alt=key["alt"]):
                self.assertIsNone(key["browserAction"])
        settings = {l["call"].split("::")[1]: l["value"] for l in s.log if l["call"].startswith("ICoreWebView2Settings")
                    and "::put_" in l["call"] and "value" in l}
        self.assertIs(settings.get("put_IsPinchZoomEnabled"), False, "pinch zoom is on")

    def test_the_web_view_is_hidden_while_the_window_is_minimised(self):
        s = self.session
        hidden = s.after("minimise", "ICoreWebView2Controller::put_IsVisible")
        shown = s.after("restore", "ICoreWebView2Controller::put_IsVisible")
        self.assertEqual([l["isVisible"] for l in hidden], [False])
        self.assertEqual([l["isVisible"] for l in shown], [True])
        self.assertTrue(s.windows()[3]["iconic"])

    def test_the_keyboard_focus_returns_to_the_web_view_when_the_window_is_activated(self):
        focus = self.session.after("activate", "ICoreWebView2Controller::MoveFocus")
        self.assertTrue(focus, "no MoveFocus after the window was activated again")
        self.assertEqual(focus[-1]["reason"], "PROGRAMMATIC")

    def test_the_window_carries_its_icon_at_the_title_bars_size_and_at_alt_tabs(self):
        icons = self.session.windows()[0]["icons"]
        self.assertFalse(icons["sameIcon"], "one icon serves both sizes: Windows scales it down for the title bar")
        for which in ("big", "small"):
            with self.subTest(icon=which):
                self.assertEqual(icons[which], icons[which + "Size"], icons)


class OnAWideScreenEachRunAlone(unittest.TestCase):
    """Sessions that each need a program of their own."""

    @classmethod
    def setUpClass(cls):
        set_dpi(96)
        cls.display = Display("1920x1080")
        cls.program = Program(cls.display)

    @classmethod
    def tearDownClass(cls):
        cls.program.close()
        cls.display.close()

    def test_an_injection_completed_late_still_comes_before_the_first_navigation(self):
        s = self.program.run([
            step("hold-injection"),
            step("wait-for", match={"call": "ICoreWebView2::AddScriptToExecuteOnDocumentCreated"}),
            step("wait", ms=1500), step("release-injection"), LOADED, step("close")])
        self.assertEqual(s.status, 0, s.describe())
        navigate = s.calls("ICoreWebView2::Navigate")
        completed = s.calls("completed", of="ICoreWebView2::AddScriptToExecuteOnDocumentCreated")
        self.assertTrue(navigate and completed, s.describe())
        self.assertLess(s.index(completed[-1]), s.index(navigate[0]), s.describe())
        self.assertEqual(s.calls("document", uri=START)[0]["pendingScripts"], [])

    def test_alert_and_confirm_are_answered_once_with_the_dialogs_answer(self):
        for answer, expected in (("accept", True), ("dismiss", False)):
            with self.subTest(answer=answer):
                s = self.program.run([
                    LOADED, confirm(7, "Réinitialiser le joueur ?"), alert("Bonjour"),
                    # The same from a page of another origin reaches no channel.
                    confirm(8, "Autre origine", source="https://example.com/"),
                    alert("Autre origine", source="https://example.com/"),
                    step("wait", ms=500), step("close")], env={"VEXMOOR_TEST_DIALOGS": answer})
                self.assertEqual(s.status, 0, s.describe())
                self.assertEqual(replies(s, 7), [expected], s.describe())
                self.assertEqual(replies(s, 8), [])
                self.assertEqual(s.stderr.count("[dialog] confirm: Réinitialiser le joueur ?"), 1, s.stderr)
                self.assertEqual(s.stderr.count("[dialog] alert: Bonjour"), 1, s.stderr)
                self.assertNotIn("Autre origine", s.stderr)

    def test_the_players_answer_in_the_message_box_reaches_the_page_once(self):
        s = self.program.run([
            LOADED, confirm(5, "Réinitialiser le joueur ?"), step("answer-dialog", button="OK"), step("wait", ms=300),
            confirm(6, "Vraiment ?"), step("answer-dialog", button="Cancel"), step("wait", ms=300),
            alert("Bonjour"), step("answer-dialog", button="OK"), step("wait", ms=300), step("close")],
            env={"VEXMOOR_TEST_DIALOGS": ""})
        self.assertEqual(s.status, 0, s.describe())
        self.assertEqual(replies(s, 5), [True], s.describe())
        self.assertEqual(replies(s, 6), [False], s.describe())
        shown = [(d["title"], d["text"]) for d in s.calls("dialog")]
        self.assertEqual(shown, [("Vexmoor", ["Réinitialiser le joueur ?"]), ("Vexmoor", ["Vraiment ?"]),
                                 ("Vexmoor", ["Bonjour"])], s.describe())

    def test_a_slow_renderer_is_left_alone(self):
        # A busy renderer is reported unresponsive every few seconds; only ~30 s of it is a fault.
        unresponsive = step("process-failed", kind="RENDER_PROCESS_UNRESPONSIVE")
        s = self.program.run([LOADED, mark("slow"), unresponsive, step("wait", ms=300), unresponsive,
                              step("wait", ms=300), unresponsive, step("wait", ms=1000), mark("end"), step("close")])
        self.assertEqual(s.status, 0, s.describe())
        slow = {"until": "end"}
        self.assertEqual(s.after("slow", "ICoreWebView2::NavigateToString", **slow), [], "a slow renderer got the recovery page")
        self.assertEqual(s.after("slow", "ICoreWebView2::Navigate", **slow), [], "a slow renderer's page was reloaded")

    def test_a_crash_reloads_and_a_second_within_a_minute_shows_the_recovery_page(self):
        # NavigateToString's page is reported as about:blank by some runtimes and as data: by others.
        for reported in ("about:blank", "data:text/html;charset=utf-8;base64,PGh0bWw+"):
            with self.subTest(reported=reported):
                s = self.program.run([
                    LOADED, step("set", navigateToStringUri=reported),
                    mark("crash"), step("process-failed", kind="RENDER_PROCESS_EXITED"),
                    step("wait-for", match={"call": "event", "event": "NavigationCompleted"}, count=2),
                    mark("crash-again"), step("process-failed", kind="RENDER_PROCESS_EXITED"),
                    step("wait-for", match={"call": "event", "event": "NavigationStarting", "uri": reported}),
                    step("wait", ms=300), mark("end"), step("close")])
                self.assertEqual(s.status, 0, s.describe())
                self.assertEqual([l["uri"] for l in s.after("crash", "ICoreWebView2::Navigate", until="crash-again")], [START])
                recovery = s.after("crash-again", "ICoreWebView2::NavigateToString", until="end")
                self.assertEqual(len(recovery), 1, s.describe())
                self.assertIn("deux fois en moins d'une minute", recovery[0]["htmlContent"])
                shown = s.calls("event", event="NavigationStarting", uri=reported)
                self.assertEqual([l["cancel"] for l in shown], [False], "the program refused its own recovery page")

    def test_the_browser_process_ending_is_fatal_and_says_so(self):
        # The window cannot show the game any more: the player is told why, not left with a
        # window that vanished.
        s = self.program.run([LOADED, step("process-failed", kind="BROWSER_PROCESS_EXITED"), step("wait", ms=5000)],
                             timeout=30)
        self.assertEqual(s.status, 1, s.describe())
        self.assertRegex(s.stderr, r"(?m)^Vexmoor could not run: .*browser process", s.describe())

    def test_the_page_stays_on_its_origin_and_links_go_to_the_browser(self):
        cases = [  # (step, address, the web view may go there, the system browser opens it)
            ("navigate", "https://example.com/news", False, True),
            ("navigate", START + "?again", True, False),
            ("navigate", "file:///C:/windows/win.ini", False, False),
            ("navigate", "https://user:secret@example.com/", False, False),
            ("frame-navigate", "https://example.com/frame", False, True),
            ("new-window", "https://example.com/window", False, True),
            ("new-window", START, False, False),
            ("new-window", "javascript:alert(1)", False, False),
        ]
        steps = [LOADED]
        for what, uri, _, _ in cases:
            steps += [step(what, uri=uri), step("wait", ms=200)]
        s = self.program.run(steps + [step("wait", ms=1500), step("close")])
        self.assertEqual(s.status, 0, s.describe())
        opened = self.program.opened_in_browser()
        for what, uri, stays, browser in cases:
            with self.subTest(what=what, uri=uri):
                if what == "new-window":
                    event = s.calls("event", event="NewWindowRequested", uri=uri)
                    self.assertEqual([l["opensWindow"] for l in event], [False], "the web view opened a window of its own")
                else:
                    name = "FrameNavigationStarting" if what == "frame-navigate" else "NavigationStarting"
                    event = s.calls("event", event=name, uri=uri)
                    self.assertEqual([l["cancel"] for l in event], [not stays])
                self.assertEqual(uri in opened, browser, opened)

    def test_the_self_check_passes_every_line_the_stand_in_can_answer(self):
        # The stand-in runs no script: the page's lines are "not checked", each by name; what the
        # program finds by itself (the content table) is checked.
        s = self.program.run([], args=("--self-check", "--service", "http://127.0.0.1:9"), timeout=90)
        self.assertEqual(s.status, 0, s.describe())
        lines = {}
        for line in s.stdout.splitlines()[1:-1]:  # between the heading and the verdict
            name, status, *detail = re.split(r"\s{2,}", line.strip())
            lines[name] = status
            if name != "content table":
                self.assertIn("the page's script did not answer", " ".join(detail), line)
        page = ["marker global", "module script", "webgl2", "webassembly", "local storage", "dialogs", "service"]
        self.assertEqual(sorted(lines), sorted(page + ["content table"]), s.stdout)
        self.assertEqual(lines["content table"], "ok", s.stdout)
        for name in page:
            self.assertEqual(lines[name], "not checked", s.stdout)
        self.assertEqual(s.stdout.splitlines()[-1], "self-check: passed")
        asked = s.calls("ICoreWebView2::CallDevToolsProtocolMethod")
        self.assertEqual([l["methodName"] for l in asked], ["Runtime.evaluate"])
        self.assertIn("window.__VEXMOOR_HOST__", json.loads(asked[0]["parametersAsJson"])["expression"])
        # The page it checked was served whole, as in a game's start.
        self.assertEqual([l for l in s.calls("refused") if l["uri"].startswith(OWN)], [])
        self.assertTrue(s.calls("response", what="module script"))

    def test_a_second_start_brings_the_first_window_forward_and_ends(self):
        done = self.program.folder / "second-start-done"
        first, log = self.program.start([
            LOADED, step("minimise"), step("wait-file", path=windows_path(done), timeoutMs=40000),
            step("wait", ms=500), step("window"), step("close")])
        deadline = time.time() + 40
        while time.time() < deadline and not minimised(log):
            time.sleep(0.1)
        second = self.program.run([], timeout=40)
        done.write_text("")
        s = self.program.finish(first, log)
        self.assertEqual(second.status, 0, second.describe())
        self.assertIn("already running", second.stderr)
        self.assertEqual(second.calls("CreateCoreWebView2EnvironmentWithOptions"), [], "the second start made a web view")
        self.assertEqual(s.status, 0, s.describe())
        self.assertFalse(s.windows()[-1]["iconic"], "the first window stayed minimised")


SHELL_FOLDERS = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders"
LOCAL_APP_DATA = r"%USERPROFILE%\AppData\Local"  # Wine's own setting


class WithWindowsLocalFolderMoved(unittest.TestCase):
    """Windows' known local application data folder moved to a folder of the test for one Wine
    session, and the program started by a Windows program that set the LOCALAPPDATA variable to
    another folder (a program started from Linux gets the variable from Wine, which makes it the
    known folder). One session: the program finds an update on the local release server, installs
    it and starts again; the browser process takes two seconds to end after the window closed,
    and holds the user data folder until then (a web view asked for in it meanwhile fails)."""

    @classmethod
    def setUpClass(cls):
        set_dpi(96)
        cls.display = Display("1920x1080")
        cls.program = Program(cls.display)
        folder = cls.program.folder
        cls.local = folder / "Local AppData"
        cls.decoy = windows_path(folder / "not-the-local-folder")
        cls.move_local_folder(windows_path(cls.local))
        www = folder / "www"
        www.mkdir()
        server = ReleaseServer(ARGS.server, str(www))
        try:
            key = make_key(ARGS.minisign, str(folder), "release")
            publish(ARGS.release_tool, ARGS.minisign, server, key, "0.2.0", ARGS.program, platform="windows-x86_64")
            cls.session = cls.update_and_restart(server, key)
        finally:
            server.close()

    @classmethod
    def tearDownClass(cls):
        try:
            cls.move_local_folder(LOCAL_APP_DATA)
        finally:
            cls.program.close()
            cls.display.close()
            end_wine_session()

    @classmethod
    def wine(cls, *command):
        # The session starts on the test's display, so that the program's window can open in it.
        return subprocess.run([ARGS.wine, *command], capture_output=True, text=True, check=True,
                              env={**os.environ, "VEXMOOR_WINE_PREFIX": ARGS.prefix,
                                   "VEXMOOR_WINE_DISPLAY": cls.display.name})

    @classmethod
    def move_local_folder(cls, value):
        cls.wine("reg", "add", SHELL_FOLDERS, "/v", "Local AppData", "/t", "REG_EXPAND_SZ", "/d", value, "/f")

    @classmethod
    def update_and_restart(cls, server, key):
        go = cls.program.folder / "restarted-program-may-close"
        log, script = cls.program.files([LOADED, step("set", browserExitMs=2000),
                                         step("wait-file", path=windows_path(go), timeoutMs=60000), step("close")])
        env = cls.program.env(log, script, {"VEXMOOR_TEST_UPDATE_ENDPOINT": server.url("/releases/latest.json"),
                                            "VEXMOOR_TEST_UPDATE_PUBKEY": key["b64"],
                                            "VEXMOOR_WINE_DISPLAY": cls.display.name})
        out, err = cls.program.folder / "first.out", cls.program.folder / "first.err"
        # Output to files: the restarted program may keep what it inherited open.
        with open(out, "w") as o, open(err, "w") as e:
            status = subprocess.run([ARGS.wine, "cmd", "/c", f"set LOCALAPPDATA={cls.decoy}&&", "start", "/wait",
                                     windows_path(cls.program.exe)], env=env, stdout=o, stderr=e, timeout=90).returncode

        def read():
            return [json.loads(l) for l in log.read_text().splitlines() if l.strip()] if log.exists() else []

        def later(lines):
            return [l for l in lines if lines and l["pid"] != lines[0]["pid"]]

        # The update closed the first window; the second program loads its page (or fails to),
        # then closes its window when told.
        deadline = time.time() + 60
        lines = read()
        while time.time() < deadline and not any(l.get("event") == "NavigationCompleted" or l.get("errorCode", 0)
                                                 for l in later(lines)):
            time.sleep(0.1)
            lines = read()
        go.write_text("")
        while time.time() < deadline and not any(l["call"] == "ICoreWebView2Controller::Close" for l in later(lines)):
            time.sleep(0.1)
            lines = read()
        return Run(status, out.read_text(), err.read_text(), lines)

    def first_and_restarted(self):
        s = self.session
        self.assertTrue(s.log, s.describe())
        first = s.log[0]["pid"]
        restarted = [l for l in s.log if l["pid"] != first]
        self.assertTrue(restarted, "the program did not start again after the update: " + s.describe())
        return first, restarted

    def test_the_web_views_data_lives_in_windows_local_folder_not_where_the_variable_points(self):
        created = self.session.calls("CreateCoreWebView2EnvironmentWithOptions")
        self.assertTrue(created, self.session.describe())
        for line in created:  # the first program's and the restarted one's
            with self.subTest(pid=line["pid"]):
                self.assertEqual(line["programEnvironment"]["LOCALAPPDATA"], self.decoy, "the test's variable did not reach the program")
                folder = line["userDataFolder"]
                self.assertRegex(folder.lower(), "^" + re.escape(windows_path(self.local).lower()) + r"[\\/]", folder)
        self.assertTrue((self.local / "com.vexmoor.client").is_dir())

    def test_the_restart_after_an_update_waits_for_the_browser_process_to_let_go_of_the_folder(self):
        s = self.session
        self.assertEqual(s.status, 0, s.describe())
        first, restarted = self.first_and_restarted()
        started = [l for l in restarted if l["call"] == "completed" and l["of"] == "CreateCoreWebView2EnvironmentWithOptions"]
        self.assertEqual([l["errorCode"] for l in started], [0], s.describe())
        self.assertTrue([l for l in restarted if l.get("event") == "NavigationCompleted"], s.describe())
        exited = s.calls("event", event="BrowserProcessExited", pid=first)
        self.assertTrue(exited, s.describe())
        self.assertLess(s.index(exited[0]), s.index(restarted[0]), "the new program started before the browser process ended")
        self.assertNotIn("restarting anyway", s.stderr)

    def test_the_restarted_program_may_bring_its_window_to_the_front(self):
        first, restarted = self.first_and_restarted()
        allowed = self.session.calls("AllowSetForegroundWindow", pid=first)
        self.assertEqual([l["dwProcessId"] for l in allowed], [restarted[0]["pid"]], self.session.describe())

    def test_without_a_local_folder_the_program_says_which_folder_windows_lacks(self):
        self.move_local_folder(r"Q:\no drive\here")  # a folder Windows cannot make
        try:
            s = self.program.run([], timeout=40, env={"VEXMOOR_WINE_DISPLAY": self.display.name})
        finally:
            self.move_local_folder(windows_path(self.local))
        self.assertEqual(s.status, 1, s.describe())
        self.assertRegex(s.stderr, r"(?m)^Vexmoor could not run: .*local application data folder", s.describe())
        self.assertNotRegex(s.stderr, r"HOME|XDG", s.stderr)
        self.assertEqual(s.calls("CreateCoreWebView2EnvironmentWithOptions"), [])


DPI = None  # what this run last set in the prefix (a run that ended early may have left another)


def set_dpi(dpi):
    """The display's scale as Windows' setting of it (96 is 100 %), read at the session's start.
    The windows are also not left to a window manager (the virtual display has none, and Wine
    would wait two seconds for one each time a window closes)."""
    global DPI
    end_wine_session()
    if dpi == DPI:
        return
    DPI = dpi
    with tempfile.NamedTemporaryFile("w", suffix=".reg", delete=False) as f:
        f.write("REGEDIT4\n\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n"
                f'"LogPixels"=dword:{dpi:08x}\n\n'
                "[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\n\"Managed\"=\"N\"\n")
    try:
        subprocess.run([ARGS.wine, "reg", "import", windows_path(f.name)],
                       env={**os.environ, "VEXMOOR_WINE_PREFIX": ARGS.prefix},
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    finally:
        os.unlink(f.name)
    end_wine_session()


class LeavingFullScreenWhereTheWindowDoesNotFit(unittest.TestCase):
    """1280 x 800 (logical) does not fit on a 1366 x 768 screen, nor on 1920 x 1080 at 150 %."""

    def tearDown(self):
        set_dpi(96)

    def test_the_window_stays_inside_the_work_area(self):
        for size, dpi in (("1366x768", 96), ("1920x1080", 144)):
            with self.subTest(screen=size, dpi=dpi):
                set_dpi(dpi)
                display = Display(size)
                program = Program(display)
                try:
                    s = program.run([LOADED, step("key", virtualKey=0x7A), step("key", virtualKey=0x7A, kind="KEY_UP"),
                                     step("wait", ms=300), step("window"), step("close")])
                finally:
                    program.close()
                    display.close()
                self.assertEqual(s.status, 0, s.describe())
                window = s.windows()[0]
                self.assertEqual(window["dpi"], dpi)
                self.assertTrue(window["caption"])
                self.assertTrue(inside(window["rect"], window["workArea"]), window)
                self.assertGreaterEqual(window["client"]["width"], 1024 * dpi // 96, window)
                self.assertGreaterEqual(window["client"]["height"], 600 * dpi // 96, window)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--standin", required=True)
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--server", required=True, help="the local release server (release_server.py)")
    parser.add_argument("--release-tool", required=True)
    parser.add_argument("--minisign", required=True)
    ARGS, rest = parser.parse_known_args()
    for name in ("wine", "program", "standin", "prefix", "server", "release_tool", "minisign"):
        setattr(ARGS, name, os.path.abspath(getattr(ARGS, name)))
    started = time.time()
    result = unittest.main(argv=[sys.argv[0], "-v", *rest], exit=False).result
    end_wine_session()
    print(f"standin_test: {time.time() - started:.1f} s", file=sys.stderr)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
