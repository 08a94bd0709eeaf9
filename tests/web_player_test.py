#!/usr/bin/env python3
"""The web page of `histo-lire html`, played in a real browser (headless
Chromium driven by Selenium).

On the sample story (docs/donjon): follow choices to the ending, go back,
reload and find the same card, meet a call to a missing card, print to PDF
and find every numbered section. On a story whose texts hold "<script>",
"&" and every code page 437 byte: the texts show as written, no markup
gets through. The page's Content-Security-Policy lets the player alone run
(by its hash): no violation while it plays, and markup slipped into the page
does not run. A story of more calls than a map shows: the author view says
why there is no map and still plays. The builder's page (histo --page):
texts in paragraphs, French no-break spaces, lines kept with --lignes, and
texts in UTF-8 shown as written.

Usage: web_player_test.py HISTO HISTO_LIRE SOURCE_DIR
Exits 77 (skipped) when Chromium, chromedriver or Selenium is missing.
"""

import base64
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile
import zlib

SKIP = 77


def browser_tools():
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    driver = shutil.which("chromedriver")
    try:
        import selenium  # noqa: F401
    except ImportError:
        return None
    if not chromium or not driver:
        return None
    return chromium, driver


def start_browser(chromium, driver, width=900, height=1000, profile=None):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                f"--window-size={width},{height}", "--lang=fr"):
        options.add_argument(arg)
    # A profile of its own: the path kept for the same story by another run
    # (file:// pages share one origin) would answer for this one.
    if profile:
        options.add_argument(f"--user-data-dir={profile}")
    # The console, where Chromium reports what the page's policy refused.
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    browser = webdriver.Chrome(service=Service(driver), options=options)
    # Each document records the violations of its policy from its start
    # (a script the browser itself adds, which the policy does not govern).
    browser.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": (
        "window.histoViolations = [];"
        "document.addEventListener('securitypolicyviolation', function (e) {"
        " window.histoViolations.push(e.effectiveDirective + ' ' + e.blockedURI); });")})
    return browser


def build_story(histo, sources, directory):
    """Runs the builder (/T, F10 on the defaults) over `sources` (name ->
    bytes) in `directory`; gives the story file's path."""
    os.makedirs(directory, exist_ok=True)
    for name, data in sources.items():
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)
    subprocess.run([histo, "/T"], cwd=directory, input=b"\0D", stdout=subprocess.DEVNULL, check=True)
    path = os.path.join(directory, "HISTO.HIS")
    assert os.path.exists(path), "the builder made no story file"
    return path


def page_of(lire, story, out, options=()):
    with open(out, "wb") as f:
        subprocess.run([lire, "html", *options, story], stdout=f, check=True)
    return "file://" + os.path.abspath(out)


def paragraphs(text):
    """A card's text as the page lays it out: consecutive lines are one
    paragraph, joined by a space; an empty line ends one; blanks at the end
    of a line are dropped."""
    out, current = [], []
    for line in text.split("\n"):
        line = line.rstrip(" \t")
        if line:
            current.append(line)
        elif current:
            out.append(" ".join(current))
            current = []
    if current:
        out.append(" ".join(current))
    return out


class Page:
    def __init__(self, browser):
        self.b = browser

    def js(self, script, *args):
        return self.b.execute_script(script, *args)

    def title(self):
        return self.js("return document.getElementById('fiche-titre').textContent")

    def text(self):
        return self.js("return document.getElementById('fiche-texte').textContent")

    def paragraphs(self):
        return self.js("return [...document.querySelectorAll('#fiche-texte > p')].map(p => p.textContent)")

    def choices(self):
        return self.js("return [...document.querySelectorAll('#choix button')].map(b => b.textContent)")

    def click(self, element_id):
        self.b.find_element("id", element_id).click()

    def choose(self, n):
        self.b.find_element("css selector", f"#choix li:nth-child({n}) button").click()

    def key(self, key):
        from selenium.webdriver.common.action_chains import ActionChains
        ActionChains(self.b).send_keys(key).perform()

    def focused(self):
        return self.js("return document.activeElement.id")


