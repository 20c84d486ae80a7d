#!/usr/bin/env bash
# Installs the Debian package on this machine with dpkg, checks what a user gets, removes and
# purges it again and proves that nothing of it is left behind:
#   - lintian reports no error, every launcher passes desktop-file-validate and the metainfo
#     passes appstreamcli;
#   - every library the programs load belongs to a package the package depends on;
#   - it installs with apt-get without recommends; the programs run from /usr/bin without a
#     display and say the package's version, a sample backup task, opened with the program its
#     file type names, ends with exit code 0, and under xvfb the same run opens its window;
#   - each program has its manual page;
#   - each task file type is known by its name and opens with its program's launcher;
#   - after removal no file of `dpkg -L` is left, nor the type and launcher caches' entries.
# Usage: package-check.sh [arcavel_<version>_<arch>.deb]   (without one, scripts/package.sh
# builds it). Needs root; skips (exit code 77) without root or when a package "arcavel" is
# installed already (it would be replaced). Whatever happens, an install of its own is purged
# before it ends.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
skip() { echo "package-check: skipped: $*"; exit 77; }
fail() { echo "package-check: FAILED: $*" >&2; exit 1; }
step() { echo "package-check: $*"; }

[ "$(id -u)" = 0 ] || skip "installing a package needs root (dpkg -i)"
if dpkg-query -W -f='${Status}' arcavel 2>/dev/null | grep -q 'installed'; then
  skip "a package \"arcavel\" is installed on this machine already; the check would replace it"
fi
bash "$root/scripts/install-deps.sh" --tests

