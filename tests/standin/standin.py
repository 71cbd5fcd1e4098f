#!/usr/bin/env python3
"""Loopback stand-in of the web service for the tests.

Listens on 127.0.0.1 and 127.0.0.2 (one port for both; --port N, 0 for a free one) and prints
"PORT n" once it listens; with --tls CERT KEY a second pair of sockets speaks TLS and prints
"TLSPORT n". Before answering it prints "GET path" for every GET, and with --log FILE appends one
JSON line per request (method, host, path, query names, a few headers, body length; never the
value of a key). It ends with the process that started it.

Routes:
  /files/PATH          a file below --root (subfolders too, never outside it); HEAD as well
  /slow/PATH           the same after a pause of one second
  /status/N            an answer with status N
  /redirect/N?to=URL   status N pointing to URL
  /auth/USER/PASS/PATH a file that needs HTTP Basic USER:PASS (401 with a challenge otherwise)
  /stall/SECONDS       accepts, reads the request and says nothing for SECONDS, then closes
  /echo                the request's headers as JSON (x-api-key only as "present")
  /upload/...          POST or PUT: 200 with the body's length and MD5 as JSON
  /zentrel6/errorreport POST: the gzip body is unpacked and kept; "key" is decrypted with the
                       openssl CLI under $ZT_STANDIN_ERROR_PASSPHRASE and must equal the other
                       query items; 200 with an HTML page, else 403
  /zentrel6/downloadscript GET: "key" is checked as for the error report (under
                       $ZT_STANDIN_DOWNLOAD_PASSPHRASE, over the other items); the package of
                       "experimentid" is --root/packages/ID.zip when that file exists (served as
                       it is), else a zip made now of the folder --root/packages/ID; 403 on a bad
                       key, 404 without a package
  /control/fault       POST {"path": P, "action": "close"|"partial"|"status"|"stall", "status": N,
                       "seconds": s, "times": n}: the next n requests for P are closed without a
                       reply, get half of the file and then the close, are answered with status N,
                       or get no answer for s seconds (default 30) and then the close

Result uploads:
  /zentrel6/uploaddata POST on 127.0.0.1 (a service host): over TLS "x-api-key" must
                       equal $ZT_STANDIN_API_KEY (when set); "key" is decrypted with the openssl CLI
                       under $ZT_STANDIN_DATA_PASSPHRASE and must equal the query before it, read
                       back as the client covered it; Content-Length, "X-ZT-ContentLength",
                       "X-ZT-MD5" and the uncompressed ones must describe the body. Parts are
                       assembled by URL and part number; a complete result is committed once
                       (a later arrival is a repeat). JSON reply {"Success", "Result"}, the
                       Result encrypted like the key.
  /otherhost/...       POST, and the upload path on 127.0.0.2: the same checks without the key
                       header, answered with status 200 (400 when a check fails).
  /control/uploads     POST {"faults": [{"at": n, "action": A}], "hold": n, "bench": b}: resets
                       the upload records; request n (counted from 1) meets fault A: "status-early"
                       (500 before the body is read), "status-late" (500 after it), "reset" (reset
                       before the reply), "reset-after-commit", "stall" (no answer for
                       $ZT_STANDIN_STALL_SECONDS, default 4, then a close), "hang" (the same for
                       two minutes), "half" (half the body
                       read, then a reset), "truncated" (a cut JSON reply), "unsuccessful"
                       ("Success": false). "hold": replies wait until n uploads are in flight
                       together (or POST /control/release). "bench": bodies are hashed and
                       discarded, no key check.
                       GET: {"events": [...], "peak": n, "inFlight": n, "requests": n} with one
                       event per commit, repeat, fault and rejection.
"""
import argparse
import base64
import ctypes
import gzip
import hashlib
import io
import json
import os
import select
import signal
import socket
import socketserver
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse
import zipfile
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

SLOW_SECONDS = 1.0
LOGGED_HEADERS = ("user-agent", "content-type", "content-encoding", "content-length", "accept",
                  "x-zt-partnumber", "x-zt-totalparts")


class Uploads:
    """What the upload route received and decided, reset by POST /control/uploads."""
    lock = threading.Condition()
    faults = {}
    hold = 0
    bench = False
    released = False
    requests = 0
    generation = 0   # requests of an earlier reset no longer count
    in_flight = 0
    peak = 0
    events = []
    parts = {}       # url -> {part number: bytes}
    committed = {}   # url -> commits seen (1, then repeats)
    reply_text = None