def check(cond, what):
    if not cond:
        raise AssertionError(what)


def pdf_outline_titles(pdf):
    """The titles of a PDF's outline, as Chromium writes them (literal or
    UTF-16 hex strings, in plain or deflated objects)."""
    chunks = [pdf]
    for m in re.finditer(rb"stream\r?\n(.*?)endstream", pdf, re.S):
        try:
            chunks.append(zlib.decompress(m.group(1)))
        except zlib.error:
            pass
    titles = []
    for chunk in chunks:
        for m in re.finditer(rb"/Title\s*(\((?:\\.|[^\\)])*\)|<[0-9A-Fa-f]*>)", chunk):
            s = m.group(1)
            if s.startswith(b"<"):
                raw = bytes.fromhex(s[1:-1].decode())
                titles.append(raw[2:].decode("utf-16-be") if raw.startswith(b"\xfe\xff") else raw.decode("latin-1"))
            else:
                titles.append(s[1:-1].decode("latin-1"))
    return titles


def wait_until_kept(b, url, length, seconds=20):
    """Waits until a page in another tab (another renderer) reads, in the
    browser's storage, a kept path of `length` cards."""
    probe = os.path.join(os.path.dirname(url[len("file://"):]), "sonde.html")
    with open(probe, "w", encoding="utf-8") as f:
        f.write("<!doctype html><title>sonde</title>")
    main = b.current_window_handle
    b.switch_to.new_window("tab")
    b.get("file://" + probe)
    read = ("return Object.keys(localStorage).filter(k => k.startsWith('histo:'))"
            ".map(k => JSON.parse(localStorage.getItem(k)).path.length)")
    deadline = time.monotonic() + seconds
    while length not in b.execute_script(read) and time.monotonic() < deadline:
        time.sleep(0.05)
    kept = b.execute_script(read)
    b.close()
    b.switch_to.window(main)
    check(length in kept, f"the browser never kept a path of {length} cards: {kept}")


