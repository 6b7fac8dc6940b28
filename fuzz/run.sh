#!/bin/sh
# Builds the fuzz target with clang and runs it.
#
#   fuzz/run.sh [SECONDS [JOBS]] [-- extra libFuzzer flags]
#
# SECONDS: total time of the run (default 600); JOBS: fuzzing processes
# (default 4). The corpus grows in fuzz-corpus/ at the top of the checkout
# (git-ignored); findings land in fuzz-corpus/findings/ as crash-*, leak-*,
# timeout-* or oom-* files, each a complete input (2 option bytes, then the
# song). Replay one with: build-fuzz/fuzz/zelt2_fuzz FILE
#
# Environment:
#   BUILD     build directory (default build-fuzz)
#   SEEDSONGS a directory of extra songs (for instance real songs kept outside
#             the checkout); each is added to the seeds behind a few option
#             sets. examples/demo.rcp is always added when it exists.
#   MAX_LEN   largest input libFuzzer makes (default 262144)
#   TARGET    zelt2 (default: the classic tool) or readers (the SMF and G36
#             readers and the timed walk of zelt2-scan; its corpus is
#             fuzz-corpus-readers/, its input one option byte, then the file)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
jobs=${2:-4}
[ $# -ge 1 ] && shift
[ $# -ge 1 ] && [ "$1" != "--" ] && shift
[ $# -ge 1 ] && [ "$1" = "--" ] && shift
build=${BUILD:-$root/build-fuzz}
target=${TARGET:-zelt2}
corpus=$root/fuzz-corpus

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DZELT2_FUZZ=ON -DZELT2_TESTS=OFF >/dev/null
if [ "$target" = readers ]; then
  corpus=$root/fuzz-corpus-readers
  cmake --build "$build" --target zelt2_readers_fuzz zelt2_make_reader_seeds -j"$jobs" >/dev/null
  mkdir -p "$corpus/seeds" "$corpus/grown" "$corpus/findings"
  "$build/fuzz/zelt2_make_reader_seeds" "$corpus/seeds"
  for f in "$root/examples/demo.rcp" ${SEEDSONGS:+"$SEEDSONGS"/*}; do
    [ -f "$f" ] && { printf '\003'; cat "$f"; } >"$corpus/seeds/song-$(basename "$f")"
  done
  cd "$corpus"
  exec "$build/fuzz/zelt2_readers_fuzz" "$corpus/grown" "$corpus/seeds" \
    -jobs="$jobs" -workers="$jobs" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -max_len="${MAX_LEN:-262144}" \
    -artifact_prefix="$corpus/findings/" -print_final_stats=1 "$@"
fi
cmake --build "$build" --target zelt2_fuzz zelt2_make_seeds -j"$jobs" >/dev/null

mkdir -p "$corpus/seeds" "$corpus/grown" "$corpus/findings"
"$build/fuzz/zelt2_make_seeds" "$corpus/seeds"
add_song() {  # song, name: the song behind the option sets of the seeds
  for opts in '\000\000' '\277\001' '\145\032' '\004\200'; do
    out="$corpus/seeds/$2-$(printf '%s' "$opts" | od -An -tx1 | tr -d ' ')"
    { printf "$opts"; cat "$1"; } >"$out"
  done
}
[ -f "$root/examples/demo.rcp" ] && add_song "$root/examples/demo.rcp" demo
if [ -n "${SEEDSONGS:-}" ]; then
  for f in "$SEEDSONGS"/*; do
    [ -f "$f" ] && add_song "$f" "song-$(basename "$f")"
  done
fi

cd "$corpus"
exec "$build/fuzz/zelt2_fuzz" "$corpus/grown" "$corpus/seeds" \
  -jobs="$jobs" -workers="$jobs" -max_total_time="$seconds" -timeout=10 \
  -rss_limit_mb=2048 -max_len="${MAX_LEN:-262144}" \
  -artifact_prefix="$corpus/findings/" -print_final_stats=1 "$@"
