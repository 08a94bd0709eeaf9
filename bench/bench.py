#!/usr/bin/env python3
"""Times histo against cat on generated stories and prints one table.

Stories (code page 437, CR LF lines, in bench/out/, which git ignores):
  10, 100, 1000, 5000 cards   ordinary cards of about 500 bytes
  largest                     5000 cards of 19990 to 19998 bytes over 10
                              files (100 MB), 5000 distinct called addresses
  descending                  5000 ordinary cards whose keys come in
                              descending key order: the traced bubble sort's
                              worst case
  5000 UTF-8, 5000 UTF-8 twin 5000 ordinary cards written in UTF-8 with LF
                              lines, with letters code page 437 lacks (’ œ …
                              À), and the same story as iconv's //TRANSLIT
                              makes it (code page 437, CR LF): the cost of
                              decoding, told as a ratio under the table

For each story: `histo /T` with the keys F10 on standard input, the batch
build `histo --lot /T` (which also counts lines and keeps every place for its
messages), the traced
`histo` (descending story only), and `cat` of the same sources into one file
in the story's directory (the disk histo writes its story file to), once as
it is and once followed by an fsync of that file ("cat+fsync"), since histo
forces its story file to the disk before it puts it in place. Every run starts
with the outputs of the last one removed. Each command is run --runs times;
the table shows the best wall time, the CPU time (user + system) of that run,
and the peak resident memory, measured by GNU time when /usr/bin/time exists.
Every build is checked: exit status 0, a story file of the expected size, no
error reported.

Where valgrind is installed, each histo command is also run once under
`valgrind --tool=callgrind` and its instruction count (the loader's
included) is printed beside its time, as is that of `histo --version`, the
start-up alone: counts do not move with the machine's load as times do
(--no-count leaves them out).

Usage: python3 bench/bench.py --histo build-release/histo [--runs 5] [--only NAME ...] [--no-count]
"""

import argparse
import os
import platform
import random
import shutil
import subprocess
import sys
import tempfile
import time

TIME = shutil.which("time", path="/usr/bin:/bin")  # GNU time, for peak memory
VALGRIND = shutil.which("valgrind")  # for instruction counts

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
F10 = b"\0D"
WINDOW = 20000

WORDS = ("vous êtes dans une salle voûtée où la lumière du jour pénètre à peine ; "
         "un escalier de pierre descend vers les caves du château, et l'on entend "
         "au loin le bruit régulier d'une goutte d'eau qui tombe sur la dalle froide. "
         "sur la gauche, une porte de chêne ; à droite, un couloir étroit et humide.").split()


def text_line(rng, width):
    """A line of French words of about `width` characters (never starting
    with "@" or "#")."""
    out = []
    size = 0
    while size < width:
        w = rng.choice(WORDS)
        out.append(w)
        size += len(w) + 1
    return " ".join(out)


def card(number, title, calls, body_lines, rng, exact=None):
    """One card in code page 437 with CR LF lines. With `exact`, the text is
    padded to exactly that many bytes."""
    lines = ["@%d / %s" % (number, title)]
    lines.append(text_line(rng, 60))  # the line after the header is always text
    for _ in range(body_lines):
        lines.append(text_line(rng, 70))
    for label, target in calls:
        lines.append("#%s@%d" % (label, target))
    data = ("\r\n".join(lines) + "\r\n").encode("cp437")
    if exact is not None:
        # Fill with text lines before the calls up to the exact size.
        head = ("\r\n".join(lines[:2]) + "\r\n").encode("cp437")
        tail = ("\r\n".join(lines[2 + body_lines:]) + "\r\n").encode("cp437")
        room = exact - len(head) - len(tail)
        filler = bytearray()
        while room - len(filler) > 80:
            filler += (text_line(rng, 70) + "\r\n").encode("cp437")
        last = room - len(filler) - 2
        assert last >= 1
        filler += (b"x" * last) + b"\r\n"
        data = head + bytes(filler) + tail
        assert len(data) == exact, (len(data), exact)
    return data


WORDS_UTF8 = ("À l’aube, vous êtes dans une salle voûtée où la lumière du jour pénètre à peine… "
              "un escalier de pierre descend vers les caves du château, et l’on entend au cœur "
              "de la nuit le bruit régulier d’une goutte d’eau qui tombe sur la dalle froide ; "
              "sur la gauche, une porte de chêne, un œil-de-bœuf ; à droite, un couloir étroit.").split()

# What iconv -t CP437//TRANSLIT writes for the letters of WORDS_UTF8 that code
# page 437 lacks.
TRANSLIT = {"’": "'", "…": "...", "À": "A", "œ": "oe"}