def sample_story(page, url):
    b = page.b
    # The browser's profile is new: nothing kept yet.
    b.get(url)
    check(page.title() == "Fiche 1", f"starts at the first card, not {page.title()!r}")
    check(page.text() == "Vous êtes devant la porte du donjon. Une torche brûle à côté.", repr(page.text()))
    check(page.choices() == ["1. Entrer dans le donjon", "2. Prendre la torche"], repr(page.choices()))
    check(page.js("return document.getElementById('retour').disabled"), "no card to go back to")
    # By the keyboard alone: "1" follows the first call, the focus goes to
    # the new text, which is announced.
    page.key("1")
    check(page.title() == "Fiche 2", page.title())
    check(page.focused() == "fiche-titre", f"focus on {page.focused()!r}")
    check(page.js("return document.querySelector('#fiche').getAttribute('aria-labelledby')") == "fiche-titre", "label")
    check(page.js("return document.getElementById('annonce').getAttribute('aria-live')") == "polite", "aria-live")
    page.choose(1)  # Passer sans bruit
    check(page.title() == "Fiche 4", page.title())
    check(page.choices() == [], "an ending has no choice")
    check(page.js("return !document.getElementById('fin').hidden"), "the ending is said")
    # Back, then forward through the path taken.
    page.click("retour")
    check(page.title() == "Fiche 2", "back to 2")
    page.click("avance")
    check(page.title() == "Fiche 4", "forward to 4")
    page.click("retour")
    page.click("retour")
    check(page.title() == "Fiche 1", "back to 1")
    page.choose(2)  # Prendre la torche
    page.choose(1)  # Descendre l'escalier
    check(page.title() == "Fiche C1", page.title())
    check(page.js("return document.getElementById('avance').disabled"), "a choice drops what lay ahead")
    # A reload resumes where the reader was, path included, even when the
    # click came before the page had read the card's text. Under a heavy load
    # Chromium now and then hands a reloaded page an empty storage (seen:
    # getItem null and length 0, while another tab reads the path): the page
    # then starts at the first card without writing over the kept path, and
    # the next reload finds it. The reload waits until another tab sees the
    # path kept.
    wait_until_kept(b, url, 3)
    b.refresh()
    for _ in range(3):
        if page.js("return window.histoMesures.repris"):
            break
        check(page.title() == "Fiche 1", f"nothing kept was found, yet the page shows {page.title()!r}")
        b.refresh()
    check(page.title() == "Fiche C1", f"after reload: {page.title()!r}")
    # Its text comes after the player in the page: shown once it is read.
    check(page.text() == "Une cave humide. Un passage mène plus loin.", repr(page.text()))
    page.click("retour")
    check(page.title() == "Fiche 3", "the path survives the reload")
    page.click("avance")
    # A call to a missing card is shown as such and cannot be followed.
    missing = page.choices()[0]
    check("C2" in missing and "n'existe pas" in missing, missing)
    check(b.find_element("css selector", "#choix li:nth-child(1) button").get_attribute("aria-disabled") == "true",
          "the missing card's button says it is disabled")
    page.choose(1)
    check(page.title() == "Fiche C1", "a missing card is not followed")
    check(page.js("return document.getElementById('annonce').textContent") == "La fiche C2 n'existe pas.", "said")
    # Restart.
    page.click("recommencer")
    check(page.title() == "Fiche 1", "restart")
    # The author view: the map with the current card marked; a click on a
    # card of the map jumps there.
    check(page.js("return document.getElementById('auteur').hidden"), "the reader's view has no map")
    page.click("vue-auteur")
    check(page.js("return document.querySelectorAll('#carte g.node.fiche').length") == 8, "one node per card")
    check(page.js("return document.querySelector('#carte g.actuelle').id") == "fiche-1", "current card marked")
    b.find_element("css selector", "#carte #fiche-6").click()
    check(page.title() == "Fiche C7", page.title())
    check(page.js("return document.querySelector('#carte g.actuelle').id") == "fiche-6", "mark follows")
    check("sans issue" in page.js("return document.getElementById('auteur-fiche').textContent"), "trap said")
    page.click("vue-auteur")
    # The print view: the story as a gamebook.
    b.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": "print"})
    heads = page.js("return [...document.querySelectorAll('#livre .paragraphe h2')]"
                    ".filter(h => h.offsetParent !== null).map(h => h.textContent)")
    check(heads == [str(n) for n in range(1, 9)], repr(heads))
    check(page.js("return document.getElementById('lecture').offsetParent") is None, "the player is not printed")
    first = page.js("return document.getElementById('paragraphe-1').innerText")
    check("Entrer dans le donjon : rendez-vous au 2" in first and "Prendre la torche : rendez-vous au 3" in first, first)
    cave = page.js("return document.getElementById('paragraphe-5').innerText")
    check("Suivre le passage : la fiche C2 n'existe pas" in cave, cave)
    b.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": ""})
    check(violations(page) == ([], []), f"the policy refused something: {violations(page)}")
    pdf = base64.b64decode(b.execute_cdp_cmd("Page.printToPDF", {"generateDocumentOutline": True})["data"])
    check(pdf.startswith(b"%PDF"), "a PDF")
    titles = pdf_outline_titles(pdf)
    for n in range(1, 9):
        check(str(n) in titles, f"section {n} in the PDF's outline {titles!r}")


