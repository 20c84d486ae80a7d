#!/usr/bin/env bash
# Runs the ZIP fuzz target for about 25 seconds on a seed corpus of small archives made here.
set -euo pipefail
fuzzer=$(readlink -f "$1")
work=$2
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
if command -v zip >/dev/null; then (cd tree && zip -q -r "$work/seed/infozip.zip" .); fi
if command -v 7z >/dev/null; then
  (cd tree && 7z a -bd -tzip -mem=AES256 -psecret "$work/seed/aes.zip" . >/dev/null)
fi
ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 "$fuzzer" -max_total_time=25 -max_len=70000 -rss_limit_mb=2048 \
  -print_final_stats=1 "$work/corpus" "$work/seed"
