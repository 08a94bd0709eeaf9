#!/usr/bin/env python3
"""histo-lsp spoken to over pipes, as an editor would: diagnostics with their
exact ranges in both position encodings, the same findings as the batch
build, edits across files, every request kind, rename edits applied and
rebuilt, and the protocol's faults.

Usage: lsp_protocol_test.py HISTO_LSP HISTO SOURCE_DIR"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lsp_client import Client, cp437_text, path_of, uri_of  # noqa: E402

LSP, HISTO, SOURCE_DIR = (os.path.abspath(a) for a in sys.argv[1:4])
del sys.argv[1:4]


def write_source(path, lines):
    with open(path, "wb") as f:
        f.write("".join(line + "\r\n" for line in lines).encode("cp437"))


def units(text, encoding):
    return len(text.encode("utf-16-le")) // 2 if encoding == "utf-16" else len(text.encode("utf-8"))


def lsp_range(text, line, column, end_column, encoding):
    """A batch build's place (one-based, code page 437 columns) as the
    protocol counts it in `text` (the editor's text)."""
    if line is None or line == 0:
        return {"start": {"line": 0, "character": 0}, "end": {"line": 0, "character": 0}}
    lines = text.replace("\r\n", "\n").replace("\r", "\n").split("\n")
    content = lines[line - 1] if line - 1 < len(lines) else ""
    def char(col):
        prefix = content[:col - 1]
        return units(prefix, encoding) + max(0, col - 1 - len(prefix))
    return {"start": {"line": line - 1, "character": char(column)},
            "end": {"line": line - 1, "character": char(end_column)}}


def apply_edits(text, edits, encoding):
    """Applies TextEdits to a text (later ones first)."""
    lines = text.split("\n")
    starts = [0]
    for l in lines[:-1]:
        starts.append(starts[-1] + len(l) + 1)
    def offset(pos):
        line = text[starts[pos["line"]]:].split("\n")[0] if pos["line"] < len(starts) else ""
        n, i = 0, 0
        while i < len(line) and n < pos["character"]:
            n += units(line[i], encoding)
            i += 1
        return (starts[pos["line"]] if pos["line"] < len(starts) else len(text)) + i
    for e in sorted(edits, key=lambda e: (e["range"]["start"]["line"], e["range"]["start"]["character"]), reverse=True):
        a, b = offset(e["range"]["start"]), offset(e["range"]["end"])
        text = text[:a] + e["newText"] + text[b:]
    return text


def batch_json(directory):
    run = subprocess.run([HISTO, "--json"], cwd=directory, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return run.returncode, json.loads(run.stdout)


SEVERITY = {"error": 1, "warning": 2, "note": 3}


class ProtocolTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="histo-lsp-")
        self.clients = []

    def tearDown(self):
        for c in self.clients:
            if c.proc.poll() is None:
                c.proc.kill()
                c.proc.wait()
        shutil.rmtree(self.dir)

    def client(self):
        c = Client(LSP, cwd=self.dir)
        self.clients.append(c)
        return c

    def story(self):
        write_source(os.path.join(self.dir, "HIS1.TXT"), [
            "@1 / Le départ", "Vous êtes à l'orée du bois.", "#Aller à la clairière@2", "#Vers le néant@9",
            "@2 / La clairière", "Une clairière.", "#Retour@1"])
        write_source(os.path.join(self.dir, "HIS2.TXT"), ["@2 / Encore", "Copie.", "@3 / Personne", "Perdue."])
        return [os.path.join(self.dir, n) for n in ("HIS1.TXT", "HIS2.TXT")]

    def compare_with_batch(self, encoding):
        """Every finding of the batch build, at the same place, in the
        negotiated encoding; nothing more."""
        code, batch = batch_json(self.dir)
        c = self.client()
        reply = c.initialize(self.dir, encodings=[encoding])
        self.assertEqual(reply["result"]["capabilities"]["positionEncoding"], encoding)
        names = sorted(n for n in os.listdir(self.dir) if n.upper().startswith("HIS") and n.upper().endswith(".TXT"))
        uris = [uri_of(os.path.join(self.dir, n)) for n in names]
        got = c.diagnostics(uris)
        want = {u: [] for u in uris}
        for d in batch["diagnostics"]:
            name = d["file"] or names[0]
            path = os.path.join(self.dir, name)
            want[uri_of(path)].append((lsp_range(cp437_text(path), d["line"], d["column"], d["endColumn"], encoding),
                                       SEVERITY[d["severity"]], d["code"], d["message"]))
        for u in uris:
            have = [(d["range"], d["severity"], d["code"], d["message"]) for d in got[u]]
            key = lambda t: (t[0]["start"]["line"], t[0]["start"]["character"], t[2], t[3])
            self.assertEqual(sorted(have, key=key), sorted(want[u], key=key), u)
        self.assertEqual(c.close(), 0)

    def test_same_findings_as_the_batch_build(self):
        for sample in ("testdata/diagnostics/pieges", "examples/erreurs", "examples/aventure"):
            for encoding in ("utf-16", "utf-8"):
                with self.subTest(sample=sample, encoding=encoding):
                    for n in os.listdir(self.dir):
                        os.remove(os.path.join(self.dir, n))
                    for n in os.listdir(os.path.join(SOURCE_DIR, sample)):
                        shutil.copy(os.path.join(SOURCE_DIR, sample, n), self.dir)
                    self.compare_with_batch(encoding)

    def test_diagnostics_follow_the_edits_across_files(self):
        for encoding in ("utf-16", "utf-8"):
            with self.subTest(encoding=encoding):
                his1, his2 = self.story()
                u1, u2 = uri_of(his1), uri_of(his2)
                c = self.client()
                c.initialize(self.dir, encodings=[encoding])
                c.open(his1)
                got = c.diagnostics([u1, u2])
                self.assertEqual([(d["code"], d["range"]) for d in got[u1]], [
                    ("fiche-appelee-absente", {"start": {"line": 3, "character": 15 if encoding == "utf-16" else 16},
                                               "end": {"line": 3, "character": 16 if encoding == "utf-16" else 17}}),
                    ("premier-exemplaire", {"start": {"line": 4, "character": 1}, "end": {"line": 4, "character": 2}}),
                ])
                self.assertEqual([(d["code"], d["range"]["start"]["line"], d["severity"]) for d in got[u2]],
                                 [("fiche-en-double", 0, 1), ("fiche-non-appelee", 2, 1)])
                dup = got[u2][0]
                self.assertEqual(dup["relatedInformation"][0]["location"]["uri"], u1)
                self.assertEqual(dup["message"], "2 exemplaires de la fiche  2.")

                # A call to card 3 typed in HIS1 clears its finding in HIS2; a
                # character that code page 437 lacks is told where it is.
                c.notify("textDocument/didChange", {
                    "textDocument": {"uri": u1, "version": 2},
                    "contentChanges": [{"range": {"start": {"line": 3, "character": 0}, "end": {"line": 3, "character": 0}},
                                        "text": "#Vers \U0001F600 la fin@3\r\n"}]})
                got = c.diagnostics([u1, u2])
                self.assertEqual([d["code"] for d in got[u2]], ["fiche-en-double"])
                emoji = 2 if encoding == "utf-16" else 4
                self.assertEqual([(d["code"], d["range"]) for d in got[u1]], [
                    ("caractere-hors-cp437", {"start": {"line": 3, "character": 6},
                                              "end": {"line": 3, "character": 6 + emoji}}),
                    ("fiche-appelee-absente", {"start": {"line": 4, "character": 15 if encoding == "utf-16" else 16},
                                               "end": {"line": 4, "character": 16 if encoding == "utf-16" else 17}}),
                    ("premier-exemplaire", {"start": {"line": 5, "character": 1}, "end": {"line": 5, "character": 2}}),
                ])
                self.assertEqual(c.close(), 0)

    def test_requests(self):
        his1, his2 = self.story()
        u1, u2 = uri_of(his1), uri_of(his2)
        c = self.client()
        c.initialize(self.dir, encodings=["utf-8", "utf-16"])
        c.open(his1)
        c.diagnostics([u1, u2])
        at = lambda uri, line, ch: {"textDocument": {"uri": uri}, "position": {"line": line, "character": ch}}
        # "#Aller à la clairière@2": the address is at UTF-8 byte 24.
        call2 = at(u1, 2, 24)

        defs = c.request("textDocument/definition", call2)["result"]
        self.assertEqual(sorted((d["uri"], d["range"]["start"]["line"], d["range"]["start"]["character"]) for d in defs),
                         [(u1, 4, 1), (u2, 0, 1)])
        self.assertIsNone(c.request("textDocument/definition", at(u1, 1, 3))["result"])

        refs = c.request("textDocument/references", dict(at(u1, 4, 1), context={"includeDeclaration": False}))["result"]
        self.assertEqual([(r["uri"], r["range"]) for r in refs],
                         [(u1, {"start": {"line": 2, "character": 24}, "end": {"line": 2, "character": 25}})])

        hover = c.request("textDocument/hover", call2)["result"]["contents"]["value"]
        self.assertIn("La clairière", hover)
        self.assertIn("Une clairière.", hover)
        self.assertIn("1 appel y mène", hover)
        self.assertIn("2 exemplaires", hover)

        c.notify("textDocument/didChange", {"textDocument": {"uri": u1, "version": 2}, "contentChanges": [
            {"range": {"start": {"line": 7, "character": 0}, "end": {"line": 7, "character": 0}}, "text": "#Plus loin @"}]})
        items = c.request("textDocument/completion", at(u1, 7, 12))["result"]["items"]
        self.assertEqual([(i["label"], i["detail"]) for i in items],
                         [("1", "Le départ"), ("2", "La clairière"), ("3", "Personne")])
        self.assertEqual(items[0]["textEdit"]["range"]["start"], {"line": 7, "character": 12})
        self.assertEqual(c.request("textDocument/completion", at(u1, 1, 3))["result"], [])
        for far in (at(u1, 999, 0), at(u1, 0, 999), at(u1, -4, -2)):
            self.assertEqual(c.request("textDocument/completion", far)["result"], [])
            self.assertIsNone(c.request("textDocument/hover", far)["result"])

        symbols = c.request("textDocument/documentSymbol", {"textDocument": {"uri": u1}})["result"]
        self.assertEqual([(s["name"], s["range"]["start"]["line"], s["range"]["end"]["line"]) for s in symbols],
                         [("1 / Le départ", 0, 3), ("2 / La clairière", 4, 7)])
        found = c.request("workspace/symbol", {"query": "personne"})["result"]
        self.assertEqual([(s["name"], s["location"]["uri"]) for s in found], [("3 / Personne", u2)])

        # The missing card 9: created at the end of the file.
        actions = c.request("textDocument/codeAction", {"textDocument": {"uri": u1}, "range": {
            "start": {"line": 3, "character": 0}, "end": {"line": 3, "character": 0}}, "context": {"diagnostics": []}})["result"]
        self.assertEqual([a["title"] for a in actions], ["Créer la fiche 9 à la fin de HIS1.TXT"])
        self.assertEqual(actions[0]["edit"]["changes"][u1][0]["newText"], "\r\n@9\r\n\r\n")

        for name, why in (("2", "existe déjà"), ("A", "conforme"), ("x y", "conforme"), ("12/3", "conforme")):
            reply = c.request("textDocument/rename", dict(at(u2, 2, 1), newName=name))
            self.assertEqual(reply["error"]["code"], -32803, name)
            self.assertIn(why, reply["error"]["message"])
        self.assertIn("première fiche", c.request("textDocument/rename", dict(at(u1, 0, 1), newName="7"))["error"]["message"])
        self.assertEqual(c.request("textDocument/prepareRename", at(u2, 2, 1))["result"]["placeholder"], "3")
        self.assertEqual(c.close(), 0)

    def test_rename_edits_build(self):
        for n in os.listdir(os.path.join(SOURCE_DIR, "examples/aventure")):
            shutil.copy(os.path.join(SOURCE_DIR, "examples/aventure", n), self.dir)
        his1 = os.path.join(self.dir, "HIS1.TXT")
        c = self.client()
        c.initialize(self.dir)
        c.open(his1)
        c.diagnostics([uri_of(his1)])
        # Card 2, at its header ("@2 / Le sentier", line 7), becomes B12.
        edit = c.request("textDocument/rename", {"textDocument": {"uri": uri_of(his1)},
                                                 "position": {"line": 6, "character": 1}, "newName": "b12"})["result"]
        edited = 0
        for uri, edits in edit["changes"].items():
            path = path_of(uri)
            text = apply_edits(cp437_text(path), edits, "utf-16")
            with open(path, "wb") as f:
                f.write(text.encode("cp437"))
            edited += len(edits)
        self.assertGreaterEqual(edited, 2)
        c.close()
        code, batch = batch_json(self.dir)
        self.assertEqual((code, batch["summary"]["errors"]), (0, 0))
        self.assertIn("@B12 / Le sentier", cp437_text(his1))

    def test_protocol_faults(self):
        c = self.client()
        r = c.request("textDocument/hover", {})
        self.assertEqual(r["error"]["code"], -32002)
        body = b"{not json"
        c.send_raw(b"Content-Length: %d\r\n\r\n%s" % (len(body), body))
        r = c.receive()
        self.assertEqual((r["id"], r["error"]["code"]), (None, -32700))
        c.send_raw(b"Content-Type: x\r\n\r\n")
        r = c.receive()
        self.assertEqual((r["id"], r["error"]["code"]), (None, -32700))
        c.send({"jsonrpc": "2.0", "id": 7, "method": "initialize", "params": {"rootUri": uri_of(self.dir)}})
        self.assertIn("capabilities", c.reply_to(7)["result"])
        self.assertEqual(c.request("initialize", {})["error"]["code"], -32600)
        self.assertEqual(c.request("histo/unknown", {})["error"]["code"], -32601)
        c.notify("histo/unknown")
        self.assertEqual(c.request("textDocument/hover", {"position": 3})["error"]["code"], -32602)
        c.send({"jsonrpc": "2.0", "id": [1], "method": "shutdown"})
        self.assertEqual(c.receive()["error"]["code"], -32600)
        self.assertIsNone(c.request("shutdown")["result"])
        self.assertEqual(c.request("textDocument/hover", {})["error"]["code"], -32600)
        c.notify("exit")
        self.assertEqual(c.wait(), 0)

        # exit without shutdown: 1; a huge length, then the client gone: a clean end.
        c = self.client()
        c.initialize(self.dir)
        c.notify("exit")
        self.assertEqual(c.wait(), 1)
        c = self.client()
        c.send_raw(b"Content-Length: 99999999999\r\n\r\n{")
        r = c.receive()
        self.assertEqual(r["error"]["code"], -32700)
        c.proc.stdin.close()
        self.assertEqual(c.wait(), 1)


if __name__ == "__main__":
    unittest.main(verbosity=2)
