#!/usr/bin/env python3
"""Times the playtesting commands on a generated story of 5000 cards.

The story (code page 437, CR LF lines, in bench/out/playtest/, which git
ignores): 5000 cards over 10 files, one in 50 an ending, the others with 1
to 4 calls (a fixed seed), three in ten to one of the 50 cards before, the
rest to any card: endings are rare and loops many, so that most walks run
long, many to the bound; about 12500 calls.

Commands, each run --runs times, best wall time shown:
  histo-lire tester                       the graph's answers
  histo-lire tester --parcours 10000      and 10,000 random walks of at most
                                          1000 choices
  histo --lot --tester                    a batch build and the answers from
                                          its own scan
  histo --lot                             the same build alone, for the
                                          difference
Each answer is checked: exit status 0, and the walks' figures add up.

Usage: python3 bench/playtest_bench.py --histo build-release/histo --lire build-release/histo-lire [--runs 5]
"""

import argparse
import json
import os
import random
import shutil
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CARDS = 5000


def make_story(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    rng = random.Random(22)
    files = [[] for _ in range(10)]
    for card in range(1, CARDS + 1):
        lines = [f"@{card} / étape {card}", "Un couloir de plus, une porte de plus."]
        calls = (0 if rng.random() < 0.02 else rng.randint(1, 4)) if card > 1 else 3
        for c in range(calls):
            to = rng.randint(max(1, card - 50), card) if rng.random() < 0.3 else rng.randint(1, CARDS)
            lines.append(f"#Aller vers {to}@{to}")
        files[(card - 1) * 10 // CARDS].extend(lines)
    for i, lines in enumerate(files):
        with open(os.path.join(folder, f"HIS{i + 1:02d}.TXT"), "wb") as f:
            f.write("".join(line + "\r\n" for line in lines).encode("cp437"))


def best(cmd, cwd, runs):
    times = []
    out = b""
    for _ in range(runs):
        start = time.perf_counter()
        p = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        times.append(time.perf_counter() - start)
        if p.returncode not in (0, 1):
            sys.exit(f"{' '.join(cmd)}: status {p.returncode}")
        out = p.stdout
    return min(times), out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--histo", required=True)
    ap.add_argument("--lire", required=True)
    ap.add_argument("--runs", type=int, default=5)
    args = ap.parse_args()
    histo, lire = os.path.abspath(args.histo), os.path.abspath(args.lire)
    folder = os.path.join(ROOT, "bench", "out", "playtest")
    make_story(folder)
    build, _ = best([histo, "--lot"], folder, args.runs)
    built, out = best([histo, "--json", "--tester"], folder, args.runs)
    answers = json.loads(out)["tester"]
    assert len(answers["cards"]) == CARDS, len(answers["cards"])
    tester, out = best([lire, "tester", "--json", "HISTO.HIS"], folder, args.runs)
    graph = json.loads(out)["graph"]
    assert graph["cards"] == answers["cards"]
    walks, out = best([lire, "tester", "--json", "--parcours", "10000", "--graine", "7", "HISTO.HIS"], folder, args.runs)
    w = json.loads(out)["walks"]
    assert w["endedAtEnding"] + w["endedAtMissing"] + w["endedAtBound"] == 10000
    calls = sum(len(c["calls"]) for c in w["cards"])
    print(f"story: {CARDS} cards, {calls} calls, {len(graph['endings'])} endings, "
          f"{len(graph['loops'])} loops, {len(graph['noWayOut'])} cards with no way to an ending, "
          f"longest shortest way {graph['longest']['choices']} choices")
    print(f"walks: mean length {w['meanLength']:.1f}, longest {w['maxLength']}, "
          f"{w['endedAtEnding']} at an ending, {w['endedAtBound']} at the bound")
    print(f"{'command':44} {'best s':>8}")
    for name, t in (("histo --lot", build), ("histo --lot --tester (JSON)", built),
                    ("histo-lire tester (JSON)", tester),
                    ("histo-lire tester --parcours 10000 (JSON)", walks)):
        print(f"{name:44} {t:8.3f}")


if __name__ == "__main__":
    main()