work=$(mktemp -d "${TMPDIR:-/tmp}/arcavel-package-check.XXXXXX")
installed=0
cleanup() {
  local code=$?
  if [ "$installed" = 1 ]; then
    echo "package-check: purging the package after a failure" >&2
    dpkg --purge arcavel >/dev/null 2>&1 || echo "package-check: could not purge the package arcavel" >&2
  fi
  rm -rf "$work"
  exit "$code"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
# Everything below runs with a home, settings and caches of its own.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_STATE_HOME="$work/home/.state"
export XDG_DATA_HOME="$work/home/.local/share" XDG_CACHE_HOME="$work/home/.cache" TMPDIR="$work"
export XDG_DATA_DIRS=/usr/share XDG_CONFIG_DIRS=/etc/xdg XDG_CURRENT_DESKTOP=GNOME
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_STATE_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"

deb=${1:-}
if [ -z "$deb" ] && [ -n "${ARCAVEL_PACKAGE_FROM:-}" ]; then
  # The test run packs the build it tests (no second build of the programs).
  out=$(mktemp -d)
  (cd "$ARCAVEL_PACKAGE_FROM" && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1) ||
    { tail -n 40 "$out/cpack.log" >&2; fail "packing the build failed"; }
  deb=$(ls "$out"/arcavel_*.deb | head -n 1)
fi
if [ -z "$deb" ]; then
  deb=$(bash "$root/scripts/package.sh" | tail -n 1) || fail "building the package failed"
fi
[ -f "$deb" ] || fail "no package file \"$deb\""
deb=$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")
version=$(dpkg-deb -f "$deb" Version)
depends=$(dpkg-deb -f "$deb" Depends)
step "checking $deb (version $version)"


# ---- the package file ----------------------------------------------------------------------
[ "$(basename "$deb")" = "arcavel_${version}_$(dpkg --print-architecture).deb" ] ||
  fail "the package file is not named arcavel_<version>_<arch>.deb: $(basename "$deb")"
[ -n "$depends" ] || fail "the package has no Depends (dpkg-shlibdeps did not run)"
lintian --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1 || true
if grep -q '^E: ' "$work/lintian.txt"; then
  cat "$work/lintian.txt" >&2
  fail "lintian reports errors"
fi
step "lintian: no error ($(grep -c '^W: ' "$work/lintian.txt" || true) warnings)"

# ---- install -------------------------------------------------------------------------------
installed=1
# As a minimal system installs it: without recommends, so that Depends alone must bring what
# the windows need.
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$deb" </dev/null >"$work/dpkg-i.txt" 2>&1 ||
  { cat "$work/dpkg-i.txt" >&2; fail "apt-get install --no-install-recommends failed"; }
dpkg -L arcavel | sort >"$work/files.txt"
step "installed $(wc -l <"$work/files.txt") paths"

programs=(arcavel portavel)
grep -qx /usr/bin/arcavel-watchdog "$work/files.txt" && programs+=(arcavel-watchdog)
expect=(/usr/share/mime/packages/arcavel.xml /usr/share/metainfo/io.arcavel.Arcavel.metainfo.xml
        /usr/share/arcavel/Language.cfg /usr/share/arcavel/locale /usr/share/arcavel/images
        /usr/share/arcavel/manual /usr/share/arcavel/manual/index.md /usr/share/arcavel/changelog-e.txt
        /usr/share/doc/arcavel/copyright /usr/share/doc/arcavel/changelog.gz)
for p in "${programs[@]}"; do
  expect+=("/usr/bin/$p" "/usr/share/applications/$p.desktop" "/usr/share/icons/hicolor/scalable/apps/$p.svg"
           "/usr/share/man/man1/$p.1.gz")
  for size in 16 22 24 32 48 64 128 256; do expect+=("/usr/share/icons/hicolor/${size}x${size}/apps/$p.png"); done
done
for f in "${expect[@]}"; do
  grep -qx "$f" "$work/files.txt" || fail "the package lacks $f"
done
ls /usr/share/arcavel/locale/*/LC_MESSAGES/*.mo >/dev/null 2>&1 || fail "no compiled catalog in /usr/share/arcavel/locale"
for p in "${programs[@]}"; do
  desktop-file-validate "/usr/share/applications/$p.desktop" || fail "desktop-file-validate: $p.desktop"
done
appstreamcli validate --no-net /usr/share/metainfo/io.arcavel.Arcavel.metainfo.xml >"$work/appstream.txt" 2>&1 ||
  { cat "$work/appstream.txt" >&2; fail "appstreamcli validate"; }
step "launchers and metainfo valid"

# The package names in Depends, one a line, without versions; alternatives count each.
depend_names=$(sed 's/([^)]*)//g; s/[|,]/\n/g' <<<"$depends" | tr -d ' ')

# Every library a program links comes from a package that Depends names. A library is looked up
# under the name ldd found it by, its real name, and both in the other half of the merged /usr,
# all in one dpkg-query call (each call reads the whole file database).
declare -A lib_path=()
for p in "${programs[@]}"; do
  ldd "/usr/bin/$p" >"$work/ldd-$p.txt" || fail "ldd /usr/bin/$p"
  while read -r lib; do
    path=$(awk -v l="$lib" '$1 == l { print $3 }' "$work/ldd-$p.txt")
    [ -n "$path" ] && [ "$path" != "not" ] || fail "$p: library $lib not found"
    lib_path["$p $lib"]=$path
  done < <(objdump -p "/usr/bin/$p" | awk '$1 == "NEEDED" { print $2 }')
done
candidates() {
  local real
  real=$(readlink -f "$1")
  printf '%s\n' "$1" "$real" "/usr${1#/usr}" "${1#/usr}" "/usr${real#/usr}" "${real#/usr}"
}
for key in "${!lib_path[@]}"; do candidates "${lib_path[$key]}"; done | sort -u >"$work/lib-candidates.txt"
xargs -d '\n' dpkg-query -S <"$work/lib-candidates.txt" 2>/dev/null >"$work/lib-owners.txt" || true
for key in "${!lib_path[@]}"; do
  owner=
  while read -r c; do
    owner=$(awk -v f="$c" '{ n = split($0, a, ": ") } a[n] == f { sub(/:.*/, ""); print; exit }' "$work/lib-owners.txt")
    [ -z "$owner" ] || break
  done < <(candidates "${lib_path[$key]}")
  [ -n "$owner" ] || fail "${key%% *}: library ${lib_path[$key]} belongs to no package"
  grep -Fxq "$owner" <<<"$depend_names" || fail "${key%% *} needs ${key#* } from $owner, which Depends lacks: $depends"
done
step "Depends names the package of every library the programs link"

# ---- the programs, from /usr/bin, without a display ----------------------------------------
cd "$work"
run() { timeout 120 env -u QT_QPA_PLATFORM "$@"; }
[ "$(run /usr/bin/arcavel --version)" = "Arcavel $version" ] || fail "arcavel --version does not say $version"
[ "$(run /usr/bin/portavel --version)" = "Portavel $version" ] || fail "portavel --version does not say $version"
if [[ " ${programs[*]} " == *" arcavel-watchdog "* ]]; then
  run /usr/bin/arcavel-watchdog --version | grep -q "$version" || fail "arcavel-watchdog --version does not say $version"
