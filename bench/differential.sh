#!/bin/sh
# Runs two builds of the programs on the same songs under the same option
# sets and lists every case whose output differs: what a change that keeps
# the behaviour must show as 0 differences.
#
#   BEFORE=DIR bench/differential.sh [AFTER_DIR]
#
# BEFORE and AFTER_DIR are build folders that hold zelt2 and zelt2-scan
# (AFTER_DIR default: a Release build of this tree in BUILD_DIR, default
# build-diff). The songs: examples/, the real songs of ZELT2_REAL_SONGS (when
# set), the benchmark songs (quick sizes), 300 generated songs of mixed
# sizes, and cut copies of the small ones (lengths 1414, 1500, a half, the
# whole less one byte). For zelt2 a case compares the console, the exit
# code, the part file, the text file and the song after the run; for
# zelt2-scan, the standard output, the standard error, the exit code and,
# with --html, every page.
#
# SCAN=0 leaves zelt2-scan out (for changes that mean to change its output).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
targets="zelt2 zelt2-scan zelt2_bench_songs zelt2_bench_collection"
label=diff
# shellcheck source=bench/differential_songs.sh
. "$root/bench/differential_songs.sh"
mkdir "$songs/cut"
for f in "$songs"/real/* "$songs"/bench/*; do
  size=$(wc -c <"$f")
  [ "$size" -gt 200000 ] && continue
  name=$(basename "$f")
  for n in 1414 1500 $((size / 2)) $((size - 1)); do
    [ "$n" -lt "$size" ] && head -c "$n" "$f" >"$songs/cut/${n}_$name"
  done
done
find "$songs" -type f | LC_ALL=C sort >"$work/list"
count=$(wc -l <"$work/list")

# zelt2's option sets: the default run, the map off, the reserve in both
# patterns into a part file and into the song, every converter, the
# expansion, the counting options, no counting.
zelt2_sets='
-T
-P0
-S -P1 -T
-S3 -P0 -T
-C -88 -X -T
-36 -S -P1 -C -T
-V16 -D09 -1 -T
-I48 -O -0 -T
-A -M12 -#0123 -P1 -T
-N -C -X
-DEBUG -T
'
scan_sets='
--format table --color never
--format csv
--format json --map
--format jsonl --reserve-pattern 1
--module sc55,sc55mk2,sc88 --format json --interval 48 --rhythm 10,11 --unknown-voices 0
--priority 10,1 --mute 3 --first-track-only --no-auto-setup --format json --map
'

differ=0
cases=0
# run_zelt2 BUILD SONG OPTIONS: the run's outputs in $work/out-BUILD.
run_zelt2() {
  dir="$work/run-$1"
  rm -rf "$dir"
  mkdir "$dir"
  cp "$3" "$dir/SONG.RCP"
  # shellcheck disable=SC2086
  (cd "$dir" && TMP="$dir" "$2/zelt2" SONG.RCP,SONG.PRT,SONG.TXT $4 >console 2>&1; echo "exit $?" >>console) || true
}

while IFS= read -r song; do
  echo "$zelt2_sets" | while IFS= read -r opts; do
    [ -n "$opts" ] || continue
    run_zelt2 a "$before" "$song" "$opts"
    run_zelt2 b "$after" "$song" "$opts"
    if ! diff -r "$work/run-a" "$work/run-b" >/dev/null 2>&1; then
      echo "differs: zelt2 $opts on ${song#"$songs"/}"
      echo x >>"$work/differ"
    fi
    echo x >>"$work/cases"
  done
done <"$work/list"

if [ "${SCAN:-1}" != 0 ]; then
  echo "$scan_sets" | while IFS= read -r opts; do
    [ -n "$opts" ] || continue
    for build in a b; do
      if [ $build = a ]; then bin=$before; else bin=$after; fi
      # shellcheck disable=SC2086
      (cd "$songs" && "$bin/zelt2-scan" -q -j4 $opts . >"$work/scan-$build.out" 2>"$work/scan-$build.err"
        echo "exit $?" >>"$work/scan-$build.out") || true
    done
    if ! cmp -s "$work/scan-a.out" "$work/scan-b.out" || ! cmp -s "$work/scan-a.err" "$work/scan-b.err"; then
      echo "differs: zelt2-scan $opts"
      echo x >>"$work/differ"
    fi
    echo x >>"$work/cases"
  done
  for build in a b; do
    if [ $build = a ]; then bin=$before; else bin=$after; fi
    (cd "$songs" && "$bin/zelt2-scan" -q -j4 --html "$work/pages-$build" --reserve-pattern 1 real bench \
      >/dev/null 2>&1) || true
  done
  if ! diff -r "$work/pages-a" "$work/pages-b" >/dev/null; then
    echo "differs: zelt2-scan --html"
    echo x >>"$work/differ"
  fi
  echo x >>"$work/cases"
fi

[ -f "$work/differ" ] && differ=$(wc -l <"$work/differ")
cases=$(wc -l <"$work/cases")
echo "$differ differences over $cases cases ($count songs)"
[ "$differ" -eq 0 ]
