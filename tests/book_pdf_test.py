#!/usr/bin/env python3
"""The book's PDF read back: poppler's pdftotext and pdffonts, and pypdf for
its structure. A book of sections with long and short texts, a missing card
and endings, typeset in A5 and A4, and the sample story built by histo:
every section in number order with its choices' targets, every font
embedded, each link over its «rendez-vous au N» and leading to the page of
section N's heading, the outline, the metadata, no section that fits a
page split, and nothing left beside the PDF but the PDF. Then the face's
fallback (Linux Libertine alone installed, then no font at all) and a
folder that cannot take the PDF.

With --pictures, writes two pages of the sample story as docs/livre-1.png
and docs/livre-2.png instead.

Usage: book_pdf_test.py BOOK_PDF_PROBE HISTO SOURCE_ROOT [--pictures]
"""

import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

try:
    import pypdf
except ImportError:
    pypdf = None

from web_player_test import build_story, write_utf8_story

TITLE = "Le Donjon d'épreuve"
AUTHOR = "Anne Auteur"
A5 = (419.53, 595.28)
A4 = (595.28, 841.89)
# Section 6 is longer than a page; the others fit on one.
LONG = 6


def fixture_book():
    words = ("le chevalier traverse une forêt extraordinairement sombre où résonnent des hurlements "
             "inquiétants\u202f; au loin, une forteresse abandonnée domine la vallée embrumée et les "
             "villageois racontent qu'un dragon gigantesque y garde un trésor inestimable").split()
    r = random.Random(7)
    sections = []
    n = 14
    for k in range(1, n + 1):
        count = 12 if k == LONG else (3 if k % 3 == 0 else 1)
        paragraphs = [f"Salle{k}p{p} " + " ".join(r.choice(words) for _ in range(r.randint(20, 60))) + "."
                      for p in range(count)]
        choices = []
        if k not in (4, n):
            for t in sorted({r.randint(1, n) for _ in range(r.randint(1, 3))}):
                choices.append({"label": f"Aller vers l'{t}" if t % 2 else "", "section": t})
        if k == 5:
            choices.append({"label": "Suivre le passage", "section": 0, "address": "C2"})
        sections.append({"paragraphs": paragraphs, "choices": choices})
    return {"title": TITLE, "author": AUTHOR, "sections": sections}


def choice_text(c):
    go = f"rendez-vous au {c['section']}" if c["section"] else f"fiche « {c['address']} » absente"
    return f"{c['label']} : {go}" if c["label"] else go[0].upper() + go[1:]


def flat(text):
    """Text as read, the line breaks a hyphen (soft or hard) made undone and
    every run of blanks one space."""
    text = text.replace("\u00ad\n", "").replace("-\n", "-")
    return re.sub(r"\s+", " ", text).strip()


def page_texts(pdf, pages):
    """Each page's text, its page number (the last line) checked and left out."""
    out = []
    for p in range(1, pages + 1):
        text = subprocess.run(["pdftotext", "-f", str(p), "-l", str(p), pdf, "-"], capture_output=True, text=True,
                              check=True).stdout
        lines = [l for l in text.splitlines() if l.strip()]
        if p > 1:
            assert lines and lines[-1].strip() == str(p), (pdf, p, lines[-1:])
            lines = lines[:-1]
        out.append("\n".join(lines) + "\n")
    return out


