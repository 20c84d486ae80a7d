#!/usr/bin/env bash
# Runs a ZIP fuzz target for a few seconds on a seed corpus: small archives made here with
# python3, zip and 7z, the broken archives of the reader's tests, and the ZIP test data Debian
# ships with Go and Python (golang-1.19-src, libpython3.11-testsuite).
# Usage: run-zip-fuzz.sh <fuzzer> <work folder> [seconds, default 25]
set -euo pipefail
fuzzer=$(readlink -f "$1")
work=$2
seconds=${3:-25}
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work"
mkdir -p "$work/seed" "$work/corpus" "$work/tree/sub"
cd "$work"
printf 'hello' > tree/a.txt
printf 'caf\xc3\xa9' > "tree/sub/caf$(printf '\xc3\xa9').txt"
head -c 3000 /dev/zero > tree/zeros.bin
/usr/bin/python3 - "$work/seed" <<'PY'
import sys, zipfile, os
d = sys.argv[1]
def make(name, **kw):
    with zipfile.ZipFile(os.path.join(d, name), 'w', **kw) as z:
        z.writestr('a.txt', 'hello')
        z.writestr('dir/', '')
        z.writestr('dir/b.bin', bytes(range(256)) * 4, compress_type=zipfile.ZIP_DEFLATED)
        z.writestr('../up.txt', 'x')
        z.comment = b'comment' if name == 'comment.zip' else b''
make('stored.zip')
make('deflated.zip', compression=zipfile.ZIP_DEFLATED)
make('comment.zip')
with zipfile.ZipFile(os.path.join(d, 'zip64.zip'), 'w') as z:
    with z.open('big.txt', 'w', force_zip64=True) as f:
        f.write(b'zip64 entry')
PY
for fixture in bounds undercount overcount zip64-optional cp437-names same-names declared-smaller \
  declared-larger prefix methods; do
  /usr/bin/python3 "$here/../copyengine/zip_reference.py" make "$fixture" "$work/seed/fixture-$fixture.zip"
done
go=/usr/share/go-1.19/src/archive/zip/testdata
py=/usr/lib/python3.11/test
for d in "$go" "$py"; do
  [ -d "$d" ] || { echo "missing $d: install the test packages (scripts/install-deps.sh --tests)" >&2; exit 1; }
done
cp "$go"/*.zip "$work/seed/"
find "$py" -type f \( -name '*.zip' -o -name '*.whl' -o -name '*.egg' -o -name 'exe_with_*' \) -size -70k |
  while read -r f; do cp "$f" "$work/seed/python-$(echo "${f#$py/}" | tr / -)"; done
if command -v zip >/dev/null; then
  (cd tree && zip -q -r "$work/seed/infozip.zip" .)
  printf 'hello\n' | zip -q - - > "$work/seed/infozip-pipe.zip"
fi
if command -v 7z >/dev/null; then
  (cd tree && 7z a -bd -tzip -mem=AES256 -psecret "$work/seed/aes.zip" . >/dev/null)
fi
ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 "$fuzzer" -max_total_time="$seconds" -max_len=70000 -rss_limit_mb=2048 \
  -print_final_stats=1 "$work/corpus" "$work/seed"
