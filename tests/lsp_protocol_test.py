#!/usr/bin/env python3
"""histo-lsp spoken to over pipes, as an editor would: diagnostics with their
exact ranges in both position encodings, the same findings as the batch
build, edits across files, every request kind, rename edits applied and
rebuilt, and the protocol's faults.

Usage: lsp_protocol_test.py HISTO_LSP HISTO SOURCE_DIR"""

import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time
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


def batch_json(directory, *args):
    for attempt in range(3):
        run = subprocess.run([HISTO, "--json", *args], cwd=directory, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        # histo writes its document whatever happens; under Wine, on a loaded
        # machine, the program sometimes never starts, and says nothing.
        if run.stdout or not UNDER_WINE:
            break
    return run.returncode, json.loads(run.stdout)


# Under Wine the server is reached through a script, and the POSIX files
# (FIFOs, /proc) and limits are not there.
UNDER_WINE = "wine-run" in LSP


def edits_by_uri(edit):
    """A WorkspaceEdit's edits by URI, with the version each names (None
    without documentChanges)."""
    if "documentChanges" in edit:
        return {c["textDocument"]["uri"]: (c["textDocument"]["version"], c["edits"]) for c in edit["documentChanges"]}
    return {uri: (None, edits) for uri, edits in edit["changes"].items()}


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
        # The story's shape, which a batch build looks for by default.
        reply = c.initialize(self.dir, encodings=[encoding], proofreading="forme")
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

    def test_utf8_sources(self):
        """A UTF-8/LF source is read as a build reads it: its findings at the
        editor's own places, no character told outside code page 437; a code
        page 437 source still tells them, with a quick fix."""
        lines = ["@1 / L\u2019aube", "\u2026le c\u0153ur \u00c0", "#Vers la clairi\u00e8re @2", "#Perdu \u5927 @ 9", "@2",
                 "fin"]
        his1 = os.path.join(self.dir, "HIS1.TXT")
        his2 = os.path.join(self.dir, "HIS2.TXT")
        his3 = os.path.join(self.dir, "HIS3.TXT")
        with open(his1, "wb") as f:
            f.write("".join(line + "\n" for line in lines).encode("utf-8"))
        write_source(his2, ["@3", "t", "#@1"])
        u1, u2, u3 = uri_of(his1), uri_of(his2), uri_of(his3)
        code, batch = batch_json(self.dir)
        self.assertEqual([(d["file"], d["line"], d["column"], d["endColumn"], d["code"]) for d in batch["diagnostics"]], [
            ("HIS1.TXT", 1, 7, 8, "caracteres-remplaces"), ("HIS1.TXT", 4, 8, 10, "caractere-sans-equivalent"),
            ("HIS1.TXT", 4, 12, 14, "fiche-appelee-absente"), ("HIS2.TXT", 1, 2, 3, "fiche-non-appelee")])
        for encoding in ("utf-16", "utf-8"):
            with self.subTest(encoding=encoding):
                def at(line, start, end):
                    text = lines[line]
                    return {"start": {"line": line, "character": units(text[:start], encoding)},
                            "end": {"line": line, "character": units(text[:end], encoding)}}
                want = [("caracteres-remplaces", at(0, 6, 7)), ("caractere-sans-equivalent", at(3, 7, 8)),
                        ("fiche-appelee-absente", at(3, 10, 12))]
                c = self.client()
                c.initialize(self.dir, encodings=[encoding])
                self.assertEqual([(d["code"], d["range"]) for d in c.diagnostics([u1])[u1]], want)
                # The editor's buffer reads as the disk's copy, whatever is typed.
                text = "".join(line + "\n" for line in lines)
                c.open(his1, text=text)
                self.assertEqual([(d["code"], d["range"]) for d in c.diagnostics([u1])[u1]], want)
                c.notify("textDocument/didChange", {"textDocument": {"uri": u1, "version": 2}, "contentChanges": [
                    {"range": {"start": {"line": 5, "character": 0}, "end": {"line": 5, "character": 0}},
                     "text": "Co\u00fbt : 5 \u20ac.\n"}]})
                got = c.diagnostics([u1])[u1]
                self.assertEqual([d["code"] for d in got],
                                 ["caracteres-remplaces", "caractere-sans-equivalent", "fiche-appelee-absente"])
                self.assertIn("6 caract\u00e8res", got[0]["message"])
                # A new file is written in UTF-8.
                c.open(his3, text="@4\n\u0153uf\n#@1\n")
                got = c.diagnostics([u3])[u3]
                self.assertEqual([d["code"] for d in got], ["fiche-non-appelee", "caracteres-remplaces"])
                # A code page 437 file tells what it cannot hold, and offers
                # what a build from UTF-8 writes for it.
                c.open(his2, text="@3\r\nt \u0153\r\n#@1\r\n")
                got = c.diagnostics([u2])[u2]
                self.assertEqual([(d["code"], d["range"]) for d in got if d["code"] == "caractere-hors-cp437"], [
                    ("caractere-hors-cp437", {"start": {"line": 1, "character": 2},
                                              "end": {"line": 1, "character": 3 if encoding == "utf-16" else 4}})])
                actions = c.request("textDocument/codeAction", {"textDocument": {"uri": u2}, "range": {
                    "start": {"line": 1, "character": 0}, "end": {"line": 1, "character": 0}},
                    "context": {"diagnostics": []}})["result"]
                self.assertEqual([(a["title"], a["edit"]["changes"][u2][0]["newText"]) for a in actions],
                                 [("Remplacer \u00ab \u0153 \u00bb par \u00ab oe \u00bb", "oe")])
                self.assertEqual(c.close(), 0)
        # Told to read code page 437, the server reads as histo -E cp437 does.
        c = self.client()
        c.initialize(self.dir, options={"encodage": "cp437"})
        self.assertEqual(sorted(d["code"] for d in c.diagnostics([u1])[u1]), ["fins-de-ligne", "utf-8"])
        self.assertEqual(sorted(d["code"] for d in batch_json(self.dir, "-E", "cp437")[1]["diagnostics"]
                                if d["file"] == "HIS1.TXT"), ["fins-de-ligne", "utf-8"])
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
        # On a header: how many choices the card lies from the first card.
        for place, told in ((at(u1, 0, 1), "La première fiche : 0 choix."),
                            (at(u1, 4, 1), "À 1 choix de la première fiche."),
                            (at(u2, 2, 1), "Aucun chemin depuis la première fiche n'y mène.")):
            self.assertIn(told, c.request("textDocument/hover", place)["result"]["contents"]["value"])
        self.assertNotIn("choix", hover)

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

    def wait_for(self, c, uri, holds, timeout=10):
        """The last diagnostics of `uri` once `holds` says they are right."""
        deadline = time.monotonic() + timeout
        last = None
        while time.monotonic() < deadline:
            try:
                last = c.diagnostics([uri], timeout=max(0.1, deadline - time.monotonic()))[uri]
            except TimeoutError:
                break
            if holds(last):
                return last
        self.fail("diagnostics of %s: %s" % (uri, last))

    def test_proofreading_quick_fixes(self):
        """The proofreading's findings, their fixes applied by the editor and
        built again; an unknown word's suggestions, and the word added to a
        histo.dic that the edit creates."""
        his1 = os.path.join(self.dir, "HIS1.TXT")
        write_source(his1, ["@1 / Le départ de Zorglub", "Zorglub dit : la maisonn.", "", "#Fin@1"])
        u1 = uri_of(his1)
        # The Windows build has no Hunspell.
        spelling = os.path.exists("/usr/share/hunspell/fr_FR.dic") and not UNDER_WINE
        c = self.client()
        c.request("initialize", {"processId": os.getpid(), "rootUri": uri_of(self.dir),
                                 "capabilities": {"workspace": {"workspaceEdit": {"documentChanges": True}}},
                                 "initializationOptions": {"histo": {"relecture": "-forme"}}})
        c.notify("initialized")
        text = cp437_text(his1)
        c.open(his1, text)
        codes = lambda ds: sorted((d["range"]["start"]["line"], d["range"]["start"]["character"], d["code"]) for d in ds)
        want = [(1, 11, "espace-avant-ponctuation")]
        if spelling:
            want = sorted(want + [(0, 18, "orthographe"), (1, 0, "orthographe"), (1, 17, "orthographe")])
        self.wait_for(c, u1, lambda ds: codes(ds) == want)

        def actions(line, character):
            return c.request("textDocument/codeAction", {"textDocument": {"uri": u1}, "context": {"diagnostics": []},
                                                        "range": {"start": {"line": line, "character": character},
                                                                  "end": {"line": line, "character": character}}})["result"]

        # The plain space before ":" becomes a no-break one (byte 255 on disk).
        fix = [a for a in actions(1, 11) if a["diagnostics"][0]["code"] == "espace-avant-ponctuation"]
        self.assertEqual([a["title"] for a in fix], ["Écrire « \u00a0 »"])
        version, edits = edits_by_uri(fix[0]["edit"])[u1]
        text = apply_edits(text, edits, "utf-16")
        c.notify("textDocument/didChange", {"textDocument": {"uri": u1, "version": 2},
                                            "contentChanges": [{"text": text}]})
        self.wait_for(c, u1, lambda ds: "espace-avant-ponctuation" not in [d["code"] for d in ds])
        with open(his1, "wb") as f:
            f.write(text.encode("cp437"))
        self.assertIn(b"dit\xff:", open(his1, "rb").read())
        status, doc = batch_json(self.dir, "--relecture=typographie,-forme")
        self.assertEqual((status, [d["code"] for d in doc["diagnostics"]]), (0, []))
        if not spelling:
            self.skipTest("no spelling (hunspell-fr missing, or Windows): the spelling's fixes are not looked at")

        # "maisonn": hunspell's suggestions first.
        titles = [a["title"] for a in actions(1, 18)]
        self.assertIn("Remplacer par « maison »", titles)
        self.assertEqual(titles[-1], "Ajouter « maisonn » au dictionnaire du projet")
        # "Zorglub" into histo.dic: the edit creates it, the editor saves it,
        # the server reads it again.
        add = [a for a in actions(0, 20) if a["title"].startswith("Ajouter")]
        self.assertEqual([a["title"] for a in add], ["Ajouter « Zorglub » au dictionnaire du projet"])
        changes = add[0]["edit"]["documentChanges"]
        dic = os.path.join(self.dir, "histo.dic")
        self.assertEqual(changes[0], {"kind": "create", "uri": uri_of(dic), "options": {"ignoreIfExists": True}})
        self.assertEqual(changes[1]["textDocument"]["uri"], uri_of(dic))
        with open(dic, "w", encoding="utf-8") as f:
            f.write(apply_edits("", changes[1]["edits"], "utf-16"))
        self.assertEqual(open(dic, encoding="utf-8").read(), "Zorglub\n")
        left = self.wait_for(c, u1, lambda ds: len(ds) == 1, timeout=15)
        self.assertEqual(codes(left), [(1, 17, "orthographe")])
        # A list that exists is extended at its end.
        add = [a for a in actions(1, 18) if a["title"].startswith("Ajouter")]
        version, edits = edits_by_uri(add[0]["edit"])[uri_of(dic)]
        self.assertEqual(apply_edits("Zorglub\n", edits, "utf-16"), "Zorglub\nmaisonn\n")
        status, doc = batch_json(self.dir, "--relecture=orthographe,-forme")
        self.assertEqual([(d["line"], d["code"]) for d in doc["diagnostics"]], [(2, "orthographe")])
        self.assertEqual(c.close(), 0)

    def test_story_shape(self):
        """The cards with no way to an ending and those called only from out
        of reach, as the batch build tells them; an edit that opens a way out
        takes its warning away."""
        his1 = os.path.join(self.dir, "HIS1.TXT")
        write_source(his1, ["@1 / Départ", "Deux chemins.", "#Tourner en rond@2", "#Sortir@3",
                            "@2 / La boucle", "Encore.", "#Encore@2",
                            "@3 / La fin", "Fin.",
                            "@5 / L'île", "Loin.", "#Traverser@6",
                            "@6", "Loin aussi.", "#Revenir@5"])
        u1 = uri_of(his1)
        status, batch = batch_json(self.dir, "--relecture=forme")
        self.assertEqual(status, 0)
        want = sorted((d["line"] - 1, d["column"] - 1, d["code"], d["message"]) for d in batch["diagnostics"])
        self.assertEqual([(line, code) for line, _, code, _ in want],
                         [(4, "sans-issue"), (9, "inaccessible"), (9, "sans-issue"),
                          (12, "inaccessible"), (12, "sans-issue")])
        c = self.client()
        c.initialize(self.dir, proofreading="forme")
        text = cp437_text(his1)
        c.open(his1, text)
        found = lambda ds: sorted((d["range"]["start"]["line"], d["range"]["start"]["character"], d["code"],
                                   d["message"]) for d in ds)
        got = self.wait_for(c, u1, lambda ds: found(ds) == want)
        self.assertEqual({d["severity"] for d in got}, {SEVERITY["warning"]})
        # The loop gets a way to the ending.
        text = text.replace("#Encore@2", "#Finir@3")
        c.notify("textDocument/didChange", {"textDocument": {"uri": u1, "version": 2},
                                            "contentChanges": [{"text": text}]})
        self.wait_for(c, u1, lambda ds: [(d["range"]["start"]["line"], d["code"]) for d in sorted(
            ds, key=lambda d: (d["range"]["start"]["line"], d["code"]))] ==
            [(9, "inaccessible"), (9, "sans-issue"), (12, "inaccessible"), (12, "sans-issue")])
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

        # exit without shutdown: 1; a length too large to read: the end, with 3.
        c = self.client()
        c.initialize(self.dir)
        c.notify("exit")
        self.assertEqual(c.wait(), 1)
        c = self.client()
        c.send_raw(b"Content-Length: 99999999999\r\n\r\n{")
        r = c.receive()
        self.assertEqual(r["error"]["code"], -32700)
        self.assertEqual(c.wait(), 3)

    # A client that sends what no editor sends: each time the server answers
    # as the protocol says, or ends as documented, and never crashes.

    def raw_server(self):
        """histo-lsp with its standard error kept."""
        proc = subprocess.Popen([LSP], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                cwd=self.dir)
        c = Client.__new__(Client)
        c.proc, c.buffer, c.next_id, c.notifications = proc, b"", 1, []
        self.clients.append(c)
        return c

    def test_hostile_deep_json(self):
        c = self.client()
        deep = "[" * 60000 + "]" * 60000
        for body in ('{"jsonrpc":"2.0","id":%s,"method":"initialize"}' % deep,
                     '{"jsonrpc":"2.0","method":"x","params":%s}' % deep,
                     '{"jsonrpc":"2.0","id":1,"method":"x","params":{"a":%s}}' % ("[" * 63 + "]" * 63),
                     '{"a":"%s","b":%s}' % ("]" * 100, "[" * 64 + "]" * 64)):
            c.send_raw(b"Content-Length: %d\r\n\r\n%s" % (len(body), body.encode()))
            r = c.receive()
            self.assertEqual((r["id"], r["error"]["code"]), (None, -32700), body[:80])
        # 64 levels are read; brackets inside strings are no levels.
        for body, code in (('{"jsonrpc":"2.0","id":2,"method":"x","params":{"a":%s}}' % ("[" * 62 + "]" * 62), -32002),
                           ('{"jsonrpc":"2.0","id":3,"method":"x","params":"%s"}' % ("[{" * 100), -32002),
                           ('{"jsonrpc":"2.0","id":4,"method":"x","params":"\\"[[%s"}' % ("[" * 100), -32002)):
            c.send_raw(b"Content-Length: %d\r\n\r\n%s" % (len(body), body.encode()))
            r = c.receive()
            self.assertEqual(r["error"]["code"], code, body[:80])
        c.initialize(self.dir)
        self.assertEqual(c.close(), 0)

    def test_hostile_positions(self):
        his1, _ = self.story()
        uri = uri_of(his1)
        c = self.client()
        c.initialize(self.dir)
        c.open(his1)
        call = "#Aller à la clairière@".__len__()  # on "2" of line 2's call
        # A line or character is a whole number; outside 0 to 2^31-1, the
        # nearest of the two; anything else is refused.
        cases = [
            ({"line": 2, "character": call}, "2"),
            ({"line": 2.0, "character": call}, "2"),
            ({"line": 4294967298, "character": call}, None),
            ({"line": 2147483647, "character": call}, None),
            ({"line": 2147483648, "character": call}, None),
            ({"line": 1e300, "character": call}, None),
            ({"line": 18446744073709551617, "character": call}, None),
            ({"line": -4294967294, "character": 1}, "1"),
            ({"line": 2, "character": -4294967274}, None),
            ({"line": 2, "character": 1e300}, "2"),  # the line's end, on its address
            ({"line": 2.5, "character": call}, -32602),
            ({"line": 2, "character": 0.5}, -32602),
            ({"line": "2", "character": call}, -32602),
            ({"line": None, "character": call}, -32602),
            ({"character": call}, -32602),
        ]
        for position, want in cases:
            r = c.request("textDocument/hover", {"textDocument": {"uri": uri}, "position": position})
            if isinstance(want, int):
                self.assertEqual(r.get("error", {}).get("code"), want, position)
            elif want is None:
                self.assertIsNone(r["result"], position)
            else:
                self.assertIn("**Fiche %s**" % want, r["result"]["contents"]["value"], position)
        for line, want in ((2147483647, []), (1e300, []), (4294967298, []), (-1, []), (1.5, -32602)):
            r = c.request("textDocument/codeAction", {"textDocument": {"uri": uri}, "context": {"diagnostics": []},
                                                      "range": {"start": {"line": line, "character": 0},
                                                                "end": {"line": line, "character": 0}}})
            if isinstance(want, int):
                self.assertEqual(r["error"]["code"], want, line)
            else:
                self.assertEqual(r["result"], want, line)
        # The call at line 3 offers its fix over the widest range.
        r = c.request("textDocument/codeAction", {"textDocument": {"uri": uri}, "context": {"diagnostics": []},
                                                  "range": {"start": {"line": -1e300, "character": 0},
                                                            "end": {"line": 1e300, "character": 0}}})
        self.assertEqual(len(r["result"]), 1)
        # A change past the end is made at the end; a notification with one
        # change the server cannot read is not applied at all.
        c.notify("textDocument/didChange", {"textDocument": {"uri": uri, "version": 2}, "contentChanges": [
            {"range": {"start": {"line": 1e300, "character": 4294967296},
                       "end": {"line": 1e300, "character": 0}}, "text": "#Fin@3\r\n"}]})
        c.notify("textDocument/didChange", {"textDocument": {"uri": uri, "version": 3}, "contentChanges": [
            {"range": {"start": {"line": 0, "character": 0}, "end": {"line": 0, "character": 0}}, "text": "@4\r\n"},
            {"range": {"start": {"line": 0.5, "character": 0}, "end": {"line": 0, "character": 0}}, "text": ""}]})
        r = c.request("textDocument/definition", {"textDocument": {"uri": uri}, "position": {"line": 7, "character": 5}})
        self.assertEqual(r["result"][0]["uri"], uri_of(os.path.join(self.dir, "HIS2.TXT")))
        self.assertEqual([s["name"] for s in c.request("textDocument/documentSymbol",
                                                       {"textDocument": {"uri": uri}})["result"]],
                         ["1 / Le départ", "2 / La clairière"])
        self.assertEqual(c.close(), 0)

    def test_hostile_content_length(self):
        code = subprocess.run([LSP, "--help"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual(code.returncode, 0)
        self.assertIn("3 pour un message", code.stderr.decode())
        for before in (False, True):
            c = self.raw_server()
            if before:
                c.initialize(self.dir)
            c.send_raw(b"Content-Length: 1000000000000\r\n\r\n{")
            r = c.receive()
            while "error" not in r:  # the findings of the start
                r = c.receive()
            self.assertEqual((r["id"], r["error"]["code"]), (None, -32700))
            self.assertIn("1000000000000", r["error"]["message"])
            # It ends by itself, its input still open.
            self.assertEqual(c.proc.wait(10), 3)
            err = c.proc.stderr.read().decode()
            for stream in (c.proc.stdin, c.proc.stdout, c.proc.stderr):
                stream.close()
            self.assertEqual(len(err.splitlines()), 1, err)
            self.assertIn("1000000000000", err)

    def test_hostile_many_changes_in_one_didchange(self):
        """1000 one-character inserts in one notification, in any order,
        each at a place of the text the ones before it left."""
        import random
        rng = random.Random(7)
        his1 = os.path.join(self.dir, "HIS1.TXT")
        lines = []
        for n in range(1, 201):
            lines += ["@%d / c" % n, "Texte é.", "#Suite@%d" % (n + 1)]
        lines[-1] = "#Retour@1"
        write_source(his1, lines)
        text = cp437_text(his1)
        model = text.split("\r\n")
        changes = []
        for i in range(1000):
            line = 3 * rng.randrange(200) if i % 2 else 3 * (199 - i * 199 // 1000)
            ch = rng.randrange(len("@%d / " % (line // 3 + 1)), len(model[line]) + 1)
            letter = rng.choice("abxyzéà☃😀")
            model[line] = model[line][:ch] + letter + model[line][ch:]
            changes.append({"range": {"start": {"line": line, "character": units(model[line][:ch], "utf-16")},
                                      "end": {"line": line, "character": units(model[line][:ch], "utf-16")}},
                            "text": letter})
        c = self.client()
        c.initialize(self.dir)
        c.open(his1, text)
        c.diagnostics([uri_of(his1)])
        c.notify("textDocument/didChange", {"textDocument": {"uri": uri_of(his1), "version": 2},
                                            "contentChanges": changes})
        got = c.request("textDocument/documentSymbol", {"textDocument": {"uri": uri_of(his1)}})["result"]
        self.assertEqual([s["name"] for s in got], [model[3 * n][1:] for n in range(200)])
        self.assertEqual(c.diagnostics([uri_of(his1)])[uri_of(his1)], [])
        self.assertEqual(c.close(), 0)

    def test_hostile_100mb_didopen(self):
        """A source as large as the builder takes, opened in the editor: 5000
        cards of about 20000 bytes, each calling the next, the last a
        missing one."""
        his1 = os.path.join(self.dir, "HIS1.TXT")
        write_source(his1, ["@1", "Copie sur le disque."])
        lines = "Une ligne de texte où l'on lit des lettres accentuées : é è à ç ù ô.\r\n" * 300
        parts = []
        for n in range(1, 5001):
            head, tail = "@%d / Fiche\r\n" % n, "#Suite@%d\r\n" % (n + 1)
            body = lines[:19950 - len(head) - len(tail) - 2].rstrip("\r")
            parts.append(head + body + "\r\n" + tail)
        text = "".join(parts)
        self.assertGreater(len(text.encode("cp437")), 99 * 1000 * 1000)
        last = text.count("\r\n") - 1
        c = self.client()
        c.initialize(self.dir)
        c.diagnostics([uri_of(his1)])
        c.open(his1, text)
        del text, parts
        found = c.diagnostics([uri_of(his1)], timeout=240)[uri_of(his1)]
        self.assertEqual([(d["code"], d["range"]["start"]["line"]) for d in found], [("fiche-appelee-absente", last)])
        self.assertEqual(c.close(60), 0)

    def test_disk_changes_before_a_rename(self):
        """HIS2.TXT gains two lines on disk after the start, with no word
        from the client: renaming card 3 edits its header where it is now,
        not card 2's."""
        for versions in (False, True):
            with self.subTest(documentChanges=versions):
                his1, his2 = os.path.join(self.dir, "HIS1.TXT"), os.path.join(self.dir, "HIS2.TXT")
                write_source(his1, ["@1", "Le départ.", "#@2", "#@3"])
                write_source(his2, ["@3 / Trois", "Perdue."])
                c = self.client()
                caps = {"workspace": {"workspaceEdit": {"documentChanges": True}}} if versions else {}
                c.request("initialize", {"processId": os.getpid(), "rootUri": uri_of(self.dir), "capabilities": caps})
                c.notify("initialized")
                c.open(his1, version=7)
                c.diagnostics([uri_of(his1), uri_of(his2)])
                write_source(his2, ["@2 / Deux", "Ici.", "@3 / Trois", "Perdue."])
                reply = c.request("textDocument/rename", {"textDocument": {"uri": uri_of(his1)},
                                                          "position": {"line": 3, "character": 2}, "newName": "30"})
                edits = edits_by_uri(reply["result"])
                self.assertEqual(sorted(edits), sorted([uri_of(his1), uri_of(his2)]))
                self.assertEqual(edits[uri_of(his1)][0], 7 if versions else None)
                self.assertIsNone(edits[uri_of(his2)][0])
                for uri, (_, list_) in edits.items():
                    path = path_of(uri)
                    text = apply_edits(cp437_text(path), list_, "utf-16")
                    with open(path, "wb") as f:
                        f.write(text.encode("cp437"))
                self.assertEqual(cp437_text(his2), "@2 / Deux\r\nIci.\r\n@30 / Trois\r\nPerdue.\r\n")
                self.assertEqual(cp437_text(his1), "@1\r\nLe départ.\r\n#@2\r\n#@30\r\n")
                self.assertEqual(c.close(), 0)

    def test_disk_changes_published_by_the_servers_watch(self):
        """A client that watches nothing: a call to a missing card written
        on disk in an unopened source is published all the same."""
        his1, his2 = self.story()
        c = self.client()
        c.initialize(self.dir)
        c.open(his1)
        got = c.diagnostics([uri_of(his2)])
        self.assertNotIn("fiche-appelee-absente", [d["code"] for d in got[uri_of(his2)]])
        write_source(his2, ["@2 / Encore", "Copie.", "@3 / Personne", "Perdue.", "#@3", "#@44"])
        deadline = time.monotonic() + 10
        codes = []
        while "fiche-appelee-absente" not in codes:
            codes = [d["code"] for d in c.diagnostics([uri_of(his2)], timeout=deadline - time.monotonic())[uri_of(his2)]]
        self.assertNotIn("fiche-non-appelee", codes)  # card 3 is called now
        self.assertEqual(c.close(), 0)

    def test_build_files_are_not_sources(self):
        """With the filter *.*, the story file, the state file and a work
        file left are no sources: the same findings as the batch build,
        which says none."""
        for args, options, built in (([], {}, ("HISTO.HIS", "ETAT.TXT")),
                                     (["-c", "CONTE", "-e", "RAPPORT.TXT"], {"cible": "CONTE", "etat": "RAPPORT.TXT"},
                                      ("CONTE.HIS", "RAPPORT.TXT"))):
            with self.subTest(built=built):
                for n in os.listdir(self.dir):
                    os.remove(os.path.join(self.dir, n))
                for n in os.listdir(os.path.join(SOURCE_DIR, "examples/aventure")):
                    shutil.copy(os.path.join(SOURCE_DIR, "examples/aventure", n), self.dir)
                code, batch = batch_json(self.dir, "-f", "*.*", *args)
                self.assertEqual((code, batch["summary"]["errors"]), (0, 0))
                self.assertTrue(all(os.path.exists(os.path.join(self.dir, n)) for n in built))
                with open(os.path.join(self.dir, "histo-a1b2c3.tmp"), "wb") as f:
                    f.write(b"@77\r\n#@78\r\n")
                if not UNDER_WINE:  # the story file under a source's name: told as the build refuses it
                    os.symlink(built[0], os.path.join(self.dir, "HIS9.TXT"))
                    built += ("HIS9.TXT",)
                c = self.client()
                c.initialize(self.dir, options=dict(options, filtre="*.*"))
                sources = sorted(n for n in os.listdir(self.dir) if n not in built and not n.startswith("histo-"))
                got = c.diagnostics([uri_of(os.path.join(self.dir, n)) for n in sources])
                c.request("workspace/symbol", {"query": ""})
                got.update(c.diagnostics([]))
                self.assertEqual(sorted(got), sorted(uri_of(os.path.join(self.dir, n)) for n in sources))
                want = sorted((d["file"], d["line"], d["code"]) for d in batch["diagnostics"])
                have = sorted((os.path.basename(path_of(u)), d["range"]["start"]["line"] + 1, d["code"])
                              for u, ds in got.items() for d in ds)
                self.assertEqual(have, want)
                if not UNDER_WINE:
                    logged = [m["params"]["message"] for m in c.notifications if m["method"] == "window/logMessage"]
                    self.assertEqual([m for m in logged if "HIS9.TXT" in m],
                                     ["histo : Le fichier source %s est aussi le fichier d'histoire %s : rien n'a été "
                                      "écrit." % (os.path.join(self.dir, "HIS9.TXT"), built[0])])
                self.assertEqual(c.close(), 0)

    def test_oversized_sources(self):
        """Files the server must not read whole, or at all: each answered at
        once, the others served."""
        his1 = os.path.join(self.dir, "HIS1.TXT")
        his2 = os.path.join(self.dir, "HIS2.TXT")
        write_source(his1, ["@1", "Le départ."])
        with open(his2, "wb") as f:
            f.truncate(3 << 30)  # sparse: nothing on disk
        program = LSP
        if not UNDER_WINE:
            os.mkfifo(os.path.join(self.dir, "HIS3.TXT"))
            with open(LSP, "rb") as f:
                sanitized = b"__asan_init" in f.read()
            if not sanitized:  # ASan reserves more address space than that
                program = os.path.join(self.dir, "limited.sh")
                with open(program, "w") as f:
                    f.write("#!/bin/sh\nulimit -v %d\nexec '%s'\n" % (2 << 20, LSP))
                os.chmod(program, stat.S_IRWXU)
        c = Client(program, cwd=self.dir)
        self.clients.append(c)
        started = time.monotonic()
        reply = c.initialize(self.dir)
        self.assertIn("capabilities", reply["result"])
        got = c.diagnostics([uri_of(his1), uri_of(his2)])
        self.assertLess(time.monotonic() - started, 10)
        self.assertEqual([d["code"] for d in got[uri_of(his1)]], [])
        [big] = got[uri_of(his2)]
        self.assertEqual((big["code"], big["severity"], big["range"]["start"]["line"]), ("fiche-trop-grande", 1, 0))
        self.assertIn("128 Mio", big["message"])
        self.assertNotIn(uri_of(os.path.join(self.dir, "HIS3.TXT")), got)
        self.assertEqual(c.close(), 0)

        if UNDER_WINE:
            return
        # A file that tells no size and never ends.
        c = self.client()
        started = time.monotonic()
        reply = c.initialize(self.dir, options={"filtre": "/proc/self/pagemap"})
        self.assertIn("capabilities", reply["result"])
        got = c.diagnostics([uri_of("/proc/self/pagemap")], timeout=20)
        self.assertLess(time.monotonic() - started, 20)
        self.assertEqual([d["code"] for d in got[uri_of("/proc/self/pagemap")]], ["fiche-trop-grande"])
        self.assertEqual(c.close(), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
