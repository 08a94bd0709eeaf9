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

Each figure is also given against its floor, measured in the same run: `html`,
and `html --carte=non` (the page without its map: the writing of the page
alone), against `iconv -f CP437 -t UTF-8` of the same story file (the bytes
turned into UTF-8 and nothing else); `carte` against Graphviz's own program laying
out the same graph (the DOT of `histo-lire graphe`, written beforehand and not
timed, with the attributes `carte` gives it, by the engine `carte` picks:
`dot` up to 100 calls, `sfdp` without the calls' labels above); each peak
memory against the story file's size. A floor whose tool is missing (`iconv`,
Graphviz's `dot` and `sfdp`, Debian's `graphviz`) is left out, said once.

Usage: python3 bench/web_bench.py --histo build/histo --lire build/histo-lire [--only NAME ...] [--runs N]
(Debian's python3-selenium runs under /usr/bin/python3.)
"""

import argparse
import os
import random
import re
import shutil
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


def timed(argv, out_path, runs=1):
    """Runs `argv` into `out_path` `runs` times: (the best wall seconds, the
    peak resident KiB of that run by GNU time or None, its exit status)."""
    return min((timed_once(argv, out_path) for _ in range(runs)), key=lambda r: r[0])


def timed_once(argv, out_path):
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


RANKED_CALLS = 100  # export/story_map.h kMapRankedCalls
MOST_CALLS = 20000  # kMapMostCalls: no map above
# What `carte` sets on the graph, its nodes and its calls.
MAP_ATTRIBUTES = ["-Gfontname=sans-serif", "-Nfontname=sans-serif", "-Efontname=sans-serif", "-Efontsize=10"]
SCALED_ATTRIBUTES = ["-Goverlap=scale", "-Goutputorder=edgesfirst"]
EDGE_LABEL = re.compile(r' \[label="(?:[^"\\]|\\.)*"(?:, )?')


def map_floor(lire, story, directory):
    """The command that lays out with Graphviz's own program the graph that
    `carte` lays out, its DOT file written first; None when there is no
    map or no such program."""
    dot = subprocess.run([lire, "graphe", story], capture_output=True, check=True, text=True).stdout
    calls = sum(1 for line in dot.splitlines() if " -> " in line)
    engine = "dot" if calls <= RANKED_CALLS else "sfdp"
    if calls > MOST_CALLS or shutil.which(engine) is None:
        return None
    if engine == "sfdp":
        lines = []
        for line in dot.splitlines(keepends=True):
            if " -> " in line:
                line = EDGE_LABEL.sub(" [", line, count=1).replace(" [];", ";")
            lines.append(line)
        dot = "".join(lines)
    path = os.path.join(directory, "graphe.dot")
    with open(path, "w", encoding="utf-8") as f:
        f.write(dot)
    return [engine] + MAP_ATTRIBUTES + (SCALED_ATTRIBUTES if engine == "sfdp" else []) + ["-Tsvg", path]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--histo", required=True)
    parser.add_argument("--lire", required=True)
    parser.add_argument("--only", nargs="*")
    parser.add_argument("--runs", type=int, default=1, help="best of N runs of each command (not of the browser)")
    args = parser.parse_args()
    tools = web_player_test.browser_tools()
    iconv = shutil.which("iconv")
    if iconv is None:
        print("no iconv: the floor of html is left out", file=sys.stderr)
    if shutil.which("dot") is None or shutil.which("sfdp") is None:
        print("no dot or sfdp (Debian's graphviz): the floor of carte is left out", file=sys.stderr)
    rows = []
    ratios = []
    for name, (make, files) in STORIES.items():
        if args.only and name not in args.only:
            continue
        directory = os.path.join(HERE, "out", "web-" + name.replace(" ", "-"))
        bench.write_story(directory, make(), files)
        story = web_player_test.build_story(os.path.abspath(args.histo), {}, directory)
        svg = os.path.join(directory, "carte.svg")
        page = os.path.join(directory, "page.html")
        carte_s, carte_peak, carte_status = timed([args.lire, "carte", story], svg, args.runs)
        html_s, html_peak, html_status = timed([args.lire, "html", story], page, args.runs)
        if html_status != 0:
            sys.exit("histo-lire html failed with status %d on %s" % (html_status, name))
        bare = timed([args.lire, "html", "--carte=non", story], os.path.join(directory, "page-sans-carte.html"),
                     args.runs)
        if bare[2] != 0:
            sys.exit("histo-lire html --carte=non failed with status %d on %s" % (bare[2], name))
        floors = {}
        layout = map_floor(args.lire, story, directory)
        if layout is not None:
            floors["carte"] = timed(layout, os.path.join(directory, "graphe.svg"), args.runs)
        if iconv is not None:
            floors["html"] = timed([iconv, "-f", "CP437", "-t", "UTF-8", story], os.path.join(directory, "iconv.txt"),
                                   args.runs)
        size = os.path.getsize(story)
        ratios.append([name, size, carte_s, carte_peak, floors.get("carte"), html_s, html_peak, floors.get("html"),
                       bare])
        row = [name, size, carte_s, carte_peak, carte_status, os.path.getsize(svg), html_s,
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

    # The same run's floors: the time of Graphviz's own layout (carte) and
    # of iconv (html, and html without its map), each peak memory against
    # the story file's size.
    print()
    print("| story | carte | layout | carte : layout | carte peak : story | layout peak : story"
          " | html | iconv | html : iconv | html peak : story | iconv peak : story"
          " | html --carte=non | : iconv | peak : story |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|")

    def against(value, floor):
        return "-" if value is None or not floor else "%.2f" % (value / floor)

    for name, size, carte_s, carte_peak, carte_floor, html_s, html_peak, html_floor, bare in ratios:
        cells = [name]
        for own_s, own_peak, floor in ((carte_s, carte_peak, carte_floor), (html_s, html_peak, html_floor)):
            floor_s, floor_peak, floor_status = floor if floor else (None, None, None)
            if floor_status not in (None, 0):
                sys.exit("a floor command failed with status %d on %s" % (floor_status, name))
            cells += ["%.2f s" % own_s, "-" if floor_s is None else "%.2f s" % floor_s, against(own_s, floor_s),
                      against(own_peak and own_peak * 1024, size),
                      against(floor_peak and floor_peak * 1024, size)]
        iconv_s = html_floor[0] if html_floor else None
        cells += ["%.2f s" % bare[0], against(bare[0], iconv_s), against(bare[1] and bare[1] * 1024, size)]
        print("| " + " | ".join(cells) + " |")

if __name__ == "__main__":
    main()