fi
set +e
run /usr/bin/portavel "$work/none.dbj" -force >"$work/portavel.txt" 2>&1
code=$?
set -e
[ "$code" != 0 ] && [ "$code" -lt 124 ] && grep -q 'none.dbj' "$work/portavel.txt" ||
  { cat "$work/portavel.txt" >&2; fail "portavel without a display did not report the missing task (exit code $code)"; }
step "the programs say version $version and run without a display"

# ---- task files open with their programs ----------------------------------------------------
sample="$work/sample"
task=$(bash "$root/scripts/sample-task.sh" "$sample")
for pair in buj:arcavel:backup rsj:arcavel:restore vfj:arcavel:verify cuj:arcavel:cleanup dbj:portavel:device; do
  IFS=: read -r ext program kind <<<"$pair"
  file="$task"
  [ "$ext" = buj ] || { file="$sample/other.$ext"; printf '[Global]\r\n' >"$file"; }
  type=$(xdg-mime query filetype "$file")
  [ "$type" = "application/x-arcavel-$kind-task" ] || fail "a .$ext file has the type \"$type\""
  app=$(xdg-mime query default "$type")
  [ "$app" = "$program.desktop" ] || fail "$type opens with \"$app\", not $program.desktop"
done
step "each task file type opens with its program's launcher"

# The launcher's command, as the file manager runs it for the sample task, headless.
exec_line=$(sed -n 's/^Exec=//p' /usr/share/applications/arcavel.desktop)
program=$(command -v "${exec_line%% *}")
[ "$program" = /usr/bin/arcavel ] || fail "the launcher runs \"$program\", not /usr/bin/arcavel"
set +e
run "$program" "$task" -force -prompt:quiet >"$work/sample.txt" 2>&1
code=$?
set -e
[ "$code" = 0 ] || { cat "$work/sample.txt" >&2; fail "the sample backup ended with exit code $code"; }
find "$sample/backup" -name letter.txt | grep -q . || fail "the sample backup holds no copy of letter.txt"
step "the sample backup from /usr/bin ended 0"

# With a display the same run shows its progress window, which closes by itself: the package
# brought what Qt needs to open a window.
if command -v xvfb-run >/dev/null; then
  set +e
  run xvfb-run -a "$program" "$task" -force -prompt:delay -hide -noupdate >"$work/window.txt" 2>&1
  code=$?
  set -e
  if [ "$code" != 0 ] || grep -qi 'platform plugin' "$work/window.txt"; then
    cat "$work/window.txt" >&2
    fail "the program could not open its window under xvfb (exit code $code)"
  fi
  step "the program opened its window under xvfb"
fi

# ---- remove and purge ----------------------------------------------------------------------
dpkg -r arcavel >"$work/dpkg-r.txt" 2>&1 || { cat "$work/dpkg-r.txt" >&2; fail "dpkg -r failed"; }
dpkg --purge arcavel >>"$work/dpkg-r.txt" 2>&1 || { cat "$work/dpkg-r.txt" >&2; fail "dpkg --purge failed"; }
installed=0
! dpkg-query -W -f='${Status}' arcavel 2>/dev/null | grep -q installed || fail "arcavel is still installed"
left=()
# Folders another package owns stay; ask for all of them at once.
while read -r path; do [ -d "$path" ] && [ ! -L "$path" ] && echo "$path"; done <"$work/files.txt" >"$work/dirs.txt"
: >"$work/owned-dirs.txt"
if [ -s "$work/dirs.txt" ]; then
  xargs -d '\n' dpkg-query -S <"$work/dirs.txt" 2>/dev/null | sed -n 's/^[^ ].*: \(\/.*\)$/\1/p' >"$work/owned-dirs.txt" || true
fi
while read -r path; do
  if [ -d "$path" ] && [ ! -L "$path" ]; then
    # A folder stays only while another package owns it or it holds what is not ours.
    grep -Fxq "$path" "$work/owned-dirs.txt" && continue
    [ -n "$(ls -A "$path")" ] && continue
    left+=("$path/")
  elif [ -e "$path" ] || [ -L "$path" ]; then
    left+=("$path")
  fi
done <"$work/files.txt"
for f in /usr/share/mime/application/x-arcavel-{backup,restore,verify,cleanup,device}-task.xml; do
  [ -e "$f" ] && left+=("$f")
done
for cache in /usr/share/applications/mimeinfo.cache /usr/share/mime/globs2; do
  [ -f "$cache" ] && grep -q 'arcavel' "$cache" && left+=("$cache (entries of arcavel)")
done
[ ${#left[@]} = 0 ] || fail "left behind after removal: ${left[*]}"
step "removed and purged: nothing of $(wc -l <"$work/files.txt") paths left behind"
