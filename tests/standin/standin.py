#!/usr/bin/env python3
"""Loopback stand-in of the web service for the tests.

Serves the files of --root under /files/NAME, the same after a pause under /slow/NAME, and 404
for anything else. Listens on a free port of 127.0.0.1, prints "PORT n" once it listens and
"GET path" for every request before answering, so that the test can count requests.
"""
import argparse
import os
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

SLOW_SECONDS = 1.0


class Handler(BaseHTTPRequestHandler):
    root = "."

    def log_message(self, format, *args):  # noqa: A002 - the base class names it so
        pass

    def do_GET(self):
        print("GET " + self.path, flush=True)
        for prefix, pause in (("/files/", 0.0), ("/slow/", SLOW_SECONDS)):
            if self.path.startswith(prefix):
                name = os.path.basename(self.path[len(prefix):])
                path = os.path.join(self.root, name)
                if name and os.path.isfile(path):
                    time.sleep(pause)
                    with open(path, "rb") as f:
                        body = f.read()
                    self.send_response(200)
                    self.send_header("Content-Length", str(len(body)))
                    self.end_headers()
                    self.wfile.write(body)
                    return
        self.send_error(404)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    args = parser.parse_args()
    Handler.root = args.root
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    print("PORT %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
