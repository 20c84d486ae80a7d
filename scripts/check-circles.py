#!/usr/bin/env python3
"""Finds circles of calls between the files of the program.

A unit is a header with its source (x.h and x.cpp). Unit A reaches unit B when a file of A
includes B's header and B has a source of its own, so A can call what B defines; a header
without a source passes on what it includes. Units that reach each other in a circle cannot
be understood, tested or moved one without the other. Exit code 1 names every circle.

Usage: check-circles.py ROOT [FOLDER...]   (the folders default to the program's own)
"""
import os
import re
import sys

PROGRAM_FOLDERS = ['platform', 'base', 'controls', 'copyengine', 'model', 'net', 'backup', 'jobs',
                   'schedule', 'editor', 'app', 'portavel', 'watchdog']
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def read_units(root, folders):
    includes, sources = {}, set()
    for folder in folders:
        for base, _, files in os.walk(os.path.join(root, folder)):
            for name in files:
                if not name.endswith(('.h', '.cpp')):
                    continue
                path = os.path.join(base, name)
                unit, ext = os.path.splitext(os.path.relpath(path, root))
                if ext == '.cpp':
                    sources.add(unit)
                with open(path, encoding='utf-8', errors='replace') as f:
                    found = {os.path.splitext(i)[0] for i in INCLUDE.findall(f.read())}
                includes.setdefault(unit, set()).update(found - {unit})
    return includes, sources


def reach(includes, sources):
    graph = {}
    for unit in sources:
        seen, todo, out = set(), list(includes.get(unit, ())), set()
        while todo:
            other = todo.pop()
            if other in seen or other not in includes:
                continue
            seen.add(other)
            if other in sources:
                out.add(other)
            else:
                todo.extend(includes[other])  # a header alone passes on what it includes
        graph[unit] = out - {unit}
    return graph


def circles(graph):
    # Strongly connected components (Tarjan), iteratively.
    index, low, on, stack, found, counter = {}, {}, set(), [], [], [0]
    for start in sorted(graph):
        if start in index:
            continue
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = counter[0]
        counter[0] += 1
        stack.append(start)
        on.add(start)
        while work:
            node, edges = work[-1]
            advanced = False
            for nxt in edges:
                if nxt not in index:
                    index[nxt] = low[nxt] = counter[0]
                    counter[0] += 1
                    stack.append(nxt)
                    on.add(nxt)
                    work.append((nxt, iter(sorted(graph[nxt]))))
                    advanced = True
                    break
                if nxt in on:
                    low[node] = min(low[node], index[nxt])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    found.append(sorted(component))
    return sorted(found)


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    root, folders = argv[1], argv[2:] or PROGRAM_FOLDERS
    includes, sources = read_units(root, folders)
    graph = reach(includes, sources)
    found = circles(graph)
    for component in found:
        print('Files that call each other in a circle: ' + ', '.join(component))
    if found:
        return 1
    print(f'No circle of calls between {len(sources)} files')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
