#!/usr/bin/env python3
"""Times the proofreading of a batch build on a generated story and prints
one table.

The story (code page 437, CR LF lines, in bench/out/proof/, which git
ignores): 5000 cards, each a header, about 200 bytes of French prose drawn
from a few hundred words (with a few names the dictionary does not know,
and some typography to tell) and one call. For each of `histo --json`,
`histo --relecture=typographie --json`, `histo --relecture=orthographe
--json` and `histo --relecture --json`, the best wall time of --runs runs;
the proofreading's own cost is the difference with the plain build. Every
run is checked: exit status 0 and the document's findings of the kinds
asked. The goal: the whole spelling within 1 s.

Usage: bench/proof_bench.py --histo build-bench/histo [--runs 5]
"""
import argparse
import json
import os
import random
import subprocess
import sys
import time

WORDS = ("le la les un une des du de et ou mais donc car ni vous nous il elle ils elles son sa ses leur "
         "chemin forêt rivière pont château porte clé épée lanterne village auberge marchand garde "
         "soldat reine roi prince sorcière dragon loup corbeau nuit jour matin soir pluie vent orage "
         "pierre mur tour escalier cave grenier couloir salle table chaise lit coffre livre carte "
         "marcher courir ouvrir fermer prendre donner voir entendre sentir attendre partir revenir "
         "grand petit vieux jeune sombre clair froid chaud lourd léger étrange calme bruyant lent "
         "rapide fidèle perdu caché ancien nouveau vers sous sur dans avec sans pour contre entre "
         "avant après pendant toujours jamais souvent encore déjà bientôt ici là loin près").split()
NAMES = ["Zorglub", "Mirevault", "Kastelor", "Brunehilde"]


def story(directory, cards=5000, size=200, seed=21):
    rng = random.Random(seed)
    os.makedirs(directory, exist_ok=True)
    for name in os.listdir(directory):
        os.remove(os.path.join(directory, name))
    out = []
    for n in range(1, cards + 1):
        out.append("@%d / %s" % (n, " ".join(rng.choice(WORDS) for _ in range(3))))
        text = []
        length = 0
        while length < size:
            word = rng.choice(NAMES) if rng.random() < 0.02 else rng.choice(WORDS)
            text.append(word)
            length += len(word) + 1
        line = " ".join(text)
        if n % 7 == 0:
            line += " !"
        out.append(line[0].upper() + line[1:] + ".")
        out.append("#Continuer vers le %s@%d" % (rng.choice(WORDS), n % cards + 1))
    with open(os.path.join(directory, "HIS1.TXT"), "wb") as f:
        f.write("".join(l + "\r\n" for l in out).encode("cp437"))


def best(histo, directory, args, runs, want):
    times = []
    for _ in range(runs):
        start = time.monotonic()
        run = subprocess.run([histo, *args], cwd=directory, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        times.append(time.monotonic() - start)
        if run.returncode != 0:
            sys.exit("%s: status %d: %s" % (" ".join(args), run.returncode, run.stderr.decode()))
        codes = {d["code"] for d in json.loads(run.stdout)["diagnostics"]}
        if not want <= codes or (not want and codes):
            sys.exit("%s: findings %s, wanted %s" % (" ".join(args), sorted(codes), sorted(want)))
    return min(times)


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--histo", required=True)
    p.add_argument("--runs", type=int, default=5)
    a = p.parse_args()
    histo = os.path.abspath(a.histo)
    directory = os.path.join(os.path.dirname(os.path.abspath(__file__)), "out", "proof")
    story(directory)
    spelling = os.path.exists("/usr/share/hunspell/fr_FR.dic")
    rows = [("histo --json", ["--json"], set()),
            ("--relecture=typographie", ["--relecture=typographie", "--json"], {"espace-avant-ponctuation"})]
    if spelling:
        rows += [("--relecture=orthographe", ["--relecture=orthographe", "--json"], {"orthographe"}),
                 ("--relecture", ["--relecture", "--json"], {"orthographe", "espace-avant-ponctuation"})]
    else:
        print("hunspell-fr missing: the spelling is not timed")
    size = os.path.getsize(os.path.join(directory, "HIS1.TXT"))
    print("5000 cards, %d bytes, best of %d runs" % (size, a.runs))
    print("%-26s %9s %12s" % ("command", "wall (s)", "proofing (s)"))
    base = None
    for label, args, want in rows:
        t = best(histo, directory, args, a.runs, want)
        base = t if base is None else base
        print("%-26s %9.3f %12s" % (label, t, "" if t is base else "%.3f" % (t - base)))


if __name__ == "__main__":
    main()
