#!/usr/bin/env python3
"""`histo-lire livre` as an EPUB, read back: Debian's epubcheck finds no
error and no warning, and a parse of the archive finds every section once,
in number order in the spine and the navigation document, every link
resolving to an id of its file, the numbering that the --numeros file
holds, and the texts and choices of the cards. Stories: the sample
(docs/donjon, with a missing card and cards with no way out), one with every
code page 437 character, missing cards and a trap, and 5000 generated cards.
A second build after cards are added and removed keeps every other number.

Usage: book_epub_test.py HISTO HISTO_LIRE SOURCE_ROOT

Exits 77 (skipped), once every other check has passed, when epubcheck or
Java is missing.
"""

import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile

from web_player_test import build_story, write_utf8_story

SKIP = 77
XHTML = "{http://www.w3.org/1999/xhtml}"
OPF = "{http://www.idpf.org/2007/opf}"
DC = "{http://purl.org/dc/elements/1.1/}"
EPOCH = "1700000000"  # 2023-11-14T22:13:20Z


def epubcheck_command():
    """The command that runs Debian's epubcheck, or None. Without binfmt
    support, the packaged file is a jar that Java runs."""
    path = shutil.which("epubcheck")
    if path is None:
        return None
    with open(path, "rb") as f:
        if f.read(2) == b"PK":
            java = shutil.which("java")
            return [java, "-jar", path] if java else None
    return [path]


def epubcheck(command, epub):
    if command is None:
        return
    run = subprocess.run(command + [epub], capture_output=True, text=True)
    out = run.stdout + run.stderr
    assert run.returncode == 0, out
    assert "No errors or warnings detected." in out, out
    assert "0 fatals / 0 errors / 0 warnings" in out, out


def livre(lire, story, epub, *options, status=0, env=None):
    # The work file is made in the current folder and renamed: the book's.
    run = subprocess.run([lire, "livre", story, epub, *options], capture_output=True, text=True,
                         cwd=os.path.dirname(epub), env=dict(os.environ, SOURCE_DATE_EPOCH=EPOCH, **(env or {})))
    assert run.returncode == status, (options, run.returncode, run.stderr)
    return run.stderr


def text_of(element):
    return "".join(element.itertext())