def utf8_story(count, seed, twin):
    """Ordinary cards in UTF-8 with LF lines; with `twin`, the same story in
    code page 437 with CR LF, as iconv converts it."""
    rng = random.Random(seed)
    def line(width):
        out, size = [], 0
        while size < width:
            w = rng.choice(WORDS_UTF8)
            out.append(w)
            size += len(w) + 1
        return " ".join(out)
    cards = []
    for n in range(1, count + 1):
        lines = ["@%d / Fiche n° %d" % (n, n), line(60)]
        lines += [line(70) for _ in range(rng.randint(3, 6))]
        if n < count:
            lines += ["#Continuer l’aventure@%d" % (n + 1), "#Revenir au début@1",
                      "#Prendre le couloir…@%d" % rng.randint(1, count)]
        else:
            rng.randint(1, count)
        if twin:
            text = "\r\n".join(lines) + "\r\n"
            for c, r in TRANSLIT.items():
                text = text.replace(c, r)
            cards.append(text.encode("cp437"))
        else:
            cards.append(("\n".join(lines) + "\n").encode("utf-8"))
    return cards


def split_files(cards, files):
    per = -(-len(cards) // files)
    return [b"".join(cards[i:i + per]) for i in range(0, len(cards), per)]


def ending_or(n, count, calls):
    """The last card is the story's ending (no call), so that every card
    reaches it and a batch build finds nothing to say of the story's shape."""
    return [] if n == count else calls


def ordinary_story(count, seed):
    rng = random.Random(seed)
    cards = []
    for n in range(1, count + 1):
        calls = ending_or(n, count, [("Continuer", n % count + 1)])
        if calls and count > 1:
            calls.append(("Revenir au début", 1))
            calls.append(("Prendre le couloir", rng.randint(1, count)))
        cards.append(card(n, "Fiche %d" % n, calls, rng.randint(3, 6), rng))
    return cards


def largest_story():
    rng = random.Random(5000)
    cards = []
    for n in range(1, 5001):
        # Every card is followed by another in its file or ends it: 19998
        # bytes is the most a followed card may hold.
        size = 19990 + n % 9
        cards.append(card(n, "Grande fiche %d" % n, ending_or(n, 5000, [("Suite", n % 5000 + 1)]), 0, rng,
                          exact=size))
    return cards


def key_bytes(n):
    return b" " + (n & 0xFFFFFFFF).to_bytes(4, "little")


def descending_story():
    rng = random.Random(42)
    numbers = sorted(range(1, 5001), key=key_bytes, reverse=True)
    cards = []
    for i, n in enumerate(numbers):
        # Calls in the same descending order, for the second sort.
        target = numbers[(i + 1) % len(numbers)]
        # The card before card 1 in that order is the ending: every card
        # reaches it from card 1, which needs no call.
        calls = [] if target == 1 else [("Continuer", target)]
        cards.append(card(n, "Fiche %d" % n, calls, rng.randint(3, 6), rng))
    return cards


STORIES = [
    ("10 cards", lambda: ordinary_story(10, 10), 2, False),
    ("100 cards", lambda: ordinary_story(100, 100), 2, False),
    ("1000 cards", lambda: ordinary_story(1000, 1000), 4, False),
    ("5000 cards", lambda: ordinary_story(5000, 5000), 10, False),
    ("largest", largest_story, 10, False),
    ("descending", descending_story, 10, True),
    ("5000 UTF-8 twin", lambda: utf8_story(5000, 5000, True), 10, False),
    ("5000 UTF-8", lambda: utf8_story(5000, 5000, False), 10, False),
]


def write_story(directory, cards, files):
    if os.path.isdir(directory):
        shutil.rmtree(directory)
    os.makedirs(directory)
    names = []
    for i, data in enumerate(split_files(cards, files), 1):
        name = "HIS%02d.TXT" % i
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)
        names.append(name)
    return names


class Result:
    def __init__(self):
        self.wall = None  # best wall time, seconds
        self.cpu = None   # user + system time of that run
        self.peak = None  # peak resident memory, KiB
        self.instructions = None  # under callgrind, when counted
        self.output = b""


def run_child(argv, cwd, stdin_path, stdout_path, sync_output=False):
    """Runs one child; gives (wall seconds, CPU seconds, ru_maxrss KiB).
    With sync_output the parent fsyncs the child's output before the clock
    stops."""
    # The child's messages go to a file: a pipe read after the wait would
    # stop a child that writes more than the pipe holds (a batch build's
    # warnings).
    with open(stdin_path, "rb") as fin, open(stdout_path, "wb") as fout, tempfile.TemporaryFile() as ferr:
        start = time.perf_counter()
        proc = subprocess.Popen(argv, cwd=cwd, stdin=fin, stdout=fout, stderr=ferr)
        _, status, usage = os.wait4(proc.pid, 0)
        if sync_output:
            os.fsync(fout.fileno())
        wall = time.perf_counter() - start
        code = os.waitstatus_to_exitcode(status)
        ferr.seek(0)
        err = ferr.read()
    if code != 0:
        sys.exit("%s failed with status %d: %s" % (" ".join(argv), code, err.decode(errors="replace")))
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss


