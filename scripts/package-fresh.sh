#!/usr/bin/env bash
# Run inside a freshly bootstrapped Debian 12 (scripts/fresh-check.sh --package DEB): installs
# the package with apt-get, which must find every dependency on its own, runs the programs from
# /usr/bin without a display (their versions and a sample backup that must end with exit code
# 0), runs the backup again under xvfb where it opens its window, then removes and purges the
# package and checks that no file of `dpkg -L` is left.
set -euo pipefail
deb=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "package-fresh: FAILED: $*" >&2; exit 1; }
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq </dev/null >/dev/null
apt-get install -y -qq --no-install-recommends "$deb" </dev/null >/tmp/arcavel-apt.txt 2>&1 ||
  { tail -n 30 /tmp/arcavel-apt.txt >&2; fail "apt-get install $deb"; }
dpkg -L arcavel | sort >/tmp/arcavel-files.txt
version=$(dpkg-query -W -f='${Version}' arcavel)
[ "$(arcavel --version)" = "Arcavel $version" ] || fail "arcavel --version"
[ "$(portavel --version)" = "Portavel $version" ] || fail "portavel --version"
if command -v arcavel-watchdog >/dev/null; then
  arcavel-watchdog --version | grep -q "$version" || fail "arcavel-watchdog --version"
fi
work=$(mktemp -d)
task=$(bash "$here/sample-task.sh" "$work/sample")
HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" \
  arcavel "$task" -force -prompt:quiet || fail "the sample backup ended with exit code $?"
find "$work/sample/backup" -name letter.txt | grep -q . || fail "the sample backup holds no letter.txt"
# A window: the same run under a display (xvfb, itself without recommends) shows its progress
# window, which closes by itself; without Qt's display plugins the program would stop at once.
apt-get install -y -qq --no-install-recommends xvfb xauth </dev/null >>/tmp/arcavel-apt.txt 2>&1 ||
  { tail -n 30 /tmp/arcavel-apt.txt >&2; fail "apt-get install xvfb"; }
HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" \
  xvfb-run -a arcavel "$task" -force -prompt:delay -hide -noupdate >/tmp/arcavel-window.txt 2>&1 ||
  { cat /tmp/arcavel-window.txt >&2; fail "arcavel could not open its window under xvfb"; }
! grep -qi 'platform plugin' /tmp/arcavel-window.txt || { cat /tmp/arcavel-window.txt >&2; fail "Qt's display plugin is missing"; }
apt-get remove -y -qq xvfb xauth </dev/null >/dev/null || true
echo "package-fresh: installed $version with apt-get; the programs ran, the sample backup ended 0 and opened its window"
apt-get remove -y -qq arcavel </dev/null >/dev/null || fail "apt-get remove"
# apt knows a package from a file only while it is installed: dpkg purges what is left.
dpkg --purge arcavel >/dev/null 2>&1 || fail "dpkg --purge"
! dpkg-query -W -f='${Status}' arcavel 2>/dev/null | grep -q installed || fail "arcavel is still installed"
left=$(while read -r f; do
  if [ ! -d "$f" ] && { [ -e "$f" ] || [ -L "$f" ]; }; then echo "$f"; fi
done </tmp/arcavel-files.txt)
for d in /usr/share/arcavel /usr/share/doc/arcavel; do [ ! -e "$d" ] || left+=" $d"; done
[ -z "$left" ] || fail "left behind after removal: $left"
echo "package-fresh: removed; no file of $(wc -l </tmp/arcavel-files.txt) paths is left"
