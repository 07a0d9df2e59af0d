"""What the update end-to-end tests share (Linux, Windows under Wine, the Windows installer): the
local release server, minisign key pairs, releases published by scripts/release.sh and a release
tampered with on the server."""
import base64
import os
import subprocess
import sys


class ReleaseServer:
    """release_server.py serving `root` on a free port; it logs each request in requests.log."""

    def __init__(self, server_script, root):
        self.root = root
        self.proc = subprocess.Popen([sys.executable, server_script, "--root", root], stdout=subprocess.PIPE, text=True)
        self.port = int(self.proc.stdout.readline())

    def url(self, path):
        return f"http://127.0.0.1:{self.port}{path}"

    def requests(self):
        try:
            with open(os.path.join(self.root, "requests.log")) as f:
                return [line.split(" ")[0] for line in f.read().splitlines()]
        except FileNotFoundError:
            return []

    def close(self):
        self.proc.terminate()
        self.proc.wait()
        self.proc.stdout.close()


def make_key(minisign, folder, name):
    """A minisign key pair without a password: {"pub", "key", "b64"} (b64: the public key file in
    Base64, as the host is configured with it)."""
    pub, sec = os.path.join(folder, name + ".pub"), os.path.join(folder, name + ".key")
    subprocess.run([minisign, "-G", "-W", "-p", pub, "-s", sec], check=True, stdout=subprocess.DEVNULL)
    with open(pub, "rb") as f:
        return {"pub": pub, "key": sec, "b64": base64.b64encode(f.read()).decode()}


def publish(release_tool, minisign, server, key, version, binary, platform=None, extra=()):
    """Publishes `binary` as `version` with scripts/release.sh into the server's /releases/."""
    command = [release_tool, "--version", version, "--key", key["key"], "--pub", key["pub"],
               "--origin", server.url(""), "--out", os.path.join(server.root, "releases"),
               "--binary", binary, "--notes", "Next build", *extra]
    if platform:
        command += ["--platform", platform]
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, env={**os.environ, "MINISIGN": minisign})


def flip_byte(path, offset=100):
    """Changes one bit of the file at `offset`, as a file altered after its signature."""
    with open(path, "r+b") as f:
        f.seek(offset)
        byte = f.read(1)
        f.seek(offset)
        f.write(bytes([byte[0] ^ 1]))