def peak_memory(argv, cwd, stdin_path, stdout_path):
    """Peak resident memory of the command alone, KiB. A child forked from
    this script starts with this script's pages counted in its ru_maxrss, so
    GNU time, a small process, forks the command instead."""
    report = os.path.join(cwd, ".peak")
    with open(stdin_path, "rb") as fin, open(stdout_path, "wb") as fout:
        subprocess.run([TIME, "-f", "%M", "-o", report] + argv, cwd=cwd, stdin=fin, stdout=fout,
                       stderr=subprocess.DEVNULL, check=True)
    with open(report) as f:
        kib = int(f.read().split()[-1])
    os.remove(report)
    return kib


def instructions(argv, cwd, stdin_path, stdout_path):
    """Instructions the command runs, from its first (the loader's) to its
    exit, counted by callgrind."""
    report = os.path.join(cwd, ".callgrind")
    with open(stdin_path, "rb") as fin, open(stdout_path, "wb") as fout:
        subprocess.run([VALGRIND, "--tool=callgrind", "--callgrind-out-file=" + report] + argv, cwd=cwd,
                       stdin=fin, stdout=fout, stderr=subprocess.DEVNULL, check=True)
    with open(report) as f:
        count = next(int(line.split()[1]) for line in f if line.startswith("totals:"))
    os.remove(report)
    return count


