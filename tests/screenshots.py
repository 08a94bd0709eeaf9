#!/usr/bin/env python3
"""Makes docs/player.png (the sample story's page, a few choices in) and
docs/carte.svg and docs/carte.png (its map) with the browser test's tools.

Usage: /usr/bin/python3 tests/screenshots.py build/histo build/histo-lire
"""

import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests"))
import web_player_test as w  # noqa: E402


def main():
    histo, lire = (os.path.abspath(a) for a in sys.argv[1:3])
    tools = w.browser_tools()
    if tools is None:
        sys.exit("chromium, chromedriver or python3-selenium missing")
    docs = os.path.join(ROOT, "docs")
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(ROOT, "docs", "donjon")
        sources = {n: open(os.path.join(source, n), "rb").read() for n in os.listdir(source)}
        story = w.build_story(histo, sources, os.path.join(tmp, "donjon"))
        url = w.page_of(lire, story, os.path.join(tmp, "donjon.html"))
        with open(os.path.join(docs, "carte.svg"), "wb") as f:
            subprocess.run([lire, "carte", story], stdout=f, check=True)
        browser = w.start_browser(*tools, width=1280, height=900)
        try:
            page = w.Page(browser)
            browser.get(url)
            browser.execute_script("localStorage.clear()")
            browser.get(url)
            page.choose(2)
            page.click("vue-auteur")
            browser.save_screenshot(os.path.join(docs, "player.png"))
            browser.get("file://" + os.path.join(docs, "carte.svg"))
            browser.set_window_size(700, 800)
            browser.save_screenshot(os.path.join(docs, "carte.png"))
        finally:
            browser.quit()
    print("docs/player.png, docs/carte.svg, docs/carte.png")


if __name__ == "__main__":
    main()