def passphrase_key(phrase):
    return hashlib.sha256(phrase.encode("utf-8")).hexdigest()


def openssl_aes(data, decrypt):
    phrase = os.environ.get("ZT_STANDIN_DATA_PASSPHRASE", "")
    command = ["openssl", "enc", "-aes-256-cbc", "-K", passphrase_key(phrase), "-iv", "0" * 32, "-a", "-A"]
    if decrypt:
        command.insert(2, "-d")
    result = subprocess.run(command, input=data, capture_output=True, check=False)
    return result.stdout if result.returncode == 0 else None


KEPT_ESCAPES = (b"25", b"26", b"2B", b"3D")


def covered_query(raw):
    """The query text before "&key=" as the client covered it: every escape decoded but those
    the query syntax needs ("%", "&", "+", "=")."""
    at = raw.rfind(b"&key=")
    if at < 0:
        return None
    text = raw[:at]
    out = bytearray()
    i = 0
    while i < len(text):
        if text[i:i + 1] == b"%" and i + 2 < len(text):
            code = text[i + 1:i + 3].upper()
            try:
                value = int(code, 16)
            except ValueError:
                out += b"%"
                i += 1
                continue
            if code in KEPT_ESCAPES:
                out += b"%" + code
            else:
                out.append(value)
            i += 3
        else:
            out += text[i:i + 1]
            i += 1
    return out.decode("utf-8", "replace")


class State:
    root = "."
    log_path = None
    log_lock = threading.Lock()
    faults = {}
    faults_lock = threading.Lock()
    error_reports = []


# Pages and their parts by extension, so that a browser shows them rather than saving them; a
# fixed table, not the system's, which differs between machines.
CONTENT_TYPES = {
    ".html": "text/html; charset=utf-8",
    ".htm": "text/html; charset=utf-8",
    ".css": "text/css",
    ".js": "text/javascript",
    ".png": "image/png",
    ".txt": "text/plain; charset=utf-8",
}


def content_type(path):
    return CONTENT_TYPES.get(os.path.splitext(path)[1].lower(), "application/octet-stream")


