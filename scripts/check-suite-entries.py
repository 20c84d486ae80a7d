#!/usr/bin/env python3
"""Every case of every test program runs in exactly one CTest entry.

The entries are written when CTest lists the programs (cmake/SuiteTests.cmake): one per suite,
one per case named in tests/CaseEntries.cmake. A case that no entry's filter selects would never
run, and one that two select would run twice. For each program this lists its cases once and
applies each entry's filter to them as GoogleTest does ("*" and "?" patterns separated by ":",
the excluded ones after "-").

It also checks that every entry tests/TestCosts.cmake names exists: CTest passes over a name it
does not know, so a renamed entry would silently lose its cost and its limits.

Usage: check-suite-entries.py <tests build folder> [<tests/TestCosts.cmake>]
"""
import fnmatch
import glob
import os
import re
import subprocess
import sys

ENTRY = re.compile(r'^add_test\(\[=\[(?P<name>.*?)\]=\] \[==\[(?P<exe>.*?)\]==\] \[==\[--gtest_filter=(?P<filter>.*?)\]==\]\)$')


def selects(filt, case):
    positive, _, negative = filt.partition('-')

    def any_of(patterns):
        return any(fnmatch.fnmatchcase(case, p) for p in patterns.split(':') if p)

    return any_of(positive or '*') and not any_of(negative)


def cases(exe):
    out = subprocess.run([exe, '--gtest_list_tests'], check=True, capture_output=True, text=True,
                         timeout=120).stdout
    found, suite = [], None
    for line in out.splitlines():
        line = line.split('  #')[0].rstrip()
        if not line.startswith(' ') and line.endswith('.'):
            suite = line[:-1]
        elif line.startswith('  ') and suite:
            found.append(f'{suite}.{line.strip()}')
    return found


NAMED = re.compile(r'^add_test\(\[=\[(?P<name>.*?)\]=\]', re.M)
COSTED = re.compile(r'^  (?P<name>\S+) \d+$', re.M)
PROPERTIES = re.compile(r'^set_tests_properties\((?P<name>\S+) PROPERTIES', re.M)


def stale_costs(folder, costs):
    """Names in the costs file that are no entry of the build."""
    known = set()
    for root, _, files in os.walk(os.path.dirname(os.path.abspath(folder))):
        for name in files:
            if name == 'CTestTestfile.cmake' or name.endswith('_suites.cmake'):
                with open(os.path.join(root, name), encoding='utf-8') as f:
                    known.update(m['name'] for m in NAMED.finditer(f.read()))
    text = open(costs, encoding='utf-8').read()
    named = [m['name'] for m in COSTED.finditer(text)]
    named += [m['name'] for m in PROPERTIES.finditer(text) if not m['name'].startswith('$')]
    return [n for n in named if n not in known]


def main():
    folder = sys.argv[1]
    lists = sorted(glob.glob(os.path.join(folder, '*_suites.cmake')))
    if not lists:
        print(f'no entry lists in {folder}: run ctest -N there first')
        return 1
    faults = 0
    for path in lists:
        entries = [ENTRY.match(line) for line in open(path, encoding='utf-8') if line.startswith('add_test(')]
        if None in entries or not entries:
            print(f'{path}: an entry this check cannot read')
            faults += 1
            continue
        exe = entries[0]['exe']
        for case in cases(exe):
            runs = [e['name'] for e in entries if selects(e['filter'], case)]
            if len(runs) != 1:
                print(f'{os.path.basename(exe)}: {case} runs in {len(runs)} entries {runs}')
                faults += 1
    if len(sys.argv) > 2:
        for name in stale_costs(folder, sys.argv[2]):
            print(f'{sys.argv[2]}: {name} is no entry of this build')
            faults += 1
    print(f'{len(lists)} programs checked, {faults} faults')
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