def map_on_a_phone(tools, url, profile):
    """The author view's map on a phone's narrow window in the dark theme:
    no white box, labels that can be read, the panel within the screen,
    and zoom and pan by the buttons, Ctrl and the wheel, and a drag."""
    from selenium.webdriver.common.action_chains import ActionChains
    b = start_browser(*tools, width=390, height=844, profile=profile)
    try:
        page = Page(b)
        b.execute_cdp_cmd("Emulation.setEmulatedMedia",
                          {"media": "", "features": [{"name": "prefers-color-scheme", "value": "dark"}]})
        b.get(url)
        page.click("recommencer")
        page.click("vue-auteur")
        style = lambda selector, prop: page.js(
            "return getComputedStyle(document.querySelector(arguments[0]))[arguments[1]]", selector, prop)
        page_fond = style("html", "backgroundColor")
        check(style("#carte", "backgroundColor") == page_fond, f"the map's panel is {style('#carte', 'backgroundColor')}")
        check(style("#carte .graph > polygon", "fill") == "none", "the graph's own white background is drawn")
        check(style("#carte .node.fiche:not(.premiere) polygon", "fill") != "rgb(255, 255, 255)", "a white card")
        check(style("#carte .edge text", "fill") not in ("rgb(0, 0, 0)", "black"), "black labels on a dark panel")
        check(style("#carte .premiere text", "fill") == "rgb(31, 29, 26)", "dark text on a light fill")
        # Within the screen, and readable: a card's label at least 10 px high.
        check(page.js("return document.documentElement.scrollWidth <= window.innerWidth"), "the page scrolls sideways")
        check(page.js("return document.getElementById('carte').getBoundingClientRect().right <= window.innerWidth"),
              "the map's panel is wider than the screen")
        label = page.js("return document.querySelector('#carte #fiche-2 text').getBoundingClientRect().height")
        check(label >= 10, f"a card's label is {label} px high")
        width = lambda: page.js("return document.querySelector('#carte svg').getBoundingClientRect().width")
        start = width()
        page.click("carte-plus")
        check(abs(width() / start - 1.25) < 0.01, f"+ made {start} into {width()}")
        page.click("carte-moins")
        check(abs(width() - start) < 1, f"- gave {width()}, not {start}")
        page.click("carte-entiere")
        fits = page.js("var box = document.getElementById('carte'), r = box.querySelector('svg').getBoundingClientRect();"
                       "return r.width <= box.clientWidth + 1 && r.height <= box.clientHeight + 1")
        check(fits, "the whole map does not fit its panel")
        check(page.js("return document.getElementById('carte-echelle').textContent").endswith(" %"), "the scale")
        # Ctrl and the wheel (a touchpad's pinch) zoom where the pointer is.
        before = width()
        page.js("var box = document.getElementById('carte'), r = box.getBoundingClientRect();"
                "box.dispatchEvent(new WheelEvent('wheel', {deltaY: -300, ctrlKey: true, bubbles: true, cancelable: true,"
                " clientX: r.left + 20, clientY: r.top + 20}))")
        check(width() > 2 * before, f"Ctrl and the wheel: {before} to {width()}")
        # A drag pans the map and does not go to the card it ends on.
        title = page.title()
        scrolled = page.js("return document.getElementById('carte').scrollLeft")
        box = b.find_element("id", "carte")
        ActionChains(b).move_to_element(box).click_and_hold().move_by_offset(-60, -40).release().perform()
        check(page.js("return document.getElementById('carte').scrollLeft") > scrolled, "the drag did not pan")
        check(page.title() == title, "a drag went to a card")
        b.find_element("css selector", "#carte #fiche-2").click()
        check(page.title() == "Fiche 2", "a click on a card of the zoomed map")
        check(violations(page) == ([], []), f"the policy refused something: {violations(page)}")
    finally:
        b.quit()


def violations(page):
    """The policy's violations in the page shown so far, then in the
    console since the last call."""
    seen = page.js("return window.histoViolations")
    logged = [e["message"] for e in page.b.get_log("browser") if "Content Security Policy" in e["message"]]
    return seen, logged


def policy_of(html):
    """The page's Content-Security-Policy: directive -> its sources."""
    m = re.search(r'<meta http-equiv="Content-Security-Policy" content="([^"]*)">', html)
    check(m, "the page has a policy")
    return {d.split()[0]: d.split()[1:] for d in m.group(1).split(";") if d.strip()}