def check_pdf(pdf, book, size, fixture):
    assert pypdf is not None
    reader = pypdf.PdfReader(pdf)
    pages = len(reader.pages)
    for page in reader.pages:
        box = page.mediabox
        assert abs(float(box.width) - size[0]) < 1 and abs(float(box.height) - size[1]) < 1, (pdf, box)

    # Metadata.
    assert reader.metadata.title == book["title"], reader.metadata
    assert reader.metadata.author == book["author"], reader.metadata

    # Every section in number order, with its choices' targets: the whole
    # text is the book's, word for word.
    texts = page_texts(pdf, pages)
    expect = [book["title"], book["author"]]
    for k, s in enumerate(book["sections"], 1):
        expect.append(str(k))
        expect += s["paragraphs"]
        expect += [choice_text(c) for c in s["choices"]] or ["Fin"]
    assert flat("".join(texts)) == flat(" ".join(expect)), (pdf, flat("".join(texts))[:400])
    if fixture:
        assert any("\u00ad\n" in t for t in texts), "no word was hyphenated"

    # Each heading's page, from the text.
    heading_page = {}
    for p, t in enumerate(texts):
        for line in t.splitlines():
            if re.fullmatch(r"\d+", line.strip()):
                heading_page.setdefault(int(line), p)
    assert sorted(heading_page) == list(range(1, len(book["sections"]) + 1)), heading_page

    # A section that fits on a page is not split.
    if fixture:
        for k, s in enumerate(book["sections"], 1):
            on = {p for p, t in enumerate(texts) for m in re.findall(rf"Salle{k}p\d+", t)}
            if k == LONG:
                assert len(on) > 1, on
            else:
                assert on == {heading_page[k]}, (k, on, heading_page[k])

    # Outline: the sections in order, each at its heading's page.
    outline = reader.outline
    assert [o.title for o in outline] == [str(k) for k in range(1, len(book["sections"]) + 1)], outline
    for o in outline:
        assert reader.get_destination_page_number(o) == heading_page[int(o.title)], o

    # Links: over the words «rendez-vous au N», to the page of N's heading;
    # one at least for each choice to a card, none for a missing one.
    dests = reader.named_destinations
    wanted = sorted(c["section"] for s in book["sections"] for c in s["choices"] if c["section"])
    seen = []
    for p, page in enumerate(reader.pages):
        for annot in page.get("/Annots") or []:
            a = annot.get_object()
            if a["/Subtype"] != "/Link":
                continue
            dest = a.get("/Dest") or a["/A"]["/D"]
            target = int(re.fullmatch(r"s(\d+)", str(dest)).group(1))
            assert reader.get_destination_page_number(dests[str(dest)]) == heading_page[target], (p, target)
            x0, y0, x1, y1 = (float(v) for v in a["/Rect"])
            covered = subprocess.run(
                ["pdftotext", "-f", str(p + 1), "-l", str(p + 1), "-x", str(int(x0)), "-y",
                 str(int(size[1] - y1)), "-W", str(int(x1 - x0 + 1)), "-H", str(int(y1 - y0)), pdf, "-"],
                capture_output=True, text=True, check=True).stdout
            assert flat(covered).lower() == f"rendez-vous au {target}", (p, target, covered)
            seen.append(target)
    assert sorted(seen) == wanted, (sorted(seen), wanted)

    # Every font embedded, and the book's own face among them.
    fonts = subprocess.run(["pdffonts", pdf], capture_output=True, text=True, check=True).stdout.splitlines()[2:]
    assert fonts, "no font"
    for row in fonts:
        assert re.search(r"\s+yes\s+(yes|no)\s+(yes|no)\s+\d+\s+\d+\s*$", row), row
    assert any("EBGaramond" in row or "LinLibertine" in row for row in fonts), fonts


def sample_story(histo, root, tmp):
    source = os.path.join(root, "docs", "donjon")
    sources = {n: open(os.path.join(source, n), "rb").read() for n in os.listdir(source)}
    return build_story(histo, sources, os.path.join(tmp, "donjon"))


