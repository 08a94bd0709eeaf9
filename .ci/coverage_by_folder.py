#!/usr/bin/env python3
"""Prints the line coverage of each folder of src/ from gcovr's JSON report.

A header is compiled through the include roots' links (build*/include/<layer>/
<folder>/), so one file can come under several names: each is taken back to
its real path under src/, and a line counts as run when any of its copies ran.
Tests (*_test.cc), fuzz targets (*_fuzz.cc) and src/testing/ are left out.
"""
import json
import os
import sys


def main():
    report = sys.argv[1]
    src = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src"))
    with open(report, encoding="utf-8") as f:
        files = json.load(f)["files"]
    root = os.path.realpath(os.getcwd())
    lines = {}  # real path -> {line number: run}
    for entry in files:
        path = os.path.realpath(os.path.join(root, entry["file"]))
        if os.path.commonpath([path, src]) != src:
            continue
        name = os.path.relpath(path, src)
        folder = name.split(os.sep)[0]
        if folder == "testing" or name.endswith(("_test.cc", "_fuzz.cc")):
            continue
        seen = lines.setdefault(name, {})
        for line in entry["lines"]:
            if line.get("gcovr/noncode"):
                continue
            number = line["line_number"]
            seen[number] = seen.get(number, False) or line["count"] > 0
    folders = {}
    for name, seen in lines.items():
        total = folders.setdefault(name.split(os.sep)[0], [0, 0, 0])
        total[0] += 1
        total[1] += sum(seen.values())
        total[2] += len(seen)
    print(f"{'folder':<10} {'files':>5} {'lines':>7} {'run':>7} {'cover':>6}")
    all_run = all_lines = 0
    for folder in sorted(folders):
        count, run, size = folders[folder]
        all_run += run
        all_lines += size
        print(f"{folder:<10} {count:>5} {size:>7} {run:>7} {100 * run / max(size, 1):>5.1f}%")
    print(f"{'src/':<10} {len(lines):>5} {all_lines:>7} {all_run:>7} {100 * all_run / max(all_lines, 1):>5.1f}%")


if __name__ == "__main__":
    main()
