#!/usr/bin/env python3
"""Times `histo-lire carte` and `histo-lire html` on the generated stories of
bench.py (5000 ordinary cards, and the largest story: 5000 cards, 100 MB),
then opens each page in headless Chromium and reads the page's own timings:
the first card shown by the player and the frame that draws it (since the
navigation began), the page loaded, a click on a choice until the next
frame is drawn, and the author view's first opening (the map read in).

Usage: python3 bench/web_bench.py --histo build/histo --lire build/histo-lire [--only NAME ...]
(Debian's python3-selenium runs under /usr/bin/python3.)
"""

import argparse
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests"))
import bench  # noqa: E402
import web_player_test  # noqa: E402

STORIES = {
    "1000 cards": (lambda: bench.ordinary_story(1000, 1000), 4),
    "5000 cards": (lambda: bench.ordinary_story(5000, 5000), 10),
    "largest": (bench.largest_story, 10),
}


def timed(argv, out_path):
    start = time.monotonic()
    with open(out_path, "wb") as out:
        subprocess.run(argv, stdout=out, check=True)
    return time.monotonic() - start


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
        carte_s = timed([args.lire, "carte", story], svg)
        html_s = timed([args.lire, "html", story], page)
        row = [name, os.path.getsize(story), carte_s, os.path.getsize(svg), html_s, os.path.getsize(page)]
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
                row += [first, paint, loaded, click, author]
            finally:
                browser.quit()
        rows.append(row)
    print("| story | story file | carte | SVG | html | page | first card | card drawn | page loaded | click | author view |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    for r in rows:
        cells = [r[0], "%.1f MB" % (r[1] / 1e6), "%.2f s" % r[2], "%.1f MB" % (r[3] / 1e6), "%.2f s" % r[4],
                 "%.1f MB" % (r[5] / 1e6)]
        cells += ["%.0f ms" % v for v in r[6:]]
        print("| " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