def read_epub(path):
    """Checks the archive's layout and links; gives {number: section} with
    each section's text, choices ([(text, number or None)]) and whether it
    says «Fin», and the package's metadata."""
    with zipfile.ZipFile(path) as z:
        infos = z.infolist()
        first = infos[0]
        assert first.filename == "mimetype" and first.compress_type == zipfile.ZIP_STORED, first
        assert first.extra == b"", first.extra
        assert z.read("mimetype") == b"application/epub+zip"
        raw = {i.filename: z.read(i.filename) for i in infos}
    for name, data in raw.items():
        # Numeric references or literal UTF-8 only.
        assert not re.search(rb"&[A-Za-z]", data), name
        data.decode("utf-8")
    container = ET.fromstring(raw["META-INF/container.xml"])
    opf_path = next(container.iter("{urn:oasis:names:tc:opendocument:xmlns:container}rootfile")).get("full-path")
    base = os.path.dirname(opf_path)
    opf = ET.fromstring(raw[opf_path])
    meta = {}
    for m in opf.find(OPF + "metadata"):
        key = m.get("property") or m.tag.replace(DC, "dc:")
        meta.setdefault(key, []).append(m.text)
    manifest = {i.get("id"): i for i in opf.find(OPF + "manifest")}
    spine = [manifest[r.get("idref")].get("href") for r in opf.find(OPF + "spine")]
    nav_href = next(i.get("href") for i in manifest.values() if "nav" in (i.get("properties") or ""))
    docs = {href: ET.fromstring(raw[base + "/" + href]) for href in
            [i.get("href") for i in manifest.values() if i.get("media-type") == "application/xhtml+xml"]}
    ids = {href: {e.get("id") for e in doc.iter() if e.get("id")} for href, doc in docs.items()}

    def resolve(href, source):
        file, _, fragment = href.partition("#")
        file = file or source
        assert file in ids, (source, href)
        assert not fragment or fragment in ids[file], (source, href)
        return file, fragment

    sections, order = {}, []
    for href in spine:
        for a in docs[href].iter(XHTML + "a"):
            resolve(a.get("href"), href)
        for s in docs[href].iter(XHTML + "section"):
            if s.get("class") != "section":
                continue
            number = int(s.find(XHTML + "h2").text)
            assert s.get("id") == "s%d" % number, s.get("id")
            assert number not in sections, number
            choices = []
            for li in s.iter(XHTML + "li"):
                a = li.find(XHTML + "a")
                target = None
                if a is not None:
                    file, fragment = resolve(a.get("href"), href)
                    target = int(fragment[1:])
                    assert a.text == str(target), (a.text, fragment)
                choices.append((text_of(li), target))
            paragraphs = [text_of(p) for p in s.iter(XHTML + "p") if p.get("class") != "fin"]
            ending = any(p.get("class") == "fin" for p in s.iter(XHTML + "p"))
            sections[number] = {"text": "\n".join(paragraphs), "choices": choices, "ending": ending}
            order.append(number)
    assert order == list(range(1, len(order) + 1)), order[:20]
    toc = [a.get("href") for a in docs[nav_href].iter(XHTML + "a")]
    toc_numbers = [int(h.partition("#s")[2]) for h in toc if "#s" in h]
    # Past 1000 sections, the table lists the groups of 100.
    assert toc_numbers == (order if len(order) <= 1000 else order[::100]), toc_numbers[:20]
    for h in toc:
        resolve(h, nav_href)
    return sections, meta


def check_metadata(meta, title, author):
    assert meta["dc:title"] == [title], meta["dc:title"]
    assert meta.get("dc:creator") == ([author] if author else None), meta.get("dc:creator")
    assert meta["dc:language"] == ["fr"]
    assert re.fullmatch(r"urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-8[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}",
                        meta["dc:identifier"][0]), meta["dc:identifier"]
    assert meta["dcterms:modified"] == ["2023-11-14T22:13:20Z"], meta["dcterms:modified"]
    assert meta["schema:accessMode"] == ["textual"]
    assert set(meta["schema:accessibilityFeature"]) == {"structuralNavigation", "tableOfContents", "readingOrder"}
    assert meta["schema:accessibilityHazard"] == ["none"]
    assert meta["schema:accessibilitySummary"][0].startswith("Livre-jeu")


def read_numbers(path):
    out = {}
    for line in open(path, encoding="utf-8").read().splitlines():
        address, number = line.rsplit(" ", 1)
        out[address] = int(number)
    return out


def cp437(lines):
    return ("\r\n".join(lines) + "\r\n").encode("cp437")


def marked_story(addresses, calls):
    """Cards whose text names their address ("Fiche A12."), each calling
    the addresses in calls[address] ("Vers A3")."""
    lines = []
    for a in addresses:
        lines += ["@%s / carte %s" % (a, a), "Fiche %s." % a, "Un texte : court !"]
        lines += ["#Vers %s@%s" % (c, c) for c in calls.get(a, [])]
    return {"HIS1.TXT": cp437(lines)}


def check_marked(sections, numbers, calls, missing=()):
    """Each section is the card the numbers file gives it, and its choices
    lead to the sections of the called cards."""
    by_number = {n: a for a, n in numbers.items()}
    assert sorted(by_number) == sorted(sections), (sorted(by_number)[:10], sorted(sections)[:10])
    for n, s in sections.items():
        address = by_number[n]
        assert s["text"].startswith("Fiche %s." % address), (n, address, s["text"])
        assert "court\u202f!" in s["text"] and "Un texte\u00a0:" in s["text"], s["text"]
        want = calls.get(address, [])
        assert len(s["choices"]) == len(want), (address, s["choices"])
        for (text, target), called in zip(s["choices"], want):
            if called in missing:
                assert target is None and text == "Vers %s\u00a0: la fiche %s n\u2019existe pas" % (called, called), text
            else:
                assert target == numbers[called], (address, called, target)
                assert text == "Vers %s\u00a0: rendez-vous au %d" % (called, target), text
        assert s["ending"] == (not want), address


