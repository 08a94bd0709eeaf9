#!/usr/bin/env python3
"""Times `histo-lire livre` on generated stories: 5000 cards of about 200
bytes (three calls each) and the largest story of bench.py (5000 cards,
100 MB), as an EPUB and as a PDF, with the peak memory by GNU time and the
size of the book. Each is run --runs times; the best wall time is shown.
A book the build cannot write shows its status.

Usage: python3 bench/book_bench.py --histo build-release/histo --lire build-release/histo-lire [--runs 3]
"""

import argparse
import os
import random
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests"))
import bench  # noqa: E402
import web_player_test  # noqa: E402


def small_story(count, seed):
    """Cards of about 200 bytes: a header, two lines of text, three calls."""
    rng = random.Random(seed)
    cards = []
    for n in range(1, count + 1):
        calls = [("Continuer", n % count + 1), ("Revenir", 1), ("Le couloir", rng.randint(1, count))]
        cards.append(bench.card(n, "Fiche %d" % n, calls, 1, rng))
    return cards


STORIES = {
    "5000 x 200 B": (lambda: small_story(5000, 200), 2),
    "largest": (bench.largest_story, 10),
}


def timed(argv, out_dir):
    report = os.path.join(out_dir, "peak.txt")
    prefix = [bench.TIME, "-v", "-o", report] if bench.TIME else []
    start = time.monotonic()
    status = subprocess.run(prefix + argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=out_dir).returncode
    wall = time.monotonic() - start
    peak = None
    if bench.TIME:
        with open(report) as f:
            for line in f:
                if "Maximum resident set size" in line:
                    peak = int(line.split(":")[1])
        os.remove(report)
    return wall, peak, status


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--histo", required=True)
    parser.add_argument("--lire", required=True)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    print("| story | story file | card bytes | book | best time | peak | book size |")
    print("|---|---|---|---|---|---|---|")
    for name, (make, files) in STORIES.items():
        directory = os.path.join(HERE, "out", "book-" + name.split()[0])
        cards = make()
        bench.write_story(directory, cards, files)
        story = web_player_test.build_story(os.path.abspath(args.histo), {}, directory)
        for kind in ("epub", "pdf"):
            book = os.path.join(directory, "livre." + kind)
            best = None
            for _ in range(args.runs):
                wall, peak, status = timed([args.lire, "livre", story, book, "--titre", "Banc"], directory)
                if status != 0:
                    best = (None, None, status)
                    break
                if best is None or wall < best[0]:
                    best = (wall, peak, status)
            wall, peak, status = best
            cells = [name, "%.1f MB" % (os.path.getsize(story) / 1e6), "%.0f" % (sum(map(len, cards)) / len(cards)),
                     kind.upper()]
            if status != 0:
                cells += ["status %d" % status, "-", "-"]
            else:
                cells += ["%.2f s" % wall, "-" if peak is None else "%.0f MB" % (peak / 1024),
                          "%.1f MB" % (os.path.getsize(book) / 1e6)]
            print("| " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
