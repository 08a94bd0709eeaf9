"""A small client of histo-lsp over pipes, for the protocol test and the
benchmark: framed JSON-RPC messages, each wait bounded by a timeout."""

import json
import os
import select
import subprocess
import time
import urllib.parse


def uri_of(path):
    return "file://" + urllib.parse.quote(os.path.abspath(path))


def path_of(uri):
    return urllib.parse.unquote(urllib.parse.urlparse(uri).path)


def cp437_text(path):
    """A source as an editor set to code page 437 shows it."""
    with open(path, "rb") as f:
        return f.read().decode("cp437")


class Client:
    def __init__(self, binary, cwd=None):
        self.proc = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE, cwd=cwd)
        self.buffer = b""
        self.next_id = 1
        self.notifications = []  # received and not yet taken

    def send_raw(self, data):
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def send(self, message):
        body = json.dumps(message).encode("utf-8")
        self.send_raw(b"Content-Length: %d\r\n\r\n" % len(body) + body)

    def notify(self, method, params=None):
        self.send({"jsonrpc": "2.0", "method": method, "params": params or {}})

    def _read_message(self, deadline):
        while True:
            end = self.buffer.find(b"\r\n\r\n")
            if end >= 0:
                headers = self.buffer[:end].decode("ascii").split("\r\n")
                length = next(int(h.split(":", 1)[1]) for h in headers if h.lower().startswith("content-length"))
                if len(self.buffer) >= end + 4 + length:
                    body = self.buffer[end + 4:end + 4 + length]
                    self.buffer = self.buffer[end + 4 + length:]
                    return json.loads(body)
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("no message from histo-lsp in time")
            ready, _, _ = select.select([self.proc.stdout], [], [], left)
            if not ready:
                continue
            chunk = os.read(self.proc.stdout.fileno(), 1 << 20)
            if not chunk:
                raise EOFError("histo-lsp closed its output")
            self.buffer += chunk

    def receive(self, timeout=10):
        return self._read_message(time.monotonic() + timeout)

    def request(self, method, params=None, timeout=30, raw_id=None):
        """Sends a request and gives its reply; notifications that come
        before it are kept. Requests from the server get an empty reply."""
        rid = raw_id if raw_id is not None else self.next_id
        self.next_id += 1
        self.send({"jsonrpc": "2.0", "id": rid, "method": method, "params": params if params is not None else {}})
        return self.reply_to(rid, timeout)

    def _next(self, deadline):
        """Reads one message: a request from the server gets an empty reply,
        a notification is kept; gives a reply, or None for the others."""
        m = self._read_message(deadline)
        if "method" in m and "id" in m:
            self.send({"jsonrpc": "2.0", "id": m["id"], "result": None})
        elif "method" in m:
            self.notifications.append(m)
        else:
            return m
        return None

    def reply_to(self, rid, timeout=30):
        deadline = time.monotonic() + timeout
        while True:
            m = self._next(deadline)
            if m is not None and m.get("id") == rid:
                return m

    def diagnostics(self, uris, timeout=10):
        """Waits until diagnostics for each of `uris` came (the last set of
        each counts) and gives them by URI."""
        deadline = time.monotonic() + timeout
        got = {}
        def take():
            keep = []
            for m in self.notifications:
                if m["method"] == "textDocument/publishDiagnostics":
                    got[m["params"]["uri"]] = m["params"]["diagnostics"]
                else:
                    keep.append(m)
            self.notifications = keep
        take()
        while not all(u in got for u in uris):
            self._next(deadline)
            take()
        return got

    def initialize(self, root, encodings=("utf-16",), options=None, proofreading="aucune"):
        # The findings of the builder alone unless a test asks for the
        # proofreading's too.
        options = {"relecture": proofreading, **(options or {})}
        reply = self.request("initialize", {
            "processId": os.getpid(),
            "rootUri": uri_of(root),
            "capabilities": {"general": {"positionEncodings": list(encodings)}},
            "initializationOptions": options,
        })
        self.notify("initialized")
        return reply

    def open(self, path, text=None, version=1):
        self.notify("textDocument/didOpen", {"textDocument": {
            "uri": uri_of(path), "languageId": "histo", "version": version,
            "text": cp437_text(path) if text is None else text}})

    def close(self, timeout=10):
        """shutdown then exit; gives the exit status."""
        self.request("shutdown")
        self.notify("exit")
        return self.wait(timeout)

    def wait(self, timeout=10):
        try:
            return self.proc.wait(timeout)
        finally:
            if self.proc.poll() is None:
                self.proc.kill()