def safe_path(root, relative):
    """The file below root that relative names, or None when it would leave root."""
    relative = urllib.parse.unquote(relative)
    base = os.path.realpath(root)
    full = os.path.realpath(os.path.join(base, relative.lstrip("/")))
    if full != base and not full.startswith(base + os.sep):
        return None
    return full


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):  # noqa: A002 - the base class names it so
        pass

    # ---- helpers ----
    def split(self):
        parsed = urllib.parse.urlsplit(self.path)
        return parsed.path, urllib.parse.parse_qsl(parsed.query, keep_blank_values=True)

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def record(self, body=b"", extra=None):
        if not State.log_path:
            return
        path, query = self.split()
        headers = {name: self.headers.get(name) for name in LOGGED_HEADERS if self.headers.get(name) is not None}
        key = self.headers.get("x-api-key")
        entry = {
            "method": self.command,
            "host": self.headers.get("Host", ""),
            "server": self.server.server_address[0],
            "tls": isinstance(self.connection, ssl.SSLSocket),
            "path": path,
            "query": [name for name, _ in query],
            "headers": headers,
            "apiKey": key is not None,
            "apiKeySha256": hashlib.sha256(key.encode()).hexdigest() if key else "",
            "authorization": self.headers.get("Authorization") is not None,
            "bodyLength": len(body),
        }
        if extra:
            entry.update(extra)
        with State.log_lock, open(State.log_path, "a", encoding="utf-8") as log:
            log.write(json.dumps(entry) + "\n")

    def reply(self, status, body=b"", content_type="text/plain", headers=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD" and body:
            self.wfile.write(body)

    def take_fault(self, path):
        with State.faults_lock:
            rule = State.faults.get(path)
            if not rule or rule["times"] <= 0:
                return None
            rule["times"] -= 1
            return dict(rule)

    def close_without_reply(self):
        self.close_connection = True
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def serve_file(self, relative, pause=0.0):
        full = safe_path(State.root, relative)
        if not relative or full is None or not os.path.isfile(full):
            self.reply(404, b"Not Found")
            return
        time.sleep(pause)
        size = os.path.getsize(full)
        self.send_response(200)
        self.send_header("Content-Type", content_type(full))
        self.send_header("Content-Length", str(size))
        self.end_headers()
        if self.command == "HEAD":
            return
        with open(full, "rb") as f:
            if isinstance(self.connection, ssl.SSLSocket):
                while True:
                    block = f.read(1 << 20)
                    if not block:
                        break
                    self.wfile.write(block)
            else:
                self.wfile.flush()
                self.connection.sendfile(f)

    @staticmethod
    def key_matches(query, variable):
        """Whether "key" decrypts, under the pass phrase in the variable, to the other items."""
        items = [(name, value) for name, value in query if name != "key"]
        key = dict(query).get("key", "")
        expected = "&".join("%s=%s" % (name, value) for name, value in items)
        phrase = os.environ.get(variable, "")
        digest = hashlib.sha256(phrase.encode("utf-8")).hexdigest()
        result = subprocess.run(
            ["openssl", "enc", "-d", "-aes-256-cbc", "-K", digest, "-iv", "0" * 32, "-a", "-A"],
            input=key.encode(), capture_output=True, check=False)
        plain = result.stdout.decode("utf-8", "replace") if result.returncode == 0 else None
        return plain == expected

    def download_script(self, query):
        accepted = self.key_matches(query, "ZT_STANDIN_DOWNLOAD_PASSPHRASE")
        if not accepted:
            self.reply(403, b"Forbidden")
            return
        experiment = dict(query).get("experimentid", "")
        folder = safe_path(State.root, "packages/" + experiment)
        if not experiment or folder is None:
            self.reply(404, b"Not Found")
            return
        if os.path.isfile(folder + ".zip"):
            with open(folder + ".zip", "rb") as f:
                self.reply(200, f.read(), "application/zip")
            return
        if not os.path.isdir(folder):
            self.reply(404, b"Not Found")
            return
        data = io.BytesIO()
        with zipfile.ZipFile(data, "w", zipfile.ZIP_DEFLATED) as package:
            for base, _, names in os.walk(folder):
                for name in sorted(names):
                    full = os.path.join(base, name)
                    package.write(full, os.path.relpath(full, folder))
        self.reply(200, data.getvalue(), "application/zip")

    # ---- routes ----
    def route(self, body):
        path, query = self.split()
        if path == "/control/uploads":
            self.upload_control(body)
            return
        if path == "/control/release" and self.command == "POST":
            with Uploads.lock:
                Uploads.released = True
                Uploads.lock.notify_all()
            self.reply(200, b"ok")
            return
        fault = self.take_fault(path)
        if fault:
            if fault["action"] == "close":
                self.close_without_reply()
                return
            if fault["action"] == "partial":
                # Headers for the whole file, half of it, then the connection goes.
                full = safe_path(State.root, path[len("/files/"):]) if path.startswith("/files/") else None
                data = b"x" * 100
                if full and os.path.isfile(full):
                    with open(full, "rb") as f:
                        data = f.read()
                self.send_response(200)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data[:len(data) // 2])
                self.wfile.flush()
                self.close_without_reply()
                return
            if fault["action"] == "status":
                self.reply(int(fault.get("status", 500)), b"fault")
                return
            if fault["action"] == "stall":
                # The request is read and never answered: only the client's time-out ends it.
                time.sleep(float(fault.get("seconds", 30)))
                self.close_without_reply()
                return
        if path.startswith("/files/"):
            self.serve_file(path[len("/files/"):])
        elif path.startswith("/slow/"):
            self.serve_file(path[len("/slow/"):], SLOW_SECONDS)
        elif path.startswith("/status/"):
            status = int(path[len("/status/"):] or 500)
            self.reply(status, ("status %d" % status).encode())
        elif path.startswith("/redirect/"):
            status = int(path[len("/redirect/"):] or 302)
            target = dict(query).get("to", "/")
            self.reply(status, b"", headers=(("Location", target),))
        elif path.startswith("/auth/"):
            parts = path[len("/auth/"):].split("/", 2)
            if len(parts) < 3:
                self.reply(404, b"Not Found")
                return
            import base64
            wanted = "Basic " + base64.b64encode(("%s:%s" % (parts[0], parts[1])).encode()).decode()
            if self.headers.get("Authorization") != wanted:
                self.reply(401, b"Unauthorized", headers=(("WWW-Authenticate", 'Basic realm="standin"'),))
                return
            self.serve_file(parts[2])
        elif path.startswith("/stall/"):
            time.sleep(float(path[len("/stall/"):] or 5))
            self.close_without_reply()
        elif path == "/echo":
            headers = {}
            for name, value in self.headers.items():
                headers[name.lower()] = "present" if name.lower() == "x-api-key" else value
            self.reply(200, json.dumps(headers).encode(), "application/json")
        elif path.startswith("/upload/"):
            answer = {"length": len(body), "md5": hashlib.md5(body).hexdigest()}
            self.reply(200, json.dumps(answer).encode(), "application/json")
        elif path == "/zentrel6/errorreport" and self.command == "POST":
            self.error_report(query, body)
        elif path == "/zentrel6/downloadscript" and self.command == "GET":
            self.download_script(query)
        elif path == "/control/fault" and self.command == "POST":
            rule = json.loads(body.decode() or "{}")
            rule.setdefault("times", 1)
            with State.faults_lock:
                State.faults[rule["path"]] = rule
            self.reply(200, b"ok")
        else:
            self.reply(404, b"Not Found")

    # ---- result uploads ----
    def is_upload(self):
        path = self.split()[0]
        return self.command == "POST" and (path == "/zentrel6/uploaddata" or path.startswith("/otherhost/"))

    def service_style(self):
        return self.split()[0] == "/zentrel6/uploaddata" and self.server.server_address[0] == "127.0.0.1"

    def upload_event(self, event, url, **values):
        entry = {"event": event, "url": url}
        entry.update(values)
        Uploads.events.append(entry)

    def upload_control(self, body):
        if self.command == "GET":
            with Uploads.lock:
                answer = {"events": Uploads.events, "peak": Uploads.peak, "inFlight": Uploads.in_flight,
                          "requests": Uploads.requests}
                data = json.dumps(answer).encode()
            self.reply(200, data, "application/json")
            return
        rule = json.loads(body.decode() or "{}")
        with Uploads.lock:
            Uploads.faults = {int(f["at"]): f["action"] for f in rule.get("faults", [])}
            Uploads.hold = int(rule.get("hold", 0))
            Uploads.bench = bool(rule.get("bench", False))
            Uploads.released = False
            Uploads.requests = 0
            Uploads.generation += 1
            Uploads.in_flight = 0
            Uploads.peak = 0
            Uploads.events = []
            Uploads.parts = {}
            Uploads.committed = {}
        self.reply(200, b"ok")

    def upload_reply(self, success, message):
        if self.service_style():
            if Uploads.reply_text is None or not success:
                cipher = openssl_aes(message.encode("utf-8"), False) or b""
                text = cipher.decode("ascii", "replace")
                if success:
                    Uploads.reply_text = text
            else:
                text = Uploads.reply_text
            data = json.dumps({"Success": success, "Result": text}).encode()
            self.reply(200, data, "application/json")
        else:
            self.reply(200 if success else 400, message.encode("utf-8"))

    def reset_connection(self):
        self.close_connection = True
        try:
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
        except OSError:
            pass
        self.close_without_reply()

    def upload_headers(self):
        names = ("content-type", "content-encoding", "content-length", "user-agent", "x-zt-content-type",
                 "x-zt-contentlength", "x-zt-md5", "x-zt-uncompressedcontentlength", "x-zt-uncompressed-md5",
                 "x-zt-content-encoding", "x-zt-partnumber", "x-zt-totalparts", "x-zt-total-content-length")
        return {name: self.headers.get(name) for name in names if self.headers.get(name) is not None}

    def check_upload(self, raw_query, body):
        """None when the request is sound, else the reason."""
        headers = self.headers
        if self.service_style():
            wanted = os.environ.get("ZT_STANDIN_API_KEY")
            tls = isinstance(self.connection, ssl.SSLSocket)
            if wanted and tls and headers.get("x-api-key") != wanted:
                return "api key"
            covered = covered_query(raw_query)
            key = urllib.parse.parse_qs(raw_query.decode("latin-1")).get("key", [""])[-1]
            plain = openssl_aes(key.encode(), True) if key else None
            if covered is None or plain is None or plain.decode("utf-8", "replace") != covered:
                return "key"
        if int(headers.get("Content-Length") or -1) != len(body):
            return "content length"
        return None

    def check_whole(self, whole):
        headers = self.headers
        if int(headers.get("X-ZT-ContentLength") or -1) != len(whole):
            return "X-ZT-ContentLength", None
        if headers.get("X-ZT-MD5") != hashlib.md5(whole).hexdigest():
            return "X-ZT-MD5", None
        total = headers.get("X-ZT-Total-Content-Length")
        if total is not None and int(total) != len(whole):
            return "X-ZT-Total-Content-Length", None
        encoding = headers.get("X-ZT-Content-Encoding") or headers.get("Content-Encoding")
        plain = whole
        if encoding == "gzip":
            try:
                plain = gzip.decompress(whole)
            except OSError:
                return "gzip", None
            if int(headers.get("X-ZT-UncompressedContentLength") or -1) != len(plain):
                return "X-ZT-UncompressedContentLength", None
            if headers.get("X-ZT-Uncompressed-MD5") != hashlib.md5(plain).hexdigest():
                return "X-ZT-Uncompressed-MD5", None
        return None, plain

    def upload(self):
        raw_query = urllib.parse.urlsplit(self.path).query.encode("latin-1")
        url = self.path
        with Uploads.lock:
            generation = Uploads.generation
            Uploads.requests += 1
            number = Uploads.requests
            action = Uploads.faults.get(number)
            Uploads.in_flight += 1
            Uploads.peak = max(Uploads.peak, Uploads.in_flight)
            Uploads.lock.notify_all()
        part = int(self.headers.get("X-ZT-PartNumber") or 0)
        try:
            if action:
                with Uploads.lock:
                    self.upload_event("fault", url, action=action, part=part, request=number)
            if action == "status-early":
                self.close_connection = True
                self.reply(500, b"fault", headers=(("Connection", "close"),))
                return
            length = int(self.headers.get("Content-Length") or 0)
            if action == "half":
                self.rfile.read(length // 2)
                self.reset_connection()
                return
            body = self.rfile.read(length) if length > 0 else b""
            if len(body) < length:
                # The client went away inside its body (a killed run): nothing arrived, nothing
                # was refused; its drain sends the result again.
                with Uploads.lock:
                    self.upload_event("cut", url, size=len(body), part=part)
                self.close_without_reply()
                return
            if Uploads.bench:
                hashlib.md5(body).hexdigest()
                with Uploads.lock:
                    self.upload_event("bench", url, size=len(body))
                self.upload_reply(True, "Stored")
                return
            self.wait_for_hold()
            if action == "status-late":
                self.reply(500, b"fault")
                return
            if action == "reset":
                self.reset_connection()
                return
            if action in ("stall", "hang"):
                self.wait_for_client_to_leave(
                    float(os.environ.get("ZT_STANDIN_STALL_SECONDS", "4")) if action == "stall" else 120)
                self.reset_connection()
                return
            if action == "truncated":
                data = b'{"Success": true, "Resu'
                self.reply(200, data, "application/json")
                return
            if action == "unsuccessful":
                self.upload_reply(False, "Refused by the stand-in")
                return
            reason = self.check_upload(raw_query, body)
            if reason:
                with Uploads.lock:
                    self.upload_event("rejected", url, reason=reason, part=part)
                self.upload_reply(False, "Rejected: " + reason)
                return
            total = int(self.headers.get("X-ZT-TotalParts") or 1)
            with Uploads.lock:
                received = Uploads.parts.setdefault(url, {})
                received[max(part, 1)] = body
                complete = len(received) == total and all(n in received for n in range(1, total + 1))
                whole = b"".join(received[n] for n in range(1, total + 1)) if complete else None
            if complete:
                reason, plain = self.check_whole(whole)
                with Uploads.lock:
                    if reason:
                        Uploads.parts.pop(url, None)
                        self.upload_event("rejected", url, reason=reason, part=part)
                    else:
                        seen = Uploads.committed.get(url, 0)
                        Uploads.committed[url] = seen + 1
                        self.upload_event("commit" if seen == 0 else "repeat", url, size=len(whole),
                                          md5=hashlib.md5(whole).hexdigest(),
                                          plainMd5=hashlib.md5(plain).hexdigest(), parts=total,
                                          partSizes=[len(received[n]) for n in range(1, total + 1)],
                                          headers=self.upload_headers(), tls=isinstance(self.connection, ssl.SSLSocket),
                                          server=self.server.server_address[0],
                                          query=urllib.parse.parse_qsl(raw_query.decode("ascii", "replace"),
                                                                       keep_blank_values=True))
                if reason:
                    self.upload_reply(False, "Rejected: " + reason)
                    return
            if action == "reset-after-commit":
                self.reset_connection()
                return
            self.upload_reply(True, "Stored")
        finally:
            with Uploads.lock:
                if generation == Uploads.generation:
                    Uploads.in_flight -= 1
                Uploads.lock.notify_all()

    def wait_for_client_to_leave(self, seconds):
        """Holds the request for the seconds, or until the client gives up on it (it closes the
        connection, or speaks again after its whole request): a request the client has left is no
        longer one of its uploads in flight."""
        select.select([self.connection], [], [], seconds)

    def wait_for_hold(self):
        with Uploads.lock:
            while Uploads.hold and not Uploads.released and Uploads.in_flight < Uploads.hold:
                Uploads.lock.wait(0.5)
            if Uploads.hold and Uploads.in_flight >= Uploads.hold:
                Uploads.released = True
                Uploads.lock.notify_all()

    def error_report(self, query, body):
        items = [(name, value) for name, value in query if name != "key"]
        key = dict(query).get("key", "")
        expected = "&".join("%s=%s" % (name, value) for name, value in items)
        phrase = os.environ.get("ZT_STANDIN_ERROR_PASSPHRASE", "")
        digest = hashlib.sha256(phrase.encode("utf-8")).hexdigest()
        result = subprocess.run(
            ["openssl", "enc", "-d", "-aes-256-cbc", "-K", digest, "-iv", "0" * 32, "-a", "-A"],
            input=key.encode(), capture_output=True, check=False)
        plain = result.stdout.decode("utf-8", "replace") if result.returncode == 0 else None
        try:
            text = gzip.decompress(body).decode("utf-8", "replace")
        except OSError:
            text = None
        accepted = plain == expected and text is not None
        self.record(body, {"errorReport": text, "keyAccepted": accepted})
        if not accepted:
            self.reply(403, b"Forbidden")
            return
        page = ("<html><body>%d error lines</body></html>" % max(0, text.count("\r\n") - 1)).encode()
        self.reply(200, page, "text/html")

    # ---- methods ----
    def handle_any(self):
        if self.is_upload():
            self.record(b"", {"upload": True})
            try:
                self.upload()
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
                self.close_connection = True
            return
        body = self.read_body() if self.command in ("POST", "PUT") else b""
        if self.command == "GET":
            print("GET " + self.path, flush=True)
        path = self.split()[0]
        if path != "/zentrel6/errorreport":
            self.record(body)
        try:
            self.route(body)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            self.close_connection = True

    do_GET = handle_any
    do_HEAD = handle_any
    do_POST = handle_any
    do_PUT = handle_any


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def server_bind(self):
        # HTTPServer asks the resolver for the address's name, which can take seconds.
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = self.server_address[:2]


def listen_pair(port, context=None):
    """Servers on 127.0.0.1 and 127.0.0.2 sharing one port (a free one when port is 0)."""
    for _ in range(50):
        first = Server(("127.0.0.1", port), Handler)
        chosen = first.server_address[1]
        try:
            second = Server(("127.0.0.2", chosen), Handler)
        except OSError:
            first.server_close()
            if port:
                raise
            continue
        if context:
            for server in (first, second):
                server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
        return chosen, [first, second]
    raise OSError("no free port pair")


def main():
    # SIGTERM once the process that started it ends, however it ends: a test process leaves
    # through _exit, and its stand-ins with it (PR_SET_PDEATHSIG).
    ctypes.CDLL(None).prctl(1, signal.SIGTERM)
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    parser.add_argument("--tls-port", type=int, default=0)
    parser.add_argument("--log")
    args = parser.parse_args()
    State.root = args.root
    State.log_path = args.log
    servers = []
    port, pair = listen_pair(args.port)
    servers += pair
    print("PORT %d" % port, flush=True)
    if args.tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls[0], args.tls[1])
        tls_port, pair = listen_pair(args.tls_port, context)
        servers += pair
        print("TLSPORT %d" % tls_port, flush=True)
    threads = [threading.Thread(target=s.serve_forever, daemon=True) for s in servers]
    for thread in threads:
        thread.start()
    try:
        while all(thread.is_alive() for thread in threads):
            time.sleep(0.5)
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
