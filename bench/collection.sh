#!/bin/sh
# The collection benchmark of zelt2-scan: a folder of generated songs of
# mixed sizes plus the demo song, scanned with -j1 and -jN (N: the cores),
# against the same work done by a shell loop that runs zelt2 once per song
# (which writes each song's text voice map). Prints songs per second and
# the ratios to the loop; each time is the best of REPS runs (default 3).
# Then the peak memory of -jN scans in each format, of the first folder of
# a hundred songs and of the whole collection.
#
#   bench/collection.sh [COUNT]     (default 3000 songs)
#
# BUILD_DIR (default build-bench) and JOBS (default 4) steer the build.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
jobs=${JOBS:-4}
count=${1:-3000}
reps=${REPS:-3}
cores=$(nproc)

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZELT2_BENCH=ON -DZELT2_TESTS=OFF \
  >/dev/null
cmake --build "$build" --target zelt2 zelt2-scan zelt2_bench_collection -j"$jobs" >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/zelt2-collection-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
"$build/bench/zelt2_bench_collection" "$work/songs" "$count" >"$work/made.txt"
cp "$root/examples/demo.rcp" "$work/songs/demo.rcp"
songs=$((count + 1))
bytes=$(du -sb "$work/songs" | cut -f1)

# Seconds of the best of $reps runs of the command.
best() {
  b=""
  i=0
  while [ $i -lt "$reps" ]; do
    s=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    e=$(date +%s.%N)
    t=$(echo "$e - $s" | bc)
    if [ -z "$b" ] || [ "$(echo "$t < $b" | bc)" = 1 ]; then b=$t; fi
    i=$((i + 1))
  done
  echo "$b"
}

loop() {
  find "$work/songs" -type f | sort | while read -r song; do
    "$build/zelt2" "$song,,$work/loop.txt" -T >/dev/null
  done
}

scan1=$(best "$build/zelt2-scan" -q -j1 --format csv "$work/songs")
scanN=$(best "$build/zelt2-scan" -q -j"$cores" --format csv "$work/songs")
shell=$(best loop)

echo "collection: $songs songs, $bytes bytes; $cores cores"
printf '| run | seconds | songs/s | share of the shell loop |\n|---|---:|---:|---:|\n'
for row in "zelt2-scan -j1:$scan1" "zelt2-scan -j$cores:$scanN" "shell loop of zelt2:$shell"; do
  name=${row%%:*}
  t=${row##*:}
  printf '| %s | %.2f | %.0f | %.3f |\n' "$name" "$t" "$(echo "$songs / $t" | bc -l)" \
    "$(echo "$t / $shell" | bc -l)"
done

# Peak memory (maximum resident set) of one folder and of the whole
# collection, per format: it must not grow with the number of songs.
echo
printf '| format | KiB, 100 songs | KiB, %d songs |\n|---|---:|---:|\n' "$songs"
for format in table csv "json --map" "jsonl --map"; do
  small=$(/usr/bin/time -f %M "$build/zelt2-scan" -q -j"$cores" --format $format "$work/songs/set0" 2>&1 >/dev/null | tail -1)
  large=$(/usr/bin/time -f %M "$build/zelt2-scan" -q -j"$cores" --format $format "$work/songs" 2>&1 >/dev/null | tail -1)
  printf '| %s | %s | %s |\n' "$format" "$small" "$large"
done