def policy(page, url_dir):
    """Only the player runs, named by its hash; markup slipped into the page
    (past the escaping) does not run, and the policy says so."""
    html = open(os.path.join(url_dir, "donjon.html"), encoding="utf-8").read()
    rules = policy_of(html)
    check(rules["base-uri"] == ["'none'"] and rules["form-action"] == ["'none'"], repr(rules))
    scripts = re.findall(r"<script(?![^>]*type=\"application/json\")[^>]*>(.*?)</script>", html, re.S)
    check(len(scripts) == 1, f"{len(scripts)} scripts that run")
    digest = base64.b64encode(hashlib.sha256(scripts[0].encode()).digest()).decode()
    check(rules["script-src"] == [f"'sha256-{digest}'"], f"{rules['script-src']} for the player's 'sha256-{digest}'")
    injections = [
        ("<script>document.title = 'PIRATE';</script>", "script-src-elem"),
        ("<img alt='' src='data:,' onerror=\"document.title = 'PIRATE'\">", "script-src-attr"),
        ("<base href='https://exemple.invalid/'>", "base-uri"),
        ("<form action='https://exemple.invalid/'><button id='envoi'>envoi</button></form>", "form-action"),
    ]
    for i, (markup, directive) in enumerate(injections):
        name = os.path.join(url_dir, f"injection-{i}.html")
        with open(name, "w", encoding="utf-8") as f:
            f.write(html.replace("<body>\n", "<body>\n" + markup + "\n", 1))
        page.b.get("file://" + name)
        page.js("localStorage.clear()")  # the path kept by the pages before
        page.b.refresh()
        if directive == "form-action":
            page.click("envoi")
            time.sleep(0.2)
        check(page.title() == "Fiche 1" and page.choices()[0] == "1. Entrer dans le donjon", f"{markup}: plays")
        check(page.js("return document.title") != "PIRATE", f"{markup} ran")
        seen, logged = violations(page)
        check(any(v.startswith(directive) for v in seen), f"{markup}: {seen}")
        check(logged, f"{markup}: nothing in the console")


def page_without_map(page, url_dir):
    """The sample's page as a build without Graphviz makes it: the author view
    says there is no map, and still lists the cards and sums the story up."""
    with open(os.path.join(url_dir, "donjon.html"), encoding="utf-8") as f:
        html = re.sub(r'(<script type="application/json" id="carte-svg">).*?(</script>)', r"\1null\2", f.read(),
                      count=1, flags=re.S)
    with open(os.path.join(url_dir, "sans-carte.html"), "w", encoding="utf-8") as f:
        f.write(html)
    page.b.get("file://" + os.path.join(url_dir, "sans-carte.html"))
    page.click("vue-auteur")
    check(page.js("return document.getElementById('carte').textContent") == "Pas de carte dans cette page.", "no map")
    check(page.js("return document.querySelectorAll('#aller-a option').length") == 8, "every card to go to")
    summary = page.js("return document.getElementById('auteur-bilan').textContent")
    check(summary.startswith("8 fiches, 1 fin, "), repr(summary))
    page.js("document.getElementById('aller-a').value = '6'")
    page.click("aller")
    check(page.title() == "Fiche C7", page.title())