def check_sample(histo, lire, root, tmp, check):
    source = os.path.join(root, "docs/donjon")
    story = build_story(histo, {n: open(os.path.join(source, n), "rb").read() for n in os.listdir(source)},
                        os.path.join(tmp, "donjon"))
    epub = os.path.join(tmp, "donjon.epub")
    livre(lire, story, epub, "--titre", "Le donjon", "--auteur", "Anne Autrice")
    check(epub)
    sections, meta = read_epub(epub)
    check_metadata(meta, "Le donjon", "Anne Autrice")
    first = sections[1]
    assert first["text"].startswith("Vous êtes devant la porte du donjon."), first["text"]
    assert [t for t, _ in first["choices"]] == ["Entrer dans le donjon\u00a0: rendez-vous au 2",
                                                "Prendre la torche\u00a0: rendez-vous au 3"], first["choices"]
    assert any("la fiche C2 n\u2019existe pas" in t for s in sections.values() for t, n in s["choices"] if n is None)
    # Two builds with one SOURCE_DATE_EPOCH give the same bytes.
    again = os.path.join(tmp, "again.EPUB")
    livre(lire, story, again, "--titre", "Le donjon", "--auteur", "Anne Autrice")
    assert open(epub, "rb").read() == open(again, "rb").read()
    # Without French spacing, with the lines kept, shuffled.
    plain = os.path.join(tmp, "plain.epub")
    livre(lire, story, plain, "--typographie=non", "--lignes", "--melanger", "--langue=fr-CA")
    check(plain)
    p, meta = read_epub(plain)
    assert meta["dc:title"] == ["L'entrée du donjon"] and meta["dc:language"] == ["fr-CA"], meta
    assert not any("\u00a0" in t or "\u202f" in t for s in p.values() for t, _ in s["choices"])
    assert [len(s["choices"]) for _, s in sorted(p.items())] != [len(s["choices"]) for _, s in sorted(sections.items())]
    print("sample: %d sections" % len(sections))


def check_cp437(histo, lire, tmp, check):
    # Every byte but the line ends and the end-of-text mark, in the text and
    # in a label ("@" left out there: it starts the address).
    chars = bytes(b for b in range(1, 256) if b not in (10, 13, 26))
    label = bytes(b for b in chars if b != ord("@"))
    data = (b"@1 / tout\r\nTexte " + chars + b" fin.\r\n<b>&amp;</b> \"x\" &lt;\r\n#" + label + b"@2\r\n"
            b"#Absente@Z9\r\n#Le pi\x8age@T1\r\n"
            b"@2\r\nLa fin.\r\n"
            b"@T1 / le pi\x8age\r\nUn couloir sans fin.\r\n#Avancer@T2\r\n"
            b"@T2\r\nEncore le couloir.\r\n#Reculer@T1\r\n#Nulle part@Q7\r\n")
    story = build_story(histo, {"HIS1.TXT": data}, os.path.join(tmp, "cp437"))
    epub = os.path.join(tmp, "cp437.epub")
    livre(lire, story, epub, "--titre", "Tout <&> \"437\"", "--numeros", os.path.join(tmp, "cp437.txt"),
          "--typographie=non")
    check(epub)
    sections, meta = read_epub(epub)
    assert meta["dc:title"] == ["Tout <&> \"437\""], meta["dc:title"]
    text = sections[1]["text"]
    # Bytes 1-31 and 127 are their glyphs (☺ … ⌂), as on a PC screen.
    assert "☺☻♥" in text, text
    printable = bytes(range(32, 127)).decode("cp437") + "\u2302" + bytes(range(128, 256)).decode("cp437")
    assert printable in text, text
    assert "<b>&amp;</b> \"x\" &lt;" in text, text
    labels = [t for t, _ in sections[1]["choices"]]
    assert labels[0].startswith("☺☻♥"), labels[0]
    assert "}~\u2302Çü" in labels[0] and labels[0].endswith(" : rendez-vous au 2"), labels[0]
    assert "la fiche Z9 n'existe pas" in labels[1], labels
    numbers = read_numbers(os.path.join(tmp, "cp437.txt"))
    assert numbers == {"1": 1, "2": 2, "T1": 3, "T2": 4}, numbers
    assert sections[numbers["T2"]]["choices"][0][1] == numbers["T1"]
    assert sections[numbers["T2"]]["choices"][1][1] is None
    assert sections[2]["ending"] and not sections[3]["ending"]
    print("code page 437: %d sections" % len(sections))


