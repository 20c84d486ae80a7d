# Timing helpers the benchmark scripts share (sourced, not run).

# Seconds that a command took, after a sync of what came before.
elapsed() {
  sync
  local t0 t1
  t0=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || { echo "$0: failed: $*" >&2; exit 1; }
  t1=$(date +%s.%N)
  echo "$t1 - $t0" | bc
}
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
# ratio A B [DIGITS]: A / B with two decimals, or DIGITS.
ratio() { echo "scale=${3:-2}; $1 / $2" | bc; }