def main():
    if len(sys.argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    probe, histo, root = sys.argv[1:4]
    pictures = "--pictures" in sys.argv[4:]
    for tool in ("pdftotext", "pdffonts") + (("pdftoppm",) if pictures else ()):
        if shutil.which(tool) is None:
            print(f"SKIP: {tool} is missing (Debian's poppler-utils)")
            return 77
    if pypdf is None and not pictures:
        print("SKIP: pypdf is missing (Debian's python3-pypdf)")
        return 77
    with tempfile.TemporaryDirectory() as tmp:
        story = sample_story(histo, root, tmp)
        if pictures:
            pdf = os.path.join(tmp, "donjon.pdf")
            subprocess.run([probe, story, pdf, "Le Donjon", "histo"], check=True)
            subprocess.run(["pdftoppm", "-png", "-r", "80", "-f", "2", "-l", "3", pdf, os.path.join(tmp, "p")],
                           check=True)
            for k, name in ((2, "livre-1.png"), (3, "livre-2.png")):
                shutil.copy(os.path.join(tmp, f"p-{k}.png"), os.path.join(root, "docs", name))
            return 0

        book = fixture_book()
        book_file = os.path.join(tmp, "book.json")
        with open(book_file, "w", encoding="utf-8") as f:
            json.dump(book, f, ensure_ascii=False)
        for size, args in ((A5, []), (A4, ["A4"])):
            out = os.path.join(tmp, "out")
            os.makedirs(out)
            pdf = os.path.join(out, "livre.pdf")
            subprocess.run([probe, book_file, pdf] + args, check=True)
            assert os.listdir(out) == ["livre.pdf"], os.listdir(out)
            check_pdf(pdf, book, size, fixture=True)
            shutil.rmtree(out)

        # The sample story, its cards numbered from the first one.
        pdf = os.path.join(tmp, "donjon.pdf")
        subprocess.run([probe, story, pdf, "Le Donjon", "histo"], check=True)
        check_pdf(pdf, donjon_book(), A5, fixture=False)

        # The face: Linux Libertine where EB Garamond is missing; with
        # neither, no PDF and the package named.
        for fonts, want in (("/usr/share/fonts/opentype/linux-libertine", "LinLibertine"), (None, None)):
            if fonts is not None and not os.path.isdir(fonts):
                continue
            conf = os.path.join(tmp, "fonts.conf")
            with open(conf, "w") as f:
                f.write("<?xml version=\"1.0\"?><fontconfig>%s<cachedir>%s</cachedir></fontconfig>" %
                        (f"<dir>{fonts}</dir>" if fonts else "", os.path.join(tmp, "fc-cache")))
            env = dict(os.environ, FONTCONFIG_FILE=conf)
            out = os.path.join(tmp, f"face-{want}.pdf")
            run = subprocess.run([probe, book_file, out], capture_output=True, text=True, env=env)
            if want is None:
                assert run.returncode == 1 and "fonts-ebgaramond" in run.stderr, (run.returncode, run.stderr)
                assert not os.path.exists(out)
            else:
                assert run.returncode == 0, run.stderr
                rows = subprocess.run(["pdffonts", out], capture_output=True, text=True, check=True).stdout
                assert want in rows and "EBGaramond" not in rows, rows

        # histo --lot --livre from UTF-8 sources: every character as
        # written, the sections in number order.
        directory = os.path.join(tmp, "utf8")
        write_utf8_story(directory)
        subprocess.run([histo, "--lot", "--livre", "u.pdf", "--format", "A4"], cwd=directory, check=True,
                       capture_output=True)
        pdf = os.path.join(directory, "u.pdf")
        text = flat(subprocess.run(["pdftotext", pdf, "-"], capture_output=True, text=True, check=True).stdout)
        for part in ("À l’aube… le cœur bat.", "Une œuvre d’art — déjà…", "La forêt, enfin."):
            assert part in text, (part, text)
        assert text.index("le cœur") < text.index("Une œuvre") < text.index("La forêt, enfin"), text
        assert pypdf.PdfReader(pdf).pages[0].mediabox.width > 500, "A4"

        # A PDF that cannot be written leaves nothing and says why.
        missing = os.path.join(tmp, "absent", "livre.pdf")
        run = subprocess.run([probe, book_file, missing], capture_output=True, text=True)
        assert run.returncode == 1 and "impossible de créer" in run.stderr, (run.returncode, run.stderr)
    print("book PDF: every check passed")
    return 0


def donjon_book():
    """The sample story (docs/donjon) as its book reads: the first card is
    section 1, the others follow the index."""
    return {
        "title": "Le Donjon",
        "author": "histo",
        "sections": [
            {"paragraphs": ["Vous êtes devant la porte du donjon. Une torche brûle à côté."],
             "choices": [{"label": "Entrer dans le donjon", "section": 2},
                         {"label": "Prendre la torche", "section": 3}]},
            {"paragraphs": ["Deux gardes dorment sur un banc."],
             "choices": [{"label": "Passer sans bruit", "section": 4}, {"label": "Ressortir", "section": 1}]},
            {"paragraphs": ["La torche éclaire un escalier caché."],
             "choices": [{"label": "Descendre l'escalier", "section": 5}]},
            {"paragraphs": ["Un coffre plein d'or ! Vous avez gagné."], "choices": []},
            {"paragraphs": ["Une cave humide. Un passage mène plus loin."],
             "choices": [{"label": "Suivre le passage", "section": 0, "address": "C2"},
                         {"label": "Remonter", "section": 3}]},
            {"paragraphs": ["Un puits sans fond."], "choices": [{"label": "Sauter dans le puits", "section": 7}]},
            {"paragraphs": ["Tout au fond, un autre puits."], "choices": [{"label": "Remonter", "section": 6}]},
            {"paragraphs": ["Personne ne vient jamais ici."], "choices": [{"label": "Crier", "section": 1}]},
        ],
    }


if __name__ == "__main__":
    sys.exit(main())