def every_byte_story(histo, lire, page, url_dir):
    """Texts with markup, "&" and every code page 437 byte."""
    every = bytes(b for b in range(256) if b not in (0x0D, 0x0A, 0x1A))
    sources = {"HIS1.TXT": b"".join([
        b"@1 / <script>alert(1)</script> & co\r\n",
        b"<script>document.title='PIRATE'</script> & &amp; </script><!-- <b>gras</b>\r\n",
        every + b"\r\n",
        b"#Vers <i>&</i> \x82t\x82@2\r\n",
        b"#\x01\xfe@Z9\r\n",
        b"@2 / fin\r\n",
        b"Tout finit ici \x1a et non plus loin.\r\n",
    ])}
    story = build_story(histo, sources, os.path.join(url_dir, "octets"))
    url = page_of(lire, story, os.path.join(url_dir, "octets.html"), ["--typographie=non"])
    # What `fiche` shows of the card, header and call lines left out: the
    # same UTF-8 the page must show, in paragraphs.
    shown = subprocess.run([lire, "fiche", story, "1"], capture_output=True, check=True).stdout.decode()
    expected = paragraphs("\n".join(l for l in shown.split("\n")[1:] if not l.startswith("#")))
    b = page.b
    b.get(url)
    check(page.paragraphs() == expected, f"{page.paragraphs()!r} != {expected!r}")
    # The paragraphs are the player's own elements, and hold only text.
    check(page.js("return document.querySelectorAll('#fiche-texte :not(p), #fiche-texte p *, #choix b, #choix i')"
                  ".length") == 0, "no markup")
    check(page.js("return document.title").startswith("Fiche 1"), "no script ran")
    check(page.choices()[0] == "1. Vers <i>&</i> été", repr(page.choices()))
    check(page.choices()[1].startswith("2. ☺■") and "Z9 n'existe pas" in page.choices()[1], repr(page.choices()))
    page.choose(1)
    check(page.paragraphs() == ["Tout finit ici"], repr(page.paragraphs()))
    page.click("vue-auteur")
    label = page.js("return document.querySelector('#carte #fiche-1').textContent")
    check("<script>alert(1)</script> & co" in label, repr(label))
    check(page.js("return document.querySelectorAll('#carte script').length") == 0, "no script in the map")
    check(violations(page) == ([], []), f"the policy refused something: {violations(page)}")
    # Nothing in the page comes from elsewhere.
    html = open(os.path.join(url_dir, "octets.html"), encoding="utf-8").read()
    check(not re.search(r"(?i)\b(?:https?|ftp):|//[a-z]|\bsrc\s*=|@import|url\(", html), "an outside reference")


NARROW, NO_BREAK = "\u202f", "\u00a0"


def prose_story(histo, lire, page, url_dir):
    """The builder's page (histo --lot --page): paragraphs that flow, lines
    kept with --lignes, French no-break spaces where the text has plain
    ones, the first card's comment as the title; and the same player on
    texts in UTF-8, as a build from UTF-8 sources hands them over: every
    character shown as written."""
    directory = os.path.join(url_dir, "prose")
    os.makedirs(directory)
    with open(os.path.join(directory, "HIS1.TXT"), "wb") as f:
        f.write("\r\n".join([
            "@1 / Le « donjon »", "Il fait nuit ; le vent", "souffle. Vraiment ?", "",
            "Un bruit : « Qui va là ? »", "#Entrer !@2", "@2", "Fin.", ""]).encode("cp437"))
    for name, options in (("prose.html", []), ("lignes.html", ["--lignes", "--typographie=non"])):
        subprocess.run([histo, "--lot", "--page", name, *options], cwd=directory, check=True,
                       stdout=subprocess.DEVNULL)
    b = page.b
    b.get("file://" + os.path.join(directory, "prose.html"))
    check(page.paragraphs() == [f"Il fait nuit{NARROW}; le vent souffle. Vraiment{NARROW}?",
                                f"Un bruit{NO_BREAK}: «{NO_BREAK}Qui va là{NARROW}?{NO_BREAK}»"], repr(page.paragraphs()))
    check(page.choices() == [f"1. Entrer{NARROW}!"], repr(page.choices()))
    check(page.js("return document.title") == f"Fiche 1 · Le «{NO_BREAK}donjon{NO_BREAK}»", page.js("return document.title"))
    # A paragraph flows as the width allows; with --lignes, its breaks stay.
    style = "return getComputedStyle(document.querySelector('#fiche-texte > p')).whiteSpace"
    check(page.js(style) == "normal", page.js(style))
    # The print view: each section's text in paragraphs too.
    check(page.js("return document.querySelectorAll('#paragraphe-1 .texte > p').length") == 2, "printed paragraphs")
    b.get("file://" + os.path.join(directory, "lignes.html"))
    check(page.paragraphs() == ["Il fait nuit ; le vent\nsouffle. Vraiment ?", "Un bruit : « Qui va là ? »"],
          repr(page.paragraphs()))
    check(page.js(style) == "pre-wrap", page.js(style))
    # Texts in UTF-8 in the page's data, as a build from UTF-8 sources
    # gives them: shown as written.
    with open(os.path.join(directory, "prose.html"), encoding="utf-8") as f:
        html = f.read()
    utf8 = ["À l’aube… «\u00a0Viens\u202f!\u00a0»", "Œuvre, cœur — fin."]
    data = json.dumps(utf8, ensure_ascii=False)
    html, n = re.subn(r'(<script type="application/json" id="t1">).*?(</script>)',
                      lambda m: m.group(1) + data + m.group(2), html, count=1, flags=re.S)
    check(n == 1, "the first card's text in the page")
    with open(os.path.join(directory, "utf8.html"), "w", encoding="utf-8") as f:
        f.write(html)
    b.get("file://" + os.path.join(directory, "utf8.html"))
    check(page.paragraphs() == utf8, repr(page.paragraphs()))
    check(violations(page) == ([], []), f"the policy refused something: {violations(page)}")


