#!/usr/bin/env python3
"""Times the book's PDF: 5000 sections of 200 bytes of text (French words,
one to three choices, an ending every hundredth section), typeset by the
test program book_pdf_probe in A5, best of --runs, with its pages, size and
peak memory (GNU time when present).

Usage: python3 bench/book_pdf_bench.py --probe build-release/book_pdf_probe [--runs 3] [--sections 5000]
"""

import argparse
import json
import os
import random
import shutil
import subprocess
import tempfile
import time

WORDS = ("le chevalier traverse une forêt sombre où résonnent des hurlements inquiétants ; au loin "
         "une forteresse abandonnée domine la vallée et les villageois racontent qu'un dragon garde "
         "un trésor inestimable depuis toujours").split()


def book(count, size, seed=1):
    rng = random.Random(seed)
    sections = []
    for n in range(1, count + 1):
        text = ""
        while len(text.encode()) < size:
            text += rng.choice(WORDS) + " "
        choices = [] if n % 100 == 0 else [
            {"label": "Choix %d" % k, "section": rng.randint(1, count)} for k in range(rng.randint(1, 3))]
        sections.append({"paragraphs": [text.strip().capitalize() + "."], "choices": choices})
    return {"title": "Banc d'essai", "author": "histo", "sections": sections}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--probe", required=True)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--sections", type=int, default=5000)
    ap.add_argument("--bytes", type=int, default=200)
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        book_file = os.path.join(tmp, "book.json")
        with open(book_file, "w", encoding="utf-8") as f:
            json.dump(book(args.sections, args.bytes), f, ensure_ascii=False)
        pdf = os.path.join(tmp, "livre.pdf")
        best = None
        for _ in range(args.runs):
            start = time.perf_counter()
            subprocess.run([args.probe, book_file, pdf], check=True)
            took = time.perf_counter() - start
            best = took if best is None else min(best, took)
        peak = ""
        if shutil.which("time") or os.path.exists("/usr/bin/time"):
            out = subprocess.run(["/usr/bin/time", "-f", "%M", args.probe, book_file, pdf], capture_output=True,
                                 text=True, check=True).stderr.strip().splitlines()[-1]
            peak = ", peak %.0f MB" % (int(out) / 1024)
        pages = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True).stdout if shutil.which("pdfinfo") else ""
        pages = next((l.split()[-1] for l in pages.splitlines() if l.startswith("Pages:")), "?")
        print("PDF of %d sections x %d B: %.2f s (best of %d), %s pages, %.1f MB%s" %
              (args.sections, args.bytes, best, args.runs, pages, os.path.getsize(pdf) / 1e6, peak))


if __name__ == "__main__":
    main()