def measure(runs, argv, cwd, stdin_path, stdout_path, before, sync_output=False, keep_output=False, count=False):
    r = Result()
    for _ in range(runs):
        before()
        wall, cpu, rss = run_child(argv, cwd, stdin_path, stdout_path, sync_output)
        if r.wall is None or wall < r.wall:
            r.wall, r.cpu = wall, cpu
        r.peak = rss if r.peak is None else max(r.peak, rss)
    if TIME:
        before()
        r.peak = peak_memory(argv, cwd, stdin_path, stdout_path)
    if count:
        before()
        r.instructions = instructions(argv, cwd, stdin_path, stdout_path)
    if keep_output:
        with open(stdout_path, "rb") as f:
            r.output = f.read()
    return r


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--histo", required=True, help="the histo binary (a release build)")
    parser.add_argument("--runs", type=int, default=5, help="runs of each command; the best time counts")
    parser.add_argument("--out", default=os.path.join(ROOT, "bench", "out"), help="scratch directory")
    parser.add_argument("--only", nargs="*", help="story names to run (default: all)")
    parser.add_argument("--no-count", action="store_true", help="no instruction counts under callgrind")
    args = parser.parse_args()
    count = VALGRIND is not None and not args.no_count

    histo = os.path.abspath(args.histo)
    os.makedirs(args.out, exist_ok=True)
    keys = os.path.join(args.out, "keys")
    with open(keys, "wb") as f:
        f.write(F10)
    null = os.devnull

    print("histo: %s" % histo)
    print("host: %s, %s, %d CPUs; scratch: %s" % (platform.machine(), platform.platform(), os.cpu_count(), args.out))
    print("best of %d runs; cat writes into a file in the story's directory (the disk histo writes to);"
          " cat+fsync also forces that file to the disk, as histo does with its story file\n" % args.runs)

    # Start-up alone: the loader, the runtime's set-up, the version line.
    startup_out = os.path.join(args.out, "version.txt")
    startup = measure(args.runs, [histo, "--version"], args.out, null, startup_out, lambda: None, keep_output=True,
                      count=count)
    if not startup.output.startswith(b"histo"):
        sys.exit("histo --version said: %r" % startup.output)

    rows = []
    for name, make, files, traced in STORIES:
        if args.only and name not in args.only:
            continue
        directory = os.path.join(args.out, name.replace(" ", "-"))
        cards = make()
        sources = write_story(directory, cards, files)
        size = sum(len(c) for c in cards)
        # Every card stored, one index entry each; a UTF-8 story's cards are
        # stored as its twin's.
        stored = sum(len(c) for c in utf8_story(len(cards), 5000, True)) if name == "5000 UTF-8" else size
        expected = stored + 7 + 11 * len(cards)

        def clean():
            for f in ("HISTO.HIS", "ETAT.TXT", "cat.out"):
                p = os.path.join(directory, f)
                if os.path.exists(p):
                    os.remove(p)

        screen = os.path.join(args.out, "screen.txt")
        cat_path = os.path.join(directory, "cat.out")
        cat = measure(args.runs, ["cat"] + sources, directory, null, cat_path, clean)
        cat_sync = measure(args.runs, ["cat"] + sources, directory, null, cat_path, clean, sync_output=True)

        def check(out, what):
            story = os.path.join(directory, "HISTO.HIS")
            got = os.path.getsize(story) if os.path.exists(story) else -1
            if got != expected:
                sys.exit("%s on %s: story file of %d bytes, expected %d" % (what, name, got, expected))
            if "0 erreur, création  du fichier HISTO.HIS" not in out.decode("utf-8", errors="replace"):
                sys.exit("%s on %s: the build reported errors:\n%s" % (what, name, out.decode(errors="replace")))

        silent = measure(args.runs, [histo, "/T"], directory, keys, screen, clean, keep_output=True, count=count)
        check(silent.output, "histo /T")
        # The batch build counts lines and keeps every card's and call's place
        # for its messages; the form's path does neither.
        batch = measure(args.runs, [histo, "--lot", "/T"], directory, null, screen, clean, keep_output=True,
                        count=count)
        check(batch.output, "histo --lot /T")
        # The same without the shape's findings, which the form does not
        # look for: the batch build's own cost against the form's. Counted
        # only.
        plain = None
        if count:
            plain = measure(1, [histo, "--lot", "--relecture=aucune", "/T"], directory, null, screen, clean,
                            keep_output=True, count=count)
            check(plain.output, "histo --lot --relecture=aucune /T")
        trace = None
        if traced:
            trace = measure(args.runs, [histo], directory, keys, screen, clean, keep_output=True, count=count)
            check(trace.output, "histo")
        clean()
        rows.append((name, len(cards), len(sources), size, cat, cat_sync, silent, batch, trace, plain))
        print("  done: %s" % name, file=sys.stderr)

    def millions(r):
        return "%.2f" % (r.instructions / 1e6) if r and r.instructions is not None else "-"

    head = ("story", "cards", "files", "MB", "cat s", "cat+fsync s", "histo /T s", "/T : cat",
            "/T : cat+fsync", "--lot /T s", "--lot : /T", "cat CPU s", "/T CPU s", "--lot CPU s", "traced s", "traced : cat", "peak KiB cat", "peak KiB /T",
            "peak KiB traced")
    if count:
        head += ("/T Minstr", "--lot Minstr", "aucune Minstr", "traced Minstr")
    table = []
    for name, n, nf, size, cat, cat_sync, silent, batch, trace, plain in rows:
        row = (name, str(n), str(nf), "%.2f" % (size / 1e6), "%.4f" % cat.wall, "%.4f" % cat_sync.wall,
               "%.4f" % silent.wall, "%.2f" % (silent.wall / cat.wall),
               "%.2f" % (silent.wall / cat_sync.wall), "%.4f" % batch.wall, "%.2f" % (batch.wall / silent.wall),
               "%.4f" % cat.cpu, "%.4f" % silent.cpu, "%.4f" % batch.cpu,
               "%.3f" % trace.wall if trace else "-", "%.0f" % (trace.wall / cat.wall) if trace else "-",
               str(cat.peak), str(silent.peak), str(trace.peak) if trace else "-")
        if count:
            row += (millions(silent), millions(batch), millions(plain), millions(trace))
        table.append(row)
    widths = [max(len(r[i]) for r in [head] + table) for i in range(len(head))]
    print("| " + " | ".join(h.ljust(w) for h, w in zip(head, widths)) + " |")
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in table:
        print("| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |")
    byname = {r[0]: r for r in rows}
    if "5000 UTF-8" in byname and "5000 UTF-8 twin" in byname:
        u, c = byname["5000 UTF-8"], byname["5000 UTF-8 twin"]
        def ratio(a, b):
            return "%.2f" % (a / b) if a is not None and b else "-"
        print("\nUTF-8 story : its code page 437 twin: /T %s time, %s CPU, %s instructions; --lot %s time, %s CPU,"
              " %s instructions" % (ratio(u[6].wall, c[6].wall), ratio(u[6].cpu, c[6].cpu),
                                    ratio(u[6].instructions, c[6].instructions), ratio(u[7].wall, c[7].wall),
                                    ratio(u[7].cpu, c[7].cpu), ratio(u[7].instructions, c[7].instructions)))
    if count:
        for name in ("5000 cards", "largest"):
            if name in byname:
                r = byname[name]
                print("\n%s, batch : form instructions: --lot %.3f, --lot --relecture=aucune %.3f" %
                      (name, r[7].instructions / r[6].instructions, r[9].instructions / r[6].instructions))
    print("\nstart-up, histo --version: %.4f s, CPU %.4f s%s" %
          (startup.wall, startup.cpu, ", %s million instructions" % millions(startup) if count else ""))
    if not TIME:
        print("\n(no GNU time in /usr/bin: peak memory is ru_maxrss, which counts this script's pages too)")


if __name__ == "__main__":
    main()
