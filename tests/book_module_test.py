#!/usr/bin/env python3
"""histo's books come from the book writers' module: the program needs none
of the book's libraries (readelf -d), a build without --livre loads none of
them (the loader's own list, LD_DEBUG=libs), one with --livre loads the
module beside histo; and a copy of histo without a usable module beside it
(none, an empty file, a library that is not the module) says so in French
with its status, the story file and the page made, no book and no work file
left.

Usage: book_module_test.py HISTO MODULE INSTALLED_DIR

INSTALLED_DIR: the installed module's folder from the installed program's.

Linux only (readelf, glibc's loader).
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

from web_player_test import write_utf8_story

# The libraries the book writers bring, and those they bring in turn.
BOOK_LIBRARIES = re.compile(r"lib(cairo|pango|zip|hyphen|harfbuzz|fontconfig|freetype|X11|glib|gobject)")


def needed(path):
    run = subprocess.run(["readelf", "-d", path], capture_output=True, text=True, check=True)
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^]]+)\]", run.stdout)


def loaded(histo, directory, *options):
    """The files glibc's loader opened for one run of histo."""
    run = subprocess.run([histo, *options], capture_output=True, text=True, cwd=directory,
                         env=dict(os.environ, LD_DEBUG="libs"))
    assert run.returncode == 0, (options, run.returncode, run.stderr[-2000:])
    return set(re.findall(r"calling init: (\S+)", run.stderr))


def check_links(histo, module, tmp):
    assert not [n for n in needed(histo) if BOOK_LIBRARIES.match(n)], needed(histo)
    assert [n for n in needed(module) if BOOK_LIBRARIES.match(n)], needed(module)
    directory = os.path.join(tmp, "links")
    write_utf8_story(directory)
    for options in (["--version"], ["--lot"], ["--lot", "--page", "p.html"]):
        files = loaded(histo, directory, *options)
        assert not [f for f in files if BOOK_LIBRARIES.match(os.path.basename(f))], (options, files)
        assert not [f for f in files if "histo-livre" in f], (options, files)
    files = loaded(histo, directory, "--lot", "--livre", "b.epub")
    assert os.path.realpath(module) in {os.path.realpath(f) for f in files}, files
    assert [f for f in files if os.path.basename(f).startswith("libzip")], files


def check_without_module(histo, tmp, installed_dir):
    lone = os.path.join(tmp, "lone")
    installed = os.path.normpath(os.path.join(lone, installed_dir, "histo-livre.so"))
    os.makedirs(lone)
    shutil.copy2(histo, lone)
    copy = os.path.join(lone, "histo")
    beside = os.path.join(lone, "histo-livre.so")
    not_module = next(p for p in ("/lib/x86_64-linux-gnu/libhyphen.so.0", "/usr/lib/x86_64-linux-gnu/libhyphen.so.0",
                                  "/lib/x86_64-linux-gnu/libz.so.1") if os.path.exists(p))
    cases = (
        # what is beside the copy, the status, what the message says
        (None, 2, "pas de livre sans le module des livres histo-livre.so, qui n'est pas là où histo le cherche ("
         + beside + ", " + installed + ")"),
        (b"", 103, "le module des livres " + beside + " ne s'ouvre pas : "),
        (not_module, 103, "le module des livres " + beside + " n'est pas celui de cette version de histo"),
    )
    for n, (there, status, said) in enumerate(cases):
        if os.path.exists(beside):
            os.remove(beside)
        if isinstance(there, bytes):
            with open(beside, "wb") as f:
                f.write(there)
        elif there is not None:
            shutil.copy(there, beside)
        directory = os.path.join(tmp, "case%d" % n)
        write_utf8_story(directory)
        for book in ("b.epub", "b.pdf"):
            run = subprocess.run([copy, "--lot", "--page", "p.html", "--livre", book, "--numeros", "n.txt"],
                                 capture_output=True, text=True, cwd=directory)
            assert run.returncode == status, (there, book, run.returncode, run.stderr)
            last = run.stderr.strip().splitlines()[-1]
            assert last.startswith("histo : ") and said in last, (there, book, run.stderr)
            names = sorted(os.listdir(directory))
            for made in ("HISTO.HIS", "p.html"):
                assert made in names, (there, book, names)
            assert not [m for m in names if m.startswith("b.") or m.endswith(".tmp") or m == "n.txt"], names


def main():
    histo, module = (os.path.abspath(a) for a in sys.argv[1:3])
    with tempfile.TemporaryDirectory() as tmp:
        check_links(histo, module, tmp)
        check_without_module(histo, tmp, sys.argv[3])
    print("ok")


if __name__ == "__main__":
    main()
