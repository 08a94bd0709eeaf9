#!/usr/bin/env python3
"""`histo-lire twee` and `histo-lire depuis-twee` against the Twee 3 compiler
extwee (npm, tests/npm), the independent party: the export of the sample
stories compiles with extwee and its HTML holds every passage and link;
the Twee that extwee's decompiler writes back from that HTML imports,
builds with no error and gives the same cards and calls. Then a Twee file
as Twine writes them: the four link forms, passages named freely, tags,
a script passage and a story format's markup, each told.

Usage: twee_test.py HISTO HISTO_LIRE SOURCE_ROOT
Skipped (77) without node or without tests/npm's packages (npm ci there).
"""

import html
import os
import re
import shutil
import subprocess
import sys
import tempfile

STORIES = ["examples/aventure", "docs/donjon"]
# A stand-in story format: extwee only needs its name and where to put the
# story's data.
FORMAT = ('window.storyFormat({"name":"Harlowe","version":"3.3.8","source":'
          '"<html><head><title>{{STORY_NAME}}</title></head><body>{{STORY_DATA}}</body></html>"});\n')


def run(args, cwd=None, ok=(0,)):
    p = subprocess.run(args, cwd=cwd, capture_output=True)
    assert p.returncode in ok, (args, p.returncode, p.stdout, p.stderr)
    return p


def build(histo, folder):
    p = run([histo, "--lot"], cwd=folder, ok=(0, 1))
    return p.returncode, p.stderr.decode()


def passages(twee):
    """The story's passages of a Twee text: name -> text (StoryData, StoryTitle left out)."""
    out = {}
    for block in re.split(r"^:: ", twee, flags=re.M)[1:]:
        name, _, text = block.partition("\n")
        if name not in ("StoryData", "StoryTitle"):
            out[name] = text.strip("\n")
    return out


def story_twee(lire, story):
    return run([lire, "twee", story]).stdout.decode()


def check_story(histo, lire, extwee, source, tmp):
    work = os.path.join(tmp, os.path.basename(source))
    shutil.copytree(source, work)
    status, _ = build(histo, work)
    story = os.path.join(work, "HISTO.HIS")
    twee = story_twee(lire, story)
    assert twee == story_twee(lire, story), "the export is not stable"
    ifid = re.search(r'"ifid": "([0-9A-F-]{36})"', twee).group(1)
    assert ifid[14] == "4", ifid

    tw, page, back = (os.path.join(tmp, n) for n in ("h.twee", "h.html", "back.twee"))
    open(tw, "w", encoding="utf-8").write(twee)
    fmt = os.path.join(tmp, "format.js")
    open(fmt, "w").write(FORMAT)
    run(extwee + ["-c", "-i", tw, "-s", fmt, "-o", page])
    compiled = open(page, encoding="utf-8").read()
    names = [html.unescape(n) for n in re.findall(r'<tw-passagedata [^>]*name="([^"]*)"', compiled)]
    mine = passages(twee)
    assert sorted(names) == sorted(mine), (source, sorted(set(names) ^ set(mine)))
    assert f'ifid="{ifid}"' in compiled
    links = re.findall(r"\[\[[^\]]*\]\]", twee)
    body = html.unescape(compiled)
    assert links and all(link in body for link in links), source

    run(extwee + ["-d", "-i", page, "-o", back])
    out = os.path.join(tmp, "imported")
    p = run([lire, "depuis-twee", back, out])
    # Every passage is named by its address; only a call to a missing card is told.
    told = p.stderr.decode().splitlines()
    assert all("ne mène à aucun passage" in line for line in told), told
    assert len(told) == len(re.findall(r"\[\[[^\]]*->[^\]/]*\]\]", twee)), told
    assert "code page 437, lignes CR LF ; première fiche" in p.stdout.decode(), p.stdout
    again, errors = build(histo, out)
    assert again == status and (status != 0 or errors == ""), (source, again, errors)
    assert passages(story_twee(lire, os.path.join(out, "HISTO.HIS"))) == mine, source
    for command in ("liste", "stats"):
        assert run([lire, command, os.path.join(out, "HISTO.HIS")]).stdout == run([lire, command, story]).stdout
    shutil.rmtree(out)
    for f in (tw, page, back):
        os.remove(f)


TWINE = """:: StoryTitle
Le phare

:: StoryData
{"ifid": "0C2E7A24-7E4B-4E0D-9D6A-3C0D4C3F1B2A", "format": "SugarCube", "start": "Départ"}

:: Départ [debut] {"position":"100,100"}
Vous êtes au pied du phare. Monter [[l'escalier->Sommet]] ou [[Fuir|7 / Plage]] ?
[[Sommet<-Grimper]]
[[7 / Plage]]
(set: $lampe to true)

:: Sommet
La lampe tourne.
@ pas un en-tête
[[Redescendre->Départ]]

:: 7 / Plage
Le sable. Fin.

:: Style [stylesheet]
body { color: red; }
"""


def check_import(histo, lire, tmp):
    tw = os.path.join(tmp, "phare.twee")
    open(tw, "w", encoding="utf-8").write(TWINE)
    out = os.path.join(tmp, "phare")
    p = run([lire, "depuis-twee", tw, out])
    said, told = p.stdout.decode(), p.stderr.decode()
    # Named freely: numbered after the highest address (7), the start taking 1.
    assert "« Départ » : 1" in said and "« Sommet » : 8" in said, said
    for warning in ("« Style » laissé de côté", "étiquettes laissées de côté (debut)", "(« (set: »)",
                    "« @ » ou « # » est décalée"):
        assert told.count(warning) == 1, (warning, told)
    source = open(os.path.join(out, "HIS1.TXT"), "rb").read()
    assert source.startswith("@1 / Départ\r\n".encode("cp437")), source
    text = source.decode("cp437")
    for call in ("#l'escalier@8", "#Fuir@7", "#Grimper@8", "#7 / Plage@7", "#Redescendre@1"):
        assert call + "\r\n" in text, (call, text)
    assert "Vous êtes au pied du phare. Monter  ou  ?\r\n" in text, text
    assert "\r\n @ pas un en-tête\r\n" in text and "color" not in text, text
    status, errors = build(histo, out)
    assert status == 0 and errors == "", (status, errors)

    # Never over an existing file: refused, named, nothing changed.
    p = run([lire, "depuis-twee", tw, out], ok=(1,))
    assert "HIS1.TXT existe déjà" in p.stderr.decode(), p.stderr
    assert open(os.path.join(out, "HIS1.TXT"), "rb").read() == source

    # A character code page 437 lacks: the source is UTF-8, and says so.
    open(tw, "w", encoding="utf-8").write(":: Début\nUne lueur… ✨\n")
    p = run([lire, "depuis-twee", tw, os.path.join(tmp, "utf8")])
    assert "en UTF-8" in p.stdout.decode(), p.stdout
    assert open(os.path.join(tmp, "utf8", "HIS1.TXT"), "rb").read() == "@1 / Début\r\nUne lueur… ✨\r\n".encode()


def main():
    histo, lire, root = (os.path.abspath(a) for a in sys.argv[1:4])
    node = shutil.which("node") or shutil.which("nodejs")
    cli = os.path.join(root, "tests/npm/node_modules/extwee/src/extwee.js")
    if node is None or not os.path.exists(cli):
        print("node or extwee missing (cd tests/npm && npm ci): skipped")
        return 77
    with tempfile.TemporaryDirectory() as tmp:
        for story in STORIES:
            check_story(histo, lire, [node, cli], os.path.join(root, story), tmp)
        check_import(histo, lire, tmp)
    print("twee: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
