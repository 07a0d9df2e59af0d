#!/usr/bin/env python3
"""The Windows installer under Wine, in a Wine prefix of its own (a machine where the game was never
installed): the silent install (files, Start menu shortcut, uninstall entry, the installed program
answering --version), an install over an older version keeping the player's data, the silent
uninstall keeping it too, a running game asked to close (its window) and waited for before its files
are replaced, and the whole self-update of an installed copy against the local release server. The
prefix's session runs on a virtual display, so that the game played by the program against the
stand-in web view has a window."""
import argparse
import getpass
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "update"))
from release_fixture import ReleaseServer, make_key, publish  # noqa: E402
from standin_test import Display  # noqa: E402

ARGS = None
WAIT = 120  # seconds; generous for Wine on a loaded machine, never reached when things work
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Vexmoor"
PROGRAM_FILES = {"vexmoor.exe", "WebView2Loader.dll", "uninstall.exe"}


def same_file(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        return fa.read() == fb.read()


def read_text(path):
    try:
        with open(path) as f:
            return f.read()
    except FileNotFoundError:
        return ""


def last_line(path):
    with open(path) as f:
        lines = f.read().splitlines()
    return lines[-1] if lines else None


class Installer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="vexmoor-installer-")
        cls.display = Display("1280x800")
        cls.env = {**os.environ, "VEXMOOR_WINE_PREFIX": os.path.join(cls.tmp, "prefix"),
                   "VEXMOOR_WINE_DISPLAY": cls.display.name}
        user = os.path.join(cls.tmp, "prefix", "drive_c", "users", getpass.getuser())
        cls.local = os.path.join(user, "AppData", "Local")
        cls.install_dir = os.path.join(cls.local, "Programs", "Vexmoor")
        cls.data_dir = os.path.join(cls.local, "com.vexmoor.client")
        cls.start_menu = os.path.join(user, "AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs",
                                      "Vexmoor.lnk")
        cls.desktop = os.path.join(user, "Desktop", "Vexmoor.lnk")
        # The setups the cases need besides the build's own: an older version of the game; the
        # update driver installed as the game (it keeps running until told to end); the build's
        # program with a short wait for a running game.
        cls.older_setup = cls.make_setup("older", ARGS.program_dir, "0.0.9")
        driver_dir = os.path.join(cls.tmp, "driver")
        os.mkdir(driver_dir)
        shutil.copy2(ARGS.running, os.path.join(driver_dir, "vexmoor.exe"))
        shutil.copy2(os.path.join(ARGS.program_dir, "WebView2Loader.dll"), driver_dir)
        cls.driver_setup = cls.make_setup("driver", driver_dir, "0.1.0")
        cls.short_wait_setup = cls.make_setup("short-wait", ARGS.program_dir, "0.1.0", "--close-wait", "3")
        # The program's test build beside the stand-in web view: a game with a window.
        game_dir = os.path.join(cls.tmp, "game")
        os.mkdir(game_dir)
        shutil.copy2(ARGS.game, os.path.join(game_dir, "vexmoor.exe"))
        shutil.copy2(ARGS.standin, os.path.join(game_dir, "WebView2Loader.dll"))
        cls.game_setup = cls.make_setup("game", game_dir, "0.0.7")

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["wineserver", "-k"], env={**cls.env, "WINEPREFIX": cls.env["VEXMOOR_WINE_PREFIX"]},
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        cls.display.close()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    @classmethod
    def make_setup(cls, name, program_dir, version, *extra):
        out = os.path.join(cls.tmp, f"{name}-setup.exe")
        subprocess.run([ARGS.installer_tool, "--program-dir", program_dir, "--version", version, "--out", out, *extra],
                       check=True)
        return out

    def setUp(self):
        # Every case starts on a machine without the game (and the uninstaller's own way is tested
        # in its case only).
        shutil.rmtree(self.install_dir, ignore_errors=True)
        shutil.rmtree(self.data_dir, ignore_errors=True)
        for f in (self.start_menu, self.desktop):
            if os.path.exists(f):
                os.remove(f)
        self.wine("reg", "delete", UNINSTALL_KEY, "/f", check=False)

    def wine(self, *args, check=True, timeout=WAIT):
        proc = subprocess.run([ARGS.wine, *args], env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=timeout)
        if check:
            self.assertEqual(proc.returncode, 0, f"{args}: {proc.stderr.decode(errors='replace')}")
        return proc

    def install(self, setup, expect=0):
        proc = self.wine(setup, "/S", check=False)
        self.assertEqual(proc.returncode, expect, proc.stderr.decode(errors="replace"))

    def entry(self):
        """The uninstall entry's values, read back with Wine's reg; None when there is none."""
        proc = self.wine("reg", "query", UNINSTALL_KEY, check=False)
        if proc.returncode != 0:
            return None
        values = {}
        for line in proc.stdout.decode(errors="replace").splitlines():
            parts = line.strip().split(None, 2)
            if len(parts) == 3 and parts[1].startswith("REG_"):
                values[parts[0]] = parts[2]
        return values

    def put_player_data(self):
        files = {os.path.join(self.data_dir, "EBWebView", "Default", "Local Storage", "leveldb", "000003.log"): b"save",
                 os.path.join(self.data_dir, "update-state"): b"installed 0.0.9\n"}
        for path, body in files.items():
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(body)
        return files

    def assert_data_kept(self, files):
        for path, body in files.items():
            with open(path, "rb") as f:
                self.assertEqual(f.read(), body, path)

    def wait_for(self, predicate, what):
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            if predicate():
                return
            time.sleep(0.2)
        self.fail(f"timed out waiting for {what}")

    def test_the_setup_is_a_64_bit_windows_program(self):
        with open(ARGS.setup, "rb") as f:
            head = f.read(4096)
        self.assertEqual(head[:2], b"MZ")
        pe = struct.unpack_from("<I", head, 0x3C)[0]
        self.assertEqual(head[pe:pe + 4], b"PE\0\0")
        machine, = struct.unpack_from("<H", head, pe + 4)
        magic, = struct.unpack_from("<H", head, pe + 24)
        self.assertEqual((hex(machine), hex(magic)), ("0x8664", "0x20b"), "x86-64, PE32+")

    def test_install_over_an_older_version_then_uninstall_keeps_the_data(self):
        self.install(self.older_setup)
        self.assertEqual(self.entry()["DisplayVersion"], "0.0.9")
        data = self.put_player_data()

        self.install(ARGS.setup)
        self.assertEqual(set(os.listdir(self.install_dir)), PROGRAM_FILES)
        self.assertTrue(same_file(os.path.join(self.install_dir, "vexmoor.exe"), os.path.join(ARGS.program_dir, "vexmoor.exe")))
        with open(self.start_menu, "rb") as f:
            link = f.read()
        self.assertEqual(link[:4], b"L\x00\x00\x00", "a shell link")
        self.assertIn("vexmoor.exe", link.decode("utf-16-le", errors="ignore") + link.decode("latin-1"))
        self.assertFalse(os.path.exists(self.desktop), "the desktop shortcut only when the player asks")
        entry = self.entry()
        folder = r"C:\users" + "\\" + getpass.getuser() + r"\AppData\Local\Programs\Vexmoor"
        self.assertEqual({k: entry.get(k) for k in ("DisplayName", "DisplayVersion", "Publisher", "DisplayIcon",
                                                    "InstallLocation", "UninstallString", "QuietUninstallString")}, {
            "DisplayName": "Vexmoor", "DisplayVersion": "0.1.0", "Publisher": "Vexmoor",
            "DisplayIcon": folder + r"\vexmoor.exe,0", "InstallLocation": folder,
            "UninstallString": f'"{folder}\\uninstall.exe"', "QuietUninstallString": f'"{folder}\\uninstall.exe" /S'})
        size_kb = int(entry["EstimatedSize"], 16)
        on_disk = sum(os.path.getsize(os.path.join(self.install_dir, f)) for f in PROGRAM_FILES) // 1024
        self.assertLessEqual(abs(size_kb - on_disk), len(PROGRAM_FILES), (size_kb, on_disk))
        self.assert_data_kept(data)
        version = self.wine(folder + r"\vexmoor.exe", "--version").stdout.decode().strip()
        self.assertEqual(version, "Vexmoor 0.1.0")

        # The uninstall entry's quiet command, as the system's list of programs runs it. The
        # uninstaller goes on from a copy of itself: its work ends after it has returned.
        self.wine(folder + r"\uninstall.exe", "/S")
        self.wait_for(lambda: not os.path.exists(self.install_dir), "the program's folder to go")
        self.assertFalse(os.path.exists(self.start_menu))
        self.wait_for(lambda: self.entry() is None, "the uninstall entry to go")
        self.assert_data_kept(data)

    def test_running_game_is_waited_for_within_a_bound(self):
        self.install(self.driver_setup)
        installed = os.path.join(self.install_dir, "vexmoor.exe")
        www = os.path.join(self.tmp, "www-running")
        os.makedirs(www, exist_ok=True)
        server = ReleaseServer(ARGS.server, www)
        self.addCleanup(server.close)
        key = make_key(ARGS.minisign, self.tmp, "running")
        marker = os.path.join(self.tmp, "running-marker")
        # The game holds its update check open (the server's gate) and so keeps running.
        game = subprocess.Popen([ARGS.wine, installed, server.url("/gate/releases/latest.json"), key["b64"],
                                 "Z:" + marker], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(game.wait)
        self.addCleanup(lambda: open(marker + ".quit", "w").close())
        self.wait_for(lambda: os.path.exists(marker), "the game to start")

        # Still running after the bound: nothing replaced, status 2.
        self.install(self.short_wait_setup, expect=2)
        self.assertTrue(same_file(installed, ARGS.running))

        # Within the bound the installer waits (an install takes about a second here); the game
        # ends meanwhile, and the install goes on.
        installer = subprocess.Popen([ARGS.wine, ARGS.setup, "/S"], env=self.env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        self.addCleanup(installer.wait)
        time.sleep(5)
        self.assertIsNone(installer.poll(), "the installer waits while the game runs")
        self.assertTrue(same_file(installed, ARGS.running))
        open(marker + ".quit", "w").close()
        self.assertEqual(installer.wait(timeout=WAIT), 0)
        self.assertTrue(same_file(installed, os.path.join(ARGS.program_dir, "vexmoor.exe")))
        self.assertEqual(self.entry()["DisplayVersion"], "0.1.0")

    def test_a_running_games_window_is_asked_to_close(self):
        self.install(self.game_setup)
        installed = os.path.join(self.install_dir, "vexmoor.exe")
        log, script = os.path.join(self.tmp, "game-log.jsonl"), os.path.join(self.tmp, "game-script.jsonl")
        open(script, "w").close()  # nothing played: the game runs until its window closes
        windows = lambda path: "Z:" + path.replace("/", "\\")  # noqa: E731
        game = subprocess.Popen([ARGS.wine, installed], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                env={**self.env, "VEXMOOR_WV2_STANDIN_LOG": windows(log),
                                     "VEXMOOR_WV2_STANDIN_SCRIPT": windows(script)})
        self.addCleanup(lambda: game.poll() is None and game.kill())
        self.wait_for(lambda: '"NavigationCompleted"' in read_text(log), "the game's page")

        self.install(ARGS.setup)
        _, err = game.communicate(timeout=WAIT)
        # It ended as when the player closes the window: its web view closed, status 0.
        self.assertEqual(game.returncode, 0, err)
        self.assertIn('"ICoreWebView2Controller::Close"', read_text(log))
        self.assertTrue(same_file(installed, os.path.join(ARGS.program_dir, "vexmoor.exe")))

    def test_installed_copy_updates_itself_and_keeps_the_data(self):
        self.install(self.driver_setup)
        data = self.put_player_data()
        os.remove(os.path.join(self.data_dir, "update-state"))
        del data[os.path.join(self.data_dir, "update-state")]
        www = os.path.join(self.tmp, "www-update")
        os.makedirs(www, exist_ok=True)
        server = ReleaseServer(ARGS.server, www)
        self.addCleanup(server.close)
        key = make_key(ARGS.minisign, self.tmp, "update")
        publish(ARGS.release_tool, ARGS.minisign, server, key, "0.2.0", ARGS.next, platform="windows-x86_64")

        installed = os.path.join(self.install_dir, "vexmoor.exe")
        marker = os.path.join(self.tmp, "update-marker")
        # A copy of a newer program elsewhere (not the installed one) leaves the entry's version.
        elsewhere = os.path.join(self.tmp, "elsewhere")
        os.makedirs(elsewhere, exist_ok=True)
        shutil.copy2(ARGS.next, os.path.join(elsewhere, "vexmoor.exe"))
        self.wine(os.path.join(elsewhere, "vexmoor.exe"), "http://127.0.0.1:1/releases/latest.json", key["b64"],
                  "Z:" + marker)
        self.wait_for(lambda: last_line(marker) == "exit 0.2.0", "the copy elsewhere to end")
        self.assertEqual(self.entry()["DisplayVersion"], "0.1.0")
        state = r"C:\users" + "\\" + getpass.getuser() + r"\AppData\Local\com.vexmoor.client\update-state"
        run = [installed, server.url("/releases/latest.json"), key["b64"], "Z:" + marker, state]
        for _ in range(2):  # the update, then the next start (which removes the old program's file)
            if os.path.exists(marker):
                os.remove(marker)
            proc = self.wine(*run)
            self.assertEqual(proc.stdout, b"", "the update never shows anything")
            self.wait_for(lambda: last_line(marker) == "exit 0.2.0", "the updated program to end")
        self.assertTrue(same_file(installed, ARGS.next))
        self.assertEqual(server.requests(), ["/releases/latest.json", "/releases/vexmoor-0.2.0-windows-x86_64.exe",
                                             "/releases/latest.json", "/releases/latest.json"])
        self.assertEqual(set(os.listdir(self.install_dir)), PROGRAM_FILES)
        # The system's list of programs shows the version that now runs.
        self.assertEqual(self.entry()["DisplayVersion"], "0.2.0")
        self.assert_data_kept(data)
        with open(os.path.join(self.data_dir, "update-state")) as f:
            self.assertTrue(f.read().startswith("installed 0.2.0 "))


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for name in ("wine", "setup", "program-dir", "installer-tool", "running", "next", "server", "release-tool",
                 "minisign", "game", "standin"):
        parser.add_argument("--" + name, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