def builder(histo, directory, *options, status=0):
    run = subprocess.run([histo, "--lot", *options], capture_output=True, text=True, cwd=directory,
                         env=dict(os.environ, SOURCE_DATE_EPOCH=EPOCH))
    assert run.returncode == status, (options, run.returncode, run.stderr)
    return run.stderr


def check_builder(histo, lire, root, tmp, check):
    """histo --lot --livre: from UTF-8 sources, every character as written;
    from code page 437 ones, histo-lire livre's bytes; its usage errors."""
    directory = os.path.join(tmp, "builder-utf8")
    write_utf8_story(directory)
    builder(histo, directory, "--livre", "u.epub", "--auteur", "Anne Autrice", "--numeros", "n.txt")
    check(os.path.join(directory, "u.epub"))
    sections, meta = read_epub(os.path.join(directory, "u.epub"))
    check_metadata(meta, "À l’aube", "Anne Autrice")
    assert sections[1]["text"] == "À l’aube… le cœur bat.", sections[1]["text"]
    assert [t for t, _ in sections[1]["choices"]] == ["Vers la forêt\u00a0: rendez-vous au 3",
                                                    "Au hameau\u00a0: rendez-vous au 2"], sections[1]["choices"]
    assert sections[2]["text"] == "Une œuvre d’art — déjà…", sections[2]["text"]
    assert read_numbers(os.path.join(directory, "n.txt")) == {"1": 1, "2": 2, "3": 3}

    source = os.path.join(root, "docs/donjon")
    story = build_story(histo, {n: open(os.path.join(source, n), "rb").read() for n in os.listdir(source)},
                        os.path.join(tmp, "builder-cp437"))
    directory = os.path.dirname(story)
    builder(histo, directory, "--livre", "b.epub", "--auteur", "A", "--melanger", status=1)  # the sample has faults
    livre(lire, story, os.path.join(directory, "l.epub"), "--auteur", "A", "--melanger")
    assert open(os.path.join(directory, "b.epub"), "rb").read() == open(os.path.join(directory, "l.epub"), "rb").read()

    for options, said in ((["--livre", "x.txt"], "un nom qui finit par .epub ou .pdf"),
                          (["--livre", "a.epub", "--livre", "b.EPUB"], "un seul livre .epub"),
                          (["--auteur", "A"], "vont avec --livre"),
                          (["--livre", "a.epub", "--langue", "f r"], "une langue comme fr"),
                          (["--livre", "a.pdf", "--format", "A3"], "A5 ou A4")):
        err = builder(histo, directory, *options, status=64)
        assert said in err, (options, err)
    with open(os.path.join(directory, "mal.txt"), "w") as f:
        f.write("1 1\n2 1\n")
    err = builder(histo, directory, "--livre", "m.epub", "--numeros", "mal.txt", status=64)
    assert "mal.txt:2" in err, err
    assert not os.path.exists(os.path.join(directory, "m.epub"))
    print("builder: %d sections from UTF-8 sources" % len(sections))


