#!/usr/bin/env python3
"""Counts the cases a test run skipped and fails on any that the allow-list does not name.

Usage: check-skips.py <skipped log> <allow-list> [<CTest JUnit file>]

The skipped log holds a line "<Suite>.<Case><tab><reason>" for each case that skipped itself
(written by the test main, tests/support/TestSupport.cpp, to the file ARCAVEL_SKIPPED_LOG names).
The JUnit file (ctest --output-junit) adds the entries CTest itself counted as not run that are
no GoogleTest suite (a script's own skip). The allow-list has one entry a line: a name
(<Suite>.<Case> or a CTest entry <folder>/<Name>; "*" matches any text) and after it the reason
why it may skip in CI; "#" starts a comment.
"""
import fnmatch
import sys
import xml.etree.ElementTree as ET


def read_allowed(path):
    allowed = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            parts = line.split(None, 1)
            if len(parts) < 2:
                sys.exit(f"{path}:{number}: an entry needs its reason: {line}")
            allowed.append((parts[0], parts[1]))
    return allowed


def read_skipped(path):
    skipped = {}
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                name, _, reason = line.rstrip("\n").partition("\t")
                if name:
                    skipped.setdefault(name, reason.strip())
    except FileNotFoundError:
        pass
    return skipped


def read_not_run(path):
    """CTest entries skipped or not run that are not a suite whose every case skipped (those
    cases are in the skipped log already)."""
    entries = {}
    if not path:
        return entries
    root = ET.parse(path).getroot()
    for case in root.iter("testcase"):
        status = case.get("status", "")
        skipped = case.find("skipped")
        if status not in ("notrun", "skipped", "disabled") and skipped is None:
            continue
        out = "".join(e.text or "" for e in case.iter("system-out"))
        if "Every case of this run skipped itself" in out:
            continue
        reason = skipped.get("message", "") if skipped is not None else status
        entries[case.get("name", "?")] = reason
    return entries


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    allowed = read_allowed(sys.argv[2])
    skipped = read_skipped(sys.argv[1])
    skipped.update(read_not_run(sys.argv[3] if len(sys.argv) == 4 else None))
    unlisted = []
    for name in sorted(skipped):
        match = next((p for p, _ in allowed if fnmatch.fnmatchcase(name, p)), None)
        print(f"  {'allowed ' if match else 'UNLISTED'} {name}: {skipped[name]}")
        if not match:
            unlisted.append(name)
    print(f"check-skips: {len(skipped)} case(s) skipped, {len(unlisted)} not in {sys.argv[2]}")
    if unlisted:
        print("check-skips: a case that skips in CI did not run: make it run here (a missing test tool "
              "fails, CI runs as root), or add it to the allow-list with the reason it cannot")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
