#!/bin/sh
# The sounding model's cost against the classic count, as whole processes
# of zelt2-scan on the real 36-track song big36: `zelt2-scan -q BIG` (the
# classic count) and `zelt2-scan --model sounding -q BIG` under each steal
# policy, each run by zelt2_process_bench (median CPU of RUNS runs after
# two warm-ups, the peak resident set), in ROUNDS rounds (default 3).
#
#   bench/sounding_bench.sh
#
# SCAN names the zelt2-scan measured (default: the Release build of this
# tree in BUILD_DIR, default build-bench). BEFORE names a second zelt2-scan
# (an older build): both then run in the same rounds, taking turns, so that
# a slow spell of a shared machine falls on both. PIN is put before every
# timed command (for instance PIN="taskset -c 6,7", to keep the runs on
# cores of their own). The last column is the sounding run's CPU over the
# classic run's of the same program and round: the target is at most 3.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
realdir=${ZELT2_REAL_SONGS:-${REAL_SONGS:-$root/examples}}
big="$realdir/big36_from_mrf_test.rcp"
runs=${RUNS:-30}
rounds=${ROUNDS:-3}
pin=${PIN:-}

if [ ! -f "$big" ]; then
  echo "big36_from_mrf_test.rcp is not in $realdir (ZELT2_REAL_SONGS names the folder)" >&2
  exit 2
fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZELT2_BENCH=ON -DZELT2_TESTS=OFF \
  >/dev/null
cmake --build "$build" --target zelt2-scan zelt2_process_bench -j"${JOBS:-4}" >/dev/null
bench="$build/bench/zelt2_process_bench"
scan=${SCAN:-$build/zelt2-scan}

# Both programs are timed as copies made the same way: a file the linker
# has just written starts slower than a copy of it.
copies=$(mktemp -d "${TMPDIR:-/tmp}/zelt2-sounding-bench-XXXXXX")
trap 'rm -rf "$copies"' EXIT INT TERM
cp "$scan" "$copies/after"
programs="after=$copies/after"
if [ -n "${BEFORE:-}" ]; then
  cp "$BEFORE" "$copies/before"
  programs="before=$copies/before $programs"
fi

# measure PROGRAM OPTIONS...: "CPU_MS RSS_KB" of the median run.
measure() {
  program=$1
  shift
  # shellcheck disable=SC2086
  $pin "$bench" --runs="$runs" -- "$program" "$@" -q "$big" |
    sed -n 's/.* cpu_ms=\([0-9.]*\) .* maxrss_kb=\([0-9]*\) .*/\1 \2/p'
}

printf '| round | program | classic CPU ms | classic KiB | sounding CPU ms | sounding KiB | released-first CPU ms | reserve, pattern 0, CPU ms | sounding / classic |\n'
printf '|---:|---|---:|---:|---:|---:|---:|---:|---:|\n'
round=1
while [ "$round" -le "$rounds" ]; do
  for entry in $programs; do
    name=${entry%%=*}
    program=${entry#*=}
    set -- $(measure "$program")
    classic_ms=$1
    classic_kb=$2
    set -- $(measure "$program" --model sounding)
    sounding_ms=$1
    sounding_kb=$2
    set -- $(measure "$program" --model sounding --steal released-first)
    released_ms=$1
    set -- $(measure "$program" --model sounding --steal reserve --reserve-pattern 0)
    reserve_ms=$1
    ratio=$(awk -v s="$sounding_ms" -v c="$classic_ms" 'BEGIN { printf "%.2f", s / c }')
    printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n' "$round" "$name" "$classic_ms" \
      "$classic_kb" "$sounding_ms" "$sounding_kb" "$released_ms" "$reserve_ms" "$ratio"
  done
  round=$((round + 1))
done