def check_numbers_file(histo, lire, tmp):
    addresses = [str(n) for n in range(1, 21)]
    calls = {a: [str(n % 20 + 1), "1"] for n, a in enumerate(addresses, 1)}
    calls["20"] = []
    calls["5"] = ["6", "X9"]
    story = build_story(histo, marked_story(addresses, calls), os.path.join(tmp, "n1"))
    numbers_path = os.path.join(tmp, "numeros.txt")
    epub = os.path.join(tmp, "n1.epub")
    livre(lire, story, epub, "--melanger", "--titre", "Dés", "--numeros", numbers_path)
    numbers = read_numbers(numbers_path)
    assert numbers["1"] == 1 and sorted(numbers.values()) == list(range(1, 21)), numbers
    assert [numbers[a] for a in addresses] != list(range(1, 21)), numbers
    sections, _ = read_epub(epub)
    check_marked(sections, numbers, calls, missing={"X9"})
    # The file is left alone when nothing changes.
    inode = os.stat(numbers_path).st_ino
    livre(lire, story, epub, "--melanger", "--titre", "Dés", "--numeros", numbers_path)
    assert os.stat(numbers_path).st_ino == inode
    # The author swaps two numbers by hand; then A3 and A7 go, A21 to A24
    # come: every other card keeps its number, the freed ones are reused.
    edited = dict(numbers)
    edited["2"], edited["4"] = numbers["4"], numbers["2"]
    with open(numbers_path, "w", encoding="utf-8") as f:
        f.write("# numéros du livre\n" + "".join("%s %d\n" % kv for kv in edited.items()))
    kept = [a for a in addresses if a not in ("3", "7")]
    second = kept + ["21", "22", "23", "24"]
    calls2 = {a: [c for c in calls.get(a, []) if c not in ("3", "7")] for a in second}
    calls2["21"] = ["22", "4"]
    story2 = build_story(histo, marked_story(second, calls2), os.path.join(tmp, "n2"))
    epub2 = os.path.join(tmp, "n2.epub")
    livre(lire, story2, epub2, "--melanger", "--titre", "Dés", "--numeros", numbers_path)
    after = read_numbers(numbers_path)
    assert set(after) == set(second), sorted(after)
    for a in kept:
        assert after[a] == edited[a], (a, after[a], edited[a])
    assert sorted(after.values()) == list(range(1, 23)), sorted(after.values())
    assert {after[a] for a in ("21", "22", "23", "24")} == {numbers["3"], numbers["7"], 21, 22}
    sections2, _ = read_epub(epub2)
    check_marked(sections2, after, calls2, missing={"X9"})
    # Faults of the file: a usage error naming the line; nothing written.
    faults = [("1 1\n2 1\n", "numeros-bad.txt:2 : le numéro 1 est déjà celui de 1 (ligne 1)"),
              ("1 1\n2 99\n", "numeros-bad.txt:2 : le numéro 99 de 2 est hors de 1 à 22"),
              ("1 1\n\n2\n", "numeros-bad.txt:3 : ligne « 2 » mal formée")]
    bad = os.path.join(tmp, "numeros-bad.txt")
    for text, message in faults:
        with open(bad, "w", encoding="utf-8") as f:
            f.write(text)
        out = os.path.join(tmp, "bad.epub")
        err = livre(lire, story2, out, "--numeros", bad, status=2)
        assert message in err, err
        assert not os.path.exists(out)
        assert open(bad, encoding="utf-8").read() == text
    print("numbers file: every number kept through 2 cards removed and 4 added")


