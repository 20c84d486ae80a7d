#!/usr/bin/env bash
# Installs the Debian package into a root of its own, checks what a user gets, removes and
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
# The root of its own is this machine's root under an overlay whose changes stay in memory, in
# mount and network namespaces of their own (unshare): the install, the caches it updates and a
# virtual display touch nothing outside, and no other display on the machine can be taken for
# its own. The machine's packages are the ones the package needs, so nothing is downloaded (a
# fresh system is scripts/fresh-check.sh --package).
# Usage: package-check.sh [arcavel_<version>_<arch>.deb]   (without one, scripts/package.sh
# builds it). Needs root and namespaces (skips with exit code 77 and the reason otherwise).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
skip() { echo "package-check: skipped: $*"; exit 77; }
fail() { echo "package-check: FAILED: $*" >&2; exit 1; }
step() { echo "package-check: $*"; }

case "${1:-}" in
--namespace)
  # In the new namespaces: the overlay root, then the check inside it.
  work=$2 deb=$3 scripts=$4
  newroot="$work/root"
  mkdir -p "$work/layer" "$newroot"
  mount -t tmpfs -o size=4g,mode=0700 tmpfs "$work/layer" || skip "no tmpfs could be mounted in a namespace"
  mkdir -p "$work/layer/upper" "$work/layer/work"
  mount -t overlay overlay -o "lowerdir=/,upperdir=$work/layer/upper,workdir=$work/layer/work" "$newroot" ||
    skip "the machine's root cannot be the lower layer of an overlay"
  mount -t proc proc "$newroot/proc"
  mount --rbind /dev "$newroot/dev"
  mount --rbind /sys "$newroot/sys"
  mount -t tmpfs -o mode=1777 tmpfs "$newroot/tmp"
  mount -t tmpfs -o mode=0755 tmpfs "$newroot/run"
  ip link set lo up 2>/dev/null || true
  mkdir -p "$newroot/var/tmp/arcavel-package-check"
  cp "$deb" "$scripts/package-check.sh" "$scripts/sample-task.sh" "$newroot/var/tmp/arcavel-package-check/"
  exec chroot "$newroot" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin TERM=dumb \
    ${ARCAVEL_TEST_RUN:+ARCAVEL_TEST_RUN=$ARCAVEL_TEST_RUN} \
    /bin/bash /var/tmp/arcavel-package-check/package-check.sh --in-root \
    "/var/tmp/arcavel-package-check/$(basename "$deb")"
  ;;
--in-root)
  deb=$2
  ;;
*)
  # On the machine: the package file, then the namespaces.
  [ "$(id -u)" = 0 ] || skip "installing a package into a root of its own needs root (mount, chroot)"
  command -v unshare >/dev/null || skip "unshare (util-linux) is not installed"
  for tool in lintian desktop-file-validate appstreamcli xdg-mime dpkg-deb; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps.sh --tests)"
  done
  outer=$(mktemp -d "${TMPDIR:-/tmp}/arcavel-package-check.XXXXXX")
  trap 'rm -rf --one-file-system "$outer"' EXIT
  deb=${1:-}
  if [ -z "$deb" ] && [ -n "${ARCAVEL_PACKAGE_FROM:-}" ]; then
    # The test run packs the build it tests (no second build of the programs).
    mkdir -p "$outer/pack"
    (cd "$ARCAVEL_PACKAGE_FROM" && cpack -G DEB -B "$outer/pack" >"$outer/pack/cpack.log" 2>&1) ||
      { tail -n 40 "$outer/pack/cpack.log" >&2; fail "packing the build failed"; }
    deb=$(ls "$outer"/pack/arcavel_*.deb | head -n 1)
  fi
  if [ -z "$deb" ]; then
    deb=$(bash "$root/scripts/package.sh" | tail -n 1) || fail "building the package failed"
  fi
  [ -f "$deb" ] || fail "no package file \"$deb\""
  deb=$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")
  unshare --mount --net --propagation private true 2>/dev/null ||
    skip "no mount and network namespaces here (unshare --mount --net)"
  # A process namespace of its own too, where the machine allows it: whatever the programs start
  # (a session bus a window's accessibility asks for, say) ends with the check.
  namespaces=(--mount --net --propagation private)
  unshare --mount --net --pid --fork --propagation private true 2>/dev/null && namespaces+=(--pid --fork)
  set +e
  unshare "${namespaces[@]}" bash "$0" --namespace "$outer/ns" "$deb" "$root/scripts"
  code=$?
  set -e
  exit "$code"
  ;;
esac

# ---- inside the root of its own ------------------------------------------------------------
work=$(mktemp -d /tmp/arcavel-package-check.XXXXXX)
# Everything below runs with a home, settings and caches of its own.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_STATE_HOME="$work/home/.state"
export XDG_DATA_HOME="$work/home/.local/share" XDG_CACHE_HOME="$work/home/.cache" TMPDIR="$work"
export XDG_DATA_DIRS=/usr/share XDG_CONFIG_DIRS=/etc/xdg XDG_CURRENT_DESKTOP=GNOME
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_STATE_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
if dpkg-query -W -f='${Status}' arcavel 2>/dev/null | grep -q 'installed'; then
  # The root is this machine's: its own install of arcavel would be replaced (in the overlay
  # only, but the check would then prove nothing about a clean install).
  skip "a package \"arcavel\" is installed on this machine; the check needs a root without it"
fi
here=$(cd "$(dirname "$0")" && pwd)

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
# The test run packs its sanitizer build: its programs run here without the suite's leak
# suppressions (Qt's own globals), and on a loaded two-core machine an instrumented window
# start can take minutes. Leaks are the suite's check, not the package's.
run() { timeout 600 env -u QT_QPA_PLATFORM ASAN_OPTIONS=detect_leaks=0 "$@"; }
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
task=$(bash "$here/sample-task.sh" "$sample")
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
  # A session bus of its own, which ends with the run: without one, a window's accessibility
  # would start a bus on the display that outlives it.
  bus=()
  command -v dbus-run-session >/dev/null && bus=(dbus-run-session --)
  run "${bus[@]}" xvfb-run -a "$program" "$task" -force -prompt:delay -hide -noupdate >"$work/window.txt" 2>&1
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
