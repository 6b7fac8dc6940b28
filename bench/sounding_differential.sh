#!/bin/sh
# Runs two builds of zelt2-scan's sounding model on the same songs under the
# same option sets and lists every set whose output differs: what a change
# to the model that keeps its results must show as 0 differences.
#
#   BEFORE=DIR bench/sounding_differential.sh [AFTER_DIR]
#
# BEFORE and AFTER_DIR are build folders that hold zelt2-scan (AFTER_DIR
# default: a Release build of this tree in BUILD_DIR, default build-diff).
# The songs: examples/, the real songs of ZELT2_REAL_SONGS (when set), the
# benchmark songs (quick sizes; RCP, SMF and G36) and 300 generated songs
# of mixed sizes. A set compares the standard output, the standard error
# and the exit code of one scan of all the songs; --advise (which runs the
# model many times a song) scans the real songs only; the last set compares
# every page of --html.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
targets="zelt2-scan zelt2_bench_songs zelt2_bench_collection"
label=sounding-diff
# shellcheck source=bench/differential_songs.sh
. "$root/bench/differential_songs.sh"
count=$(find "$songs" -type f | wc -l)

sets='
--format table --color never
--format csv
--format json --map
--format json --map --steal released-first
--format json --map --steal reserve
--format json --map --steal reserve --reserve-pattern 0
--format json --map --reserve-pattern 1
--format json --map --steal released-first --reserve-pattern 1
--format json --map --parts 32
--format json --map --parts 32 --steal reserve --module sc88 --priority 10,1
--format json --map --capacity 1
--format json --map --capacity 1 --steal reserve --reserve-pattern 1
--format json --map --module sc55 --slots measure
--format jsonl --slots beat --steal released-first
--format csv --interval 48 --mute 3 --rhythm 10,11
'

differ=0
cases=0
{
  echo "$sets" | sed 's/$/ ./'
  echo "--format json --advise real"
  echo "--format table --color never --advise --steal reserve real"
} | while IFS= read -r opts; do
  [ "$opts" != " ." ] || continue
  for build in a b; do
    if [ $build = a ]; then bin=$before; else bin=$after; fi
    # shellcheck disable=SC2086
    (cd "$songs" && "$bin/zelt2-scan" -q -j4 --model sounding $opts >"$work/scan-$build.out" \
      2>"$work/scan-$build.err"
      echo "exit $?" >>"$work/scan-$build.out") || true
  done
  if ! cmp -s "$work/scan-a.out" "$work/scan-b.out" || ! cmp -s "$work/scan-a.err" "$work/scan-b.err"; then
    echo "differs: zelt2-scan --model sounding $opts"
    echo x >>"$work/differ"
  fi
  echo x >>"$work/cases"
done
for build in a b; do
  if [ $build = a ]; then bin=$before; else bin=$after; fi
  (cd "$songs" && "$bin/zelt2-scan" -q -j4 --model sounding --html "$work/pages-$build" \
    --reserve-pattern 1 real bench >/dev/null 2>&1) || true
done
if ! diff -r "$work/pages-a" "$work/pages-b" >/dev/null; then
  echo "differs: zelt2-scan --model sounding --html"
  echo x >>"$work/differ"
fi
echo x >>"$work/cases"

[ -f "$work/differ" ] && differ=$(wc -l <"$work/differ")
cases=$(wc -l <"$work/cases")
echo "$differ differences over $cases sets ($count songs)"
[ "$differ" = 0 ]