def check_usage(lire, tmp, story):
    help_lines = subprocess.run([lire, "--help"], capture_output=True, text=True, check=True).stdout.splitlines()
    assert any(l.startswith("  livre FICHIER.HIS LIVRE.epub|LIVRE.pdf ") for l in help_lines), help_lines
    for option in ("--titre", "--langue", "--numeros", "--melanger", "--format", "--lignes", "--typographie=non"):
        assert any(l.startswith("    " + option) for l in help_lines), (option, help_lines)
    for args, message in [(["x.txt"], "doit finir par .epub ou .pdf"),
                          (["x.epub", "--format", "A3"], "format « A3 » inconnu"),
                          (["x.epub", "--typographie=peut-etre"], "--typographie « peut-etre » : une valeur parmi oui, non"),
                          (["x.epub", "--langue", "fr_FR"], "langue « fr_FR » non conforme"),
                          (["x.epub", "--titre"], "l'option « --titre » attend une valeur")]:
        run = subprocess.run([lire, "livre", story, *args], capture_output=True, text=True, cwd=tmp)
        assert run.returncode == 2 and message in run.stderr, (args, run.returncode, run.stderr)
    run = subprocess.run([lire, "livre", story], capture_output=True, text=True, cwd=tmp)
    assert run.returncode == 2 and "attend un fichier et le livre" in run.stderr, run.stderr
    run = subprocess.run([lire, "html", story, "--auteur", "x"], capture_output=True, text=True, cwd=tmp)
    assert run.returncode == 2 and "va avec la commande livre" in run.stderr, run.stderr
    run = subprocess.run([lire, "livre", story, os.path.join(tmp, "nope", "x.epub")], capture_output=True, text=True,
                         cwd=tmp)
    assert run.returncode == 3 and "n'a pas pu être écrit" in run.stderr, run.stderr
    assert not [n for n in os.listdir(tmp) if n.endswith(".tmp")], os.listdir(tmp)


def check_many(histo, lire, tmp, check, count):
    """`count` cards over two files, each calling a random card and the next
    one; the 77th calls a missing card, the last is an ending."""
    rng = random.Random(count)
    addresses = [str(n) for n in range(1, count + 1)]
    calls = {a: [str(rng.randint(1, count)), str(int(a) % count + 1)] for a in addresses}
    calls["77"] = [str(count + 1)]
    calls[str(count)] = []
    cards = []
    for a in addresses:
        lines = ["@%s" % a, "Fiche %s." % a, "Un texte : court ! " + "la salle est sombre et froide " * 5]
        cards.append(cp437(lines + ["#Vers %s@%s" % (c, c) for c in calls[a]]))
    half = count // 2
    story = build_story(histo, {"HIS1.TXT": b"".join(cards[:half]), "HIS2.TXT": b"".join(cards[half:])},
                        os.path.join(tmp, "many%d" % count))
    epub = os.path.join(tmp, "many%d.epub" % count)
    numbers_path = os.path.join(tmp, "many%d.txt" % count)
    livre(lire, story, epub, "--numeros", numbers_path)
    check(epub)
    sections, _ = read_epub(epub)
    numbers = read_numbers(numbers_path)
    assert len(sections) == count, len(sections)
    check_marked(sections, numbers, calls, missing={str(count + 1)})
    with zipfile.ZipFile(epub) as z:
        files = [n for n in z.namelist() if n.startswith("EPUB/sections-")]
    assert len(files) == -(-count // 100), len(files)
    print("%d cards: %d sections in %d files" % (count, len(sections), len(files)))
    return story


def main():
    histo, lire, root = (os.path.abspath(a) for a in sys.argv[1:])
    command = epubcheck_command()
    if command is None:
        print("epubcheck or Java is missing: the EPUBs are checked by the parse alone")
    check = lambda epub: epubcheck(command, epub)  # noqa: E731
    with tempfile.TemporaryDirectory() as tmp:
        check_sample(histo, lire, root, tmp, check)
        check_cp437(histo, lire, tmp, check)
        check_builder(histo, lire, root, tmp, check)
        check_numbers_file(histo, lire, tmp)
        check_many(histo, lire, tmp, check, 250)
        story = check_many(histo, lire, tmp, check, 5000)
        check_usage(lire, tmp, story)
    if command is None:
        print("skipped: install epubcheck and default-jre-headless (.ci/install-deps book)")
        return SKIP
    print("book epub: every check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