# A story written in UTF-8 with LF, in several files, as an editor saves it:
# characters that code page 437 lacks, and a call whose address has blanks.
UTF8_SOURCES = {
    "HIS1.TXT": "@1 / À l’aube\nÀ l’aube… le cœur\nbat.\n#Vers la forêt@ 3 \n#Au hameau@2\n",
    "HIS2.TXT": "@2 / Le hameau\nUne œuvre d’art — déjà…\n#Revenir@1\n",
    "HIS3.TXT": "@3\nLa forêt, enfin.\n",
}


def write_utf8_story(directory):
    os.makedirs(directory)
    for name, text in UTF8_SOURCES.items():
        with open(os.path.join(directory, name), "wb") as f:
            f.write(text.encode("utf-8"))


def utf8_story(histo, page, url_dir):
    """The builder's page of UTF-8 sources: every character as written,
    where the story file holds its code page 437 replacements."""
    directory = os.path.join(url_dir, "utf8")
    write_utf8_story(directory)
    subprocess.run([histo, "--lot", "--page", "u.html"], cwd=directory, check=True, capture_output=True)
    page.b.get("file://" + os.path.join(directory, "u.html"))
    check(page.paragraphs() == ["À l’aube… le cœur bat."], repr(page.paragraphs()))
    check(page.choices() == ["1. Vers la forêt", "2. Au hameau"], repr(page.choices()))
    check(page.js("return document.title").endswith("À l’aube"), page.js("return document.title"))
    page.choose(2)
    check(page.paragraphs() == ["Une œuvre d’art — déjà…"], repr(page.paragraphs()))
    check(b"A l'aube..." in open(os.path.join(directory, "HISTO.HIS"), "rb").read(), "the story file's text")


def dense_story(histo, lire, page, url_dir):
    """More calls than a map shows (20000): `html` says the page has none,
    and so does the author view, which still lists the cards and follows
    the reader."""
    cards = 201
    source = b"".join(b"@%d / F%d\r\nTexte %d.\r\n" % (n, n, n) +
                      b"".join(b"#Choix %d@%d\r\n" % (k, (n * k) % cards + 1) for k in range(1, 101))
                      for n in range(1, cards + 1))
    story = build_story(histo, {"HIS1.TXT": source}, os.path.join(url_dir, "dense"))
    out = os.path.join(url_dir, "dense.html")
    with open(out, "wb") as f:
        err = subprocess.run([lire, "html", story], stdout=f, stderr=subprocess.PIPE, check=True).stderr.decode()
    why = "l'histoire a 20100 appels, plus que les 20000 qu'une carte lisible peut montrer"
    check(err == f"histo-lire : la page n'aura pas de carte : {why}.\n", repr(err))
    page.b.get("file://" + out)
    page.click("vue-auteur")
    check(page.js("return document.getElementById('carte').textContent") == f"Pas de carte dans cette page : {why}.",
          page.js("return document.getElementById('carte').textContent"))
    check(page.js("return document.querySelectorAll('#carte svg').length") == 0, "no map")
    check(page.js("return document.querySelectorAll('#aller-a option').length") == cards, "every card to go to")
    page.choose(3)
    check(page.title() == "Fiche 4", page.title())
    check(page.js("return document.getElementById('auteur-fiche').textContent").startswith("Fiche 4 (entrée 4)"),
          page.js("return document.getElementById('auteur-fiche').textContent"))
    check(page.js("return document.getElementById('aller-a').value") == "4", "the list follows")
    check(len(page.choices()) == 100, "every choice")
    check(violations(page) == ([], []), f"the policy refused something: {violations(page)}")


