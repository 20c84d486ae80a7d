#!/usr/bin/env bash
# Installs the Debian packages that building and running arcavel need (scripts/packages.txt);
# with --tests also those the tests need (scripts/packages-test.txt). Idempotent: does nothing
# (and asks no registry) when everything is present. apt's output goes to a log file
# (ARCAVEL_INSTALL_LOG, default build/install-deps.log) and is shown only when the install fails.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lists=("$here/packages.txt")
if [ "${1:-}" = --tests ]; then lists+=("$here/packages-test.txt"); fi
mapfile -t wanted < <(cat "${lists[@]}" | grep -v '^\s*#' | sed 's/\s.*//' | grep -v '^$' | sort -u)
missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
SUDO=
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
log=${ARCAVEL_INSTALL_LOG:-$(dirname "$here")/build/install-deps.log}
mkdir -p "$(dirname "$log")"
echo "Installing ${#missing[@]} Debian packages (log: $log) ..."
export DEBIAN_FRONTEND=noninteractive
if ! { $SUDO apt-get update && $SUDO apt-get install -y --no-install-recommends "${missing[@]}"; } \
     </dev/null >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "install-deps: installing the packages failed (whole log: $log)" >&2
  exit 1
fi
