#!/usr/bin/env bash
# Tries the README's two commands as a new user would: on a freshly bootstrapped Debian 12
# (minbase) root, entered with chroot, /proc /sys /dev bound in, /tmp on a tmpfs of its own and a
# clean environment. Copies the committed state of this repository (HEAD) into it, runs
# scripts/run-sample.sh and then scripts/test.sh, and prints each one's exit code and wall time.
# Needs root and Debian's package mirror. Reads:
#   ARCAVEL_FRESH_DIR   where the new root goes (default /var/tmp/arcavel-fresh; emptied first)
#   ARCAVEL_JOBS        build and test jobs inside (default: all cores)
#   ARCAVEL_MIRROR      the Debian mirror (default http://deb.debian.org/debian)
#   ARCAVEL_FRESH_KEEP  1 keeps the root afterwards (it is removed otherwise)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
dir=${ARCAVEL_FRESH_DIR:-/var/tmp/arcavel-fresh}
mirror=${ARCAVEL_MIRROR:-http://deb.debian.org/debian}
jobs=${ARCAVEL_JOBS:-$(nproc)}
cmds=(run-sample.sh test.sh)
package=
if [ "${1:-}" = --package ]; then
  package=$(cd "$(dirname "${2:?fresh-check: --package needs a .deb}")" && pwd)/$(basename "$2")
  [ -f "$package" ] || { echo "fresh-check: no package $package" >&2; exit 2; }
  cmds=("package-fresh.sh /root/$(basename "$package")")
fi
if [ "$(id -u)" != 0 ]; then echo "fresh-check: needs root (debootstrap, chroot, mount)" >&2; exit 2; fi

mounted=()
cleanup() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount -R "${mounted[i]}" 2>/dev/null || umount -lR "${mounted[i]}" 2>/dev/null || true
  done
  if [ "${ARCAVEL_FRESH_KEEP:-0}" != 1 ] && [ -d "$dir" ] && ! findmnt -R -n "$dir" >/dev/null; then
    rm -rf --one-file-system "$dir" "$dir.debootstrap.log"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM
bind() { mount "$@"; mounted+=("${!#}"); }

if ! command -v debootstrap >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap </dev/null >/dev/null
fi
if findmnt -R -n "$dir" >/dev/null 2>&1; then echo "fresh-check: $dir has mounts" >&2; exit 2; fi
rm -rf --one-file-system "$dir"
mkdir -p "$dir"
echo "fresh-check: bootstrapping Debian 12 into $dir ..."
start=$(date +%s)
debootstrap --variant=minbase bookworm "$dir" "$mirror" >"$dir.debootstrap.log" 2>&1 ||
  { tail -n 30 "$dir.debootstrap.log" >&2; exit 1; }
echo "fresh-check: bootstrapped in $(($(date +%s) - start)) s"
cp /etc/resolv.conf "$dir/etc/resolv.conf" 2>/dev/null || true

# The new root is a mount point of its own, as a machine's root is: a mount namespace made
# inside it (the tests' scratch namespaces) can then make its mounts private.
bind --bind "$dir" "$dir" && mount --make-private "$dir"
bind --rbind /proc "$dir/proc" && mount --make-rslave "$dir/proc"
bind --rbind /sys "$dir/sys" && mount --make-rslave "$dir/sys"
bind --rbind /dev "$dir/dev" && mount --make-rslave "$dir/dev"
bind -t tmpfs -o mode=1777,size=8g tmpfs "$dir/tmp"

mkdir -p "$dir/root/arcavel"
git -C "$repo" archive HEAD | tar -x -C "$dir/root/arcavel"
[ -z "$package" ] || cp "$package" "$dir/root/"

declare -A code took
for cmd in "${cmds[@]}"; do
  echo "fresh-check: bash scripts/$cmd ..."
  start=$(date +%s)
  set +e
  chroot "$dir" /usr/bin/env -i HOME=/root TERM=dumb PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    ARCAVEL_JOBS="$jobs" /bin/bash -c "cd /root/arcavel && bash scripts/$cmd" </dev/null
  code[$cmd]=$?
  set -e
  took[$cmd]=$(($(date +%s) - start))
  echo "fresh-check: scripts/$cmd exit code ${code[$cmd]} after ${took[$cmd]} s"
done
echo "fresh-check: summary"
for cmd in "${cmds[@]}"; do
  printf '  bash scripts/%-14s exit code %d, %d min %02d s\n' "$cmd" "${code[$cmd]}" \
    $((took[$cmd] / 60)) $((took[$cmd] % 60))
done
for cmd in "${cmds[@]}"; do [ "${code[$cmd]}" = 0 ] || exit 1; done
