#!/usr/bin/env python3
"""A small release server on 127.0.0.1 for the update tests.

Serves the files of --root by path. Special paths:
  /status/<code>   answers with that status and a short body
  /short/<file>    announces a Content-Length 100 bytes longer than the file, then closes
  /announce/<n>/<file>  announces a Content-Length of n bytes, sends the file, then closes
  /gate/<file>     holds the answer until the file <root>/.open exists
  /hops/<n>/<file> redirects (302, a relative address) to /hops/<n-1>/<file>; /hops/0/<file> is <file>
  /redirect/<code>?<address>  answers with that status and Location: <address> (taken verbatim)
  /unannounced/<n> sends n bytes without a Content-Length (the end of the connection ends them)
With --tls CERT KEY it speaks https with that certificate instead of plain http.
While <root>/.hold exists, requests whose path starts with its content (all, when it is empty)
are held until it is removed.
Every request is appended to <root>/requests.log as "<path> <Accept header>".
Prints the port (--port, or a free one) on the first line of stdout.
"""
import argparse
import http.server
import os
import ssl
import sys
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--port", type=int, default=0, help="fixed port (default: any free one)")
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"), help="serve https with this certificate")
    args = parser.parse_args()
    root = os.path.abspath(args.root)

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *_):
            pass

        def send_body(self, code, body, content_length=None, close=False):
            self.send_response(code)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(len(body) if content_length is None else content_length))
            if close:
                self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(body)
            self.wfile.flush()
            if close:
                self.close_connection = True

        def redirect(self, code, location):
            self.send_response(code)
            self.send_header("Location", location)
            self.send_header("Content-Length", "0")
            self.end_headers()

        def read_file(self, rel):
            path = os.path.normpath(os.path.join(root, rel.lstrip("/")))
            if not path.startswith(root + os.sep) or not os.path.isfile(path):
                return None
            with open(path, "rb") as f:
                return f.read()

        def do_GET(self):
            with open(os.path.join(root, "requests.log"), "a") as log:
                log.write(f"{self.path} {self.headers.get('Accept', '')}\n")
            path = self.path.split("?", 1)[0]
            hold = os.path.join(root, ".hold")
            while True:
                try:
                    with open(hold) as f:
                        prefix = f.read().strip()
                except FileNotFoundError:
                    break
                if not path.startswith(prefix):
                    break
                time.sleep(0.02)
            if path.startswith("/hops/"):
                _, _, n, rest = path.split("/", 3)
                if int(n) == 0:
                    path = "/" + rest
                else:
                    self.redirect(302, f"/hops/{int(n) - 1}/{rest}")
                    return
            if path.startswith("/redirect/"):
                self.redirect(int(path[len("/redirect/"):]), self.path.split("?", 1)[1])
                return
            if path.startswith("/unannounced/"):
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Connection", "close")
                self.end_headers()
                self.wfile.write(b"u" * int(path[len("/unannounced/"):]))
                self.wfile.flush()
                self.close_connection = True
                return
            if path.startswith("/status/"):
                self.send_body(int(path[len("/status/"):]), b"status page\n")
                return
            if path.startswith("/gate/"):
                while not os.path.exists(os.path.join(root, ".open")):
                    time.sleep(0.02)
                path = path[len("/gate"):]
            if path.startswith("/announce/"):
                _, _, n, rest = path.split("/", 3)
                body = self.read_file("/" + rest)
                if body is None:
                    self.send_body(404, b"not found\n")
                else:
                    self.send_body(200, body, content_length=int(n), close=True)
                return
            short = path.startswith("/short/")
            if short:
                path = path[len("/short"):]
            body = self.read_file(path)
            if body is None:
                self.send_body(404, b"not found\n")
            elif short:
                self.send_body(200, body, content_length=len(body) + 100, close=True)
            else:
                self.send_body(200, body)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    if args.tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(*args.tls)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
