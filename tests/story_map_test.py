#!/usr/bin/env python3
"""`histo-lire carte` on the sample stories: a well-formed SVG with one node
per card, and each card marked as `stats` finds it (first card, endings,
cards out of reach, cards with no way out), calls to missing cards drawn to
nodes of their own.

Usage: story_map_test.py HISTO HISTO_LIRE SOURCE_ROOT
"""

import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

from web_player_test import build_story

SVG = "{http://www.w3.org/2000/svg}"
STORIES = ["docs/donjon", "examples/aventure"]


def stats_sections(lire, story):
    """Entry numbers under each heading of `stats`."""
    out = subprocess.run([lire, "stats", story], capture_output=True, check=True, text=True).stdout
    sections, current = {}, None
    for line in out.splitlines():
        if not line.startswith("  "):
            current = line.split(" :")[0]
            sections[current] = set()
        else:
            m = re.search(r"\(entrée (\d+)\)", line)
            sections[current].add(int(m.group(1)))
    return sections, out


def check_story(histo, lire, source, tmp):
    sources = {n: open(os.path.join(source, n), "rb").read() for n in os.listdir(source)}
    story = build_story(histo, sources, tmp)
    listing = subprocess.run([lire, "liste", story], capture_output=True, check=True, text=True).stdout.splitlines()
    cards = int(re.match(r"(\d+) fiche", listing[-1]).group(1))
    first = next(int(l.split()[1]) for l in listing if l.startswith("*"))
    sections, stats = stats_sections(lire, story)
    missing_calls = int(re.search(r"dont (\d+) vers une fiche absente", stats).group(1))

    svg = subprocess.run([lire, "carte", story], capture_output=True, check=True).stdout
    root = ET.fromstring(svg)  # well-formed, or this raises
    assert root.tag == SVG + "svg", root.tag
    nodes = {g.get("id"): set(g.get("class").split()) for g in root.iter(SVG + "g") if "node" in g.get("class", "")}
    fiches = {int(i[len("fiche-"):]): c for i, c in nodes.items() if i.startswith("fiche-")}
    assert sorted(fiches) == list(range(1, cards + 1)), (source, sorted(fiches))
    expect = {
        "premiere": {first},
        "fin": sections["Fins (fiches sans appel)"],
        "inaccessible": next(v for k, v in sections.items() if k.startswith("Fiches inaccessibles")),
        "sans-issue": sections["Fiches sans issue (aucune fin accessible)"],
    }
    for mark, want in expect.items():
        got = {n for n, c in fiches.items() if mark in c}
        assert got == want, (source, mark, got, want)
    absent = [i for i, c in nodes.items() if "absente" in c]
    assert bool(absent) == (missing_calls > 0), (source, absent, missing_calls)
    labels = {g.get("id"): "".join(t.text or "" for t in g.iter(SVG + "text")) for g in root.iter(SVG + "g")}
    return cards, labels, expect


def main():
    histo, lire, root = (os.path.abspath(a) for a in sys.argv[1:])
    with tempfile.TemporaryDirectory() as tmp:
        for i, source in enumerate(STORIES):
            cards, labels, expect = check_story(histo, lire, os.path.join(root, source), os.path.join(tmp, str(i)))
            print(f"{source}: {cards} cards, marks {expect}")
            if source == "docs/donjon":
                # The comment is the label; the sample's loop C7 <-> C8 and
                # its cellar C1 <-> 3 have no way out.
                assert labels["fiche-1"] == "1L'entrée du donjon", labels["fiche-1"]
                assert expect["sans-issue"] == {3, 5, 6, 7}, expect
                assert labels["absente-1"] == "C2n'existe pas", labels["absente-1"]
    print("story map: every check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
