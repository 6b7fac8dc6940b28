#!/bin/sh
# The memory of zelt2-scan --html on a large collection: the peak resident
# set of scans of COUNT generated songs (default 20000: tiny, typical and
# now and then a 36-track song, in folders of a hundred) with and without
# --html, with one job and with one per core. The pages are written as the
# songs are done, so --html should cost a few MB at most, whatever COUNT.
#
#   bench/pages_memory.sh [COUNT]
#
# BUILD_DIR (default build-bench) and JOBS (default 4) steer the build;
# ZELT2_SCAN names another zelt2-scan to measure (an older build, say).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
jobs=${JOBS:-4}
count=${1:-20000}
cores=$(nproc)

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZELT2_BENCH=ON -DZELT2_TESTS=OFF \
  >/dev/null
cmake --build "$build" --target zelt2-scan zelt2_bench_collection -j"$jobs" >/dev/null
scan=$(readlink -f "${ZELT2_SCAN:-$build/zelt2-scan}")

work=$(mktemp -d "${TMPDIR:-/tmp}/zelt2-pages-memory-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
"$build/bench/zelt2_bench_collection" "$work/songs" "$count" >/dev/null
songs=$(find "$work/songs" -type f | wc -l)

# KiB of the peak resident set of one scan, and its seconds.
peak() {
  rm -rf "$work/pages"
  /usr/bin/time -f '%M %e' "$scan" -q "$@" "$work/songs" 2>&1 >/dev/null | tail -1
}

echo "$songs songs; $scan"
printf '| scan | KiB without --html | KiB with --html | s without | s with |\n'
printf '|---|---:|---:|---:|---:|\n'
for j in 1 "$cores"; do
  for format in table csv jsonl; do
    set -- $(peak -j"$j" --format "$format") $(peak -j"$j" --format "$format" --html "$work/pages")
    printf '| -j%s --format %s | %s | %s | %s | %s |\n' "$j" "$format" "$1" "$3" "$2" "$4"
  done
done
