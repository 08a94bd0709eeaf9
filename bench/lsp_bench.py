#!/usr/bin/env python3
"""Times histo-lsp on the largest story the format allows (5000 cards of
19990 to 19998 bytes, 100 MB over 10 files, from bench.py) and on 5000
ordinary cards, against `histo --lot` on the same sources.

- first scan: from the server's start to the findings of every source
  published (initialize reads the folder; every source is scanned);
- histo --lot: the batch build of the same story (story file and state
  file written, forced to disk);
- didOpen: one source (10 MB on the largest story) sent by the editor, to
  its findings published;
- keystroke: one character typed in that open source (and taken back at
  the next), then a request: the reply comes after the edit is applied and
  its source scanned again (the others are not); and the same in a source
  of 10 MB alone against one of 0.1 MB, both servers running, in rounds
  that alternate between them, without the proofreading and with its
  typography (with --callgrind, their instructions too, under valgrind);
- each request kind, on the open source, after the first scan;
- peak memory: the server's highest resident set (VmHWM) after the first
  scan and after the source's didOpen, against the batch build's (its
  rusage) and against the largest source;
- many changes in one notification: one source of 10 MB, then of 50 MB,
  open; 1000 one-character inserts in one didChange (a Replace All, many
  cursors), in no order, then a request, against one insert in one
  didChange then the same request; the ratio is the cost of the 999 more
  (1 is nothing).
Times are the best and the median of --runs runs (the first scan and the
batch build), or of --requests requests of each kind.
--changes-only runs the last figure alone, --keystroke-only the keystroke
in 10 MB against 0.1 MB alone; with --utf8, those two sources are in UTF-8
(LF line ends, ’ for ', the same cards once decoded).

Usage: python3 bench/lsp_bench.py --histo build-release/histo --lsp build-release/histo-lsp
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tests"))
import bench  # noqa: E402
from lsp_client import Client, cp437_text, uri_of  # noqa: E402


def ms(seconds):
    return "%.1f" % (seconds * 1000)


def first_scan(lsp, directory, names):
    start = time.perf_counter()
    c = Client(lsp, cwd=directory)
    c.initialize(directory)
    c.diagnostics([uri_of(os.path.join(directory, n)) for n in names], timeout=120)
    return time.perf_counter() - start, c


def batch(histo, directory):
    """The batch build's wall time, and its peak resident set (KiB) from a
    second run under GNU time when there is one (a child of this script
    would count the script's pages, bench.peak_memory), else 0."""
    start = time.perf_counter()
    run = subprocess.run([histo, "--lot"], cwd=directory, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    took = time.perf_counter() - start
    if run.returncode != 0:
        sys.exit("histo --lot failed in %s: %d" % (directory, run.returncode))
    peak = 0
    if bench.TIME:
        peak = bench.peak_memory([histo, "--lot"], directory, os.devnull, os.devnull)
    return took, peak


def peak_kib(c):
    """The server's highest resident set so far (KiB)."""
    with open("/proc/%d/status" % c.proc.pid) as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def timed(c, method, params, count):
    times = []
    result = None
    for _ in range(count):
        start = time.perf_counter()
        reply = c.request(method, params, timeout=60)
        times.append(time.perf_counter() - start)
        if "error" in reply:
            sys.exit("%s failed: %s" % (method, reply["error"]))
        result = reply["result"]
    return times, result


def story_figures(args, title, cards, files):
    directory = os.path.join(args.out, "lsp-" + title.replace(" ", "-"))
    names = bench.write_story(directory, cards, files)
    size = sum(os.path.getsize(os.path.join(directory, n)) for n in names)
    rows = []
    scans, batches, batch_peaks = [], [], []
    for _ in range(args.runs):
        took, c = first_scan(args.lsp, directory, names)
        scans.append(took)
        scan_peak = peak_kib(c)
        if _ < args.runs - 1:
            c.close()
        took, peak = batch(args.histo, directory)
        batches.append(took)
        batch_peaks.append(peak)
    rows.append(("first scan (start to every source's findings)", min(scans), statistics.median(scans)))
    rows.append(("histo --lot, same story", min(batches), statistics.median(batches)))

    # The middle source, opened as an editor opens it.
    name = names[len(names) // 2]
    path = os.path.join(directory, name)
    uri = uri_of(path)
    text = cp437_text(path)
    start = time.perf_counter()
    c.open(path, text)
    c.diagnostics([uri], timeout=60)
    rows.append(("didOpen of %s (%.1f MB) to its findings" % (name, len(text.encode("utf-8")) / 1e6),
                 time.perf_counter() - start, None))
    open_peak = peak_kib(c)
    largest = max(os.path.getsize(os.path.join(directory, n)) for n in names) / 1024

    lines = text.split("\r\n")
    header = next(i for i, l in enumerate(lines) if l.startswith("@"))
    call = next(i for i, l in enumerate(lines) if l.startswith("#") and "@" in l)
    call_char = lines[call].index("@") + 1
    # The keystroke goes in a card with room for one more byte (the first
    # of the source holds the most a followed card may: a byte more would
    # make it too large, and each keystroke a scan of the whole source).
    text_line = 1 + next(i for i, l in enumerate(lines)
                         if l.startswith("@") and len(cards[int(l[1:].split("/")[0]) - 1]) < 19998)
    at = lambda line, ch: {"textDocument": {"uri": uri}, "position": {"line": line, "character": ch}}
    n = args.requests
    kinds = [
        ("definition", "textDocument/definition", at(call, call_char)),
        ("references", "textDocument/references", dict(at(header, 1), context={"includeDeclaration": True})),
        ("hover", "textDocument/hover", at(call, call_char)),
        ("completion (every card)", "textDocument/completion", at(call, call_char)),
        ("documentSymbol", "textDocument/documentSymbol", {"textDocument": {"uri": uri}}),
        ("workspace/symbol (every card)", "workspace/symbol", {"query": ""}),
        ("prepareRename", "textDocument/prepareRename", at(header, 1)),
        ("rename", "textDocument/rename", dict(at(header, 1), newName="Z1")),
        ("codeAction", "textDocument/codeAction", {"textDocument": {"uri": uri}, "range": {
            "start": {"line": call, "character": 0}, "end": {"line": call, "character": 0}}, "context": {"diagnostics": []}}),
    ]
    for label, method, params in kinds:
        times, _ = timed(c, method, params, n)
        rows.append((label, min(times), statistics.median(times)))

    # A keystroke: one character typed in a text line, then taken back (so
    # that its card stays within its bound), each then a request that needs
    # the edited source scanned again.
    keys = []
    for i in range(n):
        start = time.perf_counter()
        c.notify("textDocument/didChange", {"textDocument": {"uri": uri, "version": 2 + i}, "contentChanges": [
            {"range": {"start": {"line": text_line, "character": 0}, "end": {"line": text_line, "character": i % 2}},
             "text": "x" if i % 2 == 0 else ""}]})
        c.request("textDocument/hover", at(call, call_char), timeout=60)
        keys.append(time.perf_counter() - start)
    rows.append(("keystroke: didChange then hover (source rescanned)", min(keys), statistics.median(keys)))
    c.notifications.clear()
    start = time.perf_counter()
    c.notify("textDocument/didChange", {"textDocument": {"uri": uri, "version": 1000}, "contentChanges": [
        {"range": {"start": {"line": text_line, "character": 0}, "end": {"line": text_line, "character": 0}},
         "text": "y"}]})
    c.diagnostics([uri], timeout=60)
    rows.append(("keystroke to its findings (150 ms of quiet included)", time.perf_counter() - start, None))
    status = c.close()
    if status != 0:
        sys.exit("histo-lsp ended with %d" % status)

    print("\n%s: %d cards, %.1f MB in %d files" % (title, len(cards), size / 1e6, len(names)))
    print("| %-52s | %9s | %9s |" % ("what", "best ms", "median ms"))
    print("|%s|%s|%s|" % ("-" * 54, "-" * 11, "-" * 11))
    for label, best, median in rows:
        print("| %-52s | %9s | %9s |" % (label, ms(best), "" if median is None else ms(median)))
    print("first scan / batch build: %.2f" % (min(scans) / min(batches)))
    print("peak KiB: first scan %d, after didOpen %d, histo --lot %d, largest source %d" %
          (scan_peak, open_peak, min(batch_peaks), largest))
    if min(batch_peaks) > 0:
        print("peak / histo --lot: first scan %.2f, after didOpen %.2f" %
              (scan_peak / min(batch_peaks), open_peak / min(batch_peaks)))
    print("peak after didOpen / largest source: %.2f" % (open_peak / largest))


class KeystrokeSource:
    """One source of about `megabytes` MB alone in its folder, of cards of
    19990 bytes, and where a keystroke goes in it; with `utf8`, written in
    UTF-8 with LF line ends and ’ for ' (its cards as large once decoded)."""

    def __init__(self, args, megabytes, utf8=False):
        import random
        rng = random.Random(7)
        self.megabytes = megabytes
        self.directory = os.path.join(args.out, "lsp-keystroke-%s%s" % (megabytes, "-utf8" if utf8 else ""))
        count = max(1, int(megabytes * 1000 * 1000) // 19990)
        cards = [bench.card(n, "Fiche %d" % n, [("Suite", n % count + 1)], 0, rng, exact=19990)
                 for n in range(1, count + 1)]
        names = bench.write_story(self.directory, cards, 1)
        self.path = os.path.join(self.directory, names[0])
        self.uri = uri_of(self.path)
        self.text = cp437_text(self.path)
        if utf8:
            self.text = self.text.replace("\r\n", "\n").replace("'", "\u2019")
            with open(self.path, "wb") as f:
                f.write(self.text.encode("utf-8"))
        lines = self.text.replace("\r\n", "\n").split("\n")
        call = next(i for i, l in enumerate(lines) if l.startswith("#") and "@" in l)
        self.text_line = next(i for i, l in enumerate(lines) if l and l[0] not in "@#")
        self.hover = {"textDocument": {"uri": self.uri},
                      "position": {"line": call, "character": lines[call].index("@") + 1}}
        self.version = 1

    def start(self, command, proofreading):
        """A server with this source open and its findings published."""
        import threading
        c = Client(command[0], cwd=self.directory) if len(command) == 1 else ClientOf(command, self.directory)
        c.initialize(self.directory, proofreading=proofreading)
        # Sent while the findings of the disk's copy are read: the server
        # may be writing them as the text comes.
        opening = threading.Thread(target=c.open, args=(self.path, self.text))
        opening.start()
        c.diagnostics([self.uri], timeout=600)
        opening.join()
        c.diagnostics([self.uri], timeout=600)
        return c

    def keystrokes(self, c, count):
        """`count` keystrokes (even: the text ends as it began), each timed
        from its didChange to the hover's reply."""
        times = []
        for i in range(count):
            # Typed, then taken back: the card stays within its bound, so
            # that each keystroke's scan reads the source to its end.
            self.version += 1
            end = {"line": self.text_line, "character": i % 2}
            start = time.perf_counter()
            c.notify("textDocument/didChange", {"textDocument": {"uri": self.uri, "version": self.version},
                                                "contentChanges": [
                {"range": {"start": {"line": self.text_line, "character": 0}, "end": end},
                 "text": "x" if i % 2 == 0 else ""}]})
            c.request("textDocument/hover", self.hover, timeout=600)
            times.append(time.perf_counter() - start)
        return times


def ClientOf(command, cwd):
    """A client of a server started by a command line (under valgrind)."""
    c = Client.__new__(Client)
    c.proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, cwd=cwd)
    c.buffer = b""
    c.next_id = 1
    c.notifications = []
    return c


def keystroke_figures(args):
    """A keystroke and a request that rescans, in an open source of 10 MB and
    in one of 0.1 MB, without the proofreading and with its typography (an
    editor's servers proofread by default; the typography finds about a
    hundred a card here), both servers of a setting running: rounds of keystrokes in
    one then the other (which goes first alternates), so that the machine's
    load falls on both alike."""
    sources = [KeystrokeSource(args, 10, args.utf8), KeystrokeSource(args, 0.1, args.utf8)]
    for proofreading in ("aucune", "typographie"):
        clients = [s.start([args.lsp], proofreading) for s in sources]
        for s, c in zip(sources, clients):
            s.keystrokes(c, 20)  # warmed: the gap at the keystroke's place
        times = [[], []]
        ratios = []
        rounds = max(1, args.keystroke_rounds)
        for r in range(rounds):
            medians = [0, 0]
            for k in ((0, 1) if r % 2 == 0 else (1, 0)):
                got = sources[k].keystrokes(clients[k], args.keystrokes)
                times[k] += got
                medians[k] = statistics.median(got)
            ratios.append(medians[0] / medians[1])
        for c in clients:
            status = c.close(60)
            if status != 0:
                sys.exit("histo-lsp ended with %d" % status)
        print("\nkeystroke and hover, relecture=%s%s" % (proofreading, ", UTF-8" if args.utf8 else ""))
        for s, t in zip(sources, times):
            print("keystroke in %.1f MB: best %.3f ms, median %.3f ms (%d keystrokes)" %
                  (len(s.text) / 1e6, min(t) * 1000, statistics.median(t) * 1000, len(t)))
        ratios.sort()
        print("keystroke 10 MB / 0.1 MB: %.2f (medians; by round of %d: %.2f to %.2f, median %.2f)" %
              (statistics.median(times[0]) / statistics.median(times[1]), args.keystrokes, ratios[0], ratios[-1],
               statistics.median(ratios)))
        if args.callgrind:
            keystroke_instructions(args, sources, proofreading)


def keystroke_instructions(args, sources, proofreading):
    """The instructions of a keystroke (callgrind, free of the machine's
    noise): a server's run with 20 keystrokes, and one with `--keystrokes`
    more, the difference shared among those."""
    import shutil
    if shutil.which("valgrind") is None:
        sys.exit("--callgrind: valgrind is not installed")
    out = os.path.join(args.out, "callgrind")
    os.makedirs(out, exist_ok=True)

    def instructions(source, count):
        name = os.path.join(out, "keystroke-%s-%s-%d.out" % (proofreading, source.megabytes, count))
        c = source.start(["valgrind", "-q", "--tool=callgrind", "--callgrind-out-file=" + name, args.lsp], proofreading)
        source.keystrokes(c, count)
        status = c.close(600)
        if status != 0:
            sys.exit("histo-lsp under callgrind ended with %d" % status)
        with open(name) as f:
            for line in f:
                if line.startswith("totals:") or line.startswith("summary:"):
                    return int(line.split()[1])
        sys.exit("no total in %s" % name)

    per = []
    more = args.keystrokes * 2
    for s in sources:
        base = instructions(s, 20)
        per.append((instructions(s, 20 + more) - base) / more)
        print("keystroke in %.1f MB: %.0f instructions (callgrind, %d keystrokes)" % (len(s.text) / 1e6, per[-1], more))
    print("keystroke instructions 10 MB / 0.1 MB: %.2f" % (per[0] / per[1]))


def change_figures(args, megabytes):
    import random
    rng = random.Random(megabytes)
    directory = os.path.join(args.out, "lsp-changes-%d" % megabytes)
    count = megabytes * 1000 * 1000 // 19990
    cards = [bench.card(n, "Fiche %d" % n, [("Suite", n % count + 1)], 0, rng, exact=19990) for n in range(1, count + 1)]
    names = bench.write_story(directory, cards, 1)
    path = os.path.join(directory, names[0])
    uri = uri_of(path)
    text = cp437_text(path)
    lines = text.split("\r\n")
    text_lines = [i for i, l in enumerate(lines) if l and l[0] not in "@#"]
    c = Client(args.lsp, cwd=directory)
    c.initialize(directory)
    c.open(path, text)
    c.diagnostics([uri], timeout=120)
    version = [1]

    def edit(changes):
        version[0] += 1
        start = time.perf_counter()
        c.notify("textDocument/didChange", {"textDocument": {"uri": uri, "version": version[0]},
                                            "contentChanges": changes})
        reply = c.request("workspace/symbol", {"query": "Fiche 1 "}, timeout=600)
        if "error" in reply:
            sys.exit("workspace/symbol failed: %s" % reply["error"])
        return time.perf_counter() - start

    def insert(line):
        at = {"line": line, "character": rng.randrange(0, 60)}
        return {"range": {"start": at, "end": at}, "text": rng.choice("xé")}

    ones = [edit([insert(rng.choice(text_lines))]) for _ in range(args.runs + 2)]
    many = [edit([insert(rng.choice(text_lines)) for _ in range(1000)]) for _ in range(args.runs)]
    status = c.close(60)
    if status != 0:
        sys.exit("histo-lsp ended with %d" % status)
    size = len(text.encode("cp437")) / 1e6
    print("\nmany changes in one didChange, one source of %.1f MB (then a request, the source rescanned)" % size)
    print("| %-52s | %9s | %9s |" % ("what", "best ms", "median ms"))
    print("|%s|%s|%s|" % ("-" * 54, "-" * 11, "-" * 11))
    print("| %-52s | %9s | %9s |" % ("1 insert in one didChange", ms(min(ones)), ms(statistics.median(ones))))
    print("| %-52s | %9s | %9s |" % ("1000 inserts in one didChange", ms(min(many)), ms(statistics.median(many))))
    print("1000 inserts / 1 insert: %.2f" % (statistics.median(many) / statistics.median(ones)))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--histo", required=True)
    parser.add_argument("--lsp", required=True)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--requests", type=int, default=20)
    parser.add_argument("--out", default=os.path.join(ROOT, "bench", "out"))
    parser.add_argument("--changes-only", action="store_true")
    parser.add_argument("--keystroke-only", action="store_true", help="the keystroke figures alone")
    parser.add_argument("--utf8", action="store_true", help="the keystroke sources in UTF-8")
    parser.add_argument("--keystrokes", type=int, default=50, help="keystrokes of each size a round (even)")
    parser.add_argument("--keystroke-rounds", type=int, default=10, help="rounds of keystrokes, the sizes alternating")
    parser.add_argument("--callgrind", action="store_true",
                        help="with the keystroke figures, their instructions under valgrind's callgrind")
    args = parser.parse_args()
    args.histo = os.path.abspath(args.histo)
    args.lsp = os.path.abspath(args.lsp)
    args.keystrokes += args.keystrokes % 2  # typed then taken back
    if args.keystroke_only:
        keystroke_figures(args)
        return
    if not args.changes_only:
        story_figures(args, "largest", bench.largest_story(), 10)
        story_figures(args, "5000 cards", bench.ordinary_story(5000, 5000), 10)
        keystroke_figures(args)
    for megabytes in (10, 50):
        change_figures(args, megabytes)


if __name__ == "__main__":
    main()
