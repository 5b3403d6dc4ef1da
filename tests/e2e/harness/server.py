"""A fixture HTTP server on 127.0.0.1 that serves files and routes and records what pages report."""

import errno
import http.server
import json
import mimetypes
import os
import sys
import threading
import urllib.parse

from .waiting import wait_until


class Request:
    """One request the server saw: method, path (with query), headers and body."""

    def __init__(self, method, path, headers, body):
        self.method = method
        self.path = path
        self.headers = headers
        self.body = body

    def __repr__(self):
        return f"<{self.method} {self.path}>"


class FixtureServer:
    """Serves `fixtures` (a folder) and programmable routes on http://127.0.0.1:`port`.

    - A route is `handler(request) -> (status, headers_dict, body_bytes)`, added with `route()`;
      routes win over files. The body may also be an iterable of byte pieces, each sent as it
      comes (then give "Content-Length"); a "Content-Length" larger than the body sent, with
      "Connection: close", cuts the body. A header given as None is not sent: "Content-Length":
      None with "Connection: close" ends the body where the connection closes; with
      "Transfer-Encoding": "chunked" the body is sent as it is given, already chunked.
    - `POST /report` with a JSON body is recorded in `reports` (answered 204, readable from any
      origin), for `wait_for_report`.
    - Every request is recorded in `requests`, with its headers (User-Agent, Cookie…).

    Use it as a context manager, or call start() and stop().
    """

    def __init__(self, port, fixtures=None):
        self.port = port
        self.fixtures = os.path.abspath(fixtures) if fixtures else None
        self.routes = {}
        self.reports = []
        self.requests = []
        self._changed = threading.Condition()
        self._httpd = None
        self._thread = None

    def url(self, path="/", host="127.0.0.1"):
        """The address of `path` on this server (host may be "localhost" for another origin)."""
        return f"http://{host}:{self.port}{path}"

    def route(self, path, handler):
        """Answers requests for `path` (without query) with `handler(request)`."""
        self.routes[path] = handler

    def start(self):
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def _serve(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else b""
                request = Request(self.command, self.path, dict(self.headers.items()), body)
                server._record(request)
                status, headers, payload = server._answer(request)
                self.send_response(status)
                for name, value in headers.items():
                    if value is not None:
                        self.send_header(name, value)
                if "Content-Length" not in headers:
                    self.send_header("Content-Length", str(len(payload)))
                self.end_headers()
                if self.command != "HEAD":
                    for piece in [payload] if isinstance(payload, bytes) else payload:
                        self.wfile.write(piece)
                        self.wfile.flush()

            do_GET = do_POST = do_HEAD = do_PUT = do_OPTIONS = _serve

        # The port is fixed per suite: a run of the same suite from another build folder holds it
        # until its module ends, so this one waits for it instead of failing.
        self._httpd = wait_until(lambda: _bind(self.port, Handler), timeout=180, interval=0.2,
                                 what=f"port {self.port} to be free")
        self._httpd.daemon_threads = True
        self._thread = threading.Thread(target=self._httpd.serve_forever, daemon=True)
        self._thread.start()
        return self

    def stop(self):
        if self._httpd:
            self._httpd.shutdown()
            self._httpd.server_close()
            self._httpd = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    def clear(self):
        """Forgets the reports and requests seen so far (between tests)."""
        with self._changed:
            self.reports.clear()
            self.requests.clear()

    def wait_for_report(self, predicate=None, timeout=60.0, **fields):
        """Returns the first report (a decoded JSON object) whose members equal `fields` and for
        which `predicate`, when given, is true: wait_for_report(kind="size")."""
        return self.wait_for_reports(predicate, 1, timeout, **fields)[0]

    def wait_for_reports(self, predicate=None, count=1, timeout=60.0, **fields):
        """Returns the first `count` matching reports (as wait_for_report) once there are that
        many."""
        def matches(report):
            return (all(report.get(k) == v for k, v in fields.items()) and
                    (predicate is None or predicate(report)))
        def found():
            with self._changed:
                matching = [r for r in self.reports if _safely(matches, r)]
            return matching[:count] if len(matching) >= count else None
        return wait_until(found, timeout, what=f"{count} page report(s) matching {fields or ''}")

    def wait_for_request(self, predicate, timeout=60.0):
        """Returns the first recorded Request for which `predicate` is true."""
        def found():
            with self._changed:
                return next((r for r in self.requests if _safely(predicate, r)), None)
        return wait_until(found, timeout, what="a request matching the predicate")

    def _record(self, request):
        with self._changed:
            self.requests.append(request)
            if request.method == "POST" and request.path == "/report":
                try:
                    self.reports.append(json.loads(request.body.decode("utf-8")))
                except ValueError:
                    self.reports.append({"unreadable_report": request.body.decode("latin-1")})
            self._changed.notify_all()

    def _answer(self, request):
        path = urllib.parse.urlsplit(request.path).path
        if request.method == "POST" and path == "/report":
            return 204, {"Access-Control-Allow-Origin": "*"}, b""
        if path in self.routes:
            return self.routes[path](request)
        if self.fixtures and request.method in ("GET", "HEAD"):
            file = os.path.normpath(os.path.join(self.fixtures, path.lstrip("/") or "index.html"))
            if file.startswith(os.path.abspath(self.fixtures)) and os.path.isfile(file):
                with open(file, "rb") as f:
                    payload = f.read()
                kind = mimetypes.guess_type(file)[0] or "application/octet-stream"
                if kind.startswith("text/") or kind == "application/javascript":
                    kind += "; charset=utf-8"
                return 200, {"Content-Type": kind, "Cache-Control": "no-store"}, payload
        return 404, {"Content-Type": "text/plain"}, b"not found"


class _QuietServer(http.server.ThreadingHTTPServer):
    """Pages of a program that a test stops drop their connections; that is no server error."""
    allow_reuse_address = True
    request_queue_size = 1024  # hundreds of downloads may connect at once

    def handle_error(self, request, client_address):
        if not isinstance(sys.exc_info()[1], (ConnectionResetError, BrokenPipeError)):
            super().handle_error(request, client_address)


def _bind(port, handler):
    try:
        return _QuietServer(("127.0.0.1", port), handler)
    except OSError as error:
        if error.errno == errno.EADDRINUSE:
            return None
        raise


def _safely(predicate, value):
    try:
        return predicate(value)
    except (KeyError, TypeError, AttributeError, IndexError):
        return False
