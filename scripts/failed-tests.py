#!/usr/bin/env python3
"""Prints each failed test of a ctest JUnit file with the last lines of its output, so that the
end of a long log says what failed and why (the output of a failure can sit far above it)."""
import sys
import xml.etree.ElementTree as ET

LINES = 40


def main() -> int:
    if len(sys.argv) != 2:
        print("usage: failed-tests.py ctest-results.xml", file=sys.stderr)
        return 2
    try:
        suite = ET.parse(sys.argv[1]).getroot()
    except (OSError, ET.ParseError) as e:
        print(f"failed-tests: cannot read {sys.argv[1]}: {e}")
        return 1
    failed = [c for c in suite.iter("testcase") if c.get("status") == "fail" or c.find("failure") is not None]
    for case in failed:
        out = case.findtext("system-out") or ""
        tail = [line for line in out.splitlines() if line.strip()][-LINES:]
        print(f"==== failed: {case.get('name')} ({float(case.get('time') or 0):.0f} s); its last {len(tail)} lines:")
        for line in tail:
            print("   " + line)
    if failed:
        print("failed tests: " + " ".join(c.get("name") or "?" for c in failed))
    return 0


if __name__ == "__main__":
    sys.exit(main())
