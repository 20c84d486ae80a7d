#!/usr/bin/python3
"""Makes the "plain" icon sets (style 1) of the program from the icon map: one <set>-plain.zip
per set, written with zipfile. (The built-in set is a Qt resource listed by CMake.)"""
import os
import sys
import zipfile


def read_map(path):
    rows = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith("#"):
                rows.append(line.split())
    return rows


def source(theme_dir, rel, own_dir, name):
    return os.path.join(own_dir, name + ".svg") if rel == "-" else os.path.join(theme_dir, rel)


def main():
    map_file, own_dir, theme_dir, out = sys.argv[1:5]
    rows = read_map(map_file)
    os.makedirs(out, exist_ok=True)
    for set_name in sorted({r[0] for r in rows}):
        target = os.path.join(out, set_name + "-plain.zip")
        with zipfile.ZipFile(target + ".tmp", "w", zipfile.ZIP_DEFLATED) as z:
            for s, name, _, adwaita in rows:
                if s == set_name:
                    z.write(source(theme_dir, adwaita, own_dir, name), name + ".svg")
        os.replace(target + ".tmp", target)


if __name__ == "__main__":
    main()
