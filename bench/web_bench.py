#!/usr/bin/env python3
"""Times `histo-lire carte` and `histo-lire html` on the generated stories of
bench.py (5000 ordinary cards, and the largest story: 5000 cards, 100 MB) and
on dense ones (5000 cards of 50 or 200 calls to random cards, more than a
map shows: `carte` ends with status 4), with their peak memory by GNU time,
then opens each page in headless Chromium and reads the page's own timings:
the first card shown by the player and the frame that draws it (since the
navigation began), the page loaded, a click on a choice until the next
frame is drawn, the author view's first opening (the map read in), and a
click on a choice while the author view is open.

Usage: python3 bench/web_bench.py --histo build/histo --lire build/histo-lire [--only NAME ...]
(Debian's python3-selenium runs under /usr/bin/python3.)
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



def dense_story(count, calls, seed):
    """`count` cards of `calls` calls each to random cards (an ending every
    hundredth card)."""
    rng = random.Random(seed)
    cards = []
    for n in range(1, count + 1):
        chosen = [] if n % 100 == 0 else [("Choix %d" % k, rng.randint(1, count)) for k in range(1, calls + 1)]
        cards.append(bench.card(n, "Fiche %d" % n, chosen, rng.randint(1, 3), rng))
    return cards


STORIES = {
    "1000 cards": (lambda: bench.ordinary_story(1000, 1000), 4),
    "5000 cards": (lambda: bench.ordinary_story(5000, 5000), 10),
    "largest": (bench.largest_story, 10),
    "5000 x 50": (lambda: dense_story(5000, 50, 50), 10),
    "5000 x 200": (lambda: dense_story(5000, 200, 200), 10),
}


def timed(argv, out_path):
    """Runs `argv` into `out_path`: (wall seconds, peak resident KiB by GNU
    time or None, exit status)."""
    report = out_path + ".peak"
    prefix = [bench.TIME, "-v", "-o", report] if bench.TIME else []
    start = time.monotonic()
    with open(out_path, "wb") as out:
        status = subprocess.run(prefix + argv, stdout=out, stderr=subprocess.DEVNULL).returncode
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
    parser.add_argument("--only", nargs="*")
    args = parser.parse_args()
    tools = web_player_test.browser_tools()
    rows = []
    for name, (make, files) in STORIES.items():
        if args.only and name not in args.only:
            continue
        directory = os.path.join(HERE, "out", "web-" + name.replace(" ", "-"))
        bench.write_story(directory, make(), files)
        story = web_player_test.build_story(os.path.abspath(args.histo), {}, directory)
        svg = os.path.join(directory, "carte.svg")
        page = os.path.join(directory, "page.html")
        carte_s, carte_peak, carte_status = timed([args.lire, "carte", story], svg)
        html_s, html_peak, html_status = timed([args.lire, "html", story], page)
        if html_status != 0:
            sys.exit("histo-lire html failed with status %d on %s" % (html_status, name))
        row = [name, os.path.getsize(story), carte_s, carte_peak, carte_status, os.path.getsize(svg), html_s,
               html_peak, os.path.getsize(page)]
        if tools:
            browser = web_player_test.start_browser(*tools)
            try:
                browser.set_page_load_timeout(300)
                browser.get("file://" + page)
                browser.execute_script("localStorage.clear()")
                browser.get("file://" + page)
                first = browser.execute_script("return window.histoMesures.premiereFiche")
                paint = browser.execute_script("return window.histoMesures.premiereImage")
                loaded = browser.execute_script(
                    "var t = performance.getEntriesByType('navigation')[0]; return t.loadEventEnd")
                click = browser.execute_async_script(
                    "var done = arguments[0], t0 = performance.now();"
                    "document.querySelector('#choix button').click();"
                    "requestAnimationFrame(function () { setTimeout(function () { done(performance.now() - t0); }, 0); });")
                author = browser.execute_async_script(
                    "var done = arguments[0], t0 = performance.now();"
                    "document.getElementById('vue-auteur').click();"
                    "requestAnimationFrame(function () { setTimeout(function () { done(performance.now() - t0); }, 0); });")
                # A click on a choice with the author view open: the card
                # marked on the map and in the list as well.
                author_click = browser.execute_async_script(
                    "var done = arguments[0], t0 = performance.now();"
                    "document.querySelector('#choix button').click();"
                    "requestAnimationFrame(function () { setTimeout(function () { done(performance.now() - t0); }, 0); });")
                row += [first, paint, loaded, click, author, author_click]
            finally:
                browser.quit()
        rows.append(row)
    print("| story | story file | carte | carte peak | SVG | html | html peak | page | first card | card drawn"
          " | page loaded | click | author view | author click |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|")

    def mib(kib):
        return "-" if kib is None else "%.0f MB" % (kib / 1024)

    for r in rows:
        svg = "%.1f MB" % (r[5] / 1e6) if r[4] == 0 else "none (status %d)" % r[4]
        cells = [r[0], "%.1f MB" % (r[1] / 1e6), "%.2f s" % r[2], mib(r[3]), svg, "%.2f s" % r[6], mib(r[7]),
                 "%.1f MB" % (r[8] / 1e6)]
        cells += ["%.0f ms" % v for v in r[9:]]
        print("| " + " | ".join(cells) + " |")

if __name__ == "__main__":
    main()