def print_numbers(histo, lire, page, url_dir):
    """The print view numbers the sections as histo-lire livre does: the
    first card 1, the others in index order. The key of 256 sorts before
    that of 1 (its bytes come low first), so the first card is the index's
    second entry."""
    source = b"@1\r\nDepart.\r\n#Aller@256\r\n#Ailleurs@2\r\n@256\r\nLoin.\r\n#Revenir@1\r\n@2\r\nFin.\r\n"
    story = build_story(histo, {"HIS1.TXT": source}, os.path.join(url_dir, "ordre"))
    index = subprocess.run([lire, "liste", story], capture_output=True, text=True, check=True).stdout
    check(re.search(r"^\*\s+2\s+1\s", index, re.M) is not None, index)
    page.b.get(page_of(lire, story, os.path.join(url_dir, "ordre.html")))
    page.b.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": "print"})
    sections = page.js("return [...document.querySelectorAll('#livre .paragraphe')].map(s => [s.id, s.innerText])")
    page.b.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": ""})
    check([s[0] for s in sections] == ["paragraphe-1", "paragraphe-2", "paragraphe-3"], repr(sections))
    check("Depart." in sections[0][1], repr(sections))
    check("Aller : rendez-vous au 2" in sections[0][1] and "Ailleurs : rendez-vous au 3" in sections[0][1],
          repr(sections))
    check("Loin." in sections[1][1] and "Revenir : rendez-vous au 1" in sections[1][1], repr(sections))
    epub = os.path.join(url_dir, "ordre.epub")
    subprocess.run([lire, "livre", story, epub], check=True, cwd=url_dir)
    with zipfile.ZipFile(epub) as z:
        book = z.read("EPUB/sections-001.xhtml").decode()
    check(re.findall(r'<h2 id="t\d+">(\d+)</h2>\n<p>([^<]*)</p>', book) ==
          [("1", "Depart."), ("2", "Loin."), ("3", "Fin.")], book)


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    histo, lire, source_dir = (os.path.abspath(a) for a in sys.argv[1:])
    tools = browser_tools()
    if tools is None:
        print("skipped: chromium, chromedriver or python3-selenium missing")
        return SKIP
    with tempfile.TemporaryDirectory() as tmp:
        sources = {n: open(os.path.join(source_dir, n), "rb").read() for n in os.listdir(source_dir)}
        story = build_story(histo, sources, os.path.join(tmp, "donjon"))
        url = page_of(lire, story, os.path.join(tmp, "donjon.html"))
        browser = start_browser(*tools, profile=os.path.join(tmp, "profil"))
        try:
            page = Page(browser)
            sample_story(page, url)
            map_on_a_phone(tools, url, os.path.join(tmp, "profil-telephone"))
            page_without_map(page, tmp)
            every_byte_story(histo, lire, page, tmp)
            policy(page, tmp)
            prose_story(histo, lire, page, tmp)
            utf8_story(histo, page, tmp)
            dense_story(histo, lire, page, tmp)
            print_numbers(histo, lire, page, tmp)
        finally:
            browser.quit()
    print("web player: every check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
